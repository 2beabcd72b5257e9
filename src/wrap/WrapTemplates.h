#pragma once
// The wrap configuration's built-in data: ticket templates, writing styles and
// industry presets, plus the small pure operations the administration screen
// and the managed configuration use on them. The AI is always asked for the
// same five sections; a template only changes how they are laid out.

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace qy {

// ---- templates ------------------------------------------------------------

enum class BuiltInTemplate { Default, Zendesk, ServiceNow, Minimal, Sales };

// Lines joined with single line breaks, no trailing line break.
QString builtInTemplate(BuiltInTemplate which);
inline QString defaultTemplate() { return builtInTemplate(BuiltInTemplate::Default); }

// The eight placeholders in replacement order, and the one-line list shown
// under "Supported placeholders".
QStringList templatePlaceholders();
QString supportedPlaceholdersLine();

inline const QString templateModeDefault = QStringLiteral("default");
inline const QString templateModeCustom = QStringLiteral("custom");

// The template used for layout: the text when the mode is "custom" and the
// text is not blank; the default template otherwise (a stored text is
// ignored in default mode).
QString activeTemplate(QStringView mode, QStringView text);

// The wrap configuration as stored (quill_detail, quill_outputTemplateMode,
// quill_outputTemplateText, quill_wrapStyleInstructions, quill_industryPreset,
// quill_policyText), with its defaults.
struct WrapConfig
{
    QString detail = QStringLiteral("medium");
    QString templateMode = QStringLiteral("default");
    QString templateText = defaultTemplate();
    QString styleInstructions;
    QString industryPreset = QStringLiteral("general_customer_service");
    QString policyText;
};

// Template buttons of the administration screen. The four template buttons
// replace the template text and keep the mode; "Use Custom" switches the mode
// to custom and keeps the text. Each changes exactly one setting, which the
// caller writes at once.
enum class TemplateAction { LoadDefault, ZendeskStyle, ServiceNowStyle, MinimalNote, UseCustom };
struct TemplateButton
{
    TemplateAction action;
    QString label; // "Load Default", "Zendesk Style", ...
};
QList<TemplateButton> templateButtons();
WrapConfig applyTemplateAction(WrapConfig config, TemplateAction action);

// ---- writing styles -------------------------------------------------------

struct WritingStyle
{
    QString label; // button text
    QString text;  // copied into the style instructions ("" for "Clear Style")
};
// "Professional", "Concise", "Technical", "Compliance-Focused", "Clear Style".
QList<WritingStyle> writingStyles();
// Sets the style instructions to the button's text; unknown labels change nothing.
WrapConfig applyWritingStyle(WrapConfig config, QStringView buttonLabel);

// ---- industry presets -----------------------------------------------------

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
