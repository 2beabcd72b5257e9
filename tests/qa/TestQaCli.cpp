// The QA commands of quillary-cli (path in QUILLARY_CLI, set by CTest) are
// wired to the engines: each command's output equals the engine's for the
// same input, failures exit with their codes.
#include "qa/QaModel.h"
#include "qa/TruthIntegrity.h"
#include "store/JsonText.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace qy;

// Runs the real command-line binary for each case and compares its exit code, stdout and stderr
// with the library functions called in-process on the same input.
class TestQaCli : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void commands();
    void failures_data();
    void failures();

private:
    // One finished CLI run; code is -1 with empty output when the process could not start.
    struct Result
    {
        int code;
        QByteArray out, err;
    };
    Result run(const QStringList &args, const QByteArray &input = {});
    QString file(const char *name, const QByteArray &content);
    // Invalid JSON or a non-object top level parses to an empty object, so a failed run compares
    // unequal to the expected object instead of crashing the test.
    static QJsonValue jsonOf(const QByteArray &out) { return QJsonDocument::fromJson(out).object(); }

    QString m_cli;
    // Holds the input files written by file(); QTemporaryDir removes the directory when the test
    // object is destroyed.
    QTemporaryDir m_dir;
};

void TestQaCli::initTestCase()
{
    m_cli = qEnvironmentVariable("QUILLARY_CLI");
    // QSKIP in initTestCase skips every test function, so running the binary outside ctest reports
    // skips, not failures.
    if (m_cli.isEmpty())
        QSKIP("QUILLARY_CLI is not set (run through ctest)");
    QVERIFY2(QFile::exists(m_cli), qPrintable(m_cli));
}

TestQaCli::Result TestQaCli::run(const QStringList &args, const QByteArray &input)
{
    QProcess p;
    p.start(m_cli, args);
    if (!p.waitForStarted())
        return {-1, {}, {}};
    // stdin is written and then closed so a command reading to end of input can finish; with no
    // input it sees the end at once.
    p.write(input);
    p.closeWriteChannel();
    // Waits at most 60 seconds; the exit code and both streams are read afterwards either way.
    p.waitForFinished(60000);
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

QString TestQaCli::file(const char *name, const QByteArray &content)
{
    // Writes the content under the temporary directory and returns the path even when the file
    // could not be opened.
    const QString path = m_dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
    return path;
}

void TestQaCli::commands()
{
    const QString transcript = QStringLiteral("[00:02:00] Customer: I need a manager.\n"
                                              "[00:30:00] Agent: the supervisor joined.\nAgent: updated policy applies.");
    const QString notes = QStringLiteral("Summary: escalated.\nResolution: I Promise a refund.");
    const QString policy = QStringLiteral("  Refunds within 30 days.  ");
    const QString notesPath = file("notes.txt", notes.toUtf8());
    const QString policyPath = file("policy.txt", policy.toUtf8());

    // Transcript on stdin, notes and policy from files; the policy's surrounding spaces reach both
    // sides unchanged, so the CLI's prompt must treat them exactly as buildQaPrompt does.
    Result r = run({"qa-prompt", "--notes-file", notesPath, "--policy-file", policyPath}, transcript.toUtf8());
    QCOMPARE(r.code, 0);
    QCOMPARE(QString::fromUtf8(r.out), buildQaPrompt(transcript, notes, policy));

    // qa-parse: braced-span retry, merge with the default rules, the timeline of the file.
    const QByteArray answer = "Sure!\n```json\n{\"qa_score\":\"71.5\",\"risk_flags\":[\"x\"],"
                              "\"enterprise_escalation_timeline\":{\"from\":\"ai\"}}\n```";
    // One rule for the phrase "refund", shown as (high/finance); the notes contain "refund", so
    // the merged risk_flags gain a triggered-phrase entry after the model's own "x".
    const RedFlagRules rules{{"1", "refund", "high", "finance", "g"}};
    const QString rulesPath = file("rules.json", jsonStringify(redFlagRulesToJson(rules)).toUtf8());
    const QString transcriptPath = file("transcript.txt", transcript.toUtf8());
    r = run({"qa-parse", "--notes-file", notesPath, "--rules-file", rulesPath, "--transcript-file", transcriptPath},
            answer);
    QCOMPARE(r.code, 0);
    // The fenced answer behind prose must parse, so the dereference is expected to succeed.
    const QJsonObject parsed = *parseQaJson(QString::fromUtf8(answer));
    QCOMPARE(jsonOf(r.out), QJsonValue(mergeQaResult(parsed, notes, rules, timelineJson(escalationTimeline(transcript)))));
    QCOMPARE(jsonOf(r.out)["risk_flags"].toArray(),
             (QJsonArray{"x", "Triggered phrase \"refund\" (high/finance)"}));
    // With no rules or transcript file the CLI uses defaultRedFlagRules and no timeline, and the
    // timeline key is then left out entirely.
    r = run({"qa-parse", "--notes-file", notesPath}, answer);
    QCOMPARE(jsonOf(r.out), QJsonValue(mergeQaResult(parsed, notes, defaultRedFlagRules(), std::nullopt)));
    QVERIFY(!jsonOf(r.out).toObject().contains("enterprise_escalation_timeline"));

    // integrity: every part, from the engine's own functions.
    const QJsonObject qa{{"qa_score", "80"}, {"missing_steps", QJsonArray{"a"}}, {"compliance_flags", QJsonArray{"c"}}};
    const QString qaPath = file("qa.json", QJsonDocument(qa).toJson());
    r = run({"integrity", "--notes-file", notesPath, "--policy-file", policyPath, "--qa-file", qaPath},
            transcript.toUtf8());
    QCOMPARE(r.code, 0);
    // The expected object is assembled from the same engine calls, with the QA file's object
    // normalised first.
    const std::optional<QJsonObject> result = normalizeQaResult(qa);
    const IntegrityReport integrity = checkTruthIntegrity(transcript, notes);
    const ComplianceAwareWrap wrap = complianceAwareWrap(notes, transcript, policy, result);
    const QJsonObject expected{
        {"integrity", integrityJson(integrity)},
        {"complianceAwareWrap", complianceAwareWrapJson(wrap)},
        {"outputConfidence", outputConfidenceJson(outputConfidence(result, integrity))},
        {"escalationTimeline", timelineJson(escalationTimeline(transcript))},
        {"complianceAwareWrapText", complianceAwareWrapText(wrap)},
        {"truthIntegrityText", truthIntegrityText(integrity)},
    };
    QCOMPARE(jsonOf(r.out), QJsonValue(expected));
    QCOMPARE(expected["outputConfidence"]["level"].toString(), QStringLiteral("Low")); // two warnings
    // Before any audit: no result.
    r = run({"integrity"}, transcript.toUtf8());
    // Confidence is still Low when there is no QA result at all.
    QCOMPARE(jsonOf(r.out)["outputConfidence"]["level"].toString(), QStringLiteral("Low"));

    r = run({"timeline"}, transcript.toUtf8());
    QCOMPARE(r.code, 0);
    QCOMPARE(jsonOf(r.out), QJsonValue(timelineJson(escalationTimeline(transcript))));

    r = run({"format-times", "--seconds", "750"});
    // 750 seconds is 12 minutes 30 seconds, shown as the offset "~00:12:30" and the delay "~12m".
    QCOMPARE(jsonOf(r.out), QJsonValue(QJsonObject{{"formatOffset", "~00:12:30"}, {"formatDelay", "~12m"}}));
    // An empty or absent --seconds value gives the not-detected texts rather than an error.
    r = run({"format-times", "--seconds", ""});
    QCOMPARE(jsonOf(r.out), QJsonValue(QJsonObject{{"formatOffset", "Not detected"},
                                                   {"formatDelay", "Not enough timestamp evidence"}}));
    r = run({"format-times"});
    QCOMPARE(jsonOf(r.out)["formatOffset"].toString(), QStringLiteral("Not detected"));
}

void TestQaCli::failures_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("err");
    // The files are made in the data function so they exist when each row runs; bad.json is
    // cut-off JSON and list.json is valid JSON but an array.
    const QString bad = file("bad.json", "{\"qa_score\": ");
    const QString list = file("list.json", "[]");
    // A reply that fails as QA JSON exits 1 with a message; an unreadable or non-object input
    // file, or an unknown option, exits 2.
    QTest::newRow("two objects") << QStringList{"qa-parse"} << QByteArray("{\"a\":1} and {\"b\":2}") << 1
                                 << QByteArray("QA response was not valid JSON.\n");
    QTest::newRow("a bare number") << QStringList{"qa-parse"} << QByteArray("85") << 1
                                   << QByteArray("QA response was not valid JSON.\n");
    // An empty expected err only requires stderr to be non-empty.
    QTest::newRow("rules file not JSON") << QStringList{"qa-parse", "--rules-file", bad} << QByteArray("{}") << 2
                                         << QByteArray();
    QTest::newRow("qa file not JSON") << QStringList{"integrity", "--qa-file", bad} << QByteArray() << 2
                                      << QByteArray();
    QTest::newRow("qa file not an object") << QStringList{"integrity", "--qa-file", list} << QByteArray() << 2
                                           << QByteArray();
    QTest::newRow("unknown option") << QStringList{"timeline", "--fast"} << QByteArray() << 2
                                    << QByteArray("Usage: quillary-cli timeline");
}

void TestQaCli::failures()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(int, code);
    QFETCH(QByteArray, err);
    const Result r = run(args, input);
    QCOMPARE(r.code, code);
    QCOMPARE(r.out, QByteArray());
    // Every failure must leave stdout empty, and stderr must be non-empty and start with the
    // expected prefix.
    QVERIFY2(r.err.startsWith(err) && !r.err.isEmpty(), r.err.constData());
}

QTEST_GUILESS_MAIN(TestQaCli)
#include "TestQaCli.moc"
