// The usage ledger against a loopback team service: saving a wrap (accepted,
// refused, unreachable), fetching the team report (plausibility, scope,
// failures, stale answers), polling, the start-up checks of the caches, and
// what every request carries: the credential only in its header, no content.
#include "reporting/UsageLedgerService.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"
#include "support/GuiHarness.h"
#include "support/LoopbackServer.h"
#include "support/TestProfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QtTest>

#include <QCoro/QCoroTask>

// Exercises the usage ledger service end to end against a local HTTP server that answers each path
// with canned responses and records every request it receives. Each test builds a Fixture, whose
// open() seeds the settings store and context before it constructs the service, so anything a test
// writes to the store first is what the service's start-up checks see. Saves are driven through
// recordWrap and reports through fetchReport. Outcomes are read from the service's signals, its
// status line, its current report, the stored caches and the server's request log. Polling timing
// is checked both through the live service and through the pure delay functions.
Q_DECLARE_METATYPE(qy::test::CannedResponse)

using namespace qy;
using test::CannedResponse;

namespace {

// Fixed clock handed to the service through ctx.now, so date buckets such as today do not depend
// on when the suite runs.
const QDateTime kNow(QDate(2025, 3, 4), QTime(12, 0));
// Both values are searched for in every recorded request: the credential may appear only in the
// authorization header, and the ticket value must not appear at all.
const QString kCredential = QStringLiteral("org-secret-7731");
const QString kTicketCanary = QStringLiteral("ZD-CANARY-4471");

// Reads totals.today.wraps, the shape of reports the service builds. The raw answers from
// teamReport keep their total under totals.today_wraps instead, so this helper is for service
// output and caches. It returns 0 when any level is missing.
double today(const QJsonObject &report)
{
    return report.value(QLatin1String("totals")).toObject().value(QLatin1String("today")).toObject().value(
        QLatin1String("wraps")).toDouble();
}

// A team report for acme/support with the given rows (user id → today's wraps).
QJsonObject teamReport(const QList<QPair<QString, double>> &rows, double todayTotal = 0)
{
    // Each row sets wraps, today_wraps and year_wraps to the same n, so a total taken from any of
    // those columns equals the row sum: rows of 6 and 3 give 9.
    QJsonArray agents;
    for (const auto &[user, n] : rows)
        agents.append(QJsonObject{{QStringLiteral("user_id"), user},
                                  {QStringLiteral("team_id"), QStringLiteral("support")},
                                  {QStringLiteral("wraps"), n},
                                  {QStringLiteral("today_wraps"), n},
                                  {QStringLiteral("year_wraps"), n}});
    // The workspace and team ids are lower case while the fixture stores them capitalized, so the
    // service must normalize them to match. todayTotal defaults to 0.
    return QJsonObject{{QStringLiteral("ok"), true},
                       {QStringLiteral("workspace_id"), QStringLiteral("acme")},
                       {QStringLiteral("totals"), QJsonObject{{QStringLiteral("today_wraps"), todayTotal}}},
                       {QStringLiteral("agents"), agents}};
}

// Members are destroyed in reverse order, so the service, declared last, goes away before the
// context, diagnostics, server and store it was built on.
struct Fixture
{
    test::TestProfile profile;
    SettingsStore store{profile.settingsPath()};
    QNetworkAccessManager network;
    test::LoopbackServer server;
    testgui::RecordingDiagnostics diagnostics;
    AppContext ctx;
    // Created only in open(), after the store and context are filled, because the service reads
    // them at construction.
    std::unique_ptr<UsageLedgerService> service;

    // Returns false when the loopback server cannot bind, and service then stays null; callers
    // wrap the call in QVERIFY so a test stops before using it. With configured false the
    // deployment URL and credential stay empty, which leaves the service counting locally only.
    bool open(bool configured = true)
    {
        if (!server.listen())
            return false;
        store.writeText(key::deviceId, QStringLiteral("dev-1"));
        store.writeText(key::generatedUserId, QStringLiteral("qyuser_1"));
        store.writeText(key::workspaceId, QStringLiteral("Acme"));
        store.writeText(key::teamId, QStringLiteral("Support"));
        store.writeText(key::deviceName, QStringLiteral("Desk 4"));
        store.writeText(key::ticketId, kTicketCanary); // the agent's current ticket: must never travel
        ctx.store = &store;
        ctx.diagnostics = &diagnostics;
        // Passed as a callable, so every time query the service makes returns kNow.
        ctx.now = [] { return kNow; };
        if (configured) {
            // The trailing slash gives a base URL that endpoint paths are joined onto.
            ctx.deployment.teamServiceUrl = server.baseUrl() + QStringLiteral("/");
            ctx.deployment.teamServiceCredential = kCredential;
        }
        service = std::make_unique<UsageLedgerService>(ctx, &network);
        return true;
    }

    // QCoro::waitFor runs an event loop while it blocks, so network replies and queued signals are
    // delivered during the wait.
    QJsonObject fetch(bool silent)
    {
        auto task = service->fetchReport(silent);
        return QCoro::waitFor(task);
    }
};

} // namespace

class TestUsageSync : public QObject
{
    Q_OBJECT
private slots:
    void savedAndFetched();
    void saveRefused_data();
    void saveRefused();
    void localOnly();
    void receivedReports_data();
    void receivedReports();
    void failedFetch_data();
    void failedFetch();
    void staleFetchDropped_data();
    void staleFetchDropped();
    void polling();
    void pollDelays();
    void startupChecks();
};

void TestUsageSync::savedAndFetched()
{
    Fixture f;
    QVERIFY(f.open());
    // Both endpoints answer at once. The report holds two agents with 6 and 3 wraps today, so the
    // silent fetch after the save should report 6 + 3 = 9.
    f.server.setResponse("/usage/wrap/save", CannedResponse::json(200, QByteArray(R"({"ok":true})")));
    f.server.setResponse("/usage/report/get", CannedResponse::json(200, teamReport({{"qyuser_1", 6}, {"qyuser_2", 3}})));
    QSignalSpy saved(f.service.get(), &UsageLedgerService::remoteSaveFinished);
    QSignalSpy fetched(f.service.get(), &UsageLedgerService::fetchFinished);

    // The returned entry's id is used further down to check the first field of the save body.
    const UsageLedgerEntry entry = f.service->recordWrap(30);
    // Counted at once, before the service answered.
    QCOMPARE(f.service->ledger().size(), 1);
    QCOMPARE(today(f.service->currentReport()), 1.0);

    // QTRY_COMPARE spins the event loop until the save reply arrives and remoteSaveFinished fires.
    QTRY_COMPARE(saved.size(), 1);
    QCOMPARE(saved[0][0].toBool(), true);
    QCOMPARE(f.service->statusLine(), QString(usagestatus::counted));
    QVERIFY(f.service->ledger().first().synced);
    // Reloading the ledger from the store shows the synced flag was stored, not only set in
    // memory.
    QVERIFY(usage::loadUsageLedger(f.store).first().synced);
    // The accepted save is followed by a silent fetch that becomes current.
    QTRY_COMPARE(fetched.size(), 1);
    QCOMPARE(today(f.service->currentReport()), 9.0);
    // The status is also stored under usageSyncStatus; startupChecks shows it is restored on the
    // next start.
    QCOMPARE(f.store.readText(key::usageSyncStatus), QString(usagestatus::counted));

    // Only a non-silent fetch writes the refreshed message, with its privacy label, to the status
    // line.
    f.fetch(false);
    QCOMPARE(f.service->statusLine(),
             QStringLiteral("Usage ledger refreshed. Privacy: count_only_no_transcript_no_customer_content."));

    const QList<test::RecordedRequest> requests = f.server.requests();
    // Three requests: the save, the silent fetch it triggered, and the explicit fetch above.
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests[0].path, QByteArray("/usage/wrap/save"));
    QCOMPARE(requests[1].path, QByteArray("/usage/report/get"));
    const QJsonObject save = requests[0].json()->toObject();
    // Checks the raw bytes, so the id must be the first field as serialized, not merely present in
    // the object.
    QVERIFY(requests[0].body.startsWith("{\"id\":\"" + entry.id.toUtf8() + "\""));
    // The stored workspace is capitalized, so this shows the service lower-cases it before
    // sending.
    QCOMPARE(save.value(QLatin1String("workspace_id")).toString(), QStringLiteral("acme"));
    QCOMPARE(save.value(QLatin1String("device_name")).toString(), QStringLiteral("Desk 4"));
    // 45 seconds saved for a 30-second wrap fits a 75-second manual baseline minus the 30
    // measured. 25 cents fits 45 seconds at 20 per hour: 45 / 3600 × 2000 = 25.
    QCOMPARE(save.value(QLatin1String("time_saved_sec")).toDouble(), 45.0);
    QCOMPARE(save.value(QLatin1String("labor_value_cents")).toDouble(), 25.0);
    QCOMPARE(requests[1].json()->toObject().value(QLatin1String("range_preset")).toString(),
             QStringLiteral("last_7_days"));
    // Every request, save and fetch alike, is held to the same transport and privacy rules.
    for (const test::RecordedRequest &r : requests) {
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.header("authorization"), "Bearer " + kCredential.toUtf8());
        QVERIFY(r.header("content-type").startsWith("application/json"));
        // The credential travels in the header only; no content at all.
        QVERIFY(!r.target.contains(kCredential.toUtf8()));
        // An empty query string means nothing at all, credential included, is passed in the URL.
        QVERIFY(r.query.isEmpty());
        QVERIFY(!r.body.contains(kCredential.toUtf8()));
        QVERIFY(!r.body.contains(kTicketCanary.toUtf8()));
        const QJsonObject body = r.json()->toObject();
        QCOMPARE(body.value(QLatin1String("privacy")).toString(),
                 QStringLiteral("count_only_no_transcript_no_customer_content"));
        // Only top-level field names are scanned, case-insensitively. A key such as ticketId or
        // customer_name fails the test with its name in the message.
        for (const QString &name : body.keys())
            for (const char *forbidden : {"ticket", "transcript", "note", "customer", "summary", "credential",
                                          "api_key", "token"})
                QVERIFY2(!name.contains(QLatin1String(forbidden), Qt::CaseInsensitive), qPrintable(name));
    }
}

// Each row pairs a failing save answer with the exact status line expected. An empty status means
// the text depends on the network error, so only its ending is checked.
void TestUsageSync::saveRefused_data()
{
    QTest::addColumn<CannedResponse>("answer");
    QTest::addColumn<QString>("status");
    // A refusal that carries an error field gets that text placed in front of the fixed suffix.
    QTest::newRow("refused with a reason")
        << CannedResponse::json(403, QByteArray(R"({"ok":false,"error":"Seat not licensed."})"))
        << "Seat not licensed. Wrap remains counted locally only.";
    QTest::newRow("ok false on success")
        << CannedResponse::json(200, QByteArray(R"({"ok":false})"))
        << "Usage event could not be recorded remotely. Wrap remains counted locally only.";
    // With no JSON to read, the generic message is used, the same as for ok false on a 200.
    QTest::newRow("server error without a body")
        << CannedResponse::text(500, QByteArray())
        << "Usage event could not be recorded remotely. Wrap remains counted locally only.";
    // closed() drops the connection, so the failure comes from the network layer rather than from
    // a response.
    QTest::newRow("unreachable") << CannedResponse::closed() << "";
}

void TestUsageSync::saveRefused()
{
    QFETCH(CannedResponse, answer);
    QFETCH(QString, status);
    Fixture f;
    QVERIFY(f.open());
    f.server.setResponse("/usage/wrap/save", answer);
    QSignalSpy saved(f.service.get(), &UsageLedgerService::remoteSaveFinished);
    f.service->recordWrap(30);
    QTRY_COMPARE(saved.size(), 1);
    QCOMPARE(saved[0][0].toBool(), false);
    // The suffix alone is 35 characters, so requiring more than 40 means at least six characters
    // of error text come before it.
    if (status.isEmpty())
        QVERIFY2(f.service->statusLine().endsWith(QLatin1String(" Wrap remains counted locally only."))
                     && f.service->statusLine().size() > 40,
                 qPrintable(f.service->statusLine()));
    else
        QCOMPARE(f.service->statusLine(), status);
    // Counted locally, never resent, no fetch after a refusal.
    QVERIFY(!f.service->ledger().first().synced);
    // The report still shows the one local wrap, built from the ledger and marked local_only in
    // its range.
    QCOMPARE(today(f.service->currentReport()), 1.0);
    QCOMPARE(f.service->currentReport().value(QLatin1String("range")).toObject().value(QLatin1String("local_only")),
             QJsonValue(true));
    // Only save requests appear in the log.
    for (const test::RecordedRequest &r : f.server.requests())
        QCOMPARE(r.path, QByteArray("/usage/wrap/save"));
}

void TestUsageSync::localOnly()
{
    Fixture f;
    QVERIFY(f.open(false));
    // Unconfigured, so the wrap is only counted locally and never sent.
    f.service->recordWrap(100);
    QCOMPARE(f.service->statusLine(), QString(usagestatus::countedLocally));
    // The recorded saving is 0 for a 100-second wrap, unlike the 45 seconds a 30-second wrap gets
    // in savedAndFetched.
    QCOMPARE(f.service->ledger().first().timeSavedSec, 0.0);
    QVERIFY(!f.service->ledger().first().synced);
    QSignalSpy busy(f.service.get(), &UsageLedgerService::busyChanged);
    // Without a service URL, fetchReport still toggles busy on and off and answers from the local
    // ledger without sending anything.
    f.fetch(false);
    QCOMPARE(f.service->statusLine(), QString(usagestatus::localOnly));
    QCOMPARE(busy.size(), 2); // on, then off
    QCOMPARE(today(f.service->currentReport()), 1.0);
    QCOMPARE(f.server.requestCount(), 0);
}

void TestUsageSync::receivedReports_data()
{
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<double>("todayTotal");
    QTest::addColumn<int>("rows");
    QList<QPair<QString, double>> team;
    // 101 agents at 1000 wraps each give 101000, which the service accepts.
    for (int i = 0; i < 101; ++i)
        team.append({QStringLiteral("agent_%1").arg(i), 1000});
    // Another team's rows never count; a team report carries the team's own rows.
    QJsonObject mixed = teamReport({{"qyuser_1", 2}});
    // Adds a billing-team row to an otherwise valid support report; only the support row with 2
    // wraps should survive.
    QJsonArray agents = mixed.value(QLatin1String("agents")).toArray();
    agents.append(QJsonObject{{QStringLiteral("user_id"), QStringLiteral("x")},
                              {QStringLiteral("team_id"), QStringLiteral("billing")},
                              {QStringLiteral("today_wraps"), 40}});
    mixed.insert(QStringLiteral("agents"), agents);
    // A single total of 150000 today is rejected. The report falls back to the one local wrap,
    // with one row.
    QTest::newRow("150,000 wraps today: discarded for the local report")
        << teamReport({}, 150000) << 1.0 << 1;
    QTest::newRow("101 agents at 1,000 wraps: kept") << teamReport(team) << 101000.0 << 101;
    QTest::newRow("rows of another team dropped") << mixed << 2.0 << 1;
    // A report for another workspace yields no rows and a zero total, and the local wrap is not
    // put in its place here.
    QTest::newRow("another workspace: empty")
        << QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("workspace_id"), QStringLiteral("globex")},
                       {QStringLiteral("totals"), QJsonObject{{QStringLiteral("today_wraps"), 12}}}}
        << 0.0 << 0;
}

void TestUsageSync::receivedReports()
{
    QFETCH(QJsonObject, answer);
    QFETCH(double, todayTotal);
    QFETCH(int, rows);
    Fixture f;
    // Starts unconfigured, so the wrap recorded next is neither sent nor synced.
    QVERIFY(f.open(false));
    f.service->recordWrap(30); // one local wrap, counted without a service
    // The deployment settings change on the shared context after the service exists, and the fetch
    // below is expected to use them. This URL has no trailing slash, unlike the one in open().
    f.ctx.deployment.teamServiceUrl = f.server.baseUrl();
    f.ctx.deployment.teamServiceCredential = kCredential;
    f.server.setResponse("/usage/report/get", CannedResponse::json(200, answer));
    const QJsonObject report = f.fetch(false);
    QCOMPARE(today(report), todayTotal);
    QCOMPARE(report.value(QLatin1String("agents")).toArray().size(), rows);
    if (todayTotal == 101000.0) // the year counts of the rows made the team total
        QCOMPARE(report.value(QLatin1String("year")).toObject().value(QLatin1String("wraps")).toDouble(), 101000.0);
    // The report that the fetch returns is also what gets cached. A rejected answer therefore
    // leaves the fallback report in the cache, not the server's body.
    QCOMPARE(f.store.readJson(key::usageReportCache).toObject(), report);
}

void TestUsageSync::failedFetch_data()
{
    // cachedCounts seeds the report cache before the service starts, to show which fallback a
    // failed fetch takes.
    QTest::addColumn<bool>("cachedCounts");
    QTest::addColumn<CannedResponse>("answer");
    QTest::addColumn<QString>("status");
    QTest::newRow("keeps the cached counts")
        << true << CannedResponse::json(503, QByteArray(R"({"error":"Maintenance window."})"))
        << "Maintenance window. Keeping last known team/workspace usage ledger.";
    QTest::newRow("falls back to the local ledger")
        << false << CannedResponse::json(200, QByteArray(R"({"ok":false})"))
        << "Usage report endpoint is not available yet. Using local count-only ledger instead.";
    QTest::newRow("not JSON") << false << CannedResponse::text(200, "<html>proxy</html>")
                              << "Usage report endpoint is not available yet. Using local count-only ledger instead.";
}

void TestUsageSync::failedFetch()
{
    QFETCH(bool, cachedCounts);
    QFETCH(CannedResponse, answer);
    QFETCH(QString, status);
    Fixture f;
    // Written before open(), so the service loads it at construction. Its todayTotal of 4 is what
    // today() reads back after the failed fetch.
    if (cachedCounts)
        f.store.writeJson(key::usageReportCache, teamReport({{"qyuser_1", 4}}, 4));
    QVERIFY(f.open());
    f.server.setResponse("/usage/report/get", answer);
    const QJsonObject report = f.fetch(false);
    QCOMPARE(f.service->statusLine(), status);
    // A failed fetch returns the cached report when there is one. Otherwise it uses the local
    // ledger, which is empty here because no wrap was recorded, so the total is 0.
    QCOMPARE(today(report), cachedCounts ? 4.0 : 0.0);
    // busy is cleared on the failure path too.
    QVERIFY(!f.service->busy());
}

void TestUsageSync::staleFetchDropped_data()
{
    // In both rows the first answer arrives after the second.
    QTest::addColumn<bool>("changeRange");
    QTest::newRow("the range changed meanwhile") << true;
    QTest::newRow("a newer answer came first") << false;
}

void TestUsageSync::staleFetchDropped()
{
    QFETCH(bool, changeRange);
    Fixture f;
    QVERIFY(f.open());
    // Queued responses are served in order: the first request gets 7 wraps after 1500 ms, and the
    // second gets 2 at once, so the second reply overtakes the first.
    f.server.enqueueResponse("/usage/report/get",
                             CannedResponse::json(200, teamReport({{"qyuser_1", 7}})).withDelay(1500));
    f.server.enqueueResponse("/usage/report/get", CannedResponse::json(200, teamReport({{"qyuser_1", 2}})));
    QSignalSpy fetched(f.service.get(), &UsageLedgerService::fetchFinished);
    // The returned tasks are kept alive but not awaited; completion is observed through
    // fetchFinished.
    auto first = f.service->fetchReport(true);
    // Waiting for the first request to reach the server fixes the order in which the two requests
    // go out.
    QTRY_COMPARE(f.server.requestCount(), 1);
    // Switching the range preset between the two requests makes the first answer stale for a
    // second reason as well as its late arrival.
    if (changeRange)
        f.store.writeJson(key::managerRoiConfig, QJsonObject{{QStringLiteral("rangePreset"), QStringLiteral("last_30_days")}});
    auto second = f.service->fetchReport(true);
    QTRY_COMPARE(fetched.size(), 2);
    QCOMPARE(fetched[0][0].toBool(), true);  // the newer answer
    QCOMPARE(fetched[1][0].toBool(), false); // the older one, dropped
    // Both the current report and the cache end at 2, so the late answer of 7 overwrote neither.
    QCOMPARE(today(f.service->currentReport()), 2.0);
    QCOMPARE(today(f.store.readJson(key::usageReportCache).toObject()), 2.0);
}

void TestUsageSync::polling()
{
    Fixture f;
    QVERIFY(f.open());
    // Every poll fails with a 500 and the message Down., so the start poll produces exactly one
    // diagnostic entry.
    f.server.setResponse("/usage/report/get", CannedResponse::json(500, QByteArray(R"({"error":"Down."})")));
    QSignalSpy fetched(f.service.get(), &UsageLedgerService::fetchFinished);
    // Entering the polling screen triggers an immediate poll tagged smart-usage-poll-start and
    // then keeps polling.
    f.service->setPollingScreenActive(true);
    QTRY_COMPARE(fetched.size(), 1); // the start poll
    QTRY_VERIFY(f.service->isPolling());
    // One failure gives one entry: its action names the poll error, and its details carry the
    // reason and the server's error text.
    QCOMPARE(f.diagnostics.entries.size(), 1);
    QCOMPARE(f.diagnostics.entries[0].action, QStringLiteral("smart_usage_poll_error"));
    QCOMPARE(f.diagnostics.entries[0].details.value(QLatin1String("reason")).toString(),
             QStringLiteral("smart-usage-poll-start"));
    QCOMPARE(f.diagnostics.entries[0].details.value(QLatin1String("message")).toString(), QStringLiteral("Down."));
    // Silent polls leave the status line alone.
    QVERIFY(f.service->statusLine().isEmpty());
    // A focus right after the poll waits for the rest of the 30 seconds.
    f.service->setWindowState(true, false);
    // A blur and then a focus right after the start poll must not send another request; the count
    // stays at 1 below.
    f.service->setWindowState(true, true);
    QVERIFY(f.service->isPolling());
    // Leaving the screen stops polling before the call returns.
    f.service->setPollingScreenActive(false);
    QVERIFY(!f.service->isPolling());
    QCOMPARE(f.server.requestCount(), 1);
}

void TestUsageSync::pollDelays()
{
    // Active screen: 0.5 gives 120000, and the ends fit a spread of 24 percent either way: 0.76 ×
    // 120000 = 91200 and 1.24 × 120000 = 148800.
    QCOMPARE(usagePollDelayMs(true, 0.5), 120000);
    QCOMPARE(usagePollDelayMs(true, 0.0), 91200);
    QCOMPARE(usagePollDelayMs(true, 1.0), 148800);
    // Inactive: 0.0 gives 0.76 × 900000 = 684000, while 1.0 gives 900000 rather than 1.24 ×
    // 900000, so the inactive delay stops at 900000.
    QCOMPARE(usagePollDelayMs(false, 0.0), 684000);
    QCOMPARE(usagePollDelayMs(false, 1.0), 900000);
    // The refresh delays fit the rest of a 30-second gap since the last poll, with a 5-second
    // floor. No earlier poll gives 5000, 10000 elapsed leaves 30000 − 10000 = 20000, and 28000 or
    // 45000 both fall to 5000.
    QCOMPARE(usageRefreshDelayMs(std::nullopt), 5000);
    QCOMPARE(usageRefreshDelayMs(10000), 20000);
    QCOMPARE(usageRefreshDelayMs(28000), 5000);
    QCOMPARE(usageRefreshDelayMs(45000), 5000);
}

void TestUsageSync::startupChecks()
{
    Fixture f;
    // Seeds caches with implausible values before the service starts: a report with 150000 wraps
    // today, and a member with 250000 wraps beside one with no usage at all.
    f.store.writeJson(key::usageReportCache, teamReport({}, 150000));
    f.store.writeJson(key::teamMembersCache,
                      QJsonDocument::fromJson(R"([{"userId":"a","usage":{"wraps":250000}},{"userId":"b"}])").array());
    f.store.writeText(key::usageSyncStatus, QStringLiteral("Earlier status."));
    QVERIFY(f.open());
    // The implausible report cache is removed outright, so the current report starts at zero.
    QVERIFY(!f.store.contains(key::usageReportCache));
    QCOMPARE(today(f.service->currentReport()), 0.0);
    const QJsonArray members = f.store.readJson(key::teamMembersCache).toArray();
    // The oversized member count is reset to 0 in place; the member is not dropped.
    QCOMPARE(members[0].toObject().value(QLatin1String("usage")).toObject().value(QLatin1String("wraps")).toDouble(), 0.0);
    // A member with no usage numbers gets them filled in as 0, weekWraps among them.
    QCOMPARE(members[1].toObject().value(QLatin1String("weekWraps")).toDouble(), 0.0);
    // The stored status line comes back unchanged at start-up.
    QCOMPARE(f.service->statusLine(), QStringLiteral("Earlier status."));
}

QTEST_MAIN(TestUsageSync)
#include "TestUsageSync.moc"
