/*
 * Turns raw policy text into a JSON policy card and reads stored cards back. buildPolicyCard
 * normalises the text, derives a title from its lines and picks a category from the first phrase
 * group found. It then tokenises title, category and text into triggers, and extracts rule
 * sentences that also form the summary. The helpers above the public functions match ASCII words
 * case-insensitively without making lower-cased copies. The remaining functions read string or
 * numeric fields as text, count archived cards, parse a library array keeping only objects, and
 * serialise or prepend to a library capped at kPolicyLibraryCap cards.
 */
#include "policy/PolicyCard.h"

#include "common/JsText.h"
#include "common/PolicyText.h"
#include "policy/PhraseScanner.h"
#include "store/JsonText.h"

#include <QJsonDocument>
#include <QSet>

#include <array>
#include <initializer_list>

namespace qy {
namespace {

constexpr bool isAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
constexpr bool isWordChar(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || isAsciiDigit(c) || c == u'_';
}
constexpr char16_t asciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

// s[i, i + w.size()) equals w ignoring ASCII case (w is lower-case ASCII).
bool matchesAt(QStringView s, qsizetype i, QLatin1String w)
{
    if (i + w.size() > s.size())
        return false;
    for (qsizetype k = 0; k < w.size(); ++k)
        if (asciiLower(s[i + k].unicode()) != char16_t(w[k].unicode()))
            return false;
    return true;
}

// Whether one of the words (lower-case ASCII, may hold single spaces) occurs
// in s as a whole word, ignoring ASCII case; word characters are [A-Za-z0-9_].
template <size_t N>
bool containsWholeWord(QStringView s, const std::array<QLatin1String, N> &words)
{
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i].unicode();
        if (!isWordChar(c) || (i > 0 && isWordChar(s[i - 1].unicode())))
            continue;
        const char16_t lc = asciiLower(c);
        for (const QLatin1String &w : words) {
            // The cheap first-character test filters candidates before the full comparison.
            if (char16_t(w[0].unicode()) != lc || !matchesAt(s, i, w))
                continue;
            const qsizetype end = i + w.size();
            if (end == n || !isWordChar(s[end].unicode()))
                return true;
        }
    }
    return false;
}

// A line containing one of these words is taken as the title at once.
constexpr std::array titleWords = {
    QLatin1String("policy"),       QLatin1String("procedure"),   QLatin1String("guideline"),
    QLatin1String("standard"),     QLatin1String("workflow"),    QLatin1String("escalation"),
    QLatin1String("refund"),       QLatin1String("billing"),     QLatin1String("identity"),
    QLatin1String("verification"), QLatin1String("warranty"),    QLatin1String("replacement"),
    QLatin1String("compliance"),   QLatin1String("transfer"),    QLatin1String("domestic"),
    QLatin1String("support"),      QLatin1String("intake"),      QLatin1String("routing"),
};

// A rule piece containing one of these words counts as required and is placed ahead of the other
// pieces.
constexpr std::array requirementWords = {
    QLatin1String("must"),     QLatin1String("required"),   QLatin1String("do not"),
    QLatin1String("cannot"),   QLatin1String("prohibited"), QLatin1String("verify"),
    QLatin1String("escalate"), QLatin1String("refund"),     QLatin1String("approval"),
    QLatin1String("document"), QLatin1String("disclosure"), QLatin1String("within"),
    QLatin1String("after"),    QLatin1String("before"),     QLatin1String("only"),
};

// The leading run that title clean-up and rule extraction strip: hyphens,
// asterisks, bullets, digits, full stops, closing parentheses, white space.
qsizetype leadingBulletRun(QStringView s)
{
    qsizetype i = 0;
    while (i < s.size()) {
        const char16_t c = s[i].unicode();
        if (c == u'-' || c == u'*' || c == u'\u2022' || isAsciiDigit(c) || c == u'.' || c == u')' || isJsSpace(c))
            ++i;
        else
            break;
    }
    return i;
}

// Lower-case ASCII letter or digit that JavaScript's toLowerCase() turns c
// into, or 0. Two non-ASCII characters lower-case into ASCII: KELVIN SIGN
// becomes k, and DOTTED CAPITAL I becomes i followed by a combining dot
// (which then ends the token).
inline char16_t tokenChar(char16_t c, bool &endsToken)
{
    endsToken = false;
    if (c < 128) {
        if (c >= u'A' && c <= u'Z')
            return char16_t(c + 32);
        if ((c >= u'a' && c <= u'z') || isAsciiDigit(c))
            return c;
        return 0;
    }
    if (c == 0x212A)
        return u'k';
    if (c == 0x0130) {
        endsToken = true;
        return u'i';
    }
    return 0;
}

const QSet<QString> &stopWords()
{
    // Built once on first use; policyTokens compares its lower-cased tokens against this set.
    static const QSet<QString> words = [] {
        QSet<QString> s;
        for (const char *w :
             {"the",  "and",   "for",   "that",  "this",   "with",   "from",    "have",  "has",   "was",   "were",
              "are",  "you",   "your",  "our",   "not",    "can",    "will",    "must",  "should", "customer", "agent",
              "call", "policy", "support", "ticket", "case", "notes", "into",   "about", "after", "before", "when",
              "then", "than",  "only",  "also",  "any",    "all",    "may",     "per",   "via",   "use",   "used",
              "using", "their", "they", "them",  "his",    "her",    "him",     "she",   "he",    "it",    "its",
              "we",   "us",    "to",    "of",    "in",     "on",     "a",       "an",    "is",    "be",    "or",
              "as",   "if",    "at",    "by"})
            s.insert(QString::fromLatin1(w));
        return s;
    }();
    return words;
}

struct CategoryGroup
{
    QLatin1String category;
    std::initializer_list<QLatin1String> phrases;
};

// Group order is priority: detectPolicyCategory picks the lowest-indexed group with any phrase
// found. A text with both "refund" and "router" is therefore "Billing".
const std::array<CategoryGroup, 7> &categoryGroups()
{
    static const std::array<CategoryGroup, 7> groups = {{
        {QLatin1String("Billing"),
         {QLatin1String("refund"), QLatin1String("chargeback"), QLatin1String("payment"), QLatin1String("billing"),
          QLatin1String("invoice"), QLatin1String("fee")}},
        {QLatin1String("Identity Verification"),
         {QLatin1String("verify"), QLatin1String("verification"), QLatin1String("identity"),
          QLatin1String("authentication"), QLatin1String("email"), QLatin1String("zip"), QLatin1String("address")}},
        {QLatin1String("Escalation"),
         {QLatin1String("escalate"), QLatin1String("supervisor"), QLatin1String("manager approval"),
          QLatin1String("advanced diagnostics")}},
        {QLatin1String("Warranty / Returns"),
         {QLatin1String("warranty"), QLatin1String("replacement"), QLatin1String("return"), QLatin1String("exchange")}},
        {QLatin1String("Technical Support"),
         {QLatin1String("troubleshoot"), QLatin1String("router"), QLatin1String("printer"), QLatin1String("device"),
          QLatin1String("network"), QLatin1String("error"), QLatin1String("restart")}},
        {QLatin1String("Healthcare / Privacy"),
         {QLatin1String("privacy"), QLatin1String("hipaa"), QLatin1String("phi"), QLatin1String("medical"),
          QLatin1String("patient"), QLatin1String("eligibility"), QLatin1String("benefits")}},
        {QLatin1String("Sales"),
         {QLatin1String("sales"), QLatin1String("lead"), QLatin1String("discount"), QLatin1String("quote"),
          QLatin1String("contract"), QLatin1String("prospect")}},
    }};
    return groups;
}

// Title derivation over text that is already normalised.
QString deriveTitleNormalized(QStringView normalized, QStringView fallbackName)
{
    QString fallback = cleanPolicyTitle(fallbackName);
    if (fallback.isEmpty())
        fallback = kPolicyArticle;

    QString first;
    QString second;
    qsizetype start = 0;
    const qsizetype n = normalized.size();
    // Using start <= n also visits the empty line after a trailing line feed; it is skipped as too
    // short.
    while (start <= n) {
        qsizetype end = normalized.indexOf(u'\n', start);
        if (end < 0)
            end = n;
        QStringView line = normalized.sliced(start, end - start);
        start = end + 1;
        qsizetype hashes = 0;
        while (hashes < line.size() && line[hashes] == u'#')
            ++hashes;
        // Markdown-style heading marks and the spaces after them are dropped before cleaning.
        if (hashes > 0) {
            while (hashes < line.size() && isJsSpace(line[hashes]))
                ++hashes;
            line = line.sliced(hashes);
        }
        // Clean-up never lengthens a line, so a short one can be skipped unread.
        if (line.size() < 4)
            continue;
        const QString candidate = cleanPolicyTitle(line);
        // Candidates must be 4 to kPolicyTitleMax characters long and not a page-number line.
        if (candidate.size() < 4 || candidate.size() > kPolicyTitleMax || isPageNumberLine(candidate))
            continue;
        if (containsWholeWord(candidate, titleWords)) {
            first = candidate;
            break;
        }
        if (second.isEmpty()) {
            bool onlyDigits = true;
            for (const QChar c : candidate)
                onlyDigits = onlyDigits && isAsciiDigit(c.unicode());
            const QString lower = candidate.toLower();
            // The word count is the number of spaces in the collapsed text plus one, so a second
            // choice has at most 12 words; all-digit lines and two fixed lower-cased strings are
            // excluded.
            if (!onlyDigits && lower != QLatin1String("confidential") && lower != QLatin1String("larkspur device care")
                && collapseWhitespace(candidate).count(u' ') + 1 <= 12)
                second = candidate;
        }
    }
    const QString &chosen = !first.isEmpty() ? first : (!second.isEmpty() ? second : fallback);
    // The chosen line is cleaned again and cut to kPolicyTitleMax; if that leaves nothing, the
    // fallback is used.
    QString result = cleanPolicyTitle(chosen).left(kPolicyTitleMax);
    return result.isEmpty() ? fallback : result;
}

// Pieces are kept when they are 18 to 220 characters long after bullet stripping and trimming.
// Required pieces are de-duplicated and put first; the others are capped at limit. With limit 3,
// required [A,B] and others [C,D,E] give [A,B,C].
QStringList extractRulesNormalized(QStringView text, int limit)
{
    QStringList required;
    QStringList others;
    QSet<QString> seenRequired;
    QSet<QString> seenOther;
    const auto take = [&](QStringView piece) {
        piece = jsTrimmedView(piece.sliced(leadingBulletRun(piece)));
        if (piece.size() < 18 || piece.size() > 220)
            return;
        const QString s = piece.toString();
        if (containsWholeWord(piece, requirementWords)) {
            if (!seenRequired.contains(s)) {
                seenRequired.insert(s);
                required.append(s);
            }
        } else if (others.size() < limit && !seenOther.contains(s)) {
            seenOther.insert(s);
            others.append(s);
        }
    };

    // Pieces end at a run of line feeds, or at a run of white space that
    // follows a full stop, exclamation mark or question mark.
    const qsizetype n = text.size();
    qsizetype pieceStart = 0;
    qsizetype i = 0;
    // Scanning stops once limit required pieces are found, so the rest of a long text is not read.
    while (i < n && required.size() < limit) {
        const char16_t c = text[i].unicode();
        qsizetype sepEnd = -1;
        if (c == u'\n') {
            sepEnd = i;
            while (sepEnd < n && text[sepEnd] == u'\n')
                ++sepEnd;
        } else if (isJsSpace(c) && i > 0
                   && (text[i - 1] == u'.' || text[i - 1] == u'!' || text[i - 1] == u'?')) {
            sepEnd = i;
            while (sepEnd < n && isJsSpace(text[sepEnd]))
                ++sepEnd;
        }
        if (sepEnd < 0) {
            ++i;
            continue;
        }
        take(text.sliced(pieceStart, i - pieceStart));
        pieceStart = i = sepEnd;
    }
    // The tail after the last separator is taken; an empty or short tail is rejected by take's
    // length check.
    if (required.size() < limit && pieceStart <= n)
        take(text.sliced(pieceStart));

    QStringList rules = required.mid(0, limit);
    for (const QString &o : std::as_const(others)) {
        if (rules.size() >= limit)
            break;
        if (!seenRequired.contains(o))
            rules.append(o);
    }
    return rules;
}

QJsonArray toJsonArray(const QStringList &list)
{
    QJsonArray a;
    for (const QString &s : list)
        a.append(s);
    return a;
}

} // namespace

// Tokens are runs of lower-cased ASCII letters and digits, kept when they have at least 3
// characters, are not stop words and have not been seen. A limit of 0 gives an empty list and a
// negative limit means no cap. "Refund the Payment, refund!" gives ["refund","payment"].
QStringList policyTokens(QStringView text, int limit)
{
    const QSet<QString> &stop = stopWords();
    QStringList out;
    if (limit == 0)
        return out;
    QSet<QString> seen;
    QString cur;
    const auto flush = [&] {
        if (cur.size() >= 3 && !stop.contains(cur) && !seen.contains(cur)) {
            seen.insert(cur);
            out.append(cur);
        }
        cur.clear();
    };
    for (const QChar ch : text) {
        bool endsToken = false;
        const char16_t t = tokenChar(ch.unicode(), endsToken);
        // For DOTTED CAPITAL I, 'i' is appended and the token then ends, matching the combining
        // dot that toLowerCase produces.
        if (t) {
            cur.append(QChar(t));
            if (!endsToken)
                continue;
        }
        // Runs of separators produce no flush.
        if (cur.isEmpty())
            continue;
        flush();
        if (limit > 0 && out.size() >= limit)
            return out;
    }
    flush();
    if (limit > 0 && out.size() > limit)
        out.resize(limit);
    return out;
}

// The scanner is built once from every group's phrases in order, and groupOf maps each phrase
// index to its group. Phrases match as substrings of the lower-cased text, not as whole words.
// When nothing is found the result is "General".
QString detectPolicyCategory(QStringView text)
{
    // One pass over the text for every group's phrases, without a
    // lower-cased copy of what may be a long article.
    struct Scanner
    {
        PhraseScanner scanner;
        std::vector<int> groupOf;
    };
    static const Scanner s = [] {
        QStringList phrases;
        std::vector<int> groupOf;
        for (size_t g = 0; g < categoryGroups().size(); ++g)
            for (const QLatin1String &p : categoryGroups()[g].phrases) {
                phrases.append(p);
                groupOf.push_back(int(g));
            }
        return Scanner{PhraseScanner(phrases), std::move(groupOf)};
    }();
    const std::vector<char> found = s.scanner.scanLowered(text);
    int best = -1;
    for (size_t i = 0; i < found.size(); ++i)
        if (found[i] && (best < 0 || s.groupOf[i] < best))
            best = s.groupOf[i];
    return best < 0 ? QStringLiteral("General") : QString(categoryGroups()[size_t(best)].category);
}

// Accepts, ignoring ASCII case: optional dashes and spaces, an optional "document" plus white
// space, "page", optional spaces, at least one digit, then only dashes and spaces. "- Page 3 -"
// and "Document page 12" pass; "Page 3 of 10" and "Documentpage 2" fail.
bool isPageNumberLine(QStringView s)
{
    const qsizetype n = s.size();
    qsizetype i = 0;
    const auto skipDashesAndSpace = [&] {
        while (i < n && (s[i] == u'-' || isJsSpace(s[i])))
            ++i;
    };
    skipDashesAndSpace();
    if (matchesAt(s, i, QLatin1String("document"))) {
        qsizetype j = i + 8;
        if (j >= n || !isJsSpace(s[j]))
            return false;
        while (j < n && isJsSpace(s[j]))
            ++j;
        i = j;
    }
    if (!matchesAt(s, i, QLatin1String("page")))
        return false;
    i += 4;
    while (i < n && isJsSpace(s[i]))
        ++i;
    const qsizetype digits = i;
    while (i < n && isAsciiDigit(s[i].unicode()))
        ++i;
    if (i == digits)
        return false;
    skipDashesAndSpace();
    return i == n;
}

// The leading bullet run is stripped, page-number lines become empty, and one known extension is
// dropped ignoring case. "1. refund_policy-v2.PDF" becomes "refund policy v2".
QString cleanPolicyTitle(QStringView text)
{
    QStringView s = text.sliced(leadingBulletRun(text));
    if (isPageNumberLine(s))
        return QString();
    for (const char *ext : {".pdf", ".txt", ".md", ".json"}) {
        const QLatin1String e(ext);
        if (s.endsWith(e, Qt::CaseInsensitive)) {
            s.chop(e.size());
            break;
        }
    }
    // Runs of underscores, hyphens and white space become one space; trimmed.
    QString out;
    out.reserve(s.size());
    bool pendingSpace = false;
    for (const QChar ch : s) {
        const char16_t c = ch.unicode();
        if (c == u'_' || c == u'-' || isJsSpace(c)) {
            // The space is only pending and is written just before the next kept character, so
            // leading and trailing runs add nothing.
            pendingSpace = !out.isEmpty();
            continue;
        }
        if (pendingSpace)
            out.append(u' ');
        pendingSpace = false;
        out.append(ch);
    }
    return out;
}

// buildPolicyCard calls deriveTitleNormalized directly on text it has already normalised.
QString derivePolicyTitle(QStringView text, QStringView fallbackName)
{
    return deriveTitleNormalized(normalizePolicyText(text), fallbackName);
}

// The second page-number check catches stored titles that only become page lines after cleaning:
// "Page_3" cleans to "Page 3". Otherwise the title is derived from the text, then the summary,
// with the file name or kPolicyArticle as fallback.
QString policyDisplayTitle(const QJsonObject &card)
{
    const QString stored = cleanPolicyTitle(policyField(card, QLatin1String("title")));
    if (!stored.isEmpty() && !isPageNumberLine(stored))
        return stored;
    QString base = policyField(card, QLatin1String("text"));
    if (base.isEmpty())
        base = policyField(card, QLatin1String("summary"));
    QString fileName = policyField(card, QLatin1String("fileName"));
    if (fileName.isEmpty())
        fileName = kPolicyArticle;
    const QString derived = derivePolicyTitle(base, fileName);
    return derived.isEmpty() ? QString(kPolicyArticle) : derived;
}

// A limit of 0 or less gives no rules. Unlike buildPolicyCard, this does not normalise the text
// first.
QStringList extractPolicyRules(QStringView text, int limit)
{
    if (limit <= 0)
        return {};
    return extractRulesNormalized(text, limit);
}

// The key order used by jsonStringifyOrdered when the library is serialised.
const QStringList &policyCardFieldOrder()
{
    static const QStringList order = {
        QStringLiteral("id"),          QStringLiteral("title"),           QStringLiteral("category"),
        QStringLiteral("source"),      QStringLiteral("fileName"),        QStringLiteral("status"),
        QStringLiteral("createdAt"),   QStringLiteral("updatedAt"),       QStringLiteral("triggers"),
        QStringLiteral("rules"),       QStringLiteral("text"),            QStringLiteral("summary"),
        QStringLiteral("team_id"),     QStringLiteral("workspace_id"),    QStringLiteral("manager_id"),
        QStringLiteral("industry"),    QStringLiteral("department"),      QStringLiteral("tags"),
        QStringLiteral("matchScore"),  QStringLiteral("matchedTriggers"),
    };
    return order;
}

std::optional<QJsonObject> buildPolicyCard(QStringView rawText, const QString &source, const QString &fileName,
                                           const QString &id, const QString &now)
{
    // Text that is empty after normalisation yields no card.
    const QString text = normalizePolicyText(rawText);
    if (text.isEmpty())
        return std::nullopt;
    const QString name = fileName.isEmpty() ? QString(kPolicyArticle) : fileName;
    const QString title = deriveTitleNormalized(text, name);
    const QString category = detectPolicyCategory(text);
    // Only the first 24 tokens are kept, so the tokeniser stops early and a
    // long article costs little more than its opening.
    const QStringList triggers = policyTokens(title + u' ' + category + u' ' + text, kPolicyTriggerCap);
    const QStringList rules = extractRulesNormalized(text, kPolicyRuleCap);
    // The summary is the rules joined by spaces, or the first kPolicySummaryFallbackChars
    // characters of the text when no rule qualified.
    const QString summary = rules.isEmpty() ? text.left(kPolicySummaryFallbackChars) : rules.join(u' ');

    QJsonObject card;
    card.insert(QStringLiteral("id"), id);
    card.insert(QStringLiteral("title"), title);
    card.insert(QStringLiteral("category"), category);
    card.insert(QStringLiteral("source"), source);
    card.insert(QStringLiteral("fileName"), name);
    card.insert(QStringLiteral("status"), QString(policystatus::active));
    card.insert(QStringLiteral("createdAt"), now);
    card.insert(QStringLiteral("updatedAt"), now);
    card.insert(QStringLiteral("triggers"), toJsonArray(triggers));
    card.insert(QStringLiteral("rules"), toJsonArray(rules));
    card.insert(QStringLiteral("text"), text);
    card.insert(QStringLiteral("summary"), summary);
    return card;
}

// Numbers are rendered with jsNumberText; booleans, null, arrays, objects and missing keys give an
// empty string.
QString policyField(const QJsonObject &card, QLatin1String name)
{
    const QJsonValue v = card.value(name);
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Double:
        return jsNumberText(v.toDouble());
    default:
        return QString();
    }
}

// A non-array value gives an empty list, and array elements that are neither strings nor numbers
// are skipped.
QStringList policyListField(const QJsonObject &card, QLatin1String name)
{
    QStringList out;
    const QJsonValue v = card.value(name);
    if (!v.isArray())
        return out;
    const QJsonArray a = v.toArray();
    out.reserve(a.size());
    for (const QJsonValue &m : a) {
        if (m.isString())
            out.append(m.toString());
        else if (m.isDouble())
            out.append(jsNumberText(m.toDouble()));
    }
    return out;
}

bool isArchivedPolicy(const QJsonObject &card)
{
    // A missing or non-string status never counts as archived.
    return card.value(QLatin1String("status")).toString() == policystatus::archived;
}

PolicyLibraryCounts policyLibraryCounts(const QJsonArray &library)
{
    PolicyLibraryCounts c;
    c.total = int(library.size());
    for (const QJsonValue &v : library)
        if (isArchivedPolicy(v.toObject()))
            ++c.archived;
    // Non-object entries convert to empty objects and so count as active.
    c.active = c.total - c.archived;
    return c;
}

// Invalid JSON or a non-array document gives an empty array, and non-object members are dropped.
QJsonArray parsePolicyLibrary(QStringView jsonText)
{
    const QJsonDocument doc = QJsonDocument::fromJson(jsonText.toUtf8());
    QJsonArray out;
    if (!doc.isArray())
        return out;
    for (const QJsonValue &v : doc.array())
        if (v.isObject())
            out.append(v);
    return out;
}

// Only the first kPolicyLibraryCap cards are written, each with keys in policyCardFieldOrder.
QString policyLibraryJson(const QJsonArray &library)
{
    QJsonArray capped;
    for (qsizetype i = 0; i < library.size() && i < kPolicyLibraryCap; ++i)
        capped.append(library.at(i));
    return jsonStringifyOrdered(capped, policyCardFieldOrder());
}

// The new card goes first and older cards fill the rest up to the cap, so a full library loses its
// last card.
QJsonArray prependPolicyCard(const QJsonArray &library, const QJsonObject &card)
{
    QJsonArray out;
    out.append(card);
    for (qsizetype i = 0; i < library.size() && out.size() < kPolicyLibraryCap; ++i)
        out.append(library.at(i));
    return out;
}

} // namespace qy
