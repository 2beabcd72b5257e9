// The policy conflict detector: window, verification and escalation checks
// over pairs of active cards, the cap and de-duplication, the conflict lines
// for the QA context and the text report.
#include "policy/PolicyConflicts.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimeZone>
#include <QtTest>

using namespace qy;

namespace {

// Builds an active card with an empty rules array when none are given; an empty id leaves the "id"
// key out, so the detector falls back to the cards' positions, as threeKindsInOnePair checks.
QJsonObject card(const QString &id, const QString &title, const QString &category, const QString &text,
                 const QStringList &rules = {})
{
    QJsonArray r;
    for (const QString &s : rules)
        r.append(s);
    QJsonObject c{{"title", title}, {"category", category}, {"text", text}, {"rules", r}, {"status", "active"}};
    if (!id.isEmpty())
        c.insert("id", id);
    return c;
}

// Takes the card by value and overwrites only its status, so the caller's active copy stays usable
// beside the archived one.
QJsonObject archived(QJsonObject c)
{
    c.insert("status", "archived");
    return c;
}

// Keeps the detector's output order, so a comparison against this list also checks in what order
// the conflict kinds come out.
QStringList types(const QList<PolicyConflict> &conflicts)
{
    QStringList out;
    for (const PolicyConflict &c : conflicts)
        out.append(c.type);
    return out;
}

} // namespace

class TestPolicyConflicts : public QObject
{
    Q_OBJECT
private slots:
    void windows_data();
    void windows();
    void windowFinderMatchesPattern();
    void verification();
    void escalation();
    void threeKindsInOnePair();
    void archivedAndSingleCards();
    void capAndDeduplication();
    void conflictLines();
    void report();
};

// Each row pairs two texts in one category; an empty severity means no conflict is expected. The
// two conflicting rows show the scale: a gap of 2 days (72 hours read as 3 days against 5 business
// days) gives medium, while gaps of 16 and 20 days give high.
void TestPolicyConflicts::windows_data()
{
    QTest::addColumn<QString>("textA");
    QTest::addColumn<QString>("textB");
    QTest::addColumn<QString>("severity"); // "" for no conflict
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("category");
    QTest::newRow("30 vs 14 days: high") << "Refunds are allowed within 30 days of purchase."
                                         << "Refunds are allowed within 14 days of purchase." << "high"
                                         << "A appears to reference 30 day, while B appears to reference 14 day." << "Billing";
    // 30 and 29 days differ by 1 day, below the gap of at least 2 days that makes a mismatch.
    QTest::newRow("30 vs 29 days: nothing") << "Refunds within 30 days." << "Refunds within 29 days." << "" << "" << "Billing";
    // 72 hours rounds to 72/24 = 3 days, equal to the other card's window.
    QTest::newRow("72 hours is 3 days") << "Replacements ship within 72 hours." << "Replacements ship within 3 days."
                                        << "" << "" << "Billing";
    QTest::newRow("72 hours vs 5 days: medium") << "Replacements ship within 72 hours."
                                                << "Replacements ship within 5 business days." << "medium"
                                                << "A appears to reference 72 hour, while B appears to reference 5 business day." << "Billing";
    QTest::newRow("1 month is 30 days") << "Returns accepted for 1 month." << "Returns accepted for 30 days." << ""
                                        << "" << "Billing";
    // 2 months counts as 2 × 30 = 60 days, the same as the other card.
    QTest::newRow("2 months vs 60 days") << "Returns accepted for 2 months." << "Returns accepted for 60 days." << ""
                                         << "" << "Billing";
    // The digit run must be 1 to 3 long and not follow another digit, so no part of "1000" is read
    // as a window and B's 10 days has nothing to compare against.
    QTest::newRow("4-digit numbers are no window") << "Exchange within 1000 days." << "Exchange within 10 days."
                                                   << "" << "" << "Billing";
    QTest::newRow("'days' in the context is enough")
        << "Reply to emails within 30 days." << "Reply to emails within 10 days!" << "high"
        << "A appears to reference 30 day, while B appears to reference 10 day." << "General";
    // The context is the lower-cased profile "a\ngeneral\n\nanswer emails within 2 hours.", which
    // holds none of the topic words, so both windows are dropped before any comparison.
    QTest::newRow("windows whose context is about neither money nor days are ignored")
        << "Answer emails within 2 hours." << "Answer emails within 2 months." << "" << "" << "General";
}

void TestPolicyConflicts::windows()
{
    QFETCH(QString, textA);
    QFETCH(QString, textB);
    QFETCH(QString, severity);
    QFETCH(QString, description);
    QFETCH(QString, category);
    // The helper gives the cards ids "a" and "b", which form the conflict id "a_b_window" checked
    // below.
    const QList<PolicyConflict> conflicts =
        detectPolicyConflicts(QJsonArray{card("a", "A", category, textA), card("b", "B", category, textB)});
    if (severity.isEmpty()) {
        QCOMPARE(conflicts.size(), 0);
        return;
    }
    QCOMPARE(conflicts.size(), 1);
    const PolicyConflict &c = conflicts.first();
    QCOMPARE(c.id, QStringLiteral("a_b_window"));
    QCOMPARE(c.type, QStringLiteral("Policy window mismatch"));
    QCOMPARE(c.severity, severity);
    QCOMPARE(c.description, description);
    QCOMPARE(c.category, category);
    QCOMPARE(c.evidence.size(), 2);
    // The detector lower-cases the profile before taking context, so the evidence holds textA in
    // lower case.
    QVERIFY(c.evidence.first().contains(textA.toLower()));
}

// The detector reads time windows by hand; this pattern over the lower-cased
// profile is the rule it must follow exactly (matches, their order, the
// context around each match's start).
void TestPolicyConflicts::windowFinderMatchesPattern()
{
    // The optional lead-in word is part of the whole match, so capturedStart() is where "within"
    // (or the digits, without a lead-in) begins. Because "day", "month" and "hour" are tried
    // before their plurals, the captured unit is the singular word, which is why descriptions read
    // "30 day".
    static const QRegularExpression pattern(
        "(?:(?:within|after|before|outside|over|under|past|for|up to|no more than|less than)\\s+)?"
        "(?<![0-9])([0-9]{1,3})\\s*(day|days|business day|business days|month|months|hour|hours)");
    // One recognised window: the digits as written, the singular unit, the text around it and its
    // length in days.
    struct Window
    {
        QString raw, unit, context;
        double days;
    };
    const auto windows = [](const QString &profile) {
        QList<Window> out;
        auto it = pattern.globalMatch(profile.toLower());
        // At most 20 matches are looked at per profile, counting those later dropped for their
        // context.
        for (int n = 0; it.hasNext() && n < 20; ++n) {
            const auto m = it.next();
            QString unit = m.captured(2);
            if (unit.endsWith('s'))
                unit.chop(1);
            const double v = m.captured(1).toDouble();
            // Months count as 30 days; hours round to the nearest day but never below 1, so 7
            // hours gives max(1, floor(0.29 + 0.5)) = 1 and 36 hours gives floor(1.5 + 0.5) = 2.
            const double days = unit == "month" ? v * 30 : unit == "hour" ? std::max(1.0, std::floor(v / 24 + 0.5)) : v;
            // The context runs from 60 characters before the match start up to 95 characters past
            // it, clipped at the start of the text: a match at 10 gives mid(0, 105).
            const qsizetype from = std::max<qsizetype>(0, m.capturedStart() - 60);
            const QString context = profile.toLower().mid(from, m.capturedStart() + 95 - from);
            // Only windows whose context mentions money, returns, days or a window count; the rest
            // are skipped.
            static const QRegularExpression about("refund|return|replacement|warranty|exchange|charge|fee|billing|days|window");
            if (context.contains(about))
                out.append({m.captured(1), unit, context, days});
        }
        return out;
    };
    // Fragments mix upper and lower case, runs of whitespace, a four-digit number, digits glued to
    // units or to other digits, and a letter that changes when lower-cased, so the random texts
    // probe the edge cases of the pattern.
    const QStringList pieces = {"within", "WITHIN", "Up To", "for", "be", "before", "no more than", " ", "  ", "\n",
                                "\t", "30", "1000", "5", "72", "days", "Day", "business days", "Months", "HOURS",
                                "refund", "fee", "x", "7hours", "12 3 days", "\u212Aelvin", "over", "day"};
    // A fixed seed keeps the 400 rounds identical on every run.
    QRandomGenerator rng(17);
    int checked = 0;
    for (int round = 0; round < 400; ++round) {
        QString texts[2];
        for (QString &t : texts)
            for (int k = 0; k < 40; ++k)
                t += pieces.at(int(rng.bounded(pieces.size())));
        const QJsonObject a = card("a", "A", "General", texts[0]);
        const QJsonObject b = card("b", "B", "General", texts[1]);
        // The profile is title, category, a blank line, then the text, the same shape the report's
        // evidence shows.
        const QList<Window> wa = windows("A\nGeneral\n\n" + texts[0]);
        const QList<Window> wb = windows("B\nGeneral\n\n" + texts[1]);
        QString expected;
        QStringList evidence;
        // The expected conflict comes from the first window of A, in text order, that has any
        // window of B at least 2 days away, paired with the first such window of B.
        for (const Window &x : wa) {
            const auto y = std::find_if(wb.begin(), wb.end(), [&](const Window &w) { return std::abs(w.days - x.days) >= 2; });
            if (y == wb.end())
                continue;
            expected = "A appears to reference " + x.raw + ' ' + x.unit + ", while B appears to reference " + y->raw + ' '
                + y->unit + '.';
            evidence = {x.context, y->context};
            break;
        }
        const QList<PolicyConflict> conflicts = detectPolicyConflicts(QJsonArray{a, b});
        const auto got = std::find_if(conflicts.begin(), conflicts.end(),
                                      [](const PolicyConflict &c) { return c.type == "Policy window mismatch"; });
        if (expected.isEmpty()) {
            QVERIFY2(got == conflicts.end(), qPrintable(texts[0] + " / " + texts[1]));
            continue;
        }
        QVERIFY2(got != conflicts.end(), qPrintable(texts[0] + " / " + texts[1]));
        QCOMPARE(got->description, expected);
        QCOMPARE(got->evidence, evidence);
        ++checked;
    }
    // Guards against rounds that rarely produce a window, which would let the comparison above
    // pass while checking almost nothing.
    QVERIFY(checked > 50);
}

void TestPolicyConflicts::verification()
{
    const QList<PolicyConflict> conflicts = detectPolicyConflicts(QJsonArray{
        card("a", "ID Check A", "General", "Verify the caller with name, ZIP and email."),
        card("b", "ID Check B", "General", "Confirm phone, date of birth and last four."),
        card("c", "ID Check C", "General", "Verify the full name, email and ZIP."),
    });
    // A and C differ by one point only (full name): no conflict between them;
    // "full name" also lists "Name".
    QCOMPARE(conflicts.size(), 2);
    // Pairs are reported in card order, so a-b comes first and b-c second. Data points come out in
    // a fixed order, not text order: A's "name, ZIP and email" is listed as Name, Email, ZIP.
    const PolicyConflict &ab = conflicts.first();
    QCOMPARE(ab.id, QStringLiteral("a_b_verification"));
    QCOMPARE(ab.severity, QStringLiteral("medium"));
    QCOMPARE(ab.type, QStringLiteral("Identity verification mismatch"));
    QCOMPARE(ab.description, QStringLiteral("ID Check A and ID Check B list different verification data points."));
    QCOMPARE(ab.category, QStringLiteral("Identity Verification"));
    QCOMPARE(ab.evidence, (QStringList{"ID Check A: Name, Email, ZIP", "ID Check B: Phone, Date of birth, Last four"}));
    QCOMPARE(conflicts.at(1).evidence.last(), QStringLiteral("ID Check C: Full name, Name, Email, ZIP"));

    // Without any mention of verification the lists are not compared.
    QVERIFY(detectPolicyConflicts(QJsonArray{card("a", "A", "General", "Ask for name, ZIP and email."),
                                             card("b", "B", "General", "Ask for phone and last four.")})
                .isEmpty());
}

void TestPolicyConflicts::escalation()
{
    // The escalation side is carried by a rule while the text is only "x", so the rules are read
    // as well as the text.
    const QList<PolicyConflict> conflicts = detectPolicyConflicts(QJsonArray{
        card("a", "Refund Approval", "Billing", "x", {"Refunds over $50 require supervisor approval."}),
        card("b", "Direct Refunds", "Billing", "Agents may issue a direct refund."),
    });
    QCOMPARE(conflicts.size(), 1);
    const PolicyConflict &c = conflicts.first();
    QCOMPARE(c.id, QStringLiteral("a_b_escalation"));
    QCOMPARE(c.severity, QStringLiteral("high"));
    QCOMPARE(c.type, QStringLiteral("Escalation authority conflict"));
    QCOMPARE(c.description, QStringLiteral("One policy appears to require escalation/approval while another appears "
                                           "to allow direct agent action."));
    // The category is "Escalation" even though both cards are filed under Billing.
    QCOMPARE(c.category, QStringLiteral("Escalation"));
    // Evidence: the rules, else the summary or text, cut to 220 characters.
    QCOMPARE(c.evidence, (QStringList{"Refunds over $50 require supervisor approval.",
                                      "Agents may issue a direct refund."}));
}

void TestPolicyConflicts::threeKindsInOnePair()
{
    // One pair of cards can raise all three kinds; they are listed window, verification,
    // escalation.
    const QList<PolicyConflict> conflicts = detectPolicyConflicts(QJsonArray{
        card("", "", "Billing", "Refund within 30 days. Verify name, ZIP and email. Refunds require manager approval."),
        card("", "", "Billing", "Refund within 10 days. Verify phone, date of birth and last four. Agents may issue a "
                                "direct refund."),
    });
    QCOMPARE(types(conflicts), (QStringList{"Policy window mismatch", "Identity verification mismatch",
                                            "Escalation authority conflict"}));
    // Without ids the cards' positions stand in; without titles "Policy A"/"Policy B".
    QCOMPARE(conflicts.first().id, QStringLiteral("0_1_window"));
    QCOMPARE(conflicts.first().policyA, QStringLiteral("Policy A"));
    QCOMPARE(conflicts.first().policyB, QStringLiteral("Policy B"));
    QCOMPARE(conflicts.at(1).description,
             QStringLiteral("Policy A and Policy B list different verification data points."));
}

void TestPolicyConflicts::archivedAndSingleCards()
{
    const QJsonObject a = card("a", "A", "Billing", "Refunds within 30 days.");
    const QJsonObject b = card("b", "B", "Billing", "Refunds within 14 days.");
    // Only active cards are compared, so an archived partner, a single card and an empty array all
    // give nothing.
    QVERIFY(detectPolicyConflicts(QJsonArray{a, archived(b)}).isEmpty());
    QVERIFY(detectPolicyConflicts(QJsonArray{a}).isEmpty());
    QVERIFY(detectPolicyConflicts(QJsonArray()).isEmpty());
    QCOMPARE(detectPolicyConflicts(QJsonArray{a, b}).size(), 1);
}

void TestPolicyConflicts::capAndDeduplication()
{
    QJsonArray library;
    // Card i allows 3i + 1 days (1, 4, 7 ... 58), so any two cards differ by at least 3 days and
    // all 190 pairs conflict before the cap.
    for (int i = 0; i < 20; ++i)
        library.append(card(QStringLiteral("c%1").arg(i), QStringLiteral("Card %1").arg(i), "Billing",
                            QStringLiteral("Refunds within %1 days.").arg(3 * i + 1)));
    const QList<PolicyConflict> capped = detectPolicyConflicts(library);
    // Output stops at 60 conflicts, taken in pair order (c0 with every later card, then c1, and so
    // on).
    QCOMPARE(capped.size(), 60);
    QCOMPARE(capped.first().id, QStringLiteral("c0_c1_window"));
    QCOMPARE(capped.last().id, QStringLiteral("c3_c9_window")); // 19 + 18 + 17 pairs, then 6 more

    // Same type, titles and description: only the first is kept.
    const QList<PolicyConflict> deduped = detectPolicyConflicts(QJsonArray{
        card("a", "Same", "General", "Refunds require supervisor approval."),
        card("b", "Same", "General", "Agents may approve without manager sign-off."),
        card("c", "Same", "General", "No approval required for credits."),
    });
    // All three pairs give the same type, the titles "Same" and "Same" and the same description,
    // so a-b is kept and a-c and b-c are dropped.
    QCOMPARE(deduped.size(), 1);
    QCOMPARE(deduped.first().id, QStringLiteral("a_b_escalation"));
}

void TestPolicyConflicts::conflictLines()
{
    // An empty list gives an empty string, not a header.
    QCOMPARE(policyConflictLines({}), QString());
    PolicyConflict c;
    c.type = "Escalation authority conflict";
    c.severity = "high";
    c.policyA = "A";
    c.policyB = "B";
    c.description = "D.";
    c.evidence = {"one", "two"};
    // Ten entries: a default conflict, eight filled ones, then another default.
    QList<PolicyConflict> nine(8, c);
    nine.append(PolicyConflict{});
    nine.prepend(PolicyConflict{});
    const QString lines = policyConflictLines(nine);
    // A default-built conflict is shown with fallback values (generic type, medium severity,
    // "Policy A"/"Policy B", a stock issue and "n/a" evidence); evidence items are joined with " |
    // " and blocks are separated by one blank line.
    QVERIFY(lines.startsWith(QStringLiteral("Conflict 1: Policy conflict\nSeverity: medium\nPolicies: Policy A vs "
                                            "Policy B\nIssue: Potential contradiction detected.\nEvidence: n/a\n\n"
                                            "Conflict 2: Escalation authority conflict\nSeverity: high\nPolicies: A vs "
                                            "B\nIssue: D.\nEvidence: one | two\n\nConflict 3:")));
    QVERIFY(lines.contains(QStringLiteral("Conflict 8:")));
    // Only the first eight entries are written, so the trailing default never appears.
    QVERIFY(!lines.contains(QStringLiteral("Conflict 9:")));
    QVERIFY(!lines.endsWith(u'\n'));
}

void TestPolicyConflicts::report()
{
    // The archived card counts as stored and archived but is not compared, so its 90 days raises
    // nothing.
    const QJsonArray library = {card("a", "Refund A", "Billing", "Refunds are allowed within 30 days."),
                                card("b", "Refund B", "Billing", "Refunds are allowed within 14 days."),
                                archived(card("c", "Old", "Billing", "Refunds within 90 days."))};
    const QString header = QStringLiteral(
        "====================================\nQUILLARY POLICY CONFLICT REPORT\n====================================\n\n"
        "Generated: NOW\nStored Policies: 3\nActive Policies: 2\nArchived Policies: 1\nConflicts Detected: %1\n\n"
        "IMPORTANT\n---------\nThis report uses local pattern checks to flag possible contradictions. It does not "
        "rewrite policy and does not replace legal, compliance, or operations review.\n\n");
    // Each evidence line repeats the lower-cased profile context, so the title, category and blank
    // line show up inside the report.
    QCOMPARE(policyConflictReport(detectPolicyConflicts(library), library, QStringLiteral("NOW")),
             header.arg(1)
                 + QStringLiteral("CONFLICT 1\n----------\nType: Policy window mismatch\nSeverity: high\n"
                                  "Category: Billing\nPolicy A: Refund A\nPolicy B: Refund B\n"
                                  "Issue: Refund A appears to reference 30 day, while Refund B appears to reference "
                                  "14 day.\n"
                                  "Evidence: refund a\nbilling\n\nrefunds are allowed within 30 days.\n"
                                  "Evidence: refund b\nbilling\n\nrefunds are allowed within 14 days.\n"));
    // With no conflicts the report ends with one sentence and no trailing newline.
    QCOMPARE(policyConflictReport({}, QJsonArray{library.first()}, QStringLiteral("NOW")),
             QStringLiteral("====================================\nQUILLARY POLICY CONFLICT REPORT\n"
                            "====================================\n\nGenerated: NOW\nStored Policies: 1\n"
                            "Active Policies: 1\nArchived Policies: 0\nConflicts Detected: 0\n\nIMPORTANT\n---------\n"
                            "This report uses local pattern checks to flag possible contradictions. It does not "
                            "rewrite policy and does not replace legal, compliance, or operations review.\n\n"
                            "No obvious policy conflicts were detected among active policy cards."));
    // 23:30 at five hours behind UTC is 04:30 UTC the next day, so the name takes the UTC date,
    // not the local one.
    QCOMPARE(policyConflictReportFileName(QDateTime(QDate(2025, 1, 31), QTime(23, 30), QTimeZone(-3600 * 5))),
             QStringLiteral("Quillary_Policy_Conflict_Report_2025-02-01.txt"));
}

// Runs the tests without creating a GUI application object.
QTEST_GUILESS_MAIN(TestPolicyConflicts)
#include "TestPolicyConflicts.moc"
