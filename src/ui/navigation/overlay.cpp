/*
 * Implements the Overlay base. open() adds the overlay to a process-wide list, installs an
 * application-wide event filter, covers the host, lays out the panel through place(), focuses a
 * child and animates; finish() undoes those steps, restores focus and emits finished. While the
 * overlay is open the filter follows host resizes and keeps shortcut overrides for keys typed
 * inside it, and Tab cycles only within the panel. topOpen() searches the list newest first.
 */
#include "ui/navigation/overlay.h"

#include "theme/app_theme.h"
#include "ui/accessibility.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace ui {

namespace {

QList<QPointer<Overlay>> &openOverlays()
{
    // The entries are QPointers, so an overlay destroyed while listed becomes null, and topOpen()
    // skips it.
    static QList<QPointer<Overlay>> list;
    return list;
}

}  // namespace

Overlay::Overlay(QWidget *host) : QWidget(host), _host(host)
{
    installAccessibleFactories();
    setAttribute(Qt::WA_StyledBackground, false);
    setFocusPolicy(Qt::StrongFocus);
    // This filter stays for the overlay's whole life, and reacts to resizes only while it is open.
    host->installEventFilter(this);
    hide();
}

Overlay::~Overlay()
{
    openOverlays().removeAll(this);
    // The application filter exists only while the overlay is open, so it is removed only in that
    // case.
    if (_open)
        qApp->removeEventFilter(this);
}

void Overlay::open()
{
    // Opening twice is a no-op, and so is opening after the host is gone.
    if (_open || !_host)
        return;
    _open = true;
    // Remembered so that finish() can hand focus back.
    _focusBefore = QApplication::focusWidget();
    openOverlays().append(this);
    qApp->installEventFilter(this);
    // The overlay is a child of the host, so the host's rect() covers it exactly.
    setGeometry(_host->rect());
    place();
    show();
    raise();
    if (QWidget *first = initialFocus())
        first->setFocus(Qt::PopupFocusReason);
    else
        setFocus(Qt::PopupFocusReason);
    animateIn();
}

Overlay *Overlay::topOpen(const QWidget *widget)
{
    if (!widget)
        return nullptr;
    const QWidget *window = widget->window();
    const auto &list = openOverlays();
    // Newest first, so the most recently opened overlay in that window wins.
    for (auto it = list.crbegin(); it != list.crend(); ++it) {
        if (*it && (*it)->isOpen() && (*it)->window() == window)
            return *it;
    }
    return nullptr;
}

void Overlay::dismiss()
{
    finish(kNoAnswer);
}

void Overlay::finish(int result)
{
    if (!_open)
        return;
    _open = false;
    openOverlays().removeAll(this);
    qApp->removeEventFilter(this);
    // Checked before hide(), because hiding moves focus out of the overlay.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    hide();
    // Focus goes back only if it was inside the overlay and the old widget is still visible in the
    // same window.
    if (hadFocus && _focusBefore && _focusBefore->isVisible() && _focusBefore->window() == window())
        _focusBefore->setFocus(Qt::PopupFocusReason);
    // Emitted last, so listeners see the overlay already closed, removed from the list and with
    // focus restored.
    Q_EMIT finished(result);
}

QWidget *Overlay::initialFocus() const
{
    QWidget *p = panel();
    if (!p)
        return nullptr;
    // Walks the focus chain from the panel until it leaves the panel's subtree or wraps back to
    // the panel.
    for (QWidget *w = p->nextInFocusChain(); w && w != p; w = w->nextInFocusChain()) {
        if (!p->isAncestorOf(w))
            break;
        if (w->isEnabled() && w->isVisibleTo(p) && (w->focusPolicy() & Qt::TabFocus))
            return w;
    }
    return nullptr;
}

void Overlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor scrim = theme::currentTheme().scheme.scrim;
    // Alpha comes from scrimOpacity(), 0.32 unless overridden.
    scrim.setAlphaF(float(scrimOpacity()));
    p.fillRect(rect(), scrim);
}

void Overlay::mousePressEvent(QMouseEvent *event)
{
    // Every press is accepted so that nothing under the scrim gets it; presses on the panel's own
    // background land here too, but fall inside its geometry and do not dismiss.
    event->accept();
    QWidget *p = panel();
    if (_dismissOnScrim && p && !p->geometry().contains(event->position().toPoint()))
        dismiss();
}

void Overlay::keyPressEvent(QKeyEvent *event)
{
    const bool back = event->key() == Qt::Key_Escape ||
                      (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier);
    if (back) {
        dismiss();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool Overlay::focusNextPrevChild(bool next)
{
    // Tab goes round the panel's controls and never out to what lies under the scrim.
    QList<QWidget *> chain;
    QWidget *p = panel();
    if (!p)
        return true;
    for (QWidget *w = p->nextInFocusChain(); w && w != p; w = w->nextInFocusChain()) {
        // A spin box's editor hands its focus on to the spin box: one stop for both.
        QWidget *stop = w;
        // Follows the proxies to their end, so an editor and its spin box give one stop.
        while (stop->focusProxy())
            stop = stop->focusProxy();
        if (p->isAncestorOf(stop) && stop->isEnabled() && stop->isVisibleTo(p) && (stop->focusPolicy() & Qt::TabFocus) &&
            !chain.contains(stop))
            chain << stop;
    }
    if (chain.isEmpty())
        return true;
    const int at = int(chain.indexOf(QApplication::focusWidget()));
    const int n = int(chain.size());
    // Example with n = 3: at 2 going forward wraps to 0, and at 0 going back wraps to 2; focus
    // outside the chain goes to the first or the last stop.
    const int target = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : -1) + n) % n;
    chain[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // Always true, so Qt never moves focus itself, even when the chain is empty.
    return true;
}

bool Overlay::eventFilter(QObject *watched, QEvent *event)
{
    // Keeps the overlay covering the host and the panel laid out when the host is resized.
    if (watched == _host && event->type() == QEvent::Resize && _open) {
        setGeometry(_host->rect());
        place();
    }
    if (_open && event->type() == QEvent::ShortcutOverride) {
        // Keys typed inside the overlay are the overlay's: accepting the override delivers
        // them as key presses instead of firing the window's shortcuts behind the scrim.
        auto *target = qobject_cast<QWidget *>(watched);
        // Only keys aimed at the overlay or its descendants are claimed; those elsewhere keep
        // their shortcuts.
        if (target && (target == this || isAncestorOf(target)))
            event->accept();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace ui
