#pragma once

#include "mailproto/folder.h"

#include <QString>

// The Spanish name a folder is shown under: by its role (the server's special-use flags,
// or an inbox or "junk" spelled in any letter case), else its own decoded name.
QString folderDisplayName(const mailproto::Folder &mailbox);
