/*
 * Lays out items in rows that wrap at the available width. doLayout both measures and places:
 * heightForWidth calls it without moving anything, and setGeometry calls it to set each item's
 * geometry, so the height reported for a width matches what is laid out at that width. Empty
 * (hidden) items are skipped in both passes. The layout owns its items and deletes whatever is
 * left when it is destroyed.
 */
#include "ui/content/flow_layout.h"

#include <QWidget>

namespace ui {

FlowLayout::FlowLayout(QWidget *parent, int hSpacing, int vSpacing)
    : QLayout(parent), _hSpacing(hSpacing), _vSpacing(vSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt(0) returns null once the list is empty, which ends the loop; each item taken is
    // deleted because the layout owns it.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    _items.append(item);
}

int FlowLayout::count() const
{
    return int(_items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    // QList::value gives a null pointer for an out-of-range index, which is what QLayout expects
    // from itemAt.
    return _items.value(index);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    // No expanding direction: the layout never asks for more room than its items' hints.
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    // Only the width of the rect matters for measuring; apply is false, so no item moves.
    return doLayout(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    // The largest single item, since any item can end up alone on a row at a narrow width.
    QSize size;
    for (const QLayoutItem *item : _items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // One row as wide as all items; the height comes from heightForWidth.
    int width = 0;
    int height = 0;
    for (const QLayoutItem *item : _items) {
        if (item->isEmpty())
            continue;
        width += item->sizeHint().width() + (width > 0 ? _hSpacing : 0);
        height = qMax(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, true);
}

int FlowLayout::doLayout(const QRect &rect, bool apply) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.marginsRemoved(m);
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    const bool rtl = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
    for (QLayoutItem *item : _items) {
        if (item->isEmpty())
            continue;
        // An item wider than the area is narrowed to the area's width, at least 1, so a long item
        // takes one row instead of running past the edge.
        const QSize hint = item->sizeHint().boundedTo(QSize(qMax(1, area.width()), QWIDGETSIZE_MAX));
        // Wraps only when the row already holds an item, so a first item never leaves an empty row
        // above it; right() + 1 is used because QRect::right() is the last pixel inside.
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            x = area.x();
            y += rowHeight + _vSpacing;
            rowHeight = 0;
        }
        if (apply) {
            QRect r(QPoint(x, y), hint);
            if (rtl)
                r.moveLeft(area.left() + area.right() - r.right());
            item->setGeometry(r);
        }
        x += hint.width() + _hSpacing;
        rowHeight = qMax(rowHeight, hint.height());
    }
    // Height from the top of rect: the last row's bottom plus the bottom margin, the top margin
    // being already in y; with no visible items this is just the two margins.
    return y + rowHeight - rect.y() + m.bottom();
}

}  // namespace ui
