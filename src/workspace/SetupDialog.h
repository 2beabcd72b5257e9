#pragma once
// The first-launch setup: a modal dialog in which a device claims its seat
// (agent or manager) and its Team / Workgroup ID once.
//
// When to open it: at start, after the identity is loaded, call
// prepareFirstLaunchSetup(store) (workspace/Identity.h); when it returns true,
// open this dialog over the main window with exec() or open().

#include "workspace/Identity.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace qy {

class EventSink;
struct AppContext;

class SetupDialog : public QDialog
{
    Q_OBJECT
public:
    // Steps that belong to the team service; they run only when a team
    // service is configured and are left empty until that client exists.
    struct TeamServiceHooks
    {
        // Called while saving, before the dialog closes: record the team
        // authorisation of this seat.
        std::function<void(const SeatSetupResult &)> recordTeamAuthorization;
        // Called 350 ms after the dialog closed: the access-control sync of
        // the new seat (status, full configuration fetch, its events).
        std::function<void(const SeatSetupResult &)> afterSetupSync;
    };

    SetupDialog(SettingsStore &store, EventSink *events, bool teamServiceConfigured,
                TeamServiceHooks hooks = {}, QWidget *parent = nullptr);
    // Store and event sink from the context; the team service counts as
    // configured when the deployment has a team-service URL.
    explicit SetupDialog(AppContext &ctx, TeamServiceHooks hooks = {}, QWidget *parent = nullptr);
    ~SetupDialog() override;

    QString chosenRole() const { return m_role; }
    QString errorText() const;

public slots:
    void chooseRole(const QString &role);
    // "Save and continue"
    void save();
    // The setup is required once per device: Escape and the close button
    // do not dismiss it.
    void reject() override;

signals:
    void setupSaved(const qy::SeatSetupResult &result);

private:
    void showError(const QString &text);

    SettingsStore &m_store;
    EventSink *m_events;
    bool m_teamServiceConfigured;
    TeamServiceHooks m_hooks;
    QString m_role;

    QPushButton *m_agentButton = nullptr;
    QPushButton *m_managerButton = nullptr;
    QLineEdit *m_team = nullptr;
    QWidget *m_managerBox = nullptr;
    QLineEdit *m_managerId = nullptr;
    QPushButton *m_save = nullptr;
    QLabel *m_error = nullptr;
};

} // namespace qy
