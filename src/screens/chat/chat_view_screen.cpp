/*
 * Shows one contact's mail conversation as chat bubbles, with an answer bar beneath. The screen
 * syncs the account through the provider, loads the conversation from the cache and merges in
 * answers sent but not yet found there. ChatBubbleModel then cuts each body to bubble text and
 * keeps only lightweight copies of the records. New mail arrives through a chat listener
 * registered with the provider and is appended live. An answer typed before loading ends waits in
 * _waitingAnswer and goes out when the load ends or the page closes. A sent answer shows at once
 * as a local pending record, until a later load finds its stored copy.
 */
#include "screens/chat/chat_view_screen.h"

#include "platform/date_format.h"
#include "screens/mail/message_detail_view.h"
#include "services/chat_text_cleaner.h"
#include "services/mail_provider.h"
#include "services/mail_service.h"
#include "services/message_cache.h"
#include "services/sentences.h"
#include "services/white_space.h"
#include "theme/app_theme.h"
#include "ui/controls/buttons.h"
#include "ui/controls/growing_text_edit.h"
#include "ui/controls/icons.h"
#include "ui/controls/spinner.h"
#include "ui/lists/bubble_list.h"
#include "ui/lists/list_roles.h"
#include "ui/navigation/page_stack.h"
#include "ui/navigation/snack_bar.h"

#include <QSet>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <utility>

const QString ChatViewScreen::kEmpty = QStringLiteral("No hay conversación guardada con este contacto");
const QString ChatViewScreen::kNoContent = QStringLiteral("(sin contenido)");
const QString ChatViewScreen::kNoSubject = QStringLiteral("(sin asunto)");
const QString ChatViewScreen::kRefresh = QStringLiteral("Buscar respuestas nuevas");
const QString ChatViewScreen::kAnswerHint = QStringLiteral("Escribe una respuesta…");
const QString ChatViewScreen::kSendFailed = QStringLiteral("No se pudo enviar: ");
// Mailbox name that marks a record made locally for a sent answer. Such records cannot be opened
// whole and never count as a stored copy in isCopyOf.
const QString ChatViewScreen::kPendingMailbox = QStringLiteral("_local_pending");
const QString ChatBubbleModel::kWholeMessage = QStringLiteral("Ver el mensaje completo");

namespace {
const QString kSend = QStringLiteral("Enviar");
const QString kAnswerName = QStringLiteral("Respuesta");
const QString kListName = QStringLiteral("Conversación");
}  // namespace

// ---- the bubbles ----

namespace {
QString dateOf(const CachedMessage &message)
{
    // A record with no date (0) shows no date, rather than the first of January 1970.
    if (message.dateMillis == 0)
        return {};
    return platform::formatDate(message.dateMillis, platform::DatePattern::DayMonthTime);
}
}  // namespace

ChatBubbleModel::ChatBubbleModel(QString accountEmail, QObject *parent)
    : QAbstractListModel(parent), _accountEmail(std::move(accountEmail))
{
}

// Builds one bubble: whether it is the account's own by sender address, the bounded text and
// whether it was cut, and a key. The key comes from a counter that setMessages does not reset, so
// keys are not reused across resets.
ChatBubbleModel::Bubble ChatBubbleModel::bubbleOf(const CachedMessagePtr &message)
{
    Bubble b;
    b.message = message;
    b.mine = ChatViewScreen::isMine(*message, _accountEmail);
    b.text = ChatViewScreen::bubbleText(*message, &b.cut);
    b.key = _nextKey++;
    return b;
}

// Replaces all bubbles and returns the records the model kept, in the same order. The screen can
// then hold the same lightweight copies instead of the full records.
QList<CachedMessagePtr> ChatBubbleModel::setMessages(const QList<CachedMessagePtr> &messages)
{
    QList<Bubble> bubbles;
    QList<CachedMessagePtr> kept;
    bubbles.reserve(messages.size());
    kept.reserve(messages.size());
    // A conversation has two parties and two folders: the records read from the cache each
    // hold their own copy of the same few addresses and names, so the copies kept share one.
    QSet<QString> shared;
    // Swaps the field for an equal string already seen, so the copies share one string buffer; a
    // first occurrence is remembered instead.
    const auto share = [&shared](QString &field) {
        const auto it = shared.constFind(field);
        if (it != shared.cend())
            field = *it;
        else
            shared.insert(field);
    };
    for (const auto &m : messages) {
        Bubble b = bubbleOf(m);
        // A record with loaded bodies is replaced by a copy without them, since the bubble text
        // has already been taken; a record without bodies is kept as it is.
        if (m->bodiesLoaded) {
            CachedMessage light = m->withoutBodies();
            for (QString *field : {&light.accountEmail, &light.mailboxPath, &light.fromName, &light.fromEmail,
                                   &light.toName, &light.toEmail})
                share(*field);
            b.message = std::make_shared<const CachedMessage>(std::move(light));
        }
        kept << b.message;
        bubbles << std::move(b);
    }
    beginResetModel();
    _bubbles = std::move(bubbles);
    endResetModel();
    return kept;
}

void ChatBubbleModel::append(const CachedMessagePtr &message)
{
    Bubble b = bubbleOf(message);
    // Rows are only ever added at the end, so the list keeps the order in which messages arrived.
    beginInsertRows({}, int(_bubbles.size()), int(_bubbles.size()));
    _bubbles << std::move(b);
    endInsertRows();
}

CachedMessagePtr ChatBubbleModel::messageAt(int row) const
{
    // A row out of range gives null, which _openMessage treats as nothing to open.
    return row >= 0 && row < _bubbles.size() ? _bubbles[row].message : nullptr;
}

int ChatBubbleModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_bubbles.size());
}

QVariant ChatBubbleModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _bubbles.size())
        return {};
    const Bubble &b = _bubbles[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return b.text;
    case Qt::AccessibleDescriptionRole: {
        // The account's own messages are labelled "Tú"; for anyone else an empty name falls back
        // to the sender's address.
        QString who = b.mine ? QStringLiteral("Tú") : b.message->fromName;
        if (who.isEmpty())
            who = b.message->fromEmail;
        const QString date = dateOf(*b.message);
        return date.isEmpty() ? who : who + QStringLiteral(", ") + date;
    }
    case ui::BubbleMineRole:
        return b.mine;
    case ui::BubbleSubjectRole:
        return b.message->subject;
    case ui::BubbleDateRole:
        // Made when asked: the delegate keeps what it lays out, and 2,000 strings kept for it
        // would cost more than formatting the few rows it asks for.
        return dateOf(*b.message);
    case ui::BubbleKeyRole:
        return QVariant::fromValue<quint64>(b.key);
    case ui::BubbleMoreRole:
        // Only a stored message can be opened whole.
        return b.cut && b.message->mailboxPath != ChatViewScreen::kPendingMailbox ? kWholeMessage : QString();
    default:
        return {};
    }
}

// ---- the rules ----

bool ChatViewScreen::isMine(const CachedMessage &message, const QString &accountEmail)
{
    // Addresses are compared without case, so a sender written in capitals still counts as the
    // account.
    return message.fromEmail.compare(accountEmail, Qt::CaseInsensitive) == 0;
}

QString ChatViewScreen::bubbleText(const CachedMessage &message, bool *cut)
{
    // The cleaner gets both bodies and the limit. A cut result gains an ellipsis, and an empty
    // result shows kNoContent; *cut is set from the cleaner either way.
    const BubbleText bounded = cleanForChatBubble(message.plainText, message.htmlText, ChatBubbleModel::kTextLimit);
    if (cut)
        *cut = bounded.cut;
    if (bounded.text.isEmpty())
        return kNoContent;
    return bounded.cut ? bounded.text + QStringLiteral("…") : bounded.text;
}

QString ChatViewScreen::answerSubject(const QList<CachedMessagePtr> &messages,
                                      const std::optional<QString> &initialSubject)
{
    // With no messages, the subject given at opening is used, trimmed, or kNoSubject when it is
    // missing or blank.
    if (messages.isEmpty()) {
        const QString first = text::trimmedString(initialSubject.value_or(QString()));
        return first.isEmpty() ? kNoSubject : first;
    }
    const QString last = messages.last()->subject;
    // An existing reply prefix is matched without case, so "RE: Hola" stays as it is. Otherwise
    // "Re: " goes in front, so "Hola" becomes "Re: Hola".
    if (last.toLower().startsWith(QStringLiteral("re:")))
        return last;
    return QStringLiteral("Re: ") + last;
}

CachedMessagePtr ChatViewScreen::pendingRecord(const QString &accountEmail, const QString &contactEmail,
                                               const QString &contactName, const QString &subject,
                                               const QString &body)
{
    auto m = std::make_shared<CachedMessage>();
    m->accountEmail = accountEmail;
    m->mailboxPath = kPendingMailbox;
    // The send time in milliseconds serves as both the uid and the date of the record.
    m->uid = QDateTime::currentMSecsSinceEpoch();
    m->subject = subject;
    m->fromEmail = accountEmail;
    m->toName = contactName;
    m->toEmail = contactEmail;
    m->dateMillis = QDateTime::currentMSecsSinceEpoch();
    m->plainText = body;
    m->isSeen = true;
    return m;
}

bool ChatViewScreen::isCopyOf(const CachedMessage &stored, const CachedMessage &pending)
{
    // The copy is dated by the message's Date header, written just before the send went out.
    constexpr qint64 kSendWindowMillis = 10 * 60 * 1000;
    // A stored copy matches when all of these hold: it is not itself pending; it was sent from the
    // account to the same address (case ignored); it has the same subject; its trimmed plain text
    // equals the answer; and it is dated within 10 minutes either side. A copy dated 14:00:30
    // matches an answer recorded at 14:05:00; one dated 13:54:00 does not.
    return stored.mailboxPath != kPendingMailbox && isMine(stored, pending.accountEmail) &&
           stored.toEmail.compare(pending.toEmail, Qt::CaseInsensitive) == 0 && stored.subject == pending.subject &&
           text::trimmedString(stored.plainText.value_or(QString())) == pending.plainText.value_or(QString()) &&
           qAbs(stored.dateMillis - pending.dateMillis) <= kSendWindowMillis;
}

// ---- the screen ----

ChatViewScreen::ChatViewScreen(MailProvider &provider, MessageCache &cache, QString accountEmail,
                               QString contactEmail, QString contactName, std::optional<QString> initialSubject,
                               QWidget *parent)
    : ui::Page(parent),
      _provider(&provider),
      _cache(cache),
      _accountEmail(std::move(accountEmail)),
      _contactEmail(std::move(contactEmail)),
      _contactName(std::move(contactName)),
      _initialSubject(std::move(initialSubject))
{
    setObjectName(QStringLiteral("ChatViewScreen"));
    // The title falls back to the address when the contact has no name.
    setTitle(_contactName.isEmpty() ? _contactEmail : _contactName);
    _refreshButton = addTitleAction(
        ui::glyphIcon(ui::Glyph::Refresh, theme::liveColor(&theme::Components::onTitleBar)), kRefresh + " (F5)");
    _refreshButton->setAccessibleName(kRefresh);
    connect(_refreshButton, &QAbstractButton::clicked, this, &ChatViewScreen::_refresh);
    auto *f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    // F5 acts only while the focus is on this page or inside it.
    f5->setContext(Qt::WidgetWithChildrenShortcut);
    connect(f5, &QShortcut::activated, this, &ChatViewScreen::_refresh);

    auto *column = new QWidget(this);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setContent(column);
    // buildBody and buildAnswerBar create _spinner, _list, _model, _input and _sendButton.
    // redraw() below uses all of these, so both must run first.
    buildBody();
    layout->addWidget(_body, 1);
    layout->addWidget(buildAnswerBar());

    // New mail reaches the screen while it is open; the provider is asked once, here, and
    // the same one is told when the screen closes.
    QPointer<ChatViewScreen> self(this);
    // The listener captures a QPointer, so a call after the screen is destroyed does nothing.
    // _listenerId is the handle removeListener later gives back.
    _listenerId = provider.addChatListener([self](const CachedMessagePtr &message) {
        if (self)
            self->_onLiveMessage(message);
    });
    // Removal runs on close and again in the destructor; removeListener zeroes the id, so the
    // second call does nothing.
    connect(this, &ui::Page::closed, this, &ChatViewScreen::removeListener);
    // An answer sent before the conversation was read still goes when the screen closes.
    connect(this, &ui::Page::closed, this, &ChatViewScreen::loadEnded);

    redraw();
    setFocusProxy(_input);
    // The load is a coroutine, and the constructor does not wait for its result.
    _load();
}

ChatViewScreen::~ChatViewScreen()
{
    removeListener();
}

void ChatViewScreen::buildBody()
{
    _body = new QStackedWidget(this);

    auto *waiting = new QWidget(_body);
    auto *center = new QVBoxLayout(waiting);
    _spinner = new ui::Spinner(40, waiting);
    center->addWidget(_spinner, 0, Qt::AlignCenter);
    _body->addWidget(waiting);

    _emptyText = new QLabel(kEmpty, _body);
    _emptyText->setObjectName(QStringLiteral("chatEmptyText"));
    _emptyText->setTextFormat(Qt::PlainText);
    _emptyText->setAlignment(Qt::AlignCenter);
    _emptyText->setWordWrap(true);
    _emptyText->setMargin(32);
    _body->addWidget(_emptyText);

    _list = new ui::BubbleListView(_body);
    _list->setAccessibleName(kListName);
    _model = new ChatBubbleModel(_accountEmail, _list);
    _list->setModel(_model);
    connect(_list, &ui::BubbleListView::openRequested, this,
            [this](const QModelIndex &index) { _openMessage(index.row()); });
    _body->addWidget(_list);
}

QWidget *ChatViewScreen::buildAnswerBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("chatAnswerBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 8, 12, 12);
    row->setSpacing(8);

    _input = new ui::GrowingTextEdit(bar);
    _input->setObjectName(QStringLiteral("chatAnswer"));
    _input->setFilled(true);
    _input->setLineRange(1, 5);
    _input->setPlaceholderText(kAnswerHint);
    _input->setAccessibleName(kAnswerName);
    _input->setToolTip(QStringLiteral("Ctrl+Enter envía; Enter empieza otra línea"));
    row->addWidget(_input, 1, Qt::AlignBottom);

    _sendButton = new ui::IconButton(
        ui::glyphIcon(ui::Glyph::Send, theme::liveColor(&theme::Components::onFilledButton)),
        kSend + QStringLiteral(" (Ctrl+Enter)"), bar);
    _sendButton->setObjectName(QStringLiteral("chatSend"));
    _sendButton->setAccessibleName(kSend);
    _sendButton->setFilled(true);
    _sendButton->setFixedSize(44, 44);
    row->addWidget(_sendButton, 0, Qt::AlignBottom);

    // The button and the input's submit both go through _send, whose checks keep one answer from
    // being sent twice.
    connect(_sendButton, &QAbstractButton::clicked, this, [this] { _send(); });
    connect(_input, &ui::GrowingTextEdit::submitted, this, [this] { _send(); });
    return bar;
}

void ChatViewScreen::removeListener()
{
    // Skipped when the listener was already removed (id 0) or there is no provider.
    if (_listenerId != 0 && _provider)
        _provider->removeChatListener(_listenerId);
    _listenerId = 0;
}

void ChatViewScreen::redraw()
{
    // The spinner while loading, the empty text when loaded with no messages, and the list
    // otherwise. The spinner's page is its parent widget inside _body.
    QWidget *shown = _loading ? _spinner->parentWidget()
                     : _messages.isEmpty() ? static_cast<QWidget *>(_emptyText)
                                           : static_cast<QWidget *>(_list);
    _body->setCurrentWidget(shown);
    _sendButton->setBusy(_sending);
    // What is being sent stays as it is until it went out: on success exactly that is cleared.
    _input->setReadOnly(_sending);
}

QCoro::Task<> ChatViewScreen::_load()
{
    // State is copied into locals before the first await, and self is checked after each await,
    // since the page may be destroyed while waiting.
    QPointer<ChatViewScreen> self(this);
    QPointer<MailProvider> provider = _provider;
    MessageCache &cache = _cache;
    const QString account = _accountEmail;
    const QString contact = _contactEmail;
    // The sync's result is not looked at; the cache is read either way.
    if (provider)
        co_await provider->syncAccountForChat(account);
    if (!self)
        co_return;
    QList<CachedMessagePtr> conversation;
    bool failed = false;
    try {
        conversation = co_await cache.loadConversation(account, contact);
    } catch (...) {
        // The spinner stays; the refresh button tries again.
        failed = true;
    }
    // A closed page stops here. Its waiting answer was already handed to loadEnded by the closed
    // signal.
    if (!self || isClosed())
        co_return;
    if (!failed) {
        // The screen keeps exactly the lightweight records the model returns, so both hold the
        // same pointers.
        _messages = _model->setMessages(withPending(std::move(conversation)));
        _loading = false;
        _loaded = true;
        redraw();
        _scrollToEnd();
    }
    // Runs after a failed load too, so an answer typed during loading is still sent even when the
    // conversation could not be read.
    loadEnded();
}

QList<CachedMessagePtr> ChatViewScreen::withPending(QList<CachedMessagePtr> conversation)
{
    // Each stored copy stands for one answer: the same words sent twice are two answers.
    QList<bool> taken(conversation.size(), false);
    QList<CachedMessagePtr> waiting;
    // Each pending answer is ended by the first stored copy not yet claimed. For example, two
    // identical answers with one stored copy leave one answer still pending.
    for (const CachedMessagePtr &answer : std::as_const(_pending)) {
        bool found = false;
        for (qsizetype i = 0; i < conversation.size() && !found; ++i) {
            if (!taken[i] && isCopyOf(*conversation[i], *answer))
                taken[i] = found = true;
        }
        if (!found)
            waiting << answer;
    }
    // Answers with no copy yet stay pending and are placed after the stored messages, so they stay
    // last in the list.
    _pending = waiting;
    conversation << waiting;
    return conversation;
}

void ChatViewScreen::loadEnded()
{
    // std::exchange clears the waiting answer before it is delivered, so the closed signal and the
    // end of a load cannot both send it.
    if (const std::optional<QString> answer = std::exchange(_waitingAnswer, std::nullopt))
        deliver(*answer);
}

// Brings the spinner back; _messages keeps the old list until the new load replaces it.
void ChatViewScreen::_refresh()
{
    _loading = true;
    redraw();
    _load();
}

void ChatViewScreen::_scrollToEnd()
{
    // Lays the list out now and shows its end, so the first frame painted is the newest:
    // the bubbles there are measured at once, the others as the window idles.
    if (_model->rowCount() > 0) {
        _list->scrollToBottom();
        _list->settle();
    }
}

void ChatViewScreen::_openMessage(int row)
{
    const CachedMessagePtr message = _model->messageAt(row);
    // A pending record, a closed page, a missing provider or a null from a bad row opens nothing.
    if (!message || message->mailboxPath == kPendingMailbox || isClosed() || !_provider)
        return;
    // Only a page placed in a stack can push the message screen; otherwise the click is ignored.
    if (ui::PageStack *pages = stack()) {
        auto *screen = new MessageScreen(*_provider, _cache, message);
        pages->push(screen);
    }
}

QCoro::Task<> ChatViewScreen::_send()
{
    const QString answer = text::trimmedString(_input->toPlainText());
    // Blank input, or a send already running, does nothing. This is what stops the button and
    // Ctrl+Enter from sending the same text twice.
    if (answer.isEmpty() || _sending)
        co_return;
    _sending = true;
    redraw();
    // Before the load ends, the answer waits with _sending still true. The input stays read-only
    // and the button busy until loadEnded delivers it.
    if (!_loaded) {
        // Its subject follows the conversation, which is still being read.
        _waitingAnswer = answer;
        co_return;
    }
    QCoro::Task<> delivering = deliver(answer);
    co_await std::move(delivering);
}

QCoro::Task<> ChatViewScreen::deliver(QString answer)
{
    // The subject is worked out now, from the messages on screen when delivery starts.
    const QString subject = answerSubject(_messages, _initialSubject);

    QPointer<ChatViewScreen> self(this);
    QPointer<MailProvider> provider = _provider;
    const QString account = _accountEmail;
    const QString contact = _contactEmail;
    std::optional<QString> note;
    std::optional<QString> failure;
    try {
        if (!provider)
            throw MailConnectionException(sentences::kAccountNotConnected);
        // Named first: its defaulted arguments are temporaries that must not live in an await.
        QCoro::Task<std::optional<QString>> sending = provider->sendMailFrom(account, answer, subject, contact);
        note = co_await std::move(sending);
    } catch (...) {
        // Every failure, a missing provider included, becomes the text shown after kSendFailed.
        failure = errorText(std::current_exception());
    }
    if (!self)
        co_return;
    // The busy state ends either way. On failure the input keeps its text, so the same answer can
    // be sent again.
    _sending = false;
    if (failure) {
        redraw();
        if (!isClosed())
            ui::showSnackBar(this, kSendFailed + *failure);
        co_return;
    }
    // Sent, but the page is closed: no pending record is kept, since nothing would show it.
    if (isClosed())
        co_return;
    // The answer shows at once as a pending record; withPending drops it on a later load once its
    // stored copy is in the cache.
    const CachedMessagePtr sent = pendingRecord(account, contact, _contactName, subject, answer);
    _pending << sent;
    QList<CachedMessagePtr> next = _messages;
    next << sent;
    _messages = next;
    _model->append(sent);
    _input->clear();
    redraw();
    _scrollToEnd();
    // It went out, but its copy could not be filed in Enviados.
    if (note)
        ui::showSnackBar(this, *note);
}

void ChatViewScreen::_onLiveMessage(const CachedMessagePtr &message)
{
    // Mail for another account is ignored; account addresses are compared without case.
    if (!message || message->accountEmail.compare(_accountEmail, Qt::CaseInsensitive) != 0)
        return;
    // A message counts when the contact is either its sender or its recipient, so the account's
    // own mail to the contact arrives too.
    const bool withContact = message->fromEmail.compare(_contactEmail, Qt::CaseInsensitive) == 0 ||
                             message->toEmail.compare(_contactEmail, Qt::CaseInsensitive) == 0;
    if (!withContact || isClosed())
        return;
    // Appended at the end of the list, without reloading the conversation.
    QList<CachedMessagePtr> next = _messages;
    next << message;
    _messages = next;
    _model->append(message);
    redraw();
    _scrollToEnd();
}
