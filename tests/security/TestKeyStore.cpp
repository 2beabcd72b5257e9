/*
 * Tests KeyStore, which keeps an API key in a secret vault and, when vault writes keep failing, in
 * an encrypted fallback record in the settings store. Before each test, init builds a fresh
 * profile and settings store and wires them into an AppContext with a recording event sink and a
 * fixed clock. Each test then builds a KeyStore over either the scriptable FakeVault or the real
 * SecretVault and drives its coroutines to completion with QCoro::waitFor. loadAtStartup has to
 * finish before saveConfiguration is accepted. The tests cover the timed retry and repair chain,
 * the fallback record's format and pass phrase, reporting and resetting a damaged vault, and a
 * scan showing the key never turns up in clear in files, events, marks or returned messages.
 */
#include "common/JsText.h"
#include "security/Crypto.h"
#include "security/KeyStore.h"
#include "store/JsonText.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"
#include "support/Fakes.h"
#include "support/TestProfile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QtTest>

#include <QCoro/QCoroTimer>

using namespace qy;

namespace {

// An in-memory vault whose record writes can be made to fail: the first
// `failWrites` writes fail (-1: every write), later ones succeed.
class FakeVault final : public SecretVaultApi
{
public:
    // Number of leading record writes that fail; any negative value fails every write. For
    // example, 4 fails writes 1 to 4 and lets write 5 succeed.
    int failWrites = 0;
    // When set, initialize reports failure; KeyStore then exposes that text through vaultProblem.
    bool failOpen = false;
    // Decides whether loadClient succeeds. createClient sets it, so a fresh fake creates its
    // client once and later opens just load it.
    bool clientExists = false;
    // Value staged by the last successful saveStoreRecord. Readers can't see it until save()
    // copies it into durable.
    std::optional<QByteArray> record;
    std::optional<QByteArray> durable; // what the last successful save() persisted
    // Counters the tests compare with the expected numbers of opens and record writes.
    int initCalls = 0, loadCalls = 0, createCalls = 0, recordWrites = 0, saves = 0;

    QCoro::Task<VaultReply> initialize(QString, QString) override
    {
        ++initCalls;
        // Hop through the event loop like the real vault's worker thread.
        QTimer hop;
        // A 1 ms single-shot timer makes initialize finish on a later event-loop turn, so
        // overlapping callers really overlap while the open is pending; the shared-open test
        // depends on this.
        hop.setSingleShot(true);
        hop.start(1);
        co_await hop;
        co_return failOpen ? VaultReply::failure(QStringLiteral("Simulated open failure.")) : VaultReply::success();
    }
    QCoro::Task<VaultReply> loadClient(QString, QString) override
    {
        ++loadCalls;
        co_return clientExists ? VaultReply::success() : VaultReply::failure(QStringLiteral("No client."));
    }
    QCoro::Task<VaultReply> createClient(QString, QString) override
    {
        ++createCalls;
        clientExists = true;
        co_return VaultReply::success();
    }
    QCoro::Task<VaultRecordReply> getStoreRecord(QString, QString, QString) override
    {
        // Reads return the durable copy, not the staged record, so a write that was never followed
        // by save() reads as nothing.
        co_return VaultRecordReply{true, QString(), durable};
    }
    QCoro::Task<VaultReply> saveStoreRecord(QString, QString, QString, QByteArray value,
                                            std::optional<qint64>) override
    {
        ++recordWrites;
        // recordWrites is incremented before this check, so each failure text carries the write's
        // ordinal; saveChain matches "failure 7" and "failure 8" in an expected message.
        if (failWrites < 0 || recordWrites <= failWrites)
            co_return VaultReply::failure(QStringLiteral("Simulated write failure %1.").arg(recordWrites));
        record = value;
        co_return VaultReply::success();
    }
    QCoro::Task<VaultRecordReply> removeStoreRecord(QString, QString, QString) override
    {
        // Clears only the staged record. The durable copy stays until the next save(), so clearing
        // the vault takes both a removal and a save.
        auto old = std::exchange(record, std::nullopt);
        co_return VaultRecordReply{true, QString(), old};
    }
    QCoro::Task<VaultReply> save(QString) override
    {
        ++saves;
        // Persists whatever is staged, including an empty optional after a removal.
        durable = record;
        co_return VaultReply::success();
    }
};

// One logged event, kept whole so tests can compare its scope, action and details.
struct Event
{
    QString scope, action;
    QJsonObject details;
};

// Event sink that keeps every event in arrival order; tests clear it between phases.
class RecordingEvents final : public EventSink
{
public:
    QList<Event> events;
    void logEvent(const QString &scope, const QString &action, const QJsonObject &details) override
    {
        events.append({scope, action, details});
    }
};

// A distinctive key; a 12-character slice from its middle is the leak needle in
// keyNeverStoredOrShownInClear.
const QString kKey = QStringLiteral("sk-test-9f8e7d6c5b4a3210-SECRET");

// Diagnostic sink that records "scope/action" strings. It fails the running test if any details
// payload contains the "sk-" key prefix.
class RecordingDiagnostics final : public DiagnosticSink
{
public:
    QStringList actions;
    void recordDiagnostic(const QString &scope, const QString &action, const QJsonObject &details) override
    {
        actions << scope + QLatin1Char('/') + action;
        QVERIFY(!QJsonDocument(details).toJson().contains("sk-"));
    }
    // Copying and exporting the log are not exercised by these tests.
    void copyDiagnosticLog(const std::optional<QJsonObject> &) override {}
    void exportDiagnosticLog(const std::optional<QJsonObject> &) override {}
};
// Result message expected when the key ends up only in the encrypted fallback record.
const QString kFallbackMessage = QStringLiteral(
    "Secure storage failed, but an encrypted local fallback was saved for this Windows user/device context.");

// Builds a complete configuration request for the given key. The workspace carries surrounding
// spaces so tests can see it trimmed to the value seeded in init.
SaveConfigurationRequest request(const QString &key)
{
    SaveConfigurationRequest r;
    r.provider = QStringLiteral("anthropic");
    r.baseUrl = QStringLiteral("https://api.anthropic.com");
    r.model = QStringLiteral("claude-x");
    r.detail = QStringLiteral("standard");
    r.outputTemplateMode = QStringLiteral("default");
    r.outputTemplateText = QStringLiteral("Summary:");
    r.wrapStyleInstructions = QStringLiteral("Be brief.");
    r.apiKey = key;
    r.workspaceId = QStringLiteral("  Acme Ops ");
    return r;
}

} // namespace

// QtTest case: each private slot is a test, and a slot ending in _data supplies the rows for the
// slot of the same name.
class TestKeyStore : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void firstStartOnNewDevice();
    void saveChain_data();
    void saveChain();
    void fallbackFailureLeavesSessionKey();
    void restartReadsFallback_data();
    void restartReadsFallback();
    void blankKeyAndNotLoaded();
    void plainHttpEndpointRefused();
    void sharedOpenIsMemoisedAndResetOnFailure();
    void clearSavedKey();
    void fallbackRecordShape();
    void damagedFallbackReadsNothing_data();
    void damagedFallbackReadsNothing();
    void passPhraseFromContext();
    void brokenRealVaultFallsBack_data();
    void brokenRealVaultFallsBack();
    void damagedVaultSaysWhyAndResets_data();
    void damagedVaultSaysWhyAndResets();
    void vaultThatFailsToOpenIsNotReset();
    void keyNeverStoredOrShownInClear();

private:
    std::unique_ptr<KeyStore> makeKeys(FakeVault &vault);
    KeyActionOutcome saveAfterLoad(KeyStore &keys, const QString &key);

    // Per-test profile directory. cleanup destroys the store before it, so the database is closed
    // before the directory goes away.
    std::unique_ptr<test::TestProfile> m_profile;
    std::unique_ptr<SettingsStore> m_store;
    RecordingEvents m_events;
    AppContext m_ctx;
    // Activity marks captured through setActivityMarks, as "begin:action:details" and
    // "end:action".
    QStringList m_marks;
};

// Runs before every test. Seeds device, user and workspace ids; FallbackIdentity{} resolves to
// these, so they make up the fallback pass phrase.
void TestKeyStore::init()
{
    m_profile = std::make_unique<test::TestProfile>();
    m_store = std::make_unique<SettingsStore>(m_profile->settingsPath());
    m_store->writeText(key::deviceId, QStringLiteral("dev-1"));
    m_store->writeText(key::generatedUserId, QStringLiteral("user-1"));
    m_store->writeText(key::workspaceId, QStringLiteral("Acme Ops"));
    m_events.events.clear();
    m_marks.clear();
    // Resets the context so prompts or diagnostics set by an earlier test don't leak into this
    // one.
    m_ctx = AppContext();
    m_ctx.store = m_store.get();
    m_ctx.events = &m_events;
    // Fixed clock, so the fallback record's savedAt is predictable.
    m_ctx.now = [] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::UTC); };
}

void TestKeyStore::cleanup()
{
    // Releases the store before the profile, the reverse of creation.
    m_store.reset();
    m_profile.reset();
}

std::unique_ptr<KeyStore> TestKeyStore::makeKeys(FakeVault &vault)
{
    auto keys = std::make_unique<KeyStore>(m_ctx, vault);
    // The vault snapshot goes inside the test profile, where the leak scan reads it.
    keys->setSnapshotPath(QDir(m_profile->root()).filePath(QStringLiteral("quillary.vault")));
    keys->setActivityMarks({[this](const QString &a, const QJsonObject &d) {
                                // The details are stringified into the mark, so saveChain can
                                // check exactly which fields the begin hook receives.
                                m_marks << QStringLiteral("begin:%1:%2").arg(a, jsonStringify(d, true));
                            },
                            [this](const QString &a) { m_marks << QStringLiteral("end:") + a; }});
    return keys;
}

KeyActionOutcome TestKeyStore::saveAfterLoad(KeyStore &keys, const QString &key)
{
    // Loading comes first because saveConfiguration refuses to run before loading;
    // blankKeyAndNotLoaded checks that error.
    QCoro::waitFor(keys.loadAtStartup());
    return QCoro::waitFor(keys.saveConfiguration(request(key)));
}

void TestKeyStore::firstStartOnNewDevice()
{
    // A default FakeVault has no client, so loadAtStartup has to create one.
    FakeVault vault;
    // A plain-text key left in the settings under the legacy key.
    m_store->writeText(key::legacyApiKey, QStringLiteral("sk-legacy-plain"));
    auto keys = makeKeys(vault);
    QSignalSpy changed(keys.get(), &KeyStore::stateChanged);
    // Before loading, the state is "unknown" and no stateChanged has fired yet.
    QCOMPARE(keys->state(), QStringLiteral("unknown"));
    QVERIFY(!keys->isLoaded());

    QCoro::waitFor(keys->loadAtStartup());
    QCOMPARE(vault.createCalls, 1); // loading the client failed, so it was created
    QCOMPARE(keys->state(), QStringLiteral("missing"));
    QVERIFY(keys->isLoaded());
    QVERIFY(keys->key().isEmpty()); // the plain-text entry is never used...
    QVERIFY(!m_store->contains(key::legacyApiKey)); // ...only removed
    // Exactly one stateChanged, from the move to "missing".
    QCOMPARE(changed.count(), 1);
}

// failWrites scripts the fake and expectedWrites counts record writes. attempt and attemptCount
// are the reported timed-attempt figures, followed by the result flags, the message, the resulting
// state, the notice text and the logged action.
void TestKeyStore::saveChain_data()
{
    QTest::addColumn<int>("failWrites");
    QTest::addColumn<int>("expectedWrites");
    QTest::addColumn<int>("attempt");
    QTest::addColumn<int>("attemptCount");
    QTest::addColumn<bool>("repaired");
    QTest::addColumn<bool>("lateRetry");
    QTest::addColumn<bool>("fallbackPersisted");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("action");

    QTest::newRow("vault takes the first write")
        << 0 << 1 << 1 << 0 << false << false << false << "Secure vault storage saved successfully." << "secure"
        << "Local configuration saved." << "local_config_saved";
    // Write 1 fails and the repair write 2 succeeds inside attempt 1, so repaired is set.
    QTest::newRow("repaired within the first attempt")
        << 1 << 2 << 1 << 0 << true << false << false << "Secure vault storage saved successfully." << "secure"
        << "Local configuration saved after secure-store repair."
        << "local_config_saved_after_secure_store_repair";
    // Attempts 1 and 2 use two writes each (1 to 4, all failing). Write 5, attempt 3's first,
    // succeeds, so nothing is reported as repaired.
    QTest::newRow("third timed attempt")
        << 4 << 5 << 3 << 0 << false << false << false << "Secure vault storage became available after retry."
        << "secure" << "Local configuration saved." << "local_config_saved";
    // Four timed attempts (8 writes), the fifth repair (2), then the late one.
    QTest::newRow("late retry")
        << 10 << 11 << 0 << 4 << true << true << false
        << "Secure vault storage became available after a late retry." << "secure"
        << "Local configuration saved after secure-store repair."
        << "local_config_saved_after_secure_store_repair";
    // Six repair writes of two record writes each, then the fallback copy.
    QTest::newRow("vault refuses every write")
        << -1 << 12 << 0 << 4 << false << false << true << kFallbackMessage << "encrypted_fallback"
        << "Configuration saved. API key stored with encrypted device backup." << "local_config_saved";
}

// Runs with the default retry delays, so the late-retry and refuse-everything rows take the
// longest.
void TestKeyStore::saveChain()
{
    QFETCH(int, failWrites);
    QFETCH(int, expectedWrites);
    QFETCH(int, attempt);
    QFETCH(int, attemptCount);
    QFETCH(bool, repaired);
    QFETCH(bool, lateRetry);
    QFETCH(bool, fallbackPersisted);
    QFETCH(QString, message);
    QFETCH(QString, state);
    QFETCH(QString, notice);
    QFETCH(QString, action);

    FakeVault vault;
    vault.failWrites = failWrites;
    // A fallback copy from an earlier failure must go once the vault holds the key.
    m_store->writeText(key::secureApiKeyFallback, QStringLiteral("{\"v\":1}"));
    auto keys = makeKeys(vault); // real retry delays: the defaults are what runs here
    // The key is padded with spaces and a newline; key() and the vault copy must both equal the
    // trimmed kKey.
    const KeyActionOutcome out = saveAfterLoad(*keys, QStringLiteral("  ") + kKey + QStringLiteral("\n"));
    const KeySaveResult &r = out.saveResult;

    QVERIFY2(out.ok, qPrintable(out.error));
    QCOMPARE(out.error, QString());
    QCOMPARE(out.connectionStatus, QStringLiteral("success"));
    QCOMPARE(vault.recordWrites, expectedWrites);
    QCOMPARE(r.securePriorityAttempt, attempt);
    QCOMPARE(r.securePriorityAttemptCount, attemptCount);
    QCOMPARE(r.repaired, repaired);
    QCOMPARE(r.lateRetry, lateRetry);
    QCOMPARE(r.fallbackPersisted, fallbackPersisted);
    // In all five rows secureStoreFailed matches fallbackPersisted: the vault counts as failed
    // only when the fallback had to hold the key.
    QCOMPARE(r.secureStoreFailed, fallbackPersisted);
    QVERIFY(r.ok);
    QVERIFY(!r.sessionOnly);
    QCOMPARE(r.message, message);
    QCOMPARE(keys->state(), state);
    QCOMPARE(keys->key(), kKey);
    QCOMPARE(out.notice.tone, QStringLiteral("success"));
    QCOMPARE(out.notice.text, notice);
    // The stale record written above is gone when the vault took the key, and is replaced with a
    // real record when it didn't.
    QCOMPARE(m_store->contains(key::secureApiKeyFallback), fallbackPersisted);
    if (!fallbackPersisted)
        QCOMPARE(vault.durable.value_or(QByteArray()), kKey.toUtf8());
    if (attemptCount == 4) {
        // The newest six texts of the failed timed attempts.
        QCOMPARE(r.securePriorityMessages.size(), 6);
        // The newest text belongs to attempt 4, whose writes 7 and 8 were the first and retry
        // failures.
        QCOMPARE(r.securePriorityMessages.last(),
                 QStringLiteral("Secure-store save failed, so the API key is active for this session only. "
                                "First error: Simulated write failure 7.. Retry error: Simulated write failure 8."));
    }

    // The configuration itself.
    QCOMPARE(m_store->readText(key::provider), QStringLiteral("anthropic"));
    QCOMPARE(m_store->readText(key::model), QStringLiteral("claude-x"));
    QCOMPARE(m_store->readText(key::wrapStyleInstructions), QStringLiteral("Be brief."));
    // The configSaved flag is set once the settings write succeeds.
    QVERIFY(m_store->readFlag(key::configSaved));

    // Exactly one admin event per save, whichever path the key took.
    QCOMPARE(m_events.events.size(), 1);
    const Event &e = m_events.events.first();
    QCOMPARE(e.scope, QStringLiteral("admin"));
    QCOMPARE(e.action, action);
    // The workspace arrives trimmed from the padded value in request().
    QCOMPARE(e.details.value("workspaceId").toString(), QStringLiteral("Acme Ops"));
    QCOMPARE(e.details.value("apiKeyStorageMode").toString(), state);
    QCOMPARE(e.details.value("hasApiKey").toBool(), true);
    QCOMPARE(e.details.value("secureStoreFallbackPersisted").toBool(), fallbackPersisted);
    // Only a fallback save carries its message into the event.
    QCOMPARE(e.details.value("secureStoreMessage").toString(), fallbackPersisted ? message : QString());

    // The begin mark carries provider, model and workspace but not the key. It is followed by one
    // matching end mark.
    QCOMPARE(m_marks,
             QStringList({QStringLiteral(
                              "begin:save_api_key:{\"model\":\"claude-x\",\"provider\":\"anthropic\",\"workspaceId\":\"Acme Ops\"}"),
                          QStringLiteral("end:save_api_key")}));
}

void TestKeyStore::fallbackFailureLeavesSessionKey()
{
    FakeVault vault;
    vault.failWrites = -1;
    auto keys = makeKeys(vault);
    // Shortens the retry delays so a chain where every write fails finishes quickly.
    keys->setDelayScale(0.05);
    QCoro::waitFor(keys->loadAtStartup());
    // From here the settings store refuses writes, so the fallback record can't be saved either.
    m_store->setRefuseWrites(true);

    // An empty FallbackIdentity resolves to the ids seeded in init.
    const KeySaveResult r = QCoro::waitFor(keys->saveApiKeyWithFallback(kKey, FallbackIdentity{}));
    QVERIFY(!r.ok);
    // Neither the vault nor the fallback holds the key, so it stays active only for this session.
    QVERIFY(r.sessionOnly);
    QVERIFY(!r.fallbackPersisted);
    QVERIFY(!r.fallbackMessage.isEmpty());
    QVERIFY(r.message.startsWith(QStringLiteral("Secure-store save failed, so the API key is active")));

    // The full action: the settings write fails as well, and the action
    // reports it instead of claiming a saved configuration.
    const KeyActionOutcome out = QCoro::waitFor(keys->saveConfiguration(request(kKey)));
    QVERIFY(!out.ok);
    QCOMPARE(out.connectionStatus, QStringLiteral("error"));
    QVERIFY(!out.error.isEmpty());
    QCOMPARE(out.notice.tone, QStringLiteral("danger"));
    QCOMPARE(out.notice.text, QStringLiteral("Uh oh — ") + out.error);
    // The end mark is recorded on the failure path too, so begin and end stay paired.
    QCOMPARE(m_marks.last(), QStringLiteral("end:save_api_key"));
    // A failed action logs no event.
    QVERIFY(m_events.events.isEmpty());
}

// Changing any one of workspace, device or user changes the pass phrase. The stored record then no
// longer decrypts, and the key reads as missing.
void TestKeyStore::restartReadsFallback_data()
{
    QTest::addColumn<QString>("changedKey");
    QTest::addColumn<QString>("state");
    QTest::newRow("same identity") << QString() << "encrypted_fallback";
    QTest::newRow("workspace changed") << QString(key::workspaceId) << "missing";
    QTest::newRow("device changed") << QString(key::deviceId) << "missing";
    QTest::newRow("user changed") << QString(key::generatedUserId) << "missing";
}

void TestKeyStore::restartReadsFallback()
{
    QFETCH(QString, changedKey);
    QFETCH(QString, state);
    {
        // Scoped so this KeyStore and its vault are destroyed before the simulated restart below.
        FakeVault vault;
        vault.failWrites = -1;
        auto keys = makeKeys(vault);
        keys->setDelayScale(0.05);
        QCOMPARE(saveAfterLoad(*keys, kKey).saveResult.fallbackPersisted, true);
    }
    // Overwrites one identity value with a different string.
    if (!changedKey.isEmpty())
        m_store->writeText(changedKey, QStringLiteral("something-else"));

    FakeVault stillBroken; // holds nothing: every write failed
    // The client already exists, so load goes through loadClient rather than createClient.
    stillBroken.clientExists = true;
    auto keys = makeKeys(stillBroken);
    QCoro::waitFor(keys->loadAtStartup());
    QVERIFY(keys->isLoaded());
    QCOMPARE(keys->state(), state);
    QCOMPARE(keys->key(), state == QLatin1String("missing") ? QString() : kKey);
}

void TestKeyStore::blankKeyAndNotLoaded()
{
    FakeVault vault;
    auto keys = makeKeys(vault);

    // Not loaded yet, so the action is refused before anything is written.
    KeyActionOutcome out = QCoro::waitFor(keys->saveConfiguration(request(kKey)));
    QCOMPARE(out.error, QStringLiteral("Secure API key is still loading. Try again in a moment."));
    QCOMPARE(out.connectionStatus, QStringLiteral("error"));

    QCoro::waitFor(keys->loadAtStartup());
    // A whitespace-only key counts as missing. Nothing is written: no record writes, no settings
    // and no activity marks.
    out = QCoro::waitFor(keys->saveConfiguration(request(QStringLiteral(" \t "))));
    QCOMPARE(out.error, QStringLiteral("Missing API key."));
    QCOMPARE(out.notice.text, QStringLiteral("Uh oh — Missing API key."));
    QCOMPARE(out.connectionStatus, QStringLiteral("error"));
    QCOMPARE(vault.recordWrites, 0);
    QVERIFY(!m_store->contains(key::provider));
    QVERIFY(!m_store->contains(key::configSaved));
    QVERIFY(m_marks.isEmpty());

    // Each lower-level save entry point rejects a blank key the same way, and still makes no vault
    // write.
    QCOMPARE(QCoro::waitFor(keys->saveApiKeyWithRepair(QStringLiteral("  "))).error, QStringLiteral("Missing API key."));
    QCOMPARE(QCoro::waitFor(keys->saveApiKeySecureFirst(QString(), {})).error, QStringLiteral("Missing API key."));
    QCOMPARE(QCoro::waitFor(keys->saveApiKeyWithFallback(QString(), {})).error, QStringLiteral("Missing API key."));
    QCOMPARE(QCoro::waitFor(keys->writeFallbackApiKey(QStringLiteral(" "), {})).error,
             QStringLiteral("Missing API key."));
    QCOMPARE(vault.recordWrites, 0);
}

void TestKeyStore::plainHttpEndpointRefused()
{
    FakeVault vault;
    auto keys = makeKeys(vault);
    QCoro::waitFor(keys->loadAtStartup());
    SaveConfigurationRequest r = request(kKey);
    r.provider = QStringLiteral("custom");
    // A non-loopback endpoint over plain http is refused before the vault or the settings are
    // touched.
    r.baseUrl = QStringLiteral("http://gateway.example.com/v1");
    const KeyActionOutcome refused = QCoro::waitFor(keys->saveConfiguration(r));
    QVERIFY(!refused.ok);
    QVERIFY(refused.error.startsWith(QStringLiteral("The endpoint must use https://")));
    QCOMPARE(vault.recordWrites, 0);
    QVERIFY(!m_store->contains(key::baseUrl));
    // A gateway on this computer may speak plain http.
    r.baseUrl = QStringLiteral("http://127.0.0.1:8080/v1");
    QVERIFY(QCoro::waitFor(keys->saveConfiguration(r)).ok);
}

void TestKeyStore::sharedOpenIsMemoisedAndResetOnFailure()
{
    FakeVault vault;
    vault.clientExists = true;
    // The key is preset as durable, so reads find it without any save.
    vault.durable = kKey.toUtf8();
    auto keys = makeKeys(vault);

    // Three overlapping readers share one open.
    auto a = keys->readVaultApiKey();
    auto b = keys->readVaultApiKey();
    auto c = keys->openVaultClient();
    QCOMPARE(QCoro::waitFor(a), kKey);
    QCOMPARE(QCoro::waitFor(b), kKey);
    QVERIFY(QCoro::waitFor(c).ok);
    // All three callers got their results from a single initialize and a single loadClient.
    QCOMPARE(vault.initCalls, 1);
    QCOMPARE(vault.loadCalls, 1);

    // A failed open is not remembered: the next call opens afresh.
    FakeVault broken;
    broken.failOpen = true;
    auto keys2 = makeKeys(broken);
    // A failed open reads as an empty key, and removing the key reports failure.
    QCOMPARE(QCoro::waitFor(keys2->readVaultApiKey()), QString());
    QVERIFY(!QCoro::waitFor(keys2->removeVaultApiKey()));
    // Two calls made two opens, so the failure was not cached.
    QCOMPARE(broken.initCalls, 2);
    broken.failOpen = false;
    // Once opening works, a fresh open runs and succeeds.
    QVERIFY(QCoro::waitFor(keys2->openVaultClient()).ok);
    QCOMPARE(broken.initCalls, 3);
}

void TestKeyStore::clearSavedKey()
{
    FakeVault vault;
    vault.failWrites = -1;
    auto keys = makeKeys(vault);
    keys->setDelayScale(0.05);
    QVERIFY(saveAfterLoad(*keys, kKey).ok);
    // Because every vault write failed, the key lives in the fallback record.
    QVERIFY(m_store->contains(key::secureApiKeyFallback));
    // Puts a value into the vault so that clearing has to both remove it and persist the removal.
    vault.durable = QByteArray("old");
    vault.record = QByteArray("old");
    m_events.events.clear();

    // The padded workspace shows up trimmed in the event details.
    const KeyActionOutcome out = QCoro::waitFor(keys->clearSavedApiKey(QStringLiteral(" Acme Ops ")));
    QVERIFY(out.ok);
    QCOMPARE(out.notice.tone, QStringLiteral("success"));
    QCOMPARE(out.notice.text, QStringLiteral("Saved API key cleared."));
    QVERIFY(keys->key().isEmpty());
    // Clearing empties the key but leaves the state as it was.
    QCOMPARE(keys->state(), QStringLiteral("encrypted_fallback")); // the state is left as it was
    // An empty durable copy means the removal was followed by save().
    QVERIFY(!vault.durable.has_value());
    QVERIFY(!m_store->contains(key::secureApiKeyFallback));
    QCOMPARE(m_events.events.size(), 1);
    QCOMPARE(m_events.events.first().action, QStringLiteral("secure_api_key_cleared"));
    QCOMPARE(m_events.events.first().details, QJsonObject({{"workspaceId", "Acme Ops"}}));
}

void TestKeyStore::fallbackRecordShape()
{
    FakeVault vault;
    auto keys = makeKeys(vault);
    // Writes the fallback record directly, without going through the vault.
    QVERIFY(QCoro::waitFor(keys->writeFallbackApiKey(kKey, FallbackIdentity{})).ok);
    const QJsonObject rec = m_store->readJson(key::secureApiKeyFallback).toObject();
    QCOMPARE(rec.value("v").toInt(), 1);
    QCOMPARE(rec.value("alg").toString(), QStringLiteral("AES-GCM/PBKDF2-SHA256"));
    // savedAt is the fixed clock in UTC ISO form with milliseconds.
    QCOMPARE(rec.value("savedAt").toString(), QStringLiteral("2026-03-04T05:06:07.089Z"));
    // Decoded sizes: a 16-byte salt and a 12-byte GCM nonce.
    QCOMPARE(QByteArray::fromBase64(rec.value("salt").toString().toLatin1()).size(), 16);
    QCOMPARE(QByteArray::fromBase64(rec.value("iv").toString().toLatin1()).size(), 12);
    // AES-GCM ciphertext is as long as the plaintext, and the 16-byte tag follows it, so data is
    // the key's byte length plus 16.
    QCOMPARE(QByteArray::fromBase64(rec.value("data").toString().toLatin1()).size(), kKey.toUtf8().size() + 16);
    // The data must be well-formed padded base64.
    QVERIFY(rec.value("data").toString().endsWith(QLatin1Char('=')) || rec.value("data").toString().size() % 4 == 0);

    // Interoperable with any AES-GCM/PBKDF2 implementation: re-derive by hand.
    const QString phrase =
        QStringLiteral("Tinsel harbor sealed cache phrase rev seven|dev-1|user-1|Acme Ops");
    // The phrase is a label joined by '|' with the device, user and workspace seeded in init.
    // PBKDF2-SHA256 over 120000 iterations turns it and the stored salt into a 32-byte AES key.
    const QByteArray aes = crypto::pbkdf2Sha256(phrase.toUtf8(),
                                                QByteArray::fromBase64(rec.value("salt").toString().toLatin1()),
                                                120000, 32);
    const QByteArray data = QByteArray::fromBase64(rec.value("data").toString().toLatin1());
    // Splits data into the ciphertext and the trailing 16-byte tag before decrypting.
    const auto plain = crypto::aesGcmDecrypt(aes, QByteArray::fromBase64(rec.value("iv").toString().toLatin1()),
                                             data.left(data.size() - 16), data.right(16));
    QVERIFY(plain.has_value());
    QCOMPARE(QString::fromUtf8(*plain), kKey);
    // KeyStore's own reader decrypts the same record.
    QCOMPARE(QCoro::waitFor(keys->readFallbackApiKey(FallbackIdentity{})), kKey);
}

// Each row breaks a different stage of reading: JSON parsing, object shape, a missing field,
// base64 decoding, or the authenticated decryption itself.
void TestKeyStore::damagedFallbackReadsNothing_data()
{
    QTest::addColumn<QString>("stored");
    QTest::newRow("not JSON") << "{oops";
    QTest::newRow("an array") << "[1,2]";
    QTest::newRow("no iv") << "{\"v\":1,\"salt\":\"AAAAAAAAAAAAAAAAAAAAAA==\",\"data\":\"AAAA\"}";
    QTest::newRow("bad base64")
        << "{\"v\":1,\"salt\":\"***\",\"iv\":\"AAAAAAAAAAAAAAAA\",\"data\":\"AAAAAAAAAAAAAAAAAAAAAAAAAAAA\"}";
    // Every field decodes, but decryption can't authenticate the data.
    QTest::newRow("wrong tag") << "{\"v\":1,\"salt\":\"AAAAAAAAAAAAAAAAAAAAAA==\",\"iv\":\"AAAAAAAAAAAAAAAA\","
                                  "\"data\":\"AAAAAAAAAAAAAAAAAAAAAAAAAAAA\"}";
}

// A damaged record reads as no key, quietly: the state is "missing" and no event is logged.
void TestKeyStore::damagedFallbackReadsNothing()
{
    QFETCH(QString, stored);
    m_store->writeText(key::secureApiKeyFallback, stored);
    FakeVault vault;
    auto keys = makeKeys(vault);
    QCoro::waitFor(keys->loadAtStartup());
    QCOMPARE(keys->state(), QStringLiteral("missing"));
    QVERIFY(keys->isLoaded());
    QVERIFY(m_events.events.isEmpty());
}

void TestKeyStore::passPhraseFromContext()
{
    // Stored ids with an empty workspace, which the requested identities fall back to.
    const FallbackIdentity stored{QStringLiteral("dev-s"), QStringLiteral("user-s"), QString()};
    const QString label = QStringLiteral(" Label ");
    // The label is trimmed, and an empty workspace becomes "default".
    QCOMPARE(fallbackPassPhrase(label, FallbackIdentity{}.resolvedWith(stored)),
             QStringLiteral("Label|dev-s|user-s|default"));
    // snake_case keys are accepted and their values trimmed.
    const auto snake = FallbackIdentity::fromJson(
        {{"device_id", " dev-c "}, {"user_id", "user-c"}, {"workspace_id", " Team A "}});
    QCOMPARE(fallbackPassPhrase(label, snake.resolvedWith(stored)), QStringLiteral("Label|dev-c|user-c|Team A"));
    // An empty deviceId falls back to the stored one, and generatedUserId is used rather than
    // userId.
    const auto camel = FallbackIdentity::fromJson({{"deviceId", ""}, {"generatedUserId", "g"}, {"userId", "u"}});
    QCOMPARE(fallbackPassPhrase(label, camel.resolvedWith(stored)), QStringLiteral("Label|dev-s|g|default"));
}

void TestKeyStore::brokenRealVaultFallsBack_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("truncated vault file") << "truncated";
    QTest::newRow("vault from another password") << "password";
    QTest::newRow("salt file deleted") << "salt";
}

// A vault that can't be opened is never "repaired" by overwriting it: the key
// goes to the encrypted fallback and the vault files stay byte for byte.
void TestKeyStore::brokenRealVaultFallsBack()
{
    QFETCH(QString, fault);
    // Salt and vault files live in the profile root, where the real SecretVault keeps them.
    const QString saltPath = QDir(m_profile->root()).filePath(QStringLiteral("salt.txt"));
    const QString vaultPath = QDir(m_profile->root()).filePath(QStringLiteral("quillary.vault"));
    auto readAll = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    {
        SecretVault real(saltPath);
        KeyStore keys(m_ctx, real);
        keys.setSnapshotPath(vaultPath);
        // A healthy real vault takes the key at the first attempt.
        QCOMPARE(saveAfterLoad(keys, kKey).saveResult.securePriorityAttempt, 1);
    }
    if (fault == QLatin1String("truncated")) {
        QFile f(vaultPath);
        // Cuts 7 bytes off the end of the vault file.
        QVERIFY(f.resize(f.size() - 7));
    } else if (fault == QLatin1String("password")) {
        // The same files, but the deployment now gives a different vault password.
        m_ctx.deployment.vaultPassword = QStringLiteral("a-different-installation");
    } else {
        QVERIFY(QFile::remove(saltPath));
    }
    // Snapshots of both files, compared after each run to show nothing rewrote them.
    const QByteArray vaultBefore = readAll(vaultPath);
    const QByteArray saltBefore = readAll(saltPath);

    // Run 0 saves into the fallback record; run 1 is a restart that has to read the key back from
    // it.
    for (int run = 0; run < 2; ++run) {
        SecretVault real(saltPath);
        KeyStore keys(m_ctx, real);
        keys.setSnapshotPath(vaultPath);
        keys.setDelayScale(0.05);
        QCoro::waitFor(keys.loadAtStartup());
        if (run == 0) {
            QCOMPARE(keys.state(), QStringLiteral("missing"));
            const KeyActionOutcome out = QCoro::waitFor(keys.saveConfiguration(request(kKey)));
            QVERIFY(out.saveResult.fallbackPersisted);
            // Six failed-attempt texts, as in saveChain's row where every write is refused.
            QCOMPARE(out.saveResult.securePriorityMessages.size(), 6);
            QCOMPARE(keys.state(), QStringLiteral("encrypted_fallback"));
        } else {
            QCOMPARE(keys.state(), QStringLiteral("encrypted_fallback"));
            QCOMPARE(keys.key(), kKey);
        }
        QCOMPARE(readAll(vaultPath), vaultBefore);
        QCOMPARE(readAll(saltPath), saltBefore);
        // A deleted salt file is not recreated.
        QCOMPARE(QFile::exists(saltPath), fault != QLatin1String("salt"));
    }
}

void TestKeyStore::damagedVaultSaysWhyAndResets_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("truncated vault file") << "truncated" << "The vault could not be opened: wrong vault password, changed salt file or damaged vault file.";
    QTest::newRow("salt file deleted") << "salt-deleted" << "The vault salt file is missing, so the existing vault cannot be opened.";
    // The damaged salt is 40 bytes, where exactly 32 are required.
    QTest::newRow("salt file damaged") << "salt-damaged" << "The vault salt file is damaged (it must hold exactly 32 bytes).";
    QTest::newRow("not a vault") << "garbage" << "The vault file is damaged or unreadable.";
}

void TestKeyStore::damagedVaultSaysWhyAndResets()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    const QString saltPath = QDir(m_profile->root()).filePath(QStringLiteral("salt.txt"));
    const QString vaultPath = QDir(m_profile->root()).filePath(QStringLiteral("quillary.vault"));
    auto readAll = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    auto writeAll = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    {
        SecretVault real(saltPath);
        KeyStore keys(m_ctx, real);
        keys.setSnapshotPath(vaultPath);
        // A healthy vault reports no problem.
        QCOMPARE(saveAfterLoad(keys, kKey).saveResult.securePriorityAttempt, 1);
        QVERIFY(keys.vaultProblem().isEmpty());
    }
    if (fault == QLatin1String("truncated")) {
        QFile f(vaultPath);
        QVERIFY(f.resize(f.size() - 7));
    } else if (fault == QLatin1String("salt-deleted")) {
        QVERIFY(QFile::remove(saltPath));
    } else if (fault == QLatin1String("salt-damaged")) {
        QVERIFY(writeAll(saltPath, QByteArray(40, 's')));
    } else {
        // 200 bytes of filler replace the vault file.
        QVERIFY(writeAll(vaultPath, QByteArray(200, 'g')));
    }
    const QByteArray vaultBefore = readAll(vaultPath);
    const QByteArray saltBefore = readAll(saltPath);

    test::FakePrompts prompts;
    RecordingDiagnostics diagnostics;
    // prompts and diagnostics are locals; the context points at them until the end of this test.
    m_ctx.prompts = &prompts;
    m_ctx.diagnostics = &diagnostics;
    SecretVault real(saltPath);
    KeyStore keys(m_ctx, real);
    keys.setSnapshotPath(vaultPath);
    keys.setDelayScale(0.05);
    QCoro::waitFor(keys.loadAtStartup());
    QCOMPARE(keys.state(), QStringLiteral("missing"));
    // Not silent: the reason, once in the diagnostic log.
    QCOMPARE(keys.vaultProblem(), reason);
    QVERIFY(keys.vaultDamaged());
    // The problem is reported exactly once through diagnostics, and RecordingDiagnostics also
    // checks that the details omit the key prefix.
    QCOMPARE(diagnostics.actions, QStringList{QStringLiteral("security/secret_vault_unavailable")});

    // Declined: nothing happens.
    prompts.confirmAnswers.enqueue(false);
    // The declined confirmation yields a failed outcome with neither an error nor a notice, and
    // both files stay untouched.
    KeyActionOutcome out = QCoro::waitFor(keys.resetSecureVault(QStringLiteral("Acme Ops")));
    QVERIFY(!out.ok);
    QVERIFY(out.error.isEmpty() && out.notice.text.isEmpty());
    // The reset confirmation was asked exactly once, with KeyStore's title.
    QCOMPARE(prompts.asked, QStringList{KeyStore::resetConfirmTitle()});
    QCOMPARE(readAll(vaultPath), vaultBefore);
    QCOMPARE(readAll(saltPath), saltBefore);

    // This time the reset is confirmed; it clears the problem and logs secure_vault_reset.
    prompts.confirmAnswers.enqueue(true);
    out = QCoro::waitFor(keys.resetSecureVault(QStringLiteral("Acme Ops")));
    QVERIFY(out.ok);
    QCOMPARE(out.notice.tone, QStringLiteral("success"));
    QVERIFY(keys.vaultProblem().isEmpty());
    QVERIFY(!keys.vaultDamaged());
    QCOMPARE(m_events.events.last().action, QStringLiteral("secure_vault_reset"));
    // The damaged files are kept beside, byte for byte.
    const QDir dir(m_profile->root());
    // The old vault file is moved aside under a ".damaged-" name rather than deleted.
    const QStringList keptVault = dir.entryList({QStringLiteral("quillary.vault.damaged-*")});
    QCOMPARE(keptVault.size(), 1);
    QCOMPARE(readAll(dir.filePath(keptVault.first())), vaultBefore);
    const QStringList keptSalt = dir.entryList({QStringLiteral("salt.txt.damaged-*")});
    // A deleted salt leaves nothing to keep, so no damaged salt copy appears.
    QCOMPARE(keptSalt.size(), fault == QLatin1String("salt-deleted") ? 0 : 1);
    if (!keptSalt.isEmpty())
        QCOMPARE(readAll(dir.filePath(keptSalt.first())), saltBefore);

    // The next save goes to the vault again, at the first attempt.
    out = QCoro::waitFor(keys.saveConfiguration(request(kKey)));
    // The reset vault takes the key at attempt 1, so no fallback record is written.
    QCOMPARE(out.saveResult.securePriorityAttempt, 1);
    QCOMPARE(keys.state(), QStringLiteral("secure"));
    QVERIFY(!m_store->contains(key::secureApiKeyFallback));
    {
        SecretVault again(saltPath);
        KeyStore restarted(m_ctx, again);
        restarted.setSnapshotPath(vaultPath);
        QCoro::waitFor(restarted.loadAtStartup());
        QCOMPARE(restarted.state(), QStringLiteral("secure"));
        QCOMPARE(restarted.key(), kKey);
    }
    // Clears the pointers to the locals before they go out of scope.
    m_ctx.prompts = nullptr;
    m_ctx.diagnostics = nullptr;
}

// A vault that merely fails to open (a file it can't read right now) says
// why but is not offered for a reset: nothing is moved on a guess.
void TestKeyStore::vaultThatFailsToOpenIsNotReset()
{
    FakeVault vault;
    vault.failOpen = true;
    test::FakePrompts prompts;
    // A yes is queued so the test can show that the reset refuses without ever asking.
    prompts.confirmAnswers.enqueue(true);
    m_ctx.prompts = &prompts;
    auto keys = makeKeys(vault);
    QCoro::waitFor(keys->loadAtStartup());
    QCOMPARE(keys->vaultProblem(), QStringLiteral("Simulated open failure."));
    QVERIFY(!keys->vaultDamaged());
    // A plain open failure is not counted as damage, so the reset fails with an error instead of
    // prompting.
    const KeyActionOutcome out = QCoro::waitFor(keys->resetSecureVault(QString()));
    QVERIFY(!out.ok);
    QVERIFY(!out.error.isEmpty());
    QVERIFY(prompts.asked.isEmpty());
    // Once it opens, the reason goes.
    vault.failOpen = false;
    // Any successful open clears the recorded problem.
    QCoro::waitFor(keys->readVaultApiKey());
    QVERIFY(keys->vaultProblem().isEmpty());
    m_ctx.prompts = nullptr;
}

// The key must not be findable anywhere we write or say something: the
// settings database and its journal, the vault file, the event records, the
// boot marks and every message the actions hand back.
void TestKeyStore::keyNeverStoredOrShownInClear()
{
    // Every text the actions return, gathered and searched for the key at the end.
    QStringList said;
    auto collect = [&said](const KeyActionOutcome &o) {
        said << o.error << o.notice.text << jsonStringify(o.saveResult.toJson());
    };
    {
        // Real vault, real Argon2: the key lands in the vault.
        SecretVault real(QDir(m_profile->root()).filePath(QStringLiteral("salt.txt")));
        // The key goes into the real vault files inside the profile.
        KeyStore keys(m_ctx, real);
        keys.setSnapshotPath(QDir(m_profile->root()).filePath(QStringLiteral("quillary.vault")));
        QCoro::waitFor(keys.loadAtStartup());
        collect(QCoro::waitFor(keys.saveConfiguration(request(kKey))));
        QCOMPARE(keys.state(), QStringLiteral("secure"));
    }
    {
        // A broken vault: the key lands in the fallback record.
        FakeVault broken;
        broken.failWrites = -1;
        // This store writes its snapshot to the same vault path, but the fake's failures keep the
        // key in the fallback record instead.
        auto keys = makeKeys(broken);
        keys->setDelayScale(0.05);
        QCoro::waitFor(keys->loadAtStartup());
        collect(QCoro::waitFor(keys->saveConfiguration(request(kKey))));
        QCOMPARE(keys->state(), QStringLiteral("encrypted_fallback"));
        // Clearing removes the fallback record, so the restart below has to find the key in the
        // real vault from the first block.
        collect(QCoro::waitFor(keys->clearSavedApiKey(QStringLiteral("Acme Ops"))));
    }
    {
        // And the real vault opens it again after a restart.
        SecretVault real(QDir(m_profile->root()).filePath(QStringLiteral("salt.txt")));
        KeyStore keys(m_ctx, real);
        keys.setSnapshotPath(QDir(m_profile->root()).filePath(QStringLiteral("quillary.vault")));
        QCoro::waitFor(keys.loadAtStartup());
        // The second block left the real vault's files intact.
        QCOMPARE(keys.key(), kKey);
    }
    const QString dbPath = m_store->path();
    // Closing the store flushes the database, so its files on disk are complete for the scan.
    m_store.reset(); // flush and close the database

    const QByteArray utf8 = kKey.toUtf8();
    // The key's UTF-16 code units as raw bytes, to catch text stored as UTF-16.
    const QByteArray utf16(reinterpret_cast<const char *>(kKey.utf16()), kKey.size() * 2);
    // Twelve bytes starting at offset 8.
    const QByteArray needle8 = utf8.mid(8, 12); // a slice is enough to count as a leak
    int scanned = 0;
    // Scans every file in the profile root, including the vault snapshot and the salt.
    for (const QString &file : QDir(m_profile->root()).entryList(QDir::Files)) {
        QFile f(QDir(m_profile->root()).filePath(file));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY2(!bytes.contains(needle8) && !bytes.contains(utf16), qPrintable(file));
        ++scanned;
    }
    // The database and its possible side files; any that don't exist are skipped.
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")}) {
        QFile f(dbPath + suffix);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = f.readAll();
        QVERIFY2(!bytes.contains(needle8) && !bytes.contains(utf16), qPrintable(dbPath + suffix));
        ++scanned;
    }
    // At least three files must have been read, so an empty scan can't pass.
    QVERIFY(scanned >= 3);
    // The two saves and the clear each logged an event.
    QVERIFY(m_events.events.size() >= 3);
    for (const Event &e : m_events.events)
        said << e.action << jsonStringify(e.details);
    said << m_marks;
    // Text is searched for the same 12-character slice used for the byte scan.
    for (const QString &text : said)
        QVERIFY2(!text.contains(kKey.mid(8, 12)), qPrintable(text));
}

// Runs the tests under a core application without a GUI, which gives QTimer and QCoro::waitFor an
// event loop.
QTEST_GUILESS_MAIN(TestKeyStore)
#include "TestKeyStore.moc"
