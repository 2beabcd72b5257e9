// Paste cleanup's matchers: the word tables and the phrase automaton built
// from the word lists, and the line shapes (clock times, dates, counters,
// links, integer lists, time stamps, queue lines, speaker turns, the shapes
// of the evidence score).
#include "transcript/PasteMatchers.h"

#include "common/JsText.h"

#include <algorithm>
#include <deque>

namespace qy::paste {

using textscan::isAsciiDigit;
using textscan::isWordChar;

// ---- word tables ------------------------------------------------------------------

WordTable::WordTable(Words words)
    : m_words(words.begin(), words.end())
{
    // A zero bit means no word starts with that pair, so anyPrefixAt turns such a line away
    // without touching a bucket.
    m_second.fill(0);
    for (size_t i = 0; i < m_words.size(); ++i) {
        const auto &w = m_words[i];
        // Words are bucketed by their first character, masked to seven bits to match the 128
        // buckets. The second character is kept modulo 64, so 'a' (0x61) and '!' (0x21) share bit
        // 33; such a collision only costs a bucket scan, never a wrong match, because matchesAt
        // still compares the text.
        m_buckets[w[0] & 0x7F].push_back(int(i));
        // Every word has at least two characters; remember which pairs can
        // start one so most lines are turned away with one lookup.
        m_second[w[0] & 0x7F] |= quint64(1) << (w[1] & 0x3F);
    }
}

// ---- the phrase automaton -------------------------------------------------------------

PhraseAutomaton::PhraseAutomaton(const std::vector<Entry> &entries)
{
    // Zero is class 0 for every code unit, so unmentioned characters send a state down its failure
    // path in a single step.
    m_classOf.fill(0);
    int classes = 1; // class 0: any character that no phrase contains
    for (const Entry &e : entries) {
        for (const char16_t c : e.text) {
            if (!m_classOf[c]) {
                // The upper-case ASCII twin gets the same class, so a scan over an ASCII line
                // folds case without a lower-cased copy.
                m_classOf[c] = quint8(classes++);
                if (c >= u'a' && c <= u'z')
                    m_classOf[c - 32] = m_classOf[c];
            }
        }
    }
    // KELVIN SIGN lower-cases to "k"; a lower-cased line never holds it, but
    // a whole text scanned in place may.
    m_classOf[0x212A] = m_classOf[u'k'];
    // Rows are padded to the next power of two, never fewer than four entries because m_shift
    // starts at 2; 20 classes give shift 5 and rows of 32.
    while ((1 << m_shift) < classes)
        ++m_shift;
    const size_t width = size_t(1) << m_shift;
    // Trie.
    std::vector<std::vector<int>> next(1, std::vector<int>(width, -1));
    std::vector<quint64> mask(1, 0);
    std::vector<std::vector<std::pair<quint16, quint32>>> out(1);
    for (const Entry &e : entries) {
        int s = 0;
        for (const char16_t c : e.text) {
            const int cls = m_classOf[c];
            if (next[size_t(s)][size_t(cls)] < 0) {
                next[size_t(s)][size_t(cls)] = int(next.size());
                next.emplace_back(width, -1);
                mask.push_back(0);
                out.emplace_back();
            }
            s = next[size_t(s)][size_t(cls)];
        }
        // A keyword marks its last state with its bit; failure links below spread the bit to every
        // state whose path ends in the keyword.
        if (e.keyword >= 0)
            mask[size_t(s)] |= quint64(1) << e.keyword;
        // The phrase length goes with the group so a scan can find where the match began (i + 1 -
        // len) and test both word boundaries.
        if (e.group)
            out[size_t(s)].emplace_back(quint16(e.text.size()), e.group);
    }
    // Failure links, breadth first, folded into a full transition table of
    // state numbers; turned into row offsets below.
    const size_t states = next.size();
    std::vector<int> delta(states * width, 0);
    std::vector<int> fail(states, 0);
    std::deque<int> queue;
    // Root children keep their failure link at 0 (the root), and missing root transitions stay 0,
    // so the root loops to itself.
    for (size_t cls = 0; cls < width; ++cls) {
        const int child = next[0][cls];
        if (child > 0) {
            delta[cls] = child;
            queue.push_back(child);
        }
    }
    while (!queue.empty()) {
        const int s = queue.front();
        queue.pop_front();
        // Breadth-first order means the failure state is shallower and already finished, so its
        // mask and reports already include its own failure chain; merging them gives each state
        // every match ending at it.
        const size_t f = size_t(fail[size_t(s)]);
        mask[size_t(s)] |= mask[f];
        for (const auto &o : out[f])
            out[size_t(s)].push_back(o);
        for (size_t cls = 0; cls < width; ++cls) {
            const int child = next[size_t(s)][cls];
            // The failure state's row is already complete, so this entry is the final transition
            // from the failure state on this class.
            const int viaFail = delta[f * width + cls];
            if (child > 0) {
                fail[size_t(child)] = viaFail;
                delta[size_t(s) * width + cls] = child;
                queue.push_back(child);
            } else {
                delta[size_t(s) * width + cls] = viaFail;
            }
        }
    }
    // Each entry is the next state's row offset; the free low bits say
    // whether that state has anything to report, so the common step is a
    // single table load.
    m_delta.resize(delta.size());
    // A state number becomes its row offset by shifting; the low m_shift bits are then zero,
    // leaving bits 0 and 1 for the flags. With rows of 8, state 3 becomes 24, or 25 if it reports
    // keywords.
    for (size_t i = 0; i < delta.size(); ++i) {
        const size_t t = size_t(delta[i]);
        const qint32 flags = (mask[t] ? kHasKeywords : 0) | (out[t].empty() ? 0 : kHasWords);
        m_delta[i] = (delta[i] << m_shift) | flags;
    }
    m_mask = std::move(mask);
    // States' reports are stored end to end: state s owns m_out from m_outBegin[s] to m_outBegin[s
    // + 1], hence the extra closing entry.
    m_outBegin.resize(states + 1);
    for (size_t s = 0; s < states; ++s) {
        m_outBegin[s] = quint32(m_out.size());
        m_out.insert(m_out.end(), out[s].begin(), out[s].end());
    }
    m_outBegin[states] = quint32(m_out.size());
}

std::vector<PhraseAutomaton::Entry> lineAutomatonEntries()
{
    std::vector<PhraseAutomaton::Entry> entries;
    // Keyword i sets bit i of the mask and reports no group; the groups below report no keyword.
    for (size_t i = 0; i < std::size(kKeywords); ++i)
        entries.push_back({kKeywords[i], int(i), 0});
    const std::pair<Words, WordGroup> groups[] = {{kNegations, wNegation},
                                                  {kEvidenceWords, wEvidence},
                                                  {kFurniture, wFurniture},
                                                  {kProviderFurniture, wProviderFurniture},
                                                  {kProviderWords, wProviderWord}};
    for (const auto &[words, group] : groups) {
        for (const auto w : words)
            entries.push_back({w, -1, group});
    }
    return entries;
}

std::vector<PhraseAutomaton::Entry> markerAutomatonEntries()
{
    std::vector<PhraseAutomaton::Entry> entries;
    // Every marker sets bit 0: the whole text only needs to know whether some marker occurs, not
    // which.
    for (const auto w : kMarkers)
        entries.push_back({w, 0, 0});
    return entries;
}

// ---- line shapes ------------------------------------------------------------------

namespace {

// "h:mm" / "hh:mm" at i (the hour run is one or two digits); end or -1.
qsizetype clockAt(const LowerLine &l, qsizetype i)
{
    // "9:05 am" at 0: the digit run ends at 1, ':' at 1, digits at 2 and 3, so the result is 4.
    // "123:45" fails because the hour run is three digits long.
    const qsizetype j = l.digitRunEnd(i);
    if (j - i < 1 || j - i > 2 || l.at(j) != u':' || !isAsciiDigit(l.at(j + 1)) || !isAsciiDigit(l.at(j + 2)))
        return -1;
    return j + 3;
}

// Optional ":ss" after a clock time.
qsizetype withSeconds(const LowerLine &l, qsizetype end)
{
    if (l.at(end) == u':' && isAsciiDigit(l.at(end + 1)) && isAsciiDigit(l.at(end + 2)))
        return end + 3;
    return end;
}

qsizetype whitespaceRunEnd(const LowerLine &l, qsizetype i)
{
    const QStringView v = l.view();
    while (i < v.size() && isJsSpace(v[i].unicode()))
        ++i;
    return i;
}

// "d/m/yyyy, h:mm" at the start.
bool startsWithDateTime(const LowerLine &l)
{
    // "4/3/2025, 10:15": the day and month parts leave i at 4, the year ends at 8, the comma moves
    // i to 9, the whitespace ends at 10 and a clock time starts there. At least one whitespace
    // character must separate date and time.
    qsizetype i = 0;
    for (int part = 0; part < 2; ++part) {
        const qsizetype j = l.digitRunEnd(i);
        if (j - i < 1 || j - i > 2 || l.at(j) != u'/')
            return false;
        i = j + 1;
    }
    const qsizetype j = l.digitRunEnd(i);
    if (j - i < 2 || j - i > 4)
        return false;
    i = j;
    if (l.at(i) == u',')
        ++i;
    const qsizetype k = whitespaceRunEnd(l, i);
    return k > i && clockAt(l, k) >= 0;
}

// After the speaker word of a turn: whitespace, or ":"/"-" then whitespace.
bool turnTailAt(const LowerLine &l, qsizetype p)
{
    // A speaker word that ends the line is not a turn: some text must follow.
    if (p >= l.size())
        return false;
    if (isJsSpace(l[p]))
        return true;
    return (l[p] == u':' || l[p] == u'-') && p + 1 < l.size() && isJsSpace(l[p + 1]);
}

} // namespace

bool labelFollowedBy(const WordTable &table, const LowerLine &l, std::u16string_view marks)
{
    // The callback skips spaces after the word, so "subject :" passes as well as "subject:".
    return table.anyPrefix(l, [&](qsizetype len) {
        const qsizetype j = l.skipSpaces(len);
        return j < l.size() && marks.find(l[j]) != std::u16string_view::npos;
    });
}

bool isConversationShape(const LowerLine &l)
{
    if (l.isEmpty())
        return false;
    if (labelFollowedBy(speakers(), l, u":-") || labelFollowedBy(mailHeaders(), l, u":"))
        return true;
    // A clock time counts at the very start or just after an opening bracket.
    if (clockAt(l, l[0] == u'[' ? 1 : 0) >= 0)
        return true;
    return startsWithDateTime(l);
}

bool isSpeakerTurnShape(const LowerLine &l)
{
    if (l.isEmpty())
        return false;
    // (b) "[10:04] anything"
    if (l[0] == u'[') {
        const qsizetype e = clockAt(l, 1);
        if (e >= 0) {
            const qsizetype s = withSeconds(l, e);
            if (l.at(s) == u']' && s + 1 < l.size() && isJsSpace(l[s + 1]))
                return true;
        }
    }
    // (a) optional time stamp, a speaker word, an optional "(qualifier)", an
    // optional ":" or "-", then whitespace.
    qsizetype start = 0;
    {
        // The time stamp may be bracketed or bare; a closing bracket is consumed if present, then
        // spaces, and the speaker word is looked for from there.
        const qsizetype e = clockAt(l, l[0] == u'[' ? 1 : 0);
        if (e >= 0) {
            qsizetype s = withSeconds(l, e);
            if (l.at(s) == u']')
                ++s;
            start = l.skipSpaces(s);
        }
    }
    return speakers().anyPrefixAt(l, start, [&](qsizetype length) {
        qsizetype p = start + length;
        // The tail is tried after skipping spaces and directly, so "agent : hi", "agent: hi" and
        // "agent hi" all pass.
        if (turnTailAt(l, l.skipSpaces(p)) || turnTailAt(l, p))
            return true;
        p = l.skipSpaces(p);
        if (l.at(p) == u'(') {
            qsizetype q = p + 1;
            // The scan stops at the closing parenthesis or after 80 characters, so only a
            // qualifier of 1 to 80 characters ending in ')' is accepted.
            while (q < l.size() && l[q] != u')' && q - p - 1 < 80)
                ++q;
            const qsizetype inner = q - p - 1;
            if (q < l.size() && l[q] == u')' && inner >= 1) {
                const qsizetype after = q + 1;
                if (turnTailAt(l, after) || turnTailAt(l, l.skipSpaces(after)))
                    return true;
            }
        }
        return false;
    });
}

bool isCounterLine(const LowerLine &l)
{
    // With no leading digits j stays 0 and the whole line must be a counter word; with digits,
    // spaces after them are skipped first.
    qsizetype j = l.digitRunEnd(0);
    if (j > 0)
        j = l.skipSpaces(j);
    return counterWords().equalsView(l, j);
}

bool isBareLink(const LowerLine &l)
{
    for (const std::u16string_view scheme : kLinkPrefixes) {
        if (!l.startsWith(scheme))
            continue;
        const qsizetype from = qsizetype(scheme.size());
        // A scheme with nothing after it is not a link.
        if (from >= l.size())
            continue;
        const QStringView rest = l.view().sliced(from);
        if (std::none_of(rest.begin(), rest.end(), [](QChar c) { return isJsSpace(c); }))
            return true;
    }
    return false;
}

bool isIntegerList(const LowerLine &l)
{
    // Commas must follow the digits directly, while spaces may follow the commas: "1, 2,3, 4, 5"
    // counts five and passes, while "1 , 2" fails at the space.
    qsizetype j = l.digitRunEnd(0);
    if (j == 0)
        return false;
    int count = 1;
    while (j < l.size()) {
        if (l[j] != u',')
            return false;
        const qsizetype k = l.skipSpaces(j + 1);
        const qsizetype e = l.digitRunEnd(k);
        if (e == k)
            return false;
        ++count;
        j = e;
    }
    return count >= 5;
}

bool isBareTimestamp(const LowerLine &l)
{
    // Any month word may begin the line, but whitespace must start at index 3, so only a
    // three-character month followed by whitespace passes; "march 4" fails at 'c'.
    if (l.size() < 3 || !months().anyPrefix(l, [](qsizetype) { return true; }))
        return false;
    qsizetype i = whitespaceRunEnd(l, 3);
    if (i == 3)
        return false;
    const qsizetype dayEnd = l.digitRunEnd(i);
    if (dayEnd - i < 1 || dayEnd - i > 2)
        return false;
    i = dayEnd;
    // A comma may be followed by no whitespace; without a comma, whitespace is required between
    // day and time.
    if (l.at(i) == u',') {
        i = whitespaceRunEnd(l, i + 1);
    } else {
        const qsizetype k = whitespaceRunEnd(l, i);
        if (k == i)
            return false;
        i = k;
    }
    const qsizetype e = clockAt(l, i);
    if (e < 0)
        return false;
    i = l.skipSpaces(e);
    // The line is lower-cased, so "PM" arrives as "pm"; exactly two characters must remain after
    // the optional spaces.
    return l.size() - i == 2 && (l[i] == u'a' || l[i] == u'p') && l[i + 1] == u'm';
}

bool isQueueLine(const LowerLine &l)
{
    qsizetype after = -1;
    // A queue prefix counts only when a word character follows it directly, while a queue word
    // must end at a word boundary; the fragments are then searched from just after the match.
    queuePrefixes().anyPrefix(l, [&](qsizetype len) {
        if (len < l.size() && isWordChar(l[len]))
            after = len;
        return after >= 0;
    });
    if (after < 0) {
        queueWords().anyPrefix(l, [&](qsizetype len) {
            if (len == l.size() || !isWordChar(l[len]))
                after = len;
            return after >= 0;
        });
    }
    if (after < 0)
        return false;
    for (const auto fragment : kQueueFragments) {
        if (l.containsFrom(after, fragment))
            return true;
    }
    return false;
}

bool isZoomCallIdLine(const LowerLine &l)
{
    if (!l.startsWith(kZoomCallIdHead))
        return false;
    const qsizetype j = l.skipSpaces(qsizetype(kZoomCallIdHead.size()));
    return l.at(j) == u'|' && l.matchesAt(l.skipSpaces(j + 1), kZoomCallIdTail);
}

ShapeFacts shapeFacts(QStringView line)
{
    ShapeFacts f;
    const QChar *d = line.data();
    const qsizetype n = line.size();
    qsizetype i = 0;
    while (i < n) {
        char16_t c = d[i].unicode();
        // Lower-case words and spaces say nothing here; skip them in a tight loop.
        while ((char16_t(c - u'a') <= u'z' - u'a' || c == u' ') && ++i < n)
            c = d[i].unicode();
        if (i >= n)
            break;
        if (c == u'?') {
            f.question = true;
            ++i;
            continue;
        }
        // Word start is judged on the previous character, which the fast loop may have skipped: in
        // "a42" the '4' follows 'a' and is no stand-alone number.
        const bool atWordStart = i == 0 || !isWordChar(d[i - 1].unicode());
        if (isAsciiDigit(c)) {
            qsizetype j = i;
            while (j < n && isAsciiDigit(d[j].unicode()))
                ++j;
            // "42" alone passes; "7" is too short and "42x" is glued to a word.
            if (j - i >= 2 && atWordStart && (j == n || !isWordChar(d[j].unicode())))
                f.number = true;
            i = j;
            continue;
        }
        // "INC-20931": the capitals end at 3, the dash moves k to 4, the digits end at 9 at the
        // line's end, so it is an identifier. "AB1234" passes with no separator.
        if (c >= u'A' && c <= u'Z' && atWordStart) {
            qsizetype j = i;
            while (j < n && d[j].unicode() >= u'A' && d[j].unicode() <= u'Z')
                ++j;
            if (j - i >= 2) {
                qsizetype k = j;
                if (k < n && (d[k].unicode() == u'-' || d[k].unicode() == u'_'))
                    ++k;
                qsizetype m = k;
                while (m < n && isAsciiDigit(d[m].unicode()))
                    ++m;
                if (m - k >= 2 && (m == n || !isWordChar(d[m].unicode())))
                    f.identifier = true;
            }
            i = j;
            continue;
        }
        // Any other character is passed over alone.
        ++i;
    }
    return f;
}

} // namespace qy::paste
