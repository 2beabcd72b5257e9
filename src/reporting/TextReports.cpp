/*
 * Turns an RoiReport into two plain-text documents, the operational value report and the
 * procurement packet, and also builds the short preview lines and the risk-visibility percentage.
 * It derives export file names and gathers the packet's settings from the SettingsStore. Each
 * export builds its text first, then saves it through ctx.fileSave. Only after a successful save
 * does it count the export in analytics and log a manager event, so a failed or cancelled save
 * leaves no counter or log entry behind. The clock, file saver, analytics and event log all come
 * from AppContext, and any of them may be absent.
 */
#include "reporting/TextReports.h"

#include "common/JsText.h"
#include "counters/AnalyticsCounters.h"
#include "counters/PeriodKeys.h"
#include "gateway/ProviderGateway.h"
#include "reporting/ValueFormat.h"
#include "store/FeatureFlags.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"
#include "workspace/IndustryPresets.h"

#include <cmath>

namespace qy {
namespace {

// Banner line of 36 '=' characters, placed above and below each document's title.
const QString kRule(36, QLatin1Char('='));

// Underlines the title with as many dashes as it has characters, so "TEAM TOTALS" (11 characters)
// gets 11 dashes.
void heading(QStringList &lines, const QString &title)
{
    lines << title << QString(title.size(), QLatin1Char('-'));
}

// Whitespace-only input counts as missing. The trimmed text is returned, not the original, while
// the fallback is returned exactly as given.
QString orText(const QString &value, const QString &fallback)
{
    const QString t = jsTrim(value);
    return t.isEmpty() ? fallback : t;
}

QString n(double x) { return value::numberText(x); }

QString yesNo(bool on) { return on ? QStringLiteral("Yes") : QStringLiteral("No"); }
QString enabled(bool on) { return on ? QStringLiteral("Enabled") : QStringLiteral("Disabled"); }

} // namespace

// Fields set directly on the recipient win, and the metadata recipient fields are used only when
// those are blank. For example, an empty recipient.title with a metadata title of "  Ops Lead "
// yields "Ops Lead".
RoiRecipient reportRecipient(const RoiReport &r)
{
    RoiRecipient rec;
    rec.name = orText(r.recipient.name, jsTrim(r.metadata.recipientName));
    rec.title = orText(r.recipient.title, jsTrim(r.metadata.recipientTitle));
    return rec;
}

// A non-blank departmentSummary is returned untrimmed. Otherwise the department is matched exactly
// against the sales, finance and healthcare constants, and anything else, including an empty
// department, gets the general operations wording.
QString departmentInterpretation(const RoiReport &r)
{
    if (!jsTrim(r.departmentSummary).isEmpty())
        return r.departmentSummary;
    const QString &d = r.metadata.department;
    if (d == roi::sales)
        return QStringLiteral("This report frames recovered documentation time as additional selling or follow-up "
                              "capacity, with optional revenue opportunity shown only when organization-supplied "
                              "assumptions exist.");
    if (d == roi::finance)
        return QStringLiteral("This report frames value as documentation efficiency, audit-readiness support, and "
                              "reduced rework exposure rather than direct booked revenue.");
    if (d == roi::healthcare)
        return QStringLiteral("This report frames value as documentation support, note consistency, escalation "
                              "visibility, and compliance-aware workflow support rather than clinical or billing "
                              "guarantees.");
    return QStringLiteral("This report frames value as after-call-work reduction, documentation consistency, QA "
                          "visibility, and policy-guided note support for day-to-day operations.");
}

namespace {

// "n/a" for a missing or unreadable time, and for one before 2020 (no wrap
// of ours can be that old).
QString lastWrapText(const QString &value)
{
    const auto ms = period::parseUsageTime(QStringView(value));
    if (!ms)
        return QStringLiteral("n/a");
    // The year check uses the local-time date of the parsed instant, so the 2020 cutoff is judged
    // in the machine's time zone.
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(*ms);
    if (t.date().year() < 2020)
        return QStringLiteral("n/a");
    return localDateTimeText(t);
}

// A blank formula string in the report falls back to the matching text from
// RoiFormulas::standard().
QString formulaOr(const QString &value, const QString &standard) { return orText(value, standard); }

} // namespace

// Sections are always written in this fixed order. now is used only when metadata.generatedAt is
// blank, so a stored generation time is reported as given.
QString operationalValueReport(const RoiReport &r, const QDateTime &now)
{
    const RoiMetadata &m = r.metadata;
    const RoiTeamSummary &t = r.teamSummary;
    const RoiAssumptions &a = r.assumptions;
    const RoiRecipient rec = reportRecipient(r);
    QStringList lines;
    lines << kRule << QStringLiteral("QUILLARY OPERATIONAL VALUE REPORT") << kRule << QString();
    lines << QStringLiteral("Workspace: ") + orText(m.workspaceId, QStringLiteral("default"));
    lines << QStringLiteral("Department: ") + orText(m.departmentTitle, QStringLiteral("Customer Support / Tech Support"));
    lines << QStringLiteral("Report Range: ") + orText(m.rangeLabel, QStringLiteral("Selected range"));
    lines << QStringLiteral("Generated: ") + orText(m.generatedAt, localDateTimeText(now));
    lines << QStringLiteral("Config Version: ") + orText(m.configVersion, QStringLiteral("1.0"));
    // The header line joins name and title with " | " when a recipient exists. The separate
    // PREPARED FOR section below is written only in that case, and each of its two lines only when
    // its field is non-empty.
    lines << QStringLiteral("Prepared For: ")
            + (rec.isSet() ? rec.joined(QStringLiteral(" | ")) : QStringLiteral("Leadership review"));
    lines << QString();

    if (rec.isSet()) {
        heading(lines, QStringLiteral("PREPARED FOR"));
        if (!rec.name.isEmpty())
            lines << QStringLiteral("Executive Contact: ") + rec.name;
        if (!rec.title.isEmpty())
            lines << QStringLiteral("Recipient Title: ") + rec.title;
        lines << QStringLiteral("Report Use: Leadership review / operational value discussion") << QString();
    }

    heading(lines, QStringLiteral("EXECUTIVE SUMMARY"));
    // Both agent rows and a non-zero wrap total are required. With either missing, the summary
    // shows the "not enough activity" message instead of value figures.
    if (r.agentRows.isEmpty() || t.totalWraps == 0)
        lines << QStringLiteral("Not enough activity exists in the selected range to compute a full operational value "
                                "report.");
    else
        lines << QStringLiteral("Estimated productivity value recovered: %1 | Time saved: %2 hours | Average QA score: %3%")
                     .arg(value::currency(t.teamLaborValueSaved), value::fixed(t.totalTimeSavedHours, 2),
                          n(t.avgQaScore));
    lines << QString();

    heading(lines, QStringLiteral("INPUTS USED"));
    lines << QStringLiteral("Manual Wrap Baseline (sec): ") + n(a.baselineSec)
          << QStringLiteral("Average Quillary Wrap Time (sec): ") + n(a.measuredWrapSec)
          << QStringLiteral("Average Hourly Wage: ") + value::currency(a.hourlyWage)
          << QStringLiteral("Labor Multiplier: ") + value::fixed(a.laborMultiplier, 2)
          << QStringLiteral("Workdays Per Month: ") + value::fixed(a.workdaysPerMonth, 1)
          << QStringLiteral("Include Annual Projection: ") + yesNo(a.includeAnnualProjection)
          << QStringLiteral("Include QA / Risk Section: ") + yesNo(a.includeQaRiskSection)
          << QStringLiteral("Include Per-Agent Breakdown: ") + yesNo(a.includePerAgentBreakdown) << QString();

    const RoiFormulas standard = RoiFormulas::standard();
    heading(lines, QStringLiteral("FORMULA DEFINITIONS"));
    lines << QStringLiteral("Time Saved Per Wrap = ") + formulaOr(r.formulas.timeSavedPerWrap, standard.timeSavedPerWrap)
          << QStringLiteral("Total Time Saved = ") + formulaOr(r.formulas.totalTimeSaved, standard.totalTimeSaved)
          << QStringLiteral("Labor Value Saved = ") + formulaOr(r.formulas.laborValueSaved, standard.laborValueSaved)
          << QStringLiteral("Monthly Productivity Value = ")
                 + formulaOr(r.formulas.monthlyProductivityValue, standard.monthlyProductivityValue)
          << QStringLiteral("Annual Productivity Value = ")
                 + formulaOr(r.formulas.annualProductivityValue, standard.annualProductivityValue)
          << QString();

    heading(lines, QStringLiteral("TEAM TOTALS"));
    lines << QStringLiteral("Active Agents: ") + n(t.activeAgents) << QStringLiteral("Total Wraps: ") + n(t.totalWraps)
          << QStringLiteral("Total QA Audits: ") + n(t.totalQaAudits)
          << QStringLiteral("Average QA Score: ") + n(t.avgQaScore) + QLatin1Char('%')
          << QStringLiteral("Total Time Saved (hours): ") + value::fixed(t.totalTimeSavedHours, 2)
          << QStringLiteral("Team Labor Value Saved: ") + value::currency(t.teamLaborValueSaved)
          << QStringLiteral("Monthly Productivity Value: ") + value::currency(t.monthlyProductivityValue)
          << QStringLiteral("Annual Productivity Value: ") + value::currency(t.annualProductivityValue)
          << QStringLiteral("Total Risk Flags: ") + n(t.totalRiskFlags)
          << QStringLiteral("Total Compliance Flags: ") + n(t.totalComplianceFlags)
          << QStringLiteral("Total Enterprise Signals: ") + n(t.totalEnterpriseSignals)
          << QStringLiteral("Total Missing Steps: ") + n(t.totalMissingSteps) << QString();

    const RoiUsageLedger &l = r.usageLedger;
    heading(lines, QStringLiteral("COUNT-ONLY USAGE LEDGER"));
    // A blank ledger privacy value falls back to roi::privacyLabel.
    lines << QStringLiteral("Privacy Mode: ") + orText(l.privacy, QString(roi::privacyLabel))
          << QStringLiteral("No transcripts, generated notes, customer names, API keys, or ticket bodies are stored in "
                            "the usage ledger.")
          << QStringLiteral("Today Wraps: ") + n(l.todayWraps) << QStringLiteral("This Week Wraps: ") + n(l.weekWraps)
          << QStringLiteral("This Month Wraps: ") + n(l.monthWraps)
          << QStringLiteral("This Year Wraps: ") + n(l.yearWraps)
          << QStringLiteral("Selected Range Wraps: ") + n(l.rangeWraps > 0 ? l.rangeWraps : t.totalWraps)
          << QStringLiteral("Average Wrap Duration: ")
                 + value::fixed(l.avgWrapDurationSec > 0 ? l.avgWrapDurationSec : a.measuredWrapSec, 1)
                 + QStringLiteral(" sec")
          << QStringLiteral("Last Wrap At: ") + lastWrapText(l.lastWrapAt) << QString();

    heading(lines, QStringLiteral("PER-AGENT BREAKDOWN"));
    if (r.agentRows.isEmpty()) {
        lines << QStringLiteral("No agent activity available for this range.") << QString();
    } else {
        // Pre-incremented inside the loop, so agents are numbered from 1 in report order.
        int i = 0;
        for (const RoiAgentRow &row : r.agentRows) {
            lines << QStringLiteral("Agent %1: %2").arg(QString::number(++i), row.agentDisplayName);
            lines << QStringLiteral("  Device Name: ") + orText(row.deviceName, QStringLiteral("Device not labeled"))
                  << QStringLiteral("  Seat User ID: ") + orText(row.seatUserId, QStringLiteral("Unassigned"))
                  << QStringLiteral("  Wrap Count: ") + n(row.wrapsGenerated)
                  << QStringLiteral("  QA Audits: ") + n(row.qaAudits)
                  << QStringLiteral("  Average QA Score: ") + n(row.avgQaScore) + QLatin1Char('%')
                  << QStringLiteral("  Risk Flags: ") + n(row.riskFlags)
                  << QStringLiteral("  Compliance Flags: ") + n(row.complianceFlags)
                  << QStringLiteral("  Enterprise Signals: ") + n(row.enterpriseSignals)
                  << QStringLiteral("  Missing Steps: ") + n(row.missingSteps)
                  << QStringLiteral("  Time Saved Hours: ") + value::fixed(row.totalTimeSavedHours, 2)
                  << QStringLiteral("  Labor Value Saved: ") + value::currency(row.laborValueSaved)
                  << QStringLiteral("  Productivity Tier: ") + orText(row.productivityTier, QStringLiteral("Low"))
                  << QStringLiteral("  Risk Tier: ") + orText(row.riskTier, QStringLiteral("Low"));
            // The coaching line is added only when the category is non-blank after trimming. It is
            // written untrimmed.
            if (!jsTrim(row.topCoachingCategory).isEmpty())
                lines << QStringLiteral("  Coaching Concentration: ") + row.topCoachingCategory;
            lines << QString();
        }
    }

    heading(lines, QStringLiteral("DEPARTMENT INTERPRETATION"));
    lines << departmentInterpretation(r) << QString();

    heading(lines, QStringLiteral("LEADERSHIP INSIGHTS"));
    // When there are no insight lines, a single default line is written and the loop below adds
    // nothing. When there are lines, the default is skipped. The disclaimers section follows the
    // same rule.
    if (r.insightLines.isEmpty())
        lines << QStringLiteral("- Not enough activity exists yet to compute leadership insights for this range.");
    for (const QString &line : r.insightLines)
        lines << QStringLiteral("- ") + line;
    lines << QString();

    heading(lines, QStringLiteral("DISCLAIMERS"));
    if (r.disclaimers.isEmpty())
        lines << QStringLiteral("- Estimated productivity value reflects selected assumptions and observed usage activity.")
              << QStringLiteral("- Values shown are not guaranteed accounting savings.");
    for (const QString &line : r.disclaimers)
        lines << QStringLiteral("- ") + line;
    // Lines are joined with '\n', with no trailing newline after the last disclaimer.
    return lines.join(QLatin1Char('\n'));
}

// Unlike the operational report, "Generated" here always uses now and ignores
// metadata.generatedAt.
QString procurementPacket(const RoiReport &r, const ProcurementInputs &in, const QDateTime &now)
{
    const RoiTeamSummary &t = r.teamSummary;
    QStringList lines;
    lines << kRule << QStringLiteral("QUILLARY PROCUREMENT PACKET") << kRule << QString();
    lines << QStringLiteral("Generated: ") + localDateTimeText(now)
          << QStringLiteral("Workspace: ")
                 + orText(in.workspace, orText(r.metadata.workspaceId, QStringLiteral("default")))
          << QStringLiteral("Industry Preset: ") + orText(in.industryPresetLabel, QStringLiteral("Not selected"))
          << QStringLiteral("Config Version: ") + orText(in.configVersion, QStringLiteral("1.0"))
          << QStringLiteral("Config Source: ") + orText(in.configSource, QStringLiteral("local"))
          << QStringLiteral("Remote Config: ")
                 + (in.remoteConfig ? QStringLiteral("Enabled") : QStringLiteral("Disabled / local cache"))
          << QString();

    const QString provider = jsTrim(in.provider);
    // A custom provider is shown with a fixed label instead of its id. The endpoint line only
    // states whether a base URL exists, custom or not, and never writes the URL itself.
    const bool custom = provider == provider::custom;
    QString providerText = provider.isEmpty() ? QStringLiteral("Not configured") : provider;
    if (custom)
        providerText = QStringLiteral("Custom (Enterprise / Internal AI)");
    QString endpoint = QStringLiteral("No custom endpoint configured");
    if (!jsTrim(in.baseUrl).isEmpty())
        endpoint = custom ? QStringLiteral("Custom endpoint configured") : QStringLiteral("Provider endpoint configured");
    heading(lines, QStringLiteral("AI + DATA HANDLING SUMMARY"));
    lines << QStringLiteral("Quillary does not include or host a shared AI model for the customer.")
          << QStringLiteral("The customer controls the AI provider, API key, model/deployment, and provider-side data "
                            "handling.")
          << QStringLiteral("Quillary sends transcript text only to the AI provider configured by the organization in "
                            "the desktop app.")
          << QStringLiteral("Quillary is designed as a desktop workflow tool and does not require Quillary-hosted "
                            "transcript storage for normal wrap generation.")
          << QStringLiteral("Configured Provider: ") + providerText
          << QStringLiteral("Configured Model / Deployment: ") + orText(in.model, QStringLiteral("Not configured"))
          << QStringLiteral("Endpoint Status: ") + endpoint
          << QStringLiteral("API keys are handled by the desktop secure store path used by the app and are not "
                            "included in this packet.")
          << QString();

    // The policy pack length is counted after trimming. Surrounding whitespace does not count, and
    // a whitespace-only pack reads "Not loaded".
    const qsizetype packLength = jsTrim(in.policyPackText).size();
    heading(lines, QStringLiteral("ADMIN + GOVERNANCE CONTROLS"));
    lines << QStringLiteral("Manager/Admin PIN: ")
                 + (in.pinConfigured ? QStringLiteral("Configured") : QStringLiteral("Not configured"))
          << QStringLiteral("Kiosk Mode: ") + enabled(in.kioskMode)
          << (packLength > 0 ? QStringLiteral("Policy Pack: %1 characters loaded (%2)")
                                   .arg(groupedLocale(double(packLength)),
                                        orText(in.policySourceMode, QStringLiteral("manual")))
                             : QStringLiteral("Policy Pack: Not loaded"))
          << QStringLiteral("Manager QA Patch Feature: ") + enabled(in.managerQaPatch)
          << QStringLiteral("Admin Event Log Feature: ") + enabled(in.adminEventLog)
          << QStringLiteral("Manager Event Log Feature: ") + enabled(in.managerEventLog) << QString();

    heading(lines, QStringLiteral("OPERATIONAL VALUE SUMMARY"));
    lines << QStringLiteral("Department: ")
                 + orText(r.metadata.departmentTitle, QStringLiteral("Customer Support / Tech Support"))
          << QStringLiteral("Report Range: ") + orText(r.metadata.rangeLabel, QStringLiteral("Selected range"))
          << QStringLiteral("Active Agents in Report: ") + n(t.activeAgents)
          << QStringLiteral("Total Wraps / Audits Counted: ") + n(t.totalWraps)
          << QStringLiteral("Average QA Score: ") + n(t.avgQaScore) + QLatin1Char('%')
          << QStringLiteral("Estimated Productivity Value: ") + value::currency(t.teamLaborValueSaved)
          << QStringLiteral("Recovered Time: ") + value::durationHours(t.totalTimeSavedHours) << QString();

    heading(lines, QStringLiteral("RESPONSIBILITY NOTES"));
    lines << QStringLiteral("This packet is a buyer/procurement summary, not a legal, HIPAA, SOC 2, tax, or financial "
                            "certification.")
          << QStringLiteral("Customer organization remains responsible for AI provider approval, transcript handling "
                            "policy, retention policy, access controls, and regulated-environment review.")
          << QStringLiteral("ROI values are estimates based on customer-visible assumptions and recorded activity, not "
                            "guaranteed accounting savings.");
    return lines.join(QLatin1Char('\n'));
}

// Weights each risk flag 10, each compliance flag 12 and each missing step 6, divides by the audit
// count (at least 1), caps at 100 and rounds. For example, 3 risk, 1 compliance and 2 missing over
// 10 audits gives (30+12+12)/10 = 5.4, which becomes 5. Zero audits with 2 risk flags gives 20.
int riskVisibility(const RoiReport &report)
{
    const RoiTeamSummary &t = report.teamSummary;
    const double r = t.totalRiskFlags, c = t.totalComplianceFlags, m = t.totalMissingSteps;
    // With no audits and no flags there is nothing to measure, so the result is 0 rather than a
    // ratio.
    if (t.totalQaAudits <= 0 && r == 0 && c == 0 && m == 0)
        return 0;
    const double audits = std::max(1.0, t.totalQaAudits);
    const double v = std::min(100.0, (r * 10 + c * 12 + m * 6) / audits);
    // The final max keeps a negative weighted sum from producing a negative percentage.
    return int(std::max(0.0, jsRound(v)));
}

// Builds one opening line, then up to three conditional lines for QA health, risk and the annual
// projection. It returns at most four lines.
QStringList previewLines(const RoiReport &report)
{
    const RoiTeamSummary &t = report.teamSummary;
    QStringList lines;
    // Cases are tested in order: no wraps but some audits gives the QA-only message, no wraps and
    // no audits gives the structure-preview message, and any wraps give the captured-value
    // summary.
    if (t.totalWraps == 0 && t.totalQaAudits > 0)
        lines << QStringLiteral("QA activity exists (%1), but productivity ROI needs completed wrap activity before "
                                "time and labor value become meaningful.")
                     .arg(value::countText(t.totalQaAudits, QStringLiteral("audit"), QStringLiteral("audits")));
    else if (t.totalWraps == 0)
        lines << QStringLiteral("No managed activity is available yet, so this preview is showing the reporting "
                                "structure before real usage data arrives.");
    else
        lines << QStringLiteral("This range captured %1, recovering %2 and %3 in estimated productivity value under "
                                "the visible assumptions.")
                     .arg(value::countText(t.totalWraps, QStringLiteral("wrap"), QStringLiteral("wraps")),
                          value::durationHours(t.totalTimeSavedHours), value::currency(t.teamLaborValueSaved));
    if (t.avgQaScore > 0)
        lines << QStringLiteral("QA health is %1%, which lets leadership compare speed gains against quality instead "
                                "of treating faster documentation as the only win.")
                     .arg(n(t.avgQaScore));
    const int risk = riskVisibility(report);
    // A positive risk score reports its percentage. A zero score with audits reports low risk.
    // With neither, no risk line is added.
    if (risk > 0)
        lines << QStringLiteral("Risk visibility is active at %1%, based on risk, compliance, and missing-step signals "
                                "that managers can coach against.")
                     .arg(risk);
    else if (t.totalQaAudits > 0)
        lines << QStringLiteral("Risk visibility is currently low, meaning the selected range has little detected "
                                "risk/compliance pressure.");
    // The annual line appears only when the projection is included and the annual value is above
    // zero.
    if (report.assumptions.includeAnnualProjection && t.annualProductivityValue > 0)
        lines << QStringLiteral("Annualized capacity estimate: %1. Use this as planning context for staffing, QA, and "
                                "capacity discussions.")
                     .arg(value::currency(t.annualProductivityValue));
    return lines.mid(0, 4);
}

// A blank range label becomes "range". Otherwise the untrimmed label is passed to underscoreRuns.
QString operationalReportFileName(const RoiReport &report)
{
    const QString range = jsTrim(report.metadata.rangeLabel).isEmpty() ? QStringLiteral("range")
                                                                         : report.metadata.rangeLabel;
    return QStringLiteral("Quillary_Operational_Value_Report_") + value::underscoreRuns(range) + QStringLiteral(".txt");
}

// fileNameSlug gets "workspace" as its fallback for a workspace that yields no usable slug.
QString procurementPacketFileName(const QString &workspace)
{
    return QStringLiteral("Quillary_Procurement_Packet_") + value::fileNameSlug(workspace, QStringLiteral("workspace"))
        + QStringLiteral(".txt");
}

// Reads the packet's settings directly from the store. The preset label is set only when the
// stored id matches a known preset. The provider is normalised. The model defaults to
// "gpt-5-nano". The PIN counts as configured whenever the stored text is non-empty.
ProcurementInputs procurementInputsFromStore(const SettingsStore &store)
{
    ProcurementInputs in;
    in.workspace = store.readText(key::workspaceId, QStringLiteral("default"));
    if (const IndustryPreset *preset = findIndustryPreset(store.readText(key::industryPreset)))
        in.industryPresetLabel = preset->label;
    in.remoteConfig = store.readFlag(key::remoteEnabled);
    in.provider = normalizeProvider(store.readText(key::provider));
    in.model = store.readText(key::model, QStringLiteral("gpt-5-nano"));
    in.baseUrl = store.readText(key::baseUrl);
    in.pinConfigured = !store.readText(key::rolePin).isEmpty();
    in.kioskMode = store.readFlag(key::kioskMode);
    in.policyPackText = store.readText(key::policyText);
    // A missing or non-object cache becomes an empty QJsonObject, so the feature flags are built
    // from an empty "features" object.
    const QJsonObject document = store.readJson(key::managedConfigCache).toObject();
    const FeatureFlags flags = FeatureFlags::fromFeatures(document.value(QLatin1String("features")).toObject());
    in.managerQaPatch = flags.managerQaPatch;
    in.adminEventLog = flags.adminEventLog;
    in.managerEventLog = flags.managerEventLog;
    return in;
}

namespace {

// Offers the text as a UTF-8 file (no byte-order mark). A cancelled save
// dialog is not a failure: nothing happens and nothing is reported.
bool saveText(AppContext &ctx, const QString &name, const QString &text, const QString &fallbackError,
              TextExportOutcome &out)
{
    // Without a file-save service the given fallback message is reported, and cancelled stays
    // false so the caller sees a real failure.
    if (!ctx.fileSave) {
        out.error = fallbackError;
        return false;
    }
    QString error;
    const auto saved = ctx.fileSave->save(name, text.toUtf8(), QStringLiteral("text/plain;charset=utf-8"), &error);
    if (saved)
        return true;
    // A failed save with no error text is treated as a user cancel. ok stays false in both cases,
    // and only the cancelled flag tells the two apart.
    out.cancelled = error.isEmpty();
    out.error = error;
    return false;
}

} // namespace

// Called only after a successful save. A missing analytics service is skipped silently.
void countReportExport(AppContext &ctx)
{
    if (!ctx.analytics)
        return;
    try {
        ctx.analytics->countExport();
    } catch (...) {
        // A counter that could not be stored does not undo a saved export.
    }
}

TextExportOutcome exportOperationalValueReport(AppContext &ctx, const RoiReport &report)
{
    // ctx.now, when set, supplies the clock used for the report's Generated line; otherwise the
    // current local time is used.
    const QDateTime now = ctx.now ? ctx.now() : QDateTime::currentDateTime();
    TextExportOutcome out;
    // On failure saveText has already filled out, so returning here skips counting, the notice and
    // event logging.
    if (!saveText(ctx, operationalReportFileName(report), operationalValueReport(report, now),
                  QStringLiteral("TXT export failed."), out))
        return out;
    countReportExport(ctx);
    out.ok = true;
    out.notice = QStringLiteral("Operational value TXT report exported.");
    // The logged event carries only the workspace id, the department title and the active agent
    // count, not report text.
    if (ctx.events)
        ctx.events->logEvent(QStringLiteral("manager"), QStringLiteral("roi_txt_export"),
                             QJsonObject{{QStringLiteral("workspaceId"), report.metadata.workspaceId},
                                         {QStringLiteral("department"), report.metadata.departmentTitle},
                                         {QStringLiteral("activeAgents"), report.teamSummary.activeAgents}});
    return out;
}

TextExportOutcome exportProcurementPacket(AppContext &ctx, const RoiReport &report, const ProcurementInputs &inputs)
{
    const QDateTime now = ctx.now ? ctx.now() : QDateTime::currentDateTime();
    TextExportOutcome out;
    // The file name uses the input workspace only, while the packet's Workspace line also falls
    // back to the report's workspaceId.
    if (!saveText(ctx, procurementPacketFileName(inputs.workspace), procurementPacket(report, inputs, now),
                  QStringLiteral("Procurement packet export failed."), out))
        return out;
    countReportExport(ctx);
    out.ok = true;
    out.notice = QStringLiteral("Procurement packet exported.");
    // Logged after counting, with the workspace id and the chosen industry preset label as its
    // only details.
    if (ctx.events)
        ctx.events->logEvent(QStringLiteral("manager"), QStringLiteral("procurement_packet_export"),
                             QJsonObject{{QStringLiteral("workspaceId"), report.metadata.workspaceId},
                                         {QStringLiteral("industryPreset"), inputs.industryPresetLabel}});
    return out;
}

} // namespace qy
