#pragma once
// "Admin Control": configuration, access and governance. On a device without
// the manager role the screen is view-only (see ViewOnlyGuard).

#include "frame/ScreenBase.h"

#include <QCoro/QCoroTask>

class QBoxLayout;
class QFrame;
class QLabel;
class QPushButton;

namespace qy {

class AccessControlPanel;
class CollapsiblePanel;
class KioskPanel;

class AdminScreen : public ScreenBase
{
    Q_OBJECT
public:
    explicit AdminScreen(FrameController &frame, QWidget *parent = nullptr);
    void setCompact(bool compact) override;
    void refresh();
    // Where later panels go (between the view-only notice and access control).
    void addSection(QWidget *section);

private:
    QWidget *buildSystemConfiguration();
    QWidget *buildEventLogPanel();
    QCoro::Task<> saveConfiguration();
    QCoro::Task<> clearSavedKey();
    QCoro::Task<> resetSecureVault();
    void refreshVault();

    QFrame *m_viewOnlyBox;
    QBoxLayout *m_accessRow;
    AccessControlPanel *m_access;
    KioskPanel *m_kiosk;
    QFrame *m_vaultBox = nullptr;
    QLabel *m_vaultText = nullptr;
    QPushButton *m_vaultReset = nullptr;
    int m_insertAt = 1;
};

} // namespace qy
