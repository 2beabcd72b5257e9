// Runs the wrap commands of quillary-cli (path in QUILLARY_CLI, set by CTest)
// on a small answer fixture: exact bytes out, no newline added, usage errors.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "transcript/PasteCleanup.h"
#include "transcript/TranscriptCompression.h"
#include "wrap/OutputGuards.h"
#include "wrap/WrapPrompt.h"

using namespace qy;
#include <QtTest>

class TestWrapCli : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void commands_data();
    void commands();
    void wrapPromptMatchesAgentPath();
    void fillTemplateDefaultsToTheDefaultTemplate();
    void badArguments_data();
    void badArguments();

private:
    // Outcome of one CLI run; out and err hold raw bytes so comparisons are exact, which is how a
    // stray trailing newline would be caught.
    struct Result
    {
        int code;
        QByteArray out, err;
    };
    Result run(const QStringList &args, const QByteArray &input);
    // Path to the CLI executable, read once from QUILLARY_CLI in initTestCase; every run() starts
    // this program.
    QString m_cli;
};

// An unset variable skips the whole suite instead of failing it, so the test only runs under
// CTest; a set but wrong path fails with the path shown.
void TestWrapCli::initTestCase()
{
    m_cli = qEnvironmentVariable("QUILLARY_CLI");
    if (m_cli.isEmpty())
        QSKIP("QUILLARY_CLI is not set (run through ctest)");
    QVERIFY2(QFile::exists(m_cli), qPrintable(m_cli));
}

// QProcess passes args straight to the program with no shell, so redirections must be handled by
// the caller (see commands()). Input is written to stdin and the channel is closed so a command
// reading to end of input can finish; the wait is bounded at 60 seconds. A process that never
// starts yields code -1 with empty output.
TestWrapCli::Result TestWrapCli::run(const QStringList &args, const QByteArray &input)
{
    QProcess p;
    p.start(m_cli, args);
    if (!p.waitForStarted())
        return {-1, {}, {}};
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

// Each row gives arguments, stdin bytes and the exact expected stdout. Rows with "<" leave input
// empty because commands() replaces it with the file's contents.
void TestWrapCli::commands_data()
{
    const QString answer = QFINDTESTDATA("fixtures/answer_bold.txt");
    const QString custom = QFINDTESTDATA("fixtures/template_custom.txt");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    // The expected JSON has one field per answer section plus raw, which holds the whole answer
    // with newlines escaped.
    QTest::newRow("parse-sections")
        << QStringList{"parse-sections", "<", answer} << QByteArray()
        << QByteArray("{\"summary\":\"Customer could not log in after the password reset.\","
                      "\"keyIssue\":\"Reset link expired before use.\","
                      "\"resolution\":\"Sent a new link; login confirmed during the call.\","
                      "\"actionItems\":\"- Monitor the ticket for 24 hours\",\"priority\":\"Low\","
                      "\"raw\":\"Summary: Customer could not log in after the password reset.\\nKey Issue: Reset link "
                      "expired before use.\\nResolution: Sent a new link; login confirmed during the call.\\nAction "
                      "Items:\\n- Monitor the ticket for 24 hours\\nPriority: Low\"}");
    // The ticket value is passed with surrounding spaces and appears trimmed in the output, while
    // the generated-at text is inserted unchanged.
    QTest::newRow("layout-wrap custom template")
        << QStringList{"layout-wrap", "--ticket", " INC0012345 ", "--audit", "QY-20250131-ABC123",
                       "--template-mode", "custom", "--template-file", custom, "--generated-at", "1/31/2025, 2:05:09 PM",
                       "<", answer}
        << QByteArray()
        << QByteArray("Case INC0012345 (QY-20250131-ABC123) at 1/31/2025, 2:05:09 PM\n"
                      "Customer could not log in after the password reset.\n"
                      "Next: - Monitor the ticket for 24 hours\nPriority: Low");
    // Leading spaces, the CR and the trailing space and newline are removed, the two-byte UTF-8
    // character survives, and no newline is added; the 5000 limit exceeds the input, so nothing is
    // cut.
    QTest::newRow("truncate-prompt cleans without newline")
        << QStringList{"truncate-prompt", "--limit", "5000"} << QByteArray("  a\r\nb\xc3\xbc \n")
        << QByteArray("a\nb\xc3\xbc");
    // The three leading bytes form one bidi control character, which the guard drops, leaving only
    // the plain text.
    QTest::newRow("guard-output strips bidi") << QStringList{"guard-output"} << QByteArray("\xe2\x80\xae" "abc")
                                              << QByteArray("abc");
}

void TestWrapCli::commands()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    // "<" file: the fixture is fed on stdin.
    const qsizetype redirect = args.indexOf(QStringLiteral("<"));
    if (redirect >= 0) {
        QFile f(args.at(redirect + 1));
        QVERIFY(f.open(QIODevice::ReadOnly));
        input = f.readAll();
        args = args.mid(0, redirect);
    }
    const Result r = run(args, input);
    // stderr is compared first so a failing command reports its own message before the exit-code
    // mismatch.
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, expected);
}

// The command must build exactly what the agent workflow sends: paste
// preparation, compression of its text, then the prompt builder.
void TestWrapCli::wrapPromptMatchesAgentPath()
{
    QTemporaryDir dir;
    const QString policyPath = dir.filePath("policy.txt"), stylePath = dir.filePath("style.txt");
    // Writes the policy and style files that the command reads through --policy-file and
    // --style-file.
    for (const auto &[path, text] : {std::pair{policyPath, QByteArray("Refunds need a ticket number.")},
                                     std::pair{stylePath, QByteArray("Write in past tense.")}}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QString transcript;
    // 400 lines of roughly 75 characters come to about 30,000 characters, far above the 8000
    // threshold, so compression must apply.
    for (int i = 0; i < 400; ++i)
        transcript += QStringLiteral("Agent: step %1 of the refund for order 77%2 was checked with the customer.\n").arg(i).arg(i);
    const Result r = run({"wrap-prompt", "--policy-file", policyPath, "--style-file", stylePath, "--detail", "detailed",
                          "--threshold", "8000"},
                         transcript.toUtf8());
    QCOMPARE(r.code, 0);
    // Rebuilds the expected prompt in-process with the same steps and threshold, passing the
    // untouched transcript as the raw fallback; any divergence between the CLI and this path fails
    // the comparison.
    const PasteCleanupResult cleanup = preparePaste(transcript);
    CompressionOptions options;
    options.threshold = 8000;
    const CompressionResult compressed = compressTranscript(cleanup.text, options);
    // Ensures the compression branch is really exercised; without it the equality check would only
    // cover the uncompressed path.
    QVERIFY(compressed.used);
    const QString expected = buildWrapPrompt(QStringLiteral("Refunds need a ticket number."), QStringLiteral("Write in past tense."),
                                             wrapTranscriptPrep(cleanup, compressed), transcript, QStringLiteral("detailed"));
    QCOMPARE(QString::fromUtf8(r.out), expected);
    // Confirms the policy text reached the prompt, so the equality above cannot pass with both
    // sides missing it.
    QVERIFY(expected.contains(QStringLiteral("Refunds need a ticket number.")));
    // Without compression the whole (bounded) transcript goes in.
    const Result plain = run({"wrap-prompt", "--no-compression"}, QByteArray("Customer: hello\n"));
    QCOMPARE(plain.code, 0);
    QVERIFY(plain.out.contains("Customer: hello"));
}

// Like the engine, fill-template without a template file uses the default one.
void TestWrapCli::fillTemplateDefaultsToTheDefaultTemplate()
{
    QTemporaryDir dir;
    const QString valuesPath = dir.filePath("values.json");
    QFile f(valuesPath);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(R"({"ticketId":"T-1","auditId":"QY-1","generatedAt":"now","summary":"S","keyIssue":"K",)"
            R"("resolution":"R","actionItems":"- A","priority":"Low"})");
    f.close();
    // No --template-file is given, so the output must match fillTemplate with an empty template
    // string, and its first line must be the default template's first line.
    const Result r = run({"fill-template", "--values-file", valuesPath}, QByteArray());
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.code, 0);
    QCOMPARE(QString::fromUtf8(r.out),
             fillTemplate(QString(), WrapValues{"T-1", "QY-1", "now", "S", "K", "R", "- A", "Low"}));
    QVERIFY(r.out.startsWith("Ticket ID: T-1\n"));
    // A template file that can't be read is still an error.
    const Result missing = run({"fill-template", "--template-file", dir.filePath("nope.txt"), "--values-file", valuesPath},
                               QByteArray());
    QCOMPARE(missing.code, 1);
}

// Rows carry only arguments; each mixes a subcommand with one malformed or missing option, and
// stdin is always empty.
void TestWrapCli::badArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("limit not a number") << QStringList{"truncate-prompt", "--limit", "abc"};
    QTest::newRow("unknown option") << QStringList{"guard-output", "--fast"};
    QTest::newRow("missing value") << QStringList{"limit-display", "--lines"};
    QTest::newRow("fill-template without a values file") << QStringList{"fill-template"};
    QTest::newRow("wrap-prompt threshold not a number") << QStringList{"wrap-prompt", "--threshold", "x"};
}

// Every usage error must exit with 2, print a usage line naming the subcommand on stderr, and
// write nothing to stdout.
void TestWrapCli::badArguments()
{
    QFETCH(QStringList, args);
    const Result r = run(args, QByteArray());
    QCOMPARE(r.code, 2);
    QVERIFY(r.err.startsWith("Usage: quillary-cli " + args.first().toUtf8()));
    QCOMPARE(r.out, QByteArray());
}

QTEST_GUILESS_MAIN(TestWrapCli)
#include "TestWrapCli.moc"
