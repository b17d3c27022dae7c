#pragma once

// A window with a page stack, as the program has, for the toolkit tests.

#include "theme/app_theme.h"
#include "ui/navigation/page.h"
#include "ui/navigation/page_stack.h"

#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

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

// Applies the light or the dark theme for a test and the light one again afterwards.
struct ThemeScope {
    explicit ThemeScope(bool dark)
    {
        theme::applyAppTheme(*qApp, dark ? theme::buildAppDarkTheme() : theme::buildAppTheme());
    }
    ~ThemeScope() { theme::applyAppTheme(*qApp, theme::buildAppTheme()); }
};

// The opaque colour most pixels of rect have, leaving out the background (the colour at
// the rect's top-left corner unless given): the ink of an icon or a filled shape.
inline QRgb inkOf(const QImage &image, QRect rect, std::optional<QRgb> background = std::nullopt)
{
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    rect = rect.intersected(img.rect());
    const QRgb ground = background.value_or(img.pixel(rect.topLeft()));
    QHash<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb p = img.pixel(x, y);
            if (qAlpha(p) == 255 && p != ground)
                ++counts[p];
        }
    }
    QRgb best = ground;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return best;
}

// How many pixels of rect have exactly this colour.
inline int countColor(const QImage &image, QRect rect, const QColor &color)
{
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    rect = rect.intersected(img.rect());
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x)
            n += img.pixel(x, y) == color.rgba() ? 1 : 0;
    }
    return n;
}

// The pixel of rect that differs most from background: the core of a text's strokes.
inline QColor farthestFrom(const QImage &image, QRect rect, const QColor &background)
{
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    rect = rect.intersected(img.rect());
    QColor best = background;
    int distance = -1;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            const int d = qAbs(c.red() - background.red()) + qAbs(c.green() - background.green()) +
                          qAbs(c.blue() - background.blue());
            if (d > distance) {
                distance = d;
                best = c;
            }
        }
    }
    return best;
}

// Colours within a few steps of each other per channel (anti-aliasing, rounding).
inline bool near(const QColor &a, const QColor &b, int tolerance = 24)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// The region of an image where it differs from background: the bounding box of the ink.
inline QRect inkBounds(const QImage &image, const QColor &background, int tolerance = 40)
{
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    QRect box;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            if (!near(img.pixelColor(x, y), background, tolerance))
                box = box.united(QRect(x, y, 1, 1));
        }
    }
    return box;
}

// The WCAG contrast ratio of two opaque colours (1 for the same, 21 for black on white).
inline double contrastRatio(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace uitest
