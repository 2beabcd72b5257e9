#include "transcript/PasteCleanup.h"
#include "wrap/OutputGuards.h"

#include "common/JsText.h"
#include "transcript/TextScan.h"

#include <QHash>
#include <QtEndian>
#include <QList>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <deque>
#include <memory>
#include <limits>
#include <string_view>
#include <vector>

namespace qy {

using textscan::asciiLower;
using textscan::isAsciiDigit;
using textscan::isWordChar;
using textscan::LowerLine;

namespace textscan {

qsizetype normalizeLineInto(QChar *dst, QStringView raw) noexcept
{
    qsizetype out = 0;
    int run = 0;           // effective length of the pending whitespace run
    char16_t runChar = 0;  // the run's character when it is one long
    bool inFeedRun = false; // inside a run of tabs / vertical tabs / form feeds
    for (const QChar qc : raw) {
        const char16_t c = qc.unicode();
        if (c == 0 || c == u'\r')
            continue;
        if (isJsSpace(c)) {
            if (c == u'\t' || c == 0x0B || c == 0x0C) {
                if (!inFeedRun) {
                    ++run;
                    runChar = u' ';
                    inFeedRun = true;
                }
            } else {
                ++run;
                runChar = c;
                inFeedRun = false;
            }
            continue;
        }
        if (run) {
            if (out) // leading whitespace is trimmed away
                dst[out++] = QChar(run >= 2 ? u' ' : runChar);
            run = 0;
            inFeedRun = false;
        }
        dst[out++] = qc;
    }
    return out; // a trailing run is trimmed away
}

QString withoutNulAndCr(const QString &text)
{
    const QChar *d = text.constData();
    const qsizetype n = text.size();
    // Vectorised searches first: most pastes hold neither character.
    const qsizetype nul = text.indexOf(QChar(0));
    const qsizetype cr = text.indexOf(QChar(u'\r'));
    if (nul < 0 && cr < 0)
        return text;
    const qsizetype first = nul < 0 ? cr : (cr < 0 ? nul : std::min(nul, cr));
    QString out(n, Qt::Uninitialized);
    QChar *o = out.data();
    qsizetype w = first;
    std::copy(d, d + first, o);
    for (qsizetype i = first; i < n; ++i) {
        if (d[i].unicode() != 0 && d[i].unicode() != u'\r')
            o[w++] = d[i];
    }
    out.truncate(w);
    return out;
}

} // namespace textscan

namespace {

using Words = std::initializer_list<std::u16string_view>;

// ---- word lists -----------------------------------------------------------------

// Substring keywords of the evidence score; bit i of a keyword mask is kKeywords[i].
constexpr std::u16string_view kKeywords[] = {
    u"refund", u"replacement", u"warranty", u"charge", u"fee", u"payment", u"billing", u"invoice",
    u"verify", u"verification", u"identity", u"email", u"zip", u"address", u"dob", u"date of birth",
    u"escalate", u"supervisor", u"manager", u"case number", u"ticket number", u"reference number",
    u"troubleshoot", u"restart", u"reboot", u"error", u"failed", u"issue", u"problem", u"not working",
    u"resolution", u"resolved", u"unresolved", u"follow up", u"callback", u"next step", u"action item",
    u"promise", u"guarantee", u"guaranteed", u"waive", u"approved", u"denied", u"exception", u"patient",
    u"benefits", u"eligibility", u"coverage", u"medical", u"doctor", u"appointment", u"quote",
    u"contract", u"discount", u"purchase", u"buy", u"cancel", u"return", u"exchange"};
static_assert(std::size(kKeywords) == 59);

// Whole-word groups found by the phrase automaton.
enum WordGroup : quint32 {
    wNegation = 1u << 0,
    wEvidence = 1u << 1,
    wFurniture = 1u << 2,
    wProviderFurniture = 1u << 3,
    wProviderWord = 1u << 4,
};

const Words kNegations = {u"no", u"not", u"never", u"cannot", u"can't", u"won't", u"unable", u"failed",
                          u"declined", u"denied"};
const Words kEvidenceWords = {u"case", u"ticket", u"audit", u"order", u"invoice", u"account", u"refund",
                              u"replacement", u"warranty", u"verification", u"verified", u"escalation",
                              u"supervisor", u"manager approval", u"error", u"failed", u"resolved",
                              u"unresolved", u"follow-up", u"followup", u"follow up", u"callback",
                              u"appointment", u"quote", u"contract", u"email", u"phone", u"zip", u"address"};
const Words kFurniture = {u"knowledge base", u"related articles", u"suggested articles", u"macros",
                          u"internal note", u"private note", u"public reply", u"ticket fields",
                          u"customer profile", u"user profile", u"conversation details", u"activity log",
                          u"audit log", u"side conversations", u"app marketplace", u"powered by",
                          u"privacy policy", u"terms of service"};
const Words kProviderFurniture = {u"powered by", u"privacy policy", u"terms of service", u"macros",
                                  u"related articles", u"suggested articles", u"customer profile",
                                  u"user profile", u"activity log", u"audit log", u"side conversations",
                                  u"app marketplace"};
const Words kProviderWords = {u"customer", u"caller", u"cx", u"agent", u"transfer", u"senior tech", u"tier 1",
                              u"troubleshoot", u"print", u"printing", u"label", u"error", u"authorization",
                              u"shipping", u"resolved", u"logged call", u"did not require further",
                              u"sign out", u"sign back", u"private window", u"password", u"carrier"};

const Words kSpeakers = {u"agent", u"rep", u"representative", u"support", u"customer", u"caller",
                         u"client", u"member", u"patient", u"user", u"supervisor", u"manager",
                         u"technician", u"advisor", u"guest", u"prospect"};
const Words kScoredSpeakers = {u"agent", u"rep", u"support", u"customer", u"caller", u"member",
                               u"patient", u"client", u"user", u"supervisor"};
const Words kMailHeaders = {u"from", u"to", u"cc", u"bcc", u"subject", u"sent", u"date"};
const Words kNavWords = {u"home", u"dashboard", u"search", u"settings", u"help", u"notifications", u"profile",
                         u"logout", u"log out", u"sign out", u"menu", u"close", u"save", u"cancel", u"edit",
                         u"delete", u"reply", u"forward", u"archive", u"assign", u"merge", u"submit", u"send",
                         u"copy", u"print", u"download", u"upload", u"refresh", u"filter", u"sort", u"next",
                         u"previous", u"new", u"open", u"closed", u"pending", u"status", u"priority", u"tags",
                         u"apps", u"all", u"none", u"more", u"less"};
const Words kWidgetWords = {u"button", u"link", u"tab", u"menu", u"navigation", u"breadcrumb", u"sidebar",
                            u"toolbar", u"dropdown", u"checkbox", u"radio", u"selected", u"unselected"};
const Words kCounterWords = {u"view", u"views", u"replies", u"comments", u"followers", u"watchers",
                             u"likes", u"results", u"matches"};
const Words kMarkers = {u"service zendesk integrations", u"ticket fields", u"zoom contact center",
                        u"zoom engagement id", u"call via zoom contact center", u"salesforce service cloud",
                        u"servicenow", u"freshdesk", u"intercom", u"conversation details",
                        u"ticket actions", u"pinned applications"};
const Words kMetadataLabels = {u"ticket", u"case", u"incident", u"subject", u"number", u"brand", u"priority",
                               u"type", u"status", u"assignee", u"queue", u"team", u"call date",
                               u"call duration", u"call start time", u"zoom call date", u"zoom call duration",
                               u"zoom engagement id", u"zoom queue name", u"zoom call start time",
                               u"zoom call type", u"dnis", u"ani", u"agent email", u"recording id",
                               u"conversation id"};
const Words kProviderNoisePhrases = {
    u"skip to main content", u"ticket fields", u"show billing fields", u"serial number", u"followers", u"form",
    u"tags", u"conversation", u"via api", u"view ticket summary", u"rating", u"internal", u"new messages",
    u"ticket resources", u"pinned applications", u"ticket actions", u"additional ticket context",
    u"add keywords to start your search, your results will appear here", u"recording", u"audio recording",
    u"playback speed", u"1x", u"take it", u"solved", u"closed", u"open", u"pending", u"submit as solved",
    // field labels
    u"avatar", u"brand", u"language", u"intent", u"sentiment", u"type*", u"priority", u"assignee*"};
const Words kQueuePrefixes = {u"st ", u"en ", u"cx ", u"erm ", u"auc "};
const Words kQueueWords = {u"dnis", u"ani"};
const Words kQueueFragments = {u"category", u"queue", u"plan", u"id", u"view", u"account", u"merchant"};
const Words kMonths = {u"jan", u"feb", u"mar", u"apr", u"may", u"jun", u"jul", u"aug", u"sep", u"oct",
                       u"nov", u"dec"};
const Words kNoteLabels = {u"name", u"issue", u"verification", u"verified", u"what steps were taken",
                           u"the final resolution", u"final resolution", u"resolution", u"result",
                           u"windowviewer id", u"splashtop used", u"caller issue", u"callers issue",
                           u"caller's issue", u"caller' issue", u"the callers name"};
const Words kRepeatOnce = {u"service zendesk integrations", u"internal", u"call via zoom contact center"};

// ---- small matchers ---------------------------------------------------------------

// Lists tested against the start or the whole of a line, bucketed by first
// character so that a line is compared with the few words that could match.
class WordTable
{
public:
    WordTable(Words words)
        : m_words(words)
    {
        m_second.fill(0);
        for (size_t i = 0; i < m_words.size(); ++i) {
            const auto &w = m_words[i];
            m_buckets[w[0] & 0x7F].push_back(int(i));
            // Every word has at least two characters; remember which pairs
            // can start one so most lines are turned away with one lookup.
            m_second[w[0] & 0x7F] |= quint64(1) << (w[1] & 0x3F);
        }
    }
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
    bool containsExactly(const LowerLine &line) const
    {
        return anyPrefix(line, [&](qsizetype len) { return len == line.size(); });
    }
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

    explicit PhraseAutomaton(const std::vector<Entry> &entries)
    {
        m_classOf.fill(0);
        int classes = 1; // class 0: any character that no phrase contains
        for (const Entry &e : entries) {
            for (const char16_t c : e.text) {
                if (!m_classOf[c]) {
                    m_classOf[c] = quint8(classes++);
                    if (c >= u'a' && c <= u'z')
                        m_classOf[c - 32] = m_classOf[c];
                }
            }
        }
        // KELVIN SIGN lower-cases to "k"; a lower-cased line never holds it,
        // but a whole text scanned in place may.
        m_classOf[0x212A] = m_classOf[u'k'];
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
            if (e.keyword >= 0)
                mask[size_t(s)] |= quint64(1) << e.keyword;
            if (e.group)
                out[size_t(s)].emplace_back(quint16(e.text.size()), e.group);
        }
        // Failure links, breadth first, folded into a full transition table
        // of state numbers; turned into row offsets below.
        const size_t states = next.size();
        std::vector<int> delta(states * width, 0);
        std::vector<int> fail(states, 0);
        std::deque<int> queue;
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
            const size_t f = size_t(fail[size_t(s)]);
            mask[size_t(s)] |= mask[f];
            for (const auto &o : out[f])
                out[size_t(s)].push_back(o);
            for (size_t cls = 0; cls < width; ++cls) {
                const int child = next[size_t(s)][cls];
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
        // whether that state has anything to report, so the common step is
        // a single table load.
        m_delta.resize(delta.size());
        for (size_t i = 0; i < delta.size(); ++i) {
            const size_t t = size_t(delta[i]);
            const qint32 flags = (mask[t] ? kHasKeywords : 0) | (out[t].empty() ? 0 : kHasWords);
            m_delta[i] = (delta[i] << m_shift) | flags;
        }
        m_mask = std::move(mask);
        m_outBegin.resize(states + 1);
        for (size_t s = 0; s < states; ++s) {
            m_outBegin[s] = quint32(m_out.size());
            m_out.insert(m_out.end(), out[s].begin(), out[s].end());
        }
        m_outBegin[states] = quint32(m_out.size());
    }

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
                if (start > 0 && isWordChar(d[start - 1].unicode()))
                    continue;
                if (i + 1 < n && isWordChar(d[i + 1].unicode()))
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

const PhraseAutomaton &lineAutomaton()
{
    static const PhraseAutomaton automaton = [] {
        std::vector<PhraseAutomaton::Entry> entries;
        for (size_t i = 0; i < std::size(kKeywords); ++i)
            entries.push_back({kKeywords[i], int(i), 0});
        const std::pair<const Words *, WordGroup> groups[] = {
            {&kNegations, wNegation}, {&kEvidenceWords, wEvidence}, {&kFurniture, wFurniture},
            {&kProviderFurniture, wProviderFurniture}, {&kProviderWords, wProviderWord}};
        for (const auto &[words, group] : groups) {
            for (const auto w : *words)
                entries.push_back({w, -1, group});
        }
        return PhraseAutomaton(entries);
    }();
    return automaton;
}

const PhraseAutomaton &markerAutomaton()
{
    static const PhraseAutomaton automaton = [] {
        std::vector<PhraseAutomaton::Entry> entries;
        for (const auto w : kMarkers)
            entries.push_back({w, 0, 0});
        return PhraseAutomaton(entries);
    }();
    return automaton;
}

// Population count without a library call on targets built without POPCNT.
constexpr int bitCount(quint64 x)
{
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return int((x * 0x0101010101010101ull) >> 56);
}

struct KeywordWeights
{
    quint64 five = 0;  // keywords longer than 8 characters
    quint64 three = 0; // the others
};

const KeywordWeights &keywordWeights()
{
    static const KeywordWeights w = [] {
        KeywordWeights k;
        for (size_t i = 0; i < std::size(kKeywords); ++i)
            (kKeywords[i].size() > 8 ? k.five : k.three) |= quint64(1) << i;
        return k;
    }();
    return w;
}

#define QY_TABLE(name, list)                                                                                 \
    const WordTable &name()                                                                                    \
    {                                                                                                          \
        static const WordTable t(list);                                                                        \
        return t;                                                                                              \
    }
QY_TABLE(speakers, kSpeakers)
QY_TABLE(scoredSpeakers, kScoredSpeakers)
QY_TABLE(mailHeaders, kMailHeaders)
QY_TABLE(navWords, kNavWords)
QY_TABLE(widgetWords, kWidgetWords)
QY_TABLE(counterWords, kCounterWords)
QY_TABLE(metadataLabels, kMetadataLabels)
QY_TABLE(providerNoisePhrases, kProviderNoisePhrases)
QY_TABLE(queuePrefixes, kQueuePrefixes)
QY_TABLE(queueWords, kQueueWords)
QY_TABLE(months, kMonths)
QY_TABLE(noteLabels, kNoteLabels)
QY_TABLE(repeatOnce, kRepeatOnce)
#undef QY_TABLE

// ---- shape tests on a lower-cased line ------------------------------------------------

// "h:mm" / "hh:mm" at i (the hour run is one or two digits); end or -1.
qsizetype clockAt(const LowerLine &l, qsizetype i)
{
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

// A speaker-like word at the start, then optional spaces and one of `marks`.
bool labelFollowedBy(const WordTable &table, const LowerLine &l, std::u16string_view marks)
{
    return table.anyPrefix(l, [&](qsizetype len) {
        const qsizetype j = l.skipSpaces(len);
        return j < l.size() && marks.find(l[j]) != std::u16string_view::npos;
    });
}

// "d/m/yyyy, h:mm" at the start.
bool startsWithDateTime(const LowerLine &l)
{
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

bool conversationShape(const LowerLine &l)
{
    if (l.isEmpty())
        return false;
    if (labelFollowedBy(speakers(), l, u":-") || labelFollowedBy(mailHeaders(), l, u":"))
        return true;
    if (clockAt(l, l[0] == u'[' ? 1 : 0) >= 0)
        return true;
    return startsWithDateTime(l);
}

// The case-sensitive and character-class parts of the evidence score, on the
// line as written: a question mark, a stand-alone number of two or more
// digits, an identifier such as "INC-20931" or "AB1234".
struct ShapeFacts
{
    bool question = false;
    bool number = false;
    bool identifier = false;
};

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
        const bool atWordStart = i == 0 || !isWordChar(d[i - 1].unicode());
        if (isAsciiDigit(c)) {
            qsizetype j = i;
            while (j < n && isAsciiDigit(d[j].unicode()))
                ++j;
            if (j - i >= 2 && atWordStart && (j == n || !isWordChar(d[j].unicode())))
                f.number = true;
            i = j;
            continue;
        }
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
        ++i;
    }
    return f;
}

// ---- all tests of one line, each computed at most once ----------------------------------

// The phrase hits and evidence score of a line, kept between the provider
// and generic passes so that a page which falls through to the generic path
// is scanned once. Sixteen bytes a line; bit 31 of `words` marks the hits
// as known.
struct HitSlot
{
    static constexpr quint32 kScanned = 0x80000000u;
    static constexpr qint32 kNoScore = std::numeric_limits<qint32>::min();
    quint64 keywords = 0;
    quint32 words = 0;
    qint32 score = kNoScore;
};
static_assert(sizeof(HitSlot) == 16);

// Chunks and tables released by one preparation are kept for the next on
// the same thread: the preparation runs on every change of a transcript
// field, and fresh memory is costly to touch (the allocator hands large
// blocks back to the system between calls).
template<typename T>
std::vector<std::unique_ptr<T[]>> &chunkPool()
{
    thread_local std::vector<std::unique_ptr<T[]>> pool;
    return pool;
}
constexpr size_t kPooledChunks = 48; // at most 3 MB kept per pooled type

// Per-line storage in fixed chunks of 4,096 entries: no single allocation
// grows with the paste, and chunks of lines never visited never exist.
template<typename T>
class Chunked
{
public:
    static constexpr size_t kShift = 12;
    static constexpr size_t kSize = size_t(1) << kShift;

    Chunked() = default;
    Chunked(const Chunked &) = delete;
    Chunked &operator=(const Chunked &) = delete;
    Chunked(Chunked &&) = default;
    Chunked &operator=(Chunked &&) = default;
    ~Chunked() { clear(); }

    size_t size() const { return m_size; }
    void clear()
    {
        auto &pool = chunkPool<T>();
        for (auto &chunk : m_chunks) {
            if (chunk && pool.size() < kPooledChunks)
                pool.push_back(std::move(chunk));
        }
        m_chunks.clear();
        m_size = 0;
    }
    void push_back(const T &value)
    {
        if ((m_size >> kShift) >= m_chunks.size())
            m_chunks.push_back(newChunk());
        m_chunks[m_size >> kShift][m_size & (kSize - 1)] = value;
        ++m_size;
    }
    const T &operator[](size_t i) const { return m_chunks[i >> kShift][i & (kSize - 1)]; }
    // Grows to hold index i; new entries hold T's default value.
    T &at(size_t i)
    {
        const size_t chunk = i >> kShift;
        if (chunk >= m_chunks.size())
            m_chunks.resize(chunk + 1);
        if (!m_chunks[chunk])
            m_chunks[chunk] = newChunk();
        return m_chunks[chunk][i & (kSize - 1)];
    }

private:
    static std::unique_ptr<T[]> newChunk()
    {
        auto &pool = chunkPool<T>();
        if (pool.empty())
            return std::make_unique<T[]>(kSize);
        std::unique_ptr<T[]> chunk = std::move(pool.back());
        pool.pop_back();
        std::fill(chunk.get(), chunk.get() + kSize, T{});
        return chunk;
    }

    std::vector<std::unique_ptr<T[]>> m_chunks;
    size_t m_size = 0;
};

class LineFacts
{
public:
    explicit LineFacts(QStringView line, HitSlot *slot = nullptr, bool knownAscii = false)
        : m_line(line)
        , m_low(line, knownAscii)
        , m_slot(slot ? slot : &m_ownSlot)
    {
    }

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

    int score()
    {
        if (m_slot->score != HitSlot::kNoScore)
            return m_slot->score;
        const PhraseAutomaton::Hits h = hits();
        const auto &w = keywordWeights();
        int s = 5 * bitCount(h.keywords & w.five) + 3 * bitCount(h.keywords & w.three);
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
        if (m_line.size() > 260)
            s -= 1;
        m_slot->score = s;
        return s;
    }

    bool conversation() { return cached(m_conversation, [&] { return conversationShape(m_low); }); }

    bool evidence()
    {
        return cached(m_evidence, [&] {
            return !m_line.isEmpty() && (score() >= 4 || (hits().words & wEvidence));
        });
    }

    bool clutter()
    {
        return cached(m_clutter, [&] {
            if (m_line.isEmpty())
                return true;
            if (conversation() || (evidence() && m_line.size() > 18))
                return false;
            if (navWords().containsExactly(m_low))
                return true;
            if (widgetWords().anyPrefix(m_low, [&](qsizetype len) {
                    return len == m_low.size() || !isWordChar(m_low[len]);
                }))
                return true;
            if (hits().words & wFurniture)
                return true;
            if (isCounter() || isBareLink())
                return true;
            return m_line.size() <= 2;
        });
    }

    bool speakerTurn() { return cached(m_turn, [&] { return speakerTurnShape(); }); }

    bool metadata()
    {
        return cached(m_metadata, [&] {
            if (labelFollowedBy(metadataLabels(), m_low, u":#"))
                return true;
            return m_low.at(0) == u'#' && m_low.digitRunEnd(1) - 1 >= 4;
        });
    }

    bool providerNoise() { return cached(m_noise, [&] { return providerNoiseShape(); }); }

    bool providerEvidence()
    {
        return cached(m_providerEvidence, [&] {
            if (m_line.isEmpty())
                return false;
            if (speakerTurn() || metadata())
                return true;
            if (labelFollowedBy(noteLabels(), m_low, u":)"))
                return true;
            if (m_low[0] == u'-') {
                const qsizetype j = m_low.skipSpaces(1);
                if (j < m_low.size() && evidence())
                    return true;
            }
            if (m_line.size() >= 18 && evidence() && !providerNoise())
                return true;
            return m_line.size() >= 16 && (hits().words & wProviderWord) && !providerNoise();
        });
    }

private:

    template<typename F>
    static bool cached(signed char &slot, F &&compute)
    {
        if (slot < 0)
            slot = compute() ? 1 : 0;
        return slot == 1;
    }

    bool isCounter() const
    {
        qsizetype j = m_low.digitRunEnd(0);
        if (j > 0)
            j = m_low.skipSpaces(j);
        return counterWords().equalsView(m_low, j);
    }

    bool isBareLink() const
    {
        for (const std::u16string_view scheme : {std::u16string_view(u"http://"), std::u16string_view(u"https://"),
                                                 std::u16string_view(u"www.")}) {
            if (!m_low.startsWith(scheme))
                continue;
            const qsizetype from = qsizetype(scheme.size());
            if (from >= m_low.size())
                continue;
            const QStringView rest = m_low.view().sliced(from);
            if (std::none_of(rest.begin(), rest.end(), [](QChar c) { return isJsSpace(c); }))
                return true;
        }
        return false;
    }

    // After the speaker word: whitespace, or ":"/"-" then whitespace.
    bool turnTailAt(qsizetype p) const
    {
        if (p >= m_low.size())
            return false;
        if (isJsSpace(m_low[p]))
            return true;
        return (m_low[p] == u':' || m_low[p] == u'-') && p + 1 < m_low.size() && isJsSpace(m_low[p + 1]);
    }

    bool speakerTurnShape() const
    {
        const LowerLine &l = m_low;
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
        // (a) optional time stamp, a speaker word, an optional "(qualifier)",
        // an optional ":" or "-", then whitespace.
        qsizetype start = 0;
        {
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
            if (turnTailAt(l.skipSpaces(p)) || turnTailAt(p))
                return true;
            p = l.skipSpaces(p);
            if (l.at(p) == u'(') {
                qsizetype q = p + 1;
                while (q < l.size() && l[q] != u')' && q - p - 1 < 80)
                    ++q;
                const qsizetype inner = q - p - 1;
                if (q < l.size() && l[q] == u')' && inner >= 1) {
                    const qsizetype after = q + 1;
                    if (turnTailAt(after) || turnTailAt(l.skipSpaces(after)))
                        return true;
                }
            }
            return false;
        });
    }

    bool isIntegerList() const
    {
        const LowerLine &l = m_low;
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

    // "Mar 4 10:15 am", "Mar 4, 10:15 PM"
    bool isBareTimestamp() const
    {
        const LowerLine &l = m_low;
        if (l.size() < 3 || !months().anyPrefix(l, [](qsizetype) { return true; }))
            return false;
        qsizetype i = whitespaceRunEnd(l, 3);
        if (i == 3)
            return false;
        const qsizetype dayEnd = l.digitRunEnd(i);
        if (dayEnd - i < 1 || dayEnd - i > 2)
            return false;
        i = dayEnd;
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
        return l.size() - i == 2 && (l[i] == u'a' || l[i] == u'p') && l[i + 1] == u'm';
    }

    bool providerNoiseShape()
    {
        const LowerLine &l = m_low;
        if (m_line.isEmpty())
            return true;
        if (providerNoisePhrases().containsExactly(l))
            return true;
        if (m_line.size() < 90) {
            qsizetype after = -1;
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
            if (after >= 0) {
                for (const auto fragment : kQueueFragments) {
                    if (l.containsFrom(after, fragment))
                        return true;
                }
            }
        }
        if (l.startsWith(u"created by zoom contact center")) {
            qsizetype j = l.skipSpaces(30);
            if (l.at(j) == u'|' && l.matchesAt(l.skipSpaces(j + 1), u"call id:"))
                return true;
        }
        if (isIntegerList() || isBareTimestamp())
            return true;
        if (m_line.size() == 1) {
            const char16_t c = m_line[0].unicode();
            if (c == 0x2022 || c == 0x00B7 || c == u'-')
                return true;
        }
        return hits().words & wProviderFurniture;
    }

    QStringView m_line;
    LowerLine m_low;
    HitSlot m_ownSlot;
    HitSlot *m_slot;
    signed char m_conversation = -1, m_evidence = -1, m_clutter = -1, m_turn = -1, m_metadata = -1,
                m_noise = -1, m_providerEvidence = -1;
};

// ---- line tables ---------------------------------------------------------------------

// Hash keys over lower-cased line text without building a lower-cased copy
// of ASCII lines. With Collapse, any whitespace character counts as a space
// (lines are normalised, so runs are already single).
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

// Counts lines by lower-cased text: a small open-addressing table that keeps
// each key's hash, so a probe compares text only when the hashes agree. Keys
// view the prepared lines; lower-cased copies of non-ASCII lines live here.
template<bool Collapse>
class LineCounter
{
public:
    LineCounter()
    {
        m_slots.swap(spareTable());
        m_slots.assign(256, Slot{});
    }
    ~LineCounter()
    {
        // Keep the larger table (its memory) for the next preparation.
        if (m_slots.capacity() > spareTable().capacity())
            m_slots.swap(spareTable());
    }
    LineCounter(const LineCounter &) = delete;
    LineCounter &operator=(const LineCounter &) = delete;

    // Adds one occurrence unless `limit` are already counted; returns
    // whether it was added.
    bool addUpTo(const LowerLine &low, int limit)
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
    void add(const LowerLine &low) { addUpTo(low, std::numeric_limits<int>::max()); }
    template<typename F>
    void forEach(F &&f) const
    {
        for (const Slot &slot : m_slots) {
            if (slot.count)
                f(slot.count);
        }
    }

private:
    struct Slot
    {
        size_t hash = 0;
        QStringView text;
        int count = 0;
    };

    static std::vector<Slot> &spareTable()
    {
        thread_local std::vector<Slot> spare;
        return spare;
    }
    static std::vector<Slot> &spareOld()
    {
        thread_local std::vector<Slot> spare;
        return spare;
    }

    void grow()
    {
        std::vector<Slot> &old = spareOld();
        old.assign(m_slots.begin(), m_slots.end());
        m_slots.assign(m_slots.size() * 2, Slot{});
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

    std::vector<Slot> m_slots;
    size_t m_used = 0;
    std::deque<QString> m_copies;
};

// A pasted text split at line feeds and normalised once: every path reads
// the non-empty lines from here. Most lines of a paste are already in
// normal form apart from their ends, so a line views the cleaned text
// directly and only the others are rewritten into a side buffer.
struct PreparedPaste
{
    struct Span
    {
        qsizetype start;
        quint32 length;
        bool rewritten;
        bool ascii; // no character above U+007F
    };
    static_assert(sizeof(Span) == 16);

    QString cleaned;             // the input without NUL and CR
    std::vector<QChar> rewritten; // normalised forms of lines that needed rewriting
    Chunked<Span> spans;         // one per non-empty line
    mutable Chunked<HitSlot> hitSlots;

    QStringView line(size_t i) const
    {
        const Span &s = spans[i];
        return s.rewritten ? QStringView(rewritten.data() + s.start, qsizetype(s.length))
                           : QStringView(cleaned.constData() + s.start, qsizetype(s.length));
    }
    int count() const { return int(spans.size()); }
    HitSlot *slot(size_t i) const { return &hitSlots.at(i); }
    bool ascii(size_t i) const { return spans[i].ascii; }
};

// Splits at line feeds and finds, in the same pass, the trimmed extent of
// each line, whether anything inside would change under normalisation, and
// whether it is plain ASCII.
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
                const qsizetype w = textscan::normalizeLineInto(p.rewritten.data() + at, QStringView(d + first, length));
                p.rewritten.resize(at + size_t(w));
                if (w > 0)
                    p.spans.push_back({qsizetype(at), quint32(w), true, ascii});
            }
        }
        ++i; // past the line feed
    }
    return true;
}

// Splits at line feeds and finds, in the same pass, the trimmed extent of
// each line, whether anything inside would change under normalisation, and
// whether it is plain ASCII. The text is only copied when it holds NUL or CR.
PreparedPaste preparePasteLines(const QString &text)
{
    PreparedPaste p;
    p.cleaned = text;
    if (!splitLines(p, true)) {
        p.cleaned = textscan::withoutNulAndCr(text);
        splitLines(p, false);
    }
    return p;
}

// The kept lines joined by line feeds, as one text that is never built
// whole when it is longer than the prompt bound.
class JoinedLines
{
public:
    JoinedLines(const PreparedPaste &p, const std::vector<int> &indices)
        : m_p(p)
        , m_indices(indices)
    {
        for (const int i : indices)
            m_size += p.spans[size_t(i)].length;
        m_size += std::max<qsizetype>(0, qsizetype(indices.size()) - 1);
    }
    // Lines are trimmed and non-empty, so the joined text is already trimmed.
    qsizetype size() const { return m_size; }

    QString all() const
    {
        QString out;
        out.reserve(m_size);
        appendRange(out, 0, m_size);
        return out;
    }

    // The prompt safety truncation of the joined text, without building it.
    QString bounded(double limit) const
    {
        const double effective = std::max(limit, 12000.0);
        if (double(m_size) <= effective)
            return all();
        const qsizetype head = qsizetype(std::floor(effective * 0.62));
        const qsizetype tail = qsizetype(std::floor(effective * 0.28));
        const QString notice = truncationNotice(m_size);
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

    static QString truncationNotice(qsizetype length)
    {
        return QStringLiteral("--- QUILLARY SAFETY TRUNCATION: ") + groupedEnUs(double(length))
            + QStringLiteral(" characters were larger than the desktop prompt safety limit. Middle low-priority "
                             "text was omitted to prevent app freeze. ---");
    }

private:
    void appendRange(QString &out, qsizetype from, qsizetype to) const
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

    const PreparedPaste &m_p;
    const std::vector<int> &m_indices;
    qsizetype m_size = 0;
};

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

// The prompt safety truncation, the same guard the wrap prompt applies, so
// the prepared text and the prompt agree.
QString safetyTruncate(const QString &text, double limit) { return truncatePrompt(text, limit); }

PasteCleanupResult emptyResult(const QString &cleaned)
{
    PasteCleanupResult r;
    r.reason = QString::fromUtf16(pastereason::emptyInput);
    r.originalText = cleaned;
    r.text = cleaned;
    return r;
}

void setProfile(PasteCleanupResult &r, const NoiseProfile &p)
{
    r.noisy = p.noisy;
    r.total = p.total;
    r.uiCount = p.uiCount;
    r.conversationCount = p.conversationCount;
    r.evidenceCount = p.evidenceCount;
    r.duplicateCount = p.duplicateCount;
}

NoiseProfile finishProfile(NoiseProfile p)
{
    const bool talk = p.conversationCount >= 3 || p.evidenceCount >= 6;
    const bool clutter = p.uiCount >= 10 || p.duplicateCount >= 10
        || (p.total >= 60 && double(p.uiCount) / double(p.total) >= 0.16);
    p.noisy = talk && clutter;
    return p;
}

// The noise profile of the prepared lines; `kept` receives the lines that a
// cleanup would keep (conversation, evidence, or not clutter).
NoiseProfile profileOf(const PreparedPaste &p, std::vector<int> *kept)
{
    NoiseProfile profile;
    profile.total = p.count();
    if (profile.total < pastelimit::genericMinLines)
        return profile;
    LineCounter<false> seen;
    if (kept)
        kept->reserve(size_t(p.count()));
    for (int i = 0; i < p.count(); ++i) {
        LineFacts f(p.line(size_t(i)), p.slot(size_t(i)), p.ascii(size_t(i)));
        const bool conversation = f.conversation();
        const bool evidence = f.evidence();
        const bool clutter = f.clutter();
        profile.uiCount += clutter;
        profile.conversationCount += conversation;
        profile.evidenceCount += evidence;
        seen.add(f.low());
        if (kept && (conversation || evidence || !clutter))
            kept->push_back(i);
    }
    seen.forEach([&](int n) {
        if (n >= 3)
            profile.duplicateCount += n;
    });
    return finishProfile(profile);
}

// The generic verdict. When the cleanup is used the text is left for the
// caller to build (whole, or bounded) from `kept`.
struct GenericOutcome
{
    PasteCleanupResult result;
    std::vector<int> kept;
};

GenericOutcome cleanGeneric(const PreparedPaste &p)
{
    GenericOutcome g;
    if (isBlank(p.cleaned)) {
        g.result = emptyResult(p.cleaned);
        return g;
    }
    const NoiseProfile profile = profileOf(p, &g.kept);

    PasteCleanupResult &r = g.result;
    r.originalText = p.cleaned;
    r.originalLineCount = p.count();
    setProfile(r, profile);
    const auto unchanged = [&](const char16_t *reason) {
        r.used = false;
        r.reason = QString::fromUtf16(reason);
        r.text = p.cleaned;
        r.cleanedLineCount = p.count();
        r.removedLineCount = 0;
        g.kept.clear();
        return g;
    };
    if (!profile.noisy)
        return unchanged(pastereason::notNoisy);

    const JoinedLines joined(p, g.kept);
    const double trimmedInput = double(jsTrimmedView(p.cleaned).size());
    if (joined.size() == 0 || g.kept.size() < 6 || double(joined.size()) < 0.12 * trimmedInput)
        return unchanged(pastereason::fallback);

    r.used = true;
    r.reason = QString::fromUtf16(pastereason::genericCleaned);
    r.cleanedLineCount = int(g.kept.size());
    r.removedLineCount = std::max(0, r.originalLineCount - r.cleanedLineCount);
    return g;
}

// Admits lines in order under the repeat rules; speaker turns and a few
// integration headers once, everything else twice.
class RepeatLimiter
{
public:
    bool admit(LineFacts &f)
    {
        const LowerLine &low = f.low();
        if (low.isEmpty())
            return false;
        const int allowed = (f.speakerTurn() || repeatOnce().containsExactly(low)) ? 1 : 2;
        return m_seen.addUpTo(low, allowed);
    }

private:
    LineCounter<true> m_seen;
};

std::optional<PasteCleanupResult> cleanProvider(const PreparedPaste &p)
{
    // The marker scan reads the whole text; a long text takes this path
    // anyway, so it only needs the answer when a result comes out.
    std::optional<bool> marker;
    if (p.count() < pastelimit::providerMinLines) {
        marker = markerAutomaton().containsAny(p.cleaned);
        if (!*marker)
            return std::nullopt;
    }

    RepeatLimiter limiter;
    std::vector<int> kept;
    int turns = 0;
    int evidence = 0;
    for (int i = 0; i < p.count() && kept.size() < size_t(pastelimit::providerMaxLines); ++i) {
        LineFacts f(p.line(size_t(i)), p.slot(size_t(i)), p.ascii(size_t(i)));
        if (!f.providerEvidence() || !limiter.admit(f))
            continue;
        kept.push_back(i);
        turns += f.speakerTurn();
        evidence += f.evidence();
    }
    const JoinedLines joined(p, kept);
    if (joined.size() == 0 || kept.size() < 4 || (turns < 2 && evidence < 4))
        return std::nullopt;

    PasteCleanupResult r;
    r.used = true;
    r.providerCleanupUsed = true;
    r.reason = QString::fromUtf16(pastereason::providerCleaned);
    r.originalText = p.cleaned;
    r.text = joined.bounded(pastelimit::promptBound);
    r.originalLineCount = p.count();
    r.cleanedLineCount = int(kept.size());
    r.removedLineCount = std::max(0, r.originalLineCount - r.cleanedLineCount);
    r.providerLike = marker ? *marker : markerAutomaton().containsAny(p.cleaned);
    r.conversationCount = turns;
    r.evidenceCount = evidence;
    return r;
}

} // namespace

// ---- public API ----------------------------------------------------------------------------

QString normalizeLine(QStringView text)
{
    QString out(text.size(), Qt::Uninitialized);
    out.truncate(textscan::normalizeLineInto(out.data(), text));
    return out;
}

bool isConversationLine(QStringView line) { return LineFacts(line).conversation(); }
bool isEvidenceLine(QStringView line) { return LineFacts(line).evidence(); }
bool isClutterLine(QStringView line) { return LineFacts(line).clutter(); }
int evidenceScore(QStringView line) { return LineFacts(line).score(); }
bool isSpeakerTurn(QStringView line) { return LineFacts(line).speakerTurn(); }
bool isTicketMetadataLine(QStringView line) { return LineFacts(line).metadata(); }
bool isProviderNoiseLine(QStringView line) { return LineFacts(line).providerNoise(); }
bool isProviderEvidenceLine(QStringView line) { return LineFacts(line).providerEvidence(); }

bool isProviderPage(QStringView text) { return markerAutomaton().containsAny(text); }

NoiseProfile noiseProfile(const QStringList &lines)
{
    PreparedPaste p;
    for (const QString &line : lines) {
        // A line handed in may hold line feeds of its own; it stays one line.
        const qsizetype at = qsizetype(p.rewritten.size());
        p.rewritten.resize(size_t(at + line.size()));
        const qsizetype n = textscan::normalizeLineInto(p.rewritten.data() + at, line);
        p.rewritten.resize(size_t(at + n));
        if (n > 0)
            p.spans.push_back({at, quint32(n), true, false});
    }
    return profileOf(p, nullptr);
}

PasteCleanupResult cleanGenericPage(const QString &text)
{
    const PreparedPaste p = preparePasteLines(text);
    GenericOutcome g = cleanGeneric(p);
    if (g.result.used)
        g.result.text = JoinedLines(p, g.kept).all();
    return std::move(g.result);
}

QStringList limitRepeats(const QStringList &lines)
{
    // The limiter keys on views of the normalised lines, so they stay alive
    // for the whole pass.
    QStringList normalized;
    normalized.reserve(lines.size());
    for (const QString &line : lines)
        normalized.append(normalizeLine(line));
    QStringList out;
    RepeatLimiter limiter;
    for (qsizetype i = 0; i < lines.size() && out.size() < pastelimit::providerMaxLines; ++i) {
        LineFacts f(normalized.at(i));
        if (limiter.admit(f))
            out.append(lines.at(i));
    }
    return out;
}

std::optional<PasteCleanupResult> cleanProviderPage(const QString &text)
{
    return cleanProvider(preparePasteLines(text));
}

PasteCleanupResult preparePaste(const QString &text)
{
    const PreparedPaste p = preparePasteLines(text);
    if (isBlank(p.cleaned))
        return emptyResult(p.cleaned);
    if (auto provider = cleanProvider(p))
        return std::move(*provider);

    GenericOutcome g = cleanGeneric(p);
    PasteCleanupResult &generic = g.result;
    QString bounded;
    bool cut = false;
    if (generic.used) {
        const JoinedLines joined(p, g.kept);
        bounded = joined.bounded(pastelimit::promptBound);
        cut = bounded.size() != joined.size();
    } else {
        bounded = safetyTruncate(generic.text, pastelimit::promptBound);
        cut = bounded.size() != jsTrimmedView(generic.text).size();
    }
    const bool oversized = p.cleaned.size() > pastelimit::oversizedPaste;
    if (!oversized && !cut) {
        if (generic.used)
            generic.text = std::move(bounded);
        return std::move(generic);
    }

    generic.used = true;
    if (oversized)
        generic.reason = QString::fromUtf16(pastereason::oversized);
    generic.text = std::move(bounded);
    generic.cleanedLineCount = nonBlankLineCount(generic.text);
    generic.removedLineCount = std::max(0, generic.originalLineCount - generic.cleanedLineCount);
    generic.bounded = true;
    return std::move(generic);
}

QString pasteCleanupNote(const PasteCleanupResult &r)
{
    if (!r.used && !r.providerCleanupUsed)
        return QString();
    const int kept = r.cleanedLineCount;
    const int total = r.originalLineCount ? r.originalLineCount : kept;
    const int removed = r.removedLineCount ? r.removedLineCount : std::max(0, total - kept);
    if (r.providerCleanupUsed) {
        return QStringLiteral("Provider full-page paste cleaned: kept %1/%2 lines and removed %3 UI/repeated lines.")
            .arg(kept)
            .arg(total)
            .arg(removed);
    }
    return QStringLiteral("Paste safety cleaned/bounded the input: kept %1/%2 lines.")
        .arg(kept ? QString::number(kept) : QStringLiteral("safe"),
             total ? QString::number(total) : QStringLiteral("unknown"));
}

QString pasteCleanupBadge(const PasteCleanupResult &r)
{
    if (!r.used && !r.providerCleanupUsed)
        return QString();
    return QStringLiteral("Paste Cleanup • %1 / %2 lines").arg(r.cleanedLineCount).arg(r.originalLineCount);
}

PastePlan planTranscriptPaste(const QString &clipboardText)
{
    PastePlan plan;
    if (clipboardText.isEmpty())
        return plan;
    const PasteCleanupResult r = preparePaste(clipboardText);
    if (r.used || r.providerCleanupUsed || r.bounded) {
        plan.action = PastePlan::Action::ReplaceField;
        plan.text = r.text;
        plan.note = pasteCleanupNote(r);
    } else {
        plan.action = PastePlan::Action::DefaultPasteClearNote;
    }
    return plan;
}

QJsonObject pasteCleanupJson(const PasteCleanupResult &r)
{
    QJsonObject o;
    o.insert(QStringLiteral("used"), r.used);
    o.insert(QStringLiteral("reason"), r.reason);
    o.insert(QStringLiteral("originalText"), r.originalText);
    o.insert(QStringLiteral("text"), r.text);
    o.insert(QStringLiteral("originalLineCount"), r.originalLineCount);
    o.insert(QStringLiteral("cleanedLineCount"), r.cleanedLineCount);
    o.insert(QStringLiteral("removedLineCount"), r.removedLineCount);
    if (r.noisy)
        o.insert(QStringLiteral("noisy"), *r.noisy);
    if (r.total)
        o.insert(QStringLiteral("total"), *r.total);
    if (r.uiCount)
        o.insert(QStringLiteral("uiCount"), *r.uiCount);
    if (r.conversationCount)
        o.insert(QStringLiteral("conversationCount"), *r.conversationCount);
    if (r.evidenceCount)
        o.insert(QStringLiteral("evidenceCount"), *r.evidenceCount);
    if (r.duplicateCount)
        o.insert(QStringLiteral("duplicateCount"), *r.duplicateCount);
    if (r.providerCleanupUsed)
        o.insert(QStringLiteral("providerCleanupUsed"), true);
    if (r.providerLike)
        o.insert(QStringLiteral("providerLike"), *r.providerLike);
    if (r.bounded)
        o.insert(QStringLiteral("bounded"), true);
    return o;
}

} // namespace qy
