#pragma once
// The facts paste cleanup knows about one line, each worked out at most once:
// the evidence score, and whether the line is a conversation line, an
// evidence line, clutter, a speaker turn, a ticket metadata line, provider
// noise or provider evidence. These are the line tests of the cleanup rules,
// composed from the matchers; the generic and provider cleaners ask them of
// every line, and the public line tests at the end of this file ask them of
// one.

#include "transcript/PasteMatchers.h"

#include <QStringView>
#include <QtGlobal>

#include <limits>

namespace qy::paste {

// The phrase hits and evidence score of a line, kept between the provider and
// generic passes so that a page which falls through to the generic path is
// scanned once. Sixteen bytes a line; bit 31 of `words` marks the hits as
// known.
struct HitSlot
{
    static constexpr quint32 kScanned = 0x80000000u;
    static constexpr qint32 kNoScore = std::numeric_limits<qint32>::min();
    quint64 keywords = 0;
    quint32 words = 0;
    qint32 score = kNoScore;
};
static_assert(sizeof(HitSlot) == 16);

class LineFacts
{
public:
    // `line` is normalised. `slot` keeps the phrase hits and score across
    // passes (a slot of the line's own when null); `knownAscii`: the caller
    // has already seen that the line is plain ASCII.
    explicit LineFacts(QStringView line, HitSlot *slot = nullptr, bool knownAscii = false)
        : m_line(line)
        , m_low(line, knownAscii)
        , m_slot(slot ? slot : &m_ownSlot)
    {
    }
    LineFacts(const LineFacts &) = delete;
    LineFacts &operator=(const LineFacts &) = delete;

    const LowerLine &low() const { return m_low; }
    qsizetype length() const { return m_line.size(); }

    PhraseAutomaton::Hits hits()
    {
        if (!(m_slot->words & HitSlot::kScanned)) {
            const PhraseAutomaton::Hits h = lineAutomaton().scan(m_low.view());
            m_slot->keywords = h.keywords;
            m_slot->words = h.words | HitSlot::kScanned;
        }
        return {m_slot->keywords, m_slot->words & ~HitSlot::kScanned};
    }

    // The evidence score: keywords 5 or 3 each, "?" 3, a negation 4, a
    // stand-alone number 2, an identifier 5, a leading speaker label 1, and
    // 1 off for a line longer than 260 characters.
    int score();

    bool conversation() { return cached(m_conversation, [&] { return isConversationShape(m_low); }); }
    // A score of at least 4, or an evidence word.
    bool evidence();
    // Empty lines, navigation, widget labels, furniture, counters, bare links
    // and lines of two characters or less; never a conversation line or an
    // evidence line longer than 18 characters.
    bool clutter();

    bool speakerTurn() { return cached(m_turn, [&] { return isSpeakerTurnShape(m_low); }); }
    // A ticket field label before ":" or "#", or "#" and at least 4 digits.
    bool metadata();
    bool providerNoise();
    bool providerEvidence();

private:
    template<typename F>
    static bool cached(signed char &slot, F &&compute)
    {
        if (slot < 0)
            slot = compute() ? 1 : 0;
        return slot == 1;
    }

    QStringView m_line;
    LowerLine m_low;
    HitSlot m_ownSlot;
    HitSlot *m_slot;
    signed char m_conversation = -1, m_evidence = -1, m_clutter = -1, m_turn = -1, m_metadata = -1,
                m_noise = -1, m_providerEvidence = -1;
};

} // namespace qy::paste

namespace qy {

// ---- the public line tests --------------------------------------------------
// Each asks one line (normalised by the caller where it matters) one question.

bool isConversationLine(QStringView line);
bool isEvidenceLine(QStringView line);
bool isClutterLine(QStringView line);
// Keyword-and-shape score of one line; may be negative. Computed on the text
// exactly as given (no normalisation).
int evidenceScore(QStringView line);

// Lines of pages copied from ticketing and contact-centre tools.
bool isSpeakerTurn(QStringView line);
bool isTicketMetadataLine(QStringView line);
bool isProviderNoiseLine(QStringView line);
bool isProviderEvidenceLine(QStringView line);

} // namespace qy
