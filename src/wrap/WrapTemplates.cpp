/*
 * Supplies the built-in ticket templates, the placeholder list, the choice between the stored and
 * the default template, and the administration buttons for templates and writing styles. Templates
 * are built as line lists joined with newlines. applyTemplateAction and applyWritingStyle take a
 * WrapConfig by value and return a changed copy, which the caller then stores.
 */
#include "wrap/WrapTemplates.h"

#include "common/JsText.h"

namespace qy {

namespace {

// Each literal is read as UTF-8, and an empty string adds a blank line: {"A", "", "B"} gives
// "A\n\nB", with no trailing newline.
QString joinLines(std::initializer_list<const char *> lines)
{
    QStringList out;
    for (const char *l : lines)
        out.append(QString::fromUtf8(l));
    return out.join(QLatin1Char('\n'));
}

} // namespace

QString builtInTemplate(BuiltInTemplate which)
{
    // Each named case returns its own text. Default breaks out to the shared text after the
    // switch, which also serves any value outside the enum.
    switch (which) {
    case BuiltInTemplate::Zendesk:
        return joinLines({"Ticket ID: {{ticketId}}", "Audit ID: {{auditId}}", "Generated: {{generatedAt}}", "",
                          "Customer Summary:", "{{summary}}", "", "Primary Issue:", "{{keyIssue}}", "",
                          "Resolution Provided:", "{{resolution}}", "", "Next Actions:", "{{actionItems}}", "",
                          "Priority: {{priority}}"});
    case BuiltInTemplate::ServiceNow:
        return joinLines({"Number: {{ticketId}}", "Work Notes Audit ID: {{auditId}}", "Updated: {{generatedAt}}", "",
                          "Issue Summary:", "{{summary}}", "", "Business Impact:", "{{keyIssue}}", "",
                          "Resolution / Troubleshooting:", "{{resolution}}", "", "Follow-Up Actions:",
                          "{{actionItems}}", "", "Priority: {{priority}}"});
    case BuiltInTemplate::Minimal:
        // Minimal has no ticket ID, audit ID, timestamp, key issue or priority lines.
        return joinLines({"Summary:", "{{summary}}", "", "Resolution:", "{{resolution}}", "", "Action Items:",
                          "{{actionItems}}"});
    case BuiltInTemplate::Sales:
        return joinLines({"Ticket ID: {{ticketId}}", "Quill Audit ID: {{auditId}}", "Generated: {{generatedAt}}", "",
                          "Customer / Prospect Summary:", "{{summary}}", "", "Need / Buying Signal:", "{{keyIssue}}",
                          "", "Discussion / Resolution:", "{{resolution}}", "", "Follow-Up Actions:",
                          "{{actionItems}}", "", "Priority: {{priority}}"});
    case BuiltInTemplate::Default:
        break;
    }
    return joinLines({"Ticket ID: {{ticketId}}", "Quill Audit ID: {{auditId}}", "Generated: {{generatedAt}}", "",
                      "Summary:", "{{summary}}", "", "Key Issue:", "{{keyIssue}}", "", "Resolution:",
                      "{{resolution}}", "", "Action Items:", "{{actionItems}}", "", "Priority: {{priority}}"});
}

QStringList templatePlaceholders()
{
    // This order is the replacement order. supportedPlaceholdersLine joins the list with single
    // spaces, giving "{{ticketId}} {{auditId}} ...".
    return {QStringLiteral("{{ticketId}}"), QStringLiteral("{{auditId}}"), QStringLiteral("{{generatedAt}}"),
            QStringLiteral("{{summary}}"), QStringLiteral("{{keyIssue}}"), QStringLiteral("{{resolution}}"),
            QStringLiteral("{{actionItems}}"), QStringLiteral("{{priority}}")};
}

QString supportedPlaceholdersLine() { return templatePlaceholders().join(QLatin1Char(' ')); }

QString activeTemplate(QStringView mode, QStringView text)
{
    // Both conditions are needed. Mode "custom" with text "   " falls back to the default
    // template, and so does any other mode string, unknown ones included.
    if (mode == templateModeCustom && !isBlank(text))
        return text.toString();
    return defaultTemplate();
}

QList<TemplateButton> templateButtons()
{
    // Sales has no button here.
    return {{TemplateAction::LoadDefault, QStringLiteral("Load Default")},
            {TemplateAction::ZendeskStyle, QStringLiteral("Zendesk Style")},
            {TemplateAction::ServiceNowStyle, QStringLiteral("ServiceNow Style")},
            {TemplateAction::MinimalNote, QStringLiteral("Minimal Note")},
            {TemplateAction::UseCustom, QStringLiteral("Use Custom")}};
}

WrapConfig applyTemplateAction(WrapConfig config, TemplateAction action)
{
    switch (action) {
    // Template buttons overwrite templateText but leave templateMode alone. In default mode the
    // new text is stored, but activeTemplate ignores it until Use Custom is applied.
    case TemplateAction::LoadDefault:
        config.templateText = builtInTemplate(BuiltInTemplate::Default);
        break;
    case TemplateAction::ZendeskStyle:
        config.templateText = builtInTemplate(BuiltInTemplate::Zendesk);
        break;
    case TemplateAction::ServiceNowStyle:
        config.templateText = builtInTemplate(BuiltInTemplate::ServiceNow);
        break;
    case TemplateAction::MinimalNote:
        config.templateText = builtInTemplate(BuiltInTemplate::Minimal);
        break;
    case TemplateAction::UseCustom:
        // Use Custom keeps whatever templateText already holds, so pressing a style button and
        // then Use Custom makes that style the active template.
        config.templateMode = templateModeCustom;
        break;
    }
    return config;
}

QList<WritingStyle> writingStyles()
{
    // Clear Style's text is empty, so applying it empties the style instructions, and
    // buildWrapPrompt then leaves out the style block.
    return {
        {QStringLiteral("Professional"),
         QStringLiteral("Write in a professional internal support tone. Be clear, polished, and concise. Avoid "
                        "filler language.")},
        {QStringLiteral("Concise"),
         QStringLiteral("Write in a very concise format. Keep sentences short, direct, and easy to paste into a "
                        "ticket.")},
        {QStringLiteral("Technical"),
         QStringLiteral("Write in a technical support style. Preserve troubleshooting detail, root cause clues, and "
                        "system-specific language when relevant.")},
        {QStringLiteral("Compliance-Focused"),
         QStringLiteral("Write in a compliance-aware style. Avoid promises, speculation, or unsupported claims. Keep "
                        "wording factual and audit-safe.")},
        {QStringLiteral("Clear Style"), QString()},
    };
}

WrapConfig applyWritingStyle(WrapConfig config, QStringView buttonLabel)
{
    // This is a linear search by exact label. The first match wins, and a label that matches
    // nothing returns the config unchanged.
    for (const WritingStyle &s : writingStyles()) {
        if (s.label == buttonLabel) {
            config.styleInstructions = s.text;
            break;
        }
    }
    return config;
}

} // namespace qy
