/*
 * A Qt layout that places items left to right and starts a new row when the next item would pass
 * the right edge, using fixed horizontal and vertical gaps. setGeometry runs doLayout to place
 * items. With testOnly set, doLayout only measures and returns the height it would need. The
 * layout owns its items and deletes them on destruction.
 */
#include "frame/FlowLayout.h"

#include <QWidget>

namespace qy {

FlowLayout::FlowLayout(QWidget *parent, int hSpacing, int vSpacing)
    : QLayout(parent), m_h(hSpacing), m_v(vSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt returns null once the list is empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item) { m_items.append(item); }

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

QSize FlowLayout::minimumSize() const
{
    // Every item may end up alone on a row, so the minimum is the largest single item minimum plus
    // the margins.
    QSize size;
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

int FlowLayout::doLayout(const QRect &rect, bool testOnly) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    int x = area.x(), y = area.y(), lineHeight = 0;
    for (QLayoutItem *item : m_items) {
        // A hidden widget takes no space. isVisibleTo its parent ignores whether the window itself
        // is shown.
        if (item->widget() && !item->widget()->isVisibleTo(item->widget()->parentWidget()))
            continue;
        QSize hint = item->sizeHint();
        // An item with height-for-width that is wider than the area is narrowed to the area's
        // width, with its height recomputed for that width.
        if (item->hasHeightForWidth() && hint.width() > area.width())
            hint = QSize(area.width(), item->heightForWidth(area.width()));
        // Width is capped at the area's width, and kept at least 1 pixel even when the area is
        // empty.
        hint.setWidth(std::min(hint.width(), std::max(1, area.width())));
        int nextX = x + hint.width() + m_h;
        // QRect::right() is x+width-1, so right()+1 is the exclusive edge. Example: an area 100
        // wide at x 0, x=60, an item 50 wide and a gap of 10 give nextX 120. 120-10=110 exceeds
        // 100, so the item wraps. A first item on an empty row (lineHeight 0) never wraps.
        if (nextX - m_h > area.right() + 1 && lineHeight > 0) {
            x = area.x();
            y += lineHeight + m_v;
            nextX = x + hint.width() + m_h;
            lineHeight = 0;
        }
        if (!testOnly)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x = nextX;
        lineHeight = std::max(lineHeight, hint.height());
    }
    // Returns the height used, from rect's top to the last row's bottom, plus the bottom margin.
    return y + lineHeight - rect.y() + m.bottom();
}

} // namespace qy
