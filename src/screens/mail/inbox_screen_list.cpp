// The inbox's list: what it shows (loading, empty, the messages, a search's matches), the
// row that loads older mail, and the selection the reading pane follows.
#include "screens/mail/inbox_screen.h"

#include "screens/mail/message_detail_view.h"
#include "screens/mail/message_list.h"
#include "services/folder_names.h"
#include "services/mail_provider.h"
#include "theme/app_theme.h"
#include "ui/controls/buttons.h"
#include "ui/controls/icon_label.h"
#include "ui/controls/icons.h"
#include "ui/controls/spinner.h"
#include "ui/lists/swipe_list.h"
#include "ui/navigation/banner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>

namespace {

enum class ListState { Loading, Empty, List };

QColor grey()
{
    return QColor(0xFF9E9E9E);
}

void setTone(QWidget *widget, const char *tone)
{
    if (widget->property("tone").toString() == QLatin1String(tone))
        return;
    widget->setProperty("tone", QString::fromLatin1(tone));
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

}  // namespace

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
    // Older mail is only ever asked for by this row; a search (even of blanks) hides it. While
    // a folder loads, whether it has more is not known yet: a small folder would offer it.
    _setLoadMore(state == ListState::List && _query.isEmpty() && !_provider.isUnified() && !_provider.isLoading()
                 && _provider.hasMore());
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
