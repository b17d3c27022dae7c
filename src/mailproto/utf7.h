#pragma once

// Modified UTF-7 for IMAP mailbox names (RFC 3501, 5.1.3).

#include <QByteArray>
#include <QString>

namespace mailproto {

QByteArray encodeModifiedUtf7(const QString &name);
// Invalid input never fails: a malformed "&...-" run is kept as the raw text.
QString decodeModifiedUtf7(QByteArrayView raw);

}  // namespace mailproto
