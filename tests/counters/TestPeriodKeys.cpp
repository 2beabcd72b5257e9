/*
 * Checks the period-key helpers, which map a moment to day, week, month and year keys. The
 * operational day starts at 03:00 rather than midnight. The data-driven test pins the New York
 * zone and moves the cut-off across month, year and week edges and both daylight-saving changes. A
 * second test uses the overloads without a zone, which follow the system zone, and a third covers
 * isLastDayOfMonth on its own and on an operational date.
 */
#include "counters/PeriodKeys.h"

#include <QtTest>

using namespace qy;

class TestPeriodKeys : public QObject
{
    Q_OBJECT
private slots:
    void keys_data();
    void keys();
    void localOverloadUsesSystemZone();
    void lastDayOfMonth();
};

// Times are given in New York wall-clock time (or as UTC where the wall clock
// is ambiguous), so the cut-off is checked across both clock changes.
void TestPeriodKeys::keys_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("day");
    QTest::addColumn<QString>("week");
    QTest::addColumn<QString>("month");
    QTest::addColumn<QString>("year");
    const QTimeZone ny("America/New_York");
    // at() builds a New York wall-clock time; utc() names an exact instant where the local reading
    // is missing or happens twice.
    const auto at = [&](int y, int mo, int d, int h, int mi) { return QDateTime(QDate(y, mo, d), QTime(h, mi), ny); };
    const auto utc = [](int y, int mo, int d, int h, int mi) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc());
    };

    QTest::newRow("02:59 belongs to yesterday") << at(2025, 1, 30, 2, 59) << "2025-01-29" << "WEEK-2025-01-27" << "2025-01" << "2025";
    QTest::newRow("03:00 starts the day") << at(2025, 1, 30, 3, 0) << "2025-01-30" << "WEEK-2025-01-27" << "2025-01" << "2025";
    QTest::newRow("month ends at 03:00") << at(2025, 2, 1, 2, 59) << "2025-01-31" << "WEEK-2025-01-27" << "2025-01" << "2025";
    // 02:00 on New Year's Day is still 2024-12-31, so day, month and year all fall back; the week
    // key is Monday 2024-12-30.
    QTest::newRow("year ends at 03:00") << at(2025, 1, 1, 2, 0) << "2024-12-31" << "WEEK-2024-12-30" << "2024-12" << "2024";
    QTest::newRow("new year after 03:00") << at(2025, 1, 1, 3, 0) << "2025-01-01" << "WEEK-2024-12-30" << "2025-01" << "2025";
    // A Monday before 03:00 is operationally Sunday, so it stays in the previous week, keyed by
    // Monday 2025-01-20.
    QTest::newRow("Monday 02:59 is still last week") << at(2025, 1, 27, 2, 59) << "2025-01-26" << "WEEK-2025-01-20" << "2025-01" << "2025";
    QTest::newRow("Monday 03:00 starts the week") << at(2025, 1, 27, 3, 0) << "2025-01-27" << "WEEK-2025-01-27" << "2025-01" << "2025";
    QTest::newRow("Sunday evening") << at(2025, 2, 2, 23, 59) << "2025-02-02" << "WEEK-2025-01-27" << "2025-02" << "2025";
    // Spring forward (2025-03-09, 02:00 EST -> 03:00 EDT).
    QTest::newRow("spring: 01:59 EST") << at(2025, 3, 9, 1, 59) << "2025-03-08" << "WEEK-2025-03-03" << "2025-03" << "2025";
    // 07:00 UTC is 03:00 EDT, the first minute after the jump, and it opens 2025-03-09.
    QTest::newRow("spring: 03:00 EDT") << utc(2025, 3, 9, 7, 0) << "2025-03-09" << "WEEK-2025-03-03" << "2025-03" << "2025";
    QTest::newRow("spring: 03:30 EDT") << at(2025, 3, 9, 3, 30) << "2025-03-09" << "WEEK-2025-03-03" << "2025-03" << "2025";
    // Fall back (2025-11-02, 02:00 EDT -> 01:00 EST): 01:30 happens twice.
    QTest::newRow("fall: first 01:30 (EDT)") << utc(2025, 11, 2, 5, 30) << "2025-11-01" << "WEEK-2025-10-27" << "2025-11" << "2025";
    QTest::newRow("fall: second 01:30 (EST)") << utc(2025, 11, 2, 6, 30) << "2025-11-01" << "WEEK-2025-10-27" << "2025-11" << "2025";
    QTest::newRow("fall: 02:59 EST") << utc(2025, 11, 2, 7, 59) << "2025-11-01" << "WEEK-2025-10-27" << "2025-11" << "2025";
    // 08:00 UTC is 03:00 EST; the repeated hour delays the new day by one real hour.
    QTest::newRow("fall: 03:00 EST") << utc(2025, 11, 2, 8, 0) << "2025-11-02" << "WEEK-2025-10-27" << "2025-11" << "2025";
}

void TestPeriodKeys::keys()
{
    QFETCH(QDateTime, time);
    QFETCH(QString, day);
    QFETCH(QString, week);
    QFETCH(QString, month);
    QFETCH(QString, year);
    const period::PeriodKeys k = period::periodKeys(time, QTimeZone("America/New_York"));
    QCOMPARE(k.day, day);
    QCOMPARE(k.week, week);
    QCOMPARE(k.month, month);
    QCOMPARE(k.year, year);
}

void TestPeriodKeys::localOverloadUsesSystemZone()
{
    const QDateTime local(QDate(2025, 4, 7), QTime(2, 59)); // a Monday, local wall clock
    // The two-argument QDateTime constructor uses local time, so 02:59 on Monday 2025-04-07 is
    // operationally Sunday 04-06, in the week of Monday 03-31; one minute later is the new week.
    QCOMPARE(period::operationalDate(local), QDate(2025, 4, 6));
    QCOMPARE(period::currentWeekKey(local), QStringLiteral("WEEK-2025-03-31"));
    QCOMPARE(period::currentWeekKey(local.addSecs(60)), QStringLiteral("WEEK-2025-04-07"));
    // 00:30 on 1 May still counts as 30 April, so the month key is April.
    QCOMPARE(period::currentMonthKey(QDateTime(QDate(2025, 5, 1), QTime(0, 30))), QStringLiteral("2025-04"));
    const QDateTime instant = QDateTime::currentDateTimeUtc();
    // For the same instant, the overload without a zone gives the same day key as an explicit
    // systemTimeZone() call.
    QCOMPARE(period::periodKeys(instant).day, period::periodKeys(instant, QTimeZone::systemTimeZone()).day);
}

void TestPeriodKeys::lastDayOfMonth()
{
    QVERIFY(period::isLastDayOfMonth(QDate(2024, 2, 29)));
    // 2025-02-27: a non-leap February ends on the 28th, while February 2024 ran to the 29th.
    QVERIFY(!period::isLastDayOfMonth(QDate(2025, 2, 28).addDays(-1)));
    QVERIFY(period::isLastDayOfMonth(QDate(2025, 2, 28)));
    // 01:00 on the 1st is still the last operational day of the previous month.
    QVERIFY(period::isLastDayOfMonth(period::operationalDate(QDateTime(QDate(2025, 7, 1), QTime(1, 0)))));
}

QTEST_GUILESS_MAIN(TestPeriodKeys)
#include "TestPeriodKeys.moc"
