#pragma once
// The scope record that travels with every team-service request and is
// stamped into documents, and the rule that decides whether an item received
// from the team service belongs to this device's workspace and team.

#include "workspace/Identity.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <optional>

namespace qy {

class SettingsStore;

// {scope_version, workspace_id, team_id, workspace_team_key,
//  config_scope_key, usage_scope_key, team_scope_key, manager_id?, user_id?,
//  device_id?, privacy}
QJsonObject buildScopeRecord(const IdentityValues &values);

// buildScopeRecord plus current_device_id and current_user_id.
QJsonObject currentScopeRecord(const IdentityValues &values);

// Values given by the caller; each one missing or empty falls back to its
// settings key.
struct ScopeOverrides
{
    std::optional<QString> workspaceId;
    std::optional<QString> teamId;
    std::optional<QString> managerId;
    std::optional<QString> userId;
    std::optional<QString> deviceId;
};
QJsonObject currentScopeRecord(const SettingsStore &store, const ScopeOverrides &given = {});

struct ScopeOptions
{
    bool requireExplicitScope = false;
    bool allowUnscoped = true;
    bool allowCurrentDeviceWhenUnscoped = false;
};

// Whether an item from the team service belongs to the identity's scope: any
// workspace, team or scope key it carries must match ours (in key form), and
// an item that carries none is accepted per the options.
bool scopeAccepts(const QJsonValue &item, const IdentityValues &identity, const ScopeOptions &options = {});

// The items of the list that scopeAccepts.
QJsonArray filterByScope(const QJsonArray &list, const IdentityValues &identity, const ScopeOptions &options = {});

} // namespace qy
