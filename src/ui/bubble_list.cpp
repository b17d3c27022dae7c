/*
 * Draws a chat-style list in which each row is a rounded bubble holding an optional subject, the
 * message text and an optional date. Rows whose BubbleMineRole is true sit against the right edge
 * and all other rows against the left. BubbleDelegate lays each row out with QTextLayout and
 * caches both the layout and the row height under the row's BubbleKeyRole, together with the width
 * they were made for, so a new width rebuilds them. BubbleListView owns the delegate and keeps its
 * own text selection inside one row as an anchor and a cursor. It asks the delegate to turn
 * pointer positions into text positions for dragging, double-click word picking and the context
 * menu, and it stays pinned to the bottom while the user is at the end.
 */
#include "ui/bubble_list.h"

#include "theme/app_theme.h"
#include "ui/list_roles.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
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
constexpr qreal kDateGap = 4;

QFont sized(const QFont &base, int pixels, bool bold = false)
{
    QFont f = base;
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// The three text sizes inside a bubble keep the list font's family, but their pixel sizes are
// fixed, whatever size the widget's font is.
QFont textFont(const QFont &base) { return sized(base, 15); }
QFont subjectFont(const QFont &base) { return sized(base, 12, true); }
QFont dateFont(const QFont &base) { return sized(base, 11); }

// Lays text out in lines of at most width, from (0, 0) down; returns the widest line and the
// height. Line feeds become line separators: the layout breaks there, and every position
// still matches the same character of the text.
QSizeF layOut(QTextLayout &layout, QString text, const QFont &font, qreal width, bool keep)
{
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(text);
    layout.setFont(font);
    QTextOption option;
    // Wrapping anywhere as a fallback lets a long run without spaces, such as an address, break
    // mid-word instead of running past the bubble's width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // Layouts built only to measure a row are thrown away at once, so they are made with caching
    // off.
    layout.setCacheEnabled(keep);
    qreal y = 0;
    qreal widest = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        // naturalTextWidth is the width the text really uses, not the width the line was given, so
        // a short message gets a narrow bubble: "ok" laid out in 300 px yields about the width of
        // two glyphs.
        widest = qMax(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return {widest, y};
}

// Traces the outline clockwise from the top-left. Both top corners use kRadius, and the bottom
// corner on the sender's side uses kTailRadius: bottom-right when mine, bottom-left otherwise. Arc
// angles are degrees counterclockwise from three o'clock, so the negative spans go clockwise.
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
    QColor fill, subject, text, date, selection;
};

BubbleColors colorsFor(bool mine)
{
    // Own bubbles take the primary colour with onPrimary text. Other bubbles fall back to surface
    // and onSurface when the theme leaves the variant colours invalid. Dates are dimmed and
    // selections tinted through alpha.
    const auto &s = theme::currentTheme().scheme;
    BubbleColors c;
    if (mine) {
        c.fill = s.primary;
        c.subject = c.text = c.date = s.onPrimary;
        c.date.setAlphaF(0.75f);
        c.selection = s.onPrimary;
        c.selection.setAlphaF(0.35f);
    } else {
        c.fill = s.surfaceContainerHighest.isValid() ? s.surfaceContainerHighest : s.surface;
        c.text = s.onSurface;
        c.subject = c.date = s.onSurfaceVariant.isValid() ? s.onSurfaceVariant : s.onSurface;
        c.date.setAlphaF(0.8f);
        c.selection = s.primary;
        c.selection.setAlphaF(0.3f);
    }
    return c;
}

}  // namespace

// ---- delegate ----

BubbleDelegate::BubbleDelegate(BubbleListView *view) : QStyledItemDelegate(view), m_view(view) {}

// Drops both per-key caches and the scratch layout, so the next sizeHint or paint rebuilds at the
// current width and font.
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
    // A bubble takes at most kMaxWidthShare of the list and never more than the list less both
    // side margins. With a width of 100 that is at most 76, which leaves an inner text width of at
    // most 48. The 40 px floor keeps text laid out even in a very narrow list.
    const qreal maxBubble = qMin(std::floor(listWidth * kMaxWidthShare), qreal(listWidth - 2 * kSide));
    const qreal inner = qMax<qreal>(40, maxBubble - 2 * kPadX);

    // Each block is laid out from (0, 0) and then shifted right by kPadX and down by the running
    // y. The lines therefore sit in bubble coordinates, and draw() at the bubble's top-left needs
    // no further offset.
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
    // The width is the widest line, capped at the inner width, plus both side paddings, rounded
    // up. The height already holds both vertical paddings, and callers add 2 * kGap for the row.
    l->size = QSizeF(std::ceil(qMin(widest, inner) + 2 * kPadX), std::ceil(y));
    return l;
}

// A row without a key gets a fresh layout in m_scratch on every call, so that reference holds only
// until the next keyless call. A keyed row reuses its layout only while it was built for the
// current width.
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
    // The released pointer is handed to m_layouts. Storing the height as well lets sizeHint skip a
    // measuring build for rows that have already been painted.
    Layout *made = build(index, width, true).release();
    m_layouts.insert(k, made);
    m_heights.insert(k, {width, int(made->size.height()) + 2 * kGap});
    return *made;
}

QSize BubbleDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Q_UNUSED(option);
    // No width of its own: the list gives every row its full width.
    const QVariant key = index.data(BubbleKeyRole);
    // A keyless row is measured through layout(), so it is fully built each time it is sized.
    if (!key.isValid())
        return {0, int(layout(index).size.height()) + 2 * kGap};
    const quint64 k = key.toULongLong();
    const int width = m_view->layoutWidth();
    const auto it = m_heights.constFind(k);
    // The cached height counts only if it was measured at the current width. Otherwise the row is
    // measured again, for example after a resize.
    if (it != m_heights.cend() && it->first == width)
        return {0, it->second};
    // Measured without keeping the layout: most rows are never on screen.
    const int height = int(build(index, width, false)->size.height()) + 2 * kGap;
    m_heights.insert(k, {width, height});
    return {0, height};
}

QRectF BubbleDelegate::bubbleRect(const QRect &rowRect, const QModelIndex &index) const
{
    const QSizeF size = layout(index).size;
    const bool mine = index.data(BubbleMineRole).toBool();
    // For the sender's rows, rowRect.right() + 1 is the row's right edge, so the bubble ends kSide
    // px inside it. On a 400 px row starting at 0 with a 200 px bubble, x = 400 - 12 - 200 = 188.
    const qreal x = mine ? rowRect.right() + 1 - kSide - size.width() : rowRect.left() + kSide;
    return {QPointF(x, rowRect.top() + kGap), size};
}

// Maps a viewport point to a character index of the DisplayRole text, or to -1 when clamp is false
// and the point lies outside the bubble. Points above the first text line, the subject included,
// give 0. Points below the last line, the date included, give the text's length, and points beside
// a line are clamped by xToCursor.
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

    // Paints in this order: the fill, the focus ring, then the subject, the text with any
    // selection range, and the date. All three text blocks are drawn at the bubble's top-left
    // because their lines already carry bubble offsets.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(c.fill);
    painter->drawPath(bubblePath(r, mine));
    // The current row carries State_HasFocus even while another widget has focus, so the ring also
    // waits for the list itself to have focus. It is drawn 2 px outside the bubble.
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
    // Only the row that holds the view's selection gets a range, whose start and length come from
    // the view's selectionStart and selectionEnd.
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
    // Scrolling goes by pixel because rows differ widely in height. Adjust re-lays rows out on
    // resize, where the width-keyed caches miss. Item selection is off because the view keeps its
    // own text selection. Mouse tracking lets mouseMoveEvent switch the pointer shape without a
    // button held.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(false);
    setMouseTracking(true);
    verticalScrollBar()->setSingleStep(24);

    QScrollBar *bar = verticalScrollBar();
    // m_followEnd is recorded on every scroll. When the range grows, for example when rows are
    // appended, a list that was at the end jumps to the new maximum, and a growing range with the
    // value unchanged leaves m_followEnd as it was.
    connect(bar, &QScrollBar::valueChanged, this, [this] { m_followEnd = isAtEnd(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar] {
        if (m_followEnd)
            bar->setValue(bar->maximum());
    });
}

void BubbleListView::setModel(QAbstractItemModel *model)
{
    // Drops this view's hooks on the old model, among them the modelReset hook added below. The
    // cache is cleared because the cached layouts and heights belong to the old model's rows.
    if (QAbstractItemModel *old = this->model())
        disconnect(old, nullptr, this, nullptr);
    QListView::setModel(model);
    m_delegate->clearCache();
    if (model) {
        // Keys are unique per bubble: sizes of the rows before a reset are never asked again.
        connect(model, &QAbstractItemModel::modelReset, this, [this] { m_delegate->clearCache(); });
    }
}

// With a 400 px view and a 10 px bar hint, rows are laid out at 390 px whether the bar shows or
// not. qMax keeps the width at least 1 when the view collapses.
int BubbleListView::layoutWidth() const
{
    // The width with room for the scroll bar kept, whether it shows or not: a bar that
    // appears does not make every bubble wrap anew. (The viewport gives way to the bar
    // before the bar counts as visible, so its visibility cannot tell.)
    return qMax(1, contentsRect().width() - verticalScrollBar()->sizeHint().width());
}

// A list whose rows fit has a maximum and value of 0, so it counts as at the end and keeps
// following once it overflows.
bool BubbleListView::isAtEnd() const
{
    const QScrollBar *bar = verticalScrollBar();
    return bar->value() >= bar->maximum();
}

QString BubbleListView::selectedText() const
{
    if (!hasSelectedText())
        return {};
    // The slice comes from the same DisplayRole string that was laid out, so the selection indices
    // match its characters.
    return m_selectionRow.data(Qt::DisplayRole).toString().mid(selectionStart(), selectionEnd() - selectionStart());
}

void BubbleListView::select(const QModelIndex &index, int start, int end)
{
    // Both ends are bounded to the text length, so out-of-range values never slice past the text.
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
    // The old row is read first so it can be repainted after the persistent index is reset.
    const QModelIndex old = m_selectionRow;
    m_selectionRow = QPersistentModelIndex();
    m_anchor = m_cursor = 0;
    updateRow(old);
}

QString BubbleListView::textToCopy() const
{
    // With nothing selected, Copy takes the whole text of the current row.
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

// The anchor stays where the press began and the cursor follows the pointer. When the selection
// moves to another row, the old row is repainted as well as the new one.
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

// Only platforms with a selection clipboard get the text there, where it serves middle-click
// paste.
void BubbleListView::offerSelection()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (hasSelectedText() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void BubbleListView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        const QModelIndex index = indexAt(event->position().toPoint());
        const int at = index.isValid() ? m_delegate->textPositionAt(visualRect(index), index, event->position(), false)
                                       : -1;
        // A press on bubble text makes the row current, takes focus and starts a selection. With
        // Shift held on the same row the old anchor is kept, so the selection extends. Returning
        // early keeps the base class from also handling the press.
        if (at >= 0) {
            setCurrentIndex(index);
            setFocus(Qt::MouseFocusReason);
            const bool extend = (event->modifiers() & Qt::ShiftModifier) && m_selectionRow == index;
            setSelectionEnds(index, extend ? m_anchor : at, at);
            m_dragging = true;
            event->accept();
            return;
        }
        // A press outside any bubble's text drops the selection, then gets default handling.
        clearTextSelection();
    }
    QListView::mousePressEvent(event);
}

void BubbleListView::mouseMoveEvent(QMouseEvent *event)
{
    // During a drag the position is clamped, so a pointer beyond the bubble moves the cursor to
    // the start or end of a line or of the text. Outside the viewport each move event scrolls one
    // single step of 24 px.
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
    // When not dragging, the pointer becomes an I-beam only over a bubble's area.
    const QModelIndex index = indexAt(event->position().toPoint());
    const bool overText =
        index.isValid() && m_delegate->textPositionAt(visualRect(index), index, event->position(), false) >= 0;
    if (overText)
        viewport()->setCursor(Qt::IBeamCursor);
    else
        viewport()->unsetCursor();
    QListView::mouseMoveEvent(event);
}

void BubbleListView::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing after a drag offers the finished selection to the selection clipboard.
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
    // When neither neighbour is a letter or digit, one character is taken: in "a, b" at position 2
    // the space alone is selected.
    if (start == end && end < text.size())
        ++end;
    setSelectionEnds(index, start, end);
    offerSelection();
    m_dragging = false;
    event->accept();
}

// Accepting ShortcutOverride makes the key arrive here as a key press instead of triggering a
// window shortcut. Copy and Select All are always taken, and Escape only while text is selected.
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
    if (event->key() == Qt::Key_Escape) {
        if (hasSelectedText()) {
            clearTextSelection();
            event->accept();
        } else {
            // Escape with no selection is ignored so it passes on to the parent.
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
    // From the keyboard, the menu opens at the centre of the current bubble. From the mouse, it
    // opens only when the click falls inside a bubble and not in the row's margins. The event
    // position is mapped into the viewport, where visualRect works.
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
    // The actions capture a persistent index, which stays with its row while the menu's loop runs.
    // Copy prefers the selection only when it lies in that row.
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
    // The bubble fonts derive from the view's font, and a style change can change the scroll bar's
    // width used by layoutWidth. So the cache is dropped and rows are laid out again, which asks
    // for their heights anew.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_delegate->clearCache();
        scheduleDelayedItemsLayout();
    }
}

}  // namespace ui
