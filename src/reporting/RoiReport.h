#pragma once
// The Operational Value / ROI report: counted wraps and QA activity turned
// into per-agent rows, team totals, time saved, labour value and projections,
// with the formula texts, flags, insight lines and disclaimers shown with
// every figure. It is the single input of the dashboard, the narratives and
// the text and PDF reports; they read this object and nothing else.
//
// buildRoiReport is pure: everything it reads comes in through RoiInputs
// (UsageLedgerService::roiInputs() fills them from the running window).

#include "reporting/RoiConfig.h"
#include "reporting/UsageLedger.h"
#include "workspace/Identity.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qy {

struct RoiMetadata
{
    QString workspaceId;     // the workspace field, "default" when empty
    QString teamId;          // dashSlug of the team field (else the workspace field)
    QString teamDisplayName;
    QString department;
    QString departmentTitle;
    QString rangeLabel;
    QString generatedAt;     // local date-time text
    QString configVersion;   // display form
    QString managerId;
    QString generatedUserId;
    QString userRole;
    QString recipientName;   // trimmed
    QString recipientTitle;  // trimmed
};

struct RoiRecipient
{
    QString name;  // trimmed
    QString title; // trimmed
    bool isSet() const { return !name.isEmpty() || !title.isEmpty(); }
    // The non-empty parts joined by the separator (" • " or " | ").
    QString joined(const QString &separator) const;
};

struct RoiAssumptions
{
    double baselineSec = 75;
    double measuredWrapSec = 45;
    double hourlyWage = 20;
    double laborMultiplier = 1;
    double workdaysPerMonth = 21.7;
    bool includeAnnualProjection = true;
    bool includeQaRiskSection = true;
    bool includePerAgentBreakdown = true;
};

struct RoiFormulas
{
    QString timeSavedPerWrap;
    QString totalTimeSaved;
    QString laborValueSaved;
    QString monthlyProductivityValue;
    QString annualProductivityValue;
    // The five texts every report shows.
    static RoiFormulas standard();
};

struct RoiFlags
{
    bool noData = true;              // no team wraps
    bool invalidAssumptions = false; // the effective wage is 0
    bool lowData = false;            // 1 or 2 team wraps
};

struct RoiTeamSummary
{
    double activeAgents = 0;
    double totalWraps = 0;
    double totalQaAudits = 0;
    double avgQaScore = 0;
    double totalRiskFlags = 0;
    double totalComplianceFlags = 0;
    double totalEnterpriseSignals = 0;
    double totalMissingSteps = 0;
    double totalTimeSavedHours = 0;
    double teamLaborValueSaved = 0;
    double monthlyProductivityValue = 0;
    double annualProductivityValue = 0;
};

struct RoiAgentRow
{
    QString seatUserId;
    QString deviceName;
    QString agentDisplayName;
    QString role;
    double wrapsGenerated = 0;
    double qaAudits = 0;
    QList<double> qaScores;
    double avgQaScore = 0;
    double riskFlags = 0;
    double complianceFlags = 0;
    double enterpriseSignals = 0;
    double missingSteps = 0;
    double manualWrapBaselineSec = 0;
    double averageWrapTimeSec = 0;
    double timeSavedPerWrapSec = 0;
    double totalTimeSavedSec = 0;
    double totalTimeSavedHours = 0;
    double laborValueSaved = 0;
    QString productivityTier; // "High", "Medium", "Low"
    QString riskTier;         // "High", "Medium", "Low"
    QString topCoachingCategory;
    QStringList coachingConcentration;
    QStringList sourceTickets;
    // Rows built from usage data.
    bool fromUsageLedger = false;
    QJsonObject usage; // the agent usage row
    double usageTimeSavedSec = 0;
    double usageLaborValueCents = 0;
};

struct RoiChartRow
{
    QString label;
    QString teamLabel;
    double timeSavedHours = 0;
    double laborValueSaved = 0;
    double avgQaScore = 0;
    double riskFlags = 0;
    double complianceFlags = 0;
};

struct RoiUsageLedger
{
    QString privacy;
    double todayWraps = 0;
    double weekWraps = 0;
    double monthWraps = 0;
    double yearWraps = 0;
    double rangeWraps = 0;
    double allTimeWraps = 0;
    double avgWrapDurationSec = 0;
    QString lastWrapAt;
    QString remoteFetchedAt;
};

struct RoiLedgerDisplay
{
    double rangeWraps = 0;
    double hoursRecovered = 0;
    double laborValue = 0;
};

struct RoiReport
{
    RoiMetadata metadata;
    RoiRecipient recipient;
    RoiAssumptions assumptions;
    RoiFormulas formulas;
    RoiFlags flags;
    RoiTeamSummary teamSummary;
    QList<RoiAgentRow> agentRows; // highest labour value first
    QList<RoiChartRow> chartRows; // one team row
    QStringList insightLines;     // at most 3
    QString departmentSummary;
    RoiUsageLedger usageLedger;
    RoiLedgerDisplay usageLedgerDisplayMetrics;
    QStringList disclaimers;

    // The ledger display metrics after the empty-refresh guard; the caller
    // caches them as the next report's previous metrics.
    QJsonObject guardedDisplayMetrics;
};

// What the last QA result of this session adds to a device-only row.
struct RoiLastQa
{
    double riskCount = 0;
    double complianceCount = 0;
    double missingCount = 0;
    QString ticketId; // the current QA ticket id
};

struct RoiInputs
{
    RoiConfig config;
    QJsonObject usageReport;         // the current usage report (normalised)
    QList<UsageLedgerEntry> ledger;  // this device's ledger
    QJsonArray qaRuns;               // `qa_run` records (event log and QA history merged)
    QJsonObject analytics;           // `quill_analytics`
    std::optional<RoiLastQa> lastQa; // none before the first audit of the session
    IdentityValues identity;         // deviceName already resolved
    QString configVersion = QStringLiteral("1.0");
    std::optional<qint64> lastProcessingMs; // last wrap or QA run of this session
    QJsonObject previousDisplayMetrics;     // `quill_roi_ledger_display_cache_v1`
    QDateTime now;
};

RoiReport buildRoiReport(const RoiInputs &inputs);

// The report as JSON with the field names of the report object.
QJsonObject roiReportJson(const RoiReport &report);
// Two-space indented JSON in the report's field order.
QString roiReportJsonText(const RoiReport &report);

} // namespace qy
