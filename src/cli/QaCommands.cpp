// quillary-cli commands for the QA audit model and the truth integrity
// engine: the grading prompt, the reading of an AI answer, the integrity
// checks, the escalation timeline and its time formats.
#include "cli/CliCommand.h"
#include "common/JsText.h"
#include "qa/QaModel.h"
#include "qa/TruthIntegrity.h"
#include "store/JsonText.h"

#include <QJsonArray>
#include <QJsonObject>

namespace qy::cli {
namespace {

// Commands read a transcript or an AI answer from stdin plus optional side files named by options,
// and write JSON or, for qa-prompt, prompt text. Two loaders handle the files: optionalFile for
// plain text, and jsonFile for JSON that must be an array or an object; an unreadable file gives
// exit 1, JSON of the wrong kind exit 2, and bad options go through usageError. qa-parse,
// integrity and timeline all build the escalation timeline the same way, escalationTimeline on a
// transcript rendered by timelineJson.
constexpr const char *kPromptUsage = "qa-prompt [--notes-file F] [--policy-file F] < transcript";
constexpr const char *kParseUsage = "qa-parse [--notes-file F] [--rules-file F] [--transcript-file F] < answer";
constexpr const char *kIntegrityUsage = "integrity [--notes-file F] [--policy-file F] [--qa-file F] < transcript";
constexpr const char *kTimelineUsage = "timeline < transcript";
constexpr const char *kFormatUsage = "format-times [--seconds N]";

// The text of an optional file option: empty when the option is absent,
// nullopt (after saying so) when the file can't be read.
std::optional<QString> optionalFile(const Options &opts, const QString &option)
{
    // An absent option yields an empty string, not nullopt, so nullopt always means the file
    // couldn't be read.
    if (!opts.has(option))
        return QString();
    const auto text = readTextFile(opts.value(option));
    if (!text)
        writeStderr(QStringLiteral("Cannot read ") + opts.value(option) + QLatin1Char('\n'));
    // readTextFile's optional is passed on as is, so an unreadable file gives nullopt after the
    // message.
    return text;
}

// An optional JSON option file: nullopt when absent; exit code 1 when it
// can't be read, 2 when it doesn't parse or holds another kind of value.
struct JsonOption
{
    // value is nullopt both when the option is absent (exitCode 0) and on failure (exitCode 1 or
    // 2), so callers must check exitCode first.
    std::optional<QJsonValue> value;
    int exitCode = 0;
};

JsonOption jsonFile(const Options &opts, const QString &option, bool wantArray)
{
    if (!opts.has(option))
        return {};
    const auto text = readTextFile(opts.value(option));
    if (!text) {
        writeStderr(QStringLiteral("Cannot read ") + opts.value(option) + QLatin1Char('\n'));
        return {std::nullopt, 1};
    }
    const auto parsed = parseAnyJson(*text);
    // A parse failure and JSON of the wrong kind share one message and exit code 2; for example an
    // object given where an array is wanted.
    if (!parsed || (wantArray ? !parsed->isArray() : !parsed->isObject())) {
        writeStderr(QStringLiteral("--") + option + (wantArray ? QStringLiteral(" must hold a JSON array.\n")
                                                               : QStringLiteral(" must hold a JSON object.\n")));
        return {std::nullopt, 2};
    }
    return {parsed, 0};
}

int runQaPrompt(const QStringList &args)
{
    const auto opts = Options::parse(args, {QStringLiteral("notes-file"), QStringLiteral("policy-file")}, {});
    if (!opts)
        return usageError(kPromptUsage);
    const auto notes = optionalFile(*opts, QStringLiteral("notes-file"));
    const auto policy = optionalFile(*opts, QStringLiteral("policy-file"));
    // Both files are read before the check, so each unreadable file prints its own message.
    if (!notes || !policy)
        return 1;
    writeStdout(buildQaPrompt(readStdin(), *notes, *policy));
    return 0;
}

int runQaParse(const QStringList &args)
{
    const auto opts = Options::parse(
        args, {QStringLiteral("notes-file"), QStringLiteral("rules-file"), QStringLiteral("transcript-file")}, {});
    if (!opts)
        return usageError(kParseUsage);
    // The rules file is checked first, so a bad rules file ends the command before the notes and
    // transcript files are read.
    const JsonOption rulesFile = jsonFile(*opts, QStringLiteral("rules-file"), true);
    if (rulesFile.exitCode)
        return rulesFile.exitCode;
    const auto notes = optionalFile(*opts, QStringLiteral("notes-file"));
    const auto transcript = optionalFile(*opts, QStringLiteral("transcript-file"));
    if (!notes || !transcript)
        return 1;
    const RedFlagRules rules =
        rulesFile.value ? redFlagRulesFromJson(rulesFile.value->toArray()) : defaultRedFlagRules();
    // stdin holds the AI answer; an answer parseQaJson rejects prints qamsg::invalidJson and exits
    // 1.
    const auto parsed = parseQaJson(readStdin());
    if (!parsed) {
        writeStderr(QString(qamsg::invalidJson) + QLatin1Char('\n'));
        return 1;
    }
    std::optional<QJsonObject> timeline;
    // Checking has() rather than the text tells an empty transcript file from no file: an empty
    // file still yields a timeline, while no option passes nullopt to mergeQaResult.
    if (opts->has(QStringLiteral("transcript-file")))
        timeline = timelineJson(escalationTimeline(*transcript));
    writeStdout(jsonStringify(mergeQaResult(*parsed, *notes, rules, timeline)));
    return 0;
}

int runIntegrity(const QStringList &args)
{
    const auto opts = Options::parse(
        args, {QStringLiteral("notes-file"), QStringLiteral("policy-file"), QStringLiteral("qa-file")}, {});
    if (!opts)
        return usageError(kIntegrityUsage);
    const JsonOption qaFile = jsonFile(*opts, QStringLiteral("qa-file"), false);
    if (qaFile.exitCode)
        return qaFile.exitCode;
    const auto notes = optionalFile(*opts, QStringLiteral("notes-file"));
    const auto policy = optionalFile(*opts, QStringLiteral("policy-file"));
    if (!notes || !policy)
        return 1;
    std::optional<QJsonObject> result;
    // Without --qa-file the result stays nullopt, and the wrap and confidence are built without a
    // QA result.
    if (qaFile.value)
        result = normalizeQaResult(qaFile.value->toObject());
    // stdin is read once and the same transcript feeds the integrity check, the wrap and the
    // timeline.
    const QString transcript = readStdin();
    const IntegrityReport integrity = checkTruthIntegrity(transcript, *notes);
    const ComplianceAwareWrap wrap = complianceAwareWrap(*notes, transcript, *policy, result);
    const OutputConfidence confidence = outputConfidence(result, integrity);
    const QJsonObject out{
        {QStringLiteral("integrity"), integrityJson(integrity)},
        {QStringLiteral("complianceAwareWrap"), complianceAwareWrapJson(wrap)},
        {QStringLiteral("outputConfidence"), outputConfidenceJson(confidence)},
        {QStringLiteral("escalationTimeline"), timelineJson(escalationTimeline(transcript))},
        {QStringLiteral("complianceAwareWrapText"), complianceAwareWrapText(wrap)},
        {QStringLiteral("truthIntegrityText"), truthIntegrityText(integrity)},
    };
    writeStdout(jsonStringify(out));
    return 0;
}

int runTimeline(const QStringList &args)
{
    // timeline takes no options; any argument is a usage error.
    if (!args.isEmpty())
        return usageError(kTimelineUsage);
    writeStdout(jsonStringify(timelineJson(escalationTimeline(readStdin()))));
    return 0;
}

int runFormatTimes(const QStringList &args)
{
    const auto opts = Options::parse(args, {QStringLiteral("seconds")}, {});
    if (!opts)
        return usageError(kFormatUsage);
    // Read as a number the way a script would pass it; absent or empty is
    // not a number.
    const QString text = opts->value(QStringLiteral("seconds"));
    const double seconds = text.isEmpty() ? qQNaN() : toJsNumber(QStringView(text));
    const QJsonObject out{{QStringLiteral("formatOffset"), formatOffset(seconds)},
                          {QStringLiteral("formatDelay"), formatDelay(seconds)}};
    writeStdout(jsonStringify(out));
    return 0;
}

// Each Registration pairs a command name with its usage text and runner.
const Registration regPrompt{"qa-prompt", kPromptUsage, &runQaPrompt};
const Registration regParse{"qa-parse", kParseUsage, &runQaParse};
const Registration regIntegrity{"integrity", kIntegrityUsage, &runIntegrity};
const Registration regTimeline{"timeline", kTimelineUsage, &runTimeline};
const Registration regFormat{"format-times", kFormatUsage, &runFormatTimes};

} // namespace
} // namespace qy::cli
