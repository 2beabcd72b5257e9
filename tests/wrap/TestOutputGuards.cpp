/*
 * Covers the wrap output pipeline. A generated answer is parsed into five labelled sections; the
 * guarded parse falls back to fixed review text and records a diagnostic when parsing throws. The
 * section values fill a wrap template, with placeholder re-expansion capped, and layoutWrap runs
 * the whole path from answer to display text. The audit-id and ticket-id helpers are also checked.
 * fillTemplate is compared with a local sequential-replacement reference below the cap and pushed
 * past the cap by a crafted answer.
 */
#include "common/JsText.h"
#include "wrap/OutputGuards.h"
#include "wrap/WrapTemplates.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace qy;

namespace {

// Non-space text whose every position is recognisable.
QString cyclic(qsizetype n)
{
    // Every position is overwritten below, so the string is not pre-filled; the letters cycle a to
    // z.
    QString s(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        s[i] = QChar(u'a' + char16_t(i % 26));
    return s;
}

} // namespace

class TestOutputGuards : public QObject
{
    Q_OBJECT
private slots:
    void parseSections_data();
    void parseSections();
    void parseHugeSingleLine();
    void boldLabelsParseLikePlain();
    void parseGuardFallback();

    void fillTemplate_data();
    void fillTemplate();
    void fillTemplateMatchesSequentialReplacement_data();
    void fillTemplateMatchesSequentialReplacement();
    void fillTemplateBoundsReexpansion();
    void layoutWrap();

    void auditId_data();
    void auditId();
    void ticketId();
};

void TestOutputGuards::parseSections_data()
{
    QTest::addColumn<QString>("text");
    // The expected list follows the order of the fields compared in parseSections.
    QTest::addColumn<QStringList>("expected"); // summary, keyIssue, resolution, actionItems, priority
    // A label's text may start on the next line, and action items keep their line breaks and
    // dashes.
    QTest::newRow("all five") << "Summary: A\nKey Issue: B\nResolution: C\nAction Items:\n- x\n- y\nPriority: High"
                              << QStringList{"A", "B", "C", "- x\n- y", "High"};
    // Nothing follows Priority to end it, so the closing remark joins the priority section; a
    // missing section is empty.
    QTest::newRow("missing resolution, closing remark in priority")
        << "Summary: A\nKey issue: B\nPriority: High\nThanks" << QStringList{"A", "B", "", "", "High\nThanks"};
    // Labels match in any letter case; carriage returns and the spaces around a section's text are
    // dropped.
    QTest::newRow("CRLF and any case")
        << "SUMMARY: a\r\nkey ISSUE: b\r\nresolution:   c\r\n" << QStringList{"a", "b", "c", "", ""};
    // A label still counts after other words on the same line.
    QTest::newRow("label mid-line counts") << "Call Summary: A\nPriority: Low" << QStringList{"A", "", "", "", "Low"};
    // A later label in the middle of the line is still parsed as its own section, but it does not
    // end the summary.
    QTest::newRow("later label mid-line doesn't end")
        << "Summary: A Key Issue: B" << QStringList{"A Key Issue: B", "B", "", "", ""};
    // A section ends only at a later label followed by whitespace after its colon. "Key Issue:B"
    // therefore stays inside the summary, yet key issue still reads "B".
    QTest::newRow("stop needs whitespace after the colon")
        << "Summary: A\nKey Issue:B\nResolution: C" << QStringList{"A\nKey Issue:B", "B", "C", "", ""};
    // Only labels that come after a section in the fixed order end it, so Summary inside the
    // priority text does not end Priority.
    QTest::newRow("earlier label doesn't end a later section")
        << "Priority: High\nSummary: A" << QStringList{"A", "", "", "", "High\nSummary: A"};
    // The next line, label included, becomes the text of an empty section.
    QTest::newRow("empty section swallows the next label line")
        << "Summary:\nKey Issue: B\nResolution: C" << QStringList{"Key Issue: B", "B", "C", "", ""};
    // Pairs of "**" are removed, so a run of three asterisks leaves one behind.
    QTest::newRow("stray bold removed") << "Summary: **Important** stuff ***\nPriority: Low"
                                        << QStringList{"Important stuff *", "", "", "", "Low"};
    // A no-break space (U+00A0) after the colon counts as whitespace.
    QTest::newRow("NBSP is whitespace") << "Summary:\u00A0A\nKey Issue:\u00A0B"
                                        << QStringList{"A", "B", "", "", ""};
    // Only the first Summary label opens the section; the repeat stays in its text.
    QTest::newRow("first occurrence wins") << "Summary: A\nSummary: Z\nPriority: P"
                                           << QStringList{"A\nSummary: Z", "", "", "", "P"};
    // U+017F is not matched as "s", so label matching stays within ASCII even when ignoring case.
    QTest::newRow("non-ASCII look-alike is no label") << "\u017Fummary: A\nPriority: P"
                                                      << QStringList{"", "", "", "", "P"};
    QTest::newRow("no labels") << "just text" << QStringList{"", "", "", "", ""};
    QTest::newRow("empty") << "" << QStringList{"", "", "", "", ""};
    // A label with nothing after it yields an empty section.
    QTest::newRow("label at the very end") << "text Priority:" << QStringList{"", "", "", "", ""};
}

void TestOutputGuards::parseSections()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    const WrapSections s = qy::parseSections(text);
    QCOMPARE((QStringList{s.summary, s.keyIssue, s.resolution, s.actionItems, s.priority}), expected);
}

void TestOutputGuards::parseHugeSingleLine()
{
    // The summary is the 5 MiB run of x plus " Priority: Low", which adds 14 characters, because a
    // mid-line label does not end it; Priority is still found on its own.
    const QString line = QStringLiteral("**Summary:** ") + QString(5 * 1024 * 1024, u'x') + QStringLiteral(" Priority: Low");
    const WrapSections s = qy::parseSections(line);
    QCOMPARE(s.summary.size(), 5 * 1024 * 1024 + 14);
    QCOMPARE(s.priority, QStringLiteral("Low"));
    // raw is the answer with the bold markers removed.
    QVERIFY(s.raw.startsWith(QStringLiteral("Summary: xxx")));
}

void TestOutputGuards::boldLabelsParseLikePlain()
{
    const QString plain = QStringLiteral("Summary: A\nKey Issue: B\nResolution: C\nAction Items: D\nPriority: High");
    const QString boldColon
        = QStringLiteral("**Summary:** A\n**key issue:** B\n**Resolution:** C\n**Action Items:** D\n**Priority:** High");
    const QString boldBare
        = QStringLiteral("**Summary**: A\n**Key Issue**: B\n**Resolution**: C\n**Action Items**: D\n**Priority**: High");
    const WrapSections expected = qy::parseSections(plain);
    // For plain input raw is the input unchanged.
    QCOMPARE(expected.raw, plain);
    WrapSections colon = qy::parseSections(boldColon);
    // The bold-colon form keeps its own label case in raw, so raw differs only in "key issue";
    // once raw is set equal, every section matches.
    QCOMPARE(colon.raw, QString(plain).replace(QLatin1String("Key Issue"), QLatin1String("key issue")));
    colon.raw = plain;
    QCOMPARE(colon, expected);
    // The "**Label**:" form normalises to exactly the plain result, raw included.
    QCOMPARE(qy::parseSections(boldBare), expected);
}

void TestOutputGuards::parseGuardFallback()
{
    // Records each diagnostic for inspection; the copy and export overrides do nothing.
    struct Call
    {
        QString scope, action;
        QJsonObject details;
    };
    struct Sink : DiagnosticSink
    {
        QList<Call> calls;
        void recordDiagnostic(const QString &s, const QString &a, const QJsonObject &d) override
        {
            calls.append({s, a, d});
        }
        void copyDiagnosticLog(const std::optional<QJsonObject> &) override {}
        void exportDiagnosticLog(const std::optional<QJsonObject> &) override {}
    } log;
    QList<Call> &calls = log.calls;
    // diagnosticsTo turns the sink into the DiagnosticFn that parseWrapGuarded accepts.
    const DiagnosticFn sink = diagnosticsTo(&log);

    const QString answer = QStringLiteral("Summary: ok\nPriority: Low");
    // A parse that succeeds records no diagnostic.
    const WrapSections normal = parseWrapGuarded(answer, sink);
    QCOMPARE(normal.summary, QStringLiteral("ok"));
    QVERIFY(calls.isEmpty());

    // 2,501 characters: U+202E followed by 2,500 cyclic letters. rawLength reports this count
    // before guarding, while the fallback sections are cut from guardOutput(raw).
    const QString raw = QStringLiteral("\u202E") + cyclic(2500);
    const WrapSections failed
        = parseWrapGuarded(raw, sink, [](QStringView) -> WrapSections { throw std::runtime_error("boom"); });
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].scope, QStringLiteral("agent"));
    QCOMPARE(calls[0].action, QStringLiteral("generated_output_parse_guard"));
    QCOMPARE(calls[0].details.value("message").toString(), QStringLiteral("boom"));
    QCOMPARE(calls[0].details.value("rawLength").toDouble(), 2501.0);
    const QString guarded = guardOutput(raw);
    // The fallback summary is the first 1,800 characters of the guarded text, and raw holds the
    // guarded text in full.
    QCOMPARE(failed.summary, guarded.left(1800));
    QCOMPARE(failed.keyIssue, QStringLiteral("Review generated output manually."));
    QCOMPARE(failed.resolution,
             QStringLiteral("Generated output could not be safely section-parsed by the desktop renderer."));
    QCOMPARE(failed.actionItems,
             QStringLiteral("Review the source transcript and regenerate with a shorter transcript if needed."));
    QCOMPARE(failed.priority, QStringLiteral("Review"));
    QCOMPARE(failed.raw, guarded);

    // An exception that is not a std::exception gets the generic message.
    parseWrapGuarded(raw, sink, [](QStringView) -> WrapSections { throw 42; });
    QCOMPARE(calls.last().details.value("message").toString(), QStringLiteral("Generated output parse failed."));
}

void TestOutputGuards::fillTemplate_data()
{
    QTest::addColumn<QString>("templateText");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("expected");
    // The minimal template only uses summary, resolution and action items.
    QTest::newRow("minimal ignores ids, key issue, priority")
        << builtInTemplate(BuiltInTemplate::Minimal) << "S"
        << "Summary:\nS\n\nResolution:\nR\n\nAction Items:\n- A";
    QTest::newRow("empty template is the default")
        << "" << "S"
        << "Ticket ID: T\nQuill Audit ID: QY\nGenerated: G\n\nSummary:\nS\n\nKey Issue:\nK\n\nResolution:\nR\n\n"
           "Action Items:\n- A\n\nPriority: P";
    // Placeholders are replaced in a fixed order, the one sequentialFill lists. A placeholder
    // inside a value is expanded only when its step comes later, so {{priority}} is replaced and
    // {{ticketId}} is left as written.
    QTest::newRow("later placeholder inside an earlier value is replaced")
        << "{{summary}}" << "see {{priority}} / {{ticketId}}" << "see P / {{ticketId}}";
    // Values are inserted literally; regex replacement tokens such as $& or \0 have no effect.
    QTest::newRow("replacement text is literal") << "[{{summary}}]" << "$& $$ $1 \\0" << "[$& $$ $1 \\0]";
    // Every occurrence is replaced, while unknown or differently spelled placeholders stay. The
    // result is trimmed, which removes the edge spaces and the final newline.
    QTest::newRow("every occurrence, unknown kept, trimmed")
        << "  {{ticketId}}-{{ticketId}} {{unknown}} {{ TicketId }}\n" << "" << "T-T {{unknown}} {{ TicketId }}";
}

void TestOutputGuards::fillTemplate()
{
    QFETCH(QString, templateText);
    QFETCH(QString, summary);
    QFETCH(QString, expected);
    // Positional fields, in the order the expected texts show: ticket id, audit id, generated
    // time, summary, key issue, resolution, action items, priority.
    const WrapValues v{"T", "QY", "G", summary, "K", "R", "- A", "P"};
    QCOMPARE(qy::fillTemplate(templateText, v), expected);
}

namespace {
// The plain sequential replacement the layout is defined by.
QString sequentialFill(const QString &templateText, const WrapValues &v)
{
    // Each step replaces every occurrence in the output of the earlier steps, with no regex, so
    // values are inserted literally and later placeholders inside earlier values are expanded.
    QString out = templateText.isEmpty() ? defaultTemplate() : templateText;
    const std::pair<const char *, QString> steps[] = {
        {"{{ticketId}}", v.ticketId},     {"{{auditId}}", v.auditId},       {"{{generatedAt}}", v.generatedAt},
        {"{{summary}}", v.summary},       {"{{keyIssue}}", v.keyIssue},     {"{{resolution}}", v.resolution},
        {"{{actionItems}}", v.actionItems}, {"{{priority}}", v.priority},
    };
    for (const auto &[placeholder, value] : steps)
        out.replace(QLatin1String(placeholder), value);
    // The result is trimmed with jsTrim before it is compared with fillTemplate.
    return jsTrim(out);
}
} // namespace

// Below the expansion cap the layout is exactly the sequential replacement,
// re-expansion of placeholders inside values included.
void TestOutputGuards::fillTemplateMatchesSequentialReplacement_data()
{
    QTest::addColumn<QString>("templateText");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("keyIssue");
    QTest::addColumn<QString>("priority");
    QTest::newRow("ordinary answer") << "" << "Printer prints blank labels." << "Driver update." << "High";
    // 40 copies of a{{keyIssue}}b each take the 30-part key issue, which in turn contains the
    // priority placeholder, so the result is large but stays under the cap.
    QTest::newRow("nested placeholders") << "" << QStringLiteral("a{{keyIssue}}b").repeated(40)
                                         << QStringLiteral("<{{priority}}>").repeated(30) << "P!";
    // Trace: the summary "{{key" completes "{{keyIssue}}", which the keyIssue step turns into "K".
    // The priority "{{" is inserted last, so the output ends as "K {{key{{}".
    QTest::newRow("placeholder formed across a value's edge") << "{{summary}}Issue}} {{summary}}{{priority}}}"
                                                              << "{{key" << "K" << "{{";
    // Placeholders for steps before summary stay as written; the priority "$&" replaces
    // {{priority}} literally.
    QTest::newRow("earlier placeholders stay") << "{{summary}}" << "{{ticketId}} {{summary}} {{priority}}" << ""
                                               << "$&";
    // 150 lines of 6,002 characters each come to about 900,300 characters; the check in the test
    // asserts that this stays under the cap.
    QTest::newRow("large custom template")
        << QStringLiteral("{{summary}}|{{keyIssue}}\n").repeated(150) << QString(3000, u's') << QString(3000, u'k')
        << "";
}

void TestOutputGuards::fillTemplateMatchesSequentialReplacement()
{
    QFETCH(QString, templateText);
    QFETCH(QString, summary);
    QFETCH(QString, keyIssue);
    QFETCH(QString, priority);
    // The ticket id's {{auditId}} and the resolution's {{actionItems}} belong to later steps, so
    // they become "T-QY" and "R - A".
    const WrapValues v{"T-{{auditId}}", "QY", "G", summary, keyIssue, "R {{actionItems}}", "- A", priority};
    const QString expected = sequentialFill(templateText, v);
    // Only below the cap must the real fill agree exactly with the reference.
    QVERIFY(expected.size() < wraplimit::filledTemplateCap);
    QCOMPARE(qy::fillTemplate(templateText, v), expected);
}

// A short answer whose sections are full of the later sections' placeholders
// would multiply to gigabytes (3.2 KB here asks for about 2.2 billion
// characters). The expansion stops at the cap, says so, and the layout is
// still the bounded display text.
void TestOutputGuards::fillTemplateBoundsReexpansion()
{
    // Each section repeats the placeholder of the next section, so every replacement step
    // multiplies the text.
    const QString answer = QStringLiteral("Summary: ") + QStringLiteral("{{keyIssue}}").repeated(60)
        + QStringLiteral("\nKey Issue: ") + QStringLiteral("{{resolution}}").repeated(50)
        + QStringLiteral("\nResolution: ") + QStringLiteral("{{actionItems}}").repeated(45)
        + QStringLiteral("\nAction Items: ") + QStringLiteral("{{priority}}").repeated(55)
        + QStringLiteral("\nPriority: ") + QString(300, u'x');
    QVERIFY(answer.size() > 3000 && answer.size() < 3300);
    const WrapSections s = qy::parseSections(answer);
    const WrapValues v{"T", "A", "G", s.summary, s.keyIssue, s.resolution, s.actionItems, s.priority};
    const QString filled = qy::fillTemplate(QString(), v);
    // The output may pass the cap only by the length of the appended notice, allowed up to 300
    // characters.
    QVERIFY(filled.size() <= wraplimit::filledTemplateCap + 300);
    QVERIFY(filled.endsWith(QLatin1String(" characters, so the rest were left as written. Review the generated output. ---")));
    QVERIFY(filled.contains(QLatin1String("--- QUILLARY TEMPLATE SAFETY LIMIT: Placeholders inside the AI answer would have "
                                          "grown the wrap past 1,000,000 characters")));
    // The start is expanded as far as the cap allowed.
    QVERIFY(filled.startsWith(QStringLiteral("Ticket ID: T\nQuill Audit ID: A\nGenerated: G\n\nSummary:\n")));
    // Early placeholders are expanded in order up to the cap, so none remain in the first 100,000
    // characters.
    QVERIFY(!filled.left(100000).contains(QLatin1String("{{keyIssue}}")));
    QVERIFY(!filled.left(100000).contains(QLatin1String("{{resolution}}")));

    // The full layout of the same answer stays under the display bounds of 14,500 characters and
    // 261 lines, and still carries the notice.
    const QString laid = qy::layoutWrap(answer, QStringLiteral("T"), QStringLiteral("A"), defaultTemplate(), "G");
    QVERIFY(laid.size() < 14500);
    QVERIFY(laid.count(u'\n') < 261);
    QVERIFY(laid.contains(QLatin1String("QUILLARY TEMPLATE SAFETY LIMIT")));
}

void TestOutputGuards::layoutWrap()
{
    const QString answer
        = QStringLiteral("**Summary:**\r\nKey Issue: Card declined\nResolution: Reset\nAction Items:\n- Call back\n"
                         "Priority: **High**");
    // The ticket id is trimmed, CRLF and bold markers are handled, and "**High**" loses its
    // asterisks.
    QCOMPARE(qy::layoutWrap(answer, QStringLiteral("  ZD-1 "), QStringLiteral("QY-20250131-ABCDEF"), defaultTemplate(),
                            QStringLiteral("1/31/2025, 2:05:09 PM")),
             QStringLiteral("Ticket ID: ZD-1\nQuill Audit ID: QY-20250131-ABCDEF\nGenerated: 1/31/2025, 2:05:09 PM\n\n"
                            "Summary:\nCard declined\n\nKey Issue:\nCard declined\n\nResolution:\nReset\n\n"
                            "Action Items:\n- Call back\n\nPriority: High"));
    // Empty ids read "(missing)".
    const QString missing = qy::layoutWrap(QStringLiteral("Summary: x"), QStringLiteral(" \t"), QString(),
                                           defaultTemplate(), QStringLiteral("now"));
    // A whitespace-only ticket id and a null audit id both show as "(missing)".
    QVERIFY(missing.startsWith(QStringLiteral("Ticket ID: (missing)\nQuill Audit ID: (missing)\n")));
    // No answer, no layout.
    QCOMPARE(qy::layoutWrap(QString(), QStringLiteral("T"), QStringLiteral("A"), defaultTemplate(), "now"), QString());
    // The template stored while in default mode doesn't show until the mode is custom.
    WrapConfig config;
    // MinimalNote changes the stored template but not the mode, so activeTemplate still hands back
    // the default.
    config = applyTemplateAction(config, TemplateAction::MinimalNote);
    const QString viaDefault = qy::layoutWrap(QStringLiteral("Summary: x"), QStringLiteral("T"), QStringLiteral("A"),
                                              activeTemplate(config.templateMode, config.templateText), "now");
    QVERIFY(viaDefault.startsWith(QStringLiteral("Ticket ID: T")));
    config = applyTemplateAction(config, TemplateAction::UseCustom);
    // The minimal template with empty resolution and action items leaves blank lines under those
    // labels, and trimming drops what would follow "Action Items:".
    QCOMPARE(qy::layoutWrap(QStringLiteral("Summary: x"), QStringLiteral("T"), QStringLiteral("A"),
                            activeTemplate(config.templateMode, config.templateText), "now"),
             QStringLiteral("Summary:\nx\n\nResolution:\n\n\nAction Items:"));
    // A huge answer stays within the display bound after layout.
    const QString laid = qy::layoutWrap(QStringLiteral("Summary: ") + cyclic(300000), QStringLiteral("T"),
                                        QStringLiteral("A"), defaultTemplate(), "now");
    QVERIFY(laid.size() < 14500);
    QVERIFY(laid.count(u'\n') < 261);
}

void TestOutputGuards::auditId_data()
{
    // The random value becomes up to six hexadecimal fraction digits after the date part of the
    // time. 0.5 is exactly 0x0.8 and gives "8". 0.1 repeats and is cut to "199999". 1e-9 has no
    // non-zero digit among the first six, so it gives "000000". Zero gives no digits at all.
    QTest::addColumn<double>("random");
    QTest::addColumn<QString>("expected");
    QTest::newRow("0.5") << 0.5 << "QY-20250131-8";
    QTest::newRow("0.75") << 0.75 << "QY-20250131-C";
    QTest::newRow("0.1") << 0.1 << "QY-20250131-199999";
    QTest::newRow("0.123456") << 0.123456 << "QY-20250131-1F9ACF";
    QTest::newRow("tiny") << 1e-9 << "QY-20250131-000000";
    QTest::newRow("zero has no digits") << 0.0 << "QY-20250131-";
}

void TestOutputGuards::auditId()
{
    QFETCH(double, random);
    QFETCH(QString, expected);
    // Only the date part of the time is used, even one second before midnight.
    QCOMPARE(newAuditIdText(QDateTime(QDate(2025, 1, 31), QTime(23, 59, 59)), random), expected);
    // Any current time must produce QY, eight digits and one to six uppercase hex digits; static
    // so the pattern is compiled once.
    static const QRegularExpression shape(QStringLiteral("^QY-\\d{8}-[0-9A-F]{1,6}$"));
    QVERIFY(shape.match(newAuditIdText(QDateTime::currentDateTime(), 0.6180339887)).hasMatch());
}

void TestOutputGuards::ticketId()
{
    // Ideographic space (U+3000), tab and U+FEFF are trimmed, as in JavaScript's trim; U+0085 is
    // not treated as whitespace.
    QCOMPARE(ticketIdOf(QStringLiteral(" \u3000ZD-8821\t\uFEFF")), QStringLiteral("ZD-8821"));
    QCOMPARE(ticketIdOf(QStringLiteral("\u0085x")), QStringLiteral("\u0085x"));
    // An id made only of whitespace becomes empty.
    QCOMPARE(ticketIdOf(QStringLiteral("   ")), QString());
}

QTEST_GUILESS_MAIN(TestOutputGuards)
#include "TestOutputGuards.moc"
