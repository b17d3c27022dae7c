/*
 * Draws a conversation as wrapped text bubbles whose heights are measured lazily. settle measures
 * the rows on screen plus a screen's height above and below, relaying out with the first visible
 * row held in place. It then hands off to measureIdle, which walks the remaining rows from the
 * last one up in short slices on zero-delay timers. Scrolling, resizing, model changes and font
 * changes all go through scheduleSettle, and _settling stops a relayout's own scroll changes from
 * queuing another settle. _followEnd records whether the view sits at the bottom, so growth keeps
 * it there. Text selection lives in one row at a time as an anchor and cursor pair, set by the
 * mouse handlers and read by copy, the keys and the context menu.
 */
#include "ui/lists/bubble_list.h"

#include "ui/lists/list_roles.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QMenu>
#include <QScrollBar>

namespace ui {

namespace {

// Upper bound, in milliseconds, on one measureIdle turn. The clock is checked before each row, so
// one slow row can overrun it.
constexpr int kIdleSliceMs = 8;

}  // namespace

BubbleListView::BubbleListView(QWidget *parent) : QListView(parent)
{
    setObjectName(QStringLiteral("bubbleList"));
    // The delegate has the view as its QObject parent and is kept in _delegate, so the view can
    // ask it for measurements and hit tests directly.
    _delegate = new BubbleDelegate(this);
    setItemDelegate(_delegate);
    setFrameShape(QFrame::NoFrame);
    // Pixel scrolling is needed because bubbles differ in height. The pixel arithmetic in
    // relayoutKeepingPlace and in the drag scrolling of mouseMoveEvent assumes the bar's value is
    // in pixels.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Adjust lays the items out again whenever the view resizes, so wrapped bubbles follow the new
    // width.
    setResizeMode(QListView::Adjust);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Non-uniform sizes make the view ask the delegate's sizeHint for each row, instead of reusing
    // the first row's size for all.
    setUniformItemSizes(false);
    // Tracking delivers moves without a pressed button, which mouseMoveEvent needs to switch the
    // pointer between the link, I-beam and arrow shapes.
    setMouseTracking(true);
    verticalScrollBar()->setSingleStep(24);

    QScrollBar *bar = verticalScrollBar();
    // Every scroll, whether by the user or by code, recomputes whether the view is at its end. It
    // also asks for a settle so newly exposed rows get measured.
    connect(bar, &QScrollBar::valueChanged, this, [this] {
        _followEnd = isAtEnd();
        scheduleSettle();
    });
    // When the content height changes, a view that was following the end moves to the new maximum,
    // so the last bubble stays in sight.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar] {
        if (_followEnd)
            bar->setValue(bar->maximum());
    });

    // Both timers are single-shot with zero delay, so a settle runs once the event loop is free.
    // Starting the timer again while it is pending restarts it, so many triggers collapse into one
    // run.
    _settle = new QTimer(this);
    _settle->setSingleShot(true);
    connect(_settle, &QTimer::timeout, this, &BubbleListView::settle);
    // measureIdle re-arms this timer while rows remain, which gives other events a turn between
    // slices.
    _idle = new QTimer(this);
    _idle->setSingleShot(true);
    connect(_idle, &QTimer::timeout, this, &BubbleListView::measureIdle);
}

void BubbleListView::scheduleSettle()
{
    // Skipped while a settle or a guarded relayout runs, so their scroll changes do not loop back
    // into another settle. _settle is tested because the valueChanged lambda is connected before
    // the timer exists.
    if (!_settling && _settle)
        _settle->start(0);
}

void BubbleListView::relayoutKeepingPlace()
{
    QScrollBar *bar = verticalScrollBar();
    const bool atEnd = _followEnd;
    // The anchor is the row under the top edge at mid-width. Its top before and after the relayout
    // tells how far the rows above it moved.
    const QPoint probe(viewport()->width() / 2, 0);
    const QPersistentModelIndex anchor = indexAt(probe);
    const int before = anchor.isValid() ? visualRect(anchor).top() : 0;
    // doItemsLayout places every row now, taking fresh heights from sizeHint, instead of waiting
    // for a delayed layout.
    doItemsLayout();
    if (atEnd) {
        bar->setValue(bar->maximum());
    } else if (anchor.isValid()) {
        // Example: the anchor's top was -30 and rows above it grew by 50, putting it at 20. The
        // value rises by 50, and the row shows at -30 again.
        bar->setValue(bar->value() + visualRect(anchor).top() - before);
    }
    // The view keeps following if it was, or starts following if the restored position landed on
    // the maximum.
    _followEnd = atEnd || isAtEnd();
    viewport()->update();
}

void BubbleListView::settle()
{
    QAbstractItemModel *m = model();
    // With no model or no rows there is nothing to measure, and the idle walk is not started
    // either.
    if (_settling || !m || m->rowCount() == 0)
        return;
    _settling = true;
    _settle->stop();
    // Flushes any pending delayed layout, so indexAt and visualRect below see current positions.
    executeDelayedItemsLayout();
    // The rows on screen, and a screen's height above and below for the next scroll.
    for (int round = 0; round < 4; ++round) {
        // There are at most four rounds. Each relayout can move rows into or out of the band, so
        // the band is walked again until a round changes no height.
        const int h = viewport()->height();
        const int x = viewport()->width() / 2;
        // The walk starts at a screen's height above the top, or at the content's top when less is
        // scrolled. Example: h=600 with offset 200 probes y=-200. If no row lies there, row 0 is
        // used.
        QModelIndex row = indexAt(QPoint(x, qMax(-h, -verticalOffset())));
        if (!row.isValid())
            row = m->index(0, 0);
        bool changed = false;
        for (; row.isValid(); row = row.siblingAtRow(row.row() + 1)) {
            // The band ends at the first row whose top lies more than a screen's height below the
            // bottom edge.
            if (visualRect(row).top() > 2 * h)
                break;
            // measure comes first in the expression, so every row in the band is measured even
            // after one of them has already changed.
            changed = _delegate->measure(row) || changed;
        }
        if (!changed)
            break;
        relayoutKeepingPlace();
    }
    _settling = false;
    // The idle walk restarts from the last row when it was reset to -1 or points past the rows;
    // otherwise it resumes where it stopped.
    if (_idleRow < 0 || _idleRow >= m->rowCount())
        _idleRow = m->rowCount() - 1;
    _idle->start(0);
}

void BubbleListView::measureIdle()
{
    QAbstractItemModel *m = model();
    if (!m)
        return;
    // The rest, from the end up (a conversation opens at its end), a slice per turn.
    QElapsedTimer clock;
    clock.start();
    bool changed = false;
    // Clamps after rows were removed. An empty model gives -1, and the loop does not run.
    _idleRow = qMin(_idleRow, m->rowCount() - 1);
    for (; _idleRow >= 0 && clock.elapsed() < kIdleSliceMs; --_idleRow)
        changed = _delegate->measure(m->index(_idleRow, 0)) || changed;
    if (changed) {
        // _settling is raised around the relayout, so its scroll changes do not schedule a full
        // settle.
        _settling = true;
        relayoutKeepingPlace();
        _settling = false;
    }
    // The timer is re-armed until row 0 is measured. Once _idleRow reaches -1, the walk stays
    // stopped until something resets it.
    if (_idleRow >= 0)
        _idle->start(0);
}

int BubbleListView::unmeasuredRows() const
{
    QAbstractItemModel *m = model();
    int count = 0;
    // Asks the delegate about every row on each call, so the cost grows with the model's size.
    for (int r = 0; m && r < m->rowCount(); ++r)
        count += _delegate->isMeasured(m->index(r, 0)) ? 0 : 1;
    return count;
}

void BubbleListView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    // Another width: every height is an estimate again until measured.
    _idleRow = -1;
    scheduleSettle();
}

void BubbleListView::setModel(QAbstractItemModel *model)
{
    // Cuts every connection from the old model to this view before the base class switches models,
    // so its reset and insert handlers do not fire any more.
    if (QAbstractItemModel *old = this->model())
        disconnect(old, nullptr, this, nullptr);
    QListView::setModel(model);
    // Kept heights and layouts belong to the previous model's rows.
    _delegate->clearCache();
    if (model) {
        // Keys are unique per bubble: sizes of the rows before a reset are never asked again.
        connect(model, &QAbstractItemModel::modelReset, this, [this] {
            _delegate->clearCache();
            _idleRow = -1;
            scheduleSettle();
        });
        // New rows restart the idle walk from the last row.
        connect(model, &QAbstractItemModel::rowsInserted, this, [this] {
            _idleRow = -1;
            scheduleSettle();
        });
    }
}

int BubbleListView::layoutWidth() const
{
    // The width with room for the scroll bar kept, whether it shows or not: a bar that
    // appears does not make every bubble wrap anew. (The viewport gives way to the bar
    // before the bar counts as visible, so its visibility cannot tell.)
    return qMax(1, contentsRect().width() - verticalScrollBar()->sizeHint().width());
}

bool BubbleListView::isAtEnd() const
{
    const QScrollBar *bar = verticalScrollBar();
    // When the content is shorter than the viewport, both values are 0, so a short list counts as
    // at its end and follows new rows.
    return bar->value() >= bar->maximum();
}

QString BubbleListView::selectedText() const
{
    if (!hasSelectedText())
        return {};
    // Takes [selectionStart, selectionEnd) from the selection row's current display text.
    return _selectionRow.data(Qt::DisplayRole).toString().mid(selectionStart(), selectionEnd() - selectionStart());
}

void BubbleListView::select(const QModelIndex &index, int start, int end)
{
    const int length = index.data(Qt::DisplayRole).toString().size();
    // Both ends are clamped to the text: select(i, -3, 99) on a 10-character text covers 0..10.
    // The order is kept as given, and selectionStart/End sort it.
    setSelectionEnds(index, qBound(0, start, length), qBound(0, end, length));
}

void BubbleListView::selectAllOf(const QModelIndex &index)
{
    select(index, 0, index.data(Qt::DisplayRole).toString().size());
    offerSelection();
}

void BubbleListView::clearTextSelection()
{
    const QModelIndex old = _selectionRow;
    _selectionRow = QPersistentModelIndex();
    _anchor = _cursor = 0;
    // Repaints the row that lost its highlight; updateRow skips an invalid index.
    updateRow(old);
}

QString BubbleListView::textToCopy() const
{
    if (hasSelectedText())
        return selectedText();
    // Without a selection this is the current row's whole text. It is empty when nothing is
    // current, and copy then leaves the clipboard alone.
    return currentIndex().data(Qt::DisplayRole).toString();
}

void BubbleListView::copy()
{
    const QString text = textToCopy();
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

void BubbleListView::setSelectionEnds(const QModelIndex &index, int anchor, int cursor)
{
    const QModelIndex old = _selectionRow;
    _selectionRow = index;
    _anchor = anchor;
    _cursor = cursor;
    // Moving the selection to another row repaints the old row too, so its highlight disappears.
    if (old != index)
        updateRow(old);
    updateRow(index);
}

void BubbleListView::updateRow(const QModelIndex &index)
{
    if (index.isValid())
        viewport()->update(visualRect(index));
}

void BubbleListView::offerSelection()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Only platforms with a selection clipboard, such as X11, receive the text; elsewhere nothing
    // happens.
    if (hasSelectedText() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void BubbleListView::mousePressEvent(QMouseEvent *event)
{
    // Every press drops a pending link press, so a release opens only a link pressed by this same
    // click.
    _moreRow = QPersistentModelIndex();
    if (event->button() == Qt::LeftButton) {
        const QModelIndex index = indexAt(event->position().toPoint());
        // A press on the link is only recorded here. mouseReleaseEvent asks for the message only
        // if the release is over the same link.
        if (index.isValid() && _delegate->isOnMoreLink(visualRect(index), index, event->position())) {
            _moreRow = index;
            setCurrentIndex(index);
            event->accept();
            return;
        }
        // The result is -1 when the press misses the bubble's text. That case falls through to
        // clearing the selection and the base class.
        const int at = index.isValid() ? _delegate->textPositionAt(visualRect(index), index, event->position(), false)
                                       : -1;
        if (at >= 0) {
            setCurrentIndex(index);
            setFocus(Qt::MouseFocusReason);
            // Shift extends only within the row already holding the selection, keeping its anchor.
            // Otherwise anchor and cursor start together, giving an empty selection.
            const bool extend = (event->modifiers() & Qt::ShiftModifier) && _selectionRow == index;
            setSelectionEnds(index, extend ? _anchor : at, at);
            _dragging = true;
            event->accept();
            return;
        }
        clearTextSelection();
    }
    QListView::mousePressEvent(event);
}

void BubbleListView::mouseMoveEvent(QMouseEvent *event)
{
    if (_dragging && (event->buttons() & Qt::LeftButton) && _selectionRow.isValid()) {
        const QPoint p = event->position().toPoint();
        // Past the top or the bottom, the list scrolls on with the selection.
        if (p.y() < 0)
            verticalScrollBar()->setValue(verticalScrollBar()->value() - verticalScrollBar()->singleStep());
        else if (p.y() > viewport()->height())
            verticalScrollBar()->setValue(verticalScrollBar()->value() + verticalScrollBar()->singleStep());
        // With clamp true, a pointer outside the bubble still maps to the nearest text position,
        // so dragging past an edge selects up to the text's start or end.
        const int at = _delegate->textPositionAt(visualRect(_selectionRow), _selectionRow, event->position(), true);
        setSelectionEnds(_selectionRow, _anchor, at);
        event->accept();
        return;
    }
    // Without a drag, only the pointer shape changes: the link takes precedence over text.
    const QModelIndex index = indexAt(event->position().toPoint());
    const bool overText =
        index.isValid() && _delegate->textPositionAt(visualRect(index), index, event->position(), false) >= 0;
    if (index.isValid() && _delegate->isOnMoreLink(visualRect(index), index, event->position()))
        viewport()->setCursor(Qt::PointingHandCursor);
    else if (overText)
        viewport()->setCursor(Qt::IBeamCursor);
    else
        viewport()->unsetCursor();
    QListView::mouseMoveEvent(event);
}

void BubbleListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (_moreRow.isValid() && event->button() == Qt::LeftButton) {
        const QModelIndex row = _moreRow;
        _moreRow = QPersistentModelIndex();
        if (_delegate->isOnMoreLink(visualRect(row), row, event->position()))
            Q_EMIT openRequested(row);
        event->accept();
        return;
    }
    // The finished drag goes to the selection clipboard once, not on every move.
    if (_dragging && event->button() == Qt::LeftButton) {
        _dragging = false;
        offerSelection();
        event->accept();
        return;
    }
    QListView::mouseReleaseEvent(event);
}

void BubbleListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    const int at = index.isValid() && event->button() == Qt::LeftButton
                       ? _delegate->textPositionAt(visualRect(index), index, event->position(), false)
                       : -1;
    if (at < 0) {
        QListView::mouseDoubleClickEvent(event);
        return;
    }
    // The word under the pointer: letters and digits on both sides of the position.
    const QString text = index.data(Qt::DisplayRole).toString();
    int start = at;
    int end = at;
    // Example: in "ab cd" with at=1, start walks back to 0 and end forward to 2, selecting "ab".
    // With no letter or digit on either side, start equals end, and the single character at the
    // position is taken.
    while (start > 0 && text[start - 1].isLetterOrNumber())
        --start;
    while (end < text.size() && text[end].isLetterOrNumber())
        ++end;
    if (start == end && end < text.size())
        ++end;
    setSelectionEnds(index, start, end);
    offerSelection();
    // Clearing _dragging hands the following release to the base class instead of treating it as
    // the end of a drag.
    _dragging = false;
    event->accept();
}

bool BubbleListView::event(QEvent *event)
{
    // Escape drops a selection before the page stack takes it for going back.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Escape && hasSelectedText()) || key->matches(QKeySequence::Copy) ||
            key->matches(QKeySequence::SelectAll)) {
            // Accepting the override delivers the key to keyPressEvent instead of a window
            // shortcut. Copy and Select All are always claimed, Escape only while text is
            // selected.
            event->accept();
            return true;
        }
    }
    return QListView::event(event);
}

void BubbleListView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        if (currentIndex().isValid())
            selectAllOf(currentIndex());
        event->accept();
        return;
    }
    // Enter opens only a current row whose more text is non-empty.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid() &&
        !currentIndex().data(BubbleMoreRole).toString().isEmpty()) {
        Q_EMIT openRequested(currentIndex());
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        if (hasSelectedText()) {
            clearTextSelection();
            event->accept();
        } else {
            // Ignored, so the Escape goes on to the parent widget.
            event->ignore();
        }
        return;
    }
    QListView::keyPressEvent(event);
}

void BubbleListView::contextMenuEvent(QContextMenuEvent *event)
{
    QModelIndex index;
    QPoint at = event->globalPos();
    // From the keyboard, the menu is for the current row and opens at its bubble's centre. From
    // the mouse, it is for the bubble under the pointer, and a click beside the bubble within its
    // row gets no menu.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        index = currentIndex();
        if (index.isValid())
            at = viewport()->mapToGlobal(_delegate->bubbleRect(visualRect(index), index).center().toPoint());
    } else {
        // event->pos() is in this widget's coordinates, while row geometry is in the viewport's,
        // hence mapFrom.
        index = indexAt(viewport()->mapFrom(this, event->pos()));
        if (index.isValid() && !_delegate->bubbleRect(visualRect(index), index).contains(viewport()->mapFrom(this, event->pos())))
            index = QModelIndex();
    }
    if (!index.isValid()) {
        event->ignore();
        return;
    }
    // A persistent index keeps the actions on the same row if rows shift while the menu is open.
    const QPersistentModelIndex row(index);
    QMenu menu(this);
    QAction *copyAction = menu.addAction(QStringLiteral("Copiar"));
    connect(copyAction, &QAction::triggered, this, [this, row] {
        // Copies the selection only when it lies in this row; otherwise it copies the row's whole
        // text.
        const QString text = hasSelectedText() && _selectionRow == row ? selectedText()
                                                                         : row.data(Qt::DisplayRole).toString();
        QGuiApplication::clipboard()->setText(text);
    });
    QAction *all = menu.addAction(QStringLiteral("Seleccionar todo"));
    connect(all, &QAction::triggered, this, [this, row] {
        if (row.isValid()) {
            setCurrentIndex(row);
            selectAllOf(row);
        }
    });
    // exec blocks until the menu closes. The menu, its actions and their connections end with this
    // function.
    menu.exec(at);
}

void BubbleListView::changeEvent(QEvent *event)
{
    QListView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // A new font or style changes every text's size. Kept sizes are dropped, every row is
        // placed again, and the rows are then measured afresh from the end.
        _delegate->clearCache();
        scheduleDelayedItemsLayout();
        _idleRow = -1;
        scheduleSettle();
    }
}

}  // namespace ui
