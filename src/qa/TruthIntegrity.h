#pragma once
// The Truth Integrity Engine: local, rule-based cross-checks between a call
// transcript and the agent's wrap notes that need no AI call. Notes that
// claim more than the call shows (an escalation or approval the transcript
// doesn't support, a refund presented as done while the customer was told it
// was unconfirmed, an unsupported "updated policy"), a confidence level for
// the AI audit, a compliance-aware view of the notes, and the escalation
// delay measured from the time stamps in the transcript.
//
// Pure and synchronous. Every phrase test lower-cases both sides and looks
// for a plain substring. The panel recomputes these on every edit of the
// manager's review fields, so each is a few linear passes over the texts.

#include "wrap/OutputGuards.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <initializer_list>
#include <optional>

namespace qy {

// True when the lower-cased text contains one of the lower-cased phrases.
bool containsAny(QStringView text, const QStringList &phrases);

struct IntegrityReport
{
    QStringList warnings;   // never empty
    QStringList antiGaming; // possibly empty
};
IntegrityReport checkTruthIntegrity(QStringView transcript, QStringView notes);
QJsonObject integrityJson(const IntegrityReport &report);

struct ComplianceAwareWrap
{
    WrapSections sections; // the notes, section-parsed
    QString complianceNote;
};
// qaResult: the current QA result, none before an audit.
ComplianceAwareWrap complianceAwareWrap(QStringView notes, QStringView transcript, QStringView policyPack,
                                        const std::optional<QJsonObject> &qaResult);
// {summary, keyIssue, resolution, actionItems, priority, raw, complianceNote}
QJsonObject complianceAwareWrapJson(const ComplianceAwareWrap &wrap);

struct OutputConfidence
{
    QString level;  // "Low", "Medium", "High"
    QString tone;   // "danger", "warning", "success"
    QString reason;
};
OutputConfidence outputConfidence(const std::optional<QJsonObject> &qaResult, QStringView transcript,
                                  QStringView notes);
// The same from an integrity report already computed for those texts.
OutputConfidence outputConfidence(const std::optional<QJsonObject> &qaResult, const IntegrityReport &integrity);
QJsonObject outputConfidenceJson(const OutputConfidence &confidence);

// ---- escalation timeline ------------------------------------------------------

namespace timelinetext {
inline constexpr QLatin1String notDetected("Not detected");
inline constexpr QLatin1String notEnoughEvidence("Not enough timestamp evidence");
inline constexpr QLatin1String manualReview("Recommend a manual review.");
} // namespace timelinetext

struct TimestampEvidence
{
    int seconds = 0;
    QString offset; // formatOffset(seconds)
    QString line;   // trimmed line text
    int lineNumber = 0; // 1-based

    friend bool operator==(const TimestampEvidence &, const TimestampEvidence &) = default;
};

struct EscalationTimeline
{
    QString firstEscalationRequestAt = timelinetext::notDetected;
    QString domesticTransferAt = timelinetext::notDetected;
    QString escalationDelay = timelinetext::notEnoughEvidence;
    QString severity = timelinetext::manualReview;
    QList<TimestampEvidence> timestampEvidence; // at most 8
    QString firstEscalationEvidence;
    QString domesticTransferEvidence;
    QStringList findings;
};

inline constexpr int kTimestampEvidenceCap = 8;

// The call offset of the first time stamp in a line ("[12:30]" is 750
// seconds, "01:02:03" is 3,723); none when the line holds no stamp.
std::optional<int> parseCallOffset(QStringView line);
EscalationTimeline escalationTimeline(QStringView transcript);
QJsonObject timelineJson(const EscalationTimeline &timeline);

// "~HH:MM:SS"; "Not detected" for a value that is not a finite number.
QString formatOffset(double seconds);
// "~{h}h {m}m", "~{h}h" or "~{m}m" (at least ~1m); "Not enough timestamp
// evidence" for a negative value or one that is not a finite number.
QString formatDelay(double seconds);

// ---- panel texts ----------------------------------------------------------------

// The "Compliance-Aware Wrap" text: the five sections and the compliance
// note, an empty line between entries.
QString complianceAwareWrapText(const ComplianceAwareWrap &wrap);
// The "Truth Integrity Engine" text: warnings, then anti-gaming signals.
QString truthIntegrityText(const IntegrityReport &report);

} // namespace qy
