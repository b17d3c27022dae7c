/*
 * Validates an address and builds its wire form: it splits at the last "@", checks the local part
 * character by character and keeps it as UTF-8, and converts the domain with QUrl::toAce,
 * accepting it only as letters, digits, ".", "-" and "_".
 */
#include "mailproto/address.h"

#include <QUrl>

#include <cctype>

namespace mailproto {

std::optional<WireAddress> wireAddress(const QString &address)
{
    const QString trimmed = address.trimmed();
    const qsizetype at = trimmed.lastIndexOf(u'@');
    // An address without "@" gives -1, "@host" gives 0, and "user@" gives the last index; each of
    // these yields nothing.
    if (at <= 0 || at == trimmed.size() - 1)
        return std::nullopt;
    const QString local = trimmed.left(at);
    const QString domain = trimmed.mid(at + 1);
    WireAddress out;
    for (QChar c : local) {
        const char16_t u = c.unicode();
        if (u <= ' ' || u == 0x7f || u == '<' || u == '>' || (u >= 0x80 && u < 0xa0) || c.isSpace())
            return std::nullopt;
        out.needsUtf8 = out.needsUtf8 || u >= 0x80;
    }
    // Nothing for a name IDNA refuses.
    const QByteArray ace = QUrl::toAce(domain);
    if (ace.isEmpty())
        return std::nullopt;
    for (char c : ace) {
        const auto b = static_cast<unsigned char>(c);
        if (!(std::isalnum(b) || c == '.' || c == '-' || c == '_'))
            return std::nullopt;
    }
    out.bytes = local.toUtf8() + '@' + ace;
    return out;
}

}  // namespace mailproto
