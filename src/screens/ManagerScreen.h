#pragma once
// "Manager Audit": the manager's screen. Top to bottom: the team block
// (dashboard actions, headline cards, team insights, coaching, recent audit
// trend), "Enterprise QA Signals", the policy optimizer's place, the ROI
// report's place, the configuration summary and the QA editors, the team
// scope panel's place, then the audit itself (intake, review workspace,
// actions, results, raw JSON).
//
// The audit's rules live in QaRun and the team figures in ManagerDashboard;
// this screen lays out the panels that draw them.

#include "frame/ScreenBase.h"

#include <QPointer>

#include <array>
#include <functional>

class QVBoxLayout;

namespace qy {

class AuditReviewPanel;
class ConfigSummaryPanel;
class EnterpriseSignalsPanel;
class ManagerDashboard;
class QaRun;
class RedFlagRulesPanel;
class RubricEditorPanel;
class TeamInsightsPanel;

class ManagerScreen : public ScreenBase
{
    Q_OBJECT
public:
    // Places on the screen that panels of other features fill.
    enum class Slot {
        PolicyOptimizer, // "Auto Policy Optimizer", after "Enterprise QA Signals"
        RoiReport,       // "Operational Value / ROI Report", before the configuration summary
        TeamScope,       // the team scope panel, after the QA editors (manager role only)
    };

    explicit ManagerScreen(FrameController &frame, QWidget *parent = nullptr);
    ~ManagerScreen() override;

    void setCompact(bool compact) override;

    // Puts a panel into its place (the screen takes ownership). A place is
    // hidden while it holds nothing; the team scope place also while the
    // device does not hold the manager role.
    void insertPanel(Slot slot, QWidget *panel);
    // The container of a place: objectName managerOptimizerHost,
    // managerRoiHost or managerTeamScopeHost.
    QWidget *host(Slot slot) const { return m_hosts[size_t(slot)]; }

    // Actions that later features provide: "Refresh config" (the manual
    // configuration fetch) and "Save QA rules" (the manager QA patch, shown
    // only while the managerQaPatch feature flag is on).
    void setRefreshConfigAction(std::function<void()> action);
    void setSaveQaRulesAction(std::function<void()> action);

    QaRun &workflow() const { return *m_qa; }
    ManagerDashboard &dashboard() const { return *m_dashboard; }
    AuditReviewPanel *auditPanel() const { return m_audit; }
    RubricEditorPanel *rubricEditor() const { return m_rubric; }
    RedFlagRulesPanel *redFlagEditor() const { return m_redFlags; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeHost(Slot slot, const QString &objectName);
    void updateHosts();

    QaRun *m_qa = nullptr;
    ManagerDashboard *m_dashboard = nullptr;
    TeamInsightsPanel *m_team = nullptr;
    EnterpriseSignalsPanel *m_signals = nullptr;
    ConfigSummaryPanel *m_summary = nullptr;
    RubricEditorPanel *m_rubric = nullptr;
    RedFlagRulesPanel *m_redFlags = nullptr;
    AuditReviewPanel *m_audit = nullptr;
    std::array<QWidget *, 3> m_hosts{};
};

} // namespace qy
