#pragma once

#include "mailproto/folder.h"
#include "mailproto/received_message.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace mailproto {
class ImapClient;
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

// The text form of any error caught as std::exception_ptr (the sentence for a
// MailConnectionException, what() otherwise).
QString errorText(const std::exception_ptr &error);

// One page of a folder, oldest first, and the folder as the server reported it when it was
// selected for this page (message count and UIDNEXT).
struct FolderPage {
    QList<mailproto::ReceivedMessage> messages;
    mailproto::Folder folder;
};

// One signed-in IMAP connection of one account, plus the SMTP submission that goes with it.
// Every operation reports failures as MailConnectionException with its fixed sentence.
// Methods are virtual so that logic above it can be tested against a fake.
class MailService : public QObject {
    Q_OBJECT
public:
    using NewMessageCallback = std::function<void(const mailproto::ReceivedMessage &)>;
    static constexpr int kPageSize = 40;

    explicit MailService(QObject *parent = nullptr);
    ~MailService() override;

    static QString guessMailHost(const QString &email);

    // Sign-in: open (15 s), list folders (15 s), select the inbox (15 s).
    virtual QCoro::Task<> connect(QString email, QString password);
    // Stops polling and closes the socket without LOGOUT; never fails.
    virtual QCoro::Task<> disconnect();

    virtual QCoro::Task<FolderPage> fetchFolder(mailproto::Folder folder, int page = 1);
    virtual QCoro::Task<> deleteMessage(mailproto::Folder folder, qint64 uid);
    // The new UID in the target when the server reports one (COPYUID).
    virtual QCoro::Task<std::optional<qint64>> moveMessageTo(mailproto::Folder folder, qint64 uid,
                                                            mailproto::Folder target);
    virtual QCoro::Task<std::optional<qint64>> archiveMessage(mailproto::Folder folder, qint64 uid);
    virtual QCoro::Task<> setSeen(mailproto::Folder folder, qint64 uid, bool seen);
    virtual QCoro::Task<> emptyFolder(mailproto::Folder folder);
    virtual QCoro::Task<> send(QString body, QString fromName, QString subject, QString to,
                               std::optional<QString> bodyHtml = std::nullopt,
                               std::optional<QByteArray> logoBytes = std::nullopt,
                               std::optional<QString> logoCid = std::nullopt,
                               std::optional<QString> logoFilename = std::nullopt);

    virtual QCoro::Task<> startLiveUpdates(NewMessageCallback onNewMessage);
    virtual void stopLiveUpdates();

    bool isConnected() const { return _client != nullptr; }
    const QList<mailproto::Folder> &mailboxes() const { return _mailboxes; }
    const std::optional<mailproto::Folder> &selectedMailbox() const { return _selectedMailbox; }
    std::optional<qint64> lastSeenUid() const { return _lastSeenUid; }

    // One polling check; never fails.
    QCoro::Task<> _checkForNewMail(NewMessageCallback onNewMessage, bool isFirstCheck = false);

protected:
    QList<mailproto::Folder> _mailboxes;
    std::optional<mailproto::Folder> _selectedMailbox;

private:
    std::unique_ptr<mailproto::ImapClient> _client;
    std::optional<QString> _email;     // account settings: address (user and display name)
    std::optional<QString> _password;  // and password, kept for SMTP submission
    std::unique_ptr<QTimer> _liveTimer;
    std::optional<qint64> _lastSeenUid;
    bool _checkRunning = false;
};
