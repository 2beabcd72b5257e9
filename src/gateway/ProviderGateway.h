#pragma once
// The one place where a prompt becomes an answer: routing by provider, the
// four request shapes, the error texts users see, the time-limit wrapper for
// long AI calls and the timed request used for the team service.
//
// Failures: every asynchronous operation here fails by throwing GatewayError,
// whose message() is the text of the failure (an HTTP client message, a
// provider status text, a time-limit text ...). Whatever of it came from the
// provider or the network is already bounded and free of the API key (see
// safeProviderText), so callers may show, store and print it as it is; they
// pass it through explainError() before showing it. A time limit comes from
// withTimeout (host/Async.h), which fails with TimeoutError. QCoro tasks carry the exception to the
// co_await-ing caller. Note that QCoro::waitFor() does not return when the
// awaited task throws, so blocking callers (tests, the command-line tool)
// wrap the call in a coroutine that catches.
//
// Calling from a coroutine: GCC 12 (Debian 12's compiler) corrupts memory
// when a co_await expression itself creates temporaries with destructors
// (`co_await gw.generateText(GenerationRequest{...})`, `QString("x").arg(n)`
// inside the call). Build the arguments and the task as named locals first:
//
//   GenerationRequest request{provider, key, model, baseUrl, prompt};
//   auto call = gateway.generateText(std::move(request));
//   const QString answer = co_await call;

#include "host/Async.h"
#include "host/DeploymentSettings.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <exception>
#include <optional>

class QNetworkAccessManager;

namespace qy {

class GatewayError : public std::exception
{
public:
    explicit GatewayError(QString message);
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The text of a caught failure of a workflow step: a GatewayError's message
// as it was made, anything else through exceptionMessage (common/ErrorText.h).
QString failureMessage(std::exception_ptr error);

// Provider ids, the only values the gateway accepts.
namespace provider {
inline constexpr QLatin1String openai("openai");
inline constexpr QLatin1String gemini("gemini");
inline constexpr QLatin1String anthropic("anthropic");
inline constexpr QLatin1String custom("custom");
} // namespace provider

// Endpoint kinds of a custom base URL.
namespace endpoint {
inline constexpr QLatin1String azure("azure");
inline constexpr QLatin1String openaiCompatible("openai-compatible");
inline constexpr QLatin1String custom("custom");
} // namespace endpoint

// Lower-cased and trimmed; empty -> "openai"; retired "bedrock" -> "custom";
// the four ids unchanged; anything else -> "openai".
QString normalizeProvider(QStringView value);
// The four ids in the order the provider choice lists them.
QStringList providerIds();
// "GPT / OpenAI", "Google Gemini", "Anthropic / Claude",
// "Custom (Enterprise / Internal AI)" (of the normalised id).
QString providerLabel(QStringView id);
// The provider's name inside error texts: "OpenAI", "Gemini", "Anthropic",
// "Custom provider".
QString providerErrorName(QStringView id);

// "azure" when the lower-cased URL mentions an Azure OpenAI / Cognitive
// Services resource host, "openai-compatible" when it mentions openai.com,
// else "custom" (also for an empty URL).
QString endpointKind(QStringView baseUrl);

// The text shown for a failure: the message itself (or "Something went
// wrong.") for every provider but custom; for custom a fixed help text whose
// first line depends on kind ("test", "generate", "qa", anything else).
QString explainError(QStringView provider, QStringView message, QStringView kind);

// Origin of the base URL + "/openai/deployments?api-version=2024-02-15-preview";
// empty when the base URL is empty or not an absolute http(s) URL.
QString azureDeploymentsUrl(QStringView baseUrl);

// The most characters of provider-derived text (an error body, a provider's
// or the network layer's own message) that are shown, stored or printed.
inline constexpr qsizetype providerTextLimit = 600;
// Outside text made fit to show, store or print: every occurrence of
// `secret` (as sent, percent-encoded or JSON-escaped) becomes "[redacted]",
// then the text is cut to providerTextLimit characters followed by "…"
// (never inside a surrogate pair). An empty secret redacts nothing.
QString safeProviderText(QStringView text, QStringView secret = {});

// "{label} timed out after {seconds} seconds." with seconds = limit / 1000 rounded.
QString timedOutMessage(QStringView label, int limitMs);
// The same with the hint for AI calls: "... seconds. Try a shorter transcript
// or verify the provider/model."
QString aiTimedOutMessage(QStringView label, int limitMs);

struct GenerationRequest
{
    QString provider;  // normalised again by generateText
    QString apiKey;    // trimmed by the caller
    QString model;     // may be empty
    QString baseUrl;   // used by the custom provider only
    QString inputText; // the full prompt
};

// Talks to the AI providers. Holds no state between calls; the API hosts of
// the three public providers come from the deployment settings (an
// organisation routing through a proxy, or a test, changes them there).
class ProviderGateway
{
public:
    ProviderGateway(QNetworkAccessManager *network, const DeploymentSettings &settings);

    // One prompt in, one answer text out; throws GatewayError. An aborted
    // signal cancels the request (see withTimeout).
    QCoro::Task<QString> generateText(GenerationRequest request, AbortSignal abort = {});
    // The deployment names of an Azure OpenAI resource; throws GatewayError.
    QCoro::Task<QStringList> listAzureDeployments(QString baseUrl, QString apiKey, AbortSignal abort = {});

    QNetworkAccessManager *network() const { return m_network; }

private:
    QNetworkAccessManager *m_network;
    QString m_openaiBase;
    QString m_geminiBase;
    QString m_anthropicBase;
};

// ---- timed request -------------------------------------------------------

struct FetchOptions
{
    QByteArray method = "GET";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body; // sent when not empty (or when the method is POST/PUT/PATCH)
    // Requests that carry credentials don't follow redirects to another origin.
    QNetworkRequest::RedirectPolicy redirectPolicy = QNetworkRequest::SameOriginRedirectPolicy;
    // The credential the request carries, removed from every failure text.
    QString secret;
};

// A finished reply read once, the one way every request here reads its
// answer: (status, body, error), with the error text already bounded and free
// of the request's secret.
struct ReplyResult
{
    int status = 0; // 0 when no HTTP answer arrived
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Set when the request failed below HTTP (no answer, a cancellation, a
    // success whose body was cut off): the network layer's message, made
    // safe with safeProviderText.
    QString failure;
    // A redirect that was not followed because it pointed at another origin:
    // that origin (scheme, host, port), made safe. Empty otherwise.
    QString refusedRedirect;
    // Why the exchange did not succeed, made safe: `failure`; else, for a
    // status outside 2xx, a sentence about the refused redirect or the head
    // of the error body. Empty on success.
    QString error;
    bool cancelled = false;
    bool isSuccess() const { return failure.isEmpty() && status >= 200 && status < 300; }
    // "{name} error ({status}): {detail}" where detail is `error` (the body
    // made safe, or the refused-redirect sentence).
    QString statusError(QStringView name) const;
};
// Reads status, headers, body and failure of a finished reply; `secret` is
// removed from every text it produces.
ReplyResult readReply(QNetworkReply *reply, QStringView secret);

struct FetchResponse
{
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::optional<QJsonValue> json; // nullopt when the body is not JSON
    bool ok() const { return status >= 200 && status < 300; }
};

// Sends the request and gives the response whatever its status. Aborts the
// request when the limit passes and fails with timedOutMessage(label, limit);
// a cancellation reported by the network layer becomes the same message.
// Other network failures throw the client's own message.
QCoro::Task<FetchResponse> timedFetch(QNetworkAccessManager *network, QUrl url, FetchOptions options,
                                      int limitMs = 16000, QString label = QStringLiteral("Remote request"));

} // namespace qy
