/*
 * Shows one cached message: an optional authentication warning, the subject, the other party, the
 * date, up to two suggestions and an unsubscribe button, then the body read from the cache. The
 * rule functions take only a CachedMessage and derive the header lines, the suggestions and the
 * compose and chat requests from it. The constructor builds the actions, the header and the scroll
 * area, then shows the bodies the record already holds or starts loadBody, whose result ends in
 * showBody or showNoContent; either path ends with bodyShown. current() and messageHost() let
 * actions reach the provider's live record and a page that outlives the view. MessageScreen shows
 * the same view on its own page, with the buttons on its title bar.
 */
#include "screens/mail/message_detail_view.h"

#include "platform/date_format.h"
#include "platform/url_opener.h"
#include "services/mail_provider.h"
#include "services/message_cache.h"
#include "services/sentences.h"
#include "theme/app_theme.h"
#include "ui/content/message_body_view.h"
#include "ui/controls/buttons.h"
#include "ui/controls/chips.h"
#include "ui/controls/glow_icon_button.h"
#include "ui/controls/icon_label.h"
#include "ui/controls/spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace {

// 86 400 000 ms. Ages are counted in whole days of this length, not in calendar days.
constexpr qint64 kDayMillis = 24 * 60 * 60 * 1000;
// The spinner waits this long: a body read from the cache usually arrives before it.
constexpr int kSpinnerDelayMs = 200;

QLabel *selectableLabel(const QString &text, int pixelSize, QWidget *parent, bool bold = false)
{
    // Word-wrapped and selectable by mouse only, not by keyboard. The size is set in pixels rather
    // than in points.
    auto *label = new QLabel(text, parent);
    // Subjects and addresses come from outside: never markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setCursor(Qt::IBeamCursor);
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    label->setFont(f);
    return label;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    // The style sheet draws the line through this property; the frame itself draws nothing.
    line->setProperty("divider", true);
    line->setFrameShape(QFrame::NoFrame);
    return line;
}

bool sameMessage(const CachedMessage &a, const CachedMessage &b)
{
    // Two records, even separate copies, are the same message when the uid, the mailbox path and
    // the account all match.
    return a.uid == b.uid && a.mailboxPath == b.mailboxPath && a.accountEmail == b.accountEmail;
}

}  // namespace

// ---- warning banner and suggestions ----

PhishingWarningBanner::PhishingWarningBanner(const QString &warning, QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("PhishingWarningBanner"));
    setAttribute(Qt::WA_StyledBackground);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    auto *icon = new ui::IconLabel(
        ui::glyphIcon(ui::Glyph::Warning, theme::liveColor(&theme::ColorScheme::onErrorContainer)), 22, this);
    row->addWidget(icon, 0, Qt::AlignTop);
    _text = selectableLabel(warning, 14, this);
    row->addWidget(_text, 1);
}

QString PhishingWarningBanner::warning() const
{
    return _text->text();
}

GlassSuggestionsPanel::GlassSuggestionsPanel(const QList<Suggestion> &suggestions, QWidget *parent)
    : ui::GlassPanel(parent), _suggestions(suggestions), _chips(new ui::ChipGroup(this))
{
    setObjectName(QStringLiteral("GlassSuggestionsPanel"));
    auto *inside = new QVBoxLayout(this);
    inside->setContentsMargins(12, 12, 12, 12);
    _chips->setSelectable(false);
    // Chips are added in the order of the suggestions, so a chip's index is its suggestion's
    // index.
    for (const Suggestion &s : suggestions)
        _chips->addChip(s.label, ui::glyphIcon(s.icon, theme::liveColor(&theme::ColorScheme::primary)));
    inside->addWidget(_chips);
    connect(_chips, &ui::ChipGroup::chipActivated, this, [this](int index) {
        if (index >= 0 && index < _suggestions.size())
            Q_EMIT suggestionTapped(_suggestions[index].onTap);
    });
}

// ---- the rules ----

bool MessageDetailView::_isSentByMe(const CachedMessage &message)
{
    // The comparison ignores case; two empty addresses also count as sent by me.
    return message.fromEmail.compare(message.accountEmail, Qt::CaseInsensitive) == 0;
}

QString MessageDetailView::fromLine(const CachedMessage &message)
{
    // Name <address> when there is a name, the bare address when there is not, and kUnknownSender
    // when both are empty.
    if (!message.fromName.isEmpty())
        return message.fromName + QStringLiteral(" <") + message.fromEmail + QLatin1Char('>');
    if (!message.fromEmail.isEmpty())
        return message.fromEmail;
    return sentences::kUnknownSender;
}

QString MessageDetailView::toLine(const CachedMessage &message)
{
    if (!message.toName.isEmpty())
        return message.toName + QStringLiteral(" <") + message.toEmail + QLatin1Char('>');
    return message.toEmail;
}

QString MessageDetailView::partyLine(const CachedMessage &message)
{
    const QString to = toLine(message);
    // For one's own sent mail the line names the recipient; with no recipient it falls back to the
    // sender's line.
    if (_isSentByMe(message) && !to.isEmpty())
        return QStringLiteral("Para: ") + to;
    return fromLine(message);
}

QString MessageDetailView::otherPartyEmail(const CachedMessage &message)
{
    // The recipient for one's own mail, the sender otherwise; replies and chats go to this
    // address.
    return _isSentByMe(message) ? message.toEmail : message.fromEmail;
}

QString MessageDetailView::otherPartyName(const CachedMessage &message)
{
    return _isSentByMe(message) ? message.toName : message.fromName;
}

QList<Suggestion> MessageDetailView::_buildSuggestions(const CachedMessage &message, qint64 nowMillis)
{
    const bool unread = !message.isSeen;
    const bool mine = _isSentByMe(message);
    std::optional<qint64> ageDays;
    // Example: a message sent 3 days and 5 hours ago gives 3, and one sent 47 hours ago gives 1,
    // so the read suggestion needs at least 48 hours. A future date never gives an age over one.
    if (message.dateMillis != 0)
        ageDays = (nowMillis - message.dateMillis) / kDayMillis;  // whole days, truncated
    QList<Suggestion> out;
    // Three rules, checked in this order: reply to unread received mail, mark as read after more
    // than a day unread, archive read received mail.
    if (!mine && unread)
        out.append({ui::Glyph::Reply, QStringLiteral("Responder ahora"), Suggestion::Action::Reply});
    if (unread && ageDays && *ageDays > 1)
        out.append({ui::Glyph::MarkRead,
                    QStringLiteral("Sin leer hace ") + QString::number(*ageDays) + QStringLiteral(" días · marcar leído"),
                    Suggestion::Action::MarkRead});
    if (!mine && !unread)
        out.append({ui::Glyph::Archive, QStringLiteral("¿Ya lo resolviste? Archivar"), Suggestion::Action::Archive});
    // Reply and archive never meet, since one needs unread and the other read, so at most two come
    // out anyway. Example: an unread received message 3 days old gives Responder ahora and Sin
    // leer hace 3 días · marcar leído.
    return out.mid(0, 2);
}

ComposeRequest MessageDetailView::replyRequest(const CachedMessage &message)
{
    ComposeRequest request;
    const QString to = otherPartyEmail(message);
    // Left unset when the other party has no address, so the compose screen gets no recipient.
    if (!to.isEmpty())
        request.initialTo = to;
    request.initialSubject = QStringLiteral("Re: ") + message.subject;
    request.accountEmail = message.accountEmail;
    return request;
}

QString MessageDetailView::forwardBlock(const CachedMessage &message)
{
    const QString sender = message.fromName.isEmpty()
                               ? message.fromEmail
                               : message.fromName + QStringLiteral(" <") + message.fromEmail + QLatin1Char('>');
    // Two line breaks come first, leaving room above the block. A message with no plain text ends
    // right after the subject line.
    return QStringLiteral("\n\n---------- Mensaje reenviado ----------\nDe: ") + sender + QStringLiteral("\nAsunto: ") +
           message.subject + QStringLiteral("\n\n") + message.plainText.value_or(QString());
}

ComposeRequest MessageDetailView::forwardRequest(const CachedMessage &message)
{
    ComposeRequest request;
    request.initialSubject = QStringLiteral("Fwd: ") + message.subject;
    request.initialBody = forwardBlock(message);
    request.accountEmail = message.accountEmail;
    return request;
}

std::optional<ChatRequest> MessageDetailView::chatRequest(const CachedMessage &message)
{
    const QString contact = otherPartyEmail(message);
    if (contact.isEmpty())
        return std::nullopt;
    return ChatRequest{message.accountEmail, contact, otherPartyName(message)};
}

QDateTime MessageDetailView::tomorrowMorning(const QDateTime &now)
{
    // The next calendar day's 09:00 as the clock on the wall shows it: adding 24 hours to
    // today's 09:00 lands at 08:00 or 10:00 on the day the clocks change.
    return QDateTime(now.toLocalTime().date().addDays(1), QTime(9, 0), Qt::LocalTime);
}

std::optional<QUrl> MessageDetailView::unsubscribeTarget(const CachedMessage &message)
{
    const std::optional<QString> &text = message.unsubscribeUrl ? message.unsubscribeUrl : message.unsubscribeMailto;
    if (!text)
        return std::nullopt;
    return platform::parseUri(*text);
}

// ---- the view ----

MessageDetailView::MessageDetailView(MailProvider &provider, MessageCache &cache, CachedMessagePtr message,
                                     bool standalone, QWidget *parent)
    : QWidget(parent), _provider(provider), _cache(cache), _message(std::move(message)), _standalone(standalone)
{
    setObjectName(QStringLiteral("MessageDetailView"));
    setAttribute(Qt::WA_StyledBackground);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Built in both modes: embedded, they go in the row below; standalone, MessageScreen moves
    // them to its title bar.
    buildActions();
    if (!_standalone) {
        auto *row = new QWidget(this);
        row->setObjectName(QStringLiteral("messageActions"));
        auto *buttons = new QHBoxLayout(row);
        buttons->setContentsMargins(8, 4, 12, 4);
        buttons->setSpacing(2);
        buttons->addStretch(1);
        for (ui::GlowIconButton *b : std::as_const(_buttons))
            buttons->addWidget(b);
        column->addWidget(row);
        column->addWidget(divider(this));
        // Keys while the pane has the focus; the standalone screen covers its title bar too.
        addKeys(this);
    }
    buildContent();
    column->addWidget(_scroll, 1);
    // Focus given to the view goes to the scroll area, so the scrolling keys act on the body.
    setFocusProxy(_scroll);

    // Bodies already on the record show at once, with no spinner. Otherwise the read runs on its
    // own, and the view fills in when it returns.
    if (const auto bodies = _message->bodies())
        showBody(bodies);
    else
        loadBody();
}

MessageDetailView::~MessageDetailView()
{
    // Deletes the shortcuts addKeys put on other widgets. A QPointer already nulled by that
    // widget's own deletion deletes nothing.
    for (const QPointer<QShortcut> &key : std::as_const(_scopeKeys))
        delete key.data();
}

void MessageDetailView::buildContent()
{
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("messageScroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    // The body keeps wide newsletters in its own horizontal scroll bar.
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The vertical bar floats over the content's right margin instead of taking its width:
    // a bar that appears once the body is in would narrow the column and lay the body out
    // a second time.
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A child of the scroll area outside any layout, so placeOverlayBar positions it by hand.
    _overlayBar = new QScrollBar(Qt::Vertical, _scroll);
    _overlayBar->setObjectName(QStringLiteral("messageScrollBar"));
    _overlayBar->hide();
    QScrollBar *inner = _scroll->verticalScrollBar();
    connect(inner, &QScrollBar::rangeChanged, _overlayBar, [this, inner](int min, int max) {
        _overlayBar->setRange(min, max);
        _overlayBar->setPageStep(inner->pageStep());
        _overlayBar->setSingleStep(inner->singleStep());
        // Shown only when the content is taller than the view, that is, when the range is not
        // empty.
        _overlayBar->setVisible(max > min);
        placeOverlayBar();
    });
    // The positions sync both ways. setValue emits valueChanged only on a change, so the pair does
    // not loop.
    connect(inner, &QScrollBar::valueChanged, _overlayBar, &QScrollBar::setValue);
    connect(_overlayBar, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
    _scroll->installEventFilter(this);
    _scroll->setFocusPolicy(Qt::StrongFocus);
    _content = new QWidget;
    _content->setObjectName(QStringLiteral("messageContent"));
    auto *column = new QVBoxLayout(_content);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(8);
    addHeader(column);

    column->addSpacing(4);
    column->addWidget(divider(_content));
    column->addSpacing(8);

    _body = new ui::MessageBodyView(_content);
    _body->hide();
    column->addWidget(_body);
    connect(_body, &ui::MessageBodyView::bodyShown, this, [this] {
        // The flag also stops the delayed spinner from showing once the body is in.
        _spinner->hide();
        _bodyShown = true;
        Q_EMIT bodyShown();
    });
    _noContent = selectableLabel(QString(), 14, _content);
    _noContent->setObjectName(QStringLiteral("messageNoContent"));
    _noContent->setProperty("tone", QStringLiteral("muted"));
    _noContent->hide();
    column->addWidget(_noContent);
    _spinner = new ui::Spinner(28, _content);
    _spinner->hide();
    column->addWidget(_spinner, 0, Qt::AlignHCenter);
    column->addStretch(1);
    _scroll->setWidget(_content);
}

void MessageDetailView::placeOverlayBar()
{
    const int w = _overlayBar->sizeHint().width();
    // Full height at the right edge: a bar 10 px wide in a 400 px scroll area sits at x 390. raise
    // keeps it above the viewport.
    _overlayBar->setGeometry(_scroll->width() - w, 0, w, _scroll->height());
    _overlayBar->raise();
}

bool MessageDetailView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _scroll && event->type() == QEvent::Resize)
        placeOverlayBar();
    return QWidget::eventFilter(watched, event);
}

void MessageDetailView::addHeader(QVBoxLayout *column)
{
    const CachedMessage &m = *_message;
    // Each header part exists only with its data: the banner with an authentication warning, the
    // date when it is nonzero, the panel when there are suggestions, and the button when either
    // unsubscribe header is set.
    if (m.authWarning) {
        _banner = new PhishingWarningBanner(*m.authWarning, _content);
        column->addWidget(_banner);
        column->addSpacing(4);
    }
    _subject = selectableLabel(m.subject, 22, _content, true);
    _subject->setObjectName(QStringLiteral("messageSubject"));
    column->addWidget(_subject);
    _party = selectableLabel(partyLine(m), 14, _content);
    _party->setObjectName(QStringLiteral("messageParty"));
    column->addWidget(_party);
    if (m.dateMillis != 0) {
        _date = selectableLabel(platform::formatDate(m.dateMillis, platform::DatePattern::DayMonthYearTime), 12,
                                _content);
        _date->setObjectName(QStringLiteral("messageDate"));
        _date->setProperty("tone", QStringLiteral("muted"));
        column->addWidget(_date);
    }
    // Computed once, at construction: reading or marking the message while it is open does not
    // change them.
    const QList<Suggestion> suggestions = _buildSuggestions(m, QDateTime::currentMSecsSinceEpoch());
    if (!suggestions.isEmpty()) {
        column->addSpacing(4);
        _suggestions = new GlassSuggestionsPanel(suggestions, _content);
        connect(_suggestions, &GlassSuggestionsPanel::suggestionTapped, this, &MessageDetailView::runSuggestion);
        column->addWidget(_suggestions);
    }
    if (m.unsubscribeUrl || m.unsubscribeMailto) {
        _unsubscribeButton = ui::makeButton(
            QStringLiteral("Cancelar suscripción"), ui::ButtonStyle::Outlined, _content,
            ui::glyphIcon(ui::Glyph::Unsubscribe, theme::liveColor(&theme::ColorScheme::primary)));
        _unsubscribeButton->setObjectName(QStringLiteral("messageUnsubscribe"));
        connect(_unsubscribeButton, &QPushButton::clicked, this, &MessageDetailView::_unsubscribe);
        column->addSpacing(4);
        column->addWidget(_unsubscribeButton, 0, Qt::AlignLeft);
    }
}

QCoro::Task<> MessageDetailView::loadBody()
{
    QPointer<MessageDetailView> self(this);
    // A body that comes within 200 ms never shows the spinner. The timer belongs to the view, so
    // it is cancelled with it.
    QTimer::singleShot(kSpinnerDelayMs, this, [this] {
        if (!_bodyShown)
            _spinner->show();
    });
    MessageCache &cache = _cache;
    const CachedMessagePtr m = _message;
    std::optional<MessageBodies> bodies;
    bool failed = false;
    try {
        bodies = co_await cache.loadBodies(m->accountEmail, m->mailboxPath, m->uid);
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    if (failed) {
        // A thrown read shows kBodyUnreadable; a read that returns nothing goes to showBody, which
        // shows kNoContent.
        showNoContent(sentences::kBodyUnreadable);
        co_return;
    }
    showBody(bodies);
}

void MessageDetailView::showBody(const std::optional<MessageBodies> &bodies)
{
    // A row gone since it was listed reads as a message without text.
    _bodies = bodies.value_or(MessageBodies{});
    const MessageBodies &b = *_bodies;
    // HTML wins over plain text, and a part of only whitespace counts as missing.
    if (b.htmlText && !b.htmlText->trimmed().isEmpty()) {
        _body->show();
        _body->setHtml(*b.htmlText);
    } else if (b.plainText && !b.plainText->trimmed().isEmpty()) {
        // The line breaks that end a text part are not a blank line of the message.
        QString text = *b.plainText;
        // Example: Hola\r\n\r\n becomes Hola; line breaks inside the text stay.
        while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        _body->show();
        _body->setPlainText(text);
    } else {
        showNoContent(sentences::kNoContent);
    }
}

void MessageDetailView::showNoContent(const QString &text)
{
    _spinner->hide();
    _body->hide();
    _noContent->setText(text);
    _noContent->show();
    // Marks the body as shown so the delayed spinner stays hidden, and emits the same signal as
    // the body view's path.
    _bodyShown = true;
    Q_EMIT bodyShown();
}

CachedMessagePtr MessageDetailView::current() const
{
    // First the very record the view was made with, if it is still listed; then a record for the
    // same message, since the provider may have replaced it; else the view's own record, for
    // example after it left the list.
    if (_provider.messages().contains(_message))
        return _message;
    for (const CachedMessagePtr &m : _provider.messages()) {
        if (sameMessage(*m, *_message))
            return m;
    }
    return _message;
}

CachedMessagePtr MessageDetailView::whole() const
{
    // A copy is made only when the record lacks its bodies and the view has read them; otherwise
    // the record itself is returned.
    if (_message->bodiesLoaded || !_bodies)
        return _message;
    return std::make_shared<const CachedMessage>(_message->withBodies(*_bodies));
}

QWidget *MessageDetailView::messageHost() const
{
    // In the wide layout the inbox clears its pane when the message leaves the list, so a
    // message after an action belongs to the page, which outlives the pane.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *page = qobject_cast<ui::Page *>(w))
            return page;
    }
    return window();
}

// ---- the screen ----

MessageScreen::MessageScreen(MailProvider &provider, MessageCache &cache, CachedMessagePtr message, QWidget *parent)
    : ui::Page(parent)
{
    setObjectName(QStringLiteral("MessageScreen"));
    setTitle(QStringLiteral("Rurido"));
    // Standalone: the view gets no action row and no keys of its own; the screen takes both.
    _view = new MessageDetailView(provider, cache, std::move(message), true, this);
    for (ui::GlowIconButton *button : _view->actionButtons()) {
        button->setOnTitleBar(true);
        addTitleWidget(button);
    }
    setContent(_view);
    // The keys work anywhere on the screen, its title bar included.
    _view->addKeyScope(this);
    setFocusProxy(_view);
    _view->openRequestsOn(this);
}

void MessageScreen::resizeEvent(QResizeEvent *event)
{
    ui::Page::resizeEvent(event);
    // Seven buttons, the back arrow and the title share the bar: closer together when the
    // window is at its narrowest.
    const int side = width() < kCompactWidth ? 36 : _view->actionButtons().first()->sizeHint().width();
    for (ui::GlowIconButton *button : _view->actionButtons())
        button->setFixedSize(side, side);
}
