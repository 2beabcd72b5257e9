#pragma once
// The provider fields of the administrator's system configuration panel:
// provider, endpoint, key, model and detail, the help panels, the buttons and
// the status pills. It draws a ProviderConfigController and forwards edits to
// it; the test and fetch buttons run the controller's actions. Saving and
// clearing the key belong to the key store, so those two buttons only emit
// saveRequested() (once the controller's checkBeforeSave() has passed) /
// clearKeyRequested(); the key store reads the values from
// controller() and reports back through setKeyState(), setApiKey() and
// controller()->setTestState().
//
// The save, clear and test buttons and the help panels carry the dynamic
// property quillViewOnlyAllowed = true; the field grid carries
// quillAgentLocalAdminConfig = true, so the view-only guard of the
// administration screen lets an agent manage the local set-up here.

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QHBoxLayout;
class QVBoxLayout;
class QGridLayout;

namespace qy {

class ProviderConfigController;

class ProviderSettingsForm : public QWidget
{
    Q_OBJECT
public:
    explicit ProviderSettingsForm(ProviderConfigController *controller, QWidget *parent = nullptr);

    ProviderConfigController *controller() const { return m_controller; }

    // From the key store: the key state and the loaded key text.
    void setKeyState(const QString &state);
    void setApiKey(const QString &key);

    // The field grid, so the screen can put its own fields before the provider fields.
    QGridLayout *fieldGrid() const { return m_grid; }

signals:
    void saveRequested();
    void clearKeyRequested();

private:
    void refresh();
    void rebuildHelpPanels();
    void rebuildPills();

    ProviderConfigController *m_controller;
    QGridLayout *m_grid = nullptr;
    QLabel *m_providerLabel = nullptr, *m_providerHelp = nullptr;
    QLabel *m_baseUrlLabel = nullptr, *m_baseUrlHelp = nullptr;
    QLabel *m_keyLabel = nullptr, *m_keyHelp = nullptr;
    QLabel *m_modelLabel = nullptr, *m_modelHelp = nullptr;
    QLabel *m_detailLabel = nullptr, *m_detailHelp = nullptr;
    QComboBox *m_provider = nullptr;
    QLineEdit *m_baseUrl = nullptr;
    QLineEdit *m_apiKey = nullptr;
    QComboBox *m_model = nullptr;
    QComboBox *m_detail = nullptr;
    QPushButton *m_save = nullptr, *m_clear = nullptr, *m_test = nullptr, *m_fetch = nullptr;
    QWidget *m_helpArea = nullptr;
    QVBoxLayout *m_helpLayout = nullptr;
    QString m_helpProvider; // provider the help panels were built for
    QHBoxLayout *m_pillLayout = nullptr;
    QStringList m_shownSuggestions;
};

} // namespace qy
