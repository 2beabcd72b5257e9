// Smart policy routing: eligibility, scoring, ranking and the maximum, the
// matched-cards block, the QA policy context and the routing settings.
#include "policy/PolicyCard.h"
#include "policy/PolicyRouting.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"
#include "support/TestProfile.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QtTest>

using namespace qy;

namespace {

// Copies each string into a JSON array in list order, the form the card fields "triggers" and
// "rules" take.
QJsonArray array(const QStringList &values)
{
    QJsonArray a;
    for (const QString &v : values)
        a.append(v);
    return a;
}

// Builds an active card whose "text" and "summary" are the rules joined by spaces, so rule words
// are scored too. team_id is set only for a non-empty team, which is how the eligibility test
// makes an unstamped card with no team_id key at all.
QJsonObject makeCard(const QString &id, const QString &title, const QString &category, const QStringList &triggers,
                     const QStringList &rules, const QString &team = QString())
{
    QJsonObject c{{"id", id},           {"title", title},   {"category", category}, {"status", "active"},
                  {"triggers", array(triggers)}, {"rules", array(rules)}, {"text", rules.join(' ')},
                  {"summary", rules.join(' ')}};
    if (!team.isEmpty())
        c.insert("team_id", team);
    return c;
}

// Scope every eligibility call here uses; the eligibility test shows a card passing through it
// comes back with workspace_id "ws" and team_id "support".
const PolicyScope kScope{"ws", "Support", "", "general_customer_service", "customer_support"};

// Reduces a ranked result to its card ids in rank order, so a whole ranking compares in one
// QCOMPARE.
QStringList ids(const QList<RoutedPolicy> &routed)
{
    QStringList out;
    for (const RoutedPolicy &r : routed)
        out.append(r.card.value("id").toString());
    return out;
}

} // namespace

// Each slot ending in _data feeds rows to the slot of the same name without the suffix; the other
// slots run once.
class TestPolicyRouting : public QObject
{
    Q_OBJECT
private slots:
    void categoryBonusAlone();
    void termWeights();
    void maximum_data();
    void maximum();
    void eligibility();
    void tiesKeepLibraryOrder();
    void routerMatchesReferenceScoring();
    void auditText();
    void qaContextWithCards();
    void qaContextFallsBackToPack_data();
    void qaContextFallsBackToPack();
    void facts();
    void settings();
};

// None of the ten triggers, the title words or the empty rules occur in the upper-cased refund
// text, so the score of 8 comes only from the Billing category's bonus for that text and
// matchedTriggers stays empty.
void TestPolicyRouting::categoryBonusAlone()
{
    const QStringList triggers = {"chargeback", "handling", "billing", "dispute", "issuer",
                                  "bank",       "reversal", "evidence", "deadline", "portal"};
    const QJsonArray eligible = eligiblePolicyCards(
        QJsonArray{makeCard("c1", "Chargeback Handling", "Billing", triggers, {})}, kScope, "T");
    const QList<RoutedPolicy> routed = routePolicies(eligible, QStringLiteral("Caller asked for a REFUND yesterday."), 8);
    QCOMPARE(routed.size(), 1);
    QCOMPARE(routed.first().matchScore, 8);
    QCOMPARE(routed.first().matchedTriggers, QStringList());
    // With nothing matched, the block lists the first eight of the ten stored triggers instead,
    // and an empty rules list still prints a single "- " bullet.
    QCOMPARE(matchedPolicyBlock(routed),
             QStringLiteral("Policy 1: Chargeback Handling\nCategory: Billing\nRelevance Score: 8\n"
                            "Matched Triggers: chargeback, handling, billing, dispute, issuer, bank, reversal, evidence\n"
                            "Rules / QA Checks:\n- "));
}

void TestPolicyRouting::termWeights()
{
    // refund: title term (4); receipt: stored trigger only (3); original: rule word (1).
    const QJsonObject card = makeCard("w", "Refund Window", "General", {"refund", "window", "receipt"},
                                      {"Return it to the original card."});
    // "refund" occurs twice yet counts once, so the score is 4 + 3 + 1 = 8, and the matched terms
    // are listed title term, trigger, rule word.
    const QString text = QStringLiteral("i want my refund, refund again, with the receipt for the original order");
    const RoutedPolicy scored = scorePolicyCard(card, text);
    QCOMPARE(scored.matchScore, 8);
    QCOMPARE(scored.matchedTriggers, (QStringList{"refund", "receipt", "original"}));
    // Routing the upper-cased text must give the same score and terms, so routing folds case
    // before matching; a maximum of 8 trims nothing from one card.
    const QList<RoutedPolicy> routed = routePolicies(QJsonArray{card}, text.toUpper(), 8);
    QCOMPARE(routed.size(), 1);
    QCOMPARE(routed.first().matchScore, 8);
    QCOMPARE(routed.first().matchedTriggers, scored.matchedTriggers);
    QCOMPARE(routed.first().toJson().value("matchScore").toInt(), 8);

    // A plain substring counts ('fee' in 'coffee'); terms under 3 characters never count.
    const QJsonObject fee = makeCard("f", "Fee", "General", {"fee", "ab", " Tip "}, {});
    // "ab" is dropped for its length, " Tip " is trimmed to "tip" and matched, and "fee", which is
    // both the title and a trigger, is listed once.
    QCOMPARE(scorePolicyCard(fee, QStringLiteral("coffee tip")).matchedTriggers, (QStringList{"fee", "tip"}));
}

// Rows map a requested maximum to the count routed from twenty matching cards: above 15 clamps to
// 15, zero and NaN fall back to 8, a negative value gives 1, and a fraction is truncated, 2.7 to
// 2.
void TestPolicyRouting::maximum_data()
{
    QTest::addColumn<double>("maximum");
    QTest::addColumn<int>("routed");
    QTest::newRow("20 -> 15") << 20.0 << 15;
    QTest::newRow("0 -> 8") << 0.0 << 8;
    QTest::newRow("not a number -> 8") << qQNaN() << 8;
    QTest::newRow("-3 -> 1") << -3.0 << 1;
    QTest::newRow("2.7 -> 2") << 2.7 << 2;
    QTest::newRow("12") << 12.0 << 12;
}

void TestPolicyRouting::maximum()
{
    QFETCH(double, maximum);
    QFETCH(int, routed);
    QJsonArray library;
    // Every title contains both "printer" and "reset", so all twenty cards score and only the
    // maximum limits the result.
    for (int i = 0; i < 20; ++i)
        library.append(makeCard(QString::number(i), QStringLiteral("Printer reset %1").arg(i), "General", {}, {}));
    QCOMPARE(routePolicies(library, QStringLiteral("the printer needs a reset"), maximum).size(), routed);
}

void TestPolicyRouting::eligibility()
{
    QJsonObject archived = makeCard("archived", "Printer reset", "General", {}, {});
    archived.insert("status", "archived");
    // Five cards share one title: one of team "sales", one of team "default", one of the scope's
    // own team, one with no team and one archived.
    const QJsonArray library = {
        makeCard("other-team", "Printer reset", "General", {}, {}, "sales"),
        makeCard("default-team", "Printer reset", "General", {}, {}, "default"),
        makeCard("own-team", "Printer reset", "General", {}, {}, "support"),
        makeCard("unstamped", "Printer reset", "General", {}, {}),
        archived,
    };
    const QJsonArray eligible = eligiblePolicyCards(library, kScope, "T");
    // The "sales" card and the archived card are excluded; the three left tie on score, so they
    // route in library order.
    QCOMPARE(eligible.size(), 3);
    const QList<RoutedPolicy> routed = routePolicies(eligible, QStringLiteral("printer reset"), 15);
    QCOMPARE(ids(routed), (QStringList{"default-team", "own-team", "unstamped"}));
    // Eligible cards are stamped with the scope.
    QCOMPARE(routed.last().card.value("team_id").toString(), QStringLiteral("support"));
    QCOMPARE(routed.last().card.value("workspace_id").toString(), QStringLiteral("ws"));
}

void TestPolicyRouting::tiesKeepLibraryOrder()
{
    // "strong" also matches the title word "steps" and outranks the two equal "Router restart"
    // cards, which must keep their library order: the ranking is stable.
    const QJsonArray library = {
        makeCard("newer", "Router restart", "General", {}, {}),
        makeCard("strong", "Router restart steps", "Technical Support", {}, {}),
        makeCard("older", "Router restart", "General", {}, {}),
    };
    QCOMPARE(ids(routePolicies(library, QStringLiteral("please restart the router, steps"), 8)),
             (QStringList{"strong", "newer", "older"}));
}

void TestPolicyRouting::routerMatchesReferenceScoring()
{
    // Random cards and texts over a small vocabulary: the one-pass router must
    // give exactly what scoring each card on its own gives.
    const QStringList vocab = {"refund",   "invoice",  "printer", "router",  "verify",   "email",  "warranty",
                               "exchange", "supervisor", "tier 2", "patient", "discount", "quote",  "coffee",
                               "fee",      "zip",      "manager", "device",  "clinic",   "purchase", "Refund "};
    const QStringList categories = {"Billing", "Identity Verification", "Technical Support", "Escalation",
                                    "Warranty / Returns", "Healthcare / Privacy", "Sales", "General", ""};
    // A fixed seed makes every run draw the same cards and texts, so a failure reproduces.
    QRandomGenerator rng(42);
    // Draws n entries with replacement, so one list may repeat a term.
    const auto pick = [&](const QStringList &from, int n) {
        QStringList out;
        for (int i = 0; i < n; ++i)
            out.append(from.at(int(rng.bounded(from.size()))));
        return out;
    };
    QJsonArray cards;
    // Sixty cards, each with a two-term title, zero to five triggers and one four-term rule ending
    // in " rule."; the vocabulary includes the spaced term "tier 2" and the capitalised,
    // space-padded "Refund ", and the empty category gives cards with none.
    for (int i = 0; i < 60; ++i)
        cards.append(makeCard(QString::number(i), pick(vocab, 2).join(' '), categories.at(int(rng.bounded(9))),
                              pick(vocab, int(rng.bounded(6))), {pick(vocab, 4).join(' ') + QStringLiteral(" rule.")}));
    // The router is built once from the library and then asked thirty times, so whatever it
    // prepares must serve every text.
    const PolicyRouter router(cards);
    for (int t = 0; t < 30; ++t) {
        // Zero to seven terms joined by " and " and upper-cased for the router, while the
        // reference scoring gets the lower-cased copy, which checks that the router folds case
        // itself.
        const QString text = pick(vocab, int(rng.bounded(8))).join(QStringLiteral(" and ")).toUpper();
        QList<RoutedPolicy> expected;
        for (const QJsonValue &c : cards) {
            RoutedPolicy r = scorePolicyCard(c.toObject(), text.toLower());
            if (r.matchScore > 0)
                expected.append(r);
        }
        // Reference ranking: descending score with a stable sort so ties keep library order, then
        // the first 15, the same maximum the router is given.
        std::stable_sort(expected.begin(), expected.end(),
                         [](const RoutedPolicy &a, const RoutedPolicy &b) { return a.matchScore > b.matchScore; });
        expected = expected.mid(0, 15);
        const QList<RoutedPolicy> got = router.route(text, 15);
        // The ids settle membership and order; the loop then checks each position's score and
        // matched terms.
        QCOMPARE(ids(got), ids(expected));
        for (qsizetype i = 0; i < got.size(); ++i) {
            QCOMPARE(got[i].matchScore, expected[i].matchScore);
            QCOMPARE(got[i].matchedTriggers, expected[i].matchedTriggers);
        }
    }
}

void TestPolicyRouting::auditText()
{
    // CRLF line ends become LF, and the notes follow the transcript after one blank line.
    QCOMPARE(policyAuditText(QStringLiteral("Agent: hello\r\nCustomer: refund please"), QStringLiteral("notes")),
             QStringLiteral("Agent: hello\nCustomer: refund please\n\nnotes"));
    // A blank transcript is matched as pasted.
    QCOMPARE(policyAuditText(QStringLiteral("  \n "), QStringLiteral("n")), QStringLiteral("  \n \n\nn"));
}

void TestPolicyRouting::qaContextWithCards()
{
    const QJsonObject card = makeCard("c", "Refund Policy", "Billing", {"refund"},
                                      {"Refunds need a receipt within 30 days."});
    // 12 is the title term's 4 plus the 8 the Billing category earned for a refund text in
    // categoryBonusAlone.
    const QList<RoutedPolicy> routed = routePolicies(QJsonArray{card}, QStringLiteral("refund"), 8);
    // The empty last argument (red-flag rules) leaves out the red-flag section, and the pack text
    // does not appear at all once cards matched.
    const QString context = qaPolicyContext(routed, QStringLiteral("Pack text"), QStringLiteral("Conflict 1: X"),
                                            QStringLiteral("1. Accuracy (30 pts) - A"), QString());
    // Sections come in a fixed order, each under an upper-case heading and separated by
    // "\n\n---\n\n".
    QCOMPARE(context,
             QStringLiteral("SMART POLICY ROUTING - MATCHED POLICY CARDS:\n"
                            "Policy 1: Refund Policy\nCategory: Billing\nRelevance Score: 12\nMatched Triggers: refund\n"
                            "Rules / QA Checks:\n- Refunds need a receipt within 30 days."
                            "\n\n---\n\n"
                            "POLICY ROUTING INSTRUCTIONS:\nUse the matched policy cards above as the primary policy "
                            "authority for this QA run. Do not assume policies that were not matched. If the transcript "
                            "references a policy area not covered by the matched cards, call out the gap for manager "
                            "review."
                            "\n\n---\n\n"
                            "POLICY CONFLICT DETECTOR - POSSIBLE CONTRADICTIONS:\nConflict 1: X"
                            "\n\n---\n\n"
                            "POLICY CONFLICT INSTRUCTIONS:\nIf matched policies conflict, do not invent a resolution. "
                            "Flag the conflict for manager/admin review and avoid grading the agent against a "
                            "contradictory requirement unless one policy is clearly more specific from the provided "
                            "evidence."
                            "\n\n---\n\n"
                            "QA RUBRIC:\n1. Accuracy (30 pts) - A"
                            "\n\n---\n\n"
                            "AUDITOR INSTRUCTIONS:\nScore the agent note against the rubric, identify triggered red "
                            "flags, list missing steps, and produce strict coaching notes."
                            "\n\n---\n\n"
                            "ANTI-HALLUCINATION INSTRUCTIONS:\nUse only transcript evidence, agent notes, matched "
                            "policy cards, and visible policy text. If long transcript compression was applied, treat "
                            "retained lines as source evidence and do not infer facts from omitted lines. If evidence "
                            "is missing, say it is missing."));
}

void TestPolicyRouting::qaContextFallsBackToPack_data()
{
    QTest::addColumn<QString>("pack");
    QTest::addColumn<QString>("conflicts");
    QTest::addColumn<QString>("start");
    // The pack is trimmed, a run of spaces and tabs becomes one space, CRLF becomes LF and three
    // or more line breaks shrink to one blank line; with no conflicts the red-flag section follows
    // the pack directly.
    QTest::newRow("pack first, normalised") << "  Refund\t rules\r\n\n\n\nEnd " << ""
                                            << "COMPANY POLICY / GUIDELINES:\nRefund rules\n\nEnd\n\n---\n\nRED FLAG";
    // A pack of only whitespace counts as absent.
    QTest::newRow("no pack: conflicts first") << " \n" << "Conflict 1: Y"
                                              << "POLICY CONFLICT DETECTOR - POSSIBLE CONTRADICTIONS:\nConflict 1: Y";
    QTest::newRow("nothing: the rubric-free red-flag section first") << "" << "" << "RED FLAG RULES:";
}

void TestPolicyRouting::qaContextFallsBackToPack()
{
    QFETCH(QString, pack);
    QFETCH(QString, conflicts);
    QFETCH(QString, start);
    // Routing off and routing that matched nothing give the same context.
    const QList<RoutedPolicy> none = routePolicies(
        QJsonArray{makeCard("c", "Printer", "General", {}, {})}, QStringLiteral("refund"), 8);
    // The only card's title "Printer" is not in the text and a General card gets no category
    // bonus, so nothing routes.
    QVERIFY(none.isEmpty());
    // The rubric is empty and red-flag rules are given, so the red-flag section stands where the
    // rubric would be and is followed directly by the auditor instructions.
    const QString context = qaPolicyContext(none, pack, conflicts, QString(), QStringLiteral("1. Phrase: \"x\""));
    QVERIFY2(context.startsWith(start), qPrintable(context.left(120)));
    QVERIFY(context.contains(QStringLiteral("RED FLAG RULES:\n1. Phrase: \"x\"\n\n---\n\nAUDITOR")));
    QVERIFY(!context.contains(QStringLiteral("QA RUBRIC:")));
}

void TestPolicyRouting::facts()
{
    QJsonArray library;
    // Card 0, titled "Page 3", carries triggers "printer" and "page"; cards 1 to 11 carry only
    // "printer", so all twelve route and card 0 ranks first.
    for (int i = 0; i < 12; ++i)
        library.append(makeCard(QString::number(i), i == 0 ? QStringLiteral("Page 3") : QStringLiteral("Printer %1").arg(i),
                                "General", i == 0 ? QStringList{"printer", "page"} : QStringList{"printer"}, {}));
    const QList<RoutedPolicy> routed = routePolicies(library, QStringLiteral("printer page"), 15);
    // The last argument is the conflict count, echoed as policyConflictCount.
    const PolicyRoutingFacts f = policyRoutingFacts(true, routed, 3);
    QCOMPARE(f.matchedPolicyCount, 12);
    // The count covers all twelve routed cards, while the name list stops at ten.
    QCOMPARE(f.matchedPolicies.size(), 10);
    QCOMPARE(f.matchedPolicies.first(), QStringLiteral("Policy Article")); // 'Page 3' with no text to derive from
    QCOMPARE(f.matchedPolicies.at(1), QStringLiteral("Printer 1"));
    const QJsonObject json = f.toJson();
    QCOMPARE(json.value("policyRoutingEnabled").toBool(), true);
    QCOMPARE(json.value("policyConflictCount").toInt(), 3);
    QCOMPARE(json.value("matchedPolicies").toArray().size(), 10);
    // The chip shows both numbers, slash-separated, after a bullet.
    QCOMPARE(matchedPoliciesChipText(2, 8), QStringLiteral("Matched policies \u2022 2 / 8"));
    QCOMPARE(policyConflictsChipText(0), QStringLiteral("Policy conflicts \u2022 0"));
}

void TestPolicyRouting::settings()
{
    test::TestProfile profile;
    SettingsStore store(profile.settingsPath());
    // Routing is on when nothing has been stored.
    QVERIFY(readPolicyRoutingEnabled(store));
    writePolicyRoutingEnabled(store, false);
    // The flag is stored as text, "0" for off.
    QCOMPARE(store.readText(key::policyRoutingEnabled), QStringLiteral("0"));
    QVERIFY(!readPolicyRoutingEnabled(store));
    QCOMPARE(readPolicyMaxInjected(store), 8);
    // Stored text is clamped like a routing maximum: above 15 gives 15, zero or non-numeric text
    // gives 8, a negative value gives 1, and 10 passes through; an empty store already gave 8.
    for (const auto &[stored, expected] : {std::pair{"20", 15}, {"0", 8}, {"abc", 8}, {"-3", 1}, {"10", 10}}) {
        store.writeText(key::policyMaxInjected, QString::fromLatin1(stored));
        QCOMPARE(readPolicyMaxInjected(store), expected);
    }
    writePolicyMaxInjected(store, 12);
    QCOMPARE(store.readText(key::policyMaxInjected), QStringLiteral("12"));
}

QTEST_GUILESS_MAIN(TestPolicyRouting)
#include "TestPolicyRouting.moc"
