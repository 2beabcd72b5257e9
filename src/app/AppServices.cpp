/*
 * Builds the services of one window in dependency order and publishes them through the AppContext
 * it was given. The logs come first, so the recovery note and later services already find them in
 * ctx. Then come the counters, vault, keychain protection and key store; then the network,
 * gateway, provider configuration and usage ledger. Last come the policy library and the QA run,
 * whose hooks reach into the library. start() must follow construction, and the destructor clears
 * the context pointers before the services go.
 */
#include "app/AppServices.h"

#include "counters/AnalyticsCounters.h"
#include "gateway/ProviderConfig.h"
#include "gateway/ProviderGateway.h"
#include "host/Async.h"
#include "policy/PolicyCard.h"
#include "policy/PolicyLibrary.h"
#include "qa/QaHistory.h"
#include "qa/QaModel.h"
#include "qa/QaRun.h"
#include "reporting/UsageLedgerService.h"
#include "security/DiagnosticLog.h"
#include "security/EventLog.h"
#include "security/Keychain.h"
#include "security/KeyProtection.h"
#include "security/KeyStore.h"
#include "security/SecretVault.h"
#include "store/BootGuard.h"
#include "store/SettingsKeys.h"

#include <QNetworkAccessManager>

#include <QStandardPaths>

namespace qy {

void registerCappedLists(CappedLists &lists)
{
    lists.add(key::eventLog, kEventLogCap);
    lists.add(key::qaHistory, kQaHistoryCap);
    lists.add(key::diagnosticLog, kDiagnosticLogCap);
    // Caps stated with the keys; the owners of these lists keep to them when
    // they write.
    lists.add(key::usageLedger, 2000);
    // The caps come from named constants except two literal ones, 2000 usage-ledger records and 3
    // config snapshots.
    lists.add(key::policyLibrary, kPolicyLibraryCap);
    lists.add(key::configSnapshots, 3);
}

AppServices::AppServices(AppContext &ctx, SecretVaultApi *vault, QObject *parent, KeychainApi *keychain)
    : QObject(parent), m_ctx(ctx)
{
    // m_qaHistory is declared before m_eventLog, so it is destroyed after the log that holds a
    // pointer to it.
    m_eventLog = std::make_unique<EventLog>(ctx);
    // The QA history extends the event log; the log itself knows nothing of it.
    m_qaHistory = std::make_unique<QaHistoryCompanion>(*ctx.store);
    m_eventLog->setCompanion(m_qaHistory.get());
    ctx.events = m_eventLog.get();
    ctx.eventLog = m_eventLog.get();
    m_diagnostics = std::make_unique<DiagnosticLog>(ctx);
    ctx.diagnostics = m_diagnostics.get();
    // This runs only once ctx.diagnostics is the real log, so a store recovery is kept there and
    // not just printed to the console.
    if (!ctx.store->recoveryNote().isEmpty())
        m_diagnostics->recordDiagnostic(QStringLiteral("app"), QStringLiteral("settings_store_recovered"),
                                        QJsonObject{{QStringLiteral("message"), ctx.store->recoveryNote()}});
    m_analytics = std::make_unique<AnalyticsCounters>(*ctx.store, ctx.now);

    // Without an injected vault, the one built here at the default salt path is owned by
    // m_ownVault and lives as long as AppServices.
    if (!vault) {
        m_ownVault = std::make_unique<SecretVault>(SecretVault::defaultSaltPath());
        vault = m_ownVault.get();
    }
    // In Qt's test mode, with no keychain injected, KeyProtection is handed a null keychain.
    if (!keychain && !QStandardPaths::isTestModeEnabled()) {
        m_ownKeychain = std::make_unique<SystemKeychain>();
        keychain = m_ownKeychain.get();
    }
    m_protection = std::make_unique<KeyProtection>(keychain, ctx.deployment);
    m_keys = std::make_unique<KeyStore>(ctx, *vault);
    m_keys->setProtection(m_protection.get());
    SettingsStore *store = ctx.store;
    auto clock = ctx.now;
    // The marks capture the store pointer and a copy of the clock, not ctx, and stamp each
    // activity start in milliseconds since the epoch.
    m_keys->setActivityMarks(
        {[store, clock](const QString &a, const QJsonObject &d) { beginActivity(*store, a, d, clock().toMSecsSinceEpoch()); },
         [store](const QString &a) { endActivity(*store, a); }});

    m_network = std::make_unique<QNetworkAccessManager>();
    m_gateway = std::make_unique<ProviderGateway>(m_network.get(), ctx.deployment);
    m_providerConfig = std::make_unique<ProviderConfigController>(m_gateway.get(), ctx.store, ctx.events);
    // Each key-state change pushes both the current key and its state into the provider
    // configuration; using this as the context object ends the connection together with
    // AppServices.
    connect(m_keys.get(), &KeyStore::stateChanged, this, [this] {
        m_providerConfig->setApiKey(m_keys->key());
        m_providerConfig->setKeyState(m_keys->state());
    });

    m_usage = std::make_unique<UsageLedgerService>(ctx, m_network.get());
    // QA runs are read from the stored event-log array merged with the stored QA history.
    m_usage->setQaRunsReader([](const SettingsStore &store) {
        return qaRunsOf(mergeEvents(store.readJson(key::eventLog).toArray(), readQaHistory(store)));
    });

    ctx.keys = m_keys.get();
    ctx.gateway = m_gateway.get();
    ctx.analytics = m_analytics.get();
    ctx.providerConfig = m_providerConfig.get();
    ctx.usage = m_usage.get();
    m_policy = std::make_unique<PolicyLibrary>(ctx, m_network.get());
    ctx.policy = m_policy.get();
    m_qa = std::make_unique<QaRun>(ctx);
    ctx.qa = m_qa.get();

    // Audits get the routed policy cards and the conflicts of the library.
    QaRunHooks hooks = m_qa->hooks();
    // Routing is asked with transcriptPrepared true, and only the routed text and routing facts
    // are copied into what the audit sees.
    hooks.policyContext = [policy = m_policy.get()](const QaPolicyInput &in) {
        const QaPolicy routed = policy->qaPolicy(in.transcript, in.notes, rubricText(in.rubric),
                                                 redFlagText(in.redFlags), /*transcriptPrepared=*/true);
        QaPolicyContext out;
        out.text = routed.context;
        out.routingEnabled = routed.facts.policyRoutingEnabled;
        out.matchedPolicyCount = routed.facts.matchedPolicyCount;
        out.matchedPolicies = routed.facts.matchedPolicies;
        out.conflictCount = routed.facts.policyConflictCount;
        return out;
    };
    m_qa->setHooks(hooks);
    // Any of the four library signals makes the QA run re-read its settings.
    for (auto signal : {&PolicyLibrary::libraryChanged, &PolicyLibrary::packChanged, &PolicyLibrary::routingChanged,
                        &PolicyLibrary::conflictsChanged})
        connect(m_policy.get(), signal, m_qa.get(), &QaRun::settingsChanged);
}

// The QA run and policy library are reset first, while the services they use still exist. Each
// context pointer is cleared so nothing reaches a dead service through ctx, and the logs are
// cleared only while ctx still points at them.
AppServices::~AppServices()
{
    m_ctx.qa = nullptr;
    m_qa.reset();
    m_ctx.policy = nullptr;
    m_policy.reset();
    m_ctx.keys = nullptr;
    m_ctx.gateway = nullptr;
    m_ctx.analytics = nullptr;
    m_ctx.providerConfig = nullptr;
    m_ctx.usage = nullptr;
    if (m_ctx.events == m_eventLog.get())
        m_ctx.events = nullptr;
    if (m_ctx.eventLog == m_eventLog.get())
        m_ctx.eventLog = nullptr;
    if (m_ctx.diagnostics == m_diagnostics.get())
        m_ctx.diagnostics = nullptr;
}

void AppServices::start(QObject *screen)
{
    m_eventLog->startUp();
    // The event-log start-up merge runs first; the key load is launched unawaited, so its failure
    // goes to the unhandled-failure handler.
    launch(m_keys->loadAtStartup(QPointer<QObject>(screen)));
}

} // namespace qy
