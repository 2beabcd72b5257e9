/*
 * Finds likely contradictions between pairs of active policy cards and renders them as text. Each
 * non-archived card is reduced once to CardFacts: its profile of title, category, rules and body
 * is scanned by hand for numeric time windows, by phrase scanners for data points and money and
 * verification words, and by two regexes for approval requirements and direct-action permissions.
 * detectPolicyConflicts then compares each pair i<j with a window, a verification and an
 * escalation check, drops duplicates and stops at kPolicyConflictCap. The remaining functions turn
 * the list into JSON, QA context lines and the exportable report.
 */
#include "policy/PolicyConflicts.h"

#include "common/JsText.h"
#include "policy/PhraseScanner.h"
#include "policy/PolicyCard.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <vector>

namespace qy {
namespace {

// One number-plus-unit match. raw is the digits as written, and unit is the matched unit word
// ("day" also for "days"). days is the length converted to days, and context is the lower-cased
// text around the match.
struct TimeWindow
{
    QString raw;
    QString unit;
    double days = 0;
    QString context;
};

// Everything the pair checks need from one card, computed once so each pair only compares these
// fields. categoryKey indexes the detector's table of lower-cased categories. minDays and maxDays
// stay 0 when windows is empty.
struct CardFacts
{
    QString idPart;
    QString title;    // stored title, may be empty
    QString category; // stored category, may be empty
    int categoryKey = 0;
    std::vector<TimeWindow> windows; // only those whose context is about money or time
    double minDays = 0;
    double maxDays = 0;
    bool moneyWords = false; // refund, return, ... anywhere in the profile
    bool verifyWords = false;
    quint16 points = 0; // verification data points, bit i = label i
    bool requiresApproval = false;
    bool allowsDirect = false;
    QString escalationEvidence;
};

// Phrases tested on every profile, in one scan.
enum Phrase : int {
    // verification data points (bit order = label order)
    PFullName, PName, PEmail, PZip, PAddress, PPhone, PDob, PDateOfBirth, PAccountNumber, PLastFour,
    PSecurityQuestion,
    // pair condition of the window check
    MRefund, MReturn, MReplacement, MWarranty, MExchange, MCharge, MFee, MBilling,
    // pair condition of the verification check
    VVerify, VVerification, VIdentity, VAuthenticate, VAuthentication,
    // Each enumerator is the index of the phrase at the same position in profileScanner's list (24
    // entries), and the scan result is read by these indexes. The enum and the list must therefore
    // keep the same order.
    PhraseCount
};

// Entry i is the label of bit i, matching PFullName through PSecurityQuestion, so labelsOf can
// turn a bit mask back into names.
constexpr std::array<const char *, 11> pointLabels = {"Full name", "Name",    "Email",          "ZIP",
                                                      "Address",   "Phone",   "DOB",            "Date of birth",
                                                      "Account number", "Last four", "Security question"};

const PhraseScanner &profileScanner()
{
    static const PhraseScanner s(QStringList{
        "full name", "name", "email", "zip", "address", "phone", "dob", "date of birth", "account number",
        "last four", "security question", "refund", "return", "replacement", "warranty", "exchange", "charge", "fee",
        "billing", "verify", "verification", "identity", "authenticate", "authentication"});
    return s;
}

const QRegularExpression &requirementPattern()
{
    // One per thread: detection also runs on a worker thread.
    static thread_local const QRegularExpression re(QStringLiteral("must\\s+(?:be\\s+)?escalat|requires?\\s+(?:manager|supervisor|"
                                                      "escalation)|supervisor\\s+approval|manager\\s+approval"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &directPattern()
{
    static thread_local const QRegularExpression re(QStringLiteral("direct\\s+(?:refund|replacement|credit|transfer)|agent\\s+may|"
                                                      "without\\s+(?:manager|supervisor|approval)|"
                                                      "no\\s+approval\\s+required"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const PhraseScanner &windowContextScanner()
{
    static const PhraseScanner s(QStringList{"refund", "return", "replacement", "warranty", "exchange", "charge",
                                             "fee", "billing", "days", "window"});
    return s;
}

constexpr bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// The white space of the pattern language: space, tab, LF, VT, FF, CR.
constexpr bool isPatternSpace(char16_t c) { return c == u' ' || (c >= 0x09 && c <= 0x0D); }

// c lower-cased for comparing with lower-case ASCII words: QString::toLower()
// turns no other non-ASCII character into ASCII (DOTTED CAPITAL I, which
// becomes two characters, is handled by the caller).
constexpr char16_t foldChar(char16_t c)
{
    // A to Z fold to a to z; every other ASCII character stays as it is.
    if (c < 128)
        return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    // KELVIN SIGN lower-cases to ASCII k. Every other non-ASCII code unit folds to 0, which equals
    // no character of the lower-case words compared against.
    return c == 0x212A ? u'k' : 0;
}

bool foldedAt(QStringView s, qsizetype i, QLatin1String word)
{
    // Out-of-range starts, including negative ones from the prefix look-back, fail instead of
    // reading outside the text.
    if (i < 0 || i + word.size() > s.size())
        return false;
    for (qsizetype k = 0; k < word.size(); ++k)
        if (foldChar(s[i + k].unicode()) != char16_t(word[k].unicode()))
            return false;
    return true;
}

// The time windows of a profile, read from the text as the pattern
//   (?:(?:within|after|...|less than)\s+)?(?<![0-9])([0-9]{1,3})\s*(day|days|business day|...)
// finds them in the lower-cased text, scanned by hand: the alternation in
// front of every position makes the pattern several times slower, and this
// runs over every card of the library. The text's positions are those of its
// lower-cased form (the caller passes a lower-cased copy when they differ).
std::vector<TimeWindow> timeWindows(QStringView text)
{
    static const std::array<QLatin1String, 11> prefixes = {
        QLatin1String("within"), QLatin1String("after"), QLatin1String("before"), QLatin1String("outside"),
        QLatin1String("over"),   QLatin1String("under"), QLatin1String("past"),   QLatin1String("for"),
        QLatin1String("up to"),  QLatin1String("no more than"), QLatin1String("less than")};
    std::vector<TimeWindow> out;
    const qsizetype n = text.size();
    qsizetype lastEnd = 0;
    int seen = 0;
    qsizetype i = 0;
    // At most 20 number-plus-unit matches are taken per profile; later ones are ignored.
    while (i < n && seen < 20) {
        // A match may start only at the first digit of a run, as the pattern's (?<![0-9])
        // requires.
        if (!isDigit(text[i].unicode()) || (i > 0 && isDigit(text[i - 1].unicode()))) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < n && isDigit(text[j].unicode()))
            ++j;
        // Runs of four or more digits are skipped whole, so "2024 days" yields no window, as the
        // pattern's {1,3} with the look-behind also gives.
        if (j - i > 3) {
            i = j;
            continue;
        }
        qsizetype k = j;
        while (k < n && isPatternSpace(text[k].unicode()))
            ++k;
        QLatin1String unit;
        // Tested at the first non-space after the digits. "days" and "business days" match through
        // their prefixes "day" and "business day".
        for (const char *u : {"day", "business day", "month", "hour"})
            if (foldedAt(text, k, QLatin1String(u))) {
                unit = QLatin1String(u);
                break;
            }
        // Without a unit, scanning resumes right after the digits.
        if (unit.isEmpty()) {
            i = j;
            continue;
        }
        // An optional prefix word right before the number starts the match.
        qsizetype start = i;
        qsizetype e = i;
        // Walks back over the spaces before the number, but never past the end of the previous
        // match, so one prefix is not shared by two windows.
        while (e > lastEnd && isPatternSpace(text[e - 1].unicode()))
            --e;
        // A prefix counts only when at least one space separates it from the number, as the
        // pattern's \s+ demands. The earliest matching prefix start wins; for "up to 14 days",
        // start moves back to the u of "up".
        if (e < i)
            for (const QLatin1String &p : prefixes)
                if (e - p.size() >= lastEnd && foldedAt(text, e - p.size(), p))
                    start = std::min(start, e - p.size());
        ++seen;
        TimeWindow w;
        w.raw = text.sliced(i, j - i).toString();
        w.unit = unit;
        // Example: "48 hours" rounds to 2 days, "5 hours" rounds to 0 and is raised to 1, and "2
        // months" gives 60 days.
        const double number = w.raw.toDouble();
        if (unit == QLatin1String("month"))
            w.days = number * 30;
        else if (unit == QLatin1String("hour"))
            w.days = std::max(1.0, jsRound(number / 24));
        else
            w.days = number;
        // The context spans 60 characters before the match start and 95 after, clipped to the
        // text, so a prefix shifts it left.
        const qsizetype from = std::max<qsizetype>(0, start - 60);
        const qsizetype to = std::min<qsizetype>(n, start + 95);
        w.context = text.sliced(from, to - from).toString().toLower();
        if (windowContextScanner().containsAny(w.context))
            out.push_back(std::move(w));
        // Scanning resumes after the unit word. For "days" that is at the s, which is not a digit
        // and is passed over.
        lastEnd = k + unit.size();
        i = lastEnd;
    }
    return out;
}

CardFacts cardFacts(const QJsonObject &card, qsizetype position, QHash<QString, int> &categoryKeys)
{
    CardFacts f;
    f.idPart = policyField(card, QLatin1String("id"));
    // A card without an id falls back to its index among the active cards collected so far.
    if (f.idPart.isEmpty())
        f.idPart = QString::number(position);
    f.title = policyField(card, QLatin1String("title"));
    f.category = policyField(card, QLatin1String("category"));
    QString key = f.category.toLower();
    if (key.isEmpty())
        key = QStringLiteral("general");
    // A new key takes the next index, the table's current size, while a known key keeps its index.
    // For example, "Billing", then "", then "billing" give 0, 1 (as "general") and 0.
    f.categoryKey = int(categoryKeys.size());
    f.categoryKey = categoryKeys.value(key, f.categoryKey);
    categoryKeys.insert(key, f.categoryKey);

    const QStringList rules = policyListField(card, QLatin1String("rules"));
    QString body = policyField(card, QLatin1String("text"));
    if (body.isEmpty())
        body = policyField(card, QLatin1String("summary"));
    QString profile;
    // A capacity estimate of the three newlines plus about 230 characters per rule; the string
    // still grows past it when needed.
    profile.reserve(f.title.size() + f.category.size() + body.size() + 3 + 230 * rules.size());
    profile += f.title;
    profile += u'\n';
    profile += f.category;
    profile += u'\n';
    profile += rules.join(u'\n');
    profile += u'\n';
    profile += body;
    // Windows and their contexts are positions in the lower-cased profile;
    // only DOTTED CAPITAL I and characters outside the BMP can change those
    // positions when lower-cased, so only then is a lower-cased copy made.
    bool samePositions = true;
    for (const QChar c : std::as_const(profile))
        if (c.unicode() == 0x0130 || c.isSurrogate()) {
            samePositions = false;
            break;
        }
    // Otherwise the profile itself is scanned. timeWindows compares through foldChar, the regexes
    // ignore case, and each window context is lower-cased when cut out.
    const QString work = samePositions ? profile : profile.toLower();

    f.windows = timeWindows(work);
    if (!f.windows.empty()) {
        const auto [lo, hi] = std::minmax_element(f.windows.begin(), f.windows.end(),
                                                  [](const TimeWindow &a, const TimeWindow &b) { return a.days < b.days; });
        f.minDays = lo->days;
        f.maxDays = hi->days;
    }
    // found has one entry per Phrase value and is read by enum index below.
    const std::vector<char> found = profileScanner().scanLowered(work);
    for (int i = PFullName; i <= PSecurityQuestion; ++i)
        if (found[size_t(i)])
            f.points |= quint16(1u << i);
    for (int i = MRefund; i <= MBilling; ++i)
        f.moneyWords = f.moneyWords || found[size_t(i)];
    for (int i = VVerify; i <= VAuthentication; ++i)
        f.verifyWords = f.verifyWords || found[size_t(i)];
    // The regexes run over the whole profile, so wording in the title or category also counts.
    f.requiresApproval = work.contains(requirementPattern());
    f.allowsDirect = work.contains(directPattern());
    if (f.requiresApproval || f.allowsDirect) {
        // Evidence prefers the rules joined by spaces, then the summary, then the text, cut to 220
        // characters. Unlike the profile body, the summary is tried before the text.
        QString evidence = rules.join(u' ');
        if (evidence.isEmpty()) {
            evidence = policyField(card, QLatin1String("summary"));
            if (evidence.isEmpty())
                evidence = policyField(card, QLatin1String("text"));
        }
        f.escalationEvidence = evidence.left(220);
    }
    return f;
}

QString labelsOf(quint16 points)
{
    QStringList labels;
    for (size_t i = 0; i < pointLabels.size(); ++i)
        if (points & (1u << i))
            labels.append(QString::fromLatin1(pointLabels[i]));
    return labels.join(QStringLiteral(", "));
}

QString orDefault(const QString &v, const char *fallback)
{
    return v.isEmpty() ? QString::fromLatin1(fallback) : v;
}

} // namespace

QJsonObject PolicyConflict::toJson() const
{
    QJsonArray ev;
    for (const QString &e : evidence)
        ev.append(e);
    // Keys are the same as in policyConflictFieldOrder. QJsonObject keeps its keys sorted, so
    // output that needs this order has to use that list.
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("severity"), severity},
                       {QStringLiteral("type"), type},
                       {QStringLiteral("description"), description},
                       {QStringLiteral("policyA"), policyA},
                       {QStringLiteral("policyB"), policyB},
                       {QStringLiteral("category"), category},
                       {QStringLiteral("evidence"), ev}};
}

const QStringList &policyConflictFieldOrder()
{
    static const QStringList order = {QStringLiteral("id"),      QStringLiteral("severity"),
                                      QStringLiteral("type"),    QStringLiteral("description"),
                                      QStringLiteral("policyA"), QStringLiteral("policyB"),
                                      QStringLiteral("category"), QStringLiteral("evidence")};
    return order;
}

QList<PolicyConflict> detectPolicyConflicts(const QJsonArray &library)
{
    std::vector<CardFacts> cards;
    QHash<QString, int> categoryKeys;
    for (const QJsonValue &v : library) {
        const QJsonObject card = v.toObject();
        // Archived cards get no facts and do not advance the position used for missing ids.
        if (isArchivedPolicy(card))
            continue;
        cards.push_back(cardFacts(card, qsizetype(cards.size()), categoryKeys));
    }
    QList<PolicyConflict> out;
    // Fewer than two active cards leave no pair to compare.
    if (cards.size() < 2)
        return out;

    // Two cards share a category when the keys are equal or one contains the
    // other; there are few distinct keys, so that is settled once per key pair.
    QStringList keys(categoryKeys.size());
    // Inverts the hash so that keys[index] is the category key with that categoryKey.
    for (auto it = categoryKeys.cbegin(); it != categoryKeys.cend(); ++it)
        keys[it.value()] = it.key();
    const qsizetype k = keys.size();
    std::vector<char> share(size_t(k * k), 0);
    for (qsizetype a = 0; a < k; ++a)
        for (qsizetype b = 0; b < k; ++b)
            share[size_t(a * k + b)] = char(a == b || keys[a].contains(keys[b]) || keys[b].contains(keys[a]));

    QSet<QString> seen;
    const auto record = [&](PolicyConflict c) {
        // NUL separators keep fields from running together, so ("ab", "c") and ("a", "bc") give
        // different keys. Only the first conflict with a given key is kept.
        const QString dedupe = c.type + QChar(0) + c.policyA + QChar(0) + c.policyB + QChar(0) + c.description;
        if (seen.contains(dedupe))
            return;
        seen.insert(dedupe);
        out.append(std::move(c));
    };

    const size_t n = cards.size();
    // Pairs are visited in library order with i before j. Both loops stop once 60 conflicts are
    // kept.
    for (size_t i = 0; i < n && out.size() < kPolicyConflictCap; ++i) {
        const CardFacts &a = cards[i];
        const QString titleA = orDefault(a.title, "Policy A");
        for (size_t j = i + 1; j < n && out.size() < kPolicyConflictCap; ++j) {
            const CardFacts &b = cards[j];

            // The window check needs windows on both cards, plus either a shared category or money
            // words on either card.
            if (!a.windows.empty() && !b.windows.empty()
                && (share[size_t(a.categoryKey * k + b.categoryKey)] || a.moneyWords || b.moneyWords)) {
                // Some window of B is 2 days or more from w exactly when B's
                // nearest extreme is.
                const auto differs = [&b](double d) { return b.maxDays - d >= 2 || d - b.minDays >= 2; };
                // wa is A's first window from which some window of B differs by at least 2 days.
                // When it exists, wb below always exists as well, because differs has already
                // proved one does.
                const auto wa = std::find_if(a.windows.begin(), a.windows.end(),
                                             [&](const TimeWindow &w) { return differs(w.days); });
                if (wa != a.windows.end()) {
                    const auto wb = std::find_if(b.windows.begin(), b.windows.end(), [&](const TimeWindow &w) {
                        return std::abs(w.days - wa->days) >= 2;
                    });
                    const QString titleB = orDefault(b.title, "Policy B");
                    PolicyConflict c;
                    c.id = a.idPart + u'_' + b.idPart + QStringLiteral("_window");
                    // Example: A at 30 days and B at 14 days differ by 16, giving "high". 30
                    // against 28 differ by 2, just enough to flag, giving "medium".
                    c.severity = std::abs(wa->days - wb->days) >= 15 ? QStringLiteral("high") : QStringLiteral("medium");
                    c.type = QStringLiteral("Policy window mismatch");
                    c.description = titleA + QStringLiteral(" appears to reference ") + wa->raw + u' ' + wa->unit
                        + QStringLiteral(", while ") + titleB + QStringLiteral(" appears to reference ") + wb->raw
                        + u' ' + wb->unit + u'.';
                    c.policyA = titleA;
                    c.policyB = titleB;
                    // The category comes from A, else from B, else it is "General".
                    c.category = !a.category.isEmpty() ? a.category
                                                       : (!b.category.isEmpty() ? b.category : QStringLiteral("General"));
                    c.evidence = {wa->context, wb->context};
                    record(std::move(c));
                    // break leaves the inner loop, and the outer loop's condition then stops as
                    // well.
                    if (out.size() >= kPolicyConflictCap)
                        break;
                }
            }

            // Example: A lists Email and Phone, and B lists Email, DOB and Last four. B has two
            // points A lacks, so the pair is flagged when either card uses a verify word. A single
            // missing point is not enough.
            if ((a.verifyWords || b.verifyWords) && a.points && b.points
                && (std::popcount(unsigned(b.points & ~a.points)) >= 2
                    || std::popcount(unsigned(a.points & ~b.points)) >= 2)) {
                const QString titleB = orDefault(b.title, "Policy B");
                PolicyConflict c;
                c.id = a.idPart + u'_' + b.idPart + QStringLiteral("_verification");
                c.severity = QStringLiteral("medium");
                c.type = QStringLiteral("Identity verification mismatch");
                c.description = titleA + QStringLiteral(" and ") + titleB
                    + QStringLiteral(" list different verification data points.");
                c.policyA = titleA;
                c.policyB = titleB;
                c.category = QStringLiteral("Identity Verification");
                c.evidence = {titleA + QStringLiteral(": ") + labelsOf(a.points),
                              titleB + QStringLiteral(": ") + labelsOf(b.points)};
                record(std::move(c));
                if (out.size() >= kPolicyConflictCap)
                    break;
            }

            // Either direction counts: one card's approval requirement against the other's
            // direct-action wording. Evidence holds each non-empty escalationEvidence, so from 0
            // to 2 texts.
            if ((a.requiresApproval && b.allowsDirect) || (b.requiresApproval && a.allowsDirect)) {
                const QString titleB = orDefault(b.title, "Policy B");
                PolicyConflict c;
                c.id = a.idPart + u'_' + b.idPart + QStringLiteral("_escalation");
                c.severity = QStringLiteral("high");
                c.type = QStringLiteral("Escalation authority conflict");
                c.description = QStringLiteral("One policy appears to require escalation/approval while another "
                                               "appears to allow direct agent action.");
                c.policyA = titleA;
                c.policyB = titleB;
                c.category = QStringLiteral("Escalation");
                for (const CardFacts *card : {&a, &b})
                    if (!card->escalationEvidence.isEmpty())
                        c.evidence.append(card->escalationEvidence);
                // No cap check is needed here, because both loop conditions test the count before
                // the next pair.
                record(std::move(c));
            }
        }
    }
    return out;
}

QString policyConflictLines(const QList<PolicyConflict> &conflicts)
{
    QStringList blocks;
    // Takes at most 8 conflicts, numbered from 1. An empty list joins to an empty string.
    for (qsizetype i = 0; i < conflicts.size() && i < kPolicyConflictLinesCap; ++i) {
        const PolicyConflict &c = conflicts.at(i);
        QStringList ev;
        // Empty evidence texts are dropped before joining with " | ". When none are left, the line
        // says "n/a".
        for (const QString &e : c.evidence)
            if (!e.isEmpty())
                ev.append(e);
        blocks.append(QStringList{
            QStringLiteral("Conflict %1: ").arg(i + 1) + orDefault(c.type, "Policy conflict"),
            QStringLiteral("Severity: ") + orDefault(c.severity, "medium"),
            QStringLiteral("Policies: ") + orDefault(c.policyA, "Policy A") + QStringLiteral(" vs ")
                + orDefault(c.policyB, "Policy B"),
            QStringLiteral("Issue: ") + orDefault(c.description, "Potential contradiction detected."),
            QStringLiteral("Evidence: ") + orDefault(ev.join(QStringLiteral(" | ")), "n/a"),
        }.join(u'\n'));
    }
    return blocks.join(QStringLiteral("\n\n"));
}

QString policyConflictReport(const QList<PolicyConflict> &conflicts, const QJsonArray &library,
                             const QString &generatedAt)
{
    const QString rule(36, u'=');
    // The counts come from the library passed in, while the conflict list is reported as given.
    const PolicyLibraryCounts counts = policyLibraryCounts(library);
    QStringList lines = {
        rule,
        QStringLiteral("QUILLARY POLICY CONFLICT REPORT"),
        rule,
        QString(),
        QStringLiteral("Generated: ") + generatedAt,
        QStringLiteral("Stored Policies: %1").arg(counts.total),
        QStringLiteral("Active Policies: %1").arg(counts.active),
        QStringLiteral("Archived Policies: %1").arg(counts.archived),
        QStringLiteral("Conflicts Detected: %1").arg(conflicts.size()),
        QString(),
        QStringLiteral("IMPORTANT"),
        QStringLiteral("---------"),
        QStringLiteral("This report uses local pattern checks to flag possible contradictions. It does not rewrite "
                       "policy and does not replace legal, compliance, or operations review."),
        QString(),
    };
    // With no conflicts, the header is followed by a single notice line.
    if (conflicts.isEmpty()) {
        lines.append(QStringLiteral("No obvious policy conflicts were detected among active policy cards."));
        return lines.join(u'\n');
    }
    for (qsizetype i = 0; i < conflicts.size(); ++i) {
        const PolicyConflict &c = conflicts.at(i);
        lines.append(QStringLiteral("CONFLICT %1").arg(i + 1));
        lines.append(QStringLiteral("----------"));
        lines.append(QStringLiteral("Type: ") + orDefault(c.type, "Policy conflict"));
        lines.append(QStringLiteral("Severity: ") + orDefault(c.severity, "medium"));
        lines.append(QStringLiteral("Category: ") + orDefault(c.category, "General"));
        lines.append(QStringLiteral("Policy A: ") + orDefault(c.policyA, "Policy A"));
        lines.append(QStringLiteral("Policy B: ") + orDefault(c.policyB, "Policy B"));
        lines.append(QStringLiteral("Issue: ") + orDefault(c.description, "Potential contradiction detected."));
        // Each evidence text gets its own line, empty ones included.
        for (const QString &e : c.evidence)
            lines.append(QStringLiteral("Evidence: ") + e);
        lines.append(QString());
    }
    return lines.join(u'\n');
}

QString policyConflictReportFileName(const QDateTime &now)
{
    // The name uses the UTC date, so near midnight it can differ from the local "Generated:" time
    // inside the report.
    return QStringLiteral("Quillary_Policy_Conflict_Report_") + now.toUTC().toString(QStringLiteral("yyyy-MM-dd"))
        + QStringLiteral(".txt");
}

} // namespace qy
