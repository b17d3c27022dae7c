#pragma once

// Submission of one message over SMTP with implicit TLS (SMTPS): a fresh connection per
// message, EHLO, AUTH, one envelope sender and recipient, DATA, QUIT.

#include "mailproto/endpoints.h"

#include <QByteArray>
#include <QCoroTask>
#include <QFlags>
#include <QString>

#include <chrono>

namespace mailproto {

enum class SmtpAuth {
    Plain = 0x1,
    Login = 0x2,
    CramMd5 = 0x4,
};
Q_DECLARE_FLAGS(SmtpAuthMechanisms, SmtpAuth)
Q_DECLARE_OPERATORS_FOR_FLAGS(SmtpAuthMechanisms)

struct SmtpSubmission {
    QString user;
    QString password;
    QString from;         // envelope sender (MAIL FROM)
    QString to;           // the one recipient (RCPT TO)
    QByteArray message;   // the whole message (buildMessage); any line ends
    // Mechanisms the client may use; among those the server offers the first of PLAIN, LOGIN,
    // CRAM-MD5 is taken.
    SmtpAuthMechanisms mechanisms = SmtpAuth::Plain | SmtpAuth::Login | SmtpAuth::CramMd5;
};

// Connects to the endpoint, submits the message and closes the connection. The whole
// exchange must end within `timeout`.
// Throws TimeoutError (time-out; the message may or may not have been accepted),
// ConnectionError (refused, TLS or certificate failure, connection lost), CommandFailed (the
// server refused a step; carries its reply) or ProtocolError (malformed reply, no usable
// authentication mechanism, an address that cannot be put in an envelope).
QCoro::Task<void> sendMail(Endpoint endpoint, SmtpSubmission submission,
                           std::chrono::milliseconds timeout);

// The DATA block for a message: line ends made CRLF, lines starting with "." doubled
// (RFC 5321 4.5.2), and the terminating CRLF "." CRLF.
QByteArray smtpDataBlock(const QByteArray &message);

}  // namespace mailproto
