/*
 * Keeps the device's counter record in memory and writes it to the settings store after each
 * change. The constructor reads the stored record, or a fresh one, and applies the week restart.
 * It stores the record only when the restart changed it. Each later change goes through update,
 * which edits a copy, makes it current and then writes it. Week keys come from the injected clock
 * through the operational-day rule, so the weekly wrap count restarts on the Monday-based
 * operational week, not the calendar week.
 */
#include "counters/AnalyticsCounters.h"

#include "common/JsText.h"
#include "counters/PeriodKeys.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"

#include <QtGlobal>

#include <cmath>

namespace qy {
namespace {

// Counters written by other builds may hold text or garbage; count on from a
// sane number.
double counterValue(const QJsonValue &v)
{
    // Whatever toJsNumber makes of the stored value, a non-finite result counts on from 0. Without
    // this, one bad field would make every later count NaN.
    const double n = toJsNumber(v);
    return std::isfinite(n) ? n : 0.0;
}

void increment(QJsonObject &r, const QString &field)
{
    // An absent field reads as QJsonValue::Undefined and goes through the same conversion before
    // the +1.
    r.insert(field, counterValue(r.value(field)) + 1);
}

} // namespace

AnalyticsCounters::AnalyticsCounters(SettingsStore &store, Clock now)
    : m_store(store), m_now(std::move(now))
{
    const QString week = currentWeekKey();
    const QJsonObject stored = readRecord(m_store, week);
    // A missing or non-object record comes back fresh with the current week key, so the restart
    // leaves it unchanged and nothing is written at start.
    m_record = withWeekRestart(stored, week);
    if (m_record != stored) {
        // The restarted record stays current in memory even when this write is refused, so the
        // session still counts from the new week.
        try {
            m_store.writeJson(key::analytics, m_record);
        } catch (const StoreError &e) {
            qWarning("Quillary counters: week restart not stored: %s", e.what());
        }
    }
}

QJsonObject AnalyticsCounters::freshRecord(const QString &weekKey)
{
    QJsonObject r;
    r.insert(QStringLiteral("wrapsGenerated"), 0);
    r.insert(QStringLiteral("wrapsWeekKey"), weekKey);
    r.insert(QStringLiteral("qaRuns"), 0);
    r.insert(QStringLiteral("avgQaScore"), 0);
    r.insert(QStringLiteral("lastQaScore"), QJsonValue::Null);
    r.insert(QStringLiteral("lastGeneratedAt"), QString());
    r.insert(QStringLiteral("lastQaAt"), QString());
    r.insert(QStringLiteral("copies"), 0);
    r.insert(QStringLiteral("exports"), 0);
    r.insert(QStringLiteral("lastRemoteSyncAt"), QString());
    r.insert(QStringLiteral("configVersionSeen"), 0);
    return r;
}

QJsonObject AnalyticsCounters::readRecord(const SettingsStore &store, const QString &weekKey)
{
    const QJsonValue v = store.readJson(key::analytics);
    return v.isObject() ? v.toObject() : freshRecord(weekKey);
}

QJsonObject AnalyticsCounters::withWeekRestart(QJsonObject record, const QString &weekKey)
{
    const QJsonValue stored = record.value(QStringLiteral("wrapsWeekKey"));
    if (!stored.isString() || stored.toString() != weekKey) {
        record.insert(QStringLiteral("wrapsGenerated"), 0);
        record.insert(QStringLiteral("wrapsWeekKey"), weekKey);
    }
    return record;
}

QString AnalyticsCounters::currentWeekKey() const { return period::currentWeekKey(m_now()); }

const QJsonObject &AnalyticsCounters::reload()
{
    // The week restart is not applied here. A stale week key is reset by the next countWrap.
    m_record = readRecord(m_store, currentWeekKey());
    return m_record;
}

const QJsonObject &AnalyticsCounters::update(const std::function<void(QJsonObject &)> &change)
{
    // A stored empty object {} parses as an object, so readRecord keeps it. The first change then
    // starts from a fresh record instead.
    QJsonObject copy = m_record.isEmpty() ? freshRecord(currentWeekKey()) : m_record;
    change(copy);
    m_record = copy;
    // The write comes after the swap, so a throwing write still leaves the changed record current.
    m_store.writeJson(key::analytics, m_record);
    return m_record;
}

const QJsonObject &AnalyticsCounters::countWrap()
{
    const QString week = currentWeekKey();
    const QString at = localDateTimeText(m_now());
    return update([&](QJsonObject &r) {
        // Example: stored key "WEEK-2025-01-20" and a wrap on Monday 2025-01-27 at 10:00 gives 0
        // then +1 = 1. The same wrap at 02:00 is still in the old operational week and counts on.
        r = withWeekRestart(r, week);
        increment(r, QStringLiteral("wrapsGenerated"));
        r.insert(QStringLiteral("wrapsWeekKey"), week);
        r.insert(QStringLiteral("lastGeneratedAt"), at);
    });
}

const QJsonObject &AnalyticsCounters::countCopy()
{
    return update([](QJsonObject &r) { increment(r, QStringLiteral("copies")); });
}

const QJsonObject &AnalyticsCounters::countExport()
{
    return update([](QJsonObject &r) { increment(r, QStringLiteral("exports")); });
}

const QJsonObject &AnalyticsCounters::recordQaRun(int qaRuns, double avgQaScore, double lastQaScore)
{
    const QString at = localDateTimeText(m_now());
    return update([&](QJsonObject &r) {
        // These values replace the stored ones outright; the caller computes the run count and
        // average.
        r.insert(QStringLiteral("qaRuns"), qaRuns);
        r.insert(QStringLiteral("avgQaScore"), avgQaScore);
        r.insert(QStringLiteral("lastQaScore"), lastQaScore);
        r.insert(QStringLiteral("lastQaAt"), at);
    });
}

const QJsonObject &AnalyticsCounters::resetQa()
{
    return update([](QJsonObject &r) {
        r.insert(QStringLiteral("qaRuns"), 0);
        r.insert(QStringLiteral("avgQaScore"), 0);
        r.insert(QStringLiteral("lastQaScore"), QJsonValue::Null);
        r.insert(QStringLiteral("lastQaAt"), QString());
    });
}

const QJsonObject &AnalyticsCounters::recordRemoteSync(const QJsonValue &configVersion)
{
    const QString at = localDateTimeText(m_now());
    return update([&](QJsonObject &r) {
        r.insert(QStringLiteral("lastRemoteSyncAt"), at);
        r.insert(QStringLiteral("configVersionSeen"), configVersion);
    });
}

} // namespace qy
