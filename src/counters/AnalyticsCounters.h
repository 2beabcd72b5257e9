#pragma once
// The device's running counters (`quill_analytics`): wraps this week, QA
// runs with their latest and average score, copies, exports and the last
// configuration sync. Counts and times only, never content.
//
// The record is kept as a JSON object because a stored record replaces the
// defaults whole: fields a stored record lacks stay absent rather than being
// filled in, exactly as other builds of the product read it.

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>

#include <functional>

namespace qy {

class SettingsStore;

class AnalyticsCounters
{
public:
    using Clock = std::function<QDateTime()>;

    // Loads the record and applies the week restart (storing the record when
    // that changed it). A failing store write at start is not fatal.
    AnalyticsCounters(SettingsStore &store, Clock now);

    // A fresh record with its defaults for the given week key.
    static QJsonObject freshRecord(const QString &weekKey);
    // The stored record when it parses as a JSON object, else a fresh one.
    static QJsonObject readRecord(const SettingsStore &store, const QString &weekKey);
    // The week restart on a record: when `wrapsWeekKey` differs from the
    // current week key, `wrapsGenerated` restarts at 0 and the key moves on.
    static QJsonObject withWeekRestart(QJsonObject record, const QString &weekKey);

    const QJsonObject &current() const { return m_record; }
    QString currentWeekKey() const;

    // Re-reads the stored record (the dashboard's manual refresh).
    const QJsonObject &reload();

    // Copies the current record, applies the change to the copy, makes it
    // current and stores it at once. A refused write throws qy::StoreError
    // (the record stays current in memory for this session).
    const QJsonObject &update(const std::function<void(QJsonObject &)> &change);

    // The common changes.
    const QJsonObject &countWrap();   // week restart, +1, stamps lastGeneratedAt
    const QJsonObject &countCopy();   // copies + 1
    const QJsonObject &countExport(); // exports + 1
    // A finished QA run: the run count and average come from the audit list.
    const QJsonObject &recordQaRun(int qaRuns, double avgQaScore, double lastQaScore);
    // The manager's month-data clear: QA fields back to their defaults.
    const QJsonObject &resetQa();
    // A configuration sync that applied the given version.
    const QJsonObject &recordRemoteSync(const QJsonValue &configVersion);

private:
    SettingsStore &m_store;
    Clock m_now;
    QJsonObject m_record;
};

} // namespace qy
