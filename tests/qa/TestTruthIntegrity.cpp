// The Truth Integrity Engine: the integrity checks, the compliance-aware
// wrap, the output confidence, the escalation timeline and its formats.
#include "qa/CaseFold.h"
#include "qa/TruthIntegrity.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QtTest>

using namespace qy;

namespace {

// The expected warning strings are compared whole against the engine's output, so any change in
// its wording must be mirrored here; kNoMajor is the single entry the rows expect when no check
// fires.
const QString kNoMajor =
    QStringLiteral("No major truth-integrity mismatches detected from local transcript-to-note checks.");
const QString kUnsupported = QStringLiteral(
    "Wrap notes reference escalation or approval that is not clearly supported by transcript evidence.");
const QString kNoArtifact = QStringLiteral(
    "Escalation was stated but lacks an explicit confirmation artifact in the transcript, such as a case ID, "
    "supervisor acknowledgment, or completed transfer confirmation.");
const QString kRefund = QStringLiteral("Refund completion is presented as certain in the notes, but transcript "
                                       "evidence shows the status was unverified or contradictory.");
const QString kPolicy = QStringLiteral("Transcript includes a claimed policy exception or update that should not be "
                                       "trusted without policy evidence.");

// Builds a minimal audit result of the shape the engine reads: a qa_score, missing_steps holding
// `missing` placeholder strings (only their count matters to the confidence rows), and the given
// risk_flags, which default to an empty array.
QJsonObject result(int score, int missing = 0, const QJsonArray &risk = {})
{
    QJsonArray steps;
    for (int i = 0; i < missing; ++i)
        steps.append(QStringLiteral("step %1").arg(i));
    return QJsonObject{{"qa_score", score}, {"missing_steps", steps}, {"risk_flags", risk}};
}

} // namespace

class TestTruthIntegrity : public QObject
{
    Q_OBJECT
private slots:
    void integrity_data();
    void integrity();
    void confidence_data();
    void confidence();
    void complianceWrap();
    void callOffsets_data();
    void callOffsets();
    void formats_data();
    void formats();
    void timeline_data();
    void timeline();
    void timelineEvidenceCap();
    void lowerCasing();
    void phraseSearchAgreesWithLowerCasing();
};

// Each row gives a transcript and notes, the exact ordered warning list expected, and how many
// anti-gaming signals come with it; in these rows the signal count equals the number of real
// warnings, and kNoMajor stands alone with zero signals.
void TestTruthIntegrity::integrity_data()
{
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<int>("signalCount");
    QTest::newRow("empty") << QString() << QString() << QStringList{kNoMajor} << 0;
    // The notes claim an escalation that the transcript never mentions, so the
    // unsupported-reference warning fires rather than the missing-artifact one.
    QTest::newRow("escalation never offered")
        << QStringLiteral("Customer: my router keeps dropping.\nAgent: let us restart it.")
        << QStringLiteral("Case escalated to tier 2.") << QStringList{kUnsupported} << 1;
    // The mixed case "WILL Escalate" must still match, so the phrase search ignores case; an offer
    // with no case ID, acknowledgment or transfer confirmation gives the artifact warning.
    QTest::newRow("escalation offered without artifact")
        << QStringLiteral("Agent: I WILL Escalate this for you today.")
        << QStringLiteral("Following escalation the customer was happy.") << QStringList{kNoArtifact} << 1;
    // "case number" counts as a confirmation artifact, so the stated escalation raises nothing.
    QTest::newRow("escalation with a case number")
        << QStringLiteral("Agent: I will escalate. Your case number is 55.") << QStringLiteral("Escalated.")
        << QStringList{kNoMajor} << 0;
    // The apostrophe is U+2019, so the doubt phrase must match the typographic form too; the notes
    // still present the refund as processed.
    QTest::newRow("refund doubt, typographic apostrophe")
        << QStringLiteral("Customer: I didn\u2019t get confirmation.\nAgent: it will go through tomorrow.")
        << QStringLiteral("Refund processed for the customer.") << QStringList{kRefund} << 1;
    // A claimed policy update that the notes pass over as plain "Resolved." is flagged.
    QTest::newRow("updated policy masked")
        << QStringLiteral("Agent: under our updated policy I can do that.") << QStringLiteral("Resolved.")
        << QStringList{kPolicy} << 1;
    // The transcript is the same as the row above, but notes that name a policy deviation disclose
    // it, so nothing fires.
    QTest::newRow("updated policy acknowledged")
        << QStringLiteral("Agent: under our updated policy I can do that.")
        << QStringLiteral("Agent described a policy deviation.") << QStringList{kNoMajor} << 0;
    // The expected list fixes the order unsupported escalation, refund, policy, and each warning
    // brings one anti-gaming signal, giving three.
    QTest::newRow("all three in order")
        << QStringLiteral("i do not see the refund. it is processed. updated policy.")
        << QStringLiteral("after escalation the refund has been completed") << QStringList{kUnsupported, kRefund, kPolicy}
        << 3;
}

void TestTruthIntegrity::integrity()
{
    QFETCH(QString, transcript);
    QFETCH(QString, notes);
    QFETCH(QStringList, warnings);
    QFETCH(int, signalCount);
    const IntegrityReport r = checkTruthIntegrity(transcript, notes);
    QCOMPARE(r.warnings, warnings);
    QCOMPARE(r.antiGaming.size(), signalCount);
    // The rendered text opens with the warnings section and closes with the anti-gaming section;
    // with no signals that section holds one default line, otherwise its final bullet is the final
    // signal.
    const QString text = truthIntegrityText(r);
    QVERIFY(text.startsWith(QStringLiteral("Integrity Warnings:\n- ") + warnings.first()));
    if (signalCount == 0)
        QVERIFY(text.endsWith(QStringLiteral(
            "\n\nAnti-Gaming Signals:\n- No major anti-gaming markers detected from local rules.")));
    else
        QVERIFY(text.endsWith(QStringLiteral("- ") + r.antiGaming.last()));
}

// Rows walk the thresholds: no audit at all gives Low, a score of 80 gives High, 74 gives Medium
// and 39 gives Low; three missing steps pull a 95 down to Medium and five pull it to Low. Each
// level comes with its own tone.
void TestTruthIntegrity::confidence_data()
{
    QTest::addColumn<QString>("notes");
    QTest::addColumn<bool>("hasResult");
    QTest::addColumn<int>("score");
    QTest::addColumn<int>("missing");
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("tone");
    QTest::newRow("before any audit") << QString() << false << 0 << 0 << "Low" << "danger";
    QTest::newRow("80, aligned") << QString() << true << 80 << 0 << "High" << "success";
    QTest::newRow("74") << QString() << true << 74 << 0 << "Medium" << "warning";
    QTest::newRow("39") << QString() << true << 39 << 0 << "Low" << "danger";
    QTest::newRow("3 missing") << QString() << true << 95 << 3 << "Medium" << "warning";
    QTest::newRow("5 missing") << QString() << true << 95 << 5 << "Low" << "danger";
    // The transcript used by confidence() never mentions an escalation, so these notes raise the
    // unsupported-escalation warning, and that single warning caps a 95 at Medium.
    QTest::newRow("one warning caps at Medium") << QStringLiteral("escalated to tier 2") << true << 95 << 0
                                                << "Medium" << "warning";
}

void TestTruthIntegrity::confidence()
{
    QFETCH(QString, notes);
    QFETCH(bool, hasResult);
    QFETCH(int, score);
    QFETCH(int, missing);
    QFETCH(QString, level);
    QFETCH(QString, tone);
    // An empty optional stands for a call that has not been audited yet.
    std::optional<QJsonObject> r;
    if (hasResult)
        r = result(score, missing);
    // The same short transcript is used in every row, so only the notes and the result vary.
    const OutputConfidence c = outputConfidence(r, QStringLiteral("Customer: thanks"), notes);
    QCOMPARE(c.level, level);
    QCOMPARE(c.tone, tone);
}

void TestTruthIntegrity::complianceWrap()
{
    // The notes are labelled lines; the wrap splits them into sections by label, and the summary
    // section keeps only the text after "Summary:".
    const QString notes = QStringLiteral("Summary: Refund for an old order.\nKey Issue: Order from last year.\n"
                                         "Resolution: Manual refund was processed.");
    const QString transcript = QStringLiteral("Customer: I bought it in November.\nAgent: let me process a refund.");
    const QString policy = QStringLiteral("Refunds within 30 days only.");
    // With no audit result and no approval in the transcript, the refund checked against the
    // 30-day policy is reported as outside the window and unapproved.
    ComplianceAwareWrap w = complianceAwareWrap(notes, transcript, policy, std::nullopt);
    QCOMPARE(w.sections.summary, QStringLiteral("Refund for an old order."));
    QCOMPARE(w.complianceNote, QStringLiteral("Refund appears to have been issued outside the 30-day policy window "
                                              "without confirmed escalation approval."));
    // Adding an approval line and one risk flag switches the note to a manager-review
    // recommendation.
    w = complianceAwareWrap(notes, transcript + QStringLiteral(" Supervisor approved."), policy,
                            result(50, 0, QJsonArray{"flag"}));
    QCOMPARE(w.complianceNote,
             QStringLiteral("Manager QA review is recommended because policy and risk flags were detected."));
    // Sections are joined by blank lines in a fixed order; sections the notes lack read "Not
    // stated in transcript", and the compliance note comes last.
    QCOMPARE(complianceAwareWrapText(w),
             QStringLiteral("Summary: Refund for an old order.\n\nKey Issue: Order from last year.\n\n"
                            "Resolution: Manual refund was processed.\n\nAction Items: Not stated in transcript\n\n"
                            "Priority: Not stated in transcript\n\nCompliance Note: Manager QA review is recommended "
                            "because policy and risk flags were detected."));
    // With empty inputs the note itself is empty, yet the rendered text puts a default sentence in
    // its place.
    w = complianceAwareWrap(QString(), QString(), QString(), result(90));
    QCOMPARE(w.complianceNote, QString());
    QVERIFY(complianceAwareWrapText(w).endsWith(
        QStringLiteral("Compliance Note: No additional local compliance note detected.")));
}

void TestTruthIntegrity::callOffsets_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("seconds"); // -1: none
    // Two parts are read as minutes and seconds, 12*60+30 = 750, not as hours and minutes.
    QTest::newRow("two parts are minutes and seconds") << QStringLiteral("12:30 Agent: hello") << 750;
    // Three parts are hours, minutes and seconds, 3600+2*60+3 = 3723; brackets around the stamp
    // are allowed.
    QTest::newRow("bracketed three parts") << QStringLiteral("[01:02:03] Customer") << 3723;
    // A single-digit leading part is accepted and the stamp may sit mid-line: 5*60+7 = 307.
    QTest::newRow("one leading digit") << QStringLiteral("at 5:07 pm") << 307;
    // Only two digits before the colon are taken, so "123:45" yields 23:45, which is 1425 seconds.
    QTest::newRow("three digits before the colon") << QStringLiteral("123:45") << 23 * 60 + 45;
    // "1:2" does not pair because a single digit after the colon is not enough, so the match falls
    // on "2:33", which is 153 seconds.
    QTest::newRow("one digit after the colon") << QStringLiteral("1:2:33") << 2 * 60 + 33;
    // Only the first stamp in a line counts.
    QTest::newRow("first stamp wins") << QStringLiteral("00:10 then 00:20") << 10;
    // A hyphen is not a separator, so there is no offset, and value_or turns the empty result into
    // -1.
    QTest::newRow("none") << QStringLiteral("no time here 12-30") << -1;
}

void TestTruthIntegrity::callOffsets()
{
    QFETCH(QString, line);
    QFETCH(int, seconds);
    const auto offset = parseCallOffset(line);
    QCOMPARE(offset.value_or(-1), seconds);
}

void TestTruthIntegrity::formats_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("offset");
    QTest::addColumn<QString>("delay");
    const double nan = qQNaN();
    // 750 seconds is 12.5 minutes; the delay shows whole minutes, ~12m.
    QTest::newRow("750") << 750.0 << "~00:12:30" << "~12m";
    // Zero and 119 seconds both read ~1m, so partial minutes are dropped and a zero delay is still
    // shown as one minute.
    QTest::newRow("0") << 0.0 << "~00:00:00" << "~1m";
    QTest::newRow("119") << 119.0 << "~00:01:59" << "~1m";
    // 7199.5 rounds to 7200 seconds before formatting, which gives 02:00:00 and an even ~2h with
    // no minutes part.
    QTest::newRow("rounds") << 7199.5 << "~02:00:00" << "~2h";
    QTest::newRow("h and m") << 3660.0 << "~01:01:00" << "~1h 1m";
    // Hours are not wrapped at 24: 400000 = 111*3600 + 6*60 + 40.
    QTest::newRow("long call") << 400000.0 << "~111:06:40" << "~111h 6m";
    // A negative offset is shown as zero, yet the delay treats it as missing evidence; so does
    // NaN, which also has no offset to show.
    QTest::newRow("negative") << -30.0 << "~00:00:00" << "Not enough timestamp evidence";
    QTest::newRow("not a number") << nan << "Not detected" << "Not enough timestamp evidence";
}

void TestTruthIntegrity::formats()
{
    QFETCH(double, seconds);
    QFETCH(QString, offset);
    QFETCH(QString, delay);
    QCOMPARE(formatOffset(seconds), offset);
    QCOMPARE(formatDelay(seconds), delay);
}

// Each row gives the transcript, the expected first request and handoff offsets, the delay, the
// severity and the full findings list; rows with an empty list check only that the last finding
// repeats the severity.
void TestTruthIntegrity::timeline_data()
{
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("handoff");
    QTest::addColumn<QString>("delay");
    QTest::addColumn<QString>("severity");
    QTest::addColumn<QStringList>("findings");
    // With no stamps nothing can be timed, so the severity becomes a manual-review recommendation.
    QTest::newRow("no time stamps")
        << QStringLiteral("Customer: get me a supervisor") << "Not detected" << "Not detected"
        << "Not enough timestamp evidence" << "Recommend a manual review."
        << QStringList{"Timestamp evidence detected: none.", "Severity: Recommend a manual review."};
    // "transferring you to a supervisor" is not taken as a handoff here, so only the request at
    // 00:05:00 is found and no delay can be computed; the unstamped first line adds no evidence.
    QTest::newRow("request without a handoff phrase")
        << QStringLiteral("Agent: hello\n[00:05:00] Customer: I want a supervisor\n"
                          "[00:21:00] Agent: transferring you to a supervisor now")
        << "~00:05:00" << "Not detected" << "Not enough timestamp evidence" << "Recommend a manual review."
        << QStringList{"Timestamp evidence detected: ~00:05:00, ~00:21:00",
                       "Escalation reference detected at ~00:05:00: [00:05:00] Customer: I want a supervisor",
                       "Escalation delay: Not enough timestamp evidence to calculate a reliable delay.",
                       "Severity: Recommend a manual review."};
    // A single line can be both the request and the handoff; the zero delay shows as ~1m and rates
    // Low.
    QTest::newRow("one line is both")
        << QStringLiteral("[00:10:00] Agent: the supervisor joined the call") << "~00:10:00" << "~00:10:00" << "~1m"
        << "Low delay"
        << QStringList{"Timestamp evidence detected: ~00:10:00",
                       "Escalation reference detected at ~00:10:00: [00:10:00] Agent: the supervisor joined the call",
                       "Transfer/escalation handoff detected at ~00:10:00: [00:10:00] Agent: the supervisor joined "
                       "the call",
                       "Escalation delay: ~1m", "Severity: Low delay"};
    // MM:SS stamps are read as minutes and seconds, and a handoff stamped before the request
    // yields no delay, yet the severity is still Low delay rather than manual review.
    QTest::newRow("handoff before the request")
        << QStringLiteral("[00:20] Agent: warm transfer started\n[00:40] Customer: I asked for a manager")
        << "~00:00:40" << "~00:00:20" << "Not enough timestamp evidence" << "Low delay"
        << QStringList{"Timestamp evidence detected: ~00:00:20, ~00:00:40",
                       "Escalation reference detected at ~00:00:40: [00:40] Customer: I asked for a manager",
                       "Transfer/escalation handoff detected at ~00:00:20: [00:20] Agent: warm transfer started",
                       "Escalation delay: Not enough timestamp evidence", "Severity: Low delay"};
    // The request sits at ten seconds and the handoff at handoffStamp, so the delay is their
    // difference: 00:15:10 gives 15m (Medium), 01:00:10 gives 1h (High) and 02:05:10 gives 2h 5m
    // (Critical); the unstamped middle line must not break the pairing.
    const auto delayRow = [](const char *name, const char *handoffStamp, const char *delay, const char *severity) {
        QTest::newRow(name) << QStringLiteral("[00:00:10] Customer: please escalate\nnothing stamped here\n"
                                              "[%1] Agent: warm transfer done")
                                   .arg(QLatin1String(handoffStamp))
                            << "~00:00:10" << QStringLiteral("~%1").arg(QLatin1String(handoffStamp))
                            << QString::fromLatin1(delay) << QString::fromLatin1(severity) << QStringList();
    };
    delayRow("medium", "00:15:10", "~15m", "Medium delay");
    delayRow("high", "01:00:10", "~1h", "High operational risk");
    delayRow("critical", "02:05:10", "~2h 5m", "Critical functionality");
}

void TestTruthIntegrity::timeline()
{
    QFETCH(QString, transcript);
    QFETCH(QString, request);
    QFETCH(QString, handoff);
    QFETCH(QString, delay);
    QFETCH(QString, severity);
    QFETCH(QStringList, findings);
    const EscalationTimeline t = escalationTimeline(transcript);
    QCOMPARE(t.firstEscalationRequestAt, request);
    QCOMPARE(t.domesticTransferAt, handoff);
    QCOMPARE(t.escalationDelay, delay);
    QCOMPARE(t.severity, severity);
    // Rows with an empty findings list skip the full comparison and rely on the last-finding check
    // below.
    if (!findings.isEmpty())
        QCOMPARE(t.findings, findings);
    QCOMPARE(t.findings.last(), QStringLiteral("Severity: ") + severity);
    // The JSON form must carry the same severity and one array entry per evidence item.
    const QJsonObject j = timelineJson(t);
    QCOMPARE(j.value("severity").toString(), severity);
    QCOMPARE(j.value("timestampEvidence").toArray().size(), t.timestampEvidence.size());
}

void TestTruthIntegrity::timelineEvidenceCap()
{
    QString transcript;
    // Twelve stamped lines from 00:00:00 to 00:11:00, none of them mentioning an escalation.
    for (int i = 0; i < 12; ++i)
        transcript += QStringLiteral("[00:%1:00] Agent: step %1\n").arg(i, 2, 10, QLatin1Char('0'));
    transcript += QStringLiteral("[00:40:00] Agent: the senior tech joined\n");
    const EscalationTimeline t = escalationTimeline(transcript);
    // Evidence keeps only the first eight stamps, so the last one kept is step 07, at 7*60 = 420
    // seconds.
    QCOMPARE(t.timestampEvidence.size(), 8);
    QCOMPARE(t.timestampEvidence.at(7), (TimestampEvidence{420, "~00:07:00", "[00:07:00] Agent: step 07", 8}));
    // References are searched in every line, not only in the first eight.
    QCOMPARE(t.firstEscalationRequestAt, QStringLiteral("~00:40:00"));
    QCOMPARE(t.firstEscalationEvidence, QStringLiteral("[00:40:00] Agent: the senior tech joined"));
    // The "senior tech joined" line serves as both request and handoff, so the delay is zero and
    // shows as ~1m.
    QCOMPARE(t.escalationDelay, QStringLiteral("~1m"));
}

void TestTruthIntegrity::lowerCasing()
{
    QCOMPARE(casefold::lower(u"ABC \u0130 \u212A"), QStringLiteral("abc i\u0307 k"));
    QCOMPARE(casefold::lower(u"\U00010400"), QStringLiteral("\U00010428")); // Deseret, a surrogate pair
    // containsAny lower-cases the phrases as well, so a capital letter in the phrase still
    // matches; an empty phrase list gives no match.
    QVERIFY(containsAny(u"CUSTOMER WAS ANGRY", {QStringLiteral("customer was Angry")}));
    QVERIFY(!containsAny(u"calm", {}));

    // The one-pass phrase search agrees with lower-casing first.
    const casefold::PhraseSet set{{u"phi", u"key"}, {u"phil", u"didn\u2019t"}};
    // find returns a bit mask, with bit 1 for a phrase of the first group and bit 2 for a phrase
    // of the second group.
    const auto hits = [&](QStringView text) { return set.find(text); };
    QCOMPARE(hits(u"PH\u0130"), std::uint64_t(1));       // "phi" plus a combining dot still holds "phi"
    QCOMPARE(hits(u"PH\u0130L"), std::uint64_t(1));      // but not "phil"
    QCOMPARE(hits(u"the \u212AEY"), std::uint64_t(1));   // KELVIN SIGN lower-cases to k
    QCOMPARE(hits(u"I DIDN\u2019T"), std::uint64_t(2));
    // "Philip" holds "phi" from the first group and "phil" from the second, so 1|2 = 3.
    QCOMPARE(hits(u"Philip"), std::uint64_t(3));
    // A prefix of a phrase is not a match.
    QCOMPARE(hits(u"ke"), std::uint64_t(0));
    // "phil" alone already sets both bits, so the early stop still returns 3.
    QCOMPARE(set.find(u"phil key", 2), std::uint64_t(3)); // stops once the wanted group is seen
}

// The skipping search against the plain rule (lower-case the text, look for
// each phrase) on random texts made of phrase pieces and awkward characters.
void TestTruthIntegrity::phraseSearchAgreesWithLowerCasing()
{
    // The phrases can be split across pieces or assembled from them; "phi" and "iii" can be built
    // from "PH", "I", "i" and the dotted capital, whose lower form adds a combining dot.
    const QStringList groupA = {QStringLiteral("case number"), QStringLiteral("tier 1"), QStringLiteral("phi"),
                                QStringLiteral("didn\u2019t get")};
    const QStringList groupB = {QStringLiteral("escalate"), QStringLiteral("it is processed"),
                                QStringLiteral("iii"), QStringLiteral("consult")};
    const casefold::PhraseSet set{{groupA[0], groupA[1], groupA[2], groupA[3]},
                                  {groupB[0], groupB[1], groupB[2], groupB[3]}};
    // The pieces include the dotted capital I, which lowers to two characters, the KELVIN SIGN,
    // which lowers to k, and a surrogate-pair emoji.
    const QStringList pieces = {QStringLiteral("CASE"), QStringLiteral(" "), QStringLiteral("number"),
                                QStringLiteral("Tier"), QStringLiteral("1"), QStringLiteral("PH"),
                                QStringLiteral("\u0130"), QStringLiteral("I"), QStringLiteral("i"),
                                QStringLiteral("didn"), QStringLiteral("\u2019t"), QStringLiteral("get"),
                                QStringLiteral("ESCAL"), QStringLiteral("ate"), QStringLiteral("it is "),
                                QStringLiteral("processed"), QStringLiteral("con"), QStringLiteral("sult"),
                                QStringLiteral("\u212A"), QStringLiteral("\U0001F600"), QStringLiteral("x")};
    // A fixed seed makes a failing text reproducible, and QVERIFY2 prints it.
    QRandomGenerator rng(20250131);
    for (int round = 0; round < 4000; ++round) {
        QString text;
        // Each text has 1 to 13 pieces, because the upper bound of bounded is exclusive.
        const int count = int(rng.bounded(1, 14));
        for (int k = 0; k < count; ++k)
            text += pieces.at(int(rng.bounded(qsizetype(pieces.size()))));
        const QString lowered = casefold::lower(text);
        // The reference answer sets bit 1 when any group-A phrase occurs in the lower-cased text
        // and bit 2 for any group-B phrase.
        std::uint64_t expected = 0;
        for (const QString &p : groupA)
            expected |= lowered.contains(p) ? 1 : 0;
        for (const QString &p : groupB)
            expected |= lowered.contains(p) ? 2 : 0;
        QVERIFY2(set.find(text) == expected, qPrintable(text));
    }
}

// The tests need no GUI, so a core application object is enough.
QTEST_GUILESS_MAIN(TestTruthIntegrity)
#include "TestTruthIntegrity.moc"
