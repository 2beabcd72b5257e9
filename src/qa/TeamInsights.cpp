/*
 * Turns an array of audit records, each an object with a "ts" time and a "details" object, into
 * team QA insights. Rates are counted over every object record. Averages, health scores and
 * low-score counts cover only the recent events, which are records inside the time window, up to a
 * cap. The rest of the file builds explanation texts, groups recent events by score band, picks
 * the selected audit, formats trend-card lines, and exports a trend JSON with its file name.
 * performanceMap and selectedAudit read recentEvents, so they need the result of teamQaInsights.
 */
#include "qa/TeamInsights.h"

#include "common/JsText.h"
#include "qa/QaHistory.h"
#include "qa/QaModel.h"
#include "store/JsonText.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace qy {
namespace {

// A record without a details object gives an empty object, so every field reads as absent.
QJsonObject detailsOf(const QJsonObject &record) { return record.value(QLatin1String("details")).toObject(); }

// For example, 83.24 becomes 832.4, which rounds to 832, giving 83.2.
double roundOneDecimal(double x) { return jsRound(x * 10) / 10; }

double clampPercent(double x) { return std::clamp(x, 0.0, 100.0); }

// The record's time stamp, when it reads as a time.
std::optional<QDateTime> recordTime(const QJsonObject &record)
{
    // A string goes through parseTimeValue. A finite number is taken as milliseconds since the
    // epoch in UTC, with any fraction truncated. Anything else has no time.
    const QJsonValue ts = record.value(QLatin1String("ts"));
    if (ts.isString())
        return parseTimeValue(ts.toString());
    if (ts.isDouble() && std::isfinite(ts.toDouble()))
        return QDateTime::fromMSecsSinceEpoch(qint64(ts.toDouble()), Qt::UTC);
    return std::nullopt;
}

// Mean of a detail field over the records whose value reads as a number
// (absent values count as 0), one decimal; 0 when no value counts.
double meanOf(const QList<QJsonObject> &records, QLatin1String field)
{
    // Example: qaScore values 80, 90 and absent give (80 + 90 + 0) / 3 = 56.7. A value that reads
    // as non-finite is left out of both the sum and the count.
    double sum = 0;
    int n = 0;
    for (const QJsonObject &r : records) {
        const double v = auditNumber(r, field);
        if (!std::isfinite(v))
            continue;
        sum += v;
        ++n;
    }
    return n ? roundOneDecimal(sum / n) : 0;
}

// Health drops by the weight per unit of the mean. For example, weight 18 with mean 2 gives 64,
// and mean 6 gives -8, which is clamped to 0.
double healthOf(double weight, double mean) { return clampPercent(100 - weight * mean); }

} // namespace

// An absent or null field reads 0. Any other value goes through toJsNumber and may come back
// non-finite, so callers check std::isfinite.
double auditNumber(const QJsonObject &record, QLatin1String field)
{
    const QJsonValue v = detailsOf(record).value(field);
    if (v.isUndefined() || v.isNull())
        return 0;
    return toJsNumber(v);
}

// Numbers come back as JS-style number text and booleans as "true" or "false". Arrays, objects,
// null and absent fields give an empty string.
QString auditText(const QJsonObject &record, QLatin1String field)
{
    const QJsonValue v = detailsOf(record).value(field);
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return jsNumberText(v.toDouble());
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString();
}

TeamInsights teamQaInsights(const QJsonArray &audits, const QJsonObject &analytics, const QDateTime &now)
{
    TeamInsights t;
    const qint64 nowMs = now.toMSecsSinceEpoch();
    // The window covers kTeamRecentDays days of 86,400,000 ms each.
    constexpr qint64 windowMs = qint64(kTeamRecentDays) * 24 * 3600 * 1000;
    int breaches = 0, pressure = 0, falseResolution = 0;
    std::optional<QDateTime> newestRecentTime;
    for (const QJsonValue &v : audits) {
        // Non-object entries are skipped and do not count toward totalAudits.
        if (!v.isObject())
            continue;
        const QJsonObject record = v.toObject();
        ++t.totalAudits;
        // These three counters cover every record, recent or not, and feed the rates below.
        if (auditNumber(record, QLatin1String("complianceCount")) > 0)
            ++breaches;
        const double risk = auditNumber(record, QLatin1String("riskCount"));
        // The grade test ignores case. A non-finite risk fails the >= 3 test.
        if (auditText(record, QLatin1String("grade")).toUpper() == QLatin1String("F") || risk >= 3)
            ++pressure;
        if (auditNumber(record, QLatin1String("missingCount")) >= 3)
            ++falseResolution;
        // Once the cap is reached, later records still count toward the totals but are not added
        // as recent events.
        if (t.recentEvents.size() >= kTeamRecentCap)
            continue;
        const auto time = recordTime(record);
        // A record with no readable time is never recent. A time in the future gives a negative
        // age and is kept, as is a record exactly windowMs old.
        if (!time || nowMs - time->toMSecsSinceEpoch() > windowMs)
            continue;
        // The time of the first record kept is saved for latestRunAt, which matches latestScore,
        // since that is read from the same record.
        if (t.recentEvents.isEmpty())
            newestRecentTime = time;
        t.recentEvents.append(record);
    }

    // Example: 8 of 20 records with complianceCount > 0 give breachFrequency 40. With no records,
    // the rates keep their defaults.
    if (t.totalAudits > 0) {
        t.breachFrequency = clampPercent(100.0 * breaches / t.totalAudits);
        t.pressureOverrideRate = clampPercent(100.0 * pressure / t.totalAudits);
        t.falseResolutionRate = clampPercent(100.0 * falseResolution / t.totalAudits);
    }

    // The average uses only recent events and is 0 when there are none.
    t.avgScore = meanOf(t.recentEvents, QLatin1String("qaScore"));
    t.scoreTone = toneForScore(t.avgScore);
    for (const QJsonObject &r : t.recentEvents) {
        // An absent score reads 0 and counts as low. A non-finite score fails the comparison and
        // is not counted.
        if (auditNumber(r, QLatin1String("qaScore")) < 70)
            ++t.lowScoreCount;
    }
    // Example: a mean riskCount of 1.5 gives risk health 100 - 27 = 73.
    t.teamRiskHealth = healthOf(18, meanOf(t.recentEvents, QLatin1String("riskCount")));
    t.teamComplianceHealth = healthOf(20, meanOf(t.recentEvents, QLatin1String("complianceCount")));
    t.teamExecutionHealth = healthOf(14, meanOf(t.recentEvents, QLatin1String("missingCount")));
    t.repeatedLowScore = t.lowScoreCount >= 3;

    if (!t.recentEvents.isEmpty()) {
        const double latest = auditNumber(t.recentEvents.first(), QLatin1String("qaScore"));
        t.latestScore = std::isfinite(latest) ? latest : 0;
        // newestRecentTime is always set whenever recentEvents is non-empty, because it is
        // assigned on the first append.
        t.latestRunAt = localDateTimeText(newestRecentTime->toLocalTime());
    } else {
        // With no recent events, the analytics fallbacks are used. An absent or null lastQaScore
        // leaves latestScore unchanged, and a non-string lastQaAt gives an empty string.
        const QJsonValue lastScore = analytics.value(QLatin1String("lastQaScore"));
        if (!lastScore.isUndefined() && !lastScore.isNull()) {
            const double s = toJsNumber(lastScore);
            t.latestScore = std::isfinite(s) ? s : 0;
        }
        t.latestRunAt = analytics.value(QLatin1String("lastQaAt")).toString();
    }

    QStringList &recs = t.recommendations;
    if (t.recentEvents.isEmpty()) {
        // Without recent events there is only the unlock message and none of the rules below
        // apply.
        recs << QString(coaching::unlock);
        return t;
    }
    // Exactly one of the three score-band lines is added. The checks after it are independent and
    // appended in a fixed order. Example: avg 78 with execution health 70 gives the "stable
    // overall" line followed by the "action steps" line.
    if (t.avgScore >= 90)
        recs << QStringLiteral("Team quality is strong. Focus on keeping note detail and compliance consistency high.");
    if (t.avgScore >= 75 && t.avgScore < 90)
        recs << QStringLiteral("Team is stable overall, but there is room to tighten troubleshooting detail and wrap "
                               "consistency.");
    if (t.avgScore < 75)
        recs << QStringLiteral("Team QA score is below target. Prioritize structured coaching and note-quality "
                               "refreshers.");
    if (t.teamExecutionHealth < 75)
        recs << QStringLiteral("Action steps and troubleshooting depth appear to be slipping. Reinforce complete "
                               "next-step notes.");
    if (t.teamComplianceHealth < 80)
        recs << QStringLiteral("Compliance markers are showing up too often. Review policy phrasing and avoid risky "
                               "promises.");
    if (t.teamRiskHealth < 80)
        recs << QStringLiteral("Repeated red-flag triggers suggest managers should coach on language discipline and "
                               "ticket wording.");
    if (t.repeatedLowScore)
        recs << QStringLiteral("Repeated low scores detected. Consider targeted retraining for the weakest call "
                               "categories.");
    if (t.breachFrequency >= 25)
        recs << QStringLiteral("Policy-breach frequency is elevated. Managers should focus on hard-stop rules and "
                               "escalation discipline.");
    if (t.falseResolutionRate >= 20)
        recs << QStringLiteral("False or weak resolution patterns are rising. Coach agents to avoid unverified "
                               "completion language.");
    return t;
}

QString explainRecommendation(const QString &recommendation)
{
    // The phrases are matched case-insensitively as substrings, in this order, and the first match
    // wins. For example, the "stable overall" text mentions "troubleshooting detail" rather than
    // "troubleshooting depth", so it reaches its own branch. Text that matches no phrase gets the
    // generic explanation.
    const QString r = recommendation.toLower();
    const auto has = [&r](const char *phrase) { return r.contains(QLatin1String(phrase)); };
    if (has("below target"))
        return QStringLiteral("The team’s average QA score is lower than expected. Focus on the biggest scoring misses "
                              "first, review a few recent failed audits together, and coach agents on the most "
                              "repeated mistakes.");
    if (has("troubleshooting depth") || has("action steps"))
        return QStringLiteral("Agents may be skipping steps, documenting too little, or closing notes without clear "
                              "next actions. Coaches should reinforce complete troubleshooting notes, what was tested, "
                              "and what happens next.");
    if (has("compliance markers"))
        return QStringLiteral("Agents are using wording or actions that may conflict with policy. Coaches should "
                              "review approved phrasing, refund boundaries, and what cannot be promised without "
                              "authorization.");
    if (has("red-flag triggers") || has("language discipline"))
        return QStringLiteral("Risky wording is appearing too often in notes or calls. Coaches should help agents use "
                              "neutral language, avoid promises, and keep documentation factual and policy-safe.");
    if (has("repeated low scores"))
        return QStringLiteral("The same weak patterns are happening across multiple audits. This usually means quick "
                              "coaching is not enough and targeted retraining is needed for the repeated failure "
                              "area.");
    if (has("policy-breach frequency"))
        return QStringLiteral("Policy violations are showing up often enough to suggest a larger team habit problem. "
                              "Managers should revisit hard-stop rules, escalation requirements, and refund approval "
                              "boundaries.");
    if (has("false or weak resolution"))
        return QStringLiteral("Agents may be writing notes that sound fully resolved when the call evidence does not "
                              "prove it. Coaches should reinforce honest resolution language and avoid marking issues "
                              "complete too early.");
    if (has("team quality is strong"))
        return QStringLiteral("This is a positive signal. Managers should keep reinforcing the behaviors that are "
                              "already working and use strong examples as coaching references for the rest of the "
                              "team.");
    if (has("stable overall"))
        return QStringLiteral("The team is doing reasonably well, but not at top consistency yet. Coaching here should "
                              "focus on small quality improvements that raise average scores without overcorrecting.");
    return QStringLiteral("This recommendation points to a team pattern that managers should review with recent QA "
                          "examples, clearer coaching language, and follow-up checks on later audits.");
}

// ---- performance map ---------------------------------------------------------------------

QList<PerformanceGroup> performanceMap(const TeamInsights &insights)
{
    QList<PerformanceGroup> groups;
    // The three groups are seeded from scores 90, 80 and 0, so their keys and order come from
    // auditBand. Each recent event goes into the first group with its band's key; a key matching
    // no group drops the event.
    for (const double score : {90.0, 80.0, 0.0}) {
        const AuditBand band = auditBand(score);
        groups.append({band.key, band.label, band.tone, {}});
    }
    for (const QJsonObject &r : insights.recentEvents) {
        const QString key = auditBand(auditNumber(r, QLatin1String("qaScore"))).key;
        for (PerformanceGroup &g : groups) {
            if (g.key == key) {
                g.audits.append(r);
                break;
            }
        }
    }
    return groups;
}

std::optional<QJsonObject> selectedAudit(const TeamInsights &insights, const QString &selectedTicket)
{
    // Ticket ids are compared as text from auditText. An empty selection, or no match, falls back
    // to the first recent event.
    if (insights.recentEvents.isEmpty())
        return std::nullopt;
    if (!selectedTicket.isEmpty()) {
        for (const QJsonObject &r : insights.recentEvents) {
            if (auditText(r, QLatin1String("ticketId")) == selectedTicket)
                return r;
        }
    }
    return insights.recentEvents.first();
}

QString roundedPercentText(double value)
{
    // NaN and infinities show "0%". For example, 72.4 shows "72%".
    if (!std::isfinite(value))
        return QStringLiteral("0%");
    return jsNumberText(jsRound(value)) + QLatin1Char('%');
}

QString selectedTicketLine(const QJsonObject &audit)
{
    // An empty ticket id is left blank here, unlike trendCardTitle, which substitutes "Ticket
    // pending".
    return QStringLiteral("Selected ticket: %1 • Grade %2 • %3")
        .arg(auditText(audit, QLatin1String("ticketId")), trendCardGrade(audit),
             roundedPercentText(auditNumber(audit, QLatin1String("qaScore"))));
}

QString trendCardTitle(const QJsonObject &audit)
{
    QString ticket = auditText(audit, QLatin1String("ticketId"));
    if (ticket.isEmpty())
        ticket = QStringLiteral("Ticket pending");
    return ticket + QStringLiteral(" • ") + roundedPercentText(auditNumber(audit, QLatin1String("qaScore")));
}

QString trendCardCounts(const QJsonObject &audit)
{
    const auto count = [&audit](const char *field) {
        const double n = auditNumber(audit, QLatin1String(field));
        // A non-finite count shows "0".
        return jsNumberText(std::isfinite(n) ? n : 0);
    };
    return QStringLiteral("Risk flags: %1 • Compliance flags: %2 • Missing steps: %3")
        .arg(count("riskCount"), count("complianceCount"), count("missingCount"));
}

QString trendCardGrade(const QJsonObject &audit)
{
    const QString grade = auditText(audit, QLatin1String("grade"));
    // A stored grade wins. Otherwise the letter comes from the score, where an absent score counts
    // as 0.
    return grade.isEmpty() ? gradeLetter(auditNumber(audit, QLatin1String("qaScore"))) : grade;
}

QString auditLocalTime(const QJsonObject &audit)
{
    const auto time = recordTime(audit);
    // A record with no readable time gives an empty string.
    return time ? localDateTimeText(time->toLocalTime()) : QString();
}

// ---- trend export ---------------------------------------------------------------------

QString auditTrendJson(const QJsonArray &audits)
{
    // This fixes the key order of each exported object.
    static const QStringList order = {
        QStringLiteral("ts"),         QStringLiteral("ticketId"),        QStringLiteral("auditId"),
        QStringLiteral("qaScore"),    QStringLiteral("grade"),           QStringLiteral("confidence"),
        QStringLiteral("riskCount"),  QStringLiteral("complianceCount"), QStringLiteral("missingCount"),
        QStringLiteral("configVersion"),
    };
    QJsonArray out;
    for (const QJsonValue &v : audits) {
        if (!v.isObject())
            continue;
        const QJsonObject record = v.toObject();
        const QJsonObject d = detailsOf(record);
        // Absent or null detail fields take the fallback. Any other value is exported unchanged,
        // so a score stored as text stays text.
        const auto field = [&d](const char *name, const QJsonValue &fallback) {
            const QJsonValue value = d.value(QLatin1String(name));
            return value.isUndefined() || value.isNull() ? fallback : value;
        };
        QJsonObject o;
        const QJsonValue ts = record.value(QLatin1String("ts"));
        // A missing or null time is written as an empty string.
        o.insert(QStringLiteral("ts"), ts.isUndefined() || ts.isNull() ? QJsonValue(QString()) : ts);
        o.insert(QStringLiteral("ticketId"), field("ticketId", QString()));
        o.insert(QStringLiteral("auditId"), field("auditId", QString()));
        o.insert(QStringLiteral("qaScore"), field("qaScore", 0));
        o.insert(QStringLiteral("grade"), field("grade", QString()));
        o.insert(QStringLiteral("confidence"), field("confidence", QString()));
        o.insert(QStringLiteral("riskCount"), field("riskCount", 0));
        o.insert(QStringLiteral("complianceCount"), field("complianceCount", 0));
        o.insert(QStringLiteral("missingCount"), field("missingCount", 0));
        o.insert(QStringLiteral("configVersion"), field("configVersion", QString()));
        out.append(o);
    }
    return prettyJsonOrdered(out, order);
}

QString auditTrendFileName(const QDateTime &now)
{
    // The date in the file name is the UTC date, so near midnight it can differ from the local
    // date.
    return QStringLiteral("Quillary_Audit_Trend_") + now.toUTC().date().toString(QStringLiteral("yyyy-MM-dd"))
        + QStringLiteral(".json");
}

} // namespace qy
