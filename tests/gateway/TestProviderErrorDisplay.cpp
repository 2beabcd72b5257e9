// How a provider's failure reaches the screen: the error line and the notice
// of the real window show the (bounded) text as written, never as HTML.
#include "app/AppServices.h"
#include "frame/FrameController.h"
#include "gateway/ProviderConfig.h"
#include "screens/MainWindow.h"
#include "store/SettingsKeys.h"
#include "support/GuiHarness.h"
#include "support/LoopbackServer.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <QCoro/QCoroTask>

using namespace qy;
using namespace qy::testgui;

namespace {

const QByteArray kErrorPage = "<html><body><h1>502 Bad Gateway</h1><p>upstream <b>down</b> "
                              "<a href=\"https://evil.example\">retry</a></p></body></html>";

template <typename T = QWidget>
T *find(QWidget &w, const char *name)
{
    auto *found = w.findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning("widget %s not found", name);
    return found;
}

// Every label of the window, on every screen it can show.
QStringList richLabels(MainWindow &w)
{
    QStringList out;
    for (QLabel *l : w.findChildren<QLabel *>())
        if (l->textFormat() != Qt::PlainText)
            out.append(l->objectName() + QStringLiteral(": ") + l->text().left(60));
    return out;
}

} // namespace

class TestProviderErrorDisplay : public QObject
{
    Q_OBJECT
private slots:
    void htmlErrorPageShownAsWritten();
    void everyLabelIsPlainText();
};

void TestProviderErrorDisplay::htmlErrorPageShownAsWritten()
{
    Harness h;
    test::LoopbackServer server;
    QVERIFY(server.listen());
    server.setResponse("/gw", test::CannedResponse::text(502, kErrorPage, "text/html"));
    h.services();
    MainWindow &w = h.window();
    auto nav = w.frame().requestScreen(Screen::Admin);
    QCoro::waitFor(nav);
    QCOMPARE(w.frame().screen(), Screen::Admin);

    // Configured the way the administrator would, then "Test configuration".
    ProviderConfigController *config = h.ctx.providerConfig;
    config->setKeyState(QStringLiteral("secure"));
    config->setProvider(QStringLiteral("custom"));
    config->setBaseUrl(server.baseUrl() + QStringLiteral("/gw"));
    config->setApiKey(QStringLiteral("sk-display-1"));
    QTest::mouseClick(find<QPushButton>(w, "testConfigurationButton"), Qt::LeftButton);
    QTRY_VERIFY(!w.frame().errorLine().isEmpty());

    auto *error = find<QLabel>(w, "errorText");
    QCOMPARE(error->textFormat(), Qt::PlainText);
    QVERIFY2(error->text().contains(QString::fromUtf8(kErrorPage)), qPrintable(error->text()));
    QCOMPARE(error->text(), w.frame().errorLine());
    saveScreenshot(&w, QStringLiteral("provider-html-error"));

    // A notice carrying the provider's text (other providers' failures read
    // "Uh oh — {message}") shows it as written, in the pill and its tooltip.
    w.frame().notify(QStringLiteral("danger"), QStringLiteral("Uh oh — ") + QString::fromUtf8(kErrorPage));
    auto *notice = find<QLabel>(w, "noticePill");
    QTRY_VERIFY(notice->isVisible());
    QCOMPARE(notice->textFormat(), Qt::PlainText);
    QVERIFY2(notice->text().startsWith(QStringLiteral("Uh oh — <html><body><h1>")), qPrintable(notice->text()));
    const QString tip = notice->toolTip();
    QVERIFY2(!tip.contains(QLatin1String("<h1>")) && tip.contains(QLatin1String("&lt;h1&gt;")), qPrintable(tip));

    // A very long outside text goes into the line as plain text (no rich-text
    // document is built for it, which is what made 200 KB take most of a second).
    const QString huge = QStringLiteral("<table>") + QString(200 * 1024, QLatin1Char('x')) + QStringLiteral("</table>");
    w.frame().showError(huge);
    QCOMPARE(error->textFormat(), Qt::PlainText);
    QCOMPARE(error->text(), huge);
}

void TestProviderErrorDisplay::everyLabelIsPlainText()
{
    Harness h;
    h.store->writeText(key::userRole, QStringLiteral("manager"));
    h.services();
    MainWindow &w = h.window();
    for (Screen s : {Screen::Agent, Screen::Manager, Screen::Admin}) {
        auto nav = w.frame().requestScreen(s);
        QCoro::waitFor(nav);
        QCOMPARE(w.frame().screen(), s);
        QVERIFY2(richLabels(w).isEmpty(), qPrintable(richLabels(w).join(QLatin1String(" | "))));
    }
}

QTEST_MAIN(TestProviderErrorDisplay)
#include "TestProviderErrorDisplay.moc"
