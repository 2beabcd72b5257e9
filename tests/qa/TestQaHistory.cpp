/*
 * Tests the QA history helpers: the audit key derived from a run's details, upserting a qa_run
 * record into an event list, merging two event lists, the capped history kept in a settings store,
 * and pruning old runs from the event log. The helpers at the top build records with id, ts,
 * scope, action and details, and qa_run details carry ticketId, auditId and qaScore. The upsert
 * and merge tests work on plain arrays. The store tests write through a SettingsStore opened on a
 * TestProfile's settings path, then read back what the helpers stored.
 */
#include "common/JsText.h"
#include "qa/QaHistory.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"
#include "support/TestProfile.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

using namespace qy;

namespace {

QJsonObject details(const QString &ticket, const QString &audit, double score)
{
    QJsonObject d;
    d.insert(QStringLiteral("ticketId"), ticket);
    d.insert(QStringLiteral("auditId"), audit);
    d.insert(QStringLiteral("qaScore"), score);
    return d;
}

QJsonObject qaRun(const QString &id, const QString &ts, const QJsonObject &d)
{
    QJsonObject r;
    r.insert(QStringLiteral("id"), id);
    r.insert(QStringLiteral("ts"), ts);
    r.insert(QStringLiteral("scope"), QStringLiteral("manager"));
    r.insert(QStringLiteral("action"), QStringLiteral("qa_run"));
    r.insert(QStringLiteral("details"), d);
    return r;
}

// An empty id or ts leaves that key out entirely, which is how the merge test builds records
// lacking them; the default action is an admin config save.
QJsonObject makeEvent(const QString &id, const QString &ts, const QString &action = QStringLiteral("config_save_admin"))
{
    QJsonObject r;
    if (!id.isEmpty())
        r.insert(QStringLiteral("id"), id);
    if (!ts.isEmpty())
        r.insert(QStringLiteral("ts"), ts);
    r.insert(QStringLiteral("scope"), QStringLiteral("admin"));
    r.insert(QStringLiteral("action"), action);
    r.insert(QStringLiteral("details"), QJsonObject());
    return r;
}

// A record without an id contributes "".
QStringList ids(const QJsonArray &list)
{
    QStringList out;
    for (const QJsonValue &v : list)
        out << v.toObject().value(QStringLiteral("id")).toString();
    return out;
}

} // namespace

class TestQaHistory : public QObject
{
    Q_OBJECT
private slots:
    void auditKeys_data();
    void auditKeys();
    void upsertReplacesSameTicketInPlace();
    void upsertWithoutKeyGoesFirst();
    void mergeLaterTimeWins();
    void mergeSortsAndSkipsNonRecords();
    void historyReadFiltersAndCaps();
    void pruneDropsOldRunsButHistoryKeepsThem();
};

void TestQaHistory::auditKeys_data()
{
    QTest::addColumn<QJsonObject>("details");
    QTest::addColumn<QString>("expected"); // "" = no key
    // Builds details from literal pairs so a row can hold a number as easily as a string.
    const auto o = [](std::initializer_list<std::pair<const char *, QJsonValue>> members) {
        QJsonObject d;
        for (const auto &[k, v] : members)
            d.insert(QLatin1String(k), v);
        return d;
    };
    // The key prefers the ticket id, then the audit id; the chosen value is trimmed, lower-cased
    // and prefixed "ticket:" or "audit:", and inner spaces stay, as in "ab 7".
    QTest::newRow("ticket trimmed and lower-cased") << o({{"ticketId", "  ZD-1 "}}) << "ticket:zd-1";
    QTest::newRow("snake_case ticket") << o({{"ticket_id", "AB 7"}}) << "ticket:ab 7";
    QTest::newRow("empty ticket falls to audit") << o({{"ticketId", " "}, {"auditId", "QY-1"}}) << "audit:qy-1";
    QTest::newRow("snake_case audit") << o({{"audit_id", "QY-2"}}) << "audit:qy-2";
    // A numeric ticket id becomes its decimal text.
    QTest::newRow("numeric ticket") << o({{"ticketId", 4411}}) << "ticket:4411";
    QTest::newRow("nothing") << o({{"ticketId", ""}, {"auditId", ""}}) << "";
}

void TestQaHistory::auditKeys()
{
    QFETCH(QJsonObject, details);
    QFETCH(QString, expected);
    const auto key = auditKey(details);
    // No key is std::nullopt, compared here as "".
    QCOMPARE(key.value_or(QString()), expected);
}

void TestQaHistory::upsertReplacesSameTicketInPlace()
{
    QJsonArray list;
    list.append(makeEvent(QStringLiteral("e1"), QStringLiteral("2025-01-03T00:00:00.000Z")));
    // The ticket " ZD-1 " normalises to the same key as "zd-1" in the run upserted below.
    list.append(qaRun(QStringLiteral("r1"), QStringLiteral("2025-01-02T00:00:00.000Z"),
                      details(QStringLiteral(" ZD-1 "), QStringLiteral("QY-A"), 71)));
    list.append(makeEvent(QStringLiteral("e2"), QStringLiteral("2025-01-01T00:00:00.000Z")));

    const QJsonObject second = qaRun(QStringLiteral("r2"), QStringLiteral("2025-01-04T00:00:00.000Z"),
                                     details(QStringLiteral("zd-1"), QStringLiteral("QY-B"), 88));
    // The new run's key matches r1, so it replaces r1 at index 1 instead of being put first.
    const QJsonArray out = upsertQaRun(list, second);

    QCOMPARE(ids(out), (QStringList{"e1", "r1", "e2"})); // in place, earlier id kept
    const QJsonObject d = out.at(1).toObject().value(QStringLiteral("details")).toObject();
    QCOMPARE(d.value(QStringLiteral("auditId")).toString(), QStringLiteral("QY-B"));
    QCOMPARE(d.value(QStringLiteral("qaScore")).toDouble(), 88.0);
    // The replaced record's audit id and score move into the previous fields and replacementMode
    // is set, while the id stays "r1" and ts takes the new run's time.
    QCOMPARE(d.value(QStringLiteral("previousAuditId")).toString(), QStringLiteral("QY-A"));
    QCOMPARE(d.value(QStringLiteral("previousQaScore")).toDouble(), 71.0);
    QCOMPARE(d.value(QStringLiteral("replacementMode")).toString(), QStringLiteral("same_ticket_override"));
    QCOMPARE(out.at(1).toObject().value(QStringLiteral("ts")).toString(), QStringLiteral("2025-01-04T00:00:00.000Z"));

    // A different ticket goes first and carries no previous-audit fields.
    const QJsonArray more = upsertQaRun(out, qaRun(QStringLiteral("r3"), QStringLiteral("2025-01-05T00:00:00.000Z"),
                                                   details(QStringLiteral("ZD-2"), QString(), 90)));
    QCOMPARE(ids(more).first(), QStringLiteral("r3"));
    QVERIFY(!more.at(0).toObject().value(QStringLiteral("details")).toObject().contains(QStringLiteral("previousAuditId")));

    // A replaced record without an id takes the new id; absent fields become "".
    QJsonObject idless = qaRun(QString(), QStringLiteral("2025-01-01T00:00:00.000Z"), QJsonObject{{"ticketId", "T9"}});
    // The record keeps ticket T9 but has no id, and its details hold no auditId or qaScore.
    idless.remove(QStringLiteral("id"));
    const QJsonArray replaced = upsertQaRun(QJsonArray{idless}, qaRun(QStringLiteral("n1"), QStringLiteral("2025-01-02T00:00:00.000Z"),
                                                                     details(QStringLiteral("t9"), QStringLiteral("A"), 50)));
    const QJsonObject r = replaced.at(0).toObject();
    QCOMPARE(r.value(QStringLiteral("id")).toString(), QStringLiteral("n1"));
    QCOMPARE(r.value(QStringLiteral("details")).toObject().value(QStringLiteral("previousAuditId")).toString(), QString(""));
    QCOMPARE(r.value(QStringLiteral("details")).toObject().value(QStringLiteral("previousQaScore")).toString(), QString(""));
}

void TestQaHistory::upsertWithoutKeyGoesFirst()
{
    QJsonArray list;
    for (int i = 0; i < 500; ++i)
        list.append(makeEvent(QStringLiteral("e%1").arg(i), QStringLiteral("2025-01-01T00:00:00.000Z")));
    const QJsonArray out = upsertQaRun(list, qaRun(QStringLiteral("new"), QStringLiteral("2025-01-02T00:00:00.000Z"),
                                                   details(QString(), QString(), 80)));
    // Putting the keyless run first would make 501 entries; the result is cut to 500, dropping the
    // last one, e499.
    QCOMPARE(out.size(), 500);
    QCOMPARE(ids(out).first(), QStringLiteral("new"));
    QCOMPARE(ids(out).last(), QStringLiteral("e498"));
}

void TestQaHistory::mergeLaterTimeWins()
{
    // Same audit key in both lists: the later time lays its fields over.
    const QJsonObject older = qaRun(QStringLiteral("r1"), QStringLiteral("2025-01-01T00:00:00.000Z"),
                                    details(QStringLiteral("ZD-1"), QStringLiteral("A"), 60));
    // Both records share the id r1 and, once ZD-1 and zd-1 are normalised, the same audit key;
    // newer is a day later.
    QJsonObject newer = qaRun(QStringLiteral("r1"), QStringLiteral("2025-01-02T00:00:00.000Z"),
                              details(QStringLiteral("zd-1"), QStringLiteral("B"), 90));
    newer.insert(QStringLiteral("extra"), 1);
    // Both argument orders must give the same single merged record, so the side a record comes
    // from does not matter.
    for (const bool newerFirst : {true, false}) {
        const QJsonArray merged = newerFirst ? mergeEvents(QJsonArray{newer}, QJsonArray{older})
                                             : mergeEvents(QJsonArray{older}, QJsonArray{newer});
        QCOMPARE(merged.size(), 1);
        const QJsonObject m = merged.at(0).toObject();
        QCOMPARE(m.value(QStringLiteral("details")).toObject().value(QStringLiteral("auditId")).toString(), QStringLiteral("B"));
        // "extra" exists only on the newer record and survives in both orders.
        QCOMPARE(m.value(QStringLiteral("extra")).toInt(), 1);
    }
    // An unreadable time loses against any readable one.
    QJsonObject broken = makeEvent(QStringLiteral("x"), QStringLiteral("not a time"));
    broken.insert(QStringLiteral("action"), QStringLiteral("broken"));
    const QJsonObject fine = makeEvent(QStringLiteral("x"), QStringLiteral("2020-01-01T00:00:00.000Z"));
    // Both records share the id "x"; the merged one keeps the readable record's action, not
    // "broken".
    const QJsonArray merged = mergeEvents(QJsonArray{fine}, QJsonArray{broken});
    QCOMPARE(merged.at(0).toObject().value(QStringLiteral("action")).toString(), QStringLiteral("config_save_admin"));
}

void TestQaHistory::mergeSortsAndSkipsNonRecords()
{
    QJsonArray a;
    a.append(makeEvent(QStringLiteral("a1"), QStringLiteral("2025-01-01T00:00:00.000Z")));
    a.append(QStringLiteral("not a record"));
    a.append(makeEvent(QStringLiteral("a2"), QStringLiteral("2025-01-03T00:00:00.000Z")));
    QJsonArray b;
    b.append(42);
    b.append(makeEvent(QStringLiteral("b1"), QStringLiteral("2025-01-02T00:00:00.000Z")));
    b.append(makeEvent(QStringLiteral("tie"), QStringLiteral("2025-01-02T00:00:00.000Z")));
    b.append(makeEvent(QStringLiteral("bad"), QStringLiteral("garbage")));
    // The string and number entries are dropped; records sort newest first, b1 and tie share a
    // time and keep input order, and the unreadable "garbage" time sorts last.
    QCOMPARE(ids(mergeEvents(a, b)), (QStringList{"a2", "b1", "tie", "a1", "bad"}));

    // Records without id and time never merge with each other.
    const QJsonObject anon = makeEvent(QString(), QString());
    QCOMPARE(mergeEvents(QJsonArray{anon, anon}, QJsonArray{anon}).size(), 3);
    // Without id but with the same scope, action and time they do.
    const QJsonObject same = makeEvent(QString(), QStringLiteral("2025-01-01T00:00:00.000Z"));
    QCOMPARE(mergeEvents(QJsonArray{same}, QJsonArray{same}).size(), 1);
}

void TestQaHistory::historyReadFiltersAndCaps()
{
    test::TestProfile profile;
    SettingsStore store(profile.settingsPath());
    // A stored object instead of an array reads as an empty history.
    store.writeText(key::qaHistory, QStringLiteral("{\"not\":\"a list\"}"));
    QVERIFY(readQaHistory(store).isEmpty());

    QJsonArray list;
    list.append(makeEvent(QStringLiteral("e"), QStringLiteral("2025-01-01T00:00:00.000Z")));
    for (int i = 0; i < 251; ++i)
        list.append(qaRun(QStringLiteral("r%1").arg(i), QStringLiteral("2025-01-01T00:00:00.000Z"),
                          details(QStringLiteral("T%1").arg(i), QString(), 80)));
    // The list holds one admin event and 251 qa_run records.
    writeQaHistory(store, list);
    const QJsonArray history = readQaHistory(store);
    // Only the runs are kept, the admin event is dropped, and the cap of 250 keeps the front of
    // the list, r0 to r249.
    QCOMPARE(history.size(), 250);
    QCOMPARE(ids(history).first(), QStringLiteral("r0"));
    QCOMPARE(ids(history).last(), QStringLiteral("r249")); // the 251st is pushed out
}

void TestQaHistory::pruneDropsOldRunsButHistoryKeepsThem()
{
    test::TestProfile profile;
    SettingsStore store(profile.settingsPath());
    // A fixed reference time makes ages exact; at(days) gives the UTC ISO time that many days
    // earlier, to the millisecond.
    const QDateTime now = QDateTime(QDate(2025, 3, 20), QTime(12, 0), QTimeZone::utc());
    const auto at = [&](double days) { return isoUtcMs(now.addMSecs(qint64(-days * 24 * 3600 * 1000))); };

    QJsonArray log;
    // 13.9 and 14.1 days sit either side of the 14-day window passed to pruneRecentQaRuns.
    log.append(qaRun(QStringLiteral("fresh"), at(13.9), details(QStringLiteral("T1"), QString(), 90)));
    log.append(qaRun(QStringLiteral("old"), at(14.1), details(QStringLiteral("T2"), QString(), 70)));
    log.append(makeEvent(QStringLiteral("admin-old"), at(40)));
    // A run without ts has no age; the pruned result shows it is removed as well.
    QJsonObject noTime = qaRun(QStringLiteral("notime"), QString(), details(QStringLiteral("T3"), QString(), 50));
    noTime.remove(QStringLiteral("ts"));
    log.append(noTime);
    store.writeJson(key::eventLog, log);
    // History starts with both runs, so pruning meets a non-empty history that it must leave
    // alone.
    store.writeJson(key::qaHistory, QJsonArray{log.at(0), log.at(1)});

    // qa_run records older than 14 days or without a time are removed, while the 40-day admin
    // event stays; the pruned log is returned and written back under eventLog.
    const QJsonArray pruned = pruneRecentQaRuns(store, 14, now);
    QCOMPARE(ids(pruned), (QStringList{"fresh", "admin-old"}));
    QCOMPARE(ids(store.readJson(key::eventLog).toArray()), (QStringList{"fresh", "admin-old"}));
    QCOMPARE(ids(readQaHistory(store)), (QStringList{"fresh", "old"})); // history unchanged

    // With an empty history, it is written from the remaining audits.
    store.writeJson(key::qaHistory, QJsonArray());
    // History is rebuilt from the qa_run records left in the log, so "old", already pruned, does
    // not come back.
    pruneRecentQaRuns(store, 14, now);
    QCOMPARE(ids(readQaHistory(store)), (QStringList{"fresh"}));
}

QTEST_GUILESS_MAIN(TestQaHistory)
#include "TestQaHistory.moc"
