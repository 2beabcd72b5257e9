#pragma once
// The matchers paste cleanup tests lines with. Two kinds of word matching:
// a word table for lists tested at the start or against the whole of a line
// (speaker words, labels, navigation words), and one phrase automaton that
// finds every substring keyword and whole-word phrase of a line in a single
// pass. Then the line shapes that need no word list beyond a few: clock
// times and dates, counters, bare links, integer lists, bare time stamps,
// queue lines, the Zoom call-id line, the speaker turn, and the character
// shapes of the evidence score (question mark, stand-alone number,
// identifier such as "INC-20931").
//
// Everything here runs for every line of every change of a transcript field:
// one pass per test, nothing allocated for plain ASCII lines. The hot
// members are defined in this header so the per-line code can inline them.

#include "transcript/PasteWords.h"
#include "transcript/TextScan.h"

#include <QtGlobal>

#include <array>
#include <string_view>
#include <utility>
#include <vector>

namespace qy::paste {

using textscan::LowerLine;

// ---- word tables ------------------------------------------------------------------

// A list tested against the start or the whole of a line, bucketed by first
// character so that a line is compared with the few words that could match.
class WordTable
{
public:
    explicit WordTable(Words words);

    // Calls f(length) for each word that begins the line; stops when f returns true.
    template<typename F>
    bool anyPrefix(const LowerLine &line, F &&f) const
    {
        return anyPrefixAt(line, 0, std::forward<F>(f));
    }
    // The same for words starting at `at`.
    template<typename F>
    bool anyPrefixAt(const LowerLine &line, qsizetype at, F &&f) const
    {
        if (at + 1 >= line.size() || line[at] >= 0x80 || line[at + 1] >= 0x80
            || !(m_second[line[at]] & (quint64(1) << (line[at + 1] & 0x3F))))
            return false;
        for (const int i : m_buckets[line[at]]) {
            if (line.matchesAt(at, m_words[size_t(i)]) && f(qsizetype(m_words[size_t(i)].size())))
                return true;
        }
        return false;
    }
    // The whole line is one of the words.
    bool containsExactly(const LowerLine &line) const
    {
        return anyPrefix(line, [&](qsizetype len) { return len == line.size(); });
    }
    // The line from `from` to its end is one of the words.
    bool equalsView(const LowerLine &line, qsizetype from) const
    {
        if (from >= line.size() || line[from] >= 0x80)
            return false;
        for (const int i : m_buckets[line[from]]) {
            const auto &w = m_words[size_t(i)];
            if (line.size() - from == qsizetype(w.size()) && line.matchesAt(from, w))
                return true;
        }
        return false;
    }

private:
    std::vector<std::u16string_view> m_words;
    std::array<std::vector<int>, 128> m_buckets;
    std::array<quint64, 128> m_second; // second characters (mod 64) by first character
};

// The tables, built once on first use.
#define QY_PASTE_TABLE(name, list)                                                                              \
    inline const WordTable &name()                                                                              \
    {                                                                                                           \
        static const WordTable t(list);                                                                         \
        return t;                                                                                               \
    }
QY_PASTE_TABLE(speakers, kSpeakers)
QY_PASTE_TABLE(scoredSpeakers, kScoredSpeakers)
QY_PASTE_TABLE(mailHeaders, kMailHeaders)
QY_PASTE_TABLE(navWords, kNavWords)
QY_PASTE_TABLE(widgetWords, kWidgetWords)
QY_PASTE_TABLE(counterWords, kCounterWords)
QY_PASTE_TABLE(metadataLabels, kMetadataLabels)
QY_PASTE_TABLE(providerNoisePhrases, kProviderNoisePhrases)
QY_PASTE_TABLE(queuePrefixes, kQueuePrefixes)
QY_PASTE_TABLE(queueWords, kQueueWords)
QY_PASTE_TABLE(months, kMonths)
QY_PASTE_TABLE(noteLabels, kNoteLabels)
QY_PASTE_TABLE(repeatOnce, kRepeatOnce)
#undef QY_PASTE_TABLE

// ---- the phrase automaton -------------------------------------------------------------

// The whole-word groups a line scan reports.
enum WordGroup : quint32 {
    wNegation = 1u << 0,          // kNegations
    wEvidence = 1u << 1,          // kEvidenceWords
    wFurniture = 1u << 2,         // kFurniture
    wProviderFurniture = 1u << 3, // kProviderFurniture
    wProviderWord = 1u << 4,      // kProviderWords
};

// Aho-Corasick automaton over lower-case ASCII phrases: one table step per
// character finds every keyword and whole-word phrase of a line at once.
// Rows are padded to a power of two so a state is its own row offset.
class PhraseAutomaton
{
public:
    struct Entry
    {
        std::u16string_view text;
        int keyword = -1;  // >= 0: substring keyword, bit of the keyword mask
        quint32 group = 0; // != 0: whole-word phrase of this group
    };

    struct Hits
    {
        quint64 keywords = 0;
        quint32 words = 0;
    };

    explicit PhraseAutomaton(const std::vector<Entry> &entries);

    // `low` is a lower-cased line, or an ASCII line (folded here).
    Hits scan(QStringView low) const noexcept
    {
        Hits h;
        const QChar *d = low.data();
        const qsizetype n = low.size();
        const qint32 *delta = m_delta.data();
        const quint64 *mask = m_mask.data();
        const quint32 *outBegin = m_outBegin.data();
        qint32 row = 0;
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = d[i].unicode();
            const qint32 next = delta[row + m_classOf[c]];
            row = next & ~kFlags;
            if (!(next & kFlags))
                continue;
            const size_t s = size_t(row) >> m_shift;
            h.keywords |= mask[s];
            const quint32 b = outBegin[s], e = outBegin[s + 1];
            for (quint32 k = b; k < e; ++k) {
                const auto [len, group] = m_out[k];
                if (h.words & group)
                    continue;
                const qsizetype start = i + 1 - len;
                if (start > 0 && textscan::isWordChar(d[start - 1].unicode()))
                    continue;
                if (i + 1 < n && textscan::isWordChar(d[i + 1].unicode()))
                    continue;
                h.words |= group;
            }
        }
        return h;
    }

    // Whether any substring entry occurs in the lower-cased text. The text is
    // lower-cased on the fly: only two non-ASCII characters lower-case to
    // ASCII letters (KELVIN SIGN to "k", and "İ" to "i" plus a combining dot).
    bool containsAny(QStringView text) const noexcept
    {
        const qint32 *delta = m_delta.data();
        qint32 row = 0;
        for (const QChar qc : text) {
            const char16_t c = qc.unicode();
            if (c == 0x0130) { // "İ" lower-cases to "i" and a combining dot
                const qint32 next = delta[row + m_classOf[u'i']];
                if (next & kHasKeywords)
                    return true;
                row = delta[(next & ~kFlags)] & ~kFlags;
                continue;
            }
            const qint32 next = delta[row + m_classOf[c]];
            if (next & kHasKeywords)
                return true;
            row = next & ~kFlags;
        }
        return false;
    }

private:
    static constexpr qint32 kHasKeywords = 1;
    static constexpr qint32 kHasWords = 2;
    static constexpr qint32 kFlags = kHasKeywords | kHasWords;

    std::array<quint8, 0x10000> m_classOf{}; // every UTF-16 unit: no range check per step
    int m_shift = 2; // rows of at least four entries keep the two flag bits free
    std::vector<qint32> m_delta;
    std::vector<quint64> m_mask;
    std::vector<quint32> m_outBegin;
    std::vector<std::pair<quint16, quint32>> m_out;
};

// The 59 keywords (bit i of the keyword mask is kKeywords[i]) and the five
// whole-word groups, for one scan per line.
std::vector<PhraseAutomaton::Entry> lineAutomatonEntries();
inline const PhraseAutomaton &lineAutomaton()
{
    static const PhraseAutomaton automaton(lineAutomatonEntries());
    return automaton;
}

// The provider-page marker phrases, as substrings of the whole text.
std::vector<PhraseAutomaton::Entry> markerAutomatonEntries();
inline const PhraseAutomaton &markerAutomaton()
{
    static const PhraseAutomaton automaton(markerAutomatonEntries());
    return automaton;
}

// The keyword masks by weight: 5 for keywords longer than 8 characters, 3
// for the others.
struct KeywordWeights
{
    quint64 five = 0;
    quint64 three = 0;
};
inline const KeywordWeights &keywordWeights()
{
    static const KeywordWeights weights = [] {
        KeywordWeights k;
        for (size_t i = 0; i < std::size(kKeywords); ++i)
            (kKeywords[i].size() > 8 ? k.five : k.three) |= quint64(1) << i;
        return k;
    }();
    return weights;
}

// The score of a keyword mask.
inline int keywordScore(quint64 keywords)
{
    // Population count without a library call on targets built without POPCNT.
    const auto bitCount = [](quint64 x) {
        x = x - ((x >> 1) & 0x5555555555555555ull);
        x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
        x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
        return int((x * 0x0101010101010101ull) >> 56);
    };
    const KeywordWeights &w = keywordWeights();
    return 5 * bitCount(keywords & w.five) + 3 * bitCount(keywords & w.three);
}

// ---- line shapes, on a lower-cased line ---------------------------------------------------

// A word of `table` at the start, then optional spaces and one of `marks`
// ("agent:", "Subject :", "Ticket #").
bool labelFollowedBy(const WordTable &table, const LowerLine &l, std::u16string_view marks);

// A conversation line: a speaker word before ":" or "-", a mail header
// before ":", a clock time (optionally after "["), or a date and clock time
// ("4/3/2025, 10:15") at the start.
bool isConversationShape(const LowerLine &l);

// A speaker turn: an optional time stamp, a speaker word, an optional
// "(qualifier)" of 1 to 80 characters, an optional ":" or "-", then
// whitespace; or a bracketed time stamp followed by whitespace and text.
bool isSpeakerTurnShape(const LowerLine &l);

// An optional number, then one of the counter words, and nothing else.
bool isCounterLine(const LowerLine &l);
// "http://", "https://" or "www." and then no whitespace at all.
bool isBareLink(const LowerLine &l);
// Five or more integers separated by commas (optional spaces after each).
bool isIntegerList(const LowerLine &l);
// "Mar 4 10:15 am", "Mar 4, 10:15 PM" and nothing else.
bool isBareTimestamp(const LowerLine &l);
// A queue line of a contact-centre tool ("ST Printing Queue", "DNIS 5550 plan").
// The length rule is the caller's.
bool isQueueLine(const LowerLine &l);
// "Created by Zoom Contact Center | Call ID: ..."
bool isZoomCallIdLine(const LowerLine &l);

// The case-sensitive and character-class parts of the evidence score, on the
// line as written: a question mark, a stand-alone number of two or more
// digits, an identifier such as "INC-20931" or "AB1234".
struct ShapeFacts
{
    bool question = false;
    bool number = false;
    bool identifier = false;
};
ShapeFacts shapeFacts(QStringView line);

} // namespace qy::paste
