/*
 * Keeps the frame's shared state and decides who may see which screen. That state covers the
 * current screen, the error line, the timed notice, the sync status and pills, and the layout and
 * appearance. PIN, recovery-code and kiosk logic is handed to the AccessController member it owns.
 * The constructor restores the persisted choices from the settings store and forces the agent
 * screen wherever role, PIN or kiosk rules forbid the saved one. It also wires four single-shot
 * timers that later hide notices, sync messages and pills. Navigation runs requestScreen, then
 * openManagerScreen or showScreen, then enforceScreenRules, and each screen change is written back
 * to the store.
 */
#include "frame/FrameController.h"

#include "common/JsText.h"
#include "host/Async.h"
#include "security/Roles.h"
#include "store/BootGuard.h"
#include "store/SettingsKeys.h"

#include <QCoro/QCoroTimer>
#include <QDebug>
#include <QPointer>

namespace qy {

// Gives the id written to the settings store. Agent and any unlisted value map to "agent", and
// screenFromId reads each id back to the same enum value.
QString screenId(Screen s)
{
    switch (s) {
    case Screen::Manager: return QStringLiteral("manager");
    case Screen::Admin: return QStringLiteral("admin");
    default: return QStringLiteral("agent");
    }
}

// Matching is exact and case-sensitive, so "Admin", an empty string or a missing setting all yield
// the agent screen.
Screen screenFromId(const QString &id)
{
    if (id == QLatin1String("manager"))
        return Screen::Manager;
    if (id == QLatin1String("admin"))
        return Screen::Admin;
    return Screen::Agent;
}

// The title and the hero text follow the same pattern: the default branch serves the agent screen.
QString screenTitle(Screen s)
{
    switch (s) {
    case Screen::Manager: return QStringLiteral("Manager Audit");
    case Screen::Admin: return QStringLiteral("Admin Control");
    default: return QStringLiteral("Agent Console");
    }
}

QString screenHeroText(Screen s)
{
    switch (s) {
    case Screen::Manager:
        return QStringLiteral("Review transcript quality, tune red-flag rules, score audits, and coach against policy.");
    case Screen::Admin:
        return QStringLiteral("Manage access controls, policy packs, templates, QA rules, and remote configuration.");
    default: return QStringLiteral("Generate clean wrap notes with a fast transcript-to-ticket workflow.");
    }
}

// Known key-store messages are matched in the lower-cased, whitespace-collapsed text, so casing
// and line breaks in the incoming message don't change the outcome.
QString normalizeNoticeText(const QString &text)
{
    const QString collapsed = collapseWhitespace(text);
    const QString lower = collapsed.toLower();
    if (lower.contains(QLatin1String("secure vault storage was unavailable"))
        || lower.contains(QLatin1String("encrypted local fallback"))
        || lower.contains(QLatin1String("encrypted device-bound local storage")))
        return QStringLiteral("Configuration saved. API key stored with encrypted device backup.");
    // This check must come before the next one. The repair message also contains "local
    // configuration saved" and would otherwise get the plain "Secure vault ready" wording.
    if (lower.contains(QLatin1String("local configuration saved after secure-store repair"))
        || lower.contains(QLatin1String("secure vault storage became available after retry")))
        return QStringLiteral("Configuration saved. Secure vault repaired and ready.");
    if (lower.contains(QLatin1String("local configuration saved"))
        || lower.contains(QLatin1String("secure vault storage saved successfully")))
        return QStringLiteral("Configuration saved. Secure vault ready.");
    // Texts of up to 150 characters stay whole. A 200-character text keeps its first 147
    // characters, passed through jsTrim, followed by "...".
    if (collapsed.size() > 150)
        return jsTrim(QStringView(collapsed).left(147)) + QStringLiteral("...");
    return collapsed;
}

// ensureCanEditAdmin shows this same text twice: once as the sync message and once as a danger
// notice.
QString FrameController::viewOnlyMessage()
{
    return QStringLiteral(
        "View-only Admin mode: on this Agent seat you can edit the Workspace ID, switch the remote config mode, "
        "fetch config, save the active setup configuration and manage the local API key. Policy packs, smart "
        "policy routing, output formatting, access control and other admin edits require a Manager seat.");
}

FrameController::FrameController(AppContext &ctx, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_access(ctx)
{
    // The access controller's changes and store failures reach the window through this controller:
    // changes as changed, failures on the error line.
    connect(&m_access, &AccessController::changed, this, &FrameController::changed);
    connect(&m_access, &AccessController::storeFailed, this, &FrameController::showError);
    SettingsStore &st = *ctx.store;
    // A missing screen setting reads as "agent"; the checks below may still replace whatever was
    // stored.
    m_screen = screenFromId(st.readText(key::screen, QStringLiteral("agent")));
    m_compact = st.readText(key::layoutMode, QStringLiteral("standard")) == QLatin1String("compact");
    // Only the exact value "light" selects the light appearance; missing or unknown values keep
    // dark.
    m_dark = st.readText(key::appearance, QStringLiteral("dark")) != QLatin1String("light");
    // A missing cache or features entry passes an empty object to fromFeatures; reloadFeatureFlags
    // repeats this same read later.
    m_features = FeatureFlags::fromFeatures(
        st.readJson(key::managedConfigCache).toObject().value(QLatin1String("features")).toObject());
    m_role = normalizeRole(st.readText(key::userRole, QStringLiteral("agent")));
    // Reopening the app must not skip the PIN: a stored admin screen behind a
    // PIN starts on the agent screen.
    if (m_screen == Screen::Admin && hasPin())
        m_screen = Screen::Agent;
    // The role is read before these checks because isManager depends on m_role.
    if (m_screen == Screen::Manager && !isManager())
        m_screen = Screen::Agent;
    // Kiosk protection is checked last and overrides whatever screen the checks above left.
    if (kioskProtected())
        m_screen = Screen::Agent;

    // Each notify restarts this timer, so every new notice gets the full 7 seconds before it is
    // cleared.
    m_noticeTimer.setSingleShot(true);
    m_noticeTimer.setInterval(7000);
    connect(&m_noticeTimer, &QTimer::timeout, this, [this] {
        m_notice.reset();
        emit changed();
    });
    m_syncMessageTimer.setSingleShot(true);
    m_syncMessageTimer.setInterval(7000);
    connect(&m_syncMessageTimer, &QTimer::timeout, this, [this] {
        // A loading or successful sync keeps its message. Any other status, such as error or
        // warning, is reset to idle with an empty message once 7 seconds pass without a new
        // setSync.
        if (m_syncStatus == QLatin1String("loading") || m_syncStatus == QLatin1String("success"))
            return;
        m_syncMessage.clear();
        m_syncStatus = QStringLiteral("idle");
        emit changed();
    });
    // The two pills hide separately: the agent pill after 4.6 s and the manager pill after 5 s.
    // setSync shows and restarts both.
    for (auto *t : {&m_agentSyncTimer, &m_managerSyncTimer})
        t->setSingleShot(true);
    m_agentSyncTimer.setInterval(4600);
    m_managerSyncTimer.setInterval(5000);
    connect(&m_agentSyncTimer, &QTimer::timeout, this, [this] {
        m_agentSyncPill = false;
        emit changed();
    });
    connect(&m_managerSyncTimer, &QTimer::timeout, this, [this] {
        m_managerSyncPill = false;
        emit changed();
    });
}

FrameController::~FrameController() = default;

// Read from the store on every call rather than cached, so a value written elsewhere shows at
// once; "default" when unset.
QString FrameController::workspaceId() const
{
    return m_ctx.store->readText(key::workspaceId, QStringLiteral("default"));
}

// These setters emit changed only when the value actually differs, so repeated key-store reports
// don't redraw the window.
void FrameController::setKeyState(const QString &state)
{
    if (m_keyState == state)
        return;
    m_keyState = state;
    emit changed();
}

void FrameController::setVaultProblem(const QString &problem)
{
    if (m_vaultProblem == problem)
        return;
    m_vaultProblem = problem;
    emit changed();
}

// FeatureFlags equality decides whether anything is announced, so calling this on every screen
// show costs only the store read when nothing changed.
void FrameController::reloadFeatureFlags()
{
    const FeatureFlags flags = FeatureFlags::fromFeatures(
        m_ctx.store->readJson(key::managedConfigCache).toObject().value(QLatin1String("features")).toObject());
    if (flags == m_features)
        return;
    m_features = flags;
    emit featureFlagsChanged();
}

namespace {
// Each call rereads the cached managed configuration. A missing cache or system entry yields an
// empty object, whose values read as undefined.
QJsonObject cachedSystem(const SettingsStore &st)
{
    return st.readJson(key::managedConfigCache).toObject().value(QLatin1String("system")).toObject();
}
} // namespace

// A numeric version goes through jsNumberText and a non-empty string is returned as is. Anything
// else (absent, empty, boolean or object) becomes "1".
QString FrameController::configVersion() const
{
    const QJsonValue v = cachedSystem(*m_ctx.store).value(QLatin1String("version"));
    if (v.isDouble())
        return jsNumberText(v.toDouble());
    if (v.isString() && !v.toString().isEmpty())
        return v.toString();
    return QStringLiteral("1");
}

QString FrameController::configSource() const
{
    const QString s = cachedSystem(*m_ctx.store).value(QLatin1String("source")).toString();
    // An absent or non-string source reads as an empty string and is shown as "local".
    return s.isEmpty() ? QStringLiteral("local") : s;
}

QString FrameController::configUpdatedAt() const
{
    return cachedSystem(*m_ctx.store).value(QLatin1String("updatedAt")).toString();
}

QString FrameController::teamId() const { return m_ctx.store->readText(key::teamId, QStringLiteral("default")); }

// Only StoreError is caught and shown on the error line, so a failed write doesn't abort the state
// change that called it. Other exceptions propagate.
void FrameController::persist(const QString &k, const QString &value)
{
    try {
        m_ctx.store->writeText(k, value);
    } catch (const StoreError &e) {
        showError(QString::fromUtf8(e.what()));
    }
}

void FrameController::persistFlag(const QString &k, bool value)
{
    persist(k, value ? QStringLiteral("1") : QStringLiteral("0"));
}

// An empty text clears the error line; repeating the current text emits nothing.
void FrameController::showError(const QString &text)
{
    if (m_error == text)
        return;
    m_error = text;
    emit changed();
}

void FrameController::notify(const QString &tone, const QString &text)
{
    // The sequence number rises on every call, even for identical text, so a view can tell a
    // repeated notice from the one already shown.
    m_notice = Notice{tone, normalizeNoticeText(text), ++m_noticeSeq};
    m_noticeTimer.start();
    emit changed();
}

void FrameController::setBusy(bool on)
{
    if (m_busy == on)
        return;
    m_busy = on;
    emit changed();
}

void FrameController::setLastDuration(std::optional<qint64> ms)
{
    m_lastDuration = ms;
    emit changed();
}

// The error line is cleared first, so an earlier copy failure disappears after a successful copy.
// A missing clipboard counts as a refused copy.
bool FrameController::copyText(const QString &text)
{
    showError(QString());
    if (!m_ctx.clipboard || !m_ctx.clipboard->setText(text)) {
        showError(QStringLiteral("Copy failed. Try selecting and copying manually."));
        return false;
    }
    emit copied();
    return true;
}

void FrameController::showProcessingState(const QString &state) { emit processingStateChanged(state); }

// Status and message are always stored, but the pills reappear and the timers restart only when
// the message changes or the status is loading or error. For example, calling setSync("success",
// "Synced") twice shows the pills once; the second call just emits changed.
void FrameController::setSync(const QString &status, const QString &message)
{
    const bool messageChanged = message != m_syncMessage;
    m_syncStatus = status;
    m_syncMessage = message;
    if (messageChanged || status == QLatin1String("loading") || status == QLatin1String("error")) {
        m_agentSyncPill = true;
        m_managerSyncPill = true;
        m_agentSyncTimer.start();
        m_managerSyncTimer.start();
        m_syncMessageTimer.start();
    }
    emit changed();
}

// The requested screen is persisted first; enforceScreenRules may then replace it and persist the
// agent screen instead. screenChanged below carries the screen that survived the rules.
void FrameController::showScreen(Screen s)
{
    const bool different = s != m_screen;
    m_screen = s;
    persist(key::screen, screenId(s));
    enforceScreenRules();
    if (different)
        emit screenChanged(m_screen);
    emit changed();
}

// Both rules only ever fall back to the agent screen. They set m_error directly without emitting
// changed, so callers emit changed afterwards.
void FrameController::enforceScreenRules()
{
    if (kioskProtected() && m_screen != Screen::Agent) {
        m_screen = Screen::Agent;
        persist(key::screen, screenId(m_screen));
        emit screenChanged(m_screen);
    }
    // Once the kiosk rule has fired the screen is Agent, so this rule can't also fire in the same
    // call.
    if (m_screen == Screen::Manager && !isManager()) {
        m_screen = Screen::Agent;
        persist(key::screen, screenId(m_screen));
        m_error = QStringLiteral(
            "This device is currently claimed as an Agent seat. Claim a Manager seat to access Manager Audit.");
        emit screenChanged(m_screen);
    }
}

// The QPointer guards the steps after the PIN prompt and after the awaited verification, since the
// controller may be destroyed while either is pending.
QCoro::Task<> FrameController::requestScreen(Screen target)
{
    QPointer<FrameController> self(this);
    showError(QString());
    if (target != Screen::Agent && kioskProtected())
        co_return; // elevated tabs are hidden; nothing to open
    if (target == Screen::Manager) {
        openManagerScreen();
        co_return;
    }
    // Without a PIN the admin screen opens directly; the agent screen never asks for one.
    if (target == Screen::Agent || !hasPin()) {
        showScreen(target);
        co_return;
    }
    const auto answer = m_ctx.prompts ? m_ctx.prompts->askText(QStringLiteral("Enter Manager/Admin PIN:"), true)
                                      : std::optional<QString>();
    if (!self)
        co_return;
    bool ok = false;
    if (answer) {
        auto check = m_access.verifyPin(*answer);
        ok = co_await check;
    }
    if (!self)
        co_return;
    // Only a verified PIN opens the admin screen. A cancelled prompt, a missing prompt service (an
    // empty answer) and a wrong PIN all show the same message.
    if (ok)
        showScreen(Screen::Admin);
    else
        showError(QStringLiteral("Incorrect PIN."));
}

// The error text and the blocked-dialog flag are set before showScreen, so the changed signal it
// emits already carries them.
void FrameController::openManagerScreen()
{
    if (!isManager()) {
        m_error = QStringLiteral(
            "This device is assigned to an Agent seat. Manager Audit is locked on agent-only devices.");
        m_blockedDialog = true;
        showScreen(Screen::Agent);
        return;
    }
    m_error.clear();
    showScreen(Screen::Manager);
}

// Clearing the flag and the error, then returning to the agent screen, leaves the frame as if the
// manager screen had never been requested.
void FrameController::closeBlockedRoleDialog()
{
    m_blockedDialog = false;
    m_error.clear();
    showScreen(Screen::Agent);
}

// Rerunning the screen rules means a device demoted from manager while on Manager Audit is moved
// to the agent screen with an explanation.
void FrameController::setRole(const QString &role)
{
    m_role = normalizeRole(role);
    enforceScreenRules();
    emit changed();
}

// Persists and signals even when the value is unchanged, so each call produces exactly one
// layoutChanged; setDark behaves the same way.
void FrameController::setCompact(bool compact)
{
    m_compact = compact;
    persist(key::layoutMode, compact ? QStringLiteral("compact") : QStringLiteral("standard"));
    emit layoutChanged(compact);
    emit changed();
}

void FrameController::setDark(bool dark)
{
    m_dark = dark;
    persist(key::appearance, dark ? QStringLiteral("dark") : QStringLiteral("light"));
    emit appearanceChanged(dark);
    emit changed();
}

// Non-managers get the view-only text both as a warning sync message, which shows the pills, and
// as a danger notice. The caller aborts on false.
bool FrameController::ensureCanEditAdmin()
{
    if (isManager())
        return true;
    setSync(QStringLiteral("warning"), viewOnlyMessage());
    notify(QStringLiteral("danger"), viewOnlyMessage());
    return false;
}

void FrameController::setPinFromField(const QString &typed)
{
    if (!ensureCanEditAdmin())
        return;
    m_access.setPinFromField(typed);
}

// An empty outcome means there is nothing to show. A non-empty one goes on the error line, and the
// extra changed covers the case where that text was already shown.
QCoro::Task<> FrameController::resetRolePin()
{
    QPointer<FrameController> self(this);
    showError(QString());
    auto reset = m_access.resetRolePin();
    const QString outcome = co_await reset;
    if (!self || outcome.isEmpty())
        co_return;
    showError(outcome);
    emit changed();
}

void FrameController::generateRecoveryCode()
{
    if (!ensureCanEditAdmin())
        return;
    m_access.generateRecoveryCode();
}

void FrameController::clearRecoveryCode()
{
    if (!ensureCanEditAdmin())
        return;
    m_access.clearRecoveryCode();
}

void FrameController::dismissRevealedRecoveryCode() { m_access.dismissRevealedRecoveryCode(); }

// Returns false without touching the error line when no code is currently revealed; otherwise
// copyText reports any clipboard failure.
bool FrameController::copyRecoveryCode()
{
    const QString code = m_access.revealedRecoveryCode();
    if (code.isEmpty())
        return false;
    return copyText(code);
}

void FrameController::setTeamPinSync(bool on)
{
    if (!ensureCanEditAdmin())
        return;
    const AccessController::SyncNotice n = m_access.setTeamPinSync(on, workspaceId(), teamId());
    // The current status is kept and only the message changes, so the pills reappear whenever the
    // access controller reports a new sync message.
    setSync(m_syncStatus, n.syncMessage);
    notify(n.tone, n.text);
    emit changed();
}

void FrameController::setKioskMode(bool on)
{
    if (!ensureCanEditAdmin())
        return;
    m_access.setKioskMode(on);
    // Turning kiosk mode on while an elevated screen is open drops back to the agent screen here.
    enforceScreenRules();
    emit changed();
}

QCoro::Task<> FrameController::kioskShortcut()
{
    QPointer<FrameController> self(this);
    auto shortcut = m_access.kioskShortcut();
    const AccessController::KioskStep step = co_await shortcut;
    if (!self)
        co_return;
    // Nothing does nothing, and BackToAgent relies on showScreen to emit changed. Unlocked clears
    // the error line and Refused sets it, then both emit changed once below.
    switch (step) {
    case AccessController::KioskStep::Nothing:
        co_return;
    case AccessController::KioskStep::BackToAgent:
        m_error.clear();
        showScreen(Screen::Agent);
        co_return;
    case AccessController::KioskStep::Unlocked:
        m_error.clear();
        break;
    case AccessController::KioskStep::Refused:
        m_error = AccessController::kioskRefusedMessage();
        break;
    }
    emit changed();
}

void FrameController::finishLoading()
{
    m_loading = false;
    emit changed();
}

// The frame's own three keys come first, then the access controller's; saveCloseState writes them
// all in one batch.
std::vector<std::pair<QString, QString>> FrameController::closeStateValues() const
{
    std::vector<std::pair<QString, QString>> v;
    v.emplace_back(key::screen, screenId(m_screen));
    v.emplace_back(key::layoutMode, m_compact ? QStringLiteral("compact") : QStringLiteral("standard"));
    v.emplace_back(key::appearance, m_dark ? QStringLiteral("dark") : QStringLiteral("light"));
    for (auto &value : m_access.closeStateValues())
        v.push_back(std::move(value));
    return v;
}

void FrameController::prepareClose()
{
    // Pending PIN and recovery-code records are stored before the close state, so a PIN typed just
    // before closing is kept. Activities are ended before the final save.
    finishPendingDerivations();
    endAllActivities(*m_ctx.store);
    saveCloseState();
}

void FrameController::saveCloseState()
{
    try {
        m_ctx.store->writeMany(closeStateValues());
    } catch (...) {
        qWarning("Quillary close-state save skipped");
    }
}

} // namespace qy
