#include "store/SettingsStore.h"

#include "app/HostServices.h"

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

namespace qy {
namespace {

QString fromColumn(sqlite3_stmt *st, int col)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(st, col));
    const int bytes = sqlite3_column_bytes(st, col);
    return text ? QString::fromUtf8(text, bytes) : QString();
}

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
    : m_path(path)
{
    QString error;
    if (openAt(path, &error))
        return;
    closeDb();
    // Not a database, or damaged: keep the old file for inspection and start afresh.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString aside = path + QStringLiteral(".corrupt-") + stamp;
    bool moved = QFile::exists(path) && QFile::rename(path, aside);
    for (const char *suffix : {"-wal", "-shm"}) {
        const QString extra = path + QLatin1String(suffix);
        if (QFile::exists(extra))
            QFile::rename(extra, aside + QLatin1String(suffix));
    }
    QString retryError;
    if (openAt(path, &retryError)) {
        m_recoveryNote = moved
            ? QStringLiteral("Settings database could not be opened (%1); it was moved to %2 and a fresh store was started.")
                  .arg(error, QFileInfo(aside).fileName())
            : QStringLiteral("Settings database could not be opened (%1); a fresh store was started.").arg(error);
        return;
    }
    closeDb();
    m_persistent = false;
    QString memError;
    openAt(QStringLiteral(":memory:"), &memError);
    m_recoveryNote = QStringLiteral("Settings database could not be opened (%1); settings are kept for this session only.")
                         .arg(retryError);
}

SettingsStore::~SettingsStore() { closeDb(); }

bool SettingsStore::openAt(const QString &file, QString *error)
{
    if (file != QLatin1String(":memory:")) {
        // Owner-only folder and file; SQLite gives its -wal and -shm files
        // the main file's mode.
        paths::makePrivateDir(QFileInfo(file).absolutePath());
        paths::ensurePrivateFile(file);
    }
    const QByteArray name = file.toUtf8();
    int rc = sqlite3_open_v2(name.constData(), &m_db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        *error = QString::fromUtf8(sqlite3_errstr(rc));
        return false;
    }
    sqlite3_busy_timeout(m_db, 2000);
    if (!exec(m_db, "PRAGMA journal_mode=WAL", error) || !exec(m_db, "PRAGMA synchronous=NORMAL", error)
        || !exec(m_db, "CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT NOT NULL)", error))
        return false;
    // A damaged page shows up here rather than on some later read.
    sqlite3_stmt *check = nullptr;
    rc = sqlite3_prepare_v2(m_db, "PRAGMA quick_check", -1, &check, nullptr);
    if (rc != SQLITE_OK) {
        *error = QString::fromUtf8(sqlite3_errmsg(m_db));
        return false;
    }
    rc = sqlite3_step(check);
    const QString verdict = rc == SQLITE_ROW ? fromColumn(check, 0) : QString::fromUtf8(sqlite3_errmsg(m_db));
    sqlite3_finalize(check);
    if (verdict != QLatin1String("ok")) {
        *error = verdict;
        return false;
    }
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

void SettingsStore::closeDb()
{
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
    if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
        return nullptr;
    return st;
}

void SettingsStore::throwError(const char *what) const
{
    throw StoreError(std::string("Settings could not be saved (") + what + "): "
                     + (m_db ? sqlite3_errmsg(m_db) : "store closed"));
}

std::optional<QString> SettingsStore::value(const QString &key) const
{
    if (!m_select)
        return std::nullopt;
    Reset guard{m_select};
    const QByteArray k = key.toUtf8();
    sqlite3_bind_text(m_select, 1, k.constData(), int(k.size()), SQLITE_STATIC);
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
    if (!m_db || !exec(m_db, "BEGIN IMMEDIATE", &error))
        throwError("begin");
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
    return v && *v == QLatin1String("1");
}

bool SettingsStore::readFlagDefault(const QString &key, bool defaultValue) const
{
    auto v = value(key);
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
    return parsed ? *parsed : fallback;
}

void SettingsStore::writeJson(const QString &key, const QJsonValue &value)
{
    setValue(key, jsonStringify(value));
}

void SettingsStore::setRefuseWrites(bool refuse)
{
    if (m_db)
        exec(m_db, refuse ? "PRAGMA query_only=1" : "PRAGMA query_only=0", nullptr);
}

} // namespace qy
