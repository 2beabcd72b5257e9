#pragma once
// The secret vault that holds the AI key: an encrypted snapshot file with
// named clients, each a small map of records. The snapshot key is derived
// with Argon2id from the deployment's vault password and the per-user salt
// file, and the snapshot is sealed with XChaCha20-Poly1305 and replaced
// atomically on every save, so a crash never leaves half a vault behind.
//
// All work happens on one private worker thread, one operation at a time, so
// the key derivation (tens to hundreds of milliseconds, 64 MiB of memory)
// never stalls the window; callers co_await the results on their own thread.
//
// SecretVaultApi is the seam the key store talks to, so tests can hand it a
// vault that refuses writes or heals after a few attempts.

#include <QByteArray>
#include <QFuture>
#include <QPromise>
#include <QString>
#include <QThreadPool>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace qy {

// Outcome of a vault operation. ok false means it failed; error then says
// why in words fit for a notice (it never carries record contents).
struct VaultReply
{
    bool ok = false;
    QString error;
    // The vault's own files are unusable as they are (a damaged snapshot or
    // salt file, a salt that no longer matches the snapshot): no retry will
    // open them, only a reset.
    bool damaged = false;

    static VaultReply success() { return {true, QString(), false}; }
    static VaultReply failure(const QString &text) { return {false, text, false}; }
    static VaultReply damage(const QString &text) { return {false, text, true}; }
};

// Outcome of an operation that may hand back a record: value is empty when
// the record is absent.
struct VaultRecordReply
{
    bool ok = false;
    QString error;
    std::optional<QByteArray> value;
};

class SecretVaultApi
{
public:
    virtual ~SecretVaultApi() = default;
    // Opens the snapshot at snapshotPath with the password (an empty vault
    // when the file doesn't exist yet). A wrong password or a damaged file
    // fails and leaves every file as it was.
    virtual QCoro::Task<VaultReply> initialize(QString snapshotPath, QString password) = 0;
    // Fails when the client doesn't exist in the open snapshot.
    virtual QCoro::Task<VaultReply> loadClient(QString snapshotPath, QString client) = 0;
    // Creates the client (keeping its records when it already exists).
    virtual QCoro::Task<VaultReply> createClient(QString snapshotPath, QString client) = 0;
    virtual QCoro::Task<VaultRecordReply> getStoreRecord(QString snapshotPath, QString client, QString key) = 0;
    // lifetimeMs empty: kept until removed. Durable only after save().
    virtual QCoro::Task<VaultReply> saveStoreRecord(QString snapshotPath, QString client, QString key,
                                                    QByteArray value, std::optional<qint64> lifetimeMs) = 0;
    // Hands back the removed bytes (or nothing). Durable only after save().
    virtual QCoro::Task<VaultRecordReply> removeStoreRecord(QString snapshotPath, QString client, QString key) = 0;
    // Writes the snapshot to its file.
    virtual QCoro::Task<VaultReply> save(QString snapshotPath) = 0;
    // Moves the snapshot file and the salt file aside, kept beside them as
    // "<name>.damaged-<timestamp>", and forgets the open snapshot, so the
    // next initialize() starts a new, empty vault. Nothing is deleted.
    virtual QCoro::Task<VaultReply> resetDamaged(QString snapshotPath);
    // Re-seals the open snapshot under another password and writes it; the
    // old file stays until the new one is verified. Vaults that can't
    // re-key (test doubles) refuse, and the old password stays in use.
    virtual QCoro::Task<VaultReply> changePassword(QString snapshotPath, QString password);
};

// Argon2id cost of new snapshots. Existing snapshots carry the cost they were
// written with, so raising these later keeps old vaults readable.
struct VaultKdfCost
{
    quint64 opsLimit = 3;                // libsodium's "moderate" pass count
    quint64 memLimitBytes = 64ull << 20; // 64 MiB
};

class SecretVault final : public SecretVaultApi
{
public:
    // saltFilePath: salt.txt in the per-user local data directory.
    explicit SecretVault(QString saltFilePath, VaultKdfCost cost = {});
    // Waits for the operation in progress; queued ones still run.
    ~SecretVault() override;
    SecretVault(const SecretVault &) = delete;
    SecretVault &operator=(const SecretVault &) = delete;

    // salt.txt in the local data directory; empty when that directory can't
    // be resolved (the caller then reports "could not resolve app local data path").
    static QString defaultSaltPath();
    // quillary.vault in the application data directory.
    static QString defaultSnapshotPath();

    QString saltFilePath() const;

    QCoro::Task<VaultReply> initialize(QString snapshotPath, QString password) override;
    QCoro::Task<VaultReply> loadClient(QString snapshotPath, QString client) override;
    QCoro::Task<VaultReply> createClient(QString snapshotPath, QString client) override;
    QCoro::Task<VaultRecordReply> getStoreRecord(QString snapshotPath, QString client, QString key) override;
    QCoro::Task<VaultReply> saveStoreRecord(QString snapshotPath, QString client, QString key, QByteArray value,
                                            std::optional<qint64> lifetimeMs) override;
    QCoro::Task<VaultRecordReply> removeStoreRecord(QString snapshotPath, QString client, QString key) override;
    QCoro::Task<VaultReply> save(QString snapshotPath) override;
    QCoro::Task<VaultReply> resetDamaged(QString snapshotPath) override;
    QCoro::Task<VaultReply> changePassword(QString snapshotPath, QString password) override;

    struct Engine;

private:
    std::shared_ptr<Engine> m_engine;
    QThreadPool m_pool;
};

// Resumes the awaiting coroutine once the future has a result.
template<typename T>
QCoro::Task<T> awaitFuture(QFuture<T> future)
{
    co_return co_await future;
}

// Runs work on the pool and resumes the awaiting coroutine on its own thread
// once the result is in. work must not throw.
//
// Deliberately not a coroutine itself: GCC 12 mishandles some temporaries
// that live across a suspension point (they get destroyed twice), so the
// coroutines of this module only ever co_await named locals and parameters.
template<typename T>
QCoro::Task<T> runInPool(QThreadPool &pool, std::function<T()> work)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    pool.start([promise, work = std::move(work)]() {
        promise->addResult(work());
        promise->finish();
    });
    return awaitFuture<T>(future);
}

// Calls libsodium's sodium_init() once per process; false when it failed.
bool ensureSodium();

} // namespace qy
