/*
 * Records the first result passed to finish() and emits done for it from the event loop. It
 * finishes with kCancelled when the guard is destroyed, when a guard that is a Page closes or is
 * already closed, or when the guard's window is no longer visible after a close event.
 */
#include "ui/navigation/dialog_waiter.h"

#include "ui/navigation/page.h"

#include <QEvent>
#include <QTimer>

namespace ui {

DialogWaiter::DialogWaiter(QWidget *guard) : _guard(guard)
{
    if (!guard) {
        // With no guard the waiter is finished at once, and done still arrives on the next pass of
        // the event loop.
        finish(kCancelled);
        return;
    }
    connect(guard, &QObject::destroyed, this, [this] {
        _guardClosed = true;
        finish(kCancelled);
    });
    if (auto *page = qobject_cast<Page *>(guard)) {
        if (page->isClosed()) {
            _guardClosed = true;
            finish(kCancelled);
            return;
        }
        connect(page, &Page::closed, this, [this] {
            _guardClosed = true;
            finish(kCancelled);
        });
    }
    _window = guard->window();
    _window->installEventFilter(this);
}

void DialogWaiter::finish(int result)
{
    if (_finished)
        return;
    _finished = true;
    _result = result;
    // Queued, so done is emitted only after the caller has reached its co_await, even when
    // finish() ran inside the constructor.
    QMetaObject::invokeMethod(this, [this, result] { Q_EMIT done(result); }, Qt::QueuedConnection);
}

bool DialogWaiter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _window && event->type() == QEvent::Close) {
        // The close may still be refused; look again once it has been handled.
        QTimer::singleShot(0, this, [this] {
            if (!_window || !_window->isVisible()) {
                _guardClosed = true;
                finish(kCancelled);
            }
        });
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace ui
