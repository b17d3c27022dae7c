/*
 * Shows one timed message as a child frame of a window, centred at its foot. forWindow returns the
 * window's existing bar or makes one, so every message reuses it. show replaces the text and
 * restarts a single-shot timer whose timeout dismisses the bar. Both showing and dismissing let
 * the visible pages move their floating buttons. An event filter on the window re-places the bar
 * when the window resizes.
 */
#include "ui/navigation/snack_bar.h"

#include "ui/navigation/page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

namespace ui {

SnackBar::SnackBar(QWidget *window) : QFrame(window)
{
    setObjectName(QStringLiteral("ruridoSnackBar"));
    setAttribute(Qt::WA_StyledBackground);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 14);
    _label = new QLabel(this);
    // Messages carry outside text (a server's error, a subject): never markup.
    _label->setTextFormat(Qt::PlainText);
    _label->setWordWrap(true);
    row->addWidget(_label);
    _timer = new QTimer(this);
    _timer->setSingleShot(true);
    connect(_timer, &QTimer::timeout, this, &SnackBar::dismiss);
    // Watching the window lets the bar re-place itself on each resize.
    window->installEventFilter(this);
    // Starts hidden, so forWindow alone shows nothing.
    QFrame::hide();
}

SnackBar *SnackBar::forWindow(QWidget *context)
{
    QWidget *window = context->window();
    // Only direct children count, matching how pages look for the bar.
    if (auto *existing = window->findChild<SnackBar *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new SnackBar(window);
}

void SnackBar::show(const QString &text, std::chrono::milliseconds duration)
{
    _label->setText(text);
    setAccessibleName(text);
    place();
    QFrame::show();
    raise();
    // Restarting drops whatever time the previous message had left.
    _timer->start(duration);
    movePageButtons();
}

void SnackBar::movePageButtons()
{
    // Floating action buttons make way for the message, as they do on phones.
    const auto pages = parentWidget()->findChildren<Page *>();
    for (Page *page : pages) {
        if (page->isVisible())
            page->placeFab();
    }
}

QString SnackBar::text() const
{
    return _label->text();
}

std::chrono::milliseconds SnackBar::duration() const
{
    return _timer->intervalAsDuration();
}

bool SnackBar::isShowing() const
{
    return isVisible() && _timer->isActive();
}

void SnackBar::dismiss()
{
    _timer->stop();
    // A bar already hidden emits no dismissed.
    if (isHidden())
        return;
    hide();
    movePageButtons();
    Q_EMIT dismissed();
}

void SnackBar::place()
{
    QWidget *window = parentWidget();
    const int margin = 16;
    // The bar is at most 600 px wide and keeps 16 px from each side: a 400 px window gives a 368
    // px bar with a 336 px label.
    const int width = qMin(600, window->width() - 2 * margin);
    _label->setFixedWidth(qMax(0, width - 32));
    adjustSize();
    resize(width, sizeHint().height());
    // Centred horizontally, 16 px above the window's bottom edge.
    move((window->width() - width) / 2, window->height() - height() - margin);
}

bool SnackBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
        place();
        movePageButtons();
    }
    return QFrame::eventFilter(watched, event);
}

void showSnackBar(QWidget *context, const QString &text, std::chrono::milliseconds duration)
{
    SnackBar::forWindow(context)->show(text, duration);
}

void showComingSoon(QWidget *context, const QString &label)
{
    showSnackBar(context, label + QStringLiteral(": próximamente"), kComingSoonDuration);
}

}  // namespace ui
