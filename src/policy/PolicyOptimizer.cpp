/*
 * Runs the optimizer workflow. optimize() first checks for a non-blank pack, a saved configuration
 * and a loaded key. It then snapshots provider, model, key and base URL and sends the bounded
 * rewriting prompt through the context's gateway under the time limit. The trimmed, guarded answer
 * becomes the in-memory result through setText, and setState reports each phase through
 * processingStateChanged, with a single-shot timer that drops success or error back to idle.
 * copyOptimized and useAsActivePolicy work on that result: copying goes through the frame hook
 * when one is set, and the pack goes into the library when one exists, otherwise the context's
 * clipboard and store are used.
 */
#include "policy/PolicyOptimizer.h"

#include "common/JsText.h"
#include "common/TextGuards.h"
#include "counters/AnalyticsCounters.h"
#include "gateway/ProviderConfig.h"
#include "gateway/ProviderGateway.h"
#include "host/Async.h"
#include "policy/PolicyLibrary.h"
#include "security/KeyStore.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"

#include <QDebug>
#include <QPointer>

namespace qy {

namespace {
// The name of the call in the time-limit message.
constexpr auto kLabel = u"Policy optimizer";
} // namespace

QString buildPolicyOptimizerPrompt(const QString &policyPack)
{
    // Built once per process. The pack follows directly after the newline of "POLICY TEXT:", so it
    // starts on its own line.
    static const QString head = QStringLiteral(
        "You are optimizing a company policy for manager QA use inside a desktop call-center audit tool.\n"
        "Rewrite the policy into these exact sections with concise bullet points only:\n"
        "1. Hard Stop Rules\n"
        "2. Required Troubleshooting Steps\n"
        "3. Approved Alternatives\n"
        "4. Escalation Triggers\n"
        "5. Red Flag Phrases\n"
        "6. Approved Phrasing Examples\n"
        "Do not include markdown tables. Do not invent policy. Use only the provided policy text.\n"
        "\n"
        "POLICY TEXT:\n");
    return head + policyPack;
}

PolicyOptimizer::PolicyOptimizer(AppContext &ctx, QObject *parent)
    : QObject(parent), m_ctx(ctx)
{
    // The timer only ever fires after success or error. Because setState stops it first, a run
    // started within 1800 ms of the previous result keeps its processing state and is not reset by
    // the earlier timer.
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(optimizertiming::returnToIdleMs);
    connect(&m_idleTimer, &QTimer::timeout, this, [this] {
        m_state = optimizerstate::idle;
        emit processingStateChanged(m_state);
    });
}

PolicyOptimizer::~PolicyOptimizer() = default;

QString PolicyOptimizer::policyPack() const
{
    // The library's in-memory pack wins. Without a library the stored text is read, and without a
    // store the pack is empty, which optimize() refuses as blank.
    if (m_ctx.policy)
        return m_ctx.policy->packText();
    return m_ctx.store ? m_ctx.store->readText(key::policyText) : QString();
}

QString PolicyOptimizer::provider() const { return activeProvider(m_ctx); }

QString PolicyOptimizer::model() const { return activeModel(m_ctx); }

QString PolicyOptimizer::baseUrl() const { return activeBaseUrl(m_ctx); }

void PolicyOptimizer::showError(const QString &text)
{
    // With no hook set, errors are dropped silently; the same holds for setBusy below.
    if (m_hooks.showError)
        m_hooks.showError(text);
}

void PolicyOptimizer::setBusy(bool on)
{
    if (m_hooks.setBusy)
        m_hooks.setBusy(on);
}

void PolicyOptimizer::setState(const QString &state)
{
    // Each call restarts the idle countdown. Idle and processing never arm it, so they last until
    // the next state change.
    m_idleTimer.stop();
    m_state = state;
    if (state == optimizerstate::success || state == optimizerstate::error)
        m_idleTimer.start();
    emit processingStateChanged(m_state);
}

void PolicyOptimizer::setText(const QString &text)
{
    // Equal text emits nothing, so clearing an already empty result does not refresh the panel.
    if (text == m_text)
        return;
    m_text = text;
    emit resultChanged(m_text);
}

QCoro::Task<> PolicyOptimizer::optimize()
{
    // self becomes null if the optimizer is destroyed while the coroutine is suspended. After
    // resuming, no member may be touched in that case.
    QPointer<PolicyOptimizer> self(this);
    if (m_running) {
        // One AI call at a time; the panel disables the button meanwhile.
        emit finished();
        co_return;
    }
    showError(QString());

    // Checks, in order; none of them calls the provider.
    const QString pack = policyPack();
    QString refusal;
    // Only the first failing check is reported. For example, a blank pack with a missing key shows
    // only packRequired.
    if (isBlank(pack))
        refusal = optimizermsg::packRequired;
    else if (!m_ctx.store || !m_ctx.store->readFlag(key::configSaved))
        refusal = optimizermsg::notConfigured;
    else if (!m_ctx.keys || !m_ctx.keys->isLoaded() || jsTrim(m_ctx.keys->key()).isEmpty())
        refusal = optimizermsg::keyNotReady;
    if (!refusal.isEmpty()) {
        showError(refusal);
        emit finished();
        co_return;
    }

    // Everything the call needs is taken now; editing the pack meanwhile
    // doesn't change the request in flight.
    const QString providerId = provider();
    const QString modelName = model();
    const QString apiKey = jsTrim(m_ctx.keys->key());
    const QString url = jsTrim(baseUrl());

    // m_running is set before the first suspension, so a click that arrives during the call hits
    // the early return above.
    m_running = true;
    emit runningChanged(true);
    setBusy(true);
    setState(optimizerstate::processing);

    QString optimized;
    QString failure;
    bool failed = false;
    try {
        // The empty message thrown here becomes optimizermsg::failed further down.
        if (!m_ctx.gateway)
            throw GatewayError(QString());
        // A pack of any size is bounded like every other prompt.
        GenerationRequest request{providerId, apiKey, modelName, url, truncatePrompt(buildPolicyOptimizerPrompt(pack))};
        ProviderGateway *gateway = m_ctx.gateway;
        // At the limit the request is aborted, so a late answer can't land.
        const QString timeoutText = timedOutMessage(kLabel, m_limitMs)
            + QStringLiteral(" Try a shorter policy pack or verify the provider/model.");
        // The lambda captures the gateway pointer and the request by value, not this, so the call
        // never reaches back into the optimizer.
        auto limited = withTimeout<QString>(
            [gateway, request](AbortSignal abort) { return gateway->generateText(request, std::move(abort)); },
            m_limitMs, timeoutText);
        const QString answer = co_await limited;
        if (!self)
            co_return;
        optimized = jsTrim(guardOutput(answer));
        // An answer of nothing but white space is no rewrite at all: it is
        // reported like an empty answer instead of passing for a result.
        if (optimized.isEmpty())
            throw GatewayError(providerErrorName(providerId) + QStringLiteral(" returned no text"));
    } catch (const GatewayError &e) {
        failed = true;
        failure = e.message();
    } catch (const TimeoutError &e) {
        failed = true;
        failure = e.message();
    } catch (const std::exception &e) {
        failed = true;
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        // Unknown exceptions leave failure empty, so the generic failure text is shown.
        failed = true;
    }
    if (!self)
        co_return;

    if (!failed) {
        setText(optimized);
        setState(optimizerstate::success);
        // The store is known to be non-null here, because the configSaved check required it.
        if (m_ctx.events)
            m_ctx.events->logEvent(QStringLiteral("manager"), QStringLiteral("policy_optimizer_run"),
                                   QJsonObject{{QStringLiteral("workspaceId"),
                                                jsTrim(m_ctx.store->readText(key::workspaceId))},
                                               {QStringLiteral("chars"), double(optimized.size())}});
    } else {
        // A failed run never calls setText, so a result from an earlier successful run stays
        // visible and usable.
        if (failure.isEmpty())
            failure = optimizermsg::failed;
        // Provider texts are bounded and key-free already; anything else
        // gets the same treatment before it is shown.
        const QString text = explainError(providerId, safeProviderText(failure, apiKey), u"qa");
        setState(optimizerstate::error);
        showError(text);
        qWarning().noquote() << "Policy optimizer failed:" << providerId << modelName << text;
    }

    // Success and failure both reach this point, so running, busy and finished are reset together.
    // A destroyed optimizer returned earlier and emits none of them.
    m_running = false;
    emit runningChanged(false);
    setBusy(false);
    emit finished();
}

bool PolicyOptimizer::copyOptimized()
{
    // No result means false without touching the error line.
    if (m_text.isEmpty())
        return false;
    // The hook replaces the whole default path: clearing the error, writing the clipboard and
    // counting the copy are then the frame's job.
    if (m_hooks.copyText)
        return m_hooks.copyText(m_text);
    showError(QString());
    if (!m_ctx.clipboard || !m_ctx.clipboard->setText(m_text)) {
        showError(optimizermsg::copyFailed);
        return false;
    }
    // A counter failure is only recorded as a diagnostic; the copy still reports true.
    try {
        if (m_ctx.analytics)
            m_ctx.analytics->countCopy();
    } catch (const std::exception &e) {
        // The copy itself worked; only the counter could not be kept.
        if (m_ctx.diagnostics)
            m_ctx.diagnostics->recordDiagnostic(QStringLiteral("manager"), QStringLiteral("analytics_update_failed"),
                                                QJsonObject{{QStringLiteral("message"), QString::fromUtf8(e.what())}});
    }
    return true;
}

bool PolicyOptimizer::useAsActivePolicy()
{
    if (m_text.isEmpty())
        return false;
    showError(QString());
    // Going through the library updates its pack state and listeners. The store is written
    // directly only when there is no library.
    if (m_ctx.policy) {
        m_ctx.policy->setPackText(m_text);
        return true;
    }
    try {
        m_ctx.store->writeText(key::policyText, m_text);
    } catch (const StoreError &e) {
        showError(QStringLiteral("The Policy Pack could not be saved on this device (") + QString::fromUtf8(e.what())
                  + QStringLiteral(")."));
        return false;
    }
    return true;
}

void PolicyOptimizer::clearOptimized() { setText(QString()); }

} // namespace qy
