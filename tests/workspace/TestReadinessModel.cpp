// The readiness strip and header pills decided without widgets: key card by
// provider and key state, the remote-config tone rules, the policy pack, and
// the managed-configuration summary read once from the cache.
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"
#include "support/TestProfile.h"
#include "workspace/ReadinessModel.h"

#include <QJsonObject>
#include <QtTest>

using namespace qy;

// Registering ReadyTone as a metatype lets it serve as a QTest column type and pass through QFETCH
// and QTEST.
Q_DECLARE_METATYPE(qy::ReadyTone)

class TestReadinessModel : public QObject
{
    Q_OBJECT
private slots:
    void apiKeyCard_data();
    void apiKeyCard();
    void remoteConfigCard_data();
    void remoteConfigCard();
    void policyPack_data();
    void policyPack();
    void configSummary_data();
    void configSummary();
    void readsTheStore();
};

// Each row sets provider, key state, custom base URL and vault problem. apiKeyCard fixes
// protectedBy to "Device keychain", so the stored-key hints are expected to end with that name
// after a bullet.
void TestReadinessModel::apiKeyCard_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("keyState");
    QTest::addColumn<QString>("baseUrl");
    QTest::addColumn<QString>("vaultProblem");
    QTest::addColumn<QString>("label");
    QTest::addColumn<ReadyTone>("tone");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("hint");
    // An unknown key state reads as still loading with a Warning tone, and its hint wins over the
    // vault problem given in the same row.
    QTest::newRow("loading") << "openai" << "unknown" << "" << "locked" << "API Key" << ReadyTone::Warning
                             << "Loading..." << "Loading secure key";
    QTest::newRow("openai missing") << "openai" << "missing" << "" << "" << "API Key" << ReadyTone::Danger << "Missing"
                                    << "Save a secure API key";
    QTest::newRow("openai secure") << "openai" << "secure" << "" << "" << "API Key" << ReadyTone::Success
                                   << "Stored Securely" << "Secure vault ready • Device keychain";
    // The encrypted fallback still counts as Success; only the hint tells the user the vault was
    // unavailable.
    QTest::newRow("openai fallback") << "openai" << "encrypted_fallback" << "" << "" << "API Key" << ReadyTone::Success
                                     << "Encrypted Backup"
                                     << "Secure vault unavailable; encrypted device backup active • Device keychain";
    // A session-only key gets no protectedBy suffix in its hint.
    QTest::newRow("openai session") << "openai" << "session" << "" << "" << "API Key" << ReadyTone::Success
                                    << "Session Only" << "Session key active only";
    // Anthropic gets its own label, and its hints name the provider.
    QTest::newRow("anthropic") << "anthropic" << "secure" << "" << "" << "Anthropic API Key" << ReadyTone::Success
                               << "Stored Securely" << "Anthropic direct API ready • Device keychain";
    QTest::newRow("anthropic missing") << "anthropic" << "missing" << "" << "" << "Anthropic API Key"
                                       << ReadyTone::Danger << "Missing" << "Save an Anthropic API key";
    // A base URL of only spaces counts as missing, so the hint reports the missing endpoint rather
    // than the key.
    QTest::newRow("custom no url") << "custom" << "session" << "  " << "" << "API / Access Token"
                                   << ReadyTone::Success << "Session Only" << "Custom endpoint still missing";
    QTest::newRow("custom ready") << "custom" << "session" << "https://ai.example" << "" << "API / Access Token"
                                  << ReadyTone::Success << "Session Only" << "Custom endpoint + key ready";
    // With a missing key and a vault problem, the hint reports the vault problem, while tone and
    // value still follow the missing key.
    QTest::newRow("vault problem wins") << "custom" << "missing" << "" << "no keyring" << "API / Access Token"
                                        << ReadyTone::Danger << "Missing" << "Secure vault unavailable: no keyring";
}

void TestReadinessModel::apiKeyCard()
{
    QFETCH(QString, provider);
    QFETCH(QString, keyState);
    QFETCH(QString, baseUrl);
    QFETCH(QString, vaultProblem);
    ReadinessInputs in;
    in.provider = provider;
    in.keyState = keyState;
    in.baseUrl = baseUrl;
    in.vaultProblem = vaultProblem;
    in.protectedBy = QStringLiteral("Device keychain");
    // Only the apiKey card is checked; every other input keeps its constructed default.
    const ReadinessCardState card = computeReadiness(in).apiKey;
    QTEST(card.label, "label");
    QTEST(card.tone, "tone");
    QTEST(card.value, "value");
    QTEST(card.hint, "hint");
}

// Rows cover remote config switched off, where the sync status is ignored and only a cached config
// decides the tone, then remote on with each kind of status.
void TestReadinessModel::remoteConfigCard_data()
{
    QTest::addColumn<bool>("remote");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("cached");
    QTest::addColumn<ReadyTone>("tone");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("hint");
    // With remote config off, even a "success" status leaves the tone Neutral when nothing is
    // cached.
    QTest::newRow("off, nothing cached") << false << "success" << false << ReadyTone::Neutral << "Local Only" << "Using local cache";
    QTest::newRow("off, cached") << false << "error" << true << ReadyTone::Success << "Local Only" << "Using local cache";
    // An error status with remote config on gives Danger, whether or not a config is cached.
    QTest::newRow("failed") << true << "error" << true << ReadyTone::Danger << "Failed" << "Worker sync failed";
    // The value is "v" followed by config.version, which remoteConfigCard sets to "7".
    QTest::newRow("synced") << true << "success" << false << ReadyTone::Success << "v7" << "Cloudflare connected";
    // addRow formats the row name printf-style, so each pending status gets its own named row.
    for (const char *s : {"warning", "idle", "loading"})
        QTest::addRow("pending %s", s) << true << s << false << ReadyTone::Warning << "Pending" << "Waiting for sync";
    // An unrecognised empty status still shows Pending, but with a Neutral tone instead of
    // Warning.
    QTest::newRow("unknown status") << true << "" << false << ReadyTone::Neutral << "Pending" << "Waiting for sync";
}

void TestReadinessModel::remoteConfigCard()
{
    QFETCH(bool, remote);
    QFETCH(QString, status);
    QFETCH(bool, cached);
    ReadinessInputs in;
    in.remoteEnabled = remote;
    in.syncStatus = status;
    in.config.cached = cached;
    in.config.version = QStringLiteral("7");
    const ReadinessCardState card = computeReadiness(in).remoteConfig;
    QCOMPARE(card.label, QStringLiteral("Remote Config"));
    QTEST(card.tone, "tone");
    QTEST(card.value, "value");
    QTEST(card.hint, "hint");
    // remoteConfigTone is also callable directly; comparing it with the card's tone keeps the two
    // in step for every row.
    QCOMPARE(remoteConfigTone(remote, status, cached), card.tone);
}

// The card value counts the untrimmed text, while the pill counts the trimmed text. " Refunds need
// approval. " is 24 characters with its two edge spaces and 22 without them. Past 25,000
// characters the tone drops to Warning.
void TestReadinessModel::policyPack_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<ReadyTone>("tone");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("pill");
    QTest::newRow("none") << QString() << ReadyTone::Warning << "None Loaded" << "No policy loaded";
    QTest::newRow("spaces only") << QStringLiteral(" \n ") << ReadyTone::Warning << "None Loaded" << "No policy loaded";
    QTest::newRow("short") << QStringLiteral(" Refunds need approval. ") << ReadyTone::Success << "24 chars"
                           << "Policy loaded • 22 chars";
    // Counts are formatted with a comma as the thousands separator.
    QTest::newRow("at the limit") << QString(25000, QLatin1Char('a')) << ReadyTone::Success << "25,000 chars"
                                  << "Policy loaded • 25,000 chars";
    QTest::newRow("over the limit") << QString(25001, QLatin1Char('a')) << ReadyTone::Warning << "25,001 chars"
                                    << "Policy loaded • 25,001 chars";
}

void TestReadinessModel::policyPack()
{
    QFETCH(QString, text);
    ReadinessInputs in;
    in.policyText = text;
    const ReadinessCardState card = computeReadiness(in).policyPack;
    QTEST(card.tone, "tone");
    QTEST(card.value, "value");
    // The hint ignores length. Text that is empty after trimming gets the recommendation; any
    // other text names its source, which reads "manual" while policySource is left as constructed.
    QCOMPARE(card.hint, text.trimmed().isEmpty() ? QStringLiteral("Optional but recommended") : QStringLiteral("Source: manual"));
    QTEST(policyPill(text).text, "pill");
    // The hint names how the pack was filled.
    in.policySource = QStringLiteral("url_stack");
    QCOMPARE(computeReadiness(in).policyPack.hint,
             text.trimmed().isEmpty() ? QStringLiteral("Optional but recommended") : QStringLiteral("Source: url_stack"));
}

// The cache column holds the whole managed-config cache value; version and source are read from
// its "system" object.
void TestReadinessModel::configSummary_data()
{
    QTest::addColumn<QJsonValue>("cache");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("pill");
    // Wraps the given fields into a {"system": ...} object, the shape the cache is read from.
    const auto system = [](const QJsonObject &s) { return QJsonValue(QJsonObject{{QStringLiteral("system"), s}}); };
    // With no cache, the summary falls back to version "1" and source "local".
    QTest::newRow("nothing") << QJsonValue() << "1" << "local" << "Config v1 • local";
    // A numeric version comes back as text.
    QTest::newRow("numeric version") << system({{"version", 12}, {"source", "worker"}}) << "12" << "worker"
                                     << "Config v12 • worker";
    QTest::newRow("text version") << system({{"version", "2024.3"}}) << "2024.3" << "local" << "Config v2024.3 • local";
    // Empty strings count as absent and fall back to the same defaults.
    QTest::newRow("empty version") << system({{"version", ""}, {"source", ""}}) << "1" << "local" << "Config v1 • local";
    // A value that is not an object gives the defaults too.
    QTest::newRow("not an object") << QJsonValue(QStringLiteral("garbage")) << "1" << "local" << "Config v1 • local";
}

void TestReadinessModel::configSummary()
{
    QFETCH(QJsonValue, cache);
    // Here cached means any defined, non-null value, so the "garbage" row is treated as cached as
    // well.
    const ConfigSummary s = ConfigSummary::fromCache(cache, !cache.isUndefined() && !cache.isNull());
    QTEST(s.version, "version");
    QTEST(s.source, "source");
    // With remote on and an idle status, the pill shows version and source. A loading status
    // replaces that with the syncing text, and remote off replaces it whatever the status.
    QTEST(configPillText(QStringLiteral("idle"), true, s), "pill");
    QCOMPARE(configPillText(QStringLiteral("loading"), true, s), QStringLiteral("Config syncing..."));
    QCOMPARE(configPillText(QStringLiteral("success"), false, s), QStringLiteral("Remote config off"));
}

void TestReadinessModel::readsTheStore()
{
    // TestProfile supplies a fresh settings path, so before anything is written the summary
    // reports nothing cached.
    test::TestProfile profile;
    SettingsStore store(profile.settingsPath());
    QCOMPARE(ConfigSummary::read(store).cached, false);
    // Only version and updatedAt are stored, so source is left to its default and not checked.
    store.writeJson(key::managedConfigCache,
                    QJsonObject{{QStringLiteral("system"), QJsonObject{{QStringLiteral("version"), 3},
                                                                       {QStringLiteral("updatedAt"), QStringLiteral("2026-01-02T03:04:05Z")}}}});
    store.writeText(key::provider, QStringLiteral("anthropic"));
    store.writeFlag(key::remoteEnabled, true);
    store.writeText(key::policyText, QStringLiteral("Be kind."));
    const ConfigSummary s = ConfigSummary::read(store);
    QVERIFY(s.cached);
    QCOMPARE(s.version, QStringLiteral("3"));
    QCOMPARE(s.updatedAt, QStringLiteral("2026-01-02T03:04:05Z"));
    // ReadinessInputs::read is handed the summary that was already read, and in.config carries its
    // version.
    const ReadinessInputs in = ReadinessInputs::read(store, s);
    QCOMPARE(in.provider, QStringLiteral("anthropic"));
    QVERIFY(in.remoteEnabled);
    QCOMPARE(in.policyText, QStringLiteral("Be kind."));
    QCOMPARE(in.config.version, QStringLiteral("3"));
}

QTEST_GUILESS_MAIN(TestReadinessModel)
#include "TestReadinessModel.moc"
