/*
 * Works out what each inbox row shows for a cached message and keeps a list model in step with a
 * new message list. MessageTile's static rules derive the title, subtitle, avatar sources, date
 * and unread flag from a record, and the model recomputes them on every data() call. setMessages
 * finds the common start and common end of the old and new lists. It reports one removal, one
 * insertion or a reset, then dataChanged for runs of rows whose record object was replaced.
 */
#include "screens/message_list.h"

#include "platform/date_format.h"
#include "ui/list_roles.h"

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

// Letter case is ignored and names play no part.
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

// An empty party gives the unknown-sender text without the "Para: " prefix, even for mail the user
// sent.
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

QString MessageTile::avatarColorSource(const CachedMessage &message)
{
    const QString address = isSentByMe(message) ? message.toEmail : message.fromEmail;
    return address.isEmpty() ? party(message) : address;
}

// A dateMillis of 0 stands for no date.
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

// For example, title "Ana", subtitle "Hola", an empty date and unseen true give "Ana, Hola, no
// leído".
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

// ---------------------------------------------------------------- model

MessageListModel::MessageListModel(QObject *parent) : QAbstractListModel(parent) {}

int MessageListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_messages.size());
}

CachedMessagePtr MessageListModel::messageAt(int row) const
{
    // An out-of-range row, negative included, gives nullptr.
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
    // A changed showAccount alters every row's subtitle, so the model is reset whatever the lists
    // hold.
    if (showAccount != _showAccount) {
        beginResetModel();
        _messages = messages;
        _showAccount = showAccount;
        endResetModel();
        return;
    }
    const qsizetype oldSize = _messages.size();
    const qsizetype newSize = messages.size();
    qsizetype prefix = 0;
    while (prefix < oldSize && prefix < newSize && sameMessage(*_messages[prefix], *messages[prefix]))
        ++prefix;
    qsizetype suffix = 0;
    // Bounded by what is left after the prefix, so prefix and suffix never overlap. For example,
    // old [a b c] and new [a c] give prefix 1, suffix 1 and removed 1.
    while (suffix < oldSize - prefix && suffix < newSize - prefix
           && sameMessage(*_messages[oldSize - 1 - suffix], *messages[newSize - 1 - suffix]))
        ++suffix;
    const qsizetype removed = oldSize - prefix - suffix;
    const qsizetype inserted = newSize - prefix - suffix;
    // Rows that are both removed and inserted cannot be reported as one contiguous change.
    if (removed > 0 && inserted > 0) {
        // Changed in more than one place (a search, another folder): read everything again.
        beginResetModel();
        _messages = messages;
        endResetModel();
        return;
    }

    if (removed > 0) {
        beginRemoveRows({}, int(prefix), int(prefix + removed - 1));
        _messages.remove(prefix, removed);
        endRemoveRows();
    } else if (inserted > 0) {
        beginInsertRows({}, int(prefix), int(prefix + inserted - 1));
        // Fills placeholders first, then copies the new records in, all inside the insert
        // notification. The inserted rows then already match and are not reported again below.
        _messages.insert(prefix, inserted, nullptr);
        for (qsizetype i = prefix; i < prefix + inserted; ++i)
            _messages[i] = messages[i];
        endInsertRows();
    }
    // Both lists now hold the same messages in the same places; some records may have been
    // replaced (read or unread now): those rows are repainted, in runs.
    qsizetype first = -1;
    // Both lists are now the same length, so messages[i] is in range. The extra step at i == size
    // closes a final run.
    for (qsizetype i = 0; i <= _messages.size(); ++i) {
        const bool replaced = i < _messages.size() && _messages[i] != messages[i];
        if (replaced) {
            // The new record is stored before dataChanged is emitted at the end of its run, so the
            // view reads the new record.
            _messages[i] = messages[i];
            if (first < 0)
                first = i;
        } else if (first >= 0) {
            Q_EMIT dataChanged(index(int(first)), index(int(i - 1)));
            first = -1;
        }
    }
}

QVariant MessageListModel::data(const QModelIndex &index, int role) const
{
    // An invalid or out-of-range index yields no record and therefore an empty variant.
    const CachedMessagePtr m = index.isValid() ? messageAt(index.row()) : nullptr;
    if (!m)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return MessageTile::title(*m);
    case ui::SubtitleRole:
        return MessageTile::subtitle(*m, _showAccount);
    case ui::AvatarTextRole:
        return MessageTile::party(*m);
    case ui::AvatarColorSourceRole:
        return MessageTile::avatarColorSource(*m);
    case ui::TrailingTextRole:
        return MessageTile::dateText(*m);
    case ui::EmphasisRole:
    case ui::SubtitleEmphasisRole:
    case ui::DotRole:
        return !m->isSeen;
    case Qt::AccessibleTextRole:
        // Builds the whole content just for this text on every call.
        return MessageTile::accessibleText(MessageTile::contentFor(*m, _showAccount));
    case MessageRole:
        return QVariant::fromValue(m);
    default:
        return {};
    }
}
