#pragma once
// Guards for every large text that is sent to the AI or shown in a text field,
// the parser that splits a wrap answer into its five sections, the layout of
// those sections into the ticket template, and the two small identifiers of a
// case (audit id, ticket id).
//
// A pasted web page can be hundreds of thousands of characters and an AI answer
// can be far longer than asked; a text field holding that freezes the single UI
// thread. Every guard here is one linear pass and keeps the head and tail of an
// oversized text with a visible notice in place of the dropped middle, so
// nothing is silently summarised.
//
// Lengths are UTF-16 code units (QString::size()). No cut splits a surrogate
// pair: a head or a piece that would end inside one ends before it, a tail
// that would start inside one starts after it, so an emoji at a cut never
// turns into a stray half character.

#include "host/HostInterfaces.h"
#include "common/PromptSafety.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringView>

#include <functional>

namespace qy {

// ---- limits ---------------------------------------------------------------

namespace wraplimit {
inline constexpr double promptDefault = promptsafety::defaultLimit;
inline constexpr double promptFloor = promptsafety::floorLimit;
inline constexpr double promptHeadShare = promptsafety::headShare;
inline constexpr double promptTailShare = promptsafety::tailShare;

inline constexpr double outputDefault = 14000;
inline constexpr double outputFloor = 12000;
inline constexpr double outputHeadShare = 0.72;
inline constexpr double outputTailShare = 0.18;

inline constexpr double displayCharsDefault = 14000;
inline constexpr double displayCharsFloor = 4000;
inline constexpr double displayLineLengthDefault = 1200;
inline constexpr double displayLineLengthFloor = 240;
inline constexpr double displayLinesDefault = 320;
inline constexpr double displayLinesFloor = 40;

// The display limit as used for AI wrap answers and the laid-out wrap.
inline constexpr double wrapChars = 14000;
inline constexpr double wrapLineLength = 1000;
inline constexpr double wrapLines = 260;

// The most characters fillTemplate expands a template to (placeholders inside
// values are expanded again by later steps, which can multiply the text).
inline constexpr qsizetype filledTemplateCap = 1000000;
} // namespace wraplimit

// The limit a guard actually uses: a requested value of 0 or NaN means the
// default; the result is never below the floor.
double effectiveLimit(double requested, double defaultLimit, double floor);

// ---- guards ---------------------------------------------------------------

// Prompt safety truncation. Removes NUL and CR, trims; a text longer than the
// limit (default 26,000, floor 12,000) keeps 62 % of the limit as head and
// 28 % as tail around the truncation notice.
QString truncatePrompt(QStringView text, double limit = 0);

// Output safety limit: same shape with 72 % / 18 % of the limit (default
// 14,000, floor 12,000) and the output notice.
QString limitOutput(QStringView text, double limit = 0);

struct DisplayLimits
{
    double chars = 0;      // 0 = 14,000 (floor 4,000)
    double lineLength = 0; // 0 = 1,200 (floor 240)
    double lines = 0;      // 0 = 320 (floor 40)
};

// Display safety limit: strips control and bidirectional-override characters,
// bounds the length through limitOutput, cuts over-long lines into pieces and
// caps the number of display lines (with a notice when text was left out).
QString limitDisplay(QStringView text, const DisplayLimits &limits = {});

// limitDisplay with the wrap limits (14,000 characters, 1,000 a line, 260 lines).
QString guardOutput(QStringView text);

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
