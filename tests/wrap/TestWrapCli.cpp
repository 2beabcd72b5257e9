// Runs the wrap commands of quillary-cli (path in QUILLARY_CLI, set by CTest)
// on a small answer fixture: exact bytes out, no newline added, usage errors.
#include <QFile>
#include <QProcess>
#include <QtTest>

class TestWrapCli : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void commands_data();
    void commands();
    void badArguments_data();
    void badArguments();

private:
    struct Result
    {
        int code;
        QByteArray out, err;
    };
    Result run(const QStringList &args, const QByteArray &input);
    QString m_cli;
};

void TestWrapCli::initTestCase()
{
    m_cli = qEnvironmentVariable("QUILLARY_CLI");
    if (m_cli.isEmpty())
        QSKIP("QUILLARY_CLI is not set (run through ctest)");
    QVERIFY2(QFile::exists(m_cli), qPrintable(m_cli));
}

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

void TestWrapCli::commands_data()
{
    const QString answer = QFINDTESTDATA("fixtures/answer_bold.txt");
    const QString custom = QFINDTESTDATA("fixtures/template_custom.txt");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("parse-sections")
        << QStringList{"parse-sections", "<", answer} << QByteArray()
        << QByteArray("{\"summary\":\"Customer could not log in after the password reset.\","
                      "\"keyIssue\":\"Reset link expired before use.\","
                      "\"resolution\":\"Sent a new link; login confirmed during the call.\","
                      "\"actionItems\":\"- Monitor the ticket for 24 hours\",\"priority\":\"Low\","
                      "\"raw\":\"Summary: Customer could not log in after the password reset.\\nKey Issue: Reset link "
                      "expired before use.\\nResolution: Sent a new link; login confirmed during the call.\\nAction "
                      "Items:\\n- Monitor the ticket for 24 hours\\nPriority: Low\"}");
    QTest::newRow("layout-wrap custom template")
        << QStringList{"layout-wrap", "--ticket", " INC0012345 ", "--audit", "QY-20250131-ABC123",
                       "--template-mode", "custom", "--template-file", custom, "--generated-at", "1/31/2025, 2:05:09 PM",
                       "<", answer}
        << QByteArray()
        << QByteArray("Case INC0012345 (QY-20250131-ABC123) at 1/31/2025, 2:05:09 PM\n"
                      "Customer could not log in after the password reset.\n"
                      "Next: - Monitor the ticket for 24 hours\nPriority: Low");
    QTest::newRow("truncate-prompt cleans without newline")
        << QStringList{"truncate-prompt", "--limit", "5000"} << QByteArray("  a\r\nb\xc3\xbc \n")
        << QByteArray("a\nb\xc3\xbc");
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
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, expected);
}

void TestWrapCli::badArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("limit not a number") << QStringList{"truncate-prompt", "--limit", "abc"};
    QTest::newRow("unknown option") << QStringList{"guard-output", "--fast"};
    QTest::newRow("missing value") << QStringList{"limit-display", "--lines"};
    QTest::newRow("fill-template without files") << QStringList{"fill-template"};
}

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
