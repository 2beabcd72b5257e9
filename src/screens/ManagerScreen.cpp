/*
 * Builds the manager screen around one QaRun and a ManagerDashboard. Both get hooks that reach the
 * frame through a guarded pointer, and the panels are stacked into m_sections with three empty
 * hosts for slot panels. insertPanel fills a host and updateHosts shows only the hosts that hold
 * something. setCompact passes the layout mode to the built-in panels. Each programmatic show
 * refreshes settings, the summary and the dashboard, then defers the monthly refresh to the event
 * loop.
 */
#include "screens/ManagerScreen.h"

#include "frame/FrameController.h"
#include "policy/PolicyOptimizerPanel.h"
#include "qa/AuditReviewPanel.h"
#include "qa/ConfigSummaryPanel.h"
#include "qa/EnterpriseSignalsPanel.h"
#include "qa/ManagerDashboard.h"
#include "qa/QaRuleEditorsPanel.h"
#include "qa/QaRun.h"
#include "qa/TeamInsightsPanel.h"
#include "reporting/RoiDashboardPanel.h"
#include "store/FeatureFlags.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"

#include <QPointer>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace qy {
ManagerScreen::ManagerScreen(FrameController &frame, QWidget *parent)
    : ScreenBase(frame, parent)
{
    setObjectName(QStringLiteral("managerScreen"));
    AppContext &ctx = frame.context();
    // The workflow belongs to the application so the review survives a
    // switch of screens; a window without the application services gets
    // one of its own.
    m_qa = ctx.qa ? ctx.qa : new QaRun(ctx, this);

    // Only the frame services are ours to set: the policy context and the
    // other hooks stay as wired.
    QaRunHooks hooks = m_qa->hooks();
    // The hooks may stay stored in an application-owned QaRun after this frame is gone, so each
    // lambda checks the QPointer and does nothing once the frame is destroyed.
    QPointer<FrameController> f(&frame);
    hooks.showError = [f](const QString &text) {
        if (f)
            f->showError(text);
    };
    hooks.setBusy = [f](bool on) {
        if (f)
            f->setBusy(on);
    };
    hooks.setLastDuration = [f](std::optional<qint64> ms) {
        if (f)
            f->setLastDuration(ms);
    };
    // With the frame gone the copy reports failure (false) instead of touching a dangling object.
    hooks.copyText = [f](const QString &text) { return f && f->copyText(text); };
    m_qa->setHooks(std::move(hooks));

    m_dashboard = new ManagerDashboard(ctx, m_qa, this);
    ManagerDashboardHooks dashHooks = m_dashboard->hooks();
    dashHooks.showError = [f](const QString &text) {
        if (f)
            f->showError(text);
    };
    m_dashboard->setHooks(std::move(dashHooks));

    // The feature set comes from the cached managed configuration, and the team insights panel is
    // built only while analyticsStrip is on, so m_team can stay null; setCompact checks it for
    // that reason.
    const QJsonObject features =
        ctx.store->readJson(key::managedConfigCache).toObject().value(QLatin1String("features")).toObject();
    if (FeatureFlags::fromFeatures(features).analyticsStrip) {
        m_team = new TeamInsightsPanel(frame, *m_dashboard, *m_qa, this);
        m_sections->addWidget(m_team);
    }
    m_signals = new EnterpriseSignalsPanel(frame, *m_dashboard, *m_qa, this);
    m_sections->addWidget(m_signals);
    // The order of addWidget calls is the on-screen order, so each host sits between the panels
    // its Slot comment names.
    m_sections->addWidget(makeHost(Slot::PolicyOptimizer, QStringLiteral("managerOptimizerHost")));
    m_sections->addWidget(makeHost(Slot::RoiReport, QStringLiteral("managerRoiHost")));
    m_summary = new ConfigSummaryPanel(frame, *m_qa, this);
    m_sections->addWidget(m_summary);
    m_rubric = new RubricEditorPanel(frame, m_qa->rules(), this);
    m_sections->addWidget(m_rubric);
    m_redFlags = new RedFlagRulesPanel(frame, m_qa->rules(), this);
    m_sections->addWidget(m_redFlags);
    m_sections->addWidget(makeHost(Slot::TeamScope, QStringLiteral("managerTeamScopeHost")));
    m_audit = new AuditReviewPanel(frame, *m_qa, this);
    m_sections->addWidget(m_audit);
    m_sections->addStretch();

    // Panels of later features go into their places here, one line each:
    //   insertPanel(Slot::PolicyOptimizer, ...);
    //   insertPanel(Slot::RoiReport, ...);
    //   insertPanel(Slot::TeamScope, ...);
    insertPanel(Slot::PolicyOptimizer, new PolicyOptimizerPanel(frame));
    insertPanel(Slot::RoiReport, new RoiDashboardPanel(frame));

    // The role can change at run time, so host visibility is recomputed on every frame change; the
    // team scope host follows isManager.
    connect(&frame, &FrameController::changed, this, &ManagerScreen::updateHosts);
    setCompact(frame.compact());
    updateHosts();
}

ManagerScreen::~ManagerScreen() = default;

QWidget *ManagerScreen::makeHost(Slot slot, const QString &objectName)
{
    auto *host = new QWidget(this);
    host->setObjectName(objectName);
    auto *l = new QVBoxLayout(host);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(16);
    host->hide();
    // The host is stored by slot index; insertPanel and host() read this array, so all three hosts
    // must exist before any insertPanel call.
    m_hosts[size_t(slot)] = host;
    return host;
}

void ManagerScreen::insertPanel(Slot slot, QWidget *panel)
{
    QWidget *host = m_hosts[size_t(slot)];
    // Reparenting into the host gives the screen ownership, as the header promises.
    panel->setParent(host);
    host->layout()->addWidget(panel);
    // A panel that is itself a ScreenBase takes the current compact mode when inserted.
    if (auto *screen = qobject_cast<ScreenBase *>(panel))
        screen->setCompact(m_compact);
    updateHosts();
}

void ManagerScreen::updateHosts()
{
    for (size_t i = 0; i < m_hosts.size(); ++i) {
        QWidget *host = m_hosts[i];
        // A host counts as filled as soon as its layout has any item.
        bool show = host->layout()->count() > 0;
        if (Slot(i) == Slot::TeamScope)
            show = show && m_frame.isManager();
        host->setVisible(show);
    }
}

void ManagerScreen::setRefreshConfigAction(std::function<void()> action)
{
    m_summary->setRefreshAction(std::move(action));
}

void ManagerScreen::setSaveQaRulesAction(std::function<void()> action)
{
    m_redFlags->setSaveAction(std::move(action));
}

void ManagerScreen::setCompact(bool compact)
{
    ScreenBase::setCompact(compact);
    if (m_team)
        m_team->setCompact(compact);
    m_signals->setCompact(compact);
    m_summary->setCompact(compact);
    m_rubric->setCompact(compact);
    m_redFlags->setCompact(compact);
    m_audit->setCompact(compact);
}

void ManagerScreen::showEvent(QShowEvent *event)
{
    ScreenBase::showEvent(event);
    // Spontaneous shows, such as those the window system sends, skip the refresh; only shows the
    // application itself triggers re-read settings.
    if (event->spontaneous())
        return;
    // Settings edited on another screen (Policy Pack, compression, provider)
    // apply here.
    m_qa->settingsChanged();
    m_summary->refresh();
    m_dashboard->invalidate();
    // The monthly refresh may ask or remind through a dialog: not from
    // inside the show itself.
    QPointer<QaRun> qa(m_qa);
    // A zero-delay timer runs the monthly refresh after the show has finished, and the QPointer
    // skips it if the QaRun was deleted meanwhile.
    QTimer::singleShot(0, this, [qa] {
        if (qa)
            qa->managerScreenShown();
    });
}

} // namespace qy
