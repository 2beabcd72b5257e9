#pragma once
// The safe diagnostic log (`quill_diagnostic_log_v1`): failures such as
// uncaught errors, failed wrap generations and panels that failed to draw,
// newest first, at most 80 entries {id, ts, scope, action, details}. Every
// value that could carry customer content or a secret is redacted before it
// is stored, and again when the log is exported, so that a user can hand the
// text file to support.

#include "host/HostInterfaces.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <optional>

namespace qy {

class SettingsStore;
struct AppContext;

inline constexpr int kDiagnosticLogCap = 80;
inline constexpr int kRedactMaxDepth = 3;
inline constexpr int kRedactTextLimit = 420;
inline constexpr int kRedactListLimit = 12;

// True when the text names a secret or content field: "api" + optional "_"
// or "-" + "key", "transcript", "wrapNotes", "policyText", "qaJson",
// "resultText", anywhere, ignoring case.
bool isSensitiveText(const QString &text);

// Bounds and redacts a value for the diagnostic log. Beyond depth 3 values
// become "[MaxDepth]"; texts (and numbers and booleans by their text form)
// that name a sensitive field become "[redacted]", longer than 420
// characters are cut to 420 followed by "..."; lists keep their first 12
// items; object members with a sensitive name become "[redacted]".
QJsonValue redactForDiagnostics(const QJsonValue &value, int depth = 0);

class DiagnosticLog : public DiagnosticSink
{
public:
    using Clock = std::function<QDateTime()>;

    // clipboard and fileSave may be null: copying then falls back to the file,
    // and exporting does nothing.
    DiagnosticLog(SettingsStore &store, Clipboard *clipboard, FileSave *fileSave, Clock now);
    // Takes the context's store, clipboard, file save and clock as they are
    // when called (set them before constructing).
    explicit DiagnosticLog(AppContext &ctx);

    // Stores a redacted entry first in the log (keeping 80) and returns it.
    // Empty scope means "app", empty action "runtime_error". Never throws: a
    // store that refuses the write still gets the entry returned.
    QJsonObject record(const QString &scope, const QString &action, const QJsonObject &details);

    // DiagnosticSink
    void recordDiagnostic(const QString &scope, const QString &action, const QJsonObject &details) override;
    void copyDiagnosticLog(const std::optional<QJsonObject> &extraFirst) override;
    void exportDiagnosticLog(const std::optional<QJsonObject> &extraFirst) override;

    // The stored entries (a stored value that is not a list reads as empty).
    QJsonArray entries() const;
    // The export text, with the extra entry (when given) first.
    QString diagnosticLogText(const std::optional<QJsonObject> &extraFirst = std::nullopt) const;
    // "Quillary_Diagnostic_Log_{UTC date}.txt"
    QString exportFileName() const;

private:
    SettingsStore &m_store;
    Clipboard *m_clipboard;
    FileSave *m_fileSave;
    Clock m_now;
};

} // namespace qy
