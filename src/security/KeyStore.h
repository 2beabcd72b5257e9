#pragma once
// The AI key store: the one secret the product keeps. The key lives in the
// secret vault; when the vault misbehaves the store repairs and retries it on
// a fixed schedule, and only when every vault write fails does it keep an
// encrypted device-bound copy in the settings store (see KeyFallback.h), or,
// failing that too, the key in memory for this session.
//
// The store also owns the in-memory key state every screen reads (key,
// loaded, state), the start-up load, and the administrator's "Save
// configuration" and "Clear saved API key" actions. It runs on the UI thread;
// the vault and the key derivations do their heavy work on worker threads.
//
// The key is never written in the clear, never put into a message, a notice,
// an event or a log line.
//
// Wiring at start (one vault and one key store for the life of the window):
//
//   const QString salt = SecretVault::defaultSaltPath();   // "" -> "could not resolve app local data path"
//   auto *vault = new SecretVault(salt);                    // owned next to the AppContext
//   auto *keys = new KeyStore(ctx, *vault, window);
//   keys->setActivityMarks({[&store](const QString &a, const QJsonObject &d) { beginActivity(store, a, d); },
//                           [&store](const QString &a) { endActivity(store, a); }});
//   keys->loadAtStartup(window);                            // fire and forget
//
// The store must outlive the tasks it starts (the window owns it until exit).

#include "context/AppContext.h"
#include "security/KeyFallback.h"
#include "security/KeyProtection.h"
#include "security/KeyState.h"
#include "security/SecretVault.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

namespace qy {

// Key state names live in security/KeyState.h.

// What every save operation reports. Fields left at their defaults are the
// ones "not set". `error` is separate from ok: it means the save was refused
// outright (a blank key) and nothing was attempted.
struct KeySaveResult
{
    QString error;
    bool ok = false;
    bool repaired = false;
    bool sessionOnly = false;
    QString firstMessage;
    QString secondMessage;
    QString message;
    bool lateRetry = false;
    bool fallbackPersisted = false;
    bool secureStoreFailed = false;
    QString fallbackMessage;
    int securePriorityAttempt = 0;      // 1-based; 0 = not set
    int securePriorityAttemptCount = 0; // 4 after all timed attempts failed; 0 = not set
    QStringList securePriorityMessages;

    // The set fields only, for diagnostics and tests (never holds the key).
    QJsonObject toJson() const;
};

// Boot-guard activity marks around the save, so a crash in the middle is
// recovered at the next start. Either function may be empty.
struct ActivityMarks
{
    std::function<void(const QString &activity, const QJsonObject &details)> begin;
    std::function<void(const QString &activity)> end;
};

// The stored identity (device id, user id, workspace id as typed).
using IdentityProvider = std::function<FallbackIdentity()>;

// A notice for the frame's notify(): tone is "success", "warning", "danger"
// or "neutral"; empty text means no notice. The frame normalises the text.
struct KeyNotice
{
    QString tone;
    QString text;
};

// The fields of the provider form that "Save configuration" persists.
struct SaveConfigurationRequest
{
    QString provider; // already normalised by the form
    QString baseUrl;
    QString model;
    QString detail;
    QString outputTemplateMode;
    QString outputTemplateText;
    QString wrapStyleInstructions;
    QString apiKey;      // the key field as typed
    QString workspaceId; // the workspace field; trimmed here
};

// What a key action hands back to the screen.
struct KeyActionOutcome
{
    bool ok = false;
    QString error;            // for the error line; empty on success
    QString connectionStatus; // "success", "error", or empty when untouched
    KeyNotice notice;
    KeySaveResult saveResult; // Save configuration only
};

class KeyStore : public QObject
{
    Q_OBJECT
public:
    static QString stillLoadingMessage();    // "Secure API key is still loading. Try again in a moment."
    static QString clientName();             // "quillary"
    static QString recordKey();              // "openai_api_key"

    // ctx must outlive the store; its store, deployment settings, events and
    // clock are read at the moment of use, so they can be filled in late.
    KeyStore(const AppContext &ctx, SecretVaultApi &vault, QObject *parent = nullptr);
    ~KeyStore() override;

    // Defaults: the identity read from the settings store; no activity marks;
    // the snapshot in the application data directory.
    void setIdentityProvider(IdentityProvider provider);
    void setActivityMarks(ActivityMarks marks);
    void setSnapshotPath(const QString &path);
    // Where the vault password and fallback label come from. Without one
    // (tests, the command-line tool) the deployment's installation values
    // apply. The protection must outlive the store.
    void setProtection(KeyProtection *protection);
    // "keychain" or "installation" once the vault password is resolved, ""
    // before.
    QString protectionMode() const;
    // Multiplies every retry wait (120/180/420/900/220 ms). Tests only.
    void setDelayScale(double scale);

    // The in-memory key state.
    QString key() const { return m_key; }
    bool isLoaded() const { return m_loaded; }
    QString state() const { return m_state; }

    // Why the secret vault could not be opened the last time it was tried
    // ("" while it opens). The text is the vault's own and never holds a key.
    QString vaultProblem() const { return m_vaultProblem; }
    // The vault's files are unusable as they are: only a reset helps.
    bool vaultDamaged() const { return m_vaultDamaged; }

    // Start-up: reads the vault, else the fallback, then marks the state
    // loaded and drops the old plain-text entry. Runs once. When a screen is
    // given and has been destroyed by the time the reads finish, the results
    // are discarded and nothing changes.
    QCoro::Task<> loadAtStartup(QPointer<QObject> screen = {});

    // The two administrator actions.
    QCoro::Task<KeyActionOutcome> saveConfiguration(SaveConfigurationRequest request);
    QCoro::Task<KeyActionOutcome> clearSavedApiKey(QString workspaceId);
    // "Reset secure vault", for a damaged vault only: after a confirmation
    // (the context's prompts) the vault's files are moved aside, kept as
    // "<name>.damaged-<timestamp>", and the next save goes to a new vault.
    // A declined confirmation changes nothing and returns an empty outcome.
    QCoro::Task<KeyActionOutcome> resetSecureVault(QString workspaceId);
    static QString resetConfirmTitle();  // "Reset secure vault?"

    // The building blocks, public for reuse and tests.
    QCoro::Task<VaultReply> openVault();
    QCoro::Task<VaultReply> openVaultClient();
    QCoro::Task<QString> readVaultApiKey();
    QCoro::Task<VaultReply> writeVaultApiKey(QString apiKey);
    QCoro::Task<bool> removeVaultApiKey();
    QCoro::Task<KeySaveResult> saveApiKeyWithRepair(QString apiKey);
    QCoro::Task<KeySaveResult> saveApiKeySecureFirst(QString apiKey, FallbackIdentity identity);
    QCoro::Task<KeySaveResult> saveApiKeyWithFallback(QString apiKey, FallbackIdentity identity);
    QCoro::Task<VaultReply> writeFallbackApiKey(QString apiKey, FallbackIdentity identity);
    QCoro::Task<QString> readFallbackApiKey(FallbackIdentity identity);
    void clearFallbackApiKey();

signals:
    // key, loaded or state changed.
    void stateChanged();

private:
    struct Memo
    {
        bool done = false;
        VaultReply result;
        std::vector<std::coroutine_handle<>> waiters;
    };
    struct MemoAwaiter
    {
        std::shared_ptr<Memo> memo;
        bool await_ready() const noexcept { return memo->done; }
        void await_suspend(std::coroutine_handle<> h) { memo->waiters.push_back(h); }
        VaultReply await_resume() const { return memo->result; }
    };
    static void finishMemo(const std::shared_ptr<Memo> &memo, const VaultReply &result);

    QString snapshotPath() const;
    FallbackIdentity storedIdentity() const;
    QCoro::Task<ProtectionSecret> vaultPassword();
    QCoro::Task<ProtectionSecret> fallbackLabel();
    QCoro::Task<> wait(int ms);
    void setKeyState(const QString &key, bool loaded, const QString &state);
    void noteVaultOpen(const VaultReply &reply);
    void logEvent(const QString &scope, const QString &action, const QJsonObject &details);
    void beginActivity(const QString &activity, const QJsonObject &details);
    void endActivity(const QString &activity);

    const AppContext &m_ctx;
    SecretVaultApi &m_vault;
    IdentityProvider m_identity;
    ActivityMarks m_marks;
    KeyProtection *m_protection = nullptr;
    QString m_snapshotPath;
    double m_delayScale = 1.0;

    std::shared_ptr<Memo> m_vaultMemo;
    std::shared_ptr<Memo> m_clientMemo;

    QString m_key;
    QString m_vaultProblem;
    bool m_vaultDamaged = false;
    bool m_loaded = false;
    QString m_state = keystate::unknown;
    bool m_startupStarted = false;

    // PBKDF2 for the fallback copy runs here, never on the UI thread.
    QThreadPool m_crypto;
};

} // namespace qy
