/*
 * Gives the manager screen its object name on top of the screen base.
 */
#include "qa/ManagerScreen.h"

namespace qy {

ManagerScreen::ManagerScreen(FrameController &frame, QWidget *parent)
    : ScreenBase(frame, parent)
{
    setObjectName(QStringLiteral("managerScreen"));
}

} // namespace qy
