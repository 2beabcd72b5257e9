#pragma once
// The usage report: counts and value per period, per agent and per day for
// one workspace and team, in one normalised form whatever produced it (the
// team service, the cache, this device's ledger). Everything here is pure:
// the clock comes in as a UsageClock, nothing is stored.
//
// Usage summary fields: wraps, total_wraps, today_wraps, week_wraps,
// month_wraps, year_wraps, time_saved_sec, time_saved_hours,
// labor_value_cents, labor_value, avg_wrap_duration_sec, last_wrap_at,
// last_wrap_at_iso. Reports carry counts only, never content.

#include "counters/PeriodKeys.h"
#include "workspace/Identity.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QStringList>

namespace qy::usage {

// A count above this in one agent row is not a real count.
inline constexpr double kPlausibleRowLimit = 100000;

// "Now" for the period rules: the moment and its current keys.
struct UsageClock
{
    QDateTime now;
    qint64 nowMs = 0;
    period::PeriodKeys keys;
    static UsageClock at(const QDateTime &now);
};

// "today", "week", "month", "year"
const QStringList &periodNames();
// The current key of a period name.
QString currentKey(const UsageClock &clock, const QString &period);

// ---- summaries -------------------------------------------------------------

QJsonObject zeroSummary();
// A summary read from any source with its alternative field names (missing
// numbers are 0, negative ones too), without the today reset.
QJsonObject readSummary(const QJsonObject &source);
// Today's count is 0 when the last wrap fell on another operational day.
QJsonObject withTodayReset(QJsonObject summary, const UsageClock &clock);
// Recomputes the derived fields (hours, dollars, rounding) after the counts,
// seconds and cents changed.
QJsonObject finishSummary(QJsonObject summary);
// Counts, seconds and cents add; the average is the wrap-weighted mean of
// the averages; the last wrap is the latest.
QJsonObject sumSummaries(const QList<QJsonObject> &summaries);

// ---- reports ---------------------------------------------------------------

// An agent row with its summary (flat or under usage/usage_summary/
// usageSummary), ids, role, the scope fields it carries, its own day
// buckets and the today reset.
QJsonObject normalizeAgentRow(const QJsonObject &row, const UsageClock &clock);

// The normalised report (ok, privacy, range, totals, totalSummary, today,
// week, month, year, allTime, agents, daily, fetchedAt) of any source,
// including one normalised before. Nothing else of the source survives.
QJsonObject normalizeUsageReport(const QJsonValue &source, const UsageClock &clock);

// An empty report for this scope: the privacy label and zero counts.
QJsonObject emptyUsageReport(const UsageClock &clock, const QString &privacy = QString());

// Sets totalSummary, today, week, month, year and allTime from totals.
QJsonObject withMirrors(QJsonObject report);

// A received report as this device may show it: an empty report when its own
// scope is another workspace's or team's; otherwise only the agent rows of
// this scope, the team totals rebuilt from them when it had any rows.
QJsonObject scopeFilteredReport(const QJsonObject &raw, const QJsonObject &normalized,
                                const IdentityValues &identity, const UsageClock &clock);

// Counts no team can reach: an agent row above 100,000 wraps in any period,
// or a team total above 100,000 per agent row (at least one row's worth).
bool isImplausibleReport(const QJsonObject &normalized);
bool isImplausibleSummary(const QJsonObject &summary);

// A plausible received report made current: the range summary's wraps and
// period counts follow the report's own totals.
QJsonObject combineReceivedReport(QJsonObject normalized);

bool hasAgentRows(const QJsonObject &report);
// Any non-zero count among today, week, month, year and the range.
bool hasAnyCount(const QJsonObject &report);

// ---- team members ----------------------------------------------------------

// Each member's `usage` becomes the sum of the report rows that match one of
// its user ids, device ids or labelled device names (identical rows once); a
// member without a match gets a zero summary when the report has rows. The
// period counts are copied to todayWraps, weekWraps, monthWraps, yearWraps.
QJsonArray attachUsageToMembers(const QJsonArray &members, const QJsonObject &report);
// True when any member's usage is implausible.
bool membersHaveImplausibleUsage(const QJsonArray &members);
// Every member's usage a zero summary.
QJsonArray membersWithZeroUsage(const QJsonArray &members);

// Device names that say nothing about the device ("Device not labeled",
// "Assigned device", "Current device" and the placeholders of the identity
// rules); they never match one device to another.
bool isUnlabelledDeviceName(const QString &name);

// ---- ledger display metrics ------------------------------------------------

// The numbers the ROI panel shows from the ledger: privacy, todayWraps,
// weekWraps, monthWraps, yearWraps, rangeWraps, allTimeWraps,
// avgWrapDurationSec, lastWrapAt, remoteFetchedAt, displayDateKey,
// displayWeekKey, displayMonthKey, displayYearKey, guardedFromEmptyRefresh.
QJsonObject displayMetrics(const QJsonObject &fields, const period::PeriodKeys &current);

// A refresh that brings all-zero period counts does not wipe numbers of the
// same current periods: the previous metrics stay (range and all-time wraps
// the larger of both, the newer average, times and privacy) and are marked
// guardedFromEmptyRefresh.
QJsonObject displayMetricsGuard(const QJsonObject &next, const QJsonObject &previous,
                                const period::PeriodKeys &current);

// Member order for JSON output of reports and summaries.
const QStringList &usageFieldOrder();

} // namespace qy::usage
