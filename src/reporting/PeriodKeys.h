#pragma once
// Period keys shared by the counters, the usage ledger and the manager's
// monthly housekeeping. Contact centres run late shifts, so a working day
// does not end at midnight: the operational day ends at 03:00 local wall-clock
// time. Weeks start on Monday.
//
//   day   "2025-01-31"
//   week  "WEEK-2025-01-27"   (the day key of that week's Monday)
//   month "2025-01"
//   year  "2025"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace qy::period {

// Hour of the local day at which a new operational day begins.
inline constexpr int kDayCutoffHour = 3;

// The operational day of a moment, read on the local wall clock: before 03:00
// it still belongs to the previous calendar day. The wall clock (not a fixed
// three-hour shift of the instant) is used so that the cut-off stays at 03:00
// on the days the clocks change.
QDate operationalDate(const QDateTime &t);                         // system local time
QDate operationalDate(const QDateTime &t, const QTimeZone &zone);  // explicit zone

// The Monday of the week containing d.
QDate weekStart(QDate d);

QString dayKey(QDate d);
QString weekKey(QDate d);
QString monthKey(QDate d);
QString yearKey(QDate d);

struct PeriodKeys
{
    QString day;
    QString week;
    QString month;
    QString year;
};
PeriodKeys periodKeys(const QDateTime &t);
PeriodKeys periodKeys(const QDateTime &t, const QTimeZone &zone);

// The week key of a moment (local time), the one the counters compare.
QString currentWeekKey(const QDateTime &t);
// The month key of a moment (local time).
QString currentMonthKey(const QDateTime &t);

// True when d is the last calendar day of its month (apply it to an
// operational date for the "last day of the month" rule).
bool isLastDayOfMonth(QDate d);

} // namespace qy::period
