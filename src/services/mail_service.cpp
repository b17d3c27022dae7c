#include "services/mail_service.h"

#include "mailproto/endpoints.h"
#include "mailproto/errors.h"
#include "mailproto/imap_client.h"
#include "mailproto/mime.h"
#include "mailproto/smtp_client.h"

#include <QCoroFuture>
#include <QDeadlineTimer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <chrono>

using namespace std::chrono_literals;
using mailproto::FetchedMessage;
using mailproto::Folder;
using mailproto::ImapClient;
using mailproto::ReceivedMessage;

namespace {

constexpr std::chrono::milliseconds kStepTimeout = 15s;
constexpr std::chrono::milliseconds kSendTimeout = 30s;
constexpr std::chrono::milliseconds kPollPeriod = 10s;
constexpr int kPollCount = 10;
// How far past the last seen UID a polling check looks for new mail in one cheap request.
// New UIDs further away than this (thousands of messages in one period) are still found
// through the message count, at the cost of fetching the newest messages in full.
constexpr qint64 kUidLookAhead = 1000;
constexpr qint64 kMaxUid = 4294967295;

const char *const kFullItems = "(UID FLAGS RFC822.SIZE BODY.PEEK[])";
const char *const kFlagItems = "(UID FLAGS)";

QString noSession()
{
    return QStringLiteral("No hay una sesión de correo activa.");
}

QString connectTimeoutSentence(const QString &host)
{
    return QStringLiteral("El servidor ") + host
        + QStringLiteral(" no respondió a tiempo. Revisa tu conexión a internet e intenta de nuevo.");
}

QString connectFailedSentence(const QString &host)
{
    return QStringLiteral("No se pudo conectar a ") + host
        + QStringLiteral(". Revisa el correo y la contraseña, o que el servidor de correo de ese dominio sea ")
        + host + QStringLiteral(".");
}

QString sendTimeoutSentence()
{
    return QStringLiteral("El servidor de correo tardó demasiado en responder. Revisa tu conexión — el "
                          "correo podría haberse enviado igual, revisa la carpeta Enviados antes de "
                          "mandarlo de nuevo.");
}

QString deleteFailed() { return QStringLiteral("No se pudo borrar el correo. Intenta de nuevo."); }
QString moveFailed() { return QStringLiteral("No se pudo mover el correo. Intenta de nuevo."); }
QString updateFailed() { return QStringLiteral("No se pudo actualizar el correo. Intenta de nuevo."); }

QString loadFailed(const Folder &folder)
{
    return QStringLiteral("No se pudo cargar la carpeta \"") + folder.name + QStringLiteral("\". Intenta de nuevo.");
}

QString emptyFailed(const Folder &folder)
{
    return QStringLiteral("No se pudo vaciar \"") + folder.name + QStringLiteral("\". Intenta de nuevo.");
}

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

QList<qint64> uidRange(qint64 first, qint64 last)
{
    QList<qint64> uids;
    if (last < first)
        return uids;
    uids.reserve(last - first + 1);
    for (qint64 u = first; u <= last; ++u)
        uids.append(u);
    return uids;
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

MailService::MailService(QObject *parent) : QObject(parent) {}

MailService::~MailService()
{
    // A request may still be suspended inside the client: let the event loop delete it, so
    // that its frames are not torn down from under it.
    if (_client)
        _client.release()->deleteLater();
}

QString MailService::guessMailHost(const QString &email)
{
    return mailproto::guessMailHost(email);
}

QCoro::Task<> MailService::connect(QString email, QString password)
{
    const QString host = guessMailHost(email);
    auto client = std::make_unique<ImapClient>(mailproto::imapEndpoint(host));
    try {
        // Opening and signing in are one step with one limit.
        const QDeadlineTimer signIn(kStepTimeout);
        co_await client->connectToServer(remaining(signIn));
        co_await client->login(email, password, remaining(signIn));
        QList<Folder> folders = co_await client->listFolders(kStepTimeout);
        _mailboxes = folders;
        Folder inbox = co_await client->selectInbox(folders, kStepTimeout);
        _selectedMailbox = inbox;
    } catch (...) {
        const bool timedOut = isTimeout(std::current_exception());
        client->close();
        throw MailConnectionException(timedOut ? connectTimeoutSentence(host) : connectFailedSentence(host));
    }
    _email = email;
    _password = password;
    _client = std::move(client);
}

QCoro::Task<> MailService::disconnect()
{
    stopLiveUpdates();
    if (_client) {
        // No LOGOUT: the socket just closes. Requests still waiting on it fail, and the
        // client goes once they have unwound.
        ImapClient *client = _client.release();
        client->close();
        client->deleteLater();
    }
    _email.reset();
    _password.reset();
    _mailboxes = QList<Folder>();
    _selectedMailbox.reset();
    co_return;
}

// --- folder operations -----------------------------------------------------------------------

namespace {

// The client an operation started with; an operation that finds the service disconnected
// between its steps stops there.
void requireSame(const std::unique_ptr<ImapClient> &current, const ImapClient *client)
{
    if (current.get() != client)
        throw mailproto::ConnectionError("disconnected");
}

}  // namespace

QCoro::Task<FolderPage> MailService::fetchFolder(Folder folder, int page)
{
    if (!_client)
        throw MailConnectionException(noSession());
    ImapClient *client = _client.get();
    const QString failure = loadFailed(folder);
    page = std::max(page, 1);
    FolderPage result;
    try {
        Folder selected = co_await client->selectFolder(folder, kStepTimeout);
        requireSame(_client, client);
        _selectedMailbox = selected;
        result.folder = selected;

        const qint64 count = selected.messageCount;
        const qint64 first = std::max<qint64>(count - qint64(page) * kPageSize, 0) + 1;
        std::optional<qint64> last;
        if (page > 1)
            last = count - qint64(page - 1) * kPageSize;
        QList<FetchedMessage> fetched = co_await client->fetchRange(first, last, kStepTimeout);
        result.messages = co_await parseAll(std::move(fetched));
    } catch (...) {
        throw MailConnectionException(failure);
    }
    co_return result;
}

QCoro::Task<> MailService::deleteMessage(Folder folder, qint64 uid)
{
    if (!_client)
        throw MailConnectionException(noSession());
    ImapClient *client = _client.get();
    const std::optional<Folder> trash = firstFolder(_mailboxes, &Folder::isTrash);
    try {
        co_await client->selectFolder(folder, kStepTimeout);
        requireSame(_client, client);
        QList<qint64> uids{uid};
        if (trash && trash->rawPath != folder.rawPath) {
            co_await client->uidMove(uids, *trash, kStepTimeout);
        } else {
            // Stays flagged until the next selection's CLOSE removes it.
            QStringList deleted{QStringLiteral("\\Deleted")};
            co_await client->uidStore(uids, mailproto::FlagChange::Add, deleted, kStepTimeout);
        }
    } catch (...) {
        throw MailConnectionException(deleteFailed());
    }
}

QCoro::Task<std::optional<qint64>> MailService::moveMessageTo(Folder folder, qint64 uid, Folder target)
{
    if (!_client)
        throw MailConnectionException(noSession());
    ImapClient *client = _client.get();
    std::optional<qint64> newUid;
    try {
        co_await client->selectFolder(folder, kStepTimeout);
        requireSame(_client, client);
        QList<qint64> uids{uid};
        const std::optional<mailproto::CopyUid> copied = co_await client->uidMove(uids, target, kStepTimeout);
        if (copied) {
            const qsizetype at = copied->sourceUids.indexOf(uid);
            if (at >= 0 && at < copied->destinationUids.size())
                newUid = copied->destinationUids.at(at);
            else if (copied->destinationUids.size() == 1)
                newUid = copied->destinationUids.first();
        }
    } catch (...) {
        throw MailConnectionException(moveFailed());
    }
    co_return newUid;
}

QCoro::Task<std::optional<qint64>> MailService::archiveMessage(Folder folder, qint64 uid)
{
    // Checked before the connection, so that an account without an archive folder always
    // hears about that first.
    const std::optional<Folder> archive = firstFolder(_mailboxes, &Folder::isArchive);
    if (!archive)
        throw MailConnectionException(QStringLiteral("Esta cuenta no tiene una carpeta de Archivo."));
    co_return co_await moveMessageTo(std::move(folder), uid, *archive);
}

QCoro::Task<> MailService::setSeen(Folder folder, qint64 uid, bool seen)
{
    if (!_client)
        throw MailConnectionException(noSession());
    ImapClient *client = _client.get();
    try {
        co_await client->selectFolder(folder, kStepTimeout);
        requireSame(_client, client);
        QList<qint64> uids{uid};
        QStringList flags{QStringLiteral("\\Seen")};
        co_await client->uidStore(uids, seen ? mailproto::FlagChange::Add : mailproto::FlagChange::Remove, flags,
                                  kStepTimeout);
    } catch (...) {
        throw MailConnectionException(updateFailed());
    }
}

QCoro::Task<> MailService::emptyFolder(Folder folder)
{
    if (!_client)
        throw MailConnectionException(noSession());
    ImapClient *client = _client.get();
    const QString failure = emptyFailed(folder);
    try {
        co_await client->selectFolder(folder, kStepTimeout);
        requireSame(_client, client);
        co_await client->deleteAllMessages(kStepTimeout);
    } catch (...) {
        throw MailConnectionException(failure);
    }
}

// --- sending ----------------------------------------------------------------------------------

QCoro::Task<> MailService::send(QString body, QString fromName, QString subject, QString to,
                                std::optional<QString> bodyHtml, std::optional<QByteArray> logoBytes,
                                std::optional<QString> logoCid, std::optional<QString> logoFilename)
{
    if (!_client || !_email || !_password)
        throw MailConnectionException(noSession());
    ImapClient *client = _client.get();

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
    const mailproto::Endpoint endpoint = mailproto::smtpEndpoint(guessMailHost(*_email));
    const std::optional<Folder> sentFolder = firstFolder(_mailboxes, &Folder::isSent);

    // Submission and sent copy run side by side; both must succeed.
    QCoro::Task<void> submitting = mailproto::sendMail(endpoint, submission, kSendTimeout);
    std::optional<QCoro::Task<std::optional<mailproto::AppendUid>>> storing;
    if (sentFolder) {
        QStringList seen{QStringLiteral("\\Seen")};
        storing.emplace(client->append(*sentFolder, raw, seen, kSendTimeout));
    }
    std::exception_ptr submitError;
    std::exception_ptr storeError;
    try {
        co_await submitting;
    } catch (...) {
        submitError = std::current_exception();
    }
    if (storing) {
        try {
            co_await *storing;
        } catch (...) {
            storeError = std::current_exception();
        }
    }
    if ((submitError && isTimeout(submitError)) || (storeError && isTimeout(storeError)))
        throw MailConnectionException(sendTimeoutSentence());
    if (submitError)
        std::rethrow_exception(submitError);
    if (storeError)
        std::rethrow_exception(storeError);
}

// --- polling ---------------------------------------------------------------------------------

QCoro::Task<> MailService::startLiveUpdates(NewMessageCallback onNewMessage)
{
    if (!_client)
        co_return;
    _liveTimer.reset();
    co_await _checkForNewMail(onNewMessage, true);
    if (!_client)
        co_return;
    _liveTimer = std::make_unique<QTimer>();
    _liveTimer->setInterval(kPollPeriod);
    QObject::connect(_liveTimer.get(), &QTimer::timeout, this, [this, onNewMessage] {
        QCoro::connect(_checkForNewMail(onNewMessage), this, [] {});
    });
    _liveTimer->start();
}

void MailService::stopLiveUpdates()
{
    _liveTimer.reset();
}

namespace {

QList<FetchedMessage> newestOf(QList<FetchedMessage> messages, qint64 count)
{
    messages.removeIf([count](const FetchedMessage &m) { return m.seq <= count - kPollCount; });
    return messages;
}

// UIDs and flags of the newest messages of the selected folder, oldest first, asking for
// message bodies only when the UIDs cannot be found cheaply. The UID FETCH also brings the
// server's news (EXISTS), so the message count is current afterwards.
QCoro::Task<QList<FetchedMessage>> newestFlags(ImapClient *client, std::optional<qint64> lastSeen,
                                               std::optional<qint64> uidNext, QDeadlineTimer deadline)
{
    // Where the newest UIDs should be: from the last one seen on, or around the UIDNEXT
    // the folder had when it was selected.
    qint64 from = 0;
    if (lastSeen)
        from = std::max<qint64>(*lastSeen, 1);
    else if (uidNext)
        from = std::max<qint64>(*uidNext - kPollCount, 1);
    if (from > 0) {
        QList<qint64> window = uidRange(from, std::min(from + kUidLookAhead, kMaxUid));
        QByteArray items(kFlagItems);
        QList<FetchedMessage> found = co_await client->uidFetch(window, items, remaining(deadline));
        qint64 count = client->messageCount();
        if (!found.isEmpty())
            count = std::max(count, found.last().seq);
        if (count == 0)
            co_return QList<FetchedMessage>();
        // The window holds the newest message, so it holds every message above `from`.
        if (!found.isEmpty() && found.last().seq == count)
            co_return newestOf(found, count);
        if (found.isEmpty() && lastSeen && *lastSeen > 1) {
            // The last seen message is gone (deleted or moved): look just below it.
            QList<qint64> below = uidRange(std::max<qint64>(*lastSeen - kPollCount, 1), *lastSeen - 1);
            found = co_await client->uidFetch(below, items, remaining(deadline));
            count = std::max(client->messageCount(), found.isEmpty() ? 0 : found.last().seq);
            if (!found.isEmpty() && found.last().seq == count)
                co_return newestOf(found, count);
            if (count == 0)
                co_return QList<FetchedMessage>();
        }
    }
    // Fallback: the newest messages in full by sequence number.
    const qint64 count = client->messageCount();
    co_return co_await client->fetchRange(std::max<qint64>(count - kPollCount + 1, 1), std::nullopt,
                                          remaining(deadline));
}

}  // namespace

QCoro::Task<> MailService::_checkForNewMail(NewMessageCallback onNewMessage, bool isFirstCheck)
{
    if (!_client)
        co_return;
    // A tick that comes while a check runs is skipped: the running check has not yet
    // recorded what it found, so a second one would report the same messages again.
    if (_checkRunning)
        co_return;
    _checkRunning = true;
    ImapClient *client = _client.get();
    try {
        const QDeadlineTimer deadline(kStepTimeout);
        std::optional<qint64> uidNext;
        if (client->selectedFolder())
            uidNext = client->selectedFolder()->uidNext;
        QList<FetchedMessage> recent = co_await newestFlags(client, _lastSeenUid, uidNext, deadline);
        requireSame(_client, client);
        if (!recent.isEmpty()) {
            qint64 highest = 0;
            for (const FetchedMessage &m : recent)
                highest = std::max(highest, m.uid.value_or(0));

            if (!isFirstCheck && _lastSeenUid) {
                const qint64 lastSeen = *_lastSeenUid;
                QList<FetchedMessage> fresh;
                QList<qint64> missing;
                for (const FetchedMessage &m : recent) {
                    if (m.uid.value_or(0) <= lastSeen)
                        continue;
                    fresh.append(m);
                    if (m.raw.isEmpty())
                        missing.append(*m.uid);
                }
                if (!missing.isEmpty()) {
                    QByteArray items(kFullItems);
                    QList<FetchedMessage> full = co_await client->uidFetch(missing, items, remaining(deadline));
                    requireSame(_client, client);
                    for (FetchedMessage &m : fresh) {
                        if (!m.raw.isEmpty())
                            continue;
                        auto it = std::find_if(full.begin(), full.end(),
                                               [&m](const FetchedMessage &f) { return f.uid == m.uid; });
                        if (it != full.end())
                            m = *it;
                    }
                    // A message expunged in between has no content: nothing to report for it.
                    fresh.removeIf([](const FetchedMessage &m) { return m.raw.isEmpty(); });
                }
                const QList<ReceivedMessage> messages = co_await parseAll(fresh);
                for (const ReceivedMessage &m : messages)
                    onNewMessage(m);
            }
            if (!_lastSeenUid || *_lastSeenUid < highest)
                _lastSeenUid = highest;
        }
    } catch (...) {
        // A failed check reports nothing; the next tick tries again.
    }
    _checkRunning = false;
}
