#pragma once

#include "mailproto/folder.h"
#include "mailproto/received_message.h"

#include <QByteArray>
#include <QHash>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <QCoroTask>

#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace mailproto {
class ImapClient;
enum class SmtpStage;
}

// A mail failure in words for the user: `message` is a complete Spanish sentence, and the
// text form of the error is that sentence and nothing else.
class MailConnectionException : public std::exception {
public:
    explicit MailConnectionException(QString message);
    const QString &message() const { return _message; }
    const char *what() const noexcept override { return _utf8.constData(); }

private:
    QString _message;
    QByteArray _utf8;
};

// An action on a message that is no longer where the record says (another client moved or
// deleted it): the server changed nothing. The sentence is the action's own.
class StaleMessageException : public MailConnectionException {
public:
    using MailConnectionException::MailConnectionException;
};

// The text form of any error caught as std::exception_ptr (the sentence for a
// MailConnectionException, what() otherwise).
QString errorText(const std::exception_ptr &error);

// The sentence for a send that failed at `stage` (what the user reads after "No se pudo
// enviar: ").
QString sendFailureSentence(const std::exception_ptr &error, mailproto::SmtpStage stage, const QString &host,
                            const QString &from, const QString &to);

// One page of a folder, oldest first, and the folder as the server reported it when it was
// selected for this page (message count and UIDNEXT).
struct FolderPage {
    QList<mailproto::ReceivedMessage> messages;
    mailproto::Folder folder;
    // The page runs down to the folder's first message: nothing older is left on the server.
    bool reachesStart = false;
};

// One signed-in IMAP connection of one account, plus the SMTP submission that goes with it.
// Every operation reports failures as MailConnectionException with its fixed sentence.
// A connection that was lost (time-out, the server's goodbye, a network change) is opened
// again by the next operation: it signs in again with the same credentials and limits, once,
// before the operation fails with its sentence. Operations of a service owned by a
// shared_ptr keep it alive until they end. Methods are virtual so that logic above it can
// be tested against a fake.
class MailService : public QObject, public std::enable_shared_from_this<MailService> {
    Q_OBJECT
public:
    using NewMessageCallback = std::function<void(const mailproto::ReceivedMessage &)>;
    static constexpr int kPageSize = 40;

    explicit MailService(QObject *parent = nullptr);
    ~MailService() override;

    static QString guessMailHost(const QString &email);

    // Sign-in: open (15 s), list folders (15 s), select the inbox (15 s). Folders that
    // cannot be opened (\Noselect, \NonExistent) are left out of mailboxes().
    virtual QCoro::Task<> connect(QString email, QString password);
    // Stops polling and closes the socket without LOGOUT; never fails. Operations still
    // running end with their sentences.
    virtual QCoro::Task<> disconnect();

    // The newest page: the last kPageSize messages by sequence number.
    virtual QCoro::Task<FolderPage> fetchFolder(mailproto::Folder folder);
    // An older page: the kPageSize messages just below `belowUid` (the oldest UID listed so
    // far). By UID, so that mail deleted or moved meanwhile shifts nothing.
    virtual QCoro::Task<FolderPage> fetchOlder(mailproto::Folder folder, qint64 belowUid);
    virtual QCoro::Task<> deleteMessage(mailproto::Folder folder, qint64 uid);
    // The new UID in the target when the server reports one (COPYUID).
    virtual QCoro::Task<std::optional<qint64>> moveMessageTo(mailproto::Folder folder, qint64 uid,
                                                            mailproto::Folder target);
    virtual QCoro::Task<std::optional<qint64>> archiveMessage(mailproto::Folder folder, qint64 uid);
    virtual QCoro::Task<> setSeen(mailproto::Folder folder, qint64 uid, bool seen);
    virtual QCoro::Task<> emptyFolder(mailproto::Folder folder);
    // The unread count of each folder as the server has it (STATUS UNSEEN, all the folders in
    // one round trip), by path; a folder the server gave no count for is left out.
    virtual QCoro::Task<QHash<QString, int>> unreadCounts(QList<mailproto::Folder> folders);
    // Submits over SMTP and, once the server accepted the message, stores a copy in the sent
    // folder. Fails only when the message did not go out (or may not have). The result is a
    // sentence for the user when it went out but the copy was not stored, or its APPEND went
    // unanswered: such a copy is looked for by its Message-ID on the next connection and
    // stored then when it is missing (sentCopyMissing when that fails).
    virtual QCoro::Task<std::optional<QString>> send(QString body, QString fromName, QString subject, QString to,
                                                     std::optional<QString> bodyHtml = std::nullopt,
                                                     std::optional<QByteArray> logoBytes = std::nullopt,
                                                     std::optional<QString> logoCid = std::nullopt,
                                                     std::optional<QString> logoFilename = std::nullopt);

    virtual QCoro::Task<> startLiveUpdates(NewMessageCallback onNewMessage);
    virtual void stopLiveUpdates();
    // The polling period (10 seconds); tests shorten it.
    void setPollPeriod(std::chrono::milliseconds period) { _pollPeriod = period; }
    // The limit of a submission and, apart, of its sent copy (30 seconds); tests shorten it.
    void setSendTimeout(std::chrono::milliseconds timeout) { _sendTimeout = timeout; }

    // The connection is open and signed in right now.
    bool isConnected() const;
    const QList<mailproto::Folder> &mailboxes() const { return _mailboxes; }
    const std::optional<mailproto::Folder> &selectedMailbox() const { return _selectedMailbox; }
    std::optional<qint64> lastSeenUid() const { return _lastSeenUid; }

    // One polling check: reports every message above the highest UID seen, in UID order;
    // never fails.
    QCoro::Task<> _checkForNewMail(NewMessageCallback onNewMessage, bool isFirstCheck = false);

Q_SIGNALS:
    // A sign-in again has ended, successfully or not.
    void reopenFinished();
    // The copy of a message sent earlier, whose APPEND went unanswered, turned out missing
    // and could not be stored.
    void sentCopyMissing(const QString &sentence);
    // Internal: the folder turn went to the operation holding `ticket`.
    void folderTurnPassed(quint64 ticket);

protected:
    QList<mailproto::Folder> _mailboxes;
    std::optional<mailproto::Folder> _selectedMailbox;

private:
    struct Selection;
    class FolderTurn;
    struct SentCopy {
        mailproto::Folder folder;
        QString messageId;
        QByteArray raw;
    };
    enum class CopyOutcome { Stored, NotStored, Unknown };
    QCoro::Task<CopyOutcome> _storeSentCopy(SentCopy copy, bool mayBeStored);
    QCoro::Task<> _settleSentCopies();
    std::shared_ptr<MailService> _keepAlive();
    void _requireAccount() const;
    QCoro::Task<mailproto::ImapClient *> _openSignedIn(QString email, QString password);
    QCoro::Task<mailproto::ImapClient *> _session(mailproto::ImapClient *failed, bool *reopened);
    QCoro::Task<std::shared_ptr<FolderTurn>> _folderTurn(QDeadlineTimer deadline);
    void _passFolderTurn();
    QCoro::Task<Selection> _selected(mailproto::Folder folder);
    QCoro::Task<Selection> _selected(mailproto::Folder folder, QDeadlineTimer deadline);
    // Selects folder for a page of it: the selection becomes the account's selected folder and
    // the page's; answers the connection it was made on.
    QCoro::Task<QPointer<mailproto::ImapClient>> _selectForPage(mailproto::Folder folder, FolderPage *page);
    void _replaceClient(mailproto::ImapClient *client);

    mailproto::ImapClient *_client = nullptr;   // owned; retired when replaced or closed
    mailproto::ImapClient *_opening = nullptr;  // a sign-in in progress
    bool _reopening = false;
    std::optional<QString> _email;     // account settings: address (user and display name)
    std::optional<QString> _password;  // and password, kept for signing in again and for SMTP
    std::unique_ptr<QTimer> _liveTimer;
    std::chrono::milliseconds _pollPeriod;
    std::chrono::milliseconds _sendTimeout;
    std::deque<SentCopy> _pendingCopies;  // APPEND unanswered: looked for on the next connection
    bool _settlingCopies = false;
    std::optional<qint64> _lastSeenUid;
    std::optional<qint64> _polledValidity;  // UIDVALIDITY of the polled inbox
    bool _checkRunning = false;
    // One folder operation at a time holds the connection from its SELECT to its last
    // request; the others wait in order of arrival (see folderTurn).
    bool _folderTurnHeld = false;
    std::deque<quint64> _folderTurnQueue;
    std::optional<quint64> _folderTurnGranted;  // passed on, its holder not yet resumed
    quint64 _lastFolderTurnTicket = 0;
};
