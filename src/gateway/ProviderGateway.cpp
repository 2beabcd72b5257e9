#include "gateway/ProviderGateway.h"

#include "common/JsText.h"
#include "store/JsonText.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <cmath>

namespace qy {

GatewayError::GatewayError(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{
}

// ---- routing rules ---------------------------------------------------------

QString normalizeProvider(QStringView value)
{
    const QString v = jsTrim(value).toLower();
    if (v.isEmpty())
        return provider::openai;
    if (v == QLatin1String("bedrock")) // retired choice; those set-ups went through a gateway
        return provider::custom;
    if (v == provider::openai || v == provider::gemini || v == provider::anthropic || v == provider::custom)
        return v;
    return provider::openai;
}

QStringList providerIds()
{
    return {provider::openai, provider::gemini, provider::anthropic, provider::custom};
}

QString providerLabel(QStringView id)
{
    const QString p = normalizeProvider(id);
    if (p == provider::gemini)
        return QStringLiteral("Google Gemini");
    if (p == provider::anthropic)
        return QStringLiteral("Anthropic / Claude");
    if (p == provider::custom)
        return QStringLiteral("Custom (Enterprise / Internal AI)");
    return QStringLiteral("GPT / OpenAI");
}

QString providerErrorName(QStringView id)
{
    const QString p = normalizeProvider(id);
    if (p == provider::gemini)
        return QStringLiteral("Gemini");
    if (p == provider::anthropic)
        return QStringLiteral("Anthropic");
    if (p == provider::custom)
        return QStringLiteral("Custom provider");
    return QStringLiteral("OpenAI");
}

QString endpointKind(QStringView baseUrl)
{
    const QString u = jsTrim(baseUrl).toLower();
    if (u.isEmpty())
        return endpoint::custom;
    // Azure OpenAI resources live on either of these host suffixes.
    if (u.contains(QLatin1String("openai.azure.com")) || u.contains(QLatin1String("cognitiveservices.azure.com")))
        return endpoint::azure;
    if (u.contains(QLatin1String("openai.com")))
        return endpoint::openaiCompatible;
    return endpoint::custom;
}

QString explainError(QStringView providerId, QStringView message, QStringView kind)
{
    if (normalizeProvider(providerId) != provider::custom)
        return message.isEmpty() ? QStringLiteral("Something went wrong.") : message.toString();
    QString first;
    if (kind == QLatin1String("test"))
        first = QStringLiteral("Connection failed.");
    else if (kind == QLatin1String("generate"))
        first = QStringLiteral("Generation failed.");
    else if (kind == QLatin1String("qa"))
        first = QStringLiteral("QA request failed.");
    else
        first = QStringLiteral("Request failed.");
    const QStringList lines{
        first,
        QString(),
        QStringLiteral("This usually means:"),
        QStringLiteral("• The API endpoint is incorrect"),
        QStringLiteral("• Authentication credentials are invalid"),
        QStringLiteral("• Your organization requires additional configuration"),
        QString(),
        QStringLiteral("Contact your IT team if needed."),
        QString(),
        QStringLiteral("Technical detail:"),
        message.isEmpty() ? QStringLiteral("No additional error details were returned.") : message.toString(),
    };
    return lines.join(QLatin1Char('\n'));
}

QString azureDeploymentsUrl(QStringView baseUrl)
{
    const QString text = jsTrim(baseUrl);
    if (text.isEmpty())
        return QString();
    const QUrl u(text, QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    if (!u.isValid() || u.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QString();
    QUrl origin;
    origin.setScheme(scheme);
    origin.setHost(u.host());
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    if (u.port() != -1 && u.port() != defaultPort)
        origin.setPort(u.port());
    return origin.toString(QUrl::FullyEncoded) + QStringLiteral("/openai/deployments?api-version=2024-02-15-preview");
}

QString timedOutMessage(QStringView label, int limitMs)
{
    return label.toString() + QStringLiteral(" timed out after ") + jsNumberText(jsRound(limitMs / 1000.0))
        + QStringLiteral(" seconds.");
}

QString aiTimedOutMessage(QStringView label, int limitMs)
{
    return timedOutMessage(label, limitMs) + QStringLiteral(" Try a shorter transcript or verify the provider/model.");
}

// ---- answer extraction -------------------------------------------------------

namespace {

struct DeleteLater
{
    void operator()(QObject *o) const { o->deleteLater(); }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, DeleteLater>;

QString stringAt(const QJsonValue &v)
{
    return v.isString() ? v.toString() : QString();
}

// The text blocks of an Anthropic-style `content` list: every element of
// type "text" with non-empty text, joined by line breaks, trimmed.
QString anthropicText(const QJsonValue &content)
{
    QStringList parts;
    for (const QJsonValue &block : content.toArray()) {
        const QJsonObject o = block.toObject();
        if (stringAt(o.value(QLatin1String("type"))) != QLatin1String("text"))
            continue;
        const QString t = stringAt(o.value(QLatin1String("text")));
        if (!t.isEmpty())
            parts.append(t);
    }
    return jsTrim(parts.join(QLatin1Char('\n')));
}

QString openaiText(const QJsonObject &data)
{
    const QString direct = stringAt(data.value(QLatin1String("output_text")));
    if (!direct.isEmpty())
        return direct;
    QStringList parts;
    for (const QJsonValue &item : data.value(QLatin1String("output")).toArray())
        for (const QJsonValue &c : item.toObject().value(QLatin1String("content")).toArray()) {
            const QString t = stringAt(c.toObject().value(QLatin1String("text")));
            if (!t.isEmpty())
                parts.append(t);
        }
    return parts.join(QLatin1Char('\n'));
}

QString geminiText(const QJsonObject &data)
{
    const QJsonValue part = data.value(QLatin1String("candidates"))
                                .toArray()
                                .at(0)
                                .toObject()
                                .value(QLatin1String("content"))
                                .toObject()
                                .value(QLatin1String("parts"))
                                .toArray()
                                .at(0);
    return stringAt(part.toObject().value(QLatin1String("text")));
}

// A scalar answer field used as text. Strings count when non-empty; a
// non-zero number or true is written the way the endpoint's JSON meant it.
// Objects and arrays are not text and are passed over.
QString scalarText(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble() && v.toDouble() != 0 && !std::isnan(v.toDouble()))
        return jsNumberText(v.toDouble());
    if (v.isBool() && v.toBool())
        return QStringLiteral("true");
    return QString();
}

QString customText(const QJsonObject &data)
{
    const QJsonValue message = data.value(QLatin1String("choices")).toArray().at(0).toObject().value(
        QLatin1String("message"));
    for (const QJsonValue &candidate : {message.toObject().value(QLatin1String("content")),
                                        data.value(QLatin1String("output")), data.value(QLatin1String("response"))}) {
        const QString t = scalarText(candidate);
        if (!t.isEmpty())
            return t;
    }
    return anthropicText(data.value(QLatin1String("content")));
}

QString jsonText(const QString &s)
{
    return jsonStringify(QJsonValue(s));
}

QString stripTrailingSlashes(QString s)
{
    while (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    return s;
}

} // namespace

ProviderGateway::ProviderGateway(QNetworkAccessManager *network, const DeploymentSettings &settings)
    : m_network(network)
    , m_openaiBase(stripTrailingSlashes(jsTrim(settings.openaiApiBase)))
    , m_geminiBase(stripTrailingSlashes(jsTrim(settings.geminiApiBase)))
    , m_anthropicBase(stripTrailingSlashes(jsTrim(settings.anthropicApiBase)))
{
}

QCoro::Task<QString> ProviderGateway::generateText(GenerationRequest r)
{
    const QString id = normalizeProvider(r.provider);
    const QString name = providerErrorName(id);

    QUrl url;
    QString body;
    QList<QPair<QByteArray, QByteArray>> headers;
    if (id == provider::gemini) {
        // The key travels in a header rather than the query string so that it
        // never lands in proxy or server access logs; the model is escaped so
        // it can't change the path.
        url = QUrl::fromEncoded(m_geminiBase.toUtf8() + "/v1beta/models/" + QUrl::toPercentEncoding(r.model)
                                + ":generateContent");
        headers.append({"x-goog-api-key", r.apiKey.toUtf8()});
        body = QStringLiteral(R"({"contents":[{"parts":[{"text":)") + jsonText(r.inputText) + QStringLiteral("}]}]}");
    } else if (id == provider::anthropic) {
        url = QUrl(m_anthropicBase + QStringLiteral("/v1/messages"));
        headers.append({QByteArray("x-api-key"), r.apiKey.toUtf8()});
        headers.append({QByteArray("anthropic-version"), QByteArray("2023-06-01")});
        headers.append({QByteArray("anthropic-dangerous-direct-browser-access"), QByteArray("true")});
        const QString model = r.model.isEmpty() ? QStringLiteral("claude-sonnet-4-6") : r.model;
        body = QStringLiteral(R"({"model":)") + jsonText(model) + QStringLiteral(R"(,"max_tokens":1024,"messages":[{"role":"user","content":)")
            + jsonText(r.inputText) + QStringLiteral("}]}");
    } else if (id == provider::custom) {
        if (r.baseUrl.isEmpty())
            throw GatewayError(QStringLiteral("Custom provider requires baseUrl"));
        url = QUrl(r.baseUrl);
        headers.append({"api-key", r.apiKey.toUtf8()});
        body = QStringLiteral(R"({"messages":[{"role":"user","content":)") + jsonText(r.inputText) + QStringLiteral("}]");
        if (!r.model.isEmpty())
            body += QStringLiteral(R"(,"model":)") + jsonText(r.model);
        body += QLatin1Char('}');
    } else {
        url = QUrl(m_openaiBase + QStringLiteral("/v1/responses"));
        headers.append({"Authorization", "Bearer " + r.apiKey.toUtf8()});
        body = QStringLiteral(R"({"model":)") + jsonText(r.model) + QStringLiteral(R"(,"input":)") + jsonText(r.inputText)
            + QLatin1Char('}');
    }

    QNetworkRequest req(url);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    for (const auto &h : headers)
        req.setRawHeader(h.first, h.second);
    // The key must never be replayed to another origin by a redirect.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);

    ReplyPtr reply(m_network->post(req, body.toUtf8()));
    co_await reply.get();

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray bytes = reply->readAll();
    const int status = statusAttr.isValid() ? statusAttr.toInt() : 0;
    const bool success = status >= 200 && status < 300;
    // No HTTP answer at all, or a success status whose body was cut off.
    if (!statusAttr.isValid() || (success && reply->error() != QNetworkReply::NoError))
        throw GatewayError(reply->errorString());
    if (!success)
        throw GatewayError(name + QStringLiteral(" error (") + QString::number(status) + QStringLiteral("): ")
                           + QString::fromUtf8(bytes));

    const QJsonObject data = parseAnyJson(QString::fromUtf8(bytes)).value_or(QJsonValue()).toObject();
    QString text;
    if (id == provider::gemini)
        text = geminiText(data);
    else if (id == provider::anthropic)
        text = anthropicText(data.value(QLatin1String("content")));
    else if (id == provider::custom)
        text = customText(data);
    else
        text = openaiText(data);
    if (text.isEmpty())
        throw GatewayError(name + QStringLiteral(" returned no text"));
    co_return text;
}

QCoro::Task<QStringList> ProviderGateway::listAzureDeployments(QString baseUrl, QString apiKey)
{
    static const QString fallback = QStringLiteral("Failed to fetch Azure deployments.");
    const QString url = azureDeploymentsUrl(baseUrl);
    if (url.isEmpty())
        throw GatewayError(fallback);
    QNetworkRequest req{QUrl(url)};
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    req.setRawHeader("api-key", apiKey.toUtf8());
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);

    ReplyPtr reply(m_network->get(req));
    co_await reply.get();

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray bytes = reply->readAll();
    const int status = statusAttr.isValid() ? statusAttr.toInt() : 0;
    const bool success = status >= 200 && status < 300;
    if (!statusAttr.isValid() || (success && reply->error() != QNetworkReply::NoError))
        throw GatewayError(reply->errorString());
    const QJsonObject data = parseAnyJson(QString::fromUtf8(bytes)).value_or(QJsonValue()).toObject();
    if (!success) {
        QString message = stringAt(data.value(QLatin1String("error")).toObject().value(QLatin1String("message")));
        if (message.isEmpty())
            message = stringAt(data.value(QLatin1String("message")));
        throw GatewayError(message.isEmpty() ? fallback : message);
    }
    QStringList names;
    for (const QJsonValue &item : data.value(QLatin1String("data")).toArray()) {
        const QJsonObject o = item.toObject();
        QString n = stringAt(o.value(QLatin1String("id")));
        if (n.isEmpty())
            n = stringAt(o.value(QLatin1String("name")));
        if (!n.isEmpty())
            names.append(n);
    }
    co_return names;
}

// ---- timed request -----------------------------------------------------------

QCoro::Task<FetchResponse> timedFetch(QNetworkAccessManager *network, QUrl url, FetchOptions options, int limitMs,
                                      QString label)
{
    QNetworkRequest req(url);
    for (const auto &h : options.headers)
        req.setRawHeader(h.first, h.second);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, options.redirectPolicy);

    const QByteArray method = options.method.toUpper();
    ReplyPtr reply;
    if (method == "GET" && options.body.isEmpty())
        reply.reset(network->get(req));
    else
        reply.reset(network->sendCustomRequest(req, method, options.body));

    // The timer is tied to the reply, so it goes away with it; the flag is
    // shared because the timer may outlive this frame by a moment.
    auto timedOut = std::make_shared<bool>(false);
    QNetworkReply *raw = reply.get();
    QTimer::singleShot(limitMs, raw, [raw, timedOut] {
        if (raw->isFinished())
            return;
        *timedOut = true;
        raw->abort();
    });
    if (!raw->isFinished())
        co_await raw;

    if (*timedOut || reply->error() == QNetworkReply::OperationCanceledError)
        throw GatewayError(timedOutMessage(label, limitMs));
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttr.isValid() ? statusAttr.toInt() : 0;
    const bool success = status >= 200 && status < 300;
    if (!statusAttr.isValid() || (success && reply->error() != QNetworkReply::NoError))
        throw GatewayError(reply->errorString());

    FetchResponse out;
    out.status = status;
    for (const auto &h : reply->rawHeaderPairs())
        out.headers.append({h.first, h.second});
    out.body = reply->readAll();
    out.json = parseAnyJson(QString::fromUtf8(out.body));
    co_return out;
}

} // namespace qy
