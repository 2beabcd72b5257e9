/*
 * Turns a moment into its operational day and that day's day, week, month and year keys. The
 * moment is first read as wall-clock time, either system local or in a given zone, and moved back
 * one calendar day if it falls before the cut-off hour. The resulting date is then formatted with
 * zero padding, and a week key reuses the day key of that date's Monday.
 */
#include "reporting/PeriodKeys.h"

namespace qy::period {
namespace {

QDate wallClockOperationalDate(const QDateTime &wall)
{
    const QDate d = wall.date();
    // At 02:59 the result is the previous calendar date; from 03:00 on, it is the same date.
    return wall.time().hour() < kDayCutoffHour ? d.addDays(-1) : d;
}

QString pad(int value, int width)
{
    // Left-pads with zeros to the given width in base 10, so pad(7, 2) gives "07" and pad(2025, 4)
    // is unchanged.
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

} // namespace

QDate operationalDate(const QDateTime &t) { return wallClockOperationalDate(t.toLocalTime()); }

QDate operationalDate(const QDateTime &t, const QTimeZone &zone)
{
    return wallClockOperationalDate(t.toTimeZone(zone));
}

// A Wednesday has dayOfWeek 3, so it moves back 2 days; a Sunday (7) moves back 6, and a Monday
// stays put.
QDate weekStart(QDate d) { return d.addDays(1 - d.dayOfWeek()); } // dayOfWeek: Monday = 1

QString dayKey(QDate d)
{
    return pad(d.year(), 4) + QLatin1Char('-') + pad(d.month(), 2) + QLatin1Char('-') + pad(d.day(), 2);
}

QString weekKey(QDate d) { return QStringLiteral("WEEK-") + dayKey(weekStart(d)); }

QString monthKey(QDate d) { return pad(d.year(), 4) + QLatin1Char('-') + pad(d.month(), 2); }

QString yearKey(QDate d) { return pad(d.year(), 4); }

namespace {
PeriodKeys keysOf(QDate d) { return {dayKey(d), weekKey(d), monthKey(d), yearKey(d)}; }
} // namespace

PeriodKeys periodKeys(const QDateTime &t) { return keysOf(operationalDate(t)); }

PeriodKeys periodKeys(const QDateTime &t, const QTimeZone &zone) { return keysOf(operationalDate(t, zone)); }

QString currentWeekKey(const QDateTime &t) { return weekKey(operationalDate(t)); }

QString currentMonthKey(const QDateTime &t) { return monthKey(operationalDate(t)); }

bool isLastDayOfMonth(QDate d) { return d.isValid() && d.day() == d.daysInMonth(); }

} // namespace qy::period
