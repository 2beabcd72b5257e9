/*
 * Keeps one window's count-only wrap ledger and the usage report derived from it, and sends wraps
 * to and fetches reports from a team service when one is configured. Each recorded wrap is
 * prepended to the ledger and written to the store along with the current report, then saved
 * remotely in a coroutine whose answer marks the entry synced or falls back to the local report.
 * Fetches compare a sequence number and a signature of identity, range and endpoint, so late or
 * out-of-scope answers change nothing. A single-shot timer drives polling while a manager or admin
 * screen is active, with jittered intervals that depend on window visibility and focus.
 */
#include "reporting/UsageLedgerService.h"

#include "common/JsText.h"
#include "counters/AnalyticsCounters.h"
#include "host/Async.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"

#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>

#include <cmath>

namespace qy {
namespace {
// A team's usage report is counts per agent and day: far below this.
constexpr qsizetype kMaxReportBytes = 4 * 1024 * 1024;
} // namespace

int usagePollDelayMs(bool visibleAndFocused, double unitRandom)
{
    // Worked example: a focused, visible window with unitRandom 0.75 gives base 120000, a factor
    // of 1 + 0.5 * 0.24 = 1.12, and a result of 134400 ms.
    const double base = visibleAndFocused ? usagepoll::activeIntervalMs : usagepoll::inactiveIntervalMs;
    // NaN or infinite input falls back to 0.5, which leaves the base unchanged. Values outside [0,
    // 1] are clamped first, so the jitter can never exceed ±24 %.
    const double u = std::clamp(std::isfinite(unitRandom) ? unitRandom : 0.5, 0.0, 1.0);
    const double moved = base * (1 + (u * 2 - 1) * usagepoll::jitter);
    // An inactive window with u = 1 would reach 1116000 ms; this clamp cuts that to 900000. With u
    // = 0 it gives 684000 ms, which lies inside the bounds and is kept.
    const double kept = std::clamp(moved, double(usagepoll::minIntervalMs), double(usagepoll::maxIntervalMs));
    return std::max(usagepoll::minTimerMs, int(std::lround(kept)));
}

int usageRefreshDelayMs(std::optional<qint64> sinceLastPollMs)
{
    // With no earlier poll, or one at least 30 s old, the fixed 5 s refresh delay applies.
    if (!sinceLastPollMs || *sinceLastPollMs >= usagepoll::refreshSpacingMs)
        return usagepoll::refreshDelayMs;
    // Example: a poll 12000 ms ago waits the remaining 18000 ms, while one 28000 ms ago would
    // leave 2000 ms, which is raised to the 5000 ms floor.
    return std::max<int>(usagepoll::refreshDelayMs, int(usagepoll::refreshSpacingMs - *sinceLastPollMs));
}

UsageLedgerService::UsageLedgerService(AppContext &ctx, QNetworkAccessManager *network, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_network(network), m_random([] { return QRandomGenerator::global()->generateDouble(); })
{
    // Started before anything reads elapsed(), because m_lastPollMs and every spacing check are
    // measured on this timer.
    m_monotonic.start();
    m_pollTimer.setSingleShot(true);
    // Single-shot: each poll arms the next timeout itself through scheduleNext, which also sets
    // m_pendingReason for this lambda to pass on.
    connect(&m_pollTimer, &QTimer::timeout, this, [this] { poll(m_pendingReason); });

    SettingsStore &store = *ctx.store;
    const usage::UsageClock c = clock();
    // Counts no team can reach never come back from a cache.
    QJsonObject cached = usage::normalizeUsageReport(store.readJson(key::usageReportCache, QJsonObject()), c);
    // A cache whose counts fail the plausibility check is removed. If removal throws, the memory
    // copy is still replaced by an empty report for the current clock.
    if (usage::isImplausibleReport(cached)) {
        try {
            store.remove(key::usageReportCache);
        } catch (const StoreError &) {
        }
        cached = usage::emptyUsageReport(c);
    }
    const QJsonValue members = store.readJson(key::teamMembersCache);
    // Cached members whose usage is implausible are rewritten with zero usage. A failed write is
    // ignored and the members stay as they were in the store.
    if (members.isArray() && usage::membersHaveImplausibleUsage(members.toArray())) {
        try {
            store.writeJson(key::teamMembersCache, usage::membersWithZeroUsage(members.toArray()));
        } catch (const StoreError &) {
        }
    }
    m_ledger = usage::loadUsageLedger(store);
    // The report is assigned before attachToCachedMembers runs, because that method reads
    // m_report.
    m_report = cached;
    if (usage::hasAgentRows(m_report))
        attachToCachedMembers();
    m_status = store.readText(key::usageSyncStatus);
    m_displayMetrics = store.readJson(key::roiLedgerDisplayCache, QJsonObject()).toObject();
}

UsageLedgerService::~UsageLedgerService() = default;

// ---- context -------------------------------------------------------------------

QDateTime UsageLedgerService::now() const { return m_ctx.now ? m_ctx.now() : QDateTime::currentDateTime(); }

usage::UsageClock UsageLedgerService::clock() const { return usage::UsageClock::at(now()); }

IdentityValues UsageLedgerService::identity() const
{
    // Every field comes fresh from the store on each call, so identity changes take effect without
    // notifying the service.
    const SettingsStore &s = *m_ctx.store;
    IdentityValues v;
    v.deviceId = s.readText(key::deviceId);
    v.userId = s.readText(key::generatedUserId);
    v.role = normalizeRole(s.readText(key::userRole));
    // A missing workspace or team id reads as "default", and scopeSlug in fetchSignature sees that
    // same value.
    v.workspaceId = s.readText(key::workspaceId, QStringLiteral("default"));
    v.teamId = s.readText(key::teamId, QStringLiteral("default"));
    v.managerId = s.readText(key::managerId);
    v.deviceName = resolveDeviceName(s.readText(key::deviceName));
    v.setupComplete = s.readFlag(key::seatSetupComplete);
    return v;
}

RoiConfig UsageLedgerService::config() const { return readRoiConfig(*m_ctx.store); }

TeamServiceEndpoint UsageLedgerService::endpoint() const
{
    return TeamServiceEndpoint::fromDeployment(m_ctx.deployment);
}

void UsageLedgerService::diagnostic(const QString &scope, const QString &action, const QJsonObject &details)
{
    if (m_ctx.diagnostics)
        m_ctx.diagnostics->recordDiagnostic(scope, action, details);
}

void UsageLedgerService::setStatus(const QString &status)
{
    // The memory copy and the signal are updated even when persisting fails.
    m_status = status;
    try {
        m_ctx.store->writeText(key::usageSyncStatus, status);
    } catch (const StoreError &) {
        // The line is shown anyway; it just won't survive a restart.
    }
    emit statusChanged(status);
}

void UsageLedgerService::setBusy(bool on)
{
    const bool was = busy();
    // A counter rather than a flag, so overlapping non-silent fetches keep busy() true until the
    // last one ends. It is clamped at zero so an extra release cannot go negative, and busyChanged
    // fires only when busy() actually flips.
    m_busy = std::max(0, m_busy + (on ? 1 : -1));
    if (was != busy())
        emit busyChanged(busy());
}

void UsageLedgerService::setReport(const QJsonObject &report)
{
    // The store copy is best effort; the memory report, member attachment and signal go ahead
    // after a failed write.
    m_report = report;
    try {
        m_ctx.store->writeJson(key::usageReportCache, m_report);
    } catch (const StoreError &e) {
        diagnostic(QStringLiteral("manager"), QStringLiteral("usage_report_cache_failed"),
                   QJsonObject{{QStringLiteral("message"), QString::fromUtf8(e.what())}});
    }
    if (usage::hasAgentRows(m_report))
        attachToCachedMembers();
    emit reportChanged();
}

void UsageLedgerService::attachToCachedMembers()
{
    const QJsonValue stored = m_ctx.store->readJson(key::teamMembersCache);
    if (!stored.isArray() || stored.toArray().isEmpty())
        return;
    const QJsonArray attached = usage::attachUsageToMembers(stored.toArray(), m_report);
    // An unchanged result skips both the write and membersChanged, so repeated report updates do
    // not cause needless member refreshes.
    if (attached == stored.toArray())
        return;
    try {
        m_ctx.store->writeJson(key::teamMembersCache, attached);
    } catch (const StoreError &) {
        // No signal after a failed write, so listeners are only told about members that are
        // actually stored.
        return;
    }
    emit membersChanged();
}

QJsonArray UsageLedgerService::attachUsage(const QJsonArray &members) const
{
    return usage::attachUsageToMembers(members, m_report);
}

void UsageLedgerService::storeLedger()
{
    try {
        usage::writeLedgerText(m_ledgerText, m_ledger);
        m_ctx.store->writeText(key::usageLedger, m_ledgerText);
    } catch (const StoreError &e) {
        // The entry stays counted in memory and goes out with the next write.
        diagnostic(QStringLiteral("agent"), QStringLiteral("usage_ledger_store_failed"),
                   QJsonObject{{QStringLiteral("message"), QString::fromUtf8(e.what())}});
    }
}

void UsageLedgerService::markSynced(const QString &id)
{
    // Linear search by id. An unknown id changes nothing, and an entry that is already synced
    // returns without another write.
    for (UsageLedgerEntry &e : m_ledger) {
        if (e.id != id)
            continue;
        if (e.synced)
            return;
        e.synced = true;
        // The entry's cached JSON text is rebuilt so the stored ledger text carries the new synced
        // flag.
        e.refreshJsonText();
        storeLedger();
        emit ledgerChanged();
        return;
    }
}

// ---- recording -------------------------------------------------------------------

UsageLedgerEntry UsageLedgerService::recordWrap(int seconds)
{
    const usage::UsageClock c = clock();
    const IdentityValues id = identity();
    // The new entry carries a fresh UUID; markSynced later matches the service's acceptance
    // against that id.
    const UsageLedgerEntry entry = usage::makeLedgerEntry(id, wrapValue(config(), seconds), c.now, newUuid());
    // Newest first: prepending and then dropping from the tail keeps the most recent
    // kUsageLedgerCap wraps.
    m_ledger.prepend(entry);
    while (m_ledger.size() > kUsageLedgerCap)
        m_ledger.removeLast();

    // Without a team service (or an identity to send) the current report is
    // the ledger's own; otherwise the received report with this wrap counted
    // in until the service answers.
    const TeamServiceEndpoint team = endpoint();
    // Remote sending needs a configured endpoint and non-blank device and user ids; an id of
    // spaces alone counts as missing.
    const bool remote = team.isConfigured() && !jsTrim(id.deviceId).isEmpty() && !jsTrim(id.userId).isEmpty();
    m_report = remote ? usage::optimisticUpdate(m_report, entry, id, c)
                      : usage::localUsageReport(m_ledger, id, reportingRange(config(), c.now), c);
    // In the remote case the status line is left alone here and is set later by saveRemote once
    // the service answers.
    if (!remote)
        m_status = usagestatus::countedLocally;

    // The ledger, the report and the status line go to the store in one
    // transaction: a 2,000-entry ledger is the largest value we write, and
    // one commit instead of three keeps the wrap's bookkeeping short.
    usage::writeLedgerText(m_ledgerText, m_ledger);
    std::vector<std::pair<QString, QString>> values{
        {key::usageLedger, m_ledgerText},
        {key::usageReportCache, QString::fromUtf8(QJsonDocument(m_report).toJson(QJsonDocument::Compact))}};
    if (!remote)
        values.emplace_back(key::usageSyncStatus, m_status);
    try {
        m_ctx.store->writeMany(values);
    } catch (const StoreError &e) {
        // The entry stays counted in memory and goes out with the next write.
        diagnostic(QStringLiteral("agent"), QStringLiteral("usage_ledger_store_failed"),
                   QJsonObject{{QStringLiteral("message"), QString::fromUtf8(e.what())}});
    }
    // Runs after the batch write, so the members are attached against the report that was just
    // stored.
    if (usage::hasAgentRows(m_report))
        attachToCachedMembers();
    emit ledgerChanged();
    emit reportChanged();
    if (!remote) {
        emit statusChanged(m_status);
        return entry;
    }
    // Signals go out first, so screens show the counted wrap before the background save begins.
    // The arguments are passed by value so they survive the coroutine's suspension.
    launch(saveRemote(entry, id, team));
    return entry;
}

QCoro::Task<> UsageLedgerService::saveRemote(UsageLedgerEntry entry, IdentityValues id, TeamServiceEndpoint team)
{
    // Guards against the service being destroyed while the request is pending; after the await,
    // members are touched only if self is still alive.
    QPointer<UsageLedgerService> self(this);
    const QByteArray body = usage::wrapSaveBody(entry, id).toJson();
    bool accepted = false;
    QString reason;
    try {
        auto call = postTeamService(m_network, team, QStringLiteral("/usage/wrap/save"), body,
                                    QStringLiteral("Usage event save"));
        const FetchResponse response = co_await call;
        const QJsonObject answer = response.json && response.json->isObject() ? response.json->toObject() : QJsonObject();
        // Only an explicit false in "ok" means rejection: an OK response whose JSON lacks "ok"
        // counts as accepted.
        accepted = response.ok() && answer.value(QLatin1String("ok")) != QJsonValue(false);
        if (!accepted) {
            reason = boundedServiceText(answer.value(QLatin1String("error")).toString());
            if (reason.isEmpty())
                reason = QStringLiteral("Usage event could not be recorded remotely.");
        }
    } catch (const GatewayError &e) {
        reason = boundedServiceText(e.message());
        if (reason.isEmpty())
            reason = QStringLiteral("Remote usage sync failed.");
    } catch (...) {
        reason = QStringLiteral("Remote usage sync failed.");
    }
    if (!self)
        co_return;
    if (accepted) {
        // The entry is marked synced before the silent refresh, so the refreshed report and the
        // stored ledger agree.
        markSynced(entry.id);
        setStatus(usagestatus::counted);
        emit remoteSaveFinished(true);
        auto refresh = fetchReport(true);
        co_await refresh;
        co_return;
    }
    setStatus(reason + QStringLiteral(" Wrap remains counted locally only."));
    // On failure the optimistic report is replaced by one built from the local ledger alone, which
    // still includes this wrap.
    setReport(localReport());
    emit remoteSaveFinished(false);
}

// ---- fetching -------------------------------------------------------------------

QJsonObject UsageLedgerService::localReport() const
{
    const usage::UsageClock c = clock();
    return usage::localUsageReport(m_ledger, identity(), reportingRange(config(), c.now), c);
}

QString UsageLedgerService::fetchSignature() const
{
    const IdentityValues id = identity();
    const RoiConfig cfg = config();
    const TeamServiceEndpoint team = endpoint();
    // Each scope part a fetch depends on is joined with the ASCII unit separator. The credential
    // enters only as its qHash, so changing it still changes the signature.
    return QStringList{scopeSlug(id.workspaceId),
                       scopeSlug(id.teamId),
                       jsTrim(id.managerId),
                       jsTrim(id.userId),
                       jsTrim(id.deviceId),
                       effectiveRangePreset(cfg.rangePreset),
                       jsTrim(cfg.customStart),
                       jsTrim(cfg.customEnd),
                       team.baseUrl,
                       QString::number(qHash(team.credential))}
        .join(QLatin1Char('\x1f'));
}

QCoro::Task<QJsonObject> UsageLedgerService::fetchReport(bool silent)
{
    // The report returned is whatever is current once the fetch ends, including the kept or local
    // report when the fetch fails or is dropped.
    auto run = runFetch(silent);
    co_await run;
    // A copy: GCC 12 moves from a member named in co_return.
    QJsonObject current = m_report;
    co_return current;
}

QCoro::Task<UsageLedgerService::FetchOutcome> UsageLedgerService::runFetch(bool silent)
{
    QPointer<UsageLedgerService> self(this);
    if (!silent) {
        setBusy(true);
        setStatus(usagestatus::loading);
    }
    const TeamServiceEndpoint team = endpoint();
    // Without a team service the local report is applied and the outcome counts as success, so
    // polling logs no error.
    if (!team.isConfigured()) {
        setReport(localReport());
        if (!silent) {
            setStatus(usagestatus::localOnly);
            setBusy(false);
        }
        emit fetchFinished(true);
        FetchOutcome local{true, QString()};
        co_return local;
    }

    // Every remote fetch gets a sequence number; m_appliedSeq records the newest one already
    // applied.
    const quint64 seq = ++m_fetchSeq;
    const QString signature = fetchSignature();
    const IdentityValues id = identity();
    const QByteArray body = usage::reportRequestBody(id, config()).toJson();
    std::optional<QJsonObject> raw;
    QString reason;
    try {
        auto call = postTeamService(m_network, team, QStringLiteral("/usage/report/get"), body,
                                    QStringLiteral("Usage report fetch"));
        const FetchResponse response = co_await call;
        const QJsonObject answer = response.json && response.json->isObject() ? response.json->toObject() : QJsonObject();
        // The size check comes before the success check, so an oversized answer is rejected even
        // when it reports success.
        if (response.body.size() > kMaxReportBytes) {
            // Counts of a team never need this much; nothing of it is kept.
            reason = QStringLiteral("Usage report answer is too large.");
        } else if (response.ok() && answer.value(QLatin1String("ok")) == QJsonValue(true)) {
            // Only an explicit true in "ok" counts as success here, which is stricter than the
            // wrap save check.
            raw = answer;
        } else {
            reason = boundedServiceText(answer.value(QLatin1String("error")).toString());
            if (reason.isEmpty())
                reason = QStringLiteral("Usage report endpoint is not available yet.");
        }
    } catch (const GatewayError &e) {
        // Errors other than GatewayError leave reason empty, and the generic failure text is
        // filled in below.
        reason = boundedServiceText(e.message());
    } catch (...) {
    }
    if (!self) {
        FetchOutcome gone;
        // Once the service is gone, neither busy state nor signals are touched.
        co_return gone;
    }

    // An answer for other parameters, or one a newer answer already
    // overtook, is dropped.
    if (signature != fetchSignature() || seq < m_appliedSeq) {
        if (!silent)
            setBusy(false);
        emit fetchFinished(false);
        // A dropped answer reports ok so that runPoll does not log it as a poll error.
        FetchOutcome dropped{true, QString()};
        co_return dropped;
    }
    m_appliedSeq = seq;

    FetchOutcome outcome;
    const usage::UsageClock c = clock();
    if (raw) {
        const QJsonObject normalized = usage::normalizeUsageReport(*raw, c);
        const QJsonObject filtered = usage::scopeFilteredReport(*raw, normalized, identity(), c);
        // An implausible team report is never shown; the local ledger report takes its place.
        if (usage::isImplausibleReport(filtered))
            setReport(localReport());
        else
            setReport(usage::combineReceivedReport(filtered));
        if (!silent)
            setStatus(QStringLiteral("Usage ledger refreshed. Privacy: %1.")
                          .arg(m_report.value(QLatin1String("privacy")).toString()));
        outcome.ok = true;
    } else {
        if (reason.isEmpty())
            reason = QStringLiteral("Usage report fetch failed.");
        outcome.message = reason;
        // A failed fetch keeps a report that already has counts, and falls back to the local
        // report only when there is nothing to keep.
        if (usage::hasAnyCount(m_report)) {
            if (!silent)
                setStatus(reason + QStringLiteral(" Keeping last known team/workspace usage ledger."));
        } else {
            setReport(localReport());
            if (!silent)
                setStatus(reason + QStringLiteral(" Using local count-only ledger instead."));
        }
    }
    // Each non-silent path that ends normally releases the busy count it took at the start.
    if (!silent)
        setBusy(false);
    emit fetchFinished(true);
    co_return outcome;
}

// ---- ledger figures ----------------------------------------------------------------

int UsageLedgerService::agentWeeklyCount() const
{
    const usage::UsageClock c = clock();
    // Live counters are used when present; otherwise the stored record for the current week key is
    // read.
    const QJsonObject analytics =
        m_ctx.analytics ? m_ctx.analytics->current() : AnalyticsCounters::readRecord(*m_ctx.store, c.keys.week);
    return int(usage::agentWeeklyCount(m_ledger, analytics, m_report, identity(), c));
}

QJsonObject UsageLedgerService::applyDisplayGuard(const QJsonObject &metrics)
{
    const QJsonObject guarded = usage::displayMetricsGuard(metrics, m_displayMetrics, clock().keys);
    // Only a changed guard result is cached and written, and a failed write still keeps the new
    // metrics in memory.
    if (guarded != m_displayMetrics) {
        m_displayMetrics = guarded;
        try {
            m_ctx.store->writeJson(key::roiLedgerDisplayCache, m_displayMetrics);
        } catch (const StoreError &) {
        }
    }
    return guarded;
}

RoiInputs UsageLedgerService::roiInputs() const
{
    RoiInputs in;
    in.now = now();
    in.config = config();
    in.usageReport = m_report;
    in.ledger = m_ledger;
    const SettingsStore &store = *m_ctx.store;
    // Without a registered reader, qaRuns keeps its default value.
    if (m_qaRuns)
        in.qaRuns = m_qaRuns(store);
    in.analytics = m_ctx.analytics ? m_ctx.analytics->current()
                                   : AnalyticsCounters::readRecord(store, period::currentWeekKey(in.now));
    in.identity = identity();
    in.previousDisplayMetrics = m_displayMetrics;
    return in;
}

RoiReport UsageLedgerService::roiReport(RoiInputs inputs)
{
    // Overwritten with the latest display metrics so that inputs gathered earlier still guard
    // against the newest cached values.
    inputs.previousDisplayMetrics = m_displayMetrics;
    RoiReport report = buildRoiReport(inputs);
    applyDisplayGuard(report.guardedDisplayMetrics);
    return report;
}

// ---- polling -------------------------------------------------------------------

bool UsageLedgerService::pollingConditions() const { return m_screenActive && endpoint().isConfigured(); }

void UsageLedgerService::setPollingScreenActive(bool on)
{
    if (on == m_screenActive)
        return;
    m_screenActive = on;
    // A change of screen always restarts polling, and restartPolling stops the timer when the new
    // screen does not poll.
    restartPolling();
}

void UsageLedgerService::restartPolling()
{
    m_pollTimer.stop();
    // Clearing the last poll time means the start poll is never judged too soon.
    m_lastPollMs.reset();
    m_pollSignature = fetchSignature();
    if (pollingConditions())
        poll(usagepoll::start);
}

void UsageLedgerService::scopeMayHaveChanged()
{
    if (fetchSignature() != m_pollSignature)
        restartPolling();
}

void UsageLedgerService::scheduleNext(int delayMs, const QString &reason)
{
    // When polling is no longer allowed the chain ends here. It resumes only through
    // restartPolling, or through a window or network event once conditions hold again.
    if (!pollingConditions()) {
        m_pollTimer.stop();
        return;
    }
    m_pendingReason = reason;
    // QTimer::start restarts an active timer, so a later schedule replaces the pending delay and
    // reason.
    m_pollTimer.start(std::max(usagepoll::minTimerMs, delayMs));
}

void UsageLedgerService::poll(const QString &reason)
{
    if (!pollingConditions()) {
        m_pollTimer.stop();
        return;
    }
    // Identity, credential or range changed since polling began: start anew.
    if (reason != usagepoll::start && fetchSignature() != m_pollSignature) {
        restartPolling();
        return;
    }
    // Focus, visibility and network-return refreshes need only 30 s since the last poll; every
    // other reason needs 60 s.
    const bool refresh = reason == usagepoll::focus || reason == usagepoll::visibility || reason == usagepoll::online;
    const int spacing = refresh ? usagepoll::refreshSpacingMs : usagepoll::pollSpacingMs;
    const bool tooSoon = m_lastPollMs && m_monotonic.elapsed() - *m_lastPollMs < spacing;
    // A poll that is in flight or too soon is not dropped. It is pushed to an ordinary jittered
    // poll instead, so the chain goes on.
    if (m_pollInFlight || tooSoon) {
        scheduleNext(usagePollDelayMs(m_visible && m_focused, m_random()), usagepoll::poll);
        return;
    }
    // Set before launching, so a timer or event that fires during the fetch sees the poll as in
    // flight.
    m_pollInFlight = true;
    launch(runPoll(reason));
}

QCoro::Task<> UsageLedgerService::runPoll(QString reason)
{
    QPointer<UsageLedgerService> self(this);
    // A silent fetch: polling never sets the busy flag or the status line.
    auto fetch = runFetch(true);
    const FetchOutcome outcome = co_await fetch;
    if (!self)
        co_return;
    if (!outcome.ok)
        diagnostic(QStringLiteral("manager"), QStringLiteral("smart_usage_poll_error"),
                   QJsonObject{{QStringLiteral("reason"), reason}, {QStringLiteral("message"), outcome.message}});
    m_pollInFlight = false;
    // The time is taken when the fetch ends, not when it begins, so spacing runs from the last
    // answer.
    m_lastPollMs = m_monotonic.elapsed();
    scheduleNext(usagePollDelayMs(m_visible && m_focused, m_random()), usagepoll::poll);
}

void UsageLedgerService::setWindowState(bool visible, bool focused)
{
    // Transitions are computed against the previous state before it is overwritten. The new state
    // is stored even when polling is off, so later jitter uses it.
    const bool becameVisible = visible && !m_visible;
    const bool becameHidden = !visible && m_visible;
    const bool gainedFocus = focused && !m_focused;
    m_visible = visible;
    m_focused = focused;
    if (!pollingConditions())
        return;
    const std::optional<qint64> since =
        m_lastPollMs ? std::optional<qint64>(m_monotonic.elapsed() - *m_lastPollMs) : std::nullopt;
    // Hiding postpones the next poll to the inactive interval. Gaining focus takes precedence over
    // becoming visible, and losing focus alone leaves the current timer as it is.
    if (becameHidden)
        scheduleNext(usagepoll::inactiveIntervalMs, usagepoll::poll);
    else if (gainedFocus)
        scheduleNext(usageRefreshDelayMs(since), usagepoll::focus);
    else if (becameVisible)
        scheduleNext(usageRefreshDelayMs(since), usagepoll::visibility);
}

void UsageLedgerService::networkOnline()
{
    if (!pollingConditions())
        return;
    const std::optional<qint64> since =
        m_lastPollMs ? std::optional<qint64>(m_monotonic.elapsed() - *m_lastPollMs) : std::nullopt;
    // A network return is scheduled like a focus refresh, honouring the 30 s spacing through
    // usageRefreshDelayMs.
    scheduleNext(usageRefreshDelayMs(since), usagepoll::online);
}

} // namespace qy
