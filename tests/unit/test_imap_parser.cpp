// IMAP response grammar, incremental framing and modified UTF-7 mailbox names.

#include <QtTest>

#include "mailproto/errors.h"
#include "mailproto/imap_parser.h"
#include "mailproto/utf7.h"

using namespace mailproto;
using namespace mailproto::imap;

namespace {

// A compact rendering of a response for table comparisons:
//   kind tag? #number? NAME [CODE args]? "text"? values...
QByteArray render(const Value &v)
{
    // Atoms print as they are, numbers get a '#' prefix, and strings are quoted without escaping.
    // A string that holds quotes therefore prints them raw, which is the form the table rows
    // expect.
    switch (v.type) {
    case Value::Type::Atom:
        return v.bytes;
    case Value::Type::Number:
        return '#' + QByteArray::number(v.number);
    case Value::Type::String:
        return '"' + v.bytes + '"';
    case Value::Type::Nil:
        return "NIL";
    case Value::Type::List: {
        QByteArrayList parts;
        for (const Value &item : v.items)
            parts << render(item);
        return '(' + parts.join(' ') + ')';
    }
    }
    // Returns an empty rendering for a type that no case above covers.
    return {};
}

QByteArray render(const Response &r)
{
    QByteArrayList parts;
    // Any kind that is neither tagged nor untagged prints as '+', the continuation.
    parts << (r.kind == Response::Kind::Tagged ? "T" : r.kind == Response::Kind::Untagged ? "U" : "+");
    if (!r.tag.isEmpty())
        parts << r.tag;
    if (r.number)
        parts << '#' + QByteArray::number(*r.number);
    if (!r.name.isEmpty())
        parts << r.name;
    // A response code renders as its name, followed by its arguments only when there are any.
    if (r.code)
        parts << '[' + r.code->name + (r.code->args.isEmpty() ? "" : ' ' + r.code->args) + ']';
    if (!r.text.isEmpty())
        parts << "text=" + r.text;
    for (const Value &v : r.data)
        parts << render(v);
    return parts.join(' ');
}

// Feeds the stream in slices of chunk bytes, shortening the last slice, and drains every complete
// response after each feed. The chunk must be at least 1, or the loop never advances.
QList<Response> parseAll(const QByteArray &stream, qsizetype chunk)
{
    Parser parser;
    QList<Response> out;
    for (qsizetype i = 0; i < stream.size(); i += chunk) {
        parser.feed(QByteArrayView(stream).sliced(i, std::min(chunk, stream.size() - i)));
        while (auto r = parser.next())
            out.append(*r);
    }
    return out;
}

// A server stream with literals, an EXISTS and an EXPUNGE among FETCH answers, a literal
// whose bytes look like responses, and a tagged end.
QByteArray fetchStream()
{
    // The first literal holds bytes that look like an EXISTS and a tagged OK. The second holds a
    // literal marker and an unbalanced paren and quote. A parser that rescanned literal bytes
    // would split these into extra responses.
    const QByteArray m1 = "Subject: uno\r\n\r\n* 9 EXISTS\r\nA1 OK fake\r\n";
    const QByteArray m2 = "Subject: dos\r\n\r\n{5}\r\n)\"(\r\n";
    // Literal lengths come from the actual sizes. The stream makes 7 responses: four FETCH, one
    // EXISTS, one EXPUNGE and the tagged OK.
    return "* 1 FETCH (UID 10 FLAGS (\\Seen) RFC822.SIZE " + QByteArray::number(m1.size()) + " BODY[] {"
        + QByteArray::number(m1.size()) + "}\r\n" + m1 + ")\r\n"
        + "* 5 EXISTS\r\n"
        + "* 2 FETCH (UID 11 FLAGS () BODY[] {" + QByteArray::number(m2.size()) + "}\r\n" + m2
        + " RFC822.SIZE " + QByteArray::number(m2.size()) + ")\r\n"
        + "* 1 EXPUNGE\r\n"
        + "* 2 FETCH (UID 12 FLAGS (\\Flagged $Label1) RFC822.SIZE 0 BODY[] NIL)\r\n"
        + "* 3 FETCH (BODY[] \"quoted \\\"body\\\" \\\\ x\" UID 13)\r\n"
        + "A4 OK Fetch completed.\r\n";
}

}  // namespace

class TestImapParser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void grammar_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("greeting with capabilities")
            << QByteArray("* OK [CAPABILITY IMAP4rev1 LITERAL+ SASL-IR] Dovecot ready.\r\n")
            << QByteArray("U OK [CAPABILITY IMAP4rev1 LITERAL+ SASL-IR] text=Dovecot ready.");
        QTest::newRow("tagged ok with code")
            << QByteArray("A3 OK [READ-WRITE] Select completed (0.001 + 0.000 secs).\r\n")
            << QByteArray("T A3 OK [READ-WRITE] text=Select completed (0.001 + 0.000 secs).");
        // The status name is upper-cased, while the tag is kept as sent.
        QTest::newRow("tagged no, lower case, no text") << QByteArray("a7 no\r\n") << QByteArray("T a7 NO");
        QTest::newRow("copyuid") << QByteArray("A5 OK [COPYUID 1700 3:4,9 20:22] Moved\r\n")
                                 << QByteArray("T A5 OK [COPYUID 1700 3:4,9 20:22] text=Moved");
        QTest::newRow("permanentflags") << QByteArray("* OK [PERMANENTFLAGS (\\Deleted \\Seen \\*)] Limited\r\n")
                                        << QByteArray("U OK [PERMANENTFLAGS (\\Deleted \\Seen \\*)] text=Limited");
        // The code ends at the first ']', whatever parentheses it holds, so "c] done" becomes
        // text.
        QTest::newRow("unknown code kept") << QByteArray("* NO [X-WEIRD a (b] c] done\r\n")
                                           << QByteArray("U NO [X-WEIRD a (b] text=c] done");
        QTest::newRow("bracket without close is text") << QByteArray("* BAD [oops\r\n")
                                                       << QByteArray("U BAD text=[oops");
        QTest::newRow("continuation") << QByteArray("+ Ready for literal\r\n") << QByteArray("+ text=Ready for literal");
        QTest::newRow("bare continuation") << QByteArray("+\r\n") << QByteArray("+");
        QTest::newRow("exists") << QByteArray("* 172 EXISTS\r\n") << QByteArray("U #172 EXISTS");
        QTest::newRow("capability data") << QByteArray("* CAPABILITY IMAP4rev1 MOVE\r\n")
                                         << QByteArray("U CAPABILITY IMAP4rev1 MOVE");
        // The 7-byte literal holds quotes and a backslash. They are taken as raw bytes, with no
        // unescaping.
        QTest::newRow("list with literal name")
            << QByteArray("* LIST (\\HasNoChildren) \"/\" {7}\r\nA \"b\"\\c\r\n")
            << QByteArray("U LIST (\\HasNoChildren) \"/\" \"A \"b\"\\c\"");
        QTest::newRow("list nil delimiter, atom name")
            << QByteArray("* LIST (\\Noselect \\Sent) NIL Enviados\r\n")
            << QByteArray("U LIST (\\Noselect \\Sent) NIL Enviados");
        QTest::newRow("nested lists and nil")
            << QByteArray("* NAMESPACE ((\"\" \"/\")) NIL ((\"~\" \"/\" (X (Y nil))))\r\n")
            << QByteArray("U NAMESPACE ((\"\" \"/\")) NIL ((\"~\" \"/\" (X (Y NIL))))");
        // Brackets with blanks inside them and the "<0>" partial stay part of one atom. "~{3}" is
        // a literal8 and yields a plain string.
        QTest::newRow("section with blanks, partial, literal8")
            << QByteArray("* 4 FETCH (BODY[HEADER.FIELDS (FROM TO)]<0> ~{3}\r\nabc)\r\n")
            << QByteArray("U #4 FETCH (BODY[HEADER.FIELDS (FROM TO)]<0> \"abc\")");
        QTest::newRow("quoted escapes and utf-8")
            << QByteArray("* LIST () \".\" \"a\\\\b \\\"c\\\" \xc3\xb1\"\r\n")
            << QByteArray("U LIST () \".\" \"a\\b \"c\" \xc3\xb1\"");
        QTest::newRow("bare LF line end") << QByteArray("* 3 RECENT\n") << QByteArray("U #3 RECENT");
        // A value too large for the number type stays an atom, while the "1" before it is still a
        // number.
        QTest::newRow("huge number is an atom") << QByteArray("* SEARCH 1 99999999999999999999\r\n")
                                                << QByteArray("U SEARCH #1 99999999999999999999");
        QTest::newRow("empty literal") << QByteArray("* 1 FETCH (BODY[] {0}\r\n)\r\n")
                                       << QByteArray("U #1 FETCH (BODY[] \"\")");
        // Status and continuation lines are text to their end: "{n}" there announces nothing.
        QTest::newRow("tagged text ending in braces")
            << QByteArray("A4 NO [TRYCREATE] Proyecto {2024}\r\n")
            << QByteArray("T A4 NO [TRYCREATE] text=Proyecto {2024}");
        QTest::newRow("alert ending in braces") << QByteArray("* OK [ALERT] Mantenimiento {5}\r\n")
                                                << QByteArray("U OK [ALERT] text=Mantenimiento {5}");
        QTest::newRow("bye ending in braces") << QByteArray("* bye cerrando {12+}\r\n")
                                              << QByteArray("U BYE text=cerrando {12+}");
        QTest::newRow("continuation ending in braces") << QByteArray("+ send {3}\r\n")
                                                       << QByteArray("+ text=send {3}");
    }
    void grammar()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        // The whole input goes in as one slice, and each row must yield exactly one response.
        const QList<Response> all = parseAll(input, input.size());
        QCOMPARE(all.size(), 1);
        QCOMPARE(render(all.first()), expected);
    }

    // The same stream in one piece, byte by byte and in odd chunks gives the same responses.
    void incrementalMatchesWhole()
    {
        const QByteArray stream = fetchStream();
        const QList<Response> whole = parseAll(stream, stream.size());
        QCOMPARE(whole.size(), 7);
        // A chunk of 1 splits every CRLF, literal marker and literal body, so each partial state
        // of the parser is hit.
        for (qsizetype chunk : {1, 2, 7, 64}) {
            const QList<Response> pieces = parseAll(stream, chunk);
            QCOMPARE(pieces.size(), whole.size());
            for (qsizetype i = 0; i < whole.size(); ++i)
                QCOMPARE(render(pieces[i]), render(whole[i]));
        }
    }

    void needMoreIsNotAnError()
    {
        Parser parser;
        // Ten bytes are announced but only five have arrived. next() must return nothing and keep
        // the data rather than throw.
        parser.feed("* 1 FETCH (BODY[] {10}\r\n12345");
        QVERIFY(!parser.next());
        parser.feed("67890");
        QVERIFY(!parser.next());  // the line after the literal has not ended yet
        parser.feed(")\r\n* 2 EXI");
        const auto r = parser.next();
        QVERIFY(r);
        QCOMPARE(decodeFetch(*r)->body, QByteArray("1234567890"));
        QVERIFY(!parser.next());
        // Only the 7 bytes "* 2 EXI" remain buffered, so the finished response was fully removed
        // from the buffer.
        QCOMPARE(parser.pending(), qsizetype(7));  // "* 2 EXI" waits for its end
    }

    void decodesFetch()
    {
        const QList<Response> all = parseAll(fetchStream(), 4096);
        const auto f1 = decodeFetch(all[0]);
        QVERIFY(f1);
        QCOMPARE(f1->seq, 1u);
        QCOMPARE(f1->uid, std::optional<quint64>(10));
        QCOMPARE(*f1->flags, (QList<QByteArray>{"\\Seen"}));
        // The response-like bytes survive inside the body, and the reported size equals the
        // literal length.
        QVERIFY(f1->body->contains("* 9 EXISTS\r\nA1 OK fake"));
        QCOMPARE(*f1->size, quint64(f1->body->size()));
        QCOMPARE(render(all[1]), QByteArray("U #5 EXISTS"));
        const auto f2 = decodeFetch(all[2]);
        // "FLAGS ()" gives a present but empty list, and "BODY[] NIL" gives a present but empty
        // body.
        QCOMPARE(f2->flags->size(), 0);
        QVERIFY(f2->body->endsWith("{5}\r\n)\"(\r\n"));
        QCOMPARE(render(all[3]), QByteArray("U #1 EXPUNGE"));
        const auto f3 = decodeFetch(all[4]);
        QVERIFY(f3->body && f3->body->isEmpty());
        QCOMPARE(*f3->flags, (QList<QByteArray>{"\\Flagged", "$Label1"}));
        // The quoted body is unescaped, and a UID that comes after BODY[] is still decoded.
        QCOMPARE(*decodeFetch(all[5])->body, QByteArray("quoted \"body\" \\ x"));
        QCOMPARE(decodeFetch(all[5])->uid, std::optional<quint64>(13));
        QCOMPARE(render(all[6]), QByteArray("T A4 OK text=Fetch completed."));
    }

    void decodesList()
    {
        // Five-byte slices split the literal marker and the names. A NIL delimiter decodes as
        // empty, and a literal name stays raw, without modified UTF-7 decoding.
        const QList<Response> all = parseAll("* LIST (\\HasNoChildren \\Trash) \"/\" \"Papelera\"\r\n"
                                             "* LIST () NIL {4}\r\nA&-B\r\n"
                                             "* LIST (\\Marked) \".\" INBOX\r\n",
                                             5);
        QCOMPARE(all.size(), 3);
        const auto a = decodeList(all[0]);
        QCOMPARE(a->attributes, (QList<QByteArray>{"\\HasNoChildren", "\\Trash"}));
        QCOMPARE(a->delimiter, QByteArray("/"));
        QCOMPARE(a->name, QByteArray("Papelera"));
        QCOMPARE(decodeList(all[1])->delimiter, QByteArray());
        QCOMPARE(decodeList(all[1])->name, QByteArray("A&-B"));
        QCOMPARE(decodeList(all[2])->name, QByteArray("INBOX"));
    }

    // Malformed or oversized input ends in ProtocolError, never in a crash or endless buffering.
    void garbage_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("unterminated quote") << QByteArray("* LIST () \"/\" \"abc\r\n");
        QTest::newRow("close paren at top") << QByteArray("* 1 FETCH )\r\n");
        QTest::newRow("unclosed list") << QByteArray("* 1 FETCH (UID 1\r\n");
        // The first size cannot fit, and the second lies just past the cap named in the row (2^28
        // + 1).
        QTest::newRow("literal too large") << QByteArray("* 1 FETCH (BODY[] {999999999999}\r\n");
        QTest::newRow("literal over the cap") << QByteArray("* 1 FETCH (BODY[] {268435457}\r\n");
        // A literal marker must be followed directly by CRLF.
        QTest::newRow("literal not at line end") << QByteArray("* 1 FETCH (BODY[] {3}abc)\r\n");
        QTest::newRow("deep nesting") << QByteArray("* X " + QByteArray(200, '(') + "\r\n");
        QTest::newRow("tag only") << QByteArray("A1\r\n");
        QTest::newRow("star without blank") << QByteArray("*\r\n");
        QTest::newRow("number without name") << QByteArray("* 12\r\n");
        // The explicit size keeps the NUL byte in the input instead of ending the string there.
        QTest::newRow("binary junk") << QByteArray("\x00\x01\xff\r\n", 5);
        QTest::newRow("unterminated section") << QByteArray("* 1 FETCH (BODY[TEXT \r\n");
    }
    void garbage()
    {
        QFETCH(QByteArray, input);
        Parser parser;
        parser.feed(input);
        QVERIFY_THROWS_EXCEPTION(ProtocolError, parser.next());
        // After the first error the parser stays failed, so every later call throws again.
        QVERIFY_THROWS_EXCEPTION(ProtocolError, parser.next());  // stays failed
    }

    void endlessLineIsCut()
    {
        Parser parser;
        // Up to 40 chunks of 64 KiB are fed with no line end. The parser must throw before all of
        // them are in, and its buffer must stay within the line limit plus two chunks.
        const QByteArray chunk(64 * 1024, 'x');
        parser.feed("* OK ");
        bool threw = false;
        for (int i = 0; i < 40 && !threw; ++i) {
            parser.feed(chunk);
            try {
                QVERIFY(!parser.next());
            } catch (const ProtocolError &) {
                threw = true;
            }
        }
        QVERIFY(threw);
        QVERIFY(parser.pending() <= Parser::kMaxLineLength + 2 * chunk.size());
    }

    // 40 messages of 100 kB arriving in 1 kB reads: all come out whole and in order.
    void largeFetchInSmallReads()
    {
        QByteArray stream;
        for (int i = 1; i <= 40; ++i) {
            // Each body is "Subject: " (9 bytes), the number, and "\r\n\r\n" (4 bytes), followed
            // by 100 KiB of one letter. For i = 1 that is 13 + 1 + 102400 = 102414 bytes, which is
            // the size checked below.
            const QByteArray body = "Subject: " + QByteArray::number(i) + "\r\n\r\n" + QByteArray(100 * 1024, 'a' + i % 26);
            stream += "* " + QByteArray::number(i) + " FETCH (UID " + QByteArray::number(i + 100) + " BODY[] {"
                + QByteArray::number(body.size()) + "}\r\n" + body + ")\r\n";
        }
        stream += "A9 OK done\r\n";
        const QList<Response> all = parseAll(stream, 1024);
        // The count is 40 FETCH responses plus the tagged OK.
        QCOMPARE(all.size(), 41);
        for (int i = 0; i < 40; ++i) {
            const auto f = decodeFetch(all[i]);
            QCOMPARE(f->seq, quint64(i + 1));
            QCOMPARE(f->body->size(), 100 * 1024 + 13 + QByteArray::number(i + 1).size());
        }
    }

    void utf7_data()
    {
        QTest::addColumn<QString>("decoded");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("ascii") << "INBOX" << QByteArray("INBOX");
        // '&' is written as "&-". Non-ASCII runs are shifted between '&' and '-' in base64, with
        // ',' in place of '/'. A character outside the BMP is encoded as its two UTF-16 units.
        QTest::newRow("ampersand") << "Tom & Jerry" << QByteArray("Tom &- Jerry");
        QTest::newRow("latin") << "Entwürfe" << QByteArray("Entw&APw-rfe");
        QTest::newRow("two runs") << "Ñandú" << QByteArray("&ANE-and&APo-");
        QTest::newRow("cjk path") << "~peter/mail/台北/日本語" << QByteArray("~peter/mail/&U,BTFw-/&ZeVnLIqe-");
        QTest::newRow("surrogate pair") << "Correo 📧" << QByteArray("Correo &2D3c5w-");
        QTest::newRow("empty") << "" << QByteArray("");
    }
    void utf7()
    {
        QFETCH(QString, decoded);
        QFETCH(QByteArray, encoded);
        // Each row is checked in both directions, so encoding and decoding stay exact inverses.
        QCOMPARE(encodeModifiedUtf7(decoded), encoded);
        QCOMPARE(decodeModifiedUtf7(encoded), decoded);
    }

    void utf7Lenient_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("decoded");
        // Malformed shifted runs decode to their raw bytes unchanged. Raw UTF-8 outside any shift
        // is read as UTF-8.
        QTest::newRow("no dash") << QByteArray("a&Jjo") << "a&Jjo";
        QTest::newRow("shifted ascii") << QByteArray("&AGE-x") << "&AGE-x";
        QTest::newRow("bad base64") << QByteArray("&#!-") << "&#!-";
        QTest::newRow("lone surrogate") << QByteArray("&2D0-") << "&2D0-";
        QTest::newRow("dangling bits") << QByteArray("&APw1-") << "&APw1-";
        QTest::newRow("raw utf-8") << QByteArray("Se\xc3\xb1or") << "Señor";
    }
    void utf7Lenient()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, decoded);
        QCOMPARE(decodeModifiedUtf7(raw), decoded);
    }
};

QTEST_GUILESS_MAIN(TestImapParser)
#include "test_imap_parser.moc"
