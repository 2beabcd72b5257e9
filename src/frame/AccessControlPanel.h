/*
 * Declares the Access Control and Kiosk Mode cards, both built on Card, and the TeamPinSyncDialog
 * overlay that AccessControlPanel opens. Both cards hold a FrameController by reference, reread it
 * in refresh, and send user actions back to it.
 */
#pragma once
// "Access Control" and "Kiosk Mode" cards of the administration screen.

#include "frame/SharedWidgets.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace qy {

class FrameController;

class AccessControlPanel : public Card
{
    Q_OBJECT
public:
    explicit AccessControlPanel(FrameController &frame, QWidget *parent = nullptr);
    void refresh();
    void setCompact(bool compact);

private:
    void openTeamSyncDialog();

    // Held by reference, so the controller must outlive the panel.
    FrameController &m_frame;
    FieldGrid *m_grid;
    QLineEdit *m_pin;
    LockBadge *m_lock;
    QLabel *m_lockText;
    QLineEdit *m_recovery;
    QPushButton *m_generate;
    QPushButton *m_clear;
    QPushButton *m_copy;
    QLabel *m_revealNote;
    Pill *m_syncPill;
    Pill *m_teamPill;
    QLabel *m_syncText;
    QLabel *m_syncNote;
    QPushButton *m_syncToggle;
};

class KioskPanel : public Card
{
    Q_OBJECT
public:
    explicit KioskPanel(FrameController &frame, QWidget *parent = nullptr);
    void refresh();

private:
    FrameController &m_frame;
    QComboBox *m_choice;
};

// The confirmation shown before team PIN sync is turned on.
class TeamPinSyncDialog : public QFrame
{
    Q_OBJECT
public:
    explicit TeamPinSyncDialog(QWidget *parent = nullptr);
    QCheckBox *acknowledge() const { return m_ack; }
signals:
    // Emitted on Enable only while the acknowledgement box is checked.
    void enableRequested();
    // Emitted by the "Keep local only" button.
    void dismissed();

private:
    QCheckBox *m_ack;
    QPushButton *m_enable;
};

} // namespace qy
