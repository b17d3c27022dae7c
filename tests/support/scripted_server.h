#pragma once

// A TLS server on 127.0.0.1 that plays one scripted dialogue, for exact-bytes tests of
// line-based protocols. The transcript is a list of lines:
//   "C: text"   the client must send exactly "text\r\n" next (compared byte for byte)
//   "S: text"   the server sends "text\r\n"
//   "CLOSE"     the server drops the connection
// "C:" / "S:" with nothing after stand for an empty line. Leading blanks before the marker
// are ignored (indentation); the text after "C: " or "S: " is taken as it is. Empty lines
// are skipped. A literal's bytes are scripted as the lines they contain.
// A client that sends more before the server's scripted answer fails the dialogue.
// When the script ends the server stays connected and silent.
// Certificates come from $RURIDO_TEST_STATE_DIR/certs (the tls_certs test fixture).

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <QPointer>
#include <QString>

class QSslServer;
class QSslSocket;

namespace testsupport {

class ScriptedServer : public QObject {
    Q_OBJECT
public:
    explicit ScriptedServer(const QByteArray &transcript, QObject *parent = nullptr);
    ~ScriptedServer() override;

    // False when the certificates are missing or the port could not be opened (see error()).
    bool isListening() const;
    quint16 port() const;

    // Points the program's endpoint overrides at this server for this process:
    // RURIDO_MAIL_CONNECT_HOST=127.0.0.1, RURIDO_IMAP_PORT and RURIDO_SMTP_PORT = port(),
    // RURIDO_EXTRA_CA_FILE = the test CA.
    void exportEnvironment() const;

    // Empty when the client sent exactly the scripted lines and the script was played to
    // its end; otherwise what went wrong first.
    QString verify() const;
    QString error() const { return m_error; }
    // Every line the client sent, without line ends.
    QByteArrayList received() const { return m_received; }
    int connectionCount() const { return m_connections; }

private:
    struct Step {
        enum Kind { Client, Server, Close } kind;
        QByteArray text;
        int lineNumber;
    };
    void onConnection();
    void onReadyRead();
    void playServerSteps();
    void fail(const QString &why);

    QSslServer *m_server = nullptr;
    QPointer<QSslSocket> m_socket;
    QList<Step> m_steps;
    qsizetype m_next = 0;
    QByteArray m_pending;
    QByteArrayList m_received;
    QString m_error;
    QString m_caFile;
    int m_connections = 0;
};

}  // namespace testsupport
