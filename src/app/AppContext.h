#pragma once
// The services one running window works with, handed to screens and
// workflows instead of globals so tests can swap any of them.

#include "app/DeploymentSettings.h"
#include "app/HostInterfaces.h"
#include "app/HostServices.h"
#include "store/FeatureFlags.h"
#include "store/SettingsStore.h"

#include <QDateTime>

#include <functional>

namespace qy {

class AnalyticsCounters;
class KeyStore;
class ProviderConfigController;
class ProviderGateway;
class UsageLedgerService;

struct AppContext
{
    SettingsStore *store = nullptr;
    DeploymentSettings deployment;
    Clipboard *clipboard = nullptr;
    Prompts *prompts = nullptr;
    FileSave *fileSave = nullptr;
    ExternalOpener *opener = nullptr;
    EventSink *events = nullptr;
    DiagnosticSink *diagnostics = nullptr;
    // Services wired by AppServices (null in tests that don't need them).
    KeyStore *keys = nullptr;
    ProviderGateway *gateway = nullptr;
    AnalyticsCounters *analytics = nullptr;
    ProviderConfigController *providerConfig = nullptr;
    UsageLedgerService *usage = nullptr; // the count-only usage ledger
    // The clock, so time-dependent rules can be tested.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
};

} // namespace qy
