/*
 * Serves scripted HTTPS answers on a local port. The constructor loads the test certificate and
 * listens on a free port, and onConnection adopts each accepted TLS socket. onReadyRead buffers a
 * socket's bytes in m_pending until a blank line ends the headers, records the request line and
 * answers from m_responses by path. Each answer is followed by a close, so a connection carries
 * one request.
 */
#include "https_server.h"

#include "test_certs.h"

#include <QFile>
#include <QSslServer>
#include <QSslSocket>
#include <QtGlobal>

namespace testsupport {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // Statuses not listed get this generic phrase; clients go by the number.
    default: return "Status";
    }
}

}  // namespace

HttpsServer::HttpsServer(Authority authority, QObject *parent) : QObject(parent)
{
    m_caFile = testCaFile();
    const QString prefix = authority == Authority::Other ? QStringLiteral("other-") : QString();
    const std::optional<QSslConfiguration> config = serverTlsConfiguration(prefix, &m_error);
    // With certificates missing m_server stays null, so isListening is false and port is 0.
    if (!config)
        return;

    m_server = new QSslServer(this);
    m_server->setSslConfiguration(*config);
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &HttpsServer::onConnection);
    // Port 0 lets the system pick a free port, which port() then reports.
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        m_error = QStringLiteral("cannot listen: ") + m_server->errorString();
}

HttpsServer::~HttpsServer()
{
    // Sockets already deleted after their disconnect read as null through QPointer.
    for (const QPointer<QSslSocket> &socket : std::as_const(m_sockets)) {
        if (socket)
            socket->abort();
    }
}

bool HttpsServer::isListening() const
{
    return m_server && m_server->isListening() && m_error.isEmpty();
}

quint16 HttpsServer::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

void HttpsServer::setResponse(const QByteArray &path, const Response &response)
{
    m_responses.insert(path, response);
}

void HttpsServer::exportUpdateEnvironment() const
{
    qputenv("RURIDO_UPDATE_ENDPOINT", "127.0.0.1:" + QByteArray::number(port()));
    qputenv("RURIDO_EXTRA_CA_FILE", QFile::encodeName(m_caFile));
}

void HttpsServer::onConnection()
{
    // Drains every waiting connection, since one signal can stand for several.
    while (QTcpSocket *tcp = m_server->nextPendingConnection()) {
        auto *socket = qobject_cast<QSslSocket *>(tcp);
        ++m_connections;
        if (!socket) {
            tcp->abort();
            tcp->deleteLater();
            continue;
        }
        socket->setParent(this);
        m_sockets.append(socket);
        connect(socket, &QIODevice::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
            m_pending.remove(socket);
            socket->deleteLater();
        });
        // Reads any bytes that arrived before readyRead was connected.
        onReadyRead(socket);
    }
}

void HttpsServer::onReadyRead(QSslSocket *socket)
{
    QByteArray &pending = m_pending[socket];
    pending.append(socket->readAll());
    const qsizetype end = pending.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    // Keeps only the request line; other headers and any body are dropped with the buffer. For
    // "GET /latest HTTP/1.1" the path is "/latest".
    const QByteArray requestLine = pending.left(pending.indexOf("\r\n"));
    pending.clear();
    m_requests.append(requestLine);

    const QByteArrayList parts = requestLine.split(' ');
    const QByteArray path = parts.size() >= 2 ? parts[1] : QByteArray();
    const auto it = m_responses.constFind(path);
    const Response response = it != m_responses.cend() ? *it : Response{404, "not found", "text/plain", false};
    Q_EMIT requestReceived();
    // A silent response still records the request and emits the signal, but leaves the socket open
    // without an answer, so a client can be made to time out.
    if (response.silent)
        return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    out += "Content-Type: " + response.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += response.body;
    socket->write(out);
    socket->disconnectFromHost();
}

}  // namespace testsupport
