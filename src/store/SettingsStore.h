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

class SettingsStore
{
public:
    // Opens (creating when missing) the store at path. A file that is not a
    // database or is corrupt is moved aside with a timestamp suffix and a fresh
    // store is started; recoveryNote() then says what happened. When even a
    // fresh file can't be created the store runs in memory for this session.
    explicit SettingsStore(const QString &path);
    ~SettingsStore();
    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;

    // settings.sqlite3 in the per-user application data directory.
    static QString defaultPath();

    QString path() const { return m_path; }
    bool isPersistent() const { return m_persistent; }
    QString recoveryNote() const { return m_recoveryNote; }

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
    bool openAt(const QString &file, QString *error);
    void closeDb();
    sqlite3_stmt *prepare(const char *sql) const;
    [[noreturn]] void throwError(const char *what) const;

    QString m_path;
    QString m_recoveryNote;
    bool m_persistent = true;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_select = nullptr;
    sqlite3_stmt *m_upsert = nullptr;
    sqlite3_stmt *m_delete = nullptr;
};

} // namespace qy
