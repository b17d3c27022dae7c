// MailService against the private Dovecot and SMTPS servers: sign-in, paging, message
// actions, sending and new-mail polling, with the sentences the user reads.

#include <QtTest>

#include "async_test.h"
#include "test_servers.h"
#include "mailproto/errors.h"
#include "mailproto/smtp_client.h"
#include "services/mail_service.h"
#include "services/sentences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

using mailproto::Folder;
using mailproto::ReceivedMessage;
using testsupport::await;
using testsupport::errorOf;

using testsupport::isA;

namespace {

const QString kAlice = QStringLiteral("alice@rurido.test");
// Recipient account; cases that send reset it first so its INBOX holds only their messages.
const QString kBob = QStringLiteral("bob@rurido.test");
// An account with no Trash, Archive or Sent folder, reset only by the cases that use it.
const QString kFrank = QStringLiteral("frank@example.test");
// The text every operation reports when the service holds no session.
const QString kNoSession = QStringLiteral("No hay una sesión de correo activa.");


// Searches the service's current mailbox list; a default Folder comes back when the path is
// absent, as after disconnect.
Folder folderAt(const MailService &service, const QString &path)
{
    for (const Folder &f : service.mailboxes())
        if (f.path == path)
            return f;
    return {};
}

QStringList subjectsOf(const QList<ReceivedMessage> &messages)
{
    QStringList out;
    for (const ReceivedMessage &m : messages)
        out.append(m.subject.value_or(QStringLiteral("<none>")));
    return out;
}

QStringList subjectsOf(const std::optional<QList<testsupport::ListedMessage>> &listed)
{
    QStringList out;
    if (!listed)
        return {QStringLiteral("<no folder>")};
    for (const auto &m : *listed)
        out.append(m.subject);
    return out;
}

// Inclusive at both ends: numbered("Test message", 56, 95) yields forty entries, "Test message 56"
// to "Test message 95".
QStringList numbered(const QString &prefix, int from, int to)
{
    QStringList out;
    for (int i = from; i <= to; ++i)
        out.append(prefix + QLatin1Char(' ') + QString::number(i));
    return out;
}

QByteArray plainMessage(const QString &subject)
{
    return "From: Remitente <remitente@otro.test>\r\nTo: alice@rurido.test\r\nSubject: " + subject.toUtf8()
        + "\r\nDate: Tue, 15 Dec 2026 08:00:00 +0100\r\nMessage-ID: <" + subject.toUtf8().toHex()
        + "@otro.test>\r\n\r\nCuerpo.\r\n";
}

QByteArray lastSpooled(const QString &spool)
{
    // Sorted by name, the last taken as the latest; an empty spool or unreadable file gives empty
    // bytes, on which every contains check fails.
    const QStringList files = QDir(spool).entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
    if (files.isEmpty())
        return {};
    QFile file(spool + u'/' + files.last());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The envelope of the last message the SMTPS server accepted.
QJsonObject lastEnvelope(const QString &spool)
{
    const QStringList files = QDir(spool).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    if (files.isEmpty())
        return {};
    QFile file(spool + u'/' + files.last());
    // A file that does not parse as a JSON object yields an empty object.
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// Collects what a polling service reports.
struct Reports {
    QStringList subjects;
    MailService::NewMessageCallback callback()
    {
        // The callback captures this, so the Reports must outlive every check given it; a message
        // without subject is recorded as an empty string.
        return [this](const ReceivedMessage &m) { subjects.append(m.subject.value_or(QString())); };
    }
};

}  // namespace

class TestMailService : public QObject {
    Q_OBJECT

    testsupport::TestServers servers;

    // Owned as the program owns it: requests keep their service alive until they end.
    std::shared_ptr<MailService> connected(const QString &email, quint16 imapPort = 0)
    {
        // Applied first, so the sign-in goes to the chosen IMAP port; 0 is passed by the cases
        // that use the default listener.
        servers.applyEnvironment(imapPort);
        auto service = std::make_shared<MailService>();
        // A failed sign-in is logged with its user-facing text and yields nullptr, which the
        // caller's QVERIFY(service) then rejects.
        const auto error = errorOf(service->connect(email, servers.user(email).password));
        if (error)
            qWarning("connect failed: %s", qPrintable(errorText(error)));
        return error ? nullptr : std::move(service);
    }

    QStringList flagsOf(const QString &user, const QString &folder, quint32 uid)
    {
        // Reads flags from the server's own listing, not through the service, so what the service
        // changed on the server is what gets checked.
        const auto listed = servers.list(user, folder);
        if (listed)
            for (const auto &m : *listed)
                if (m.uid == uid)
                    return m.flags;
        // A missing folder or UID gives the "<missing>" sentinel, which matches no expected flag
        // list.
        return {QStringLiteral("<missing>")};
    }

private Q_SLOTS:
    void initTestCase()
    {
        servers = testsupport::TestServers::load();
        QVERIFY2(servers.isValid(), qPrintable(servers.lastError()));
    }

    // Alice is in every test; the others are reset by the tests that use them.
    void init()
    {
        QVERIFY2(servers.reset(kAlice), qPrintable(servers.lastError()));
        // Restores the default endpoints, undoing a port a previous case chose through
        // applyEnvironment.
        servers.applyEnvironment();
    }

    // The proxy is switched off after each case so a cut or stall does not carry into the next
    // one.
    void cleanup() { servers.proxyOff(); }

    // --- connection ------------------------------------------------------------------

    void signInAndOut()
    {
        auto service = connected(kAlice);
        QVERIFY(service);
        QVERIFY(service->isConnected());
        // A successful connect leaves INBOX selected and the mailbox list loaded with its roles.
        QVERIFY(service->selectedMailbox());
        QVERIFY(service->selectedMailbox()->isInbox);
        QVERIFY(folderAt(*service, QStringLiteral("Sent")).isSent);
        QVERIFY(folderAt(*service, QStringLiteral("Trash")).isTrash);
        QVERIFY(folderAt(*service, QStringLiteral("Archive")).isArchive);

        await(service->disconnect());
        QVERIFY(!service->isConnected());
        // disconnect clears both the mailbox list and the selection.
        QVERIFY(service->mailboxes().isEmpty());
        QVERIFY(!service->selectedMailbox());
        await(service->disconnect());  // a second time is harmless

        MailService never;
        // A service that never connected also disconnects without error.
        QVERIFY(!errorOf(never.disconnect()));
        QVERIFY(never.mailboxes().isEmpty());
    }

    void wrongPasswordNamesHostTwice()
    {
        MailService service;
        // The domain is written in mixed case; the expected sentence names the host in lower case,
        // mail.rurido.test, twice.
        const auto error = errorOf(service.connect(QStringLiteral("alice@RURIDO.Test"), QStringLiteral("wrong")));
        QVERIFY(isA<MailConnectionException>(error));
        QCOMPARE(errorText(error),
                 QStringLiteral("No se pudo conectar a mail.rurido.test. Revisa el correo y la contraseña, o "
                                "que el servidor de correo de ese dominio sea mail.rurido.test."));
        QVERIFY(!service.isConnected());
    }

    void silentServerTimesOut()
    {
        servers.applyEnvironment(servers.silentPort);
        MailService service;
        // The silent listener never answers, so connect ends in the time-out sentence rather than
        // the wrong-password one.
        const auto error = errorOf(service.connect(QStringLiteral("alice@Rurido.TEST"), QStringLiteral("x")));
        QCOMPARE(errorText(error),
                 QStringLiteral("El servidor mail.rurido.test no respondió a tiempo. Revisa tu conexión a "
                                "internet e intenta de nuevo."));
        QVERIFY(!service.isConnected());
    }

    void everyOperationNeedsASession()
    {
        MailService service;
        // A failed connect leaves no session, the state every call below meets.
        QVERIFY(errorOf(service.connect(kAlice, QStringLiteral("wrong"))));
        Folder inbox;
        // Folders are built by hand because the service has no mailbox list to take them from.
        inbox.name = inbox.path = QStringLiteral("INBOX");
        inbox.rawPath = "INBOX";
        inbox.isInbox = true;
        Folder trash = inbox;
        trash.name = trash.path = QStringLiteral("Trash");
        trash.rawPath = "Trash";

        const QList<std::pair<const char *, std::exception_ptr>> errors{
            {"fetchFolder", errorOf(service.fetchFolder(inbox))},
            {"deleteMessage", errorOf(service.deleteMessage(inbox, 1))},
            {"moveMessageTo", errorOf(service.moveMessageTo(inbox, 1, trash))},
            {"setSeen", errorOf(service.setSeen(inbox, 1, true))},
            {"emptyFolder", errorOf(service.emptyFolder(trash))},
            {"send", errorOf(service.send(QStringLiteral("b"), kAlice, QStringLiteral("s"), kBob))},
        };
        for (const auto &[name, error] : errors) {
            // The operation's name is the failure message, so a failing check tells which call did
            // not report the missing session.
            QVERIFY2(isA<MailConnectionException>(error), name);
            QCOMPARE(errorText(error), kNoSession);
        }
        // The archive folder is looked for first: without any folder that is the answer.
        QCOMPARE(errorText(errorOf(service.archiveMessage(inbox, 1))),
                 QStringLiteral("Esta cuenta no tiene una carpeta de Archivo."));

        // Polling without a session does nothing and never fails.
        Reports reports;
        // Starting and a direct check both complete without error and learn no UID.
        QVERIFY(!errorOf(service.startLiveUpdates(reports.callback())));
        QVERIFY(!errorOf(service._checkForNewMail(reports.callback())));
        QVERIFY(!service.lastSeenUid());
    }

    // --- folders and messages -------------------------------------------------------------

    void pagesOfFortyOldestFirst()
    {
        testsupport::SeedOptions options;
        options.sizeMix = true;
        QVERIFY2(servers.seed(kAlice, QStringLiteral("INBOX"), 95, options), qPrintable(servers.lastError()));
        auto service = connected(kAlice);
        QVERIFY(service);
        const Folder inbox = folderAt(*service, QStringLiteral("INBOX"));

        // The first page is the newest forty, UIDs 56 to 95, listed oldest first.
        const FolderPage first = await(service->fetchFolder(inbox));
        QCOMPARE(first.folder.messageCount, 95);
        QCOMPARE(first.folder.uidNext, 96);
        QCOMPARE(service->selectedMailbox()->path, QStringLiteral("INBOX"));
        QCOMPARE(subjectsOf(first.messages), numbered(QStringLiteral("Test message"), 56, 95));
        // With UIDs numbered from 1 in a fresh folder, the oldest of the newest forty has UID 56.
        QCOMPARE(first.messages.first().uid, 56);
        QVERIFY(first.messages.first().size > 0);
        // An empty flag list: nothing fetched was marked read.
        QCOMPARE(first.messages.last().flags, QStringList());

        // Older pages by UID: the forty just below the oldest listed.
        const FolderPage second = await(service->fetchOlder(inbox, 56));
        // Below UID 56 come UIDs 16..55, forty messages.
        QCOMPARE(subjectsOf(second.messages), numbered(QStringLiteral("Test message"), 16, 55));
        QCOMPARE(second.messages.first().uid, 16);
        // Below 16 only fifteen remain, 1..15; below 1 nothing, so that page is empty rather than
        // an error.
        const FolderPage last = await(service->fetchOlder(inbox, 16));
        QCOMPARE(subjectsOf(last.messages), numbered(QStringLiteral("Test message"), 1, 15));
        QVERIFY(await(service->fetchOlder(inbox, 1)).messages.isEmpty());

        // Fetching leaves every message unread on the server.
        const auto inboxListed = servers.list(kAlice, QStringLiteral("INBOX"));
        QVERIFY(inboxListed);
        for (const auto &m : *inboxListed)
            QVERIFY2(!m.flags.contains(QStringLiteral("\\Seen")), qPrintable(m.subject));

        // Another folder: the selection follows, and an empty folder gives an empty page.
        const FolderPage drafts = await(service->fetchFolder(folderAt(*service, QStringLiteral("Drafts"))));
        QVERIFY(drafts.messages.isEmpty());
        QCOMPARE(service->selectedMailbox()->path, QStringLiteral("Drafts"));
    }

    void deleteMovesToTrashOrFlags()
    {
        QVERIFY(servers.seed(kAlice, QStringLiteral("INBOX"), 2));
        // Trash gets its own two messages, UIDs 1 and 2, whose subjects repeat the INBOX ones.
        QVERIFY(servers.seed(kAlice, QStringLiteral("Trash"), 2));
        auto service = connected(kAlice);
        QVERIFY(service);
        const Folder inbox = folderAt(*service, QStringLiteral("INBOX"));
        const Folder trash = folderAt(*service, QStringLiteral("Trash"));

        // Outside the trash: moved there.
        await(service->deleteMessage(inbox, 1));
        QCOMPARE(subjectsOf(servers.list(kAlice, QStringLiteral("INBOX"))), QStringList{"Test message 2"});
        QCOMPARE(subjectsOf(servers.list(kAlice, QStringLiteral("Trash"))),
                 (QStringList{"Test message 1", "Test message 2", "Test message 1"}));

        // Inside the trash: only flagged, removed by the next selection's CLOSE.
        await(service->deleteMessage(trash, 2));
        QCOMPARE(flagsOf(kAlice, QStringLiteral("Trash"), 2), QStringList{"\\Deleted"});
        // An operation in INBOX selects it, closing Trash and expunging the flagged message, so
        // Trash keeps the two "Test message 1".
        await(service->setSeen(inbox, 2, true));
        QCOMPARE(subjectsOf(servers.list(kAlice, QStringLiteral("Trash"))),
                 (QStringList{"Test message 1", "Test message 1"}));

        // No trash folder at all: flagged in place, gone after the next selection.
        QVERIFY(servers.reset(kFrank));
        QVERIFY(servers.seed(kFrank, QStringLiteral("INBOX"), 2));
        auto frank = connected(kFrank);
        QVERIFY(frank);
        const Folder frankInbox = folderAt(*frank, QStringLiteral("INBOX"));
        // Frank has no trash, so the same call flags the message in his INBOX itself.
        await(frank->deleteMessage(frankInbox, 1));
        QCOMPARE(flagsOf(kFrank, QStringLiteral("INBOX"), 1), QStringList{"\\Deleted"});
        // Reselecting INBOX closes it first, removing UID 1.
        await(frank->fetchFolder(frankInbox));
        QCOMPARE(subjectsOf(servers.list(kFrank, QStringLiteral("INBOX"))), QStringList{"Test message 2"});
    }

    void moveAndArchive_data()
    {
        QTest::addColumn<bool>("withMove");
        QTest::newRow("MOVE") << true;
        QTest::newRow("COPY and flag") << false;
    }
    void moveAndArchive()
    {
        QFETCH(bool, withMove);
        QVERIFY(servers.seed(kAlice, QStringLiteral("INBOX"), 3));
        // Junk starts with one message, so the moved message gets Junk UID 2, the value
        // moveMessageTo returns.
        QVERIFY(servers.seed(kAlice, QStringLiteral("Junk"), 1));
        auto service = connected(kAlice, withMove ? 0 : servers.imapNoMovePort);
        QVERIFY(service);
        const Folder inbox = folderAt(*service, QStringLiteral("INBOX"));

        const auto moved = await(service->moveMessageTo(inbox, 2, folderAt(*service, QStringLiteral("Junk"))));
        QCOMPARE(moved, std::optional<qint64>(2));
        const auto archived = await(service->archiveMessage(inbox, 3));
        // Archive starts empty, so the archived message gets UID 1 there.
        QCOMPARE(archived, std::optional<qint64>(1));
        await(service->fetchFolder(inbox));  // CLOSE removes what the fallback only flagged

        // Both rows end the same: only UID 1 left in INBOX, the moved and archived messages in
        // their folders.
        QCOMPARE(subjectsOf(servers.list(kAlice, QStringLiteral("INBOX"))), QStringList{"Test message 1"});
        QCOMPARE(subjectsOf(servers.list(kAlice, QStringLiteral("Junk"))),
                 (QStringList{"Test message 1", "Test message 2"}));
        QCOMPARE(subjectsOf(servers.list(kAlice, QStringLiteral("Archive"))), QStringList{"Test message 3"});
    }

    void archiveWithoutArchiveFolder()
    {
        QVERIFY(servers.reset(kFrank));
        QVERIFY(servers.seed(kFrank, QStringLiteral("INBOX"), 1));
        auto frank = connected(kFrank);
        QVERIFY(frank);
        const auto error = errorOf(frank->archiveMessage(folderAt(*frank, QStringLiteral("INBOX")), 1));
        // The missing archive folder is reported before anything is copied or flagged: the message
        // stays in INBOX with no flags.
        QCOMPARE(errorText(error), QStringLiteral("Esta cuenta no tiene una carpeta de Archivo."));
        const auto listed = servers.list(kFrank, QStringLiteral("INBOX"));
        QCOMPARE(listed->size(), 1);
        QCOMPARE(listed->first().flags, QStringList());
    }

    void setSeenBothWays()
    {
        QVERIFY(servers.seed(kAlice, QStringLiteral("INBOX"), 1));
        auto service = connected(kAlice);
        QVERIFY(service);
        const Folder inbox = folderAt(*service, QStringLiteral("INBOX"));
        await(service->setSeen(inbox, 1, true));
        // Marks and unmarks \Seen; the server listing holds exactly that flag, then none.
        QCOMPARE(flagsOf(kAlice, QStringLiteral("INBOX"), 1), QStringList{"\\Seen"});
        await(service->setSeen(inbox, 1, false));
        QCOMPARE(flagsOf(kAlice, QStringLiteral("INBOX"), 1), QStringList());
    }

    void emptyFolderAndItsFailure()
    {
        QVERIFY(servers.seed(kAlice, QStringLiteral("Junk"), 3));
        QVERIFY(servers.seed(kAlice, QStringLiteral("INBOX"), 1));
        // Signs in through the proxy, so the case can cut the connection later.
        auto service = connected(kAlice, servers.proxyPort);
        QVERIFY(service);
        const Folder junk = folderAt(*service, QStringLiteral("Junk"));
        await(service->emptyFolder(junk));
        QCOMPARE(servers.list(kAlice, QStringLiteral("Junk"))->size(), 0);
        // The emptied messages are deleted for good, not moved to Trash.
        QCOMPARE(servers.list(kAlice, QStringLiteral("Trash"))->size(), 0);  // removed for good
        await(service->emptyFolder(junk));  // an empty folder is fine too

        // Reseeded with one message so the failing operations below have something to act on.
        QVERIFY(servers.seed(kAlice, QStringLiteral("Junk"), 1));
        // Every connection is cut, the one signed in again too: each operation fails once
        // with its own sentence.
        QVERIFY2(servers.proxyCut(0, true), qPrintable(servers.lastError()));
        // After the cut each call fails with a sentence naming its action and, for folder actions,
        // the folder.
        const auto error = errorOf(service->emptyFolder(junk));
        QVERIFY(isA<MailConnectionException>(error));
        QCOMPARE(errorText(error), QStringLiteral("No se pudo vaciar \"Junk\". Intenta de nuevo."));
        QCOMPARE(errorText(errorOf(service->fetchFolder(junk))),
                 QStringLiteral("No se pudo cargar la carpeta \"Junk\". Intenta de nuevo."));
        QCOMPARE(errorText(errorOf(service->setSeen(junk, 1, true))),
                 QStringLiteral("No se pudo actualizar el correo. Intenta de nuevo."));
        QCOMPARE(errorText(errorOf(service->deleteMessage(junk, 1))),
                 QStringLiteral("No se pudo borrar el correo. Intenta de nuevo."));
        QCOMPARE(errorText(errorOf(service->moveMessageTo(junk, 1, folderAt(*service, QStringLiteral("INBOX"))))),
                 QStringLiteral("No se pudo mover el correo. Intenta de nuevo."));
        // The failures leave the service disconnected.
        QVERIFY(!service->isConnected());
        // The failed empty removed nothing: Junk still holds its one message.
        QCOMPARE(servers.list(kAlice, QStringLiteral("Junk"))->size(), 1);
        // The network is back: the next operation signs in again by itself.
        QVERIFY(servers.proxyOff());
        await(service->emptyFolder(junk));
        QVERIFY(service->isConnected());
        QCOMPARE(servers.list(kAlice, QStringLiteral("Junk"))->size(), 0);
    }

    // --- a lost connection -----------------------------------------------------------

    // After each fault the next load, mark-read and send succeed without a new sign-in by
    // the caller: the service opens the connection again itself.
    void lostConnectionIsOpenedAgain_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("kicked by the server") << "kick";
        QTest::newRow("cut in the middle of a fetch") << "cut";
        // Three ways to lose the session: the server drops this user, the server restarts, or the
        // proxy cuts mid-transfer.
        QTest::newRow("server restarted") << "restart";
    }
    void lostConnectionIsOpenedAgain()
    {
        QFETCH(QString, fault);
        // Bob is reset because the case sends to him and counts his INBOX.
        QVERIFY(servers.reset(kBob));
        testsupport::SeedOptions large;
        // Attachments make the seeded messages large, so the cut lands during a fetch's transfer.
        large.attachments = true;
        QVERIFY(servers.seed(kAlice, QStringLiteral("INBOX"), 3, large));
        auto service = connected(kAlice, servers.proxyPort);
        QVERIFY(service);
        const Folder inbox = folderAt(*service, QStringLiteral("INBOX"));

        if (fault == "kick") {
            QVERIFY2(servers.kick(kAlice), qPrintable(servers.lastError()));
        } else if (fault == "restart") {
            QVERIFY2(servers.restart(), qPrintable(servers.lastError()));
        } else {
            QVERIFY(servers.proxyCut(2000));
            // In the cut row the first fetch fails with the load sentence and drops the session;
            // in the other rows the dead session is met by the fetch below.
            QCOMPARE(errorText(errorOf(service->fetchFolder(inbox))), sentences::loadFailed("INBOX"));
            QVERIFY(!service->isConnected());
        }

        // The same service signs in again by itself: no connect call comes between.
        const FolderPage page = await(service->fetchFolder(inbox));
        QCOMPARE(page.messages.size(), 3);
        await(service->setSeen(inbox, 2, true));
        QCOMPARE(flagsOf(kAlice, QStringLiteral("INBOX"), 2), QStringList{"\\Seen"});
        const auto notice = await(service->send(QStringLiteral("Hola"), kAlice, QStringLiteral("Tras el fallo"), kBob));
        // No notice means the send went through and its copy was filed in Sent.
        QCOMPARE(notice, std::nullopt);
        QCOMPARE(subjectsOf(servers.list(kBob, QStringLiteral("INBOX"))), QStringList{"Tras el fallo"});
        QCOMPARE(subjectsOf(servers.list(kAlice, QStringLiteral("Sent"))), QStringList{"Tras el fallo"});
        QVERIFY(service->isConnected());
    }

    // The polling connection, too, comes back on its next tick after a restart and picks up
    // what was delivered meanwhile.
    void pollingSurvivesARestart()
    {
        QVERIFY(servers.seed(kAlice, QStringLiteral("INBOX"), 2));
        auto live = connected(kAlice);
        QVERIFY(live);
        // A 100 ms period, so the timer ticks many times within the 20 second wait below.
        live->setPollPeriod(std::chrono::milliseconds(100));
        Reports reports;
        await(live->startLiveUpdates(reports.callback()));
        QVERIFY2(servers.restart(), qPrintable(servers.lastError()));
        // Delivered after the restart, so only a poll on a reopened connection can see it.
        QVERIFY(servers.deliver(kAlice, plainMessage(QStringLiteral("Tras reiniciar"))));
        QTRY_COMPARE_WITH_TIMEOUT(reports.subjects, QStringList{"Tras reiniciar"}, 20000);
        live->stopLiveUpdates();
        // Two seeded messages plus the delivered one put the newest UID at 3.
        QCOMPARE(live->lastSeenUid(), std::optional<qint64>(3));
    }

    // A request waiting behind one whose connection dies ends with its sentence, not never.
    // An operation waiting for its turn behind one whose connection dies neither hangs nor
    // inherits the failure: it runs on the connection opened again.
    void queuedBehindADyingRequest()
    {
        testsupport::SeedOptions large;
        large.attachments = true;
        QVERIFY(servers.seed(kAlice, QStringLiteral("INBOX"), 3, large));
        auto service = connected(kAlice, servers.proxyPort);
        QVERIFY(service);
        const Folder inbox = folderAt(*service, QStringLiteral("INBOX"));
        // The cut is armed before the fetch so it hits the fetch's large transfer.
        QVERIFY(servers.proxyCut(2000));
        // Started but not awaited; setSeen is then queued behind it on the same service.
        auto fetching = service->fetchFolder(inbox);
        // Awaiting setSeen runs the event loop, so the fetch meets the cut first; setSeen must
        // still succeed on a new connection.
        QVERIFY(!errorOf(service->setSeen(inbox, 1, true)));
        // The fetch still ends, with its own load sentence.
        QCOMPARE(errorText(errorOf(std::move(fetching))), sentences::loadFailed("INBOX"));
        QCOMPARE(flagsOf(kAlice, QStringLiteral("INBOX"), 1), QStringList{"\\Seen"});
    }

    // Operations started together on one connection (a folder load while new mail goes
    // through the rules) each act in their own folder: none selects another between the
    // SELECT and the requests of the other.
    void concurrentOperationsKeepTheirFolders()
    {
        // The fourth field is the subject prefix, as the expected subjects "Entrada 1" and "Spam
        // 1" show.
        QVERIFY(servers.seed(kAlice, QStringLiteral("INBOX"), 3, testsupport::SeedOptions{false, false, false, "Entrada"}));
        QVERIFY(servers.seed(kAlice, QStringLiteral("Junk"), 1, testsupport::SeedOptions{false, false, false, "Spam"}));
        auto service = connected(kAlice);
        QVERIFY(service);
        const Folder inbox = folderAt(*service, QStringLiteral("INBOX"));
        const Folder junk = folderAt(*service, QStringLiteral("Junk"));
        // All four operations start before any is awaited, so their commands share one connection:
        // two Junk loads around two INBOX changes.
        auto loading = service->fetchFolder(junk);
        auto deleting = service->deleteMessage(inbox, 1);
        auto marking = service->setSeen(inbox, 2, true);
        auto reloading = service->fetchFolder(junk);
        const FolderPage page = await(std::move(loading));
        QVERIFY(!errorOf(std::move(deleting)));
        QVERIFY(!errorOf(std::move(marking)));
        // The load shows Junk's one message, not INBOX's, so the INBOX operations did not switch
        // the selection under it.
        QCOMPARE(subjectsOf(page.messages), QStringList{"Spam 1"});
        QCOMPARE(page.folder.path, QStringLiteral("Junk"));
        QCOMPARE(subjectsOf(await(std::move(reloading)).messages), QStringList{"Spam 1"});
        // INBOX UID 1 went to Trash and UID 2 was marked read, each acting in INBOX.
        QCOMPARE(subjectsOf(servers.list(kAlice, QStringLiteral("INBOX"))), (QStringList{"Entrada 2", "Entrada 3"}));
        QCOMPARE(subjectsOf(servers.list(kAlice, QStringLiteral("Trash"))), QStringList{"Entrada 1"});
        QCOMPARE(flagsOf(kAlice, QStringLiteral("INBOX"), 2), QStringList{"\\Seen"});
    }

    // An operation keeps its service alive until it ends, also when the last owner lets go
    // of it meanwhile (an account signed in again while its polling check runs).
    void operationOutlivesItsOwner()
    {
        QVERIFY(servers.seed(kAlice, QStringLiteral("INBOX"), 1));
        // The only owner, created directly because this case drops the pointer itself.
        auto owned = std::make_shared<MailService>();
        QVERIFY(!errorOf(owned->connect(kAlice, servers.user(kAlice).password)));
        Reports reports;
        await(owned->startLiveUpdates(reports.callback()));
        // Live updates are stopped so only the check started below runs.
        owned->stopLiveUpdates();
        QVERIFY(servers.deliver(kAlice, plainMessage(QStringLiteral("En vuelo"))));
        bool ended = false;
        // QCoro::connect sets ended when the check completes, with this as the context object.
        QCoro::connect(owned->_checkForNewMail(reports.callback()), this, [&ended] { ended = true; });
        QVERIFY(!ended);  // waiting on the server
        // QPointer turns null when the MailService is destroyed, so it shows whether the object is
        // alive without owning it.
        const QPointer<MailService> service(owned.get());
        // Drops the last shared_ptr the test holds.
        owned.reset();
        QVERIFY(service);  // kept by the check that runs on it
        // QTRY_VERIFY spins the event loop until the check ends, by default for up to five
        // seconds.
        QTRY_VERIFY(ended);
        // The check still reported its message after its owner let go.
        QCOMPARE(reports.subjects, QStringList{"En vuelo"});
        QTRY_VERIFY(!service);  // and gone once it ended
    }

    // --- sending -------------------------------------------------------------------------

    void sendShapes_data()
    {
        QTest::addColumn<bool>("html");
        QTest::addColumn<QByteArray>("logo");
        QTest::addColumn<QString>("cid");
        QTest::addColumn<QString>("filename");
        QTest::addColumn<QStringList>("expected");  // in the raw message
        // Parts that must not appear in the raw message.
        QTest::addColumn<QStringList>("absent");

        // Twelve bytes: the eight-byte PNG signature followed by "logo", so the content is
        // recognised as PNG.
        const QByteArray png("\x89PNG\r\n\x1a\nlogo", 12);
        // Plain text alone goes out as a single text/plain part, with no multipart.
        QTest::newRow("text only") << false << QByteArray() << QString() << QString()
                                   << QStringList{"Content-Type: text/plain; charset=utf-8"}
                                   << QStringList{"multipart/", "text/html", "image/"};
        // With HTML and no image the two bodies form multipart/alternative.
        QTest::newRow("text and HTML") << true << QByteArray() << QString() << QString()
                                       << QStringList{"multipart/alternative", "text/plain", "text/html"}
                                       << QStringList{"multipart/mixed", "multipart/related", "image/"};
        // A logo without HTML is attached: multipart/mixed with the image carrying its cid.
        QTest::newRow("text and logo") << false << png << "firma_logo" << "firma.png"
                                       << QStringList{"multipart/mixed", "image/png", "<firma_logo>"}
                                       << QStringList{"text/html", "multipart/related"};
        // With HTML the logo sits in multipart/related beside the HTML, inside the alternative;
        // the upper-case file name is kept.
        QTest::newRow("HTML and logo, .PNG") << true << png << "firma_logo" << "LOGO.PNG"
                                             << QStringList{"multipart/alternative", "multipart/related",
                                                            "image/png", "LOGO.PNG", "<firma_logo>"}
                                             << QStringList{"multipart/mixed", "image/jpeg"};
        // Labelled by the bytes, whatever the name says.
        QTest::newRow("PNG named .gif") << true << png << "firma_logo" << "logo.gif"
                                        << QStringList{"image/png", "logo.gif"} << QStringList{"image/jpeg"};
        // With no file name the image is named logo.png.
        QTest::newRow("no file name") << true << png << "firma_logo" << QString()
                                      << QStringList{"image/png", "logo.png"} << QStringList{"image/jpeg"};
        // PDF bytes under a .jpg name are not taken as an image: no image part, and the name does
        // not appear.
        QTest::newRow("a document is no logo") << true << QByteArray("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n") << "firma_logo"
                                               << "firma.jpg" << QStringList{"multipart/alternative"}
                                               << QStringList{"image/", "firma.jpg", "multipart/related"};
        // Bytes and cid are both needed; either alone gives no image part.
        QTest::newRow("bytes without cid") << true << png << QString() << "firma.png"
                                           << QStringList{"multipart/alternative"} << QStringList{"image/"};
        QTest::newRow("cid without bytes") << true << QByteArray() << "firma_logo" << "firma.png"
                                           << QStringList{"multipart/alternative"} << QStringList{"image/"};
    }
    void sendShapes()
    {
        QFETCH(bool, html);
        QFETCH(QByteArray, logo);
        QFETCH(QString, cid);
        QFETCH(QString, filename);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, absent);
        // Bob's INBOX must start empty for the one-subject comparison below.
        QVERIFY(servers.reset(kBob));

        auto service = connected(kAlice);
        QVERIFY(service);
        // The data tag and the non-ASCII marks make each row's subject unique and exercise header
        // encoding; the server listing must decode it back to this text.
        const QString subject = QStringLiteral("Envío ¿%1?").arg(QString::fromLatin1(QTest::currentDataTag()));
        // Optional arguments are passed only when the row's column is non-empty, so empty cells
        // test the absent case.
        const auto error = errorOf(service->send(
            QStringLiteral("Hola Bob,\nun saludo."), kAlice, subject, kBob,
            html ? std::optional<QString>(QStringLiteral("<p>Hola Bob</p><img src=\"cid:firma_logo\">")) : std::nullopt,
            logo.isEmpty() ? std::nullopt : std::optional<QByteArray>(logo),
            cid.isEmpty() ? std::nullopt : std::optional<QString>(cid),
            filename.isEmpty() ? std::nullopt : std::optional<QString>(filename)));
        QVERIFY2(!error, qPrintable(errorText(error)));

        // Arrived, with the subject decoded as written.
        QCOMPARE(subjectsOf(servers.list(kBob, QStringLiteral("INBOX"))), QStringList{subject});
        const QByteArray raw = lastSpooled(servers.smtpSpool);
        // The second send argument is the sender's name; passing the address itself puts it quoted
        // in the From header.
        QVERIFY(raw.contains("From: \"alice@rurido.test\" <alice@rurido.test>"));
        // The leading newline anchors To to the start of a header line.
        QVERIFY(raw.contains("\nTo: bob@rurido.test\r\n"));
        for (const QString &part : expected)
            QVERIFY2(raw.contains(part.toUtf8()), qPrintable(part));
        for (const QString &part : absent)
            QVERIFY2(!raw.contains(part.toUtf8()), qPrintable(part));
        // "Hola Bob," appears only in the plain body; the HTML says "Hola Bob" without the comma.
        QCOMPARE(raw.count("Hola Bob,"), 1);  // the plain text only once

        // The same bytes, read, in Sent.
        const auto sent = servers.list(kAlice, QStringLiteral("Sent"));
        QCOMPARE(subjectsOf(sent), QStringList{subject});
        // The Sent copy is marked read.
        QCOMPARE(sent->first().flags, QStringList{"\\Seen"});
    }

    void sendWithoutSentFolder()
    {
        QVERIFY(servers.reset(kBob));
        // Frank has no Sent folder; the send must still succeed.
        auto frank = connected(kFrank);
        QVERIFY(frank);
        const auto error = errorOf(frank->send(QStringLiteral("Hola"), QStringLiteral("Frank Ejemplo"),
                                               QStringLiteral("Sin enviados"), kBob));
        QVERIFY2(!error, qPrintable(errorText(error)));
        QCOMPARE(subjectsOf(servers.list(kBob, QStringLiteral("INBOX"))), QStringList{"Sin enviados"});
        const QByteArray raw = lastSpooled(servers.smtpSpool);
        // The name given goes into From beside Frank's address.
        QVERIFY(raw.contains("Frank Ejemplo") && raw.contains("<frank@example.test>"));
    }

    // A send that did not go out says why in the user's words and files nothing in Sent.
    void sendFailuresInSpanish_data()
    {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("smtp");  // "main", "other CA", "closed port"
        QTest::addColumn<QString>("sentence");
        QTest::newRow("recipient refused") << "nadie@rurido.test" << "main"
                                           << sentences::sendRecipientRefused("nadie@rurido.test");
        // An address carrying CR LF and a second command is refused as invalid before anything is
        // sent.
        QTest::newRow("address that cannot be sent to") << "bob@rurido.test>\r\nRCPT TO:<x@y" << "main"
                                                        << sentences::sendRecipientInvalid("bob@rurido.test>\r\nRCPT TO:<x@y");
        QTest::newRow("certificate of another authority") << kBob << "other CA"
                                                          << sentences::sendCertificateRefused("mail.rurido.test");
        QTest::newRow("nobody listening") << kBob << "closed port"
                                          << sentences::sendConnectFailed("mail.rurido.test");
    }
    void sendFailuresInSpanish()
    {
        QFETCH(QString, to);
        QFETCH(QString, smtp);
        QFETCH(QString, sentence);
        QVERIFY(servers.reset(kBob));
        auto service = connected(kAlice);
        QVERIFY(service);
        // Changed after sign-in, so only the SMTP endpoint, the second argument, moves; port 1 has
        // nobody listening.
        if (smtp == "other CA")
            servers.applyEnvironment(0, servers.otherCaPort);
        else if (smtp == "closed port")
            servers.applyEnvironment(0, 1);
        const auto error = errorOf(service->send(QStringLiteral("x"), kAlice, QStringLiteral("Perdido"), to));
        QVERIFY(isA<MailConnectionException>(error));
        QCOMPARE(errorText(error), sentence);
        // A failed send files nothing in Sent and delivers nothing.
        QCOMPARE(servers.list(kAlice, QStringLiteral("Sent"))->size(), 0);
        QCOMPARE(servers.list(kBob, QStringLiteral("INBOX"))->size(), 0);
    }

    // Accepted, but the copy cannot be stored: the send is done, and says so.
    void sentButNoCopy()
    {
        QVERIFY(servers.reset(kBob));
        auto service = connected(kAlice, servers.proxyPort);
        QVERIFY(service);
        // The mail connection is gone (and cannot be opened again); SMTP goes direct.
        QVERIFY(servers.proxyCut(0, true));
        // Drops Alice's current session on the server; with the proxy cut it cannot be opened
        // again.
        QVERIFY(servers.kick(kAlice));
        const auto notice = await(service->send(QStringLiteral("Hola"), kAlice, QStringLiteral("Sin copia"), kBob));
        // The message went out over direct SMTP, but the copy could not be filed, and the notice
        // says so.
        QCOMPARE(notice, std::optional<QString>(sentences::kSentWithoutCopy));
        QCOMPARE(subjectsOf(servers.list(kBob, QStringLiteral("INBOX"))), QStringList{"Sin copia"});
        QCOMPARE(servers.list(kAlice, QStringLiteral("Sent"))->size(), 0);
    }

    // Recipients outside ASCII: the domain goes as IDNA in the envelope and in the To header;
    // a non-ASCII local part is refused before sending by a server without SMTPUTF8.
    void sendToInternationalAddresses()
    {
        auto service = connected(kAlice);
        QVERIFY(service);
        const auto error = errorOf(service->send(QStringLiteral("Hola"), kAlice, QStringLiteral("IDN"),
                                                 QStringLiteral("pepe@ejémplo.test")));
        QVERIFY2(!error, qPrintable(errorText(error)));
        // The domain ejémplo.test appears as xn--ejmplo-cva.test in the To header.
        QVERIFY(lastSpooled(servers.smtpSpool).contains("\nTo: pepe@xn--ejmplo-cva.test\r\n"));
        const QJsonObject envelope = lastEnvelope(servers.smtpSpool);
        // The envelope recipient uses the same IDNA form.
        QCOMPARE(envelope.value("rcpt_tos").toArray().toVariantList(), QVariantList{"pepe@xn--ejmplo-cva.test"});

        const QString accented = QStringLiteral("josé@rurido.test");
        // A non-ASCII local part cannot go to this server without SMTPUTF8, so the send is refused
        // with its own sentence.
        const auto refused = errorOf(service->send(QStringLiteral("Hola"), kAlice, QStringLiteral("UTF8"), accented));
        QCOMPARE(errorText(refused), sentences::sendAddressNeedsUtf8(accented));
        // The envelope file is unchanged, so the refusal came before any message was accepted.
        QCOMPARE(lastEnvelope(servers.smtpSpool), envelope);  // nothing more was taken
    }

    // Before the message went the send is known to have failed; once it went, a time-out or
    // a lost connection leaves it unknown, and the sentence says so.
    void sendFailureSentences_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("stage");
        QTest::addColumn<QString>("sentence");
        using mailproto::SmtpStage;
        // Rows map an error type and the stage it struck at to a sentence: a time-out up to Data
        // reads as timed out, from Message on as unconfirmed.
        QTest::newRow("time-out at the greeting") << "timeout" << int(SmtpStage::Greeting) << sentences::kSendTimedOut;
        QTest::newRow("time-out before the message") << "timeout" << int(SmtpStage::Data) << sentences::kSendTimedOut;
        QTest::newRow("time-out after the message") << "timeout" << int(SmtpStage::Message) << sentences::kSendUnconfirmed;
        // A lost connection before the message is a plain connection loss.
        QTest::newRow("lost before the message") << "lost" << int(SmtpStage::Data) << sentences::kSendConnectionLost;
        QTest::newRow("lost after the message") << "lost" << int(SmtpStage::Message) << sentences::kSendUnconfirmed;
        // A garbled answer after the message leaves delivery unknown as well.
        QTest::newRow("garbled answer to the message") << "protocol" << int(SmtpStage::Message)
                                                      << sentences::kSendUnconfirmed;
        // An outright rejection is certain, so it has its own sentence even after the message.
        QTest::newRow("message refused") << "refused" << int(SmtpStage::Message) << sentences::kSendMessageRefused;
    }
    void sendFailureSentences()
    {
        QFETCH(QString, error);
        QFETCH(int, stage);
        QFETCH(QString, sentence);
        std::exception_ptr e;
        // Any kind other than the three named ones becomes a CommandFailed.
        if (error == "timeout")
            e = std::make_exception_ptr(mailproto::TimeoutError("t"));
        else if (error == "lost")
            e = std::make_exception_ptr(mailproto::ConnectionError("c"));
        else if (error == "protocol")
            e = std::make_exception_ptr(mailproto::ProtocolError("p"));
        else
            e = std::make_exception_ptr(mailproto::CommandFailed("554 no"));
        // Calls the sentence function directly, with no server involved.
        QCOMPARE(sendFailureSentence(e, mailproto::SmtpStage(stage), "mail.rurido.test", kAlice, kBob), sentence);
    }

    void sendTimesOut()
    {
        auto service = connected(kAlice);
        QVERIFY(service);
        // A 2 second limit so the silent SMTP listener times out quickly.
        service->setSendTimeout(2s);
        // Only SMTP moves to the silent port; the IMAP session stays.
        servers.applyEnvironment(0, servers.silentPort);
        const auto error = errorOf(service->send(QStringLiteral("x"), kAlice, QStringLiteral("Lento"), kBob));
        QVERIFY(isA<MailConnectionException>(error));
        QCOMPARE(errorText(error), sentences::kSendTimedOut);
    }

    // The server took the message and the connection went before its answer: whether it was
    // delivered is unknown, and no copy is filed.
    void sendLostAfterTheMessage_data()
    {
        QTest::addColumn<QString>("cut");
        QTest::addColumn<int>("delivered");
        // The delivered column is how many messages each fault leaves in Bob's INBOX: one with
        // cut-after, none with cut-before.
        QTest::newRow("delivered") << "cut-after" << 1;
        QTest::newRow("not delivered") << "cut-before" << 0;
    }
    void sendLostAfterTheMessage()
    {
        QFETCH(QString, cut);
        QFETCH(int, delivered);
        QVERIFY(servers.reset(kBob));
        auto service = connected(kAlice);
        QVERIFY(service);
        QVERIFY2(servers.smtpFault(cut, kAlice), qPrintable(servers.lastError()));
        const auto error = errorOf(service->send(QStringLiteral("x"), kAlice, QStringLiteral("Incierto"), kBob));
        // Switched off before any comparison, so a failing one cannot leave the fault active;
        // cleanup resets only the proxy.
        servers.smtpFault(QStringLiteral("off"));
        // Both rows give the same sentence: the client cannot tell them apart.
        QCOMPARE(errorText(error), sentences::kSendUnconfirmed);
        QCOMPARE(servers.list(kBob, QStringLiteral("INBOX"))->size(), delivered);
        QCOMPARE(servers.list(kAlice, QStringLiteral("Sent"))->size(), 0);
    }

    // The copy's APPEND was stored but its answer was lost with the connection: the copy is
    // found by its Message-ID on the connection opened next, not stored twice.
    void sentCopyAnswerLost()
    {
        QVERIFY(servers.reset(kBob));
        auto service = connected(kAlice, servers.proxyPort);
        QVERIFY(service);
        QVERIFY(servers.proxyCut(0));  // the next answer of the mail server never arrives
        const auto notice = await(service->send(QStringLiteral("Hola"), kAlice, QStringLiteral("Una copia"), kBob));
        // No notice: the copy counts as filed.
        QCOMPARE(notice, std::nullopt);
        // Exactly one copy, so it was not appended a second time.
        QCOMPARE(subjectsOf(servers.list(kAlice, QStringLiteral("Sent"))), QStringList{"Una copia"});
    }

    // The mail server stalls past the copy's limit and stores the held APPEND later: the send
    // reports no failed copy, and the next connection finds the copy instead of storing it again.
    void sentCopyAfterAStall()
    {
        QVERIFY(servers.reset(kBob));
        auto service = connected(kAlice, servers.proxyPort);
        QVERIFY(service);
        // A 4 second limit, shorter than the stall below.
        service->setSendTimeout(4s);
        const Folder inbox = folderAt(*service, QStringLiteral("INBOX"));
        QVERIFY(servers.proxyStall(8));
        const auto notice = await(service->send(QStringLiteral("Hola"), kAlice, QStringLiteral("Retenida"), kBob));
        // The message reached Bob but the copy's answer came after the limit, hence the
        // unconfirmed-copy notice.
        QCOMPARE(notice, std::optional<QString>(sentences::kSentCopyUnconfirmed));
        QCOMPARE(subjectsOf(servers.list(kBob, QStringLiteral("INBOX"))), QStringList{"Retenida"});
        // The next operations open a new connection once the stall is over; the copy is
        // settled between them.
        QVERIFY(!errorOf(service->fetchFolder(inbox)));
        QVERIFY(!errorOf(service->fetchFolder(inbox)));
        // The copy is settled between the two loads, so Sent ends with exactly one.
        QCOMPARE(subjectsOf(servers.list(kAlice, QStringLiteral("Sent"))), QStringList{"Retenida"});
    }

    // --- polling -------------------------------------------------------------------------

    void pollingReportsEachNewMessageOnce()
    {
        QVERIFY(servers.seed(kAlice, QStringLiteral("INBOX"), 3));
        auto live = connected(kAlice);
        QVERIFY(live);
        Reports reports;
        await(live->startLiveUpdates(reports.callback()));
        QVERIFY(reports.subjects.isEmpty());
        // Starting only learns the newest UID: nothing is reported for the three seeded messages.
        QCOMPARE(live->lastSeenUid(), std::optional<qint64>(3));
        live->stopLiveUpdates();  // the test drives the checks itself

        QVERIFY(servers.deliver(kAlice, plainMessage(QStringLiteral("Nuevo uno"))));
        QVERIFY(servers.deliver(kAlice, plainMessage(QStringLiteral("Nuevo dos"))));
        await(live->_checkForNewMail(reports.callback()));
        // The two deliveries get UIDs 4 and 5 and are reported in that order.
        QCOMPARE(reports.subjects, (QStringList{"Nuevo uno", "Nuevo dos"}));
        QCOMPARE(live->lastSeenUid(), std::optional<qint64>(5));
        await(live->_checkForNewMail(reports.callback()));
        // A second check with nothing new reports nothing.
        QCOMPARE(reports.subjects.size(), 2);

        // Two checks at once (a tick during a slow check): the message is reported once.
        QVERIFY(servers.deliver(kAlice, plainMessage(QStringLiteral("Nuevo tres"))));
        // Both checks start before either is awaited, so they overlap on the same service.
        auto first = live->_checkForNewMail(reports.callback());
        auto second = live->_checkForNewMail(reports.callback());
        await(std::move(first));
        await(std::move(second));
        QCOMPARE(reports.subjects, (QStringList{"Nuevo uno", "Nuevo dos", "Nuevo tres"}));

        // The newest seen message deleted elsewhere: still nothing to report, then new mail is.
        QVERIFY(servers.expungeOther(kAlice, QStringLiteral("INBOX"), 6));
        await(live->_checkForNewMail(reports.callback()));
        QCOMPARE(reports.subjects.size(), 3);
        QVERIFY(servers.deliver(kAlice, plainMessage(QStringLiteral("Nuevo cuatro"))));
        await(live->_checkForNewMail(reports.callback()));
        QCOMPARE(reports.subjects.last(), QStringLiteral("Nuevo cuatro"));
        QCOMPARE(reports.subjects.size(), 4);
        // The next delivery got UID 7, above the last seen.
        QCOMPARE(live->lastSeenUid(), std::optional<qint64>(7));

        // One expunged elsewhere and one arrived in the same period, the count unchanged:
        // the arrival is reported by the first check after it.
        QVERIFY(servers.expungeOther(kAlice, QStringLiteral("INBOX"), 1));
        QVERIFY(servers.deliver(kAlice, plainMessage(QStringLiteral("Nuevo cinco"))));
        await(live->_checkForNewMail(reports.callback()));
        QCOMPARE(reports.subjects, (QStringList{"Nuevo uno", "Nuevo dos", "Nuevo tres", "Nuevo cuatro", "Nuevo cinco"}));
        QCOMPARE(live->lastSeenUid(), std::optional<qint64>(8));

        // Polling never marks mail read.
        const auto listed = servers.list(kAlice, QStringLiteral("INBOX"));
        QVERIFY(listed);
        for (const auto &m : *listed)
            QVERIFY(!m.flags.contains(QStringLiteral("\\Seen")));
    }

    void pollingAnEmptyInbox()
    {
        auto live = connected(kAlice);
        QVERIFY(live);
        Reports reports;
        await(live->startLiveUpdates(reports.callback()));
        live->stopLiveUpdates();
        // Alice's INBOX is empty, so no UID is known yet.
        QVERIFY(!live->lastSeenUid());

        QVERIFY(servers.deliver(kAlice, plainMessage(QStringLiteral("Primero"))));
        await(live->_checkForNewMail(reports.callback()));
        QVERIFY(reports.subjects.isEmpty());  // only learnt
        // Learning the first message sets the last seen UID to 1.
        QCOMPARE(live->lastSeenUid(), std::optional<qint64>(1));

        QVERIFY(servers.deliver(kAlice, plainMessage(QStringLiteral("Segundo"))));
        await(live->_checkForNewMail(reports.callback()));
        // Only the second message is reported.
        QCOMPARE(reports.subjects, QStringList{"Segundo"});
    }

    // However many arrive between two checks, each is reported once, in UID order.
    void pollingReportsEveryArrival()
    {
        QVERIFY(servers.seed(kAlice, QStringLiteral("INBOX"), 2));
        auto live = connected(kAlice);
        QVERIFY(live);
        Reports reports;
        await(live->startLiveUpdates(reports.callback()));
        live->stopLiveUpdates();
        QStringList delivered;
        // The 45 arrivals get UIDs 3 to 47, more than the forty a folder page holds, and all are
        // reported in one check.
        for (int i = 1; i <= 45; ++i) {
            delivered << QStringLiteral("Llegada %1").arg(i);
            QVERIFY(servers.deliver(kAlice, plainMessage(delivered.last())));
        }
        await(live->_checkForNewMail(reports.callback()));
        QCOMPARE(reports.subjects, delivered);
        // 47 is the newest UID.
        QCOMPARE(live->lastSeenUid(), std::optional<qint64>(47));
        await(live->_checkForNewMail(reports.callback()));
        QCOMPARE(reports.subjects.size(), 45);
    }

    void pollingAfterAFailedFirstCheck()
    {
        QVERIFY(servers.seed(kAlice, QStringLiteral("INBOX"), 2));
        // The first check dies with its connection and reports nothing, without failing.
        auto cut = connected(kAlice, servers.proxyPort);
        QVERIFY(cut);
        Reports reports;
        // Every connection through the proxy is cut before the first check.
        QVERIFY(servers.proxyCut(0));
        // startLiveUpdates still completes without error.
        QVERIFY(!errorOf(cut->startLiveUpdates(reports.callback())));
        QVERIFY(servers.proxyOff());
        // The failed first check recorded no UID.
        QVERIFY(!cut->lastSeenUid());
        await(cut->disconnect());

        // A later check that finds no UID recorded only learns the newest one.
        auto live = connected(kAlice);
        QVERIFY(live);
        QVERIFY(servers.deliver(kAlice, plainMessage(QStringLiteral("Durante el fallo"))));
        await(live->_checkForNewMail(reports.callback()));
        QVERIFY(reports.subjects.isEmpty());
        // Three messages, two seeded and the one delivered during the failure; the newest is
        // learnt, not reported.
        QCOMPARE(live->lastSeenUid(), std::optional<qint64>(3));
        QVERIFY(servers.deliver(kAlice, plainMessage(QStringLiteral("Después"))));
        await(live->_checkForNewMail(reports.callback()));
        QCOMPARE(reports.subjects, QStringList{"Después"});
    }

    void pollingTimerTicksUntilStopped()
    {
        QVERIFY(servers.seed(kAlice, QStringLiteral("INBOX"), 1));
        auto live = connected(kAlice);
        QVERIFY(live);
        // A 200 ms period, so the wait below covers many ticks.
        live->setPollPeriod(std::chrono::milliseconds(200));
        Reports reports;
        await(live->startLiveUpdates(reports.callback()));
        QVERIFY(servers.deliver(kAlice, plainMessage(QStringLiteral("Por el reloj"))));
        // Up to 12 seconds for a timer tick to report the delivery.
        QTRY_COMPARE_WITH_TIMEOUT(reports.subjects, QStringList{"Por el reloj"}, 12000);

        live->stopLiveUpdates();
        QVERIFY(servers.deliver(kAlice, plainMessage(QStringLiteral("Tras parar"))));
        QTest::qWait(1000);  // five periods: a timer still running would have reported it
        QCOMPARE(reports.subjects, QStringList{"Por el reloj"});
        // "Tras parar", UID 3, was neither reported nor learnt.
        QCOMPARE(live->lastSeenUid(), std::optional<qint64>(2));  // kept after stopping
    }
};

// Builds a main with a non-GUI application object for this test class.
QTEST_GUILESS_MAIN(TestMailService)
#include "test_mail_service.moc"
