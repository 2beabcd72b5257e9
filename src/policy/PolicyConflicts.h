#pragma once
// The policy conflict detector: local pattern checks over every pair of active
// policy cards that flag likely contradictions (different time windows,
// different identity-verification data points, approval required by one card
// and direct action allowed by another). It only flags review items; it never
// changes a card and never calls the AI.

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace qy {

inline constexpr int kPolicyConflictCap = 60;
inline constexpr int kPolicyConflictLinesCap = 8;

struct PolicyConflict
{
    QString id;          // "{id A}_{id B}_{window|verification|escalation}"
    QString severity;    // "high" or "medium"
    QString type;        // "Policy window mismatch", ...
    QString description;
    QString policyA;     // stored titles ("Policy A" / "Policy B" when empty)
    QString policyB;
    QString category;
    QStringList evidence; // up to 2 texts

    QJsonObject toJson() const;
};

// Field order of conflict records in JSON output.
const QStringList &policyConflictFieldOrder();

// At most 60 conflicts among the active cards (library order), in detection
// order, the first of each (type, policy A, policy B, description) kept.
// Each card's facts are computed once, so 500 cards (about 125,000 pairs)
// take milliseconds.
QList<PolicyConflict> detectPolicyConflicts(const QJsonArray &library);

// The first 8 conflicts as text for the QA policy context; "" for none.
QString policyConflictLines(const QList<PolicyConflict> &conflicts);

// The exportable text report. generatedAt is the "Generated:" value (the
// local date and time in the product).
QString policyConflictReport(const QList<PolicyConflict> &conflicts, const QJsonArray &library,
                             const QString &generatedAt);
// "Quillary_Policy_Conflict_Report_{UTC yyyy-MM-dd}.txt"
QString policyConflictReportFileName(const QDateTime &now);

} // namespace qy
