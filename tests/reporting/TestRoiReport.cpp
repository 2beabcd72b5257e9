// The ROI model: reporting ranges, effective assumptions, agent rows, team
// value, flags, insight lines and the formatting every value text uses.
#include "common/JsText.h"
#include "reporting/RoiReport.h"
#include "reporting/UsageReport.h"
#include "reporting/ValueFormat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace qy;

namespace {

// Builds a QDateTime in local time, so the range tests work in whole local days.
QDateTime local(int y, int mo, int d, int h, int mi = 0) { return QDateTime(QDate(y, mo, d), QTime(h, mi)); }

// A fixed "now" at noon, which every range, ledger entry and usage clock below is measured from.
const QDateTime kNow = local(2025, 3, 4, 12);

// teamId "Tier 1" is expected back as the slug "tier-1" in the report metadata.
IdentityValues me()
{
    IdentityValues id;
    id.userId = QStringLiteral("qyuser_me");
    id.deviceId = QStringLiteral("dev-me");
    id.deviceName = QStringLiteral("Desk 4");
    id.workspaceId = QStringLiteral("Acme Support");
    id.teamId = QStringLiteral("Tier 1");
    return id;
}

// Baseline inputs: the fixed now, this identity and an empty usage report made at the same clock.
// They have no ledger, QA runs or counters.
RoiInputs inputs()
{
    RoiInputs in;
    in.now = kNow;
    in.identity = me();
    in.usageReport = usage::emptyUsageReport(usage::UsageClock::at(kNow));
    return in;
}

// Makes n ledger entries for one identity, one minute apart going back from noon. This keeps up to
// 720 of them on the same day. Their ids "w0", "w1", … are all distinct.
QList<UsageLedgerEntry> wrapsToday(int n, const IdentityValues &id = me())
{
    QList<UsageLedgerEntry> out;
    for (int i = 0; i < n; ++i)
        out.append(usage::makeLedgerEntry(id, wrapValue(RoiConfig(), 30), kNow.addSecs(-60 * i),
                                          QStringLiteral("w%1").arg(i)));
    return out;
}

// Builds a QA event from raw JSON text. Text that is not valid JSON would give empty details.
// Unlike the dashboard helper, it sets no id.
QJsonObject qaRun(const QDateTime &ts, const char *details)
{
    return QJsonObject{{QStringLiteral("scope"), QStringLiteral("manager")},
                       {QStringLiteral("action"), QStringLiteral("qa_run")},
                       {QStringLiteral("ts"), isoUtcMs(ts)},
                       {QStringLiteral("details"), QJsonDocument::fromJson(details).object()}};
}

} // namespace

class TestRoiReport : public QObject
{
    Q_OBJECT
private slots:
    void reportingRange_data();
    void reportingRange();
    void measuredWrapTime_data();
    void measuredWrapTime();
    void noActivity();
    void teamValue();
    void agentRows();
    void qaAndRisk();
    void departments();
    void formatting_data();
    void formatting();
    void labels();
    void jsonUsesTheFieldNames();
};

// Each range ends on kNow's day and includes that whole day. For example, the last 7 days starts
// six days before. An unknown preset falls back to seven days. A custom start on a day that does
// not exist gives a one-day range on kNow's day, even though the end is valid. An empty custom end
// falls back to the seven-day window.
void TestRoiReport::reportingRange_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::newRow("last 7 days") << "last_7_days" << "" << "" << QDate(2025, 2, 26) << QDate(2025, 3, 4);
    QTest::newRow("unknown preset") << "fortnight" << "" << "" << QDate(2025, 2, 26) << QDate(2025, 3, 4);
    QTest::newRow("last 14 days") << "last_14_days" << "" << "" << QDate(2025, 2, 19) << QDate(2025, 3, 4);
    QTest::newRow("last 30 days") << "last_30_days" << "" << "" << QDate(2025, 2, 3) << QDate(2025, 3, 4);
    QTest::newRow("this month") << "this_month" << "" << "" << QDate(2025, 3, 1) << QDate(2025, 3, 4);
    QTest::newRow("custom") << "custom" << "2025-03-04" << "2025-03-10" << QDate(2025, 3, 4) << QDate(2025, 3, 10);
    QTest::newRow("custom, invalid date") << "custom" << "2025-02-30" << "2025-03-10" << QDate(2025, 3, 4)
                                          << QDate(2025, 3, 4);
    QTest::newRow("custom, missing date") << "custom" << "2025-03-01" << "" << QDate(2025, 2, 26)
                                          << QDate(2025, 3, 4);
}

void TestRoiReport::reportingRange()
{
    QFETCH(QString, preset);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    RoiConfig c;
    c.rangePreset = preset;
    c.customStart = start;
    c.customEnd = end;
    // The qy:: qualifier is needed because the test slot of the same name hides the free function.
    const ReportingRange r = qy::reportingRange(c, kNow);
    // Whole local calendar days, whatever the zone.
    QCOMPARE(r.start, QDateTime(from, QTime(0, 0)));
    // The end is the last millisecond of the day, and contains() must include the start and reject
    // the next midnight.
    QCOMPARE(r.end, QDateTime(to, QTime(23, 59, 59, 999)));
    QCOMPARE(r.label, localDateText(from) + QStringLiteral(" → ") + localDateText(to));
    QVERIFY(r.contains(QDateTime(from, QTime(0, 0)).toMSecsSinceEpoch()));
    QVERIFY(!r.contains(QDateTime(to.addDays(1), QTime(0, 0)).toMSecsSinceEpoch()));
}

// The default rows give 45 measured and 30 saved, which is consistent with a 75 s baseline. 700 ms
// is raised to 15 s, so 60 s is saved (75 − 15). 400 ms rounds to zero and is treated as no
// measurement. 90 s is capped at 75, so nothing is saved.
void TestRoiReport::measuredWrapTime_data()
{
    QTest::addColumn<qint64>("ms"); // -1: none this session
    QTest::addColumn<double>("measured");
    QTest::addColumn<double>("saved");
    QTest::newRow("none") << qint64(-1) << 45.0 << 30.0;
    QTest::newRow("700 ms counts as 15 s") << qint64(700) << 15.0 << 60.0;
    QTest::newRow("400 ms rounds to 0") << qint64(400) << 45.0 << 30.0;
    QTest::newRow("longer than the baseline") << qint64(90000) << 75.0 << 0.0;
}

void TestRoiReport::measuredWrapTime()
{
    QFETCH(qint64, ms);
    QFETCH(double, measured);
    QFETCH(double, saved);
    const EffectiveAssumptions a =
        effectiveAssumptions(RoiConfig(), ms < 0 ? std::nullopt : std::optional<qint64>(ms));
    QCOMPARE(a.measuredWrapSec, measured);
    QCOMPARE(a.defaultTimeSavedPerWrapSec, saved);
}

// With no activity, the report has the noData flag, no agent rows, the single team chart row and
// one insight line. The team name comes from the workspace id. A wage of 0 sets
// invalidAssumptions.
void TestRoiReport::noActivity()
{
    const RoiReport r = buildRoiReport(inputs());
    QVERIFY(r.flags.noData);
    QVERIFY(!r.flags.invalidAssumptions);
    QCOMPARE(r.teamSummary.totalWraps, 0.0);
    QCOMPARE(r.teamSummary.teamLaborValueSaved, 0.0);
    QVERIFY(r.agentRows.isEmpty());
    QCOMPARE(r.chartRows.size(), 1); // the team row is always there
    QCOMPARE(r.insightLines,
             QStringList{QStringLiteral("Not enough activity exists yet to compute a meaningful operational value report.")});
    QCOMPARE(r.metadata.teamDisplayName, QStringLiteral("Acme Support"));
    QCOMPARE(r.metadata.teamId, QStringLiteral("tier-1"));

    RoiInputs unpaid = inputs();
    unpaid.config.hourlyWage = 0;
    QVERIFY(buildRoiReport(unpaid).flags.invalidAssumptions);
}

void TestRoiReport::teamValue()
{
    RoiInputs in = inputs();
    in.ledger = wrapsToday(120);
    const RoiReport r = buildRoiReport(in);
    QCOMPARE(r.teamSummary.totalWraps, 120.0);
    QCOMPARE(r.teamSummary.totalTimeSavedHours, 1.0);
    QCOMPARE(value::currency(r.teamSummary.teamLaborValueSaved), QStringLiteral("$20.00"));
    QCOMPARE(value::currency(r.teamSummary.monthlyProductivityValue), QStringLiteral("$86.60"));
    QCOMPARE(value::currency(r.teamSummary.annualProductivityValue), QStringLiteral("$1,039.20"));
    QVERIFY(!r.flags.noData);
    QVERIFY(!r.flags.lowData);
    QCOMPARE(r.usageLedger.todayWraps, 120.0);
    QCOMPARE(r.usageLedger.rangeWraps, 120.0);
    QCOMPARE(r.usageLedgerDisplayMetrics.hoursRecovered, 1.0);
    QCOMPARE(r.insightLines.first(), QStringLiteral("Recovered 1.0 hours of documentation time in the selected range."));
    QCOMPARE(r.insightLines.at(1), QStringLiteral("Estimated productivity value recovered: $20.00."));
    // The agent row keeps the savings measured per wrap: 120 × 45 s, 120 × 25 cents.
    QCOMPARE(r.agentRows.size(), 1);
    QCOMPARE(r.agentRows[0].totalTimeSavedHours, 1.5);
    QCOMPARE(r.agentRows[0].laborValueSaved, 30.0);
    QCOMPARE(r.agentRows[0].productivityTier, QStringLiteral("High"));
    QCOMPARE(r.agentRows[0].agentDisplayName, QStringLiteral("Desk 4 • qyuser_me"));

    RoiInputs two = inputs();
    two.ledger = wrapsToday(2);
    QVERIFY(buildRoiReport(two).flags.lowData);

    // A refresh that brings zeros keeps the last numbers of the same periods.
    RoiInputs after = inputs();
    after.previousDisplayMetrics = r.guardedDisplayMetrics;
    const RoiReport kept = buildRoiReport(after);
    QVERIFY(kept.guardedDisplayMetrics.value(QLatin1String("guardedFromEmptyRefresh")).toBool());
    QCOMPARE(kept.usageLedger.todayWraps, 120.0);
}

// The usage report has two rows for qyuser_me (4 + 6 wraps, 180 + 270 s, 100 + 150 cents), a row
// with no user id, and one row for qyuser_two.
void TestRoiReport::agentRows()
{
    const usage::UsageClock clock = usage::UsageClock::at(kNow);
    RoiInputs in = inputs();
    // Two rows of the same user become one; a ledger row of a user the report
    // already has is left out.
    in.usageReport = usage::normalizeUsageReport(
        QJsonDocument::fromJson(R"({"ok":true,"agents":[)"
                                R"({"user_id":"qyuser_me","device_name":"localhost","wraps":4,"time_saved_sec":180,)"
                                R"("labor_value_cents":100,"week_wraps":4},)"
                                R"({"user_id":"qyuser_me","device_name":"Desk 4B","role":"manager","wraps":6,)"
                                R"("time_saved_sec":270,"labor_value_cents":150,"week_wraps":6},)"
                                R"({"device_name":"no user","wraps":50},)"
                                R"({"user_id":"qyuser_two","wraps":1,"time_saved_sec":45}]})")
            .object(),
        clock);
    in.ledger = wrapsToday(3);
    const RoiReport r = buildRoiReport(in);
    // The merged row has 10 wraps, $2.50 and 450 s / 10 = 45 s per wrap, with the named device and
    // the role taken from the second row. The row without a user id is dropped. The three ledger
    // wraps are not added, so the team total is 10 + 1 = 11.
    QCOMPARE(r.agentRows.size(), 2);
    const RoiAgentRow &mine = r.agentRows[0];
    QCOMPARE(mine.seatUserId, QStringLiteral("qyuser_me"));
    QCOMPARE(mine.wrapsGenerated, 10.0);
    QCOMPARE(mine.deviceName, QStringLiteral("Desk 4B"));
    QCOMPARE(mine.role, QStringLiteral("manager"));
    QCOMPARE(mine.laborValueSaved, 2.5);
    QCOMPARE(mine.timeSavedPerWrapSec, 45.0);
    QVERIFY(mine.fromUsageLedger);
    // Cents 0: the value follows the hours × wage × multiplier.
    QCOMPARE(r.agentRows[1].laborValueSaved, 0.25);
    QCOMPARE(r.agentRows[1].deviceName, QStringLiteral("Desk 4")); // unlabelled: this device's name
    QCOMPARE(r.usageLedger.weekWraps, 10.0);
    QCOMPARE(r.teamSummary.totalWraps, 11.0);
    QCOMPARE(r.teamSummary.activeAgents, 2.0);
}

// The January run is outside the seven-day range and is ignored. The two runs in range average (80
// + 91) / 2 = 85.5, which the insight line rounds to 86%. They carry 2 + 2 + 0 + 0 = 4 signals and
// 1 + 2 missing steps. The device comes from the only run that names one.
void TestRoiReport::qaAndRisk()
{
    RoiInputs in = inputs();
    in.qaRuns = {qaRun(local(2025, 3, 3, 10), R"({"ticketId":"T-1","qaScore":80,"riskCount":2,"complianceCount":2,)"
                                              R"("missingCount":1,"seatUserId":"agent_a","deviceName":"Desk 7"})"),
                 qaRun(local(2025, 3, 4, 10), R"({"ticketId":"T-2","qaScore":91,"riskCount":0,"complianceCount":0,)"
                                              R"("missingCount":2,"seatUserId":"agent_a"})"),
                 qaRun(local(2025, 1, 4, 10), R"({"ticketId":"old","qaScore":10,"seatUserId":"agent_a"})")};
    const RoiReport r = buildRoiReport(in);
    QCOMPARE(r.agentRows.size(), 1);
    const RoiAgentRow &row = r.agentRows[0];
    QCOMPARE(row.qaAudits, 2.0);
    QCOMPARE(row.wrapsGenerated, 2.0); // each audited wrap counts
    QCOMPARE(row.avgQaScore, 85.5);
    QCOMPARE(row.riskTier, QStringLiteral("High"));
    QCOMPARE(row.topCoachingCategory, QStringLiteral("Missing steps"));
    QCOMPARE(row.sourceTickets, (QStringList{"T-1", "T-2"}));
    QCOMPARE(row.role, QStringLiteral("manager"));
    QCOMPARE(row.agentDisplayName, QStringLiteral("Desk 7 • agent_a"));
    QCOMPARE(r.teamSummary.avgQaScore, 85.5);
    QCOMPARE(r.teamSummary.totalEnterpriseSignals, 4.0);
    // Hours, value and QA fill the three insight lines; the risk line would be the fourth.
    QCOMPARE(r.insightLines.size(), 3);
    QCOMPARE(r.insightLines.last(), QStringLiteral("Average QA score in this reporting window was 86%."));
    // With no wage and a 15 s baseline, the hours and value lines have nothing to report, so the
    // risk line becomes the last insight.
    RoiInputs free = in;
    free.config.hourlyWage = 0;
    free.config.manualWrapBaselineSec = 15; // no time saved either
    QCOMPARE(buildRoiReport(free).insightLines.last(),
             QStringLiteral("Risk and compliance markers remain visible, giving leadership a direct coaching and "
                            "governance trail."));

    // Only the device's counters: one row built from them.
    RoiInputs counters = inputs();
    // With no ledger or usage rows, the device's own counters make one row. It has 3 wraps, the
    // last QA score 70 as its only score, and the third RoiLastQa value, 2, as its missing steps.
    counters.analytics = QJsonObject{{QStringLiteral("wrapsGenerated"), 3},
                                     {QStringLiteral("wrapsWeekKey"), QStringLiteral("WEEK-2025-03-03")},
                                     {QStringLiteral("qaRuns"), 1},
                                     {QStringLiteral("lastQaScore"), 70}};
    counters.lastQa = RoiLastQa{1, 0, 2, QStringLiteral("T-9")};
    const RoiReport c = buildRoiReport(counters);
    QCOMPARE(c.agentRows.size(), 1);
    QCOMPARE(c.agentRows[0].wrapsGenerated, 3.0);
    QCOMPARE(c.agentRows[0].qaScores, QList<double>{70});
    QCOMPARE(c.agentRows[0].missingSteps, 2.0);
    QCOMPARE(c.agentRows[0].sourceTickets, QStringList{QStringLiteral("T-9")});
}

// Sales uses the agent row's 1.5 hours, which is 90 minutes: at 10 minutes per follow-up that is 9
// opportunities. At 0 minutes the count is 0. Finance gets its own wording, and an unknown
// department falls back to the support title.
void TestRoiReport::departments()
{
    RoiInputs in = inputs();
    in.config.department = QStringLiteral("sales");
    in.config.salesFollowUpMinutes = 10;
    in.ledger = wrapsToday(120); // 120 × 45 s = 1.5 row hours
    const RoiReport r = buildRoiReport(in);
    QCOMPARE(r.metadata.departmentTitle, QStringLiteral("Sales"));
    QVERIFY2(r.departmentSummary.contains(QLatin1String("approximately 90 minutes were recovered, supporting an "
                                                        "estimated 9 additional follow-up opportunities")),
             qPrintable(r.departmentSummary));
    in.config.salesFollowUpMinutes = 0;
    QVERIFY(buildRoiReport(in).departmentSummary.contains(QLatin1String("estimated 0 additional")));
    in.config.department = QStringLiteral("finance");
    QVERIFY(buildRoiReport(in).departmentSummary.contains(QLatin1String("rather than direct booked revenue")));
    in.config.department = QStringLiteral("anything");
    QCOMPARE(buildRoiReport(in).metadata.departmentTitle, QStringLiteral("Customer Support / Tech Support"));
}

// Under an hour is shown in whole minutes, with at least one minute: 0.001 h is 3.6 s but shows as
// "1 minute". Zero, negative and NaN hours all show "0.0 hours". 12.4 drops its decimal, while 1
// and 2.5 keep one decimal.
void TestRoiReport::formatting_data()
{
    QTest::addColumn<double>("hours");
    QTest::addColumn<QString>("text");
    QTest::newRow("0.25") << 0.25 << "15 minutes";
    QTest::newRow("1") << 1.0 << "1.0 hour";
    QTest::newRow("12.4") << 12.4 << "12 hours";
    QTest::newRow("0") << 0.0 << "0.0 hours";
    QTest::newRow("negative") << -2.0 << "0.0 hours";
    QTest::newRow("not a number") << std::nan("") << "0.0 hours";
    QTest::newRow("a few seconds") << 0.001 << "1 minute";
    QTest::newRow("2.5") << 2.5 << "2.5 hours";
}

void TestRoiReport::formatting()
{
    QFETCH(double, hours);
    QFETCH(QString, text);
    QCOMPARE(value::durationHours(hours), text);
}

// Currency rounds to cents and turns NaN and tiny negatives into $0.00. meanScore skips NaN: (80 +
// 91) / 2 = 85.5. reportLabel trims the text and turns runs of underscores and dashes into single
// spaces; a label made only of those becomes "Team total". The file name slug drops accents and
// punctuation.
void TestRoiReport::labels()
{
    QCOMPARE(value::currency(1234.5), QStringLiteral("$1,234.50"));
    QCOMPARE(value::currency(std::numeric_limits<double>::quiet_NaN()), QStringLiteral("$0.00"));
    QCOMPARE(value::currency(-0.001), QStringLiteral("$0.00"));
    QCOMPARE(value::round2(0.125), 0.13);
    QCOMPARE(value::meanScore({80, 91, std::nan("")}), 85.5);
    QCOMPARE(value::reportLabel(QStringLiteral("  billing__support--east ")), QStringLiteral("billing support east"));
    QCOMPARE(value::reportLabel(QStringLiteral("__")), QStringLiteral("Team total"));
    QCOMPARE(value::agentDisplayName(QString(), QString()), QStringLiteral("Unassigned seat"));
    QCOMPARE(value::agentDisplayName(QStringLiteral("front_desk"), QString()), QStringLiteral("front desk"));
    QCOMPARE(value::fileNameSlug(QStringLiteral("Café Support (East)"), QStringLiteral("workspace")),
             QStringLiteral("Cafe_Support_East"));
}

// Every top-level section must be present. The first agent row must keep its ledger flag and the
// raw usage object with its user_id.
void TestRoiReport::jsonUsesTheFieldNames()
{
    RoiInputs in = inputs();
    in.ledger = wrapsToday(1);
    const QJsonObject json = roiReportJson(buildRoiReport(in));
    for (const char *section : {"metadata", "recipient", "assumptions", "formulas", "flags", "teamSummary", "agentRows",
                                "chartRows", "insightLines", "departmentSummary", "usageLedger",
                                "usageLedgerDisplayMetrics", "disclaimers"})
        QVERIFY2(json.contains(QLatin1String(section)), section);
    const QJsonObject row = json.value(QLatin1String("agentRows")).toArray().first().toObject();
    QCOMPARE(row.value(QLatin1String("fromUsageLedger")), QJsonValue(true));
    QCOMPARE(row.value(QLatin1String("usage")).toObject().value(QLatin1String("user_id")).toString(),
             QStringLiteral("qyuser_me"));
    QCOMPARE(json.value(QLatin1String("formulas")).toObject().value(QLatin1String("monthlyProductivityValue")).toString(),
             QStringLiteral("Weekly Productivity Value × 4.33"));
}

// No widgets are used here, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestRoiReport)
#include "TestRoiReport.moc"
