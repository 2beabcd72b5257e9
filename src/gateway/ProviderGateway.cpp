#include "gateway/ProviderGateway.h"

#include "common/ErrorText.h"
#include "common/JsText.h"
#include "security/EndpointSafety.h"
#include "store/JsonText.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <algorithm>
#include <cmath>

namespace qy {

GatewayError::GatewayError(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{
}

QString failureMessage(std::exception_ptr error)
{
    if (!error)
        return QString();
    try {
        std::rethrow_exception(error);
    } catch (const GatewayError &e) {
        return e.message();
    } catch (...) {
        return exceptionMessage(std::current_exception());
    }
}

// ---- routing rules ---------------------------------------------------------

QString normalizeProvider(QStringView value)
{
    const QString v = lowerCased(jsTrimmedView(value));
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
    const QString u = lowerCased(jsTrimmedView(baseUrl));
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

namespace {

// Scheme, host and port of a URL, the way an address bar would show them.
QString originText(const QUrl &url)
{
    QUrl origin;
    origin.setScheme(url.scheme());
    origin.setHost(url.host());
    origin.setPort(url.port());
    return origin.toString(QUrl::FullyEncoded);
}

// Error pages can be megabytes; only their beginning is ever shown, so only
// that much is decoded (the cut lies far beyond the shown part).
QString decodedHead(const QByteArray &body)
{
    constexpr qsizetype decodeLimit = 64 * 1024;
    return QString::fromUtf8(body.constData(), std::min(body.size(), decodeLimit));
}

QString redirectSentence(const QString &origin)
{
    return QStringLiteral("The endpoint redirected to another host (") + origin
        + QStringLiteral(") and the request was not repeated there.");
}

} // namespace

QString safeProviderText(QStringView text, QStringView secret)
{
    QString out = text.toString();
    if (!secret.isEmpty()) {
        static const QString mask = QStringLiteral("[redacted]");
        const QString raw = secret.toString();
        // Error pages echo requests in more than one spelling. The other
        // spellings differ from the key only by holding '%' or '\\', so none
        // of them can match inside an inserted mask.
        const QString json = jsonStringify(QJsonValue(raw));
        const QString percent = QString::fromLatin1(QUrl::toPercentEncoding(raw));
        const QString escaped = json.mid(1, json.size() - 2);
        QString slashEscaped = escaped; // some JSON writers escape '/' too
        slashEscaped.replace(QLatin1Char('/'), QLatin1String("\\/"));
        out.replace(raw, mask);
        for (const QString &form : {percent, escaped, slashEscaped})
            if (form != raw)
                out.replace(form, mask);
    }
    if (out.size() > providerTextLimit) {
        qsizetype cut = providerTextLimit;
        if (QChar::isHighSurrogate(out.at(cut - 1).unicode()) && QChar::isLowSurrogate(out.at(cut).unicode()))
            --cut;
        out.truncate(cut);
        out.append(QChar(0x2026));
    }
    return out;
}

QString ReplyResult::statusError(QStringView name) const
{
    return name.toString() + QStringLiteral(" error (") + QString::number(status) + QStringLiteral("): ") + error;
}

ReplyResult readReply(QNetworkReply *reply, QStringView secret)
{
    ReplyResult r;
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    r.status = statusAttr.isValid() ? statusAttr.toInt() : 0;
    for (const auto &h : reply->rawHeaderPairs())
        r.headers.append({h.first, h.second});
    r.body = reply->readAll();
    r.cancelled = reply->error() == QNetworkReply::OperationCanceledError;
    const bool success = r.status >= 200 && r.status < 300;
    // No HTTP answer at all, a cancelled request, or a success status whose
    // body was cut off.
    if (!statusAttr.isValid() || r.cancelled || (success && reply->error() != QNetworkReply::NoError)) {
        r.failure = safeProviderText(reply->errorString(), secret);
        if (r.failure.isEmpty())
            r.failure = QStringLiteral("The network request failed.");
        r.error = r.failure;
        return r;
    }
    // A redirect is still the answer only when it was not followed; say where
    // it pointed when that was another origin.
    const QByteArray location = reply->rawHeader("Location");
    if (r.status >= 300 && r.status < 400 && !location.isEmpty()) {
        const QUrl target = reply->url().resolved(QUrl::fromEncoded(location));
        const QString from = originText(reply->url());
        const QString to = originText(target);
        if (target.isValid() && !target.host().isEmpty() && to != from)
            r.refusedRedirect = safeProviderText(to, secret);
    }
    if (!success)
        r.error = r.refusedRedirect.isEmpty() ? safeProviderText(decodedHead(r.body), secret)
                                              : redirectSentence(r.refusedRedirect);
    return r;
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

// Cancels the reply once the signal aborts (from the event loop, see AbortSignal).
void abortWith(const AbortSignal &abort, QNetworkReply *reply)
{
    abort.onAbort(reply, [reply] {
        if (!reply->isFinished())
            reply->abort();
    });
}

// Waits for a reply that was just sent and reads it once: the single road
// every request here takes back from the network. An aborted signal cancels
// the reply; the reply is read with readReply, so callers only decide what
// its status means. A coroutine: await it as a named local.
QCoro::Task<ReplyResult> awaitReply(ReplyPtr reply, AbortSignal abort, QString secret)
{
    abortWith(abort, reply.get());
    if (!reply->isFinished())
        co_await reply.get();
    co_return readReply(reply.get(), secret);
}

void throwIfAborted(const AbortSignal &abort)
{
    if (abort.isAborted())
        throw GatewayError(QStringLiteral("The request was cancelled."));
}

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

// `content` given as a list of parts, as many OpenAI-compatible gateways
// answer: the text of every text part (a bare string, or an object whose type
// is "text" or "output_text", or has no type), empty ones skipped, joined by
// line breaks like the other multi-part answers, trimmed.
QString textParts(const QJsonValue &content)
{
    QStringList parts;
    for (const QJsonValue &part : content.toArray()) {
        QString t;
        if (part.isString()) {
            t = part.toString();
        } else {
            const QJsonObject o = part.toObject();
            const QJsonValue type = o.value(QLatin1String("type"));
            if (type.isUndefined() || type == QLatin1String("text") || type == QLatin1String("output_text"))
                t = stringAt(o.value(QLatin1String("text")));
        }
        if (!t.isEmpty())
            parts.append(t);
    }
    return jsTrim(parts.join(QLatin1Char('\n')));
}

QString customText(const QJsonObject &data)
{
    const QJsonValue content = data.value(QLatin1String("choices"))
                                   .toArray()
                                   .at(0)
                                   .toObject()
                                   .value(QLatin1String("message"))
                                   .toObject()
                                   .value(QLatin1String("content"));
    const QString first = content.isArray() ? textParts(content) : scalarText(content);
    if (!first.isEmpty())
        return first;
    for (const QJsonValue &candidate : {data.value(QLatin1String("output")), data.value(QLatin1String("response"))}) {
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

QCoro::Task<QString> ProviderGateway::generateText(GenerationRequest r, AbortSignal abort)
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
        // Refused here as well as at save: the setting may come from elsewhere.
        if (const QString refusal = insecureEndpointMessage(r.baseUrl); !refusal.isEmpty())
            throw GatewayError(refusal);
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

    throwIfAborted(abort);
    auto call = awaitReply(ReplyPtr(m_network->post(req, body.toUtf8())), std::move(abort), r.apiKey);
    const ReplyResult result = co_await call;
    if (!result.failure.isEmpty())
        throw GatewayError(result.failure);
    if (!result.isSuccess())
        throw GatewayError(result.statusError(name));

    const QJsonObject data = parseAnyJson(QString::fromUtf8(result.body)).value_or(QJsonValue()).toObject();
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

QCoro::Task<QStringList> ProviderGateway::listAzureDeployments(QString baseUrl, QString apiKey, AbortSignal abort)
{
    static const QString fallback = QStringLiteral("Failed to fetch Azure deployments.");
    const QString url = azureDeploymentsUrl(baseUrl);
    if (url.isEmpty())
        throw GatewayError(fallback);
    if (const QString refusal = insecureEndpointMessage(baseUrl); !refusal.isEmpty())
        throw GatewayError(refusal);
    QNetworkRequest req{QUrl(url)};
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    req.setRawHeader("api-key", apiKey.toUtf8());
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);

    throwIfAborted(abort);
    auto call = awaitReply(ReplyPtr(m_network->get(req)), std::move(abort), apiKey);
    const ReplyResult result = co_await call;
    if (!result.failure.isEmpty())
        throw GatewayError(result.failure);
    if (!result.isSuccess() && !result.refusedRedirect.isEmpty())
        throw GatewayError(result.error);
    const QJsonObject data = parseAnyJson(QString::fromUtf8(result.body)).value_or(QJsonValue()).toObject();
    if (!result.isSuccess()) {
        QString message = stringAt(data.value(QLatin1String("error")).toObject().value(QLatin1String("message")));
        if (message.isEmpty())
            message = stringAt(data.value(QLatin1String("message")));
        throw GatewayError(message.isEmpty() ? fallback : safeProviderText(message, apiKey));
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

    // The limit aborts the request through the same signal a caller's
    // cancellation would use; the timer lives in this frame, which lasts
    // until the reply has finished.
    AbortController limit;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&limit] { limit.abort(); });
    timer.start(std::max(0, limitMs));
    auto call = awaitReply(std::move(reply), limit.signal(), options.secret);
    ReplyResult result = co_await call;
    timer.stop();
    if (limit.isAborted() || result.cancelled)
        throw GatewayError(timedOutMessage(label, limitMs));
    if (!result.failure.isEmpty())
        throw GatewayError(result.failure);

    FetchResponse out;
    out.status = result.status;
    out.headers = std::move(result.headers);
    out.body = std::move(result.body);
    out.json = parseAnyJson(QString::fromUtf8(out.body));
    co_return out;
}

} // namespace qy
