/*
 * Works out what a folder is for, from its special-use flags plus name fallbacks for the inbox and
 * junk, and turns that role into the Spanish label shown on screen. The label is always derived
 * from the role, so the two cannot disagree.
 */
#include "services/folder_names.h"

FolderRole folderRole(const mailproto::Folder &mailbox)
{
    const auto named = [&mailbox](QLatin1String name) {
        return mailbox.name.compare(name, Qt::CaseInsensitive) == 0;
    };
    // The checks run in a fixed order, so the first match wins: a folder flagged both sent and
    // trash is Sent. A folder named "INBOX" counts as the inbox even without the flag.
    if (mailbox.isInbox || named(QLatin1String("inbox")))
        return FolderRole::Inbox;
    if (mailbox.isSent)
        return FolderRole::Sent;
    if (mailbox.isDrafts)
        return FolderRole::Drafts;
    if (mailbox.isTrash)
        return FolderRole::Trash;
    if (mailbox.isJunk || named(QLatin1String("junk")))
        return FolderRole::Junk;
    if (mailbox.isArchive)
        return FolderRole::Archive;
    return FolderRole::Other;
}

QString folderDisplayName(const mailproto::Folder &mailbox)
{
    switch (folderRole(mailbox)) {
    case FolderRole::Inbox:
        return QStringLiteral("Entrada");
    case FolderRole::Sent:
        return QStringLiteral("Enviados");
    case FolderRole::Drafts:
        return QStringLiteral("Borradores");
    case FolderRole::Trash:
        return QStringLiteral("Papelera");
    case FolderRole::Junk:
        return QStringLiteral("Spam");
    case FolderRole::Archive:
        return QStringLiteral("Archivo");
    case FolderRole::Other:
        break;
    }
    return mailbox.name;
}
