// Start-up protection: recovery after an unfinished launch or long action,
// removal of values that would freeze the UI, and the store probe.
#include "app/AppServices.h"
#include "qa/QaHistory.h"
#include "security/EventLog.h"
#include "store/BootGuard.h"
#include "store/JsonText.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"
#include "support/TestProfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

using namespace qy;

namespace {

// One hour in milliseconds: 3,600,000.
constexpr qint64 kHour = 60LL * 60 * 1000;
constexpr qint64 kT0 = 1'780'000'000'000LL; // a fixed epoch time in 2026

// What survives a recovery and what doesn't.
const QList<QPair<QString, QString>> kProtected = {
    {key::rolePin, QStringLiteral("pbkdf2$record")},
    {key::userRole, QStringLiteral("manager")},
    {key::deviceId, QStringLiteral("device-1")},
    {QStringLiteral("quill_workspaceId"), QStringLiteral("Acme Support")},
    {key::configSaved, QStringLiteral("1")},
};
// After a recovery, screen and layoutMode are reset to "agent" and "standard" and every other key
// here is removed; volatileCleared checks exactly this.
const QList<QPair<QString, QString>> kVolatile = {
    {key::screen, QStringLiteral("manager")},
    {key::layoutMode, QStringLiteral("compact")},
    {key::ticketId, QStringLiteral("ZD-1")},
    {key::policyText, QStringLiteral("Refunds need approval.")},
    {key::policyLibrary, QStringLiteral("[]")},
    {key::managedConfigCache, QStringLiteral("{}")},
    {key::eventLog, QStringLiteral("[]")},
};

// Each Fixture owns a fresh profile. store is declared after profile, so member initialization
// order constructs it with the profile's settings path.
class Fixture
{
public:
    test::TestProfile profile;
    std::unique_ptr<SettingsStore> store = std::make_unique<SettingsStore>(profile.settingsPath());

    void seed()
    {
        for (const auto &[k, v] : kProtected + kVolatile)
            store->writeText(k, v);
    }
    // screen and layoutMode are checked by value, because a recovery resets them instead of
    // removing them; all other volatile keys must be absent.
    bool volatileCleared() const
    {
        for (const auto &[k, v] : kVolatile) {
            if (k == key::screen || k == key::layoutMode)
                continue;
            if (store->contains(k))
                return false;
        }
        return store->readText(key::screen) == QLatin1String("agent")
            && store->readText(key::layoutMode) == QLatin1String("standard");
    }
    bool volatileKept() const
    {
        for (const auto &[k, v] : kVolatile)
            if (store->readText(k) != v)
                return false;
        return true;
    }
    bool protectedKept() const
    {
        for (const auto &[k, v] : kProtected)
            if (store->readText(k) != v)
                return false;
        return true;
    }
};

// Builds a page of exactly size characters: an opening sentence, the marker, then repeated filler,
// cut to size. For example, pageText(13000, "PLAYBACK Speed") is 13,000 characters long and starts
// with the marker.
QString pageText(int size, const QString &marker)
{
    QString s = QStringLiteral("Conversation line about a refund. ") + marker + QLatin1Char(' ');
    while (s.size() < size)
        s += QStringLiteral("filler text ");
    s.truncate(size);
    return s;
}

// The lists the application registers as capped by their owners.
CappedLists registeredLists()
{
    CappedLists lists;
    registerCappedLists(lists);
    return lists;
}

// UTC ISO 8601 text with milliseconds, for the ts fields.
QString isoAt(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(Qt::ISODateWithMs); }

// An audit record as the QA run stores it: scores, counts and the titles of
// the routed policies, no content.
QJsonObject auditRecord(int i, qint64 tsMs, int policyCount = 9)
{
    QJsonArray policies;
    for (int p = 0; p < policyCount; ++p)
        policies.append(QStringLiteral("Policy %1: refunds above 50 USD need supervisor approval (rev %2)").arg(p).arg(i));
    const QJsonObject details{
        {"ticketId", QStringLiteral("ZD-%1").arg(10000 + i)}, {"auditId", QStringLiteral("QY-20260501-%1").arg(i, 6, 16, QLatin1Char('0')).toUpper()},
        {"qaScore", 60 + i % 40}, {"grade", "C"}, {"gradeDescription", "Meets most expectations"},
        {"confidence", 0.82}, {"riskCount", i % 3}, {"complianceCount", 2}, {"missingCount", 1},
        {"configVersion", "14"}, {"policyRoutingEnabled", true}, {"matchedPolicyCount", 9},
        {"matchedPolicies", policies}, {"policyConflictCount", 1}, {"longTranscriptCompressed", false},
        {"pasteCleanupApplied", true}, {"pasteCleanupRemovedLines", 42}, {"transcriptOriginalChars", 18450},
        {"transcriptCleanedChars", 9120}, {"transcriptSentChars", 9120}, {"escalationSeverity", "medium"},
        {"role", "manager"}, {"teamId", "billing-support"}, {"managerId", "mgr-7"}};
    return QJsonObject{{"id", QStringLiteral("run-%1").arg(i)}, {"ts", isoAt(tsMs)}, {"scope", "manager"},
                       {"action", "qa_run"}, {"details", details}};
}

QJsonObject adminRecord(int i, qint64 tsMs)
{
    const QJsonObject details{{"workspaceId", "Acme Support"}, {"teamId", "billing-support"},
                              {"version", QString::number(i)}, {"source", "team-config"}};
    return QJsonObject{{"id", QStringLiteral("evt-%1").arg(i)}, {"ts", isoAt(tsMs)}, {"scope", "admin"},
                       {"action", "config_fetch_success"}, {"details", details}};
}

// Records newest first, the first one's description stretched so that the
// stored text is exactly `chars` long.
QString listText(QJsonArray records, int chars)
{
    const int base = int(jsonStringify(records).size());
    if (base > chars)
        return QString();
    QJsonObject first = records.at(0).toObject();
    QJsonObject details = first.value("details").toObject();
    const QString field = details.contains("gradeDescription") ? QStringLiteral("gradeDescription") : QStringLiteral("source");
    details.insert(field, details.value(field).toString() + QString(chars - base, QLatin1Char('.')));
    first.insert("details", details);
    records.replace(0, first);
    return jsonStringify(records);
}

} // namespace

class TestBootGuard : public QObject
{
    Q_OBJECT
private slots:
    void previousLaunch_data();
    void previousLaunch();
    void unfinishedActivity_data();
    void unfinishedActivity();
    void endActivityKeepsOtherActivity();
    void newBuildScan_data();
    void newBuildScan();
    void sweep_data();
    void sweep();
    void usageLedgerNeverRemovedForSize();
    void ownerCappedListsSurviveStart_data();
    void ownerCappedListsSurviveStart();
    void ownerCappedListTrimmedToCap_data();
    void ownerCappedListTrimmedToCap();
    void failingStoreStopsGuard();
};

void TestBootGuard::previousLaunch_data()
{
    QTest::addColumn<bool>("finished");        // markBootFinished ran after 1,800 ms
    QTest::addColumn<qint64>("nextStartAfter"); // ms after the previous start
    QTest::addColumn<bool>("recovers");
    QTest::newRow("closed within 1,800 ms") << false << qint64(1200) << true;
    QTest::newRow("froze, restarted an hour later") << false << kHour << true;
    // A flag 30 hours old is treated as stale and recovers nothing.
    QTest::newRow("flag from 30 hours ago") << false << 30 * kHour << false;
    QTest::newRow("finished booting") << true << qint64(5000) << false;
}

void TestBootGuard::previousLaunch()
{
    QFETCH(bool, finished);
    QFETCH(qint64, nextStartAfter);
    QFETCH(bool, recovers);
    Fixture f;
    f.seed();
    // Writing the current build marker marks this build as already scanned, so only the launch
    // check runs; newBuildScan covers the scan.
    f.store->writeText(key::bootRecoveryBuild, boot::recoveryBuildMarker);
    // The first start finds no unfinished launch and recovers nothing, but leaves its own start
    // marked as in progress.
    QVERIFY(runBootGuard(*f.store, kT0).recoveryReason.isEmpty());
    QVERIFY(f.volatileKept());
    // Without markBootFinished, the flag from kT0 is still set when the second start runs.
    if (finished)
        markBootFinished(*f.store, kT0 + 1800);

    const BootGuardResult r = runBootGuard(*f.store, kT0 + nextStartAfter);
    QCOMPARE(r.recoveryReason,
             recovers ? QStringLiteral("previous_launch_did_not_finish_booting") : QString());
    QCOMPARE(f.volatileCleared(), recovers);
    QCOMPARE(f.volatileKept(), !recovers);
    QVERIFY(f.protectedKept());
    // This start is now the one in progress.
    QCOMPARE(f.store->readText(key::bootInProgress), QStringLiteral("1"));
    QCOMPARE(f.store->readText(key::bootStartTs), QString::number(kT0 + nextStartAfter));
}

void TestBootGuard::unfinishedActivity_data()
{
    QTest::addColumn<QString>("activity");
    QTest::addColumn<qint64>("age");
    QTest::addColumn<QString>("reason");
    // An activity 4 seconds or one hour old yields "unfinished_" plus its name; one 25 hours old
    // yields no reason.
    QTest::newRow("crash during generation") << QStringLiteral("generate_wrap") << qint64(4000)
                                             << QStringLiteral("unfinished_generate_wrap");
    QTest::newRow("crash during key save") << QStringLiteral("save_api_key") << kHour
                                           << QStringLiteral("unfinished_save_api_key");
    QTest::newRow("record older than a day") << QStringLiteral("generate_wrap") << 25 * kHour << QString();
}

void TestBootGuard::unfinishedActivity()
{
    QFETCH(QString, activity);
    QFETCH(qint64, age);
    QFETCH(QString, reason);
    Fixture f;
    f.seed();
    f.store->writeText(key::bootRecoveryBuild, boot::recoveryBuildMarker);
    const QJsonObject details{{QStringLiteral("provider"), QStringLiteral("openai")},
                              {QStringLiteral("transcript"), QStringLiteral("Customer: my card number is 4111")},
                              {QStringLiteral("apiKey"), QStringLiteral("sk-secret")}};
    // The activity is dated age milliseconds before the guard's start time kT0.
    beginActivity(*f.store, activity, details, kT0 - age);
    // Content never rides along in the marker.
    const QString stored = f.store->readText(key::runtimeActivity);
    QVERIFY(stored.contains(QStringLiteral("openai")));
    QVERIFY(!stored.contains(QStringLiteral("4111")));
    QVERIFY(!stored.contains(QStringLiteral("sk-secret")));

    QCOMPARE(runBootGuard(*f.store, kT0).recoveryReason, reason);
    QCOMPARE(f.volatileCleared(), !reason.isEmpty());
    QVERIFY(f.protectedKept());
    // The activity marker is removed whether or not it caused a recovery.
    QVERIFY(!f.store->contains(key::runtimeActivity));

    // Once only: the next, cleanly finished start recovers nothing.
    markBootFinished(*f.store, kT0 + 1800);
    f.store->writeText(key::ticketId, QStringLiteral("ZD-2"));
    QCOMPARE(runBootGuard(*f.store, kT0 + 60000).recoveryReason, QString());
    QCOMPARE(f.store->readText(key::ticketId), QStringLiteral("ZD-2"));
}

void TestBootGuard::endActivityKeepsOtherActivity()
{
    Fixture f;
    // Ending an activity under a different name leaves the record; only the matching name removes
    // it.
    beginActivity(*f.store, QStringLiteral("save_api_key"), {}, kT0);
    endActivity(*f.store, QStringLiteral("generate_wrap"));
    QVERIFY(f.store->readText(key::runtimeActivity).contains(QStringLiteral("save_api_key")));
    endActivity(*f.store, QStringLiteral("save_api_key"));
    QVERIFY(!f.store->contains(key::runtimeActivity));

    // An unreadable record, or one without a name, is cleared by anyone.
    f.store->writeText(key::runtimeActivity, QStringLiteral("{not json"));
    endActivity(*f.store, QStringLiteral("generate_wrap"));
    QVERIFY(!f.store->contains(key::runtimeActivity));
    f.store->writeText(key::runtimeActivity, QStringLiteral(R"({"state":"in_progress"})"));
    endActivity(*f.store, QStringLiteral("generate_wrap"));
    QVERIFY(!f.store->contains(key::runtimeActivity));
}

void TestBootGuard::newBuildScan_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("newBuild");
    QTest::addColumn<bool>("removed");
    // Both pages are 13,000 characters; the marker is written in mixed case and still matches.
    const QString upper = pageText(13000, QStringLiteral("PLAYBACK Speed"));
    const QString plain = pageText(13000, QString());
    QTest::newRow("page marker, any case") << QStringLiteral("quill_notes_draft") << upper << true << true;
    QTest::newRow("same size, no marker") << QStringLiteral("quill_notes_draft") << plain << true << false;
    // Rows here and below: a marked page of 11,000 is kept and one of 13,000 removed, the usage
    // report cache is removed at 95,000 and kept at 85,000, and any quill_ key over 300,000 goes.
    // Nothing is removed when the build was already scanned.
    QTest::newRow("marker but short") << QStringLiteral("quill_notes_draft") << pageText(11000, QStringLiteral("ticket fields"))
                                     << true << false;
    QTest::newRow("marker, build already scanned") << QStringLiteral("quill_notes_draft") << upper << false << false;
    QTest::newRow("usage report cache 95,000") << QString(key::usageReportCache) << QString(95000, QLatin1Char('x'))
                                               << true << true;
    QTest::newRow("usage report cache 85,000") << QString(key::usageReportCache) << QString(85000, QLatin1Char('x'))
                                               << true << false;
    QTest::newRow("any key over 300,000") << QStringLiteral("quill_anything") << QString(300001, QLatin1Char('x'))
                                          << true << true;
    // The same 300,001 characters are kept under a key without the quill_ prefix.
    QTest::newRow("key of another program") << QStringLiteral("other_cache") << QString(300001, QLatin1Char('x'))
                                            << true << false;
    // Being in the protected list does not exempt configSaved from the scan.
    QTest::newRow("protected key is scanned too") << QString(key::configSaved) << upper << true << true;
}

void TestBootGuard::newBuildScan()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, newBuild);
    QFETCH(bool, removed);
    Fixture f;
    f.store->writeText(key::bootRecoveryBuild,
                       newBuild ? QStringLiteral("2025-older-build") : QString(boot::recoveryBuildMarker));
    f.store->writeText(key, value);
    const BootGuardResult r = runBootGuard(*f.store, kT0);
    // The scan counts its removals in dangerousKeysRemoved and never sets a recovery reason.
    QVERIFY(r.recoveryReason.isEmpty());
    QCOMPARE(r.dangerousKeysRemoved, removed ? 1 : 0);
    QCOMPARE(f.store->contains(key), !removed);
    QCOMPARE(f.store->readText(key::bootRecoveryBuild), QString(boot::recoveryBuildMarker));
}

void TestBootGuard::sweep_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("removed");
    // policyText is removed at 130,000 and kept at 110,000, a key containing "lastWrapNotes"
    // follows the same rule, and an ordinary key is kept at 340,000 and removed at 360,000.
    QTest::newRow("policy text 130,000") << QString(key::policyText) << 130000 << true;
    QTest::newRow("policy text 110,000") << QString(key::policyText) << 110000 << false;
    QTest::newRow("mixed-case fragment") << QStringLiteral("quill_lastWrapNotes") << 130000 << true;
    QTest::newRow("ordinary key 340,000") << QStringLiteral("quill_some_cache") << 340000 << false;
    QTest::newRow("ordinary key 360,000") << QStringLiteral("quill_some_cache") << 360000 << true;
}

void TestBootGuard::sweep()
{
    QFETCH(QString, key);
    QFETCH(int, size);
    QFETCH(bool, removed);
    Fixture f;
    f.store->writeText(key, QString(size, QLatin1Char('y')));
    // The sweep returns how many keys it removed, and here it runs without registered capped
    // lists.
    QCOMPARE(sweepOversizedCache(*f.store), removed ? 1 : 0);
    QCOMPARE(f.store->contains(key), !removed);
}

void TestBootGuard::usageLedgerNeverRemovedForSize()
{
    // The ledger is capped by entry count by its owner; near the cap it is
    // legitimately large and nothing would write it back after a removal.
    Fixture f;
    // 400,002 characters, over every size limit in these tests.
    const QString ledger = QStringLiteral("[") + QString(400000, QLatin1Char('1')) + QStringLiteral("]");
    f.store->writeText(key::usageLedger, ledger);
    f.store->writeText(key::bootRecoveryBuild, QStringLiteral("2025-older-build"));
    const CappedLists capped = registeredLists();
    // The older build marker makes this first run scan for dangerous values.
    runBootGuard(*f.store, kT0, capped); // new-build scan
    QCOMPARE(f.store->readText(key::usageLedger), ledger);
    // 1 second later, with no markBootFinished, the previous launch counts as unfinished and a
    // recovery runs; the ledger survives both runs.
    runBootGuard(*f.store, kT0 + 1000, capped); // unfinished previous launch: recovery
    QCOMPARE(f.store->readText(key::usageLedger), ledger);
    recoverVolatileCache(*f.store, capped);
    QCOMPARE(sweepOversizedCache(*f.store, capped), 0);
    QCOMPARE(f.store->readText(key::usageLedger), ledger);
}

void TestBootGuard::ownerCappedListsSurviveStart_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("audits");
    QTest::addColumn<int>("adminEvents");
    QTest::addColumn<int>("chars");
    QTest::addColumn<int>("policiesPerAudit");
    // 369,501 and 366,641 are both over the 360,000 at which sweep removes an ordinary key. The
    // mixed row uses 6 policies per audit so that 500 records fit the size.
    QTest::newRow("QA history: 250 audits, 369,501 chars") << QString(key::qaHistory) << 250 << 0 << 369501 << 9;
    QTest::newRow("event log: 250 audits, 369,501 chars") << QString(key::eventLog) << 250 << 0 << 369501 << 9;
    QTest::newRow("event log: 250 audits + 250 admin events, 366,641 chars")
        << QString(key::eventLog) << 250 << 250 << 366641 << 6;
}

// Lists whose owner caps them are legitimately large near their cap: a
// start-up (first start of a new build, the size sweep) must not lose a
// record of them.
void TestBootGuard::ownerCappedListsSurviveStart()
{
    QFETCH(QString, key);
    QFETCH(int, audits);
    QFETCH(int, adminEvents);
    QFETCH(int, chars);
    QFETCH(int, policiesPerAudit);
    Fixture f;
    const qint64 now = kT0;
    QJsonArray records;
    // Newest first: admin event i at 2i minutes ago and audit i at 2i+1. With no admin events, the
    // audits sit at minutes 1, 3, 5 and so on.
    for (int i = 0; i < qMax(audits, adminEvents); ++i) {
        // Newest first, one minute apart, all within the last days.
        if (i < adminEvents)
            records.append(adminRecord(i, now - (2 * i) * 60000));
        if (i < audits)
            records.append(auditRecord(i, now - (2 * i + 1) * 60000, policiesPerAudit));
    }
    const QString stored = listText(records, chars);
    // On failure, the message shows how long the unpadded records already are.
    QVERIFY2(stored.size() == chars, qPrintable(QStringLiteral("records alone take %1 characters").arg(jsonStringify(records).size())));
    f.store->writeText(key, stored);
    f.store->writeText(key::bootRecoveryBuild, QStringLiteral("2025-older-build"));

    // The start: the guard (with the new-build scan), then the window's sweep.
    const CappedLists capped = registeredLists();
    const BootGuardResult r = runBootGuard(*f.store, now, capped);
    QVERIFY(r.recoveryReason.isEmpty());
    QCOMPARE(sweepOversizedCache(*f.store, capped), 0);
    QCOMPARE(f.store->readText(key), stored);

    // The owners read every record back.
    EventLog log(*f.store, [&] { return QDateTime::fromMSecsSinceEpoch(now, QTimeZone::utc()); });
    QaHistoryCompanion qaHistory(*f.store);
    log.setCompanion(&qaHistory);
    const QJsonArray events = log.startUp();
    // Every planted audit and admin event must be read back, both from the event log and from the
    // QA history.
    QCOMPARE(qaRunsOf(events).size(), audits);
    QCOMPARE(events.size(), audits + adminEvents);
    QCOMPARE(readQaHistory(*f.store).size(), audits);
}

void TestBootGuard::ownerCappedListTrimmedToCap_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("cap");
    QTest::newRow("event log of 620") << QString(key::eventLog) << 620 << 500;
    QTest::newRow("QA history of 300") << QString(key::qaHistory) << 300 << 250;
    // The caps these rows assert are 500, 250 and 80.
    QTest::newRow("diagnostic log of 900") << QString(key::diagnosticLog) << 900 << 80;
}

// Over its cap (an older build, a damaged write), an oversized capped list
// keeps its newest records instead of vanishing.
void TestBootGuard::ownerCappedListTrimmedToCap()
{
    QFETCH(QString, key);
    QFETCH(int, records);
    QFETCH(int, cap);
    Fixture f;
    QJsonArray list;
    // Audit records with 9 policies each, newest first, make every list here longer than 350,000
    // characters.
    for (int i = 0; i < records; ++i)
        list.append(auditRecord(i, kT0 - i * 60000));
    f.store->writeText(key, jsonStringify(list));
    QVERIFY(f.store->readText(key).size() > 350000);

    // A zero return means the list was trimmed, not removed.
    QCOMPARE(sweepOversizedCache(*f.store, registeredLists()), 0);
    const QJsonArray kept = f.store->readJson(key).toArray();
    QCOMPARE(kept.size(), cap);
    // The kept records are the first cap ones, the newest: for 620 records and a cap of 500, these
    // are indexes 0 to 499.
    QCOMPARE(kept.first(), list.first());
    QCOMPARE(kept.last(), list.at(cap - 1));

    // What isn't a list there is left to its owner (which reads it as empty
    // and replaces it at its next write): nothing is deleted on a guess.
    const QString unreadable(360000, QLatin1Char('{'));
    f.store->writeText(key, unreadable);
    QCOMPARE(sweepOversizedCache(*f.store, registeredLists()), 0);
    QCOMPARE(f.store->readText(key), unreadable);
}

void TestBootGuard::failingStoreStopsGuard()
{
    Fixture f;
    f.seed();
    // Sets up a launch that started 1 second earlier and never finished.
    f.store->writeText(key::bootInProgress, QStringLiteral("1"));
    f.store->writeText(key::bootStartTs, QString::number(kT0 - 1000));
    // With writes refused, the guard must report the store as unusable, skip the recovery and
    // leave the seeded values and the old start time in place.
    f.store->setRefuseWrites(true);
    const BootGuardResult r = runBootGuard(*f.store, kT0);
    QVERIFY(!r.storeUsable);
    QVERIFY(r.recoveryReason.isEmpty());
    f.store->setRefuseWrites(false);
    QVERIFY(f.volatileKept());
    QCOMPARE(f.store->readText(key::bootStartTs), QString::number(kT0 - 1000));
    // The markers swallow the refusal too.
    f.store->setRefuseWrites(true);
    // With writes still refused, these three calls must simply return, without a failed check or a
    // crash.
    beginActivity(*f.store, QStringLiteral("generate_wrap"), {}, kT0);
    endActivity(*f.store, QStringLiteral("generate_wrap"));
    markBootFinished(*f.store, kT0);
}

QTEST_GUILESS_MAIN(TestBootGuard)
#include "TestBootGuard.moc"
