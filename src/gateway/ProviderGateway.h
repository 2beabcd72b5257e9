#pragma once
// The one place where a prompt becomes an answer: routing by provider, the
// four request shapes, the error texts users see, the time-limit wrapper for
// long AI calls and the timed request used for the team service.
//
// Failures: every asynchronous operation here fails by throwing GatewayError,
// whose message() is the text of the failure (an HTTP client message, a
// provider status text, a time-limit text ...). Callers pass it through
// explainError() before showing it. QCoro tasks carry the exception to the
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

#include "app/DeploymentSettings.h"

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

#include <coroutine>
#include <exception>
#include <memory>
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

    // One prompt in, one answer text out; throws GatewayError.
    QCoro::Task<QString> generateText(GenerationRequest request);
    // The deployment names of an Azure OpenAI resource; throws GatewayError.
    QCoro::Task<QStringList> listAzureDeployments(QString baseUrl, QString apiKey);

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
};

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

// ---- time limit for a pending call ----------------------------------------

namespace detail {

template<typename T>
struct Race
{
    std::optional<T> value;
    std::exception_ptr error;
    bool settled = false;
    std::coroutine_handle<> waiter;
    // Keeps the race alive until the pending call has finished. The race and
    // the call are handed to settleFrom as raw pointers it takes over: GCC 12
    // mishandles non-trivial by-value parameters of coroutine templates.
    std::shared_ptr<Race> keepAlive;

    void wake()
    {
        if (auto h = std::exchange(waiter, {}))
            h.resume();
    }
};

template<typename T>
QCoro::Task<> settleFrom(QCoro::Task<T> *ownedCall, Race<T> *raw)
{
    const std::unique_ptr<QCoro::Task<T>> call(ownedCall);
    std::shared_ptr<Race<T>> race = std::move(raw->keepAlive);
    std::exception_ptr error;
    std::optional<T> value;
    try {
        value.emplace(co_await *call);
    } catch (...) {
        error = std::current_exception();
    }
    if (race->settled)
        co_return; // the time limit won; a late result is dropped
    race->settled = true;
    race->value = std::move(value);
    race->error = error;
    race->wake();
}

// Holds a plain pointer: GCC 12 mishandles awaiter temporaries with
// non-trivial members when they don't suspend.
template<typename T>
struct RaceAwaiter
{
    Race<T> *race;
    bool await_ready() const noexcept { return race->settled; }
    void await_suspend(std::coroutine_handle<> h) noexcept { race->waiter = h; }
    void await_resume() const noexcept {}
};

} // namespace detail

// (T must not be void.) The call's result, or GatewayError("{label} timed out after {seconds}
// seconds. Try a shorter transcript or verify the provider/model.") when the
// limit passes first. The call itself is not cancelled; its late result is
// ignored.
template<typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> call, int limitMs = 90000, QString label = QStringLiteral("AI request"))
{
    auto race = std::make_shared<detail::Race<T>>();
    // The task is already running; let it finish on its own and report here.
    race->keepAlive = race;
    { auto runner = detail::settleFrom<T>(new QCoro::Task<T>(std::move(call)), race.get()); }
    if (!race->settled) {
        std::weak_ptr<detail::Race<T>> weak = race;
        QTimer::singleShot(limitMs, [weak, limitMs, label] {
            const auto r = weak.lock();
            if (!r || r->settled)
                return;
            r->settled = true;
            r->error = std::make_exception_ptr(GatewayError(aiTimedOutMessage(label, limitMs)));
            r->wake();
        });
    }
    if (!race->settled)
        co_await detail::RaceAwaiter<T>{race.get()};
    if (race->error)
        std::rethrow_exception(race->error);
    co_return std::move(*race->value);
}

} // namespace qy
