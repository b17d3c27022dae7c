/*
 * A square widget that ignores the mouse and, on every repaint, paints its QIcon to fill its fixed
 * size, in disabled mode while the widget is disabled.
 */
#include "ui/controls/icon_label.h"

#include <QPainter>

namespace ui {

IconLabel::IconLabel(const QIcon &icon, int size, QWidget *parent) : QWidget(parent), _icon(icon), _size(size)
{
    setFixedSize(size, size);
    // Clicks and hover pass to the widget beneath, so the icon never takes them from its
    // container.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconLabel::setIcon(const QIcon &icon)
{
    _icon = icon;
    update();
}

void IconLabel::setIconSize(int size)
{
    _size = size;
    setFixedSize(size, size);
    update();
}

QSize IconLabel::sizeHint() const
{
    return {_size, _size};
}

void IconLabel::paintEvent(QPaintEvent *)
{
    // A null icon paints nothing, leaving the area transparent.
    if (_icon.isNull())
        return;
    QPainter p(this);
    _icon.paint(&p, rect(), Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

}  // namespace ui
