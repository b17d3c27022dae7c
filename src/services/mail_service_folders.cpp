/*
 * Implements the folder operations: loading a page of a folder, deleting, moving, archiving,
 * marking read, emptying and counting unread mail. Most operations follow the same steps: keep the
 * service alive, require an account, select the folder through _selected, send one or two requests
 * on that selection's client, and turn any failure into a MailConnectionException carrying the
 * operation's sentence. A NoSuchMessage becomes a StaleMessageException instead. Page loads also
 * go through _selectForPage, which records the selection, and end in parseAll, which moves parsing
 * of larger pages onto a small thread pool.
 */
#include "services/mail_service.h"

#include "mailproto/imap_client.h"
#include "mailproto/mime.h"
#include "services/mail_service_internal.h"
#include "services/sentences.h"

#include <QCoroFuture>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <limits>

using namespace mail_service_internal;
using mailproto::FetchedMessage;
using mailproto::Folder;
using mailproto::ImapClient;
using mailproto::ReceivedMessage;

namespace {

// The headers and body come from the raw bytes, while the UID, flags and size come from what the
// server reported in the FETCH.
ReceivedMessage toReceived(const FetchedMessage &fetched)
{
    ReceivedMessage message = mailproto::parseMessage(fetched.raw);
    message.uid = fetched.uid;
    message.flags = fetched.flags;
    // A size the server did not report (zero or less) falls back to the raw length, e.g. size 0
    // with a 2048-byte body gives 2048.
    message.size = fetched.size > 0 ? fetched.size : fetched.raw.size();
    return message;
}

// Parsing a page of large messages takes long enough to be felt in the window; it runs on
// its own small pool (the global one may be busy with other work).
QThreadPool *parsePool()
{
    // Created once, on first use, and never deleted; the thread count is clamped to 1..4, so an
    // ideal count of 8 gives 4 and 1 gives 1.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(qBound(1, QThread::idealThreadCount(), 4));
        return p;
    }();
    return pool;
}

// Pairs each fetched message with a slot for its result, so the parallel map writes in place and
// the page keeps its order.
struct ParseItem {
    const FetchedMessage *fetched = nullptr;
    ReceivedMessage parsed;
};

}  // namespace

QCoro::Task<QList<ReceivedMessage>> mail_service_internal::parseAll(QList<FetchedMessage> fetched)
{
    QList<ReceivedMessage> out;
    out.reserve(fetched.size());
    // Pages of up to three messages are parsed inline on the calling thread, without the pool.
    if (fetched.size() < 4) {
        for (const FetchedMessage &m : fetched)
            out.append(toReceived(m));
        co_return out;
    }
    QList<ParseItem> items(fetched.size());
    // The pointers aim into the coroutine's own `fetched` parameter, which lives across the
    // co_await and is not resized after this loop.
    for (qsizetype i = 0; i < fetched.size(); ++i)
        items[i].fetched = &fetched[i];
    // Named future: temporaries inside a co_await expression are miscompiled by some GCC releases.
    QFuture<void> done = QtConcurrent::map(parsePool(), items, [](ParseItem &item) {
        item.parsed = toReceived(*item.fetched);
    });
    co_await done;
    // Results are collected in item order, which is the fetched order, whichever thread finished
    // first.
    for (ParseItem &item : items)
        out.append(std::move(item.parsed));
    co_return out;
}

// --- folder operations -----------------------------------------------------------------------

QCoro::Task<QPointer<ImapClient>> MailService::_selectForPage(Folder folder, FolderPage *page)
{
    const Selection selection = co_await _selected(folder);
    QPointer<ImapClient> client(selection.client);
    // Throws ConnectionError when the connection was closed or replaced during the SELECT; the
    // caller turns that into its own sentence.
    requireSame(_client, client);
    _selectedMailbox = selection.folder;
    page->folder = selection.folder;
    co_return client;
}

QCoro::Task<FolderPage> MailService::fetchFolder(Folder folder)
{
    const auto self = _keepAlive();
    _requireAccount();
    // Built before the try, so the catch needs nothing but this string.
    const QString failure = sentences::loadFailed(folder.name);
    FolderPage result;
    try {
        QCoro::Task<QPointer<ImapClient>> selecting = _selectForPage(folder, &result);
        const QPointer<ImapClient> client = co_await std::move(selecting);
        // The last kPageSize messages by sequence number: 100 messages give 61..100; 25 give
        // max(-15, 0) + 1 = 1, the whole folder, so reachesStart is true.
        const qint64 first = std::max<qint64>(result.folder.messageCount - kPageSize, 0) + 1;
        QList<FetchedMessage> fetched = co_await client->fetchRange(first, std::nullopt, kStepTimeout);
        result.reachesStart = first == 1;
        result.messages = co_await parseAll(std::move(fetched));
    } catch (...) {
        // Every failure, including one during the selection, becomes the same load-failed
        // sentence; the original error is dropped.
        throw MailConnectionException(failure);
    }
    co_return result;
}

QCoro::Task<FolderPage> MailService::fetchOlder(Folder folder, qint64 belowUid)
{
    const auto self = _keepAlive();
    _requireAccount();
    const QString failure = sentences::loadFailed(folder.name);
    FolderPage result;
    try {
        QCoro::Task<QPointer<ImapClient>> selecting = _selectForPage(folder, &result);
        const QPointer<ImapClient> client = co_await std::move(selecting);
        const QList<qint64> below = co_await client->uidsBelow(belowUid, kStepTimeout);
        requireSame(_client, client);
        // The page is the last kPageSize UIDs of the search result: 100 UIDs below give indices
        // 60..99 and reachesStart false; 30 give all 30 and true.
        const QList<qint64> page = below.mid(std::max<qsizetype>(below.size() - kPageSize, 0));
        result.reachesStart = page.size() == below.size();
        QByteArray fullItems(kFullItems);
        QList<FetchedMessage> fetched = co_await client->uidFetch(page, fullItems, kStepTimeout);
        // A message expunged since the search has no content: it is simply not on the page.
        fetched.removeIf([](const FetchedMessage &m) { return m.raw.isEmpty(); });
        // Sorted by UID so the page is oldest first, whatever order the FETCH answers arrived in.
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
    const auto self = _keepAlive();
    _requireAccount();
    // Looked up in the folder list from sign-in, before any request is sent.
    const std::optional<Folder> trash = firstFolder(_mailboxes, &Folder::isTrash);
    try {
        const Selection selection = co_await _selected(folder);
        QList<qint64> uids{uid};
        // Compared by rawPath: outside the trash the message moves there; inside it, or with no
        // trash folder, it is only flagged.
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
    const auto self = _keepAlive();
    _requireAccount();
    std::optional<qint64> newUid;
    try {
        const Selection selection = co_await _selected(folder);
        QList<qint64> uids{uid};
        const std::optional<mailproto::CopyUid> copied =
            co_await selection.client->uidMove(uids, target, kStepTimeout);
        if (copied) {
            // The source UID's position picks its destination UID, e.g. source [7, 9] and
            // destination [12, 13] gives 13 for 9. When the UID is not listed but there is exactly
            // one destination, that one is used; otherwise the result stays empty.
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
    // moveMessageTo keeps the service alive and checks the account itself.
    co_return co_await moveMessageTo(std::move(folder), uid, *archive);
}

QCoro::Task<> MailService::setSeen(Folder folder, qint64 uid, bool seen)
{
    const auto self = _keepAlive();
    _requireAccount();
    try {
        const Selection selection = co_await _selected(folder);
        QList<qint64> uids{uid};
        QStringList flags{QStringLiteral("\\Seen")};
        // seen true adds \Seen and false removes it, on the one UID.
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
    const auto self = _keepAlive();
    _requireAccount();
    const QString failure = sentences::emptyFailed(folder.name);
    try {
        const Selection selection = co_await _selected(folder);
        // Runs on the client of the selection above, so it acts on this folder.
        co_await selection.client->deleteAllMessages(kStepTimeout);
    } catch (...) {
        throw MailConnectionException(failure);
    }
}

QCoro::Task<QHash<QString, int>> MailService::unreadCounts(QList<Folder> folders)
{
    const auto self = _keepAlive();
    _requireAccount();
    QHash<QString, int> out;
    try {
        // Its NOOP may announce expunges: never between another operation's SELECT and FETCH.
        const std::shared_ptr<FolderTurn> turn = co_await _folderTurn(QDeadlineTimer(kStepTimeout));
        bool reopened = false;
        ImapClient *client = co_await _session(nullptr, &reopened);
        const QHash<QByteArray, qint64> counts = co_await client->unseenCounts(folders, kStepTimeout);
        // The server's counts are keyed by rawPath and reported by path; values are clamped to
        // int, and folders without a count are left out.
        for (const Folder &f : folders)
            if (const auto found = counts.constFind(f.rawPath); found != counts.constEnd())
                out.insert(f.path, int(std::min<qint64>(*found, std::numeric_limits<int>::max())));
    } catch (...) {
        // Any failure, including waiting for the turn, gives the single count-failed sentence.
        throw MailConnectionException(sentences::kCountFailed);
    }
    co_return out;
}
