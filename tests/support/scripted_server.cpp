/*
 * Plays one transcript as a TLS server. The constructor parses the transcript into client, server
 * and close steps that keep their line numbers, then listens on a free local port. On the single
 * accepted connection, playServerSteps sends every server step up to the next client step.
 * onReadyRead splits incoming bytes at CRLF, compares each line with the expected client step and
 * advances m_next. The first mismatch is stored and the socket aborted; verify reports that error
 * or the first step never reached.
 */
#include "scripted_server.h"

#include "test_certs.h"

#include <QFile>
#include <QSslServer>
#include <QSslSocket>
#include <QtGlobal>

namespace testsupport {

namespace {

// Shows a carriage return inside a line as \r, so it stays visible in failure messages.
QByteArray quoted(const QByteArray &line)
{
    QByteArray out = line;
    out.replace("\r", "\\r");
    return '"' + out + '"';
}

}  // namespace

ScriptedServer::ScriptedServer(const QByteArray &transcript, QObject *parent) : QObject(parent)
{
    int lineNumber = 0;
    for (const QByteArray &raw : transcript.split('\n')) {
        ++lineNumber;
        qsizetype i = 0;
        // Skips indentation: "  S: * OK" becomes "S: * OK", whose text is "* OK".
        while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t'))
            ++i;
        const QByteArray line = raw.mid(i);
        if (line.isEmpty())
            continue;
        if (line == "CLOSE") {
            m_steps.append({Step::Close, {}, lineNumber});
            continue;
        }
        if (line.size() >= 2 && (line.startsWith("C:") || line.startsWith("S:"))) {
            QByteArray text = line.mid(2);
            // Only one space after the marker goes, so "C:  x" expects " x".
            if (text.startsWith(' '))
                text.remove(0, 1);
            m_steps.append({line[0] == 'C' ? Step::Client : Step::Server, text, lineNumber});
            continue;
        }
        // Parsing goes on, but the error makes isListening false and is what verify reports; with
        // several bad lines the last one's number is kept.
        m_error = QStringLiteral("transcript line %1 has no C:/S: marker").arg(lineNumber);
    }

    m_caFile = testCaFile();
    const std::optional<QSslConfiguration> config = serverTlsConfiguration(QString(), &m_error);
    if (!config)
        return;

    m_server = new QSslServer(this);
    m_server->setSslConfiguration(*config);
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &ScriptedServer::onConnection);
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        m_error = QStringLiteral("cannot listen: ") + m_server->errorString();
}

ScriptedServer::~ScriptedServer()
{
    if (m_socket)
        m_socket->abort();
}

bool ScriptedServer::isListening() const
{
    return m_server && m_server->isListening() && m_error.isEmpty();
}

quint16 ScriptedServer::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

void ScriptedServer::exportEnvironment() const
{
    const QByteArray p = QByteArray::number(port());
    qputenv("RURIDO_MAIL_CONNECT_HOST", "127.0.0.1");
    // IMAP and SMTP both point at the same port, so one script serves whichever client connects.
    qputenv("RURIDO_IMAP_PORT", p);
    qputenv("RURIDO_SMTP_PORT", p);
    qputenv("RURIDO_EXTRA_CA_FILE", QFile::encodeName(m_caFile));
}

QString ScriptedServer::verify() const
{
    if (!m_error.isEmpty())
        return m_error;
    // A script not played to its end names the first step still waiting.
    if (m_next < m_steps.size()) {
        const Step &s = m_steps[m_next];
        return QStringLiteral("transcript line %1 not reached: %2")
            .arg(s.lineNumber)
            .arg(QString::fromUtf8(quoted(s.text)));
    }
    return {};
}

void ScriptedServer::fail(const QString &why)
{
    // Keeps the first error, and aborts the socket so the client sees the dialogue end.
    if (m_error.isEmpty())
        m_error = why;
    if (m_socket)
        m_socket->abort();
}

void ScriptedServer::onConnection()
{
    while (QTcpSocket *tcp = m_server->nextPendingConnection()) {
        auto *socket = qobject_cast<QSslSocket *>(tcp);
        ++m_connections;
        // Only one dialogue per server; a socket that is not TLS is refused the same way.
        if (m_socket || !socket) {
            // One dialogue per server; a second connection is a failure of its own.
            fail(QStringLiteral("unexpected second connection"));
            tcp->abort();
            tcp->deleteLater();
            continue;
        }
        m_socket = socket;
        connect(socket, &QIODevice::readyRead, this, &ScriptedServer::onReadyRead);
        // Sends the server's opening lines at once, then handles any bytes the client already
        // sent.
        playServerSteps();
        onReadyRead();
    }
}

void ScriptedServer::playServerSteps()
{
    // Stops at the next client step, at the end of the script or at CLOSE.
    while (m_socket && m_next < m_steps.size() && m_steps[m_next].kind != Step::Client) {
        const Step &s = m_steps[m_next++];
        if (s.kind == Step::Close) {
            m_socket->disconnectFromHost();
            // Clearing the socket makes later reads return early, so nothing more is checked after
            // a close.
            m_socket = nullptr;
            return;
        }
        // Each server step goes out as its text plus CRLF.
        m_socket->write(s.text + "\r\n");
    }
}

void ScriptedServer::onReadyRead()
{
    if (!m_socket)
        return;
    m_pending.append(m_socket->readAll());
    for (;;) {
        const qsizetype nl = m_pending.indexOf("\r\n");
        if (nl < 0)
            return;
        const QByteArray line = m_pending.left(nl);
        m_pending.remove(0, nl + 2);
        m_received.append(line);
        // After a failure, lines are still recorded in received() but no longer checked.
        if (!m_error.isEmpty())
            continue;
        if (m_next >= m_steps.size() || m_steps[m_next].kind != Step::Client) {
            fail(QStringLiteral("client sent %1 after the end of the script")
                     .arg(QString::fromUtf8(quoted(line))));
            return;
        }
        const Step &expected = m_steps[m_next];
        if (line != expected.text) {
            fail(QStringLiteral("transcript line %1: expected %2, client sent %3")
                     .arg(expected.lineNumber)
                     .arg(QString::fromUtf8(quoted(expected.text)), QString::fromUtf8(quoted(line))));
            return;
        }
        ++m_next;
        // The server answers next: a client that already sent more did not wait for it.
        if (!m_pending.isEmpty() && m_next < m_steps.size() && m_steps[m_next].kind != Step::Client) {
            fail(QStringLiteral("client sent %1 before the answer to transcript line %2")
                     .arg(QString::fromUtf8(quoted(m_pending.left(m_pending.indexOf("\r\n")))))
                     .arg(expected.lineNumber));
            return;
        }
        // After a matching client line, send the server steps that answer it.
        playServerSteps();
        if (!m_socket)
            return;
    }
}

}  // namespace testsupport
