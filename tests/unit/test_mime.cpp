// Reading received messages and building outgoing ones.

#include "mailproto/gobject_ptr.h"
#include "mailproto/mime.h"

#include <gmime/gmime.h>

#include <QRegularExpression>
#include <QtConcurrent>
#include <QTest>

using namespace mailproto;

namespace {

// Turns each LF into CR LF; input must use bare LF only, since an existing CR LF would become CR
// CR LF.
QByteArray crlf(QByteArray text)
{
    return text.replace("\n", "\r\n");
}

// A message with the given header lines and a short plain body.
QByteArray withHeaders(const QByteArray &headerLines)
{
    // The header lines must each end in LF; a Content-Type line, the blank separator line and a
    // one-line body are appended, and the whole is converted to CR LF.
    return crlf(headerLines + "Content-Type: text/plain\n\nbody\n");
}

// The unfolded header lines of a built message, without the body.
QList<QByteArray> headerLines(const QByteArray &raw)
{
    // Keeps everything before the first blank line, then unfolds continuation lines by dropping
    // the CR LF before a leading space or tab, so "Subject: a\r\n b" becomes "Subject: a b".
    // Splitting on LF leaves a trailing CR on each line, which headerLine() removes.
    QByteArray head = raw.left(raw.indexOf("\r\n\r\n"));
    head.replace("\r\n ", " ").replace("\r\n\t", "\t");
    return head.split('\n');
}

QByteArray headerLine(const QByteArray &raw, const QByteArray &name)
{
    for (QByteArray line : headerLines(raw)) {
        if (line.endsWith('\r'))
            line.chop(1);
        // Matches the name with its colon and ignoring case, so looking up "To" finds "to: x" but
        // not "To-Other: x"; the first matching line is returned whole, or an empty array if none
        // matches.
        if (line.toLower().startsWith(name.toLower() + ":"))
            return line;
    }
    return {};
}

// The MIME tree of a message as text, e.g. "multipart/mixed(text/plain,image/png)", parsed back
// with GMime itself so that the check does not depend on the code under test.
QByteArray structure(GMimeObject *object)
{
    // Writes media type and subtype, recurses into each child of a multipart in order and wraps
    // the children in parentheses; lowering case at every level lets the checks ignore how the
    // builder capitalised types.
    GMimeContentType *type = g_mime_object_get_content_type(object);
    QByteArray out = QByteArray(g_mime_content_type_get_media_type(type)) + "/"
                     + g_mime_content_type_get_media_subtype(type);
    if (GMIME_IS_MULTIPART(object)) {
        QList<QByteArray> children;
        for (int i = 0; i < g_mime_multipart_get_count(GMIME_MULTIPART(object)); ++i)
            children.append(structure(g_mime_multipart_get_part(GMIME_MULTIPART(object), i)));
        out += "(" + children.join(',') + ")";
    }
    return out.toLower();
}

GObjectPtr<GMimeMessage> gmimeParse(const QByteArray &raw)
{
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(raw.constData(), raw.size()));
    GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    // Returns null when GMime cannot build a message from the bytes; shapes() checks for that
    // before walking the tree.
    return GObjectPtr<GMimeMessage>(g_mime_parser_construct_message(parser.get(), nullptr));
}

// The first image part of a message tree, or null.
GMimePart *findImage(GMimeObject *object)
{
    // Searches depth first in document order and returns the first image found; a multipart with
    // no image anywhere below it gives null.
    if (GMIME_IS_MULTIPART(object)) {
        for (int i = 0; i < g_mime_multipart_get_count(GMIME_MULTIPART(object)); ++i)
            if (GMimePart *found = findImage(g_mime_multipart_get_part(GMIME_MULTIPART(object), i)))
                return found;
        return nullptr;
    }
    GMimeContentType *type = g_mime_object_get_content_type(object);
    // The "*" subtype accepts png, jpeg, gif, webp or any other image subtype.
    return GMIME_IS_PART(object) && g_mime_content_type_is_type(type, "image", "*")
               ? GMIME_PART(object)
               : nullptr;
}

OutgoingMessage simpleMessage()
{
    OutgoingMessage m;
    // A display name equal to the address, a non-ASCII subject and a body with "ñ" give the header
    // and encoding tests known inputs; headers() expects the name to come out quoted.
    m.fromName = QStringLiteral("ana@rurido.test");
    m.fromEmail = QStringLiteral("ana@rurido.test");
    m.to = QStringLiteral("luis@otro.test");
    m.subject = QStringLiteral("Reunión");
    m.body = QStringLiteral("Hola Luis,\nnos vemos mañana.\n");
    return m;
}

}  // namespace

class TestMime : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Pages are parsed on worker threads, several at once, and the first parse of the process
    // may well be one of them (the library's one-time set-up must hold then too).
    void parallelParsing()
    {
        // Each of the 200 messages has a distinct encoded subject; blockingMapped runs
        // parseMessage on the global thread pool and returns results in input order, so message i
        // must read back as "Número i".
        QList<QByteArray> raws;
        for (int i = 0; i < 200; ++i)
            raws.append(withHeaders("Subject: =?utf-8?Q?N=C3=BAmero_" + QByteArray::number(i) + "?=\n"));
        const QList<ReceivedMessage> parsed = QtConcurrent::blockingMapped(raws, &parseMessage);
        for (int i = 0; i < 200; ++i)
            QCOMPARE(parsed[i].subject, QStringLiteral("Número %1").arg(i));
    }

    // ---- reading ---------------------------------------------------------------------------

    void subject_data()
    {
        QTest::addColumn<QByteArray>("headerLine");
        QTest::addColumn<QString>("expected");

        QTest::newRow("plain") << QByteArray("Subject: Hola\n") << QStringLiteral("Hola");
        // Unfolding removes only the line break; both spaces that start the continuation stay,
        // giving two spaces in the result.
        QTest::newRow("folded") << QByteArray("Subject: Hola\n  mundo\n") << QStringLiteral("Hola  mundo");
        QTest::newRow("Q utf-8") << QByteArray("Subject: =?utf-8?Q?Caf=C3=A9_con_leche?=\n")
                                 << QStringLiteral("Café con leche");
        QTest::newRow("B utf-8") << QByteArray("Subject: =?UTF-8?B?w5FhbmTDug==?=\n")
                                 << QStringLiteral("Ñandú");
        QTest::newRow("Q latin-1") << QByteArray("Subject: =?iso-8859-1?Q?Se=F1or?= Gómez\n")
                                   << QStringLiteral("Señor Gómez");
        QTest::newRow("B latin-1") << QByteArray("Subject: =?ISO-8859-1?B?U2Xxb3I=?=\n")
                                   << QStringLiteral("Señor");
        // The whitespace between two adjacent encoded words is dropped, so "a" and "b" join
        // without a space.
        QTest::newRow("adjacent words join") << QByteArray("Subject: =?utf-8?Q?a?=\n =?utf-8?Q?b?=\n")
                                             << QStringLiteral("ab");
        // Raw 8-bit bytes outside any encoded word are read as UTF-8 when they form valid UTF-8,
        // otherwise as Latin-1, as the next row shows.
        QTest::newRow("8-bit utf-8 undeclared") << QByteArray("Subject: A\xc3\xb1" "ejo\n")
                                                << QStringLiteral("Añejo");
        QTest::newRow("8-bit latin-1 undeclared") << QByteArray("Subject: A\xf1" "ejo\n")
                                                  << QStringLiteral("Añejo");
        // Words that do not decode are shown as written rather than dropped or mangled.
        QTest::newRow("bad base64") << QByteArray("Subject: Hola =?utf-8?B?!!!?=\n")
                                    << QStringLiteral("Hola =?utf-8?B?!!!?=");
        QTest::newRow("bad utf-8 bytes") << QByteArray("Subject: =?utf-8?Q?mal=FF?=\n")
                                         << QStringLiteral("=?utf-8?Q?mal=FF?=");
        QTest::newRow("unknown charset") << QByteArray("Subject: =?x-nada?Q?caf=E9?=\n")
                                         << QStringLiteral("=?x-nada?Q?caf=E9?=");
        // The unknown-8bit label gets the same UTF-8-first, Latin-1-second guess as undeclared
        // 8-bit text.
        QTest::newRow("unknown-8bit word, utf-8 bytes") << QByteArray("Subject: =?unknown-8bit?Q?ma=C3=B1ana?=\n")
                                                        << QStringLiteral("mañana");
        QTest::newRow("unknown-8bit word, latin-1 bytes") << QByteArray("Subject: =?unknown-8bit?Q?ma=F1ana?=\n")
                                                          << QStringLiteral("mañana");
        // Bytes of one character cut across two words of the same charset are joined before
        // decoding, so neither half turns into a replacement character.
        QTest::newRow("utf-8 character split over two words")
            << QByteArray("Subject: =?UTF-8?Q?ma=C3?= =?utf-8?Q?=B1ana?=\n") << QStringLiteral("mañana");
        QTest::newRow("utf-8 split over base64 words")
            << QByteArray("Subject: =?utf-8?B?Q2Fmw6kg4oI=?=\n =?utf-8?B?rCBow6E=?=\n") << QStringLiteral("Café € há");
        QTest::newRow("iso-2022-jp word") << QByteArray("Subject: =?ISO-2022-JP?B?GyRCN29MPhsoQg==?=\n")
                                          << QStringLiteral("件名");
        // An empty header still gives a present subject; the null expected string compares equal
        // to an empty one.
        QTest::newRow("empty") << QByteArray("Subject:\n") << QString();
        QTest::newRow("only the first counts") << QByteArray("Subject: uno\nSubject: dos\n")
                                               << QStringLiteral("uno");
    }
    void subject()
    {
        QFETCH(QByteArray, headerLine);
        QFETCH(QString, expected);
        const ReceivedMessage m = parseMessage(withHeaders("From: a@b.test\n" + headerLine));
        QVERIFY(m.subject.has_value());
        QCOMPARE(*m.subject, expected);
    }

    void missingHeaders()
    {
        // With neither Subject nor Date, both stay without a value and the address lists are
        // empty, yet the body is still read.
        const ReceivedMessage m = parseMessage(withHeaders("X-Other: 1\n"));
        QVERIFY(!m.subject.has_value());
        QVERIFY(!m.dateMillis.has_value());
        QVERIFY(m.from.isEmpty());
        QVERIFY(m.to.isEmpty());
        QCOMPARE(m.plainText, QStringLiteral("body\n"));
    }

    void addresses()
    {
        // Two From headers both contribute, in order; the group "equipo:" is flattened into its
        // members, and a quoted name keeps its comma.
        const ReceivedMessage m = parseMessage(withHeaders(
            "From: =?utf-8?Q?Jos=C3=A9?= <jose@a.test>\n"
            "From: \"Otro, Sr.\" <otro@b.test>\n"
            "To: equipo: x@c.test, \"Ye\" <y@c.test>;, z@d.test\n"));
        QCOMPARE(m.from.size(), 2);
        QCOMPARE(m.from[0].name, QStringLiteral("José"));
        QCOMPARE(m.from[0].email, QStringLiteral("jose@a.test"));
        QCOMPARE(m.from[1].name, QStringLiteral("Otro, Sr."));
        QCOMPARE(m.to.size(), 3);  // the group's members, then the mailbox after it
        QCOMPARE(m.to[0].name, QString());
        QCOMPARE(m.to[0].email, QStringLiteral("x@c.test"));
        QCOMPARE(m.to[1].name, QStringLiteral("Ye"));
        QCOMPARE(m.to[2].email, QStringLiteral("z@d.test"));
    }

    void date_data()
    {
        QTest::addColumn<QByteArray>("headerLine");
        QTest::addColumn<qint64>("expected");  // -1: no date
        // The +0100 offset puts this instant at 09:30:05 UTC, and the expected value is that
        // moment in milliseconds since the epoch.
        QTest::newRow("with zone") << QByteArray("Date: Tue, 15 Dec 2026 10:30:05 +0100\n")
                                   << qint64(1797327005000);
        // Named zones such as GMT are read too; midnight on 1 January 2000 UTC is 946684800
        // seconds after the epoch.
        QTest::newRow("named zone") << QByteArray("Date: 1 Jan 2000 00:00:00 GMT\n") << qint64(946684800000);
        QTest::newRow("garbage") << QByteArray("Date: ayer por la tarde\n") << qint64(-1);
        QTest::newRow("empty") << QByteArray("Date:\n") << qint64(-1);
        // An empty header line means the message has no Date header at all.
        QTest::newRow("missing") << QByteArray() << qint64(-1);
    }
    void date()
    {
        QFETCH(QByteArray, headerLine);
        QFETCH(qint64, expected);
        const ReceivedMessage m = parseMessage(withHeaders("From: a@b.test\n" + headerLine));
        if (expected < 0) {
            QVERIFY(!m.dateMillis.has_value());
        } else {
            QVERIFY(m.dateMillis.has_value());
            QCOMPARE(*m.dateMillis, expected);
        }
    }

    void bodies_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("plain");  // null: absent
        QTest::addColumn<QString>("html");

        // The "=" at the end of a line is a soft break, so the two source lines join into one
        // decoded line.
        QTest::newRow("latin-1 quoted-printable")
            << crlf("Content-Type: text/plain; charset=ISO-8859-1\n"
                    "Content-Transfer-Encoding: quoted-printable\n\n"
                    "Caf=E9 con az=FAcar, una l=EDnea muy larga que=\n sigue\n")
            << QStringLiteral("Café con azúcar, una línea muy larga que sigue\n") << QString();
        // Latin-1 has no printable characters at 0x80 to 0x9F, so text labelled Latin-1 is decoded
        // as Windows-1252, which places the euro sign and curly quotes there.
        QTest::newRow("windows-1252 under a latin-1 label")
            << crlf("Content-Type: text/plain; charset=iso-8859-1\n"
                    "Content-Transfer-Encoding: quoted-printable\n\n=80 5 =93ok=94\n")
            << QStringLiteral("€ 5 “ok”\n") << QString();
        // The line break belongs to the base64 text, not to the decoded content, so the result has
        // no trailing newline.
        QTest::newRow("utf-8 base64")
            << crlf("Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64\n\n"
                    "w5FhbmTDug==\n")
            << QStringLiteral("Ñandú") << QString();
        QTest::newRow("koi8-r via iconv")
            << crlf("Content-Type: text/plain; charset=koi8-r\nContent-Transfer-Encoding: 8bit\n\n")
                   + "\xf0\xd2\xc9\xd7\xc5\xd4"
            << QStringLiteral("Привет") << QString();
        // Seven-bit charsets that switch with escapes: all their bytes are ASCII.
        QTest::newRow("iso-2022-jp")
            << crlf("Content-Type: text/plain; charset=ISO-2022-JP\nContent-Transfer-Encoding: 7bit\n\n")
                   + "\x1b$B$3$s$K$A$O\x1b(B"
            << QStringLiteral("こんにちは") << QString();
        QTest::newRow("hz-gb-2312")
            << crlf("Content-Type: text/plain; charset=HZ-GB-2312\n\n") + "~{Dc:C~} ~~ ok"
            << QStringLiteral("你好 ~ ok") << QString();
        // An unknown charset falls back to the same guess as undeclared text: plain ASCII as is,
        // valid UTF-8 as UTF-8, anything else as Latin-1.
        QTest::newRow("unknown charset, plain ascii")
            << crlf("Content-Type: text/plain; charset=x-nada\n\n") + "hola"
            << QStringLiteral("hola") << QString();
        QTest::newRow("unknown charset, 8-bit utf-8")
            << crlf("Content-Type: text/plain; charset=x-nada\n\n") + "ma\xc3\xb1" "ana"
            << QStringLiteral("mañana") << QString();
        QTest::newRow("no charset, latin-1 bytes")
            << crlf("Content-Type: text/plain\n\n") + "ma\xf1" "ana"
            << QStringLiteral("mañana") << QString();
        // A text/html-only message leaves plainText without a value rather than deriving one from
        // the HTML.
        QTest::newRow("html only")
            << crlf("Content-Type: text/html; charset=utf-8\n\n<p>Hola</p>\n")
            << QString() << QStringLiteral("<p>Hola</p>\n");
        // The line break before each boundary belongs to the boundary, so neither body keeps a
        // trailing newline.
        QTest::newRow("alternative")
            << crlf("Content-Type: multipart/alternative; boundary=b\n\n"
                    "--b\nContent-Type: text/plain; charset=utf-8\n\nTexto\n"
                    "--b\nContent-Type: text/html; charset=utf-8\n\n<b>Texto</b>\n--b--\n")
            << QStringLiteral("Texto") << QStringLiteral("<b>Texto</b>");
        // The text part marked as an attachment is skipped, and the first HTML part in
        // multipart/related wins over the second. The text inside the forwarded message/rfc822
        // part is not used either, so plainText stays absent.
        QTest::newRow("attachments skipped, first inline part wins")
            << crlf("Content-Type: multipart/mixed; boundary=m\n\n"
                    "--m\nContent-Type: text/plain\nContent-Disposition: attachment; filename=a.txt\n\nadjunto\n"
                    "--m\nContent-Type: multipart/related; boundary=r\n\n"
                    "--r\nContent-Type: text/html\n\n<i>uno</i>\n"
                    "--r\nContent-Type: text/html\n\n<i>dos</i>\n--r--\n"
                    "--m\nContent-Type: message/rfc822\n\nContent-Type: text/plain\n\nreenviado\n"
                    "--m--\n")
            << QString() << QStringLiteral("<i>uno</i>");
    }
    void bodies()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, plain);
        QFETCH(QString, html);
        // Each raw row supplies its own Content-Type, so only From and MIME-Version are put in
        // front.
        const ReceivedMessage m = parseMessage(crlf("From: a@b.test\nMIME-Version: 1.0\n") + raw);
        // A null expected string means the body must be absent, not merely empty.
        QCOMPARE(m.plainText.has_value(), !plain.isNull());
        QCOMPARE(m.htmlText.has_value(), !html.isNull());
        if (m.plainText)
            QCOMPARE(*m.plainText, plain);
        if (m.htmlText)
            QCOMPARE(*m.htmlText, html);
    }

    void rawHeaders()
    {
        // Headers are kept raw and in order, duplicates and original case included; Content-Type,
        // which withHeaders() appends, comes last, making five entries.
        const ReceivedMessage m = parseMessage(withHeaders(
            "Authentication-Results: mx.test; spf=pass\n"
            "List-Unsubscribe: <mailto:baja@lista.test?subject=baja>,\n"
            " <https://lista.test/baja?id=1>\n"
            "X-Encoded: =?utf-8?Q?sin_decodificar?=\n"
            "authentication-results: mx.test; dkim=fail\n"));
        const QList<QByteArray> expectedNames = {"Authentication-Results", "List-Unsubscribe",
                                                 "X-Encoded", "authentication-results",
                                                 "Content-Type"};
        QCOMPARE(m.headers.size(), expectedNames.size());
        for (qsizetype i = 0; i < expectedNames.size(); ++i)
            QCOMPARE(m.headers[i].name, expectedNames[i]);
        // The folded value is unfolded by removing only the CR LF, so exactly one space follows
        // the comma; the encoded word in the next header stays undecoded.
        QCOMPARE(m.headers[1].value,
                 QByteArray("<mailto:baja@lista.test?subject=baja>, <https://lista.test/baja?id=1>"));
        QCOMPARE(m.headers[2].value, QByteArray("=?utf-8?Q?sin_decodificar?="));
        // firstHeader() ignores case in the name and returns the first of the two same-named
        // headers.
        QCOMPARE(m.firstHeader("AUTHENTICATION-RESULTS"), QByteArray("mx.test; spf=pass"));
        QCOMPARE(m.headers[3].value, QByteArray("mx.test; dkim=fail"));
    }

    void notAMessage_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("no headers") << QByteArray("just text without a colon");
        // The length is given so the NUL bytes stay in the array instead of ending the literal.
        QTest::newRow("nul bytes") << QByteArray("Subject: a\0b\r\n\r\n\0\0", 16);
        QTest::newRow("unterminated multipart")
            << crlf("Content-Type: multipart/mixed; boundary=x\n\n--x\nContent-Type: text/plain\n\nhola");
        QTest::newRow("bad base64 body")
            << crlf("Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\n!!@@##\n");
    }
    void notAMessage()
    {
        QFETCH(QByteArray, raw);
        // Nothing is checked on the result: each malformed input only has to be parsed without
        // crashing or hanging.
        parseMessage(raw);  // must simply return
    }

    // ---- building --------------------------------------------------------------------------

    void shapes_data()
    {
        QTest::addColumn<bool>("html");
        QTest::addColumn<QByteArray>("logo");
        QTest::addColumn<QString>("cid");
        QTest::addColumn<QString>("filename");  // null: none given
        QTest::addColumn<QByteArray>("expected");
        // html sets a body with an img pointing at cid:firma_logo; imageName is the file name the
        // image part must carry, or null when no image part may appear.
        QTest::addColumn<QString>("imageName");

        const QByteArray png("\x89PNG\r\n\x1a\nIHDR", 12);
        QTest::newRow("body only") << false << QByteArray() << QString() << QString()
                                   << QByteArray("text/plain") << QString();
        // Without HTML the logo travels next to the text in multipart/mixed, and the given file
        // name is kept.
        QTest::newRow("logo, no html") << false << png << "firma_logo" << "logo.png"
                                       << QByteArray("multipart/mixed(text/plain,image/png)")
                                       << "logo.png";
        QTest::newRow("html") << true << QByteArray() << QString() << QString()
                              << QByteArray("multipart/alternative(text/plain,text/html)") << QString();
        // With HTML the image sits in multipart/related beside the HTML that refers to it, and
        // that group is the second alternative after the plain text.
        QTest::newRow("html and logo")
            << true << png << "firma_logo" << "Firma.PNG"
            << QByteArray("multipart/alternative(text/plain,multipart/related(text/html,image/png))")
            << "Firma.PNG";
        // Without a file name the part is named "logo" with an extension for the detected type, as
        // logo.png here and logo.webp below.
        QTest::newRow("no file name") << true << png << "firma_logo" << QString()
                                      << QByteArray("multipart/alternative(text/plain,"
                                                    "multipart/related(text/html,image/png))")
                                      << "logo.png";
        // The part is labelled by what the bytes are, whatever the name says.
        QTest::newRow("other extension") << false << png << "firma_logo" << "foto.png.gif"
                                         << QByteArray("multipart/mixed(text/plain,image/png)")
                                         << "foto.png.gif";
        QTest::newRow("JPEG named .png") << false << QByteArray("\xff\xd8\xff\xe0\0\x10JFIF", 10) << "firma_logo"
                                         << "firma.png" << QByteArray("multipart/mixed(text/plain,image/jpeg)")
                                         << "firma.png";
        QTest::newRow("GIF") << false << QByteArray("GIF89a\x01\0\x01\0", 10) << "firma_logo" << "logo.gif"
                             << QByteArray("multipart/mixed(text/plain,image/gif)") << "logo.gif";
        QTest::newRow("WebP, no name") << false << QByteArray("RIFF\x1a\0\0\0WEBPVP8 ", 16) << "firma_logo"
                                       << QString() << QByteArray("multipart/mixed(text/plain,image/webp)")
                                       << "logo.webp";
        // Not an image at all (a document picked as a logo): it never goes as one.
        QTest::newRow("PDF named .jpg") << true << QByteArray("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n") << "firma_logo"
                                        << "firma.jpg"
                                        << QByteArray("multipart/alternative(text/plain,text/html)") << QString();
        QTest::newRow("PDF, no html") << false << QByteArray("%PDF-1.7\n") << "firma_logo" << "firma.jpg"
                                      << QByteArray("text/plain") << QString();
        // Both a cid and bytes are needed; either alone adds nothing to the message.
        QTest::newRow("bytes without cid") << true << png << QString() << "logo.png"
                                           << QByteArray("multipart/alternative(text/plain,text/html)")
                                           << QString();
        QTest::newRow("cid without bytes") << false << QByteArray() << "firma_logo" << "logo.png"
                                           << QByteArray("text/plain") << QString();
    }
    void shapes()
    {
        QFETCH(bool, html);
        QFETCH(QByteArray, logo);
        QFETCH(QString, cid);
        QFETCH(QString, filename);
        QFETCH(QByteArray, expected);
        QFETCH(QString, imageName);

        OutgoingMessage m = simpleMessage();
        if (html)
            m.bodyHtml = QStringLiteral("<p>Hola Luis,</p><img src=\"cid:firma_logo\">");
        if (!logo.isEmpty())
            m.logoBytes = logo;
        if (!cid.isEmpty())
            m.logoCid = cid;
        if (!filename.isNull())
            m.logoFilename = filename;

        const QByteArray raw = buildMessage(m);
        auto parsed = gmimeParse(raw);
        QVERIFY(parsed);
        QCOMPARE(structure(g_mime_message_get_mime_part(parsed.get())), expected);

        GMimePart *image = findImage(g_mime_message_get_mime_part(parsed.get()));
        // An image part must exist exactly when a name is expected.
        QCOMPARE(image != nullptr, !imageName.isNull());
        if (image) {
            QCOMPARE(QString::fromUtf8(g_mime_part_get_filename(image)), imageName);
            // The image goes inline and base64-encoded, and its Content-ID header appears once,
            // with the cid in angle brackets.
            QCOMPARE(QByteArray(g_mime_object_get_disposition(GMIME_OBJECT(image))), QByteArray("inline"));
            QCOMPARE(g_mime_part_get_content_encoding(image), GMIME_CONTENT_ENCODING_BASE64);
            QVERIFY(raw.contains("\r\nContent-ID: <firma_logo>\r\n"));
            QCOMPARE(raw.count("Content-ID:"), 1);
            GObjectPtr<GMimeStream> bytes(g_mime_stream_mem_new());
            // Writing the data wrapper to a memory stream decodes the base64 transfer encoding, so
            // the stream must hold exactly the logo bytes.
            g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(image), bytes.get());
            GByteArray *array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(bytes.get()));
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(array->data), array->len), logo);
        }
        // The plain text travels once, whatever the shape.
        QCOMPARE(raw.count("nos vemos ma=C3=B1ana."), 1);
    }

    void headers()
    {
        OutgoingMessage m = simpleMessage();
        // An offset of 3600 seconds is UTC+1; the Date header must keep that offset as +0100
        // rather than convert to UTC.
        m.date = QDateTime(QDate(2026, 12, 15), QTime(10, 30, 5), Qt::OffsetFromUTC, 3600);
        const QByteArray raw = buildMessage(m);

        // The display name is quoted even when it equals the address.
        QCOMPARE(headerLine(raw, "From"), QByteArray("From: \"ana@rurido.test\" <ana@rurido.test>"));
        QCOMPARE(headerLine(raw, "To"), QByteArray("To: luis@otro.test"));
        // The non-ASCII subject becomes one Q-encoded UTF-8 word.
        QCOMPARE(headerLine(raw, "Subject"), QByteArray("Subject: =?utf-8?Q?Reuni=C3=B3n?="));
        QCOMPARE(headerLine(raw, "Date"), QByteArray("Date: Tue, 15 Dec 2026 10:30:05 +0100"));
        QCOMPARE(headerLine(raw, "MIME-Version"), QByteArray("MIME-Version: 1.0"));
        // The id has a local part free of @, angle brackets and whitespace, and the domain of the
        // sender's address.
        QVERIFY(QRegularExpression(QStringLiteral("^Message-Id: <[^@<>\\s]+@rurido\\.test>$"))
                    .match(QString::fromLatin1(headerLine(raw, "Message-Id")))
                    .hasMatch());
        // A plain-only message is a single text/plain part in UTF-8; the "ñ" in the body forces
        // quoted-printable.
        QCOMPARE(headerLine(raw, "Content-Type"), QByteArray("Content-Type: text/plain; charset=utf-8"));
        QCOMPARE(headerLine(raw, "Content-Transfer-Encoding"),
                 QByteArray("Content-Transfer-Encoding: quoted-printable"));
        // Every line ends in CRLF.
        QCOMPARE(raw.count('\n'), raw.count("\r\n"));
        QVERIFY(raw.endsWith("\r\n"));

        // Two messages never share an id.
        QVERIFY(headerLine(buildMessage(m), "Message-Id") != headerLine(raw, "Message-Id"));

        // Without a given date, the current local time.
        m.date = {};
        const ReceivedMessage now = parseMessage(buildMessage(m));
        QVERIFY(now.dateMillis.has_value());
        // The current time is read after building and parsing, so the 5000 ms margin covers both
        // steps.
        QVERIFY(qAbs(*now.dateMillis - QDateTime::currentMSecsSinceEpoch()) < 5000);
    }

    // The recipient's domain goes as IDNA, so that a 7-bit message can carry it; a non-ASCII
    // local part stays UTF-8 (it is sent only over SMTPUTF8).
    void recipientHeader_data()
    {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("ASCII") << "luis@otro.test" << QByteArray("To: luis@otro.test");
        // Only the domain is converted; the local part is left as written.
        QTest::newRow("IDN domain") << "luis@ejémplo.es" << QByteArray("To: luis@xn--ejmplo-cva.es");
        QTest::newRow("UTF-8 local part") << "josé@españa.es" << QString("To: josé@xn--espaa-rta.es").toUtf8();
    }
    void recipientHeader()
    {
        QFETCH(QString, to);
        QFETCH(QByteArray, expected);
        OutgoingMessage m = simpleMessage();
        m.to = to;
        const QByteArray raw = buildMessage(m);
        QCOMPARE(headerLine(raw, "To"), expected);
    }

    void fromDisplayName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("plain name") << "Ana" << QByteArray("From: \"Ana\" <ana@rurido.test>");
        // Inside the quoted name, quote marks and backslashes each get a backslash before them.
        QTest::newRow("quote and backslash") << "A \"B\" \\C"
                                             << QByteArray("From: \"A \\\"B\\\" \\\\C\" <ana@rurido.test>");
        // Encoded words may not stand inside quotes, so a non-ASCII name is encoded bare.
        QTest::newRow("non-ascii") << "Ana Peña" << QByteArray("From: =?utf-8?Q?Ana_Pe=C3=B1a?= <ana@rurido.test>");
        // CR and LF each become a space, hence the two spaces, so the text after them stays in the
        // name and no Bcc header appears.
        QTest::newRow("line break cannot add a header") << "Ana\r\nBcc: x@y.test"
                                                        << QByteArray("From: \"Ana  Bcc: x@y.test\" <ana@rurido.test>");
    }
    void fromDisplayName()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, expected);
        OutgoingMessage m = simpleMessage();
        m.fromName = name;
        const QByteArray raw = buildMessage(m);
        QCOMPARE(headerLine(raw, "From"), expected);
        // Parsing back gives the name with the same replacements, so the visible name survives
        // except for the line break.
        QCOMPARE(parseMessage(raw).from.value(0).name, QString(name).replace(u'\r', u' ').replace(u'\n', u' '));
        QVERIFY(headerLine(raw, "Bcc").isEmpty());
    }

    void textEncoding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("encoding");
        // 7bit is chosen only for ASCII text whose lines fit; a non-ASCII letter, the DEL
        // character or a 1200-character line each switch both parts to quoted-printable.
        QTest::newRow("ascii") << QStringLiteral("Hola\nadios\n") << QByteArray("7bit");
        QTest::newRow("non-ascii") << QStringLiteral("adiós") << QByteArray("quoted-printable");
        QTest::newRow("DEL") << QStringLiteral("a\x7f") << QByteArray("quoted-printable");
        QTest::newRow("line longer than SMTP allows") << QString(1200, u'x') << QByteArray("quoted-printable");
    }
    void textEncoding()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, encoding);
        OutgoingMessage m = simpleMessage();
        m.body = text;
        m.bodyHtml = text;
        const QByteArray raw = buildMessage(m);
        // The plain and HTML parts get the same encoding and charset, hence exactly two of each
        // header.
        QCOMPARE(raw.count("Content-Transfer-Encoding: " + encoding + "\r\n"), 2);
        QCOMPARE(raw.count("charset=utf-8"), 2);
        const ReceivedMessage back = parseMessage(raw);
        QCOMPARE(back.plainText, text);
        QCOMPARE(back.htmlText, text);
    }

    void roundTrip()
    {
        OutgoingMessage m = simpleMessage();
        // Long enough to need several encoded words; the emoji and accented letters must not be
        // cut between words.
        m.subject = QStringLiteral("Año nuevo: ¿cenamos el 31? — «sí» 🎉 y un asunto largo que debe plegarse "
                                   "en varias palabras codificadas sin romper ningún carácter");
        // Mixes CR LF and bare LF and starts a line with a dot; parsed back, every break is a bare
        // LF and the dot is still there.
        m.body = QStringLiteral("Línea uno\r\n.línea con punto\n\nÚltima: 100 € 🎉");
        m.bodyHtml = QStringLiteral("<p>Línea uno</p>");
        const QByteArray raw = buildMessage(m);
        // Splitting on LF leaves the CR on each line, so 999 bytes allows 998 characters plus the
        // CR.
        for (const QByteArray &line : raw.split('\n'))
            QVERIFY2(line.size() <= 999, line.constData());

        const ReceivedMessage back = parseMessage(raw);
        QCOMPARE(back.subject, m.subject);
        QCOMPARE(back.plainText, QStringLiteral("Línea uno\n.línea con punto\n\nÚltima: 100 € 🎉"));
        QCOMPARE(back.htmlText, *m.bodyHtml);
        QCOMPARE(back.from.value(0).email, m.fromEmail);
        QCOMPARE(back.to.value(0).email, m.to);
        // A bare address in To parses back with an empty name.
        QCOMPARE(back.to.value(0).name, QString());
    }
};

// Runs the test class without creating a GUI application.
QTEST_GUILESS_MAIN(TestMime)
#include "test_mime.moc"
