#pragma once
// The state behind the team block of the manager screen: the audits of the
// event list merged with the QA history, the team insights computed from
// them, the selected ticket of the performance map, the opened coaching
// recommendation, and the dashboard's two actions (the manual refresh and
// the audit trend export). No widgets; the screen draws this.
//
// The insights are recomputed when the event list, the QA counters or the
// refresh counter change. Changes arriving together are folded into one
// recomputation on the next turn of the event loop, so a burst of edits
// elsewhere never makes the screen recompute per change.

#include "context/AppContext.h"
#include "qa/TeamInsights.h"

#include <QJsonArray>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

namespace qy {

class QaRun;

struct ManagerDashboardHooks
{
    std::function<void(const QString &)> showError; // the error line; "" clears it
    // The team part of the refresh: fetch the team usage report silently,
    // attach it to the team members and refresh the members. Empty until the
    // team workspace is wired in.
    std::function<void()> refreshTeam;
};

class ManagerDashboard : public QObject
{
    Q_OBJECT
public:
    // ctx must outlive the dashboard; ctx.events may be the real event log
    // (its list is followed) or any other sink (the stored lists are read).
    // qa (may be null): the QA workflow whose counters and month-data clear
    // the dashboard follows.
    ManagerDashboard(AppContext &ctx, QaRun *qa, QObject *parent = nullptr);

    void setHooks(ManagerDashboardHooks hooks) { m_hooks = std::move(hooks); }
    const ManagerDashboardHooks &hooks() const { return m_hooks; }

    // All audits (the `qa_run` records of the event list merged with the QA
    // history), newest first, and the insights over them; both recomputed
    // on first use after a change.
    const QJsonArray &audits();
    const TeamInsights &insights();
    // The analytics record the insights were computed from.
    QJsonObject counters() const;

    QString selectedTicket() const { return m_selectedTicket; }
    void selectTicket(const QString &ticketId);
    std::optional<QJsonObject> selectedAudit();

    // The opened recommendation (-1: none). Toggling the open one closes it;
    // toggling another opens it and closes the first.
    int expandedRecommendation() const { return m_expanded; }
    void toggleRecommendation(int index);

    int refreshCount() const { return m_refreshCount; }

    // "Refresh manager dashboard".
    void refreshManagerDashboard();
    // "Export all QA trend tickets": false when there is nothing to export,
    // the save was cancelled or failed (the error line says why).
    bool exportAuditTrend();

    // Something the insights are made of changed: recompute soon.
    void invalidate();

signals:
    // The insights were recomputed (the team block redraws).
    void insightsChanged();
    void selectionChanged(const QString &ticketId);
    void expandedChanged(int index);

private:
    void ensureFresh();
    void showError(const QString &text);
    QDateTime now() const;

    AppContext &m_ctx;
    ManagerDashboardHooks m_hooks;
    bool m_dirty = true;
    QJsonArray m_audits;
    TeamInsights m_insights;
    QString m_selectedTicket;
    int m_expanded = -1;
    int m_refreshCount = 0;
    QTimer m_recompute;
};

} // namespace qy
