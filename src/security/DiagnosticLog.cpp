/*
 * Keeps a newest-first list of diagnostic entries in the settings store and builds the exportable
 * text. redactForDiagnostics bounds depth, list length and text length, and hides values whose
 * text or key matches isSensitiveText. record redacts details before storing, and
 * diagnosticLogText redacts every entry again on the way out. copyDiagnosticLog tries the
 * clipboard and falls back to exportDiagnosticLog, which writes a file through FileSave; neither
 * reports a failure.
 */
#include "security/DiagnosticLog.h"

#include "common/JsText.h"
#include "context/AppContext.h"
#include "store/JsonText.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"

#include <QRegularExpression>
#include <QStringList>

namespace qy {
namespace {

// The key order prettyJsonOrdered uses for each entry in the exported text.
const QStringList &entryOrder()
{
    static const QStringList order = {QStringLiteral("id"), QStringLiteral("ts"), QStringLiteral("scope"),
                                      QStringLiteral("action"), QStringLiteral("details")};
    return order;
}

// The sensitivity check runs before the length cut, so a 500-character text containing
// "transcript" becomes "[redacted]"; a 500-character text without one becomes its first 420
// characters plus "...".
QJsonValue redactScalar(const QJsonValue &value, const QString &text)
{
    if (isSensitiveText(text))
        return QStringLiteral("[redacted]");
    if (text.size() > kRedactTextLimit)
        return text.left(kRedactTextLimit) + QStringLiteral("...");
    return value;
}

} // namespace

bool isSensitiveText(const QString &text)
{
    // Static, so the pattern is compiled once and shared by every call.
    static const QRegularExpression pattern(
        QStringLiteral("api[_-]?key|transcript|wrapNotes|policyText|qaJson|resultText"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(text).hasMatch();
}

QJsonValue redactForDiagnostics(const QJsonValue &value, int depth)
{
    // The top value is depth 0. In {"a":{"b":{"c":{"d":1}}}} the object under "c" is at depth 3
    // and still walked, but the value of "d" is at depth 4 and becomes "[MaxDepth]".
    if (depth > kRedactMaxDepth)
        return QStringLiteral("[MaxDepth]");
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return value;
    case QJsonValue::String:
        return redactScalar(value, value.toString());
    case QJsonValue::Double:
        // Numbers and booleans are tested through their text form, so they pass the same
        // sensitivity and length rules as strings.
        return redactScalar(value, jsNumberText(value.toDouble()));
    case QJsonValue::Bool:
        return redactScalar(value, value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
    case QJsonValue::Array: {
        const QJsonArray in = value.toArray();
        QJsonArray out;
        for (qsizetype i = 0; i < in.size() && i < kRedactListLimit; ++i)
            out.append(redactForDiagnostics(in.at(i), depth + 1));
        return out;
    }
    case QJsonValue::Object: {
        const QJsonObject in = value.toObject();
        QJsonObject out;
        for (auto it = in.begin(); it != in.end(); ++it) {
            // A sensitive key hides its whole value, whatever its type, without descending into
            // it.
            out.insert(it.key(), isSensitiveText(it.key()) ? QJsonValue(QStringLiteral("[redacted]"))
                                                           : redactForDiagnostics(it.value(), depth + 1));
        }
        return out;
    }
    }
    return value;
}

DiagnosticLog::DiagnosticLog(SettingsStore &store, Clipboard *clipboard, FileSave *fileSave, Clock now)
    : m_store(store), m_clipboard(clipboard), m_fileSave(fileSave), m_now(std::move(now))
{
}

// Copies the context's store, clipboard, file save and clock once; later changes to ctx are not
// seen.
DiagnosticLog::DiagnosticLog(AppContext &ctx)
    : DiagnosticLog(*ctx.store, ctx.clipboard, ctx.fileSave, ctx.now)
{
}

QJsonArray DiagnosticLog::entries() const
{
    const QJsonValue v = m_store.readJson(key::diagnosticLog);
    return v.isArray() ? v.toArray() : QJsonArray();
}

QJsonObject DiagnosticLog::record(const QString &scope, const QString &action, const QJsonObject &details)
{
    QJsonObject entry;
    entry.insert(QStringLiteral("id"), newUuid());
    entry.insert(QStringLiteral("ts"), isoUtcMs(m_now()));
    entry.insert(QStringLiteral("scope"), scope.isEmpty() ? QStringLiteral("app") : scope);
    // Empty scope and action get defaults, so every entry has a non-empty scope and action.
    entry.insert(QStringLiteral("action"), action.isEmpty() ? QStringLiteral("runtime_error") : action);
    entry.insert(QStringLiteral("details"), redactForDiagnostics(details));

    QJsonArray list;
    list.append(entry);
    const QJsonArray stored = entries();
    // The new entry takes the first slot, so at most 79 stored entries follow it. With 80 stored,
    // the oldest one is dropped.
    for (qsizetype i = 0; i < stored.size() && list.size() < kDiagnosticLogCap; ++i)
        list.append(stored.at(i));
    try {
        m_store.writeJson(key::diagnosticLog, list);
    } catch (const StoreError &e) {
        // The diagnostic log is the last resort for failures; it must not add one.
        qWarning("Quillary diagnostic log: entry not stored: %s", e.what());
    }
    return entry;
}

void DiagnosticLog::recordDiagnostic(const QString &scope, const QString &action, const QJsonObject &details)
{
    record(scope, action, details);
}

QString DiagnosticLog::diagnosticLogText(const std::optional<QJsonObject> &extraFirst) const
{
    QJsonArray list;
    // An extra entry counts toward the cap of 80, leaving room for 79 stored ones.
    if (extraFirst)
        list.append(redactForDiagnostics(*extraFirst));
    const QJsonArray stored = entries();
    for (qsizetype i = 0; i < stored.size() && list.size() < kDiagnosticLogCap; ++i)
        list.append(redactForDiagnostics(stored.at(i)));

    const QString rule(36, QLatin1Char('='));
    const QStringList lines = {
        rule,
        QStringLiteral("QUILLARY SAFE DIAGNOSTIC LOG"),
        rule,
        QString(),
        QStringLiteral("Generated: ") + localDateTimeText(m_now()),
        QStringLiteral("Privacy: This export redacts API keys, transcripts, policy text, wrap notes, and QA JSON."),
        QString(),
        prettyJsonOrdered(list, entryOrder()),
    };
    return lines.join(QLatin1Char('\n'));
}

QString DiagnosticLog::exportFileName() const
{
    // The date is taken in UTC in ISO form (yyyy-MM-dd), so it can differ from the local date in
    // the Generated line.
    return QStringLiteral("Quillary_Diagnostic_Log_") + m_now().toUTC().date().toString(Qt::ISODate)
        + QStringLiteral(".txt");
}

void DiagnosticLog::exportDiagnosticLog(const std::optional<QJsonObject> &extraFirst)
{
    if (!m_fileSave)
        return;
    try {
        QString error;
        // The error text filled in by save is not read.
        m_fileSave->save(exportFileName(), diagnosticLogText(extraFirst).toUtf8(),
                         QStringLiteral("text/plain;charset=utf-8"), &error);
    } catch (...) {
        // Exporting the diagnostic log is itself a recovery path; it never
        // reports a failure of its own.
    }
}

void DiagnosticLog::copyDiagnosticLog(const std::optional<QJsonObject> &extraFirst)
{
    bool started = false;
    if (m_clipboard) {
        try {
            started = m_clipboard->setText(diagnosticLogText(extraFirst));
        } catch (...) {
            started = false;
        }
    }
    // The file export is used when there is no clipboard, when setText returns false, or when it
    // throws.
    if (!started)
        exportDiagnosticLog(extraFirst);
}

} // namespace qy
