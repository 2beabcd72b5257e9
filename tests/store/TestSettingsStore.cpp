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

using namespace qy;

class TestSettingsStore : public QObject
{
    Q_OBJECT
private slots:
    void readRules_data();
    void readRules();
    void writesSurviveReopen();
    void refusedWriteRaises();
    void corruptFileMovedAside();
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
    const QVariant absent;
    QTest::newRow("text absent -> default") << "text" << absent << QVariant(QStringLiteral("agent"));
    QTest::newRow("text empty is a value") << "text" << QVariant(QString("")) << QVariant(QString(""));
    QTest::newRow("flag 1") << "flag" << QVariant(QStringLiteral("1")) << QVariant(true);
    QTest::newRow("flag absent") << "flag" << absent << QVariant(false);
    QTest::newRow("flag 'true' is false") << "flag" << QVariant(QStringLiteral("true")) << QVariant(false);
    QTest::newRow("default-on absent") << "flagOn" << absent << QVariant(true);
    QTest::newRow("default-on 0") << "flagOn" << QVariant(QStringLiteral("0")) << QVariant(false);
    QTest::newRow("default-on 'true'") << "flagOn" << QVariant(QStringLiteral("true")) << QVariant(false);
    QTest::newRow("number") << "number" << QVariant(QStringLiteral("12")) << QVariant(12.0);
    QTest::newRow("number spaces") << "number" << QVariant(QStringLiteral(" 15 ")) << QVariant(15.0);
    QTest::newRow("number hex") << "number" << QVariant(QStringLiteral("0x1A")) << QVariant(26.0);
    QTest::newRow("number 0 -> default") << "number" << QVariant(QStringLiteral("0")) << QVariant(8.0);
    QTest::newRow("number abc -> default") << "number" << QVariant(QStringLiteral("abc")) << QVariant(8.0);
    QTest::newRow("number empty -> default") << "number" << QVariant(QString("")) << QVariant(8.0);
    QTest::newRow("number absent -> default") << "number" << absent << QVariant(8.0);
    QTest::newRow("json object") << "json" << QVariant(QStringLiteral("{\"a\":1}")) << QVariant(QStringLiteral("{\"a\":1}"));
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
    const QString k = QStringLiteral("quill_test");
    if (stored.isValid())
        store.writeText(k, stored.toString());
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
        store.writeMany({{QString(key::layoutMode), QStringLiteral("compact")}});
    }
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
        f.write(QByteArray(8192, 'x')); // not a database
    }
    SettingsStore store(path);
    QVERIFY(store.isPersistent());
    QVERIFY(store.recoveryNote().contains(QStringLiteral("moved to settings.sqlite3.corrupt-")));
    const QStringList aside = QFileInfo(path).dir().entryList({QStringLiteral("settings.sqlite3.corrupt-*")});
    QCOMPARE(aside.size(), 1);
    QFile kept(QFileInfo(path).dir().filePath(aside.first()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray(8192, 'x')); // nothing lost
    store.writeText(key::screen, QStringLiteral("admin"));
    QCOMPARE(store.readText(key::screen), QStringLiteral("admin"));
}

void TestSettingsStore::stableSignature_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("signature");
    QTest::newRow("null") << "null" << "4:3392903";
    QTest::newRow("zero") << "0" << "4:3392903";
    QTest::newRow("empty text") << "\"\"" << "4:3392903";
    QTest::newRow("false") << "false" << "4:3392903";
    QTest::newRow("one field") << "{\"a\":1}" << "7:1442153986";
    QTest::newRow("sorted") << "{\"a\":1,\"b\":2}" << "13:1268505936";
    QTest::newRow("unsorted") << "{\"b\":2,\"a\":1}" << "13:1268505936";
}

void TestSettingsStore::stableSignature()
{
    QFETCH(QString, json);
    QFETCH(QString, signature);
    const auto v = parseAnyJson(json);
    QVERIFY(v.has_value());
    QCOMPARE(qy::stableSignature(*v), signature);
}

void TestSettingsStore::stringifyMatchesJavaScript_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nested sorted") << R"({"z":[1,{"y":true,"x":null}],"a":"s"})" << R"({"a":"s","z":[1,{"x":null,"y":true}]})";
    QTest::newRow("numbers") << "[1.5,-0,100,1e21,1e-7,0.000001,123456789012]" << "[1.5,0,100,1e+21,1e-7,0.000001,123456789012]";
    QTest::newRow("escapes") << R"(["a\"b\\c\n\t\u0001/é"])" << "[\"a\\\"b\\\\c\\n\\t\\u0001/é\"]";
}

void TestSettingsStore::stringifyMatchesJavaScript()
{
    QFETCH(QString, json);
    QFETCH(QString, expected);
    const auto v = parseAnyJson(json);
    QVERIFY(v.has_value());
    QCOMPARE(jsonStringify(*v, true), expected);
}

void TestSettingsStore::featureFlagsOverlay()
{
    QCOMPARE(FeatureFlags::fromFeatures({}), FeatureFlags{});
    const FeatureFlags f = FeatureFlags::fromFeatures(QJsonObject{{"analyticsStrip", false}, {"unknown", false}});
    QVERIFY(!f.analyticsStrip);
    QVERIFY(f.adminEventLog && f.managerQaPatch && f.remoteConfig && f.managerEventLog);
}

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "TestSettingsStore.moc"
