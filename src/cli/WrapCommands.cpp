// quillary-cli commands for the wrap output guards, section parsing and layout.
#include "cli/CliCommand.h"
#include "common/JsText.h"
#include "store/JsonText.h"
#include "transcript/PasteCleanup.h"
#include "transcript/TranscriptCompression.h"
#include "wrap/OutputGuards.h"
#include "wrap/WrapPrompt.h"
#include "wrap/WrapTemplates.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace qy::cli {
namespace {

// Each usage string is used twice: once by its Registration, so usageText lists it under Commands,
// and once by usageError, when the command's own arguments are rejected.
constexpr const char *kTruncateUsage = "truncate-prompt [--limit N] < text";
constexpr const char *kLimitOutputUsage = "limit-output [--limit N] < text";
constexpr const char *kLimitDisplayUsage = "limit-display [--chars N] [--line-length N] [--lines N] < text";
constexpr const char *kGuardUsage = "guard-output < text";
constexpr const char *kParseUsage = "parse-sections < answer";
constexpr const char *kFillUsage = "fill-template [--template-file F] --values-file F";
constexpr const char *kLayoutUsage = "layout-wrap [--ticket T] [--audit A] [--template-mode M] [--template-file F] "
                                     "[--generated-at TEXT] < answer";

constexpr const char *kWrapPromptUsage = "wrap-prompt [--policy-file F] [--style-file F] [--detail D] [--threshold N] "
                                         "[--no-compression] < transcript";

// The prompt exactly as the agent workflow sends it: paste preparation, then
// compression of its text, then the prompt builder.
int runWrapPrompt(const QStringList &args)
{
    // Options::parse fails on any argument that does not start with "--", on an unknown name, and
    // on a valued option with nothing after it; "no-compression" is a flag and takes no value.
    const auto opts = Options::parse(args,
                                     {QStringLiteral("policy-file"), QStringLiteral("style-file"),
                                      QStringLiteral("detail"), QStringLiteral("threshold")},
                                     {QStringLiteral("no-compression")});
    // integer gives 0 when --threshold is absent and nullopt when its value is negative or not a
    // whole number, so only a bad value or a failed parse gets the usage error; a threshold of 0
    // is accepted.
    const auto threshold = opts ? opts->integer(QStringLiteral("threshold"), 0) : std::nullopt;
    if (!threshold)
        return usageError(kWrapPromptUsage);
    QString policy, style;
    // Both files are handled by one loop through a pointer to their target string. An absent
    // option leaves that string empty, while a named file that cannot be read ends the command
    // with status 1 before stdin is read.
    for (const auto &[option, target] : {std::pair{QStringLiteral("policy-file"), &policy},
                                         std::pair{QStringLiteral("style-file"), &style}}) {
        if (!opts->has(option))
            continue;
        const auto text = readTextFile(opts->value(option));
        if (!text) {
            writeStderr(QStringLiteral("Cannot read ") + opts->value(option) + QLatin1Char('\n'));
            return 1;
        }
        *target = *text;
    }
    // raw is kept next to the cleaned text because buildWrapPrompt takes both, and compression
    // works only on cleanup.text.
    const QString raw = readStdin();
    const PasteCleanupResult cleanup = preparePaste(raw);
    CompressionOptions compression;
    // --no-compression only clears enabled; the threshold is still passed as a double, e.g.
    // "--threshold 4000" gives 4000.0.
    compression.enabled = !opts->has(QStringLiteral("no-compression"));
    compression.threshold = double(*threshold);
    const CompressionResult compressed = compressTranscript(cleanup.text, compression);
    // detail falls back to "medium" when --detail is not given.
    writeStdout(buildWrapPrompt(policy, style, wrapTranscriptPrep(cleanup, compressed), raw,
                                opts->value(QStringLiteral("detail"), QStringLiteral("medium"))));
    return 0;
}

// --limit defaults to 0 when omitted; a negative or non-numeric limit is a usage error with status
// 2.
int runTruncatePrompt(const QStringList &args)
{
    const auto opts = Options::parse(args, {QStringLiteral("limit")}, {});
    const auto limit = opts ? opts->integer(QStringLiteral("limit"), 0) : std::nullopt;
    if (!limit)
        return usageError(kTruncateUsage);
    writeStdout(truncatePrompt(readStdin(), double(*limit)));
    return 0;
}

// Same argument rules as truncate-prompt: a missing --limit means 0, a bad one is a usage error.
int runLimitOutput(const QStringList &args)
{
    const auto opts = Options::parse(args, {QStringLiteral("limit")}, {});
    const auto limit = opts ? opts->integer(QStringLiteral("limit"), 0) : std::nullopt;
    if (!limit)
        return usageError(kLimitOutputUsage);
    writeStdout(limitOutput(readStdin(), double(*limit)));
    return 0;
}

int runLimitDisplay(const QStringList &args)
{
    const auto opts = Options::parse(
        args, {QStringLiteral("chars"), QStringLiteral("line-length"), QStringLiteral("lines")}, {});
    // A failed parse is checked first because the three integer calls below dereference opts.
    if (!opts)
        return usageError(kLimitDisplayUsage);
    const auto chars = opts->integer(QStringLiteral("chars"), 0);
    const auto lineLength = opts->integer(QStringLiteral("line-length"), 0);
    const auto lines = opts->integer(QStringLiteral("lines"), 0);
    // One bad value rejects the whole command, while omitted ones count as 0; e.g. "--chars 500
    // --lines x" fails on lines.
    if (!chars || !lineLength || !lines)
        return usageError(kLimitDisplayUsage);
    writeStdout(limitDisplay(readStdin(), DisplayLimits{double(*chars), double(*lineLength), double(*lines)}));
    return 0;
}

// guard-output accepts no options, so any argument at all is a usage error.
int runGuardOutput(const QStringList &args)
{
    if (!args.isEmpty())
        return usageError(kGuardUsage);
    writeStdout(guardOutput(readStdin()));
    return 0;
}

// The section record in its field order (summary, keyIssue, resolution,
// actionItems, priority, raw); QJsonObject would sort the keys.
QString sectionsJson(const WrapSections &s)
{
    // Pairs of key and pointer into s fix the output order to this array, e.g.
    // {"summary":"…","keyIssue":"…",…,"raw":"…"}.
    const std::pair<const char *, const QString *> fields[] = {
        {"summary", &s.summary},         {"keyIssue", &s.keyIssue}, {"resolution", &s.resolution},
        {"actionItems", &s.actionItems}, {"priority", &s.priority}, {"raw", &s.raw},
    };
    QString out = QStringLiteral("{");
    for (const auto &[name, value] : fields) {
        // Before the first field out is just "{", so size 1 means no comma is written yet; every
        // later field gets one in front.
        if (out.size() > 1)
            out += QLatin1Char(',');
        out += jsonStringify(QJsonValue(QString::fromLatin1(name))) + QLatin1Char(':')
            + jsonStringify(QJsonValue(*value));
    }
    return out + QLatin1Char('}');
}

int runParseSections(const QStringList &args)
{
    if (!args.isEmpty())
        return usageError(kParseUsage);
    writeStdout(sectionsJson(parseSections(readStdin())));
    return 0;
}

// A template value as JavaScript's String() would show it; absent, null and
// structured values count as missing.
QString valueText(const QJsonObject &values, const char *name)
{
    // A missing key yields an undefined value, which falls through to an empty string, as do null,
    // arrays and objects. Numbers go through jsNumberText, so 3 in the file becomes "3" and 1e21
    // becomes "1e+21".
    const QJsonValue v = values.value(QLatin1String(name));
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return jsNumberText(v.toDouble());
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString();
}

int runFillTemplate(const QStringList &args)
{
    const auto opts = Options::parse(args, {QStringLiteral("template-file"), QStringLiteral("values-file")}, {});
    if (!opts || !opts->has(QStringLiteral("values-file")))
        return usageError(kFillUsage);
    // Without a template file the default template is used, as in the engine.
    std::optional<QString> templateText = QString();
    // templateText starts as an engaged empty string, so without --template-file it passes the
    // check below; only a failed read of a named file makes it nullopt.
    if (opts->has(QStringLiteral("template-file")))
        templateText = readTextFile(opts->value(QStringLiteral("template-file")));
    if (!templateText) {
        writeStderr(QStringLiteral("Cannot read the template file.\n"));
        return 1;
    }
    const auto valuesText = readTextFile(opts->value(QStringLiteral("values-file")));
    if (!valuesText) {
        writeStderr(QStringLiteral("Cannot read the values file.\n"));
        return 1;
    }
    // parseAnyJson also accepts scalars and arrays, so a file holding 42 or [1] parses but is
    // rejected here with status 1, as is a syntax error.
    const auto parsed = parseAnyJson(*valuesText);
    if (!parsed || !parsed->isObject()) {
        writeStderr(QStringLiteral("The values file must hold a JSON object.\n"));
        return 1;
    }
    const QJsonObject o = parsed->toObject();
    // Each field is read by its own key: keys the file does not hold become empty text, and other
    // keys in the file are ignored.
    WrapValues values;
    values.ticketId = valueText(o, "ticketId");
    values.auditId = valueText(o, "auditId");
    values.generatedAt = valueText(o, "generatedAt");
    values.summary = valueText(o, "summary");
    values.keyIssue = valueText(o, "keyIssue");
    values.resolution = valueText(o, "resolution");
    values.actionItems = valueText(o, "actionItems");
    values.priority = valueText(o, "priority");
    writeStdout(fillTemplate(*templateText, values));
    return 0;
}

int runLayoutWrap(const QStringList &args)
{
    const auto opts = Options::parse(args,
                                     {QStringLiteral("ticket"), QStringLiteral("audit"), QStringLiteral("template-mode"),
                                      QStringLiteral("template-file"), QStringLiteral("generated-at")},
                                     {});
    if (!opts)
        return usageError(kLayoutUsage);
    // Without --template-file templateText stays empty; it is handed to activeTemplate together
    // with the mode.
    QString templateText;
    if (opts->has(QStringLiteral("template-file"))) {
        const auto t = readTextFile(opts->value(QStringLiteral("template-file")));
        if (!t) {
            writeStderr(QStringLiteral("Cannot read the template file.\n"));
            return 1;
        }
        templateText = *t;
    }
    // The mode falls back to templateModeDefault when --template-mode is absent.
    const QString mode = opts->value(QStringLiteral("template-mode"), templateModeDefault);
    // An explicit --generated-at is used as given; otherwise the current time is formatted in the
    // user's locale, which main sets from the environment, e.g. "1/31/2025, 2:05:09 PM" in en-US.
    const QString generatedAt = opts->has(QStringLiteral("generated-at"))
        ? opts->value(QStringLiteral("generated-at"))
        : localDateTimeText(QDateTime::currentDateTime());
    // The parse guard's diagnostic goes to stderr as one JSON line.
    const DiagnosticFn toStderr = [](const QString &scope, const QString &action, const QJsonObject &details) {
        // Each call writes "diagnostic scope/action" followed by the JSON details and a newline,
        // so stdout keeps only the laid-out text.
        writeStderr(QStringLiteral("diagnostic ") + scope + QLatin1Char('/') + action + QLatin1Char(' ')
                    + jsonStringify(details) + QLatin1Char('\n'));
    };
    // Ticket and audit are passed on as the options give them; neither is required by this
    // command.
    writeStdout(layoutWrap(readStdin(), opts->value(QStringLiteral("ticket")), opts->value(QStringLiteral("audit")),
                           activeTemplate(mode, templateText), generatedAt, toStderr));
    return 0;
}

// Each Registration is a namespace-scope constant whose constructor adds the command to the
// registry during static initialization, before main looks the typed command name up.
const Registration regWrapPrompt{"wrap-prompt", kWrapPromptUsage, &runWrapPrompt};
const Registration regTruncate{"truncate-prompt", kTruncateUsage, &runTruncatePrompt};
const Registration regLimitOutput{"limit-output", kLimitOutputUsage, &runLimitOutput};
const Registration regLimitDisplay{"limit-display", kLimitDisplayUsage, &runLimitDisplay};
const Registration regGuard{"guard-output", kGuardUsage, &runGuardOutput};
const Registration regParse{"parse-sections", kParseUsage, &runParseSections};
const Registration regFill{"fill-template", kFillUsage, &runFillTemplate};
const Registration regLayout{"layout-wrap", kLayoutUsage, &runLayoutWrap};

} // namespace
} // namespace qy::cli
