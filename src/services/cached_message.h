#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <utility>

namespace mailproto {
struct ReceivedMessage;
}

// The two bodies of one message, each absent when the message has no such part.
struct MessageBodies {
    std::optional<QString> plainText;
    std::optional<QString> htmlText;

    bool operator==(const MessageBodies &) const = default;
};

// One message as stored in the cache and shown in lists. Identified by
// (accountEmail, mailboxPath, uid). Shared as CachedMessagePtr: lists and screens compare
// records by identity, and a changed record is a new record.
//
// Folder lists (MessageCache::loadAll, loadUnifiedInbox, and so MailProvider::messages())
// carry records without their bodies: bodiesLoaded is false and plainText/htmlText are absent
// whatever the message holds. Such a record never means "this message has no text"; read
// the bodies by the record's key with MessageCache::loadBodies. Every other record (built
// from a server message, a conversation read, new mail) has bodiesLoaded true.
struct CachedMessage {
    QString accountEmail;
    QString mailboxPath;
    qint64 uid = 0;
    QString subject;
    QString fromName;
    QString fromEmail;
    QString toName;
    QString toEmail;
    qint64 dateMillis = 0;  // 0: the message has no date
    std::optional<QString> plainText;
    std::optional<QString> htmlText;
    bool isSeen = false;
    std::optional<QString> authWarning;
    std::optional<QString> unsubscribeUrl;
    std::optional<QString> unsubscribeMailto;
    std::optional<qint64> snoozedUntil;
    // False for list records: plainText and htmlText were not read.
    bool bodiesLoaded = true;

    // Local date-time of dateMillis; absent when dateMillis is 0.
    std::optional<QDateTime> date() const;
    // True while the snooze time lies strictly in the future.
    bool isSnoozed() const { return isSnoozedAt(QDateTime::currentMSecsSinceEpoch()); }
    bool isSnoozedAt(qint64 nowMillis) const;

    CachedMessage copyWith(bool seen) const;
    // This record with the given bodies, loaded (a list record made whole for the reading pane).
    CachedMessage withBodies(MessageBodies bodies) const;
    // This record as a list holds it: the bodies dropped, not loaded (what is made from them
    // is kept elsewhere, as the chat keeps a bubble's text).
    CachedMessage withoutBodies() const;
    // The bodies when they are loaded.
    std::optional<MessageBodies> bodies() const;

    // The row form: all sixteen columns of table messages, absent values as null. A record
    // without its bodies leaves out plain_text and html_text rather than claim they are null.
    QVariantMap toMap() const;
    // From a row of table messages; throws std::invalid_argument when a required column is
    // missing. A map with neither plain_text nor html_text gives a record without its bodies.
    static CachedMessage fromMap(const QVariantMap &row);

    static CachedMessage fromMimeMessage(const QString &accountEmail, const QString &mailboxPath,
                                         const mailproto::ReceivedMessage &message);

    // The warning sentence when the first Authentication-Results header reports a failure.
    static std::optional<QString> _detectAuthWarning(const mailproto::ReceivedMessage &message);
    static std::optional<QString> _detectAuthWarning(const std::optional<QString> &authenticationResults);
    // (web target, mail target) of a raw List-Unsubscribe value.
    static std::pair<std::optional<QString>, std::optional<QString>>
    _parseUnsubscribeHeader(const std::optional<QString> &value);
};

using CachedMessagePtr = std::shared_ptr<const CachedMessage>;

// Column names of table messages, in table order.
inline constexpr const char *kMessageColumns[] = {
    "account_email", "mailbox_path", "uid", "subject", "from_name", "from_email",
    "to_name", "to_email", "date_millis", "plain_text", "html_text", "seen",
    "auth_warning", "unsubscribe_url", "unsubscribe_mailto", "snoozed_until",
};
inline constexpr int kMessageColumnCount = 16;
