#pragma once
// "Policy Conflict Detector": the possible contradictions among the active
// policy cards (the first 8 shown as boxes), with the report export. Nested
// inside "Smart Policy Routing"; the conflicts themselves come from the
// policy library, which keeps them current as the library changes.

#include "frame/SharedWidgets.h"

#include <QPointer>

class QVBoxLayout;

namespace qy {

class FrameController;
class PolicyLibrary;
struct PolicyConflict;

class PolicyConflictPanel : public CollapsiblePanel
{
    Q_OBJECT
public:
    static constexpr int boxesShown = 8;

    PolicyConflictPanel(FrameController &frame, PolicyLibrary &policy, QWidget *parent = nullptr);

    // "{n} possible conflict", with an s unless n is exactly 1.
    static QString badgeText(int count);
    // The conflict boxes on show (0 while closed or without conflicts).
    int boxCount() const;

private:
    QWidget *buildContent();
    void refresh();
    QWidget *makeBox(const PolicyConflict &conflict, QWidget *parent) const;

    FrameController &m_frame;
    PolicyLibrary &m_policy;
    QPointer<QWidget> m_content;
    QVBoxLayout *m_boxes = nullptr;
};

} // namespace qy
