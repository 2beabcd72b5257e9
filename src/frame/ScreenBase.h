#pragma once
// Common shape of the three screens: a vertical stack of sections that
// later features add to, and a hook for the compact layout.

#include <QWidget>

class QBoxLayout;
class QVBoxLayout;

namespace qy {

class FrameController;

class ScreenBase : public QWidget
{
    Q_OBJECT
public:
    ScreenBase(FrameController &frame, QWidget *parent = nullptr);
    QVBoxLayout *sections() const { return m_sections; }
    FrameController &frame() const { return m_frame; }
    virtual void setCompact(bool compact);
    // Where the frame's error line goes while this screen is shown: right
    // under the screen's main action. None keeps it at the bottom.
    virtual QBoxLayout *errorSlot() const { return nullptr; }
    // The row of main actions the frame may pin under the page (in the
    // compact layout and in a small window), where it stays in reach while
    // the page scrolls; none by default. The screen keeps owning the row and deletes it with
    // itself; takeBackPinnableActions() returns it to its place.
    virtual QWidget *pinnableActions() const { return nullptr; }
    virtual void takeBackPinnableActions() {}

protected:
    FrameController &m_frame;
    QVBoxLayout *m_sections;
    bool m_compact = false;
};

} // namespace qy
