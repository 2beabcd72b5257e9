// The entry points of paste cleanup: what a transcript field does with a
// paste (try the provider cleaner, then the generic one, then bound whatever
// is still oversized), and the note, badge and record that report it. The
// rules themselves live beside this file: PasteWords.h (the word lists),
// PasteMatchers (word tables, phrase automaton, line shapes), PasteLineFacts
// (the line tests), PasteLines (splitting, joining, counting) and the
// generic and provider cleaners.
#include "transcript/PasteCleanup.h"

#include "common/JsText.h"
#include "common/TextGuards.h"
#include "transcript/PasteCleaners.h"

#include <algorithm>

namespace qy {

using paste::JoinedLines;
using paste::LineFacts;
using paste::PreparedPaste;

// ---- public API ----------------------------------------------------------------------------

QString normalizeLine(QStringView text)
{
    // Normalisation only deletes or merges characters, so a buffer the size of the input always
    // suffices; the writer returns the length it actually wrote, and truncate keeps just that
    // much.
    QString out(text.size(), Qt::Uninitialized);
    out.truncate(textscan::normalizeLineInto(out.data(), text));
    return out;
}

// Any occurrence of a marker phrase anywhere in the text is enough; no line count is involved.
bool isProviderPage(QStringView text) { return paste::markerAutomaton().containsAny(text); }

NoiseProfile noiseProfile(const QStringList &lines)
{
    // addLine normalises each line and leaves out the ones that come out empty, so the profile
    // sees only non-empty lines; with a null `kept` the profile collects no indices, and below 24
    // lines it returns a profile that is not noisy.
    PreparedPaste p;
    for (const QString &line : lines)
        p.addLine(line);
    return paste::profileOf(p, nullptr);
}

PasteCleanupResult cleanGenericPage(const QString &text)
{
    const PreparedPaste p = paste::prepareLines(text);
    paste::GenericOutcome g = paste::cleanGeneric(p);
    // The text is built only for a used cleanup; otherwise cleanGeneric has already set it to the
    // whole cleaned paste.
    if (g.result.used)
        g.result.text = JoinedLines(p, g.kept).all();
    return std::move(g.result);
}

QStringList limitRepeats(const QStringList &lines)
{
    // The limiter keys on views of the normalised lines, so they stay alive
    // for the whole pass.
    QStringList normalized;
    normalized.reserve(lines.size());
    for (const QString &line : lines)
        normalized.append(normalizeLine(line));
    QStringList out;
    paste::RepeatLimiter limiter;
    // The cap counts kept lines, not input lines: reading continues past 850 input lines until 850
    // have been admitted.
    for (qsizetype i = 0; i < lines.size() && out.size() < pastelimit::providerMaxLines; ++i) {
        // The limiter judges the normalised text, but the original line is what is kept, so the
        // output lines come back unnormalised.
        LineFacts f(normalized.at(i));
        if (limiter.admit(f))
            out.append(lines.at(i));
    }
    return out;
}

std::optional<PasteCleanupResult> cleanProviderPage(const QString &text)
{
    return paste::cleanProvider(paste::prepareLines(text));
}

// Blank input comes first, then the provider cleaner, whose result returns as it is with no
// further bounding; only the generic result is bounded below.
PasteCleanupResult preparePaste(const QString &text)
{
    const PreparedPaste p = paste::prepareLines(text);
    if (isBlank(p.cleaned))
        return paste::emptyResult(p.cleaned);
    if (auto provider = paste::cleanProvider(p))
        return std::move(*provider);

    paste::GenericOutcome g = paste::cleanGeneric(p);
    PasteCleanupResult &generic = g.result;
    QString bounded;
    bool cut = false;
    if (generic.used) {
        const JoinedLines joined(p, g.kept);
        // A cut is detected by the length changing, e.g. 30,000 joined characters bounded to
        // 26,000 plus the notice.
        bounded = joined.bounded(pastelimit::promptBound);
        cut = bounded.size() != joined.size();
    } else {
        // The same guard the wrap prompt applies, so the prepared text and
        // the prompt agree.
        bounded = truncatePrompt(generic.text, pastelimit::promptBound);
        // The raw paste counts as cut when the truncated result differs in length from the trimmed
        // input.
        cut = bounded.size() != jsTrimmedView(generic.text).size();
    }
    // Oversize is judged on the whole cleaned input, not on the kept lines, so a 200,000-character
    // paste is bounded even when the cleanup kept very little.
    const bool oversized = p.cleaned.size() > pastelimit::oversizedPaste;
    // Small and uncut: the verdict stands, and for a used cleanup `bounded` already holds the
    // whole joined text.
    if (!oversized && !cut) {
        if (generic.used)
            generic.text = std::move(bounded);
        return std::move(generic);
    }

    // A bounded paste always counts as used, even when the generic cleanup declined; its reason is
    // replaced only for oversize, so otherwise the generic reason stays.
    generic.used = true;
    if (oversized)
        generic.reason = QString::fromUtf16(pastereason::oversized);
    generic.text = std::move(bounded);
    // The counts are taken again from the bounded text, notice included; the removed count is
    // clamped at zero.
    generic.cleanedLineCount = paste::nonBlankLineCount(generic.text);
    generic.removedLineCount = std::max(0, generic.originalLineCount - generic.cleanedLineCount);
    generic.bounded = true;
    return std::move(generic);
}

QString pasteCleanupNote(const PasteCleanupResult &r)
{
    if (!r.used && !r.providerCleanupUsed)
        return QString();
    const int kept = r.cleanedLineCount;
    const int total = r.originalLineCount ? r.originalLineCount : kept;
    // Zero counts are filled in: with 12 kept of 40 and no removed count, 28 are reported removed.
    const int removed = r.removedLineCount ? r.removedLineCount : std::max(0, total - kept);
    if (r.providerCleanupUsed) {
        return QStringLiteral("Provider full-page paste cleaned: kept %1/%2 lines and removed %3 UI/repeated lines.")
            .arg(kept)
            .arg(total)
            .arg(removed);
    }
    // A zero kept count is shown as "safe" and a zero total as "unknown" rather than as 0.
    return QStringLiteral("Paste safety cleaned/bounded the input: kept %1/%2 lines.")
        .arg(kept ? QString::number(kept) : QStringLiteral("safe"),
             total ? QString::number(total) : QStringLiteral("unknown"));
}

QString pasteCleanupBadge(const PasteCleanupResult &r)
{
    if (!r.used && !r.providerCleanupUsed)
        return QString();
    // Unlike the note, the badge shows the raw counts with no fallbacks.
    return QStringLiteral("Paste Cleanup • %1 / %2 lines").arg(r.cleanedLineCount).arg(r.originalLineCount);
}

PastePlan planTranscriptPaste(const QString &clipboardText)
{
    PastePlan plan;
    // An empty clipboard keeps the default DefaultPaste plan, which leaves the field's note alone.
    if (clipboardText.isEmpty())
        return plan;
    const PasteCleanupResult r = preparePaste(clipboardText);
    // Any change to the text replaces the whole field; otherwise the default paste runs and the
    // old note is cleared.
    if (r.used || r.providerCleanupUsed || r.bounded) {
        plan.action = PastePlan::Action::ReplaceField;
        plan.text = r.text;
        plan.note = pasteCleanupNote(r);
    } else {
        plan.action = PastePlan::Action::DefaultPasteClearNote;
    }
    return plan;
}

QJsonObject pasteCleanupJson(const PasteCleanupResult &r)
{
    QJsonObject o;
    o.insert(QStringLiteral("used"), r.used);
    o.insert(QStringLiteral("reason"), r.reason);
    o.insert(QStringLiteral("originalText"), r.originalText);
    o.insert(QStringLiteral("text"), r.text);
    o.insert(QStringLiteral("originalLineCount"), r.originalLineCount);
    o.insert(QStringLiteral("cleanedLineCount"), r.cleanedLineCount);
    o.insert(QStringLiteral("removedLineCount"), r.removedLineCount);
    if (r.noisy)
        o.insert(QStringLiteral("noisy"), *r.noisy);
    if (r.total)
        o.insert(QStringLiteral("total"), *r.total);
    if (r.uiCount)
        o.insert(QStringLiteral("uiCount"), *r.uiCount);
    if (r.conversationCount)
        o.insert(QStringLiteral("conversationCount"), *r.conversationCount);
    if (r.evidenceCount)
        o.insert(QStringLiteral("evidenceCount"), *r.evidenceCount);
    if (r.duplicateCount)
        o.insert(QStringLiteral("duplicateCount"), *r.duplicateCount);
    // The two plain flags are written only when true, so they are absent, not false, on the other
    // paths.
    if (r.providerCleanupUsed)
        o.insert(QStringLiteral("providerCleanupUsed"), true);
    if (r.providerLike)
        o.insert(QStringLiteral("providerLike"), *r.providerLike);
    if (r.bounded)
        o.insert(QStringLiteral("bounded"), true);
    return o;
}

} // namespace qy
