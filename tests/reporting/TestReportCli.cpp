// The report commands of quillary-cli (path in QUILLARY_CLI, set by CTest)
// run the way a script would: the stored JSON forms in, the reports out, the
// clock only from --now in the process's time zone.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Result of one CLI run; exitCode stays -1 when the process cannot start or does not exit
// normally.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the CLI named by QUILLARY_CLI with a fixed US English locale and the New York time zone, so
// date formats and local-day boundaries in the reports do not depend on the machine.
Run runCli(const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
    env.insert(QStringLiteral("TZ"), QStringLiteral("America/New_York"));
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("QUILLARY_CLI"), args);
    if (!p.waitForStarted())
        return {};
    // Closing stdin gives the child EOF at once, so a command that reads input cannot wait on the
    // test.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    // An abnormal exit is reported as -1 so it cannot match an expected code; both output streams
    // are kept for the checks.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// One wrap at 10:00 New York time on Tuesday 4 March 2025 (keys of that
// operational day), one from February.
const QByteArray kLedger = R"([
 {"id":"local_wrap_1","timestamp":"2025-03-04T15:00:00.000Z","dateKey":"2025-03-04","weekKey":"WEEK-2025-03-03",
  "monthKey":"2025-03","yearKey":"2025","workspaceId":"acme_west","teamId":"support","seatUserId":"qyuser_1",
  "deviceId":"dev-1","deviceName":"Desk 4","role":"agent","wrapCount":1,"wrapDurationSec":30,"manualBaselineSec":75,
  "measuredWrapSec":30,"timeSavedSec":45,"laborValueCents":25,"synced":false},
 {"id":"local_wrap_0","timestamp":"2025-02-10T15:00:00.000Z","dateKey":"2025-02-10","weekKey":"WEEK-2025-02-10",
  "monthKey":"2025-02","yearKey":"2025","workspaceId":"acme_west","teamId":"support","seatUserId":"qyuser_1",
  "deviceId":"dev-1","deviceName":"Desk 4","role":"agent","wrapCount":1,"wrapDurationSec":40,"manualBaselineSec":75,
  "measuredWrapSec":40,"timeSavedSec":35,"laborValueCents":19,"synced":true}])";
// One QA run a day before the --now time, for a second seat user; it is the single audit the ROI
// report is expected to count.
const QByteArray kHistory = R"([{"id":"e1","ts":"2025-03-03T16:00:00.000Z","scope":"manager","action":"qa_run",
  "details":{"ticketId":"T-7","qaScore":90,"riskCount":1,"complianceCount":0,"missingCount":0,"seatUserId":"qyuser_2"}}])";

} // namespace

class TestReportCli : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void periodKeys_data();
    void periodKeys();
    void reports();
    void badArguments_data();
    void badArguments();

private:
    // Holds the input files for every row and is removed together with the test object.
    QTemporaryDir m_dir;
    QString file(const char *name, const QByteArray &content);
};

void TestReportCli::initTestCase()
{
    // Without the CLI path every test in the class is skipped rather than failed.
    if (qEnvironmentVariableIsEmpty("QUILLARY_CLI"))
        QSKIP("QUILLARY_CLI is not set (run through ctest)");
    QVERIFY(m_dir.isValid());
}

// Writes content under the temporary directory and returns the path even if the write failed,
// leaving the CLI to report the bad file.
QString TestReportCli::file(const char *name, const QByteArray &content)
{
    const QString path = m_dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
    return path;
}

void TestReportCli::periodKeys_data()
{
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("dateKey");
    QTest::addColumn<QString>("weekKey");
    // The operational day starts at 03:00 local time, so 02:59 still carries the previous day's
    // key; weeks are keyed by their Monday, so a Monday at 02:59 lands in the previous day and the
    // previous week.
    QTest::newRow("02:59 on Tuesday") << "2025-03-04T02:59:00" << "2025-03-03" << "WEEK-2025-03-03";
    QTest::newRow("03:00 on Tuesday") << "2025-03-04T03:00:00" << "2025-03-04" << "WEEK-2025-03-03";
    // This time has no seconds and must still be accepted.
    QTest::newRow("Monday 02:59") << "2025-03-03T02:59" << "2025-03-02" << "WEEK-2025-02-24";
}

void TestReportCli::periodKeys()
{
    QFETCH(QString, now);
    QFETCH(QString, dateKey);
    QFETCH(QString, weekKey);
    const Run r = runCli({QStringLiteral("period-keys"), QStringLiteral("--now"), now});
    QCOMPARE(r.exitCode, 0);
    const QJsonObject keys = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(keys.value(QLatin1String("dateKey")).toString(), dateKey);
    QCOMPARE(keys.value(QLatin1String("weekKey")).toString(), weekKey);
    // The month key is the first seven characters of the date key, so it follows the same 03:00
    // rollover.
    QCOMPARE(keys.value(QLatin1String("monthKey")).toString(), dateKey.left(7));
    QCOMPARE(keys.value(QLatin1String("yearKey")).toString(), QStringLiteral("2025"));
}

void TestReportCli::reports()
{
    // Option and value pairs: indices 0-1 ledger, 2-3 history, 4-5 config, 6-7 counters, 8-9 now;
    // the usage report below takes only the ledger and the clock.
    const QStringList inputs = {QStringLiteral("--ledger-file"), file("ledger.json", kLedger),
                                QStringLiteral("--history-file"), file("history.json", kHistory),
                                QStringLiteral("--config-file"), file("config.json", R"({"department":"finance"})"),
                                QStringLiteral("--counters-file"), file("counters.json", "{}"),
                                QStringLiteral("--now"), QStringLiteral("2025-03-04T12:00:00")};

    const Run usage = runCli(QStringList{QStringLiteral("usage-report")} + inputs.mid(0, 2) + inputs.mid(8));
    QCOMPARE(usage.exitCode, 0);
    const QJsonObject report = QJsonDocument::fromJson(usage.out).object();
    const QJsonObject totals = report.value(QLatin1String("totals")).toObject();
    // Today holds only the 10:00 wrap and the year holds both; the summary covers the range ending
    // at --now, which holds just one wrap.
    QCOMPARE(totals.value(QLatin1String("today")).toObject().value(QLatin1String("wraps")).toInt(), 1);
    QCOMPARE(totals.value(QLatin1String("year")).toObject().value(QLatin1String("wraps")).toInt(), 2);
    QCOMPARE(report.value(QLatin1String("totalSummary")).toObject().value(QLatin1String("wraps")).toInt(), 1);
    QCOMPARE(report.value(QLatin1String("range")).toObject().value(QLatin1String("label")).toString(),
             QStringLiteral("2/26/2025 → 3/4/2025"));
    // fetchedAt is --now converted to UTC: noon in New York at UTC-5 is 17:00Z.
    QCOMPARE(report.value(QLatin1String("fetchedAt")).toString(), QStringLiteral("2025-03-04T17:00:00.000Z"));

    const Run roi = runCli(QStringList{QStringLiteral("roi-report")} + inputs);
    QCOMPARE(roi.exitCode, 0);
    const QJsonObject object = QJsonDocument::fromJson(roi.out).object();
    QCOMPARE(object.value(QLatin1String("metadata")).toObject().value(QLatin1String("workspaceId")).toString(),
             QStringLiteral("acme_west"));
    QCOMPARE(object.value(QLatin1String("agentRows")).toArray().size(), 2); // the wrap's agent and the audited one
    // The single history entry is the one audit counted.
    QCOMPARE(object.value(QLatin1String("teamSummary")).toObject().value(QLatin1String("totalQaAudits")).toInt(), 1);

    const QStringList audience = {QStringLiteral("--recipient-title"), QStringLiteral("CFO"),
                                  QStringLiteral("--workspace"), QStringLiteral("Acme West")};
    const Run text = runCli(QStringList{QStringLiteral("value-report")} + inputs + audience);
    QCOMPARE(text.exitCode, 0);
    const QStringList lines = QString::fromUtf8(text.out).split(QLatin1Char('\n'));
    // The report title is expected on the second line of output.
    QCOMPARE(lines.at(1), QStringLiteral("QUILLARY OPERATIONAL VALUE REPORT"));
    QVERIFY(lines.contains(QStringLiteral("Workspace: Acme West")));
    // The department from the config file is shown capitalised, so "finance" becomes "Finance".
    QVERIFY(lines.contains(QStringLiteral("Department: Finance")));
    // Times are printed in the process's zone and locale: --now as 12:00:00 PM, and the wrap
    // stored at 15:00Z as 10:00:00 AM.
    QVERIFY(lines.contains(QStringLiteral("Generated: 3/4/2025, 12:00:00 PM")));
    QVERIFY(lines.contains(QStringLiteral("Prepared For: CFO")));
    QVERIFY(lines.contains(QStringLiteral("Last Wrap At: 3/4/2025, 10:00:00 AM")));
    // The text report ends without a trailing newline.
    QVERIFY(!text.out.endsWith('\n'));

    const Run packet = runCli(QStringList{QStringLiteral("procurement-packet")} + inputs + audience);
    QCOMPARE(packet.exitCode, 0);
    // The packet opens with a rule of 36 '=' characters before its title.
    QVERIFY(packet.out.startsWith(QByteArray(36, '=') + "\nQUILLARY PROCUREMENT PACKET\n"));
    QVERIFY(packet.out.contains("\nWorkspace: Acme West\n"));

    const Run texts = runCli(QStringList{QStringLiteral("narratives")} + inputs + audience);
    QCOMPARE(texts.exitCode, 0);
    const QJsonObject narratives = QJsonDocument::fromJson(texts.out).object();
    // QJsonObject keeps its keys sorted, so this compares the exact set of three narratives.
    QCOMPARE(narratives.keys(), (QStringList{"cfoSummary", "salesStory", "valueHeadline"}));
    QVERIFY(narratives.value(QLatin1String("cfoSummary")).toString().startsWith(QLatin1String("For: CFO\nIn Finance,")));
    // The headline counts both ledger wraps, not only the one in the recent range.
    QVERIFY(narratives.value(QLatin1String("valueHeadline")).toString().contains(QLatin1String("across 2 wraps")));
}

void TestReportCli::badArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    // Argument problems exit with 2; a file that cannot be read exits with 1.
    QTest::newRow("no --now") << QStringList{"period-keys"} << 2;
    QTest::newRow("a date only") << QStringList{"usage-report", "--now", "2025-03-04"} << 2;
    // A trailing Z makes the time UTC, and --now must be a local time.
    QTest::newRow("not local") << QStringList{"roi-report", "--now", "2025-03-04T02:59:00Z"} << 2;
    // An impossible calendar day is rejected.
    QTest::newRow("no such day") << QStringList{"narratives", "--now", "2025-02-30T10:00:00"} << 2;
    // --workspace is used by the text reports, and usage-report refuses it.
    QTest::newRow("option of another command") << QStringList{"usage-report", "--workspace", "x", "--now",
                                                              "2025-03-04T10:00:00"} << 2;
    QTest::newRow("unreadable file") << QStringList{"value-report", "--ledger-file", "/nonexistent/ledger.json",
                                                    "--now", "2025-03-04T10:00:00"} << 1;
}

void TestReportCli::badArguments()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    const Run r = runCli(args);
    QCOMPARE(r.exitCode, exitCode);
    // Each failure must leave stdout empty and explain itself on stderr.
    QVERIFY(r.out.isEmpty());
    QVERIFY(!r.err.isEmpty());
}

QTEST_GUILESS_MAIN(TestReportCli)
#include "TestReportCli.moc"
