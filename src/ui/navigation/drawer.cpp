/*
 * Implements Drawer: the content sits in a full-height panel pinned to the layout's start edge,
 * and on opening the panel slides in from beyond that edge unless animations are off.
 */
#include "ui/navigation/drawer.h"

#include "ui/animations.h"

#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace ui {

Drawer::Drawer(QWidget *page, QWidget *content) : Overlay(page), _content(content)
{
    setObjectName(QStringLiteral("ruridoDrawer"));
    setAccessibleName(content->accessibleName());
    _panel = new QWidget(this);
    _panel->setObjectName(QStringLiteral("ruridoDrawerPanel"));
    _panel->setAttribute(Qt::WA_StyledBackground);
    auto *column = new QVBoxLayout(_panel);
    column->setContentsMargins(0, 12, 0, 12);
    column->addWidget(content);
}

void Drawer::place()
{
    // A strip of the page stays visible beside the drawer, to tap on.
    const int width = qMax(0, qMin(kMaxWidth, this->width() - 56));
    // In right-to-left layouts the panel is pinned to the right edge.
    _panel->setGeometry(layoutDirection() == Qt::RightToLeft ? this->width() - width : 0, 0, width, height());
}

void Drawer::animateIn()
{
    if (!animationsEnabled())
        return;
    // open() calls place() before animateIn(), so the current position is where the slide must
    // end.
    const QPoint end = _panel->pos();
    auto *slide = new QPropertyAnimation(_panel, "pos", this);
    slide->setDuration(kTransitionMs);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    // Starts just past the start edge: left of 0 by the panel's width, or at the overlay's right
    // edge in right-to-left layouts.
    slide->setStartValue(QPoint(layoutDirection() == Qt::RightToLeft ? width() : -_panel->width(), end.y()));
    slide->setEndValue(end);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace ui
