/*
 * Qt Test GUI suite that drives MainWindow through a Harness, which supplies a settings store,
 * scripted prompt answers, a fake clipboard, file-save and diagnostics sinks, and the services
 * context. Most tests seed the store first (role, PIN record, kiosk flag, stored screen), then
 * open a window with h.window(), click or type into widgets found by object name, and check the
 * frame's state, error line, notice and what was written back to the store. Work that finishes
 * later in the event loop is awaited with the QTRY macros or with QCoro::waitFor on frame
 * coroutines such as requestScreen and settlePin. main runs the suite inside a QuillaryApplication
 * with a recording diagnostics sink installed for the whole run.
 */
#include "frame/AccessControlPanel.h"
#include "frame/ErrorBoundary.h"
#include "frame/QuillaryApplication.h"
#include "frame/SharedWidgets.h"
#include "gateway/ProviderConfig.h"
#include "screens/AdminScreen.h"
#include "screens/MainWindow.h"
#include "security/DiagnosticLog.h"
#include "security/EventLog.h"
#include "security/KeyStore.h"
#include "security/PinRecord.h"
#include "security/SecretVault.h"
#include "store/SettingsKeys.h"
#include "support/Fakes.h"
#include "support/GuiHarness.h"
#include "workspace/Identity.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

#include <QCoro/QCoroTask>

#include <sqlite3.h>

using namespace qy;
using namespace qy::testgui;

namespace {

// Looks up a descendant by object name. It returns nullptr when the name is absent, and the
// warning names the widget before any later check fails on it.
template <typename T = QWidget>
T *find(QWidget &w, const char *name)
{
    auto *found = w.findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning("widget %s not found", name);
    return found;
}

// Shorthand for the frame's single-line error text that most tests assert on.
QString errorLine(MainWindow &w) { return w.frame().errorLine(); }

// Sends Ctrl+Shift+K to the window. Depending on kiosk state and PIN, this turns kiosk mode on,
// opens the bypass, or closes it again.
void pressKiosk(MainWindow &w)
{
    QTest::keyClick(&w, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
}

// Seeds the role PIN as the record produced by pin::makeRecord, not as plain text. Tests call it
// before opening a window, so the window starts with the PIN lock already set.
void setPin(Harness &h, const QString &pinText)
{
    h.store->writeText(key::rolePin, pin::makeRecord(pinText));
}

} // namespace

// QtTest runs each private slot as a test case. A slot ending in _data supplies the rows for the
// slot of the same name without the suffix.
class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void opensOnAgentScreen();
    void navigation_data();
    void navigation();
    void blockedRoleDialogReturnsToAgent();
    void kioskShortcutSequence();
    void kioskShortcutWithPin();
    void storedAdminScreenWithKioskOpensAgent();
    void viewOnlyGuard();
    void accessControlPinField();
    void recoveryCodeResetFlow();
    void layoutSwitchAndMinimumSize();
    void appearanceSwitch();
    void settingsSurviveRestart();
    void boundaryContainsCrash();
    void noticeNormalisation_data();
    void noticeNormalisation();
    void closeRightAfterSettingSecretKeepsIt_data();
    void closeRightAfterSettingSecretKeepsIt();
    void unsavableSettingsSaySo_data();
    void unsavableSettingsSaySo();
    void eventLogActionsCheckRole();
    void damagedVaultSaysWhyAndResets();
    void bringToFront();
    void screenshots();
};

void TestMainWindow::opensOnAgentScreen()
{
    Harness h;
    // Right after creation the loading overlay is still shown. It is gone within 3 s, and only
    // then is the hero title checked.
    MainWindow &w = h.window(false);
    QCOMPARE(w.windowTitle(), QStringLiteral("Quillary"));
    QCOMPARE(w.objectName(), QStringLiteral("main"));
    QCOMPARE(w.frame().screen(), Screen::Agent);
    QVERIFY(find(w, "loadingOverlay")->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!find(w, "loadingOverlay")->isVisible(), 3000);
    QCOMPARE(find<QLabel>(w, "heroTitle")->text(), QStringLiteral("Agent Console"));
    // The boot marker is cleared once the window has run for 1.8 s.
    QCOMPARE(h.store->readText(key::bootInProgress), QString());
    // The marker is empty at first and becomes "0" later. The 3000 ms timeout is comfortably above
    // the 1.8 s mentioned above.
    QTRY_COMPARE_WITH_TIMEOUT(h.store->readText(key::bootInProgress), QStringLiteral("0"), 3000);
}

// role, PIN set, nav clicked, prompt answer (or none), expected screen, expected error
void TestMainWindow::navigation_data()
{
    // An invalid QVariant in the answer column stands for a cancelled prompt. The error column is
    // the exact text expected on the frame's error line.
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("pinSet");
    QTest::addColumn<QString>("click");
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("error");
    // An agent role blocks Manager Audit whether or not a PIN is set. The Admin screen is blocked
    // only by the PIN prompt: with no PIN, an agent reaches admin without being asked.
    const QString agentLocked = "This device is assigned to an Agent seat. Manager Audit is locked on agent-only devices.";
    QTest::newRow("agent, no pin, manager") << "agent" << false << "navManager" << QVariant() << "agent" << agentLocked;
    QTest::newRow("agent, no pin, admin") << "agent" << false << "navAdmin" << QVariant() << "admin" << "";
    QTest::newRow("manager, pin, manager (no prompt)") << "manager" << true << "navManager" << QVariant() << "manager" << "";
    // The answer " 2468 " still matches PIN 2468, so the prompt's answer is trimmed before it is
    // checked. A wrong, empty or cancelled answer all produce the same "Incorrect PIN." text.
    QTest::newRow("agent, pin, admin right") << "agent" << true << "navAdmin" << QVariant(" 2468 ") << "admin" << "";
    QTest::newRow("agent, pin, admin wrong") << "agent" << true << "navAdmin" << QVariant("1357") << "agent" << "Incorrect PIN.";
    QTest::newRow("agent, pin, admin empty") << "agent" << true << "navAdmin" << QVariant("") << "agent" << "Incorrect PIN.";
    QTest::newRow("agent, pin, admin cancelled") << "agent" << true << "navAdmin" << QVariant() << "agent" << "Incorrect PIN.";
}

void TestMainWindow::navigation()
{
    QFETCH(QString, role);
    QFETCH(bool, pinSet);
    QFETCH(QString, click);
    QFETCH(QVariant, answer);
    QFETCH(QString, screen);
    QFETCH(QString, error);
    Harness h;
    h.store->writeText(key::userRole, role);
    if (pinSet)
        setPin(h, QStringLiteral("2468"));
    // Exactly one answer is queued per row, even where no prompt is expected. The asked-list check
    // further down tells whether it was actually consumed.
    h.prompts.answers.push_back(answer.isValid() ? std::optional<QString>(answer.toString()) : std::nullopt);
    MainWindow &w = h.window();
    // The temporary from toLatin1() lives until the end of the full expression, so the const char
    // pointer stays valid while find runs.
    QTest::mouseClick(find<QPushButton>(w, click.toLatin1().constData()), Qt::LeftButton);
    // QTRY_COMPARE polls until the values match or it times out, so a screen change that completes
    // after the click returns is still seen.
    QTRY_COMPARE(screenId(w.frame().screen()), screen);
    QTRY_COMPARE(errorLine(w), error);
    if (pinSet && click == "navAdmin")
        QCOMPARE(h.prompts.asked, QStringList{QStringLiteral("Enter Manager/Admin PIN:")});
    else
        QVERIFY(h.prompts.asked.isEmpty());
    // The screen actually shown is persisted under key::screen. A refused navigation leaves
    // "agent" there, which is also the default passed for an unset key.
    QCOMPARE(h.store->readText(key::screen, "agent"), screen);
}

void TestMainWindow::blockedRoleDialogReturnsToAgent()
{
    Harness h;
    MainWindow &w = h.window();
    QTest::mouseClick(find<QPushButton>(w, "navManager"), Qt::LeftButton);
    // An agent pressing the manager tab gets a dialog as well as the error line. Choosing "return
    // to agent" hides the dialog, clears the error and keeps the Agent screen.
    QTRY_VERIFY(find(w, "blockedRoleDialog")->isVisible());
    QVERIFY(!errorLine(w).isEmpty());
    QTest::mouseClick(find<QPushButton>(w, "blockedReturnToAgent"), Qt::LeftButton);
    QVERIFY(!find(w, "blockedRoleDialog")->isVisible());
    QCOMPARE(errorLine(w), QString());
    QCOMPARE(w.frame().screen(), Screen::Agent);
    // A role change while the manager screen is shown sends the device back.
    h.store->writeText(key::userRole, QStringLiteral("manager"));
    // A window opened after the stored role is rewritten reads the manager role, so the manager
    // tab opens directly, without a dialog.
    MainWindow &w2 = h.window();
    QTest::mouseClick(find<QPushButton>(w2, "navManager"), Qt::LeftButton);
    QCOMPARE(w2.frame().screen(), Screen::Manager);
    // Demoting the role while Manager is shown forces the Agent screen at once. The message
    // differs from the one given when navigation is blocked in navigation_data.
    w2.frame().setRole(QStringLiteral("agent"));
    QCOMPARE(w2.frame().screen(), Screen::Agent);
    QCOMPARE(errorLine(w2), QStringLiteral("This device is currently claimed as an Agent seat. Claim a Manager seat to access Manager Audit."));
}

void TestMainWindow::kioskShortcutSequence()
{
    Harness h;
    MainWindow &w = h.window();
    QTest::mouseClick(find<QPushButton>(w, "navAdmin"), Qt::LeftButton);
    QCOMPARE(w.frame().screen(), Screen::Admin);
    // 1. off -> on, back to the agent screen, elevated tabs hidden
    pressKiosk(w);
    // The first press persists kiosk mode as "1" and hides both elevated tabs. It also pulls the
    // window off the Admin screen onto Agent.
    QTRY_VERIFY(w.frame().kioskMode());
    QCOMPARE(w.frame().screen(), Screen::Agent);
    QVERIFY(!find(w, "navManager")->isVisible());
    QVERIFY(!find(w, "navAdmin")->isVisible());
    QCOMPARE(h.store->readText(key::kioskMode), QStringLiteral("1"));
    // 2. on, no PIN -> bypass reveals the tabs for the session
    pressKiosk(w);
    // With no PIN set, the second press opens the bypass without a prompt. The bypass reveals the
    // tabs and changes the kiosk hint text.
    QTRY_VERIFY(w.frame().kioskBypass());
    QVERIFY(find(w, "navAdmin")->isVisible());
    QCOMPARE(find<QLabel>(w, "kioskHint")->text(), QStringLiteral("Kiosk bypass is active for this session."));
    // 3. pressed again -> hidden
    pressKiosk(w);
    // The third press closes the bypass but leaves kiosk mode on, so the three presses cycle
    // through off → on → bypass → on again.
    QTRY_VERIFY(!w.frame().kioskBypass());
    QVERIFY(!find(w, "navAdmin")->isVisible());
    QVERIFY(w.frame().kioskMode());
}

void TestMainWindow::kioskShortcutWithPin()
{
    Harness h;
    setPin(h, QStringLiteral("Secret9"));
    h.store->writeText(key::recoveryCode, pin::makeRecoveryRecord(QStringLiteral("ABCDEF12")));
    h.store->writeFlag(key::kioskMode, true);
    // One queued answer is used per press. "secret9" differs from "Secret9" only in case and is
    // rejected. " abcdef12 " matches the recovery code "ABCDEF12" once it is trimmed and case is
    // ignored.
    h.prompts.answers = {QStringLiteral("secret9"), QStringLiteral(""), QStringLiteral(" abcdef12 ")};
    MainWindow &w = h.window();
    pressKiosk(w); // PIN is case-sensitive
    QTRY_COMPARE(errorLine(w), QStringLiteral("Incorrect PIN or Recovery Code."));
    QVERIFY(!w.frame().kioskBypass());
    pressKiosk(w); // an empty answer does nothing
    // Waiting for the second prompt proves it was shown. The error line still holds the first
    // attempt's text, so an empty answer neither clears nor repeats the error.
    QTRY_COMPARE(h.prompts.asked.size(), 2);
    QCOMPARE(errorLine(w), QStringLiteral("Incorrect PIN or Recovery Code."));
    pressKiosk(w); // the recovery code in any case
    QTRY_VERIFY(w.frame().kioskBypass());
    QCOMPARE(errorLine(w), QString());
}

void TestMainWindow::storedAdminScreenWithKioskOpensAgent()
{
    Harness h;
    h.store->writeText(key::screen, QStringLiteral("admin"));
    h.store->writeFlag(key::kioskMode, true);
    MainWindow &w = h.window();
    // A stored admin screen is ignored while kiosk mode is on, and the window opens on Agent.
    QCOMPARE(w.frame().screen(), Screen::Agent);
    // Without kiosk the stored admin screen is restored.
    h.destroyWindow();
    h.store->writeFlag(key::kioskMode, false);
    h.store->writeText(key::screen, QStringLiteral("admin"));
    QCOMPARE(h.window().frame().screen(), Screen::Admin);
}

void TestMainWindow::viewOnlyGuard()
{
    // In the default agent seat the Admin screen is view-only: input is cancelled except inside
    // regions marked quillAgentLocalAdminConfig and on buttons marked quillViewOnlyAllowed.
    Harness h; // agent role
    MainWindow &w = h.window();
    QTest::mouseClick(find<QPushButton>(w, "navAdmin"), Qt::LeftButton);
    AdminScreen *admin = w.adminScreen();
    QVERIFY(admin);
    QVERIFY(find(w, "viewOnlyNotice")->isVisible());

    // An allowed region passes: inputs in a local-admin-config region and a
    // button marked allowed.
    auto *region = new QWidget;
    region->setProperty("quillAgentLocalAdminConfig", true);
    auto *workspace = new QLineEdit(region);
    workspace->setObjectName("testWorkspaceField");
    auto *regionButton = new QPushButton("Region button", region);
    auto *fetch = new QPushButton("Fetch config");
    fetch->setProperty("quillViewOnlyAllowed", true);
    int fetchClicks = 0, regionClicks = 0;
    QObject::connect(fetch, &QPushButton::clicked, [&] { ++fetchClicks; });
    QObject::connect(regionButton, &QPushButton::clicked, [&] { ++regionClicks; });
    // The new widgets are added after the screen is shown. Pending events are processed before any
    // input is sent to them.
    admin->addSection(region);
    admin->addSection(fetch);
    QCoreApplication::processEvents();
    QTest::keyClicks(workspace, "acme");
    QCOMPARE(workspace->text(), QStringLiteral("acme"));
    QTest::mouseClick(fetch, Qt::LeftButton);
    QCOMPARE(fetchClicks, 1);
    // An allowed click leaves no notice. Only refused input raises the view-only notice.
    QVERIFY(!w.frame().notice());
    // A button in the input-only region is not an input: cancelled.
    QTest::mouseClick(regionButton, Qt::LeftButton);
    QCOMPARE(regionClicks, 0);

    // Everything else is cancelled with the message.
    auto *generate = find<QPushButton>(w, "generateRecoveryCode");
    // The refused click generates no recovery code. It raises a danger-toned notice that starts
    // with "View-only Admin mode:" and sets the sync status to warning.
    QTest::mouseClick(generate, Qt::LeftButton);
    QVERIFY(!w.frame().hasRecoveryCode());
    QVERIFY(w.frame().notice().has_value());
    QVERIFY(w.frame().notice()->text.startsWith(QStringLiteral("View-only Admin mode:")));
    QCOMPARE(w.frame().notice()->tone, QStringLiteral("danger"));
    QCOMPARE(w.frame().syncStatus(), QStringLiteral("warning"));
    auto *pinField = find<QLineEdit>(w, "rolePinField");
    // Keystrokes into the PIN field are swallowed, so the field stays empty and no PIN is set.
    QTest::keyClicks(pinField, "1234");
    QCOMPARE(pinField->text(), QString());
    QVERIFY(!w.frame().hasPin());
    // The actions refuse on their own too.
    w.frame().setKioskMode(true);
    QVERIFY(!w.frame().kioskMode());

    // A manager seat edits freely.
    h.store->writeText(key::userRole, QStringLiteral("manager"));
    // The same store with the role rewritten to manager gives a window with no view-only notice,
    // where generating a recovery code works.
    MainWindow &m = h.window();
    QTest::mouseClick(find<QPushButton>(m, "navAdmin"), Qt::LeftButton);
    QVERIFY(!find(m, "viewOnlyNotice")->isVisible());
    QTest::mouseClick(find<QPushButton>(m, "generateRecoveryCode"), Qt::LeftButton);
    QTRY_VERIFY(m.frame().hasRecoveryCode());
}

void TestMainWindow::accessControlPinField()
{
    Harness h;
    h.store->writeText(key::userRole, QStringLiteral("manager"));
    MainWindow &w = h.window();
    QTest::mouseClick(find<QPushButton>(w, "navAdmin"), Qt::LeftButton);
    auto *pinField = find<QLineEdit>(w, "rolePinField");
    QVERIFY(pinField->text().isEmpty());
    // Typing goes in one character at a time. The PIN lock is set even with the two-character
    // "12", unlike the reset flow below, which demands at least four.
    QTest::keyClicks(pinField, "12"); // shorter than 4 still locks
    QTRY_VERIFY(w.frame().hasPin());
    // The record is derived in the background. settlePin is awaited so that the stored value is
    // final before it is read and verified.
    QCoro::waitFor(w.frame().settlePin());
    const QString record = h.store->readText(key::rolePin);
    QVERIFY(pin::isRecord(record));
    QVERIFY(!record.contains(QStringLiteral("12$")) || pin::verify(record, "12"));
    QVERIFY(pin::verify(record, QStringLiteral("12")));
    QCOMPARE(find<QLabel>(w, "pinLockText")->text(), QStringLiteral("PIN lock is active for elevated views on this device."));
    QVERIFY(find<LockBadge>(w, "pinLockBadge")->isLocked());
    // Selecting all and pressing Backspace empties the field. That removes the PIN entirely: the
    // store key reads empty and the lock text changes to the cleared message.
    pinField->selectAll();
    QTest::keyClick(pinField, Qt::Key_Backspace);
    QTRY_VERIFY(!w.frame().hasPin());
    QCOMPARE(h.store->readText(key::rolePin), QString());
    QCOMPARE(find<QLabel>(w, "pinLockText")->text(),
             QStringLiteral("PIN cleared. Elevated views are not locked by a local PIN."));
}

void TestMainWindow::recoveryCodeResetFlow()
{
    Harness h;
    h.store->writeText(key::userRole, QStringLiteral("manager"));
    setPin(h, QStringLiteral("4321"));
    MainWindow &w = h.window();
    // No recovery code yet.
    QTest::mouseClick(find<QPushButton>(w, "resetRolePin"), Qt::LeftButton);
    // With no recovery code stored, reset stops at once with an error pointing to Admin → Access
    // Control.
    QTRY_COMPARE(errorLine(w), QStringLiteral("No recovery code is set. Ask IT/Admin to set one in Admin → Access Control."));
    // Generate one on the admin screen (behind the PIN).
    h.prompts.answers = {QStringLiteral("4321")};
    QTest::mouseClick(find<QPushButton>(w, "navAdmin"), Qt::LeftButton);
    QTRY_COMPARE(w.frame().screen(), Screen::Admin);
    QTest::mouseClick(find<QPushButton>(w, "generateRecoveryCode"), Qt::LeftButton);
    const QString code = find<QLineEdit>(w, "recoveryCodeField")->text();
    // The generated code is shown as 64 characters, all uppercase hex digits, as the regular
    // expression below confirms.
    QCOMPARE(code.size(), 64);
    QCoro::waitFor(w.frame().settlePin()); // the record is derived off the UI thread
    QVERIFY(w.frame().hasRecoveryCode());
    QVERIFY(QRegularExpression("^[0-9A-F]{64}$").match(code).hasMatch());
    // Only the record is stored, never the code.
    QVERIFY(!h.store->readText(key::recoveryCode).contains(code));
    QTest::mouseClick(find<QPushButton>(w, "copyRecoveryCode"), Qt::LeftButton);
    QCOMPARE(h.clipboard.value, code);
    // Reset: wrong code, short PIN, then success.
    h.prompts.answers = {QStringLiteral("nope")};
    QTest::mouseClick(find<QPushButton>(w, "resetRolePin"), Qt::LeftButton);
    QTRY_COMPARE(errorLine(w), QStringLiteral("Recovery code incorrect."));
    // The lowercase code is accepted. The new PIN " ab " is four characters with its spaces but
    // trims to "ab", which is two, so it is below the minimum of 4.
    h.prompts.answers = {code.toLower(), QStringLiteral(" ab ")};
    QTest::mouseClick(find<QPushButton>(w, "resetRolePin"), Qt::LeftButton);
    QTRY_COMPARE(errorLine(w), QStringLiteral("PIN must be at least 4 characters."));
    // " 9999 " trims to "9999", which becomes the new PIN. The old PIN 4321 no longer verifies.
    h.prompts.answers = {code, QStringLiteral(" 9999 ")};
    QTest::mouseClick(find<QPushButton>(w, "resetRolePin"), Qt::LeftButton);
    QTRY_COMPARE(errorLine(w), QStringLiteral("PIN reset successfully."));
    QVERIFY(pin::verify(h.store->readText(key::rolePin), QStringLiteral("9999")));
    QVERIFY(!pin::verify(h.store->readText(key::rolePin), QStringLiteral("4321")));
}

void TestMainWindow::layoutSwitchAndMinimumSize()
{
    Harness h;
    MainWindow &w = h.window();
    // The standard layout has a minimum of 960×720. Compact lowers it to 560×620 and persists
    // "compact" under key::layoutMode.
    QCOMPARE(w.minimumSize(), QSize(960, 720));
    QVERIFY(w.width() >= 960 && w.height() >= 720);
    QTest::mouseClick(find<QPushButton>(w, "layoutCompact"), Qt::LeftButton);
    QVERIFY(w.frame().compact());
    QCOMPARE(w.minimumSize(), QSize(560, 620));
    QCOMPARE(h.store->readText(key::layoutMode), QStringLiteral("compact"));
    QCOMPARE(find<Pill>(w, "layoutPill")->text(), QStringLiteral("Compact layout"));
    w.resize(560, 620);
    // After the window is shrunk to the compact minimum, switching back to standard raises the
    // minimum, so the window grows to at least 960×720 again.
    QTest::mouseClick(find<QPushButton>(w, "layoutStandard"), Qt::LeftButton);
    // Growing back to the standard minimum.
    QVERIFY(w.width() >= 960 && w.height() >= 720);
    QCOMPARE(find<Pill>(w, "layoutPill")->text(), QStringLiteral("Standard layout"));
}

void TestMainWindow::appearanceSwitch()
{
    Harness h;
    MainWindow &w = h.window();
    auto *toggle = find<QPushButton>(w, "appearanceToggle");
    // The window starts dark, as the tooltip offering light mode shows. Each press flips the
    // stored appearance and swaps the application stylesheet, and the check looks for a colour
    // value that differs between the two themes.
    QCOMPARE(toggle->toolTip(), QStringLiteral("Switch to light mode"));
    QTest::mouseClick(toggle, Qt::LeftButton);
    QCOMPARE(h.store->readText(key::appearance), QStringLiteral("light"));
    QCOMPARE(toggle->toolTip(), QStringLiteral("Switch to dark mode"));
    QVERIFY(qApp->styleSheet().contains(QStringLiteral("#e8edf7")));
    QTest::mouseClick(toggle, Qt::LeftButton);
    QCOMPARE(h.store->readText(key::appearance), QStringLiteral("dark"));
    QVERIFY(qApp->styleSheet().contains(QStringLiteral("#08111d")));
}

void TestMainWindow::settingsSurviveRestart()
{
    Harness h;
    {
        // The inner scope only limits the lifetime of the reference. Layout, appearance and kiosk
        // are each changed once before the store is reopened.
        MainWindow &w = h.window();
        QTest::mouseClick(find<QPushButton>(w, "layoutCompact"), Qt::LeftButton);
        QTest::mouseClick(find<QPushButton>(w, "appearanceToggle"), Qt::LeftButton);
        pressKiosk(w);
        QTRY_VERIFY(w.frame().kioskMode());
    }
    // Reopening the store stands in for a restart. The compact layout, light theme and kiosk mode
    // come back from it.
    h.restartStore();
    MainWindow &again = h.window();
    QVERIFY(again.frame().compact());
    QVERIFY(!again.frame().dark());
    QVERIFY(again.frame().kioskMode());
    // Kiosk bypass is not persisted, so after the reload the admin tab is hidden again.
    QVERIFY(!again.frame().kioskBypass()); // the bypass lasts one session
    QVERIFY(!find(again, "navAdmin")->isVisible());
}

void TestMainWindow::boundaryContainsCrash()
{
    Harness h;
    MainWindow &w = h.window();
    ErrorBoundary *agent = w.boundary(Screen::Agent);
    // The factory throws while the boundary loads its content. The boundary marks itself failed,
    // shows what() as its message, and logs one diagnostic with scope "Agent Console" and action
    // render_error.
    agent->setFactory([]() -> QWidget * { throw std::runtime_error("content exploded"); });
    agent->load();
    QVERIFY(agent->failed());
    QCOMPARE(agent->findChild<QLabel *>("boundaryMessage")->text(), QStringLiteral("content exploded"));
    QCOMPARE(h.diagnostics.entries.size(), 1);
    QCOMPARE(h.diagnostics.entries[0].scope, QStringLiteral("Agent Console"));
    QCOMPARE(h.diagnostics.entries[0].action, QStringLiteral("render_error"));
    // The rest of the window keeps working.
    QTest::mouseClick(find<QPushButton>(w, "layoutCompact"), Qt::LeftButton);
    QVERIFY(w.frame().compact());
    QTest::mouseClick(agent->findChild<QPushButton *>("boundaryCopyDiagnostic"), Qt::LeftButton);
    QCOMPARE(h.diagnostics.copies, 1);
    // A widget that throws while painting is contained as well.
    class Faulty : public QWidget
    {
    public:
        Faulty() { setMinimumSize(200, 120); }

    protected:
        // A widget whose paintEvent throws, used to check that a failure during painting is
        // contained, not only a failure during construction.
        void paintEvent(QPaintEvent *) override { throw std::runtime_error("paint failed"); }
    };
    agent->setFactory([] { return new Faulty; });
    QTest::mouseClick(agent->findChild<QPushButton *>("boundaryRetry"), Qt::LeftButton);
    // grab() renders the content now instead of waiting for a paint event. QTRY then polls for the
    // failed state and its message.
    agent->grab(); // draw it now
    QTRY_VERIFY(agent->failed());
    QTRY_COMPARE(agent->findChild<QLabel *>("boundaryMessage")->text(), QStringLiteral("paint failed"));
    // Retry with healthy content recovers.
    agent->setFactory([] { return new QWidget; });
    QTest::mouseClick(agent->findChild<QPushButton *>("boundaryRetry"), Qt::LeftButton);
    QVERIFY(!agent->failed());
}

void TestMainWindow::noticeNormalisation_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // Runs of whitespace collapse to one space and the ends are trimmed. A few known save messages
    // are replaced by fixed user-facing texts.
    QTest::newRow("collapse") << "  a \n\t b  " << "a b";
    QTest::newRow("fallback") << "Secure vault storage was unavailable, so..." << "Configuration saved. API key stored with encrypted device backup.";
    QTest::newRow("repair") << "Local configuration saved after secure-store repair." << "Configuration saved. Secure vault repaired and ready.";
    QTest::newRow("saved") << "Local configuration saved." << "Configuration saved. Secure vault ready.";
    // 150 characters pass unchanged. At 200, the text is cut to 147 characters and "..." is added,
    // giving 150 in total.
    QTest::newRow("150 kept") << QString(150, 'x') << QString(150, 'x');
    QTest::newRow("200 cut") << QString(200, 'y') << QString(147, 'y') + "...";
    // The input has 146 z, two spaces and 60 w. After collapsing it is 207 characters; the first
    // 147 are 146 z plus a space, the trailing space is trimmed, and the result is 146 z followed
    // by "...".
    QTest::newRow("cut then trimmed") << QString(146, 'z') + "  " + QString(60, 'w') << QString(146, 'z') + "...";
}

void TestMainWindow::noticeNormalisation()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(normalizeNoticeText(input), expected);
}

void TestMainWindow::closeRightAfterSettingSecretKeepsIt_data()
{
    QTest::addColumn<bool>("recoveryCode"); // else the PIN
    QTest::newRow("PIN typed, window closed at once") << false;
    QTest::newRow("recovery code generated, window closed at once") << true;
}

// The records are derived in the background (~0.1 s); a close in that time
// must store the new record, not write the old one back.
void TestMainWindow::closeRightAfterSettingSecretKeepsIt()
{
    QFETCH(bool, recoveryCode);
    Harness h;
    h.store->writeText(key::userRole, QStringLiteral("manager"));
    setPin(h, QStringLiteral("1111"));
    h.prompts.answers = {QStringLiteral("1111")};
    MainWindow &w = h.window();
    // requestScreen consumes the queued "1111" answer at the PIN prompt before it switches to
    // Admin.
    QCoro::waitFor(w.frame().requestScreen(Screen::Admin));
    QCOMPARE(w.frame().screen(), Screen::Admin);
    QString code;
    if (recoveryCode) {
        QTest::mouseClick(find<QPushButton>(w, "generateRecoveryCode"), Qt::LeftButton);
        code = find<QLineEdit>(w, "recoveryCodeField")->text();
        QCOMPARE(code.size(), 64);
    } else {
        QTest::keyClicks(find<QLineEdit>(w, "rolePinField"), QStringLiteral("2468"));
    }
    // This check ensures the window is destroyed while derivation is still pending. Without it,
    // the race described above would not be exercised.
    QVERIFY(w.frame().derivationPending());
    h.destroyWindow();

    // After reopening, the new secret must verify. In the recovery case the untouched PIN must
    // still be 1111, so it was not overwritten by a stale value.
    h.restartStore();
    if (recoveryCode) {
        QVERIFY(pin::verifyRecovery(h.store->readText(key::recoveryCode), code));
        QVERIFY(pin::verify(h.store->readText(key::rolePin), QStringLiteral("1111")));
    } else {
        QVERIFY(pin::verify(h.store->readText(key::rolePin), QStringLiteral("2468")));
    }
    // The derivation still running when the window went changes nothing.
    QTest::qWait(400);
    if (!recoveryCode)
        QVERIFY(pin::verify(h.store->readText(key::rolePin), QStringLiteral("2468")));
}

void TestMainWindow::unsavableSettingsSaySo_data()
{
    QTest::addColumn<bool>("locked"); // else the file refuses writes
    QTest::newRow("file refuses writes") << false;
    QTest::newRow("file locked by another program") << true;
}

// Settings that cannot be saved never stop the start: the window opens,
// says so in a dialog and keeps saying so above the screen.
void TestMainWindow::unsavableSettingsSaySo()
{
    QFETCH(bool, locked);
    Harness h;
    h.store->writeText(key::userRole, QStringLiteral("manager"));
    h.store->writeText(key::layoutMode, QStringLiteral("compact"));
    // The harness's store is destroyed first so that the file can be reopened below with a
    // conflicting connection or with custom options.
    h.store.reset();
    // Another program holding the file's exclusive lock for longer than the
    // store waits, or a file that refuses writes.
    sqlite3 *holder = nullptr;
    SettingsStore::Options options;
    if (locked) {
        QCOMPARE(sqlite3_open_v2(h.profile.settingsPath().toUtf8().constData(), &holder, SQLITE_OPEN_READWRITE, nullptr),
                 SQLITE_OK);
        // The exclusive transaction and a no-op UPDATE make the holder take the file's exclusive
        // lock. It keeps the lock until the COMMIT near the end of the test.
        QCOMPARE(sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; "
                                      "UPDATE settings SET value = value WHERE key = 'quill_user_role_v1';",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        // 100 ms keeps the store's wait for the lock short, so opening gives up quickly instead of
        // stalling the test.
        options.busyTimeoutMs = 100;
    } else {
        options.refuseWritesAtOpen = true;
    }
    h.store = std::make_unique<SettingsStore>(h.profile.settingsPath(), options);
    h.ctx.store = h.store.get();
    // A locked file could not be read, so the store runs on defaults. A file that only refuses
    // writes still supplies its values as a session copy.
    QCOMPARE(h.store->mode(), locked ? StoreMode::SessionDefaults : StoreMode::SessionCopy);
    // Identity set-up (what aborted the start before) goes through.
    loadIdentity(*h.store);
    MainWindow &w = h.window();
    auto *strip = find(w, "storageWarning");
    QVERIFY(strip->isVisible());
    QCOMPARE(find<QLabel>(w, "storageWarningText")->text(), h.store->userMessage());
    // The message is shown as plain text, so any markup in the store's message is displayed
    // literally.
    QCOMPARE(find<QLabel>(w, "storageWarningText")->textFormat(), Qt::PlainText);
    QMessageBox *box = nullptr;
    // The dialog appears after the window is shown, so its lookup is polled.
    QTRY_VERIFY((box = w.findChild<QMessageBox *>(QStringLiteral("storageProblemDialog"))) != nullptr);
    QCOMPARE(box->text(), h.store->userMessage());
    box->accept();
    // The saved values are in force when they could be read.
    if (!locked) {
        // The manager role and compact layout written before the reopen take effect only when the
        // file could be read.
        QVERIFY(w.frame().isManager());
        QVERIFY(w.frame().compact());
    }
    // A change made in a session-only store raises no error. It lives only in memory, as the
    // reopened store below shows.
    w.frame().setDark(false); // no error: kept for the session
    QCOMPARE(w.frame().errorLine(), QString());
    h.destroyWindow();
    // The lock is released before the final reopen, which would otherwise be blocked too.
    if (holder) {
        sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close_v2(holder);
    }
    h.store.reset();
    SettingsStore again(h.profile.settingsPath());
    QVERIFY(again.isPersistent());
    // The appearance change never reached the file, while the manager role written before the
    // failure is still there.
    QCOMPARE(again.readText(key::appearance), QString()); // the session's change never reached the file
    QCOMPARE(again.readText(key::userRole), QStringLiteral("manager"));
    // The store ctx.store pointed at was destroyed above, so the pointer is cleared instead of
    // being left dangling.
    h.ctx.store = nullptr;
}

void TestMainWindow::eventLogActionsCheckRole()
{
    Harness h; // agent seat
    // The flag opens the event log section on the Admin screen, and one event is logged so that
    // clear and export have something to act on.
    h.store->writeFlag(key::adminEventLogOpen, true);
    AppServices &services = h.services();
    services.eventLog().logEvent(QStringLiteral("admin"), QStringLiteral("policy_card_added"), {});
    MainWindow &w = h.window();
    QCoro::waitFor(w.frame().requestScreen(Screen::Admin));
    auto *clear = find<QPushButton>(w, "eventLogClearButton");
    auto *exportButton = find<QPushButton>(w, "eventLogExportButton");
    QVERIFY(clear && exportButton && clear->isEnabled());

    // Pressed through assistive technology, past the view-only guard's
    // event filter: the actions refuse on their own.
    for (QPushButton *b : {clear, exportButton}) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(b);
        QVERIFY(iface && iface->actionInterface());
        // The accessible press action reaches the buttons without mouse events, so the guard's
        // event filter never sees them.
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
    QTest::qWait(300); // an accessible press clicks after a short animation
    // After the presses the single event is still there and nothing was saved, so both actions
    // checked the agent role themselves and raised the view-only notice.
    QCOMPARE(services.eventLog().events().size(), 1);
    QCOMPARE(services.eventLog().events().at(0).toObject().value(QStringLiteral("action")).toString(),
             QStringLiteral("policy_card_added"));
    QVERIFY(h.fileSave.saved.isEmpty());
    QVERIFY(w.frame().notice().has_value());
    QVERIFY(w.frame().notice()->text.startsWith(QStringLiteral("View-only Admin mode:")));

    // A manager's export that fails says so next to the action.
    h.store->writeText(key::userRole, QStringLiteral("manager"));
    test::FakeFileSave failing;
    failing.fail = true;
    // A fake whose save fails replaces the harness's file-save for the manager window. Its failure
    // surfaces on the error line and as a danger notice.
    h.ctx.fileSave = &failing;
    MainWindow &m = h.window();
    QCoro::waitFor(m.frame().requestScreen(Screen::Admin));
    QTest::mouseClick(find<QPushButton>(m, "eventLogExportButton"), Qt::LeftButton);
    QCOMPARE(m.frame().errorLine(),
             QStringLiteral("Event log export failed: Saving was refused. Choose another folder and try again."));
    QVERIFY(m.frame().notice().has_value());
    QCOMPARE(m.frame().notice()->tone, QStringLiteral("danger"));
    // The harness's own file-save is restored because `failing` is a local that is destroyed when
    // the test returns.
    h.ctx.fileSave = &h.fileSave;
}

// A damaged vault is not silent: the API key card and the diagnostic log say
// why, and "Reset secure vault" starts a new one with the old files kept.
void TestMainWindow::damagedVaultSaysWhyAndResets()
{
    Harness h; // agent seat: managing the local key is allowed
    const QString vaultPath = SecretVault::defaultSnapshotPath();
    const QString saltPath = SecretVault::defaultSaltPath();
    QDir().mkpath(QFileInfo(vaultPath).absolutePath());
    QDir().mkpath(QFileInfo(saltPath).absolutePath());
    // Filler bytes are written in place of a real vault snapshot and salt, so loading finds files
    // it cannot open.
    for (const auto &[path, bytes] : {std::pair{vaultPath, QByteArray(200, 'g')}, std::pair{saltPath, QByteArray(32, 's')}}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    AppServices &services = h.services();
    MainWindow &w = h.window();
    services.start(&w);
    // Loading the key store runs in the background, hence the long timeout. It ends with state
    // "missing" and a vault problem message, and the first diagnostic entry records
    // secret_vault_unavailable.
    QTRY_VERIFY_WITH_TIMEOUT(h.ctx.keys->isLoaded(), 20000);
    QCOMPARE(h.ctx.keys->state(), QStringLiteral("missing"));
    QCOMPARE(h.ctx.keys->vaultProblem(), QStringLiteral("The vault file is damaged or unreadable."));
    const QJsonObject diag = services.diagnosticLog().entries().at(0).toObject();
    QCOMPARE(diag.value(QStringLiteral("action")).toString(), QStringLiteral("secret_vault_unavailable"));

    QCoro::waitFor(w.frame().requestScreen(Screen::Admin));
    auto *card = find<ReadinessCard>(w, "readyApiKey");
    QVERIFY(card);
    // The API key readiness card prefixes the vault problem with "Secure vault unavailable:". The
    // problem box and its reset button are shown on the Admin screen.
    QCOMPARE(card->hintLabel()->text(),
             QStringLiteral("Secure vault unavailable: The vault file is damaged or unreadable."));
    QVERIFY(find(w, "vaultProblemBox")->isVisible());
    QVERIFY(find<QLabel>(w, "vaultProblemText")->text().contains(QStringLiteral("damaged")));
    auto *reset = find<QPushButton>(w, "resetSecureVaultButton");
    QVERIFY(reset->isVisible());
    saveScreenshot(&w, QStringLiteral("admin-vault-damaged"));

    // Declined: nothing moves.
    h.prompts.confirmAnswer = false;
    QTest::mouseClick(reset, Qt::LeftButton);
    QTest::qWait(200);
    QVERIFY(QFile::exists(vaultPath));
    QVERIFY(find(w, "vaultProblemBox")->isVisible());

    h.prompts.confirmAnswer = true;
    QTest::mouseClick(reset, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!find(w, "vaultProblemBox")->isVisible(), 20000);
    // An accepted reset renames the old vault and salt with a ".damaged-" suffix, one file each.
    // The renamed vault still holds the same 200 bytes.
    const QStringList kept = QFileInfo(vaultPath).dir().entryList({QStringLiteral("quillary.vault.damaged-*")});
    QCOMPARE(kept.size(), 1);
    QFile old(QFileInfo(vaultPath).dir().filePath(kept.first()));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray(200, 'g'));
    QCOMPARE(QFileInfo(saltPath).dir().entryList({QStringLiteral("salt.txt.damaged-*")}).size(), 1);
    QTRY_VERIFY(w.frame().notice().has_value());
    QCOMPARE(w.frame().notice()->tone, QStringLiteral("success"));

    // The next save goes to the new vault.
    h.ctx.providerConfig->setProvider(QStringLiteral("openai"));
    auto *keyField = find<QLineEdit>(w, "providerApiKey");
    QTest::keyClicks(keyField, QStringLiteral("sk-after-reset-1234"));
    QTest::mouseClick(find<QPushButton>(w, "saveConfigurationButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(h.ctx.keys->state(), QStringLiteral("secure"), 30000);
    QVERIFY(!h.store->contains(key::secureApiKeyFallback));
    QVERIFY(QFile::exists(vaultPath));
}

void TestMainWindow::bringToFront()
{
    Harness h;
    MainWindow &w = h.window();
    // Minimizing is asynchronous on some window systems, so both states are polled.
    w.showMinimized();
    QTRY_VERIFY(w.isMinimized());
    w.bringToFront();
    QTRY_VERIFY(!w.isMinimized());
    QVERIFY(w.isVisible());
}

void TestMainWindow::screenshots()
{
    Harness h;
    // A manager role with no PIN lets requestScreen reach every screen without a prompt.
    h.store->writeText(key::userRole, QStringLiteral("manager"));
    // Two themes, two layouts and three screens make 12 screenshots, named like
    // "admin-light-compact" from screenId and the two suffixes. Each saved file must be non-empty.
    for (const bool dark : {true, false}) {
        for (const bool compact : {false, true}) {
            MainWindow &w = h.window();
            w.frame().setDark(dark);
            w.frame().setCompact(compact);
            // Each layout gets a window size suited to it, so compact is captured narrow and tall.
            w.resize(compact ? QSize(600, 900) : QSize(1280, 860));
            for (Screen s : {Screen::Agent, Screen::Manager, Screen::Admin}) {
                QCoro::waitFor(w.frame().requestScreen(s));
                QCoreApplication::processEvents();
                const QString name = screenId(s) + (dark ? "-dark" : "-light") + (compact ? "-compact" : "-standard");
                QVERIFY(QFileInfo(saveScreenshot(&w, name)).size() > 0);
            }
        }
    }
}

// The real application object, so the global error capture is in place.
int main(int argc, char **argv)
{
    // The application is constructed before the sink, so the sink is destroyed first. Diagnostics
    // are therefore detached from the application before qExec's result is returned.
    qy::QuillaryApplication app(argc, argv);
    qy::testgui::RecordingDiagnostics sink;
    app.setDiagnostics(&sink);
    TestMainWindow tc;
    // Records the source directory that QtTest uses to locate test data files.
    QTEST_SET_MAIN_SOURCE_PATH
    const int rc = QTest::qExec(&tc, argc, argv);
    app.setDiagnostics(nullptr);
    return rc;
}
#include "TestMainWindow.moc"
