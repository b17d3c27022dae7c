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
    : QStyledItemDelegate(view), m_view(view), m_rows(rows)
{
}

void SwipeDelegate::setRowDelegate(QAbstractItemDelegate *rows)
{
    m_rows = rows;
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
    const qreal radius = icon.isNull() ? theme::kButtonRadius : rect.height() / 2.0;
    if (hover) {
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
    const bool swiping = m_view->swipeOffset() != 0 && index == m_view->swipingIndex();
    if (!swiping) {
        if (m_rows)
            m_rows->paint(painter, option, index);
        else
            QStyledItemDelegate::paint(painter, option, index);
        if (index.data(RowButtonTextRole).isValid()) {
            const QRect button = m_view->rowButtonRect(index).translated(option.rect.topLeft() -
                                                                         m_view->visualRect(index).topLeft());
            paintRowButton(painter, button, index, m_view->hoveredRowButton() == index,
                           m_view->focusedRowButton() == index);
        }
        return;
    }
    const auto &scheme = theme::currentTheme().scheme;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(scheme.error);
    painter->drawRoundedRect(option.rect, theme::kListRowRadius, theme::kListRowRadius);
    const QRect iconRect(option.rect.right() - 40, option.rect.center().y() - 12, 24, 24);
    glyphIcon(Glyph::Delete, scheme.onError).paint(painter, iconRect);
    painter->setPen(scheme.onError);
    const QRect textRect(option.rect.left(), option.rect.top(), option.rect.width() - 52,
                         option.rect.height());
    painter->drawText(textRect, Qt::AlignRight | Qt::AlignVCenter, m_view->swipeActionText());
    painter->restore();

    QStyleOptionViewItem shifted = option;
    shifted.rect.translate(m_view->swipeOffset(), 0);
    // The row covers the delete background it slides over.
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(option.palette.window());
    painter->setRenderHint(QPainter::Antialiasing);
    painter->drawRoundedRect(shifted.rect, theme::kListRowRadius, theme::kListRowRadius);
    painter->restore();
    if (m_rows)
        m_rows->paint(painter, shifted, index);
    else
        QStyledItemDelegate::paint(painter, shifted, index);
}

QSize SwipeDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return m_rows ? m_rows->sizeHint(option, index) : QStyledItemDelegate::sizeHint(option, index);
}

// ---------------------------------------------------------------- view

SwipeListView::SwipeListView(QWidget *parent)
    : QListView(parent), m_delegate(new SwipeDelegate(this, nullptr))
{
    installAccessibleFactories();
    setItemDelegate(m_delegate);
    setMouseTracking(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows are as wide as the list; nothing scrolls sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(false);
}

SwipeListView::~SwipeListView()
{
    dropRowAccessibles();
}

bool SwipeListView::isSwipeEnabled(const QModelIndex &index) const
{
    if (!m_swipeEnabled || !index.isValid())
        return false;
    const QVariant allowed = index.data(SwipeEnabledRole);
    return !allowed.isValid() || allowed.toBool();
}

QSize SwipeListView::rowButtonSize(const QModelIndex &index, const QFont &font)
{
    if (!index.isValid() || !index.data(RowButtonTextRole).isValid())
        return {};
    if (!index.data(RowButtonIconRole).value<QIcon>().isNull())
        return {40, 40};
    QFont f = font;
    f.setWeight(QFont::DemiBold);
    return {QFontMetrics(f).horizontalAdvance(index.data(RowButtonTextRole).toString()) + 24, 36};
}

int SwipeListView::rowButtonRoom(const QModelIndex &index, const QFont &font)
{
    const QSize s = rowButtonSize(index, font);
    return s.isEmpty() ? 0 : s.width() + 12;
}

QRect SwipeListView::rowButtonRect(const QModelIndex &index) const
{
    const QSize s = rowButtonSize(index, font());
    if (s.isEmpty())
        return {};
    const QRect row = visualRect(index);
    return QRect(QPoint(row.right() - 8 - s.width() + 1, row.center().y() - s.height() / 2 + 1), s);
}

QModelIndex SwipeListView::focusedRowButton() const
{
    if (!m_buttonFocus || !hasFocus())
        return {};
    const QModelIndex current = currentIndex();
    return current.isValid() && current.data(RowButtonTextRole).isValid() ? current : QModelIndex();
}

void SwipeListView::pressRowButton(const QModelIndex &index)
{
    if (index.isValid() && index.model() == model() && index.data(RowButtonTextRole).isValid())
        Q_EMIT rowButtonClicked(index);
}

void SwipeListView::setButtonFocus(bool focused)
{
    if (focused == m_buttonFocus)
        return;
    m_buttonFocus = focused;
    if (currentIndex().isValid())
        viewport()->update(visualRect(currentIndex()));
}

void SwipeListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QListView::currentChanged(current, previous);
    // The keyboard lands on a row, not on its button.
    m_buttonFocus = false;
}

void SwipeListView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    const bool hasButton = current.isValid() && current.data(RowButtonTextRole).isValid();
    switch (event->key()) {
    case Qt::Key_Right:
        if (hasButton && event->modifiers() == Qt::NoModifier) {
            setButtonFocus(true);
            event->accept();
            return;
        }
        break;
    case Qt::Key_Left:
        if (m_buttonFocus && event->modifiers() == Qt::NoModifier) {
            setButtonFocus(false);
            event->accept();
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (m_buttonFocus && hasButton) {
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
    if (hasButton && next && !m_buttonFocus) {
        setButtonFocus(true);
        return true;
    }
    if (hasButton && !next && m_buttonFocus) {
        setButtonFocus(false);
        return true;
    }
    m_buttonFocus = false;
    return QListView::focusNextPrevChild(next);
}

void SwipeListView::leaveEvent(QEvent *event)
{
    QListView::leaveEvent(event);
    if (m_hoverButton.isValid()) {
        const QModelIndex was = m_hoverButton;
        m_hoverButton = QPersistentModelIndex();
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
        if (button.contains(help->pos())) {
            QToolTip::showText(help->globalPos(), index.data(RowButtonTextRole).toString(), viewport(), button);
            return true;
        }
    }
    return QListView::viewportEvent(event);
}

void SwipeListView::setFooterWidget(QWidget *footer)
{
    if (m_footer && m_footer != footer)
        m_footer->deleteLater();
    m_footer = footer;
    if (footer) {
        footer->setParent(viewport());
        footer->installEventFilter(this);
        footer->show();
    }
    updateGeometries();
}

bool SwipeListView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_footer && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        updateGeometries();
    return QListView::eventFilter(watched, event);
}

void SwipeListView::placeFooter()
{
    if (!m_footer)
        return;
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    const int top = rows > 0 ? visualRect(model()->index(rows - 1, 0, rootIndex())).bottom() + 1
                             : -verticalOffset();
    m_footer->setGeometry(0, top, viewport()->width(), m_footer->sizeHint().height());
}

void SwipeListView::updateGeometries()
{
    QListView::updateGeometries();
    if (m_footer && !m_footer->isHidden()) {
        // The footer is scrolled to like one more row.
        QScrollBar *bar = verticalScrollBar();
        const int content = contentsSize().height() + m_footer->sizeHint().height();
        bar->setRange(0, qMax(0, content - viewport()->height()));
        bar->setPageStep(viewport()->height());
    }
    placeFooter();
}

void SwipeListView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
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
    m_maxRowWidth = qMax(0, width);
    placeRows();
}

void SwipeListView::placeRows()
{
    const int spare = m_maxRowWidth > 0 ? width() - m_maxRowWidth : 0;
    const int side = qMax(0, spare / 2);
    if (viewportMargins() == QMargins(side, 0, side, 0))
        return;
    setViewportMargins(side, 0, side, 0);
    // Rows keep the width they were laid out with until the next layout.
    scheduleDelayedItemsLayout();
}

void SwipeListView::setRowDelegate(QAbstractItemDelegate *delegate)
{
    m_delegate->setRowDelegate(delegate);
    viewport()->update();
}

void SwipeListView::setSwipeActionText(const QString &text)
{
    m_actionText = text;
}

void SwipeListView::setModel(QAbstractItemModel *model)
{
    for (const auto &c : std::as_const(m_modelConnections))
        disconnect(c);
    m_modelConnections.clear();
    dropRowAccessibles();
    resetSwipe();
    QListView::setModel(model);
    if (!model)
        return;
    // Row interfaces are cached by row number: any change of rows makes them stale.
    const auto drop = [this] { dropRowAccessibles(); };
    m_modelConnections << connect(model, &QAbstractItemModel::rowsInserted, this, drop)
                       << connect(model, &QAbstractItemModel::rowsRemoved, this, drop)
                       << connect(model, &QAbstractItemModel::rowsMoved, this, drop)
                       << connect(model, &QAbstractItemModel::modelReset, this, drop)
                       << connect(model, &QAbstractItemModel::layoutChanged, this, drop);
}

void SwipeListView::swipeAway(const QModelIndex &index)
{
    if (index.isValid() && index.model() == model())
        Q_EMIT swipedAway(index);
}

void SwipeListView::resetSwipe()
{
    const QModelIndex was = m_swipeIndex;
    m_pressed = false;
    m_swiping = false;
    m_offset = 0;
    m_swipeIndex = QPersistentModelIndex();
    if (was.isValid())
        viewport()->update(visualRect(was));
}

void SwipeListView::mousePressEvent(QMouseEvent *event)
{
    resetSwipe();
    m_buttonPress = QPersistentModelIndex();
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        const QModelIndex index = indexAt(pos);
        if (index.isValid() && rowButtonRect(index).contains(pos)) {
            // A press on the row's button is the button's: no tap, no swipe, no selection.
            m_buttonPress = index;
            event->accept();
            return;
        }
    }
    if (event->button() == Qt::LeftButton) {
        const QModelIndex index = indexAt(pos);
        if (isSwipeEnabled(index)) {
            m_pressed = true;
            m_pressPos = event->position().toPoint();
            m_swipeIndex = index;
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
        if (over != QModelIndex(m_hoverButton)) {
            const QModelIndex was = m_hoverButton;
            m_hoverButton = over;
            for (const QModelIndex &i : {was, over}) {
                if (i.isValid())
                    viewport()->update(visualRect(i));
            }
        }
    }
    if (m_buttonPress.isValid()) {
        event->accept();
        return;
    }
    if (m_pressed && (event->buttons() & Qt::LeftButton)) {
        const QPoint delta = event->position().toPoint() - m_pressPos;
        if (!m_swiping && delta.x() < -12 && qAbs(delta.x()) > 2 * qAbs(delta.y()))
            m_swiping = true;
        if (m_swiping) {
            m_offset = qMin(0, delta.x());
            viewport()->update(visualRect(m_swipeIndex).adjusted(-1, -1, 1, 1));
            event->accept();
            return;
        }
    }
    QListView::mouseMoveEvent(event);
}

void SwipeListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_buttonPress.isValid()) {
        const QPersistentModelIndex pressed = m_buttonPress;
        m_buttonPress = QPersistentModelIndex();
        event->accept();
        if (pressed.isValid() && rowButtonRect(pressed).contains(event->position().toPoint()))
            pressRowButton(pressed);
        return;
    }
    if (m_swiping) {
        const QPersistentModelIndex index = m_swipeIndex;
        const bool farEnough = -m_offset >= kSwipeThreshold * viewport()->width();
        resetSwipe();
        // The press began a selection gesture that this release must not complete as a click.
        setState(QAbstractItemView::NoState);
        event->accept();
        if (farEnough && index.isValid())
            swipeAway(index);
        return;
    }
    resetSwipe();
    QListView::mouseReleaseEvent(event);
}

}  // namespace ui
