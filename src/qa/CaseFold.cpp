#include "qa/CaseFold.h"

#include <QChar>

#include <algorithm>
#include <limits>

namespace qy::casefold {
namespace {

constexpr char16_t kDottedCapitalI = 0x0130;

// One UTF-16 unit lower-cased, for comparing with phrase characters. A
// surrogate stays itself: no supplementary character lower-cases into the
// basic plane, so it can never equal a phrase character. "İ" reads as "i"
// here; the caller knows it brings a combining dot along.
inline char16_t foldUnit(char16_t c)
{
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    if (c == kDottedCapitalI)
        return u'i';
    if (QChar::isSurrogate(c))
        return c;
    return char16_t(QChar::toLower(char32_t(c)));
}

} // namespace

QString lower(QStringView text)
{
    const qsizetype n = text.size();
    qsizetype extra = 0;
    for (const QChar c : text)
        extra += c.unicode() == kDottedCapitalI;
    QString out(n + extra, Qt::Uninitialized);
    QChar *o = out.data();
    const QChar *s = text.data();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i].unicode();
        if (c < 0x80) {
            *o++ = QChar((c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c);
        } else if (c == kDottedCapitalI) {
            *o++ = QLatin1Char('i');
            *o++ = QChar(0x0307);
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1].unicode())) {
            const char32_t l = QChar::toLower(QChar::surrogateToUcs4(c, s[i + 1].unicode()));
            if (QChar::requiresSurrogates(l)) {
                *o++ = QChar(QChar::highSurrogate(l));
                *o++ = QChar(QChar::lowSurrogate(l));
            } else {
                *o++ = QChar(char16_t(l));
            }
            ++i;
        } else {
            *o++ = QChar(char16_t(QChar::toLower(char32_t(c))));
        }
    }
    out.truncate(o - out.constData()); // a pair that lower-cased into one unit
    return out;
}

PhraseSet::PhraseSet(Groups groups)
{
    int g = 0;
    for (const auto &group : groups) {
        Q_ASSERT(g < 64);
        const std::uint64_t bit = std::uint64_t(1) << g;
        m_all |= bit;
        for (const QStringView p : group) {
            Q_ASSERT(p.size() >= 3 && !p.contains(QChar(0x0307)));
            bool merged = false;
            for (Phrase &known : m_phrases) {
                if (known.text == p) {
                    known.groups |= bit;
                    merged = true;
                }
            }
            if (!merged)
                m_phrases.push_back({p, bit});
        }
        ++g;
    }
    // Character classes: ASCII as itself, each non-ASCII phrase character
    // its own class, everything else one shared class that no phrase uses.
    for (const Phrase &p : m_phrases) {
        for (const QChar c : p.text) {
            if (c.unicode() >= 0x80 && std::find(m_extra.begin(), m_extra.end(), c.unicode()) == m_extra.end())
                m_extra.push_back(c.unicode());
        }
    }
    m_classes = 128 + int(m_extra.size()) + 1;
    m_window = m_phrases.empty() ? 3 : std::numeric_limits<qsizetype>::max();
    for (const Phrase &p : m_phrases)
        m_window = std::min(m_window, p.text.size());
    const int maxShift = int(std::min<qsizetype>(m_window - 2, 255));
    m_shift.assign(kSlots, std::uint8_t(maxShift));
    m_start.assign(kSlots + 1, 0);
    const auto lastBlock = [this](QStringView t) {
        return blockKey(t[m_window - 3].unicode(), t[m_window - 2].unicode(), t[m_window - 1].unicode());
    };
    for (const Phrase &p : m_phrases) {
        // Within a phrase's first window: a block ending at q lets the scan
        // move on by at most window - 1 - q.
        for (qsizetype q = 2; q < m_window; ++q) {
            const int key = blockKey(p.text[q - 2].unicode(), p.text[q - 1].unicode(), p.text[q].unicode());
            m_shift[size_t(key)] = std::uint8_t(std::min<qsizetype>(m_shift[size_t(key)], m_window - 1 - q));
        }
        ++m_start[size_t(lastBlock(p.text)) + 1];
    }
    for (int k = 0; k < kSlots; ++k)
        m_start[size_t(k) + 1] += m_start[size_t(k)];
    m_index.resize(m_phrases.size());
    std::vector<std::uint32_t> fill(m_start.begin(), m_start.end() - 1);
    for (size_t i = 0; i < m_phrases.size(); ++i)
        m_index[fill[size_t(lastBlock(m_phrases[i].text))]++] = std::uint16_t(i);
}

int PhraseSet::extraClassOf(char16_t folded) const
{
    for (size_t k = 0; k < m_extra.size(); ++k) {
        if (m_extra[k] == folded)
            return 128 + int(k);
    }
    return m_classes - 1;
}

std::uint64_t PhraseSet::find(QStringView text, std::uint64_t wanted) const
{
    const std::uint64_t target = wanted & m_all;
    std::uint64_t found = 0;
    if (m_phrases.empty())
        return found;
    const qsizetype n = text.size();
    const QChar *s = text.data();
    for (qsizetype j = m_window - 1; j < n;) {
        // "İ" reads as "i" here; a real match still agrees with the phrase
        // on every folded character, so the skip never passes one.
        const int key =
            blockKey(foldUnit(s[j - 2].unicode()), foldUnit(s[j - 1].unicode()), foldUnit(s[j].unicode()));
        const int shift = m_shift[size_t(key)];
        if (shift > 0) {
            j += shift;
            continue;
        }
        const qsizetype i = j - m_window + 1;
        for (std::uint32_t c = m_start[size_t(key)]; c < m_start[size_t(key) + 1]; ++c) {
            const Phrase &p = m_phrases[m_index[c]];
            if ((found & p.groups) == p.groups)
                continue;
            const qsizetype len = p.text.size();
            if (i + len > n)
                continue;
            bool match = true;
            for (qsizetype k = 0; k < len && match; ++k) {
                const char16_t t = s[i + k].unicode();
                if (t == kDottedCapitalI)
                    match = p.text[k] == u'i' && k == len - 1; // its dot falls after the phrase
                else
                    match = foldUnit(t) == p.text[k].unicode();
            }
            if (!match)
                continue;
            found |= p.groups;
            if ((found & target) == target)
                return found;
        }
        ++j;
    }
    return found;
}

} // namespace qy::casefold
