#pragma once
// Access control of this seat: the Manager/Admin PIN and the recovery code
// (kept only as derived records, derived off the UI thread with the latest
// keystroke winning), kiosk mode and its bypass, and the team PIN sync
// switch. Widget-free: the frame asks it whether an elevated screen may open
// and shows what it reports; the access-control panel edits it through the
// frame, which first checks that the seat may edit admin settings.

#include "context/AppContext.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <optional>
#include <utility>
#include <vector>

namespace qy {

class AccessController : public QObject
{
    Q_OBJECT
public:
    // Reads the stored records and switches; a PIN or recovery code stored
    // as typed text by an older build becomes a record at once.
    explicit AccessController(AppContext &ctx, QObject *parent = nullptr);

    bool hasPin() const { return !m_pinRecord.isEmpty(); }
    bool hasRecoveryCode() const { return !m_recoveryRecord.isEmpty(); }
    bool kioskMode() const { return m_kiosk; }
    bool kioskBypass() const { return m_kioskBypass; }
    bool kioskProtected() const { return m_kiosk && !m_kioskBypass; }
    bool teamPinSync() const { return m_teamPinSync; }
    // Shown once right after generation; empty afterwards.
    QString revealedRecoveryCode() const { return m_revealedRecovery; }

    // Whether the answer is the PIN (derived off the UI thread).
    QCoro::Task<bool> verifyPin(QString answer) const;
    QCoro::Task<bool> verifyRecovery(QString answer) const;

    // Every keystroke in the PIN field: derive the record off the UI thread;
    // the latest keystroke wins; an empty field clears the PIN at once.
    void setPinFromField(const QString &typed);
    // "Reset PIN": asks for the recovery code, then for a new PIN. Returns
    // the text for the error line (a refusal, or "PIN reset successfully.").
    QCoro::Task<QString> resetRolePin();
    void generateRecoveryCode();
    void clearRecoveryCode();
    void dismissRevealedRecoveryCode();

    // What the frame shows after the team PIN sync switch changed.
    struct SyncNotice
    {
        QString syncMessage;
        QString tone;
        QString text;
    };
    // Stores the switch and records the admin event.
    SyncNotice setTeamPinSync(bool on, const QString &workspaceId, const QString &teamId);
    void setKioskMode(bool on);

    // Ctrl+Shift+K: turns kiosk mode on, ends a bypass, or (with the PIN or
    // the recovery code) starts one.
    enum class KioskStep {
        Nothing,     // the prompt was cancelled or left empty
        BackToAgent, // kiosk switched on or the bypass ended: agent screen, error line cleared
        Unlocked,    // bypass started: error line cleared
        Refused,     // wrong answer: "Incorrect PIN or Recovery Code."
    };
    QCoro::Task<KioskStep> kioskShortcut();
    static QString kioskRefusedMessage() { return QStringLiteral("Incorrect PIN or Recovery Code."); }

    // Waits until pending PIN and recovery-code derivations are stored.
    QCoro::Task<> settlePin();
    bool derivationPending() const { return m_pendingPin.has_value() || m_pendingRecovery.has_value(); }
    // Derives and stores, here and now, the records still pending (one
    // derivation each at most), so a close right after typing a PIN keeps it.
    void finishPendingDerivations();
    // The records and kiosk switch, written again by the close-state save.
    std::vector<std::pair<QString, QString>> closeStateValues() const;

signals:
    void changed();
    // A store write failed; the text is for the error line.
    void storeFailed(const QString &message);

private:
    void persist(const QString &key, const QString &value);
    QCoro::Task<> derivePin(QString trimmed, quint64 seq);
    QCoro::Task<> deriveRecovery(QString code);

    AppContext &m_ctx;
    QString m_pinRecord;
    QString m_recoveryRecord;
    QString m_revealedRecovery;
    bool m_kiosk = false;
    bool m_kioskBypass = false;
    bool m_teamPinSync = false;
    quint64 m_pinSeq = 0;
    int m_pinPending = 0;
    // The trimmed PIN / recovery code whose record is being derived (the
    // latest one); empty when nothing is pending.
    std::optional<QString> m_pendingPin;
    std::optional<QString> m_pendingRecovery;
};

} // namespace qy
