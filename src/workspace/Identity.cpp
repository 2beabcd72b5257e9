/*
 * Derives the names and keys for a team, workspace, device and user, and keeps generated IDs in
 * SettingsStore. Typed team text is filtered to a small character set, then turned into display
 * labels, underscore or hyphen slugs, or letter-and-digit alias keys, which decide whether two
 * spellings name the same team. IDs are created on first read and kept. Device names that look
 * like a local host or placeholder count as absent.
 */
#include "workspace/Identity.h"

#include "common/JsText.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"

#include <QRegularExpression>
#include <QSysInfo>

namespace qy {
namespace {

// Allows only ASCII letters and digits, space, underscore and hyphen. Any other character,
// accented letters included, is dropped by filterTypedId.
bool isTypedIdChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == ' ' || u == '_'
        || u == '-';
}

QString orDefault(const QString &value, const QString &fallback)
{
    if (!value.isEmpty())
        return value;
    return fallback.isEmpty() ? QStringLiteral("default") : fallback;
}

QString slugOnce(const QString &value)
{
    // Example: "Team-A  West!" lowers to "team-a  west!". Each non-alphanumeric run becomes one
    // underscore, giving "team_a_west_", and the edge pass leaves "team_a_west". The result is
    // capped at 120 characters.
    static const QRegularExpression other(QStringLiteral("[^a-z0-9]+"));
    static const QRegularExpression underscores(QStringLiteral("_+"));
    static const QRegularExpression edges(QStringLiteral("^_+|_+$"));
    QString s = value.toLower();
    s.replace(other, QStringLiteral("_"));
    s.replace(underscores, QStringLiteral("_"));
    s.replace(edges, QString());
    return s.left(120);
}

// Hyphen and underscore runs become one blank, blanks collapse, trimmed.
QString dashesToBlanks(const QString &value)
{
    static const QRegularExpression dashes(QStringLiteral("[-_]+"));
    QString s = value;
    s.replace(dashes, QStringLiteral(" "));
    return collapseWhitespace(s);
}

} // namespace

QString filterTypedId(const QString &value)
{
    QString out;
    out.reserve(qMin<qsizetype>(value.size(), 80));
    for (QChar c : value) {
        // The limit of 80 counts kept characters, not input characters. So "Team #1!" gives "Team
        // 1", and long input is cut after its 80th allowed character.
        if (out.size() >= 80)
            break;
        if (isTypedIdChar(c))
            out.append(c);
    }
    return out;
}

QString displayTeamName(const QString &value, const QString &fallback)
{
    return orDefault(jsTrim(filterTypedId(value)), fallback);
}

QString displayWorkspaceName(const QString &value, const QString &fallback)
{
    return orDefault(jsTrim(filterTypedId(value)), fallback);
}

QString scopeSlug(const QString &value, const QString &fallback)
{
    const QString s = slugOnce(value);
    if (!s.isEmpty())
        return s;
    const QString f = slugOnce(fallback);
    return f.isEmpty() ? QStringLiteral("default") : f;
}

QString dashSlug(const QString &value, const QString &fallback)
{
    // Underscores and hyphens survive and hyphen runs are not merged, so "a--b" stays; only edge
    // hyphens are stripped before the cut to 80. Example: " Team A! " becomes "team-a-", then
    // "team-a".
    static const QRegularExpression other(QStringLiteral("[^a-z0-9_-]+"));
    static const QRegularExpression edges(QStringLiteral("^-+|-+$"));
    QString s = jsTrim(value).toLower();
    s.replace(other, QStringLiteral("-"));
    s.replace(edges, QString());
    return orDefault(s.left(80), fallback);
}

// Keeps only ASCII lowercase letters and digits of the trimmed, lowered text, so "Team A",
// "team_a" and "TEAM-A" all give "teama".
QString aliasKey(const QString &value)
{
    const QString lower = jsTrim(value).toLower();
    QString out;
    for (QChar c : lower) {
        const char16_t u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
            out.append(c);
    }
    return out;
}

QString teamLabel(const QString &value, const QString &fallback)
{
    const QString base = orDefault(jsTrim(filterTypedId(value)), fallback);
    return orDefault(dashesToBlanks(base), QString());
}

QString titleCaseLabel(const QString &value)
{
    QString s = dashesToBlanks(value);
    if (s.isEmpty())
        return QStringLiteral("Default");
    // Only the first character after whitespace is raised and the rest keep their case. So
    // "north_west-team" becomes "North West Team".
    bool wordStart = true;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (isJsSpace(s[i])) {
            wordStart = true;
        } else if (wordStart) {
            s[i] = s[i].toUpper();
            wordStart = false;
        }
    }
    return s;
}

QString resolveTeamLabel(const QString &teamValue, const QString &currentTeamId, const QString &workspaceDisplayName)
{
    const QString ws = workspaceDisplayName;
    const QString base = displayTeamName(!currentTeamId.isEmpty() ? currentTeamId : ws,
                                         ws.isEmpty() ? QStringLiteral("default") : ws);
    const QString label = teamLabel(base);
    if (jsTrim(teamValue).isEmpty())
        return label;
    const QString alias = aliasKey(teamValue);
    // A typed team whose alias key matches an alias of the current team ID, its slugs, its display
    // base or the workspace keeps the current label. A case or punctuation variant therefore does
    // not relabel the team.
    const QStringList same = {aliasKey(base), aliasKey(currentTeamId), aliasKey(ws),
                              aliasKey(scopeSlug(currentTeamId)), aliasKey(dashSlug(currentTeamId))};
    if (same.contains(alias))
        return label;
    return teamLabel(teamValue, label);
}

QString newUserId()
{
    return QStringLiteral("qyuser_") + newUuid().remove(QLatin1Char('-')).left(24);
}

QString newDeviceId() { return newUuid(); }

const QStringList &uiHostNames()
{
    // The window draws its screens natively; these are the local names the
    // product has used for its own user interface, never a real computer.
    static const QStringList names = {QStringLiteral("quillary.localhost"), QStringLiteral("quillary.local"),
                                      QStringLiteral("::1"), QStringLiteral("[::1]")};
    return names;
}

bool isPlaceholderDeviceName(const QString &name)
{
    const QString n = jsTrim(name).toLower();
    return n.isEmpty() || n == QLatin1String("localhost") || n == QLatin1String("127.0.0.1")
        || n == QLatin1String("assigned device") || uiHostNames().contains(n);
}

QString deviceNameOr(const QString &name, const QString &fallback)
{
    // The result is trimmed, unlike the name given.
    return isPlaceholderDeviceName(name) ? fallback : jsTrim(name);
}

QString hostDerivedDeviceName() { return deviceNameOr(QSysInfo::machineHostName(), QString()); }

QString resolveDeviceName(const QString &name) { return resolveDeviceName(name, hostDerivedDeviceName()); }

QString resolveDeviceName(const QString &name, const QString &hostDerived)
{
    const QString own = deviceNameOr(name, QString());
    // The stored name wins unless it is a placeholder. Then the host-derived name is checked
    // again, and an empty result means no usable name.
    return own.isEmpty() ? deviceNameOr(hostDerived, QString()) : own;
}

QString ensureDeviceId(SettingsStore &store)
{
    // A stored ID that is blank after trimming counts as missing. A new one is generated and
    // written back, and later calls return the stored value.
    QString id = jsTrim(store.readText(key::deviceId));
    if (id.isEmpty()) {
        id = newDeviceId();
        store.writeText(key::deviceId, id);
    }
    return id;
}

QString ensureUserId(SettingsStore &store)
{
    QString id = jsTrim(store.readText(key::generatedUserId));
    if (id.isEmpty()) {
        id = newUserId();
        store.writeText(key::generatedUserId, id);
    }
    return id;
}

IdentityValues loadIdentity(SettingsStore &store)
{
    IdentityValues v;
    // Loading writes to the store on first use, because both ensure calls create and save missing
    // IDs.
    v.deviceId = ensureDeviceId(store);
    v.userId = ensureUserId(store);
    v.role = normalizeRole(store.readText(key::userRole, QStringLiteral("agent")));
    v.workspaceId = store.readText(key::workspaceId, QStringLiteral("default"));
    v.teamId = store.readText(key::teamId, QStringLiteral("default"));
    v.managerId = store.readText(key::managerId);
    v.deviceName = deviceNameOr(store.readText(key::deviceName), QString());
    v.setupComplete = store.readFlag(key::seatSetupComplete);
    return v;
}

QString storeDeviceName(SettingsStore &store, const QString &name)
{
    // A placeholder name removes the key instead of being saved, so later resolution falls back to
    // the host name. A real name is saved as given, and readers trim it.
    if (isPlaceholderDeviceName(name)) {
        store.remove(key::deviceName);
        return QString();
    }
    store.writeText(key::deviceName, name);
    return name;
}

bool prepareFirstLaunchSetup(SettingsStore &store)
{
    const std::optional<QString> storedName = store.value(key::deviceName);
    const bool placeholderName = storedName && !storedName->isEmpty() && isPlaceholderDeviceName(*storedName);
    // Setup reopens when it never finished, when a legacy API key is still stored, or when a
    // non-empty stored device name is a placeholder. In each case both keys are cleared.
    const bool open = !store.readFlag(key::seatSetupComplete) || store.contains(key::legacyApiKey) || placeholderName;
    if (open) {
        store.remove(key::legacyApiKey);
        store.remove(key::deviceName);
    }
    return open;
}

SeatSetupResult applySeatSetup(SettingsStore &store, const SeatSetupInput &input)
{
    SeatSetupResult r;
    r.role = normalizeRole(input.role);
    // The filtered typed team becomes the stored team ID, with its hyphen slug as the fallback
    // when filtering leaves nothing. The underscore slug of that ID becomes the team key.
    r.teamId = displayTeamName(input.team, dashSlug(input.team));
    r.teamKey = scopeSlug(r.teamId, QStringLiteral("default"));
    r.userId = ensureUserId(store);
    r.deviceId = ensureDeviceId(store);
    // A manager is its own manager, so its user ID is stored. An agent keeps the trimmed ID it
    // typed, which may be empty.
    r.managerId = r.role == QLatin1String("manager") ? r.userId : jsTrim(input.managerId);
    r.workspaceId = jsTrim(store.readText(key::workspaceId, QStringLiteral("default")));
    if (r.workspaceId.isEmpty())
        r.workspaceId = QStringLiteral("default");

    store.writeText(key::userRole, r.role);
    store.writeText(key::teamId, r.teamId);
    store.writeText(key::managerId, r.managerId);
    if (jsTrim(store.readText(key::deviceName)).isEmpty())
        store.remove(key::deviceName);
    store.writeFlag(key::seatSetupComplete, true);
    return r;
}

std::optional<QString> managerIdFromDocument(const QJsonObject &document)
{
    const QJsonObject system = document.value(QStringLiteral("system")).toObject();
    const QJsonObject scope = document.value(QStringLiteral("scope")).toObject();
    const QJsonValue candidates[] = {system.value(QStringLiteral("updatedBy")), system.value(QStringLiteral("managerId")),
                                     system.value(QStringLiteral("manager_id")), scope.value(QStringLiteral("manager_id")),
                                     document.value(QStringLiteral("manager_id"))};
    QString id;
    // The first candidate giving a non-empty ID wins, in the order listed. Strings are trimmed,
    // numbers go through jsNumberText, and other types count as empty.
    for (const QJsonValue &v : candidates) {
        id = v.isString() ? jsTrim(v.toString()) : (v.isDouble() ? jsNumberText(v.toDouble()) : QString());
        if (!id.isEmpty())
            break;
    }
    static const QStringList markers = {QStringLiteral("local-admin"), QStringLiteral("manager-team-config"),
                                        QStringLiteral("admin-version-refresh")};
    // When the first non-empty candidate is one of these markers the result is empty; later
    // candidates are not tried.
    if (id.isEmpty() || markers.contains(id))
        return std::nullopt;
    return id;
}

std::optional<QString> adoptManagerIdFromDocument(SettingsStore &store, const QJsonObject &document)
{
    // Only an agent seat with no manager ID yet adopts one. A found ID is both written and
    // returned.
    if (normalizeRole(store.readText(key::userRole, QStringLiteral("agent"))) != QLatin1String("agent"))
        return std::nullopt;
    if (!jsTrim(store.readText(key::managerId)).isEmpty())
        return std::nullopt;
    const auto id = managerIdFromDocument(document);
    if (id)
        store.writeText(key::managerId, *id);
    return id;
}

} // namespace qy
