/*
 * Reads, writes and interprets the manager's ROI settings. RoiConfig is encoded to and decoded
 * from a JSON object kept under one settings key, and each field falls back to its default when it
 * is absent or of the wrong type. reportingRange turns the range preset into local start and end
 * instants. effectiveAssumptions and wrapValue turn the numeric settings into clamped baseline,
 * wage and saved-time figures. Zero counts as unset for the baseline, labor multiplier and
 * workdays, so those get defaults instead.
 */
#include "reporting/RoiConfig.h"

#include "common/JsText.h"
#include "counters/PeriodKeys.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"

#include <cmath>

namespace qy {
namespace {

double numberOr(const QJsonObject &o, QLatin1String field, double fallback)
{
    const QJsonValue v = o.value(field);
    // Missing, null and blank-string values use the fallback, so an empty form field does not
    // become 0. Anything else goes through toJsNumber, and a non-finite result also falls back.
    if (v.isUndefined() || v.isNull() || (v.isString() && jsTrim(v.toString()).isEmpty()))
        return fallback;
    const double n = toJsNumber(v);
    return std::isfinite(n) ? n : fallback;
}

bool flagOr(const QJsonObject &o, QLatin1String field, bool fallback)
{
    const QJsonValue v = o.value(field);
    // Only a real JSON boolean counts; strings and numbers keep the fallback.
    return v.isBool() ? v.toBool() : fallback;
}

QString textOr(const QJsonObject &o, QLatin1String field, const QString &fallback)
{
    const QJsonValue v = o.value(field);
    // Numbers are also accepted and converted to text with jsNumberText; any other type keeps the
    // fallback.
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return jsNumberText(v.toDouble());
    return fallback;
}

// 0 (and anything not a number) stands for "unset" in these settings.
double orWhenZero(double v, double fallback) { return (!std::isfinite(v) || v == 0) ? fallback : v; }

} // namespace

QStringList roiDepartments()
{
    // The order here is the order in which departments are offered.
    return {roi::sales, roi::finance, roi::healthcare, roi::customerSupport};
}

QString departmentTitle(const QString &department)
{
    if (department == roi::sales)
        return QStringLiteral("Sales");
    if (department == roi::finance)
        return QStringLiteral("Finance");
    if (department == roi::healthcare)
        return QStringLiteral("Healthcare");
    // Any value not matched above gets the customer support title, including unknown strings.
    return QStringLiteral("Customer Support / Tech Support");
}

QStringList rangePresets()
{
    return {roi::last7Days, roi::last14Days, roi::thisMonth, roi::last30Days, roi::custom};
}

QString rangePresetLabel(const QString &preset)
{
    if (preset == roi::last14Days)
        return QStringLiteral("Last 14 days");
    if (preset == roi::thisMonth)
        return QStringLiteral("This month");
    if (preset == roi::last30Days)
        return QStringLiteral("Last 30 days");
    if (preset == roi::custom)
        return QStringLiteral("Custom range");
    // Unknown presets fall through to the same label as the seven-day preset.
    return QStringLiteral("Last 7 days");
}

QString effectiveRangePreset(const QString &preset)
{
    // Any string outside the five presets is replaced by the seven-day preset.
    return rangePresets().contains(preset) ? preset : QString(roi::last7Days);
}

RoiConfig RoiConfig::fromJson(const QJsonValue &value)
{
    RoiConfig c;
    // Any non-object value yields a config with all defaults.
    if (!value.isObject())
        return c;
    const QJsonObject o = value.toObject();
    // Each field passes its current default as the fallback, so a partial object keeps the
    // defaults for whatever it lacks.
    c.department = textOr(o, QLatin1String("department"), c.department);
    c.rangePreset = textOr(o, QLatin1String("rangePreset"), c.rangePreset);
    c.customStart = textOr(o, QLatin1String("customStart"), c.customStart);
    c.customEnd = textOr(o, QLatin1String("customEnd"), c.customEnd);
    c.manualWrapBaselineSec = numberOr(o, QLatin1String("manualWrapBaselineSec"), c.manualWrapBaselineSec);
    c.hourlyWage = numberOr(o, QLatin1String("hourlyWage"), c.hourlyWage);
    c.laborMultiplier = numberOr(o, QLatin1String("laborMultiplier"), c.laborMultiplier);
    c.workdaysPerMonth = numberOr(o, QLatin1String("workdaysPerMonth"), c.workdaysPerMonth);
    c.includeAnnualProjection = flagOr(o, QLatin1String("includeAnnualProjection"), c.includeAnnualProjection);
    c.includeQaRiskSection = flagOr(o, QLatin1String("includeQaRiskSection"), c.includeQaRiskSection);
    c.includePerAgentBreakdown = flagOr(o, QLatin1String("includePerAgentBreakdown"), c.includePerAgentBreakdown);
    c.salesFollowUpMinutes = numberOr(o, QLatin1String("salesFollowUpMinutes"), c.salesFollowUpMinutes);
    c.recipientName = textOr(o, QLatin1String("recipientName"), c.recipientName);
    c.recipientTitle = textOr(o, QLatin1String("recipientTitle"), c.recipientTitle);
    c.includeDepartmentInterpretation =
        flagOr(o, QLatin1String("includeDepartmentInterpretation"), c.includeDepartmentInterpretation);
    c.salesConversionRate = textOr(o, QLatin1String("salesConversionRate"), c.salesConversionRate);
    c.salesAverageDealValue = textOr(o, QLatin1String("salesAverageDealValue"), c.salesAverageDealValue);
    c.departmentNotes = textOr(o, QLatin1String("departmentNotes"), c.departmentNotes);
    return c;
}

QJsonObject RoiConfig::toJson() const
{
    // Writes all 18 fields under the same names fromJson reads, so a written config can be read
    // back field by field.
    return QJsonObject{
        {QStringLiteral("department"), department},
        {QStringLiteral("rangePreset"), rangePreset},
        {QStringLiteral("customStart"), customStart},
        {QStringLiteral("customEnd"), customEnd},
        {QStringLiteral("manualWrapBaselineSec"), manualWrapBaselineSec},
        {QStringLiteral("hourlyWage"), hourlyWage},
        {QStringLiteral("laborMultiplier"), laborMultiplier},
        {QStringLiteral("workdaysPerMonth"), workdaysPerMonth},
        {QStringLiteral("includeAnnualProjection"), includeAnnualProjection},
        {QStringLiteral("includeQaRiskSection"), includeQaRiskSection},
        {QStringLiteral("includePerAgentBreakdown"), includePerAgentBreakdown},
        {QStringLiteral("salesFollowUpMinutes"), salesFollowUpMinutes},
        {QStringLiteral("recipientName"), recipientName},
        {QStringLiteral("recipientTitle"), recipientTitle},
        {QStringLiteral("includeDepartmentInterpretation"), includeDepartmentInterpretation},
        {QStringLiteral("salesConversionRate"), salesConversionRate},
        {QStringLiteral("salesAverageDealValue"), salesAverageDealValue},
        {QStringLiteral("departmentNotes"), departmentNotes},
    };
}

RoiConfig readRoiConfig(const SettingsStore &store)
{
    return RoiConfig::fromJson(store.readJson(key::managerRoiConfig));
}

void writeRoiConfig(SettingsStore &store, const RoiConfig &config)
{
    store.writeJson(key::managerRoiConfig, config.toJson());
}

ReportingRange reportingRange(const RoiConfig &config, const QDateTime &now)
{
    // Ranges use local calendar days starting at midnight, not the 03:00 operational day of the
    // period keys.
    const QDate today = now.toLocalTime().date();
    const QTime startOfDay(0, 0);
    const QTime endOfDay(23, 59, 59, 999);
    // The default, which is also used for an unknown preset, covers seven days ending today: today
    // and the six days before it.
    QDate from = today.addDays(-6);
    QDate to = today;
    const QString &preset = config.rangePreset;
    if (preset == roi::last14Days) {
        from = today.addDays(-13);
    } else if (preset == roi::last30Days) {
        from = today.addDays(-29);
    } else if (preset == roi::thisMonth) {
        // This month starts on the 1st, so on the 15th the range covers 15 days.
        from = QDate(today.year(), today.month(), 1);
    } else if (preset == roi::custom) {
        const QString a = jsTrim(config.customStart);
        const QString b = jsTrim(config.customEnd);
        // If either custom bound is blank, the seven-day default stays in place. If both are
        // filled but either fails to parse, the range collapses to today alone.
        if (!a.isEmpty() && !b.isEmpty()) {
            const QDate s = period::parseDayKey(a);
            const QDate e = period::parseDayKey(b);
            if (s.isValid() && e.isValid()) {
                from = s;
                to = e;
            } else {
                from = today;
            }
        }
    }
    ReportingRange r;
    r.start = QDateTime(from, startOfDay);
    // The end is the last millisecond of the final day, so toMs includes everything recorded on
    // that day.
    r.end = QDateTime(to, endOfDay);
    r.fromMs = r.start.toMSecsSinceEpoch();
    r.toMs = r.end.toMSecsSinceEpoch();
    r.label = localDateText(from) + QStringLiteral(" → ") + localDateText(to);
    return r;
}

EffectiveAssumptions effectiveAssumptions(const RoiConfig &config, std::optional<qint64> lastProcessingMs)
{
    EffectiveAssumptions a;
    // The baseline defaults to 75 s when it is 0 or non-finite, and it is never below 1.
    a.baselineSec = std::max(1.0, orWhenZero(config.manualWrapBaselineSec, 75));
    // The last processing time is rounded to whole seconds; when there is none, or the result is 0
    // or less, 45 s is used.
    double s = lastProcessingMs ? jsRound(double(*lastProcessingMs) / 1000.0) : 0;
    if (!std::isfinite(s) || s <= 0)
        s = 45;
    // With a baseline of 75 and 8200 ms, the measured time is 8 s, raised to the 15 s floor, which
    // saves 60 s per wrap. A baseline of 10 caps the measured value at 10 and saves nothing.
    a.measuredWrapSec = std::min(a.baselineSec, std::max(15.0, s));
    a.defaultTimeSavedPerWrapSec = std::max(0.0, a.baselineSec - a.measuredWrapSec);
    // The wage is never negative and a non-finite wage becomes 0; unlike the other settings, a
    // wage of 0 is kept as 0.
    a.hourlyWage = std::max(0.0, std::isfinite(config.hourlyWage) ? config.hourlyWage : 0.0);
    // The multiplier defaults to 1 with a floor of 0.5, and workdays default to 21.7 with a floor
    // of 1.
    a.laborMultiplier = std::max(0.5, orWhenZero(config.laborMultiplier, 1));
    a.workdaysPerMonth = std::max(1.0, orWhenZero(config.workdaysPerMonth, 21.7));
    return a;
}

WrapValue wrapValue(const RoiConfig &config, int seconds)
{
    WrapValue w;
    // Durations below 1 s, including 0 and negatives, count as 1 s.
    w.durationSec = std::max(1, seconds);
    w.baselineSec = std::max(1.0, orWhenZero(config.manualWrapBaselineSec, 75));
    w.measuredSec = std::min(w.baselineSec, double(w.durationSec));
    w.savedSec = std::max(0.0, w.baselineSec - w.measuredSec);
    const double wage = std::max(0.0, std::isfinite(config.hourlyWage) ? config.hourlyWage : 0.0);
    const double multiplier = std::max(0.5, orWhenZero(config.laborMultiplier, 1));
    // With a baseline of 75, a 30 s wrap, a wage of 20 and a multiplier of 1.3, 45 s are saved:
    // 45/3600 * 20 * 1.3 = 0.325, which is 32.5 cents and rounds to 33.
    w.laborValueCents = std::max(0.0, jsRound(w.savedSec / 3600 * wage * multiplier * 100));
    return w;
}

} // namespace qy
