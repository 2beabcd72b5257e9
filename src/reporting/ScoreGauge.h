#pragma once
// The score gauge's rules without drawing: its size, the value text over the
// arc and the sublabel under it. The team QA insights draw their scores with
// it; ScoreGaugeWidget paints what these say.

#include <QString>

namespace qy::gauge {

enum class ValueMode { Percent, Grade };

inline constexpr QLatin1String teamQaAverage("Team QA Average");
// How long the value arc takes to reach a new value.
inline constexpr int animationMs = 680;

struct Geometry
{
    double radius = 74;
    double stroke = 24;
    double centerX = 120;
    double centerY = 130;
    double drawingWidth = 240;  // 2 × centre x
    double drawingHeight = 162; // centre y + stroke + 8
    int renderHeight = 184;
    int maxWidth = 230;
    double valueFontSize = 30;
};

// Normal: radius 74, stroke 24, centre (120, 130), 184 high (210 for "Team QA
// Average"), at most 230 wide. Compact: radius 52, stroke 18, centre
// (86, 92), 118 high, at most 176 wide (or the given maximum when smaller).
Geometry geometry(const QString &label, bool compact, int maxWidth = 230, ValueMode mode = ValueMode::Percent);

// The value clamped to 0–100 (not a number counts as 0).
double clampValue(double value);

// "{value rounded}%"; in grade mode the grade letter, except on the "Team QA
// Average" gauge.
QString valueText(const QString &label, double value, ValueMode mode);
// True when valueText shows a grade letter (it is set larger).
bool showsGrade(const QString &label, ValueMode mode);

// The line under the value: the sublabel in its display wording ("Depth +
// action quality" reads "Execution quality", "Policy-safe language" "Policy-
// safe notes", "Red-flag stability" "Risk stability"), else the grade letter.
// Compact gauges and the dimension gauges show it as it is; "Team QA Average"
// shows it or "Team score • {grade}"; any other gauge adds " • {grade}" to it
// (to "Team score" when there is none).
QString sublabelText(const QString &label, const QString &sublabel, double value, bool compact);

} // namespace qy::gauge
