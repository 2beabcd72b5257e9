// The policy area of the administration screen on the real window: the
// Policy Pack editor, "Smart Policy Routing" with the card list, the routing
// and compression settings, the nested conflict detector, the file imports
// and the view-only rules. Also the screenshots of the area with a 500-card
// library in both appearances and layouts.
#include "app/AppServices.h"
#include "frame/SharedWidgets.h"
#include "policy/PolicyAdminPanel.h"
#include "policy/PolicyCardListView.h"
#include "policy/PolicyConfirmDialog.h"
#include "policy/PolicyConflictPanel.h"
#include "policy/PolicyLibrary.h"
#include "policy/PolicyRoutingPanel.h"
#include "screens/AdminScreen.h"
#include "screens/MainWindow.h"
#include "store/SettingsKeys.h"
#include "support/GuiHarness.h"
#include "support/LoopbackServer.h"
#include "support/PolicySamples.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QAccessible>
#include <QtTest>

#include <QCoro/QCoroTask>

using namespace qy;
using namespace qy::testgui;

namespace {

// A click where the user would click: pending layouts are done first, so
// the button has its size.
void click(QAbstractButton *button)
{
    QCoreApplication::processEvents();
    QVERIFY(button && button->isVisible() && button->height() > 0);
    QTest::mouseClick(button, Qt::LeftButton);
}

template <typename T = QWidget>
T *find(QWidget *root, const char *name)
{
    auto *found = root->findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning("widget %s not found", name);
    return found;
}

// Waits until the scrolling page has given its content the height it needs
// and kept it for a moment (a change of layout or appearance settles over
// several passes of the event loop).
bool settled(MainWindow &w)
{
    QWidget *page = w.findChild<QWidget *>(QStringLiteral("page"));
    if (!page)
        return false;
    const auto fits = [page] { return page->height() >= page->heightForWidth(page->width()); };
    int lastHeight = -1;
    for (int round = 0; round < 20; ++round) {
        if (!QTest::qWaitFor(fits, 5000))
            return false;
        QTest::qWait(150);
        if (fits() && page->height() == lastHeight)
            return true;
        lastHeight = page->height();
    }
    return false;
}

// Two billing cards per window: every card of the short window conflicts
// with every card of the long one.
QJsonArray windowCards(int shortCards, int longCards)
{
    QJsonArray out;
    for (int i = 0; i < shortCards + longCards; ++i) {
        const bool isShort = i < shortCards;
        out.append(test::samplePolicyCard(
            QStringLiteral("Refund Policy %1\nCustomers may request a refund within %2 days of purchase.")
                .arg(QChar(u'A' + i))
                .arg(isShort ? 3 : 30),
            QStringLiteral("refund-%1").arg(i)));
    }
    return out;
}

// One administrator desk: services, a window on the administration screen.
struct Desk
{
    Harness h;
    MainWindow *w = nullptr;
    PolicyLibrary *policy = nullptr;
    PolicyAdminPanel *area = nullptr;

    explicit Desk(bool manager = true, const QJsonArray &library = {})
    {
        if (manager)
            h.store->writeText(key::userRole, QStringLiteral("manager"));
        h.services();
        policy = h.ctx.policy;
        if (!library.isEmpty())
            policy->replaceLibrary(library);
        w = &h.window();
        QCoro::waitFor(w->frame().requestScreen(Screen::Admin));
        area = w->adminScreen() ? w->adminScreen()->findChild<PolicyAdminPanel *>() : nullptr;
    }
    PolicyRoutingPanel *routing() const { return area->routingPanel(); }
    PolicyCardListView *list() const { return routing()->cardList(); }
    template <typename T = QWidget>
    T *child(const char *name) const
    {
        return find<T>(area, name);
    }
    QString badge(QWidget *panel) const
    {
        // The badge is the panel header's pill.
        for (Pill *p : panel->findChildren<Pill *>(Qt::FindDirectChildrenOnly))
            return p->text();
        return QString();
    }
    Tone badgeTone(QWidget *panel) const
    {
        for (Pill *p : panel->findChildren<Pill *>(Qt::FindDirectChildrenOnly))
            return p->tone();
        return Tone::Neutral;
    }
    bool waitConflicts(int n) const
    {
        return QTest::qWaitFor([&] { return policy->conflicts().size() == n; }, 10000);
    }
};

} // namespace

class TestPolicyAdminScreen : public QObject
{
    Q_OBJECT
private slots:
    void emptyLibrary();
    void thirteenCardsScrollAndKeystroke();
    void archivedCardAndRemoval();
    void conflictBadges_data();
    void conflictBadges();
    void routingAndCompressionSettings();
    void fileImportsAndFetch();
    void agentReadsOnly();
    void confirmDialogNamesTheChoices();
    void screenshots();
};

void TestPolicyAdminScreen::emptyLibrary()
{
    Desk d;
    QVERIFY(d.area);
    PolicyRoutingPanel *routing = d.routing();
    QVERIFY(routing->isOpen()); // open unless closed before
    QCOMPARE(d.badge(routing), QStringLiteral("0 loaded"));
    QCOMPARE(d.badgeTone(routing), Tone::Warning);
    QVERIFY(!d.child<QPushButton>("clearPolicyLibraryButton")->isEnabled());
    QVERIFY(!d.child<QPushButton>("addPolicyToLibraryButton")->isEnabled()); // blank pack
    auto *empty = d.child<QLabel>("policyLibraryEmpty");
    QVERIFY(empty->isVisible());
    QVERIFY(empty->text().startsWith(QStringLiteral("No policy cards stored yet.")));
    QVERIFY(!d.list()->isVisible());
    QVERIFY(!d.child("policyLibraryScrollNote")->isVisible());
    QCOMPARE(d.child<Pill>("policyActiveChip")->text(), QStringLiteral("Active policies \u2022 0"));
    QCOMPARE(d.child<Pill>("policyActiveChip")->tone(), Tone::Warning);
    QCOMPARE(d.child<Pill>("policyStoredChip")->text(), QStringLiteral("Stored \u2022 0 / 500"));
    QCOMPARE(d.child<QLabel>("policyConflictNone")->text(),
             QStringLiteral("No obvious conflicts detected among active policy cards."));

    // Typed text can become the first card.
    auto *editor = d.area->packEditor();
    QCOMPARE(editor->placeholderText(),
             QStringLiteral("Refund steps...\nIdentity verification rules...\nEscalation paths...\nProhibited promises..."));
    editor->setFocus();
    QTest::keyClicks(editor, QStringLiteral("Refund Policy. Refunds must be approved within 30 days."));
    QCOMPARE(d.h.store->readText(key::policyText),
             QStringLiteral("Refund Policy. Refunds must be approved within 30 days."));
    QCOMPARE(d.child<QLabel>("policyPackSummary")->text(), QStringLiteral("55 chars \u2022 Source: manual"));
    click(d.child<QPushButton>("addPolicyToLibraryButton"));
    QCOMPARE(d.badge(routing), QStringLiteral("1 loaded"));
    QCOMPARE(d.badgeTone(routing), Tone::Success);
    QVERIFY(d.list()->isVisible());
    QVERIFY(!empty->isVisible());
    QVERIFY(d.child<QPushButton>("clearPolicyLibraryButton")->isEnabled());
    QVERIFY(d.w->frame().notice()->text.startsWith(QStringLiteral("Policy card added: ")));

    // Clearing asks first; "Keep policies" keeps them.
    d.h.prompts.confirmAnswer = false;
    click(d.child<QPushButton>("clearPolicyLibraryButton"));
    QCOMPARE(d.policy->library().size(), 1);
    d.h.prompts.confirmAnswer = true;
    click(d.child<QPushButton>("clearPolicyLibraryButton"));
    QCOMPARE(d.badge(routing), QStringLiteral("0 loaded"));
    QVERIFY(empty->isVisible());
}

void TestPolicyAdminScreen::thirteenCardsScrollAndKeystroke()
{
    Desk d(true, test::samplePolicyLibrary(13));
    PolicyCardListView *list = d.list();
    QVERIFY(list && list->isVisible());
    QCOMPARE(list->cardCount(), 13);
    QCOMPARE(d.badge(d.routing()), QStringLiteral("13 loaded"));
    auto *note = d.child<QLabel>("policyLibraryScrollNote");
    QVERIFY(note->isVisible());
    QCOMPARE(note->text(), QStringLiteral("Scroll to view all 13 loaded policy cards."));
    QCOMPARE(list->height(), PolicyCardListView::maxHeight);
    // Only the rows on screen exist.
    QVERIFY(list->rowWidgetCount() < 13);

    // The first row shows the newest card's texts.
    PolicyCardRow *first = list->rowForCard(0);
    QVERIFY(first);
    const PolicyCardRowText expected = policyCardRowText(d.policy->library().at(0).toObject());
    QCOMPARE(first->titleLabel()->accessibleName(), expected.title);
    QVERIFY(first->metaLabel()->text().startsWith(QStringLiteral("Billing \u2022 ")));
    QVERIFY(first->metaLabel()->text().endsWith(QStringLiteral(" chars \u2022 ")));
    QCOMPARE(first->statusChip()->text(), QStringLiteral("Active"));
    QVERIFY(first->triggersLabel()->accessibleName().startsWith(QStringLiteral("Triggers: refund, returns")));

    // The last card is reached by scrolling, and by the keyboard.
    QVERIFY(!list->rowForCard(12));
    first->toggleButton()->setFocus();
    for (int i = 0; i < 2 * 12 + 1; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    PolicyCardRow *last = list->rowForCard(12);
    QVERIFY(last);
    QCOMPARE(QApplication::focusWidget(), last->removeButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), last->toggleButton());

    // A keystroke in the Policy Pack editor stores the pack and leaves the
    // card list alone.
    const quint64 binds = list->bindCount();
    auto *editor = d.area->packEditor();
    editor->setFocus();
    QTest::keyClicks(editor, QStringLiteral("Refunds"));
    QCOMPARE(d.h.store->readText(key::policyText), QStringLiteral("Refunds"));
    QCOMPARE(list->bindCount(), binds);
    QCOMPARE(d.list(), list);
    QVERIFY(d.child<QPushButton>("addPolicyToLibraryButton")->isEnabled());
}

void TestPolicyAdminScreen::archivedCardAndRemoval()
{
    QJsonArray library = test::samplePolicyLibrary(3);
    QJsonObject archived = library.at(1).toObject();
    archived.insert(QStringLiteral("status"), QStringLiteral("archived"));
    library.replace(1, archived);
    Desk d(true, library);
    QCOMPARE(d.child<Pill>("policyArchivedChip")->text(), QStringLiteral("Archived \u2022 1"));
    QCOMPARE(d.child<Pill>("policyActiveChip")->text(), QStringLiteral("Active policies \u2022 2"));
    PolicyCardRow *row = d.list()->rowForCard(1);
    QCOMPARE(row->statusChip()->text(), QStringLiteral("Archived"));
    QCOMPARE(row->statusChip()->tone(), Tone::Warning);
    QCOMPARE(row->toggleButton()->text(), QStringLiteral("Reactivate"));
    QCOMPARE(d.list()->rowForCard(0)->toggleButton()->text(), QStringLiteral("Archive"));

    // "Reactivate" flips it back; "Archive" on another card archives that.
    click(row->toggleButton());
    QCOMPARE(d.policy->counts().archived, 0);
    QCOMPARE(d.list()->rowForCard(1)->statusChip()->text(), QStringLiteral("Active"));
    click(d.list()->rowForCard(2)->toggleButton());
    QVERIFY(isArchivedPolicy(d.policy->library().at(2).toObject()));
    QCOMPARE(d.list()->rowForCard(2)->toggleButton()->text(), QStringLiteral("Reactivate"));

    // "Remove" asks first; "Remove policy" removes that card only.
    const QString id = d.list()->rowForCard(0)->cardId();
    d.h.prompts.confirmAnswer = false;
    click(d.list()->rowForCard(0)->removeButton());
    QCOMPARE(d.policy->library().size(), 3);
    d.h.prompts.confirmAnswer = true;
    click(d.list()->rowForCard(0)->removeButton());
    QCOMPARE(d.policy->library().size(), 2);
    QVERIFY(d.list()->rowForCard(0)->cardId() != id);
    QCOMPARE(d.badge(d.routing()), QStringLiteral("2 loaded"));
}

void TestPolicyAdminScreen::conflictBadges_data()
{
    QTest::addColumn<int>("shortCards");
    QTest::addColumn<int>("longCards");
    QTest::addColumn<int>("conflicts");
    QTest::addColumn<QString>("badge");
    QTest::addColumn<int>("boxes");
    QTest::newRow("one") << 1 << 1 << 1 << "1 possible conflict" << 1;
    QTest::newRow("nine") << 3 << 3 << 9 << "9 possible conflicts" << 8;
}

void TestPolicyAdminScreen::conflictBadges()
{
    QFETCH(int, shortCards);
    QFETCH(int, longCards);
    QFETCH(int, conflicts);
    QFETCH(QString, badge);
    QFETCH(int, boxes);
    Desk d(true, windowCards(shortCards, longCards));
    QVERIFY(d.waitConflicts(conflicts));
    auto *panel = d.child<PolicyConflictPanel>("policyConflictPanel");
    QVERIFY(panel->isOpen());
    QTRY_COMPARE(d.badge(panel), badge);
    QCOMPARE(d.badgeTone(panel), Tone::Warning);
    QCOMPARE(panel->boxCount(), boxes);
    auto *severity = find<Pill>(panel, "policyConflictSeverity");
    QCOMPARE(severity->text(), QStringLiteral("high"));
    QCOMPARE(severity->tone(), Tone::Danger);
    QCOMPARE(find<Pill>(panel, "policyConflictType")->text(), QStringLiteral("Policy window mismatch"));
    QVERIFY(find<QLabel>(panel, "policyConflictPair")->text().contains(QStringLiteral(" vs ")));
    QCOMPARE(panel->findChildren<QLabel *>(QStringLiteral("policyConflictEvidence")).size(), 2 * boxes);

    // The report is saved as a text file.
    click(find<QPushButton>(panel, "exportConflictReportButton"));
    QCOMPARE(d.h.fileSave.saved.size(), 1);
    QVERIFY(d.h.fileSave.saved.at(0).first.startsWith(QStringLiteral("Quillary_Policy_Conflict_Report_")));
    QVERIFY(d.h.fileSave.saved.at(0).second.contains(
        QStringLiteral("Conflicts Detected: %1").arg(conflicts).toUtf8()));
    QCOMPARE(d.w->frame().notice()->text, QStringLiteral("Policy conflict report exported."));

    // Closed, the panel keeps its badge and remembers the state.
    click(panel->header());
    QVERIFY(!panel->isOpen());
    QCOMPARE(d.badge(panel), badge);
    QCOMPARE(d.h.store->readText(key::adminPolicyConflictOpen), QStringLiteral("0"));
}

void TestPolicyAdminScreen::routingAndCompressionSettings()
{
    Desk d(true, test::samplePolicyLibrary(2));
    auto *routing = d.child<QComboBox>("policyRoutingSelect");
    auto *maximum = d.child<QComboBox>("policyMaxInjectedSelect");
    auto *compression = d.child<QComboBox>("compressionEnabledSelect");
    auto *threshold = d.child<QComboBox>("compressionThresholdSelect");
    QCOMPARE(routing->currentText(), QStringLiteral("On \u2022 route matched policies"));
    QCOMPARE(maximum->currentText(), QStringLiteral("8 matched policies"));
    QCOMPARE(compression->currentText(), QStringLiteral("On \u2022 preserve evidence lines for long calls"));
    QCOMPARE(threshold->currentText(), QStringLiteral("12,000 characters"));
    QStringList thresholds;
    for (int i = 0; i < threshold->count(); ++i)
        thresholds << threshold->itemText(i);
    QCOMPARE(thresholds, (QStringList{"8,000 characters", "12,000 characters", "16,000 characters",
                                      "22,000 characters"}));

    // The choices are made with the keyboard, as a user would.
    threshold->setFocus();
    QTest::keyClick(threshold, Qt::Key_Down);
    QCOMPARE(threshold->currentText(), QStringLiteral("16,000 characters"));
    QCOMPARE(d.h.store->readText(key::compressionThreshold), QStringLiteral("16000"));
    compression->setFocus();
    QTest::keyClick(compression, Qt::Key_Down);
    QCOMPARE(d.h.store->readText(key::compressionEnabled), QStringLiteral("0"));
    QCOMPARE(d.h.store->readText(key::compressionThreshold), QStringLiteral("16000"));
    routing->setFocus();
    QTest::keyClick(routing, Qt::Key_Down);
    QCOMPARE(d.h.store->readText(key::policyRoutingEnabled), QStringLiteral("0"));
    QCOMPARE(d.child<Pill>("policyRoutingChip")->text(), QStringLiteral("Routing \u2022 Off"));
    QCOMPARE(d.child<Pill>("policyRoutingChip")->tone(), Tone::Warning);
    maximum->setFocus();
    QTest::keyClick(maximum, Qt::Key_Down);
    QCOMPARE(d.h.store->readText(key::policyMaxInjected), QStringLiteral("10"));

    // A value set elsewhere (a managed configuration) shows as it is.
    d.policy->setMaxInjected(7);
    QCOMPARE(maximum->currentText(), QStringLiteral("7 matched policies"));
}

void TestPolicyAdminScreen::fileImportsAndFetch()
{
    QTemporaryDir dir;
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    };
    const QString first = write(QStringLiteral("billing_rules.txt"), "Billing Policy\nRefunds need an invoice.");
    const QString second =
        write(QStringLiteral("escalation.md"), "# Escalation Workflow\nEscalate outages to tier 2 within 4 hours.");
    const QString pack = write(QStringLiteral("pack.json"), R"({"rule":"Verify the caller first."})");
    test::LoopbackServer kb;
    QVERIFY(kb.listen());
    kb.setResponse("/kb/refunds", test::CannedResponse::text(200, "Refund Policy\nRefunds within 30 days."));

    Desk d;
    // Several files into the library, in their order: the last one on top.
    d.h.fileOpen.filesAnswers.enqueue({first, second});
    click(d.child<QPushButton>("importPolicyLibraryButton"));
    QTRY_COMPARE(d.policy->library().size(), 2);
    QCOMPARE(d.h.fileOpen.picks.last().nameFilters,
             QStringList{QStringLiteral("Policy files (*.txt *.md *.json *.pdf)")});
    QVERIFY(d.h.fileOpen.picks.last().several);
    QCOMPARE(policyDisplayTitle(d.policy->library().at(0).toObject()), QStringLiteral("Escalation Workflow"));
    QTRY_COMPARE(d.w->frame().notice()->text,
                 QStringLiteral("2 policy files stacked into the Smart Policy Routing library."));
    QCOMPARE(d.list()->cardCount(), 2);

    // One file into the pack.
    d.h.fileOpen.fileAnswers.enqueue(pack);
    click(d.child<QPushButton>("importPolicyFileButton"));
    QTRY_VERIFY(d.area->packEditor()->toPlainText().contains(QStringLiteral("\"rule\": \"Verify the caller first.\"")));
    QVERIFY(!d.h.fileOpen.picks.last().several);
    QVERIFY(d.h.fileOpen.picks.last().nameFilters.first().contains(QStringLiteral("*.pdf")));
    QCOMPARE(d.policy->sourceMode(), QStringLiteral("file_stack"));
    QVERIFY(d.child<QLabel>("policyPackSummary")->text().endsWith(QStringLiteral("Source: file_stack")));
    // The header chip and the readiness card follow the imported pack.
    const QString packChars = QString::number(d.policy->packText().trimmed().size());
    QTRY_COMPARE(d.w->findChild<QWidget *>(QStringLiteral("policyPill"))->property("text").toString(),
                 QStringLiteral("Policy loaded \u2022 ") + packChars + QStringLiteral(" chars"));

    // The knowledge-base page is appended under its address.
    auto *url = d.child<QLineEdit>("policyUrlField");
    url->setFocus();
    // Set through the accessibility interface first (screen readers, voice
    // input): it is stored like typing.
    QAccessible::queryAccessibleInterface(url)->setText(QAccessible::Value, QStringLiteral("https://kb.example/a11y"));
    QCOMPARE(d.h.store->readText(key::policyUrl), QStringLiteral("https://kb.example/a11y"));
    url->clear();
    QTest::keyClicks(url, kb.url(QStringLiteral("/kb/refunds")).toString());
    QCOMPARE(d.h.store->readText(key::policyUrl), kb.url(QStringLiteral("/kb/refunds")).toString());
    click(d.child<QPushButton>("fetchPolicyUrlButton"));
    QTRY_VERIFY(d.area->packEditor()->toPlainText().endsWith(QStringLiteral("Refunds within 30 days.")));
    QVERIFY(d.area->packEditor()->toPlainText().contains(
        QStringLiteral("--- ") + kb.url(QStringLiteral("/kb/refunds")).toString() + QStringLiteral(" \u2022 ")));
    QCOMPARE(d.policy->sourceMode(), QStringLiteral("url_stack"));

    // "Clear policy" empties the pack and the address at once.
    click(d.child<QPushButton>("clearPolicyButton"));
    QVERIFY(d.area->packEditor()->toPlainText().isEmpty());
    QVERIFY(url->text().isEmpty());
    QVERIFY(d.h.store->readText(key::policyText).isEmpty());

    // A cancelled pick does nothing.
    click(d.child<QPushButton>("importPolicyLibraryButton"));
    QCOMPARE(d.policy->library().size(), 2);
}

void TestPolicyAdminScreen::agentReadsOnly()
{
    Desk d(false, test::samplePolicyLibrary(2));
    d.policy->setPackText(QStringLiteral("Refunds within 30 days."));
    auto *editor = d.area->packEditor();
    QCOMPARE(editor->toPlainText(), QStringLiteral("Refunds within 30 days."));
    QVERIFY(editor->isReadOnly());
    QVERIFY(d.child<QLineEdit>("policyUrlField")->isReadOnly());

    // Clicks on the policy buttons are stopped with the view-only message;
    // nothing changes.
    click(d.child<QPushButton>("clearPolicyLibraryButton"));
    click(d.list()->rowForCard(0)->toggleButton());
    click(d.child<QPushButton>("clearPolicyButton"));
    QCOMPARE(d.policy->library().size(), 2);
    QCOMPARE(d.policy->counts().archived, 0);
    QCOMPARE(d.policy->packText(), QStringLiteral("Refunds within 30 days."));
    QVERIFY(d.w->frame().notice()->text.startsWith(QStringLiteral("View-only Admin mode:")));

    // Past the guard (assistive technology, a programmatic click) the
    // actions refuse on their own.
    d.child<QPushButton>("clearPolicyButton")->click();
    d.list()->rowForCard(0)->removeButton()->click();
    QCOMPARE(d.policy->packText(), QStringLiteral("Refunds within 30 days."));
    QCOMPARE(d.policy->library().size(), 2);

    // The panels still open and close.
    click(d.routing()->header());
    QVERIFY(!d.routing()->isOpen());

    // Becoming a manager makes the fields editable.
    d.w->frame().setRole(QStringLiteral("manager"));
    QVERIFY(!editor->isReadOnly());
}

void TestPolicyAdminScreen::confirmDialogNamesTheChoices()
{
    QJsonArray library = test::samplePolicyLibrary(2);
    library.prepend(test::samplePolicyCard(
        QStringLiteral("<b>Refund</b> Policy <img src=x>\nRefunds within 30 days need a receipt."),
        QStringLiteral("html-card")));
    Desk d(true, library);
    // The application's dialog, as installed at start.
    d.policy->setConfirmHook([&d](const PolicyConfirmation &c) { return execPolicyConfirmDialog(d.w, c); });

    // Answers the dialog that is about to open: records what it shows and
    // presses the named button.
    QStringList shown;
    QTimer poll;
    poll.setInterval(20);
    auto answer = [&shown, &poll](const char *button) {
        poll.disconnect();
        QObject::connect(&poll, &QTimer::timeout, [&shown, &poll, button] {
            QMessageBox *box = nullptr;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible())
                    box = b;
            if (!box)
                return;
            poll.stop();
            shown = {box->windowTitle(), box->informativeText()};
            QStringList buttons; // in the platform's order: compared sorted
            for (QAbstractButton *b : box->buttons())
                buttons << b->text();
            buttons.sort();
            shown << buttons;
            auto *body = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
            shown << (body && body->textFormat() == Qt::PlainText ? QStringLiteral("plain") : QStringLiteral("rich"));
            box->findChild<QPushButton *>(QLatin1String(button))->click();
        });
        poll.start();
    };

    answer("policyKeepButton");
    click(d.list()->rowForCard(0)->removeButton());
    QCOMPARE(d.policy->library().size(), 3);
    const QString title = policyDisplayTitle(d.policy->library().at(0).toObject());
    QCOMPARE(shown, (QStringList{QStringLiteral("Remove this policy card?"),
                                 QStringLiteral("This will remove \"") + title
                                     + QStringLiteral("\" from Smart Policy Routing. Archive is safer if you may need "
                                                      "this policy later."),
                                 QStringLiteral("Keep policy"), QStringLiteral("Remove policy"),
                                 QStringLiteral("plain")}));
    answer("policyConfirmButton");
    click(d.list()->rowForCard(0)->removeButton());
    QCOMPARE(d.policy->library().size(), 2);

    answer("policyConfirmButton");
    click(d.child<QPushButton>("clearPolicyLibraryButton"));
    QCOMPARE(shown.mid(0, 4),
             (QStringList{QStringLiteral("Clear the full policy library?"),
                          QStringLiteral("This will remove all 2 stored policy cards from Smart Policy Routing on "
                                         "this device. This cannot be undone unless you re-import them or restore a "
                                         "config snapshot."),
                          QStringLiteral("Clear policy library"), QStringLiteral("Keep policies")}));
    QCOMPARE(shown.value(4), QStringLiteral("plain"));
    QVERIFY(d.policy->library().isEmpty());
    QCOMPARE(d.w->frame().notice()->text, QStringLiteral("Policy library cleared."));
}

void TestPolicyAdminScreen::screenshots()
{
    Desk d(true, test::samplePolicyLibrary(kPolicyLibraryCap));
    d.policy->setPackText(QStringLiteral("Refund and Returns Policy\nRefunds within 30 days need a receipt.\n"
                                         "Escalate disputes above $200 to a supervisor."));
    QVERIFY(d.waitConflicts(60));
    QCOMPARE(d.list()->cardCount(), kPolicyLibraryCap);
    QCOMPARE(d.badge(d.routing()), QStringLiteral("500 loaded"));
    QCOMPARE(d.child<Pill>("policyStoredChip")->text(), QStringLiteral("Stored \u2022 500 / 500"));
    auto *scroll = d.w->findChild<QScrollArea *>(QStringLiteral("pageScroll"));
    QVERIFY(scroll);
    for (const bool dark : {true, false}) {
        for (const bool compact : {false, true}) {
            d.w->frame().setDark(dark);
            d.w->frame().setCompact(compact);
            d.w->resize(compact ? QSize(600, 1000) : QSize(1280, 1000));
            QVERIFY(settled(*d.w));
            // Nothing cut short by 500 cards and 60 conflicts, in either layout.
            // (Given time to settle: a busy machine delivers the layout
            // requests late.)
            QStringList squeezed;
            QTRY_VERIFY2((squeezed = squeezedWidgets(d.w)).isEmpty(), qPrintable(squeezed.join(QLatin1Char('\n'))));
            // The window scrolled to the policy area, and the area whole.
            scroll->verticalScrollBar()->setValue(d.area->mapTo(scroll->widget(), QPoint(0, 0)).y());
            QCoreApplication::processEvents();
            const QString name = QStringLiteral("admin-policy-500-") + (dark ? "dark" : "light")
                + (compact ? "-compact" : "-standard");
            const QString path = saveScreenshot(d.w, name);
            QVERIFY(QFileInfo(path).size() > 0);
            QVERIFY(d.area->grab().save(QFileInfo(path).dir().filePath(name + QStringLiteral("-area.png"))));
        }
    }
}

QTEST_MAIN(TestPolicyAdminScreen)
#include "TestPolicyAdminScreen.moc"
