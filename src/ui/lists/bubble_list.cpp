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

constexpr int kIdleSliceMs = 8;

}  // namespace

BubbleListView::BubbleListView(QWidget *parent) : QListView(parent)
{
    setObjectName(QStringLiteral("bubbleList"));
    m_delegate = new BubbleDelegate(this);
    setItemDelegate(m_delegate);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(false);
    setMouseTracking(true);
    verticalScrollBar()->setSingleStep(24);

    QScrollBar *bar = verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] {
        m_followEnd = isAtEnd();
        scheduleSettle();
    });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar] {
        if (m_followEnd)
            bar->setValue(bar->maximum());
    });

    m_settle = new QTimer(this);
    m_settle->setSingleShot(true);
    connect(m_settle, &QTimer::timeout, this, &BubbleListView::settle);
    m_idle = new QTimer(this);
    m_idle->setSingleShot(true);
    connect(m_idle, &QTimer::timeout, this, &BubbleListView::measureIdle);
}

void BubbleListView::scheduleSettle()
{
    if (!m_settling && m_settle)
        m_settle->start(0);
}

void BubbleListView::relayoutKeepingPlace()
{
    QScrollBar *bar = verticalScrollBar();
    const bool atEnd = m_followEnd;
    const QPoint probe(viewport()->width() / 2, 0);
    const QPersistentModelIndex anchor = indexAt(probe);
    const int before = anchor.isValid() ? visualRect(anchor).top() : 0;
    doItemsLayout();
    if (atEnd) {
        bar->setValue(bar->maximum());
    } else if (anchor.isValid()) {
        bar->setValue(bar->value() + visualRect(anchor).top() - before);
    }
    m_followEnd = atEnd || isAtEnd();
    viewport()->update();
}

void BubbleListView::settle()
{
    QAbstractItemModel *m = model();
    if (m_settling || !m || m->rowCount() == 0)
        return;
    m_settling = true;
    m_settle->stop();
    executeDelayedItemsLayout();
    // The rows on screen, and a screen's height above and below for the next scroll.
    for (int round = 0; round < 4; ++round) {
        const int h = viewport()->height();
        const int x = viewport()->width() / 2;
        QModelIndex row = indexAt(QPoint(x, qMax(-h, -verticalOffset())));
        if (!row.isValid())
            row = m->index(0, 0);
        bool changed = false;
        for (; row.isValid(); row = row.siblingAtRow(row.row() + 1)) {
            if (visualRect(row).top() > 2 * h)
                break;
            changed = m_delegate->measure(row) || changed;
        }
        if (!changed)
            break;
        relayoutKeepingPlace();
    }
    m_settling = false;
    if (m_idleRow < 0 || m_idleRow >= m->rowCount())
        m_idleRow = m->rowCount() - 1;
    m_idle->start(0);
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
    m_idleRow = qMin(m_idleRow, m->rowCount() - 1);
    for (; m_idleRow >= 0 && clock.elapsed() < kIdleSliceMs; --m_idleRow)
        changed = m_delegate->measure(m->index(m_idleRow, 0)) || changed;
    if (changed) {
        m_settling = true;
        relayoutKeepingPlace();
        m_settling = false;
    }
    if (m_idleRow >= 0)
        m_idle->start(0);
}

int BubbleListView::unmeasuredRows() const
{
    QAbstractItemModel *m = model();
    int count = 0;
    for (int r = 0; m && r < m->rowCount(); ++r)
        count += m_delegate->isMeasured(m->index(r, 0)) ? 0 : 1;
    return count;
}

void BubbleListView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    // Another width: every height is an estimate again until measured.
    m_idleRow = -1;
    scheduleSettle();
}

void BubbleListView::setModel(QAbstractItemModel *model)
{
    if (QAbstractItemModel *old = this->model())
        disconnect(old, nullptr, this, nullptr);
    QListView::setModel(model);
    m_delegate->clearCache();
    if (model) {
        // Keys are unique per bubble: sizes of the rows before a reset are never asked again.
        connect(model, &QAbstractItemModel::modelReset, this, [this] {
            m_delegate->clearCache();
            m_idleRow = -1;
            scheduleSettle();
        });
        connect(model, &QAbstractItemModel::rowsInserted, this, [this] {
            m_idleRow = -1;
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
    return bar->value() >= bar->maximum();
}

QString BubbleListView::selectedText() const
{
    if (!hasSelectedText())
        return {};
    return m_selectionRow.data(Qt::DisplayRole).toString().mid(selectionStart(), selectionEnd() - selectionStart());
}

void BubbleListView::select(const QModelIndex &index, int start, int end)
{
    const int length = index.data(Qt::DisplayRole).toString().size();
    setSelectionEnds(index, qBound(0, start, length), qBound(0, end, length));
}

void BubbleListView::selectAllOf(const QModelIndex &index)
{
    select(index, 0, index.data(Qt::DisplayRole).toString().size());
    offerSelection();
}

void BubbleListView::clearTextSelection()
{
    const QModelIndex old = m_selectionRow;
    m_selectionRow = QPersistentModelIndex();
    m_anchor = m_cursor = 0;
    updateRow(old);
}

QString BubbleListView::textToCopy() const
{
    if (hasSelectedText())
        return selectedText();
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
    const QModelIndex old = m_selectionRow;
    m_selectionRow = index;
    m_anchor = anchor;
    m_cursor = cursor;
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
    if (hasSelectedText() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void BubbleListView::mousePressEvent(QMouseEvent *event)
{
    m_moreRow = QPersistentModelIndex();
    if (event->button() == Qt::LeftButton) {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid() && m_delegate->isOnMoreLink(visualRect(index), index, event->position())) {
            m_moreRow = index;
            setCurrentIndex(index);
            event->accept();
            return;
        }
        const int at = index.isValid() ? m_delegate->textPositionAt(visualRect(index), index, event->position(), false)
                                       : -1;
        if (at >= 0) {
            setCurrentIndex(index);
            setFocus(Qt::MouseFocusReason);
            const bool extend = (event->modifiers() & Qt::ShiftModifier) && m_selectionRow == index;
            setSelectionEnds(index, extend ? m_anchor : at, at);
            m_dragging = true;
            event->accept();
            return;
        }
        clearTextSelection();
    }
    QListView::mousePressEvent(event);
}

void BubbleListView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging && (event->buttons() & Qt::LeftButton) && m_selectionRow.isValid()) {
        const QPoint p = event->position().toPoint();
        // Past the top or the bottom, the list scrolls on with the selection.
        if (p.y() < 0)
            verticalScrollBar()->setValue(verticalScrollBar()->value() - verticalScrollBar()->singleStep());
        else if (p.y() > viewport()->height())
            verticalScrollBar()->setValue(verticalScrollBar()->value() + verticalScrollBar()->singleStep());
        const int at = m_delegate->textPositionAt(visualRect(m_selectionRow), m_selectionRow, event->position(), true);
        setSelectionEnds(m_selectionRow, m_anchor, at);
        event->accept();
        return;
    }
    const QModelIndex index = indexAt(event->position().toPoint());
    const bool overText =
        index.isValid() && m_delegate->textPositionAt(visualRect(index), index, event->position(), false) >= 0;
    if (index.isValid() && m_delegate->isOnMoreLink(visualRect(index), index, event->position()))
        viewport()->setCursor(Qt::PointingHandCursor);
    else if (overText)
        viewport()->setCursor(Qt::IBeamCursor);
    else
        viewport()->unsetCursor();
    QListView::mouseMoveEvent(event);
}

void BubbleListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_moreRow.isValid() && event->button() == Qt::LeftButton) {
        const QModelIndex row = m_moreRow;
        m_moreRow = QPersistentModelIndex();
        if (m_delegate->isOnMoreLink(visualRect(row), row, event->position()))
            Q_EMIT openRequested(row);
        event->accept();
        return;
    }
    if (m_dragging && event->button() == Qt::LeftButton) {
        m_dragging = false;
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
                       ? m_delegate->textPositionAt(visualRect(index), index, event->position(), false)
                       : -1;
    if (at < 0) {
        QListView::mouseDoubleClickEvent(event);
        return;
    }
    // The word under the pointer: letters and digits on both sides of the position.
    const QString text = index.data(Qt::DisplayRole).toString();
    int start = at;
    int end = at;
    while (start > 0 && text[start - 1].isLetterOrNumber())
        --start;
    while (end < text.size() && text[end].isLetterOrNumber())
        ++end;
    if (start == end && end < text.size())
        ++end;
    setSelectionEnds(index, start, end);
    offerSelection();
    m_dragging = false;
    event->accept();
}

bool BubbleListView::event(QEvent *event)
{
    // Escape drops a selection before the page stack takes it for going back.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Escape && hasSelectedText()) || key->matches(QKeySequence::Copy) ||
            key->matches(QKeySequence::SelectAll)) {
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
    if (event->reason() == QContextMenuEvent::Keyboard) {
        index = currentIndex();
        if (index.isValid())
            at = viewport()->mapToGlobal(m_delegate->bubbleRect(visualRect(index), index).center().toPoint());
    } else {
        index = indexAt(viewport()->mapFrom(this, event->pos()));
        if (index.isValid() && !m_delegate->bubbleRect(visualRect(index), index).contains(viewport()->mapFrom(this, event->pos())))
            index = QModelIndex();
    }
    if (!index.isValid()) {
        event->ignore();
        return;
    }
    const QPersistentModelIndex row(index);
    QMenu menu(this);
    QAction *copyAction = menu.addAction(QStringLiteral("Copiar"));
    connect(copyAction, &QAction::triggered, this, [this, row] {
        const QString text = hasSelectedText() && m_selectionRow == row ? selectedText()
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
    menu.exec(at);
}

void BubbleListView::changeEvent(QEvent *event)
{
    QListView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_delegate->clearCache();
        scheduleDelayedItemsLayout();
        m_idleRow = -1;
        scheduleSettle();
    }
}

}  // namespace ui
