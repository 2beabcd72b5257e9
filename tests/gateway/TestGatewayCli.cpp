// Runs the real quillary-cli binary against the loopback server, once per
// request shape, the way an administrator's script would.
#include "gateway/ProviderGateway.h"
#include "security/EndpointSafety.h"
#include "support/LoopbackServer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

using namespace qy;
using qy::test::CannedResponse;
using qy::test::LoopbackServer;

// Each row runs the CLI as a separate process with its provider base URLs pointed at a loopback
// server on this thread, then checks the exit code, stdout, stderr and what the server received.
class TestGatewayCli : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    // Clears recorded requests and canned responses so each row's request count starts at zero and
    // no answer carries over to the next row.
    void init() { m_server.clearRequests(); m_server.clearResponses(); }
    void generatesPerProvider_data();
    void generatesPerProvider();
    void failuresExplained_data();
    void failuresExplained();
    void badArguments_data();
    void badArguments();

private:
    struct Run
    {
        // Stays -1 when the process never starts; run() sets -2 for a crash.
        int exitCode = -1;
        QByteArray out, err;
    };
    // A null key leaves QUILLARY_API_KEY unset in the child; the default supplies sk-cli, which
    // the tests look for in request headers.
    Run run(const QStringList &args, const QByteArray &stdinText, const QString &key = QStringLiteral("sk-cli"));

    QString m_cli;
    LoopbackServer m_server;
};

void TestGatewayCli::initTestCase()
{
    m_cli = qEnvironmentVariable("QUILLARY_CLI");
    // The test is skipped, not failed, when the variable is empty or names no existing file.
    if (m_cli.isEmpty() || !QFileInfo::exists(m_cli))
        QSKIP("QUILLARY_CLI does not name the built quillary-cli");
    QVERIFY(m_server.listen());
}

TestGatewayCli::Run TestGatewayCli::run(const QStringList &args, const QByteArray &stdinText, const QString &key)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // All three provider base URLs point at the loopback server, so no row reaches a real service.
    env.insert(QStringLiteral("QUILLARY_OPENAI_API_BASE"), m_server.baseUrl());
    env.insert(QStringLiteral("QUILLARY_GEMINI_API_BASE"), m_server.baseUrl());
    env.insert(QStringLiteral("QUILLARY_ANTHROPIC_API_BASE"), m_server.baseUrl());
    // Removing the inherited key first means the child sees only the key this call passes.
    env.remove(QStringLiteral("QUILLARY_API_KEY"));
    if (!key.isNull())
        env.insert(QStringLiteral("QUILLARY_API_KEY"), key);
    p.setProcessEnvironment(env);
    p.start(m_cli, args);
    Run r;
    // Gives up after 10 s and returns exitCode -1 with empty output.
    if (!p.waitForStarted(10000))
        return r;
    p.write(stdinText);
    // Closing stdin gives the CLI end-of-file, so it can finish reading the prompt.
    p.closeWriteChannel();
    // The server lives on this thread's event loop, so wait by spinning it.
    QElapsedTimer waited;
    waited.start();
    while (p.state() != QProcess::NotRunning && waited.elapsed() < 20000)
        QTest::qWait(10);
    // A crash is reported as -2 so it cannot pass for exit code 0, 1 or 2.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

void TestGatewayCli::generatesPerProvider_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("keyHeader");
    QTest::addColumn<QByteArray>("expected");

    // Each row gives the CLI arguments, the path the server should see, its canned JSON answer,
    // the header that must carry the key and the exact stdout expected.
    QTest::newRow("openai") << QStringList{"--provider", "openai", "--model", "gpt-5-nano"} << QByteArray("/v1/responses")
                            << QByteArray(R"({"output_text":"Summary: ok\n"})") << QByteArray("authorization")
                            << QByteArray("Summary: ok\n");
    // The provider name is written with a capital, and the non-ASCII answer text must reach stdout
    // as UTF-8.
    QTest::newRow("gemini") << QStringList{"--provider", "Gemini", "--model", "gemini-2.5-flash"}
                            << QByteArray("/v1beta/models/gemini-2.5-flash:generateContent")
                            << QByteArray(R"({"candidates":[{"content":{"parts":[{"text":"G é"}]}}]})")
                            << QByteArray("x-goog-api-key") << QByteArray("G \xc3\xa9");
    QTest::newRow("anthropic") << QStringList{"--provider", "anthropic"} << QByteArray("/v1/messages")
                               << QByteArray(R"({"content":[{"type":"text","text":"A"}]})") << QByteArray("x-api-key")
                               << QByteArray("A");
    // A leading @ marks a path that the test body prefixes with the server's base URL.
    QTest::newRow("custom") << QStringList{"--provider", "custom", "--base-url", "@/gw/chat"} << QByteArray("/gw/chat")
                            << QByteArray(R"({"choices":[{"message":{"content":"C"}}]})") << QByteArray("api-key")
                            << QByteArray("C");
}

void TestGatewayCli::generatesPerProvider()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, keyHeader);
    QFETCH(QByteArray, expected);
    for (QString &a : args)
        if (a.startsWith(QLatin1Char('@')))
            a = m_server.baseUrl() + a.mid(1);
    m_server.setResponse(path, CannedResponse::json(200, answer));
    // The prompt goes in on stdin with a non-ASCII character and a trailing newline.
    const Run r = run(QStringList{QStringLiteral("generate")} + args, "Prompt \xc3\xbc\n");
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, expected);
    QCOMPARE(m_server.requestCount(), 1);
    const auto req = m_server.lastRequest();
    QCOMPARE(req.path, path);
    // endsWith allows a scheme prefix before the key in the header value.
    QVERIFY(req.header(keyHeader).endsWith("sk-cli"));
    // The non-ASCII bytes must appear as sent, while the newline must appear as its JSON escape.
    QVERIFY(req.body.contains("Prompt \xc3\xbc\\n"));
}

void TestGatewayCli::failuresExplained_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    QTest::newRow("gemini 401") << QStringList{"--provider", "gemini", "--model", "m"}
                                << QByteArray("/v1beta/models/m:generateContent") << 401 << QByteArray("nope")
                                << "Gemini error (401): nope\n";
    // The expected text is built with explainError itself, so the row checks that the CLI routes
    // custom-provider failures through it.
    QTest::newRow("custom 401") << QStringList{"--provider", "custom", "--base-url", "@/gw"} << QByteArray("/gw") << 401
                                << QByteArray("nope")
                                << explainError(u"custom", u"Custom provider error (401): nope", u"generate") + "\n";
    QTest::newRow("custom without endpoint") << QStringList{"--provider", "custom"} << QByteArray("/none") << 0
                                             << QByteArray("nope")
                                             << explainError(u"custom", u"Custom provider requires baseUrl", u"generate") + "\n";
    // An error page that echoes the request headers never puts the key on stderr.
    QTest::newRow("echoed key redacted") << QStringList{"--provider", "openai"} << QByteArray("/v1/responses") << 400
                                         << QByteArray("got Authorization: Bearer sk-cli")
                                         << "OpenAI error (400): got Authorization: Bearer [redacted]\n";
    QTest::newRow("plain http endpoint refused")
        << QStringList{"--provider", "custom", "--base-url", "http://ai.example.com/v1"} << QByteArray("/none") << 0
        << QByteArray() << explainError(u"custom", insecureEndpointMessage(u"http://ai.example.com/v1"), u"generate") + "\n";
}

void TestGatewayCli::failuresExplained()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    for (QString &a : args)
        if (a.startsWith(QLatin1Char('@')))
            a = m_server.baseUrl() + a.mid(1);
    // Status 0 rows set no canned response; their failure comes from the CLI's own endpoint
    // checks.
    if (status)
        m_server.setResponse(path, CannedResponse::text(status, body));
    const Run r = run(QStringList{QStringLiteral("generate")} + args, "hi");
    // Every failure row exits with 1, prints nothing on stdout and puts exactly the expected
    // message on stderr.
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.out, QByteArray());
    QCOMPARE(QString::fromUtf8(r.err), expected);
}

void TestGatewayCli::badArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no provider") << QStringList{"generate"};
    QTest::newRow("provider without value") << QStringList{"generate", "--provider"};
    // --key is rejected as an unknown option.
    QTest::newRow("unknown option") << QStringList{"generate", "--provider", "openai", "--key", "sk"};
    QTest::newRow("stray argument") << QStringList{"generate", "--provider", "openai", "extra"};
}

void TestGatewayCli::badArguments()
{
    QFETCH(QStringList, args);
    const Run r = run(args, "");
    // Usage errors exit with 2 and print usage on stderr, and the server records no request.
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.err.startsWith("Usage: quillary-cli generate"));
    QCOMPARE(m_server.requestCount(), 0);
}

QTEST_GUILESS_MAIN(TestGatewayCli)
#include "TestGatewayCli.moc"
