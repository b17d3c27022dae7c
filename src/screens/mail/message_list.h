#pragma once

// The rows of the inbox's message list: what a row shows for a message (MessageTile, the
// delegate that paints it), and the model over the shown messages that the list view reads.

#include "services/cached_message.h"
#include "ui/lists/row_delegate.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

// Two records denote the same message when account, folder and UID are equal; the record
// objects may differ (the provider replaces a record when it changes).
bool sameMessage(const CachedMessage &a, const CachedMessage &b);
// "account|folder|uid": names a row and the reading pane's message.
QString messageKey(const CachedMessage &message);

// One row of the message list, painted by the toolkit's row delegate from the roles the
// model gives (ui/list_roles.h): a round letter avatar, the party in bold while unread, the
// subject (semi-bold while unread), and at the end the date with an unread dot below it.
// The content rules are here, so the model, the tests and assistive text share them.
class MessageTile : public ui::RowDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 72;

    struct Content {
        QString title;              // "Para: " + party for mail sent by the user
        QString subtitle;           // subject, + " · " + account in the unified inbox
        QString party;              // the avatar's letter comes from it
        QString avatarColorSource;  // the party's address, or the party text without one
        QString date;               // "d MMM" in Spanish; empty without a date
        bool unseen = false;
    };

    explicit MessageTile(QObject *parent = nullptr);

    // Sent by the user: the sender is the account itself, in any letter case.
    static bool isSentByMe(const CachedMessage &message);
    // The other side: the sender's name or address for received mail, the recipient's for
    // mail the user sent.
    static QString party(const CachedMessage &message);
    // "Remitente desconocido" without a party; "Para: " + party for mail the user sent.
    static QString title(const CachedMessage &message);
    static QString subtitle(const CachedMessage &message, bool showAccount);
    static QString avatarColorSource(const CachedMessage &message);
    static QString dateText(const CachedMessage &message);
    static Content contentFor(const CachedMessage &message, bool showAccount);
    // What a screen reader says for the row: party, subject, date and "no leído".
    static QString accessibleText(const Content &content);
};

// Finds the messages whose subject, sender or recipient (name or address) contains a text,
// without regard to letter case. It keeps the lower-cased text of the list it searched last,
// so that each letter typed searches a large folder without lower-casing it all again.
class MessageSearch {
public:
    // The query is trimmed and lower-cased; a blank query keeps every message. Order is kept.
    QList<CachedMessagePtr> filtered(const QList<CachedMessagePtr> &messages, const QString &query);

private:
    void index(const QList<CachedMessagePtr> &messages);

    QList<CachedMessagePtr> _indexed;
    // Per message, its five fields lower-cased and joined by line breaks, which no trimmed
    // one-line query can span.
    QStringList _text;
};

// The shown messages, in display order. setMessages() compares the new list with the one
// shown and tells the view only what changed (rows inserted or removed in one place, records
// replaced), so selection, scrolling and the rows' accessible objects survive a redraw;
// anything else is one reset. No object is made per row.
class MessageListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The record itself (CachedMessagePtr).
    static constexpr int MessageRole = Qt::UserRole + 1;

    explicit MessageListModel(QObject *parent = nullptr);

    void setMessages(const QList<CachedMessagePtr> &messages, bool showAccount);
    const QList<CachedMessagePtr> &messages() const { return _messages; }
    CachedMessagePtr messageAt(int row) const;
    // The row of the same message, or -1.
    int rowOf(const CachedMessage &message) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    const MessageTile::Content &contentAt(int row) const;

    QList<CachedMessagePtr> _messages;
    bool _showAccount = false;
    // Per row, what it shows once worked out (none until the row is first read).
    mutable std::vector<std::optional<MessageTile::Content>> _content;
};
