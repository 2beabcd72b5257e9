#pragma once
// Minimal sinks that only write to the console; used until the real event
// and diagnostic logs are wired, and by tools that have no store.

#include "host/HostInterfaces.h"

namespace qy {

class ConsoleDiagnostics : public DiagnosticSink
{
public:
    void recordDiagnostic(const QString &scope, const QString &action, const QJsonObject &details) override;
    void copyDiagnosticLog(const std::optional<QJsonObject> &) override {}
    void exportDiagnosticLog(const std::optional<QJsonObject> &) override {}
};

} // namespace qy
