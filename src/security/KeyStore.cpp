/*
 * Keeps the single AI key in the secret vault, with an encrypted copy in the settings store or
 * memory as the later fallbacks, and holds the key state that screens read. Vault and client opens
 * go through shared memos, so callers arriving while an open is in flight await the same result. A
 * successful open stays cached, and any failed vault step drops both memos so the next call
 * reopens from scratch. A save runs saveConfiguration, then saveApiKeySecureFirst (four timed
 * attempts, each a saveApiKeyWithRepair), then saveApiKeyWithFallback (one more repair, a late
 * retry, then the encrypted copy). Sealing and opening that copy run on a one-thread pool off the
 * UI thread.
 */
#include "security/KeyStore.h"

#include "common/JsText.h"
#include "security/EndpointSafety.h"
#include "store/JsonText.h"
#include "store/SettingsKeys.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <exception>

// Every co_await below awaits a named local task: GCC 12 destroys some
// temporaries of a co_await expression twice, so none are created there.

namespace qy {

namespace {

// Returned as `error`, which marks a refused save: nothing reached the vault or the settings
// store.
const QString kMissingKey = QStringLiteral("Missing API key.");
const QString kActivity = QStringLiteral("save_api_key");

// Waits before each timed secure-store attempt; the first goes at once.
constexpr int kAttemptDelaysMs[] = {0, 180, 420, 900};
// The pause in saveApiKeyWithRepair between removing the record and writing it a second time.
constexpr int kRepairDelayMs = 120;
// The pause in saveApiKeyWithFallback before its late repair attempt.
constexpr int kLateRetryDelayMs = 220;
// Each failed timed attempt adds up to three messages, so four attempts give at most twelve; only
// the last six (attempts 3 and 4 when all are filled) are reported.
constexpr int kKeptAttemptMessages = 6;

// ok stays false and error is set, which callers read as "refused", not as a failed write.
KeySaveResult missingKey()
{
    KeySaveResult r;
    r.error = kMissingKey;
    return r;
}

// Applied only to saveApiKeyWithRepair results, where it holds after the first write or the
// repaired second write; a result that ended session-only has ok false.
bool persistedInVault(const KeySaveResult &r) { return r.error.isEmpty() && r.ok && !r.sessionOnly; }

} // namespace

// Every field left at its default is omitted, except ok, which is always written so a consumer can
// tell success from failure.
QJsonObject KeySaveResult::toJson() const
{
    QJsonObject o;
    if (!error.isEmpty())
        o.insert(QLatin1String("error"), error);
    o.insert(QLatin1String("ok"), ok);
    if (repaired)
        o.insert(QLatin1String("repaired"), true);
    if (sessionOnly)
        o.insert(QLatin1String("sessionOnly"), true);
    if (!firstMessage.isEmpty())
        o.insert(QLatin1String("firstMessage"), firstMessage);
    if (!secondMessage.isEmpty())
        o.insert(QLatin1String("secondMessage"), secondMessage);
    if (!message.isEmpty())
        o.insert(QLatin1String("message"), message);
    if (lateRetry)
        o.insert(QLatin1String("lateRetry"), true);
    if (fallbackPersisted)
        o.insert(QLatin1String("fallbackPersisted"), true);
    if (secureStoreFailed)
        o.insert(QLatin1String("secureStoreFailed"), true);
    if (!fallbackMessage.isEmpty())
        o.insert(QLatin1String("fallbackMessage"), fallbackMessage);
    if (securePriorityAttempt > 0)
        o.insert(QLatin1String("securePriorityAttempt"), securePriorityAttempt);
    // The message list goes out only with the attempt count, so after four failed attempts an
    // empty list still appears.
    if (securePriorityAttemptCount > 0) {
        o.insert(QLatin1String("securePriorityAttemptCount"), securePriorityAttemptCount);
        o.insert(QLatin1String("securePriorityMessages"), QJsonArray::fromStringList(securePriorityMessages));
    }
    return o;
}

QString KeyStore::stillLoadingMessage()
{
    return QStringLiteral("Secure API key is still loading. Try again in a moment.");
}
// Every read, write and remove addresses the vault by this client name and record key, so changing
// either leaves a previously saved key unreachable.
QString KeyStore::clientName() { return QStringLiteral("quillary"); }
QString KeyStore::recordKey() { return QStringLiteral("openai_api_key"); }

KeyStore::KeyStore(const AppContext &ctx, SecretVaultApi &vault, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_vault(vault)
{
    // One worker thread runs the fallback seal and open jobs one at a time, never on the UI
    // thread.
    m_crypto.setMaxThreadCount(1);
    m_crypto.setObjectName(QStringLiteral("KeyStoreCrypto"));
}

// Blocks until any running seal or open job has finished before the members it might still be
// using go away.
KeyStore::~KeyStore() { m_crypto.waitForDone(); }

void KeyStore::setIdentityProvider(IdentityProvider provider) { m_identity = std::move(provider); }
void KeyStore::setActivityMarks(ActivityMarks marks) { m_marks = std::move(marks); }
void KeyStore::setSnapshotPath(const QString &path) { m_snapshotPath = path; }
// Negative scales become 0; waits then shrink to zero-length timers but still yield to the event
// loop.
void KeyStore::setDelayScale(double scale) { m_delayScale = scale < 0 ? 0 : scale; }

QString KeyStore::snapshotPath() const
{
    // An empty path, the default, means the vault's own default snapshot location.
    return m_snapshotPath.isEmpty() ? SecretVault::defaultSnapshotPath() : m_snapshotPath;
}

// A set provider replaces the settings-store read entirely; with neither a provider nor a store,
// all three ids come back empty.
FallbackIdentity KeyStore::storedIdentity() const
{
    if (m_identity)
        return m_identity();
    FallbackIdentity id;
    if (m_ctx.store) {
        id.deviceId = m_ctx.store->readText(key::deviceId);
        id.userId = m_ctx.store->readText(key::generatedUserId);
        id.workspaceId = m_ctx.store->readText(key::workspaceId);
    }
    return id;
}

QCoro::Task<> KeyStore::wait(int ms)
{
    // A real timer even when scaled to zero, so the wait always yields the
    // event loop.
    QTimer timer;
    timer.setSingleShot(true);
    // The scaled wait is truncated to whole milliseconds: 900 ms at scale 0.5 waits 450 ms, and at
    // scale 0 waits 0 ms.
    timer.start(int(ms * m_delayScale));
    co_await timer;
}

void KeyStore::setKeyState(const QString &key, bool loaded, const QString &state)
{
    // Identical values emit nothing, so listeners see stateChanged only for a real change.
    if (key == m_key && loaded == m_loaded && state == m_state)
        return;
    m_key = key;
    m_loaded = loaded;
    m_state = state;
    emit stateChanged();
}

void KeyStore::noteVaultOpen(const VaultReply &reply)
{
    // A successful reply clears the problem; a failing reply with no error text still gets a
    // non-empty generic reason so it is recorded.
    const QString problem = reply.ok ? QString() : (reply.error.isEmpty() ? QStringLiteral("The secret vault could not be opened.") : reply.error);
    // Damage counts only on a failed open; a successful reply always clears it.
    const bool damaged = !reply.ok && reply.damaged;
    // Repeating the same problem records no diagnostic and emits no signal; a later successful
    // open clears the problem and does emit.
    if (problem == m_vaultProblem && damaged == m_vaultDamaged)
        return;
    m_vaultProblem = problem;
    m_vaultDamaged = damaged;
    // Once per new reason: support needs to know why keys went to the
    // device backup or went missing.
    if (!problem.isEmpty() && m_ctx.diagnostics) {
        // A throwing diagnostics sink must not abort the open that is reporting through it.
        try {
            m_ctx.diagnostics->recordDiagnostic(QStringLiteral("security"), QStringLiteral("secret_vault_unavailable"),
                                                QJsonObject{{QLatin1String("message"), problem},
                                                            {QLatin1String("damaged"), damaged}});
        } catch (const std::exception &) {
        }
    }
    // The vault problem shares the key state's signal, so screens reading vaultProblem() refresh
    // on it too.
    emit stateChanged();
}

// Without an event log the entry is dropped silently.
void KeyStore::logEvent(const QString &scope, const QString &action, const QJsonObject &details)
{
    if (!m_ctx.events)
        return;
    // The event log is a record of what happened; losing one entry must not
    // turn a completed save into a reported failure.
    try {
        m_ctx.events->logEvent(scope, action, details);
    } catch (const std::exception &) {
    }
}

void KeyStore::beginActivity(const QString &activity, const QJsonObject &details)
{
    // Either mark may be empty, so each is called only when set.
    if (m_marks.begin)
        m_marks.begin(activity, details);
}

void KeyStore::endActivity(const QString &activity)
{
    if (m_marks.end)
        m_marks.end(activity);
}

// ---- shared opens ------------------------------------------------------------

void KeyStore::finishMemo(const std::shared_ptr<Memo> &memo, const VaultReply &result)
{
    // The result is stored before any waiter resumes, and any awaiter arriving later finds done
    // already set and takes the result without suspending.
    memo->done = true;
    memo->result = result;
    // Waiters are moved out first because each resumes inline here and may start new opens while
    // the loop runs.
    const auto waiters = std::exchange(memo->waiters, {});
    for (auto h : waiters)
        h.resume();
}

// The first caller creates the memo and does the open; later callers await it, or get the cached
// reply at once once it has completed.
QCoro::Task<VaultReply> KeyStore::openVault()
{
    if (m_vaultMemo) {
        // Shared awaits skip noteVaultOpen and the memo reset, which only the opening call does.
        auto shared = MemoAwaiter{m_vaultMemo};
        co_return co_await std::move(shared);
    }
    auto memo = std::make_shared<Memo>();
    // The memo is published before the first co_await, so a caller arriving while the password is
    // still resolving joins this open instead of starting a second.
    m_vaultMemo = memo;
    auto resolving = vaultPassword();
    const ProtectionSecret password = co_await std::move(resolving);
    const QString path = snapshotPath();
    auto opening = m_vault.initialize(path, password.secret);
    VaultReply r = co_await std::move(opening);
    // Only in keychain mode with a keychain secret that differs from the installation password;
    // without protection both are the same, so this branch never runs.
    if (!r.ok && password.mode == protection::keychain && password.installation != password.secret) {
        // A vault written before the keychain held its password opens with
        // the installation password; it is re-sealed under the keychain
        // secret at once, and stays usable for this run if that fails.
        auto legacyOpening = m_vault.initialize(path, password.installation);
        const VaultReply legacy = co_await std::move(legacyOpening);
        if (legacy.ok) {
            r = legacy;
            // If re-sealing fails, r still holds the successful legacy open, so the vault works
            // this run and the next run takes the same legacy path.
            auto rekeying = m_vault.changePassword(path, password.secret);
            const VaultReply moved = co_await std::move(rekeying);
            logEvent(QStringLiteral("security"),
                     moved.ok ? QStringLiteral("secure_vault_moved_to_keychain")
                              : QStringLiteral("secure_vault_keychain_move_failed"),
                     moved.ok ? QJsonObject{} : QJsonObject{{QStringLiteral("message"), moved.error}});
        }
    }
    // Dropped only if the memo is still this open's, since a reset meanwhile may already have
    // started a newer open; the client memo goes too because it rests on this vault.
    if (!r.ok && m_vaultMemo == memo) {
        m_vaultMemo.reset();
        m_clientMemo.reset();
    }
    // Runs once per real open, so the problem and damaged flags reflect the latest attempt.
    noteVaultOpen(r);
    finishMemo(memo, r);
    co_return r;
}

// Same memo pattern as openVault, one layer up: a cached success here skips both the vault open
// and the client load.
QCoro::Task<VaultReply> KeyStore::openVaultClient()
{
    if (m_clientMemo) {
        auto shared = MemoAwaiter{m_clientMemo};
        co_return co_await std::move(shared);
    }
    auto memo = std::make_shared<Memo>();
    m_clientMemo = memo;
    auto opening = openVault();
    VaultReply r = co_await std::move(opening);
    if (r.ok) {
        const QString path = snapshotPath();
        auto loading = m_vault.loadClient(path, clientName());
        const VaultReply loaded = co_await std::move(loading);
        // A missing client is the normal first run; any other load failure
        // also gets a fresh client, which fails in turn if the vault is gone.
        if (!loaded.ok) {
            auto creating = m_vault.createClient(path, clientName());
            // r now carries the create reply, so a failed create fails the whole client open.
            r = co_await std::move(creating);
        }
    }
    // A failed open drops only the client memo here; a vault failure has already dropped both
    // inside openVault.
    if (!r.ok && m_clientMemo == memo)
        m_clientMemo.reset();
    finishMemo(memo, r);
    co_return r;
}

// ---- vault record ------------------------------------------------------------

QCoro::Task<QString> KeyStore::readVaultApiKey()
{
    auto opening = openVaultClient();
    const VaultReply client = co_await std::move(opening);
    if (!client.ok) {
        // Both memos are dropped on failure so the next call reopens the vault rather than reusing
        // a cached success.
        m_vaultMemo.reset();
        m_clientMemo.reset();
        co_return QString();
    }
    auto reading = m_vault.getStoreRecord(snapshotPath(), clientName(), recordKey());
    const VaultRecordReply got = co_await std::move(reading);
    if (!got.ok) {
        m_vaultMemo.reset();
        m_clientMemo.reset();
        co_return QString();
    }
    // The record is stored as UTF-8 bytes; an absent value reads as empty.
    co_return got.value ? QString::fromUtf8(*got.value) : QString();
}

// Three steps, each only after the previous succeeded: open the client, write the record, then
// save the snapshot; without the save the record would not be written to the snapshot file.
QCoro::Task<VaultReply> KeyStore::writeVaultApiKey(QString apiKey)
{
    const QString key = jsTrim(apiKey);
    if (key.isEmpty())
        co_return VaultReply::failure(kMissingKey);
    auto opening = openVaultClient();
    VaultReply r = co_await std::move(opening);
    if (r.ok) {
        auto inserting =
            m_vault.saveStoreRecord(snapshotPath(), clientName(), recordKey(), key.toUtf8(), std::nullopt);
        r = co_await std::move(inserting);
    }
    if (r.ok) {
        auto saving = m_vault.save(snapshotPath());
        r = co_await std::move(saving);
    }
    if (!r.ok) {
        m_vaultMemo.reset();
        m_clientMemo.reset();
    }
    co_return r;
}

// Mirrors writeVaultApiKey: remove the record, then save the snapshot; only a yes/no comes back,
// the error text is dropped.
QCoro::Task<bool> KeyStore::removeVaultApiKey()
{
    auto opening = openVaultClient();
    VaultReply r = co_await std::move(opening);
    if (r.ok) {
        auto removing = m_vault.removeStoreRecord(snapshotPath(), clientName(), recordKey());
        const VaultRecordReply removed = co_await std::move(removing);
        // The record reply is reduced to a plain VaultReply so the save step and memo reset below
        // share one path.
        r = removed.ok ? VaultReply::success() : VaultReply::failure(removed.error);
    }
    if (r.ok) {
        auto saving = m_vault.save(snapshotPath());
        r = co_await std::move(saving);
    }
    if (!r.ok) {
        m_vaultMemo.reset();
        m_clientMemo.reset();
    }
    co_return r.ok;
}

// ---- save chain --------------------------------------------------------------

QCoro::Task<KeySaveResult> KeyStore::saveApiKeyWithRepair(QString apiKey)
{
    const QString key = jsTrim(apiKey);
    if (key.isEmpty())
        co_return missingKey();
    KeySaveResult result;
    auto writing = writeVaultApiKey(key);
    const VaultReply first = co_await std::move(writing);
    if (first.ok) {
        result.ok = true;
        co_return result;
    }
    // A record the vault can't overwrite sometimes goes away when removed
    // first; give the vault a moment before the second write.
    {
        auto removing = removeVaultApiKey();
        // The removal's result is ignored; the second write decides the outcome.
        co_await std::move(removing);
    }
    {
        auto pause = wait(kRepairDelayMs);
        co_await std::move(pause);
    }
    auto retrying = writeVaultApiKey(key);
    const VaultReply second = co_await std::move(retrying);
    // Placeholder texts keep the reported messages non-empty when the vault gave no error text.
    result.firstMessage = first.error.isEmpty() ? QStringLiteral("Initial secure-store save failed.") : first.error;
    if (second.ok) {
        result.ok = true;
        result.repaired = true;
        co_return result;
    }
    result.sessionOnly = true;
    result.secondMessage = second.error.isEmpty() ? QStringLiteral("Retry failed.") : second.error;
    // For example "… First error: X. Retry error: Y", built from the two messages just set.
    result.message = QStringLiteral("Secure-store save failed, so the API key is active for this session only. "
                                    "First error: %1. Retry error: %2")
                         .arg(result.firstMessage, result.secondMessage);
    co_return result;
}

// Runs up to four timed attempts before the fallback chain. With every write failing at scale 1,
// the waits add up to 180+420+900 between attempts plus 4×120 repair pauses, 1980 ms, before the
// fallback chain adds 120+220+120 more.
QCoro::Task<KeySaveResult> KeyStore::saveApiKeySecureFirst(QString apiKey, FallbackIdentity identity)
{
    const QString key = jsTrim(apiKey);
    if (key.isEmpty())
        co_return missingKey();
    // Warm-up: opens the vault and the client so the first timed attempt
    // doesn't also pay for the key derivation.
    {
        auto warmUp = readVaultApiKey();
        // The warm-up's result is ignored; if it fails, the memos are dropped and attempt 1 opens
        // the vault again.
        co_await std::move(warmUp);
    }
    QStringList messages;
    int attempt = 0;
    for (int delay : kAttemptDelaysMs) {
        ++attempt;
        if (delay > 0) {
            auto pause = wait(delay);
            co_await std::move(pause);
        }
        auto attemptTask = saveApiKeyWithRepair(key);
        KeySaveResult r = co_await std::move(attemptTask);
        if (persistedInVault(r)) {
            // A successful vault write removes any older encrypted copy from the settings store.
            clearFallbackApiKey();
            r.securePriorityAttempt = attempt;
            // Attempt 1 reports plain success; attempts 2 to 4 report that the vault became
            // available after retry.
            r.message = attempt == 1 ? QStringLiteral("Secure vault storage saved successfully.")
                                     : QStringLiteral("Secure vault storage became available after retry.");
            co_return r;
        }
        // Up to three messages per failed attempt, kept in attempt order so the tail below holds
        // the latest.
        for (const QString *m : {&r.firstMessage, &r.secondMessage, &r.message})
            if (!m->isEmpty())
                messages.append(*m);
    }
    // After four failed attempts the fallback chain still tries the vault twice more before
    // writing the encrypted copy.
    auto fallbackChain = saveApiKeyWithFallback(key, identity);
    KeySaveResult r = co_await std::move(fallbackChain);
    // Always 4 here, the number of entries in kAttemptDelaysMs.
    r.securePriorityAttemptCount = int(std::size(kAttemptDelaysMs));
    // Keeps the last six: twelve collected messages give mid(6); three give mid(0), all of them.
    r.securePriorityMessages = messages.mid(qMax(0, int(messages.size()) - kKeptAttemptMessages));
    co_return r;
}

// One repair attempt, a 220 ms pause and a late repair attempt, then the encrypted settings-store
// copy, and if that fails too the key is kept for this session only.
QCoro::Task<KeySaveResult> KeyStore::saveApiKeyWithFallback(QString apiKey, FallbackIdentity identity)
{
    const QString key = jsTrim(apiKey);
    if (key.isEmpty())
        co_return missingKey();
    auto repairing = saveApiKeyWithRepair(key);
    KeySaveResult first = co_await std::move(repairing);
    if (persistedInVault(first)) {
        clearFallbackApiKey();
        co_return first;
    }
    {
        auto pause = wait(kLateRetryDelayMs);
        co_await std::move(pause);
    }
    auto lateRepair = saveApiKeyWithRepair(key);
    KeySaveResult late = co_await std::move(lateRepair);
    if (persistedInVault(late)) {
        clearFallbackApiKey();
        // A late success is reported as repaired, whatever the late attempt itself reported.
        late.repaired = true;
        late.lateRetry = true;
        late.message = QStringLiteral("Secure vault storage became available after a late retry.");
        co_return late;
    }
    auto fallbackWrite = writeFallbackApiKey(key, identity);
    const VaultReply fallback = co_await std::move(fallbackWrite);
    if (fallback.ok) {
        // Vault failed but the encrypted copy was written: ok true and sessionOnly false, while
        // the messages of the first repair attempt are kept.
        first.ok = true;
        first.sessionOnly = false;
        first.fallbackPersisted = true;
        first.secureStoreFailed = true;
        first.message = QStringLiteral("Secure storage failed, but an encrypted local fallback was saved for this "
                                       "Windows user/device context.");
        co_return first;
    }
    // error stays empty, so saveConfiguration still saves the configuration and keeps the key in
    // memory as session-only.
    first.ok = false;
    first.sessionOnly = true;
    first.fallbackPersisted = false;
    first.fallbackMessage = fallback.error.isEmpty() ? QStringLiteral("Encrypted fallback failed.") : fallback.error;
    co_return first;
}

// ---- encrypted local fallback -----------------------------------------------

QCoro::Task<VaultReply> KeyStore::writeFallbackApiKey(QString apiKey, FallbackIdentity identity)
{
    const QString key = jsTrim(apiKey);
    if (key.isEmpty())
        co_return VaultReply::failure(kMissingKey);
    // Checked before any crypto work, so a missing store costs no key derivation.
    if (!m_ctx.store)
        co_return VaultReply::failure(QStringLiteral("The settings store is not available."));
    auto resolving = fallbackLabel();
    const ProtectionSecret label = co_await std::move(resolving);
    const QString passPhrase = fallbackPassPhrase(label.secret, identity.resolvedWith(storedIdentity()));
    const QString savedAt = isoUtcMs(m_ctx.now());
    // Captures copies only, so the worker thread never touches the coroutine frame or this store.
    std::function<FallbackSeal()> work = [key, passPhrase, savedAt] {
        return sealFallbackRecord(key, passPhrase, savedAt);
    };
    auto sealing = runInPool<FallbackSeal>(m_crypto, std::move(work));
    const FallbackSeal seal = co_await std::move(sealing);
    if (!seal.error.isEmpty())
        co_return VaultReply::failure(seal.error);
    // A throwing store becomes a failed reply, which saveApiKeyWithFallback turns into a
    // session-only result.
    try {
        m_ctx.store->writeText(key::secureApiKeyFallback, jsonStringify(seal.record));
    } catch (const std::exception &e) {
        co_return VaultReply::failure(QString::fromUtf8(e.what()));
    }
    co_return VaultReply::success();
}

// Returns empty for a missing store, a non-object entry, any empty salt, iv or data field, or a
// record neither phrase opens.
QCoro::Task<QString> KeyStore::readFallbackApiKey(FallbackIdentity identity)
{
    if (!m_ctx.store)
        co_return QString();
    const QJsonValue stored = m_ctx.store->readJson(key::secureApiKeyFallback);
    if (!stored.isObject())
        co_return QString();
    const QJsonObject record = stored.toObject();
    for (const char *field : {"salt", "iv", "data"})
        if (record.value(QLatin1String(field)).toString().isEmpty())
            co_return QString();
    auto resolving = fallbackLabel();
    const ProtectionSecret label = co_await std::move(resolving);
    const FallbackIdentity resolved = identity.resolvedWith(storedIdentity());
    const QString passPhrase = fallbackPassPhrase(label.secret, resolved);
    // A record sealed before the keychain held the label opens with the
    // installation label; it is sealed again under the keychain's.
    const QString legacyPhrase = label.mode == protection::keychain && label.installation != label.secret
        ? fallbackPassPhrase(label.installation, resolved)
        : QString();
    struct Opened
    {
        QString key;
        bool legacy = false;
    };
    // The legacy phrase is tried only when the current one opens nothing and a legacy phrase
    // exists; both runs share one pool job.
    std::function<Opened()> work = [record, passPhrase, legacyPhrase] {
        const QString key = openFallbackRecord(record, passPhrase);
        if (!key.isEmpty() || legacyPhrase.isEmpty())
            return Opened{key, false};
        return Opened{openFallbackRecord(record, legacyPhrase), true};
    };
    auto opening = runInPool<Opened>(m_crypto, std::move(work));
    const Opened opened = co_await std::move(opening);
    // A record opened with the legacy phrase is sealed again under the current label; that write's
    // result is ignored and the key is returned either way.
    if (opened.legacy && !opened.key.isEmpty()) {
        auto resealing = writeFallbackApiKey(opened.key, identity);
        co_await std::move(resealing);
    }
    co_return opened.key;
}

QCoro::Task<ProtectionSecret> KeyStore::vaultPassword()
{
    // Without protection, secret and installation password are the same deployment value, so
    // openVault never tries a legacy open.
    if (!m_protection) {
        ProtectionSecret installation{m_ctx.deployment.vaultPassword, protection::installation,
                                      m_ctx.deployment.vaultPassword, false};
        co_return installation;
    }
    auto resolving = m_protection->vaultPassword();
    co_return co_await std::move(resolving);
}

QCoro::Task<ProtectionSecret> KeyStore::fallbackLabel()
{
    // Same installation default as vaultPassword, so readFallbackApiKey builds no legacy phrase.
    if (!m_protection) {
        ProtectionSecret installation{m_ctx.deployment.fallbackLabel, protection::installation,
                                      m_ctx.deployment.fallbackLabel, false};
        co_return installation;
    }
    auto resolving = m_protection->fallbackLabel();
    co_return co_await std::move(resolving);
}

void KeyStore::setProtection(KeyProtection *protection) { m_protection = protection; }

QString KeyStore::protectionMode() const
{
    // Without a protection object the mode is always installation.
    return m_protection ? m_protection->mode() : protection::installation;
}

void KeyStore::clearFallbackApiKey()
{
    if (!m_ctx.store)
        return;
    // A failing removal is swallowed: the vault write that preceded it already succeeded.
    try {
        m_ctx.store->remove(key::secureApiKeyFallback);
    } catch (const std::exception &) {
    }
}

// ---- start-up and the administrator's actions --------------------------------

QCoro::Task<> KeyStore::loadAtStartup(QPointer<QObject> screen)
{
    if (m_startupStarted)
        co_return;
    // Set before the first await, so a second call made while loading is still running also
    // returns at once.
    m_startupStarted = true;
    const bool guarded = !screen.isNull();
    auto vaultRead = readVaultApiKey();
    QString key = co_await std::move(vaultRead);
    QString state = keystate::secure;
    if (key.isEmpty()) {
        {
            auto fallbackRead = readFallbackApiKey(FallbackIdentity{});
            key = co_await std::move(fallbackRead);
        }
        state = key.isEmpty() ? keystate::missing : keystate::encryptedFallback;
    }
    // Only a screen that was given and has since been destroyed discards the results; with none
    // given the state is always set.
    if (guarded && screen.isNull())
        co_return;
    // The only place that sets loaded to true; saveConfiguration refuses until then.
    setKeyState(key, true, state);
    // The plain-text key of older builds is never used, only removed.
    if (m_ctx.store) {
        try {
            m_ctx.store->remove(key::legacyApiKey);
        } catch (const std::exception &) {
        }
    }
}

// Refuses while loading, for a blank key, or for an insecure custom endpoint; otherwise saves the
// key, then writes the configuration, sets the key state and logs the event.
QCoro::Task<KeyActionOutcome> KeyStore::saveConfiguration(SaveConfigurationRequest request)
{
    KeyActionOutcome out;
    auto fail = [&out](const QString &text) {
        out.ok = false;
        out.connectionStatus = QStringLiteral("error");
        out.error = text.isEmpty() ? QStringLiteral("Failed to save secure API key.") : text;
        out.notice = {QStringLiteral("danger"), QStringLiteral("Uh oh — ") + out.error};
    };
    // This refusal sets no notice and does not go through fail.
    if (!m_loaded) {
        out.error = stillLoadingMessage();
        out.connectionStatus = QStringLiteral("error");
        co_return out;
    }
    const QString key = jsTrim(request.apiKey);
    if (key.isEmpty()) {
        fail(kMissingKey);
        co_return out;
    }
    // A custom or Azure endpoint gets the key and every transcript: never
    // over plain http, except to a gateway on this computer.
    if (request.provider == QLatin1String("custom")) {
        // An empty message means the endpoint is acceptable; only the custom provider is checked.
        const QString refusal = insecureEndpointMessage(request.baseUrl);
        if (!refusal.isEmpty()) {
            fail(refusal);
            co_return out;
        }
    }
    const QString workspace = jsTrim(request.workspaceId);
    // From here every exit path, the error return, success and the catch, calls endActivity
    // exactly once.
    beginActivity(kActivity, QJsonObject{{QLatin1String("provider"), request.provider},
                                         {QLatin1String("model"), request.model},
                                         {QLatin1String("workspaceId"), workspace}});
    try {
        const FallbackIdentity stored = storedIdentity();
        // The workspace is the trimmed form field, not the stored workspace id.
        const FallbackIdentity secureIdentity{stored.deviceId, stored.userId, workspace};
        auto saving = saveApiKeySecureFirst(key, secureIdentity);
        const KeySaveResult result = co_await std::move(saving);
        if (!result.error.isEmpty()) {
            endActivity(kActivity);
            fail(result.error);
            co_return out;
        }
        if (!m_ctx.store)
            throw StoreError("The settings store is not available.");
        m_ctx.store->writeMany({
            {key::provider, request.provider},
            {key::baseUrl, request.baseUrl},
            {key::model, request.model},
            {key::detail, request.detail},
            {key::outputTemplateMode, request.outputTemplateMode},
            {key::outputTemplateText, request.outputTemplateText},
            {key::wrapStyleInstructions, request.wrapStyleInstructions},
            {key::configSaved, QStringLiteral("1")},
        });
        out.ok = true;
        out.connectionStatus = QStringLiteral("success");
        out.saveResult = result;

        QString mode;
        // Checked before sessionOnly: an encrypted copy comes back with sessionOnly false, and a
        // session-only result never has fallbackPersisted.
        if (result.fallbackPersisted) {
            mode = keystate::encryptedFallback;
            out.notice = {QStringLiteral("success"),
                          QStringLiteral("Configuration saved. API key stored with encrypted device backup.")};
        } else if (result.sessionOnly) {
            mode = keystate::session;
            out.notice = {QStringLiteral("warning"),
                          QStringLiteral("Configuration saved for this session only. Secure storage and encrypted "
                                         "fallback could not persist the API key, so re-enter it after relaunch.")};
        } else {
            mode = keystate::secure;
            out.notice = {QStringLiteral("success"), result.repaired
                                                         ? QStringLiteral("Local configuration saved after secure-store repair.")
                                                         : QStringLiteral("Local configuration saved.")};
        }
        // m_loaded is true here, since loading was checked on entry.
        setKeyState(key, m_loaded, mode);

        // A fallback-persisted save logs as local_config_saved (or the repair action); only
        // apiKeyStorageMode tells it apart.
        const QString action = result.sessionOnly ? QStringLiteral("local_config_saved_session_only_secure_store_failed")
            : result.repaired                     ? QStringLiteral("local_config_saved_after_secure_store_repair")
                                                  : QStringLiteral("local_config_saved");
        // Carries the outcome's message only for session-only or fallback saves, and falls back to
        // fallbackMessage when the message is empty.
        const QString storeMessage = (result.sessionOnly || result.fallbackPersisted)
            ? (result.message.isEmpty() ? result.fallbackMessage : result.message)
            : QString();
        logEvent(QStringLiteral("admin"), action,
                 QJsonObject{
                     {QLatin1String("workspaceId"), workspace},
                     {QLatin1String("provider"), request.provider},
                     {QLatin1String("baseUrl"), request.baseUrl},
                     {QLatin1String("model"), request.model},
                     {QLatin1String("detail"), request.detail},
                     {QLatin1String("hasApiKey"), true},
                     {QLatin1String("secureStoreRepaired"), result.repaired},
                     {QLatin1String("secureStoreSessionOnly"), result.sessionOnly},
                     {QLatin1String("secureStoreFallbackPersisted"), result.fallbackPersisted},
                     {QLatin1String("apiKeyStorageMode"), mode},
                     {QLatin1String("secureStoreMessage"), storeMessage},
                 });
        endActivity(kActivity);
    } catch (const std::exception &e) {
        endActivity(kActivity);
        fail(QString::fromUtf8(e.what()));
    }
    co_return out;
}

// Removes the vault record and the encrypted copy, then empties the in-memory key.
QCoro::Task<KeyActionOutcome> KeyStore::clearSavedApiKey(QString workspaceId)
{
    KeyActionOutcome out;
    try {
        { // false is not reported
            auto removing = removeVaultApiKey();
            // A failed vault removal still counts as cleared.
            co_await std::move(removing);
        }
        clearFallbackApiKey();
        // Only the key changes; loaded and the state name keep their previous values.
        setKeyState(QString(), m_loaded, m_state);
        out.ok = true;
        out.notice = {QStringLiteral("success"), QStringLiteral("Saved API key cleared.")};
        logEvent(QStringLiteral("admin"), QStringLiteral("secure_api_key_cleared"),
                 QJsonObject{{QLatin1String("workspaceId"), jsTrim(workspaceId)}});
    } catch (const std::exception &e) {
        out.ok = false;
        out.error = QString::fromUtf8(e.what());
        if (out.error.isEmpty())
            out.error = QStringLiteral("Failed to clear saved API key.");
        out.notice = {QStringLiteral("danger"), QStringLiteral("Uh oh — ") + out.error};
    }
    co_return out;
}

QString KeyStore::resetConfirmTitle() { return QStringLiteral("Reset secure vault?"); }

// Works only while the last open reported damage; otherwise an error outcome with no notice comes
// back.
QCoro::Task<KeyActionOutcome> KeyStore::resetSecureVault(QString workspaceId)
{
    KeyActionOutcome out;
    if (!m_vaultDamaged) {
        out.error = QStringLiteral("The secure vault is not damaged, so there is nothing to reset.");
        co_return out;
    }
    // No prompts in the context counts as declined, returning an empty outcome.
    const bool confirmed = m_ctx.prompts
        && m_ctx.prompts->confirm(
            resetConfirmTitle(),
            QStringLiteral("The secure vault can't be opened: %1\n\nResetting starts a new, empty vault. The damaged "
                           "files stay beside it as .damaged copies, so nothing is deleted. Save the configuration "
                           "again afterwards to store the API key in the new vault.")
                .arg(m_vaultProblem));
    if (!confirmed)
        co_return out;
    auto resetting = m_vault.resetDamaged(snapshotPath());
    const VaultReply r = co_await std::move(resetting);
    if (!r.ok) {
        out.error = r.error.isEmpty() ? QStringLiteral("The secure vault could not be reset.") : r.error;
        out.notice = {QStringLiteral("danger"), QStringLiteral("Uh oh — ") + out.error};
        co_return out;
    }
    // Both memos are dropped so the next open reaches the new vault instead of the cached reply.
    m_vaultMemo.reset();
    m_clientMemo.reset();
    // Open the new vault now, so the status shows what the next save meets.
    {
        auto opening = openVaultClient();
        // The open's result is ignored; noteVaultOpen inside openVault updates the problem and
        // damaged flags.
        co_await std::move(opening);
    }
    out.ok = true;
    out.notice = {QStringLiteral("success"),
                  QStringLiteral("Secure vault reset. Save the configuration again to store the API key in it.")};
    logEvent(QStringLiteral("admin"), QStringLiteral("secure_vault_reset"),
             QJsonObject{{QLatin1String("workspaceId"), jsTrim(workspaceId)}});
    co_return out;
}

} // namespace qy
