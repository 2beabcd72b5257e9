#include "gateway/ProviderConfig.h"
#include "gateway/ProviderSettingsForm.h"
#include "security/EndpointSafety.h"
#include "support/LoopbackServer.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

using namespace qy;
using qy::test::CannedResponse;
using qy::test::LoopbackServer;

class TestProviderSettingsForm : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void labelsFollowProvider_data();
    void labelsFollowProvider();
    void editsReachController();
    void buttonsAndViewOnlyMarks();
    void testButtonRunsTheTest();
    void azureFetchButton();
    void saveRefusedForPlainHttpEndpoint();
    void labelsArePlainText();

private:
    template<typename T>
    T *find(const char *name)
    {
        T *w = m_form->findChild<T *>(QString::fromLatin1(name));
        if (!w)
            qWarning("widget %s not found", name);
        return w;
    }
    QStringList pillTexts()
    {
        QStringList out;
        for (const char *n : {"configStatusPill", "endpointKindPill", "fetchedModelsPill"})
            if (auto *l = m_form->findChild<QLabel *>(QString::fromLatin1(n)))
                out.append(l->text());
        return out;
    }

    LoopbackServer m_server;
    QNetworkAccessManager m_nam;
    std::unique_ptr<ProviderGateway> m_gateway;
    std::unique_ptr<ProviderConfigController> m_ctl;
    std::unique_ptr<ProviderSettingsForm> m_form;
};

void TestProviderSettingsForm::initTestCase()
{
    QVERIFY(m_server.listen());
    DeploymentSettings s;
    s.openaiApiBase = s.geminiApiBase = s.anthropicApiBase = m_server.baseUrl();
    m_gateway = std::make_unique<ProviderGateway>(&m_nam, s);
}

void TestProviderSettingsForm::init()
{
    m_server.clearRequests();
    m_server.clearResponses();
    m_ctl = std::make_unique<ProviderConfigController>(m_gateway.get(), nullptr, nullptr);
    m_form = std::make_unique<ProviderSettingsForm>(m_ctl.get());
    m_form->show();
}

void TestProviderSettingsForm::cleanup()
{
    m_form.reset();
    m_ctl.reset();
}

void TestProviderSettingsForm::labelsFollowProvider_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("keyState");
    QTest::addColumn<QStringList>("labels"); // base URL, key, model
    QTest::addColumn<QString>("keyPlaceholder");
    QTest::addColumn<int>("helpPanels");
    QTest::newRow("openai loading") << 0 << "unknown" << QStringList{"Base URL", "Company AI API key", "Model"}
                                    << "Loading secure API key..." << 0;
    QTest::newRow("anthropic") << 2 << "secure" << QStringList{"Base URL", "Anthropic API Key", "Claude Model"} << "sk-ant-..." << 1;
    QTest::newRow("custom") << 3 << "missing"
                            << QStringList{"Base URL / Endpoint", "API Key / Access Token", "Model / Deployment Name (Optional)"}
                            << "API key, token, or access token" << 3;
}

void TestProviderSettingsForm::labelsFollowProvider()
{
    QFETCH(int, index);
    QFETCH(QString, keyState);
    QFETCH(QStringList, labels);
    QFETCH(QString, keyPlaceholder);
    QFETCH(int, helpPanels);
    m_form->setKeyState(keyState);
    auto *choice = find<QComboBox>("providerChoice");
    QCOMPARE(choice->count(), 4);
    QCOMPARE(choice->itemText(3), QStringLiteral("Custom (Enterprise / Internal AI)"));
    choice->setCurrentIndex(index);
    const QList<QWidget *> inputs{find<QLineEdit>("providerBaseUrl"), find<QLineEdit>("providerApiKey"),
                                  find<QComboBox>("providerModel")};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(inputs[i]->accessibleName(), labels[i]);
        // The visible label is the input's buddy and reads the same.
        bool found = false;
        for (QLabel *l : m_form->findChildren<QLabel *>())
            if (l->buddy() == inputs[i]) {
                QCOMPARE(l->text(), labels[i]);
                found = true;
            }
        QVERIFY(found);
    }
    QCOMPARE(find<QLineEdit>("providerApiKey")->placeholderText(), keyPlaceholder);
    QCOMPARE(find<QLineEdit>("providerApiKey")->echoMode(), QLineEdit::Password);
    QCOMPARE(m_form->findChildren<QPlainTextEdit *>().size(), helpPanels);
    QCOMPARE(find<QPushButton>("autoFetchModelsButton")->isVisible(), index == 3);
}

void TestProviderSettingsForm::editsReachController()
{
    QTest::keyClicks(find<QLineEdit>("providerBaseUrl"), QStringLiteral("https://gw.example/x"));
    QCOMPARE(m_ctl->baseUrl(), QStringLiteral("https://gw.example/x"));
    QTest::keyClicks(find<QLineEdit>("providerApiKey"), QStringLiteral("sk-1"));
    QCOMPARE(m_ctl->apiKey(), QStringLiteral("sk-1"));
    auto *model = find<QComboBox>("providerModel");
    QCOMPARE(model->currentText(), QStringLiteral("gpt-5-nano"));
    QCOMPARE(model->count(), 36);
    model->setEditText(QStringLiteral("my-deployment"));
    QCOMPARE(m_ctl->model(), QStringLiteral("my-deployment"));
    find<QComboBox>("providerDetail")->setCurrentIndex(2);
    QCOMPARE(m_ctl->detail(), QStringLiteral("detailed"));
    // The key store loading a key shows it in the (masked) field.
    m_form->setApiKey(QStringLiteral("sk-loaded"));
    QCOMPARE(find<QLineEdit>("providerApiKey")->text(), QStringLiteral("sk-loaded"));

    // A value set through the accessibility interface (screen readers, voice
    // input) reaches the controller like typing does.
    for (const char *name : {"providerBaseUrl", "providerApiKey"}) {
        QAccessibleInterface *field = QAccessible::queryAccessibleInterface(find<QLineEdit>(name));
        QVERIFY(field);
        field->setText(QAccessible::Value, QStringLiteral("https://a11y.example/v1"));
    }
    QCOMPARE(m_ctl->baseUrl(), QStringLiteral("https://a11y.example/v1"));
    QCOMPARE(m_ctl->apiKey(), QStringLiteral("https://a11y.example/v1"));
}

void TestProviderSettingsForm::buttonsAndViewOnlyMarks()
{
    QSignalSpy saves(m_form.get(), &ProviderSettingsForm::saveRequested);
    QSignalSpy clears(m_form.get(), &ProviderSettingsForm::clearKeyRequested);
    const QStringList allowed{"saveConfigurationButton", "clearSavedApiKeyButton", "testConfigurationButton"};
    for (const QString &name : allowed) {
        auto *b = m_form->findChild<QPushButton *>(name);
        QVERIFY(b);
        QCOMPARE(b->property("quillViewOnlyAllowed").toBool(), true);
        QCOMPARE(b->accessibleName(), b->text());
    }
    QCOMPARE(find<QPushButton>("saveConfigurationButton")->text(), QStringLiteral("Save configuration"));
    QCOMPARE(find<QPushButton>("clearSavedApiKeyButton")->text(), QStringLiteral("Clear saved API key"));
    QVERIFY(!find<QPushButton>("autoFetchModelsButton")->property("quillViewOnlyAllowed").toBool());
    QCOMPARE(find<QWidget>("providerFieldGrid")->property("quillAgentLocalAdminConfig").toBool(), true);
    QTest::mouseClick(find<QPushButton>("saveConfigurationButton"), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>("clearSavedApiKeyButton"), Qt::LeftButton);
    QCOMPARE(saves.size(), 1);
    QCOMPARE(clears.size(), 1);
    QCOMPARE(pillTexts(), QStringList{"Not saved"});
}

void TestProviderSettingsForm::testButtonRunsTheTest()
{
    m_server.setResponse("/v1/responses", CannedResponse::json(200, QByteArray(R"({"output_text":"OK"})")).withDelay(150));
    m_form->setKeyState(QStringLiteral("secure"));
    m_form->setApiKey(QStringLiteral("sk-1"));
    auto *test = find<QPushButton>("testConfigurationButton");
    QTest::mouseClick(test, Qt::LeftButton);
    QCOMPARE(test->text(), QStringLiteral("Testing..."));
    QVERIFY(!test->isEnabled());
    QCOMPARE(pillTexts(), QStringList{"Testing configuration..."});
    QTRY_COMPARE(test->text(), QStringLiteral("Test configuration"));
    QVERIFY(test->isEnabled());
    QCOMPARE(pillTexts(), QStringList{"Configuration valid"});
    QCOMPARE(m_server.requestCount(), 1);
}

void TestProviderSettingsForm::azureFetchButton()
{
    m_server.setResponse("/openai/deployments",
                         CannedResponse::json(200, QByteArray(R"({"data":[{"id":"d1"},{"id":"d2"}]})")).withDelay(300));
    find<QComboBox>("providerChoice")->setCurrentIndex(3);
    auto *fetch = find<QPushButton>("autoFetchModelsButton");
    QVERIFY(fetch->isVisible());
    QVERIFY(!fetch->isEnabled()); // key and endpoint still blank
    m_form->setKeyState(QStringLiteral("secure"));
    QTest::keyClicks(find<QLineEdit>("providerApiKey"), QStringLiteral("k"));
    QTest::keyClicks(find<QLineEdit>("providerBaseUrl"), m_server.baseUrl() + QStringLiteral("/x.openai.azure.com"));
    // The typed endpoint is fetched once, after the typing has rested - not
    // once per keystroke with a half-typed address.
    QCOMPARE(m_server.requestCount(), 0);
    QCOMPARE(fetch->text(), QStringLiteral("Auto Fetch Models"));
    QTRY_COMPARE(fetch->text(), QStringLiteral("Fetching models..."));
    QVERIFY(!fetch->isEnabled());
    QTRY_COMPARE(fetch->text(), QStringLiteral("Auto Fetch Models"));
    QVERIFY(fetch->isEnabled());
    QCOMPARE(m_server.requestCount(), 1);
    QCOMPARE(pillTexts(), (QStringList{"Not saved", "Endpoint: azure", "2 fetched models"}));
    auto *model = find<QComboBox>("providerModel");
    QCOMPARE(model->itemText(model->count() - 1), QStringLiteral("d2"));
    const auto before = m_server.requestCount();
    QTest::mouseClick(fetch, Qt::LeftButton);
    QVERIFY(!fetch->isEnabled());
    QTRY_COMPARE(fetch->text(), QStringLiteral("Auto Fetch Models"));
    QCOMPARE(m_server.requestCount(), before + 1);
    find<QComboBox>("providerChoice")->setCurrentIndex(0);
    QCOMPARE(model->count(), 36);
    QVERIFY(!fetch->isVisible());
}

// "Save configuration" with a plain-http company endpoint stops in the form:
// the key store never sees the request.
void TestProviderSettingsForm::saveRefusedForPlainHttpEndpoint()
{
    QSignalSpy saves(m_form.get(), &ProviderSettingsForm::saveRequested);
    QSignalSpy errors(m_ctl.get(), &ProviderConfigController::errorChanged);
    find<QComboBox>("providerChoice")->setCurrentIndex(3);
    auto *url = find<QLineEdit>("providerBaseUrl");
    QTest::keyClicks(url, QStringLiteral("http://ai.example.com/v1/chat"));
    QTest::mouseClick(find<QPushButton>("saveConfigurationButton"), Qt::LeftButton);
    QCOMPARE(saves.size(), 0);
    QCOMPARE(errors.last().first().toString(), insecureEndpointMessage(u"http://ai.example.com/v1/chat"));
    QCOMPARE(pillTexts().first(), QStringLiteral("Configuration failed"));
    url->clear();
    QTest::keyClicks(url, QStringLiteral("https://ai.example.com/v1/chat"));
    QTest::mouseClick(find<QPushButton>("saveConfigurationButton"), Qt::LeftButton);
    QCOMPARE(saves.size(), 1);
}

// Labels show what they are given as written: an endpoint's HTML error page in
// a pill or label must not be rendered (or laid out as a document).
void TestProviderSettingsForm::labelsArePlainText()
{
    find<QComboBox>("providerChoice")->setCurrentIndex(3);
    m_form->setKeyState(QStringLiteral("secure"));
    m_form->setApiKey(QStringLiteral("k"));
    const QList<QLabel *> labels = m_form->findChildren<QLabel *>();
    QVERIFY(labels.size() >= 10);
    for (QLabel *l : labels)
        QVERIFY2(l->textFormat() == Qt::PlainText, qPrintable(l->objectName() + QLatin1Char(' ') + l->text()));
}

QTEST_MAIN(TestProviderSettingsForm)
#include "TestProviderSettingsForm.moc"
