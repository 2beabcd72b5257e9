/*
 * Pure functions behind the score gauge, with no drawing. geometry starts from the Geometry
 * defaults and overrides only what compact mode or the label changes. The text functions clamp the
 * score first, so a NaN or out-of-range value never reaches the grade letter or the percent text.
 */
#include "reporting/ScoreGauge.h"

#include "common/JsText.h"
#include "qa/QaModel.h"

#include <algorithm>
#include <cmath>

namespace qy::gauge {

Geometry geometry(const QString &label, bool compact, int maxWidth, ValueMode mode)
{
    Geometry g;
    if (compact) {
        g.radius = 52;
        g.stroke = 18;
        g.centerX = 86;
        g.centerY = 92;
        g.renderHeight = 118;
        // The width is capped at 176 and floored at 1. A maxWidth of 300 gives 176, 120 gives 120,
        // and 0 or a negative gives 1.
        g.maxWidth = std::min(176, std::max(1, maxWidth));
        g.valueFontSize = 18;
    } else {
        g.renderHeight = label == teamQaAverage ? 210 : 184;
        g.maxWidth = std::max(1, maxWidth);
        g.valueFontSize = showsGrade(label, mode) ? 42 : 30;
    }
    // Both sizes are derived after the branch so they follow whichever radius, stroke and centre
    // were chosen. Normal gives 240 × (130+24+8)=162; compact gives 172 × (92+18+8)=118.
    g.drawingWidth = g.centerX * 2;
    g.drawingHeight = g.centerY + g.stroke + 8;
    return g;
}

double clampValue(double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 100.0) : 0.0; }

bool showsGrade(const QString &label, ValueMode mode) { return mode == ValueMode::Grade && label != teamQaAverage; }

QString valueText(const QString &label, double value, ValueMode mode)
{
    const double v = clampValue(value);
    if (showsGrade(label, mode))
        return gradeLetter(v);
    // The value is clamped before rounding. 150 reads "100%", -5 reads "0%", and NaN reads "0%".
    return jsNumberText(jsRound(v)) + QLatin1Char('%');
}

QString sublabelText(const QString &label, const QString &sublabel, double value, bool compact)
{
    const QString grade = gradeLetter(clampValue(value));
    QString given = jsTrim(sublabel);
    if (given == QLatin1String("Depth + action quality"))
        given = QStringLiteral("Execution quality");
    else if (given == QLatin1String("Policy-safe language"))
        given = QStringLiteral("Policy-safe notes");
    else if (given == QLatin1String("Red-flag stability"))
        given = QStringLiteral("Risk stability");

    if (compact || label == QLatin1String("Troubleshooting / Execution") || label == QLatin1String("Compliance Health")
        || label == QLatin1String("Risk Language Control"))
        return given.isEmpty() ? grade : given;
    if (label == teamQaAverage)
        return given.isEmpty() ? QStringLiteral("Team score • ") + grade : given;
    return (given.isEmpty() ? QStringLiteral("Team score") : given) + QStringLiteral(" • ") + grade;
}

} // namespace qy::gauge
