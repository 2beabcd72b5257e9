/*
 * Turns usage reports that arrive as loosely shaped JSON into one normalized shape, and derives
 * team and member views from it. Counts are read through count and firstCount, which accept
 * several spellings and turn anything non-numeric or negative into zero. readSummary and
 * finishSummary build each summary's fields. When day buckets are present, they replace the period
 * counts by matching their period keys against a UsageClock snapshot. normalizeUsageReport
 * assembles totals, agent rows, the range record and the daily list, and withMirrors then copies
 * totals into top-level aliases; scopeFilteredReport, combineReceivedReport, the plausibility
 * checks and attachUsageToMembers all work on that normalized output.
 */
#include "reporting/UsageReport.h"

#include "common/JsText.h"
#include "reporting/RoiConfig.h"
#include "reporting/ValueFormat.h"
#include "workspace/Scope.h"

#include <QSet>

#include <cmath>

namespace qy::usage {
namespace {

// Output field names of a normalized summary. Readers in this file look values up by these names,
// whatever spelling the source used.
const QString kWraps = QStringLiteral("wraps");
const QString kTotalWraps = QStringLiteral("total_wraps");
const QString kTimeSaved = QStringLiteral("time_saved_sec");
const QString kHours = QStringLiteral("time_saved_hours");
const QString kCents = QStringLiteral("labor_value_cents");
const QString kValue = QStringLiteral("labor_value");
const QString kAvg = QStringLiteral("avg_wrap_duration_sec");
const QString kLast = QStringLiteral("last_wrap_at");
const QString kLastIso = QStringLiteral("last_wrap_at_iso");

// Snake-case count field of a period; for example, "week" gives "week_wraps".
QString periodField(const QString &period) { return period + QStringLiteral("_wraps"); }

// Undefined (a missing key) and null count as absent. False, 0 and "" are present, so they end a
// first-present search.
bool present(const QJsonValue &v) { return !v.isUndefined() && !v.isNull(); }

// Number() of a value; not a number, missing or negative gives 0.
double count(const QJsonValue &v)
{
    // Example: 7.5 stays 7.5, while -2, NaN and infinity all become 0, so sums built from counts
    // never go negative.
    const double n = toJsNumber(v);
    return (std::isfinite(n) && n > 0) ? n : 0;
}

// The first present member among the names, as a count.
double firstCount(const QJsonObject &o, std::initializer_list<const char *> names, bool *found = nullptr)
{
    // Names are tried in order and the first present one decides, even if it counts as 0. A
    // "wraps" of -1 therefore hides a valid count under a later name.
    for (const char *n : names) {
        const QJsonValue v = o.value(QLatin1String(n));
        if (present(v)) {
            if (found)
                *found = true;
            return count(v);
        }
    }
    // found tells the caller whether any name was present; readSummary uses it to choose between
    // cents and whole-unit fields.
    if (found)
        *found = false;
    return 0;
}

QJsonValue firstPresent(const QJsonObject &o, std::initializer_list<const char *> names)
{
    // Returns the raw value rather than a count, so callers can parse times or dates from it.
    for (const char *n : names) {
        const QJsonValue v = o.value(QLatin1String(n));
        if (present(v))
            return v;
    }
    return QJsonValue(QJsonValue::Undefined);
}

// A scalar id as text ("" for anything else).
QString idText(const QJsonValue &v)
{
    // Strings are trimmed and numbers turned to text. Booleans, objects, arrays and null give an
    // empty string, which every caller treats as no id.
    if (v.isString())
        return jsTrim(v.toString());
    if (v.isDouble())
        return jsNumberText(v.toDouble());
    return QString();
}

QJsonObject objectAt(const QJsonObject &o, const char *name)
{
    // A missing or non-object member yields an empty object, so callers can chain lookups without
    // type checks.
    const QJsonValue v = o.value(QLatin1String(name));
    return v.isObject() ? v.toObject() : QJsonObject();
}

// The scope object of an item: its own `scope`, else `meta.scope`, else
// `metadata.scope`.
QJsonObject itemScope(const QJsonObject &item)
{
    // The item's own scope wins even over a meta or metadata scope, and only objects are accepted
    // at each level.
    if (item.value(QLatin1String("scope")).isObject())
        return objectAt(item, "scope");
    for (const char *holder : {"meta", "metadata"}) {
        const QJsonValue s = objectAt(item, holder).value(QLatin1String("scope"));
        if (s.isObject())
            return s.toObject();
    }
    return {};
}

// The first non-empty id among the names on the item, then on its scope.
QString firstId(const QJsonObject &item, const QJsonObject &scope, std::initializer_list<const char *> names)
{
    // Every name is tried on the item before any name on the scope, so an item's last-listed name
    // beats the scope's first-listed one.
    for (const QJsonObject *o : {&item, &scope}) {
        for (const char *n : names) {
            const QString t = idText(o->value(QLatin1String(n)));
            if (!t.isEmpty())
                return t;
        }
    }
    return QString();
}

// ---- day buckets -----------------------------------------------------------

struct Bucket
{
    // The raw bucket object; bucketsJson copies it into the output before overlaying derived
    // fields.
    QJsonObject source;
    // Count from the first present of the wrap-count names tried in gatherFrom.
    double wraps = 0;
    // Empty when neither a time nor a date key parses. Such a bucket still appears in the daily
    // list but counts toward no period.
    std::optional<period::PeriodKeys> keys;
};

void gatherFrom(const QJsonObject &o, QList<Bucket> &out)
{
    // Both list names are read, and their buckets are appended to the same list.
    for (const char *list : {"daily", "buckets"}) {
        const QJsonValue v = o.value(QLatin1String(list));
        if (!v.isArray())
            continue;
        for (const QJsonValue &item : v.toArray()) {
            if (!item.isObject())
                continue;
            Bucket b;
            b.source = item.toObject();
            b.wraps = firstCount(b.source, {"wraps", "wrap_count", "wrapCount", "total_wraps", "totalWraps", "count",
                                            "completed_wraps", "completedWraps"});
            const QJsonValue moment = firstPresent(
                b.source, {"occurred_at", "occurredAt", "timestamp", "ts", "last_wrap_at", "lastWrapAt"});
            // A present time decides alone: if it fails to parse, the date-key fields are not
            // consulted and the bucket stays without keys.
            if (present(moment)) {
                if (const auto ms = period::parseUsageTime(moment))
                    b.keys = period::periodKeys(QDateTime::fromMSecsSinceEpoch(*ms));
            } else {
                // Only string date fields are tried, and the first that parses as a valid day
                // supplies the keys.
                for (const char *n : {"date_key", "dateKey", "day_key", "dayKey", "usage_date", "usageDate", "date",
                                      "day"}) {
                    const QJsonValue d = b.source.value(QLatin1String(n));
                    if (!d.isString())
                        continue;
                    const QDate date = period::parseDayKey(jsTrim(d.toString()));
                    if (date.isValid()) {
                        b.keys = period::periodKeysOfDate(date);
                        break;
                    }
                }
            }
            // Every object in a list is kept, dated or not.
            out.append(b);
        }
    }
}

// Buckets at the top level and under usage, totals and summary.
QList<Bucket> gatherBuckets(const QJsonObject &source)
{
    QList<Bucket> out;
    // Holders that are missing or not objects give empty objects, which add nothing.
    gatherFrom(source, out);
    for (const char *holder : {"usage", "totals", "summary"})
        gatherFrom(objectAt(source, holder), out);
    return out;
}

// Each bucket adds its count to every period whose current key is its own.
void applyBuckets(QJsonObject &summary, const QList<Bucket> &buckets, const UsageClock &clock)
{
    // Slots follow periodNames order: today, week, month, year. A bucket from the current day
    // usually matches all four keys and is added to each slot.
    double counts[4] = {0, 0, 0, 0};
    for (const Bucket &b : buckets) {
        if (!b.keys)
            continue;
        if (b.keys->day == clock.keys.day)
            counts[0] += b.wraps;
        if (b.keys->week == clock.keys.week)
            counts[1] += b.wraps;
        if (b.keys->month == clock.keys.month)
            counts[2] += b.wraps;
        if (b.keys->year == clock.keys.year)
            counts[3] += b.wraps;
    }
    // These inserts overwrite the period counts read by readSummary. A non-empty bucket list with
    // no dated bucket therefore sets all four to 0.
    for (int i = 0; i < 4; ++i)
        summary.insert(periodField(periodNames().at(i)), counts[i]);
}

QJsonArray bucketsJson(const QList<Bucket> &buckets)
{
    QJsonArray out;
    for (const Bucket &b : buckets) {
        // Fields of the finished summary replace same-named source fields; any other source fields
        // are kept as received.
        QJsonObject o = b.source;
        QJsonObject s = readSummary(b.source);
        // The bucket's own count is its wraps, whichever name carried it.
        s.insert(kWraps, b.wraps);
        s.insert(kTotalWraps, b.wraps);
        // Finishing again recomputes hours and value after wraps and total_wraps were overwritten.
        s = finishSummary(s);
        for (auto it = s.begin(); it != s.end(); ++it)
            o.insert(it.key(), it.value());
        QString dateKey;
        // The first date field that parses as a day is used as written. Otherwise the day key
        // derived from the bucket's time is used, otherwise an empty string, so date_key is always
        // set.
        for (const char *n : {"date_key", "dateKey", "day_key", "dayKey", "usage_date", "usageDate", "date", "day"}) {
            const QString t = idText(b.source.value(QLatin1String(n)));
            if (period::parseDayKey(t).isValid()) {
                dateKey = t;
                break;
            }
        }
        if (dateKey.isEmpty() && b.keys)
            dateKey = b.keys->day;
        o.insert(QStringLiteral("date_key"), dateKey);
        out.append(o);
    }
    return out;
}

// The privacy label as received, kept short: it is shown in the status line.
QString boundedPrivacy(const QString &text) { return collapseWhitespace(QStringView(text).left(120)); }

// Missing or unparseable last-wrap times give -1, which sumSummaries then ranks below every parsed
// time.
double latestMs(const QJsonObject &s)
{
    const auto ms = period::parseUsageTime(s.value(kLast));
    return ms ? double(*ms) : -1;
}

} // namespace

UsageClock UsageClock::at(const QDateTime &now)
{
    // The clock fixes now and its keys once, so all comparisons made with one clock agree even if
    // real time crosses a period boundary.
    UsageClock c;
    c.now = now;
    c.nowMs = now.toMSecsSinceEpoch();
    c.keys = period::periodKeys(now);
    return c;
}

const QStringList &periodNames()
{
    // The order matters: applyBuckets, sumSummaries and scopeFilteredReport index four-slot arrays
    // by it.
    static const QStringList names = {QStringLiteral("today"), QStringLiteral("week"), QStringLiteral("month"),
                                      QStringLiteral("year")};
    return names;
}

QString currentKey(const UsageClock &clock, const QString &p)
{
    if (p == QLatin1String("today"))
        return clock.keys.day;
    if (p == QLatin1String("week"))
        return clock.keys.week;
    if (p == QLatin1String("month"))
        return clock.keys.month;
    // Any name other than today, week or month falls through to the year key.
    return clock.keys.year;
}

// ---- summaries -------------------------------------------------------------

QJsonObject zeroSummary() { return finishSummary(readSummary(QJsonObject())); }

QJsonObject readSummary(const QJsonObject &src)
{
    QJsonObject s;
    // wraps and total_wraps try the same names in a different order, so a source with only one of
    // them gives both fields the same value.
    s.insert(kWraps, firstCount(src, {"wraps", "total_wraps", "totalWraps", "wrapCount", "wrap_count"}));
    s.insert(kTotalWraps, firstCount(src, {"total_wraps", "totalWraps", "wraps", "wrapCount", "wrap_count"}));
    // Each period count comes from the snake field, then the camel field, then a nested object.
    // The first nested holder that is an object ends the search, even when it carries no count.
    for (const QString &p : periodNames()) {
        double n = 0;
        const QJsonValue snake = src.value(periodField(p));
        const QJsonValue camel = src.value(p + QStringLiteral("Wraps"));
        if (present(snake)) {
            n = count(snake);
        } else if (present(camel)) {
            n = count(camel);
        } else {
            for (const QString &holder : {p, p + QStringLiteral("_summary"), p + QStringLiteral("Summary")}) {
                const QJsonValue nested = src.value(holder);
                if (nested.isObject()) {
                    n = firstCount(nested.toObject(), {"wraps", "total_wraps", "totalWraps", "wrap_count", "wrapCount"});
                    break;
                }
            }
        }
        s.insert(periodField(p), n);
    }
    s.insert(kTimeSaved, firstCount(src, {"time_saved_sec", "timeSavedSec"}));
    bool haveCents = false;
    double cents = firstCount(src, {"labor_value_cents", "laborValueCents"}, &haveCents);
    // Cents are used when any cents name is present; otherwise whole units are scaled, so a
    // labor_value of 12.5 gives 1250 cents.
    if (!haveCents)
        cents = firstCount(src, {"labor_value", "laborValue"}) * 100;
    s.insert(kCents, cents);
    s.insert(kAvg, firstCount(src, {"avg_wrap_duration_sec", "avgWrapDurationSec", "wrap_duration_sec",
                                    "wrapDurationSec"}));
    // The first present of the four time fields goes to usageTimeIso, and an empty result is
    // stored as null.
    const QString last = period::usageTimeIso(firstPresent(src, {"last_wrap_at", "last_wrap_at_iso", "lastWrapAt",
                                                                 "lastWrapAtIso"}));
    s.insert(kLast, last.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(last));
    return finishSummary(s);
}

QJsonObject withTodayReset(QJsonObject summary, const UsageClock &clock)
{
    // Example: a last wrap yesterday, with now on today's key, zeroes today_wraps and any nested
    // today.wraps. A missing or unparseable time leaves the summary unchanged.
    const auto ms = period::parseUsageTime(summary.value(kLast));
    if (ms && period::periodKeys(QDateTime::fromMSecsSinceEpoch(*ms)).day != clock.keys.day) {
        summary.insert(QStringLiteral("today_wraps"), 0);
        const QJsonValue nested = summary.value(QLatin1String("today"));
        if (nested.isObject()) {
            QJsonObject t = nested.toObject();
            t.insert(kWraps, 0);
            summary.insert(QStringLiteral("today"), t);
        }
    }
    return summary;
}

QJsonObject finishSummary(QJsonObject s)
{
    // Derived fields are always recomputed from seconds and cents, so stale derived values in the
    // input are discarded. For example, 5400 seconds gives 1.5 hours, and 1250 cents gives a
    // labor_value of 12.5.
    const double sec = value::round2(count(s.value(kTimeSaved)));
    const double cents = jsRound(count(s.value(kCents)));
    s.insert(kTimeSaved, sec);
    s.insert(kHours, value::roundTo(sec / 3600, 3));
    s.insert(kCents, cents);
    s.insert(kValue, value::round2(cents / 100));
    s.insert(kAvg, value::round2(count(s.value(kAvg))));
    const QJsonValue last = s.value(kLast);
    // Non-string times become null, and last_wrap_at_iso always mirrors last_wrap_at.
    s.insert(kLast, last.isString() ? last : QJsonValue(QJsonValue::Null));
    s.insert(kLastIso, s.value(kLast));
    return s;
}

QJsonObject sumSummaries(const QList<QJsonObject> &summaries)
{
    // weighted adds wraps times average duration, so the result is a wrap-weighted mean: 2 wraps
    // at 30 s and 6 wraps at 10 s give 120 / 8 = 15 s.
    double wraps = 0, total = 0, sec = 0, cents = 0, weighted = 0;
    double periods[4] = {0, 0, 0, 0};
    double lastMs = -1;
    QJsonValue last = QJsonValue::Null;
    for (const QJsonObject &s : summaries) {
        const double w = count(s.value(kWraps));
        wraps += w;
        total += count(s.value(kTotalWraps));
        sec += count(s.value(kTimeSaved));
        cents += count(s.value(kCents));
        weighted += w * count(s.value(kAvg));
        for (int i = 0; i < 4; ++i)
            periods[i] += count(s.value(periodField(periodNames().at(i))));
        // The strict comparison keeps the earlier summary on ties, and last stays null if no
        // summary has a parseable time.
        const double ms = latestMs(s);
        if (ms > lastMs) {
            lastMs = ms;
            last = s.value(kLast);
        }
    }
    QJsonObject out;
    out.insert(kWraps, wraps);
    out.insert(kTotalWraps, total);
    for (int i = 0; i < 4; ++i)
        out.insert(periodField(periodNames().at(i)), periods[i]);
    out.insert(kTimeSaved, sec);
    out.insert(kCents, cents);
    // No wraps gives an average of 0 instead of dividing by zero.
    out.insert(kAvg, wraps > 0 ? weighted / wraps : 0);
    out.insert(kLast, last);
    return finishSummary(out);
}

// ---- reports ---------------------------------------------------------------

QJsonObject normalizeAgentRow(const QJsonObject &row, const UsageClock &clock)
{
    // The first object among the usage holders supplies the counts; if there is none, the row
    // itself does.
    QJsonObject summarySource = row;
    for (const char *holder : {"usage", "usage_summary", "usageSummary"}) {
        const QJsonValue v = row.value(QLatin1String(holder));
        if (v.isObject()) {
            summarySource = v.toObject();
            break;
        }
    }
    QJsonObject out = readSummary(summarySource);
    // Buckets come from the row and its usage, totals and summary holders, plus the summary
    // source's own lists when that source is a separate object.
    QList<Bucket> buckets = gatherBuckets(row);
    if (summarySource != row)
        gatherFrom(summarySource, buckets);
    if (!buckets.isEmpty())
        applyBuckets(out, buckets, clock);
    // The reset runs after the buckets are applied, so it also zeroes a today count that came from
    // buckets.
    out = withTodayReset(out, clock);

    const QJsonObject scope = itemScope(row);
    // The same user id is written under all four names, as an empty string when none is found, so
    // matching code can read any spelling.
    const QString user = firstId(row, scope, {"seat_user_id", "seatUserId", "user_id", "userId"});
    for (const char *n : {"user_id", "userId", "seat_user_id", "seatUserId"})
        out.insert(QLatin1String(n), user);
    // device_id and device_name are always written, possibly empty.
    const QString device = firstId(row, scope, {"device_id", "deviceId"});
    out.insert(QStringLiteral("device_id"), device);
    out.insert(QStringLiteral("deviceId"), device);
    const QString name = firstId(row, scope, {"device_name", "deviceName"});
    out.insert(QStringLiteral("device_name"), name);
    out.insert(QStringLiteral("deviceName"), name);
    const QString role = firstId(row, scope, {"role", "seat_role"});
    // Only a role that normalizes to manager stays manager; anything else, including no role,
    // becomes agent.
    out.insert(QStringLiteral("role"), normalizeRole(role) == QLatin1String("manager") ? QStringLiteral("manager")
                                                                                        : QStringLiteral("agent"));
    const QString rowId = idText(row.value(QLatin1String("id")));
    if (!rowId.isEmpty())
        out.insert(QStringLiteral("id"), rowId);
    // Workspace, team and scope keys are written in both spellings only when found, so an absent
    // id leaves the keys out instead of leaving them empty.
    const QString workspace = firstId(row, scope, {"workspace_id", "workspaceId"});
    if (!workspace.isEmpty()) {
        out.insert(QStringLiteral("workspace_id"), workspace);
        out.insert(QStringLiteral("workspaceId"), workspace);
    }
    const QString team = firstId(row, scope, {"team_id", "teamId", "workgroup_id", "workgroupId"});
    if (!team.isEmpty()) {
        out.insert(QStringLiteral("team_id"), team);
        out.insert(QStringLiteral("teamId"), team);
    }
    const QString usageKey = firstId(row, scope, {"usage_scope_key", "usageScopeKey"});
    if (!usageKey.isEmpty()) {
        out.insert(QStringLiteral("usage_scope_key"), usageKey);
        out.insert(QStringLiteral("usageScopeKey"), usageKey);
    }
    const QString teamKey = firstId(row, scope, {"team_scope_key", "teamScopeKey"});
    if (!teamKey.isEmpty()) {
        out.insert(QStringLiteral("team_scope_key"), teamKey);
        out.insert(QStringLiteral("teamScopeKey"), teamKey);
    }
    // The row's scope object goes along so that scope acceptance still sees
    // every key it carried.
    if (!scope.isEmpty())
        out.insert(QStringLiteral("scope"), scope);
    out.insert(QStringLiteral("operational_reset_hour_local"), period::kDayCutoffHour);
    return out;
}

QJsonObject withMirrors(QJsonObject report)
{
    // A missing totals member gives an undefined value, and inserting undefined into a QJsonObject
    // removes the key, so the mirror disappears rather than holding null.
    const QJsonObject totals = report.value(QLatin1String("totals")).toObject();
    report.insert(QStringLiteral("totalSummary"), totals.value(QLatin1String("range")));
    for (const QString &p : periodNames())
        report.insert(p, totals.value(p));
    report.insert(QStringLiteral("allTime"), totals.value(QLatin1String("all_time")));
    return report;
}

QJsonObject normalizeUsageReport(const QJsonValue &sourceValue, const UsageClock &clock)
{
    // A non-object source is treated as an empty object, which produces a report of zeros.
    const QJsonObject src = sourceValue.isObject() ? sourceValue.toObject() : QJsonObject();
    const QList<Bucket> buckets = gatherBuckets(src);
    // totals is preferred; summary is used only when totals is not an object.
    QJsonObject totalsSrc = objectAt(src, "totals");
    if (!src.value(QLatin1String("totals")).isObject())
        totalsSrc = objectAt(src, "summary");

    // Range counts come from totals.range, else totals.all_time, else the totals object itself.
    QJsonObject rangeSrc = totalsSrc;
    if (totalsSrc.value(QLatin1String("range")).isObject())
        rangeSrc = objectAt(totalsSrc, "range");
    else if (totalsSrc.value(QLatin1String("all_time")).isObject())
        rangeSrc = objectAt(totalsSrc, "all_time");
    QJsonObject range = readSummary(rangeSrc);
    if (!buckets.isEmpty())
        applyBuckets(range, buckets, clock);
    range = withTodayReset(range, clock);

    // All-time defaults to the range summary and is replaced only by an explicit all_time or
    // allTime object.
    QJsonObject allTime = range;
    for (const char *n : {"all_time", "allTime"}) {
        const QJsonValue v = totalsSrc.value(QLatin1String(n));
        if (v.isObject()) {
            allTime = withTodayReset(readSummary(v.toObject()), clock);
            break;
        }
    }

    QJsonObject totals;
    // This is computed once from the final range, so today's total agrees with the reset already
    // applied to range.
    const bool rangeLastIsOtherDay = [&] {
        const auto ms = period::parseUsageTime(range.value(kLast));
        return ms && period::periodKeys(QDateTime::fromMSecsSinceEpoch(*ms)).day != clock.keys.day;
    }();
    // Each period total prefers a nested object's wraps, then the snake and camel fields, then the
    // range count, which may come from buckets. For example, totals.week = {wraps: 9} gives 9 even
    // if week_wraps is 3.
    for (const QString &p : periodNames()) {
        double n = 0;
        const QJsonValue nested = totalsSrc.value(p);
        const QJsonValue snake = totalsSrc.value(periodField(p));
        const QJsonValue camel = totalsSrc.value(p + QStringLiteral("Wraps"));
        if (nested.isObject() && present(nested.toObject().value(kWraps)))
            n = count(nested.toObject().value(kWraps));
        else if (present(snake))
            n = count(snake);
        else if (present(camel))
            n = count(camel);
        else
            n = count(range.value(periodField(p)));
        if (p == QLatin1String("today") && rangeLastIsOtherDay)
            n = 0;
        // Each period entry carries the clock's current key, which tells readers which day, week,
        // month or year the count refers to.
        totals.insert(p, QJsonObject{{kWraps, n}, {QStringLiteral("key"), currentKey(clock, p)}});
    }
    totals.insert(QStringLiteral("range"), range);
    totals.insert(QStringLiteral("all_time"), allTime);

    QJsonArray agents;
    // agents wins when it is an array, otherwise items is used; a non-array gives no rows, and
    // non-object rows are dropped.
    QJsonValue rows = src.value(QLatin1String("agents"));
    if (!rows.isArray())
        rows = src.value(QLatin1String("items"));
    for (const QJsonValue &r : rows.toArray())
        if (r.isObject())
            agents.append(normalizeAgentRow(r.toObject(), clock));

    // Fields of the received range record are kept, and the listed fields are overwritten with
    // this clock's values and the fixed week start of 1.
    QJsonObject rangeRecord = objectAt(src, "range");
    rangeRecord.insert(QStringLiteral("operational_reset_hour_local"), period::kDayCutoffHour);
    rangeRecord.insert(QStringLiteral("week_start_day_local"), 1);
    rangeRecord.insert(QStringLiteral("date_key"), clock.keys.day);
    rangeRecord.insert(QStringLiteral("week_key"), clock.keys.week);
    rangeRecord.insert(QStringLiteral("month_key"), clock.keys.month);
    rangeRecord.insert(QStringLiteral("year_key"), clock.keys.year);

    // Numeric privacy values become text through idText. An empty value falls back to
    // usage_privacy and then to roi::privacyLabel.
    QString privacy = idText(src.value(QLatin1String("privacy")));
    if (privacy.isEmpty())
        privacy = idText(src.value(QLatin1String("usage_privacy")));
    if (privacy.isEmpty())
        privacy = roi::privacyLabel;

    QJsonObject out;
    // ok is false only when the source holds exactly false; a missing or any other value gives
    // true.
    out.insert(QStringLiteral("ok"), src.value(QLatin1String("ok")) != QJsonValue(false));
    out.insert(QStringLiteral("privacy"), boundedPrivacy(privacy));
    out.insert(QStringLiteral("range"), rangeRecord);
    out.insert(QStringLiteral("totals"), totals);
    out.insert(QStringLiteral("agents"), agents);
    // Every gathered bucket is listed, including undated ones, each with its summary fields and a
    // date_key.
    out.insert(QStringLiteral("daily"), bucketsJson(buckets));
    out.insert(QStringLiteral("fetchedAt"), isoUtcMs(clock.now));
    return withMirrors(out);
}

QJsonObject emptyUsageReport(const UsageClock &clock, const QString &privacy)
{
    // Normalizing an almost empty source gives the same shape as a real report, with zero counts
    // and current keys. An empty privacy falls back to the default label.
    QJsonObject src;
    if (!privacy.isEmpty())
        src.insert(QStringLiteral("privacy"), privacy);
    return normalizeUsageReport(src, clock);
}

QJsonObject scopeFilteredReport(const QJsonObject &raw, const QJsonObject &normalized, const IdentityValues &identity,
                                const UsageClock &clock)
{
    // A rejected raw report is replaced entirely, keeping only the normalized privacy text.
    if (!scopeAccepts(raw, identity))
        return emptyUsageReport(clock, normalized.value(QLatin1String("privacy")).toString());
    const QJsonArray rows = normalized.value(QLatin1String("agents")).toArray();
    // With no agent rows there is nothing to filter, so the received totals stay as normalized.
    if (rows.isEmpty())
        return normalized;
    QJsonArray kept;
    QList<QJsonObject> summaries;
    double periods[4] = {0, 0, 0, 0};
    // Only accepted rows are kept, and their period fields are summed; if every row is rejected,
    // all totals become 0.
    for (const QJsonValue &r : rows) {
        if (!scopeAccepts(r, identity))
            continue;
        kept.append(r);
        const QJsonObject row = r.toObject();
        summaries.append(row);
        for (int i = 0; i < 4; ++i)
            periods[i] += count(row.value(periodField(periodNames().at(i))));
    }
    QJsonObject out = normalized;
    QJsonObject totals = out.value(QLatin1String("totals")).toObject();
    for (int i = 0; i < 4; ++i) {
        const QString &p = periodNames().at(i);
        totals.insert(p, QJsonObject{{kWraps, periods[i]}, {QStringLiteral("key"), currentKey(clock, p)}});
    }
    // range and all_time both become the sum of the kept rows, discarding the received all-time
    // figure.
    const QJsonObject sum = sumSummaries(summaries);
    totals.insert(QStringLiteral("range"), sum);
    totals.insert(QStringLiteral("all_time"), sum);
    out.insert(QStringLiteral("totals"), totals);
    out.insert(QStringLiteral("agents"), kept);
    return withMirrors(out);
}

bool isImplausibleSummary(const QJsonObject &s)
{
    // Any wrap count above the per-row limit marks the summary as implausible.
    if (count(s.value(kWraps)) > kPlausibleRowLimit || count(s.value(kTotalWraps)) > kPlausibleRowLimit)
        return true;
    for (const QString &p : periodNames())
        if (count(s.value(periodField(p))) > kPlausibleRowLimit)
            return true;
    return false;
}

bool isImplausibleReport(const QJsonObject &report)
{
    // One implausible agent row is enough to mark the whole report.
    const QJsonArray rows = report.value(QLatin1String("agents")).toArray();
    for (const QJsonValue &r : rows)
        if (isImplausibleSummary(r.toObject()))
            return true;
    // A real team's totals grow with its size: the per-agent limit for every
    // agent row the report carries.
    const double teamLimit = kPlausibleRowLimit * std::max<qsizetype>(1, rows.size());
    // Example: with 3 agent rows, each period total may reach three times the per-row limit. A
    // report with no rows still gets one limit.
    const QJsonObject totals = report.value(QLatin1String("totals")).toObject();
    for (const QString &p : periodNames())
        if (count(totals.value(p).toObject().value(kWraps)) > teamLimit)
            return true;
    // The range wraps is checked against the same limit; all_time is not checked.
    return count(totals.value(QLatin1String("range")).toObject().value(kWraps)) > teamLimit;
}

QJsonObject combineReceivedReport(QJsonObject report)
{
    QJsonObject totals = report.value(QLatin1String("totals")).toObject();
    QJsonObject range = totals.value(QLatin1String("range")).toObject();
    // The range's total_wraps and period fields are rewritten from its wraps and the per-period
    // totals so that all views agree. A missing period entry removes that field, because inserting
    // undefined removes a key.
    range.insert(kTotalWraps, range.value(kWraps));
    for (const QString &p : periodNames())
        range.insert(periodField(p), totals.value(p).toObject().value(kWraps));
    // Finishing recomputes the derived fields of the rewritten range.
    totals.insert(QStringLiteral("range"), finishSummary(range));
    report.insert(QStringLiteral("totals"), totals);
    return withMirrors(report);
}

bool hasAgentRows(const QJsonObject &report) { return !report.value(QLatin1String("agents")).toArray().isEmpty(); }

bool hasAnyCount(const QJsonObject &report)
{
    // True when any period total or the range has a positive count; all_time is not consulted.
    const QJsonObject totals = report.value(QLatin1String("totals")).toObject();
    for (const QString &p : periodNames())
        if (count(totals.value(p).toObject().value(kWraps)) > 0)
            return true;
    return count(totals.value(QLatin1String("range")).toObject().value(kWraps)) > 0;
}

// ---- team members ----------------------------------------------------------

bool isUnlabelledDeviceName(const QString &name)
{
    // Trimmed and lowercased first, so every comparison is case-insensitive.
    const QString n = jsTrim(name).toLower();
    return isPlaceholderDeviceName(n) || n == QLatin1String("device not labeled")
        || n == QLatin1String("assigned device") || n == QLatin1String("current device");
}

namespace {

// Lowercased so that ids and names match regardless of case.
QString identityKey(const QJsonValue &v) { return idText(v).toLower(); }

void addId(QSet<QString> &set, const QJsonValue &v)
{
    const QString k = identityKey(v);
    if (!k.isEmpty())
        set.insert(k);
}

void addName(QSet<QString> &set, const QJsonValue &v)
{
    const QString k = identityKey(v);
    // Generic labels are left out so that members are not joined to unrelated rows that carry the
    // same label.
    if (!k.isEmpty() && !isUnlabelledDeviceName(k))
        set.insert(k);
}

QJsonObject withPeriodCopies(QJsonObject member, const QJsonObject &usage)
{
    // The full summary goes under usage, and the four period counts are copied to camel-case
    // fields.
    member.insert(QStringLiteral("usage"), usage);
    member.insert(QStringLiteral("todayWraps"), usage.value(QLatin1String("today_wraps")));
    member.insert(QStringLiteral("weekWraps"), usage.value(QLatin1String("week_wraps")));
    member.insert(QStringLiteral("monthWraps"), usage.value(QLatin1String("month_wraps")));
    member.insert(QStringLiteral("yearWraps"), usage.value(QLatin1String("year_wraps")));
    return member;
}

} // namespace

QJsonArray attachUsageToMembers(const QJsonArray &members, const QJsonObject &report)
{
    // Rows come from a normalized report, whose agent rows carry snake-case ids.
    const QJsonArray rows = report.value(QLatin1String("agents")).toArray();
    QJsonArray out;
    for (const QJsonValue &mv : members) {
        // Non-object entries pass through unchanged, so the output keeps the input's length and
        // order.
        if (!mv.isObject()) {
            out.append(mv);
            continue;
        }
        QJsonObject member = mv.toObject();
        QSet<QString> users, devices, names;
        // Identities come from the member's own fields and from each entry of its devices array,
        // where id and label also count.
        for (const char *n : {"user_id", "userId", "seat_user_id", "seatUserId"})
            addId(users, member.value(QLatin1String(n)));
        for (const char *n : {"device_id", "deviceId"})
            addId(devices, member.value(QLatin1String(n)));
        for (const char *n : {"device_name", "deviceName", "primaryDeviceName"})
            addName(names, member.value(QLatin1String(n)));
        for (const QJsonValue &dv : member.value(QLatin1String("devices")).toArray()) {
            const QJsonObject d = dv.toObject();
            for (const char *n : {"device_id", "deviceId", "id"})
                addId(devices, d.value(QLatin1String(n)));
            for (const char *n : {"device_name", "deviceName", "label"})
                addName(names, d.value(QLatin1String(n)));
        }
        QList<QJsonObject> matched;
        QSet<QString> seen;
        // A row matches on one shared user id, device id or labelled device name.
        for (const QJsonValue &rv : rows) {
            const QJsonObject row = rv.toObject();
            const QString user = identityKey(row.value(QLatin1String("user_id")));
            const QString device = identityKey(row.value(QLatin1String("device_id")));
            const QString name = identityKey(row.value(QLatin1String("device_name")));
            const bool match = (!user.isEmpty() && users.contains(user)) || (!device.isEmpty() && devices.contains(device))
                || (!name.isEmpty() && names.contains(name));
            if (!match)
                continue;
            // A row the service listed twice counts once.
            QString fingerprint = user + QLatin1Char('\x1f') + device + QLatin1Char('\x1f') + name;
            // The unit separator keeps fields apart, so "a" then "bc" and "ab" then "c" give
            // different fingerprints.
            for (const char *n : {"today_wraps", "week_wraps", "month_wraps", "year_wraps", "wraps", "last_wrap_at"})
                fingerprint += QLatin1Char('\x1f') + idText(row.value(QLatin1String(n)));
            if (seen.contains(fingerprint))
                continue;
            seen.insert(fingerprint);
            matched.append(row);
        }
        // Matched rows are summed. A member with no match gets zeros when the report has other
        // rows, and is left without usage fields when the report has no rows at all.
        if (!matched.isEmpty())
            member = withPeriodCopies(member, sumSummaries(matched));
        else if (!rows.isEmpty())
            member = withPeriodCopies(member, zeroSummary());
        out.append(member);
    }
    return out;
}

bool membersHaveImplausibleUsage(const QJsonArray &members)
{
    for (const QJsonValue &m : members) {
        const QJsonValue usage = m.toObject().value(QLatin1String("usage"));
        // usage is reread with readSummary so that both spellings of each count are checked;
        // members without a usage object are skipped.
        if (usage.isObject() && isImplausibleSummary(readSummary(usage.toObject())))
            return true;
    }
    return false;
}

QJsonArray membersWithZeroUsage(const QJsonArray &members)
{
    QJsonArray out;
    for (const QJsonValue &m : members)
        out.append(m.isObject() ? QJsonValue(withPeriodCopies(m.toObject(), zeroSummary())) : m);
    return out;
}

// ---- ledger display metrics ------------------------------------------------

QJsonObject displayMetrics(const QJsonObject &f, const period::PeriodKeys &current)
{
    // Only string values count as text; anything else reads as empty.
    const auto text = [&f](const char *n) {
        const QJsonValue v = f.value(QLatin1String(n));
        return v.isString() ? v.toString() : QString();
    };
    const auto keyOr = [&text](const char *n, const QString &fallback) {
        const QString t = text(n);
        return t.isEmpty() ? fallback : t;
    };
    QJsonObject m;
    // A missing or empty privacy text falls back to the default label, and missing display keys
    // fall back to the current keys.
    m.insert(QStringLiteral("privacy"), keyOr("privacy", roi::privacyLabel));
    // Counts go through count, so missing, negative or non-numeric values read as 0.
    for (const char *n : {"todayWraps", "weekWraps", "monthWraps", "yearWraps", "rangeWraps", "allTimeWraps",
                          "avgWrapDurationSec"})
        m.insert(QLatin1String(n), count(f.value(QLatin1String(n))));
    m.insert(QStringLiteral("lastWrapAt"), text("lastWrapAt"));
    m.insert(QStringLiteral("remoteFetchedAt"), text("remoteFetchedAt"));
    m.insert(QStringLiteral("displayDateKey"), keyOr("displayDateKey", current.day));
    m.insert(QStringLiteral("displayWeekKey"), keyOr("displayWeekKey", current.week));
    m.insert(QStringLiteral("displayMonthKey"), keyOr("displayMonthKey", current.month));
    m.insert(QStringLiteral("displayYearKey"), keyOr("displayYearKey", current.year));
    // A missing flag reads as false.
    m.insert(QStringLiteral("guardedFromEmptyRefresh"), f.value(QLatin1String("guardedFromEmptyRefresh")).toBool());
    return m;
}

QJsonObject displayMetricsGuard(const QJsonObject &nextFields, const QJsonObject &previousFields,
                                const period::PeriodKeys &current)
{
    const QJsonObject next = displayMetrics(nextFields, current);
    // Only the four period counts decide emptiness; the range and all-time totals are ignored
    // here.
    const auto periodsZero = [](const QJsonObject &m) {
        for (const char *n : {"todayWraps", "weekWraps", "monthWraps", "yearWraps"})
            if (count(m.value(QLatin1String(n))) > 0)
                return false;
        return true;
    };
    // The raw previous keys are compared, not their defaulted forms.
    const bool previousIsCurrent = previousFields.value(QLatin1String("displayDateKey")).toString() == current.day
        && previousFields.value(QLatin1String("displayWeekKey")).toString() == current.week
        && previousFields.value(QLatin1String("displayMonthKey")).toString() == current.month
        && previousFields.value(QLatin1String("displayYearKey")).toString() == current.year;
    // The next figures are taken when they show any period count, when the previous keys are from
    // another period, or when the previous figures were empty too. Example: previous todayWraps 4
    // under the current keys, with next all zero, keeps the previous figures.
    if (!periodsZero(next) || !previousIsCurrent || periodsZero(displayMetrics(previousFields, current))) {
        QJsonObject out = next;
        out.insert(QStringLiteral("guardedFromEmptyRefresh"), false);
        return out;
    }
    // When the previous periods are kept, the range and all-time totals take the larger of the old
    // and new values. The average and text fields take the new values when those are non-zero or
    // non-empty.
    QJsonObject out = displayMetrics(previousFields, current);
    for (const char *n : {"rangeWraps", "allTimeWraps"})
        out.insert(QLatin1String(n), std::max(count(out.value(QLatin1String(n))), count(next.value(QLatin1String(n)))));
    if (count(next.value(QLatin1String("avgWrapDurationSec"))) > 0)
        out.insert(QStringLiteral("avgWrapDurationSec"), next.value(QLatin1String("avgWrapDurationSec")));
    for (const char *n : {"lastWrapAt", "remoteFetchedAt", "privacy"})
        if (!next.value(QLatin1String(n)).toString().isEmpty())
            out.insert(QLatin1String(n), next.value(QLatin1String(n)));
    // The flag records that the previous figures were kept.
    out.insert(QStringLiteral("guardedFromEmptyRefresh"), true);
    return out;
}

const QStringList &usageFieldOrder()
{
    // The list is built once on first call and returned by reference; the inline groups name the
    // record each run of fields belongs to.
    static const QStringList order = {
        // report
        QStringLiteral("ok"), QStringLiteral("privacy"), QStringLiteral("range"), QStringLiteral("totals"),
        QStringLiteral("totalSummary"), QStringLiteral("today"), QStringLiteral("week"), QStringLiteral("month"),
        QStringLiteral("year"), QStringLiteral("allTime"), QStringLiteral("all_time"), QStringLiteral("agents"),
        QStringLiteral("daily"), QStringLiteral("fetchedAt"),
        // range record
        QStringLiteral("label"), QStringLiteral("local_only"), QStringLiteral("scope_version"),
        // agent rows
        QStringLiteral("user_id"), QStringLiteral("userId"), QStringLiteral("seat_user_id"),
        QStringLiteral("seatUserId"), QStringLiteral("device_id"), QStringLiteral("deviceId"),
        QStringLiteral("device_name"), QStringLiteral("deviceName"), QStringLiteral("role"), QStringLiteral("id"),
        QStringLiteral("workspace_id"), QStringLiteral("workspaceId"), QStringLiteral("team_id"),
        QStringLiteral("teamId"), QStringLiteral("workspace_team_key"), QStringLiteral("config_scope_key"),
        QStringLiteral("usage_scope_key"), QStringLiteral("usageScopeKey"), QStringLiteral("team_scope_key"),
        QStringLiteral("teamScopeKey"), QStringLiteral("manager_id"),
        // summaries
        QStringLiteral("wraps"), QStringLiteral("key"), QStringLiteral("total_wraps"), QStringLiteral("today_wraps"),
        QStringLiteral("week_wraps"), QStringLiteral("month_wraps"), QStringLiteral("year_wraps"),
        QStringLiteral("time_saved_sec"), QStringLiteral("time_saved_hours"), QStringLiteral("labor_value_cents"),
        QStringLiteral("labor_value"), QStringLiteral("avg_wrap_duration_sec"), QStringLiteral("last_wrap_at"),
        QStringLiteral("last_wrap_at_iso"), QStringLiteral("operational_reset_hour_local"),
        QStringLiteral("week_start_day_local"), QStringLiteral("date_key"), QStringLiteral("week_key"),
        QStringLiteral("month_key"), QStringLiteral("year_key")};
    return order;
}

} // namespace qy::usage
