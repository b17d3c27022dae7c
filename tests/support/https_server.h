#pragma once

// A small HTTPS server on 127.0.0.1 for tests of the program's HTTP client side (the update
// check). Each path has a scripted answer; an unknown path gets 404. The certificate comes
// from $RURIDO_TEST_STATE_DIR/certs (the tls_certs test fixture): the test authority's, or
// with Authority::Other one the program does not trust. Requests are read up to the end of
// their headers; every answer closes the connection.

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QSslServer;
class QSslSocket;

namespace testsupport {

class HttpsServer : public QObject {
    Q_OBJECT
public:
    enum class Authority { Test, Other };

    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        bool silent = false;  // accept the request and never answer
    };

    explicit HttpsServer(Authority authority = Authority::Test, QObject *parent = nullptr);
    ~HttpsServer() override;

    // False when the certificates are missing or the port could not be opened (see error()).
    bool isListening() const;
    QString error() const { return m_error; }
    quint16 port() const;

    void setResponse(const QByteArray &path, const Response &response);

    // Points the update check at this server for this process: RURIDO_UPDATE_ENDPOINT =
    // 127.0.0.1:port(), RURIDO_EXTRA_CA_FILE = the test authority (also for Authority::Other,
    // whose certificate then stays untrusted).
    void exportUpdateEnvironment() const;

    // Request lines received ("GET /path HTTP/1.1"), in order; and TLS connections accepted.
    QByteArrayList requests() const { return m_requests; }
    int connectionCount() const { return m_connections; }

Q_SIGNALS:
    void requestReceived();

private:
    void onConnection();
    void onReadyRead(QSslSocket *socket);

    QSslServer *m_server = nullptr;
    QList<QPointer<QSslSocket>> m_sockets;
    QHash<QSslSocket *, QByteArray> m_pending;
    QHash<QByteArray, Response> m_responses;
    QByteArrayList m_requests;
    QString m_error;
    QString m_caFile;
    int m_connections = 0;
};

}  // namespace testsupport
