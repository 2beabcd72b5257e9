/*
 * Computes the agent's weekly wrap count and turns an analytics JSON record into the snapshot card
 * texts. wrapsThisWeek picks one figure, and snapshotTexts formats that figure along with the
 * record's QA, team score and config fields, using a fixed placeholder whenever a field is missing
 * or empty. The helper textOrNumber lets each field be stored either as a JSON number or as a
 * string.
 */
#include "counters/WeeklyCount.h"

#include "common/JsText.h"

#include <QJsonValue>

#include <cmath>

namespace qy::weekly {
namespace {

// Formats a number through jsNumberText and returns a string as it is. Null, bool, array, object
// or a missing key all give an empty string, which callers treat as "no value".
QString textOrNumber(const QJsonValue &v)
{
    if (v.isDouble())
        return jsNumberText(v.toDouble());
    if (v.isString())
        return v.toString();
    return QString();
}

} // namespace

double wrapsThisWeek(const QJsonObject &analytics, const QString &week, std::optional<double> ledgerCount)
{
    double n = 0;
    // A ledger figure wins whenever it is present, even when it is zero. The record is read only
    // when there is no ledger figure, and only if its stored week key equals `week` exactly; any
    // other key leaves n at 0.
    if (ledgerCount)
        n = *ledgerCount;
    else if (analytics.value(QLatin1String("wrapsWeekKey")).toString() == week)
        n = toJsNumber(analytics.value(QLatin1String("wrapsGenerated")));
    // Last week's count doesn't belong to this week; a damaged count is none.
    return std::isnan(n) ? 0 : n;
}

SnapshotTexts snapshotTexts(const QJsonObject &rec, double wraps, const QString &configVersion)
{
    SnapshotTexts t;
    // A NaN count shows as "0", and the badge and the wraps card share the same text.
    const QString n = jsNumberText(std::isnan(wraps) ? 0 : wraps);
    t.badge = n + QStringLiteral(" wraps this week");
    t.wraps = n;
    const QString lastRun = rec.value(QLatin1String("lastGeneratedAt")).toString();
    t.wrapsHint = lastRun.isEmpty() ? QStringLiteral("Resets weekly • no generations yet")
                                    : QStringLiteral("Resets weekly • last run ") + lastRun;

    const QString lastQa = rec.value(QLatin1String("lastQaAt")).toString();
    const QString qaRuns = textOrNumber(rec.value(QLatin1String("qaRuns")));
    t.qaRuns = qaRuns.isEmpty() ? QStringLiteral("0") : qaRuns;
    t.qaHint = lastQa.isEmpty() ? QStringLiteral("No audits yet") : QStringLiteral("Last audit ") + lastQa;

    const QString avg = textOrNumber(rec.value(QLatin1String("avgQaScore")));
    const QJsonValue lastScore = rec.value(QLatin1String("lastQaScore"));
    t.teamScore = avg.isEmpty() ? QStringLiteral("0") : avg;
    // Only a null or missing lastQaScore gives the "no history" hint. A value that textOrNumber
    // cannot render, such as a bool, still takes the "Latest team score " branch, with nothing
    // after it.
    t.teamScoreHint = lastScore.isNull() || lastScore.isUndefined()
        ? QStringLiteral("No team score history")
        : QStringLiteral("Latest team score ") + textOrNumber(lastScore);

    QString version = textOrNumber(rec.value(QLatin1String("configVersionSeen")));
    // A stored version of "0" counts as never seen, just like an empty one, and both fall back to
    // the caller's active configVersion.
    if (version.isEmpty() || version == QLatin1String("0"))
        version = configVersion;
    t.configVersion = version;
    const QString lastSync = rec.value(QLatin1String("lastRemoteSyncAt")).toString();
    t.configHint = lastSync.isEmpty() ? QStringLiteral("No sync recorded") : QStringLiteral("Last sync ") + lastSync;
    return t;
}

} // namespace qy::weekly
