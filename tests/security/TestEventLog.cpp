/*
 * Tests EventLog over a SettingsStore in a throwaway profile, using a clock lambda that reads a
 * member the test moves, so timestamps are known exactly. init registers a QaHistoryCompanion on
 * the log, as at application start. The companion keeps qa_run records in a separate history,
 * merges repeat runs of one ticket into one record, and merges its history back into reads. The
 * cases pin down the stored record shape, newest-first order, the 500-record cap, recovery from
 * bad stored text or refused writes, and the key order of the JSON output.
 */
#include "common/JsText.h"
#include "qa/QaHistory.h"
#include "security/EventLog.h"
#include "store/JsonText.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"
#include "support/TestProfile.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace qy;

namespace {

// Builds the details of a qa_run event from the three members the companion matches and compares
// on: ticket, audit id and score.
QJsonObject qaDetails(const QString &ticket, const QString &audit, double score)
{
    QJsonObject d;
    d.insert(QStringLiteral("ticketId"), ticket);
    d.insert(QStringLiteral("auditId"), audit);
    d.insert(QStringLiteral("qaScore"), score);
    return d;
}

// Counts records whose action member equals the given text; each comparison adds a bool, which
// counts 1 for a match and 0 otherwise.
int countAction(const QJsonArray &list, const QString &action)
{
    int n = 0;
    for (const QJsonValue &v : list)
        n += v.toObject().value(QStringLiteral("action")).toString() == action;
    return n;
}

} // namespace

// A fresh profile, store and log per test, with a clock the test moves.
class TestEventLog : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void contentMembersRemovedAtTopLevelOnly();
    void recordShapeAndOrder();
    void capKeepsNewest500();
    void unreadableStoredLogIsReplaced();
    void qaRunUpsertKeepsOneRecordPerTicket();
    void auditsSurviveCrowdedEventLog();
    void readMergesHistoryBackIn();
    void clearLeavesOnlyTheClearedRecord();
    void startUpPrunesOldAuditsFromTheLog();
    void refusedWriteDoesNotThrow();
    void withoutCompanionTheLogStandsAlone();
    void orderedPrettyJson();

private:
    std::unique_ptr<test::TestProfile> m_profile;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<QaHistoryCompanion> m_qaHistory;
    std::unique_ptr<EventLog> m_log;
    // The value the log's clock returns; tests advance it to get distinct, known timestamps.
    QDateTime m_now;
};

void TestEventLog::init()
{
    m_profile = std::make_unique<test::TestProfile>();
    m_store = std::make_unique<SettingsStore>(m_profile->settingsPath());
    // Fixed UTC time, so stored ts strings can be compared exactly; one second later gives a ts
    // ending in 10:00:01.000Z.
    m_now = QDateTime(QDate(2025, 6, 2), QTime(10, 0), QTimeZone::utc());
    // The lambda captures this, so the log reads m_now each time it stamps a record, not the value
    // it had here.
    m_log = std::make_unique<EventLog>(*m_store, [this] { return m_now; });
    // As at start: the QA history extends the log.
    m_qaHistory = std::make_unique<QaHistoryCompanion>(*m_store);
    m_log->setCompanion(m_qaHistory.get());
}

void TestEventLog::cleanup()
{
    // Released in reverse order of creation: the log and companion were built over the store, and
    // the store over the profile's files.
    m_log.reset();
    m_qaHistory.reset();
    m_store.reset();
    m_profile.reset();
}

// The listed content members are dropped only from the top level of details. The nested object
// keeps its apiKey, and workspaceId survives. QJsonObject keeps its keys sorted, which is why
// nested is listed before workspaceId.
void TestEventLog::contentMembersRemovedAtTopLevelOnly()
{
    QJsonObject nested{{"apiKey", "inner"}};
    QJsonObject d{{"apiKey", "sk-live"}, {"transcript", "t"}, {"wrapNotes", "w"}, {"policyText", "p"},
                  {"qaJson", "q"}, {"resultText", "r"}, {"workspaceId", "acme"}, {"nested", nested}};
    m_log->logEvent(QStringLiteral("admin"), QStringLiteral("config_save_admin"), d);
    const QJsonObject stored = m_store->readJson(key::eventLog).toArray().at(0).toObject()
                                   .value(QStringLiteral("details")).toObject();
    QCOMPARE(stored.keys(), (QStringList{"nested", "workspaceId"}));
    QCOMPARE(stored.value(QStringLiteral("nested")).toObject(), nested);
}

void TestEventLog::recordShapeAndOrder()
{
    // One eventsChanged signal is expected for each recorded event.
    QSignalSpy spy(m_log.get(), &EventLog::eventsChanged);
    m_log->recordEvent(QStringLiteral("admin"), QStringLiteral("first"), {});
    m_now = m_now.addSecs(1);
    const QJsonArray list = m_log->recordEvent(QStringLiteral("manager"), QStringLiteral("second"), {{"n", 2}});
    QCOMPARE(spy.count(), 2);
    QCOMPARE(list.size(), 2);
    // Newest first: index 0 is the second record, stamped after the clock moved on by one second.
    const QJsonObject r = list.at(0).toObject();
    QCOMPARE(r.value(QStringLiteral("action")).toString(), QStringLiteral("second"));
    QCOMPARE(r.value(QStringLiteral("scope")).toString(), QStringLiteral("manager"));
    QCOMPARE(r.value(QStringLiteral("ts")).toString(), QStringLiteral("2025-06-02T10:00:01.000Z"));
    // The id must be a random, version 4, UUID.
    QVERIFY(QUuid::fromString(r.value(QStringLiteral("id")).toString()).version() == QUuid::Random);
    // The returned list, the log's in-memory events and a fresh read from the store must all
    // agree.
    QCOMPARE(m_log->events(), list);
    QCOMPARE(m_log->readEventLog(), list);
}

void TestEventLog::capKeepsNewest500()
{
    // 500 stored records whose timestamps grow older as i rises, so old-0 is the newest of them
    // and old-499 the oldest.
    QJsonArray many;
    for (int i = 0; i < 500; ++i) {
        many.append(QJsonObject{{"id", QStringLiteral("old-%1").arg(i)},
                                {"ts", isoUtcMs(m_now.addSecs(-1000 - i))},
                                {"scope", "admin"},
                                {"action", "config_fetch_success"},
                                {"details", QJsonObject()}});
    }
    m_store->writeJson(key::eventLog, many);
    // A 501st record pushes out the oldest, old-499: the new record sits at index 0 and old-498
    // ends the list at index 499.
    const QJsonArray list = m_log->recordEvent(QStringLiteral("admin"), QStringLiteral("the_501st"), {});
    QCOMPARE(list.size(), 500);
    QCOMPARE(list.at(0).toObject().value(QStringLiteral("action")).toString(), QStringLiteral("the_501st"));
    QCOMPARE(list.at(499).toObject().value(QStringLiteral("id")).toString(), QStringLiteral("old-498"));
    QCOMPARE(m_store->readJson(key::eventLog).toArray().size(), 500);
}

// Each text is not a JSON array: an object, invalid JSON, and a bare JSON string. Each pass
// rewrites the bad text first. The read yields an empty list, and the next record replaces the
// text with a one-record array.
void TestEventLog::unreadableStoredLogIsReplaced()
{
    for (const char *bad : {"{\"not\":\"a list\"}", "oops", "\"text\""}) {
        m_store->writeText(key::eventLog, QString::fromLatin1(bad));
        QVERIFY(m_log->readEventLog().isEmpty());
        const QJsonArray list = m_log->recordEvent(QStringLiteral("admin"), QStringLiteral("after_bad"), {});
        QCOMPARE(list.size(), 1);
        QCOMPARE(m_store->readJson(key::eventLog).toArray().size(), 1);
    }
}

void TestEventLog::qaRunUpsertKeepsOneRecordPerTicket()
{
    const QJsonArray first = m_log->recordEvent(QStringLiteral("manager"), QStringLiteral("qa_run"),
                                                qaDetails(QStringLiteral("  ZD-1 "), QStringLiteral("QY-A"), 72));
    const QString firstId = first.at(0).toObject().value(QStringLiteral("id")).toString();
    // A first audit of a ticket carries no previous-audit fields.
    QVERIFY(!first.at(0).toObject().value(QStringLiteral("details")).toObject().contains(QStringLiteral("previousAuditId")));

    m_now = m_now.addSecs(60);
    m_log->recordEvent(QStringLiteral("admin"), QStringLiteral("between"), {});
    m_now = m_now.addSecs(60);
    // zd-1 matches "  ZD-1 " once spaces are trimmed and letter case is ignored, so this run
    // replaces the first audit instead of adding one.
    QJsonObject second = qaDetails(QStringLiteral("zd-1"), QStringLiteral("QY-B"), 91);
    // qaJson is a content member, so it must reach neither the log nor the history.
    second.insert(QStringLiteral("qaJson"), QStringLiteral("{\"secret\":1}"));
    const QJsonArray list = m_log->recordEvent(QStringLiteral("manager"), QStringLiteral("qa_run"), second);

    QCOMPARE(countAction(list, QStringLiteral("qa_run")), 1);
    const QJsonArray history = readQaHistory(*m_store);
    QCOMPARE(history.size(), 1);
    // Index 1 because the replaced record keeps its place and id behind the newer "between" event
    // rather than moving to the front. The history copy must match it.
    for (const QJsonValue &v : {list.at(1), history.at(0)}) { // in place: after "between"
        const QJsonObject r = v.toObject();
        QCOMPARE(r.value(QStringLiteral("id")).toString(), firstId);
        const QJsonObject d = r.value(QStringLiteral("details")).toObject();
        QCOMPARE(d.value(QStringLiteral("auditId")).toString(), QStringLiteral("QY-B"));
        QCOMPARE(d.value(QStringLiteral("previousAuditId")).toString(), QStringLiteral("QY-A"));
        QCOMPARE(d.value(QStringLiteral("previousQaScore")).toDouble(), 72.0);
        QCOMPARE(d.value(QStringLiteral("replacementMode")).toString(), QStringLiteral("same_ticket_override"));
        QVERIFY(!d.contains(QStringLiteral("qaJson")));
    }
}

// The audit is written to the QA history as well as to the log. The log is then overwritten with
// 500 newer records and one more is added, so the audit falls out of the log's cap but stays in
// the history.
void TestEventLog::auditsSurviveCrowdedEventLog()
{
    m_log->recordEvent(QStringLiteral("manager"), QStringLiteral("qa_run"),
                       qaDetails(QStringLiteral("ZD-9"), QStringLiteral("QY-9"), 80));
    QJsonArray crowd;
    for (int i = 0; i < 500; ++i) {
        crowd.append(QJsonObject{{"id", QStringLiteral("n-%1").arg(i)},
                                 {"ts", isoUtcMs(m_now.addSecs(1000 + i))},
                                 {"scope", "admin"},
                                 {"action", "config_fetch_success"},
                                 {"details", QJsonObject()}});
    }
    m_store->writeJson(key::eventLog, crowd);
    // Later than every crowd timestamp, which lie 1000 to 1499 seconds ahead, so one_more is the
    // newest record.
    m_now = m_now.addSecs(5000);
    m_log->recordEvent(QStringLiteral("admin"), QStringLiteral("one_more"), {});
    // The event log holds the 500 newest records, but the audit stays in its history.
    QCOMPARE(m_store->readJson(key::eventLog).toArray().size(), 500);
    QCOMPARE(readQaHistory(*m_store).size(), 1);
}

// Either store can restore the other. With the log emptied, a read brings the audit back from the
// history. With the history emptied, the log's copy remains and is still counted only once.
void TestEventLog::readMergesHistoryBackIn()
{
    m_log->recordEvent(QStringLiteral("manager"), QStringLiteral("qa_run"),
                       qaDetails(QStringLiteral("ZD-5"), QString(), 65));
    m_store->writeJson(key::eventLog, QJsonArray()); // the event log lost it
    const QJsonArray list = m_log->readEventLog();
    QCOMPARE(countAction(list, QStringLiteral("qa_run")), 1);
    m_store->writeJson(key::qaHistory, QJsonArray()); // and the other way round
    m_store->writeJson(key::eventLog, list);
    QCOMPARE(countAction(m_log->readEventLog(), QStringLiteral("qa_run")), 1);
}

void TestEventLog::clearLeavesOnlyTheClearedRecord()
{
    m_log->recordEvent(QStringLiteral("manager"), QStringLiteral("qa_run"), qaDetails(QStringLiteral("T1"), QString(), 50));
    m_log->recordEvent(QStringLiteral("admin"), QStringLiteral("x"), {});
    // Clearing empties both the log and the QA history, leaving one admin record that names the
    // workspace passed in.
    const QJsonArray list = m_log->clearEventLog(QStringLiteral("Acme"));
    QCOMPARE(list.size(), 1);
    const QJsonObject r = list.at(0).toObject();
    QCOMPARE(r.value(QStringLiteral("scope")).toString(), QStringLiteral("admin"));
    QCOMPARE(r.value(QStringLiteral("action")).toString(), QStringLiteral("event_log_cleared"));
    QCOMPARE(r.value(QStringLiteral("details")).toObject(), (QJsonObject{{"workspaceId", "Acme"}}));
    QVERIFY(readQaHistory(*m_store).isEmpty());
    QCOMPARE(m_log->readEventLog(), list);
}

// Two audits 15 days apart. At startUp, a restarted log with the companion drops the older one
// from the log, while the history keeps both. The test shows only that 15 days is past the age
// limit, not where the limit lies.
void TestEventLog::startUpPrunesOldAuditsFromTheLog()
{
    m_log->recordEvent(QStringLiteral("manager"), QStringLiteral("qa_run"), qaDetails(QStringLiteral("OLD"), QString(), 50));
    m_now = m_now.addDays(15);
    m_log->recordEvent(QStringLiteral("manager"), QStringLiteral("qa_run"), qaDetails(QStringLiteral("NEW"), QString(), 90));
    // A second EventLog over the same store, as after a restart.
    EventLog restarted(*m_store, [this] { return m_now; });
    restarted.setCompanion(m_qaHistory.get());
    const QJsonArray list = restarted.startUp();
    QCOMPARE(countAction(list, QStringLiteral("qa_run")), 1);
    QCOMPARE(countAction(m_store->readJson(key::eventLog).toArray(), QStringLiteral("qa_run")), 1);
    QCOMPARE(readQaHistory(*m_store).size(), 2); // the history keeps both
    QCOMPARE(restarted.events(), list);
}

void TestEventLog::refusedWriteDoesNotThrow()
{
    // With the store refusing writes, recordEvent still returns a list holding the new record and
    // does not throw. Nothing was saved, so the later read is empty.
    m_store->setRefuseWrites(true);
    const QJsonArray list = m_log->recordEvent(QStringLiteral("admin"), QStringLiteral("unsaved"), {});
    QCOMPARE(list.size(), 1);
    m_store->setRefuseWrites(false);
    QVERIFY(m_log->readEventLog().isEmpty());
}

void TestEventLog::withoutCompanionTheLogStandsAlone()
{
    // Nothing of the QA history's rules applies to a log nobody extended: an
    // audit run is a record like any other and the history is left alone.
    m_store->writeJson(key::qaHistory, QJsonArray{QJsonObject{
        {"id", "h1"}, {"ts", "2025-06-01T10:00:00.000Z"}, {"scope", "manager"}, {"action", "qa_run"},
        {"details", qaDetails(QStringLiteral("ZD-9"), QStringLiteral("QY-9"), 50)}}});
    // Kept to show at the end that the history value is unchanged.
    const QJsonValue history = m_store->readJson(key::qaHistory);
    EventLog plain(*m_store, [this] { return m_now; });
    // Without a companion, the stored history record is not merged into reads.
    QVERIFY(plain.readEventLog().isEmpty());
    plain.recordEvent(QStringLiteral("manager"), QStringLiteral("qa_run"),
                      qaDetails(QStringLiteral("ZD-1"), QStringLiteral("QY-A"), 72));
    const QJsonArray list = plain.recordEvent(QStringLiteral("manager"), QStringLiteral("qa_run"),
                                              qaDetails(QStringLiteral("ZD-1"), QStringLiteral("QY-B"), 80));
    QCOMPARE(countAction(list, QStringLiteral("qa_run")), 2);
    QCOMPARE(m_store->readJson(key::qaHistory), history);
    // With no companion, the log has no detail key order.
    QCOMPARE(plain.detailOrder(), QStringList());

    // Registered, the companion merges its history in and orders the audit fields.
    QaHistoryCompanion companion(*m_store);
    plain.setCompanion(&companion);
    // The history's ZD-9 record is added and the log's two ZD-1 runs count as one, giving two
    // qa_run records.
    QCOMPARE(countAction(plain.events(), QStringLiteral("qa_run")), 2); // one per ticket
    QCOMPARE(plain.detailOrder(), qaRunDetailOrder());
    // companion is declared after plain, so it is destroyed first; unregistering here leaves plain
    // holding no pointer to it.
    plain.setCompanion(nullptr);
}

// eventLogJson writes record members in the fixed order id, ts, scope, action, details, whatever
// order they were inserted in. Details, with no order given, come out sorted (a before b),
// indented two spaces per level.
void TestEventLog::orderedPrettyJson()
{
    const QJsonObject record{{"details", QJsonObject{{"b", 1}, {"a", QJsonArray{1, "x"}}}},
                             {"action", "a"}, {"ts", "t"}, {"scope", "s"}, {"id", "i"}};
    const QString expected = QStringLiteral("[\n"
                                            "  {\n"
                                            "    \"id\": \"i\",\n"
                                            "    \"ts\": \"t\",\n"
                                            "    \"scope\": \"s\",\n"
                                            "    \"action\": \"a\",\n"
                                            "    \"details\": {\n"
                                            "      \"a\": [\n"
                                            "        1,\n"
                                            "        \"x\"\n"
                                            "      ],\n"
                                            "      \"b\": 1\n"
                                            "    }\n"
                                            "  }\n"
                                            "]");
    QCOMPARE(eventLogJson(QJsonArray{record}), expected);
    // Listed keys come first in the given order and the rest follow sorted, giving c, b, then a.
    QCOMPARE(prettyJsonOrdered(QJsonObject{{"b", 1}, {"a", 2}, {"c", 3}}, {QStringLiteral("c"), QStringLiteral("b")}),
             QStringLiteral("{\n  \"c\": 3,\n  \"b\": 1,\n  \"a\": 2\n}"));
    // An empty array prints as [] with no line breaks.
    QCOMPARE(prettyJsonOrdered(QJsonArray(), {}), QStringLiteral("[]"));
}

QTEST_GUILESS_MAIN(TestEventLog)
#include "TestEventLog.moc"
