// SMTP submission: the exact bytes of each dialogue, against a scripted TLS server.

#include <QtTest>

#include "async_test.h"
#include "scripted_server.h"
#include "mailproto/endpoints.h"
#include "mailproto/errors.h"
#include "mailproto/smtp_client.h"

using namespace mailproto;
using namespace std::chrono_literals;
using testsupport::errorOf;

using testsupport::isA;

namespace {

// RURIDO_SMTP_CLIENT_DOMAIN is a string literal macro joined at compile time, so the client must
// announce exactly that name. In scripts, "C:" lines are what the client must send and "S:" lines
// are the server's replies.
const QByteArray kEhlo = "C: EHLO " RURIDO_SMTP_CLIENT_DOMAIN "\n";

// Greeting (two lines) and EHLO answered with the given extension lines.
QByteArray opening(const QByteArray &extensions)
{
    // The two-line greeting checks that the client reads "220-" continuation lines up to the final
    // "220 ". Extension lines go between the first and last 250 lines, so callers write each one
    // with a "250-" prefix.
    return "S: 220-mail.rurido.test ESMTP\n"
           "S: 220 listo\n"
           + kEhlo + "S: 250-mail.rurido.test\n" + extensions + "S: 250 8BITMIME\n";
}

// The rest of a successful submission after authentication. The three-line body is the message
// from submission() split at its CRLFs, and it is followed by the lone dot and QUIT.
const QByteArray kEnvelopeAndData = R"(
    C: MAIL FROM:<alice@rurido.test>
    S: 250 OK
    C: RCPT TO:<bob@rurido.test>
    S: 250 OK
    C: DATA
    S: 354 End data with <CR><LF>.<CR><LF>
    C: Subject: Hola
    C:
    C: Hola Bob
    C: .
    S: 250 OK queued
    C: QUIT
    S: 221 Bye
)";

// The default submission used by most tests. Its addresses and message match kEnvelopeAndData.
SmtpSubmission submission()
{
    SmtpSubmission s;
    s.user = QStringLiteral("alice@rurido.test");
    s.password = QStringLiteral("s3cr3t");
    s.from = QStringLiteral("alice@rurido.test");
    s.to = QStringLiteral("bob@rurido.test");
    s.message = "Subject: Hola\r\n\r\nHola Bob\r\n";
    return s;
}


// Rethrows only to read what(). A null pointer gives an empty string, so comparing with QString()
// asserts that the send succeeded. Exceptions not derived from std::exception pass out of this
// function.
QString describe(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Only CommandFailed yields text, namely the server's reply. No error, or any other error, gives
// an empty array.
QByteArray replyOf(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const CommandFailed &failed) {
        return failed.responseText();
    } catch (...) {
    }
    return {};
}

}  // namespace

class TestSmtpTranscript : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void authentication_data()
    {
        QTest::addColumn<QByteArray>("extensions");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        // authDialogue is the exact AUTH exchange, spliced between the EHLO reply and the
        // envelope.
        QTest::addColumn<QByteArray>("authDialogue");

        // The server lists CRAM-MD5 and LOGIN before PLAIN, yet the client must pick PLAIN and
        // send the credentials on the AUTH line itself.
        QTest::newRow("PLAIN preferred over the others")
            << QByteArray("S: 250-AUTH CRAM-MD5 LOGIN PLAIN\n") << "alice@rurido.test" << "s3cr3t"
            << QByteArray("C: AUTH PLAIN AGFsaWNlQHJ1cmlkby50ZXN0AHMzY3IzdA==\nS: 235 2.7.0 OK\n");
        // A quote, a backslash and non-ASCII letters go into the initial response without quoting.
        // The expected line fixes the exact bytes.
        QTest::newRow("PLAIN, password with quotes and non-ASCII")
            << QByteArray("S: 250-AUTH PLAIN\n") << "alice@rurido.test" << "pa\"ß wörd\\"
            << QByteArray("C: AUTH PLAIN AGFsaWNlQHJ1cmlkby50ZXN0AHBhIsOfIHfDtnJkXA==\nS: 235 OK\n");
        // The server answers with an empty 334 challenge, and the client must resend the same
        // response on a line of its own.
        QTest::newRow("PLAIN asked again without initial response")
            << QByteArray("S: 250-AUTH PLAIN\n") << "alice@rurido.test" << "s3cr3t"
            << QByteArray("C: AUTH PLAIN AGFsaWNlQHJ1cmlkby50ZXN0AHMzY3IzdA==\nS: 334 \n"
                          "C: AGFsaWNlQHJ1cmlkby50ZXN0AHMzY3IzdA==\nS: 235 OK\n");
        // The prompts are not read: the first 334 gets the user name, the second the password.
        QTest::newRow("only LOGIN, prompts in any words")
            << QByteArray("S: 250-AUTH=LOGIN\nS: 250-AUTH LOGIN\n") << "alice@rurido.test" << "s3cr3t"
            << QByteArray("C: AUTH LOGIN\nS: 334 UGFzc3dvcmQ6\nC: YWxpY2VAcnVyaWRvLnRlc3Q=\n"
                          "S: 334 VXNlcm5hbWU6\nC: czNjcjN0\nS: 235 OK\n");
        // RFC 2195's worked example.
        QTest::newRow("only CRAM-MD5")
            << QByteArray("S: 250-AUTH CRAM-MD5\n") << "tim" << "tanstaaftanstaaf"
            << QByteArray("C: AUTH CRAM-MD5\n"
                          "S: 334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+\n"
                          "C: dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw\nS: 235 OK\n");
    }
    // Success needs the whole script matched, no client error, and a single connection, so the
    // client may not retry or reconnect.
    void authentication()
    {
        QFETCH(QByteArray, extensions);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QByteArray, authDialogue);

        testsupport::ScriptedServer server(opening(extensions) + authDialogue + kEnvelopeAndData);
        QVERIFY2(server.isListening(), qPrintable(server.error()));
        server.exportEnvironment();
        SmtpSubmission s = submission();
        s.user = user;
        s.password = password;
        // The server's account of the first difference says more than the client's error.
        const auto error = errorOf(sendMail(smtpEndpoint("mail.rurido.test"), s, 10s));
        QCOMPARE(server.verify(), QString());
        QCOMPARE(describe(error), QString());
        QCOMPARE(server.connectionCount(), 1);
    }

    // The mechanisms a caller allows narrow the choice.
    void restrictedMechanisms()
    {
        // The server offers PLAIN and LOGIN, but the caller allows only LOGIN and CRAM-MD5, so
        // LOGIN is used. The prompts "x" and "y" are not read.
        testsupport::ScriptedServer server(opening("S: 250-AUTH PLAIN LOGIN\n")
                                           + "C: AUTH LOGIN\nS: 334 x\nC: YWxpY2VAcnVyaWRvLnRlc3Q=\n"
                                             "S: 334 y\nC: czNjcjN0\nS: 235 OK\n"
                                           + kEnvelopeAndData);
        server.exportEnvironment();
        SmtpSubmission s = submission();
        s.mechanisms = SmtpAuth::Login | SmtpAuth::CramMd5;
        // The server's account of the first difference says more than the client's error.
        const auto error = errorOf(sendMail(smtpEndpoint("mail.rurido.test"), s, 10s));
        QCOMPARE(server.verify(), QString());
        QCOMPARE(describe(error), QString());
    }

    void dotStuffingAndLineEnds()
    {
        // The message mixes LF, CRLF and a lone CR, and each of them must end exactly one line.
        // Lines beginning with a dot get one more dot: ".oculta" becomes "..oculta" and "..dos"
        // becomes "...dos". A dot after a leading space is left alone. The unterminated last line
        // is closed before the final dot.
        testsupport::ScriptedServer server(opening("S: 250-AUTH PLAIN\n") + R"(
            C: AUTH PLAIN AGFsaWNlQHJ1cmlkby50ZXN0AHMzY3IzdA==
            S: 235 OK
            C: MAIL FROM:<alice@rurido.test>
            S: 250 OK
            C: RCPT TO:<bob@rurido.test>
            S: 250 OK
            C: DATA
            S: 354 go ahead
            C: Subject: puntos
            C:
            C: ..
            C: ..oculta
            C: ...dos
            C:  .no al principio
            C: final sin salto
            C: .
            S: 250 OK
            C: QUIT
            S: 221 Bye
        )");
        server.exportEnvironment();
        SmtpSubmission s = submission();
        s.message = "Subject: puntos\n\n.\r\n.oculta\r..dos\n .no al principio\nfinal sin salto";
        // The server's account of the first difference says more than the client's error.
        const auto error = errorOf(sendMail(smtpEndpoint("mail.rurido.test"), s, 10s));
        QCOMPARE(server.verify(), QString());
        QCOMPARE(describe(error), QString());
    }

    void dataBlock_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("block");
        // An empty message yields only the terminator, with no blank line in front of it.
        QTest::newRow("empty") << QByteArray() << QByteArray(".\r\n");
        // A message that already ends in CRLF gets no extra line before the dot.
        QTest::newRow("ends with CRLF") << QByteArray("a\r\n") << QByteArray("a\r\n.\r\n");
        QTest::newRow("lone dot line") << QByteArray("a\n.\nb") << QByteArray("a\r\n..\r\nb\r\n.\r\n");
        QTest::newRow("dot first") << QByteArray(".a") << QByteArray("..a\r\n.\r\n");
        // "\r\n\r\n\n" counts as three line ends, so two blank lines follow "a", all written with
        // CRLF.
        QTest::newRow("blank lines kept") << QByteArray("a\r\n\r\n\n") << QByteArray("a\r\n\r\n\r\n.\r\n");
    }
    void dataBlock()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, block);
        QCOMPARE(smtpDataBlock(message), block);
    }

    // reply is the server text CommandFailed carries: lines without the "S: " prefix, joined by
    // "\n", with no trailing line end.
    void refusals_data()
    {
        QTest::addColumn<QByteArray>("transcript");
        QTest::addColumn<QByteArray>("reply");

        // A 554 greeting in place of 220 fails before EHLO is sent.
        QTest::newRow("greeting refused") << QByteArray("S: 554 no service here\n")
                                          << QByteArray("554 no service here");
        QTest::newRow("wrong password")
            << opening("S: 250-AUTH PLAIN\n")
                   + "C: AUTH PLAIN AGFsaWNlQHJ1cmlkby50ZXN0AHMzY3IzdA==\n"
                     "S: 535 5.7.8 Authentication credentials invalid\n"
            << QByteArray("535 5.7.8 Authentication credentials invalid");
        // The multi-line refusal checks that both lines of the reply are kept in the error.
        QTest::newRow("recipient refused, multi-line")
            << opening("S: 250-AUTH PLAIN\n")
                   + "C: AUTH PLAIN AGFsaWNlQHJ1cmlkby50ZXN0AHMzY3IzdA==\nS: 235 OK\n"
                     "C: MAIL FROM:<alice@rurido.test>\nS: 250 OK\n"
                     "C: RCPT TO:<bob@rurido.test>\nS: 550-5.1.1 <bob@rurido.test>\n"
                     "S: 550 5.1.1 no such user\n"
            << QByteArray("550-5.1.1 <bob@rurido.test>\n550 5.1.1 no such user");
        // A refusal after the final dot, when the message has been sent, is still reported as
        // CommandFailed.
        QTest::newRow("message refused after DATA")
            << opening("S: 250-AUTH PLAIN\n")
                   + "C: AUTH PLAIN AGFsaWNlQHJ1cmlkby50ZXN0AHMzY3IzdA==\nS: 235 OK\n"
                     "C: MAIL FROM:<alice@rurido.test>\nS: 250 OK\n"
                     "C: RCPT TO:<bob@rurido.test>\nS: 250 OK\n"
                     "C: DATA\nS: 354 go\nC: Subject: Hola\nC:\nC: Hola Bob\nC: .\n"
                     "S: 554 5.6.0 rejected as spam\n"
            << QByteArray("554 5.6.0 rejected as spam");
    }
    void refusals()
    {
        QFETCH(QByteArray, transcript);
        QFETCH(QByteArray, reply);
        testsupport::ScriptedServer server(transcript);
        server.exportEnvironment();
        const auto error = errorOf(sendMail(smtpEndpoint("mail.rurido.test"), submission(), 10s));
        QVERIFY(isA<CommandFailed>(error));
        QCOMPARE(replyOf(error), reply);
        // Nothing after the refusal: the script was played to its end and no more was sent.
        QCOMPARE(server.verify(), QString());
    }

    // The server offers only mechanisms the client does not support, so it fails with
    // ProtocolError. The script ends at the EHLO reply, so verify also proves no AUTH line was
    // sent.
    void noUsableMechanism()
    {
        testsupport::ScriptedServer server(opening("S: 250-AUTH GSSAPI XOAUTH2\n"));
        server.exportEnvironment();
        QVERIFY(isA<ProtocolError>(errorOf(sendMail(smtpEndpoint("mail.rurido.test"), submission(), 10s))));
        QCOMPARE(server.verify(), QString());
    }

    // A greeting without a reply code is a ProtocolError but not a CommandFailed, so there is no
    // server reply to report.
    void malformedReply()
    {
        testsupport::ScriptedServer server("S: hello there\n");
        server.exportEnvironment();
        const auto error = errorOf(sendMail(smtpEndpoint("mail.rurido.test"), submission(), 10s));
        QVERIFY(isA<ProtocolError>(error));
        QVERIFY(!isA<CommandFailed>(error));
    }

    // An address that could end the command line or the brackets is refused before connecting.
    void envelopeInjection_data()
    {
        // The CRLF row would smuggle in a second RCPT, and the bracket row would add a parameter.
        // The last three rows are addresses that are not valid at all. A connection count of 0
        // shows the check runs before connecting.
        QTest::addColumn<QString>("to");
        QTest::newRow("CRLF") << "bob@rurido.test>\r\nRCPT TO:<eve@evil.test";
        QTest::newRow("bracket") << "bob@rurido.test> NOTIFY=NEVER";
        QTest::newRow("empty") << "";
        QTest::newRow("no domain") << "bob@";
        QTest::newRow("domain that is not a name") << "bob@exa mple.test";
    }
    void envelopeInjection()
    {
        QFETCH(QString, to);
        testsupport::ScriptedServer server("S: 220 listo\n");
        server.exportEnvironment();
        SmtpSubmission s = submission();
        s.to = to;
        QVERIFY(isA<ProtocolError>(errorOf(sendMail(smtpEndpoint("mail.rurido.test"), s, 10s))));
        QCOMPARE(server.connectionCount(), 0);
    }

    // Domains go as IDNA; a non-ASCII local part asks for SMTPUTF8 when the server offers it
    // and is refused after EHLO, before anything is sent, when it does not.
    void internationalAddresses_data()
    {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QByteArray>("transcript");
        QTest::addColumn<bool>("refused");
        // Authentication lines shared by the rows that get past EHLO.
        const QByteArray auth = "C: AUTH PLAIN AGFsaWNlQHJ1cmlkby50ZXN0AHMzY3IzdA==\nS: 235 OK\n";
        const QByteArray rest = R"(
            S: 250 OK
            C: DATA
            S: 354 go
            C: Subject: Hola
            C:
            C: Hola Bob
            C: .
            S: 250 OK queued
            C: QUIT
            S: 221 Bye
        )";
        // The domain, with an uppercase letter and an accented one, goes out as a lowercase xn--
        // label, and no SMTPUTF8 parameter is added.
        QTest::newRow("domain as IDNA") << QString("pepe@Ejémplo.test")
                                        << opening("S: 250-AUTH PLAIN\n") + auth
                                               + "C: MAIL FROM:<alice@rurido.test>\nS: 250 OK\n"
                                                 "C: RCPT TO:<pepe@xn--ejmplo-cva.test>\n" + rest
                                        << false;
        // When SMTPUTF8 is offered, MAIL FROM carries the parameter, the local part is sent as raw
        // UTF-8, and the domain is still converted.
        QTest::newRow("UTF-8 local part, SMTPUTF8 offered")
            << QString("josé@españa.test")
            << opening("S: 250-AUTH PLAIN\nS: 250-SMTPUTF8\n") + auth
                   + "C: MAIL FROM:<alice@rurido.test> SMTPUTF8\nS: 250 OK\n"
                   + QString("C: RCPT TO:<josé@xn--espaa-rta.test>\n").toUtf8() + rest
            << false;
        // The script ends at the EHLO reply: the refusal comes from the client, before MAIL FROM.
        QTest::newRow("UTF-8 local part, not offered") << QString("josé@rurido.test")
                                                       << opening("S: 250-AUTH PLAIN\n") << true;
    }
    void internationalAddresses()
    {
        QFETCH(QString, to);
        QFETCH(QByteArray, transcript);
        QFETCH(bool, refused);
        testsupport::ScriptedServer server(transcript);
        server.exportEnvironment();
        SmtpSubmission s = submission();
        s.to = to;
        // stage is an out parameter. Starting it at Sender shows that the refusal case really
        // writes Recipient.
        SmtpStage stage = SmtpStage::Sender;
        const auto error = errorOf(sendMail(smtpEndpoint("mail.rurido.test"), s, 10s, &stage));
        QCOMPARE(isA<Utf8AddressRefused>(error), refused);
        if (refused)
            QCOMPARE(stage, SmtpStage::Recipient);
        else
            QVERIFY2(!error, qPrintable(describe(error)));
        QCOMPARE(server.verify(), QString());
    }

    void silentServerHitsDeadline()
    {
        // An empty script means the server never greets. The 300 ms deadline must end the call
        // with TimeoutError.
        testsupport::ScriptedServer server("");
        server.exportEnvironment();
        QVERIFY(isA<TimeoutError>(errorOf(sendMail(smtpEndpoint("mail.rurido.test"), submission(), 300ms))));
    }

    // The deadline covers the whole submission, not each reply.
    void deadlineIsTotal()
    {
        // The server goes silent after the client's AUTH line. With no reply, the 500 ms deadline
        // must produce TimeoutError, not any other error.
        testsupport::ScriptedServer server(opening("S: 250-AUTH PLAIN\n")
                                           + "C: AUTH PLAIN AGFsaWNlQHJ1cmlkby50ZXN0AHMzY3IzdA==\n");
        server.exportEnvironment();
        QVERIFY(isA<TimeoutError>(errorOf(sendMail(smtpEndpoint("mail.rurido.test"), submission(), 500ms))));
    }

    void connectionLost()
    {
        // CLOSE drops the connection in place of a reply to AUTH. That must be reported as
        // ConnectionError, well before the 10 s deadline.
        testsupport::ScriptedServer server(opening("S: 250-AUTH PLAIN\n") + "C: AUTH PLAIN AGFsaWNlQHJ1cmlkby50ZXN0AHMzY3IzdA==\nCLOSE\n");
        server.exportEnvironment();
        QVERIFY(isA<ConnectionError>(errorOf(sendMail(smtpEndpoint("mail.rurido.test"), submission(), 10s))));
    }
};

// Builds main around a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestSmtpTranscript)
#include "test_smtp_transcript.moc"
