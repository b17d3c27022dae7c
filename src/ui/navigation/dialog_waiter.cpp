#include "ui/navigation/dialog_waiter.h"

#include "ui/navigation/page.h"

#include <QEvent>
#include <QTimer>

namespace ui {

DialogWaiter::DialogWaiter(QWidget *guard) : m_guard(guard)
{
    if (!guard) {
        finish(kCancelled);
        return;
    }
    connect(guard, &QObject::destroyed, this, [this] {
        m_guardClosed = true;
        finish(kCancelled);
    });
    if (auto *page = qobject_cast<Page *>(guard)) {
        if (page->isClosed()) {
            m_guardClosed = true;
            finish(kCancelled);
            return;
        }
        connect(page, &Page::closed, this, [this] {
            m_guardClosed = true;
            finish(kCancelled);
        });
    }
    m_window = guard->window();
    m_window->installEventFilter(this);
}

void DialogWaiter::finish(int result)
{
    if (m_finished)
        return;
    m_finished = true;
    m_result = result;
    QMetaObject::invokeMethod(this, [this, result] { Q_EMIT done(result); }, Qt::QueuedConnection);
}

bool DialogWaiter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close) {
        // The close may still be refused; look again once it has been handled.
        QTimer::singleShot(0, this, [this] {
            if (!m_window || !m_window->isVisible()) {
                m_guardClosed = true;
                finish(kCancelled);
            }
        });
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace ui
