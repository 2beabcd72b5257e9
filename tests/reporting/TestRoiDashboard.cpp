// The ROI dashboard: its model on its own (limits, persistence, the chart
// percentages and the view's texts and tones), and the panel on the real
// window, hosted on the manager screen the way the screen hosts it.
#include "app/AppServices.h"
#include "common/JsText.h"
#include "counters/AnalyticsCounters.h"
#include "frame/FrameController.h"
#include "frame/ScreenBase.h"
#include "frame/SharedWidgets.h"
#include "reporting/RoiChartWidgets.h"
#include "reporting/RoiDashboard.h"
#include "reporting/RoiDashboardPanel.h"
#include "reporting/UsageLedgerService.h"
#include "reporting/ValueNarratives.h"
#include "screens/MainWindow.h"
#include "screens/ManagerScreen.h"
#include "store/SettingsKeys.h"
#include "support/GuiHarness.h"

#include <QCoro/QCoroTask>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QAccessible>
#include <QLineEdit>
#include <QtTest>

using namespace qy;
using namespace qy::testgui;

namespace {

// Looks up a descendant by object name, searching recursively, and returns null when nothing
// matches. Callers dereference the result directly, so a renamed widget makes the test crash
// rather than fail cleanly.
template <typename T = QWidget>
T *find(QWidget *root, const char *name)
{
    return root->findChild<T *>(QString::fromLatin1(name));
}

// Only direct children are searched, so a panel's own badge is found and not one from a panel
// nested inside it. For example, the dashboard gives "Preview" while roiCfoPanel gives "Needs
// data".
Pill *badgeOf(QWidget *panel) { return panel->findChild<Pill *>(QString(), Qt::FindDirectChildrenOnly); }

// Builds one manager QA-run event stamped with the current time, so it falls inside the default
// reporting range. missingCount is always 1. The device name takes the user id's last character:
// "qyuser_a" becomes "Desk a", which the TXT export later prints as "Agent 1: Desk a • qyuser_a".
QJsonObject qaRun(const QString &user, double score, int risk, int compliance)
{
    return QJsonObject{{QStringLiteral("id"), newUuid()},
                       {QStringLiteral("scope"), QStringLiteral("manager")},
                       {QStringLiteral("action"), QStringLiteral("qa_run")},
                       {QStringLiteral("ts"), isoUtcMs(QDateTime::currentDateTime())},
                       {QStringLiteral("details"),
                        QJsonObject{{QStringLiteral("ticketId"), QStringLiteral("T-") + user},
                                    {QStringLiteral("qaScore"), score},
                                    {QStringLiteral("riskCount"), risk},
                                    {QStringLiteral("complianceCount"), compliance},
                                    {QStringLiteral("missingCount"), 1},
                                    {QStringLiteral("seatUserId"), user},
                                    {QStringLiteral("deviceName"), QStringLiteral("Desk ") + user.right(1)}}}};
}

// The real window with the real services, the manager screen shown and the
// panel added to it.
struct Window
{
    // The role, ids and device name go into the store before h.services() and h.window() are
    // called, so the window opens as a manager.
    explicit Window(Harness &h)
        : h(h)
    {
        h.store->writeText(key::userRole, QStringLiteral("manager"));
        h.store->writeText(key::generatedUserId, QStringLiteral("qyuser_me"));
        h.store->writeText(key::deviceName, QStringLiteral("Front Desk"));
        h.store->writeText(key::workspaceId, QStringLiteral("Acme Support"));
        h.services();
        w = &h.window();
        // waitFor runs an event loop until the screen request finishes, so the manager screen and
        // its panel exist before the findChild below. If the name were not found, panel would stay
        // null and every test would crash on it.
        QCoro::waitFor(w->frame().requestScreen(Screen::Manager));
        panel = w->managerScreen()->findChild<RoiDashboardPanel *>(QStringLiteral("roiPanel"));
        // Lets queued events run once so the panel has rendered the model's first view before a
        // test inspects any widget.
        QCoreApplication::processEvents();
    }
    // Tests drive the model through this reference, bypassing the editors, and then check that the
    // panel's widgets follow.
    RoiDashboardModel &model() const { return panel->model(); }
    Harness &h;
    MainWindow *w = nullptr;
    RoiDashboardPanel *panel = nullptr;
};

} // namespace

// The first three slots test RoiDashboardModel and the chart blocks without any window. The rest
// build a Window and act on the real panel through clicks, keys and the accessibility interface.
// Each test creates its own Harness.
class TestRoiDashboard : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    // the model
    void editLimits_data();
    void editLimits();
    void resetAndPersistence();
    void chartPercentages();
    // the panel on the window
    void noActivity();
    void chartModePersists();
    void qaAverageEighty();
    void perAgentOffKeepsExports();
    void copyCfoVersion();
    void exportPdf();
    void typingRedraws();
    void hoverTexts();
    void screenshots();
};

// Fixes the locale to US English so that currency and number texts such as "$40.00" and
// "$1,039.20" compare exactly.
void TestRoiDashboard::initTestCase() { setUserLocale(QLocale(QLocale::English, QLocale::UnitedStates)); }

// Each row gives a value typed into one assumption and the value the model keeps after clamping or
// rounding. For example, a baseline of 90.4 keeps 90 because only whole seconds are kept, a wage
// of 21.256 keeps 21.26 because wages are kept in cents, and a multiplier of 1.27 keeps 1.25, the
// nearest 0.05 step.
void TestRoiDashboard::editLimits_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<double>("typed");
    QTest::addColumn<double>("kept");
    QTest::newRow("baseline below 15") << "manualWrapBaselineSec" << 5.0 << 15.0;
    QTest::newRow("baseline whole seconds") << "manualWrapBaselineSec" << 90.4 << 90.0;
    QTest::newRow("wage below 0") << "hourlyWage" << -3.0 << 0.0;
    QTest::newRow("wage in cents") << "hourlyWage" << 21.256 << 21.26;
    QTest::newRow("multiplier below 0.5") << "laborMultiplier" << 0.2 << 0.5;
    QTest::newRow("multiplier in steps of 0.05") << "laborMultiplier" << 1.27 << 1.25;
    QTest::newRow("follow-up below 1") << "salesFollowUpMinutes" << 0.0 << 1.0;
}

void TestRoiDashboard::editLimits()
{
    QFETCH(QString, field);
    QFETCH(double, typed);
    QFETCH(double, kept);
    Harness h;
    RoiDashboardModel model(h.ctx);
    // Any field not matched here goes to the follow-up setter, which is how the "follow-up below
    // 1" row is reached.
    if (field == QLatin1String("manualWrapBaselineSec"))
        model.setBaselineSec(typed);
    else if (field == QLatin1String("hourlyWage"))
        model.setHourlyWage(typed);
    else if (field == QLatin1String("laborMultiplier"))
        model.setLaborMultiplier(typed);
    else
        model.setSalesFollowUpMinutes(typed);
    // The field column doubles as the JSON key, so each row also checks that the config is
    // serialised under that exact name.
    QCOMPARE(model.config().toJson().value(field).toDouble(), kept);
    // Written back at once.
    QCOMPARE(h.store->readJson(key::managerRoiConfig).toObject().value(field).toDouble(), kept);
}

// The first model writes its settings and is destroyed at the end of its scope. A second model on
// the same harness must then read all of them back from the store. Resetting must restore the
// default assumptions both in memory and in the store, but must leave the chart style alone.
void TestRoiDashboard::resetAndPersistence()
{
    Harness h;
    {
        RoiDashboardModel model(h.ctx);
        QCOMPARE(model.chartMode(), QStringLiteral("bar"));
        model.setDepartment(QStringLiteral("sales"));
        QVERIFY(model.followUpShown());
        model.setRangePreset(QStringLiteral("custom"));
        QVERIFY(model.customRangeShown());
        model.setCustomStart(QStringLiteral("2025-03-04"));
        // A text that is not a date is rejected, and the end becomes empty rather than keeping the
        // bad text.
        model.setCustomEnd(QStringLiteral("not a date"));
        QCOMPARE(model.config().customEnd, QString());
        model.setIncludeAnnualProjection(false);
        QCOMPARE(model.annualToggleText(), QStringLiteral("Annual projection off"));
        // A 500-character name is cut to roi::recipientMaxChars.
        model.setRecipientName(QString(500, QLatin1Char('x')));
        QCOMPARE(model.config().recipientName.size(), roi::recipientMaxChars);
        model.setChartMode(QStringLiteral("stacked"));
        QVERIFY(!model.isOpen(roipanel::methodology));
        model.setOpen(roipanel::methodology, true);
    }
    {
        RoiDashboardModel again(h.ctx);
        QCOMPARE(again.config().department, QStringLiteral("sales"));
        QCOMPARE(again.config().customStart, QStringLiteral("2025-03-04"));
        QVERIFY(!again.config().includeAnnualProjection);
        QCOMPARE(again.chartMode(), QStringLiteral("stacked"));
        QVERIFY(again.isOpen(roipanel::methodology));
        // The preview badge follows the stored department, so "sales" comes back titled "Sales".
        QCOMPARE(again.view().previewBadge, QStringLiteral("Sales"));

        QSignalSpy configChanged(&again, &RoiDashboardModel::configChanged);
        // The spy checks that resetting emits configChanged once in total, not once for each field
        // it resets.
        again.resetAssumptions();
        QCOMPARE(configChanged.count(), 1);
        QCOMPARE(again.config().toJson(), RoiConfig().toJson());
        QCOMPARE(RoiConfig::fromJson(h.store->readJson(key::managerRoiConfig)).toJson(), RoiConfig().toJson());
        // The chart style is not an assumption.
        QCOMPARE(again.chartMode(), QStringLiteral("stacked"));
    }
    // An unknown stored chart mode makes the next model fall back to "bar".
    h.store->writeText(key::managerRoiChartMode, QStringLiteral("3d"));
    RoiDashboardModel odd(h.ctx);
    QCOMPARE(odd.chartMode(), QStringLiteral("bar"));
}

void TestRoiDashboard::chartPercentages()
{
    RoiReport r;
    r.chartRows = {{QStringLiteral("north_team"), {}, 2, 40, 120, 2, 1}, {QString(), {}, 0.5, 0, -5, 0, 0}};
    const QList<RoiChartBlock> blocks = roiChartBlocks(r);
    QCOMPARE(blocks.size(), 2);
    const RoiChartBlock &a = blocks.at(0);
    // Underscores in a row label become spaces. A row with an empty label becomes "Team total".
    QCOMPARE(a.label, QStringLiteral("north team"));
    QCOMPARE(a.percents[0], 100.0);
    QCOMPARE(a.percents[1], 100.0);
    QCOMPARE(a.percents[2], 100.0); // QA clamped
    QCOMPARE(a.percents[3], 100.0);
    QCOMPARE(a.header, QStringLiteral("2.0 hrs • $40.00 • QA 120% • Risk/Comp 3"));
    QCOMPARE(a.metrics.at(0).hover, QStringLiteral("Time Saved: 2 recovered hours for north team"));
    QCOMPARE(a.metrics.at(3).value, QStringLiteral("3 signals"));
    QCOMPARE(a.metrics.at(3).hover, QStringLiteral("Risk Visibility: 3 risk/compliance signals"));
    QCOMPARE(a.detailed.at(0).hover, QStringLiteral("Hours saved: 2 recovered hours"));
    // Each of the first block's four bars is at 100, so each slice is a quarter of the ring.
    QVERIFY(a.sliceHovers.at(0).endsWith(QStringLiteral(" Slice share: 25%.")));
    const RoiChartBlock &b = blocks.at(1);
    QCOMPARE(b.label, QStringLiteral("Team total"));
    // Each bar is scaled against the largest row, so 0.5 hours against 2 hours gives 25.
    QCOMPARE(b.percents[0], 25.0);
    // Empty bars still show.
    QCOMPARE(b.percents[1], 4.0);
    QCOMPARE(b.percents[2], 4.0);
    QCOMPARE(b.percents[3], 4.0);
    QCOMPARE(b.detailed.at(3).hover, QStringLiteral("Risk/compliance visibility: 0 signals"));
    // One signal switches the value text from the plural to "1 signal".
    r.chartRows[1].riskFlags = 1;
    QCOMPARE(roiChartBlocks(r).at(1).detailed.at(3).value, QStringLiteral("1 signal"));

    // At most 8 rows.
    r.chartRows = QList<RoiChartRow>(12, RoiChartRow{QStringLiteral("row"), {}, 1, 1, 1, 0, 0});
    // Twelve equal rows are cut down to eight blocks.
    QCOMPARE(roiChartBlocks(r).size(), 8);
}

// Uses an empty store: the panel opens with a neutral tone, a "Preview" badge, a "Needs data" CFO
// badge, the default department and the readout for no activity.
void TestRoiDashboard::noActivity()
{
    Harness h;
    Window win(h);
    RoiDashboardPanel *panel = win.panel;
    QVERIFY(panel->isOpen());
    QCOMPARE(badgeOf(panel)->text(), QStringLiteral("Preview"));
    QCOMPARE(panel->property("qyTone").toString(), QStringLiteral("neutral"));

    // The model always gives one team row, so the chart shows with its four
    // bars at the minimum instead of the empty text.
    auto *chart = find<RoiChartView>(panel, "roiChart0");
    QVERIFY(chart && chart->isVisibleTo(panel));
    QCOMPARE(chart->mode(), QStringLiteral("bar"));
    QCOMPARE(chart->block().metrics.size(), 4);
    for (const RoiChartMetric &m : chart->block().metrics)
        QCOMPARE(m.percent, 4.0);
    // The empty-chart label already holds its text but stays hidden while the chart shows.
    QVERIFY(!find<QLabel>(panel, "roiChartEmpty")->isVisibleTo(panel));
    QCOMPARE(find<QLabel>(panel, "roiChartEmpty")->text(),
             QStringLiteral("Not enough manager activity exists yet to render a meaningful chart."));
    QCOMPARE(badgeOf(find(panel, "roiCfoPanel"))->text(), QStringLiteral("Needs data"));
    QCOMPARE(badgeOf(find(panel, "roiPreviewPanel"))->text(), QStringLiteral("Customer Support / Tech Support"));
    QCOMPARE(find<QLabel>(panel, "roiReadout")->text(),
             QStringLiteral("• No managed activity is available yet, so this preview is showing the reporting structure "
                            "before real usage data arrives."));
    // Labor value on the preview card: warning with no value.
    auto *labor = find<MetricCard>(panel, "roiPreviewCard3");
    QCOMPARE(labor->property("qyTone").toString(), QStringLiteral("warning"));
    // Index 1 is the second QLabel the card created, which holds the card's value here.
    QCOMPARE(find<QWidget>(panel, "roiLedgerCard0")->findChildren<QLabel *>().value(1)->text(), QStringLiteral("0"));
    // The per-agent preview shows its empty text once opened.
    auto *agents = find<CollapsiblePanel>(panel, "roiAgentsPanel");
    QVERIFY(!agents->isOpen());
    // Opening the panel by its header also writes managerRoiAgentsOpen, which the last check reads
    // back from the store.
    QTest::mouseClick(agents->header(), Qt::LeftButton);
    QVERIFY(agents->isOpen());
    QCOMPARE(find<QLabel>(agents, "roiAgentsEmpty")->text(),
             QStringLiteral("No agent-level rows are available yet for this date range."));
    QTRY_VERIFY(find<QLabel>(agents, "roiAgentsEmpty")->isVisibleTo(agents));
    QVERIFY(!find(agents, "roiAgentsTable")->isVisibleTo(agents));
    QVERIFY(h.store->readFlag(key::managerRoiAgentsOpen));
}

// Clicking the pie button writes the mode to the store, switches the main chart and moves the
// qyActive marker from bar to pie. A second Window, built after h.restartStore(), must then
// restore pie from the store.
void TestRoiDashboard::chartModePersists()
{
    Harness h;
    {
        Window win(h);
        QTest::mouseClick(find<QPushButton>(win.panel, "roiChartMode_pie"), Qt::LeftButton);
        QCOMPARE(h.store->readText(key::managerRoiChartMode), QStringLiteral("pie"));
        QCOMPARE(find<RoiChartView>(win.panel, "roiChart0")->mode(), QStringLiteral("pie"));
        QVERIFY(find<QPushButton>(win.panel, "roiChartMode_pie")->property("qyActive").toBool());
        QVERIFY(!find<QPushButton>(win.panel, "roiChartMode_bar")->property("qyActive").toBool());
        // The detailed graph stays a bar graph whatever the style.
        QCOMPARE(find<RoiChartView>(win.panel, "roiDetailedChart0")->mode(), QStringLiteral("bar"));
    }
    h.restartStore();
    Window again(h);
    QCOMPARE(again.model().chartMode(), QStringLiteral("pie"));
    QCOMPARE(find<RoiChartView>(again.panel, "roiChart0")->mode(), QStringLiteral("pie"));
    // The restored mode also shows as the checked button. The "bar" mode's button is labelled "3D
    // Bar".
    QVERIFY(find<QPushButton>(again.panel, "roiChartMode_pie")->isChecked());
    QCOMPARE(find<QPushButton>(again.panel, "roiChartMode_bar")->text(), QStringLiteral("3D Bar"));
}

// Two QA runs scoring 75 and 85 average 80. At that score the team panel, its badge, its first
// card and that card's third label all take the warning tone. The two runs carry 1 + 0 risk and 0
// + 1 compliance signals.
void TestRoiDashboard::qaAverageEighty()
{
    Harness h;
    h.store->writeJson(key::eventLog, QJsonArray{qaRun(QStringLiteral("qyuser_a"), 75, 1, 0),
                                                 qaRun(QStringLiteral("qyuser_b"), 85, 0, 1)});
    Window win(h);
    const RoiDashboardView &v = win.model().view();
    QCOMPARE(win.model().report().teamSummary.avgQaScore, 80.0);
    QCOMPARE(v.teamTone, QStringLiteral("warning"));
    auto *team = find<CollapsiblePanel>(win.panel, "roiTeamPanel");
    QVERIFY(team->isOpen());
    QCOMPARE(team->property("qyTone").toString(), QStringLiteral("warning"));
    QCOMPARE(badgeOf(team)->text(), QStringLiteral("80% QA"));
    QCOMPARE(badgeOf(team)->tone(), Tone::Warning);
    auto *qaCard = find<MetricCard>(team, "roiTeamCard0");
    QCOMPARE(qaCard->property("qyTone").toString(), QStringLiteral("warning"));
    const QList<QLabel *> labels = qaCard->findChildren<QLabel *>();
    QCOMPARE(labels.value(1)->text(), QStringLiteral("80%"));
    QCOMPARE(labels.value(2)->property("qyTone").toString(), QStringLiteral("warning"));
    QCOMPARE(find<QWidget>(team, "roiTeamCard3")->findChildren<QLabel *>().value(1)->text(), QStringLiteral("2"));
    // Two audited wraps: the preview counts them and the chart row carries them.
    QCOMPARE(find<RoiChartView>(win.panel, "roiChart0")->block().metrics.at(3).value, QStringLiteral("2 signals"));
}

// Uses one QA run, which gives one agent row. Turning the per-agent toggle off hides the agents
// panel and clears includePerAgentBreakdown. The TXT export still writes the per-agent section and
// states "No" for it.
void TestRoiDashboard::perAgentOffKeepsExports()
{
    Harness h;
    h.store->writeJson(key::eventLog, QJsonArray{qaRun(QStringLiteral("qyuser_a"), 92, 0, 0)});
    Window win(h);
    auto *agents = find<CollapsiblePanel>(win.panel, "roiAgentsPanel");
    QVERIFY(agents->isVisibleTo(win.panel));
    QCOMPARE(badgeOf(agents)->text(), QStringLiteral("1 rows"));
    auto *toggle = find<QPushButton>(win.panel, "roiPerAgentToggle");
    QCOMPARE(toggle->text(), QStringLiteral("Per-agent on"));
    QTest::mouseClick(toggle, Qt::LeftButton);
    QCOMPARE(toggle->text(), QStringLiteral("Per-agent off"));
    QVERIFY(!agents->isVisibleTo(win.panel));
    QVERIFY(!win.model().config().includePerAgentBreakdown);

    QTest::mouseClick(find<QPushButton>(win.panel, "roiExportTxtButton"), Qt::LeftButton);
    // Each export adds one entry to the harness's saved-file list and one to the "exports"
    // counter, so the TXT export and the packet export together give 2.
    QCOMPARE(h.fileSave.saved.size(), 1);
    const QString text = QString::fromUtf8(h.fileSave.saved.last().second);
    QVERIFY(text.contains(QStringLiteral("PER-AGENT BREAKDOWN")));
    QVERIFY(text.contains(QStringLiteral("Include Per-Agent Breakdown: No")));
    QVERIFY(text.contains(QStringLiteral("Agent 1: Desk a • qyuser_a")));
    QCOMPARE(win.w->frame().notice()->text, QStringLiteral("Operational value TXT report exported."));

    QTest::mouseClick(find<QPushButton>(win.panel, "roiExportPacketButton"), Qt::LeftButton);
    QCOMPARE(h.fileSave.saved.size(), 2);
    // The packet file name ends with a slug of the workspace id written by Window, with its space
    // turned into an underscore.
    QCOMPARE(h.fileSave.saved.last().first, QStringLiteral("Quillary_Procurement_Packet_Acme_Support.txt"));
    QVERIFY(QString::fromUtf8(h.fileSave.saved.last().second).contains(QStringLiteral("Config Version: 1.0")));
    QCOMPARE(win.w->frame().notice()->text, QStringLiteral("Procurement packet exported."));
    QCOMPARE(h.ctx.analytics->current().value(QLatin1String("exports")).toInt(), 2);
}

// The CFO panel starts closed, and its copy button does not exist until the panel is opened.
// Copying puts cfoSummary of the current report on the harness clipboard and adds one to the
// "copies" counter.
void TestRoiDashboard::copyCfoVersion()
{
    Harness h;
    Window win(h);
    auto *cfo = find<CollapsiblePanel>(win.panel, "roiCfoPanel");
    QVERIFY(!cfo->isOpen());
    QVERIFY(!find(win.panel, "roiCopyCfoButton"));
    QTest::mouseClick(cfo->header(), Qt::LeftButton);
    auto *copy = find<QPushButton>(win.panel, "roiCopyCfoButton");
    QVERIFY(copy);
    QCOMPARE(find<QLabel>(cfo, "roiCfoText")->text(), cfoSummary(win.model().report()));
    QTest::mouseClick(copy, Qt::LeftButton);
    QCOMPARE(h.clipboard.value, cfoSummary(win.model().report()));
    QVERIFY(h.clipboard.value.startsWith(QStringLiteral("CFO-ready summary\n\nNot enough managed activity")));
    QCOMPARE(h.ctx.analytics->current().value(QLatin1String("copies")).toInt(), 1);

    // A refused clipboard says so and counts nothing.
    h.clipboard.refuse = true;
    // With h.clipboard.refuse set, the copy reports an error line and "copies" stays at 1.
    QTest::mouseClick(copy, Qt::LeftButton);
    QCOMPARE(win.w->frame().errorLine(), QStringLiteral("Copy failed. Try selecting and copying manually."));
    QCOMPARE(h.ctx.analytics->current().value(QLatin1String("copies")).toInt(), 1);

    // The sales version copies its story.
    h.clipboard.refuse = false;
    QTest::mouseClick(find<CollapsiblePanel>(win.panel, "roiSalesPanel")->header(), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>(win.panel, "roiCopySalesButton"), Qt::LeftButton);
    QCOMPARE(h.clipboard.value, salesStory(win.model().report()));
    QCOMPARE(h.ctx.analytics->current().value(QLatin1String("copies")).toInt(), 2);
}

void TestRoiDashboard::exportPdf()
{
    Harness h;
    Window win(h);
    auto *button = find<QPushButton>(win.panel, "roiExportPdfButton");
    // No wage: refused before anything is drawn or saved.
    win.model().setHourlyWage(0);
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE(win.w->frame().errorLine(),
                 QStringLiteral("Average hourly wage must be greater than 0 before exporting a PDF report."));
    QCOMPARE(win.w->frame().notice()->text,
             QStringLiteral("Uh oh — Average hourly wage must be greater than 0 before exporting a PDF report."));
    // The refused attempt must not leave the button disabled. QTRY polls, so the button may be
    // re-enabled after an event-loop turn.
    QTRY_VERIFY(button->isEnabled());
    QVERIFY(h.fileSave.saved.isEmpty());

    win.model().setHourlyWage(22.5);
    // The button as it stands once the busy state starts (the panel renders
    // before this later connection runs); the drawing itself is too quick
    // to look at from outside.
    QStringList busyTexts;
    QList<bool> busyEnabled;
    // button is the context object, so the connection goes away with the button. Only the entries
    // where busy is true are recorded, which gives the button's state at the start of the busy
    // period.
    connect(&win.model(), &RoiDashboardModel::pdfBusyChanged, button, [&](bool busy) {
        if (busy) {
            busyTexts << button->text();
            busyEnabled << button->isEnabled();
        }
    });
    QTest::mouseClick(button, Qt::LeftButton);
    // The error line is cleared and the button is busy while the PDF is drawn.
    QCOMPARE(win.w->frame().errorLine(), QString());
    // The file is saved after the click returns, so the test polls until one file is in the saved
    // list.
    QTRY_COMPARE(h.fileSave.saved.size(), 1);
    QCOMPARE(busyTexts, QStringList{QStringLiteral("Exporting PDF...")});
    QCOMPARE(busyEnabled, QList<bool>{false});
    QTRY_COMPARE(button->text(), QStringLiteral("Export PDF"));
    QVERIFY(button->isEnabled());
    // With no department set, the file name carries the default "Customer_Support" slug.
    QVERIFY(h.fileSave.saved.last().first.startsWith(QStringLiteral("Quillary_Operational_Value_Report_Customer_Support")));
    QVERIFY(h.fileSave.saved.last().first.endsWith(QStringLiteral(".pdf")));
    // "%PDF-" is the standard start of a PDF file, which shows real PDF bytes were written.
    QVERIFY(h.fileSave.saved.last().second.startsWith("%PDF-"));
    QCOMPARE(win.w->frame().notice()->text, QStringLiteral("Operational value PDF exported."));
    QCOMPARE(h.ctx.analytics->current().value(QLatin1String("exports")).toInt(), 1);
}

// The wage editor starts at the default of 20. After selectAll, typing "35" replaces it, and both
// the model and the stored config must show 35.
void TestRoiDashboard::typingRedraws()
{
    Harness h;
    Window win(h);
    auto *wage = find<QDoubleSpinBox>(win.panel, "roiWage");
    QCOMPARE(wage->accessibleName(), QStringLiteral("Hourly Wage"));
    QCOMPARE(wage->value(), 20.0);
    wage->setFocus();
    wage->selectAll();
    QTest::keyClicks(wage, QStringLiteral("35"));
    QCOMPARE(win.model().config().hourlyWage, 35.0);
    QCOMPARE(RoiConfig::fromJson(h.store->readJson(key::managerRoiConfig)).hourlyWage, 35.0);
    // The methodology preview follows once opened.
    auto *method = find<CollapsiblePanel>(win.panel, "roiMethodologyPanel");
    QTest::mouseClick(method->header(), Qt::LeftButton);
    QVERIFY(find<QLabel>(method, "roiInputsUsed")->text().contains(QStringLiteral("Hourly wage: $35.00")));

    // The custom range shows its date fields; sales shows its follow-up field.
    QVERIFY(!find(win.panel, "roiCustomStart")->isVisibleTo(win.panel));
    win.model().setRangePreset(QStringLiteral("custom"));
    QVERIFY(find(win.panel, "roiCustomStart")->isVisibleTo(win.panel));
    QVERIFY(!find(win.panel, "roiFollowUp")->isVisibleTo(win.panel));
    win.model().setDepartment(QStringLiteral("sales"));
    QVERIFY(find(win.panel, "roiFollowUp")->isVisibleTo(win.panel));

    // The recipient set through the accessibility interface (screen
    // readers, voice input) reaches the model like typing does; the model's
    // cut comes back into the field.
    auto *recipient = find<QLineEdit>(win.panel, "roiRecipientName");
    // setText through QAccessible::Value must reach the model the same way that typing does.
    QAccessible::queryAccessibleInterface(recipient)->setText(QAccessible::Value, QStringLiteral("Dana Ortiz"));
    QCOMPARE(win.model().config().recipientName, QStringLiteral("Dana Ortiz"));
    QAccessible::queryAccessibleInterface(find<QLineEdit>(win.panel, "roiRecipientTitle"))
        ->setText(QAccessible::Value, QStringLiteral("CFO"));
    QCOMPARE(win.model().config().recipientTitle, QStringLiteral("CFO"));
    // The field is given 500 characters. The model keeps only roi::recipientMaxChars of them, and
    // the field is rewritten with that cut text.
    recipient->setText(QString(500, QLatin1Char('x')));
    QCOMPARE(win.model().config().recipientName.size(), roi::recipientMaxChars);
    QCOMPARE(recipient->text().size(), roi::recipientMaxChars);

    // Reset assumptions puts the editors back.
    QTest::mouseClick(find<QPushButton>(win.panel, "roiResetButton"), Qt::LeftButton);
    QCOMPARE(wage->value(), 20.0);
    // The custom date fields hide again because resetting also returns the range preset to its
    // default.
    QVERIFY(!find(win.panel, "roiCustomStart")->isVisibleTo(win.panel));
}

// Uses one QA run of 88 with one risk signal. The window is widened so the chart is over 300 px
// wide before its hover points are read. Each chart style is then checked: bar has four points,
// pie has eight, and the stacked and line styles have their own texts.
void TestRoiDashboard::hoverTexts()
{
    Harness h;
    h.store->writeJson(key::eventLog, QJsonArray{qaRun(QStringLiteral("qyuser_a"), 88, 1, 0)});
    Window win(h);
    win.w->resize(1280, 900);
    QCoreApplication::processEvents();
    auto *chart = find<RoiChartView>(win.panel, "roiChart0");
    QVERIFY(chart->width() > 300);
    const QString label = chart->block().label;
    QList<QPointF> points = chart->hoverPoints();
    QCOMPARE(points.size(), 4);
    // The one audit counts as one wrap of 45 s saved: 0.0125 h, shown to 2 dp.
    QCOMPARE(chart->hoverTextAt(points.at(0)), QStringLiteral("Time Saved: 0.01 recovered hours for ") + label);
    QCOMPARE(chart->hoverTextAt(points.at(2)), QStringLiteral("QA Health: 88% average QA score"));
    QCOMPARE(chart->hoverTextAt(points.at(3)), QStringLiteral("Risk Visibility: 1 risk/compliance signal"));

    win.model().setChartMode(QStringLiteral("pie"));
    QCoreApplication::processEvents();
    points = chart->hoverPoints();
    // The first four pie points are the slices. Their hover texts must equal the block's
    // sliceHovers in the same order.
    QCOMPARE(points.size(), 8); // four slices and their legend rows
    for (int i = 0; i < 4; ++i)
        QCOMPARE(chart->hoverTextAt(points.at(i)), chart->block().sliceHovers.at(i));
    QVERIFY(chart->hoverTextAt(points.at(2)).startsWith(QStringLiteral("QA Health: 88% average QA score in the selected range. Slice share: ")));
    // A point in the centre hole of the ring gives no hover text.
    QCOMPARE(chart->hoverTextAt(QPointF(94, 94)), QString()); // the ring's hole

    win.model().setChartMode(QStringLiteral("stacked"));
    QCoreApplication::processEvents();
    points = chart->hoverPoints();
    // The stacked style shows only the short segment name.
    QCOMPARE(chart->hoverTextAt(points.at(2)), QStringLiteral("QA health"));

    win.model().setChartMode(QStringLiteral("line"));
    QCoreApplication::processEvents();
    points = chart->hoverPoints();
    // $0.20 is consistent with the rounded 0.01 hours times the default $20 wage.
    QCOMPARE(chart->hoverTextAt(points.at(1)), QStringLiteral("Labor Value: $0.20 estimated productivity value"));
    // The line drawing keeps its proportions at any width.
    QCOMPARE(chart->heightForWidth(680), 178);
    QCOMPARE(chart->heightForWidth(1360), 356);

    auto *detailed = find<RoiChartView>(win.panel, "roiDetailedChart0");
    // The detailed chart stays a bar chart and uses its own wording, "Hours saved".
    QCOMPARE(detailed->hoverTextAt(detailed->hoverPoints().at(0)), QStringLiteral("Hours saved: 0.01 recovered hours"));
}

// The flags are written before the Window is built, so the four collapsible panels open already
// expanded. After three QA runs and fourteen recorded wraps, the test polls until the labor value
// is above zero and the badge turns to success. It then saves panel screenshots in dark and light,
// each in standard and compact width, followed by the agents panel and each chart style.
void TestRoiDashboard::screenshots()
{
    Harness h;
    for (const auto &k : {key::managerRoiMethodologyOpen, key::managerRoiAgentsOpen, key::managerRoiCfoOpen,
                          key::managerRoiSalesOpen})
        h.store->writeFlag(k, true);
    h.store->writeJson(key::eventLog, QJsonArray{qaRun(QStringLiteral("qyuser_a"), 92, 1, 0),
                                                 qaRun(QStringLiteral("qyuser_b"), 78, 2, 1),
                                                 qaRun(QStringLiteral("qyuser_c"), 85, 0, 0)});
    Window win(h);
    for (int i = 0; i < 14; ++i)
        h.ctx.usage->recordWrap(20 + i);
    win.model().setRecipientName(QStringLiteral("Dana Ruiz"));
    win.model().setRecipientTitle(QStringLiteral("Chief Financial Officer"));
    QTRY_VERIFY(win.model().report().teamSummary.teamLaborValueSaved > 0);
    QCOMPARE(badgeOf(win.panel)->tone(), Tone::Success);
    for (const bool dark : {true, false}) {
        for (const bool compact : {false, true}) {
            win.w->frame().setDark(dark);
            win.w->frame().setCompact(compact);
            win.w->resize(compact ? QSize(900, 900) : QSize(1280, 900));
            // The short waits let the theme, density and size changes settle before each capture.
            QTest::qWait(80);
            const QString name = QStringLiteral("roi-panel-%1-%2")
                                     .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                          compact ? QStringLiteral("compact") : QStringLiteral("standard"));
            QVERIFY(QFileInfo(saveScreenshot(win.panel, name)).size() > 0);
        }
    }
    win.w->frame().setCompact(false);
    win.w->frame().setDark(true);
    win.w->resize(1280, 900);
    QTest::qWait(50);
    saveScreenshot(find(win.panel, "roiAgentsPanel"), QStringLiteral("roi-agents-dark"));
    for (const QString &mode : {QStringLiteral("bar"), QStringLiteral("line"), QStringLiteral("pie"),
                                QStringLiteral("stacked")}) {
        win.model().setChartMode(mode);
        QTest::qWait(100);
        saveScreenshot(find(win.panel, "roiImpactBox"), QStringLiteral("roi-chart-") + mode);
    }
    win.w->frame().setDark(false);
    QTest::qWait(50);
    saveScreenshot(find(win.panel, "roiImpactBox"), QStringLiteral("roi-chart-stacked-light"));
}

// QTEST_MAIN creates an application object, which the widget tests need.
QTEST_MAIN(TestRoiDashboard)
#include "TestRoiDashboard.moc"
