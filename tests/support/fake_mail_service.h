#pragma once

// A scriptable stand-in for MailService, for testing the logic above it where a real server
// cannot produce the case (slow closes, failures at a chosen step). Several fake services
// share one FakeMailServer, as several connections share one real server.

#include "services/mail_service.h"

#include <QHash>
#include <QSet>
#include <QStringList>

namespace testsupport {

// Opens when a held request may go on.
class FakeGate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

struct FakeMailServer {
    QHash<QString, QString> passwords;               // accounts that can sign in
    QList<mailproto::Folder> folders;                // the folder list every account gets
    QHash<QString, QList<mailproto::ReceivedMessage>> mail;  // "email|path" -> messages, oldest first
    QHash<QString, qint64> uidNext;                  // "email|path" -> next UID
    QSet<QString> unreachable;                       // accounts whose requests fail after a while
    int disconnectDelayMs = 0;
    int failDelayMs = 20;
    std::optional<QString> sendNotice;              // what a send that went out says besides
    QStringList log;                                 // "email op args" per request
    int connections = 0;
    // Requests whose "email op args" starts with one of these wait until released, or fail
    // with their sentence.
    QStringList held;
    QStringList failing;
    std::shared_ptr<FakeGate> gate = std::make_shared<FakeGate>();

    void hold(const QString &request) { held << request; }
    void release(const QString &request)
    {
        held.removeAll(request);
        Q_EMIT gate->opened();
    }

    static QString key(const QString &email, const QString &path) { return email + QLatin1Char('|') + path; }
    mailproto::ReceivedMessage &add(const QString &email, const QString &path, const QString &subject,
                                    qint64 dateMillis, const QString &from = QStringLiteral("ana@x.es"));
};

// Standard folders: INBOX, Sent, Trash, Junk, Archive (pass withArchive=false to leave it out).
QList<mailproto::Folder> standardFolders(bool withArchive = true);

class FakeMailService : public MailService {
    Q_OBJECT
public:
    explicit FakeMailService(FakeMailServer &server) : _server(server) {}

    QCoro::Task<> connect(QString email, QString password) override;
    QCoro::Task<> disconnect() override;
    QCoro::Task<FolderPage> fetchFolder(mailproto::Folder folder) override;
    QCoro::Task<FolderPage> fetchOlder(mailproto::Folder folder, qint64 belowUid) override;
    QCoro::Task<> deleteMessage(mailproto::Folder folder, qint64 uid) override;
    QCoro::Task<std::optional<qint64>> moveMessageTo(mailproto::Folder folder, qint64 uid,
                                                    mailproto::Folder target) override;
    QCoro::Task<std::optional<qint64>> archiveMessage(mailproto::Folder folder, qint64 uid) override;
    QCoro::Task<> setSeen(mailproto::Folder folder, qint64 uid, bool seen) override;
    QCoro::Task<> emptyFolder(mailproto::Folder folder) override;
    QCoro::Task<QHash<QString, int>> unreadCounts(QList<mailproto::Folder> folders) override;
    QCoro::Task<std::optional<QString>> send(QString body, QString fromName, QString subject, QString to,
                                             std::optional<QString> bodyHtml, std::optional<QByteArray> logoBytes,
                                             std::optional<QString> logoCid,
                                             std::optional<QString> logoFilename) override;
    QCoro::Task<> startLiveUpdates(NewMessageCallback onNewMessage) override;
    void stopLiveUpdates() override;

    // Delivers a message to the polled inbox of this (live) service right now.
    void pushNewMessage(const mailproto::ReceivedMessage &message);

    bool fakeConnected() const { return _email.has_value(); }
    QString email() const { return _email.value_or(QString()); }

private:
    QCoro::Task<> request(QString what, QString failure);
    FakeMailServer &_server;
    std::optional<QString> _email;
    NewMessageCallback _onNewMessage;
};

}  // namespace testsupport
