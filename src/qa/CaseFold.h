#pragma once
// Case-insensitive phrase tests for the QA checks. Transcripts and notes are
// outside text of any size and the checks run on every edit of the review
// fields, so lower-casing is one linear pass (Qt's QString::toLower is
// quadratic on long texts holding U+0130, capital I with dot, which
// lower-cases to two characters) and the fixed phrase lists are searched all
// at once in a single pass that lower-cases as it reads. Both agree with
// JavaScript's toLowerCase for everything the phrase lists can meet.

#include <QString>
#include <QStringView>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace qy::casefold {

// Full lower-casing in one pass ("İ" becomes "i" and a combining dot above,
// everything else its simple lower-case mapping, surrogate pairs included).
QString lower(QStringView text);

// A fixed set of lower-case phrases in numbered groups (at most 64), found in
// one pass over a text that is lower-cased on the fly. The pass looks at the
// last three characters of a window as long as the shortest phrase and skips
// ahead as far as no phrase can end there (multi-pattern Horspool), so most
// characters of a long transcript are never read. Phrases must be at least
// three characters long and must not hold U+0307 (the combining dot that "İ"
// leaves behind), which every built-in phrase list satisfies.
class PhraseSet
{
public:
    using Groups = std::initializer_list<std::initializer_list<QStringView>>;
    explicit PhraseSet(Groups groups);

    // Bit g is set when some phrase of group g occurs in the lower-cased text.
    // Stops early once every group in `wanted` was seen (default: all).
    std::uint64_t find(QStringView text, std::uint64_t wanted = ~std::uint64_t(0)) const;

private:
    struct Phrase
    {
        QStringView text;
        std::uint64_t groups;
    };
    int classOf(char16_t folded) const { return folded < 0x80 ? int(folded) : extraClassOf(folded); }
    int extraClassOf(char16_t folded) const;
    // The last three characters of a window, hashed into the tables. Two
    // blocks that share a slot only make the skip shorter, never wrong.
    static constexpr int kSlots = 1 << 14;
    int blockKey(char16_t a, char16_t b, char16_t c) const
    {
        return ((classOf(a) << 9) ^ (classOf(b) << 4) ^ classOf(c)) & (kSlots - 1);
    }

    std::vector<Phrase> m_phrases;
    std::vector<char16_t> m_extra;      // non-ASCII phrase characters, classes 128...
    int m_classes = 129;                // ASCII, the extras, and one for every other character
    qsizetype m_window = 3;             // the shortest phrase
    std::vector<std::uint8_t> m_shift;  // per block of characters ending a window
    std::vector<std::uint32_t> m_start; // per block: phrases whose window ends with it, into m_index
    std::vector<std::uint16_t> m_index;
    std::uint64_t m_all = 0;
};

} // namespace qy::casefold
