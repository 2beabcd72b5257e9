/*
 * Scores policy cards against one QA audit's text and turns the best matches into the policy
 * context of the audit prompt. Cards are first filtered by archive state and team. Each card's
 * title and category tokens, triggers and rule tokens are then matched as lower-cased substrings
 * of the text, with weights 4, 3 and 1, plus a bonus of 8 for each category row whose phrases also
 * appear. PolicyRouter prepares every card's terms into one phrase list and scanner, so a new text
 * costs one scan, and scorePolicyCard applies the same rule one card at a time. buildQaPolicy
 * chains filtering, routing, conflict detection, context text and the recorded facts.
 */
#include "policy/PolicyRouting.h"

#include "common/JsText.h"
#include "common/PolicyText.h"
#include "policy/PolicyCard.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"
#include "transcript/PasteCleanup.h"
#include "workspace/Identity.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace qy {
namespace {

// Passed to policyTokens with the joined rule text of a card; title and category tokens are
// produced without this argument.
constexpr int kRuleTermsCap = 60;
// Added once for each bonus row that the card's category selects and whose phrases occur in the
// text; several phrases of one row still add it only once.
constexpr int kCategoryBonus = 8;
// At most this many rules are listed for one card in the matched-cards block; the rest stay out of
// the prompt.
constexpr int kBlockRulesCap = 8;
// Used only when a routed card matched no term: its first 8 stored triggers are listed instead.
constexpr int kBlockTriggersCap = 8;

// One bonus row: a card whose lower-cased category contains word earns kCategoryBonus when the
// audit text contains any of phrases.
struct BonusRow
{
    QLatin1String word; // the lower-cased category contains it
    std::initializer_list<const char *> phrases;
};

// A row's index is its bit position in the masks of categoryRowsOf and PolicyRouter, and the size
// 7 appears in both the return type and the static, so adding a row means changing both.
const std::array<BonusRow, 7> &bonusRows()
{
    static const std::array<BonusRow, 7> rows = {{
        {QLatin1String("billing"), {"refund", "payment", "charge", "fee", "invoice"}},
        {QLatin1String("identity"), {"verify", "verification", "email", "zip", "address", "identity"}},
        {QLatin1String("technical"), {"troubleshoot", "restart", "router", "printer", "network", "device", "error"}},
        {QLatin1String("escalation"), {"escalate", "supervisor", "manager", "tier 2", "advanced diagnostics"}},
        {QLatin1String("warranty"), {"warranty", "replacement", "return", "exchange"}},
        {QLatin1String("healthcare"), {"patient", "medical", "benefits", "eligibility", "doctor", "clinic"}},
        {QLatin1String("sales"), {"prospect", "quote", "discount", "contract", "demo", "buy", "purchase"}},
    }};
    return rows;
}

// Matching is by substring: a category "Billing & Identity" sets bits 0 and 1, giving 3, while a
// category containing none of the words gives 0 and so can never earn a bonus.
unsigned categoryRowsOf(const QJsonObject &card)
{
    const QString category = policyField(card, QLatin1String("category")).toLower();
    unsigned rows = 0;
    for (size_t r = 0; r < bonusRows().size(); ++r)
        if (category.contains(bonusRows()[r].word))
            rows |= 1u << r;
    return rows;
}

// The candidate terms of a card, in order, each raw value once, with the
// weight of where it first appeared.
struct Candidate
{
    QString raw;
    int weight;
};
// Duplicates are dropped by raw value before lower-casing and trimming, so the first source's
// weight wins for an identical string, but "Refund" and "refund" stay two candidates and both
// score when the text contains "refund".
std::vector<Candidate> candidateTerms(const QJsonObject &card)
{
    std::vector<Candidate> out;
    QSet<QString> seen;
    const auto add = [&](const QStringList &values, int weight) {
        for (const QString &v : values) {
            if (seen.contains(v))
                continue;
            seen.insert(v);
            out.push_back({v, weight});
        }
    };
    add(policyTokens(policyField(card, QLatin1String("title")) + u' ' + policyField(card, QLatin1String("category"))),
        4);
    // Triggers are kept whole, not tokenised, so a multi-word trigger matches only as the full
    // phrase.
    add(policyListField(card, QLatin1String("triggers")), 3);
    add(policyTokens(policyListField(card, QLatin1String("rules")).join(u' '), kRuleTermsCap), 1);
    return out;
}

QString matchTerm(const QString &raw) { return jsTrim(raw.toLower()); }

} // namespace

// ---- settings ---------------------------------------------------------------------

bool readPolicyRoutingEnabled(const SettingsStore &store)
{
    return store.readFlagDefault(key::policyRoutingEnabled, true);
}

void writePolicyRoutingEnabled(SettingsStore &store, bool on) { store.writeFlag(key::policyRoutingEnabled, on); }

// Worked values: NaN or 0 gives 8; 0.5 and -2 clamp to 1; 3.7 rounds down to 3; 40 and +infinity
// clamp to 15.
int effectivePolicyMaxInjected(double maximum)
{
    if (std::isnan(maximum) || maximum == 0)
        maximum = kDefaultPolicyMaxInjected;
    maximum = std::clamp(maximum, 1.0, double(kPolicyMaxInjectedCap));
    return int(std::floor(maximum));
}

int readPolicyMaxInjected(const SettingsStore &store)
{
    // A missing key reads as 8, which then passes through the same rule as any stored value.
    return effectivePolicyMaxInjected(store.readNumber(key::policyMaxInjected, kDefaultPolicyMaxInjected));
}

void writePolicyMaxInjected(SettingsStore &store, int maximum)
{
    // Written as decimal text with no range check; an out-of-range value is only corrected when
    // read back.
    store.writeText(key::policyMaxInjected, QString::number(maximum));
}

// ---- routing ------------------------------------------------------------------

QJsonObject RoutedPolicy::toJson() const
{
    // The card is copied, so the stored card is unchanged; any matchScore or matchedTriggers keys
    // it already has are overwritten.
    QJsonObject o = card;
    o.insert(QStringLiteral("matchScore"), matchScore);
    QJsonArray terms;
    for (const QString &t : matchedTriggers)
        terms.append(t);
    o.insert(QStringLiteral("matchedTriggers"), terms);
    return o;
}

QString policyAuditText(QStringView transcript, QStringView notes)
{
    const QString raw = transcript.toString();
    // If paste cleanup leaves nothing, the raw transcript is used instead, so an all-noise paste
    // can still match.
    QString cleaned = preparePaste(raw).text;
    if (cleaned.isEmpty())
        cleaned = raw;
    cleaned += QStringLiteral("\n\n");
    cleaned += notes;
    return cleaned;
}

QJsonArray eligibleStampedCards(const QJsonArray &stampedLibrary, const PolicyScope &scope)
{
    // Both team ids pass through dashSlug before comparing, and a card of team "default" passes
    // for every scope.
    const QString team = dashSlug(scope.teamId);
    QJsonArray out;
    for (const QJsonValue &v : stampedLibrary) {
        const QJsonObject card = v.toObject();
        if (isArchivedPolicy(card))
            continue;
        const QString cardTeam = dashSlug(policyField(card, QLatin1String("team_id")));
        if (cardTeam != QLatin1String("default") && cardTeam != team)
            continue;
        out.append(card);
    }
    return out;
}

// Archived cards are dropped before stamping, so they are never stamped; the stamped copies then
// get the archive check again and the team rule.
QJsonArray eligiblePolicyCards(const QJsonArray &library, const PolicyScope &scope, const QString &now)
{
    QJsonArray active;
    for (const QJsonValue &v : library)
        if (!isArchivedPolicy(v.toObject()))
            active.append(stampPolicyCard(v.toObject(), scope, now));
    return eligibleStampedCards(active, scope);
}

// Each candidate term of at least 3 characters that occurs anywhere in the text adds its weight: a
// trigger "Refund" against a text containing "refunds" becomes "refund" and adds 3. Every match
// scores, but only the first 12 are listed.
RoutedPolicy scorePolicyCard(const QJsonObject &card, QStringView lowerAuditText)
{
    RoutedPolicy r;
    r.card = card;
    for (const Candidate &c : candidateTerms(card)) {
        const QString term = matchTerm(c.raw);
        if (term.size() < 3 || !lowerAuditText.contains(term))
            continue;
        r.matchScore += c.weight;
        if (r.matchedTriggers.size() < kPolicyMatchedTermsCap)
            r.matchedTriggers.append(term);
    }
    // Each row selected by the category adds the bonus at most once, on the first of its phrases
    // found.
    const unsigned rows = categoryRowsOf(card);
    for (size_t row = 0; row < bonusRows().size(); ++row) {
        if (!(rows & (1u << row)))
            continue;
        for (const char *p : bonusRows()[row].phrases)
            if (lowerAuditText.contains(QLatin1String(p))) {
                r.matchScore += kCategoryBonus;
                break;
            }
    }
    return r;
}

// m_phrases becomes the distinct matchable terms of all cards, then every bonus phrase; each card
// stores its terms as indices into it, so two cards triggering on "refund" share one phrase and
// route needs a single scan of the text.
void PolicyRouter::setCards(const QJsonArray &eligible)
{
    m_cards.clear();
    m_phrases.clear();
    m_bonusRowOfPhrase.clear();
    QHash<QString, int> index;
    m_cards.reserve(size_t(eligible.size()));
    for (const QJsonValue &v : eligible) {
        Card card;
        card.card = v.toObject();
        card.categoryRows = categoryRowsOf(card.card);
        for (const Candidate &c : candidateTerms(card.card)) {
            const QString term = matchTerm(c.raw);
            // -1 marks a term under 3 characters; it stays in card.terms so term order is kept,
            // but route never counts it.
            int phrase = -1;
            if (term.size() >= 3) {
                auto it = index.constFind(term);
                if (it == index.constEnd()) {
                    it = index.insert(term, int(m_phrases.size()));
                    m_phrases.append(term);
                }
                phrase = it.value();
            }
            card.terms.push_back({phrase, c.weight});
        }
        m_cards.push_back(std::move(card));
    }
    // Indices below m_termCount are card terms; the bonus phrase at index i has its row bit at
    // m_bonusRowOfPhrase[i - m_termCount]. A bonus phrase equal to a card term appears once in
    // each part.
    m_termCount = m_phrases.size();
    for (size_t row = 0; row < bonusRows().size(); ++row)
        for (const char *p : bonusRows()[row].phrases) {
            m_phrases.append(QString::fromLatin1(p));
            m_bonusRowOfPhrase.push_back(1u << row);
        }
    // Rebuilt on every setCards; route reads its result by the same indices as m_phrases.
    m_scanner = PhraseScanner(m_phrases);
}

QList<RoutedPolicy> PolicyRouter::route(QStringView auditText, double maximum) const
{
    QList<RoutedPolicy> routed;
    if (m_cards.empty())
        return routed;
    const QString lower = auditText.toString().toLower();
    const std::vector<char> found = m_scanner.scan(lower);
    unsigned textRows = 0;
    for (size_t i = 0; i < m_bonusRowOfPhrase.size(); ++i)
        if (found[size_t(m_termCount) + i])
            textRows |= m_bonusRowOfPhrase[i];

    for (const Card &card : m_cards) {
        // Eight points per row both selected by the category and found in the text: category rows
        // 0b011 against text rows 0b110 share one row and give 8, the same as scorePolicyCard's
        // per-row loop.
        int score = kCategoryBonus * std::popcount(card.categoryRows & textRows);
        QStringList matched;
        for (const Term &t : card.terms) {
            if (t.phrase < 0 || !found[size_t(t.phrase)])
                continue;
            score += t.weight;
            if (matched.size() < kPolicyMatchedTermsCap)
                matched.append(m_phrases.at(t.phrase));
        }
        if (score > 0)
            routed.append(RoutedPolicy{card.card, score, matched});
    }
    // stable_sort keeps the eligible order among equal scores, which decides which tied cards
    // survive the cut below.
    std::stable_sort(routed.begin(), routed.end(),
                     [](const RoutedPolicy &a, const RoutedPolicy &b) { return a.matchScore > b.matchScore; });
    // With maximum 0 and 11 scored cards, the 8 best remain.
    const int n = effectivePolicyMaxInjected(maximum);
    if (routed.size() > n)
        routed.resize(n);
    return routed;
}

QList<RoutedPolicy> routePolicies(const QJsonArray &eligible, QStringView auditText, double maximum)
{
    // Builds a new scanner on every call; for repeated texts over the same cards, keep a
    // PolicyRouter and call route.
    return PolicyRouter(eligible).route(auditText, maximum);
}

QString matchedPolicyBlock(const QList<RoutedPolicy> &routed)
{
    QStringList blocks;
    for (qsizetype i = 0; i < routed.size(); ++i) {
        const RoutedPolicy &r = routed.at(i);
        QString title = policyDisplayTitle(r.card);
        if (title.isEmpty())
            title = kPolicyArticle;
        QString category = policyField(r.card, QLatin1String("category"));
        if (category.isEmpty())
            category = QStringLiteral("General");
        QString terms = r.matchedTriggers.join(QStringLiteral(", "));
        // The stored triggers stand in only when nothing was matched, as for a card routed on its
        // category bonus alone; "n/a" when it has none.
        if (terms.isEmpty())
            terms = policyListField(r.card, QLatin1String("triggers")).mid(0, kBlockTriggersCap).join(QStringLiteral(", "));
        if (terms.isEmpty())
            terms = QStringLiteral("n/a");
        QStringList lines = {
            QStringLiteral("Policy %1: ").arg(i + 1) + title,
            QStringLiteral("Category: ") + category,
            QStringLiteral("Relevance Score: %1").arg(r.matchScore),
            QStringLiteral("Matched Triggers: ") + terms,
            QStringLiteral("Rules / QA Checks:"),
        };
        const QStringList rules = policyListField(r.card, QLatin1String("rules"));
        // Without rules, the summary, or failing that the text field, is shown cut to
        // kPolicySummaryFallbackChars characters.
        if (rules.isEmpty()) {
            QString summary = policyField(r.card, QLatin1String("summary"));
            if (summary.isEmpty())
                summary = policyField(r.card, QLatin1String("text"));
            lines.append(QStringLiteral("- ") + summary.left(kPolicySummaryFallbackChars));
        } else {
            for (qsizetype k = 0; k < rules.size() && k < kBlockRulesCap; ++k)
                lines.append(QStringLiteral("- ") + rules.at(k));
        }
        blocks.append(lines.join(u'\n'));
    }
    return blocks.join(QStringLiteral("\n\n"));
}

QString qaPolicyContext(const QList<RoutedPolicy> &routed, QStringView policyPackText, QStringView conflictLines,
                        QStringView rubricText, QStringView redFlagText)
{
    QStringList sections;
    const QString block = matchedPolicyBlock(routed);
    // The block is empty only when routed is, so the Policy Pack is used exactly when no card was
    // routed, whether routing was off or nothing matched.
    if (!block.isEmpty()) {
        sections.append(QStringLiteral("SMART POLICY ROUTING - MATCHED POLICY CARDS:\n") + block);
        sections.append(QStringLiteral(
            "POLICY ROUTING INSTRUCTIONS:\nUse the matched policy cards above as the primary policy authority for "
            "this QA run. Do not assume policies that were not matched. If the transcript references a policy area "
            "not covered by the matched cards, call out the gap for manager review."));
    } else {
        const QString pack = normalizePolicyText(policyPackText);
        if (!pack.isEmpty())
            sections.append(QStringLiteral("COMPANY POLICY / GUIDELINES:\n") + pack);
    }
    if (!conflictLines.isEmpty()) {
        sections.append(QStringLiteral("POLICY CONFLICT DETECTOR - POSSIBLE CONTRADICTIONS:\n") + conflictLines.toString());
        sections.append(QStringLiteral(
            "POLICY CONFLICT INSTRUCTIONS:\nIf matched policies conflict, do not invent a resolution. Flag the "
            "conflict for manager/admin review and avoid grading the agent against a contradictory requirement "
            "unless one policy is clearly more specific from the provided evidence."));
    }
    if (!rubricText.isEmpty())
        sections.append(QStringLiteral("QA RUBRIC:\n") + rubricText.toString());
    if (!redFlagText.isEmpty())
        sections.append(QStringLiteral("RED FLAG RULES:\n") + redFlagText.toString());
    // The auditor and anti-hallucination sections are always appended last, so the context is
    // never empty.
    sections.append(QStringLiteral("AUDITOR INSTRUCTIONS:\nScore the agent note against the rubric, identify "
                                   "triggered red flags, list missing steps, and produce strict coaching notes."));
    sections.append(QStringLiteral(
        "ANTI-HALLUCINATION INSTRUCTIONS:\nUse only transcript evidence, agent notes, matched policy cards, and "
        "visible policy text. If long transcript compression was applied, treat retained lines as source evidence "
        "and do not infer facts from omitted lines. If evidence is missing, say it is missing."));
    return sections.join(QStringLiteral("\n\n---\n\n"));
}

QJsonObject PolicyRoutingFacts::toJson() const
{
    QJsonArray titles;
    for (const QString &t : matchedPolicies)
        titles.append(t);
    return QJsonObject{{QStringLiteral("policyRoutingEnabled"), policyRoutingEnabled},
                       {QStringLiteral("matchedPolicyCount"), matchedPolicyCount},
                       {QStringLiteral("matchedPolicies"), titles},
                       {QStringLiteral("policyConflictCount"), policyConflictCount}};
}

PolicyRoutingFacts policyRoutingFacts(bool routingEnabled, const QList<RoutedPolicy> &routed, int conflictCount)
{
    PolicyRoutingFacts f;
    f.policyRoutingEnabled = routingEnabled;
    // The count covers all routed cards while titles stop at 10, so matchedPolicyCount can exceed
    // the list length.
    f.matchedPolicyCount = int(routed.size());
    for (qsizetype i = 0; i < routed.size() && i < kPolicyFactsTitlesCap; ++i)
        f.matchedPolicies.append(policyDisplayTitle(routed.at(i).card));
    f.policyConflictCount = conflictCount;
    return f;
}

QString matchedPoliciesChipText(qsizetype routed, int maximum)
{
    return QStringLiteral("Matched policies \u2022 %1 / %2").arg(routed).arg(maximum);
}

QString policyConflictsChipText(qsizetype conflicts)
{
    return QStringLiteral("Policy conflicts \u2022 %1").arg(conflicts);
}

QaPolicy buildQaPolicy(const PolicyRoutingInput &input)
{
    QaPolicy out;
    if (input.routingEnabled) {
        const QJsonArray eligible = eligiblePolicyCards(input.library, input.scope, input.now);
        // With routing off, routed stays empty and the context falls back to the Policy Pack.
        out.routed = routePolicies(eligible, policyAuditText(input.transcript, input.notes), input.maxInjected);
    }
    // Conflicts are detected over the whole stored library rather than the eligible or routed
    // cards, and also while routing is off.
    out.conflicts = detectPolicyConflicts(input.library);
    out.context = qaPolicyContext(out.routed, input.policyPackText, policyConflictLines(out.conflicts),
                                  input.rubricText, input.redFlagText);
    out.facts = policyRoutingFacts(input.routingEnabled, out.routed, int(out.conflicts.size()));
    return out;
}

} // namespace qy
