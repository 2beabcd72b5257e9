#pragma once
// Start-up protection. A pasted web page or an oversized answer that ended up
// in the settings store can freeze every start, and a crash in the middle of
// a long action can leave state that crashes again. The guard runs before the
// main window reads any setting, detects an unfinished previous launch or
// action from two markers, and then clears the volatile part of the stored
// state (never identities, access control or keys). Every operation here
// swallows storage errors: a failing read counts as absent, a failing write
// is ignored, and the start goes on.

#include "store/CappedLists.h"

#include <QJsonObject>
#include <QString>

#include <functional>

namespace qy {

class SettingsStore;

namespace boot {
// The marker of the build whose recovery rules last ran on this profile.
inline constexpr QLatin1String recoveryBuildMarker("2026-05-usage-timestamp-invalid-date-fix-v2");
inline constexpr qint64 staleAfterMs = 24LL * 60 * 60 * 1000;
} // namespace boot

struct BootGuardResult
{
    bool storeUsable = true;
    QString recoveryReason;     // "" when no recovery ran
    int dangerousKeysRemoved = 0;
};

// The size rules below never delete a list registered in `capped`: such a
// list is trimmed to its owner's cap instead, newest records kept.
//
// ledgerRepair lets the usage ledger read and rewrite its stored list; it
// may be empty while the ledger isn't part of the build.
BootGuardResult runBootGuard(SettingsStore &store, qint64 nowMs, const CappedLists &capped = CappedLists(),
                             const std::function<void(SettingsStore &)> &ledgerRepair = {});
void markBootFinished(SettingsStore &store, qint64 nowMs);

// Removes oversized values that no screen holds (run after the main view has
// read its settings and before it writes them back); owner-capped lists are
// trimmed to their cap instead. Returns keys removed.
int sweepOversizedCache(SettingsStore &store, const CappedLists &capped = CappedLists());

// The long-action markers around wrap generation and the key save.
void beginActivity(SettingsStore &store, const QString &activity, const QJsonObject &details, qint64 nowMs);
void endActivity(SettingsStore &store, const QString &activity);
// An orderly close or quit: whatever long action was still running ends
// with the process, so its marker goes too. Only a crash or a freeze leaves
// a marker for the next start to recover from.
void endAllActivities(SettingsStore &store);

// True when a stored value is dangerously large for its key.
bool isDangerousValue(const QString &value, const QString &key);
// Volatile cache recovery; exposed for tests and for the guard itself.
void recoverVolatileCache(SettingsStore &store, const CappedLists &capped = CappedLists());

} // namespace qy
