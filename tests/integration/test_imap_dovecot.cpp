// The IMAP client against the real private Dovecot: effects on the server, not bytes.

#include <QtTest>

#include "async_test.h"
#include "test_servers.h"
#include "mailproto/endpoints.h"
#include "mailproto/errors.h"
#include "mailproto/imap_client.h"

using namespace mailproto;
using namespace std::chrono_literals;
using testsupport::await;
using testsupport::errorOf;

using testsupport::isA;

namespace {

// The account init resets before each case; the seeding and most sign-ins here use it.
const QString kAlice = QStringLiteral("alice@rurido.test");


// Returns a default Folder when no path matches, so the role checks below fail on a missing folder
// instead of reading an absent element.
Folder named(const QList<Folder> &folders, const QString &path)
{
    for (const Folder &f : folders)
        if (f.path == path)
            return f;
    return {};
}

// Fetches only UID and FLAGS for one UID of the currently selected folder; the "<missing>"
// sentinel makes a contains check fail visibly when that UID is not there.
QStringList flagsOf(ImapClient &client, qint64 uid)
{
    const auto got = await(client.uidFetch({uid}, "(UID FLAGS)", 15s));
    return got.isEmpty() ? QStringList{"<missing>"} : got.first().flags;
}

}  // namespace

class TestImapDovecot : public QObject {
    Q_OBJECT

    testsupport::TestServers servers;

    std::unique_ptr<ImapClient> signedIn(const QString &email, quint16 port = 0)
    {
        // The environment is applied before the client is built from the email's guessed host;
        // callers pass a port only for the listener without MOVE.
        servers.applyEnvironment(port);
        auto client = std::make_unique<ImapClient>(imapEndpoint(guessMailHost(email)));
        await(client->connectToServer(15s));
        await(client->login(email, servers.user(email).password, 15s));
        return client;
    }

private Q_SLOTS:
    void initTestCase()
    {
        servers = testsupport::TestServers::load();
        QVERIFY2(servers.isValid(), qPrintable(servers.lastError()));
    }

    void init() { QVERIFY2(servers.reset(kAlice), qPrintable(servers.lastError())); }

    void signIn_data()
    {
        QTest::addColumn<QString>("email");
        QTest::newRow("plain password") << kAlice;
        // Calls servers inside a _data function, which QtTest runs after initTestCase has loaded
        // it.
        QTest::newRow("quote, backslash, non-ASCII") << servers.userTagged("special-password").email;
    }
    void signIn()
    {
        QFETCH(QString, email);
        QVERIFY(!email.isEmpty());
        auto client = signedIn(email);
        QVERIFY(client->isConnected());
        // The main listener must offer MOVE and UIDPLUS; moveToTrash relies on the second for the
        // UIDs it compares.
        QVERIFY(client->hasCapability("MOVE"));
        QVERIFY(client->hasCapability("UIDPLUS"));
        await(client->logout(15s));
        QVERIFY(!client->isConnected());
    }

    void wrongPassword()
    {
        servers.applyEnvironment();
        ImapClient client(imapEndpoint(guessMailHost(kAlice)));
        await(client.connectToServer(15s));
        QVERIFY(isA<CommandFailed>(errorOf(client.login(kAlice, "not the password", 15s))));
        // A refused login is a failed command, not a dropped connection, so the session stays
        // open.
        QVERIFY(client.isConnected());
    }

    void otherAuthorityRefused()
    {
        servers.applyEnvironment(servers.otherCaPort);
        ImapClient client(imapEndpoint(guessMailHost(kAlice)));
        // A certificate from another authority fails the connection itself, reported as
        // ConnectionError.
        QVERIFY(isA<ConnectionError>(errorOf(client.connectToServer(15s))));
        QVERIFY(!client.isConnected());
    }

    void silentListenerHitsDeadline()
    {
        servers.applyEnvironment(servers.silentPort);
        ImapClient client(imapEndpoint(guessMailHost(kAlice)));
        // The silent listener never greets, so the 500 ms deadline expires with TimeoutError.
        QVERIFY(isA<TimeoutError>(errorOf(client.connectToServer(500ms))));
        QVERIFY(!client.isConnected());
    }

    void listWithRoles()
    {
        auto client = signedIn(kAlice);
        const QList<Folder> folders = await(client->listFolders(15s));
        QVERIFY(named(folders, "INBOX").isInbox);
        QVERIFY(named(folders, "Sent").isSent);
        QVERIFY(named(folders, "Drafts").isDrafts);
        QVERIFY(named(folders, "Trash").isTrash);
        QVERIFY(named(folders, "Junk").isJunk);
        QVERIFY(named(folders, "Archive").isArchive);
        for (const Folder &f : folders)
            QCOMPARE(int(f.isInbox) + f.isSent + f.isDrafts + f.isTrash + f.isJunk + f.isArchive, 1);
        QCOMPARE(await(client->selectInbox(folders, 15s)).path, QString("INBOX"));
    }

    // 95 messages: pages of 40, 40 and 15, oldest first, and none of them marked read.
    void selectAndFetchPages()
    {
        testsupport::SeedOptions mixed;
        mixed.sizeMix = true;
        QVERIFY(servers.seed(kAlice, "INBOX", 95, mixed));
        auto client = signedIn(kAlice);
        const Folder inbox = await(client->selectInbox(await(client->listFolders(15s)), 15s));
        QCOMPARE(inbox.messageCount, 95);
        // A freshly seeded folder numbers its messages from UID 1, so 95 messages leave uidNext at
        // 96.
        QCOMPARE(inbox.uidNext, std::optional<qint64>(96));
        QVERIFY(inbox.uidValidity);

        // Sequence ranges, newest page first: 56 to the end is 56..95, forty messages; 16..55 is
        // forty more and 1..15 the last fifteen.
        const auto page1 = await(client->fetchRange(56, std::nullopt, 15s));
        const auto page2 = await(client->fetchRange(16, 55, 15s));
        const auto page3 = await(client->fetchRange(1, 15, 15s));
        QCOMPARE(page1.size(), 40);
        QCOMPARE(page2.size(), 40);
        QCOMPARE(page3.size(), 15);
        for (int i = 0; i < 40; ++i)
            QCOMPARE(page1[i].seq, 56 + i);
        QCOMPARE(page1.last().uid, std::optional<qint64>(95));
        QVERIFY(page1.last().raw.contains("Subject: Test message 95"));
        // size equals the raw length, so each message was fetched whole.
        QCOMPARE(page1.last().size, page1.last().raw.size());
        QCOMPARE(page3.first().uid, std::optional<qint64>(1));
        QVERIFY(!page3.first().flags.contains("\\Seen"));

        const auto listed = servers.list(kAlice, "INBOX");
        QVERIFY(listed);
        // Checked on the server too: fetching set \Seen on none of the 95.
        for (const auto &m : *listed)
            QVERIFY(!m.flags.contains("\\Seen"));
    }

    void emptyFolderAndNewMail()
    {
        auto client = signedIn(kAlice);
        const QList<Folder> folders = await(client->listFolders(15s));
        await(client->selectInbox(folders, 15s));
        // An empty selected folder yields an empty list, not an error.
        QVERIFY(await(client->fetchRange(1, std::nullopt, 15s)).isEmpty());
        QVERIFY(servers.seed(kAlice, "INBOX", 2));
        // Messages seeded after the SELECT show up on the same session, and messageCount follows
        // them.
        const auto arrived = await(client->fetchRange(1, std::nullopt, 15s));
        QCOMPARE(arrived.size(), 2);
        QCOMPARE(client->messageCount(), 2);
    }

    void storeFlags()
    {
        QVERIFY(servers.seed(kAlice, "INBOX", 3));
        auto client = signedIn(kAlice);
        await(client->selectInbox(await(client->listFolders(15s)), 15s));
        await(client->uidStore({2, 3}, FlagChange::Add, {"\\Seen"}, 15s));
        QVERIFY(flagsOf(*client, 2).contains("\\Seen"));
        await(client->uidStore({2}, FlagChange::Remove, {"\\Seen"}, 15s));
        QVERIFY(!flagsOf(*client, 2).contains("\\Seen"));
        // UID 3 keeps \Seen, so Remove touched only the UID it was given.
        QVERIFY(flagsOf(*client, 3).contains("\\Seen"));
    }

    // UID MOVE where offered; on the endpoint without MOVE, COPY and \Deleted, and the
    // source message goes at the next CLOSE.
    void moveToTrash_data()
    {
        QTest::addColumn<bool>("withMove");
        QTest::newRow("MOVE") << true;
        QTest::newRow("COPY fallback") << false;
    }
    void moveToTrash()
    {
        QFETCH(bool, withMove);
        QVERIFY(servers.seed(kAlice, "INBOX", 3));
        // The row without MOVE signs in on the listener that does not offer it, so uidMove has to
        // fall back.
        auto client = signedIn(kAlice, withMove ? 0 : servers.imapNoMovePort);
        QCOMPARE(client->hasCapability("MOVE"), withMove);
        const QList<Folder> folders = await(client->listFolders(15s));
        const Folder inbox = await(client->selectInbox(folders, 15s));
        // The result carries UIDPLUS data: the source UID and the UID the message received in
        // Trash.
        const auto copied = await(client->uidMove({2}, named(folders, "Trash"), 15s));
        QVERIFY(copied);
        QCOMPARE(copied->sourceUids, QList<qint64>{2});
        QCOMPARE(copied->destinationUids.size(), 1);

        auto inInbox = servers.list(kAlice, "INBOX");
        QVERIFY(inInbox);
        if (withMove) {
            QCOMPARE(inInbox->size(), 2);
        } else {
            // Without MOVE the source stays in INBOX, marked \Deleted, until a CLOSE.
            QCOMPARE(inInbox->size(), 3);
            QVERIFY(flagsOf(*client, 2).contains("\\Deleted"));
        }
        // Selecting Trash closes INBOX first, which expunges the flagged source in the fallback
        // row.
        const Folder trash = await(client->selectFolder(named(folders, "Trash"), 15s));
        QCOMPARE(trash.messageCount, 1);
        QCOMPARE(servers.list(kAlice, "INBOX")->size(), 2);  // the CLOSE removed the flagged copy
        // The destination UID the client reported is the one the server gave the copy.
        QCOMPARE(servers.list(kAlice, "Trash")->first().uid, quint32(copied->destinationUids.first()));
        QCOMPARE(await(client->selectFolder(inbox, 15s)).messageCount, 2);
    }

    void emptyJunk()
    {
        QVERIFY(servers.seed(kAlice, "Junk", 5));
        auto client = signedIn(kAlice);
        const QList<Folder> folders = await(client->listFolders(15s));
        const Folder junk = await(client->selectFolder(named(folders, "Junk"), 15s));
        QCOMPARE(junk.messageCount, 5);
        // Deletes every message of the selected folder for good: Junk ends empty and nothing
        // reaches Trash.
        await(client->deleteAllMessages(15s));
        QCOMPARE(client->messageCount(), 0);
        QCOMPARE(servers.list(kAlice, "Junk")->size(), 0);
        QCOMPARE(servers.list(kAlice, "Trash")->size(), 0);
        await(client->deleteAllMessages(15s));  // already empty: no error
    }

    void appendSentCopy()
    {
        auto client = signedIn(kAlice);
        const QList<Folder> folders = await(client->listFolders(15s));
        // The subject is an encoded word; the server listing below must show it decoded as
        // "Señal".
        const QByteArray message = "From: alice@rurido.test\r\nTo: bob@rurido.test\r\n"
                                   "Subject: =?utf-8?q?Se=C3=B1al?=\r\n\r\nHola\r\n";
        // Appended flagged \Seen; the result gives the new UID and the folder's UIDVALIDITY.
        const auto appended = await(client->append(named(folders, "Sent"), message, {"\\Seen"}, 15s));
        QVERIFY(appended);
        const auto sent = servers.list(kAlice, "Sent");
        QVERIFY(sent);
        QCOMPARE(sent->size(), 1);
        QCOMPARE(sent->first().uid, quint32(appended->uid));
        QVERIFY(sent->first().flags.contains("\\Seen"));
        QCOMPARE(sent->first().subject, QString("Señal"));
        const Folder box = await(client->selectFolder(named(folders, "Sent"), 15s));
        // The UIDVALIDITY reported by APPEND matches the one SELECT reports for Sent.
        QCOMPARE(box.uidValidity, std::optional<qint64>(appended->uidValidity));
        // Fetching it back gives the appended bytes unchanged.
        QCOMPARE(await(client->fetchRange(1, std::nullopt, 15s)).first().raw, message);
    }
};

QTEST_GUILESS_MAIN(TestImapDovecot)
#include "test_imap_dovecot.moc"
