// Runs the quillary-cli policy commands the way a script would, to prove they
// are registered, read their options and files, and print the records.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Holds the result of one CLI run; exitCode stays -1 when the process could not start or did not
// exit normally.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    // Invalid JSON or a non-object on stdout gives an empty object, so key checks then fail rather
    // than crash.
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

// Runs the binary named by QUILLARY_CLI with the given arguments and stdin. Closing the write
// channel gives the CLI end of input, so commands that read all of stdin can finish.
Run runCli(const QStringList &args, const QByteArray &input = QByteArray())
{
    QProcess p;
    p.start(qEnvironmentVariable("QUILLARY_CLI"), args);
    // If the process never starts, the default Run is returned with empty output.
    if (!p.waitForStarted())
        return {};
    p.write(input);
    p.closeWriteChannel();
    // Waits at most 60 seconds; a crash or kill reports -1 as the exit code.
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

} // namespace

class TestPolicyCli : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void policyCard();
    void policyStamp();
    void routePolicies();
    void conflictsAndReport();

private:
    QString file(const QString &name, const QByteArray &content);
    // The temporary directory holds every fixture file for the whole test case and is removed
    // along with the object.
    QTemporaryDir m_dir;
    QString m_library;
};

// Writes the content under the temporary directory and returns the path even if the write failed.
QString TestPolicyCli::file(const QString &name, const QByteArray &content)
{
    const QString path = m_dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
    return path;
}

void TestPolicyCli::initTestCase()
{
    // Without the CLI path, every test in the class is skipped.
    if (qEnvironmentVariableIsEmpty("QUILLARY_CLI"))
        QSKIP("QUILLARY_CLI is not set (run through ctest)");
    // Cards a and b are active Billing cards that share the "refund" trigger with a 30-day versus
    // 14-day window, and only a has a team_id; c is archived.
    m_library = file("library.json", R"([
      {"id":"a","title":"Refund Policy A","category":"Billing","status":"active","triggers":["refund"],
       "rules":["Refunds are allowed within 30 days."],"text":"Refunds are allowed within 30 days.","team_id":"sales"},
      {"id":"b","title":"Refund Policy B","category":"Billing","status":"active","triggers":["refund"],
       "rules":["Refunds are allowed within 14 days."],"text":"Refunds are allowed within 14 days."},
      {"id":"c","title":"Old","category":"Billing","status":"archived","triggers":["refund"],"rules":[],"text":"x"}
    ])");
}

void TestPolicyCli::policyCard()
{
    // An empty --file-name gives "Policy Article", and the raw prefix pins the key order of the
    // printed card.
    const Run r = runCli({"policy-card", "--file-name", "", "--id", "ID-1", "--now", "T0"},
                         "Page 1\nCONFIDENTIAL\nRefund and Returns Policy\nRefunds within 30 days.");
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.startsWith(R"({"id":"ID-1","title":"Refund and Returns Policy","category":"Billing",)"
                              R"("source":"library_file","fileName":"Policy Article","status":"active",)"
                              R"("createdAt":"T0","updatedAt":"T0","triggers":[)"),
             r.out.constData());
    // A card built this way carries no scope fields.
    QVERIFY(!r.json().contains("team_id"));

    // Blank stdin exits with 1, prints nothing on stdout and writes the message to stderr.
    const Run blank = runCli({"policy-card"}, " \n\t ");
    QCOMPARE(blank.exitCode, 1);
    QCOMPARE(blank.out, QByteArray());
    QCOMPARE(blank.err, QByteArray("Add policy text before creating a policy library card.\n"));

    const Run help = runCli({"--help"});
    // Each scope option must appear in the help, alongside the policy-stamp usage line.
    for (const char *option : {"--workspace W", "--team T", "--manager M", "--industry I", "--department D"})
        QVERIFY2(help.out.contains(QByteArray("policy-stamp [--library-file F] [--workspace W] [--team T]")) &&
                     help.out.contains(option),
                 option);
}

void TestPolicyCli::policyStamp()
{
    // "--team Sales" is slugged to "sales".
    const Run r = runCli({"policy-stamp", "--library-file", m_library, "--team", "Sales", "--department",
                          "Finance", "--now", "T1"});
    QCOMPARE(r.exitCode, 0);
    const QJsonObject o = r.json();
    QCOMPARE(o.value("changed").toBool(), true);
    const QJsonArray library = o.value("library").toArray();
    QCOMPARE(library.size(), 3);
    // Card b lacked a team and gains one, while a already had team_id "sales".
    QCOMPARE(library.at(1).toObject().value("team_id").toString(), QStringLiteral("sales"));
    QCOMPARE(library.at(1).toObject().value("updatedAt").toString(), QStringLiteral("T1"));
    QVERIFY(library.at(1).toObject().value("tags").toArray().contains(QStringLiteral("department:finance")));
    // The output keys come as library, then changed.
    QVERIFY(r.out.startsWith(R"({"library":[{"id":"a","title":)"));

    const Run restamped = runCli({"policy-stamp", "--library-file", file("stamped.json", QJsonDocument(library).toJson()),
                                  "--team", "Sales", "--department", "Finance", "--now", "T2"});
    // toBool(true) defaults to true, so a missing key would fail here too.
    QCOMPARE(restamped.json().value("changed").toBool(true), false);

    // A library file that is not JSON is treated as an empty library.
    const Run empty = runCli({"policy-stamp", "--library-file", file("bad.json", "{not json")});
    QCOMPARE(empty.out, QByteArray(R"({"library":[],"changed":false})"));
}

void TestPolicyCli::routePolicies()
{
    const QString notes = file("notes.txt", "Agent promised a refund.");
    // "--max abc" is not a number, yet the command still exits 0.
    Run r = runCli({"route-policies", "--library-file", m_library, "--notes-file", notes, "--team", "support",
                    "--max", "abc", "--now", "T"},
                   "Customer: I need a refund please");
    QCOMPARE(r.exitCode, 0);
    QJsonObject o = r.json();
    // Card a belongs to another team, card c is archived.
    const QJsonArray routed = o.value("routed").toArray();
    QCOMPARE(routed.size(), 1);
    QCOMPARE(routed.first().toObject().value("id").toString(), QStringLiteral("b"));
    QCOMPARE(routed.first().toObject().value("matchScore").toInt(), 12); // title term refund 4 + billing bonus 8
    QCOMPARE(routed.first().toObject().value("matchedTriggers").toArray(), QJsonArray{"refund"});
    // The routed card carries the requesting team as its team_id.
    QCOMPARE(routed.first().toObject().value("team_id").toString(), QStringLiteral("support"));
    QCOMPARE(o.value("policyRoutingEnabled").toBool(), true);
    QCOMPARE(o.value("matchedPolicyCount").toInt(), 1);
    QCOMPARE(o.value("matchedPolicies").toArray(), QJsonArray{"Refund Policy B"});
    // Conflicts over the library as given: a (other team) against b.
    QCOMPARE(o.value("policyConflictCount").toInt(), 1);
    const QString context = o.value("qaPolicyContext").toString();
    // Without rubric or rules files, the context still has rubric and red-flag sections after the
    // routed cards and conflicts.
    QVERIFY(context.startsWith("SMART POLICY ROUTING - MATCHED POLICY CARDS:\nPolicy 1: Refund Policy B\n"));
    QVERIFY(context.contains("POLICY CONFLICT DETECTOR - POSSIBLE CONTRADICTIONS:\nConflict 1: Policy window mismatch"));
    QVERIFY(context.contains("QA RUBRIC:\n1. Accuracy (30 pts) - Notes accurately reflect the call and do not invent "
                             "details.\n2. Completeness (25 pts)"));
    QVERIFY(context.contains("RED FLAG RULES:\n1. Phrase: \"guaranteed refund\" | Severity: high | Category: "
                             "compliance | Guidance: Avoid promising refunds unless policy explicitly allows it."));
    QVERIFY(r.out.startsWith(R"({"routed":[{"id":"b",)"));

    const QString pack = file("pack.txt", "Pack\r\n text");
    const QString rubric = file("rubric.json", R"([{"name":"Tone","weight":12.5}])");
    const QString rules = file("rules.json", "[]");
    // --disabled routes nothing and puts the policy pack first, with CRLF turned into LF.
    r = runCli({"route-policies", "--library-file", m_library, "--disabled", "--policy-file", pack, "--rubric-file",
                rubric, "--rules-file", rules},
               "refund");
    o = r.json();
    QCOMPARE(o.value("routed").toArray(), QJsonArray());
    QCOMPARE(o.value("policyRoutingEnabled").toBool(true), false);
    QVERIFY(o.value("qaPolicyContext").toString().startsWith("COMPANY POLICY / GUIDELINES:\nPack\n text\n\n---\n\n"));
    // A rubric entry without a description shows "No description", and the weight 12.5 is printed
    // as given.
    QVERIFY(o.value("qaPolicyContext").toString().contains("QA RUBRIC:\n1. Tone (12.5 pts) - No description\n\n---"));
    // An empty rules array leaves the red-flag section out.
    QVERIFY(!o.value("qaPolicyContext").toString().contains("RED FLAG RULES"));

    const Run bad = runCli({"route-policies", "--rubric-file", file("broken.json", "[{")}, "x");
    // Malformed rubric JSON exits with 2 and prints nothing on stdout.
    QCOMPARE(bad.exitCode, 2);
    QCOMPARE(bad.out, QByteArray());
}

void TestPolicyCli::conflictsAndReport()
{
    Run r = runCli({"conflicts", "--library-file", m_library});
    QCOMPARE(r.exitCode, 0);
    const QJsonObject o = r.json();
    // Archived card c takes no part; a and b clash on their refund window, and the conflict id
    // joins their ids.
    QCOMPARE(o.value("conflicts").toArray().size(), 1);
    QCOMPARE(o.value("conflicts").toArray().first().toObject().value("id").toString(), QStringLiteral("a_b_window"));
    QVERIFY(o.value("conflictLines").toString().startsWith("Conflict 1: Policy window mismatch\nSeverity: high\n"));
    QVERIFY(r.out.startsWith(R"({"conflicts":[{"id":"a_b_window","severity":"high","type":)"));
    // With no library file, the output is an empty conflict list and empty conflict lines.
    QCOMPARE(runCli({"conflicts"}).out, QByteArray(R"({"conflicts":[],"conflictLines":""})"));

    r = runCli({"conflict-report", "--library-file", m_library, "--now", "Jan 31, 2025 2:05 PM"});
    QCOMPARE(r.exitCode, 0);
    // The --now text is printed verbatim as the generated time, followed by the stored, active and
    // archived counts.
    QVERIFY(r.out.contains("\nGenerated: Jan 31, 2025 2:05 PM\nStored Policies: 3\nActive Policies: 2\n"
                           "Archived Policies: 1\nConflicts Detected: 1\n"));
    // The report ends with the evidence in lower case: b's title, category, rule and text.
    QVERIFY(r.out.endsWith("Evidence: refund policy b\nbilling\nrefunds are allowed within 14 days.\n"
                           "refunds are allowed within 14 days.\n"));
}

// QTEST_GUILESS_MAIN supplies main for this class without a GUI application.
QTEST_GUILESS_MAIN(TestPolicyCli)
#include "TestPolicyCli.moc"
