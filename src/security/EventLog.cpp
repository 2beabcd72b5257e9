/*
 * Keeps the audit event list in the settings store under key::eventLog, newest first and capped at
 * kEventLogCap, and lets an optional EventLogCompanion take part in merging, placing, storing,
 * clearing and pruning. Each operation that changes the list reads the merged list, writes the
 * result back, turns a StoreError into a warning and then publishes the resulting list, which
 * updates m_events and emits eventsChanged. The free functions strip content members from details,
 * order record fields, and render a list as indented JSON or save it as an export file.
 */
#include "security/EventLog.h"

#include "common/JsonLists.h"
#include "common/JsText.h"
#include "context/AppContext.h"
#include "store/JsonText.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"

namespace qy {
namespace {

// A stored value that is missing or is not an array reads as an empty list.
QJsonArray readStoredList(const SettingsStore &store)
{
    const QJsonValue v = store.readJson(key::eventLog);
    return v.isArray() ? v.toArray() : QJsonArray();
}

} // namespace

QJsonObject stripEventDetails(const QJsonObject &details)
{
    // Members are removed by top-level name only, so a nested object that holds an apiKey member
    // keeps it. Names that are absent from details are skipped.
    static const char *const contentMembers[] = {"apiKey", "transcript", "wrapNotes",
                                                 "policyText", "qaJson", "resultText"};
    QJsonObject out = details;
    for (const char *m : contentMembers)
        out.remove(QLatin1String(m));
    return out;
}

QStringList eventRecordOrder(const QStringList &detailOrder)
{
    // Example: detailOrder {"runId"} gives id, ts, scope, action, details, runId, with detail
    // names in the order given.
    QStringList o = {QStringLiteral("id"), QStringLiteral("ts"), QStringLiteral("scope"), QStringLiteral("action"),
                     QStringLiteral("details")};
    o += detailOrder;
    return o;
}

QString eventLogJson(const QJsonArray &list, const QStringList &detailOrder)
{
    return prettyJsonOrdered(list, eventRecordOrder(detailOrder));
}

EventLogExport exportEventLog(FileSave *fileSave, const QString &fileName, const QJsonArray &events,
                              const QStringList &detailOrder)
{
    EventLogExport out;
    // With no file-save action the result is saved false with an empty failure, so no error line
    // is shown.
    if (!fileSave)
        return out;
    QString error;
    bool threw = false;
    // A throwing save is caught here, so it never reaches the button handler, and it counts as a
    // failure even without error text.
    try {
        out.saved = fileSave->save(fileName, eventLogJson(events, detailOrder).toUtf8(), QStringLiteral("text/plain;charset=utf-8"),
                                   &error)
                        .has_value();
    } catch (...) {
        threw = true;
    }
    // A save that yields nothing with an empty error is a cancel and leaves failure empty.
    // Example: error "Disk full." gives "Event log export failed: Disk full. Choose another folder
    // and try again.", because trailing dots are cut so the sentence cannot end in "..".
    if (!out.saved && (threw || !error.isEmpty())) {
        QString why = error.isEmpty() ? QStringLiteral("the file could not be written")
                                      : jsTrim(QStringView(error).left(200));
        while (why.endsWith(QLatin1Char('.')))
            why.chop(1);
        out.failure = QStringLiteral("Event log export failed: %1. Choose another folder and try again.").arg(why);
    }
    return out;
}

EventLog::EventLog(SettingsStore &store, Clock now, QObject *parent)
    : QObject(parent), m_store(store), m_now(std::move(now))
{
    // Loaded here so events() already holds the list before any operation runs.
    m_events = readEventLog();
}

EventLog::EventLog(AppContext &ctx, QObject *parent)
    : EventLog(*ctx.store, ctx.now, parent)
{
}

void EventLog::setCompanion(EventLogCompanion *companion)
{
    m_companion = companion;
    // Reloaded because a companion changes the merged view. No eventsChanged is emitted here.
    m_events = readEventLog();
}

QJsonArray EventLog::readEventLog() const
{
    const QJsonArray stored = readStoredList(m_store);
    return m_companion ? m_companion->merged(stored) : stored;
}

void EventLog::storeEventLog(const QJsonArray &list)
{
    // Only the first kEventLogCap records are written, but the companion receives the uncut list
    // through replaced(). A StoreError from writeJson reaches the caller.
    m_store.writeJson(key::eventLog, firstN(list, kEventLogCap));
    if (m_companion)
        m_companion->replaced(list);
}

QJsonArray EventLog::recordEvent(const QString &scope, const QString &action, const QJsonObject &details)
{
    QJsonObject record;
    record.insert(QStringLiteral("id"), newUuid());
    record.insert(QStringLiteral("ts"), isoUtcMs(m_now()));
    record.insert(QStringLiteral("scope"), scope);
    record.insert(QStringLiteral("action"), action);
    // Details are stripped before the record goes anywhere, so neither the store, the companion
    // nor the published list sees content members.
    record.insert(QStringLiteral("details"), stripEventDetails(details));

    QJsonArray list;
    try {
        const QJsonArray current = readEventLog();
        std::optional<QJsonArray> placed;
        // An empty optional from the companion falls through to the default placement: the record
        // first, then the current list, cut to the cap.
        if (m_companion)
            placed = m_companion->withRecord(current, record);
        if (placed) {
            list = std::move(*placed);
        } else {
            list.append(record);
            for (const QJsonValue &v : current)
                list.append(v);
            list = firstN(list, kEventLogCap);
        }
        // The record pointer tells the companion which entry is new; startUp passes null for a
        // plain write-back.
        storeList(list, &record);
    } catch (const StoreError &e) {
        qWarning("Quillary event log: %s/%s not stored: %s", qPrintable(scope), qPrintable(action), e.what());
        // If reading threw before any list was built, the event is shown on top of the last
        // published list. If storing threw after the list was built, that list is still published
        // even though it was not stored.
        if (list.isEmpty()) {
            list = m_events;
            list.prepend(record);
        }
    }
    publish(list);
    return list;
}

void EventLog::storeList(const QJsonArray &list, const QJsonObject *added)
{
    m_store.writeJson(key::eventLog, firstN(list, kEventLogCap));
    if (m_companion)
        m_companion->stored(list, added);
}

void EventLog::logEvent(const QString &scope, const QString &action, const QJsonObject &details)
{
    // The returned list is discarded here; subscribers still receive it through eventsChanged.
    recordEvent(scope, action, details);
}

QJsonArray EventLog::clearEventLog(const QString &workspaceId)
{
    try {
        // A failed clear only warns, and the clear event is then recorded on top of whatever list
        // is still stored.
        m_store.writeJson(key::eventLog, QJsonArray());
        if (m_companion)
            m_companion->cleared(m_now());
    } catch (const StoreError &e) {
        qWarning("Quillary event log: clear not stored: %s", e.what());
    }
    QJsonObject details;
    details.insert(QStringLiteral("workspaceId"), workspaceId);
    return recordEvent(QStringLiteral("admin"), QStringLiteral("event_log_cleared"), details);
}

QJsonArray EventLog::startUp()
{
    QJsonArray list = readEventLog();
    try {
        // An empty merged list is not written back, so start-up never replaces the stored value
        // with an empty array.
        if (!list.isEmpty())
            storeList(list, nullptr);
        // The companion's list replaces the merged one for display. If either step throws, the
        // list last assigned is published.
        if (m_companion)
            list = m_companion->startUp(m_now());
    } catch (const StoreError &e) {
        qWarning("Quillary event log: start-up merge not stored: %s", e.what());
    }
    publish(list);
    return list;
}

QJsonArray EventLog::pruneRecentAudits(int days)
{
    QJsonArray list = readEventLog();
    try {
        // Without a companion nothing is pruned, and the log is simply read again and republished.
        if (m_companion)
            list = m_companion->pruned(days, m_now());
    } catch (const StoreError &e) {
        qWarning("Quillary event log: prune not stored: %s", e.what());
    }
    publish(list);
    return list;
}

QStringList EventLog::detailOrder() const { return m_companion ? m_companion->detailOrder() : QStringList(); }

QString EventLog::toJson(const QJsonArray &list) const { return eventLogJson(list, detailOrder()); }

void EventLog::publish(const QJsonArray &list)
{
    // m_events is the cache behind events(), and the signal carries that same list.
    m_events = list;
    emit eventsChanged(m_events);
}

} // namespace qy
