/*
 * Runs the start-up checks against the settings store and keeps the markers they read.
 * runBootGuard probes the store, consumes an unfinished-activity marker, lets the ledger repair
 * itself, then checks the boot-in-progress marker. It then either clears the volatile cache or,
 * once per recovery build, scans for oversized values, and finally sets the boot markers that
 * markBootFinished clears. beginActivity and endActivity keep the single activity record that the
 * next start inspects. Every size rule goes through dropOversized, so registered capped lists are
 * trimmed rather than deleted.
 */
#include "store/BootGuard.h"

#include "common/JsText.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"

#include <QDateTime>
#include <QJsonDocument>

#include <array>
#include <cmath>

namespace qy {
namespace {

// Case-insensitive, so "QUILL_x" counts as an application key too; the size rules leave every
// other key alone.
bool startsWithQuill(const QString &key) { return key.startsWith(QLatin1String("quill_"), Qt::CaseInsensitive); }

// Case-insensitive substring test of haystack against the first n needles; an n of zero yields
// false.
bool containsAny(QStringView haystack, const QLatin1String *needles, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (haystack.contains(needles[i], Qt::CaseInsensitive))
            return true;
    return false;
}

// Identities, access control and history: the scan in recoverVolatileCache skips these, but the
// once-per-build scan does not.
const std::array protectedKeys = {
    key::deviceId, key::generatedUserId, key::workspaceId, key::userRole, key::managerId, key::teamId,
    key::rolePin, key::recoveryCode, key::kioskMode, key::configSaved, key::remoteEnabled,
    key::remoteConfigAuthSession, key::accessControlTeamSyncEnabled, key::qaHistory,
};

// Cleared on every recovery whatever their size; screen and layoutMode are then written back with
// defaults.
const std::array volatileKeys = {
    key::screen, key::layoutMode, key::ticketId, key::auditId, key::eventLog, key::diagnosticLog,
    key::managedConfigCache, key::teamMembersCache, key::teamSyncStatus, key::managerRoiConfig,
    key::configSnapshots, key::policyLibrary, key::policyText, key::policyUrl, key::managerRawQaJsonOpen,
    key::managerRecentOpen, key::managerRecommendationsOpen, key::adminEventLogOpen,
};

// Exact, case-sensitive match, unlike the prefix test in startsWithQuill.
template <size_t N>
bool inSet(const std::array<QLatin1String, N> &set, const QString &k)
{
    for (const auto &s : set)
        if (k == s)
            return true;
    return false;
}

// Any exception from the store is swallowed, so one failing key never stops a sweep or the boot.
void safeRemove(SettingsStore &store, const QString &k)
{
    try {
        store.remove(k);
    } catch (...) {
    }
}

void safeWrite(SettingsStore &store, const QString &k, const QString &v)
{
    try {
        store.writeText(k, v);
    } catch (...) {
    }
}

// Content members never stored with an activity record.
QJsonObject sanitizeActivityDetails(QJsonObject details)
{
    // Members are dropped by top-level name only; anything nested deeper in details is kept as it
    // is.
    for (const char *k : {"apiKey", "transcript", "wrapNotes", "policyText", "qaJson", "resultText"})
        details.remove(QLatin1String(k));
    return details;
}

// A value the size rules flag: an owner-capped list is never removed, only
// cut to its cap (its newest records stay); anything else goes. Returns true
// when it was removed.
bool dropOversized(SettingsStore &store, const CappedLists &capped, const QString &k, const QString &v)
{
    // The trim outcome is ignored: an unreadable or unwritable list stays as stored, and a capped
    // list is never counted as removed.
    if (const CappedList *list = capped.find(k)) {
        trimStoredList(store, k, v, list->cap);
        return false;
    }
    safeRemove(store, k);
    return true;
}

// Counts only keys actually removed; capped lists that were trimmed don't count.
int removeDangerous(SettingsStore &store, const CappedLists &capped, bool skipProtected)
{
    int removed = 0;
    store.forEach([&](const QString &k, const QString &v) {
        if (!startsWithQuill(k))
            return;
        if (skipProtected && inSet(protectedKeys, k))
            return;
        if (isDangerousValue(v, k) && dropOversized(store, capped, k, v))
            ++removed;
    });
    return removed;
}

} // namespace

bool isDangerousValue(const QString &value, const QString &keyName)
{
    // Sizes are in UTF-16 code units. Example: a 100,000-unit value under "quill_qaJson" is below
    // 300000 but matches "qajson" case-insensitively and exceeds 90000, so it is dangerous. Under
    // a key with no listed fragment, the same value would need one of the page-text markers and
    // more than 12000 units.
    if (value.size() > 300000)
        return true;
    static const QLatin1String keyFragments[] = {
        QLatin1String("transcript"), QLatin1String("wrapnotes"), QLatin1String("qajson"),
        QLatin1String("resulttext"), QLatin1String("policytext"), QLatin1String("diagnostic"),
        QLatin1String("event_log"), QLatin1String("usage_report"), QLatin1String("managedconfigcache"),
        QLatin1String("team_members")};
    if (value.size() > 90000 && containsAny(keyName, keyFragments, std::size(keyFragments)))
        return true;
    static const QLatin1String pageMarkers[] = {
        QLatin1String("service zendesk integrations"), QLatin1String("zoom contact center"),
        QLatin1String("created by zoom contact center"), QLatin1String("audio recording"),
        QLatin1String("playback speed"), QLatin1String("ticket fields"), QLatin1String("pinned applications")};
    return value.size() > 12000 && containsAny(value, pageMarkers, std::size(pageMarkers));
}

void recoverVolatileCache(SettingsStore &store, const CappedLists &capped)
{
    // The volatile keys go first, so the scan that follows never sees, trims or counts them.
    for (const auto &k : volatileKeys)
        safeRemove(store, k);
    removeDangerous(store, capped, true);
    // Written after the clearing so the next read of the screen finds a known default instead of
    // an absent key.
    safeWrite(store, key::screen, QStringLiteral("agent"));
    safeWrite(store, key::layoutMode, QStringLiteral("standard"));
}

BootGuardResult runBootGuard(SettingsStore &store, qint64 nowMs, const CappedLists &capped,
                             const std::function<void(SettingsStore &)> &ledgerRepair)
{
    BootGuardResult result;
    // Outer catch: an exception from any step below ends the guard with whatever result was set so
    // far, and the step 6 markers may then be left unwritten.
    try {
        // 1. Is the store usable at all?
        try {
            // Write then remove: if either one throws, the guard returns at once with storeUsable
            // false and touches nothing else.
            store.writeText(key::storageProbe, QStringLiteral("1"));
            store.remove(key::storageProbe);
        } catch (...) {
            result.storeUsable = false;
            return result;
        }

        // 2. A long action that never ended.
        if (const auto raw = store.value(key::runtimeActivity)) {
            const auto parsed = parseAnyJson(*raw);
            if (parsed && parsed->isObject()) {
                const QJsonObject rec = parsed->toObject();
                if (rec.value(QLatin1String("state")).toString() == QLatin1String("in_progress")) {
                    // A missing or non-numeric start time becomes 0, which makes the age huge, so
                    // such a marker is discarded without recovery.
                    double started = toJsNumber(rec.value(QLatin1String("startedAtMs")));
                    if (std::isnan(started))
                        started = 0;
                    // Recovery runs only for an action started within staleAfterMs (24 hours); an
                    // older marker is simply removed.
                    if (double(nowMs) - started < double(boot::staleAfterMs)) {
                        QString name = rec.value(QLatin1String("activity")).toString();
                        if (name.isEmpty())
                            name = QStringLiteral("runtime");
                        // Example: activity "wrap" gives "unfinished_wrap", and a record with no
                        // name gives "unfinished_runtime".
                        result.recoveryReason = QStringLiteral("unfinished_") + name;
                        recoverVolatileCache(store, capped);
                    }
                }
            }
            // Removed whether or not the record parsed or recovery ran, so each marker triggers
            // recovery at most once.
            safeRemove(store, key::runtimeActivity);
        }

        // 3. The usage ledger repairs its own list.
        if (ledgerRepair)
            ledgerRepair(store);

        // 4. A previous launch that never finished booting.
        const bool inProgress = store.readText(key::bootInProgress) == QLatin1String("1");
        // Unlike step 2, a missing start time counts as recent here, so an in-progress flag with
        // no timestamp still recovers. Example: a boot that started 3,600,000 ms ago is under
        // 86,400,000, so recovery runs.
        double startTs = toJsNumber(QStringView(store.readText(key::bootStartTs)));
        if (std::isnan(startTs))
            startTs = 0;
        // A boot that recovers skips the build scan. Because step 6 stamps the build marker
        // anyway, that build never runs its full scan on this profile.
        if (inProgress && (startTs == 0 || double(nowMs) - startTs < double(boot::staleAfterMs))) {
            result.recoveryReason = QStringLiteral("previous_launch_did_not_finish_booting");
            recoverVolatileCache(store, capped);
        } else if (store.readText(key::bootRecoveryBuild) != boot::recoveryBuildMarker) {
            // 5. A new build scans once for values that would freeze the UI.
            result.dangerousKeysRemoved = removeDangerous(store, capped, false);
        }

        // 6. This boot is now in progress.
        safeWrite(store, key::bootInProgress, QStringLiteral("1"));
        // Written even after a recovery, so if this start also crashes, the next one sees a fresh
        // in-progress flag and recovers again.
        safeWrite(store, key::bootStartTs, QString::number(nowMs));
        // Stamping the marker makes the unprotected scan of step 5 run once per change of
        // recoveryBuildMarker.
        safeWrite(store, key::bootRecoveryBuild, boot::recoveryBuildMarker);
    } catch (...) {
        // The guard never blocks a start.
    }
    return result;
}

// The start-time key now holds the finish time; with the flag at "0", step 4 of the next boot
// takes no recovery path.
void markBootFinished(SettingsStore &store, qint64 nowMs)
{
    safeWrite(store, key::bootInProgress, QStringLiteral("0"));
    safeWrite(store, key::bootStartTs, QString::number(nowMs));
}

int sweepOversizedCache(SettingsStore &store, const CappedLists &capped)
{
    // The limits are higher than in isDangerousValue, and only the key is tested, never page text;
    // fragments match case-insensitively.
    static const QLatin1String contentFragments[] = {QLatin1String("transcript"), QLatin1String("wrapNotes"),
                                                     QLatin1String("qaJson"), QLatin1String("resultText"),
                                                     QLatin1String("policyText")};
    int removed = 0;
    // A throw in mid-iteration ends the sweep, and keys removed before it still count.
    try {
        store.forEach([&](const QString &k, const QString &v) {
            if (!startsWithQuill(k))
                return;
            if ((v.size() > 350000
                 || (v.size() > 120000 && containsAny(k, contentFragments, std::size(contentFragments))))
                && dropOversized(store, capped, k, v))
                ++removed;
        });
    } catch (...) {
    }
    return removed;
}

void beginActivity(SettingsStore &store, const QString &activity, const QJsonObject &details, qint64 nowMs)
{
    // Overwrites any earlier record, so only the latest activity has a marker; startedAtMs is
    // stored as a number for the next boot's age test.
    const QJsonObject rec{
        {QStringLiteral("activity"), activity},
        {QStringLiteral("state"), QStringLiteral("in_progress")},
        {QStringLiteral("startedAt"), isoUtcMs(nowMs)},
        {QStringLiteral("startedAtMs"), double(nowMs)},
        {QStringLiteral("details"), sanitizeActivityDetails(details)},
    };
    try {
        // A failed write leaves no marker, so a crash during this activity goes unrecovered.
        store.writeJson(key::runtimeActivity, rec);
    } catch (...) {
    }
}

void endAllActivities(SettingsStore &store) { safeRemove(store, key::runtimeActivity); }

void endActivity(SettingsStore &store, const QString &activity)
{
    const auto raw = store.value(key::runtimeActivity);
    if (!raw)
        return;
    const auto parsed = parseAnyJson(*raw);
    const QString name = parsed && parsed->isObject() ? parsed->toObject().value(QLatin1String("activity")).toString()
                                                      : QString();
    // An unreadable or nameless record is removed too, while a record naming another activity
    // stays for that activity's own endActivity.
    if (!parsed || !parsed->isObject() || name.isEmpty() || name == activity)
        safeRemove(store, key::runtimeActivity);
}

} // namespace qy
