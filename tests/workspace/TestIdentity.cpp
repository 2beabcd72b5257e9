/*
 * Tests the identity and scope helpers that decide who a seat is and which shared records it may
 * see. The pure normalisers are checked through one data table that is dispatched by function
 * name. Each store-backed test opens a SettingsStore on a fresh test::TestProfile path, so
 * generated ids, setup flags and device names all start empty. The later tests build scope records
 * from identity values and check which JSON items scopeAccepts and filterByScope let through for a
 * fixed workspace, team, device and user.
 */
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"
#include "support/TestProfile.h"
#include "workspace/Identity.h"
#include "workspace/Scope.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

using namespace qy;

class TestIdentity : public QObject
{
    Q_OBJECT
private slots:
    void normalisers_data();
    void normalisers();
    void resolveTeamLabelCases_data();
    void resolveTeamLabelCases();
    void deviceNames_data();
    void deviceNames();
    void idsCreatedOnceAndStable();
    void firstLaunchSetupOpening();
    void seatSetupStoresValues();
    void scopeRecords();
    void managerIdAdoption();
    void scopeAccepts_data();
    void scopeAccepts();
    void filterByScopeKeepsAccepted();
};

void TestIdentity::normalisers_data()
{
    // fn names the helper to call, and value and fallback are its arguments; helpers that take no
    // fallback ignore that column.
    QTest::addColumn<QString>("fn");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<QString>("expected");
    const QString none;
    // Anything but "manager" after trimming and lowercasing becomes "agent", and a blank value
    // uses the fallback, which is normalised the same way.
    QTest::newRow("role manager") << "normalizeRole" << " Manager " << none << "manager";
    QTest::newRow("role other") << "normalizeRole" << "admin" << none << "agent";
    QTest::newRow("role empty") << "normalizeRole" << "" << none << "agent";
    QTest::newRow("role empty uses fallback") << "normalizeRole" << "  " << "MANAGER" << "manager";
    // filterTypedId keeps letters, digits, spaces, "_" and "-", drops everything else, the
    // accented é included, and cuts the result to 80 characters.
    QTest::newRow("filter typed") << "filterTypedId" << "Test Sales Dept Team!" << none << "Test Sales Dept Team";
    QTest::newRow("filter keeps _ and -") << "filterTypedId" << "a_b-c/d\u00e9" << none << "a_b-cd";
    QTest::newRow("filter cuts at 80") << "filterTypedId" << QString(90, 'a') + "!" << none << QString(80, 'a');
    QTest::newRow("display team trims") << "displayTeamName" << "  Billing ! " << none << "Billing";
    QTest::newRow("display team empty") << "displayTeamName" << "!!" << none << "default";
    QTest::newRow("display team fallback") << "displayTeamName" << "" << "sales" << "sales";
    QTest::newRow("display workspace blanks") << "displayWorkspaceName" << "  " << none << "default";
    // scopeSlug lowercases, turns each run of spaces, dashes or underscores into one underscore,
    // strips them at the ends and cuts at 120; when nothing is left it slugs the fallback the same
    // way, or returns "default".
    QTest::newRow("slug typed team") << "scopeSlug" << "Test Sales Dept Team" << none << "test_sales_dept_team";
    QTest::newRow("slug dashes") << "scopeSlug" << "--A--B--" << none << "a_b";
    QTest::newRow("slug two blanks") << "scopeSlug" << "  " << none << "default";
    QTest::newRow("slug fallback slugged") << "scopeSlug" << "!!" << "Team One" << "team_one";
    QTest::newRow("slug underscores collapse") << "scopeSlug" << "a__b" << none << "a_b";
    QTest::newRow("slug cut at 120") << "scopeSlug" << QString(130, 'x') << none << QString(120, 'x');
    // dashSlug joins words with single dashes, keeps underscores and drops punctuation; when
    // nothing remains it returns the fallback ("x" here), or "default".
    QTest::newRow("dash blanks") << "dashSlug" << "A  B" << none << "a-b";
    QTest::newRow("dash keeps underscore") << "dashSlug" << " Tech_Support! " << none << "tech_support";
    QTest::newRow("dash empty fallback") << "dashSlug" << "***" << "x" << "x";
    QTest::newRow("dash empty default") << "dashSlug" << "" << none << "default";
    // aliasKey trims, lowercases and removes "_" and "-", giving "billingsupport2".
    QTest::newRow("alias") << "aliasKey" << " Billing_Support-2 " << none << "billingsupport2";
    // teamLabel turns runs of "_" and "-" into single spaces; titleCaseLabel does the same and
    // capitalises each word, giving "Default" when nothing is left.
    QTest::newRow("team label") << "teamLabel" << "billing__support-team" << none << "billing support team";
    QTest::newRow("team label fallback") << "teamLabel" << "!!" << "tech-support" << "tech support";
    QTest::newRow("team label default") << "teamLabel" << "" << none << "default";
    QTest::newRow("title case") << "titleCaseLabel" << "billing_support-east" << none << "Billing Support East";
    QTest::newRow("title case empty") << "titleCaseLabel" << "--" << none << "Default";
}

void TestIdentity::normalisers()
{
    QFETCH(QString, fn);
    QFETCH(QString, value);
    QFETCH(QString, fallback);
    QFETCH(QString, expected);
    QString actual;
    // An unmatched name fails the row through QFAIL, so a typo in the table cannot pass silently.
    if (fn == "normalizeRole")
        actual = normalizeRole(value, fallback);
    else if (fn == "filterTypedId")
        actual = filterTypedId(value);
    else if (fn == "displayTeamName")
        actual = displayTeamName(value, fallback);
    else if (fn == "displayWorkspaceName")
        actual = displayWorkspaceName(value, fallback);
    else if (fn == "scopeSlug")
        actual = scopeSlug(value, fallback);
    else if (fn == "dashSlug")
        actual = dashSlug(value, fallback);
    else if (fn == "aliasKey")
        actual = aliasKey(value);
    else if (fn == "teamLabel")
        actual = teamLabel(value, fallback);
    else if (fn == "titleCaseLabel")
        actual = titleCaseLabel(value);
    else
        QFAIL("unknown function");
    QCOMPARE(actual, expected);
}

void TestIdentity::resolveTeamLabelCases_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("workspace");
    QTest::addColumn<QString>("expected");
    // A value that equals the current team apart from case and separators returns the current
    // team's own spelling; another team is shown as its label; an empty value labels the current
    // team, and with no current team the workspace name is used.
    QTest::newRow("another spelling of the current team") << "billing_support" << "Billing Support" << "Acme" << "Billing Support";
    QTest::newRow("empty value") << "" << "tech-support" << "Acme" << "tech support";
    QTest::newRow("other team") << "sales_east" << "Billing Support" << "Acme" << "sales east";
    QTest::newRow("no current team uses workspace") << "" << "" << "Acme Corp" << "Acme Corp";
}

void TestIdentity::resolveTeamLabelCases()
{
    QFETCH(QString, value);
    QFETCH(QString, current);
    QFETCH(QString, workspace);
    QFETCH(QString, expected);
    QCOMPARE(resolveTeamLabel(value, current, workspace), expected);
}

void TestIdentity::deviceNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("placeholder");
    QTest::addColumn<QString>("resolved"); // with host "ops-desk-7"
    // Placeholders are blank, "localhost" in any case and with spaces, the loopback address,
    // "Assigned Device" and the first entry of uiHostNames().
    QTest::newRow("empty") << "" << true << "ops-desk-7";
    QTest::newRow("localhost") << " LocalHost " << true << "ops-desk-7";
    QTest::newRow("loopback") << "127.0.0.1" << true << "ops-desk-7";
    QTest::newRow("assigned device") << "Assigned Device" << true << "ops-desk-7";
    QTest::newRow("ui host") << uiHostNames().first() << true << "ops-desk-7";
    QTest::newRow("real name trimmed") << "  Front Desk 3 " << false << "Front Desk 3";
}

void TestIdentity::deviceNames()
{
    QFETCH(QString, name);
    QFETCH(bool, placeholder);
    QFETCH(QString, resolved);
    QCOMPARE(isPlaceholderDeviceName(name), placeholder);
    // A placeholder name resolves to the host name; when the host is itself "localhost" nothing
    // usable remains and the result is empty, while a real name comes back trimmed whatever the
    // host.
    QCOMPARE(resolveDeviceName(name, QStringLiteral("ops-desk-7")), resolved);
    QCOMPARE(resolveDeviceName(name, QStringLiteral("localhost")), placeholder ? QString() : resolved);
    // The host-derived name depends on the machine, so only its rule is checked: it is either
    // empty or not a placeholder.
    QVERIFY(!isPlaceholderDeviceName(hostDerivedDeviceName()) || hostDerivedDeviceName().isEmpty());
}

void TestIdentity::idsCreatedOnceAndStable()
{
    test::TestProfile profile;
    QString deviceId, userId;
    {
        // This store is destroyed when the block ends, before the second block opens the same
        // file, which stands in for a restart.
        SettingsStore store(profile.settingsPath());
        const IdentityValues v = loadIdentity(store);
        deviceId = v.deviceId;
        userId = v.userId;
        // The device id must be a lowercase version-4 UUID and the user id "qyuser_" plus 24 hex
        // digits; loadIdentity writes both to the store, and the ensure helpers return them
        // instead of making new ones.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                    .match(deviceId).hasMatch());
        QVERIFY(QRegularExpression(QStringLiteral("^qyuser_[0-9a-f]{24}$")).match(userId).hasMatch());
        QCOMPARE(store.readText(key::deviceId), deviceId);
        QCOMPARE(store.readText(key::generatedUserId), userId);
        QCOMPARE(ensureDeviceId(store), deviceId);
        QCOMPARE(ensureUserId(store), userId);
        // With nothing stored, role, workspace and team take their defaults.
        QCOMPARE(v.role, QStringLiteral("agent"));
        QCOMPARE(v.workspaceId, QStringLiteral("default"));
        QCOMPARE(v.teamId, QStringLiteral("default"));
    }
    { // a restart reads the same ids
        SettingsStore store(profile.settingsPath());
        const IdentityValues v = loadIdentity(store);
        QCOMPARE(v.deviceId, deviceId);
        QCOMPARE(v.userId, userId);
    }
    // Each call produces a fresh id.
    QVERIFY(newUserId() != newUserId());
}

void TestIdentity::firstLaunchSetupOpening()
{
    test::TestProfile profile;
    SettingsStore store(profile.settingsPath());
    // The return value says whether the setup screen should open; it is true while setup has never
    // been saved.
    QVERIFY(prepareFirstLaunchSetup(store)); // never saved
    applySeatSetup(store, {QStringLiteral("agent"), QStringLiteral("Support"), QString()});
    QVERIFY(!prepareFirstLaunchSetup(store)); // saved once, no device name: not again

    // Storing a real name keeps it and does not reopen setup.
    storeDeviceName(store, QStringLiteral("Front Desk 3"));
    QVERIFY(!prepareFirstLaunchSetup(store));
    QCOMPARE(store.readText(key::deviceName), QStringLiteral("Front Desk 3"));

    store.writeText(key::deviceName, QStringLiteral("localhost")); // written by an older build
    // A placeholder name left in the store reopens setup and is deleted by the same call.
    QVERIFY(prepareFirstLaunchSetup(store));
    QVERIFY(!store.contains(key::deviceName));

    store.writeText(key::legacyApiKey, QStringLiteral("sk-old"));
    // A leftover legacy API key also reopens setup once and is removed; the next call returns
    // false because nothing remains to clean.
    QVERIFY(prepareFirstLaunchSetup(store));
    QVERIFY(!store.contains(key::legacyApiKey));
    QVERIFY(!prepareFirstLaunchSetup(store));

    // Device name upkeep: a placeholder empties the name and deletes the key.
    QCOMPARE(storeDeviceName(store, QStringLiteral("127.0.0.1")), QString());
    QVERIFY(!store.contains(key::deviceName));
}

void TestIdentity::seatSetupStoresValues()
{
    test::TestProfile profile;
    SettingsStore store(profile.settingsPath());
    // An empty device name is stored first, to check that seat setup deletes the key.
    store.writeText(key::deviceName, QString());
    SeatSetupResult r = applySeatSetup(store, {QStringLiteral("agent"), QStringLiteral("Test Sales Dept Team!"),
                                               QStringLiteral("  mgr-42 ")});
    // The store keeps the filtered spelling of the typed team, while the returned key is its slug;
    // the manager id is trimmed.
    QCOMPARE(store.readText(key::teamId), QStringLiteral("Test Sales Dept Team"));
    QCOMPARE(r.teamKey, QStringLiteral("test_sales_dept_team"));
    QCOMPARE(store.readText(key::managerId), QStringLiteral("mgr-42"));
    QCOMPARE(store.readText(key::userRole), QStringLiteral("agent"));
    QVERIFY(store.readFlag(key::seatSetupComplete));
    QVERIFY(!store.contains(key::deviceName));
    QCOMPARE(r.workspaceId, QStringLiteral("default"));

    // For a manager the given manager id is ignored in favour of the seat's own user id, and a
    // team that filters to nothing becomes "default".
    r = applySeatSetup(store, {QStringLiteral("MANAGER"), QStringLiteral("***"), QStringLiteral("ignored")});
    QCOMPARE(r.role, QStringLiteral("manager"));
    QCOMPARE(r.managerId, ensureUserId(store)); // a manager is its own manager
    QCOMPARE(store.readText(key::teamId), QStringLiteral("default"));
}

void TestIdentity::scopeRecords()
{
    IdentityValues v;
    v.workspaceId = QStringLiteral("Acme Corp");
    v.teamId = QStringLiteral("  ");
    v.userId = QStringLiteral(" qyuser_1 ");
    v.deviceId = QStringLiteral("dev-1");
    // Workspace and team are slugged, a blank team becomes "default", the user id is trimmed, and
    // every scope key joins the two slugs with a double underscore; manager_id is left out when
    // empty, and current_device_id is absent even though a device id is set.
    const QJsonObject r = buildScopeRecord(v);
    QCOMPARE(r.value(QStringLiteral("scope_version")).toInt(), 1);
    QCOMPARE(r.value(QStringLiteral("workspace_id")).toString(), QStringLiteral("acme_corp"));
    QCOMPARE(r.value(QStringLiteral("team_id")).toString(), QStringLiteral("default"));
    for (const char *k : {"workspace_team_key", "config_scope_key", "usage_scope_key", "team_scope_key"})
        QCOMPARE(r.value(QLatin1String(k)).toString(), QStringLiteral("acme_corp__default"));
    QVERIFY(!r.contains(QStringLiteral("manager_id")));
    QCOMPARE(r.value(QStringLiteral("user_id")).toString(), QStringLiteral("qyuser_1"));
    QCOMPARE(r.value(QStringLiteral("privacy")).toString(), QStringLiteral("count_only_no_transcript_no_customer_content"));
    QVERIFY(!r.contains(QStringLiteral("current_device_id")));

    test::TestProfile profile;
    SettingsStore store(profile.settingsPath());
    store.writeText(key::workspaceId, QStringLiteral("Stored WS"));
    store.writeText(key::teamId, QStringLiteral("Stored Team"));
    store.writeText(key::deviceId, QStringLiteral("dev-9"));
    ScopeOverrides given;
    given.teamId = QStringLiteral("Given Team");
    given.workspaceId = QString(); // empty: falls back
    // The team comes from the override and the workspace from the store, both slugged; the device
    // id is read from the store, and the empty current_user_id shows that this call does not
    // generate a user id the way loadIdentity does.
    const QJsonObject c = currentScopeRecord(store, given);
    QCOMPARE(c.value(QStringLiteral("workspace_id")).toString(), QStringLiteral("stored_ws"));
    QCOMPARE(c.value(QStringLiteral("team_id")).toString(), QStringLiteral("given_team"));
    QCOMPARE(c.value(QStringLiteral("current_device_id")).toString(), QStringLiteral("dev-9"));
    QCOMPARE(c.value(QStringLiteral("current_user_id")).toString(), QString());
}

void TestIdentity::managerIdAdoption()
{
    // Parses a JSON text and returns its top-level object.
    const auto doc = [](const char *json) { return QJsonDocument::fromJson(json).object(); };
    // system.updatedBy wins over system.managerId and is trimmed; a blank one falls through to
    // scope.manager_id, and after that to a top-level manager_id.
    QCOMPARE(managerIdFromDocument(doc(R"({"system":{"updatedBy":" qyuser_m1 ","managerId":"x"}})")), QStringLiteral("qyuser_m1"));
    QCOMPARE(managerIdFromDocument(doc(R"({"system":{"updatedBy":""},"scope":{"manager_id":"m2"}})")), QStringLiteral("m2"));
    QCOMPARE(managerIdFromDocument(doc(R"({"manager_id":"m3"})")), QStringLiteral("m3"));
    // An updatedBy of "local-admin" yields no id, and the managerId beside it is not used instead.
    QVERIFY(!managerIdFromDocument(doc(R"({"system":{"updatedBy":"local-admin","managerId":"m4"}})")));
    QVERIFY(!managerIdFromDocument(doc(R"({})")));

    test::TestProfile profile;
    SettingsStore store(profile.settingsPath());
    const QJsonObject d = doc(R"({"system":{"updatedBy":"qyuser_m1"}})");
    store.writeText(key::userRole, QStringLiteral("manager"));
    QVERIFY(!adoptManagerIdFromDocument(store, d)); // managers keep their own
    store.writeText(key::userRole, QStringLiteral("agent"));
    // An agent with no manager id yet adopts the document's id and stores it.
    QCOMPARE(adoptManagerIdFromDocument(store, d), QStringLiteral("qyuser_m1"));
    QCOMPARE(store.readText(key::managerId), QStringLiteral("qyuser_m1"));
    QVERIFY(!adoptManagerIdFromDocument(store, doc(R"({"system":{"updatedBy":"other"}})"))); // already has one
    QCOMPARE(store.readText(key::managerId), QStringLiteral("qyuser_m1"));
}

void TestIdentity::scopeAccepts_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("requireExplicit");
    QTest::addColumn<bool>("allowUnscoped");
    QTest::addColumn<bool>("allowOwn");
    QTest::addColumn<bool>("accepted");
    // Current scope: workspace "Acme Corp" (acme_corp), team "Support" (support).
    QTest::newRow("other team") << R"({"team_id":"other"})" << false << true << false << false;
    // Team values are compared after slugging, so " SUPPORT " under teamId matches, and a match
    // under any one of several team keys is enough.
    QTest::newRow("same team other spelling") << R"({"teamId":" SUPPORT "})" << false << true << false << true;
    QTest::newRow("one of two teams matches") << R"({"team":"x","workgroup_id":"support"})" << false << true << false << true;
    QTest::newRow("workspace mismatch") << R"({"workspaceId":"Globex","team_id":"support"})" << false << true << false << false;
    // Scope fields are also read from nested meta, range and scope objects, and "acme-corp" slugs
    // to the current acme_corp.
    QTest::newRow("meta workspace") << R"({"meta":{"workspace_id":"acme-corp"}})" << false << true << false << true;
    QTest::newRow("nested scope object") << R"({"meta":{"scope":{"team_id":"other"}}})" << false << true << false << false;
    QTest::newRow("range team") << R"({"range":{"teamId":"support"}})" << false << true << false << true;
    // Scope keys are compared whole against "acme_corp__support".
    QTest::newRow("scope key match") << R"({"usage_scope_key":"acme_corp__support"})" << false << true << false << true;
    QTest::newRow("scope key mismatch") << R"({"scope":{"config_scope_key":"acme_corp__sales"}})" << false << true << false << false;
    // A whitespace-only team slugs to "default" and mismatches, but an empty string counts as no
    // team, which leaves the item unscoped and accepted.
    QTest::newRow("blank team counts as default") << R"({"team_id":"  "})" << false << true << false << false;
    QTest::newRow("empty team is absent") << R"({"team_id":""})" << false << true << false << true;
    QTest::newRow("unscoped, defaults") << R"({"name":"x"})" << false << true << false << true;
    // With explicit scope required, an unscoped item passes only as this seat's device or user,
    // and only when allowCurrentDeviceWhenUnscoped is set; "dev-2" under id is another device.
    QTest::newRow("unscoped, explicit required") << R"({"deviceId":"dev-1"})" << true << true << false << false;
    QTest::newRow("unscoped own device") << R"({"deviceId":"dev-1"})" << true << true << true << true;
    QTest::newRow("unscoped own user") << R"({"seat_user_id":"qyuser_1"})" << true << true << true << true;
    QTest::newRow("unscoped other device") << R"({"id":"dev-2"})" << true << true << true << false;
    // With allowUnscoped off, an unscoped item is rejected unless it names this device and
    // own-device matching is allowed.
    QTest::newRow("unscoped not allowed") << R"({"name":"x"})" << false << false << false << false;
    QTest::newRow("unscoped not allowed, own") << R"({"instance_id":"dev-1"})" << false << false << true << true;
    // A JSON value that is not an object is rejected.
    QTest::newRow("not a record") << R"("text")" << false << true << false << false;
}

void TestIdentity::scopeAccepts()
{
    QFETCH(QString, item);
    QFETCH(bool, requireExplicit);
    QFETCH(bool, allowUnscoped);
    QFETCH(bool, allowOwn);
    QFETCH(bool, accepted);
    IdentityValues me;
    me.workspaceId = QStringLiteral("Acme Corp");
    me.teamId = QStringLiteral("Support");
    me.deviceId = QStringLiteral("dev-1");
    me.userId = QStringLiteral("qyuser_1");
    // Wrapping the row in an array lets the bare string of the last row parse as well; element 0
    // is the value under test.
    const QJsonValue value = QJsonDocument::fromJson("[" + item.toUtf8() + "]").array().at(0);
    ScopeOptions o;
    o.requireExplicitScope = requireExplicit;
    o.allowUnscoped = allowUnscoped;
    o.allowCurrentDeviceWhenUnscoped = allowOwn;
    QCOMPARE(qy::scopeAccepts(value, me, o), accepted);
}

void TestIdentity::filterByScopeKeepsAccepted()
{
    IdentityValues me;
    // Only the team is set, which is enough for the first item to match.
    me.teamId = QStringLiteral("support");
    const QJsonArray list{QJsonObject{{"team_id", "support"}, {"n", 1}}, QJsonObject{{"team_id", "other"}},
                          QJsonObject{{"n", 3}}};
    // Default options also accept the unscoped third item and keep list order, so "n" of the
    // second kept item is 3; requiring explicit scope leaves only the matching first item.
    const QJsonArray kept = filterByScope(list, me);
    QCOMPARE(kept.size(), 2);
    QCOMPARE(kept.at(1).toObject().value(QStringLiteral("n")).toInt(), 3);
    ScopeOptions strict;
    strict.requireExplicitScope = true;
    QCOMPARE(filterByScope(list, me, strict).size(), 1);
}

// Runs the tests with a core application object and no GUI.
QTEST_GUILESS_MAIN(TestIdentity)
#include "TestIdentity.moc"
