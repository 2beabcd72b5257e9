#pragma once
// The prompt that turns a call transcript into a wrap note. The AI is always
// asked for the same five sections in the same order; the configuration adds
// the Policy Pack, the writing style and the detail rule, and the transcript
// preparation adds a notice when it removed page clutter or compressed a long
// call, so the AI knows not to infer anything from what it can't see.

#include <QString>
#include <QStringView>

namespace qy {

// "short" -> "Be very concise."; "detailed" -> "Be thorough but still
// ticket-friendly."; anything else -> "Be concise and practical.".
QString detailRule(QStringView detail);

// What buildWrapPrompt needs from the paste cleanup and compression results of
// the transcript field, kept as plain values so the prompt doesn't depend on
// those engines' record types.
struct WrapTranscriptPrep
{
    // From the paste cleanup result.
    bool cleanupUsed = false;     // its `used`
    qint64 originalLineCount = 0; // its `originalLineCount`
    qint64 cleanedLineCount = 0;  // its `cleanedLineCount`
    QString preparedText;         // its `text`
    // From the compression result.
    bool compressionUsed = false; // its `used`
    QString compressedText;       // its `compressedText`
};

// The transcript text the prompt carries: the compressed text when there is
// one, else the prepared text, else the raw transcript; bounded by
// truncatePrompt with its default limit.
QString wrapPromptTranscript(const WrapTranscriptPrep &prep, QStringView rawTranscript);

struct PasteCleanupResult;
struct CompressionResult;
// The record filled from the paste cleanup and compression results.
WrapTranscriptPrep wrapTranscriptPrep(const PasteCleanupResult &cleanup, const CompressionResult &compression);

// The full wrap prompt, bounded to the prompt safety limit (26,000 characters
// plus the truncation notice; the format rules at the end always survive).
QString buildWrapPrompt(QStringView policyText, QStringView styleInstructions, const WrapTranscriptPrep &prep,
                        QStringView rawTranscript, QStringView detail);

} // namespace qy
