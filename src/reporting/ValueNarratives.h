#pragma once
// The three ready-to-paste value texts of the ROI dashboard: a one-sentence
// headline, a finance-facing CFO summary and a buyer-facing sales story. Each
// states its assumptions in the text and falls back to a plain message about
// missing activity when the report has no data.

#include "reporting/RoiReport.h"

#include <QString>

namespace qy {

QString valueHeadline(const RoiReport &report);
// Addressed to the report's recipient ("For: {name • title}") when one is set.
QString cfoSummary(const RoiReport &report);
QString salesStory(const RoiReport &report);

} // namespace qy
