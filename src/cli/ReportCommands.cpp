// quillary-cli commands for the usage ledger, the ROI report and its texts:
// the stored JSON forms in, the reports out, so figures can be produced and
// checked from a terminal. No command reads the clock: --now is the moment,
// a local date-time in the process's time zone.
#include "cli/CliCommand.h"
#include "common/JsText.h"
#include "counters/AnalyticsCounters.h"
#include "counters/PeriodKeys.h"
#include "qa/QaHistory.h"
#include "reporting/PdfReport.h"
#include "reporting/RoiReport.h"
#include "reporting/TextReports.h"
#include "reporting/UsageLedger.h"
#include "reporting/UsageReport.h"
#include "reporting/ValueNarratives.h"
#include "store/JsonText.h"

#include <QSaveFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

namespace qy::cli {
namespace {

// Every command goes through load, which parses the options, requires --now and turns it into a
// QDateTime via localNow, reads up to four optional JSON files and fills a Loaded. The run
// functions then build the local usage report or the ROI report from that Loaded and write JSON,
// text or a PDF file. roiReportOf calls localReport, so the ROI report is built on the same usage
// report that usage-report prints. The identity used for the reports comes from the first ledger
// entry, and report commands can override the workspace and recipient fields. Exit codes are
// usageError's for bad options or --now, and 1 for a bad file or a failed PDF.
constexpr const char *kPeriodKeysUsage = "period-keys --now YYYY-MM-DDTHH:MM[:SS]";
constexpr const char *kUsageReportUsage = "usage-report [--ledger-file F] [--config-file F] --now T";
constexpr const char *kRoiReportUsage =
    "roi-report [--ledger-file F] [--config-file F] [--history-file F] [--counters-file F] --now T";
constexpr const char *kValueReportUsage =
    "value-report [roi-report options] [--recipient-name N] [--recipient-title T] [--workspace W] --now T";
constexpr const char *kPacketUsage =
    "procurement-packet [roi-report options] [--recipient-name N] [--recipient-title T] [--workspace W] --now T";
constexpr const char *kValuePdfUsage =
    "value-pdf [roi-report options] [--recipient-name N] [--recipient-title T] [--workspace W] --out F --now T";
constexpr const char *kNarrativesUsage =
    "narratives [roi-report options] [--recipient-name N] [--recipient-title T] [--workspace W] --now T";

// Option names shared by load and the run functions, so each is spelled in one place.
const QString kNow = QStringLiteral("now");
const QString kLedger = QStringLiteral("ledger-file");
const QString kConfig = QStringLiteral("config-file");
const QString kHistory = QStringLiteral("history-file");
const QString kCounters = QStringLiteral("counters-file");
const QString kRecipientName = QStringLiteral("recipient-name");
const QString kRecipientTitle = QStringLiteral("recipient-title");
const QString kWorkspace = QStringLiteral("workspace");
const QString kOut = QStringLiteral("out");

// A local date-time without an offset ("2025-03-04T02:59:00"); none otherwise.
std::optional<QDateTime> localNow(const QString &text)
{
    // Checks the shape before parsing: date, T, hours and minutes, optional seconds with an
    // optional one to three digit fraction; a trailing Z or offset fails, so "2025-03-04T02:59"
    // passes and "2025-03-04T02:59Z" does not. fromString then rejects shapes with impossible
    // values, such as month 13.
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}(:\\d{2}(\\.\\d{1,3})?)?$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        return std::nullopt;
    return t;
}

// Everything a report command needs, filled by load in one pass.
struct Loaded
{
    QDateTime now;
    QList<UsageLedgerEntry> ledger;
    RoiConfig config;
    QJsonArray history;
    QJsonObject counters;
    IdentityValues identity;
    // Set only for report commands that were given --workspace.
    std::optional<QString> workspace;
    // Values of the options a command required, keyed by option name; load fills it only with
    // those names.
    QHash<QString, QString> required; // command-specific options
};

// The JSON of a file option; the fallback when the option is absent. A file
// that cannot be read or is not JSON is an error of the action.
std::optional<QJsonValue> jsonFile(const Options &opts, const QString &option, const QJsonValue &fallback)
{
    // Unlike the QaCommands loader, any kind of JSON is accepted here; each caller converts or
    // falls back for the kind it needs.
    if (!opts.has(option))
        return fallback;
    const QString path = opts.value(option);
    const auto text = readTextFile(path);
    if (!text) {
        writeStderr(QStringLiteral("Cannot read ") + path + QLatin1Char('\n'));
        return std::nullopt;
    }
    const auto parsed = parseAnyJson(*text);
    if (!parsed) {
        writeStderr(path + QStringLiteral(" is not valid JSON\n"));
        return std::nullopt;
    }
    return *parsed;
}

// 0 when loaded; else the exit code.
int load(const QStringList &args, const QStringList &fileOptions, bool reportOptions, const char *usage, Loaded &out,
         const QStringList &required = {})
{
    // Valued options are the file options, the required ones and --now, plus the three recipient
    // and workspace options when reportOptions is set.
    QStringList valued = fileOptions + required;
    valued << kNow;
    if (reportOptions)
        valued << kRecipientName << kRecipientTitle << kWorkspace;
    const auto opts = Options::parse(args, valued, {});
    if (!opts || !opts->has(kNow))
        return usageError(usage);
    // A required option that is missing or empty is a usage error; value-pdf without --out, for
    // example.
    for (const QString &option : required) {
        if (opts->value(option).isEmpty())
            return usageError(usage);
        out.required.insert(option, opts->value(option));
    }
    const auto now = localNow(opts->value(kNow));
    if (!now)
        return usageError(usage);
    out.now = *now;

    const auto ledger = jsonFile(*opts, kLedger, QJsonArray());
    const auto config = jsonFile(*opts, kConfig, QJsonObject());
    const auto history = jsonFile(*opts, kHistory, QJsonArray());
    const auto counters = jsonFile(*opts, kCounters, QJsonObject());
    // All four files are loaded before the check, so each bad file prints its own message before
    // the exit with 1.
    if (!ledger || !config || !history || !counters)
        return 1;
    out.ledger = usage::readLedger(*ledger);
    out.config = RoiConfig::fromJson(*config);
    // A history file holding something other than an array reaches qaRunsOf as an empty array.
    out.history = qaRunsOf(history->toArray());
    // The absent fallback is an empty object, which passes isObject, so a fresh record keyed to
    // the week of --now is made only when the file holds JSON of another kind.
    out.counters = counters->isObject() ? counters->toObject()
                                        : AnalyticsCounters::freshRecord(period::currentWeekKey(out.now));

    // This device is the one that wrote the newest ledger entry.
    IdentityValues &id = out.identity;
    // The first entry is taken as the newest, so the ledger is read as newest-first; an empty
    // ledger leaves the identity as default-constructed.
    if (!out.ledger.isEmpty()) {
        const UsageLedgerEntry &newest = out.ledger.first();
        id.userId = newest.seatUserId;
        id.deviceId = newest.deviceId;
        id.deviceName = newest.deviceName;
        id.role = newest.role;
        // An empty team or workspace id becomes "default".
        id.teamId = newest.teamId.isEmpty() ? QStringLiteral("default") : newest.teamId;
        id.workspaceId = newest.workspaceId.isEmpty() ? QStringLiteral("default") : newest.workspaceId;
        id.managerId = newest.managerId;
    }
    if (reportOptions) {
        // Runs after the ledger values are copied, so --workspace overrides the ledger's workspace
        // id.
        if (opts->has(kWorkspace)) {
            out.workspace = opts->value(kWorkspace);
            id.workspaceId = *out.workspace;
        }
        if (opts->has(kRecipientName))
            out.config.recipientName = opts->value(kRecipientName);
        if (opts->has(kRecipientTitle))
            out.config.recipientTitle = opts->value(kRecipientTitle);
    }
    return 0;
}

QJsonObject localReport(const Loaded &in)
{
    // The usage clock is fixed at --now, so the same inputs give the same report.
    const usage::UsageClock clock = usage::UsageClock::at(in.now);
    return usage::localUsageReport(in.ledger, in.identity, reportingRange(in.config, in.now), clock);
}

RoiReport roiReportOf(const Loaded &in)
{
    RoiInputs inputs;
    inputs.now = in.now;
    inputs.config = in.config;
    inputs.usageReport = localReport(in);
    inputs.ledger = in.ledger;
    inputs.qaRuns = in.history;
    inputs.analytics = in.counters;
    inputs.identity = in.identity;
    return buildRoiReport(inputs);
}

const QStringList kRoiFiles = {kLedger, kConfig, kHistory, kCounters};

int runPeriodKeys(const QStringList &args)
{
    Loaded in;
    if (const int rc = load(args, {}, false, kPeriodKeysUsage, in))
        return rc;
    // Uses only --now; period-keys passes no file options, so no files are read.
    const period::PeriodKeys k = period::periodKeys(in.now);
    const QJsonObject keys{{QStringLiteral("dateKey"), k.day},
                           {QStringLiteral("weekKey"), k.week},
                           {QStringLiteral("monthKey"), k.month},
                           {QStringLiteral("yearKey"), k.year}};
    writeStdout(prettyJsonOrdered(keys, {QStringLiteral("dateKey"), QStringLiteral("weekKey"),
                                         QStringLiteral("monthKey"), QStringLiteral("yearKey")}));
    return 0;
}

int runUsageReport(const QStringList &args)
{
    Loaded in;
    if (const int rc = load(args, {kLedger, kConfig}, false, kUsageReportUsage, in))
        return rc;
    writeStdout(prettyJsonOrdered(localReport(in), usage::usageFieldOrder()));
    return 0;
}

int runRoiReport(const QStringList &args)
{
    Loaded in;
    if (const int rc = load(args, kRoiFiles, false, kRoiReportUsage, in))
        return rc;
    writeStdout(roiReportJsonText(roiReportOf(in)));
    return 0;
}

int runValueReport(const QStringList &args)
{
    Loaded in;
    if (const int rc = load(args, kRoiFiles, true, kValueReportUsage, in))
        return rc;
    writeStdout(operationalValueReport(roiReportOf(in), in.now));
    return 0;
}

int runProcurementPacket(const QStringList &args)
{
    Loaded in;
    if (const int rc = load(args, kRoiFiles, true, kPacketUsage, in))
        return rc;
    ProcurementInputs packet;
    // The workspace is --workspace when given, otherwise the value taken from the newest ledger
    // entry.
    packet.workspace = in.identity.workspaceId;
    writeStdout(procurementPacket(roiReportOf(in), packet, in.now));
    return 0;
}

// The same document the ROI panel's "Export PDF" saves; the report id's date
// is the UTC date of --now.
int runValuePdf(const QStringList &args)
{
    Loaded in;
    if (const int rc = load(args, kRoiFiles, true, kValuePdfUsage, in, {kOut}))
        return rc;
    const ValuePdf pdf = renderValuePdf(roiReportOf(in), in.now);
    // Empty bytes mark a failed render; pdf.error then says why and the exit code is 1.
    if (pdf.bytes.isEmpty()) {
        writeStderr(pdf.error + QLatin1Char('\n'));
        return 1;
    }
    const QString path = in.required.value(kOut);
    // Written whole or not at all: an existing file is replaced only once
    // the new document is complete on disk.
    QSaveFile file(path);
    // A short write counts as failure too; without commit the QSaveFile discards its temporary
    // file when destroyed, leaving any existing file untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf.bytes) != pdf.bytes.size() || !file.commit()) {
        writeStderr(QStringLiteral("Cannot write ") + path + QLatin1Char('\n'));
        return 1;
    }
    return 0;
}

int runNarratives(const QStringList &args)
{
    Loaded in;
    if (const int rc = load(args, kRoiFiles, true, kNarrativesUsage, in))
        return rc;
    const RoiReport report = roiReportOf(in);
    // All three texts come from the one report, so their figures agree.
    const QJsonObject texts{{QStringLiteral("valueHeadline"), valueHeadline(report)},
                            {QStringLiteral("cfoSummary"), cfoSummary(report)},
                            {QStringLiteral("salesStory"), salesStory(report)}};
    writeStdout(prettyJsonOrdered(texts, {QStringLiteral("valueHeadline"), QStringLiteral("cfoSummary"),
                                          QStringLiteral("salesStory")}));
    return 0;
}

// Each Registration pairs a command name with its usage text and runner.
const Registration regPeriodKeys{"period-keys", kPeriodKeysUsage, &runPeriodKeys};
const Registration regUsageReport{"usage-report", kUsageReportUsage, &runUsageReport};
const Registration regRoiReport{"roi-report", kRoiReportUsage, &runRoiReport};
const Registration regValueReport{"value-report", kValueReportUsage, &runValueReport};
const Registration regPacket{"procurement-packet", kPacketUsage, &runProcurementPacket};
const Registration regValuePdf{"value-pdf", kValuePdfUsage, &runValuePdf};
const Registration regNarratives{"narratives", kNarrativesUsage, &runNarratives};

} // namespace
} // namespace qy::cli
