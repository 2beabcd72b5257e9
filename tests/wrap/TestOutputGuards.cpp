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

// Non-space text whose every position is recognisable, so head/tail cuts can
// be compared with left()/right() of the input.
QString cyclic(qsizetype n)
{
    QString s(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        s[i] = QChar(u'a' + char16_t(i % 26));
    return s;
}

QString promptNotice(const QString &count)
{
    return QStringLiteral("--- QUILLARY SAFETY TRUNCATION: ") + count
        + QStringLiteral(" characters were larger than the desktop prompt safety limit. Middle low-priority text "
                         "was omitted to prevent app freeze. ---");
}

QString outputNotice(const QString &count)
{
    return QStringLiteral("--- QUILLARY OUTPUT SAFETY LIMIT: The AI returned ") + count
        + QStringLiteral(" characters. Middle low-priority output was omitted to keep the desktop app responsive. "
                         "Review the transcript if details are missing. ---");
}

QString displayNotice(const QString &count)
{
    return QStringLiteral("--- QUILLARY DISPLAY SAFETY LIMIT: Output was shortened to ") + count
        + QStringLiteral(" display lines to keep the desktop app responsive. ---");
}

} // namespace

class TestOutputGuards : public QObject
{
    Q_OBJECT
private slots:
    void headAndTailCuts_data();
    void headAndTailCuts();
    void cleaningWithinLimit();
    void cutPiecesAreTrimmed();

    void displaySingleHugeLine();
    void displayLineCap_data();
    void displayLineCap();
    void displayCleansControls();
    void displayFloorsAndOwnOutputFloor();

    void parseSections_data();
    void parseSections();
    void parseHugeSingleLine();
    void boldLabelsParseLikePlain();
    void parseGuardFallback();

    void fillTemplate_data();
    void fillTemplate();
    void layoutWrap();

    void auditId_data();
    void auditId();
    void ticketId();
};

// Both head/tail guards: kept sizes, notice and count for the worked numbers
// and the limit rules (default, floor, zero, NaN, negative).
void TestOutputGuards::headAndTailCuts_data()
{
    QTest::addColumn<QString>("guard");
    QTest::addColumn<int>("length");
    QTest::addColumn<double>("limit");
    QTest::addColumn<int>("head");
    QTest::addColumn<int>("tail");
    QTest::addColumn<QString>("count");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("prompt 30,000 default") << "prompt" << 30000 << 0.0 << 16120 << 7280 << "30,000";
    QTest::newRow("prompt 26,000 fits") << "prompt" << 26000 << 0.0 << -1 << -1 << "";
    QTest::newRow("prompt 26,001 cut") << "prompt" << 26001 << 26000.0 << 16120 << 7280 << "26,001";
    QTest::newRow("prompt 5,000 uses floor") << "prompt" << 12001 << 5000.0 << 7440 << 3360 << "12,001";
    QTest::newRow("prompt 12,000 fits floor") << "prompt" << 12000 << 5000.0 << -1 << -1 << "";
    QTest::newRow("prompt NaN = default") << "prompt" << 26001 << nan << 16120 << 7280 << "26,001";
    QTest::newRow("prompt negative = floor") << "prompt" << 12001 << -7.0 << 7440 << 3360 << "12,001";
    QTest::newRow("prompt 1,234,567") << "prompt" << 1234567 << 0.0 << 16120 << 7280 << "1,234,567";
    QTest::newRow("output 20,000 default") << "output" << 20000 << 0.0 << 10080 << 2520 << "20,000";
    QTest::newRow("output 14,000 fits") << "output" << 14000 << 0.0 << -1 << -1 << "";
    QTest::newRow("output 13,000 floor 12,000") << "output" << 13000 << 100.0 << 8640 << 2160 << "13,000";
}

void TestOutputGuards::headAndTailCuts()
{
    QFETCH(QString, guard);
    QFETCH(int, length);
    QFETCH(double, limit);
    QFETCH(int, head);
    QFETCH(int, tail);
    QFETCH(QString, count);
    const QString text = cyclic(length);
    const QString out = guard == u"prompt" ? truncatePrompt(text, limit) : limitOutput(text, limit);
    if (head < 0) {
        QCOMPARE(out, text);
        return;
    }
    const QString notice = guard == u"prompt" ? promptNotice(count) : outputNotice(count);
    QCOMPARE(out, text.left(head) + "\n\n" + notice + "\n\n" + text.right(tail));
}

void TestOutputGuards::cleaningWithinLimit()
{
    // NUL and CR go, JavaScript whitespace is trimmed (U+0085 is not whitespace).
    QString in = QStringLiteral(" \u3000a\r\nb");
    in.append(QChar(0)).append(QStringLiteral("c\t\uFEFF\u0085"));
    QCOMPARE(truncatePrompt(in), QStringLiteral("a\nbc\t\uFEFF\u0085"));
    QCOMPARE(limitOutput(in), QStringLiteral("a\nbc\t\uFEFF\u0085"));
    QCOMPARE(truncatePrompt(QString()), QString());
    QCOMPARE(truncatePrompt(QStringLiteral(" \n\t\uFEFF ")), QString());
}

// The head and tail pieces are trimmed on their own, so whitespace at a cut
// point doesn't pad the notice.
void TestOutputGuards::cutPiecesAreTrimmed()
{
    QString text = cyclic(30000);
    for (int i = 16100; i < 16120; ++i)
        text[i] = u' ';
    text[30000 - 7280] = u'\n';
    const QString out = truncatePrompt(text);
    QCOMPARE(out, text.left(16100) + "\n\n" + promptNotice("30,000") + "\n\n" + text.right(7279));
    // A cut that lands inside a surrogate pair counts UTF-16 units like the
    // other devices do.
    QString pairs;
    for (int i = 0; i < 15000; ++i)
        pairs += QStringLiteral("\U0001F600");
    const QString cut = truncatePrompt(pairs);
    QCOMPARE(cut.left(16120), pairs.left(16120));
    QVERIFY(cut.contains(promptNotice("30,000")));
}

void TestOutputGuards::displaySingleHugeLine()
{
    const QString line = cyclic(300000);
    const QString out = guardOutput(line);
    const QStringList lines = out.split(u'\n');
    QCOMPARE(lines.size(), 17);
    const QString head = line.left(10080);
    const QString tail = line.right(2520);
    for (int i = 0; i < 10; ++i)
        QCOMPARE(lines.at(i), head.mid(i * 1000, 1000));
    QCOMPARE(lines.at(10), head.mid(10000));
    QCOMPARE(lines.at(11), QString());
    QCOMPARE(lines.at(12), outputNotice("300,000"));
    QCOMPARE(lines.at(13), QString());
    QCOMPARE(lines.at(14), tail.left(1000));
    QCOMPARE(lines.at(15), tail.mid(1000, 1000));
    QCOMPARE(lines.at(16), tail.mid(2000));
    QVERIFY(!out.contains(QLatin1String("DISPLAY SAFETY LIMIT")));

    // A 5-MB single line takes the same path.
    const QString big = guardOutput(QString(5 * 1024 * 1024, u'x'));
    QCOMPARE(big.count(u'\n'), 16);
    QVERIFY(big.contains(outputNotice("5,242,880")));
}

void TestOutputGuards::displayLineCap_data()
{
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<int>("lineLength");
    QTest::addColumn<double>("lines");
    QTest::addColumn<int>("expectedLines"); // display lines kept, before any notice
    QTest::addColumn<QString>("notice");    // "" = no notice
    QTest::newRow("500 short lines") << 500 << 5 << 260.0 << 260 << "260";
    QTest::newRow("exactly 260") << 260 << 5 << 260.0 << 260 << "";
    QTest::newRow("261") << 261 << 5 << 260.0 << 260 << "260";
    QTest::newRow("pieces reach the cap mid-line") << 130 << 2500 << 260.0 << 260 << "260";
    QTest::newRow("pieces fill the cap exactly") << 130 << 2000 << 260.0 << 260 << "";
    QTest::newRow("cap of 1,000 grouped") << 1500 << 3 << 1000.0 << 1000 << "1,000";
}

void TestOutputGuards::displayLineCap()
{
    QFETCH(int, lineCount);
    QFETCH(int, lineLength);
    QFETCH(double, lines);
    QFETCH(int, expectedLines);
    QFETCH(QString, notice);
    QStringList in;
    for (int i = 0; i < lineCount; ++i)
        in << QString(lineLength, QChar(u'a' + i % 26));
    const QString out = limitDisplay(in.join(u'\n'), DisplayLimits{1e9, 1000, lines});
    const QStringList got = out.split(u'\n');
    QCOMPARE(got.size(), expectedLines + (notice.isEmpty() ? 0 : 1));
    if (!notice.isEmpty())
        QCOMPARE(got.last(), displayNotice(notice));
    for (int i = 0; i < expectedLines; ++i)
        QVERIFY(got.at(i).size() <= 1000);
}

void TestOutputGuards::displayCleansControls()
{
    QString in = QStringLiteral("\u202Ea\u2066b\u2069\x01\x08\x0b\x0c\x0e\x1f\x7f\tc\r\nd\u200E\u0085");
    in.prepend(QChar(0)).append(QChar(0));
    QCOMPARE(guardOutput(in), QStringLiteral("ab       \tc\nd\u200E\u0085"));
    QCOMPARE(guardOutput(QStringLiteral(" \x0b\x0c \n ")), QString());
    QCOMPARE(guardOutput(QString()), QString());
    // Non-ASCII passes through untouched.
    QCOMPARE(guardOutput(QStringLiteral("Zusammenfassung: Grüße \U0001F600 日本")),
             QStringLiteral("Zusammenfassung: Grüße \U0001F600 日本"));
}

void TestOutputGuards::displayFloorsAndOwnOutputFloor()
{
    // Floors: 4,000 characters, 240 a line, 40 lines.
    QStringList in;
    for (int i = 0; i < 50; ++i)
        in << QStringLiteral("line %1").arg(i);
    const QStringList got = limitDisplay(in.join(u'\n'), DisplayLimits{1, 1, 1}).split(u'\n');
    QCOMPARE(got.size(), 41);
    QCOMPARE(got.last(), displayNotice("40"));
    QCOMPARE(limitDisplay(QString(500, u'x'), DisplayLimits{0, 10, 0}).split(u'\n').first().size(), 240);
    // A 5,000-character line over a 4,000 display limit is not shortened:
    // the output limit it hands over to never goes below 12,000.
    const QString out = limitDisplay(cyclic(5000), DisplayLimits{4000, 0, 0});
    QCOMPARE(out.size(), 5000 + 4);
    QVERIFY(!out.contains(QLatin1String("QUILLARY")));
    // An infinite limit never cuts.
    const double inf = std::numeric_limits<double>::infinity();
    const QString long_ = cyclic(40000);
    QCOMPARE(truncatePrompt(long_, inf), long_);
    QCOMPARE(limitDisplay(long_, DisplayLimits{inf, inf, inf}), long_);
}

void TestOutputGuards::parseSections_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected"); // summary, keyIssue, resolution, actionItems, priority
    QTest::newRow("all five") << "Summary: A\nKey Issue: B\nResolution: C\nAction Items:\n- x\n- y\nPriority: High"
                              << QStringList{"A", "B", "C", "- x\n- y", "High"};
    QTest::newRow("missing resolution, closing remark in priority")
        << "Summary: A\nKey issue: B\nPriority: High\nThanks" << QStringList{"A", "B", "", "", "High\nThanks"};
    QTest::newRow("CRLF and any case")
        << "SUMMARY: a\r\nkey ISSUE: b\r\nresolution:   c\r\n" << QStringList{"a", "b", "c", "", ""};
    QTest::newRow("label mid-line counts") << "Call Summary: A\nPriority: Low" << QStringList{"A", "", "", "", "Low"};
    QTest::newRow("later label mid-line doesn't end")
        << "Summary: A Key Issue: B" << QStringList{"A Key Issue: B", "B", "", "", ""};
    QTest::newRow("stop needs whitespace after the colon")
        << "Summary: A\nKey Issue:B\nResolution: C" << QStringList{"A\nKey Issue:B", "B", "C", "", ""};
    QTest::newRow("earlier label doesn't end a later section")
        << "Priority: High\nSummary: A" << QStringList{"A", "", "", "", "High\nSummary: A"};
    QTest::newRow("empty section swallows the next label line")
        << "Summary:\nKey Issue: B\nResolution: C" << QStringList{"Key Issue: B", "B", "C", "", ""};
    QTest::newRow("stray bold removed") << "Summary: **Important** stuff ***\nPriority: Low"
                                        << QStringList{"Important stuff *", "", "", "", "Low"};
    QTest::newRow("NBSP is whitespace") << "Summary:\u00A0A\nKey Issue:\u00A0B"
                                        << QStringList{"A", "B", "", "", ""};
    QTest::newRow("first occurrence wins") << "Summary: A\nSummary: Z\nPriority: P"
                                           << QStringList{"A\nSummary: Z", "", "", "", "P"};
    QTest::newRow("non-ASCII look-alike is no label") << "\u017Fummary: A\nPriority: P"
                                                      << QStringList{"", "", "", "", "P"};
    QTest::newRow("no labels") << "just text" << QStringList{"", "", "", "", ""};
    QTest::newRow("empty") << "" << QStringList{"", "", "", "", ""};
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
    const QString line = QStringLiteral("**Summary:** ") + QString(5 * 1024 * 1024, u'x') + QStringLiteral(" Priority: Low");
    const WrapSections s = qy::parseSections(line);
    QCOMPARE(s.summary.size(), 5 * 1024 * 1024 + 14);
    QCOMPARE(s.priority, QStringLiteral("Low"));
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
    QCOMPARE(expected.raw, plain);
    WrapSections colon = qy::parseSections(boldColon);
    QCOMPARE(colon.raw, QString(plain).replace(QLatin1String("Key Issue"), QLatin1String("key issue")));
    colon.raw = plain;
    QCOMPARE(colon, expected);
    QCOMPARE(qy::parseSections(boldBare), expected);
}

void TestOutputGuards::parseGuardFallback()
{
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
    const DiagnosticFn sink = diagnosticsTo(&log);

    const QString answer = QStringLiteral("Summary: ok\nPriority: Low");
    const WrapSections normal = parseWrapGuarded(answer, sink);
    QCOMPARE(normal.summary, QStringLiteral("ok"));
    QVERIFY(calls.isEmpty());

    const QString raw = QStringLiteral("\u202E") + cyclic(2500);
    const WrapSections failed
        = parseWrapGuarded(raw, sink, [](QStringView) -> WrapSections { throw std::runtime_error("boom"); });
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].scope, QStringLiteral("agent"));
    QCOMPARE(calls[0].action, QStringLiteral("generated_output_parse_guard"));
    QCOMPARE(calls[0].details.value("message").toString(), QStringLiteral("boom"));
    QCOMPARE(calls[0].details.value("rawLength").toDouble(), 2501.0);
    const QString guarded = guardOutput(raw);
    QCOMPARE(failed.summary, guarded.left(1800));
    QCOMPARE(failed.keyIssue, QStringLiteral("Review generated output manually."));
    QCOMPARE(failed.resolution,
             QStringLiteral("Generated output could not be safely section-parsed by the desktop renderer."));
    QCOMPARE(failed.actionItems,
             QStringLiteral("Review the source transcript and regenerate with a shorter transcript if needed."));
    QCOMPARE(failed.priority, QStringLiteral("Review"));
    QCOMPARE(failed.raw, guarded);

    parseWrapGuarded(raw, sink, [](QStringView) -> WrapSections { throw 42; });
    QCOMPARE(calls.last().details.value("message").toString(), QStringLiteral("Generated output parse failed."));
}

void TestOutputGuards::fillTemplate_data()
{
    QTest::addColumn<QString>("templateText");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("expected");
    QTest::newRow("minimal ignores ids, key issue, priority")
        << builtInTemplate(BuiltInTemplate::Minimal) << "S"
        << "Summary:\nS\n\nResolution:\nR\n\nAction Items:\n- A";
    QTest::newRow("empty template is the default")
        << "" << "S"
        << "Ticket ID: T\nQuill Audit ID: QY\nGenerated: G\n\nSummary:\nS\n\nKey Issue:\nK\n\nResolution:\nR\n\n"
           "Action Items:\n- A\n\nPriority: P";
    QTest::newRow("later placeholder inside an earlier value is replaced")
        << "{{summary}}" << "see {{priority}} / {{ticketId}}" << "see P / {{ticketId}}";
    QTest::newRow("replacement text is literal") << "[{{summary}}]" << "$& $$ $1 \\0" << "[$& $$ $1 \\0]";
    QTest::newRow("every occurrence, unknown kept, trimmed")
        << "  {{ticketId}}-{{ticketId}} {{unknown}} {{ TicketId }}\n" << "" << "T-T {{unknown}} {{ TicketId }}";
}

void TestOutputGuards::fillTemplate()
{
    QFETCH(QString, templateText);
    QFETCH(QString, summary);
    QFETCH(QString, expected);
    const WrapValues v{"T", "QY", "G", summary, "K", "R", "- A", "P"};
    QCOMPARE(qy::fillTemplate(templateText, v), expected);
}

void TestOutputGuards::layoutWrap()
{
    const QString answer
        = QStringLiteral("**Summary:**\r\nKey Issue: Card declined\nResolution: Reset\nAction Items:\n- Call back\n"
                         "Priority: **High**");
    QCOMPARE(qy::layoutWrap(answer, QStringLiteral("  ZD-1 "), QStringLiteral("QY-20250131-ABCDEF"), defaultTemplate(),
                            QStringLiteral("1/31/2025, 2:05:09 PM")),
             QStringLiteral("Ticket ID: ZD-1\nQuill Audit ID: QY-20250131-ABCDEF\nGenerated: 1/31/2025, 2:05:09 PM\n\n"
                            "Summary:\nCard declined\n\nKey Issue:\nCard declined\n\nResolution:\nReset\n\n"
                            "Action Items:\n- Call back\n\nPriority: High"));
    // Empty ids read "(missing)".
    const QString missing = qy::layoutWrap(QStringLiteral("Summary: x"), QStringLiteral(" \t"), QString(),
                                           defaultTemplate(), QStringLiteral("now"));
    QVERIFY(missing.startsWith(QStringLiteral("Ticket ID: (missing)\nQuill Audit ID: (missing)\n")));
    // No answer, no layout.
    QCOMPARE(qy::layoutWrap(QString(), QStringLiteral("T"), QStringLiteral("A"), defaultTemplate(), "now"), QString());
    // The template stored while in default mode doesn't show until the mode is custom.
    WrapConfig config;
    config = applyTemplateAction(config, TemplateAction::MinimalNote);
    const QString viaDefault = qy::layoutWrap(QStringLiteral("Summary: x"), QStringLiteral("T"), QStringLiteral("A"),
                                              activeTemplate(config.templateMode, config.templateText), "now");
    QVERIFY(viaDefault.startsWith(QStringLiteral("Ticket ID: T")));
    config = applyTemplateAction(config, TemplateAction::UseCustom);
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
    QCOMPARE(newAuditIdText(QDateTime(QDate(2025, 1, 31), QTime(23, 59, 59)), random), expected);
    static const QRegularExpression shape(QStringLiteral("^QY-\\d{8}-[0-9A-F]{1,6}$"));
    QVERIFY(shape.match(newAuditIdText(QDateTime::currentDateTime(), 0.6180339887)).hasMatch());
}

void TestOutputGuards::ticketId()
{
    QCOMPARE(ticketIdOf(QStringLiteral(" \u3000ZD-8821\t\uFEFF")), QStringLiteral("ZD-8821"));
    QCOMPARE(ticketIdOf(QStringLiteral("\u0085x")), QStringLiteral("\u0085x"));
    QCOMPARE(ticketIdOf(QStringLiteral("   ")), QString());
}

QTEST_GUILESS_MAIN(TestOutputGuards)
#include "TestOutputGuards.moc"
