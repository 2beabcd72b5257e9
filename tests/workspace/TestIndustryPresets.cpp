/*
 * Checks the built-in industry preset table and the lookup that turns free text into a preset id.
 * presetsData walks every preset, requiring four rubric rows whose weights add to 100 and three
 * red flags, then pins the order of the ids and a few fields of single presets. resolvePresetId is
 * table-driven: each row gives a raw value, a fallback id and the id expected back.
 */
#include "workspace/IndustryPresets.h"
#include "wrap/WrapTemplates.h"

#include <QtTest>

using namespace qy;

class TestIndustryPresets : public QObject
{
    Q_OBJECT
private slots:
    void presetsData();
    void resolvePresetId_data();
    void resolvePresetId();
};

void TestIndustryPresets::presetsData()
{
    // The ids are gathered in table order, so the comparison below checks the order of the presets
    // as well as which ones exist.
    const auto &presets = industryPresets();
    QStringList ids;
    for (const IndustryPreset &p : presets) {
        ids << p.id;
        // Weights are summed as doubles; QCOMPARE on doubles tolerates rounding, so the sum only
        // has to come out close to 100.
        double total = 0;
        for (const auto &r : p.rubric)
            total += r.weight;
        QCOMPARE(total, 100.0);
        QCOMPARE(p.rubric.size(), 4);
        QCOMPARE(p.redFlags.size(), 3);
    }
    QCOMPARE(ids, (QStringList{"general_customer_service", "tech_support", "finance_support", "healthcare_admin",
                               "sales"}));
    const IndustryPreset *finance = findIndustryPreset(u"finance_support");
    QVERIFY(finance);
    // A custom template mode goes together with a built-in template text copied into the preset.
    QCOMPARE(finance->templateMode, QStringLiteral("custom"));
    QCOMPARE(finance->templateText, builtInTemplate(BuiltInTemplate::Zendesk));
    QCOMPARE(finance->department, QStringLiteral("finance"));
    QCOMPARE(findIndustryPreset(u"tech_support")->templateText, builtInTemplate(BuiltInTemplate::ServiceNow));
    QCOMPARE(findIndustryPreset(u"sales")->templateText, builtInTemplate(BuiltInTemplate::Sales));
    // Healthcare keeps the default template mode, so its template text is not checked.
    QCOMPARE(findIndustryPreset(u"healthcare_admin")->templateMode, QStringLiteral("default"));
    QCOMPARE(findIndustryPreset(u"healthcare_admin")->redFlags.at(1).phrase, QStringLiteral("covered for sure"));
    QCOMPARE(findIndustryPreset(u"healthcare_admin")->rubric.at(1).name, QStringLiteral("Privacy + Compliance"));
    // Lookup by id is case-sensitive, so "Sales" finds nothing; resolvePresetId below is the
    // lenient path.
    QVERIFY(!findIndustryPreset(u"Sales"));
}

void TestIndustryPresets::resolvePresetId_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<QString>("expected");
    // Surrounding spaces are trimmed before matching an id, and the fallback goes unused once the
    // value matches.
    QTest::newRow("id") << " sales " << "tech_support" << "sales";
    QTest::newRow("label") << "Tech Support" << "" << "tech_support";
    QTest::newRow("slug") << "tech-support" << "" << "tech_support";
    QTest::newRow("capitals") << "TECH SUPPORT" << "" << "tech_support";
    // Runs of punctuation and underscores collapse into a single separator and are dropped at the
    // edges, so "--Finance!! support__" still resolves to finance_support.
    QTest::newRow("punctuation runs") << "--Finance!! support__" << "" << "finance_support";
    QTest::newRow("label ignoring case") << "general customer service" << "" << "general_customer_service";
    // An unmatched value returns the fallback when the fallback is itself a known id.
    QTest::newRow("nothing -> fallback") << "retail" << "healthcare_admin" << "healthcare_admin";
    // When the fallback is not a known id either, the result is general_customer_service.
    QTest::newRow("bad fallback -> general") << "retail" << "nope" << "general_customer_service";
    // An empty value goes straight to the fallback.
    QTest::newRow("empty") << "" << "sales" << "sales";
}

void TestIndustryPresets::resolvePresetId()
{
    QFETCH(QString, value);
    QFETCH(QString, fallback);
    QFETCH(QString, expected);
    QCOMPARE(qy::resolvePresetId(value, fallback), expected);
}

QTEST_GUILESS_MAIN(TestIndustryPresets)
#include "TestIndustryPresets.moc"
