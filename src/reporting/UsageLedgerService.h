#pragma once
// The running usage ledger of one window: records every completed wrap as a
// count-only entry, sends it to the team service when one is configured,
// keeps the current usage report (optimistic after a wrap, replaced by each
// fetch, the local report when the service can't be used), attaches usage to
// the cached team members, keeps the status line, polls for fresh team
// counts while a manager or admin screen is open, and hands the ROI report
// its inputs. No widgets: screens read this state and call these actions.
//
// Team-service answers are matched to the request that asked: a fetch whose
// workspace, team, manager, user, device or reporting range changed while it
// was on its way, or that an answer to a newer request already overtook,
// changes nothing.

#include "context/AppContext.h"
#include "reporting/RoiReport.h"
#include "reporting/UsageLedger.h"
#include "workspace/TeamServiceRequest.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace qy {

namespace usagepoll {
inline constexpr int activeIntervalMs = 120000;   // window visible and focused
inline constexpr int inactiveIntervalMs = 900000; // hidden or unfocused
inline constexpr double jitter = 0.24;
inline constexpr int minIntervalMs = 60000;
inline constexpr int maxIntervalMs = 900000;
inline constexpr int minTimerMs = 1000;
inline constexpr int pollSpacingMs = 60000;     // between ordinary polls
inline constexpr int refreshSpacingMs = 30000;  // focus, visibility, network return
inline constexpr int refreshDelayMs = 5000;

inline constexpr QLatin1String start("smart-usage-poll-start");
inline constexpr QLatin1String poll("smart-usage-poll");
inline constexpr QLatin1String focus("smart-usage-focus-refresh");
inline constexpr QLatin1String visibility("smart-usage-visibility-refresh");
inline constexpr QLatin1String online("smart-usage-online-refresh");
} // namespace usagepoll

// The next poll's delay: 2 minutes for a visible, focused window, 15 minutes
// otherwise, moved by up to ±24 % (unitRandom in [0, 1)), kept within 1 and
// 15 minutes.
int usagePollDelayMs(bool visibleAndFocused, double unitRandom);
// The delay of a refresh after focus, visibility or network return: 5 s when
// no poll ran yet or the last one is at least 30 s old, else the rest of those
// 30 s (at least 5 s).
int usageRefreshDelayMs(std::optional<qint64> sinceLastPollMs);

// Status lines.
namespace usagestatus {
inline constexpr QLatin1String countedLocally("Wrap counted locally only. No transcript or customer content stored.");
inline constexpr QLatin1String counted(
    "Wrap counted in privacy-first usage ledger. No transcript or customer content stored.");
inline constexpr QLatin1String loading("Loading count-only usage ledger...");
inline constexpr QLatin1String localOnly("Using local count-only usage ledger. Team-wide totals appear once the team "
                                         "service is configured for this workspace.");
} // namespace usagestatus

class UsageLedgerService : public QObject
{
    Q_OBJECT
public:
    // Runs the start-up checks of the caches (implausible cached report or
    // member usage) and loads the ledger, the cached report, the status line
    // and the last display metrics. ctx.store must be set.
    UsageLedgerService(AppContext &ctx, QNetworkAccessManager *network, QObject *parent = nullptr);
    ~UsageLedgerService() override;

    // Reads the QA runs the ROI figures count. The QA subsystem supplies it at
    // start (its runs from the event log and its own history); without it
    // there are none.
    using QaRunsReader = std::function<QJsonArray(const SettingsStore &)>;
    void setQaRunsReader(QaRunsReader read) { m_qaRuns = std::move(read); }

    // ---- state
    const QList<UsageLedgerEntry> &ledger() const { return m_ledger; }
    const QJsonObject &currentReport() const { return m_report; }
    QString statusLine() const { return m_status; }
    // True while a non-silent fetch runs ("Refreshing usage...").
    bool busy() const { return m_busy > 0; }
    // The identity usage is counted under (device name resolved).
    IdentityValues identity() const;
    RoiConfig config() const;
    TeamServiceEndpoint endpoint() const;

    // ---- actions
    // Counts one wrap of the given generation time in whole seconds: the entry
    // is stored and counted at once; the team service hears of it in the
    // background. Never throws.
    UsageLedgerEntry recordWrap(int seconds);
    // Fetches the team's usage report (silently: no busy flag, no status
    // line). Never throws; returns the report that is current afterwards.
    QCoro::Task<QJsonObject> fetchReport(bool silent);
    // The report from this device's ledger alone.
    QJsonObject localReport() const;
    // The members with their usage from the current report (team client).
    QJsonArray attachUsage(const QJsonArray &members) const;
    // The agent screen's "{n} wraps this week".
    int agentWeeklyCount() const;
    // The display metrics guard against the last metrics; the result is
    // cached and becomes the last metrics.
    QJsonObject applyDisplayGuard(const QJsonObject &metrics);
    QJsonObject lastDisplayMetrics() const { return m_displayMetrics; }

    // ---- the ROI report
    // Everything the ROI report reads that this service knows; the caller adds
    // the session's last processing time, the configuration version and the
    // last QA result.
    RoiInputs roiInputs() const;
    // buildRoiReport with the guarded display metrics cached.
    RoiReport roiReport(RoiInputs inputs);

    // ---- polling (manager and admin screens, team service configured)
    void setPollingScreenActive(bool managerOrAdminScreen);
    void setWindowState(bool visible, bool focused);
    void networkOnline();
    // Identity, credential or reporting range may have changed: polling
    // starts anew when they did, with a silent fetch.
    void scopeMayHaveChanged();
    bool isPolling() const { return m_pollTimer.isActive() || m_pollInFlight; }
    // Tests: the random source of the jitter (values in [0, 1)).
    void setRandomSource(std::function<double()> random) { m_random = std::move(random); }

signals:
    void ledgerChanged();
    void reportChanged();
    void statusChanged(const QString &status);
    void busyChanged(bool busy);
    void membersChanged();
    // A remote save has ended (accepted or not); tests and the panel wait on it.
    void remoteSaveFinished(bool accepted);
    // A fetch has ended; applied is false for a stale answer that was dropped.
    void fetchFinished(bool applied);

private:
    struct FetchOutcome
    {
        bool ok = false;
        QString message;
    };
    QCoro::Task<> saveRemote(UsageLedgerEntry entry, IdentityValues identity, TeamServiceEndpoint endpoint);
    QCoro::Task<FetchOutcome> runFetch(bool silent);
    QCoro::Task<> runPoll(QString reason);
    void poll(const QString &reason);
    void scheduleNext(int delayMs, const QString &reason);
    void restartPolling();
    bool pollingConditions() const;
    QString fetchSignature() const;

    QDateTime now() const;
    usage::UsageClock clock() const;
    void setReport(const QJsonObject &report);
    void setStatus(const QString &status);
    void setBusy(bool on);
    void storeLedger();
    void markSynced(const QString &id);
    void attachToCachedMembers();
    void diagnostic(const QString &scope, const QString &action, const QJsonObject &details);

    AppContext &m_ctx;
    QaRunsReader m_qaRuns;
    QNetworkAccessManager *m_network;
    QList<UsageLedgerEntry> m_ledger;
    QString m_ledgerText; // the stored form, rebuilt in place on each write
    QJsonObject m_report;
    QString m_status;
    int m_busy = 0;
    QJsonObject m_displayMetrics;
    quint64 m_fetchSeq = 0;
    quint64 m_appliedSeq = 0;

    // polling
    QTimer m_pollTimer;
    QString m_pendingReason;
    bool m_screenActive = false;
    bool m_visible = true;
    bool m_focused = true;
    bool m_pollInFlight = false;
    std::optional<qint64> m_lastPollMs; // on m_monotonic
    QElapsedTimer m_monotonic;
    QString m_pollSignature;
    std::function<double()> m_random;
};

} // namespace qy
