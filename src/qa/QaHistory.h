#pragma once
// The audit history: one `qa_run` record per ticket, kept both in the event
// log and in its own list (`quill_manager_qa_history_v1`, at most 250, newest
// first), so that the manager's dashboards keep their audits even when one of
// the two lists lost them. These operations keep the two lists in step.

#include "common/JsonLists.h"
#include "security/EventLog.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace qy {

class SettingsStore;

inline constexpr int kQaHistoryCap = 250;
// Audit runs older than this leave the event log at start (the history keeps them).
inline constexpr int kRecentQaRunDays = 14;

// True for a record with scope "manager" and action "qa_run".
bool isQaRun(const QJsonValue &record);

// The one-per-ticket key of an audit's details: "ticket:{id}" from the
// trimmed, lower-cased `ticketId` (or `ticket_id`); else "audit:{id}" from
// `auditId` (or `audit_id`); no key when both are empty.
std::optional<QString> auditKey(const QJsonObject &details);

// Puts an audit record into a list. With a key, every audit of the same key
// is replaced in its place by the new record, which keeps the replaced
// record's `id` and notes its audit id and score (`previousAuditId`,
// `previousQaScore`, `replacementMode` "same_ticket_override"); otherwise the
// record goes first. The result is cut to the event log's cap.
QJsonArray upsertQaRun(const QJsonArray &list, const QJsonObject &record);

// Merges two event lists: non-records are skipped; records sharing a merge
// key (the audit key of an audit, else the `id`, else scope:action:ts) are
// combined, the later `ts` laying its fields over the other's; the result is
// sorted newest first (ties keep their order) and cut to the event log's cap.
QJsonArray mergeEvents(const QJsonArray &a, const QJsonArray &b);

// The audit records of a list, first 250.
QJsonArray qaRunsOf(const QJsonArray &list);

// The stored history (anything but an array reads as empty), audits only, first 250.
QJsonArray readQaHistory(const SettingsStore &store);
// Stores the audit records of the list, first 250. Throws qy::StoreError.
void writeQaHistory(SettingsStore &store, const QJsonArray &list);

// Drops audit records older than `days` (or with an unreadable time) from the
// event log; the QA history keeps them (it is only written when empty, from
// the remaining audits). Returns the pruned list for the screen.
QJsonArray pruneRecentQaRuns(SettingsStore &store, int days, const QDateTime &now);

// Field order of an audit record's details, for exports and displayed JSON.
const QStringList &qaRunDetailOrder();

// The QA history's part in the event log, registered with the log at start:
// reading merges the history in, an audit run replaces the earlier audit of
// the same ticket, storing keeps the history in step (audits pushed past the
// log's cap stay in the history), clearing empties it, and start-up and the
// dashboard's refresh move old audit runs out of the log.
class QaHistoryCompanion : public EventLogCompanion
{
public:
    explicit QaHistoryCompanion(SettingsStore &store)
        : m_store(store)
    {
    }
    QJsonArray merged(const QJsonArray &stored) const override;
    std::optional<QJsonArray> withRecord(const QJsonArray &list, const QJsonObject &record) const override;
    void stored(const QJsonArray &list, const QJsonObject *added) override;
    void replaced(const QJsonArray &list) override;
    void cleared(const QDateTime &now) override;
    QJsonArray startUp(const QDateTime &now) override;
    QJsonArray pruned(int days, const QDateTime &now) override;
    QStringList detailOrder() const override { return qaRunDetailOrder(); }

private:
    SettingsStore &m_store;
};

} // namespace qy
