// "Auto Policy Optimizer" on the manager screen of the real window, against
// the loopback provider: the refusal of an empty pack, a blank answer, a
// run, copy, "Use as active policy" (seen in the admin editor) and clear;
// and the panel's screenshots in both appearances and layouts.
#include "app/AppServices.h"
#include "frame/SharedWidgets.h"
#include "policy/PolicyAdminPanel.h"
#include "policy/PolicyLibrary.h"
#include "policy/PolicyOptimizer.h"
#include "policy/PolicyOptimizerPanel.h"
#include "screens/AdminScreen.h"
#include "screens/MainWindow.h"
#include "screens/ManagerScreen.h"
#include "security/KeyStore.h"
#include "store/SettingsKeys.h"
#include "support/Fakes.h"
#include "support/GuiHarness.h"
#include "support/LoopbackServer.h"

#include <QJsonDocument>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <QCoro/QCoroTask>

using namespace qy;
using namespace qy::testgui;

namespace {

// The key placed in the vault so the keys load and the optimizer may run.
const QString kKey = QStringLiteral("sk-optimizer-panel-7070");
const QString kPack = QStringLiteral("Refund Policy\nRefunds within 30 days need a receipt.\n"
                                     "Escalate disputes above $200 to a supervisor.");
// A full six-section rewrite, used as the result, the copied text and the pack after "Use".
const QString kOptimized = QStringLiteral(
    "1. Hard Stop Rules\n- No refunds after 30 days without a receipt.\n"
    "2. Required Troubleshooting Steps\n- Confirm the order number and the purchase date.\n"
    "3. Approved Alternatives\n- Offer store credit when the receipt is missing.\n"
    "4. Escalation Triggers\n- Disputes above $200 go to a supervisor.\n"
    "5. Red Flag Phrases\n- \"I guarantee a refund\"\n"
    "6. Approved Phrasing Examples\n- \"I can check what options your purchase qualifies for.\"");

// Builds the provider's JSON body with one "output_text" field.
QByteArray providerAnswer(const QString &text)
{
    return QJsonDocument(QJsonObject{{"output_text", text}}).toJson(QJsonDocument::Compact);
}

// Processes pending events so that layout settles, then requires a visible button with non-zero
// height before clicking. A failed QVERIFY only leaves this helper; the test goes on.
void click(QAbstractButton *button)
{
    QCoreApplication::processEvents();
    QVERIFY(button && button->isVisible() && button->height() > 0);
    QTest::mouseClick(button, Qt::LeftButton);
}

template <typename T = QWidget>
T *find(QWidget *root, const char *name)
{
    // Looks up a descendant by object name and warns when it is missing; callers get null in that
    // case.
    auto *found = root->findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning("widget %s not found", name);
    return found;
}

// The panel's status badge, taken as the first Pill below it.
Pill *badgeOf(CollapsiblePanel *panel) { return panel->findChild<Pill *>(); }

} // namespace

class TestPolicyOptimizerPanel : public QObject
{
    Q_OBJECT
private slots:
    void optimizeUseAndClear();
};

void TestPolicyOptimizerPanel::optimizeUseAndClear()
{
    Harness h;
    test::LoopbackServer server;
    QVERIFY(server.listen());
    h.ctx.deployment.openaiApiBase = server.baseUrl();
    // Role, provider, model and the saved flag are written before the services and window are
    // built.
    h.store->writeText(key::userRole, QStringLiteral("manager"));
    h.store->writeText(key::provider, QStringLiteral("openai"));
    h.store->writeText(key::model, QStringLiteral("gpt-4.1-mini"));
    h.store->writeFlag(key::configSaved, true);
    test::MemoryVault vault;
    vault.record = kKey.toUtf8();
    AppServices &services = h.services(&vault);
    MainWindow &w = h.window();
    services.start(&w);
    // Waits up to 10 s for the vault key to load. Without it, the optimize click would be refused
    // for a missing key.
    QTRY_VERIFY_WITH_TIMEOUT(h.ctx.keys->isLoaded(), 10000);
    auto nav = w.frame().requestScreen(Screen::Manager);
    // The switch to the manager screen is awaited before its widgets are looked up.
    QCoro::waitFor(nav);
    ManagerScreen *m = w.managerScreen();
    QVERIFY(m);

    // In its place on the manager screen, open by default, nothing yet.
    auto *panel = find<PolicyOptimizerPanel>(m->host(ManagerScreen::Slot::PolicyOptimizer), "policyOptimizerPanel");
    QVERIFY(panel && panel->isVisibleTo(m) && panel->isOpen());
    QCOMPARE(badgeOf(panel)->text(), QStringLiteral("Ready"));
    auto *optimize = find<QPushButton>(panel, "optimizePolicyButton");
    auto *copy = find<QPushButton>(panel, "copyOptimizedPolicyButton");
    auto *use = find<QPushButton>(panel, "useOptimizedPolicyButton");
    auto *clear = find<QPushButton>(panel, "clearOptimizedPolicyButton");
    auto *result = find<QPlainTextEdit>(panel, "optimizedPolicyText");
    QVERIFY(result->isReadOnly());
    QCOMPARE(result->placeholderText(), QStringLiteral("Run the optimizer to generate a cleaner QA-ready policy pack."));
    for (QPushButton *b : {copy, use, clear})
        QVERIFY(!b->isEnabled());

    // An empty pack is refused without a call.
    click(optimize);
    QCOMPARE(w.frame().errorLine(), QStringLiteral("Load or paste a policy pack first."));
    QCOMPARE(server.requestCount(), 0);

    // A blank answer leaves nothing to use: still "Ready".
    h.ctx.policy->setPackText(kPack);
    // A white-space-only answer makes one request but yields no result: the badge stays "Ready",
    // an error line shows and the buttons stay disabled.
    server.setResponse("/v1/responses", test::CannedResponse::json(200, providerAnswer(QStringLiteral("  \n  "))));
    click(optimize);
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), 1, 10000);
    QTRY_VERIFY(!panel->optimizer().isRunning());
    QCOMPARE(badgeOf(panel)->text(), QStringLiteral("Ready"));
    QVERIFY(!w.frame().errorLine().isEmpty());
    for (QPushButton *b : {copy, use, clear})
        QVERIFY(!b->isEnabled());

    // A real answer: the request starts with the instruction and ends with the pack.
    server.setResponse("/v1/responses",
                       test::CannedResponse::json(200, providerAnswer(kOptimized)).withDelay(200));
    click(optimize);
    QTRY_VERIFY(w.frame().busy());
    QVERIFY(!optimize->isEnabled());
    QCOMPARE(w.headerLogo()->status(), QStringLiteral("processing"));
    QTRY_COMPARE_WITH_TIMEOUT(badgeOf(panel)->text(), QStringLiteral("Optimized"), 10000);
    QTRY_VERIFY(!w.frame().busy());
    QCOMPARE(badgeOf(panel)->tone(), Tone::Success);
    QCOMPARE(w.headerLogo()->status(), QStringLiteral("success"));
    QVERIFY(w.frame().errorLine().isEmpty());
    const QString prompt = server.lastRequest().json().value_or(QJsonValue()).toObject().value("input").toString();
    // Only the first prompt line is compared; the end is checked against the section marker plus
    // the pack.
    QCOMPARE(prompt.section(QLatin1Char('\n'), 0, 0),
             QStringLiteral("You are optimizing a company policy for manager QA use inside a desktop call-center "
                            "audit tool."));
    QVERIFY(prompt.endsWith(QStringLiteral("POLICY TEXT:\n") + kPack));
    QCOMPARE(result->toPlainText(), kOptimized);
    for (QPushButton *b : {optimize, copy, use, clear})
        QVERIFY(b->isEnabled());

    click(copy);
    QCOMPARE(h.clipboard.value, kOptimized);

    // The screenshots, with a result on show.
    auto *scroll = w.findChild<QScrollArea *>(QStringLiteral("pageScroll"));
    // Four screenshots are taken: dark and light, each in standard and compact layouts. Compact
    // uses a 600-pixel-wide window.
    for (const bool dark : {true, false}) {
        for (const bool compact : {false, true}) {
            w.frame().setDark(dark);
            w.frame().setCompact(compact);
            w.resize(compact ? QSize(600, 1000) : QSize(1280, 1000));
            QTest::qWait(200);
            if (scroll)
                scroll->verticalScrollBar()->setValue(panel->mapTo(scroll->widget(), QPoint(0, 0)).y() - 16);
            QCoreApplication::processEvents();
            const QString name = QStringLiteral("manager-optimizer-") + (dark ? "dark" : "light")
                + (compact ? "-compact" : "-standard");
            QVERIFY(QFileInfo(saveScreenshot(&w, name)).size() > 0);
        }
    }
    // The standard layout is restored before the remaining clicks.
    w.frame().setCompact(false);

    // "Use as active policy" replaces the pack; the admin editor shows it.
    click(use);
    QCOMPARE(h.ctx.policy->packText(), kOptimized);
    QCOMPARE(h.ctx.policy->sourceMode(), QStringLiteral("manual"));
    QCOMPARE(h.store->readText(key::policyText), kOptimized);

    // "Clear active policy" forgets the result only.
    click(clear);
    QCOMPARE(badgeOf(panel)->text(), QStringLiteral("Ready"));
    QVERIFY(result->toPlainText().isEmpty());
    QVERIFY(!copy->isEnabled());
    QCOMPARE(h.ctx.policy->packText(), kOptimized);

    // Closing the panel is remembered.
    click(panel->header());
    QVERIFY(!panel->isOpen());
    QCOMPARE(h.store->readText(key::managerOptimizerOpen), QStringLiteral("0"));

    auto toAdmin = w.frame().requestScreen(Screen::Admin);
    QCoro::waitFor(toAdmin);
    // The admin screen's policy editor must show the pack that "Use" stored.
    auto *area = w.adminScreen()->findChild<PolicyAdminPanel *>();
    QVERIFY(area);
    QCOMPARE(area->packEditor()->toPlainText(), kOptimized);
}

QTEST_MAIN(TestPolicyOptimizerPanel)
#include "TestPolicyOptimizerPanel.moc"
