#include "ui/navigation/page.h"

#include "theme/app_theme.h"
#include "ui/controls/buttons.h"
#include "ui/controls/icons.h"
#include "ui/navigation/drawer.h"
#include "ui/navigation/page_stack.h"
#include "ui/navigation/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace ui {

namespace {

QColor titleForeground()
{
    return theme::currentTheme().components.onTitleBar;
}

IconButton *titleButton(QWidget *parent, const QIcon &icon, const QString &toolTip)
{
    // Icon-only buttons have no accessible name of their own: IconButton takes the tooltip.
    return new IconButton(icon, toolTip, parent);
}

// The search field in a title bar: its hint in the bar's own foreground, faded.
void tintTitleWidget(QWidget *widget)
{
    QPalette p = widget->palette();
    QColor hint = titleForeground();
    hint.setAlphaF(0.7f);
    p.setColor(QPalette::PlaceholderText, hint);
    widget->setPalette(p);
}

}  // namespace

Page::Page(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_contentHost = new QWidget(this);
    m_contentLayout = new QVBoxLayout(m_contentHost);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);
    column->addWidget(m_contentHost, 1);
}

Page::~Page()
{
    // A derived page's own members are gone by now: its slots must not hear this closing.
    disconnect(this, &Page::closed, this, nullptr);
    markClosed();
}

void Page::ensureTitleBar()
{
    if (m_titleBar)
        return;
    m_titleBar = new QWidget(this);
    m_titleBar->setObjectName(QStringLiteral("ruridoTitleBar"));
    m_titleBar->setAttribute(Qt::WA_StyledBackground);
    m_titleBar->setFixedHeight(56);
    m_titleLayout = new QHBoxLayout(m_titleBar);
    m_titleLayout->setContentsMargins(8, 0, 8, 0);
    m_titleLayout->setSpacing(4);
    m_back = titleButton(m_titleBar, glyphIcon(Glyph::Back, titleForeground), QStringLiteral("Back"));
    m_back->setVisible(isBackVisible());
    connect(m_back, &QToolButton::clicked, this, &Page::backRequested);
    m_titleLayout->addWidget(m_back);
    m_titleLabel = new QLabel(m_titleBar);
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setContentsMargins(8, 0, 0, 0);
    m_titleLayout->addWidget(m_titleLabel, 1);
    static_cast<QVBoxLayout *>(layout())->insertWidget(0, m_titleBar);
}

void Page::setTitle(const QString &title)
{
    ensureTitleBar();
    m_titleLabel->setText(title);
}

QString Page::title() const
{
    return m_titleLabel ? m_titleLabel->text() : QString();
}

void Page::setTitleWidget(QWidget *widget)
{
    ensureTitleBar();
    if (m_titleWidget == widget)
        return;
    if (m_titleWidget) {
        m_titleLayout->removeWidget(m_titleWidget);
        m_titleWidget->hide();
    }
    m_titleWidget = widget;
    if (widget) {
        widget->setParent(m_titleBar);
        m_titleLayout->insertWidget(m_titleLayout->indexOf(m_titleLabel) + 1, widget, 1);
        tintTitleWidget(widget);
        theme::onThemeChanged(widget, [widget] { tintTitleWidget(widget); });
        widget->show();
    }
    m_titleLabel->setVisible(!widget);
}

void Page::addTitleWidget(QWidget *widget)
{
    ensureTitleBar();
    widget->setParent(m_titleBar);
    m_titleLayout->addWidget(widget);
    widget->show();
}

void Page::setTitleBarVisible(bool visible)
{
    if (visible)
        ensureTitleBar();
    if (m_titleBar)
        m_titleBar->setVisible(visible);
}

bool Page::hasTitleBar() const
{
    return m_titleBar && !m_titleBar->isHidden();
}

IconButton *Page::addTitleAction(const QIcon &icon, const QString &toolTip)
{
    ensureTitleBar();
    auto *button = titleButton(m_titleBar, icon, toolTip);
    m_titleLayout->addWidget(button);
    button->show();
    return button;
}

QToolButton *Page::showDrawerButton(const QString &toolTip)
{
    ensureTitleBar();
    if (!m_drawer) {
        m_drawer = titleButton(m_titleBar, glyphIcon(Glyph::Menu, titleForeground), toolTip);
        connect(m_drawer, &QToolButton::clicked, this, &Page::drawerRequested);
        m_titleLayout->insertWidget(1, m_drawer);
    }
    m_drawer->setVisible(true);
    return m_drawer;
}

void Page::setDrawer(QWidget *content)
{
    if (m_drawerPanel) {
        m_drawerPanel->dismiss();
        m_drawerPanel->deleteLater();
        m_drawerPanel = nullptr;
    }
    if (!content) {
        if (m_drawer)
            m_drawer->hide();
        return;
    }
    m_drawerPanel = new Drawer(this, content);
    connect(showDrawerButton(), &QToolButton::clicked, this, &Page::openDrawer, Qt::UniqueConnection);
}

void Page::openDrawer()
{
    if (m_drawerPanel)
        m_drawerPanel->open();
}

void Page::closeDrawer()
{
    if (m_drawerPanel)
        m_drawerPanel->dismiss();
}

bool Page::isDrawerOpen() const
{
    return m_drawerPanel && m_drawerPanel->isOpen();
}

void Page::setBackVisible(bool visible)
{
    // Pages without a title bar still go back by keyboard and mouse.
    if (m_back)
        m_back->setVisible(visible);
    setProperty("ruridoBack", visible);
}

bool Page::isBackVisible() const
{
    return property("ruridoBack").toBool();
}

QToolButton *Page::backButton() const
{
    return m_back;
}

QToolButton *Page::setFloatingAction(const QIcon &icon, const QString &toolTip, const QString &label,
                                     const QKeySequence &shortcut)
{
    if (!m_fab) {
        m_fab = new QToolButton(this);
        m_fab->setObjectName(QStringLiteral("ruridoFab"));
        m_fab->setIconSize(QSize(24, 24));
        m_fab->setCursor(Qt::PointingHandCursor);
    }
    m_fab->setIcon(icon);
    m_fab->setToolTip(shortcut.isEmpty() ? toolTip
                                         : toolTip + QStringLiteral(" (") +
                                               shortcut.toString(QKeySequence::NativeText) + QLatin1Char(')'));
    m_fab->setAccessibleName(label.isEmpty() ? toolTip : label);
    delete m_fabShortcut;
    m_fabShortcut = nullptr;
    if (!shortcut.isEmpty()) {
        m_fabShortcut = new QShortcut(shortcut, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(m_fabShortcut, &QShortcut::activated, m_fab, &QToolButton::click);
    }
    m_fab->setText(label);
    m_fab->setProperty("extended", !label.isEmpty());
    m_fab->setToolButtonStyle(label.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    m_fab->style()->unpolish(m_fab);
    m_fab->style()->polish(m_fab);
    if (label.isEmpty()) {
        m_fab->setFixedSize(56, 56);
    } else {
        m_fab->setMinimumSize(0, 0);
        m_fab->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        m_fab->setFixedHeight(56);
        m_fab->setFixedWidth(qMax(80, m_fab->sizeHint().width()));
    }
    m_fab->show();
    m_fab->raise();
    placeFab();
    return m_fab;
}

QToolButton *Page::floatingAction() const
{
    return m_fab;
}

QVBoxLayout *Page::contentLayout() const
{
    return m_contentLayout;
}

void Page::setContent(QWidget *widget)
{
    while (QLayoutItem *item = m_contentLayout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    m_contentLayout->addWidget(widget);
    if (m_fab)
        m_fab->raise();
}

PageStack *Page::stack() const
{
    return PageStack::of(this);
}

void Page::closePage()
{
    if (PageStack *s = stack())
        s->remove(this);
}

void Page::markClosed()
{
    if (m_closed)
        return;
    m_closed = true;
    Q_EMIT closed();
}

void Page::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeFab();
}

void Page::placeFab()
{
    if (!m_fab)
        return;
    QPoint pos(width() - m_fab->width() - 16, height() - m_fab->height() - 16);
    const auto *bar = window()->findChild<SnackBar *>(QString(), Qt::FindDirectChildrenOnly);
    if (bar && bar->isVisible()) {
        const QRect barRect(mapFrom(window(), bar->pos()), bar->size());
        if (QRect(pos, m_fab->size()).intersects(barRect))
            pos.setY(barRect.top() - m_fab->height() - 8);
    }
    m_fab->move(pos);
    m_fab->raise();
}

}  // namespace ui
