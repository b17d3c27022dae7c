#pragma once

// What a folder is for and the Spanish name it is shown under. The inbox's title and folder
// panel, the message view and the rules screen all name folders through here, so that one
// folder never goes by two names.

#include "mailproto/folder.h"

#include <QString>

enum class FolderRole { Inbox, Sent, Drafts, Trash, Junk, Archive, Other };

// The first that holds, in this order: the inbox (also any folder named "inbox" in any
// letter case, flagged or not), sent, drafts, trash, junk (also a folder named "junk" in any
// letter case: servers without special-use flags often still call their spam folder so),
// archive; else Other. Names are the decoded last path element, not the path.
FolderRole folderRole(const mailproto::Folder &mailbox);

// The Spanish name a folder is shown under: "Entrada", "Enviados", "Borradores",
// "Papelera", "Spam", "Archivo" by its role, else its own decoded name.
QString folderDisplayName(const mailproto::Folder &mailbox);

// The spam folder, whose messages can be deleted all at once.
inline bool isSpamFolder(const mailproto::Folder &mailbox)
{
    return folderRole(mailbox) == FolderRole::Junk;
}
