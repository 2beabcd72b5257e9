#pragma once
// The industry presets: for each kind of support team a department label, a
// ticket template and writing style, and a QA rubric with its red-flag rules,
// chosen together by id (the wrap configuration's industryPreset).

#include <QList>
#include <QString>
#include <QStringView>

namespace qy {

// A preset's QA rubric item and red-flag rule as data; the QA model gives each
// a fresh id when a preset is applied.
struct PresetRubricItem
{
    QString name;
    double weight = 0;
    QString description;
};
struct PresetRedFlag
{
    QString phrase;
    QString severity; // "low", "medium", "high"
    QString category;
    QString guidance;
};

struct IndustryPreset
{
    QString id;
    QString label;
    QString department;
    QString templateMode; // "default" or "custom"
    QString templateText;
    QString styleInstructions;
    QList<PresetRubricItem> rubric; // weights total 100
    QList<PresetRedFlag> redFlags;
};

inline const QString defaultPresetId = QStringLiteral("general_customer_service");

// In menu order: general_customer_service, tech_support, finance_support,
// healthcare_admin, sales.
const QList<IndustryPreset> &industryPresets();
// nullptr for an unknown id (exact match).
const IndustryPreset *findIndustryPreset(QStringView id);

// A valid preset id for a value that may be an id, a slug-like spelling or a
// label in any case; the fallback when nothing matches (and
// "general_customer_service" when the fallback isn't a preset id either).
QString resolvePresetId(QStringView value, QStringView fallback = defaultPresetId);

} // namespace qy
