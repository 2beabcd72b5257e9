// The cleanup of a page copied from a ticketing or contact-centre tool. The
// path applies to a text of at least 60 non-empty lines, or to a shorter one
// that holds a marker phrase of such a tool. It keeps, in order and up to 850
// lines, the lines that are provider evidence (speaker turns, ticket
// metadata, note labels, evidence that is not the tool's noise), each speaker
// turn and integration header once and any other line twice. The result
// stands only when it keeps at least 4 lines with 2 speaker turns or 4
// evidence lines among them; otherwise the generic cleanup takes over.
#include "transcript/PasteCleaners.h"

#include <algorithm>

namespace qy::paste {

bool RepeatLimiter::admit(LineFacts &f)
{
    const LowerLine &low = f.low();
    if (low.isEmpty())
        return false;
    const int allowed = (f.speakerTurn() || repeatOnce().containsExactly(low)) ? 1 : 2;
    return m_seen.addUpTo(low, allowed);
}

std::optional<PasteCleanupResult> cleanProvider(const PreparedPaste &p)
{
    // The marker scan reads the whole text; a long text takes this path
    // anyway, so it only needs the answer when a result comes out.
    std::optional<bool> marker;
    if (p.count() < pastelimit::providerMinLines) {
        marker = markerAutomaton().containsAny(p.cleaned);
        if (!*marker)
            return std::nullopt;
    }

    RepeatLimiter limiter;
    std::vector<int> kept;
    int turns = 0;
    int evidence = 0;
    for (int i = 0; i < p.count() && kept.size() < size_t(pastelimit::providerMaxLines); ++i) {
        LineFacts f(p.line(size_t(i)), p.slot(size_t(i)), p.ascii(size_t(i)));
        if (!f.providerEvidence() || !limiter.admit(f))
            continue;
        kept.push_back(i);
        turns += f.speakerTurn();
        evidence += f.evidence();
    }
    const JoinedLines joined(p, kept);
    if (joined.size() == 0 || kept.size() < 4 || (turns < 2 && evidence < 4))
        return std::nullopt;

    PasteCleanupResult r;
    r.used = true;
    r.providerCleanupUsed = true;
    r.reason = QString::fromUtf16(pastereason::providerCleaned);
    r.originalText = p.cleaned;
    r.text = joined.bounded(pastelimit::promptBound);
    r.originalLineCount = p.count();
    r.cleanedLineCount = int(kept.size());
    r.removedLineCount = std::max(0, r.originalLineCount - r.cleanedLineCount);
    r.providerLike = marker ? *marker : markerAutomaton().containsAny(p.cleaned);
    r.conversationCount = turns;
    r.evidenceCount = evidence;
    return r;
}

} // namespace qy::paste
