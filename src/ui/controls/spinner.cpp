/*
 * Draws a 270-degree arc that a looping QVariantAnimation turns through a full circle each second
 * while the widget is shown. Each animation step stores the angle and repaints. showEvent starts
 * the loop only when animations are enabled, and hideEvent stops it. The colour is resolved at
 * every paint from a callback, then the parent's button-text colour, then the theme's primary, in
 * that order. With setCentered, the spinner filters its parent's resize events to stay in the
 * parent's middle.
 */
#include "ui/controls/spinner.h"

#include "theme/app_theme.h"
#include "ui/animations.h"

#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <utility>

namespace ui {

Spinner::Spinner(int diameter, QWidget *parent)
    : QWidget(parent), _diameter(diameter), _turn(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("Cargando"));
    setFixedSize(diameter, diameter);
    _turn->setStartValue(0.0);
    _turn->setEndValue(360.0);
    _turn->setDuration(1000);
    // A loop count of -1 repeats until the animation is stopped.
    _turn->setLoopCount(-1);
    connect(_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _angle = v.toReal();
        update();
    });
}

void Spinner::setDiameter(int diameter)
{
    _diameter = diameter;
    setFixedSize(diameter, diameter);
    update();
}

void Spinner::setTone(Tone tone)
{
    _tone = tone;
    // Choosing a tone drops any colour callback, because color() checks the callback first.
    _color = nullptr;
    update();
}

void Spinner::setColor(std::function<QColor()> color)
{
    _color = std::move(color);
    update();
}

QColor Spinner::color() const
{
    if (_color)
        return _color();
    if (_tone == Tone::ParentForeground && parentWidget()) {
        // A style sheet's "color" lands in the widget's palette when it is polished.
        return parentWidget()->palette().color(QPalette::ButtonText);
    }
    return theme::currentTheme().scheme.primary;
}

void Spinner::setCentered(bool centered)
{
    // Nothing happens without a parent, and a repeated call with the same value installs no second
    // filter.
    if (_centered == centered || !parentWidget())
        return;
    _centered = centered;
    if (centered) {
        parentWidget()->installEventFilter(this);
        center();
    } else {
        parentWidget()->removeEventFilter(this);
    }
}

void Spinner::center()
{
    if (parentWidget())
        move((parentWidget()->width() - width()) / 2, (parentWidget()->height() - height()) / 2);
}

bool Spinner::eventFilter(QObject *watched, QEvent *event)
{
    if (_centered && watched == parentWidget() && event->type() == QEvent::Resize)
        center();
    // The event is never consumed here, so the parent still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

bool Spinner::isSpinning() const
{
    return _turn->state() == QAbstractAnimation::Running;
}

QSize Spinner::sizeHint() const
{
    return {_diameter, _diameter};
}

qreal Spinner::penWidthFor(qreal diameter)
{
    // One twelfth of the diameter, but at least 2 px: 16 px gives 2 and 48 px gives 4.
    return qMax<qreal>(2.0, diameter / 12.0);
}

void Spinner::paintArc(QPainter &painter, const QRectF &rect, const QColor &color, qreal start, qreal span)
{
    const qreal side = qMin(rect.width(), rect.height());
    const qreal pen = penWidthFor(side);
    // A small margin keeps the round caps inside the widget.
    const qreal inset = pen / 2 + side * 0.06;
    const QRectF square(rect.center().x() - side / 2 + inset, rect.center().y() - side / 2 + inset,
                        side - 2 * inset, side - 2 * inset);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, pen, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // Qt counts from three o'clock, counter-clockwise, in sixteenths of a degree.
    painter.drawArc(square, int((90 - start) * 16), int(-span * 16));
    painter.restore();
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The arc begins at the current angle, leaving a 90-degree gap that turns with it.
    paintArc(p, rect(), color(), _angle, 270);
}

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // With animations off the arc stays still at its last angle.
    if (animationsEnabled())
        _turn->start();
}

void Spinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    _turn->stop();
}

}  // namespace ui
