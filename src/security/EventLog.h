#pragma once
// The audit-safe local event log (`quill_event_log_v1`): what managers,
// administrators and the background sync did, newest first, at most 500
// records {id, ts, scope, action, details}. It never holds content: the
// members apiKey, transcript, wrapNotes, policyText, qaJson and resultText are
// removed from the details before anything is stored.
//
// Reading always merges in the QA history so that the audit runs
// ("manager"/"qa_run", one per ticket) survive when either list lost them.

#include "app/HostInterfaces.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QStringList>

#include <functional>

namespace qy {

class SettingsStore;
struct AppContext;

inline constexpr int kEventLogCap = 500;

// The details as stored: the six content members removed (top level only).
QJsonObject stripEventDetails(const QJsonObject &details);

// Field order of event records in exports and displayed JSON.
const QStringList &eventRecordOrder();
// The list as JSON indented by 2 spaces with the record fields in order.
QString eventLogJson(const QJsonArray &list);

// "Export log": the list as indented JSON through the file-save action.
struct EventLogExport
{
    bool saved = false;
    // For the error line when the save failed; "" when it was saved or the
    // user cancelled the save.
    QString failure;
};
EventLogExport exportEventLog(FileSave *fileSave, const QString &fileName, const QJsonArray &events);

class EventLog : public QObject, public EventSink
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    EventLog(SettingsStore &store, Clock now, QObject *parent = nullptr);
    // Uses the context's store and clock (both must be set).
    explicit EventLog(AppContext &ctx, QObject *parent = nullptr);

    // Records an event and returns the new list, newest first. Audit runs
    // ("manager"/"qa_run") replace the earlier audit of the same ticket. A
    // store that refuses the write is reported with a warning only: logging
    // never breaks the action that logs.
    QJsonArray recordEvent(const QString &scope, const QString &action, const QJsonObject &details);

    // EventSink
    void logEvent(const QString &scope, const QString &action, const QJsonObject &details) override;

    // The stored list merged with the QA history (a stored value that is not
    // a list reads as empty).
    QJsonArray readEventLog() const;
    // Writes the first 500 records and the audit runs among them as the QA
    // history. Throws qy::StoreError.
    void storeEventLog(const QJsonArray &list);

    // "Clear log": empties the event log and the QA history, prunes, then
    // records "admin"/"event_log_cleared", which is then the only record.
    QJsonArray clearEventLog(const QString &workspaceId);

    // The start-up step: the merged list is stored back when not empty, then
    // audit runs older than 14 days leave the event log (the QA history keeps
    // them). Returns the list for the screen.
    QJsonArray startUp();

    // The manager dashboard's refresh: audit runs older than `days` leave the
    // event log (the QA history keeps them). Returns the list for the screen.
    QJsonArray pruneRecentAudits(int days);

    // The last list produced by any of the operations above.
    const QJsonArray &events() const { return m_events; }

signals:
    void eventsChanged(const QJsonArray &events);

private:
    void publish(const QJsonArray &list);
    void storeKeepingHistory(const QJsonArray &list, const QJsonArray &previousHistory, const QJsonObject *newRun);

    SettingsStore &m_store;
    Clock m_now;
    QJsonArray m_events;
};

} // namespace qy
