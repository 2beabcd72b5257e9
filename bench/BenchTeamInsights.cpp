// The team view of the manager screen at its largest: 250 audits in the
// history, 24 of them recent. Measured: the insights alone, and the whole
// recomputation the dashboard does when an audit is recorded (merging the
// event list with the stored QA history, then the insights), plus the audit
// trend export. Target: the recomputation within 10 ms, so recording an
// audit never stalls the screen.
//   ./build/bin/BenchTeamInsights -median 5
#include "common/JsText.h"
#include "context/AppContext.h"
#include "qa/ManagerDashboard.h"
#include "qa/QaHistory.h"
#include "qa/TeamInsights.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"
#include "support/TestProfile.h"

#include <QJsonArray>
#include <QtTest>

#include <memory>

using namespace qy;

namespace {

const QDateTime kNow = QDateTime(QDate(2026, 3, 20), QTime(12, 0), Qt::UTC);

// 250 audits, newest first: the first 30 within two weeks, the rest older,
// with the details a recorded audit carries.
QJsonArray history()
{
    QJsonArray out;
    for (int i = 0; i < kQaHistoryCap; ++i) {
        const qint64 ageHours = i < 30 ? i * 8 : 24 * 15 + i * 12;
        QJsonObject details{{"ticketId", QStringLiteral("ZD-%1").arg(1000 + i)},
                            {"auditId", QStringLiteral("QY-20260301-%1").arg(i, 6, 16, QLatin1Char('0'))},
                            {"qaScore", 55 + (i * 7) % 45},
                            {"grade", "B"},
                            {"gradeDescription", "Good"},
                            {"confidence", 0.8},
                            {"riskCount", i % 4},
                            {"complianceCount", i % 3},
                            {"missingCount", i % 5},
                            {"configVersion", "1.4"},
                            {"matchedPolicies", QJsonArray{"Refunds", "Escalation"}},
                            {"escalationDelay", "~12m"},
                            {"deviceName", "Desk 4"}};
        out.append(QJsonObject{{"id", newUuid()},
                               {"ts", isoUtcMs(kNow.addSecs(-ageHours * 3600))},
                               {"scope", "manager"},
                               {"action", "qa_run"},
                               {"details", details}});
    }
    return out;
}

} // namespace

class BenchTeamInsights : public QObject
{
    Q_OBJECT
private slots:
    void insights();
    void dashboardRecompute();
    void trendExport();
};

void BenchTeamInsights::insights()
{
    const QJsonArray audits = history();
    const TeamInsights t = teamQaInsights(audits, QJsonObject(), kNow);
    QCOMPARE(t.recentEvents.size(), kTeamRecentCap);
    QBENCHMARK {
        const TeamInsights r = teamQaInsights(audits, QJsonObject(), kNow);
        Q_UNUSED(r);
    }
}

void BenchTeamInsights::dashboardRecompute()
{
    test::TestProfile profile;
    SettingsStore store(profile.settingsPath());
    const QJsonArray audits = history();
    store.writeJson(key::qaHistory, audits);
    store.writeJson(key::eventLog, audits);
    AppContext ctx;
    ctx.store = &store;
    ctx.now = [] { return kNow; };
    ManagerDashboard dashboard(ctx, nullptr);
    QCOMPARE(dashboard.insights().totalAudits, kQaHistoryCap);
    QBENCHMARK {
        dashboard.invalidate();
        const TeamInsights &t = dashboard.insights();
        Q_UNUSED(t);
    }
}

void BenchTeamInsights::trendExport()
{
    const QJsonArray audits = history();
    QBENCHMARK {
        const QString json = auditTrendJson(audits);
        Q_UNUSED(json);
    }
}

QTEST_GUILESS_MAIN(BenchTeamInsights)
#include "BenchTeamInsights.moc"
