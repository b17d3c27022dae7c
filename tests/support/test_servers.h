#pragma once

// The private mail servers of the `mailservers` CTest fixture (tests/servers/testservers):
// where they listen, which users they know, and the helpers that seed and inspect mail.
// The helpers run the script synchronously; each returns false (or nullopt) on failure and
// leaves the script's error text in lastError().

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace testsupport {

struct TestUser {
    QString email;
    QString password;
    QStringList tags;  // "special-password", "no-special-folders"
};

struct ListedMessage {
    quint32 uid = 0;
    QStringList flags;  // e.g. "\\Seen"; \Recent is left out
    QString subject;    // decoded
};

// What one run of the helper script gave.
struct ToolRun {
    bool ok = false;
    QByteArray output;
    QString error;  // its error text when it failed
};

struct SeedOptions {
    bool sizeMix = false;      // every 3rd message ~16 KB, every 10th ~100 KB
    bool attachments = false;  // each message carries attachment-<n>.bin
    bool seen = false;
    QString subjectPrefix;     // "Test message" when empty: subjects are "<prefix> <n>", n from 1
};

class TestServers
{
public:
    // Reads $RURIDO_TEST_STATE_DIR/servers.json. Check isValid() before use.
    static TestServers load();
    static TestServers load(const QString &stateDir);

    bool isValid() const { return m_valid; }
    QString lastError() const { return m_error; }

    QString stateDir;
    QString host;         // 127.0.0.1
    QString tlsPeerName;  // mail.rurido.test (the certificate also names mail.otro.test etc.)
    quint16 imapPort = 0;
    quint16 imapNoMovePort = 0;  // same mail store; MOVE not advertised
    quint16 smtpPort = 0;
    quint16 silentPort = 0;   // accepts and never sends a byte
    quint16 otherCaPort = 0;  // TLS with a certificate from an unrelated authority
    quint16 proxyPort = 0;    // TLS proxy to imapPort that proxyCut() can cut
    QString caFile;
    QString otherCaFile;
    QString dovecotConfig;
    QString smtpSpool;  // every message the SMTPS server accepted: NNNNN.eml + NNNNN.json
    QString logDir;
    QList<TestUser> users;

    // The user with that address (empty TestUser if unknown).
    TestUser user(const QString &email) const;
    // The first user carrying that tag.
    TestUser userTagged(const QString &tag) const;

    // Sets the program's override variables (connect host, IMAP/SMTP ports, extra CA) for
    // this process. Ports default to the main IMAPS and SMTPS endpoints.
    void applyEnvironment(quint16 imap = 0, quint16 smtp = 0) const;

    bool seed(const QString &user, const QString &folder, int count, const SeedOptions &options = {});
    // APPEND over IMAP; returns the new UID. date: ISO 8601 or IMAP date-time.
    std::optional<quint32> append(const QString &user, const QString &folder, const QByteArray &message,
                                  const QStringList &flags = {}, const QString &date = {});
    bool deliver(const QString &recipient, const QByteArray &message);
    // Several messages in one delivery session: they arrive together, in list order.
    bool deliverAll(const QString &recipient, const QList<QByteArray> &messages);
    std::optional<QList<ListedMessage>> list(const QString &user, const QString &folder);
    // Empties the account: sessions kicked, folders and UIDs start afresh.
    bool reset(const QString &user);
    bool expungeOther(const QString &user, const QString &folder, quint32 uid);
    bool kick(const QString &user);
    // Stops the main Dovecot and starts it again on the same port over the same mail.
    bool restart();
    // Cuts the next proxied connection after it relayed afterBytes more bytes from the server
    // (every connection while armed when every is true).
    bool proxyCut(qint64 afterBytes, bool every = false);
    // Cuts the connection whose client next sends a command containing `command` (such as
    // "UID STORE") once the server sent afterBytes of what follows: the server acts on it
    // and the answer is lost.
    bool proxyCutOn(const QString &command, qint64 afterBytes);
    bool proxyOff();
    // The proxy holds every byte, both ways, of open and new connections for that long.
    bool proxyStall(int seconds);
    // mode: "down" (SMTPS connections dropped after TLS) and "up"; "cut-before" or
    // "cut-after" (the next message's connection, of login when given, dropped before it is
    // taken or after it was delivered); "off" clears them all.
    bool smtpFault(const QString &mode, const QString &login = {});

    // The helper with these arguments (the command first, without the state folder), run
    // without blocking the event loop, for tests in which the program keeps working
    // meanwhile. Any number may run at once.
    QCoro::Task<ToolRun> runLater(QStringList arguments, QByteArray input = {}) const;

private:
    bool run(const QStringList &arguments, const QByteArray &input = {}, QByteArray *output = nullptr);

    bool m_valid = false;
    QString m_error;
    QString m_tool;
    QString m_python;
};

}  // namespace testsupport
