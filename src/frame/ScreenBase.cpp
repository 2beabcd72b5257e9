/*
 * Creates the screen's vertical section layout with no margins and 16-pixel spacing; setCompact
 * only records the flag.
 */
#include "frame/ScreenBase.h"

#include "frame/FrameController.h"

#include <QVBoxLayout>

namespace qy {

ScreenBase::ScreenBase(FrameController &frame, QWidget *parent)
    : QWidget(parent), m_frame(frame), m_sections(new QVBoxLayout(this))
{
    m_sections->setContentsMargins(0, 0, 0, 0);
    m_sections->setSpacing(16);
}

void ScreenBase::setCompact(bool compact) { m_compact = compact; }

} // namespace qy
