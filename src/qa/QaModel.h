#pragma once
// The audit model: the workspace's QA rubric and red-flag rules, their text
// for the grading prompt, the grading prompt itself, the reading of the AI's
// JSON answer, the local red-flag check merged into it, and the score bands
// every QA screen uses. Pure functions over plain records; no storage here
// (QaRubricStore keeps the stored rubric and rules).
//
// The QA result is kept as a JSON object because the AI may add fields of
// its own and they travel along unchanged; the fixed fields are named below.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>

namespace qy {

struct IndustryPreset;

// ---- records ----------------------------------------------------------------

struct RubricItem
{
    QString id;
    QString name;
    double weight = 0;
    QString description;

    friend bool operator==(const RubricItem &, const RubricItem &) = default;
};

struct RedFlagRule
{
    QString id;
    QString phrase;
    QString severity; // "low", "medium" or "high"
    QString category;
    QString guidance;

    friend bool operator==(const RedFlagRule &, const RedFlagRule &) = default;
};

using Rubric = QList<RubricItem>;
using RedFlagRules = QList<RedFlagRule>;
// Makes the id of a new item; newUuid() unless a test pins it.
using IdMaker = std::function<QString()>;

// Reading stored or received records: non-object entries are skipped; a
// missing text field reads as empty, a number written where text belongs as
// its number text; the weight is read as a number (absent or unreadable: 0).
RubricItem rubricItemFromJson(const QJsonObject &o);
RedFlagRule redFlagRuleFromJson(const QJsonObject &o);
Rubric rubricFromJson(const QJsonArray &a);
RedFlagRules redFlagRulesFromJson(const QJsonArray &a);
QJsonObject toJson(const RubricItem &item);
QJsonObject toJson(const RedFlagRule &rule);
QJsonArray rubricToJson(const Rubric &rubric);
QJsonArray redFlagRulesToJson(const RedFlagRules &rules);

// Defaults, each item with a fresh id.
Rubric defaultRubric(const IdMaker &newId = {});
RedFlagRules defaultRedFlagRules(const IdMaker &newId = {});
// An industry preset's rubric and rules, each item with a fresh id.
Rubric presetRubric(const IndustryPreset &preset, const IdMaker &newId = {});
RedFlagRules presetRedFlagRules(const IndustryPreset &preset, const IdMaker &newId = {});

// "New Rubric Item", 10, "Describe how this scoring area should be judged."
RubricItem newRubricItem(const QString &id);
// Empty phrase, "medium", "risk", empty guidance.
RedFlagRule newRedFlagRule(const QString &id);

// ---- editing (used by the rubric and rule editors) ---------------------------

enum class RubricField { Name, Weight, Description };
enum class RedFlagField { Phrase, Severity, Category, Guidance };

// Appended at the end with the defaults above.
Rubric addRubricItem(Rubric rubric, const QString &id);
// The item with that id gets the value: a weight is read as a number (empty
// or unreadable text gives 0); every other field is stored as typed.
Rubric setRubricField(Rubric rubric, const QString &id, RubricField field, const QString &value);
Rubric removeRubricItem(Rubric rubric, const QString &id);
RedFlagRules addRedFlagRule(RedFlagRules rules, const QString &id);
RedFlagRules setRedFlagField(RedFlagRules rules, const QString &id, RedFlagField field, const QString &value);
RedFlagRules removeRedFlagRule(RedFlagRules rules, const QString &id);

// ---- prompt texts ---------------------------------------------------------------

// "{i}. {name} ({weight} pts) - {description}" per item ("No description"
// when empty), joined by line feeds; "" for an empty rubric.
QString rubricText(const Rubric &rubric);
// "{i}. Phrase: "{phrase}" | Severity: {s} | Category: {c} | Guidance: {g}"
// ("No guidance" when empty), joined by line feeds; "" for no rules.
QString redFlagText(const RedFlagRules &rules);
double rubricTotal(const Rubric &rubric);

// The grading prompt. `policy` is the QA policy context (may be empty).
QString buildQaPrompt(QStringView transcript, QStringView wrapNotes, QStringView policy);

// ---- the answer -------------------------------------------------------------------

namespace qamsg {
inline constexpr QLatin1String invalidJson("QA response was not valid JSON.");
} // namespace qamsg

// The AI's answer as a JSON object: the whole text when it parses to an
// object; when the whole text is not JSON at all, the span from the first
// "{" to the last "}" when that parses to an object. Anything else (no
// braces, two separate objects, a bare number, list, boolean or string) is
// no answer: grading something that is not an object would store a failing
// audit the AI never gave.
std::optional<QJsonObject> parseQaJson(QStringView answer);

// A QA score read as a number: JSON numbers, and texts that are a decimal
// number once trimmed ("85", " 72.5 ", "1e2"). Everything else - absent,
// "", "0x5A", booleans, null, lists, objects, non-finite values - reads 0.
double readQaScore(const QJsonValue &v);
// readQaScore, rounded half up, clamped to 0-100.
int clampScore(const QJsonValue &v);
int clampScore(double score);

// Band functions compare the number they are given without rounding;
// describeGrade and formatGradeDisplay clamp first.
QString gradeLetter(double score);        // A B C D F at 90 80 70 60
QString describeGrade(double score);
QString formatGradeDisplay(double score); // "B - Good"
QString toneForScore(double score);       // success, neutral, warning, danger

struct AuditBand
{
    QString key;   // high, passing, needs_help
    QString label; // "A / High Performing", "B-C / Passing", "D-F / Recommend Coaching"
    QString tone;  // success, warning, danger
};
AuditBand auditBand(double score);

// "{s}% {verdict} • {letter}" with s the clamped average.
QString teamScoreSummary(double averageScore, int auditCount);

// Sets qa_score (clamped) and grade, grade_description, grade_display from it.
QJsonObject normalizeQaResult(QJsonObject result);

// The rules whose phrase occurs in the notes (both lower-cased, plain
// substring), in rule order. A rule whose phrase is blank never matches.
RedFlagRules matchRedFlags(QStringView notes, const RedFlagRules &rules);
// Triggered phrase "{phrase}" ({severity}/{category})
QString triggeredFlagText(const RedFlagRule &rule);

// The final result: the normalised answer with risk_flags = the AI's list
// (when it is a list) followed by the triggered texts of the matched rules,
// exact duplicates removed (first kept), the escalation timeline (when
// given; an AI-supplied one is always dropped), normalised again.
QJsonObject mergeQaResult(const QJsonObject &parsed, QStringView notes, const RedFlagRules &rules,
                          const std::optional<QJsonObject> &timeline);

// A list field of the result; anything that is not a list reads as empty.
QJsonArray resultList(const QJsonObject &result, QLatin1String field);
// An entry of a result list as text (texts as they are, numbers in their
// shortest form, anything else as compact JSON).
QString resultEntryText(const QJsonValue &v);

// Field order of a QA result (and its timeline) in displayed JSON.
const QStringList &qaResultFieldOrder();
// The result as JSON indented by two spaces, fields in their order.
QString qaResultJson(const QJsonObject &result);

} // namespace qy
