#pragma once

#include "screens/compose/compose_screen.h"
#include "screens/mail/message_detail_view.h"
#include "screens/mail/message_list.h"
#include "services/cached_message.h"
#include "ui/navigation/page.h"

#include <QCoroTask>
#include <QPointer>

#include <optional>
#include <utility>

class AppRail;
class FolderDrawer;
class MailProvider;
class QFrame;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
struct UpdateInfo;

namespace ui {
class Banner;
class IconButton;
class IconLabel;
class PullToRefresh;
class Spinner;
class SwipeListView;
}

// The home of a signed-in user: the list of the shown folder (or of every account's inbox)
// as MailProvider holds it, redrawn on each of its changes. From 700 logical pixels of
// width on: the rail, the folder panel, the list and the reading pane side by side; below
// that the list alone, with the folder panel as a slide-in drawer.
//
// Keys: Ctrl+F search (Escape closes it), F5 refresh, Ctrl+N a new mail; in the list Up and
// Down move (the reading pane follows in the wide layout), Delete deletes the row's message
// and Enter opens it in the narrow layout.
class InboxScreen : public ui::Page {
    Q_OBJECT
public:
    static constexpr int kWideLayoutWidth = 700;
    static constexpr int kListWidth = 380;

    // Once per run of the program, never stored: the hint about swiping, and the update check.
    static inline bool _swipeHintShown = false;
    static inline bool _updateCheckStarted = false;

    explicit InboxScreen(MailProvider &provider, QWidget *parent = nullptr);
    ~InboxScreen() override;

    // Keeps the messages whose subject, sender or recipient (name or address) contains the
    // query, trimmed and lower-cased; a blank query keeps them all.
    static QList<CachedMessagePtr> _filtered(const QList<CachedMessagePtr> &messages, const QString &query);

    bool isWide() const { return _wide; }
    const CachedMessagePtr &selected() const { return _selected; }
    bool isSearching() const { return _searching; }

    // What a test or a screen reader acts on.
    ui::SwipeListView *messageList() const { return _list; }
    MessageListModel *messageModel() const { return _model; }
    AppRail *rail() const { return _rail; }
    FolderDrawer *embeddedDrawer() const { return _embeddedDrawer; }
    FolderDrawer *slideInDrawer() const;
    QLineEdit *searchField() const { return _searchController; }
    QLabel *emptyText() const { return _emptyText; }
    ui::IconLabel *emptyIcon() const { return _emptyIcon; }
    ui::Spinner *loadingIndicator() const { return _loading; }
    QWidget *listArea() const { return _listArea; }
    QWidget *readingPane() const { return _pane; }
    QLabel *paneHint() const { return _paneHint; }
    MessageDetailView *paneView() const { return _detail; }
    QWidget *loadMoreRow() const;
    ui::Banner *updateBanner() const { return _updateBanner; }
    ui::Banner *swipeHint() const { return _swipeHint; }
    ui::IconButton *searchButton() const { return _searchButton; }
    ui::IconButton *emptySpamButton() const { return _emptySpamButton; }
    ui::IconButton *refreshButton() const { return _refreshButton; }
    ui::IconButton *categoriesButton() const { return _categoriesButton; }
    ui::IconButton *rulesButton() const { return _rulesButton; }
    ui::IconButton *printButton() const { return _printButton; }
    ui::IconButton *logoutButton() const { return _logoutButton; }

    // Opens message where a tap on its row would: in the reading pane in the wide layout
    // when the list shows it, as the message screen otherwise (a clicked notification).
    void showMessage(const CachedMessagePtr &message);

Q_SIGNALS:
    // The update check of this screen has ended (with a banner or without one).
    void updateChecked();
    // The user signed out of every account: nothing is left to go back to.
    void signedOut();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Building.
    void _buildTitleBar();
    QWidget *_buildBody();
    QWidget *_buildListArea();
    QWidget *_buildReadingPane();
    void _buildShortcuts();

    // Redrawing.
    void redraw();
    void _redrawTitle();
    void _buildList();
    void _setLoadMore(bool shown);
    void _maybeShowSwipeHint();
    void _keepSelectionValid();
    void _showSelection();
    void _setWide(bool wide);

    // Actions.
    void _toggleSearch();
    void _setSearching(bool searching);
    QCoro::Task<> _refresh();
    QCoro::Task<> _pullToRefresh(QPointer<ui::PullToRefresh> pull);
    void _tap(const CachedMessagePtr &message);
    void _select(const CachedMessagePtr &message);
    void _deleteCurrent();
    // The account and folder path the list shows; none for every account's inbox together.
    std::optional<std::pair<QString, QString>> _shownFolder() const;
    QCoro::Task<> _confirmEmptyFolder();
    QCoro::Task<> _signOut();
    QCoro::Task<> _showNewMessageOptions();
    // A chat of account with a contact the user names.
    QCoro::Task<> _startNewChat(std::optional<QString> account);
    QCoro::Task<> _maybeCheckForUpdate();
    void _showUpdateBanner(const UpdateInfo &offer);

    // Where the other screens open.
    void _openMessage(const CachedMessagePtr &message);
    void _openCompose(const ComposeValues &values = {});
    void _openChat(const ChatRequest &request, const std::optional<QString> &initialSubject = std::nullopt);
    // Reply, forward and the chat view, asked for by the reading pane.
    void _openRules(const QString &accountEmail);
    void _openSignature(const QString &accountEmail);
    void _openAddAccount();

    MailProvider &_provider;

    // The screen's own state.
    CachedMessagePtr _selected;
    bool _searching = false;
    QLineEdit *_searchController;
    QString _query;
    MessageSearch _search;
    bool _wide = false;
    bool _layoutKnown = false;
    bool _syncingSelection = false;
    bool _keyboardMove = false;

    // Title bar.
    ui::IconButton *_searchButton = nullptr;
    ui::IconButton *_emptySpamButton = nullptr;
    ui::IconButton *_refreshButton = nullptr;
    ui::IconButton *_categoriesButton = nullptr;
    ui::IconButton *_rulesButton = nullptr;
    ui::IconButton *_printButton = nullptr;
    ui::IconButton *_logoutButton = nullptr;

    // Body.
    QWidget *_banners = nullptr;
    ui::Banner *_updateBanner = nullptr;
    ui::Banner *_swipeHint = nullptr;
    AppRail *_rail = nullptr;
    FolderDrawer *_embeddedDrawer = nullptr;
    QList<QFrame *> _wideDividers;
    QWidget *_listArea = nullptr;
    QWidget *_loadingPage = nullptr;
    ui::Spinner *_loading = nullptr;
    QScrollArea *_emptyPage = nullptr;
    ui::IconLabel *_emptyIcon = nullptr;
    QLabel *_emptyText = nullptr;
    ui::SwipeListView *_list = nullptr;
    MessageListModel *_model = nullptr;
    QPointer<QWidget> _loadMore;
    QWidget *_pane = nullptr;
    QStackedWidget *_paneStack = nullptr;
    QLabel *_paneHint = nullptr;
    QPointer<MessageDetailView> _detail;
    QString _paneKey;
};
