#pragma once
// The manager's ROI configuration (`quill_managerRoiConfig_v1`): department,
// reporting range, the wage and baseline assumptions and the report options;
// the reporting range it selects and the effective assumptions every value
// figure is computed with.

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace qy {

class SettingsStore;

namespace roi {
inline constexpr QLatin1String sales("sales");
inline constexpr QLatin1String finance("finance");
inline constexpr QLatin1String healthcare("healthcare");
inline constexpr QLatin1String customerSupport("customer_support");

inline constexpr QLatin1String last7Days("last_7_days");
inline constexpr QLatin1String last14Days("last_14_days");
inline constexpr QLatin1String thisMonth("this_month");
inline constexpr QLatin1String last30Days("last_30_days");
inline constexpr QLatin1String custom("custom");

inline constexpr QLatin1String privacyLabel("count_only_no_transcript_no_customer_content");

// Limits of the configuration's input fields (the editors enforce them).
inline constexpr double baselineInputMin = 15;
inline constexpr double wageInputMin = 0;
inline constexpr double wageInputStep = 0.01;
inline constexpr double multiplierInputMin = 0.5;
inline constexpr double multiplierInputStep = 0.05;
inline constexpr double followUpInputMin = 1;
// The report's audience fields are names and job titles, not documents.
inline constexpr int recipientMaxChars = 160;
} // namespace roi

// "sales", "finance", "healthcare", "customer_support" in menu order.
QStringList roiDepartments();
// "Sales", "Finance", "Healthcare"; anything else "Customer Support / Tech Support".
QString departmentTitle(const QString &department);
// The five presets in menu order.
QStringList rangePresets();
// "Last 7 days", "Last 14 days", "This month", "Last 30 days", "Custom range";
// an unknown preset reads as the last 7 days.
QString rangePresetLabel(const QString &preset);
// A known preset unchanged; anything else "last_7_days" (the range it stands for).
QString effectiveRangePreset(const QString &preset);

struct RoiConfig
{
    QString department = roi::customerSupport;
    QString rangePreset = roi::last7Days;
    QString customStart; // YYYY-MM-DD
    QString customEnd;
    double manualWrapBaselineSec = 75;
    double hourlyWage = 20;
    double laborMultiplier = 1;
    double workdaysPerMonth = 21.7;
    bool includeAnnualProjection = true;
    bool includeQaRiskSection = true;
    bool includePerAgentBreakdown = true;
    double salesFollowUpMinutes = 10;
    QString recipientName;
    QString recipientTitle;
    // Kept with the record; no calculation reads them.
    bool includeDepartmentInterpretation = true;
    QString salesConversionRate;
    QString salesAverageDealValue;
    QString departmentNotes;

    // A stored object replaces the defaults as a whole; a field it lacks (or
    // holds as something that is not a number where a number belongs) takes
    // its default. Anything that is not an object gives the defaults.
    static RoiConfig fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
};

RoiConfig readRoiConfig(const SettingsStore &store);
// Throws qy::StoreError when the store refuses.
void writeRoiConfig(SettingsStore &store, const RoiConfig &config);

struct ReportingRange
{
    QDateTime start; // local
    QDateTime end;   // local, 23:59:59.999
    QString label;   // "{start date} → {end date}" in the short local date form
    // The same as instants, worked out once: a local-time conversion per
    // entry would dominate a 2,000-entry report.
    qint64 fromMs = 0;
    qint64 toMs = 0;
    qint64 startMs() const { return fromMs; }
    qint64 endMs() const { return toMs; }
    bool contains(qint64 ms) const { return ms >= fromMs && ms <= toMs; }
};

// The range of the configuration on the local calendar of now: the last 7,
// 14 or 30 days or this month up to the end of today, or the chosen custom
// days (today only when a chosen date is invalid, the last 7 days while one
// is missing).
ReportingRange reportingRange(const RoiConfig &config, const QDateTime &now);

struct EffectiveAssumptions
{
    double baselineSec = 75;
    double measuredWrapSec = 45;
    double defaultTimeSavedPerWrapSec = 30;
    double hourlyWage = 20;
    double laborMultiplier = 1;
    double workdaysPerMonth = 21.7;
};

// The baseline (at least 1, 75 when unset), the measured wrap time (the last
// processing time of this session in whole seconds, at least 15, at most the
// baseline; 45 when there is none or it rounds to 0), the savings per wrap,
// the wage (at least 0), the multiplier (at least 0.5, 1 when unset) and the
// workdays (at least 1, 21.7 when unset).
EffectiveAssumptions effectiveAssumptions(const RoiConfig &config, std::optional<qint64> lastProcessingMs);

// The time saved and labour value of one recorded wrap of d seconds.
struct WrapValue
{
    int durationSec = 1;
    double baselineSec = 75;
    double measuredSec = 1;
    double savedSec = 74;
    double laborValueCents = 0;
};
WrapValue wrapValue(const RoiConfig &config, int seconds);

} // namespace qy
