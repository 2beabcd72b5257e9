#include "gateway/ProviderConfig.h"

#include "common/JsText.h"
#include "context/AppContext.h"
#include "host/HostInterfaces.h"
#include "security/EndpointSafety.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"

#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QtDebug>

namespace qy {

namespace {
const QString defaultModel = QStringLiteral("gpt-5-nano");
const QString defaultDetail = QStringLiteral("medium");
const QString testPrompt = QStringLiteral("Respond with: OK");
} // namespace

QString defaultModelId() { return defaultModel; }

QStringList modelCatalogue()
{
    return {
        // OpenAI
        QStringLiteral("gpt-5.5"), QStringLiteral("gpt-5.5-pro"), QStringLiteral("gpt-5.4"), QStringLiteral("gpt-5.4-pro"),
        QStringLiteral("gpt-5.4-mini"), QStringLiteral("gpt-5.4-nano"), QStringLiteral("gpt-5.2"), QStringLiteral("gpt-5.2-pro"),
        QStringLiteral("gpt-5.1"), QStringLiteral("gpt-5"), QStringLiteral("gpt-5-pro"), QStringLiteral("gpt-5-mini"),
        QStringLiteral("gpt-5-nano"), QStringLiteral("gpt-4.1"), QStringLiteral("gpt-4.1-mini"), QStringLiteral("gpt-4.1-nano"),
        QStringLiteral("gpt-4o"), QStringLiteral("gpt-4o-mini"), QStringLiteral("gpt-35-turbo"), QStringLiteral("gpt-4"),
        QStringLiteral("gpt-4-turbo"),
        // Gemini
        QStringLiteral("gemini-3.1-pro-preview"), QStringLiteral("gemini-3-flash-preview"), QStringLiteral("gemini-3.1-flash-lite"),
        QStringLiteral("gemini-flash-latest"), QStringLiteral("gemini-pro-latest"), QStringLiteral("gemini-2.5-pro"),
        QStringLiteral("gemini-2.5-flash"), QStringLiteral("gemini-2.5-flash-lite"),
        // Anthropic
        QStringLiteral("claude-opus-4-7"), QStringLiteral("claude-sonnet-4-6"), QStringLiteral("claude-haiku-4-5"),
        QStringLiteral("claude-haiku-4-5-20251001"), QStringLiteral("claude-3-7-sonnet-latest"),
        QStringLiteral("claude-3-5-sonnet-latest"), QStringLiteral("claude-3-5-haiku-latest"),
    };
}

QStringList modelSuggestions(const QStringList &fetchedDeployments)
{
    QStringList out;
    QSet<QString> seen;
    for (const QStringList &list : {modelCatalogue(), fetchedDeployments})
        for (const QString &m : list)
            if (!seen.contains(m)) {
                seen.insert(m);
                out.append(m);
            }
    return out;
}

ProviderFieldTexts providerFieldTexts(QStringView providerValue, QStringView keyState)
{
    const QString p = normalizeProvider(providerValue);
    ProviderFieldTexts t;
    t.providerLabel = QStringLiteral("AI Provider");
    t.providerHelp = QStringLiteral("Choose the company AI path used on this device.");
    t.detailLabel = QStringLiteral("Detail");
    t.detailHelp = QStringLiteral("Wrap note verbosity.");
    if (p == provider::custom) {
        t.baseUrlLabel = QStringLiteral("Base URL / Endpoint");
        t.baseUrlHelp = QStringLiteral("The API endpoint used to generate responses, such as your company AI gateway or Azure deployment URL.");
        t.baseUrlPlaceholder = QStringLiteral("https://your-company-ai-gateway.example.com/v1/chat/completions");
        t.keyLabel = QStringLiteral("API Key / Access Token");
        t.keyHelp = QStringLiteral("Provided by your IT team or AI platform. May be an API key, bearer token, OAuth access token, or Azure/enterprise gateway token.");
        t.keyPlaceholder = QStringLiteral("API key, token, or access token");
        t.modelLabel = QStringLiteral("Model / Deployment Name (Optional)");
        t.modelHelp = QStringLiteral("Use if required by your system. For Azure or enterprise setups, this may be a deployment name instead of a model.");
    } else if (p == provider::anthropic) {
        t.baseUrlLabel = QStringLiteral("Base URL");
        t.baseUrlHelp = QStringLiteral("Not required for Anthropic direct API. Leave blank unless your company uses a proxy.");
        t.baseUrlPlaceholder = QStringLiteral("Not required for Anthropic direct API");
        t.keyLabel = QStringLiteral("Anthropic API Key");
        t.keyHelp = QStringLiteral("Used for Anthropic direct API requests. Stored locally on this device only.");
        t.keyPlaceholder = QStringLiteral("sk-ant-...");
        t.modelLabel = QStringLiteral("Claude Model");
        t.modelHelp = QStringLiteral("Example: claude-sonnet-4-6, claude-haiku-4-5, or another Claude model your Anthropic account can access.");
    } else {
        t.baseUrlLabel = QStringLiteral("Base URL");
        t.baseUrlHelp = QStringLiteral("Optional. Leave blank unless your provider path needs a custom endpoint.");
        t.baseUrlPlaceholder = QStringLiteral("Optional custom endpoint");
        t.keyLabel = QStringLiteral("Company AI API key");
        t.keyHelp = QStringLiteral("Stored locally on this device only.");
        t.keyPlaceholder = p == provider::gemini ? QStringLiteral("AIza...") : QStringLiteral("sk-...");
        t.modelLabel = QStringLiteral("Model");
        t.modelHelp = QStringLiteral("Recommended to set once at deployment. Azure auto-fetch will add detected deployments here.");
    }
    if (keyState == keystate::unknown)
        t.keyPlaceholder = QStringLiteral("Loading secure API key...");
    return t;
}

QList<HelpPanelText> providerHelpPanels(QStringView providerValue)
{
    const QString p = normalizeProvider(providerValue);
    const auto lines = [](std::initializer_list<const char *> l) {
        QStringList out;
        for (const char *s : l)
            out.append(QString::fromUtf8(s));
        return out.join(QLatin1Char('\n'));
    };
    if (p == provider::custom) {
        return {
            {QStringLiteral("Enterprise AI Setup"),
             QStringLiteral("Use this for enterprise platforms, middleware, and internal gateways."),
             lines({"Enterprise AI Setup", "",
                    "Custom mode allows Quillary to connect to your organization’s existing AI systems.", "",
                    "This includes:", "• Internal AI gateways", "• Azure OpenAI deployments",
                    "• Salesforce-connected AI systems", "• Genesys or other call center platforms",
                    "• Middleware or proxy APIs built by your IT team", "", "How it works:",
                    "Quillary sends the transcript to your provided endpoint, and your system returns the generated wrap notes.",
                    "", "Important:", "Salesforce and similar enterprise platforms do not provide direct plug-and-play AI APIs.",
                    "Your organization may use a middleware or integration layer to connect to AI services.", "",
                    "If unsure, contact your IT team and ask for:", "• API endpoint (URL)",
                    "• Authentication method (API key or token)", "• Any required model or deployment name"})},
            {QStringLiteral("Enterprise Integration Mode"), QStringLiteral("How Custom mode works inside larger organizations."),
             lines({"Enterprise Integration Mode", "", "Quillary does not host or manage AI models.", "",
                    "Instead, it integrates with AI systems already approved and deployed within your organization.", "",
                    "This ensures:", "• No vendor lock-in", "• Full control over data and compliance",
                    "• Compatibility with enterprise platforms like Salesforce and Genesys", "",
                    "Custom mode acts as a bridge between Quillary and your internal AI infrastructure.", "",
                    "For enterprise deployments, configuration should be handled by IT or system administrators."})},
            {QStringLiteral("Need help?"), QStringLiteral("What to ask your IT team for."),
             lines({"Need help setting this up?", "", "Ask your IT team for:", "• AI API endpoint (URL)",
                    "• Authentication method (API key or token)", "• Model or deployment name (if required)", "",
                    "Common examples:", "• Azure OpenAI deployment URL", "• Internal company AI API",
                    "• Middleware connecting to Salesforce or other platforms"})},
        };
    }
    if (p == provider::anthropic) {
        return {{QStringLiteral("Anthropic / Claude Direct API"),
                 QStringLiteral("Use Anthropic when your company already has direct Claude API access."),
                 lines({"Claude direct API uses your Anthropic API key and a Claude model name.", "", "Common examples:",
                        "• claude-haiku-4-5-20251001", "• claude-sonnet-4-6", "• claude-opus-4-6", "",
                        "Base URL is not required for the direct Anthropic path unless your organization uses a proxy or gateway."})}};
    }
    return {};
}

QList<QPair<QString, QString>> detailChoices()
{
    return {{QStringLiteral("short"), QStringLiteral("Short")},
            {QStringLiteral("medium"), QStringLiteral("Medium")},
            {QStringLiteral("detailed"), QStringLiteral("Detailed")}};
}

QString fetchedNotice(qsizetype n)
{
    return QStringLiteral("Fetched ") + QString::number(n) + QStringLiteral(" model deployment")
        + (n == 1 ? QString() : QStringLiteral("s")) + QLatin1Char('.');
}

// ---- controller ----------------------------------------------------------------

ProviderConfigController::ProviderConfigController(ProviderGateway *gateway, SettingsStore *store, EventSink *events,
                                                   QObject *parent)
    : QObject(parent)
    , m_gateway(gateway)
    , m_store(store)
    , m_events(events)
    , m_provider(provider::openai)
    , m_keyState(keystate::unknown)
    , m_model(defaultModel)
    , m_detail(defaultDetail)
    , m_testState(teststate::idle)
{
    m_autoFetch.setSingleShot(true);
    m_autoFetch.setInterval(autoFetchDelayMs);
    connect(&m_autoFetch, &QTimer::timeout, this, &ProviderConfigController::startAutoFetch);
    if (m_store) {
        const QString storedProvider = m_store->readText(key::provider);
        m_provider = normalizeProvider(storedProvider);
        // A retired or unknown stored value is replaced by its normalised form.
        if (m_store->contains(key::provider) && storedProvider != m_provider)
            persist(key::provider, m_provider);
        m_baseUrl = m_store->readText(key::baseUrl);
        m_model = m_store->readText(key::model, defaultModel);
        m_detail = m_store->readText(key::detail, defaultDetail);
    }
}

QString ProviderConfigController::endpointKind() const
{
    return qy::endpointKind(m_baseUrl);
}

bool ProviderConfigController::configSaved() const
{
    return m_store ? m_store->readFlag(key::configSaved) : m_configSavedLocal;
}

bool ProviderConfigController::canFetch() const
{
    return m_fetching == 0 && !isBlank(m_apiKey) && !isBlank(m_baseUrl);
}

void ProviderConfigController::persist(QLatin1String key, const QString &value)
{
    if (!m_store)
        return;
    try {
        m_store->writeText(key, value);
    } catch (const StoreError &e) {
        // The edit stays on screen; the configuration save reports storage problems.
        qWarning("Provider setting not stored: %s", e.what());
    }
}

void ProviderConfigController::setProvider(const QString &value)
{
    const QString p = normalizeProvider(value);
    if (p == m_provider)
        return;
    m_provider = p;
    persist(key::provider, p);
    afterConnectionChange();
    emit changed();
}

void ProviderConfigController::setBaseUrl(const QString &value)
{
    if (value == m_baseUrl)
        return;
    m_baseUrl = value;
    persist(key::baseUrl, value);
    afterConnectionChange();
    emit changed();
}

void ProviderConfigController::setApiKey(const QString &value)
{
    if (value == m_apiKey)
        return;
    m_apiKey = value;
    afterConnectionChange();
    emit changed();
}

void ProviderConfigController::setKeyState(const QString &state)
{
    if (state == m_keyState)
        return;
    m_keyState = state;
    afterConnectionChange();
    emit changed();
}

void ProviderConfigController::setModel(const QString &value)
{
    if (value == m_model)
        return;
    m_model = value;
    persist(key::model, value);
    emit changed();
}

void ProviderConfigController::setDetail(const QString &value)
{
    if (value == m_detail)
        return;
    m_detail = value;
    persist(key::detail, value);
    emit changed();
}

void ProviderConfigController::setTestState(const QString &state)
{
    if (state == m_testState)
        return;
    m_testState = state;
    emit changed();
}

void ProviderConfigController::setError(const QString &text)
{
    m_error = text;
    emit errorChanged(text);
}

// The automatic fetch follows every change of provider, endpoint, key or key
// state, once the input has rested: typing a key or URL would otherwise send
// a request (and show a notice) per keystroke, most of them with half a key.
void ProviderConfigController::afterConnectionChange()
{
    const bool azure = m_provider == provider::custom && endpointKind() == endpoint::azure;
    if (!azure) {
        m_autoFetch.stop();
        m_fetched.clear();
        return;
    }
    if (m_keyState == keystate::unknown || isBlank(m_apiKey) || isBlank(m_baseUrl)) {
        m_autoFetch.stop();
        return;
    }
    m_autoFetch.start(); // restarts the wait
}

void ProviderConfigController::startAutoFetch()
{
    if (m_provider != provider::custom || endpointKind() != endpoint::azure || m_keyState == keystate::unknown
        || isBlank(m_apiKey) || isBlank(m_baseUrl))
        return;
    fetchAzureDeployments(); // runs on by itself; its completion reports through signals
}

bool ProviderConfigController::checkBeforeSave()
{
    if (m_provider != provider::custom)
        return true; // the endpoint is stored but not used by the other providers
    const QString refusal = insecureEndpointMessage(m_baseUrl);
    if (refusal.isEmpty())
        return true;
    setError(refusal);
    setTestState(teststate::error);
    emit notify(QStringLiteral("Uh oh — ") + refusal, QStringLiteral("danger"));
    return false;
}

QString ProviderConfigController::workspaceId() const
{
    return m_store ? m_store->readText(key::workspaceId) : QString();
}

void ProviderConfigController::logEvent(const QString &action, const QJsonObject &details)
{
    if (m_events)
        m_events->logEvent(QStringLiteral("admin"), action, details);
}

QCoro::Task<void> ProviderConfigController::testConnection()
{
    QPointer<ProviderConfigController> self(this);
    setError(QString());
    setTestState(teststate::testing);
    if (m_keyState == keystate::unknown) {
        setTestState(teststate::error);
        setError(QStringLiteral("Secure API key is still loading. Try again in a moment."));
        co_return;
    }
    const QString key = jsTrim(m_apiKey);
    if (key.isEmpty()) {
        setTestState(teststate::error);
        setError(QStringLiteral("Configuration incomplete."));
        co_return;
    }
    // The values in force when the test started are the ones reported.
    const QString providerId = m_provider;
    const QString model = m_model;
    const QString baseUrl = jsTrim(m_baseUrl);

    QString failure;
    bool failed = false;
    try {
        // Built outside the co_await expression: GCC 12 destroys temporaries
        // inside co_await expressions incorrectly.
        // A provider that accepts the connection and never answers must not
        // leave the button disabled: the request is aborted at the limit.
        GenerationRequest request{providerId, key, model, baseUrl, testPrompt};
        ProviderGateway *gateway = m_gateway;
        auto call = withTimeout<QString>(
            [gateway, request](AbortSignal abort) { return gateway->generateText(request, std::move(abort)); },
            m_testLimitMs, timedOutMessage(u"Test configuration", m_testLimitMs));
        const QString answer = co_await call;
        if (!self)
            co_return;
        if (answer.isEmpty() || !lowerCased(answer).contains(QLatin1String("ok")))
            throw GatewayError(QStringLiteral("Test response invalid."));
        setTestState(teststate::success);
        if (m_store)
            m_store->writeFlag(key::configSaved, true);
        else
            m_configSavedLocal = true;
        setError(QString());
        emit notify(QStringLiteral("Configuration test passed."), QStringLiteral("success"));
        logEvent(QStringLiteral("configuration_test_success"),
                 {{QStringLiteral("workspaceId"), workspaceId()},
                  {QStringLiteral("provider"), providerId},
                  {QStringLiteral("model"), model}});
    } catch (const GatewayError &e) {
        failed = true;
        failure = e.message();
    } catch (const TimeoutError &e) {
        failed = true;
        failure = e.message();
    } catch (const std::exception &e) {
        failed = true;
        failure = QString::fromUtf8(e.what());
    }
    if (!failed || !self)
        co_return;
    const QString message = failure.isEmpty() ? QStringLiteral("Configuration test failed.") : failure;
    const QString text = explainError(providerId, message, u"test");
    setTestState(teststate::error);
    setError(text);
    emit notify(providerId == provider::custom
                    ? QStringLiteral("Connection failed. Verify your endpoint and credentials with IT.")
                    : QStringLiteral("Uh oh — ") + message,
                QStringLiteral("danger"));
    logEvent(QStringLiteral("configuration_test_failed"),
             {{QStringLiteral("workspaceId"), workspaceId()},
              {QStringLiteral("provider"), providerId},
              {QStringLiteral("baseUrl"), baseUrl},
              {QStringLiteral("model"), model},
              {QStringLiteral("message"), text}});
    qWarning().noquote() << "Configuration test failed:" << providerId << model << text << message;
}

QCoro::Task<void> ProviderConfigController::fetchAzureDeployments()
{
    QPointer<ProviderConfigController> self(this);
    if (m_provider != provider::custom || endpointKind() != endpoint::azure) {
        if (!m_fetched.isEmpty()) {
            m_fetched.clear();
            emit changed();
        }
        co_return;
    }
    const QString baseUrl = m_baseUrl;
    const QString key = jsTrim(m_apiKey);
    if (azureDeploymentsUrl(baseUrl).isEmpty() || key.isEmpty())
        co_return;

    m_autoFetch.stop(); // this fetch answers for the input as it is now
    ++m_fetching;
    emit changed();
    std::optional<QStringList> names;
    QString failure;
    try {
        // Like the test, the listing can't hang the button: it is given up at the limit.
        ProviderGateway *gateway = m_gateway;
        auto call = withTimeout<QStringList>(
            [gateway, baseUrl, key](AbortSignal abort) {
                return gateway->listAzureDeployments(baseUrl, key, std::move(abort));
            },
            m_testLimitMs, timedOutMessage(u"Auto Fetch Models", m_testLimitMs));
        names = co_await call;
    } catch (const GatewayError &e) {
        failure = e.message();
    } catch (const TimeoutError &e) {
        failure = e.message();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    --m_fetching;
    // An answer for an endpoint or key that has since been edited (an older
    // keystroke's request, or a listing that raced a newer one) no longer
    // belongs to the form: neither its list nor its failure is shown.
    const bool current = baseUrl == m_baseUrl && key == jsTrim(m_apiKey);
    if (!current) {
        emit changed();
        co_return;
    }
    if (names) {
        // A listing that comes back after the provider or endpoint moved away
        // from Azure no longer belongs to the form.
        if (m_provider == provider::custom && endpointKind() == endpoint::azure) {
            m_fetched = *names;
            if (names->isEmpty())
                emit notify(QStringLiteral("No Azure deployments were returned for this endpoint."), QStringLiteral("danger"));
            else
                emit notify(fetchedNotice(names->size()), QStringLiteral("success"));
        }
    } else {
        emit notify(QStringLiteral("Uh oh — ")
                        + (failure.isEmpty() ? QStringLiteral("Failed to fetch Azure deployments.") : failure),
                    QStringLiteral("danger"));
    }
    emit changed();
}

QList<StatusPill> ProviderConfigController::configurationStatus() const
{
    QList<StatusPill> pills;
    if (m_testState == teststate::testing)
        pills.append({QStringLiteral("Testing configuration..."), QStringLiteral("warning")});
    else if (m_testState == teststate::success)
        pills.append({QStringLiteral("Configuration valid"), QStringLiteral("success")});
    else if (m_testState == teststate::error)
        pills.append({QStringLiteral("Configuration failed"), QStringLiteral("danger")});
    else if (configSaved())
        pills.append({QStringLiteral("Configuration saved"), QStringLiteral("success")});
    else
        pills.append({QStringLiteral("Not saved"), QStringLiteral("neutral")});
    if (m_provider == provider::custom) {
        const QString kind = endpointKind();
        pills.append({QStringLiteral("Endpoint: ") + kind,
                      kind == endpoint::azure ? QStringLiteral("success") : QStringLiteral("neutral")});
        if (!m_fetched.isEmpty())
            pills.append({QString::number(m_fetched.size()) + QStringLiteral(" fetched model")
                              + (m_fetched.size() == 1 ? QString() : QStringLiteral("s")),
                          QStringLiteral("success")});
    }
    return pills;
}

QString activeProvider(const AppContext &ctx)
{
    if (ctx.providerConfig)
        return ctx.providerConfig->provider();
    return normalizeProvider(ctx.store ? ctx.store->readText(key::provider) : QString());
}

QString activeModel(const AppContext &ctx)
{
    if (ctx.providerConfig)
        return ctx.providerConfig->model();
    return ctx.store ? ctx.store->readText(key::model) : QString();
}

QString activeBaseUrl(const AppContext &ctx)
{
    if (ctx.providerConfig)
        return ctx.providerConfig->baseUrl();
    return ctx.store ? ctx.store->readText(key::baseUrl) : QString();
}

} // namespace qy
