#pragma once
// Small interfaces for everything that talks to the user or the desktop
// outside the window's own widgets, so workflows and tests can answer them
// without a person: the clipboard, modal prompts, the file-save action, the
// file-open picker, the external opener, and the sinks of the event and diagnostic logs.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace qy {

class Clipboard
{
public:
    virtual ~Clipboard() = default;
    // Puts text on the system clipboard; false when the system refused.
    virtual bool setText(const QString &text) = 0;
    virtual QString text() const = 0;
};

class Prompts
{
public:
    virtual ~Prompts() = default;
    // A system text prompt; empty optional when cancelled.
    virtual std::optional<QString> askText(const QString &label, bool secret) = 0;
    // A yes/no confirmation.
    virtual bool confirm(const QString &title, const QString &text) = 0;
};

class FileSave
{
public:
    virtual ~FileSave() = default;
    // Offers the bytes as a download/save under the suggested name. Returns
    // the path written, or an empty optional when the user cancelled or the
    // write failed (error, when given, says which).
    virtual std::optional<QString> save(const QString &suggestedName, const QByteArray &content,
                                        const QString &mimeType, QString *error = nullptr) = 0;
};

// The system's file-open picker. nameFilters are dialog filters such as
// "Policy files (*.txt *.md *.json *.pdf)"; the first one is preselected.
class FileOpen
{
public:
    virtual ~FileOpen() = default;
    // One file; an empty optional when the user cancelled.
    virtual std::optional<QString> openFile(const QString &title, const QStringList &nameFilters) = 0;
    // Several files in the order the user picked them; empty when cancelled.
    virtual QStringList openFiles(const QString &title, const QStringList &nameFilters) = 0;
};

// Receives the events of the audit-safe event log.
class EventSink
{
public:
    virtual ~EventSink() = default;
    virtual void logEvent(const QString &scope, const QString &action, const QJsonObject &details) = 0;
};

// Receives diagnostic entries (render errors, runtime errors, failures).
class DiagnosticSink
{
public:
    virtual ~DiagnosticSink() = default;
    virtual void recordDiagnostic(const QString &scope, const QString &action, const QJsonObject &details) = 0;
    // Copies the diagnostic log (with an optional extra first entry) to the
    // clipboard, falling back to the file export; never fails visibly.
    virtual void copyDiagnosticLog(const std::optional<QJsonObject> &extraFirst) = 0;
    virtual void exportDiagnosticLog(const std::optional<QJsonObject> &extraFirst) = 0;
};

} // namespace qy
