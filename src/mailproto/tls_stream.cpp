#include "mailproto/tls_stream.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QStringList>

#include <utility>

#include "mailproto/errors.h"

namespace mailproto {

// Suspends the reading coroutine until the socket reports something or the timer fires.
struct TlsStream::Wait {
    TlsStream *stream;
    int timeoutMs;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        Q_ASSERT(!stream->m_waiter);
        stream->m_waiter = handle;
        stream->m_timedOut = false;
        stream->m_timer.start(timeoutMs);
    }
    void await_resume() const noexcept {}
};

TlsStream::TlsStream(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_timedOut = true;
        wake();
    });
}

TlsStream::~TlsStream()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        delete m_socket.data();
    }
}

void TlsStream::wake()
{
    if (!m_waiter)
        return;
    m_timer.stop();
    // Resume from the event loop, not from inside the socket's signal.
    auto handle = std::exchange(m_waiter, {});
    QMetaObject::invokeMethod(this, [handle] { handle.resume(); }, Qt::QueuedConnection);
}

QCoro::Task<void> TlsStream::waitForActivity(QDeadlineTimer deadline)
{
    const qint64 remaining = deadline.remainingTime();
    if (remaining == 0) {
        close();
        throw TimeoutError("deadline passed");
    }
    // QDeadlineTimer::Forever gives -1; wait in bounded slices then.
    const int slice = remaining < 0 ? 60'000 : static_cast<int>(qMin<qint64>(remaining, 60'000));
    co_await Wait{this, slice};
    if (m_timedOut && deadline.hasExpired()) {
        close();
        throw TimeoutError("deadline passed");
    }
}

void TlsStream::onReadyRead()
{
    if (m_socket)
        m_buffer.append(m_socket->readAll());
    wake();
}

QCoro::Task<void> TlsStream::connectEncrypted(Endpoint endpoint, QDeadlineTimer deadline)
{
    close();
    m_buffer.clear();
    m_readPos = m_scanPos = 0;
    m_encrypted = m_closed = m_untrusted = false;
    m_error.clear();

    auto *socket = new QSslSocket(this);
    m_socket = socket;
    QSslConfiguration config = tlsConfiguration(endpoint);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    socket->setSslConfiguration(config);

    connect(socket, &QSslSocket::encrypted, this, [this] {
        m_encrypted = true;
        wake();
    });
    connect(socket, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
        QStringList texts;
        for (const auto &e : errors)
            texts << e.errorString();
        m_error = QStringLiteral("certificate not trusted: ") + texts.join(QStringLiteral("; "));
        m_untrusted = true;
        wake();
    });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (m_error.isEmpty() && m_socket)
            m_error = m_socket->errorString();
        if (m_socket)
            m_buffer.append(m_socket->readAll());
        m_closed = true;
        wake();
    });
    connect(socket, &QAbstractSocket::disconnected, this, [this] {
        if (m_socket)
            m_buffer.append(m_socket->readAll());
        m_closed = true;
        wake();
    });
    connect(socket, &QIODevice::readyRead, this, &TlsStream::onReadyRead);

    socket->connectToHostEncrypted(endpoint.connectHost, endpoint.port, endpoint.peerName);

    while (!m_encrypted) {
        if (m_closed || !m_socket) {
            const QString why = m_error.isEmpty() ? QStringLiteral("connection closed") : m_error;
            const bool untrusted = m_untrusted;
            close();
            const QString text = QStringLiteral("cannot connect to %1:%2 (%3): %4")
                                     .arg(endpoint.connectHost)
                                     .arg(endpoint.port)
                                     .arg(endpoint.peerName, why);
            if (untrusted)
                throw CertificateError(text);
            throw ConnectionError(text);
        }
        co_await waitForActivity(deadline);
    }
}

void TlsStream::throwClosed() const
{
    throw ConnectionError(m_error.isEmpty() ? QStringLiteral("connection closed by the server")
                                            : QStringLiteral("connection lost: ") + m_error);
}

void TlsStream::compact()
{
    // Drop consumed bytes once they are the larger part, keeping the copying linear.
    if (m_readPos > 0 && m_readPos * 2 >= m_buffer.size()) {
        m_buffer.remove(0, m_readPos);
        m_scanPos -= m_readPos;
        m_readPos = 0;
    }
}

QCoro::Task<QByteArray> TlsStream::readLine(QDeadlineTimer deadline)
{
    for (;;) {
        const qsizetype from = qMax(m_scanPos, m_readPos);
        const qsizetype nl = m_buffer.indexOf('\n', from);
        if (nl >= 0) {
            qsizetype end = nl;
            if (end > m_readPos && m_buffer.at(end - 1) == '\r')
                --end;
            if (end - m_readPos > kMaxLineLength) {
                close();
                throw ProtocolError("line too long");
            }
            QByteArray line = m_buffer.mid(m_readPos, end - m_readPos);
            m_readPos = nl + 1;
            m_scanPos = m_readPos;
            compact();
            co_return line;
        }
        m_scanPos = m_buffer.size();
        if (m_buffer.size() - m_readPos > kMaxLineLength) {
            close();
            throw ProtocolError("line too long");
        }
        if (m_closed || !m_socket)
            throwClosed();
        co_await waitForActivity(deadline);
    }
}

QCoro::Task<QByteArray> TlsStream::readExactly(qsizetype n, QDeadlineTimer deadline)
{
    while (m_buffer.size() - m_readPos < n) {
        if (m_closed || !m_socket)
            throwClosed();
        co_await waitForActivity(deadline);
    }
    QByteArray out = m_buffer.mid(m_readPos, n);
    m_readPos += n;
    m_scanPos = m_readPos;
    compact();
    co_return out;
}

QCoro::Task<QByteArray> TlsStream::readSome(QDeadlineTimer deadline)
{
    while (m_buffer.size() == m_readPos) {
        if (m_closed || !m_socket)
            throwClosed();
        co_await waitForActivity(deadline);
    }
    QByteArray out = m_readPos == 0 ? std::exchange(m_buffer, {}) : m_buffer.mid(m_readPos);
    m_buffer.clear();
    m_readPos = m_scanPos = 0;
    co_return out;
}

void TlsStream::write(const QByteArray &bytes)
{
    if (!isOpen())
        throwClosed();
    m_socket->write(bytes);
}

void TlsStream::close()
{
    if (m_socket) {
        QSslSocket *socket = m_socket.data();
        m_socket = nullptr;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    m_buffer.clear();
    m_readPos = m_scanPos = 0;
    m_encrypted = false;
    m_closed = true;
    wake();
}

bool TlsStream::isOpen() const
{
    return m_socket && m_encrypted && !m_closed;
}

}  // namespace mailproto
