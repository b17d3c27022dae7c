/*
 * A hand-painted round icon button whose glow level, from 0 to 1, fades in on hover and out on
 * leave and is drawn as a radial gradient behind the icon. The file also holds the accessible
 * interface that presents the button as a pressable button, and the one-time registration of the
 * toolkit's accessible factories. m_animation writes into m_glow, which paintEvent reads.
 * animateGlow is the only place that starts the animation. The factory answers only for objects
 * whose class name is GlowIconButton.
 */
#include "ui/glow_icon_button.h"

#include "theme/app_theme.h"
#include "ui/animations.h"
#include "ui/swipe_list.h"

#include <QPainter>
#include <QRadialGradient>
#include <QVariantAnimation>

namespace ui {

GlowIconButton::GlowIconButton(const QIcon &icon, const QString &toolTip, QWidget *parent)
    : QAbstractButton(parent), m_animation(new QVariantAnimation(this))
{
    // Every constructor calls this, so the first button ever built registers the factories. Later
    // calls do nothing because of the static flag inside installAccessibleFactories.
    installAccessibleFactories();
    setIcon(icon);
    setIconSize(QSize(24, 24));
    setToolTip(toolTip);
    // The accessible name copies the tooltip. The accessible interface also falls back to the
    // tooltip if the name is later cleared.
    setAccessibleName(toolTip);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    m_animation->setDuration(150);
    // Each animation step stores the interpolated value in m_glow and repaints. paintEvent never
    // asks the animation itself.
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_glow = v.toReal();
        update();
    });
}

void GlowIconButton::setGlowColor(const QColor &color)
{
    m_glowColor = color;
    update();
}

QColor GlowIconButton::glowColor() const
{
    // An invalid (unset) colour means following the theme's primary colour, looked up on each call
    // so a theme change shows on the next paint.
    return m_glowColor.isValid() ? m_glowColor : theme::currentTheme().scheme.primary;
}

QSize GlowIconButton::sizeHint() const
{
    // Leaves 12 pixels for the glow on each side of the icon: with the default 24 x 24 icon the
    // hint is 48 x 48.
    return iconSize() + QSize(24, 24);
}

void GlowIconButton::animateGlow(qreal to)
{
    // Stopping first and starting from the current m_glow makes a leave during a half-finished
    // enter reverse from where the glow is, instead of jumping.
    m_animation->stop();
    // With animations off, the glow jumps straight to the target in a single repaint.
    if (!animationsEnabled()) {
        m_glow = to;
        update();
        return;
    }
    m_animation->setStartValue(m_glow);
    m_animation->setEndValue(to);
    m_animation->start();
}

void GlowIconButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    animateGlow(1.0);
}

void GlowIconButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    animateGlow(0.0);
}

void GlowIconButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const qreal radius = qMin(r.width(), r.height()) / 2.0;
    // Keyboard focus keeps at least 0.6 glow, so a focused button shows without hover: m_glow 0.2
    // paints as 0.6.
    const qreal glow = hasFocus() ? qMax<qreal>(m_glow, 0.6) : m_glow;
    if (glow > 0) {
        QColor inner = glowColor();
        // Peak alpha is 0.35 at full glow, so glow 0.5 gives 0.175. The gradient holds that alpha
        // out to 55 % of the radius and fades to transparent at the edge.
        inner.setAlphaF(static_cast<float>(0.35 * glow));
        QColor outer = inner;
        outer.setAlphaF(0);
        QRadialGradient gradient(r.center(), radius);
        gradient.setColorAt(0.0, inner);
        gradient.setColorAt(0.55, inner);
        gradient.setColorAt(1.0, outer);
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawEllipse(r.center(), radius, radius);
    }
    // While pressed, a flat disc at 70 % of the radius is drawn over any glow.
    if (isDown()) {
        QColor press = glowColor();
        press.setAlphaF(0.2f);
        p.setBrush(press);
        p.setPen(Qt::NoPen);
        p.drawEllipse(r.center(), radius * 0.7, radius * 0.7);
    }
    const QSize is = iconSize();
    // Centres the icon by its own size. In a 48 x 48 button a 24 x 24 icon starts at (12, 12).
    const QRect iconRect(QPoint(int(r.center().x() - is.width() / 2.0), int(r.center().y() - is.height() / 2.0)), is);
    icon().paint(&p, iconRect, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

GlowIconButtonAccessible::GlowIconButtonAccessible(QWidget *widget)
    : QAccessibleWidget(widget, QAccessible::Button)
{
}

QString GlowIconButtonAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Name) {
        const QString name = widget()->accessibleName();
        return name.isEmpty() ? widget()->toolTip() : name;
    }
    return QAccessibleWidget::text(t);
}

QAccessible::State GlowIconButtonAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    // Reports the button's pressed state so assistive tools see the same state that paintEvent
    // draws.
    s.focusable = true;
    if (auto *button = qobject_cast<QAbstractButton *>(widget()))
        s.pressed = button->isDown();
    return s;
}

QStringList GlowIconButtonAccessible::actionNames() const
{
    QStringList names = QAccessibleWidget::actionNames();
    // Press is offered first, and only while the widget is enabled. doAction checks enabled again,
    // so an action list read earlier cannot click a disabled button.
    if (widget()->isEnabled())
        names.prepend(pressAction());
    return names;
}

void GlowIconButtonAccessible::doAction(const QString &actionName)
{
    if (actionName == pressAction() && widget()->isEnabled()) {
        if (auto *button = qobject_cast<QAbstractButton *>(widget()))
            button->click();
        return;
    }
    QAccessibleWidget::doAction(actionName);
}

QStringList GlowIconButtonAccessible::keyBindingsForAction(const QString &actionName) const
{
    if (actionName == pressAction())
        return {QStringLiteral("Space")};
    return QAccessibleWidget::keyBindingsForAction(actionName);
}

}  // namespace ui

namespace ui {

namespace {

QAccessibleInterface *toolkitAccessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String(GlowIconButton::staticMetaObject.className()) &&
        object && object->isWidgetType())
        return new GlowIconButtonAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

}  // namespace

void installAccessibleFactories()
{
    // A function-local static is initialised once, so both factories are installed a single time
    // however many buttons are built.
    static const bool installed = [] {
        QAccessible::installFactory(toolkitAccessibleFactory);
        QAccessible::installFactory(swipeListAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace ui
