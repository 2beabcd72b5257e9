// The agent's weekly wrap count and the snapshot texts, without widgets: a
// record from an earlier week counts as none, the usage ledger's own count
// wins when it exists, and each card falls back to its "nothing yet" text.
#include "counters/WeeklyCount.h"

#include <QJsonObject>
#include <QtTest>

#include <cmath>

using namespace qy;

// Exercises the pure weekly helpers with hand-built records; the current week key and the wrap
// count are fixed, so no clock or store is involved.
class TestWeeklyCount : public QObject
{
    Q_OBJECT
private slots:
    void wrapsThisWeek_data();
    void wrapsThisWeek();
    void snapshotTexts_data();
    void snapshotTexts();
};

void TestWeeklyCount::wrapsThisWeek_data()
{
    QTest::addColumn<QJsonObject>("record");
    // NaN in this column stands for no ledger value; the test turns it into std::nullopt.
    QTest::addColumn<double>("ledger"); // NaN: no ledger
    QTest::addColumn<double>("expected");
    const double none = std::nan("");
    const QJsonObject thisWeek{{"wrapsWeekKey", "WEEK-2026-12-14"}, {"wrapsGenerated", 5}};
    const QJsonObject lastWeek{{"wrapsWeekKey", "WEEK-2026-12-07"}, {"wrapsGenerated", 9}};
    QTest::newRow("this week") << thisWeek << none << 5.0;
    // A record keyed to an earlier week counts as 0, however many wraps it holds.
    QTest::newRow("last week rolls over to none") << lastWeek << none << 0.0;
    QTest::newRow("empty record") << QJsonObject() << none << 0.0;
    // A numeric string is read as its number, while text that is not a number counts as 0.
    QTest::newRow("count as text") << QJsonObject{{"wrapsWeekKey", "WEEK-2026-12-14"}, {"wrapsGenerated", "3"}} << none << 3.0;
    QTest::newRow("damaged count") << QJsonObject{{"wrapsWeekKey", "WEEK-2026-12-14"}, {"wrapsGenerated", "x"}} << none << 0.0;
    // When a ledger value is present it is returned even though the record is from last week: 4,
    // not 0 or 9.
    QTest::newRow("ledger wins") << lastWeek << 4.0 << 4.0;
}

void TestWeeklyCount::wrapsThisWeek()
{
    QFETCH(QJsonObject, record);
    QFETCH(double, ledger);
    QFETCH(double, expected);
    // std::isnan is needed because NaN never compares equal to itself.
    const std::optional<double> fromLedger = std::isnan(ledger) ? std::nullopt : std::optional<double>(ledger);
    QCOMPARE(weekly::wrapsThisWeek(record, QStringLiteral("WEEK-2026-12-14"), fromLedger), expected);
}

void TestWeeklyCount::snapshotTexts_data()
{
    QTest::addColumn<QJsonObject>("record");
    QTest::addColumn<QStringList>("texts"); // badge, wraps, hint, qa, hint, score, hint, version, hint
    QTest::newRow("fresh device") << QJsonObject()
                                  << QStringList{"2 wraps this week", "2", "Resets weekly • no generations yet", "0",
                                                 "No audits yet", "0", "No team score history", "9", "No sync recorded"};
    // avgQaScore fills the score card while lastQaScore appears only in its hint;
    // configVersionSeen 12 replaces the active 9.
    QTest::newRow("busy device") << QJsonObject{{"lastGeneratedAt", "10:02"}, {"qaRuns", 4}, {"lastQaAt", "11:00"},
                                                {"avgQaScore", 87.5}, {"lastQaScore", 90}, {"configVersionSeen", 12},
                                                {"lastRemoteSyncAt", "09:00"}}
                                 << QStringList{"2 wraps this week", "2", "Resets weekly • last run 10:02", "4",
                                                "Last audit 11:00", "87.5", "Latest team score 90", "12", "Last sync 09:00"};
    // A configVersionSeen of 0 is treated like an absent one, so the active version 9 that is
    // passed in is shown.
    QTest::newRow("version zero uses the active one") << QJsonObject{{"configVersionSeen", 0}}
                                                      << QStringList{"2 wraps this week", "2",
                                                                     "Resets weekly • no generations yet", "0",
                                                                     "No audits yet", "0", "No team score history", "9",
                                                                     "No sync recorded"};
}

void TestWeeklyCount::snapshotTexts()
{
    QFETCH(QJsonObject, record);
    QFETCH(QStringList, texts);
    // The wrap count 2 comes from the caller, not the record, which is why every row shows 2 in
    // the badge and the wraps text.
    const weekly::SnapshotTexts t = weekly::snapshotTexts(record, 2, QStringLiteral("9"));
    // Packs the fields in the same order as the texts column, so one comparison covers every card.
    QCOMPARE((QStringList{t.badge, t.wraps, t.wrapsHint, t.qaRuns, t.qaHint, t.teamScore, t.teamScoreHint,
                          t.configVersion, t.configHint}),
             texts);
}

QTEST_GUILESS_MAIN(TestWeeklyCount)
#include "TestWeeklyCount.moc"
