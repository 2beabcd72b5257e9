/*
 * Checks insecureEndpointMessage against a table of URLs, where an empty message means the
 * endpoint is accepted. By the rows, https passes in any letter case and with surrounding spaces.
 * Plain http passes only for loopback hosts: any 127.x address, [::1] and localhost in any case.
 * An empty URL is accepted here so that other checks can reject it.
 */
#include "security/EndpointSafety.h"

#include <QtTest>

using namespace qy;

class TestEndpointSafety : public QObject
{
    Q_OBJECT
private slots:
    void endpointMustBeHttps_data();
    void endpointMustBeHttps();
};

void TestEndpointSafety::endpointMustBeHttps_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("https") << "https://ai.example.com/v1/chat" << true;
    QTest::newRow("https upper case") << " HTTPS://AI.example.com/v1 " << true;
    QTest::newRow("empty is left to other checks") << "" << true;
    QTest::newRow("http remote") << "http://ai.example.com/v1/chat" << false;
    QTest::newRow("http private address") << "http://10.0.0.5:8080/v1" << false;
    QTest::newRow("http loopback") << "http://127.0.0.1:8080/v1" << true;
    QTest::newRow("http loopback range") << "http://127.12.0.9/v1" << true;
    QTest::newRow("http ipv6 loopback") << "http://[::1]:9000/v1" << true;
    QTest::newRow("http localhost") << "http://LocalHost:11434/v1" << true;
    // A host that only begins with localhost is a different domain, so that prefix must not count
    // as loopback.
    QTest::newRow("localhost look-alike") << "http://localhost.evil.example/v1" << false;
    QTest::newRow("no scheme") << "ai.example.com/v1" << false;
    QTest::newRow("other scheme") << "ftp://ai.example.com/v1" << false;
}

void TestEndpointSafety::endpointMustBeHttps()
{
    QFETCH(QString, url);
    QFETCH(bool, accepted);
    // Only whether a message exists is compared, not its wording.
    QCOMPARE(insecureEndpointMessage(url).isEmpty(), accepted);
}

QTEST_GUILESS_MAIN(TestEndpointSafety)
#include "TestEndpointSafety.moc"
