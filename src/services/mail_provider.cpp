#include "services/mail_provider.h"

#include "services/credential_store.h"
#include "services/mail_service.h"
#include "services/message_cache.h"
#include "services/sentences.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

using mailproto::Folder;

namespace {

const QList<Folder> kNoFolders;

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

std::optional<Folder> firstFlagged(const QList<Folder> &folders, bool Folder::*flag)
{
    for (const auto &f : folders) {
        if (f.*flag)
            return f;
    }
    return std::nullopt;
}

QString unexpected(const std::exception_ptr &error)
{
    return sentences::unexpected(errorText(error));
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

bool sameMessage(const CachedMessage &a, const CachedMessage &b)
{
    return a.accountEmail == b.accountEmail && a.mailboxPath == b.mailboxPath && a.uid == b.uid;
}

// A failure while connecting: the service's own sentence, or "Error inesperado: …".
QString connectFailureText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const MailConnectionException &e) {
        return e.message();
    } catch (...) {
        return unexpected(std::current_exception());
    }
}

// Closes a connection that nothing uses any more, without waiting for it.
QCoro::Task<> disconnectDetached(std::shared_ptr<MailService> service)
{
    if (service)
        co_await service->disconnect();
}

}  // namespace

const QString MailProvider::kNoAccountConnected = sentences::kNoAccountConnected;

const QList<Folder> &AccountSession::mailboxes() const
{
    return service ? service->mailboxes() : kNoFolders;
}

MailProvider::MailProvider(ServiceFactory serviceFactory, MessageCache &cache, CredentialStore &credentials,
                           QObject *parent)
    : QObject(parent), _serviceFactory(std::move(serviceFactory)), _cache(cache), _credentials(credentials)
{
}

MailProvider::~MailProvider()
{
    // Requests still out (a badge count, a poll) hold their service until they end: closing
    // the connections ends them now instead of at their deadlines.
    for (const auto &s : std::as_const(_sessions)) {
        for (const std::shared_ptr<MailService> &service : {s->service, s->liveService, s->liveConnecting}) {
            if (!service)
                continue;
            QCoro::Task<> closing = service->disconnect();
            Q_UNUSED(closing);
        }
    }
}

// ---- read-only views ----

std::shared_ptr<AccountSession> MailProvider::session(const QString &email) const
{
    for (const auto &s : _sessions) {
        if (s->email == email)
            return s;
    }
    return nullptr;
}

std::shared_ptr<const AccountSession> MailProvider::sessionFor(const QString &email) const
{
    return session(email);
}

QList<Folder> MailProvider::mailboxes() const
{
    if (!_currentEmail)
        return {};
    const auto s = session(*_currentEmail);
    return s ? s->mailboxes() : QList<Folder>{};
}

std::optional<Folder> MailProvider::currentMailbox() const
{
    if (!_currentEmail)
        return std::nullopt;
    const auto s = session(*_currentEmail);
    return s ? s->currentMailbox : std::nullopt;
}

QList<Folder> MailProvider::mailboxesFor(const QString &email) const
{
    const auto s = session(email);
    return s ? s->mailboxes() : QList<Folder>{};
}

// Never another folder in its place: acting on the shown folder's message with the same
// UID would touch a different message on the server.
std::optional<Folder> MailProvider::folderOf(const AccountSession &s, const CachedMessage &message) const
{
    for (const auto &f : s.mailboxes()) {
        if (f.path == message.mailboxPath)
            return f;
    }
    return std::nullopt;
}

// ---- sessions ----

void MailProvider::putSession(std::shared_ptr<AccountSession> fresh)
{
    for (auto &s : _sessions) {
        if (s->email == fresh->email) {
            // Signing in again replaces the session in place; the old connections would
            // otherwise keep polling and report every new message twice.
            disconnectDetached(s->service);
            disconnectDetached(s->liveService);
            disconnectDetached(s->liveConnecting);
            s = std::move(fresh);
            return;
        }
    }
    _sessions.append(std::move(fresh));
}

QCoro::Task<bool> MailProvider::_connectAccount(QString email, QString password, bool save)
{
    // A sign-in outlives the provider when the window closes while the server is answering.
    QPointer<MailProvider> self(this);
    try {
        std::shared_ptr<MailService> service = _serviceFactory();
        // Learnt after its send had ended: shown like any other failure.
        QObject::connect(service.get(), &MailService::sentCopyMissing, this, [this](const QString &sentence) {
            _errorMessage = sentence;
            notify();
        });
        co_await service->connect(email, password);
        if (!self)
            co_return false;

        auto s = std::make_shared<AccountSession>();
        s->email = email;
        s->service = service;
        s->currentMailbox = service->selectedMailbox();
        putSession(s);

        if (save)
            co_await _credentials.saveAccount(email, password);
        if (!self)
            co_return false;
        co_await _loadRules(email);
        if (!self)
            co_return false;
        _startLiveUpdates(s, password);
        co_return true;
    } catch (...) {
        if (!self)
            co_return false;
        _errorMessage = connectFailureText(std::current_exception());
        co_return false;
    }
}

QCoro::Task<bool> MailProvider::login(QString email, QString password)
{
    _status = SessionStatus::connecting;
    _errorMessage.reset();
    notify();

    QPointer<MailProvider> self(this);
    const bool ok = co_await _connectAccount(email, password, true);
    if (!self)
        co_return false;
    if (!ok) {
        _status = SessionStatus::error;
        notify();
        co_return false;
    }
    if (!_accountEmails.contains(email))
        _accountEmails.append(email);
    _failedAccounts.remove(email);
    _currentEmail = email;
    _status = SessionStatus::ready;
    notify();
    co_await loadInbox();
    co_return true;
}

QCoro::Task<> MailProvider::restoreSession()
{
    QPointer<MailProvider> self(this);
    const QList<StoredCredential> stored = co_await _credentials.readAll();
    if (!self)
        co_return;
    if (stored.isEmpty()) {
        _status = SessionStatus::loggedOut;
        notify();
        co_return;
    }
    _status = SessionStatus::connecting;
    notify();

    bool any = false;
    for (const auto &account : stored) {
        _accountEmails.append(account.email);
        const bool connected = co_await _connectAccount(account.email, account.password, false);
        if (!self)
            co_return;
        if (connected) {
            any = true;
            if (!_currentEmail)
                _currentEmail = account.email;
            _failedAccounts.remove(account.email);
        } else {
            _failedAccounts.insert(account.email);
        }
    }

    _status = SessionStatus::ready;
    if (any) {
        notify();
        co_await loadInbox();
    } else {
        _errorMessage = kNoAccountConnected;
        notify();
    }
}

QCoro::Task<> MailProvider::switchAccount(QString email)
{
    if (!_accountEmails.contains(email))
        co_return;
    _isUnified = false;

    if (!session(email)) {
        _status = SessionStatus::connecting;
        _errorMessage.reset();
        notify();
        QPointer<MailProvider> self(this);
        std::optional<StoredCredential> credential;
        try {
            const QList<StoredCredential> stored = co_await _credentials.readAll();
            for (const auto &c : stored) {
                if (c.email == email) {
                    credential = c;
                    break;
                }
            }
        } catch (...) {
            if (!self)
                co_return;
            // The stored list cannot be read: the reconnection fails like any other.
            _errorMessage = unexpected(std::current_exception());
            _failedAccounts.insert(email);
            _status = SessionStatus::error;
            notify();
            co_return;
        }
        if (!self)
            co_return;
        if (!credential) {
            _failedAccounts.insert(email);
            _errorMessage = sentences::noStoredCredentials(email);
            _status = SessionStatus::error;
            notify();
            co_return;
        }
        const bool connected = co_await _connectAccount(credential->email, credential->password, false);
        if (!self)
            co_return;
        if (!connected) {
            _failedAccounts.insert(email);
            _status = SessionStatus::error;
            notify();
            co_return;
        }
        _failedAccounts.remove(email);
    }

    _status = SessionStatus::ready;
    if (_currentEmail == email) {
        notify();
        co_return;
    }
    _currentEmail = email;
    notify();
    co_await loadInbox();
}

QCoro::Task<> MailProvider::logout()
{
    // Loads still running belong to the accounts going away: none of them may show anything.
    ++_listLoad;
    _shown.reset();
    _isLoading = false;
    _isLoadingMore = false;
    const auto sessions = _sessions;
    for (const auto &s : sessions) {
        co_await s->service->disconnect();
        for (const std::shared_ptr<MailService> &live : {s->liveService, s->liveConnecting}) {
            if (live)
                co_await live->disconnect();
        }
    }
    _sessions.clear();
    _accountEmails.clear();
    _failedAccounts.clear();
    co_await _credentials.clearAll();
    _currentEmail.reset();
    _messages = {};
    _shown.reset();
    _status = SessionStatus::loggedOut;
    notify();
}

// ---- folders ----

QCoro::Task<> MailProvider::storePage(QString email, FolderPage page, std::optional<qint64> belowUid)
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
quint64 MailProvider::beginListLoad()
{
    _isLoadingMore = false;
    return ++_listLoad;
}

void MailProvider::showList(QList<CachedMessagePtr> messages, ShownList shown)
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
    const auto s = session(email);
    if (!s)
        co_return;

    const quint64 load = beginListLoad();
    _isLoading = true;
    _errorMessage.reset();
    s->currentMailbox = folder;
    notify();

    std::optional<QString> failure;
    bool full = true;
    std::optional<qint64> oldest;
    try {
        FolderPage page = co_await s->service->fetchFolder(folder);
        full = page.messages.size() >= MailService::kPageSize;
        oldest = lowestUid(page.messages);
        page.folder.path = folder.path;
        co_await storePage(email, std::move(page), std::nullopt);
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
        showList(withoutSnoozed(rows), ShownList{false, email, folder.path});
    } catch (...) {
        if (load != _listLoad)
            co_return;
        // The stored list cannot be read: keep what is shown and say why.
        _errorMessage = unexpected(std::current_exception());
    }
    _isLoading = false;
    notify();
    refreshUnreadCountsLater();
}

QCoro::Task<> MailProvider::loadUnifiedInbox()
{
    const quint64 load = beginListLoad();
    _isUnified = true;
    _isLoading = true;
    _errorMessage.reset();
    notify();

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
            co_await storePage(s->email, std::move(page), std::nullopt);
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
        showList(std::move(rows), ShownList{true, {}, {}});
    } catch (...) {
        if (load != _listLoad)
            co_return;
        _errorMessage = unexpected(std::current_exception());
    }
    _isLoading = false;
    notify();
}

QCoro::Task<> MailProvider::loadMoreMessages()
{
    if (_isLoadingMore || !_hasMore || _isUnified || !_currentEmail)
        co_return;
    const QString email = *_currentEmail;
    const auto s = session(email);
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
    notify();
    try {
        FolderPage page = co_await s->service->fetchOlder(folder, *below);
        if (load != _listLoad)
            co_return;
        // Even an empty page is stored: cached rows below it that the server no longer has go.
        const bool full = page.messages.size() >= MailService::kPageSize;
        const std::optional<qint64> oldest = lowestUid(page.messages);
        page.folder.path = folder.path;
        co_await storePage(email, std::move(page), below);
        QList<CachedMessagePtr> rows = co_await _cache.loadAll(email, folder.path);
        if (load != _listLoad)
            co_return;
        if (oldest) {
            _page = next;
            _oldestUid = std::min(*oldest, *below);
        }
        if (!full)
            _hasMore = false;
        showList(withoutSnoozed(rows), ShownList{false, email, folder.path});
    } catch (...) {
        if (load != _listLoad)
            co_return;
        _errorMessage = sentences::loadMoreFailed(errorText(std::current_exception()));
    }
    _isLoadingMore = false;
    notify();
}

void MailProvider::refreshUnreadCountsLater()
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
            if (const auto s = session(email)) {
                const QList<Folder> folders = s->mailboxes();
                currentFromServer = co_await serverUnreadCounts(s->service.get(), folders);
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
                    const QHash<QString, int> counts = co_await serverUnreadCounts(s->service.get(), only);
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
        notify();
    } catch (...) {
        // Counts stay as they were; the next refresh tries again.
    }
}

// The server's unread counts by path; empty when it cannot tell (offline).
QCoro::Task<QHash<QString, int>> MailProvider::serverUnreadCounts(MailService *service, QList<Folder> folders)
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

// ---- message actions ----

int MailProvider::indexOf(const CachedMessagePtr &message) const
{
    for (int i = 0; i < _messages.size(); ++i) {
        if (_messages[i] == message)
            return i;
    }
    return -1;
}

// The listed record of the same message (account, folder, UID), the very record or not.
int MailProvider::indexOfSame(const CachedMessage &message) const
{
    for (int i = 0; i < _messages.size(); ++i) {
        if (sameMessage(*_messages[i], message))
            return i;
    }
    return -1;
}

void MailProvider::removeListed(const CachedMessagePtr &message)
{
    QList<CachedMessagePtr> copy = _messages;
    copy.removeAt(indexOf(message));
    _messages = copy;
}

// Back where it was, but only into the list it was taken from and only once: a reload in
// between may have listed it again, or shown another folder.
void MailProvider::putBack(const CachedMessagePtr &message, int index, const std::optional<ShownList> &from)
{
    if (index < 0 || _shown != from || indexOfSame(*message) >= 0)
        return;
    QList<CachedMessagePtr> copy = _messages;
    copy.insert(std::min<qsizetype>(index, copy.size()), message);
    _messages = copy;
}

// The record was stale: the list it came from is read again from the server, so that it
// shows where the message really is. Later, so that the caller first hears the action's own
// sentence, which stays the error shown once the list is back.
void MailProvider::reloadIfStale(const MailConnectionException &error, std::optional<ShownList> from)
{
    if (!dynamic_cast<const StaleMessageException *>(&error) || !from)
        return;
    const QString sentence = error.message();
    QTimer::singleShot(0, this, [this, from, sentence] { reloadShown(*from, sentence); });
}

std::optional<MailProvider::MessageAction> MailProvider::beginAction(const CachedMessagePtr &message,
                                                                    const QString &noFolder, bool takeOff)
{
    const auto s = session(message->accountEmail);
    if (!s)
        return std::nullopt;
    const auto folder = folderOf(*s, *message);
    if (!folder) {
        _errorMessage = noFolder;
        notify();
        return std::nullopt;
    }
    MessageAction action{s, *folder, _shown};
    if (takeOff) {
        action.index = indexOf(message);
        if (action.index >= 0) {
            removeListed(message);
            notify();
        }
    }
    return action;
}

void MailProvider::actionFailed(const MailConnectionException &error, const CachedMessagePtr &message,
                                const MessageAction &action)
{
    _errorMessage = error.message();
    putBack(message, action.index, action.from);
    notify();
    reloadIfStale(error, action.from);
}

QCoro::Task<> MailProvider::reloadShown(ShownList list, QString sentence)
{
    QPointer<MailProvider> self(this);  // runs detached
    DetachedWork work(this);
    if (_shown != list)
        co_return;
    if (list.unified) {
        co_await loadUnifiedInbox();
    } else {
        const auto folder = currentMailbox();
        if (_currentEmail != list.email || !folder || folder->path != list.path)
            co_return;
        co_await loadFolder(*folder);
    }
    if (self && !_errorMessage) {
        _errorMessage = sentence;
        notify();
    }
}

QCoro::Task<> MailProvider::deleteMessage(CachedMessagePtr message)
{
    const auto action = beginAction(message, sentences::kDeleteFailed, true);
    if (!action)
        co_return;
    try {
        co_await action->session->service->deleteMessage(action->folder, message->uid);
        co_await _cache.deleteOne(message->accountEmail, message->mailboxPath, message->uid);
    } catch (const MailConnectionException &e) {
        actionFailed(e, message, *action);
        co_return;
    }
    refreshUnreadCountsLater();
}

QCoro::Task<> MailProvider::archiveMessage(CachedMessagePtr message)
{
    const auto s = session(message->accountEmail);
    if (!s)
        co_return;
    const auto archive = firstFlagged(s->mailboxes(), &Folder::isArchive);
    if (!archive) {
        _errorMessage = sentences::kNoArchiveFolder;
        notify();
        co_return;
    }
    const auto action = beginAction(message, sentences::kMoveFailed, true);
    if (!action)
        co_return;
    try {
        const auto newUid = co_await action->session->service->archiveMessage(action->folder, message->uid);
        co_await _cache.moveOne(message->accountEmail, message->mailboxPath, archive->path, message->uid, newUid);
    } catch (const MailConnectionException &e) {
        actionFailed(e, message, *action);
        co_return;
    }
    refreshUnreadCountsLater();
}

QCoro::Task<> MailProvider::setMessageSeen(CachedMessagePtr message, bool seen)
{
    const auto action = beginAction(message, sentences::kUpdateFailed, false);
    if (!action)
        co_return;
    try {
        co_await action->session->service->setSeen(action->folder, message->uid, seen);
        co_await _cache.setSeen(message->accountEmail, message->mailboxPath, seen, message->uid);
    } catch (const MailConnectionException &e) {
        actionFailed(e, message, *action);
        co_return;
    }
    const int index = indexOf(message);
    if (index >= 0) {
        QList<CachedMessagePtr> copy = _messages;
        copy[index] = std::make_shared<const CachedMessage>(copy[index]->copyWith(seen));
        _messages = copy;
        notify();
    }
    refreshUnreadCountsLater();
}

QCoro::Task<> MailProvider::snoozeMessage(CachedMessagePtr message, QDateTime until)
{
    co_await _cache.setSnooze(message->accountEmail, message->mailboxPath, message->uid, until);
    if (indexOf(message) >= 0) {
        removeListed(message);
        notify();
    }
    refreshUnreadCountsLater();
}

QCoro::Task<> MailProvider::emptyCurrentFolder()
{
    if (!_currentEmail)
        co_return;
    const QString email = *_currentEmail;
    const auto s = session(email);
    if (!s || !s->currentMailbox)
        co_return;
    QCoro::Task<> emptying = emptyFolder(email, s->currentMailbox->path);
    co_await std::move(emptying);
}

QCoro::Task<> MailProvider::emptyFolder(QString email, QString path)
{
    const auto s = session(email);
    if (!s)
        co_return;
    std::optional<Folder> found;
    for (const Folder &f : s->mailboxes()) {
        if (f.path == path) {
            found = f;
            break;
        }
    }
    if (!found && s->currentMailbox && s->currentMailbox->path == path)
        found = s->currentMailbox;
    if (!found)
        co_return;
    const Folder folder = *found;

    _isLoading = true;
    _errorMessage.reset();
    notify();
    try {
        co_await s->service->emptyFolder(folder);
        co_await _cache.deleteAll(email, folder.path);
        if (_shown == ShownList{false, email, folder.path})
            _messages = {};
        refreshUnreadCountsLater();
    } catch (const MailConnectionException &e) {
        _errorMessage = e.message();
    } catch (...) {
        _isLoading = false;
        notify();
        throw;
    }
    _isLoading = false;
    notify();
}

// ---- rules ----

QCoro::Task<> MailProvider::_loadRules(QString email)
{
    _rules.insert(email, co_await _cache.loadRules(email));
}

QCoro::Task<> MailProvider::addRule(MailRule rule)
{
    co_await _cache.addRule(rule);
    co_await _loadRules(rule.accountEmail);
    notify();
}

QCoro::Task<> MailProvider::deleteRule(QString email, qint64 id)
{
    co_await _cache.deleteRule(id);
    co_await _loadRules(email);
    notify();
}

QCoro::Task<bool> MailProvider::_applyRules(QString email, QString path, CachedMessagePtr message)
{
    const auto s = session(email);
    const QList<MailRule> rules = _rules.value(email);
    if (!s || rules.isEmpty())
        co_return false;
    std::optional<Folder> folder;
    for (const auto &f : s->mailboxes()) {
        if (f.path == path)
            folder = f;
    }
    if (!folder)
        co_return false;

    for (const auto &rule : rules) {
        if (!rule.matches(*message))
            continue;
        try {
            if (rule.action == RuleAction::del) {
                co_await s->service->deleteMessage(*folder, message->uid);
                co_await _cache.deleteOne(email, path, message->uid);
                co_return true;
            }
            std::optional<Folder> target;
            for (const auto &f : s->mailboxes()) {
                if (rule.targetMailboxPath && f.path == *rule.targetMailboxPath)
                    target = f;
            }
            if (!target)
                continue;
            const auto newUid = co_await s->service->moveMessageTo(*folder, message->uid, *target);
            co_await _cache.moveOne(email, path, target->path, message->uid, newUid);
            co_return true;
        } catch (...) {
            // A rule that cannot act is passed over; the next one may.
        }
    }
    co_return false;
}

// ---- new mail ----

QCoro::Task<> MailProvider::_startLiveUpdates(std::shared_ptr<AccountSession> s, QString password)
{
    QPointer<MailProvider> self(this);  // runs detached from the sign-in that started it
    DetachedWork work(this);
    try {
        std::shared_ptr<MailService> live = _serviceFactory();
        s->liveConnecting = live;
        co_await live->connect(s->email, password);
        if (s->liveConnecting == live)
            s->liveConnecting.reset();
        if (!self || session(s->email) != s) {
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
                self->enqueueNewMail(NewMail{email, path, m});
        };
        co_await live->startLiveUpdates(std::move(onNewMessage));
    } catch (...) {
        // The account works without polling until it is connected again.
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
        if (const int listed = indexOfSame(*record); listed >= 0) {
            QList<CachedMessagePtr> list = _messages;
            list.removeAt(listed);
            _messages = list;
            notify();
        }
    } else if (_shown && (_shown->unified || (_shown->email == email && _shown->path == path))) {
        QList<CachedMessagePtr> list = _messages;
        const int listed = indexOfSame(*record);
        if (listed >= 0)
            list[listed] = record;
        else
            list.prepend(record);
        _messages = list;
        notify();
    }
    refreshUnreadCountsLater();
}

// Arrivals are handled one after another in the order the polling reported them (UID order),
// so that each goes through the rules and reaches the list in that order.
void MailProvider::enqueueNewMail(NewMail mail)
{
    _newMail.append(std::move(mail));
    if (!_handlingNewMail)
        drainNewMail();
}

QCoro::Task<> MailProvider::drainNewMail()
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
    const auto s = session(email);
    if (!s)
        co_return;
    const QList<Folder> folders = s->mailboxes();
    for (const auto &f : folders) {
        if (!f.isInbox && !f.isSent)
            continue;
        try {
            FolderPage page = co_await s->service->fetchFolder(f);
            page.folder.path = f.path;
            co_await storePage(email, std::move(page), std::nullopt);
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
    const auto s = _currentEmail ? session(*_currentEmail) : nullptr;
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
    const auto s = session(accountEmail);
    if (!s)
        throw MailConnectionException(sentences::kAccountNotConnected);
    co_return co_await s->service->send(body, accountEmail, subject, to, bodyHtml, logoBytes, logoCid, logoFilename);
}
