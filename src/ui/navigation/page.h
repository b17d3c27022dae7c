#pragma once

#include "ui/controls/buttons.h"

#include <QIcon>
#include <QKeySequence>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QHBoxLayout;
class QShortcut;
class QToolButton;
class QVBoxLayout;

namespace ui {

class Drawer;
class PageStack;

// One screen of the page stack: an optional title bar, a content area and an optional
// floating action button. Lifetime: the stack owns its pages and deletes a removed page
// later, so screens hold QPointer<Page> across waits.
class Page : public QWidget {
    Q_OBJECT

public:
    explicit Page(QWidget *parent = nullptr);
    ~Page() override;

    // Title bar: created on first use; the title (plain text) stands at the start.
    void setTitle(const QString &title);
    QString title() const;
    void setTitleBarVisible(bool visible);
    bool hasTitleBar() const;
    // A widget in the title's place (the search field); null brings the text title back.
    // The page does not delete a widget it gives back.
    void setTitleWidget(QWidget *widget);
    QWidget *titleWidget() const { return _titleWidget; }

    // An icon button at the end of the title bar, in the bar's foreground colour. Its
    // accessible name follows its tooltip; setBusy(true) disables it and shows a spinner
    // in place of the icon.
    IconButton *addTitleAction(const QIcon &icon, const QString &toolTip);
    // Any other control at the end of the title bar (glow buttons); the page owns it.
    void addTitleWidget(QWidget *widget);

    // The drawer (menu) button before the title; emits drawerRequested().
    QToolButton *showDrawerButton(const QString &toolTip = QStringLiteral("Open navigation menu"));

    // A slide-in drawer holding content (the page owns it); the menu button opens it.
    // Null removes the drawer and deletes its content, and hides the menu button.
    void setDrawer(QWidget *content);
    Drawer *drawer() const { return _drawerPanel; }
    void openDrawer();
    void closeDrawer();
    bool isDrawerOpen() const;

    // The back arrow is shown by the stack on pushed pages.
    void setBackVisible(bool visible);
    bool isBackVisible() const;
    QToolButton *backButton() const;

    // Floating action button at the bottom right, above the content. With a label it is
    // the extended button: icon and label side by side ("Nueva regla"). A shortcut presses
    // it while the page (or anything on it) has the focus; its tooltip names the key, its
    // accessible name stays the label (or the tooltip without the key).
    QToolButton *setFloatingAction(const QIcon &icon, const QString &toolTip, const QString &label = {},
                                   const QKeySequence &shortcut = {});
    QToolButton *floatingAction() const;

    // Content area below the title bar.
    QVBoxLayout *contentLayout() const;
    void setContent(QWidget *widget);

    // What is about to take the page away without the page asking for it.
    enum class LeaveReason {
        Back,         // the back action: its arrow, Escape, Alt+Left, the mouse back button
        WindowClose,  // the window is being closed
    };
    // Whether the back action or closing the window may take the page away now. A page that
    // would lose the user's work (a half-written message, a send under way) says no, and is
    // then handed the request: it may ask the user and go itself once the user agrees
    // (closePage() for the back action, closing the window again for the other).
    virtual bool mayLeave() const { return true; }
    virtual void leaveRequested(LeaveReason reason) { Q_UNUSED(reason); }

    // The stack this page is on (null when it is not on one).
    PageStack *stack() const;
    // Takes this page off its stack (like the back action when it is on top).
    void closePage();
    // True once the page has left its stack; it is deleted soon after.
    bool isClosed() const { return _closed; }

    // Puts the floating action button in its corner, above a snack bar that covers it.
    void placeFab();

Q_SIGNALS:
    void backRequested();
    void drawerRequested();
    // Emitted once when the page leaves the stack (popped, replaced or closed).
    void closed();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class PageStack;
    void ensureTitleBar();
    void markClosed();

    QWidget *_titleBar = nullptr;
    QHBoxLayout *_titleLayout = nullptr;
    QLabel *_titleLabel = nullptr;
    QPointer<QWidget> _titleWidget;
    Drawer *_drawerPanel = nullptr;
    QToolButton *_back = nullptr;
    QToolButton *_drawer = nullptr;
    QWidget *_contentHost = nullptr;
    QVBoxLayout *_contentLayout = nullptr;
    QToolButton *_fab = nullptr;
    QShortcut *_fabShortcut = nullptr;
    bool _closed = false;
};

}  // namespace ui
