// The vault password and the fallback label held by the device keychain:
// present, absent, refusing, forgotten, and the move of stores written under
// the installation values. Runs on the real vault (cheap key derivation) and
// an in-memory keychain.
#include "security/KeyFallback.h"
#include "security/KeyProtection.h"
#include "security/KeyStore.h"
#include "security/SecretVault.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"
#include "support/FakeKeychain.h"
#include "support/TestProfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QtTest>

using namespace qy;
using test::FakeKeychain;

namespace {

// A fixed key value, compared after each reload to show the key came back intact.
const QString kKey = QStringLiteral("sk-live-7a1c9e2f5b8d4c3a-KEYCHAIN");
// A low key-derivation cost, so each vault open in these tests stays fast.
constexpr VaultKdfCost kCheap{1, 8ull << 20};

// A vault whose every record write fails, so saves end in the fallback.
class RefusingVault final : public SecretVaultApi
{
public:
    QCoro::Task<VaultReply> initialize(QString, QString) override { co_return VaultReply::success(); }
    QCoro::Task<VaultReply> loadClient(QString, QString) override { co_return VaultReply::success(); }
    QCoro::Task<VaultReply> createClient(QString, QString) override { co_return VaultReply::success(); }
    QCoro::Task<VaultRecordReply> getStoreRecord(QString, QString, QString) override
    {
        // Reads and removals succeed with no record, so the key store sees an empty vault; only
        // saveStoreRecord fails.
        co_return VaultRecordReply{true, QString(), std::nullopt};
    }
    QCoro::Task<VaultReply> saveStoreRecord(QString, QString, QString, QByteArray, std::optional<qint64>) override
    {
        co_return VaultReply::failure(QStringLiteral("Simulated write failure."));
    }
    QCoro::Task<VaultRecordReply> removeStoreRecord(QString, QString, QString) override
    {
        co_return VaultRecordReply{true, QString(), std::nullopt};
    }
    QCoro::Task<VaultReply> save(QString) override { co_return VaultReply::success(); }
};

// An EventSink that keeps each scope:action pair and the JSON text of every details object, so a
// test can search everything logged for the secret.
class Recorder final : public EventSink
{
public:
    QStringList actions;
    QByteArray all;
    void logEvent(const QString &scope, const QString &action, const QJsonObject &details) override
    {
        actions << scope + QLatin1Char(':') + action;
        all += QJsonDocument(details).toJson();
    }
};

// Returns empty when the file can't be opened, so a missing -wal file adds nothing to a search.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestKeyProtection : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void keychainModes_data();
    void keychainModes();
    void secretLostAfterSave();
    void installationVaultMovesToKeychain();
    void installationFallbackMovesToKeychain();
    void profileFilesOwnerOnly();

private:
    // Members are destroyed in reverse order, so keys goes first, before the protection and vault
    // it was built over.
    struct Run
    {
        std::unique_ptr<SecretVault> vault;
        std::unique_ptr<KeyProtection> protection;
        std::unique_ptr<KeyStore> keys;
    };
    // One application run: a fresh vault object and key store over the same
    // profile, as after a restart.
    Run start(KeychainApi *keychain, SecretVaultApi *vault = nullptr);
    // Tries the vault file with a password on a separate SecretVault; ok tells whether that
    // password opens it.
    VaultReply opensWith(const QString &password);
    QString vaultPath() const { return QDir(m_profile->root()).filePath(QStringLiteral("quillary.vault")); }
    QString saltPath() const { return QDir(m_profile->root()).filePath(QStringLiteral("salt.txt")); }

    std::unique_ptr<test::TestProfile> m_profile;
    std::unique_ptr<SettingsStore> m_store;
    Recorder m_events;
    AppContext m_ctx;
};

void TestKeyProtection::init()
{
    m_profile = std::make_unique<test::TestProfile>();
    m_store = std::make_unique<SettingsStore>(m_profile->settingsPath());
    // Device, user and workspace values that the fallback identity is resolved from;
    // installationFallbackMovesToKeychain resolves the same three.
    m_store->writeText(key::deviceId, QStringLiteral("dev-1"));
    m_store->writeText(key::generatedUserId, QStringLiteral("user-1"));
    m_store->writeText(key::workspaceId, QStringLiteral("Acme Ops"));
    // Reset in init because QtTest runs every slot on one object, so the recorder and context
    // would otherwise carry over between tests.
    m_events = Recorder();
    m_ctx = AppContext();
    m_ctx.store = m_store.get();
    m_ctx.events = &m_events;
}

void TestKeyProtection::cleanup()
{
    m_store.reset();
    m_profile.reset();
}

TestKeyProtection::Run TestKeyProtection::start(KeychainApi *keychain, SecretVaultApi *vault)
{
    Run run;
    // With no vault given, a real SecretVault is made on the profile's salt file. With one given,
    // run.vault stays null and the caller owns that vault.
    if (!vault) {
        run.vault = std::make_unique<SecretVault>(saltPath(), kCheap);
        vault = run.vault.get();
    }
    // A null keychain means the run has none, as in a build before the keychain.
    run.protection = std::make_unique<KeyProtection>(keychain, m_ctx.deployment);
    run.keys = std::make_unique<KeyStore>(m_ctx, *vault);
    run.keys->setSnapshotPath(vaultPath());
    run.keys->setProtection(run.protection.get());
    run.keys->setDelayScale(0.01);
    // Blocks until the startup load finishes, so the returned run already reflects what is on
    // disk, including any move to the keychain.
    QCoro::waitFor(run.keys->loadAtStartup());
    return run;
}

VaultReply TestKeyProtection::opensWith(const QString &password)
{
    SecretVault probe(saltPath(), kCheap);
    return QCoro::waitFor(probe.initialize(vaultPath(), password));
}

void TestKeyProtection::keychainModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("protection");
    QTest::addColumn<bool>("installationOpens");
    // With a working keychain, the vault password is a keychain secret, so the installation
    // password no longer opens it. With no keychain, or one that refuses writes, installation
    // protection is used and that password opens it.
    QTest::newRow("keychain present") << int(FakeKeychain::Mode::Present) << protection::keychain << false;
    QTest::newRow("no keychain") << int(FakeKeychain::Mode::Absent) << protection::installation << true;
    QTest::newRow("keychain refuses") << int(FakeKeychain::Mode::RefusesWrites) << protection::installation << true;
}

void TestKeyProtection::keychainModes()
{
    QFETCH(int, mode);
    QFETCH(QString, protection);
    QFETCH(bool, installationOpens);
    FakeKeychain keychain;
    keychain.mode = FakeKeychain::Mode(mode);
    {
        Run run = start(&keychain);
        const auto saved = QCoro::waitFor(run.keys->saveApiKeySecureFirst(kKey, FallbackIdentity{}));
        // In every mode the vault save succeeds on attempt 1; only the protection mode differs.
        QCOMPARE(saved.securePriorityAttempt, 1);
        QCOMPARE(run.keys->protectionMode(), protection);
    }
    Run again = start(&keychain);
    QCOMPARE(again.keys->state(), QStringLiteral("secure"));
    QCOMPARE(again.keys->key(), kKey);
    QCOMPARE(opensWith(m_ctx.deployment.vaultPassword).ok, installationOpens);
    if (protection == protection::keychain) {
        QCOMPARE(keychain.entries.value(KeyProtection::vaultSecretName()).size(), 44); // 32 bytes, Base64
        // The keychain entry itself is the password that opens the vault.
        QVERIFY(opensWith(QString::fromLatin1(keychain.entries.value(KeyProtection::vaultSecretName()))).ok);
        // The secret lives in the keychain only: never in the settings file.
        const QByteArray settings = readAll(m_profile->settingsPath()) + readAll(m_profile->settingsPath() + "-wal");
        QVERIFY(!settings.contains(keychain.entries.value(KeyProtection::vaultSecretName())));
        QVERIFY(!m_events.all.contains(keychain.entries.value(KeyProtection::vaultSecretName())));
    }
}

// After a save, emptying the keychain leaves a vault nothing can open.
void TestKeyProtection::secretLostAfterSave()
{
    FakeKeychain keychain;
    {
        Run run = start(&keychain);
        QCOMPARE(QCoro::waitFor(run.keys->saveApiKeySecureFirst(kKey, FallbackIdentity{})).securePriorityAttempt, 1);
    }
    const QByteArray before = readAll(vaultPath());
    keychain.entries.clear(); // the user's keychain was reset
    Run again = start(&keychain);
    // The vault no longer opens: no key, as for any vault that can't be
    // opened, and the file is left exactly as it was.
    QCOMPARE(again.keys->state(), QStringLiteral("missing"));
    QVERIFY(again.keys->key().isEmpty());
    QCOMPARE(readAll(vaultPath()), before);
}

// A vault saved under the installation password is re-keyed on the first run that has a keychain.
// An event is logged, the installation password stops working, the keychain secret opens the
// vault, and a later run still reads the key.
void TestKeyProtection::installationVaultMovesToKeychain()
{
    {
        Run old = start(nullptr); // a build before the keychain
        QCOMPARE(QCoro::waitFor(old.keys->saveApiKeySecureFirst(kKey, FallbackIdentity{})).securePriorityAttempt, 1);
    }
    QVERIFY(opensWith(m_ctx.deployment.vaultPassword).ok);
    FakeKeychain keychain;
    {
        Run run = start(&keychain);
        QCOMPARE(run.keys->state(), QStringLiteral("secure"));
        QCOMPARE(run.keys->key(), kKey);
        QVERIFY(m_events.actions.contains(QStringLiteral("security:secure_vault_moved_to_keychain")));
    }
    QVERIFY(!opensWith(m_ctx.deployment.vaultPassword).ok);
    QVERIFY(opensWith(QString::fromLatin1(keychain.entries.value(KeyProtection::vaultSecretName()))).ok);
    Run again = start(&keychain);
    QCOMPARE(again.keys->key(), kKey);
}

// With the vault refusing record writes, the key ends in the encrypted fallback record, sealed
// with a passphrase made from the deployment's fallback label and the resolved identity. A run
// with a keychain moves the label into the keychain. The record then opens with the keychain label
// and no longer with the installation label.
void TestKeyProtection::installationFallbackMovesToKeychain()
{
    RefusingVault refusing;
    {
        Run old = start(nullptr, &refusing);
        QVERIFY(QCoro::waitFor(old.keys->saveApiKeySecureFirst(kKey, FallbackIdentity{})).fallbackPersisted);
    }
    // Resolved from the same three values written in init, which the key store used to seal the
    // record.
    const FallbackIdentity identity =
        FallbackIdentity{}.resolvedWith({QStringLiteral("dev-1"), QStringLiteral("user-1"), QStringLiteral("Acme Ops")});
    // Reads the stored record again on each call, because the move rewrites it.
    auto record = [this] { return QJsonDocument::fromJson(m_store->readText(key::secureApiKeyFallback).toUtf8()).object(); };
    QCOMPARE(openFallbackRecord(record(), fallbackPassPhrase(m_ctx.deployment.fallbackLabel, identity)), kKey);

    FakeKeychain keychain;
    Run run = start(&keychain, &refusing);
    QCOMPARE(run.keys->state(), QStringLiteral("encrypted_fallback"));
    QCOMPARE(run.keys->key(), kKey);
    const QString label = QString::fromLatin1(keychain.entries.value(KeyProtection::fallbackSecretName()));
    QVERIFY(!label.isEmpty());
    QCOMPARE(openFallbackRecord(record(), fallbackPassPhrase(label, identity)), kKey);
    QVERIFY(openFallbackRecord(record(), fallbackPassPhrase(m_ctx.deployment.fallbackLabel, identity)).isEmpty());
}

// Builds a profile in a folder that does not exist yet. It then checks that the settings database,
// its -wal and -shm files, the vault and the salt file all exist, each readable and writable by
// the owner with no group or other bits. The folder itself must have no group or other bits.
void TestKeyProtection::profileFilesOwnerOnly()
{
#ifdef Q_OS_WIN
    QSKIP("Windows profile folders are protected by their inherited access lists.");
#else
    // A profile made from nothing: the folder and every file in it.
    const QString dir = QDir(m_profile->root()).filePath(QStringLiteral("fresh/com.quillary.desktop"));
    SettingsStore store(QDir(dir).filePath(QStringLiteral("settings.sqlite3")));
    // One write, so that the database and its -wal and -shm files exist.
    store.writeText(QStringLiteral("quill_layoutMode"), QStringLiteral("compact"));
    SecretVault vault(QDir(dir).filePath(QStringLiteral("salt.txt")), kCheap);
    const QString snapshot = QDir(dir).filePath(QStringLiteral("quillary.vault"));
    QVERIFY(QCoro::waitFor(vault.initialize(snapshot, QStringLiteral("pw"))).ok);
    QVERIFY(QCoro::waitFor(vault.createClient(snapshot, QStringLiteral("quillary"))).ok);
    // Together these calls write the vault snapshot and the salt file checked below.
    QVERIFY(QCoro::waitFor(vault.save(snapshot)).ok);

    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    for (const char *name : {"settings.sqlite3", "settings.sqlite3-wal", "settings.sqlite3-shm", "quillary.vault",
                             "salt.txt"}) {
        const QString path = QDir(dir).filePath(QString::fromLatin1(name));
        QVERIFY2(QFileInfo::exists(path), name);
        const auto p = QFile::permissions(path);
        QVERIFY2((p & owner) == owner && !(p & others), name);
    }
    QVERIFY(!(QFile::permissions(dir) & others));
#endif
}

QTEST_GUILESS_MAIN(TestKeyProtection)
#include "TestKeyProtection.moc"
