/*
 * Builds the admin screen as one vertical stack of sections: a view-only notice for non-manager
 * seats, the system configuration card, a policy panel, the access-control and kiosk row, a QA
 * governance panel and an event log panel, each added only when the context provides the service
 * it needs. Saving the configuration, clearing the saved key and resetting the secure vault run as
 * coroutines started with launch. Each guards itself with a QPointer across its await and passes
 * the outcome's error, connection status and notice to the frame. The frame's changed signal
 * re-runs refresh, which shows the notice only for non-managers, and setCompact stacks the access
 * row vertically on narrow layouts.
 */
#include "screens/AdminScreen.h"

#include "frame/AccessControlPanel.h"
#include "frame/FrameController.h"
#include "frame/SharedWidgets.h"

#include "gateway/ProviderConfig.h"
#include "gateway/ProviderSettingsForm.h"
#include "host/Async.h"
#include "policy/PolicyAdminPanel.h"
#include "qa/QaGovernancePanel.h"
#include "qa/QaRun.h"
#include "security/EventLog.h"
#include "security/EventLogPanel.h"
#include "security/KeyStore.h"
#include "store/FeatureFlags.h"
#include "store/SettingsKeys.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace qy {

AdminScreen::AdminScreen(FrameController &frame, QWidget *parent)
    : ScreenBase(frame, parent)
{
    setObjectName(QStringLiteral("adminScreen"));
    // The notice is added first so it sits above every other section; refresh decides whether it
    // is visible.
    m_viewOnlyBox = new QFrame(this);
    m_viewOnlyBox->setObjectName(QStringLiteral("viewOnlyNotice"));
    m_viewOnlyBox->setProperty("qyRole", QStringLiteral("panel"));
    m_viewOnlyBox->setProperty("qyTone", QStringLiteral("warning"));
    auto *vl = new QVBoxLayout(m_viewOnlyBox);
    vl->setContentsMargins(16, 14, 16, 14);
    vl->setSpacing(8);
    auto *pills = new QHBoxLayout;
    pills->addWidget(new Pill(QStringLiteral("Agent view-only admin"), Tone::Warning, m_viewOnlyBox));
    pills->addWidget(new Pill(QStringLiteral("Manager seat required to edit"), Tone::Danger, m_viewOnlyBox));
    pills->addStretch();
    vl->addLayout(pills);
    vl->addWidget(makeLabel(
        QStringLiteral("This device holds an Agent seat. You can still edit the Workspace ID, switch the remote config "
                       "mode, fetch config, save the active setup configuration and manage the local API key. Policy "
                       "packs, smart policy routing, output formatting, access control and other admin edits require "
                       "a Manager seat."),
        "muted", m_viewOnlyBox));
    m_sections->addWidget(m_viewOnlyBox);
    if (QWidget *system = buildSystemConfiguration())
        m_sections->addWidget(system);
    // addSection inserts at m_insertAt rather than appending, so the policy panel is placed by
    // that index and not at the end.
    if (PolicyLibrary *policy = frame.context().policy)
        addSection(new PolicyAdminPanel(frame, *policy, this));

    auto *row = new QWidget(this);
    m_accessRow = new QBoxLayout(QBoxLayout::LeftToRight, row);
    m_accessRow->setContentsMargins(0, 0, 0, 0);
    m_accessRow->setSpacing(16);
    m_access = new AccessControlPanel(frame, row);
    m_kiosk = new KioskPanel(frame, row);
    m_accessRow->addWidget(m_access, 3);
    // The access panel takes three parts of the width and the kiosk panel two, with the kiosk kept
    // at the top of the row.
    m_accessRow->addWidget(m_kiosk, 2, Qt::AlignTop);
    m_sections->addWidget(row);
    // The governance panel is added only when the context has a QA service, since it reads that
    // service's rules.
    if (AppContext &ctx = frame.context(); ctx.qa) {
        auto *governance = new QaGovernancePanel(frame, ctx.qa->rules(), this);
        m_sections->addWidget(governance);
    }
    if (QWidget *log = buildEventLogPanel())
        m_sections->addWidget(log);
    // The trailing stretch keeps the sections packed at the top when the screen is taller than its
    // content.
    m_sections->addStretch();
    connect(&m_frame, &FrameController::changed, this, &AdminScreen::refresh);
    // One call at build time sets the notice before the first change signal arrives.
    refresh();
}

QWidget *AdminScreen::buildSystemConfiguration()
{
    AppContext &ctx = m_frame.context();
    // Without a provider configuration neither the card nor the vault box is built; refreshVault
    // checks m_vaultBox for that case.
    if (!ctx.providerConfig)
        return nullptr;
    // Sets the index where addSection places later panels, so the policy panel lands at position 2
    // of the section stack.
    m_insertAt = 2;
    auto *card = new Card(QStringLiteral("Admin System Configuration"),
                          QStringLiteral("These settings remain local on the device, but can also be folded into the "
                                         "versioned config flow."),
                          true, this);
    card->setObjectName(QStringLiteral("systemConfigurationPanel"));
    auto *form = new ProviderSettingsForm(ctx.providerConfig, card);
    card->body()->addWidget(form);

    // A secret vault that can't be opened says why, next to the key it holds;
    // a damaged one can be reset here (managing the local key is allowed on
    // an agent seat too).
    m_vaultBox = new QFrame(card);
    m_vaultBox->setObjectName(QStringLiteral("vaultProblemBox"));
    m_vaultBox->setProperty("qyRole", QStringLiteral("errorLine"));
    m_vaultBox->setProperty("quillViewOnlyAllowed", true);
    auto *vl = new QHBoxLayout(m_vaultBox);
    vl->setContentsMargins(14, 10, 14, 10);
    m_vaultText = makeLabel(QString(), "errorText", m_vaultBox);
    m_vaultText->setObjectName(QStringLiteral("vaultProblemText"));
    // Plain text keeps the vault problem message from being read as rich text markup.
    m_vaultText->setTextFormat(Qt::PlainText);
    m_vaultText->setAccessibleName(QStringLiteral("Secure vault status"));
    vl->addWidget(m_vaultText, 1);
    m_vaultReset = makeButton(QStringLiteral("Reset secure vault"), QStringLiteral("resetSecureVaultButton"), "danger",
                              m_vaultBox);
    vl->addWidget(m_vaultReset, 0, Qt::AlignVCenter);
    card->body()->addWidget(m_vaultBox);
    connect(m_vaultReset, &QPushButton::clicked, this, [this] { launch(resetSecureVault()); });
    // Vault state changes re-run refreshVault, so the box appears and disappears with the vault.
    if (ctx.keys)
        connect(ctx.keys, &KeyStore::stateChanged, this, &AdminScreen::refreshVault);
    // One call at build time matches the box to the vault's current state.
    refreshVault();

    connect(form, &ProviderSettingsForm::saveRequested, this, [this] { launch(saveConfiguration()); });
    connect(form, &ProviderSettingsForm::clearKeyRequested, this, [this] { launch(clearSavedKey()); });
    connect(ctx.providerConfig, &ProviderConfigController::errorChanged, this,
            [this](const QString &text) { m_frame.showError(text); });
    connect(ctx.providerConfig, &ProviderConfigController::notify, this,
            [this](const QString &text, const QString &tone) { m_frame.notify(tone, text); });
    return card;
}

QCoro::Task<> AdminScreen::saveConfiguration()
{
    // The screen can be destroyed while the save is awaited; self is checked after the await so no
    // member is touched afterwards.
    QPointer<AdminScreen> self(this);
    AppContext &ctx = m_frame.context();
    // Both the key store and the provider configuration are required; without either the save does
    // nothing and shows nothing.
    if (!ctx.keys || !ctx.providerConfig)
        co_return;
    // An earlier error is cleared before the new attempt so a stale message does not stay beside a
    // fresh result.
    m_frame.showError(QString());
    ProviderConfigController *config = ctx.providerConfig;
    SaveConfigurationRequest request;
    request.provider = config->provider();
    request.baseUrl = config->baseUrl();
    request.model = config->model();
    request.detail = config->detail();
    // The output template and wrap style come from the settings store rather than the form; the
    // template mode defaults to "default".
    request.outputTemplateMode = ctx.store->readText(key::outputTemplateMode, QStringLiteral("default"));
    request.outputTemplateText = ctx.store->readText(key::outputTemplateText);
    request.wrapStyleInstructions = ctx.store->readText(key::wrapStyleInstructions);
    request.apiKey = config->apiKey();
    request.workspaceId = m_frame.workspaceId();
    auto task = ctx.keys->saveConfiguration(std::move(request));
    const KeyActionOutcome outcome = co_await task;
    if (!self)
        co_return;
    if (!outcome.error.isEmpty())
        m_frame.showError(outcome.error);
    // Only a non-empty status updates the form's connection test state, so a save that reports
    // none leaves the last test result shown.
    if (!outcome.connectionStatus.isEmpty())
        config->setTestState(outcome.connectionStatus);
    if (!outcome.notice.text.isEmpty())
        m_frame.notify(outcome.notice.tone, outcome.notice.text);
}

QCoro::Task<> AdminScreen::clearSavedKey()
{
    QPointer<AdminScreen> self(this);
    AppContext &ctx = m_frame.context();
    if (!ctx.keys)
        co_return;
    m_frame.showError(QString());
    auto task = ctx.keys->clearSavedApiKey(m_frame.workspaceId());
    const KeyActionOutcome outcome = co_await task;
    if (!self)
        co_return;
    if (!outcome.error.isEmpty())
        m_frame.showError(outcome.error);
    // Only the key store was required on entry, so the provider configuration is checked here
    // before its test state is updated.
    if (!outcome.connectionStatus.isEmpty() && ctx.providerConfig)
        ctx.providerConfig->setTestState(outcome.connectionStatus);
    if (!outcome.notice.text.isEmpty())
        m_frame.notify(outcome.notice.tone, outcome.notice.text);
}

void AdminScreen::refreshVault()
{
    if (!m_vaultBox)
        return;
    KeyStore *keys = m_frame.context().keys;
    const QString problem = keys ? keys->vaultProblem() : QString();
    // The box is visible only while the store reports a problem; with no key store the problem is
    // empty and the box hidden.
    m_vaultBox->setVisible(!problem.isEmpty());
    m_vaultText->setText(keys && keys->vaultDamaged()
                             ? QStringLiteral("The secure vault is damaged and can't be opened: %1 Saved keys go to the "
                                              "encrypted device backup until it is reset.")
                                   .arg(problem)
                             : QStringLiteral("The secure vault can't be opened right now: %1").arg(problem));
    // Only a damaged vault offers a reset; one that merely can't be opened right now shows its
    // message without the button.
    m_vaultReset->setVisible(keys && keys->vaultDamaged());
}

QCoro::Task<> AdminScreen::resetSecureVault()
{
    QPointer<AdminScreen> self(this);
    AppContext &ctx = m_frame.context();
    if (!ctx.keys)
        co_return;
    m_frame.showError(QString());
    auto task = ctx.keys->resetSecureVault(m_frame.workspaceId());
    const KeyActionOutcome outcome = co_await task;
    if (!self)
        co_return;
    if (!outcome.error.isEmpty())
        m_frame.showError(outcome.error);
    if (!outcome.notice.text.isEmpty())
        m_frame.notify(outcome.notice.tone, outcome.notice.text);
}

QWidget *AdminScreen::buildEventLogPanel()
{
    AppContext &ctx = m_frame.context();
    EventLog *log = ctx.eventLog;
    if (!log)
        return nullptr;
    // A missing cache or features object reads as an empty object, and the flag is then taken from
    // those empty features.
    const QJsonObject features =
        ctx.store->readJson(key::managedConfigCache).toObject().value(QLatin1String("features")).toObject();
    if (!FeatureFlags::fromFeatures(features).adminEventLog)
        return nullptr;
    SettingsStore *store = ctx.store;
    auto *panel = new CollapsiblePanel(EventLogPanel::title(), QString(), [this, &ctx, log] {
        auto *content = new EventLogPanel(ctx, *log);
        EventLogPanelHooks hooks;
        // Each event log action asks the frame whether this seat may edit admin settings before it
        // goes ahead.
        hooks.mayAct = [this] { return m_frame.ensureCanEditAdmin(); };
        // A failure is reported twice: as the frame's error line and as a danger notification
        // prefixed "Uh oh — ".
        hooks.reportFailure = [this](const QString &text) {
            m_frame.showError(text);
            m_frame.notify(QStringLiteral("danger"), QStringLiteral("Uh oh — ") + text);
        };
        content->setHooks(std::move(hooks));
        return content;
    }, this);
    panel->setObjectName(QStringLiteral("adminEventLogPanel"));
    // The badge shows the event count, neutral at zero and a warning tone for one or more events.
    auto syncBadge = [panel, log] {
        const qsizetype n = log->events().size();
        panel->setBadge(EventLogPanel::badgeTextFor(n), n == 0 ? Tone::Neutral : Tone::Warning);
    };
    // The panel is the connection's context, so the connection ends when the panel is destroyed.
    connect(log, &EventLog::eventsChanged, panel, syncBadge);
    connect(panel, &CollapsiblePanel::toggleRequested, this, [this, panel, store](bool open) {
        // The panel opens or closes before the state is saved, so a StoreError only shows an error
        // and does not undo the toggle.
        panel->setOpen(open);
        try {
            store->writeFlag(key::adminEventLogOpen, open);
        } catch (const StoreError &e) {
            m_frame.showError(QString::fromUtf8(e.what()));
        }
    });
    // The saved open state is restored and the badge set once, since eventsChanged only fires on
    // later changes.
    panel->setOpen(store->readFlag(key::adminEventLogOpen));
    syncBadge();
    return panel;
}

void AdminScreen::addSection(QWidget *section)
{
    // The index advances after each insert, so successive sections keep the order in which they
    // were added.
    m_sections->insertWidget(m_insertAt++, section);
}

void AdminScreen::setCompact(bool compact)
{
    ScreenBase::setCompact(compact);
    // In compact mode the access and kiosk panels stack vertically instead of sharing one row.
    m_accessRow->setDirection(compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    m_access->setCompact(compact);
}

// Managers see no notice; any other seat sees it, and the frame's changed signal re-runs this when
// the seat changes.
void AdminScreen::refresh() { m_viewOnlyBox->setVisible(!m_frame.isManager()); }

} // namespace qy
