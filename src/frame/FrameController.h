#pragma once
// The frame's state and rules: which screen is shown and who may open it
// (the seat's role, and the access controller's PIN and kiosk rules), the
// error line, the notices, the processing state and the layout/appearance
// choices. The main window renders this state; tests drive it directly or
// through the window. Access control itself (PIN, recovery code, kiosk mode,
// team PIN sync) lives in AccessController; the members below that forward to
// it add the frame's part: the admin-edit check and what the frame shows.

#include "context/AppContext.h"
#include "security/AccessController.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>

#include <optional>

namespace qy {

enum class Screen { Agent, Manager, Admin };
QString screenId(Screen s);
Screen screenFromId(const QString &id); // anything unknown is the agent screen
QString screenTitle(Screen s);
QString screenHeroText(Screen s);

struct Notice
{
    QString tone; // success, warning, danger, neutral
    QString text;
    quint64 id = 0;
};

// Normalises a notice text (whitespace collapsed, known key-store messages
// rewritten, long texts cut to 147 characters and "...").
QString normalizeNoticeText(const QString &text);

class FrameController : public QObject
{
    Q_OBJECT
public:
    explicit FrameController(AppContext &ctx, QObject *parent = nullptr);
    ~FrameController() override;

    AppContext &context() const { return m_ctx; }

    // --- state
    Screen screen() const { return m_screen; }
    bool compact() const { return m_compact; }
    bool dark() const { return m_dark; }
    bool hasPin() const { return m_access.hasPin(); }
    bool hasRecoveryCode() const { return m_access.hasRecoveryCode(); }
    bool kioskMode() const { return m_access.kioskMode(); }
    bool kioskBypass() const { return m_access.kioskBypass(); }
    bool kioskProtected() const { return m_access.kioskProtected(); }
    bool isManager() const { return m_role == QLatin1String("manager"); }
    QString role() const { return m_role; }
    QString errorLine() const { return m_error; }
    std::optional<Notice> notice() const { return m_notice; }
    bool busy() const { return m_busy; }
    bool loading() const { return m_loading; }
    std::optional<qint64> lastDuration() const { return m_lastDuration; }
    bool blockedRoleDialogOpen() const { return m_blockedDialog; }
    bool teamPinSync() const { return m_access.teamPinSync(); }
    // Shown once right after generation; empty afterwards.
    QString revealedRecoveryCode() const { return m_access.revealedRecoveryCode(); }
    AccessController &access() { return m_access; }
    QString workspaceId() const;
    QString teamId() const;
    // The key store's state: "unknown" until the vault answers, then
    // "secure", "encrypted_fallback", "session" or "missing".
    QString keyState() const { return m_keyState; }
    void setKeyState(const QString &state);
    // Why the secret vault can't be opened ("" while it can), from the key
    // store; shown with the API key status.
    QString vaultProblem() const { return m_vaultProblem; }
    void setVaultProblem(const QString &problem);
    // The effective feature flags: the built-in defaults overlaid with the
    // `features` of the cached managed configuration.
    FeatureFlags featureFlags() const { return m_features; }
    // Reads the flags from the cached managed configuration again and
    // announces them when they changed. Whatever replaces that configuration
    // calls this; screens also call it when they are shown.
    void reloadFeatureFlags();
    // Version and source of the cached managed configuration.
    QString configVersion() const;
    QString configSource() const;
    QString configUpdatedAt() const;

    // Sync status and message owned by the managed-configuration sync; the
    // frame shows them (idle until that sync exists).
    QString syncStatus() const { return m_syncStatus; }
    QString syncMessage() const { return m_syncMessage; }
    void setSync(const QString &status, const QString &message);
    bool agentSyncPillVisible() const { return m_agentSyncPill; }
    bool managerSyncPillVisible() const { return m_managerSyncPill; }

    // --- frame services offered to screens
    void showError(const QString &text);
    void notify(const QString &tone, const QString &text);
    void setBusy(bool on);
    void setLastDuration(std::optional<qint64> ms);
    // Copies text to the system clipboard; on refusal the error line says so.
    bool copyText(const QString &text);
    // The state of the AI action a panel runs ("processing", "success",
    // "error", else idle), for the window's header logo to show.
    void showProcessingState(const QString &state);

    // --- navigation
    QCoro::Task<> requestScreen(Screen target);
    void openManagerScreen();
    void closeBlockedRoleDialog(); // "Return to Agent Console"
    void setRole(const QString &role);

    // --- window mode, appearance
    void setCompact(bool compact);
    void setDark(bool dark);

    // --- access control
    // Every keystroke in the PIN field: derive the record off the UI thread;
    // the latest keystroke wins; an empty field clears the PIN at once.
    void setPinFromField(const QString &typed);
    QCoro::Task<> resetRolePin();
    void generateRecoveryCode();
    void clearRecoveryCode();
    void dismissRevealedRecoveryCode();
    bool copyRecoveryCode();
    void setTeamPinSync(bool on);
    void setKioskMode(bool on);
    QCoro::Task<> kioskShortcut(); // Ctrl+Shift+K

    // Admin edits need the manager role; returns false (and reports the
    // view-only message) otherwise.
    bool ensureCanEditAdmin();
    static QString viewOnlyMessage();

    // --- lifecycle
    void finishLoading();
    // Values written again by the close-state save.
    std::vector<std::pair<QString, QString>> closeStateValues() const;
    void saveCloseState();
    // Waits until pending PIN and recovery-code derivations are stored.
    QCoro::Task<> settlePin() { return m_access.settlePin(); }
    // A PIN or recovery-code record still being derived in the background.
    bool derivationPending() const { return m_access.derivationPending(); }
    // Derives and stores, here and now, the records still pending (one
    // derivation each at most), so a close right after typing a PIN keeps it.
    void finishPendingDerivations() { m_access.finishPendingDerivations(); }
    // The orderly close (window closed, app quit): pending records are
    // stored, every long action still running is ended (its boot marker
    // removed: the process ends with it, nothing crashed), then the close
    // state is saved. Safe to call more than once.
    void prepareClose();

signals:
    void changed();
    void screenChanged(qy::Screen screen);
    void layoutChanged(bool compact);
    void appearanceChanged(bool dark);
    void featureFlagsChanged();
    // A successful copy (the local counters count it).
    void copied();
    void processingStateChanged(const QString &state);

private:
    void showScreen(Screen s);
    void enforceScreenRules();
    void persist(const QString &key, const QString &value);
    void persistFlag(const QString &key, bool value);

    AppContext &m_ctx;
    AccessController m_access;
    Screen m_screen = Screen::Agent;
    bool m_compact = false;
    bool m_dark = true;
    QString m_role = QStringLiteral("agent");
    QString m_error;
    std::optional<Notice> m_notice;
    quint64 m_noticeSeq = 0;
    bool m_busy = false;
    bool m_loading = true;
    std::optional<qint64> m_lastDuration;
    bool m_blockedDialog = false;
    QString m_keyState = QStringLiteral("unknown");
    QString m_vaultProblem;
    FeatureFlags m_features;
    QString m_syncStatus = QStringLiteral("idle");
    QString m_syncMessage;
    bool m_agentSyncPill = false;
    bool m_managerSyncPill = false;
    QTimer m_noticeTimer;
    QTimer m_syncMessageTimer;
    QTimer m_agentSyncTimer;
    QTimer m_managerSyncTimer;
};

} // namespace qy
