// Exact bytes of every IMAP exchange, against a scripted TLS server.

#include <QSslSocket>
#include <QThread>
#include <QtTest>

#include "async_test.h"
#include "scripted_server.h"
#include "mailproto/endpoints.h"
#include "mailproto/errors.h"
#include "mailproto/imap_client.h"
#include "services/mail_service.h"

using namespace mailproto;
using namespace std::chrono_literals;
using testsupport::await;
using testsupport::errorOf;

// Declared before the transcripts: moc cannot read raw string literals.
class TestImapTranscript : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs each *_data slot first and then runs the slot of the same name without the
    // suffix once for every row it added.
    void signIn_data();
    void signIn();
    void wrongPasswordKeepsConnection();
    void byeGreetingRefused();
    void list_data();
    void list();
    void selectThenCloseBeforeNext();
    void selectInboxNeedsOne();
    void fetchRange();
    void uidFetchForPolling();
    void newMailAbove_data();
    void newMailAbove();
    void search_data();
    void search();
    void unseenCounts_data();
    void unseenCounts();
    void move_data();
    void move();
    void store_data();
    void store();
    void expungeAll();
    void emptyFolderAsksNoopFirst();
    void append_data();
    void append();
    void appendRefusedBeforeLiteral();
    void requestsQueueInOrder();
    void silentServerTimesOut();
    void garbageClosesConnection();
    void textEndingInBracesIsNoLiteral();
    void refusedCloseKeepsTheSelection();
    void answerFollowedByCloseIsRead();
    void greetingAndCloseBeforeTheClientLooks();
    void queuedRequestLimitCountsFromTheCall();
    void closingEndsQueuedRequests();
    void serviceListsOnlyFoldersThatOpen();
};


namespace {

// These capabilities are what the default server offers. Tests that pass a narrower list to
// signedIn or selectedInbox push the client onto its other paths: a plain LIST, COPY plus STORE in
// place of MOVE, or a synchronising literal in place of LITERAL+.
const QByteArray kCaps = "IMAP4rev1 LITERAL+ MOVE SPECIAL-USE UIDPLUS";

// Greeting and sign-in of a server offering caps.
QByteArray signedIn(const QByteArray &caps = kCaps)
{
    // "S: " lines are what the scripted server sends and "C: " lines are what the client is
    // expected to send. The caps appear in both the greeting and the LOGIN answer, so the client
    // sends no CAPABILITY command; the "capabilities asked when not given" row shows what happens
    // when they are missing.
    return "S: * OK [CAPABILITY " + caps + "] ready\n"
           "C: A1 LOGIN \"alice@rurido.test\" \"secret\"\n"
           "S: A1 OK [CAPABILITY " + caps + "] Logged in\n";
}

QByteArray selectedInbox(const QByteArray &caps = kCaps)
{
    // The SELECT is tag A2, so every script built on this continues from A3. The first
    // selectFolder of INBOX in such a test must produce exactly this SELECT.
    return signedIn(caps) + "C: A2 SELECT \"INBOX\"\n"
                            "S: * 95 EXISTS\n"
                            "S: A2 OK [READ-WRITE] Select completed\n";
}

using UnseenCounts = QHash<QByteArray, qint64>;

Folder folder(const QByteArray &raw, const QList<QByteArray> &attributes = {})
{
    // The raw name stays in its wire form with "/" as the delimiter. Folder::fromList derives the
    // display path, so "Entw&APw-rfe" gives the path that the list and select tests compare
    // against.
    return Folder::fromList(raw, "/", attributes);
}

// Runs a test body against a server playing the transcript; checks the dialogue after.
class Dialogue {
public:
    // Members are constructed in declaration order, so the server exists and has exported its
    // environment before the client and its endpoint are created.
    explicit Dialogue(const QByteArray &transcript) : server(transcript)
    {
        server.exportEnvironment();
        client = std::make_unique<ImapClient>(imapEndpoint(guessMailHost("alice@rurido.test")));
    }
    // This signs in with the password the default signedIn script expects. Tests whose script
    // changes the sign-in call connectToServer and login themselves.
    void signIn()
    {
        await(client->connectToServer(5s));
        await(client->login("alice@rurido.test", "secret", 5s));
    }
    // The server is declared before client, so it is built first and destroyed after the client.
    testsupport::ScriptedServer server;
    std::unique_ptr<ImapClient> client;
};

template <typename E>
const E *errorAs(const std::exception_ptr &error, std::optional<E> &storage)
{
    // The stored exception is rethrown so its type can be tested. If it is an E, a copy goes into
    // storage and a pointer to that copy is returned; the pointer is valid while storage lives. A
    // null exception_ptr, or any other type, gives nullptr.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const E &e) {
        storage.emplace(e);
        return &*storage;
    } catch (...) {
    }
    return nullptr;
}

template <typename E>
bool isA(const std::exception_ptr &error)
{
    // The copy is made and thrown away; only whether the type matched is kept.
    std::optional<E> storage;
    return errorAs<E>(error, storage) != nullptr;
}

// How a request started without waiting for it ended.
struct Outcome {
    // Set only after the task has ended, by value or by exception, so it can be polled while the
    // event loop runs.
    bool done = false;
    // Null when the task completed normally.
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<> track(QCoro::Task<T> task, Outcome *out)
{
    try {
        co_await std::move(task);
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

QCoro::Task<QList<qint64>> twoQueuedStores(ImapClient *client)
{
    // Both start at once; the second must wait for the first's answer.
    auto first = client->uidStore({1}, FlagChange::Add, {"\\Seen"}, 5s);
    // The second store is created while the first is still unanswered. The script requires it as
    // A4, after A3's tagged OK.
    auto second = client->uidStore({2}, FlagChange::Remove, {"\\Seen"}, 5s);
    // A FETCH of 1:1 is queued behind both stores. Its answer carries no FETCH lines, so its size
    // is 0.
    auto third = client->fetchRange(1, 1, 5s);
    co_await std::move(first);
    co_await std::move(second);
    const auto fetched = co_await std::move(third);
    // The single size is wrapped in a list so the test can compare it with QCOMPARE against
    // QList<qint64>{0}.
    co_return QList<qint64>{fetched.size()};
}

}  // namespace

void TestImapTranscript::signIn_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("transcript");
    // A plain quoted string: the quote and the backslash in the password are each escaped with a
    // backslash.
    QTest::newRow("quote and backslash quoted") << R"(pa"ss\word)" << QByteArray(R"(
        S: * OK [CAPABILITY IMAP4rev1 LITERAL+] ready
        C: A1 LOGIN "alice@rurido.test" "pa\"ss\\word"
        S: A1 OK [CAPABILITY IMAP4rev1 LITERAL+ MOVE] Logged in
    )");
    // The literal counts UTF-8 bytes. "pa\"ss\\wörd ñ" has 10 ASCII characters plus ö and ñ at two
    // bytes each, giving 14. Inside the literal the quote and backslash go unescaped, and {14+} is
    // sent without waiting.
    QTest::newRow("non-ASCII as LITERAL+") << QString::fromUtf8("pa\"ss\\wörd ñ") << QByteArray(R"(
        S: * OK [CAPABILITY IMAP4rev1 LITERAL+] ready
        C: A1 LOGIN "alice@rurido.test" {14+}
        C: pa"ss\wörd ñ
        S: A1 OK [CAPABILITY IMAP4rev1 LITERAL+ MOVE] Logged in
    )");
    // Without LITERAL+ the client sends {14} and must wait for the server's "+" before sending the
    // 14 bytes.
    QTest::newRow("non-ASCII, synchronising literal") << QString::fromUtf8("pa\"ss\\wörd ñ") << QByteArray(R"(
        S: * OK [CAPABILITY IMAP4rev1] ready
        C: A1 LOGIN "alice@rurido.test" {14}
        S: + go ahead
        C: pa"ss\wörd ñ
        S: A1 OK [CAPABILITY IMAP4rev1 MOVE] Logged in
    )");
    // With no capabilities in the greeting, the client asks for them before LOGIN. It asks again
    // after LOGIN because that OK carries none; MOVE, which signIn checks, appears only in the
    // second answer.
    QTest::newRow("capabilities asked when not given") << "secret" << QByteArray(R"(
        S: * OK ready
        C: A1 CAPABILITY
        S: * CAPABILITY IMAP4rev1 AUTH=PLAIN
        S: A1 OK done
        C: A2 LOGIN "alice@rurido.test" "secret"
        S: A2 OK Logged in
        C: A3 CAPABILITY
        S: * CAPABILITY IMAP4rev1 MOVE
        S: A3 OK done
    )");
    // "a\r\nA2 LOGOUT" is 1 + 2 + 9 = 12 bytes. Sent as a literal, its second line stays data
    // inside A1 and is not read as a command of its own.
    QTest::newRow("line break in password goes as literal") << "a\r\nA2 LOGOUT" << QByteArray(R"(
        S: * OK [CAPABILITY IMAP4rev1 LITERAL+] ready
        C: A1 LOGIN "alice@rurido.test" {12+}
        C: a
        C: A2 LOGOUT
        S: A1 OK [CAPABILITY IMAP4rev1 MOVE] Logged in
    )");
}
void TestImapTranscript::signIn()
{
    QFETCH(QString, password);
    QFETCH(QByteArray, transcript);
    Dialogue d(transcript);
    await(d.client->connectToServer(5s));
    await(d.client->login("alice@rurido.test", password, 5s));
    // Every row's post-login capabilities add MOVE, so this passes only if the client refreshed
    // its list after login. The lowercase name matching the server's MOVE shows that the lookup
    // ignores case.
    QVERIFY(d.client->hasCapability("move"));
    // An empty result from verify is the passing case. Comparing it with QCOMPARE prints any
    // returned text when the test fails.
    QCOMPARE(d.server.verify(), QString());
}

void TestImapTranscript::wrongPasswordKeepsConnection()
{
    // The successful LOGIN answer is replaced by a NO, and a LOGOUT exchange follows as A2, so
    // tags keep counting after a refused command.
    Dialogue d(signedIn().replace("A1 OK [CAPABILITY " + kCaps + "] Logged in",
                                  "A1 NO [AUTHENTICATIONFAILED] Authentication failed.")
               + "C: A2 LOGOUT\nS: * BYE bye\nS: A2 OK done\n");
    await(d.client->connectToServer(5s));
    std::optional<CommandFailed> failed;
    // errorOf yields the exception the task ended with. errorAs keeps a copy of it so responseText
    // can still be read afterwards.
    const auto *e = errorAs<CommandFailed>(errorOf(d.client->login("alice@rurido.test", "secret", 5s)), failed);
    QVERIFY(e);
    // responseText is the tagged line after the tag: the status word, the bracketed code and the
    // text.
    QCOMPARE(e->responseText(), QByteArray("NO [AUTHENTICATIONFAILED] Authentication failed."));
    // A refused login is a command failure, not a connection failure; the session stays open until
    // LOGOUT is sent.
    QVERIFY(d.client->isConnected());
    await(d.client->logout(5s));
    QVERIFY(!d.client->isConnected());
    QCOMPARE(d.server.verify(), QString());
}

void TestImapTranscript::byeGreetingRefused()
{
    // The bare CLOSE line ends the script with the server dropping the connection. A BYE greeting
    // must make connectToServer fail with ConnectionError.
    Dialogue d("S: * BYE Too many connections\nCLOSE");
    QVERIFY(isA<ConnectionError>(errorOf(d.client->connectToServer(5s))));
}

void TestImapTranscript::list_data()
{
    QTest::addColumn<QByteArray>("caps");
    QTest::addColumn<QByteArray>("command");
    // With SPECIAL-USE in the capabilities, the client asks for it in the LIST command with RETURN
    // (SPECIAL-USE).
    QTest::newRow("special-use asked") << kCaps << QByteArray(R"(A2 LIST "" "*" RETURN (SPECIAL-USE))");
    // Without SPECIAL-USE a plain LIST is sent. The same answer, with its role flags, must still
    // be read.
    QTest::newRow("plain list carries flags") << QByteArray("IMAP4rev1") << QByteArray(R"(A2 LIST "" "*")");
}
void TestImapTranscript::list()
{
    QFETCH(QByteArray, caps);
    QFETCH(QByteArray, command);
    // The answer mixes atom and quoted names, a name sent as an {8} literal, and a non-selectable
    // parent. Its stray EXISTS line must not become a folder, so 7 LIST lines give 7 folders.
    Dialogue d(signedIn(caps) + "C: " + command + "\n" + R"(
        S: * LIST (\HasNoChildren) "/" INBOX
        S: * LIST (\HasNoChildren \Sent) "/" "Enviados"
        S: * LIST (\HasNoChildren \Drafts) "/" Entw&APw-rfe
        S: * LIST (\HasChildren \Noselect) "/" "Archivo"
        S: * LIST (\HasNoChildren \Archive) "/" "Archivo/2024"
        S: * LIST (\HasNoChildren \Trash) "/" {8}
        S: Papelera
        S: * LIST (\HasNoChildren \Junk) "/" "Spam"
        S: * 3 EXISTS
        S: A2 OK List completed
    )");
    d.signIn();
    const QList<Folder> folders = await(d.client->listFolders(5s));
    QCOMPARE(folders.size(), 7);
    QVERIFY(folders[0].isInbox);
    QCOMPARE(folders[0].name, QString("INBOX"));
    QVERIFY(folders[1].isSent && !folders[1].isInbox);
    QCOMPARE(folders[2].path, QString("Entwürfe"));
    QCOMPARE(folders[2].rawPath, QByteArray("Entw&APw-rfe"));
    QVERIFY(folders[2].isDrafts);
    // The \Noselect attribute is what makes isSelectable false.
    QVERIFY(!folders[3].isSelectable());
    // name is the last component after the delimiter, while path keeps the whole hierarchy.
    QCOMPARE(folders[4].name, QString("2024"));
    QCOMPARE(folders[4].path, QString("Archivo/2024"));
    QCOMPARE(folders[4].delimiter, QString("/"));
    QVERIFY(folders[4].isArchive);
    QCOMPARE(folders[5].name, QString("Papelera"));
    QVERIFY(folders[5].isTrash);
    QVERIFY(folders[6].isJunk);
    QCOMPARE(d.server.verify(), QString());
}

void TestImapTranscript::selectThenCloseBeforeNext()
{
    // Every selection after the first is preceded by a CLOSE. The refused SELECT of "Nada" leaves
    // no folder selected, and the connection stays open.
    Dialogue d(signedIn() + R"(
        C: A2 SELECT "INBOX"
        S: * FLAGS (\Answered \Flagged \Deleted \Seen \Draft)
        S: * OK [PERMANENTFLAGS (\Answered \Flagged \Deleted \Seen \Draft \*)] Flags permitted.
        S: * 95 EXISTS
        S: * 0 RECENT
        S: * OK [UIDVALIDITY 1700000000] UIDs valid
        S: * OK [UIDNEXT 4392] Predicted next UID
        S: A2 OK [READ-WRITE] Select completed
        C: A3 CLOSE
        S: A3 OK Close completed
        C: A4 SELECT "Entw&APw-rfe"
        S: * 0 EXISTS
        S: A4 OK [READ-WRITE] Select completed
        C: A5 CLOSE
        S: A5 OK Close completed
        C: A6 SELECT "Nada"
        S: A6 NO Mailbox doesn't exist: Nada
    )");
    d.signIn();
    // The inbox is found among the candidates whatever their order. INBOX is second here, and it
    // is the only folder SELECT is sent for.
    const Folder inbox = await(d.client->selectInbox({folder("Entw&APw-rfe"), folder("INBOX")}, 5s));
    QCOMPARE(inbox.messageCount, 95);
    // UIDNEXT and UIDVALIDITY are taken from the untagged OK codes that arrive during the SELECT.
    QCOMPARE(inbox.uidNext, std::optional<qint64>(4392));
    QCOMPARE(inbox.uidValidity, std::optional<qint64>(1700000000));
    QCOMPARE(d.client->messageCount(), 95);
    // A CLOSE of INBOX (A3) has to succeed before this SELECT (A4) goes out.
    const Folder drafts = await(d.client->selectFolder(folder("Entw&APw-rfe", {"\\Drafts"}), 5s));
    QCOMPARE(drafts.messageCount, 0);
    QCOMPARE(drafts.path, QString("Entwürfe"));
    QCOMPARE(d.client->selectedFolder()->rawPath, QByteArray("Entw&APw-rfe"));
    // A5 CLOSE succeeded and then A6 SELECT failed, so the client ends with no selection at all
    // rather than keeping Entwürfe.
    QVERIFY(isA<CommandFailed>(errorOf(d.client->selectFolder(folder("Nada"), 5s))));
    QVERIFY(!d.client->selectedFolder());
    QVERIFY(d.client->isConnected());
    QCOMPARE(d.server.verify(), QString());
}

void TestImapTranscript::selectInboxNeedsOne()
{
    Dialogue d(signedIn());
    d.signIn();
    // No candidate is the inbox, so selectInbox fails with ProtocolError. The script ends after
    // sign-in, so verify would catch any SELECT sent anyway.
    QVERIFY(isA<ProtocolError>(errorOf(d.client->selectInbox({folder("Enviados", {"\\Sent"})}, 5s))));
    QCOMPARE(d.server.verify(), QString());
}

// Answers out of order, with EXISTS and EXPUNGE among them and a split FETCH.
void TestImapTranscript::fetchRange()
{
    // Each BODY[] literal is {14}: "Subject: a" is 10 bytes, plus two CRLF pairs of 2 bytes each.
    // That is the raw value compared below.
    Dialogue d(selectedInbox() + R"(
        C: A3 FETCH 56:* (UID FLAGS RFC822.SIZE BODY.PEEK[])
        S: * 57 FETCH (UID 702 FLAGS () RFC822.SIZE 14 BODY[] {14}
        S: Subject: b
        S:
        S: )
        S: * 96 EXISTS
        S: * 56 FETCH (UID 701 RFC822.SIZE 14 BODY[] {14}
        S: Subject: a
        S:
        S: )
        S: * 56 FETCH (FLAGS (\Seen \Flagged))
        S: * 3 EXPUNGE
        S: A3 OK Fetch completed
        C: A4 FETCH 16:55 (UID FLAGS RFC822.SIZE BODY.PEEK[])
        S: A4 OK Fetch completed
    )");
    d.signIn();
    await(d.client->selectFolder(folder("INBOX"), 5s));
    // A null upper bound produces 56:*. Results come back ordered by sequence number, and the two
    // FETCH lines for 56 are merged into one message.
    const QList<FetchedMessage> page = await(d.client->fetchRange(56, std::nullopt, 5s));
    QCOMPARE(page.size(), 2);
    QCOMPARE(page[0].seq, 56);
    QCOMPARE(page[0].uid, std::optional<qint64>(701));
    QCOMPARE(page[0].flags, (QStringList{"\\Seen", "\\Flagged"}));
    QCOMPARE(page[0].raw, QByteArray("Subject: a\r\n\r\n"));
    QCOMPARE(page[0].size, 14);
    QCOMPARE(page[1].uid, std::optional<qint64>(702));
    QCOMPARE(page[1].raw, QByteArray("Subject: b\r\n\r\n"));
    QCOMPARE(d.client->messageCount(), 95);  // 96 announced, then one expunged
    // 16:55 is still sent. An answer with no FETCH lines gives an empty list, not an error.
    QVERIFY(await(d.client->fetchRange(16, 55, 5s)).isEmpty());
    QVERIFY(await(d.client->fetchRange(1, 0, 5s)).isEmpty());  // empty range: no request
    QCOMPARE(d.server.verify(), QString());
}

void TestImapTranscript::uidFetchForPolling()
{
    // UIDs are sorted and consecutive runs are collapsed, so {705, 701, 700, 702} goes out as
    // 700:702,705.
    Dialogue d(selectedInbox() + R"(
        C: A3 UID FETCH 700:702,705 (UID FLAGS)
        S: * 1 FETCH (UID 700 FLAGS (\Seen))
        S: * 2 FETCH (UID 701 FLAGS ())
        S: A3 OK Fetch completed
    )");
    d.signIn();
    await(d.client->selectFolder(folder("INBOX"), 5s));
    // Only two of the four UIDs are answered. The missing ones are simply absent from the result,
    // not reported as errors.
    const auto got = await(d.client->uidFetch({705, 701, 700, 702}, "(UID FLAGS)", 5s));
    QCOMPARE(got.size(), 2);
    QCOMPARE(got[0].flags, QStringList{"\\Seen"});
    // No body was asked for, so raw stays empty.
    QVERIFY(got[1].raw.isEmpty());
    QCOMPARE(d.server.verify(), QString());
}

// Polling asks for everything above the newest UID seen. The server answers from its view
// before the command and announces what changed at the end.
void TestImapTranscript::newMailAbove_data()
{
    QTest::addColumn<QByteArray>("exchange");
    QTest::addColumn<QList<qint64>>("found");
    // A server asked for 11:* with nothing above UID 10 still returns its last message, UID 10.
    // That message must be dropped, and no second request is made.
    QTest::newRow("nothing new: one request") << QByteArray(R"(
        C: A3 UID FETCH 11:* (UID)
        S: * 10 FETCH (UID 10)
        S: A3 OK Fetch completed
    )") << QList<qint64>{};
    QTest::newRow("arrival announced at the end") << QByteArray(R"(
        C: A3 UID FETCH 11:* (UID)
        S: * 10 FETCH (UID 10)
        S: * 11 EXISTS
        S: A3 OK Fetch completed
        C: A4 UID FETCH 11:* (UID)
        S: * 11 FETCH (UID 11)
        S: A4 OK Fetch completed
    )") << QList<qint64>{11};
    // One expunged and one arrived: the count is what it was, the news is not.
    QTest::newRow("arrival and expunge together") << QByteArray(R"(
        C: A3 UID FETCH 11:* (UID)
        S: * 10 FETCH (UID 10)
        S: * 3 EXPUNGE
        S: * 10 EXISTS
        S: A3 OK Fetch completed
        C: A4 UID FETCH 11:* (UID)
        S: * 10 FETCH (UID 11)
        S: A4 OK Fetch completed
    )") << QList<qint64>{11};
}
void TestImapTranscript::newMailAbove()
{
    QFETCH(QByteArray, exchange);
    QFETCH(QList<qint64>, found);
    // The SELECT reports 10 messages, and the rows ask above UID 10, so every row's first request
    // is UID FETCH 11:*.
    Dialogue d(signedIn() + R"(
        C: A2 SELECT "INBOX"
        S: * 10 EXISTS
        S: A2 OK [READ-WRITE] Select completed
    )" + exchange);
    d.signIn();
    await(d.client->selectFolder(folder("INBOX"), 5s));
    QList<qint64> uids;
    // Whenever the answer carried an EXISTS, uidFetchAbove asks again after it. The second request
    // (A4) is where UID 11 is found in both arrival rows.
    for (const FetchedMessage &m : await(d.client->uidFetchAbove(10, "(UID)", 5s)))
        uids << *m.uid;
    QCOMPARE(uids, found);
    QCOMPARE(d.server.verify(), QString());
}

void TestImapTranscript::search_data()
{
    QTest::addColumn<qint64>("below");      // uidsBelow when set
    QTest::addColumn<QString>("messageId");  // else a search of the Message-ID header
    QTest::addColumn<QByteArray>("exchange");
    QTest::addColumn<QList<qint64>>("found");
    // uidsBelow(56) searches UID 1:55 and sorts the answer, so "54 3 12" becomes 3, 12, 54.
    QTest::newRow("below a UID") << qint64(56) << QString() << QByteArray(R"(
        C: A3 UID SEARCH UID 1:55
        S: * SEARCH 54 3 12
        S: A3 OK Search completed
    )") << QList<qint64>{3, 12, 54};
    // Nothing can lie below UID 1, so no SEARCH is sent and the exchange is empty.
    QTest::newRow("nothing below the first") << qint64(1) << QString() << QByteArray() << QList<qint64>{};
    // The quote inside the Message-ID is escaped with a backslash inside the quoted search string.
    QTest::newRow("by Message-ID, quoted") << qint64(0) << QString("<1a\"b@rurido.test>") << QByteArray(R"(
        C: A3 UID SEARCH HEADER Message-ID "<1a\"b@rurido.test>"
        S: * SEARCH 31
        S: A3 OK Search completed
    )") << QList<qint64>{31};
    QTest::newRow("by Message-ID, none") << qint64(0) << QString("<zz@rurido.test>") << QByteArray(R"(
        C: A3 UID SEARCH HEADER Message-ID "<zz@rurido.test>"
        S: * SEARCH
        S: A3 OK Search completed
    )") << QList<qint64>{};
}
void TestImapTranscript::search()
{
    QFETCH(qint64, below);
    QFETCH(QString, messageId);
    QFETCH(QByteArray, exchange);
    QFETCH(QList<qint64>, found);
    Dialogue d(selectedInbox() + exchange);
    d.signIn();
    await(d.client->selectFolder(folder("INBOX"), 5s));
    // A below of 0 selects the header search, so the Message-ID rows set below to 0.
    const QList<qint64> got = below ? await(d.client->uidsBelow(below, 5s))
                                    : await(d.client->uidSearchHeader("Message-ID", messageId, 5s));
    QCOMPARE(got, found);
    QCOMPARE(d.server.verify(), QString());
}

// Every STATUS goes out before the first answer: one round trip for all the folders.
void TestImapTranscript::unseenCounts_data()
{
    // When selected is true, the script first SELECTs INBOX, so the tags shift by one and the
    // batch opens with a NOOP.
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QByteArray>("exchange");
    QTest::addColumn<UnseenCounts>("counts");
    // The server names the inbox "inbox" in its STATUS answer, yet the result is keyed by the
    // requested "INBOX". A4's NO leaves "Mis cosas" out of the map rather than failing the whole
    // call.
    QTest::newRow("pipelined, one refused, inbox in another case") << false << QByteArray(R"(
        C: A2 STATUS "INBOX" (UNSEEN)
        C: A3 STATUS "Sent" (UNSEEN)
        C: A4 STATUS "Mis cosas" (UNSEEN)
        S: * STATUS inbox (UNSEEN 667)
        S: A2 OK Status completed
        S: * STATUS "Sent" (MESSAGES 4 UNSEEN 0)
        S: A3 OK Status completed
        S: A4 NO [NONEXISTENT] Mailbox doesn't exist
    )") << UnseenCounts{{"INBOX", 667}, {"Sent", 0}};
    // The selected folder's view is brought up to date first, in the same batch.
    QTest::newRow("NOOP first when a folder is selected") << true << QByteArray(R"(
        C: A3 NOOP
        C: A4 STATUS "INBOX" (UNSEEN)
        C: A5 STATUS "Sent" (UNSEEN)
        C: A6 STATUS "Mis cosas" (UNSEEN)
        S: * 96 EXISTS
        S: A3 OK NOOP completed
        S: * STATUS "INBOX" (UNSEEN 2)
        S: A4 OK Status completed
        S: * STATUS "Sent" (UNSEEN 0)
        S: A5 OK Status completed
        S: * STATUS "Mis cosas" (UNSEEN 1)
        S: A6 OK Status completed
    )") << UnseenCounts{{"INBOX", 2}, {"Sent", 0}, {"Mis cosas", 1}};
}
void TestImapTranscript::unseenCounts()
{
    QFETCH(bool, selected);
    QFETCH(QByteArray, exchange);
    QFETCH(UnseenCounts, counts);
    Dialogue d((selected ? selectedInbox() : signedIn()) + exchange);
    d.signIn();
    if (selected)
        await(d.client->selectFolder(folder("INBOX"), 5s));
    const QList<Folder> folders{folder("INBOX"), folder("Sent"), folder("Mis cosas")};
    // The result is a QHash, so the comparison does not depend on the order of the folders.
    QCOMPARE(await(d.client->unseenCounts(folders, 5s)), counts);
    QCOMPARE(d.server.verify(), QString());
}

void TestImapTranscript::move_data()
{
    QTest::addColumn<QByteArray>("caps");
    QTest::addColumn<QByteArray>("exchange");
    QTest::addColumn<QString>("outcome");  // "copied" (COPYUID 42 -> 900), "moved" (no COPYUID), "gone"
    // With MOVE and UIDPLUS, COPYUID arrives in an untagged OK before the tagged answer, and is
    // read from there.
    QTest::newRow("UID MOVE") << kCaps << QByteArray(R"(
        C: A3 UID MOVE 42 "Papelera"
        S: * OK [COPYUID 7 42 900] Moved UIDs.
        S: * 12 EXPUNGE
        S: A3 OK Move completed
    )") << "copied";
    // Without MOVE the client copies and then marks the source \Deleted. Here COPYUID comes in the
    // tagged OK of the COPY, and no EXPUNGE is sent.
    QTest::newRow("COPY fallback") << QByteArray("IMAP4rev1 UIDPLUS") << QByteArray(R"(
        C: A3 UID COPY 42 "Papelera"
        S: A3 OK [COPYUID 7 42 900] Copy completed
        C: A4 UID STORE 42 +FLAGS (\Deleted)
        S: * 12 FETCH (UID 42 FLAGS (\Deleted))
        S: A4 OK Store completed
    )") << "copied";
    QTest::newRow("UID MOVE without UIDPLUS") << QByteArray("IMAP4rev1 MOVE") << QByteArray(R"(
        C: A3 UID MOVE 42 "Papelera"
        S: * 12 EXPUNGE
        S: A3 OK Move completed
    )") << "moved";
    // Another client moved the message first: OK, and nothing happened.
    QTest::newRow("UID MOVE of a message gone") << kCaps << QByteArray(R"(
        C: A3 UID MOVE 42 "Papelera"
        S: A3 OK No messages found.
    )") << "gone";
    QTest::newRow("COPY of a message gone, UIDPLUS") << QByteArray("IMAP4rev1 UIDPLUS") << QByteArray(R"(
        C: A3 UID COPY 42 "Papelera"
        S: A3 OK No messages found.
    )") << "gone";
    // Without UIDPLUS an OK COPY does not show whether anything was copied. After the STORE the
    // client fetches UID 42, and the empty answer identifies the message as gone.
    QTest::newRow("COPY of a message gone, no UIDPLUS") << QByteArray("IMAP4rev1") << QByteArray(R"(
        C: A3 UID COPY 42 "Papelera"
        S: A3 OK Copy completed
        C: A4 UID STORE 42 +FLAGS (\Deleted)
        S: A4 OK Store completed
        C: A5 UID FETCH 42 (UID)
        S: A5 OK Fetch completed
    )") << "gone";
}
void TestImapTranscript::move()
{
    QFETCH(QByteArray, caps);
    QFETCH(QByteArray, exchange);
    QFETCH(QString, outcome);
    Dialogue d(selectedInbox(caps) + exchange);
    d.signIn();
    await(d.client->selectFolder(folder("INBOX"), 5s));
    auto moving = d.client->uidMove({42}, folder("Papelera", {"\\Trash"}), 5s);
    if (outcome == "gone") {
        // NoSuchMessage fails the call but leaves the connection up.
        QVERIFY(isA<NoSuchMessage>(errorOf(std::move(moving))));
        QVERIFY(d.client->isConnected());
    } else {
        const auto copied = await(std::move(moving));
        // A value is returned only when COPYUID was reported, so the "moved" row gets an empty
        // optional.
        QCOMPARE(copied.has_value(), outcome == "copied");
        if (copied) {
            // From COPYUID 7 42 900: UID validity 7, source UID 42, destination UID 900.
            QCOMPARE(copied->uidValidity, 7);
            QCOMPARE(copied->sourceUids, QList<qint64>{42});
            QCOMPARE(copied->destinationUids, QList<qint64>{900});
        }
    }
    QCOMPARE(d.server.verify(), QString());
}

void TestImapTranscript::store_data()
{
    QTest::addColumn<QList<qint64>>("uids");
    QTest::addColumn<bool>("add");
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QByteArray>("exchange");
    QTest::addColumn<bool>("gone");
    // UIDs {9, 5, 6, 7} are sent as 5:7,9. Only UID 5 is reported back, and that is enough.
    QTest::newRow("set, answered with flags") << QList<qint64>{9, 5, 6, 7} << true << QStringList{"\\Seen"}
                                              << QByteArray(R"(
        C: A3 UID STORE 5:7,9 +FLAGS (\Seen)
        S: * 1 FETCH (UID 5 FLAGS (\Seen))
        S: A3 OK Store completed
    )") << false;
    // Flags that did not change may go unreported: the message is looked for.
    QTest::newRow("unreported, still there") << QList<qint64>{9} << false << QStringList{"\\Seen", "\\Flagged"}
                                             << QByteArray(R"(
        C: A3 UID STORE 9 -FLAGS (\Seen \Flagged)
        S: A3 OK Store completed
        C: A4 UID FETCH 9 (UID)
        S: * 4 FETCH (UID 9)
        S: A4 OK Fetch completed
    )") << false;
    // Nothing reported, and the follow-up FETCH of UID 9 finds nothing, so the store ends in
    // NoSuchMessage.
    QTest::newRow("message gone") << QList<qint64>{9} << true << QStringList{"\\Seen"} << QByteArray(R"(
        C: A3 UID STORE 9 +FLAGS (\Seen)
        S: A3 OK Store completed
        C: A4 UID FETCH 9 (UID)
        S: A4 OK Fetch completed
    )") << true;
}
void TestImapTranscript::store()
{
    QFETCH(QList<qint64>, uids);
    QFETCH(bool, add);
    QFETCH(QStringList, flags);
    QFETCH(QByteArray, exchange);
    QFETCH(bool, gone);
    Dialogue d(selectedInbox() + exchange);
    d.signIn();
    await(d.client->selectFolder(folder("INBOX"), 5s));
    // A flag containing ")" and further words is refused with std::invalid_argument. The script
    // has no line for it, so verify would fail if anything had been sent.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             await(d.client->uidStore({9}, FlagChange::Add, {"\\Seen) UID EXPUNGE 1:*"}, 5s)));
    // In the "gone" row this must be NoSuchMessage; in the other rows there must be no error at
    // all.
    const auto error = errorOf(d.client->uidStore(uids, add ? FlagChange::Add : FlagChange::Remove, flags, 5s));
    QCOMPARE(isA<NoSuchMessage>(error), gone);
    QVERIFY(!error || gone);
    QVERIFY(d.client->isConnected());
    QCOMPARE(d.server.verify(), QString());
}

void TestImapTranscript::expungeAll()
{
    // Deleting everything marks 1:* \Deleted and then EXPUNGEs. Each "* 1 EXPUNGE" renumbers the
    // rest, so two of them empty a folder of two.
    Dialogue d(signedIn() + R"(
        C: A2 SELECT "Spam"
        S: * 2 EXISTS
        S: A2 OK [READ-WRITE] Select completed
        C: A3 STORE 1:* +FLAGS (\Deleted)
        S: * 1 FETCH (FLAGS (\Deleted))
        S: * 2 FETCH (FLAGS (\Deleted))
        S: A3 OK Store completed
        C: A4 EXPUNGE
        S: * 1 EXPUNGE
        S: * 1 EXPUNGE
        S: A4 OK Expunge completed
    )");
    d.signIn();
    await(d.client->selectFolder(folder("Spam", {"\\Junk"}), 5s));
    await(d.client->deleteAllMessages(5s));
    // The count follows the EXPUNGE lines: 2 EXISTS minus 2 EXPUNGE gives 0.
    QCOMPARE(d.client->messageCount(), 0);
    QCOMPARE(d.server.verify(), QString());
}

// "1:*" is an error in an empty folder; NOOP tells whether mail has arrived since.
void TestImapTranscript::emptyFolderAsksNoopFirst()
{
    // At 0 EXISTS, deleteAllMessages sends only a NOOP (A3) and stops, since the count is still 0.
    // fetchRange does the same (A4) and returns empty. The next NOOP (A5) reports 1 EXISTS, so
    // FETCH 1:* follows.
    Dialogue d(signedIn() + R"(
        C: A2 SELECT "INBOX"
        S: * 0 EXISTS
        S: A2 OK [READ-WRITE] Select completed
        C: A3 NOOP
        S: A3 OK NOOP completed
        C: A4 NOOP
        S: A4 OK NOOP completed
        C: A5 NOOP
        S: * 1 EXISTS
        S: A5 OK NOOP completed
        C: A6 FETCH 1:* (UID FLAGS RFC822.SIZE BODY.PEEK[])
        S: * 1 FETCH (UID 4 FLAGS () RFC822.SIZE 3 BODY[] "a\"b")
        S: A6 OK Fetch completed
    )");
    d.signIn();
    await(d.client->selectFolder(folder("INBOX"), 5s));
    await(d.client->deleteAllMessages(5s));
    QVERIFY(await(d.client->fetchRange(1, std::nullopt, 5s)).isEmpty());
    const auto arrived = await(d.client->fetchRange(1, std::nullopt, 5s));
    QCOMPARE(arrived.size(), 1);
    // Here BODY[] is a quoted string instead of a literal, and raw holds it with the escape
    // removed.
    QCOMPARE(arrived[0].raw, QByteArray("a\"b"));
    QCOMPARE(d.client->messageCount(), 1);
    QCOMPARE(d.server.verify(), QString());
}

void TestImapTranscript::append_data()
{
    QTest::addColumn<QByteArray>("caps");
    QTest::addColumn<QByteArray>("exchange");
    // 33 bytes: the 23-byte From line plus CRLF (25), the empty line (27), and "Hola" with CRLF
    // (33). With LITERAL+ the message follows {33+} without waiting.
    QTest::newRow("LITERAL+") << kCaps << QByteArray(R"(
        C: A2 APPEND "Enviados" (\Seen) {33+}
        C: From: alice@rurido.test
        C: 
        C: Hola
        C: 
        S: A2 OK [APPENDUID 1700 31] Append completed.
    )");
    // Without LITERAL+ the client waits for the "+" continuation before sending the message bytes.
    QTest::newRow("synchronising") << QByteArray("IMAP4rev1 UIDPLUS") << QByteArray(R"(
        C: A2 APPEND "Enviados" (\Seen) {33}
        S: + OK
        C: From: alice@rurido.test
        C: 
        C: Hola
        C: 
        S: A2 OK [APPENDUID 1700 31] Append completed.
    )");
}
void TestImapTranscript::append()
{
    QFETCH(QByteArray, caps);
    QFETCH(QByteArray, exchange);
    Dialogue d(signedIn(caps) + exchange);
    d.signIn();
    const QByteArray message = "From: alice@rurido.test\r\n\r\nHola\r\n";
    // This checks that the literal length written in both scripts matches the message.
    QCOMPARE(message.size(), 33);
    const auto appended = await(d.client->append(folder("Enviados", {"\\Sent"}), message,
                                                 {"\\Seen"}, 5s));
    QVERIFY(appended);
    QCOMPARE(appended->uidValidity, 1700);
    // Both values come from APPENDUID 1700 31 in the tagged OK.
    QCOMPARE(appended->uid, 31);
    QCOMPARE(d.server.verify(), QString());
}

void TestImapTranscript::appendRefusedBeforeLiteral()
{
    // The server offers only IMAP4rev1, so a synchronising {4} literal is used. The server refuses
    // before any "+", so the four bytes of "Hola" must never be sent.
    Dialogue d(signedIn("IMAP4rev1") + R"(
        C: A2 APPEND "Enviados" {4}
        S: A2 NO [OVERQUOTA] Quota exceeded
        C: A3 LIST "" "*"
        S: A3 OK List completed
    )");
    d.signIn();
    // With no flags given, the APPEND carries no flag list at all.
    QVERIFY(isA<CommandFailed>(errorOf(d.client->append(folder("Enviados"), "Hola", {}, 5s))));
    QVERIFY(await(d.client->listFolders(5s)).isEmpty());  // still in step with the server
    QCOMPARE(d.server.verify(), QString());
}

void TestImapTranscript::requestsQueueInOrder()
{
    Dialogue d(selectedInbox() + R"(
        C: A3 UID STORE 1 +FLAGS (\Seen)
        S: * 1 FETCH (UID 1 FLAGS (\Seen))
        S: A3 OK Store completed
        C: A4 UID STORE 2 -FLAGS (\Seen)
        S: * 2 FETCH (UID 2 FLAGS ())
        S: A4 OK Store completed
        C: A5 FETCH 1:1 (UID FLAGS RFC822.SIZE BODY.PEEK[])
        S: A5 OK Fetch completed
    )");
    d.signIn();
    await(d.client->selectFolder(folder("INBOX"), 5s));
    QCOMPARE(await(twoQueuedStores(d.client.get())), QList<qint64>{0});
    QCOMPARE(d.server.verify(), QString());
}

void TestImapTranscript::silentServerTimesOut()
{
    // The script ends after the FETCH, so the server never answers it.
    Dialogue d(selectedInbox() + "C: A3 FETCH 56:* (UID FLAGS RFC822.SIZE BODY.PEEK[])\n");
    d.signIn();
    await(d.client->selectFolder(folder("INBOX"), 5s));
    // The timeout also closes the connection, so the next request fails with ConnectionError
    // instead of waiting out its own limit.
    QVERIFY(isA<TimeoutError>(errorOf(d.client->fetchRange(56, std::nullopt, 300ms))));
    QVERIFY(!d.client->isConnected());
    QVERIFY(isA<ConnectionError>(errorOf(d.client->fetchRange(56, std::nullopt, 300ms))));
    QCOMPARE(d.server.verify(), QString());
}

void TestImapTranscript::garbageClosesConnection()
{
    // The quoted body string is never closed, which leaves the answer unparseable.
    Dialogue d(selectedInbox() + R"(
        C: A3 FETCH 56:* (UID FLAGS RFC822.SIZE BODY.PEEK[])
        S: * 56 FETCH (UID 1 BODY[] "unterminated
    )");
    d.signIn();
    await(d.client->selectFolder(folder("INBOX"), 5s));
    const auto error = errorOf(d.client->fetchRange(56, std::nullopt, 5s));
    // A malformed answer is a ProtocolError that is not a CommandFailed, and it ends the
    // connection.
    QVERIFY(isA<ProtocolError>(error) && !isA<CommandFailed>(error));
    QVERIFY(!d.client->isConnected());
}

// Status text ending in "{n}" is text: the answer ends with its line, and the alert too.
void TestImapTranscript::textEndingInBracesIsNoLiteral()
{
    // A NO ending in {2024} and an untagged ALERT ending in {22} must not be taken as literal
    // announcements. If they were, the following lines would be swallowed as data.
    Dialogue d(signedIn() + R"(
        C: A2 SELECT "Proyecto"
        S: A2 NO [NONEXISTENT] No existe: Proyecto {2024}
        C: A3 SELECT "INBOX"
        S: * 3 EXISTS
        S: * OK [ALERT] Mantenimiento esta noche {22}
        S: A3 OK [READ-WRITE] Select completed
    )");
    d.signIn();
    QVERIFY(isA<CommandFailed>(errorOf(d.client->selectFolder(folder("Proyecto"), 2s))));
    QCOMPARE(await(d.client->selectFolder(folder("INBOX"), 2s)).messageCount, 3);
    QCOMPARE(d.server.verify(), QString());
}

// A refused CLOSE leaves the folder selected on the server: the next selection closes it
// again rather than selecting over it (which would keep its deleted messages).
void TestImapTranscript::refusedCloseKeepsTheSelection()
{
    // A3 CLOSE is refused, so the first selectFolder of Spam fails before any SELECT. The second
    // attempt sends CLOSE again as A4 before selecting.
    Dialogue d(selectedInbox() + R"(
        C: A3 CLOSE
        S: A3 NO Cannot close now
        C: A4 CLOSE
        S: A4 OK Close completed
        C: A5 SELECT "Spam"
        S: * 0 EXISTS
        S: A5 OK [READ-WRITE] Select completed
    )");
    d.signIn();
    await(d.client->selectFolder(folder("INBOX"), 2s));
    QVERIFY(isA<CommandFailed>(errorOf(d.client->selectFolder(folder("Spam"), 2s))));
    QCOMPARE(d.client->selectedFolder()->rawPath, QByteArray("INBOX"));
    await(d.client->selectFolder(folder("Spam"), 2s));
    QCOMPARE(d.client->selectedFolder()->rawPath, QByteArray("Spam"));
    QCOMPARE(d.server.verify(), QString());
}

// The answer is in before the close: it counts, and only the next request finds the
// connection gone.
void TestImapTranscript::answerFollowedByCloseIsRead()
{
    // The BYE and the tagged OK both arrive before the close, so the SELECT still completes with 7
    // messages.
    Dialogue d(signedIn() + R"(
        C: A2 SELECT "INBOX"
        S: * 7 EXISTS
        S: * BYE Server shutting down
        S: A2 OK [READ-WRITE] Select completed
        CLOSE
    )");
    d.signIn();
    QCOMPARE(await(d.client->selectFolder(folder("INBOX"), 2s)).messageCount, 7);
    // The BYE or the close has already marked the client as disconnected, before any further
    // request is made.
    QVERIFY(!d.client->isConnected());
    QVERIFY(isA<ConnectionError>(errorOf(d.client->fetchRange(1, std::nullopt, 2s))));
    QCOMPARE(d.server.verify(), QString());
}

// The server greets and closes before the client has looked at anything (the handshake,
// the greeting and the close all arrive while it is busy): the greeting is still read.
void TestImapTranscript::greetingAndCloseBeforeTheClientLooks()
{
    // The server answers from a thread of its own, so that this one can stay busy.
    struct ServerThread : QThread {
        ~ServerThread() override
        {
            // The server was moved to this thread, so it is deleted there by a blocking queued
            // call before the thread is stopped and joined.
            QMetaObject::invokeMethod(server, [this] { delete server; }, Qt::BlockingQueuedConnection);
            quit();
            wait();
        }
        testsupport::ScriptedServer *server = nullptr;
    } serverThread;
    // The server is created here, exports its environment before being moved, and is moved before
    // the client is built below.
    serverThread.server = new testsupport::ScriptedServer("S: * BYE Too many connections\nCLOSE");
    serverThread.server->exportEnvironment();
    serverThread.server->moveToThread(&serverThread);
    serverThread.start();
    ImapClient client(imapEndpoint(guessMailHost("alice@rurido.test")));
    Outcome connected;
    // The connect is started without awaiting it, so this thread can block on the socket below
    // while the server plays its script.
    track(client.connectToServer(5s), &connected);
    // The client holds its socket as a child QObject, and the test finds it that way in order to
    // block on it.
    auto *socket = client.findChild<QSslSocket *>();
    QVERIFY(socket);
    QVERIFY(socket->waitForDisconnected(5000));  // everything arrives without the event loop
    // QTRY_VERIFY runs the event loop until the task ends, which gives the client its chance to
    // read the buffered greeting.
    QTRY_VERIFY(connected.done);
    QVERIFY(isA<ConnectionError>(connected.error));
    // The BYE text must appear in the error, showing that the greeting was read even though the
    // disconnect came first.
    QVERIFY2(QByteArray(testsupport::errorMessage(connected.error)).contains("Too many connections"),
             testsupport::errorMessage(connected.error));
}

// A request's limit runs from when it was asked for, waiting in the queue included; one
// that never got its turn leaves the connection to the request that has it.
void TestImapTranscript::queuedRequestLimitCountsFromTheCall()
{
    // No answer is scripted for this FETCH, so it stays running while the store queues behind it.
    Dialogue d(selectedInbox() + "C: A3 FETCH 56:* (UID FLAGS RFC822.SIZE BODY.PEEK[])\n");
    d.signIn();
    await(d.client->selectFolder(folder("INBOX"), 5s));
    Outcome slow;
    // The running fetch has 10 s. The store queued behind it has 300 ms from its own call, and
    // runs out while still waiting for its turn.
    track(d.client->fetchRange(56, std::nullopt, 10s), &slow);
    const auto error = errorOf(d.client->uidStore({1}, FlagChange::Add, {"\\Seen"}, 300ms));
    QVERIFY(isA<TimeoutError>(error));
    // The queued store's timeout neither ends the running fetch nor drops the connection.
    QVERIFY(!slow.done);
    QVERIFY(d.client->isConnected());
    // Only the close ends the running fetch, and it ends with ConnectionError.
    d.client->close();
    QTRY_VERIFY(slow.done);
    QVERIFY(isA<ConnectionError>(slow.error));
    QCOMPARE(d.server.verify(), QString());
}

// Closing ends the running request and every queued one with a connection error at once,
// also when the client is deleted right after (as a signed-out account's connection is).
void TestImapTranscript::closingEndsQueuedRequests()
{
    Dialogue d(selectedInbox() + "C: A3 FETCH 56:* (UID FLAGS RFC822.SIZE BODY.PEEK[])\n");
    d.signIn();
    await(d.client->selectFolder(folder("INBOX"), 5s));
    // Ownership leaves the Dialogue: the client is removed by deleteLater inside the loop, so the
    // unique_ptr must not delete it a second time.
    ImapClient *client = d.client.release();
    Outcome running, queued, last;
    // One request is running and two more are queued behind it; all three must end with
    // ConnectionError.
    track(client->fetchRange(56, std::nullopt, 10s), &running);
    track(client->uidStore({1}, FlagChange::Add, {"\\Seen"}, 10s), &queued);
    track(client->listFolders(10s), &last);
    // From inside the event loop, as the program does it: the deletion then takes its turn
    // among the other posted events.
    QEventLoop loop;
    // The timer's context is the client, and close and deleteLater run once the loop below starts
    // turning.
    QTimer::singleShot(0, client, [client] {
        client->close();
        client->deleteLater();
    });
    QTimer check;
    // This polls every 5 ms and quits the loop as soon as all three outcomes are recorded. The 3 s
    // single shot bounds the wait if they never are.
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (running.done && queued.done && last.done)
            loop.quit();
    });
    check.start(5);
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    loop.exec();
    QVERIFY(running.done && queued.done && last.done);
    for (const Outcome *o : {&running, &queued, &last})
        QVERIFY(isA<ConnectionError>(o->error));
}

// A folder that cannot be opened is not offered; "inbox" in any letter case is the inbox,
// under the one path the rest of the program knows it by.
void TestImapTranscript::serviceListsOnlyFoldersThatOpen()
{
    // The \NonExistent Trash and the \Noselect parent are listed but must not be offered. The
    // mixed-case "Inbox" is offered as INBOX and selected under its raw name.
    Dialogue d(signedIn() + R"(
        C: A2 LIST "" "*" RETURN (SPECIAL-USE)
        S: * LIST (\HasNoChildren) "/" Inbox
        S: * LIST (\Noselect \HasChildren) "/" Proyectos
        S: * LIST (\HasNoChildren) "/" Proyectos/2024
        S: * LIST (\NonExistent \Trash) "/" Papelera
        S: * LIST (\HasNoChildren \Sent) "/" Enviados
        S: A2 OK List completed
        C: A3 SELECT "Inbox"
        S: * 2 EXISTS
        S: A3 OK [READ-WRITE] Select completed
    )");
    MailService service;
    // The script shows that connect itself signs in, lists the folders and selects the inbox.
    await(service.connect("alice@rurido.test", "secret"));
    QStringList paths;
    for (const Folder &f : service.mailboxes())
        paths << f.path;
    // Only selectable, existing folders remain, in listing order, with the inbox under the path
    // INBOX.
    QCOMPARE(paths, (QStringList{"INBOX", "Proyectos/2024", "Enviados"}));
    QVERIFY(service.mailboxes().first().isInbox);
    // The raw name is kept exactly as the server sent it, and it is what the SELECT (A3) used.
    QCOMPARE(service.mailboxes().first().rawPath, QByteArray("Inbox"));
    QCOMPARE(service.selectedMailbox()->path, QString("INBOX"));
    QCOMPARE(d.server.verify(), QString());
    await(service.disconnect());
}

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, without a GUI application.
QTEST_GUILESS_MAIN(TestImapTranscript)
#include "test_imap_transcript.moc"
