/*
 * A list view that adds a swipe-left gesture for deleting rows, one optional button per row, and
 * an optional footer widget that scrolls like one more row. SwipeDelegate wraps a row delegate:
 * normally it paints the row and draws the row button over its end. While a row is being swiped,
 * it draws a delete background instead and the row slid by swipeOffset(). SwipeListView keeps the
 * gesture state and the button's press, hover and focus state, updates them from mouse, key and
 * Tab events, and emits swipedAway() or rowButtonClicked() instead of changing the model. Button
 * geometry is computed again from the index's roles each time it is needed.
 */
#include "ui/lists/swipe_list.h"

#include "theme/app_theme.h"
#include "ui/accessibility.h"
#include "ui/controls/icons.h"
#include "ui/lists/list_roles.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

namespace ui {

// ---------------------------------------------------------------- delegate

SwipeDelegate::SwipeDelegate(SwipeListView *view, QAbstractItemDelegate *rows)
    : QStyledItemDelegate(view), _view(view), _rows(rows)
{
}

void SwipeDelegate::setRowDelegate(QAbstractItemDelegate *rows)
{
    // The delegate is not owned here; SwipeListView::setRowDelegate repaints the viewport after
    // calling this.
    _rows = rows;
}

namespace {

// The row's one button, drawn over the row at its end.
void paintRowButton(QPainter *painter, const QRect &rect, const QModelIndex &index, bool hover, bool focused)
{
    const auto &t = theme::currentTheme();
    const QIcon icon = index.data(RowButtonIconRole).value<QIcon>();
    const QString text = index.data(RowButtonTextRole).toString();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Icon buttons are round (radius of half the height); text buttons use the theme's button
    // radius.
    const qreal radius = icon.isNull() ? theme::kButtonRadius : rect.height() / 2.0;
    if (hover) {
        // The hover veil is 10% primary on text buttons and 10% onSurface on icon buttons.
        QColor veil = icon.isNull() ? t.scheme.primary : t.scheme.onSurface;
        veil.setAlphaF(0.10f);
        painter->setPen(Qt::NoPen);
        painter->setBrush(veil);
        painter->drawRoundedRect(QRectF(rect), radius, radius);
    }
    if (focused) {
        painter->setPen(QPen(t.scheme.primary, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(rect).adjusted(1, 1, -1, -1), radius, radius);
    }
    if (!icon.isNull()) {
        const QRect iconRect(rect.center().x() - 11, rect.center().y() - 11, 22, 22);
        icon.paint(painter, iconRect);
    } else {
        QFont f = painter->font();
        f.setWeight(QFont::DemiBold);
        painter->setFont(f);
        painter->setPen(t.scheme.primary);
        painter->drawText(rect, Qt::AlignCenter, text);
    }
    painter->restore();
}

}  // namespace

void SwipeDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const
{
    // Only the pressed row, and only once it has moved, gets the swipe layers; an offset of 0
    // paints as usual.
    const bool swiping = _view->swipeOffset() != 0 && index == _view->swipingIndex();
    if (!swiping) {
        if (_rows)
            _rows->paint(painter, option, index);
        else
            QStyledItemDelegate::paint(painter, option, index);
        if (index.data(RowButtonTextRole).isValid()) {
            // rowButtonRect is in viewport coordinates; shifting it by option.rect minus
            // visualRect moves it into the rectangle the painter was given.
            const QRect button = _view->rowButtonRect(index).translated(option.rect.topLeft() -
                                                                         _view->visualRect(index).topLeft());
            paintRowButton(painter, button, index, _view->hoveredRowButton() == index,
                           _view->focusedRowButton() == index);
        }
        return;
    }
    const auto &scheme = theme::currentTheme().scheme;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(scheme.error);
    // The whole row is filled with the error colour. The delete glyph sits 40 px from the right,
    // and the action text is right-aligned in the space left of the glyph's 52 px.
    painter->drawRoundedRect(option.rect, theme::kListRowRadius, theme::kListRowRadius);
    const QRect iconRect(option.rect.right() - 40, option.rect.center().y() - 12, 24, 24);
    glyphIcon(Glyph::Delete, scheme.onError).paint(painter, iconRect);
    painter->setPen(scheme.onError);
    const QRect textRect(option.rect.left(), option.rect.top(), option.rect.width() - 52,
                         option.rect.height());
    painter->drawText(textRect, Qt::AlignRight | Qt::AlignVCenter, _view->swipeActionText());
    painter->restore();

    QStyleOptionViewItem shifted = option;
    // The offset is never positive, so the row slides left and uncovers the background at its
    // right end.
    shifted.rect.translate(_view->swipeOffset(), 0);
    // The row covers the delete background it slides over.
    painter->save();
    painter->setPen(Qt::NoPen);
    // The window colour goes under the row first, so the error background does not show through
    // transparent parts of the row.
    painter->setBrush(option.palette.window());
    painter->setRenderHint(QPainter::Antialiasing);
    painter->drawRoundedRect(shifted.rect, theme::kListRowRadius, theme::kListRowRadius);
    painter->restore();
    if (_rows)
        _rows->paint(painter, shifted, index);
    else
        QStyledItemDelegate::paint(painter, shifted, index);
}

QSize SwipeDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The height comes from the row delegate, so a swipe never changes a row's size.
    return _rows ? _rows->sizeHint(option, index) : QStyledItemDelegate::sizeHint(option, index);
}

// ---------------------------------------------------------------- view

SwipeListView::SwipeListView(QWidget *parent)
    : QListView(parent), _delegate(new SwipeDelegate(this, nullptr))
{
    installAccessibleFactories();
    setItemDelegate(_delegate);
    // Mouse tracking sends moves without a button to mouseMoveEvent, which tracks hover over row
    // buttons.
    setMouseTracking(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows are as wide as the list; nothing scrolls sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows differ in height (with or without a subtitle), so each row's size is asked for
    // separately.
    setUniformItemSizes(false);
}

SwipeListView::~SwipeListView()
{
    dropRowAccessibles();
}

bool SwipeListView::isSwipeEnabled(const QModelIndex &index) const
{
    if (!_swipeEnabled || !index.isValid())
        return false;
    const QVariant allowed = index.data(SwipeEnabledRole);
    // A row with no SwipeEnabledRole value can be swiped; only an explicit false turns swiping off
    // for it.
    return !allowed.isValid() || allowed.toBool();
}

QSize SwipeListView::rowButtonSize(const QModelIndex &index, const QFont &font)
{
    if (!index.isValid() || !index.data(RowButtonTextRole).isValid())
        return {};
    // An icon button is a fixed 40 by 40 px. A text button is as wide as its semi-bold text plus
    // 24 px and is 36 px high. Both need RowButtonTextRole, which is also their tooltip.
    if (!index.data(RowButtonIconRole).value<QIcon>().isNull())
        return {40, 40};
    QFont f = font;
    f.setWeight(QFont::DemiBold);
    return {QFontMetrics(f).horizontalAdvance(index.data(RowButtonTextRole).toString()) + 24, 36};
}

int SwipeListView::rowButtonRoom(const QModelIndex &index, const QFont &font)
{
    const QSize s = rowButtonSize(index, font);
    // The room is the button width plus 12 px: 8 px of right margin (see rowButtonRect) and a 4 px
    // gap. A 60 px button reserves 72 px.
    return s.isEmpty() ? 0 : s.width() + 12;
}

QRect SwipeListView::rowButtonRect(const QModelIndex &index) const
{
    const QSize s = rowButtonSize(index, font());
    if (s.isEmpty())
        return {};
    const QRect row = visualRect(index);
    // The button sits 8 px in from the row's right edge, centred vertically; the +1 turns QRect's
    // inclusive right() into a left edge.
    return QRect(QPoint(row.right() - 8 - s.width() + 1, row.center().y() - s.height() / 2 + 1), s);
}

QModelIndex SwipeListView::focusedRowButton() const
{
    // The button shows focus only while the list itself has keyboard focus.
    if (!_buttonFocus || !hasFocus())
        return {};
    const QModelIndex current = currentIndex();
    return current.isValid() && current.data(RowButtonTextRole).isValid() ? current : QModelIndex();
}

void SwipeListView::pressRowButton(const QModelIndex &index)
{
    // Checks that the index belongs to the current model, so an index from a replaced model emits
    // nothing.
    if (index.isValid() && index.model() == model() && index.data(RowButtonTextRole).isValid())
        Q_EMIT rowButtonClicked(index);
}

void SwipeListView::setButtonFocus(bool focused)
{
    if (focused == _buttonFocus)
        return;
    _buttonFocus = focused;
    // Only the current row is repainted, since it is the only one whose button can show focus.
    if (currentIndex().isValid())
        viewport()->update(visualRect(currentIndex()));
}

void SwipeListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QListView::currentChanged(current, previous);
    // The keyboard lands on a row, not on its button.
    _buttonFocus = false;
}

void SwipeListView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    const bool hasButton = current.isValid() && current.data(RowButtonTextRole).isValid();
    switch (event->key()) {
    case Qt::Key_Right:
        // Right arrow, with no modifiers, moves onto the button, and Left moves back. With
        // modifiers, or when the row has no button, the keys fall through to normal navigation.
        if (hasButton && event->modifiers() == Qt::NoModifier) {
            setButtonFocus(true);
            event->accept();
            return;
        }
        break;
    case Qt::Key_Left:
        if (_buttonFocus && event->modifiers() == Qt::NoModifier) {
            setButtonFocus(false);
            event->accept();
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Without button focus, Enter and Space reach QListView's own handling.
        if (_buttonFocus && hasButton) {
            pressRowButton(current);
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

bool SwipeListView::focusNextPrevChild(bool next)
{
    // Tab stops on the current row's button before leaving the list; Shift+Tab comes back.
    const QModelIndex current = currentIndex();
    const bool hasButton = hasFocus() && current.isValid() && current.data(RowButtonTextRole).isValid();
    if (hasButton && next && !_buttonFocus) {
        setButtonFocus(true);
        return true;
    }
    if (hasButton && !next && _buttonFocus) {
        setButtonFocus(false);
        return true;
    }
    // Leaving the list in either direction clears button focus, so coming back lands on the row.
    _buttonFocus = false;
    return QListView::focusNextPrevChild(next);
}

void SwipeListView::leaveEvent(QEvent *event)
{
    QListView::leaveEvent(event);
    if (_hoverButton.isValid()) {
        const QModelIndex was = _hoverButton;
        _hoverButton = QPersistentModelIndex();
        // The row is repainted so the hover veil disappears once the mouse leaves the viewport.
        viewport()->update(visualRect(was));
    }
}

bool SwipeListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        // An icon-only row button ("Borrar regla") says what it does when hovered.
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        const QRect button = rowButtonRect(index);
        // An invalid index gives an empty button rect, so tooltips over anything other than a
        // button get the default handling.
        if (button.contains(help->pos())) {
            // Passing the button rect closes the tooltip once the mouse leaves the button.
            QToolTip::showText(help->globalPos(), index.data(RowButtonTextRole).toString(), viewport(), button);
            return true;
        }
    }
    return QListView::viewportEvent(event);
}

void SwipeListView::setFooterWidget(QWidget *footer)
{
    // An earlier footer is deleted later; the new one is moved onto the viewport and watched for
    // showing and hiding.
    if (_footer && _footer != footer)
        _footer->deleteLater();
    _footer = footer;
    if (footer) {
        footer->setParent(viewport());
        footer->installEventFilter(this);
        footer->show();
    }
    updateGeometries();
}

bool SwipeListView::eventFilter(QObject *watched, QEvent *event)
{
    // Showing or hiding the footer changes the scroll range, so the geometry is computed again.
    if (watched == _footer && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        updateGeometries();
    return QListView::eventFilter(watched, event);
}

void SwipeListView::placeFooter()
{
    if (!_footer)
        return;
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    // The footer goes right under the last row. With no rows, it goes at the content's top,
    // shifted by the scroll offset so it scrolls with the list.
    const int top = rows > 0 ? visualRect(model()->index(rows - 1, 0, rootIndex())).bottom() + 1
                             : -verticalOffset();
    _footer->setGeometry(0, top, viewport()->width(), _footer->sizeHint().height());
}

void SwipeListView::updateGeometries()
{
    QListView::updateGeometries();
    if (_footer && !_footer->isHidden()) {
        // The footer is scrolled to like one more row.
        QScrollBar *bar = verticalScrollBar();
        // For example, 500 px of rows and a 60 px footer in a 400 px viewport give a range of 0 to
        // 160.
        const int content = contentsSize().height() + _footer->sizeHint().height();
        bar->setRange(0, qMax(0, content - viewport()->height()));
        bar->setPageStep(viewport()->height());
    }
    placeFooter();
}

void SwipeListView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    // The footer is a child widget, not an item, so it has to be moved again on every scroll.
    placeFooter();
}

void SwipeListView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    placeRows();
    placeFooter();
}

void SwipeListView::setMaximumRowWidth(int width)
{
    _maxRowWidth = qMax(0, width);
    placeRows();
}

void SwipeListView::placeRows()
{
    // Centres rows no wider than _maxRowWidth with equal side margins: a 900 px view with a 600 px
    // maximum gets 150 px on each side. A view narrower than the maximum, or a maximum of 0, gets
    // none.
    const int spare = _maxRowWidth > 0 ? width() - _maxRowWidth : 0;
    const int side = qMax(0, spare / 2);
    // The early return skips the relayout when the margins are already right, including on the
    // resize that setViewportMargins itself causes.
    if (viewportMargins() == QMargins(side, 0, side, 0))
        return;
    setViewportMargins(side, 0, side, 0);
    // Rows keep the width they were laid out with until the next layout.
    scheduleDelayedItemsLayout();
}

void SwipeListView::setRowDelegate(QAbstractItemDelegate *delegate)
{
    _delegate->setRowDelegate(delegate);
    viewport()->update();
}

void SwipeListView::setSwipeActionText(const QString &text)
{
    _actionText = text;
}

void SwipeListView::setModel(QAbstractItemModel *model)
{
    // The old model's connections, row interfaces and swipe state are cleared before switching, so
    // nothing still points at the old rows.
    for (const auto &c : std::as_const(_modelConnections))
        disconnect(c);
    _modelConnections.clear();
    dropRowAccessibles();
    resetSwipe();
    QListView::setModel(model);
    if (!model)
        return;
    // Row interfaces are cached by row number: any change of rows makes them stale.
    const auto drop = [this] { dropRowAccessibles(); };
    _modelConnections << connect(model, &QAbstractItemModel::rowsInserted, this, drop)
                       << connect(model, &QAbstractItemModel::rowsRemoved, this, drop)
                       << connect(model, &QAbstractItemModel::rowsMoved, this, drop)
                       << connect(model, &QAbstractItemModel::modelReset, this, drop)
                       << connect(model, &QAbstractItemModel::layoutChanged, this, drop);
}

void SwipeListView::swipeAway(const QModelIndex &index)
{
    // Only the signal is emitted; removing the row is left to the receiver.
    if (index.isValid() && index.model() == model())
        Q_EMIT swipedAway(index);
}

void SwipeListView::resetSwipe()
{
    // The index is copied before it is cleared, so the row that was slid can be repainted.
    const QModelIndex was = _swipeIndex;
    _pressed = false;
    _swiping = false;
    _offset = 0;
    _swipeIndex = QPersistentModelIndex();
    if (was.isValid())
        viewport()->update(visualRect(was));
}

void SwipeListView::mousePressEvent(QMouseEvent *event)
{
    // Every press starts with no leftover swipe or button press.
    resetSwipe();
    _buttonPress = QPersistentModelIndex();
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        const QModelIndex index = indexAt(pos);
        if (index.isValid() && rowButtonRect(index).contains(pos)) {
            // A press on the row's button is the button's: no tap, no swipe, no selection.
            _buttonPress = index;
            event->accept();
            return;
        }
    }
    if (event->button() == Qt::LeftButton) {
        const QModelIndex index = indexAt(pos);
        // This only arms a swipe; the base class still receives the press, for selection.
        if (isSwipeEnabled(index)) {
            _pressed = true;
            _pressPos = event->position().toPoint();
            _swipeIndex = index;
        }
    }
    QListView::mousePressEvent(event);
}

void SwipeListView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        // Hover over a row's button.
        const QPoint pos = event->position().toPoint();
        const QModelIndex index = indexAt(pos);
        const QModelIndex over = index.isValid() && rowButtonRect(index).contains(pos) ? index : QModelIndex();
        // On a change, both the old and the new hovered rows are repainted, so the veil moves.
        if (over != QModelIndex(_hoverButton)) {
            const QModelIndex was = _hoverButton;
            _hoverButton = over;
            for (const QModelIndex &i : {was, over}) {
                if (i.isValid())
                    viewport()->update(visualRect(i));
            }
        }
    }
    // While a button press is held, moves stay away from the base class, so no drag selection
    // starts.
    if (_buttonPress.isValid()) {
        event->accept();
        return;
    }
    if (_pressed && (event->buttons() & Qt::LeftButton)) {
        const QPoint delta = event->position().toPoint() - _pressPos;
        // A swipe starts after more than 12 px to the left, with at least twice as much horizontal
        // as vertical movement; moving back to the right clamps the offset at 0.
        if (!_swiping && delta.x() < -12 && qAbs(delta.x()) > 2 * qAbs(delta.y()))
            _swiping = true;
        if (_swiping) {
            _offset = qMin(0, delta.x());
            // Grown by a pixel on each side, so antialiased edges are repainted too.
            viewport()->update(visualRect(_swipeIndex).adjusted(-1, -1, 1, 1));
            event->accept();
            return;
        }
    }
    QListView::mouseMoveEvent(event);
}

void SwipeListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (_buttonPress.isValid()) {
        const QPersistentModelIndex pressed = _buttonPress;
        _buttonPress = QPersistentModelIndex();
        event->accept();
        // The button fires only if the release is still over the same row's button; dragging off
        // cancels it.
        if (pressed.isValid() && rowButtonRect(pressed).contains(event->position().toPoint()))
            pressRowButton(pressed);
        return;
    }
    if (_swiping) {
        const QPersistentModelIndex index = _swipeIndex;
        // The offset is zero or negative, so it is negated to compare with kSwipeThreshold as a
        // fraction of the viewport width.
        const bool farEnough = -_offset >= kSwipeThreshold * viewport()->width();
        resetSwipe();
        // The press began a selection gesture that this release must not complete as a click.
        setState(QAbstractItemView::NoState);
        event->accept();
        // The index is persistent, so if the row has gone in the meantime it is invalid and
        // nothing is emitted.
        if (farEnough && index.isValid())
            swipeAway(index);
        return;
    }
    // Any other release clears the armed swipe and is handled as an ordinary click.
    resetSwipe();
    QListView::mouseReleaseEvent(event);
}

}  // namespace ui
