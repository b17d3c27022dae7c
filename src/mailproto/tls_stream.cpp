/*
 * Wraps a QSslSocket so that coroutines can read lines or byte counts under a deadline. Socket
 * signals only append to _buffer or set _encrypted, _closed, _untrusted or _error, then call
 * _wake, which resumes the one suspended coroutine through a queued call. Each read loops: it
 * checks the buffer, then checks for closure, then suspends in _waitForActivity. connectEncrypted
 * must finish before write, because isOpen requires a completed handshake.
 */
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
        // Only one coroutine may wait on a stream at a time.
        Q_ASSERT(!stream->_waiter);
        stream->_waiter = handle;
        // Cleared here and set only by the timer, so the waiter can tell a slice expiring apart
        // from socket activity.
        stream->_timedOut = false;
        stream->_timer.start(timeoutMs);
    }
    void await_resume() const noexcept {}
};

TlsStream::TlsStream(QObject *parent) : QObject(parent)
{
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, [this] {
        _timedOut = true;
        _wake();
    });
}

TlsStream::~TlsStream()
{
    if (_socket) {
        _socket->disconnect(this);
        _socket->abort();
        delete _socket.data();
    }
}

void TlsStream::_wake()
{
    // With no coroutine waiting, an event only leaves its data or flags for the next read to find.
    if (!_waiter)
        return;
    // Stops the slice timer so it cannot fire into a later wait.
    _timer.stop();
    // Resume from the event loop, not from inside the socket's signal.
    auto handle = std::exchange(_waiter, {});
    QMetaObject::invokeMethod(this, [handle] { handle.resume(); }, Qt::QueuedConnection);
}

QCoro::Task<void> TlsStream::_waitForActivity(QDeadlineTimer deadline)
{
    const qint64 remaining = deadline.remainingTime();
    if (remaining == 0) {
        close();
        throw TimeoutError("deadline passed");
    }
    // QDeadlineTimer::Forever gives -1; wait in bounded slices then.
    const int slice = remaining < 0 ? 60'000 : static_cast<int>(qMin<qint64>(remaining, 60'000));
    co_await Wait{this, slice};
    // A slice that ends before the deadline just returns, and the caller rechecks and waits again.
    // Example: with 150 s remaining it waits 60, 60 and then 30 s before throwing.
    if (_timedOut && deadline.hasExpired()) {
        close();
        throw TimeoutError("deadline passed");
    }
}

void TlsStream::_onReadyRead()
{
    if (_socket)
        _buffer.append(_socket->readAll());
    _wake();
}

QCoro::Task<void> TlsStream::connectEncrypted(Endpoint endpoint, QDeadlineTimer deadline)
{
    // close() ends any earlier connection and sets _closed, so the flags are reset only after it.
    close();
    _buffer.clear();
    _readPos = _scanPos = 0;
    _encrypted = _closed = _untrusted = false;
    _error.clear();

    auto *socket = new QSslSocket(this);
    _socket = socket;
    QSslConfiguration config = tlsConfiguration(endpoint);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    socket->setSslConfiguration(config);

    connect(socket, &QSslSocket::encrypted, this, [this] {
        _encrypted = true;
        _wake();
    });
    connect(socket, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
        QStringList texts;
        for (const auto &e : errors)
            texts << e.errorString();
        _error = QStringLiteral("certificate not trusted: ") + texts.join(QStringLiteral("; "));
        _untrusted = true;
        _wake();
    });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        // Keeps the first message, so a certificate complaint from sslErrors is not replaced by
        // the socket error that follows it.
        if (_error.isEmpty() && _socket)
            _error = _socket->errorString();
        // Pending bytes are taken before marking the stream closed, so data sent just before the
        // close stays readable.
        if (_socket)
            _buffer.append(_socket->readAll());
        _closed = true;
        _wake();
    });
    connect(socket, &QAbstractSocket::disconnected, this, [this] {
        if (_socket)
            _buffer.append(_socket->readAll());
        _closed = true;
        _wake();
    });
    connect(socket, &QIODevice::readyRead, this, &TlsStream::_onReadyRead);

    socket->connectToHostEncrypted(endpoint.connectHost, endpoint.port, endpoint.peerName);

    // A close or error before encryption ends with CertificateError when sslErrors fired, and
    // ConnectionError otherwise.
    while (!_encrypted) {
        if (_closed || !_socket) {
            const QString why = _error.isEmpty() ? QStringLiteral("connection closed") : _error;
            const bool untrusted = _untrusted;
            close();
            const QString text = QStringLiteral("cannot connect to %1:%2 (%3): %4")
                                     .arg(endpoint.connectHost)
                                     .arg(endpoint.port)
                                     .arg(endpoint.peerName, why);
            if (untrusted)
                throw CertificateError(text);
            throw ConnectionError(text);
        }
        co_await _waitForActivity(deadline);
    }
}

void TlsStream::_throwClosed() const
{
    throw ConnectionError(_error.isEmpty() ? QStringLiteral("connection closed by the server")
                                            : QStringLiteral("connection lost: ") + _error);
}

void TlsStream::_compact()
{
    // Drop consumed bytes once they are the larger part, keeping the copying linear.
    if (_readPos > 0 && _readPos * 2 >= _buffer.size()) {
        _buffer.remove(0, _readPos);
        _scanPos -= _readPos;
        _readPos = 0;
    }
}

QCoro::Task<QByteArray> TlsStream::readLine(QDeadlineTimer deadline)
{
    for (;;) {
        // Resumes the search where it last stopped. Example: with "250-ab" buffered and no LF yet,
        // the next search starts after "b".
        const qsizetype from = qMax(_scanPos, _readPos);
        const qsizetype nl = _buffer.indexOf('\n', from);
        if (nl >= 0) {
            qsizetype end = nl;
            if (end > _readPos && _buffer.at(end - 1) == '\r')
                --end;
            if (end - _readPos > kMaxLineLength) {
                close();
                throw ProtocolError("line too long");
            }
            QByteArray line = _buffer.mid(_readPos, end - _readPos);
            _readPos = nl + 1;
            _scanPos = _readPos;
            _compact();
            co_return line;
        }
        _scanPos = _buffer.size();
        // A run with no line end that exceeds the limit fails at once instead of growing the
        // buffer without bound.
        if (_buffer.size() - _readPos > kMaxLineLength) {
            close();
            throw ProtocolError("line too long");
        }
        // Complete buffered lines are still returned after the peer has closed; closure throws
        // only when no line is complete.
        if (_closed || !_socket)
            _throwClosed();
        co_await _waitForActivity(deadline);
    }
}

QCoro::Task<QByteArray> TlsStream::readExactly(qsizetype n, QDeadlineTimer deadline)
{
    while (_buffer.size() - _readPos < n) {
        if (_closed || !_socket)
            _throwClosed();
        co_await _waitForActivity(deadline);
    }
    QByteArray out = _buffer.mid(_readPos, n);
    _readPos += n;
    _scanPos = _readPos;
    _compact();
    co_return out;
}

QCoro::Task<QByteArray> TlsStream::readSome(QDeadlineTimer deadline)
{
    while (_buffer.size() == _readPos) {
        if (_closed || !_socket)
            _throwClosed();
        co_await _waitForActivity(deadline);
    }
    // With nothing consumed, the whole buffer is moved out instead of copied.
    QByteArray out = _readPos == 0 ? std::exchange(_buffer, {}) : _buffer.mid(_readPos);
    _buffer.clear();
    _readPos = _scanPos = 0;
    co_return out;
}

void TlsStream::write(const QByteArray &bytes)
{
    // Also throws before the handshake completes, because isOpen requires _encrypted.
    if (!isOpen())
        _throwClosed();
    _socket->write(bytes);
}

void TlsStream::close()
{
    if (_socket) {
        QSslSocket *socket = _socket.data();
        _socket = nullptr;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    _buffer.clear();
    _readPos = _scanPos = 0;
    _encrypted = false;
    _closed = true;
    // Resumes any waiting coroutine so that it sees the closure.
    _wake();
}

bool TlsStream::isOpen() const
{
    return _socket && _encrypted && !_closed;
}

}  // namespace mailproto
