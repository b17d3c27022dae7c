#pragma once

// A TLS connection with an internal read buffer and a deadline on every wait.
// Shared by the IMAP and SMTP clients. Waiting is done over our own buffer because
// QSslSocket's own waits misbehave (an error does not end a connect wait; readLine may
// return half a line; a closed socket reports data ready at once).

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QCoroTask>

#include <coroutine>

#include "mailproto/endpoints.h"

class QSslSocket;

namespace mailproto {

class TlsStream : public QObject {
    Q_OBJECT
public:
    // Longest line readLine accepts; a longer one is a ProtocolError.
    static constexpr qsizetype kMaxLineLength = 1 << 20;

    explicit TlsStream(QObject *parent = nullptr);
    ~TlsStream() override;

    // Connects to endpoint.connectHost:port and completes the TLS handshake, verifying the
    // certificate against the system's authorities (and endpoint.extraCaCertificates) and
    // endpoint.peerName.
    // Throws CertificateError (the certificate is not trusted), ConnectionError (refused,
    // other TLS failure) or TimeoutError.
    QCoro::Task<void> connectEncrypted(Endpoint endpoint, QDeadlineTimer deadline);

    // One line without its line end (CRLF or LF).
    QCoro::Task<QByteArray> readLine(QDeadlineTimer deadline);
    // Exactly n bytes.
    QCoro::Task<QByteArray> readExactly(qsizetype n, QDeadlineTimer deadline);
    // Everything buffered, waiting for at least one byte.
    QCoro::Task<QByteArray> readSome(QDeadlineTimer deadline);

    // Queues bytes for sending. Throws ConnectionError when the connection is not open.
    void write(const QByteArray &bytes);
    // Drops the connection at once (no protocol goodbye). Safe to call more than once.
    void close();
    bool isOpen() const;

    // Every read throws: TimeoutError when the deadline passes (the connection is then
    // closed, as a half-read stream cannot be trusted), ConnectionError when the peer
    // closed the connection before enough bytes came.

private:
    struct Wait;
    QCoro::Task<void> _waitForActivity(QDeadlineTimer deadline);
    void _onReadyRead();
    void _wake();
    void _compact();
    [[noreturn]] void _throwClosed() const;

    QPointer<QSslSocket> _socket;
    QByteArray _buffer;
    qsizetype _readPos = 0;    // bytes of _buffer already consumed
    qsizetype _scanPos = 0;    // where the next line-end search resumes
    bool _encrypted = false;
    bool _closed = false;
    bool _untrusted = false;
    QString _error;
    QTimer _timer;
    std::coroutine_handle<> _waiter;
    bool _timedOut = false;
};

}  // namespace mailproto
