/*
 * Builds the ROI report from the configured range, the caller's identity, the usage report, the
 * count-only ledger, manager QA-run events and stored analytics, then turns it into JSON.
 * buildRoiReport first merges usage rows per user, adds QA audits per user, and falls back to a
 * single local row from analytics when nothing else exists. It then derives each row's time, value
 * and tiers and sorts the rows by value. Team hours and value come from the guarded range wrap
 * count times the visible assumptions, not from the row sums. roiReportJson nests each part into
 * its own object, and roiReportJsonText prints it in the fixed key order from roiFieldOrder.
 */
#include "reporting/RoiReport.h"

#include "common/JsText.h"
#include "reporting/UsageReport.h"
#include "reporting/ValueFormat.h"
#include "store/JsonText.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace qy {
namespace {

// Converts with JavaScript number rules, then maps NaN and infinities to 0 so that later sums and
// means cannot turn into NaN.
double num(const QJsonValue &v)
{
    const double n = toJsNumber(v);
    return std::isfinite(n) ? n : 0;
}

// Clamps to zero or more, so -5 becomes 0 and a non-numeric value also becomes 0.
double positive(const QJsonValue &v) { return std::max(0.0, num(v)); }

// Strings are trimmed and numbers rendered as number text, so a numeric user_id 42 and the string
// "42" match. Null, booleans, arrays and objects give an empty string, which every caller treats
// as missing.
QString text(const QJsonValue &v)
{
    if (v.isString())
        return jsTrim(v.toString());
    if (v.isDouble())
        return jsNumberText(v.toDouble());
    return QString();
}

// Returns the first non-empty value in the order the names are given, so QA details may use any of
// several spellings of one field.
QString firstText(const QJsonObject &o, std::initializer_list<const char *> names)
{
    for (const char *n : names) {
        const QString t = text(o.value(QLatin1String(n)));
        if (!t.isEmpty())
            return t;
    }
    return QString();
}

// Both thresholds are inclusive. With 10 and 3, a value of 10 is High, 3 is Medium and 2.99 is
// Low.
QString tier(double value, double high, double medium)
{
    if (value >= high)
        return QStringLiteral("High");
    if (value >= medium)
        return QStringLiteral("Medium");
    return QStringLiteral("Low");
}

// The most frequent entry; the earliest added wins a tie.
QString topCategory(const QStringList &list)
{
    // Only a strictly larger count replaces best, so ties keep the earlier entry:
    // ["Risk","Missing","Missing"] gives "Missing", ["Risk","Missing"] gives "Risk". An empty list
    // gives an empty string.
    QString best;
    qsizetype bestCount = 0;
    for (const QString &c : list) {
        const qsizetype n = list.count(c);
        if (n > bestCount) {
            best = c;
            bestCount = n;
        }
    }
    return best;
}

bool isUnlabelled(const QString &name)
{
    // The literal "device not labeled" is compared after trimming and lowercasing. Names caught
    // here are replaced by the local device name in buildRoiReport.
    return isPlaceholderDeviceName(name) || jsTrim(name).toLower() == QLatin1String("device not labeled");
}

// Usage rows: the report's rows summed per user id, then the ledger's rows of
// users the report doesn't have. Rows without a user id are dropped.
QList<QJsonObject> usageRows(const QJsonObject &report, const QJsonArray &ledgerRows)
{
    QList<QJsonObject> rows;
    // Maps each user id to its index in rows. A user's first appearance fixes its position, and
    // later rows for that user merge into it.
    QHash<QString, qsizetype> byUser;
    for (const QJsonValue &rv : report.value(QLatin1String("agents")).toArray()) {
        const QJsonObject row = rv.toObject();
        const QString user = text(row.value(QLatin1String("user_id")));
        if (user.isEmpty())
            continue;
        const auto it = byUser.constFind(user);
        if (it == byUser.constEnd()) {
            byUser.insert(user, rows.size());
            rows.append(row);
            continue;
        }
        // Merging is a copy. Summed keys from sumSummaries overwrite the earlier row's values,
        // while every other field of the first row stays as it was.
        QJsonObject merged = rows[*it];
        const QJsonObject sum = usage::sumSummaries({merged, row});
        for (auto s = sum.begin(); s != sum.end(); ++s)
            merged.insert(s.key(), s.value());
        // The later row's device and role win when it has them.
        for (const char *n : {"device_name", "deviceName", "role"})
            if (!text(row.value(QLatin1String(n))).isEmpty())
                merged.insert(QLatin1String(n), row.value(QLatin1String(n)));
        // Written back because merged is a copy, not a reference into rows.
        rows[*it] = merged;
    }
    // Ledger rows only add users the report lacks. A user already taken from the report, or from
    // an earlier ledger row, is skipped, so the report always wins over the ledger.
    for (const QJsonValue &rv : ledgerRows) {
        const QJsonObject row = rv.toObject();
        const QString user = text(row.value(QLatin1String("user_id")));
        if (user.isEmpty() || byUser.contains(user))
            continue;
        byUser.insert(user, rows.size());
        rows.append(row);
    }
    return rows;
}

QString departmentSummaryText(const QString &department, double rowHours, double followUpMinutes)
{
    // For sales, recovered hours become minutes, and whole follow-ups are counted. For example,
    // 2.5 hours gives 150 minutes, and with 20 minutes per follow-up that is 7. A zero, negative
    // or non-finite follow-up length gives 0 follow-ups instead of a division.
    if (department == roi::sales) {
        const double minutes = jsRound(rowHours * 60);
        const double followUps =
            (std::isfinite(followUpMinutes) && followUpMinutes > 0) ? std::floor(minutes / followUpMinutes) : 0;
        return QStringLiteral("This report estimates recovered documentation time as additional selling or follow-up "
                              "capacity. In the selected range, approximately %1 minutes were recovered, supporting an "
                              "estimated %2 additional follow-up opportunities under the current assumptions.")
            .arg(value::numberText(minutes), value::numberText(followUps));
    }
    // Finance and healthcare get fixed wording. Any other department, including an unknown one,
    // gets the default wording at the end.
    if (department == roi::finance)
        return QStringLiteral("This report estimates operational value through documentation efficiency, "
                              "audit-readiness support, cleaner wrap consistency, and reduced rework exposure rather "
                              "than direct booked revenue.");
    if (department == roi::healthcare)
        return QStringLiteral("This report estimates operational value through note consistency, escalation "
                              "visibility, documentation completeness support, and compliance-aware wrap handling "
                              "rather than clinical or billing guarantees.");
    return QStringLiteral("This report estimates operational value recovered through after-call-work reduction, QA "
                          "visibility, troubleshooting consistency, and policy-safe documentation support.");
}

} // namespace

QString RoiRecipient::joined(const QString &separator) const
{
    // Empty parts are left out, so no separator dangles. With only a title the result is just the
    // title, and with neither it is empty.
    QStringList parts;
    if (!name.isEmpty())
        parts.append(name);
    if (!title.isEmpty())
        parts.append(title);
    return parts.join(separator);
}

RoiFormulas RoiFormulas::standard()
{
    // These are display text only; the arithmetic lives in buildRoiReport. The monthly factor 4.33
    // and the annual factor 12 match the team summary, so both places must change together.
    return {QStringLiteral("Manual Wrap Baseline (sec) - Average Quillary Wrap Time (sec)"),
            QStringLiteral("Time Saved Per Wrap × Wrap Count"),
            QStringLiteral("(Total Time Saved / 3600) × Hourly Wage × Labor Multiplier"),
            QStringLiteral("Weekly Productivity Value × 4.33"), QStringLiteral("Monthly Productivity Value × 12")};
}

RoiReport buildRoiReport(const RoiInputs &in)
{
    using namespace usage;
    // One clock and one range are taken from in.now, so every period check and week key below
    // refers to the same moment.
    const UsageClock clock = UsageClock::at(in.now);
    const RoiConfig &cfg = in.config;
    const ReportingRange range = reportingRange(cfg, in.now);
    // The report uses the effective assumptions, derived from the config and the last processing
    // time, rather than the raw config fields.
    const EffectiveAssumptions a = effectiveAssumptions(cfg, in.lastProcessingMs);
    // The local user, role and device fill gaps in rows that lack their own values.
    const QString myUser = jsTrim(in.identity.userId);
    const QString myRole = normalizeRole(in.identity.role);
    const QString myDevice = usageDeviceName(in.identity);
    const QString deptTitle = departmentTitle(cfg.department);

    RoiReport r;
    // ---- metadata, recipient, assumptions
    const QString workspaceField = jsTrim(in.identity.workspaceId);
    const QString teamField = jsTrim(in.identity.teamId);
    // An empty workspace id is shown as "default". The team id is slugged from the team and
    // workspace fields together.
    r.metadata.workspaceId = workspaceField.isEmpty() ? QStringLiteral("default") : workspaceField;
    r.metadata.teamId = dashSlug(teamField, workspaceField);
    r.metadata.department = cfg.department;
    r.metadata.departmentTitle = deptTitle;
    r.metadata.rangeLabel = range.label;
    r.metadata.generatedAt = localDateTimeText(in.now);
    r.metadata.configVersion = in.configVersion;
    r.metadata.managerId = jsTrim(in.identity.managerId);
    r.metadata.generatedUserId = myUser;
    r.metadata.userRole = myRole;
    r.recipient.name = jsTrim(cfg.recipientName);
    r.recipient.title = jsTrim(cfg.recipientTitle);
    r.metadata.recipientName = r.recipient.name;
    r.metadata.recipientTitle = r.recipient.title;
    // The display name falls back from the workspace label to the team label, and then to a label
    // of the department title using reportLabel's default second argument.
    r.metadata.teamDisplayName = value::reportLabel(workspaceField, QString());
    if (r.metadata.teamDisplayName.isEmpty())
        r.metadata.teamDisplayName = value::reportLabel(teamField, QString());
    if (r.metadata.teamDisplayName.isEmpty())
        r.metadata.teamDisplayName = value::reportLabel(deptTitle);

    r.assumptions.baselineSec = a.baselineSec;
    r.assumptions.measuredWrapSec = a.measuredWrapSec;
    r.assumptions.hourlyWage = a.hourlyWage;
    r.assumptions.laborMultiplier = a.laborMultiplier;
    r.assumptions.workdaysPerMonth = a.workdaysPerMonth;
    r.assumptions.includeAnnualProjection = cfg.includeAnnualProjection;
    r.assumptions.includeQaRiskSection = cfg.includeQaRiskSection;
    r.assumptions.includePerAgentBreakdown = cfg.includePerAgentBreakdown;
    r.formulas = RoiFormulas::standard();

    // ---- agent rows
    const QJsonArray ledgerRows = ledgerAgentRows(in.ledger, in.identity, range, clock);
    const QList<QJsonObject> usage = usageRows(in.usageReport, ledgerRows);
    QList<RoiAgentRow> rows;
    QHash<QString, qsizetype> byUser;
    // Seeds a row with the assumption defaults, registers its index in byUser and returns that
    // index. It is only called for users not yet in byUser; a second call for the same user would
    // repoint byUser to the newer row.
    const auto newRow = [&](const QString &user, const QString &device, const QString &role) {
        RoiAgentRow row;
        row.seatUserId = user;
        row.deviceName = device;
        row.role = role;
        row.manualWrapBaselineSec = a.baselineSec;
        row.averageWrapTimeSec = a.measuredWrapSec;
        row.timeSavedPerWrapSec = a.defaultTimeSavedPerWrapSec;
        byUser.insert(user, rows.size());
        rows.append(row);
        return rows.size() - 1;
    };
    for (const QJsonObject &u : usage) {
        QString user = text(u.value(QLatin1String("user_id")));
        if (user.isEmpty())
            user = myUser.isEmpty() ? QStringLiteral("workspace_agent") : myUser;
        QString device = text(u.value(QLatin1String("device_name")));
        if (isUnlabelled(device))
            device = myDevice;
        QString role = text(u.value(QLatin1String("role")));
        if (role.isEmpty())
            role = myRole;
        // An existing row for the user is overwritten by this usage row, not added to it.
        const qsizetype i = byUser.contains(user) ? byUser.value(user) : newRow(user, device, role);
        RoiAgentRow &row = rows[i];
        // Takes "wraps" first and uses "total_wraps" only when the first is missing, zero or
        // negative.
        double wraps = positive(u.value(QLatin1String("wraps")));
        if (wraps == 0)
            wraps = positive(u.value(QLatin1String("total_wraps")));
        row.wrapsGenerated = wraps;
        row.usageTimeSavedSec = positive(u.value(QLatin1String("time_saved_sec")));
        row.usageLaborValueCents = positive(u.value(QLatin1String("labor_value_cents")));
        const double avg = positive(u.value(QLatin1String("avg_wrap_duration_sec")));
        row.averageWrapTimeSec = avg > 0 ? avg : a.measuredWrapSec;
        // The per-wrap saving comes from the recorded totals: 600 seconds over 8 wraps gives 75.
        // With no wraps, the assumption default is kept.
        row.timeSavedPerWrapSec =
            wraps > 0 ? value::round2(row.usageTimeSavedSec / wraps) : a.defaultTimeSavedPerWrapSec;
        // This flag makes the per-row pass use recorded seconds and cents. It also stops QA events
        // from adding wraps to this row.
        row.fromUsageLedger = true;
        row.usage = u;
    }

    for (const QJsonValue &ev : in.qaRuns) {
        const QJsonObject e = ev.toObject();
        // Only manager-scope qa_run events count, and only when the timestamp parses and falls
        // inside the selected range.
        if (e.value(QLatin1String("scope")).toString() != QLatin1String("manager")
            || e.value(QLatin1String("action")).toString() != QLatin1String("qa_run"))
            continue;
        const auto ms = period::parseUsageTime(e.value(QLatin1String("ts")));
        if (!ms || !range.contains(*ms))
            continue;
        const QJsonObject d = e.value(QLatin1String("details")).toObject();
        QString user = firstText(d, {"seatUserId", "agentId", "agent_id"});
        if (user.isEmpty())
            user = myUser.isEmpty() ? QStringLiteral("workspace_agent") : myUser;
        // A lookup of -1 means no row exists yet. A QA-only row takes its device from the details
        // or the local device, and its role from the details or "manager", normalized.
        qsizetype i = byUser.value(user, -1);
        if (i < 0) {
            QString device = firstText(d, {"deviceName", "device_name", "deviceLabel", "device_label"});
            if (device.isEmpty())
                device = myDevice;
            QString role = firstText(d, {"role", "seatRole", "userRole"});
            if (role.isEmpty())
                role = QStringLiteral("manager");
            i = newRow(user, device, normalizeRole(role));
        }
        RoiAgentRow &row = rows[i];
        // Each event counts as one audit. A non-numeric qaScore still counts the audit but is left
        // out of the score mean.
        row.qaAudits += 1;
        const QJsonValue score = d.value(QLatin1String("qaScore"));
        if (score.isDouble())
            row.qaScores.append(score.toDouble());
        const double risk = positive(d.value(QLatin1String("riskCount")));
        const double compliance = positive(d.value(QLatin1String("complianceCount")));
        const double missing = positive(d.value(QLatin1String("missingCount")));
        row.riskFlags += risk;
        row.complianceFlags += compliance;
        // Enterprise signals count risk plus compliance; missing steps are tallied separately.
        row.enterpriseSignals += risk + compliance;
        row.missingSteps += missing;
        const QString ticket = text(d.value(QLatin1String("ticketId")));
        if (!ticket.isEmpty())
            row.sourceTickets.append(ticket);
        // Each category present in the event is appended once, whatever its count. topCategory
        // therefore picks the category seen in the most events, not the one with the highest
        // total.
        if (missing > 0)
            row.coachingConcentration.append(QStringLiteral("Missing steps"));
        if (risk > 0)
            row.coachingConcentration.append(QStringLiteral("Risk language"));
        if (compliance > 0)
            row.coachingConcentration.append(QStringLiteral("Compliance"));
        if (!row.fromUsageLedger)
            row.wrapsGenerated += 1; // each audited wrap counts as a wrap
    }

    // Used only when neither usage nor QA produced a row. Weekly wraps count only if the stored
    // week key equals the current week key, and a single local row is made only if wraps or QA
    // runs are positive.
    if (rows.isEmpty()) {
        const bool thisWeek = in.analytics.value(QLatin1String("wrapsWeekKey")).toString() == clock.keys.week;
        const double weekly = thisWeek ? positive(in.analytics.value(QLatin1String("wrapsGenerated"))) : 0;
        const double qaRuns = positive(in.analytics.value(QLatin1String("qaRuns")));
        if (weekly > 0 || qaRuns > 0) {
            RoiAgentRow &row = rows[newRow(myUser.isEmpty() ? QStringLiteral("workspace_agent") : myUser, myDevice,
                                           myRole)];
            row.wrapsGenerated = weekly;
            row.qaAudits = qaRuns;
            const QJsonValue last = in.analytics.value(QLatin1String("lastQaScore"));
            if (last.isDouble())
                row.qaScores.append(last.toDouble());
            // When a last QA result exists, its counts set the flags for this row directly.
            if (in.lastQa) {
                row.riskFlags = in.lastQa->riskCount;
                row.complianceFlags = in.lastQa->complianceCount;
                row.enterpriseSignals = row.riskFlags + row.complianceFlags;
                row.missingSteps = in.lastQa->missingCount;
                if (!jsTrim(in.lastQa->ticketId).isEmpty())
                    row.sourceTickets.append(jsTrim(in.lastQa->ticketId));
            }
        }
    }

    for (RoiAgentRow &row : rows) {
        row.avgQaScore = value::meanScore(row.qaScores);
        // Ledger rows use their recorded seconds; other rows use wraps times the per-wrap saving.
        // For example, 4 wraps at 45 seconds is 180 seconds, or 0.05 hours.
        row.totalTimeSavedSec = std::max(
            0.0, row.fromUsageLedger ? row.usageTimeSavedSec : row.wrapsGenerated * row.timeSavedPerWrapSec);
        const double hours = row.totalTimeSavedSec / 3600;
        row.totalTimeSavedHours = value::round2(hours);
        // Positive recorded cents take priority, for example 1250 cents becomes 12.5. Otherwise
        // value is hours × wage × multiplier: 0.05 × 20 × 1.3 gives 1.3.
        row.laborValueSaved = (row.fromUsageLedger && row.usageLaborValueCents > 0)
            ? value::round2(row.usageLaborValueCents / 100)
            : value::round2(hours * a.hourlyWage * a.laborMultiplier);
        // Productivity is High from 10 and Medium from 3. Risk tier uses risk plus compliance
        // flags: High from 4 and Medium from 1.
        row.productivityTier = tier(row.laborValueSaved, 10, 3);
        row.riskTier = tier(row.riskFlags + row.complianceFlags, 4, 1);
        row.topCoachingCategory = topCategory(row.coachingConcentration);
        row.agentDisplayName = value::agentDisplayName(row.deviceName, row.seatUserId);
        // A row still without a role gets the local role if it is the local user's row, and
        // "agent" otherwise.
        if (row.role.isEmpty())
            row.role = row.seatUserId == myUser ? myRole : QStringLiteral("agent");
    }
    // The sort is highest value first. Because it is stable, equal values keep insertion order:
    // usage rows first, then QA-only rows in event order.
    std::stable_sort(rows.begin(), rows.end(), [](const RoiAgentRow &x, const RoiAgentRow &y) {
        return x.laborValueSaved > y.laborValueSaved;
    });

    // ---- team totals from the rows
    double wraps = 0, audits = 0, seconds = 0, rowValue = 0, risk = 0, compliance = 0, signalTotal = 0, missing = 0;
    QList<double> rowScores;
    for (const RoiAgentRow &row : rows) {
        wraps += row.wrapsGenerated;
        audits += row.qaAudits;
        seconds += row.totalTimeSavedSec;
        rowValue += row.laborValueSaved;
        risk += row.riskFlags;
        compliance += row.complianceFlags;
        signalTotal += row.enterpriseSignals;
        missing += row.missingSteps;
        // Rows whose average score is exactly 0 are left out of the team mean, so rows without
        // scores don't pull it down.
        if (row.avgQaScore != 0)
            rowScores.append(row.avgQaScore);
    }
    const double rowHours = value::round2(seconds / 3600);
    // The team QA score is 0 whenever there were no audits.
    const double teamQa = audits > 0 ? value::meanScore(rowScores) : 0;

    // The department text uses hours summed from the rows, not the count-based hours computed
    // below.
    r.departmentSummary = departmentSummaryText(cfg.department, rowHours, cfg.salesFollowUpMinutes);

    // ---- team value: count × visible assumptions
    const QJsonObject &report = in.usageReport;
    const QJsonObject totals = report.value(QLatin1String("totals")).toObject();
    const QJsonObject allTime = totals.value(QLatin1String("all_time")).toObject();
    QJsonObject metrics;
    const char *metricNames[4] = {"todayWraps", "weekWraps", "monthWraps", "yearWraps"};
    // Index i of periodNames is paired with metricNames[i]. Each period takes the larger of the
    // report's total and the sum of the rows' "<period>_wraps": totals of 10 against rows summing
    // to 12 gives 12.
    for (int i = 0; i < 4; ++i) {
        const QString &p = periodNames().at(i);
        double fromRows = 0;
        for (const QJsonObject &u : usage)
            fromRows += positive(u.value(p + QStringLiteral("_wraps")));
        metrics.insert(QLatin1String(metricNames[i]),
                       std::max(positive(totals.value(p).toObject().value(QLatin1String("wraps"))), fromRows));
    }
    // The range count starts as the summed row wraps, including wraps counted from QA events.
    metrics.insert(QStringLiteral("rangeWraps"), wraps);
    double allTimeWraps = positive(allTime.value(QLatin1String("wraps")));
    // As with the rows, "total_wraps" is used only when "wraps" is missing or zero.
    if (allTimeWraps == 0)
        allTimeWraps = positive(allTime.value(QLatin1String("total_wraps")));
    metrics.insert(QStringLiteral("allTimeWraps"), allTimeWraps);
    const double reportAvg = positive(allTime.value(QLatin1String("avg_wrap_duration_sec")));
    metrics.insert(QStringLiteral("avgWrapDurationSec"), reportAvg > 0 ? reportAvg : a.measuredWrapSec);
    QString lastWrap = text(allTime.value(QLatin1String("last_wrap_at")));
    if (lastWrap.isEmpty())
        lastWrap = text(totals.value(QLatin1String("range")).toObject().value(QLatin1String("last_wrap_at")));
    metrics.insert(QStringLiteral("lastWrapAt"), lastWrap);
    metrics.insert(QStringLiteral("remoteFetchedAt"), text(report.value(QLatin1String("fetchedAt"))));
    metrics.insert(QStringLiteral("privacy"), text(report.value(QLatin1String("privacy"))));
    // Everything from here on reads the guarded metrics, combined with the previous display
    // metrics under the current period keys, rather than the raw metrics object.
    r.guardedDisplayMetrics = displayMetricsGuard(metrics, in.previousDisplayMetrics, clock.keys);
    const QJsonObject &g = r.guardedDisplayMetrics;

    r.usageLedgerDisplayMetrics.rangeWraps = positive(g.value(QLatin1String("rangeWraps")));
    // Hours are range wraps × max(0, baseline − measured) / 3600. For example, 120 wraps with a
    // 240 s baseline and 60 s measured gives 21600 s, or 6 hours; at wage 20 and multiplier 1.25
    // that is 150.
    r.usageLedgerDisplayMetrics.hoursRecovered = value::round2(
        r.usageLedgerDisplayMetrics.rangeWraps * std::max(0.0, a.baselineSec - a.measuredWrapSec) / 3600);
    r.usageLedgerDisplayMetrics.laborValue =
        value::round2(r.usageLedgerDisplayMetrics.hoursRecovered * a.hourlyWage * a.laborMultiplier);

    RoiTeamSummary &t = r.teamSummary;
    // Total wraps use the guarded count when it is positive and the row sum otherwise. Hours and
    // value always follow the guarded count, so a guarded count of 0 gives 0 hours and value even
    // if rows have wraps.
    t.totalWraps = r.usageLedgerDisplayMetrics.rangeWraps > 0 ? r.usageLedgerDisplayMetrics.rangeWraps : wraps;
    t.totalTimeSavedHours = value::round2(r.usageLedgerDisplayMetrics.hoursRecovered);
    t.teamLaborValueSaved = value::round2(r.usageLedgerDisplayMetrics.laborValue);
    // Monthly value is the team value × 4.33 and annual is monthly × 12, matching the formula
    // text: 150 becomes 649.5 and then 7794.
    t.monthlyProductivityValue = value::round2(t.teamLaborValueSaved * 4.33);
    t.annualProductivityValue = value::round2(t.monthlyProductivityValue * 12);
    // Active agents counts every row, including QA-only rows and the analytics fallback row.
    t.activeAgents = rows.size();
    t.totalQaAudits = audits;
    t.avgQaScore = teamQa;
    t.totalRiskFlags = risk;
    t.totalComplianceFlags = compliance;
    t.totalEnterpriseSignals = signalTotal;
    t.totalMissingSteps = missing;
    (void)rowValue; // the team value follows the count; the rows keep their own

    // The chart holds a single team-level row built from the team totals.
    RoiChartRow chart;
    chart.label = r.metadata.teamDisplayName;
    chart.teamLabel = r.metadata.teamDisplayName;
    chart.timeSavedHours = t.totalTimeSavedHours;
    chart.laborValueSaved = t.teamLaborValueSaved;
    chart.avgQaScore = teamQa;
    chart.riskFlags = risk;
    chart.complianceFlags = compliance;
    r.chartRows = {chart};

    RoiUsageLedger &l = r.usageLedger;
    // Ledger counts come from the guarded metrics. The average wrap time falls back to the
    // measured assumption when the guarded value is missing or zero.
    l.todayWraps = positive(g.value(QLatin1String("todayWraps")));
    l.weekWraps = positive(g.value(QLatin1String("weekWraps")));
    l.monthWraps = positive(g.value(QLatin1String("monthWraps")));
    l.yearWraps = positive(g.value(QLatin1String("yearWraps")));
    l.rangeWraps = t.totalWraps > 0 ? t.totalWraps : (r.usageLedgerDisplayMetrics.rangeWraps > 0 ? r.usageLedgerDisplayMetrics.rangeWraps : wraps);
    l.allTimeWraps = positive(g.value(QLatin1String("allTimeWraps")));
    const double guardedAvg = positive(g.value(QLatin1String("avgWrapDurationSec")));
    l.avgWrapDurationSec = guardedAvg > 0 ? guardedAvg : a.measuredWrapSec;
    l.lastWrapAt = text(g.value(QLatin1String("lastWrapAt")));
    l.remoteFetchedAt = text(g.value(QLatin1String("remoteFetchedAt")));
    l.privacy = text(g.value(QLatin1String("privacy")));
    if (l.privacy.isEmpty())
        l.privacy = roi::privacyLabel;

    // No data means zero total wraps, and low data means exactly 1 or 2. Invalid assumptions is
    // set only when the hourly wage is exactly 0.
    r.flags.noData = t.totalWraps == 0;
    r.flags.invalidAssumptions = a.hourlyWage == 0;
    r.flags.lowData = t.totalWraps == 1 || t.totalWraps == 2;

    // The hours and value lines are added whenever they are positive. The QA and risk lines are
    // added only while fewer than three lines exist, so there are at most three lines, and the
    // fallback line appears only when none apply.
    if (t.totalTimeSavedHours > 0)
        r.insightLines.append(QStringLiteral("Recovered %1 hours of documentation time in the selected range.")
                                  .arg(value::fixed(t.totalTimeSavedHours, 1)));
    if (t.teamLaborValueSaved > 0)
        r.insightLines.append(QStringLiteral("Estimated productivity value recovered: %1.")
                                  .arg(value::currency(t.teamLaborValueSaved)));
    if (t.avgQaScore > 0 && r.insightLines.size() < 3)
        r.insightLines.append(QStringLiteral("Average QA score in this reporting window was %1%.")
                                  .arg(value::numberText(jsRound(t.avgQaScore))));
    if ((risk > 0 || compliance > 0) && r.insightLines.size() < 3)
        r.insightLines.append(QStringLiteral("Risk and compliance markers remain visible, giving leadership a direct "
                                             "coaching and governance trail."));
    if (r.insightLines.isEmpty())
        r.insightLines.append(
            QStringLiteral("Not enough activity exists yet to compute a meaningful operational value report."));

    r.disclaimers = {
        QStringLiteral("Productivity value reflects selected assumptions and recorded usage activity inside Quillary."),
        QStringLiteral("Use this report to support capacity planning, QA coaching, and operational visibility "
                       "discussions."),
        QStringLiteral("Revenue opportunity language, when shown for Sales, is directional planning context tied to "
                       "the selected assumptions.")};
    // Rows are stored last, already sorted by value.
    r.agentRows = rows;
    return r;
}

// ---- JSON ---------------------------------------------------------------------

namespace {

QJsonArray numbers(const QList<double> &list)
{
    QJsonArray out;
    for (double d : list)
        out.append(d);
    return out;
}

// Usage-only fields are written only for ledger rows, so QA-only and fallback rows carry no usage,
// usageTimeSavedSec or usageLaborValueCents keys.
QJsonObject agentRowJson(const RoiAgentRow &row)
{
    QJsonObject o{
        {QStringLiteral("seatUserId"), row.seatUserId},
        {QStringLiteral("deviceName"), row.deviceName},
        {QStringLiteral("agentDisplayName"), row.agentDisplayName},
        {QStringLiteral("role"), row.role},
        {QStringLiteral("wrapsGenerated"), row.wrapsGenerated},
        {QStringLiteral("qaAudits"), row.qaAudits},
        {QStringLiteral("qaScores"), numbers(row.qaScores)},
        {QStringLiteral("avgQaScore"), row.avgQaScore},
        {QStringLiteral("riskFlags"), row.riskFlags},
        {QStringLiteral("complianceFlags"), row.complianceFlags},
        {QStringLiteral("enterpriseSignals"), row.enterpriseSignals},
        {QStringLiteral("missingSteps"), row.missingSteps},
        {QStringLiteral("manualWrapBaselineSec"), row.manualWrapBaselineSec},
        {QStringLiteral("averageWrapTimeSec"), row.averageWrapTimeSec},
        {QStringLiteral("timeSavedPerWrapSec"), row.timeSavedPerWrapSec},
        {QStringLiteral("totalTimeSavedSec"), row.totalTimeSavedSec},
        {QStringLiteral("totalTimeSavedHours"), row.totalTimeSavedHours},
        {QStringLiteral("laborValueSaved"), row.laborValueSaved},
        {QStringLiteral("productivityTier"), row.productivityTier},
        {QStringLiteral("riskTier"), row.riskTier},
        {QStringLiteral("topCoachingCategory"), row.topCoachingCategory},
        {QStringLiteral("coachingConcentration"), QJsonArray::fromStringList(row.coachingConcentration)},
        {QStringLiteral("sourceTickets"), QJsonArray::fromStringList(row.sourceTickets)},
    };
    if (row.fromUsageLedger) {
        o.insert(QStringLiteral("fromUsageLedger"), true);
        o.insert(QStringLiteral("usage"), row.usage);
        o.insert(QStringLiteral("usageTimeSavedSec"), row.usageTimeSavedSec);
        o.insert(QStringLiteral("usageLaborValueCents"), row.usageLaborValueCents);
    }
    return o;
}

const QStringList &roiFieldOrder()
{
    // Built once on first use. This is a flat list of key names that gives prettyJsonOrdered its
    // print order, so a name such as laborValueSaved keeps one place in every nested object it
    // appears in.
    static const QStringList order = [] {
        QStringList o = {
            // report
            QStringLiteral("metadata"), QStringLiteral("recipient"), QStringLiteral("assumptions"),
            QStringLiteral("formulas"), QStringLiteral("flags"), QStringLiteral("teamSummary"),
            QStringLiteral("agentRows"), QStringLiteral("chartRows"), QStringLiteral("insightLines"),
            QStringLiteral("departmentSummary"), QStringLiteral("usageLedger"),
            QStringLiteral("usageLedgerDisplayMetrics"), QStringLiteral("disclaimers"),
            // metadata
            QStringLiteral("workspaceId"), QStringLiteral("teamId"), QStringLiteral("teamDisplayName"),
            QStringLiteral("department"), QStringLiteral("departmentTitle"), QStringLiteral("rangeLabel"),
            QStringLiteral("generatedAt"), QStringLiteral("configVersion"), QStringLiteral("managerId"),
            QStringLiteral("generatedUserId"), QStringLiteral("userRole"), QStringLiteral("recipientName"),
            QStringLiteral("recipientTitle"), QStringLiteral("name"), QStringLiteral("title"),
            // assumptions
            QStringLiteral("baselineSec"), QStringLiteral("measuredWrapSec"), QStringLiteral("hourlyWage"),
            QStringLiteral("laborMultiplier"), QStringLiteral("workdaysPerMonth"),
            QStringLiteral("includeAnnualProjection"), QStringLiteral("includeQaRiskSection"),
            QStringLiteral("includePerAgentBreakdown"),
            // formulas
            QStringLiteral("timeSavedPerWrap"), QStringLiteral("totalTimeSaved"), QStringLiteral("laborValueSaved"),
            QStringLiteral("monthlyProductivityValue"), QStringLiteral("annualProductivityValue"),
            // flags
            QStringLiteral("noData"), QStringLiteral("invalidAssumptions"), QStringLiteral("lowData"),
            // team summary
            QStringLiteral("activeAgents"), QStringLiteral("totalWraps"), QStringLiteral("totalQaAudits"),
            QStringLiteral("avgQaScore"), QStringLiteral("totalRiskFlags"), QStringLiteral("totalComplianceFlags"),
            QStringLiteral("totalEnterpriseSignals"), QStringLiteral("totalMissingSteps"),
            QStringLiteral("totalTimeSavedHours"), QStringLiteral("teamLaborValueSaved"),
            // agent rows
            QStringLiteral("seatUserId"), QStringLiteral("deviceName"), QStringLiteral("agentDisplayName"),
            QStringLiteral("role"), QStringLiteral("wrapsGenerated"), QStringLiteral("qaAudits"),
            QStringLiteral("qaScores"), QStringLiteral("riskFlags"), QStringLiteral("complianceFlags"),
            QStringLiteral("enterpriseSignals"), QStringLiteral("missingSteps"),
            QStringLiteral("manualWrapBaselineSec"), QStringLiteral("averageWrapTimeSec"),
            QStringLiteral("timeSavedPerWrapSec"), QStringLiteral("totalTimeSavedSec"),
            QStringLiteral("productivityTier"), QStringLiteral("riskTier"), QStringLiteral("topCoachingCategory"),
            QStringLiteral("coachingConcentration"), QStringLiteral("sourceTickets"),
            QStringLiteral("fromUsageLedger"), QStringLiteral("usage"), QStringLiteral("usageTimeSavedSec"),
            QStringLiteral("usageLaborValueCents"),
            // chart rows
            QStringLiteral("label"), QStringLiteral("teamLabel"), QStringLiteral("timeSavedHours"),
            // usage ledger
            QStringLiteral("privacy"), QStringLiteral("todayWraps"), QStringLiteral("weekWraps"),
            QStringLiteral("monthWraps"), QStringLiteral("yearWraps"), QStringLiteral("rangeWraps"),
            QStringLiteral("allTimeWraps"), QStringLiteral("avgWrapDurationSec"), QStringLiteral("lastWrapAt"),
            QStringLiteral("remoteFetchedAt"), QStringLiteral("hoursRecovered"), QStringLiteral("laborValue")};
        // The usage field order is appended so that keys inside each row's embedded usage object
        // also print in a fixed order.
        o += usage::usageFieldOrder();
        return o;
    }();
    return order;
}

} // namespace

// QJsonObject keeps its keys sorted, so the order written here doesn't set the output order. Only
// roiReportJsonText applies roiFieldOrder.
QJsonObject roiReportJson(const RoiReport &r)
{
    const RoiMetadata &m = r.metadata;
    QJsonObject metadata{
        {QStringLiteral("workspaceId"), m.workspaceId},         {QStringLiteral("teamId"), m.teamId},
        {QStringLiteral("teamDisplayName"), m.teamDisplayName}, {QStringLiteral("department"), m.department},
        {QStringLiteral("departmentTitle"), m.departmentTitle}, {QStringLiteral("rangeLabel"), m.rangeLabel},
        {QStringLiteral("generatedAt"), m.generatedAt},         {QStringLiteral("configVersion"), m.configVersion},
        {QStringLiteral("managerId"), m.managerId},             {QStringLiteral("generatedUserId"), m.generatedUserId},
        {QStringLiteral("userRole"), m.userRole},               {QStringLiteral("recipientName"), m.recipientName},
        {QStringLiteral("recipientTitle"), m.recipientTitle},
    };
    const RoiAssumptions &a = r.assumptions;
    QJsonObject assumptions{
        {QStringLiteral("baselineSec"), a.baselineSec},
        {QStringLiteral("measuredWrapSec"), a.measuredWrapSec},
        {QStringLiteral("hourlyWage"), a.hourlyWage},
        {QStringLiteral("laborMultiplier"), a.laborMultiplier},
        {QStringLiteral("workdaysPerMonth"), a.workdaysPerMonth},
        {QStringLiteral("includeAnnualProjection"), a.includeAnnualProjection},
        {QStringLiteral("includeQaRiskSection"), a.includeQaRiskSection},
        {QStringLiteral("includePerAgentBreakdown"), a.includePerAgentBreakdown},
    };
    QJsonObject formulas{
        {QStringLiteral("timeSavedPerWrap"), r.formulas.timeSavedPerWrap},
        {QStringLiteral("totalTimeSaved"), r.formulas.totalTimeSaved},
        {QStringLiteral("laborValueSaved"), r.formulas.laborValueSaved},
        {QStringLiteral("monthlyProductivityValue"), r.formulas.monthlyProductivityValue},
        {QStringLiteral("annualProductivityValue"), r.formulas.annualProductivityValue},
    };
    QJsonObject flags{{QStringLiteral("noData"), r.flags.noData},
                      {QStringLiteral("invalidAssumptions"), r.flags.invalidAssumptions},
                      {QStringLiteral("lowData"), r.flags.lowData}};
    const RoiTeamSummary &t = r.teamSummary;
    QJsonObject team{
        {QStringLiteral("activeAgents"), t.activeAgents},
        {QStringLiteral("totalWraps"), t.totalWraps},
        {QStringLiteral("totalQaAudits"), t.totalQaAudits},
        {QStringLiteral("avgQaScore"), t.avgQaScore},
        {QStringLiteral("totalRiskFlags"), t.totalRiskFlags},
        {QStringLiteral("totalComplianceFlags"), t.totalComplianceFlags},
        {QStringLiteral("totalEnterpriseSignals"), t.totalEnterpriseSignals},
        {QStringLiteral("totalMissingSteps"), t.totalMissingSteps},
        {QStringLiteral("totalTimeSavedHours"), t.totalTimeSavedHours},
        {QStringLiteral("teamLaborValueSaved"), t.teamLaborValueSaved},
        {QStringLiteral("monthlyProductivityValue"), t.monthlyProductivityValue},
        {QStringLiteral("annualProductivityValue"), t.annualProductivityValue},
    };
    // Agent rows keep the value-sorted order from buildRoiReport, because JSON arrays keep
    // insertion order.
    QJsonArray agents;
    for (const RoiAgentRow &row : r.agentRows)
        agents.append(agentRowJson(row));
    QJsonArray charts;
    for (const RoiChartRow &c : r.chartRows)
        charts.append(QJsonObject{{QStringLiteral("label"), c.label},
                                  {QStringLiteral("teamLabel"), c.teamLabel},
                                  {QStringLiteral("timeSavedHours"), c.timeSavedHours},
                                  {QStringLiteral("laborValueSaved"), c.laborValueSaved},
                                  {QStringLiteral("avgQaScore"), c.avgQaScore},
                                  {QStringLiteral("riskFlags"), c.riskFlags},
                                  {QStringLiteral("complianceFlags"), c.complianceFlags}});
    const RoiUsageLedger &l = r.usageLedger;
    QJsonObject ledger{
        {QStringLiteral("privacy"), l.privacy},
        {QStringLiteral("todayWraps"), l.todayWraps},
        {QStringLiteral("weekWraps"), l.weekWraps},
        {QStringLiteral("monthWraps"), l.monthWraps},
        {QStringLiteral("yearWraps"), l.yearWraps},
        {QStringLiteral("rangeWraps"), l.rangeWraps},
        {QStringLiteral("allTimeWraps"), l.allTimeWraps},
        {QStringLiteral("avgWrapDurationSec"), l.avgWrapDurationSec},
        {QStringLiteral("lastWrapAt"), l.lastWrapAt},
        {QStringLiteral("remoteFetchedAt"), l.remoteFetchedAt},
    };
    QJsonObject display{{QStringLiteral("rangeWraps"), r.usageLedgerDisplayMetrics.rangeWraps},
                        {QStringLiteral("hoursRecovered"), r.usageLedgerDisplayMetrics.hoursRecovered},
                        {QStringLiteral("laborValue"), r.usageLedgerDisplayMetrics.laborValue}};
    return QJsonObject{
        {QStringLiteral("metadata"), metadata},
        {QStringLiteral("recipient"),
         QJsonObject{{QStringLiteral("name"), r.recipient.name}, {QStringLiteral("title"), r.recipient.title}}},
        {QStringLiteral("assumptions"), assumptions},
        {QStringLiteral("formulas"), formulas},
        {QStringLiteral("flags"), flags},
        {QStringLiteral("teamSummary"), team},
        {QStringLiteral("agentRows"), agents},
        {QStringLiteral("chartRows"), charts},
        {QStringLiteral("insightLines"), QJsonArray::fromStringList(r.insightLines)},
        {QStringLiteral("departmentSummary"), r.departmentSummary},
        {QStringLiteral("usageLedger"), ledger},
        {QStringLiteral("usageLedgerDisplayMetrics"), display},
        {QStringLiteral("disclaimers"), QJsonArray::fromStringList(r.disclaimers)},
    };
}

QString roiReportJsonText(const RoiReport &report)
{
    // Pretty-prints the report with keys placed by roiFieldOrder, not in QJsonObject's sorted
    // order.
    return prettyJsonOrdered(roiReportJson(report), roiFieldOrder());
}

} // namespace qy
