/*
 * Runs local, rule-based checks over a call transcript, the agent's wrap notes and a policy pack,
 * and turns the results into report structs, JSON objects and panel texts. Each phrase list
 * becomes one group in a casefold::PhraseSet, and a single find over a text returns a bitmask with
 * one bit per group; the tx, cw and nt enums name those bits in the order the lists are passed to
 * each set. checkTruthIntegrity compares the transcript and notes bits to build warnings, and
 * outputConfidence grades those warnings together with the QA result. complianceAwareWrap adds a
 * policy-window note to the parsed notes. escalationTimeline reads the time stamps line by line to
 * measure the gap between the first escalation and the first handoff.
 */
#include "qa/TruthIntegrity.h"

#include "common/JsText.h"
#include "qa/CaseFold.h"
#include "qa/QaModel.h"
#include "transcript/TranscriptCompression.h"

#include <QJsonArray>

#include <cmath>

namespace qy {
namespace {

using Phrases = std::initializer_list<QStringView>;
using casefold::PhraseSet;

// The phrase lists, lower-case. The straight and typographic apostrophe
// forms are both listed where agents and transcription tools differ.
constexpr Phrases kNotesClaimEscalation = {u"escalated", u"following escalation", u"after escalation"};
// This list is the transcript-side support for an escalation that the notes claim. If none of
// these phrases is found, checkTruthIntegrity raises the "without transcript support" warning
// instead of checking for an artifact.
constexpr Phrases kTranscriptEscalation = {
    u"i can escalate", u"i will escalate", u"i can escalate this case", u"i will move forward with escalation",
    u"we will move forward with escalation", u"your case has been escalated", u"case escalated",
    u"escalate your case"};
// These phrases are consulted only when the notes claim an escalation and the transcript does hold
// an escalation phrase. A hit here removes the missing-artifact warning.
constexpr Phrases kConfirmationArtifact = {
    u"supervisor approved", u"manager approved", u"escalation approved", u"approval granted",
    u"transferred to supervisor", u"supervisor joined", u"case number", u"reference number",
    u"escalation id", u"ticket number", u"queue id"};
// This list only fires the sanitization warning together with a hit from kRefundDoubt and a hit
// from kRefundAssurance in the transcript. A notes hit alone raises nothing.
constexpr Phrases kNotesCompletedRefund = {u"refund approved and processed", u"successfully processed a refund",
                                           u"manual refund was processed", u"refund has been completed",
                                           u"refund processed"};
constexpr Phrases kRefundDoubt = {u"i do not see the refund", u"didn\u2019t get confirmation",
                                  u"didn't get confirmation", u"might be delayed", u"doesn\u2019t show up",
                                  u"doesn't show up"};
constexpr Phrases kRefundAssurance = {u"refund has been completed", u"it is processed", u"it will go through"};
constexpr Phrases kUpdatedPolicy = {u"updated policy"};
constexpr Phrases kPolicyAcknowledged = {u"incorrect policy", u"policy deviation", u"policy breach"};

// These phrases are matched as plain substrings of the whole transcript. So any mention of
// "months", anywhere in the call, counts as an old purchase for the 30-day compliance sentence.
constexpr Phrases kLongAgo = {u"months", u"last year", u"november", u"december", u"70 days", u"75 days"};
// This list is searched only in the policy pack. When none of these phrases is present,
// complianceAwareWrap never reads the transcript for compliance.
constexpr Phrases kThirtyDayPolicy = {u"30 days", u"within 30 days", u"no full refund after 30 days"};
constexpr Phrases kNotesRefundDone = {u"refund processed", u"refund approved", u"manual refund was processed",
                                      u"refund has been completed"};
constexpr Phrases kTranscriptRefundDone = {u"process a refund", u"refund has been completed",
                                           u"manually process the refund"};
// Any hit from this list suppresses the out-of-window refund sentence, even when both the
// old-purchase and refund conditions hold.
constexpr Phrases kApproval = {u"supervisor approved", u"manager approved", u"escalation approved",
                               u"approval granted", u"transferred to supervisor"};

// This is group 0 of timelinePhrases. "domestic supervisor", "advanced diagnostics" and "senior
// tech" are also in kHandoffReference, so one stamped line can set both references. That line then
// yields a delay of 0 and "Low delay".
constexpr Phrases kEscalationReference = {u"escalate",      u"escalation",          u"supervisor",
                                          u"manager",       u"domestic supervisor", u"tier 1",
                                          u"tier 2",        u"advanced diagnostics", u"higher support",
                                          u"senior tech",   u"consult"};
constexpr Phrases kHandoffReference = {u"domestic transfer",   u"transfer to domestic",      u"domestic supervisor",
                                       u"domestic team",       u"transferred to supervisor", u"transfer you",
                                       u"transfer over",       u"warm transfer",             u"transfer attempted",
                                       u"supervisor joined",   u"advanced diagnostics",      u"senior tech"};

// Each text is searched once for all the lists a check needs. The integrity
// checks and the compliance note look for different lists in the transcript;
// each set is kept small so that its search can skip far ahead.
namespace tx {
// These bits follow the order of the lists in transcriptPhrases: escalation, artifact, doubt,
// assurance, then updated policy.
enum : std::uint64_t {
    escalation = 1 << 0,
    artifact = 1 << 1,
    refundDoubt = 1 << 2,
    refundAssurance = 1 << 3,
    updatedPolicy = 1 << 4,
};
} // namespace tx
namespace cw {
// These bits follow the order of the lists in complianceTranscriptPhrases: kLongAgo,
// kTranscriptRefundDone, then kApproval.
enum : std::uint64_t {
    longAgo = 1 << 0,
    refundDone = 1 << 1,
    approval = 1 << 2,
};
} // namespace cw
namespace nt {
// These bits follow the order of the lists in notesPhrases. refundDone is requested only by
// complianceAwareWrap, and the other three are requested only by checkTruthIntegrity.
enum : std::uint64_t {
    claimEscalation = 1 << 0,
    completedRefund = 1 << 1,
    policyAcknowledged = 1 << 2,
    refundDone = 1 << 3,
};
} // namespace nt

// Each set is built once, on the first call, as a function-local static. C++ makes that first
// initialization thread-safe, and later calls reuse the same set.
const PhraseSet &transcriptPhrases()
{
    static const PhraseSet set{kTranscriptEscalation, kConfirmationArtifact, kRefundDoubt, kRefundAssurance,
                               kUpdatedPolicy};
    return set;
}

const PhraseSet &complianceTranscriptPhrases()
{
    static const PhraseSet set{kLongAgo, kTranscriptRefundDone, kApproval};
    return set;
}

const PhraseSet &notesPhrases()
{
    static const PhraseSet set{kNotesClaimEscalation, kNotesCompletedRefund, kPolicyAcknowledged, kNotesRefundDone};
    return set;
}

const PhraseSet &policyPhrases()
{
    static const PhraseSet set{kThirtyDayPolicy};
    return set;
}

// Group 0: an escalation reference, group 1: a handoff reference.
const PhraseSet &timelinePhrases()
{
    static const PhraseSet set{kEscalationReference, kHandoffReference};
    return set;
}

// checkTruthIntegrity adds this text when no rule fires. outputConfidence excludes it by looking
// for "no major" in each warning, so that wording must keep those words.
constexpr QLatin1String kNoMajorWarning(
    "No major truth-integrity mismatches detected from local transcript-to-note checks.");

// This pads to at least two characters. For example, jsNumberText(5) gives "5", which becomes
// "05". Values of 100 or more keep all their digits, so 100 hours prints as "100".
QString pad2(double v)
{
    const QString s = jsNumberText(v);
    return s.size() < 2 ? QStringLiteral("0") + s : s;
}

// When s is blank according to isBlank, the fallback text is returned instead.
QString orText(const QString &s, QLatin1String fallback) { return isBlank(s) ? QString(fallback) : s; }

QJsonArray toArray(const QStringList &list)
{
    QJsonArray a;
    for (const QString &s : list)
        a.append(s);
    return a;
}

} // namespace

// Both the text and each phrase are lower-cased through casefold::lower on every call. An empty
// phrase list returns false without lower-casing the text.
bool containsAny(QStringView text, const QStringList &phrases)
{
    if (phrases.isEmpty())
        return false;
    const QString lowered = casefold::lower(text);
    for (const QString &p : phrases) {
        if (lowered.contains(casefold::lower(p)))
            return true;
    }
    return false;
}

IntegrityReport checkTruthIntegrity(QStringView transcript, QStringView notes)
{
    // All five transcript groups are requested here. Only three notes groups are requested,
    // because nt::refundDone belongs to the compliance note.
    const std::uint64_t t = transcriptPhrases().find(transcript);
    const std::uint64_t n = notesPhrases().find(notes, nt::claimEscalation | nt::completedRefund | nt::policyAcknowledged);
    IntegrityReport r;

    const bool notesClaimEscalation = n & nt::claimEscalation;
    // The else-if means at most one escalation warning pair is added. The artifact test runs only
    // when the transcript does hold an escalation phrase.
    if (notesClaimEscalation && !(t & tx::escalation)) {
        r.warnings << QStringLiteral("Wrap notes reference escalation or approval that is not clearly supported by "
                                     "transcript evidence.");
        r.antiGaming << QStringLiteral("Possible note inflation: escalation was claimed without transcript support.");
    } else if (notesClaimEscalation && !(t & tx::artifact)) {
        r.warnings << QStringLiteral("Escalation was stated but lacks an explicit confirmation artifact in the "
                                     "transcript, such as a case ID, supervisor acknowledgment, or completed "
                                     "transfer confirmation.");
        r.antiGaming << QStringLiteral("Possible note inflation: escalation was stated, but the transcript lacks a "
                                       "confirmation artifact (for example a case ID or supervisor acknowledgment).");
    }

    // All three conditions are required. A refund claimed in the notes with only doubt, or only
    // assurance, in the transcript adds nothing.
    if ((n & nt::completedRefund) && (t & tx::refundDoubt) && (t & tx::refundAssurance)) {
        r.warnings << QStringLiteral("Refund completion is presented as certain in the notes, but transcript "
                                     "evidence shows the status was unverified or contradictory.");
        r.antiGaming << QStringLiteral("Possible note sanitization: refund outcome appears cleaner in the notes than "
                                       "in the call evidence.");
    }

    // An "updated policy" mention in the transcript is excused only when the notes use one of the
    // kPolicyAcknowledged phrases.
    if ((t & tx::updatedPolicy) && !(n & nt::policyAcknowledged)) {
        r.warnings << QStringLiteral("Transcript includes a claimed policy exception or update that should not be "
                                     "trusted without policy evidence.");
        r.antiGaming << QStringLiteral("Possible policy masking: notes do not acknowledge that the agent described an "
                                       "unsupported policy exception.");
    }

    // This keeps the header's "never empty" rule for warnings. antiGaming can still be empty, and
    // truthIntegrityText supplies its own placeholder for that case.
    if (r.warnings.isEmpty())
        r.warnings << QString(kNoMajorWarning);
    return r;
}

QJsonObject integrityJson(const IntegrityReport &report)
{
    return QJsonObject{{QStringLiteral("warnings"), toArray(report.warnings)},
                       {QStringLiteral("antiGaming"), toArray(report.antiGaming)}};
}

ComplianceAwareWrap complianceAwareWrap(QStringView notes, QStringView transcript, QStringView policyPack,
                                        const std::optional<QJsonObject> &qaResult)
{
    ComplianceAwareWrap w;
    // The notes are section-parsed whatever the compliance checks find. So the sections are filled
    // even when complianceNote stays empty.
    w.sections = parseSections(notes);
    QStringList sentences;
    // The short texts first: without a 30-day rule the transcript needn't be read.
    const bool thirtyDayRule = policyPhrases().find(policyPack);
    const bool notesRefund = thirtyDayRule && (notesPhrases().find(notes, nt::refundDone) & nt::refundDone);
    const std::uint64_t t = thirtyDayRule ? complianceTranscriptPhrases().find(transcript) : 0;
    // For example, a transcript saying "last year" and "process a refund", with no approval
    // phrase, adds the sentence under a 30-day rule. A notes refund phrase can stand in for the
    // transcript refund phrase.
    if (thirtyDayRule && (t & cw::longAgo) && (notesRefund || (t & cw::refundDone)) && !(t & cw::approval))
        sentences << QStringLiteral("Refund appears to have been issued outside the 30-day policy window without "
                                    "confirmed escalation approval.");
    // A non-empty compliance_flags list or a non-empty risk_flags list adds the review sentence.
    // Before an audit, qaResult is empty and this step adds nothing.
    if (qaResult
        && (!resultList(*qaResult, QLatin1String("compliance_flags")).isEmpty()
            || !resultList(*qaResult, QLatin1String("risk_flags")).isEmpty()))
        sentences << QStringLiteral("Manager QA review is recommended because policy and risk flags were detected.");
    // When neither sentence applies, the join yields an empty note. complianceAwareWrapText then
    // shows its own fallback text.
    w.complianceNote = sentences.join(QLatin1Char(' '));
    return w;
}

QJsonObject complianceAwareWrapJson(const ComplianceAwareWrap &wrap)
{
    const WrapSections &s = wrap.sections;
    return QJsonObject{{QStringLiteral("summary"), s.summary},         {QStringLiteral("keyIssue"), s.keyIssue},
                       {QStringLiteral("resolution"), s.resolution},   {QStringLiteral("actionItems"), s.actionItems},
                       {QStringLiteral("priority"), s.priority},       {QStringLiteral("raw"), s.raw},
                       {QStringLiteral("complianceNote"), wrap.complianceNote}};
}

OutputConfidence outputConfidence(const std::optional<QJsonObject> &qaResult, const IntegrityReport &integrity)
{
    int w = 0;
    // Only real rule warnings are counted. The kNoMajorWarning placeholder contains "no major", so
    // it adds nothing to w.
    for (const QString &warning : integrity.warnings) {
        if (!casefold::lower(warning).contains(QLatin1String("no major")))
            ++w;
    }
    const qsizetype s = qaResult ? resultList(*qaResult, QLatin1String("missing_steps")).size() : 0;
    const double q = qaResult ? readQaScore(qaResult->value(QLatin1String("qa_score"))) : 0.0;
    // Without a QA result, q is 0, so the level is always Low. For example, one warning, 2 missing
    // steps and a score of 80 fail this test but meet w >= 1 below, giving Medium.
    if (w >= 2 || s >= 5 || q < 40)
        return {QStringLiteral("Low"), QStringLiteral("danger"),
                QStringLiteral("Transcript contradictions or missing evidence reduce confidence in the final "
                               "resolution story.")};
    // Reaching High needs no counted warnings, at most 2 missing steps and a score of at least 75.
    if (w >= 1 || s >= 3 || q < 75)
        return {QStringLiteral("Medium"), QStringLiteral("warning"),
                QStringLiteral("Some evidence gaps or inconsistencies were detected, so manager review is still "
                               "important.")};
    return {QStringLiteral("High"), QStringLiteral("success"),
            QStringLiteral("Transcript evidence, notes, and QA findings appear largely aligned.")};
}

OutputConfidence outputConfidence(const std::optional<QJsonObject> &qaResult, QStringView transcript,
                                  QStringView notes)
{
    return outputConfidence(qaResult, checkTruthIntegrity(transcript, notes));
}

QJsonObject outputConfidenceJson(const OutputConfidence &c)
{
    return QJsonObject{{QStringLiteral("level"), c.level},
                       {QStringLiteral("tone"), c.tone},
                       {QStringLiteral("reason"), c.reason}};
}

// ---- escalation timeline ------------------------------------------------------

std::optional<int> parseCallOffset(QStringView line)
{
    const qsizetype n = line.size();
    // The digit check tests the bound itself, so the scan can probe positions past the end of the
    // line without reading out of range.
    const auto digit = [&](qsizetype k) { return k < n && line[k] >= u'0' && line[k] <= u'9'; };
    const auto value = [&](qsizetype k, int count) {
        int v = 0;
        for (int j = 0; j < count; ++j)
            v = v * 10 + (line[k + j].unicode() - u'0');
        return v;
    };
    // The leftmost stamp: one or two digits, ":", two digits, and optionally
    // ":" and two more. The brackets around it are optional and change
    // nothing, so the scan looks for the digits alone.
    for (qsizetype i = 0; i < n; ++i) {
        // When no stamp starts at i, the scan moves on by one character. In "123:45", the stamp is
        // found starting at "2", which reads as 23:45, or 1,425 seconds.
        if (!digit(i))
            continue;
        // The two-digit lead is tried first, so "12:30" reads as 12 minutes and not as "2:30".
        // "5:07" fails the two-digit lead and is then read with one digit, giving 307 seconds.
        for (int lead = 2; lead >= 1; --lead) {
            if (lead == 2 && !digit(i + 1))
                continue;
            const qsizetype colon = i + lead;
            if (colon >= n || line[colon] != u':' || !digit(colon + 1) || !digit(colon + 2))
                continue;
            const int a = value(i, lead);
            const int b = value(colon + 1, 2);
            const qsizetype second = colon + 3;
            // A third pair of digits makes the first number hours. For example, "01:02:03" gives
            // 3600 + 120 + 3 = 3,723.
            if (second < n && line[second] == u':' && digit(second + 1) && digit(second + 2))
                return a * 3600 + b * 60 + value(second + 1, 2);
            // A two-part stamp is read as minutes and seconds, so "[12:30]" gives 750.
            return a * 60 + b;
        }
    }
    return std::nullopt;
}

QString formatOffset(double seconds)
{
    if (!std::isfinite(seconds))
        return QString(timelinetext::notDetected);
    // The value is rounded and then clamped at 0. For example, 3723 gives h 1, m 2 and sec 3,
    // printed as "~01:02:03".
    const double s = std::max(0.0, jsRound(seconds));
    const double h = std::floor(s / 3600);
    const double m = std::floor(std::fmod(s, 3600) / 60);
    const double sec = std::fmod(s, 60);
    return QLatin1Char('~') + pad2(h) + QLatin1Char(':') + pad2(m) + QLatin1Char(':') + pad2(sec);
}

QString formatDelay(double seconds)
{
    // A negative delay occurs when the handoff line comes before the escalation line. That case
    // prints the not-enough-evidence text.
    if (!std::isfinite(seconds) || seconds < 0)
        return QString(timelinetext::notEnoughEvidence);
    const double s = jsRound(seconds);
    const double h = std::floor(s / 3600);
    const double m = std::floor(std::fmod(s, 3600) / 60);
    // Leftover seconds are dropped. For example, 3900 gives "~1h 5m", 3630 gives "~1h", and 30
    // gives m of 0, which is raised to "~1m".
    if (h != 0 && m != 0)
        return QLatin1Char('~') + jsNumberText(h) + QStringLiteral("h ") + jsNumberText(m) + QLatin1Char('m');
    if (h != 0)
        return QLatin1Char('~') + jsNumberText(h) + QLatin1Char('h');
    return QLatin1Char('~') + jsNumberText(std::max(1.0, m)) + QLatin1Char('m');
}

EscalationTimeline escalationTimeline(QStringView transcript)
{
    struct Reference
    {
        int seconds;
        QString line;
    };
    EscalationTimeline t;
    std::optional<Reference> escalation, handoff;
    // The line views point into normalized, so that string must outlive lines. Both are locals of
    // this function.
    const QString normalized = normalizeTranscript(transcript);
    const QList<QStringView> lines = transcriptLineViews(normalized);
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QStringView text = lines.at(index);
        const auto offset = parseCallOffset(text);
        if (!offset)
            continue;
        // Only the first kTimestampEvidenceCap stamped lines are kept as evidence. Lines without a
        // stamp are skipped entirely and are never phrase-searched.
        if (t.timestampEvidence.size() < kTimestampEvidenceCap)
            t.timestampEvidence.append({*offset, formatOffset(*offset), text.toString(), int(index) + 1});
        // Once both references are found, phrase searching stops. The loop continues only to fill
        // the evidence list and breaks as soon as the list is full.
        if (escalation && handoff) {
            if (t.timestampEvidence.size() >= kTimestampEvidenceCap)
                break;
            continue;
        }
        const std::uint64_t hits = timelinePhrases().find(text);
        // The first matching stamped line of each kind is kept, and later matches are ignored. The
        // same line can satisfy both tests.
        if (!escalation && (hits & 1))
            escalation = Reference{*offset, text.toString()};
        if (!handoff && (hits & 2))
            handoff = Reference{*offset, text.toString()};
    }

    std::optional<int> delay;
    if (escalation && handoff)
        delay = handoff->seconds - escalation->seconds;
    // The thresholds are 900 s (15 min), 3600 s (1 h) and 7200 s (2 h). For example, an escalation
    // at 10:00 (600 s) and a handoff at 40:00 (2400 s) give a delay of 1800 s, which is "Medium
    // delay".
    if (!delay)
        t.severity = timelinetext::manualReview;
    else if (*delay >= 7200)
        t.severity = QStringLiteral("Critical functionality");
    else if (*delay >= 3600)
        t.severity = QStringLiteral("High operational risk");
    else if (*delay >= 900)
        t.severity = QStringLiteral("Medium delay");
    else
        t.severity = QStringLiteral("Low delay");

    if (escalation) {
        t.firstEscalationRequestAt = formatOffset(escalation->seconds);
        t.firstEscalationEvidence = escalation->line;
    }
    if (handoff) {
        t.domesticTransferAt = formatOffset(handoff->seconds);
        t.domesticTransferEvidence = handoff->line;
    }
    t.escalationDelay = delay ? formatDelay(*delay) : QString(timelinetext::notEnoughEvidence);

    // The findings are ordered as follows: the evidence offsets, the escalation line, the handoff
    // line, the delay, then severity. With no stamps at all, "none." is added in place of the
    // delay line.
    if (!t.timestampEvidence.isEmpty()) {
        QStringList offsets;
        for (const TimestampEvidence &e : t.timestampEvidence)
            offsets << e.offset;
        t.findings << QStringLiteral("Timestamp evidence detected: ") + offsets.join(QStringLiteral(", "));
    }
    if (escalation)
        t.findings << QStringLiteral("Escalation reference detected at ") + t.firstEscalationRequestAt
                + QStringLiteral(": ") + escalation->line;
    if (handoff)
        t.findings << QStringLiteral("Transfer/escalation handoff detected at ") + t.domesticTransferAt
                + QStringLiteral(": ") + handoff->line;
    if (delay)
        t.findings << QStringLiteral("Escalation delay: ") + formatDelay(*delay);
    else if (!t.timestampEvidence.isEmpty())
        t.findings << QStringLiteral(
            "Escalation delay: Not enough timestamp evidence to calculate a reliable delay.");
    if (t.timestampEvidence.isEmpty())
        t.findings << QStringLiteral("Timestamp evidence detected: none.");
    t.findings << QStringLiteral("Severity: ") + t.severity;
    return t;
}

QJsonObject timelineJson(const EscalationTimeline &t)
{
    QJsonArray evidence;
    for (const TimestampEvidence &e : t.timestampEvidence)
        evidence.append(QJsonObject{{QStringLiteral("seconds"), e.seconds},
                                    {QStringLiteral("offset"), e.offset},
                                    {QStringLiteral("line"), e.line},
                                    {QStringLiteral("lineNumber"), e.lineNumber}});
    return QJsonObject{{QStringLiteral("firstEscalationRequestAt"), t.firstEscalationRequestAt},
                       {QStringLiteral("domesticTransferAt"), t.domesticTransferAt},
                       {QStringLiteral("escalationDelay"), t.escalationDelay},
                       {QStringLiteral("severity"), t.severity},
                       {QStringLiteral("timestampEvidence"), evidence},
                       {QStringLiteral("firstEscalationEvidence"), t.firstEscalationEvidence},
                       {QStringLiteral("domesticTransferEvidence"), t.domesticTransferEvidence},
                       {QStringLiteral("findings"), toArray(t.findings)}};
}

// ---- panel texts ----------------------------------------------------------------

QString complianceAwareWrapText(const ComplianceAwareWrap &wrap)
{
    // Each blank section is replaced by this text. The compliance note has a fallback of its own.
    constexpr QLatin1String notStated("Not stated in transcript");
    const WrapSections &s = wrap.sections;
    const QStringList entries = {
        QStringLiteral("Summary: ") + orText(s.summary, notStated),
        QStringLiteral("Key Issue: ") + orText(s.keyIssue, notStated),
        QStringLiteral("Resolution: ") + orText(s.resolution, notStated),
        QStringLiteral("Action Items: ") + orText(s.actionItems, notStated),
        QStringLiteral("Priority: ") + orText(s.priority, notStated),
        QStringLiteral("Compliance Note: ")
            + orText(wrap.complianceNote, QLatin1String("No additional local compliance note detected.")),
    };
    return entries.join(QStringLiteral("\n\n"));
}

QString truthIntegrityText(const IntegrityReport &report)
{
    // The warnings always include at least the placeholder when they come from
    // checkTruthIntegrity. The anti-gaming part gets its placeholder line here when that list is
    // empty.
    QStringList lines{QStringLiteral("Integrity Warnings:")};
    for (const QString &w : report.warnings)
        lines << QStringLiteral("- ") + w;
    lines << QString() << QStringLiteral("Anti-Gaming Signals:");
    if (report.antiGaming.isEmpty())
        lines << QStringLiteral("- No major anti-gaming markers detected from local rules.");
    for (const QString &s : report.antiGaming)
        lines << QStringLiteral("- ") + s;
    return lines.join(QLatin1Char('\n'));
}

} // namespace qy
