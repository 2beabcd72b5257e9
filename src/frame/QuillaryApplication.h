#pragma once
// The application object. It is also the global error capture: an exception
// escaping an event handler is stopped here instead of ending the process.
// Failures while a screen is being drawn go to that screen's error boundary;
// everything else is recorded as a runtime error of the app.

#include <QApplication>

namespace qy {

class DiagnosticSink;

class QuillaryApplication : public QApplication
{
    Q_OBJECT
public:
    QuillaryApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
    // Installs (or removes, with nullptr) the sink of the global capture,
    // including failures of coroutines nobody awaits.
    void setDiagnostics(DiagnosticSink *sink);

private:
    void handleFailure(QObject *receiver, QEvent *event, const QString &message);
    DiagnosticSink *m_sink = nullptr;
};

} // namespace qy
