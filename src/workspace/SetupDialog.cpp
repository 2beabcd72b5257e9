/*
 * Builds the first-launch seat dialog: two checkable seat buttons, a team id field filtered as it
 * is typed, and an optional manager id box shown only for the agent seat. chooseRole keeps the
 * buttons, their styling properties and the manager box in step with m_role. save filters the team
 * field once more and hands role, team and manager id to applySeatSetup. On success it calls the
 * authorisation hook, closes, logs an event, emits setupSaved and schedules the sync hook. A store
 * failure leaves the dialog open with the error line shown, and reject does nothing, so a
 * successful save is the only way out.
 */
#include "workspace/SetupDialog.h"

#include "common/JsText.h"
#include "context/AppContext.h"
#include "frame/SharedWidgets.h"
#include "frame/Theme.h"
#include "host/HostInterfaces.h"
#include "store/SettingsKeys.h"
#include "store/SettingsStore.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace qy {
namespace {

// The shared pill, named, with its tone also readable as a plain property.
Pill *pill(const QString &text, Tone tone, const QString &name, QWidget *parent)
{
    auto *p = new Pill(text, tone, parent);
    p->setObjectName(name);
    // The tone is stored as a dynamic property so style sheet selectors can match on it as well as
    // on the object name.
    p->setProperty("tone", toneName(tone));
    return p;
}

QLabel *help(const QString &text, QWidget *parent) { return makeLabel(text, "help", parent); }

// Keeps only the characters an id may hold, leaving the cursor where the
// typist expects it.
void filterIdField(QLineEdit *field)
{
    const QString filtered = filterTypedId(field->text());
    // Returning early when nothing was dropped is what ends the textChanged loop: the setText
    // below fires textChanged once more, and that second call stops here.
    if (filtered == field->text())
        return;
    const int cursor = field->cursorPosition();
    // Counts only the characters dropped before the cursor. For example, with the cursor at 6 and
    // two characters dropped in front of it, the new position is 4; characters dropped after the
    // cursor don't move it.
    const int removedBefore = int(field->text().left(cursor).size() - filterTypedId(field->text().left(cursor)).size());
    field->setText(filtered);
    // qBound keeps the position inside the shortened text.
    field->setCursorPosition(qBound(0, cursor - removedBefore, int(filtered.size())));
}

} // namespace

// The role starts from the stored one, with agent when unset, and the widgets are filled from the
// store before chooseRole applies that role.
SetupDialog::SetupDialog(SettingsStore &store, EventSink *events, bool teamServiceConfigured,
                         TeamServiceHooks hooks, QWidget *parent)
    : QDialog(parent), m_store(store), m_events(events), m_teamServiceConfigured(teamServiceConfigured),
      m_hooks(std::move(hooks)), m_role(normalizeRole(store.readText(key::userRole, QStringLiteral("agent"))))
{
    setObjectName(QStringLiteral("setupDialog"));
    setModal(true);
    setWindowTitle(QStringLiteral("Set up this device"));
    setMinimumWidth(460);

    auto *layout = new QVBoxLayout(this);

    auto *badges = new QHBoxLayout;
    badges->addWidget(pill(QStringLiteral("First launch setup"), Tone::Warning,
                           QStringLiteral("setupFirstLaunchPill"), this));
    badges->addWidget(pill(QStringLiteral("Required once per device"), Tone::Neutral,
                           QStringLiteral("setupRequiredPill"), this));
    badges->addStretch(1);
    layout->addLayout(badges);

    auto *title = new QLabel(QStringLiteral("Set up this device"), this);
    title->setObjectName(QStringLiteral("setupTitle"));
    title->setProperty("qyRole", QStringLiteral("title"));
    layout->addWidget(title);

    auto *roleBox = new QGroupBox(QStringLiteral("Enterprise role claim"), this);
    roleBox->setObjectName(QStringLiteral("setupRoleBox"));
    auto *roleRow = new QHBoxLayout(roleBox);
    m_agentButton = new QPushButton(QStringLiteral("Agent Seat"), roleBox);
    m_agentButton->setObjectName(QStringLiteral("setupAgentSeatButton"));
    m_agentButton->setCheckable(true);
    m_managerButton = new QPushButton(QStringLiteral("Manager Seat"), roleBox);
    m_managerButton->setObjectName(QStringLiteral("setupManagerSeatButton"));
    m_managerButton->setCheckable(true);
    roleRow->addWidget(m_agentButton);
    roleRow->addWidget(m_managerButton);
    layout->addWidget(roleBox);

    auto *teamLabelWidget = new QLabel(QStringLiteral("Team / Workgroup ID"), this);
    m_team = new QLineEdit(this);
    m_team->setObjectName(QStringLiteral("setupTeamField"));
    m_team->setAccessibleName(QStringLiteral("Team / Workgroup ID"));
    m_team->setPlaceholderText(QStringLiteral("Example: Customer Service Team"));
    teamLabelWidget->setBuddy(m_team);
    const QString storedTeam = store.readText(key::teamId, QStringLiteral("default"));
    // A stored team of "default" means none was chosen yet, so the field stays empty and shows its
    // placeholder; a real id is filtered first, so the field never starts with characters it would
    // reject.
    if (storedTeam != QLatin1String("default"))
        m_team->setText(filterTypedId(storedTeam));
    layout->addWidget(teamLabelWidget);
    layout->addWidget(m_team);
    layout->addWidget(help(QStringLiteral("Example: billing-support, tech-support, sales, healthcare-admin. "
                                          "Managers can tune policies/rubrics inside their own team scope."),
                           this));

    m_managerBox = new QWidget(this);
    m_managerBox->setObjectName(QStringLiteral("setupManagerIdBox"));
    auto *managerLayout = new QVBoxLayout(m_managerBox);
    managerLayout->setContentsMargins(0, 0, 0, 0);
    auto *managerLabel = new QLabel(QStringLiteral("Manager ID (optional)"), m_managerBox);
    m_managerId = new QLineEdit(m_managerBox);
    m_managerId->setObjectName(QStringLiteral("setupManagerIdField"));
    m_managerId->setAccessibleName(QStringLiteral("Manager ID (optional)"));
    m_managerId->setPlaceholderText(QStringLiteral("manager profile ID"));
    managerLabel->setBuddy(m_managerId);
    // A manager seat has no separate manager id, so nothing is preloaded for it; save also drops
    // this field for that role.
    if (m_role != QLatin1String("manager"))
        m_managerId->setText(store.readText(key::managerId));
    managerLayout->addWidget(managerLabel);
    managerLayout->addWidget(m_managerId);
    managerLayout->addWidget(help(QStringLiteral("If IT gave this agent a manager profile ID, paste it here. "
                                                 "Otherwise the team can still be assigned later."),
                                  m_managerBox));
    layout->addWidget(m_managerBox);

    m_error = new QLabel(this);
    // Plain text keeps a store error message from being interpreted as rich text.
    m_error->setTextFormat(Qt::PlainText);
    m_error->setObjectName(QStringLiteral("setupErrorLine"));
    m_error->setProperty("tone", QStringLiteral("danger"));
    m_error->setProperty("qyRole", QStringLiteral("errorText"));
    m_error->setWordWrap(true);
    m_error->setVisible(false);
    layout->addWidget(m_error);

    m_save = new QPushButton(QStringLiteral("Save and continue"), this);
    m_save->setObjectName(QStringLiteral("setupSaveButton"));
    m_save->setDefault(true);
    m_save->setProperty("primary", true);
    m_save->setProperty("qyVariant", QStringLiteral("primary"));
    layout->addWidget(m_save);

    connect(m_agentButton, &QPushButton::clicked, this, [this] { chooseRole(QStringLiteral("agent")); });
    connect(m_managerButton, &QPushButton::clicked, this, [this] { chooseRole(QStringLiteral("manager")); });
    // Ids are filtered as they are typed and again when the field is left.
    // The handlers belong to the field, not the dialog: closing the dialog
    // takes the focus from the field while the dialog is being destroyed.
    QLineEdit *team = m_team;
    // Any change, typed or set by an input method or assistive tool; the
    // filter's own rewrite comes back here once and changes nothing.
    connect(m_team, &QLineEdit::textChanged, m_team, [team] { filterIdField(team); });
    connect(m_team, &QLineEdit::editingFinished, m_team, [team] { filterIdField(team); });
    connect(m_save, &QPushButton::clicked, this, &SetupDialog::save);

    // Applies the initial role to button states and manager-box visibility; every widget
    // chooseRole touches must exist by now.
    chooseRole(m_role);
    m_team->setFocus();
}

// Only the trimmed URL decides whether the team service counts as configured; the credential is
// not looked at here.
SetupDialog::SetupDialog(AppContext &ctx, TeamServiceHooks hooks, QWidget *parent)
    : SetupDialog(*ctx.store, ctx.events, !jsTrim(ctx.deployment.teamServiceUrl).isEmpty(), std::move(hooks),
                  parent)
{
}

QString SetupDialog::errorText() const { return m_error->text(); }

void SetupDialog::chooseRole(const QString &role)
{
    // Anything that does not normalise to "manager" is shown as the agent seat, since only that
    // comparison is made below.
    m_role = normalizeRole(role);
    const bool manager = m_role == QLatin1String("manager");
    m_agentButton->setChecked(!manager);
    m_managerButton->setChecked(manager);
    m_agentButton->setProperty("primary", !manager);
    m_managerButton->setProperty("primary", manager);
    m_agentButton->setProperty("qyVariant", manager ? QString() : QStringLiteral("primary"));
    m_managerButton->setProperty("qyVariant", manager ? QStringLiteral("primary") : QString());
    // Repolishing makes the style sheet re-evaluate the changed primary and qyVariant properties;
    // without it the buttons keep their previous look.
    theme::repolish(m_agentButton);
    theme::repolish(m_managerButton);
    m_managerBox->setVisible(!manager);
}

SetupDialog::~SetupDialog()
{
    // ~QDialog hides the window, which ends the field's editing: nothing of
    // this dialog may run then.
    disconnect(m_team, &QLineEdit::editingFinished, m_team, nullptr);
}

void SetupDialog::showError(const QString &text)
{
    m_error->setText(text);
    // An empty text hides the line, so clearing an error also removes its space in the layout.
    m_error->setVisible(!text.isEmpty());
}

void SetupDialog::save()
{
    // Clears any earlier message so a retried save doesn't show a stale error.
    showError(QString());
    // Filters once more in case the last edit bypassed the handlers; what is saved is exactly what
    // the field then shows.
    filterIdField(m_team);
    SeatSetupInput input;
    input.role = m_role;
    input.team = m_team->text();
    input.managerId = m_role == QLatin1String("manager") ? QString() : m_managerId->text();
    SeatSetupResult result;
    try {
        // Only StoreError is caught: on that failure the dialog stays open for a retry, and no
        // hook, event or signal runs.
        result = applySeatSetup(m_store, input);
    } catch (const StoreError &e) {
        showError(QStringLiteral("Setup could not be saved on this device: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    // Runs before accept, and only when both the service is configured and the hook is set.
    if (m_teamServiceConfigured && m_hooks.recordTeamAuthorization)
        m_hooks.recordTeamAuthorization(result);
    // The dialog is closed before the event is logged and setupSaved is emitted, so slots on that
    // signal run with it already hidden.
    accept();
    if (m_events) {
        QJsonObject details;
        details.insert(QStringLiteral("workspaceId"), result.workspaceId);
        m_events->logEvent(QStringLiteral("agent"), QStringLiteral("seat_setup_complete"), details);
    }
    emit setupSaved(result);
    if (m_teamServiceConfigured && m_hooks.afterSetupSync) {
        // Run on the application, not the dialog: the dialog may be gone by then.
        QTimer::singleShot(350, QCoreApplication::instance(),
                           [sync = m_hooks.afterSetupSync, result] { sync(result); });
    }
}

// The empty body replaces QDialog::reject, which would otherwise close the dialog with a Rejected
// result.
void SetupDialog::reject()
{
    // Required once per device.
}

} // namespace qy
