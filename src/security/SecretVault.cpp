/*
 * Keeps named clients, each mapping keys to byte values with an optional expiry, in a snapshot
 * file sealed with XChaCha20-Poly1305 under a key that Argon2id derives from a password and a
 * 32-byte salt file. Every public call copies its arguments into a lambda that holds the shared
 * Engine and runs on a one-thread pool, so the Engine's map of open snapshots sees one job at a
 * time. initialize must succeed for a path before its clients can be created or read. Records
 * change only in memory until save seals and writes the file. resetDamaged moves the snapshot and
 * salt aside so that a later initialize starts afresh.
 */
#include "security/SecretVault.h"

#include "host/HostServices.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <sodium.h>

#include <map>
#include <mutex>

namespace qy {

namespace {

// Snapshot file layout (all integers little-endian):
//   0  8 bytes  magic "QYVAULT1"
//   8  4 bytes  Argon2id ops limit the key was derived with
//  12  4 bytes  Argon2id memory limit in KiB
//  16 24 bytes  XChaCha20 nonce, fresh on every save
//  40  ...      XChaCha20-Poly1305 ciphertext of the JSON body, tag last
// The 40-byte header is authenticated as associated data, so a tampered cost
// or nonce fails like a wrong password instead of being trusted.
constexpr char kMagic[] = "QYVAULT1";
// kMagic holds nine chars including the terminator; only the eight visible ones are written and
// compared.
constexpr int kMagicSize = 8;
// 8 bytes of magic, 4 of ops and 4 of memory give 16, plus the 24-byte nonce, for a 40-byte
// header.
constexpr int kHeaderSize = 16 + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr int kSaltSize = 32;
constexpr int kKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
// Bounds for a cost read from a file: anything outside them is a damaged or
// hostile header, and must not make us allocate gigabytes.
constexpr quint64 kMaxOps = 16;
// 8192 KiB is 8 MiB and 1048576 KiB is 1 GiB; together with kMaxOps 16 these cap the Argon2id work
// that a header can demand.
constexpr quint64 kMinMemKiB = 8 * 1024;
constexpr quint64 kMaxMemKiB = 1024 * 1024;

// Returned whenever no initialize has succeeded for the normalised snapshot path.
const QString kNotOpen = QStringLiteral("The secret vault is not open.");
const QString kNoClient = QStringLiteral("The secret vault has no such client.");

// Least significant byte first, so 3 becomes 03 00 00 00.
void putU32(QByteArray &out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

// Reads four bytes starting at offset at; initialize checks that the file holds at least 56 bytes
// before reading offsets 8 and 12. The quint8 cast keeps a byte of 0x80 or more from
// sign-extending into the higher bits.
quint32 getU32(const QByteArray &in, int at)
{
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v |= quint32(quint8(in.at(at + i))) << (8 * i);
    return v;
}

// detach() gives this array its own buffer first, so zeroing never alters the bytes of another
// QByteArray that shares the data; clear() then leaves it empty.
void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty()) {
        bytes.detach();
        sodium_memzero(bytes.data(), size_t(bytes.size()));
    }
    bytes.clear();
}

// QSaveFile writes to a temporary file and commit() replaces the target in one step, so a failed
// or interrupted write leaves the previous file intact. A short write is cancelled, and no partial
// file is left behind.
bool writeAtomically(const QString &path, const QByteArray &bytes)
{
    const QFileInfo info(path);
    if (!paths::makePrivateDir(info.absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        return false;
    paths::restrictToOwner(path);
    return true;
}

// expiresAtMs is an absolute time in milliseconds since the epoch; when absent, the record never
// expires.
struct Record
{
    QByteArray value;
    std::optional<qint64> expiresAtMs;
};
using Client = std::map<QString, Record>;

// The key and the costs it was derived with travel together, so that save re-seals with the same
// cost values in the header.
struct Snapshot
{
    QByteArray key;
    quint64 opsLimit = 0;
    quint64 memLimitKiB = 0;
    std::map<QString, Client> clients;
};

// A record whose expiry equals the current millisecond already counts as expired.
bool expired(const Record &r)
{
    return r.expiresAtMs && *r.expiresAtMs <= QDateTime::currentMSecsSinceEpoch();
}

} // namespace

// The function-local static runs sodium_init once, even under concurrent first calls. The result
// is cached, so a failed start is reported again on every later call.
bool ensureSodium()
{
    static const bool ok = sodium_init() >= 0;
    return ok;
}

// Lives on the worker thread (the pool runs one job at a time, so nothing in
// here needs a lock).
struct SecretVault::Engine
{
    // One salt file serves every snapshot path that this engine opens. The map is keyed by the
    // absolute path from norm.
    QString saltPath;
    VaultKdfCost cost;
    std::map<QString, Snapshot> open;

    // The last derivation, so re-opening after a failure doesn't pay for
    // Argon2 again when nothing changed.
    struct Derived
    {
        // The password itself is never kept; its BLAKE2b digest stands in for it when deciding
        // whether the cached key still applies.
        QByteArray passwordDigest, salt, key;
        quint64 ops = 0, memKiB = 0;
    };
    std::optional<Derived> lastDerived;

    ~Engine()
    {
        for (auto &[path, snap] : open)
            wipe(snap.key);
        if (lastDerived)
            wipe(lastDerived->key);
    }

    // Every lookup and insert goes through this function, so callers may pass relative paths and
    // still reach the entry an absolute path created.
    static QString norm(const QString &path) { return QFileInfo(path).absoluteFilePath(); }

    // Reads salt.txt, creating it when absent. A salt shorter than 32 bytes
    // while no snapshot exists is what an interrupted first run leaves, so it
    // counts as absent; any other wrong size fails. A missing salt next to an
    // existing snapshot is not replaced: a new salt could never open that
    // snapshot, and keeping the directory as it was leaves room for the
    // user to restore the old file.
    std::optional<QByteArray> loadSalt(bool snapshotExists, QString *error, bool *damaged)
    {
        QFile file(saltPath);
        if (file.exists()) {
            if (!file.open(QIODevice::ReadOnly)) {
                *error = QStringLiteral("The vault salt file could not be read.");
                return std::nullopt;
            }
            // Asking for 33 bytes detects an over-long file without reading all of it: exactly 32
            // bytes is accepted and 33 counts as damaged.
            const QByteArray salt = file.read(kSaltSize + 1);
            file.close();
            if (salt.size() == kSaltSize)
                return salt;
            // A 10-byte salt with no snapshot beside it falls through and is replaced with a fresh
            // one; the same salt next to a snapshot is reported as damaged.
            if (salt.size() > kSaltSize || snapshotExists) {
                *error = QStringLiteral("The vault salt file is damaged (it must hold exactly 32 bytes).");
                *damaged = true;
                return std::nullopt;
            }
        } else if (snapshotExists) {
            *error = QStringLiteral("The vault salt file is missing, so the existing vault cannot be opened.");
            *damaged = true;
            return std::nullopt;
        }
        // The new salt is written to disk before any snapshot sealed with it can exist.
        QByteArray salt(kSaltSize, Qt::Uninitialized);
        randombytes_buf(salt.data(), size_t(salt.size()));
        if (!writeAtomically(saltPath, salt)) {
            *error = QStringLiteral("The vault salt file could not be written.");
            return std::nullopt;
        }
        return salt;
    }

    std::optional<QByteArray> derive(const QString &password, const QByteArray &salt, quint64 ops, quint64 memKiB)
    {
        QByteArray pw = password.toUtf8();
        QByteArray digest(crypto_generichash_BYTES, Qt::Uninitialized);
        crypto_generichash(reinterpret_cast<unsigned char *>(digest.data()), size_t(digest.size()),
                           reinterpret_cast<const unsigned char *>(pw.constData()), size_t(pw.size()), nullptr, 0);
        // The cache hit needs the same cost values, the same salt and the same password digest;
        // sodium_memcmp compares the digests in constant time.
        if (lastDerived && lastDerived->ops == ops && lastDerived->memKiB == memKiB && lastDerived->salt == salt
            && sodium_memcmp(lastDerived->passwordDigest.constData(), digest.constData(), size_t(digest.size()))
                == 0) {
            wipe(pw);
            return lastDerived->key;
        }
        // libsodium's Argon2id takes a 16-byte salt; every byte of the
        // 32-byte salt file feeds it through BLAKE2b.
        unsigned char shortSalt[crypto_pwhash_SALTBYTES];
        crypto_generichash(shortSalt, sizeof shortSalt, reinterpret_cast<const unsigned char *>(salt.constData()),
                           size_t(salt.size()), nullptr, 0);
        QByteArray key(kKeySize, Qt::Uninitialized);
        // The memory limit is converted from KiB to bytes, so 65536 KiB becomes 64 MiB. A non-zero
        // rc, for instance when that memory cannot be allocated, yields nullopt and leaves the
        // cache untouched.
        const int rc = crypto_pwhash(reinterpret_cast<unsigned char *>(key.data()), size_t(key.size()),
                                     pw.constData(), size_t(pw.size()), shortSalt, ops, size_t(memKiB) * 1024,
                                     crypto_pwhash_ALG_ARGON2ID13);
        wipe(pw);
        if (rc != 0)
            return std::nullopt;
        // Only one derivation is cached, and the key it replaces is zeroed first.
        if (lastDerived)
            wipe(lastDerived->key);
        lastDerived = Derived{digest, salt, key, ops, memKiB};
        return key;
    }

    // A missing "clients" member gives an empty vault, and a non-object entry gives an empty
    // client or an empty value. A single value that is not valid base64 rejects the whole body.
    // expiresAtMs is kept only when it is a JSON number. The "v" field is not read.
    static std::optional<std::map<QString, Client>> parseBody(const QByteArray &body)
    {
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
        if (err.error != QJsonParseError::NoError || !doc.isObject())
            return std::nullopt;
        const QJsonObject clients = doc.object().value(QLatin1String("clients")).toObject();
        std::map<QString, Client> out;
        for (auto c = clients.begin(); c != clients.end(); ++c) {
            Client &client = out[c.key()];
            const QJsonObject records = c.value().toObject();
            for (auto r = records.begin(); r != records.end(); ++r) {
                const QJsonObject rec = r.value().toObject();
                auto decoded = QByteArray::fromBase64Encoding(rec.value(QLatin1String("value")).toString().toLatin1(),
                                                              QByteArray::AbortOnBase64DecodingErrors);
                if (!decoded)
                    return std::nullopt;
                Record record{*decoded, std::nullopt};
                const QJsonValue exp = rec.value(QLatin1String("expiresAtMs"));
                if (exp.isDouble())
                    record.expiresAtMs = qint64(exp.toDouble());
                client[r.key()] = record;
            }
        }
        return out;
    }

    static QByteArray serialise(const Snapshot &snap)
    {
        QJsonObject clients;
        for (const auto &[name, client] : snap.clients) {
            QJsonObject records;
            for (const auto &[key, record] : client) {
                // Expired records are dropped when the snapshot is written, so they disappear from
                // disk at the next save; a client whose records have all expired is still written,
                // as an empty object.
                if (expired(record))
                    continue;
                QJsonObject rec{{QLatin1String("value"), QString::fromLatin1(record.value.toBase64())}};
                if (record.expiresAtMs)
                    rec.insert(QLatin1String("expiresAtMs"), double(*record.expiresAtMs));
                records.insert(key, rec);
            }
            clients.insert(name, records);
        }
        return QJsonDocument(QJsonObject{{QLatin1String("v"), 1}, {QLatin1String("clients"), clients}})
            .toJson(QJsonDocument::Compact);
    }

    // Loads or creates the salt, derives the key and either starts an empty snapshot or decrypts
    // and parses the existing file. Nothing is written here except a newly generated salt.
    VaultReply initialize(const QString &snapshotPath, const QString &password)
    {
        if (!ensureSodium())
            return VaultReply::failure(QStringLiteral("The secret vault's cryptography could not be started."));
        if (snapshotPath.isEmpty())
            return VaultReply::failure(QStringLiteral("The secret vault has no snapshot path."));
        const QString path = norm(snapshotPath);
        const bool exists = QFileInfo::exists(path);
        QString error;
        bool damagedSalt = false;
        const auto salt = loadSalt(exists, &error, &damagedSalt);
        if (!salt)
            return damagedSalt ? VaultReply::damage(error) : VaultReply::failure(error);

        Snapshot snap;
        if (!exists) {
            // A new vault takes its costs from the configured VaultKdfCost; from then on its
            // header, not the configuration, decides them.
            snap.opsLimit = cost.opsLimit;
            snap.memLimitKiB = cost.memLimitBytes / 1024;
            const auto key = derive(password, *salt, snap.opsLimit, snap.memLimitKiB);
            if (!key)
                return VaultReply::failure(QStringLiteral("The vault key could not be derived."));
            snap.key = *key;
        } else {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return VaultReply::failure(QStringLiteral("The vault file could not be read."));
            const QByteArray bytes = file.readAll();
            file.close();
            const QString damaged = QStringLiteral("The vault file is damaged or unreadable.");
            // 40 header bytes plus the 16-byte tag is the smallest valid file, and it holds an
            // empty body.
            if (bytes.size() < kHeaderSize + int(crypto_aead_xchacha20poly1305_ietf_ABYTES)
                || !bytes.startsWith(QByteArray(kMagic, kMagicSize)))
                return VaultReply::damage(damaged);
            snap.opsLimit = getU32(bytes, 8);
            snap.memLimitKiB = getU32(bytes, 12);
            // The cost fields are range-checked before derive, so a corrupted header is rejected
            // without spending any Argon2id memory.
            if (snap.opsLimit < crypto_pwhash_OPSLIMIT_MIN || snap.opsLimit > kMaxOps
                || snap.memLimitKiB < kMinMemKiB || snap.memLimitKiB > kMaxMemKiB)
                return VaultReply::damage(damaged);
            const auto key = derive(password, *salt, snap.opsLimit, snap.memLimitKiB);
            if (!key)
                return VaultReply::failure(QStringLiteral("The vault key could not be derived."));
            snap.key = *key;
            const auto *u = reinterpret_cast<const unsigned char *>(bytes.constData());
            QByteArray body(bytes.size() - kHeaderSize - int(crypto_aead_xchacha20poly1305_ietf_ABYTES),
                            Qt::Uninitialized);
            unsigned long long bodyLen = 0;
            // The nonce sits at offset 16 and all 40 header bytes are the associated data. One
            // authentication failure covers a wrong password, a replaced salt and an edited file
            // alike.
            if (crypto_aead_xchacha20poly1305_ietf_decrypt(
                    reinterpret_cast<unsigned char *>(body.data()), &bodyLen, nullptr, u + kHeaderSize,
                    size_t(bytes.size() - kHeaderSize), u, kHeaderSize, u + 16,
                    reinterpret_cast<const unsigned char *>(snap.key.constData()))
                != 0)
                return VaultReply::damage(
                    QStringLiteral("The vault could not be opened: wrong vault password, changed salt file or "
                                   "damaged vault file."));
            // decrypt reports the real plaintext length; the buffer is trimmed to it before
            // parsing.
            body.resize(qsizetype(bodyLen));
            auto clients = parseBody(body);
            // The decrypted JSON holds every secret in base64, so it is zeroed as soon as parsing
            // is done.
            wipe(body);
            if (!clients)
                return VaultReply::damage(damaged);
            snap.clients = std::move(*clients);
        }
        // Re-opening replaces the in-memory state with what is on disk:
        // records that were never saved are not durable anyway.
        auto old = open.find(path);
        // The previous snapshot's key is zeroed before the map entry is overwritten.
        if (old != open.end())
            wipe(old->second.key);
        open[path] = std::move(snap);
        return VaultReply::success();
    }

    Snapshot *snapshot(const QString &snapshotPath)
    {
        auto it = open.find(norm(snapshotPath));
        // Returns a pointer into the map that stays valid until that path is re-opened or reset.
        return it == open.end() ? nullptr : &it->second;
    }

    Client *client(const QString &snapshotPath, const QString &name, QString *error)
    {
        Snapshot *snap = snapshot(snapshotPath);
        if (!snap) {
            *error = kNotOpen;
            return nullptr;
        }
        auto it = snap->clients.find(name);
        if (it == snap->clients.end()) {
            *error = kNoClient;
            return nullptr;
        }
        return &it->second;
    }

    // Drops the open snapshot and the cached derivation, then renames the snapshot file and the
    // salt file to "<name>.damaged-<timestamp>", adding -2, -3 and so on when that name is taken.
    // A later initialize then sees neither file and creates both afresh.
    VaultReply resetDamaged(const QString &snapshotPath)
    {
        const QString path = norm(snapshotPath);
        auto old = open.find(path);
        if (old != open.end()) {
            wipe(old->second.key);
            open.erase(old);
        }
        if (lastDerived) {
            wipe(lastDerived->key);
            lastDerived.reset();
        }
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        // The snapshot is moved before the salt; when the salt rename fails, the snapshot has
        // already been moved.
        for (const QString &file : {path, saltPath}) {
            if (file.isEmpty() || !QFileInfo::exists(file))
                continue;
            QString aside = file + QStringLiteral(".damaged-") + stamp;
            for (int n = 2; QFileInfo::exists(aside); ++n)
                aside = file + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') + QString::number(n);
            if (!QFile::rename(file, aside))
                return VaultReply::failure(
                    QStringLiteral("The damaged vault files could not be moved aside; check the folder's permissions."));
        }
        return VaultReply::success();
    }

    // The snapshot's bytes sealed under key, with a fresh nonce.
    static QByteArray seal(const Snapshot &snap, const QByteArray &key)
    {
        // The header is built in full before encryption because it serves as the associated data;
        // seal always writes ops and memory from the snapshot.
        QByteArray header(kMagic, kMagicSize);
        putU32(header, quint32(snap.opsLimit));
        putU32(header, quint32(snap.memLimitKiB));
        QByteArray nonce(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, Qt::Uninitialized);
        randombytes_buf(nonce.data(), size_t(nonce.size()));
        header.append(nonce);
        QByteArray body = serialise(snap);
        QByteArray out = header;
        // Space for the header, the body and the 16-byte tag; sealedLen comes back as the body
        // size plus 16.
        out.resize(kHeaderSize + body.size() + int(crypto_aead_xchacha20poly1305_ietf_ABYTES));
        unsigned long long sealedLen = 0;
        crypto_aead_xchacha20poly1305_ietf_encrypt(
            reinterpret_cast<unsigned char *>(out.data()) + kHeaderSize, &sealedLen,
            reinterpret_cast<const unsigned char *>(body.constData()), size_t(body.size()),
            reinterpret_cast<const unsigned char *>(header.constData()), size_t(header.size()), nullptr,
            reinterpret_cast<const unsigned char *>(nonce.constData()),
            reinterpret_cast<const unsigned char *>(key.constData()));
        wipe(body);
        out.resize(kHeaderSize + qsizetype(sealedLen));
        return out;
    }

    // The only step that puts in-memory changes on disk; each save uses a fresh nonce.
    VaultReply save(const QString &snapshotPath)
    {
        Snapshot *snap = snapshot(snapshotPath);
        if (!snap)
            return VaultReply::failure(kNotOpen);
        if (!writeAtomically(norm(snapshotPath), seal(*snap, snap->key)))
            return VaultReply::failure(QStringLiteral("The vault file could not be written."));
        return VaultReply::success();
    }

    // Re-seals the open snapshot under a new password. The new file is
    // checked to open with the new key before it replaces the old one, and
    // the open snapshot switches keys only once the file is on disk, so a
    // failure at any step leaves both the file and the session as they were.
    VaultReply changePassword(const QString &snapshotPath, const QString &password)
    {
        // The snapshot keeps its own cost values, so only the password changes. Loading the salt
        // as if a snapshot existed means a missing salt is reported as an error instead of being
        // replaced, and a damaged salt is reported as a plain failure here.
        Snapshot *snap = snapshot(snapshotPath);
        if (!snap)
            return VaultReply::failure(kNotOpen);
        QString error;
        bool damagedSalt = false;
        const auto salt = loadSalt(true, &error, &damagedSalt);
        if (!salt)
            return VaultReply::failure(error);
        const auto key = derive(password, *salt, snap->opsLimit, snap->memLimitKiB);
        if (!key)
            return VaultReply::failure(QStringLiteral("The vault key could not be derived."));
        // The sealed bytes are decrypted again with the new key and compared with a fresh
        // serialisation; a record that expires between the two serialisations makes the comparison
        // fail.
        const QByteArray sealed = seal(*snap, *key);
        const auto *u = reinterpret_cast<const unsigned char *>(sealed.constData());
        QByteArray body(sealed.size() - kHeaderSize - int(crypto_aead_xchacha20poly1305_ietf_ABYTES),
                        Qt::Uninitialized);
        unsigned long long bodyLen = 0;
        const bool opens = crypto_aead_xchacha20poly1305_ietf_decrypt(
                               reinterpret_cast<unsigned char *>(body.data()), &bodyLen, nullptr, u + kHeaderSize,
                               size_t(sealed.size() - kHeaderSize), u, kHeaderSize, u + 16,
                               reinterpret_cast<const unsigned char *>(key->constData()))
            == 0;
        body.resize(qsizetype(bodyLen));
        const bool same = opens && body == serialise(*snap);
        wipe(body);
        if (!same)
            return VaultReply::failure(QStringLiteral("The re-sealed vault did not verify, so the old one was kept."));
        if (!writeAtomically(norm(snapshotPath), sealed))
            return VaultReply::failure(QStringLiteral("The vault file could not be written."));
        // The session key changes only after the new file is committed, so later saves use the new
        // password.
        wipe(snap->key);
        snap->key = *key;
        return VaultReply::success();
    }
};

// A single thread means the jobs from all the coroutines below run one after another, in the order
// they were queued.
SecretVault::SecretVault(QString saltFilePath, VaultKdfCost cost) : m_engine(std::make_shared<Engine>())
{
    ensureSodium();
    m_engine->saltPath = std::move(saltFilePath);
    m_engine->cost = cost;
    m_pool.setMaxThreadCount(1);
    m_pool.setObjectName(QStringLiteral("SecretVault"));
}

// Blocks until every queued job has finished; each job also holds its own reference to the Engine.
SecretVault::~SecretVault() { m_pool.waitForDone(); }

QString SecretVault::defaultSaltPath()
{
    const auto dir = paths::localDataDir();
    // Gives an empty path when there is no local data directory.
    return dir ? paths::join({*dir, QStringLiteral("salt.txt")}) : QString();
}

QString SecretVault::defaultSnapshotPath()
{
    return paths::join({paths::appDataDir(), QStringLiteral("quillary.vault")});
}

QString SecretVault::saltFilePath() const { return m_engine->saltPath; }

QCoro::Task<VaultReply> SecretVault::initialize(QString snapshotPath, QString password)
{
    auto engine = m_engine;
    // Arguments are copied into the lambda, since the job may run after the caller's values are
    // gone.
    std::function<VaultReply()> work = [engine, snapshotPath, password] { return engine->initialize(snapshotPath, password); };
    return runInPool<VaultReply>(m_pool, std::move(work));
}

QCoro::Task<VaultReply> SecretVault::loadClient(QString snapshotPath, QString client)
{
    auto engine = m_engine;
    std::function<VaultReply()> work = [engine, snapshotPath, client] {
        QString error;
        return engine->client(snapshotPath, client, &error) ? VaultReply::success() : VaultReply::failure(error);
    };
    return runInPool<VaultReply>(m_pool, std::move(work));
}

QCoro::Task<VaultReply> SecretVault::createClient(QString snapshotPath, QString client)
{
    auto engine = m_engine;
    std::function<VaultReply()> work = [engine, snapshotPath, client] {
        Snapshot *snap = engine->snapshot(snapshotPath);
        if (!snap)
            return VaultReply::failure(kNotOpen);
        // operator[] creates an empty client, or leaves an existing one untouched, so creating the
        // same client twice succeeds both times.
        snap->clients[client];
        return VaultReply::success();
    };
    return runInPool<VaultReply>(m_pool, std::move(work));
}

QCoro::Task<VaultRecordReply> SecretVault::getStoreRecord(QString snapshotPath, QString client, QString key)
{
    auto engine = m_engine;
    std::function<VaultRecordReply()> work = [engine, snapshotPath, client, key] {
        QString error;
        Client *c = engine->client(snapshotPath, client, &error);
        if (!c)
            return VaultRecordReply{false, error, std::nullopt};
        auto it = c->find(key);
        // An expired record reads as absent but stays in memory until the next serialise.
        if (it == c->end() || expired(it->second))
            return VaultRecordReply{true, QString(), std::nullopt};
        return VaultRecordReply{true, QString(), it->second.value};
    };
    return runInPool<VaultRecordReply>(m_pool, std::move(work));
}

QCoro::Task<VaultReply> SecretVault::saveStoreRecord(QString snapshotPath, QString client, QString key,
                                                     QByteArray value, std::optional<qint64> lifetimeMs)
{
    auto engine = m_engine;
    std::function<VaultReply()> work = [engine, snapshotPath, client, key, value, lifetimeMs] {
        QString error;
        Client *c = engine->client(snapshotPath, client, &error);
        if (!c)
            return VaultReply::failure(error);
        Record record{value, std::nullopt};
        // The lifetime is relative: 60000 stores an expiry 60000 ms from now.
        if (lifetimeMs)
            record.expiresAtMs = QDateTime::currentMSecsSinceEpoch() + *lifetimeMs;
        (*c)[key] = record;
        return VaultReply::success();
    };
    return runInPool<VaultReply>(m_pool, std::move(work));
}

QCoro::Task<VaultRecordReply> SecretVault::removeStoreRecord(QString snapshotPath, QString client, QString key)
{
    auto engine = m_engine;
    std::function<VaultRecordReply()> work = [engine, snapshotPath, client, key] {
        QString error;
        Client *c = engine->client(snapshotPath, client, &error);
        if (!c)
            return VaultRecordReply{false, error, std::nullopt};
        auto it = c->find(key);
        if (it == c->end())
            return VaultRecordReply{true, QString(), std::nullopt};
        // The removed value is returned even when it had already expired.
        VaultRecordReply out{true, QString(), it->second.value};
        c->erase(it);
        return out;
    };
    return runInPool<VaultRecordReply>(m_pool, std::move(work));
}

QCoro::Task<VaultReply> SecretVaultApi::resetDamaged(QString)
{
    // Vault implementations that do not override this refuse to reset.
    co_return VaultReply::failure(QStringLiteral("This vault cannot be reset."));
}

QCoro::Task<VaultReply> SecretVault::resetDamaged(QString snapshotPath)
{
    auto engine = m_engine;
    std::function<VaultReply()> work = [engine, snapshotPath] { return engine->resetDamaged(snapshotPath); };
    return runInPool<VaultReply>(m_pool, std::move(work));
}

QCoro::Task<VaultReply> SecretVault::changePassword(QString snapshotPath, QString password)
{
    auto engine = m_engine;
    std::function<VaultReply()> work = [engine, snapshotPath, password] {
        return engine->changePassword(snapshotPath, password);
    };
    return runInPool<VaultReply>(m_pool, std::move(work));
}

QCoro::Task<VaultReply> SecretVault::save(QString snapshotPath)
{
    auto engine = m_engine;
    std::function<VaultReply()> work = [engine, snapshotPath] { return engine->save(snapshotPath); };
    return runInPool<VaultReply>(m_pool, std::move(work));
}

} // namespace qy

namespace qy {

QCoro::Task<VaultReply> SecretVaultApi::changePassword(QString, QString)
{
    // Vault implementations that do not override this refuse a password change.
    co_return VaultReply::failure(QStringLiteral("This vault cannot change its password."));
}

} // namespace qy
