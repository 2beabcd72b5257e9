// Access control without a window: the PIN and recovery records, the kiosk
// shortcut's steps and the team PIN sync switch, as the frame drives them.
#include "security/AccessController.h"
#include "security/PinRecord.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"
#include "support/Fakes.h"
#include "support/TestProfile.h"

#include <QCoro/QCoroTask>
#include <QtTest>

using namespace qy;

namespace {
// Replaces the queued prompt answers. Each prompt takes the next answer in order, and an empty
// optional plays a cancelled prompt.
void answer(test::FakePrompts &prompts, std::initializer_list<std::optional<QString>> answers)
{
    prompts.textAnswers.clear();
    for (const auto &a : answers)
        prompts.textAnswers.enqueue(a);
}
} // namespace

class TestAccessController : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void typedPinBecomesARecord();
    void latestKeystrokeWinsAndCloseKeepsPending();
    void kioskShortcutSteps();
    void resetNeedsTheRecoveryCode();
    void teamPinSyncIsStoredAndLogged();

private:
    // Each test gets a fresh profile and store. The fakes and the context are members reused
    // across tests, so init clears them and points the context at them again.
    std::unique_ptr<test::TestProfile> m_profile;
    std::unique_ptr<SettingsStore> m_store;
    test::FakePrompts m_prompts;
    test::FakeEventSink m_events;
    AppContext m_ctx;
};

void TestAccessController::init()
{
    m_profile = std::make_unique<test::TestProfile>();
    m_store = std::make_unique<SettingsStore>(m_profile->settingsPath());
    m_prompts.textAnswers.clear();
    m_prompts.asked.clear();
    m_events.events.clear();
    m_ctx.store = m_store.get();
    m_ctx.prompts = &m_prompts;
    m_ctx.events = &m_events;
}

void TestAccessController::cleanup()
{
    // The store is released first, while the profile that holds its file still exists.
    m_store.reset();
    m_profile.reset();
}

void TestAccessController::typedPinBecomesARecord()
{
    // An older build stored the typed PIN; it becomes a record at once.
    m_store->writeText(key::rolePin, QStringLiteral("2468"));
    AccessController access(m_ctx);
    // Building the controller rewrote the plain PIN. The stored value is now a record that no
    // longer contains the digits, yet it still verifies 2468 and refuses other PINs.
    QVERIFY(access.hasPin());
    const QString stored = m_store->readText(key::rolePin);
    QVERIFY(pin::isRecord(stored));
    QVERIFY(!stored.contains(QStringLiteral("2468")));
    QVERIFY(QCoro::waitFor(access.verifyPin(QStringLiteral("2468"))));
    QVERIFY(!QCoro::waitFor(access.verifyPin(QStringLiteral("1357"))));
}

void TestAccessController::latestKeystrokeWinsAndCloseKeepsPending()
{
    AccessController access(m_ctx);
    // Each keystroke starts a derivation. The later " 1234 " supersedes "12", and its spaces are
    // trimmed, so 1234 verifies once the derivation settles.
    access.setPinFromField(QStringLiteral("12"));
    access.setPinFromField(QStringLiteral(" 1234 "));
    QVERIFY(access.derivationPending());
    QCoro::waitFor(access.settlePin());
    QVERIFY(!access.derivationPending());
    QVERIFY(QCoro::waitFor(access.verifyPin(QStringLiteral("1234"))));

    // A close right after typing stores the PIN typed last.
    access.setPinFromField(QStringLiteral("9999"));
    // finishPendingDerivations stores the last typed PIN before returning. The background result
    // that arrives afterwards must not replace it.
    access.finishPendingDerivations();
    QVERIFY(!access.derivationPending());
    QVERIFY(pin::verify(m_store->readText(key::rolePin), QStringLiteral("9999")));
    QCoro::waitFor(access.settlePin()); // the background result changes nothing now
    QVERIFY(pin::verify(m_store->readText(key::rolePin), QStringLiteral("9999")));

    // A blank field removes the PIN and empties the stored value.
    access.setPinFromField(QStringLiteral("   "));
    QVERIFY(!access.hasPin());
    QCOMPARE(m_store->readText(key::rolePin), QString());
}

void TestAccessController::kioskShortcutSteps()
{
    using Step = AccessController::KioskStep;
    AccessController access(m_ctx);
    // The first shortcut turns kiosk mode on and returns to the agent view. With no PIN set, the
    // second unlocks at once and the third ends that bypass.
    QCOMPARE(QCoro::waitFor(access.kioskShortcut()), Step::BackToAgent); // kiosk on
    QVERIFY(access.kioskProtected());
    QVERIFY(m_store->readFlag(key::kioskMode));
    QCOMPARE(QCoro::waitFor(access.kioskShortcut()), Step::Unlocked); // no PIN: bypass at once
    QVERIFY(!access.kioskProtected());
    QCOMPARE(QCoro::waitFor(access.kioskShortcut()), Step::BackToAgent); // bypass ends
    QVERIFY(access.kioskProtected());

    access.setPinFromField(QStringLiteral("1234"));
    QCoro::waitFor(access.settlePin());
    // Three answers serve three shortcuts. The wrong PIN is refused, the cancel does nothing and
    // leaves the kiosk protected, and the right PIN unlocks with a bypass.
    answer(m_prompts, {QStringLiteral("0000"), std::optional<QString>(), QStringLiteral("1234")});
    QCOMPARE(QCoro::waitFor(access.kioskShortcut()), Step::Refused);
    QCOMPARE(QCoro::waitFor(access.kioskShortcut()), Step::Nothing); // cancelled
    QVERIFY(access.kioskProtected());
    QCOMPARE(QCoro::waitFor(access.kioskShortcut()), Step::Unlocked);
    QVERIFY(access.kioskBypass());

    // Turning kiosk mode off also ends the bypass.
    access.setKioskMode(false);
    QVERIFY(!access.kioskMode());
    QVERIFY(!access.kioskBypass());
}

void TestAccessController::resetNeedsTheRecoveryCode()
{
    AccessController access(m_ctx);
    // Without a recovery code, reset refuses before prompting for anything.
    QCOMPARE(QCoro::waitFor(access.resetRolePin()),
             QStringLiteral("No recovery code is set. Ask IT/Admin to set one in Admin → Access Control."));
    access.generateRecoveryCode();
    const QString code = access.revealedRecoveryCode();
    QVERIFY(!code.isEmpty());
    // The recovery code is stored through a background derivation like the PIN, so the test
    // settles it before checking. The stored text does not contain the revealed code.
    QCoro::waitFor(access.settlePin());
    QVERIFY(access.hasRecoveryCode());
    QVERIFY(!m_store->readText(key::recoveryCode).contains(code));

    // Answers go in order: the recovery code, then the new PIN. A wrong code stops at once, a PIN
    // shorter than 4 is refused, and a padded " 4321 " is trimmed and accepted.
    answer(m_prompts, {QStringLiteral("wrong")});
    QCOMPARE(QCoro::waitFor(access.resetRolePin()), QStringLiteral("Recovery code incorrect."));
    answer(m_prompts, {code, QStringLiteral("12")});
    QCOMPARE(QCoro::waitFor(access.resetRolePin()), QStringLiteral("PIN must be at least 4 characters."));
    answer(m_prompts, {code, QStringLiteral(" 4321 ")});
    QCOMPARE(QCoro::waitFor(access.resetRolePin()), QStringLiteral("PIN reset successfully."));
    QVERIFY(QCoro::waitFor(access.verifyPin(QStringLiteral("4321"))));

    // Clearing the recovery code also forgets the revealed code.
    access.clearRecoveryCode();
    QVERIFY(!access.hasRecoveryCode());
    QVERIFY(access.revealedRecoveryCode().isEmpty());
}

void TestAccessController::teamPinSyncIsStoredAndLogged()
{
    AccessController access(m_ctx);
    // Enabling returns a warning tone with a message saying the sync is local, and disabling
    // returns success. Each switch logs one event, and that event carries the team ID.
    const auto on = access.setTeamPinSync(true, QStringLiteral("ws"), QStringLiteral("team"));
    QVERIFY(access.teamPinSync());
    QVERIFY(m_store->readFlag(key::accessControlTeamSyncEnabled));
    QCOMPARE(on.tone, QStringLiteral("warning"));
    QVERIFY(on.syncMessage.startsWith(QStringLiteral("Team PIN sync enabled locally.")));
    const auto off = access.setTeamPinSync(false, QStringLiteral("ws"), QStringLiteral("team"));
    QCOMPARE(off.tone, QStringLiteral("success"));
    QCOMPARE(off.text, QStringLiteral("Team PIN sync disabled locally."));
    QCOMPARE(m_events.events.size(), 2);
    QCOMPARE(m_events.events.at(0).action, QStringLiteral("access_control_team_pin_sync_enabled"));
    QCOMPARE(m_events.events.at(1).action, QStringLiteral("access_control_team_pin_sync_disabled"));
    QCOMPARE(m_events.events.at(1).details.value(QStringLiteral("teamId")).toString(), QStringLiteral("team"));
}

QTEST_GUILESS_MAIN(TestAccessController)
#include "TestAccessController.moc"
