// The swipe list for assistive tools: each row an element with its actions (open, the row
// button, the swipe), so that a screen reader and the tests reach what a pointer does.
#include "ui/lists/swipe_list.h"

#include "ui/lists/list_roles.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

namespace ui {

namespace {

// One row as an accessible element with no children and no QObject of its own. It holds the view
// through a QPointer and the row through a persistent index, so once the view is destroyed or the
// row removed, isValid() turns false and every query answers empty rather than reading another
// row.
class SwipeRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    SwipeRowAccessible(SwipeListView *view, const QModelIndex &index)
        : _view(view), _index(index)
    {
    }

    bool isValid() const override { return _view && _index.isValid(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override
    {
        return _view ? _view->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override
    {
        return _view ? QAccessible::queryAccessibleInterface(_view.data()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

    // Only the Name is answered: the model's Qt::AccessibleTextRole, or DisplayRole when that is
    // empty, so a row the model gives no accessible text is still read by its shown text.
    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || t != QAccessible::Name)
            return {};
        const QString text = _index.data(Qt::AccessibleTextRole).toString();
        return text.isEmpty() ? _index.data(Qt::DisplayRole).toString() : text;
    }
    void setText(QAccessible::Text, const QString &) override {}

    // visualRect() is in viewport coordinates while assistive tools expect screen coordinates,
    // hence the mapping of its top-left through the viewport.
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = _view->visualRect(_index);
        return QRect(_view->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    // A row scrolled out of sight stays a child of the list but is flagged offscreen, because its
    // rect no longer meets the viewport's. Focused needs both the view's focus and this row being
    // current.
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.focusable = true;
        s.selected = _view->selectionModel() && _view->selectionModel()->isSelected(_index);
        s.focused = _view->hasFocus() && _view->currentIndex() == _index;
        const QRect visible = _view->viewport()->rect();
        s.offscreen = !visible.intersects(_view->visualRect(_index));
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }

    // The names come in a fixed order: the press action, then the row's button text when the model
    // gives one, then the swipe text when this row may be swiped. A row with RowButtonTextRole
    // "Firma" and swiping enabled lists press, "Firma", "Borrar".
    QStringList actionNames() const override
    {
        if (!isValid())
            return {};
        QStringList names{pressAction()};
        const QString button = _index.data(RowButtonTextRole).toString();
        if (!button.isEmpty())
            names << button;
        if (_view->isSwipeEnabled(_index))
            names << _view->swipeActionText();
        return names;
    }
    // Checked in the same order as actionNames(), so when two names are equal the earlier branch
    // wins. The press action does what a tap does: it makes the row current and emits clicked and
    // activated.
    void doAction(const QString &actionName) override
    {
        if (!isValid())
            return;
        const QString button = _index.data(RowButtonTextRole).toString();
        if (actionName == pressAction()) {
            _view->setCurrentIndex(_index);
            Q_EMIT _view->clicked(_index);
            Q_EMIT _view->activated(_index);
        } else if (!button.isEmpty() && actionName == button) {
            _view->pressRowButton(_index);
        } else if (_view->isSwipeEnabled(_index) && actionName == _view->swipeActionText()) {
            _view->swipeAway(_index);
        }
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<SwipeListView> _view;
    QPersistentModelIndex _index;
};

// The view itself as a List whose children are its rows by row number, followed by the footer
// while that is shown.
class SwipeListAccessible : public QAccessibleWidget {
public:
    explicit SwipeListAccessible(SwipeListView *view) : QAccessibleWidget(view, QAccessible::List) {}

    SwipeListView *view() const { return static_cast<SwipeListView *>(widget()); }

    int rowCount() const
    {
        return view()->model() ? view()->model()->rowCount(view()->rootIndex()) : 0;
    }
    QWidget *footer() const
    {
        QWidget *f = view()->footerWidget();
        return f && !f->isHidden() ? f : nullptr;
    }
    // The rows, then the footer (the load-more button) when there is one.
    int childCount() const override { return rowCount() + (footer() ? 1 : 0); }
    // Index rows, one past the last row, is the footer. Rows go through rowAccessibleId(), so
    // repeated calls for one row return the same registered interface.
    QAccessibleInterface *child(int index) const override
    {
        const int rows = rowCount();
        if (index == rows && footer())
            return QAccessible::queryAccessibleInterface(footer());
        if (index < 0 || index >= rows)
            return nullptr;
        return QAccessible::accessibleInterface(view()->rowAccessibleId(index));
    }
    // Searches the rows one by one, which registers an interface for each row it passes that has
    // none yet.
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (child && footer() && child->object() == footer())
            return rowCount();
        for (int i = 0; i < rowCount(); ++i) {
            if (QAccessible::accessibleInterface(view()->rowAccessibleId(i)) == child)
                return i;
        }
        return -1;
    }
    // Takes screen coordinates, maps them into the viewport and answers the row under them; the
    // footer is never found this way.
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint local = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = view()->indexAt(local);
        return index.isValid() ? child(index.row()) : nullptr;
    }
};

}  // namespace

// Builds a row's interface on its first request and registers it, after which QAccessible owns it;
// later requests for the same row number return the cached id. The cache is keyed by row number
// alone, and dropRowAccessibles() empties it.
QAccessible::Id SwipeListView::rowAccessibleId(int row)
{
    auto it = _rowAccessibles.constFind(row);
    if (it != _rowAccessibles.constEnd())
        return *it;
    // Needs a model: the list interface only asks for rows below rowCount(), which is 0 while no
    // model is set.
    auto *iface = new SwipeRowAccessible(this, model()->index(row, 0, rootIndex()));
    const QAccessible::Id id = QAccessible::registerAccessibleInterface(iface);
    _rowAccessibles.insert(row, id);
    return id;
}

// Deletes every registered row interface before forgetting the ids, so the next rowAccessibleId()
// call creates fresh ones for the rows that exist then.
void SwipeListView::dropRowAccessibles()
{
    for (QAccessible::Id id : std::as_const(_rowAccessibles))
        QAccessible::deleteAccessibleInterface(id);
    _rowAccessibles.clear();
}

// Answers only for the SwipeListView class name; any other class gets null, leaving it to other
// factories.
QAccessibleInterface *swipeListAccessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String(SwipeListView::staticMetaObject.className()))
        return new SwipeListAccessible(static_cast<SwipeListView *>(object));
    return nullptr;
}

}  // namespace ui
