/*
 * Drives the first-launch seat setup dialog through its real widgets, found by object name. For
 * each test, init creates a fresh profile, a settings store on it, an empty event sink, and an
 * opened, exposed dialog. cleanup destroys the dialog first, then the store and then the profile,
 * so the dialog never outlives the store it holds. The tests cover the initial fields, filtering
 * of the team name, saving as agent or manager, the optional team-service hooks and their timing,
 * refusal to be dismissed, a store that refuses writes, and destruction while a field is being
 * edited.
 */
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"
#include "support/Fakes.h"
#include "support/TestProfile.h"
#include "workspace/Identity.h"
#include "workspace/SetupDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QAccessible>
#include <QtTest>

#include <memory>

using namespace qy;

class TestSetupDialog : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void opensWithItsFields();
    void typedTeamIsFiltered();
    void agentSaveStoresAndLogs();
    void managerSeatHidesManagerId();
    void teamServiceStepsOnlyWhenConfigured();
    void cannotBeDismissed();
    void refusedStoreShowsError();
    void destroyedWhileEditing();

private:
    // findChild looks up the object name among all descendants, so each name used in the tests
    // must match the one the dialog assigns.
    template<typename T> T *child(const char *name) { return m_dialog->findChild<T *>(QLatin1String(name)); }
    // Replacing m_dialog destroys any earlier dialog first. Waiting for exposure is needed because
    // the isVisible checks only hold once the window is actually shown.
    void makeDialog(bool teamService, SetupDialog::TeamServiceHooks hooks = {});

    std::unique_ptr<test::TestProfile> m_profile;
    std::unique_ptr<SettingsStore> m_store;
    // Held by value and reset in init; the dialog receives a pointer to it.
    test::FakeEventSink m_events;
    std::unique_ptr<SetupDialog> m_dialog;
};

void TestSetupDialog::init()
{
    m_profile = std::make_unique<test::TestProfile>();
    m_store = std::make_unique<SettingsStore>(m_profile->settingsPath());
    m_events = {};
    // prepareFirstLaunchSetup must report that setup is still needed before the dialog is built;
    // agentSaveStoresAndLogs shows it reporting false once a save has completed.
    QVERIFY(prepareFirstLaunchSetup(*m_store)); // a first launch
    makeDialog(false);
}

void TestSetupDialog::cleanup()
{
    m_dialog.reset();
    m_store.reset();
    m_profile.reset();
}

void TestSetupDialog::makeDialog(bool teamService, SetupDialog::TeamServiceHooks hooks)
{
    m_dialog = std::make_unique<SetupDialog>(*m_store, &m_events, teamService, std::move(hooks));
    m_dialog->open();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
}

void TestSetupDialog::opensWithItsFields()
{
    QVERIFY(m_dialog->isModal());
    QCOMPARE(child<QLabel>("setupTitle")->text(), QStringLiteral("Set up this device"));
    QCOMPARE(child<QLabel>("setupFirstLaunchPill")->text(), QStringLiteral("First launch setup"));
    QCOMPARE(child<QLabel>("setupFirstLaunchPill")->property("tone").toString(), QStringLiteral("warning"));
    QCOMPARE(child<QLabel>("setupRequiredPill")->text(), QStringLiteral("Required once per device"));
    QCOMPARE(child<QPushButton>("setupAgentSeatButton")->text(), QStringLiteral("Agent Seat"));
    QCOMPARE(child<QPushButton>("setupManagerSeatButton")->text(), QStringLiteral("Manager Seat"));
    // The chosen seat is shown by the "primary" property on its button, not by a checked state.
    QVERIFY(child<QPushButton>("setupAgentSeatButton")->property("primary").toBool()); // agent by default
    auto *team = child<QLineEdit>("setupTeamField");
    QCOMPARE(team->accessibleName(), QStringLiteral("Team / Workgroup ID"));
    QCOMPARE(team->placeholderText(), QStringLiteral("Example: Customer Service Team"));
    auto *manager = child<QLineEdit>("setupManagerIdField");
    QCOMPARE(manager->accessibleName(), QStringLiteral("Manager ID (optional)"));
    QCOMPARE(manager->placeholderText(), QStringLiteral("manager profile ID"));
    // On the default agent seat the optional manager id field is shown.
    QVERIFY(manager->isVisible());
    QCOMPARE(child<QPushButton>("setupSaveButton")->text(), QStringLiteral("Save and continue"));
    QVERIFY(!child<QLabel>("setupErrorLine")->isVisible());
}

void TestSetupDialog::typedTeamIsFiltered()
{
    auto *team = child<QLineEdit>("setupTeamField");
    team->setFocus();
    // keyClicks sends one key event per character. The slash and the exclamation mark are dropped
    // as they are typed, and the space after the slash stays, leaving a single space between the
    // words.
    QTest::keyClicks(team, QStringLiteral("Test Sales/ Dept Team!"));
    QCOMPARE(team->text(), QStringLiteral("Test Sales Dept Team"));
    // Set by an assistive tool or an input method, it is filtered the same.
    QAccessible::queryAccessibleInterface(team)->setText(QAccessible::Value, QStringLiteral("Billing/ Team #2"));
    QCOMPARE(team->text(), QStringLiteral("Billing Team 2"));
}

void TestSetupDialog::agentSaveStoresAndLogs()
{
    // The spy is attached before the click, so it catches the signal emitted during the save.
    QSignalSpy saved(m_dialog.get(), &SetupDialog::setupSaved);
    QTest::keyClicks(child<QLineEdit>("setupTeamField"), QStringLiteral("Test Sales Dept Team!"));
    // The manager id is stored trimmed, so "  mgr-7 " is saved as "mgr-7".
    QTest::keyClicks(child<QLineEdit>("setupManagerIdField"), QStringLiteral("  mgr-7 "));
    QTest::mouseClick(child<QPushButton>("setupSaveButton"), Qt::LeftButton);

    // A successful save accepts the dialog, which also hides it.
    QCOMPARE(m_dialog->result(), int(QDialog::Accepted));
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(m_store->readText(key::userRole), QStringLiteral("agent"));
    QCOMPARE(m_store->readText(key::teamId), QStringLiteral("Test Sales Dept Team"));
    QCOMPARE(m_store->readText(key::managerId), QStringLiteral("mgr-7"));
    QVERIFY(m_store->readFlag(key::seatSetupComplete));
    QCOMPARE(m_events.events.size(), 1);
    QCOMPARE(m_events.events[0].scope, QStringLiteral("agent"));
    QCOMPARE(m_events.events[0].action, QStringLiteral("seat_setup_complete"));
    QCOMPARE(m_events.events[0].details, (QJsonObject{{"workspaceId", "default"}}));
    QCOMPARE(saved.count(), 1);
    // The team key is derived from the filtered team name in lowercase, with words joined by
    // underscores: "Test Sales Dept Team" becomes "test_sales_dept_team".
    QCOMPARE(saved.at(0).at(0).value<SeatSetupResult>().teamKey, QStringLiteral("test_sales_dept_team"));
    QVERIFY(!prepareFirstLaunchSetup(*m_store)); // not shown again
}

void TestSetupDialog::managerSeatHidesManagerId()
{
    QTest::mouseClick(child<QPushButton>("setupManagerSeatButton"), Qt::LeftButton);
    // Clicking the seat button switches the role at once, before any save.
    QCOMPARE(m_dialog->chosenRole(), QStringLiteral("manager"));
    QVERIFY(child<QPushButton>("setupManagerSeatButton")->property("primary").toBool());
    QVERIFY(!child<QPushButton>("setupAgentSeatButton")->property("primary").toBool());
    QVERIFY(!child<QLineEdit>("setupManagerIdField")->isVisible());
    QTest::mouseClick(child<QPushButton>("setupSaveButton"), Qt::LeftButton);
    QCOMPARE(m_store->readText(key::userRole), QStringLiteral("manager"));
    // A manager seat stores the generated user id as its own manager id. With the team field left
    // empty, the team id becomes "default".
    QCOMPARE(m_store->readText(key::managerId), m_store->readText(key::generatedUserId));
    QCOMPARE(m_store->readText(key::teamId), QStringLiteral("default"));
}

void TestSetupDialog::teamServiceStepsOnlyWhenConfigured()
{
    // Both hooks capture these counters by reference. makeDialog replaces the dialog that init
    // opened.
    int authorized = 0, synced = 0;
    SetupDialog::TeamServiceHooks hooks;
    hooks.recordTeamAuthorization = [&](const SeatSetupResult &) {
        // Asserting an empty event log here proves the authorization hook runs before the
        // seat-setup event is logged.
        QVERIFY(m_events.events.isEmpty()); // before the dialog closes and logs
        ++authorized;
    };
    hooks.afterSetupSync = [&](const SeatSetupResult &r) {
        QCOMPARE(r.role, QStringLiteral("agent"));
        ++synced;
    };
    // With team service off, neither hook runs, even after a 450 ms wait, which is longer than the
    // sync delay checked below.
    makeDialog(false, hooks);
    QTest::mouseClick(child<QPushButton>("setupSaveButton"), Qt::LeftButton);
    QTest::qWait(450);
    QCOMPARE(authorized, 0);
    QCOMPARE(synced, 0);

    // The first save already logged one event, so the log is cleared before the second dialog.
    m_events.events.clear();
    makeDialog(true, hooks);
    QTest::mouseClick(child<QPushButton>("setupSaveButton"), Qt::LeftButton);
    // The authorization hook ran during the click itself.
    QCOMPARE(authorized, 1);
    QCOMPARE(m_events.events.size(), 1);
    // The sync hook is delayed, so it has not run when the click returns. QTRY_COMPARE keeps
    // polling the event loop until it has run or the default timeout expires.
    QCOMPARE(synced, 0); // 350 ms later
    QTRY_COMPARE(synced, 1);
}

void TestSetupDialog::cannotBeDismissed()
{
    // Neither Escape nor close() hides the dialog, and the completion flag stays unset.
    QTest::keyClick(m_dialog.get(), Qt::Key_Escape);
    m_dialog->close();
    QVERIFY(m_dialog->isVisible());
    QVERIFY(!m_store->readFlag(key::seatSetupComplete));
}

void TestSetupDialog::refusedStoreShowsError()
{
    // With the store refusing writes, a save keeps the dialog open, shows the error line and logs
    // no event.
    m_store->setRefuseWrites(true);
    QTest::mouseClick(child<QPushButton>("setupSaveButton"), Qt::LeftButton);
    QVERIFY(m_dialog->isVisible());
    QVERIFY(child<QLabel>("setupErrorLine")->isVisible());
    QVERIFY(!m_dialog->errorText().isEmpty());
    QVERIFY(m_events.events.isEmpty());
    // Once writes are allowed again, the same button completes the save and clears the error text.
    m_store->setRefuseWrites(false);
    QTest::mouseClick(child<QPushButton>("setupSaveButton"), Qt::LeftButton);
    QVERIFY(!m_dialog->isVisible());
    QVERIFY(m_dialog->errorText().isEmpty());
}

// ~QDialog hides the window while the team field still has the focus, which
// ends the field's editing. Nothing of the dialog may run then: its own part
// is already destroyed.
void TestSetupDialog::destroyedWhileEditing()
{
    // The window must be active for the field to really hold focus; without focus, destroying the
    // dialog would end no editing session and the check below would not apply.
    m_dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_dialog.get()));
    auto *team = child<QLineEdit>("setupTeamField");
    team->setFocus();
    QTRY_VERIFY(team->hasFocus());
    // setText sends no key events, so the marks survive, and any handler that filters on
    // editingFinished would change the text.
    team->setText(QStringLiteral("Team/With!Marks")); // set, not typed: not filtered yet
    // The spies keep their recorded signals after the field is destroyed together with the dialog,
    // so the counts can still be read after the reset.
    QSignalSpy finished(team, &QLineEdit::editingFinished);
    QSignalSpy rewritten(team, &QLineEdit::textChanged);
    m_dialog.reset();
    QCOMPARE(finished.count(), 1); // the editing did end during the destruction...
    QCOMPARE(rewritten.count(), 0); // ...and no handler of the dialog touched the field
}

// QTEST_MAIN, unlike the GUI-less mains elsewhere, creates the full application object that real
// widgets need.
QTEST_MAIN(TestSetupDialog)
#include "TestSetupDialog.moc"
