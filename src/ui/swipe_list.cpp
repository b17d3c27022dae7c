/*
 * Adds a swipe-to-delete gesture and per-row accessibility to a list view. The view tracks a left
 * drag on one row in its mouse handlers. The delegate paints that row shifted by the drag over an
 * error-coloured background with a delete glyph and the action text. All ordinary painting and
 * sizing go to an optional row delegate. A release far enough along emits swipedAway; the view
 * itself removes nothing. Assistive tools get one interface per row, made on demand, cached by row
 * number and dropped whenever the model's rows change.
 */
#include "ui/swipe_list.h"

#include "theme/app_theme.h"
#include "ui/glow_icon_button.h"
#include "ui/icons.h"

#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace ui {

// ---------------------------------------------------------------- delegate

SwipeDelegate::SwipeDelegate(SwipeListView *view, QAbstractItemDelegate *rows)
    : QStyledItemDelegate(view), m_view(view), m_rows(rows)
{
}

void SwipeDelegate::setRowDelegate(QAbstractItemDelegate *rows)
{
    // A null delegate makes painting and sizing fall back to the standard delegate.
    m_rows = rows;
}

void SwipeDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const
{
    // Only the row under an active swipe with a nonzero offset gets the swipe drawing.
    const bool swiping = m_view->swipeOffset() != 0 && index == m_view->swipingIndex();
    if (!swiping) {
        if (m_rows)
            m_rows->paint(painter, option, index);
        else
            QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const auto &scheme = theme::currentTheme().scheme;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(scheme.error);
    painter->drawRoundedRect(option.rect, theme::kListRowRadius, theme::kListRowRadius);
    // A 24 px icon spanning right - 40 to right - 16, centred vertically.
    const QRect iconRect(option.rect.right() - 40, option.rect.center().y() - 12, 24, 24);
    glyphIcon(Glyph::Delete, scheme.onError).paint(painter, iconRect);
    painter->setPen(scheme.onError);
    // The text ends 52 px short of the right edge, clear of the icon.
    const QRect textRect(option.rect.left(), option.rect.top(), option.rect.width() - 52,
                         option.rect.height());
    painter->drawText(textRect, Qt::AlignRight | Qt::AlignVCenter, m_view->swipeActionText());
    painter->restore();

    QStyleOptionViewItem shifted = option;
    // The offset is never positive, so the row moves left and uncovers the background on the
    // right.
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
    // Size comes from the row delegate when set, so a swipe never changes a row's height.
    return m_rows ? m_rows->sizeHint(option, index) : QStyledItemDelegate::sizeHint(option, index);
}

// ---------------------------------------------------------------- view

SwipeListView::SwipeListView(QWidget *parent)
    : QListView(parent), m_delegate(new SwipeDelegate(this, nullptr))
{
    installAccessibleFactories();
    setItemDelegate(m_delegate);
    // Moves arrive even without a button held; mouseMoveEvent acts only while the left button is
    // down.
    setMouseTracking(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setUniformItemSizes(false);
}

SwipeListView::~SwipeListView()
{
    // The row interfaces registered for this view are deleted with it.
    dropRowAccessibles();
}

void SwipeListView::setRowDelegate(QAbstractItemDelegate *delegate)
{
    m_delegate->setRowDelegate(delegate);
    // Repainted so rows use the new delegate at once.
    viewport()->update();
}

void SwipeListView::setSwipeActionText(const QString &text)
{
    // The text is also the name of the rows' accessible swipe action; setting it does not repaint.
    m_actionText = text;
}

void SwipeListView::setModel(QAbstractItemModel *model)
{
    // Links to the previous model, its row interfaces and any swipe in progress are dropped before
    // switching.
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
    // Invalid indexes and indexes from other models are ignored.
    if (index.isValid() && index.model() == model())
        Q_EMIT swipedAway(index);
}

void SwipeListView::resetSwipe()
{
    // Kept so its row can be repainted without the swipe drawing once the state is cleared.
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
    // Each press cancels any unfinished swipe first.
    resetSwipe();
    if (m_swipeEnabled && event->button() == Qt::LeftButton) {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid()) {
            m_pressed = true;
            m_pressPos = event->position().toPoint();
            m_swipeIndex = index;
        }
    }
    QListView::mousePressEvent(event);
}

void SwipeListView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressed && (event->buttons() & Qt::LeftButton)) {
        const QPoint delta = event->position().toPoint() - m_pressPos;
        // A swipe starts after a leftward drag of more than 12 px that is over twice as wide as it
        // is tall: dx -20, dy 8 starts one; dx -20, dy 12 does not and stays with the base class.
        if (!m_swiping && delta.x() < -12 && qAbs(delta.x()) > 2 * qAbs(delta.y()))
            m_swiping = true;
        if (m_swiping) {
            // Clamped to zero or less, so dragging back right past the press point shows the row
            // in place.
            m_offset = qMin(0, delta.x());
            // Grown a pixel each way so the rounded edges are repainted too.
            viewport()->update(visualRect(m_swipeIndex).adjusted(-1, -1, 1, 1));
            event->accept();
            // The move is kept from the base class, so it does not drag a selection.
            return;
        }
    }
    QListView::mouseMoveEvent(event);
}

void SwipeListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_swiping) {
        // Copied because resetSwipe clears it.
        const QPersistentModelIndex index = m_swipeIndex;
        // kSwipeThreshold is taken as a share of the viewport width that the leftward drag must
        // reach.
        const bool farEnough = -m_offset >= kSwipeThreshold * viewport()->width();
        resetSwipe();
        // The press began a selection gesture that this release must not complete as a click.
        setState(QAbstractItemView::NoState);
        event->accept();
        // Emitted last, with the view's state already clean, so a handler may remove the row.
        if (farEnough && index.isValid())
            swipeAway(index);
        return;
    }
    resetSwipe();
    QListView::mouseReleaseEvent(event);
}

// ---------------------------------------------------------------- accessibility

namespace {

// Interface for one row with no QObject behind it: a QPointer to the view and a persistent index
// to the row make isValid false once either is gone.
class SwipeRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    SwipeRowAccessible(SwipeListView *view, const QModelIndex &index)
        : m_view(view), m_index(index)
    {
    }

    bool isValid() const override { return m_view && m_index.isValid(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override
    {
        return m_view ? m_view->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override
    {
        // The list's own interface is the parent.
        return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

    QString text(QAccessible::Text t) const override
    {
        // Only the name is supplied; every other text is empty.
        if (!isValid() || t != QAccessible::Name)
            return {};
        const QString text = m_index.data(Qt::AccessibleTextRole).toString();
        // Falls back to the display text when the row has no accessible text.
        return text.isEmpty() ? m_index.data(Qt::DisplayRole).toString() : text;
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = m_view->visualRect(m_index);
        // Mapped from viewport to screen coordinates.
        return QRect(m_view->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.focusable = true;
        s.selected = m_view->selectionModel() && m_view->selectionModel()->isSelected(m_index);
        s.focused = m_view->hasFocus() && m_view->currentIndex() == m_index;
        const QRect visible = m_view->viewport()->rect();
        // Offscreen when the row's rect lies outside the viewport, e.g. after scrolling.
        s.offscreen = !visible.intersects(m_view->visualRect(m_index));
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }

    QStringList actionNames() const override
    {
        if (!isValid())
            return {};
        // The press action always comes first; the swipe action is named by the view's action text
        // and offered only while swiping is on.
        QStringList names{pressAction()};
        if (m_view->isSwipeEnabled())
            names << m_view->swipeActionText();
        return names;
    }
    void doAction(const QString &actionName) override
    {
        if (!isValid())
            return;
        // Makes the row current and emits clicked and activated for it.
        if (actionName == pressAction()) {
            m_view->setCurrentIndex(m_index);
            Q_EMIT m_view->clicked(m_index);
            Q_EMIT m_view->activated(m_index);
        } else if (m_view->isSwipeEnabled() && actionName == m_view->swipeActionText()) {
            m_view->swipeAway(m_index);
        }
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<SwipeListView> m_view;
    QPersistentModelIndex m_index;
};

class SwipeListAccessible : public QAccessibleWidget {
public:
    explicit SwipeListAccessible(SwipeListView *view) : QAccessibleWidget(view, QAccessible::List) {}

    SwipeListView *view() const { return static_cast<SwipeListView *>(widget()); }

    int childCount() const override
    {
        // One child per row under the root index; no model means no children.
        return view()->model() ? view()->model()->rowCount(view()->rootIndex()) : 0;
    }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Taken from the view's cache, so a row keeps the same interface until the cache is
        // dropped.
        return QAccessible::accessibleInterface(view()->rowAccessibleId(index));
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // Searches every row, registering interfaces for rows not yet asked about.
        for (int i = 0; i < childCount(); ++i) {
            if (QAccessible::accessibleInterface(view()->rowAccessibleId(i)) == child)
                return i;
        }
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // The point comes in screen coordinates; indexAt needs viewport ones.
        const QPoint local = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = view()->indexAt(local);
        return index.isValid() ? child(index.row()) : nullptr;
    }
};

}  // namespace

QAccessible::Id SwipeListView::rowAccessibleId(int row)
{
    // A cache miss builds an interface for column 0 of that row under the root index.
    auto it = m_rowAccessibles.constFind(row);
    if (it != m_rowAccessibles.constEnd())
        return *it;
    auto *iface = new SwipeRowAccessible(this, model()->index(row, 0, rootIndex()));
    // The accessibility framework keeps the registered interface until deleteAccessibleInterface
    // deletes it.
    const QAccessible::Id id = QAccessible::registerAccessibleInterface(iface);
    m_rowAccessibles.insert(row, id);
    return id;
}

void SwipeListView::dropRowAccessibles()
{
    // Each cached interface is deleted before the map is emptied, since row numbers no longer
    // match.
    for (QAccessible::Id id : std::as_const(m_rowAccessibles))
        QAccessible::deleteAccessibleInterface(id);
    m_rowAccessibles.clear();
}

QAccessibleInterface *swipeListAccessibleFactory(const QString &className, QObject *object)
{
    // Gives SwipeListView objects the list interface and returns null for any other class name.
    if (className == QLatin1String(SwipeListView::staticMetaObject.className()))
        return new SwipeListAccessible(static_cast<SwipeListView *>(object));
    return nullptr;
}

}  // namespace ui
