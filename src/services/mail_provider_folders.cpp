#include "services/mail_provider.h"

#include "services/mail_provider_internal.h"
#include "services/mail_service.h"
#include "services/message_cache.h"
#include "services/sentences.h"

#include <QDateTime>
#include <QPointer>

#include <algorithm>

using mailproto::Folder;
using mail_provider_internal::firstFlagged;
using mail_provider_internal::unexpected;

namespace {

QList<CachedMessagePtr> toRecords(const QString &email, const QString &path,
                                  const QList<mailproto::ReceivedMessage> &received)
{
    QList<CachedMessagePtr> out;
    out.reserve(received.size());
    for (const auto &m : received)
        out.append(std::make_shared<const CachedMessage>(CachedMessage::fromMimeMessage(email, path, m)));
    return out;
}

QList<CachedMessagePtr> withoutSnoozed(const QList<CachedMessagePtr> &rows)
{
    QList<CachedMessagePtr> out;
    out.reserve(rows.size());
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const auto &m : rows) {
        if (!m->isSnoozedAt(now))
            out.append(m);
    }
    return out;
}

std::optional<qint64> lowestUid(const QList<mailproto::ReceivedMessage> &messages)
{
    std::optional<qint64> out;
    for (const auto &m : messages)
        if (m.uid && *m.uid > 0 && (!out || *m.uid < *out))
            out = *m.uid;
    return out;
}
std::optional<qint64> lowestUid(const QList<CachedMessagePtr> &records)
{
    std::optional<qint64> out;
    for (const auto &m : records)
        if (m->uid > 0 && (!out || m->uid < *out))
            out = m->uid;
    return out;
}

}  // namespace

// ---- folders ----

QCoro::Task<> MailProvider::_storePage(QString email, FolderPage page, std::optional<qint64> belowUid)
{
    const QString path = page.folder.path;
    // A message flagged \Deleted goes with the folder's next CLOSE: it is neither listed nor kept.
    QList<mailproto::ReceivedMessage> kept;
    QList<qint64> returned, keptUids;
    for (const auto &m : page.messages) {
        returned << m.uid.value_or(0);
        if (!m.hasFlag(u"\\Deleted")) {
            kept << m;
            keptUids << m.uid.value_or(0);
        }
    }
    const QList<CachedMessagePtr> records = toRecords(email, path, kept);
    co_await _cache.saveAll(records);

    // Rows the server no longer holds within the span it answered for are gone for good.
    // A page that reaches the folder's first message answers for everything below it too.
    const auto [lowest, highest] = std::minmax_element(returned.cbegin(), returned.cend());
    const qint64 bottom = page.reachesStart || returned.isEmpty() ? 0 : *lowest;
    if (!belowUid) {
        const qint64 top = page.folder.uidNext ? *page.folder.uidNext - 1
                                               : (returned.isEmpty() ? std::numeric_limits<qint64>::max() : *highest);
        co_await _cache.removeMissing(email, path, bottom, top, keptUids);
    } else if (page.reachesStart || !returned.isEmpty()) {
        co_await _cache.removeMissing(email, path, bottom, *belowUid - 1, keptUids);
    }
}

QCoro::Task<> MailProvider::loadInbox()
{
    if (auto folder = currentMailbox())
        co_await loadFolder(*folder);
}

// A load that replaces the list: from now on only its result may be shown. A next-page
// load of the list before no longer applies.
quint64 MailProvider::_beginListLoad()
{
    _isLoadingMore = false;
    return ++_listLoad;
}

void MailProvider::_showList(QList<CachedMessagePtr> messages, ShownList shown)
{
    _messages = std::move(messages);
    _shown = std::move(shown);
}

QCoro::Task<> MailProvider::loadFolder(Folder folder)
{
    _isUnified = false;
    _page = 1;
    _hasMore = true;
    _oldestUid.reset();
    if (!_currentEmail)
        co_return;
    const QString email = *_currentEmail;
    const auto s = _session(email);
    if (!s)
        co_return;

    const quint64 load = _beginListLoad();
    _isLoading = true;
    _errorMessage.reset();
    s->currentMailbox = folder;
    _notify();

    std::optional<QString> failure;
    bool full = true;
    std::optional<qint64> oldest;
    try {
        FolderPage page = co_await s->service->fetchFolder(folder);
        full = page.messages.size() >= MailService::kPageSize;
        oldest = lowestUid(page.messages);
        page.folder.path = folder.path;
        co_await _storePage(email, std::move(page), std::nullopt);
    } catch (...) {
        failure = sentences::syncFailed(errorText(std::current_exception()));
    }
    // A later load, or signing out, took the list over meanwhile: this one shows nothing.
    if (load != _listLoad)
        co_return;
    _oldestUid = oldest;
    if (failure)
        _errorMessage = failure;
    else if (!full)
        _hasMore = false;

    try {
        QList<CachedMessagePtr> rows = co_await _cache.loadAll(email, folder.path);
        if (load != _listLoad)
            co_return;
        _showList(withoutSnoozed(rows), ShownList{false, email, folder.path});
    } catch (...) {
        if (load != _listLoad)
            co_return;
        // The stored list cannot be read: keep what is shown and say why.
        _errorMessage = unexpected(std::current_exception());
    }
    _isLoading = false;
    _notify();
    _refreshUnreadCountsLater();
}

QCoro::Task<> MailProvider::loadUnifiedInbox()
{
    const quint64 load = _beginListLoad();
    _isUnified = true;
    _isLoading = true;
    _errorMessage.reset();
    _notify();

    std::optional<QString> failure;
    const auto sessions = _sessions;
    for (const auto &s : sessions) {
        std::optional<Folder> inbox = firstFlagged(s->mailboxes(), &Folder::isInbox);
        if (!inbox)
            inbox = s->currentMailbox;
        if (!inbox)
            continue;
        try {
            FolderPage page = co_await s->service->fetchFolder(*inbox);
            page.folder.path = inbox->path;
            co_await _storePage(s->email, std::move(page), std::nullopt);
        } catch (...) {
            failure = sentences::accountSyncFailed(s->email, errorText(std::current_exception()));
        }
        if (load != _listLoad)
            co_return;
    }
    if (failure)
        _errorMessage = failure;

    try {
        QList<CachedMessagePtr> rows = co_await _cache.loadUnifiedInbox(_accountEmails);
        if (load != _listLoad)
            co_return;
        _showList(std::move(rows), ShownList{true, {}, {}});
    } catch (...) {
        if (load != _listLoad)
            co_return;
        _errorMessage = unexpected(std::current_exception());
    }
    _isLoading = false;
    _notify();
}

QCoro::Task<> MailProvider::loadMoreMessages()
{
    if (_isLoadingMore || !_hasMore || _isUnified || !_currentEmail)
        co_return;
    const QString email = *_currentEmail;
    const auto s = _session(email);
    if (!s || !s->currentMailbox)
        co_return;
    const Folder folder = *s->currentMailbox;
    // Below the oldest message the server listed for this folder; when its newest page never
    // came (offline), below the oldest one shown.
    std::optional<qint64> below = _oldestUid;
    if (!below && _shown == ShownList{false, email, folder.path})
        below = lowestUid(_messages);
    if (!below)
        co_return;
    // The page belongs to the list it was asked for: when another load takes the list over
    // meanwhile, it is dropped and the paging state stays that load's.
    const quint64 load = _listLoad;
    const int next = _page + 1;

    _isLoadingMore = true;
    _notify();
    try {
        FolderPage page = co_await s->service->fetchOlder(folder, *below);
        if (load != _listLoad)
            co_return;
        // Even an empty page is stored: cached rows below it that the server no longer has go.
        const bool full = page.messages.size() >= MailService::kPageSize;
        const std::optional<qint64> oldest = lowestUid(page.messages);
        page.folder.path = folder.path;
        co_await _storePage(email, std::move(page), below);
        QList<CachedMessagePtr> rows = co_await _cache.loadAll(email, folder.path);
        if (load != _listLoad)
            co_return;
        if (oldest) {
            _page = next;
            _oldestUid = std::min(*oldest, *below);
        }
        if (!full)
            _hasMore = false;
        _showList(withoutSnoozed(rows), ShownList{false, email, folder.path});
    } catch (...) {
        if (load != _listLoad)
            co_return;
        _errorMessage = sentences::loadMoreFailed(errorText(std::current_exception()));
    }
    _isLoadingMore = false;
    _notify();
}

void MailProvider::_refreshUnreadCountsLater()
{
    _refreshUnreadCounts();  // runs on by itself; its failures are dropped inside
}

QCoro::Task<> MailProvider::_refreshUnreadCounts()
{
    // Runs detached from its caller: it may outlive the provider (checked after each wait).
    // The server's counts (the cache holds only the pages loaded so far); the cache's only
    // for what the server cannot tell now (offline).
    QPointer<MailProvider> self(this);
    DetachedWork work(this);
    try {
        std::optional<QString> current = _currentEmail;
        QHash<QString, int> currentFromServer;
        if (current) {
            const QString email = *current;
            if (const auto s = _session(email)) {
                const QList<Folder> folders = s->mailboxes();
                currentFromServer = co_await _serverUnreadCounts(s->service.get(), folders);
                if (!self)
                    co_return;
                QHash<QString, int> counts;
                for (const auto &f : folders) {
                    int unseen = currentFromServer.value(f.path, -1);
                    if (unseen < 0) {
                        unseen = co_await _cache.countUnseen(email, f.path);
                        if (!self)
                            co_return;
                    }
                    counts.insert(f.path, unseen);
                }
                _unreadCounts = counts;
            }
        }
        int total = 0;
        const auto sessions = _sessions;
        for (const auto &s : sessions) {
            if (const auto inbox = firstFlagged(s->mailboxes(), &Folder::isInbox)) {
                int unseen = s->email == current ? currentFromServer.value(inbox->path, -1) : -1;
                if (unseen < 0 && s->email != current) {
                    const QList<Folder> only{*inbox};
                    const QHash<QString, int> counts = co_await _serverUnreadCounts(s->service.get(), only);
                    unseen = counts.value(inbox->path, -1);
                    if (!self)
                        co_return;
                }
                if (unseen < 0) {
                    unseen = co_await _cache.countUnseen(s->email, inbox->path);
                    if (!self)
                        co_return;
                }
                total += unseen;
            }
        }
        _totalUnread = total;
        _notify();
    } catch (...) {
        // Counts stay as they were; the next refresh tries again.
    }
}

// The server's unread counts by path; empty when it cannot tell (offline).
QCoro::Task<QHash<QString, int>> MailProvider::_serverUnreadCounts(MailService *service, QList<Folder> folders)
{
    QHash<QString, int> counts;
    if (!service)
        co_return counts;
    try {
        counts = co_await service->unreadCounts(folders);
    } catch (...) {
    }
    co_return counts;
}
