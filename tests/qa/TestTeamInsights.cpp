// The team view of the audit history: insights, recommendations and their
// explanations, the performance map, the gauge texts and the audit trend
// export.
#include "common/JsText.h"
#include "qa/QaModel.h"
#include "qa/ScoreGauge.h"
#include "qa/TeamInsights.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>
#include <QtTest>

using namespace qy;

namespace {

// Fixed reference instant passed to every teamQaInsights call, so audit ages built from daysAgo
// and the 14-day window do not depend on the machine clock.
const QDateTime kNow = QDateTime(QDate(2026, 3, 20), QTime(12, 0), Qt::UTC);

// One audit as the rows describe it; brace initialisers fill the fields in order: age, score,
// risk, compliance, missing, ticket, grade.
struct Audit
{
    double daysAgo = 1;
    // Held as a QJsonValue so rows can pass a string or null score; QJsonValue() is null, not
    // undefined, so record still writes it as qaScore.
    QJsonValue score = 80;
    int risk = 0, compliance = 0, missing = 0;
    QString ticket;
    QString grade;
};

// Builds one qa_run history entry; n numbers the id, audit id and default ticket so records stay
// distinct. The timestamp is kNow minus the age in whole seconds, e.g. daysAgo 13.9 gives
// 1,200,960 seconds earlier.
QJsonObject record(const Audit &a, int n)
{
    QJsonObject details{{"ticketId", a.ticket.isEmpty() ? QStringLiteral("ZD-%1").arg(n) : a.ticket},
                        {"auditId", QStringLiteral("QY-%1").arg(n)},
                        {"riskCount", a.risk},
                        {"complianceCount", a.compliance},
                        {"missingCount", a.missing}};
    // Only an undefined score leaves the key out; null and non-number values are stored as given.
    if (!a.score.isUndefined())
        details.insert("qaScore", a.score);
    if (!a.grade.isEmpty())
        details.insert("grade", a.grade);
    return {{"id", QStringLiteral("id-%1").arg(n)},
            {"ts", isoUtcMs(kNow.addSecs(qint64(-a.daysAgo * 86400)))},
            {"scope", "manager"},
            {"action", "qa_run"},
            {"details", details}};
}

// Newest first, as the merged history is.
QJsonArray audits(const QList<Audit> &list)
{
    QJsonArray out;
    int n = 0;
    // Pre-increment starts numbering at 1 and keeps list order, so the first Audit becomes QY-1
    // and must be the newest.
    for (const Audit &a : list)
        out.append(record(a, ++n));
    return out;
}

// Same age for every entry and zero counters, so only the score varies between the built audits.
QList<Audit> scores(std::initializer_list<double> values, double daysAgo = 1)
{
    QList<Audit> out;
    for (double v : values)
        out.append({daysAgo, v});
    return out;
}

// Expected recommendation texts; rows compare them exactly, so the wording must match what
// teamQaInsights emits.
const QString kStrong = QStringLiteral(
    "Team quality is strong. Focus on keeping note detail and compliance consistency high.");
const QString kStable = QStringLiteral(
    "Team is stable overall, but there is room to tighten troubleshooting detail and wrap consistency.");
const QString kBelow = QStringLiteral(
    "Team QA score is below target. Prioritize structured coaching and note-quality refreshers.");
const QString kSlipping = QStringLiteral(
    "Action steps and troubleshooting depth appear to be slipping. Reinforce complete next-step notes.");
const QString kCompliance = QStringLiteral(
    "Compliance markers are showing up too often. Review policy phrasing and avoid risky promises.");
const QString kRisk = QStringLiteral(
    "Repeated red-flag triggers suggest managers should coach on language discipline and ticket wording.");
const QString kRetrain = QStringLiteral(
    "Repeated low scores detected. Consider targeted retraining for the weakest call categories.");
const QString kBreach = QStringLiteral(
    "Policy-breach frequency is elevated. Managers should focus on hard-stop rules and escalation discipline.");
const QString kFalse = QStringLiteral(
    "False or weak resolution patterns are rising. Coach agents to avoid unverified completion language.");

} // namespace

// Qt Test runs each *_data slot to build rows, then the slot of the same name once per row.
class TestTeamInsights : public QObject
{
    Q_OBJECT
private slots:
    void insights_data();
    void insights();
    void latestFallsBackToCounters();
    void explanations_data();
    void explanations();
    void performanceMapAndSelection();
    void gaugeTexts_data();
    void gaugeTexts();
    void trendExport();
};

void TestTeamInsights::insights_data()
{
    QTest::addColumn<QJsonArray>("history");
    // Total counts every audit in the history, old ones too.
    QTest::addColumn<int>("total");
    // Recent audits are those within 14 days, newest kept up to 24: 13.9 days is in, 15 is out.
    QTest::addColumn<int>("recent");
    // Average of recent scores, rounded to one decimal: 92, 95, 60 gives 82.33, stored as 82.3. A
    // string score is skipped and a null one counts 0, so n/a, 80, null gives (80 + 0) / 2 = 40.
    QTest::addColumn<double>("avg");
    // Recent scores below the low line: 60 and 69 count, 80 does not; the null scored 0 counts
    // too.
    QTest::addColumn<int>("low");
    // Starts at 100 and drops by the mean recent count: 14 per missing step, 20 per compliance
    // flag, 18 per risk flag, so compliance 1 and 0 gives 90 and risk 2 and 1 gives 100 - 27 = 73.
    // Old audits do not lower it.
    QTest::addColumn<QList<double>>("health"); // execution, compliance, risk
    // Percent of all audits, so one flagged audit out of two gives 50 and the single 15-day audit
    // out of three gives 100/3 for each rate.
    QTest::addColumn<QList<double>>("rates");  // breach, pressure, false resolution
    QTest::addColumn<QStringList>("recommendations");

    // With no audits, health stays 100, rates stay 0 and the only recommendation is the unlock
    // text.
    QTest::newRow("no audits") << QJsonArray() << 0 << 0 << 0.0 << 0 << QList<double>{100, 100, 100}
                               << QList<double>{0, 0, 0} << QStringList{QString(coaching::unlock)};
    QTest::newRow("92, 95 and 60") << audits(scores({92, 95, 60})) << 3 << 3 << 82.3 << 1
                                   << QList<double>{100, 100, 100} << QList<double>{0, 0, 0}
                                   << QStringList{kStable};
    QTest::newRow("strong team") << audits(scores({95, 91})) << 2 << 2 << 93.0 << 0 << QList<double>{100, 100, 100}
                                 << QList<double>{0, 0, 0} << QStringList{kStrong};
    // Mean missingCount 2 gives 100 - 14 x 2 = 72.
    QTest::newRow("missing steps mean 2")
        << audits({{1, 85, 0, 0, 1}, {2, 85, 0, 0, 3}}) << 2 << 2 << 85.0 << 0 << QList<double>{72, 100, 100}
        << QList<double>{0, 0, 50} << QStringList{kStable, kSlipping, kFalse};
    // All three scores are low, so repeatedLowScore holds and the retraining advice follows the
    // below-target one.
    QTest::newRow("three low scores")
        << audits(scores({65, 50, 69})) << 3 << 3 << 61.3 << 3 << QList<double>{100, 100, 100}
        << QList<double>{0, 0, 0} << QStringList{kBelow, kRetrain};
    QTest::newRow("compliance and risk")
        << audits({{1, 80, 2, 1, 0}, {1, 80, 1, 0, 0}}) << 2 << 2 << 80.0 << 0
        << QList<double>{100, 90, 73} << QList<double>{50, 0, 0} << QStringList{kStable, kRisk, kBreach};
    QTest::newRow("compliance health")
        << audits({{1, 90, 0, 2, 0}, {1, 90, 0, 0, 0}}) << 2 << 2 << 90.0 << 0
        << QList<double>{100, 80, 100} << QList<double>{50, 0, 0} << QStringList{kStrong, kBreach};
    // Old audits count in the total and the rates, not in the average.
    QTest::newRow("older than 14 days")
        << audits({{1, 90}, {13.9, 90}, {15, 10, 0, 1, 4, QString(), QStringLiteral("f")}}) << 3 << 2 << 90.0 << 0
        << QList<double>{100, 100, 100} << QList<double>{100.0 / 3, 100.0 / 3, 100.0 / 3}
        << QStringList{kStrong, kBreach, kFalse};
    // 30 audits in 14 days: the newest 24 count (24 x 90, then 6 x 0).
    QList<Audit> thirty = scores({90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90,
                                  90, 90, 90, 0, 0, 0, 0, 0, 0});
    // The six zero scores fall past the 24-audit cap, so the mean stays 90 while the total still
    // counts 30.
    QTest::newRow("30 audits in 14 days") << audits(thirty) << 30 << 24 << 90.0 << 0 << QList<double>{100, 100, 100}
                                          << QList<double>{0, 0, 0} << QStringList{kStrong};
    // A score that is not a number is left out of the mean; a missing one counts 0.
    QTest::newRow("unreadable and missing scores")
        << audits({{1, QJsonValue("n/a")}, {1, 80}, {1, QJsonValue()}}) << 3 << 3 << 40.0 << 1
        << QList<double>{100, 100, 100} << QList<double>{0, 0, 0} << QStringList{kBelow};
}

void TestTeamInsights::insights()
{
    QFETCH(QJsonArray, history);
    QFETCH(int, total);
    QFETCH(int, recent);
    QFETCH(double, avg);
    QFETCH(int, low);
    QFETCH(QList<double>, health);
    QFETCH(QList<double>, rates);
    QFETCH(QStringList, recommendations);
    // Empty counters, so the latest-audit fields come only from the history here.
    const TeamInsights t = teamQaInsights(history, QJsonObject(), kNow);
    QCOMPARE(t.totalAudits, total);
    QCOMPARE(t.recentEvents.size(), recent);
    QCOMPARE(t.avgScore, avg);
    QCOMPARE(t.lowScoreCount, low);
    // Three or more low scores set the repeated flag; the rows pin 1 as too few.
    QCOMPARE(t.repeatedLowScore, low >= 3);
    QCOMPARE(t.teamExecutionHealth, health[0]);
    QCOMPARE(t.teamComplianceHealth, health[1]);
    QCOMPARE(t.teamRiskHealth, health[2]);
    QCOMPARE(t.breachFrequency, rates[0]);
    QCOMPARE(t.pressureOverrideRate, rates[1]);
    QCOMPARE(t.falseResolutionRate, rates[2]);
    QCOMPARE(t.recommendations, recommendations);
    // The tone follows the rounded average through the same mapping the gauge uses.
    QCOMPARE(t.scoreTone, toneForScore(avg));
    if (recent > 0) {
        // The newest recent audit is the latest.
        QCOMPARE(t.recentEvents.first(), history.first().toObject());
        QVERIFY(t.hasLatestAudit());
    }
}

void TestTeamInsights::latestFallsBackToCounters()
{
    // lastQaAt is a display string and comes back verbatim, not parsed.
    const QJsonObject counters{{"lastQaScore", 77}, {"lastQaAt", "3/1/2026, 9:00:00 AM"}};
    // Only an old audit: the counters name the latest one.
    TeamInsights t = teamQaInsights(audits({{20, 55}}), counters, kNow);
    QCOMPARE(t.latestScore, 77.0);
    QCOMPARE(t.latestRunAt, QStringLiteral("3/1/2026, 9:00:00 AM"));
    // A recent audit wins over the counters.
    t = teamQaInsights(audits({{1, 91}}), counters, kNow);
    QCOMPARE(t.latestScore, 91.0);
    // A recent audit's timestamp is shown converted to local time by localDateTimeText.
    QCOMPARE(t.latestRunAt, localDateTimeText(kNow.addSecs(-86400).toLocalTime()));
    // Nothing at all.
    t = teamQaInsights(QJsonArray(), QJsonObject{{"lastQaScore", QJsonValue()}, {"lastQaAt", ""}}, kNow);
    QCOMPARE(t.latestScore, 0.0);
    QVERIFY(!t.hasLatestAudit());
}

void TestTeamInsights::explanations_data()
{
    QTest::addColumn<QString>("recommendation");
    QTest::addColumn<QString>("starts");
    // The expected prefix uses a typographic apostrophe, so a plain one would not match.
    QTest::newRow("below target") << kBelow << QStringLiteral("The team’s average QA score is lower than expected.");
    QTest::newRow("slipping") << kSlipping << QStringLiteral("Agents may be skipping steps");
    QTest::newRow("compliance") << kCompliance << QStringLiteral("Agents are using wording or actions");
    QTest::newRow("risk") << kRisk << QStringLiteral("Risky wording is appearing too often");
    QTest::newRow("retrain") << kRetrain << QStringLiteral("The same weak patterns");
    QTest::newRow("breach") << kBreach << QStringLiteral("Policy violations are showing up");
    QTest::newRow("false resolution") << kFalse << QStringLiteral("Agents may be writing notes that sound fully");
    QTest::newRow("strong") << kStrong << QStringLiteral("This is a positive signal.");
    QTest::newRow("stable") << kStable << QStringLiteral("The team is doing reasonably well");
    // Text that matches no known pattern gets the generic explanation.
    QTest::newRow("unlock: catch-all") << QString(coaching::unlock)
                                       << QStringLiteral("This recommendation points to a team pattern");
    // Matching ignores case, so upper-case words still pick the below-target explanation.
    QTest::newRow("any case") << QStringLiteral("BELOW TARGET") << QStringLiteral("The team’s average");
}

void TestTeamInsights::explanations()
{
    QFETCH(QString, recommendation);
    QFETCH(QString, starts);
    // Only the opening words are checked; the failure message prints the whole explanation.
    QVERIFY2(explainRecommendation(recommendation).startsWith(starts), qPrintable(explainRecommendation(recommendation)));
}

void TestTeamInsights::performanceMapAndSelection()
{
    // Three recent audits and one 30 days old; the old one must not appear in the map or be
    // selectable.
    const TeamInsights t = teamQaInsights(audits({{1, 92, 0, 0, 0, "A-1"}, {2, 60, 0, 0, 0, "A-2"},
                                                  {3, 95, 0, 0, 0, "A-3"}, {30, 10, 0, 0, 0, "OLD"}}),
                                          QJsonObject(), kNow);
    const QList<PerformanceGroup> map = performanceMap(t);
    // Three groups in fixed order: A with 92 and 95, passing with none, danger with the 60.
    QCOMPARE(map.size(), 3);
    QCOMPARE(map[0].label, QStringLiteral("A / High Performing"));
    QCOMPARE(map[0].audits.size(), 2);
    QCOMPARE(auditText(map[0].audits[0], QLatin1String("ticketId")), QStringLiteral("A-1")); // newest first
    QCOMPARE(map[1].key, QStringLiteral("passing"));
    QVERIFY(map[1].audits.isEmpty());
    QCOMPARE(map[2].tone, QStringLiteral("danger"));
    QCOMPARE(map[2].audits.size(), 1);

    // A ticket found among recent audits is returned as that audit.
    QCOMPARE(auditText(*selectedAudit(t, QStringLiteral("A-3")), QLatin1String("ticketId")), QStringLiteral("A-3"));
    // A ticket that is not among the recent audits falls back to the newest.
    QCOMPARE(auditText(*selectedAudit(t, QStringLiteral("OLD")), QLatin1String("ticketId")), QStringLiteral("A-1"));
    QCOMPARE(auditText(*selectedAudit(t, QString()), QLatin1String("ticketId")), QStringLiteral("A-1"));
    // With no recent audits there is nothing to select and a null pointer comes back.
    QVERIFY(!selectedAudit(teamQaInsights(QJsonArray(), QJsonObject(), kNow), QStringLiteral("A-1")));
    // Score 60 is listed as grade D, which sets where the D letter starts.
    QCOMPARE(selectedTicketLine(map[2].audits[0]), QStringLiteral("Selected ticket: A-2 • Grade D • 60%"));

    // The recent trend card.
    QJsonObject pending = record({1, 89.5, 2, 1, 3, QString()}, 9);
    QJsonObject details = pending.value("details").toObject();
    // toObject returns a copy, so details is edited and written back; an empty ticket shows as
    // pending.
    details.insert("ticketId", "");
    pending.insert("details", details);
    // 89.5 is rounded to 90 for display.
    QCOMPARE(trendCardTitle(pending), QStringLiteral("Ticket pending • 90%"));
    QCOMPARE(trendCardCounts(pending), QStringLiteral("Risk flags: 2 • Compliance flags: 1 • Missing steps: 3"));
    QCOMPARE(trendCardGrade(pending), QStringLiteral("B")); // no stored grade: the letter of 89.5
}

void TestTeamInsights::gaugeTexts_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("grade");
    QTest::addColumn<QString>("sublabel");
    QTest::addColumn<bool>("compact");
    QTest::addColumn<QString>("valueText");
    QTest::addColumn<QString>("subText");
    QTest::newRow("team average") << QString(gaugelabel::teamAverage) << 82.3 << false
                                  << QStringLiteral("82% Team is performing well • B") << false << QStringLiteral("82%")
                                  << QStringLiteral("82% Team is performing well • B");
    // In grade mode the team average still shows a percent; only the sublabel switches to the
    // letter.
    QTest::newRow("team average, grade mode") << QString(gaugelabel::teamAverage) << 82.3 << true << QString() << false
                                              << QStringLiteral("82%") << QStringLiteral("Team score • B");
    // A health gauge ignores the given sublabel and shows its own fixed caption.
    QTest::newRow("health gauge") << QString(gaugelabel::execution) << 72.0 << false
                                  << QStringLiteral("Depth + action quality") << false << QStringLiteral("72%")
                                  << QStringLiteral("Execution quality");
    // Values above 100 are clamped before formatting.
    QTest::newRow("clamped") << QString(gaugelabel::risk) << 140.0 << false << QStringLiteral("Risk stability") << false
                             << QStringLiteral("100%") << QStringLiteral("Risk stability");
    QTest::newRow("other label in grade mode") << QStringLiteral("Agent") << 61.0 << true << QString() << false
                                               << QStringLiteral("D") << QStringLiteral("Team score • D");
    // The value text rounds 59.5 to 60%, yet the letter is F while 60 earned D above, so the grade
    // uses the unrounded value.
    QTest::newRow("other label, compact") << QStringLiteral("Agent") << 59.5 << false << QString() << true
                                          << QStringLiteral("60%") << QStringLiteral("F");
}

void TestTeamInsights::gaugeTexts()
{
    QFETCH(QString, label);
    QFETCH(double, value);
    QFETCH(bool, grade);
    QFETCH(QString, sublabel);
    QFETCH(bool, compact);
    QFETCH(QString, valueText);
    QFETCH(QString, subText);
    QCOMPARE(gaugeValueText(label, value, grade ? GaugeMode::Grade : GaugeMode::Percent), valueText);
    QCOMPARE(gaugeSublabel(label, sublabel, value, compact), subText);
}

void TestTeamInsights::trendExport()
{
    // Late evening west of Greenwich is already the next day in UTC.
    const QDateTime evening(QDate(2026, 3, 4), QTime(23, 30), QTimeZone(-5 * 3600));
    // 23:30 at UTC-5 is 04:30 the next day in UTC, and the file name takes that date.
    QCOMPARE(auditTrendFileName(evening), QStringLiteral("Quillary_Audit_Trend_2026-03-05.json"));

    // Second audit is 40 days old and the third entry has no details object.
    QJsonArray history = audits({{1, 92, 1, 0, 2, "ZD-1", "A"}, {40, 55}});
    // A record without details still exports with the defaults.
    history.append(QJsonObject{{"id", "x"}, {"ts", "2026-01-02T03:04:05.000Z"}, {"scope", "manager"},
                               {"action", "qa_run"}});
    // Each level is a copy, so the edited details and record are written back in turn.
    QJsonObject withConfidence = history[0].toObject();
    QJsonObject d = withConfidence.value("details").toObject();
    d.insert("confidence", 0.9);
    d.insert("configVersion", "1.4");
    d.insert("matchedPolicies", QJsonArray{"Refunds"}); // not exported
    withConfidence.insert("details", d);
    history[0] = withConfidence;

    const QString text = auditTrendJson(history);
    // The export is pretty-printed with two-space indents and a fixed key order, so the prefix
    // check compares text, not parsed JSON.
    const QStringList expectedFirst = {
        QStringLiteral("[\n  {\n    \"ts\": \"%1\",").arg(history[0].toObject().value("ts").toString()),
        QStringLiteral("    \"ticketId\": \"ZD-1\","),
        QStringLiteral("    \"auditId\": \"QY-1\","),
        QStringLiteral("    \"qaScore\": 92,"),
        QStringLiteral("    \"grade\": \"A\","),
        QStringLiteral("    \"confidence\": 0.9,"),
        QStringLiteral("    \"riskCount\": 1,"),
        QStringLiteral("    \"complianceCount\": 0,"),
        QStringLiteral("    \"missingCount\": 2,"),
        QStringLiteral("    \"configVersion\": \"1.4\"\n  },"),
    };
    QVERIFY2(text.startsWith(expectedFirst.join(QLatin1Char('\n'))), qPrintable(text.left(400)));
    const QJsonArray parsed = QJsonDocument::fromJson(text.toUtf8()).array();
    // Export ignores the recent window and keeps every entry.
    QCOMPARE(parsed.size(), 3); // every audit, old ones too
    // Ten exported keys; matchedPolicies is dropped.
    QCOMPARE(parsed[0].toObject().keys().size(), 10);
    const QJsonObject empty = parsed[2].toObject();
    QCOMPARE(empty.value("ticketId").toString(), QString());
    QCOMPARE(empty.value("qaScore").toDouble(), 0.0);
    // The defaults hold no non-empty string for confidence or configVersion.
    QCOMPARE(empty.value("confidence").toString(), QString());
    QCOMPARE(empty.value("configVersion").toString(), QString());
    // Empty history exports a bare [] with no line breaks.
    QCOMPARE(auditTrendJson(QJsonArray()), QStringLiteral("[]"));
}

// Runs the tests with a console-only application object, no GUI needed.
QTEST_GUILESS_MAIN(TestTeamInsights)
#include "TestTeamInsights.moc"
