// The count-only usage ledger's rules without a window or a network: time
// values, the value of one wrap, the stored list, the local report, reading
// team reports (scope, plausibility, today reset), members and the weekly
// count.
#include "common/JsText.h"
#include "reporting/UsageLedger.h"
#include "reporting/UsageReport.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"
#include "support/TestProfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace qy;
using namespace qy::usage;

namespace {

// Builds a wall-clock time with no explicit time spec, so Qt treats it as local time. Operational
// days and week keys in these tests are therefore computed in the machine's zone.
QDateTime local(int y, int mo, int d, int h, int mi = 0) { return QDateTime(QDate(y, mo, d), QTime(h, mi)); }

// Tuesday 4 March 2025, noon.
const QDateTime kNow = local(2025, 3, 4, 12);

// The identity the tests report as. Its mixed-case workspace and team ("Acme", "Support") are
// expected to appear lowercased in entry keys, for example "acme__support".
IdentityValues me()
{
    IdentityValues id;
    id.userId = QStringLiteral("qyuser_me");
    id.deviceId = QStringLiteral("dev-me");
    id.deviceName = QStringLiteral("Desk 4");
    id.workspaceId = QStringLiteral("Acme");
    id.teamId = QStringLiteral("Support");
    return id;
}

// Makes one ledger entry at time t, worth the default configuration's value for the given seconds.
// The id suffix is t in milliseconds, so entries made at different times get different ids. The
// cap test in storedLedger relies on this to tell 2,005 entries apart.
UsageLedgerEntry entryAt(const QDateTime &t, const IdentityValues &id = me(), int seconds = 30)
{
    return makeLedgerEntry(id, wrapValue(RoiConfig(), seconds), t, QStringLiteral("u-%1").arg(t.toMSecsSinceEpoch()));
}

// Invalid JSON gives a null document, so a typo in a literal shows up as an empty object rather
// than a parse error.
QJsonObject obj(const char *json) { return QJsonDocument::fromJson(json).object(); }

double periodTotal(const QJsonObject &report, const char *period)
{
    return report.value(QLatin1String("totals")).toObject().value(QLatin1String(period)).toObject().value(
        QLatin1String("wraps")).toDouble();
}

} // namespace

// Each slot is a QtTest case. Every slot ending in _data supplies the rows for the slot of the
// same name without the suffix.
class TestUsageLedger : public QObject
{
    Q_OBJECT
private slots:
    void timeValues_data();
    void timeValues();
    void wrapValue_data();
    void wrapValue();
    void entryCarriesCountsOnly();
    void storedLedger();
    void localReport();
    void readingSummaries();
    void todayReset();
    void receivedReportScope();
    void plausibility_data();
    void plausibility();
    void optimisticUpdate();
    void members();
    void weeklyCount();
    void displayGuard();
    void requestBodies();
};

// Expected empty string means "no usable time". Zero, negatives, booleans, free text and the
// textual placeholders all count as no usable time.
void TestUsageLedger::timeValues_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("iso");
    QTest::newRow("empty") << QJsonValue(QString()) << QString();
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << QString();
    QTest::newRow("zero") << QJsonValue(0) << QString();
    QTest::newRow("negative") << QJsonValue(-5) << QString();
    QTest::newRow("text null") << QJsonValue(QStringLiteral("NULL")) << QString();
    QTest::newRow("text nan") << QJsonValue(QStringLiteral("NaN")) << QString();
    QTest::newRow("text undefined") << QJsonValue(QStringLiteral("undefined")) << QString();
    QTest::newRow("text 0") << QJsonValue(QStringLiteral("0")) << QString();
    // The same instant as a number. 1741089600 is taken as seconds, and the row below,
    // 1741089600123, as milliseconds, giving the .123 fraction. Both must normalise to the same
    // ISO text.
    QTest::newRow("seconds") << QJsonValue(1741089600) << QStringLiteral("2025-03-04T12:00:00.000Z");
    QTest::newRow("milliseconds") << QJsonValue(1741089600123.0) << QStringLiteral("2025-03-04T12:00:00.123Z");
    QTest::newRow("iso") << QJsonValue(QStringLiteral("2025-03-04T12:00:00.000Z"))
                         << QStringLiteral("2025-03-04T12:00:00.000Z");
    // An offset timestamp is converted to UTC: 13:00 at +01:00 becomes 12:00Z.
    QTest::newRow("offset") << QJsonValue(QStringLiteral("2025-03-04T13:00:00+01:00"))
                            << QStringLiteral("2025-03-04T12:00:00.000Z");
    QTest::newRow("garbage") << QJsonValue(QStringLiteral("yesterday")) << QString();
    QTest::newRow("bool") << QJsonValue(true) << QString();
}

void TestUsageLedger::timeValues()
{
    QFETCH(QJsonValue, value);
    QFETCH(QString, iso);
    QCOMPARE(period::usageTimeIso(value), iso);
}

// Columns are the config JSON, the wrap's measured seconds, and the expected seconds saved and
// labor value in cents.
void TestUsageLedger::wrapValue_data()
{
    QTest::addColumn<QJsonObject>("config");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<double>("saved");
    QTest::addColumn<double>("cents");
    // With an empty config the baseline is 75 s, so a 30 s wrap saves 75 - 30 = 45 s.
    QTest::newRow("30 s against 75 s") << QJsonObject() << 30 << 45.0 << 25.0;
    // A wrap at or above the baseline saves nothing: 100 s against 75 s gives 0 saved and 0 cents,
    // never a negative value.
    QTest::newRow("100 s saves nothing") << QJsonObject() << 100 << 0.0 << 0.0;
    // Per the row name, a multiplier below 0.5 is raised to 0.5. The seconds saved stay 45, but
    // the cents become 13 instead of the default 25.
    QTest::newRow("multiplier 0.2 counts as 0.5") << obj(R"({"laborMultiplier":0.2})") << 30 << 45.0 << 13.0;
    QTest::newRow("baseline 0 is the default") << obj(R"({"manualWrapBaselineSec":0})") << 30 << 45.0 << 25.0;
    // Zero measured seconds is treated as 1, so the saving is 75 - 1 = 74 s rather than the full
    // baseline.
    QTest::newRow("0 seconds counts as 1") << QJsonObject() << 0 << 74.0 << 41.0;
    QTest::newRow("negative wage is 0") << obj(R"({"hourlyWage":-5})") << 30 << 45.0 << 0.0;
}

void TestUsageLedger::wrapValue()
{
    QFETCH(QJsonObject, config);
    QFETCH(int, seconds);
    QFETCH(double, saved);
    QFETCH(double, cents);
    // RoiConfig::fromJson must turn an empty object into the defaults. The rows compare its result
    // to the plain RoiConfig() figures used elsewhere.
    const WrapValue v = qy::wrapValue(RoiConfig::fromJson(config), seconds);
    QCOMPARE(v.savedSec, saved);
    QCOMPARE(v.laborValueCents, cents);
}

void TestUsageLedger::entryCarriesCountsOnly()
{
    // 02:59 on 4 March is just before the 03:00 cut-off, so the entry belongs to the operational
    // day of 3 March.
    const UsageLedgerEntry e = entryAt(local(2025, 3, 4, 2, 59));
    QVERIFY(e.id.startsWith(QLatin1String("local_wrap_")));
    QCOMPARE(e.dateKey, QStringLiteral("2025-03-03")); // before the 03:00 cut-off
    // Week keys name the Monday that starts the week. Tuesday 4 March falls in the week of Monday
    // 3 March.
    QCOMPARE(e.weekKey, QStringLiteral("WEEK-2025-03-03"));
    QCOMPARE(e.workspaceId, QStringLiteral("acme"));
    // The scope key joins the lowercased workspace and team with a double underscore.
    QCOMPARE(e.usageScopeKey, QStringLiteral("acme__support"));
    QCOMPARE(e.deviceName, QStringLiteral("Desk 4"));
    const QJsonObject stored = e.toJson();
    QCOMPARE(stored.value(QLatin1String("privacy")).toString(),
             QStringLiteral("count_only_no_transcript_no_customer_content"));
    QCOMPARE(stored.value(QLatin1String("synced")), QJsonValue(false));
    // The stored form may hold only counts and scope. Checking that the key count equals these 24
    // names, and that each name is present, pins the exact key set. Adding any field, such as
    // content text, fails the test.
    const QStringList fields = {"id", "timestamp", "dateKey", "weekKey", "monthKey", "yearKey", "workspaceId",
                                "teamId", "managerId", "usageScopeKey", "teamScopeKey", "workspaceTeamKey",
                                "seatUserId", "deviceId", "deviceName", "role", "wrapCount", "wrapDurationSec",
                                "manualBaselineSec", "measuredWrapSec", "timeSavedSec", "laborValueCents", "privacy",
                                "synced"};
    QCOMPARE(stored.keys().size(), fields.size());
    for (const QString &f : fields)
        QVERIFY2(stored.contains(f), qPrintable(f));

    // A generic host name and an empty user id must not leak into an entry. They are replaced by
    // the fixed labels checked below.
    IdentityValues nameless = me();
    nameless.deviceName = QStringLiteral("localhost");
    nameless.userId.clear();
    const UsageLedgerEntry n = entryAt(kNow, nameless);
    QCOMPARE(n.deviceName, QStringLiteral("Current device"));
    QCOMPARE(n.seatUserId, QStringLiteral("workspace_agent"));
}

void TestUsageLedger::storedLedger()
{
    test::TestProfile profile;
    // The profile gives each run its own settings file, so writes here do not touch real settings.
    SettingsStore store(profile.settingsPath());
    // Foreign fields are not kept, counts outside 1..10 are dropped, a missing
    // count reads as 1 and missing keys come from the timestamp.
    store.writeText(key::usageLedger,
                    QStringLiteral(R"([{"id":"a","timestamp":"2025-03-04T12:00:00.000Z","wrapCount":25},)"
                                   R"({"id":"b","timestamp":"2025-03-04T12:00:00.000Z","transcript":"secret words"},)"
                                   R"("not an entry",{"id":"c","wrapCount":0,"synced":true}])"));
    // Repair rewrites the stored text in place. The check for "secret words" at the end therefore
    // reads the raw store, not just the loaded list.
    repairStoredLedger(store);
    const QList<UsageLedgerEntry> ledger = loadUsageLedger(store);
    // Four raw items go in and two come out: "a" with count 25 and the bare string are dropped.
    // "b" loses its transcript field.
    QCOMPARE(ledger.size(), 2);
    QCOMPARE(ledger[0].id, QStringLiteral("b"));
    QCOMPARE(ledger[0].wrapCount, 1.0);
    QVERIFY(!ledger[0].dateKey.isEmpty());
    // Entry "c" loads with a count of 1 and keeps its synced flag, even though it has no
    // timestamp.
    QCOMPARE(ledger[1].wrapCount, 1.0);
    QVERIFY(ledger[1].synced);
    QVERIFY(!store.readText(key::usageLedger).contains(QLatin1String("secret words")));

    // Not an array: deleted.
    store.writeText(key::usageLedger, QStringLiteral("{\"id\":1}"));
    repairStoredLedger(store);
    // Stored text that is not an array is removed outright rather than left to fail each later
    // load.
    QVERIFY(!store.contains(key::usageLedger));

    // The cap keeps the newest 2,000.
    QList<UsageLedgerEntry> many;
    // Entries go from newest (kNow) to oldest, one second apart. The 2,000 kept must include the
    // first one built, as the check below confirms.
    for (int i = 0; i < 2005; ++i)
        many.append(entryAt(kNow.addSecs(-i)));
    storeUsageLedger(store, many);
    QCOMPARE(loadUsageLedger(store).size(), 2000);
    QCOMPARE(loadUsageLedger(store).first().id, many.first().id);
}

void TestUsageLedger::localReport()
{
    IdentityValues other = me();
    other.userId = QStringLiteral("qyuser_other");
    other.teamId = QStringLiteral("Billing");
    // Four entries against kNow, each aimed at a different period rule.
    const QList<UsageLedgerEntry> ledger = {
        entryAt(local(2025, 3, 4, 11)),         // today, in range
        entryAt(local(2025, 3, 4, 2, 30), me(), 45), // yesterday's operational day
        entryAt(local(2025, 2, 20, 10)),        // this year, before the range
        entryAt(local(2025, 3, 4, 10), other),  // another team
    };
    const UsageClock clock = UsageClock::at(kNow);
    // The default reporting range is expected to hold only the two entries from 3 and 4 March, not
    // 20 February.
    const QJsonObject r = localUsageReport(ledger, me(), reportingRange(RoiConfig(), kNow), clock);
    QCOMPARE(periodTotal(r, "today"), 1.0);
    QCOMPARE(periodTotal(r, "week"), 2.0);
    QCOMPARE(periodTotal(r, "month"), 2.0);
    QCOMPARE(periodTotal(r, "year"), 3.0);
    const QJsonObject range = r.value(QLatin1String("totalSummary")).toObject();
    QCOMPARE(range.value(QLatin1String("wraps")).toDouble(), 2.0);
    QCOMPARE(range.value(QLatin1String("time_saved_sec")).toDouble(), 75.0); // 45 + 30
    // A 30 s wrap is worth 25 cents and a 45 s wrap 17 cents. The average duration is (30 + 45) /
    // 2 = 37.5 s.
    QCOMPARE(range.value(QLatin1String("labor_value_cents")).toDouble(), 42.0); // 25 + 17
    QCOMPARE(range.value(QLatin1String("avg_wrap_duration_sec")).toDouble(), 37.5);
    QCOMPARE(r.value(QLatin1String("range")).toObject().value(QLatin1String("local_only")), QJsonValue(true));
    const QJsonArray agents = r.value(QLatin1String("agents")).toArray();
    QCOMPARE(agents.size(), 1);
    QCOMPARE(agents[0].toObject().value(QLatin1String("user_id")).toString(), QStringLiteral("qyuser_me"));
    QCOMPARE(agents[0].toObject().value(QLatin1String("year_wraps")).toDouble(), 3.0);
    // Normalising again changes nothing.
    QCOMPARE(normalizeUsageReport(r, clock).value(QLatin1String("totals")), r.value(QLatin1String("totals")));
    QCOMPARE(normalizeUsageReport(r, clock).value(QLatin1String("agents")), r.value(QLatin1String("agents")));
}

void TestUsageLedger::readingSummaries()
{
    // Field names differ between sources: totalWraps, todayWraps, nested week.wrapCount and
    // month_summary.wraps must all map onto the snake_case summary keys.
    const QJsonObject s = readSummary(obj(R"({"totalWraps":4,"laborValue":1.5,"timeSavedSec":90,)"
                                          R"("todayWraps":2,"week":{"wrapCount":3},"month_summary":{"wraps":4},)"
                                          R"("wrapDurationSec":22,"lastWrapAt":1741089600})"));
    QCOMPARE(s.value(QLatin1String("wraps")).toDouble(), 4.0);
    // laborValue is in currency units, so 1.5 becomes 150 cents. The time saved, 90 s, becomes 90
    // / 3600 = 0.025 hours.
    QCOMPARE(s.value(QLatin1String("labor_value_cents")).toDouble(), 150.0);
    QCOMPARE(s.value(QLatin1String("labor_value")).toDouble(), 1.5);
    QCOMPARE(s.value(QLatin1String("time_saved_hours")).toDouble(), 0.025);
    QCOMPARE(s.value(QLatin1String("today_wraps")).toDouble(), 2.0);
    QCOMPARE(s.value(QLatin1String("week_wraps")).toDouble(), 3.0);
    QCOMPARE(s.value(QLatin1String("month_wraps")).toDouble(), 4.0);
    // A period missing from the input reads as 0, not as the total.
    QCOMPARE(s.value(QLatin1String("year_wraps")).toDouble(), 0.0);
    QCOMPARE(s.value(QLatin1String("avg_wrap_duration_sec")).toDouble(), 22.0);
    QCOMPARE(s.value(QLatin1String("last_wrap_at_iso")).toString(), QStringLiteral("2025-03-04T12:00:00.000Z"));

    const QJsonObject sum = sumSummaries({obj(R"({"wraps":1,"avg_wrap_duration_sec":10,"labor_value_cents":5})"),
                                          obj(R"({"wraps":3,"avg_wrap_duration_sec":30,"labor_value_cents":7})")});
    QCOMPARE(sum.value(QLatin1String("wraps")).toDouble(), 4.0);
    // The average duration is weighted by wraps: (1×10 + 3×30) / 4 = 25 s. The labor value is (5 +
    // 7) / 100 = 0.12.
    QCOMPARE(sum.value(QLatin1String("avg_wrap_duration_sec")).toDouble(), 25.0);
    QCOMPARE(sum.value(QLatin1String("labor_value")).toDouble(), 0.12);
}

void TestUsageLedger::todayReset()
{
    const UsageClock clock = UsageClock::at(kNow);
    // The source says 5 today, but its last wrap was yesterday.
    const QJsonObject r = normalizeUsageReport(
        obj(R"({"ok":true,"totals":{"today_wraps":5,"range":{"wraps":9,"today_wraps":5,)"
            R"("last_wrap_at":"2025-03-03T12:00:00.000Z"}},)"
            R"("agents":[{"user_id":"a","today_wraps":5,"last_wrap_at":"2025-03-03T12:00:00.000Z"}]})"),
        clock);
    // A today count is only believed when the last wrap is on the current operational day. A last
    // wrap on 3 March zeroes the 5 in the totals, the range summary and the agent row alike.
    QCOMPARE(periodTotal(r, "today"), 0.0);
    QCOMPARE(r.value(QLatin1String("totalSummary")).toObject().value(QLatin1String("today_wraps")).toDouble(), 0.0);
    QCOMPARE(r.value(QLatin1String("agents")).toArray()[0].toObject().value(QLatin1String("today_wraps")).toDouble(),
             0.0);
    // Day buckets give the period counts of the range summary.
    const QJsonObject b = normalizeUsageReport(
        obj(R"({"totals":{"range":{"wraps":7}},"daily":[{"date_key":"2025-03-04","count":2},)"
            R"({"dateKey":"2025-03-01","wraps":3},{"occurred_at":"2025-02-10T12:00:00.000Z","wraps":2},)"
            R"({"date":"2025-03-03","wraps":-4}]})"),
        clock);
    const QJsonObject range = b.value(QLatin1String("totalSummary")).toObject();
    // Tracing the buckets gives today 2 and week 2. Month is 2 + 3 = 5, because 1 March is in
    // March but in the previous week. Year is 5 + 2 (10 February) = 7. The -4 bucket adds nothing;
    // if it were summed, the week would be -2.
    QCOMPARE(range.value(QLatin1String("today_wraps")).toDouble(), 2.0);
    QCOMPARE(range.value(QLatin1String("week_wraps")).toDouble(), 2.0);
    QCOMPARE(range.value(QLatin1String("month_wraps")).toDouble(), 5.0);
    QCOMPARE(range.value(QLatin1String("year_wraps")).toDouble(), 7.0);
    // The negative bucket still stays in the daily list; only the sums skip it.
    QCOMPARE(b.value(QLatin1String("daily")).toArray().size(), 4);
    // Normalising a normalised report keeps its bucket counts.
    const QJsonObject again = normalizeUsageReport(b, clock);
    QCOMPARE(again.value(QLatin1String("totalSummary")), b.value(QLatin1String("totalSummary")));
}

void TestUsageLedger::receivedReportScope()
{
    const UsageClock clock = UsageClock::at(kNow);
    const QJsonObject raw = obj(R"({"ok":true,"workspace_id":"acme","totals":{"today_wraps":99,"range":{"wraps":99}},)"
                                R"("agents":[{"user_id":"a","team_id":"support","wraps":3,"today_wraps":1},)"
                                R"({"user_id":"b","scope":{"team_id":"billing"},"wraps":50,"today_wraps":9},)"
                                R"({"user_id":"c","wraps":2,"today_wraps":2}]})");
    // The raw report is passed alongside its normalised form, so scope can be judged from raw
    // fields such as workspace_id and scope.team_id.
    const QJsonObject r = scopeFilteredReport(raw, normalizeUsageReport(raw, clock), me(), clock);
    const QJsonArray rows = r.value(QLatin1String("agents")).toArray();
    // Row b gives its team under scope.team_id ("billing") and is dropped. Row c has no team and
    // stays with row a.
    QCOMPARE(rows.size(), 2); // the billing row is another team's
    // Totals are rebuilt from the kept rows, ignoring the source's 99: today 1 + 2 = 3, wraps 3 +
    // 2 = 5.
    QCOMPARE(periodTotal(r, "today"), 3.0);
    QCOMPARE(r.value(QLatin1String("totalSummary")).toObject().value(QLatin1String("wraps")).toDouble(), 5.0);

    // A report of another workspace is replaced by an empty one.
    const QJsonObject foreign = obj(R"({"ok":true,"scope":{"workspace_id":"globex"},"totals":{"today_wraps":4}})");
    const QJsonObject empty = scopeFilteredReport(foreign, normalizeUsageReport(foreign, clock), me(), clock);
    QCOMPARE(periodTotal(empty, "today"), 0.0);
    QVERIFY(!hasAnyCount(empty));
}

void TestUsageLedger::plausibility_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<double>("rowYearWraps");
    QTest::addColumn<double>("todayTotal");
    QTest::addColumn<bool>("implausible");
    // The rows place the today-total bound between 100,000 and 150,000. The per-agent year bound
    // is 100,000, so 101 agents at 1,000 each (101,000 in all) stays plausible.
    QTest::newRow("150,000 today without rows") << 0 << 0.0 << 150000.0 << true;
    QTest::newRow("100,000 today is possible") << 0 << 0.0 << 100000.0 << false;
    QTest::newRow("101 agents at 1,000 a year") << 101 << 1000.0 << 0.0 << false;
    QTest::newRow("one agent above 100,000") << 1 << 100001.0 << 0.0 << true;
}

void TestUsageLedger::plausibility()
{
    QFETCH(int, rows);
    QFETCH(double, rowYearWraps);
    QFETCH(double, todayTotal);
    QFETCH(bool, implausible);
    const UsageClock clock = UsageClock::at(kNow);
    QJsonArray agents;
    // Each synthetic agent carries the same year and total count, so only the row count and
    // per-row size vary between data rows.
    for (int i = 0; i < rows; ++i)
        agents.append(QJsonObject{{QStringLiteral("user_id"), QStringLiteral("agent_%1").arg(i)},
                                  {QStringLiteral("year_wraps"), rowYearWraps},
                                  {QStringLiteral("wraps"), rowYearWraps}});
    QJsonObject raw{{QStringLiteral("ok"), true},
                    {QStringLiteral("totals"), QJsonObject{{QStringLiteral("today_wraps"), todayTotal}}},
                    {QStringLiteral("agents"), agents}};
    const QJsonObject r = scopeFilteredReport(raw, normalizeUsageReport(raw, clock), me(), clock);
    QCOMPARE(isImplausibleReport(r), implausible);
}

void TestUsageLedger::optimisticUpdate()
{
    const UsageClock clock = UsageClock::at(kNow);
    // The morning wrap time is today's, so normalising keeps the row's today count of 1 rather
    // than resetting it.
    const QString morning = isoUtcMs(local(2025, 3, 4, 9));
    const QJsonObject report = normalizeUsageReport(
        QJsonDocument::fromJson(QStringLiteral(R"({"ok":true,"totals":{"today":{"wraps":4},"week_wraps":6,)"
                                               R"("range":{"wraps":6}},"agents":[{"user_id":"someone",)"
                                               R"("device_name":"Desk 4","wraps":2,"today_wraps":1,"last_wrap_at":"%1"}]})")
                                    .arg(morning)
                                    .toUtf8())
            .object(),
        clock);
    const UsageLedgerEntry e = entryAt(local(2025, 3, 4, 11));
    // The new entry is added to the report locally before any server refresh. Totals move from 4
    // to 5 today and from 6 to 7 this week.
    const QJsonObject r = qy::usage::optimisticUpdate(report, e, me(), clock);
    QCOMPARE(periodTotal(r, "today"), 5.0);
    QCOMPARE(periodTotal(r, "week"), 7.0);
    const QJsonArray rows = r.value(QLatin1String("agents")).toArray();
    // The row's user_id "someone" differs from the identity, but its device_name "Desk 4" matches,
    // so that row is updated instead of a new one being added.
    QCOMPARE(rows.size(), 1); // matched by device name
    QCOMPARE(rows[0].toObject().value(QLatin1String("wraps")).toDouble(), 3.0);
    QCOMPARE(rows[0].toObject().value(QLatin1String("today_wraps")).toDouble(), 2.0);
    QCOMPARE(r.value(QLatin1String("totalSummary")).toObject().value(QLatin1String("wraps")).toDouble(), 7.0);

    IdentityValues stranger = me();
    stranger.userId = QStringLiteral("new_user");
    stranger.deviceId = QStringLiteral("dev-new");
    stranger.deviceName = QStringLiteral("Desk 9");
    // An identity that matches no row by user, device id or device name gets a new row, giving 2.
    const QJsonObject r2 = qy::usage::optimisticUpdate(report, entryAt(kNow, stranger), stranger, clock);
    QCOMPARE(r2.value(QLatin1String("agents")).toArray().size(), 2);
}

void TestUsageLedger::members()
{
    const UsageClock clock = UsageClock::at(kNow);
    const QJsonObject report = normalizeUsageReport(
        obj(R"({"agents":[)"
            R"({"user_id":"u1","device_id":"d1","device_name":"Front Desk","wraps":3,"week_wraps":3},)"
            R"({"user_id":"u1","device_id":"d1","device_name":"Front Desk","wraps":3,"week_wraps":3},)"
            R"({"user_id":"x","device_id":"dx","device_name":"Current device","wraps":7,"week_wraps":7}]})"),
        clock);
    // Member shapes vary: devices may be listed with labels, and the third item is not an object
    // at all.
    const QJsonArray members = QJsonDocument::fromJson(
        R"([{"userId":"other","deviceId":"other","devices":[{"label":"front desk"}]},)"
        R"({"userId":"lonely","deviceName":"Current device"},"not a member"])").array();
    const QJsonArray out = attachUsageToMembers(members, report);
    // "front desk" matches the row's "Front Desk", so the name match ignores case.
    const QJsonObject first = out[0].toObject();
    // Matched by device name alone; the duplicated row counts once.
    QCOMPARE(first.value(QLatin1String("usage")).toObject().value(QLatin1String("wraps")).toDouble(), 3.0);
    QCOMPARE(first.value(QLatin1String("weekWraps")).toDouble(), 3.0);
    // "Current device" names nothing.
    QCOMPARE(out[1].toObject().value(QLatin1String("usage")).toObject().value(QLatin1String("wraps")).toDouble(), 0.0);
    // A non-object member passes through unchanged rather than being dropped or rebuilt.
    QCOMPARE(out[2], members[2]);

    // 250,000 wraps on one member is over the bound, and zeroing every member's usage clears the
    // flag.
    const QJsonArray inflated = QJsonDocument::fromJson(R"([{"userId":"a","usage":{"wraps":250000}},{"userId":"b"}])").array();
    QVERIFY(membersHaveImplausibleUsage(inflated));
    QVERIFY(!membersHaveImplausibleUsage(membersWithZeroUsage(inflated)));
}

void TestUsageLedger::weeklyCount()
{
    const UsageClock clock = UsageClock::at(kNow);
    // 4 and 3 March are in the week of 3 March. 1 March belongs to the week before and must not
    // count.
    QList<UsageLedgerEntry> ledger = {entryAt(local(2025, 3, 4, 11)), entryAt(local(2025, 3, 3, 11)),
                                      entryAt(local(2025, 3, 1, 11))}; // last week
    IdentityValues unnamed = me();
    unnamed.userId = QStringLiteral("someone_else");
    unnamed.deviceId = QStringLiteral("elsewhere");
    unnamed.deviceName.clear();
    // With the name cleared, the entry is labelled "Current device". It matches neither the user,
    // the device id nor "Desk 4", so it is excluded.
    ledger.append(entryAt(local(2025, 3, 4, 9), unnamed)); // "Current device" of another seat
    // The counter is from an earlier week: the ledger's count shows.
    const QJsonObject staleCounter{{QStringLiteral("wrapsGenerated"), 9},
                                   {QStringLiteral("wrapsWeekKey"), QStringLiteral("WEEK-2025-02-24")}};
    // A counter whose week key is not the current week is ignored. The ledger gives 2, not 9.
    QCOMPARE(agentWeeklyCount(ledger, staleCounter, QJsonObject(), me(), clock), 2.0);
    const QJsonObject counter{{QStringLiteral("wrapsGenerated"), 5},
                              {QStringLiteral("wrapsWeekKey"), QStringLiteral("WEEK-2025-03-03")}};
    // A counter for the current week takes precedence over the ledger count: 5 rather than 2.
    QCOMPARE(agentWeeklyCount(ledger, counter, QJsonObject(), me(), clock), 5.0);
    const QJsonObject report = normalizeUsageReport(
        obj(R"({"agents":[{"user_id":"qyuser_me","week_wraps":11},{"user_id":"z","week_wraps":40}]})"), clock);
    // The report row with the identity's user id outranks both: 11. The other agent's 40 is never
    // used.
    QCOMPARE(agentWeeklyCount(ledger, counter, report, me(), clock), 11.0);
}

void TestUsageLedger::displayGuard()
{
    // Keys of the current operational periods. The guard compares them with the keys stored on
    // earlier metrics.
    const period::PeriodKeys keys = period::periodKeys(kNow);
    const QJsonObject counts{{QStringLiteral("todayWraps"), 3}, {QStringLiteral("weekWraps"), 8},
                             {QStringLiteral("rangeWraps"), 8}, {QStringLiteral("allTimeWraps"), 20}};
    const QJsonObject previous = displayMetrics(counts, keys);
    // A refresh reporting zero today and week counts is treated as empty, even though it carries
    // range and all-time counts.
    const QJsonObject empty{{QStringLiteral("rangeWraps"), 2}, {QStringLiteral("allTimeWraps"), 30},
                            {QStringLiteral("remoteFetchedAt"), QStringLiteral("2025-03-04T12:00:00.000Z")}};
    const QJsonObject kept = displayMetricsGuard(empty, previous, keys);
    QVERIFY(kept.value(QLatin1String("guardedFromEmptyRefresh")).toBool());
    // The test expects the earlier today and range counts (3 and 8) to be kept. The new all-time
    // count (30) and fetch time are taken from the refresh.
    QCOMPARE(kept.value(QLatin1String("todayWraps")).toDouble(), 3.0);
    QCOMPARE(kept.value(QLatin1String("rangeWraps")).toDouble(), 8.0);
    QCOMPARE(kept.value(QLatin1String("allTimeWraps")).toDouble(), 30.0);
    QCOMPARE(kept.value(QLatin1String("remoteFetchedAt")).toString(), QStringLiteral("2025-03-04T12:00:00.000Z"));
    // Earlier metrics of another day don't hold back fresh zeros.
    const QJsonObject yesterday = displayMetrics(counts, period::periodKeys(kNow.addDays(-1)));
    // Metrics built with yesterday's keys are not used to mask today's zeros.
    QVERIFY(!displayMetricsGuard(empty, yesterday, keys).value(QLatin1String("guardedFromEmptyRefresh")).toBool());
    // Non-zero new metrics always win.
    const QJsonObject fresh{{QStringLiteral("todayWraps"), 1}};
    // A refresh with any non-zero count replaces the earlier metrics whole, so its missing week
    // count reads as 0, not 8.
    QCOMPARE(displayMetricsGuard(fresh, previous, keys).value(QLatin1String("weekWraps")).toDouble(), 0.0);
}

void TestUsageLedger::requestBodies()
{
    IdentityValues manager = me();
    manager.role = QStringLiteral("manager");
    const UsageLedgerEntry e = entryAt(kNow, manager);
    // JsonBody keeps insertion order. The checks on names() pin the field order of the request,
    // not just its content.
    const JsonBody save = wrapSaveBody(e, manager);
    QCOMPARE(save.names().first(), QStringLiteral("id"));
    // For a manager role, the manager id fields carry the user's own id. Agents leave manager_id
    // out and send team_manager_id as an empty string.
    QCOMPARE(save.value(QStringLiteral("manager_id")).toString(), QStringLiteral("qyuser_me")); // a manager's own id
    QCOMPARE(save.value(QStringLiteral("team_manager_id")).toString(), QStringLiteral("qyuser_me"));
    QCOMPARE(save.value(QStringLiteral("wrap_count")).toInt(), 1);
    QCOMPARE(save.value(QStringLiteral("period_model")).toString(), QStringLiteral("local_operational_cutoff"));
    QCOMPARE(save.value(QStringLiteral("occurred_at")).toString(), e.timestamp);
    QCOMPARE(save.names().last(), QStringLiteral("labor_value_cents")); // scope keys and privacy keep their place
    QVERIFY(save.names().indexOf(QStringLiteral("workspace_id")) < save.names().indexOf(QStringLiteral("team_id")));

    const JsonBody agentSave = wrapSaveBody(entryAt(kNow), me());
    QVERIFY(!agentSave.contains(QStringLiteral("manager_id")));
    QCOMPARE(agentSave.value(QStringLiteral("team_manager_id")).toString(), QString());

    RoiConfig cfg;
    cfg.rangePreset = QStringLiteral("custom");
    cfg.customStart = QStringLiteral("2025-03-01");
    cfg.customEnd = QStringLiteral("2025-03-07");
    // The custom range runs from the start of its first day to the last millisecond of its last
    // day.
    const JsonBody get = reportRequestBody(me(), cfg);
    // Report requests never name a manager. They ask for team scope only and set manager_id_filter
    // to false.
    QVERIFY(!get.contains(QStringLiteral("manager_id")));
    QVERIFY(!get.contains(QStringLiteral("requested_by_manager_id")));
    QCOMPARE(get.value(QStringLiteral("manager_id_filter")), QJsonValue(false));
    QCOMPARE(get.value(QStringLiteral("hard_team_scope_only")), QJsonValue(true));
    QCOMPARE(get.value(QStringLiteral("start_at")).toString(), QStringLiteral("2025-03-01T00:00:00.000Z"));
    QCOMPARE(get.value(QStringLiteral("end_at")).toString(), QStringLiteral("2025-03-07T23:59:59.999Z"));
    QCOMPARE(get.names().last(), QStringLiteral("end_at"));

    // The identity block the team client sends: empty ids left out, a
    // manager's own id as its manager id, then the scope record.
    IdentityValues fresh;
    fresh.role = QStringLiteral("manager");
    const JsonBody block = identityBlock(fresh);
    QCOMPARE(block.names().mid(0, 3), (QStringList{"workspace_id", "team_id", "role"}));
    QVERIFY(!block.contains(QStringLiteral("manager_id")));
    QCOMPARE(identityBlock(manager).value(QStringLiteral("manager_id")).toString(), QStringLiteral("qyuser_me"));
    QCOMPARE(identityBlock(manager).names().first(), QStringLiteral("user_id"));
    // Empty workspace and team fall back to "default" on both sides of the scope key.
    QCOMPARE(block.value(QStringLiteral("usage_scope_key")).toString(), QStringLiteral("default__default"));
    // The serialised block must hold no authorisation token text.
    QVERIFY(!block.toJson().contains("Bearer"));
}

// Runs the cases under a core application without a GUI, so the tests need no display.
QTEST_GUILESS_MAIN(TestUsageLedger)
#include "TestUsageLedger.moc"
