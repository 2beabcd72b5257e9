/*
 * Checks the diagnostic log without a window: what redactForDiagnostics replaces or cuts, how
 * entries are recorded, capped and kept in the settings store, and the text, file and clipboard
 * output built from them. Each test gets a fresh profile and store, an emptied fake clipboard and
 * file save, and a clock fixed at one UTC instant, so stamps and file names are predictable. The
 * log reads its entries back from the store, so text a test writes there directly is what the log
 * then sees.
 */
#include "common/JsText.h"
#include "security/DiagnosticLog.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"
#include "support/Fakes.h"
#include "support/TestProfile.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include <memory>

using namespace qy;

namespace {

// Parses the test JSON and dereferences the result unchecked, so only valid JSON is passed to it.
QJsonValue j(const char *json)
{
    return *parseAnyJson(QString::fromUtf8(json));
}

// Builds a flat array 0..n-1, used to show that a list of 20 is cut to its first 12 items.
QJsonValue nestedList(int n)
{
    QJsonArray a;
    for (int i = 0; i < n; ++i)
        a.append(i);
    return a;
}

} // namespace

class TestDiagnosticLog : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void redaction_data();
    void redaction();
    void entryDefaultsAndRedaction();
    void capKeeps80();
    void unreadableStoredLogIsReplaced();
    void exportTextLayout();
    void exportSavesDatedTextFile();
    void copyFallsBackToFile();

private:
    std::unique_ptr<test::TestProfile> m_profile;
    std::unique_ptr<SettingsStore> m_store;
    test::FakeClipboard m_clipboard;
    test::FakeFileSave m_files;
    QDateTime m_now;
    std::unique_ptr<DiagnosticLog> m_log;
};

void TestDiagnosticLog::init()
{
    m_profile = std::make_unique<test::TestProfile>();
    m_store = std::make_unique<SettingsStore>(m_profile->settingsPath());
    m_clipboard = {};
    m_files = {};
    // The log's clock returns m_now, so entry stamps and export file names do not depend on when
    // the test runs.
    m_now = QDateTime(QDate(2025, 12, 31), QTime(23, 30), QTimeZone::utc());
    m_log = std::make_unique<DiagnosticLog>(*m_store, &m_clipboard, &m_files, [this] { return m_now; });
}

void TestDiagnosticLog::cleanup()
{
    m_log.reset();
    m_store.reset();
    m_profile.reset();
}

void TestDiagnosticLog::redaction_data()
{
    QTest::addColumn<QJsonValue>("input");
    QTest::addColumn<QJsonValue>("expected");
    // 500 characters exceed the 420 limit and are cut to 420 plus "...", while exactly 420 stays
    // whole.
    const QString long500(500, QLatin1Char('x'));
    const QString exact420(420, QLatin1Char('y'));

    QTest::newRow("plain text") << QJsonValue("Network timeout") << QJsonValue("Network timeout");
    // A string that names transcript, wrap notes or api-key, in any case, is replaced whole. "api
    // key" with a space passes.
    QTest::newRow("text naming transcript") << QJsonValue("Try a shorter transcript") << QJsonValue("[redacted]");
    QTest::newRow("any case") << QJsonValue("bad WRAPNOTES value") << QJsonValue("[redacted]");
    QTest::newRow("api-key in text") << QJsonValue("header x-api-key missing") << QJsonValue("[redacted]");
    QTest::newRow("'api key' with a blank is not a name") << QJsonValue("api key") << QJsonValue("api key");
    QTest::newRow("500 characters cut to 420") << QJsonValue(long500) << QJsonValue(long500.left(420) + "...");
    QTest::newRow("420 characters kept") << QJsonValue(exact420) << QJsonValue(exact420);
    QTest::newRow("number kept") << QJsonValue(12.5) << QJsonValue(12.5);
    QTest::newRow("boolean kept") << QJsonValue(true) << QJsonValue(true);
    QTest::newRow("null kept") << QJsonValue(QJsonValue::Null) << QJsonValue(QJsonValue::Null);
    QTest::newRow("list of 20 keeps 12") << nestedList(20) << nestedList(12);
    // Values under sensitive member names are replaced whatever their type: string, number, object
    // or array. The names match in each of these spellings.
    QTest::newRow("sensitive member names")
        << j(R"({"apiKey":"sk-1","api_key":2,"X-API-KEY":{"a":1},"policyText":"p","qaJson":[1],"resultText":"r","userTranscriptId":"u","ok":"fine"})")
        << j(R"({"apiKey":"[redacted]","api_key":"[redacted]","X-API-KEY":"[redacted]","policyText":"[redacted]","qaJson":"[redacted]","resultText":"[redacted]","userTranscriptId":"[redacted]","ok":"fine"})");
    // Depth counts from the root at 0: a's value is at 1, b's at 2 and c's at 3. So d's value, at
    // depth 4, becomes "[MaxDepth]" even though it is an object.
    QTest::newRow("nested five levels: MaxDepth from depth 4")
        << j(R"({"a":{"b":{"c":{"d":{"e":1}}}}})") << j(R"({"a":{"b":{"c":{"d":"[MaxDepth]"}}}})");
    // Arrays count as levels too. The string "deep" sits at depth 4 inside four arrays and is
    // replaced, while "ok" at depth 1 is kept.
    QTest::newRow("lists count as levels")
        << j(R"([[[["deep"]]], "ok"])") << j(R"([[[["[MaxDepth]"]]], "ok"])");
    QTest::newRow("nested sensitive name") << j(R"({"ctx":{"wrapNotes":"n","screen":"agent"}})")
                                           << j(R"({"ctx":{"wrapNotes":"[redacted]","screen":"agent"}})");
}

void TestDiagnosticLog::redaction()
{
    QFETCH(QJsonValue, input);
    QFETCH(QJsonValue, expected);
    QCOMPARE(redactForDiagnostics(input), expected);
}

void TestDiagnosticLog::entryDefaultsAndRedaction()
{
    // Empty scope and action fall back to "app" and "runtime_error". The stamp is the fixed clock
    // in ISO form with milliseconds and Z, and the details are redacted before the entry is
    // stored.
    const QJsonObject e = m_log->record(QString(), QString(), {{"message", "Try a shorter transcript"}});
    QCOMPARE(e.value(QStringLiteral("scope")).toString(), QStringLiteral("app"));
    QCOMPARE(e.value(QStringLiteral("action")).toString(), QStringLiteral("runtime_error"));
    QCOMPARE(e.value(QStringLiteral("ts")).toString(), QStringLiteral("2025-12-31T23:30:00.000Z"));
    QCOMPARE(e.value(QStringLiteral("details")).toObject().value(QStringLiteral("message")).toString(),
             QStringLiteral("[redacted]"));
    QCOMPARE(m_log->entries(), QJsonArray{e});

    // The newer entry goes first and keeps the scope it was given.
    m_log->recordDiagnostic(QStringLiteral("Agent Console"), QStringLiteral("render_error"), {});
    QCOMPARE(m_log->entries().at(0).toObject().value(QStringLiteral("scope")).toString(), QStringLiteral("Agent Console"));
}

void TestDiagnosticLog::capKeeps80()
{
    // 81 records against a cap of 80: entry 1 is dropped, leaving 81 at the front down to 2 at the
    // back.
    for (int i = 1; i <= 81; ++i)
        m_log->record(QStringLiteral("app"), QStringLiteral("runtime_error"), {{"n", i}});
    const QJsonArray list = m_log->entries();
    QCOMPARE(list.size(), 80);
    QCOMPARE(list.first().toObject().value(QStringLiteral("details")).toObject().value(QStringLiteral("n")).toInt(), 81);
    QCOMPARE(list.last().toObject().value(QStringLiteral("details")).toObject().value(QStringLiteral("n")).toInt(), 2);
}

void TestDiagnosticLog::unreadableStoredLogIsReplaced()
{
    // A stored object instead of an array reads as no entries. The next record writes a fresh
    // one-element array over it.
    m_store->writeText(key::diagnosticLog, QStringLiteral("{\"a\":1}"));
    QVERIFY(m_log->entries().isEmpty());
    m_log->record(QStringLiteral("app"), QStringLiteral("runtime_error"), {});
    QCOMPARE(m_store->readJson(key::diagnosticLog).toArray().size(), 1);
    // A store that refuses the write still hands back the entry.
    m_store->setRefuseWrites(true);
    QVERIFY(!m_log->record(QStringLiteral("app"), QStringLiteral("x"), {}).isEmpty());
    m_store->setRefuseWrites(false);
}

void TestDiagnosticLog::exportTextLayout()
{
    m_log->record(QStringLiteral("app"), QStringLiteral("runtime_error"), {{"message", "older"}});
    // ctx nests a, b and c below details, so the depth limit can be seen moving when whole entries
    // are redacted again.
    const QJsonObject panel = m_log->record(QStringLiteral("Manager Audit"), QStringLiteral("render_error"),
                                            {{"message", "boom"}, {"ctx", QJsonObject{{"a", QJsonObject{{"b", QJsonObject{{"c", 1}}}}}}}});
    // The panel's entry is both the extra first entry and a stored one.
    const QString text = m_log->diagnosticLogText(panel);
    const QStringList lines = text.split(QLatin1Char('\n'));
    QCOMPARE(lines.at(0), QString(36, QLatin1Char('=')));
    QCOMPARE(lines.at(1), QStringLiteral("QUILLARY SAFE DIAGNOSTIC LOG"));
    QCOMPARE(lines.at(2), QString(36, QLatin1Char('=')));
    QCOMPARE(lines.at(3), QString());
    QCOMPARE(lines.at(4), QStringLiteral("Generated: ") + localDateTimeText(m_now));
    QVERIFY(lines.at(5).startsWith(QStringLiteral("Privacy: This export redacts")));
    for (const char *named : {"API keys", "transcripts", "policy text", "wrap notes", "QA JSON"})
        QVERIFY2(lines.at(5).contains(QLatin1String(named)), named);
    QCOMPARE(lines.at(6), QString());
    QCOMPARE(lines.at(7), QStringLiteral("["));
    QCOMPARE(lines.at(8), QStringLiteral("  {"));
    QVERIFY(lines.at(9).startsWith(QStringLiteral("    \"id\": ")));
    QVERIFY(lines.at(10).startsWith(QStringLiteral("    \"ts\": ")));
    QCOMPARE(lines.at(11), QStringLiteral("    \"scope\": \"Manager Audit\","));

    // Lines from 7 onward parse as the array: the extra entry first, then the stored entries
    // newest first. That puts the panel's id twice among three entries.
    const QJsonArray entries = parseAnyJson(lines.mid(7).join(QLatin1Char('\n')))->toArray();
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries.at(0).toObject().value(QStringLiteral("id")), panel.value(QStringLiteral("id")));
    // Counting from the entry, details is at depth 1, ctx 2, a 3 and b 4. So b is replaced here,
    // where only c was when details alone were redacted.
    QCOMPARE(entries.at(1).toObject().value(QStringLiteral("id")), panel.value(QStringLiteral("id")));
    // Redacted again as whole entries: the depth now counts from the entry.
    QCOMPARE(entries.at(0).toObject().value(QStringLiteral("details")).toObject().value(QStringLiteral("ctx")).toObject()
                 .value(QStringLiteral("a")).toObject().value(QStringLiteral("b")).toString(),
             QStringLiteral("[MaxDepth]"));

    // With 80 stored entries and an extra one, the text still holds 80.
    for (int i = 0; i < 80; ++i)
        m_log->record(QStringLiteral("app"), QStringLiteral("runtime_error"), {});
    // With 82 records the store holds 80, and adding the extra entry still yields only 80 in the
    // text.
    const QString full = m_log->diagnosticLogText(panel);
    QCOMPARE(parseAnyJson(full.split(QLatin1Char('\n')).mid(7).join(QLatin1Char('\n')))->toArray().size(), 80);
}

void TestDiagnosticLog::exportSavesDatedTextFile()
{
    m_log->record(QStringLiteral("app"), QStringLiteral("runtime_error"), {{"message", "x"}});
    // nullopt means no extra entry, so the file holds exactly the plain log text.
    m_log->exportDiagnosticLog(std::nullopt);
    QCOMPARE(m_files.saves.size(), 1);
    QCOMPARE(m_files.last().name, QStringLiteral("Quillary_Diagnostic_Log_2025-12-31.txt")); // UTC date
    QCOMPARE(m_files.last().mimeType, QStringLiteral("text/plain;charset=utf-8"));
    QCOMPARE(QString::fromUtf8(m_files.last().content), m_log->diagnosticLogText());

    // A failing save, and no file-save at all, are silent.
    m_files.fail = true;
    m_log->exportDiagnosticLog(std::nullopt);
    DiagnosticLog noFiles(*m_store, nullptr, nullptr, [this] { return m_now; });
    noFiles.exportDiagnosticLog(std::nullopt);
    noFiles.copyDiagnosticLog(std::nullopt);
}

void TestDiagnosticLog::copyFallsBackToFile()
{
    const QJsonObject extra = m_log->record(QStringLiteral("Admin Control"), QStringLiteral("render_error"), {});
    // With a working clipboard the text goes there and nothing is saved.
    m_log->copyDiagnosticLog(extra);
    QCOMPARE(m_clipboard.writes.size(), 1);
    QVERIFY(m_files.saves.isEmpty());
    QCOMPARE(m_clipboard.text(), m_log->diagnosticLogText(extra));

    m_clipboard.refuse = true; // the write fails at once
    // A refused clipboard write falls back to saving the same text as a file.
    m_log->copyDiagnosticLog(extra);
    QCOMPARE(m_files.saves.size(), 1);
    QCOMPARE(QString::fromUtf8(m_files.last().content), m_log->diagnosticLogText(extra));

    // With no clipboard at all, copying saves a file straight away, the second save in this test.
    DiagnosticLog noClipboard(*m_store, nullptr, &m_files, [this] { return m_now; });
    noClipboard.copyDiagnosticLog(std::nullopt);
    QCOMPARE(m_files.saves.size(), 2);
}

QTEST_GUILESS_MAIN(TestDiagnosticLog)
#include "TestDiagnosticLog.moc"
