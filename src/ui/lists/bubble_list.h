#pragma once

#include <QCache>
#include <QHash>
#include <QListView>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>

#include <memory>

namespace ui {

class BubbleListView;

// Paints a model row as a chat bubble from the roles of ui/lists/list_roles.h: the text
// (Qt::DisplayRole), a small bold subject above it (BubbleSubjectRole) and a very small dimmed
// date below (BubbleDateRole), all left-aligned and wrapped. An own bubble (BubbleMineRole)
// stands at the right in the theme's primary colours with its bottom-right corner nearly
// square; the other side's stands at the left on the strongest surface container with that
// corner at the bottom left. A bubble is at most kMaxWidthShare of the list's width wide.
//
// Laying out wrapped text is the expensive part, so only bubbles on screen (and a screen's
// height around them) are laid out when the list is shown, scrolled or resized: every other
// row starts with a height estimated from its text's length, measured later in small slices
// while the window is idle (BubbleListView::settle). A row's height is kept per BubbleKeyRole
// and width, so a long conversation is not measured again on every relayout, and the layouts
// of the rows on screen are kept for painting and hit tests. A row with BubbleMoreRole shows
// that text as a link line under its text.
class BubbleDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr double kMaxWidthShare = 0.78;

    explicit BubbleDelegate(BubbleListView *view);

    // One bubble laid out for a list width: the bubble's size, and its three texts with their
    // lines placed relative to the bubble's top-left corner.
    struct Layout {
        int listWidth = 0;
        QSizeF size;
        QTextLayout subject, text, more, date;
        bool hasSubject = false, hasMore = false, hasDate = false;
    };

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The bubble of a row inside the row's rectangle (viewport coordinates).
    QRectF bubbleRect(const QRect &rowRect, const QModelIndex &index) const;
    // The position in the row's text nearest to point; with clamp false, -1 when the point
    // lies outside the bubble.
    int textPositionAt(const QRect &rowRect, const QModelIndex &index, QPointF point, bool clamp) const;
    // Whether point (viewport coordinates) lies on the row's "more" link line.
    bool isOnMoreLink(const QRect &rowRect, const QModelIndex &index, QPointF point) const;
    const Layout &layout(const QModelIndex &index) const;

    // Lays the row out at the list's width when its height is still an estimate; tells
    // whether its height changed.
    bool measure(const QModelIndex &index) const;
    bool isMeasured(const QModelIndex &index) const;

    // Forget every kept size and layout (the font changed).
    void clearCache();

private:
    struct Height {
        int width = 0;
        int height = 0;
        bool exact = false;
    };
    std::unique_ptr<Layout> build(const QModelIndex &index, int listWidth, bool keep) const;
    int estimate(const QModelIndex &index, int listWidth) const;
    bool note(quint64 key, int width, int height) const;  // true when the height changed

    BubbleListView *_view;
    mutable QHash<quint64, Height> _heights;
    mutable QCache<quint64, Layout> _layouts{64};
    mutable std::unique_ptr<Layout> _scratch;  // a row without a key
};

// A conversation as a list of painted bubbles (BubbleDelegate), read top to bottom, whose
// text can be selected and copied like a label's:
//  - pressing on a bubble makes it current; dragging from there selects part of its text (a
//    selection stays within one bubble), a double click selects a word; the selection also
//    goes to the system's selection clipboard where there is one;
//  - Ctrl+C copies the selection, or the whole text of the current bubble when nothing is
//    selected; Ctrl+A selects the current bubble's text; Escape drops the selection;
//  - the context menu offers "Copiar" and "Seleccionar todo" for the bubble under the pointer.
// Up/Down, Page Up/Down, Home/End move the current bubble. The list scrolls by pixels, and
// stays at its end while it was there when its height changes (a growing answer field);
// elsewhere the bubbles on screen stay where they are when rows above them are measured.
// A click on a bubble's "more" link, or Enter on a current bubble that has one, asks for the
// whole message (openRequested).
class BubbleListView : public QListView {
    Q_OBJECT

public:
    explicit BubbleListView(QWidget *parent = nullptr);

    BubbleDelegate *bubbleDelegate() const { return _delegate; }

    // The selected part of a bubble's text: [start, end) of the row's Qt::DisplayRole.
    QModelIndex selectionRow() const { return _selectionRow; }
    int selectionStart() const { return qMin(_anchor, _cursor); }
    int selectionEnd() const { return qMax(_anchor, _cursor); }
    bool hasSelectedText() const { return _selectionRow.isValid() && _anchor != _cursor; }
    QString selectedText() const;
    void select(const QModelIndex &index, int start, int end);
    void selectAllOf(const QModelIndex &index);
    void clearTextSelection();

    // What Ctrl+C copies: the selection, else the current bubble's whole text.
    QString textToCopy() const;
    void copy();

    bool isAtEnd() const;
    // The width bubbles are laid out for: the viewport's, less a scroll bar's even when none
    // shows, so that a bar appearing does not lay every bubble out anew.
    int layoutWidth() const;

    void setModel(QAbstractItemModel *model) override;

    // Lays out the rows on screen and a screen's height around them, and places every row
    // again when one of their heights changed (keeping the rows on screen in place); the
    // rest are measured while the window is idle. Runs by itself after every change.
    void settle();
    // Rows whose height is still an estimate.
    int unmeasuredRows() const;

Q_SIGNALS:
    void openRequested(const QModelIndex &index);

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class BubbleDelegate;
    void scheduleSettle();
    void measureIdle();
    void relayoutKeepingPlace();

    void setSelectionEnds(const QModelIndex &index, int anchor, int cursor);
    void updateRow(const QModelIndex &index);
    void offerSelection();

    BubbleDelegate *_delegate;
    QPersistentModelIndex _selectionRow;
    int _anchor = 0;
    int _cursor = 0;
    bool _dragging = false;
    bool _followEnd = true;
    bool _settling = false;
    QPersistentModelIndex _moreRow;  // pressed on its "more" link
    QTimer *_settle = nullptr;
    QTimer *_idle = nullptr;
    int _idleRow = -1;  // next row the idle measuring looks at, from the end up
};

}  // namespace ui
