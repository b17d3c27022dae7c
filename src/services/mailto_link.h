#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The fields a mailto: link fills in a new message. A link only ever fills fields: its
// other headers (cc, bcc, in-reply-to, attachments of some programs) are dropped.
struct MailtoFields {
    QString to;       // the addresses, joined with ", "
    QString subject;  // one line
    QString body;     // lines joined with "\n"
};

// Reads a mailto: link (RFC 6068): the addresses of its path and of its "to" headers,
// "subject" and "body", percent-decoded as UTF-8. A malformed escape stays as written;
// bytes that are not UTF-8 become U+FFFD. Nothing when text is not a mailto: link.
std::optional<MailtoFields> parseMailto(const QString &text);

// The first mailto: link among a program's arguments.
std::optional<MailtoFields> mailtoFromArguments(const QStringList &arguments);
