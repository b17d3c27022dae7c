/*
 * Watches a scroll area's viewport through an event filter and turns two gestures into a refresh
 * request, drawing a floating RefreshSpinner above the list. A left-button drag that starts at the
 * top and runs mostly downward grows the spinner's arc through showPull(). If the drag is released
 * past kDragThreshold, startRefresh() runs. Upward wheel turns at the top are summed until
 * kWheelThreshold, and an idle timer drops a sum that stops short. startRefresh() parks the
 * spinner, spinning, and emits refreshRequested(); it keeps spinning until finish() is called, and
 * no new pull begins while _refreshing is set.
 */
#include "ui/lists/pull_to_refresh.h"

#include "theme/app_theme.h"
#include "ui/controls/spinner.h"
#include "ui/lists/swipe_list.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>

namespace ui {

namespace {
// Side of the square indicator; kRestingTop is its distance below the viewport's top edge while it
// spins.
constexpr int kSpinnerSize = 40;
constexpr int kRestingTop = 16;
}  // namespace

RefreshSpinner::RefreshSpinner(QWidget *parent)
    : QWidget(parent), _spin(new QVariantAnimation(this))
{
    setFixedSize(kSpinnerSize, kSpinnerSize);
    // Mouse input passes through the indicator to the list beneath, so it never interrupts a drag.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("Actualizando"));
    _spin->setStartValue(0.0);
    _spin->setEndValue(360.0);
    _spin->setDuration(900);
    // A loop count of -1 repeats the 0 to 360 degree turn, one turn per 900 ms, until
    // setSpinning(false) stops it.
    _spin->setLoopCount(-1);
    connect(_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _angle = v.toReal();
        update();
    });
}

void RefreshSpinner::setProgress(qreal progress)
{
    // Clamped because showPull passes a raw ratio: 100 px of a 72 px threshold is 1.39, which is
    // drawn as a full 1.0.
    _progress = qBound<qreal>(0, progress, 1);
    update();
}

void RefreshSpinner::setSpinning(bool spinning)
{
    if (spinning) {
        // While spinning, the arc is always 80% long (240 of 300 degrees), whatever length the
        // pull had reached.
        _progress = 0.8;
        _spin->start();
    } else {
        _spin->stop();
        _angle = 0;
    }
    update();
}

bool RefreshSpinner::isSpinning() const
{
    return _spin->state() == QAbstractAnimation::Running;
}

void RefreshSpinner::paintEvent(QPaintEvent *)
{
    const auto &scheme = theme::currentTheme().scheme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(scheme.surfaceContainerHigh);
    p.drawEllipse(rect().adjusted(1, 1, -1, -1));
    // At progress 0 only the disc is drawn; the arc is inset 8 px and spans up to 300 degrees.
    if (_progress > 0)
        Spinner::paintArc(p, QRectF(rect()).adjusted(8, 8, -8, -8), scheme.primary, _angle, _progress * 300);
}

PullToRefresh::PullToRefresh(QAbstractScrollArea *area)
    : QObject(area), _area(area), _spinner(new RefreshSpinner(area)), _wheelIdle(new QTimer(this))
{
    _spinner->hide();
    // Each wheel event restarts the timer, so 400 ms without one ends a wheel gesture.
    _wheelIdle->setSingleShot(true);
    _wheelIdle->setInterval(400);
    connect(_wheelIdle, &QTimer::timeout, this, [this] {
        // A pause in scrolling ends a wheel pull that did not reach the threshold.
        _wheelCollected = 0;
        if (!_refreshing && !_pulling)
            _spinner->hide();
    });
    _viewport = area->viewport();
    _viewport->installEventFilter(this);
}

bool PullToRefresh::atTop() const
{
    const QScrollBar *bar = _area->verticalScrollBar();
    // A value at or below the minimum counts as the top, so an area with nothing to scroll is
    // always at the top.
    return bar->value() <= bar->minimum();
}

void PullToRefresh::showPull(int distance, int threshold)
{
    const qreal progress = qreal(distance) / threshold;
    _spinner->setProgress(progress);
    const QRect vp = _area->viewport()->geometry();
    // The indicator slides from just above the viewport (progress 0 gives vp.top() - 40) to its
    // resting place at progress 1 (vp.top() + 16), and can overshoot up to 1.2. For example, 36 of
    // 72 px is 0.5, so top = vp.top() - 40 + 28.
    const int top = vp.top() - kSpinnerSize + int(qMin<qreal>(progress, 1.2) * (kSpinnerSize + kRestingTop));
    _spinner->move(vp.left() + (vp.width() - kSpinnerSize) / 2, top);
    _spinner->show();
    // Raised because it is a child of the area, a sibling of the viewport, and must draw above it.
    _spinner->raise();
}

void PullToRefresh::startRefresh()
{
    _refreshing = true;
    _wheelCollected = 0;
    const QRect vp = _area->viewport()->geometry();
    _spinner->move(vp.left() + (vp.width() - kSpinnerSize) / 2, vp.top() + kRestingTop);
    _spinner->setSpinning(true);
    _spinner->show();
    _spinner->raise();
    // Emitted last, so a receiver that calls finish() at once leaves the spinner hidden rather
    // than shown again.
    Q_EMIT refreshRequested();
}

void PullToRefresh::resetPull()
{
    _pressed = false;
    _pulling = false;
    _distance = 0;
    // During a refresh the spinner stays at rest; only the preview shown by a pull is hidden here.
    if (!_refreshing)
        _spinner->hide();
}

void PullToRefresh::finish()
{
    _refreshing = false;
    _spinner->setSpinning(false);
    _spinner->hide();
    resetPull();
}

bool PullToRefresh::eventFilter(QObject *watched, QEvent *event)
{
    // Events reach the viewport while the area destroys its children; only mouse and wheel
    // input may touch the area, and that never comes during destruction.
    if (watched != _viewport.data())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
    case QEvent::Wheel:
        break;
    default:
        return QObject::eventFilter(watched, event);
    }
    // The first switch lets only input events reach this check; _area is a QPointer and is null
    // once the area is gone.
    if (_area.isNull())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A press only arms a pull; nothing moves until a drag qualifies below.
        if (mouse->button() == Qt::LeftButton && !_refreshing && atTop()) {
            _pressed = true;
            _pressPos = mouse->position().toPoint();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (!_pressed || !(mouse->buttons() & Qt::LeftButton))
            break;
        const QPoint delta = mouse->position().toPoint() - _pressPos;
        // One gesture at a time: a row being swiped keeps the drag for itself.
        const auto *swipe = qobject_cast<const SwipeListView *>(_area.data());
        const bool swiping = swipe && swipe->isSwiping();
        // A pull starts after more than 12 px downward, with at least twice as much vertical as
        // horizontal movement: (5, 20) starts one, (15, 20) does not. Once started, it follows the
        // finger back up, with the distance floored at 0.
        if (!_pulling && !swiping && delta.y() > 12 && delta.y() > 2 * qAbs(delta.x()) && atTop())
            _pulling = true;
        if (_pulling) {
            _distance = qMax(0, delta.y());
            showPull(_distance, kDragThreshold);
            return true;  // no drag selection while pulling
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        // The synthetic release sent below comes back through this filter; _forwarding lets it
        // reach the view untouched.
        if (_forwarding)
            break;
        if (_pulling) {
            // Read before resetPull() zeroes _distance.
            const bool farEnough = _distance >= kDragThreshold;
            resetPull();
            // The view still ends its press, but away from every row, so that the pull is
            // not taken for a tap on the row where the finger came up.
            auto *mouse = static_cast<QMouseEvent *>(event);
            const QPointF away(-1, -1);
            QMouseEvent release(QEvent::MouseButtonRelease, away, _viewport->mapToGlobal(away), mouse->button(),
                                mouse->buttons(), mouse->modifiers());
            _forwarding = true;
            QCoreApplication::sendEvent(_viewport, &release);
            _forwarding = false;
            // The refresh starts only after the view has finished its press.
            if (farEnough)
                startRefresh();
            return true;
        }
        resetPull();
        break;
    case QEvent::Wheel: {
        auto *wheel = static_cast<QWheelEvent *>(event);
        // Wheels that report only pixel deltas are scaled by 4 to compare with the
        // eighths-of-degree threshold; a positive y means scrolling up. Three notches of 120 add
        // up to 360 and start a refresh.
        const int up = wheel->angleDelta().y() != 0 ? wheel->angleDelta().y() : wheel->pixelDelta().y() * 4;
        // Scrolling down, being away from the top, or a running refresh clears the sum and lets
        // the view scroll as usual.
        if (_refreshing || up <= 0 || !atTop()) {
            _wheelCollected = 0;
            break;
        }
        _wheelCollected += up;
        _wheelIdle->start();
        if (_wheelCollected >= kWheelThreshold)
            startRefresh();
        else
            showPull(_wheelCollected, kWheelThreshold);
        // Consumed while collecting, so the view does not also handle these wheel events.
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace ui
