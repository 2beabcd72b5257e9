/*
 * Checks the wrap prompt builder and wrap configuration helpers against exact expected strings.
 * The prompt expectations are assembled from kHead, the detail rule, a "Transcript:" block and
 * kFormatRules, so any change to fixed wording must be mirrored here. Optional blocks for policy,
 * style, cleanup and compression are expected in a fixed order, each closed by a separator, and an
 * oversized prompt is expected to be cut in its middle with a notice. The remaining tests cover
 * template selection, the template and writing-style actions, and reading WrapConfig from a
 * settings store in a temporary profile.
 */
#include "common/JsText.h"
#include "common/TextGuards.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"
#include "support/TestProfile.h"
#include "workspace/IndustryPresets.h"
#include "wrap/WrapConfig.h"
#include "wrap/WrapPrompt.h"
#include "wrap/WrapTemplates.h"

#include <QtTest>

using namespace qy;

namespace {

// Fixed opening of every prompt, ending with the "- " of the last rule line; the detail rule text
// is appended directly after it.
const QString kHead = QStringLiteral(
    "You are a customer support call wrap assistant.\n"
    "\n"
    "Convert the transcript below into structured ticket notes using EXACTLY this format:\n"
    "\n"
    "Summary:\n"
    "Key Issue:\n"
    "Resolution:\n"
    "Action Items:\n"
    "Priority: (Low/Medium/High)\n"
    "\n"
    "Rules:\n"
    "- Use professional, clear language.\n"
    "- No fluff.\n"
    "- Keep Action Items as bullet points (start each with \"- \").\n"
    "- ");

// Fixed tail that follows the transcript in every prompt; the oversized test shows it survives
// truncation.
const QString kFormatRules = QStringLiteral(
    "\n\nFORMAT RULES:\n"
    "Return plain text only.\n"
    "Do not use markdown, bold text, code blocks, tables, JSON, XML, HTML, or decorative headings.\n"
    "Do not repeat the transcript.\n"
    "Do not include platform UI labels unless they are directly part of the real conversation evidence.\n"
    "Use exactly these section labels and in this exact order:\n"
    "Summary:\n"
    "Key Issue:\n"
    "Resolution:\n"
    "Action Items:\n"
    "Priority:\n"
    "\n"
    "LENGTH LIMIT:\n"
    "Keep the final answer under 1,500 words.");

// Builds n characters cycling through 26 consecutive letters from base, e.g. n = 28 from 'a' gives
// a to z then "ab". This gives long non-blank text of an exact size, and a different base keeps
// pack and transcript text apart.
QString cyclic(qsizetype n, char16_t base = u'a')
{
    QString s(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        s[i] = QChar(base + char16_t(i % 26));
    return s;
}

} // namespace

class TestWrapPrompt : public QObject
{
    Q_OBJECT
private slots:
    void detailRule_data();
    void detailRule();
    void plainPromptIsExact();
    void blocksInOrder();
    void transcriptChoice_data();
    void transcriptChoice();
    void oversizedPromptKeepsFormatRules();

    void activeTemplate_data();
    void activeTemplate();
    void templateAndStyleButtons();
    void wrapConfigRead();
};

// Only the exact lowercase names pick their own rule; "Short" and an empty string both fall back
// to the medium rule, so matching is case-sensitive.
void TestWrapPrompt::detailRule_data()
{
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("rule");
    QTest::newRow("short") << "short" << "Be very concise.";
    QTest::newRow("medium") << "medium" << "Be concise and practical.";
    QTest::newRow("detailed") << "detailed" << "Be thorough but still ticket-friendly.";
    QTest::newRow("unknown") << "Short" << "Be concise and practical.";
    QTest::newRow("empty") << "" << "Be concise and practical.";
}

void TestWrapPrompt::detailRule()
{
    QFETCH(QString, detail);
    QFETCH(QString, rule);
    QCOMPARE(qy::detailRule(detail), rule);
    // The rule is the last "Rules:" line of the prompt.
    const QString prompt = buildWrapPrompt({}, {}, {}, QStringLiteral("hi"), detail);
    QVERIFY(prompt.contains(QStringLiteral("\n- ") + rule + QStringLiteral("\n\nTranscript:\n")));
}

// No pack, no style, no cleanup, no compression: the text after "Transcript:"
// is exactly the bounded transcript.
void TestWrapPrompt::plainPromptIsExact()
{
    // A whitespace-only pack and style add no blocks. In the transcript, CRLF becomes LF and the
    // leading newline and space and the trailing space and newline are trimmed.
    const QString prompt = buildWrapPrompt(QStringLiteral(" \n\t"), QStringLiteral("  "), {},
                                           QStringLiteral("\r\n Agent: Hello\r\nCustomer: Hi \n"),
                                           QStringLiteral("medium"));
    QCOMPARE(prompt, kHead + QStringLiteral("Be concise and practical.\n\nTranscript:\nAgent: Hello\nCustomer: Hi")
                         + kFormatRules);
    // An empty transcript leaves "Transcript:" as the last line before the rules.
    QCOMPARE(buildWrapPrompt({}, {}, {}, {}, QStringLiteral("short")),
             kHead + QStringLiteral("Be very concise.\n\nTranscript:") + kFormatRules);
}

// Expected order is policy, style, cleanup notice, compression notice, then the transcript, each
// block closed by a blank line and "---".
void TestWrapPrompt::blocksInOrder()
{
    WrapTranscriptPrep prep;
    prep.cleanupUsed = true;
    prep.originalLineCount = 1200;
    prep.cleanedLineCount = 85;
    prep.preparedText = QStringLiteral("cleaned");
    prep.compressionUsed = true;
    prep.compressedText = QStringLiteral("compressed");
    // The pack loses its leading tab, CRLF becomes LF, the run of blank lines shrinks to one blank
    // line and runs of spaces shrink to one space; the style text is trimmed.
    const QString prompt = buildWrapPrompt(QStringLiteral("\tRefunds\r\n\n\n\n  need   approval.\0"),
                                           QStringLiteral("\n Be brief. \n"), prep, QStringLiteral("raw"),
                                           QStringLiteral("detailed"));
    // The line counts 1200 and 85 are printed as given, and the compressed text is used instead of
    // the prepared or raw text.
    const QString body = QStringLiteral(
        "COMPANY POLICY / GUIDELINES (authoritative):\n"
        "Refunds\n\n need approval.\n\n---\n"
        "WRITING STYLE INSTRUCTIONS:\n"
        "Be brief.\n\n---\n"
        "COPY-PASTE CLEANUP MODE:\n"
        "A full-page paste was detected. Obvious platform UI clutter was removed before generation while preserving "
        "conversation, chat, email, ticket, troubleshooting, policy, and follow-up evidence. Do not infer from "
        "removed UI text.\n"
        "Original lines: 1200. Retained lines: 85.\n\n---\n"
        "LONG TRANSCRIPT MODE:\n"
        "Extractive compression was applied before generation. Use only retained transcript evidence. Do not infer "
        "omitted details. Preserve detailed notes for all retained troubleshooting, policy, resolution, and "
        "follow-up evidence.\n\n---\n"
        "compressed");
    QCOMPARE(prompt, kHead + QStringLiteral("Be thorough but still ticket-friendly.\n\nTranscript:\n") + body
                         + kFormatRules);
}

// Priority is compressed text if non-empty, otherwise prepared text, otherwise the raw transcript.
void TestWrapPrompt::transcriptChoice_data()
{
    QTest::addColumn<QString>("compressed");
    QTest::addColumn<QString>("prepared");
    QTest::addColumn<QString>("expected");
    QTest::newRow("compressed first") << "C" << "P" << "C";
    QTest::newRow("prepared next") << "" << "P" << "P";
    QTest::newRow("raw last") << "" << "" << "R";
}

void TestWrapPrompt::transcriptChoice()
{
    QFETCH(QString, compressed);
    QFETCH(QString, prepared);
    QFETCH(QString, expected);
    WrapTranscriptPrep prep;
    prep.compressedText = compressed;
    prep.preparedText = prepared;
    QCOMPARE(wrapPromptTranscript(prep, QStringLiteral("R")), expected);
    // A long transcript is bounded on its own first.
    prep.compressedText = cyclic(40000);
    const QString bounded = wrapPromptTranscript(prep, {});
    QCOMPARE(bounded, truncatePrompt(prep.compressedText));
    QVERIFY(buildWrapPrompt({}, {}, prep, {}, {}).contains(QLatin1String("--- QUILLARY SAFETY TRUNCATION: 40,000")));
}

// A 30,000-character pack with a 20,000-character transcript: the prompt is cut
// in its middle; its head, the end of the transcript and the format rules stay.
void TestWrapPrompt::oversizedPromptKeepsFormatRules()
{
    // The 20,000-character transcript alone is not cut, since the expected value has a single
    // notice; the whole prompt is too large, and truncation keeps a fixed-length head and tail
    // around a notice.
    const QString pack = cyclic(30000, u'A');
    const QString transcript = cyclic(19990) + QStringLiteral(" END-MARK.");
    const QString prompt = buildWrapPrompt(pack, {}, {}, transcript, QStringLiteral("medium"));
    const QString full = kHead + QStringLiteral("Be concise and practical.\n\nTranscript:\n")
        + QStringLiteral("COMPANY POLICY / GUIDELINES (authoritative):\n") + pack + QStringLiteral("\n\n---\n")
        + transcript + kFormatRules;
    // groupedEnUs writes the full size with comma thousands separators, as in "40,000" above.
    const QString notice = QStringLiteral("--- QUILLARY SAFETY TRUNCATION: ") + groupedEnUs(double(full.size()))
        + QStringLiteral(" characters were larger than the desktop prompt safety limit. Middle low-priority text was "
                         "omitted to prevent app freeze. ---");
    // The pinned head keeps kHead and the start of the pack; the tail keeps the end of the
    // transcript and all of kFormatRules.
    QCOMPARE(prompt, full.left(16120) + "\n\n" + notice + "\n\n" + full.right(7280));
    QVERIFY(prompt.endsWith(QStringLiteral("END-MARK.") + kFormatRules));
    QVERIFY(prompt.startsWith(kHead));
}

// Only the exact mode "custom" with non-blank text uses the text. Spaces, a newline and an
// ideographic space all count as blank, and "Custom" is treated as an unknown mode.
void TestWrapPrompt::activeTemplate_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("usesText");
    QTest::newRow("custom with text") << "custom" << "Note: {{summary}}" << true;
    QTest::newRow("custom blank") << "custom" << " \n\u3000" << false;
    QTest::newRow("default ignores text") << "default" << "Note: {{summary}}" << false;
    QTest::newRow("unknown mode") << "Custom" << "Note: {{summary}}" << false;
}

void TestWrapPrompt::activeTemplate()
{
    QFETCH(QString, mode);
    QFETCH(QString, text);
    QFETCH(bool, usesText);
    QCOMPARE(qy::activeTemplate(mode, text), usesText ? text : defaultTemplate());
}

void TestWrapPrompt::templateAndStyleButtons()
{
    QCOMPARE(defaultTemplate(),
             QStringLiteral("Ticket ID: {{ticketId}}\nQuill Audit ID: {{auditId}}\nGenerated: {{generatedAt}}\n\n"
                            "Summary:\n{{summary}}\n\nKey Issue:\n{{keyIssue}}\n\nResolution:\n{{resolution}}\n\n"
                            "Action Items:\n{{actionItems}}\n\nPriority: {{priority}}"));
    QCOMPARE(supportedPlaceholdersLine(),
             QStringLiteral("{{ticketId}} {{auditId}} {{generatedAt}} {{summary}} {{keyIssue}} {{resolution}} "
                            "{{actionItems}} {{priority}}"));
    WrapConfig c;
    c.templateText = QStringLiteral("mine");
    // A built-in style action loads its text but sets the mode to "default", so the active
    // template stays the default until UseCustom switches the mode while keeping that text.
    c = applyTemplateAction(c, TemplateAction::ZendeskStyle);
    QCOMPARE(c.templateMode, QStringLiteral("default"));
    QCOMPARE(c.templateText, builtInTemplate(BuiltInTemplate::Zendesk));
    QCOMPARE(qy::activeTemplate(c.templateMode, c.templateText), defaultTemplate());
    c = applyTemplateAction(c, TemplateAction::UseCustom);
    QCOMPARE(c.templateMode, QStringLiteral("custom"));
    QCOMPARE(c.templateText, builtInTemplate(BuiltInTemplate::Zendesk));
    QCOMPARE(qy::activeTemplate(c.templateMode, c.templateText), builtInTemplate(BuiltInTemplate::Zendesk));
    QCOMPARE(applyTemplateAction(c, TemplateAction::LoadDefault).templateText, defaultTemplate());

    QStringList labels;
    // The buttons come in a fixed order of five labels.
    for (const auto &b : templateButtons())
        labels << b.label;
    QCOMPARE(labels, (QStringList{"Load Default", "Zendesk Style", "ServiceNow Style", "Minimal Note", "Use Custom"}));

    // A known style name replaces the instructions, an unknown name leaves the config unchanged,
    // and "Clear Style" empties them.
    c = applyWritingStyle(c, u"Concise");
    QCOMPARE(c.styleInstructions, QStringLiteral("Write in a very concise format. Keep sentences short, direct, and "
                                                 "easy to paste into a ticket."));
    QCOMPARE(applyWritingStyle(c, u"Nope").styleInstructions, c.styleInstructions);
    QCOMPARE(applyWritingStyle(c, u"Clear Style").styleInstructions, QString());
    QCOMPARE(writingStyles().size(), 5);
}

void TestWrapPrompt::wrapConfigRead()
{
    // A fresh profile gives an empty settings file, so every read returns its default.
    test::TestProfile profile;
    SettingsStore store(profile.settingsPath());
    // Nothing stored: every setting takes its default, and the layout is the default template.
    const WrapConfig defaults = loadWrapConfig(store);
    QCOMPARE(defaults.detail, QStringLiteral("medium"));
    QCOMPARE(defaults.templateMode, templateModeDefault);
    QCOMPARE(defaults.industryPreset, defaultPresetId);
    QCOMPARE(qy::activeTemplate(defaults), defaultTemplate());

    // Each key is written and then read back by a new loadWrapConfig call; custom mode with
    // non-blank text makes that text the active template.
    store.writeText(key::detail, QStringLiteral("short"));
    store.writeText(key::outputTemplateMode, templateModeCustom);
    store.writeText(key::outputTemplateText, QStringLiteral("Notes: {{summary}}"));
    store.writeText(key::wrapStyleInstructions, QStringLiteral("Be brief."));
    store.writeText(key::policyText, QStringLiteral("No promises."));
    const WrapConfig c = loadWrapConfig(store);
    QCOMPARE(c.detail, QStringLiteral("short"));
    QCOMPARE(c.styleInstructions, QStringLiteral("Be brief."));
    QCOMPARE(c.policyText, QStringLiteral("No promises."));
    QCOMPARE(qy::activeTemplate(c), QStringLiteral("Notes: {{summary}}"));
    // A blank custom template lays out with the default one.
    store.writeText(key::outputTemplateText, QStringLiteral("   "));
    QCOMPARE(qy::activeTemplate(loadWrapConfig(store)), defaultTemplate());
}

QTEST_GUILESS_MAIN(TestWrapPrompt)
#include "TestWrapPrompt.moc"
