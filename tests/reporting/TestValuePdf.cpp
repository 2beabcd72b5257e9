// The PDF value report read back the way a reader sees it: Qt PDF opens the
// document, and each page's text, size and count are checked. The rendered
// pages are also written as PNG files under build/screenshots/ for a look.
#include "common/JsText.h"
#include "counters/AnalyticsCounters.h"
#include "reporting/PdfReport.h"
#include "reporting/PdfWriter.h"
#include "reporting/ValueFormat.h"
#include "store/SettingsStore.h"
#include "support/Fakes.h"
#include "support/TestProfile.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace qy;

namespace {

// Tests the value-report PDF in layers. First come the PDF writer's text encoder, sanitizer and
// width-based truncation and wrapping. Then whole documents are rendered by renderValuePdf from
// reports built by report() and read back through readBack. After that come the role-label and
// file-name helpers, the export action over fake file-save and event sinks, and the command-line
// tool run as a child process. kNow is a fixed UTC time, so the report id and generated date in
// the pages match on every run.
const QDateTime kNow(QDate(2025, 3, 7), QTime(10, 0), QTimeZone::utc());

// Builds a report for the given number of agents with fixed rules for its totals. With 75 agents,
// 900 wraps at 30 seconds give round2(900 × 30 / 3600) = 7.5 hours, then 150 in labor value at 20
// per hour, 649.5 monthly at 4.33 and 7794 a year.
RoiReport report(int agents)
{
    RoiReport r;
    RoiMetadata &m = r.metadata;
    m.workspaceId = QStringLiteral("acme_support");
    m.teamId = QStringLiteral("tier-1");
    m.teamDisplayName = QStringLiteral("Acme Support");
    m.department = QStringLiteral("customer_support");
    m.departmentTitle = QStringLiteral("Customer Support / Tech Support");
    m.rangeLabel = QStringLiteral("3/1/2025 → 3/7/2025");
    m.generatedAt = QStringLiteral("3/7/2025, 10:00:00 AM");
    m.configVersion = QStringLiteral("2.0");
    m.managerId = QStringLiteral("qymgr_1");
    r.formulas = RoiFormulas::standard();
    // Zero agents marks the report as having no data, which drives the empty-state text checked in
    // noAgentRows.
    r.flags.noData = agents == 0;
    RoiTeamSummary &t = r.teamSummary;
    t.activeAgents = agents;
    t.totalWraps = agents * 12;
    t.totalQaAudits = agents;
    t.avgQaScore = agents ? 86.4 : 0;
    t.totalRiskFlags = 3;
    t.totalComplianceFlags = 2;
    t.totalEnterpriseSignals = 5;
    t.totalMissingSteps = 4;
    t.totalTimeSavedHours = value::round2(t.totalWraps * 30 / 3600.0);
    t.teamLaborValueSaved = value::round2(t.totalTimeSavedHours * 20);
    t.monthlyProductivityValue = value::round2(t.teamLaborValueSaved * 4.33);
    t.annualProductivityValue = value::round2(t.monthlyProductivityValue * 12);
    for (int i = 1; i <= agents; ++i) {
        RoiAgentRow a;
        // Seat ids and device names are padded to three digits, so 7 becomes qyuser_007. Every
        // seat up to 99 therefore contains qyuser_0, the marker used to find table pages.
        a.seatUserId = QStringLiteral("qyuser_%1").arg(i, 3, 10, QLatin1Char('0'));
        a.deviceName = QStringLiteral("Desk %1").arg(i, 3, 10, QLatin1Char('0'));
        a.agentDisplayName = value::agentDisplayName(a.deviceName, a.seatUserId);
        // Only the first row is a manager; that row supplies the MANAGER label in the rendered
        // table.
        a.role = i == 1 ? QStringLiteral("manager") : QStringLiteral("agent");
        a.wrapsGenerated = 12;
        a.qaAudits = 1;
        // Scores cycle through 81..99 and then 80, risk flags through 0..2 and compliance flags
        // through 0..1.
        a.avgQaScore = 80 + i % 20;
        a.riskFlags = i % 3;
        a.complianceFlags = i % 2;
        a.totalTimeSavedHours = 0.1;
        a.laborValueSaved = 2;
        r.agentRows.append(a);
    }
    // One chart row for the whole team, carrying the team totals.
    r.chartRows.append({m.teamDisplayName, m.teamDisplayName, t.totalTimeSavedHours, t.teamLaborValueSaved, t.avgQaScore,
                        t.totalRiskFlags, t.totalComplianceFlags});
    // An empty report gets no insight line, so no Recovered 0 hours sentence can appear.
    if (agents) {
        r.insightLines = {QStringLiteral("Recovered %1 hours of documentation time in the selected range.")
                              .arg(value::fixed(t.totalTimeSavedHours, 1))};
    }
    r.departmentSummary = QStringLiteral("This report estimates operational value recovered through after-call-work "
                                         "reduction, QA visibility, troubleshooting consistency, and policy-safe "
                                         "documentation support.");
    r.disclaimers = {QStringLiteral("Productivity value reflects selected assumptions and recorded usage activity "
                                    "inside Quillary.")};
    // Fixed ledger counts; 31.4 is the value shown on the Avg wrap speed line.
    r.usageLedger.todayWraps = 4;
    r.usageLedger.weekWraps = 30;
    r.usageLedger.monthWraps = 60;
    r.usageLedger.yearWraps = 200;
    r.usageLedger.rangeWraps = t.totalWraps;
    r.usageLedger.avgWrapDurationSec = 31.4;
    return r;
}

// Collects what a reader sees. When ok is false the document failed to load and the other fields
// stay empty.
struct ReadBack
{
    int pages = 0;
    QList<QSizeF> sizes;
    QStringList text; // per page, white space collapsed
    bool ok = false;
};

ReadBack readBack(const QByteArray &bytes, const QString &pngPrefix = QString())
{
    ReadBack out;
    // Declared before doc so it is destroyed after it, since the document reads from this device.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument doc;
    doc.load(&buffer);
    // Any status other than Ready returns with ok false.
    if (doc.status() != QPdfDocument::Status::Ready)
        return out;
    out.ok = true;
    out.pages = doc.pageCount();
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QString dir = QDir(QStringLiteral(QT_TESTCASE_BUILDDIR)).filePath(QStringLiteral("screenshots"));
    for (int i = 0; i < out.pages; ++i) {
        out.sizes.append(doc.pagePointSize(i));
        out.text.append(doc.getAllText(i).text().replace(space, QStringLiteral(" ")));
        if (!pngPrefix.isEmpty()) {
            QDir().mkpath(dir);
            const QSizeF pt = doc.pagePointSize(i);
            doc.render(i, (pt * 1.5).toSize()).save(QDir(dir).filePath(QStringLiteral("%1-p%2.png").arg(pngPrefix).arg(i + 1)));
        }
    }
    return out;
}

// Writes the raw bytes to the screenshots folder under the build directory. If the file cannot be
// opened, nothing is written and no error is raised.
void keep(const QByteArray &bytes, const QString &name)
{
    const QString dir = QDir(QStringLiteral(QT_TESTCASE_BUILDDIR)).filePath(QStringLiteral("screenshots"));
    QDir().mkpath(dir);
    QFile f(QDir(dir).filePath(name));
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

} // namespace

class TestValuePdf : public QObject
{
    Q_OBJECT
private slots:
    void encodeCp1252_data();
    void encodeCp1252();
    void sanitize_data();
    void sanitize();
    void truncate();
    void document();
    void noAgentRows();
    void replacementCharacters();
    void longNamesAreCut();
    void agentRole_data();
    void agentRole();
    void fileName();
    void exportAction();
    void wageZeroRefuses();
    void cli();
};

// Each row gives the input text and the exact bytes expected.
void TestValuePdf::encodeCp1252_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ascii") << QStringLiteral("Team A") << QByteArray("Team A");
    QTest::newRow("bullet and times exist") << QStringLiteral("a • b × c")
                                            << QByteArray("a \x95 b \xD7 c");
    QTest::newRow("latin-1 and euro") << QStringLiteral("café €5 – “ok”")
                                      << QByteArray("caf\xE9 \x80" "5 \x96 \x93ok\x94");
    // The combining accent is first composed with the letter before it, so two code points become
    // one byte.
    QTest::newRow("decomposed accent composes") << QStringLiteral("Jose\u0301") << QByteArray("Jos\xE9");
    // The arrow becomes the ASCII pair -> rather than a placeholder.
    QTest::newRow("arrow") << QStringLiteral("East → West") << QByteArray("East -> West");
    // Characters outside the code page become ?, one per visible symbol: an emoji with a skin-tone
    // modifier, a joined family and a single flag each give one ?, so two flags give two.
    QTest::newRow("emoji") << QStringLiteral("Desk 😀") << QByteArray("Desk ?");
    QTest::newRow("emoji with skin tone") << QStringLiteral("👍🏽!") << QByteArray("?!");
    QTest::newRow("joined family") << QStringLiteral("👨‍👩‍👧 x") << QByteArray("? x");
    QTest::newRow("flag") << QStringLiteral("🇺🇸🇨🇦") << QByteArray("??");
    QTest::newRow("cjk") << QStringLiteral("東京") << QByteArray("??");
    // Tab, newline and other control characters each become one space.
    QTest::newRow("controls") << QStringLiteral("a\tb\nc\x01") << QByteArray("a b c ");
    // A lone surrogate, which is not a valid character, still yields exactly one ?.
    QTest::newRow("lone surrogate") << QString(QChar(0xD83D)) << QByteArray("?");
}

void TestValuePdf::encodeCp1252()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(pdf::encodeCp1252(text), bytes);
}

void TestValuePdf::sanitize_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("clean");
    // Sanitizing rewrites text to plain ASCII: arrows become to, spaces around slashes are
    // removed, bars get one space on each side, and curly quotes and long dashes become their
    // ASCII forms.
    QTest::newRow("range arrow") << QStringLiteral("3/1/2025 → 3/7/2025") << QStringLiteral("3/1/2025 to 3/7/2025");
    QTest::newRow("other arrows") << QStringLiteral("a➡b➜c") << QStringLiteral("a to b to c");
    QTest::newRow("slashes") << QStringLiteral("Customer Support / Tech Support")
                             << QStringLiteral("Customer Support/Tech Support");
    QTest::newRow("bars") << QStringLiteral("Acme|West  |  East") << QStringLiteral("Acme | West | East");
    QTest::newRow("dashes and quotes") << QStringLiteral("“Q1” – ‘draft’ — v2")
                                       << QStringLiteral("\"Q1\" - 'draft' - v2");
    // Any other non-ASCII character becomes a space; runs of spaces then collapse and the ends are
    // trimmed, leaving Desk 7.
    QTest::newRow("non-ascii to spaces") << QStringLiteral("  Desk • 7 😀 ") << QStringLiteral("Desk 7");
}

void TestValuePdf::sanitize()
{
    QFETCH(QString, text);
    QFETCH(QString, clean);
    QCOMPARE(pdf::sanitize(text), clean);
}

void TestValuePdf::truncate()
{
    pdf::PdfWriter w;
    QVERIFY(w.ok());
    // Widths below are measured with the font set here at size 10.
    w.setFont(false, 10);
    QCOMPARE(w.truncate(QStringLiteral("Short"), 200), QStringLiteral("Short"));
    // A cut result ends with an ellipsis, fits in 100, and has no space left before the ellipsis.
    const QString cut = w.truncate(QStringLiteral("A rather long workspace name that will not fit"), 100);
    QVERIFY(cut.endsWith(QStringLiteral("...")));
    QVERIFY(w.textWidth(cut) <= 100);
    QVERIFY(!cut.contains(QStringLiteral(" ...")));
    // One more character would no longer fit.
    const QString longer = QStringLiteral("A rather long workspace name that will not fit").left(cut.size() - 2) + QStringLiteral("...");
    // For a cut of n characters the kept prefix has n − 3 source characters, so left(n − 2) plus
    // the ellipsis is the next longer candidate, and it must overflow.
    QVERIFY(w.textWidth(longer) > 100 || longer.size() <= cut.size());
    // A width too small for any text still yields the bare ellipsis, not an empty string.
    QCOMPARE(w.truncate(QStringLiteral("Anything"), 3), QStringLiteral("..."));
    // Wrapping keeps every word and never passes the width.
    const QStringList lines = w.splitToWidth(QStringLiteral("alpha beta gamma delta epsilon\nzeta"), 60);
    // At width 60 the five words of the first line need at least two lines, and the newline puts
    // zeta on a line of its own.
    QVERIFY(lines.size() >= 3);
    QCOMPARE(lines.last(), QStringLiteral("zeta"));
    for (const QString &l : lines)
        QVERIFY2(w.textWidth(l) <= 60, qPrintable(l));
    // Joining with single spaces restores the input, with its newline as a space, so no word was
    // lost or split.
    QCOMPARE(lines.join(QLatin1Char(' ')), QStringLiteral("alpha beta gamma delta epsilon zeta"));
}

void TestValuePdf::document()
{
    // 75 agents exceed the table cap, so the PDF shows 70 rows and a notice about the other 5.
    const RoiReport r = report(75);
    const ValuePdf pdf = renderValuePdf(r, kNow);
    QVERIFY2(pdf.error.isEmpty(), qPrintable(pdf.error));
    QVERIFY(pdf.bytes.startsWith("%PDF-"));
    // /FlateDecode in the raw bytes shows the page streams are compressed.
    QVERIFY(pdf.bytes.contains("/FlateDecode")); // compressed page streams
    keep(pdf.bytes, QStringLiteral("value-report-75.pdf"));

    const ReadBack doc = readBack(pdf.bytes, QStringLiteral("value-report-75"));
    QVERIFY(doc.ok);
    // The page count reported by the renderer must match what the reader finds.
    QCOMPARE(doc.pages, pdf.pages);
    QVERIFY(doc.pages >= 4);
    // 612 × 792 points is a US Letter page, 8.5 × 11 inches at 72 points per inch.
    for (const QSizeF &size : doc.sizes)
        QCOMPARE(size, QSizeF(612, 792));

    const QString all = doc.text.join(QLatin1Char(' '));
    // The cover.
    QVERIFY(doc.text.at(0).contains(QStringLiteral("QUILLARY EXECUTIVE OPERATIONS")));
    QVERIFY(doc.text.at(0).contains(QStringLiteral("Operational Value Report")));
    // sanitize has turned the range arrow into to and removed the spaces around the slash in the
    // department.
    QVERIFY(doc.text.at(0).contains(QStringLiteral("Reporting Period: 3/1/2025 to 3/7/2025")));
    QVERIFY(doc.text.at(0).contains(QStringLiteral("Department: Customer Support/Tech Support")));
    QVERIFY(doc.text.at(0).contains(QStringLiteral("Config v2.0")));
    // The report id is formed from kNow's date in UTC.
    QVERIFY(doc.text.at(0).contains(QStringLiteral("Generated: 3/7/2025, 10:00:00 AM | Report ID: QLR-ROI-20250307")));
    // The running header title belongs on continuation pages only, never on the cover.
    QVERIFY(!doc.text.at(0).contains(QStringLiteral("QUILLARY OPERATIONAL VALUE REPORT")));
    // Footer on every page, running header on every continuation page.
    for (int k = 0; k < doc.pages; ++k) {
        const QString &page = doc.text.at(k);
        QVERIFY2(page.contains(QStringLiteral("Quillary")), qPrintable(page.left(200)));
        QVERIFY(page.contains(QStringLiteral("Report ID QLR-ROI-20250307")));
        QVERIFY(page.contains(QStringLiteral("Page %1 of %2").arg(k + 1).arg(doc.pages)));
        // Pages after the cover repeat the title and a team | range line.
        if (k > 0) {
            QVERIFY(page.contains(QStringLiteral("QUILLARY OPERATIONAL VALUE REPORT")));
            QVERIFY(page.contains(QStringLiteral("Acme Support | 3/1/2025 to 3/7/2025")));
        }
    }
    // Sections in order.
    const QStringList sections = {QStringLiteral("Count-Only Usage Ledger"), QStringLiteral("Executive Summary"),
                                  QStringLiteral("Executive Impact Dashboard"), QStringLiteral("Leadership View Options"),
                                  QStringLiteral("Methodology and Assumptions"), QStringLiteral("Team Summary"),
                                  QStringLiteral("Per-Agent / Device Breakdown"), QStringLiteral("Department Interpretation"),
                                  QStringLiteral("Report Notes")};
    // Each search starts where the previous section was found, so the sections must appear in this
    // order; a missing one fails with its name.
    qsizetype at = 0;
    for (const QString &s : sections) {
        const qsizetype found = all.indexOf(s, at);
        QVERIFY2(found >= 0, qPrintable(s));
        at = found;
    }
    // The 7.5 hours from report(75), formatted with one decimal and drawn as a bullet.
    QVERIFY(all.contains(QStringLiteral("• Recovered 7.5 hours of documentation time in the selected range.")));
    QVERIFY(all.contains(QStringLiteral("Time Saved Per Wrap")));
    QVERIFY(all.contains(QStringLiteral("Manual Wrap Baseline (sec) - Average Quillary Wrap Time (sec)")));
    QVERIFY(all.contains(QStringLiteral("Avg wrap speed 31.4 sec")));

    // 70 agent rows, then the callout about the other 5.
    for (int i = 1; i <= 75; ++i) {
        // Seats 001 to 070 appear; 071 to 075 do not.
        const QString seat = QStringLiteral("qyuser_%1").arg(i, 3, 10, QLatin1Char('0'));
        QCOMPARE(all.contains(seat), i <= 70);
    }
    QVERIFY(all.contains(QStringLiteral("MANAGER")));
    QVERIFY(all.contains(QStringLiteral("Table capped for readability")));
    QVERIFY(all.contains(QStringLiteral("5 additional row(s) were omitted from the PDF view. The source data remains "
                                        "available in the desktop report context.")));
    // A table that continues on a new page repeats its header row there.
    int tablePages = 0;
    // Any page that shows seat rows must also show the table's header row.
    for (const QString &page : doc.text)
        if (page.contains(QStringLiteral("qyuser_0")))
            QVERIFY2(page.contains(QStringLiteral("Device / Seat Role Wraps QA Hours Value Risk/Comp")), qPrintable(page.left(300)));
    for (const QString &page : doc.text)
        tablePages += page.contains(QStringLiteral("qyuser_0")) ? 1 : 0;
    // With 70 rows the table runs over at least two pages.
    QVERIFY(tablePages >= 2);
}

void TestValuePdf::noAgentRows()
{
    // Zero agents: no table header, fixed empty-state text and bullets, and no recovered-hours
    // line.
    const ValuePdf pdf = renderValuePdf(report(0), kNow);
    QVERIFY2(pdf.error.isEmpty(), qPrintable(pdf.error));
    keep(pdf.bytes, QStringLiteral("value-report-empty.pdf"));
    const ReadBack doc = readBack(pdf.bytes, QStringLiteral("value-report-empty"));
    QVERIFY(doc.ok);
    const QString all = doc.text.join(QLatin1Char(' '));
    QVERIFY(all.contains(QStringLiteral("No per-agent rows in this range")));
    QVERIFY(all.contains(QStringLiteral("No agent wrap activity was available for the selected range.")));
    QVERIFY(!all.contains(QStringLiteral("Device / Seat")));
    QVERIFY(all.contains(QStringLiteral("• This reporting range already contains QA activity and governance visibility.")));
    QVERIFY(all.contains(QStringLiteral("• The report is structured for enterprise review:")));
    QVERIFY(!all.contains(QStringLiteral("Recovered 0")));
}

void TestValuePdf::replacementCharacters()
{
    RoiReport r = report(2);
    // Gives an agent names containing characters the code page lacks, and the team a name made of
    // characters it has.
    r.agentRows[0].deviceName = QStringLiteral("Desk → East 😀");
    r.agentRows[0].agentDisplayName = QStringLiteral("Desk → East 😀👍🏽");
    r.metadata.teamDisplayName = QStringLiteral("Support × Billing • Ops");
    r.chartRows[0].label = QStringLiteral("Support × Billing • Ops");
    const ValuePdf pdf = renderValuePdf(r, kNow);
    QVERIFY2(pdf.error.isEmpty(), qPrintable(pdf.error));
    const ReadBack doc = readBack(pdf.bytes, QStringLiteral("value-report-glyphs"));
    QVERIFY(doc.ok);
    const QString all = doc.text.join(QLatin1Char(' '));
    // The display name's arrow became ->, and each of its two emoji clusters became one ?.
    QVERIFY(all.contains(QStringLiteral("Desk -> East ??")));
    // "•" and "×" are Helvetica characters and stay where text is not cut.
    QVERIFY(all.contains(QStringLiteral("Support × Billing • Ops")));
    // No U+FFFD and no arrow anywhere, so every unsupported character was replaced before drawing.
    QVERIFY(!all.contains(QChar(0xFFFD)));
    QVERIFY(!all.contains(QStringLiteral("→")));
}

void TestValuePdf::longNamesAreCut()
{
    RoiReport r = report(3);
    // Capital letters: wide enough to overflow the running header too.
    r.metadata.teamDisplayName = QStringLiteral("NORTHWIND GLOBAL CUSTOMER OPERATIONS DIVISION FOR ENTERPRISE PARTNERS");
    const ValuePdf pdf = renderValuePdf(r, kNow);
    const ReadBack doc = readBack(pdf.bytes);
    QVERIFY(doc.ok && doc.pages >= 2);
    // The cover's Workspace/Team line keeps the start of the name and ends it with an ellipsis.
    QVERIFY(doc.text.at(0).contains(QStringLiteral("Workspace/Team: NORTHWIND GLOBAL CUSTOMER")));
    QVERIFY(!doc.text.at(0).contains(QStringLiteral("ENTERPRISE PARTNERS")));
    QVERIFY(doc.text.at(0).contains(QStringLiteral("...")));
    // The running header on page 2 is cut as well.
    QVERIFY(doc.text.at(1).contains(QStringLiteral("NORTHWIND GLOBAL")));
    QVERIFY(doc.text.at(1).contains(QStringLiteral("...")));
}

void TestValuePdf::agentRole_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("usageRole");
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QString>("metaUserRole");
    QTest::addColumn<QString>("expected");
    // A row role of manager or agent, in any letter case, wins even against the manager id, as the
    // next row shows.
    QTest::newRow("row says manager") << "Manager" << "" << "u1" << "agent" << "MANAGER";
    QTest::newRow("row says agent") << "agent" << "" << "qymgr_1" << "manager" << "AGENT";
    // With no row role, a seatRole in the row's usage comes next.
    QTest::newRow("usage seat role") << "" << "manager" << "u1" << "agent" << "MANAGER";
    // Next, a seat id equal to the metadata's managerId.
    QTest::newRow("the manager id") << "" << "" << "qymgr_1" << "agent" << "MANAGER";
    // An unrecognized role such as lead falls through. The seat is this device's own and the
    // metadata role is manager, so the result is MANAGER.
    QTest::newRow("this manager device") << "lead" << "" << "qyuser_me" << "manager" << "MANAGER";
    QTest::newRow("this agent device") << "" << "" << "qyuser_me" << "agent" << "AGENT";
    // Otherwise the result is AGENT, even when the metadata role is manager, because the seat is
    // neither this device's nor the manager id.
    QTest::newRow("anyone else") << "" << "" << "u9" << "manager" << "AGENT";
}

void TestValuePdf::agentRole()
{
    QFETCH(QString, role);
    QFETCH(QString, usageRole);
    QFETCH(QString, userId);
    QFETCH(QString, metaUserRole);
    QFETCH(QString, expected);
    RoiAgentRow row;
    row.role = role;
    row.seatUserId = userId;
    if (!usageRole.isEmpty())
        row.usage.insert(QStringLiteral("seatRole"), usageRole);
    RoiMetadata md;
    md.managerId = QStringLiteral("qymgr_1");
    md.generatedUserId = QStringLiteral("qyuser_me");
    md.userRole = metaUserRole;
    QCOMPARE(valuePdfAgentRole(row, md), expected);
}

void TestValuePdf::fileName()
{
    RoiReport r;
    r.metadata.departmentTitle = QStringLiteral("Customer Support / Tech Support");
    r.metadata.rangeLabel = QStringLiteral("3/1/2025 → 3/7/2025");
    // Each run of characters that are not letters or digits, in the department title and the range
    // label, becomes a single underscore.
    QCOMPARE(valuePdfFileName(r),
             QStringLiteral("Quillary_Operational_Value_Report_Customer_Support_Tech_Support_3_1_2025_3_7_2025.pdf"));
    // An empty title and range fall back to department and range.
    QCOMPARE(valuePdfFileName(RoiReport()), QStringLiteral("Quillary_Operational_Value_Report_department_range.pdf"));
    // 23:30 at five hours behind UTC is 04:30 UTC the next day, so the id carries the day after
    // the local date.
    QCOMPARE(valuePdfReportId(QDateTime(QDate(2025, 3, 7), QTime(23, 30), QTimeZone(-5 * 3600))),
             QStringLiteral("QLR-ROI-20250308"));
}

void TestValuePdf::exportAction()
{
    // Real store and counters, with a fake file save and event sink that record what the export
    // does.
    test::TestProfile profile;
    SettingsStore store(profile.settingsPath());
    AnalyticsCounters counters(store, [] { return kNow; });
    test::FakeFileSave files;
    test::FakeEventSink events;
    AppContext ctx;
    ctx.store = &store;
    ctx.analytics = &counters;
    ctx.fileSave = &files;
    ctx.events = &events;
    ctx.now = [] { return kNow; };

    // waitFor drives the coroutine to completion on the test thread.
    const TextExportOutcome out = QCoro::waitFor(exportValuePdf(ctx, report(3)));
    QVERIFY2(out.ok, qPrintable(out.error));
    QCOMPARE(out.notice, QStringLiteral("Operational value PDF exported."));
    QCOMPARE(files.saves.size(), 1);
    QCOMPARE(files.last().name,
             QStringLiteral("Quillary_Operational_Value_Report_Customer_Support_Tech_Support_3_1_2025_3_7_2025.pdf"));
    QCOMPARE(files.last().mimeType, QStringLiteral("application/pdf"));
    QVERIFY(readBack(files.last().content).ok);
    // A successful export raises the exports counter once and sends one manager-scope event with
    // the workspace, department and agent count.
    QCOMPARE(counters.current().value(QLatin1String("exports")).toInt(), 1);
    QCOMPARE(events.events.size(), 1);
    QCOMPARE(events.events.at(0).scope, QStringLiteral("manager"));
    QCOMPARE(events.events.at(0).action, QStringLiteral("roi_pdf_export"));
    const QJsonObject details = events.events.at(0).details;
    QCOMPARE(details.value(QLatin1String("workspaceId")).toString(), QStringLiteral("acme_support"));
    // The event keeps the department title unsanitized, spaces around the slash included.
    QCOMPARE(details.value(QLatin1String("department")).toString(), QStringLiteral("Customer Support / Tech Support"));
    QCOMPARE(details.value(QLatin1String("activeAgents")).toDouble(), 3.0);

    // A failed save leaves nothing counted.
    files.fail = true;
    // The fake file save now refuses, and its message becomes the outcome's error.
    const TextExportOutcome failed = QCoro::waitFor(exportValuePdf(ctx, report(3)));
    QVERIFY(!failed.ok && !failed.cancelled);
    QCOMPARE(failed.error, QStringLiteral("Saving was refused."));
    // The counter and the event count are unchanged from the first export.
    QCOMPARE(counters.current().value(QLatin1String("exports")).toInt(), 1);
    QCOMPARE(events.events.size(), 1);
}

void TestValuePdf::wageZeroRefuses()
{
    RoiReport r = report(3);
    r.assumptions.hourlyWage = 0;
    // The renderer itself refuses a zero wage: no bytes, only the error.
    const ValuePdf pdf = renderValuePdf(r, kNow);
    QVERIFY(pdf.bytes.isEmpty());
    QCOMPARE(pdf.error, QStringLiteral("Average hourly wage must be greater than 0 before exporting a PDF report."));

    test::TestProfile profile;
    SettingsStore store(profile.settingsPath());
    test::FakeFileSave files;
    AppContext ctx;
    ctx.store = &store;
    ctx.fileSave = &files;
    // The export passes on the renderer's error, and the empty saves list shows no save was
    // attempted.
    const TextExportOutcome out = QCoro::waitFor(exportValuePdf(ctx, r));
    QVERIFY(!out.ok && !out.cancelled);
    QCOMPARE(out.error, QStringLiteral("Average hourly wage must be greater than 0 before exporting a PDF report."));
    QVERIFY(files.saves.isEmpty());
}

void TestValuePdf::cli()
{
    // Runs only when the CLI path is given in the environment.
    if (qEnvironmentVariableIsEmpty("QUILLARY_CLI"))
        QSKIP("QUILLARY_CLI is not set (run through ctest)");
    QTemporaryDir dir;
    // A fixed locale and time zone make date handling in the child repeatable. Each run waits up
    // to 60 s and returns the exit code and standard error.
    auto run = [](const QStringList &args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
        env.insert(QStringLiteral("TZ"), QStringLiteral("America/New_York"));
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("QUILLARY_CLI"), args);
        p.waitForFinished(60000);
        return std::make_pair(p.exitCode(), p.readAllStandardError());
    };
    const QString ledgerPath = dir.filePath(QStringLiteral("ledger.json"));
    QFile ledger(ledgerPath);
    QVERIFY(ledger.open(QIODevice::WriteOnly));
    // One unsynced ledger entry: a 75-second baseline, 30 measured, 45 saved and 25 cents of
    // value.
    ledger.write(R"([{"id":"local_wrap_1","timestamp":"2025-03-04T15:00:00.000Z","dateKey":"2025-03-04",
      "weekKey":"WEEK-2025-03-03","monthKey":"2025-03","yearKey":"2025","workspaceId":"acme_west","teamId":"support",
      "seatUserId":"qyuser_1","deviceId":"dev-1","deviceName":"Desk 4","role":"agent","wrapCount":1,
      "wrapDurationSec":30,"manualBaselineSec":75,"measuredWrapSec":30,"timeSavedSec":45,"laborValueCents":25,
      "synced":false}])");
    ledger.close();
    const QString out = dir.filePath(QStringLiteral("report.pdf"));
    // --now pins the clock, and --recipient-name adds a Prepared For line and label on the cover.
    const auto ok = run({QStringLiteral("value-pdf"), QStringLiteral("--ledger-file"), ledgerPath, QStringLiteral("--out"),
                         out, QStringLiteral("--recipient-name"), QStringLiteral("Dana Ruiz"), QStringLiteral("--now"),
                         QStringLiteral("2025-03-04T12:00:00")});
    QCOMPARE(ok.first, 0);
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const ReadBack doc = readBack(file.readAll());
    QVERIFY(doc.ok);
    QVERIFY(doc.text.at(0).contains(QStringLiteral("Prepared For: Dana Ruiz")));
    QVERIFY(doc.text.at(0).contains(QStringLiteral("PREPARED FOR")));
    QVERIFY(doc.text.at(0).contains(QStringLiteral("Report ID: QLR-ROI-20250304")));
    // In the agent table the device name and seat id are joined by a bullet.
    QVERIFY(doc.text.join(QLatin1Char(' ')).contains(QStringLiteral("Desk 4 • qyuser_1")));

    const QString configPath = dir.filePath(QStringLiteral("config.json"));
    QFile config(configPath);
    QVERIFY(config.open(QIODevice::WriteOnly));
    // A config with a zero wage must make the tool fail.
    config.write(R"({"hourlyWage":0})");
    config.close();
    const QString refused = dir.filePath(QStringLiteral("refused.pdf"));
    const auto bad = run({QStringLiteral("value-pdf"), QStringLiteral("--config-file"), configPath, QStringLiteral("--out"),
                          refused, QStringLiteral("--now"), QStringLiteral("2025-03-04T12:00:00")});
    // Exit code 1 for the refused export, with the renderer's message on standard error and no
    // output file left behind.
    QCOMPARE(bad.first, 1);
    QVERIFY(bad.second.contains("Average hourly wage must be greater than 0 before exporting a PDF report."));
    QVERIFY(!QFile::exists(refused));
    // --out is required.
    QCOMPARE(run({QStringLiteral("value-pdf"), QStringLiteral("--now"), QStringLiteral("2025-03-04T12:00:00")}).first, 2);
}

QTEST_GUILESS_MAIN(TestValuePdf)
#include "TestValuePdf.moc"
