// Sending over the real SMTPS server, which delivers into the private Dovecot.

#include <QtTest>

#include "async_test.h"
#include "test_servers.h"
#include "mailproto/endpoints.h"
#include "mailproto/errors.h"
#include "mailproto/mime.h"
#include "mailproto/smtp_client.h"

using namespace mailproto;
using namespace std::chrono_literals;
using testsupport::errorOf;

using testsupport::isA;

namespace {

// Recipient of every submission; init hands this account to servers.reset before each test
// function, and reachesInbox looks for the sent subject in its INBOX.
const QString kBob = QStringLiteral("bob@rurido.test");


// Rethrows the stored exception only to reach its what() text, decoded as UTF-8; a null pointer
// yields an empty string, which keeps the QVERIFY2 messages valid when a send succeeded.
QString describe(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// The last message the SMTPS server accepted, as it received it.
QByteArray lastSpooled(const QString &spool)
{
    // Sorted by file name, so the last entry is the one taken as the most recently accepted
    // message; an empty spool or a file that will not open yields an empty array, which then fails
    // the comparison in reachesInbox.
    const QStringList files = QDir(spool).entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
    if (files.isEmpty())
        return {};
    QFile file(spool + u'/' + files.last());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestSmtpSend : public QObject {
    Q_OBJECT

    testsupport::TestServers servers;

    // Builds a submission where the sender is both the login user and the envelope sender, with
    // its password taken from the test servers and the recipient always kBob; mechanisms are left
    // at their default.
    SmtpSubmission submissionFrom(const QString &email, const QByteArray &message) const
    {
        SmtpSubmission s;
        s.user = email;
        s.password = servers.user(email).password;
        s.from = email;
        s.to = kBob;
        s.message = message;
        return s;
    }

    // A failed listing (no value) counts as an empty inbox, so a later contains() check fails
    // instead of dereferencing nothing.
    QStringList inboxSubjects(const QString &user)
    {
        QStringList subjects;
        const auto listed = servers.list(user, QStringLiteral("INBOX"));
        for (const auto &m : listed.value_or(QList<testsupport::ListedMessage>{}))
            subjects << m.subject;
        return subjects;
    }

private Q_SLOTS:
    void initTestCase()
    {
        servers = testsupport::TestServers::load();
        QVERIFY2(servers.isValid(), qPrintable(servers.lastError()));
    }

    void init()
    {
        // applyEnvironment with no arguments runs before every test, so a redirect to otherCaPort
        // or silentPort made by an earlier test does not leak into the next one.
        QVERIFY2(servers.reset(kBob), qPrintable(servers.lastError()));
        servers.applyEnvironment();
    }

    void reachesInbox_data()
    {
        QTest::addColumn<int>("mechanism");
        QTest::addColumn<QString>("sender");
        // The account tagged special-password is the one whose password holds the quote, backslash
        // and non-ASCII characters named in the row tags.
        const QString special = servers.userTagged(QStringLiteral("special-password")).email;
        // Three mechanisms times two senders gives six rows, each tagged with the mechanism name.
        for (const auto &[name, mechanism] : {std::pair{"PLAIN", SmtpAuth::Plain},
                                              std::pair{"LOGIN", SmtpAuth::Login},
                                              std::pair{"CRAM-MD5", SmtpAuth::CramMd5}}) {
            QTest::addRow("%s", name) << int(mechanism) << QStringLiteral("alice@rurido.test");
            QTest::addRow("%s, password with quote, backslash, non-ASCII", name) << int(mechanism) << special;
        }
    }
    void reachesInbox()
    {
        QFETCH(int, mechanism);
        QFETCH(QString, sender);

        OutgoingMessage m;
        m.fromName = sender;
        m.fromEmail = sender;
        m.to = kBob;
        // The data tag in the subject makes each row's message distinct in Bob's inbox, and the
        // non-ASCII text exercises header encoding in buildMessage.
        m.subject = QStringLiteral("Año nuevo ¿cenamos? %1").arg(QString::fromLatin1(QTest::currentDataTag()));
        // Body lines starting with "." and ".." force the transmission to dot-stuff them.
        m.body = QStringLiteral("Hola Bob,\n.una línea con punto\n..y otra\n\n%1").arg(sender);
        m.bodyHtml = QStringLiteral("<p>Hola Bob</p><img src=\"cid:firma_logo\">");
        m.logoBytes = QByteArray("\x89PNG\r\n\x1a\n", 8);
        // Must match the cid: reference inside bodyHtml so the logo is attached as the inline
        // image it points to.
        m.logoCid = QStringLiteral("firma_logo");
        m.logoFilename = QStringLiteral("firma.png");
        const QByteArray raw = buildMessage(m);

        SmtpSubmission s = submissionFrom(sender, raw);
        // Limits the client to the one mechanism under test, so a broken mechanism fails its row
        // instead of passing through another one.
        s.mechanisms = SmtpAuthMechanisms(SmtpAuth(mechanism));
        // The host is derived from the sender's domain.
        const auto error = errorOf(sendMail(smtpEndpoint(guessMailHost(sender)), s, 30s));
        QVERIFY2(!error, qPrintable(describe(error)));

        QVERIFY(inboxSubjects(kBob).contains(m.subject));
        // The server got exactly the built bytes back after undoing the dot-stuffing.
        QCOMPARE(lastSpooled(servers.smtpSpool), raw);
    }

    void wrongPassword()
    {
        SmtpSubmission s = submissionFrom(QStringLiteral("alice@rurido.test"), "Subject: x\r\n\r\nx\r\n");
        s.password = QStringLiteral("not-the-password");
        const auto error = errorOf(sendMail(smtpEndpoint(QStringLiteral("mail.rurido.test")), s, 30s));
        QVERIFY2(isA<CommandFailed>(error), qPrintable(describe(error)));
        // The server's 535 reply code must lead the error text, and the rejected password must not
        // appear in it.
        QVERIFY(describe(error).startsWith(u"535"));
        QVERIFY(!describe(error).contains(u"not-the-password"));
    }

    void unknownRecipient()
    {
        SmtpSubmission s = submissionFrom(QStringLiteral("alice@rurido.test"), "Subject: x\r\n\r\nx\r\n");
        s.to = QStringLiteral("nadie@rurido.test");
        const auto error = errorOf(sendMail(smtpEndpoint(QStringLiteral("mail.rurido.test")), s, 30s));
        QVERIFY2(isA<CommandFailed>(error), qPrintable(describe(error)));
        // The recipient is refused with a 550 reply, which is reported as CommandFailed rather
        // than a connection problem.
        QVERIFY(describe(error).startsWith(u"550"));
    }

    void otherAuthorityRefused()
    {
        // Redirects to a server whose certificate comes from another authority, so the TLS
        // handshake is expected to fail as a ConnectionError.
        servers.applyEnvironment(0, servers.otherCaPort);
        const auto error = errorOf(sendMail(smtpEndpoint(QStringLiteral("mail.rurido.test")),
                                            submissionFrom(QStringLiteral("alice@rurido.test"), "x\r\n"), 30s));
        QVERIFY2(isA<ConnectionError>(error), qPrintable(describe(error)));
    }

    void silentServerHitsDeadline()
    {
        servers.applyEnvironment(0, servers.silentPort);
        // A one-second limit keeps the test short; the server never answers, so the deadline must
        // end the send with TimeoutError.
        const auto error = errorOf(sendMail(smtpEndpoint(QStringLiteral("mail.rurido.test")),
                                            submissionFrom(QStringLiteral("alice@rurido.test"), "x\r\n"), 1s));
        QVERIFY2(isA<TimeoutError>(error), qPrintable(describe(error)));
    }
};

QTEST_GUILESS_MAIN(TestSmtpSend)
#include "test_smtp_send.moc"
