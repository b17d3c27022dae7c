#pragma once

#include <QIcon>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QHBoxLayout;
class QToolButton;
class QVBoxLayout;

namespace ui {

class PageStack;

// One screen of the page stack: an optional title bar, a content area and an optional
// floating action button. Lifetime: the stack owns its pages and deletes a removed page
// later, so screens hold QPointer<Page> across waits.
class Page : public QWidget {
    Q_OBJECT

public:
    explicit Page(QWidget *parent = nullptr);
    ~Page() override;

    // Title bar: created on first use; the title stands at the start.
    void setTitle(const QString &title);
    QString title() const;
    void setTitleBarVisible(bool visible);
    bool hasTitleBar() const;

    // An icon button at the end of the title bar; its accessible name is the tooltip.
    QToolButton *addTitleAction(const QIcon &icon, const QString &toolTip);

    // The drawer (menu) button before the title; emits drawerRequested().
    QToolButton *showDrawerButton(const QString &toolTip = QStringLiteral("Open navigation menu"));

    // The back arrow is shown by the stack on pushed pages.
    void setBackVisible(bool visible);
    bool isBackVisible() const;
    QToolButton *backButton() const;

    // Floating action button at the bottom right, above the content.
    QToolButton *setFloatingAction(const QIcon &icon, const QString &toolTip);
    QToolButton *floatingAction() const;

    // Content area below the title bar.
    QVBoxLayout *contentLayout() const;
    void setContent(QWidget *widget);

    // The stack this page is on (null when it is not on one).
    PageStack *stack() const;
    // Takes this page off its stack (like the back action when it is on top).
    void closePage();
    // True once the page has left its stack; it is deleted soon after.
    bool isClosed() const { return m_closed; }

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

    QWidget *m_titleBar = nullptr;
    QHBoxLayout *m_titleLayout = nullptr;
    QLabel *m_titleLabel = nullptr;
    QToolButton *m_back = nullptr;
    QToolButton *m_drawer = nullptr;
    QWidget *m_contentHost = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QToolButton *m_fab = nullptr;
    bool m_closed = false;
};

}  // namespace ui
