/*
 * Builds the default QA rubric and red-flag rules as JSON arrays, and formats any rubric or rule
 * array into numbered plain-text lines. Both formatters read fields through the local text helper.
 * That helper turns strings, numbers and booleans into text, so a malformed entry gives empty
 * pieces in its line instead of failing.
 */
#include "policy/QaPolicyStandIn.h"

#include "common/JsText.h"

#include <QJsonObject>
#include <QStringList>

#include <cmath>

namespace qy {
namespace {

// Missing, null, array and object values all give an empty string.
QString text(const QJsonObject &o, const char *name)
{
    const QJsonValue v = o.value(QLatin1String(name));
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return jsNumberText(v.toDouble());
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString();
}

} // namespace

// Each call makes new ids through newUuid, so two calls never return the same ids. The default
// weights add up to 100.
QJsonArray standInDefaultQaRubric()
{
    QJsonArray out;
    const auto add = [&out](const char *name, int weight, const char *description) {
        out.append(QJsonObject{{QStringLiteral("id"), newUuid()},
                               {QStringLiteral("name"), QString::fromUtf8(name)},
                               {QStringLiteral("weight"), weight},
                               {QStringLiteral("description"), QString::fromUtf8(description)}});
    };
    add("Accuracy", 30, "Notes accurately reflect the call and do not invent details.");
    add("Completeness", 25, "All critical steps, findings, next actions, and outcomes are captured.");
    add("Compliance", 25, "Agent language follows policy and avoids risky or prohibited phrasing.");
    add("Clarity", 20, "The note is readable, concise, and ticket-ready.");
    return out;
}

// Ids are new on each call, as in the rubric.
QJsonArray standInDefaultRedFlagRules()
{
    QJsonArray out;
    const auto add = [&out](const char *phrase, const char *severity, const char *category, const char *guidance) {
        out.append(QJsonObject{{QStringLiteral("id"), newUuid()},
                               {QStringLiteral("phrase"), QString::fromUtf8(phrase)},
                               {QStringLiteral("severity"), QString::fromUtf8(severity)},
                               {QStringLiteral("category"), QString::fromUtf8(category)},
                               {QStringLiteral("guidance"), QString::fromUtf8(guidance)}});
    };
    add("guaranteed refund", "high", "compliance", "Avoid promising refunds unless policy explicitly allows it.");
    add("I promise", "medium", "risk", "Replace promise language with factual next-step wording.");
    add("customer was angry", "low", "tone", "Prefer objective behavior descriptions over emotional labeling.");
    return out;
}

QString standInRubricText(const QJsonArray &rubric)
{
    QStringList lines;
    for (qsizetype i = 0; i < rubric.size(); ++i) {
        const QJsonObject item = rubric.at(i).toObject();
        const QJsonValue w = item.value(QLatin1String("weight"));
        // A missing or null weight counts as 0, and a weight that converts to NaN also prints as
        // "0 pts".
        double weight = w.isUndefined() || w.isNull() ? 0 : toJsNumber(w);
        if (std::isnan(weight))
            weight = 0;
        QString description = text(item, "description");
        if (description.isEmpty())
            description = QStringLiteral("No description");
        // Numbering is 1-based from the array index. {name "Accuracy", weight 30} at index 0 gives
        // "1. Accuracy (30 pts) - …". An empty name leaves "1.  (30 pts)".
        lines.append(QStringLiteral("%1. ").arg(i + 1) + text(item, "name") + QStringLiteral(" (")
                     + jsNumberText(weight) + QStringLiteral(" pts) - ") + description);
    }
    return lines.join(u'\n');
}

QString standInRedFlagText(const QJsonArray &rules)
{
    QStringList lines;
    for (qsizetype i = 0; i < rules.size(); ++i) {
        const QJsonObject rule = rules.at(i).toObject();
        QString guidance = text(rule, "guidance");
        if (guidance.isEmpty())
            guidance = QStringLiteral("No guidance");
        // Only guidance has a fallback. A missing phrase, severity or category leaves an empty
        // slot, such as `Phrase: ""`.
        lines.append(QStringLiteral("%1. Phrase: \"").arg(i + 1) + text(rule, "phrase")
                     + QStringLiteral("\" | Severity: ") + text(rule, "severity") + QStringLiteral(" | Category: ")
                     + text(rule, "category") + QStringLiteral(" | Guidance: ") + guidance);
    }
    return lines.join(u'\n');
}

} // namespace qy
