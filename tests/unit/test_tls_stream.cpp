// TLS transport: trust, host-name checks, buffered reads and deadlines, against a scripted server.

#include <QSslSocket>
#include <QtTest>

#include "async_test.h"
#include "scripted_server.h"
#include "mailproto/endpoints.h"
#include "mailproto/errors.h"
#include "mailproto/tls_stream.h"

using namespace mailproto;
using testsupport::await;
using testsupport::errorOf;

using testsupport::isA;

namespace {

// Runs a whole exchange under one shared 5000 ms deadline, so connect and every read draw on the
// same time budget. The server sends "1234567first" as one line, so readExactly(7) takes "1234567"
// and the following readLine must return the "first" left in the stream's buffer.
QCoro::Task<QByteArrayList> dialogue(TlsStream *stream, Endpoint endpoint)
{
    const QDeadlineTimer deadline(5000);
    co_await stream->connectEncrypted(endpoint, deadline);
    QByteArrayList got;
    got << co_await stream->readLine(deadline);
    stream->write("HELLO\r\n");
    got << co_await stream->readExactly(7, deadline);
    got << co_await stream->readLine(deadline);
    got << co_await stream->readLine(deadline);
    co_return got;
}

// The one deadline covers both the TLS handshake and the first line, so a slow handshake leaves
// less time for the read.
QCoro::Task<QByteArray> connectAndReadLine(TlsStream *stream, Endpoint endpoint, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    co_await stream->connectEncrypted(endpoint, deadline);
    co_return co_await stream->readLine(deadline);
}


}  // namespace

class TestTlsStream : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows show the domain is taken after the last at sign, blanks are dropped, case is
    // lowered and "mail." is prefixed; input with no at sign is used whole as the domain.
    void guessMailHost_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("host");
        QTest::newRow("plain") << "alice@rurido.test" << "mail.rurido.test";
        QTest::newRow("case and blanks") << "  Alice@ Rurido.TEST  " << "mail.rurido.test";
        QTest::newRow("two at signs") << "a@b@Otro.test" << "mail.otro.test";
        QTest::newRow("no at sign") << " Rurido.Test " << "mail.rurido.test";
    }
    void guessMailHost()
    {
        QFETCH(QString, email);
        QFETCH(QString, host);
        QCOMPARE(mailproto::guessMailHost(email), host);
    }

    // The environment overrides only where the socket connects; peerName keeps the given host, so
    // the certificate is still checked against the real mail name.
    void overridesKeepPeerName()
    {
        qputenv("RURIDO_MAIL_CONNECT_HOST", "127.0.0.1");
        qputenv("RURIDO_IMAP_PORT", "1143");
        // Unset so SMTP shows its default of 465 while the IMAP port is overridden.
        qunsetenv("RURIDO_SMTP_PORT");
        const Endpoint imap = imapEndpoint("mail.rurido.test");
        QCOMPARE(imap.connectHost, QString("127.0.0.1"));
        QCOMPARE(imap.port, quint16(1143));
        QCOMPARE(imap.peerName, QString("mail.rurido.test"));
        const Endpoint smtp = smtpEndpoint("mail.rurido.test");
        QCOMPARE(smtp.port, quint16(465));
        // Removing the overrides lets the last two checks prove the defaults come back: the given
        // host and port 993.
        qunsetenv("RURIDO_MAIL_CONNECT_HOST");
        qunsetenv("RURIDO_IMAP_PORT");
        QCOMPARE(imapEndpoint("mail.rurido.test").connectHost, QString("mail.rurido.test"));
        QCOMPARE(imapEndpoint("mail.rurido.test").port, quint16(993));
    }

    // Lines split across packets, a literal-style exact read, a bare LF line end.
    void readsOverOwnBuffer()
    {
        testsupport::ScriptedServer server(R"(
            S: 220 ready
            C: HELLO
            S: 1234567first
            S: second
        )");
        QVERIFY2(server.isListening(), qPrintable(server.error()));
        // Points the endpoint functions at the scripted server through the environment variables
        // they read.
        server.exportEnvironment();
        TlsStream stream;
        const auto got = await(dialogue(&stream, imapEndpoint("mail.rurido.test")));
        QCOMPARE(got, (QByteArrayList{"220 ready", "1234567", "first", "second"}));
        // The test passes only when verify() reports nothing about what the client sent.
        QCOMPARE(server.verify(), QString());
    }

    void silentServerHitsDeadline()
    {
        // An empty script never answers, so the 300 ms deadline must end the read with
        // TimeoutError and leave the stream closed.
        testsupport::ScriptedServer server("");
        QVERIFY2(server.isListening(), qPrintable(server.error()));
        server.exportEnvironment();
        TlsStream stream;
        QVERIFY(isA<TimeoutError>(errorOf(connectAndReadLine(&stream, imapEndpoint("mail.rurido.test"), 300))));
        QVERIFY(!stream.isOpen());
    }

    void closedByPeer()
    {
        // After sending "partial" the server closes, so a further readLine has no data left and
        // must fail with ConnectionError, not a timeout.
        testsupport::ScriptedServer server("S: partial\nCLOSE");
        server.exportEnvironment();
        TlsStream stream;
        const QDeadlineTimer deadline(5000);
        QCOMPARE(await(connectAndReadLine(&stream, imapEndpoint("mail.rurido.test"), 5000)), QByteArray("partial"));
        QVERIFY(isA<ConnectionError>(errorOf(stream.readLine(deadline))));
    }

    void untrustedOrWrongNameRefused_data()
    {
        QTest::addColumn<bool>("trustTestCa");
        QTest::addColumn<QString>("peerName");
        QTest::newRow("unknown authority") << false << "mail.rurido.test";
        QTest::newRow("name not in certificate") << true << "mail.elsewhere.test";
    }
    void untrustedOrWrongNameRefused()
    {
        QFETCH(bool, trustTestCa);
        QFETCH(QString, peerName);
        testsupport::ScriptedServer server("S: 220 should not be read");
        server.exportEnvironment();
        // Removing the extra authority after exportEnvironment leaves the scripted server's
        // certificate untrusted.
        if (!trustTestCa)
            qunsetenv("RURIDO_EXTRA_CA_FILE");
        TlsStream stream;
        // Both rows still reach the scripted server; only trust or the name in peerName differs,
        // and either must refuse the connection before the greeting is read.
        QVERIFY(isA<ConnectionError>(errorOf(connectAndReadLine(&stream, imapEndpoint(peerName), 5000))));
    }

    // The platform's own trust store stays as the platform keeps it (on Windows roots are
    // fetched on demand); only an extra authority, as tests and the demo give, is added.
    void trustStoreLeftToThePlatform_data()
    {
        QTest::addColumn<bool>("extraCa");
        QTest::newRow("production") << false;
        QTest::newRow("extra test authority") << true;
    }
    void trustStoreLeftToThePlatform()
    {
        QFETCH(bool, extraCa);
        testsupport::ScriptedServer server("S: 220 ready");
        server.exportEnvironment();
        // Read before it may be unset, so the "extra test authority" row can load the same file
        // for comparison.
        const QString caFile = qEnvironmentVariable("RURIDO_EXTRA_CA_FILE");
        if (!extraCa)
            qunsetenv("RURIDO_EXTRA_CA_FILE");
        TlsStream stream;
        // The task runs until its first suspension when created, so the stream already owns its
        // socket for the checks below.
        auto connecting = connectAndReadLine(&stream, imapEndpoint("mail.rurido.test"), 5000);
        auto *socket = stream.findChild<QSslSocket *>();
        QVERIFY(socket);
        const QList<QSslCertificate> trusted = socket->sslConfiguration().caCertificates();
        if (extraCa) {
            QVERIFY(trusted.contains(QSslCertificate::fromPath(caFile).value(0)));
            // More than the one added certificate shows the extra authority is appended to the
            // defaults, not replacing them.
            QVERIFY(trusted.size() > 1);  // the system's authorities as well
        } else {
            QCOMPARE(trusted, QSslConfiguration::defaultConfiguration().caCertificates());
        }
        QCOMPARE(socket->sslConfiguration().peerVerifyMode(), QSslSocket::VerifyPeer);
        // Waits out the pending connection before stream and server are destroyed; its result is
        // not checked here.
        errorOf(std::move(connecting));
    }

    void refusedPort()
    {
        qputenv("RURIDO_MAIL_CONNECT_HOST", "127.0.0.1");
        // No server is started, so a connection to port 1 on loopback is expected to be refused
        // and reported as ConnectionError.
        qputenv("RURIDO_IMAP_PORT", "1");
        TlsStream stream;
        QVERIFY(isA<ConnectionError>(errorOf(connectAndReadLine(&stream, imapEndpoint("mail.rurido.test"), 5000))));
    }
};

// The tests need an event loop for sockets but no GUI, so a GUI-less application object is enough.
QTEST_GUILESS_MAIN(TestTlsStream)
#include "test_tls_stream.moc"
