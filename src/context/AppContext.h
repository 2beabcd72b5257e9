#pragma once
// The services one running window works with, handed to screens and
// workflows instead of globals so tests can swap any of them.

#include "host/DeploymentSettings.h"
#include "host/HostInterfaces.h"
#include "host/HostServices.h"
#include "store/CappedLists.h"
#include "store/FeatureFlags.h"
#include "store/SettingsStore.h"

#include <QDateTime>

#include <functional>

namespace qy {

class AnalyticsCounters;
class EventLog;
class KeyStore;
class PolicyLibrary;
class ProviderConfigController;
class ProviderGateway;
class QaRun;
class UsageLedgerService;

struct AppContext
{
    SettingsStore *store = nullptr;
    DeploymentSettings deployment;
    Clipboard *clipboard = nullptr;
    Prompts *prompts = nullptr;
    FileSave *fileSave = nullptr;
    FileOpen *fileOpen = nullptr;
    ExternalOpener *opener = nullptr;
    EventSink *events = nullptr;
    DiagnosticSink *diagnostics = nullptr;
    // Services wired by AppServices (null in tests that don't need them).
    KeyStore *keys = nullptr;
    ProviderGateway *gateway = nullptr;
    AnalyticsCounters *analytics = nullptr;
    ProviderConfigController *providerConfig = nullptr;
    // The manager's audit workflow (review inputs, QA run, month-data clear).
    QaRun *qa = nullptr;
    PolicyLibrary *policy = nullptr;
    // The stored lists whose owners cap them; the start-up size rules trim
    // these instead of deleting them (filled by registerCappedLists()).
    CappedLists cappedLists;
    UsageLedgerService *usage = nullptr; // the count-only usage ledger
    // The event log behind `events` when it is the real one (its list, export
    // and clear actions); null when events go to another sink.
    EventLog *eventLog = nullptr;
    // The clock, so time-dependent rules can be tested.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
};

} // namespace qy
