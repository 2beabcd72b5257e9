#pragma once
// "Auto Policy Optimizer" on the manager screen: the buttons of the
// optimizer workflow and its result in a read-only text area. The panel owns
// the workflow, so the optimized text lives as long as the screen does and
// survives closing the panel and clearing the manager's dashboard.
//
// The manager screen hosts it in its optimizer place (ManagerScreen::Slot::PolicyOptimizer).

#include "frame/SharedWidgets.h"

#include <QPointer>

class QPlainTextEdit;

namespace qy {

class FrameController;
class PolicyOptimizer;

class PolicyOptimizerPanel : public CollapsiblePanel
{
    Q_OBJECT
public:
    explicit PolicyOptimizerPanel(FrameController &frame, QWidget *parent = nullptr);

    PolicyOptimizer &optimizer() const { return *m_optimizer; }
    // The result area (null while the panel is closed).
    QPlainTextEdit *resultArea() const { return m_content ? m_result : nullptr; }

private:
    QWidget *buildContent();
    void refresh();

    FrameController &m_frame;
    PolicyOptimizer *m_optimizer;
    QPointer<QWidget> m_content;
    QPushButton *m_optimize = nullptr;
    QPushButton *m_copy = nullptr;
    QPushButton *m_use = nullptr;
    QPushButton *m_clear = nullptr;
    QPlainTextEdit *m_result = nullptr;
};

} // namespace qy
