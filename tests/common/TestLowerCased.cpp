// lowerCased: the linear lower-casing used on pasted and provider text must
// give exactly what QString::toLower() gives.
#include "common/JsText.h"
#include "transcript/PasteCleanup.h"
#include "transcript/PasteLineFacts.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace qy;

class TestLowerCased : public QObject
{
    Q_OBJECT
private slots:
    void everyCodePoint();
    void samples_data();
    void samples();
    void randomTexts();
    void loneSurrogatesKept();
    void dottedCapitalILines();
};

// Each code point on its own, lone surrogates included.
void TestLowerCased::everyCodePoint()
{
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        const QString s = QString::fromUcs4(&cp, 1);
        if (lowerCased(s) != s.toLower())
            QFAIL(qPrintable(QStringLiteral("U+%1").arg(quint32(cp), 4, 16, QLatin1Char('0'))));
    }
    for (char16_t u = 0xD800; u <= 0xDFFF; ++u) {
        const QString s(QChar{u});
        QCOMPARE(lowerCased(s), s.toLower());
    }
}

void TestLowerCased::samples_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("lower");
    QTest::newRow("ascii") << "Refund CASE-12 OK" << "refund case-12 ok";
    QTest::newRow("already lower, shared") << "plain text" << "plain text";
    QTest::newRow("dotted capital I") << QStringLiteral("İSTANBUL İ") << QStringLiteral("i\u0307stanbul i\u0307");
    QTest::newRow("kelvin and sigma") << QStringLiteral("\u212A ΣΑΣ") << QStringLiteral("k σασ");
    QTest::newRow("deseret pair") << QStringLiteral("\U00010400x") << QStringLiteral("\U00010428x");
    const QString lone(QChar(char16_t(0xD800)));
    QTest::newRow("lone high surrogate before ascii") << lone + QStringLiteral("A") << lone + QStringLiteral("a");
    QTest::newRow("empty") << "" << "";
}

void TestLowerCased::samples()
{
    QFETCH(QString, text);
    QFETCH(QString, lower);
    QCOMPARE(lowerCased(text), lower);
    QCOMPARE(lowerCased(text), text.toLower());
}

// Mixed scripts, pairs and U+0130 in random order.
void TestLowerCased::randomTexts()
{
    QRandomGenerator rng(20250131);
    const char32_t pool[] = {U'A', U'z', U'Ä', U'İ', U'ı', U'Σ', U'ς', U'Ω', U'\u212A', U'\u1E9E', U'\U00010400',
                             U'\U0001E900', U'\U0001F600', U'Ǆ', U'ǅ', U' ', U'\n', U'7'};
    for (int round = 0; round < 500; ++round) {
        QString s;
        const int n = rng.bounded(1, 80);
        for (int i = 0; i < n; ++i)
            s.append(QString::fromUcs4(&pool[rng.bounded(int(std::size(pool)))], 1));
        QCOMPARE(lowerCased(s), s.toLower());
    }
}

// A broken pair is kept as it is. (QString::toLower turns it into U+FFFD, but
// only when it comes after a character that changed - not a rule to copy.)
void TestLowerCased::loneSurrogatesKept()
{
    const QChar high(char16_t(0xD83D)), low(char16_t(0xDC00));
    const QString s = QStringLiteral("A") + high + high + QStringLiteral("İ") + low + QStringLiteral("B");
    QCOMPARE(lowerCased(s), QStringLiteral("a") + high + high + QStringLiteral("i\u0307") + low + QStringLiteral("b"));
    // Where toLower leaves them alone, both agree.
    const QString untouched = high + QStringLiteral("a") + low;
    QCOMPARE(lowerCased(untouched), untouched.toLower());
}

// The lines that made the old lower-casing quadratic still score and clean
// as before (and finish: see BenchPastePipeline for the timing).
void TestLowerCased::dottedCapitalILines()
{
    const QString line = QStringLiteral("İ").repeated(200000) + QStringLiteral(" REFUND failed? no");
    QCOMPARE(lowerCased(line).size(), 400000 + 18);
    QCOMPARE(evidenceScore(line), evidenceScore(QStringLiteral("x REFUND failed? no")) - 1);
    const PasteCleanupResult r = preparePaste(line);
    QCOMPARE(r.originalText, line);
}

QTEST_APPLESS_MAIN(TestLowerCased)
#include "TestLowerCased.moc"
