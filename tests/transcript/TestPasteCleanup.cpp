/*
 * Tests the paste-cleanup functions, from line normalisation and evidence scoring through the line
 * classifiers and noise profile. The heaviest cases cover preparePaste's choice between provider
 * cleanup, generic cleanup, the raw-paste fallback and length bounding, plus the note, badge and
 * paste-plan text built from its result. turns() makes alternating speaker lines, helpdeskPage()
 * wraps a conversation in page furniture, and truncated() restates the truncation rule
 * independently so bounded output can be compared exactly. The suite runs without a QApplication.
 */
#include "common/JsText.h"
#include "transcript/PasteCleanup.h"
#include "transcript/PasteLineFacts.h"

#include <QtTest>

using namespace qy;

namespace {

QString turns(int count, int repeatOf = -1, int repeatAt = -1)
{
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        const int n = i == repeatAt ? repeatOf : i;
        lines << QStringLiteral("%1: message number %2 about the delivery").arg(n % 2 ? "Customer" : "Agent").arg(n);
    }
    // Lines are joined with bare line feeds and have no trailing newline, so count lines go in.
    return lines.join(u'\n');
}

// A copied helpdesk page: furniture around a short conversation. None of the
// provider marker phrases appear and it stays under 60 lines, so only the
// generic path can clean it.
const QStringList kPageKeep = {
    QStringLiteral("Customer: My order arrived broken and I would like a replacement please."),
    QStringLiteral("Agent: I am sorry to hear that. Can you confirm the order number?"),
    QStringLiteral("Customer: It is 55310, placed last Tuesday."),
    QStringLiteral("Agent: Thanks, I have verified the address on the account."),
    QStringLiteral("Agent: I have created a replacement order and emailed the label."),
    QStringLiteral("Customer: Great, thank you so much."),
    QStringLiteral("Sarah Jenkins"),
    QStringLiteral("Order #55310 placed on the web store"),
};
// 24 furniture lines, matching the removed count expected in wholePageCleanup.
const QStringList kPageDrop = {
    QStringLiteral("Home"), QStringLiteral("Dashboard"), QStringLiteral("Search"), QStringLiteral("Settings"),
    QStringLiteral("Help"), QStringLiteral("Notifications"), QStringLiteral("Log out"), QStringLiteral("Reply"),
    QStringLiteral("Forward"), QStringLiteral("Archive"), QStringLiteral("Assign"), QStringLiteral("Merge"),
    QStringLiteral("Button Print"), QStringLiteral("12 views"), QStringLiteral("3 comments"),
    QStringLiteral("https://help.example.com/article/123"), QStringLiteral("Related articles"),
    QStringLiteral("Knowledge base"), QStringLiteral("Powered by Helpdesk"), QStringLiteral("Status"),
    QStringLiteral("Priority"), QStringLiteral("Open"), QStringLiteral("Tags"), QStringLiteral("OK"),
};

// The prompt safety truncation written out plainly, to check the prepared
// text against: head and tail around the notice when over 26,000 characters.
QString truncated(const QString &text)
{
    const QString t = jsTrim(text);
    // Exactly 26,000 characters still pass whole.
    if (t.size() <= 26000)
        return t;
    // Head 16,120 and tail 7,280 characters around the notice. The count is grouped, so 200038 is
    // printed as 200,038, as boundedPastes expects.
    return jsTrim(t.left(16120)) + QStringLiteral("\n\n--- QUILLARY SAFETY TRUNCATION: ") + groupedEnUs(t.size())
        + QStringLiteral(" characters were larger than the desktop prompt safety limit. Middle low-priority text was "
                         "omitted to prevent app freeze. ---\n\n")
        + jsTrim(t.right(7280));
}

QString helpdeskPage()
{
    // Furniture first and last, conversation in the middle, with a blank
    // line or two the way copied pages have them.
    QStringList lines;
    // 12 furniture lines, a blank line, 8 kept lines, a spaces-only line, then the last 12
    // furniture lines, for 34 joined lines.
    lines << kPageDrop.mid(0, 12) << QString() << kPageKeep << QStringLiteral("   ") << kPageDrop.mid(12);
    // CRLF joins also exercise carriage-return removal in the cleaned and original text.
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace

class TestPasteCleanup : public QObject
{
    Q_OBJECT
private slots:
    void normalizeLine_data();
    void normalizeLine();
    void evidenceScore_data();
    void evidenceScore();
    void lineTests_data();
    void lineTests();
    void providerLineTests_data();
    void providerLineTests();
    void noiseProfileCountsRepeats();
    void genericPaths_data();
    void genericPaths();
    void wholePageCleanup();
    void providerPaths();
    void providerTooLittleFallsThrough();
    void limitRepeatsRules();
    void boundedPastes();
    void boundedTextMatchesTruncation();
    void notes_data();
    void notes();
    void pastePlan();
    void hostileInput_data();
    void hostileInput();
};

// The rows expect runs of whitespace and control characters to collapse to one space with the ends
// trimmed. NUL and CR are deleted outright. A lone no-break space survives but one inside a run
// collapses. BOM and ideographic space are trimmed, and bidi overrides and NEL are left alone.
void TestPasteCleanup::normalizeLine_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("tabs and ends") << QStringLiteral("  a\t\tb  ") << QStringLiteral("a b");
    QTest::newRow("single tab") << QStringLiteral("a\tb") << QStringLiteral("a b");
    QTest::newRow("vt ff run") << QStringLiteral("a\v\f\tb") << QStringLiteral("a b");
    QTest::newRow("lone nbsp kept") << QStringLiteral("a\u00A0b") << QStringLiteral("a\u00A0b");
    QTest::newRow("nbsp in a run") << QStringLiteral("a \u00A0b") << QStringLiteral("a b");
    // QStringLiteral keeps the embedded NUL, so this row really feeds U+0000 into the function.
    QTest::newRow("nul and cr deleted") << QStringLiteral("a\0b\rc") << QStringLiteral("abc");
    QTest::newRow("nul joins a run") << QStringLiteral("a \0 b") << QStringLiteral("a b");
    QTest::newRow("only controls") << QStringLiteral("\t\v\f\r\0") << QString();
    QTest::newRow("bom trimmed") << QStringLiteral("\uFEFFhi\u3000") << QStringLiteral("hi");
    QTest::newRow("bidi kept") << QStringLiteral("\u202Eabc") << QStringLiteral("\u202Eabc");
    QTest::newRow("nel is not space") << QStringLiteral("a\u0085") << QStringLiteral("a\u0085");
}

void TestPasteCleanup::normalizeLine()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(qy::normalizeLine(in), out);
}

// Rows isolate single contributions that later rows combine. For example, failed scores 7 as a
// short keyword like warranty (3) plus a negation like can't (4). Any line over 260 characters
// scores -1, while exactly 260 is scored normally.
void TestPasteCleanup::evidenceScore_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("score");
    QTest::newRow("long keyword 5") << QStringLiteral("follow up") << 5;
    QTest::newRow("8 chars is 3") << QStringLiteral("warranty") << 3;
    QTest::newRow("overlap unresolved") << QStringLiteral("unresolved") << 8;
    QTest::newRow("overlap guaranteed") << QStringLiteral("GUARANTEED") << 10;
    QTest::newRow("substring not word") << QStringLiteral("prebuy") << 3;
    QTest::newRow("keyword once") << QStringLiteral("refund refund") << 3;
    QTest::newRow("question") << QStringLiteral("why?") << 3;
    QTest::newRow("negation word") << QStringLiteral("I can't") << 4;
    QTest::newRow("negation inside word") << QStringLiteral("noon nothing") << 0;
    QTest::newRow("failed is keyword and negation") << QStringLiteral("failed") << 7;
    QTest::newRow("number") << QStringLiteral("call 555") << 2;
    QTest::newRow("number inside word") << QStringLiteral("abc123 x9") << 0;
    QTest::newRow("one digit") << QStringLiteral("1.5") << 0;
    QTest::newRow("identifier with dash") << QStringLiteral("see INC-20931") << 7;
    QTest::newRow("identifier joined") << QStringLiteral("XAB12") << 5;
    QTest::newRow("identifier case-sensitive") << QStringLiteral("inc-20931") << 2;
    QTest::newRow("identifier needs word start") << QStringLiteral("xAB12") << 0;
    QTest::newRow("speaker prefix") << QStringLiteral("rep - hi") << 1;
    QTest::newRow("speaker prefix spaces") << QStringLiteral("Customer  : hi") << 1;
    QTest::newRow("representative is not rep") << QStringLiteral("Representative: hi") << 0;
    QTest::newRow("agent refund question")
        << QStringLiteral("Agent: I can issue a refund for case INC-20931? no") << 21;
    // 261 characters is one past the limit, so the score is -1 regardless of content; the next row
    // checks that 260 is still scored normally.
    QTest::newRow("over 260") << QString(261, u'x') << -1;
    QTest::newRow("exactly 260") << QString(260, u'x') << 0;
    QTest::newRow("non-ascii") << QStringLiteral("Rückerstattung refund") << 3;
    // U+212A lower-cases to ASCII k, so the line matches ticket number and scores like the follow
    // up row.
    QTest::newRow("kelvin sign lower-cases to k") << QStringLiteral("tic\u212Aet number") << 5;
    // U+0130 lower-cases to i plus a combining dot, two UTF-16 units, so the word no longer
    // matches and scores 0.
    QTest::newRow("dotted I lower-cases to two units") << QStringLiteral("\u0130SSUE") << 0;
    QTest::newRow("empty") << QString() << 0;
}

void TestPasteCleanup::evidenceScore()
{
    QFETCH(QString, line);
    QFETCH(int, score);
    QCOMPARE(qy::evidenceScore(line), score);
}

// The three classifiers are independent. A short evidence line such as no or Ticket fields counts
// as clutter as well, while a long evidence line never does. An empty line is clutter.
void TestPasteCleanup::lineTests_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("conversation");
    QTest::addColumn<bool>("evidence");
    QTest::addColumn<bool>("clutter");
    QTest::newRow("speaker") << "Agent: hello" << true << false << false;
    QTest::newRow("speaker spaces dash") << "Representative  - ok" << true << false << false;
    QTest::newRow("speaker needs mark") << "Agents rock" << false << false << false;
    QTest::newRow("mail header") << "Subject: Refund request" << true << true << false;
    QTest::newRow("mail header needs colon") << "Date - today" << false << false << false;
    QTest::newRow("clock") << "[10:32] sure" << true << false << false;
    QTest::newRow("clock seconds") << "10:32:11 sure" << true << false << false;
    // Hours have at most two digits and years at most four; one extra digit on either makes the
    // line non-conversation.
    QTest::newRow("three-digit hour") << "123:45 x" << false << false << false;
    QTest::newRow("date and time") << "1/2/2024, 10:30 call" << true << false << false;
    QTest::newRow("five-digit year") << "1/2/20245 10:30" << false << false << false;
    QTest::newRow("two letters") << "OK" << false << false << true;
    QTest::newRow("short evidence is still clutter") << "no" << false << true << true;
    QTest::newRow("nav word") << "Home" << false << false << true;
    QTest::newRow("nav phrase") << "LOG OUT" << false << false << true;
    QTest::newRow("widget prefix") << "Button Save" << false << false << true;
    QTest::newRow("widget needs whole word") << "Tabs overview" << false << false << false;
    QTest::newRow("counter") << "12 views" << false << false << true;
    QTest::newRow("counter glued") << "12views" << false << false << true;
    QTest::newRow("bare counter word") << "Followers" << false << false << true;
    QTest::newRow("grouped number is no counter") << "1,234 views" << false << false << false;
    QTest::newRow("bare link") << "https://x.example/a?b=1" << false << false << true;
    QTest::newRow("link with text") << "www.example.com is down" << false << false << false;
    QTest::newRow("furniture phrase") << "Related articles" << false << false << true;
    QTest::newRow("furniture needs whole words") << "Unrelated articlesx" << false << false << false;
    QTest::newRow("short evidence furniture") << "Ticket fields" << false << true << true;
    QTest::newRow("long evidence never clutter")
        << "Internal note: refund approved for customer" << false << true << false;
    QTest::newRow("evidence word") << "Order" << false << true << false;
    QTest::newRow("follow-up word") << "needs follow-up" << false << true << false;
    QTest::newRow("empty") << "" << false << false << true;
}

void TestPasteCleanup::lineTests()
{
    QFETCH(QString, line);
    QFETCH(bool, conversation);
    QFETCH(bool, evidence);
    QFETCH(bool, clutter);
    QCOMPARE(isConversationLine(line), conversation);
    QCOMPARE(isEvidenceLine(line), evidence);
    QCOMPARE(isClutterLine(line), clutter);
}

// A speaker word followed by any text makes a turn even without a colon, but the speaker word
// alone does not. A parenthesised qualifier of 81 characters stops the line being a turn while it
// still counts as evidence.
void TestPasteCleanup::providerLineTests_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("turn");
    QTest::addColumn<bool>("metadata");
    QTest::addColumn<bool>("noise");
    QTest::addColumn<bool>("evidence");
    QTest::newRow("turn colon") << "Customer: hi" << true << false << false << true;
    QTest::newRow("turn without mark") << "Customer service is great" << true << false << false << true;
    QTest::newRow("speaker alone") << "Customer" << false << false << false << false;
    QTest::newRow("speaker colon alone") << "Agent:" << false << false << false << false;
    QTest::newRow("turn qualifier") << "Agent (Sam T.): hello" << true << false << false << true;
    QTest::newRow("turn time stamp") << "[09:15:02] Caller - yes" << true << false << false << true;
    QTest::newRow("turn bare time stamp") << "9:15 agent hi" << true << false << false << true;
    QTest::newRow("bracket time only") << "[09:15] anything at all" << true << false << false << true;
    QTest::newRow("bracket time no text") << "[09:15]" << false << false << false << false;
    QTest::newRow("qualifier too long")
        << QStringLiteral("Agent(%1): hi").arg(QString(81, u'x')) << false << false << false << true;
    QTest::newRow("metadata") << "Ticket #48213" << false << true << false << true;
    QTest::newRow("metadata spaces") << "Zoom Call Duration : 12m" << false << true << false << true;
    QTest::newRow("metadata hash id") << "#48213 Printer" << false << true << false << true;
    // Four digits after the hash are too short for a ticket id, while five, as in #48213, qualify.
    QTest::newRow("hash short") << "#482" << false << false << false << false;
    QTest::newRow("noise phrase") << "Playback speed" << false << false << true << false;
    QTest::newRow("field label") << "Type*" << false << false << true << false;
    QTest::newRow("queue line") << "ST Printing Queue" << false << false << true << false;
    QTest::newRow("queue needs word char") << "st -queue" << false << false << false << false;
    QTest::newRow("dnis line") << "DNIS 8005551234 plan" << false << false << true << false;
    QTest::newRow("zoom call id") << "Created by Zoom Contact Center | Call ID: 88" << false << false << true << false;
    QTest::newRow("integer list") << "1, 2,3, 4,   5" << false << false << true << false;
    // Five small integers make a noise line, four do not.
    QTest::newRow("short integer list") << "1, 2, 3, 4" << false << false << false << false;
    QTest::newRow("bare time stamp") << "Mar 4 10:15 am" << false << false << true << false;
    QTest::newRow("bare time stamp comma") << "Mar 14, 10:15PM" << false << false << true << false;
    QTest::newRow("bullet") << "\u2022" << false << false << true << false;
    QTest::newRow("furniture") << "Privacy policy and terms" << false << false << true << false;
    QTest::newRow("note label") << "Caller's issue: printer jams" << false << false << false << true;
    QTest::newRow("note label paren") << "Verified) yes" << false << false << false << true;
    QTest::newRow("dash evidence") << "- refund issued" << false << false << false << true;
    QTest::newRow("long evidence") << "The refund was approved today" << false << false << false << true;
    QTest::newRow("provider word long") << "Spoke with senior tech about it" << false << false << false << true;
    QTest::newRow("provider word short") << "senior tech ok" << false << false << false << false;
    // An empty line is provider noise here, just as it is generic clutter in lineTests.
    QTest::newRow("empty") << "" << false << false << true << false;
}

void TestPasteCleanup::providerLineTests()
{
    QFETCH(QString, line);
    QFETCH(bool, turn);
    QFETCH(bool, metadata);
    QFETCH(bool, noise);
    QFETCH(bool, evidence);
    QCOMPARE(isSpeakerTurn(line), turn);
    QCOMPARE(isTicketMetadataLine(line), metadata);
    QCOMPARE(isProviderNoiseLine(line), noise);
    QCOMPARE(isProviderEvidenceLine(line), evidence);
}

void TestPasteCleanup::noiseProfileCountsRepeats()
{
    QStringList lines;
    for (int i = 0; i < 20; ++i)
        lines << QStringLiteral("Agent: note %1").arg(i);
    lines << "Home" << "HOME" << "  home " << "Save" << "save" << "" << "   ";
    const NoiseProfile p = noiseProfile(lines);
    // 27 lines were appended, but the two blank ones are left out of the total.
    QCOMPARE(p.total, 25);
    QCOMPARE(p.conversationCount, 20);
    QCOMPARE(p.uiCount, 5);
    QCOMPARE(p.duplicateCount, 3); // "home" three times counts, "save" twice does not
    QVERIFY(!p.noisy);             // 5 clutter lines are not enough

    // Below 24 lines nothing is counted.
    const NoiseProfile small = noiseProfile(lines.mid(0, 23));
    QCOMPARE(small.total, 23);
    QCOMPARE(small.conversationCount + small.uiCount + small.evidenceCount + small.duplicateCount, 0);
}

void TestPasteCleanup::genericPaths_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("used");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("original");
    QTest::addColumn<int>("cleaned");

    QTest::newRow("empty") << QString() << false << "Empty input" << 0 << 0;
    // NUL, CR, tab and no-break space alone still count as empty input.
    QTest::newRow("whitespace only") << QStringLiteral(" \r\n\t\0 \u00A0") << false << "Empty input" << 0 << 0;
    // 20 clean turns stay under the 24-line profile threshold and are returned untouched.
    QTest::newRow("clean 20-line transcript")
        << turns(20) << false << "No full-page UI clutter detected" << 20 << 20;
    QStringList fewKept;
    fewKept << "Agent: hello" << "Customer: hi" << "Agent: bye";
    // Thirty lines alternating Reply and Home leave only three kept turns, too few to replace the
    // paste.
    for (int i = 0; i < 30; ++i)
        fewKept << (i % 2 ? "Home" : "Reply");
    QTest::newRow("fallback keeps raw paste")
        << fewKept.join(u'\n') << false
        << "Cleanup fallback preserved raw paste because retained evidence was too small" << 33 << 33;
    // Enough kept lines but under 12 % of the characters: one huge clutter line.
    QStringList thin = fewKept;
    // The six kept turns total about 61 characters against more than 3,000 in the one clutter
    // line, for 37 lines in all.
    thin << "Agent: d" << "Customer: e" << "Agent: f" << QStringLiteral("Knowledge base ") + QString(3000, u'z');
    QTest::newRow("fallback under 12 percent")
        << thin.join(u'\n') << false
        << "Cleanup fallback preserved raw paste because retained evidence was too small" << 37 << 37;
}

void TestPasteCleanup::genericPaths()
{
    QFETCH(QString, input);
    QFETCH(bool, used);
    QFETCH(QString, reason);
    QFETCH(int, original);
    QFETCH(int, cleaned);
    const PasteCleanupResult r = preparePaste(input);
    QCOMPARE(r.used, used);
    QCOMPARE(r.reason, reason);
    QCOMPARE(r.originalLineCount, original);
    QCOMPARE(r.cleanedLineCount, cleaned);
    QCOMPARE(r.removedLineCount, original - cleaned);
    QVERIFY(!r.providerCleanupUsed);
    QVERIFY(!r.bounded);
    // Even an untouched paste comes back with CR and NUL removed.
    if (!used) {
        QString withoutCr = input;
        withoutCr.remove(u'\r').remove(QChar(0));
        QCOMPARE(r.text, withoutCr);
    }
    // The noise profile belongs to the generic verdict, not to empty input.
    QCOMPARE(r.noisy.has_value(), reason != QLatin1String("Empty input"));
}

void TestPasteCleanup::wholePageCleanup()
{
    const QString page = helpdeskPage();
    // Not a provider page, so only the generic path can act.
    QVERIFY(!isProviderPage(page));
    const PasteCleanupResult r = preparePaste(page);
    QVERIFY(r.used);
    QCOMPARE(r.reason, QStringLiteral("Full-page paste UI clutter was conservatively removed before AI processing"));
    QCOMPARE(r.text, kPageKeep.join(u'\n'));
    QCOMPARE(r.originalText, QString(page).remove(u'\r'));
    // The 34 joined lines lose the empty and spaces-only ones, giving 32. 24 of those are
    // furniture and 8 are kept, of which only the 6 speaker lines count as conversation.
    QCOMPARE(r.originalLineCount, 32);
    QCOMPARE(r.cleanedLineCount, 8);
    QCOMPARE(r.removedLineCount, 24);
    QCOMPARE(r.noisy, std::optional<bool>(true));
    QCOMPARE(r.total, std::optional<int>(32));
    QCOMPARE(r.uiCount, std::optional<int>(24));
    QCOMPARE(r.conversationCount, std::optional<int>(6));
    QVERIFY(!r.providerCleanupUsed && !r.providerLike && !r.bounded);
    QCOMPARE(pasteCleanupNote(r), QStringLiteral("Paste safety cleaned/bounded the input: kept 8/32 lines."));
    QCOMPARE(pasteCleanupBadge(r), QStringLiteral("Paste Cleanup • 8 / 32 lines"));

    // A second pass over the cleaned text finds nothing left to do.
    const PasteCleanupResult again = preparePaste(r.text);
    QVERIFY(!again.used);
    QCOMPARE(again.text, r.text);
}

void TestPasteCleanup::providerPaths()
{
    // 70 speaker turns, one of them an exact repeat of an earlier turn.
    {
        const PasteCleanupResult r = preparePaste(turns(70, 10, 40));
        QVERIFY(r.used);
        QVERIFY(r.providerCleanupUsed);
        QCOMPARE(r.providerLike, std::optional<bool>(false));
        QCOMPARE(r.originalLineCount, 70);
        QCOMPARE(r.cleanedLineCount, 69);
        QCOMPARE(r.removedLineCount, 1);
        QCOMPARE(r.conversationCount, std::optional<int>(69));
        // A provider result leaves the generic profile fields unset.
        QVERIFY(!r.noisy.has_value() && !r.uiCount.has_value() && !r.bounded);
        QCOMPARE(r.text.count(QStringLiteral("message number 10 about")), 1);
        QCOMPARE(pasteCleanupNote(r),
                 QStringLiteral("Provider full-page paste cleaned: kept 69/70 lines and removed 1 UI/repeated lines."));
    }
    // 900 different turns: exactly the first 850 survive.
    {
        // 900 distinct turns are cut to the first 850, indices 0 to 849.
        const PasteCleanupResult r = preparePaste(turns(900));
        QCOMPARE(r.cleanedLineCount, 850);
        QCOMPARE(r.removedLineCount, 50);
        QVERIFY(r.text.endsWith(QStringLiteral("message number 849 about the delivery")));
        QVERIFY(!r.text.contains(QStringLiteral("number 850 ")));
    }
    // 30 lines with a marker phrase in any letter case: tried although short.
    {
        // 29 turns plus an upper-case marker make 30 lines; the marker line itself is removed,
        // leaving 29.
        QString text = turns(29);
        text += QStringLiteral("\nTICKET FIELDS");
        const auto r = cleanProviderPage(text);
        QVERIFY(r.has_value());
        QCOMPARE(r->providerLike, std::optional<bool>(true));
        QCOMPARE(r->cleanedLineCount, 29);
        QCOMPARE(r->reason, QStringLiteral("Provider full-page paste cleanup removed ticket UI, repeated integration "
                                           "blocks, and playback/sidebar noise before AI processing"));
        QVERIFY(!cleanProviderPage(turns(29)).has_value()); // no marker, under 60 lines
    }
    // A provider page: metadata, turns and integration noise.
    {
        QStringList page;
        // Only the ticket metadata, status, the first copy of each distinct turn and the
        // resolution line are expected to survive. The repeated integration line, the repeated
        // customer turn, the time stamp, the playback controls and the footer all go.
        page << "Skip to main content" << "Ticket fields" << "Ticket #48213" << "Status: Open"
             << "Playback speed" << "1x" << "Mar 4 10:15 am" << "Service Zendesk Integrations"
             << "Customer: my label printer prints blank labels" << "Agent: let us run the troubleshooter"
             << "Service Zendesk Integrations" << "Customer: my label printer prints blank labels"
             << "Privacy policy" << "Resolution: replaced the print head, resolved";
        const PasteCleanupResult r = preparePaste(page.join(u'\n'));
        QVERIFY(r.providerCleanupUsed);
        QCOMPARE(r.text, QStringLiteral("Ticket #48213\nStatus: Open\nCustomer: my label printer prints blank labels\n"
                                        "Agent: let us run the troubleshooter\n"
                                        "Resolution: replaced the print head, resolved"));
        QCOMPARE(r.conversationCount, std::optional<int>(2));
        QCOMPARE(r.evidenceCount, std::optional<int>(3));
    }
}

void TestPasteCleanup::providerTooLittleFallsThrough()
{
    // The marker makes this a provider page, but with three retained turns the provider path
    // declines. Five lines are below the profile threshold, so the generic path changes nothing
    // either.
    const QString text = QStringLiteral("Ticket fields\nCustomer: printer broken\nAgent: try again\nCustomer: ok then\nHome");
    QVERIFY(isProviderPage(text));
    QVERIFY(!cleanProviderPage(text).has_value()); // three retained lines
    const PasteCleanupResult r = preparePaste(text);
    QVERIFY(!r.providerCleanupUsed);
    QCOMPARE(r.reason, QStringLiteral("No full-page UI clutter detected"));
    QCOMPARE(r.text, text);
}

void TestPasteCleanup::limitRepeatsRules()
{
    const QStringList in = {"Agent: hi", "agent:  HI", "Refund approved", "refund approved", "REFUND  approved",
                            "", "Internal", "internal", "Agent:\u00A0hi"};
    const QStringList out = limitRepeats(in);
    // The two Agent: hi variants after the first are dropped, two of the three spellings of Refund
    // approved remain, one Internal remains, and the empty line is removed.
    QCOMPARE(out, QStringList({"Agent: hi", "Refund approved", "refund approved", "Internal"}));
}

void TestPasteCleanup::boundedPastes()
{
    // 200,000 characters in 40 lines, neither provider page nor noisy.
    QStringList lines;
    // 27 characters × 186 = 5,022, cut to 4,999. 40 such lines plus 39 line feeds make 199,999,
    // and the 39 extra x characters extend the last line to 200,038 without adding a line.
    for (int i = 0; i < 40; ++i)
        lines << QStringLiteral("lorem ipsum dolor sit amet ").repeated(186).left(4999);
    const QString big = lines.join(u'\n') + QString(39, u'x');
    QCOMPARE(big.size(), 200038);
    const PasteCleanupResult r = preparePaste(big);
    QVERIFY(r.used);
    QVERIFY(r.bounded);
    QCOMPARE(r.reason, QStringLiteral("Oversized paste was bounded before AI processing to prevent desktop freeze"));
    QCOMPARE(r.originalLineCount, 40);
    QVERIFY(r.text.contains(QStringLiteral("--- QUILLARY SAFETY TRUNCATION: 200,038 characters were larger")));
    // Head plus tail plus at most 200 characters of notice and separators.
    QVERIFY(r.text.size() <= 16120 + 7280 + 200);
    QCOMPARE(r.cleanedLineCount, r.text.count(u'\n') + 1 - 2); // two empty lines around the notice
    QCOMPARE(r.removedLineCount, 40 - r.cleanedLineCount);
    QCOMPARE(pasteCleanupNote(r),
             QStringLiteral("Paste safety cleaned/bounded the input: kept %1/40 lines.").arg(r.cleanedLineCount));

    // Longer than the prompt bound but not oversized: bounded, reason unchanged.
    const QString medium = lines.mid(0, 6).join(u'\n');
    const PasteCleanupResult m = preparePaste(medium);
    QVERIFY(m.used && m.bounded);
    QCOMPARE(m.reason, QStringLiteral("No full-page UI clutter detected"));
    QCOMPARE(m.noisy, std::optional<bool>(false));

    // Windows line ends do not count as text that needs bounding.
    const PasteCleanupResult crlf = preparePaste(turns(20).replace(u'\n', QStringLiteral("\r\n")));
    QVERIFY(!crlf.used && !crlf.bounded);
}

void TestPasteCleanup::boundedTextMatchesTruncation()
{
    // A noisy generic page whose kept lines exceed the prompt bound: the
    // prepared text is exactly the truncation of the cleaned page.
    QStringList lines;
    // 1,600 lines, each group of four holding one turn and three clutter lines.
    for (int i = 0; i < 400; ++i) {
        lines << QStringLiteral("Customer: line %1 about the printer that keeps jamming on every page").arg(i)
              << QStringLiteral("Home") << QStringLiteral("Reply") << QStringLiteral("12 views");
    }
    const QString page = lines.join(u'\n');
    QVERIFY(!isProviderPage(page));
    // Under 60 lines would skip the provider path; here the turns make it
    // succeed, so check both paths against the plain rule.
    const PasteCleanupResult provider = preparePaste(page);
    // The 400 kept turns, about 66 to 69 characters each, total roughly 27,900 characters, so they
    // exceed the bound yet stay under the 850-line cap.
    QVERIFY(provider.providerCleanupUsed);
    QStringList turnsOnly;
    for (int i = 0; i < 400; ++i)
        turnsOnly << lines[i * 4];
    QCOMPARE(provider.text, truncated(turnsOnly.join(u'\n')));

    const PasteCleanupResult generic = cleanGenericPage(page);
    QVERIFY(generic.used);
    // cleanGenericPage itself does not truncate; bounding is applied afterwards by preparePaste.
    QCOMPARE(generic.text, turnsOnly.join(u'\n'));

    // Generic path with bounding: time-stamped lines count as conversation
    // but not as provider turns, so the provider path keeps nothing.
    QStringList plain;
    // 1,800 lines, with time stamps from 10:10 to 10:59. The 600 kept lines of 51 characters come
    // to about 31,200 characters, over the bound.
    for (int i = 0; i < 600; ++i)
        plain << QStringLiteral("10:%1 the weather was lovely and warm all afternoon").arg(i % 50 + 10)
              << QStringLiteral("Home") << QStringLiteral("Log out");
    const QString text = plain.join(u'\n');
    const PasteCleanupResult bounded = preparePaste(text);
    QVERIFY(!bounded.providerCleanupUsed);
    QVERIFY(bounded.bounded);
    QCOMPARE(bounded.reason, QStringLiteral("Full-page paste UI clutter was conservatively removed before AI processing"));
    QCOMPARE(bounded.text, truncated(cleanGenericPage(text).text));
}

void TestPasteCleanup::notes_data()
{
    QTest::addColumn<bool>("used");
    QTest::addColumn<bool>("provider");
    QTest::addColumn<int>("original");
    QTest::addColumn<int>("cleaned");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QString>("note");
    // Neither cleaned nor provider means no note at all.
    QTest::newRow("nothing done") << false << false << 10 << 10 << 0 << "";
    QTest::newRow("generic") << true << false << 40 << 12 << 28 << "Paste safety cleaned/bounded the input: kept 12/40 lines.";
    // A cleaned result with zero lines reports safe/unknown instead of 0/0.
    QTest::newRow("kept 0 and total 0") << true << false << 0 << 0 << 0 << "Paste safety cleaned/bounded the input: kept safe/unknown lines.";
    QTest::newRow("provider") << true << true << 70 << 69 << 1 << "Provider full-page paste cleaned: kept 69/70 lines and removed 1 UI/repeated lines.";
    // The provider note follows providerCleanupUsed even when used is false. A zero original count
    // is replaced by the kept count, giving 5/5.
    QTest::newRow("provider removed derived") << false << true << 0 << 5 << 0 << "Provider full-page paste cleaned: kept 5/5 lines and removed 0 UI/repeated lines.";
    // The note ignores the stored removed count of 0 and reports 9 − 5 = 4.
    QTest::newRow("provider removed from totals") << true << true << 9 << 5 << 0 << "Provider full-page paste cleaned: kept 5/9 lines and removed 4 UI/repeated lines.";
}

void TestPasteCleanup::notes()
{
    QFETCH(bool, used);
    QFETCH(bool, provider);
    QFETCH(int, original);
    QFETCH(int, cleaned);
    QFETCH(int, removed);
    QFETCH(QString, note);
    PasteCleanupResult r;
    r.used = used;
    r.providerCleanupUsed = provider;
    r.originalLineCount = original;
    r.cleanedLineCount = cleaned;
    r.removedLineCount = removed;
    QCOMPARE(pasteCleanupNote(r), note);
}

void TestPasteCleanup::pastePlan()
{
    // Empty text keeps the default paste; whitespace or an already clean transcript keeps it but
    // clears the note; a page that gets cleaned replaces the field with the cleaned text and its
    // note.
    QCOMPARE(planTranscriptPaste(QString()).action, PastePlan::Action::DefaultPaste);
    QCOMPARE(planTranscriptPaste(QStringLiteral("  \n ")).action, PastePlan::Action::DefaultPasteClearNote);
    QCOMPARE(planTranscriptPaste(turns(20)).action, PastePlan::Action::DefaultPasteClearNote);
    const PastePlan page = planTranscriptPaste(helpdeskPage());
    QCOMPARE(page.action, PastePlan::Action::ReplaceField);
    QCOMPARE(page.text, kPageKeep.join(u'\n'));
    QCOMPARE(page.note, QStringLiteral("Paste safety cleaned/bounded the input: kept 8/32 lines."));
}

void TestPasteCleanup::hostileInput_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("bounded");
    // Tab, vertical tab, form feed, a right-to-left override, NUL and a no-break space in one
    // line, repeated 60 times with CRLF endings.
    const QString line = QStringLiteral("Agent:\t\vrefund\f for\u202E case\0 #12345 \u00A0ok?");
    QTest::newRow("controls and bidi") << QStringList(60, line).join(QStringLiteral("\r\n")) << false;
    // 5,242,880 / 7 = 748,982 copies, 5,242,874 characters on one line, so bounding must happen.
    QTest::newRow("5 MB single line") << QStringLiteral("refund ").repeated(5 * 1024 * 1024 / 7) << true;
    // Nothing but line feeds trims to empty input, so no bounding happens.
    QTest::newRow("5 MB of line feeds") << QString(5 * 1024 * 1024, u'\n') << false;
    QTest::newRow("non-ascii page")
        << QStringLiteral("Kunde: Rückerstattung für Bestellung ☃ 𝒜 İ\nАгент: хорошо\n").repeated(400) << false;
    // 3,000 unpaired high surrogates must not break the line scanning.
    QTest::newRow("lone surrogates") << QString(3000, QChar(0xD800)) + QStringLiteral("\nCustomer: x") << false;
}

void TestPasteCleanup::hostileInput()
{
    QFETCH(QString, input);
    QFETCH(bool, bounded);
    const PasteCleanupResult r = preparePaste(input);
    QCOMPARE(r.bounded, bounded);
    QVERIFY(!r.text.contains(QChar(0)));
    QVERIFY(!r.text.contains(u'\r'));
    // Except for empty input, the output stays within the 26,000-character bound plus room for the
    // notice.
    QVERIFY(r.reason == QLatin1String("Empty input") || r.text.size() <= 26000 + 200);
    QVERIFY(r.removedLineCount >= 0);
    // The removed count never goes negative, even when cleaning reports more lines than it
    // received.
    QCOMPARE(r.removedLineCount, std::max(0, r.originalLineCount - r.cleanedLineCount));
}

QTEST_APPLESS_MAIN(TestPasteCleanup)
#include "TestPasteCleanup.moc"
