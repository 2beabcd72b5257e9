#pragma once
// Smart policy routing: the policy cards that match one QA audit, scored
// against the audit's transcript and the agent's notes, the best few
// formatted into the QA policy context that the audit prompt receives.
//
// The QA run uses it in three steps (see QaPolicy below for the one-call
// form the QA workflow plugs in):
//   eligible = eligiblePolicyCards(library, scope, now)   // on library/scope change
//   router.setCards(eligible)                            // ditto
//   routed = router.route(policyAuditText(transcript, notes), maximum)  // per edit
//   context = qaPolicyContext(routed, pack, policyConflictLines(conflicts), rubricText, redFlagText)

#include "policy/PhraseScanner.h"
#include "policy/PolicyConflicts.h"
#include "policy/PolicyScope.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

namespace qy {

class SettingsStore;

inline constexpr int kDefaultPolicyMaxInjected = 8;
inline constexpr int kPolicyMaxInjectedCap = 15;
inline constexpr int kPolicyMatchedTermsCap = 12;
inline constexpr int kPolicyFactsTitlesCap = 10;

// ---- settings ------------------------------------------------------------------

// quill_policy_routing_enabled: absent -> on, otherwise on exactly for "1".
bool readPolicyRoutingEnabled(const SettingsStore &store);
void writePolicyRoutingEnabled(SettingsStore &store, bool on);
// The number of cards routed into one audit for a stored or given maximum:
// not a number or 0 -> 8; clamped to 1..15; whole cards only (rounded down).
int effectivePolicyMaxInjected(double maximum);
// quill_policy_max_injected, read with the rule above.
int readPolicyMaxInjected(const SettingsStore &store);
void writePolicyMaxInjected(SettingsStore &store, int maximum);

// ---- routing ------------------------------------------------------------------

struct RoutedPolicy
{
    QJsonObject card; // the stamped card, without the transient fields
    int matchScore = 0;
    QStringList matchedTriggers; // up to 12 lower-case terms, candidate order

    // The card with matchScore and matchedTriggers added (never stored).
    QJsonObject toJson() const;
};

// The audit text routing matches against: the transcript after paste cleanup
// (as pasted when cleanup keeps nothing), a blank line, the agent's notes.
QString policyAuditText(QStringView transcript, QStringView notes);

// Every card stamped with the scope; archived cards and cards of another team
// (team id neither "default" nor the scope's) dropped.
QJsonArray eligiblePolicyCards(const QJsonArray &library, const PolicyScope &scope, const QString &now);
// The same for a library already stamped with this scope (no stamping again).
QJsonArray eligibleStampedCards(const QJsonArray &stampedLibrary, const PolicyScope &scope);

// One card scored against an already lower-cased audit text. The reference
// form of the scoring rule; PolicyRouter gives the same answers for a whole
// library in one pass over the text.
RoutedPolicy scorePolicyCard(const QJsonObject &card, QStringView lowerAuditText);

// The eligible cards prepared once (terms, category rows, one phrase scanner
// over every term), then routed against each new audit text.
class PolicyRouter
{
public:
    PolicyRouter() = default;
    explicit PolicyRouter(const QJsonArray &eligible) { setCards(eligible); }
    void setCards(const QJsonArray &eligible);
    qsizetype cardCount() const { return qsizetype(m_cards.size()); }

    // Cards with a score above 0, highest first, library order among equal
    // scores, at most effectivePolicyMaxInjected(maximum).
    QList<RoutedPolicy> route(QStringView auditText, double maximum) const;

private:
    struct Term
    {
        int phrase; // index into the scanner's phrases; -1 when never searched
        int weight; // 4 title, 3 trigger, 1 rule
    };
    struct Card
    {
        QJsonObject card;
        std::vector<Term> terms;
        unsigned categoryRows = 0; // bonus rows whose word the category contains
    };
    std::vector<Card> m_cards;
    QStringList m_phrases; // distinct lower-cased terms, then the bonus phrases
    std::vector<unsigned> m_bonusRowOfPhrase; // for phrases past m_termCount
    qsizetype m_termCount = 0;
    PhraseScanner m_scanner;
};

// Convenience: prepares a router for the eligible cards and routes once.
QList<RoutedPolicy> routePolicies(const QJsonArray &eligible, QStringView auditText, double maximum);

// The numbered matched-cards block; "" for no cards.
QString matchedPolicyBlock(const QList<RoutedPolicy> &routed);

// The QA policy context: matched cards with routing instructions (or the
// normalised Policy Pack when nothing was routed), the conflict section, the
// rubric and red-flag sections when their texts are non-empty, and the
// auditor and anti-hallucination instructions. rubricText and redFlagText are
// the QA model's formatted texts (empty for no rubric / no rules).
QString qaPolicyContext(const QList<RoutedPolicy> &routed, QStringView policyPackText, QStringView conflictLines,
                        QStringView rubricText, QStringView redFlagText);

// What the QA run records about routing in its event.
struct PolicyRoutingFacts
{
    bool policyRoutingEnabled = true;
    int matchedPolicyCount = 0;
    QStringList matchedPolicies; // display titles of the first 10 routed cards
    int policyConflictCount = 0;

    // {policyRoutingEnabled, matchedPolicyCount, matchedPolicies, policyConflictCount}
    QJsonObject toJson() const;
};
PolicyRoutingFacts policyRoutingFacts(bool routingEnabled, const QList<RoutedPolicy> &routed, int conflictCount);

// Screen texts: "Matched policies • {n} / {max}" and "Policy conflicts • {n}".
QString matchedPoliciesChipText(qsizetype routed, int maximum);
QString policyConflictsChipText(qsizetype conflicts);

// ---- the whole QA policy step in one call ----------------------------------------

struct PolicyRoutingInput
{
    QJsonArray library;   // as stored (newest first)
    PolicyScope scope;
    QString now;          // ISO time for stamping cards that have none
    QString transcript;   // the QA transcript as pasted
    QString notes;        // the agent's wrap notes
    bool routingEnabled = true;
    double maxInjected = kDefaultPolicyMaxInjected;
    QString policyPackText; // as typed
    QString rubricText;     // formatted rubric ("" for none)
    QString redFlagText;    // formatted red-flag rules ("" for none)
};

struct QaPolicy
{
    QList<RoutedPolicy> routed; // empty when routing is off
    QList<PolicyConflict> conflicts;
    QString context;
    PolicyRoutingFacts facts;
};

// Routing (when on) and conflict detection over the library, and the QA
// policy context built from them.
QaPolicy buildQaPolicy(const PolicyRoutingInput &input);

} // namespace qy
