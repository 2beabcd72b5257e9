/*
 * Sets the application's names and version and stops exceptions that escape event delivery. notify
 * catches them and handleFailure decides where each goes: an enclosing error boundary for failures
 * while drawing, otherwise the diagnostic sink. setDiagnostics also routes failures of unawaited
 * coroutines to the same sink.
 */
#include "frame/QuillaryApplication.h"

#include "frame/ErrorBoundary.h"
#include "host/Async.h"
#include "host/HostInterfaces.h"

#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include <exception>

namespace qy {

QuillaryApplication::QuillaryApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("com.quillary.desktop"));
    setApplicationDisplayName(QStringLiteral("Quillary"));
    setApplicationVersion(QStringLiteral(QUILLARY_VERSION));
    setOrganizationName(QString());
}

void QuillaryApplication::setDiagnostics(DiagnosticSink *sink)
{
    m_sink = sink;
    // A null sink removes the handler as well as the pointer. The installed lambda rereads m_sink
    // on each failure rather than capturing the sink.
    if (!sink) {
        setUnhandledFailureHandler({});
        return;
    }
    setUnhandledFailureHandler([this](const QString &message) {
        if (m_sink)
            m_sink->recordDiagnostic(QStringLiteral("app"), QStringLiteral("unhandled_rejection"),
                                     QJsonObject{{QStringLiteral("message"),
                                                  message.isEmpty() ? QStringLiteral("Unhandled promise rejection")
                                                                    : message}});
    });
}

// Both std::exception and any other thrown value are caught, the latter with an empty message.
// Returning false reports the event as unhandled.
bool QuillaryApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        handleFailure(receiver, event, QString::fromUtf8(e.what()));
    } catch (...) {
        handleFailure(receiver, event, QString());
    }
    return false;
}

void QuillaryApplication::handleFailure(QObject *receiver, QEvent *event, const QString &message)
{
    // Paint, polish, layout, show and resize failures go to the nearest ErrorBoundary around the
    // receiver. Without one they fall through to the diagnostic record below.
    const QEvent::Type t = event ? event->type() : QEvent::None;
    const bool drawing = t == QEvent::Paint || t == QEvent::Polish || t == QEvent::LayoutRequest
        || t == QEvent::Show || t == QEvent::Resize;
    if (drawing) {
        if (ErrorBoundary *boundary = ErrorBoundary::enclosing(receiver)) {
            // Leave the paint cycle before swapping the content for the panel.
            QPointer<ErrorBoundary> b(boundary);
            // The zero-delay timer runs once the current event finishes. The QPointer and failed()
            // checks skip a deleted boundary or one that already failed, so repeated paint
            // failures swap the content only once.
            QTimer::singleShot(0, boundary, [b, message] {
                if (b && !b->failed())
                    b->fail(message);
            });
            return;
        }
    }
    if (m_sink)
        m_sink->recordDiagnostic(QStringLiteral("app"), QStringLiteral("runtime_error"),
                                 QJsonObject{{QStringLiteral("message"),
                                              message.isEmpty() ? QStringLiteral("Runtime error") : message},
                                             {QStringLiteral("fileName"), QString()},
                                             {QStringLiteral("lineNumber"), QString()}});
    else
        qWarning("Quillary: runtime error in an event handler");
}

} // namespace qy
