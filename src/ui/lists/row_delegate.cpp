/*
 * Sizes and paints one model/view list row from item-data roles. leadingWidth() and
 * trailingWidth() measure the side columns from the same roles that paint() draws, and textRect()
 * gives the title and subtitle the space between those columns, so measuring and drawing must
 * change together. paint() works in layers: lines, the selection or hover fill, the focus ring,
 * the leading mark, the trailing count and text or dot, and finally the elided text. The trailing
 * edge first leaves SwipeListView::rowButtonRoom free, so a row button painted on top by
 * SwipeDelegate does not cover the text.
 */
#include "ui/lists/row_delegate.h"

#include "theme/app_theme.h"
#include "ui/controls/avatar.h"
#include "ui/controls/badge.h"
#include "ui/lists/list_roles.h"
#include "ui/lists/swipe_list.h"

#include <QPainter>

namespace ui {

namespace {
// Padding at both ends of the row, also used as the gap after the leading column.
constexpr int kPad = 16;
constexpr int kIcon = 24;
constexpr int kMark = 40;  // avatar and day badge
constexpr int kDot = 8;    // the unread dot under the trailing text

// Returns a font one pixel smaller than the base, but never under 9 px; for fonts sized in points,
// the pixel size comes from QFontInfo. For example, 14 px gives 13, and 9 stays 9.
QFont smallFont(const QFont &base)
{
    QFont f = base;
    const int px = f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize();
    f.setPixelSize(qMax(9, px - 1));
    return f;
}

}  // namespace

RowDelegate::RowDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

int RowDelegate::leadingWidth(const QModelIndex &index) const
{
    // Uses the same precedence as paint(). A day badge or avatar takes 40 + 16 px, otherwise a
    // non-null icon takes 24 + 16 px, otherwise there is no leading column.
    if (index.data(DayBadgeRole).isValid() || index.data(AvatarTextRole).isValid())
        return kMark + kPad;
    if (!index.data(Qt::DecorationRole).value<QIcon>().isNull())
        return kIcon + kPad;
    return 0;
}

int RowDelegate::trailingWidth(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Adds up the reserved space from the right: the row button's room, then the count pill plus
    // an 8 px gap, then the text or dot column plus 8 px.
    int width = SwipeListView::rowButtonRoom(index, option.font);
    const int count = index.data(CountRole).toInt();
    if (count > 0)
        width += Badge::sizeFor(Badge::textFor(count, Badge::Shape::Count), Badge::Shape::Count).width() + 8;
    const QString trailing = index.data(TrailingTextRole).toString();
    // The column is as wide as the wider of the text and the 8 px dot, because paint() stacks the
    // two.
    int column = trailing.isEmpty() ? 0 : QFontMetrics(smallFont(option.font)).horizontalAdvance(trailing);
    if (index.data(DotRole).toBool())
        column = qMax(column, kDot);
    if (column > 0)
        width += column + 8;
    return width;
}

QRect RowDelegate::textRect(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRect r = option.rect;
    const int left = r.left() + kPad + leadingWidth(index);
    const int right = r.right() - kPad - trailingWidth(option, index);
    // The right edge is clamped to the left edge, so a row too narrow for its columns gets an
    // empty rect instead of an inverted one.
    return QRect(QPoint(left, r.top()), QPoint(qMax(left, right), r.bottom()));
}

QSize RowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // A fixed row height overrides both the compact rule and the subtitle rule.
    if (_rowHeight > 0)
        return {0, _rowHeight};
    const bool two = !index.data(SubtitleRole).toString().isEmpty();
    const int h = _compact ? (two ? 60 : 48) : (two ? 72 : 56);
    // No width of its own: the list gives every row its full width.
    Q_UNUSED(option);
    return {0, h};
}

void RowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto &t = theme::currentTheme();
    const QRect r = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    if (_lines == Lines::UnderText) {
        painter->setPen(QPen(t.components.divider, 1));
        const int y = r.bottom();
        painter->drawLine(QPoint(r.left() + kPad + leadingWidth(index), y), QPoint(r.right() - kPad, y));
    }

    QColor fill;
    if (option.state & QStyle::State_Selected)
        fill = t.components.selectedRow;
    else if (option.state & QStyle::State_MouseOver) {
        fill = t.scheme.onSurface;
        // Hovered rows get a 6% veil of the onSurface colour.
        fill.setAlphaF(0.06f);
    }
    if (fill.isValid()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        // Inset 4 px at the sides and 1 px at the top and bottom, so fills of neighbouring rows do
        // not touch.
        painter->drawRoundedRect(QRectF(r).adjusted(4, 1, -4, -1), theme::kListRowRadius, theme::kListRowRadius);
    }
    // The focus ring is drawn only while the view's window is active, 1 px inside the fill.
    if ((option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_Active)) {
        painter->setPen(QPen(t.scheme.primary, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(r).adjusted(5, 2, -5, -2), theme::kListRowRadius, theme::kListRowRadius);
    }

    // The row-count check leaves out the line after the last row under the same parent.
    if (_lines == Lines::Between && index.row() + 1 < index.model()->rowCount(index.parent())) {
        painter->setPen(QPen(t.components.divider, 1));
        // The half-pixel offset places the 1 px antialiased line on a single pixel row.
        painter->drawLine(QPointF(r.left() + kPad, r.bottom() + 0.5), QPointF(r.right() - kPad + 1, r.bottom() + 0.5));
    }

    // Leading mark.
    const int x = r.left() + kPad;
    if (index.data(DayBadgeRole).isValid()) {
        DayBadge::paint(*painter, QRectF(x, r.center().y() - kMark / 2.0 + 0.5, kMark, kMark),
                        index.data(DayBadgeRole).toInt(), index.data(PastRole).toBool());
    } else if (index.data(AvatarTextRole).isValid()) {
        const QString text = index.data(AvatarTextRole).toString();
        QString source = index.data(AvatarColorSourceRole).toString();
        // Without a colour source, the colour comes from the avatar text itself, so equal texts
        // get equal colours.
        if (source.isEmpty())
            source = text;
        Avatar::paint(*painter, QRectF(x, r.center().y() - kMark / 2.0 + 0.5, kMark, kMark), Avatar::letterFor(text),
                      Avatar::colorFromText(source), Avatar::paletteInk());
    } else {
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        if (!icon.isNull())
            icon.paint(painter, QRect(x, r.center().y() - kIcon / 2 + 1, kIcon, kIcon));
    }

    // Trailing: a count pill or a small text, left of a row button's room.
    int right = r.right() - kPad - SwipeListView::rowButtonRoom(index, option.font);
    const int count = index.data(CountRole).toInt();
    if (count > 0) {
        const QString text = Badge::textFor(count, Badge::Shape::Count);
        const QSize s = Badge::sizeFor(text, Badge::Shape::Count);
        Badge::paint(*painter, QRect(QPoint(right - s.width() + 1, r.center().y() - s.height() / 2 + 1), s), text,
                     Badge::Shape::Count);
        right -= s.width() + 8;
    }
    const QString trailing = index.data(TrailingTextRole).toString();
    const bool dot = index.data(DotRole).toBool();
    // With no dot, the text is centred vertically in the whole row.
    if (!trailing.isEmpty() && !dot) {
        const QFont f = smallFont(option.font);
        painter->setFont(f);
        painter->setPen(t.scheme.onSurfaceVariant);
        const int w = QFontMetrics(f).horizontalAdvance(trailing);
        painter->drawText(QRect(right - w + 1, r.top(), w, r.height()), Qt::AlignRight | Qt::AlignVCenter, trailing);
    } else if (dot) {
        // A right-aligned column centred as a whole: the text, and the dot below it.
        const QFont f = smallFont(option.font);
        const QFontMetrics fm(f);
        const int textHeight = trailing.isEmpty() ? 0 : fm.height();
        const int gap = trailing.isEmpty() ? 0 : 6;
        // Centres the whole column. In a 72 px row with a 16 px text line, the block is 16 + 6 + 8
        // = 30, so top = r.top() + 21. With a dot alone the block is 8, so top = r.top() + 32.
        const int top = r.top() + (r.height() - (textHeight + gap + kDot)) / 2;
        if (!trailing.isEmpty()) {
            painter->setFont(f);
            painter->setPen(t.scheme.onSurfaceVariant);
            const int w = fm.horizontalAdvance(trailing);
            painter->drawText(QRect(right - w + 1, top, w, textHeight), Qt::AlignRight | Qt::AlignVCenter, trailing);
        }
        painter->setPen(Qt::NoPen);
        painter->setBrush(t.scheme.primary);
        painter->drawEllipse(QRectF(right - kDot + 1, top + textHeight + gap, kDot, kDot));
    }

    // Title and subtitle.
    const QRect text = textRect(option, index);
    QFont titleFont = option.font;
    titleFont.setBold(index.data(EmphasisRole).toBool());
    // Newlines become spaces, so the title and subtitle each stay on one line.
    const QString title = index.data(Qt::DisplayRole).toString().replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString subtitle = index.data(SubtitleRole).toString().replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QFontMetrics tm(titleFont);
    const QFontMetrics sm(option.font);
    painter->setFont(titleFont);
    painter->setPen(t.components.text);
    if (subtitle.isEmpty()) {
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, tm.elidedText(title, Qt::ElideRight, text.width()));
    } else {
        // The title and subtitle are centred together as one block, with a 2 px gap between them.
        const int block = tm.height() + 2 + sm.height();
        const int top = text.top() + (text.height() - block) / 2;
        painter->drawText(QRect(text.left(), top, text.width(), tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          tm.elidedText(title, Qt::ElideRight, text.width()));
        QFont subtitleFont = option.font;
        const bool emphasis = index.data(SubtitleEmphasisRole).toBool();
        if (emphasis)
            subtitleFont.setWeight(QFont::DemiBold);
        painter->setFont(subtitleFont);
        painter->setPen(emphasis ? t.components.text : t.scheme.onSurfaceVariant);
        // The subtitle is elided with its own metrics, because the semi-bold weight is wider than
        // the metrics in sm.
        const QFontMetrics subtitleMetrics(subtitleFont);
        painter->drawText(QRect(text.left(), top + tm.height() + 2, text.width(), sm.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, subtitleMetrics.elidedText(subtitle, Qt::ElideRight, text.width()));
    }
    // Restoring the painter undoes the font, pen and brush changes before the next row is painted.
    painter->restore();
}

}  // namespace ui
