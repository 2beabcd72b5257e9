/*
 * Tests ProviderConfigController against a loopback HTTP server that returns canned answers. The
 * gateway is built once per run, with every direct-provider base pointed at that server. Each test
 * gets a fresh profile, settings store and controller, so saved flags, events and fetched lists
 * never carry over between tests. Tests drive the controller through its setters, then either
 * await testConnection or fetchAzureDeployments, or let the automatic deployment fetch run and
 * wait for it with settle. Results are read from signal spies, the server's recorded requests, the
 * store and the recording event sink.
 */
#include "gateway/GatewayTestSupport.h"
#include "gateway/ProviderConfig.h"
#include "host/HostInterfaces.h"
#include "security/EndpointSafety.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"
#include "support/LoopbackServer.h"
#include "support/TestProfile.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QtTest>

using namespace qy;
using qy::test::CannedResponse;
using qy::test::LoopbackServer;

namespace {

// Records every logEvent call in order, so a test can check how many events were logged, their
// scope and action, and that their details never contain the key.
struct RecordingEvents : EventSink
{
    struct Entry
    {
        QString scope, action;
        QJsonObject details;
    };
    // Cleared in init, so each test sees only the events it caused.
    QList<Entry> entries;
    void logEvent(const QString &scope, const QString &action, const QJsonObject &details) override
    {
        entries.append({scope, action, details});
    }
};

} // namespace

class TestProviderConfig : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void catalogueAndSuggestions();
    void fieldTextsByProvider();
    void storedSettingsLoadedAndWritten();

    void testConnection_data();
    void testConnection();
    void testRefusesBeforeAnyRequest_data();
    void testRefusesBeforeAnyRequest();

    void testConnectionTimesOut();
    void failureTextsBoundedAndKeyFree();
    void saveRefusesInsecureEndpoint_data();
    void saveRefusesInsecureEndpoint();

    void azureFetchAutomatic();
    void azureFetchDebounced();
    void azureStaleAnswersDropped_data();
    void azureStaleAnswersDropped();
    void azureFetchTimesOut();
    void azureFetchOutcomes_data();
    void azureFetchOutcomes();
    void statusPills();

private:
    void settle(); // lets queued network work finish
    // The Azure tests answer on /openai/deployments of this same server, so the listing request is
    // expected at the server root, not under this path.
    QString azureBase() const { return m_server.baseUrl() + QStringLiteral("/contoso.openai.azure.com/chat?api-version=1"); }

    // Must listen before initTestCase builds the gateway, because the gateway takes its base URLs
    // from this server.
    LoopbackServer m_server;
    QNetworkAccessManager m_nam;
    // Shared by every test and given a pointer to m_nam, so it must not outlive the members
    // declared above it.
    std::unique_ptr<ProviderGateway> m_gateway;
    std::unique_ptr<qy::test::TestProfile> m_profile;
    std::unique_ptr<SettingsStore> m_store;
    RecordingEvents m_events;
    // Declared last and so destroyed first, because it holds raw pointers to m_store and m_events.
    std::unique_ptr<ProviderConfigController> m_ctl;
};

void TestProviderConfig::initTestCase()
{
    // baseUrl is only meaningful once the server listens, and every provider base below depends on
    // it.
    QVERIFY(m_server.listen());
    DeploymentSettings s;
    // Sends OpenAI, Gemini and Anthropic calls to the loopback server, so paths such as
    // /v1/responses are resolved against it.
    s.openaiApiBase = s.geminiApiBase = s.anthropicApiBase = m_server.baseUrl();
    m_gateway = std::make_unique<ProviderGateway>(&m_nam, s);
}

void TestProviderConfig::init()
{
    // Requests and canned answers from the previous test would otherwise shift requestCount and
    // the queued responses.
    m_server.clearRequests();
    m_server.clearResponses();
    m_events.entries.clear();
    // A new profile gives a new settings file, so configSaved starts false; statusPills relies on
    // this to expect "Not saved".
    m_profile = std::make_unique<qy::test::TestProfile>();
    m_store = std::make_unique<SettingsStore>(m_profile->settingsPath());
    m_ctl = std::make_unique<ProviderConfigController>(m_gateway.get(), m_store.get(), &m_events);
}

void TestProviderConfig::cleanup()
{
    // The controller goes first because it points at the store, and the store is tied to the
    // profile's settings path.
    m_ctl.reset();
    m_store.reset();
    m_profile.reset();
}

void TestProviderConfig::settle()
{
    // Polls while running the event loop, until both the debounce wait and any listing in flight
    // have ended, within QTRY's default timeout.
    QTRY_VERIFY(!m_ctl->isAutoFetchPending() && !m_ctl->isFetching());
}

void TestProviderConfig::catalogueAndSuggestions()
{
    const QStringList cat = modelCatalogue();
    // A fixed list of 36 names, checked by count and by both ends so that any reordering shows up.
    QCOMPARE(cat.size(), 36);
    QCOMPARE(cat.first(), QStringLiteral("gpt-5.5"));
    QCOMPARE(cat.last(), QStringLiteral("claude-3-5-haiku-latest"));
    const QStringList s = modelSuggestions({QStringLiteral("gpt-4o"), QStringLiteral("prod-wrap"), QStringLiteral("prod-wrap")});
    // 37 = 36 + one "prod-wrap": gpt-4o adds nothing, and the repeated prod-wrap is added only
    // once, at the end.
    QCOMPARE(s.size(), 37);
    QCOMPARE(s.last(), QStringLiteral("prod-wrap"));
    // The default model of a fresh controller; testConnection's Gemini path and the event details
    // both rely on it.
    QCOMPARE(m_ctl->model(), QStringLiteral("gpt-5-nano"));
    // Singular for 1 and plural for 0.
    QCOMPARE(fetchedNotice(1), QStringLiteral("Fetched 1 model deployment."));
    QCOMPARE(fetchedNotice(0), QStringLiteral("Fetched 0 model deployments."));
}

void TestProviderConfig::fieldTextsByProvider()
{
    // The second argument is the key state: "missing" and "secure" leave the normal label, while
    // "unknown" gives the loading placeholder.
    auto t = providerFieldTexts(u"custom", u"secure");
    QCOMPARE(t.baseUrlLabel, QStringLiteral("Base URL / Endpoint"));
    QCOMPARE(t.keyLabel, QStringLiteral("API Key / Access Token"));
    QCOMPARE(t.keyPlaceholder, QStringLiteral("API key, token, or access token"));
    QCOMPARE(t.modelLabel, QStringLiteral("Model / Deployment Name (Optional)"));
    QVERIFY(t.baseUrlPlaceholder.startsWith(QLatin1String("https://")));
    t = providerFieldTexts(u"anthropic", u"missing");
    QCOMPARE(t.keyLabel, QStringLiteral("Anthropic API Key"));
    QCOMPARE(t.modelLabel, QStringLiteral("Claude Model"));
    QCOMPARE(t.baseUrlPlaceholder, QStringLiteral("Not required for Anthropic direct API"));
    t = providerFieldTexts(u"gemini", u"unknown");
    QCOMPARE(t.keyLabel, QStringLiteral("Company AI API key"));
    QCOMPARE(t.keyPlaceholder, QStringLiteral("Loading secure API key..."));
    // Custom shows three help panels, Anthropic one and OpenAI none.
    QCOMPARE(providerHelpPanels(u"custom").size(), 3);
    QCOMPARE(providerHelpPanels(u"anthropic").size(), 1);
    QVERIFY(providerHelpPanels(u"openai").isEmpty());
    QVERIFY(providerHelpPanels(u"custom").at(0).body.contains(
        QStringLiteral("Custom mode allows Quillary to connect to your organization’s existing AI systems.\n\nThis includes:")));
}

void TestProviderConfig::storedSettingsLoadedAndWritten()
{
    // Reset first, so the new controller reads the values below when it is built.
    m_ctl.reset();
    // The padding and capital letter show that an unknown, unnormalised provider falls back to
    // "custom" and that this value is written back to the store.
    m_store->writeText(key::provider, QStringLiteral(" Bedrock "));
    m_store->writeText(key::model, QStringLiteral("prod-wrap"));
    m_ctl = std::make_unique<ProviderConfigController>(m_gateway.get(), m_store.get(), &m_events);
    QCOMPARE(m_ctl->provider(), QStringLiteral("custom"));
    QCOMPARE(m_store->readText(key::provider), QStringLiteral("custom")); // normalised value replaces the old one
    QCOMPARE(m_ctl->model(), QStringLiteral("prod-wrap"));
    // Nothing is stored for detail, so the controller falls back to "medium".
    QCOMPARE(m_ctl->detail(), QStringLiteral("medium"));
    // Each setter writes through to the store at once, lower-casing the provider.
    m_ctl->setProvider(QStringLiteral("GEMINI"));
    m_ctl->setBaseUrl(QStringLiteral("https://proxy.example"));
    m_ctl->setDetail(QStringLiteral("short"));
    QCOMPARE(m_store->readText(key::provider), QStringLiteral("gemini"));
    QCOMPARE(m_store->readText(key::baseUrl), QStringLiteral("https://proxy.example"));
    QCOMPARE(m_store->readText(key::detail), QStringLiteral("short"));
}

void TestProviderConfig::testConnection_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("passes");
    QTest::addColumn<QString>("error");  // error line after the test
    QTest::addColumn<QString>("notice"); // the notice text

    // The first three rows show that an answer containing "ok" in either case passes, while
    // "Ready" fails as an invalid response.
    QTest::newRow("OK.") << "openai" << 200 << QByteArray(R"({"output_text":"OK."})") << true << "" << "Configuration test passed.";
    QTest::newRow("ok inside a sentence") << "openai" << 200 << QByteArray(R"({"output_text":"Looks ok to me"})") << true << ""
                                          << "Configuration test passed.";
    QTest::newRow("Ready") << "openai" << 200 << QByteArray(R"({"output_text":"Ready"})") << false << "Test response invalid."
                           << "Uh oh — Test response invalid.";
    QTest::newRow("gemini 401") << "gemini" << 401 << QByteArray("bad key") << false << "Gemini error (401): bad key"
                                << "Uh oh — Gemini error (401): bad key";
    // Custom failures keep the explained text on the error line, but the notice is a fixed message
    // instead of "Uh oh — " plus the error.
    QTest::newRow("custom 401 explained")
        << "custom" << 401 << QByteArray("denied") << false
        << explainError(u"custom", u"Custom provider error (401): denied", u"test")
        << "Connection failed. Verify your endpoint and credentials with IT.";
}

void TestProviderConfig::testConnection()
{
    QFETCH(QString, provider);
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(bool, passes);
    QFETCH(QString, error);
    QFETCH(QString, notice);

    // Gemini puts the model (the default gpt-5-nano) in the path, custom posts to the base URL's
    // own path, and OpenAI uses /v1/responses on the gateway base.
    const QByteArray path = provider == QLatin1String("gemini") ? "/v1beta/models/gpt-5-nano:generateContent"
        : provider == QLatin1String("custom")                   ? "/gw"
                                                                : "/v1/responses";
    m_server.setResponse(path, CannedResponse::json(status, answer));
    m_ctl->setProvider(provider);
    // The spaces check that the endpoint is trimmed; only the custom row actually sends to this
    // path.
    m_ctl->setBaseUrl(QStringLiteral("  ") + m_server.baseUrl() + QStringLiteral("/gw "));
    m_ctl->setKeyState(QStringLiteral("secure"));
    m_ctl->setApiKey(QStringLiteral("  sk-live  "));
    QSignalSpy notices(m_ctl.get(), &ProviderConfigController::notify);
    QSignalSpy errors(m_ctl.get(), &ProviderConfigController::errorChanged);

    // Starts the task but does not await it yet, so the "testing" state and its warning pill can
    // be seen before the answer arrives.
    auto task = m_ctl->testConnection();
    QCOMPARE(m_ctl->testState(), QStringLiteral("testing"));
    QCOMPARE(m_ctl->configurationStatus().first(), (StatusPill{QStringLiteral("Testing configuration..."), QStringLiteral("warning")}));
    QCoro::waitFor(task);

    // Exactly one request is sent, whatever the outcome.
    QCOMPARE(m_server.requestCount(), 1);
    const auto req = m_server.lastRequest();
    QVERIFY(req.body.contains("Respond with: OK"));
    if (provider == QLatin1String("custom")) {
        QCOMPARE(req.header("api-key"), QByteArray("sk-live")); // key and endpoint trimmed
        QCOMPARE(req.target, QByteArray("/gw"));
    }
    QCOMPARE(m_ctl->testState(), passes ? QStringLiteral("success") : QStringLiteral("error"));
    QCOMPARE(m_ctl->errorText(), error);
    // The first errorChanged carries an empty string, so the old error is cleared before the
    // result is shown.
    QCOMPARE(errors.first().first().toString(), QString()); // cleared first
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.first().at(0).toString(), notice);
    QCOMPARE(notices.first().at(1).toString(), passes ? QStringLiteral("success") : QStringLiteral("danger"));
    // configSaved starts false in a fresh store, so it ends true only when the test passes.
    QCOMPARE(m_store->readFlag(key::configSaved), passes);
    QCOMPARE(m_events.entries.size(), 1);
    const auto &ev = m_events.entries.first();
    QCOMPARE(ev.scope, QStringLiteral("admin"));
    QCOMPARE(ev.action, passes ? QStringLiteral("configuration_test_success") : QStringLiteral("configuration_test_failed"));
    QCOMPARE(ev.details.value(QLatin1String("provider")).toString(), provider);
    QCOMPARE(ev.details.value(QLatin1String("model")).toString(), QStringLiteral("gpt-5-nano"));
    if (!passes)
        QCOMPARE(ev.details.value(QLatin1String("message")).toString(), error);
    // The whole details object is serialised and searched, so the key cannot hide in any field.
    QVERIFY(!QJsonDocument(ev.details).toJson().contains("sk-live"));
    QCOMPARE(m_ctl->configurationStatus().first().text,
             passes ? QStringLiteral("Configuration valid") : QStringLiteral("Configuration failed"));
}

// A provider that takes the connection and never answers: the test ends at
// its limit with the gateway's time-limit wording, gives the request up and
// leaves the button usable.
void TestProviderConfig::testConnectionTimesOut()
{
    // The 30 s default is lowered to 200 ms against a 1200 ms delayed answer.
    QCOMPARE(m_ctl->testTimeLimitMs(), 30000);
    m_server.setResponse("/v1/responses", CannedResponse::json(200, QByteArray(R"({"output_text":"OK"})")).withDelay(1200));
    m_ctl->setKeyState(QStringLiteral("secure"));
    m_ctl->setApiKey(QStringLiteral("sk-live"));
    m_ctl->setTestTimeLimitMs(200);
    QSignalSpy notices(m_ctl.get(), &ProviderConfigController::notify);
    QCoro::waitFor(m_ctl->testConnection());
    QCOMPARE(m_ctl->testState(), QStringLiteral("error"));
    // The limit is shown in whole seconds, so 200 ms reads as 0 seconds.
    QCOMPARE(m_ctl->errorText(), QStringLiteral("Test configuration timed out after 0 seconds."));
    QCOMPARE(m_ctl->errorText(), timedOutMessage(u"Test configuration", 200));
    // A timed-out test must leave the controller ready for another test.
    QVERIFY(m_ctl->canTest());
    QCOMPARE(notices.first().at(0).toString(), QStringLiteral("Uh oh — Test configuration timed out after 0 seconds."));
    QCOMPARE(m_events.entries.last().action, QStringLiteral("configuration_test_failed"));
    // The request was aborted: its answer never goes out.
    QTest::qWait(1400);
    // After waiting past the 1200 ms delay, no answer was ever sent, which shows that the request
    // was abandoned rather than left open.
    QCOMPARE(m_server.responsesSent(), 0);
}

namespace {
// A function-local static, because the message handler is a plain function with no other way to
// reach shared state.
QStringList &consoleLines()
{
    static QStringList lines;
    return lines;
}
// Keeps the text of every message, whatever its type, so that warnings are checked for the key as
// well.
void captureConsole(QtMsgType, const QMessageLogContext &, const QString &text)
{
    consoleLines().append(text);
}
} // namespace

// A huge error page that echoes the key: error line, notice, event and console
// all get a bounded text without the key.
void TestProviderConfig::failureTextsBoundedAndKeyFree()
{
    // The key is echoed inside a 400 KiB body, so the test covers redaction and length bounds
    // together.
    const QByteArray key = "gw-secret-7731";
    m_server.setResponse("/gw", CannedResponse::text(502, "<html>echo api-key: " + key + " " + QByteArray(400 * 1024, 'p') + "</html>",
                                                     "text/html"));
    m_ctl->setProvider(QStringLiteral("custom"));
    m_ctl->setBaseUrl(m_server.baseUrl() + QStringLiteral("/gw"));
    m_ctl->setKeyState(QStringLiteral("secure"));
    m_ctl->setApiKey(QString::fromLatin1(key));
    QSignalSpy notices(m_ctl.get(), &ProviderConfigController::notify);
    consoleLines().clear();
    // Installed only around the test call and then restored, so QtTest's own output is not
    // captured.
    const QtMessageHandler previous = qInstallMessageHandler(captureConsole);
    QCoro::waitFor(m_ctl->testConnection());
    qInstallMessageHandler(previous);

    QCOMPARE(m_ctl->testState(), QStringLiteral("error"));
    const QString error = m_ctl->errorText();
    // The key is replaced by "[redacted]", and the text is cut short, ending in an ellipsis
    // (U+2026).
    QVERIFY(error.contains(QLatin1String("Custom provider error (502): <html>echo api-key: [redacted] ppp")));
    QVERIFY(error.endsWith(QChar(0x2026)));
    // Bounds: the error line stays under 1200 characters, the event JSON under 1600, and every
    // shown text, console lines included, under 3000.
    QVERIFY2(error.size() < 1200, qPrintable(QString::number(error.size())));
    const QString event = QString::fromUtf8(QJsonDocument(m_events.entries.last().details).toJson());
    QVERIFY2(event.size() < 1600, qPrintable(QString::number(event.size())));
    QStringList shown{error, event, notices.first().at(0).toString()};
    shown += consoleLines();
    // Without at least one captured line, the loop below would not check any console output.
    QVERIFY(!consoleLines().isEmpty());
    for (const QString &text : shown) {
        QVERIFY2(!text.contains(QString::fromLatin1(key)), qPrintable(text.left(200)));
        QVERIFY2(text.size() < 3000, qPrintable(QString::number(text.size())));
    }
}

void TestProviderConfig::saveRefusesInsecureEndpoint_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("baseUrl");
    QTest::addColumn<bool>("allowed");
    // Plain http is refused for custom endpoints, Azure included, except for localhost; OpenAI
    // ignores the base URL, so its http value passes.
    QTest::newRow("custom over http") << "custom" << "http://ai.example.com/v1/chat" << false;
    QTest::newRow("azure over http") << "custom" << "http://contoso.openai.azure.com/openai/deployments/x" << false;
    QTest::newRow("custom over https") << "custom" << "https://ai.example.com/v1/chat" << true;
    QTest::newRow("local gateway over http") << "custom" << "http://localhost:11434/v1/chat" << true;
    QTest::newRow("endpoint unused by openai") << "openai" << "http://ai.example.com" << true;
}

void TestProviderConfig::saveRefusesInsecureEndpoint()
{
    QFETCH(QString, provider);
    QFETCH(QString, baseUrl);
    QFETCH(bool, allowed);
    m_ctl->setProvider(provider);
    m_ctl->setBaseUrl(baseUrl);
    QSignalSpy notices(m_ctl.get(), &ProviderConfigController::notify);
    // On refusal the controller sets the error line, the test state, a notice and the failed pill;
    // on success it sets none of these.
    QCOMPARE(m_ctl->checkBeforeSave(), allowed);
    if (allowed) {
        QVERIFY(m_ctl->errorText().isEmpty());
        QCOMPARE(notices.size(), 0);
        return;
    }
    QCOMPARE(m_ctl->errorText(), insecureEndpointMessage(baseUrl));
    QCOMPARE(m_ctl->testState(), QStringLiteral("error"));
    QCOMPARE(notices.first().at(0).toString(), QStringLiteral("Uh oh — ") + insecureEndpointMessage(baseUrl));
    QCOMPARE(m_ctl->configurationStatus().first().text, QStringLiteral("Configuration failed"));
}

void TestProviderConfig::testRefusesBeforeAnyRequest_data()
{
    QTest::addColumn<QString>("keyState");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("error");
    // An unknown key state refuses even when a key is typed, while a blank key with a missing
    // state is reported as incomplete.
    QTest::newRow("key still loading") << "unknown" << "sk" << "Secure API key is still loading. Try again in a moment.";
    QTest::newRow("blank key") << "missing" << "   " << "Configuration incomplete.";
}

void TestProviderConfig::testRefusesBeforeAnyRequest()
{
    QFETCH(QString, keyState);
    QFETCH(QString, key);
    QFETCH(QString, error);
    // Preset to true, so the last check shows that a refused test does not clear it.
    m_store->writeFlag(key::configSaved, true);
    m_ctl->setKeyState(keyState);
    m_ctl->setApiKey(key);
    QCoro::waitFor(m_ctl->testConnection());
    QCOMPARE(m_ctl->testState(), QStringLiteral("error"));
    QCOMPARE(m_ctl->errorText(), error);
    QCOMPARE(m_server.requestCount(), 0);
    QVERIFY(m_store->readFlag(key::configSaved)); // a failed test leaves the saved flag alone
}

void TestProviderConfig::azureFetchAutomatic()
{
    m_server.setResponse("/openai/deployments",
                         CannedResponse::json(200, QByteArray(R"({"data":[{"id":"wrap-prod"}]})")));
    QSignalSpy notices(m_ctl.get(), &ProviderConfigController::notify);
    m_ctl->setProvider(QStringLiteral("custom"));
    m_ctl->setBaseUrl(azureBase());
    m_ctl->setApiKey(QStringLiteral("az-key"));
    QVERIFY(!m_ctl->canFetch() || m_ctl->keyState() == QLatin1String("unknown"));
    // An unknown key state holds back the automatic fetch, even though the provider, endpoint and
    // key are all set.
    QCOMPARE(m_server.requestCount(), 0); // key state still unknown: no fetch yet
    m_ctl->setKeyState(QStringLiteral("secure"));
    // Once the key state becomes secure, a fetch is armed but waits for the debounce before
    // sending.
    QVERIFY(m_ctl->isAutoFetchPending());
    settle();
    QCOMPARE(m_server.requestCount(), 1);
    QCOMPARE(m_server.lastRequest().header("api-key"), QByteArray("az-key"));
    QCOMPARE(m_ctl->fetchedDeployments(), QStringList{QStringLiteral("wrap-prod")});
    QCOMPARE(m_ctl->suggestions().last(), QStringLiteral("wrap-prod"));
    QCOMPARE(notices.last().at(0).toString(), QStringLiteral("Fetched 1 model deployment."));

    // Leaving Azure empties the list and the suggestions lose the deployment.
    m_ctl->setProvider(QStringLiteral("openai"));
    // Switching away from custom empties the fetched list, and the suggestions shrink with it.
    QVERIFY(m_ctl->fetchedDeployments().isEmpty());
    QVERIFY(!m_ctl->suggestions().contains(QStringLiteral("wrap-prod")));

    // A listing that lands after the provider changed is dropped.
    m_server.setResponse("/openai/deployments",
                         CannedResponse::json(200, QByteArray(R"({"data":[{"id":"late"}]})")).withDelay(200));
    // Coming back with the same endpoint and key re-arms the fetch; QTRY waits until it is in
    // flight, during the 200 ms delay.
    m_ctl->setProvider(QStringLiteral("custom"));
    QTRY_VERIFY(m_ctl->isFetching());
    // Leaving while the request is in flight means its late answer must not fill the list.
    m_ctl->setProvider(QStringLiteral("gemini"));
    settle();
    QVERIFY(m_ctl->fetchedDeployments().isEmpty());
}

// Typing a key or an endpoint sends one request once the typing has rested,
// with the whole key, and shows one notice.
void TestProviderConfig::azureFetchDebounced()
{
    m_server.setResponse("/openai/deployments", CannedResponse::json(200, QByteArray(R"({"data":[{"id":"d"}]})")));
    QSignalSpy notices(m_ctl.get(), &ProviderConfigController::notify);
    m_ctl->setKeyState(QStringLiteral("secure"));
    m_ctl->setProvider(QStringLiteral("custom"));
    m_ctl->setBaseUrl(azureBase());
    const QString key = QStringLiteral("az-key-12345");
    // One character every 40 ms; each edit restarts the wait, so no request goes out during the
    // roughly 480 ms of typing.
    for (int i = 1; i <= key.size(); ++i) {
        m_ctl->setApiKey(key.left(i));
        QTest::qWait(40);
        QCOMPARE(m_server.requestCount(), 0);
    }
    settle();
    QCOMPARE(m_server.requestCount(), 1);
    // The request carries the full twelve-character key, not any of the partial keys.
    QCOMPARE(m_server.lastRequest().header("api-key"), key.toUtf8());
    QCOMPARE(notices.size(), 1);
    QCOMPARE(m_ctl->fetchedDeployments(), QStringList{QStringLiteral("d")});
}

// An answer that comes back for an endpoint or key the form has since moved
// away from is dropped: it neither replaces the list nor shows a notice.
void TestProviderConfig::azureStaleAnswersDropped_data()
{
    // "url" changes the endpoint and "key" changes the key while the first, delayed listing is
    // still in flight.
    QTest::addColumn<QString>("edit");   // what changes while the first listing is in flight
    QTest::addColumn<int>("firstStatus");
    QTest::newRow("endpoint edited, old listing") << "url" << 200;
    QTest::newRow("key edited, old listing") << "key" << 200;
    QTest::newRow("endpoint edited, old failure") << "url" << 401;
}

void TestProviderConfig::azureStaleAnswersDropped()
{
    QFETCH(QString, edit);
    QFETCH(int, firstStatus);
    const QByteArray first = firstStatus == 200 ? QByteArray(R"({"data":[{"id":"stale"}]})")
                                                : QByteArray(R"({"error":{"message":"denied"}})");
    // Queued answers are served in order, so the first request gets the delayed answer and the
    // second gets "fresh".
    m_server.enqueueResponse("/openai/deployments", CannedResponse::json(firstStatus, first).withDelay(400));
    m_server.enqueueResponse("/openai/deployments", CannedResponse::json(200, QByteArray(R"({"data":[{"id":"fresh"}]})")));
    QSignalSpy notices(m_ctl.get(), &ProviderConfigController::notify);
    m_ctl->setKeyState(QStringLiteral("secure"));
    m_ctl->setProvider(QStringLiteral("custom"));
    m_ctl->setApiKey(QStringLiteral("az-key"));
    m_ctl->setBaseUrl(azureBase());
    // Waits until the first request has reached the server, so the edit below happens while it is
    // in flight.
    QTRY_COMPARE(m_server.requestCount(), 1);
    QVERIFY(m_ctl->isFetching());
    if (edit == QLatin1String("url"))
        m_ctl->setBaseUrl(azureBase() + QStringLiteral("&v=2"));
    else
        m_ctl->setApiKey(QStringLiteral("az-key-2"));
    // The first answer lands while the new fetch is still waiting for rest.
    QTRY_VERIFY(!m_ctl->isFetching());
    // The edit armed a new fetch, which is still waiting when the old answer lands.
    QVERIFY(m_ctl->isAutoFetchPending());
    // Neither the stale list nor the stale 401 reaches the list or a notice.
    QVERIFY(m_ctl->fetchedDeployments().isEmpty());
    QCOMPARE(notices.size(), 0);
    settle();
    // Only the re-armed fetch sends a second request, and its answer is the one kept.
    QCOMPARE(m_server.requestCount(), 2);
    QCOMPARE(m_ctl->fetchedDeployments(), QStringList{QStringLiteral("fresh")});
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.first().at(0).toString(), QStringLiteral("Fetched 1 model deployment."));
}

// A listing that never comes back doesn't leave "Fetching models..." for good.
void TestProviderConfig::azureFetchTimesOut()
{
    m_server.setResponse("/openai/deployments",
                         CannedResponse::json(200, QByteArray(R"({"data":[{"id":"late"}]})")).withDelay(1200));
    // The test time limit also bounds the deployment listing: 200 ms against a 1200 ms delayed
    // answer.
    m_ctl->setTestTimeLimitMs(200);
    m_ctl->setProvider(QStringLiteral("custom"));
    m_ctl->setApiKey(QStringLiteral("az-key"));
    m_ctl->setBaseUrl(azureBase());
    QSignalSpy notices(m_ctl.get(), &ProviderConfigController::notify);
    QCoro::waitFor(m_ctl->fetchAzureDeployments());
    QVERIFY(!m_ctl->isFetching());
    QVERIFY(m_ctl->fetchedDeployments().isEmpty());
    QCOMPARE(notices.size(), 1);
    // Uses the same timeout wording as the configuration test, under the name "Auto Fetch Models".
    QCOMPARE(notices.first().at(0).toString(), QStringLiteral("Uh oh — Auto Fetch Models timed out after 0 seconds."));
    QTest::qWait(1400);
    QCOMPARE(m_server.responsesSent(), 0);
}

void TestProviderConfig::azureFetchOutcomes_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("tone");
    // Entries may be named by "id" or "name"; an empty list gives a danger notice; a 401 keeps the
    // earlier list and shows the provider's error.message.
    QTest::newRow("two") << 200 << QByteArray(R"({"data":[{"id":"a"},{"name":"b"}]})") << QStringList{"a", "b"}
                         << "Fetched 2 model deployments." << "success";
    QTest::newRow("none") << 200 << QByteArray(R"({"data":[]})") << QStringList{}
                          << "No Azure deployments were returned for this endpoint." << "danger";
    QTest::newRow("denied keeps the old list") << 401 << QByteArray(R"({"error":{"message":"Access denied"}})")
                                               << QStringList{"old"} << "Uh oh — Access denied" << "danger";
}

void TestProviderConfig::azureFetchOutcomes()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, names);
    QFETCH(QString, notice);
    QFETCH(QString, tone);
    // First a successful listing of "old", then the case under test from the button.
    m_server.enqueueResponse("/openai/deployments", CannedResponse::json(200, QByteArray(R"({"data":[{"id":"old"}]})")));
    m_server.enqueueResponse("/openai/deployments", CannedResponse::json(status, body));
    m_ctl->setKeyState(QStringLiteral("secure"));
    m_ctl->setApiKey(QStringLiteral("az-key"));
    m_ctl->setBaseUrl(azureBase());
    // Set last, so the fetch is armed once the key and endpoint are already in place.
    m_ctl->setProvider(QStringLiteral("custom"));
    settle();
    QCOMPARE(m_ctl->fetchedDeployments(), QStringList{QStringLiteral("old")});
    // Created after settle, so only the button fetch's notice is counted.
    QSignalSpy notices(m_ctl.get(), &ProviderConfigController::notify);
    QVERIFY(m_ctl->canFetch());
    QCoro::waitFor(m_ctl->fetchAzureDeployments());
    QCOMPARE(m_ctl->fetchedDeployments(), names);
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.first().at(0).toString(), notice);
    QCOMPARE(notices.first().at(1).toString(), tone);
    QVERIFY(!m_ctl->isFetching());
}

void TestProviderConfig::statusPills()
{
    // A fresh store has no configSaved flag, so the status is a single neutral pill.
    QCOMPARE(m_ctl->configurationStatus(), (QList<StatusPill>{{"Not saved", "neutral"}}));
    m_store->writeFlag(key::configSaved, true);
    QCOMPARE(m_ctl->configurationStatus(), (QList<StatusPill>{{"Configuration saved", "success"}}));
    m_ctl->setProvider(QStringLiteral("custom"));
    m_ctl->setBaseUrl(QStringLiteral("https://api.openai.com/v1/chat/completions"));
    // A custom endpoint adds a pill classifying the URL; an OpenAI chat completions URL reads as
    // openai-compatible.
    QCOMPARE(m_ctl->configurationStatus(),
             (QList<StatusPill>{{"Configuration saved", "success"}, {"Endpoint: openai-compatible", "neutral"}}));
    // An error test state takes precedence over the saved flag for the first pill.
    m_ctl->setTestState(QStringLiteral("error"));
    m_server.setResponse("/openai/deployments", CannedResponse::json(200, QByteArray(R"({"data":[{"id":"x"}]})")));
    m_ctl->setKeyState(QStringLiteral("secure"));
    m_ctl->setApiKey(QStringLiteral("k"));
    m_ctl->setBaseUrl(azureBase());
    settle();
    // An Azure endpoint adds a success-toned endpoint pill, and one fetched deployment adds "1
    // fetched model".
    QCOMPARE(m_ctl->configurationStatus(),
             (QList<StatusPill>{{"Configuration failed", "danger"}, {"Endpoint: azure", "success"}, {"1 fetched model", "success"}}));
}

// No widgets are needed, but the core event loop still drives the sockets, timers and coroutines.
QTEST_GUILESS_MAIN(TestProviderConfig)
#include "TestProviderConfig.moc"
