#include "services/mail_service.h"

#include "mailproto/endpoints.h"
#include "mailproto/errors.h"
#include "mailproto/imap_client.h"
#include "services/mail_service_internal.h"
#include "services/sentences.h"

#include <QCoroSignal>
#include <QDeadlineTimer>
#include <QPointer>

#include <chrono>

using namespace std::chrono_literals;
using namespace mail_service_internal;
using mailproto::FetchedMessage;
using mailproto::Folder;
using mailproto::ImapClient;
using mailproto::ReceivedMessage;

namespace {

constexpr std::chrono::milliseconds kSendTimeout = 30s;
constexpr std::chrono::milliseconds kPollPeriod = 10s;

bool isTimeout(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const mailproto::TimeoutError &) {
        return true;
    } catch (...) {
        return false;
    }
}

QList<Folder> selectable(QList<Folder> folders)
{
    folders.removeIf([](const Folder &f) { return !f.isSelectable(); });
    return folders;
}

}  // namespace

// --- error -----------------------------------------------------------------------------

MailConnectionException::MailConnectionException(QString message)
    : _message(std::move(message)), _utf8(_message.toUtf8())
{
}

QString errorText(const std::exception_ptr &error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const MailConnectionException &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Error desconocido.");
    }
}

// --- connection ----------------------------------------------------------------------------

MailService::MailService(QObject *parent) : QObject(parent), _pollPeriod(kPollPeriod), _sendTimeout(kSendTimeout) {}

MailService::~MailService()
{
    // Requests may still be unwinding inside the clients: they end first, then the clients go.
    if (_opening)
        _opening->retire();
    if (_client)
        _client->retire();
}

QString MailService::guessMailHost(const QString &email)
{
    return mailproto::guessMailHost(email);
}

std::shared_ptr<MailService> MailService::_keepAlive()
{
    return weak_from_this().lock();
}

bool MailService::isConnected() const
{
    return _client && _client->isConnected();
}

void MailService::_requireAccount() const
{
    if (!_email || !_password)
        throw MailConnectionException(sentences::kNoSession);
}

void MailService::_replaceClient(ImapClient *client)
{
    if (_client && _client != client)
        _client->retire();
    _client = client;
}

// Opening and signing in are one step with one limit.
QCoro::Task<ImapClient *> MailService::_openSignedIn(QString email, QString password)
{
    auto *client = new ImapClient(mailproto::imapEndpoint(guessMailHost(email)));
    _opening = client;
    try {
        const QDeadlineTimer signIn(kStepTimeout);
        co_await client->connectToServer(remaining(signIn));
        co_await client->login(email, password, remaining(signIn));
    } catch (...) {
        if (_opening == client)
            _opening = nullptr;
        client->retire();
        throw;
    }
    if (_opening != client) {
        // Closed by disconnect() while it signed in.
        client->retire();
        throw mailproto::ConnectionError("disconnected");
    }
    _opening = nullptr;
    co_return client;
}

QCoro::Task<> MailService::connect(QString email, QString password)
{
    const auto self = _keepAlive();
    const QString host = guessMailHost(email);
    ImapClient *client = nullptr;
    std::optional<qint64> validity;
    try {
        client = co_await _openSignedIn(email, password);
        // Still opening until it is the service's client: disconnect() closes it here too.
        _opening = client;
        QList<Folder> listed = co_await client->listFolders(kStepTimeout);
        const QList<Folder> folders = selectable(std::move(listed));
        _mailboxes = folders;
        Folder inbox = co_await client->selectInbox(folders, kStepTimeout);
        _selectedMailbox = inbox;
        validity = inbox.uidValidity;
        if (_opening != client)
            throw mailproto::ConnectionError("disconnected");
        _opening = nullptr;
    } catch (...) {
        const bool timedOut = isTimeout(std::current_exception());
        if (client && _opening == client)
            _opening = nullptr;
        if (client)
            client->retire();
        throw MailConnectionException(timedOut ? sentences::connectTimedOut(host) : sentences::connectFailed(host));
    }
    _email = email;
    _password = password;
    _polledValidity = validity;
    _replaceClient(client);
}

QCoro::Task<> MailService::disconnect()
{
    stopLiveUpdates();
    // No LOGOUT: the socket just closes. Requests still waiting on it fail at once, and the
    // client goes once they have unwound.
    if (_opening) {
        ImapClient *opening = std::exchange(_opening, nullptr);
        opening->close();
    }
    if (_client)
        std::exchange(_client, nullptr)->retire();
    _email.reset();
    _password.reset();
    _mailboxes = QList<Folder>();
    _selectedMailbox.reset();
    co_return;
}

// The live connection. One that is gone, or that `failed` on the first request of an
// operation, is signed in again; operations that need it meanwhile wait for that one
// sign-in and share its outcome.
QCoro::Task<ImapClient *> MailService::_session(ImapClient *failed, bool *reopened)
{
    *reopened = false;
    if (!_email || !_password)
        throw mailproto::ConnectionError("no session");
    if (_client && _client != failed && _client->isConnected())
        co_return _client;
    if (_reopening) {
        auto finished = qCoro(this, &MailService::reopenFinished);
        co_await finished;
        if (!_client || !_client->isConnected())
            throw mailproto::ConnectionError("could not sign in again");
        co_return _client;
    }
    _reopening = true;
    ImapClient *fresh = nullptr;
    std::exception_ptr error;
    try {
        fresh = co_await _openSignedIn(*_email, *_password);
    } catch (...) {
        error = std::current_exception();
    }
    _reopening = false;
    if (fresh && !_email) {
        // Disconnected while signing in again.
        fresh->retire();
        fresh = nullptr;
        error = std::make_exception_ptr(mailproto::ConnectionError("disconnected"));
    }
    if (fresh)
        _replaceClient(fresh);
    Q_EMIT reopenFinished();
    if (error)
        std::rethrow_exception(error);
    *reopened = true;
    if (!_pendingCopies.empty())
        QCoro::connect(_settleSentCopies(), this, [] {});
    co_return fresh;
}

// Operations share the connection's selected folder: one whose SELECT came between another's
// SELECT and its FETCH, STORE or MOVE would turn those to its own folder (a page of the inbox
// stored as another folder's, a flag set on another message). So a folder operation holds the
// turn from its SELECT to its last request, and the others wait for it in order, within the
// time of their first step.
QCoro::Task<std::shared_ptr<MailService::FolderTurn>> MailService::_folderTurn(QDeadlineTimer deadline)
{
    if (!_folderTurnHeld) {
        _folderTurnHeld = true;
        co_return std::make_shared<FolderTurn>(this);
    }
    const quint64 ticket = ++_lastFolderTurnTicket;
    _folderTurnQueue.push_back(ticket);
    for (;;) {
        auto turnPassed = qCoro(this, &MailService::folderTurnPassed, remaining(deadline));
        const std::optional<quint64> passed = co_await turnPassed;
        if (_folderTurnGranted == ticket) {
            _folderTurnGranted.reset();
            co_return std::make_shared<FolderTurn>(this);
        }
        if (!passed && deadline.hasExpired()) {
            _folderTurnQueue.erase(std::find(_folderTurnQueue.begin(), _folderTurnQueue.end(), ticket));
            throw mailproto::TimeoutError("waited too long for the connection");
        }
    }
}

void MailService::_passFolderTurn()
{
    if (_folderTurnQueue.empty()) {
        _folderTurnHeld = false;
        return;
    }
    // The next in line resumes from the event loop, never inside the ending operation.
    const quint64 next = _folderTurnQueue.front();
    _folderTurnQueue.pop_front();
    _folderTurnGranted = next;
    QMetaObject::invokeMethod(this, [this, next] { Q_EMIT folderTurnPassed(next); }, Qt::QueuedConnection);
}

// The first request of every folder operation: the folder selected on a live connection,
// with the folder turn. A connection that looked open but turns out dead (the server closed
// it while nothing was asked) is signed in again once.
QCoro::Task<MailService::Selection> MailService::_selected(Folder folder)
{
    return _selected(std::move(folder), QDeadlineTimer(kStepTimeout));
}

QCoro::Task<MailService::Selection> MailService::_selected(Folder folder, QDeadlineTimer deadline)
{
    std::shared_ptr<FolderTurn> turn = co_await _folderTurn(deadline);
    ImapClient *failed = nullptr;
    for (;;) {
        bool reopened = false;
        ImapClient *client = co_await _session(failed, &reopened);
        try {
            Folder done = co_await client->selectFolder(folder, remaining(deadline));
            co_return Selection{client, done, turn};
        } catch (const mailproto::ConnectionError &) {
            if (reopened || failed)
                throw;
            failed = client;
        }
    }
}
