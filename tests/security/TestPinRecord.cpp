/*
 * Tests the PIN and recovery-code records: each makeRecord call gets a fresh salt, surrounding
 * whitespace is ignored on both the stored and the answered side, and any record that does not
 * parse verifies nothing.
 */
#include "security/PinRecord.h"

#include <QRegularExpression>
#include <QtTest>

using namespace qy;

class TestPinRecord : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip();
    void verify_data();
    void verify();
    void malformedRecordsNeverVerify_data();
    void malformedRecordsNeverVerify();
    void recoveryCode();
};

void TestPinRecord::roundTrip()
{
    // The same PIN with and without spaces gives two different records that both verify, so
    // trimming happens before hashing and the salt differs on each call.
    const QString a = pin::makeRecord(QStringLiteral(" 2468 "));
    const QString b = pin::makeRecord(QStringLiteral("2468"));
    QVERIFY(pin::isRecord(a));
    QVERIFY(!a.contains(QStringLiteral("2468")));
    QVERIFY(a != b); // a fresh salt every time
    QVERIFY(pin::verify(a, QStringLiteral("2468")));
    QVERIFY(pin::verify(b, QStringLiteral(" 2468\t")));
    // A whitespace-only PIN produces an empty string instead of a record.
    QCOMPARE(pin::makeRecord(QStringLiteral("   ")), QString());
}

void TestPinRecord::verify_data()
{
    QTest::addColumn<QString>("pin");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("ok");
    QTest::newRow("same") << "Secret9" << "Secret9" << true;
    QTest::newRow("trimmed answer") << "Secret9" << "  Secret9 " << true;
    // Only whitespace is forgiven; letter case must match exactly.
    QTest::newRow("case-sensitive") << "Secret9" << "secret9" << false;
    QTest::newRow("wrong") << "Secret9" << "Secret8" << false;
    QTest::newRow("empty answer") << "Secret9" << "" << false;
    // The same non-ASCII text must verify against its own record.
    QTest::newRow("non-ASCII") << "Pässwörd" << "Pässwörd" << true;
}

void TestPinRecord::verify()
{
    QFETCH(QString, pin);
    QFETCH(QString, answer);
    QFETCH(bool, ok);
    QCOMPARE(pin::verify(pin::makeRecord(pin), answer), ok);
}

void TestPinRecord::malformedRecordsNeverVerify_data()
{
    QTest::addColumn<QString>("record");
    QTest::newRow("empty") << "";
    QTest::newRow("plain text") << "1234";
    // These rows break, one at a time, the prefix, the iteration count and the hash length of the
    // "pbkdf2-sha256$iterations$salt$hash" layout seen here.
    QTest::newRow("wrong prefix") << "md5$1$abc$def";
    QTest::newRow("bad iterations") << "pbkdf2-sha256$0$AAAA$AAAA";
    QTest::newRow("short hash") << "pbkdf2-sha256$1000$AAAAAAAAAAAAAAAAAAAAAA==$AAAA";
}

void TestPinRecord::malformedRecordsNeverVerify()
{
    QFETCH(QString, record);
    QVERIFY(!pin::verify(record, QStringLiteral("1234")));
}

void TestPinRecord::recoveryCode()
{
    const QString code = pin::newRecoveryCode();
    // A recovery code is 64 uppercase hexadecimal characters, and two calls must differ.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{64}$")).match(code).hasMatch());
    QVERIFY(code != pin::newRecoveryCode());
    const QString record = pin::makeRecoveryRecord(code);
    // Recovery answers are accepted in lower case and with surrounding spaces, but a 63-character
    // prefix of the code is refused.
    QVERIFY(pin::verifyRecovery(record, code.toLower()));
    QVERIFY(pin::verifyRecovery(record, QStringLiteral("  ") + code + QStringLiteral(" ")));
    QVERIFY(!pin::verifyRecovery(record, code.left(63)));
}

QTEST_GUILESS_MAIN(TestPinRecord)
#include "TestPinRecord.moc"
