#include "host/DeploymentSettings.h"
#include "host/HostServices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace qy;

class TestHostServices : public QObject
{
    Q_OBJECT
private slots:
    void openerAllowList_data();
    void openerAllowList();
    void joinUsesPlatformSeparator();
    void deploymentSettingsLayers();
    void deploymentSettingsBadFile();
};

void TestHostServices::openerAllowList_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("opened");
    QTest::newRow("https") << "https://example.com/kb/1" << true;
    QTest::newRow("http upper-case scheme") << "HTTP://example.com" << true;
    QTest::newRow("mailto") << "mailto:it@example.com" << true;
    QTest::newRow("tel") << "tel:+15551234567" << true;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("ftp") << "ftp://example.com/x" << false;
    QTest::newRow("no scheme") << "example.com" << false;
    QTest::newRow("empty") << "" << false;
}

void TestHostServices::openerAllowList()
{
    QFETCH(QString, url);
    QFETCH(bool, opened);
    QStringList launched;
    ExternalOpener opener([&](const QUrl &u) {
        launched.append(u.toString());
        return true;
    });
    const QString error = opener.openUrl(url);
    QCOMPARE(error.isEmpty(), opened);
    QCOMPARE(launched.size(), opened ? 1 : 0);
    // A launcher that fails is reported, not taken as success.
    ExternalOpener failing([](const QUrl &) { return false; });
    QCOMPARE(failing.openUrl(url).isEmpty(), false);
}

void TestHostServices::joinUsesPlatformSeparator()
{
    const QString joined = paths::join({QStringLiteral("a"), QString(), QStringLiteral("b"), QStringLiteral("c.txt")});
    QCOMPARE(joined, QDir::toNativeSeparators(QStringLiteral("a/b/c.txt")));
}

void TestHostServices::deploymentSettingsLayers()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quillary-deployment.json"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(R"({"teamServiceUrl":"https://team.example","vaultPassword":"from-file","openaiApiBase":42})");
    }
    QProcessEnvironment env;
    env.insert(QStringLiteral("QUILLARY_VAULT_PASSWORD"), QStringLiteral("from-env"));
    env.insert(QStringLiteral("QUILLARY_GEMINI_API_BASE"), QStringLiteral("http://127.0.0.1:9"));
    const DeploymentSettings s = DeploymentSettings::load(path, env);
    QCOMPARE(s.teamServiceUrl, QStringLiteral("https://team.example"));
    QCOMPARE(s.vaultPassword, QStringLiteral("from-env"));           // environment wins
    QCOMPARE(s.openaiApiBase, QStringLiteral("https://api.openai.com")); // wrong type ignored
    QCOMPARE(s.geminiApiBase, QStringLiteral("http://127.0.0.1:9"));
    QCOMPARE(s.fallbackLabel, QStringLiteral("Tinsel harbor sealed cache phrase rev seven"));
    QVERIFY(s.loadProblem.isEmpty());
    // No file: defaults.
    const DeploymentSettings d = DeploymentSettings::load(dir.filePath(QStringLiteral("missing.json")), {});
    QCOMPARE(d.vaultPassword, QStringLiteral("brindle-moss-key-04"));
    QVERIFY(d.teamServiceUrl.isEmpty());
}

void TestHostServices::deploymentSettingsBadFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quillary-deployment.json"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("{not json");
    f.close();
    const DeploymentSettings s = DeploymentSettings::load(path, {});
    QVERIFY(!s.loadProblem.isEmpty());
    QVERIFY(!s.loadProblem.contains(QStringLiteral("brindle"))); // never echoes secrets
    QCOMPARE(s.vaultPassword, QStringLiteral("brindle-moss-key-04"));
}

QTEST_GUILESS_MAIN(TestHostServices)
#include "TestHostServices.moc"
