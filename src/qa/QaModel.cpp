/*
 * Implements the audit model as pure functions over plain records. Rubric items and red-flag rules
 * are read from JSON field by field, with loose type conversion, and are written back whole. Edits
 * return changed copies, matched by id. The prompt texts number their entries from 1. An AI answer
 * goes through parseQaJson, then mergeQaResult, which normalises the score and grade before and
 * after folding in the locally matched red-flag phrases, and finally qaResultJson for display. The
 * only shared data are read-only static tables: the default rows and the display field order.
 */
#include "qa/QaModel.h"

#include "common/JsText.h"
#include "qa/CaseFold.h"
#include "store/JsonText.h"
#include "workspace/IndustryPresets.h"

#include <QSet>

#include <algorithm>

#include <cmath>

namespace qy {
namespace {

// These keys are shared by normalizeQaResult and mergeQaResult, so the reads, inserts and removals
// all use the same field names.
const QString kQaScore = QStringLiteral("qa_score");
const QString kRiskFlags = QStringLiteral("risk_flags");
const QString kTimeline = QStringLiteral("enterprise_escalation_timeline");

// An empty IdMaker (the default argument) falls back to newUuid(). A supplied one is called once
// for every new item.
QString makeId(const IdMaker &newId) { return newId ? newId() : newUuid(); }

// A record's text field as JavaScript's String() would show it; absent,
// null and structured values read as empty.
QString textField(const QJsonObject &o, QLatin1String name)
{
    // A stored id of 7 reads as "7" through jsNumberText, and true reads as "true". Null, arrays
    // and objects fall through to the empty return.
    const QJsonValue v = o.value(name);
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return jsNumberText(v.toDouble());
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString();
}

// Keeps NaN or Infinity from toJsNumber out of weights and scores, so rubricTotal and the grade
// bands only ever see finite numbers.
double finiteOrZero(double x) { return std::isfinite(x) ? x : 0.0; }

// A decimal literal once trimmed: optional sign, digits with an optional
// fraction (or a fraction alone), optional exponent.
bool isDecimalText(QStringView s)
{
    qsizetype i = 0;
    const qsizetype n = s.size();
    // The lambda checks its bounds, so the scanner can call it at the end of the text without
    // checking first.
    const auto digit = [&](qsizetype k) { return k < n && s[k] >= u'0' && s[k] <= u'9'; };
    if (i < n && (s[i] == u'+' || s[i] == u'-'))
        ++i;
    qsizetype intDigits = 0, fracDigits = 0;
    while (digit(i)) {
        ++i;
        ++intDigits;
    }
    if (i < n && s[i] == u'.') {
        ++i;
        while (digit(i)) {
            ++i;
            ++fracDigits;
        }
    }
    // A bare sign or a lone dot has no digits at all, so "+", "." and "-." are rejected.
    if (intDigits + fracDigits == 0)
        return false;
    // The exponent must have at least one digit: "1e" and "1e+" fail, while "1e2" and "2.5E-1"
    // pass.
    if (i < n && (s[i] == u'e' || s[i] == u'E')) {
        ++i;
        if (i < n && (s[i] == u'+' || s[i] == u'-'))
            ++i;
        if (!digit(i))
            return false;
        while (digit(i))
            ++i;
    }
    // Any leftover character fails. For "0x5A" the scan stops at 'x' after one digit, so i is 1
    // against a length of 4.
    return i == n;
}

// The list is taken by value and every element with a matching id is removed, duplicates included.
// An unknown id returns the list unchanged.
template<typename T>
QList<T> withoutId(QList<T> list, const QString &id)
{
    list.removeIf([&](const T &x) { return x.id == id; });
    return list;
}

} // namespace

// ---- records ----------------------------------------------------------------

RubricItem rubricItemFromJson(const QJsonObject &o)
{
    RubricItem item;
    item.id = textField(o, QLatin1String("id"));
    item.name = textField(o, QLatin1String("name"));
    // A weight that toJsNumber cannot turn into a finite number ends up as 0. Every other field
    // goes through textField.
    item.weight = finiteOrZero(toJsNumber(o.value(QLatin1String("weight"))));
    item.description = textField(o, QLatin1String("description"));
    return item;
}

RedFlagRule redFlagRuleFromJson(const QJsonObject &o)
{
    RedFlagRule rule;
    rule.id = textField(o, QLatin1String("id"));
    rule.phrase = textField(o, QLatin1String("phrase"));
    rule.severity = textField(o, QLatin1String("severity"));
    rule.category = textField(o, QLatin1String("category"));
    rule.guidance = textField(o, QLatin1String("guidance"));
    return rule;
}

Rubric rubricFromJson(const QJsonArray &a)
{
    Rubric out;
    // Non-object entries are skipped, so the result can be shorter than the input. The remaining
    // entries keep their order.
    for (const QJsonValue &v : a) {
        if (v.isObject())
            out.append(rubricItemFromJson(v.toObject()));
    }
    return out;
}

RedFlagRules redFlagRulesFromJson(const QJsonArray &a)
{
    RedFlagRules out;
    for (const QJsonValue &v : a) {
        if (v.isObject())
            out.append(redFlagRuleFromJson(v.toObject()));
    }
    return out;
}

QJsonObject toJson(const RubricItem &item)
{
    // Every field is written, empty ones included, so reading the object back with
    // rubricItemFromJson gives the same texts and weight.
    return QJsonObject{{QStringLiteral("id"), item.id},
                       {QStringLiteral("name"), item.name},
                       {QStringLiteral("weight"), item.weight},
                       {QStringLiteral("description"), item.description}};
}

QJsonObject toJson(const RedFlagRule &rule)
{
    return QJsonObject{{QStringLiteral("id"), rule.id},
                       {QStringLiteral("phrase"), rule.phrase},
                       {QStringLiteral("severity"), rule.severity},
                       {QStringLiteral("category"), rule.category},
                       {QStringLiteral("guidance"), rule.guidance}};
}

QJsonArray rubricToJson(const Rubric &rubric)
{
    QJsonArray a;
    for (const RubricItem &item : rubric)
        a.append(toJson(item));
    return a;
}

QJsonArray redFlagRulesToJson(const RedFlagRules &rules)
{
    QJsonArray a;
    for (const RedFlagRule &rule : rules)
        a.append(toJson(rule));
    return a;
}

Rubric defaultRubric(const IdMaker &newId)
{
    struct Row
    {
        const char *name;
        double weight;
        const char *description;
    };
    // The default weights add up to 100 (30+25+25+20), so rubricTotal of a fresh default rubric is
    // 100.
    static const Row rows[] = {
        {"Accuracy", 30, "Notes accurately reflect the call and do not invent details."},
        {"Completeness", 25, "All critical steps, findings, next actions, and outcomes are captured."},
        {"Compliance", 25, "Agent language follows policy and avoids risky or prohibited phrasing."},
        {"Clarity", 20, "The note is readable, concise, and ticket-ready."},
    };
    Rubric out;
    // makeId is called once per row, so each default item gets its own id.
    for (const Row &r : rows)
        out.append({makeId(newId), QString::fromLatin1(r.name), r.weight, QString::fromLatin1(r.description)});
    return out;
}

RedFlagRules defaultRedFlagRules(const IdMaker &newId)
{
    struct Row
    {
        const char *phrase, *severity, *category, *guidance;
    };
    static const Row rows[] = {
        {"guaranteed refund", "high", "compliance", "Avoid promising refunds unless policy explicitly allows it."},
        {"I promise", "medium", "risk", "Replace promise language with factual next-step wording."},
        {"customer was angry", "low", "tone", "Prefer objective behavior descriptions over emotional labeling."},
    };
    RedFlagRules out;
    for (const Row &r : rows)
        out.append({makeId(newId), QString::fromLatin1(r.phrase), QString::fromLatin1(r.severity),
                    QString::fromLatin1(r.category), QString::fromLatin1(r.guidance)});
    return out;
}

Rubric presetRubric(const IndustryPreset &preset, const IdMaker &newId)
{
    Rubric out;
    // Names, weights and descriptions are copied in the preset's order. Only the ids are new.
    for (const PresetRubricItem &p : preset.rubric)
        out.append({makeId(newId), p.name, p.weight, p.description});
    return out;
}

RedFlagRules presetRedFlagRules(const IndustryPreset &preset, const IdMaker &newId)
{
    RedFlagRules out;
    for (const PresetRedFlag &p : preset.redFlags)
        out.append({makeId(newId), p.phrase, p.severity, p.category, p.guidance});
    return out;
}

RubricItem newRubricItem(const QString &id)
{
    // A new item's weight of 10 counts in rubricTotal at once, so a default rubric of 100 becomes
    // 110 after one addRubricItem.
    return {id, QStringLiteral("New Rubric Item"), 10,
            QStringLiteral("Describe how this scoring area should be judged.")};
}

RedFlagRule newRedFlagRule(const QString &id)
{
    // The phrase starts blank. matchRedFlags skips blank phrases, so the new rule matches nothing
    // until a phrase is typed.
    return {id, QString(), QStringLiteral("medium"), QStringLiteral("risk"), QString()};
}

// ---- editing ------------------------------------------------------------------

Rubric addRubricItem(Rubric rubric, const QString &id)
{
    rubric.append(newRubricItem(id));
    return rubric;
}

Rubric setRubricField(Rubric rubric, const QString &id, RubricField field, const QString &value)
{
    // The loop does not stop at the first match: every item sharing the id is updated. An unknown
    // id returns an unchanged copy.
    for (RubricItem &item : rubric) {
        if (item.id != id)
            continue;
        switch (field) {
        case RubricField::Name:
            item.name = value;
            break;
        case RubricField::Weight:
            // "12.5" becomes 12.5, while empty or unreadable text becomes 0 through finiteOrZero.
            item.weight = finiteOrZero(toJsNumber(QStringView(value)));
            break;
        case RubricField::Description:
            item.description = value;
            break;
        }
    }
    return rubric;
}

Rubric removeRubricItem(Rubric rubric, const QString &id) { return withoutId(std::move(rubric), id); }

RedFlagRules addRedFlagRule(RedFlagRules rules, const QString &id)
{
    rules.append(newRedFlagRule(id));
    return rules;
}

RedFlagRules setRedFlagField(RedFlagRules rules, const QString &id, RedFlagField field, const QString &value)
{
    // Values are stored exactly as typed. The severity is not checked against low, medium or high.
    for (RedFlagRule &rule : rules) {
        if (rule.id != id)
            continue;
        switch (field) {
        case RedFlagField::Phrase:
            rule.phrase = value;
            break;
        case RedFlagField::Severity:
            rule.severity = value;
            break;
        case RedFlagField::Category:
            rule.category = value;
            break;
        case RedFlagField::Guidance:
            rule.guidance = value;
            break;
        }
    }
    return rules;
}

RedFlagRules removeRedFlagRule(RedFlagRules rules, const QString &id) { return withoutId(std::move(rules), id); }

// ---- prompt texts -------------------------------------------------------------

QString rubricText(const Rubric &rubric)
{
    QString out;
    // Numbering starts at 1 and the line feed goes only between entries, so there is no trailing
    // newline and an empty rubric gives "".
    for (qsizetype i = 0; i < rubric.size(); ++i) {
        const RubricItem &item = rubric.at(i);
        if (i > 0)
            out += QLatin1Char('\n');
        // For example, a first item {Accuracy, 30, ""} gives "1. Accuracy (30 pts) - No
        // description". The weight is printed in JavaScript's shortest number form, so 12.5 stays
        // 12.5.
        out += QString::number(i + 1) + QStringLiteral(". ") + item.name + QStringLiteral(" (")
            + jsNumberText(item.weight) + QStringLiteral(" pts) - ")
            + (item.description.isEmpty() ? QStringLiteral("No description") : item.description);
    }
    return out;
}

QString redFlagText(const RedFlagRules &rules)
{
    QString out;
    for (qsizetype i = 0; i < rules.size(); ++i) {
        const RedFlagRule &r = rules.at(i);
        if (i > 0)
            out += QLatin1Char('\n');
        out += QString::number(i + 1) + QStringLiteral(". Phrase: \"") + r.phrase + QStringLiteral("\" | Severity: ")
            + r.severity + QStringLiteral(" | Category: ") + r.category + QStringLiteral(" | Guidance: ")
            + (r.guidance.isEmpty() ? QStringLiteral("No guidance") : r.guidance);
    }
    return out;
}

double rubricTotal(const Rubric &rubric)
{
    // Weights are summed as stored, with no normalising, so the total can be 0 or anything else.
    double total = 0;
    for (const RubricItem &item : rubric)
        total += item.weight;
    return total;
}

QString buildQaPrompt(QStringView transcript, QStringView wrapNotes, QStringView policy)
{
    QString p;
    // The extra capacity is for the fixed lines, so the appends below rarely need to reallocate.
    p.reserve(transcript.size() + wrapNotes.size() + policy.size() + 1200);
    p += QLatin1String("You are a QA Manager grading a customer support call.\n\n");
    // A blank policy leaves out the whole policy section, separator included. A non-blank policy
    // is trimmed, while the transcript and notes go in untrimmed.
    if (!isBlank(policy)) {
        p += QLatin1String("COMPANY POLICY / QA RUBRIC (authoritative):\n");
        p += jsTrimmedView(policy);
        p += QLatin1String("\n\n---\n");
    }
    p += QLatin1String("\nInputs:\n1) Transcript (ground truth):\n");
    p += transcript;
    p += QLatin1String("\n\n2) Agent Wrap Notes:\n");
    p += wrapNotes;
    p += QLatin1String(
        "\n\nTask:\n"
        "- Grade the agent's wrap notes against the transcript AND the company policy/rubric.\n"
        "- Identify missed required steps, policy violations, risky statements, and coaching opportunities.\n"
        "- Return ONLY valid JSON.\n"
        "\n"
        "JSON schema:\n"
        "{\n"
        "  \"qa_score\": number,\n"
        "  \"grade\": string,\n"
        "  \"confidence\": number,\n"
        "  \"missing_steps\": string[],\n"
        "  \"compliance_flags\": string[],\n"
        "  \"risk_flags\": string[],\n"
        "  \"coaching_notes\": string[]\n"
        "}");
    // The transcript or notes may begin or end the text only in theory (the
    // fixed lines surround them), but the whole is trimmed as promised.
    return jsTrim(p);
}

// ---- the answer ---------------------------------------------------------------

std::optional<QJsonObject> parseQaJson(QStringView answer)
{
    // The braced span is a retry for text that is not JSON at all (prose or
    // a fenced block around the object); an answer that is JSON of another
    // kind stays what it is.
    if (const auto whole = parseAnyJson(answer))
        return whole->isObject() ? std::optional<QJsonObject>(whole->toObject()) : std::nullopt;
    // Taking the first '{' and the last '}' keeps nested objects whole and drops prose or fences
    // around them. "x {a} y {b}" spans both objects, fails to parse and gives no answer.
    const qsizetype first = answer.indexOf(u'{');
    const qsizetype last = answer.lastIndexOf(u'}');
    // The check last <= first also rejects text where the only '}' comes before the first '{'.
    if (first < 0 || last <= first)
        return std::nullopt;
    if (const auto span = parseAnyJson(answer.sliced(first, last - first + 1)); span && span->isObject())
        return span->toObject();
    return std::nullopt;
}

double readQaScore(const QJsonValue &v)
{
    // Starting at 0 means booleans, null, arrays and objects all read as 0 without a branch of
    // their own.
    double n = 0;
    if (v.isDouble())
        n = v.toDouble();
    else if (v.isString()) {
        const QString text = v.toString();
        const QStringView trimmed = jsTrimmedView(text);
        // Only texts that pass isDecimalText reach toJsNumber, so "0x5A", "Infinity" and "" read
        // as 0 instead of whatever toJsNumber would make of them.
        if (isDecimalText(trimmed))
            n = toJsNumber(trimmed);
    }
    return finiteOrZero(n);
}

int clampScore(double score)
{
    // A NaN would pass straight through std::clamp, and converting it to int is undefined, so
    // non-finite scores become 0 first.
    if (!std::isfinite(score))
        return 0;
    // The score is rounded before clamping: 89.5 gives 90 (an A), -3 gives 0, and 104.2 gives 100.
    return int(std::clamp(jsRound(score), 0.0, 100.0));
}

int clampScore(const QJsonValue &v) { return clampScore(readQaScore(v)); }

QString gradeLetter(double score)
{
    // The thresholds compare the raw value: gradeLetter(89.9) is "B", while
    // formatGradeDisplay(89.9) clamps to 90 first and shows "A - Excellent".
    if (score >= 90)
        return QStringLiteral("A");
    if (score >= 80)
        return QStringLiteral("B");
    if (score >= 70)
        return QStringLiteral("C");
    if (score >= 60)
        return QStringLiteral("D");
    return QStringLiteral("F");
}

QString describeGrade(double score)
{
    // Clamping first makes the description match the rounded score stored in qa_score.
    const int s = clampScore(score);
    if (s >= 90)
        return QStringLiteral("Excellent");
    if (s >= 80)
        return QStringLiteral("Good");
    if (s >= 70)
        return QStringLiteral("Satisfactory with coaching opportunities");
    if (s >= 60)
        return QStringLiteral("Needs improvement");
    return QStringLiteral("Failing - immediate attention required");
}

QString formatGradeDisplay(double score)
{
    const int s = clampScore(score);
    // The letter and the description both use the same clamped s, so they always agree. For
    // example, 89.6 becomes 90 and gives "A - Excellent".
    return gradeLetter(s) + QStringLiteral(" - ") + describeGrade(s);
}

QString toneForScore(double score)
{
    // The tone bands are not the grade bands: 78 is a C, but its tone is "neutral".
    if (score >= 90)
        return QStringLiteral("success");
    if (score >= 75)
        return QStringLiteral("neutral");
    if (score >= 60)
        return QStringLiteral("warning");
    return QStringLiteral("danger");
}

AuditBand auditBand(double score)
{
    // There are three bands: 85 is a B, yet it falls in "passing", and 65 falls in "needs_help".
    if (score >= 90)
        return {QStringLiteral("high"), QStringLiteral("A / High Performing"), QStringLiteral("success")};
    if (score >= 70)
        return {QStringLiteral("passing"), QStringLiteral("B-C / Passing"), QStringLiteral("warning")};
    return {QStringLiteral("needs_help"), QStringLiteral("D-F / Recommend Coaching"), QStringLiteral("danger")};
}

QString teamScoreSummary(double averageScore, int auditCount)
{
    const int s = clampScore(averageScore);
    QString verdict;
    // A count of zero or less wins over any average, yet the number and letter are still printed:
    // an average of 0 gives "0% No team audits yet • F".
    if (auditCount <= 0)
        verdict = QStringLiteral("No team audits yet");
    else if (s >= 90)
        verdict = QStringLiteral("Team is performing strongly");
    else if (s >= 80)
        verdict = QStringLiteral("Team is performing well");
    else if (s >= 70)
        verdict = QStringLiteral("Team is passing with coaching opportunities");
    else if (s >= 60)
        verdict = QStringLiteral("Team needs improvement");
    else
        verdict = QStringLiteral("Team needs much needed improvement");
    // For example, an average of 84.6 over 5 audits gives "85% Team is performing well • B".
    return QString::number(s) + QStringLiteral("% ") + verdict + QStringLiteral(" • ") + gradeLetter(s);
}

QJsonObject normalizeQaResult(QJsonObject result)
{
    // A missing or unreadable score becomes 0, which is graded F. The inserts overwrite any grade
    // text the AI sent.
    const int score = clampScore(result.value(kQaScore));
    result.insert(kQaScore, score);
    result.insert(QStringLiteral("grade"), gradeLetter(score));
    result.insert(QStringLiteral("grade_description"), describeGrade(score));
    result.insert(QStringLiteral("grade_display"), formatGradeDisplay(score));
    return result;
}

RedFlagRules matchRedFlags(QStringView notes, const RedFlagRules &rules)
{
    RedFlagRules out;
    if (rules.isEmpty())
        return out;
    const QString lowered = casefold::lower(notes);
    for (const RedFlagRule &rule : rules) {
        // A rule whose phrase is still blank (just added in the editor) would
        // match every note; it waits until the manager types its phrase.
        if (isBlank(rule.phrase))
            continue;
        if (lowered.contains(casefold::lower(rule.phrase)))
            out.append(rule);
    }
    return out;
}

QString triggeredFlagText(const RedFlagRule &rule)
{
    return QStringLiteral("Triggered phrase \"") + rule.phrase + QStringLiteral("\" (") + rule.severity
        + QLatin1Char('/') + rule.category + QLatin1Char(')');
}

QJsonObject mergeQaResult(const QJsonObject &parsed, QStringView notes, const RedFlagRules &rules,
                          const std::optional<QJsonObject> &timeline)
{
    // Normalising here clamps qa_score and sets the grades before the flags are merged in.
    QJsonObject result = normalizeQaResult(parsed);
    QJsonArray flags;
    QSet<QString> seenTexts;
    QList<QJsonValue> seenOther; // non-text entries are rare; compared one by one
    // Keeps the first occurrence of each entry in its original order. Texts are checked through
    // the set, other values by a linear search of seenOther.
    const auto add = [&](const QJsonValue &v) {
        if (v.isString()) {
            const QString s = v.toString();
            if (seenTexts.contains(s))
                return;
            seenTexts.insert(s);
        } else {
            if (seenOther.contains(v))
                return;
            seenOther.append(v);
        }
        flags.append(v);
    };
    const QJsonValue aiFlags = result.value(kRiskFlags);
    // A risk_flags value that is not a list, such as a single string, is dropped, and only the
    // matched rule texts remain.
    if (aiFlags.isArray()) {
        const QJsonArray a = aiFlags.toArray();
        seenTexts.reserve(a.size() + rules.size());
        for (const QJsonValue &v : a)
            add(v);
    }
    // Triggered texts come after the AI's entries. A text equal to an AI entry, or two rules with
    // the same phrase, severity and category, appear only once.
    for (const RedFlagRule &rule : matchRedFlags(notes, rules))
        add(triggeredFlagText(rule));
    result.insert(kRiskFlags, flags);
    // The removal is unconditional, so an AI-supplied timeline never survives. A timeline appears
    // only when the caller passes one.
    result.remove(kTimeline);
    if (timeline)
        result.insert(kTimeline, *timeline);
    // The score is already clamped, so this pass recomputes the same qa_score and grade fields it
    // found.
    return normalizeQaResult(result);
}

QJsonArray resultList(const QJsonObject &result, QLatin1String field)
{
    const QJsonValue v = result.value(field);
    return v.isArray() ? v.toArray() : QJsonArray();
}

QString resultEntryText(const QJsonValue &v)
{
    // Null prints as "null" rather than empty, so a null entry still shows in lists. Arrays and
    // objects fall through to compact JSON.
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return jsNumberText(v.toDouble());
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.isNull())
        return QStringLiteral("null");
    return jsonStringify(v);
}

const QStringList &qaResultFieldOrder()
{
    // One list covers both the result's own keys and the timeline's nested keys, so a name like
    // "severity" inside the timeline is ordered by this same list.
    static const QStringList order = {
        // the answer's own fields in the order the prompt asks for them
        QStringLiteral("qa_score"), QStringLiteral("grade"), QStringLiteral("confidence"),
        QStringLiteral("missing_steps"), QStringLiteral("compliance_flags"), QStringLiteral("risk_flags"),
        QStringLiteral("coaching_notes"), QStringLiteral("grade_description"), QStringLiteral("grade_display"),
        QStringLiteral("enterprise_escalation_timeline"),
        // the timeline record and its evidence entries
        QStringLiteral("firstEscalationRequestAt"), QStringLiteral("domesticTransferAt"),
        QStringLiteral("escalationDelay"), QStringLiteral("severity"), QStringLiteral("timestampEvidence"),
        QStringLiteral("firstEscalationEvidence"), QStringLiteral("domesticTransferEvidence"),
        QStringLiteral("findings"), QStringLiteral("seconds"), QStringLiteral("offset"), QStringLiteral("line"),
        QStringLiteral("lineNumber"),
    };
    return order;
}

QString qaResultJson(const QJsonObject &result) { return prettyJsonOrdered(result, qaResultFieldOrder()); }

} // namespace qy
