#include "services/mail_provider.h"

#include "services/mail_service.h"
#include "services/message_cache.h"
#include "services/sentences.h"

#include <QPointer>

using mailproto::Folder;

// ---- new mail ----

QCoro::Task<> MailProvider::_startLiveUpdates(std::shared_ptr<AccountSession> s, QString password)
{
    QPointer<MailProvider> self(this);  // runs detached from the sign-in that started it
    DetachedWork work(this);
    std::shared_ptr<MailService> live = _serviceFactory();
    s->liveConnecting = live;
    bool connected = false;
    try {
        co_await live->connect(s->email, password);
        connected = true;
    } catch (...) {
        // The account works without polling until it is connected again.
    }
    // Signed in or failed, it is no longer opening (unless a later sign-in put its own there).
    if (s->liveConnecting == live)
        s->liveConnecting.reset();
    if (!connected)
        co_return;
    try {
        if (!self || _session(s->email) != s) {
            // Signed out or replaced while connecting: nothing may poll for it any more.
            co_await live->disconnect();
            co_return;
        }
        s->liveService = live;
        const QString path = live->selectedMailbox() ? live->selectedMailbox()->path : QStringLiteral("INBOX");
        const QString email = s->email;
        // Named, not a temporary inside the co_await: GCC 12 destroys such temporaries twice.
        MailService::NewMessageCallback onNewMessage = [self, email, path](const mailproto::ReceivedMessage &m) {
            if (self)
                self->_enqueueNewMail(NewMail{email, path, m});
        };
        co_await live->startLiveUpdates(std::move(onNewMessage));
    } catch (...) {
        // As above: no polling until the account is connected again.
    }
}

QCoro::Task<> MailProvider::_onNewMailArrived(QString email, QString path, mailproto::ReceivedMessage message)
{
    QPointer<MailProvider> self(this);  // runs detached, started by the polling connection
    DetachedWork work(this);
    CachedMessagePtr record;
    try {
        record = std::make_shared<const CachedMessage>(CachedMessage::fromMimeMessage(email, path, message));
        QList<CachedMessagePtr> batch;
        batch.append(record);
        co_await _cache.saveAll(batch);
    } catch (...) {
        co_return;
    }
    if (!self)
        co_return;
    const bool moved = co_await _applyRules(email, path, record);
    if (!self)
        co_return;

    if (onNewMail)
        onNewMail(record);
    const auto listeners = _chatListeners;
    for (const auto &[id, callback] : listeners)
        callback(record);

    // Only into the list of its own folder (or the merged inboxes), and never twice: a load
    // just before may already list it, and then the fresh record takes that place. One a rule
    // moved leaves the place a load gave it.
    if (moved) {
        if (const int listed = _indexOfSame(*record); listed >= 0) {
            QList<CachedMessagePtr> list = _messages;
            list.removeAt(listed);
            _messages = list;
            _notify();
        }
    } else if (_shown && (_shown->unified || (_shown->email == email && _shown->path == path))) {
        QList<CachedMessagePtr> list = _messages;
        const int listed = _indexOfSame(*record);
        if (listed >= 0)
            list[listed] = record;
        else
            list.prepend(record);
        _messages = list;
        _notify();
    }
    _refreshUnreadCountsLater();
}

// Arrivals are handled one after another in the order the polling reported them (UID order),
// so that each goes through the rules and reaches the list in that order.
void MailProvider::_enqueueNewMail(NewMail mail)
{
    _newMail.append(std::move(mail));
    if (!_handlingNewMail)
        _drainNewMail();
}

QCoro::Task<> MailProvider::_drainNewMail()
{
    QPointer<MailProvider> self(this);  // runs detached
    DetachedWork work(this);
    _handlingNewMail = true;
    while (!_newMail.isEmpty()) {
        NewMail next = _newMail.takeFirst();
        co_await _onNewMailArrived(next.email, next.path, next.message);
        if (!self)
            co_return;
    }
    _handlingNewMail = false;
}

int MailProvider::addChatListener(MessageCallback callback)
{
    const int id = _nextListenerId++;
    _chatListeners.append({id, std::move(callback)});
    return id;
}

void MailProvider::removeChatListener(int id)
{
    for (int i = 0; i < _chatListeners.size(); ++i) {
        if (_chatListeners[i].first == id) {
            _chatListeners.removeAt(i);
            return;
        }
    }
}

QCoro::Task<> MailProvider::syncAccountForChat(QString email)
{
    const auto s = _session(email);
    if (!s)
        co_return;
    const QList<Folder> folders = s->mailboxes();
    for (const auto &f : folders) {
        if (!f.isInbox && !f.isSent)
            continue;
        try {
            FolderPage page = co_await s->service->fetchFolder(f);
            page.folder.path = f.path;
            co_await _storePage(email, std::move(page), std::nullopt);
        } catch (...) {
            // The next folder is still synced.
        }
    }
}

// ---- sending ----

QCoro::Task<std::optional<QString>> MailProvider::sendMail(QString body, std::optional<QString> bodyHtml,
                                                           std::optional<QByteArray> logoBytes,
                                                           std::optional<QString> logoCid,
                                                           std::optional<QString> logoFilename, QString subject,
                                                           QString to)
{
    const auto s = _currentEmail ? _session(*_currentEmail) : nullptr;
    if (!s)
        throw MailConnectionException(sentences::kNoSession);
    co_return co_await s->service->send(body, *_currentEmail, subject, to, bodyHtml, logoBytes, logoCid,
                                        logoFilename);
}

QCoro::Task<std::optional<QString>> MailProvider::sendMailFrom(QString accountEmail, QString body, QString subject,
                                                               QString to, std::optional<QString> bodyHtml,
                                                               std::optional<QByteArray> logoBytes,
                                                               std::optional<QString> logoCid,
                                                               std::optional<QString> logoFilename)
{
    const auto s = _session(accountEmail);
    if (!s)
        throw MailConnectionException(sentences::kAccountNotConnected);
    co_return co_await s->service->send(body, accountEmail, subject, to, bodyHtml, logoBytes, logoCid, logoFilename);
}
