#pragma once

// Submission of one message over SMTP with implicit TLS (SMTPS): a fresh connection per
// message, EHLO, AUTH, one envelope sender and recipient, DATA, QUIT. Envelope domains go in
// their IDNA form; a non-ASCII local part asks for SMTPUTF8 in MAIL FROM.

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

// The step a submission is at; after a failure, the step that failed. The envelope
// addresses are checked first, at the Sender and Recipient steps, before any connection.
enum class SmtpStage {
    Sender,          // MAIL FROM (and the sender's address)
    Recipient,       // RCPT TO (and the recipient's address)
    Connecting,      // TCP and TLS
    Greeting,        // 220
    Hello,           // EHLO
    Authenticating,  // AUTH
    Data,            // DATA, until the server invites the message
    Message,         // the message and its final dot sent, the server's answer awaited
    Done,            // accepted
};

// Connects to the endpoint, submits the message and closes the connection. The whole
// exchange must end within `timeout`. `stage`, when given, follows the steps.
// Throws TimeoutError (time-out; the message may or may not have been accepted),
// CertificateError, ConnectionError (refused, other TLS failure, connection lost),
// CommandFailed (the server refused a step; carries its reply), InvalidAddressError (an
// address that cannot be put in an envelope), Utf8AddressRefused (an address with a
// non-ASCII local part, and the server offers no SMTPUTF8: refused after EHLO, before MAIL
// FROM) or ProtocolError (malformed reply, no usable
// authentication mechanism).
QCoro::Task<void> sendMail(Endpoint endpoint, SmtpSubmission submission,
                           std::chrono::milliseconds timeout, SmtpStage *stage = nullptr);

// The DATA block for a message: line ends made CRLF, lines starting with "." doubled
// (RFC 5321 4.5.2), and the terminating CRLF "." CRLF.
QByteArray smtpDataBlock(const QByteArray &message);

}  // namespace mailproto
