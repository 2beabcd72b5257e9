#pragma once
// The state behind the manager's "Operational Value / ROI Report" panel,
// without widgets: the ROI configuration as the manager edits it (limits
// applied, written back on every change), the report options, the chart
// style, the open state of each preview, the ROI report recomputed whenever
// an input changes, and every text, tone and chart percentage the panel
// shows (RoiDashboardView). The export actions run from here too.
//
// The panel binds widgets to this model and renders its view; tests drive
// the model directly.

#include "context/AppContext.h"
#include "reporting/RoiReport.h"
#include "reporting/TextReports.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

namespace qy {

namespace roichart {
inline constexpr QLatin1String bar("bar");
inline constexpr QLatin1String line("line");
inline constexpr QLatin1String pie("pie");
inline constexpr QLatin1String stacked("stacked");
// Chart rows the dashboard draws at most.
inline constexpr int maxRows = 8;
// Every percentage is raised to this so an empty bar still shows.
inline constexpr double minPercent = 4;

// "bar", "line", "pie", "stacked" in toolbar order.
QStringList modes();
// "3D Bar" for "bar", else the style capitalised ("Line", "Pie", "Stacked").
QString modeLabel(const QString &mode);
// A known style unchanged; anything else "bar".
QString effectiveMode(const QString &stored);
} // namespace roichart

// The open-state keys of the panel and its previews, with their defaults.
struct RoiPanelKey
{
    QLatin1String key;
    bool openByDefault;
};
namespace roipanel {
extern const RoiPanelKey main;        // "Operational Value / ROI Report"
extern const RoiPanelKey preview;     // "Executive Summary Preview"
extern const RoiPanelKey methodology; // "Methodology + Assumptions"
extern const RoiPanelKey team;        // "Team Summary Preview"
extern const RoiPanelKey agents;      // "Per-Agent Breakdown Preview"
extern const RoiPanelKey cfo;         // "CFO-Ready ROI Report"
extern const RoiPanelKey sales;       // "Sales Pitch Version"
extern const RoiPanelKey department;  // "Department Interpretation Preview"
} // namespace roipanel

// A stat card: small-caps label, value, hint and tone ("neutral",
// "success", "warning", "danger").
struct RoiStat
{
    QString label;
    QString value;
    QString hint;
    QString tone = QStringLiteral("neutral");
};

// One metric of a chart row: its name, shown value, percentage (4–100) and
// hover text.
struct RoiChartMetric
{
    QString name;
    QString value;
    double percent = 0;
    QString hover;
};

// One chart row of the dashboard.
struct RoiChartBlock
{
    QString label;  // "Team total" when the row has none
    QString header; // "{hours} hrs • {currency} • QA {n}% • Risk/Comp {risk}"
    double hours = 0;
    double laborValue = 0;
    double qaScore = 0;
    double riskTotal = 0;
    // time, value, QA, risk
    double percents[4] = {0, 0, 0, 0};
    // The executive chart: "Time Saved", "Labor Value", "QA Health",
    // "Risk Visibility" with their bar hover texts.
    QList<RoiChartMetric> metrics;
    // The ring chart's slice hover texts, slice shares (whole percent of the
    // four) included.
    QStringList sliceHovers;
    QList<double> sliceShares; // 0–100, each percentage's share of the four
    // The detailed bar graph: "Hours saved", "Labor value", "QA health",
    // "Risk/comp".
    QList<RoiChartMetric> detailed;
};

// The chart rows with their percentages: the report's chart rows (at most
// 8), each metric against the largest among them (at least 1), capped at
// 100, QA clamped to 0–100, every percentage at least 4.
QList<RoiChartBlock> roiChartBlocks(const RoiReport &report);

struct RoiAgentPreviewRow
{
    QString deviceName; // "Device not labeled" when empty
    QString userId;
    QStringList cells;  // Wraps, QA Avg, Risk, Compliance, Time Saved, Labor Value, Productivity, Risk Tier
};

// Everything the panel shows, from one report.
struct RoiDashboardView
{
    QString panelTone;  // success with value, else neutral
    QString panelBadge; // the labour value's currency, else "Preview"

    QList<RoiStat> ledgerCards; // Today, This week, This month, This year, Range wraps, Hours recovered, Labor value
    QString statusLine;

    QString previewTone;
    QString previewBadge; // the department title
    QList<RoiStat> previewCards; // Active agents, Total wraps, Time saved, Labor value
    QList<RoiChartBlock> chartRows;
    QStringList readout;  // "• " + preview line
    QStringList insights; // "• " + insight line

    QStringList inputsUsed;
    QString formulaSummary; // five "{name} = {formula}" lines

    QString teamTone;
    QString teamBadge; // "{QA}% QA"
    QList<RoiStat> teamCards;

    bool agentsShown = true;
    QString agentsBadge; // "{n} rows"
    QList<RoiAgentPreviewRow> agentRows;

    QString cfoTone;
    QString cfoBadge; // the labour value's currency, else "Needs data"
    QString cfoText;

    QString salesHeadline;
    QString salesStory;

    QString departmentBadge;
    QString departmentSummary;
    QStringList disclaimers; // "• " + text
};

RoiDashboardView roiDashboardView(const RoiReport &report, const QString &statusLine);

class RoiDashboardModel : public QObject
{
    Q_OBJECT
public:
    // ctx.store must be set; ctx.usage feeds the report when present (else
    // the report is built from the stored ledger alone).
    explicit RoiDashboardModel(AppContext &ctx, QObject *parent = nullptr);
    ~RoiDashboardModel() override;

    // What the report reads from the running window that no service here
    // knows: the last wrap or QA processing time of this session (the
    // frame's last-duration pill).
    void setLastProcessingMs(std::function<std::optional<qint64>()> fn);

    // ---- configuration (written back at once; limits applied)
    const RoiConfig &config() const { return m_config; }
    void setDepartment(const QString &department);
    void setRangePreset(const QString &preset);
    void setCustomStart(const QString &isoDate); // "" or YYYY-MM-DD
    void setCustomEnd(const QString &isoDate);
    void setBaselineSec(double seconds);
    void setHourlyWage(double wage);
    void setLaborMultiplier(double multiplier);
    void setSalesFollowUpMinutes(double minutes);
    void setRecipientName(const QString &name);
    void setRecipientTitle(const QString &title);
    void setIncludeAnnualProjection(bool on);
    void setIncludeQaRiskSection(bool on);
    void setIncludePerAgentBreakdown(bool on);
    // "Reset assumptions": every default back.
    void resetAssumptions();
    // The configuration changed elsewhere (an industry preset, a managed
    // configuration): read it again.
    void reloadConfig();

    // The option buttons' texts ("Annual projection on" / "... off" ...).
    QString annualToggleText() const;
    QString qaRiskToggleText() const;
    QString perAgentToggleText() const;
    bool customRangeShown() const;
    bool followUpShown() const;

    // ---- chart style and open panels
    QString chartMode() const { return m_chartMode; }
    void setChartMode(const QString &mode);
    bool isOpen(const RoiPanelKey &panel) const;
    void setOpen(const RoiPanelKey &panel, bool open);

    // ---- the report and its view
    const RoiReport &report() const { return m_report; }
    const RoiDashboardView &view() const { return m_view; }
    // Recomputes now.
    void refresh();
    // Recomputes once the current burst of changes is over (inputs that
    // change together, such as the ledger and its report).
    void scheduleRefresh();

    // ---- actions
    bool ledgerBusy() const;
    // "Refresh usage ledger" (a non-silent fetch).
    QCoro::Task<> refreshLedger();
    TextExportOutcome exportTxt();
    TextExportOutcome exportProcurementPacket();
    // "Export PDF": the report is rendered off the UI thread.
    QCoro::Task<TextExportOutcome> exportPdf();
    bool pdfBusy() const { return m_pdfBusy; }

signals:
    // The report or the view changed.
    void changed();
    void configChanged();
    void chartModeChanged(const QString &mode);
    void openChanged();
    void pdfBusyChanged(bool busy);
    void ledgerBusyChanged(bool busy);

private:
    void edit(const std::function<void(RoiConfig &)> &change, bool rangeChanged = false);
    void storeConfig();
    void rangeMayHaveChanged();
    RoiInputs inputs() const;

    AppContext &m_ctx;
    RoiConfig m_config;
    QString m_chartMode;
    RoiReport m_report;
    RoiDashboardView m_view;
    std::function<std::optional<qint64>()> m_lastProcessing;
    QTimer m_refreshTimer;
    bool m_pdfBusy = false;
};

} // namespace qy
