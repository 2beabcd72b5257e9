/*
 * Caches the merged audits and the team insights, and recomputes them lazily. invalidate marks the
 * cache dirty and starts a zero-interval single-shot timer; its timeout runs ensureFresh and emits
 * insightsChanged, so several invalidations in one event-loop turn give one recomputation.
 * audits() and insights() also call ensureFresh, so a reader never sees stale data even before the
 * timer fires. Events come from the live event log when the context has one, otherwise from the
 * stored list. The manual refresh and the export report through the optional hooks.
 */
#include "qa/ManagerDashboard.h"

#include "common/JsText.h"
#include "counters/AnalyticsCounters.h"
#include "counters/PeriodKeys.h"
#include "qa/QaHistory.h"
#include "qa/QaRun.h"
#include "security/EventLog.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"
#include "workspace/Identity.h"

namespace qy {

ManagerDashboard::ManagerDashboard(AppContext &ctx, QaRun *qa, QObject *parent)
    : QObject(parent), m_ctx(ctx)
{
    // Single-shot with a zero interval: the timer fires on the next event-loop turn, and
    // restarting it while pending does not queue a second recomputation.
    m_recompute.setSingleShot(true);
    m_recompute.setInterval(0);
    connect(&m_recompute, &QTimer::timeout, this, [this] {
        ensureFresh();
        emit insightsChanged();
    });
    if (auto *log = ctx.eventLog)
        connect(log, &EventLog::eventsChanged, this, &ManagerDashboard::invalidate);
    if (qa) {
        connect(qa, &QaRun::countersChanged, this, &ManagerDashboard::invalidate);
        // A cleared month removes the data the selection and the opened recommendation pointed at,
        // so both are reset before recomputing.
        connect(qa, &QaRun::monthDataCleared, this, [this] {
            // The cleared month takes the selection and the opened
            // recommendation with it.
            selectTicket(QString());
            if (m_expanded != -1) {
                m_expanded = -1;
                emit expandedChanged(m_expanded);
            }
            invalidate();
        });
    }
}

// Uses the context's clock when one is set, so week keys, pruning and insight dates all follow it.
QDateTime ManagerDashboard::now() const { return m_ctx.now ? m_ctx.now() : QDateTime::currentDateTime(); }

void ManagerDashboard::showError(const QString &text)
{
    if (m_hooks.showError)
        m_hooks.showError(text);
}

void ManagerDashboard::invalidate()
{
    m_dirty = true;
    m_recompute.start();
}

QJsonObject ManagerDashboard::counters() const
{
    if (m_ctx.analytics)
        return m_ctx.analytics->current();
    // Without live analytics, falls back to the stored record of the current week.
    return AnalyticsCounters::readRecord(*m_ctx.store, period::currentWeekKey(now()));
}

void ManagerDashboard::ensureFresh()
{
    // Clean cache: no work, the cached audits and insights are returned as they are.
    if (!m_dirty)
        return;
    QJsonArray events;
    if (auto *log = m_ctx.eventLog) {
        events = log->events();
    } else {
        const QJsonValue stored = m_ctx.store->readJson(key::eventLog);
        events = stored.isArray() ? stored.toArray() : QJsonArray();
    }
    // The QA history keeps the audits that the event log let go of.
    m_audits = qaRunsOf(mergeEvents(events, readQaHistory(*m_ctx.store)));
    // Insights depend on the audits, the counters and the current time, so all three are re-read
    // together.
    m_insights = teamQaInsights(m_audits, counters(), now());
    m_dirty = false;
}

const QJsonArray &ManagerDashboard::audits()
{
    ensureFresh();
    return m_audits;
}

const TeamInsights &ManagerDashboard::insights()
{
    ensureFresh();
    return m_insights;
}

void ManagerDashboard::selectTicket(const QString &ticketId)
{
    if (ticketId == m_selectedTicket)
        return;
    m_selectedTicket = ticketId;
    emit selectionChanged(m_selectedTicket);
}

std::optional<QJsonObject> ManagerDashboard::selectedAudit()
{
    return qy::selectedAudit(insights(), m_selectedTicket);
}

void ManagerDashboard::toggleRecommendation(int index)
{
    // For example, with recommendation 2 open, toggling 2 gives -1 and toggling 3 gives 3. The
    // signal is emitted every time.
    m_expanded = m_expanded == index ? -1 : index;
    emit expandedChanged(m_expanded);
}

void ManagerDashboard::refreshManagerDashboard()
{
    SettingsStore &store = *m_ctx.store;
    if (auto *log = m_ctx.eventLog) {
        // With a live log the log prunes itself; otherwise the stored lists are pruned directly.
        log->pruneRecentAudits(kRecentQaRunDays);
    } else {
        // A store failure is swallowed so that the rest of the refresh still runs.
        try {
            pruneRecentQaRuns(store, kRecentQaRunDays, now());
        } catch (const StoreError &) {
            // The views still read both lists; the prune is tried again next time.
        }
    }
    if (m_ctx.analytics)
        m_ctx.analytics->reload();
    // A manual refresh drops the ticket selection before the insights change under it.
    selectTicket(QString());
    ++m_refreshCount;
    // Forces a synchronous recomputation, so the insightsChanged emitted next already carries the
    // new data rather than waiting for the timer.
    m_dirty = true;
    ensureFresh();
    emit insightsChanged();
    // Clears any earlier error line once the refresh has gone through.
    showError(QString());
    if (m_hooks.refreshTeam)
        m_hooks.refreshTeam();
    if (m_ctx.events) {
        // Logs the manual refresh with the trimmed workspace id and the slugged team id, both
        // falling back to "default".
        m_ctx.events->logEvent(
            QStringLiteral("manager"), QStringLiteral("dashboard_refresh_manual"),
            QJsonObject{{QStringLiteral("workspaceId"), jsTrim(store.readText(key::workspaceId, QStringLiteral("default")))},
                        {QStringLiteral("teamId"), scopeSlug(store.readText(key::teamId, QStringLiteral("default")))}});
    }
}

bool ManagerDashboard::exportAuditTrend()
{
    const QJsonArray &all = audits();
    // With nothing to export, returns false without touching the error line.
    if (all.isEmpty())
        return false;
    // Clears a previous error before the attempt, so only this attempt's outcome is shown.
    showError(QString());
    if (!m_ctx.fileSave) {
        showError(QStringLiteral("Audit trend export failed."));
        return false;
    }
    QString error;
    const auto saved = m_ctx.fileSave->save(auditTrendFileName(now()), auditTrendJson(all).toUtf8(),
                                            QStringLiteral("application/json"), &error);
    if (!saved) {
        // A cancelled save is no failure; a failed write says so.
        if (!error.isEmpty())
            showError(error.left(600));
        return false;
    }
    return true;
}

} // namespace qy
