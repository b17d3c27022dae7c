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
constexpr int kSpinnerSize = 40;
constexpr int kRestingTop = 16;
}  // namespace

RefreshSpinner::RefreshSpinner(QWidget *parent)
    : QWidget(parent), m_spin(new QVariantAnimation(this))
{
    setFixedSize(kSpinnerSize, kSpinnerSize);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("Actualizando"));
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(360.0);
    m_spin->setDuration(900);
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_angle = v.toReal();
        update();
    });
}

void RefreshSpinner::setProgress(qreal progress)
{
    m_progress = qBound<qreal>(0, progress, 1);
    update();
}

void RefreshSpinner::setSpinning(bool spinning)
{
    if (spinning) {
        m_progress = 0.8;
        m_spin->start();
    } else {
        m_spin->stop();
        m_angle = 0;
    }
    update();
}

bool RefreshSpinner::isSpinning() const
{
    return m_spin->state() == QAbstractAnimation::Running;
}

void RefreshSpinner::paintEvent(QPaintEvent *)
{
    const auto &scheme = theme::currentTheme().scheme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(scheme.surfaceContainerHigh);
    p.drawEllipse(rect().adjusted(1, 1, -1, -1));
    if (m_progress > 0)
        Spinner::paintArc(p, QRectF(rect()).adjusted(8, 8, -8, -8), scheme.primary, m_angle, m_progress * 300);
}

PullToRefresh::PullToRefresh(QAbstractScrollArea *area)
    : QObject(area), m_area(area), m_spinner(new RefreshSpinner(area)), m_wheelIdle(new QTimer(this))
{
    m_spinner->hide();
    m_wheelIdle->setSingleShot(true);
    m_wheelIdle->setInterval(400);
    connect(m_wheelIdle, &QTimer::timeout, this, [this] {
        // A pause in scrolling ends a wheel pull that did not reach the threshold.
        m_wheelCollected = 0;
        if (!m_refreshing && !m_pulling)
            m_spinner->hide();
    });
    m_viewport = area->viewport();
    m_viewport->installEventFilter(this);
}

bool PullToRefresh::atTop() const
{
    const QScrollBar *bar = m_area->verticalScrollBar();
    return bar->value() <= bar->minimum();
}

void PullToRefresh::showPull(int distance, int threshold)
{
    const qreal progress = qreal(distance) / threshold;
    m_spinner->setProgress(progress);
    const QRect vp = m_area->viewport()->geometry();
    const int top = vp.top() - kSpinnerSize + int(qMin<qreal>(progress, 1.2) * (kSpinnerSize + kRestingTop));
    m_spinner->move(vp.left() + (vp.width() - kSpinnerSize) / 2, top);
    m_spinner->show();
    m_spinner->raise();
}

void PullToRefresh::startRefresh()
{
    m_refreshing = true;
    m_wheelCollected = 0;
    const QRect vp = m_area->viewport()->geometry();
    m_spinner->move(vp.left() + (vp.width() - kSpinnerSize) / 2, vp.top() + kRestingTop);
    m_spinner->setSpinning(true);
    m_spinner->show();
    m_spinner->raise();
    Q_EMIT refreshRequested();
}

void PullToRefresh::resetPull()
{
    m_pressed = false;
    m_pulling = false;
    m_distance = 0;
    if (!m_refreshing)
        m_spinner->hide();
}

void PullToRefresh::finish()
{
    m_refreshing = false;
    m_spinner->setSpinning(false);
    m_spinner->hide();
    resetPull();
}

bool PullToRefresh::eventFilter(QObject *watched, QEvent *event)
{
    // Events reach the viewport while the area destroys its children; only mouse and wheel
    // input may touch the area, and that never comes during destruction.
    if (watched != m_viewport.data())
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
    if (m_area.isNull())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && !m_refreshing && atTop()) {
            m_pressed = true;
            m_pressPos = mouse->position().toPoint();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (!m_pressed || !(mouse->buttons() & Qt::LeftButton))
            break;
        const QPoint delta = mouse->position().toPoint() - m_pressPos;
        // One gesture at a time: a row being swiped keeps the drag for itself.
        const auto *swipe = qobject_cast<const SwipeListView *>(m_area.data());
        const bool swiping = swipe && swipe->isSwiping();
        if (!m_pulling && !swiping && delta.y() > 12 && delta.y() > 2 * qAbs(delta.x()) && atTop())
            m_pulling = true;
        if (m_pulling) {
            m_distance = qMax(0, delta.y());
            showPull(m_distance, kDragThreshold);
            return true;  // no drag selection while pulling
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        if (m_forwarding)
            break;
        if (m_pulling) {
            const bool farEnough = m_distance >= kDragThreshold;
            resetPull();
            // The view still ends its press, but away from every row, so that the pull is
            // not taken for a tap on the row where the finger came up.
            auto *mouse = static_cast<QMouseEvent *>(event);
            const QPointF away(-1, -1);
            QMouseEvent release(QEvent::MouseButtonRelease, away, m_viewport->mapToGlobal(away), mouse->button(),
                                mouse->buttons(), mouse->modifiers());
            m_forwarding = true;
            QCoreApplication::sendEvent(m_viewport, &release);
            m_forwarding = false;
            if (farEnough)
                startRefresh();
            return true;
        }
        resetPull();
        break;
    case QEvent::Wheel: {
        auto *wheel = static_cast<QWheelEvent *>(event);
        const int up = wheel->angleDelta().y() != 0 ? wheel->angleDelta().y() : wheel->pixelDelta().y() * 4;
        if (m_refreshing || up <= 0 || !atTop()) {
            m_wheelCollected = 0;
            break;
        }
        m_wheelCollected += up;
        m_wheelIdle->start();
        if (m_wheelCollected >= kWheelThreshold)
            startRefresh();
        else
            showPull(m_wheelCollected, kWheelThreshold);
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace ui
