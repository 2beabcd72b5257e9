#pragma once
// The two cleaners of a prepared paste. The provider cleaner handles pages
// copied from ticketing and contact-centre tools: it keeps speaker turns,
// ticket metadata and evidence, drops the tools' furniture and caps repeats.
// The generic cleaner handles any other page: it profiles every line
// (conversation, evidence, clutter, duplicates), decides whether the page is
// noisy, and keeps conversation, evidence and anything that is not clutter.
// preparePaste (PasteCleanup.cpp) tries the provider cleaner first and
// falls back to the generic one.

#include "transcript/PasteCleanup.h"
#include "transcript/PasteLines.h"

#include <optional>
#include <vector>

namespace qy::paste {

// The result for a text with no content.
PasteCleanupResult emptyResult(const QString &cleaned);

// ---- ordinary pages ------------------------------------------------------------------

// The noise profile of the prepared lines; `kept` (when given) receives the
// lines a cleanup would keep: conversation, evidence, or not clutter.
NoiseProfile profileOf(const PreparedPaste &p, std::vector<int> *kept);

// The generic verdict. When the cleanup is used the text is left for the
// caller to build (whole, or bounded) from `kept`.
struct GenericOutcome
{
    PasteCleanupResult result;
    std::vector<int> kept;
};
GenericOutcome cleanGeneric(const PreparedPaste &p);

// ---- pages of ticketing and contact-centre tools ------------------------------------

// Admits lines in order under the repeat rules: speaker turns and a few
// integration headers once, everything else twice.
class RepeatLimiter
{
public:
    bool admit(LineFacts &f);

private:
    LineCounter<true> m_seen;
};

// Nothing when the provider path does not apply or keeps too little.
std::optional<PasteCleanupResult> cleanProvider(const PreparedPaste &p);

} // namespace qy::paste
