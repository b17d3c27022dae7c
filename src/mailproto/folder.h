#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace mailproto {

// A mailbox as the server lists it.
struct Folder {
    QString name;              // display name: the last element of path
    QString path;              // full path, decoded from modified UTF-7
    QByteArray rawPath;        // the name as the server spells it; what commands send
    QString delimiter;         // hierarchy delimiter, "" for a flat namespace
    qint64 messageCount = 0;   // known after SELECT
    std::optional<qint64> uidNext;
    std::optional<qint64> uidValidity;
    QList<QByteArray> attributes;   // as listed: \HasNoChildren, \Sent, \Noselect, ...

    bool isInbox = false;      // INBOX in any letter case
    bool isSent = false;
    bool isDrafts = false;
    bool isTrash = false;
    bool isJunk = false;
    bool isArchive = false;

    bool hasAttribute(QByteArrayView attribute) const;   // without regard to case
    bool isSelectable() const;                            // no \Noselect or \NonExistent

    // Builds a folder from one LIST answer.
    static Folder fromList(const QByteArray &rawPath, const QByteArray &delimiter,
                           const QList<QByteArray> &attributes);
};

}  // namespace mailproto
