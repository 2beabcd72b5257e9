/*
 * Table-driven test of normalizePolicyText. Each row gives an input and the exact expected output,
 * covering NUL removal, CRLF, collapsing horizontal whitespace, capping line-feed runs at two, and
 * which characters are trimmed at the ends.
 */
#include "common/PolicyText.h"

#include <QtTest>

using namespace qy;

class TestPolicyText : public QObject
{
    Q_OBJECT
private slots:
    void normalize_data();
    void normalize();
};

void TestPolicyText::normalize_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QString withNul = QStringLiteral("a");
    // The NUL is appended as a QChar, because a char literal containing \0 would end early when
    // converted.
    withNul.append(QChar(0)).append(QStringLiteral("b"));
    QTest::newRow("NUL deleted") << withNul << "ab";
    QTest::newRow("CRLF") << "Line 1\r\nLine 2\r\n" << "Line 1\nLine 2";
    QTest::newRow("tabs, FF, VT, spaces become one space") << "a\t \x0b\x0c  b\tc" << "a b c";
    QTest::newRow("three or more line feeds become two") << "a\n\n\nb\n\n\n\n\nc\n\nd\ne" << "a\n\nb\n\nc\n\nd\ne";
    QTest::newRow("CR between line feeds") << "a\r\n\r\n\r\n\r\nb" << "a\n\nb";
    // The space line is not a line feed, so the single break before it stays and only the later
    // run of three is capped at two.
    QTest::newRow("space breaks a line-feed run") << "a\n \n\n\nb" << "a\n \n\nb";
    QTest::newRow("NBSP is kept inside, trimmed at ends") << "\u00A0a\u00A0\u00A0b\u3000\uFEFF" << "a\u00A0\u00A0b";
    QTest::newRow("U+0085 is not trimmed") << "\u0085a" << "\u0085a";
    QTest::newRow("whitespace only") << " \t\r\n\x0b " << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("non-ASCII untouched") << "Erstattung  über 50 €\t日本" << "Erstattung über 50 € 日本";
}

void TestPolicyText::normalize()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(normalizePolicyText(in), out);
}

QTEST_GUILESS_MAIN(TestPolicyText)
#include "TestPolicyText.moc"
