#pragma once

// Errors of the mail protocol clients. They travel as exceptions through co_await.

#include <stdexcept>
#include <string>

#include <QByteArray>
#include <QString>

namespace mailproto {

// Base of every protocol failure; also thrown for malformed server data.
class ProtocolError : public std::runtime_error {
public:
    explicit ProtocolError(const std::string &what) : std::runtime_error(what) {}
    explicit ProtocolError(const QString &what) : std::runtime_error(what.toStdString()) {}
    explicit ProtocolError(const char *what) : std::runtime_error(what) {}
};

// The request's deadline passed. The connection has been closed.
class TimeoutError : public ProtocolError {
public:
    using ProtocolError::ProtocolError;
};

// Refused or lost connection, TLS handshake or certificate failure.
class ConnectionError : public ProtocolError {
public:
    using ProtocolError::ProtocolError;
};

// The server's certificate is not trusted (unknown authority, another name, expired).
class CertificateError : public ConnectionError {
public:
    using ConnectionError::ConnectionError;
};

// An address that cannot go into an SMTP envelope (blank, no "@", control characters, "<" or
// ">", a domain that is not a valid name).
class InvalidAddressError : public ProtocolError {
public:
    using ProtocolError::ProtocolError;
};

// An address whose part before "@" is not ASCII, for a server that takes only ASCII
// addresses (no SMTPUTF8): refused before the message is sent.
class Utf8AddressRefused : public InvalidAddressError {
public:
    using InvalidAddressError::InvalidAddressError;
};

// The server refused a command (IMAP NO/BAD, SMTP 4xx/5xx). The connection stays usable.
class CommandFailed : public ProtocolError {
public:
    explicit CommandFailed(const QByteArray &responseText)
        : ProtocolError(responseText.toStdString()), _text(responseText) {}
    // The server's answer as it came (status and text, without the line end).
    const QByteArray &responseText() const { return _text; }

private:
    QByteArray _text;
};

// The server accepted a command on messages the folder no longer holds (another client moved
// or expunged them): it answered OK and changed nothing. The connection stays usable.
class NoSuchMessage : public CommandFailed {
public:
    using CommandFailed::CommandFailed;
};

}  // namespace mailproto
