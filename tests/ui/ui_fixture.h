#pragma once

// A window with a page stack, as the program has, for the toolkit tests.

#include "ui/page.h"
#include "ui/page_stack.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace uitest {

inline ui::Page *makePage(const QString &title, bool withTitleBar = true)
{
    auto *page = new ui::Page;
    page->setObjectName(title);
    if (withTitleBar)
        page->setTitle(title);
    page->contentLayout()->addWidget(new QLabel(title));
    return page;
}

struct Window {
    std::unique_ptr<QMainWindow> window = std::make_unique<QMainWindow>();
    ui::PageStack *stack = new ui::PageStack;

    Window()
    {
        window->setCentralWidget(stack);
        window->resize(480, 640);
        window->show();
        QApplication::setActiveWindow(window.get());
        (void)QTest::qWaitForWindowActive(window.get());
    }
};

// Runs the deleteLater() calls that navigation posted.
inline void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// One mouse event with an explicit button state (QTest's own moves carry none).
inline void sendMouse(QWidget *target, QEvent::Type type, QPoint pos, Qt::MouseButton button,
                      Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(pos), QPointF(target->mapToGlobal(pos)), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// A press, moves in steps and a release with the left button.
inline void drag(QWidget *target, QPoint from, QPoint to, int steps = 8)
{
    sendMouse(target, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= steps; ++i) {
        const QPoint p = from + (to - from) * i / steps;
        sendMouse(target, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
    }
    sendMouse(target, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

}  // namespace uitest
