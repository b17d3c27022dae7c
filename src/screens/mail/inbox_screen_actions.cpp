// The inbox's title actions and keys, what they do, and the screens it opens.
#include "screens/mail/inbox_screen.h"

#include "platform/url_opener.h"
#include "screens/chat/chat_view_screen.h"
#include "screens/compose/compose_screen.h"
#include "screens/compose/signature_screen.h"
#include "screens/mail/folder_drawer.h"
#include "screens/mail/message_detail_view.h"
#include "screens/mail/message_list.h"
#include "screens/organiser/rules_screen.h"
#include "screens/shell/login_screen.h"
#include "services/folder_names.h"
#include "services/mail_provider.h"
#include "services/sentences.h"
#include "services/update_checker.h"
#include "services/white_space.h"
#include "theme/app_theme.h"
#include "ui/controls/buttons.h"
#include "ui/controls/icons.h"
#include "ui/controls/text_field.h"
#include "ui/lists/pull_to_refresh.h"
#include "ui/lists/swipe_list.h"
#include "ui/navigation/banner.h"
#include "ui/navigation/bottom_sheet.h"
#include "ui/navigation/dialog.h"
#include "ui/navigation/dialogs.h"
#include "ui/navigation/page_stack.h"
#include "ui/navigation/snack_bar.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

ui::IconButton *titleAction(ui::Page *page, ui::Glyph glyph, const QString &toolTip)
{
    // Adds an icon button to the page's title bar, its glyph drawn in the theme's title-bar
    // colour.
    return page->addTitleAction(ui::glyphIcon(glyph, theme::liveColor(&theme::Components::onTitleBar)), toolTip);
}

}  // namespace

void InboxScreen::_buildTitleBar()
{
    setTitle(QStringLiteral("Rurido"));
    _searchButton = titleAction(this, ui::Glyph::Search, QStringLiteral("Buscar"));
    ui::setToolTipWithKeys(_searchButton, QStringLiteral("Buscar"), QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(_searchButton, &QToolButton::clicked, this, &InboxScreen::_toggleSearch);

    _emptySpamButton = titleAction(this, ui::Glyph::Sweep, QStringLiteral("Vaciar spam"));
    // The confirmation is a coroutine; its task is not awaited here and runs until the user
    // answers.
    connect(_emptySpamButton, &QToolButton::clicked, this, [this] { _confirmEmptyFolder(); });

    _refreshButton = titleAction(this, ui::Glyph::Refresh, QStringLiteral("Actualizar"));
    ui::setToolTipWithKeys(_refreshButton, QStringLiteral("Actualizar"), QKeySequence(Qt::Key_F5));
    connect(_refreshButton, &QToolButton::clicked, this, [this] {
        // No second load is started while one runs; F5 keeps the same rule.
        if (!_provider.isLoading())
            _refresh();
    });

    _categoriesButton = titleAction(this, ui::Glyph::Label, QStringLiteral("Categorías (próximamente)"));
    connect(_categoriesButton, &QToolButton::clicked, this,
            [this] { ui::showComingSoon(this, QStringLiteral("Categorías")); });

    _rulesButton = titleAction(this, ui::Glyph::RuleFolder, QStringLiteral("Reglas automáticas"));
    connect(_rulesButton, &QToolButton::clicked, this, [this] {
        // Nothing opens when the provider has no current account.
        if (const auto email = _provider.currentEmail())
            _openRules(*email);
    });

    _printButton = titleAction(this, ui::Glyph::Print, QStringLiteral("Imprimir (próximamente)"));
    connect(_printButton, &QToolButton::clicked, this,
            [this] { ui::showComingSoon(this, QStringLiteral("Imprimir")); });

    _logoutButton = titleAction(this, ui::Glyph::Logout, QStringLiteral("Cerrar sesión"));
    connect(_logoutButton, &QToolButton::clicked, this, [this] { _signOut(); });
}

void InboxScreen::_buildShortcuts()
{
    const auto bind = [this](const QKeySequence &keys, auto &&action) {
        auto *shortcut = new QShortcut(keys, this);
        // A window shortcut fires whenever the screen's window is active, not only when the screen
        // has focus.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, std::forward<decltype(action)>(action));
    };
    // Ctrl+F only opens the search, or refocuses it when open; the title button toggles.
    bind(QKeySequence(Qt::CTRL | Qt::Key_F), [this] { _setSearching(true); });
    bind(QKeySequence(Qt::Key_F5), [this] {
        if (!_provider.isLoading())
            _refresh();
    });
    bind(QKeySequence(Qt::CTRL | Qt::Key_N), [this] { _openCompose(); });
}

void InboxScreen::_toggleSearch()
{
    _setSearching(!_searching);
}

void InboxScreen::_setSearching(bool searching)
{
    // Asking for the state already in place only gives the field focus again when searching.
    if (searching == _searching) {
        if (searching)
            _searchController->setFocus(Qt::ShortcutFocusReason);
        return;
    }
    _searching = searching;
    // The field takes the title's place while searching and is removed from it otherwise.
    setTitleWidget(searching ? _searchController : nullptr);
    _searchButton->setIcon(ui::glyphIcon(searching ? ui::Glyph::Close : ui::Glyph::Search,
                                         theme::liveColor(&theme::Components::onTitleBar)));
    if (searching) {
        ui::setToolTipWithKeys(_searchButton, QStringLiteral("Cerrar búsqueda"), QKeySequence(Qt::Key_Escape));
        _searchController->setFocus(Qt::ShortcutFocusReason);
    } else {
        ui::setToolTipWithKeys(_searchButton, QStringLiteral("Buscar"), QKeySequence(Qt::CTRL | Qt::Key_F));
        // Clearing the field, the query and the search state rebuilds the full list, then the list
        // takes focus back for its keys.
        _searchController->clear();
        _query.clear();
        _search = MessageSearch();  // its lower-cased copy of the list is not needed now
        _buildList();
        _list->setFocus(Qt::OtherFocusReason);
    }
}

QCoro::Task<> InboxScreen::_refresh()
{
    // The load follows isUnified at the moment of the call.
    if (_provider.isUnified())
        co_await _provider.loadUnifiedInbox();
    else
        co_await _provider.loadInbox();
}

// The QPointer lets the indicator be destroyed during the load; finish is called only if it still
// exists. Unlike the button and F5, a pull does not check isLoading.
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
    // Selecting the message already selected redraws nothing.
    if (_selected == message)
        return;
    _selected = message;
    _showSelection();
}

void InboxScreen::_deleteCurrent()
{
    // With no current row, messageAt gives no message and nothing is deleted.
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
        // Cleared on every event of the list, so only the navigation key just before a change of
        // current row counts as a keyboard move.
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
        // Only a plain Delete deletes; with a modifier the key goes on to the list.
        if (key->modifiers() == Qt::NoModifier && key->key() == Qt::Key_Delete) {
            _deleteCurrent();
            return true;
        }
        // When one of the row's buttons has focus, Enter goes on to the list for that button.
        // Otherwise it is taken even when no row is current.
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
    // None for the unified inbox, or when the provider has no current account or folder.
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
    // The screen may be destroyed or closed while the dialog is open; a dismissed dialog gives
    // nullopt, which also stops here.
    if (!self || isClosed() || answer != true)
        co_return;
    // If the account or folder path changed while asking, nothing is emptied and a snack bar says
    // so.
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
    // signedOut is emitted only if the screen survived the logout and is still open.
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
    // Stops if the sheet was dismissed, there was no current account, or that account has been
    // signed out since.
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
    // Stops if the screen or the dialog is gone, or the dialog ended without a button's value.
    if (!self || isClosed() || !answer || !dialog)
        co_return;
    const QString contactText = text::trimmedString(contact->text());
    const QString subjectText = text::trimmedString(subject->text());
    // The account must still be signed in and the trimmed contact must contain '@'; otherwise
    // nothing happens, with no message.
    if (!_provider.accountEmails().contains(*account) || !contactText.contains(QLatin1Char('@')))
        co_return;
    // The contact name is left empty; the subject is passed even when blank.
    _openChat(ChatRequest{*account, contactText, QString()}, subjectText);
}

QCoro::Task<> InboxScreen::_maybeCheckForUpdate()
{
    // The flag is static, shared by every InboxScreen, so only the first screen of a run checks.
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
    // Emitted with or without an offer, but not when the screen is gone.
    Q_EMIT updateChecked();
}

void InboxScreen::_showUpdateBanner(const UpdateInfo &offer)
{
    _updateBanner = new ui::Banner(_banners);
    _updateBanner->setObjectName(QStringLiteral("updateBanner"));
    _updateBanner->setIcon(ui::glyphIcon(ui::Glyph::SystemUpdate, theme::liveColor(&theme::ColorScheme::primary)));
    _updateBanner->setText(QStringLiteral("Hay una versión nueva disponible (") + offer.version + QStringLiteral(")."));
    // The lambda below treats action 1 as "Actualizar", the second action added.
    _updateBanner->addAction(QStringLiteral("Después"), ui::Banner::ActionStyle::Text, true);
    _updateBanner->addAction(QStringLiteral("Actualizar"), ui::Banner::ActionStyle::Filled, true);
    // The address is copied into the lambda, which keeps nothing of offer.
    const QString url = offer.url;
    connect(_updateBanner, &ui::Banner::actionTriggered, this, [url](int action) {
        // The address comes from the network: only a web address goes to the browser.
        if (action == 1 && isOpenableUpdateUrl(url))
            platform::openExternalUrl(QUrl(url));
    });
    // Inserted at index 0, the update banner goes above anything already in the banner column.
    static_cast<QVBoxLayout *>(_banners->layout())->insertWidget(0, _updateBanner);
    _updateBanner->show();
}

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
