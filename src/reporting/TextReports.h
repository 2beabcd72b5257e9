#pragma once
// The ROI numbers as plain text: the operational value report (the whole ROI
// report object), the procurement packet (how the product handles AI, data
// and governance, with the headline value), the dashboard's short preview
// lines and risk visibility, the export file names, and the two export
// actions that save them through the file-save interface.

#include "context/AppContext.h"
#include "reporting/RoiReport.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace qy {

// Everything of the packet that is not in the report object.
struct ProcurementInputs
{
    QString workspace;        // the workspace field as typed
    QString industryPresetLabel; // empty when none is selected
    QString configVersion = QStringLiteral("1.0"); // display form
    QString configSource = QStringLiteral("local");
    bool remoteConfig = false;
    QString provider;         // provider id; empty when none is configured
    QString model;
    QString baseUrl;
    bool pinConfigured = false;
    bool kioskMode = false;
    QString policyPackText;
    QString policySourceMode; // "manual", "file_stack", "url_stack"
    bool managerQaPatch = true;
    bool adminEventLog = true;
    bool managerEventLog = true;
};

// The operational value report: lines joined by line feeds, no trailing line
// feed; `now` stands in for a missing generation time.
QString operationalValueReport(const RoiReport &report, const QDateTime &now);
QString procurementPacket(const RoiReport &report, const ProcurementInputs &inputs, const QDateTime &now);

// The report's audience: its recipient, else the metadata's, trimmed.
RoiRecipient reportRecipient(const RoiReport &report);
// The report's department summary, else the standard framing of its department.
QString departmentInterpretation(const RoiReport &report);

// 0–100: risk, compliance and missing-step signals per audit.
int riskVisibility(const RoiReport &report);
// The dashboard's "Executive readout": at most 4 lines.
QStringList previewLines(const RoiReport &report);

// "Quillary_Operational_Value_Report_{range}.txt"
QString operationalReportFileName(const RoiReport &report);
// "Quillary_Procurement_Packet_{workspace slug}.txt"
QString procurementPacketFileName(const QString &workspace);

// The packet inputs as the stored settings give them (the configuration
// version, its source and the Policy Pack's source mode live elsewhere: the
// caller fills them in).
ProcurementInputs procurementInputsFromStore(const SettingsStore &store);

// The outcome of an export action: a success notice, or the error text (the
// screen shows it in the error line and as "Uh oh — {error}"), or a save
// dialog the user cancelled (nothing to show).
struct TextExportOutcome
{
    bool ok = false;
    bool cancelled = false;
    QString notice;
    QString error;
};

// The analytics `exports` counter + 1; a counter that cannot be stored does
// not undo the export that was saved.
void countReportExport(AppContext &ctx);

// "Export TXT": saves the report as UTF-8 text through ctx.fileSave, counts
// the export and records `roi_txt_export`.
TextExportOutcome exportOperationalValueReport(AppContext &ctx, const RoiReport &report);
// "Export Procurement Packet": the same for the packet
// (`procurement_packet_export`).
TextExportOutcome exportProcurementPacket(AppContext &ctx, const RoiReport &report, const ProcurementInputs &inputs);

} // namespace qy
