#pragma once
// The wrap configuration's built-in data: ticket templates and writing styles,
// plus the small pure operations the administration screen and the managed
// configuration use on them. The AI is always asked for the same five
// sections; a template only changes how they are laid out. The industry
// presets that bundle a template, a style and a QA rubric live in
// workspace/IndustryPresets.h.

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

} // namespace qy
