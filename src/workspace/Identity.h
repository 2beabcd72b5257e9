#pragma once
// Who this installation is (device id, user id, device name), which role it
// plays (agent or manager) and which workspace and team it belongs to. The
// normalisers here are the one place that turns typed ids into their display
// and key forms; every scope comparison uses the key form (scopeSlug).

#include "security/Roles.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qy {

class SettingsStore;

// ---- normalisers -----------------------------------------------------------

// Keeps ASCII letters, digits, blank, underscore and hyphen; first 80 characters.
QString filterTypedId(const QString &value);
// filterTypedId, trimmed; empty gives the fallback ("default" when none).
QString displayTeamName(const QString &value, const QString &fallback = QString());
QString displayWorkspaceName(const QString &value, const QString &fallback = QString());
// Key form: lower-case, runs of anything but a-z0-9 become one underscore,
// no leading/trailing underscores, first 120 characters; empty gives the
// fallback treated the same way, then "default".
QString scopeSlug(const QString &value, const QString &fallback = QString());
// Lower-case, runs of anything but a-z0-9_- become one hyphen, no
// leading/trailing hyphens, first 80 characters; empty gives the fallback,
// then "default".
QString dashSlug(const QString &value, const QString &fallback = QString());
// Trimmed, lower-cased, only a-z0-9 kept.
QString aliasKey(const QString &value);
// A readable team name: hyphens and underscores become blanks.
QString teamLabel(const QString &value, const QString &fallback = QString());
// Hyphens/underscores become blanks and every word starts upper-case.
QString titleCaseLabel(const QString &value);
// The label of a team value as seen from the current team: a value that is
// only another spelling of the current team shows the current team's label.
QString resolveTeamLabel(const QString &teamValue, const QString &currentTeamId,
                         const QString &workspaceDisplayName);

// ---- identity values -------------------------------------------------------

// "qyuser_" + the first 24 hex digits of a random UUID.
QString newUserId();
// A random UUID v4, lower-case.
QString newDeviceId();

// Host names under which the UI itself is served; never a device's name.
const QStringList &uiHostNames();
// Empty, "localhost", "127.0.0.1", "assigned device" or a UI host name
// (trimmed, ignoring case).
bool isPlaceholderDeviceName(const QString &name);
// The trimmed name unless it is a placeholder, else the fallback.
QString deviceNameOr(const QString &name, const QString &fallback);
// The computer's host name unless it is a placeholder; else empty.
QString hostDerivedDeviceName();
// The device's name, else the host-derived one, else empty ("Current
// device" / "Device name not set" are the callers' texts for empty).
QString resolveDeviceName(const QString &name);
QString resolveDeviceName(const QString &name, const QString &hostDerived);

struct IdentityValues
{
    QString deviceId;
    QString userId;
    QString role = QStringLiteral("agent");
    QString workspaceId = QStringLiteral("default"); // display form
    QString teamId = QStringLiteral("default");      // display form
    QString managerId;
    QString deviceName;
    bool setupComplete = false;
};

// ---- settings-backed operations ---------------------------------------------

// The stored id, created and stored at once when missing (or empty); the
// same value on every later call and every later start. Throws
// qy::StoreError when a new id cannot be stored.
QString ensureDeviceId(SettingsStore &store);
QString ensureUserId(SettingsStore &store);

// Every identity value from its settings key with its default; creates the
// device id and user id when missing.
IdentityValues loadIdentity(SettingsStore &store);

// Stores the device name; a placeholder empties it and deletes its key.
// Returns the name now in force.
QString storeDeviceName(SettingsStore &store, const QString &name);

// Start-up check of the first-launch setup: true when the setup was never
// saved, when the obsolete plain-text key entry exists, or when the stored
// device name is a non-empty placeholder. In those cases the obsolete key
// entry and the stored device name are deleted before returning true.
bool prepareFirstLaunchSetup(SettingsStore &store);

struct SeatSetupInput
{
    QString role;      // the chosen seat, "agent" or "manager"
    QString team;      // as typed
    QString managerId; // as typed (agents only)
};

struct SeatSetupResult
{
    QString role;
    QString teamId;      // display form stored
    QString teamKey;     // scopeSlug of the team
    QString managerId;
    QString userId;
    QString deviceId;
    QString workspaceId; // trimmed display form
};

// "Save and continue" of the first-launch setup without its widgets: stores
// role, team and manager id, deletes an empty device name, sets the
// setup-complete flag. Throws qy::StoreError when the store refuses.
SeatSetupResult applySeatSetup(SettingsStore &store, const SeatSetupInput &input);

// The manager id a managed configuration document names: system.updatedBy,
// else system.managerId, system.manager_id, scope.manager_id, manager_id
// (the first non-empty, trimmed). None when that is empty or one of the
// service's own markers ("local-admin", "manager-team-config",
// "admin-version-refresh").
std::optional<QString> managerIdFromDocument(const QJsonObject &document);
// When a document is applied: an agent device without a manager id adopts the
// document's manager id and stores it. Returns the adopted id.
std::optional<QString> adoptManagerIdFromDocument(SettingsStore &store, const QJsonObject &document);

} // namespace qy
