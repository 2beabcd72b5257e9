#pragma once
// "QA Rubric + Red-Flag Governance" on the administration screen: a
// read-only preview of the scoring rubric and the red-flag rules exactly as
// the grading prompt receives them. Managers edit them on their own screen.

#include "frame/SharedWidgets.h"

#include <QPointer>

class QPlainTextEdit;

namespace qy {

class FrameController;
class QaRubricStore;

class QaGovernancePanel : public CollapsiblePanel
{
    Q_OBJECT
public:
    QaGovernancePanel(FrameController &frame, QaRubricStore &rules, QWidget *parent = nullptr);
    void refresh();

private:
    QWidget *buildContent();

    FrameController &m_frame;
    QaRubricStore &m_rules;
    QPointer<Pill> m_totalChip;
    QPointer<Pill> m_countChip;
    QPointer<QPlainTextEdit> m_rubricText;
    QPointer<QPlainTextEdit> m_flagText;
};

} // namespace qy
