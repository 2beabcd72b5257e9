#pragma once
// The per-user settings store: one SQLite file, one table of text values.
// Every write is its own committed transaction before the call returns; a
// refused write throws StoreError to the calling action. Reads never throw:
// a failing read counts as absent.

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qy {

class StoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// How the store keeps what is written.
enum class StoreMode {
    // The settings file: every write is on disk when the call returns.
    Persistent,
    // The settings file could be read but refuses writes (read-only file or
    // folder, full disk, another program holding the write lock): its values
    // were copied into memory, writes last for this session only, and the
    // file is never touched.
    SessionCopy,
    // The settings file could not be opened at all (locked, unreadable): the
    // session runs on defaults in memory and the file is never touched.
    SessionDefaults,
};

class SettingsStore
{
public:
    struct Options
    {
        // How long an open or a write waits for another program's lock
        // before giving up. A lock is not damage: it is waited out, never
        // answered by moving the file aside.
        int busyTimeoutMs = 5000;
        // Makes the file refuse writes from the moment it is opened, the way
        // a read-only file or a full disk does (tests).
        bool refuseWritesAtOpen = false;
    };

    // Opens (creating when missing) the store at path. Only a file that
    // SQLite reports as corrupt or not a database (or that fails its quick
    // check) is moved aside with a timestamp suffix, and a fresh store is
    // started; recoveryNote() then says what happened. A file that is locked,
    // unreadable or refuses writes is left exactly as it is and the session
    // runs in memory (see StoreMode); userMessage() then says so in words for
    // the user.
    explicit SettingsStore(const QString &path);
    SettingsStore(const QString &path, Options options);
    ~SettingsStore();
    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;

    // settings.sqlite3 in the per-user application data directory.
    static QString defaultPath();

    QString path() const { return m_path; }
    StoreMode mode() const { return m_mode; }
    bool isPersistent() const { return m_mode == StoreMode::Persistent; }
    // Technical note for the console and the diagnostic log: what happened
    // at open when it was not a plain open ("" otherwise).
    QString recoveryNote() const { return m_recoveryNote; }
    // Plain words for the user when settings cannot be saved this session
    // ("" while the store is persistent).
    QString userMessage() const { return m_userMessage; }

    // Raw access.
    std::optional<QString> value(const QString &key) const;
    bool contains(const QString &key) const { return value(key).has_value(); }
    void setValue(const QString &key, const QString &value);
    void remove(const QString &key);
    QStringList keys() const;
    // Visits every stored entry (key, value) without copying the whole table.
    void forEach(const std::function<void(const QString &, const QString &)> &visit) const;
    // Writes several values in one transaction (the close-state save).
    void writeMany(const std::vector<std::pair<QString, QString>> &values);

    // The six operations with the product's read rules.
    QString readText(const QString &key, const QString &fallback = QString()) const;
    void writeText(const QString &key, const QString &value) { setValue(key, value); }
    bool readFlag(const QString &key) const;                          // true exactly when "1"
    bool readFlagDefault(const QString &key, bool defaultValue) const; // absent -> default
    void writeFlag(const QString &key, bool value);
    // Absent, empty, zero or not a number -> fallback.
    double readNumber(const QString &key, double fallback) const;
    // Absent, empty or unparsable -> fallback (silently).
    QJsonValue readJson(const QString &key, const QJsonValue &fallback = QJsonValue()) const;
    void writeJson(const QString &key, const QJsonValue &value);

    // Makes the database refuse writes the way a full or locked-down disk
    // does; used to exercise the error paths of the actions.
    void setRefuseWrites(bool refuse);

private:
    // SQLite's result code of the open (SQLITE_OK on success); error gets
    // the text. A failed quick check reports SQLITE_CORRUPT.
    int openAt(const QString &file, QString *error);
    bool prepareStatements(QString *error);
    bool probeWrites(QString *error);
    // Copies the database held in src into a new in-memory database, which
    // becomes the store. src is closed either way.
    bool runOnMemoryCopy(sqlite3 *src, QString *error);
    void runOnMemoryDefaults();
    void closeDb();
    sqlite3_stmt *prepare(const char *sql) const;
    [[noreturn]] void throwError(const char *what) const;

    QString m_path;
    Options m_options;
    QString m_recoveryNote;
    QString m_userMessage;
    StoreMode m_mode = StoreMode::Persistent;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_select = nullptr;
    sqlite3_stmt *m_upsert = nullptr;
    sqlite3_stmt *m_delete = nullptr;
};

} // namespace qy
