/*
 * Converts IMAP mailbox names between QString and modified UTF-7. The encoder copies printable
 * ASCII through, writes "&" as "&-" and gathers every other UTF-16 unit into runs, which
 * flushShifted writes as "&", base64 digits and "-". The decoder copies text outside runs as UTF-8
 * and gives each "&...-" run to decodeShifted, which accepts only a strict encoding; a rejected
 * run is kept as raw text.
 */
#include "mailproto/utf7.h"

#include <QList>

namespace mailproto {

namespace {

// Base64 digits, with "," standing for 63.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

int sextet(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == ',')
        return 63;
    return -1;
}

void flushShifted(QByteArray &out, const QList<char16_t> &units)
{
    out.append('&');
    quint32 bits = 0;
    int nbits = 0;
    for (char16_t u : units) {
        bits = (bits << 16) | u;
        nbits += 16;
        while (nbits >= 6) {
            nbits -= 6;
            out.append(kAlphabet[(bits >> nbits) & 0x3F]);
        }
    }
    // Pads the last partial digit with zero bits. Example: U+00E9 gives "A" and "O", then its last
    // four bits 1001 padded to 100100 give "k", so the run is "&AOk-".
    if (nbits > 0)
        out.append(kAlphabet[(bits << (6 - nbits)) & 0x3F]);
    out.append('-');
}

// Decodes the base64 run between '&' and '-'; false when it is not valid modified UTF-7.
bool decodeShifted(QByteArrayView run, QString &out)
{
    if (run.isEmpty())
        return false;  // "&-" is handled by the caller
    quint32 bits = 0;
    int nbits = 0;
    QString decoded;
    for (char c : run) {
        const int v = sextet(c);
        if (v < 0)
            return false;
        bits = (bits << 6) | quint32(v);
        nbits += 6;
        if (nbits >= 16) {
            nbits -= 16;
            decoded.append(QChar(char16_t((bits >> nbits) & 0xFFFF)));
        }
    }
    // Leftover bits must be zero padding shorter than one unit.
    if (nbits >= 6 || (bits & ((1u << nbits) - 1)) != 0)
        return false;
    // Surrogates must pair up; printable ASCII must not be shifted.
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        const QChar ch = decoded.at(i);
        if (ch.isHighSurrogate()) {
            if (i + 1 >= decoded.size() || !decoded.at(i + 1).isLowSurrogate())
                return false;
            ++i;
        } else if (ch.isLowSurrogate() || (ch.unicode() >= 0x20 && ch.unicode() <= 0x7E)) {
            // A lone low surrogate, or printable ASCII that the encoder would have written
            // directly (including "&"), rejects the run.
            return false;
        }
    }
    // out grows only after every check has passed, so a rejected run leaves it untouched for the
    // caller's raw fallback.
    out.append(decoded);
    return true;
}

}  // namespace

QByteArray encodeModifiedUtf7(const QString &name)
{
    QByteArray out;
    QList<char16_t> shifted;
    for (QChar ch : name) {
        const char16_t u = ch.unicode();
        // Printable ASCII closes any open run and goes through directly; everything else, controls
        // and surrogate halves included, is shifted.
        if (u >= 0x20 && u <= 0x7E) {
            if (!shifted.isEmpty()) {
                flushShifted(out, shifted);
                shifted.clear();
            }
            if (u == '&')
                out.append("&-");
            else
                out.append(char(u));
        } else {
            shifted.append(u);
        }
    }
    if (!shifted.isEmpty())
        flushShifted(out, shifted);
    return out;
}

QString decodeModifiedUtf7(QByteArrayView raw)
{
    QString out;
    qsizetype i = 0;
    while (i < raw.size()) {
        const char c = raw[i];
        if (c != '&') {
            // 8-bit bytes are not modified UTF-7; take the rest as UTF-8 text.
            qsizetype j = i;
            while (j < raw.size() && raw[j] != '&')
                ++j;
            out.append(QString::fromUtf8(raw.sliced(i, j - i)));
            i = j;
            continue;
        }
        // A run ends at the next "-"; without one, the rest of the input is kept as raw text.
        const qsizetype dash = raw.indexOf('-', i + 1);
        if (dash < 0) {
            out.append(QString::fromUtf8(raw.sliced(i)));
            break;
        }
        // "&-" stands for a literal "&"; an invalid run is copied whole, "&" and "-" included.
        if (dash == i + 1) {
            out.append(QLatin1Char('&'));
        } else if (!decodeShifted(raw.sliced(i + 1, dash - i - 1), out)) {
            out.append(QString::fromUtf8(raw.sliced(i, dash + 1 - i)));
        }
        i = dash + 1;
    }
    return out;
}

}  // namespace mailproto
