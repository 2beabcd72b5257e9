// The ROI dashboard and the PDF value report at full size.
//   renderPdf75      – the whole PDF of a report with 75 agent rows (what the
//                      export runs off the UI thread); target ≤ 200 ms.
//   exportPdf75      – the export action end to end: checks, rendering on a
//                      pool thread, the save through the file-save interface,
//                      counters and event; target ≤ 200 ms.
//   keystrokeRedraw  – one key in the "Hourly Wage" field on the real window
//                      (report recomputed over a 2,000-entry ledger and 250
//                      audits, configuration stored, panel re-rendered, and
//                      what changed laid out and painted); target ≤ 16 ms.
//   ./build/bin/BenchRoiDashboard -median 9
#include "app/AppServices.h"
#include "common/JsText.h"
#include "frame/FrameController.h"
#include "frame/ScreenBase.h"
#include "reporting/PdfReport.h"
#include "reporting/RoiDashboardPanel.h"
#include "reporting/UsageLedger.h"
#include "reporting/ValueFormat.h"
#include "screens/MainWindow.h"
#include "screens/ManagerScreen.h"
#include "store/SettingsKeys.h"
#include "support/Fakes.h"
#include "support/GuiHarness.h"

#include <QCoro/QCoroTask>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QtTest>

#include <ctime>

using namespace qy;

namespace {

RoiReport report75()
{
    RoiReport r;
    r.metadata.workspaceId = QStringLiteral("acme");
    r.metadata.teamDisplayName = QStringLiteral("Acme Support");
    r.metadata.departmentTitle = QStringLiteral("Customer Support / Tech Support");
    r.metadata.rangeLabel = QStringLiteral("3/1/2025 → 3/7/2025");
    r.metadata.generatedAt = QStringLiteral("3/7/2025, 10:00:00 AM");
    r.formulas = RoiFormulas::standard();
    r.teamSummary.activeAgents = 75;
    r.teamSummary.totalWraps = 900;
    r.teamSummary.avgQaScore = 86;
    r.teamSummary.totalTimeSavedHours = 7.5;
    r.teamSummary.teamLaborValueSaved = 150;
    r.teamSummary.monthlyProductivityValue = 649.5;
    r.teamSummary.annualProductivityValue = 7794;
    for (int i = 0; i < 75; ++i) {
        RoiAgentRow a;
        a.seatUserId = QStringLiteral("qyuser_%1").arg(i);
        a.deviceName = QStringLiteral("Desk %1").arg(i);
        a.agentDisplayName = value::agentDisplayName(a.deviceName, a.seatUserId);
        a.wrapsGenerated = 12;
        a.avgQaScore = 80 + i % 20;
        a.totalTimeSavedHours = 0.1;
        a.laborValueSaved = 2;
        r.agentRows.append(a);
    }
    r.chartRows.append({QStringLiteral("Acme Support"), {}, 7.5, 150, 86, 3, 2});
    r.insightLines = {QStringLiteral("Recovered 7.5 hours of documentation time in the selected range.")};
    return r;
}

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

} // namespace

class BenchRoiDashboard : public QObject
{
    Q_OBJECT
private slots:
    void renderPdf75();
    void exportPdf75();
    void keystrokeRedraw();
};

void BenchRoiDashboard::renderPdf75()
{
    const RoiReport r = report75();
    const QDateTime now = QDateTime::currentDateTime();
    ValuePdf pdf;
    QBENCHMARK {
        pdf = renderValuePdf(r, now);
    }
    QVERIFY(pdf.error.isEmpty());
    qInfo("pages %d, %lld bytes", pdf.pages, qlonglong(pdf.bytes.size()));
}

void BenchRoiDashboard::exportPdf75()
{
    testgui::Harness h;
    h.services();
    const RoiReport r = report75();
    QBENCHMARK {
        const TextExportOutcome out = QCoro::waitFor(exportValuePdf(h.ctx, r));
        if (!out.ok)
            QFAIL(qPrintable(out.error));
    }
}

void BenchRoiDashboard::keystrokeRedraw()
{
    testgui::Harness h;
    const QDateTime now = QDateTime::currentDateTime();
    QList<UsageLedgerEntry> ledger;
    for (int i = 0; i < kUsageLedgerCap; ++i)
        ledger.append(usage::makeLedgerEntry(seat(i), wrapValue(RoiConfig(), 20 + i % 50), now.addSecs(-i * 2592),
                                             newUuid()));
    usage::storeUsageLedger(*h.store, ledger);
    QJsonArray audits;
    for (int i = 0; i < 250; ++i)
        audits.append(QJsonObject{
            {QStringLiteral("id"), newUuid()},
            {QStringLiteral("scope"), QStringLiteral("manager")},
            {QStringLiteral("action"), QStringLiteral("qa_run")},
            {QStringLiteral("ts"), isoUtcMs(now.addSecs(-i * 2000))},
            {QStringLiteral("details"),
             QJsonObject{{QStringLiteral("ticketId"), QStringLiteral("T-%1").arg(i)},
                         {QStringLiteral("qaScore"), 60 + i % 40},
                         {QStringLiteral("riskCount"), i % 3},
                         {QStringLiteral("complianceCount"), i % 2},
                         {QStringLiteral("missingCount"), i % 4},
                         {QStringLiteral("seatUserId"), QStringLiteral("qyuser_%1").arg(i % 15)}}}});
    h.store->writeJson(key::qaHistory, audits);
    h.store->writeText(key::userRole, QStringLiteral("manager"));
    h.store->writeText(key::generatedUserId, QStringLiteral("qyuser_0"));
    h.store->writeText(key::deviceId, QStringLiteral("device-0"));
    for (const auto &k : {key::managerRoiMethodologyOpen, key::managerRoiAgentsOpen, key::managerRoiCfoOpen,
                          key::managerRoiSalesOpen})
        h.store->writeFlag(k, true);
    h.services();
    MainWindow &w = h.window();
    w.resize(1280, 900);
    QCoro::waitFor(w.frame().requestScreen(Screen::Manager));
    auto *panel = w.managerScreen()->findChild<RoiDashboardPanel *>(QStringLiteral("roiPanel"));
    QVERIFY(panel);
    QCoreApplication::processEvents();
    QVERIFY(panel->model().report().agentRows.size() >= 12);
    // The panel's fields in view, as while a manager types in them.
    if (auto *scroll = w.findChild<QScrollArea *>(QStringLiteral("pageScroll")))
        scroll->ensureWidgetVisible(panel, 0, 0);
    auto *wage = panel->findChild<QDoubleSpinBox *>(QStringLiteral("roiWage"));
    wage->setFocus();
    bool up = true;
    QCoreApplication::processEvents();
    // The machine may be shared: besides wall time, the process's CPU time
    // per key (std::clock) says what the work itself costs. First the key
    // alone (report recomputed, configuration stored, the panel's texts,
    // tones and charts set), then with the layout and painting it causes.
    constexpr int keys = 20;
    QElapsedTimer wall;
    wall.start();
    std::clock_t cpu = std::clock();
    for (int i = 0; i < keys; ++i)
        QTest::keyClick(wage, i % 2 ? Qt::Key_Down : Qt::Key_Up);
    qInfo("key handled: %.1f ms wall, %.1f ms CPU per key", double(wall.elapsed()) / keys,
          1000.0 * double(std::clock() - cpu) / CLOCKS_PER_SEC / keys);
    QCoreApplication::processEvents();
    wall.restart();
    cpu = std::clock();
    for (int i = 0; i < keys; ++i) {
        QTest::keyClick(wage, i % 2 ? Qt::Key_Down : Qt::Key_Up);
        QCoreApplication::processEvents();
    }
    qInfo("key, layout and paint: %.1f ms wall, %.1f ms CPU per key", double(wall.elapsed()) / keys,
          1000.0 * double(std::clock() - cpu) / CLOCKS_PER_SEC / keys);
    // For comparison: the whole window painted once with nothing changed.
    {
        const std::clock_t c = std::clock();
        for (int i = 0; i < 10; ++i) {
            w.update();
            QCoreApplication::processEvents();
        }
        qInfo("window repaint alone: %.1f ms CPU", 1000.0 * double(std::clock() - c) / CLOCKS_PER_SEC / 10);
    }
    QBENCHMARK {
        QTest::keyClick(wage, up ? Qt::Key_Up : Qt::Key_Down);
        up = !up;
        // What the key changed is laid out and painted (the window's dirty
        // regions), as the event loop would after the key.
        QCoreApplication::processEvents();
    }
    QVERIFY(panel->model().config().hourlyWage >= 20);
}

QTEST_MAIN(BenchRoiDashboard)
#include "BenchRoiDashboard.moc"
