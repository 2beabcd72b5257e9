/*
 * Shows the active AI provider settings as read-only fields in a card, with a wrapping row that
 * holds an optional "Refresh config" button followed by status pills. The constructor builds seven
 * fields through addField, which records each one in m_fields and the grid. refresh reads values
 * from the provider config controller when there is one and from the settings store otherwise,
 * then relabels the key, base URL and model fields to suit the provider. It runs on construction
 * and again whenever the provider config, the key store or the frame reports a change.
 */
#include "qa/ConfigSummaryPanel.h"

#include "common/JsText.h"
#include "frame/FlowLayout.h"
#include "frame/FrameController.h"
#include "gateway/ProviderConfig.h"
#include "gateway/ProviderGateway.h"
#include "qa/QaRun.h"
#include "qa/QaWidgets.h"
#include "security/KeyStore.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace qy {
namespace {

QLabel *fieldLabel(Field *field)
{
    // The field's label is its first item.
    return qobject_cast<QLabel *>(field->layout()->itemAt(0)->widget());
}

void relabel(Field *field, const QString &label)
{
    // Writes only when the text differs, so repeated refreshes leave the label and accessible name
    // alone; a null label (first item not a QLabel) is skipped.
    if (QLabel *l = fieldLabel(field); l && l->text() != label) {
        l->setText(label);
        field->input()->setAccessibleName(label);
    }
}

} // namespace

ConfigSummaryPanel::ConfigSummaryPanel(FrameController &frame, QaRun &qa, QWidget *parent)
    : Card(QStringLiteral("Configuration Summary"),
           QStringLiteral("Managers can review the active config and patch QA-only sections."), false, parent),
      m_frame(frame), m_qa(qa), m_grid(new FieldGrid(this))
{
    setObjectName(QStringLiteral("configurationSummary"));
    m_workspace = addField(QStringLiteral("Workspace"), QString(), QStringLiteral("summaryWorkspace"), 6);
    m_version = addField(QStringLiteral("Config Version"), QString(), QStringLiteral("summaryConfigVersion"), 6);
    m_key = addField(QStringLiteral("Company AI API key"), QStringLiteral("Presence only is shown to managers."),
                     QStringLiteral("summaryKeyPresence"), 4);
    m_provider = addField(QStringLiteral("Provider"), QStringLiteral("Current AI provider in use."),
                          QStringLiteral("summaryProvider"), 4);
    m_baseUrl = addField(QStringLiteral("Base URL"), QStringLiteral("Shown when a custom enterprise endpoint is configured."),
                         QStringLiteral("summaryBaseUrl"), 4);
    m_model = addField(QStringLiteral("Model"), QStringLiteral("Current model in use."), QStringLiteral("summaryModel"), 6);
    m_detail = addField(QStringLiteral("Detail"), QStringLiteral("Current wrap verbosity."), QStringLiteral("summaryDetail"),
                        6);
    body()->addWidget(m_grid);

    // "Refresh config" and the configuration status pills share one row
    // that wraps in a narrow window.
    m_pills = new QWidget(this);
    m_pills->setObjectName(QStringLiteral("summaryConfigStatus"));
    m_pillLayout = new FlowLayout(m_pills, 8, 8);
    m_pillLayout->setContentsMargins(0, 0, 0, 0);
    // Stays hidden until setRefreshAction gives it a callable; the click handler still checks,
    // since an empty action can be set.
    m_refresh = makeButton(QStringLiteral("Refresh config"), QStringLiteral("refreshConfigButton"), nullptr, m_pills);
    m_refresh->hide();
    connect(m_refresh, &QPushButton::clicked, this, [this] {
        if (m_refreshAction)
            m_refreshAction();
    });
    m_pillLayout->addWidget(m_refresh);
    body()->addWidget(m_pills);

    AppContext &ctx = frame.context();
    // Each service is connected only if present; when one is null, refresh still runs on frame
    // changes.
    if (ctx.providerConfig)
        connect(ctx.providerConfig, &ProviderConfigController::changed, this, &ConfigSummaryPanel::refresh);
    if (ctx.keys)
        connect(ctx.keys, &KeyStore::stateChanged, this, &ConfigSummaryPanel::refresh);
    connect(&frame, &FrameController::changed, this, &ConfigSummaryPanel::refresh);
    refresh();
}

QLineEdit *ConfigSummaryPanel::addField(const QString &label, const QString &help, const QString &objectName, int span)
{
    auto *e = new QLineEdit(this);
    e->setObjectName(objectName);
    e->setReadOnly(true);
    auto *field = new Field(label, e, help, span, this);
    m_fields.append(field);
    m_grid->addField(field);
    // Alignment is reapplied after each add so the new field also lines up at the top.
    alignFields();
    return e;
}

void ConfigSummaryPanel::setRefreshAction(std::function<void()> action)
{
    m_refreshAction = std::move(action);
    // Passing an empty function hides the button again.
    m_refresh->setVisible(bool(m_refreshAction));
}

void ConfigSummaryPanel::setCompact(bool compact)
{
    m_grid->setCompact(compact);
    // Top alignment is reapplied after the grid switches modes.
    alignFields();
}

void ConfigSummaryPanel::alignFields()
{
    // Fields of one row line up at the top whatever the length of their help.
    for (Field *field : std::as_const(m_fields))
        m_grid->layout()->setAlignment(field, Qt::AlignTop);
}

void ConfigSummaryPanel::refresh()
{
    AppContext &ctx = m_frame.context();
    const SettingsStore &store = *ctx.store;
    const ProviderConfigController *config = ctx.providerConfig;
    // Without a controller the store is read directly and the provider id is normalized first.
    const QString providerId = config ? config->provider() : normalizeProvider(store.readText(key::provider));
    const QString baseUrl = config ? config->baseUrl() : store.readText(key::baseUrl);
    QString model = config ? config->model() : store.readText(key::model, defaultModelId());
    // A blank or whitespace-only model, from either source, falls back to the default model id.
    if (jsTrim(model).isEmpty())
        model = defaultModelId();
    const QString detail = config ? config->detail() : store.readText(key::detail, QStringLiteral("medium"));
    const bool custom = providerId == provider::custom;
    const bool anthropic = providerId == provider::anthropic;

    // Writes only changed text and puts the cursor at 0, so a long value shows its start rather
    // than its end.
    const auto set = [](QLineEdit *e, const QString &text) {
        if (e->text() != text) {
            e->setText(text);
            e->setCursorPosition(0);
        }
    };
    set(m_workspace, m_frame.workspaceId());
    set(m_version, m_qa.configVersionDisplay());
    // Relabelling goes by position in m_fields: index 2 is the key field, 4 the base URL, 5 the
    // model, matching the constructor's order.
    relabel(m_fields[2], custom      ? QStringLiteral("API Key / Access Token")
                         : anthropic ? QStringLiteral("Anthropic API key")
                                     : QStringLiteral("Company AI API key"));
    // Only presence is shown, never the key; a key of only whitespace counts as Missing.
    const bool present = ctx.keys && !jsTrim(ctx.keys->key()).isEmpty();
    set(m_key, present ? QStringLiteral("Present") : QStringLiteral("Missing"));
    set(m_provider, providerId);
    relabel(m_fields[4], custom ? QStringLiteral("Base URL / Endpoint") : QStringLiteral("Base URL"));
    set(m_baseUrl, jsTrim(baseUrl).isEmpty() ? QStringLiteral("n/a") : baseUrl);
    relabel(m_fields[5], custom      ? QStringLiteral("Model / Deployment Name (Optional)")
                         : anthropic ? QStringLiteral("Claude Model")
                                     : QStringLiteral("Model"));
    set(m_model, model);
    set(m_detail, detail);

    // The configuration status pills, after the button.
    while (m_pillLayout->count() > 1) {
        // Item 0 is the refresh button and is kept; every pill after it is deleted and rebuilt on
        // each refresh, so without a controller the row holds only the button.
        QLayoutItem *item = m_pillLayout->takeAt(1);
        delete item->widget();
        delete item;
    }
    if (config) {
        for (const StatusPill &pill : config->configurationStatus())
            m_pillLayout->addWidget(new Pill(pill.text, toneFromName(pill.tone), m_pills));
    }
}

} // namespace qy
