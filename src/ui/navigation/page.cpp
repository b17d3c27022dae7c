/*
 * Builds one navigation screen as a vertical column whose only stretch item is a content host. The
 * title bar, back and menu buttons, drawer and floating action button are each built the first
 * time a caller asks for them. ensureTitleBar is the gate every title-bar method passes through;
 * it inserts the bar above the content host. The floating button is placed by hand rather than by
 * the layout. placeFab reruns on resize and whenever the window's snack bar shows or goes, lifting
 * the button above the bar when they would overlap. markClosed emits closed at most once, whether
 * the stack retires the page or the page is destroyed.
 */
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

// Reads the current theme on each call; the title-bar icons receive this function itself rather
// than a fixed colour.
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
    // Only the placeholder role changes, so typed text keeps the widget's own colour.
    QPalette p = widget->palette();
    QColor hint = titleForeground();
    // An alpha of 0.7 makes the hint 70% as opaque as the title text it matches.
    hint.setAlphaF(0.7f);
    p.setColor(QPalette::PlaceholderText, hint);
    widget->setPalette(p);
}

}  // namespace

Page::Page(QWidget *parent) : QWidget(parent)
{
    // Lets a style sheet paint the page's background.
    setAttribute(Qt::WA_StyledBackground);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _contentHost = new QWidget(this);
    _contentLayout = new QVBoxLayout(_contentHost);
    _contentLayout->setContentsMargins(0, 0, 0, 0);
    _contentLayout->setSpacing(0);
    // With no margins or spacing the host fills the column edge to edge, and stretch 1 keeps it
    // taking all the height left under a title bar inserted later.
    column->addWidget(_contentHost, 1);
}

Page::~Page()
{
    // A derived page's own members are gone by now: its slots must not hear this closing.
    disconnect(this, &Page::closed, this, nullptr);
    // Emits closed for a page deleted while still on a stack; when the stack already marked it,
    // this does nothing.
    markClosed();
}

void Page::ensureTitleBar()
{
    // Only the first call builds anything, so every title-bar method can call this first.
    if (_titleBar)
        return;
    _titleBar = new QWidget(this);
    _titleBar->setObjectName(QStringLiteral("ruridoTitleBar"));
    _titleBar->setAttribute(Qt::WA_StyledBackground);
    _titleBar->setFixedHeight(56);
    _titleLayout = new QHBoxLayout(_titleBar);
    _titleLayout->setContentsMargins(8, 0, 8, 0);
    _titleLayout->setSpacing(4);
    _back = titleButton(_titleBar, glyphIcon(Glyph::Back, titleForeground), QStringLiteral("Back"));
    // The arrow takes the visibility that setBackVisible stored before the bar existed.
    _back->setVisible(isBackVisible());
    connect(_back, &QToolButton::clicked, this, &Page::backRequested);
    _titleLayout->addWidget(_back);
    _titleLabel = new QLabel(_titleBar);
    _titleLabel->setTextFormat(Qt::PlainText);
    _titleLabel->setContentsMargins(8, 0, 0, 0);
    _titleLayout->addWidget(_titleLabel, 1);
    // Index 0 puts the bar above the content host; the cast relies on layout() being the
    // QVBoxLayout made in the constructor.
    static_cast<QVBoxLayout *>(layout())->insertWidget(0, _titleBar);
}

void Page::setTitle(const QString &title)
{
    ensureTitleBar();
    _titleLabel->setText(title);
}

QString Page::title() const
{
    // Without a bar there is no title: an empty string is returned and no bar is built.
    return _titleLabel ? _titleLabel->text() : QString();
}

void Page::setTitleWidget(QWidget *widget)
{
    ensureTitleBar();
    // Setting the same widget again does nothing, so it is not tinted or hooked to theme changes
    // twice.
    if (_titleWidget == widget)
        return;
    // The widget given back is hidden and taken out of the layout but keeps the bar as its parent.
    if (_titleWidget) {
        _titleLayout->removeWidget(_titleWidget);
        _titleWidget->hide();
    }
    _titleWidget = widget;
    if (widget) {
        widget->setParent(_titleBar);
        // It goes right after the title label, which is hidden below, so with stretch 1 it takes
        // the label's place.
        _titleLayout->insertWidget(_titleLayout->indexOf(_titleLabel) + 1, widget, 1);
        tintTitleWidget(widget);
        // The hint colour is a copy taken now, so it is set again on each theme change.
        theme::onThemeChanged(widget, [widget] { tintTitleWidget(widget); });
        widget->show();
    }
    // A null widget brings the text title back.
    _titleLabel->setVisible(!widget);
}

void Page::addTitleWidget(QWidget *widget)
{
    ensureTitleBar();
    widget->setParent(_titleBar);
    _titleLayout->addWidget(widget);
    widget->show();
}

void Page::setTitleBarVisible(bool visible)
{
    if (visible)
        ensureTitleBar();
    // Hiding never builds a bar: with none yet there is nothing to hide.
    if (_titleBar)
        _titleBar->setVisible(visible);
}

bool Page::hasTitleBar() const
{
    // isHidden rather than isVisible, so a bar not explicitly hidden counts even while the page is
    // off screen.
    return _titleBar && !_titleBar->isHidden();
}

IconButton *Page::addTitleAction(const QIcon &icon, const QString &toolTip)
{
    ensureTitleBar();
    auto *button = titleButton(_titleBar, icon, toolTip);
    _titleLayout->addWidget(button);
    button->show();
    return button;
}

QToolButton *Page::showDrawerButton(const QString &toolTip)
{
    ensureTitleBar();
    // Built and connected once; later calls only show it again, whatever tooltip they pass.
    if (!_drawer) {
        _drawer = titleButton(_titleBar, glyphIcon(Glyph::Menu, titleForeground), toolTip);
        connect(_drawer, &QToolButton::clicked, this, &Page::drawerRequested);
        // Index 1 puts the menu button right after the back arrow and before the title label.
        _titleLayout->insertWidget(1, _drawer);
    }
    _drawer->setVisible(true);
    return _drawer;
}

void Page::setDrawer(QWidget *content)
{
    // A previous drawer is dismissed and deleted after pending events, before any new one replaces
    // it.
    if (_drawerPanel) {
        _drawerPanel->dismiss();
        _drawerPanel->deleteLater();
        _drawerPanel = nullptr;
    }
    if (!content) {
        if (_drawer)
            _drawer->hide();
        return;
    }
    _drawerPanel = new Drawer(this, content);
    // UniqueConnection keeps repeated setDrawer calls from opening the drawer several times per
    // click; the click still emits drawerRequested as well.
    connect(showDrawerButton(), &QToolButton::clicked, this, &Page::openDrawer, Qt::UniqueConnection);
}

void Page::openDrawer()
{
    if (_drawerPanel)
        _drawerPanel->open();
}

void Page::closeDrawer()
{
    if (_drawerPanel)
        _drawerPanel->dismiss();
}

bool Page::isDrawerOpen() const
{
    return _drawerPanel && _drawerPanel->isOpen();
}

void Page::setBackVisible(bool visible)
{
    // Pages without a title bar still go back by keyboard and mouse.
    if (_back)
        _back->setVisible(visible);
    // Kept in a property so isBackVisible can answer, and ensureTitleBar can honour it, before any
    // bar exists.
    setProperty("ruridoBack", visible);
}

bool Page::isBackVisible() const
{
    return property("ruridoBack").toBool();
}

QToolButton *Page::backButton() const
{
    return _back;
}

QToolButton *Page::setFloatingAction(const QIcon &icon, const QString &toolTip, const QString &label,
                                     const QKeySequence &shortcut)
{
    // Built once; later calls restyle the same button.
    if (!_fab) {
        _fab = new QToolButton(this);
        _fab->setObjectName(QStringLiteral("ruridoFab"));
        _fab->setIconSize(QSize(24, 24));
        _fab->setCursor(Qt::PointingHandCursor);
    }
    _fab->setIcon(icon);
    // The key joins the tooltip in the platform's notation, e.g. "New" with Ctrl+N becomes "New
    // (Ctrl+N)".
    _fab->setToolTip(shortcut.isEmpty() ? toolTip
                                         : toolTip + QStringLiteral(" (") +
                                               shortcut.toString(QKeySequence::NativeText) + QLatin1Char(')'));
    _fab->setAccessibleName(label.isEmpty() ? toolTip : label);
    // The previous shortcut is deleted so only the latest key presses the button.
    delete _fabShortcut;
    _fabShortcut = nullptr;
    if (!shortcut.isEmpty()) {
        // WidgetWithChildrenShortcut fires only while the focus is on the page or one of its
        // children.
        _fabShortcut = new QShortcut(shortcut, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(_fabShortcut, &QShortcut::activated, _fab, &QToolButton::click);
    }
    _fab->setText(label);
    // The extended property is for style sheets; unpolish and polish make the style read the
    // changed value.
    _fab->setProperty("extended", !label.isEmpty());
    _fab->setToolButtonStyle(label.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    _fab->style()->unpolish(_fab);
    _fab->style()->polish(_fab);
    // Icon only gives a 56x56 square. With a label, limits left by an earlier fixed size are
    // cleared, the height is 56 and the width is the size hint but at least 80.
    if (label.isEmpty()) {
        _fab->setFixedSize(56, 56);
    } else {
        _fab->setMinimumSize(0, 0);
        _fab->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        _fab->setFixedHeight(56);
        _fab->setFixedWidth(qMax(80, _fab->sizeHint().width()));
    }
    _fab->show();
    _fab->raise();
    placeFab();
    return _fab;
}

QToolButton *Page::floatingAction() const
{
    return _fab;
}

QVBoxLayout *Page::contentLayout() const
{
    return _contentLayout;
}

void Page::setContent(QWidget *widget)
{
    // Every item is taken out: widgets are deleted after pending events and layout items at once,
    // so only widget remains.
    while (QLayoutItem *item = _contentLayout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    _contentLayout->addWidget(widget);
    // Raised again so newly added content does not cover the button.
    if (_fab)
        _fab->raise();
}

PageStack *Page::stack() const
{
    return PageStack::of(this);
}

void Page::closePage()
{
    // A page on no stack is left as it is.
    if (PageStack *s = stack())
        s->remove(this);
}

void Page::markClosed()
{
    // Guarded because both the stack's retire and the destructor call this, and closed must fire
    // once.
    if (_closed)
        return;
    _closed = true;
    Q_EMIT closed();
}

void Page::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Run after the base handler so the button uses the new size.
    placeFab();
}

void Page::placeFab()
{
    if (!_fab)
        return;
    // The button sits 16 px from the bottom and right edges: on an 800x600 page a 56x56 button
    // goes to (728, 528).
    QPoint pos(width() - _fab->width() - 16, height() - _fab->height() - 16);
    // The snack bar is a direct child of the window; its position is mapped into page coordinates
    // before the overlap test.
    const auto *bar = window()->findChild<SnackBar *>(QString(), Qt::FindDirectChildrenOnly);
    if (bar && bar->isVisible()) {
        const QRect barRect(mapFrom(window(), bar->pos()), bar->size());
        // On overlap the button is lifted to 8 px above the bar's top edge.
        if (QRect(pos, _fab->size()).intersects(barRect))
            pos.setY(barRect.top() - _fab->height() - 8);
    }
    _fab->move(pos);
    // Raised so content added since stays beneath it.
    _fab->raise();
}

}  // namespace ui
