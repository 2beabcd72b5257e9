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
#include <QJsonValue>
#include <QString>
#include <QTimeZone>

#include <optional>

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
// The keys of a calendar date taken as it is (no cut-off): day buckets that
// carry only a date stand for that day, its week, month and year.
PeriodKeys periodKeysOfDate(QDate d);
// A "YYYY-MM-DD" text as a date; invalid when it has any other form.
QDate parseDayKey(QStringView text);

// The week key of a moment (local time), the one the counters compare.
QString currentWeekKey(const QDateTime &t);
// The month key of a moment (local time).
QString currentMonthKey(const QDateTime &t);

// True when d is the last calendar day of its month (apply it to an
// operational date for the "last day of the month" rule).
bool isLastDayOfMonth(QDate d);

// ---- time values of stored and received records ---------------------------
//
// Every time read from a ledger entry, a cached report or a team-service
// answer goes through one rule, so a count never moves between days because
// two readers disagreed: missing, empty, a number of 0 or less and the texts
// "0", "null", "undefined", "nan" (any case) are no time; a number below
// 100,000,000,000 is seconds since the epoch, a larger one milliseconds; any
// other text is read as a date (our own ISO form on a fast path).

// Milliseconds since the epoch, or none.
std::optional<qint64> parseUsageTime(const QJsonValue &value);
std::optional<qint64> parseUsageTime(QStringView text);
// The same as UTC ISO-8601 with milliseconds; empty for no time.
QString usageTimeIso(const QJsonValue &value);

} // namespace qy::period
