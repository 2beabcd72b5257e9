// Settings store write cost on disk: one write, and the close-state save of
// all main settings in one pass.
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"
#include "support/TestProfile.h"

#include <QtTest>

using namespace qy;

class BenchSettingsStore : public QObject
{
    Q_OBJECT
private slots:
    void singleWrite();
    void closeStateSave();
};

void BenchSettingsStore::singleWrite()
{
    // Each test builds its own profile and store, so the two benchmarks never share a settings
    // file.
    test::TestProfile profile;
    SettingsStore store(profile.settingsPath());
    int i = 0;
    // The pre-increment gives each iteration a new ticket id, so no write repeats the value
    // already stored.
    QBENCHMARK {
        store.writeText(key::ticketId, QStringLiteral("ZD-%1").arg(++i));
    }
}

void BenchSettingsStore::closeStateSave()
{
    test::TestProfile profile;
    SettingsStore store(profile.settingsPath());
    // Roughly the main settings a window writes back on close, with a
    // realistic Policy Pack and policy library.
    std::vector<std::pair<QString, QString>> values;
    // 39 keys; the order matters because the overrides below pick entries by index (7 is
    // policyText, 9 is policyLibrary, 34 is managedConfigCache), so inserting or removing a key
    // here shifts them.
    const QLatin1String keys[] = {key::screen, key::layoutMode, key::appearance, key::rolePin, key::recoveryCode,
                                  key::kioskMode, key::configSaved, key::policyText, key::policyUrl, key::policyLibrary,
                                  key::qaRubricData, key::redFlagRulesData, key::policyRoutingEnabled,
                                  key::policyMaxInjected, key::compressionEnabled, key::compressionThreshold,
                                  key::adminPolicyConflictOpen, key::outputTemplateMode, key::outputTemplateText,
                                  key::wrapStyleInstructions, key::provider, key::baseUrl, key::model, key::detail,
                                  key::userRole, key::managerId, key::teamId, key::teamMembersCache, key::teamSyncStatus,
                                  key::ticketId, key::auditId, key::generatedUserId, key::workspaceId,
                                  key::remoteEnabled, key::managedConfigCache, key::analytics, key::managerRoiConfig,
                                  key::industryPreset, key::configSnapshots};
    // Each key first gets a short value built from its own name.
    for (const auto &k : keys)
        values.emplace_back(k, QStringLiteral("value-of-%1").arg(k));
    // These three overrides add about 250,000 characters, so the large values, not the number of
    // keys, make up most of each write.
    values[7].second = QString(20000, QLatin1Char('p'));   // Policy Pack
    values[9].second = QString(200000, QLatin1Char('l'));  // policy library
    values[34].second = QString(30000, QLatin1Char('m'));  // managed configuration
    // Every iteration writes the same 39 pairs in one writeMany call.
    QBENCHMARK {
        store.writeMany(values);
    }
}

QTEST_GUILESS_MAIN(BenchSettingsStore)
#include "BenchSettingsStore.moc"
