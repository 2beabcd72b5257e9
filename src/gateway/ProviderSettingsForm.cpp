/*
 * Builds the provider settings widget and keeps it in step with a ProviderConfigController in both
 * directions. Edits in the field widgets call the controller's setters. The controller's changed
 * signal runs refresh(), which rewrites labels, help texts, accessibility texts, button states and
 * field values from the controller. refresh() writes the field values under signal blockers, so
 * its own updates are not sent back to the controller. Help panels are rebuilt only when the
 * provider differs from the one they were built for, while the status pills are rebuilt on every
 * refresh.
 */
#include "gateway/ProviderSettingsForm.h"

#include "gateway/ProviderConfig.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace qy {

namespace {

// Makes the help line shown under each input: plain text, so help strings are shown literally
// rather than read as rich text, wrapped, and tagged qyRole=help for styling.
QLabel *helpLabel(const QString &name, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setProperty("qyRole", QStringLiteral("help"));
    return l;
}

// Sets the visible text and the accessible name together, so assistive tools announce the same
// words the button shows, also when refresh() swaps the test and fetch texts.
void setButtonText(QPushButton *b, const QString &text)
{
    b->setText(text);
    b->setAccessibleName(text);
}

} // namespace

ProviderSettingsForm::ProviderSettingsForm(ProviderConfigController *controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("providerSettingsForm"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    // The field grid lives in its own child widget, so fieldGrid() can hand out its layout while
    // the help area, buttons and pills stay in the outer layout.
    auto *fields = new QWidget(this);
    fields->setObjectName(QStringLiteral("providerFieldGrid"));
    fields->setProperty("quillAgentLocalAdminConfig", true);
    m_grid = new QGridLayout(fields);
    m_grid->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(fields);

    // Provider choice.
    m_providerLabel = new QLabel(fields);
    m_provider = new QComboBox(fields);
    m_provider->setObjectName(QStringLiteral("providerChoice"));
    // Each item keeps the provider id as its data and shows providerLabel(id); refresh() looks
    // items up by this data, never by the visible text.
    for (const QString &id : providerIds())
        m_provider->addItem(providerLabel(id), id);
    m_providerHelp = helpLabel(QStringLiteral("providerChoiceHelp"), fields);

    m_baseUrlLabel = new QLabel(fields);
    m_baseUrl = new QLineEdit(fields);
    m_baseUrl->setObjectName(QStringLiteral("providerBaseUrl"));
    m_baseUrlHelp = helpLabel(QStringLiteral("providerBaseUrlHelp"), fields);

    m_keyLabel = new QLabel(fields);
    m_apiKey = new QLineEdit(fields);
    m_apiKey->setObjectName(QStringLiteral("providerApiKey"));
    // Password echo mode keeps the key masked on screen; the controller still receives the plain
    // text through textChanged.
    m_apiKey->setEchoMode(QLineEdit::Password);
    m_keyHelp = helpLabel(QStringLiteral("providerApiKeyHelp"), fields);

    m_modelLabel = new QLabel(fields);
    m_model = new QComboBox(fields);
    m_model->setObjectName(QStringLiteral("providerModel"));
    // Editable so a model name not among the suggestions can be typed; with NoInsert, typed names
    // never enter the item list, which only refresh() fills from the controller's suggestions.
    m_model->setEditable(true);
    m_model->setInsertPolicy(QComboBox::NoInsert);
    m_modelHelp = helpLabel(QStringLiteral("providerModelHelp"), fields);

    m_detailLabel = new QLabel(fields);
    m_detail = new QComboBox(fields);
    m_detail->setObjectName(QStringLiteral("providerDetail"));
    // detailChoices() yields (value, visible text) pairs; the value becomes item data, which
    // setDetail receives and findData in refresh() matches.
    for (const auto &choice : detailChoices())
        m_detail->addItem(choice.second, choice.first);
    m_detailHelp = helpLabel(QStringLiteral("providerDetailHelp"), fields);

    const std::initializer_list<std::tuple<QLabel *, QWidget *, QLabel *>> rows = {
        {m_providerLabel, m_provider, m_providerHelp}, {m_baseUrlLabel, m_baseUrl, m_baseUrlHelp},
        {m_keyLabel, m_apiKey, m_keyHelp},             {m_modelLabel, m_model, m_modelHelp},
        {m_detailLabel, m_detail, m_detailHelp}};
    // Each field takes three consecutive rows in column 0: label, input, help. With five fields
    // this fills rows 0 to 14; for example, the key field occupies rows 6, 7 and 8.
    int row = 0;
    for (const auto &[label, input, help] : rows) {
        label->setTextFormat(Qt::PlainText);
        label->setBuddy(input);
        m_grid->addWidget(label, row++, 0);
        m_grid->addWidget(input, row++, 0);
        m_grid->addWidget(help, row++, 0);
    }

    // Help panels under the fields.
    m_helpArea = new QWidget(this);
    m_helpArea->setObjectName(QStringLiteral("providerHelpPanels"));
    m_helpArea->setProperty("quillViewOnlyAllowed", true);
    m_helpLayout = new QVBoxLayout(m_helpArea);
    m_helpLayout->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_helpArea);

    // Buttons, then the status pills.
    auto *buttons = new QHBoxLayout;
    m_save = new QPushButton(this);
    m_save->setObjectName(QStringLiteral("saveConfigurationButton"));
    setButtonText(m_save, QStringLiteral("Save configuration"));
    m_clear = new QPushButton(this);
    m_clear->setObjectName(QStringLiteral("clearSavedApiKeyButton"));
    setButtonText(m_clear, QStringLiteral("Clear saved API key"));
    m_test = new QPushButton(this);
    m_test->setObjectName(QStringLiteral("testConfigurationButton"));
    m_test->setToolTip(QStringLiteral("Tests your connection using the provided endpoint and credentials. If this fails, verify your API details with your IT team."));
    m_fetch = new QPushButton(this);
    m_fetch->setObjectName(QStringLiteral("autoFetchModelsButton"));
    // The fetch button is left out of the quillViewOnlyAllowed marking given to the other three
    // buttons.
    for (QPushButton *b : {m_save, m_clear, m_test})
        b->setProperty("quillViewOnlyAllowed", true);
    for (QPushButton *b : {m_save, m_clear, m_test, m_fetch})
        buttons->addWidget(b);
    // The stretch after the buttons keeps them packed to the left.
    buttons->addStretch(1);
    outer->addLayout(buttons);
    m_pillLayout = new QHBoxLayout;
    outer->addLayout(m_pillLayout);

    // Edits flow to the controller; the controller's state flows back in refresh().
    connect(m_provider, &QComboBox::currentIndexChanged, this,
            [this](int i) { m_controller->setProvider(m_provider->itemData(i).toString()); });
    // Any change that is not our own update (which runs under a signal
    // blocker) reaches the controller: typing, paste, an input method or an
    // assistive tool setting the value.
    connect(m_baseUrl, &QLineEdit::textChanged, m_controller, &ProviderConfigController::setBaseUrl);
    connect(m_apiKey, &QLineEdit::textChanged, m_controller, &ProviderConfigController::setApiKey);
    // In an editable combo, choosing a suggestion also changes the edit text, so picking and
    // typing a model both reach setModel.
    connect(m_model, &QComboBox::editTextChanged, m_controller, &ProviderConfigController::setModel);
    connect(m_detail, &QComboBox::currentIndexChanged, this,
            [this](int i) { m_controller->setDetail(m_detail->itemData(i).toString()); });
    // The form stores nothing itself: it only emits saveRequested() once checkBeforeSave() returns
    // true.
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (m_controller->checkBeforeSave())
            emit saveRequested();
    });
    connect(m_clear, &QPushButton::clicked, this, &ProviderSettingsForm::clearKeyRequested);
    // canTest() is checked again on click rather than relying only on the enabled state that
    // refresh() sets.
    connect(m_test, &QPushButton::clicked, this, [this] {
        if (m_controller->canTest())
            m_controller->testConnection();
    });
    // canFetch() is checked again on click, although refresh() also uses it to enable the button.
    connect(m_fetch, &QPushButton::clicked, this, [this] {
        if (m_controller->canFetch())
            m_controller->fetchAzureDeployments();
    });
    // Every controller change redraws the whole form; refresh() is the only path from controller
    // state back to the widgets.
    connect(m_controller, &ProviderConfigController::changed, this, &ProviderSettingsForm::refresh);

    // One initial refresh() fills texts and values before any change signal arrives.
    refresh();
}

// Only forwards to the controller; the widgets show the new state when refresh() next runs.
void ProviderSettingsForm::setKeyState(const QString &state)
{
    m_controller->setKeyState(state);
}

void ProviderSettingsForm::setApiKey(const QString &key)
{
    m_controller->setApiKey(key);
}

void ProviderSettingsForm::refresh()
{
    // The label, help and placeholder texts depend on both the provider and the key state, so they
    // are fetched afresh on each refresh.
    const ProviderFieldTexts t = providerFieldTexts(m_controller->provider(), m_controller->keyState());
    const std::initializer_list<std::tuple<QLabel *, QWidget *, QLabel *, QString, QString>> rows = {
        {m_providerLabel, m_provider, m_providerHelp, t.providerLabel, t.providerHelp},
        {m_baseUrlLabel, m_baseUrl, m_baseUrlHelp, t.baseUrlLabel, t.baseUrlHelp},
        {m_keyLabel, m_apiKey, m_keyHelp, t.keyLabel, t.keyHelp},
        {m_modelLabel, m_model, m_modelHelp, t.modelLabel, t.modelHelp},
        {m_detailLabel, m_detail, m_detailHelp, t.detailLabel, t.detailHelp}};
    for (const auto &[label, input, help, labelText, helpText] : rows) {
        label->setText(labelText);
        // Each input's accessible name and description mirror its visible label and help text.
        input->setAccessibleName(labelText);
        help->setText(helpText);
        input->setAccessibleDescription(helpText);
    }
    m_baseUrl->setPlaceholderText(t.baseUrlPlaceholder);
    m_apiKey->setPlaceholderText(t.keyPlaceholder);

    {
        // Blocks the five inputs' signals while their values are written, so these writes do not
        // call the controller's setters again. Each blocker releases at the closing brace.
        const QSignalBlocker b1(m_provider), b2(m_baseUrl), b3(m_apiKey), b4(m_model), b5(m_detail);
        // findData returns -1 for an unknown provider id; qMax turns that into the first item.
        m_provider->setCurrentIndex(qMax(0, m_provider->findData(m_controller->provider())));
        // Text is written only when it differs, because setText moves the cursor and resets undo,
        // which would disturb someone typing.
        if (m_baseUrl->text() != m_controller->baseUrl())
            m_baseUrl->setText(m_controller->baseUrl());
        if (m_apiKey->text() != m_controller->apiKey())
            m_apiKey->setText(m_controller->apiKey());
        const QStringList suggestions = m_controller->suggestions();
        // Rebuilds the item list only when the suggestions changed; m_shownSuggestions remembers
        // what is shown, and the edit text is set again just below.
        if (suggestions != m_shownSuggestions) {
            m_model->clear();
            m_model->addItems(suggestions);
            m_shownSuggestions = suggestions;
        }
        if (m_model->currentText() != m_controller->model())
            m_model->setEditText(m_controller->model());
        const int detailIndex = m_detail->findData(m_controller->detail());
        // An unknown detail value falls back to index 1, the second entry of detailChoices(), not
        // to the first entry as for the provider.
        m_detail->setCurrentIndex(detailIndex < 0 ? 1 : detailIndex);
    }

    // While a test runs, the test button reads Testing... and is disabled, so no second test can
    // start from it.
    const bool testing = m_controller->testState() == teststate::testing;
    setButtonText(m_test, testing ? QStringLiteral("Testing...") : QStringLiteral("Test configuration"));
    m_test->setEnabled(!testing);
    const bool custom = m_controller->provider() == provider::custom;
    // The fetch button appears only for the custom provider; its enabled state still follows
    // canFetch().
    m_fetch->setVisible(custom);
    setButtonText(m_fetch, m_controller->isFetching() ? QStringLiteral("Fetching models...")
                                                       : QStringLiteral("Auto Fetch Models"));
    m_fetch->setEnabled(m_controller->canFetch());

    // Rebuilding only on a provider change keeps a panel the user opened still open across other
    // refreshes.
    if (m_helpProvider != m_controller->provider())
        rebuildHelpPanels();
    rebuildPills();
}

void ProviderSettingsForm::rebuildHelpPanels()
{
    m_helpProvider = m_controller->provider();
    // takeAt(0) returns null once the layout is empty, which ends the loop; both the panel widget
    // and its layout item are deleted.
    while (QLayoutItem *item = m_helpLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<HelpPanelText> panels = providerHelpPanels(m_helpProvider);
    // The whole help area is hidden when the provider has no panels.
    m_helpArea->setVisible(!panels.isEmpty());
    int index = 0;
    for (const HelpPanelText &panel : panels) {
        auto *box = new QWidget(m_helpArea);
        // Names are numbered by position; for example, the second panel gets providerHelpPanel1,
        // providerHelpToggle1 and providerHelpBody1.
        box->setObjectName(QStringLiteral("providerHelpPanel%1").arg(index));
        box->setProperty("quillViewOnlyAllowed", true);
        auto *v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        auto *toggle = new QToolButton(box);
        toggle->setObjectName(QStringLiteral("providerHelpToggle%1").arg(index));
        toggle->setText(panel.title);
        toggle->setAccessibleName(panel.title);
        toggle->setCheckable(true);
        // Every panel starts collapsed: unchecked, right arrow, body hidden.
        toggle->setChecked(false);
        toggle->setArrowType(Qt::RightArrow);
        toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toggle->setProperty("quillViewOnlyAllowed", true);
        auto *hint = new QLabel(panel.hint, box);
        hint->setTextFormat(Qt::PlainText);
        hint->setWordWrap(true);
        hint->setProperty("qyRole", QStringLiteral("help"));
        auto *body = new QPlainTextEdit(box);
        body->setObjectName(QStringLiteral("providerHelpBody%1").arg(index));
        body->setReadOnly(true);
        body->setPlainText(panel.body);
        body->setAccessibleName(panel.title);
        body->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        body->setVisible(false);
        // The body is the connection's context, so the connection goes away when the next rebuild
        // deletes the panel.
        connect(toggle, &QToolButton::toggled, body, [toggle, body](bool open) {
            body->setVisible(open);
            toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        });
        v->addWidget(toggle);
        v->addWidget(hint);
        v->addWidget(body);
        m_helpLayout->addWidget(box);
        ++index;
    }
}

void ProviderSettingsForm::rebuildPills()
{
    // Also removes the stretch added last time; its item has no widget, and deleting a null
    // pointer does nothing.
    while (QLayoutItem *item = m_pillLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // qMin caps the index at 2, so every pill from the third on is named fetchedModelsPill; a
    // fifth pill, for example, gets that name too.
    static const char *names[] = {"configStatusPill", "endpointKindPill", "fetchedModelsPill"};
    int i = 0;
    for (const StatusPill &pill : m_controller->configurationStatus()) {
        auto *l = new QLabel(this);
        l->setTextFormat(Qt::PlainText);
        l->setText(pill.text);
        l->setObjectName(QString::fromLatin1(names[qMin(i, 2)]));
        l->setProperty("qyPill", true);
        // The tone is stored under both the tone and qyTone property names.
        l->setProperty("tone", pill.tone);
        l->setProperty("qyRole", QStringLiteral("pill"));
        l->setProperty("qyTone", pill.tone);
        m_pillLayout->addWidget(l);
        ++i;
    }
    // A fresh stretch is added after the pills, because the clearing loop removed the previous
    // one.
    m_pillLayout->addStretch(1);
}

} // namespace qy
