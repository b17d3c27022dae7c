/*
 * Turns one LIST answer into a Folder: decodes the modified UTF-7 path, takes the display name
 * after the last delimiter, folds INBOX to one spelling, and sets the role flags from the
 * attributes, which hasAttribute matches without regard to case.
 */
#include "mailproto/folder.h"

#include "mailproto/utf7.h"

namespace mailproto {

bool Folder::hasAttribute(QByteArrayView attribute) const
{
    for (const QByteArray &a : attributes)
        if (QByteArrayView(a).compare(attribute, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool Folder::isSelectable() const
{
    return !hasAttribute("\\Noselect") && !hasAttribute("\\NonExistent");
}

Folder Folder::fromList(const QByteArray &rawPath, const QByteArray &delimiter,
                        const QList<QByteArray> &attributes)
{
    Folder f;
    f.rawPath = rawPath;
    f.path = decodeModifiedUtf7(rawPath);
    f.delimiter = QString::fromUtf8(delimiter);
    f.attributes = attributes;
    f.name = f.path;
    if (!f.delimiter.isEmpty()) {
        const qsizetype cut = f.path.lastIndexOf(f.delimiter);
        // The name stays the whole path when the delimiter is absent or ends it: "A/B/" gives cut
        // 3, and 3+1 is not below 4.
        if (cut >= 0 && cut + f.delimiter.size() < f.path.size())
            f.name = f.path.mid(cut + f.delimiter.size());
    }
    // INBOX is one name in any letter case (RFC 3501 5.1): the program knows it as "INBOX".
    if (rawPath.compare("INBOX", Qt::CaseInsensitive) == 0)
        f.path = f.name = QStringLiteral("INBOX");
    // Checked after the INBOX fold, so any letter case of INBOX sets isInbox.
    f.isInbox = f.path == QLatin1String("INBOX") || f.hasAttribute("\\Inbox");
    f.isSent = f.hasAttribute("\\Sent");
    f.isDrafts = f.hasAttribute("\\Drafts");
    f.isTrash = f.hasAttribute("\\Trash");
    f.isJunk = f.hasAttribute("\\Junk");
    f.isArchive = f.hasAttribute("\\Archive");
    return f;
}

}  // namespace mailproto
