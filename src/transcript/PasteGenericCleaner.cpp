// The generic cleanup of a full-page paste: a page counts as noisy when it
// holds enough talk (3 conversation or 6 evidence lines) and enough clutter
// (10 clutter lines, 10 duplicated lines, or at least 16 % clutter on a page
// of 60 lines or more), among at least 24 non-empty lines. A noisy page keeps
// its conversation, evidence and non-clutter lines in order, unless what is
// kept is too small to trust (fewer than 6 lines or under 12 % of the text),
// in which case the paste is kept as it came.
#include "transcript/PasteCleaners.h"

#include "common/JsText.h"

#include <algorithm>

namespace qy::paste {

PasteCleanupResult emptyResult(const QString &cleaned)
{
    PasteCleanupResult r;
    r.reason = QString::fromUtf16(pastereason::emptyInput);
    r.originalText = cleaned;
    r.text = cleaned;
    return r;
}

namespace {

void setProfile(PasteCleanupResult &r, const NoiseProfile &p)
{
    r.noisy = p.noisy;
    r.total = p.total;
    r.uiCount = p.uiCount;
    r.conversationCount = p.conversationCount;
    r.evidenceCount = p.evidenceCount;
    r.duplicateCount = p.duplicateCount;
}

NoiseProfile finishProfile(NoiseProfile p)
{
    const bool talk = p.conversationCount >= 3 || p.evidenceCount >= 6;
    const bool clutter = p.uiCount >= 10 || p.duplicateCount >= 10
        || (p.total >= 60 && double(p.uiCount) / double(p.total) >= 0.16);
    p.noisy = talk && clutter;
    return p;
}

} // namespace

NoiseProfile profileOf(const PreparedPaste &p, std::vector<int> *kept)
{
    NoiseProfile profile;
    profile.total = p.count();
    if (profile.total < pastelimit::genericMinLines)
        return profile;
    LineCounter<false> seen;
    if (kept)
        kept->reserve(size_t(p.count()));
    for (int i = 0; i < p.count(); ++i) {
        LineFacts f(p.line(size_t(i)), p.slot(size_t(i)), p.ascii(size_t(i)));
        const bool conversation = f.conversation();
        const bool evidence = f.evidence();
        const bool clutter = f.clutter();
        profile.uiCount += clutter;
        profile.conversationCount += conversation;
        profile.evidenceCount += evidence;
        seen.add(f.low());
        if (kept && (conversation || evidence || !clutter))
            kept->push_back(i);
    }
    seen.forEach([&](int n) {
        if (n >= 3)
            profile.duplicateCount += n;
    });
    return finishProfile(profile);
}

GenericOutcome cleanGeneric(const PreparedPaste &p)
{
    GenericOutcome g;
    if (isBlank(p.cleaned)) {
        g.result = emptyResult(p.cleaned);
        return g;
    }
    const NoiseProfile profile = profileOf(p, &g.kept);

    PasteCleanupResult &r = g.result;
    r.originalText = p.cleaned;
    r.originalLineCount = p.count();
    setProfile(r, profile);
    const auto unchanged = [&](const char16_t *reason) {
        r.used = false;
        r.reason = QString::fromUtf16(reason);
        r.text = p.cleaned;
        r.cleanedLineCount = p.count();
        r.removedLineCount = 0;
        g.kept.clear();
        return g;
    };
    if (!profile.noisy)
        return unchanged(pastereason::notNoisy);

    const JoinedLines joined(p, g.kept);
    const double trimmedInput = double(jsTrimmedView(p.cleaned).size());
    if (joined.size() == 0 || g.kept.size() < 6 || double(joined.size()) < 0.12 * trimmedInput)
        return unchanged(pastereason::fallback);

    r.used = true;
    r.reason = QString::fromUtf16(pastereason::genericCleaned);
    r.cleanedLineCount = int(g.kept.size());
    r.removedLineCount = std::max(0, r.originalLineCount - r.cleanedLineCount);
    return g;
}

} // namespace qy::paste
