#pragma once

// A mailbox address as it goes on the wire: the domain in IDNA (its ASCII "xn--" form), the
// part before "@" as written.

#include <QByteArray>
#include <QString>

#include <optional>

namespace mailproto {

struct WireAddress {
    QByteArray bytes;        // local@ascii-domain, the local part in UTF-8
    bool needsUtf8 = false;  // the local part is not ASCII: only an SMTPUTF8 path can carry it
};

// Nothing when the address cannot be written on a line: blank, without "@" or with an empty
// side, with control characters, blanks, "<" or ">", or a domain that is not a valid name.
std::optional<WireAddress> wireAddress(const QString &address);

}  // namespace mailproto
