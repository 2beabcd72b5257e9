#pragma once
// The services of one running window, created once and wired together: the
// event and diagnostic logs, the local counters, the secret vault and key
// store, the provider gateway with the provider configuration, and the
// manager's QA workflow. The
// AppContext handed to screens points at them.

#include "context/AppContext.h"

#include <QObject>

#include <memory>

class QNetworkAccessManager;

namespace qy {

class AnalyticsCounters;
class DiagnosticLog;
class EventLog;
class KeychainApi;
class KeyProtection;
class KeyStore;
class ProviderConfigController;
class ProviderGateway;
class PolicyLibrary;
class QaRun;
class QaHistoryCompanion;
class SecretVault;
class SecretVaultApi;
class UsageLedgerService;

// Registers every stored list whose owner keeps it to a fixed number of
// records, so the start-up size rules trim it instead of deleting it. A new
// capped list adds its line here.
void registerCappedLists(CappedLists &lists);

class AppServices : public QObject
{
    Q_OBJECT
public:
    // Wires ctx.events and ctx.diagnostics to the real logs and fills the
    // service pointers of ctx. ctx.store and the host interfaces must be set.
    // vault may be injected (tests); by default the real vault is used.
    // keychain likewise; by default the system keychain, except in Qt's test
    // mode, where no test may reach the user's real credential store and the
    // installation password applies.
    explicit AppServices(AppContext &ctx, SecretVaultApi *vault = nullptr, QObject *parent = nullptr,
                         KeychainApi *keychain = nullptr);
    ~AppServices() override;

    // Starts the background work of a new window: the event log start-up
    // merge and the key load. The load ends quietly when `screen` is gone.
    void start(QObject *screen);

    EventLog &eventLog() { return *m_eventLog; }
    DiagnosticLog &diagnosticLog() { return *m_diagnostics; }
    AnalyticsCounters &analytics() { return *m_analytics; }
    KeyStore &keys() { return *m_keys; }
    ProviderGateway &gateway() { return *m_gateway; }
    ProviderConfigController &providerConfig() { return *m_providerConfig; }
    QaRun &qa() { return *m_qa; }
    PolicyLibrary &policy() { return *m_policy; }
    UsageLedgerService &usage() { return *m_usage; }
    QNetworkAccessManager &network() { return *m_network; }

private:
    AppContext &m_ctx;
    std::unique_ptr<QaHistoryCompanion> m_qaHistory; // registered with the event log
    std::unique_ptr<EventLog> m_eventLog;
    std::unique_ptr<DiagnosticLog> m_diagnostics;
    std::unique_ptr<AnalyticsCounters> m_analytics;
    std::unique_ptr<SecretVault> m_ownVault;
    std::unique_ptr<KeychainApi> m_ownKeychain;
    std::unique_ptr<KeyProtection> m_protection;
    std::unique_ptr<KeyStore> m_keys;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<ProviderGateway> m_gateway;
    std::unique_ptr<ProviderConfigController> m_providerConfig;
    std::unique_ptr<UsageLedgerService> m_usage;
    // Last, so it goes first: it uses the services above until the end.
    std::unique_ptr<PolicyLibrary> m_policy;
    std::unique_ptr<QaRun> m_qa;
};

} // namespace qy
