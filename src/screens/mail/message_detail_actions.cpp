// The message view's actions: its buttons and keys, and what each of them does.
#include "screens/mail/message_detail_view.h"

#include "platform/url_opener.h"
#include "screens/chat/chat_view_screen.h"
#include "screens/compose/compose_screen.h"
#include "services/mail_provider.h"
#include "services/message_cache.h"
#include "services/sentences.h"
#include "theme/app_theme.h"
#include "ui/controls/glow_icon_button.h"
#include "ui/navigation/bottom_sheet.h"
#include "ui/navigation/page_stack.h"
#include "ui/navigation/snack_bar.h"

#include <QShortcut>

#include <utility>

using namespace std::chrono_literals;

namespace {

// Waits for one provider action and tells how it went on the page that held the view, while
// that page is there: the view itself may be gone by the time the server answers.
QCoro::Task<> reportAction(QPointer<QWidget> host, QCoro::Task<> action, QString done = {})
{
    // Any exception, of any type, ends as the one generic failure message. On success a snack bar
    // appears only when a done text was given, so marking seen or unseen and deleting stay silent
    // when they work.
    try {
        co_await std::move(action);
    } catch (...) {
        if (host)
            ui::showSnackBar(host, sentences::kActionFailed);
        co_return;
    }
    if (host && !done.isEmpty())
        ui::showSnackBar(host, done);
}

// True only for the same record object the provider lists. A fresh record for the same message
// counts as not listed, which sameMessage would not tell apart.
bool listed(const MailProvider &provider, const CachedMessagePtr &record)
{
    return provider.messages().contains(record);
}

}  // namespace

void MessageDetailView::buildActions()
{
    // keys is only the text the tooltip shows. The shortcuts themselves are made in addKeys, so a
    // key changed in one place must be changed in the other.
    struct Action {
        ui::Glyph glyph;
        QString name;
        QString keys;
        std::function<void()> run;
    };
    // The order here is the order of _buttons, and so the left-to-right order of the buttons in
    // the pane's row.
    const Action actions[] = {
        {ui::Glyph::Reply, QStringLiteral("Responder"), QStringLiteral("Ctrl+R"), [this] { _reply(); }},
        {ui::Glyph::Forward, QStringLiteral("Reenviar"), QStringLiteral("Ctrl+L"), [this] { _forward(); }},
        {ui::Glyph::ChatBubble, QStringLiteral("Ver como chat (prueba)"), {}, [this] { _openChat(); }},
        {ui::Glyph::Archive, QStringLiteral("Archivar"), QStringLiteral("A"), [this] { _archive(); }},
        {ui::Glyph::Snooze, QStringLiteral("Posponer"), {}, [this] { _openSnoozeMenu(); }},
        {ui::Glyph::MarkUnread, QStringLiteral("Marcar como no leído"), QStringLiteral("M"), [this] { _toggleUnread(); }},
        {ui::Glyph::Delete, QStringLiteral("Borrar"), QStringLiteral("Supr"), [this] { _delete(); }},
    };
    for (const Action &a : actions) {
        auto *button = new ui::GlowIconButton(a.glyph, a.name, this);
        // The tooltip names the key; the accessible name stays the action's own word.
        if (!a.keys.isEmpty()) {
            button->setToolTip(a.name + QStringLiteral(" (") + a.keys + QLatin1Char(')'));
            button->setAccessibleName(a.name);
        }
        button->setObjectName(QStringLiteral("messageAction"));
        connect(button, &QAbstractButton::clicked, this, a.run);
        _buttons << button;
    }
}

// Found by accessible name, and the first match wins; nullptr when no button carries the name.
ui::GlowIconButton *MessageDetailView::actionButton(const QString &name) const
{
    for (ui::GlowIconButton *b : _buttons) {
        if (b->accessibleName() == name)
            return b;
    }
    return nullptr;
}

// Each call makes five new shortcuts owned by scope, active while the focus is anywhere inside it.
// Their handlers run on this view and are disconnected when it is destroyed.
void MessageDetailView::addKeys(QWidget *scope)
{
    const std::pair<QKeySequence, std::function<void()>> keys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_R), [this] { _reply(); }},
        {QKeySequence(Qt::CTRL | Qt::Key_L), [this] { _forward(); }},
        {QKeySequence(Qt::Key_A), [this] { _archive(); }},
        {QKeySequence(Qt::Key_M), [this] { _toggleUnread(); }},
        {QKeySequence(Qt::Key_Delete), [this] { _delete(); }},
    };
    for (const auto &[sequence, run] : keys) {
        // Within the scope only, and never while a text field there takes the key.
        auto *key = new QShortcut(sequence, scope);
        key->setContext(Qt::WidgetWithChildrenShortcut);
        connect(key, &QShortcut::activated, this, run);
        // Shortcuts on another widget, such as the inbox list or the standalone page, would stay
        // there after the view is gone, so they are recorded for the destructor to delete. Those
        // on the view die with it.
        if (scope != this)
            _scopeKeys << key;
    }
}

void MessageDetailView::addKeyScope(QWidget *scope)
{
    if (scope)
        addKeys(scope);
}

// There is no default: an action value not listed here does nothing.
void MessageDetailView::runSuggestion(Suggestion::Action action)
{
    switch (action) {
    case Suggestion::Action::Reply:
        _reply();
        break;
    case Suggestion::Action::MarkRead:
        _markRead();
        break;
    case Suggestion::Action::Archive:
        _archive();
        break;
    }
}

void MessageDetailView::_reply()
{
    // Only a signal: the compose screen is opened by the handler openRequestsOn connects, so with
    // no host connected nothing happens.
    Q_EMIT composeRequested(replyRequest(*_message));
}

QCoro::Task<> MessageDetailView::_forward()
{
    QPointer<MessageDetailView> self(this);
    // Bodies already on the record, or already read by the view, skip the wait. Otherwise the
    // forward waits for its own read from the cache.
    if (!_bodies && !_message->bodiesLoaded) {
        // The body is still being read: the forward needs its plain text.
        MessageCache &cache = _cache;
        const CachedMessagePtr m = _message;
        std::optional<MessageBodies> bodies;
        // A failed read is swallowed: the forward still opens, with an empty text below the header
        // lines.
        try {
            bodies = co_await cache.loadBodies(m->accountEmail, m->mailboxPath, m->uid);
        } catch (...) {
        }
        // The view may have been destroyed while the read was pending; self is null then, and
        // nothing more is touched.
        if (!self)
            co_return;
        // showBody may have filled _bodies while this waited, and that result is kept over this
        // one.
        if (!_bodies)
            _bodies = bodies.value_or(MessageBodies{});
    }
    // whole() hands the forward a copy of the record that carries the bodies when the record
    // itself lacks them.
    Q_EMIT composeRequested(forwardRequest(*whole()));
}

void MessageDetailView::_openChat()
{
    if (const auto request = chatRequest(*_message))
        Q_EMIT chatRequested(*request);
}

QCoro::Task<> MessageDetailView::_archive()
{
    QPointer<QWidget> host(messageHost());
    MailProvider &provider = _provider;
    const CachedMessagePtr record = current();
    // Read before the call: afterwards, only a change in the list can show that this archive, not
    // an earlier step, succeeded.
    const bool wasListed = listed(provider, record);
    try {
        co_await provider.archiveMessage(record);
    } catch (...) {
        if (host)
            ui::showSnackBar(host, sentences::kActionFailed);
        co_return;
    }
    // Success with no error set, or no page left to show anything on, ends silently.
    if (!host || !provider.errorMessage())
        co_return;
    // An error left from an earlier step (a failed sync) is not this archive's: the record
    // that left the list was archived.
    if (wasListed && !listed(provider, record))
        co_return;
    ui::showSnackBar(host, *provider.errorMessage());
}

QCoro::Task<> MessageDetailView::_openSnoozeMenu()
{
    QPointer<MessageDetailView> self(this);
    const auto clock = ui::glyphIcon(ui::Glyph::Clock, theme::liveColor(&theme::ColorScheme::onSurfaceVariant));
    const auto sun = ui::glyphIcon(ui::Glyph::Sun, theme::liveColor(&theme::ColorScheme::onSurfaceVariant));
    // The switch below maps a choice's index: 0 is one hour, 1 is three hours, 2 is tomorrow at
    // nine.
    QList<ui::SheetChoice> choices{{QStringLiteral("En 1 hora"), clock},
                                   {QStringLiteral("En 3 horas"), clock},
                                   {QStringLiteral("Mañana a las 9 a.m."), sun}};
    const std::optional<int> choice = co_await ui::BottomSheet::choose(this, QString(), choices);
    // A closed sheet gives no choice, and a view destroyed while the sheet was open stops here
    // too.
    if (!self || !choice)
        co_return;
    switch (*choice) {
    case 0:
        co_await _snooze(1h);
        break;
    case 1:
        co_await _snooze(3h);
        break;
    case 2:
        co_await _snoozeUntilTomorrowMorning();
        break;
    default:
        break;
    }
}

QCoro::Task<> MessageDetailView::_snooze(std::chrono::milliseconds duration)
{
    co_await snoozeUntil(QDateTime::currentDateTime().addMSecs(duration.count()), sentences::kSnoozed);
}

QCoro::Task<> MessageDetailView::_snoozeUntilTomorrowMorning()
{
    co_await snoozeUntil(tomorrowMorning(QDateTime::currentDateTime()), sentences::kSnoozedUntilTomorrow);
}

QCoro::Task<> MessageDetailView::snoozeUntil(QDateTime until, QString done)
{
    QPointer<QWidget> host(messageHost());
    // Not a coroutine itself: it returns reportAction's task, with the host and current() taken
    // now, so the provider acts on the record listed at the moment of the choice.
    return reportAction(host, _provider.snoozeMessage(current(), until), std::move(done));
}

QCoro::Task<> MessageDetailView::_toggleUnread()
{
    // Always unread: the button is not a toggle.
    QPointer<QWidget> host(messageHost());
    return reportAction(host, _provider.setMessageSeen(current(), false));
}

QCoro::Task<> MessageDetailView::_markRead()
{
    QPointer<QWidget> host(messageHost());
    return reportAction(host, _provider.setMessageSeen(current(), true));
}

QCoro::Task<> MessageDetailView::_delete()
{
    QPointer<QWidget> host(messageHost());
    return reportAction(host, _provider.deleteMessage(current()));
}

void MessageDetailView::_unsubscribe()
{
    const std::optional<QUrl> target = unsubscribeTarget(*_message);
    // A target that does not parse, or one that is neither the web nor mail (the header
    // comes from the sender; another scheme could start any program here), is ignored.
    if (!target || !platform::isExternalScheme(*target))
        return;
    // Only a failed open is reported; a target that was ignored above says nothing.
    if (!platform::openExternalUrl(*target))
        ui::showSnackBar(messageHost(), sentences::kUnsubscribeFailed);
}

void MessageDetailView::openRequestsOn(ui::Page *host)
{
    MailProvider &provider = _provider;
    MessageCache &cache = _cache;
    // Each call adds one more handler per signal, so calling it twice for a host pushes two
    // screens per request. The handlers end with host, and provider and cache are captured by
    // reference, so both must outlive it.
    connect(this, &MessageDetailView::composeRequested, host, [host, &provider](const ComposeRequest &request) {
        if (ui::PageStack *pages = host->stack())
            pages->push(new ComposeScreen(
                provider, {request.initialTo, request.initialSubject, request.initialBody, request.accountEmail}));
    });
    connect(this, &MessageDetailView::chatRequested, host, [host, &provider, &cache](const ChatRequest &request) {
        if (ui::PageStack *pages = host->stack())
            pages->push(new ChatViewScreen(provider, cache, request.accountEmail, request.contactEmail,
                                           request.contactName));
    });
}
