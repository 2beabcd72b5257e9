/*
 * Checks the provider gateway end to end against a local loopback HTTP server that records each
 * request and replays canned responses. One gateway, built once with every provider host pointed
 * at that server, serves most tests; a few build their own server or gateway. Pure helpers
 * (provider names, endpoint kinds, Azure URLs, error and timeout texts, bounded key-free provider
 * text) are checked directly. Network tests check the exact request sent (target, headers, body),
 * how answers are read, how failures, redirects and timeouts surface, and how the Azure deployment
 * listing behaves. init clears the recorded requests and responses before each test, so request
 * counts and the last request belong to that test alone.
 */
#include "gateway/GatewayTestSupport.h"
#include "gateway/ProviderGateway.h"
#include "security/EndpointSafety.h"
#include "support/LoopbackServer.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QtTest>

using namespace qy;
using qy::test::CannedResponse;
using qy::test::LoopbackServer;
using qy::test::runTask;
using qy::test::TaskOutcome;

namespace {
// Quotes, a newline and non-ASCII characters make the tests check that request bodies escape the
// prompt correctly.
const QString prompt = QStringLiteral("Summarise \"this\"\nline two ü – done");
// The prompt as it must appear as a JSON string inside each request body: quotes and newline
// escaped, non-ASCII left as raw UTF-8 bytes. Bodies are compared byte for byte.
const QByteArray promptJson = "\"Summarise \\\"this\\\"\\nline two \xc3\xbc \xe2\x80\x93 done\"";
} // namespace

class TestProviderGateway : public QObject
{
    Q_OBJECT
private slots:
    // Starts the shared loopback server and builds the shared gateway on it.
    void initTestCase();
    // Runs before every test function and every data row.
    void init();

    // Rows of raw provider text and the id normalizeProvider must return: trimmed, case-folded,
    // "bedrock" mapped to "custom", and blank or unknown names falling back to "openai".
    void normalizeProviderRule_data();
    void normalizeProviderRule();
    void endpointKindRule_data();
    void endpointKindRule();
    void azureUrl_data();
    void azureUrl();
    void explainErrorTexts();
    void timeoutTexts();

    // Each row fixes one provider's full request shape and a canned answer, so both the outgoing
    // request and the extracted text are checked in one call.
    void requestShapes_data();
    void requestShapes();
    void answerExtraction_data();
    void answerExtraction();
    void statusErrors_data();
    void statusErrors();
    void customWithoutBaseUrl();
    void networkFailures();
    void crossOriginRedirectNotFollowed();
    void providerTextIsBoundedAndKeyFree_data();
    void providerTextIsBoundedAndKeyFree();
    void safeProviderTextRules();
    void insecureEndpointRefusedAtCallTime();

    void withTimeoutLimits();
    void withTimeoutAbortsTheRequest();
    void withTimeoutPassesResultAndErrors();
    void timedFetchResponses();
    void timedFetchCancelsOnLimit();

    void azureListing_data();
    void azureListing();

private:
    // Builds a request with the fixed key "sk-test-key". Tests then search URLs and error texts
    // for this string to prove the key never leaks.
    GenerationRequest request(const QString &provider, const QString &model = QString(),
                              const QString &baseUrl = QString()) const
    {
        return GenerationRequest{provider, QStringLiteral("sk-test-key"), model, baseUrl, prompt};
    }
    // Server path that a provider's generate call reaches. The Gemini path contains the model
    // name, so callers that use it must pass "gemini-2.5-flash" as the model. The custom path is
    // also the one passed as the custom baseUrl. Any other provider gets the OpenAI path.
    QString pathFor(const QString &provider) const
    {
        if (provider == QLatin1String("gemini"))
            return QStringLiteral("/v1beta/models/gemini-2.5-flash:generateContent");
        if (provider == QLatin1String("anthropic"))
            return QStringLiteral("/v1/messages");
        if (provider == QLatin1String("custom"))
            return QStringLiteral("/gateway/chat");
        return QStringLiteral("/v1/responses");
    }

    // Shared recording server: it must be listening before the gateway is built, because the
    // gateway settings need its base URL.
    LoopbackServer m_server;
    QNetworkAccessManager m_nam;
    // Held by pointer so construction can wait until initTestCase knows the server's URL.
    std::unique_ptr<ProviderGateway> m_gateway;
};

void TestProviderGateway::initTestCase()
{
    // Listening fails only if no local port can be bound; every later network test relies on it.
    QVERIFY(m_server.listen());
    DeploymentSettings s;
    // A trailing slash on a configured host must not double the path separator.
    s.openaiApiBase = m_server.baseUrl() + QLatin1Char('/');
    // Custom is not configured here: a custom request carries its own baseUrl.
    s.geminiApiBase = m_server.baseUrl();
    s.anthropicApiBase = m_server.baseUrl();
    m_gateway = std::make_unique<ProviderGateway>(&m_nam, s);
}

void TestProviderGateway::init()
{
    // Without these resets, requestCount and lastRequest would include traffic and responses from
    // earlier tests.
    m_server.clearRequests();
    m_server.clearResponses();
}

void TestProviderGateway::normalizeProviderRule_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // An empty provider name falls back to the default, just like an unknown one.
    QTest::newRow("empty") << "" << "openai";
    QTest::newRow("blank") << "   " << "openai";
    QTest::newRow("bedrock any case, spaced") << " Bedrock " << "custom";
    // "azure" is not a provider id of its own, so it falls back to "openai".
    QTest::newRow("azure is not an id") << "azure" << "openai";
    QTest::newRow("gemini upper") << "GEMINI" << "gemini";
    QTest::newRow("anthropic") << "anthropic" << "anthropic";
    QTest::newRow("custom tab") << "\tcustom\n" << "custom";
    QTest::newRow("unknown") << "mistral" << "openai";
}

void TestProviderGateway::normalizeProviderRule()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(normalizeProvider(input), expected);
}

void TestProviderGateway::endpointKindRule_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    // An empty URL is treated as custom, not as an error.
    QTest::newRow("empty") << "" << "custom";
    QTest::newRow("azure openai host")
        << "https://contoso.openai.azure.com/openai/deployments/x/chat/completions?api-version=1" << "azure";
    // Leading and trailing spaces and an upper-case scheme and host must still be detected, so
    // detection trims and ignores case.
    QTest::newRow("cognitive services upper")
        << "  HTTPS://Contoso.CognitiveServices.Azure.com/x " << "azure";
    QTest::newRow("openai domain") << "https://api.openai.com/v1/chat/completions" << "openai-compatible";
    // A host that matches neither the Azure nor the OpenAI domain is custom.
    QTest::newRow("company gateway") << "https://ai.example.com/v1/chat" << "custom";
}

void TestProviderGateway::endpointKindRule()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(endpointKind(url), expected);
}

void TestProviderGateway::azureUrl_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("expected");
    // Every valid base becomes scheme, host and any non-default port, followed by this fixed
    // listing path and api-version. The base's own path and query are discarded.
    const QString tail = QStringLiteral("/openai/deployments?api-version=2024-02-15-preview");
    QTest::newRow("deployment url with path and query")
        << "https://contoso.openai.azure.com/openai/deployments/gpt4/chat/completions?api-version=2024-02-01"
        << "https://contoso.openai.azure.com" + tail;
    // 8443 is not the default for https, so it stays; the next row's 443 is the default and is
    // dropped.
    QTest::newRow("explicit port kept") << "https://host.example:8443/a" << "https://host.example:8443" + tail;
    QTest::newRow("default port dropped") << "https://host.example:443/a" << "https://host.example" + tail;
    // User info never reaches the listing URL.
    QTest::newRow("user info dropped") << "https://u:p@host.example/a" << "https://host.example" + tail;
    // An empty base, a non-URL and a URL without a scheme all give an empty string, not a guess.
    QTest::newRow("empty") << "" << "";
    QTest::newRow("not a url") << "not a url" << "";
    QTest::newRow("no scheme") << "contoso.openai.azure.com/x" << "";
}

void TestProviderGateway::azureUrl()
{
    QFETCH(QString, base);
    QFETCH(QString, expected);
    QCOMPARE(azureDeploymentsUrl(base), expected);
}

void TestProviderGateway::explainErrorTexts()
{
    // Gemini errors pass through unchanged; only custom-style providers get the help text below.
    QCOMPARE(explainError(u"gemini", u"Gemini error (401): nope", u"test"), QStringLiteral("Gemini error (401): nope"));
    // An empty error becomes a generic sentence for a non-custom provider.
    QCOMPARE(explainError(u"openai", u"", u"generate"), QStringLiteral("Something went wrong."));
    // Help block shown between the headline and the technical detail for custom-style providers.
    const QString help = QStringLiteral(
        "\n\nThis usually means:\n• The API endpoint is incorrect\n• Authentication credentials are invalid\n"
        "• Your organization requires additional configuration\n\nContact your IT team if needed.\n\nTechnical detail:\n");
    // The headline depends on the action: "test" gives "Connection failed.", "generate" gives
    // "Generation failed.", "qa" gives "QA request failed.", and anything else gives "Request
    // failed.".
    QCOMPARE(explainError(u"custom", u"Custom provider error (401): denied", u"test"),
             "Connection failed." + help + "Custom provider error (401): denied");
    // "Custom" in mixed case still gets the custom treatment, so the provider is matched without
    // regard to case.
    QCOMPARE(explainError(u"Custom", u"x", u"generate"), "Generation failed." + help + "x");
    QCOMPARE(explainError(u"custom", u"x", u"qa"), "QA request failed." + help + "x");
    // "bedrock" counts as custom here too. An empty detail is replaced by a fixed sentence instead
    // of being left blank.
    QCOMPARE(explainError(u"bedrock", u"", u"other"),
             "Request failed." + help + "No additional error details were returned.");
}

void TestProviderGateway::timeoutTexts()
{
    // The AI variant adds advice after the plain timeout sentence; 90000 ms reads as 90 seconds.
    QCOMPARE(aiTimedOutMessage(u"Generate call wrap", 90000),
             QStringLiteral("Generate call wrap timed out after 90 seconds. Try a shorter transcript or verify the provider/model."));
    QCOMPARE(timedOutMessage(u"Remote request", 16000), QStringLiteral("Remote request timed out after 16 seconds."));
    // Milliseconds are rounded to whole seconds: 2500 gives 3 and 1499 gives 1, so halves round
    // up.
    QCOMPARE(timedOutMessage(u"X", 2500), QStringLiteral("X timed out after 3 seconds."));
    QCOMPARE(timedOutMessage(u"X", 1499), QStringLiteral("X timed out after 1 seconds."));
}

void TestProviderGateway::requestShapes_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("model");
    // An empty value leaves the request's baseUrl empty, which the non-custom providers expect.
    QTest::addColumn<QString>("baseUrlPath"); // custom only: appended to the server's base URL
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QStringList>("headers");       // "name: value" that must be present
    QTest::addColumn<QStringList>("absentHeaders"); // names that must not be sent
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("text");

    QTest::newRow("openai") << "openai" << "gpt-5-nano" << "" << QByteArray("/v1/responses")
                            << QStringList{"Authorization: Bearer sk-test-key", "Content-Type: application/json"}
                            << QStringList{"api-key", "x-api-key"}
                            << QByteArray(R"({"model":"gpt-5-nano","input":)" + promptJson + "}")
                            << QByteArray(R"({"output_text":"Summary: ok"})") << "Summary: ok";
    // " OpenAI " is normalized to openai. An empty model is still sent as "model":"" rather than
    // left out, unlike custom below.
    QTest::newRow("openai empty model still sent")
        << " OpenAI " << "" << "" << QByteArray("/v1/responses") << QStringList{} << QStringList{}
        << QByteArray(R"({"model":"","input":)" + promptJson + "}") << QByteArray(R"({"output_text":"x"})") << "x";
    // Gemini takes the key only from x-goog-api-key. The answer has two parts and only the first,
    // "G1", is expected.
    QTest::newRow("gemini: key in header, not in the url")
        << "gemini" << "gemini-2.5-flash" << "" << QByteArray("/v1beta/models/gemini-2.5-flash:generateContent")
        << QStringList{"x-goog-api-key: sk-test-key", "Content-Type: application/json"}
        << QStringList{"Authorization", "api-key"}
        << QByteArray(R"({"contents":[{"parts":[{"text":)" + promptJson + "}]}]}")
        << QByteArray(R"({"candidates":[{"content":{"parts":[{"text":"G1"},{"text":"G2"}]}}]})") << "G1";
    // The model is percent-encoded into one path segment, so slashes, "?" and "=" in it cannot
    // change the path or add a query parameter such as a key.
    QTest::newRow("gemini model escaped in the path")
        << "gemini" << "../x?key=1 y" << "" << QByteArray("/v1beta/models/..%2Fx%3Fkey%3D1%20y:generateContent")
        << QStringList{} << QStringList{} << QByteArray(R"({"contents":[{"parts":[{"text":)" + promptJson + "}]}]}")
        << QByteArray(R"({"candidates":[{"content":{"parts":[{"text":"ok"}]}}]})") << "ok";
    // An empty model falls back to a default Anthropic model. The text parts " A " and "B\n" are
    // joined with a newline and the whole result is then trimmed, which gives "A \nB" with the
    // inner space kept.
    QTest::newRow("anthropic default model")
        << "anthropic" << "" << "" << QByteArray("/v1/messages")
        << QStringList{"x-api-key: sk-test-key", "anthropic-version: 2023-06-01",
                       "anthropic-dangerous-direct-browser-access: true", "Content-Type: application/json"}
        << QStringList{"Authorization", "api-key"}
        << QByteArray(R"({"model":"claude-sonnet-4-6","max_tokens":1024,"messages":[{"role":"user","content":)"
                      + promptJson + "}]}")
        << QByteArray(R"({"content":[{"type":"text","text":" A "},{"type":"text","text":"B\n"}]})") << "A \nB";
    // The custom URL's query must reach the server unchanged. A model is sent only when one is
    // given, after the messages array.
    QTest::newRow("custom with model and query kept")
        << "custom" << "my-deploy" << "/gateway/chat?api-version=2024-02-01" << QByteArray("/gateway/chat?api-version=2024-02-01")
        << QStringList{"api-key: sk-test-key", "Content-Type: application/json"} << QStringList{"Authorization"}
        << QByteArray(R"({"messages":[{"role":"user","content":)" + promptJson + R"(}],"model":"my-deploy"})")
        << QByteArray(R"({"choices":[{"message":{"content":"C"}}]})") << "C";
    // With no model the key is left out of the body. A top-level "response" field is also accepted
    // as the answer.
    QTest::newRow("custom without model leaves it out")
        << "custom" << "" << "/gateway/chat" << QByteArray("/gateway/chat") << QStringList{} << QStringList{}
        << QByteArray(R"({"messages":[{"role":"user","content":)" + promptJson + "}]}")
        << QByteArray(R"({"response":"R"})") << "R";
}

void TestProviderGateway::requestShapes()
{
    QFETCH(QString, provider);
    QFETCH(QString, model);
    QFETCH(QString, baseUrlPath);
    QFETCH(QByteArray, target);
    QFETCH(QStringList, headers);
    QFETCH(QStringList, absentHeaders);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, answer);
    QFETCH(QString, text);

    // The server routes by path alone, so the canned answer is registered under the target with
    // any query removed.
    const QByteArray path = target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
    m_server.setResponse(path, CannedResponse::json(200, answer));
    // Only custom rows need a base URL, and it must be absolute, so the path is appended to the
    // server's live address.
    const QString base = baseUrlPath.isEmpty() ? QString() : m_server.baseUrl() + baseUrlPath;
    const auto out = runTask(m_gateway->generateText(request(provider, model, base)));
    // QVERIFY2 prints the gateway's error, so a failing row shows why before the dereference below
    // is reached.
    QVERIFY2(out.ok(), qPrintable(out.error));
    QCOMPARE(*out.value, text);

    // Exactly one request: the gateway does not retry or prefetch.
    QCOMPARE(m_server.requestCount(), 1);
    const auto req = m_server.lastRequest();
    QCOMPARE(req.method, QByteArray("POST"));
    QCOMPARE(req.target, target);
    QVERIFY2(!req.target.contains("sk-test-key"), "the key must never be part of the URL");
    for (const QString &h : headers) {
        // Splits "name: value" at the first ": ", so a value that itself contains ": " stays
        // whole.
        const QString name = h.section(QStringLiteral(": "), 0, 0);
        const QString value = h.section(QStringLiteral(": "), 1);
        QCOMPARE(QString::fromUtf8(req.header(name.toUtf8())), value);
    }
    for (const QString &name : absentHeaders)
        QVERIFY2(!req.hasHeader(name.toUtf8()), qPrintable(name));
    QCOMPARE(req.body, body);
}

void TestProviderGateway::answerExtraction_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QByteArray>("answer");
    // Rows that expect a failure mark it with a leading "!", which answerExtraction strips before
    // comparing.
    QTest::addColumn<QString>("expected"); // the text, or "!" + the error message

    // Text from every output item is collected: the reasoning item without content and the empty
    // text are skipped, and the rest are joined with newlines.
    QTest::newRow("openai output items joined")
        << "openai"
        << QByteArray(R"({"output":[{"content":[{"type":"output_text","text":"one"}]},{"type":"reasoning"},)"
                      R"({"content":[{"text":""},{"text":"two"}]}]})")
        << "one\ntwo";
    QTest::newRow("openai empty output_text falls back to output")
        << "openai" << QByteArray(R"({"output_text":"","output":[{"content":[{"text":"x"}]}]})") << "x";
    // Fields of the wrong JSON type are ignored rather than coerced, so no text is found.
    QTest::newRow("openai wrong types") << "openai" << QByteArray(R"({"output_text":5,"output":{"content":"x"}})")
                                        << "!OpenAI returned no text";
    QTest::newRow("openai not json") << "openai" << QByteArray("<html>oops</html>") << "!OpenAI returned no text";
    // An empty body, a body that is not JSON and a top-level array all end in the same "no text"
    // error.
    QTest::newRow("openai empty body") << "openai" << QByteArray() << "!OpenAI returned no text";
    QTest::newRow("openai top-level array") << "openai" << QByteArray("[1,2]") << "!OpenAI returned no text";
    QTest::newRow("gemini no candidates") << "gemini" << QByteArray(R"({"candidates":[]})") << "!Gemini returned no text";
    QTest::newRow("gemini text not a string")
        << "gemini" << QByteArray(R"({"candidates":[{"content":{"parts":[{"text":{"a":1}}]}}]})")
        << "!Gemini returned no text";
    // Only blocks of type "text" contribute; the tool_use block is skipped.
    QTest::newRow("anthropic tool use skipped")
        << "anthropic"
        << QByteArray(R"({"content":[{"type":"tool_use","id":"t","name":"x","input":{}},{"type":"text","text":"only"}]})")
        << "only";
    // Text that is only whitespace counts as no text.
    QTest::newRow("anthropic blank text") << "anthropic" << QByteArray(R"({"content":[{"type":"text","text":"  \n"}]})")
                                          << "!Anthropic returned no text";
    QTest::newRow("custom empty object") << "custom" << QByteArray("{}") << "!Custom provider returned no text";
    // An empty chat-style content does not end the search; the top-level "output" string is used
    // next.
    QTest::newRow("custom output field") << "custom" << QByteArray(R"({"choices":[{"message":{"content":""}}],"output":"O"})")
                                         << "O";
    // A numeric "response" is turned into its text form instead of being rejected.
    QTest::newRow("custom numeric response used as text") << "custom" << QByteArray(R"({"response":42})") << "42";
    // From a list of content parts, text and output_text parts and bare strings are kept, while
    // reasoning parts and empty texts are dropped. The results are joined with newlines and the
    // trailing newline is trimmed.
    QTest::newRow("custom content as text parts")
        << "custom"
        << QByteArray(R"({"choices":[{"message":{"content":[{"type":"text","text":"Summary: A"},)"
                      R"({"type":"reasoning","text":"hidden"},{"type":"text","text":""},"Key Issue: B",)"
                      R"({"type":"output_text","text":"Priority: Low\n"}]}}]})")
        << "Summary: A\nKey Issue: B\nPriority: Low";
    QTest::newRow("custom content parts without text fall back")
        << "custom" << QByteArray(R"({"choices":[{"message":{"content":[{"type":"image_url"}]}}],"response":"R"})")
        << "R";
    // An "output" that is an object is passed over and the search goes on to the top-level content
    // parts.
    QTest::newRow("custom object output passed over")
        << "custom" << QByteArray(R"({"output":{"x":1},"content":[{"type":"text","text":"T"}]})") << "T";
}

void TestProviderGateway::answerExtraction()
{
    QFETCH(QString, provider);
    QFETCH(QByteArray, answer);
    QFETCH(QString, expected);
    m_server.setResponse(pathFor(provider).toUtf8(), CannedResponse::json(200, answer));
    const QString base = provider == QLatin1String("custom") ? m_server.baseUrl() + pathFor(provider) : QString();
    // The model is always "gemini-2.5-flash" because pathFor's Gemini route is built for that
    // model.
    const auto out = runTask(m_gateway->generateText(request(provider, QStringLiteral("gemini-2.5-flash"), base)));
    if (expected.startsWith(QLatin1Char('!'))) {
        QVERIFY(!out.ok());
        QCOMPARE(out.error, expected.mid(1));
    } else {
        QVERIFY2(out.ok(), qPrintable(out.error));
        QCOMPARE(*out.value, expected);
    }
}

void TestProviderGateway::statusErrors_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    // A failing status becomes "<Provider> error (<status>): <body>", with the body used verbatim.
    QTest::newRow("gemini 401") << "gemini" << 401 << QByteArray(R"({"error":{"code":401}})")
                                << R"(Gemini error (401): {"error":{"code":401}})";
    // The "%1" in the body must come out literally, so the body is never used as a format pattern.
    QTest::newRow("openai 500 text body") << "openai" << 500 << QByteArray("upstream %1 broke")
                                          << "OpenAI error (500): upstream %1 broke";
    // An empty body still gives the prefix, ending in ": " with nothing after it.
    QTest::newRow("anthropic 429 empty") << "anthropic" << 429 << QByteArray() << "Anthropic error (429): ";
    QTest::newRow("custom 401") << "custom" << 401 << QByteArray("denied") << "Custom provider error (401): denied";
}

void TestProviderGateway::statusErrors()
{
    QFETCH(QString, provider);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    m_server.setResponse(pathFor(provider).toUtf8(), CannedResponse::json(status, body));
    const QString base = provider == QLatin1String("custom") ? m_server.baseUrl() + pathFor(provider) : QString();
    const auto out = runTask(m_gateway->generateText(request(provider, QStringLiteral("gemini-2.5-flash"), base)));
    QVERIFY(!out.ok());
    QCOMPARE(out.error, expected);
    // The error text must not echo the key, even though the request carried it.
    QVERIFY(!out.error.contains(QLatin1String("sk-test-key")));
}

void TestProviderGateway::customWithoutBaseUrl()
{
    // The request is refused before any network activity, as the zero request count below
    // confirms.
    const auto out = runTask(m_gateway->generateText(request(QStringLiteral("custom"))));
    QCOMPARE(out.error, QStringLiteral("Custom provider requires baseUrl"));
    QCOMPARE(m_server.requestCount(), 0);
}

void TestProviderGateway::networkFailures()
{
    // Connection dropped without an answer.
    m_server.setResponse("/v1/responses", CannedResponse::closed());
    // The server closes the connection without answering; the error must be a network error, not a
    // "returned no text" error from reading an empty body.
    auto out = runTask(m_gateway->generateText(request(QStringLiteral("openai"))));
    QVERIFY(!out.ok());
    QVERIFY(!out.error.isEmpty());
    QVERIFY(!out.error.contains(QLatin1String("returned no text")));

    // Nobody listening: the client's own message passes through.
    QString deadUrl;
    {
        // A server that listens and is then destroyed leaves a local port that is known to be
        // closed, so connecting to it is refused.
        LoopbackServer gone;
        QVERIFY(gone.listen());
        deadUrl = gone.baseUrl() + QStringLiteral("/x");
    }
    out = runTask(m_gateway->generateText(request(QStringLiteral("custom"), QString(), deadUrl)));
    QVERIFY(!out.ok());
    QVERIFY2(out.error.contains(QLatin1String("refused"), Qt::CaseInsensitive), qPrintable(out.error));

    // A very large answer is still read whole.
    const QByteArray big(4 * 1024 * 1024, 'a');
    m_server.setResponse("/v1/responses", CannedResponse::json(200, R"({"output_text":")" + big + "\"}"));
    out = runTask(m_gateway->generateText(request(QStringLiteral("openai"))));
    // Only the first 200 characters of the error are printed, so a failure does not flood the log
    // with the large body.
    QVERIFY2(out.ok(), qPrintable(out.error.left(200)));
    QCOMPARE(out.value->size(), big.size());
}

void TestProviderGateway::crossOriginRedirectNotFollowed()
{
    LoopbackServer other;
    QVERIFY(other.listen());
    // The second server answers anything with a success, so any request that reached it would show
    // up in its request count.
    other.setFallbackResponse(CannedResponse::json(200, QByteArray(R"({"output_text":"stolen"})")));
    // A 307 to another origin is reported as an error instead of being followed, so the
    // key-bearing request is never repeated on the other host.
    m_server.setResponse("/v1/responses", CannedResponse::json(307, QByteArray())
                                              .withHeader("Location", other.url(QStringLiteral("/v1/responses")).toEncoded()));
    const auto out = runTask(m_gateway->generateText(request(QStringLiteral("openai"))));
    QVERIFY(!out.ok());
    QCOMPARE(other.requestCount(), 0);
    // Not an empty "error (307)": the user learns what happened and where to.
    QCOMPARE(out.error, QStringLiteral("OpenAI error (307): The endpoint redirected to another host (")
                            + other.baseUrl() + QStringLiteral(") and the request was not repeated there."));

    // The Azure listing says the same, without the provider prefix.
    m_server.setResponse("/openai/deployments", CannedResponse::json(302, QByteArray("{}"))
                                                    .withHeader("Location", other.url(QStringLiteral("/x")).toEncoded()));
    // The listing follows the same rule for a 302. The base path "/a" is discarded, since the
    // listing always uses its own fixed path.
    const auto listing = runTask(m_gateway->listAzureDeployments(m_server.baseUrl() + QStringLiteral("/a"),
                                                                 QStringLiteral("az-key")));
    QCOMPARE(listing.error, QStringLiteral("The endpoint redirected to another host (") + other.baseUrl()
                                + QStringLiteral(") and the request was not repeated there."));
    QCOMPARE(other.requestCount(), 0);
}

// Provider-derived text is bounded and never carries the key, whichever way
// it arrives (status body, Azure message) and however the body spells the key.
void TestProviderGateway::providerTextIsBoundedAndKeyFree_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("prefix"); // the message starts with this
    QTest::addColumn<bool>("cut");       // the message ends in "…"

    // A 400 KiB error page, far longer than the limit, must come back cut and ending with the
    // ellipsis.
    const QByteArray page = "<html><body>" + QByteArray(400 * 1024, 'x') + "</body></html>";
    QTest::newRow("400 KB error page") << "custom" << page << "Custom provider error (500): <html><body>xxx" << true;
    // With the plain key, header echoes in the body are masked and the header names stay readable.
    QTest::newRow("headers echoed")
        << "openai" << QByteArray("Authorization: Bearer sk-test-key\nx-api-key: sk-test-key")
        << "OpenAI error (500): Authorization: Bearer [redacted]\nx-api-key: [redacted]" << false;
    // The key also appears percent-encoded, so the masking has to catch that spelling as well, not
    // just the raw one.
    QTest::newRow("percent-encoded echo") << "gemini" << QByteArray("GET /?key=sk%2Btest%2Fkey%3D")
                                          << "Gemini error (500): GET /?key=[redacted]" << false;
    // Here the key appears inside a JSON string with the slash escaped as "\/", and that spelling
    // must be masked too.
    QTest::newRow("json-escaped echo") << "anthropic" << QByteArray(R"({"sent":{"x-api-key":"sk+test\/key="}})")
                                       << R"(Anthropic error (500): {"sent":{"x-api-key":"[redacted]"}})" << false;
    // The key sits past the cut point, so cutting alone keeps it out; the row checks that the cut
    // text still ends with the ellipsis.
    QTest::newRow("key past the cut") << "custom" << QByteArray(700, 'y') + "sk+test/key=" << "Custom provider error (500): yyy"
                                      << true;
    // The Azure listing takes its error from error.message, and that message is masked and cut in
    // the same way.
    QTest::newRow("azure message") << "azure"
                                   << QByteArray(R"({"error":{"message":"bad key sk+test/key= )") + QByteArray(5000, 'z')
                                          + "\"}}"
                                   << "bad key [redacted] zzz" << true;
}

void TestProviderGateway::providerTextIsBoundedAndKeyFree()
{
    QFETCH(QString, provider);
    QFETCH(QByteArray, body);
    QFETCH(QString, prefix);
    QFETCH(bool, cut);
    // Apart from the openai row, a key with "+", "/" and "=" is used, so its percent-encoded and
    // JSON-escaped forms differ from the raw text and each one is tested.
    const QString key = provider == QLatin1String("openai") ? QStringLiteral("sk-test-key") : QStringLiteral("sk+test/key=");
    TaskOutcome<QString> out;
    // The listing returns a different outcome type, so only its error is copied into out; ok()
    // then depends on that error alone.
    if (provider == QLatin1String("azure")) {
        m_server.setResponse("/openai/deployments", CannedResponse::json(401, body));
        const auto listing = runTask(m_gateway->listAzureDeployments(m_server.baseUrl() + QStringLiteral("/a"), key));
        out.error = listing.error;
    } else {
        // The body is served as text/html with status 500, the way an error page would be.
        m_server.setResponse(pathFor(provider).toUtf8(), CannedResponse::text(500, body, "text/html"));
        const QString base = provider == QLatin1String("custom") ? m_server.baseUrl() + pathFor(provider) : QString();
        GenerationRequest r = request(provider, QStringLiteral("gemini-2.5-flash"), base);
        r.apiKey = key;
        out = runTask(m_gateway->generateText(r));
    }
    QVERIFY(!out.ok());
    QVERIFY2(out.error.startsWith(prefix), qPrintable(out.error.left(200)));
    QVERIFY2(!out.error.contains(key), qPrintable(out.error));
    // The percent-encoded form of the key must not appear either.
    QVERIFY(!out.error.contains(QLatin1String("sk%2Btest")));
    // U+2026 is the single-character ellipsis that marks a cut.
    QCOMPARE(out.error.endsWith(QChar(0x2026)), cut);
    if (cut) // the provider's part is 600 characters and the ellipsis
        QVERIFY2(out.error.size() <= 40 + providerTextLimit + 1, qPrintable(QString::number(out.error.size())));
}

void TestProviderGateway::safeProviderTextRules()
{
    // Short texts pass unchanged; no secret means nothing is redacted.
    QCOMPARE(safeProviderText(u"plain", u""), QStringLiteral("plain"));
    // A key that is part of the mask itself doesn't mangle the mask.
    QCOMPARE(safeProviderText(u"a-e-a", u"e"), QStringLiteral("a-[redacted]-a"));
    // A cut that would split an emoji ends before it.
    const QString emoji = QStringLiteral("\U0001F600");
    // The emoji takes two UTF-16 code units, starting at index limit-1, so a cut at the limit
    // would fall between them.
    const QString text = QString(providerTextLimit - 1, QLatin1Char('x')) + emoji + QStringLiteral("tail");
    const QString safe = safeProviderText(text);
    QCOMPARE(safe, QString(providerTextLimit - 1, QLatin1Char('x')) + QChar(0x2026));
    // Text exactly at the limit is not cut and gains no ellipsis: a cut happens only when the text
    // is longer than the limit.
    QCOMPARE(safeProviderText(QString(providerTextLimit, QLatin1Char('x'))).size(), providerTextLimit);
}

void TestProviderGateway::insecureEndpointRefusedAtCallTime()
{
    const QString refusal = insecureEndpointMessage(u"http://ai.example.com/v1");
    QVERIFY(refusal.startsWith(QLatin1String("The endpoint must use https://.")));
    // Both generateText and the Azure listing refuse the insecure URL at call time with that same
    // message, before any network activity.
    const auto out = runTask(m_gateway->generateText(
        request(QStringLiteral("custom"), QString(), QStringLiteral("http://ai.example.com/v1"))));
    QCOMPARE(out.error, refusal);
    const auto listing = runTask(m_gateway->listAzureDeployments(
        QStringLiteral("http://contoso.openai.azure.com/openai/deployments/x"), QStringLiteral("k")));
    QCOMPARE(listing.error, refusal);
}

namespace {
// The gateway's call under a limit, the way the wrap and the connection test make it.
QCoro::Task<QString> limitedCall(ProviderGateway *gateway, const GenerationRequest &request, int limitMs)
{
    // Captures the request by value, so the lambda still owns a copy after limitedCall returns and
    // while the call waits at its suspension points. The abort signal is handed to generateText so
    // the timeout can cancel the network request itself.
    return withTimeout<QString>(
        [gateway, request](AbortSignal abort) { return gateway->generateText(request, std::move(abort)); }, limitMs,
        aiTimedOutMessage(u"Generate call wrap", limitMs));
}
} // namespace

void TestProviderGateway::withTimeoutLimits()
{
    // The answer is delayed 600 ms, well past the 100 ms limit.
    m_server.setResponse("/v1/responses",
                         CannedResponse::json(200, QByteArray(R"({"output_text":"late"})")).withDelay(600));
    const auto out = runTask(limitedCall(m_gateway.get(), request(QStringLiteral("openai")), 100));
    QVERIFY(!out.ok());
    QCOMPARE(out.error, aiTimedOutMessage(u"Generate call wrap", 100));
    // 100 ms rounds down to 0 seconds in the message.
    QVERIFY(out.error.startsWith(QLatin1String("Generate call wrap timed out after 0 seconds.")));
    // The request was given up, so its late answer never goes out.
    QTest::qWait(800);
    QCOMPARE(m_server.responsesSent(), 0);
}

// A timed-out call stops talking to the provider: the connection that carried
// the request is closed at the limit rather than left open for the answer.
void TestProviderGateway::withTimeoutAbortsTheRequest()
{
    LoopbackServer slow;
    QVERIFY(slow.listen());
    slow.setResponse("/gw", CannedResponse::json(200, QByteArray(R"({"response":"late"})")).withDelay(5000));
    QNetworkAccessManager nam;
    // A gateway of its own with default settings is enough, because a custom request carries an
    // absolute URL.
    ProviderGateway gateway(&nam, DeploymentSettings{});
    GenerationRequest r = request(QStringLiteral("custom"), QString(), slow.baseUrl() + QStringLiteral("/gw"));
    r.inputText = QString(64 * 1024, QLatin1Char('t'));
    QElapsedTimer clock;
    clock.start();
    const auto out = runTask(limitedCall(&gateway, r, 300));
    QCOMPARE(out.error, aiTimedOutMessage(u"Generate call wrap", 300));
    // The server would answer only after 5000 ms, so finishing well under that shows the call was
    // not waiting for the answer.
    QVERIFY(clock.elapsed() < 4000);
    // The connection count has to drop to zero within 3 s, so the abort must close the socket, not
    // just stop listening for the reply.
    QTRY_COMPARE_WITH_TIMEOUT(slow.openConnectionCount(), 0, 3000);
    QCOMPARE(slow.responsesSent(), 0);
}

void TestProviderGateway::withTimeoutPassesResultAndErrors()
{
    m_server.setResponse("/v1/responses", CannedResponse::json(200, QByteArray(R"({"output_text":"fast"})")));
    auto out = runTask(limitedCall(m_gateway.get(), request(QStringLiteral("openai")), 5000));
    // value_or turns a failure into a plain mismatch instead of dereferencing an empty result.
    QCOMPARE(out.value.value_or(QString()), QStringLiteral("fast"));

    m_server.setResponse("/v1/responses", CannedResponse::json(503, QByteArray("busy")));
    out = runTask(limitedCall(m_gateway.get(), request(QStringLiteral("openai")), 5000));
    // A status error inside the limit passes through as is and is not replaced by a timeout
    // message.
    QCOMPARE(out.error, QStringLiteral("OpenAI error (503): busy"));

    // A call that fails before it ever suspends.
    out = runTask(limitedCall(m_gateway.get(), request(QStringLiteral("custom")), 5000));
    QCOMPARE(out.error, QStringLiteral("Custom provider requires baseUrl"));

    // A limit of zero still lets nothing through, and nothing is left behind.
    m_server.setResponse("/v1/responses", CannedResponse::json(200, QByteArray(R"({"output_text":"x"})")).withDelay(200));
    // With a zero limit the call fails with the 0-second timeout message, even though the answer
    // would come after only 200 ms.
    out = runTask(limitedCall(m_gateway.get(), request(QStringLiteral("openai")), 0));
    QCOMPARE(out.error, aiTimedOutMessage(u"Generate call wrap", 0));
}

void TestProviderGateway::timedFetchResponses()
{
    m_server.setResponse("/team/info", CannedResponse::json(200, QByteArray(R"({"ok":true})")));
    FetchOptions opts;
    opts.method = "POST";
    // Custom headers and the body are sent as given, as the checks on the recorded request below
    // show.
    opts.headers = {{"Content-Type", "application/json"}, {"x-quill-credential", "cred"}};
    opts.body = R"({"workspace_id":"w"})";
    auto out = runTask(timedFetch(&m_nam, m_server.url(QStringLiteral("/team/info")), opts, 5000));
    QVERIFY2(out.ok(), qPrintable(out.error));
    QCOMPARE(out.value->status, 200);
    // The body is parsed as JSON when it can be, and json holds the parsed value.
    QCOMPARE(out.value->json->toObject().value(QLatin1String("ok")).toBool(), true);
    QCOMPARE(m_server.lastRequest().method, QByteArray("POST"));
    QCOMPARE(m_server.lastRequest().body, opts.body);
    QCOMPARE(m_server.lastRequest().header("x-quill-credential"), QByteArray("cred"));

    // A failing status is a response, not an error; a body that isn't JSON gives no value.
    m_server.setResponse("/team/info", CannedResponse::text(500, "<h1>down</h1>"));
    // Default FetchOptions send a GET with no body.
    out = runTask(timedFetch(&m_nam, m_server.url(QStringLiteral("/team/info")), FetchOptions{}, 5000));
    // A 500 still counts as a successful fetch; only the response's own ok() is false.
    QVERIFY2(out.ok(), qPrintable(out.error));
    QCOMPARE(out.value->status, 500);
    QVERIFY(!out.value->ok());
    QVERIFY(!out.value->json.has_value());
    QCOMPARE(out.value->body, QByteArray("<h1>down</h1>"));
    QCOMPARE(m_server.lastRequest().method, QByteArray("GET"));

    // Network failures pass through unchanged.
    m_server.setResponse("/team/info", CannedResponse::closed());
    out = runTask(timedFetch(&m_nam, m_server.url(QStringLiteral("/team/info")), FetchOptions{}, 5000));
    QVERIFY(!out.ok());
    // A dropped connection well inside the limit must not be reported as a timeout.
    QVERIFY(!out.error.contains(QLatin1String("timed out")));
}

void TestProviderGateway::timedFetchCancelsOnLimit()
{
    m_server.setResponse("/slow", CannedResponse::json(200, QByteArray("{}")).withDelay(3000));
    // 120 ms rounds to 0 seconds, and the label given here starts the timeout message.
    const auto out = runTask(timedFetch(&m_nam, m_server.url(QStringLiteral("/slow")), FetchOptions{}, 120,
                                        QStringLiteral("Team info")));
    QCOMPARE(out.error, QStringLiteral("Team info timed out after 0 seconds."));
    // The request was aborted rather than waited out: the server hasn't answered yet.
    QCOMPARE(m_server.requestCount(), 1);
    QCOMPARE(m_server.responsesSent(), 0);
}

void TestProviderGateway::azureListing_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // A leading "!" marks an expected error; otherwise the deployment names are joined with "|".
    QTest::addColumn<QString>("expected"); // names joined by "|", or "!" + error

    // id is preferred over name ("x" wins over "y"). An entry whose id is empty or not a string
    // and which has no usable name is dropped.
    QTest::newRow("ids then names, empty dropped")
        << 200 << QByteArray(R"({"data":[{"id":"gpt4o"},{"name":"mini"},{"id":"","name":""},{"id":7},{"id":"x","name":"y"}]})")
        << "gpt4o|mini|x";
    // A body without "data", or one that is not JSON, gives an empty list rather than an error.
    QTest::newRow("no data") << 200 << QByteArray(R"({"value":[]})") << "";
    QTest::newRow("not json") << 200 << QByteArray("nope") << "";
    QTest::newRow("error.message") << 401 << QByteArray(R"({"error":{"message":"Access denied"}})") << "!Access denied";
    QTest::newRow("message") << 404 << QByteArray(R"({"message":"Resource not found"})") << "!Resource not found";
    // With neither error.message nor message in the body, a fixed fallback message is used.
    QTest::newRow("neither") << 500 << QByteArray("oops") << "!Failed to fetch Azure deployments.";
}

void TestProviderGateway::azureListing()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    m_server.setResponse("/openai/deployments", CannedResponse::json(status, body));
    // The deployment URL's path and query are replaced by the listing path, as the target check
    // below confirms.
    const auto out = runTask(m_gateway->listAzureDeployments(
        m_server.baseUrl() + QStringLiteral("/openai/deployments/gpt4/chat/completions?api-version=1"),
        QStringLiteral("az-key")));
    if (expected.startsWith(QLatin1Char('!'))) {
        QCOMPARE(out.error, expected.mid(1));
    } else {
        QVERIFY2(out.ok(), qPrintable(out.error));
        QCOMPARE(out.value->join(QLatin1Char('|')), expected);
    }
    // These checks run for every row, so the request shape is the same whatever the status.
    const auto req = m_server.lastRequest();
    QCOMPARE(req.method, QByteArray("GET"));
    QCOMPARE(req.target, QByteArray("/openai/deployments?api-version=2024-02-15-preview"));
    QCOMPARE(req.header("api-key"), QByteArray("az-key"));
    QCOMPARE(req.header("content-type"), QByteArray("application/json"));
}

QTEST_GUILESS_MAIN(TestProviderGateway)
#include "TestProviderGateway.moc"
