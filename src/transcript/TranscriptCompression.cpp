/*
 * Turns a pasted call transcript into a bounded extract for the AI prompt and reports what was
 * done. normalizeTranscript cleans up whitespace first. transcriptSpans then cuts the result into
 * trimmed line spans, by line feeds or, for a single paragraph, at sentence ends.
 * compressTranscript keeps the first and last lines, the best-scoring evidence lines and their
 * neighbours, and writes them under a header with their original line numbers; disabled
 * compression, short texts and texts with few lines pass through unchanged. The remaining
 * functions serialise the result, choose the text to send, read and write the two settings, and
 * build status badges.
 */
#include "transcript/TranscriptCompression.h"

#include "common/JsText.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"
#include "transcript/PasteLineFacts.h"
#include "transcript/TextScan.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qy {
namespace {

// A line as an offset and length into the normalised text, which must outlive every span taken
// from it.
struct Span
{
    qsizetype start;
    qsizetype length;
};

bool isSentenceEnd(char16_t c) { return c == u'.' || c == u'!' || c == u'?'; }
// Only an ASCII capital or digit counts, so a lower-case or non-ASCII word after a period never
// opens a new sentence.
bool startsSentence(char16_t c) { return (c >= u'A' && c <= u'Z') || textscan::isAsciiDigit(c); }

// Adds [from, to) with its leading and trailing whitespace cut off; a range that is blank after
// trimming adds nothing, so blank lines never become spans.
void pushTrimmed(std::vector<Span> &out, QStringView text, qsizetype from, qsizetype to)
{
    while (from < to && isJsSpace(text[from].unicode()))
        ++from;
    while (to > from && isJsSpace(text[to - 1].unicode()))
        --to;
    if (to > from)
        out.push_back({from, to - from});
}

// Transcript lines as spans of the normalised text, so that scoring a long
// call allocates nothing per line.
std::vector<Span> transcriptSpans(QStringView text)
{
    std::vector<Span> spans;
    const qsizetype n = text.size();
    if (n == 0)
        return spans;
    // Any line feed means the text is already in lines, and the sentence splitting below is
    // skipped entirely.
    if (text.contains(QChar(u'\n'))) {
        qsizetype start = 0;
        // The <= n bound lets the last piece after the final line feed be reached; there end
        // becomes n and start moves past n, which ends the loop.
        while (start <= n) {
            qsizetype end = text.indexOf(QChar(u'\n'), start);
            if (end < 0)
                end = n;
            pushTrimmed(spans, text, start, end);
            start = end + 1;
        }
        return spans;
    }
    // One long paragraph: cut after ".", "!" or "?" where whitespace leads to
    // an upper-case letter or a digit, so "approx. ten" stays one sentence.
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < n) {
        // The punctuation must be followed by whitespace, so "3.5" is never cut.
        if (isSentenceEnd(text[i].unicode()) && i + 1 < n && isJsSpace(text[i + 1].unicode())) {
            qsizetype j = i + 1;
            while (j < n && isJsSpace(text[j].unicode()))
                ++j;
            if (j < n && startsSentence(text[j].unicode())) {
                pushTrimmed(spans, text, start, i + 1);
                start = j;
            }
            // Jumping to j skips the whole whitespace run whether or not a cut was made there.
            i = j;
            continue;
        }
        ++i;
    }
    // The rest after the last cut, or the whole text when no cut was found.
    pushTrimmed(spans, text, start, n);
    return spans;
}

// Result for text that is not compressed: the normalised text itself, every line counted as kept
// and a ratio of 100.
CompressionResult passThrough(const CompressionOptions &options, const char16_t *reason, QString text, int lines)
{
    CompressionResult r;
    r.enabled = options.enabled;
    r.used = false;
    r.reason = QString::fromUtf16(reason);
    r.originalChars = int(text.size());
    r.compressedChars = r.originalChars;
    r.originalLineCount = lines;
    r.keptLineCount = lines;
    r.omittedLineCount = 0;
    r.compressionRatio = 100;
    r.compressedText = std::move(text);
    return r;
}

} // namespace

QString normalizeTranscript(QStringView text)
{
    // The output is never longer than the input, so a buffer of the input's size is enough and is
    // truncated at the end.
    QString out(text.size(), Qt::Uninitialized);
    QChar *o = out.data();
    qsizetype w = 0;
    bool inSpaces = false;
    int feeds = 0;
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        // Pending line feeds must be written before the next character, so this fast path is taken
        // only when none are pending.
        if (c > 0x20 && !feeds) { // the common case: ordinary text
            o[w++] = qc;
            inSpaces = false;
            continue;
        }
        if (c == 0 || c == u'\r')
            continue;
        // Line feeds are counted rather than written, so a run can be shortened; resetting
        // inSpaces means spaces after a feed start a new run.
        if (c == u'\n') {
            inSpaces = false;
            ++feeds;
            continue;
        }
        // Four or more line feeds in a row become two.
        for (int k = feeds >= 4 ? 2 : feeds; k > 0; --k)
            o[w++] = QChar(u'\n');
        feeds = 0;
        // Space and tab runs become one space; other control characters fall through and are
        // copied as they are.
        if (c == u' ' || c == u'\t') {
            if (!inSpaces)
                o[w++] = QChar(u' ');
            inSpaces = true;
            continue;
        }
        inSpaces = false;
        o[w++] = qc;
    }
    // Feeds still pending at the end are flushed here, and the trimming below then removes them
    // again.
    for (int k = feeds >= 4 ? 2 : feeds; k > 0; --k)
        o[w++] = QChar(u'\n');
    qsizetype begin = 0;
    qsizetype end = w;
    while (begin < end && isJsSpace(o[begin]))
        ++begin;
    while (end > begin && isJsSpace(o[end - 1]))
        --end;
    // Truncating first keeps begin pointing at the same characters when the head is removed.
    out.truncate(end);
    out.remove(0, begin);
    return out;
}

// Each line owns a copy of its text and carries its 0-based span index.
QList<TranscriptLine> splitTranscriptLines(QStringView normalized)
{
    const std::vector<Span> spans = transcriptSpans(normalized);
    QList<TranscriptLine> lines;
    lines.reserve(qsizetype(spans.size()));
    for (size_t i = 0; i < spans.size(); ++i)
        lines.append({int(i), normalized.sliced(spans[i].start, spans[i].length).toString()});
    return lines;
}

// These are views into normalized, so the caller must keep that string alive while using them.
QList<QStringView> transcriptLineViews(QStringView normalized)
{
    const std::vector<Span> spans = transcriptSpans(normalized);
    QList<QStringView> lines;
    lines.reserve(qsizetype(spans.size()));
    for (const Span &span : spans)
        lines.append(normalized.sliced(span.start, span.length));
    return lines;
}

CompressionResult compressTranscript(QStringView text, const CompressionOptions &options)
{
    QString normalized = normalizeTranscript(text);
    const std::vector<Span> spans = transcriptSpans(normalized);
    const int charCount = int(normalized.size());
    const int lineCount = int(spans.size());
    // A NaN or zero threshold means the default; any value, negative ones included, is then raised
    // to the floor.
    const double given = std::isnan(options.threshold) || options.threshold == 0 ? compressionlimit::defaultThreshold
                                                                                  : options.threshold;
    const double threshold = std::max(double(compressionlimit::thresholdFloor), given);

    if (!options.enabled)
        return passThrough(options, compressionreason::disabled, std::move(normalized), lineCount);
    // Both checks run after normalisation, so a paste that drops below the threshold once its
    // whitespace is collapsed passes through.
    if (double(charCount) < threshold || lineCount < compressionlimit::minLines)
        return passThrough(options, compressionreason::belowThreshold, std::move(normalized), lineCount);

    const QStringView all(normalized);
    const auto lineText = [&](int i) { return all.sliced(spans[size_t(i)].start, spans[size_t(i)].length); };
    const int L = lineCount;
    // For L = 200: context = ceil(10) = 10 lines at each end and budget = ceil(84) = 84 evidence
    // lines; for L = 2000 both hit their caps, 10 and 240.
    const int context = std::min(10, std::max(4, int(std::ceil(L * 0.05))));
    const int budget = std::max(55, std::min(240, int(std::ceil(L * 0.42))));

    std::vector<char> kept(size_t(L), 0);
    std::vector<int> order; // lines in the order they were first kept
    order.reserve(size_t(budget + 2 * context));
    int keptCount = 0;
    // keep marks a line once and reports whether it was new, so the head, tail, evidence and
    // neighbour passes can overlap without double counting.
    const auto keep = [&](int i) {
        if (kept[size_t(i)])
            return false;
        kept[size_t(i)] = 1;
        ++keptCount;
        return true;
    };
    for (int i = 0; i < context; ++i) {
        if (keep(i))
            order.push_back(i);
    }
    for (int i = L - context; i < L; ++i) {
        if (keep(i))
            order.push_back(i);
    }

    std::vector<std::pair<int, int>> candidates; // (score, index)
    candidates.reserve(size_t(L));
    for (int i = 0; i < L; ++i) {
        const int score = evidenceScore(lineText(i));
        if (score > 0)
            candidates.emplace_back(score, i);
    }
    // Highest score comes first and the earlier line wins a tie, so the cut at budget is
    // deterministic.
    std::sort(candidates.begin(), candidates.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    // Candidates already kept as head or tail lines still use up a budget slot.
    const size_t evidenceTaken = std::min(candidates.size(), size_t(budget));
    for (size_t k = 0; k < evidenceTaken; ++k) {
        if (keep(candidates[k].second))
            order.push_back(candidates[k].second);
    }

    // Neighbours give the AI the question before an answer and the reply
    // after a commitment; they do not get neighbours of their own.
    const int cap = std::min(L, budget + 2 * context);
    // Neighbours are added in the order of order: head and tail first, then evidence by falling
    // score. They stop once cap lines are kept; L = 200 gives cap = min(200, 84 + 20) = 104.
    for (const int i : std::vector<int>(order)) {
        for (const int n : {i - 1, i + 1}) {
            if (n >= 0 && n < L && keptCount < cap)
                keep(n);
        }
    }

    const int omitted = std::max(0, L - keptCount);
    QString out;
    // The 512 covers the fixed header and counts; the 24 per line covers the "[Original line N] "
    // prefix and its line feed.
    qsizetype size = 512;
    for (int i = 0; i < L; ++i) {
        if (kept[size_t(i)])
            size += spans[size_t(i)].length + 24;
    }
    out.reserve(size);
    out.append(QStringLiteral("EXTRACTIVE LONG TRANSCRIPT SMART COMPRESSION\n"
                              "The lines below are copied from the original transcript and kept in original order.\n"
                              "Do not infer facts from omitted lines. If a detail is not present below, treat it as "
                              "not provided.\n"
                              "Original characters: "));
    out.append(groupedLocale(charCount));
    out.append(QStringLiteral("\nOriginal lines: "));
    out.append(groupedLocale(L));
    out.append(QStringLiteral("\nRetained lines: "));
    out.append(groupedLocale(keptCount));
    out.append(QStringLiteral("\nOmitted low-signal lines: "));
    out.append(groupedLocale(omitted));
    out.append(QStringLiteral("\n--- RETAINED TRANSCRIPT EVIDENCE ---"));
    // Lines are written in their original order, not the order they were kept, with 1-based
    // numbers.
    for (int i = 0; i < L; ++i) {
        if (!kept[size_t(i)])
            continue;
        out.append(QStringLiteral("\n[Original line "));
        out.append(QString::number(i + 1));
        out.append(QStringLiteral("] "));
        out.append(lineText(i));
    }

    CompressionResult r;
    r.enabled = options.enabled;
    r.used = true;
    r.reason = QString::fromUtf16(compressionreason::applied);
    r.originalChars = charCount;
    r.compressedChars = int(out.size());
    r.originalLineCount = L;
    r.keptLineCount = keptCount;
    r.omittedLineCount = omitted;
    // The header counts toward compressedChars, so a text that keeps most of its lines can get a
    // ratio above 100.
    r.compressionRatio = int(jsRound(double(r.compressedChars) / double(charCount) * 100.0));
    r.compressedText = std::move(out);
    return r;
}

QJsonObject compressionJson(const CompressionResult &r)
{
    QJsonObject o;
    o.insert(QStringLiteral("enabled"), r.enabled);
    o.insert(QStringLiteral("used"), r.used);
    o.insert(QStringLiteral("reason"), r.reason);
    o.insert(QStringLiteral("originalChars"), r.originalChars);
    o.insert(QStringLiteral("compressedChars"), r.compressedChars);
    o.insert(QStringLiteral("originalLineCount"), r.originalLineCount);
    o.insert(QStringLiteral("keptLineCount"), r.keptLineCount);
    o.insert(QStringLiteral("omittedLineCount"), r.omittedLineCount);
    o.insert(QStringLiteral("compressionRatio"), r.compressionRatio);
    o.insert(QStringLiteral("compressedText"), r.compressedText);
    return o;
}

QString transcriptTextToSend(const QString &rawText, const QString &cleanedText, const CompressionResult &compression)
{
    // A pass-through result still carries the normalised text, so the cleaned or raw text is used
    // only when that text is empty.
    if (!compression.compressedText.isEmpty())
        return compression.compressedText;
    return cleanedText.isEmpty() ? rawText : cleanedText;
}

// ---- settings ------------------------------------------------------------------------

bool compressionEnabledFromStored(const std::optional<QString> &stored)
{
    // A missing value means enabled; a stored value enables compression only when it is exactly
    // "1".
    return !stored || *stored == QLatin1String("1");
}

double compressionThresholdFromStored(const QString &stored)
{
    // Zero, negative and unparsed values (NaN fails v > 0) fall back to the default.
    const double v = toJsNumber(QStringView(stored));
    return v > 0 ? v : double(compressionlimit::defaultThreshold);
}

QString compressionThresholdText(double threshold)
{
    // True only for zero and NaN, which are written as the default; negative values are written as
    // they are.
    if (!(threshold > 0) && !(threshold < 0))
        return QString::number(compressionlimit::defaultThreshold);
    return jsNumberText(threshold);
}

CompressionOptions loadCompressionOptions(const SettingsStore &store)
{
    CompressionOptions o;
    o.enabled = store.readFlagDefault(QString(key::compressionEnabled), true);
    o.threshold = compressionThresholdFromStored(store.readText(QString(key::compressionThreshold)));
    return o;
}

void saveCompressionOptions(SettingsStore &store, const CompressionOptions &options)
{
    // Both keys are written in one call, the flag as "1" or "0" to match
    // compressionEnabledFromStored.
    store.writeMany({{QString(key::compressionEnabled), options.enabled ? QStringLiteral("1") : QStringLiteral("0")},
                     {QString(key::compressionThreshold), compressionThresholdText(options.threshold)}});
}

std::optional<bool> managedCompressionEnabled(const QJsonValue &value)
{
    // Only a JSON boolean is accepted; strings and numbers are not converted.
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

std::optional<double> managedCompressionThreshold(const QJsonValue &value)
{
    // Non-numeric, zero, negative and NaN values give no managed threshold; any other value is
    // raised to the floor, as compressTranscript would do.
    if (!value.isDouble() || !(value.toDouble() > 0))
        return std::nullopt;
    return std::max(value.toDouble(), double(compressionlimit::thresholdFloor));
}

// ---- badges --------------------------------------------------------------------------

QList<TranscriptBadge> compressionBadges(const CompressionResult &r, TranscriptField field)
{
    QList<TranscriptBadge> badges;
    // The first two badges are always present. The third appears only when compression ran: the
    // size ratio for the agent field, the line counts for any other field.
    badges.append({QStringLiteral("Long Transcript Mode • ") + (r.used ? QStringLiteral("Active") : QStringLiteral("Standby")),
                   r.used ? QStringLiteral("success") : QStringLiteral("neutral")});
    badges.append({groupedLocale(r.originalChars) + QStringLiteral(" chars"), QStringLiteral("neutral")});
    if (r.used) {
        if (field == TranscriptField::Agent) {
            badges.append({QStringLiteral("Sent extractive evidence • %1% size").arg(r.compressionRatio),
                           QStringLiteral("warning")});
        } else {
            badges.append({QStringLiteral("Retained lines • %1 / %2").arg(r.keptLineCount).arg(r.originalLineCount),
                           QStringLiteral("warning")});
        }
    }
    return badges;
}

} // namespace qy
