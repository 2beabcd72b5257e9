// Usage and value reporting at full size: recording one wrap into a full
// ledger (2,000 entries, store write included), the local usage report and
// the ROI report over that ledger and 250 audits, and the text report.
// Targets: recording ≤ 2 ms, each report ≤ 5 ms, a text report ≤ 2 ms.
//   ./build/bin/BenchReporting -median 9
#include "common/JsText.h"
#include "reporting/RoiReport.h"
#include "reporting/TextReports.h"
#include "reporting/UsageLedgerService.h"
#include "reporting/ValueNarratives.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"
#include "support/TestProfile.h"

#include <QNetworkAccessManager>
#include <QtTest>

using namespace qy;

namespace {

// A fixed clock shared by every helper and by ctx.now, so ledger ages, audit ages and the
// reporting range come out the same on every run.
const QDateTime kNow(QDate(2025, 3, 4), QTime(12, 0));

// Identities cycle over twelve seats through i % 12, so i = 13 and i = 1 both give qyuser_1 on
// device-1, all in the same workspace and team.
IdentityValues seat(int i)
{
    IdentityValues id;
    id.userId = QStringLiteral("qyuser_%1").arg(i % 12);
    id.deviceId = QStringLiteral("device-%1").arg(i % 12);
    id.deviceName = QStringLiteral("Desk %1").arg(i % 12);
    id.workspaceId = QStringLiteral("Acme");
    id.teamId = QStringLiteral("Support");
    return id;
}

// 2,000 entries over the last 60 days, twelve seats.
QList<UsageLedgerEntry> fullLedger()
{
    QList<UsageLedgerEntry> out;
    // Each entry is 2,592 s older than the one before, so the oldest (i = 1,999) lies 5,181,408 s,
    // just under 60 days, before kNow; the wrap value argument cycles through 20 to 69.
    for (int i = 0; i < kUsageLedgerCap; ++i)
        out.append(usage::makeLedgerEntry(seat(i), wrapValue(RoiConfig(), 20 + i % 50), kNow.addSecs(-i * 2592),
                                          newUuid()));
    return out;
}

QJsonArray audits()
{
    QJsonArray out;
    // Audits are 3,000 s apart, so the oldest is 747,000 s (about 8.6 days) back; seatUserId uses
    // i % 15, so qyuser_12 to qyuser_14 have audits but no ledger entries.
    for (int i = 0; i < 250; ++i) {
        QJsonObject details{{QStringLiteral("ticketId"), QStringLiteral("T-%1").arg(i)},
                            {QStringLiteral("qaScore"), 60 + i % 40},
                            {QStringLiteral("riskCount"), i % 3},
                            {QStringLiteral("complianceCount"), i % 2},
                            {QStringLiteral("missingCount"), i % 4},
                            {QStringLiteral("seatUserId"), QStringLiteral("qyuser_%1").arg(i % 15)}};
        out.append(QJsonObject{{QStringLiteral("scope"), QStringLiteral("manager")},
                               {QStringLiteral("action"), QStringLiteral("qa_run")},
                               {QStringLiteral("ts"), isoUtcMs(kNow.addSecs(-i * 3000))},
                               {QStringLiteral("details"), details}});
    }
    return out;
}

RoiInputs roiInputs()
{
    RoiInputs in;
    in.now = kNow;
    in.identity = seat(0);
    in.ledger = fullLedger();
    in.qaRuns = audits();
    const usage::UsageClock clock = usage::UsageClock::at(kNow);
    // The usage report is built once here, with the clock at kNow and the range from the default
    // config, so roiReport times buildRoiReport alone.
    in.usageReport = usage::localUsageReport(in.ledger, in.identity, reportingRange(in.config, kNow), clock);
    return in;
}

} // namespace

class BenchReporting : public QObject
{
    Q_OBJECT
private slots:
    void recordWrap();
    void ledgerStoreWrite();
    void localUsageReport();
    void roiReport();
    void textReport();
};

void BenchReporting::recordWrap()
{
    test::TestProfile profile;
    SettingsStore store(profile.settingsPath());
    // The store already holds a full ledger, so every recording in the timed loop works on a
    // ledger at its cap.
    usage::storeUsageLedger(store, fullLedger());
    // Device and user ids match seat(0)'s values.
    store.writeText(key::deviceId, QStringLiteral("device-0"));
    store.writeText(key::generatedUserId, QStringLiteral("qyuser_0"));
    AppContext ctx;
    ctx.store = &store;
    // A fixed now keeps every recorded entry's time the same across iterations.
    ctx.now = [] { return kNow; };
    QNetworkAccessManager network;
    UsageLedgerService service(ctx, &network);
    QBENCHMARK {
        service.recordWrap(30);
    }
    // However many times the loop ran, the ledger is still exactly at the cap.
    QCOMPARE(service.ledger().size(), kUsageLedgerCap);
}

// The part of recording that is the store's: the whole 2,000-entry list
// (about 1.2 MB of JSON) written in one transaction.
void BenchReporting::ledgerStoreWrite()
{
    test::TestProfile profile;
    SettingsStore store(profile.settingsPath());
    QList<UsageLedgerEntry> ledger = fullLedger();
    // Prepending one entry and dropping the last keeps the list at the cap, so every timed write
    // stores a list of the same size; the list edit is timed along with the write.
    QBENCHMARK {
        ledger.prepend(usage::makeLedgerEntry(seat(0), wrapValue(RoiConfig(), 30), kNow, newUuid()));
        ledger.removeLast();
        usage::storeUsageLedger(store, ledger);
    }
}

void BenchReporting::localUsageReport()
{
    const QList<UsageLedgerEntry> ledger = fullLedger();
    const usage::UsageClock clock = usage::UsageClock::at(kNow);
    const ReportingRange range = reportingRange(RoiConfig(), kNow);
    QJsonObject report;
    QBENCHMARK {
        report = usage::localUsageReport(ledger, seat(0), range, clock);
    }
    QVERIFY(usage::hasAnyCount(report));
}

void BenchReporting::roiReport()
{
    const RoiInputs in = roiInputs();
    RoiReport report;
    QBENCHMARK {
        report = buildRoiReport(in);
    }
    // Twelve is the number of distinct seats in the ledger.
    QVERIFY(report.agentRows.size() >= 12);
}

void BenchReporting::textReport()
{
    const RoiReport report = buildRoiReport(roiInputs());
    QString text;
    QBENCHMARK {
        text = operationalValueReport(report, kNow);
    }
    QVERIFY(text.size() > 1000);
}

QTEST_GUILESS_MAIN(BenchReporting)
#include "BenchReporting.moc"
