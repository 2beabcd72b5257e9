/*
 * Turns an RoiReport into the strings, tones and chart figures the manager's ROI dashboard shows,
 * and runs the model that owns the configuration being edited. The constructor reads the stored
 * configuration and chart mode, then connects the usage-ledger and QA signals to scheduleRefresh.
 * A zero-interval single-shot timer merges bursts of those signals into one refresh, which gathers
 * inputs, builds the report through the usage service when there is one (locally otherwise) and
 * derives the view. Every setter normalises its value and goes through edit, which persists,
 * announces, refetches when the range moved, and refreshes. Panel open states and the chart mode
 * live in the store rather than in the model.
 */
#include "reporting/RoiDashboard.h"

#include "common/JsText.h"
#include "host/Async.h"
#include "policy/PolicyLibrary.h"
#include "qa/QaRun.h"
#include "reporting/PdfReport.h"
#include "reporting/UsageLedgerService.h"
#include "reporting/ValueFormat.h"
#include "reporting/ValueNarratives.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"

#include <QDate>
#include <QJsonArray>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace qy {

// ---- chart styles ------------------------------------------------------------

namespace roichart {

// The same list serves as the menu order and as the set of modes effectiveMode accepts.
QStringList modes() { return {QString(bar), QString(line), QString(pie), QString(stacked)}; }

// The bar mode has its own label. Any other text has its first character uppercased, so "abc"
// reads "Abc", and an empty mode stays empty.
QString modeLabel(const QString &mode)
{
    if (mode == bar)
        return QStringLiteral("3D Bar");
    if (mode.isEmpty())
        return mode;
    return mode.at(0).toUpper() + mode.mid(1);
}

// Stored text is trimmed before the lookup, so surrounding spaces still match. Empty or unknown
// text falls back to the bar mode.
QString effectiveMode(const QString &stored)
{
    const QString m = jsTrim(stored);
    return modes().contains(m) ? m : QString(bar);
}

} // namespace roichart

namespace roipanel {
// Each panel pairs its store flag with the open state it uses while that flag has never been
// written; isOpen passes that default to readFlagDefault.
const RoiPanelKey main{key::managerRoiOpen, true};
const RoiPanelKey preview{key::managerRoiPreviewOpen, true};
const RoiPanelKey methodology{key::managerRoiMethodologyOpen, false};
const RoiPanelKey team{key::managerRoiTeamOpen, true};
const RoiPanelKey agents{key::managerRoiAgentsOpen, false};
const RoiPanelKey cfo{key::managerRoiCfoOpen, false};
const RoiPanelKey sales{key::managerRoiSalesOpen, false};
const RoiPanelKey department{key::managerRoiDepartmentOpen, true};
} // namespace roipanel

// ---- the view ----------------------------------------------------------------

namespace {

QString num(double x) { return value::numberText(x); }
// Rounds before formatting, so an average of 89.6 reads "90%".
QString percent(double x) { return value::numberText(jsRound(x)) + QLatin1Char('%'); }
QString hours1(double h) { return value::fixed(h, 1) + QStringLiteral(" hrs"); }
// Only exactly 1 drops the suffix, so 0 and 2.5 both read "signals".
QString plural(double n) { return n == 1 ? QString() : QStringLiteral("s"); }
QString bullet(const QString &s) { return QStringLiteral("• ") + s; }

const QString kSuccess = QStringLiteral("success");
const QString kWarning = QStringLiteral("warning");
const QString kDanger = QStringLiteral("danger");
const QString kNeutral = QStringLiteral("neutral");

} // namespace

// Builds one chart block per report row, up to roichart::maxRows, with the same figures laid out
// for the bar, pie and detailed views.
QList<RoiChartBlock> roiChartBlocks(const RoiReport &report)
{
    const QList<RoiChartRow> rows = report.chartRows.mid(0, roichart::maxRows);
    // Each maximum starts at 1, so all-zero rows never divide by zero and values below 1 are
    // scaled against 1 rather than filling the bar.
    double maxHours = 1, maxValue = 1, maxRisk = 1;
    for (const RoiChartRow &r : rows) {
        maxHours = std::max(maxHours, r.timeSavedHours);
        maxValue = std::max(maxValue, r.laborValueSaved);
        maxRisk = std::max(maxRisk, r.riskFlags + r.complianceFlags);
    }
    // Gives a share of the column maximum as 0–100. A non-finite part counts as 0 and a negative
    // part as 0, and the result is raised to roichart::minPercent so an empty bar stays visible.
    // Hours 2 against a maximum of 4 give 50.
    auto pct = [](double part, double whole) {
        const double p = std::isfinite(part) ? std::min(100.0, std::max(0.0, part) / whole * 100) : 0.0;
        return std::max(roichart::minPercent, p);
    };

    QList<RoiChartBlock> out;
    out.reserve(rows.size());
    for (const RoiChartRow &r : rows) {
        RoiChartBlock b;
        b.label = value::reportLabel(r.label);
        b.hours = r.timeSavedHours;
        b.laborValue = r.laborValueSaved;
        b.qaScore = r.avgQaScore;
        b.riskTotal = r.riskFlags + r.complianceFlags;
        b.percents[0] = pct(b.hours, maxHours);
        b.percents[1] = pct(b.laborValue, maxValue);
        // QA is already a 0–100 score, so it is clamped rather than scaled against the other rows;
        // a NaN score shows as the minimum.
        b.percents[2] = std::max(roichart::minPercent, std::clamp(std::isfinite(b.qaScore) ? b.qaScore : 0.0, 0.0, 100.0));
        b.percents[3] = pct(b.riskTotal, maxRisk);

        const QString h = num(b.hours);
        const QString money = value::currency(b.laborValue);
        const QString qa = num(jsRound(b.qaScore));
        const QString risk = num(b.riskTotal);
        const QString s = plural(b.riskTotal);
        b.header = QStringLiteral("%1 • %2 • QA %3% • Risk/Comp %4").arg(hours1(b.hours), money, qa, risk);

        b.metrics = {
            {QStringLiteral("Time Saved"), hours1(b.hours), b.percents[0],
             QStringLiteral("Time Saved: %1 recovered hours for %2").arg(h, b.label)},
            {QStringLiteral("Labor Value"), money, b.percents[1],
             QStringLiteral("Labor Value: %1 estimated productivity value").arg(money)},
            {QStringLiteral("QA Health"), qa + QLatin1Char('%'), b.percents[2],
             QStringLiteral("QA Health: %1% average QA score").arg(qa)},
            {QStringLiteral("Risk Visibility"), risk + QStringLiteral(" signal") + s, b.percents[3],
             QStringLiteral("Risk Visibility: %1 risk/compliance signal%2").arg(risk, s)},
        };

        // Pie slices floor every percent at 0.5 before normalising, so no slice vanishes and the
        // shares sum to 100. Percents 100, 50, 90 and 10 sum to 250 and give shares of 40, 20, 36
        // and 4.
        double sum = 0;
        for (double p : b.percents)
            sum += std::max(0.5, p);
        for (double p : b.percents)
            b.sliceShares.append(std::max(0.5, p) / sum * 100);
        const QString sliceTexts[] = {
            QStringLiteral("Time Saved: %1 recovered documentation hours for %2.").arg(h, b.label),
            QStringLiteral("Labor Value: %1 estimated productivity value under the visible ROI assumptions.").arg(money),
            QStringLiteral("QA Health: %1% average QA score in the selected range.").arg(qa),
            QStringLiteral("Risk Visibility: %1 risk/compliance signal%2; this is a coaching visibility metric, not a "
                           "legal conclusion.")
                .arg(risk, s),
        };
        // Each hover text gets its slice's rounded share appended, in the same order as the
        // percents.
        for (int i = 0; i < 4; ++i)
            b.sliceHovers.append(sliceTexts[i] + QStringLiteral(" Slice share: %1%.").arg(num(jsRound(b.sliceShares[i]))));

        b.detailed = {
            {QStringLiteral("Hours saved"), hours1(b.hours), b.percents[0],
             QStringLiteral("Hours saved: %1 recovered hours").arg(h)},
            {QStringLiteral("Labor value"), money, b.percents[1],
             QStringLiteral("Labor value: %1 estimated productivity value").arg(money)},
            {QStringLiteral("QA health"), qa + QLatin1Char('%'), b.percents[2],
             QStringLiteral("QA health: %1% average QA score").arg(qa)},
            {QStringLiteral("Risk/comp"), risk + QStringLiteral(" signal") + s, b.percents[3],
             QStringLiteral("Risk/compliance visibility: %1 signal%2").arg(risk, s)},
        };
        out.append(b);
    }
    return out;
}

// Fills every dashboard panel from one report. The status line comes from the caller because only
// the usage service knows it.
RoiDashboardView roiDashboardView(const RoiReport &r, const QString &statusLine)
{
    RoiDashboardView v;
    const RoiTeamSummary &t = r.teamSummary;
    const RoiAssumptions &a = r.assumptions;
    const RoiUsageLedger &l = r.usageLedger;
    const RoiLedgerDisplay &d = r.usageLedgerDisplayMetrics;
    // Whether any labour value exists decides the success or neutral tones and the badges of the
    // summary, preview and CFO panels.
    const bool hasValue = t.teamLaborValueSaved > 0;

    v.panelTone = hasValue ? kSuccess : kNeutral;
    v.panelBadge = hasValue ? value::currency(t.teamLaborValueSaved) : QStringLiteral("Preview");

    // Prefers the display metrics' range count, then the ledger's, then the team total; a zero at
    // one level falls through to the next.
    const double rangeWraps = d.rangeWraps > 0 ? d.rangeWraps : (l.rangeWraps > 0 ? l.rangeWraps : t.totalWraps);
    v.ledgerCards = {
        {QStringLiteral("Today"), num(l.todayWraps), QStringLiteral("Completed wraps counted today")},
        {QStringLiteral("This week"), num(l.weekWraps), QStringLiteral("Completed wraps counted this week")},
        {QStringLiteral("This month"), num(l.monthWraps), QStringLiteral("Completed wraps counted this month")},
        {QStringLiteral("This year"), num(l.yearWraps), QStringLiteral("Completed wraps counted this year")},
        {QStringLiteral("Range wraps"), num(rangeWraps), QStringLiteral("Wraps in the selected ROI date range")},
        {QStringLiteral("Hours recovered"), value::fixed(d.hoursRecovered, 2) + QStringLiteral(" hrs"),
         QStringLiteral("Calculated from count × baseline savings")},
        {QStringLiteral("Labor value"), value::currency(d.laborValue),
         QStringLiteral("Estimated value based on visible assumptions"), d.laborValue > 0 ? kSuccess : kNeutral},
    };
    v.statusLine = statusLine;

    v.previewTone = hasValue ? kSuccess : kNeutral;
    v.previewBadge = r.metadata.departmentTitle;
    // The labour value card's subline shows the annual projection when it is included and the
    // monthly figure otherwise; the card turns to warning when there is no value.
    v.previewCards = {
        {QStringLiteral("Active agents"), num(t.activeAgents), r.metadata.rangeLabel},
        {QStringLiteral("Total wraps"), num(t.totalWraps), QStringLiteral("QA audits ") + num(t.totalQaAudits)},
        {QStringLiteral("Time saved"), hours1(t.totalTimeSavedHours),
         QStringLiteral("Baseline %1s • Measured %2s").arg(num(a.baselineSec), num(a.measuredWrapSec))},
        {QStringLiteral("Labor value"), value::currency(t.teamLaborValueSaved),
         a.includeAnnualProjection ? QStringLiteral("Annual ") + value::currency(t.annualProductivityValue)
                                   : QStringLiteral("Monthly ") + value::currency(t.monthlyProductivityValue),
         hasValue ? kNeutral : kWarning},
    };
    v.chartRows = roiChartBlocks(r);
    for (const QString &line : previewLines(r))
        v.readout.append(bullet(line));
    for (const QString &line : r.insightLines)
        v.insights.append(bullet(line));

    v.inputsUsed = {
        QStringLiteral("Department: ") + r.metadata.departmentTitle,
        QStringLiteral("Range: ") + r.metadata.rangeLabel,
        QStringLiteral("Manual baseline: %1s").arg(num(a.baselineSec)),
        QStringLiteral("Measured Quillary time: %1s").arg(num(a.measuredWrapSec)),
        QStringLiteral("Hourly wage: ") + value::currency(a.hourlyWage),
        QStringLiteral("Labor multiplier: ") + value::fixed(a.laborMultiplier, 2),
    };
    const RoiFormulas standard = RoiFormulas::standard();
    // A formula that is blank or only whitespace in the report is replaced by the standard
    // wording, so every line of the summary has a right-hand side.
    auto formula = [](const QString &text, const QString &fallback) {
        return jsTrim(text).isEmpty() ? fallback : text;
    };
    v.formulaSummary = QStringList{
        QStringLiteral("Time Saved Per Wrap = ") + formula(r.formulas.timeSavedPerWrap, standard.timeSavedPerWrap),
        QStringLiteral("Total Time Saved = ") + formula(r.formulas.totalTimeSaved, standard.totalTimeSaved),
        QStringLiteral("Labor Value Saved = ") + formula(r.formulas.laborValueSaved, standard.laborValueSaved),
        QStringLiteral("Monthly Productivity Value = ")
            + formula(r.formulas.monthlyProductivityValue, standard.monthlyProductivityValue),
        QStringLiteral("Annual Productivity Value = ")
            + formula(r.formulas.annualProductivityValue, standard.annualProductivityValue),
    }.join(QLatin1Char('\n'));

    const double qa = t.avgQaScore;
    // A QA average of 90 or more is success, 75 up to 90 is warning, and anything lower is danger;
    // 82 therefore gives warning. The QA average card itself warns at anything under 90.
    v.teamTone = qa >= 90 ? kSuccess : (qa >= 75 ? kWarning : kDanger);
    v.teamBadge = percent(qa) + QStringLiteral(" QA");
    v.teamCards = {
        {QStringLiteral("QA average"), percent(qa), QStringLiteral("Team average in selected range"),
         qa < 90 ? kWarning : kNeutral},
        {QStringLiteral("Risk flags"), num(t.totalRiskFlags), QStringLiteral("Manager-detected risk markers")},
        {QStringLiteral("Compliance flags"), num(t.totalComplianceFlags), QStringLiteral("Policy-sensitive issues found")},
        {QStringLiteral("Enterprise signals"), num(t.totalEnterpriseSignals), QStringLiteral("Risk + compliance visibility")},
    };

    v.agentsShown = a.includePerAgentBreakdown;
    // Counts every agent row even when the per-agent breakdown is hidden through agentsShown.
    v.agentsBadge = QStringLiteral("%1 rows").arg(r.agentRows.size());
    v.agentRows.reserve(r.agentRows.size());
    for (const RoiAgentRow &row : r.agentRows) {
        RoiAgentPreviewRow p;
        // A blank device name gets a placeholder, and blank tiers read "Low", so no table cell is
        // empty.
        p.deviceName = jsTrim(row.deviceName).isEmpty() ? QStringLiteral("Device not labeled") : row.deviceName;
        p.userId = row.seatUserId;
        p.cells = {num(row.wrapsGenerated),
                   percent(row.avgQaScore),
                   num(row.riskFlags),
                   num(row.complianceFlags),
                   hours1(row.totalTimeSavedHours),
                   value::currency(row.laborValueSaved),
                   row.productivityTier.isEmpty() ? QStringLiteral("Low") : row.productivityTier,
                   row.riskTier.isEmpty() ? QStringLiteral("Low") : row.riskTier};
        v.agentRows.append(p);
    }

    v.cfoTone = hasValue ? kSuccess : kNeutral;
    v.cfoBadge = hasValue ? value::currency(t.teamLaborValueSaved) : QStringLiteral("Needs data");
    v.cfoText = cfoSummary(r);

    v.salesHeadline = valueHeadline(r);
    v.salesStory = salesStory(r);

    v.departmentBadge = r.metadata.departmentTitle;
    v.departmentSummary = r.departmentSummary;
    for (const QString &line : r.disclaimers)
        v.disclaimers.append(bullet(line));
    return v;
}

// ---- the model ---------------------------------------------------------------

RoiDashboardModel::RoiDashboardModel(AppContext &ctx, QObject *parent)
    : QObject(parent), m_ctx(ctx)
{
    // The configuration and chart mode are read before any signal is connected, so the first
    // refresh below already uses them.
    m_config = readRoiConfig(*ctx.store);
    m_chartMode = roichart::effectiveMode(ctx.store->readText(key::managerRoiChartMode, roichart::bar));
    // A zero-interval single-shot timer runs refresh on the next event-loop pass, so several
    // ledger or QA signals in a row cost one rebuild.
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(0);
    connect(&m_refreshTimer, &QTimer::timeout, this, &RoiDashboardModel::refresh);
    if (ctx.usage) {
        connect(ctx.usage, &UsageLedgerService::reportChanged, this, &RoiDashboardModel::scheduleRefresh);
        connect(ctx.usage, &UsageLedgerService::ledgerChanged, this, &RoiDashboardModel::scheduleRefresh);
        connect(ctx.usage, &UsageLedgerService::statusChanged, this, &RoiDashboardModel::scheduleRefresh);
        // Busy changes only pass through to the view's busy state and trigger no rebuild.
        connect(ctx.usage, &UsageLedgerService::busyChanged, this, &RoiDashboardModel::ledgerBusyChanged);
    }
    if (ctx.qa) {
        connect(ctx.qa, &QaRun::finished, this, &RoiDashboardModel::scheduleRefresh);
        connect(ctx.qa, &QaRun::countersChanged, this, &RoiDashboardModel::scheduleRefresh);
        connect(ctx.qa, &QaRun::monthDataCleared, this, &RoiDashboardModel::scheduleRefresh);
    }
    // Built synchronously so the report and view exist as soon as the model does.
    refresh();
}

RoiDashboardModel::~RoiDashboardModel() = default;

void RoiDashboardModel::setLastProcessingMs(std::function<std::optional<qint64>()> fn)
{
    // Only schedules a refresh, so a caller setting this during construction of the surrounding UI
    // does not rebuild twice.
    m_lastProcessing = std::move(fn);
    scheduleRefresh();
}

RoiInputs RoiDashboardModel::inputs() const
{
    // With a usage service the ledger figures and the clock come from it; without one only the
    // current time is filled in, from ctx.now when set.
    RoiInputs in;
    if (m_ctx.usage)
        in = m_ctx.usage->roiInputs();
    else
        in.now = m_ctx.now ? m_ctx.now() : QDateTime::currentDateTime();
    // The configuration being edited wins over the stored one (the same
    // unless the store refused a write).
    in.config = m_config;
    // Left unset when no callback was given, which makes effectiveAssumptions use its
    // measured-time default.
    if (m_lastProcessing)
        in.lastProcessingMs = m_lastProcessing();
    // A cache without a system object or version yields empty JSON values here rather than
    // failing.
    const QJsonObject system =
        m_ctx.store->readJson(key::managedConfigCache).toObject().value(QLatin1String("system")).toObject();
    in.configVersion = configVersionText(system.value(QLatin1String("version")));
    // Last-QA counts are array lengths; a key that is missing or is not an array counts as 0.
    if (m_ctx.qa && m_ctx.qa->hasResult()) {
        const QJsonObject &result = *m_ctx.qa->result();
        RoiLastQa last;
        last.riskCount = result.value(QLatin1String("risk_flags")).toArray().size();
        last.complianceCount = result.value(QLatin1String("compliance_flags")).toArray().size();
        last.missingCount = result.value(QLatin1String("missing_steps")).toArray().size();
        last.ticketId = m_ctx.qa->ticketId();
        in.lastQa = last;
    }
    return in;
}

void RoiDashboardModel::refresh()
{
    // Stops any pending scheduled refresh, since this call already covers it.
    m_refreshTimer.stop();
    RoiInputs in = inputs();
    // The usage service builds the report from its ledger when present; otherwise the report is
    // built from these inputs alone.
    m_report = m_ctx.usage ? m_ctx.usage->roiReport(std::move(in)) : buildRoiReport(in);
    m_view = roiDashboardView(m_report, m_ctx.usage ? m_ctx.usage->statusLine() : QString());
    emit changed();
}

void RoiDashboardModel::scheduleRefresh()
{
    // Does not restart a running timer, so a pending refresh is never pushed back by further
    // signals.
    if (!m_refreshTimer.isActive())
        m_refreshTimer.start();
}

// ---- configuration -------------------------------------------------------------

void RoiDashboardModel::storeConfig()
{
    // A refused write leaves m_config as edited; the failure is only recorded when a diagnostics
    // sink exists.
    try {
        writeRoiConfig(*m_ctx.store, m_config);
    } catch (const StoreError &e) {
        // The edit still applies to this session's report.
        if (m_ctx.diagnostics)
            m_ctx.diagnostics->recordDiagnostic(QStringLiteral("manager"), QStringLiteral("roi_config_save_failed"),
                                                QJsonObject{{QStringLiteral("message"), QString::fromUtf8(e.what())}});
    }
}

// Applies a change to a copy and compares the JSON forms, so an edit that normalises to the
// current values writes, emits and refreshes nothing. Otherwise it stores, emits configChanged,
// asks for a new ledger report if the range moved, then rebuilds the report.
void RoiDashboardModel::edit(const std::function<void(RoiConfig &)> &change, bool rangeChanged)
{
    RoiConfig next = m_config;
    change(next);
    if (next.toJson() == m_config.toJson())
        return;
    m_config = next;
    storeConfig();
    emit configChanged();
    if (rangeChanged)
        rangeMayHaveChanged();
    refresh();
}

void RoiDashboardModel::rangeMayHaveChanged()
{
    UsageLedgerService *usage = m_ctx.usage;
    if (!usage)
        return;
    // The usage report belongs to one range: the team service is asked again
    // (polling restarts on the new range); without it the local report is
    // rebuilt at once.
    if (usage->endpoint().isConfigured()) {
        usage->scopeMayHaveChanged();
        if (usage->isPolling())
            return;
    }
    // The coroutine outlives this call, so it holds a guarded pointer and returns quietly if the
    // service is gone before it starts.
    QPointer<UsageLedgerService> guard(usage);
    launch([](QPointer<UsageLedgerService> service) -> QCoro::Task<> {
        if (!service)
            co_return;
        // Fetches with the forced flag set, unlike the manual ledger refresh.
        auto fetch = service->fetchReport(true);
        co_await fetch;
    }(guard));
}

void RoiDashboardModel::setDepartment(const QString &department)
{
    // An unknown department falls back to customer support instead of being stored.
    const QString d = roiDepartments().contains(department) ? department : QString(roi::customerSupport);
    edit([&](RoiConfig &c) { c.department = d; });
}

void RoiDashboardModel::setRangePreset(const QString &preset)
{
    // An unknown preset is stored as the last 7 days and still counts as a range change.
    const QString p = rangePresets().contains(preset) ? preset : QString(roi::last7Days);
    edit([&](RoiConfig &c) { c.rangePreset = p; }, true);
}

namespace {
// Blank input gives an empty string, which clears the custom date. A valid date is rewritten in
// canonical ISO form. Text that does not parse also gives an empty string, so it clears the date
// rather than keeping the old one.
QString isoDateOrEmpty(const QString &text)
{
    const QString t = jsTrim(text);
    if (t.isEmpty())
        return t;
    const QDate d = QDate::fromString(t, Qt::ISODate);
    return d.isValid() ? d.toString(Qt::ISODate) : QString();
}

double finiteOr(double x, double fallback) { return std::isfinite(x) ? x : fallback; }
// Snaps to the nearest multiple of the step, then rounds to two decimals to shed floating-point
// residue. A multiplier of 1.23 with a step of 0.05 gives round(24.6) × 0.05 = 1.25.
double onStep(double x, double step) { return value::roundTo(std::round(x / step) * step, 2); }
} // namespace

void RoiDashboardModel::setCustomStart(const QString &isoDate)
{
    const QString d = isoDateOrEmpty(isoDate);
    edit([&](RoiConfig &c) { c.customStart = d; }, true);
}

void RoiDashboardModel::setCustomEnd(const QString &isoDate)
{
    const QString d = isoDateOrEmpty(isoDate);
    edit([&](RoiConfig &c) { c.customEnd = d; }, true);
}

void RoiDashboardModel::setBaselineSec(double seconds)
{
    // NaN or infinity becomes 75 seconds; the value is then rounded to whole seconds and raised to
    // at least 15, so 10.4 becomes 15.
    const double v = std::max(roi::baselineInputMin, std::round(finiteOr(seconds, 75)));
    edit([&](RoiConfig &c) { c.manualWrapBaselineSec = v; });
}

void RoiDashboardModel::setHourlyWage(double wage)
{
    // A non-finite or negative wage becomes 0, and 19.996 snaps to 20.
    const double v = std::max(roi::wageInputMin, onStep(finiteOr(wage, 0), roi::wageInputStep));
    edit([&](RoiConfig &c) { c.hourlyWage = v; });
}

void RoiDashboardModel::setLaborMultiplier(double multiplier)
{
    // Non-finite input becomes 1, and anything that snaps below 0.5 is raised to 0.5; 0.3 gives
    // 0.5.
    const double v = std::max(roi::multiplierInputMin, onStep(finiteOr(multiplier, 1), roi::multiplierInputStep));
    edit([&](RoiConfig &c) { c.laborMultiplier = v; });
}

void RoiDashboardModel::setSalesFollowUpMinutes(double minutes)
{
    // Non-finite input becomes 10. Whole minutes only, at least 1, so 0.4 rounds to 0 and is
    // raised to 1.
    const double v = std::max(roi::followUpInputMin, std::round(finiteOr(minutes, 10)));
    edit([&](RoiConfig &c) { c.salesFollowUpMinutes = v; });
}

void RoiDashboardModel::setRecipientName(const QString &name)
{
    // Longer text is cut at 160 UTF-16 code units rather than rejected.
    edit([&](RoiConfig &c) { c.recipientName = name.left(roi::recipientMaxChars); });
}

void RoiDashboardModel::setRecipientTitle(const QString &title)
{
    edit([&](RoiConfig &c) { c.recipientTitle = title.left(roi::recipientMaxChars); });
}

void RoiDashboardModel::setIncludeAnnualProjection(bool on)
{
    edit([&](RoiConfig &c) { c.includeAnnualProjection = on; });
}

void RoiDashboardModel::setIncludeQaRiskSection(bool on)
{
    edit([&](RoiConfig &c) { c.includeQaRiskSection = on; });
}

void RoiDashboardModel::setIncludePerAgentBreakdown(bool on)
{
    edit([&](RoiConfig &c) { c.includePerAgentBreakdown = on; });
}

// Restores every field, including department, range, recipients and report options, not only the
// assumptions. The old configuration is copied first because edit replaces m_config. A refetch is
// requested only when the old range differs from the default one.
void RoiDashboardModel::resetAssumptions()
{
    const RoiConfig before = m_config;
    edit([](RoiConfig &c) { c = RoiConfig(); },
         before.rangePreset != RoiConfig().rangePreset || !before.customStart.isEmpty() || !before.customEnd.isEmpty());
}

void RoiDashboardModel::reloadConfig()
{
    // Adopts what another writer stored without writing it back. Only a change to the preset or
    // custom dates triggers a ledger refetch.
    const RoiConfig stored = readRoiConfig(*m_ctx.store);
    if (stored.toJson() == m_config.toJson())
        return;
    const bool range = stored.rangePreset != m_config.rangePreset || stored.customStart != m_config.customStart
        || stored.customEnd != m_config.customEnd;
    m_config = stored;
    emit configChanged();
    if (range)
        rangeMayHaveChanged();
    refresh();
}

QString RoiDashboardModel::annualToggleText() const
{
    return m_config.includeAnnualProjection ? QStringLiteral("Annual projection on")
                                            : QStringLiteral("Annual projection off");
}

QString RoiDashboardModel::qaRiskToggleText() const
{
    return m_config.includeQaRiskSection ? QStringLiteral("QA / risk on") : QStringLiteral("QA / risk off");
}

QString RoiDashboardModel::perAgentToggleText() const
{
    return m_config.includePerAgentBreakdown ? QStringLiteral("Per-agent on") : QStringLiteral("Per-agent off");
}

// The custom date editors show only while the custom preset is selected, even if custom dates are
// kept from earlier.
bool RoiDashboardModel::customRangeShown() const { return m_config.rangePreset == roi::custom; }

// The follow-up minutes field applies only to the sales department.
bool RoiDashboardModel::followUpShown() const { return m_config.department == roi::sales; }

// ---- chart style and panels -----------------------------------------------------

void RoiDashboardModel::setChartMode(const QString &mode)
{
    // Unknown text becomes the bar mode, and selecting the mode already in use emits nothing.
    const QString m = roichart::effectiveMode(mode);
    if (m == m_chartMode)
        return;
    m_chartMode = m;
    // A refused write is swallowed; the mode still changes and is announced for this session.
    try {
        m_ctx.store->writeText(key::managerRoiChartMode, m);
    } catch (const StoreError &) {
        // Kept for this session.
    }
    emit chartModeChanged(m);
}

bool RoiDashboardModel::isOpen(const RoiPanelKey &panel) const
{
    // No panel state is cached in the model; every call reads the store.
    return m_ctx.store->readFlagDefault(panel.key, panel.openByDefault);
}

void RoiDashboardModel::setOpen(const RoiPanelKey &panel, bool open)
{
    if (isOpen(panel) == open)
        return;
    try {
        m_ctx.store->writeFlag(panel.key, open);
    } catch (const StoreError &) {
    }
    emit openChanged();
}

// ---- actions -------------------------------------------------------------------

bool RoiDashboardModel::ledgerBusy() const { return m_ctx.usage && m_ctx.usage->busy(); }

// An unforced fetch for a manual refresh; without a usage service there is nothing to fetch.
QCoro::Task<> RoiDashboardModel::refreshLedger()
{
    if (!m_ctx.usage)
        co_return;
    auto fetch = m_ctx.usage->fetchReport(false);
    co_await fetch;
}

// Exports the report from the last refresh, so it matches what the dashboard shows.
TextExportOutcome RoiDashboardModel::exportTxt() { return exportOperationalValueReport(m_ctx, m_report); }

TextExportOutcome RoiDashboardModel::exportProcurementPacket()
{
    ProcurementInputs in = procurementInputsFromStore(*m_ctx.store);
    const QJsonObject system =
        m_ctx.store->readJson(key::managedConfigCache).toObject().value(QLatin1String("system")).toObject();
    in.configVersion = configVersionText(system.value(QLatin1String("version")));
    const QString source = jsTrim(system.value(QLatin1String("source")).toString());
    // A blank or missing config source is recorded as "local"; the policy source mode is set only
    // when a policy library exists.
    in.configSource = source.isEmpty() ? QStringLiteral("local") : source;
    if (m_ctx.policy)
        in.policySourceMode = m_ctx.policy->sourceMode();
    return qy::exportProcurementPacket(m_ctx, m_report, in);
}

QCoro::Task<TextExportOutcome> RoiDashboardModel::exportPdf()
{
    // A second export while one is running returns at once, marked as cancelled.
    if (m_pdfBusy) {
        TextExportOutcome busy;
        busy.cancelled = true;
        co_return busy;
    }
    m_pdfBusy = true;
    emit pdfBusyChanged(true);
    // The model may be destroyed while the export is awaited, so busy state is cleared and
    // announced only if it still exists.
    QPointer<RoiDashboardModel> self(this);
    // The report is taken when the export starts; refreshes during the export do not change what
    // it renders.
    auto run = exportValuePdf(m_ctx, m_report);
    TextExportOutcome out = co_await run;
    if (self) {
        m_pdfBusy = false;
        emit pdfBusyChanged(false);
    }
    co_return out;
}

} // namespace qy
