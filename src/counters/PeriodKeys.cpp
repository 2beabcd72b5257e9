/*
 * Turns moments into operational day, week, month and year keys, and reads stored time values as
 * epoch milliseconds. A moment is first read on a wall clock, local or in a given zone. Before
 * 03:00 it steps back one day, and the resulting date yields zero-padded keys, with weeks named
 * after their Monday. parseUsageTime takes JSON numbers as seconds or milliseconds. Texts first
 * try an exact parser for the fixed 24-character UTC ISO form, then trimming, the "no time" words
 * and general date parsing.
 */
#include "counters/PeriodKeys.h"

#include "common/JsText.h"

#include <cmath>

namespace qy::period {
namespace {

QDate wallClockOperationalDate(const QDateTime &wall)
{
    const QDate d = wall.date();
    // Example: 2025-03-04 02:59 local gives 2025-03-03; 03:00 gives 2025-03-04.
    return wall.time().hour() < kDayCutoffHour ? d.addDays(-1) : d;
}

QString pad(int value, int width)
{
    // A positive width right-aligns with '0' fill, so year 987 becomes "0987" and month 1 becomes
    // "01".
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

} // namespace

QDate operationalDate(const QDateTime &t) { return wallClockOperationalDate(t.toLocalTime()); }

QDate operationalDate(const QDateTime &t, const QTimeZone &zone)
{
    return wallClockOperationalDate(t.toTimeZone(zone));
}

// Example: Friday 2025-01-31 has dayOfWeek 5, so addDays(-4) gives Monday 2025-01-27. A Sunday
// moves back 6 days.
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

PeriodKeys periodKeysOfDate(QDate d) { return keysOf(d); }

QDate parseDayKey(QStringView text)
{
    // Only the exact "YYYY-MM-DD" shape passes; "2025-1-31" is rejected here.
    if (text.size() != 10 || text[4] != QLatin1Char('-') || text[7] != QLatin1Char('-'))
        return {};
    for (qsizetype i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return {};
    // Every digit was checked, so toInt cannot fail. An impossible date such as "2025-02-30"
    // yields an invalid QDate.
    return QDate(text.left(4).toInt(), text.mid(5, 2).toInt(), text.mid(8, 2).toInt());
}

PeriodKeys periodKeys(const QDateTime &t, const QTimeZone &zone) { return keysOf(operationalDate(t, zone)); }

QString currentWeekKey(const QDateTime &t) { return weekKey(operationalDate(t)); }

QString currentMonthKey(const QDateTime &t) { return monthKey(operationalDate(t)); }

bool isLastDayOfMonth(QDate d) { return d.isValid() && d.day() == d.daysInMonth(); }

namespace {

// The latest moment JavaScript dates can hold; anything beyond is no time.
constexpr double kMaxTimeMs = 8.64e15;

std::optional<qint64> fromEpochNumber(double n)
{
    if (!std::isfinite(n) || n <= 0)
        return std::nullopt;
    // Example: 1700000000 is taken as seconds and becomes 1,700,000,000,000 ms. A value of 1e11 or
    // more is already milliseconds.
    const double ms = n < 1e11 ? n * 1000.0 : n;
    if (ms > kMaxTimeMs)
        return std::nullopt;
    // Fractions of a millisecond are dropped toward zero.
    return qint64(std::trunc(ms));
}

// Returns -1 on any non-digit; every caller checks for a negative result.
int digits(QStringView s, qsizetype from, qsizetype count)
{
    int v = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = s[i].unicode();
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// "2025-03-04T02:59:00.000Z", the form every entry of ours is written in.
std::optional<qint64> fastIsoUtc(QStringView s)
{
    if (s.size() != 24 || s[4] != QLatin1Char('-') || s[7] != QLatin1Char('-') || s[10] != QLatin1Char('T')
        || s[13] != QLatin1Char(':') || s[16] != QLatin1Char(':') || s[19] != QLatin1Char('.')
        || s[23] != QLatin1Char('Z'))
        return std::nullopt;
    // Month and day are not range-checked here; QDate's validity check below rejects values such
    // as month 13.
    const int y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
    const int h = digits(s, 11, 2), mi = digits(s, 14, 2), sec = digits(s, 17, 2), ms = digits(s, 20, 3);
    if (y < 0 || mo < 0 || d < 0 || h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 || sec > 59 || ms < 0)
        return std::nullopt;
    const QDate date(y, mo, d);
    if (!date.isValid())
        return std::nullopt;
    constexpr qint64 unixEpochJulianDay = 2440588;
    const qint64 days = date.toJulianDay() - unixEpochJulianDay;
    // Example: 1970-01-02T00:00:00.000Z is 1 day after the epoch, which gives 86,400,000.
    return ((days * 24 + h) * 60 + mi) * 60000LL + sec * 1000LL + ms;
}

} // namespace

std::optional<qint64> parseUsageTime(QStringView raw)
{
    // The fast path sees the raw text. Padded or other forms go to the trimmed, general path.
    if (const auto fast = fastIsoUtc(raw))
        return fast;
    const QString text = jsTrim(raw);
    if (text.isEmpty())
        return std::nullopt;
    for (const char *none : {"0", "null", "undefined", "nan"})
        if (text.compare(QLatin1String(none), Qt::CaseInsensitive) == 0)
            return std::nullopt;
    const auto parsed = parseTimeValue(text);
    if (!parsed || !parsed->isValid())
        return std::nullopt;
    const qint64 ms = parsed->toMSecsSinceEpoch();
    // A text date before 1970 may give negative milliseconds within the range, while a numeric
    // value of 0 or less is no time.
    if (std::abs(double(ms)) > kMaxTimeMs)
        return std::nullopt;
    return ms;
}

std::optional<qint64> parseUsageTime(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Double:
        return fromEpochNumber(value.toDouble());
    case QJsonValue::String:
        return parseUsageTime(QStringView(value.toString()));
    // Null, bool, array, object and undefined values are no time.
    default:
        return std::nullopt;
    }
}

QString usageTimeIso(const QJsonValue &value)
{
    const auto ms = parseUsageTime(value);
    // An empty string stands for no time.
    return ms ? isoUtcMs(*ms) : QString();
}

} // namespace qy::period
