// The mailservers fixture seen from C++ with plain sockets: trust, greeting, the helpers,
// literal LOGIN with an awkward password, the endpoint without MOVE, SMTPS delivery, the
// cutting and stalling proxy and the SMTPS faults. The program's own protocol tests build on
// these.

#include "test_servers.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QtTest>

using testsupport::TestServers;

namespace {

// A line reader over its own buffer with a deadline: readLine() may return half a line and
// waitForReadyRead() returns at once on a closed socket.
class Client
{
public:
    // Trusts only the fixture's CA from caFile and verifies the peer against peerName, so a wrong
    // name or another authority fails the handshake. Returns whether encryption was up within
    // timeoutMs.
    bool connect(const TestServers &servers, quint16 port, const QString &peerName, int timeoutMs = 5000)
    {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setCaCertificates(QSslCertificate::fromPath(servers.caFile));
        config.setPeerVerifyMode(QSslSocket::VerifyPeer);
        socket.setSslConfiguration(config);
        socket.connectToHostEncrypted(servers.host, port, peerName);
        return socket.waitForEncrypted(timeoutMs);
    }

    // Returns one line with its "\n", or whatever is buffered (possibly empty) once the socket
    // closes or the deadline passes. A failed wait before the deadline loops back to the state
    // check instead of giving up. Bytes that were already received when the socket closed are
    // still read.
    QByteArray line(int timeoutMs = 5000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!buffer.contains('\n')) {
            if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
                break;
            if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())) && deadline.hasExpired())
                break;
            buffer += socket.readAll();
        }
        const qsizetype end = buffer.indexOf('\n');
        // With no newline, the whole buffer is taken and emptied. Otherwise only the first line is
        // taken, and remove() drops exactly what is returned.
        const QByteArray out = end < 0 ? std::exchange(buffer, {}) : buffer.left(end + 1);
        buffer.remove(0, out.size());
        return out;
    }

    // Everything up to and including the tagged completion of `tag` (empty if none came).
    QByteArray untilTagged(const QByteArray &tag)
    {
        // Lines that came before a missing completion are dropped with it. The match is on the tag
        // plus a space, so tag "a" does not match a line starting "ab".
        QByteArray all;
        for (;;) {
            const QByteArray l = line();
            all += l;
            if (l.isEmpty())
                return {};
            if (l.startsWith(tag + ' '))
                return all;
        }
    }

    void send(const QByteArray &bytes)
    {
        // flush pushes the bytes out at once, because these tests block instead of running the
        // event loop.
        socket.write(bytes);
        socket.flush();
    }

    // Starts with whatever line() had already buffered, then reads until the peer closes or the
    // deadline passes. The last readAll takes any bytes that came in with the close.
    QByteArray readAllUntilClosed(int timeoutMs = 5000)
    {
        QDeadlineTimer deadline(timeoutMs);
        QByteArray all = std::exchange(buffer, {});
        while (!deadline.hasExpired()) {
            all += socket.readAll();
            if (socket.state() != QAbstractSocket::ConnectedState)
                break;
            socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
        }
        return all + socket.readAll();
    }

    QSslSocket socket;
    QByteArray buffer;
};

QByteArray literalLogin(const QString &user, const QString &password)
{
    const QByteArray u = user.toUtf8();
    const QByteArray p = password.toUtf8();
    return "a LOGIN {" + QByteArray::number(u.size()) + "+}\r\n" + u + " {" + QByteArray::number(p.size()) +
           "+}\r\n" + p + "\r\n";
}

// Fixed headers and a one-line body. The To header names bob whatever envelope the message is sent
// with.
QByteArray message(const QByteArray &subject)
{
    return "From: Tester <tester@example.test>\r\nTo: bob@rurido.test\r\nSubject: " + subject +
           "\r\nMessage-ID: <fixture@example.test>\r\n\r\nHello.\r\n";
}

// An SMTPS submission from erin to carol, step by step; the reply to the final dot ("" when
// none came).
QByteArray submit(const TestServers &servers, const QByteArray &subject, bool *greeted)
{
    // Signs in as erin with her fixture password and submits to carol. *greeted is false when TLS
    // or the 220 greeting fails, and then nothing else is tried.
    const testsupport::TestUser sender = servers.user(QStringLiteral("erin@rurido.test"));
    Client c;
    *greeted = c.connect(servers, servers.smtpPort, QStringLiteral("mail.rurido.test")) && c.line().startsWith("220 ");
    if (!*greeted)
        return {};
    // Sends one command and reads its reply. A line whose fourth character is '-' is followed by
    // more lines, so reading continues to the last one. Returns that line's three-digit code, or
    // an empty array when no line came.
    auto command = [&c](const QByteArray &bytes) {
        c.send(bytes + "\r\n");
        QByteArray l;
        do
            l = c.line();
        while (l.size() > 3 && l.at(3) == '-');
        return l.left(3);
    };
    // The AUTH PLAIN payload: an empty authorization identity, NUL, user, NUL, password, then
    // base64.
    const QByteArray plain = '\0' + sender.email.toUtf8() + '\0' + sender.password.toUtf8();
    // The || chain stops at the first step that fails and returns "step". A code is only three
    // characters, so "step" never equals one, and a failure before the message can be told apart
    // from an empty answer to the final dot.
    if (command("EHLO rurido.local") != "250" || command("AUTH PLAIN " + plain.toBase64()) != "235"
        || command("MAIL FROM:<erin@rurido.test>") != "250" || command("RCPT TO:<carol@otro.test>") != "250"
        || command("DATA") != "354")
        return "step";
    // message() ends with CRLF, so the appended "." plus the CRLF that command() adds form the
    // end-of-data line.
    return command(message(subject) + ".");
}

QStringList subjectsOf(const QList<testsupport::ListedMessage> &messages)
{
    QStringList out;
    for (const auto &m : messages)
        out << m.subject;
    return out;
}

}  // namespace

// Checks the fixture itself with raw TLS sockets, independent of the program's mail code.
class TestServersFixture : public QObject
{
    Q_OBJECT

private:
    TestServers servers;

private Q_SLOTS:
    void initTestCase()
    {
        servers = TestServers::load();
        QVERIFY2(servers.isValid(), qPrintable(servers.lastError()));
    }

    void tlsTrust_data()
    {
        QTest::addColumn<quint16>("port");
        QTest::addColumn<QString>("peerName");
        QTest::addColumn<bool>("trusted");
        // Rows with trusted set expect an IMAP greeting. The other rows expect a failed handshake
        // with SSL errors recorded: a name the certificate does not cover, or a certificate from
        // another authority.
        QTest::newRow("imaps") << servers.imapPort << "mail.rurido.test" << true;
        QTest::newRow("imaps, other domain") << servers.imapPort << "mail.otro.test" << true;
        QTest::newRow("imaps without MOVE") << servers.imapNoMovePort << "mail.rurido.test" << true;
        QTest::newRow("proxy") << servers.proxyPort << "mail.rurido.test" << true;
        QTest::newRow("name not in certificate") << servers.imapPort << "mail.elsewhere.test" << false;
        QTest::newRow("other authority") << servers.otherCaPort << "mail.rurido.test" << false;
    }

    void tlsTrust()
    {
        QFETCH(quint16, port);
        QFETCH(QString, peerName);
        QFETCH(bool, trusted);
        Client c;
        QCOMPARE(c.connect(servers, port, peerName), trusted);
        if (trusted)
            QVERIFY(c.line().startsWith("* OK "));
        else
            QVERIFY(!c.socket.sslHandshakeErrors().isEmpty());
    }

    void silentListenerNeverAnswers()
    {
        Client c;
        // 500 ms timeout. The handshake never completes, and unlike the untrusted rows, no SSL
        // error is recorded.
        QVERIFY(!c.connect(servers, servers.silentPort, QStringLiteral("mail.rurido.test"), 500));
        QVERIFY(c.socket.sslHandshakeErrors().isEmpty());
    }

    void login_data()
    {
        QTest::addColumn<bool>("noMoveEndpoint");
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("wrongPassword");
        QTest::newRow("plain password") << false << "alice@rurido.test" << false;
        QTest::newRow("quote, backslash, non-ASCII") << false << "erin@rurido.test" << false;
        QTest::newRow("wrong password") << false << "alice@rurido.test" << true;
        QTest::newRow("endpoint without MOVE") << true << "carol@otro.test" << false;
    }

    void login()
    {
        QFETCH(bool, noMoveEndpoint);
        QFETCH(QString, user);
        QFETCH(bool, wrongPassword);
        // The wrong password is the right one with "x" appended.
        const QString password = servers.user(user).password + (wrongPassword ? QStringLiteral("x") : QString());
        QVERIFY(!password.isEmpty());
        Client c;
        QVERIFY(c.connect(servers, noMoveEndpoint ? servers.imapNoMovePort : servers.imapPort,
                          QStringLiteral("mail.rurido.test")));
        // Reads and discards the greeting before sending.
        c.line();
        c.send(literalLogin(user, password));
        const QByteArray reply = c.untilTagged("a");
        QVERIFY2(reply.startsWith(wrongPassword ? "a NO " : "a OK "), reply.constData());
        if (wrongPassword)
            return;
        // The capabilities come in the response code of the tagged OK. " MOVE " is matched with
        // its spaces so that only the whole word counts, and it must appear exactly when the
        // endpoint supports MOVE.
        QVERIFY(reply.contains("[CAPABILITY IMAP4rev1 "));
        QCOMPARE(reply.contains(" MOVE "), !noMoveEndpoint);
        QVERIFY(reply.contains(" UIDPLUS "));
    }

    void seedThenList()
    {
        const QString user = QStringLiteral("alice@rurido.test");
        // A nested folder name with a slash and a non-ASCII letter.
        const QString folder = QStringLiteral("Proyectos/Año 2026");
        QVERIFY2(servers.reset(user), qPrintable(servers.lastError()));
        QVERIFY2(servers.seed(user, folder, 3), qPrintable(servers.lastError()));
        testsupport::SeedOptions options;
        options.seen = true;
        options.attachments = true;
        options.subjectPrefix = QStringLiteral("Later");
        QVERIFY2(servers.seed(user, folder, 2, options), qPrintable(servers.lastError()));
        const auto listed = servers.list(user, folder);
        QVERIFY2(listed, qPrintable(servers.lastError()));
        QCOMPARE(subjectsOf(*listed), QStringList({"Test message 1", "Test message 2", "Test message 3",
                                                   "Later 1", "Later 2"}));
        // Seeding appends in order, so UIDs run 1..5 alongside the subjects. The first batch has
        // no flags; the second, seeded with seen set, has \Seen.
        for (int i = 0; i < listed->size(); ++i)
            QCOMPARE(listed->at(i).uid, quint32(i + 1));
        QCOMPARE(listed->at(0).flags, QStringList());
        QCOMPARE(listed->at(4).flags, QStringList({"\\Seen"}));

        // Removing the second message leaves the other four in order.
        QVERIFY(servers.expungeOther(user, folder, 2));
        QCOMPARE(subjectsOf(*servers.list(user, folder)),
                 QStringList({"Test message 1", "Test message 3", "Later 1", "Later 2"}));
        QVERIFY(servers.reset(user));
        // After the reset the folder is gone, so list() returns an empty optional, while INBOX
        // exists and is empty.
        QVERIFY(!servers.list(user, folder));  // a reset account has no such folder
        QCOMPARE(servers.list(user, QStringLiteral("INBOX"))->size(), 0);
    }

    void deliverAndAppendArrive()
    {
        const QString user = QStringLiteral("bob@rurido.test");
        QVERIFY(servers.reset(user));
        // The subject is an RFC 2047 encoded word, and list() returns it decoded as "Señal".
        QVERIFY2(servers.deliver(user, message("=?UTF-8?Q?Se=C3=B1al?=")), qPrintable(servers.lastError()));
        // Appends to Archive with two flags and an internal date. In the freshly reset account its
        // UID is 1.
        const auto uid = servers.append(user, QStringLiteral("Archive"), message("Kept"),
                                        {QStringLiteral("\\Seen"), QStringLiteral("\\Flagged")},
                                        QStringLiteral("2026-12-05T10:00:00+01:00"));
        QVERIFY2(uid, qPrintable(servers.lastError()));
        QCOMPARE(*uid, 1u);
        QCOMPARE(subjectsOf(*servers.list(user, QStringLiteral("INBOX"))), QStringList({u"Señal"_qs}));
        const auto archived = servers.list(user, QStringLiteral("Archive"));
        QCOMPARE(archived->size(), 1);
        // The flags come back as "\Flagged", "\Seen", not in the order passed to append.
        QCOMPARE(archived->first().flags, QStringList({"\\Flagged", "\\Seen"}));
        // Delivery to an address that has no account fails.
        QVERIFY(!servers.deliver(QStringLiteral("nobody@rurido.test"), message("Lost")));
    }

    void noSpecialFoldersUser()
    {
        const testsupport::TestUser user = servers.userTagged(QStringLiteral("no-special-folders"));
        QVERIFY(!user.email.isEmpty());
        Client c;
        QVERIFY(c.connect(servers, servers.imapPort, QStringLiteral("mail.rurido.test")));
        c.line();
        // LOGIN and LIST are sent together, and the two tagged answers are read in order, a then
        // b.
        c.send(literalLogin(user.email, user.password) + "b LIST \"\" \"*\"\r\n");
        QVERIFY(c.untilTagged("a").startsWith("a OK"));
        const QByteArray listed = c.untilTagged("b");
        QVERIFY(listed.contains(" INBOX\r\n"));
        // Only INBOX is expected: no \Sent attribute and no Trash or Archive name anywhere in the
        // LIST output.
        QVERIFY2(!listed.contains("\\Sent") && !listed.contains("Trash") && !listed.contains("Archive"),
                 listed.constData());
    }

    void smtpsDeliversByLmtp()
    {
        const QString recipient = QStringLiteral("carol@otro.test");
        QVERIFY(servers.reset(recipient));
        const testsupport::TestUser sender = servers.user(QStringLiteral("erin@rurido.test"));
        Client c;
        QVERIFY(c.connect(servers, servers.smtpPort, QStringLiteral("mail.rurido.test")));
        QVERIFY(c.line().startsWith("220 "));
        // Reads replies the same way as submit(): lines with '-' after the code are followed by
        // more and are skipped.
        auto command = [&c](const QByteArray &bytes) {
            c.send(bytes + "\r\n");
            QByteArray l;
            do
                l = c.line();
            while (l.size() > 3 && l.at(3) == '-');
            return l.left(3);
        };
        QCOMPARE(command("EHLO rurido.local"), "250");
        const QByteArray plain = '\0' + sender.email.toUtf8() + '\0' + sender.password.toUtf8();
        QCOMPARE(command("AUTH PLAIN " + plain.toBase64()), "235");
        QCOMPARE(command("MAIL FROM:<erin@rurido.test>"), "250");
        QCOMPARE(command("RCPT TO:<carol@otro.test>"), "250");
        // The unknown local recipient is refused with 550, while carol, accepted before, keeps the
        // transaction going.
        QCOMPARE(command("RCPT TO:<ghost@rurido.test>"), "550");
        QCOMPARE(command("DATA"), "354");
        // The body gains a line that starts with a dot, sent doubled as SMTP requires. The final
        // "." ends the data, and the server answers 250.
        QCOMPARE(command(message("Sent through SMTPS") + "..dot-stuffed line\r\n."), "250");
        command("QUIT");
        // The message reached carol's INBOX on the IMAP side.
        QCOMPARE(subjectsOf(*servers.list(recipient, QStringLiteral("INBOX"))), QStringList({"Sent through SMTPS"}));
    }

    void proxyCutsFetch()
    {
        const QString user = QStringLiteral("dave@rurido.test");
        QVERIFY(servers.reset(user));
        testsupport::SeedOptions options;
        options.sizeMix = true;
        QVERIFY(servers.seed(user, QStringLiteral("INBOX"), 3, options));  // message 3 is ~16 KB
        Client c;
        QVERIFY(c.connect(servers, servers.proxyPort, QStringLiteral("mail.rurido.test")));
        c.line();
        c.send(literalLogin(user, servers.user(user).password) + "b SELECT INBOX\r\n");
        QVERIFY(c.untilTagged("a").startsWith("a OK"));
        QVERIFY(!c.untilTagged("b").isEmpty());
        // After this the client receives exactly 1000 bytes of the fetch answer, and then the
        // connection closes, as the checks below show.
        QVERIFY2(servers.proxyCut(1000), qPrintable(servers.lastError()));
        c.send("c UID FETCH 3 BODY.PEEK[]\r\n");
        const QByteArray got = c.readAllUntilClosed();
        QCOMPARE(got.size(), 1000);
        // Either sequence number is accepted in the untagged FETCH line. What is checked is UID 3
        // and a literal body cut off well short of its size.
        QVERIFY(got.startsWith("* 1 FETCH (UID 3 BODY[] {") || got.startsWith("* 3 FETCH (UID 3 BODY[] {"));
        QCOMPARE(c.socket.state(), QAbstractSocket::UnconnectedState);

        // The cut was for one connection only.
        Client again;
        QVERIFY(again.connect(servers, servers.proxyPort, QStringLiteral("mail.rurido.test")));
        again.line();
        // EXAMINE opens the folder read-only, and the full fetch completes with its tagged OK.
        again.send(literalLogin(user, servers.user(user).password) + "b EXAMINE INBOX\r\nc UID FETCH 3 BODY.PEEK[]\r\n");
        QVERIFY(again.untilTagged("c").contains("\r\nc OK "));
    }

    // Cut on a command: the server acts on it, its answer never comes, and only that
    // connection goes.
    void proxyCutsTheAnswerToACommand()
    {
        const QString user = QStringLiteral("dave@rurido.test");
        QVERIFY(servers.reset(user));
        QVERIFY(servers.seed(user, QStringLiteral("INBOX"), 2));
        // Opened before the cut is armed, and used after it to show that the proxy drops only the
        // connection that sent the command.
        Client other;
        QVERIFY(other.connect(servers, servers.proxyPort, QStringLiteral("mail.rurido.test")));
        other.line();
        Client c;
        QVERIFY(c.connect(servers, servers.proxyPort, QStringLiteral("mail.rurido.test")));
        c.line();
        c.send(literalLogin(user, servers.user(user).password) + "b SELECT INBOX\r\n");
        QVERIFY(c.untilTagged("a").startsWith("a OK"));
        QVERIFY(!c.untilTagged("b").isEmpty());
        // Armed for UID STORE. The NOOP after it is still answered, while the STORE gets no answer
        // at all and its connection closes.
        QVERIFY2(servers.proxyCutOn(QStringLiteral("UID STORE"), 0), qPrintable(servers.lastError()));
        c.send("c NOOP\r\n");
        QVERIFY(c.untilTagged("c").contains("c OK"));
        c.send("d UID STORE 2 +FLAGS (\\Seen)\r\n");
        QCOMPARE(c.readAllUntilClosed(), QByteArray());
        QCOMPARE(c.socket.state(), QAbstractSocket::UnconnectedState);
        // The server still applied the flag to the second message; QTRY allows the change to show
        // up a little later.
        QTRY_COMPARE(servers.list(user, QStringLiteral("INBOX"))->at(1).flags, QStringList{"\\Seen"});
        other.send(literalLogin(user, servers.user(user).password));
        QVERIFY(other.untilTagged("a").startsWith("a OK"));
    }

    void proxyStallDelaysWithoutLoss()
    {
        // Started before the stall and the connect, so the elapsed time covers the whole wait for
        // the greeting.
        QElapsedTimer clock;
        clock.start();
        QVERIFY2(servers.proxyStall(3), qPrintable(servers.lastError()));
        Client c;
        QVERIFY(c.connect(servers, servers.proxyPort, QStringLiteral("mail.rurido.test")));
        // line() gets 15 s, well above the wait expected here. The greeting must still arrive
        // whole, after at least 2.5 s.
        QVERIFY(c.line(15000).startsWith("* OK "));
        QVERIFY2(clock.elapsed() >= 2500, qPrintable(QString::number(clock.elapsed())));
    }

    void smtpFaults_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("login");
        QTest::addColumn<bool>("greeted");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("delivered");
        // down: no greeting. cut-before: greeted, but no reply to the final dot and nothing
        // delivered. cut-after: no reply, yet the message is delivered. A login limits the fault
        // to that sender: it applies to erin, but not when bob is named, so erin's submission then
        // gets 250.
        QTest::newRow("down") << "down" << QString() << false << QByteArray() << false;
        QTest::newRow("cut before") << "cut-before" << QString() << true << QByteArray() << false;
        QTest::newRow("cut after") << "cut-after" << QString() << true << QByteArray() << true;
        QTest::newRow("cut after, of the sender") << "cut-after" << "erin@rurido.test" << true << QByteArray() << true;
        QTest::newRow("cut of another sender") << "cut-before" << "bob@rurido.test" << true << QByteArray("250") << true;
    }

    void smtpFaults()
    {
        QFETCH(QString, mode);
        QFETCH(QString, login);
        QFETCH(bool, greeted);
        QFETCH(QByteArray, reply);
        QFETCH(bool, delivered);
        const QString recipient = QStringLiteral("carol@otro.test");
        QVERIFY(servers.reset(recipient));
        // The fault is cleared right after the submission, before any check that could end the
        // test early, so a failed row still leaves SMTP working for the next one.
        QVERIFY2(servers.smtpFault(mode, login), qPrintable(servers.lastError()));
        bool wasGreeted = false;
        const QByteArray got = submit(servers, "Under a fault", &wasGreeted);
        QVERIFY(servers.smtpFault(QStringLiteral("off")));
        QCOMPARE(wasGreeted, greeted);
        QCOMPARE(got, reply);
        // carol was reset first, so her INBOX holds one message exactly when this submission was
        // delivered.
        QCOMPARE(servers.list(recipient, QStringLiteral("INBOX"))->size(), delivered ? 1 : 0);
        // Cleared: the next one goes through.
        QCOMPARE(submit(servers, "After it", &wasGreeted), QByteArray("250"));
    }
};

QTEST_GUILESS_MAIN(TestServersFixture)
#include "test_servers.moc"
