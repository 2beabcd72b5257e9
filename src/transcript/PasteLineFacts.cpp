// The line tests of paste cleanup: the evidence score, conversation,
// evidence and clutter lines of ordinary pages, and the speaker turns,
// ticket metadata, noise and evidence lines of pages copied from ticketing
// and contact-centre tools.
#include "transcript/PasteLineFacts.h"

namespace qy {
namespace paste {

using textscan::isWordChar;

int LineFacts::score()
{
    // kNoScore marks a score not yet worked out; the slot is shared between the provider and
    // generic passes, so each line is scored at most once.
    if (m_slot->score != HitSlot::kNoScore)
        return m_slot->score;
    const PhraseAutomaton::Hits h = hits();
    int s = keywordScore(h.keywords);
    const ShapeFacts shape = shapeFacts(m_line);
    if (shape.question)
        s += 3;
    if (h.words & wNegation)
        s += 4;
    if (shape.number)
        s += 2;
    if (shape.identifier)
        s += 5;
    if (labelFollowedBy(scoredSpeakers(), m_low, u":-"))
        s += 1;
    // With no keywords, a question mark and a stand-alone number give 3 + 2 = 5, an evidence line;
    // on a line over 260 characters the question mark alone gives 3 - 1 = 2.
    if (m_line.size() > 260)
        s -= 1;
    m_slot->score = s;
    return s;
}

bool LineFacts::evidence()
{
    return cached(m_evidence, [&] { return !m_line.isEmpty() && (score() >= 4 || (hits().words & wEvidence)); });
}

bool LineFacts::clutter()
{
    return cached(m_clutter, [&] {
        if (m_line.isEmpty())
            return true;
        // Conversation lines and evidence lines longer than 18 characters are settled before any
        // clutter test, so none of the tests below can remove them.
        if (conversation() || (evidence() && m_line.size() > 18))
            return false;
        if (navWords().containsExactly(m_low))
            return true;
        // A widget word counts only when it is followed by the line's end or a non-word character,
        // not when it merely starts a longer word.
        if (widgetWords().anyPrefix(m_low,
                                    [&](qsizetype len) { return len == m_low.size() || !isWordChar(m_low[len]); }))
            return true;
        if (hits().words & wFurniture)
            return true;
        if (isCounterLine(m_low) || isBareLink(m_low))
            return true;
        return m_line.size() <= 2;
    });
}

bool LineFacts::metadata()
{
    return cached(m_metadata, [&] {
        if (labelFollowedBy(metadataLabels(), m_low, u":#"))
            return true;
        // digitRunEnd(1) - 1 is the number of digits after "#": "#12345" ends its run at 6, giving
        // 5 digits, enough for metadata.
        return m_low.at(0) == u'#' && m_low.digitRunEnd(1) - 1 >= 4;
    });
}

bool LineFacts::providerNoise()
{
    return cached(m_noise, [&] {
        if (m_line.isEmpty())
            return true;
        if (providerNoisePhrases().containsExactly(m_low))
            return true;
        // The queue-line shape is tried only on lines shorter than kQueueLineMaxLength.
        if (m_line.size() < kQueueLineMaxLength && isQueueLine(m_low))
            return true;
        if (isZoomCallIdLine(m_low) || isIntegerList(m_low) || isBareTimestamp(m_low))
            return true;
        if (m_line.size() == 1) {
            const char16_t c = m_line[0].unicode();
            if (c == 0x2022 || c == 0x00B7 || c == u'-') // "•", "·", "-"
                return true;
        }
        return (hits().words & wProviderFurniture) != 0;
    });
}

bool LineFacts::providerEvidence()
{
    return cached(m_providerEvidence, [&] {
        if (m_line.isEmpty())
            return false;
        // Speaker turns and metadata are kept ahead of the noise test, so no noise phrase can drop
        // them.
        if (speakerTurn() || metadata())
            return true;
        if (labelFollowedBy(noteLabels(), m_low, u":)"))
            return true;
        // A dash item with text after its spaces is kept when it is evidence, with no length limit
        // and no noise test.
        if (m_low[0] == u'-') {
            const qsizetype j = m_low.skipSpaces(1);
            if (j < m_low.size() && evidence())
                return true;
        }
        // Longer evidence and provider-word lines must also not be provider noise.
        if (m_line.size() >= 18 && evidence() && !providerNoise())
            return true;
        return m_line.size() >= 16 && (hits().words & wProviderWord) && !providerNoise();
    });
}

} // namespace paste

// ---- the public line tests ----------------------------------------------------------------

using paste::LineFacts;

// Each public test builds a fresh LineFacts with its own slot, so nothing carries over between
// calls.
bool isConversationLine(QStringView line) { return LineFacts(line).conversation(); }
bool isEvidenceLine(QStringView line) { return LineFacts(line).evidence(); }
bool isClutterLine(QStringView line) { return LineFacts(line).clutter(); }
int evidenceScore(QStringView line) { return LineFacts(line).score(); }
bool isSpeakerTurn(QStringView line) { return LineFacts(line).speakerTurn(); }
bool isTicketMetadataLine(QStringView line) { return LineFacts(line).metadata(); }
bool isProviderNoiseLine(QStringView line) { return LineFacts(line).providerNoise(); }
bool isProviderEvidenceLine(QStringView line) { return LineFacts(line).providerEvidence(); }

} // namespace qy
