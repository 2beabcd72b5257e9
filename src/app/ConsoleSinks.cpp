#include "app/ConsoleSinks.h"

#include <QDebug>

namespace qy {

void ConsoleDiagnostics::recordDiagnostic(const QString &scope, const QString &action, const QJsonObject &)
{
    // Details may hold content; only the names reach the console.
    qWarning().noquote() << "Quillary diagnostic:" << scope << action;
}

} // namespace qy
