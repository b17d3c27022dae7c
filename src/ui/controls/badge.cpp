/*
 * Draws count badges as rounded pills and day numbers as filled circles. Badge has two shapes,
 * Rail and another; each has its own height, padding and font size, its own cap on the count and
 * its own colours. An anchored Badge pins itself to its parent's top-right corner: it filters the
 * parent's events and moves again on each parent resize. DayBadge colours a circle differently for
 * past and upcoming days. Each class offers a static paint so other code can draw the same mark
 * without a widget.
 */
#include "ui/controls/badge.h"

#include "theme/app_theme.h"

#include <QEvent>
#include <QPainter>

namespace ui {

namespace {

struct PillMetrics {
    int height;
    int padding;
    int pixelSize;
};

PillMetrics metricsFor(Badge::Shape shape)
{
    // Rail pills are 18 pixels tall with 5 of padding and an 11-pixel font; the other shape uses
    // 20, 8 and 12.
    return shape == Badge::Shape::Rail ? PillMetrics{18, 5, 11} : PillMetrics{20, 8, 12};
}

}  // namespace

// Only a Rail badge starts anchored to its parent's corner.
Badge::Badge(QWidget *parent, Shape shape) : QWidget(parent), _shape(shape), _anchored(shape == Shape::Rail)
{
    setFont(fontFor(shape, font()));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Watching the parent lets place() follow each parent resize.
    if (parent)
        parent->installEventFilter(this);
    // Hidden until setCount gives a positive count.
    hide();
}

QString Badge::textFor(int count, Shape shape)
{
    if (count <= 0)
        return {};
    // Counts over the cap are shown as the cap with a plus: 150 on a Rail gives "99+", 1000 on the
    // other shape gives "999+"; zero or less gives no text.
    const int limit = shape == Shape::Rail ? 99 : 999;
    return count <= limit ? QString::number(count) : QString::number(limit) + QLatin1Char('+');
}

QFont Badge::fontFor(Shape shape, const QFont &base)
{
    QFont f = base;
    f.setPixelSize(metricsFor(shape).pixelSize);
    f.setBold(true);
    return f;
}

QSize Badge::sizeFor(const QString &text, Shape shape)
{
    const PillMetrics m = metricsFor(shape);
    const QFontMetrics fm(fontFor(shape));
    // The width is never less than the height, so a short count draws as a circle and longer text
    // stretches it into a pill.
    return {qMax(m.height, fm.horizontalAdvance(text) + 2 * m.padding), m.height};
}

void Badge::paint(QPainter &painter, const QRect &rect, const QString &text, Shape shape)
{
    const auto &t = theme::currentTheme();
    const QColor fill = shape == Shape::Rail ? t.scheme.error : t.components.countBadge;
    const QColor ink = shape == Shape::Rail ? t.scheme.onError : t.components.onCountBadge;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // The half-pixel inset keeps the antialiased edge inside the rect, and a radius of half the
    // height rounds both ends fully.
    const QRectF r = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    painter.setPen(ink);
    painter.setFont(fontFor(shape, painter.font()));
    painter.drawText(rect, Qt::AlignCenter, text);
    painter.restore();
}

void Badge::setCount(int count)
{
    _count = count;
    setAccessibleName(text());
    // A zero or negative count hides the badge.
    setVisible(count > 0);
    updateGeometry();
    // updateGeometry tells any layout the hint changed; resize covers an anchored badge that no
    // layout sizes.
    resize(sizeHint());
    place();
    update();
}

void Badge::setAnchored(bool anchored)
{
    _anchored = anchored;
    place();
}

QSize Badge::sizeHint() const
{
    return sizeFor(text(), _shape);
}

void Badge::place()
{
    if (!_anchored || !parentWidget())
        return;
    // The corner of the parent, but never past its edges: a long count grows leftwards.
    const QRect area = parentWidget()->rect();
    // The size is clipped to the parent, e.g. a 24-wide pill on a 16-wide parent shrinks to 16.
    const QSize s = size().boundedTo(area.size());
    resize(s);
    // area.right() + 1 is the parent's width, so the pill's right edge meets the parent's right
    // edge.
    move(area.right() + 1 - s.width(), area.top());
    // Raising keeps the badge above siblings added after it.
    raise();
}

bool Badge::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    // The parent's events are only observed, never consumed.
    return QWidget::eventFilter(watched, event);
}

void Badge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint(p, rect(), text(), _shape);
}

DayBadge::DayBadge(int diameter, QWidget *parent) : QWidget(parent), _diameter(diameter)
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The accessible name mirrors the day number and is refreshed in setDay.
    setAccessibleName(QString::number(_day));
}

void DayBadge::setDay(int day)
{
    _day = day;
    setAccessibleName(QString::number(day));
    update();
}

void DayBadge::setPast(bool past)
{
    _past = past;
    update();
}

QSize DayBadge::sizeHint() const
{
    return {_diameter, _diameter};
}

void DayBadge::paint(QPainter &painter, const QRectF &rect, int day, bool past)
{
    const auto &s = theme::currentTheme().scheme;
    // Roles a theme may lack fall back as the screens expect: surface, on-surface, primary.
    const auto pick = [](const QColor &c, const QColor &fallback) { return c.isValid() ? c : fallback; };
    const QColor fill = past ? pick(s.surfaceContainerHighest, s.surface) : pick(s.primaryContainer, s.primary);
    const QColor ink = past ? pick(s.onSurfaceVariant, s.onSurface) : pick(s.onPrimaryContainer, s.onPrimary);
    const qreal side = qMin(rect.width(), rect.height());
    const QRectF circle(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    QFont f = painter.font();
    // The number is 0.4 of the circle's side, never under 10 pixels: 32 gives 12, 20 gives 8 and
    // is raised to 10.
    f.setPixelSize(qMax(10, int(side * 0.4)));
    f.setBold(true);
    painter.setFont(f);
    painter.setPen(ink);
    painter.drawText(circle, Qt::AlignCenter, QString::number(day));
    painter.restore();
}

void DayBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint(p, rect(), _day, _past);
}

}  // namespace ui
