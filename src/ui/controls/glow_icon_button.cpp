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

QColor mix(const QColor &a, const QColor &b, qreal t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

qreal luminance(const QColor &c)
{
    const auto channel = [](qreal v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

qreal contrast(const QColor &a, const QColor &b)
{
    const qreal la = luminance(a);
    const qreal lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

}  // namespace

GlowIconButton::GlowIconButton(Glyph glyph, const QString &toolTip, QWidget *parent)
    : QAbstractButton(parent), m_glyph(glyph), m_animation(new QVariantAnimation(this))
{
    installAccessibleFactories();
    setIconSize(QSize(24, 24));
    setToolTip(toolTip);
    nameByToolTip(this);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    m_animation->setDuration(kAnimationMs);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_glow = v.toReal();
        update();
    });
}

void GlowIconButton::setGlyph(Glyph glyph)
{
    m_glyph = glyph;
    update();
}

void GlowIconButton::setOnTitleBar(bool onTitleBar)
{
    m_onTitleBar = onTitleBar;
    update();
}

QColor GlowIconButton::restingColor() const
{
    const auto &c = theme::currentTheme().components;
    return m_onTitleBar ? c.onTitleBar : c.text;
}

QColor GlowIconButton::hoverColor() const
{
    if (!m_onTitleBar)
        return glowBlue();
    const auto &c = theme::currentTheme().components;
    return contrast(glowBlue(), c.titleBar) >= 3.0 ? glowBlue() : c.onTitleBar;
}

QColor GlowIconButton::iconColor() const
{
    QColor c = mix(restingColor(), hoverColor(), m_glow);
    if (!isEnabled())
        c.setAlphaF(0.38f);
    return c;
}

QSize GlowIconButton::sizeHint() const
{
    return iconSize() + QSize(24, 24);
}

void GlowIconButton::animateGlow()
{
    const qreal to = m_hovering || hasFocus() ? 1.0 : 0.0;
    m_animation->stop();
    if (!animationsEnabled() || !isVisible()) {
        m_glow = to;
        update();
        return;
    }
    m_animation->setStartValue(m_glow);
    m_animation->setEndValue(to);
    // A glow that is half way goes back in the time it took to come.
    m_animation->setDuration(qMax(1, int(kAnimationMs * qAbs(to - m_glow))));
    m_animation->start();
}

void GlowIconButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    m_hovering = true;
    animateGlow();
}

void GlowIconButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_hovering = false;
    animateGlow();
}

void GlowIconButton::focusInEvent(QFocusEvent *event)
{
    QAbstractButton::focusInEvent(event);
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
    const qreal radius = qMin(r.width(), r.height()) / 2.0;
    if (m_glow > 0) {
        // The soft shadow of the blue: strongest near the icon, gone at the edge.
        QColor inner = hoverColor();
        inner.setAlphaF(float(0.32 * m_glow));
        QColor outer = hoverColor();
        outer.setAlphaF(0);
        QRadialGradient gradient(r.center(), radius);
        gradient.setColorAt(0.0, inner);
        gradient.setColorAt(0.5, inner);
        gradient.setColorAt(1.0, outer);
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawEllipse(r.center(), radius, radius);
    }
    if (isDown()) {
        QColor press = hoverColor();
        press.setAlphaF(0.2f);
        p.setBrush(press);
        p.setPen(Qt::NoPen);
        p.drawEllipse(r.center(), radius * 0.7, radius * 0.7);
    }
    const QSize is = iconSize();
    const QRectF iconRect(r.center().x() - is.width() / 2.0, r.center().y() - is.height() / 2.0, is.width(),
                          is.height());
    paintGlyph(p, iconRect, m_glyph, iconColor());
}

}  // namespace ui
