/*
 * Turns a mailto: link, as a browser or the command line hands it over, into the to, subject and
 * body of a new message. parseMailto splits the link into its address path and its query and
 * percent-decodes each part. Addresses are gathered through addAddresses, and cleanText cleans the
 * subject and body. mailtoFromArguments returns the first argument that parses.
 */
#include "services/mailto_link.h"

#include <QByteArray>

namespace {

// Value of one hex digit in either case, or -1 for any other character, which percentDecode takes
// as a malformed escape.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent-decodes into bytes, then reads them as UTF-8. QUrl's decoding is not used: it
// rejects or rewrites what a browser hands over as it stands ("%zz", bare spaces).
QString percentDecode(QStringView part)
{
    const QByteArray raw = part.toUtf8();
    QByteArray bytes;
    bytes.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%' && i + 2 < raw.size()) {
            const int hi = hexValue(raw[i + 1]);
            const int lo = hexValue(raw[i + 2]);
            if (hi >= 0 && lo >= 0) {
                bytes.append(char(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        // A "%" not followed by two hex digits, such as "%zz", is copied as a plain byte, and the
        // scan goes on from the next character.
        bytes.append(raw[i]);
    }
    return QString::fromUtf8(bytes);
}

// Line breaks of any kind become "\n"; other control characters go.
QString cleanText(const QString &text, bool oneLine)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            // A "\r\n" pair counts as one break: "a\r\nb" gives "a\nb", or "a b" in one-line mode.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            out += oneLine ? u' ' : u'\n';
        } else if (c == u'\t') {
            out += oneLine ? u' ' : u'\t';
        } else if (c.category() != QChar::Other_Control) {
            out += c;
        }
    }
    return out;
}

void addAddresses(QStringList &addresses, const QString &list)
{
    // Line breaks become spaces before the split, so "a@x,%0Ab@y" yields two trimmed addresses;
    // empty pieces from ",," or a trailing comma are skipped.
    for (const QString &part : cleanText(list, true).split(u',')) {
        const QString address = part.trimmed();
        if (!address.isEmpty())
            addresses << address;
    }
}

}  // namespace

std::optional<MailtoFields> parseMailto(const QString &text)
{
    static const QLatin1String scheme("mailto:");
    const QString link = text.trimmed();
    if (!link.startsWith(scheme, Qt::CaseInsensitive))
        return std::nullopt;
    const QStringView rest = QStringView(link).mid(scheme.size());
    const qsizetype question = rest.indexOf(u'?');
    // A fragment is not part of any field.
    QStringView query = question < 0 ? QStringView() : rest.mid(question + 1);
    if (const qsizetype hash = query.indexOf(u'#'); hash >= 0)
        query = query.left(hash);
    QStringView path = question < 0 ? rest : rest.left(question);
    if (question < 0)
        if (const qsizetype hash = path.indexOf(u'#'); hash >= 0)
            path = path.left(hash);

    MailtoFields fields;
    QStringList addresses;
    addAddresses(addresses, percentDecode(path));
    std::optional<QString> subject;
    std::optional<QString> body;
    for (const QStringView pair : query.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype equals = pair.indexOf(u'=');
        // Names are decoded and lowercased, so "SUBJECT" and "%73ubject" both select the subject.
        // A pair without "=" gives an empty value.
        const QString name = percentDecode(equals < 0 ? pair : pair.left(equals)).toLower();
        const QString value = equals < 0 ? QString() : percentDecode(pair.mid(equals + 1));
        // The first of a repeated field wins, as a link's author wrote it first.
        if (name == u"to")
            addAddresses(addresses, value);
        else if (name == u"subject" && !subject)
            subject = value;
        else if (name == u"body" && !body)
            body = value;
    }
    // Path addresses come first, then every "to" header in order: "mailto:a@x?to=b@y&to=c@z" gives
    // "a@x, b@y, c@z".
    fields.to = addresses.join(QStringLiteral(", "));
    // The subject is folded onto one line and trimmed; the body keeps its breaks and tabs. A
    // missing subject or body gives an empty string.
    fields.subject = cleanText(subject.value_or(QString()), true).trimmed();
    fields.body = cleanText(body.value_or(QString()), false);
    return fields;
}

std::optional<MailtoFields> mailtoFromArguments(const QStringList &arguments)
{
    for (const QString &argument : arguments)
        if (auto fields = parseMailto(argument))
            return fields;
    return std::nullopt;
}
