/*
 * Fakes a mail connection against an in-memory FakeMailServer that several services can share.
 * Most operations first pass through request(), which logs "email op args", waits while a held
 * prefix matches, and throws when there is no session, the account is unreachable, or a failing
 * prefix matches. After that check they act on the server's message lists, keyed "email|path".
 * UIDs come from a per-folder counter starting at 1, so a moved message gets a new UID in its
 * target folder. Live updates only store a callback that pushNewMessage invokes.
 */
#include "fake_mail_service.h"

#include "services/sentences.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QTimer>

namespace testsupport {

namespace {

// Suspends the coroutine on a single-shot timer so the fake returns to the event loop as a network
// round trip would; the timer lives in the coroutine frame, so it outlives the await.
QCoro::Task<> sleepMs(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

// path, name and rawPath all take the same text; flag points at one of Folder's bool members (for
// example &Folder::isSent sets isSent), and a null flag sets none.
mailproto::Folder makeFolder(const QString &path, bool mailproto::Folder::*flag)
{
    mailproto::Folder f;
    f.path = path;
    f.name = path;
    f.rawPath = path.toUtf8();
    if (flag)
        f.*flag = true;
    return f;
}

}  // namespace

mailproto::ReceivedMessage &FakeMailServer::add(const QString &email, const QString &path, const QString &subject,
                                                qint64 dateMillis, const QString &from)
{
    // operator[] inserts 0 for a folder never used, and 0 means "start at 1": the first message
    // added gets UID 1, the next one 2.
    qint64 &next = uidNext[key(email, path)];
    if (next == 0)
        next = 1;
    mailproto::ReceivedMessage m;
    m.uid = next++;
    m.subject = subject;
    m.dateMillis = dateMillis;
    m.from = {{QString(), from}};
    m.to = {{QString(), email}};
    auto &list = mail[key(email, path)];
    list.append(m);
    // Returns the stored element, so a test can set flags or other fields after adding; the
    // reference only holds until that list changes.
    return list.last();
}

QList<mailproto::Folder> standardFolders(bool withArchive)
{
    QList<mailproto::Folder> out{makeFolder(QStringLiteral("INBOX"), &mailproto::Folder::isInbox),
                                 makeFolder(QStringLiteral("Sent"), &mailproto::Folder::isSent),
                                 makeFolder(QStringLiteral("Trash"), &mailproto::Folder::isTrash),
                                 makeFolder(QStringLiteral("Junk"), &mailproto::Folder::isJunk)};
    // Without an archive folder, archiveMessage throws instead of moving.
    if (withArchive)
        out << makeFolder(QStringLiteral("Archive"), &mailproto::Folder::isArchive);
    return out;
}

QCoro::Task<> FakeMailService::request(QString what, QString failure)
{
    if (!_email)
        throw MailConnectionException(QStringLiteral("No hay una sesión de correo activa."));
    // The entry is logged before any wait, so a test sees a held request in the log while it still
    // waits.
    const QString entry = *_email + QLatin1Char(' ') + what;
    _server.log << entry;
    const auto listedIn = [&entry](const QStringList &prefixes) {
        for (const QString &p : prefixes)
            if (entry.startsWith(p))
                return true;
        return false;
    };
    // Each release emits opened and the loop checks again, so one release wakes every waiter, and
    // a request stays held while any remaining prefix still matches it.
    while (listedIn(_server.held)) {
        // The local shared_ptr keeps this gate alive across the await even if the server's gate is
        // replaced meanwhile.
        const std::shared_ptr<FakeGate> gate = _server.gate;
        auto opened = qCoro(gate.get(), &FakeGate::opened);
        co_await opened;
    }
    // A disconnect during the wait resets _email, so the request fails with its own sentence.
    if (!_email)  // closed while it waited
        throw MailConnectionException(failure);
    // Unreachable accounts fail only after failDelayMs, giving tests a slow failure; prefixes in
    // failing fail at once.
    if (_server.unreachable.contains(*_email)) {
        co_await sleepMs(_server.failDelayMs);
        throw MailConnectionException(failure);
    }
    if (listedIn(_server.failing))
        throw MailConnectionException(failure);
}

QCoro::Task<> FakeMailService::connect(QString email, QString password)
{
    // Logged before the delay and the checks, so failed attempts show in the log too.
    _server.log << (email + QStringLiteral(" connect"));
    // The 1 ms sleep makes connect finish asynchronously even on success.
    co_await sleepMs(1);
    const QString host = MailService::guessMailHost(email);
    if (_server.passwords.value(email) != password || _server.unreachable.contains(email))
        throw MailConnectionException(QStringLiteral("No se pudo conectar a ") + host
                                      + QStringLiteral(". Revisa el correo y la contraseña, o que el servidor de "
                                                       "correo de ese dominio sea ")
                                      + host + QStringLiteral("."));
    // If several folders are flagged isInbox, the last one becomes the selected mailbox.
    _mailboxes = _server.folders;
    for (const auto &f : _mailboxes) {
        if (f.isInbox)
            _selectedMailbox = f;
    }
    _email = email;
    // connections counts open sessions across every service on this server; disconnect takes one
    // off.
    ++_server.connections;
}

QCoro::Task<> FakeMailService::disconnect()
{
    // Drops the callback first, so no new message reaches a caller that is disconnecting.
    stopLiveUpdates();
    // Only a live session logs, waits and decrements, so a second disconnect leaves connections
    // unchanged; fakeConnected stays true until after the delay.
    if (_email) {
        _server.log << (*_email + QStringLiteral(" disconnect"));
        if (_server.disconnectDelayMs)
            co_await sleepMs(_server.disconnectDelayMs);
        --_server.connections;
    }
    _email.reset();
    _mailboxes = {};
    _selectedMailbox.reset();
}

QCoro::Task<FolderPage> FakeMailService::fetchFolder(mailproto::Folder folder)
{
    co_await request(QStringLiteral("fetch %1 1").arg(folder.path),
                     QStringLiteral("No se pudo cargar la carpeta \"%1\". Intenta de nuevo.").arg(folder.name));
    // request() has already thrown when there is no session, so _email holds a value here.
    const auto key = FakeMailServer::key(*_email, folder.path);
    const auto &all = _server.mail.value(key);
    FolderPage out;
    // Keeps the newest kPageSize messages: if kPageSize were 50 and the folder held 120, mid(70)
    // returns the last 50 and reachesStart is false; with 30 messages mid(0) returns all of them
    // and reachesStart is true.
    out.messages = all.mid(std::max<qsizetype>(all.size() - kPageSize, 0));
    out.reachesStart = out.messages.size() == all.size();
    out.folder = folder;
    out.folder.messageCount = all.size();
    // A folder never added to reports 1, the UID its first message would get.
    out.folder.uidNext = _server.uidNext.value(key, 1);
    _selectedMailbox = out.folder;
    co_return out;
}

// Pages backwards: with UIDs 1 to 10 and belowUid 4, the page is 1, 2, 3 and reachesStart is true;
// messageCount still counts the whole folder.
QCoro::Task<FolderPage> FakeMailService::fetchOlder(mailproto::Folder folder, qint64 belowUid)
{
    co_await request(QStringLiteral("fetch %1 below %2").arg(folder.path).arg(belowUid),
                     QStringLiteral("No se pudo cargar la carpeta \"%1\". Intenta de nuevo.").arg(folder.name));
    const auto key = FakeMailServer::key(*_email, folder.path);
    QList<mailproto::ReceivedMessage> below;
    for (const auto &m : _server.mail.value(key))
        if (m.uid.value_or(0) < belowUid)
            below.append(m);
    FolderPage out;
    out.messages = below.mid(std::max<qsizetype>(below.size() - kPageSize, 0));
    out.reachesStart = out.messages.size() == below.size();
    out.folder = folder;
    out.folder.messageCount = _server.mail.value(key).size();
    out.folder.uidNext = _server.uidNext.value(key, 1);
    _selectedMailbox = out.folder;
    co_return out;
}

QCoro::Task<> FakeMailService::deleteMessage(mailproto::Folder folder, qint64 uid)
{
    co_await request(QStringLiteral("delete %1 %2").arg(folder.path).arg(uid),
                     QStringLiteral("No se pudo borrar el correo. Intenta de nuevo."));
    // operator[] creates an empty list for a folder never used, so a delete there ends in
    // StaleMessageException.
    auto &list = _server.mail[FakeMailServer::key(*_email, folder.path)];
    // As a server does: OK and nothing done for a UID the folder no longer holds.
    if (list.removeIf([uid](const auto &m) { return m.uid == uid; }) == 0)
        throw StaleMessageException(QStringLiteral("No se pudo borrar el correo. Intenta de nuevo."));
}

QCoro::Task<std::optional<qint64>> FakeMailService::moveMessageTo(mailproto::Folder folder, qint64 uid,
                                                                 mailproto::Folder target)
{
    co_await request(QStringLiteral("move %1 %2 %3").arg(folder.path).arg(uid).arg(target.path),
                     QStringLiteral("No se pudo mover el correo. Intenta de nuevo."));
    // Only the first message with that UID is moved.
    auto &from = _server.mail[FakeMailServer::key(*_email, folder.path)];
    for (int i = 0; i < from.size(); ++i) {
        if (from[i].uid == uid) {
            auto m = from.takeAt(i);
            qint64 &next = _server.uidNext[FakeMailServer::key(*_email, target.path)];
            if (next == 0)
                next = 1;
            // Takes the target's next UID: if the target's counter is 7 the move returns 7 and
            // leaves 8; the source counter is untouched, so freed UIDs are never reused.
            m.uid = next++;
            _server.mail[FakeMailServer::key(*_email, target.path)].append(m);
            co_return m.uid;
        }
    }
    throw StaleMessageException(QStringLiteral("No se pudo mover el correo. Intenta de nuevo."));
}

QCoro::Task<std::optional<qint64>> FakeMailService::archiveMessage(mailproto::Folder folder, qint64 uid)
{
    // Uses the folder list copied at connect, so a service that is not connected throws the
    // no-archive sentence rather than the no-session one, and logs nothing.
    for (const auto &f : std::as_const(_mailboxes)) {
        if (f.isArchive)
            co_return co_await moveMessageTo(folder, uid, f);
    }
    throw MailConnectionException(QStringLiteral("Esta cuenta no tiene una carpeta de Archivo."));
}

QCoro::Task<QHash<QString, int>> FakeMailService::unreadCounts(QList<mailproto::Folder> folders)
{
    // Not logged: the log is read for what requests changed, and counts follow every change.
    if (!_email)
        throw MailConnectionException(sentences::kCountFailed);
    if (_server.unreachable.contains(*_email)) {
        co_await sleepMs(_server.failDelayMs);
        throw MailConnectionException(sentences::kCountFailed);
    }
    QHash<QString, int> counts;
    for (const auto &f : folders) {
        int unseen = 0;
        for (const auto &m : _server.mail.value(FakeMailServer::key(*_email, f.path)))
            unseen += m.flags.contains(QStringLiteral("\\Seen")) ? 0 : 1;
        counts.insert(f.path, unseen);
    }
    co_return counts;
}

QCoro::Task<> FakeMailService::setSeen(mailproto::Folder folder, qint64 uid, bool seen)
{
    co_await request(QStringLiteral("seen %1 %2 %3").arg(folder.path).arg(uid).arg(seen ? 1 : 0),
                     QStringLiteral("No se pudo actualizar el correo. Intenta de nuevo."));
    for (auto &m : _server.mail[FakeMailServer::key(*_email, folder.path)]) {
        if (m.uid == uid) {
            // Removing before adding keeps at most one "\Seen" flag, whatever the message held.
            m.flags.removeAll(QStringLiteral("\\Seen"));
            if (seen)
                m.flags << QStringLiteral("\\Seen");
            co_return;
        }
    }
    throw StaleMessageException(QStringLiteral("No se pudo actualizar el correo. Intenta de nuevo."));
}

QCoro::Task<> FakeMailService::emptyFolder(mailproto::Folder folder)
{
    co_await request(QStringLiteral("empty %1").arg(folder.path),
                     QStringLiteral("No se pudo vaciar \"%1\". Intenta de nuevo.").arg(folder.name));
    // Only the messages go; the folder's UID counter keeps rising.
    _server.mail[FakeMailServer::key(*_email, folder.path)].clear();
}

QCoro::Task<std::optional<QString>> FakeMailService::send(QString body, QString fromName, QString subject,
                                                          QString to, std::optional<QString>,
                                                          std::optional<QByteArray>, std::optional<QString>,
                                                          std::optional<QString>)
{
    Q_UNUSED(body);
    // Only sender name, subject and recipient go into the log; body and logo arguments are
    // ignored, and the result is whatever sendNotice holds.
    co_await request(QStringLiteral("send %1 %2 %3").arg(fromName, subject, to), sentences::kSendTimedOut);
    co_return _server.sendNotice;
}

QCoro::Task<> FakeMailService::startLiveUpdates(NewMessageCallback onNewMessage)
{
    // Without a session nothing is logged or stored, so a test waiting for " live" in the log
    // keeps waiting.
    if (!_email)
        co_return;
    _server.log << (*_email + QStringLiteral(" live"));
    _onNewMessage = std::move(onNewMessage);
}

void FakeMailService::stopLiveUpdates()
{
    _onNewMessage = nullptr;
}

void FakeMailService::pushNewMessage(const mailproto::ReceivedMessage &message)
{
    // Calls the callback synchronously and does nothing before start or after stop; the message is
    // not added to the server's mail.
    if (_onNewMessage)
        _onNewMessage(message);
}

}  // namespace testsupport
