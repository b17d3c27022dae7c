#pragma once

#include "services/cached_message.h"
#include "ui/content/glass_panel.h"
#include "ui/controls/icons.h"
#include "ui/navigation/page.h"

#include <QCoroTask>
#include <QDateTime>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <optional>

class MailProvider;
class MessageCache;
class QLabel;
class QPushButton;
class QScrollArea;
class QScrollBar;
class QShortcut;
class QVBoxLayout;

namespace ui {
class ChipGroup;
class GlowIconButton;
class MessageBodyView;
class Spinner;
}  // namespace ui

// What the compose screen is opened with for a reply or a forward.
struct ComposeRequest {
    std::optional<QString> initialTo;
    QString initialSubject;
    std::optional<QString> initialBody;
    // The account that sends: the message's own (with every account's inbox on screen it
    // need not be the current one).
    QString accountEmail;

    bool operator==(const ComposeRequest &) const = default;
};

// What the chat view is opened with: the exchange with the message's other party.
struct ChatRequest {
    QString accountEmail;
    QString contactEmail;
    QString contactName;

    bool operator==(const ChatRequest &) const = default;
};

// One entry of the suggestions panel.
struct Suggestion {
    enum class Action { Reply, MarkRead, Archive };
    ui::Glyph icon;
    QString label;
    Action onTap;

    bool operator==(const Suggestion &) const = default;
};

// The sender-authentication warning of a message: a rounded box in the error-container
// colours with a warning triangle and the text as the record holds it.
class PhishingWarningBanner : public QFrame {
    Q_OBJECT
public:
    explicit PhishingWarningBanner(const QString &warning, QWidget *parent = nullptr);
    QString warning() const;

private:
    QLabel *_text;
};

// Up to two suggestions as chips on frosted glass; a chip runs its action when pressed.
class GlassSuggestionsPanel : public ui::GlassPanel {
    Q_OBJECT
public:
    explicit GlassSuggestionsPanel(const QList<Suggestion> &suggestions, QWidget *parent = nullptr);
    const QList<Suggestion> &suggestions() const { return _suggestions; }
    ui::ChipGroup *chips() const { return _chips; }

Q_SIGNALS:
    void suggestionTapped(Suggestion::Action action);

private:
    QList<Suggestion> _suggestions;
    ui::ChipGroup *_chips;
};

// One cached message and the actions on it, in two forms:
//  - the pane (standalone false): the seven action buttons in a row at the right, a divider,
//    and the scrolling content below; the inbox's wide layout embeds it;
//  - standalone (true): the content only; MessageScreen puts the buttons in its title bar.
//
// The view shows the record it was opened with and does not follow later changes of it; it
// never marks a message read by opening it. A list record comes without its bodies: the
// header is shown at once and the body when MessageCache::loadBodies returns ("(sin
// contenido)" when the row is gone by then). Actions act on the listed record of the same
// message when MailProvider has replaced it meanwhile, so that the list follows. Snack bars
// after an action go to the page that holds the view, which outlives a pane that the inbox
// clears once its message has left the list.
//
// Keys (while the view, or a widget given to addKeyScope, holds the focus and no text field
// does): Ctrl+R reply, Ctrl+L forward, A archive, M mark unread, Delete delete.
//
// Reply, forward and the chat view announce what they open (composeRequested with
// replyRequest/forwardRequest, chatRequested with chatRequest); openRequestsOn answers them
// for the page that shows the view.
class MessageDetailView : public QWidget {
    Q_OBJECT
public:
    MessageDetailView(MailProvider &provider, MessageCache &cache, CachedMessagePtr message, bool standalone,
                      QWidget *parent = nullptr);
    ~MessageDetailView() override;

    // The record the view was opened with.
    const CachedMessagePtr &message() const { return _message; }
    bool isStandalone() const { return _standalone; }
    // The seven buttons, left to right: Responder, Reenviar, Ver como chat (prueba), Archivar,
    // Posponer, Marcar como no leído, Borrar. In the standalone form the screen places them.
    const QList<ui::GlowIconButton *> &actionButtons() const { return _buttons; }
    ui::GlowIconButton *actionButton(const QString &name) const;

    // The view's five keys also work while scope (the message list beside the pane) has the
    // focus. Delete is one of them: a scope that binds Delete itself makes the key ambiguous
    // (Qt then runs neither). The keys go with the view.
    void addKeyScope(QWidget *scope);

    // Answers composeRequested and chatRequested by pushing the compose form or the chat view
    // on the page stack of host, as long as host lives.
    void openRequestsOn(ui::Page *host);

    // Parts of the content, for tests and assistive tools.
    QScrollArea *scrollArea() const { return _scroll; }
    PhishingWarningBanner *warningBanner() const { return _banner; }
    QLabel *subjectLabel() const { return _subject; }
    QLabel *partyLabel() const { return _party; }
    QLabel *dateLabel() const { return _date; }
    GlassSuggestionsPanel *suggestionsPanel() const { return _suggestions; }
    QPushButton *unsubscribeButton() const { return _unsubscribeButton; }
    ui::MessageBodyView *bodyView() const { return _body; }
    QLabel *noContentLabel() const { return _noContent; }
    // True once the body (or "(sin contenido)") is on screen.
    bool isBodyShown() const { return _bodyShown; }

    // Pure rules of the view, from the record alone.
    static bool _isSentByMe(const CachedMessage &message);
    static QString fromLine(const CachedMessage &message);
    static QString toLine(const CachedMessage &message);
    static QString partyLine(const CachedMessage &message);
    static QString otherPartyEmail(const CachedMessage &message);
    static QString otherPartyName(const CachedMessage &message);
    static QList<Suggestion> _buildSuggestions(const CachedMessage &message, qint64 nowMillis);
    // Reply: the other party (none when empty) and "Re: " + subject.
    static ComposeRequest replyRequest(const CachedMessage &message);
    // Forward: "Fwd: " + subject and the forward block; message must carry its bodies.
    static ComposeRequest forwardRequest(const CachedMessage &message);
    static QString forwardBlock(const CachedMessage &message);
    // The exchange with the other party; none when the other party has no address.
    static std::optional<ChatRequest> chatRequest(const CachedMessage &message);
    // The next calendar day at 09:00 local time.
    static QDateTime tomorrowMorning(const QDateTime &now);
    // The unsubscribe target: the web address before the mail one, parsed as a URI; none
    // when there is none or it does not parse.
    static std::optional<QUrl> unsubscribeTarget(const CachedMessage &message);

    // The actions (the buttons, chips and keys run these).
    void _reply();
    QCoro::Task<> _forward();
    void _openChat();
    QCoro::Task<> _archive();
    QCoro::Task<> _openSnoozeMenu();
    QCoro::Task<> _snooze(std::chrono::milliseconds duration);
    QCoro::Task<> _snoozeUntilTomorrowMorning();
    QCoro::Task<> _toggleUnread();
    QCoro::Task<> _markRead();
    QCoro::Task<> _delete();
    void _unsubscribe();

Q_SIGNALS:
    // The body (or "(sin contenido)") is on screen.
    void bodyShown();
    // Reply or forward: the compose form to open with these values.
    void composeRequested(const ComposeRequest &request);
    // The exchange with the other party as a chat.
    void chatRequested(const ChatRequest &request);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildActions();
    void placeOverlayBar();
    void buildContent();
    void addHeader(QVBoxLayout *column);
    void addKeys(QWidget *scope);
    QCoro::Task<> loadBody();
    void showBody(const std::optional<MessageBodies> &bodies);
    void showNoContent(const QString &text);
    void runSuggestion(Suggestion::Action action);
    // The listed record of the same message (MailProvider replaces records it updates), or
    // the one the view was opened with.
    CachedMessagePtr current() const;
    // The record with its bodies once they are read (the opened one until then).
    CachedMessagePtr whole() const;
    // Where messages after an action go: the page that holds the view.
    QWidget *messageHost() const;
    QCoro::Task<> snoozeUntil(QDateTime until, QString done);

    MailProvider &_provider;
    MessageCache &_cache;
    const CachedMessagePtr _message;
    const bool _standalone;
    std::optional<MessageBodies> _bodies;
    bool _bodyShown = false;
    QList<ui::GlowIconButton *> _buttons;
    QList<QPointer<QShortcut>> _scopeKeys;
    QScrollArea *_scroll = nullptr;
    QScrollBar *_overlayBar = nullptr;
    QWidget *_content = nullptr;
    PhishingWarningBanner *_banner = nullptr;
    QLabel *_subject = nullptr;
    QLabel *_party = nullptr;
    QLabel *_date = nullptr;
    GlassSuggestionsPanel *_suggestions = nullptr;
    QPushButton *_unsubscribeButton = nullptr;
    ui::MessageBodyView *_body = nullptr;
    QLabel *_noContent = nullptr;
    ui::Spinner *_spinner = nullptr;
};

// The full screen of one message (the inbox's narrow layout): a title bar "Rurido" with the
// seven action buttons, and the message below. It stays open after an action, still showing
// the message, until the user goes back.
// "Ver como chat (prueba)" pushes the chat view with the other party onto the screen's stack.
class MessageScreen : public ui::Page {
    Q_OBJECT
public:
    // Below this width the title bar's buttons sit closer together.
    static constexpr int kCompactWidth = 480;

    MessageScreen(MailProvider &provider, MessageCache &cache, CachedMessagePtr message, QWidget *parent = nullptr);
    MessageDetailView *view() const { return _view; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    MessageDetailView *_view;
};
