/*
 * Paints a round icon button whose icon colour and surrounding radial glow both follow one value,
 * _glow, which runs from 0 to 1. Pointer enter and leave and focus changes call animateGlow. That
 * either sets _glow at once or runs a QVariantAnimation whose valueChanged handler writes _glow
 * and repaints. At paint time iconColor blends the resting colour toward hoverColor by _glow, and
 * the glow, the press disc and the glyph are drawn in that order. Colours are read from the
 * current theme on every call, so a theme change shows at the next repaint.
 */
#include "ui/controls/glow_icon_button.h"

#include "theme/app_theme.h"
#include "ui/accessibility.h"
#include "ui/animations.h"
#include "ui/controls/buttons.h"

#include <QPainter>
#include <QRadialGradient>
#include <QVariantAnimation>

#include <cmath>

namespace ui {

namespace {

// Linear blend of each RGBA channel: t = 0 gives a, t = 1 gives b and t = 0.5 the midpoint; t is
// not clamped.
QColor mix(const QColor &a, const QColor &b, qreal t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

qreal luminance(const QColor &c)
{
    // Turns a gamma-encoded sRGB channel in 0..1 into linear light before the channels are
    // weighted.
    const auto channel = [](qreal v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    // Relative luminance, from 0 for black to 1 for white; alpha plays no part.
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

qreal contrast(const QColor &a, const QColor &b)
{
    const qreal la = luminance(a);
    const qreal lb = luminance(b);
    // Lighter luminance over darker, each plus 0.05, so the result runs from 1 for equal colours
    // to 21 for black against white, whatever the argument order.
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

}  // namespace

GlowIconButton::GlowIconButton(Glyph glyph, const QString &toolTip, QWidget *parent)
    : QAbstractButton(parent), _glyph(glyph), _animation(new QVariantAnimation(this))
{
    installAccessibleFactories();
    setIconSize(QSize(24, 24));
    setToolTip(toolTip);
    nameByToolTip(this);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    _animation->setDuration(kAnimationMs);
    _animation->setEasingCurve(QEasingCurve::InOutQuad);
    // Each animation step stores the interpolated value as _glow and schedules a repaint; this is
    // how the animation reaches painting.
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _glow = v.toReal();
        update();
    });
}

void GlowIconButton::setGlyph(Glyph glyph)
{
    _glyph = glyph;
    update();
}

void GlowIconButton::setOnTitleBar(bool onTitleBar)
{
    _onTitleBar = onTitleBar;
    update();
}

QColor GlowIconButton::restingColor() const
{
    const auto &c = theme::currentTheme().components;
    return _onTitleBar ? c.onTitleBar : c.text;
}

QColor GlowIconButton::glowColor()
{
    const auto &t = theme::currentTheme();
    return t.dark ? t.scheme.primary : glowBlue();
}

QColor GlowIconButton::hoverColor() const
{
    if (!_onTitleBar)
        return glowColor();
    const auto &c = theme::currentTheme().components;
    // On a title bar the glow colour is kept only when it contrasts at least 3:1 with the bar. A
    // blue glow on a bar of that same blue gives a ratio of 1, so hover keeps the bar's foreground
    // instead.
    return contrast(glowColor(), c.titleBar) >= 3.0 ? glowColor() : c.onTitleBar;
}

QColor GlowIconButton::iconColor() const
{
    // At _glow 0 the icon has the resting colour, at 1 the hover colour, and between them the
    // blend that mix computes.
    QColor c = mix(restingColor(), hoverColor(), _glow);
    if (!isEnabled())
        c.setAlphaF(0.38f);
    return c;
}

QSize GlowIconButton::sizeHint() const
{
    // Adds 12 px on each side of the icon, so the default 24 px icon gives a 48 x 48 button.
    return iconSize() + QSize(24, 24);
}

void GlowIconButton::animateGlow()
{
    // Hover or focus alone is enough for full glow; the glow fades only once both are gone.
    const qreal to = _hovering || hasFocus() ? 1.0 : 0.0;
    // Stopping first means no running animation keeps writing _glow after the jump or the new
    // start below.
    _animation->stop();
    // With animations off, or while the widget is hidden, the glow jumps to its target and
    // repaints once.
    if (!animationsEnabled() || !isVisible()) {
        _glow = to;
        update();
        return;
    }
    _animation->setStartValue(_glow);
    _animation->setEndValue(to);
    // A glow that is half way goes back in the time it took to come.
    _animation->setDuration(qMax(1, int(kAnimationMs * qAbs(to - _glow))));
    // The duration is 180 ms times the distance left, e.g. 90 ms from 0.5 to 0; the floor of 1 ms
    // keeps it valid when the glow is already at its target.
    _animation->start();
}

void GlowIconButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    // The flag must be set before animateGlow, which reads it to choose the target.
    _hovering = true;
    animateGlow();
}

void GlowIconButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    _hovering = false;
    animateGlow();
}

void GlowIconButton::focusInEvent(QFocusEvent *event)
{
    QAbstractButton::focusInEvent(event);
    // hasFocus() already reports the new state here, and animateGlow reads it to pick the target.
    animateGlow();
}

void GlowIconButton::focusOutEvent(QFocusEvent *event)
{
    QAbstractButton::focusOutEvent(event);
    animateGlow();
}

void GlowIconButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    // Half the shorter side, so the circles fit inside a non-square button.
    const qreal radius = qMin(r.width(), r.height()) / 2.0;
    if (_glow > 0) {
        // The soft shadow of the blue: strongest near the icon, gone at the edge.
        QColor inner = hoverColor();
        inner.setAlphaF(float(0.32 * _glow));
        QColor outer = hoverColor();
        outer.setAlphaF(0);
        QRadialGradient gradient(r.center(), radius);
        // Alpha stays at 0.32 times _glow over the inner half of the radius, then fades to zero at
        // the edge.
        gradient.setColorAt(0.0, inner);
        gradient.setColorAt(0.5, inner);
        gradient.setColorAt(1.0, outer);
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawEllipse(r.center(), radius, radius);
    }
    // While pressed, a disc at 20% alpha and 70% of the radius is drawn over the glow and under
    // the icon.
    if (isDown()) {
        QColor press = hoverColor();
        press.setAlphaF(0.2f);
        p.setBrush(press);
        p.setPen(Qt::NoPen);
        p.drawEllipse(r.center(), radius * 0.7, radius * 0.7);
    }
    const QSize is = iconSize();
    // The icon's rectangle is iconSize centred in the button; paintGlyph then fits the glyph to
    // its shorter side.
    const QRectF iconRect(r.center().x() - is.width() / 2.0, r.center().y() - is.height() / 2.0, is.width(),
                          is.height());
    paintGlyph(p, iconRect, _glyph, iconColor());
}

}  // namespace ui
