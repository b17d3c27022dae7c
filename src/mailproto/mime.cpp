/*
 * Turns raw mail bytes into a ReceivedMessage and an OutgoingMessage into wire bytes, with GMime
 * doing the MIME structure and this code doing the text decisions. Parsing lets GMime build the
 * message tree, puts the headers back in message order, decodes the Subject with its own RFC 2047
 * and charset logic, turns Date into milliseconds, flattens From and To, and picks the first plain
 * and HTML bodies. Building writes single-line fields, replaces some of GMime's header text with
 * its own encoding, and makes text parts and an optional inline image. Both entry points call
 * initMime first, because they rely on the parser and format options it sets once.
 */
#include "mailproto/mime.h"

#include "mailproto/address.h"

#include "mailproto/gobject_ptr.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <array>
#include <mutex>

namespace mailproto {

namespace {

// Both are created once inside initMime's call_once and never freed; they stay null until initMime
// has run.
GMimeParserOptions *g_parserOptions = nullptr;
GMimeFormatOptions *g_formatOptions = nullptr;

// Nesting deeper than this is not mail a person wrote; the walk stops there.
constexpr int kMaxDepth = 64;

// ---------------------------------------------------------------------------------------------
// Bytes to text

// Windows-1252 in 0x80..0x9F; the five unassigned bytes map to the same code point.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Maps one byte to one QChar. Bytes below 0x80 and from 0xA0 up keep their Latin-1 code point, so
// byte 0xE9 gives U+00E9, and only 0x80..0x9F go through the table. No byte fails, so this is the
// fallback that always yields text.
QString fromCp1252(QByteArrayView bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *dst = out.data();
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *dst++ = (b >= 0x80 && b <= 0x9F) ? QChar(kCp1252High[b - 0x80]) : QChar(b);
    }
    return out;
}

// Empty input skips the loop and counts as valid. For "a\0b", the first call stops at the NUL, p
// moves past it, the second call validates "b", and the loop breaks with true.
bool isValidUtf8(QByteArrayView bytes)
{
    // g_utf8_validate stops at NUL; NUL itself is valid UTF-8, so check the pieces between.
    const char *p = bytes.data();
    const char *end = p + bytes.size();
    while (p < end) {
        const char *stop = nullptr;
        // When it fails, stop is the first byte that is not valid. A NUL there is skipped; any
        // other bad byte rejects the whole input.
        if (!g_utf8_validate(p, end - p, &stop)) {
            if (stop < end && *stop == '\0') {
                p = stop + 1;
                continue;
            }
            return false;
        }
        break;
    }
    return true;
}

// True for empty input; any byte with the high bit set makes it false.
bool isAscii(QByteArrayView bytes)
{
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Undeclared or mislabelled 8-bit text: UTF-8 when it is valid UTF-8, else Windows-1252 (which
// also covers Latin-1, the usual label of such text).
QString guessText(QByteArrayView bytes)
{
    // ASCII is checked first because it is a cheaper test and is also valid UTF-8. Example:
    // "caf\xE9" is not valid UTF-8, so it goes through fromCp1252 and reads "café".
    if (isAscii(bytes) || isValidUtf8(bytes))
        return QString::fromUtf8(bytes);
    return fromCp1252(bytes);
}

// Sorts a charset label into the cases decodeCharset handles itself; Other means the label goes to
// iconv.
enum class CharsetKind { Utf8, Ascii, Latin1, Unknown8bit, Hz, Other };

CharsetKind classify(const QByteArray &label)
{
    // Labels are compared after trimming and lower-casing, so " UTF-8 " and "utf-8" match.
    const QByteArray lower = label.trimmed().toLower();
    // A part or word with no charset label is treated like US-ASCII, and so it is read by
    // guessing.
    if (lower.isEmpty())
        return CharsetKind::Ascii;
    // "Some 8-bit charset, not known" (RFC 1428): read as undeclared text.
    if (lower == "unknown-8bit" || lower == "x-unknown")
        return CharsetKind::Unknown8bit;
    // HZ is checked before GMime canonicalisation so that it reaches hzToGb2312 rather than the
    // converter.
    if (lower == "hz-gb-2312" || lower == "hz")
        return CharsetKind::Hz;
    // When GMime has no canonical name for the label, the lower-cased label itself is compared
    // below.
    const char *canon = g_mime_charset_canon_name(lower.constData());
    const QByteArray name = QByteArray(canon ? canon : lower.constData()).toLower();
    if (name == "utf-8" || name == "utf8")
        return CharsetKind::Utf8;
    if (name == "us-ascii" || name == "ascii" || name == "ansi_x3.4-1968")
        return CharsetKind::Ascii;
    // Latin-1 labels are read as Windows-1252, which gives the same characters outside 0x80..0x9F.
    if (name == "iso-8859-1" || name == "latin1" || name == "windows-1252" || name == "cp1252"
        || name == "x-cp1252")
        return CharsetKind::Latin1;
    return CharsetKind::Other;
}

// Converts with iconv; nothing when the charset is unknown or the bytes are not in it.
std::optional<QString> convertWithIconv(QByteArrayView bytes, const QByteArray &label)
{
    // Empty input gives an empty string before the charset is looked up, so even an unknown label
    // yields text here.
    if (bytes.isEmpty())
        return QString();
    // GMime translates the label into a name iconv accepts; null means no converter is known.
    const char *iconvName = g_mime_charset_iconv_name(label.constData());
    if (!iconvName)
        return std::nullopt;
    gsize written = 0;
    GError *error = nullptr;
    // With no bytes_read pointer, g_convert also reports an error for a multibyte sequence cut off
    // at the end, so truncated input gives nothing rather than partial text.
    GCharPtr converted(g_convert(bytes.data(), bytes.size(), "UTF-8", iconvName, nullptr,
                                 &written, &error));
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    if (!converted)
        return std::nullopt;
    // written is the byte length of the UTF-8 result, so the result can hold embedded NULs.
    return QString::fromUtf8(converted.get(), static_cast<qsizetype>(written));
}

// HZ (RFC 1843): GB2312 in seven bits between "~{" and "~}". Gives the same text as
// GB2312 (EUC-CN) bytes, or nothing when the escapes are malformed.
std::optional<QByteArray> hzToGb2312(QByteArrayView bytes)
{
    // The output is never longer than the input, because each escape or pair of input bytes gives
    // at most two output bytes.
    QByteArray out;
    out.reserve(bytes.size());
    bool gb = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        // Escapes are recognised only when a byte follows; a '~' as the last byte is copied as it
        // is, or fails the pair check inside GB text.
        if (c == '~' && i + 1 < bytes.size()) {
            const char next = bytes[i + 1];
            // "~~" stands for a literal tilde, and "~" followed by a newline is a soft line break.
            // Both apply only outside GB text.
            if (!gb && next == '~') {
                out.append('~');
                ++i;
                continue;
            }
            if (!gb && next == '\n') {  // a line continued
                ++i;
                continue;
            }
            // "~{" enters GB text and "~}" leaves it; each direction is recognised only in its own
            // mode.
            if (next == (gb ? '}' : '{')) {
                gb = !gb;
                ++i;
                continue;
            }
        }
        if (!gb) {
            out.append(c);
            continue;
        }
        // A line end inside GB text ends the GB section and is copied, so a missing "~}" does not
        // swallow the rest of the text.
        if (c == '\r' || c == '\n') {  // a line never ends inside GB text; tolerate it
            gb = false;
            out.append(c);
            continue;
        }
        // An odd byte left at the end of GB text is malformed, so the whole conversion fails.
        if (i + 1 >= bytes.size())
            return std::nullopt;
        const auto hi = static_cast<unsigned char>(c);
        const auto lo = static_cast<unsigned char>(bytes[i + 1]);
        // Both bytes must be printable 7-bit characters. Setting the high bit of each gives the
        // EUC-CN pair, so 0x30 0x21 becomes 0xB0 0xA1.
        if (hi < 0x21 || hi > 0x7e || lo < 0x21 || lo > 0x7e)
            return std::nullopt;
        out.append(static_cast<char>(hi | 0x80)).append(static_cast<char>(lo | 0x80));
        ++i;
    }
    return out;
}

// Text in a declared charset. strict: nothing when the bytes cannot be read in that charset;
// otherwise such text is read as well as possible.
std::optional<QString> decodeCharset(QByteArrayView bytes, const QByteArray &label, bool strict)
{
    // Only the Utf8 and Hz cases, and the tail below, can return nothing, and only when strict is
    // set. With strict false every path returns text, which partText relies on when it
    // dereferences the result.
    switch (classify(label)) {
    case CharsetKind::Utf8:
        if (strict && !isValidUtf8(bytes))
            return std::nullopt;
        return QString::fromUtf8(bytes);
    case CharsetKind::Ascii:
    case CharsetKind::Unknown8bit:
        return guessText(bytes);
    case CharsetKind::Latin1:
        return fromCp1252(bytes);
    case CharsetKind::Hz:
        // HZ that fails either step (bad escapes or unconvertible GB bytes) falls through to the
        // strict check.
        if (const auto gb = hzToGb2312(bytes))
            if (auto text = convertWithIconv(*gb, QByteArray("gb2312")))
                return text;
        if (strict)
            return std::nullopt;
        return guessText(bytes);
    case CharsetKind::Other:
        break;
    }
    // The converter first, also for bytes that are all ASCII: ISO-2022 text is, and its
    // escapes mean something.
    if (auto text = convertWithIconv(bytes, label.trimmed()))
        return text;
    // Reached only when iconv knows no converter for the label or rejected the bytes.
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);  // a charset nobody here knows; ASCII reads as itself
    if (strict)
        return std::nullopt;
    return guessText(bytes);
}

// ---------------------------------------------------------------------------------------------
// Headers

// Removes the line breaks of a folded header value and the white space around it.
QByteArray unfold(const char *raw)
{
    // A null value gives an empty array, so callers can pass GMime's raw values unchecked.
    if (!raw)
        return {};
    QByteArray value(raw);
    // Only the line-break bytes are removed, not the indentation after them: "a\r\n b" becomes "a
    // b".
    value.replace("\r\n", "");
    value.replace('\n', "");
    value.replace('\r', "");
    return value.trimmed();
}

// Returns -1 for anything that is not a hex digit, which decodeQ treats as a malformed escape.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Q encoding: '_' is a space and "=XY" is one byte in hex, so "a_=C3=A9" gives 'a', ' ', 0xC3,
// 0xA9. An '=' without two hex digits after it fails the whole word.
std::optional<QByteArray> decodeQ(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            out.append(' ');
        } else if (c == '=') {
            // "=4" at the end of the payload has i+2 equal to size, so it is rejected rather than
            // read past the end.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int hi = hexValue(text[i + 1]);
            const int lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            out.append(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out.append(c);
        }
    }
    return out;
}

// Any character that is not base64 makes the result empty, so a damaged B word counts as broken
// rather than decoding partly.
std::optional<QByteArray> decodeB(QByteArrayView text)
{
    auto result = QByteArray::fromBase64Encoding(text.toByteArray(),
                                                 QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

// One encoded word =?charset?B|Q?payload?= found at `start`: its charset and decoded bytes,
// and where it ends. Nothing when the text there is not an encoded word; `broken` is set
// when it is one whose payload does not decode.
struct EncodedWord {
    // Label as written minus any "*language" suffix; decodeUnstructured compares it without regard
    // to case.
    QByteArray charset;
    QByteArray bytes;
    qsizetype end = 0;   // one past the closing "?="
};

std::optional<EncodedWord> encodedWordAt(const QByteArray &value, qsizetype start, bool &broken)
{
    // start points at "=?", so the charset begins at start+2 and ends at the next '?'. The
    // encoding letter and the second '?' must follow it, with at least one byte after them.
    const qsizetype q1 = value.indexOf('?', start + 2);
    if (q1 < 0 || q1 + 3 >= value.size() || value[q1 + 2] != '?')
        return std::nullopt;
    const char enc = value[q1 + 1];
    if (enc != 'B' && enc != 'b' && enc != 'Q' && enc != 'q')
        return std::nullopt;
    // The closing "?=" is searched for only after the encoding's '?', so a payload may not contain
    // "?=".
    const qsizetype close = value.indexOf("?=", q1 + 3);
    if (close < 0)
        return std::nullopt;
    QByteArray charset = value.mid(start + 2, q1 - start - 2);
    // An empty charset, or blanks in the charset or payload, means the "=?" is plain text, not a
    // broken word.
    if (charset.isEmpty() || charset.contains(' '))
        return std::nullopt;
    if (const qsizetype star = charset.indexOf('*'); star >= 0)
        charset.truncate(star);  // RFC 2231 language suffix
    const QByteArrayView payload = QByteArrayView(value).sliced(q1 + 3, close - q1 - 3);
    if (payload.contains(' '))
        return std::nullopt;
    const auto bytes = (enc == 'B' || enc == 'b') ? decodeB(payload) : decodeQ(payload);
    // broken is set only when the syntax matched but the payload did not decode; the caller then
    // shows the whole value as written.
    if (!bytes) {
        broken = true;
        return std::nullopt;
    }
    return EncodedWord{charset, *bytes, close + 2};
}

// Used only on the non-empty text between two encoded words; only spaces and tabs count, since
// unfold has already removed line breaks.
bool isBlank(QByteArrayView text)
{
    for (char c : text)
        if (c != ' ' && c != '\t')
            return false;
    return true;
}

// An unstructured header value (RFC 2047): encoded words decoded, the blanks between two
// of them dropped, and the bytes of adjacent words in one charset joined before they are
// read, so that a character split over two words comes out whole. A value with a word
// that does not decode is shown as written.
QString decodeUnstructured(const QByteArray &value)
{
    // One piece of the value: plain text bytes, or the joined bytes of adjacent encoded words that
    // share a charset.
    struct Run {
        bool encoded = false;
        QByteArray charset;
        QByteArray bytes;
    };
    QList<Run> runs;
    // pos is the start of text not yet placed in a run; scan is where the next "=?" search begins.
    // They differ only after a "=?" that starts no word.
    qsizetype pos = 0;
    qsizetype scan = 0;
    while (pos < value.size()) {
        const qsizetype start = value.indexOf("=?", scan);
        bool broken = false;
        const auto word = start < 0 ? std::nullopt : encodedWordAt(value, start, broken);
        // One word that does not decode makes the whole value fall back to guessed raw text,
        // encoded words included.
        if (broken)
            return guessText(value);
        if (start < 0) {
            runs.append(Run{false, {}, value.mid(pos)});
            break;
        }
        if (!word) {
            scan = start + 2;  // "=?" that starts no word is text
            continue;
        }
        // Blanks between two encoded words are dropped, while text before the first word or other
        // text between words is kept.
        const QByteArrayView between = QByteArrayView(value).sliced(pos, start - pos);
        const bool afterWord = !runs.isEmpty() && runs.last().encoded;
        if (!between.isEmpty() && !(afterWord && isBlank(between)))
            runs.append(Run{false, {}, between.toByteArray()});
        // Example: "=?utf-8?Q?caf=C3?= =?utf-8?Q?=A9?=" drops the blank and joins 0xC3 and 0xA9
        // into one run. That run decodes to "café", where decoding each word alone would split the
        // é.
        if (!runs.isEmpty() && runs.last().encoded
            && runs.last().charset.compare(word->charset, Qt::CaseInsensitive) == 0)
            runs.last().bytes += word->bytes;
        else
            runs.append(Run{true, word->charset, word->bytes});
        pos = scan = word->end;
    }
    QString out;
    for (const Run &run : std::as_const(runs)) {
        if (!run.encoded) {
            out += guessText(run.bytes);
            continue;
        }
        // Encoded runs are decoded strictly, so bytes that are wrong for their declared charset
        // make the whole value fall back below.
        const auto text = decodeCharset(run.bytes, run.charset, true);
        if (!text)
            return guessText(value);
        out += *text;
    }
    return out;
}

// Flattens a GMime address list into out, listing a group's members in place of the group. depth
// limits nested groups to kMaxDepth.
void appendAddresses(QList<Address> &out, InternetAddressList *list, int depth)
{
    if (!list || depth > kMaxDepth)
        return;
    const int count = internet_address_list_length(list);
    for (int i = 0; i < count; ++i) {
        InternetAddress *address = internet_address_list_get_address(list, i);
        // Entries that are neither a group nor a mailbox are skipped.
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            appendAddresses(out, internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)),
                            depth + 1);
        } else if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
            const char *name = internet_address_get_name(address);
            const char *addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
            // A missing name or address becomes an empty string rather than failing.
            out.append(Address{guessText(name ? QByteArrayView(name) : QByteArrayView()),
                               guessText(addr ? QByteArrayView(addr) : QByteArrayView())});
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Bodies

QString partText(GMimePart *part)
{
    // A part with no content gives an empty string.
    GMimeDataWrapper *content = g_mime_part_get_content(part);
    if (!content)
        return {};
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new());
    // Decodes base64 / quoted-printable / uuencode into the stream.
    g_mime_data_wrapper_write_to_stream(content, stream.get());
    GByteArray *array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
    const QByteArrayView bytes(reinterpret_cast<const char *>(array->data),
                               static_cast<qsizetype>(array->len));
    const char *charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
    // A missing or empty charset parameter means the bytes are guessed. A declared one is decoded
    // non-strictly, which always yields a value, so the dereference holds.
    QString text = (!charset || !*charset) ? guessText(bytes)
                                           : *decodeCharset(bytes, QByteArray(charset), false);
    // Mail travels with CRLF; the program works with "\n" line ends.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

// Depth-first walk that keeps the first non-attachment text/plain and the first text/html, and
// stops early once both are set. In multipart/alternative the plain part usually comes first, but
// whichever comes first in the tree is the one kept.
void findBodies(GMimeObject *object, ReceivedMessage &out, int depth)
{
    if (!object || depth > kMaxDepth || (out.plainText && out.htmlText))
        return;
    if (GMIME_IS_MULTIPART(object)) {
        auto *multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i)
            findBodies(g_mime_multipart_get_part(multipart, i), out, depth + 1);
        return;
    }
    // A forwarded message (message/rfc822) is an attachment of its own: not descended into.
    if (!GMIME_IS_PART(object))
        return;
    auto *part = GMIME_PART(object);
    // Text parts marked as attachments are files the user sent, not the message body.
    if (g_mime_part_is_attachment(part))
        return;
    GMimeContentType *type = g_mime_object_get_content_type(object);
    if (!type)
        return;
    if (!out.plainText && g_mime_content_type_is_type(type, "text", "plain"))
        out.plainText = partText(part);
    else if (!out.htmlText && g_mime_content_type_is_type(type, "text", "html"))
        out.htmlText = partText(part);
}

// ---------------------------------------------------------------------------------------------
// Building

QString oneLine(QString text)
{
    // CR, LF and NUL become spaces, so a value placed in a header cannot start a new header line
    // or end the header early.
    for (QChar &c : text)
        if (c == u'\r' || c == u'\n' || c == QChar(0))
            c = u' ';
    return text;
}

// Only printable ASCII and tab count; DEL (127) and other control characters need encoding.
bool isAsciiText(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() >= 127 || (c.unicode() < 32 && c != u'\t'))
            return false;
    return true;
}

// RFC 2047 Q-encoded words, folded onto continuation lines. phrase: only the characters a
// display name may hold unencoded (RFC 2047 section 5(3)).
QByteArray encodeWords(const QString &text, bool phrase)
{
    // "=?utf-8?Q?" + payload + "?=" stays within 76 characters after "Subject: ".
    constexpr qsizetype kMaxPayload = 55;
    // Words are always labelled "utf-8" and Q-encoded, whatever the text; an empty text gives no
    // words and an empty result.
    const QByteArray prefix = "=?utf-8?Q?";
    QList<QByteArray> words;
    QByteArray payload;
    // Closes the current encoded word. Called when the next character would overflow it, and once
    // at the end.
    const auto flush = [&] {
        if (!payload.isEmpty())
            words.append(prefix + payload + "?=");
        payload.clear();
    };
    const QList<uint> codePoints = text.toUcs4();
    for (uint cp : codePoints) {
        // Each code point is encoded as a whole piece, so a multibyte character is never split
        // across two encoded words.
        const QByteArray utf8 = QString::fromUcs4(reinterpret_cast<const char32_t *>(&cp), 1).toUtf8();
        QByteArray piece;
        for (char ch : utf8) {
            const auto b = static_cast<unsigned char>(ch);
            // In a phrase only letters, digits and !*+-/ may stay as they are. Elsewhere any
            // printable ASCII except '=', '?' and '_' may, since those three have meaning inside a
            // Q word.
            const bool plain = phrase ? (g_ascii_isalnum(b) || b == '!' || b == '*' || b == '+'
                                         || b == '-' || b == '/')
                                      : (b > 32 && b < 127 && b != '=' && b != '?' && b != '_');
            // A space is written as '_' in both modes, and other bytes as "=XX" in upper-case hex:
            // 0xC3 gives "=C3", and 0x0A gives "a", then "A", then "0A".
            if (b == ' ')
                piece.append('_');
            else if (plain)
                piece.append(static_cast<char>(b));
            else
                piece.append('=').append(QByteArray::number(b, 16).toUpper().rightJustified(2, '0'));
        }
        // Example: with 54 payload bytes, a two-byte piece "=C3" would make 57 (over 55), so the
        // current word is closed and the piece starts the next one.
        if (payload.size() + piece.size() > kMaxPayload)
            flush();
        payload.append(piece);
    }
    flush();
    // Words are joined with a newline and a space, which folds the header onto continuation lines.
    return words.join("\n ");
}

// Replaces how GMime would write a header with our own text (GMime's own choice differs: it
// quotes display names only when needed and labels encoded words "UTF-8" mixing B and Q).
void setRawHeader(GMimeObject *object, const char *name, const QByteArray &value)
{
    // The header must already exist, so this is called after the GMime setter that creates it;
    // without one, the call does nothing.
    GMimeHeader *header = g_mime_header_list_get_header(g_mime_object_get_header_list(object), name);
    if (header)
        g_mime_header_set_raw_value(header, QByteArray(" " + value + "\n").constData());
}

// Wraps the name in double quotes with backslash before any '"' or '\': Ann "A" becomes "Ann
// \"A\"". Called only for names that are all printable ASCII.
QByteArray quotedPhrase(const QString &name)
{
    QByteArray out = "\"";
    for (char c : name.toUtf8()) {
        if (c == '"' || c == '\\')
            out.append('\\');
        out.append(c);
    }
    return out.append('"');
}

GObjectPtr<GMimePart> textPart(const char *subtype, const QString &text)
{
    // Line ends become "\n" first, so a lone CR cannot survive into the encoded part and the
    // line-length count below sees every line.
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(u'\r', u'\n');
    const QByteArray utf8 = normalized.toUtf8();

    bool sevenBit = true;
    qsizetype lineLength = 0;
    for (char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        // Any byte from 127 up, or a NUL, rules out 7bit.
        if (b >= 127 || b == 0) {
            sevenBit = false;
            break;
        }
        // The count restarts after each newline and excludes it, so a line of 999 characters is
        // the shortest that forces quoted-printable.
        lineLength = (b == '\n') ? 0 : lineLength + 1;
        if (lineLength > 998) {  // no line may be longer on the wire
            sevenBit = false;
            break;
        }
    }

    GObjectPtr<GMimePart> part(GMIME_PART(g_mime_text_part_new_with_subtype(subtype)));
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(utf8.constData(), utf8.size()));
    GObjectPtr<GMimeDataWrapper> content(
        g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part.get(), content.get());
    g_mime_object_set_content_type_parameter(part.as<GMimeObject>(), "charset", "utf-8");
    g_mime_part_set_content_encoding(part.get(), sevenBit ? GMIME_CONTENT_ENCODING_7BIT
                                                          : GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
    return part;
}

GObjectPtr<GMimePart> logoPart(const QByteArray &bytes, const QString &subtype, const QString &cid,
                               const std::optional<QString> &filename)
{
    // With no filename the name is "logo." plus the subtype, with "jpeg" shortened to "jpg".
    const QString name = filename ? oneLine(*filename)
                                  : QStringLiteral("logo.") + (subtype == u"jpeg" ? QStringLiteral("jpg") : subtype);
    GObjectPtr<GMimePart> part(g_mime_part_new_with_type("image", subtype.toLatin1().constData()));
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.constData(), bytes.size()));
    GObjectPtr<GMimeDataWrapper> content(
        g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part.get(), content.get());
    g_mime_object_set_disposition(part.as<GMimeObject>(), "inline");
    g_mime_part_set_filename(part.get(), name.toUtf8().constData());
    g_mime_part_set_content_encoding(part.get(), GMIME_CONTENT_ENCODING_BASE64);
    // The Content-ID is the trimmed, single-line cid in angle brackets; the HTML refers to the
    // image by this id.
    const QByteArray id = "<" + oneLine(cid).trimmed().toUtf8() + ">";
    g_mime_object_append_header(part.as<GMimeObject>(), "Content-ID", id.constData(), nullptr);
    return part;
}

// Builds a multipart of the given subtype with the parts in the order given, which matters for
// alternative, where the last part is preferred.
GObjectPtr<GMimeObject> multipart(const char *subtype, std::initializer_list<GMimeObject *> parts)
{
    GObjectPtr<GMimeObject> out(GMIME_OBJECT(g_mime_multipart_new_with_subtype(subtype)));
    for (GMimeObject *part : parts)
        g_mime_multipart_add(GMIME_MULTIPART(out.get()), part);
    return out;
}

GDateTimePtr toGDateTime(const QDateTime &when)
{
    // An invalid date means the message is dated now.
    const QDateTime local = when.isValid() ? when : QDateTime::currentDateTime();
    // A fixed offset zone keeps the sender's UTC offset in the Date header; the milliseconds of
    // the time are dropped.
    GTimeZone *zone = g_time_zone_new_offset(local.offsetFromUtc());
    const QDate d = local.date();
    const QTime t = local.time();
    GDateTimePtr out(g_date_time_new(zone, d.year(), d.month(), d.day(), t.hour(), t.minute(),
                                     t.second()));
    g_time_zone_unref(zone);
    return out;
}

}  // namespace

// Safe to call from several threads; only the first call does the work, and parseMessage and
// buildMessage both call it before using the options.
void initMime()
{
    static std::once_flag once;
    std::call_once(once, [] {
        g_mime_init();
        g_parserOptions = g_mime_parser_options_new();
        // Loose modes accept encoded words and addresses that break the RFC rules, as real mail
        // often does.
        g_mime_parser_options_set_rfc2047_compliance_mode(g_parserOptions, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_address_compliance_mode(g_parserOptions, GMIME_RFC_COMPLIANCE_LOOSE);
        // Undeclared 8-bit header text: UTF-8 when valid, else the usual Western charset.
        static const char *fallback[] = {"utf-8", "windows-1252", nullptr};
        // The array is static because GMime is handed a pointer to it for as long as the options
        // are used.
        g_mime_parser_options_set_fallback_charsets(g_parserOptions, fallback);
        g_formatOptions = g_mime_format_options_new();
        // Output uses CRLF line ends, as the wire needs, while the code building the message
        // writes plain "\n".
        g_mime_format_options_set_newline_format(g_formatOptions, GMIME_NEWLINE_FORMAT_DOS);
    });
}

ReceivedMessage parseMessage(const QByteArray &raw)
{
    initMime();
    ReceivedMessage out;
    // The stream reads the caller's bytes in place: no copy of a large message.
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(raw.constData(), raw.size()));
    GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    GObjectPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), g_parserOptions));
    // A message GMime cannot parse gives an empty ReceivedMessage rather than an error.
    if (!message)
        return out;

    // GMime files the top-level Content-* headers under the body part: merge both lists back
    // into message order.
    struct Located {
        gint64 offset;
        GMimeHeader *header;
    };
    QList<Located> located;
    GMimeObject *body = g_mime_message_get_mime_part(message.get());
    // body can be null, in which case only the message's own headers are collected.
    for (GMimeObject *owner : {message.as<GMimeObject>(), body}) {
        GMimeHeaderList *list = owner ? g_mime_object_get_header_list(owner) : nullptr;
        const int count = list ? g_mime_header_list_get_count(list) : 0;
        for (int i = 0; i < count; ++i) {
            GMimeHeader *header = g_mime_header_list_get_header_at(list, i);
            // Skip placeholders, which are not headers of the message.
            if (g_mime_header_get_raw_name(header) && g_mime_header_get_raw_value(header))
                located.append({g_mime_header_get_offset(header), header});
        }
    }
    // A stable sort, so headers with equal offsets keep the order in which they were collected.
    std::stable_sort(located.begin(), located.end(),
                     [](const Located &a, const Located &b) { return a.offset < b.offset; });

    out.headers.reserve(located.size());
    const char *subjectRaw = nullptr;
    const char *dateRaw = nullptr;
    for (const Located &entry : located) {
        const char *name = g_mime_header_get_raw_name(entry.header);
        const char *value = g_mime_header_get_raw_value(entry.header);
        out.headers.append(RawHeader{QByteArray(name), unfold(value)});
        // Only the first Subject and the first Date count; later ones stay in headers only.
        if (!subjectRaw && g_ascii_strcasecmp(name, "Subject") == 0)
            subjectRaw = value;
        else if (!dateRaw && g_ascii_strcasecmp(name, "Date") == 0)
            dateRaw = value;
    }

    appendAddresses(out.from, g_mime_message_get_from(message.get()), 0);
    appendAddresses(out.to, g_mime_message_get_to(message.get()), 0);

    if (subjectRaw)
        out.subject = decodeUnstructured(unfold(subjectRaw));

    // An unparseable Date leaves dateMillis unset.
    if (dateRaw) {
        const QByteArray value = unfold(dateRaw);
        GDateTimePtr date(g_mime_utils_header_decode_date(value.constData()));
        // Example: 12 seconds and 345678 microseconds give 12000 + 345 = 12345 milliseconds.
        if (date)
            out.dateMillis = qint64(g_date_time_to_unix(date.get())) * 1000
                             + g_date_time_get_microsecond(date.get()) / 1000;
    }

    // Runs last because it fills out's plainText and htmlText through the same object.
    findBodies(body, out, 0);
    return out;
}

QByteArray buildMessage(const OutgoingMessage &m)
{
    initMime();
    GObjectPtr<GMimeMessage> message(g_mime_message_new(TRUE));
    auto *object = message.as<GMimeObject>();

    // Every user-supplied field is made single-line before it is used in a header.
    const QString fromEmail = oneLine(m.fromEmail).trimmed();
    const QString fromName = oneLine(m.fromName);
    const QString to = oneLine(m.to).trimmed();

    GDateTimePtr date = toGDateTime(m.date);
    g_mime_message_set_date(message.get(), date.get());

    // GMime is given the mailbox first so that a From header exists for setRawHeader to replace.
    g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_FROM, fromName.toUtf8().constData(),
                               fromEmail.toUtf8().constData());
    QByteArray fromValue = "<" + fromEmail.toUtf8() + ">";
    if (!fromName.isEmpty())
        fromValue.prepend((isAsciiText(fromName) ? quotedPhrase(fromName) : encodeWords(fromName, true))
                          + " ");
    setRawHeader(object, "From", fromValue);

    const QString subject = oneLine(m.subject);
    g_mime_message_set_subject(message.get(), subject.toUtf8().constData(), "utf-8");
    // An ASCII subject that contains "=?" is also encoded, so that receivers do not read it as an
    // encoded word.
    if (!isAsciiText(subject) || subject.contains(QStringLiteral("=?")))
        setRawHeader(object, "Subject", encodeWords(subject, false));

    // The domain as IDNA, so that a 7-bit message can carry it; a non-ASCII local part stays
    // UTF-8 (it travels only over SMTPUTF8). An address that cannot be written goes as typed
    // and the submission refuses it.
    const std::optional<WireAddress> toWire = wireAddress(to);
    const QByteArray toValue = toWire ? toWire->bytes : to.toUtf8();
    // The mailbox is added without a name, and its header text is then replaced with the exact
    // wire bytes.
    g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_TO, nullptr, toValue.constData());
    setRawHeader(object, "To", toValue);

    // With no '@', lastIndexOf gives -1, so the whole address is used as the domain and then
    // checked.
    QByteArray domain = fromEmail.mid(fromEmail.lastIndexOf(u'@') + 1).toUtf8();
    // Any character other than an ASCII letter, digit, '.' or '-' (non-ASCII bytes included)
    // discards the domain, and the fallback constant is used.
    for (char c : domain)
        if (!g_ascii_isalnum(c) && c != '.' && c != '-') {
            domain.clear();
            break;
        }
    if (domain.isEmpty())
        domain = RURIDO_SMTP_CLIENT_DOMAIN;
    GCharPtr messageId(g_mime_utils_generate_message_id(domain.constData()));
    g_mime_message_set_message_id(message.get(), messageId.get());

    const std::optional<QString> logoType = m.logoBytes ? imageSubtype(*m.logoBytes) : std::nullopt;
    // The logo is used only when its bytes match a known image type and a non-empty cid is given.
    const bool withLogo = logoType && m.logoCid && !m.logoCid->isEmpty();
    GObjectPtr<GMimePart> plain = textPart("plain", m.body);
    GObjectPtr<GMimePart> logo;
    if (withLogo)
        logo = logoPart(*m.logoBytes, *logoType, *m.logoCid, m.logoFilename);

    GObjectPtr<GMimeObject> body;
    // Four shapes: plain alone; alternative(plain, html); mixed(plain, logo); or
    // alternative(plain, related(html, logo)).
    if (m.bodyHtml) {
        GObjectPtr<GMimePart> html = textPart("html", *m.bodyHtml);
        if (logo) {
            // The HTML with its image is the last (preferred) alternative (RFC 2046, 2387).
            auto related = multipart("related", {html.as<GMimeObject>(), logo.as<GMimeObject>()});
            // The related part declares its root as text/html, the first part in it.
            g_mime_object_set_content_type_parameter(related.get(), "type", "text/html");
            body = multipart("alternative", {plain.as<GMimeObject>(), related.get()});
        } else {
            body = multipart("alternative", {plain.as<GMimeObject>(), html.as<GMimeObject>()});
        }
    } else if (logo) {
        body = multipart("mixed", {plain.as<GMimeObject>(), logo.as<GMimeObject>()});
    } else {
        body = GObjectPtr<GMimeObject>::retain(plain.as<GMimeObject>());
    }
    g_mime_message_set_mime_part(message.get(), body.get());

    GObjectPtr<GMimeStream> out(g_mime_stream_mem_new());
    // Written with the DOS newline format from initMime.
    g_mime_object_write_to_stream(object, g_formatOptions, out.get());
    GByteArray *array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    return QByteArray(reinterpret_cast<const char *>(array->data), static_cast<qsizetype>(array->len));
}

// Looks only at the leading signature bytes. WebP needs at least 12 bytes: a RIFF header with the
// format tag at offset 8. Unknown data gives nothing, which buildMessage takes as no logo.
std::optional<QString> imageSubtype(const QByteArray &bytes)
{
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return QStringLiteral("png");
    if (bytes.startsWith("\xff\xd8\xff"))
        return QStringLiteral("jpeg");
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return QStringLiteral("gif");
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return QStringLiteral("webp");
    return std::nullopt;
}

}  // namespace mailproto
