#include "common/TextGuards.h"

#include <QtTest>

#include <cmath>
#include <limits>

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

class TestTextGuards : public QObject
{
    Q_OBJECT
private slots:
    void headAndTailCuts_data();
    void headAndTailCuts();
    void cleaningWithinLimit();
    void cutPiecesAreTrimmed();
    void cutsKeepSurrogatePairs_data();
    void cutsKeepSurrogatePairs();
    void displayPiecesKeepSurrogatePairs();

    void displaySingleHugeLine();
    void displayLineCap_data();
    void displayLineCap();
    void displayCleansControls();
    void displayFloorsAndOwnOutputFloor();
};

// Both head/tail guards: kept sizes, notice and count for the worked numbers
// and the limit rules (default, floor, zero, NaN, negative).
void TestTextGuards::headAndTailCuts_data()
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

void TestTextGuards::headAndTailCuts()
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

void TestTextGuards::cleaningWithinLimit()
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
void TestTextGuards::cutPiecesAreTrimmed()
{
    QString text = cyclic(30000);
    for (int i = 16100; i < 16120; ++i)
        text[i] = u' ';
    text[30000 - 7280] = u'\n';
    const QString out = truncatePrompt(text);
    QCOMPARE(out, text.left(16100) + "\n\n" + promptNotice("30,000") + "\n\n" + text.right(7279));
    // Cuts that fall between pairs keep every pair whole.
    QString pairs;
    for (int i = 0; i < 15000; ++i)
        pairs += QStringLiteral("\U0001F600");
    const QString cut = truncatePrompt(pairs);
    QCOMPARE(cut.left(16120), pairs.left(16120));
    QVERIFY(cut.contains(promptNotice("30,000")));
}

// A head that would end inside a surrogate pair ends before it; a tail that
// would start inside one starts after it. The emoji survives whole (or not at
// all) instead of turning into a stray half.
void TestTextGuards::cutsKeepSurrogatePairs_data()
{
    QTest::addColumn<QString>("guard");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("pairAt"); // index of the high surrogate
    QTest::addColumn<int>("head");
    QTest::addColumn<int>("tail");
    QTest::addColumn<QString>("count");
    QTest::newRow("prompt head") << "prompt" << 30000 << 16119 << 16119 << 7280 << "30,000";
    QTest::newRow("prompt tail") << "prompt" << 30000 << 22719 << 16120 << 7279 << "30,000";
    QTest::newRow("prompt pair just inside the head") << "prompt" << 30000 << 16118 << 16120 << 7280 << "30,000";
    QTest::newRow("output head") << "output" << 20000 << 10079 << 10079 << 2520 << "20,000";
    QTest::newRow("output tail") << "output" << 20000 << 17479 << 10080 << 2519 << "20,000";
}

void TestTextGuards::cutsKeepSurrogatePairs()
{
    QFETCH(QString, guard);
    QFETCH(int, length);
    QFETCH(int, pairAt);
    QFETCH(int, head);
    QFETCH(int, tail);
    QFETCH(QString, count);
    QString text = cyclic(length);
    text[pairAt] = QChar(0xD83D);
    text[pairAt + 1] = QChar(0xDE00);
    const QString out = guard == u"prompt" ? truncatePrompt(text) : limitOutput(text);
    const QString notice = guard == u"prompt" ? promptNotice(count) : outputNotice(count);
    QCOMPARE(out, text.left(head) + "\n\n" + notice + "\n\n" + text.right(tail));
    // No half pair anywhere in the result.
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out[i].isHighSurrogate())
            QVERIFY(i + 1 < out.size() && out[i + 1].isLowSurrogate());
        if (out[i].isLowSurrogate())
            QVERIFY(i > 0 && out[i - 1].isHighSurrogate());
    }
}

// An over-long line's pieces end before a pair they would split; the next
// piece starts with it, so the pieces still join back to the line.
void TestTextGuards::displayPiecesKeepSurrogatePairs()
{
    QString line = cyclic(2500);
    line[999] = QChar(0xD83D);
    line[1000] = QChar(0xDE00);
    line[1998] = QChar(0xD83D);
    line[1999] = QChar(0xDE00);
    const QStringList pieces = guardOutput(line).split(u'\n');
    QCOMPARE(pieces.size(), 3);
    QCOMPARE(pieces.at(0), line.left(999));
    QCOMPARE(pieces.at(1), line.mid(999, 999)); // starts with the first pair, ends before the second
    QCOMPARE(pieces.at(2), line.mid(1998));
    QCOMPARE(pieces.join(QString()), line);
}

void TestTextGuards::displaySingleHugeLine()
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

void TestTextGuards::displayLineCap_data()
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

void TestTextGuards::displayLineCap()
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

void TestTextGuards::displayCleansControls()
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

void TestTextGuards::displayFloorsAndOwnOutputFloor()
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

QTEST_GUILESS_MAIN(TestTextGuards)
#include "TestTextGuards.moc"
