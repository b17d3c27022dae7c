#include "services/mail_service.h"

#include "mailproto/endpoints.h"
#include "mailproto/errors.h"
#include "mailproto/imap_client.h"
#include "mailproto/mime.h"
#include "mailproto/smtp_client.h"
#include "services/sentences.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QDeadlineTimer>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <chrono>
#include <limits>

using namespace std::chrono_literals;
using mailproto::FetchedMessage;
using mailproto::Folder;
using mailproto::ImapClient;
using mailproto::ReceivedMessage;

namespace {

constexpr std::chrono::milliseconds kStepTimeout = 15s;
constexpr std::chrono::milliseconds kSendTimeout = 30s;
constexpr std::chrono::milliseconds kPollPeriod = 10s;

const char *const kFullItems = "(UID FLAGS RFC822.SIZE BODY.PEEK[])";
const char *const kUidItems = "(UID)";

std::optional<Folder> firstFolder(const QList<Folder> &folders, bool Folder::*flag)
{
    for (const Folder &f : folders)
        if (f.*flag)
            return f;
    return std::nullopt;
}

// What is left of a step's time, never zero (a zero limit would fail before trying).
std::chrono::milliseconds remaining(const QDeadlineTimer &deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
    return std::max<std::chrono::milliseconds>(left, 1ms);
}

ReceivedMessage toReceived(const FetchedMessage &fetched)
{
    ReceivedMessage message = mailproto::parseMessage(fetched.raw);
    message.uid = fetched.uid;
    message.flags = fetched.flags;
    message.size = fetched.size > 0 ? fetched.size : fetched.raw.size();
    return message;
}

// Parsing a page of large messages takes long enough to be felt in the window; it runs on
// its own small pool (the global one may be busy with other work).
QThreadPool *parsePool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(qBound(1, QThread::idealThreadCount(), 4));
        return p;
    }();
    return pool;
}

struct ParseItem {
    const FetchedMessage *fetched = nullptr;
    ReceivedMessage parsed;
};

QCoro::Task<QList<ReceivedMessage>> parseAll(QList<FetchedMessage> fetched)
{
    QList<ReceivedMessage> out;
    out.reserve(fetched.size());
    if (fetched.size() < 4) {
        for (const FetchedMessage &m : fetched)
            out.append(toReceived(m));
        co_return out;
    }
    QList<ParseItem> items(fetched.size());
    for (qsizetype i = 0; i < fetched.size(); ++i)
        items[i].fetched = &fetched[i];
    // Named future: temporaries inside a co_await expression are miscompiled by some GCC releases.
    QFuture<void> done = QtConcurrent::map(parsePool(), items, [](ParseItem &item) {
        item.parsed = toReceived(*item.fetched);
    });
    co_await done;
    for (ParseItem &item : items)
        out.append(std::move(item.parsed));
    co_return out;
}

// The Message-ID of a message built here, as the header carries it.
QString messageIdOf(const QByteArray &raw)
{
    const std::optional<QByteArray> id = mailproto::parseMessage(raw).firstHeader("Message-ID");
    return id ? QString::fromLatin1(id->trimmed()) : QString();
}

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

}  // namespace

// What the step a send failed at says about the failure, in the user's words. Once the
// message went (the Message step), a time-out or a lost connection leaves its fate unknown.
QString sendFailureSentence(const std::exception_ptr &error, mailproto::SmtpStage stage, const QString &host,
                            const QString &from, const QString &to)
{
    using mailproto::SmtpStage;
    try {
        std::rethrow_exception(error);
    } catch (const mailproto::TimeoutError &) {
        return stage == SmtpStage::Message ? sentences::kSendUnconfirmed : sentences::kSendTimedOut;
    } catch (const mailproto::CertificateError &) {
        return sentences::sendCertificateRefused(host);
    } catch (const mailproto::Utf8AddressRefused &) {
        return sentences::sendAddressNeedsUtf8(stage == SmtpStage::Sender ? from.trimmed() : to.trimmed());
    } catch (const mailproto::InvalidAddressError &) {
        return stage == SmtpStage::Sender ? sentences::kSendSenderInvalid
                                          : sentences::sendRecipientInvalid(to.trimmed());
    } catch (const mailproto::CommandFailed &) {
        switch (stage) {
        case SmtpStage::Authenticating:
            return sentences::sendLoginRefused(host);
        case SmtpStage::Sender:
            return sentences::kSendSenderRefused;
        case SmtpStage::Recipient:
            return sentences::sendRecipientRefused(to.trimmed());
        case SmtpStage::Data:
        case SmtpStage::Message:
            return sentences::kSendMessageRefused;
        default:
            return sentences::kSendServerRefused;
        }
    } catch (const mailproto::ConnectionError &) {
        if (stage == SmtpStage::Connecting)
            return sentences::sendConnectFailed(host);
        return stage == SmtpStage::Message ? sentences::kSendUnconfirmed : sentences::kSendConnectionLost;
    } catch (const mailproto::ProtocolError &) {
        if (stage == SmtpStage::Authenticating)
            return sentences::sendNoLoginMethod(host);
        return stage == SmtpStage::Message ? sentences::kSendUnconfirmed : sentences::kSendUnexpectedAnswer;
    } catch (...) {
        return sentences::kSendUnexpectedAnswer;
    }
}

namespace {

QList<Folder> selectable(QList<Folder> folders)
{
    folders.removeIf([](const Folder &f) { return !f.isSelectable(); });
    return folders;
}

// The client an operation started with; an operation that finds the service disconnected
// or its connection replaced between its steps stops there.
void requireSame(ImapClient *current, const QPointer<ImapClient> &client)
{
    if (!client || current != client.data())
        throw mailproto::ConnectionError("disconnected");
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

// Held by a folder operation from its SELECT to its last request; passed on when the last
// copy goes.
class MailService::FolderTurn {
public:
    explicit FolderTurn(MailService *service) : _service(service) {}
    ~FolderTurn() { _service->passFolderTurn(); }
    FolderTurn(const FolderTurn &) = delete;
    FolderTurn &operator=(const FolderTurn &) = delete;

private:
    MailService *_service;  // kept alive by the operation that holds the turn
};

struct MailService::Selection {
    ImapClient *client = nullptr;
    Folder folder;
    std::shared_ptr<FolderTurn> turn;
};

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

std::shared_ptr<MailService> MailService::keepAlive()
{
    return weak_from_this().lock();
}

bool MailService::isConnected() const
{
    return _client && _client->isConnected();
}

void MailService::requireAccount() const
{
    if (!_email || !_password)
        throw MailConnectionException(sentences::kNoSession);
}

void MailService::replaceClient(ImapClient *client)
{
    if (_client && _client != client)
        _client->retire();
    _client = client;
}

// Opening and signing in are one step with one limit.
QCoro::Task<ImapClient *> MailService::openSignedIn(QString email, QString password)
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
    const auto self = keepAlive();
    const QString host = guessMailHost(email);
    ImapClient *client = nullptr;
    std::optional<qint64> validity;
    try {
        client = co_await openSignedIn(email, password);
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
    replaceClient(client);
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
QCoro::Task<ImapClient *> MailService::session(ImapClient *failed, bool *reopened)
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
        fresh = co_await openSignedIn(*_email, *_password);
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
        replaceClient(fresh);
    Q_EMIT reopenFinished();
    if (error)
        std::rethrow_exception(error);
    *reopened = true;
    if (!_pendingCopies.empty())
        QCoro::connect(settleSentCopies(), this, [] {});
    co_return fresh;
}

// Operations share the connection's selected folder: one whose SELECT came between another's
// SELECT and its FETCH, STORE or MOVE would turn those to its own folder (a page of the inbox
// stored as another folder's, a flag set on another message). So a folder operation holds the
// turn from its SELECT to its last request, and the others wait for it in order, within the
// time of their first step.
QCoro::Task<std::shared_ptr<MailService::FolderTurn>> MailService::folderTurn(QDeadlineTimer deadline)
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

void MailService::passFolderTurn()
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
QCoro::Task<MailService::Selection> MailService::selected(Folder folder)
{
    return selected(std::move(folder), QDeadlineTimer(kStepTimeout));
}

QCoro::Task<MailService::Selection> MailService::selected(Folder folder, QDeadlineTimer deadline)
{
    std::shared_ptr<FolderTurn> turn = co_await folderTurn(deadline);
    ImapClient *failed = nullptr;
    for (;;) {
        bool reopened = false;
        ImapClient *client = co_await session(failed, &reopened);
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

// --- folder operations -----------------------------------------------------------------------

QCoro::Task<QPointer<ImapClient>> MailService::selectForPage(Folder folder, FolderPage *page)
{
    const Selection selection = co_await selected(folder);
    QPointer<ImapClient> client(selection.client);
    requireSame(_client, client);
    _selectedMailbox = selection.folder;
    page->folder = selection.folder;
    co_return client;
}

QCoro::Task<FolderPage> MailService::fetchFolder(Folder folder)
{
    const auto self = keepAlive();
    requireAccount();
    const QString failure = sentences::loadFailed(folder.name);
    FolderPage result;
    try {
        QCoro::Task<QPointer<ImapClient>> selecting = selectForPage(folder, &result);
        const QPointer<ImapClient> client = co_await std::move(selecting);
        const qint64 first = std::max<qint64>(result.folder.messageCount - kPageSize, 0) + 1;
        QList<FetchedMessage> fetched = co_await client->fetchRange(first, std::nullopt, kStepTimeout);
        result.reachesStart = first == 1;
        result.messages = co_await parseAll(std::move(fetched));
    } catch (...) {
        throw MailConnectionException(failure);
    }
    co_return result;
}

QCoro::Task<FolderPage> MailService::fetchOlder(Folder folder, qint64 belowUid)
{
    const auto self = keepAlive();
    requireAccount();
    const QString failure = sentences::loadFailed(folder.name);
    FolderPage result;
    try {
        QCoro::Task<QPointer<ImapClient>> selecting = selectForPage(folder, &result);
        const QPointer<ImapClient> client = co_await std::move(selecting);
        const QList<qint64> below = co_await client->uidsBelow(belowUid, kStepTimeout);
        requireSame(_client, client);
        const QList<qint64> page = below.mid(std::max<qsizetype>(below.size() - kPageSize, 0));
        result.reachesStart = page.size() == below.size();
        QByteArray fullItems(kFullItems);
        QList<FetchedMessage> fetched = co_await client->uidFetch(page, fullItems, kStepTimeout);
        // A message expunged since the search has no content: it is simply not on the page.
        fetched.removeIf([](const FetchedMessage &m) { return m.raw.isEmpty(); });
        std::stable_sort(fetched.begin(), fetched.end(),
                         [](const FetchedMessage &a, const FetchedMessage &b) { return a.uid < b.uid; });
        result.messages = co_await parseAll(std::move(fetched));
    } catch (...) {
        throw MailConnectionException(failure);
    }
    co_return result;
}

QCoro::Task<> MailService::deleteMessage(Folder folder, qint64 uid)
{
    const auto self = keepAlive();
    requireAccount();
    const std::optional<Folder> trash = firstFolder(_mailboxes, &Folder::isTrash);
    try {
        const Selection selection = co_await selected(folder);
        QList<qint64> uids{uid};
        if (trash && trash->rawPath != folder.rawPath) {
            co_await selection.client->uidMove(uids, *trash, kStepTimeout);
        } else {
            // Stays flagged until the next selection's CLOSE removes it.
            QStringList deleted{QStringLiteral("\\Deleted")};
            co_await selection.client->uidStore(uids, mailproto::FlagChange::Add, deleted, kStepTimeout);
        }
    } catch (const mailproto::NoSuchMessage &) {
        throw StaleMessageException(sentences::kDeleteFailed);
    } catch (...) {
        throw MailConnectionException(sentences::kDeleteFailed);
    }
}

QCoro::Task<std::optional<qint64>> MailService::moveMessageTo(Folder folder, qint64 uid, Folder target)
{
    const auto self = keepAlive();
    requireAccount();
    std::optional<qint64> newUid;
    try {
        const Selection selection = co_await selected(folder);
        QList<qint64> uids{uid};
        const std::optional<mailproto::CopyUid> copied =
            co_await selection.client->uidMove(uids, target, kStepTimeout);
        if (copied) {
            const qsizetype at = copied->sourceUids.indexOf(uid);
            if (at >= 0 && at < copied->destinationUids.size())
                newUid = copied->destinationUids.at(at);
            else if (copied->destinationUids.size() == 1)
                newUid = copied->destinationUids.first();
        }
    } catch (const mailproto::NoSuchMessage &) {
        throw StaleMessageException(sentences::kMoveFailed);
    } catch (...) {
        throw MailConnectionException(sentences::kMoveFailed);
    }
    co_return newUid;
}

QCoro::Task<std::optional<qint64>> MailService::archiveMessage(Folder folder, qint64 uid)
{
    // Checked before the connection, so that an account without an archive folder always
    // hears about that first.
    const std::optional<Folder> archive = firstFolder(_mailboxes, &Folder::isArchive);
    if (!archive)
        throw MailConnectionException(sentences::kNoArchiveFolder);
    co_return co_await moveMessageTo(std::move(folder), uid, *archive);
}

QCoro::Task<> MailService::setSeen(Folder folder, qint64 uid, bool seen)
{
    const auto self = keepAlive();
    requireAccount();
    try {
        const Selection selection = co_await selected(folder);
        QList<qint64> uids{uid};
        QStringList flags{QStringLiteral("\\Seen")};
        co_await selection.client->uidStore(uids, seen ? mailproto::FlagChange::Add : mailproto::FlagChange::Remove,
                                            flags, kStepTimeout);
    } catch (const mailproto::NoSuchMessage &) {
        throw StaleMessageException(sentences::kUpdateFailed);
    } catch (...) {
        throw MailConnectionException(sentences::kUpdateFailed);
    }
}

QCoro::Task<> MailService::emptyFolder(Folder folder)
{
    const auto self = keepAlive();
    requireAccount();
    const QString failure = sentences::emptyFailed(folder.name);
    try {
        const Selection selection = co_await selected(folder);
        co_await selection.client->deleteAllMessages(kStepTimeout);
    } catch (...) {
        throw MailConnectionException(failure);
    }
}

QCoro::Task<QHash<QString, int>> MailService::unreadCounts(QList<Folder> folders)
{
    const auto self = keepAlive();
    requireAccount();
    QHash<QString, int> out;
    try {
        // Its NOOP may announce expunges: never between another operation's SELECT and FETCH.
        const std::shared_ptr<FolderTurn> turn = co_await folderTurn(QDeadlineTimer(kStepTimeout));
        bool reopened = false;
        ImapClient *client = co_await session(nullptr, &reopened);
        const QHash<QByteArray, qint64> counts = co_await client->unseenCounts(folders, kStepTimeout);
        for (const Folder &f : folders)
            if (const auto found = counts.constFind(f.rawPath); found != counts.constEnd())
                out.insert(f.path, int(std::min<qint64>(*found, std::numeric_limits<int>::max())));
    } catch (...) {
        throw MailConnectionException(sentences::kCountFailed);
    }
    co_return out;
}

// --- sending ----------------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> MailService::send(QString body, QString fromName, QString subject, QString to,
                                                      std::optional<QString> bodyHtml,
                                                      std::optional<QByteArray> logoBytes,
                                                      std::optional<QString> logoCid,
                                                      std::optional<QString> logoFilename)
{
    const auto self = keepAlive();
    requireAccount();

    mailproto::OutgoingMessage outgoing;
    outgoing.fromName = fromName;
    outgoing.fromEmail = *_email;
    outgoing.to = to;
    outgoing.subject = subject;
    outgoing.body = body;
    outgoing.bodyHtml = bodyHtml;
    outgoing.logoBytes = logoBytes;
    outgoing.logoCid = logoCid;
    outgoing.logoFilename = logoFilename;
    const QByteArray raw = mailproto::buildMessage(outgoing);

    mailproto::SmtpSubmission submission;
    submission.user = *_email;
    submission.password = *_password;
    submission.from = *_email;
    submission.to = to;
    submission.message = raw;
    const QString host = guessMailHost(*_email);
    const mailproto::Endpoint endpoint = mailproto::smtpEndpoint(host);
    const std::optional<Folder> sentFolder = firstFolder(_mailboxes, &Folder::isSent);

    // The submission first: only a message the server accepted goes to the sent folder, and
    // once it is accepted nothing may report it as unsent.
    mailproto::SmtpStage stage = mailproto::SmtpStage::Sender;
    try {
        co_await mailproto::sendMail(endpoint, submission, _sendTimeout, &stage);
    } catch (...) {
        throw MailConnectionException(sendFailureSentence(std::current_exception(), stage, host, *_email, to));
    }
    if (!sentFolder)
        co_return std::nullopt;

    SentCopy copy{*sentFolder, messageIdOf(raw), raw};
    const CopyOutcome outcome = co_await storeSentCopy(copy, false);
    if (outcome == CopyOutcome::Stored)
        co_return std::nullopt;
    if (outcome == CopyOutcome::NotStored)
        co_return sentences::kSentWithoutCopy;
    _pendingCopies.push_back(std::move(copy));
    co_return sentences::kSentCopyUnconfirmed;
}

// The copy of a sent message in the sent folder. An APPEND that timed out or lost its
// connection may still be stored (the server was only slow, or its answer was lost): before
// it is stored again, the folder is searched for the message's Message-ID on the connection
// opened next. `mayBeStored` says an earlier APPEND of it went unanswered.
QCoro::Task<MailService::CopyOutcome> MailService::storeSentCopy(SentCopy copy, bool mayBeStored)
{
    const auto self = keepAlive();
    const QDeadlineTimer deadline(_sendTimeout);
    QStringList seen{QStringLiteral("\\Seen")};
    ImapClient *failed = nullptr;
    for (int attempt = 0; attempt < 2 && !deadline.hasExpired(); ++attempt) {
        // Held from the search to the APPEND, so that no other operation selects meanwhile.
        std::optional<Selection> lookedIn;
        ImapClient *client = nullptr;
        try {
            if (mayBeStored && !copy.messageId.isEmpty()) {
                Selection selection = co_await selected(copy.folder, deadline);
                lookedIn = std::move(selection);
                client = lookedIn->client;
                QByteArray header("Message-ID");
                const QList<qint64> found =
                    co_await client->uidSearchHeader(header, copy.messageId, remaining(deadline));
                if (!found.isEmpty())
                    co_return CopyOutcome::Stored;
            } else {
                bool reopened = false;
                client = co_await session(failed, &reopened);
            }
        } catch (...) {
            // Not looked at: an unanswered APPEND stays unknown; none sent, nothing stored.
            co_return mayBeStored ? CopyOutcome::Unknown : CopyOutcome::NotStored;
        }
        try {
            co_await client->append(copy.folder, copy.raw, seen, remaining(deadline));
            co_return CopyOutcome::Stored;
        } catch (const mailproto::CommandFailed &) {
            co_return CopyOutcome::NotStored;
        } catch (...) {
            mayBeStored = true;
            failed = client;
        }
    }
    co_return mayBeStored ? CopyOutcome::Unknown : CopyOutcome::NotStored;
}

// Copies whose APPEND went unanswered, looked for once a new connection is open; one that is
// missing is stored then. Only a copy the server refuses is reported.
QCoro::Task<> MailService::settleSentCopies()
{
    const auto self = keepAlive();
    if (_settlingCopies)
        co_return;
    _settlingCopies = true;
    while (!_pendingCopies.empty() && _email) {
        const SentCopy copy = _pendingCopies.front();
        const CopyOutcome outcome = co_await storeSentCopy(copy, true);
        if (outcome == CopyOutcome::Unknown)
            break;  // the next connection tries again
        _pendingCopies.pop_front();
        if (outcome == CopyOutcome::NotStored)
            Q_EMIT sentCopyMissing(sentences::kSentWithoutCopy);
    }
    _settlingCopies = false;
}

// --- polling ---------------------------------------------------------------------------------

QCoro::Task<> MailService::startLiveUpdates(NewMessageCallback onNewMessage)
{
    const auto self = keepAlive();
    if (!_email)
        co_return;
    _liveTimer.reset();
    co_await _checkForNewMail(onNewMessage, true);
    if (!_email)
        co_return;
    _liveTimer = std::make_unique<QTimer>();
    _liveTimer->setInterval(_pollPeriod);
    QObject::connect(_liveTimer.get(), &QTimer::timeout, this, [this, onNewMessage] {
        QCoro::connect(_checkForNewMail(onNewMessage), this, [] {});
    });
    _liveTimer->start();
}

void MailService::stopLiveUpdates()
{
    _liveTimer.reset();
}

QCoro::Task<> MailService::_checkForNewMail(NewMessageCallback onNewMessage, bool isFirstCheck)
{
    const auto self = keepAlive();
    if (!_email || !_selectedMailbox)
        co_return;
    // A tick that comes while a check runs is skipped: the running check has not yet
    // recorded what it found, so a second one would report the same messages again.
    if (_checkRunning)
        co_return;
    _checkRunning = true;
    try {
        bool reopened = false;
        QPointer<ImapClient> client(co_await session(nullptr, &reopened));
        if (!client->selectedFolder()) {
            // Signed in again: the inbox again. A new UIDVALIDITY makes the UIDs seen so far
            // meaningless; the newest is learnt afresh.
            const Folder inbox = co_await client->selectFolder(*_selectedMailbox, kStepTimeout);
            requireSame(_client, client);
            if (inbox.uidValidity != _polledValidity)
                _lastSeenUid.reset();
            _polledValidity = inbox.uidValidity;
        }
        QByteArray uidItems(kUidItems);
        if (isFirstCheck || !_lastSeenUid) {
            // Nothing is reported: the newest UID is only learnt.
            const QList<FetchedMessage> newest = co_await client->uidFetchAbove(std::nullopt, uidItems, kStepTimeout);
            requireSame(_client, client);
            const qint64 highest = newest.isEmpty() ? 0 : newest.last().uid.value_or(0);
            if (highest > 0 && (!_lastSeenUid || *_lastSeenUid < highest))
                _lastSeenUid = highest;
        } else {
            // Every message above the highest UID seen, however many arrived, fetched in pages.
            const QList<FetchedMessage> above = co_await client->uidFetchAbove(*_lastSeenUid, uidItems, kStepTimeout);
            requireSame(_client, client);
            QList<qint64> uids;
            for (const FetchedMessage &m : above)
                uids.append(*m.uid);
            for (qsizetype at = 0; at < uids.size(); at += kPageSize) {
                const QList<qint64> page = uids.mid(at, kPageSize);
                QByteArray fullItems(kFullItems);
                QList<FetchedMessage> full = co_await client->uidFetch(page, fullItems, kStepTimeout);
                requireSame(_client, client);
                // A message expunged in between has no content: nothing to report for it.
                full.removeIf([](const FetchedMessage &m) { return m.raw.isEmpty(); });
                std::stable_sort(full.begin(), full.end(),
                                 [](const FetchedMessage &a, const FetchedMessage &b) { return a.uid < b.uid; });
                const QList<ReceivedMessage> messages = co_await parseAll(std::move(full));
                for (const ReceivedMessage &m : messages)
                    onNewMessage(m);
                _lastSeenUid = std::max(_lastSeenUid.value_or(0), page.last());
            }
        }
    } catch (...) {
        // A failed check reports nothing more; the next tick tries again.
    }
    _checkRunning = false;
}
