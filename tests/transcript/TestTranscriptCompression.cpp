/*
 * Exercises the long-transcript compression path end to end. It starts with normalisation and line
 * splitting, then checks when compressTranscript passes text through, which lines it keeps, the
 * header it renders and its size ratio. The last tests cover stored and managed settings, the
 * status badges and the choice of text to send. The helpers build synthetic transcripts of exact
 * length, so each expected character count can be worked out by hand, and kept lines are read back
 * from the "[Original line N]" prefixes. The user locale is pinned to en-US for the whole run, and
 * the one test that changes it restores it before asserting.
 */
#include "common/JsText.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"
#include "support/TestProfile.h"
#include "transcript/TranscriptCompression.h"

#include <QJsonValue>
#include <QRegularExpression>
#include <QtTest>

using namespace qy;

namespace {

// `count` lines of exactly `width` characters each (no evidence in them)
// plus `extra` characters on the last line.
QString plainTranscript(int count, int width, int extra = 0)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("calm words ").repeated(width / 11 + 1).left(width - 1) + QLatin1Char('.');
    // The extra characters go on the last line, so the line count stays put while the total grows
    // by exactly extra; count must be at least one because last() needs a line.
    lines.last() += QString(extra, u'x');
    return lines.join(u'\n');
}

// Lines for which `scores(i)` decides whether they carry evidence.
template<typename F>
QString transcript(int count, F scores, int fillerWords = 12)
{
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        const QString filler = QStringLiteral("calm words ").repeated(fillerWords);
        // Scoring lines open with the refund sentence and the others with the weather one; the
        // filler starts with a lowercase word, and as the sentences row of
        // splitTranscriptLines_data shows, a stop followed by lowercase does not split, so each
        // generated line stays one transcript line.
        lines << (scores(i) ? QStringLiteral("Customer asked for a refund. ") : QStringLiteral("Fine weather today. "))
                + filler.trimmed();
    }
    return lines.join(u'\n');
}

QList<int> retainedLineNumbers(const QString &block)
{
    // Static, so the pattern is compiled once; MultilineOption anchors ^ at every line start, so
    // only the retained-line prefixes match, and their numbers come back in rendered order.
    static const QRegularExpression re(QStringLiteral("^\\[Original line (\\d+)\\] "),
                                       QRegularExpression::MultilineOption);
    QList<int> numbers;
    auto it = re.globalMatch(block);
    while (it.hasNext())
        numbers << it.next().captured(1).toInt();
    return numbers;
}

// Inclusive at both ends: range(95, 100) gives six numbers, and range(25, 95, 2) gives the odd
// numbers from 25 to 95.
QList<int> range(int from, int to, int step = 1)
{
    QList<int> out;
    for (int i = from; i <= to; i += step)
        out << i;
    return out;
}

} // namespace

class TestTranscriptCompression : public QObject
{
    Q_OBJECT
private slots:
    // Grouped counts in the header and badges, such as "16,039 chars", are written for this
    // locale.
    void initTestCase() { setUserLocale(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void normalizeTranscript_data();
    void normalizeTranscript();
    void splitTranscriptLines_data();
    void splitTranscriptLines();
    void passThrough_data();
    void passThrough();
    void retainedLines_data();
    void retainedLines();
    void headerAndRendering();
    void headerUsesUserLocale();
    void everyLineRetainedGrowsText();
    void hugeSingleParagraph();
    void storedSettings();
    void settingsRoundTrip();
    void badges();
    void textToSend();
};

void TestTranscriptCompression::normalizeTranscript_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("spaces and tabs") << QStringLiteral("a \t  b\tc") << QStringLiteral("a b c");
    // Together with the next two rows: runs of four or more line feeds, CRLF pairs included,
    // shrink to one blank line, while three line feeds are kept as they are.
    QTest::newRow("five blank lines") << QStringLiteral("a\n\n\n\n\nb") << QStringLiteral("a\n\nb");
    QTest::newRow("three line feeds stay") << QStringLiteral("a\n\n\nb") << QStringLiteral("a\n\n\nb");
    QTest::newRow("crlf runs") << QStringLiteral("a\r\n\r\n\r\n\r\nb") << QStringLiteral("a\n\nb");
    // The literal keeps the embedded NUL as a character of the string, and normalisation must
    // remove it.
    QTest::newRow("nul deleted") << QStringLiteral("a\0b") << QStringLiteral("ab");
    // Trimming covers a leading byte-order mark and a trailing no-break space, but an inner
    // no-break run is not collapsed the way spaces and tabs are.
    QTest::newRow("trim js whitespace") << QStringLiteral("\uFEFF\n a \u00A0") << QStringLiteral("a");
    QTest::newRow("nbsp run kept") << QStringLiteral("a\u00A0\u00A0b") << QStringLiteral("a\u00A0\u00A0b");
    QTest::newRow("empty") << QString() << QString();
}

void TestTranscriptCompression::normalizeTranscript()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(qy::normalizeTranscript(in), out);
}

void TestTranscriptCompression::splitTranscriptLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("line feeds, blanks dropped") << QStringLiteral("a\n\n  b \nc") << QStringList{"a", "b", "c"};
    // In these rows a stop splits where whitespace and then an uppercase letter or a digit follow,
    // but not before lowercase words such as "i am" or "ten".
    QTest::newRow("sentences")
        << QStringLiteral("Hello there. How are you? i am fine. approx. ten items! 5 left")
        << QStringList{"Hello there.", "How are you? i am fine. approx. ten items!", "5 left"};
    QTest::newRow("no whitespace after stop") << QStringLiteral("v1.2.Three") << QStringList{"v1.2.Three"};
    QTest::newRow("nbsp counts as whitespace") << QStringLiteral("Yes.\u00A0No.") << QStringList{"Yes.", "No."};
    QTest::newRow("empty") << QString() << QStringList{};
}

void TestTranscriptCompression::splitTranscriptLines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    const QList<TranscriptLine> got = qy::splitTranscriptLines(text);
    QStringList texts;
    // Indexes must run 0, 1, 2 … over the kept lines, so dropped blank lines leave no gaps.
    for (int i = 0; i < got.size(); ++i) {
        QCOMPARE(got[i].index, i);
        texts << got[i].text;
    }
    QCOMPARE(texts, lines);
}

void TestTranscriptCompression::passThrough_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<double>("threshold");
    QTest::addColumn<bool>("used");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("chars");
    QTest::addColumn<int>("lines");

    const QString below = QStringLiteral("Transcript below compression threshold");
    const QString applied = QStringLiteral("Long transcript extractive compression applied");
    // Compression needs both enough characters and enough lines: 11,999 characters stay under the
    // default 12,000, exactly 12,000 is enough at 40 lines, 30 lines are too few even at 12,000,
    // and 35 lines suffice.
    QTest::newRow("40 lines, 11,999 chars") << plainTranscript(40, 299) << true << 0.0 << false << below << 11999 << 40;
    QTest::newRow("40 lines, exactly 12,000") << plainTranscript(40, 299, 1) << true << 0.0 << true << applied << 12000 << 40;
    QTest::newRow("30 lines, 12,000 chars") << plainTranscript(30, 399, 1) << true << 0.0 << false << below << 12000 << 30;
    QTest::newRow("35 lines is enough") << plainTranscript(35, 400) << true << 0.0 << true << applied << 14034 << 35;
    // A threshold under 6,000 acts as 6,000, so 5,999 characters pass through while 6,000
    // compress; a zero threshold means the default 12,000.
    QTest::newRow("threshold 5000 acts as 6000") << plainTranscript(40, 149) << true << 5000.0 << false << below << 5999 << 40;
    QTest::newRow("6000 at threshold 5000") << plainTranscript(40, 149, 1) << true << 5000.0 << true << applied << 6000 << 40;
    QTest::newRow("threshold 16000") << plainTranscript(40, 299, 1) << true << 16000.0 << false << below << 12000 << 40;
    // When disabled, the character and line counts are still reported, and the reason is
    // "Disabled" even for empty text.
    QTest::newRow("disabled") << plainTranscript(40, 400) << false << 0.0 << false << "Disabled" << 16039 << 40;
    QTest::newRow("empty") << QString() << true << 0.0 << false << below << 0 << 0;
    QTest::newRow("empty disabled") << QString() << false << 0.0 << false << "Disabled" << 0 << 0;
}

void TestTranscriptCompression::passThrough()
{
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    QFETCH(double, threshold);
    QFETCH(bool, used);
    QFETCH(QString, reason);
    QFETCH(int, chars);
    QFETCH(int, lines);
    const CompressionResult r = compressTranscript(text, {enabled, threshold});
    QCOMPARE(r.enabled, enabled);
    QCOMPARE(r.used, used);
    QCOMPARE(r.reason, reason);
    QCOMPARE(r.originalChars, chars);
    QCOMPARE(r.originalLineCount, lines);
    // On pass-through the sent text is the normalised input and the statistics describe it
    // unchanged: nothing omitted and a ratio of 100.
    if (!used) {
        QCOMPARE(r.compressedText, qy::normalizeTranscript(text));
        QCOMPARE(r.compressedChars, chars);
        QCOMPARE(r.keptLineCount, lines);
        QCOMPARE(r.omittedLineCount, 0);
        QCOMPARE(r.compressionRatio, 100);
    }
}

void TestTranscriptCompression::retainedLines_data()
{
    QTest::addColumn<QString>("text");
    // In the every-other rows the 0-based even indexes score, which are the odd 1-based numbers;
    // the expected sets add up to the cap: 24 + 36 + 5 = 65 for 100 lines and 18 + 231 + 11 = 260
    // for 1,000.
    QTest::addColumn<QList<int>>("numbers"); // 1-based, as shown to the AI

    // Nothing scores: the first and last five lines and one neighbour each.
    QTest::newRow("no evidence, 100 lines")
        << transcript(100, [](int) { return false; }) << (range(1, 6) + range(95, 100));
    // All lines score the same: the earliest 55 win, then neighbours.
    QTest::newRow("ties, 100 lines") << transcript(100, [](int) { return true; }) << (range(1, 56) + range(95, 100));
    // Every other line scores: neighbours fill up to the cap of 65.
    QTest::newRow("cap at 100 lines") << transcript(100, [](int i) { return i % 2 == 0; })
                                      << (range(1, 24) + range(25, 95, 2) + range(96, 100));
    // 1,000 lines: budget 240, context 10, cap 260.
    QTest::newRow("cap at 1,000 lines") << transcript(1000, [](int i) { return i % 2 == 0; })
                                        << (range(1, 18) + range(19, 479, 2) + range(990, 1000));
}

void TestTranscriptCompression::retainedLines()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, numbers);
    const CompressionResult r = compressTranscript(text);
    QVERIFY(r.used);
    QCOMPARE(retainedLineNumbers(r.compressedText), numbers);
    // Kept plus omitted must equal the original count, and kept must match the rendered prefixes,
    // so each retained line is rendered once.
    QCOMPARE(r.keptLineCount, numbers.size());
    QCOMPARE(r.omittedLineCount, r.originalLineCount - numbers.size());
}

void TestTranscriptCompression::headerAndRendering()
{
    // Blank lines never count: line numbers count non-empty lines only.
    QString text = transcript(40, [](int i) { return i == 20; }, 30);
    // Each line feed before a "Fine" line becomes six; normalisation shrinks the run to one blank
    // line and splitting drops it, so the count stays at 40 and only the character total grows.
    text.replace(QStringLiteral("\nFine"), QStringLiteral("\n\n\n\n\n\nFine"));
    const CompressionResult r = compressTranscript(text);
    QVERIFY(r.used);
    const QStringList lines = r.compressedText.split(u'\n');
    QCOMPARE(lines.mid(0, 8),
             QStringList({"EXTRACTIVE LONG TRANSCRIPT SMART COMPRESSION",
                          "The lines below are copied from the original transcript and kept in original order.",
                          "Do not infer facts from omitted lines. If a detail is not present below, treat it as not "
                          "provided.",
                          QStringLiteral("Original characters: %1").arg(groupedEnUs(r.originalChars)),
                          "Original lines: 40", "Retained lines: 13", "Omitted low-signal lines: 27",
                          "--- RETAINED TRANSCRIPT EVIDENCE ---"}));
    QCOMPARE(r.originalChars, qy::normalizeTranscript(text).size());
    QVERIFY(r.originalChars > 12000);
    QCOMPARE(retainedLineNumbers(r.compressedText), range(1, 5) + range(20, 22) + range(36, 40));
    QVERIFY(lines.contains(QStringLiteral("[Original line 21] Customer asked for a refund. ")
                           + QStringLiteral("calm words ").repeated(30).trimmed()));
    QCOMPARE(r.compressedChars, r.compressedText.size());
    // The ratio is the rounded percentage of compressed over original characters, computed here
    // with the same jsRound helper so both round alike.
    QCOMPARE(r.compressionRatio, int(jsRound(100.0 * r.compressedChars / r.originalChars)));
    QVERIFY(r.compressionRatio < 50);
}

void TestTranscriptCompression::headerUsesUserLocale()
{
    // The locale is restored before QVERIFY, because a failed check returns from the function at
    // once and would leave German grouping for the tests that follow.
    setUserLocale(QLocale(QLocale::German, QLocale::Germany));
    const CompressionResult r = compressTranscript(plainTranscript(40, 400));
    setUserLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    // German groups thousands with a dot, so 16,039 characters appear as 16.039.
    QVERIFY(r.compressedText.contains(QStringLiteral("\nOriginal characters: 16.039\n")));
}

void TestTranscriptCompression::everyLineRetainedGrowsText()
{
    // Thirty-five lines meet the line minimum, and the 10,000 characters appended to the last line
    // lift the total over 12,000; every fifth line lacks evidence but sits next to scored lines,
    // so all 35 are kept and the header makes the output longer than the input.
    const QString text = transcript(35, [](int i) { return i % 5 != 0; }) + QString(10000, u'z');
    const CompressionResult r = compressTranscript(text);
    QVERIFY(r.used);
    QCOMPARE(r.keptLineCount, 35);
    QCOMPARE(r.omittedLineCount, 0);
    QVERIFY(r.compressionRatio > 100);
}

void TestTranscriptCompression::hugeSingleParagraph()
{
    // Five million characters without a line feed: split into sentences,
    // never more than the cap retained.
    const QString text = QStringLiteral("Refund now please. ").repeated(5000000 / 19);
    const CompressionResult r = compressTranscript(text);
    QVERIFY(r.used);
    QCOMPARE(r.originalLineCount, 5000000 / 19);
    // Every sentence scores the same: the first 240 win, the context and
    // two neighbours complete the block.
    QCOMPARE(r.keptLineCount, 252);
    QVERIFY(r.compressedText.size() < 12000);
}

void TestTranscriptCompression::storedSettings()
{
    // An absent value means enabled, "1" enables, and both "0" and "true" disable, which matches
    // the digit form that saveCompressionOptions writes.
    QCOMPARE(compressionEnabledFromStored(std::nullopt), true);
    QCOMPARE(compressionEnabledFromStored(QStringLiteral("1")), true);
    QCOMPARE(compressionEnabledFromStored(QStringLiteral("0")), false);
    QCOMPARE(compressionEnabledFromStored(QStringLiteral("true")), false);
    QCOMPARE(compressionThresholdFromStored(QStringLiteral("8000")), 8000.0);
    // Stored thresholds are trimmed before parsing; text that does not parse, or a value that is
    // not positive, falls back to 12,000.
    QCOMPARE(compressionThresholdFromStored(QStringLiteral(" 16000 ")), 16000.0);
    QCOMPARE(compressionThresholdFromStored(QStringLiteral("abc")), 12000.0);
    QCOMPARE(compressionThresholdFromStored(QStringLiteral("0")), 12000.0);
    QCOMPARE(compressionThresholdFromStored(QStringLiteral("-5")), 12000.0);
    QCOMPARE(compressionThresholdFromStored(QString()), 12000.0);
    // A zero threshold is shown as the default, written without grouping.
    QCOMPARE(compressionThresholdText(0), QStringLiteral("12000"));
    QCOMPARE(compressionThresholdText(22000), QStringLiteral("22000"));
    // Managed values must already have the right JSON type: the strings "1" and "9000" are ignored
    // rather than converted, and a managed threshold under 6,000 is raised to it, as in
    // passThrough.
    QCOMPARE(managedCompressionEnabled(QJsonValue(false)), std::optional<bool>(false));
    QCOMPARE(managedCompressionEnabled(QJsonValue(QStringLiteral("1"))), std::nullopt);
    QCOMPARE(managedCompressionThreshold(QJsonValue(5000)), std::optional<double>(6000));
    QCOMPARE(managedCompressionThreshold(QJsonValue(16000)), std::optional<double>(16000));
    QCOMPARE(managedCompressionThreshold(QJsonValue(0)), std::nullopt);
    QCOMPARE(managedCompressionThreshold(QJsonValue(QStringLiteral("9000"))), std::nullopt);
}

void TestTranscriptCompression::settingsRoundTrip()
{
    // A fresh profile has no stored keys, so loading yields the defaults: enabled at 12,000.
    test::TestProfile profile;
    SettingsStore store(profile.settingsPath());
    CompressionOptions fresh = loadCompressionOptions(store);
    QCOMPARE(fresh.enabled, true);
    QCOMPARE(fresh.threshold, 12000.0);
    saveCompressionOptions(store, {false, 8000});
    // Options are stored as text, with the flag as "0" or "1", which is why loading parses
    // strings.
    QCOMPARE(store.readText(QString(key::compressionEnabled)), QStringLiteral("0"));
    QCOMPARE(store.readText(QString(key::compressionThreshold)), QStringLiteral("8000"));
    const CompressionOptions back = loadCompressionOptions(store);
    QCOMPARE(back.enabled, false);
    QCOMPARE(back.threshold, 8000.0);
}

void TestTranscriptCompression::badges()
{
    // Below the threshold there are two badges: the standby state and the character count, 10 for
    // "short call".
    const CompressionResult standby = compressTranscript(QStringLiteral("short call"));
    const QList<TranscriptBadge> s = compressionBadges(standby, TranscriptField::Agent);
    QCOMPARE(s.size(), 2);
    QCOMPARE(s[0].text, QStringLiteral("Long Transcript Mode • Standby"));
    QCOMPARE(s[0].tone, QStringLiteral("neutral"));
    QCOMPARE(s[1].text, QStringLiteral("10 chars"));

    const CompressionResult used = compressTranscript(plainTranscript(40, 400));
    // An applied result adds a third badge whose text depends on the field: the agent sees the
    // size ratio and the manager the retained count, 10 of 40 for this evidence-free text.
    const QList<TranscriptBadge> agent = compressionBadges(used, TranscriptField::Agent);
    QCOMPARE(agent.size(), 3);
    QCOMPARE(agent[0].text, QStringLiteral("Long Transcript Mode • Active"));
    QCOMPARE(agent[0].tone, QStringLiteral("success"));
    QCOMPARE(agent[1].text, QStringLiteral("16,039 chars"));
    QCOMPARE(agent[2].text, QStringLiteral("Sent extractive evidence • %1% size").arg(used.compressionRatio));
    QCOMPARE(agent[2].tone, QStringLiteral("warning"));
    const QList<TranscriptBadge> manager = compressionBadges(used, TranscriptField::Manager);
    QCOMPARE(manager[2].text, QStringLiteral("Retained lines • 10 / 40"));
}

void TestTranscriptCompression::textToSend()
{
    // Precedence is the compressed text when it is not empty, then the clean text, then the raw
    // text; " a  b " shows that even a pass-through sends the normalised form.
    const CompressionResult normalized = compressTranscript(QStringLiteral(" a  b "));
    QCOMPARE(transcriptTextToSend(QStringLiteral("raw"), QStringLiteral("clean"), normalized), QStringLiteral("a b"));
    const CompressionResult empty = compressTranscript(QString());
    QCOMPARE(transcriptTextToSend(QStringLiteral("raw"), QStringLiteral("clean"), empty), QStringLiteral("clean"));
    QCOMPARE(transcriptTextToSend(QStringLiteral("raw"), QString(), empty), QStringLiteral("raw"));
}

// These tests need no application object, so none is created.
QTEST_APPLESS_MAIN(TestTranscriptCompression)
#include "TestTranscriptCompression.moc"
