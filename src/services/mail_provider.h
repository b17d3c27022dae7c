#pragma once

#include "mailproto/folder.h"
#include "mailproto/received_message.h"
#include "services/cached_message.h"
#include "services/mail_rule.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class CredentialStore;
class MailConnectionException;
class MailService;
class MessageCache;
struct FolderPage;

enum class SessionStatus { checking, loggedOut, connecting, ready, error };

// One connected account: its main connection (browsing, actions, sending) and its polling one.
struct AccountSession {
    QString email;
    std::shared_ptr<MailService> service;
    std::optional<mailproto::Folder> currentMailbox;
    std::shared_ptr<MailService> liveService;
    // The new-mail connection while it signs in: a sign-out closes it there too.
    std::shared_ptr<MailService> liveConnecting;

    const QList<mailproto::Folder> &mailboxes() const;
    // Every connection of the account, open or still signing in: what a sign-out closes.
    QList<std::shared_ptr<MailService>> connections() const;
};

// The application-wide mail state. Every change ends in one emission of changed(); screens
// redraw on it and call the operations, whose results come back as new state.
class MailProvider : public QObject {
    Q_OBJECT
public:
    using ServiceFactory = std::function<std::shared_ptr<MailService>()>;
    using MessageCallback = std::function<void(const CachedMessagePtr &)>;
    static const QString kNoAccountConnected;

    MailProvider(ServiceFactory serviceFactory, MessageCache &cache, CredentialStore &credentials,
                 QObject *parent = nullptr);
    ~MailProvider() override;

    // State.
    SessionStatus status() const { return _status; }
    const std::optional<QString> &errorMessage() const { return _errorMessage; }
    const std::optional<QString> &currentEmail() const { return _currentEmail; }
    // The shown list. Records read from the cache come without their bodies (see CachedMessage);
    // new mail put at the top carries them.
    const QList<CachedMessagePtr> &messages() const { return _messages; }
    bool isLoading() const { return _isLoading; }
    bool isUnified() const { return _isUnified; }
    bool isLoadingMore() const { return _isLoadingMore; }
    bool hasMore() const { return _hasMore; }
    int page() const { return _page; }
    const QHash<QString, int> &unreadCounts() const { return _unreadCounts; }
    int totalUnread() const { return _totalUnread; }
    const QSet<QString> &failedAccounts() const { return _failedAccounts; }
    QStringList accountEmails() const { return _accountEmails; }
    QList<mailproto::Folder> mailboxes() const;
    std::optional<mailproto::Folder> currentMailbox() const;
    QList<mailproto::Folder> mailboxesFor(const QString &email) const;
    int unreadCountFor(const QString &path) const { return _unreadCounts.value(path, 0); }
    QList<MailRule> rulesFor(const QString &email) const { return _rules.value(email); }
    std::shared_ptr<const AccountSession> sessionFor(const QString &email) const;
    // The store the provider keeps its lists in; the screens that talk to it alone (the
    // signatures, notes and reminders) reach it here.
    MessageCache &cache() const { return _cache; }
    // Work the provider started on its own (counts, arrivals, new-mail watches) and that has
    // not ended yet; it ends soon after a sign-out, once the event loop has run.
    int workInFlight() const { return _workInFlight; }

    // Run for each newly arrived message (the desktop notification).
    std::function<void(const CachedMessagePtr &)> onNewMail;

    // Accounts and sessions.
    QCoro::Task<> restoreSession();
    QCoro::Task<bool> login(QString email, QString password);
    QCoro::Task<> switchAccount(QString email);
    QCoro::Task<> logout();

    // Folders.
    QCoro::Task<> loadInbox();
    QCoro::Task<> loadFolder(mailproto::Folder folder);
    QCoro::Task<> loadUnifiedInbox();
    QCoro::Task<> loadMoreMessages();
    QCoro::Task<> _refreshUnreadCounts();

    // Message actions.
    QCoro::Task<> deleteMessage(CachedMessagePtr message);
    QCoro::Task<> archiveMessage(CachedMessagePtr message);
    QCoro::Task<> setMessageSeen(CachedMessagePtr message, bool seen);
    QCoro::Task<> snoozeMessage(CachedMessagePtr message, QDateTime until);
    QCoro::Task<> emptyCurrentFolder();
    // Empties the folder at path of that account, whatever is shown now: a screen that asked
    // the user first names what it asked about. Nothing happens for an account without a
    // session or a path it does not list.
    QCoro::Task<> emptyFolder(QString email, QString path);

    // Rules.
    QCoro::Task<> addRule(MailRule rule);
    QCoro::Task<> deleteRule(QString email, qint64 id);
    QCoro::Task<> _loadRules(QString email);
    QCoro::Task<bool> _applyRules(QString email, QString path, CachedMessagePtr message);

    // New mail and chat views. A listener is removed by the id addChatListener returned.
    QCoro::Task<> _onNewMailArrived(QString email, QString path, mailproto::ReceivedMessage message);
    int addChatListener(MessageCallback callback);
    void removeChatListener(int id);
    int chatListenerCount() const { return int(_chatListeners.size()); }
    QCoro::Task<> syncAccountForChat(QString email);

    // Sending; failures reach the caller. A send that went out may still bring a sentence
    // for the user (the copy in Enviados could not be stored): the caller shows it.
    QCoro::Task<std::optional<QString>> sendMail(QString body, std::optional<QString> bodyHtml,
                                                 std::optional<QByteArray> logoBytes, std::optional<QString> logoCid,
                                                 std::optional<QString> logoFilename, QString subject, QString to);
    // From that account, whichever is current; with an HTML part and the inline logo as
    // sendMail has them when given.
    QCoro::Task<std::optional<QString>> sendMailFrom(QString accountEmail, QString body, QString subject, QString to,
                                                     std::optional<QString> bodyHtml = std::nullopt,
                                                     std::optional<QByteArray> logoBytes = std::nullopt,
                                                     std::optional<QString> logoCid = std::nullopt,
                                                     std::optional<QString> logoFilename = std::nullopt);

Q_SIGNALS:
    void changed();

private:
    // What `messages` holds: one folder of one account, or the merged inboxes.
    struct ShownList {
        bool unified = false;
        QString email;
        QString path;
        bool operator==(const ShownList &) const = default;
    };
    struct NewMail {
        QString email;
        QString path;
        mailproto::ReceivedMessage message;
    };
    // A message action under way: the account and folder it works in, the list it started
    // from, and where the message's row stood if the action took it off (else -1).
    struct MessageAction {
        std::shared_ptr<AccountSession> session;
        mailproto::Folder folder;
        std::optional<ShownList> from;
        int index = -1;
    };

    QCoro::Task<bool> _connectAccount(QString email, QString password, bool save);
    QCoro::Task<> _startLiveUpdates(std::shared_ptr<AccountSession> session, QString password);
    // Stores a page and drops the folder's rows the server no longer holds within the span of
    // UIDs the page answered for: up to the top for the newest page, up to belowUid - 1 for
    // an older one.
    QCoro::Task<> _storePage(QString email, FolderPage page, std::optional<qint64> belowUid);
    std::shared_ptr<AccountSession> _session(const QString &email) const;
    std::optional<mailproto::Folder> _folderOf(const AccountSession &session, const CachedMessage &message) const;
    void _putSession(std::shared_ptr<AccountSession> session);
    int _indexOf(const CachedMessagePtr &message) const;
    int _indexOfSame(const CachedMessage &message) const;
    void _removeListed(const CachedMessagePtr &message);
    void _putBack(const CachedMessagePtr &message, int index, const std::optional<ShownList> &from);
    void _showList(QList<CachedMessagePtr> messages, ShownList shown);
    void _reloadIfStale(const MailConnectionException &error, std::optional<ShownList> from);
    // Starts an action on message: nothing when its account is gone, or when its folder is
    // (saying `noFolder`); with `takeOff`, its row leaves the list at once.
    std::optional<MessageAction> _beginAction(const CachedMessagePtr &message, const QString &noFolder, bool takeOff);
    // The server refused the action: its sentence shown, the row back where it stood, and the
    // list read again when the message was stale.
    void _actionFailed(const MailConnectionException &error, const CachedMessagePtr &message,
                      const MessageAction &action);
    QCoro::Task<> _reloadShown(ShownList list, QString sentence);
    QCoro::Task<QHash<QString, int>> _serverUnreadCounts(MailService *service, QList<mailproto::Folder> folders);
    quint64 _beginListLoad();
    void _enqueueNewMail(NewMail mail);
    QCoro::Task<> _drainNewMail();
    void _refreshUnreadCountsLater();
    void _notify() { Q_EMIT changed(); }

    ServiceFactory _serviceFactory;
    MessageCache &_cache;
    CredentialStore &_credentials;

    QList<std::shared_ptr<AccountSession>> _sessions;  // in insertion order
    QStringList _accountEmails;
    QSet<QString> _failedAccounts;
    SessionStatus _status = SessionStatus::checking;
    std::optional<QString> _errorMessage;
    std::optional<QString> _currentEmail;
    QList<CachedMessagePtr> _messages;
    bool _isLoading = false;
    bool _isUnified = false;
    bool _isLoadingMore = false;
    bool _hasMore = true;
    int _page = 1;
    std::optional<qint64> _oldestUid;  // lowest UID the server listed for the shown folder
    QHash<QString, int> _unreadCounts;
    int _totalUnread = 0;
    QList<std::pair<int, MessageCallback>> _chatListeners;
    int _nextListenerId = 1;
    QHash<QString, QList<MailRule>> _rules;
    std::optional<ShownList> _shown;
    quint64 _listLoad = 0;  // the list load (or sign-out) whose result may be shown
    QList<NewMail> _newMail;  // arrivals waiting to be handled, one at a time in arrival order
    bool _handlingNewMail = false;
    int _workInFlight = 0;

    // Counts one piece of detached work for as long as its coroutine frame lives.
    struct DetachedWork {
        QPointer<MailProvider> provider;
        explicit DetachedWork(MailProvider *p) : provider(p) { ++p->_workInFlight; }
        ~DetachedWork()
        {
            if (provider)
                --provider->_workInFlight;
        }
        DetachedWork(const DetachedWork &) = delete;
        DetachedWork &operator=(const DetachedWork &) = delete;
    };
};
