#include "ui/lists/bubble_list.h"

#include "theme/app_theme.h"
#include "ui/lists/list_roles.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <cmath>

namespace ui {

namespace {

constexpr int kSide = 12;       // between a bubble and the list's edge
constexpr int kGap = 3;         // above and below each bubble
constexpr qreal kPadX = 14;     // inside a bubble
constexpr qreal kPadY = 9;
constexpr qreal kRadius = 18;
constexpr qreal kTailRadius = 4;  // the nearly square corner on the sender's side
constexpr qreal kSubjectGap = 3;
constexpr qreal kMoreGap = 6;
constexpr qreal kDateGap = 4;
constexpr int kIdleSliceMs = 8;

QFont sized(const QFont &base, int pixels, bool bold = false)
{
    QFont f = base;
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

QFont textFont(const QFont &base) { return sized(base, 15); }
QFont subjectFont(const QFont &base) { return sized(base, 12, true); }
QFont dateFont(const QFont &base) { return sized(base, 11); }
QFont moreFont(const QFont &base)
{
    QFont f = sized(base, 13, true);
    f.setUnderline(true);
    return f;
}

// Lays text out in lines of at most width, from (0, 0) down; returns the widest line and the
// height. Line feeds become line separators: the layout breaks there, and every position
// still matches the same character of the text.
QSizeF layOut(QTextLayout &layout, QString text, const QFont &font, qreal width, bool keep)
{
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(text);
    layout.setFont(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(keep);
    qreal y = 0;
    qreal widest = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = qMax(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return {widest, y};
}

QPainterPath bubblePath(const QRectF &r, bool mine)
{
    const qreal bl = mine ? kRadius : kTailRadius;
    const qreal br = mine ? kTailRadius : kRadius;
    QPainterPath path;
    path.moveTo(r.left() + kRadius, r.top());
    path.lineTo(r.right() - kRadius, r.top());
    path.arcTo(QRectF(r.right() - 2 * kRadius, r.top(), 2 * kRadius, 2 * kRadius), 90, -90);
    path.lineTo(r.right(), r.bottom() - br);
    path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(r.left() + bl, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(r.left(), r.top() + kRadius);
    path.arcTo(QRectF(r.left(), r.top(), 2 * kRadius, 2 * kRadius), 180, -90);
    path.closeSubpath();
    return path;
}

struct BubbleColors {
    QColor fill, subject, text, date, selection, link;
};

BubbleColors colorsFor(bool mine)
{
    const auto &s = theme::currentTheme().scheme;
    BubbleColors c;
    if (mine) {
        c.fill = s.primary;
        c.subject = c.text = c.date = s.onPrimary;
        c.date.setAlphaF(0.75f);
        c.selection = s.onPrimary;
        c.selection.setAlphaF(0.35f);
        c.link = s.onPrimary;
    } else {
        c.fill = s.surfaceContainerHighest.isValid() ? s.surfaceContainerHighest : s.surface;
        c.text = s.onSurface;
        c.subject = c.date = s.onSurfaceVariant.isValid() ? s.onSurfaceVariant : s.onSurface;
        c.date.setAlphaF(0.8f);
        c.selection = s.primary;
        c.selection.setAlphaF(0.3f);
        c.link = s.primary;
    }
    return c;
}

}  // namespace

// ---- delegate ----

BubbleDelegate::BubbleDelegate(BubbleListView *view) : QStyledItemDelegate(view), m_view(view) {}

void BubbleDelegate::clearCache()
{
    m_heights.clear();
    m_layouts.clear();
    m_scratch.reset();
}

std::unique_ptr<BubbleDelegate::Layout> BubbleDelegate::build(const QModelIndex &index, int listWidth, bool keep) const
{
    auto l = std::make_unique<Layout>();
    l->listWidth = listWidth;
    const QFont base = m_view->font();
    const qreal maxBubble = qMin(std::floor(listWidth * kMaxWidthShare), qreal(listWidth - 2 * kSide));
    const qreal inner = qMax<qreal>(40, maxBubble - 2 * kPadX);

    qreal y = kPadY;
    qreal widest = 0;
    const QString subject = index.data(BubbleSubjectRole).toString();
    if (!subject.isEmpty()) {
        l->hasSubject = true;
        const QSizeF s = layOut(l->subject, subject, subjectFont(base), inner, keep);
        for (int i = 0; i < l->subject.lineCount(); ++i)
            l->subject.lineAt(i).setPosition(l->subject.lineAt(i).position() + QPointF(kPadX, y));
        y += s.height() + kSubjectGap;
        widest = qMax(widest, s.width());
    }
    const QSizeF t = layOut(l->text, index.data(Qt::DisplayRole).toString(), textFont(base), inner, keep);
    for (int i = 0; i < l->text.lineCount(); ++i)
        l->text.lineAt(i).setPosition(l->text.lineAt(i).position() + QPointF(kPadX, y));
    y += t.height();
    widest = qMax(widest, t.width());
    const QString more = index.data(BubbleMoreRole).toString();
    if (!more.isEmpty()) {
        l->hasMore = true;
        y += kMoreGap;
        const QSizeF m = layOut(l->more, more, moreFont(base), inner, keep);
        for (int i = 0; i < l->more.lineCount(); ++i)
            l->more.lineAt(i).setPosition(l->more.lineAt(i).position() + QPointF(kPadX, y));
        y += m.height();
        widest = qMax(widest, m.width());
    }
    const QString date = index.data(BubbleDateRole).toString();
    if (!date.isEmpty()) {
        l->hasDate = true;
        y += kDateGap;
        const QSizeF d = layOut(l->date, date, dateFont(base), inner, keep);
        for (int i = 0; i < l->date.lineCount(); ++i)
            l->date.lineAt(i).setPosition(l->date.lineAt(i).position() + QPointF(kPadX, y));
        y += d.height();
        widest = qMax(widest, d.width());
    }
    y += kPadY;
    l->size = QSizeF(std::ceil(qMin(widest, inner) + 2 * kPadX), std::ceil(y));
    return l;
}

int BubbleDelegate::estimate(const QModelIndex &index, int listWidth) const
{
    // From the text's length and line breaks at an average character width: close enough to
    // place the rows off screen until they are measured.
    const QFont base = m_view->font();
    const qreal maxBubble = qMin(std::floor(listWidth * kMaxWidthShare), qreal(listWidth - 2 * kSide));
    const qreal inner = qMax<qreal>(40, maxBubble - 2 * kPadX);
    const QFontMetricsF text(textFont(base));
    const qreal perLine = qMax<qreal>(1, std::floor(inner / qMax<qreal>(1, text.averageCharWidth())));
    const QString body = index.data(Qt::DisplayRole).toString();
    qreal lines = 0;
    for (QStringView paragraph : QStringView(body).split(u'\n'))
        lines += qMax<qreal>(1, std::ceil(paragraph.size() / perLine));
    qreal y = 2 * kPadY + lines * text.lineSpacing();
    if (!index.data(BubbleSubjectRole).toString().isEmpty())
        y += QFontMetricsF(subjectFont(base)).lineSpacing() + kSubjectGap;
    if (!index.data(BubbleMoreRole).toString().isEmpty())
        y += QFontMetricsF(moreFont(base)).lineSpacing() + kMoreGap;
    if (!index.data(BubbleDateRole).toString().isEmpty())
        y += QFontMetricsF(dateFont(base)).lineSpacing() + kDateGap;
    return int(std::ceil(y)) + 2 * kGap;
}

bool BubbleDelegate::note(quint64 key, int width, int height) const
{
    Height &h = m_heights[key];
    const bool changed = h.width != width || h.height != height;
    h = {width, height, true};
    return changed;
}

bool BubbleDelegate::isMeasured(const QModelIndex &index) const
{
    const QVariant key = index.data(BubbleKeyRole);
    if (!key.isValid())
        return true;
    const auto it = m_heights.constFind(key.toULongLong());
    return it != m_heights.cend() && it->exact && it->width == m_view->layoutWidth();
}

bool BubbleDelegate::measure(const QModelIndex &index) const
{
    if (isMeasured(index))
        return false;
    const int width = m_view->layoutWidth();
    const quint64 k = index.data(BubbleKeyRole).toULongLong();
    // Measured without keeping the layout: it is made again when the row is painted.
    return note(k, width, int(build(index, width, false)->size.height()) + 2 * kGap);
}

const BubbleDelegate::Layout &BubbleDelegate::layout(const QModelIndex &index) const
{
    const int width = m_view->layoutWidth();
    const QVariant key = index.data(BubbleKeyRole);
    if (!key.isValid()) {
        m_scratch = build(index, width, true);
        return *m_scratch;
    }
    const quint64 k = key.toULongLong();
    if (Layout *kept = m_layouts.object(k); kept && kept->listWidth == width)
        return *kept;
    Layout *made = build(index, width, true).release();
    m_layouts.insert(k, made);
    // Painted before it was measured: its place is corrected after this paint.
    if (note(k, width, int(made->size.height()) + 2 * kGap))
        m_view->scheduleSettle();
    return *made;
}

QSize BubbleDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Q_UNUSED(option);
    // No width of its own: the list gives every row its full width.
    const QVariant key = index.data(BubbleKeyRole);
    if (!key.isValid())
        return {0, int(layout(index).size.height()) + 2 * kGap};
    const quint64 k = key.toULongLong();
    const int width = m_view->layoutWidth();
    const auto it = m_heights.constFind(k);
    if (it != m_heights.cend() && it->width == width)
        return {0, it->height};
    const int height = estimate(index, width);
    m_heights.insert(k, {width, height, false});
    return {0, height};
}

QRectF BubbleDelegate::bubbleRect(const QRect &rowRect, const QModelIndex &index) const
{
    const QSizeF size = layout(index).size;
    const bool mine = index.data(BubbleMineRole).toBool();
    const qreal x = mine ? rowRect.right() + 1 - kSide - size.width() : rowRect.left() + kSide;
    return {QPointF(x, rowRect.top() + kGap), size};
}

bool BubbleDelegate::isOnMoreLink(const QRect &rowRect, const QModelIndex &index, QPointF point) const
{
    const Layout &l = layout(index);
    if (!l.hasMore || l.more.lineCount() == 0)
        return false;
    const QPointF local = point - bubbleRect(rowRect, index).topLeft();
    const QTextLine line = l.more.lineAt(0);
    return QRectF(line.x(), line.y(), line.naturalTextWidth(), line.height() * l.more.lineCount()).contains(local);
}

int BubbleDelegate::textPositionAt(const QRect &rowRect, const QModelIndex &index, QPointF point, bool clamp) const
{
    const QRectF bubble = bubbleRect(rowRect, index);
    if (!clamp && !bubble.contains(point))
        return -1;
    const Layout &l = layout(index);
    const QPointF local = point - bubble.topLeft();
    const int length = l.text.text().size();
    if (l.text.lineCount() == 0)
        return 0;
    if (local.y() < l.text.lineAt(0).y())
        return 0;
    for (int i = 0; i < l.text.lineCount(); ++i) {
        const QTextLine line = l.text.lineAt(i);
        if (local.y() < line.y() + line.height())
            return line.xToCursor(local.x());
    }
    return length;
}

void BubbleDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const bool mine = index.data(BubbleMineRole).toBool();
    const BubbleColors c = colorsFor(mine);
    const QRectF r = bubbleRect(option.rect, index);
    const Layout &l = layout(index);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(c.fill);
    painter->drawPath(bubblePath(r, mine));
    if ((option.state & QStyle::State_HasFocus) && m_view->hasFocus()) {
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(theme::currentTheme().scheme.outline, 2));
        painter->drawPath(bubblePath(r.adjusted(-2, -2, 2, 2), mine));
    }

    if (l.hasSubject) {
        painter->setPen(c.subject);
        l.subject.draw(painter, r.topLeft());
    }
    QList<QTextLayout::FormatRange> selection;
    if (m_view->hasSelectedText() && m_view->selectionRow() == index) {
        QTextLayout::FormatRange range;
        range.start = m_view->selectionStart();
        range.length = m_view->selectionEnd() - range.start;
        range.format.setBackground(c.selection);
        range.format.setForeground(c.text);
        selection << range;
    }
    painter->setPen(c.text);
    l.text.draw(painter, r.topLeft(), selection);
    if (l.hasMore) {
        painter->setPen(c.link);
        l.more.draw(painter, r.topLeft());
    }
    if (l.hasDate) {
        painter->setPen(c.date);
        l.date.draw(painter, r.topLeft());
    }
    painter->restore();
}

// ---- view ----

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
