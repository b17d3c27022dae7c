#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace mailproto {

// One mailbox address as a message names it.
struct Address {
    QString name;   // personal (display) name, "" when none
    QString email;  // address part, "" when none
};

// One header as it stands in the message: its name and its raw (undecoded, unfolded) value.
struct RawHeader {
    QByteArray name;
    QByteArray value;
};

// A message as fetched from the server and parsed: everything the program reads from it.
struct ReceivedMessage {
    std::optional<qint64> uid;
    QStringList flags;
    qint64 size = 0;
    QList<Address> from;
    QList<Address> to;
    std::optional<QString> subject;      // decoded; absent when there is no Subject header
    std::optional<qint64> dateMillis;    // absent when there is no decodable Date header
    std::optional<QString> plainText;
    std::optional<QString> htmlText;
    QList<RawHeader> headers;            // in message order

    // Raw value of the first header with this name (names compared without regard to case).
    std::optional<QByteArray> firstHeader(QByteArrayView name) const;
    bool hasFlag(QStringView flag) const;
};

}  // namespace mailproto
