#pragma once
// STAND-IN, to be replaced at merge: the QA model (src/qa) owns the QA rubric,
// the red-flag rules, their defaults and their formatted texts. Until it is
// merged, the command-line tool's route-policies command needs the default
// rubric and rules and the two texts, so this minimal private copy provides
// them. When the QA model lands, replace
//   standInDefaultQaRubric()     with the QA model's default rubric,
//   standInDefaultRedFlagRules() with its default red-flag rules,
//   standInRubricText()          with its rubricText(),
//   standInRedFlagText()         with its redFlagText(),
// and delete this file. Nothing in the application uses it.

#include <QJsonArray>
#include <QString>

namespace qy {

// [{id, name, weight, description}] — Accuracy 30, Completeness 25,
// Compliance 25, Clarity 20; each with a fresh random id.
QJsonArray standInDefaultQaRubric();
// [{id, phrase, severity, category, guidance}] — "guaranteed refund",
// "I promise", "customer was angry"; each with a fresh random id.
QJsonArray standInDefaultRedFlagRules();
// "{i}. {name} ({weight} pts) - {description}" per item, "No description"
// when empty; "" for an empty rubric.
QString standInRubricText(const QJsonArray &rubric);
// "{i}. Phrase: \"{phrase}\" | Severity: {severity} | Category: {category} |
// Guidance: {guidance}" per rule, "No guidance" when empty; "" for no rules.
QString standInRedFlagText(const QJsonArray &rules);

} // namespace qy
