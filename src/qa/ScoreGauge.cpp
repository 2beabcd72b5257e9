/*
 * Texts for the score gauge: the value is clamped to 0..100, shown as a rounded percent or a grade
 * letter, and the sublabel has old names mapped to new ones with a grade suffix added by label.
 */
#include "qa/ScoreGauge.h"

#include "common/JsText.h"
#include "qa/QaModel.h"

#include <algorithm>
#include <cmath>

namespace qy {

double gaugeValue(double value)
{
    // The finiteness check comes first, so NaN and infinities become 0 before clamping.
    if (!std::isfinite(value))
        return 0;
    return std::clamp(value, 0.0, 100.0);
}

QString gaugeValueText(const QString &label, double value, GaugeMode mode)
{
    const double v = gaugeValue(value);
    // "Team QA Average" always shows a percent, even in grade mode.
    if (mode == GaugeMode::Grade && label != gaugelabel::teamAverage)
        return gradeLetter(v);
    // For example, 84.4 becomes "84%".
    return jsNumberText(jsRound(v)) + QLatin1Char('%');
}

QString gaugeSublabel(const QString &label, const QString &sublabel, double value, bool compact)
{
    const QString grade = gradeLetter(gaugeValue(value));
    // Older names of the health sublabels read as their current names.
    QString text = sublabel;
    if (text == QLatin1String("Depth + action quality"))
        text = QStringLiteral("Execution quality");
    else if (text == QLatin1String("Policy-safe language"))
        text = QStringLiteral("Policy-safe notes");
    else if (text == QLatin1String("Red-flag stability"))
        text = QStringLiteral("Risk stability");
    // Compact gauges and the three health gauges show the line as it is.
    if (compact || label == gaugelabel::execution || label == gaugelabel::compliance || label == gaugelabel::risk)
        return text.isEmpty() ? grade : text;
    // For the team average, an empty sublabel becomes "Team score • " plus the grade, while a
    // given sublabel is shown without a grade.
    if (label == gaugelabel::teamAverage)
        return text.isEmpty() ? QStringLiteral("Team score • ") + grade : text;
    // For any other label, the grade is always appended. For example, sublabel "Weekly" becomes
    // "Weekly • " plus the grade, and an empty sublabel becomes "Team score • " plus the grade.
    return (text.isEmpty() ? QStringLiteral("Team score") : text) + QStringLiteral(" • ") + grade;
}

} // namespace qy
