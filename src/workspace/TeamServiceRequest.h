#pragma once
// How a request to the team service is built and sent: the base URL and the
// organisation credential from the deployment settings, a JSON body whose
// fields go out in the order they were set, the identity block most requests
// carry, and the timed POST. The credential travels only in the
// `Authorization: Bearer` header, never in a URL or a body field, so no
// proxy or server log that keeps URLs or bodies keeps it.
//
// Every team-service call of the product goes through here (the usage
// ledger's two calls today; the team client's role claims, members and
// configuration calls grow on the same builder).

#include "gateway/ProviderGateway.h"
#include "host/DeploymentSettings.h"
#include "workspace/Identity.h"

#include <QCoro/QCoroTask>
#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

namespace qy {

// The limit of a team-service request unless its caller names another.
inline constexpr int kTeamRequestLimitMs = 16000;

struct TeamServiceEndpoint
{
    QString baseUrl;    // trimmed, without trailing slashes
    QString credential; // trimmed

    static TeamServiceEndpoint fromDeployment(const DeploymentSettings &settings);
    // Both a base URL and a credential; without either no remote call is made.
    bool isConfigured() const { return !baseUrl.isEmpty() && !credential.isEmpty(); }
    // baseUrl followed by the path ("/usage/wrap/save").
    QUrl url(const QString &path) const;
};

// A JSON object whose members keep the order they were first set in (the
// team service's documented field order); setting a member again replaces
// its value in place.
class JsonBody
{
public:
    JsonBody &set(const QString &name, const QJsonValue &value);
    // Sets the member only when the text is not empty.
    JsonBody &setIfNotEmpty(const QString &name, const QString &value);
    // Adds every member of the object that is not set yet: those named in
    // order first, in that order, then the others.
    JsonBody &addMissing(const QJsonObject &object, const QStringList &order = {}, const QStringList &except = {});
    // addMissing with the scope record's own field order.
    JsonBody &addScopeRecord(const QJsonObject &scope, const QStringList &except = {});
    bool contains(const QString &name) const;
    QJsonValue value(const QString &name) const;
    QStringList names() const;
    QJsonObject toObject() const;
    // Compact JSON text in member order.
    QByteArray toJson() const;

private:
    QList<QPair<QString, QJsonValue>> m_members;
};

// The manager id a request names: a manager's manager id, else its own user
// id; an agent's manager id. Trimmed; empty when none.
QString requestManagerId(const IdentityValues &identity);

// The identity block: `user_id` and `device_id` (left out when empty),
// `workspace_id` and `team_id` (key forms), `manager_id` (left out when
// empty), `role`, then every field of the scope record. The credential is
// not part of it: it travels in the header.
JsonBody identityBlock(const IdentityValues &identity);

// POST of a JSON body to the team service under a time limit: `Content-Type:
// application/json` and the credential as `Authorization: Bearer`. Fails
// like timedFetch ("{label} timed out after {seconds} seconds." or the
// network's message); any HTTP status is returned to the caller.
QCoro::Task<FetchResponse> postTeamService(QNetworkAccessManager *network, TeamServiceEndpoint endpoint, QString path,
                                           QByteArray body, QString label, int limitMs = kTeamRequestLimitMs);

// A failure text from the team service made safe to show and store: the
// first 300 characters, white space collapsed.
QString boundedServiceText(const QString &text);

} // namespace qy
