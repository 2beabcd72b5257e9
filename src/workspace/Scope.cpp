/*
 * Builds this device's scope record and decides which records from the team service belong to the
 * current workspace and team. buildScopeRecord turns identity values into key form with scopeSlug
 * and joins workspace and team into one shared scope key. currentScopeRecord adds the current
 * device and user ids. scopeAccepts reads an item's workspace, team and scope-key fields from many
 * spellings and places, normalises them the same way, and compares them with that record.
 * filterByScope applies this test to a whole list.
 */
#include "workspace/Scope.h"

#include "common/JsText.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"

#include <QStringList>

namespace qy {
namespace {

// The text of a scalar scope value; objects and lists carry no usable id.
QString scalarText(const QJsonValue &v)
{
    // Numbers are converted with jsNumberText and booleans become "true" or "false". An object,
    // array, null or missing value gives an empty string, which collect then discards.
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Double:
        return jsNumberText(v.toDouble());
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return QString();
    }
}

// The value at a dotted path ("meta.team_id"); "scope" resolves to the
// item's scope as read (own scope, else meta.scope, else metadata.scope).
QJsonValue valueAt(const QJsonObject &item, const QJsonObject &scope, const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('.'));
    QJsonValue v;
    // Only a two-part "scope.x" path reads the resolved scope. That way "scope.team_id" also finds
    // meta.scope.team_id and metadata.scope.team_id. Any other path walks the item itself.
    if (parts.size() == 2 && parts[0] == QLatin1String("scope"))
        return scope.value(parts[1]);
    v = item.value(parts[0]);
    for (qsizetype i = 1; i < parts.size(); ++i) {
        // A missing or non-object step yields Undefined, so a path through a scalar simply finds
        // nothing.
        if (!v.isObject())
            return QJsonValue(QJsonValue::Undefined);
        v = v.toObject().value(parts[i]);
    }
    return v;
}

QStringList collect(const QJsonObject &item, const QJsonObject &scope, const QStringList &paths)
{
    QStringList out;
    for (const QString &p : paths) {
        const QJsonValue v = valueAt(item, scope, p);
        if (v.isUndefined() || v.isNull())
            continue;
        if (v.isString() && v.toString().isEmpty())
            continue;
        // A whitespace-only string passes the checks above and becomes "" here. The workspace and
        // team lists then slug that to "default".
        const QString t = jsTrim(scalarText(v));
        if (!v.isString() && t.isEmpty())
            continue;
        // Deduplicates on the trimmed text and keeps paths in the order given, so earlier
        // spellings come first.
        if (!out.contains(t))
            out.append(t);
    }
    return out;
}

QJsonObject itemScope(const QJsonObject &item)
{
    // The first object found wins: the item's own scope, then meta.scope, then metadata.scope. A
    // top-level "scope" that is not an object is skipped.
    for (const char *p : {"scope", "meta", "metadata"}) {
        QJsonValue v = item.value(QLatin1String(p));
        if (QLatin1String(p) != QLatin1String("scope"))
            v = v.toObject().value(QStringLiteral("scope"));
        if (v.isObject())
            return v.toObject();
    }
    return {};
}

bool matchesAny(const QStringList &values, const QStringList &accepted)
{
    for (const QString &v : values) {
        if (accepted.contains(v))
            return true;
    }
    return false;
}

QString firstNonEmpty(const std::optional<QString> &given, const SettingsStore &store, QLatin1String key,
                      const QString &fallback = QString())
{
    // An empty given value counts as not given, so it cannot blank out the stored setting.
    if (given && !given->isEmpty())
        return *given;
    return store.readText(key, fallback);
}

} // namespace

QJsonObject buildScopeRecord(const IdentityValues &values)
{
    const QString ws = scopeSlug(values.workspaceId, QStringLiteral("default"));
    const QString team = scopeSlug(values.teamId, QStringLiteral("default"));
    // For example, workspace "Acme Ops" with team "Tier-2" becomes "acme_ops__tier_2". All four
    // scope keys below carry this same value.
    const QString key = ws + QStringLiteral("__") + team;
    QJsonObject r;
    r.insert(QStringLiteral("scope_version"), 1);
    r.insert(QStringLiteral("workspace_id"), ws);
    r.insert(QStringLiteral("team_id"), team);
    r.insert(QStringLiteral("workspace_team_key"), key);
    r.insert(QStringLiteral("config_scope_key"), key);
    r.insert(QStringLiteral("usage_scope_key"), key);
    r.insert(QStringLiteral("team_scope_key"), key);
    const QString manager = jsTrim(values.managerId);
    const QString user = jsTrim(values.userId);
    const QString device = jsTrim(values.deviceId);
    // Ids that are blank after trimming are left out entirely, not stored as empty strings.
    if (!manager.isEmpty())
        r.insert(QStringLiteral("manager_id"), manager);
    if (!user.isEmpty())
        r.insert(QStringLiteral("user_id"), user);
    if (!device.isEmpty())
        r.insert(QStringLiteral("device_id"), device);
    r.insert(QStringLiteral("privacy"), QStringLiteral("count_only_no_transcript_no_customer_content"));
    return r;
}

QJsonObject currentScopeRecord(const IdentityValues &values)
{
    QJsonObject r = buildScopeRecord(values);
    // Always present, even when empty. An empty current id never matches in scopeAccepts.
    r.insert(QStringLiteral("current_device_id"), jsTrim(values.deviceId));
    r.insert(QStringLiteral("current_user_id"), jsTrim(values.userId));
    return r;
}

QJsonObject currentScopeRecord(const SettingsStore &store, const ScopeOverrides &given)
{
    IdentityValues v;
    // Workspace and team fall back to "default"; the other ids fall back to empty. The user id is
    // read from the generated-user-id key.
    v.workspaceId = firstNonEmpty(given.workspaceId, store, key::workspaceId, QStringLiteral("default"));
    v.teamId = firstNonEmpty(given.teamId, store, key::teamId, QStringLiteral("default"));
    v.managerId = firstNonEmpty(given.managerId, store, key::managerId);
    v.userId = firstNonEmpty(given.userId, store, key::generatedUserId);
    v.deviceId = firstNonEmpty(given.deviceId, store, key::deviceId);
    return currentScopeRecord(v);
}

bool scopeAccepts(const QJsonValue &itemValue, const IdentityValues &identity, const ScopeOptions &options)
{
    if (!itemValue.isObject())
        return false; // lists from the team service hold records only
    const QJsonObject item = itemValue.toObject();
    // The current record is rebuilt for every item, so during a list filter each comparison uses
    // the same identity.
    const QJsonObject current = currentScopeRecord(identity);
    const QJsonObject scope = itemScope(item);

    static const QStringList workspacePaths = {
        QStringLiteral("workspace_id"), QStringLiteral("workspaceId"), QStringLiteral("workspace"),
        QStringLiteral("workspaceID"), QStringLiteral("meta.workspace_id"), QStringLiteral("meta.workspaceId"),
        QStringLiteral("metadata.workspace_id"), QStringLiteral("metadata.workspaceId"),
        QStringLiteral("scope.workspace_id"), QStringLiteral("scope.workspaceId"),
        QStringLiteral("range.workspace_id"), QStringLiteral("range.workspaceId")};
    static const QStringList teamPaths = {
        QStringLiteral("team_id"), QStringLiteral("teamId"), QStringLiteral("team"), QStringLiteral("teamID"),
        QStringLiteral("workgroup_id"), QStringLiteral("workgroupId"), QStringLiteral("policy_group_id"),
        QStringLiteral("policyGroupId"), QStringLiteral("meta.team_id"), QStringLiteral("meta.teamId"),
        QStringLiteral("metadata.team_id"), QStringLiteral("metadata.teamId"), QStringLiteral("scope.team_id"),
        QStringLiteral("scope.teamId"), QStringLiteral("range.team_id"), QStringLiteral("range.teamId")};
    static const QStringList keyPaths = {
        QStringLiteral("usage_scope_key"), QStringLiteral("usageScopeKey"), QStringLiteral("team_scope_key"),
        QStringLiteral("teamScopeKey"), QStringLiteral("config_scope_key"), QStringLiteral("configScopeKey"),
        QStringLiteral("scope.usage_scope_key"), QStringLiteral("scope.team_scope_key"),
        QStringLiteral("scope.config_scope_key")};

    QStringList workspaces;
    for (const QString &w : collect(item, scope, workspacePaths)) {
        const QString k = scopeSlug(w, QStringLiteral("default"));
        if (!workspaces.contains(k))
            workspaces.append(k);
    }
    QStringList teams;
    for (const QString &t : collect(item, scope, teamPaths)) {
        const QString k = scopeSlug(t, QStringLiteral("default"));
        if (!teams.contains(k))
            teams.append(k);
    }
    // Scope keys are only trimmed, not slugged. They must equal the current key exactly, for
    // example "acme_ops__tier_2".
    const QStringList keys = collect(item, scope, keyPaths);

    const QStringList currentKeys = {current.value(QStringLiteral("config_scope_key")).toString(),
                                     current.value(QStringLiteral("usage_scope_key")).toString(),
                                     current.value(QStringLiteral("team_scope_key")).toString()};
    // Each dimension the item names must match. A dimension the item leaves out does not restrict
    // it.
    if (!keys.isEmpty() && !matchesAny(keys, currentKeys))
        return false;
    if (!workspaces.isEmpty() && !workspaces.contains(current.value(QStringLiteral("workspace_id")).toString()))
        return false;
    if (!teams.isEmpty() && !teams.contains(current.value(QStringLiteral("team_id")).toString()))
        return false;

    const bool explicitScope = !workspaces.isEmpty() || !teams.isEmpty() || !keys.isEmpty();
    // An item with no workspace, team or key field is accepted only when unscoped items are
    // allowed and explicit scope is not required. Otherwise it is accepted only when it names this
    // device or this user.
    if (!explicitScope && (options.requireExplicitScope || !options.allowUnscoped)) {
        if (!options.allowCurrentDeviceWhenUnscoped)
            return false;
        const QString myDevice = current.value(QStringLiteral("current_device_id")).toString();
        const QString myUser = current.value(QStringLiteral("current_user_id")).toString();
        const auto anyEquals = [&item](std::initializer_list<const char *> names, const QString &mine) {
            if (mine.isEmpty())
                return false;
            for (const char *n : names) {
                if (jsTrim(scalarText(item.value(QLatin1String(n)))) == mine)
                    return true;
            }
            return false;
        };
        // A plain "id" field also counts as a device id. Matching uses the item's top-level fields
        // only, and the trimmed scalar text of each.
        return anyEquals({"deviceId", "device_id", "id", "instanceId", "instance_id"}, myDevice)
            || anyEquals({"userId", "user_id", "seatUserId", "seat_user_id"}, myUser);
    }
    return true;
}

// Keeps the accepted values in their original order and drops everything else, including any
// entries that are not objects.
QJsonArray filterByScope(const QJsonArray &list, const IdentityValues &identity, const ScopeOptions &options)
{
    QJsonArray out;
    for (const QJsonValue &v : list) {
        if (scopeAccepts(v, identity, options))
            out.append(v);
    }
    return out;
}

} // namespace qy
