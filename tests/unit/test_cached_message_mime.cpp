// From the message bytes as the server sends them to the cached record: the header cases
// that only show up when real MIME is parsed.

#include <QtTest>

#include "mailproto/mime.h"
#include "services/cached_message.h"

namespace {

CachedMessage fromBytes(const QByteArray &headers)
{
    mailproto::ReceivedMessage parsed = mailproto::parseMessage(headers + "\r\nCuerpo.\r\n");
    parsed.uid = 9;
    return CachedMessage::fromMimeMessage(QStringLiteral("yo@rurido.test"), QStringLiteral("INBOX"), parsed);
}

// Each test puts its own From and other headers in front of this fixed To and Message-ID. Every
// piece ends in CRLF, so any concatenation is still a well-formed header block.
const QByteArray kBase = "To: Yo <yo@rurido.test>\r\nMessage-ID: <1@ejemplo.es>\r\n";

}  // namespace

class TestCachedMessageMime : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A missing Subject gets the placeholder "(sin asunto)", while a Subject header with no value
    // stays an empty string. The third row needs the encoded word decoded from UTF-8 Q-encoding.
    void subject_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QString>("subject");
        QTest::newRow("no Subject header") << QByteArray() << "(sin asunto)";
        QTest::newRow("empty Subject") << QByteArray("Subject:\r\n") << "";
        QTest::newRow("encoded word") << QByteArray("Subject: =?UTF-8?Q?Reuni=C3=B3n?=\r\n") << u"Reunión"_qs;
    }
    void subject()
    {
        QFETCH(QByteArray, header);
        QFETCH(QString, subject);
        // A From line is prepended so that only the Subject varies between rows.
        QCOMPARE(fromBytes("From: ana@ejemplo.es\r\n" + kBase + header).subject, subject);
    }

    // When From holds several addresses, only the first one is kept, with its encoded-word name
    // decoded. A bare address leaves the name empty, and a missing From leaves both fields empty.
    void sender_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::newRow("no From") << QByteArray() << "" << "";
        QTest::newRow("several From: the first")
            << QByteArray("From: =?UTF-8?Q?Ana_P=C3=A9rez?= <ana@ejemplo.es>, Luis <luis@ejemplo.es>\r\n")
            << u"Ana Pérez"_qs << "ana@ejemplo.es";
        QTest::newRow("bare address") << QByteArray("From: ana@ejemplo.es\r\n") << "" << "ana@ejemplo.es";
    }
    void sender()
    {
        QFETCH(QByteArray, header);
        QFETCH(QString, name);
        QFETCH(QString, email);
        // The varying From goes first. The fixed To checks then show that the recipient is parsed
        // the same way whatever the From line holds.
        const CachedMessage m = fromBytes(header + kBase);
        QCOMPARE(m.fromName, name);
        QCOMPARE(m.fromEmail, email);
        QCOMPARE(m.toName, QStringLiteral("Yo"));
        QCOMPARE(m.toEmail, QStringLiteral("yo@rurido.test"));
        QCOMPARE(m.uid, 9);
    }

    // A missing Date gives 0. A Date with a +0100 offset is stored as UTC milliseconds, so 08:00
    // +0100 becomes 07:00 UTC on the same day.
    void date()
    {
        QCOMPARE(fromBytes("From: a@b.es\r\n" + kBase).dateMillis, 0);
        QCOMPARE(fromBytes("From: a@b.es\r\nDate: Tue, 15 Dec 2026 08:00:00 +0100\r\n" + kBase).dateMillis,
                 QDateTime(QDate(2026, 12, 15), QTime(7, 0), Qt::UTC).toMSecsSinceEpoch());
    }

    // Only the first Authentication-Results header is read. A fail in a later one gives no
    // warning, and a result folded onto a tab-indented continuation line still counts.
    void firstAuthenticationResultsOnly_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<bool>("warns");
        QTest::newRow("failure first") << QByteArray("Authentication-Results: mx.rurido.test; dmarc=fail\r\n"
                                                     "Authentication-Results: mx.otro.test; dmarc=pass\r\n")
                                       << true;
        QTest::newRow("failure in the second") << QByteArray("Authentication-Results: mx.rurido.test; spf=pass\r\n"
                                                             "Authentication-Results: mx.otro.test; spf=fail\r\n")
                                               << false;
        QTest::newRow("folded failure") << QByteArray("Authentication-Results: mx.rurido.test;\r\n\tdkim=fail\r\n")
                                        << true;
    }
    void firstAuthenticationResultsOnly()
    {
        QFETCH(QByteArray, headers);
        QFETCH(bool, warns);
        // The test checks only whether a warning is present, not what it says.
        QCOMPARE(fromBytes("From: a@b.es\r\n" + headers + kBase).authWarning.has_value(), warns);
    }
};

QTEST_GUILESS_MAIN(TestCachedMessageMime)
#include "test_cached_message_mime.moc"
