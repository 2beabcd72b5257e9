#pragma once
// "Manager Audit": the manager's screen.

#include "frame/ScreenBase.h"

namespace qy {

class ManagerScreen : public ScreenBase
{
    Q_OBJECT
public:
    explicit ManagerScreen(FrameController &frame, QWidget *parent = nullptr);
};

} // namespace qy
