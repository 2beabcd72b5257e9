/*
 * Turns deployment settings into an endpoint, assembles request bodies as ordered member lists,
 * and sends them as authorised JSON POSTs. JsonBody keeps a plain list because QJsonObject orders
 * its keys itself: toJson writes the list in order, while toObject gives that order up.
 * identityBlock sets the identity fields first and then lays the scope record behind them,
 * skipping names already set.
 */
#include "workspace/TeamServiceRequest.h"

#include "common/JsText.h"
#include "store/JsonText.h"
#include "workspace/Scope.h"

namespace qy {

TeamServiceEndpoint TeamServiceEndpoint::fromDeployment(const DeploymentSettings &settings)
{
    TeamServiceEndpoint e;
    e.baseUrl = jsTrim(settings.teamServiceUrl);
    // Stripping every trailing slash lets url() add exactly one: a base "host/api//" with path
    // "usage" gives "host/api/usage".
    while (e.baseUrl.endsWith(QLatin1Char('/')))
        e.baseUrl.chop(1);
    e.credential = jsTrim(settings.teamServiceCredential);
    return e;
}

QUrl TeamServiceEndpoint::url(const QString &path) const
{
    // A path with or without its leading slash gives the same URL.
    return QUrl(baseUrl + (path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path));
}

JsonBody &JsonBody::set(const QString &name, const QJsonValue &value)
{
    // Replacing in place keeps the member at the position where it was first set.
    for (auto &m : m_members) {
        if (m.first == name) {
            m.second = value;
            return *this;
        }
    }
    m_members.append({name, value});
    return *this;
}

JsonBody &JsonBody::setIfNotEmpty(const QString &name, const QString &value)
{
    if (!value.isEmpty())
        set(name, value);
    return *this;
}

JsonBody &JsonBody::addMissing(const QJsonObject &object, const QStringList &order, const QStringList &except)
{
    const auto add = [&](const QString &name) {
        // Members already set win over the object's values, and a name added from order is skipped
        // in the second loop. For example, order [a, b] with object {b, c} adds b, then c.
        if (object.contains(name) && !except.contains(name) && !contains(name))
            m_members.append({name, object.value(name)});
    };
    for (const QString &name : order)
        add(name);
    for (auto it = object.begin(); it != object.end(); ++it)
        add(it.key());
    return *this;
}

JsonBody &JsonBody::addScopeRecord(const QJsonObject &scope, const QStringList &except)
{
    static const QStringList order = {
        QStringLiteral("scope_version"),    QStringLiteral("workspace_id"),     QStringLiteral("team_id"),
        QStringLiteral("workspace_team_key"), QStringLiteral("config_scope_key"), QStringLiteral("usage_scope_key"),
        QStringLiteral("team_scope_key"),   QStringLiteral("manager_id"),       QStringLiteral("user_id"),
        QStringLiteral("device_id"),        QStringLiteral("privacy")};
    return addMissing(scope, order, except);
}

bool JsonBody::contains(const QString &name) const
{
    for (const auto &m : m_members)
        if (m.first == name)
            return true;
    return false;
}

QJsonValue JsonBody::value(const QString &name) const
{
    for (const auto &m : m_members)
        if (m.first == name)
            return m.second;
    // Undefined rather than null lets callers tell a missing member from one set to JSON null.
    return QJsonValue(QJsonValue::Undefined);
}

QStringList JsonBody::names() const
{
    QStringList out;
    for (const auto &m : m_members)
        out.append(m.first);
    return out;
}

QJsonObject JsonBody::toObject() const
{
    QJsonObject o;
    for (const auto &m : m_members)
        o.insert(m.first, m.second);
    return o;
}

QByteArray JsonBody::toJson() const
{
    QString out = QStringLiteral("{");
    for (const auto &m : m_members) {
        // A size above 1 means a member follows the opening brace already, so commas fall only
        // between members.
        if (out.size() > 1)
            out += QLatin1Char(',');
        // The name goes through the same stringifier as the value, so it is quoted and escaped the
        // same way.
        out += jsonStringify(QJsonValue(m.first)) + QLatin1Char(':') + jsonStringify(m.second);
    }
    out += QLatin1Char('}');
    return out.toUtf8();
}

QString requestManagerId(const IdentityValues &identity)
{
    const QString manager = jsTrim(identity.managerId);
    if (!manager.isEmpty())
        return manager;
    // Only a manager falls back to its own user id; an agent without a manager id names none.
    return normalizeRole(identity.role) == QLatin1String("manager") ? jsTrim(identity.userId) : QString();
}

JsonBody identityBlock(const IdentityValues &identity)
{
    const QJsonObject scope = buildScopeRecord(identity);
    JsonBody b;
    b.setIfNotEmpty(QStringLiteral("user_id"), jsTrim(identity.userId));
    b.setIfNotEmpty(QStringLiteral("device_id"), jsTrim(identity.deviceId));
    // Taken from the scope record, so these are the key forms, and they are set even when empty.
    b.set(QStringLiteral("workspace_id"), scope.value(QLatin1String("workspace_id")));
    b.set(QStringLiteral("team_id"), scope.value(QLatin1String("team_id")));
    b.setIfNotEmpty(QStringLiteral("manager_id"), requestManagerId(identity));
    b.set(QStringLiteral("role"), normalizeRole(identity.role));
    // Names set above keep their place and value; the scope record adds the rest in its own order.
    b.addScopeRecord(scope);
    return b;
}

QCoro::Task<FetchResponse> postTeamService(QNetworkAccessManager *network, TeamServiceEndpoint endpoint, QString path,
                                           QByteArray body, QString label, int limitMs)
{
    FetchOptions options;
    options.method = "POST";
    options.headers = {{"Content-Type", "application/json"},
                       {"Accept", "application/json"},
                       {"Authorization", "Bearer " + endpoint.credential.toUtf8()}};
    options.body = std::move(body);
    const QUrl url = endpoint.url(path);
    // Because the parameters are taken by value, the coroutine frame owns them across the
    // suspension; the network manager must outlive the call.
    auto call = timedFetch(network, url, std::move(options), limitMs, std::move(label));
    FetchResponse response = co_await call;
    co_return response;
}

QString boundedServiceText(const QString &text)
{
    // The cut to 300 comes before collapsing, so collapsed runs of white space can leave the
    // result shorter than 300.
    return collapseWhitespace(QStringView(text).left(300));
}

} // namespace qy
