/*
 * Builds the inbox screen's widgets and switches it between its wide and narrow layouts. The
 * constructor makes the search field, the title bar, a banner column and the body, then connects
 * MailProvider::changed to redraw, draws once and starts the once-per-run update check. The body
 * row holds the rail, the embedded folder panel, the list area and the reading pane, split by
 * dividers that only the wide layout shows. resizeEvent picks the layout from the width and, when
 * wide, sizes the list so the pane keeps room; _setWide shows or hides the wide-only parts and
 * gives the narrow layout a new slide-in FolderDrawer.
 */
#include "screens/mail/inbox_screen.h"

#include "screens/mail/folder_drawer.h"
#include "screens/mail/message_list.h"
#include "screens/shell/app_rail.h"
#include "services/mail_provider.h"
#include "theme/app_theme.h"
#include "ui/controls/buttons.h"
#include "ui/controls/icon_label.h"
#include "ui/controls/icons.h"
#include "ui/controls/spinner.h"
#include "ui/lists/pull_to_refresh.h"
#include "ui/lists/swipe_list.h"
#include "ui/navigation/drawer.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kSearchHint = QStringLiteral("Buscar por asunto o remitente…");
const QString kPaneHint = QStringLiteral("Elige un correo para leerlo");
// The rail width and the two minima feed the list-width calculation in resizeEvent, beside
// FolderDrawer::kEmbeddedWidth.
constexpr int kRailWidth = 64;
constexpr int kMinPaneWidth = 360;
constexpr int kMinListWidth = 240;

// A one-pixel column between two panes, marked with the dynamic property vdivider; _buildBody
// keeps each one in _wideDividers so _setWide can hide it.
QFrame *verticalDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setProperty("vdivider", true);
    line->setFixedWidth(1);
    return line;
}

}  // namespace

InboxScreen::InboxScreen(MailProvider &provider, QWidget *parent) : ui::Page(parent), _provider(provider)
{
    setObjectName(QStringLiteral("InboxScreen"));

    // The search field: made with the screen, in the title bar while searching.
    _searchController = new QLineEdit(this);
    _searchController->setObjectName(QStringLiteral("searchField"));
    _searchController->setPlaceholderText(kSearchHint);
    _searchController->setAccessibleName(kSearchHint);
    _searchController->setClearButtonEnabled(true);
    _searchController->hide();
    // The screen's eventFilter sees the field's keys, so Escape closes the search there.
    _searchController->installEventFilter(this);
    // Each keystroke stores the query and rebuilds the list, so clearing the field also gives back
    // the unfiltered list.
    connect(_searchController, &QLineEdit::textChanged, this, [this](const QString &text) {
        _query = text;
        _buildList();
    });

    _buildTitleBar();
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // A column above the body; _showUpdateBanner inserts the update banner at its top.
    _banners = new QWidget(content);
    auto *bannerColumn = new QVBoxLayout(_banners);
    bannerColumn->setContentsMargins(0, 0, 0, 0);
    bannerColumn->setSpacing(0);
    column->addWidget(_banners);
    // Stretch 1 gives the body all the height the banners leave.
    column->addWidget(_buildBody(), 1);
    setContent(content);

    auto *fab = setFloatingAction(ui::glyphIcon(ui::Glyph::Edit, theme::liveColor(&theme::Components::onFab)),
                                  QStringLiteral("Nuevo mensaje"));
    connect(fab, &QToolButton::clicked, this, [this] { _showNewMessageOptions(); });
    _buildShortcuts();

    // Every provider change redraws the screen; the direct call draws the state the provider
    // already holds.
    connect(&_provider, &MailProvider::changed, this, &InboxScreen::redraw);
    redraw();
    // The returned task is not awaited: the check runs on its own and emits updateChecked when it
    // ends.
    _maybeCheckForUpdate();
}

InboxScreen::~InboxScreen() = default;

// ---------------------------------------------------------------- building

QWidget *InboxScreen::_buildBody()
{
    // Left to right: rail, divider, embedded panel, divider, list area, divider, reading pane. The
    // list and pane both stretch, but in the wide layout resizeEvent fixes the list's width, so
    // the pane takes the rest.
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    _rail = new AppRail(_provider, row);
    layout->addWidget(_rail);
    _wideDividers << verticalDivider(row);
    layout->addWidget(_wideDividers.last());

    // Made once and only hidden in the narrow layout; its two signals open the same screens as the
    // slide-in panel's.
    _embeddedDrawer = new FolderDrawer(_provider, true, row);
    connect(_embeddedDrawer, &FolderDrawer::signatureRequested, this, &InboxScreen::_openSignature);
    connect(_embeddedDrawer, &FolderDrawer::addAccountRequested, this, &InboxScreen::_openAddAccount);
    layout->addWidget(_embeddedDrawer);
    _wideDividers << verticalDivider(row);
    layout->addWidget(_wideDividers.last());

    layout->addWidget(_buildListArea(), 1);
    _wideDividers << verticalDivider(row);
    layout->addWidget(_wideDividers.last());
    layout->addWidget(_buildReadingPane(), 1);
    return row;
}

QWidget *InboxScreen::_buildListArea()
{
    // The list stays shown under the other states, which lie over it: hiding and showing a
    // list of thousands of rows would lay them all out again on every change of state.
    _listArea = new QWidget(this);
    _listArea->setObjectName(QStringLiteral("inboxListArea"));
    _listArea->setAttribute(Qt::WA_StyledBackground);
    // All three states share cell (0, 0) of this grid, so they overlap, and what the user sees
    // depends on which of them redraw leaves visible.
    auto *stack = new QGridLayout(_listArea);
    stack->setContentsMargins(0, 0, 0, 0);

    // 1. Loading with nothing to show yet.
    _loadingPage = new QWidget(_listArea);
    _loadingPage->setObjectName(QStringLiteral("loadingPage"));
    _loadingPage->setAttribute(Qt::WA_StyledBackground);
    auto *loadingPage = _loadingPage;
    auto *loadingColumn = new QVBoxLayout(loadingPage);
    _loading = new ui::Spinner(40, loadingPage);
    // The two stretches centre the spinner vertically.
    loadingColumn->addStretch();
    loadingColumn->addWidget(_loading, 0, Qt::AlignCenter);
    loadingColumn->addStretch();

    // 2 and 3. Nothing to list: an icon over a text, which can still be pulled to refresh.
    _emptyPage = new QScrollArea(_listArea);
    _emptyPage->setObjectName(QStringLiteral("emptyPage"));
    // A resizable widget fills the viewport, so the stretches centre the icon and text in the
    // whole page.
    _emptyPage->setWidgetResizable(true);
    _emptyPage->setFrameShape(QFrame::NoFrame);
    auto *emptyContent = new QWidget;
    emptyContent->setObjectName(QStringLiteral("emptyContent"));
    auto *emptyColumn = new QVBoxLayout(emptyContent);
    emptyColumn->setContentsMargins(32, 32, 32, 32);
    emptyColumn->setSpacing(16);
    // Starts with no icon; the empty state chosen later gives it one.
    _emptyIcon = new ui::IconLabel({}, 64, emptyContent);
    _emptyText = new QLabel(emptyContent);
    _emptyText->setObjectName(QStringLiteral("emptyText"));
    // The error text may carry a server's words: never markup.
    _emptyText->setTextFormat(Qt::PlainText);
    _emptyText->setAlignment(Qt::AlignCenter);
    _emptyText->setWordWrap(true);
    QFont emptyFont = _emptyText->font();
    emptyFont.setPixelSize(15);
    _emptyText->setFont(emptyFont);
    emptyColumn->addStretch();
    emptyColumn->addWidget(_emptyIcon, 0, Qt::AlignHCenter);
    emptyColumn->addWidget(_emptyText);
    emptyColumn->addStretch();
    _emptyPage->setWidget(emptyContent);
    // Each indicator is handed to _pullToRefresh, which finishes it when the load ends; the list
    // has its own below.
    auto *emptyPull = new ui::PullToRefresh(_emptyPage);
    connect(emptyPull, &ui::PullToRefresh::refreshRequested, this,
            [this, emptyPull] { _pullToRefresh(emptyPull); });

    // 4. The rows.
    _model = new MessageListModel(this);
    _list = new ui::SwipeListView(_listArea);
    _list->setObjectName(QStringLiteral("messageList"));
    _list->setAccessibleName(QStringLiteral("Correos"));
    auto *tile = new MessageTile(_list);
    tile->setLines(ui::RowDelegate::Lines::UnderText);
    _list->setRowDelegate(tile);
    // Uniform sizes let the view take one row's height for all rows instead of measuring each of
    // possibly thousands.
    _list->setUniformItemSizes(true);
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _list->setSwipeActionText(QStringLiteral("Borrar"));
    _list->setModel(_model);
    _list->installEventFilter(this);
    // A tap goes through _tap: selected into the pane in the wide layout, opened as its own screen
    // in the narrow one. The guard skips rows for which messageAt gives no message.
    connect(_list, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        if (const CachedMessagePtr m = _model->messageAt(index.row()))
            _tap(m);
    });
    connect(_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                // The keyboard moves through the list; the reading pane follows. (The list
                // also makes a row current when it takes focus: that selects nothing.)
                if (_syncingSelection || !_wide || !_keyboardMove)
                    return;
                if (const CachedMessagePtr m = _model->messageAt(current.row()))
                    _select(m);
            });
    // A swiped row is deleted through the provider, as the Delete key does.
    connect(_list, &ui::SwipeListView::swipedAway, this, [this](const QModelIndex &index) {
        if (const CachedMessagePtr m = _model->messageAt(index.row()))
            _provider.deleteMessage(m);
    });
    auto *listPull = new ui::PullToRefresh(_list);
    connect(listPull, &ui::PullToRefresh::refreshRequested, this, [this, listPull] { _pullToRefresh(listPull); });

    stack->addWidget(_list, 0, 0);
    stack->addWidget(_emptyPage, 0, 0);
    stack->addWidget(_loadingPage, 0, 0);
    return _listArea;
}

// The stack starts with the hint page alone.
QWidget *InboxScreen::_buildReadingPane()
{
    _pane = new QWidget(this);
    _pane->setObjectName(QStringLiteral("readingPane"));
    _pane->setAttribute(Qt::WA_StyledBackground);
    auto *column = new QVBoxLayout(_pane);
    column->setContentsMargins(0, 0, 0, 0);
    _paneStack = new QStackedWidget(_pane);
    _paneHint = new QLabel(kPaneHint, _paneStack);
    _paneHint->setObjectName(QStringLiteral("paneHint"));
    _paneHint->setTextFormat(Qt::PlainText);
    _paneHint->setAlignment(Qt::AlignCenter);
    _paneHint->setWordWrap(true);
    _paneHint->setProperty("tone", QStringLiteral("muted"));
    QFont f = _paneHint->font();
    f.setPixelSize(16);
    _paneHint->setFont(f);
    _paneStack->addWidget(_paneHint);
    column->addWidget(_paneStack);
    return _pane;
}

FolderDrawer *InboxScreen::slideInDrawer() const
{
    // Null when the page has no drawer, as in the wide layout, or when its content is not a
    // FolderDrawer.
    return drawer() ? qobject_cast<FolderDrawer *>(drawer()->content()) : nullptr;
}

QWidget *InboxScreen::loadMoreRow() const
{
    // The QPointer is null once the row is destroyed; a hidden row also reads as none.
    return _loadMore && !_loadMore->isHidden() ? _loadMore.data() : nullptr;
}

// ---------------------------------------------------------------- layout

void InboxScreen::resizeEvent(QResizeEvent *event)
{
    ui::Page::resizeEvent(event);
    const bool wide = width() >= kWideLayoutWidth;
    // _layoutKnown makes the first resize apply a layout even when it is narrow, the same as
    // _wide's default.
    if (!_layoutKnown || wide != _wide)
        _setWide(wide);
    if (_wide) {
        // The list keeps its width while the reading pane has room; on a small window both give.
        const int room = width() - kRailWidth - FolderDrawer::kEmbeddedWidth - 3;
        _listArea->setFixedWidth(std::clamp(room - kMinPaneWidth, kMinListWidth, kListWidth));
    }
}

void InboxScreen::showEvent(QShowEvent *event)
{
    ui::Page::showEvent(event);
    // Gives the list focus so its keys work without a click, unless one of the screen's widgets,
    // such as the search field, already has it.
    if (!focusWidget())
        _list->setFocus();
}

void InboxScreen::_setWide(bool wide)
{
    _wide = wide;
    _layoutKnown = true;
    _rail->setVisible(wide);
    _embeddedDrawer->setVisible(wide);
    for (QFrame *line : std::as_const(_wideDividers))
        line->setVisible(wide);
    _pane->setVisible(wide);
    if (wide) {
        // The wide layout has no slide-in drawer.
        setDrawer(nullptr);
    } else {
        // Undoes the fixed width resizeEvent set, so the narrow list fills the row.
        _listArea->setMinimumWidth(0);
        _listArea->setMaximumWidth(QWIDGETSIZE_MAX);
        // A new parentless panel is made on each switch to narrow and handed to the page.
        auto *slideIn = new FolderDrawer(_provider, false);
        connect(slideIn, &FolderDrawer::signatureRequested, this, &InboxScreen::_openSignature);
        connect(slideIn, &FolderDrawer::addAccountRequested, this, &InboxScreen::_openAddAccount);
        setDrawer(slideIn);
        showDrawerButton()->setToolTip(QStringLiteral("Cuentas y carpetas"));
    }
    // In the narrow layout a tap opens the message screen, so rows are not selectable.
    _list->setSelectionMode(wide ? QAbstractItemView::SingleSelection : QAbstractItemView::NoSelection);
    _redrawTitle();
    // The title and the pane's selection are redrawn for the new layout.
    _showSelection();
}
