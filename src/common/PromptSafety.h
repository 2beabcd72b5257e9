#pragma once
// The prompt safety cut: a text longer than the limit keeps its head and its
// tail around a notice, so a huge paste can't freeze the app or the provider
// call. The wrap's prompt builder applies it to built text; the paste
// cleanup's line joiner applies the same cut without building the whole text.

#include "common/JsText.h"

#include <QString>

namespace qy::promptsafety {

inline constexpr double defaultLimit = 26000;
inline constexpr double floorLimit = 12000; // no caller limit goes below this
inline constexpr double headShare = 0.62;
inline constexpr double tailShare = 0.28;

// The line that stands where the middle was cut out of a text of `length`
// characters.
inline QString notice(qsizetype length)
{
    return QStringLiteral("--- QUILLARY SAFETY TRUNCATION: ") + groupedEnUs(double(length))
        + QStringLiteral(" characters were larger than the desktop prompt safety limit. Middle low-priority "
                         "text was omitted to prevent app freeze. ---");
}

} // namespace qy::promptsafety
