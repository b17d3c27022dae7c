// The swipe list for assistive tools: each row an element with its actions (open, the row
// button, the swipe), so that a screen reader and the tests reach what a pointer does.
#include "ui/lists/swipe_list.h"

#include "ui/lists/list_roles.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

namespace ui {

namespace {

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
        return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || t != QAccessible::Name)
            return {};
        const QString text = m_index.data(Qt::AccessibleTextRole).toString();
        return text.isEmpty() ? m_index.data(Qt::DisplayRole).toString() : text;
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = m_view->visualRect(m_index);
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
        QStringList names{pressAction()};
        const QString button = m_index.data(RowButtonTextRole).toString();
        if (!button.isEmpty())
            names << button;
        if (m_view->isSwipeEnabled(m_index))
            names << m_view->swipeActionText();
        return names;
    }
    void doAction(const QString &actionName) override
    {
        if (!isValid())
            return;
        const QString button = m_index.data(RowButtonTextRole).toString();
        if (actionName == pressAction()) {
            m_view->setCurrentIndex(m_index);
            Q_EMIT m_view->clicked(m_index);
            Q_EMIT m_view->activated(m_index);
        } else if (!button.isEmpty() && actionName == button) {
            m_view->pressRowButton(m_index);
        } else if (m_view->isSwipeEnabled(m_index) && actionName == m_view->swipeActionText()) {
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
    QAccessibleInterface *child(int index) const override
    {
        const int rows = rowCount();
        if (index == rows && footer())
            return QAccessible::queryAccessibleInterface(footer());
        if (index < 0 || index >= rows)
            return nullptr;
        return QAccessible::accessibleInterface(view()->rowAccessibleId(index));
    }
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
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint local = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = view()->indexAt(local);
        return index.isValid() ? child(index.row()) : nullptr;
    }
};

}  // namespace

QAccessible::Id SwipeListView::rowAccessibleId(int row)
{
    auto it = m_rowAccessibles.constFind(row);
    if (it != m_rowAccessibles.constEnd())
        return *it;
    auto *iface = new SwipeRowAccessible(this, model()->index(row, 0, rootIndex()));
    const QAccessible::Id id = QAccessible::registerAccessibleInterface(iface);
    m_rowAccessibles.insert(row, id);
    return id;
}

void SwipeListView::dropRowAccessibles()
{
    for (QAccessible::Id id : std::as_const(m_rowAccessibles))
        QAccessible::deleteAccessibleInterface(id);
    m_rowAccessibles.clear();
}

QAccessibleInterface *swipeListAccessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String(SwipeListView::staticMetaObject.className()))
        return new SwipeListAccessible(static_cast<SwipeListView *>(object));
    return nullptr;
}

}  // namespace ui
