// What a mailto: link fills in a new message, and what it may not.

#include "services/mailto_link.h"

#include <QtTest>

class TestMailtoLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives a link and the to, subject and body it must fill; an empty string means that
    // field stays empty.
    void fields_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");

        QTest::newRow("plain address") << "mailto:ana@example.com" << "ana@example.com" << "" << "";
        QTest::newRow("scheme in capitals, spaces around")
            << "  MAILTO:ana@example.com\n" << "ana@example.com" << "" << "";
        QTest::newRow("UTF-8 subject and body, CRLF lines")
            << "mailto:ana@example.com?subject=Ma%C3%B1ana%20%E2%82%AC&body=L%C3%ADnea%201%0D%0AL%C3%ADnea%202"
            << "ana@example.com" << QStringLiteral("Mañana €") << QStringLiteral("Línea 1\nLínea 2");
        // A plus sign stays a plus rather than becoming a space, and the query is split on &
        // before %26 is decoded, so the ampersand ends up inside the subject.
        QTest::newRow("plus is a plus, an encoded ampersand stays in the value")
            << "mailto:a@x.test?subject=1+1%3D2%20%26%20m%C3%A1s" << "a@x.test" << QStringLiteral("1+1=2 & más") << "";
        // Addresses from the path and from to headers are joined with ", " in the order they
        // appear.
        QTest::newRow("two addresses in the path and one in a to header")
            << "mailto:ana@example.com,%20luis@example.com?to=eva@example.com"
            << "ana@example.com, luis@example.com, eva@example.com" << "" << "";
        // Only to, subject and body are read, with names compared without case; cc, bcc and every
        // other header are dropped.
        QTest::newRow("cc, bcc and other headers ignored, names in any case")
            << "mailto:ana@example.com?cc=jefe@example.com&bcc=espia@example.com&In-Reply-To=%3Cx%40y%3E"
               "&attach=/etc/passwd&SUBJECT=Hola"
            << "ana@example.com" << "Hola" << "";
        QTest::newRow("malformed escapes stay as written")
            << "mailto:ana@example.com?subject=100%25%20y%20%zz%2&body=%"
            << "ana@example.com" << "100% y %zz%2" << "%";
        QTest::newRow("bytes that are not UTF-8")
            << "mailto:a@x.test?subject=a%FFb" << "a@x.test" << QStringLiteral("a\uFFFDb") << "";
        QTest::newRow("no address at all") << "mailto:?subject=Hola&body=Texto" << "" << "Hola" << "Texto";
        QTest::newRow("nothing but the scheme") << "mailto:" << "" << "" << "";
        // A CR LF pair in a subject becomes one space, so the text after it stays on the subject's
        // single line.
        QTest::newRow("a line break cannot add a header line to the subject")
            << "mailto:a@x.test?subject=Hola%0D%0ABcc:%20otro@x.test" << "a@x.test" << "Hola Bcc: otro@x.test" << "";
        // The same holds in the address list: the pair turns into a single space.
        QTest::newRow("a line break in an address is a separator's space")
            << "mailto:a@x.test%0D%0ABcc:b@x.test" << "a@x.test Bcc:b@x.test" << "" << "";
        // Empty pairs between ampersands are skipped, a second subject is ignored and everything
        // after # is dropped.
        QTest::newRow("the first subject wins; empty pairs and a fragment are skipped")
            << "mailto:a@x.test?&subject=Uno&&subject=Dos#parte" << "a@x.test" << "Uno" << "";
    }

    void fields()
    {
        QFETCH(QString, link);
        const auto fields = parseMailto(link);
        QVERIFY(fields);
        QFETCH(QString, to);
        QFETCH(QString, subject);
        QFETCH(QString, body);
        QCOMPARE(fields->to, to);
        QCOMPARE(fields->subject, subject);
        QCOMPARE(fields->body, body);
    }

    void largeBodyArrivesWhole()
    {
        // Builds a body of at least 100 KiB (102400 characters) from repeated lines and
        // percent-encodes it with QUrl, so the decoder must handle a long value full of multi-byte
        // UTF-8 without truncating it.
        QString body;
        while (body.size() < 100 * 1024)
            body += QStringLiteral("Una línea de texto con acentos: ñandú.\n");
        const QString link = QStringLiteral("mailto:a@x.test?body=")
                             + QString::fromLatin1(QUrl::toPercentEncoding(body));
        const auto fields = parseMailto(link);
        QVERIFY(fields);
        QCOMPARE(fields->body, body);
    }

    void arguments()
    {
        // parseMailto returns no value for anything that is not a mailto link, whether another
        // scheme or a bare address.
        QVERIFY(!parseMailto(QStringLiteral("https://example.com/?to=a@x.test")));
        QVERIFY(!parseMailto(QStringLiteral("ana@example.com")));
        // mailtoFromArguments finds no link among these arguments; with two links, only the first
        // fills the message.
        QVERIFY(!mailtoFromArguments({QStringLiteral("rurido"), QStringLiteral("--verbose")}));
        const auto fields = mailtoFromArguments(
            {QStringLiteral("rurido"), QStringLiteral("mailto:uno@x.test"), QStringLiteral("mailto:dos@x.test")});
        QVERIFY(fields);
        QCOMPARE(fields->to, QStringLiteral("uno@x.test"));
    }
};

QTEST_GUILESS_MAIN(TestMailtoLink)
#include "test_mailto_link.moc"
