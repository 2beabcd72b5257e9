#pragma once
// Guards for every large text that is sent to the AI or shown in a text field.
//
// A pasted web page can be hundreds of thousands of characters and an AI answer
// can be far longer than asked; a text field holding that freezes the single UI
// thread. Every guard here is one linear pass and keeps the head and tail of an
// oversized text with a visible notice in place of the dropped middle, so
// nothing is silently summarised.
//
// Lengths are UTF-16 code units (QString::size()). No cut splits a surrogate
// pair: a head or a piece that would end inside one ends before it, a tail
// that would start inside one starts after it, so an emoji at a cut never
// turns into a stray half character.

#include "common/PromptSafety.h"

#include <QString>
#include <QStringView>

namespace qy {

// ---- limits ---------------------------------------------------------------

namespace textlimit {
inline constexpr double promptDefault = promptsafety::defaultLimit;
inline constexpr double promptFloor = promptsafety::floorLimit;
inline constexpr double promptHeadShare = promptsafety::headShare;
inline constexpr double promptTailShare = promptsafety::tailShare;

inline constexpr double outputDefault = 14000;
inline constexpr double outputFloor = 12000;
inline constexpr double outputHeadShare = 0.72;
inline constexpr double outputTailShare = 0.18;

inline constexpr double displayCharsDefault = 14000;
inline constexpr double displayCharsFloor = 4000;
inline constexpr double displayLineLengthDefault = 1200;
inline constexpr double displayLineLengthFloor = 240;
inline constexpr double displayLinesDefault = 320;
inline constexpr double displayLinesFloor = 40;

// The display limit as used for AI wrap answers and the laid-out wrap.
inline constexpr double wrapChars = 14000;
inline constexpr double wrapLineLength = 1000;
inline constexpr double wrapLines = 260;
} // namespace textlimit

// The limit a guard actually uses: a requested value of 0 or NaN means the
// default; the result is never below the floor.
double effectiveLimit(double requested, double defaultLimit, double floor);

// ---- guards ---------------------------------------------------------------

// Prompt safety truncation. Removes NUL and CR, trims; a text longer than the
// limit (default 26,000, floor 12,000) keeps 62 % of the limit as head and
// 28 % as tail around the truncation notice.
QString truncatePrompt(QStringView text, double limit = 0);

// Output safety limit: same shape with 72 % / 18 % of the limit (default
// 14,000, floor 12,000) and the output notice.
QString limitOutput(QStringView text, double limit = 0);

struct DisplayLimits
{
    double chars = 0;      // 0 = 14,000 (floor 4,000)
    double lineLength = 0; // 0 = 1,200 (floor 240)
    double lines = 0;      // 0 = 320 (floor 40)
};

// Display safety limit: strips control and bidirectional-override characters,
// bounds the length through limitOutput, cuts over-long lines into pieces and
// caps the number of display lines (with a notice when text was left out).
QString limitDisplay(QStringView text, const DisplayLimits &limits = {});

// limitDisplay with the wrap answer limits (14,000 characters, 1,000 a line, 260 lines).
QString guardOutput(QStringView text);

} // namespace qy
