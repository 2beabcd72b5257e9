#include "app/AppServices.h"

#include "app/Async.h"
#include "frame/BootGuard.h"
#include "gateway/ProviderConfig.h"
#include "gateway/ProviderGateway.h"
#include "reporting/AnalyticsCounters.h"
#include "reporting/UsageLedgerService.h"
#include "security/DiagnosticLog.h"
#include "security/EventLog.h"
#include "security/KeyStore.h"
#include "security/SecretVault.h"

#include <QNetworkAccessManager>

namespace qy {

AppServices::AppServices(AppContext &ctx, SecretVaultApi *vault, QObject *parent)
    : QObject(parent), m_ctx(ctx)
{
    m_eventLog = std::make_unique<EventLog>(ctx);
    ctx.events = m_eventLog.get();
    m_diagnostics = std::make_unique<DiagnosticLog>(ctx);
    ctx.diagnostics = m_diagnostics.get();
    if (!ctx.store->recoveryNote().isEmpty())
        m_diagnostics->recordDiagnostic(QStringLiteral("app"), QStringLiteral("settings_store_recovered"),
                                        QJsonObject{{QStringLiteral("message"), ctx.store->recoveryNote()}});
    m_analytics = std::make_unique<AnalyticsCounters>(*ctx.store, ctx.now);

    if (!vault) {
        m_ownVault = std::make_unique<SecretVault>(SecretVault::defaultSaltPath());
        vault = m_ownVault.get();
    }
    m_keys = std::make_unique<KeyStore>(ctx, *vault);
    SettingsStore *store = ctx.store;
    auto clock = ctx.now;
    m_keys->setActivityMarks(
        {[store, clock](const QString &a, const QJsonObject &d) { beginActivity(*store, a, d, clock().toMSecsSinceEpoch()); },
         [store](const QString &a) { endActivity(*store, a); }});

    m_network = std::make_unique<QNetworkAccessManager>();
    m_gateway = std::make_unique<ProviderGateway>(m_network.get(), ctx.deployment);
    m_providerConfig = std::make_unique<ProviderConfigController>(m_gateway.get(), ctx.store, ctx.events);
    connect(m_keys.get(), &KeyStore::stateChanged, this, [this] {
        m_providerConfig->setApiKey(m_keys->key());
        m_providerConfig->setKeyState(m_keys->state());
    });

    m_usage = std::make_unique<UsageLedgerService>(ctx, m_network.get());

    ctx.keys = m_keys.get();
    ctx.gateway = m_gateway.get();
    ctx.analytics = m_analytics.get();
    ctx.providerConfig = m_providerConfig.get();
    ctx.usage = m_usage.get();
}

AppServices::~AppServices()
{
    m_ctx.keys = nullptr;
    m_ctx.gateway = nullptr;
    m_ctx.analytics = nullptr;
    m_ctx.providerConfig = nullptr;
    m_ctx.usage = nullptr;
    if (m_ctx.events == m_eventLog.get())
        m_ctx.events = nullptr;
    if (m_ctx.diagnostics == m_diagnostics.get())
        m_ctx.diagnostics = nullptr;
}

void AppServices::start(QObject *screen)
{
    m_eventLog->startUp();
    launch(m_keys->loadAtStartup(QPointer<QObject>(screen)));
}

} // namespace qy
