// Runs the quillary-cli transcript commands the way a script would, to prove
// they are registered and wired to the engines.
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

namespace {

// Result of one CLI invocation, with stdout and stderr kept as raw bytes so the tests can check
// exact output, including trailing newlines.
struct Run
{
    // Stays -1 when the process never started or did not exit normally, so no crash can pass for a
    // real exit code.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run runCli(const QStringList &args, const QByteArray &input)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Forces a UTF-8 locale on the child so the non-ASCII input is handled the same way whatever
    // the caller's locale is.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
    p.setProcessEnvironment(env);
    // The binary path comes only from QUILLARY_CLI; initTestCase skips the whole suite when it is
    // unset.
    p.start(qEnvironmentVariable("QUILLARY_CLI"), args);
    if (!p.waitForStarted())
        return {};
    p.write(input);
    // Closing stdin gives the CLI end-of-file; without it a command that reads all of its input
    // would wait until the 60 second timeout.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// 70 speaker turns, the 41st a repeat of the 11th.
QByteArray seventyTurns()
{
    QByteArray text;
    for (int i = 0; i < 70; ++i) {
        // Index 40 is the 41st turn, and n becomes 10 there, so it exactly repeats the 11th line;
        // 10 is even, so both lines are "Agent: 10 printer ü". Every line ends in CRLF.
        const int n = i == 40 ? 10 : i;
        text += (n % 2 ? "Customer: " : "Agent: ") + QByteArray::number(n) + " printer \xC3\xBC\r\n";
    }
    return text;
}

} // namespace

class TestTranscriptCli : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void preparePaste();
    void compress();
    void evidenceScore();
    void badArguments_data();
    void badArguments();
};

void TestTranscriptCli::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("QUILLARY_CLI"))
        QSKIP("QUILLARY_CLI is not set (run through ctest)");
}

void TestTranscriptCli::preparePaste()
{
    const Run r = runCli({"prepare-paste"}, seventyTurns());
    QCOMPARE(r.exitCode, 0);
    // The JSON is printed with no trailing newline.
    QVERIFY(!r.out.endsWith('\n'));
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(o.value("used").toBool(), true);
    QCOMPARE(o.value("providerCleanupUsed").toBool(), true);
    // The default of true means a missing key fails the check instead of passing as false.
    QCOMPARE(o.value("providerLike").toBool(true), false);
    // 70 input lines minus the one repeated turn leaves 69.
    QCOMPARE(o.value("cleanedLineCount").toInt(), 69);
    QCOMPARE(o.value("note").toString(),
             QStringLiteral("Provider full-page paste cleaned: kept 69/70 lines and removed 1 UI/repeated lines."));
    // The CRLF endings come back as plain LF and the UTF-8 bytes decode to ü.
    QVERIFY(o.value("text").toString().startsWith(QStringLiteral("Agent: 0 printer ü\nCustomer: 1 printer ü\n")));
    QVERIFY(!o.contains("bounded"));
    QVERIFY(!o.contains("noisy"));

    const Run empty = runCli({"prepare-paste"}, "  \n");
    QCOMPARE(QJsonDocument::fromJson(empty.out).object().value("reason").toString(), QStringLiteral("Empty input"));
    // The empty-input reply carries a reason but no cleanup fields.
    QVERIFY(!QJsonDocument::fromJson(empty.out).object().contains("providerCleanupUsed"));

    // A leading byte-order mark is text, as it would be in a paste.
    const Run bom = runCli({"prepare-paste"}, "\xEF\xBB\xBF" "Customer: hi\r\n");
    QCOMPARE(bom.exitCode, 0);
    // The byte-order mark survives as U+FEFF while CRLF is still turned into LF.
    QCOMPARE(QJsonDocument::fromJson(bom.out).object().value("originalText").toString(),
             QStringLiteral("\uFEFFCustomer: hi\n"));
}

void TestTranscriptCli::compress()
{
    QByteArray text;
    for (int i = 0; i < 40; ++i)
        text += QByteArray("Caller described the weather at length. ").repeated(4) + "\n";
    const Run on = runCli({"compress", "--threshold", "5000"}, text);
    QCOMPARE(on.exitCode, 0);
    const QJsonObject o = QJsonDocument::fromJson(on.out).object();
    QCOMPARE(o.value("used").toBool(), true);
    QCOMPARE(o.value("originalLineCount").toInt(), 40);
    QVERIFY(o.value("compressedText").toString().contains(QStringLiteral("\nOriginal characters: 6,438\n")));

    const Run off = runCli({"compress", "--disabled"}, text);
    const QJsonObject d = QJsonDocument::fromJson(off.out).object();
    QCOMPARE(d.value("reason").toString(), QStringLiteral("Disabled"));
    QCOMPARE(d.value("enabled").toBool(), false);
    // When disabled, the ratio reads as 100.
    QCOMPARE(d.value("compressionRatio").toInt(), 100);
}

void TestTranscriptCli::evidenceScore()
{
    const Run r = runCli({"evidence-score"}, "Agent: I can issue a refund for case INC-20931? no\n");
    QCOMPARE(r.exitCode, 0);
    // Only the bare score is printed, with no newline.
    QCOMPARE(r.out, QByteArray("21"));
}

void TestTranscriptCli::badArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("threshold without value") << QStringList{"compress", "--threshold"};
    QTest::newRow("negative threshold") << QStringList{"compress", "--threshold", "-5"};
    QTest::newRow("text threshold") << QStringList{"compress", "--threshold", "big"};
    QTest::newRow("unknown option") << QStringList{"compress", "--fast"};
    QTest::newRow("stray argument") << QStringList{"prepare-paste", "file.txt"};
    QTest::newRow("score option") << QStringList{"evidence-score", "--x"};
}

void TestTranscriptCli::badArguments()
{
    QFETCH(QStringList, args);
    const Run r = runCli(args, "text");
    // Every malformed command line must exit with 2, write nothing to stdout and start stderr with
    // the usage line for that same subcommand.
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.out.isEmpty());
    QVERIFY(r.err.startsWith("Usage: quillary-cli " + args.first().toUtf8()));
}

// No GUI is needed because the tests only drive a child process.
QTEST_GUILESS_MAIN(TestTranscriptCli)
#include "TestTranscriptCli.moc"
