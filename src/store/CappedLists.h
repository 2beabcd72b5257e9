#pragma once
// Stored lists whose owner keeps them to a fixed number of records, newest
// first (the event log, the QA history, the diagnostic log, the usage ledger,
// the policy library ...). The start-up size rules must never delete such a
// list: near its cap it is legitimately large, and deleting it loses records
// nobody can bring back. Instead it is trimmed to its cap, keeping the newest
// records.
//
// The boot guard knows nothing of the owners: each owner registers its list
// here (the application wiring collects the registrations before the guard
// runs), so a later subsystem adds its list without the guard changing.

#include <QList>
#include <QString>

#include <functional>

namespace qy {

class SettingsStore;

struct CappedList
{
    QString key;
    int cap = 0;
};

class CappedLists
{
public:
    // Registers (or re-registers with a new cap) the list stored under key.
    void add(const QString &key, int cap);
    bool contains(const QString &key) const { return find(key) != nullptr; }
    const CappedList *find(const QString &key) const;
    const QList<CappedList> &lists() const { return m_lists; }

private:
    QList<CappedList> m_lists;
};

// What trimming a stored list did.
enum class TrimOutcome {
    Kept,       // already within its cap: left untouched
    Trimmed,    // cut to its first `cap` records and written back
    Unreadable, // not a JSON list here: left to its owner, which reads it as
                // empty and replaces it at its next write
    Failed,     // the store refused the write; the value stays as it was
};

// Keeps the first `cap` records (the newest) of the JSON list stored as
// `value` under key. Never deletes anything and never throws.
TrimOutcome trimStoredList(SettingsStore &store, const QString &key, const QString &value, int cap);

} // namespace qy
