/*
 * Turns an RoiReport's team summary, assumptions and metadata into three plain-text narratives,
 * with multi-line texts joined by newlines. Every figure passes through the value formatting
 * helpers, so hours, dollars and counts read the same as in the dashboard and reports.
 * valueHeadline falls back when the wrap total is zero, while cfoSummary and salesStory fall back
 * on the report's noData flag; in that case they keep their first line and add a blank line and
 * two fixed sentences. Optional sentences depend on the annual-projection setting, a positive QA
 * average and non-zero risk or compliance flags.
 */
#include "reporting/ValueNarratives.h"

#include "common/JsText.h"
#include "reporting/ValueFormat.h"

#include <QStringList>

namespace qy {
namespace {

// The title is trimmed; a blank one gives a generic phrase so sentences such as "for %1" still
// read whole.
QString department(const RoiReport &r)
{
    const QString d = jsTrim(r.metadata.departmentTitle);
    return d.isEmpty() ? QStringLiteral("the selected department") : d;
}

// Gives "1 wrap" for exactly one and "12 wraps" otherwise.
QString wrapsText(double n) { return value::countText(n, QStringLiteral("wrap"), QStringLiteral("wraps")); }

// The kind goes before the noun: flagsText(2, "risk") gives "2 risk flags".
QString flagsText(double n, const QString &kind)
{
    return value::countText(n, kind + QStringLiteral(" flag"), kind + QStringLiteral(" flags"));
}

// The QA average is rounded to a whole number before printing: 86.6 becomes "87", and the calling
// sentence adds the "%".
QString qaScore(const RoiReport &r) { return value::numberText(jsRound(r.teamSummary.avgQaScore)); }

} // namespace

QString valueHeadline(const RoiReport &r)
{
    const RoiTeamSummary &t = r.teamSummary;
    // This test uses the wrap total, not flags.noData, so the headline can differ from the other
    // two texts on the same report.
    if (t.totalWraps == 0)
        return QStringLiteral("Not enough managed activity exists yet to compute an operational value headline.");
    // The arguments fill in order: 12 wraps, 2.5 hours and 86.6 dollars read "across 12 wraps,
    // recovering 2.5 hours and an estimated $86.60".
    QString s = QStringLiteral("Quillary reduced documentation time across %1, recovering %2 and an estimated %3 in "
                               "equivalent productivity value in the selected range.")
                    .arg(wrapsText(t.totalWraps), value::durationHours(t.totalTimeSavedHours),
                         value::currency(t.teamLaborValueSaved));
    // The annualized figure is appended only when the projection is switched on; otherwise the
    // headline ends after the range sentence.
    if (r.assumptions.includeAnnualProjection)
        s += QStringLiteral(" Annualized projection: %1.").arg(value::currency(t.annualProductivityValue));
    return s;
}

QString cfoSummary(const RoiReport &r)
{
    const RoiTeamSummary &t = r.teamSummary;
    const RoiAssumptions &a = r.assumptions;
    QStringList lines;
    // The first line is either the joined recipient details or the generic title, and it stays in
    // the no-data text too.
    lines.append(r.recipient.isSet() ? QStringLiteral("For: ") + r.recipient.joined(QStringLiteral(" • "))
                                     : QStringLiteral("CFO-ready summary"));
    if (r.flags.noData) {
        // The empty string becomes a blank line once the list is joined with newlines.
        lines << QString()
              << QStringLiteral("Not enough managed activity exists in the selected range to support a finance-facing "
                                "productivity claim yet.")
              << QStringLiteral("Once more manager audits are logged, this section will summarize time recovered, "
                                "equivalent labor value, visible assumptions, and governance context for %1.")
                     .arg(department(r));
        return lines.join(QLatin1Char('\n'));
    }
    // A blank range label reads "(selected range)" in the sentence below.
    const QString range = jsTrim(r.metadata.rangeLabel).isEmpty() ? QStringLiteral("selected range")
                                                                   : jsTrim(r.metadata.rangeLabel);
    // Baseline and measured seconds print as plain numbers, for example "from 180 seconds to 45
    // seconds".
    lines << QStringLiteral("In %1, Quillary reduced documented wrap time from %2 seconds to %3 seconds per wrap in the "
                            "selected range (%4).")
                 .arg(department(r), value::numberText(a.baselineSec), value::numberText(a.measuredWrapSec), range);
    lines << QStringLiteral("That translated into %1 recovered across %2, worth an estimated %3 based on an hourly "
                            "wage assumption of %4 and a labor multiplier of %5.")
                 .arg(value::durationHours(t.totalTimeSavedHours), wrapsText(t.totalWraps),
                      value::currency(t.teamLaborValueSaved), value::currency(a.hourlyWage),
                      value::fixed(a.laborMultiplier, 2));
    // Exactly one of the two projection sentences is added, so disabling the projection is stated
    // instead of left silent.
    lines << (a.includeAnnualProjection
                  ? QStringLiteral("Using the same assumptions, the model projects %1 in annualized productivity value.")
                        .arg(value::currency(t.annualProductivityValue))
                  : QStringLiteral("Annualized projection is currently disabled, so the model is intentionally "
                                   "limited to observed-range value only."));
    // A zero average, which includes a range with no scored wraps, leaves the QA sentence out.
    if (t.avgQaScore > 0)
        lines << QStringLiteral("Average QA performance in the same window was %1%, which helps pair productivity "
                                "claims with quality visibility rather than speed in isolation.")
                     .arg(qaScore(r));
    // Either count being non-zero adds the sentence with both counts: 0 risk and 3 compliance read
    // "0 risk flags and 3 compliance flags".
    if (t.totalRiskFlags > 0 || t.totalComplianceFlags > 0)
        lines << QStringLiteral("Governance context remained visible, with %1 and %2 captured for manager review.")
                     .arg(flagsText(t.totalRiskFlags, QStringLiteral("risk")),
                          flagsText(t.totalComplianceFlags, QStringLiteral("compliance")));
    else
        lines << QStringLiteral("No material risk or compliance markers were captured in the selected range.");
    lines << QStringLiteral("This figure is best read as capacity recovery and equivalent labor value that helps "
                            "leadership understand documentation efficiency, QA visibility, and staffing impact.");
    return lines.join(QLatin1Char('\n'));
}

QString salesStory(const RoiReport &r)
{
    const RoiTeamSummary &t = r.teamSummary;
    const RoiAssumptions &a = r.assumptions;
    // The sales story's first line is fixed; unlike cfoSummary it never names a recipient.
    QStringList lines{QStringLiteral("Sales-ready value story")};
    if (r.flags.noData) {
        lines << QString()
              << QStringLiteral("There is not enough tracked manager activity in the selected range to support a "
                                "strong sales-facing ROI story yet.")
              << QStringLiteral("Once more activity is logged, this section will convert the observed results into a "
                                "concise buyer-facing value statement without hiding the assumptions.");
        return lines.join(QLatin1Char('\n'));
    }
    lines << QStringLiteral("Quillary cut after-call documentation from %1 seconds to %2 seconds per wrap for %3.")
                 .arg(value::numberText(a.baselineSec), value::numberText(a.measuredWrapSec), department(r));
    lines << QStringLiteral("In the selected range, that recovered %1 across %2, equal to an estimated %3 in "
                            "productivity value under the visible wage and labor assumptions.")
                 .arg(value::durationHours(t.totalTimeSavedHours), wrapsText(t.totalWraps),
                      value::currency(t.teamLaborValueSaved));
    lines << (a.includeAnnualProjection
                  ? QStringLiteral("At the current assumption set, that annualizes to %1 in equivalent productivity "
                                   "value.")
                        .arg(value::currency(t.annualProductivityValue))
                  : QStringLiteral("Annual projection is currently turned off, so the value story is intentionally "
                                   "limited to observed activity only."));
    if (t.avgQaScore > 0)
        lines << QStringLiteral("The same reporting window also carried a %1% QA average, giving leadership visibility "
                                "into whether faster documentation is staying aligned with quality expectations.")
                     .arg(qaScore(r));
    // This closing line is added in every case that has data.
    lines << QStringLiteral("Position this as capacity recovery, manager visibility, and cleaner documentation "
                            "throughput without adding a heavier workflow.");
    return lines.join(QLatin1Char('\n'));
}

} // namespace qy
