/*
 * Implements the count-only usage ledger: it turns stored JSON into normalised entries, writes the
 * list back, repairs it at start-up, records new wraps, builds the two team-service bodies and
 * derives usage reports from entries. Each entry carries a cached compact JSON text (jsonText)
 * that writing joins verbatim, so every path that sets entry fields ends by calling
 * refreshJsonText. Reports work on pointers into the caller's entry list rather than copies, so
 * that list must stay unchanged while a report is built. Period counts follow the clock's current
 * keys, while wraps, seconds, cents and averages follow the reporting range's timestamps.
 */
#include "reporting/UsageLedger.h"

#include "common/JsText.h"
#include "reporting/ValueFormat.h"
#include "store/JsonText.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"
#include "workspace/Scope.h"

#include <QHash>

#include <cmath>

namespace qy {
namespace {

// Strings pass through and numbers become their JS text form, so a stored id of 42 reads as "42".
// Booleans, null, objects and missing members all give an empty string.
QString textOf(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return jsNumberText(v.toDouble());
    return QString();
}

// A result that is not finite gives the fallback instead, and negatives clamp to zero, so -5
// becomes 0.
double nonNegative(const QJsonValue &v, double fallback = 0)
{
    const double n = toJsNumber(v);
    if (!std::isfinite(n))
        return fallback;
    return std::max(0.0, n);
}

// The comma is added only once the buffer holds more than the opening brace, so the first member
// written gets none.
void appendMember(QString &out, const char *name, const QString &value)
{
    if (out.size() > 1)
        out += QLatin1Char(',');
    // Only the value is escaped through jsonStringify; the name is written raw, so names must be
    // plain literals with no quotes or backslashes.
    out += QLatin1Char('"') + QLatin1String(name) + QStringLiteral("\":") + jsonStringify(QJsonValue(value));
}

// This overload always writes a leading comma, so it may only follow at least one string member;
// refreshJsonText starts with the id to keep that true.
void appendMember(QString &out, const char *name, double value)
{
    out += QStringLiteral(",\"") + QLatin1String(name) + QStringLiteral("\":") + jsNumberText(value);
}

QString lowerTrim(const QString &s) { return jsTrim(s).toLower(); }

} // namespace

// Writes the stored form in a fixed member order; timeMs is not written, and privacy is always the
// constant label, not a field of the entry. Any change to a field must be followed by this call,
// because writeLedgerText joins jsonText as it stands.
void UsageLedgerEntry::refreshJsonText()
{
    QString out = QStringLiteral("{");
    appendMember(out, "id", id);
    appendMember(out, "timestamp", timestamp);
    appendMember(out, "dateKey", dateKey);
    appendMember(out, "weekKey", weekKey);
    appendMember(out, "monthKey", monthKey);
    appendMember(out, "yearKey", yearKey);
    appendMember(out, "workspaceId", workspaceId);
    appendMember(out, "teamId", teamId);
    appendMember(out, "managerId", managerId);
    appendMember(out, "usageScopeKey", usageScopeKey);
    appendMember(out, "teamScopeKey", teamScopeKey);
    appendMember(out, "workspaceTeamKey", workspaceTeamKey);
    appendMember(out, "seatUserId", seatUserId);
    appendMember(out, "deviceId", deviceId);
    appendMember(out, "deviceName", deviceName);
    appendMember(out, "role", role);
    appendMember(out, "wrapCount", wrapCount);
    appendMember(out, "wrapDurationSec", wrapDurationSec);
    appendMember(out, "manualBaselineSec", manualBaselineSec);
    appendMember(out, "measuredWrapSec", measuredWrapSec);
    appendMember(out, "timeSavedSec", timeSavedSec);
    appendMember(out, "laborValueCents", laborValueCents);
    appendMember(out, "privacy", QString(roi::privacyLabel));
    // The synced member also closes the object, so it must stay last.
    out += synced ? QStringLiteral(",\"synced\":true}") : QStringLiteral(",\"synced\":false}");
    jsonText = out;
}

QJsonObject UsageLedgerEntry::toJson() const
{
    QString text = jsonText;
    // An entry whose text was never built is serialised through a copy, which leaves this const
    // object untouched.
    if (text.isEmpty()) {
        UsageLedgerEntry copy = *this;
        copy.refreshJsonText();
        text = copy.jsonText;
    }
    // Text that fails to parse yields an empty object rather than an error.
    return parseAnyJson(text).value_or(QJsonValue()).toObject();
}

namespace usage {

// ---- the stored list ---------------------------------------------------------

std::optional<UsageLedgerEntry> readLedgerEntry(const QJsonValue &value)
{
    // Anything that is not a JSON object, such as a number or an array in the list, is not an
    // entry.
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    UsageLedgerEntry e;
    const QJsonValue countValue = o.value(QLatin1String("wrapCount"));
    double n = toJsNumber(countValue);
    // Missing, null or zero counts become 1 before the range check. For example, 0 becomes 1 and
    // is kept, 0.5 is dropped, 10.4 is kept and rounds to 10, and 11 is dropped.
    if (countValue.isUndefined() || countValue.isNull() || n == 0)
        n = 1;
    if (!std::isfinite(n) || n < 1 || n > kMaxEntryWrapCount)
        return std::nullopt;
    e.wrapCount = jsRound(n);

    e.id = textOf(o.value(QLatin1String("id")));
    const QJsonValue ts = o.value(QLatin1String("timestamp"));
    // When the timestamp parses, it is rewritten as canonical UTC ISO milliseconds. Otherwise the
    // raw text is kept and timeMs stays empty, so the entry later counts only toward period keys,
    // never toward range sums.
    e.timeMs = period::parseUsageTime(ts);
    e.timestamp = e.timeMs ? isoUtcMs(*e.timeMs) : textOf(ts);
    e.dateKey = textOf(o.value(QLatin1String("dateKey")));
    e.weekKey = textOf(o.value(QLatin1String("weekKey")));
    e.monthKey = textOf(o.value(QLatin1String("monthKey")));
    e.yearKey = textOf(o.value(QLatin1String("yearKey")));
    // Keys are derived only when the timestamp parsed and only for keys that are missing; stored
    // keys are kept even if they disagree with the timestamp.
    if (e.timeMs && (e.dateKey.isEmpty() || e.weekKey.isEmpty() || e.monthKey.isEmpty() || e.yearKey.isEmpty())) {
        const period::PeriodKeys k = period::periodKeys(QDateTime::fromMSecsSinceEpoch(*e.timeMs));
        if (e.dateKey.isEmpty())
            e.dateKey = k.day;
        if (e.weekKey.isEmpty())
            e.weekKey = k.week;
        if (e.monthKey.isEmpty())
            e.monthKey = k.month;
        if (e.yearKey.isEmpty())
            e.yearKey = k.year;
    }
    e.workspaceId = textOf(o.value(QLatin1String("workspaceId")));
    e.teamId = textOf(o.value(QLatin1String("teamId")));
    e.managerId = textOf(o.value(QLatin1String("managerId")));
    e.usageScopeKey = textOf(o.value(QLatin1String("usageScopeKey")));
    e.teamScopeKey = textOf(o.value(QLatin1String("teamScopeKey")));
    e.workspaceTeamKey = textOf(o.value(QLatin1String("workspaceTeamKey")));
    e.seatUserId = textOf(o.value(QLatin1String("seatUserId")));
    // Two other spellings are tried in turn, and the first non-empty value wins because each pass
    // checks for emptiness again.
    for (const char *alt : {"user_id", "userId"})
        if (e.seatUserId.isEmpty())
            e.seatUserId = textOf(o.value(QLatin1String(alt)));
    e.deviceId = textOf(o.value(QLatin1String("deviceId")));
    e.deviceName = textOf(o.value(QLatin1String("deviceName")));
    e.role = normalizeRole(textOf(o.value(QLatin1String("role"))));
    // The duration is at least one second: zero, negatives and non-finite values all end as 1.
    e.wrapDurationSec = std::max(1.0, nonNegative(o.value(QLatin1String("wrapDurationSec")), 1));
    e.manualBaselineSec = nonNegative(o.value(QLatin1String("manualBaselineSec")));
    e.measuredWrapSec = nonNegative(o.value(QLatin1String("measuredWrapSec")));
    e.timeSavedSec = nonNegative(o.value(QLatin1String("timeSavedSec")));
    e.laborValueCents = nonNegative(o.value(QLatin1String("laborValueCents")));
    // Only a JSON boolean true marks the entry synced; strings or numbers read as false.
    e.synced = o.value(QLatin1String("synced")).toBool(false);
    // Rebuilding the text drops any unknown stored members, so a rewrite keeps only the ledger's
    // own fields.
    e.refreshJsonText();
    return e;
}

QList<UsageLedgerEntry> readLedger(const QJsonValue &stored)
{
    QList<UsageLedgerEntry> out;
    if (!stored.isArray())
        return out;
    const QJsonArray list = stored.toArray();
    // The reservation is capped because the stored array may be far longer than what is kept.
    out.reserve(std::min<qsizetype>(list.size(), kUsageLedgerCap));
    for (const QJsonValue &v : list) {
        // Only kept entries count toward the 2,000 cap, so invalid entries at the front do not
        // shorten the result; list order is preserved.
        if (out.size() >= kUsageLedgerCap)
            break;
        if (auto e = readLedgerEntry(v))
            out.append(std::move(*e));
    }
    return out;
}

void writeLedgerText(QString &out, const QList<UsageLedgerEntry> &entries)
{
    // The size is two brackets plus each text and one comma per entry, which is one more than
    // needed, so a single reserve covers the whole join.
    qsizetype size = 2;
    for (const auto &e : entries)
        size += e.jsonText.size() + 1;
    // The buffer is emptied rather than replaced, so the caller's string is reused.
    out.resize(0);
    out.reserve(size);
    out += QLatin1Char('[');
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (i)
            out += QLatin1Char(',');
        // Each entry's jsonText must be current and non-empty; an empty text would leave bare
        // commas and make the array invalid.
        out += entries[i].jsonText;
    }
    out += QLatin1Char(']');
}

QString ledgerText(const QList<UsageLedgerEntry> &entries)
{
    QString out;
    writeLedgerText(out, entries);
    return out;
}

QList<UsageLedgerEntry> loadUsageLedger(const SettingsStore &store)
{
    // A missing key reads as an empty array, which gives an empty ledger.
    return readLedger(store.readJson(key::usageLedger, QJsonArray()));
}

void storeUsageLedger(SettingsStore &store, const QList<UsageLedgerEntry> &entries)
{
    store.writeText(key::usageLedger, ledgerText(entries));
}

void repairStoredLedger(SettingsStore &store)
{
    // Every store error is swallowed, so a failed read, remove or write leaves whatever is stored
    // and start-up continues.
    try {
        const auto raw = store.value(key::usageLedger);
        // An absent key needs no repair.
        if (!raw)
            return;
        const auto parsed = parseAnyJson(*raw);
        // A value that is not JSON, or is JSON but not an array, is deleted outright, since no
        // entry can be recovered from it.
        if (!parsed || !parsed->isArray()) {
            store.remove(key::usageLedger);
            return;
        }
        // The list is rewritten only when normalising changes the text. Dropping invalid entries,
        // cutting to 2,000, canonicalising timestamps and filling keys all count as changes.
        const QString normalized = ledgerText(readLedger(*parsed));
        if (normalized != *raw)
            store.writeText(key::usageLedger, normalized);
    } catch (...) {
        // Start-up goes on with whatever is stored; the service reads it safely.
    }
}

// ---- recording ---------------------------------------------------------------

QString usageDeviceName(const IdentityValues &identity)
{
    // Placeholder names map to the literal "Current device", which is also the fallback name that
    // report rows use.
    return deviceNameOr(identity.deviceName, QStringLiteral("Current device"));
}

UsageLedgerEntry makeLedgerEntry(const IdentityValues &identity, const WrapValue &value, const QDateTime &now,
                                 const QString &uuid)
{
    // Workspace, team and scope keys come from the scope record, so the entry stores the same key
    // forms that scopedPointers compares against.
    const QJsonObject scope = buildScopeRecord(identity);
    const period::PeriodKeys keys = period::periodKeys(now);
    UsageLedgerEntry e;
    // The caller supplies the UUID, so uniqueness of ids depends on it.
    e.id = QStringLiteral("local_wrap_") + uuid;
    e.timeMs = now.toMSecsSinceEpoch();
    e.timestamp = isoUtcMs(*e.timeMs);
    e.dateKey = keys.day;
    e.weekKey = keys.week;
    e.monthKey = keys.month;
    e.yearKey = keys.year;
    e.workspaceId = scope.value(QLatin1String("workspace_id")).toString();
    e.teamId = scope.value(QLatin1String("team_id")).toString();
    e.managerId = jsTrim(identity.managerId);
    e.usageScopeKey = scope.value(QLatin1String("usage_scope_key")).toString();
    e.teamScopeKey = scope.value(QLatin1String("team_scope_key")).toString();
    e.workspaceTeamKey = scope.value(QLatin1String("workspace_team_key")).toString();
    e.seatUserId = jsTrim(identity.userId);
    // The fallback "workspace_agent" is the same one agentRowsOf uses, so wraps recorded without a
    // user id group into one row.
    if (e.seatUserId.isEmpty())
        e.seatUserId = QStringLiteral("workspace_agent");
    e.deviceId = jsTrim(identity.deviceId);
    e.deviceName = usageDeviceName(identity);
    e.role = normalizeRole(identity.role);
    // A newly made entry always counts one wrap; only stored entries can carry up to 10.
    e.wrapCount = 1;
    e.wrapDurationSec = value.durationSec;
    e.manualBaselineSec = value.baselineSec;
    e.measuredWrapSec = value.measuredSec;
    e.timeSavedSec = value.savedSec;
    e.laborValueCents = value.laborValueCents;
    e.synced = false;
    // Fields are all set before the text is built, so the stored form matches the entry.
    e.refreshJsonText();
    return e;
}

// User, device and manager come from the trimmed identity, not from the entry, so user_id can be
// empty even where the entry holds "workspace_agent". The same values are repeated under
// snake_case and camelCase names.
JsonBody wrapSaveBody(const UsageLedgerEntry &entry, const IdentityValues &identity)
{
    const QJsonObject scope = buildScopeRecord(identity);
    const QString user = jsTrim(identity.userId);
    const QString device = jsTrim(identity.deviceId);
    const QString manager = requestManagerId(identity);
    JsonBody b;
    b.set(QStringLiteral("id"), entry.id);
    b.set(QStringLiteral("workspace_id"), entry.workspaceId);
    b.set(QStringLiteral("team_id"), entry.teamId);
    // manager_id is omitted when empty, but team_manager_id is always sent, even as an empty
    // string.
    b.setIfNotEmpty(QStringLiteral("manager_id"), manager);
    b.set(QStringLiteral("team_manager_id"), manager);
    b.set(QStringLiteral("user_id"), user);
    b.set(QStringLiteral("device_id"), device);
    b.set(QStringLiteral("device_name"), entry.deviceName);
    // An entry with an empty role is reported as "agent".
    b.set(QStringLiteral("role"), entry.role.isEmpty() ? QStringLiteral("agent") : entry.role);
    b.addScopeRecord(scope);
    b.set(QStringLiteral("seat_user_id"), user);
    b.set(QStringLiteral("seatUserId"), user);
    b.set(QStringLiteral("userId"), user);
    b.set(QStringLiteral("deviceId"), device);
    b.set(QStringLiteral("deviceName"), entry.deviceName);
    b.set(QStringLiteral("occurred_at"), entry.timestamp);
    b.set(QStringLiteral("date_key"), entry.dateKey);
    b.set(QStringLiteral("week_key"), entry.weekKey);
    b.set(QStringLiteral("month_key"), entry.monthKey);
    b.set(QStringLiteral("year_key"), entry.yearKey);
    b.set(QStringLiteral("operational_reset_hour_local"), period::kDayCutoffHour);
    b.set(QStringLiteral("usage_reset_hour_local"), period::kDayCutoffHour);
    b.set(QStringLiteral("week_start_day_local"), 1);
    b.set(QStringLiteral("period_model"), QStringLiteral("local_operational_cutoff"));
    // wrap_count is fixed at 1 whatever the entry's wrapCount, which matches entries made by
    // makeLedgerEntry.
    b.set(QStringLiteral("wrap_count"), 1);
    b.set(QStringLiteral("wrap_duration_sec"), entry.wrapDurationSec);
    b.set(QStringLiteral("manual_baseline_sec"), entry.manualBaselineSec);
    b.set(QStringLiteral("measured_wrap_sec"), entry.measuredWrapSec);
    b.set(QStringLiteral("time_saved_sec"), entry.timeSavedSec);
    b.set(QStringLiteral("labor_value_cents"), entry.laborValueCents);
    // These three scope keys are read from a fresh scope record of the identity, not from the
    // entry.
    for (const char *k : {"usage_scope_key", "team_scope_key", "workspace_team_key"})
        b.set(QLatin1String(k), scope.value(QLatin1String(k)));
    b.set(QStringLiteral("privacy"), QString(roi::privacyLabel));
    return b;
}

// Optional identity members are sent only when non-empty, and every team-scope flag in the list is
// sent as true.
JsonBody reportRequestBody(const IdentityValues &identity, const RoiConfig &config)
{
    const QJsonObject scope = buildScopeRecord(identity);
    const QString user = jsTrim(identity.userId);
    JsonBody b;
    b.set(QStringLiteral("workspace_id"), scope.value(QLatin1String("workspace_id")));
    b.set(QStringLiteral("team_id"), scope.value(QLatin1String("team_id")));
    b.setIfNotEmpty(QStringLiteral("user_id"), user);
    b.setIfNotEmpty(QStringLiteral("device_id"), jsTrim(identity.deviceId));
    b.setIfNotEmpty(QStringLiteral("requested_by_manager_id"), requestManagerId(identity));
    b.setIfNotEmpty(QStringLiteral("requested_by_user_id"), user);
    b.addScopeRecord(scope, {QStringLiteral("manager_id")});
    b.set(QStringLiteral("manager_id_filter"), false);
    for (const char *flag : {"ignore_manager_id_filter", "team_usage_scope_only", "team_scope_only",
                             "include_team_members", "include_all_team_devices", "strict_workspace_team_scope",
                             "hard_team_scope_only"})
        b.set(QLatin1String(flag), true);
    // The service is asked for the range this device shows.
    const QString preset = effectiveRangePreset(config.rangePreset);
    b.set(QStringLiteral("range_preset"), preset);
    // A custom range sends explicit bounds only when both day keys parse. For a day key D,
    // start_at is D plus "T00:00:00.000Z" and end_at is D plus "T23:59:59.999Z", which cover whole
    // UTC days. Otherwise only the preset is sent.
    if (preset == roi::custom) {
        const QString start = jsTrim(config.customStart);
        const QString end = jsTrim(config.customEnd);
        if (period::parseDayKey(start).isValid() && period::parseDayKey(end).isValid()) {
            b.set(QStringLiteral("start_at"), start + QStringLiteral("T00:00:00.000Z"));
            b.set(QStringLiteral("end_at"), end + QStringLiteral("T23:59:59.999Z"));
        }
    }
    return b;
}

// ---- reports from the ledger ----------------------------------------------------

namespace {

// Accumulates one user's row. first is the earliest entry of that user in list order and supplies
// the row's device and scope fields; it points into the caller's list.
struct Group
{
    QString userId;
    const UsageLedgerEntry *first = nullptr;
    // Indexed day, week, month and year, matching the order of periodNames() used when the row is
    // written.
    double periods[4] = {0, 0, 0, 0};
    double wraps = 0, seconds = 0, cents = 0, durationTotal = 0;
    qint64 lastMs = 0;
    bool hasLast = false;
};

// Adds c to each period whose current key is the entry's.
void countPeriods(double periods[4], const UsageLedgerEntry &e, const UsageClock &clock)
{
    // Periods are matched by the entry's stored keys alone, whatever the reporting range and
    // whether the timestamp parsed. An entry of 3 wraps from this week and month adds 3 to
    // periods[1] and periods[2].
    if (e.dateKey == clock.keys.day)
        periods[0] += e.wrapCount;
    if (e.weekKey == clock.keys.week)
        periods[1] += e.wrapCount;
    if (e.monthKey == clock.keys.month)
        periods[2] += e.wrapCount;
    if (e.yearKey == clock.keys.year)
        periods[3] += e.wrapCount;
}

// last_wrap_at is null when no entry fell in the range.
QJsonValue isoOrNull(bool has, qint64 ms) { return has ? QJsonValue(isoUtcMs(ms)) : QJsonValue(QJsonValue::Null); }

QJsonObject summaryOf(double wraps, const double periods[4], double seconds, double cents, double avg, bool hasLast,
                      qint64 lastMs)
{
    QJsonObject s;
    // The wrap total is written under both names so that readers of either one agree.
    s.insert(QStringLiteral("wraps"), wraps);
    s.insert(QStringLiteral("total_wraps"), wraps);
    for (int i = 0; i < 4; ++i)
        s.insert(periodNames().at(i) + QStringLiteral("_wraps"), periods[i]);
    s.insert(QStringLiteral("time_saved_sec"), seconds);
    s.insert(QStringLiteral("labor_value_cents"), cents);
    s.insert(QStringLiteral("avg_wrap_duration_sec"), avg);
    s.insert(QStringLiteral("last_wrap_at"), isoOrNull(hasLast, lastMs));
    return finishSummary(s);
}

} // namespace

namespace {

// The entries of the identity's workspace and team, without copying them.
QList<const UsageLedgerEntry *> scopedPointers(const QList<UsageLedgerEntry> &entries, const IdentityValues &identity)
{
    // The identity's ids are slugged with "default" as the fallback, so an identity without a
    // workspace compares as "default".
    const QString workspace = scopeSlug(identity.workspaceId, QStringLiteral("default"));
    const QString team = scopeSlug(identity.teamId, QStringLiteral("default"));
    // Entries store key forms already; other spellings are slugged once each.
    QHash<QString, QString> slugs;
    // A stored empty id matches any scope, and an exact match skips slugging; other stored
    // spellings are slugged once and cached for the rest of the pass.
    const auto same = [&slugs](const QString &stored, const QString &current) {
        if (stored.isEmpty() || stored == current)
            return true;
        auto it = slugs.constFind(stored);
        if (it == slugs.constEnd())
            it = slugs.insert(stored, scopeSlug(stored, QStringLiteral("default")));
        return *it == current;
    };
    QList<const UsageLedgerEntry *> out;
    out.reserve(entries.size());
    for (const auto &e : entries) {
        // An entry needs both its workspace and its team to match.
        if (same(e.workspaceId, workspace) && same(e.teamId, team))
            out.append(&e);
    }
    return out;
}

// Unlike scopedPointers, this keeps every entry, so ledgerAgentRows is not limited to the
// identity's scope.
QList<const UsageLedgerEntry *> allPointers(const QList<UsageLedgerEntry> &entries)
{
    QList<const UsageLedgerEntry *> out;
    out.reserve(entries.size());
    for (const auto &e : entries)
        out.append(&e);
    return out;
}

QJsonArray agentRowsOf(const QList<const UsageLedgerEntry *> &entries, const IdentityValues &identity,
                       const ReportingRange &range, const UsageClock &clock);

} // namespace

QList<UsageLedgerEntry> scopedEntries(const QList<UsageLedgerEntry> &entries, const IdentityValues &identity)
{
    QList<UsageLedgerEntry> out;
    // Copies the matched entries, so the result outlives the input.
    for (const UsageLedgerEntry *e : scopedPointers(entries, identity))
        out.append(*e);
    return out;
}

QJsonArray ledgerAgentRows(const QList<UsageLedgerEntry> &entries, const IdentityValues &identity,
                           const ReportingRange &range, const UsageClock &clock)
{
    return agentRowsOf(allPointers(entries), identity, range, clock);
}

namespace {

// Groups by seat user id, falling back to the identity's user or "workspace_agent", and keeps rows
// in first-appearance order through the index hash.
QJsonArray agentRowsOf(const QList<const UsageLedgerEntry *> &entries, const IdentityValues &identity,
                       const ReportingRange &range, const UsageClock &clock)
{
    QString fallbackUser = jsTrim(identity.userId);
    if (fallbackUser.isEmpty())
        fallbackUser = QStringLiteral("workspace_agent");
    const QString currentName = usageDeviceName(identity);
    const qint64 from = range.startMs(), to = range.endMs();

    QList<Group> groups;
    QHash<QString, qsizetype> index;
    for (const UsageLedgerEntry *entry : entries) {
        const UsageLedgerEntry &e = *entry;
        const QString &user = e.seatUserId.isEmpty() ? fallbackUser : e.seatUserId;
        auto it = index.constFind(user);
        if (it == index.constEnd()) {
            it = index.insert(user, groups.size());
            Group g;
            g.userId = user;
            g.first = entry;
            groups.append(g);
        }
        // The reference is taken after any append, so growth of the list cannot leave it pointing
        // at a moved Group.
        Group &g = groups[*it];
        countPeriods(g.periods, e, clock);
        // The range is inclusive at both ends, and entries whose timestamp did not parse never
        // enter the range sums.
        if (e.timeMs && *e.timeMs >= from && *e.timeMs <= to) {
            g.wraps += e.wrapCount;
            g.seconds += e.timeSavedSec;
            g.cents += e.laborValueCents;
            // Durations are weighted by wrap count. Entries of (2 wraps, 30 s) and (1 wrap, 60 s)
            // give 120 / 3 = 40 s, unrounded.
            g.durationTotal += e.wrapCount * e.wrapDurationSec;
            if (!g.hasLast || *e.timeMs > g.lastMs) {
                g.lastMs = *e.timeMs;
                g.hasLast = true;
            }
        }
    }

    QJsonArray rows;
    for (const Group &g : groups) {
        // The average is 0 when the user has no wraps in the range, which avoids dividing by zero.
        QJsonObject row = summaryOf(g.wraps, g.periods, g.seconds, g.cents, g.wraps > 0 ? g.durationTotal / g.wraps : 0,
                                    g.hasLast, g.lastMs);
        for (const char *n : {"user_id", "userId", "seat_user_id", "seatUserId"})
            row.insert(QLatin1String(n), g.userId);
        row.insert(QStringLiteral("device_id"), g.first->deviceId);
        row.insert(QStringLiteral("deviceId"), g.first->deviceId);
        // An entry without a device name shows the current device's usage name.
        const QString name = g.first->deviceName.isEmpty() ? currentName : g.first->deviceName;
        row.insert(QStringLiteral("device_name"), name);
        row.insert(QStringLiteral("deviceName"), name);
        row.insert(QStringLiteral("role"), normalizeRole(g.first->role));
        // Scope fields are written in both spellings, and only when non-empty.
        const auto pair = [&row](const char *snake, const char *camel, const QString &v) {
            if (v.isEmpty())
                return;
            row.insert(QLatin1String(snake), v);
            row.insert(QLatin1String(camel), v);
        };
        pair("workspace_id", "workspaceId", g.first->workspaceId);
        pair("team_id", "teamId", g.first->teamId);
        pair("usage_scope_key", "usageScopeKey", g.first->usageScopeKey);
        pair("team_scope_key", "teamScopeKey", g.first->teamScopeKey);
        row.insert(QStringLiteral("operational_reset_hour_local"), period::kDayCutoffHour);
        rows.append(row);
    }
    return rows;
}

} // namespace

QJsonObject localUsageReport(const QList<UsageLedgerEntry> &all, const IdentityValues &identity,
                             const ReportingRange &range, const UsageClock &clock)
{
    // Both the totals and the agent rows below use this same scoped set.
    const QList<const UsageLedgerEntry *> entries = scopedPointers(all, identity);
    double periods[4] = {0, 0, 0, 0};
    double wraps = 0, seconds = 0, cents = 0, durationSum = 0;
    // inRange counts entries, not wraps, so the average here is per entry. For the same (2 × 30 s)
    // and (1 × 60 s) entries it is (30 + 60) / 2 = 45.0, unlike the weighted 40 in agent rows.
    int inRange = 0;
    qint64 lastMs = 0;
    bool hasLast = false;
    const qint64 from = range.startMs(), to = range.endMs();
    for (const UsageLedgerEntry *entry : entries) {
        const UsageLedgerEntry &e = *entry;
        countPeriods(periods, e, clock);
        // Period counts are taken before this check, so out-of-range and unparsed entries still
        // count toward today, week, month and year.
        if (!e.timeMs || *e.timeMs < from || *e.timeMs > to)
            continue;
        wraps += e.wrapCount;
        seconds += e.timeSavedSec;
        cents += e.laborValueCents;
        durationSum += e.wrapDurationSec;
        ++inRange;
        if (!hasLast || *e.timeMs > lastMs) {
            lastMs = *e.timeMs;
            hasLast = true;
        }
    }
    const QJsonObject rangeSummary =
        summaryOf(wraps, periods, seconds, cents, inRange ? value::round1(durationSum / inRange) : 0, hasLast, lastMs);

    QJsonObject totals;
    for (int i = 0; i < 4; ++i)
        totals.insert(periodNames().at(i), QJsonObject{{QStringLiteral("wraps"), periods[i]}});
    totals.insert(QStringLiteral("range"), rangeSummary);
    // all_time receives the same range-limited summary as range.
    totals.insert(QStringLiteral("all_time"), rangeSummary);

    QJsonObject rangeRecord = buildScopeRecord(identity);
    rangeRecord.insert(QStringLiteral("label"), range.label);
    // Marks the range record as built from the local ledger alone.
    rangeRecord.insert(QStringLiteral("local_only"), true);

    QJsonObject source;
    source.insert(QStringLiteral("ok"), true);
    source.insert(QStringLiteral("privacy"), QString(roi::privacyLabel));
    source.insert(QStringLiteral("range"), rangeRecord);
    source.insert(QStringLiteral("totals"), totals);
    source.insert(QStringLiteral("agents"), agentRowsOf(entries, identity, range, clock));
    // The assembled object goes through the same normalisation as a service report.
    return normalizeUsageReport(source, clock);
}

namespace {

QJsonObject addEntryTo(QJsonObject summary, const UsageLedgerEntry &e, const UsageClock &clock)
{
    // Each field adds n to its existing numeric value in the copy, which is returned after
    // finishSummary.
    const auto add = [&summary](const char *field, double n) {
        summary.insert(QLatin1String(field), toJsNumber(summary.value(QLatin1String(field))) + n);
    };
    add("wraps", e.wrapCount);
    add("total_wraps", e.wrapCount);
    add("time_saved_sec", e.timeSavedSec);
    add("labor_value_cents", e.laborValueCents);
    // last_wrap_at is replaced by the entry's timestamp without comparison, because the entry is
    // the newest.
    summary.insert(QStringLiteral("last_wrap_at"), e.timestamp);
    if (e.dateKey == clock.keys.day)
        add("today_wraps", e.wrapCount);
    if (e.weekKey == clock.keys.week)
        add("week_wraps", e.wrapCount);
    if (e.monthKey == clock.keys.month)
        add("month_wraps", e.wrapCount);
    if (e.yearKey == clock.keys.year)
        add("year_wraps", e.wrapCount);
    return finishSummary(summary);
}

} // namespace

QJsonObject optimisticUpdate(const QJsonObject &report, const UsageLedgerEntry &e, const IdentityValues &identity,
                             const UsageClock &clock)
{
    // The report is normalised first, so its rows and totals have their usual shape before counts
    // are added.
    QJsonObject out = normalizeUsageReport(report, clock);
    const QString user = e.seatUserId.isEmpty() ? jsTrim(identity.userId) : e.seatUserId;
    const QString name = e.deviceName.isEmpty() ? QStringLiteral("Current device") : e.deviceName;
    QStringList mine;
    // The identity set is the user, the device id and the name, all trimmed and lowercased; empty
    // values are left out.
    for (const QString &id : {user, e.deviceId, name})
        if (!lowerTrim(id).isEmpty())
            mine.append(lowerTrim(id));

    QJsonArray rows = out.value(QLatin1String("agents")).toArray();
    qsizetype found = -1;
    // The first row with any one matching field, compared case-insensitively, takes the entry, and
    // the search stops there.
    for (qsizetype i = 0; i < rows.size() && found < 0; ++i) {
        const QJsonObject row = rows.at(i).toObject();
        for (const char *n : {"user_id", "device_id", "device_name", "id"}) {
            const QString v = lowerTrim(row.value(QLatin1String(n)).toString());
            if (!v.isEmpty() && mine.contains(v)) {
                found = i;
                break;
            }
        }
    }
    if (found >= 0) {
        rows.replace(found, addEntryTo(rows.at(found).toObject(), e, clock));
    } else {
        // With no matching row, a seed holding the entry's identity and scope is normalised
        // through normalizeAgentRow and then counted.
        QJsonObject seed{{QStringLiteral("seat_user_id"), user},   {QStringLiteral("device_id"), e.deviceId},
                         {QStringLiteral("device_name"), name},    {QStringLiteral("role"), e.role},
                         {QStringLiteral("workspace_id"), e.workspaceId}, {QStringLiteral("team_id"), e.teamId},
                         {QStringLiteral("usage_scope_key"), e.usageScopeKey},
                         {QStringLiteral("team_scope_key"), e.teamScopeKey}};
        rows.append(addEntryTo(normalizeAgentRow(seed, clock), e, clock));
    }
    out.insert(QStringLiteral("agents"), rows);

    QJsonObject totals = out.value(QLatin1String("totals")).toObject();
    // The range and all-time summaries both gain the entry unconditionally, since it was just
    // recorded.
    totals.insert(QStringLiteral("range"), addEntryTo(totals.value(QLatin1String("range")).toObject(), e, clock));
    totals.insert(QStringLiteral("all_time"), addEntryTo(totals.value(QLatin1String("all_time")).toObject(), e, clock));
    const QString entryKeys[4] = {e.dateKey, e.weekKey, e.monthKey, e.yearKey};
    for (int i = 0; i < 4; ++i) {
        const QString &p = periodNames().at(i);
        // A period total grows only when the entry's key for it equals the clock's current key.
        if (entryKeys[i] != currentKey(clock, p))
            continue;
        QJsonObject t = totals.value(p).toObject();
        t.insert(QStringLiteral("wraps"), toJsNumber(t.value(QLatin1String("wraps"))) + e.wrapCount);
        totals.insert(p, t);
    }
    out.insert(QStringLiteral("totals"), totals);
    return withMirrors(out);
}

// Returns the largest of three sources, not their sum, so wraps seen by several sources count
// once. For example, a counter of 3, ledger entries of 5 and rows of 4 give 5.
double agentWeeklyCount(const QList<UsageLedgerEntry> &entries, const QJsonObject &analytics,
                        const QJsonObject &report, const IdentityValues &identity, const UsageClock &clock)
{
    const QString week = clock.keys.week;
    double best = 0;
    // The analytics counter is used only when its stored week key is the current week.
    if (analytics.value(QLatin1String("wrapsWeekKey")).toString() == week) {
        const double n = toJsNumber(analytics.value(QLatin1String("wrapsGenerated")));
        if (std::isfinite(n))
            best = std::max(best, n);
    }
    const QString user = jsTrim(identity.userId);
    const QString device = jsTrim(identity.deviceId);
    const QString ownName = usageDeviceName(identity);
    // Names say nothing when unlabelled: every unnamed device is "Current device".
    const QString name = isUnlabelledDeviceName(ownName) ? QString() : aliasKey(ownName);
    const auto matches = [&](const QString &u, const QString &d, const QString &n) {
        // Any one of user id, device id or labelled name is enough to match.
        return (!user.isEmpty() && jsTrim(u) == user) || (!device.isEmpty() && jsTrim(d) == device)
            || (!name.isEmpty() && !isUnlabelledDeviceName(n) && aliasKey(n) == name);
    };
    double ledger = 0;
    // Ledger entries are not filtered by scope; each counts at least 1.
    for (const auto &e : entries)
        if (e.weekKey == week && matches(e.seatUserId, e.deviceId, e.deviceName))
            ledger += std::max(1.0, e.wrapCount);
    best = std::max(best, ledger);
    double rows = 0;
    // week_wraps of every matching row are summed, with negatives read as zero.
    for (const QJsonValue &rv : report.value(QLatin1String("agents")).toArray()) {
        const QJsonObject r = rv.toObject();
        if (matches(r.value(QLatin1String("user_id")).toString(), r.value(QLatin1String("device_id")).toString(),
                    r.value(QLatin1String("device_name")).toString()))
            rows += std::max(0.0, toJsNumber(r.value(QLatin1String("week_wraps"))));
    }
    return std::max(best, rows);
}

} // namespace usage
} // namespace qy
