/*
 * Tests the settings store against a temporary profile: how each reader interprets stored text,
 * that writes survive reopening, that refused writes throw, and how opening copes with a corrupt
 * file, a lock held by another SQLite connection, and a file that takes no writes. LockHolder runs
 * a second connection on its own thread, and its constructor does not return until that connection
 * holds the exclusive lock or has failed to take it, so each store opens against a known lock
 * state. seedIdentity writes the values that identityIntact checks, and fileBytes snapshots the
 * raw file so tests can show it stayed byte-for-byte unchanged. Data-driven rows also pin
 * stableSignature and jsonStringify output and the FeatureFlags overlay.
 */
#include "common/JsText.h"
#include "store/FeatureFlags.h"
#include "store/JsonText.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"
#include "support/TestProfile.h"

#include <QFile>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include <sqlite3.h>

#include <chrono>
#include <future>
#include <thread>

using namespace qy;

namespace {

// Another program holding SQLite's exclusive lock on the settings file (no
// reads, no writes) for holdMs, from its own connection and thread.
class LockHolder
{
public:
    LockHolder(const QString &path, int holdMs)
    {
        // The promise carries the lock outcome back to the constructor; it is moved into the
        // lambda, so only the worker thread can set it.
        std::promise<bool> locked;
        std::future<bool> isLocked = locked.get_future();
        m_thread = std::thread([name = path.toUtf8(), holdMs, locked = std::move(locked)]() mutable {
            sqlite3 *db = nullptr;
            sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
            // The no-op UPDATE touches the settings table, so the file must already hold that
            // table, as seedIdentity ensures; rc is SQLITE_OK only if every statement in the batch
            // succeeded.
            const int rc = sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; "
                                            "UPDATE settings SET value = value WHERE key = 'quill_screen';",
                                        nullptr, nullptr, nullptr);
            // Reported before sleeping, so the constructor returns as soon as the lock is held and
            // holdMs counts from that moment.
            locked.set_value(rc == SQLITE_OK);
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close_v2(db);
        });
        // Blocks until the worker reports; a failed open or lock makes locked() false, and the
        // test's QVERIFY then fails instead of racing the store's open.
        m_locked = isLocked.get();
    }
    // Joining waits out the hold, the COMMIT and the close, so code after the holder's scope
    // always finds the file unlocked.
    ~LockHolder() { m_thread.join(); }
    bool locked() const { return m_locked; }

private:
    std::thread m_thread;
    bool m_locked = false;
};

// Gives an empty array when the file cannot be opened, so a before-and-after comparison of a
// missing file compares two empties.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A profile whose settings hold what losing them would hurt most.
void seedIdentity(const QString &path)
{
    // The store is destroyed when this function returns, so a later open of the same path reads
    // these values from the file.
    SettingsStore store(path);
    store.writeText(key::rolePin, QStringLiteral("pbkdf2$record"));
    store.writeText(key::userRole, QStringLiteral("manager"));
    store.writeText(key::deviceId, QStringLiteral("device-1"));
    store.writeFlag(key::seatSetupComplete, true);
}

bool identityIntact(const SettingsStore &store)
{
    return store.readText(key::rolePin) == QLatin1String("pbkdf2$record")
        && store.readText(key::userRole) == QLatin1String("manager")
        && store.readText(key::deviceId) == QLatin1String("device-1") && store.readFlag(key::seatSetupComplete);
}

// Lists only names matching the corrupt-file pattern in the settings directory; an empty list
// means nothing was moved aside.
QStringList asideFiles(const QString &path)
{
    return QFileInfo(path).dir().entryList({QStringLiteral("settings.sqlite3.corrupt-*")});
}

} // namespace

class TestSettingsStore : public QObject
{
    Q_OBJECT
private slots:
    void readRules_data();
    void readRules();
    void writesSurviveReopen();
    void refusedWriteRaises();
    void corruptFileMovedAside();
    void lockIsWaitedOut();
    void lockOutlastingTheWaitRunsOnDefaults();
    void fileRefusingWritesKeepsItsValues();
    void stableSignature_data();
    void stableSignature();
    void stringifyMatchesJavaScript_data();
    void stringifyMatchesJavaScript();
    void featureFlagsOverlay();
};

// One table for every encoding: what is stored (absent when null) and what
// each reader gives back.
void TestSettingsStore::readRules_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QVariant>("expected");
    // A default-constructed QVariant is invalid, and readRules skips the write for it, so the key
    // stays absent.
    const QVariant absent;
    QTest::newRow("text absent -> default") << "text" << absent << QVariant(QStringLiteral("agent"));
    QTest::newRow("text empty is a value") << "text" << QVariant(QString("")) << QVariant(QString(""));
    QTest::newRow("flag 1") << "flag" << QVariant(QStringLiteral("1")) << QVariant(true);
    QTest::newRow("flag absent") << "flag" << absent << QVariant(false);
    // Only "1" reads as true here; the text "true" reads as false.
    QTest::newRow("flag 'true' is false") << "flag" << QVariant(QStringLiteral("true")) << QVariant(false);
    QTest::newRow("default-on absent") << "flagOn" << absent << QVariant(true);
    QTest::newRow("default-on 0") << "flagOn" << QVariant(QStringLiteral("0")) << QVariant(false);
    // A stored value replaces the default of true even when it is the text "true"; only an absent
    // key yields the default.
    QTest::newRow("default-on 'true'") << "flagOn" << QVariant(QStringLiteral("true")) << QVariant(false);
    QTest::newRow("number") << "number" << QVariant(QStringLiteral("12")) << QVariant(12.0);
    QTest::newRow("number spaces") << "number" << QVariant(QStringLiteral(" 15 ")) << QVariant(15.0);
    // Hex text is parsed as a number, so "0x1A" gives 26.
    QTest::newRow("number hex") << "number" << QVariant(QStringLiteral("0x1A")) << QVariant(26.0);
    // Zero falls back to the default 8, just like text that does not parse, empty text and an
    // absent key.
    QTest::newRow("number 0 -> default") << "number" << QVariant(QStringLiteral("0")) << QVariant(8.0);
    QTest::newRow("number abc -> default") << "number" << QVariant(QStringLiteral("abc")) << QVariant(8.0);
    QTest::newRow("number empty -> default") << "number" << QVariant(QString("")) << QVariant(8.0);
    QTest::newRow("number absent -> default") << "number" << absent << QVariant(8.0);
    QTest::newRow("json object") << "json" << QVariant(QStringLiteral("{\"a\":1}")) << QVariant(QStringLiteral("{\"a\":1}"));
    // Unparseable and empty JSON both give the default, an empty array, which stringifies as "[]".
    QTest::newRow("json broken -> default") << "json" << QVariant(QStringLiteral("{")) << QVariant(QStringLiteral("[]"));
    QTest::newRow("json empty -> default") << "json" << QVariant(QString("")) << QVariant(QStringLiteral("[]"));
    QTest::newRow("json absent -> default") << "json" << absent << QVariant(QStringLiteral("[]"));
}

void TestSettingsStore::readRules()
{
    QFETCH(QString, kind);
    QFETCH(QVariant, stored);
    QFETCH(QVariant, expected);
    test::TestProfile profile;
    SettingsStore store(profile.settingsPath());
    // Every row uses the same key, but each gets a fresh TestProfile, so no row sees another row's
    // value.
    const QString k = QStringLiteral("quill_test");
    if (stored.isValid())
        store.writeText(k, stored.toString());
    // Any kind other than these four is read as JSON and compared in stringified form.
    if (kind == "text")
        QCOMPARE(store.readText(k, QStringLiteral("agent")), expected.toString());
    else if (kind == "flag")
        QCOMPARE(store.readFlag(k), expected.toBool());
    else if (kind == "flagOn")
        QCOMPARE(store.readFlagDefault(k, true), expected.toBool());
    else if (kind == "number")
        QCOMPARE(store.readNumber(k, 8), expected.toDouble());
    else
        QCOMPARE(jsonStringify(store.readJson(k, QJsonArray())), expected.toString());
}

void TestSettingsStore::writesSurviveReopen()
{
    test::TestProfile profile;
    {
        SettingsStore store(profile.settingsPath());
        store.writeText(key::screen, QStringLiteral("manager"));
        store.writeFlag(key::kioskMode, true);
        store.writeJson(key::analytics, QJsonObject{{"wraps", 3}});
        // writeMany takes key and value pairs; one pair is enough to show the batch path persists
        // too.
        store.writeMany({{QString(key::layoutMode), QStringLiteral("compact")}});
    }
    // The first store was destroyed at the end of the block above, so this reads from the file; an
    // empty recoveryNote means the open needed no repair.
    SettingsStore again(profile.settingsPath());
    QVERIFY(again.recoveryNote().isEmpty());
    QCOMPARE(again.readText(key::screen), QStringLiteral("manager"));
    QVERIFY(again.readFlag(key::kioskMode));
    QCOMPARE(again.readJson(key::analytics).toObject().value("wraps").toInt(), 3);
    QCOMPARE(again.readText(key::layoutMode), QStringLiteral("compact"));
    again.remove(key::screen);
    QVERIFY(!again.contains(key::screen));
}

void TestSettingsStore::refusedWriteRaises()
{
    test::TestProfile profile;
    SettingsStore store(profile.settingsPath());
    store.writeText(key::ticketId, QStringLiteral("T-1"));
    // While refusal is on, both write paths throw StoreError and the earlier value stays readable;
    // switching it off lets writes land again.
    store.setRefuseWrites(true);
    QVERIFY_THROWS_EXCEPTION(StoreError, store.writeText(key::ticketId, QStringLiteral("T-2")));
    QVERIFY_THROWS_EXCEPTION(StoreError, store.writeMany({{QString(key::ticketId), QStringLiteral("T-3")}}));
    QCOMPARE(store.readText(key::ticketId), QStringLiteral("T-1"));
    store.setRefuseWrites(false);
    store.writeText(key::ticketId, QStringLiteral("T-4"));
    QCOMPARE(store.readText(key::ticketId), QStringLiteral("T-4"));
}

void TestSettingsStore::corruptFileMovedAside()
{
    test::TestProfile profile;
    const QString path = profile.settingsPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 8192 bytes of 'x' do not form a valid SQLite file, so the open must treat it as damaged.
        f.write(QByteArray(8192, 'x')); // not a database
    }
    SettingsStore store(path);
    // After recovery the store is still persistent: it works on a fresh file while the damaged one
    // keeps a corrupt- name.
    QVERIFY(store.isPersistent());
    QVERIFY(store.recoveryNote().contains(QStringLiteral("moved to settings.sqlite3.corrupt-")));
    const QStringList aside = QFileInfo(path).dir().entryList({QStringLiteral("settings.sqlite3.corrupt-*")});
    QCOMPARE(aside.size(), 1);
    QFile kept(QFileInfo(path).dir().filePath(aside.first()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // The file moved aside keeps every original byte.
    QCOMPARE(kept.readAll(), QByteArray(8192, 'x')); // nothing lost
    store.writeText(key::screen, QStringLiteral("admin"));
    QCOMPARE(store.readText(key::screen), QStringLiteral("admin"));
}

void TestSettingsStore::lockIsWaitedOut()
{
    test::TestProfile profile;
    const QString path = profile.settingsPath();
    seedIdentity(path);
    // Another program holds the lock for three seconds: the open waits for it.
    LockHolder holder(path, 3000);
    QVERIFY(holder.locked());
    // This open succeeds only if the store's default busy wait outlasts the 3000 ms hold; it
    // blocks until the holder commits.
    SettingsStore store(path);
    QCOMPARE(store.mode(), StoreMode::Persistent);
    QVERIFY(store.recoveryNote().isEmpty());
    QVERIFY(store.userMessage().isEmpty());
    QVERIFY(identityIntact(store));
    // A held lock is not damage, so nothing is moved aside.
    QVERIFY(asideFiles(path).isEmpty());
    store.writeText(key::ticketId, QStringLiteral("ZD-1"));
}

void TestSettingsStore::lockOutlastingTheWaitRunsOnDefaults()
{
    test::TestProfile profile;
    const QString path = profile.settingsPath();
    seedIdentity(path);
    // Snapshot taken before locking, to prove afterwards that the failed open changed nothing in
    // the file.
    const QByteArray before = fileBytes(path);
    {
        LockHolder holder(path, 1500);
        QVERIFY(holder.locked());
        SettingsStore::Options options;
        // 200 ms is well short of the 1500 ms hold, so the open gives up while the lock is still
        // held.
        options.busyTimeoutMs = 200;
        SettingsStore store(path, options);
        // Locked is not damaged: nothing is moved aside, the session runs on
        // defaults in memory and says so.
        QCOMPARE(store.mode(), StoreMode::SessionDefaults);
        QVERIFY(!store.isPersistent());
        QVERIFY(store.userMessage().contains(QStringLiteral("in use by another program")));
        QVERIFY(store.userMessage().contains(QStringLiteral("default settings")));
        // Session defaults start empty, so the saved PIN is not visible in this mode.
        QVERIFY(store.readText(key::rolePin).isEmpty());
        store.writeText(key::screen, QStringLiteral("admin")); // kept in memory, no error
        QCOMPARE(store.readText(key::screen), QStringLiteral("admin"));
        QVERIFY(asideFiles(path).isEmpty());
    }
    // The file is exactly as it was, and opens normally once the lock is gone.
    QCOMPARE(fileBytes(path), before);
    // The holder's destructor has joined its thread, so the lock is released before this open.
    SettingsStore again(path);
    QCOMPARE(again.mode(), StoreMode::Persistent);
    QVERIFY(identityIntact(again));
    // The in-memory write of "admin" never reached the file.
    QVERIFY(again.readText(key::screen).isEmpty());
}

void TestSettingsStore::fileRefusingWritesKeepsItsValues()
{
    test::TestProfile profile;
    const QString path = profile.settingsPath();
    seedIdentity(path);
    const QByteArray before = fileBytes(path);
    {
        // A read-only file or a full disk: it opens, but no write lands.
        SettingsStore::Options options;
        options.refuseWritesAtOpen = true;
        SettingsStore store(path, options);
        // Unlike SessionDefaults, SessionCopy starts from the saved values and holds later writes
        // in memory only.
        QCOMPARE(store.mode(), StoreMode::SessionCopy);
        QVERIFY(store.userMessage().startsWith(QStringLiteral("Settings cannot be saved on this computer")));
        QVERIFY(store.userMessage().contains(QStringLiteral("started with your saved settings")));
        // The saved values stay in force (the PIN still locks the admin
        // screen), and writes work for the session without an error.
        QVERIFY(identityIntact(store));
        store.writeText(key::deviceId, QStringLiteral("device-2"));
        store.writeMany({{QString(key::screen), QStringLiteral("manager")}});
        QCOMPARE(store.readText(key::deviceId), QStringLiteral("device-2"));
        QVERIFY(asideFiles(path).isEmpty());
    }
    // Neither write in the block reached the file.
    QCOMPARE(fileBytes(path), before);
    SettingsStore again(path);
    QVERIFY(identityIntact(again));
}

void TestSettingsStore::stableSignature_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("signature");
    // Null, zero, empty text and false all share one signature, so the signature does not
    // distinguish these values.
    QTest::newRow("null") << "null" << "4:3392903";
    QTest::newRow("zero") << "0" << "4:3392903";
    QTest::newRow("empty text") << "\"\"" << "4:3392903";
    QTest::newRow("false") << "false" << "4:3392903";
    QTest::newRow("one field") << "{\"a\":1}" << "7:1442153986";
    QTest::newRow("sorted") << "{\"a\":1,\"b\":2}" << "13:1268505936";
    // Key order does not affect the signature: this row and the sorted row expect the same result.
    QTest::newRow("unsorted") << "{\"b\":2,\"a\":1}" << "13:1268505936";
}

void TestSettingsStore::stableSignature()
{
    QFETCH(QString, json);
    QFETCH(QString, signature);
    const auto v = parseAnyJson(json);
    QVERIFY(v.has_value());
    // Qualified because, inside this member function, the bare name would find the test slot
    // stableSignature instead.
    QCOMPARE(qy::stableSignature(*v), signature);
}

void TestSettingsStore::stringifyMatchesJavaScript_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nested sorted") << R"({"z":[1,{"y":true,"x":null}],"a":"s"})" << R"({"a":"s","z":[1,{"x":null,"y":true}]})";
    // As in JavaScript, -0 prints as 0, 1e21 gains a plus sign, and 1e-7 stays in exponent form
    // while 0.000001 prints in decimal.
    QTest::newRow("numbers") << "[1.5,-0,100,1e21,1e-7,0.000001,123456789012]" << "[1.5,0,100,1e+21,1e-7,0.000001,123456789012]";
    // The quote, backslash, newline, tab and U+0001 are escaped; the slash and é pass through
    // unchanged.
    QTest::newRow("escapes") << R"(["a\"b\\c\n\t\u0001/é"])" << "[\"a\\\"b\\\\c\\n\\t\\u0001/é\"]";
}

void TestSettingsStore::stringifyMatchesJavaScript()
{
    QFETCH(QString, json);
    QFETCH(QString, expected);
    const auto v = parseAnyJson(json);
    QVERIFY(v.has_value());
    // With the second argument true, keys come out sorted at every depth, as the nested row
    // expects.
    QCOMPARE(jsonStringify(*v, true), expected);
}

void TestSettingsStore::featureFlagsOverlay()
{
    // An empty features object gives the same flags as a default-constructed FeatureFlags.
    QCOMPARE(FeatureFlags::fromFeatures({}), FeatureFlags{});
    // Only known keys override; "unknown" is ignored and the unnamed flags keep their true
    // defaults.
    const FeatureFlags f = FeatureFlags::fromFeatures(QJsonObject{{"analyticsStrip", false}, {"unknown", false}});
    QVERIFY(!f.analyticsStrip);
    QVERIFY(f.adminEventLog && f.managerQaPatch && f.remoteConfig && f.managerEventLog);
}

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "TestSettingsStore.moc"
