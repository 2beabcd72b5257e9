// quillary-cli commands for transcript preparation: paste cleanup, long
// transcript compression and the evidence score of one line.
#include "cli/CliCommand.h"
#include "store/JsonText.h"
#include "transcript/PasteCleanup.h"
#include "transcript/PasteLineFacts.h"
#include "transcript/TranscriptCompression.h"

#include <QJsonObject>

namespace qy::cli {
namespace {

// Three commands each read stdin and print one result: prepare-paste prints the cleanup result as
// JSON with an added note, compress prints the compression result as JSON using a threshold and an
// on/off flag from the options, and evidence-score prints a bare number for one line. Bad options
// go through usageError, and no command reads a file.
constexpr const char *kPrepareUsage = "prepare-paste < paste";
constexpr const char *kCompressUsage = "compress [--threshold N] [--disabled] < transcript";
constexpr const char *kScoreUsage = "evidence-score < line";

int runPreparePaste(const QStringList &args)
{
    if (!args.isEmpty())
        return usageError(kPrepareUsage);
    const PasteCleanupResult result = preparePaste(readStdin());
    QJsonObject json = pasteCleanupJson(result);
    json.insert(QStringLiteral("note"), pasteCleanupNote(result));
    writeStdout(jsonStringify(json));
    return 0;
}

int runCompress(const QStringList &args)
{
    const auto options = Options::parse(args, {QStringLiteral("threshold")}, {QStringLiteral("disabled")});
    if (!options)
        return usageError(kCompressUsage);
    // A threshold that Options::integer rejects yields an empty optional and a usage error.
    const auto threshold = options->integer(QStringLiteral("threshold"), 0);
    if (!threshold)
        return usageError(kCompressUsage);
    CompressionOptions compression;
    compression.enabled = !options->has(QStringLiteral("disabled"));
    // The integer threshold is stored as a double in the compression options.
    compression.threshold = double(*threshold);
    writeStdout(jsonStringify(compressionJson(compressTranscript(readStdin(), compression))));
    return 0;
}

int runEvidenceScore(const QStringList &args)
{
    if (!args.isEmpty())
        return usageError(kScoreUsage);
    QString line = readStdin();
    // "one line" as a shell pipes it: the line feed that ends it is not part of it.
    if (line.endsWith(QLatin1Char('\n')))
        line.chop(1);
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    writeStdout(QString::number(evidenceScore(line)));
    return 0;
}

const Registration preparePasteReg{"prepare-paste", kPrepareUsage, &runPreparePaste};
const Registration compressReg{"compress", kCompressUsage, &runCompress};
const Registration evidenceScoreReg{"evidence-score", kScoreUsage, &runEvidenceScore};

} // namespace
} // namespace qy::cli
