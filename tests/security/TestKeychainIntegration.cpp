// The key store against a real Secret Service: run by the test command
// inside a private D-Bus session with its own unlocked GNOME keyring
// (tests/support/with-private-keyring.sh). Saves a key, starts again, loads
// it, and checks that the installation password no longer opens the vault.
#include "security/KeyProtection.h"
#include "security/KeyStore.h"
#include "security/Keychain.h"
#include "security/SecretVault.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"
#include "support/TestProfile.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace qy;

class TestKeychainIntegration : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void saveRestartLoad();
};

void TestKeychainIntegration::initTestCase()
{
    // A non-empty QUILLARY_KEYRING_SKIP skips every test in this class, and its text is appended
    // to the skip message as the reason.
    const QString skip = qEnvironmentVariable("QUILLARY_KEYRING_SKIP");
    if (!skip.isEmpty())
        QSKIP(qPrintable(QStringLiteral("No private keyring: ") + skip));
    // Only the exact value "1" lets the tests run; an unset variable or any other value skips
    // them, so a plain test run never reaches the real keychain.
    if (qEnvironmentVariable("QUILLARY_PRIVATE_KEYRING") != QLatin1String("1"))
        QSKIP("Runs only inside its private keyring session (tests/support/with-private-keyring.sh), never against "
              "the user's own keychain.");
}

void TestKeychainIntegration::saveRestartLoad()
{
    test::TestProfile profile;
    SettingsStore store(profile.settingsPath());
    store.writeText(key::deviceId, QStringLiteral("dev-1"));
    store.writeText(key::generatedUserId, QStringLiteral("user-1"));
    AppContext ctx;
    ctx.store = &store;
    const QString vaultPath = QDir(profile.root()).filePath(QStringLiteral("quillary.vault"));
    const QString saltPath = QDir(profile.root()).filePath(QStringLiteral("salt.txt"));
    const QString key = QStringLiteral("sk-integration-4b7d0e9a");
    // 8ull << 20 is 8,388,608. The same cheap cost is given to all three vaults in this test,
    // including the final probe.
    constexpr VaultKdfCost cheap{1, 8ull << 20};

    // One keychain object serves both scopes, while vault, protection and key store are built anew
    // in each from the same salt and snapshot paths, as after a restart.
    SystemKeychain keychain;
    {
        SecretVault vault(saltPath, cheap);
        KeyProtection protection(&keychain, ctx.deployment);
        KeyStore keys(ctx, vault);
        keys.setSnapshotPath(vaultPath);
        keys.setProtection(&protection);
        // First start: nothing is saved yet, so the store must pick keychain protection and report
        // "missing".
        QCoro::waitFor(keys.loadAtStartup());
        QCOMPARE(keys.protectionMode(), protection::keychain);
        QCOMPARE(keys.state(), QStringLiteral("missing"));
        // The save must report securePriorityAttempt as 1, and the scope's end destroys the store
        // before the second start.
        const KeySaveResult saved = QCoro::waitFor(keys.saveApiKeySecureFirst(key, FallbackIdentity{}));
        QCOMPARE(saved.securePriorityAttempt, 1);
    }
    {
        SecretVault vault(saltPath, cheap);
        KeyProtection protection(&keychain, ctx.deployment);
        KeyStore keys(ctx, vault);
        keys.setSnapshotPath(vaultPath);
        keys.setProtection(&protection);
        QCoro::waitFor(keys.loadAtStartup());
        // "secure" together with the original key shows that the second start found the key that
        // the first one saved.
        QCOMPARE(keys.state(), QStringLiteral("secure"));
        QCOMPARE(keys.key(), key);
    }
    // The profile folder alone (vault, salt, settings) opens nothing.
    SecretVault probe(saltPath, cheap);
    // The probe has the same salt, cost and snapshot as the key store, but it has only the
    // deployment's vault password, and initialize must fail.
    QVERIFY(!QCoro::waitFor(probe.initialize(vaultPath, ctx.deployment.vaultPassword)).ok);
}

QTEST_GUILESS_MAIN(TestKeychainIntegration)
#include "TestKeychainIntegration.moc"
