#include "ui/controls/spinner.h"

#include "theme/app_theme.h"
#include "ui/animations.h"

#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <utility>

namespace ui {

Spinner::Spinner(int diameter, QWidget *parent)
    : QWidget(parent), m_diameter(diameter), m_turn(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("Cargando"));
    setFixedSize(diameter, diameter);
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(360.0);
    m_turn->setDuration(1000);
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_angle = v.toReal();
        update();
    });
}

void Spinner::setDiameter(int diameter)
{
    m_diameter = diameter;
    setFixedSize(diameter, diameter);
    update();
}

void Spinner::setTone(Tone tone)
{
    m_tone = tone;
    m_color = nullptr;
    update();
}

void Spinner::setColor(std::function<QColor()> color)
{
    m_color = std::move(color);
    update();
}

QColor Spinner::color() const
{
    if (m_color)
        return m_color();
    if (m_tone == Tone::ParentForeground && parentWidget()) {
        // A style sheet's "color" lands in the widget's palette when it is polished.
        return parentWidget()->palette().color(QPalette::ButtonText);
    }
    return theme::currentTheme().scheme.primary;
}

void Spinner::setCentered(bool centered)
{
    if (m_centered == centered || !parentWidget())
        return;
    m_centered = centered;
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
    if (m_centered && watched == parentWidget() && event->type() == QEvent::Resize)
        center();
    return QWidget::eventFilter(watched, event);
}

bool Spinner::isSpinning() const
{
    return m_turn->state() == QAbstractAnimation::Running;
}

QSize Spinner::sizeHint() const
{
    return {m_diameter, m_diameter};
}

qreal Spinner::penWidthFor(qreal diameter)
{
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
    paintArc(p, rect(), color(), m_angle, 270);
}

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (animationsEnabled())
        m_turn->start();
}

void Spinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_turn->stop();
}

}  // namespace ui
