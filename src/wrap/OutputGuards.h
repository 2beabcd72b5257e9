#pragma once
// The parser that splits a wrap answer into its five sections, the layout of
// those sections into the ticket template, and the two small identifiers of a
// case (audit id, ticket id). The text guards they bound their output with
// (common/TextGuards.h) apply to every large text, not only to wraps.

#include "common/TextGuards.h"
#include "host/HostInterfaces.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringView>

#include <functional>

namespace qy {

namespace wraplimit {
// The most characters fillTemplate expands a template to (placeholders inside
// values are expanded again by later steps, which can multiply the text).
inline constexpr qsizetype filledTemplateCap = 1000000;
} // namespace wraplimit

// ---- sections -------------------------------------------------------------

struct WrapSections
{
    QString summary;
    QString keyIssue;
    QString resolution;
    QString actionItems;
    QString priority;
    QString raw; // the text that was parsed (bold labels unwrapped, trimmed)

    friend bool operator==(const WrapSections &, const WrapSections &) = default;
};

// Splits an answer into Summary, Key Issue, Resolution, Action Items and
// Priority. Labels match in any ASCII letter case and needn't start a line; a
// section runs until a line that starts with one of the later labels followed
// by a colon and whitespace, or to the end of the text.
WrapSections parseSections(QStringView text);

// Receives a diagnostic entry (scope, action, details); bind it to
// DiagnosticSink::recordDiagnostic in the application.
using DiagnosticFn = std::function<void(const QString &scope, const QString &action, const QJsonObject &details)>;
using SectionParser = std::function<WrapSections(QStringView)>;

// Routes the parse guard's diagnostic into the application's diagnostic log.
inline DiagnosticFn diagnosticsTo(DiagnosticSink *sink)
{
    return [sink](const QString &scope, const QString &action, const QJsonObject &details) {
        if (sink)
            sink->recordDiagnostic(scope, action, details);
    };
}

// guardOutput, then parseSections. Should parsing throw, the diagnostic
// "agent"/"generated_output_parse_guard" is recorded (details `message` and
// `rawLength`) and a review-manually record holding the guarded text is
// returned instead. `parser` exists so the fallback can be exercised.
WrapSections parseWrapGuarded(QStringView rawOutput, const DiagnosticFn &diagnostics = {},
                              const SectionParser &parser = {});

// ---- layout ---------------------------------------------------------------

struct WrapValues
{
    QString ticketId;
    QString auditId;
    QString generatedAt;
    QString summary;
    QString keyIssue;
    QString resolution;
    QString actionItems;
    QString priority;
};

// Replaces every {{ticketId}}, {{auditId}}, {{generatedAt}}, {{summary}},
// {{keyIssue}}, {{resolution}}, {{actionItems}}, {{priority}} in that order
// (so placeholder text inside an earlier value is replaced by a later step),
// literally, then trims. An empty template means the default template.
// Should the replacements grow the text past wraplimit::filledTemplateCap
// characters, the occurrences that would cross it are left as written and a
// line "--- QUILLARY TEMPLATE SAFETY LIMIT: ... ---" ends the text; below the
// cap the result is exactly the sequential replacement.
QString fillTemplate(QStringView templateText, const WrapValues &values);

// The ticket-ready text: guarded parse of the raw answer, section texts with
// a leading label removed, filled into `activeTemplateText` (see
// activeTemplate()) with "(missing)" for an empty ticket or audit id, then
// bounded by the wrap display limits. Empty when the raw output is empty.
// `generatedAt` is the caller's current local date and time as text
// (localDateTimeText of JsText.h).
QString layoutWrap(QStringView rawOutput, QStringView ticketId, QStringView auditId,
                   QStringView activeTemplateText, const QString &generatedAt,
                   const DiagnosticFn &diagnostics = {});

// Removes carriage returns and "**", trims, then removes one leading
// "Summary:", "Key Issue:", "Resolution:", "Action Items:" and "Priority:" (in
// that order, any case, with the whitespace after each) and trims again.
QString cleanSectionText(QStringView text);

// ---- identifiers ----------------------------------------------------------

// "QY-" + local date as yyyyMMdd + "-" + the first six hexadecimal digits of
// the fraction of `random` (a number in [0, 1)), upper-cased; fewer digits
// when the fraction has fewer. Pass QDateTime::currentDateTime() and
// QRandomGenerator::global()->generateDouble().
QString newAuditIdText(const QDateTime &now, double random);

// The ticket id rule: the field text trimmed; empty means missing.
QString ticketIdOf(QStringView text);

} // namespace qy
