// The audit model: score reading and bands, answer parsing, the red-flag
// merge, the prompt texts and the stored rubric and rules.
#include "qa/QaModel.h"
#include "qa/QaRubricStore.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"
#include "support/TestProfile.h"
#include "workspace/IndustryPresets.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace qy;

namespace {

// Wraps the text in a one-element JSON array and returns that element, so a list or object literal
// can be written as text; text that fails to parse gives an empty array, whose at(0) is an
// undefined value.
QJsonValue json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

// Each call makes its own shared counter, so the ids from one maker run "id-1", "id-2" and so on,
// and two makers never share a sequence; the shared_ptr keeps the count alive in every copy of the
// lambda.
IdMaker counter()
{
    auto n = std::make_shared<int>(0);
    return [n] { return QStringLiteral("id-%1").arg(++*n); };
}

// The rule's id is "r-" plus the phrase, its guidance is empty, and severity and category default
// to medium and risk, which is the text triggeredFlagText and redFlagText print in the checks
// below.
RedFlagRule rule(const QString &phrase, const QString &severity = QStringLiteral("medium"),
                 const QString &category = QStringLiteral("risk"))
{
    return {QStringLiteral("r-") + phrase, phrase, severity, category, QString()};
}

} // namespace

// Data-driven tests of the pure audit functions, plus one test of the stored rubric and rules on a
// fresh profile; each *_data slot supplies the rows for the slot of the same name without the
// suffix.
class TestQaModel : public QObject
{
    Q_OBJECT
private slots:
    void scores_data();
    void scores();
    void bands_data();
    void bands();
    void teamSummary_data();
    void teamSummary();
    void parseAnswer_data();
    void parseAnswer();
    void normaliseReplacesTheAiGrade();
    void mergeRedFlags();
    void promptTexts();
    void gradingPrompt();
    void editing();
    void storedRubricAndRules();
};

// Numbers round half up and clamp to 0..100, and numeric text may be padded, signed or in exponent
// form; anything else scores 0: hex, trailing words, Infinity, booleans, null, undefined, lists
// and objects.
void TestQaModel::scores_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<int>("score");
    // 89.6 rounds to 90, and " 72.5 " is trimmed and then rounded half upward to 73, not to the
    // even 72.
    QTest::newRow("89.6 rounds up") << QJsonValue(89.6) << 90;
    QTest::newRow("text 85") << QJsonValue(QStringLiteral("85")) << 85;
    QTest::newRow("140 clamps") << QJsonValue(140) << 100;
    QTest::newRow("-5 clamps") << QJsonValue(-5) << 0;
    QTest::newRow("half goes up") << QJsonValue(QStringLiteral(" 72.5 ")) << 73;
    // "1e2" reads as 100 and "+.5e2" as 0.5 × 100 = 50, so the text reader accepts a leading sign,
    // a missing integer part and an exponent.
    QTest::newRow("exponent text") << QJsonValue(QStringLiteral("1e2")) << 100;
    QTest::newRow("signed fraction text") << QJsonValue(QStringLiteral("+.5e2")) << 50;
    QTest::newRow("empty text") << QJsonValue(QString()) << 0;
    QTest::newRow("blank text") << QJsonValue(QStringLiteral("   ")) << 0;
    // Hex and text followed by words both give 0 rather than a partial read, so the whole trimmed
    // text must be one decimal number.
    QTest::newRow("hex text") << QJsonValue(QStringLiteral("0x5A")) << 0;
    QTest::newRow("text with words") << QJsonValue(QStringLiteral("85 points")) << 0;
    QTest::newRow("Infinity text") << QJsonValue(QStringLiteral("Infinity")) << 0;
    QTest::newRow("true") << QJsonValue(true) << 0;
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << 0;
    QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << 0;
    // A list that holds a valid score still scores 0: only the value itself is read, never what it
    // contains.
    QTest::newRow("list") << json("[90]") << 0;
    QTest::newRow("object") << json(R"({"v":90})") << 0;
}

void TestQaModel::scores()
{
    QFETCH(QJsonValue, value);
    QFETCH(int, score);
    QCOMPARE(clampScore(value), score);
}

// The rows sit on both sides of each threshold the table shows: tone turns from neutral to warning
// between 75 and 74, the band from passing to needs_help between 74 and 60, and the letter from D
// to F between 60 and 59.
void TestQaModel::bands_data()
{
    QTest::addColumn<double>("score");
    QTest::addColumn<QString>("letter");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("tone");
    QTest::addColumn<QString>("band");
    QTest::newRow("90") << 90.0 << "A" << "Excellent" << "success" << "high";
    // 89.9 is compared unrounded, so it gets the letter B yet the description "Excellent": the
    // description's cut lies below 90 while the letter A needs a full 90.
    QTest::newRow("89.9 compares unrounded") << 89.9 << "B" << "Excellent" << "neutral" << "passing";
    QTest::newRow("80") << 80.0 << "B" << "Good" << "neutral" << "passing";
    QTest::newRow("75") << 75.0 << "C" << "Satisfactory with coaching opportunities" << "neutral" << "passing";
    QTest::newRow("74") << 74.0 << "C" << "Satisfactory with coaching opportunities" << "warning" << "passing";
    QTest::newRow("60") << 60.0 << "D" << "Needs improvement" << "warning" << "needs_help";
    QTest::newRow("59") << 59.0 << "F" << "Failing - immediate attention required" << "danger" << "needs_help";
}

void TestQaModel::bands()
{
    QFETCH(double, score);
    QFETCH(QString, letter);
    QFETCH(QString, description);
    QFETCH(QString, tone);
    QFETCH(QString, band);
    QCOMPARE(gradeLetter(score), letter);
    QCOMPARE(describeGrade(score), description);
    QCOMPARE(toneForScore(score), tone);
    QCOMPARE(auditBand(score).key, band);
    // Fixed checks run with every row: the display joins letter and description with " - ", and
    // auditBand also carries a label and a tone; 72 is already warning, and 10 falls in the lowest
    // band, labelled "D-F".
    QCOMPARE(formatGradeDisplay(85), QStringLiteral("B - Good"));
    QCOMPARE(auditBand(95).label, QStringLiteral("A / High Performing"));
    QCOMPARE(auditBand(72).tone, QStringLiteral("warning"));
    QCOMPARE(auditBand(10).label, QStringLiteral("D-F / Recommend Coaching"));
}

// Each line is the rounded average with "%", a message, a bullet and a letter; a count of zero
// gives the "no audits" message with the letter F.
void TestQaModel::teamSummary_data()
{
    QTest::addColumn<double>("average");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("line");
    QTest::newRow("no audits") << 0.0 << 0 << QStringLiteral("0% No team audits yet • F");
    // 89.9 is rounded to 90 before the letter is picked, so here it reads A, unlike in bands(),
    // where 89.9 is a B.
    QTest::newRow("89.9 rounds first") << 89.9 << 3 << QStringLiteral("90% Team is performing strongly • A");
    QTest::newRow("well") << 80.0 << 2 << QStringLiteral("80% Team is performing well • B");
    // 70.4 rounds down to 70, which stays in the passing message with the letter C.
    QTest::newRow("passing") << 70.4 << 2 << QStringLiteral("70% Team is passing with coaching opportunities • C");
    QTest::newRow("needs improvement") << 60.0 << 1 << QStringLiteral("60% Team needs improvement • D");
    QTest::newRow("much needed") << 12.0 << 1 << QStringLiteral("12% Team needs much needed improvement • F");
}

void TestQaModel::teamSummary()
{
    QFETCH(double, average);
    QFETCH(int, count);
    QFETCH(QString, line);
    QCOMPARE(teamScoreSummary(average, count), line);
}

// An answer parses when it holds exactly one JSON object, whether bare, inside a fenced block or
// surrounded by prose; two objects, no braces, a bare number, a list, true, null, a JSON string
// and empty text all fail.
void TestQaModel::parseAnswer_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("score");
    QTest::newRow("plain object") << QStringLiteral(R"( {"qa_score": 91} )") << true << 91;
    QTest::newRow("fenced block") << QStringLiteral("Here you go:\n```json\n{\"qa_score\": 64, \"risk_flags\": []}\n```\n")
                                  << true << 64;
    // The score arrives as the text "77"; the test reads it through clampScore, which accepts
    // numeric text.
    QTest::newRow("prose around") << QStringLiteral(R"(Result: {"qa_score": "77"} hope it helps)") << true << 77;
    // Two separate objects fail instead of one being picked, so the answer must hold a single
    // object.
    QTest::newRow("two objects") << QStringLiteral(R"({"a":1} and {"b":2})") << false << 0;
    QTest::newRow("no braces") << QStringLiteral("I could not grade this call.") << false << 0;
    QTest::newRow("bare number") << QStringLiteral("85") << false << 0;
    QTest::newRow("list of objects") << QStringLiteral(R"([{"qa_score": 85}])") << false << 0;
    QTest::newRow("true") << QStringLiteral("true") << false << 0;
    QTest::newRow("null") << QStringLiteral("null") << false << 0;
    // A JSON string whose content looks like an object still fails: the parsed value itself must
    // be an object.
    QTest::newRow("json string") << QStringLiteral(R"("{\"qa_score\": 85}")") << false << 0;
    QTest::newRow("empty") << QString() << false << 0;
}

void TestQaModel::parseAnswer()
{
    QFETCH(QString, answer);
    QFETCH(bool, ok);
    QFETCH(int, score);
    // parseQaJson returns an optional object; the score is read only when parsing worked, since a
    // failed row has nothing to read.
    const auto parsed = parseQaJson(answer);
    QCOMPARE(parsed.has_value(), ok);
    if (ok)
        QCOMPARE(clampScore(parsed->value(QLatin1String("qa_score"))), score);
}

// The grade, description and display are recomputed from qa_score, so 72 turns the answer's "A+"
// into C, while unknown keys such as "extra" pass through untouched.
void TestQaModel::normaliseReplacesTheAiGrade()
{
    const QJsonObject r = normalizeQaResult(QJsonObject{{"qa_score", 72}, {"grade", "A+"}, {"extra", "kept"}});
    QCOMPARE(r.value("grade").toString(), QStringLiteral("C"));
    QCOMPARE(r.value("grade_description").toString(), QStringLiteral("Satisfactory with coaching opportunities"));
    QCOMPARE(r.value("grade_display").toString(), QStringLiteral("C - Satisfactory with coaching opportunities"));
    QCOMPARE(r.value("extra").toString(), QStringLiteral("kept"));
    // An empty object gets qa_score 0 written in (toInt(-1) would return -1 if the key were
    // absent), along with the failing description.
    const QJsonObject missing = normalizeQaResult(QJsonObject{});
    QCOMPARE(missing.value("qa_score").toInt(-1), 0);
    QCOMPARE(missing.value("grade_description").toString(), QStringLiteral("Failing - immediate attention required"));
}

// Four rules: two that match, one with a blank phrase, and one whose phrase is not in the notes.
void TestQaModel::mergeRedFlags()
{
    const RedFlagRules rules = {rule("I promise"), rule("legal", "medium", "legal_risk"), rule("   "),
                                rule("guaranteed refund", "high", "compliance")};
    const QString notes = QStringLiteral("Agent said I PROMISE it is not illegal.");
    const RedFlagRules matched = matchRedFlags(notes, rules);
    QCOMPARE(matched.size(), 2); // a blank phrase never matches; "legal" is a substring of "illegal"
    QCOMPARE(matched.at(0).phrase, QStringLiteral("I promise"));
    // A hit is written as Triggered phrase "<phrase>" (<severity>/<category>), the same text the
    // AI may already send, which lets the merge spot duplicates.
    QCOMPARE(triggeredFlagText(matched.at(0)), QStringLiteral("Triggered phrase \"I promise\" (medium/risk)"));

    // mergeQaResult stores the timeline passed in, in place of whatever the AI put under
    // enterprise_escalation_timeline.
    const QJsonObject timeline{{"severity", "Low delay"}};
    QJsonObject parsed{{"qa_score", "88"},
                       {"risk_flags", QJsonArray{"Triggered phrase \"I promise\" (medium/risk)", "Tone", "Tone", 3}},
                       {"enterprise_escalation_timeline", "from the AI"}};
    QJsonObject merged = mergeQaResult(parsed, notes, rules, timeline);
    QCOMPARE(merged.value("risk_flags").toArray(),
             (QJsonArray{"Triggered phrase \"I promise\" (medium/risk)", "Tone", 3,
                         "Triggered phrase \"legal\" (medium/legal_risk)"}));
    QCOMPARE(merged.value("enterprise_escalation_timeline").toObject(), timeline);
    // The text "88" becomes the number 88 and the grade is recomputed to B, so the merge also
    // normalises the result.
    QCOMPARE(merged.value("qa_score").toInt(), 88);
    QCOMPARE(merged.value("grade").toString(), QStringLiteral("B"));

    // Not a list from the AI: only the local hits; no timeline given: none kept.
    parsed.insert("risk_flags", "none");
    // Passing std::nullopt as the timeline leaves the key out entirely instead of writing null.
    merged = mergeQaResult(parsed, QStringLiteral("clean note"), rules, std::nullopt);
    QCOMPARE(merged.value("risk_flags").toArray(), QJsonArray());
    QVERIFY(!merged.contains("enterprise_escalation_timeline"));
    // resultList gives an empty array for a key the result does not hold.
    QCOMPARE(resultList(merged, QLatin1String("missing_steps")), QJsonArray());
}

// The prompt lists number their items from 1 and show weights in "pts"; a missing description or
// guidance prints a fixed placeholder, and an empty list prints nothing at all.
void TestQaModel::promptTexts()
{
    const IdMaker ids = counter();
    // The default weights 30 + 25 + 25 + 20 make the 100 that rubricTotal reports just below.
    QCOMPARE(rubricText(defaultRubric(ids)),
             QStringLiteral("1. Accuracy (30 pts) - Notes accurately reflect the call and do not invent details.\n"
                            "2. Completeness (25 pts) - All critical steps, findings, next actions, and outcomes are "
                            "captured.\n"
                            "3. Compliance (25 pts) - Agent language follows policy and avoids risky or prohibited "
                            "phrasing.\n"
                            "4. Clarity (20 pts) - The note is readable, concise, and ticket-ready."));
    QCOMPARE(rubricTotal(defaultRubric(ids)), 100.0);
    QCOMPARE(redFlagText(defaultRedFlagRules(ids)).section(QLatin1Char('\n'), 1, 1),
             QStringLiteral("2. Phrase: \"I promise\" | Severity: medium | Category: risk | Guidance: Replace promise "
                            "language with factual next-step wording."));
    // A weight of 12.5 prints without trailing zeros, and an empty description prints "No
    // description".
    QCOMPARE(rubricText({{"x", "Tone", 12.5, QString()}}), QStringLiteral("1. Tone (12.5 pts) - No description"));
    QCOMPARE(redFlagText({rule("oops")}),
             QStringLiteral("1. Phrase: \"oops\" | Severity: medium | Category: risk | Guidance: No guidance"));
    QCOMPARE(rubricText({}), QString());
    QCOMPARE(redFlagText({}), QString());
    // Each preset totals 100 and its items get fresh ids.
    for (const IndustryPreset &p : industryPresets()) {
        // Each preset's weights add up to 100, and each preset brings exactly three red-flag
        // rules.
        QCOMPARE(rubricTotal(presetRubric(p, ids)), 100.0);
        QCOMPARE(presetRedFlagRules(p, ids).size(), 3);
    }
    // Without an id maker, defaultRubric still gives fresh ids, so two calls produce different ids
    // for the same first item.
    QVERIFY(defaultRubric().at(0).id != defaultRubric().at(0).id);
}

void TestQaModel::gradingPrompt()
{
    const QString tail = QStringLiteral(
        "\nInputs:\n1) Transcript (ground truth):\nCustomer: hi\n\n2) Agent Wrap Notes:\nGreeted.\n\nTask:\n"
        "- Grade the agent's wrap notes against the transcript AND the company policy/rubric.\n"
        "- Identify missed required steps, policy violations, risky statements, and coaching opportunities.\n"
        "- Return ONLY valid JSON.\n\nJSON schema:\n{\n  \"qa_score\": number,\n  \"grade\": string,\n"
        "  \"confidence\": number,\n  \"missing_steps\": string[],\n  \"compliance_flags\": string[],\n"
        "  \"risk_flags\": string[],\n  \"coaching_notes\": string[]\n}");
    const QString head = QStringLiteral("You are a QA Manager grading a customer support call.\n\n");
    QCOMPARE(buildQaPrompt(u"Customer: hi", u"Greeted.", u" \n "), head + tail);
    QCOMPARE(buildQaPrompt(u"Customer: hi", u"Greeted.", u"\n  Refunds need approval. \n"),
             head + QStringLiteral("COMPANY POLICY / QA RUBRIC (authoritative):\nRefunds need approval.\n\n---\n") + tail);
}

// Each edit takes a list and returns the changed copy, which the test assigns back; an id not in
// the list leaves the list as it was.
void TestQaModel::editing()
{
    Rubric r = addRubricItem({}, QStringLiteral("a"));
    // A new rubric item takes the given id, a placeholder name, a weight of 10 and a placeholder
    // description.
    QCOMPARE(r.at(0), (RubricItem{"a", "New Rubric Item", 10, "Describe how this scoring area should be judged."}));
    r = setRubricField(r, QStringLiteral("a"), RubricField::Weight, QStringLiteral("35"));
    QCOMPARE(r.at(0).weight, 35.0);
    // An empty weight text reads as 0 instead of keeping the earlier 35.
    r = setRubricField(r, QStringLiteral("a"), RubricField::Weight, QString());
    QCOMPARE(r.at(0).weight, 0.0);
    r = setRubricField(r, QStringLiteral("a"), RubricField::Name, QStringLiteral(" Tone "));
    QCOMPARE(r.at(0).name, QStringLiteral(" Tone ")); // stored as typed
    // Setting a field on an unknown id changes nothing, so the name stays " Tone ".
    r = setRubricField(r, QStringLiteral("other"), RubricField::Name, QStringLiteral("x"));
    QCOMPARE(r.at(0).name, QStringLiteral(" Tone "));
    QVERIFY(removeRubricItem(r, QStringLiteral("a")).isEmpty());

    RedFlagRules f = addRedFlagRule({}, QStringLiteral("b"));
    // A new rule has an empty phrase, severity medium, category risk and no guidance.
    QCOMPARE(f.at(0), (RedFlagRule{"b", QString(), "medium", "risk", QString()}));
    f = setRedFlagField(f, QStringLiteral("b"), RedFlagField::Severity, QStringLiteral("high"));
    QCOMPARE(f.at(0).severity, QStringLiteral("high"));
    QVERIFY(removeRedFlagRule(f, QStringLiteral("b")).isEmpty());
}

// Each list is read from the stored list when it parses, otherwise from the cached managed
// configuration, otherwise from the defaults, and the rubric and the rules fall back independently
// of each other.
void TestQaModel::storedRubricAndRules()
{
    test::TestProfile profile;
    SettingsStore store(profile.settingsPath());
    // Nothing stored, nothing cached: the defaults.
    QCOMPARE(readRubric(store).size(), 4);
    // With nothing stored, the defaults give a rubric of four items, with "guaranteed refund" as
    // the first rule.
    QCOMPARE(readRedFlagRules(store).at(0).phrase, QStringLiteral("guaranteed refund"));
    // An unreadable stored list falls back to the cached managed configuration.
    store.writeText(key::qaRubricData, QStringLiteral("{broken"));
    // The cached item gives its weight as the text "40", which readRubric turns into 40.0.
    store.writeJson(key::managedConfigCache,
                    QJsonObject{{"qa", QJsonObject{{"rubric", QJsonArray{QJsonObject{{"id", "m1"}, {"name", "Managed"},
                                                                                     {"weight", "40"}}}}}}});
    const Rubric fromCache = readRubric(store);
    QCOMPARE(fromCache.size(), 1);
    QCOMPARE(fromCache.at(0).weight, 40.0);
    // The cache has no rules, so the rules fall through to the three defaults even though the
    // rubric came from the cache.
    QCOMPARE(readRedFlagRules(store).size(), 3); // the cache has no rules: defaults

    // The store starts from what readRubric gives, here the single cached item weighing 40.
    QaRubricStore rubricStore(store);
    rubricStore.setIdMaker(counter());
    // Adding an item and setting its weight each emit rubricChanged once, which makes two signals.
    QSignalSpy changed(&rubricStore, &QaRubricStore::rubricChanged);
    const QString id = rubricStore.addRubricItem();
    rubricStore.setRubricField(id, RubricField::Weight, QStringLiteral("60"));
    // The cached 40 plus the new item's 60 gives 100.
    QCOMPARE(rubricStore.total(), 100.0);
    QCOMPARE(changed.count(), 2);
    const QString ruleId = rubricStore.addRedFlagRule();
    rubricStore.setRedFlagField(ruleId, RedFlagField::Phrase, QStringLiteral("no refunds"));
    // Written in full at once: a new reader sees the same lists.
    QaRubricStore again(store);
    QCOMPARE(again.rubric(), rubricStore.rubric());
    QCOMPARE(again.redFlagRules().last().phrase, QStringLiteral("no refunds"));
    // After the removal, a fresh read finds only the cached item again.
    rubricStore.removeRubricItem(id);
    QCOMPARE(readRubric(store).size(), 1);
}

QTEST_GUILESS_MAIN(TestQaModel)
#include "TestQaModel.moc"
