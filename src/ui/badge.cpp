/*
 * A pill showing a count that ignores the mouse. setCount updates the text, accessible name,
 * visibility and size together, and paintEvent takes its colours from the current theme on every
 * paint.
 */
#include "ui/badge.h"

#include "theme/app_theme.h"

#include <QPainter>

namespace ui {

Badge::Badge(QWidget *parent) : QWidget(parent)
{
    QFont f = font();
    f.setPixelSize(11);
    f.setBold(true);
    setFont(f);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    hide();
}

// For example, 7 gives "7" and 150 gives "99+". Zero or a negative count gives an empty string.
QString Badge::textFor(int count)
{
    if (count <= 0)
        return {};
    return count < 100 ? QString::number(count) : QStringLiteral("99+");
}

void Badge::setCount(int count)
{
    m_count = count;
    setAccessibleName(text());
    setVisible(count > 0);
    updateGeometry();
    // The size policy is fixed, so the badge is resized to its new hint here.
    adjustSize();
    update();
}

QSize Badge::sizeHint() const
{
    const int h = 18;
    // The width is the text's width plus 10 of padding, never less than the 18 height. A single
    // digit therefore stays a circle.
    const int w = fontMetrics().horizontalAdvance(text()) + 10;
    return {qMax(h, w), h};
}

void Badge::paintEvent(QPaintEvent *)
{
    const auto &scheme = theme::currentTheme().scheme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(scheme.error);
    // A half-pixel inset keeps the antialiased edge inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setPen(scheme.onError);
    p.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace ui
