#include "screens/mail/inbox_screen.h"

#include "platform/url_opener.h"
#include "screens/shell/app_rail.h"
#include "screens/chat/chat_view_screen.h"
#include "screens/compose/compose_screen.h"
#include "screens/mail/folder_drawer.h"
#include "screens/shell/login_screen.h"
#include "screens/mail/message_list.h"
#include "screens/organiser/rules_screen.h"
#include "screens/compose/signature_screen.h"
#include "services/folder_names.h"
#include "services/mail_provider.h"
#include "services/sentences.h"
#include "services/update_checker.h"
#include "services/white_space.h"
#include "theme/app_theme.h"
#include "ui/navigation/banner.h"
#include "ui/navigation/bottom_sheet.h"
#include "ui/controls/buttons.h"
#include "ui/navigation/dialog.h"
#include "ui/navigation/dialogs.h"
#include "ui/navigation/drawer.h"
#include "ui/controls/icon_label.h"
#include "ui/controls/icons.h"
#include "ui/navigation/page_stack.h"
#include "ui/lists/pull_to_refresh.h"
#include "ui/navigation/snack_bar.h"
#include "ui/controls/spinner.h"
#include "ui/lists/swipe_list.h"
#include "ui/controls/text_field.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kSearchHint = QStringLiteral("Buscar por asunto o remitente…");
const QString kPaneHint = QStringLiteral("Elige un correo para leerlo");
constexpr int kRailWidth = 64;
constexpr int kMinPaneWidth = 360;
constexpr int kMinListWidth = 240;

enum class ListState { Loading, Empty, List };

QColor grey()
{
    return QColor(0xFF9E9E9E);
}

QFrame *verticalDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setProperty("vdivider", true);
    line->setFixedWidth(1);
    return line;
}

void setTone(QWidget *widget, const char *tone)
{
    if (widget->property("tone").toString() == QLatin1String(tone))
        return;
    widget->setProperty("tone", QString::fromLatin1(tone));
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

ui::IconButton *titleAction(ui::Page *page, ui::Glyph glyph, const QString &toolTip)
{
    return page->addTitleAction(ui::glyphIcon(glyph, theme::liveColor(&theme::Components::onTitleBar)), toolTip);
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
    _searchController->installEventFilter(this);
    connect(_searchController, &QLineEdit::textChanged, this, [this](const QString &text) {
        _query = text;
        _buildList();
    });

    _buildTitleBar();
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _banners = new QWidget(content);
    auto *bannerColumn = new QVBoxLayout(_banners);
    bannerColumn->setContentsMargins(0, 0, 0, 0);
    bannerColumn->setSpacing(0);
    column->addWidget(_banners);
    column->addWidget(_buildBody(), 1);
    setContent(content);

    auto *fab = setFloatingAction(ui::glyphIcon(ui::Glyph::Edit, theme::liveColor(&theme::Components::onFab)),
                                  QStringLiteral("Nuevo mensaje"));
    connect(fab, &QToolButton::clicked, this, [this] { _showNewMessageOptions(); });
    _buildShortcuts();

    connect(&_provider, &MailProvider::changed, this, &InboxScreen::redraw);
    redraw();
    _maybeCheckForUpdate();
}

InboxScreen::~InboxScreen() = default;

// ---------------------------------------------------------------- building

void InboxScreen::_buildTitleBar()
{
    setTitle(QStringLiteral("Rurido"));
    _searchButton = titleAction(this, ui::Glyph::Search, QStringLiteral("Buscar"));
    ui::setToolTipWithKeys(_searchButton, QStringLiteral("Buscar"), QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(_searchButton, &QToolButton::clicked, this, &InboxScreen::_toggleSearch);

    _emptySpamButton = titleAction(this, ui::Glyph::Sweep, QStringLiteral("Vaciar spam"));
    connect(_emptySpamButton, &QToolButton::clicked, this, [this] { _confirmEmptyFolder(); });

    _refreshButton = titleAction(this, ui::Glyph::Refresh, QStringLiteral("Actualizar"));
    ui::setToolTipWithKeys(_refreshButton, QStringLiteral("Actualizar"), QKeySequence(Qt::Key_F5));
    connect(_refreshButton, &QToolButton::clicked, this, [this] {
        if (!_provider.isLoading())
            _refresh();
    });

    _categoriesButton = titleAction(this, ui::Glyph::Label, QStringLiteral("Categorías (próximamente)"));
    connect(_categoriesButton, &QToolButton::clicked, this,
            [this] { ui::showComingSoon(this, QStringLiteral("Categorías")); });

    _rulesButton = titleAction(this, ui::Glyph::RuleFolder, QStringLiteral("Reglas automáticas"));
    connect(_rulesButton, &QToolButton::clicked, this, [this] {
        if (const auto email = _provider.currentEmail())
            _openRules(*email);
    });

    _printButton = titleAction(this, ui::Glyph::Print, QStringLiteral("Imprimir (próximamente)"));
    connect(_printButton, &QToolButton::clicked, this,
            [this] { ui::showComingSoon(this, QStringLiteral("Imprimir")); });

    _logoutButton = titleAction(this, ui::Glyph::Logout, QStringLiteral("Cerrar sesión"));
    connect(_logoutButton, &QToolButton::clicked, this, [this] { _signOut(); });
}

QWidget *InboxScreen::_buildBody()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    _rail = new AppRail(_provider, row);
    layout->addWidget(_rail);
    _wideDividers << verticalDivider(row);
    layout->addWidget(_wideDividers.last());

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
    auto *stack = new QGridLayout(_listArea);
    stack->setContentsMargins(0, 0, 0, 0);

    // 1. Loading with nothing to show yet.
    _loadingPage = new QWidget(_listArea);
    _loadingPage->setObjectName(QStringLiteral("loadingPage"));
    _loadingPage->setAttribute(Qt::WA_StyledBackground);
    auto *loadingPage = _loadingPage;
    auto *loadingColumn = new QVBoxLayout(loadingPage);
    _loading = new ui::Spinner(40, loadingPage);
    loadingColumn->addStretch();
    loadingColumn->addWidget(_loading, 0, Qt::AlignCenter);
    loadingColumn->addStretch();

    // 2 and 3. Nothing to list: an icon over a text, which can still be pulled to refresh.
    _emptyPage = new QScrollArea(_listArea);
    _emptyPage->setObjectName(QStringLiteral("emptyPage"));
    _emptyPage->setWidgetResizable(true);
    _emptyPage->setFrameShape(QFrame::NoFrame);
    auto *emptyContent = new QWidget;
    emptyContent->setObjectName(QStringLiteral("emptyContent"));
    auto *emptyColumn = new QVBoxLayout(emptyContent);
    emptyColumn->setContentsMargins(32, 32, 32, 32);
    emptyColumn->setSpacing(16);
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
    auto *emptyPull = new ui::PullToRefresh(_emptyPage);
    connect(emptyPull, &ui::PullToRefresh::refreshRequested, this,
            [this, emptyPull] { _pullToRefresh(emptyPull); });

    // 4. The rows.
    _model = new MessageListModel(this);
    _list = new ui::SwipeListView(_listArea);
    _list->setObjectName(QStringLiteral("messageList"));
    _list->setAccessibleName(QStringLiteral("Correos"));
    auto *tile = new MessageTile(_list);
    tile->setSeparators(true);
    _list->setRowDelegate(tile);
    _list->setUniformItemSizes(true);
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _list->setSwipeActionText(QStringLiteral("Borrar"));
    _list->setModel(_model);
    _list->installEventFilter(this);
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
    setTone(_paneHint, "muted");
    QFont f = _paneHint->font();
    f.setPixelSize(16);
    _paneHint->setFont(f);
    _paneStack->addWidget(_paneHint);
    column->addWidget(_paneStack);
    return _pane;
}

void InboxScreen::_buildShortcuts()
{
    const auto bind = [this](const QKeySequence &keys, auto &&action) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, std::forward<decltype(action)>(action));
    };
    bind(QKeySequence(Qt::CTRL | Qt::Key_F), [this] { _setSearching(true); });
    bind(QKeySequence(Qt::Key_F5), [this] {
        if (!_provider.isLoading())
            _refresh();
    });
    bind(QKeySequence(Qt::CTRL | Qt::Key_N), [this] { _openCompose(); });
}

FolderDrawer *InboxScreen::slideInDrawer() const
{
    return drawer() ? qobject_cast<FolderDrawer *>(drawer()->content()) : nullptr;
}

QWidget *InboxScreen::loadMoreRow() const
{
    return _loadMore && !_loadMore->isHidden() ? _loadMore.data() : nullptr;
}

// ---------------------------------------------------------------- layout

void InboxScreen::resizeEvent(QResizeEvent *event)
{
    ui::Page::resizeEvent(event);
    const bool wide = width() >= kWideLayoutWidth;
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
        setDrawer(nullptr);
    } else {
        _listArea->setMinimumWidth(0);
        _listArea->setMaximumWidth(QWIDGETSIZE_MAX);
        auto *slideIn = new FolderDrawer(_provider, false);
        connect(slideIn, &FolderDrawer::signatureRequested, this, &InboxScreen::_openSignature);
        connect(slideIn, &FolderDrawer::addAccountRequested, this, &InboxScreen::_openAddAccount);
        setDrawer(slideIn);
        showDrawerButton()->setToolTip(QStringLiteral("Cuentas y carpetas"));
    }
    _list->setSelectionMode(wide ? QAbstractItemView::SingleSelection : QAbstractItemView::NoSelection);
    _redrawTitle();
    _showSelection();
}

// ---------------------------------------------------------------- redrawing

void InboxScreen::redraw()
{
    _maybeShowSwipeHint();
    _redrawTitle();
    _buildList();
    _keepSelectionValid();
}

void InboxScreen::_redrawTitle()
{
    const auto mailbox = _provider.currentMailbox();
    if (_provider.isUnified())
        setTitle(QStringLiteral("Todas las cuentas"));
    else if (!mailbox)
        setTitle(QStringLiteral("Rurido"));
    else
        setTitle(folderDisplayName(*mailbox));

    _emptySpamButton->setVisible(!_provider.isUnified() && mailbox && isSpamFolder(*mailbox)
                                 && !_provider.messages().isEmpty());
    _refreshButton->setBusy(_provider.isLoading());
    _categoriesButton->setVisible(_wide);
    _rulesButton->setVisible(_wide && _provider.currentEmail().has_value());
    _printButton->setVisible(_wide);
}

void InboxScreen::_buildList()
{
    const QList<CachedMessagePtr> &messages = _provider.messages();
    ListState state = ListState::List;
    QList<CachedMessagePtr> shown;
    if (_provider.isLoading() && messages.isEmpty()) {
        state = ListState::Loading;
    } else if (messages.isEmpty()) {
        state = ListState::Empty;
        if (const auto &error = _provider.errorMessage()) {
            _emptyIcon->setIcon(ui::glyphIcon(ui::Glyph::ErrorOutline, theme::liveColor(&theme::ColorScheme::error)));
            _emptyText->setText(*error);
            setTone(_emptyText, "error");
        } else {
            _emptyIcon->setIcon(ui::glyphIcon(ui::Glyph::Inbox, grey()));
            _emptyText->setText(QStringLiteral("No hay correos por ahora"));
            setTone(_emptyText, "muted");
        }
    } else {
        shown = _search.filtered(messages, _query);
        if (shown.isEmpty()) {
            state = ListState::Empty;
            _emptyIcon->setIcon(ui::glyphIcon(ui::Glyph::SearchOff, grey()));
            _emptyText->setText(QStringLiteral("Ningún correo coincide con la búsqueda"));
            setTone(_emptyText, "muted");
        }
    }
    _model->setMessages(shown, _provider.isUnified());
    _loadingPage->setVisible(state == ListState::Loading);
    _emptyPage->setVisible(state == ListState::Empty);
    // Older mail is only ever asked for by this row; a search (even of blanks) hides it.
    _setLoadMore(state == ListState::List && _query.isEmpty() && !_provider.isUnified() && _provider.hasMore());
    _showSelection();
}

void InboxScreen::_setLoadMore(bool shown)
{
    if (!shown) {
        if (_loadMore)
            _loadMore->hide();
        return;
    }
    if (!_loadMore) {
        auto *footer = new QWidget;
        footer->setObjectName(QStringLiteral("loadMoreRow"));
        footer->setFixedHeight(56);
        auto *row = new QHBoxLayout(footer);
        row->setContentsMargins(0, 4, 0, 4);
        auto *button = ui::makeButton(QStringLiteral("Cargar más correos"), ui::ButtonStyle::Text, footer);
        button->setObjectName(QStringLiteral("loadMoreButton"));
        connect(button, &QPushButton::clicked, this, [this] { _provider.loadMoreMessages(); });
        auto *spinner = new ui::Spinner(24, footer);
        row->addStretch();
        row->addWidget(button);
        row->addWidget(spinner);
        row->addStretch();
        _loadMore = footer;
        _list->setFooterWidget(footer);
    }
    _loadMore->show();
    const bool busy = _provider.isLoadingMore();
    _loadMore->findChild<QPushButton *>()->setVisible(!busy);
    _loadMore->findChild<ui::Spinner *>()->setVisible(busy);
}

QList<CachedMessagePtr> InboxScreen::_filtered(const QList<CachedMessagePtr> &messages, const QString &query)
{
    MessageSearch search;
    return search.filtered(messages, query);
}

void InboxScreen::_maybeShowSwipeHint()
{
    if (_swipeHintShown || _provider.messages().isEmpty())
        return;
    _swipeHintShown = true;
    // Once the frame with the messages is drawn.
    QTimer::singleShot(0, this, [this] {
        if (isClosed())
            return;
        _swipeHint = new ui::Banner(_banners);
        _swipeHint->setObjectName(QStringLiteral("swipeHint"));
        _swipeHint->setIcon(ui::glyphIcon(ui::Glyph::SwipeLeft, theme::liveColor(&theme::ColorScheme::primary)));
        _swipeHint->setText(QStringLiteral("Tip: desliza un correo hacia la izquierda para borrarlo"));
        _swipeHint->addAction(QStringLiteral("Entendido"), ui::Banner::ActionStyle::Text, true);
        _banners->layout()->addWidget(_swipeHint);
        _swipeHint->show();
    });
}

void InboxScreen::_keepSelectionValid()
{
    if (!_selected)
        return;
    for (const CachedMessagePtr &m : _provider.messages()) {
        if (sameMessage(*m, *_selected))
            return;
    }
    // Gone (deleted, moved, another folder): the pane falls back after this frame.
    const CachedMessagePtr was = _selected;
    QTimer::singleShot(0, this, [this, was] {
        if (isClosed() || _selected != was)
            return;
        _selected = nullptr;
        _showSelection();
    });
}

void InboxScreen::_showSelection()
{
    // The row of the reading pane's message is highlighted (wide layout only).
    _syncingSelection = true;
    QItemSelectionModel *selection = _list->selectionModel();
    const int row = _wide && _selected ? _model->rowOf(*_selected) : -1;
    if (row >= 0) {
        const QModelIndex index = _model->index(row);
        if (!selection->isSelected(index) || selection->currentIndex() != index)
            selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    } else if (selection->hasSelection()) {
        selection->clearSelection();
    }
    _syncingSelection = false;

    // The pane is made again only for another message; the narrow layout has none (nor its
    // keys on the list).
    const QString key = _wide && _selected ? messageKey(*_selected) : QString();
    if (key == _paneKey)
        return;
    _paneKey = key;
    // At once, not later: its keys on the list must not outlive it.
    delete _detail;
    if (key.isEmpty()) {
        _paneStack->setCurrentWidget(_paneHint);
        return;
    }
    _detail = new MessageDetailView(_provider, _provider.cache(), _selected, false, _paneStack);
    // Its keys (Delete, A, M, Ctrl+R…) also act while the list beside it has the focus.
    _detail->addKeyScope(_list);
    _detail->openRequestsOn(this);
    _paneStack->addWidget(_detail);
    _paneStack->setCurrentWidget(_detail);
}

// ---------------------------------------------------------------- actions

void InboxScreen::_toggleSearch()
{
    _setSearching(!_searching);
}

void InboxScreen::_setSearching(bool searching)
{
    if (searching == _searching) {
        if (searching)
            _searchController->setFocus(Qt::ShortcutFocusReason);
        return;
    }
    _searching = searching;
    setTitleWidget(searching ? _searchController : nullptr);
    _searchButton->setIcon(ui::glyphIcon(searching ? ui::Glyph::Close : ui::Glyph::Search,
                                         theme::liveColor(&theme::Components::onTitleBar)));
    if (searching) {
        ui::setToolTipWithKeys(_searchButton, QStringLiteral("Cerrar búsqueda"), QKeySequence(Qt::Key_Escape));
        _searchController->setFocus(Qt::ShortcutFocusReason);
    } else {
        ui::setToolTipWithKeys(_searchButton, QStringLiteral("Buscar"), QKeySequence(Qt::CTRL | Qt::Key_F));
        _searchController->clear();
        _query.clear();
        _search = MessageSearch();  // its lower-cased copy of the list is not needed now
        _buildList();
        _list->setFocus(Qt::OtherFocusReason);
    }
}

QCoro::Task<> InboxScreen::_refresh()
{
    if (_provider.isUnified())
        co_await _provider.loadUnifiedInbox();
    else
        co_await _provider.loadInbox();
}

QCoro::Task<> InboxScreen::_pullToRefresh(QPointer<ui::PullToRefresh> pull)
{
    // The indicator stays until the load has finished.
    QCoro::Task<> refreshing = _refresh();
    co_await std::move(refreshing);
    if (pull)
        pull->finish();
}

void InboxScreen::_tap(const CachedMessagePtr &message)
{
    if (_wide)
        _select(message);
    else
        _openMessage(message);
}

void InboxScreen::showMessage(const CachedMessagePtr &message)
{
    if (!message)
        return;
    // The pane's message is kept against the list's rows: only the list's own record will do.
    const int row = _wide ? _model->rowOf(*message) : -1;
    if (row >= 0)
        _select(_model->messageAt(row));
    else
        _openMessage(message);
}

void InboxScreen::_select(const CachedMessagePtr &message)
{
    if (_selected == message)
        return;
    _selected = message;
    _showSelection();
}

void InboxScreen::_deleteCurrent()
{
    if (const CachedMessagePtr m = _model->messageAt(_list->currentIndex().row()))
        _provider.deleteMessage(m);
}

bool InboxScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _searchController) {
        // Escape closes the search before the window's back action sees it.
        if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            _setSearching(false);
            return true;
        }
    } else if (watched == _list) {
        _keyboardMove = false;
        if (event->type() != QEvent::KeyPress)
            return ui::Page::eventFilter(watched, event);
        const auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            _keyboardMove = true;  // the list moves its current row right after this
            break;
        default:
            break;
        }
        if (key->modifiers() == Qt::NoModifier && key->key() == Qt::Key_Delete) {
            _deleteCurrent();
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !_list->focusedRowButton().isValid()) {
            if (const CachedMessagePtr m = _model->messageAt(_list->currentIndex().row()))
                _tap(m);
            return true;
        }
    }
    return ui::Page::eventFilter(watched, event);
}

std::optional<std::pair<QString, QString>> InboxScreen::_shownFolder() const
{
    const auto email = _provider.currentEmail();
    const auto folder = _provider.currentMailbox();
    if (_provider.isUnified() || !email || !folder)
        return std::nullopt;
    return std::pair(*email, folder->path);
}

QCoro::Task<> InboxScreen::_confirmEmptyFolder()
{
    // The answer is about the folder on screen now: an account retry that ends while the
    // question is open shows another account's inbox, which "Borrar todo" must not reach.
    const auto asked = _shownFolder();
    if (!asked)
        co_return;
    QPointer<InboxScreen> self(this);
    QCoro::Task<std::optional<bool>> asking = ui::askConfirm(
        this, QStringLiteral("¿Vaciar spam?"),
        QStringLiteral("Se van a borrar todos los correos de esta carpeta, de forma permanente. No se puede deshacer."),
        QStringLiteral("Borrar todo"), QStringLiteral("Cancelar"), ui::ButtonStyle::Danger);
    const std::optional<bool> answer = co_await std::move(asking);
    if (!self || isClosed() || answer != true)
        co_return;
    if (_shownFolder() != asked) {
        ui::showSnackBar(this, sentences::kEmptyFolderChanged);
        co_return;
    }
    _provider.emptyFolder(asked->first, asked->second);
}

QCoro::Task<> InboxScreen::_signOut()
{
    QPointer<InboxScreen> self(this);
    QCoro::Task<> leaving = _provider.logout();
    co_await std::move(leaving);
    if (!self || isClosed())
        co_return;
    Q_EMIT signedOut();
}

QCoro::Task<> InboxScreen::_showNewMessageOptions()
{
    // Whichever is chosen is written from the account on screen now, even if a retry makes
    // another one current while the sheet is open.
    const std::optional<QString> account = _provider.currentEmail();
    QPointer<InboxScreen> self(this);
    const auto muted = theme::liveColor(&theme::ColorScheme::onSurfaceVariant);
    QList<ui::SheetChoice> choices{
        {QStringLiteral("Correo normal"), ui::glyphIcon(ui::Glyph::MailOutline, muted)},
        {QStringLiteral("Chat nuevo (prueba)"), ui::glyphIcon(ui::Glyph::ChatBubble, muted)},
    };
    QCoro::Task<std::optional<int>> choosing =
        ui::BottomSheet::choose(this, QStringLiteral("Nuevo mensaje"), std::move(choices));
    const std::optional<int> choice = co_await std::move(choosing);
    if (!self || isClosed() || !choice || !account || !_provider.accountEmails().contains(*account))
        co_return;
    if (*choice == 0)
        _openCompose({std::nullopt, std::nullopt, std::nullopt, account});
    else if (*choice == 1)
        _startNewChat(account);
}

QCoro::Task<> InboxScreen::_startNewChat(std::optional<QString> account)
{
    // The chat is with the account asked for, even if a retry makes another one current while
    // the dialog is open.
    if (!account)
        co_return;
    QPointer<InboxScreen> self(this);
    ui::Owned<ui::Dialog> dialog(new ui::Dialog(this, QStringLiteral("Nuevo chat")));
    auto *contact = new ui::TextField(QStringLiteral("Correo del contacto"));
    contact->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    auto *subject = new ui::TextField(QStringLiteral("Asunto del primer mensaje"));
    dialog->addWidget(contact);
    dialog->addWidget(subject);
    dialog->setInitialFocus(contact->lineEdit());
    dialog->addCancelButton();
    dialog->addButton(QStringLiteral("Empezar"), 1, ui::ButtonStyle::Filled);
    QCoro::Task<std::optional<int>> asking = dialog->exec(this);
    const std::optional<int> answer = co_await std::move(asking);
    if (!self || isClosed() || !answer || !dialog)
        co_return;
    const QString contactText = text::trimmedString(contact->text());
    const QString subjectText = text::trimmedString(subject->text());
    if (!_provider.accountEmails().contains(*account) || !contactText.contains(QLatin1Char('@')))
        co_return;
    _openChat(ChatRequest{*account, contactText, QString()}, subjectText);
}

QCoro::Task<> InboxScreen::_maybeCheckForUpdate()
{
    if (_updateCheckStarted)
        co_return;
    // Set before checking: a failed check is not repeated in this run.
    _updateCheckStarted = true;
    QPointer<InboxScreen> self(this);
    QCoro::Task<std::optional<UpdateInfo>> checking = UpdateChecker::check();
    const std::optional<UpdateInfo> offer = co_await std::move(checking);
    if (!self || isClosed())
        co_return;
    if (offer)
        _showUpdateBanner(*offer);
    Q_EMIT updateChecked();
}

void InboxScreen::_showUpdateBanner(const UpdateInfo &offer)
{
    _updateBanner = new ui::Banner(_banners);
    _updateBanner->setObjectName(QStringLiteral("updateBanner"));
    _updateBanner->setIcon(ui::glyphIcon(ui::Glyph::SystemUpdate, theme::liveColor(&theme::ColorScheme::primary)));
    _updateBanner->setText(QStringLiteral("Hay una versión nueva disponible (") + offer.version + QStringLiteral(")."));
    _updateBanner->addAction(QStringLiteral("Después"), ui::Banner::ActionStyle::Text, true);
    _updateBanner->addAction(QStringLiteral("Actualizar"), ui::Banner::ActionStyle::Filled, true);
    const QString url = offer.url;
    connect(_updateBanner, &ui::Banner::actionTriggered, this, [url](int action) {
        // The address comes from the network: only a web address goes to the browser.
        if (action == 1 && isOpenableUpdateUrl(url))
            platform::openExternalUrl(QUrl(url));
    });
    static_cast<QVBoxLayout *>(_banners->layout())->insertWidget(0, _updateBanner);
    _updateBanner->show();
}

// ---------------------------------------------------------------- other screens

void InboxScreen::_openMessage(const CachedMessagePtr &message)
{
    // The message screen answers a reply, a forward and the chat view itself.
    if (ui::PageStack *pages = stack())
        pages->push(new MessageScreen(_provider, _provider.cache(), message));
}

void InboxScreen::_openCompose(const ComposeValues &values)
{
    if (ui::PageStack *pages = stack())
        pages->push(new ComposeScreen(_provider, values));
}

void InboxScreen::_openChat(const ChatRequest &request, const std::optional<QString> &initialSubject)
{
    if (ui::PageStack *pages = stack())
        pages->push(new ChatViewScreen(_provider, _provider.cache(), request.accountEmail, request.contactEmail,
                                       request.contactName, initialSubject));
}

void InboxScreen::_openRules(const QString &accountEmail)
{
    if (ui::PageStack *pages = stack())
        pages->push(new RulesScreen(_provider, accountEmail));
}

void InboxScreen::_openSignature(const QString &accountEmail)
{
    if (ui::PageStack *pages = stack())
        pages->push(new SignatureScreen(_provider.cache(), accountEmail));
}

void InboxScreen::_openAddAccount()
{
    if (ui::PageStack *pages = stack())
        pages->push(new LoginScreen(_provider, true));
}
