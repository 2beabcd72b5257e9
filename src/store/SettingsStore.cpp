#include "store/SettingsStore.h"

#include "host/HostServices.h"

#include "common/JsText.h"
#include "store/JsonText.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QtGlobal>

#include <sqlite3.h>

#include <cmath>
#include <utility>

namespace qy {
namespace {

// sqlite3_column_text is called before sqlite3_column_bytes, so the byte count refers to the UTF-8
// form. A NULL column gives a null pointer and a null QString.
QString fromColumn(sqlite3_stmt *st, int col)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(st, col));
    const int bytes = sqlite3_column_bytes(st, col);
    return text ? QString::fromUtf8(text, bytes) : QString();
}

// Resets the statement and clears its bindings on every way out of value, setValue and remove,
// including a throw. This lets the persistent statement run again and drops its pointers into the
// caller's temporary UTF-8 buffers.
struct Reset
{
    sqlite3_stmt *st;
    ~Reset()
    {
        if (st) {
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
        }
    }
};

// Runs the SQL with no row callback. On failure it takes SQLite's message, or the generic text for
// the code when there is no message, and frees the message. error may be null.
bool exec(sqlite3 *db, const char *sql, QString *error)
{
    char *msg = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        if (error)
            *error = QString::fromUtf8(msg ? msg : sqlite3_errstr(rc));
        sqlite3_free(msg);
        return false;
    }
    return true;
}

} // namespace

QString SettingsStore::defaultPath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir(dir).filePath(QStringLiteral("settings.sqlite3"));
}

SettingsStore::SettingsStore(const QString &path)
    : SettingsStore(path, Options())
{
}

namespace {

// Extended result codes keep the primary code in the low 8 bits. For example, SQLITE_BUSY_SNAPSHOT
// (517) & 0xFF gives 5, which is SQLITE_BUSY, so extended busy and corrupt variants are classified
// like their primary codes.
int primary(int rc) { return rc & 0xFF; }

// Only these two codes lead to the file being moved aside. Every other failure leaves the file
// exactly as it is.
bool isDamage(int rc) { return primary(rc) == SQLITE_CORRUPT || primary(rc) == SQLITE_NOTADB; }

bool isLock(int rc) { return primary(rc) == SQLITE_BUSY || primary(rc) == SQLITE_LOCKED; }

// A user message is built from three of these texts: a cause (locked or refused), an outcome (kept
// values or defaults) and the matching advice.
const QString kLockedCause = QStringLiteral(
    "Quillary's settings file is in use by another program, so settings cannot be saved in this session.");
const QString kRefusedCause = QStringLiteral(
    "Settings cannot be saved on this computer: the settings file or its folder does not accept changes, or the "
    "disk is full.");
const QString kKeptValues = QStringLiteral(
    "Quillary started with your saved settings; changes you make now last only until you close it.");
const QString kDefaults = QStringLiteral(
    "Quillary started with default settings; nothing you change now will be saved.");
const QString kLockedAdvice = QStringLiteral(
    "Your settings file was left untouched. Close the other program (or restart the computer), then open Quillary "
    "again.");
const QString kRefusedAdvice = QStringLiteral(
    "Your settings file was left untouched. Free some disk space or ask IT to check the folder's permissions, then "
    "open Quillary again.");

} // namespace

SettingsStore::SettingsStore(const QString &path, Options options)
    : m_path(path), m_options(options)
{
    QString error;
    int rc = openAt(path, &error);
    if (rc == SQLITE_OK) {
        // Turning on query_only before the probe makes the probe fail the same way a read-only
        // file would, so tests reach the session-copy path.
        if (options.refuseWritesAtOpen)
            setRefuseWrites(true);
        QString writeError;
        if (probeWrites(&writeError))
            return;
        // Readable but refusing writes: keep the values, never the file.
        const bool locked = isLock(sqlite3_errcode(m_db));
        // Detaching the handle keeps closeDb from closing it. runOnMemoryCopy takes it over and
        // closes it after copying.
        sqlite3 *file = std::exchange(m_db, nullptr);
        // These statements belong to the file connection, so they are finalized here.
        // prepareStatements recreates them against the in-memory database.
        for (sqlite3_stmt **st : {&m_select, &m_upsert, &m_delete}) {
            if (*st)
                sqlite3_finalize(*st);
            *st = nullptr;
        }
        QString copyError;
        const bool copied = runOnMemoryCopy(file, &copyError);
        if (!copied)
            runOnMemoryDefaults();
        m_mode = copied ? StoreMode::SessionCopy : StoreMode::SessionDefaults;
        m_recoveryNote = QStringLiteral("Settings database refuses writes (%1); settings are kept for this session only.")
                             .arg(writeError);
        // For example, a held lock with a successful copy gives the locked cause, then the
        // kept-values sentence, then the locked advice.
        m_userMessage = (locked ? kLockedCause : kRefusedCause) + QLatin1Char(' ') + (copied ? kKeptValues : kDefaults)
            + QLatin1Char(' ') + (locked ? kLockedAdvice : kRefusedAdvice);
        return;
    }
    // A failed openAt can leave a handle, because sqlite3_open_v2 returns one even on error, as
    // well as statements that were already prepared. They are released before the retry or the
    // fallback.
    closeDb();

    if (isDamage(rc)) {
        // Not a database, or damaged: keep the old file for inspection and start afresh.
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        const QString aside = path + QStringLiteral(".corrupt-") + stamp;
        // moved is true only when the main file existed and the rename worked. It decides whether
        // the note names the file it was moved to.
        bool moved = QFile::exists(path) && QFile::rename(path, aside);
        // The -wal and -shm companion files go with the main file under the same suffix, so the
        // fresh database at path is not paired with the old journal.
        for (const char *suffix : {"-wal", "-shm"}) {
            const QString extra = path + QLatin1String(suffix);
            if (QFile::exists(extra))
                QFile::rename(extra, aside + QLatin1String(suffix));
        }
        QString retryError;
        // The retry creates an empty database at the original path. On success the mode stays
        // Persistent and there is no user message, only the recovery note.
        if (openAt(path, &retryError) == SQLITE_OK) {
            m_recoveryNote = moved
                ? QStringLiteral("Settings database could not be opened (%1); it was moved to %2 and a fresh store was started.")
                      .arg(error, QFileInfo(aside).fileName())
                : QStringLiteral("Settings database could not be opened (%1); a fresh store was started.").arg(error);
            return;
        }
        closeDb();
        runOnMemoryDefaults();
        m_mode = StoreMode::SessionDefaults;
        m_recoveryNote = QStringLiteral("Settings database could not be opened (%1); settings are kept for this session only.")
                             .arg(retryError);
        m_userMessage = kRefusedCause + QLatin1Char(' ') + kDefaults + QLatin1Char(' ') + kRefusedAdvice;
        return;
    }

    // Locked, unreadable, or the folder refuses a new file: the file is left
    // exactly as it is. When it can at least be read, the session keeps its
    // values; a lock that outlasted the wait gives defaults.
    const bool locked = isLock(rc);
    bool copied = false;
    if (!locked && QFile::exists(path)) {
        sqlite3 *file = nullptr;
        const QByteArray name = path.toUtf8();
        // This read-only connection uses the same busy timeout. runOnMemoryCopy closes it whether
        // or not the copy succeeds.
        if (sqlite3_open_v2(name.constData(), &file, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr)
            == SQLITE_OK) {
            sqlite3_busy_timeout(file, m_options.busyTimeoutMs);
            QString copyError;
            copied = runOnMemoryCopy(file, &copyError);
        } else if (file) {
            sqlite3_close_v2(file);
        }
    }
    if (!copied)
        runOnMemoryDefaults();
    m_mode = copied ? StoreMode::SessionCopy : StoreMode::SessionDefaults;
    m_recoveryNote = QStringLiteral("Settings database could not be opened (%1); settings are kept for this session only.")
                         .arg(error);
    m_userMessage = (locked ? kLockedCause : kRefusedCause) + QLatin1Char(' ') + (copied ? kKeptValues : kDefaults)
        + QLatin1Char(' ') + (locked ? kLockedAdvice : kRefusedAdvice);
}

SettingsStore::~SettingsStore() { closeDb(); }

// Returns SQLite's code, or SQLITE_CORRUPT when the quick check finds problems. For ":memory:",
// the folder and file permission steps are skipped.
int SettingsStore::openAt(const QString &file, QString *error)
{
    if (file != QLatin1String(":memory:")) {
        // Owner-only folder and file; SQLite gives its -wal and -shm files
        // the main file's mode.
        paths::makePrivateDir(QFileInfo(file).absolutePath());
        paths::ensurePrivateFile(file);
    }
    const QByteArray name = file.toUtf8();
    // FULLMUTEX puts the connection in serialized mode, so one handle can be used from several
    // threads.
    int rc = sqlite3_open_v2(name.constData(), &m_db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        *error = QString::fromUtf8(sqlite3_errstr(rc));
        return rc;
    }
    sqlite3_busy_timeout(m_db, m_options.busyTimeoutMs);
    // Large pages for a new file (the pragma is a no-op on an existing one):
    // the usage ledger is one value of about a megabyte rewritten on every
    // wrap, and with 4 KB pages that rewrite walks a chain of ~300 overflow
    // pages (about 10 ms); with 64 KB pages it takes about 1.5 ms, while a
    // small value's write stays well under a millisecond.
    for (const char *sql : {"PRAGMA page_size=65536", "PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL",
                            "CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT NOT NULL)"}) {
        // If the connection still reports SQLITE_OK after a failure, SQLITE_ERROR is returned
        // instead, so the caller never reads a failure as success.
        if (!exec(m_db, sql, error))
            return sqlite3_errcode(m_db) == SQLITE_OK ? SQLITE_ERROR : sqlite3_errcode(m_db);
    }
    // A damaged page shows up here rather than on some later read.
    sqlite3_stmt *check = nullptr;
    rc = sqlite3_prepare_v2(m_db, "PRAGMA quick_check", -1, &check, nullptr);
    if (rc != SQLITE_OK) {
        *error = QString::fromUtf8(sqlite3_errmsg(m_db));
        return rc;
    }
    rc = sqlite3_step(check);
    const QString verdict = rc == SQLITE_ROW ? fromColumn(check, 0) : QString::fromUtf8(sqlite3_errmsg(m_db));
    sqlite3_finalize(check);
    // A step error, such as a busy lock, returns its own code, so a lock during the check is not
    // counted as damage.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        *error = verdict;
        return rc;
    }
    // The first row is exactly "ok" for a healthy file. Any other text describes a problem and is
    // reported as SQLITE_CORRUPT, which sends the constructor down the move-aside path.
    if (verdict != QLatin1String("ok")) {
        *error = verdict;
        return SQLITE_CORRUPT;
    }
    if (!prepareStatements(error))
        return sqlite3_errcode(m_db) == SQLITE_OK ? SQLITE_ERROR : sqlite3_errcode(m_db);
    return SQLITE_OK;
}

bool SettingsStore::prepareStatements(QString *error)
{
    // The upsert keeps one row per key, with the later value replacing the earlier one. ?1 and ?2
    // are bound by value, setValue and remove.
    m_select = prepare("SELECT value FROM settings WHERE key = ?1");
    m_upsert = prepare("INSERT INTO settings(key, value) VALUES(?1, ?2) "
                       "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    m_delete = prepare("DELETE FROM settings WHERE key = ?1");
    if (!m_select || !m_upsert || !m_delete) {
        *error = QString::fromUtf8(sqlite3_errmsg(m_db));
        return false;
    }
    return true;
}

// Outside writeMany, each exec runs in autocommit, so the insert and the delete are each committed
// on their own.
bool SettingsStore::probeWrites(QString *error)
{
    // One real write and its removal, each committed: a read-only file, a
    // full disk or a held write lock all show up here, at start, instead of
    // in the middle of the first action.
    if (!exec(m_db, "INSERT INTO settings(key, value) VALUES('quill_storage_probe_v1', '1') "
                    "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
              error))
        return false;
    return exec(m_db, "DELETE FROM settings WHERE key = 'quill_storage_probe_v1'", error);
}

bool SettingsStore::runOnMemoryCopy(sqlite3 *src, QString *error)
{
    sqlite3 *mem = nullptr;
    bool ok = sqlite3_open_v2(":memory:", &mem, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                              nullptr)
        == SQLITE_OK;
    if (ok) {
        sqlite3_backup *backup = sqlite3_backup_init(mem, "main", src, "main");
        // A step count of -1 copies every page in one step. SQLITE_DONE means the whole source was
        // copied.
        ok = backup && sqlite3_backup_step(backup, -1) == SQLITE_DONE;
        if (backup)
            sqlite3_backup_finish(backup);
        if (!ok && error)
            *error = QString::fromUtf8(sqlite3_errmsg(mem));
    }
    sqlite3_close_v2(src);
    if (!ok) {
        if (mem)
            sqlite3_close_v2(mem);
        return false;
    }
    m_db = mem;
    QString createError;
    // The table is created when the copied source had none, for example a file with no table yet.
    // Statements are then prepared against the in-memory database.
    if (!exec(m_db, "CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT NOT NULL)", &createError)
        || !prepareStatements(&createError)) {
        closeDb();
        if (error)
            *error = createError;
        return false;
    }
    return true;
}

// The error is ignored: openAt on ":memory:" skips the file steps and yields an empty table with
// prepared statements.
void SettingsStore::runOnMemoryDefaults()
{
    closeDb();
    QString error;
    openAt(QStringLiteral(":memory:"), &error);
}

void SettingsStore::closeDb()
{
    // Statements are finalized before the connection is closed, and every pointer is set to null,
    // so calling this twice is harmless.
    for (sqlite3_stmt **st : {&m_select, &m_upsert, &m_delete}) {
        if (*st)
            sqlite3_finalize(*st);
        *st = nullptr;
    }
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

sqlite3_stmt *SettingsStore::prepare(const char *sql) const
{
    sqlite3_stmt *st = nullptr;
    // The persistent flag tells SQLite these statements stay for the life of the connection. A
    // failure returns null, and value, setValue and remove check for null before use.
    if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
        return nullptr;
    return st;
}

void SettingsStore::throwError(const char *what) const
{
    // The message includes the connection's last SQLite error, or "store closed" when m_db is
    // null.
    throw StoreError(std::string("Settings could not be saved (") + what + "): "
                     + (m_db ? sqlite3_errmsg(m_db) : "store closed"));
}

std::optional<QString> SettingsStore::value(const QString &key) const
{
    // No statement means the store has no usable database, so the read counts as absent instead of
    // throwing.
    if (!m_select)
        return std::nullopt;
    Reset guard{m_select};
    const QByteArray k = key.toUtf8();
    sqlite3_bind_text(m_select, 1, k.constData(), int(k.size()), SQLITE_STATIC);
    // Both SQLITE_DONE (no such key) and any step error give nullopt, which keeps reads from ever
    // throwing.
    if (sqlite3_step(m_select) != SQLITE_ROW)
        return std::nullopt;
    return fromColumn(m_select, 0);
}

void SettingsStore::setValue(const QString &key, const QString &value)
{
    if (!m_upsert)
        throwError("write");
    Reset guard{m_upsert};
    const QByteArray k = key.toUtf8();
    const QByteArray v = value.toUtf8();
    sqlite3_bind_text(m_upsert, 1, k.constData(), int(k.size()), SQLITE_STATIC);
    sqlite3_bind_text(m_upsert, 2, v.constData(), int(v.size()), SQLITE_STATIC);
    // Outside writeMany, each step commits on its own. A refused write, such as query_only, a full
    // disk or a lock after the timeout, throws StoreError.
    if (sqlite3_step(m_upsert) != SQLITE_DONE)
        throwError("write");
}

void SettingsStore::remove(const QString &key)
{
    if (!m_delete)
        throwError("remove");
    Reset guard{m_delete};
    const QByteArray k = key.toUtf8();
    sqlite3_bind_text(m_delete, 1, k.constData(), int(k.size()), SQLITE_STATIC);
    if (sqlite3_step(m_delete) != SQLITE_DONE)
        throwError("remove");
}

QStringList SettingsStore::keys() const
{
    QStringList out;
    if (!m_db)
        return out;
    sqlite3_stmt *st = nullptr;
    // Keys come back in binary order. A failed prepare gives an empty list, and a failing step
    // ends the list early.
    if (sqlite3_prepare_v2(m_db, "SELECT key FROM settings ORDER BY key", -1, &st, nullptr) != SQLITE_OK)
        return out;
    while (sqlite3_step(st) == SQLITE_ROW)
        out.append(fromColumn(st, 0));
    sqlite3_finalize(st);
    return out;
}

void SettingsStore::forEach(const std::function<void(const QString &, const QString &)> &visit) const
{
    if (!m_db)
        return;
    // Collect first: the visitor may remove keys, which must not disturb the scan.
    std::vector<std::pair<QString, QString>> rows;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT key, value FROM settings ORDER BY key", -1, &st, nullptr) != SQLITE_OK)
        return;
    while (sqlite3_step(st) == SQLITE_ROW)
        rows.emplace_back(fromColumn(st, 0), fromColumn(st, 1));
    sqlite3_finalize(st);
    for (const auto &[k, v] : rows)
        visit(k, v);
}

void SettingsStore::writeMany(const std::vector<std::pair<QString, QString>> &values)
{
    QString error;
    // BEGIN IMMEDIATE takes the write lock up front, so a held lock fails here, before any value
    // is written.
    if (!m_db || !exec(m_db, "BEGIN IMMEDIATE", &error))
        throwError("begin");
    // If any setValue throws, everything written so far in the batch is rolled back. With three
    // pairs and a failure on the second, none of the three is stored.
    try {
        for (const auto &[k, v] : values)
            setValue(k, v);
    } catch (...) {
        exec(m_db, "ROLLBACK", nullptr);
        throw;
    }
    if (!exec(m_db, "COMMIT", &error)) {
        exec(m_db, "ROLLBACK", nullptr);
        throwError("commit");
    }
}

QString SettingsStore::readText(const QString &key, const QString &fallback) const
{
    auto v = value(key);
    return v ? *v : fallback;
}

bool SettingsStore::readFlag(const QString &key) const
{
    auto v = value(key);
    // Any stored text other than "1", including "true" or "0", reads as false, just as an absent
    // key does.
    return v && *v == QLatin1String("1");
}

bool SettingsStore::readFlagDefault(const QString &key, bool defaultValue) const
{
    auto v = value(key);
    // An absent key gives defaultValue; a present one is true only for "1".
    return v ? *v == QLatin1String("1") : defaultValue;
}

void SettingsStore::writeFlag(const QString &key, bool value)
{
    setValue(key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

double SettingsStore::readNumber(const QString &key, double fallback) const
{
    auto v = value(key);
    if (!v || v->isEmpty())
        return fallback;
    const double n = toJsNumber(QStringView(*v));
    // Zero is treated like absence, so readNumber(key, 5) on a stored "0" returns 5. Text that
    // converts to NaN also returns the fallback.
    if (std::isnan(n) || n == 0.0)
        return fallback;
    return n;
}

QJsonValue SettingsStore::readJson(const QString &key, const QJsonValue &fallback) const
{
    auto v = value(key);
    if (!v || v->isEmpty())
        return fallback;
    auto parsed = parseAnyJson(*v);
    // A stored value that does not parse gives the fallback, with no error reported.
    return parsed ? *parsed : fallback;
}

void SettingsStore::writeJson(const QString &key, const QJsonValue &value)
{
    // The value is written as compact JSON with object keys in QJsonObject's own order.
    setValue(key, jsonStringify(value));
}

void SettingsStore::setRefuseWrites(bool refuse)
{
    // query_only makes later writes on this connection fail. The exec result is ignored, and the
    // call does nothing when there is no database.
    if (m_db)
        exec(m_db, refuse ? "PRAGMA query_only=1" : "PRAGMA query_only=0", nullptr);
}

} // namespace qy
