#pragma once
// The value report as a designed, multi-page PDF for finance and leadership:
// a dark cover, key-figure cards, the count-only usage ledger, an executive
// summary, bar, line and pie views, the methodology tables, the team summary,
// the per-agent table, the department interpretation and report notes, with
// a running header on continuation pages and a footer with the report id and
// page numbers on every page. Drawn from the ROI report object alone.

#include "context/AppContext.h"
#include "reporting/RoiReport.h"
#include "reporting/TextReports.h"

#include <QCoro/QCoroTask>
#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace qy {

namespace valuepdf {
// The per-agent table stays readable: later rows are summarised in a callout.
inline constexpr int maxAgentRows = 70;
inline constexpr int maxChartRows = 6;

inline constexpr QLatin1String wageMessage("Average hourly wage must be greater than 0 before exporting a PDF report.");
inline constexpr QLatin1String failedMessage("PDF export failed.");
inline constexpr QLatin1String exportedNotice("Operational value PDF exported.");
inline constexpr QLatin1String mimeType("application/pdf");
} // namespace valuepdf

// "QLR-ROI-" and the UTC date of now as YYYYMMDD.
QString valuePdfReportId(const QDateTime &now);
// "Quillary_Operational_Value_Report_{department slug}_{range slug}.pdf".
QString valuePdfFileName(const RoiReport &report);
// "MANAGER" or "AGENT" for a row of the per-agent table.
QString valuePdfAgentRole(const RoiAgentRow &row, const RoiMetadata &metadata);

struct ValuePdf
{
    QByteArray bytes; // the finished document; empty on failure
    QString error;    // why there is none
    int pages = 0;
};

// Checks (the PDF writer starts; the effective wage is above 0), then draws
// the whole document. Pure and thread-safe: the export runs it off the UI
// thread. now gives the report id's date.
ValuePdf renderValuePdf(const RoiReport &report, const QDateTime &now);

// "Export PDF": renders off the UI thread, offers the file through
// ctx.fileSave, then counts the export and records `roi_pdf_export`. A
// cancelled save dialog reports nothing.
QCoro::Task<TextExportOutcome> exportValuePdf(AppContext &ctx, RoiReport report);

} // namespace qy
