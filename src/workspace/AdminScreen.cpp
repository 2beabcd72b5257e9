/*
 * Builds the admin screen: a warning notice for non-manager seats, then a row holding the access
 * control and kiosk panels, with further sections inserted through addSection. Every
 * FrameController change reruns refresh, so the notice follows the current seat. setCompact stacks
 * the two panels vertically.
 */
#include "workspace/AdminScreen.h"

#include "frame/AccessControlPanel.h"
#include "frame/FrameController.h"
#include "frame/SharedWidgets.h"

#include <QBoxLayout>
#include <QFrame>

namespace qy {

AdminScreen::AdminScreen(FrameController &frame, QWidget *parent)
    : ScreenBase(frame, parent)
{
    setObjectName(QStringLiteral("adminScreen"));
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

    auto *row = new QWidget(this);
    m_accessRow = new QBoxLayout(QBoxLayout::LeftToRight, row);
    m_accessRow->setContentsMargins(0, 0, 0, 0);
    m_accessRow->setSpacing(16);
    m_access = new AccessControlPanel(frame, row);
    m_kiosk = new KioskPanel(frame, row);
    // Stretch factors 3 and 2 give the access panel three fifths of the row's spare width when the
    // panels sit side by side. The kiosk panel stays top-aligned when it is shorter.
    m_accessRow->addWidget(m_access, 3);
    m_accessRow->addWidget(m_kiosk, 2, Qt::AlignTop);
    m_sections->addWidget(row);
    m_sections->addStretch();
    connect(&m_frame, &FrameController::changed, this, &AdminScreen::refresh);
    // Run once now so the notice matches the seat before the first change signal arrives.
    refresh();
}

void AdminScreen::addSection(QWidget *section)
{
    // Each call inserts at m_insertAt and then advances it, so sections added one after another
    // keep their call order.
    m_sections->insertWidget(m_insertAt++, section);
}

void AdminScreen::setCompact(bool compact)
{
    ScreenBase::setCompact(compact);
    // Compact mode switches the same layout to top-to-bottom instead of rebuilding it.
    m_accessRow->setDirection(compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

void AdminScreen::refresh() { m_viewOnlyBox->setVisible(!m_frame.isManager()); }

} // namespace qy
