/*
 * Assembles the text sent to the AI for a call wrap. wrapTranscriptPrep copies the cleanup and
 * compression results into a WrapTranscriptPrep, and wrapPromptTranscript picks which transcript
 * text to carry. buildWrapPrompt places any policy, style and preparation notices before that
 * text, puts the fixed five-section request with the detail rule in front, appends the format
 * rules, and bounds the whole prompt with truncatePrompt.
 */
#include "wrap/WrapPrompt.h"

#include "transcript/PasteCleanup.h"
#include "transcript/TranscriptCompression.h"

#include "common/JsText.h"
#include "common/PolicyText.h"
#include "common/TextGuards.h"

namespace qy {

// Matching is exact and case-sensitive, so "Short" or the default "medium" both fall through to
// the general rule.
QString detailRule(QStringView detail)
{
    if (detail == u"short")
        return QStringLiteral("Be very concise.");
    if (detail == u"detailed")
        return QStringLiteral("Be thorough but still ticket-friendly.");
    return QStringLiteral("Be concise and practical.");
}

QString wrapPromptTranscript(const WrapTranscriptPrep &prep, QStringView rawTranscript)
{
    // The choice goes by emptiness, not by the used flags: a non-empty compressedText wins even
    // when compressionUsed is false, and the raw transcript is used only when both prepared texts
    // are empty.
    QStringView chosen = rawTranscript;
    if (!prep.compressedText.isEmpty())
        chosen = prep.compressedText;
    else if (!prep.preparedText.isEmpty())
        chosen = prep.preparedText;
    // Bounding the transcript before the blocks are added keeps the body near the limit even for a
    // huge paste; the whole prompt is bounded again at the end.
    return truncatePrompt(chosen, textlimit::promptDefault);
}

QString buildWrapPrompt(QStringView policyText, QStringView styleInstructions, const WrapTranscriptPrep &prep,
                        QStringView rawTranscript, QStringView detail)
{
    // Ends each optional block so it stays separate from the next block and from the transcript.
    static const QLatin1String blockEnd("\n\n---\n");

    // 1. Body: the optional instruction blocks, then the bounded transcript.
    const QString transcript = wrapPromptTranscript(prep, rawTranscript);
    // Policy text is normalized while style is only trimmed; if either ends up empty, its block is
    // left out entirely.
    const QString policy = normalizePolicyText(policyText);
    const QStringView style = jsTrimmedView(styleInstructions);
    QString body;
    // The extra 1,024 leaves room for the fixed headings and notices, so the appends below rarely
    // reallocate.
    body.reserve(transcript.size() + policy.size() + style.size() + 1024);
    if (!policy.isEmpty()) {
        body += QLatin1String("COMPANY POLICY / GUIDELINES (authoritative):\n");
        body += policy;
        body += blockEnd;
    }
    if (!style.isEmpty()) {
        body += QLatin1String("WRITING STYLE INSTRUCTIONS:\n");
        body += style;
        body += blockEnd;
    }
    if (prep.cleanupUsed) {
        body += QLatin1String(
            "COPY-PASTE CLEANUP MODE:\n"
            "A full-page paste was detected. Obvious platform UI clutter was removed before generation while "
            "preserving conversation, chat, email, ticket, troubleshooting, policy, and follow-up evidence. Do not "
            "infer from removed UI text.\n");
        // For example, 420 original and 180 retained lines give "Original lines: 420. Retained
        // lines: 180."
        body += QStringLiteral("Original lines: %1. Retained lines: %2.")
                    .arg(QString::number(prep.originalLineCount), QString::number(prep.cleanedLineCount));
        body += blockEnd;
    }
    if (prep.compressionUsed) {
        // When both notices apply, the cleanup notice comes before the compression notice.
        body += QLatin1String(
            "LONG TRANSCRIPT MODE:\n"
            "Extractive compression was applied before generation. Use only retained transcript evidence. Do not "
            "infer omitted details. Preserve detailed notes for all retained troubleshooting, policy, resolution, "
            "and follow-up evidence.");
        body += blockEnd;
    }
    body += transcript;

    // 2. The fixed request with the body after "Transcript:".
    QString prompt;
    prompt.reserve(body.size() + 2048);
    prompt += QLatin1String("You are a customer support call wrap assistant.\n"
                            "\n"
                            "Convert the transcript below into structured ticket notes using EXACTLY this format:\n"
                            "\n"
                            "Summary:\n"
                            "Key Issue:\n"
                            "Resolution:\n"
                            "Action Items:\n"
                            "Priority: (Low/Medium/High)\n"
                            "\n"
                            "Rules:\n"
                            "- Use professional, clear language.\n"
                            "- No fluff.\n"
                            "- Keep Action Items as bullet points (start each with \"- \").\n"
                            "- ");
    // The detail rule completes the last "- " bullet that the literal above leaves open.
    prompt += detailRule(detail);
    prompt += QLatin1String("\n\nTranscript:\n");
    prompt += body;
    // The prompt starts with fixed text, so the trim only drops trailing whitespace of the
    // transcript before the format rules are appended.
    prompt = jsTrim(prompt);

    // 3. Format rules last, so they survive the middle cut of step 4.
    prompt += QLatin1String("\n\n"
                            "FORMAT RULES:\n"
                            "Return plain text only.\n"
                            "Do not use markdown, bold text, code blocks, tables, JSON, XML, HTML, or decorative "
                            "headings.\n"
                            "Do not repeat the transcript.\n"
                            "Do not include platform UI labels unless they are directly part of the real "
                            "conversation evidence.\n"
                            "Use exactly these section labels and in this exact order:\n"
                            "Summary:\n"
                            "Key Issue:\n"
                            "Resolution:\n"
                            "Action Items:\n"
                            "Priority:\n"
                            "\n"
                            "LENGTH LIMIT:\n"
                            "Keep the final answer under 1,500 words.");

    // 4. The whole prompt within the prompt safety limit.
    return truncatePrompt(prompt, textlimit::promptDefault);
}

// This is a plain field copy. The cleanup text becomes preparedText whatever cleanup.used says, so
// wrapPromptTranscript can still pick it when no cleanup took place.
WrapTranscriptPrep wrapTranscriptPrep(const PasteCleanupResult &cleanup, const CompressionResult &compression)
{
    WrapTranscriptPrep prep;
    prep.cleanupUsed = cleanup.used;
    prep.originalLineCount = cleanup.originalLineCount;
    prep.cleanedLineCount = cleanup.cleanedLineCount;
    prep.preparedText = cleanup.text;
    prep.compressionUsed = compression.used;
    prep.compressedText = compression.compressedText;
    return prep;
}

} // namespace qy
