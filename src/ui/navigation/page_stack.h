#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QPropertyAnimation;

namespace ui {

class Page;

// The navigation of one window: pages stacked on top of each other. A pushed page has a
// back action (its back arrow, Escape, Alt+Left, the mouse back button) that pops it, unless
// the page holds work it may not lose (Page::mayLeave()); nor does the window close while a
// page holds such work: the top-most one is brought to the top and asked instead.
class PageStack : public QWidget {
    Q_OBJECT

public:
    explicit PageStack(QWidget *parent = nullptr);
    ~PageStack() override;

    // Puts page on top; it gets the back action.
    void push(Page *page);
    // Puts page in place of the current one, which is closed: back never returns to it.
    void replace(Page *page);
    // Closes every page and makes page the only one.
    void replaceAll(Page *page);
    // Closes the top page; false when it is the only one.
    bool pop();
    // Takes a page off wherever it is in the stack.
    void remove(Page *page);

    Page *currentPage() const;
    // Whether the window may close now. When a page holds work it may not lose, the pages
    // above it are closed, it is handed the request, and the answer is false.
    bool mayCloseWindow();
    int count() const;
    Page *pageAt(int index) const;

    // The stack that holds widget (walking up its parents), or null.
    static PageStack *of(const QWidget *widget);

Q_SIGNALS:
    void currentPageChanged(ui::Page *page);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Motion { Forward, Backward, None };
    void adopt(Page *page);
    void transition(Page *incoming, Page *outgoing, Motion motion);
    void retire(Page *page);
    void goBack();
    void updateBackArrows();

    QList<QPointer<Page>> _pages;
    QPointer<QPropertyAnimation> _animation;
    QList<QPointer<Page>> _animatedPages;
};

}  // namespace ui
