#include "frame/FrameController.h"

#include "app/Async.h"
#include "common/JsText.h"
#include "frame/BootGuard.h"
#include "security/PinRecord.h"
#include "store/SettingsKeys.h"

#include <QCoro/QCoroTimer>
#include <QDebug>
#include <QPointer>

namespace qy {

QString screenId(Screen s)
{
    switch (s) {
    case Screen::Manager: return QStringLiteral("manager");
    case Screen::Admin: return QStringLiteral("admin");
    default: return QStringLiteral("agent");
    }
}

Screen screenFromId(const QString &id)
{
    if (id == QLatin1String("manager"))
        return Screen::Manager;
    if (id == QLatin1String("admin"))
        return Screen::Admin;
    return Screen::Agent;
}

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

QString normalizeNoticeText(const QString &text)
{
    const QString collapsed = collapseWhitespace(text);
    const QString lower = collapsed.toLower();
    if (lower.contains(QLatin1String("secure vault storage was unavailable"))
        || lower.contains(QLatin1String("encrypted local fallback"))
        || lower.contains(QLatin1String("encrypted device-bound local storage")))
        return QStringLiteral("Configuration saved. API key stored with encrypted device backup.");
    if (lower.contains(QLatin1String("local configuration saved after secure-store repair"))
        || lower.contains(QLatin1String("secure vault storage became available after retry")))
        return QStringLiteral("Configuration saved. Secure vault repaired and ready.");
    if (lower.contains(QLatin1String("local configuration saved"))
        || lower.contains(QLatin1String("secure vault storage saved successfully")))
        return QStringLiteral("Configuration saved. Secure vault ready.");
    if (collapsed.size() > 150)
        return jsTrim(QStringView(collapsed).left(147)) + QStringLiteral("...");
    return collapsed;
}

QString FrameController::viewOnlyMessage()
{
    return QStringLiteral(
        "View-only Admin mode: on this Agent seat you can edit the Workspace ID, switch the remote config mode, "
        "fetch config, save the active setup configuration and manage the local API key. Policy packs, smart "
        "policy routing, output formatting, access control and other admin edits require a Manager seat.");
}

FrameController::FrameController(AppContext &ctx, QObject *parent)
    : QObject(parent), m_ctx(ctx)
{
    SettingsStore &st = *ctx.store;
    m_screen = screenFromId(st.readText(key::screen, QStringLiteral("agent")));
    m_compact = st.readText(key::layoutMode, QStringLiteral("standard")) == QLatin1String("compact");
    m_dark = st.readText(key::appearance, QStringLiteral("dark")) != QLatin1String("light");
    m_pinRecord = st.readText(key::rolePin);
    m_recoveryRecord = st.readText(key::recoveryCode);
    // A value stored by an older build as typed text becomes a record now, so
    // the secret itself doesn't stay on disk.
    try {
        if (!m_pinRecord.isEmpty() && !pin::isRecord(m_pinRecord)) {
            m_pinRecord = pin::makeRecord(m_pinRecord);
            st.writeText(key::rolePin, m_pinRecord);
        }
        if (!m_recoveryRecord.isEmpty() && !pin::isRecord(m_recoveryRecord)) {
            m_recoveryRecord = pin::makeRecoveryRecord(m_recoveryRecord);
            st.writeText(key::recoveryCode, m_recoveryRecord);
        }
    } catch (const StoreError &) {
    }
    m_features = FeatureFlags::fromFeatures(
        st.readJson(key::managedConfigCache).toObject().value(QLatin1String("features")).toObject());
    m_kiosk = st.readFlag(key::kioskMode);
    m_teamPinSync = st.readFlag(key::accessControlTeamSyncEnabled);
    const QString role = jsTrim(st.readText(key::userRole, QStringLiteral("agent"))).toLower();
    m_role = role == QLatin1String("manager") ? role : QStringLiteral("agent");
    // Reopening the app must not skip the PIN: a stored admin screen behind a
    // PIN starts on the agent screen.
    if (m_screen == Screen::Admin && hasPin())
        m_screen = Screen::Agent;
    if (m_screen == Screen::Manager && !isManager())
        m_screen = Screen::Agent;
    if (kioskProtected())
        m_screen = Screen::Agent;

    m_noticeTimer.setSingleShot(true);
    m_noticeTimer.setInterval(7000);
    connect(&m_noticeTimer, &QTimer::timeout, this, [this] {
        m_notice.reset();
        emit changed();
    });
    m_syncMessageTimer.setSingleShot(true);
    m_syncMessageTimer.setInterval(7000);
    connect(&m_syncMessageTimer, &QTimer::timeout, this, [this] {
        if (m_syncStatus == QLatin1String("loading") || m_syncStatus == QLatin1String("success"))
            return;
        m_syncMessage.clear();
        m_syncStatus = QStringLiteral("idle");
        emit changed();
    });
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

QString FrameController::workspaceId() const
{
    return m_ctx.store->readText(key::workspaceId, QStringLiteral("default"));
}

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
QJsonObject cachedSystem(const SettingsStore &st)
{
    return st.readJson(key::managedConfigCache).toObject().value(QLatin1String("system")).toObject();
}
} // namespace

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
    return s.isEmpty() ? QStringLiteral("local") : s;
}

QString FrameController::configUpdatedAt() const
{
    return cachedSystem(*m_ctx.store).value(QLatin1String("updatedAt")).toString();
}

QString FrameController::teamId() const { return m_ctx.store->readText(key::teamId, QStringLiteral("default")); }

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

void FrameController::showError(const QString &text)
{
    if (m_error == text)
        return;
    m_error = text;
    emit changed();
}

void FrameController::notify(const QString &tone, const QString &text)
{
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

void FrameController::enforceScreenRules()
{
    if (kioskProtected() && m_screen != Screen::Agent) {
        m_screen = Screen::Agent;
        persist(key::screen, screenId(m_screen));
        emit screenChanged(m_screen);
    }
    if (m_screen == Screen::Manager && !isManager()) {
        m_screen = Screen::Agent;
        persist(key::screen, screenId(m_screen));
        m_error = QStringLiteral(
            "This device is currently claimed as an Agent seat. Claim a Manager seat to access Manager Audit.");
        emit screenChanged(m_screen);
    }
}

QCoro::Task<bool> FrameController::verifyPin(QString answer) const
{
    const QString record = m_pinRecord;
    // GCC 12 mishandles temporaries inside co_await expressions; await
    // named tasks only.
    auto work = [record, answer] { return pin::verify(record, answer); };
    auto task = runInBackground(std::move(work));
    const bool ok = co_await task;
    co_return ok;
}

QCoro::Task<bool> FrameController::verifyRecovery(QString answer) const
{
    const QString record = m_recoveryRecord;
    auto work = [record, answer] { return pin::verifyRecovery(record, answer); };
    auto task = runInBackground(std::move(work));
    const bool ok = co_await task;
    co_return ok;
}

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
        auto check = verifyPin(*answer);
        ok = co_await check;
    }
    if (!self)
        co_return;
    if (ok)
        showScreen(Screen::Admin);
    else
        showError(QStringLiteral("Incorrect PIN."));
}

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

void FrameController::closeBlockedRoleDialog()
{
    m_blockedDialog = false;
    m_error.clear();
    showScreen(Screen::Agent);
}

void FrameController::setRole(const QString &role)
{
    m_role = jsTrim(role).toLower() == QLatin1String("manager") ? QStringLiteral("manager") : QStringLiteral("agent");
    enforceScreenRules();
    emit changed();
}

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
    const QString trimmed = jsTrim(typed);
    const quint64 seq = ++m_pinSeq;
    if (trimmed.isEmpty()) {
        m_pendingPin.reset();
        m_pinRecord.clear();
        persist(key::rolePin, QString());
        emit changed();
        return;
    }
    m_pendingPin = trimmed;
    ++m_pinPending;
    launch(derivePin(trimmed, seq));
}

QCoro::Task<> FrameController::derivePin(QString trimmed, quint64 seq)
{
    QPointer<FrameController> self(this);
    auto work = [trimmed] { return pin::makeRecord(trimmed); };
    auto task = runInBackground(std::move(work));
    const QString record = co_await task;
    if (!self)
        co_return;
    --m_pinPending;
    if (seq != m_pinSeq)
        co_return; // a later keystroke wins (or the close already stored it)
    m_pendingPin.reset();
    m_pinRecord = record;
    persist(key::rolePin, record);
    emit changed();
}

QCoro::Task<> FrameController::settlePin()
{
    while (m_pinPending > 0) {
        QTimer t;
        t.setSingleShot(true);
        t.start(5);
        co_await t;
    }
}

QCoro::Task<> FrameController::resetRolePin()
{
    QPointer<FrameController> self(this);
    showError(QString());
    if (!hasRecoveryCode()) {
        showError(QStringLiteral("No recovery code is set. Ask IT/Admin to set one in Admin → Access Control."));
        co_return;
    }
    const auto code = m_ctx.prompts ? m_ctx.prompts->askText(QStringLiteral("Enter Recovery Code:"), true)
                                    : std::optional<QString>();
    if (!self)
        co_return;
    bool codeOk = false;
    if (code) {
        auto check = verifyRecovery(*code);
        codeOk = co_await check;
    }
    if (!self)
        co_return;
    if (!codeOk) {
        showError(QStringLiteral("Recovery code incorrect."));
        co_return;
    }
    const auto fresh = m_ctx.prompts->askText(QStringLiteral("Set a NEW Manager/Admin PIN (min 4 chars):"), true);
    if (!self)
        co_return;
    const QString trimmed = fresh ? jsTrim(*fresh) : QString();
    if (trimmed.size() < 4) {
        showError(QStringLiteral("PIN must be at least 4 characters."));
        co_return;
    }
    const quint64 seq = ++m_pinSeq; // a field derivation still running must not overwrite the reset
    m_pendingPin = trimmed;
    auto work = [trimmed] { return pin::makeRecord(trimmed); };
    auto task = runInBackground(std::move(work));
    const QString record = co_await task;
    if (!self)
        co_return;
    // A later keystroke in the PIN field wins; a close meanwhile has already
    // stored this PIN.
    if (seq == m_pinSeq) {
        m_pendingPin.reset();
        m_pinRecord = record;
        persist(key::rolePin, record);
    }
    showError(QStringLiteral("PIN reset successfully."));
    emit changed();
}

void FrameController::generateRecoveryCode()
{
    if (!ensureCanEditAdmin())
        return;
    const QString code = pin::newRecoveryCode();
    m_revealedRecovery = code;
    m_pendingRecovery = code;
    emit changed();
    ++m_pinPending;
    launch(deriveRecovery(code));
}

QCoro::Task<> FrameController::deriveRecovery(QString code)
{
    QPointer<FrameController> self(this);
    auto work = [code] { return pin::makeRecoveryRecord(code); };
    auto task = runInBackground(std::move(work));
    const QString record = co_await task;
    if (!self)
        co_return;
    --m_pinPending;
    if (m_pendingRecovery != code)
        co_return; // cleared, replaced, or already stored by the close
    m_pendingRecovery.reset();
    m_recoveryRecord = record;
    persist(key::recoveryCode, record);
    emit changed();
}

void FrameController::clearRecoveryCode()
{
    if (!ensureCanEditAdmin())
        return;
    m_recoveryRecord.clear();
    m_revealedRecovery.clear();
    m_pendingRecovery.reset();
    persist(key::recoveryCode, QString());
    emit changed();
}

void FrameController::dismissRevealedRecoveryCode()
{
    if (m_revealedRecovery.isEmpty())
        return;
    m_revealedRecovery.clear();
    emit changed();
}

bool FrameController::copyRecoveryCode()
{
    if (m_revealedRecovery.isEmpty())
        return false;
    return copyText(m_revealedRecovery);
}

void FrameController::setTeamPinSync(bool on)
{
    if (!ensureCanEditAdmin())
        return;
    m_teamPinSync = on;
    persistFlag(key::accessControlTeamSyncEnabled, on);
    const QJsonObject details{{QStringLiteral("workspaceId"), workspaceId()}, {QStringLiteral("teamId"), teamId()}};
    if (on) {
        setSync(m_syncStatus, QStringLiteral("Team PIN sync enabled locally. Click Save Full Config to publish the "
                                             "Manager/Admin PIN and recovery code to this Team / Workgroup ID."));
        notify(QStringLiteral("warning"),
               QStringLiteral("Team PIN sync enabled. Save Full Config to publish it to the team/workgroup."));
        if (m_ctx.events)
            m_ctx.events->logEvent(QStringLiteral("admin"), QStringLiteral("access_control_team_pin_sync_enabled"),
                                   details);
    } else {
        setSync(m_syncStatus, QStringLiteral("Team PIN sync disabled locally. Save Full Config to publish the off "
                                             "setting if this team/workgroup previously used synced PINs."));
        notify(QStringLiteral("success"), QStringLiteral("Team PIN sync disabled locally."));
        if (m_ctx.events)
            m_ctx.events->logEvent(QStringLiteral("admin"), QStringLiteral("access_control_team_pin_sync_disabled"),
                                   details);
    }
    emit changed();
}

void FrameController::setKioskMode(bool on)
{
    if (!ensureCanEditAdmin())
        return;
    m_kiosk = on;
    if (!on)
        m_kioskBypass = false;
    persistFlag(key::kioskMode, on);
    enforceScreenRules();
    emit changed();
}

QCoro::Task<> FrameController::kioskShortcut()
{
    QPointer<FrameController> self(this);
    if (!m_kiosk) {
        m_kiosk = true;
        m_kioskBypass = false;
        persistFlag(key::kioskMode, true);
        m_error.clear();
        showScreen(Screen::Agent);
        co_return;
    }
    if (m_kioskBypass) {
        m_kioskBypass = false;
        m_error.clear();
        showScreen(Screen::Agent);
        co_return;
    }
    if (!hasPin()) {
        m_kioskBypass = true;
        showError(QString());
        emit changed();
        co_return;
    }
    const auto answer = m_ctx.prompts
        ? m_ctx.prompts->askText(QStringLiteral("Enter Manager/Admin PIN or Recovery Code:"), true)
        : std::optional<QString>();
    if (!self || !answer || jsTrim(*answer).isEmpty())
        co_return;
    auto pinCheck = verifyPin(*answer);
    bool ok = co_await pinCheck;
    if (!self)
        co_return;
    if (!ok && hasRecoveryCode()) {
        auto codeCheck = verifyRecovery(*answer);
        ok = co_await codeCheck;
        if (!self)
            co_return;
    }
    if (ok) {
        m_kioskBypass = true;
        m_error.clear();
    } else {
        m_error = QStringLiteral("Incorrect PIN or Recovery Code.");
    }
    emit changed();
}

void FrameController::finishLoading()
{
    m_loading = false;
    emit changed();
}

std::vector<std::pair<QString, QString>> FrameController::closeStateValues() const
{
    std::vector<std::pair<QString, QString>> v;
    v.emplace_back(key::screen, screenId(m_screen));
    v.emplace_back(key::layoutMode, m_compact ? QStringLiteral("compact") : QStringLiteral("standard"));
    v.emplace_back(key::appearance, m_dark ? QStringLiteral("dark") : QStringLiteral("light"));
    v.emplace_back(key::rolePin, m_pinRecord);
    v.emplace_back(key::recoveryCode, m_recoveryRecord);
    v.emplace_back(key::kioskMode, m_kiosk ? QStringLiteral("1") : QStringLiteral("0"));
    return v;
}

void FrameController::finishPendingDerivations()
{
    if (m_pendingPin) {
        ++m_pinSeq; // the background result, when it comes, changes nothing
        m_pinRecord = pin::makeRecord(*m_pendingPin);
        m_pendingPin.reset();
        persist(key::rolePin, m_pinRecord);
    }
    if (m_pendingRecovery) {
        m_recoveryRecord = pin::makeRecoveryRecord(*m_pendingRecovery);
        m_pendingRecovery.reset();
        persist(key::recoveryCode, m_recoveryRecord);
    }
}

void FrameController::prepareClose()
{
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
