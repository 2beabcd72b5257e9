// quillary-cli commands for the policy library: card derivation, scope
// stamping, smart routing with the QA policy context, and the conflict
// detector with its report. No command reads the clock: --now (and --id) are
// used verbatim.
#include "cli/CliCommand.h"
#include "common/JsText.h"
#include "policy/PolicyCard.h"
#include "policy/PolicyConflicts.h"
#include "policy/PolicyRouting.h"
#include "policy/PolicyScope.h"
#include "qa/QaModel.h"
#include "store/JsonText.h"

#include <QJsonArray>
#include <QJsonObject>

namespace qy::cli {
namespace {

// Each command parses its options with Options::parse, reads its optional input files through
// readOptionalText, readLibrary or readJsonList, calls one policy-library function and writes the
// result as JSON in a fixed key order, or as report text for conflict-report. Errors end the
// command early with an exit code: usageError for bad options, 1 for a file that can't be read, 2
// for a JSON list file that doesn't parse. The five scope options are shared: scopeOptions names
// them for policy-stamp and route-policies, and scopeFrom turns their values into a PolicyScope.
#define QY_SCOPE_USAGE "[--workspace W] [--team T] [--manager M] [--industry I] [--department D]"

constexpr const char *kCardUsage = "policy-card [--file-name N] [--source S] [--id ID] [--now T] < text";
// QY_SCOPE_USAGE is a macro rather than a constexpr pointer so that adjacent string literals join
// at compile time into one usage string.
constexpr const char *kStampUsage = "policy-stamp [--library-file F] " QY_SCOPE_USAGE " [--now T]";
constexpr const char *kRouteUsage = "route-policies [--library-file F] [--notes-file F] [--max N] [--disabled] "
                                    "[--policy-file F] [--rubric-file F] [--rules-file F] " QY_SCOPE_USAGE
                                    " [--now T] < transcript";
constexpr const char *kConflictsUsage = "conflicts [--library-file F]";
constexpr const char *kReportUsage = "conflict-report [--library-file F] [--now T]";

const QStringList &scopeOptions()
{
    // Static, so the list is built once and the returned reference stays valid; callers append it
    // to their own option-name lists.
    static const QStringList names = {QStringLiteral("workspace"), QStringLiteral("team"), QStringLiteral("manager"),
                                      QStringLiteral("industry"), QStringLiteral("department")};
    return names;
}

PolicyScope scopeFrom(const Options &o)
{
    // Copies the five scope options one to one into the PolicyScope, with no checks or defaults of
    // its own.
    PolicyScope s;
    s.workspaceId = o.value(QStringLiteral("workspace"));
    s.teamId = o.value(QStringLiteral("team"));
    s.managerId = o.value(QStringLiteral("manager"));
    s.industry = o.value(QStringLiteral("industry"));
    s.department = o.value(QStringLiteral("department"));
    return s;
}

// A text option file; absent gives "". False (after a message) when unreadable.
bool readOptionalText(const Options &o, const QString &name, QString &out)
{
    // An absent option counts as success and leaves out untouched, so out keeps whatever the
    // caller put in it.
    if (!o.has(name))
        return true;
    const auto text = readTextFile(o.value(name));
    if (!text) {
        writeStderr(QStringLiteral("Cannot read ") + o.value(name) + QLatin1Char('\n'));
        return false;
    }
    out = *text;
    return true;
}

// --library-file: absent, not JSON or not an array is the empty library.
// Returns false (after a message) when the file can't be read.
bool readLibrary(const Options &o, QJsonArray &library)
{
    QString text;
    if (!readOptionalText(o, QStringLiteral("library-file"), text))
        return false;
    library = parsePolicyLibrary(text);
    return true;
}

// A JSON array option file; absent gives the fallback, a value that is not an
// array an empty list. Exit code 0 when fine, else the code to exit with.
int readJsonList(const Options &o, const QString &name, const QJsonArray &fallback, QJsonArray &out)
{
    // Returns 0 on success, 1 for an unreadable file and 2 for text that isn't JSON; callers pass
    // any nonzero result straight back as the exit code.
    if (!o.has(name)) {
        out = fallback;
        return 0;
    }
    const auto text = readTextFile(o.value(name));
    if (!text) {
        writeStderr(QStringLiteral("Cannot read ") + o.value(name) + QLatin1Char('\n'));
        return 1;
    }
    const auto parsed = parseAnyJson(*text);
    if (!parsed) {
        writeStderr(QStringLiteral("Not valid JSON: ") + o.value(name) + QLatin1Char('\n'));
        return 2;
    }
    // Valid JSON of another kind, such as an object, becomes an empty list instead of an error.
    out = parsed->isArray() ? parsed->toArray() : QJsonArray();
    return 0;
}

// Takes the list by value and appends the card field order, so the result names the caller's outer
// keys first and then every card field.
QStringList withCardFields(QStringList order)
{
    order += policyCardFieldOrder();
    return order;
}

int runPolicyCard(const QStringList &args)
{
    const auto opts = Options::parse(args,
                                     {QStringLiteral("file-name"), QStringLiteral("source"), QStringLiteral("id"),
                                      QStringLiteral("now")},
                                     {});
    if (!opts)
        return usageError(kCardUsage);
    // Without --source the card is tagged with policysource::libraryFile.
    const QString source = opts->has(QStringLiteral("source")) ? opts->value(QStringLiteral("source"))
                                                               : QString(policysource::libraryFile);
    const auto card = buildPolicyCard(readStdin(), source, opts->value(QStringLiteral("file-name")),
                                      opts->value(QStringLiteral("id")), opts->value(QStringLiteral("now")));
    // An empty result from buildPolicyCard prints kAddPolicyTextFirst and exits 1.
    if (!card) {
        writeStderr(QString(kAddPolicyTextFirst) + QLatin1Char('\n'));
        return 1;
    }
    writeStdout(jsonStringifyOrdered(*card, policyCardFieldOrder()));
    return 0;
}

int runPolicyStamp(const QStringList &args)
{
    // The library file, --now and the five scope names all take values; the command has no flags.
    const auto opts =
        Options::parse(args, QStringList{QStringLiteral("library-file"), QStringLiteral("now")} + scopeOptions(), {});
    if (!opts)
        return usageError(kStampUsage);
    QJsonArray library;
    if (!readLibrary(*opts, library))
        return 1;
    // The output holds the stamped library and the changed value; the exit code is 0 whether or
    // not anything changed.
    const StampedPolicyLibrary stamped = stampPolicyLibrary(library, scopeFrom(*opts), opts->value(QStringLiteral("now")));
    const QJsonObject out{{QStringLiteral("library"), stamped.library}, {QStringLiteral("changed"), stamped.changed}};
    writeStdout(jsonStringifyOrdered(out, withCardFields({QStringLiteral("library"), QStringLiteral("changed")})));
    return 0;
}

int runRoutePolicies(const QStringList &args)
{
    const auto opts = Options::parse(args,
                                     QStringList{QStringLiteral("library-file"), QStringLiteral("notes-file"),
                                                 QStringLiteral("max"), QStringLiteral("policy-file"),
                                                 QStringLiteral("rubric-file"), QStringLiteral("rules-file"),
                                                 QStringLiteral("now")}
                                         + scopeOptions(),
                                     {QStringLiteral("disabled")});
    if (!opts)
        return usageError(kRouteUsage);
    PolicyRoutingInput input;
    // The || chain stops at the first file that can't be read, so later files are not read, only
    // that file's message is printed and the exit code is 1.
    if (!readLibrary(*opts, input.library) || !readOptionalText(*opts, QStringLiteral("notes-file"), input.notes)
        || !readOptionalText(*opts, QStringLiteral("policy-file"), input.policyPackText))
        return 1;
    QJsonArray rubric, rules;
    // Without the option the built-in rubric and red-flag rules are turned into JSON, so both the
    // default and a file go through rubricFromJson or redFlagRulesFromJson; rc is 1 or 2 on
    // failure.
    if (const int rc = readJsonList(*opts, QStringLiteral("rubric-file"), rubricToJson(defaultRubric()), rubric))
        return rc;
    if (const int rc =
            readJsonList(*opts, QStringLiteral("rules-file"), redFlagRulesToJson(defaultRedFlagRules()), rules))
        return rc;
    // The rubric and rules reach buildQaPolicy only as text, not as JSON lists.
    input.rubricText = rubricText(rubricFromJson(rubric));
    input.redFlagText = redFlagText(redFlagRulesFromJson(rules));
    input.scope = scopeFrom(*opts);
    input.now = opts->value(QStringLiteral("now"));
    // --disabled is a flag (the second list given to Options::parse), so it takes no value.
    input.routingEnabled = !opts->has(QStringLiteral("disabled"));
    // Absent, empty, not a number or 0 all mean the default of 8.
    input.maxInjected = opts->has(QStringLiteral("max")) ? toJsNumber(QStringView(opts->value(QStringLiteral("max"))))
                                                         : double(kDefaultPolicyMaxInjected);
    input.transcript = readStdin();

    // buildQaPolicy yields the routed list, the facts and the context; the output starts from the
    // facts' JSON and inserts routed and qaPolicyContext, so a key of the same name in the facts
    // would be replaced.
    const QaPolicy policy = buildQaPolicy(input);
    QJsonArray routed;
    for (const RoutedPolicy &r : policy.routed)
        routed.append(r.toJson());
    QJsonObject out = policy.facts.toJson();
    out.insert(QStringLiteral("routed"), routed);
    out.insert(QStringLiteral("qaPolicyContext"), policy.context);
    // The key order puts routed and qaPolicyContext first, then the routing facts, then the card
    // fields of each routed entry.
    writeStdout(jsonStringifyOrdered(
        out, withCardFields({QStringLiteral("routed"), QStringLiteral("qaPolicyContext"),
                             QStringLiteral("policyRoutingEnabled"), QStringLiteral("matchedPolicyCount"),
                             QStringLiteral("matchedPolicies"), QStringLiteral("policyConflictCount")})));
    return 0;
}

int runConflicts(const QStringList &args)
{
    const auto opts = Options::parse(args, {QStringLiteral("library-file")}, {});
    if (!opts)
        return usageError(kConflictsUsage);
    QJsonArray library;
    if (!readLibrary(*opts, library))
        return 1;
    // Conflicts are detected once, so the JSON list and the text lines describe the same
    // conflicts.
    const QList<PolicyConflict> conflicts = detectPolicyConflicts(library);
    QJsonArray list;
    for (const PolicyConflict &c : conflicts)
        list.append(c.toJson());
    const QJsonObject out{{QStringLiteral("conflicts"), list},
                          {QStringLiteral("conflictLines"), policyConflictLines(conflicts)}};
    // The outer keys come first, then the fields of each conflict entry.
    QStringList order = {QStringLiteral("conflicts"), QStringLiteral("conflictLines")};
    order += policyConflictFieldOrder();
    writeStdout(jsonStringifyOrdered(out, order));
    return 0;
}

int runConflictReport(const QStringList &args)
{
    const auto opts = Options::parse(args, {QStringLiteral("library-file"), QStringLiteral("now")}, {});
    if (!opts)
        return usageError(kReportUsage);
    QJsonArray library;
    if (!readLibrary(*opts, library))
        return 1;
    // The report is written as plain text, not JSON; --now is used only by the report and is
    // passed through as given.
    writeStdout(policyConflictReport(detectPolicyConflicts(library), library, opts->value(QStringLiteral("now"))));
    return 0;
}

// Each Registration pairs a command name with its usage text and runner.
const Registration policyCardReg{"policy-card", kCardUsage, &runPolicyCard};
const Registration policyStampReg{"policy-stamp", kStampUsage, &runPolicyStamp};
const Registration routePoliciesReg{"route-policies", kRouteUsage, &runRoutePolicies};
const Registration conflictsReg{"conflicts", kConflictsUsage, &runConflicts};
const Registration conflictReportReg{"conflict-report", kReportUsage, &runConflictReport};

} // namespace
} // namespace qy::cli
