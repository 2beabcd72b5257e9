#pragma once
// "Operational Value / ROI Report" on the manager screen: the ROI
// configuration and report options, the export buttons, the live count-only
// usage ledger, and the stack of previews (executive summary with its charts,
// methodology, team summary, per-agent breakdown, CFO and sales narratives,
// department interpretation). Everything shown is rendered from
// RoiDashboardModel's view; this widget only draws and forwards input.
//
// Hosting: the manager screen puts it into its ROI report place,
//   insertPanel(ManagerScreen::Slot::RoiReport, new RoiDashboardPanel(frame));
// it follows the frame's layout and appearance by itself.

#include "frame/SharedWidgets.h"
#include "reporting/RoiDashboard.h"

#include <QCoro/QCoroTask>
#include <QPointer>

namespace qy {

class FrameController;

class RoiDashboardPanel : public CollapsiblePanel
{
    Q_OBJECT
public:
    explicit RoiDashboardPanel(FrameController &frame, QWidget *parent = nullptr);
    ~RoiDashboardPanel() override;

    static QString title();
    RoiDashboardModel &model() const { return *m_model; }
    bool compact() const { return m_compact; }
    void setCompact(bool compact);

    // A section of the panel that renders the view (internal).
    class Section;

private:
    QWidget *buildContent();
    void render();
    void exportTxt();
    void exportPacket();
    QCoro::Task<> exportPdf();
    QCoro::Task<> refreshLedger();
    void report(const TextExportOutcome &outcome, const QString &fallback);
    void track(Section *section);

    FrameController &m_frame;
    RoiDashboardModel *m_model;
    QList<QPointer<Section>> m_sections;
    bool m_compact = false;
};

} // namespace qy
