/*
 * Finds which of a fixed phrase list occur in a text with one multi-phrase automaton. The
 * constructor gives each character that appears in some phrase a small class number and builds a
 * trie of the phrases in a flat transition table, with one row of m_classes entries per node. It
 * then fills in failure links and missing transitions breadth-first, so each input character costs
 * a single table lookup. scan and containsAny walk that table over raw text. scanLowered walks it
 * over text lower-cased on the fly, or falls back to lower-casing a joined copy and calling scan.
 * After construction nothing changes, so every scanning method is const.
 */
#include "policy/PhraseScanner.h"

#include <QString>

#include <deque>

namespace qy {

// An empty scanner has one root node and one class (0), so every lookup stays at node 0; with no
// phrases, the scans return early and containsAny returns false.
PhraseScanner::PhraseScanner()
    : m_delta(1, 0)
    , m_fail(1, 0)
    , m_outHead(1, -1)
    , m_matches(1, 0)
{
}

// Class numbers start at 1 because m_classes starts at 1; class 0 stays reserved for characters
// that no phrase contains.
PhraseScanner::PhraseScanner(const QStringList &phrases)
    : m_phraseCount(phrases.size())
{
    // Only characters that occur in some phrase get their own class; every
    // other character sends the automaton back to the root.
    for (const QString &p : phrases) {
        for (const QChar ch : p) {
            const char16_t c = ch.unicode();
            // Stays true only while every character of every phrase is ASCII and not A–Z; an empty
            // phrase list leaves it true, which selects scanLowered's in-place path.
            m_asciiLower = m_asciiLower && c < 128 && !(c >= u'A' && c <= u'Z');
            if (c < 128) {
                // A zero entry means no class has been assigned yet, since real classes start at
                // 1; a character repeated across phrases keeps its first class.
                if (!m_ascii[c])
                    m_ascii[c] = std::uint16_t(m_classes++);
            } else if (!m_other.contains(c)) {
                m_other.insert(c, std::uint16_t(m_classes++));
            }
        }
    }
    // For example, 'R' gets the class of 'r', or 0 when no phrase holds 'r'; this lets scanLowered
    // fold case with one table read.
    for (char16_t c = 0; c < 128; ++c)
        m_asciiFolded[c] = m_ascii[(c >= u'A' && c <= u'Z') ? c + 32 : c];
    const int k = m_classes;
    // The root's row is created first, and -1 marks an edge that does not exist yet; the
    // breadth-first pass below replaces every -1.
    m_delta.assign(size_t(k), -1);
    m_outHead.assign(1, -1);
    m_outNext.assign(size_t(m_phraseCount), -1);
    // Trie insertion: each phrase walks down from the root, and every missing edge creates a node
    // (a new row of k entries and a new m_outHead slot).
    for (qsizetype id = 0; id < m_phraseCount; ++id) {
        const QString &p = phrases.at(id);
        if (p.isEmpty())
            continue;
        std::int32_t node = 0;
        for (const QChar ch : p) {
            const size_t slot = size_t(node) * size_t(k) + size_t(classOf(ch.unicode()));
            if (m_delta[slot] < 0) {
                const auto next = std::int32_t(m_outHead.size());
                m_delta[slot] = next;
                m_delta.resize(m_delta.size() + size_t(k), -1);
                m_outHead.push_back(-1);
                node = next;
            } else {
                node = m_delta[slot];
            }
        }
        // The phrase id is prepended to the node's output list. For duplicate phrases "ab","ab",
        // the "ab" node gets outHead=1 and outNext[1]=0, so both ids are reported.
        m_outNext[size_t(id)] = m_outHead[size_t(node)];
        m_outHead[size_t(node)] = std::int32_t(id);
    }

    // Breadth-first: failure links, then missing transitions borrowed from
    // the failure node, so scanning takes exactly one step per character.
    const size_t nodes = m_outHead.size();
    m_fail.assign(nodes, 0);
    m_matches.assign(nodes, 0);
    std::deque<std::int32_t> queue;
    // Missing root edges loop back to the root, and each child of the root fails to the root.
    for (int a = 0; a < k; ++a) {
        std::int32_t &v = m_delta[size_t(a)];
        if (v < 0) {
            v = 0;
        } else {
            m_fail[size_t(v)] = 0;
            queue.push_back(v);
        }
    }
    // Nodes leave the queue in depth order, so a failure node f (always shallower) already has a
    // complete row when u borrows from it.
    while (!queue.empty()) {
        const std::int32_t u = queue.front();
        queue.pop_front();
        const std::int32_t f = m_fail[size_t(u)];
        // Folding in the failure node's flag means m_matches marks every node with a phrase ending
        // at it or at any suffix of it.
        m_matches[size_t(u)] = char(m_outHead[size_t(u)] >= 0 || m_matches[size_t(f)]);
        for (int a = 0; a < k; ++a) {
            std::int32_t &v = m_delta[size_t(u) * size_t(k) + size_t(a)];
            const std::int32_t viaFail = m_delta[size_t(f) * size_t(k) + size_t(a)];
            // Example with phrases "he" and "she": fail("sh") is delta[root]['h'] = "h", so
            // fail("she") is delta["h"]['e'] = "he". That makes m_matches["she"] set, so "he" is
            // reported as well.
            if (v < 0) {
                v = viaFail;
            } else {
                m_fail[size_t(v)] = viaFail;
                queue.push_back(v);
            }
        }
    }
}

// One table step; the callback runs only on flagged nodes, and it is the callback that walks the
// suffix chain.
template <typename Visit>
inline void PhraseScanner::step(std::int32_t &state, int cls, Visit &&onMatch) const
{
    state = m_delta[size_t(state) * size_t(m_classes) + size_t(cls)];
    if (m_matches[size_t(state)])
        onMatch(state);
}

void PhraseScanner::scanLowered(std::span<const QStringView> parts, char16_t separator,
                                std::vector<char> &found) const
{
    // Resizing comes first, so callers get phraseCount() entries even when there are no phrases.
    if (found.size() < size_t(m_phraseCount))
        found.resize(size_t(m_phraseCount), 0);
    if (m_phraseCount == 0)
        return;
    // Phrases outside lower-case ASCII need real Unicode lower-casing, so the parts are joined
    // with the separator and the lower-cased copy is scanned.
    if (!m_asciiLower) {
        QString joined;
        bool first = true;
        for (const QStringView p : parts) {
            if (!first)
                joined += QChar(separator);
            first = false;
            joined += p;
        }
        scan(joined.toLower(), found);
        return;
    }
    // Only two characters outside ASCII lower-case into ASCII: KELVIN SIGN
    // (k) and DOTTED CAPITAL I (i followed by a combining dot, which no
    // phrase holds). Every other character lower-cases outside ASCII and
    // matches no phrase character, like class 0.
    std::vector<char> visited(m_outHead.size(), 0);
    // The same suffix-chain walk as scan; visited is shared across all parts, so each node's chain
    // is reported at most once per call.
    const auto report = [&](std::int32_t s) {
        for (std::int32_t t = s; t > 0 && !visited[size_t(t)] && m_matches[size_t(t)]; t = m_fail[size_t(t)]) {
            visited[size_t(t)] = 1;
            for (std::int32_t id = m_outHead[size_t(t)]; id >= 0; id = m_outNext[size_t(id)])
                found[size_t(id)] = 1;
        }
    };
    std::int32_t state = 0;
    bool first = true;
    // The separator is stepped between parts, so a phrase can match across a join exactly as in a
    // joined copy; with parts "a","b" and separator ' ', the phrase "a b" is found.
    for (const QStringView part : parts) {
        if (!first)
            step(state, classOf(separator), report);
        first = false;
        for (const QChar ch : part) {
            const char16_t c = ch.unicode();
            if (c < 128) {
                step(state, m_asciiFolded[c], report);
            } else if (c == 0x212A) {
                step(state, m_ascii[u'k'], report);
            } else if (c == 0x0130) {
                step(state, m_ascii[u'i'], report);
                // Two steps keep the state equal to scanning the two characters that toLower
                // produces.
                step(state, 0, report); // the combining dot
            } else {
                step(state, 0, report);
            }
        }
    }
}

// A single part, so the separator is never stepped.
std::vector<char> PhraseScanner::scanLowered(QStringView text) const
{
    std::vector<char> found;
    scanLowered(std::span<const QStringView>(&text, 1), u' ', found);
    return found;
}

void PhraseScanner::scan(QStringView text, std::vector<char> &found) const
{
    if (found.size() < size_t(m_phraseCount))
        found.resize(size_t(m_phraseCount), 0);
    if (m_phraseCount == 0)
        return;
    // Each node's suffix chain is reported once: a node already visited has
    // had its whole chain reported, so the work stays linear.
    std::vector<char> visited(m_outHead.size(), 0);
    const size_t k = size_t(m_classes);
    std::int32_t state = 0;
    for (const QChar ch : text) {
        state = m_delta[size_t(state) * k + size_t(classOf(ch.unicode()))];
        // The walk stops at the root, at a node already visited, or at an unflagged node; an
        // unflagged node's whole suffix chain is unflagged too, because each flag includes its
        // failure node's flag.
        for (std::int32_t t = state; t > 0 && !visited[size_t(t)] && m_matches[size_t(t)]; t = m_fail[size_t(t)]) {
            visited[size_t(t)] = 1;
            for (std::int32_t id = m_outHead[size_t(t)]; id >= 0; id = m_outNext[size_t(id)])
                found[size_t(id)] = 1;
        }
    }
}

std::vector<char> PhraseScanner::scan(QStringView text) const
{
    std::vector<char> found;
    scan(text, found);
    return found;
}

// No found vector and no visited set are needed; it returns at the first flagged node, so a hit
// near the start ends the scan early.
bool PhraseScanner::containsAny(QStringView text) const
{
    const size_t k = size_t(m_classes);
    std::int32_t state = 0;
    for (const QChar ch : text) {
        state = m_delta[size_t(state) * k + size_t(classOf(ch.unicode()))];
        if (m_matches[size_t(state)])
            return true;
    }
    return false;
}

} // namespace qy
