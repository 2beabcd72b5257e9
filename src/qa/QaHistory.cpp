/*
 * Keeps QA-run records (scope "manager", action "qa_run") consistent between the event log and a
 * separate QA history list. Every record gets a merge key: a ticket or audit key for QA runs,
 * otherwise its id, otherwise scope:action:ts. mergeEvents joins two lists on that key, lets the
 * newer record's fields win, sorts newest first and caps the result. upsertQaRun replaces a
 * same-ticket audit and keeps the old id and score, and pruneRecentQaRuns drops aged QA runs from
 * the stored log. QaHistoryCompanion connects these to the event log's storage steps: reading,
 * adding, storing, replacing, clearing and start-up.
 */
#include "qa/QaHistory.h"

#include "common/JsText.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"

#include <QHash>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace qy {
namespace {

const QString kScope = QStringLiteral("scope");
const QString kAction = QStringLiteral("action");
const QString kDetails = QStringLiteral("details");
const QString kId = QStringLiteral("id");
const QString kTs = QStringLiteral("ts");

// Text form of an id that might have been stored as a number.
QString idText(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    // Numeric ids go through jsNumberText, so a number and its text form can produce the same id
    // text.
    if (v.isDouble())
        return jsNumberText(v.toDouble());
    return QString();
}

// The second key is tried only when the first one trims to empty. Lowercasing makes "T-1 " and
// "t-1" the same id.
QString firstIdText(const QJsonObject &o, const char *a, const char *b)
{
    QString t = jsTrim(idText(o.value(QLatin1String(a)))).toLower();
    if (t.isEmpty())
        t = jsTrim(idText(o.value(QLatin1String(b)))).toLower();
    return t;
}

// Milliseconds since the epoch, or the lowest value when unreadable, so that
// records without a readable time sort last and lose every merge.
qint64 timeOf(const QJsonObject &record)
{
    const QJsonValue ts = record.value(kTs);
    if (ts.isString()) {
        // A string that parseTimeValue cannot read falls through to the lowest value.
        if (auto t = parseTimeValue(ts.toString()))
            return t->toMSecsSinceEpoch();
    } else if (ts.isDouble() && std::isfinite(ts.toDouble())) {
        // Fractional milliseconds are truncated.
        return qint64(ts.toDouble());
    }
    return std::numeric_limits<qint64>::min();
}

QString mergeKey(const QJsonObject &record)
{
    // QA runs merge by ticket or audit, so a re-audit of the same ticket collapses into one record
    // even under a different id.
    if (isQaRun(record)) {
        if (auto k = auditKey(record.value(kDetails).toObject()))
            return *k;
    }
    const QString id = idText(record.value(kId));
    if (!id.isEmpty())
        return id;
    const QString scope = record.value(kScope).toString();
    const QString action = record.value(kAction).toString();
    const QJsonValue ts = record.value(kTs);
    // A missing, null or empty ts gets a fresh uuid, so such records never merge with anything.
    // With scope "", action "save" and ts 1700, the key is "event:save:1700".
    const QString tsText = (ts.isUndefined() || ts.isNull() || (ts.isString() && ts.toString().isEmpty()))
        ? QStringLiteral("nots-") + newUuid() // such records never merge
        : (ts.isString() ? ts.toString() : idText(ts));
    return (scope.isEmpty() ? QStringLiteral("event") : scope) + QLatin1Char(':')
        + (action.isEmpty() ? QStringLiteral("action") : action) + QLatin1Char(':') + tsText;
}

// A shallow overlay: keys from top replace those in base, and keys only in base survive. A nested
// object such as details is replaced whole, not merged.
QJsonObject layOver(QJsonObject base, const QJsonObject &top)
{
    for (auto it = top.begin(); it != top.end(); ++it)
        base.insert(it.key(), it.value());
    return base;
}

QJsonArray readList(const SettingsStore &store, QLatin1String key)
{
    const QJsonValue v = store.readJson(key);
    return v.isArray() ? v.toArray() : QJsonArray();
}

// Compares raw JSON values, so an id of 5 and an id of "5" do not match.
bool containsId(const QJsonArray &list, const QJsonValue &id)
{
    for (const QJsonValue &v : list) {
        if (v.toObject().value(kId) == id)
            return true;
    }
    return false;
}

} // namespace

bool isQaRun(const QJsonValue &record)
{
    if (!record.isObject())
        return false;
    const QJsonObject o = record.toObject();
    return o.value(kScope).toString() == QLatin1String("manager")
        && o.value(kAction).toString() == QLatin1String("qa_run");
}

std::optional<QString> auditKey(const QJsonObject &details)
{
    // The ticket id wins over the audit id. The prefixes keep ticket "7" and audit "7" from
    // colliding.
    const QString ticket = firstIdText(details, "ticketId", "ticket_id");
    if (!ticket.isEmpty())
        return QStringLiteral("ticket:") + ticket;
    const QString audit = firstIdText(details, "auditId", "audit_id");
    if (!audit.isEmpty())
        return QStringLiteral("audit:") + audit;
    return std::nullopt;
}

QJsonArray upsertQaRun(const QJsonArray &list, const QJsonObject &record)
{
    const QJsonObject newDetails = record.value(kDetails).toObject();
    const auto key = auditKey(newDetails);
    QJsonArray out;
    bool replaced = false;
    // Without an audit key nothing can match, so the record is simply put at the front below.
    if (key) {
        for (const QJsonValue &v : list) {
            // Every existing entry with the same key is overwritten by the new record, not just
            // the first one found.
            if (isQaRun(v) && auditKey(v.toObject().value(kDetails).toObject()) == key) {
                const QJsonObject old = v.toObject();
                const QJsonObject oldDetails = old.value(kDetails).toObject();
                QJsonObject next = record;
                const QJsonValue oldId = old.value(kId);
                // The replaced entry keeps its earlier id when that id has readable text.
                if (!idText(oldId).isEmpty())
                    next.insert(kId, oldId);
                QJsonObject details = newDetails;
                const QJsonValue prevAudit = oldDetails.value(QStringLiteral("auditId"));
                const QJsonValue prevScore = oldDetails.value(QStringLiteral("qaScore"));
                // A missing previous audit id or score is stored as an empty string, so the field
                // is always present.
                details.insert(QStringLiteral("previousAuditId"),
                               prevAudit.isUndefined() || prevAudit.isNull() ? QJsonValue(QString()) : prevAudit);
                details.insert(QStringLiteral("previousQaScore"),
                               prevScore.isUndefined() || prevScore.isNull() ? QJsonValue(QString()) : prevScore);
                details.insert(QStringLiteral("replacementMode"), QStringLiteral("same_ticket_override"));
                next.insert(kDetails, details);
                out.append(next);
                replaced = true;
            } else {
                out.append(v);
            }
        }
    }
    // Putting the record first also restores newest-first order. Resetting out is harmless here,
    // because a keyless call never filled it.
    if (!replaced) {
        out = QJsonArray();
        out.append(record);
        for (const QJsonValue &v : list)
            out.append(v);
    }
    // Prepending can push the last entry past kEventLogCap, and firstN drops it.
    return firstN(out, kEventLogCap);
}

QJsonArray mergeEvents(const QJsonArray &a, const QJsonArray &b)
{
    struct Entry
    {
        QJsonObject record;
        qint64 time;
    };
    std::vector<Entry> entries;
    QHash<QString, size_t> index;
    // The first occurrence of a key fixes its slot in entries, and index maps the key to that
    // slot.
    const auto take = [&](const QJsonArray &list) {
        for (const QJsonValue &v : list) {
            if (!v.isObject())
                continue;
            const QJsonObject rec = v.toObject();
            const QString key = mergeKey(rec);
            const auto it = index.constFind(key);
            if (it == index.constEnd()) {
                index.insert(key, entries.size());
                entries.push_back({rec, timeOf(rec)});
                continue;
            }
            Entry &kept = entries[*it];
            const qint64 t = timeOf(rec);
            // The newer record wins the fields both carry; on equal times the
            // one that arrived later does.
            if (t >= kept.time)
                kept.record = layOver(kept.record, rec);
            else
                kept.record = layOver(rec, kept.record);
            // The time is taken again from the merged record, since the overlay may have changed
            // its ts.
            kept.time = timeOf(kept.record);
        }
    };
    take(a);
    take(b);
    // Stable sort, newest first. Equal times keep first-seen order, so list a's records come
    // before list b's, and unreadable times end up last.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry &x, const Entry &y) { return x.time > y.time; });
    QJsonArray out;
    for (const Entry &e : entries) {
        if (out.size() >= kEventLogCap)
            break;
        out.append(e.record);
    }
    return out;
}

QJsonArray qaRunsOf(const QJsonArray &list)
{
    QJsonArray out;
    for (const QJsonValue &v : list) {
        // The cap counts QA runs only, taken in list order, so the newest ones are kept.
        if (out.size() >= kQaHistoryCap)
            break;
        if (isQaRun(v))
            out.append(v);
    }
    return out;
}

QJsonArray readQaHistory(const SettingsStore &store) { return qaRunsOf(readList(store, key::qaHistory)); }

void writeQaHistory(SettingsStore &store, const QJsonArray &list)
{
    // Whatever is passed in, only QA runs up to the cap are stored.
    store.writeJson(key::qaHistory, qaRunsOf(list));
}

QJsonArray pruneRecentQaRuns(SettingsStore &store, int days, const QDateTime &now)
{
    const QJsonArray history = readQaHistory(store);
    // The stored event log is merged with the history, so runs that exist only in the history are
    // judged for age too.
    const QJsonArray merged = mergeEvents(mergeEvents(readList(store, key::eventLog), history), history);
    // Days become milliseconds; for example, 30 days give 2,592,000,000.
    const qint64 limit = qint64(days) * 24 * 60 * 60 * 1000;
    const qint64 nowMs = now.toMSecsSinceEpoch();
    QJsonArray kept;
    bool changed = false;
    for (const QJsonValue &v : merged) {
        if (isQaRun(v)) {
            const qint64 t = timeOf(v.toObject());
            // QA runs with an unreadable time are dropped as well. Records that are not QA runs
            // are always kept.
            if (t == std::numeric_limits<qint64>::min() || nowMs - t > limit) {
                changed = true;
                continue;
            }
        }
        kept.append(v);
    }
    // The log is rewritten only when something was dropped. What it receives is the merged list,
    // so it then also holds the history-only runs.
    if (changed)
        store.writeJson(key::eventLog, firstN(kept, kEventLogCap));
    // An empty history is seeded from the QA runs that survived the prune.
    if (history.isEmpty()) {
        const QJsonArray runs = qaRunsOf(kept);
        if (!runs.isEmpty())
            writeQaHistory(store, runs);
    }
    return kept;
}

// The fixed key order for a QA run's details; it is built once and shared by every caller.
const QStringList &qaRunDetailOrder()
{
    static const QStringList order = {
        QStringLiteral("ticketId"), QStringLiteral("auditId"), QStringLiteral("qaScore"),
        QStringLiteral("grade"), QStringLiteral("gradeDescription"), QStringLiteral("confidence"),
        QStringLiteral("riskCount"), QStringLiteral("complianceCount"), QStringLiteral("missingCount"),
        QStringLiteral("configVersion"), QStringLiteral("policyRoutingEnabled"),
        QStringLiteral("matchedPolicyCount"), QStringLiteral("matchedPolicies"),
        QStringLiteral("policyConflictCount"), QStringLiteral("longTranscriptCompressed"),
        QStringLiteral("pasteCleanupApplied"), QStringLiteral("pasteCleanupRemovedLines"),
        QStringLiteral("transcriptOriginalChars"), QStringLiteral("transcriptCleanedChars"),
        QStringLiteral("transcriptSentChars"), QStringLiteral("escalationDelay"),
        QStringLiteral("escalationSeverity"), QStringLiteral("timestampEvidenceCount"),
        QStringLiteral("role"), QStringLiteral("seatRole"), QStringLiteral("userRole"),
        QStringLiteral("managerId"), QStringLiteral("teamId"), QStringLiteral("seatUserId"),
        QStringLiteral("deviceName"), QStringLiteral("previousAuditId"), QStringLiteral("previousQaScore"),
        QStringLiteral("replacementMode"),
    };
    return order;
}

// ---- the event log's companion --------------------------------------------------

QJsonArray QaHistoryCompanion::merged(const QJsonArray &stored) const
{
    // Stored events are read back together with the history, so audits missing from the capped log
    // still appear.
    return mergeEvents(stored, readQaHistory(m_store));
}

std::optional<QJsonArray> QaHistoryCompanion::withRecord(const QJsonArray &list, const QJsonObject &record) const
{
    // Records that are not QA runs get no special handling; nullopt leaves the insert to the
    // caller.
    if (!isQaRun(record))
        return std::nullopt;
    return upsertQaRun(list, record);
}

void QaHistoryCompanion::stored(const QJsonArray &list, const QJsonObject *added)
{
    // The stored form of a new audit (it may carry an earlier id).
    std::optional<QJsonObject> newRun;
    // If the stored list holds an entry with the same audit key, that stored form is used, because
    // an upsert may have given it an earlier id.
    if (added && isQaRun(*added)) {
        newRun = *added;
        const auto key = auditKey(added->value(kDetails).toObject());
        for (const QJsonValue &v : list) {
            if (key && isQaRun(v) && auditKey(v.toObject().value(kDetails).toObject()) == key) {
                newRun = v.toObject();
                break;
            }
        }
    }
    // The history is rebuilt from the audits of the new list merged with the
    // history it replaces: audits that newer events pushed past the event
    // log's cap stay in the history instead of being lost with it.
    QJsonArray history = qaRunsOf(mergeEvents(qaRunsOf(list), readQaHistory(m_store)));
    // When the rebuilt history lacks the new run's id, the run is put in front and the list is
    // capped again.
    if (newRun && !containsId(history, newRun->value(kId))) {
        QJsonArray front;
        front.append(*newRun);
        for (const QJsonValue &v : history)
            front.append(v);
        history = qaRunsOf(front);
    }
    writeQaHistory(m_store, history);
}

// The list is written through qaRunsOf, so only its QA runs, up to the cap, become the history.
void QaHistoryCompanion::replaced(const QJsonArray &list) { writeQaHistory(m_store, list); }

void QaHistoryCompanion::cleared(const QDateTime &now)
{
    // Emptying the history first makes the prune below reseed it only from the event log's recent
    // QA runs.
    m_store.writeJson(key::qaHistory, QJsonArray());
    pruneRecentQaRuns(m_store, kRecentQaRunDays, now);
}

QJsonArray QaHistoryCompanion::startUp(const QDateTime &now)
{
    // At start-up, aged QA runs are pruned using the standard window of recent days.
    return pruneRecentQaRuns(m_store, kRecentQaRunDays, now);
}

QJsonArray QaHistoryCompanion::pruned(int days, const QDateTime &now)
{
    // Same as the start-up prune, but with a window chosen by the caller.
    return pruneRecentQaRuns(m_store, days, now);
}

} // namespace qy
