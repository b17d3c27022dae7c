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
    QAbstractItemDelegate *rowDelegate() const { return _rows; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    SwipeListView *_view;
    QPointer<QAbstractItemDelegate> _rows;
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
    QString swipeActionText() const { return _actionText; }
    void setSwipeEnabled(bool enabled) { _swipeEnabled = enabled; }
    bool isSwipeEnabled() const { return _swipeEnabled; }
    bool isSwipeEnabled(const QModelIndex &index) const;
    // A swipe is being dragged right now.
    bool isSwiping() const { return _swiping; }

    // The row's button, in viewport coordinates (empty when the row has none), and the room
    // a row delegate leaves for it at the row's end.
    QRect rowButtonRect(const QModelIndex &index) const;
    static QSize rowButtonSize(const QModelIndex &index, const QFont &font);
    static int rowButtonRoom(const QModelIndex &index, const QFont &font);
    // The row whose button holds the keyboard, or an invalid index.
    QModelIndex focusedRowButton() const;
    QModelIndex hoveredRowButton() const { return _hoverButton; }
    void pressRowButton(const QModelIndex &index);

    // Takes ownership; null removes (and deletes) the footer. Hiding the footer takes it
    // out of the scrolled length until it is shown again.
    void setFooterWidget(QWidget *footer);

    // Rows no wider than this, centred, with the scroll bar still at the edge (0, the
    // default: the full width). In a wide window a row's text and its button or date stay
    // within one glance.
    void setMaximumRowWidth(int width);
    int maximumRowWidth() const { return _maxRowWidth; }
    QWidget *footerWidget() const { return _footer; }

    // Fraction of the row width a drag must pass.
    static constexpr double kSwipeThreshold = 0.35;

    // The row currently dragged and how far (negative, in pixels).
    QModelIndex swipingIndex() const { return _swipeIndex; }
    int swipeOffset() const { return _offset; }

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

    SwipeDelegate *_delegate;
    QString _actionText = QStringLiteral("Borrar");
    bool _swipeEnabled = true;
    bool _pressed = false;
    bool _swiping = false;
    QPoint _pressPos;
    QPersistentModelIndex _swipeIndex;
    int _offset = 0;
    bool _buttonFocus = false;
    QPersistentModelIndex _buttonPress;
    QPersistentModelIndex _hoverButton;
    QPointer<QWidget> _footer;
    int _maxRowWidth = 0;
    QHash<int, QAccessible::Id> _rowAccessibles;
    QList<QMetaObject::Connection> _modelConnections;
};

// Factory for the toolkit's accessible interfaces (see installAccessibleFactories()).
QAccessibleInterface *swipeListAccessibleFactory(const QString &className, QObject *object);

}  // namespace ui
