#pragma once

#include "services/cached_message.h"
#include "ui/navigation/page.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

class MailProvider;
class MessageCache;
class QLabel;
class QStackedWidget;

namespace ui {
class BubbleListView;
class GrowingTextEdit;
class IconButton;
class Spinner;
}  // namespace ui

// The bubbles of a conversation, one row per message in list order, for ui::BubbleListView.
// A bubble's text is cleaned once, when its message enters the model, and kept: painting and
// laying out never clean again. A bubble shows at most kTextLimit characters of it, then "…"
// and a link line that opens the whole message (a stored one; an answer sent from here is
// only in the list).
class ChatBubbleModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ChatBubbleModel(QString accountEmail, QObject *parent = nullptr);

    // Replaces every row with the bubbles of a whole conversation. The records are kept
    // without their bodies (a newsletter's thousands of bodies would stay in memory for
    // nothing once their bubbles are made); returns them in list order.
    QList<CachedMessagePtr> setMessages(const QList<CachedMessagePtr> &messages);
    // Adds one at the end, kept as it is.
    void append(const CachedMessagePtr &message);

    static constexpr int kTextLimit = 4000;
    static const QString kWholeMessage;  // "Ver el mensaje completo"

    // The message of a row (without its bodies when it came with the conversation).
    CachedMessagePtr messageAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    // Qt::DisplayRole and Qt::AccessibleTextRole: the bubble's text; AccessibleDescriptionRole:
    // who wrote it and when; and the bubble roles of ui/lists/list_roles.h.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    struct Bubble {
        CachedMessagePtr message;
        bool mine = false;
        bool cut = false;
        QString text;
        quint64 key = 0;
    };
    Bubble bubbleOf(const CachedMessagePtr &message);

    QString _accountEmail;
    QList<Bubble> _bubbles;
    quint64 _nextKey = 1;
};

// The exchange of one signed-in account with one contact as a chat: a bubble per stored
// message, oldest at the top, the account's own at the right; an answer bar at the bottom
// sends a plain-text mail to the contact from that account, and mail from or for the contact
// that arrives while the screen is open is added at once. The records of a loaded
// conversation are held without their bodies once their bubbles are made (see
// ChatBubbleModel); an answer's local record and arrived mail stay whole.
//
// Keys: F5 looks for new answers; in the answer field Enter breaks the line and Ctrl+Enter
// sends; in the list Ctrl+C copies the selected text or the current bubble's (see
// ui::BubbleListView).
class ChatViewScreen : public ui::Page {
    Q_OBJECT
public:
    static const QString kEmpty;           // "No hay conversación guardada con este contacto"
    static const QString kNoContent;       // "(sin contenido)"
    static const QString kNoSubject;       // "(sin asunto)"
    static const QString kRefresh;         // "Buscar respuestas nuevas"
    static const QString kAnswerHint;      // "Escribe una respuesta…"
    static const QString kSendFailed;      // "No se pudo enviar: "
    static const QString kPendingMailbox;  // "_local_pending"

    ChatViewScreen(MailProvider &provider, MessageCache &cache, QString accountEmail, QString contactEmail,
                   QString contactName = {}, std::optional<QString> initialSubject = std::nullopt,
                   QWidget *parent = nullptr);
    ~ChatViewScreen() override;

    // Pure rules of the screen.
    static bool isMine(const CachedMessage &message, const QString &accountEmail);
    // The cleaned text of a bubble, "(sin contenido)" when nothing is left; past
    // ChatBubbleModel::kTextLimit characters, that many and "…" (cut says so).
    static QString bubbleText(const CachedMessage &message, bool *cut = nullptr);
    // The subject of the next answer.
    static QString answerSubject(const QList<CachedMessagePtr> &messages,
                                 const std::optional<QString> &initialSubject);
    // The record of an answer just sent, shown until a load brings the copy in Enviados.
    static CachedMessagePtr pendingRecord(const QString &accountEmail, const QString &contactEmail,
                                          const QString &contactName, const QString &subject, const QString &body);
    // Whether stored is the copy of the sent answer pending: the account's own mail to the
    // contact with the same subject and text, dated around when it was sent.
    static bool isCopyOf(const CachedMessage &stored, const CachedMessage &pending);

    // State, for tests and assistive tools.
    const QList<CachedMessagePtr> &messages() const { return _messages; }
    const QString &accountEmail() const { return _accountEmail; }
    const QString &contactEmail() const { return _contactEmail; }
    const std::optional<QString> &initialSubject() const { return _initialSubject; }
    bool isLoading() const { return _loading; }
    bool isSending() const { return _sending; }
    ui::BubbleListView *bubbleList() const { return _list; }
    ChatBubbleModel *bubbleModel() const { return _model; }
    ui::GrowingTextEdit *answerField() const { return _input; }
    ui::IconButton *sendButton() const { return _sendButton; }
    ui::IconButton *refreshButton() const { return _refreshButton; }
    QLabel *emptyText() const { return _emptyText; }
    ui::Spinner *spinner() const { return _spinner; }

    // The screen's steps.
    QCoro::Task<> _load();
    void _refresh();
    void _scrollToEnd();
    QCoro::Task<> _send();
    void _onLiveMessage(const CachedMessagePtr &message);
    // Opens the whole message of a bubble as a screen of its own.
    void _openMessage(int row);

private:
    void buildBody();
    QWidget *buildAnswerBar();
    void redraw();
    void removeListener();
    // A load has ended: an answer that waited for it goes now.
    void loadEnded();
    QCoro::Task<> deliver(QString answer);
    // conversation, then the answers sent here that it does not hold yet.
    QList<CachedMessagePtr> withPending(QList<CachedMessagePtr> conversation);

    QPointer<MailProvider> _provider;
    MessageCache &_cache;
    const QString _accountEmail;
    const QString _contactEmail;
    const QString _contactName;
    const std::optional<QString> _initialSubject;
    int _listenerId = 0;

    QList<CachedMessagePtr> _messages;
    bool _loading = true;
    bool _sending = false;
    // The conversation has been read once: before that the next subject is not known, and
    // an answer sent meanwhile waits for it.
    bool _loaded = false;
    std::optional<QString> _waitingAnswer;
    // Answers sent from here that no load has brought back from the server yet.
    QList<CachedMessagePtr> _pending;

    ui::IconButton *_refreshButton = nullptr;
    QStackedWidget *_body = nullptr;
    ui::Spinner *_spinner = nullptr;
    QLabel *_emptyText = nullptr;
    ui::BubbleListView *_list = nullptr;
    ChatBubbleModel *_model = nullptr;
    ui::GrowingTextEdit *_input = nullptr;
    ui::IconButton *_sendButton = nullptr;
};
