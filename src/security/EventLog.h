#pragma once
// The audit-safe local event log (`quill_event_log_v1`): what managers,
// administrators and the background sync did, newest first, at most 500
// records {id, ts, scope, action, details}. It never holds content: the
// members apiKey, transcript, wrapNotes, policyText, qaJson and resultText are
// removed from the details before anything is stored.
//
// A later subsystem that keeps some of these records in a list of its own
// joins in through an EventLogCompanion registered at start (the QA run's
// history keeps the audit runs that way); the log itself knows nothing of it.

#include "host/HostInterfaces.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

namespace qy {

class SettingsStore;
struct AppContext;

// The event list's cap: the stored log and every list merged for it keep at
// most this many records.
inline constexpr int kEventLogCap = 500;

// The details as stored: the six content members removed (top level only).
QJsonObject stripEventDetails(const QJsonObject &details);

// Field order of event records in exports and displayed JSON: the record's
// own fields, then `detailOrder` (a companion's detail fields).
QStringList eventRecordOrder(const QStringList &detailOrder = {});
// The list as JSON indented by 2 spaces with the record fields in order.
QString eventLogJson(const QJsonArray &list, const QStringList &detailOrder = {});

// "Export log": the list as indented JSON through the file-save action.
struct EventLogExport
{
    bool saved = false;
    // For the error line when the save failed; "" when it was saved or the
    // user cancelled the save.
    QString failure;
};
EventLogExport exportEventLog(FileSave *fileSave, const QString &fileName, const QJsonArray &events,
                              const QStringList &detailOrder = {});

// A subsystem that keeps some records of the log in a list of its own, and so
// takes part in how the log reads, adds, stores, clears and prunes. Its
// members run inside the log's own error handling: a qy::StoreError they
// throw is handled as the log's own write failure would be.
class EventLogCompanion
{
public:
    virtual ~EventLogCompanion() = default;
    // The stored list merged with the companion's own list.
    virtual QJsonArray merged(const QJsonArray &stored) const = 0;
    // The list with a new record put in; nothing to leave it to the log
    // (the record first, the list cut to the cap).
    virtual std::optional<QJsonArray> withRecord(const QJsonArray &list, const QJsonObject &record) const = 0;
    // The log has just stored `list` (after adding `added`, or, when null,
    // storing back what it read): keep the companion's list in step.
    virtual void stored(const QJsonArray &list, const QJsonObject *added) = 0;
    // The log's list was replaced outright (storeEventLog).
    virtual void replaced(const QJsonArray &list) = 0;
    // The log was emptied ("Clear log").
    virtual void cleared(const QDateTime &now) = 0;
    // The start-up step after the log stored its merged list; returns the
    // list for the screen.
    virtual QJsonArray startUp(const QDateTime &now) = 0;
    // The companion's records older than `days` leave the log (its own list
    // keeps them); returns the list for the screen.
    virtual QJsonArray pruned(int days, const QDateTime &now) = 0;
    // Detail fields shown first in exports, after the record's own fields.
    virtual QStringList detailOrder() const { return {}; }
};

class EventLog : public QObject, public EventSink
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    EventLog(SettingsStore &store, Clock now, QObject *parent = nullptr);
    // Uses the context's store and clock (both must be set).
    explicit EventLog(AppContext &ctx, QObject *parent = nullptr);

    // Registered once at start, before the log is used; null removes it. The
    // companion must outlive the log (or be removed first).
    void setCompanion(EventLogCompanion *companion);
    EventLogCompanion *companion() const { return m_companion; }

    // Records an event and returns the new list, newest first (the companion
    // may place it otherwise: an audit run replaces the earlier audit of the
    // same ticket). A store that refuses the write is reported with a warning
    // only: logging never breaks the action that logs.
    QJsonArray recordEvent(const QString &scope, const QString &action, const QJsonObject &details);

    // EventSink
    void logEvent(const QString &scope, const QString &action, const QJsonObject &details) override;

    // The stored list merged with the companion's (a stored value that is
    // not a list reads as empty).
    QJsonArray readEventLog() const;
    // Writes the first 500 records; the companion's list follows. Throws
    // qy::StoreError.
    void storeEventLog(const QJsonArray &list);

    // "Clear log": empties the event log (and the companion's list), then
    // records "admin"/"event_log_cleared", which is then the only record.
    QJsonArray clearEventLog(const QString &workspaceId);

    // The start-up step: the merged list is stored back when not empty, then
    // the companion's start-up step runs (audit runs older than 14 days leave
    // the event log; the QA history keeps them). Returns the list for the
    // screen.
    QJsonArray startUp();

    // The manager dashboard's refresh: the companion's records older than
    // `days` (audit runs) leave the event log; its own list keeps them.
    // Returns the list for the screen.
    QJsonArray pruneRecentAudits(int days);

    // The list as indented JSON with the companion's detail fields in order.
    QString toJson(const QJsonArray &list) const;
    QStringList detailOrder() const;

    // The last list produced by any of the operations above.
    const QJsonArray &events() const { return m_events; }

signals:
    void eventsChanged(const QJsonArray &events);

private:
    void publish(const QJsonArray &list);
    void storeList(const QJsonArray &list, const QJsonObject *added);

    SettingsStore &m_store;
    Clock m_now;
    QJsonArray m_events;
    EventLogCompanion *m_companion = nullptr;
};

} // namespace qy
