#include "wrap/GenerateWrap.h"

#include "common/JsText.h"
#include "counters/AnalyticsCounters.h"
#include "gateway/ProviderConfig.h"
#include "gateway/ProviderGateway.h"
#include "security/KeyStore.h"
#include "store/BootGuard.h"
#include "store/SettingsKeys.h"
#include "wrap/OutputGuards.h"
#include "wrap/WrapConfig.h"
#include "wrap/WrapPrompt.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QRandomGenerator>

#include <coroutine>

namespace qy {
namespace {

// Lets the event loop run once (the overlay disappears and the window
// redraws) before the answer fills the output field. Holds a plain pointer
// only: awaiters with non-trivial members are mishandled by GCC 12.
struct YieldToEventLoop
{
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const
    {
        QTimer::singleShot(0, QCoreApplication::instance(), [h] { h.resume(); });
    }
    void await_resume() const noexcept {}
};

} // namespace

WrapDuration wrapDuration(double elapsedMs)
{
    WrapDuration d;
    d.ms = qint64(jsRound(elapsedMs));
    d.seconds = qMax(1, int(jsRound(double(d.ms) / 1000.0)));
    return d;
}

GenerateWrap::GenerateWrap(AppContext &ctx, QObject *parent)
    : QObject(parent), m_ctx(ctx)
{
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(wraptiming::returnToIdleMs);
    connect(&m_idleTimer, &QTimer::timeout, this, [this] {
        m_state = wrapstate::idle;
        emit processingStateChanged(m_state);
    });
    if (m_ctx.store) {
        m_ticketId = m_ctx.store->readText(key::ticketId);
        m_auditId = m_ctx.store->readText(key::auditId);
    }
    if (m_auditId.isEmpty())
        newAuditId();
}

GenerateWrap::~GenerateWrap() = default;

QString GenerateWrap::provider() const { return activeProvider(m_ctx); }

QString GenerateWrap::model() const { return activeModel(m_ctx); }

QString GenerateWrap::baseUrl() const { return activeBaseUrl(m_ctx); }

bool GenerateWrap::canGenerate() const { return !isProcessing() && !ticketIdOf(m_ticketId).isEmpty(); }

void GenerateWrap::showError(const QString &text)
{
    if (m_hooks.showError)
        m_hooks.showError(text);
}

void GenerateWrap::setBusy(bool on)
{
    if (m_hooks.setBusy)
        m_hooks.setBusy(on);
}

void GenerateWrap::setState(const QString &state)
{
    // A newer change always cancels the pending return to idle.
    m_idleTimer.stop();
    m_state = state;
    if (state == wrapstate::success || state == wrapstate::error)
        m_idleTimer.start();
    emit processingStateChanged(m_state);
}

void GenerateWrap::persist(QLatin1String key, const QString &value)
{
    if (!m_ctx.store)
        return;
    try {
        m_ctx.store->writeText(key, value);
    } catch (const StoreError &e) {
        showError(QString::fromUtf8(e.what()));
    }
}

void GenerateWrap::diagnostic(const QString &action, const QJsonObject &details)
{
    if (m_ctx.diagnostics)
        m_ctx.diagnostics->recordDiagnostic(QStringLiteral("agent"), action, details);
}

void GenerateWrap::setTicketId(const QString &text)
{
    if (text == m_ticketId)
        return;
    m_ticketId = text;
    persist(key::ticketId, text);
    refreshLayout();
    emit ticketIdChanged(m_ticketId);
}

void GenerateWrap::newAuditId()
{
    const QDateTime now = m_ctx.now ? m_ctx.now() : QDateTime::currentDateTime();
    m_auditId = newAuditIdText(now, QRandomGenerator::global()->generateDouble());
    persist(key::auditId, m_auditId);
    refreshLayout();
    emit auditIdChanged(m_auditId);
}

void GenerateWrap::setTranscript(const QString &text)
{
    // Cheap when nothing changed: QString compares sizes first, and the
    // field hands over shared data.
    if (text.size() == m_transcript.size() && text == m_transcript)
        return;
    m_transcript = text;
    m_derivedDirty = true;
}

void GenerateWrap::ensureDerived()
{
    if (!m_derivedDirty)
        return;
    m_cleanup = preparePaste(m_transcript);
    CompressionOptions options;
    if (m_ctx.store)
        options = loadCompressionOptions(*m_ctx.store);
    m_compression = compressTranscript(m_cleanup.text.isEmpty() ? m_transcript : m_cleanup.text, options);
    m_derivedDirty = false;
}

void GenerateWrap::settingsChanged()
{
    m_derivedDirty = true;
    // Showing the screen again must not change a wrap the agent may already
    // have copied: only a different template lays it out again.
    if (activeTemplateText() != m_layoutTemplate)
        refreshLayout();
}

QString GenerateWrap::activeTemplateText() const
{
    return activeTemplate(m_ctx.store ? loadWrapConfig(*m_ctx.store) : WrapConfig());
}

const PasteCleanupResult &GenerateWrap::cleanup()
{
    ensureDerived();
    return m_cleanup;
}

const CompressionResult &GenerateWrap::compression()
{
    ensureDerived();
    return m_compression;
}

void GenerateWrap::refreshLayout()
{
    QString wrap;
    m_layoutTemplate = activeTemplateText();
    if (!m_rawOutput.isEmpty()) {
        const QDateTime now = m_ctx.now ? m_ctx.now() : QDateTime::currentDateTime();
        wrap = layoutWrap(m_rawOutput, m_ticketId, m_auditId, m_layoutTemplate, localDateTimeText(now),
                          diagnosticsTo(m_ctx.diagnostics));
    }
    if (wrap == m_wrap)
        return;
    m_wrap = wrap;
    emit wrapChanged(m_wrap);
}

void GenerateWrap::setRawOutput(const QString &raw)
{
    m_rawOutput = raw;
    refreshLayout();
    emit rawOutputChanged();
}

void GenerateWrap::clearWorkspace()
{
    showError(QString());
    m_transcript.clear();
    m_derivedDirty = true;
    emit transcriptCleared();
    setRawOutput(QString());
    if (!m_ticketId.isEmpty()) {
        m_ticketId.clear();
        persist(key::ticketId, m_ticketId);
        emit ticketIdChanged(m_ticketId);
    }
    newAuditId();
}

QCoro::Task<> GenerateWrap::generateWrap()
{
    QPointer<GenerateWrap> self(this);
    showError(QString());
    setRawOutput(QString());

    // Checks, in order; the first failure ends the action before any request.
    const QString ticket = ticketIdOf(m_ticketId);
    QString refusal;
    if (ticket.isEmpty())
        refusal = wrapmsg::ticketRequired;
    else if (!m_ctx.store || !m_ctx.store->readFlag(key::configSaved))
        refusal = wrapmsg::notConfigured;
    else if (!m_ctx.keys || !m_ctx.keys->isLoaded())
        refusal = wrapmsg::keyLoading;
    else if (jsTrim(m_ctx.keys->key()).isEmpty())
        refusal = wrapmsg::keyMissing;
    else if (jsTrim(m_transcript).isEmpty())
        refusal = wrapmsg::transcriptRequired;
    if (!refusal.isEmpty()) {
        showError(refusal);
        emit finished();
        co_return;
    }

    // Everything the attempt needs is taken now, so later edits of the
    // screen can't change a request in flight.
    SettingsStore *store = m_ctx.store;
    const QString providerId = provider();
    const QString modelName = model();
    const QString apiKey = jsTrim(m_ctx.keys->key());
    const QString url = jsTrim(baseUrl());
    const QString transcript = m_transcript;
    // The case the answer belongs to: an answer for a ticket or audit id that
    // is no longer on the screen must not land under the current one.
    const QString auditAtStart = m_auditId;
    auto caseChanged = [this, ticket, auditAtStart] {
        return ticketIdOf(m_ticketId) != ticket || m_auditId != auditAtStart;
    };
    // The compression settings may have changed since the last edit.
    m_derivedDirty = true;
    ensureDerived();
    const PasteCleanupResult cleanupResult = m_cleanup;
    const CompressionResult compressionResult = m_compression;
    const qint64 nowMs = (m_ctx.now ? m_ctx.now() : QDateTime::currentDateTime()).toMSecsSinceEpoch();
    const QJsonObject activityDetails{{QStringLiteral("provider"), providerId},
                                      {QStringLiteral("model"), modelName},
                                      {QStringLiteral("transcriptLength"), double(transcript.size())},
                                      {QStringLiteral("ticketId"), ticket}};
    beginActivity(*store, generateWrapActivity, activityDetails, nowMs);

    setBusy(true);
    setState(wrapstate::processing);
    QElapsedTimer clock;
    clock.start();

    bool answered = false;
    bool dropped = false;
    WrapDuration duration;
    std::exception_ptr failure;
    try {
        if (!m_ctx.gateway)
            throw GatewayError(QString());
        const WrapConfig config = loadWrapConfig(*store);
        const QString prompt = buildWrapPrompt(config.policyText, config.styleInstructions,
                                               wrapTranscriptPrep(cleanupResult, compressionResult), transcript,
                                               config.detail);
        // At the limit the request is aborted, so the transcript stops
        // uploading and a late answer can't arrive.
        GenerationRequest request{providerId, apiKey, modelName, url, prompt};
        ProviderGateway *gateway = m_ctx.gateway;
        auto limited = withTimeout<QString>(
            [gateway, request](AbortSignal abort) { return gateway->generateText(request, std::move(abort)); },
            m_limitMs, aiTimedOutMessage(QString(generateWrapLabel), m_limitMs));
        const QString answer = co_await limited;
        if (!self) {
            endActivity(*store, generateWrapActivity);
            co_return;
        }
        const QString bounded = guardOutput(answer);
        if (isBlank(bounded))
            throw GatewayError(providerErrorName(providerId) + QStringLiteral(" returned no text"));
        setBusy(false);
        co_await YieldToEventLoop{};
        if (!self) {
            endActivity(*store, generateWrapActivity);
            co_return;
        }
        if (caseChanged()) {
            dropped = true;
        } else {
            setRawOutput(bounded);
            duration = wrapDuration(double(clock.nsecsElapsed()) / 1e6);
            if (m_hooks.setLastDuration)
                m_hooks.setLastDuration(duration.ms);
            answered = true;
        }
    } catch (...) {
        failure = std::current_exception();
    }

    if (answered) {
        // The wrap is shown; what follows is bookkeeping that must never
        // turn a good answer into an error.
        try {
            if (m_hooks.recordUsage)
                m_hooks.recordUsage(duration.seconds);
        } catch (...) {
            diagnostic(QStringLiteral("usage_record_failed"),
                       QJsonObject{{QStringLiteral("message"), failureMessage(std::current_exception())}});
        }
        setState(wrapstate::success);
        try {
            if (m_ctx.analytics) {
                m_ctx.analytics->countWrap();
                emit countersChanged();
            }
        } catch (...) {
            diagnostic(QStringLiteral("analytics_update_failed"),
                       QJsonObject{{QStringLiteral("message"), failureMessage(std::current_exception())}});
        }
        // A safety repeat of the end marker once the success has settled.
        QTimer::singleShot(wraptiming::safetyEndActivityMs, this, [this, store] {
            if (m_state == wrapstate::success && !m_rawOutput.isEmpty())
                endActivity(*store, generateWrapActivity);
        });
    } else if (dropped) {
        // Not a failure of the provider: nothing to explain or record.
        setState(wrapstate::error);
        showError(wrapmsg::caseChanged);
    } else {
        QString message = failureMessage(failure);
        if (message.isEmpty())
            message = QStringLiteral("Something went wrong.");
        const QString text = explainError(providerId, message, u"generate");
        setState(wrapstate::error);
        showError(text);
        diagnostic(QStringLiteral("generate_wrap_failed"),
                   QJsonObject{{QStringLiteral("provider"), providerId},
                               {QStringLiteral("model"), modelName},
                               {QStringLiteral("text"), text},
                               {QStringLiteral("transcriptLength"), double(transcript.size())},
                               {QStringLiteral("pasteCleanupUsed"), cleanupResult.used},
                               {QStringLiteral("providerCleanupUsed"), cleanupResult.providerCleanupUsed}});
        // Neither the key nor the transcript goes to the console.
        qWarning().noquote() << "Generate wrap failed:" << providerId << modelName << text << message;
    }

    endActivity(*store, generateWrapActivity);
    setBusy(false);
    emit finished();
}

} // namespace qy
