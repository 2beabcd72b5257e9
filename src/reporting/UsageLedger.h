#pragma once
// The count-only usage ledger (`quill_usage_ledger_count_only_v1`): one entry
// per completed wrap, newest first, at most 2,000. An entry holds counts,
// times, seconds, cents and identifiers, never a word of the call, the note,
// the ticket or the customer. This file holds the pure rules over the ledger:
// reading and repairing the stored list, making an entry, the two
// team-service request bodies, the local usage report, the optimistic update
// of the current report and the agent's weekly count.

#include "reporting/RoiConfig.h"
#include "reporting/UsageReport.h"
#include "workspace/Identity.h"
#include "workspace/TeamServiceRequest.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace qy {

class SettingsStore;

inline constexpr int kUsageLedgerCap = 2000;
// Entries counting more wraps than this (or fewer than 1) are not ours and
// are dropped when the ledger is read.
inline constexpr int kMaxEntryWrapCount = 10;

struct UsageLedgerEntry
{
    QString id;        // "local_wrap_" + UUID
    QString timestamp; // UTC ISO time of recording
    std::optional<qint64> timeMs; // the timestamp read (not stored)
    QString dateKey, weekKey, monthKey, yearKey;
    QString workspaceId, teamId; // key forms
    QString managerId;
    QString usageScopeKey, teamScopeKey, workspaceTeamKey;
    QString seatUserId;
    QString deviceId;
    QString deviceName;
    QString role = QStringLiteral("agent");
    double wrapCount = 1;
    double wrapDurationSec = 1;
    double manualBaselineSec = 0;
    double measuredWrapSec = 0;
    double timeSavedSec = 0;
    double laborValueCents = 0;
    bool synced = false;

    // The stored form, in field order, as compact JSON text (kept so that
    // writing 2,000 entries is a join, not a serialisation).
    QString jsonText;
    void refreshJsonText();
    QJsonObject toJson() const;
};

namespace usage {

// ---- the stored list ---------------------------------------------------------

// One stored entry in its normalised form: only the ledger's own fields,
// `wrapCount` 1 when missing or 0, missing period keys taken from the
// timestamp. None for anything that is not an entry or counts outside 1–10.
std::optional<UsageLedgerEntry> readLedgerEntry(const QJsonValue &value);
// The entries of a stored list, first 2,000; anything but an array is empty.
QList<UsageLedgerEntry> readLedger(const QJsonValue &stored);
// The list as stored (a JSON array of the entries' texts).
QString ledgerText(const QList<UsageLedgerEntry> &entries);
// The same written into a buffer the caller keeps, so that recording a wrap
// does not allocate (and fault in) a fresh megabyte each time.
void writeLedgerText(QString &buffer, const QList<UsageLedgerEntry> &entries);
QList<UsageLedgerEntry> loadUsageLedger(const SettingsStore &store);
// Throws qy::StoreError when the store refuses.
void storeUsageLedger(SettingsStore &store, const QList<UsageLedgerEntry> &entries);
// Start-up repair (the boot guard calls it before any screen reads the
// ledger): a stored value that is not an array is deleted; otherwise the list
// is rewritten when its normalised form differs. Never throws.
void repairStoredLedger(SettingsStore &store);

// ---- recording ---------------------------------------------------------------

// The device name usage records carry: the given name unless it is a
// placeholder, else "Current device".
QString usageDeviceName(const IdentityValues &identity);

// A new entry for one wrap recorded now with the given value (identity's
// device name as it should be recorded, see usageDeviceName).
UsageLedgerEntry makeLedgerEntry(const IdentityValues &identity, const WrapValue &value, const QDateTime &now,
                                 const QString &uuid);

// The `/usage/wrap/save` body of an entry.
JsonBody wrapSaveBody(const UsageLedgerEntry &entry, const IdentityValues &identity);
// The `/usage/report/get` body for this identity and reporting range.
JsonBody reportRequestBody(const IdentityValues &identity, const RoiConfig &config);

// ---- reports from the ledger ----------------------------------------------------

// Agent rows of the entries, grouped by user id: period counts of the current
// keys, and wraps, time saved, cents, average and last wrap of the range.
QJsonArray ledgerAgentRows(const QList<UsageLedgerEntry> &entries, const IdentityValues &identity,
                           const ReportingRange &range, const UsageClock &clock);
// Only the entries of the identity's workspace and team.
QList<UsageLedgerEntry> scopedEntries(const QList<UsageLedgerEntry> &entries, const IdentityValues &identity);

// The usage report built from this device's ledger alone, for the identity's
// workspace and team and the reporting range.
QJsonObject localUsageReport(const QList<UsageLedgerEntry> &entries, const IdentityValues &identity,
                             const ReportingRange &range, const UsageClock &clock);

// The current report with one new entry counted in: the agent row sharing an
// identity with it (or a new row), the range and all-time summaries and the
// period totals of its keys.
QJsonObject optimisticUpdate(const QJsonObject &report, const UsageLedgerEntry &entry,
                             const IdentityValues &identity, const UsageClock &clock);

// Wraps of this user and device in the current week: the largest of the
// analytics counter (when it is this week's), the ledger entries of this week
// and the report rows of this user, device id or labelled device name.
double agentWeeklyCount(const QList<UsageLedgerEntry> &entries, const QJsonObject &analytics,
                        const QJsonObject &report, const IdentityValues &identity, const UsageClock &clock);

} // namespace usage
} // namespace qy
