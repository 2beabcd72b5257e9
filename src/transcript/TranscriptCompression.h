#pragma once
// Long-transcript compression: above a character threshold, keep the opening
// and closing of the call, the lines that carry the most evidence and some of
// their neighbours, verbatim and in order with their line numbers, behind a
// fixed header telling the AI not to infer anything from omitted lines.
// Extractive only: it never summarises. Below the threshold, or when switched
// off, the transcript passes through whitespace normalisation only.

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace qy {

class SettingsStore;

namespace compressionlimit {
inline constexpr int defaultThreshold = 12000;
inline constexpr int thresholdFloor = 6000;
inline constexpr int minLines = 35;
} // namespace compressionlimit

namespace compressionreason {
inline constexpr char16_t applied[] = u"Long transcript extractive compression applied";
inline constexpr char16_t belowThreshold[] = u"Transcript below compression threshold";
inline constexpr char16_t disabled[] = u"Disabled";
} // namespace compressionreason

// One non-empty transcript line; shown to the AI as line number index + 1.
struct TranscriptLine
{
    int index = 0;
    QString text;
};

struct CompressionOptions
{
    bool enabled = true;   // absent means on
    double threshold = 0;  // 0 means 12,000; never below 6,000 in effect
};

struct CompressionResult
{
    bool enabled = true;
    bool used = false;
    QString reason;
    int originalChars = 0;
    int compressedChars = 0;
    int originalLineCount = 0;
    int keptLineCount = 0;
    int omittedLineCount = 0;
    int compressionRatio = 100;
    QString compressedText;
};

// Deletes NUL and CR, turns runs of spaces and tabs into one space and runs
// of four or more line feeds into two, trims.
QString normalizeTranscript(QStringView text);

// Splits a normalised transcript at line feeds, or into sentences when it has
// none; pieces are trimmed, empty pieces dropped, the rest numbered from 0.
QList<TranscriptLine> splitTranscriptLines(QStringView normalized);
// The same lines as views into the normalised text (line i is number i + 1),
// for callers that only read them.
QList<QStringView> transcriptLineViews(QStringView normalized);

// Deterministic, never fails.
CompressionResult compressTranscript(QStringView text, const CompressionOptions &options = {});

QJsonObject compressionJson(const CompressionResult &result);

// The transcript text a prompt is built from (before the prompt safety
// truncation): the compression block or normalised text when there is one,
// else the cleaned paste, else the field's raw text.
QString transcriptTextToSend(const QString &rawText, const QString &cleanedText, const CompressionResult &compression);

// ---- settings -----------------------------------------------------------------

// The stored switch: on when missing, otherwise on only for "1".
bool compressionEnabledFromStored(const std::optional<QString> &stored);
// The stored threshold: a value that does not read as a positive number counts as 12,000.
double compressionThresholdFromStored(const QString &stored);
// The text written back for a threshold: its decimal text, "12000" for 0.
QString compressionThresholdText(double threshold);

CompressionOptions loadCompressionOptions(const SettingsStore &store);
// Throws StoreError when the store refuses the write.
void saveCompressionOptions(SettingsStore &store, const CompressionOptions &options);

// Values taken from a managed configuration's features: the switch only when
// it is a boolean, the threshold only when it is a positive number (then at
// least 6,000).
std::optional<bool> managedCompressionEnabled(const QJsonValue &value);
std::optional<double> managedCompressionThreshold(const QJsonValue &value);

// ---- badges -----------------------------------------------------------------------

struct TranscriptBadge
{
    QString text;
    QString tone; // "success", "warning" or "neutral"
};

enum class TranscriptField { Agent, Manager };

// The badge row of a transcript field for its compression result:
// mode, size, and (when compression was used) what was sent or retained.
QList<TranscriptBadge> compressionBadges(const CompressionResult &result, TranscriptField field);

} // namespace qy
