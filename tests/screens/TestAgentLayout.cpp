// The agent screen as a desktop tool, on the real window: where the work
// sits in the first view at the common window sizes, where an error shows,
// how the mouse wheel treats combo boxes in a scrolled page, and pictures of
// each layout for review.
#include "frame/ErrorBoundary.h"
#include "frame/SharedWidgets.h"
#include "frame/ViewOnlyGuard.h"
#include "screens/AdminScreen.h"
#include "screens/AgentScreen.h"
#include "screens/MainWindow.h"
#include "screens/ManagerScreen.h"
#include "store/SettingsKeys.h"
#include "support/GuiHarness.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QtTest>

#include <QCoro/QCoroTask>

using namespace qy;
using namespace qy::testgui;

namespace {

template <typename T = QWidget>
T *find(QWidget &w, const char *name)
{
    auto *found = w.findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning("widget %s not found", name);
    return found;
}

QScrollArea *page(MainWindow &w) { return find<QScrollArea>(w, "pageScroll"); }

// The widget's rectangle in the page's viewport's coordinates (also for a
// widget pinned outside the page).
QRect inViewport(MainWindow &w, QWidget *x)
{
    QWidget *vp = page(w)->viewport();
    return QRect(x->mapTo(&w, QPoint(0, 0)) - vp->mapTo(&w, QPoint(0, 0)), x->size());
}

// Seen without scrolling: inside the page's viewport, or pinned in the
// window outside the page.
bool fullyVisible(MainWindow &w, QWidget *x)
{
    if (!x->isVisible())
        return false;
    QWidget *vp = page(w)->viewport();
    if (vp->isAncestorOf(x))
        return vp->rect().contains(inViewport(w, x));
    return w.rect().contains(QRect(x->mapTo(&w, QPoint(0, 0)), x->size()));
}

void settle(MainWindow &w, QSize size)
{
    w.resize(size);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::qWait(150); // layouts that depend on width (steps, field grid) settle on resize
}

// The real window on a fresh profile, in the compact or standard layout,
// shown at a size and settled.
MainWindow &openAt(Harness &h, QSize size, bool compact)
{
    if (compact)
        h.store->writeText(key::layoutMode, QStringLiteral("compact"));
    MainWindow &w = h.window();
    settle(w, size);
    return w;
}

} // namespace

class TestAgentLayout : public QObject
{
    Q_OBJECT
private slots:
    void firstView_data();
    void firstView();
    void stepCardsAndFieldsHoldTheirShape_data();
    void stepCardsAndFieldsHoldTheirShape();
    void errorShowsUnderGenerateAndIsAnnounced();
    void compactPinsTheActionsUnderThePage();
    void placeholdersShownWhole_data();
    void placeholdersShownWhole();
    void labelsNotClipped_data();
    void labelsNotClipped();
    void hiddenScreensTakeNoRoom();
    void wheelOverUnfocusedComboScrollsThePage();
    void headerTextKeptClearOfTheBanner();
    void comboShowsArrowAndDarkPopup();
    void viewOnlyRefusalShownOnceInView();
    void screenshots_data();
    void screenshots();
};

void TestAgentLayout::firstView_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("compact");
    QTest::addColumn<QStringList>("visible");   // fully inside the first view
    QTest::addColumn<int>("transcriptLines");   // at least this many transcript lines in view
    QTest::addColumn<bool>("outputTop");        // the ticket-ready output's title in view
    const QStringList caseAndGenerate = {"ticketIdField", "generateWrapButton"};
    QTest::newRow("1280x860") << QSize(1280, 860) << false << caseAndGenerate << 14 << true;
    QTest::newRow("1280x800") << QSize(1280, 800) << false << caseAndGenerate << 10 << true;
    // The compact layout, and a window this small, pin Generate under the page.
    QTest::newRow("960x720") << QSize(960, 720) << false << caseAndGenerate << 10 << false;
    QTest::newRow("600x760 compact") << QSize(600, 760) << true << caseAndGenerate << 4 << false;
}

void TestAgentLayout::firstView()
{
    QFETCH(QSize, size);
    QFETCH(bool, compact);
    QFETCH(QStringList, visible);
    QFETCH(int, transcriptLines);
    QFETCH(bool, outputTop);
    Harness h;
    MainWindow &w = openAt(h, size, compact);
    QCOMPARE(page(w)->verticalScrollBar()->value(), 0);
    for (const QString &name : visible) {
        QWidget *x = find(w, name.toLatin1().constData());
        QVERIFY2(fullyVisible(w, x), qPrintable(QStringLiteral("%1 at %2").arg(name).arg(inViewport(w, x).y())));
    }
    auto *transcript = find<QPlainTextEdit>(w, "transcriptField");
    const int shown = page(w)->viewport()->height() - inViewport(w, transcript).y();
    const int lines = shown / transcript->fontMetrics().lineSpacing();
    qInfo().noquote() << QStringLiteral("%1x%2: ticket y=%3, Generate y=%4, transcript y=%5, ~%6 transcript lines in view")
                             .arg(size.width()).arg(size.height())
                             .arg(inViewport(w, find(w, "ticketIdField")).y())
                             .arg(inViewport(w, find(w, "generateWrapButton")).y())
                             .arg(inViewport(w, transcript).y())
                             .arg(std::max(0, lines));
    if (transcriptLines > 0)
        QVERIFY2(lines >= transcriptLines, qPrintable(QString::number(lines)));
    if (outputTop) {
        const QRect title = inViewport(w, find(w, "ticketReadyOutputBox"));
        QVERIFY2(title.top() + 40 <= page(w)->viewport()->height(), qPrintable(QString::number(title.top())));
    }
    // The chrome is all still there.
    for (const char *name : {"headerBanner", "shellRail", "heroCard", "sidebar", "quickStatus", "agentStatusSnapshot"})
        QVERIFY2(find(w, name) && find(w, name)->isVisible(), name);
}

void TestAgentLayout::stepCardsAndFieldsHoldTheirShape_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("compact");
    QTest::newRow("1280x860") << QSize(1280, 860) << false;
    QTest::newRow("960x720") << QSize(960, 720) << false;
    QTest::newRow("600x760 compact") << QSize(600, 760) << true;
    QTest::newRow("560x620 compact") << QSize(560, 620) << true;
}

void TestAgentLayout::stepCardsAndFieldsHoldTheirShape()
{
    QFETCH(QSize, size);
    QFETCH(bool, compact);
    Harness h;
    MainWindow &w = openAt(h, size, compact);
    // Every label of a step card gets the height its text needs.
    for (const char *name : {"agentStep1", "agentStep2", "agentStep3"}) {
        QWidget *step = find(w, name);
        for (QLabel *l : step->findChildren<QLabel *>()) {
            const int need = l->wordWrap() ? l->heightForWidth(l->width()) : l->sizeHint().height();
            QVERIFY2(l->height() >= need - 1,
                     qPrintable(QStringLiteral("%1 '%2' %3 < %4").arg(name, l->text()).arg(l->height()).arg(need)));
        }
        QVERIFY2(step->width() >= 160, qPrintable(QString::number(step->width())));
        QVERIFY2(step->height() >= step->layout()->totalHeightForWidth(step->width()) - 1, name);
    }
    const QRect s1 = inViewport(w, find(w, "agentStep1")), s2 = inViewport(w, find(w, "agentStep2")),
                s3 = inViewport(w, find(w, "agentStep3"));
    QVERIFY(!s1.intersects(s2) && !s2.intersects(s3));
    // The card around them holds them all.
    QWidget *actions = find(w, "outputActionsCard");
    QVERIFY(actions->height() >= actions->layout()->totalHeightForWidth(actions->width()) - 1);
    QVERIFY(inViewport(w, actions).contains(s3));
    // The audit id is shown whole, and the two case fields line up.
    auto *audit = find<QLineEdit>(w, "auditIdField");
    const int textWidth = audit->fontMetrics().horizontalAdvance(audit->text());
    QVERIFY2(audit->contentsRect().width() - 20 >= textWidth,
             qPrintable(QStringLiteral("%1 < %2").arg(audit->contentsRect().width()).arg(textWidth)));
    auto *ticket = find<QLineEdit>(w, "ticketIdField");
    const QRect t = inViewport(w, ticket), a = inViewport(w, audit);
    QVERIFY(t.y() == a.y() || t.x() == a.x()); // one row, or one column
    QCOMPARE(t.height(), a.height());
    // Every tab shows its whole label, and the pinned buttons theirs.
    for (const char *name : {"navAgent", "navManager", "navAdmin", "generateWrapButton", "copyTicketFormatButton",
                             "clearWorkspaceButton"}) {
        QWidget *b = find(w, name);
        QVERIFY2(b->width() >= b->sizeHint().width(),
                 qPrintable(QStringLiteral("%1 %2 < %3").arg(QLatin1String(name)).arg(b->width()).arg(b->sizeHint().width())));
    }
}

void TestAgentLayout::errorShowsUnderGenerateAndIsAnnounced()
{
    Harness h;
    MainWindow &w = openAt(h, QSize(1280, 860), false);

    auto *ticket = find<QLineEdit>(w, "ticketIdField");
    QTest::keyClicks(ticket, QStringLiteral("ZD-8821"));
    // Scrolled away first: the error must come into view by itself.
    page(w)->verticalScrollBar()->setValue(page(w)->verticalScrollBar()->maximum());
    QTest::mouseClick(find<QPushButton>(w, "generateWrapButton"), Qt::LeftButton);
    const QString message = w.frame().errorLine();
    QVERIFY(!message.isEmpty());

    auto *line = find(w, "errorLine");
    auto *text = find<QLabel>(w, "errorText");
    QTRY_VERIFY(fullyVisible(w, line));
    // Right under the row of buttons it belongs to.
    auto *generate = find(w, "generateWrapButton");
    const QRect g = inViewport(w, generate), e = inViewport(w, line);
    QVERIFY2(e.top() >= g.bottom() && e.top() - g.bottom() < 80, qPrintable(QStringLiteral("%1 vs %2").arg(e.top()).arg(g.bottom())));
    QVERIFY(find(w, "outputActionsCard")->isAncestorOf(line));
    // Assistive technology reads the message itself, not just "Error".
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(text);
    QVERIFY(iface);
    QCOMPARE(iface->text(QAccessible::Name), message);
    // (The alert itself reaches a screen reader only through a platform
    // accessibility bridge, which the offscreen platform doesn't run.)
    QCOMPARE(find(w, "errorLine")->accessibleDescription(), message);

    // Cleared: the line goes, and nothing else moves into its place later.
    w.frame().showError(QString());
    QVERIFY(!line->isVisible());

    // The agent screen rebuilt by its error boundary doesn't take the line
    // with it.
    QPointer<QWidget> oldAgent = w.agentScreen();
    w.boundary(Screen::Agent)->load();
    QTRY_VERIFY(!oldAgent);
    w.frame().showError(QStringLiteral("Still here."));
    QCOMPARE(find<QLabel>(w, "errorText")->text(), QStringLiteral("Still here."));
    w.frame().showError(QString());

    // Other screens keep it at the bottom of their content.
    QCoro::waitFor(w.frame().requestScreen(Screen::Admin));
    w.frame().showError(QStringLiteral("Something to say."));
    QTRY_VERIFY(fullyVisible(w, line));
    QVERIFY(!find(w, "outputActionsCard")->isAncestorOf(line));
}

void TestAgentLayout::compactPinsTheActionsUnderThePage()
{
    Harness h;
    MainWindow &w = openAt(h, QSize(600, 760), true);
    QWidget *bar = find(w, "pinnedActions");
    auto *generate = find<QPushButton>(w, "generateWrapButton");
    QVERIFY(bar->isVisible());
    QVERIFY(bar->isAncestorOf(generate));
    QVERIFY(!page(w)->isAncestorOf(generate));
    // Under the page, at the foot of the window, wherever the page is
    // scrolled.
    QVERIFY(page(w)->mapTo(&w, QPoint(0, page(w)->height())).y() <= bar->mapTo(&w, QPoint(0, 0)).y());
    QCOMPARE(bar->mapTo(&w, QPoint(0, bar->height())).y(), w.height());
    QScrollBar *scroll = page(w)->verticalScrollBar();
    scroll->setValue(scroll->maximum());
    QVERIFY(fullyVisible(w, generate));
    // The rest of the Output Actions card, its steps, follows the work.
    QVERIFY(inViewport(w, find(w, "outputActionsCard")).top() > inViewport(w, find(w, "agentWorkSurface")).bottom());
    scroll->setValue(0);

    // A refused Generate is reported in the bar, right under the buttons,
    // by key as by click.
    QTest::keyClicks(find<QLineEdit>(w, "ticketIdField"), QStringLiteral("ZD-8821"));
    auto *transcript = find<QPlainTextEdit>(w, "transcriptField");
    transcript->setFocus();
    QTest::keyClick(transcript, Qt::Key_Return, Qt::ControlModifier);
    const QString message = w.frame().errorLine();
    QVERIFY(!message.isEmpty());
    QWidget *line = find(w, "errorLine");
    QTRY_VERIFY(line->isVisible());
    QVERIFY(bar->isAncestorOf(line));
    QVERIFY(fullyVisible(w, line));
    QVERIFY(inViewport(w, line).top() >= inViewport(w, generate).bottom());
    QCOMPARE(QAccessible::queryAccessibleInterface(find(w, "errorText"))->text(QAccessible::Name), message);
    QCOMPARE(scroll->value(), 0); // nothing to scroll to
    w.frame().showError(QString());

    // Other screens pin nothing; back on the agent screen the bar returns.
    QCoro::waitFor(w.frame().requestScreen(Screen::Admin));
    QTRY_VERIFY(!bar->isVisible());
    w.frame().showError(QStringLiteral("Something to say."));
    QTRY_VERIFY(line->isVisible());
    QVERIFY(!bar->isAncestorOf(line));
    w.frame().showError(QString());
    QCoro::waitFor(w.frame().requestScreen(Screen::Agent));
    QTRY_VERIFY(bar->isVisible());
    QVERIFY(bar->isAncestorOf(generate));

    // A screen rebuilt by its error boundary pins its own row and doesn't
    // take the error line with the old one.
    w.frame().showError(QStringLiteral("Before the rebuild."));
    QTRY_VERIFY(bar->isAncestorOf(line));
    QPointer<QWidget> oldAgent = w.agentScreen();
    QPointer<QWidget> oldGenerate = generate;
    w.boundary(Screen::Agent)->load();
    QTRY_VERIFY(!oldAgent);
    QVERIFY(!oldGenerate);
    QTRY_VERIFY(bar->isVisible() && bar->isAncestorOf(find(w, "generateWrapButton")));
    QCOMPARE(find(w, "errorLine"), line);
    w.frame().showError(QStringLiteral("Still here."));
    QCOMPARE(find<QLabel>(w, "errorText")->text(), QStringLiteral("Still here."));
    QTRY_VERIFY(bar->isAncestorOf(line));

    saveScreenshot(&w, QStringLiteral("agent-compact-pinned-error"));

    // The standard layout in a roomy window takes the row back into the
    // Output Actions card, error line and all.
    w.frame().setCompact(false);
    w.resize(1280, 860);
    QTRY_VERIFY(!bar->isVisible());
    QVERIFY(find(w, "outputActionsCard")->isAncestorOf(find(w, "generateWrapButton")));
    QVERIFY(find(w, "outputActionsCard")->isAncestorOf(line));
    // Tab reaches the buttons after the case and before the transcript, as
    // they stand again.
    QWidget *next = find(w, "newAuditIdButton")->nextInFocusChain();
    while (next && next != find(w, "generateWrapButton") && next != find(w, "transcriptField"))
        next = next->nextInFocusChain();
    QCOMPARE(next, find(w, "generateWrapButton"));
    // A window too small to show it with the work pins it again.
    w.resize(960, 720);
    QTRY_VERIFY(bar->isVisible() && bar->isAncestorOf(find(w, "generateWrapButton")));
    w.resize(1280, 860);
    QTRY_VERIFY(!bar->isVisible());
    w.frame().setCompact(true);
    QTRY_VERIFY(bar->isVisible() && bar->isAncestorOf(find(w, "generateWrapButton")));
}

void TestAgentLayout::placeholdersShownWhole_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("compact");
    QTest::newRow("1280x860") << QSize(1280, 860) << false;
    QTest::newRow("960x720") << QSize(960, 720) << false;
    QTest::newRow("600x760 compact") << QSize(600, 760) << true;
}

void TestAgentLayout::placeholdersShownWhole()
{
    // A placeholder says what to type; cut short it says less (the role PIN
    // field's was cut at 1280 px).
    QFETCH(QSize, size);
    QFETCH(bool, compact);
    Harness h;
    MainWindow &w = openAt(h, size, compact);
    QCoro::waitFor(w.frame().requestScreen(Screen::Admin));
    QTRY_VERIFY(w.adminScreen() && w.adminScreen()->isVisible());
    QTest::qWait(100);
    QStringList checked;
    for (QWidget *screen : {static_cast<QWidget *>(w.agentScreen()), static_cast<QWidget *>(w.adminScreen())}) {
        for (QLineEdit *edit : screen->findChildren<QLineEdit *>()) {
            if (edit->placeholderText().isEmpty() || !edit->isVisibleTo(screen) || qobject_cast<QComboBox *>(edit->parentWidget()))
                continue;
            // Border, the style's 12 px padding a side and the line edit's
            // own 2 px margin a side.
            const int room = edit->width() - 2 - 24 - 4;
            const int need = edit->fontMetrics().horizontalAdvance(edit->placeholderText());
            QVERIFY2(need <= room, qPrintable(QStringLiteral("%1 '%2': %3 > %4")
                                                  .arg(edit->objectName(), edit->placeholderText()).arg(need).arg(room)));
            checked << edit->objectName();
        }
    }
    QVERIFY(checked.contains(QStringLiteral("rolePinField")));
}

void TestAgentLayout::labelsNotClipped_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("compact");
    QTest::addColumn<int>("screen");
    for (int screen : {int(Screen::Agent), int(Screen::Manager), int(Screen::Admin)}) {
        const char *name = screen == int(Screen::Agent) ? "agent" : screen == int(Screen::Manager) ? "manager" : "admin";
        QTest::addRow("%s-1280x860", name) << QSize(1280, 860) << false << screen;
        QTest::addRow("%s-960x720", name) << QSize(960, 720) << false << screen;
        QTest::addRow("%s-560x620-compact", name) << QSize(560, 620) << true << screen;
    }
}

void TestAgentLayout::labelsNotClipped()
{
    // Every shown label gets the height its wrapped text needs, or the width
    // of its one line, and no widget is narrower than its content, on every
    // screen at a common size, the standard minimum and the compact minimum.
    QFETCH(QSize, size);
    QFETCH(bool, compact);
    QFETCH(int, screen);
    Harness h;
    h.store->writeText(key::userRole, QStringLiteral("manager"));
    MainWindow &w = openAt(h, size, compact);
    QCoro::waitFor(w.frame().requestScreen(Screen(screen)));
    QTRY_COMPARE(w.frame().screen(), Screen(screen));
    QTest::qWait(150);
    // (A collapsible panel's title and badge kept on one line in the compact
    // manager screen, and the access panel's buttons and pills at 960 px,
    // once made the whole page lay out too wide and too short.)
    // (Given time to settle: a busy machine delivers the layout requests late.)
    QStringList clipped;
    QTRY_VERIFY2((clipped = squeezedWidgets(&w)).isEmpty(), qPrintable(clipped.join(QStringLiteral("\n"))));
}

void TestAgentLayout::hiddenScreensTakeNoRoom()
{
    // The page is as long as the screen shown: a taller screen seen before
    // leaves no blank tail under the agent's work.
    Harness h;
    h.store->writeText(key::userRole, QStringLiteral("manager"));
    MainWindow &w = openAt(h, QSize(1280, 860), false);
    QWidget *pageWidget = page(w)->widget();
    const int agentHeight = pageWidget->height();
    QCoro::waitFor(w.frame().requestScreen(Screen::Manager));
    QTRY_VERIFY(w.managerScreen() && w.managerScreen()->isVisible());
    QTRY_VERIFY2(pageWidget->height() > agentHeight + 500, qPrintable(QStringLiteral("%1 vs %2").arg(pageWidget->height()).arg(agentHeight)));
    QCoro::waitFor(w.frame().requestScreen(Screen::Agent));
    QTRY_VERIFY(w.agentScreen()->isVisible());
    QTRY_COMPARE(pageWidget->height(), agentHeight);
}

void TestAgentLayout::wheelOverUnfocusedComboScrollsThePage()
{
    Harness h;
    MainWindow &w = openAt(h, QSize(1280, 860), false);
    QCoro::waitFor(w.frame().requestScreen(Screen::Admin));
    QTRY_VERIFY(w.adminScreen() && w.adminScreen()->isVisible());
    QTest::qWait(100);
    QScrollBar *bar = page(w)->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);

    const QList<QComboBox *> combos = w.adminScreen()->findChildren<QComboBox *>();
    QComboBox *combo = nullptr;
    for (QComboBox *c : combos)
        if (c->isVisible() && c->isEnabled() && c->count() > 1 && c->currentIndex() + 1 < c->count()) {
            combo = c;
            break;
        }
    QVERIFY(combo);
    page(w)->ensureWidgetVisible(combo);
    QVERIFY(!combo->hasFocus());
    QCOMPARE(combo->focusPolicy(), Qt::StrongFocus);
    const int index = combo->currentIndex();
    const int before = bar->value();
    const QPoint at = combo->rect().center();
    QWheelEvent down(at, combo->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(combo, &down);
    QCOMPARE(combo->currentIndex(), index);
    QVERIFY2(bar->value() > before || before == bar->maximum(), qPrintable(QString::number(bar->value())));
    QVERIFY(!combo->hasFocus());

    // A combo the user chose to work with still takes the wheel.
    combo->setFocus();
    QTRY_VERIFY(combo->hasFocus());
    QApplication::sendEvent(combo, &down);
    QVERIFY(combo->currentIndex() != index || !w.frame().isManager());

    // Spin boxes behave the same.
    QSpinBox spin;
    QVERIFY(WheelGuard::guards(&spin));
}

void TestAgentLayout::headerTextKeptClearOfTheBanner()
{
    Harness h;
    MainWindow &w = openAt(h, QSize(960, 720), false);
    auto *banner = find<HeaderBanner>(w, "headerBanner");
    const QRect clear = banner->clearRect();
    QVERIFY(!clear.isEmpty());
    for (QWidget *pill : {find(w, "configPill"), find(w, "policyPill"), find(w, "appearanceToggle")}) {
        const QRect r(pill->mapTo(&w, QPoint(0, 0)) - banner->mapTo(&w, QPoint(0, 0)), pill->size());
        QVERIFY(clear.contains(r));
    }
    // The band is slim, and no text spills out of it.
    QVERIFY(banner->height() <= 140);
    QVERIFY(banner->rect().contains(clear));
}

void TestAgentLayout::comboShowsArrowAndDarkPopup()
{
    Harness h;
    MainWindow &w = h.window();
    w.frame().setDark(true);
    settle(w, QSize(1280, 860));
    QCoro::waitFor(w.frame().requestScreen(Screen::Admin));
    QTRY_VERIFY(w.adminScreen() && w.adminScreen()->isVisible());
    auto *combo = find<QComboBox>(w, "kioskModeChoice");
    QVERIFY(combo);
    page(w)->ensureWidgetVisible(combo);
    QTest::qWait(50);
    // The arrow is drawn at the right end of the box.
    const QImage box = combo->grab().toImage();
    saveScreenshot(combo, QStringLiteral("agent-dark-combo"));
    const QColor bg = box.pixelColor(box.width() / 2, box.height() - 4);
    int arrowPixels = 0;
    for (int x = box.width() - 30; x < box.width() - 4; ++x)
        for (int y = 4; y < box.height() - 4; ++y)
            arrowPixels += qAbs(box.pixelColor(x, y).lightness() - bg.lightness()) > 60 ? 1 : 0;
    QVERIFY2(arrowPixels > 6, qPrintable(QString::number(arrowPixels)));

    combo->showPopup();
    QWidget *popup = combo->view()->window();
    QTRY_VERIFY(popup->isVisible());
    QTest::qWait(50);
    const QImage shot = popup->grab().toImage();
    saveScreenshot(popup, QStringLiteral("agent-dark-combo-popup"));
    // No light strips anywhere in the popup of the dark theme.
    // (The item text is light; strips would be whole rows or columns.)
    for (int y : {0, 1, shot.height() - 2, shot.height() - 1}) {
        int rowLight = 0;
        for (int x = 0; x < shot.width(); ++x)
            rowLight += shot.pixelColor(x, y).lightness() > 200 ? 1 : 0;
        QVERIFY2(rowLight < shot.width() / 4, qPrintable(QStringLiteral("row %1: %2").arg(y).arg(rowLight)));
    }
    combo->hidePopup();
}

void TestAgentLayout::viewOnlyRefusalShownOnceInView()
{
    Harness h; // a fresh device holds the agent role: the admin screen is view-only
    MainWindow &w = openAt(h, QSize(1280, 860), false);
    QCoro::waitFor(w.frame().requestScreen(Screen::Admin));
    QTRY_VERIFY(w.adminScreen() && w.adminScreen()->isVisible());
    QVERIFY(!w.frame().isManager());
    QWidget *root = w.boundary(Screen::Admin);
    QPushButton *refused = nullptr;
    const QList<QPushButton *> buttons = w.adminScreen()->findChildren<QPushButton *>();
    for (auto it = buttons.rbegin(); it != buttons.rend(); ++it)
        if ((*it)->isVisible() && (*it)->isEnabled() && !ViewOnlyGuard::allows(*it, root)) {
            refused = *it;
            break;
        }
    QVERIFY(refused);
    page(w)->ensureWidgetVisible(refused);
    QTest::qWait(50);
    const int screenTop = find(w, "screenStack")->mapTo(&w, QPoint(0, 0)).y() + page(w)->verticalScrollBar()->value();
    QVERIFY(page(w)->verticalScrollBar()->value() > 0);
    QTest::mouseClick(refused, Qt::LeftButton);

    auto *notice = find<Pill>(w, "noticePill");
    QTRY_VERIFY(notice->isVisible());
    QVERIFY(notice->accessibleName().startsWith(QStringLiteral("View-only Admin mode:")));
    QTRY_VERIFY(fullyVisible(w, notice));
    // The screen below didn't move when the notice appeared.
    QCOMPARE(find(w, "screenStack")->mapTo(&w, QPoint(0, 0)).y() + page(w)->verticalScrollBar()->value(), screenTop);
    // Said once: the hero's sync pill doesn't repeat it.
    QVERIFY(!find(w, "syncMessagePill")->isVisible());
    saveScreenshot(&w, QStringLiteral("admin-view-only-refusal"));
}

void TestAgentLayout::screenshots_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("compact");
    QTest::addColumn<bool>("dark");
    for (bool dark : {true, false}) {
        const char *look = dark ? "dark" : "light";
        QTest::addRow("%s-1280x860", look) << QSize(1280, 860) << false << dark;
        QTest::addRow("%s-1280x800", look) << QSize(1280, 800) << false << dark;
        QTest::addRow("%s-960x720", look) << QSize(960, 720) << false << dark;
        QTest::addRow("%s-600x760-compact", look) << QSize(600, 760) << true << dark;
        QTest::addRow("%s-560x620-compact", look) << QSize(560, 620) << true << dark;
        QTest::addRow("%s-960x720-compact", look) << QSize(960, 720) << true << dark;
        QTest::addRow("%s-1280x800-compact", look) << QSize(1280, 800) << true << dark;
    }
}

void TestAgentLayout::screenshots()
{
    QFETCH(QSize, size);
    QFETCH(bool, compact);
    QFETCH(bool, dark);
    Harness h;
    if (compact)
        h.store->writeText(key::layoutMode, QStringLiteral("compact"));
    MainWindow &w = h.window();
    w.frame().setDark(dark);
    settle(w, size);
    const QString name = QStringLiteral("agent-%1").arg(QString::fromLatin1(QTest::currentDataTag()));
    const QString path = saveScreenshot(&w, name);
    // The page a screen further down, as the user scrolls.
    QScrollBar *bar = page(w)->verticalScrollBar();
    bar->setValue(std::min(bar->maximum(), size.height() - 120));
    QTest::qWait(50);
    QVERIFY(w.grab().save(QFileInfo(path).absolutePath() + QStringLiteral("/") + name + QStringLiteral("-scrolled.png")));
}

QTEST_MAIN(TestAgentLayout)
#include "TestAgentLayout.moc"
