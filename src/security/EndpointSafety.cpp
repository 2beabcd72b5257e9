/*
 * Decides whether a base URL may receive an API key and transcripts: https is accepted, plain http
 * only for a loopback host, and an empty URL is passed on untouched.
 */
#include "security/EndpointSafety.h"

#include "common/JsText.h"

#include <QHostAddress>
#include <QUrl>

namespace qy {

namespace {

bool isLoopbackHost(const QString &host)
{
    // Only the literal name localhost matches without parsing; any other host must parse as an IP
    // address literal and be loopback, such as 127.0.0.5. No name lookup is done.
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

} // namespace

QString insecureEndpointMessage(QStringView baseUrl)
{
    const QString text = jsTrim(baseUrl);
    if (text.isEmpty())
        return QString();
    const QUrl url(text);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return QString();
    if (scheme == QLatin1String("http") && isLoopbackHost(url.host()))
        return QString();
    return QStringLiteral("The endpoint must use https://. Plain http:// would send the API key and transcripts "
                          "unencrypted; it is accepted only for a gateway on this computer (localhost, 127.0.0.1 "
                          "or ::1).");
}

} // namespace qy
