#pragma once
// "Enterprise QA Signals": the integrity engine's view of the review being
// audited (compliance-aware wrap, truth integrity warnings, AI output
// confidence, anti-gaming markers) and the three team rates of the audit
// history. Everything follows the review fields as they are edited.

#include "frame/SharedWidgets.h"

#include <QPointer>
#include <QTimer>

#include <array>

class QBoxLayout;
class QPlainTextEdit;

namespace qy {

class FrameController;
class ManagerDashboard;
class QaRun;

class EnterpriseSignalsPanel : public CollapsiblePanel
{
    Q_OBJECT
public:
    EnterpriseSignalsPanel(FrameController &frame, ManagerDashboard &dashboard, QaRun &qa, QWidget *parent = nullptr);
    void setCompact(bool compact);
    // Redraws from the current review now (normally a burst of edits is
    // drawn once, a moment after the last one).
    void refresh();

private:
    QWidget *buildContent();
    void refreshRates();

    FrameController &m_frame;
    ManagerDashboard &m_dash;
    QaRun &m_qa;
    bool m_compact = false;
    QTimer m_coalesce;
    QPointer<QBoxLayout> m_textRow;
    QPointer<QBoxLayout> m_rateRow;
    QPointer<QBoxLayout> m_signalRow;
    QPointer<QPlainTextEdit> m_wrapText;
    QPointer<QPlainTextEdit> m_integrityText;
    std::array<QPointer<MetricCard>, 3> m_rates{};
    QPointer<MetricCard> m_confidence;
    QPointer<MetricCard> m_antiGaming;
};

} // namespace qy
