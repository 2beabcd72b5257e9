#pragma once
// Which of a fixed set of phrases occur anywhere in a text (plain substring,
// case-sensitive: callers lower-case both sides first). Routing tests every
// term of up to 500 policy cards against a transcript of 180,000 characters
// on each edit, and tag and conflict facts test dozens of phrases against
// whole articles; searching the text once per phrase would cost millions of
// character comparisons. This scanner reads the text once whatever the number
// of phrases (an Aho-Corasick automaton over the phrases' own characters), so
// the answer is exactly that of one substring search per phrase.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <span>
#include <cstdint>
#include <vector>

namespace qy {

class PhraseScanner
{
public:
    PhraseScanner();
    // Phrases may repeat; an empty phrase never counts as found.
    explicit PhraseScanner(const QStringList &phrases);

    qsizetype phraseCount() const { return m_phraseCount; }

    // found[i] is set to 1 when phrase i occurs in text (entries already set
    // stay set, so one vector can collect several texts). found is resized
    // to phraseCount() when shorter.
    void scan(QStringView text, std::vector<char> &found) const;
    std::vector<char> scan(QStringView text) const;
    // Whether any phrase occurs (stops at the first hit).
    bool containsAny(QStringView text) const;

    // The same over the lower-cased text, without making a lower-cased copy:
    // the parts are read as if joined by `separator` and lower-cased as
    // QString::toLower() (JavaScript's toLowerCase()) would. Meant for
    // phrases of lower-case ASCII; other phrase sets take a lower-cased copy.
    void scanLowered(std::span<const QStringView> parts, char16_t separator, std::vector<char> &found) const;
    std::vector<char> scanLowered(QStringView text) const;

private:
    int classOf(char16_t c) const
    {
        if (c < 128)
            return m_ascii[c];
        return m_other.isEmpty() ? 0 : m_other.value(c, 0);
    }

    template <typename Visit>
    void step(std::int32_t &state, int cls, Visit &&onMatch) const;

    qsizetype m_phraseCount = 0;
    bool m_asciiLower = true; // every phrase character is ASCII and not upper-case
    int m_classes = 1;                  // class 0: characters no phrase contains
    std::array<std::uint16_t, 128> m_ascii{};
    std::array<std::uint16_t, 128> m_asciiFolded{}; // class of the lower-cased ASCII character
    QHash<char16_t, std::uint16_t> m_other;
    std::vector<std::int32_t> m_delta;  // node * m_classes + class -> node
    std::vector<std::int32_t> m_fail;   // longest proper suffix node
    std::vector<std::int32_t> m_outHead; // first phrase ending at the node, -1 none
    std::vector<std::int32_t> m_outNext; // next phrase ending at the same node
    std::vector<char> m_matches;         // some phrase ends at the node or a suffix of it
};

} // namespace qy
