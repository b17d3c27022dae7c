/*
 * Keeps an ordered list of pages, with the last one shown, and moves between them with a short
 * slide. Each change edits the list, refreshes the back arrows and calls transition to show the
 * new top. Pages that leave the list go to retire, which marks them closed and deletes them later,
 * after the slide if they still take part in it. goBack is reached from Escape, Alt+Left, a page's
 * back arrow and the mouse back button. It gives an open overlay the action first, then asks the
 * top page's mayLeave. An application-wide event filter also refuses the window's close while a
 * page will not leave.
 */
#include "ui/navigation/page_stack.h"

#include "ui/animations.h"
#include "ui/navigation/overlay.h"
#include "ui/navigation/page.h"
#include "ui/navigation/snack_bar.h"

#include <QApplication>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QShortcut>

namespace ui {

PageStack::PageStack(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground);
    // Window context makes the keys work wherever the focus is in the window, not only inside the
    // stack.
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ALT | Qt::Key_Left)}) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &PageStack::goBack);
    }
    // The mouse back button is pressed over whatever child is under the pointer.
    qApp->installEventFilter(this);
}

PageStack::~PageStack()
{
    // The filter sits on the application, which outlives the stack, so it is taken off first.
    qApp->removeEventFilter(this);
    // A running slide is stopped before the pages are marked closed.
    if (_animation)
        _animation->stop();
    // Pages still on the stack emit closed here; markClosed ignores pages already marked when they
    // left.
    for (const QPointer<Page> &page : _pages) {
        if (page)
            page->markClosed();
    }
}

PageStack *PageStack::of(const QWidget *widget)
{
    // The walk starts with widget itself, so passing a stack returns that stack.
    for (QWidget *w = const_cast<QWidget *>(widget); w; w = w->parentWidget()) {
        if (auto *stack = qobject_cast<PageStack *>(w))
            return stack;
    }
    return nullptr;
}

void PageStack::adopt(Page *page)
{
    page->setParent(this);
    page->setGeometry(rect());
    // UniqueConnection keeps a page adopted again from popping twice per click.
    connect(page, &Page::backRequested, this, &PageStack::goBack, Qt::UniqueConnection);
}

void PageStack::push(Page *page)
{
    // Read before the list changes; on push the old top stays in the list beneath the new page.
    Page *outgoing = currentPage();
    adopt(page);
    _pages.append(page);
    updateBackArrows();
    transition(page, outgoing, Motion::Forward);
    // A message was about the screen it was said on; over the new one it would only hide
    // what that shows at its foot.
    if (auto *bar = window()->findChild<SnackBar *>(QString(), Qt::FindDirectChildrenOnly))
        bar->dismiss();
}

void PageStack::replace(Page *page)
{
    Page *outgoing = currentPage();
    // The old top leaves the list now but is retired only after the transition starts, so retire
    // sees it among the sliding pages and defers its deletion.
    if (!_pages.isEmpty())
        _pages.removeLast();
    adopt(page);
    _pages.append(page);
    updateBackArrows();
    transition(page, outgoing, Motion::Forward);
    if (outgoing)
        retire(outgoing);
}

void PageStack::replaceAll(Page *page)
{
    Page *outgoing = currentPage();
    // A copy, so retire can run over the old pages after _pages holds only the new one.
    const QList<QPointer<Page>> old = _pages;
    _pages.clear();
    adopt(page);
    _pages.append(page);
    updateBackArrows();
    transition(page, outgoing, Motion::Forward);
    for (const QPointer<Page> &p : old) {
        if (p)
            retire(p);
    }
}

bool PageStack::pop()
{
    // The bottom page never pops: with one page or none the answer is false.
    if (_pages.size() < 2)
        return false;
    Page *outgoing = _pages.takeLast();
    updateBackArrows();
    // Backward motion: the popped page slides off to the right, uncovering the page now on top.
    transition(currentPage(), outgoing, Motion::Backward);
    retire(outgoing);
    return true;
}

void PageStack::remove(Page *page)
{
    if (!page)
        return;
    // The top page goes through pop so the page below is shown with the backward slide.
    if (page == currentPage()) {
        if (!pop()) {
            // The only page: leave the stack empty.
            _pages.clear();
            retire(page);
            Q_EMIT currentPageChanged(nullptr);
        }
        return;
    }
    // A lower page leaves without a transition; a page not in the list is left untouched because
    // removeAll finds nothing.
    if (_pages.removeAll(page) > 0) {
        updateBackArrows();
        retire(page);
    }
}

Page *PageStack::currentPage() const
{
    // A top page already deleted yields null through its QPointer.
    return _pages.isEmpty() ? nullptr : _pages.last().data();
}

int PageStack::count() const
{
    return static_cast<int>(_pages.size());
}

Page *PageStack::pageAt(int index) const
{
    return (index >= 0 && index < _pages.size()) ? _pages.at(index).data() : nullptr;
}

void PageStack::goBack()
{
    // An open dialog, sheet or drawer takes the back action for itself, the top one first.
    if (Overlay *overlay = Overlay::topOpen(this)) {
        // Only the topmost overlay closes; the page beneath stays.
        overlay->dismiss();
        return;
    }
    Page *top = currentPage();
    // Nothing happens on the root page or an empty stack.
    if (_pages.size() < 2 || !top)
        return;
    // The page is handed the request and decides itself; nothing is popped here.
    if (!top->mayLeave()) {
        top->leaveRequested(Page::LeaveReason::Back);
        return;
    }
    pop();
}

bool PageStack::mayCloseWindow()
{
    // Scans from the top down, so the highest refusing page is asked. With A, B, C where only B
    // refuses, C is removed, B becomes the top and gets WindowClose, and the answer is false.
    for (qsizetype i = _pages.size() - 1; i >= 0; --i) {
        Page *page = _pages[i];
        // Entries whose page is already deleted are skipped.
        if (!page || page->mayLeave())
            continue;
        // The pages above it have nothing to lose: the one that asks comes on top.
        while (currentPage() && currentPage() != page)
            remove(currentPage());
        page->leaveRequested(Page::LeaveReason::WindowClose);
        return false;
    }
    // True only when no page refused.
    return true;
}

void PageStack::updateBackArrows()
{
    for (int i = 0; i < _pages.size(); ++i) {
        if (_pages[i])
            _pages[i]->setBackVisible(i > 0);
    }
}

void PageStack::retire(Page *page)
{
    // A retiring page may still be drawn during a slide; disconnecting keeps its arrow from
    // popping again.
    disconnect(page, &Page::backRequested, this, &PageStack::goBack);
    page->markClosed();
    if (_animation && _animatedPages.contains(page)) {
        // Still on screen for the transition: delete it once the transition is over.
        connect(_animation, &QObject::destroyed, page, &QObject::deleteLater);
        return;
    }
    page->hide();
    page->deleteLater();
}

void PageStack::transition(Page *incoming, Page *outgoing, Motion motion)
{
    // A slide still running is stopped and deleted at once, which also releases pages retired
    // during it.
    if (_animation) {
        _animation->stop();
        delete _animation;
    }
    // Pages from the last slide that have left the list are hidden now; their deletion is already
    // queued.
    for (const QPointer<Page> &p : std::as_const(_animatedPages)) {
        if (p && !_pages.contains(p))
            p->hide();
    }
    _animatedPages.clear();
    // Every other listed page is hidden and moved back to the origin, undoing any offset a
    // cut-short slide left.
    for (const QPointer<Page> &p : _pages) {
        if (p && p != incoming) {
            p->hide();
            p->move(0, 0);
        }
    }
    if (!incoming)
        return;
    incoming->setGeometry(rect());
    incoming->show();
    incoming->raise();
    // Focus returns to the widget that last held it on the page, or to the page itself.
    if (QWidget *focus = incoming->focusWidget())
        focus->setFocus();
    else
        incoming->setFocus();
    Q_EMIT currentPageChanged(incoming);

    // With animations off, no distinct outgoing page, a hidden stack or no motion, the change is
    // instant.
    if (!animationsEnabled() || !outgoing || outgoing == incoming || !isVisible() ||
        motion == Motion::None) {
        if (outgoing && outgoing != incoming)
            outgoing->hide();
        return;
    }
    // Forward: the new page slides in from the right over the old one. Backward: the old
    // page slides out to the right and uncovers the one below.
    QPointer<Page> moving = motion == Motion::Forward ? incoming : outgoing;
    QPointer<Page> still = motion == Motion::Forward ? outgoing : incoming;
    still->show();
    still->move(0, 0);
    moving->show();
    moving->raise();
    auto *animation = new QPropertyAnimation(moving, "pos", this);
    animation->setDuration(kTransitionMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // The slide covers a third of the stack's width: in a 900 px stack it starts or ends 300 px to
    // the right.
    const QPoint offscreen(width() / 3, 0);
    animation->setStartValue(motion == Motion::Forward ? offscreen : QPoint(0, 0));
    animation->setEndValue(motion == Motion::Forward ? QPoint(0, 0) : offscreen);
    // Held as QPointers because either page may be deleted before the end; at the end only the
    // current page stays visible and both are back at the origin.
    connect(animation, &QPropertyAnimation::finished, this, [this, moving, still] {
        for (Page *p : {moving.data(), still.data()}) {
            if (p && p != currentPage())
                p->hide();
            if (p)
                p->move(0, 0);
        }
    });
    _animation = animation;
    // Recorded so retire can tell which pages must outlive the slide.
    _animatedPages = {moving, still};
    // DeleteWhenStopped deletes the animation when it ends, which clears _animation and fires
    // destroyed.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PageStack::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Pages follow the stack's size; a sliding page's position is left to the animation.
    for (const QPointer<Page> &p : _pages) {
        if (p)
            p->resize(size());
    }
}

bool PageStack::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sees every object's events; a Close on this stack's window is ignored and
    // consumed while a page refuses to leave.
    if (event->type() == QEvent::Close && watched == window() && !mayCloseWindow()) {
        event->ignore();
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        auto *widget = qobject_cast<QWidget *>(watched);
        // Over the pages, or over a dialog or sheet that lies on this window.
        if (mouse->button() == Qt::BackButton && widget && widget->window() == window() &&
            (widget == this || isAncestorOf(widget) || Overlay::topOpen(this))) {
            goBack();
            // Consumed so the press does nothing else.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace ui
