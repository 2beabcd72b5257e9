#pragma once
// "Agent Console": the agent's screen.

#include "frame/ScreenBase.h"

namespace qy {

class AgentScreen : public ScreenBase
{
    Q_OBJECT
public:
    explicit AgentScreen(FrameController &frame, QWidget *parent = nullptr);
};

} // namespace qy
