/*
 * Keeps this seat's PIN and recovery-code records, the kiosk switch and its in-memory bypass, and
 * the team sync flag. The constructor loads them from the settings store, and each change is
 * written back through persist, which turns a store error into storeFailed. setPinFromField and
 * generateRecoveryCode keep the plaintext in m_pendingPin or m_pendingRecovery and launch
 * derivePin or deriveRecovery, counted in m_pinPending. m_pinSeq lets only the newest PIN request
 * store its record. Before closing, settlePin can wait on that counter, or
 * finishPendingDerivations can derive what is pending synchronously. Every coroutine holds a
 * QPointer and returns without touching members once the controller is gone.
 */
#include "security/AccessController.h"

#include "common/JsText.h"
#include "host/Async.h"
#include "security/PinRecord.h"
#include "store/SettingsKeys.h"

#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QTimer>

namespace qy {

AccessController::AccessController(AppContext &ctx, QObject *parent)
    : QObject(parent), m_ctx(ctx)
{
    SettingsStore &st = *ctx.store;
    m_pinRecord = st.readText(key::rolePin);
    m_recoveryRecord = st.readText(key::recoveryCode);
    // A value stored by an older build as typed text becomes a record now, so
    // the secret itself doesn't stay on disk.
    try {
        // An empty value means nothing is set and is left alone; only non-empty text that is not
        // already a record is converted.
        if (!m_pinRecord.isEmpty() && !pin::isRecord(m_pinRecord)) {
            // The member is reassigned before the write, so even if writeText throws StoreError
            // the controller holds the record in memory and later reads see a record.
            m_pinRecord = pin::makeRecord(m_pinRecord);
            st.writeText(key::rolePin, m_pinRecord);
        }
        if (!m_recoveryRecord.isEmpty() && !pin::isRecord(m_recoveryRecord)) {
            m_recoveryRecord = pin::makeRecoveryRecord(m_recoveryRecord);
            st.writeText(key::recoveryCode, m_recoveryRecord);
        }
    } catch (const StoreError &) {
    }
    m_kiosk = st.readFlag(key::kioskMode);
    m_teamPinSync = st.readFlag(key::accessControlTeamSyncEnabled);
}

// Touches only the store: callers update their own members and emit changed themselves, so a
// failed write leaves memory ahead of disk and is reported through storeFailed instead of
// throwing.
void AccessController::persist(const QString &k, const QString &value)
{
    try {
        m_ctx.store->writeText(k, value);
    } catch (const StoreError &e) {
        emit storeFailed(QString::fromUtf8(e.what()));
    }
}

QCoro::Task<bool> AccessController::verifyPin(QString answer) const
{
    // The record is copied when the call starts, so a PIN change during the background check does
    // not affect this answer; the lambda captures copies only and never refers to the controller.
    const QString record = m_pinRecord;
    // GCC 12 mishandles temporaries inside co_await expressions; await
    // named tasks only.
    auto work = [record, answer] { return pin::verify(record, answer); };
    auto task = runInBackground(std::move(work));
    const bool ok = co_await task;
    co_return ok;
}

QCoro::Task<bool> AccessController::verifyRecovery(QString answer) const
{
    const QString record = m_recoveryRecord;
    auto work = [record, answer] { return pin::verifyRecovery(record, answer); };
    auto task = runInBackground(std::move(work));
    const bool ok = co_await task;
    co_return ok;
}

// m_pinSeq is bumped even for an empty field, so any derivation still running for an earlier
// keystroke becomes stale. For example, typing "1", then "12", then clearing gives seqs 1, 2 and
// 3; both derivations then see m_pinSeq == 3 and store nothing.
void AccessController::setPinFromField(const QString &typed)
{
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
    // The counter tracks running derivations, not pending values; derivePin decrements it whether
    // or not its result wins, so settlePin waits for stale ones too.
    ++m_pinPending;
    launch(derivePin(trimmed, seq));
}

QCoro::Task<> AccessController::derivePin(QString trimmed, quint64 seq)
{
    QPointer<AccessController> self(this);
    auto work = [trimmed] { return pin::makeRecord(trimmed); };
    auto task = runInBackground(std::move(work));
    const QString record = co_await task;
    // A destroyed controller returns before the decrement, since m_pinPending no longer exists.
    if (!self)
        co_return;
    // The decrement happens before the seq check, so a superseded derivation still counts as
    // finished.
    --m_pinPending;
    if (seq != m_pinSeq)
        co_return; // a later keystroke wins (or the close already stored it)
    m_pendingPin.reset();
    m_pinRecord = record;
    persist(key::rolePin, record);
    emit changed();
}

// Polls every 5 ms with a fresh single-shot timer and returns at once when nothing is running. It
// counts only derivations started from setPinFromField and generateRecoveryCode.
QCoro::Task<> AccessController::settlePin()
{
    while (m_pinPending > 0) {
        QTimer t;
        t.setSingleShot(true);
        t.start(5);
        co_await t;
    }
}

QCoro::Task<QString> AccessController::resetRolePin()
{
    QPointer<AccessController> self(this);
    if (!hasRecoveryCode())
        co_return QStringLiteral("No recovery code is set. Ask IT/Admin to set one in Admin → Access Control.");
    // Without a prompt service code is nullopt, codeOk stays false, and the result is "Recovery
    // code incorrect."
    const auto code = m_ctx.prompts ? m_ctx.prompts->askText(QStringLiteral("Enter Recovery Code:"), true)
                                    : std::optional<QString>();
    // The controller is checked again after each prompt and each await; if it is gone the result
    // is an empty string.
    if (!self)
        co_return QString();
    bool codeOk = false;
    if (code) {
        auto check = verifyRecovery(*code);
        codeOk = co_await check;
    }
    if (!self)
        co_return QString();
    if (!codeOk)
        co_return QStringLiteral("Recovery code incorrect.");
    // prompts is not null here, because codeOk can only be true when the first prompt returned a
    // code.
    const auto fresh = m_ctx.prompts->askText(QStringLiteral("Set a NEW Manager/Admin PIN (min 4 chars):"), true);
    if (!self)
        co_return QString();
    const QString trimmed = fresh ? jsTrim(*fresh) : QString();
    // The length is measured after trimming: "  12 " trims to "12", whose size of 2 is refused.
    if (trimmed.size() < 4)
        co_return QStringLiteral("PIN must be at least 4 characters.");
    const quint64 seq = ++m_pinSeq; // a field derivation still running must not overwrite the reset
    // Holding the plaintext lets a close during the derivation store this PIN through
    // finishPendingDerivations, which also bumps m_pinSeq so the result below is dropped.
    m_pendingPin = trimmed;
    auto work = [trimmed] { return pin::makeRecord(trimmed); };
    auto task = runInBackground(std::move(work));
    const QString record = co_await task;
    if (!self)
        co_return QString();
    // A later keystroke in the PIN field wins; a close meanwhile has already
    // stored this PIN.
    if (seq == m_pinSeq) {
        m_pendingPin.reset();
        m_pinRecord = record;
        persist(key::rolePin, record);
    }
    // The success text is returned whether this coroutine or a close stored the record.
    co_return QStringLiteral("PIN reset successfully.");
}

// The plaintext is revealed at once, but hasRecoveryCode stays false until deriveRecovery or
// finishPendingDerivations stores the record.
void AccessController::generateRecoveryCode()
{
    const QString code = pin::newRecoveryCode();
    m_revealedRecovery = code;
    m_pendingRecovery = code;
    emit changed();
    ++m_pinPending;
    launch(deriveRecovery(code));
}

QCoro::Task<> AccessController::deriveRecovery(QString code)
{
    QPointer<AccessController> self(this);
    auto work = [code] { return pin::makeRecoveryRecord(code); };
    auto task = runInBackground(std::move(work));
    const QString record = co_await task;
    if (!self)
        co_return;
    --m_pinPending;
    // Compares the code itself rather than a sequence number: clearRecoveryCode, a newer
    // generation and finishPendingDerivations all change or reset m_pendingRecovery.
    if (m_pendingRecovery != code)
        co_return; // cleared, replaced, or already stored by the close
    m_pendingRecovery.reset();
    m_recoveryRecord = record;
    persist(key::recoveryCode, record);
    emit changed();
}

void AccessController::clearRecoveryCode()
{
    // Resetting m_pendingRecovery here makes any deriveRecovery still running discard its record
    // instead of storing it again.
    m_recoveryRecord.clear();
    m_revealedRecovery.clear();
    m_pendingRecovery.reset();
    persist(key::recoveryCode, QString());
    emit changed();
}

void AccessController::dismissRevealedRecoveryCode()
{
    // changed is emitted only when a code was actually on show.
    if (m_revealedRecovery.isEmpty())
        return;
    m_revealedRecovery.clear();
    emit changed();
}

// The flag is stored as "1" or "0". An admin event carrying the workspace and team IDs is logged
// only when an events sink exists. The returned notice holds the texts the frame shows.
AccessController::SyncNotice AccessController::setTeamPinSync(bool on, const QString &workspaceId,
                                                              const QString &teamId)
{
    m_teamPinSync = on;
    persist(key::accessControlTeamSyncEnabled, on ? QStringLiteral("1") : QStringLiteral("0"));
    const QJsonObject details{{QStringLiteral("workspaceId"), workspaceId}, {QStringLiteral("teamId"), teamId}};
    SyncNotice n;
    if (on) {
        n.syncMessage = QStringLiteral("Team PIN sync enabled locally. Click Save Full Config to publish the "
                                       "Manager/Admin PIN and recovery code to this Team / Workgroup ID.");
        n.tone = QStringLiteral("warning");
        n.text = QStringLiteral("Team PIN sync enabled. Save Full Config to publish it to the team/workgroup.");
    } else {
        n.syncMessage = QStringLiteral("Team PIN sync disabled locally. Save Full Config to publish the off "
                                       "setting if this team/workgroup previously used synced PINs.");
        n.tone = QStringLiteral("success");
        n.text = QStringLiteral("Team PIN sync disabled locally.");
    }
    if (m_ctx.events)
        m_ctx.events->logEvent(QStringLiteral("admin"),
                               on ? QStringLiteral("access_control_team_pin_sync_enabled")
                                  : QStringLiteral("access_control_team_pin_sync_disabled"),
                               details);
    return n;
}

void AccessController::setKioskMode(bool on)
{
    m_kiosk = on;
    // Switching kiosk off also ends the bypass, so kiosk mode turned on later starts protected.
    if (!on)
        m_kioskBypass = false;
    persist(key::kioskMode, on ? QStringLiteral("1") : QStringLiteral("0"));
}

// Steps are checked in order: kiosk off turns it on; an active bypass ends; with no PIN set the
// bypass starts without a prompt; otherwise the answer is tried as the PIN, then as the recovery
// code.
QCoro::Task<AccessController::KioskStep> AccessController::kioskShortcut()
{
    QPointer<AccessController> self(this);
    if (!m_kiosk) {
        m_kiosk = true;
        m_kioskBypass = false;
        persist(key::kioskMode, QStringLiteral("1"));
        co_return KioskStep::BackToAgent;
    }
    if (m_kioskBypass) {
        m_kioskBypass = false;
        co_return KioskStep::BackToAgent;
    }
    if (!hasPin()) {
        m_kioskBypass = true;
        co_return KioskStep::Unlocked;
    }
    const auto answer = m_ctx.prompts
        ? m_ctx.prompts->askText(QStringLiteral("Enter Manager/Admin PIN or Recovery Code:"), true)
        : std::optional<QString>();
    if (!self || !answer || jsTrim(*answer).isEmpty())
        co_return KioskStep::Nothing;
    auto pinCheck = verifyPin(*answer);
    bool ok = co_await pinCheck;
    if (!self)
        co_return KioskStep::Nothing;
    // The recovery code is tried only after the PIN fails and only when a recovery record exists.
    if (!ok && hasRecoveryCode()) {
        auto codeCheck = verifyRecovery(*answer);
        ok = co_await codeCheck;
        if (!self)
            co_return KioskStep::Nothing;
    }
    if (ok)
        m_kioskBypass = true;
    co_return ok ? KioskStep::Unlocked : KioskStep::Refused;
}

// Runs the derivations on the calling thread; m_pinPending is not touched, so the background tasks
// still decrement it when they finish.
void AccessController::finishPendingDerivations()
{
    if (m_pendingPin) {
        ++m_pinSeq; // the background result, when it comes, changes nothing
        m_pinRecord = pin::makeRecord(*m_pendingPin);
        m_pendingPin.reset();
        persist(key::rolePin, m_pinRecord);
    }
    // No sequence bump is needed here: resetting m_pendingRecovery makes deriveRecovery's
    // comparison fail.
    if (m_pendingRecovery) {
        m_recoveryRecord = pin::makeRecoveryRecord(*m_pendingRecovery);
        m_pendingRecovery.reset();
        persist(key::recoveryCode, m_recoveryRecord);
    }
}

// Returns the records as they stand, so a PIN still pending is missing until
// finishPendingDerivations has run; the team sync flag is not included.
std::vector<std::pair<QString, QString>> AccessController::closeStateValues() const
{
    return {{key::rolePin, m_pinRecord},
            {key::recoveryCode, m_recoveryRecord},
            {key::kioskMode, m_kiosk ? QStringLiteral("1") : QStringLiteral("0")}};
}

} // namespace qy
