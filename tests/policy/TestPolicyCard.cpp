// Policy cards: the derivations from raw text (title, category, triggers,
// rules), the display title, the library's stored form and cap, and scope
// stamping with its tags.
#include "policy/PhraseScanner.h"
#include "policy/PolicyCard.h"
#include "policy/PolicyScope.h"
#include "store/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QtTest>

using namespace qy;

namespace {

// Collects each member of a JSON array as a string, in order; a value that is not an array gives
// an empty list, and a non-string member comes out as an empty string.
QStringList strings(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &m : v.toArray())
        out.append(m.toString());
    return out;
}

// Builds a card with a fixed source, id and timestamp so the assertions can name them. The result
// is dereferenced without a check, so the text passed in must not be blank: blankText shows that
// blank text yields no card.
QJsonObject card(const QString &text, const QString &fileName = QString())
{
    return *buildPolicyCard(text, QStringLiteral("library_file"), fileName, QStringLiteral("id-1"),
                            QStringLiteral("2025-01-31T14:05:09.000Z"));
}

} // namespace

// Each private slot is one QtTest case. A slot ending in _data fills the table of rows that the
// slot of the same name then reads with QFETCH, once per row.
class TestPolicyCard : public QObject
{
    Q_OBJECT
private slots:
    void title_data();
    void title();
    void displayTitle_data();
    void displayTitle();
    void category_data();
    void category();
    void tokens();
    void phraseScanner();
    void rules();
    void cardRecord();
    void blankText_data();
    void blankText();
    void libraryCapAndStoredForm();
    void parseLibrary_data();
    void parseLibrary();
    void stamping();
    void stampingKeepsFirstScope();
    void stampChangedOnlyForScopeFields();
};

// The rows trace the order in which derivePolicyTitle chooses. First comes a candidate line
// holding a policy keyword as a whole word in any case, then the first candidate line that is not
// excluded, then the cleaned file name, then "Policy Article". A candidate is 4 to 96 characters
// after heading marks, bullets and a leading number are stripped; page markers and CONFIDENTIAL
// never count.
void TestPolicyCard::title_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("title");
    QTest::newRow("page and confidential lines skipped")
        << "Page 1\nCONFIDENTIAL\nRefund and Returns Policy\nBody text follows here." << "" << "Refund and Returns Policy";
    // "ok" and "no" are two characters each, so the file name is used, with its extension dropped
    // and underscores and dashes turned into spaces.
    QTest::newRow("no line of 4 to 96 characters: file name")
        << "ok\nno" << "billing_rules-final.txt" << "billing rules final";
    QTest::newRow("leading number stripped") << "2024 Refund Policy\nText." << "" << "Refund Policy";
    QTest::newRow("heading marks and bullets") << "## 3. Escalation workflow for Tier 2\nText" << "" << "Escalation workflow for Tier 2";
    // "Larkspur Device Care" comes first and is short enough, but "Warranty claims" holds a
    // keyword and so wins.
    QTest::newRow("keyword line wins over an earlier short line")
        << "Larkspur Device Care\nWelcome to the team handbook\nWarranty claims" << "" << "Warranty claims";
    QTest::newRow("second choice: first short line that is not excluded")
        << "Larkspur Device Care\n12345\nCONFIDENTIAL\nStore hours and holidays\nMore" << "" << "Store hours and holidays";
    // Thirteen words rule the line out even though it has fewer than 97 characters, which leaves
    // "notes" from "notes.md".
    QTest::newRow("more than 12 words is no second choice")
        << "one two three four five six seven eight nine ten eleven twelve thirteen" << "notes.md" << "notes";
    QTest::newRow("whole word only: policyholder is no keyword")
        << "Welcome policyholders\nAbout refunds" << "" << "Welcome policyholders";
    QTest::newRow("keyword in any case") << "intro\nMonthly BILLING cycle\n" << "" << "Monthly BILLING cycle";
    QTest::newRow("dashed page marker dropped") << "- Page 2 -\nDocument page 3\nShipping Guide\n" << "" << "Shipping Guide";
    QTest::newRow("fallback when nothing") << "" << "" << "Policy Article";
    // "ab" is too short, so the 120-character file name becomes the title, cut to its first 96
    // characters.
    QTest::newRow("120-character file name cut to 96") << "ab" << QString(120, u'a') << QString(96, u'a');
    // 97 characters is one over the limit, and the extension is dropped whatever its case.
    QTest::newRow("long lines are no candidates") << QString(97, u'x') + "\nab" << "Refunds.PDF" << "Refunds";
}

void TestPolicyCard::title()
{
    QFETCH(QString, text);
    QFETCH(QString, fileName);
    QFETCH(QString, title);
    QCOMPARE(derivePolicyTitle(text, fileName), title);
}

// A stored title is used once it is cleaned of leading dashes, its extension and underscores. A
// stored title that is only a page marker is replaced by one derived from the text. After that
// come the summary, the file name and "Policy Article", in that order.
void TestPolicyCard::displayTitle_data()
{
    QTest::addColumn<QJsonObject>("card");
    QTest::addColumn<QString>("title");
    QTest::newRow("stored title cleaned") << QJsonObject{{"title", "--  Refund_Policy.md"}} << "Refund Policy";
    QTest::newRow("stored 'Page 3' derives from text")
        << QJsonObject{{"title", "Page 3"}, {"text", "Page 3\nIdentity verification steps\n"}}
        << "Identity verification steps";
    QTest::newRow("summary when text empty")
        << QJsonObject{{"title", ""}, {"text", ""}, {"summary", "Exchange procedure for devices"}}
        << "Exchange procedure for devices";
    QTest::newRow("file name fallback") << QJsonObject{{"fileName", "returns_faq.json"}} << "returns faq";
    QTest::newRow("nothing at all") << QJsonObject{} << "Policy Article";
}

void TestPolicyCard::displayTitle()
{
    QFETCH(QJsonObject, card);
    QFETCH(QString, title);
    QCOMPARE(policyDisplayTitle(card), title);
}

// Matching is by substring, not whole word, and ignores case: "feedback" holds "fee" and gives
// Billing, and "misleading" holds "lead" and gives Sales. Groups are tried in a fixed order, so in
// "Escalate a REFUND dispute" the Billing hit beats the escalation word.
void TestPolicyCard::category_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("category");
    QTest::newRow("feedback contains fee") << "We welcome feedback." << "Billing";
    QTest::newRow("misleading contains lead") << "Avoid misleading statements." << "Sales";
    QTest::newRow("first group wins") << "Escalate a REFUND dispute" << "Billing";
    QTest::newRow("identity") << "Confirm the ZIP code" << "Identity Verification";
    QTest::newRow("escalation phrase") << "Needs manager approval first" << "Escalation";
    QTest::newRow("warranty") << "Replacement units ship in a box" << "Warranty / Returns";
    QTest::newRow("technical") << "Restart the router" << "Technical Support";
    QTest::newRow("healthcare") << "HIPAA rules apply" << "Healthcare / Privacy";
    QTest::newRow("general") << "Be kind." << "General";
}

void TestPolicyCard::category()
{
    QFETCH(QString, text);
    QFETCH(QString, category);
    QCOMPARE(detectPolicyCategory(text), category);
}

// Tokens are lower-cased and split at any character that is not a letter or digit, so
// "REFUND-request" gives two tokens. Each token appears once, in first-seen order. Tokens under
// three characters, such as "ok", "30" and "x1", never appear, while "a9b" does.
void TestPolicyCard::tokens()
{
    QCOMPARE(policyTokens(QStringLiteral("The customer's REFUND-request: refund within 30 days; ok to go, x1 a9b")),
             (QStringList{"refund", "request", "within", "days", "a9b"}));
    // Lower-casing as JavaScript does: KELVIN SIGN is k, DOTTED CAPITAL I
    // becomes i plus a combining dot, which ends the token.
    QCOMPARE(policyTokens(QString::fromUtf8("\u212Aiosk \u0130stanbul")), (QStringList{"kiosk", "stanbul"}));
    // The second argument caps the count, keeping the first tokens found.
    QCOMPARE(policyTokens(QStringLiteral("alpha beta gamma delta"), 2), (QStringList{"alpha", "beta"}));
}

void TestPolicyCard::phraseScanner()
{
    // One pass over the text must find exactly what a substring search per
    // phrase finds, in the text as given and lower-cased on the fly.
    const QStringList phrases = {"fee", "coffee", "off", "tier 2", "ier", "kiosk", "i", "dob", "", "fee"};
    // The list holds an empty phrase, which must never match, and "fee" twice, which must report
    // at both indexes; "i" and "ier" overlap other phrases.
    const PhraseScanner scanner(phrases);
    // The pieces split phrases across joins ("co" then "ffee"), mix case ("FEE", "DoB") and
    // include characters whose lower-case form differs, so the lowered scan is exercised on those
    // too.
    const QStringList pieces = {"co", "ffee", "FEE", " ", "tier", "2", "\u212Aiosk", "\u0130", "DoB", "x", "i"};
    // A fixed seed makes the 300 random texts the same on every run.
    QRandomGenerator rng(1);
    for (int round = 0; round < 300; ++round) {
        QString text;
        for (int k = 0; k < 8; ++k)
            text += pieces.at(int(rng.bounded(pieces.size())));
        // Both scans return one flag per phrase, indexed as in the constructor's list.
        const std::vector<char> plain = scanner.scan(text);
        const std::vector<char> lowered = scanner.scanLowered(text);
        for (qsizetype i = 0; i < phrases.size(); ++i) {
            const bool empty = phrases.at(i).isEmpty();
            QCOMPARE(bool(plain[size_t(i)]), !empty && text.contains(phrases.at(i)));
            QCOMPARE(bool(lowered[size_t(i)]), !empty && text.toLower().contains(phrases.at(i)));
        }
        // containsAny must agree with the case-sensitive scan having any flag set.
        QCOMPARE(scanner.containsAny(text), std::find(plain.begin(), plain.end(), 1) != plain.end());
    }
    // Non-ASCII phrases are matched against a lower-cased copy.
    const PhraseScanner accents(QStringList{"\u00e9t\u00e9"});
    QCOMPARE(accents.scanLowered(QStringLiteral("\u00c9T\u00c9")), std::vector<char>{1});
}

// Bullets and list numbers are stripped and lines are split into sentences at ".", "!" and "?".
// Sentences that are too short ("Short one.", "Yes.") or too long (230 x's plus a full stop) are
// dropped, and the repeated email sentence appears once.
void TestPolicyCard::rules()
{
    const QString text = QStringLiteral(
        "1. Greet the caller warmly and by name.\n"
        "- Agents must verify the account email first.\n"
        "Short one.\n"
        "Thank the caller for their patience today! Refunds are issued only to the original card? Yes.\n\n"
        "* Agents must verify the account email first.\n")
        + QString(230, u'x') + QStringLiteral(".\nDocumentation happens in the ticket.");
    // The two sentences holding "must" and "only" come ahead of the rest, and each group keeps its
    // text order.
    QCOMPARE(extractPolicyRules(text),
             (QStringList{"Agents must verify the account email first.",
                          "Refunds are issued only to the original card?",
                          "Greet the caller warmly and by name.",
                          "Thank the caller for their patience today!",
                          "Documentation happens in the ticket."}));
    // A limit of 1 keeps only the first sentence of that ranking.
    QCOMPARE(extractPolicyRules(text, 1), QStringList{"Agents must verify the account email first."});
    QString many;
    for (int i = 0; i < 12; ++i)
        many += QStringLiteral("Rule %1 must be followed always.\n").arg(i);
    // Without a limit, twelve qualifying rules give at most eight.
    QCOMPARE(extractPolicyRules(many).size(), 8);
}

void TestPolicyCard::cardRecord()
{
    // Leading spaces are trimmed and CRLF becomes LF in the stored text, and "Refund" in the title
    // makes the category Billing.
    const QJsonObject c = card(QStringLiteral("  Refund Policy\r\n\r\nCustomers get a refund within 30 days of purchase."),
                               QStringLiteral("r.txt"));
    QCOMPARE(c.value("id").toString(), QStringLiteral("id-1"));
    QCOMPARE(c.value("title").toString(), QStringLiteral("Refund Policy"));
    QCOMPARE(c.value("category").toString(), QStringLiteral("Billing"));
    QCOMPARE(c.value("source").toString(), QStringLiteral("library_file"));
    QCOMPARE(c.value("fileName").toString(), QStringLiteral("r.txt"));
    QCOMPARE(c.value("status").toString(), QStringLiteral("active"));
    // createdAt and updatedAt both take the single timestamp passed in.
    QCOMPARE(c.value("createdAt"), c.value("updatedAt"));
    QCOMPARE(c.value("text").toString(),
             QStringLiteral("Refund Policy\n\nCustomers get a refund within 30 days of purchase."));
    // Tokens of "{title} {category} {text}": title words first, each once.
    QCOMPARE(strings(c.value("triggers")).mid(0, 4), (QStringList{"refund", "billing", "customers", "get"}));
    // "Refund Policy" is shorter than a rule's 18 characters.
    QCOMPARE(strings(c.value("rules")), QStringList{"Customers get a refund within 30 days of purchase."});
    // With rules present, the summary here equals the only rule.
    QCOMPARE(c.value("summary").toString(), QStringLiteral("Customers get a refund within 30 days of purchase."));

    // Without rules the summary is the text's first 900 characters; at most 24 triggers.
    QString words;
    // Four hundred numbered words give far more than 24 distinct tokens and over 1,800 characters
    // of text.
    for (int i = 0; i < 400; ++i)
        words += QStringLiteral("w%1 ").arg(i);
    const QJsonObject plain = card(words);
    QCOMPARE(strings(plain.value("rules")), QStringList());
    QCOMPARE(plain.value("summary").toString(), plain.value("text").toString().left(900));
    QCOMPARE(plain.value("triggers").toArray().size(), 24);
    // With an empty file name, the card's fileName is "Policy Article".
    QCOMPARE(plain.value("fileName").toString(), QStringLiteral("Policy Article"));
}

void TestPolicyCard::blankText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    // Tab, CR, LF and vertical tab all count as blank.
    QTest::newRow("whitespace only") << " \t\r\n\n \x0b";
}

void TestPolicyCard::blankText()
{
    QFETCH(QString, text);
    // An empty result converts to false, meaning no card is made for blank text.
    QVERIFY(!buildPolicyCard(text, "manual", "", "id", "now"));
}

void TestPolicyCard::libraryCapAndStoredForm()
{
    QJsonArray library;
    // Each insert goes to the front, so after ids 0 to 499 the array runs from "499" down to "0".
    for (int i = 0; i < 500; ++i)
        library = prependPolicyCard(library, QJsonObject{{"id", QString::number(i)}});
    QCOMPARE(library.size(), 500);
    // At the cap of 500, the new card goes first and the last, oldest card is dropped.
    library = prependPolicyCard(library, QJsonObject{{"id", "501st"}});
    QCOMPARE(library.size(), 500);
    QCOMPARE(library.first().toObject().value("id").toString(), QStringLiteral("501st"));
    QCOMPARE(library.last().toObject().value("id").toString(), QStringLiteral("1")); // "0" was the oldest

    // The stored form keeps the card's field order; unknown fields pass through.
    QJsonObject c = card(QStringLiteral("Escalation rules apply."));
    c.insert("zzExtra", 1);
    c.insert("aaExtra", true);
    // The output is compact JSON with "id" and then "title" first, as the prefix check shows.
    const QString stored = policyLibraryJson(QJsonArray{c});
    QVERIFY2(stored.startsWith(QStringLiteral("[{\"id\":\"id-1\",\"title\":")), qPrintable(stored.left(80)));
    // Known fields are written before any extra field, whatever the extra's name.
    QVERIFY(stored.indexOf("\"summary\"") < stored.indexOf("\"aaExtra\""));
    // Parsing the stored text gives back the same object, extras included.
    QCOMPARE(parsePolicyLibrary(stored).first().toObject(), c);
    // Only "archived" cards are left out of the active count; status "x" still counts, so two of
    // the three are active.
    QCOMPARE(policyLibraryCounts(QJsonArray{c, QJsonObject{{"status", "archived"}}, QJsonObject{{"status", "x"}}}).active,
             2);
}

// Anything other than a JSON array gives an empty library, and array members that are not objects
// are skipped.
void TestPolicyCard::parseLibrary_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<int>("count");
    QTest::newRow("not JSON") << "[{" << 0;
    QTest::newRow("object") << "{\"a\":1}" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("non-object members dropped") << "[{\"id\":\"a\"}, 3, \"x\", {\"id\":\"b\"}]" << 2;
}

void TestPolicyCard::parseLibrary()
{
    QFETCH(QString, json);
    QFETCH(int, count);
    QCOMPARE(parsePolicyLibrary(json).size(), count);
}

void TestPolicyCard::stamping()
{
    // The values map to workspace, team, manager, industry and department, in that order, as the
    // assertions below show.
    PolicyScope scope{"Acme Corp", "Billing Support!", "mgr-7", "finance_support", "Finance"};
    QJsonObject c = card(QStringLiteral("Refund Policy\nAgents must verify the ZIP code before a refund."));
    c.insert("tags", QJsonArray{" Legacy ", "", "BILLING"});
    c.insert("severity", "High");
    // updatedAt is removed so the stamp time fills it; stampingKeepsFirstScope shows that an
    // existing value is kept.
    c.remove("updatedAt");
    const QJsonObject s = stampPolicyCard(c, scope, QStringLiteral("NOW"));
    // The team name is slugged: lower-cased, with the space turned into a dash and the "!"
    // dropped.
    QCOMPARE(s.value("team_id").toString(), QStringLiteral("billing-support"));
    QCOMPARE(s.value("workspace_id").toString(), QStringLiteral("Acme Corp"));
    QCOMPARE(s.value("manager_id").toString(), QStringLiteral("mgr-7"));
    QCOMPARE(s.value("industry").toString(), QStringLiteral("finance_support"));
    QCOMPARE(s.value("department").toString(), QStringLiteral("Finance"));
    QCOMPARE(s.value("updatedAt").toString(), QStringLiteral("NOW"));
    // Existing tags come first, trimmed and lower-cased with empty ones dropped. Then come words
    // taken from the card's content, then the team, department, industry and severity tags; "High"
    // becomes "severity:high".
    QCOMPARE(strings(s.value("tags")),
             (QStringList{"legacy", "billing", "refund", "finance", "identity", "verification", "compliance",
                          "team:billing-support", "department:finance", "industry:finance_support", "severity:high"}));

    // An empty scope falls back to the defaults and adds no department/industry tag.
    const QJsonObject d = stampPolicyCard(QJsonObject{{"id", "x"}, {"text", "Hello"}}, PolicyScope{}, "NOW");
    QCOMPARE(d.value("team_id").toString(), QStringLiteral("default"));
    QCOMPARE(d.value("workspace_id").toString(), QStringLiteral("default"));
    // An empty manager stays empty rather than taking a default.
    QCOMPARE(d.value("manager_id").toString(), QString());
    QCOMPARE(d.value("industry").toString(), QStringLiteral("general_customer_service"));
    QCOMPARE(d.value("department").toString(), QStringLiteral("customer_support"));
    QCOMPARE(strings(d.value("tags")), QStringList{"team:default"});

    // Tags stop at 40.
    QJsonArray many;
    // Forty-five existing tags plus the scope tags are cut to 40.
    for (int i = 0; i < 45; ++i)
        many.append(QStringLiteral("t%1").arg(i));
    QCOMPARE(stampPolicyCard(QJsonObject{{"tags", many}}, scope, "NOW").value("tags").toArray().size(), 40);
}

void TestPolicyCard::stampingKeepsFirstScope()
{
    // A team and workspace given on the card in camelCase win over the scope: the team is slugged
    // into team_id and the workspace is copied as is.
    const QJsonObject first = stampPolicyCard(QJsonObject{{"id", "a"}, {"teamId", "Team One"}, {"workspaceId", "WS"}},
                                              PolicyScope{"Other", "Two", "m", "sales", "sales"}, "T1");
    QCOMPARE(first.value("team_id").toString(), QStringLiteral("team-one"));
    QCOMPARE(first.value("workspace_id").toString(), QStringLiteral("WS"));
    QCOMPARE(first.value("teamId").toString(), QStringLiteral("Team One")); // passes through
    // A second stamp with a different scope keeps team_id, industry and updatedAt from the first.
    const QJsonObject again = stampPolicyCard(first, PolicyScope{"Third", "Three", "n", "tech_support", "customer_support"}, "T2");
    QCOMPARE(again.value("team_id").toString(), QStringLiteral("team-one"));
    QCOMPARE(again.value("industry").toString(), QStringLiteral("sales"));
    QCOMPARE(again.value("updatedAt").toString(), QStringLiteral("T1"));
    // Tags keep the department and industry of every scope seen.
    const QStringList tags = strings(again.value("tags"));
    QVERIFY(tags.contains("industry:sales") && tags.contains("industry:tech_support"));
}

void TestPolicyCard::stampChangedOnlyForScopeFields()
{
    const PolicyScope scope{"ws", "team", "", "general_customer_service", "customer_support"};
    // Adding scope fields to an unstamped card marks the result changed.
    const StampedPolicyLibrary once = stampPolicyLibrary(QJsonArray{QJsonObject{{"id", "a"}, {"text", "x"}}}, scope, "T");
    QVERIFY(once.changed);
    // The same scope with only a new time changes nothing, and the library comes back equal.
    const StampedPolicyLibrary twice = stampPolicyLibrary(once.library, scope, "T2");
    QVERIFY(!twice.changed);
    QCOMPARE(twice.library, once.library);
    // An empty library is never reported as changed.
    QVERIFY(!stampPolicyLibrary(QJsonArray(), scope, "T").changed);
}

// QTEST_GUILESS_MAIN supplies main and runs the test class under a QCoreApplication, without a
// GUI.
QTEST_GUILESS_MAIN(TestPolicyCard)
#include "TestPolicyCard.moc"
