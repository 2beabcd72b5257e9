#pragma once
// The team view of the manager screen: headline figures, health values,
// rule-based coaching recommendations and the ticket performance map, all
// computed from the stored audit records (`qa_run`, newest first) and the
// device's QA counters. Pure functions; nothing here calls the AI or reads
// the store.

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qy {

// Only audits this recent feed the average, the map and the recent list.
inline constexpr int kTeamRecentDays = 14;
inline constexpr int kTeamRecentCap = 24;

namespace coaching {
inline constexpr QLatin1String unlock("Run a few audits to unlock trend-based coaching insights.");
} // namespace coaching

struct TeamInsights
{
    // Audit records of at most 14 days, first 24, newest first.
    QList<QJsonObject> recentEvents;
    int totalAudits = 0;
    double avgScore = 0; // one decimal
    QString scoreTone = QStringLiteral("danger");
    int lowScoreCount = 0;
    double teamRiskHealth = 100;
    double teamComplianceHealth = 100;
    double teamExecutionHealth = 100;
    bool repeatedLowScore = false;
    // Percentages over all audits, clamped to 0-100, not rounded.
    double breachFrequency = 0;
    double pressureOverrideRate = 0;
    double falseResolutionRate = 0;
    QStringList recommendations;
    double latestScore = 0;
    QString latestRunAt; // local date-time text, "" without a latest audit

    bool hasRecent() const { return !recentEvents.isEmpty(); }
    bool hasLatestAudit() const { return !latestRunAt.isEmpty(); }
};

// audits: the `qa_run` records, newest first (other records are skipped).
// analytics: the `quill_analytics` record (lastQaScore, lastQaAt).
TeamInsights teamQaInsights(const QJsonArray &audits, const QJsonObject &analytics, const QDateTime &now);

// The coaching explanation of a recommendation text.
QString explainRecommendation(const QString &recommendation);

// A detail field of an audit record read as a number: absent or null reads
// 0, other values by number coercion (a value that is not a number gives
// NaN).
double auditNumber(const QJsonObject &record, QLatin1String field);
// A detail field as text ("" when absent; numbers in their shortest form).
QString auditText(const QJsonObject &record, QLatin1String field);

// ---- ticket performance map ----------------------------------------------------------

struct PerformanceGroup
{
    QString key;   // high, passing, needs_help
    QString label; // "A / High Performing" ...
    QString tone;  // success, warning, danger
    QList<QJsonObject> audits; // newest first
};
// The recent audits grouped into the three bands, always three groups.
QList<PerformanceGroup> performanceMap(const TeamInsights &insights);
// The recent audit whose ticketId equals the selection exactly, else the
// newest recent audit; none without recent audits.
std::optional<QJsonObject> selectedAudit(const TeamInsights &insights, const QString &selectedTicket);
// "Selected ticket: {ticketId} • Grade {grade} • {rounded score}%"
QString selectedTicketLine(const QJsonObject &audit);

// ---- display texts --------------------------------------------------------------------

// A percentage rounded half up for display ("82.3" shows as 82).
QString roundedPercentText(double value);
// The recent-trend card's first line: "{ticketId} • {rounded qaScore}%",
// "Ticket pending" standing in for an empty ticket id.
QString trendCardTitle(const QJsonObject &audit);
// "Risk flags: {r} • Compliance flags: {c} • Missing steps: {m}"
QString trendCardCounts(const QJsonObject &audit);
// The grade chip: the stored grade, else the letter of the score.
QString trendCardGrade(const QJsonObject &audit);
// The local date-time of the record's ts ("" when unreadable).
QString auditLocalTime(const QJsonObject &audit);

// ---- audit trend export -------------------------------------------------------------

// Every audit as a JSON array indented by two spaces, one object per audit
// with ts, ticketId, auditId, qaScore, grade, confidence, riskCount,
// complianceCount, missingCount, configVersion in that order (absent
// fields take "" or 0).
QString auditTrendJson(const QJsonArray &audits);
// "Quillary_Audit_Trend_{YYYY-MM-DD}.json", the date in UTC.
QString auditTrendFileName(const QDateTime &now);

} // namespace qy
