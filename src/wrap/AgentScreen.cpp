/*
 * Constructs the agent console screen on ScreenBase and names it.
 */
#include "wrap/AgentScreen.h"

namespace qy {

AgentScreen::AgentScreen(FrameController &frame, QWidget *parent)
    : ScreenBase(frame, parent)
{
    setObjectName(QStringLiteral("agentScreen"));
}

} // namespace qy
