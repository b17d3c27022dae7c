/*
 * Paints chat-style message bubbles for BubbleListView and measures their heights. build lays a
 * row out into stacked QTextLayouts (an optional subject, the body, an optional "more" link and an
 * optional date) inside padding. Rows with a BubbleKeyRole keep their heights in _heights and
 * their layouts in _layouts, both tied to the view's layoutWidth. Keyless rows are rebuilt into
 * _scratch on every request. sizeHint returns a cheap estimate until measure or a paint records
 * the exact height, and a paint that changes a stored height asks the view to settle. Link and
 * text-position hit tests reuse the painted layout, so their positions match what is on screen.
 */
#include "ui/lists/bubble_list.h"

#include "theme/app_theme.h"
#include "ui/lists/list_roles.h"

#include <QPainter>
#include <QPainterPath>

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

// Sizes are set in pixels on a copy of the view's font, so every part keeps the view's family and
// only the size and weight change.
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
    // keep only controls glyph caching inside the layout. measure passes false because it discards
    // the layout right after reading its size.
    layout.setCacheEnabled(keep);
    qreal y = 0;
    qreal widest = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        // naturalTextWidth is the width of the text itself, not the wrap width, so a short message
        // gets a narrow bubble.
        widest = qMax(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return {widest, y};
}

QPainterPath bubblePath(const QRectF &r, bool mine)
{
    // The nearly square corner is at the bottom right for the user's own bubbles and at the bottom
    // left for others. Both top corners always use kRadius.
    const qreal bl = mine ? kRadius : kTailRadius;
    const qreal br = mine ? kTailRadius : kRadius;
    QPainterPath path;
    path.moveTo(r.left() + kRadius, r.top());
    path.lineTo(r.right() - kRadius, r.top());
    // The outline runs clockwise from the top edge. Each corner is a negative sweep through the
    // next quarter: top-right from 90° to 0°, then bottom-right, bottom-left and top-left.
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
        // Themes that leave these colours invalid fall back to the plain surface colours.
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

BubbleDelegate::BubbleDelegate(BubbleListView *view) : QStyledItemDelegate(view), _view(view) {}

void BubbleDelegate::clearCache()
{
    _heights.clear();
    _layouts.clear();
    _scratch.reset();
}

std::unique_ptr<BubbleDelegate::Layout> BubbleDelegate::build(const QModelIndex &index, int listWidth, bool keep) const
{
    auto l = std::make_unique<Layout>();
    l->listWidth = listWidth;
    const QFont base = _view->font();
    // The bubble's text width is kMaxWidthShare of the list, floored, but never more than the list
    // minus 12 px on each side. Padding is then removed, with a floor of 40. In an 80 px list the
    // bubble is at most 56 px, 28 px go to padding, and inner is clamped to 40.
    const qreal maxBubble = qMin(std::floor(listWidth * kMaxWidthShare), qreal(listWidth - 2 * kSide));
    const qreal inner = qMax<qreal>(40, maxBubble - 2 * kPadX);

    qreal y = kPadY;
    qreal widest = 0;
    const QString subject = index.data(BubbleSubjectRole).toString();
    if (!subject.isEmpty()) {
        l->hasSubject = true;
        const QSizeF s = layOut(l->subject, subject, subjectFont(base), inner, keep);
        // layOut places lines from (0, 0). Each line is shifted right by kPadX and down by the
        // running y, so drawing at the bubble's top-left puts it inside the padding below the
        // earlier parts.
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
    // The width hugs the widest line, capped at inner, plus padding, rounded up: a widest line of
    // 100.3 gives ceil(128.3) = 129.
    l->size = QSizeF(std::ceil(qMin(widest, inner) + 2 * kPadX), std::ceil(y));
    return l;
}

int BubbleDelegate::estimate(const QModelIndex &index, int listWidth) const
{
    // From the text's length and line breaks at an average character width: close enough to
    // place the rows off screen until they are measured.
    const QFont base = _view->font();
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
    // kGap above and below is added just as for measured heights, so an estimate and a measurement
    // of the same row are comparable.
    return int(std::ceil(y)) + 2 * kGap;
}

bool BubbleDelegate::note(quint64 key, int width, int height) const
{
    // Stores the exact height for the key at this width. It returns true if the width or height
    // differs from what was stored before, an earlier estimate included.
    Height &h = _heights[key];
    const bool changed = h.width != width || h.height != height;
    h = {width, height, true};
    return changed;
}

bool BubbleDelegate::isMeasured(const QModelIndex &index) const
{
    const QVariant key = index.data(BubbleKeyRole);
    // Keyless rows count as measured because nothing about them is cached. They are built in full
    // each time they are needed.
    if (!key.isValid())
        return true;
    const auto it = _heights.constFind(key.toULongLong());
    // Only an exact height at the current width counts. An estimate, or a measurement at an older
    // width, leaves the row unmeasured.
    return it != _heights.cend() && it->exact && it->width == _view->layoutWidth();
}

bool BubbleDelegate::measure(const QModelIndex &index) const
{
    if (isMeasured(index))
        return false;
    const int width = _view->layoutWidth();
    // measure returns true only if the stored height changed, which tells the caller that row
    // positions need updating.
    const quint64 k = index.data(BubbleKeyRole).toULongLong();
    // Measured without keeping the layout: it is made again when the row is painted.
    return note(k, width, int(build(index, width, false)->size.height()) + 2 * kGap);
}

const BubbleDelegate::Layout &BubbleDelegate::layout(const QModelIndex &index) const
{
    const int width = _view->layoutWidth();
    const QVariant key = index.data(BubbleKeyRole);
    if (!key.isValid()) {
        _scratch = build(index, width, true);
        return *_scratch;
    }
    const quint64 k = key.toULongLong();
    // A kept layout is reused only if it was built at the current width. Otherwise a new one
    // replaces it under the same key.
    if (Layout *kept = _layouts.object(k); kept && kept->listWidth == width)
        return *kept;
    Layout *made = build(index, width, true).release();
    _layouts.insert(k, made);
    // Painted before it was measured: its place is corrected after this paint.
    if (note(k, width, int(made->size.height()) + 2 * kGap))
        _view->scheduleSettle();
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
    const int width = _view->layoutWidth();
    const auto it = _heights.constFind(k);
    if (it != _heights.cend() && it->width == width)
        return {0, it->height};
    // An unknown key or an old width gets a stored estimate marked not exact, so isMeasured still
    // reports the row as unmeasured.
    const int height = estimate(index, width);
    _heights.insert(k, {width, height, false});
    return {0, height};
}

QRectF BubbleDelegate::bubbleRect(const QRect &rowRect, const QModelIndex &index) const
{
    const QSizeF size = layout(index).size;
    const bool mine = index.data(BubbleMineRole).toBool();
    // Own bubbles align to the right edge. right() + 1 is one past the last pixel, so in a
    // 400-wide row at x 0 a 200-wide bubble starts at 188.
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
    // The hit area spans the first line's x and natural width and the height of all the link's
    // lines.
    return QRectF(line.x(), line.y(), line.naturalTextWidth(), line.height() * l.more.lineCount()).contains(local);
}

int BubbleDelegate::textPositionAt(const QRect &rowRect, const QModelIndex &index, QPointF point, bool clamp) const
{
    const QRectF bubble = bubbleRect(rowRect, index);
    // Without clamp, a point outside the bubble gives -1. With clamp, points above the first line
    // give 0, points below the last line give the text length, and a point within a line gives
    // xToCursor's position in it.
    if (!clamp && !bubble.contains(point))
        return -1;
    const Layout &l = layout(index);
    const QPointF local = point - bubble.topLeft();
    // The length counts line separators where the model had line feeds, so it matches the model
    // text's length.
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
    // The focus ring is drawn only while the view itself has focus, as an outline 2 px outside the
    // bubble in the same shape.
    if ((option.state & QStyle::State_HasFocus) && _view->hasFocus()) {
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(theme::currentTheme().scheme.outline, 2));
        painter->drawPath(bubblePath(r.adjusted(-2, -2, 2, 2), mine));
    }

    if (l.hasSubject) {
        painter->setPen(c.subject);
        l.subject.draw(painter, r.topLeft());
    }
    QList<QTextLayout::FormatRange> selection;
    // Only the body text of the row holding the selection is highlighted. Start and end are
    // character positions in that text, which the separator swap keeps aligned with the model.
    if (_view->hasSelectedText() && _view->selectionRow() == index) {
        QTextLayout::FormatRange range;
        range.start = _view->selectionStart();
        range.length = _view->selectionEnd() - range.start;
        range.format.setBackground(c.selection);
        range.format.setForeground(c.text);
        selection << range;
    }
    painter->setPen(c.text);
    // The lines already carry their offsets inside the bubble, so every part is drawn from the
    // bubble's top-left corner.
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

}  // namespace ui
