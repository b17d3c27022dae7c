/*
 * Works out what each inbox row shows for a cached message, filters messages by a typed query, and
 * keeps a list model in step with the provider's list. MessageTile's static rules turn a record
 * into a Content. The model keeps one Content per row, built the first time the row is read and
 * dropped when the row's record object is replaced. setMessages compares the new list with the
 * shown one by their common start and common end. The view then gets one insert, one removal or a
 * reset, plus dataChanged for replaced records. MessageSearch keeps lower-cased text for the last
 * list it searched.
 */
#include "screens/mail/message_list.h"

#include "platform/date_format.h"
#include "services/white_space.h"
#include "ui/lists/list_roles.h"

#include <algorithm>

// Compares the message, not the record object, so a replaced record of the same message keeps its
// row in setMessages.
bool sameMessage(const CachedMessage &a, const CachedMessage &b)
{
    return a.uid == b.uid && a.mailboxPath == b.mailboxPath && a.accountEmail == b.accountEmail;
}

QString messageKey(const CachedMessage &message)
{
    return message.accountEmail + QLatin1Char('|') + message.mailboxPath + QLatin1Char('|')
        + QString::number(message.uid);
}

// ---------------------------------------------------------------- tile

MessageTile::MessageTile(QObject *parent) : ui::RowDelegate(parent)
{
    // Uniform rows: a message without a subject is as high as the others.
    setRowHeight(kRowHeight);
}

// Compares addresses only, ignoring letter case; names play no part.
bool MessageTile::isSentByMe(const CachedMessage &message)
{
    return message.fromEmail.compare(message.accountEmail, Qt::CaseInsensitive) == 0;
}

QString MessageTile::party(const CachedMessage &message)
{
    if (isSentByMe(message))
        return message.toName.isEmpty() ? message.toEmail : message.toName;
    return message.fromName.isEmpty() ? message.fromEmail : message.fromName;
}

// An empty party gives the unknown-sender text even for mail the user sent, so that text never
// gets the "Para: " prefix.
QString MessageTile::title(const CachedMessage &message)
{
    const QString shown = party(message);
    if (shown.isEmpty())
        return QStringLiteral("Remitente desconocido");
    return isSentByMe(message) ? QStringLiteral("Para: ") + shown : shown;
}

QString MessageTile::subtitle(const CachedMessage &message, bool showAccount)
{
    return showAccount ? message.subject + QStringLiteral(" · ") + message.accountEmail : message.subject;
}

// Without an address the party text is used instead, which for sent mail is then the recipient's
// name.
QString MessageTile::avatarColorSource(const CachedMessage &message)
{
    const QString address = isSentByMe(message) ? message.toEmail : message.fromEmail;
    return address.isEmpty() ? party(message) : address;
}

// A dateMillis of 0 means no date; the empty text is then left out of accessibleText.
QString MessageTile::dateText(const CachedMessage &message)
{
    return message.dateMillis != 0 ? platform::formatDate(message.dateMillis, platform::DatePattern::DayMonth)
                                   : QString();
}

MessageTile::Content MessageTile::contentFor(const CachedMessage &message, bool showAccount)
{
    return {title(message), subtitle(message, showAccount), party(message), avatarColorSource(message),
            dateText(message), !message.isSeen};
}

// The title is never empty, because of the unknown-sender fallback. For example, title "Para:
// Ana", empty subtitle and date, and unseen true give "Para: Ana, no leído".
QString MessageTile::accessibleText(const Content &content)
{
    QStringList parts{content.title};
    for (const QString &part : {content.subtitle, content.date}) {
        if (!part.isEmpty())
            parts << part;
    }
    if (content.unseen)
        parts << QStringLiteral("no leído");
    return parts.join(QStringLiteral(", "));
}

// ---------------------------------------------------------------- search

void MessageSearch::index(const QList<CachedMessagePtr> &messages)
{
    // Skips the rebuild when the list is unchanged: either both share one array, or every record
    // pointer matches in order. The size check comes first, so std::equal never reads past the
    // shorter list.
    if (_indexed.size() == messages.size()
        && (_indexed.constData() == messages.constData() || std::equal(_indexed.cbegin(), _indexed.cend(), messages.cbegin())))
        return;
    _indexed = messages;
    _text.clear();
    _text.reserve(messages.size());
    const QChar separator(QLatin1Char('\n'));
    for (const CachedMessagePtr &m : messages) {
        // One string per message in list order, so _text[i] belongs to messages[i].
        _text << (m->subject + separator + m->fromName + separator + m->fromEmail + separator + m->toName + separator
                  + m->toEmail)
                     .toLower();
    }
}

QList<CachedMessagePtr> MessageSearch::filtered(const QList<CachedMessagePtr> &messages, const QString &query)
{
    const QString needle = text::trimmedString(query).toLower();
    if (needle.isEmpty())
        return messages;
    QList<CachedMessagePtr> kept;
    // The joined text puts a line break between fields, so a needle with a line break could match
    // across two fields. Here each field is lower-cased and checked on its own, and the inner
    // break keeps a message from being added twice.
    if (needle.contains(QLatin1Char('\n'))) {
        // Not typed in a one-line field; each field on its own.
        for (const CachedMessagePtr &m : messages) {
            for (const QString *field : {&m->subject, &m->fromName, &m->fromEmail, &m->toName, &m->toEmail}) {
                if (field->toLower().contains(needle)) {
                    kept << m;
                    break;
                }
            }
        }
        return kept;
    }
    // After index(), _text lines up with messages, so position i picks the same record and the
    // order is kept.
    index(messages);
    for (qsizetype i = 0; i < _text.size(); ++i) {
        if (_text.at(i).contains(needle))
            kept << messages.at(i);
    }
    return kept;
}

// ---------------------------------------------------------------- model

MessageListModel::MessageListModel(QObject *parent) : QAbstractListModel(parent) {}

int MessageListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_messages.size());
}

CachedMessagePtr MessageListModel::messageAt(int row) const
{
    // An out-of-range row, negative included, gives nullptr instead of failing.
    return row >= 0 && row < _messages.size() ? _messages[row] : nullptr;
}

int MessageListModel::rowOf(const CachedMessage &message) const
{
    for (int i = 0; i < _messages.size(); ++i) {
        if (sameMessage(*_messages[i], message))
            return i;
    }
    return -1;
}

void MessageListModel::setMessages(const QList<CachedMessagePtr> &messages, bool showAccount)
{
    // The list is shared with the caller's, never copied: it is read through const access
    // only, so that nothing detaches it.
    const QList<CachedMessagePtr> old = _messages;
    const qsizetype oldSize = old.size();
    const qsizetype newSize = messages.size();
    qsizetype prefix = 0;
    while (prefix < oldSize && prefix < newSize && sameMessage(*old.at(prefix), *messages.at(prefix)))
        ++prefix;
    qsizetype suffix = 0;
    // Bounded by what is left after the prefix in both lists, so prefix and suffix never overlap.
    // For example, old [a b c d e] and new [a b x c d e] give prefix 2, suffix 3, removed 0 and
    // inserted 1.
    while (suffix < oldSize - prefix && suffix < newSize - prefix
           && sameMessage(*old.at(oldSize - 1 - suffix), *messages.at(newSize - 1 - suffix)))
        ++suffix;
    const qsizetype removed = oldSize - prefix - suffix;
    const qsizetype inserted = newSize - prefix - suffix;
    // Rows that are both removed and inserted cannot be reported as one contiguous change, and a
    // changed showAccount alters every subtitle. The cache is refilled with one empty slot per new
    // row.
    if (showAccount != _showAccount || (removed > 0 && inserted > 0)) {
        // Changed in more than one place (a search, another folder), or every row's text
        // changed: read everything again.
        beginResetModel();
        _messages = messages;
        _showAccount = showAccount;
        _content.assign(size_t(newSize), std::nullopt);
        endResetModel();
        return;
    }
    // _content must stay parallel to _messages, so it shrinks or grows at the same place inside
    // the same notification.
    if (removed > 0) {
        beginRemoveRows({}, int(prefix), int(prefix + removed - 1));
        _messages = messages;
        _content.erase(_content.begin() + prefix, _content.begin() + prefix + removed);
        endRemoveRows();
    } else if (inserted > 0) {
        beginInsertRows({}, int(prefix), int(prefix + inserted - 1));
        _messages = messages;
        _content.insert(_content.begin() + prefix, size_t(inserted), std::nullopt);
        endInsertRows();
    } else {
        _messages = messages;
    }
    // The rows kept may hold replaced records (read or unread now): those are repainted, in
    // runs. Kept rows are the common start and the common end.
    const auto repaintReplaced = [&](qsizetype from, qsizetype to, qsizetype shift) {
        qsizetype first = -1;
        for (qsizetype i = from; i <= to; ++i) {
            // Record pointers are compared, not fields, so a replaced record is repainted even if
            // nothing it shows changed. Resetting its content makes contentAt rebuild it.
            const bool replaced = i < to && old.at(i - shift) != messages.at(i);
            if (replaced) {
                _content[size_t(i)].reset();
                if (first < 0)
                    first = i;
            } else if (first >= 0) {
                Q_EMIT dataChanged(index(int(first)), index(int(i - 1)));
                first = -1;
            }
        }
    };
    repaintReplaced(0, prefix, 0);
    repaintReplaced(newSize - suffix, newSize, newSize - oldSize);
}

const MessageTile::Content &MessageListModel::contentAt(int row) const
{
    // The caller must pass an in-range row; data checks that first. The cache is mutable, so a
    // const read can fill it.
    std::optional<MessageTile::Content> &content = _content[size_t(row)];
    if (!content)
        content = MessageTile::contentFor(*_messages.at(row), _showAccount);
    return *content;
}

QVariant MessageListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _messages.size())
        return {};
    // What a row shows is worked out once, when it is first painted or read out.
    switch (role) {
    case Qt::DisplayRole:
        return contentAt(index.row()).title;
    case ui::SubtitleRole:
        return contentAt(index.row()).subtitle;
    case ui::AvatarTextRole:
        return contentAt(index.row()).party;
    case ui::AvatarColorSourceRole:
        return contentAt(index.row()).avatarColorSource;
    case ui::TrailingTextRole:
        return contentAt(index.row()).date;
    case ui::EmphasisRole:
    case ui::SubtitleEmphasisRole:
    case ui::DotRole:
        return contentAt(index.row()).unseen;
    case Qt::AccessibleTextRole:
        // Built from the cached content, so what a screen reader says matches the painted row.
        return MessageTile::accessibleText(contentAt(index.row()));
    case MessageRole:
        return QVariant::fromValue(_messages.at(index.row()));
    default:
        return {};
    }
}
