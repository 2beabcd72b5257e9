// The value texts built from the ROI report: the three narratives, the
// operational value report, the procurement packet, the preview lines, the
// file names and the two text exports.
#include "common/JsText.h"
#include "counters/AnalyticsCounters.h"
#include "reporting/TextReports.h"
#include "reporting/ValueNarratives.h"
#include "store/SettingsStore.h"
#include "support/TestProfile.h"

#include <QtTest>

using namespace qy;

namespace {

// A fixed clock shared by the report builders, the analytics counters and the export context, so
// dated output and the last-wrap time in the data rows come out the same on every run.
const QDateTime kNow(QDate(2025, 3, 4), QTime(12, 0));

// A report with the given team figures (the texts read only the object).
RoiReport report(double wraps, double hours = 0, double value = 0)
{
    // Builds a report from the three team figures. The monthly figure is value × 4.33 and the
    // annual figure is that × 12, so value 0.2 gives 0.866 and then 10.392 (printed as $10.39),
    // and value 20 gives 1,039.2 (printed as $1,039.20). noData is set only when wraps is zero.
    RoiReport r;
    r.metadata.workspaceId = QStringLiteral("Acme Support");
    r.metadata.department = QStringLiteral("customer_support");
    r.metadata.departmentTitle = QStringLiteral("Customer Support / Tech Support");
    r.metadata.rangeLabel = QStringLiteral("3/1/2025 → 3/7/2025");
    r.metadata.generatedAt = QStringLiteral("3/4/2025, 12:00:00 PM");
    r.metadata.configVersion = QStringLiteral("1.0");
    r.formulas = RoiFormulas::standard();
    r.teamSummary.totalWraps = wraps;
    r.teamSummary.totalTimeSavedHours = hours;
    r.teamSummary.teamLaborValueSaved = value;
    r.teamSummary.monthlyProductivityValue = value * 4.33;
    r.teamSummary.annualProductivityValue = value * 4.33 * 12;
    r.flags.noData = wraps == 0;
    return r;
}

RoiAgentRow agent()
{
    // One agent row with a single wrap and Low tiers. operationalReport checks that each of these
    // fields shows up in the indented per-agent block.
    RoiAgentRow row;
    row.seatUserId = QStringLiteral("qyuser_1");
    row.deviceName = QStringLiteral("Desk 4");
    row.agentDisplayName = QStringLiteral("Desk 4 • qyuser_1");
    row.wrapsGenerated = 1;
    row.productivityTier = QStringLiteral("Low");
    row.riskTier = QStringLiteral("Low");
    return row;
}

// Stands in for the file dialog and disk. It records what would have been written so the tests can
// compare it with the generated text.
class MemoryFileSave : public FileSave
{
public:
    QString name, mime, error;
    QByteArray content;
    bool cancel = false;
    // Cancel is checked before error, so a cancelled save returns nullopt without touching e even
    // when an error is set. A failed or cancelled save leaves the previously recorded name,
    // content and mime in place. Only a successful save records them and returns a path under
    // /tmp.
    std::optional<QString> save(const QString &n, const QByteArray &c, const QString &m, QString *e) override
    {
        if (cancel)
            return std::nullopt;
        if (!error.isEmpty()) {
            if (e)
                *e = error;
            return std::nullopt;
        }
        name = n;
        content = c;
        mime = m;
        return QStringLiteral("/tmp/") + n;
    }
};

// Collects logged events in two parallel lists, so details[i] belongs to actions[i]. The first
// argument is ignored.
class MemoryEvents : public EventSink
{
public:
    QStringList actions;
    QList<QJsonObject> details;
    void logEvent(const QString &, const QString &action, const QJsonObject &d) override
    {
        actions.append(action);
        details.append(d);
    }
};

} // namespace

class TestValueTexts : public QObject
{
    Q_OBJECT
private slots:
    void headline();
    void cfoSummary();
    void salesStory();
    void noDataNarratives();
    void operationalReport();
    void reportRecipientAndLastWrap_data();
    void reportRecipientAndLastWrap();
    void procurementPacket();
    void previewAndRisk();
    void fileNames();
    void exports();
};

void TestValueTexts::headline()
{
    // A zero-wrap report has noData set, and the headline switches to the fallback sentence
    // instead of quoting figures.
    QCOMPARE(valueHeadline(report(0)),
             QStringLiteral("Not enough managed activity exists yet to compute an operational value headline."));
    // 0.01 hours is 0.6 minutes, and the expected text shows it as "1 minute". The annual figure
    // 0.2 × 4.33 × 12 = 10.392 is shown as $10.39.
    RoiReport one = report(1, 0.01, 0.2);
    QCOMPARE(valueHeadline(one),
             QStringLiteral("Quillary reduced documentation time across 1 wrap, recovering 1 minute and an estimated "
                            "$0.20 in equivalent productivity value in the selected range. Annualized projection: "
                            "$10.39."));
    // With the projection turned off, the annualized sentence is dropped and the headline ends at
    // the range phrase.
    one.assumptions.includeAnnualProjection = false;
    QVERIFY(valueHeadline(one).endsWith(QLatin1String("in the selected range.")));
}

void TestValueTexts::cfoSummary()
{
    RoiReport r = report(120, 1, 20);
    // Baseline and measured seconds are set explicitly here, and both appear verbatim in the
    // second line of the summary.
    r.assumptions.baselineSec = 75;
    r.assumptions.measuredWrapSec = 45;
    r.teamSummary.totalRiskFlags = 1;
    r.recipient.title = QStringLiteral("Chief Financial Officer");
    QCOMPARE(qy::cfoSummary(r),
             QStringLiteral("For: Chief Financial Officer\n"
                            "In Customer Support / Tech Support, Quillary reduced documented wrap time from 75 seconds "
                            "to 45 seconds per wrap in the selected range (3/1/2025 → 3/7/2025).\n"
                            "That translated into 1.0 hour recovered across 120 wraps, worth an estimated $20.00 based "
                            "on an hourly wage assumption of $20.00 and a labor multiplier of 1.00.\n"
                            "Using the same assumptions, the model projects $1,039.20 in annualized productivity value.\n"
                            "Governance context remained visible, with 1 risk flag and 0 compliance flags captured for "
                            "manager review.\n"
                            "This figure is best read as capacity recovery and equivalent labor value that helps "
                            "leadership understand documentation efficiency, QA visibility, and staffing impact."));
    // Adding a name turns the "For:" line into name • title. A nonzero QA average adds a QA
    // sentence whose percent is rounded, so 84.6 becomes 85%. Turning the projection off replaces
    // the annualized line at index 3.
    r.recipient.name = QStringLiteral("Dana Ruiz");
    r.teamSummary.avgQaScore = 84.6;
    r.assumptions.includeAnnualProjection = false;
    const QStringList lines = qy::cfoSummary(r).split(QLatin1Char('\n'));
    QCOMPARE(lines[0], QStringLiteral("For: Dana Ruiz • Chief Financial Officer"));
    QCOMPARE(lines[3], QStringLiteral("Annualized projection is currently disabled, so the model is intentionally "
                                      "limited to observed-range value only."));
    QVERIFY(lines[4].startsWith(QLatin1String("Average QA performance in the same window was 85%,")));
}

void TestValueTexts::salesStory()
{
    // The department title is cleared, so the story falls back to "the selected department". The
    // 75 and 45 seconds are not set in this test, so they come from the report's default
    // assumptions.
    RoiReport r = report(1, 0.01, 0.2);
    r.metadata.departmentTitle.clear();
    const QStringList lines = qy::salesStory(r).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 5); // no QA sentence while the average is 0
    QCOMPARE(lines[0], QStringLiteral("Sales-ready value story"));
    QCOMPARE(lines[1], QStringLiteral("Quillary cut after-call documentation from 75 seconds to 45 seconds per wrap for "
                                      "the selected department."));
    QVERIFY(lines[2].contains(QLatin1String("across 1 wrap, equal to an estimated $0.20")));
    // The CFO summary also leaves out its QA sentence while the average is zero.
    QVERIFY(!qy::cfoSummary(r).contains(QLatin1String("QA performance")));
}

void TestValueTexts::noDataNarratives()
{
    const RoiReport r = report(0);
    QCOMPARE(qy::cfoSummary(r),
             QStringLiteral("CFO-ready summary\n\nNot enough managed activity exists in the selected range to support a "
                            "finance-facing productivity claim yet.\nOnce more manager audits are logged, this section "
                            "will summarize time recovered, equivalent labor value, visible assumptions, and governance "
                            "context for Customer Support / Tech Support."));
    const QStringList sales = qy::salesStory(r).split(QLatin1Char('\n'));
    // The no-data sales story is four lines, and the second is empty: a blank line separating the
    // heading from the fallback text.
    QCOMPARE(sales.size(), 4);
    QCOMPARE(sales[1], QString());
}

void TestValueTexts::operationalReport()
{
    // Team wraps but no agent rows: the no-activity lines.
    const QString text = operationalValueReport(report(3, 0.03, 0.5), kNow);
    const QStringList lines = text.split(QLatin1Char('\n'));
    // The banner is 36 equals signs, and the report title sits on the next line.
    QCOMPARE(lines[0], QString(36, QLatin1Char('=')));
    QCOMPARE(lines[1], QStringLiteral("QUILLARY OPERATIONAL VALUE REPORT"));
    // The text is joined without a trailing newline, so the last element of the split is the final
    // disclaimer rather than an empty string.
    QVERIFY(!text.endsWith(QLatin1Char('\n')));
    const qsizetype summary = lines.indexOf(QStringLiteral("EXECUTIVE SUMMARY"));
    // Each section heading is underlined with dashes of the same length; "EXECUTIVE SUMMARY" has
    // 17 characters.
    QCOMPARE(lines[summary + 1], QStringLiteral("-----------------"));
    QCOMPARE(lines[summary + 2], QStringLiteral("Not enough activity exists in the selected range to compute a full "
                                                "operational value report."));
    const qsizetype perAgent = lines.indexOf(QStringLiteral("PER-AGENT BREAKDOWN"));
    QCOMPARE(lines[perAgent + 2], QStringLiteral("No agent activity available for this range."));
    // With no recipient, the Prepared For line uses the leadership default and the upper-case
    // recipient section is omitted altogether.
    QVERIFY(lines.contains(QStringLiteral("Prepared For: Leadership review")));
    QVERIFY(!lines.contains(QStringLiteral("PREPARED FOR")));
    QVERIFY(lines.contains(QStringLiteral("- Estimated productivity value reflects selected assumptions and observed "
                                          "usage activity.")));
    QCOMPARE(lines.last(), QStringLiteral("- Values shown are not guaranteed accounting savings."));

    // With a row: its block, indented.
    RoiReport withRow = report(1, 0.01, 0.25);
    // The row's block starts with "Agent 1", so numbering starts at one. Each field is indented
    // two spaces, and the block ends with a blank line after Coaching Concentration.
    RoiAgentRow row = agent();
    row.topCoachingCategory = QStringLiteral("Compliance");
    row.laborValueSaved = 0.25;
    withRow.agentRows = {row};
    withRow.teamSummary.avgQaScore = 88.5;
    const QString full = operationalValueReport(withRow, kNow);
    // The summary figures are joined with " | ". Value is shown to cents, hours to two decimals
    // and the QA average to one decimal with a percent sign.
    QVERIFY(full.contains(QLatin1String("Estimated productivity value recovered: $0.25 | Time saved: 0.01 hours | "
                                        "Average QA score: 88.5%\n")));
    QVERIFY(full.contains(QStringLiteral("Agent 1: Desk 4 • qyuser_1\n  Device Name: Desk 4\n  Seat User ID: qyuser_1\n"
                                        "  Wrap Count: 1\n")));
    QVERIFY(full.contains(QLatin1String("  Labor Value Saved: $0.25\n")));
    QVERIFY(full.contains(QLatin1String("  Risk Tier: Low\n  Coaching Concentration: Compliance\n\n")));
}

void TestValueTexts::reportRecipientAndLastWrap_data()
{
    // Data-driven columns. present lists whole lines that must appear exactly. absent lists
    // prefixes that no line may start with.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("lastWrap");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    // The title's padding is removed by jsTrim in the test body, giving "CFO". Both this 2019
    // stamp and the unreadable one are expected to print n/a. The third row, stamped at kNow, is
    // printed through localDateTimeText.
    QTest::newRow("title only, wrap in 2019")
        << "" << " CFO " << "2019-12-31T12:00:00.000Z"
        << QStringList{"Prepared For: CFO", "PREPARED FOR", "Recipient Title: CFO", "Last Wrap At: n/a"}
        << QStringList{"Executive Contact: "};
    // With a name, the Prepared For line joins name and title with " | ", and an Executive Contact
    // line appears. The first row, which has no name, checks that this line is absent.
    QTest::newRow("name and title, unreadable time")
        << "Dana" << "CFO" << "soon"
        << QStringList{"Prepared For: Dana | CFO", "Executive Contact: Dana", "Recipient Title: CFO",
                       "Last Wrap At: n/a"}
        << QStringList{};
    QTest::newRow("no recipient, a real time")
        << "" << "" << isoUtcMs(kNow)
        << QStringList{"Prepared For: Leadership review", QStringLiteral("Last Wrap At: ") + localDateTimeText(kNow)}
        << QStringList{"PREPARED FOR"};
}

void TestValueTexts::reportRecipientAndLastWrap()
{
    QFETCH(QString, name);
    QFETCH(QString, title);
    QFETCH(QString, lastWrap);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    RoiReport r = report(1);
    // Trimming happens here before the report is built, mirroring how callers pass trimmed
    // recipient fields.
    r.recipient.name = jsTrim(name);
    r.recipient.title = jsTrim(title);
    r.usageLedger.lastWrapAt = lastWrap;
    const QStringList lines = operationalValueReport(r, kNow).split(QLatin1Char('\n'));
    for (const QString &p : present)
        QVERIFY2(lines.contains(p), qPrintable(p));
    // Checking startsWith on every line means an Executive Contact line with any value at all
    // fails the row.
    for (const QString &a : absent)
        for (const QString &line : lines)
            QVERIFY2(!line.startsWith(a), qPrintable(line));
}

void TestValueTexts::procurementPacket()
{
    // 0.05 hours is 3 minutes, as the Recovered Time line expects. Two active agents and four
    // wraps are echoed as counts.
    RoiReport r = report(4, 0.05, 1);
    r.teamSummary.activeAgents = 2;
    ProcurementInputs in;
    in.workspace = QStringLiteral("  Acme West ");
    in.provider = QStringLiteral("custom");
    in.baseUrl = QStringLiteral("https://ai.internal.example");
    // 12,345 characters of policy text: the length is printed with a thousands separator, which
    // depends on the en-US locale set before the packet is built.
    in.policyPackText = QString(12345, QLatin1Char('p'));
    in.policySourceMode = QStringLiteral("file_stack");
    in.kioskMode = true;
    // The locale must be set before procurementPacket runs, because the number formatting in the
    // packet reads it.
    setUserLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString text = qy::procurementPacket(r, in, kNow);
    const QStringList lines = text.split(QLatin1Char('\n'));
    QCOMPARE(lines[1], QStringLiteral("QUILLARY PROCUREMENT PACKET"));
    // The padded workspace is printed trimmed, and the "custom" provider is shown with a
    // descriptive label. Fields left empty in the inputs appear as "Not configured" or "Not
    // selected".
    for (const char *expected :
         {"Workspace: Acme West", "Industry Preset: Not selected", "Remote Config: Disabled / local cache",
          "Configured Provider: Custom (Enterprise / Internal AI)", "Configured Model / Deployment: Not configured",
          "Endpoint Status: Custom endpoint configured", "Manager/Admin PIN: Not configured", "Kiosk Mode: Enabled",
          "Policy Pack: 12,345 characters loaded (file_stack)", "Active Agents in Report: 2",
          "Total Wraps / Audits Counted: 4", "Estimated Productivity Value: $1.00", "Recovered Time: 3 minutes",
          "AI + DATA HANDLING SUMMARY"})
        QVERIFY2(lines.contains(QString::fromUtf8(expected)), expected);
    const qsizetype heading = lines.indexOf(QStringLiteral("ADMIN + GOVERNANCE CONTROLS"));
    // The underline must match the heading's length. The ternary gives an empty expected string if
    // the heading is missing, so the comparison fails instead of indexing out of range.
    QCOMPARE(lines[heading + 1], QString(heading > 0 ? lines[heading].size() : 0, QLatin1Char('-')));
    QVERIFY(text.endsWith(QLatin1String("not guaranteed accounting savings.")));

    in.provider = QStringLiteral("openai");
    // Whitespace-only policy text counts as not loaded. A provider other than custom is printed as
    // given and reports a provider endpoint.
    in.policyPackText = QStringLiteral("   ");
    const QString other = qy::procurementPacket(r, in, kNow);
    QVERIFY(other.contains(QLatin1String("\nConfigured Provider: openai\n")));
    QVERIFY(other.contains(QLatin1String("\nEndpoint Status: Provider endpoint configured\n")));
    QVERIFY(other.contains(QLatin1String("\nPolicy Pack: Not loaded\n")));
}

void TestValueTexts::previewAndRisk()
{
    // A report with audits but no wraps. The expected visibility is 50 here and 100 in the full
    // report below, while a report with no flags gives 0.
    RoiReport r = report(0);
    r.teamSummary.totalQaAudits = 1;
    r.teamSummary.totalRiskFlags = 2;
    r.teamSummary.totalComplianceFlags = 1;
    r.teamSummary.totalMissingSteps = 3;
    QCOMPARE(riskVisibility(r), 50);
    // When QA audits exist without wraps, the first preview line explains that ROI needs completed
    // wraps.
    QCOMPARE(previewLines(r).first(), QStringLiteral("QA activity exists (1 audit), but productivity ROI needs completed "
                                                     "wrap activity before time and labor value become meaningful."));
    QCOMPARE(riskVisibility(report(0)), 0);
    // An empty report yields exactly one preview line.
    QCOMPARE(previewLines(report(0)),
             QStringList{QStringLiteral("No managed activity is available yet, so this preview is showing the reporting "
                                        "structure before real usage data arrives.")});

    RoiReport all = report(120, 1, 20);
    all.teamSummary.totalQaAudits = 1;
    all.teamSummary.avgQaScore = 90;
    all.teamSummary.totalRiskFlags = 30;
    const QStringList lines = previewLines(all);
    // Four lines: value, QA, risk and annual projection. Only the first, third and fourth are
    // checked word for word.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QStringLiteral("This range captured 120 wraps, recovering 1.0 hour and $20.00 in estimated "
                                      "productivity value under the visible assumptions."));
    QCOMPARE(lines[2], QStringLiteral("Risk visibility is active at 100%, based on risk, compliance, and missing-step "
                                      "signals that managers can coach against."));
    QVERIFY(lines[3].startsWith(QLatin1String("Annualized capacity estimate: $1,039.20.")));
}

void TestValueTexts::fileNames()
{
    // Slashes in the range label become underscores, and the arrow with its surrounding spaces
    // becomes a single underscore.
    QCOMPARE(operationalReportFileName(report(1)),
             QStringLiteral("Quillary_Operational_Value_Report_3_1_2025_3_7_2025.txt"));
    RoiReport unlabelled = report(1);
    unlabelled.metadata.rangeLabel.clear();
    // An empty range label falls back to "range" in the file name.
    QCOMPARE(operationalReportFileName(unlabelled), QStringLiteral("Quillary_Operational_Value_Report_range.txt"));
    // Spaces and parentheses become single underscores, with no trailing underscore left by the
    // closing parenthesis.
    QCOMPARE(procurementPacketFileName(QStringLiteral("Acme Support (East)")),
             QStringLiteral("Quillary_Procurement_Packet_Acme_Support_East.txt"));
    // An empty workspace falls back to "workspace".
    QCOMPARE(procurementPacketFileName(QString()), QStringLiteral("Quillary_Procurement_Packet_workspace.txt"));
}

void TestValueTexts::exports()
{
    // A temporary profile supplies the settings file, and the counters read the fixed clock so
    // their period matches kNow.
    test::TestProfile profile;
    SettingsStore store(profile.settingsPath());
    AnalyticsCounters counters(store, [] { return kNow; });
    MemoryFileSave files;
    MemoryEvents events;
    // The context wires the in-memory file save and event sink, so each export's side effects can
    // be inspected directly.
    AppContext ctx;
    ctx.store = &store;
    ctx.fileSave = &files;
    ctx.events = &events;
    ctx.analytics = &counters;
    ctx.now = [] { return kNow; };

    RoiReport r = report(1, 0.01, 0.2);
    // A non-ASCII workspace checks that the saved bytes are UTF-8: decoding them must give back
    // exactly the generated report text.
    r.metadata.workspaceId = QStringLiteral("Café");
    const TextExportOutcome txt = exportOperationalValueReport(ctx, r);
    QVERIFY(txt.ok);
    QCOMPARE(txt.notice, QStringLiteral("Operational value TXT report exported."));
    QCOMPARE(files.name, QStringLiteral("Quillary_Operational_Value_Report_3_1_2025_3_7_2025.txt"));
    QCOMPARE(files.mime, QStringLiteral("text/plain;charset=utf-8"));
    QVERIFY(!files.content.startsWith("\xEF\xBB\xBF")); // no byte-order mark
    QCOMPARE(QString::fromUtf8(files.content), operationalValueReport(r, kNow));
    // Each successful export logs one event, whose details carry the department title.
    QCOMPARE(events.actions, QStringList{QStringLiteral("roi_txt_export")});
    QCOMPARE(events.details[0].value(QLatin1String("department")).toString(),
             QStringLiteral("Customer Support / Tech Support"));
    // The exports counter goes up once per successful export, whichever kind.
    QCOMPARE(counters.current().value(QLatin1String("exports")).toInt(), 1);

    ProcurementInputs in;
    in.workspace = QStringLiteral("Acme Support (East)");
    // The packet reuses the same context. The fake's recorded name is overwritten with the
    // packet's file name.
    const TextExportOutcome packet = exportProcurementPacket(ctx, r, in);
    QVERIFY(packet.ok);
    QCOMPARE(packet.notice, QStringLiteral("Procurement packet exported."));
    QCOMPARE(files.name, QStringLiteral("Quillary_Procurement_Packet_Acme_Support_East.txt"));
    QCOMPARE(events.actions.last(), QStringLiteral("procurement_packet_export"));
    QCOMPARE(counters.current().value(QLatin1String("exports")).toInt(), 2);

    // A save error comes back in the outcome's error field and marks it not ok.
    files.error = QStringLiteral("Disk full.");
    const TextExportOutcome failed = exportOperationalValueReport(ctx, r);
    QVERIFY(!failed.ok);
    QCOMPARE(failed.error, QStringLiteral("Disk full."));
    files.error.clear();
    // A cancelled save is reported as cancelled, with no error text.
    files.cancel = true;
    const TextExportOutcome cancelled = exportProcurementPacket(ctx, r, in);
    QVERIFY(!cancelled.ok && cancelled.cancelled && cancelled.error.isEmpty());
    // Neither the failed nor the cancelled export moved the counter or logged an event, so both
    // stay at their values after the two successes.
    QCOMPARE(counters.current().value(QLatin1String("exports")).toInt(), 2);
    QCOMPARE(events.actions.size(), 2);
}

// Runs the tests without creating a GUI application, since nothing here needs widgets.
QTEST_GUILESS_MAIN(TestValueTexts)
#include "TestValueTexts.moc"
