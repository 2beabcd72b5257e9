// Reading a paste into lines for the cleanup rules: removing NUL and CR,
// splitting at line feeds, normalising each line and leaving out the empty
// ones; joining the kept lines again under the prompt safety truncation; and
// counting lines by their lower-cased text for the duplicate and repeat rules.
#include "transcript/PasteLines.h"

#include "common/JsText.h"
#include "common/PromptSafety.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qy {

namespace paste {

using textscan::asciiLower;

// ---- splitting -------------------------------------------------------------------------

void PreparedPaste::addLine(QStringView line)
{
    const qsizetype at = qsizetype(rewritten.size());
    rewritten.resize(size_t(at + line.size()));
    const qsizetype n = textscan::normalizeLineInto(rewritten.data() + at, line);
    rewritten.resize(size_t(at + n));
    if (n > 0)
        spans.push_back({at, quint32(n), true, false});
}

namespace {

// One pass over the text: the trimmed extent of each line, whether anything
// inside would change under normalisation, and whether it is plain ASCII.
// With stopAtNulOrCr it gives up (false) at the first NUL or CR, so the
// caller can remove them first and keep every line a view of the text.
bool splitLines(PreparedPaste &p, bool stopAtNulOrCr)
{
    const QChar *d = p.cleaned.constData();
    const qsizetype n = p.cleaned.size();
    p.spans.clear();
    p.rewritten.clear();
    qsizetype i = 0;
    while (i <= n) {
        qsizetype first = -1, last = -1; // first and last non-whitespace character
        bool rewrite = false;
        bool ascii = true;
        int run = 0;          // whitespace characters since the last content
        bool feedRun = false; // the run holds a tab, vertical tab or form feed
        while (i < n) {
            // Printable ASCII needs no bookkeeping per character.
            qsizetype j = i;
            while (j < n && char16_t(d[j].unicode() - 0x21) < 0x5F)
                ++j;
            if (j > i) {
                if (run) {
                    rewrite |= first >= 0 && (run >= 2 || feedRun);
                    run = 0;
                    feedRun = false;
                }
                if (first < 0)
                    first = i;
                last = j - 1;
                i = j;
                if (i >= n)
                    break;
            }
            const char16_t c = d[i].unicode();
            if (c == u'\n')
                break;
            ++i;
            if (c >= 0x80)
                ascii = false;
            if (c == 0 || c == u'\r') {
                if (stopAtNulOrCr)
                    return false;
                rewrite = true;
                continue;
            }
            if (isJsSpace(c)) {
                ++run;
                feedRun |= c == u'\t' || c == 0x0B || c == 0x0C;
                continue;
            }
            if (run) {
                rewrite |= first >= 0 && (run >= 2 || feedRun);
                run = 0;
                feedRun = false;
            }
            if (first < 0)
                first = i - 1;
            last = i - 1;
        }
        if (first >= 0) {
            const qsizetype length = last + 1 - first;
            if (!rewrite) {
                p.spans.push_back({first, quint32(length), false, ascii});
            } else {
                const size_t at = p.rewritten.size();
                p.rewritten.resize(at + size_t(length));
                const qsizetype w =
                    textscan::normalizeLineInto(p.rewritten.data() + at, QStringView(d + first, length));
                p.rewritten.resize(at + size_t(w));
                if (w > 0)
                    p.spans.push_back({qsizetype(at), quint32(w), true, ascii});
            }
        }
        ++i; // past the line feed
    }
    return true;
}

} // namespace

PreparedPaste prepareLines(const QString &text)
{
    PreparedPaste p;
    p.cleaned = text;
    if (!splitLines(p, true)) {
        p.cleaned = textscan::withoutNulAndCr(text);
        splitLines(p, false);
    }
    return p;
}

// ---- joining -------------------------------------------------------------------------

JoinedLines::JoinedLines(const PreparedPaste &p, const std::vector<int> &indices)
    : m_p(p)
    , m_indices(indices)
{
    for (const int i : indices)
        m_size += p.spans[size_t(i)].length;
    m_size += std::max<qsizetype>(0, qsizetype(indices.size()) - 1);
}

QString JoinedLines::all() const
{
    QString out;
    out.reserve(m_size);
    appendRange(out, 0, m_size);
    return out;
}

QString JoinedLines::bounded(double limit) const
{
    // The prompt safety cut; only the text is never built whole.
    const double effective = std::max(limit, promptsafety::floorLimit);
    if (double(m_size) <= effective)
        return all();
    const qsizetype head = qsizetype(std::floor(effective * promptsafety::headShare));
    const qsizetype tail = qsizetype(std::floor(effective * promptsafety::tailShare));
    const QString notice = promptsafety::notice(m_size);
    QString out;
    out.reserve(head + tail + notice.size() + 4);
    appendRange(out, 0, std::min(head, m_size));
    qsizetype end = out.size();
    while (end > 0 && isJsSpace(out.at(end - 1)))
        --end;
    out.truncate(end);
    out.append(QLatin1String("\n\n"));
    out.append(notice);
    out.append(QLatin1String("\n\n"));
    const qsizetype mark = out.size();
    appendRange(out, m_size - std::min(tail, m_size), m_size);
    qsizetype lead = mark;
    while (lead < out.size() && isJsSpace(out.at(lead)))
        ++lead;
    out.remove(mark, lead - mark);
    return out;
}

void JoinedLines::appendRange(QString &out, qsizetype from, qsizetype to) const
{
    qsizetype pos = 0;
    for (size_t k = 0; k < m_indices.size() && pos < to; ++k) {
        if (k > 0) {
            if (pos >= from)
                out.append(u'\n');
            ++pos;
        }
        const QStringView line = m_p.line(size_t(m_indices[k]));
        const qsizetype a = std::max<qsizetype>(from - pos, 0);
        const qsizetype b = std::min<qsizetype>(to - pos, line.size());
        if (a < b)
            out.append(line.sliced(a, b - a));
        pos += line.size();
    }
}

int nonBlankLineCount(QStringView text)
{
    int count = 0;
    bool content = false;
    for (const QChar c : text) {
        if (c.unicode() == u'\n') {
            count += content;
            content = false;
        } else if (!content && c.unicode() != 0 && !isJsSpace(c)) {
            content = true;
        }
    }
    return count + content;
}

// ---- counting ------------------------------------------------------------------------

namespace {

// Hash keys over lower-cased line text without building a lower-cased copy
// of ASCII lines. With Collapse, any whitespace character counts as a space.
template<bool Collapse>
struct FoldedKey
{
    QStringView text;

    static char16_t fold(char16_t c)
    {
        if (Collapse && isJsSpace(c))
            return u' ';
        return asciiLower(c);
    }
    friend bool operator==(const FoldedKey &a, const FoldedKey &b)
    {
        if (a.text.size() != b.text.size())
            return false;
        // Repeated page furniture is usually repeated verbatim.
        if (a.text == b.text)
            return true;
        for (qsizetype i = 0; i < a.text.size(); ++i) {
            if (fold(a.text[i].unicode()) != fold(b.text[i].unicode()))
                return false;
        }
        return true;
    }
    // Hash lanes agree wherever fold() does: `| 0x20` lower-cases ASCII
    // letters (and merges a few punctuation pairs, which equality sorts out).
    static quint64 lane(char16_t c)
    {
        if (Collapse && isJsSpace(c))
            return 0x20;
        return quint64(asciiLower(c) | 0x20);
    }
    friend size_t qHash(const FoldedKey &k, size_t seed = 0)
    {
        constexpr quint64 multiplier = 0x9FB21C651E98DF25ull;
        const QChar *d = k.text.data();
        const qsizetype n = k.text.size();
        quint64 h = seed ^ 0x9E3779B97F4A7C15ull ^ quint64(n);
        qsizetype i = 0;
        // Four characters per step; printable ASCII needs no per-character work.
        for (; i + 4 <= n; i += 4) {
            const quint64 w = qFromLittleEndian<quint64>(d + i);
            const quint64 classes = (w & 0x00E000E000E000E0ull) >> 5; // 0 in a lane below 0x20
            const bool printable = (w & 0xFF80FF80FF80FF80ull) == 0
                && ((classes - 0x0001000100010001ull) & ~classes & 0x8000800080008000ull) == 0;
            const quint64 v = printable
                ? (w | 0x0020002000200020ull)
                : (lane(d[i].unicode()) | lane(d[i + 1].unicode()) << 16 | lane(d[i + 2].unicode()) << 32
                   | lane(d[i + 3].unicode()) << 48);
            h = (h ^ v) * multiplier;
            h ^= h >> 32;
        }
        quint64 v = 0;
        for (int shift = 0; i < n; ++i, shift += 16)
            v |= lane(d[i].unicode()) << shift;
        h = (h ^ v) * multiplier;
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        return size_t(h);
    }
};

} // namespace

template<bool Collapse>
LineCounter<Collapse>::LineCounter()
    : m_slots(256)
{
}

template<bool Collapse>
bool LineCounter<Collapse>::addUpTo(const LowerLine &low, int limit)
{
    const QStringView key = low.view();
    const size_t hash = qHash(FoldedKey<Collapse>{key}, 0);
    if ((m_used + 1) * 2 > m_slots.size())
        grow();
    const size_t mask = m_slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot &slot = m_slots[i];
        if (slot.count == 0) {
            QStringView stored = key;
            if (low.ownsCopy()) {
                m_copies.push_back(key.toString());
                stored = m_copies.back();
            }
            slot = {hash, stored, 1};
            ++m_used;
            return true;
        }
        if (slot.hash == hash && FoldedKey<Collapse>{slot.text} == FoldedKey<Collapse>{key}) {
            if (slot.count >= limit)
                return false;
            ++slot.count;
            return true;
        }
    }
}

template<bool Collapse>
void LineCounter<Collapse>::add(const LowerLine &low)
{
    addUpTo(low, std::numeric_limits<int>::max());
}

template<bool Collapse>
void LineCounter<Collapse>::grow()
{
    std::vector<Slot> old(m_slots.size() * 2);
    old.swap(m_slots);
    const size_t mask = m_slots.size() - 1;
    for (const Slot &slot : old) {
        if (!slot.count)
            continue;
        size_t i = slot.hash & mask;
        while (m_slots[i].count)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }
}

template class LineCounter<false>;
template class LineCounter<true>;

} // namespace paste
} // namespace qy
