#include "security/EventLog.h"

#include "app/AppContext.h"
#include "common/JsText.h"
#include "qa/QaHistory.h"
#include "store/JsonText.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"

namespace qy {
namespace {


QJsonArray readStoredList(const SettingsStore &store)
{
    const QJsonValue v = store.readJson(key::eventLog);
    return v.isArray() ? v.toArray() : QJsonArray();
}

bool containsId(const QJsonArray &list, const QJsonValue &id)
{
    for (const QJsonValue &v : list) {
        if (v.toObject().value(QStringLiteral("id")) == id)
            return true;
    }
    return false;
}

} // namespace

QJsonObject stripEventDetails(const QJsonObject &details)
{
    static const char *const contentMembers[] = {"apiKey", "transcript", "wrapNotes",
                                                 "policyText", "qaJson", "resultText"};
    QJsonObject out = details;
    for (const char *m : contentMembers)
        out.remove(QLatin1String(m));
    return out;
}

const QStringList &eventRecordOrder()
{
    static const QStringList order = [] {
        QStringList o = {QStringLiteral("id"), QStringLiteral("ts"), QStringLiteral("scope"),
                         QStringLiteral("action"), QStringLiteral("details")};
        o += qaRunDetailOrder();
        return o;
    }();
    return order;
}

QString eventLogJson(const QJsonArray &list) { return prettyJsonOrdered(list, eventRecordOrder()); }

EventLogExport exportEventLog(FileSave *fileSave, const QString &fileName, const QJsonArray &events)
{
    EventLogExport out;
    if (!fileSave)
        return out;
    QString error;
    bool threw = false;
    try {
        out.saved = fileSave->save(fileName, eventLogJson(events).toUtf8(), QStringLiteral("text/plain;charset=utf-8"),
                                   &error)
                        .has_value();
    } catch (...) {
        threw = true;
    }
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
    m_events = readEventLog();
}

EventLog::EventLog(AppContext &ctx, QObject *parent)
    : EventLog(*ctx.store, ctx.now, parent)
{
}

QJsonArray EventLog::readEventLog() const { return mergeEvents(readStoredList(m_store), readQaHistory(m_store)); }

void EventLog::storeEventLog(const QJsonArray &list)
{
    m_store.writeJson(key::eventLog, firstN(list, kEventLogCap));
    writeQaHistory(m_store, list);
}

QJsonArray EventLog::recordEvent(const QString &scope, const QString &action, const QJsonObject &details)
{
    QJsonObject record;
    record.insert(QStringLiteral("id"), newUuid());
    record.insert(QStringLiteral("ts"), isoUtcMs(m_now()));
    record.insert(QStringLiteral("scope"), scope);
    record.insert(QStringLiteral("action"), action);
    record.insert(QStringLiteral("details"), stripEventDetails(details));

    const bool qaRun = isQaRun(record);
    QJsonArray list;
    try {
        const QJsonArray previousHistory = readQaHistory(m_store);
        const QJsonArray current = mergeEvents(readStoredList(m_store), previousHistory);
        if (qaRun) {
            list = upsertQaRun(current, record);
        } else {
            list.append(record);
            for (const QJsonValue &v : current)
                list.append(v);
            list = firstN(list, kEventLogCap);
        }
        QJsonObject stored = record;
        if (qaRun) {
            // The stored form of this audit (it may carry an earlier id).
            const auto key = auditKey(record.value(QStringLiteral("details")).toObject());
            for (const QJsonValue &v : list) {
                if (key && isQaRun(v) && auditKey(v.toObject().value(QStringLiteral("details")).toObject()) == key) {
                    stored = v.toObject();
                    break;
                }
            }
        }
        storeKeepingHistory(list, previousHistory, qaRun ? &stored : nullptr);
    } catch (const StoreError &e) {
        qWarning("Quillary event log: %s/%s not stored: %s", qPrintable(scope), qPrintable(action), e.what());
        if (list.isEmpty()) {
            list = m_events;
            list.prepend(record);
        }
    }
    publish(list);
    return list;
}

void EventLog::storeKeepingHistory(const QJsonArray &list, const QJsonArray &previousHistory,
                                   const QJsonObject *newRun)
{
    m_store.writeJson(key::eventLog, firstN(list, kEventLogCap));
    // The QA history is rebuilt from the audits of the new list merged with the
    // history it replaces: audits that newer events pushed past the event
    // log's cap stay in the history instead of being lost with it.
    QJsonArray history = qaRunsOf(mergeEvents(qaRunsOf(list), previousHistory));
    if (newRun && !containsId(history, newRun->value(QStringLiteral("id")))) {
        QJsonArray front;
        front.append(*newRun);
        for (const QJsonValue &v : history)
            front.append(v);
        history = qaRunsOf(front);
    }
    writeQaHistory(m_store, history);
}

void EventLog::logEvent(const QString &scope, const QString &action, const QJsonObject &details)
{
    recordEvent(scope, action, details);
}

QJsonArray EventLog::clearEventLog(const QString &workspaceId)
{
    try {
        m_store.writeJson(key::eventLog, QJsonArray());
        m_store.writeJson(key::qaHistory, QJsonArray());
        pruneRecentQaRuns(m_store, kRecentQaRunDays, m_now());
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
        if (!list.isEmpty())
            storeKeepingHistory(list, readQaHistory(m_store), nullptr);
        list = pruneRecentQaRuns(m_store, kRecentQaRunDays, m_now());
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
        list = pruneRecentQaRuns(m_store, days, m_now());
    } catch (const StoreError &e) {
        qWarning("Quillary event log: prune not stored: %s", e.what());
    }
    publish(list);
    return list;
}

void EventLog::publish(const QJsonArray &list)
{
    m_events = list;
    emit eventsChanged(m_events);
}

} // namespace qy
