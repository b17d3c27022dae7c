#pragma once

#include <QAccessible>
#include <QHash>
#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>

namespace ui {

class SwipeListView;

// Paints the row being swiped shifted to the left over the delete background, and every
// other row as the row delegate does.
class SwipeDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    SwipeDelegate(SwipeListView *view, QAbstractItemDelegate *rows);
    void setRowDelegate(QAbstractItemDelegate *rows);
    QAbstractItemDelegate *rowDelegate() const { return m_rows; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    SwipeListView *m_view;
    QPointer<QAbstractItemDelegate> m_rows;
};

// A list whose rows can be swiped away from right to left with the mouse or a finger.
// Dragging a row past the threshold emits swipedAway(); a shorter drag springs back. Each
// row also offers the same as an accessible action named by swipeActionText(). Rows are
// named for assistive tools by the model's Qt::AccessibleTextRole.
//
// Per row (model roles of ui/lists/list_roles.h):
//  - SwipeEnabledRole false keeps that row in place (setSwipeEnabled() switches all).
//  - RowButtonTextRole gives the row one button at its end ("Firma", "Borrar regla"),
//    drawn with RowButtonIconRole's icon when set, else as a text button. A click on it,
//    Enter or Space while it has the keyboard (Tab or Right moves there from its row, Left
//    or Shift+Tab back), and the row's accessible action of that name emit
//    rowButtonClicked(); it is never a tap on the row. Its text is its tooltip.
// A footer widget (the load-more button or its spinner) follows the last row and scrolls
// with the list.
class SwipeListView : public QListView {
    Q_OBJECT

public:
    explicit SwipeListView(QWidget *parent = nullptr);
    ~SwipeListView() override;

    // The delegate that paints rows (a QStyledItemDelegate by default).
    void setRowDelegate(QAbstractItemDelegate *delegate);

    void setSwipeActionText(const QString &text);
    QString swipeActionText() const { return m_actionText; }
    void setSwipeEnabled(bool enabled) { m_swipeEnabled = enabled; }
    bool isSwipeEnabled() const { return m_swipeEnabled; }
    bool isSwipeEnabled(const QModelIndex &index) const;
    // A swipe is being dragged right now.
    bool isSwiping() const { return m_swiping; }

    // The row's button, in viewport coordinates (empty when the row has none), and the room
    // a row delegate leaves for it at the row's end.
    QRect rowButtonRect(const QModelIndex &index) const;
    static QSize rowButtonSize(const QModelIndex &index, const QFont &font);
    static int rowButtonRoom(const QModelIndex &index, const QFont &font);
    // The row whose button holds the keyboard, or an invalid index.
    QModelIndex focusedRowButton() const;
    QModelIndex hoveredRowButton() const { return m_hoverButton; }
    void pressRowButton(const QModelIndex &index);

    // Takes ownership; null removes (and deletes) the footer. Hiding the footer takes it
    // out of the scrolled length until it is shown again.
    void setFooterWidget(QWidget *footer);

    // Rows no wider than this, centred, with the scroll bar still at the edge (0, the
    // default: the full width). In a wide window a row's text and its button or date stay
    // within one glance.
    void setMaximumRowWidth(int width);
    int maximumRowWidth() const { return m_maxRowWidth; }
    QWidget *footerWidget() const { return m_footer; }

    // Fraction of the row width a drag must pass.
    static constexpr double kSwipeThreshold = 0.35;

    // The row currently dragged and how far (negative, in pixels).
    QModelIndex swipingIndex() const { return m_swipeIndex; }
    int swipeOffset() const { return m_offset; }

    // What a completed swipe does: emits swipedAway(index) for a valid row.
    void swipeAway(const QModelIndex &index);

    void setModel(QAbstractItemModel *model) override;

    // Accessible interfaces of rows, kept until the model's rows change.
    QAccessible::Id rowAccessibleId(int row);

Q_SIGNALS:
    void swipedAway(const QModelIndex &index);
    void rowButtonClicked(const QModelIndex &index);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void leaveEvent(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void resetSwipe();
    void dropRowAccessibles();
    void placeFooter();
    void placeRows();
    void setButtonFocus(bool focused);

    SwipeDelegate *m_delegate;
    QString m_actionText = QStringLiteral("Borrar");
    bool m_swipeEnabled = true;
    bool m_pressed = false;
    bool m_swiping = false;
    QPoint m_pressPos;
    QPersistentModelIndex m_swipeIndex;
    int m_offset = 0;
    bool m_buttonFocus = false;
    QPersistentModelIndex m_buttonPress;
    QPersistentModelIndex m_hoverButton;
    QPointer<QWidget> m_footer;
    int m_maxRowWidth = 0;
    QHash<int, QAccessible::Id> m_rowAccessibles;
    QList<QMetaObject::Connection> m_modelConnections;
};

// Factory for the toolkit's accessible interfaces (see installAccessibleFactories()).
QAccessibleInterface *swipeListAccessibleFactory(const QString &className, QObject *object);

}  // namespace ui
