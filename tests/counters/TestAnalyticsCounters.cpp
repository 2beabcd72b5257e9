/*
 * Drives AnalyticsCounters against a real SettingsStore in a throwaway test profile, with a clock
 * the test can move. init() builds a fresh store for each test. A test may seed the analytics key
 * with text or JSON, then calls start() so the counters load that record. Later checks compare
 * current() with what the store holds, to show that changes are written back. The cases cover
 * unusable stored data, a week rollover at load and at count time, a stored record used in place
 * of defaults, and the QA, export, sync, reload and refused-write paths.
 */
#include "common/JsText.h"
#include "counters/AnalyticsCounters.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"
#include "support/TestProfile.h"

#include <QJsonObject>
#include <QtTest>

#include <memory>

using namespace qy;

// Local wall-clock times: the week key follows the local operational day.
class TestAnalyticsCounters : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void freshRecordWhenNothingUsable_data();
    void freshRecordWhenNothingUsable();
    void previousWeekRestartsAtStart();
    void weekRestartBeforeCount();
    void storedRecordReplacesDefaultsWhole();
    void otherCounters();

private:
    std::unique_ptr<AnalyticsCounters> start();
    std::unique_ptr<test::TestProfile> m_profile;
    std::unique_ptr<SettingsStore> m_store;
    QDateTime m_now;
};

void TestAnalyticsCounters::init()
{
    m_profile = std::make_unique<test::TestProfile>();
    m_store = std::make_unique<SettingsStore>(m_profile->settingsPath());
    // 2025-03-12 is a Wednesday, so the operational week key is WEEK-2025-03-10, the Monday before
    // it.
    m_now = QDateTime(QDate(2025, 3, 12), QTime(10, 0)); // Wednesday
}

void TestAnalyticsCounters::cleanup()
{
    // The store is released before the profile that holds its settings file.
    m_store.reset();
    m_profile.reset();
}

std::unique_ptr<AnalyticsCounters> TestAnalyticsCounters::start()
{
    // The lambda reads m_now through the captured this on every call, so a test can move the clock
    // after construction and the next count sees the new time.
    return std::make_unique<AnalyticsCounters>(*m_store, [this] { return m_now; });
}

void TestAnalyticsCounters::freshRecordWhenNothingUsable_data()
{
    // A null QString means nothing is seeded; the other rows are text that is not a JSON object:
    // broken JSON, an array and a bare number.
    QTest::addColumn<QString>("stored"); // null = absent
    QTest::newRow("absent") << QString();
    QTest::newRow("not JSON") << QStringLiteral("{");
    QTest::newRow("a list") << QStringLiteral("[1,2]");
    QTest::newRow("a number") << QStringLiteral("7");
}

void TestAnalyticsCounters::freshRecordWhenNothingUsable()
{
    QFETCH(QString, stored);
    if (!stored.isNull())
        m_store->writeText(key::analytics, stored);
    const auto counters = start();
    QCOMPARE(counters->current(), AnalyticsCounters::freshRecord(QStringLiteral("WEEK-2025-03-10")));
    QVERIFY(counters->current().value(QStringLiteral("lastQaScore")).isNull());
}

void TestAnalyticsCounters::previousWeekRestartsAtStart()
{
    QJsonObject old = AnalyticsCounters::freshRecord(QStringLiteral("WEEK-2025-03-03"));
    old.insert(QStringLiteral("wrapsGenerated"), 9);
    old.insert(QStringLiteral("copies"), 4);
    m_store->writeJson(key::analytics, old);

    auto counters = start();
    // Loading resets the wrap count to 0 and moves the week key forward, yet copies keeps its 4:
    // only the weekly fields restart.
    QCOMPARE(counters->current().value(QStringLiteral("wrapsGenerated")).toInt(), 0);
    QCOMPARE(counters->current().value(QStringLiteral("wrapsWeekKey")).toString(), QStringLiteral("WEEK-2025-03-10"));
    QCOMPARE(counters->current().value(QStringLiteral("copies")).toInt(), 4);
    // The rollover is already persisted by start(), before any count is made.
    QCOMPARE(m_store->readJson(key::analytics).toObject(), counters->current()); // stored at start

    counters->countWrap();
    QCOMPARE(counters->current().value(QStringLiteral("wrapsGenerated")).toInt(), 1);
    QCOMPARE(counters->current().value(QStringLiteral("lastGeneratedAt")).toString(), localDateTimeText(m_now));
    QCOMPARE(m_store->readJson(key::analytics).toObject(), counters->current());
}

void TestAnalyticsCounters::weekRestartBeforeCount()
{
    // Sunday 23:00 and Monday 02:59 share one operational week because the day changes at 03:00,
    // so the third wrap gives 3.
    m_now = QDateTime(QDate(2025, 3, 16), QTime(23, 0)); // Sunday
    auto counters = start();
    counters->countWrap();
    counters->countWrap();
    m_now = QDateTime(QDate(2025, 3, 17), QTime(2, 59)); // Monday, before the cut-off
    QCOMPARE(counters->countWrap().value(QStringLiteral("wrapsGenerated")).toInt(), 3);
    // At 03:00 the week key changes, and countWrap restarts the count before adding, so the result
    // is 1 rather than 4.
    m_now = QDateTime(QDate(2025, 3, 17), QTime(3, 0)); // the new week
    const QJsonObject r = counters->countWrap();
    QCOMPARE(r.value(QStringLiteral("wrapsGenerated")).toInt(), 1);
    QCOMPARE(r.value(QStringLiteral("wrapsWeekKey")).toString(), QStringLiteral("WEEK-2025-03-17"));
}

void TestAnalyticsCounters::storedRecordReplacesDefaultsWhole()
{
    m_store->writeJson(key::analytics, QJsonObject{{"wrapsWeekKey", "WEEK-2025-03-10"}, {"wrapsGenerated", 2}});
    auto counters = start();
    // No default fields are merged in; QJsonObject lists its keys in sorted order, hence this
    // order.
    QCOMPARE(counters->current().keys(), (QStringList{"wrapsGenerated", "wrapsWeekKey"}));
    counters->countCopy();
    // A field absent from the record counts from zero, so one copy gives 1, and the existing wraps
    // stay untouched.
    QCOMPARE(counters->current().value(QStringLiteral("copies")).toInt(), 1);
    QCOMPARE(counters->current().value(QStringLiteral("wrapsGenerated")).toInt(), 2);
}

void TestAnalyticsCounters::otherCounters()
{
    auto counters = start();
    counters->countExport();
    counters->countExport();
    counters->recordQaRun(3, 84.3, 90);
    counters->recordRemoteSync(QJsonValue(7));
    QJsonObject r = counters->current();
    QCOMPARE(r.value(QStringLiteral("exports")).toInt(), 2);
    QCOMPARE(r.value(QStringLiteral("qaRuns")).toInt(), 3);
    QCOMPARE(r.value(QStringLiteral("avgQaScore")).toDouble(), 84.3);
    QCOMPARE(r.value(QStringLiteral("lastQaAt")).toString(), localDateTimeText(m_now));
    QCOMPARE(r.value(QStringLiteral("configVersionSeen")).toInt(), 7);
    // resetQa clears only the QA fields; the export count of 2 survives.
    counters->resetQa();
    r = counters->current();
    QCOMPARE(r.value(QStringLiteral("qaRuns")).toInt(), 0);
    QVERIFY(r.value(QStringLiteral("lastQaScore")).isNull());
    QCOMPARE(r.value(QStringLiteral("lastQaAt")).toString(), QString());
    QCOMPARE(r.value(QStringLiteral("exports")).toInt(), 2);

    // Another writer changed the store: reload picks it up.
    QJsonObject other = r;
    other.insert(QStringLiteral("copies"), 11);
    // This writes straight to the store and bypasses the counters, so only reload() can see the
    // 11.
    m_store->writeJson(key::analytics, other);
    QCOMPARE(counters->reload().value(QStringLiteral("copies")).toInt(), 11);

    // A refused write raises to the action.
    m_store->setRefuseWrites(true);
    // With writes refused, countCopy passes StoreError to its caller instead of swallowing it.
    QVERIFY_THROWS_EXCEPTION(StoreError, counters->countCopy());
    m_store->setRefuseWrites(false);
}

QTEST_GUILESS_MAIN(TestAnalyticsCounters)
#include "TestAnalyticsCounters.moc"
