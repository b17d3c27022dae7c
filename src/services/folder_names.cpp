#include "services/folder_names.h"

QString folderDisplayName(const mailproto::Folder &mailbox)
{
    if (mailbox.isInbox || mailbox.name.compare(QLatin1String("inbox"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Entrada");
    if (mailbox.isSent)
        return QStringLiteral("Enviados");
    if (mailbox.isDrafts)
        return QStringLiteral("Borradores");
    if (mailbox.isTrash)
        return QStringLiteral("Papelera");
    // Servers without special-use flags often still call their spam folder "Junk".
    if (mailbox.isJunk || mailbox.name.toLower() == QLatin1String("junk"))
        return QStringLiteral("Spam");
    if (mailbox.isArchive)
        return QStringLiteral("Archivo");
    return mailbox.name;
}
