#pragma once
// The texts of the score gauge (the half-circle gauges of the team view):
// what is written over the arc and under it. The widget that paints the
// gauge is ScoreGaugeWidget; these rules live here so they can be tested and
// read without a window.

#include <QString>

namespace qy {

namespace gaugelabel {
inline constexpr QLatin1String teamAverage("Team QA Average");
inline constexpr QLatin1String execution("Troubleshooting / Execution");
inline constexpr QLatin1String compliance("Compliance Health");
inline constexpr QLatin1String risk("Risk Language Control");
} // namespace gaugelabel

enum class GaugeMode { Percent, Grade };

// The value clamped to 0-100 (a value that is not a number reads 0).
double gaugeValue(double value);
// "{value rounded}%"; in grade mode a gauge not labelled "Team QA Average"
// shows the grade letter of the value instead.
QString gaugeValueText(const QString &label, double value, GaugeMode mode);
// The line under the value (see the source for the label rules).
QString gaugeSublabel(const QString &label, const QString &sublabel, double value, bool compact);

} // namespace qy
