// MailProvider over real connections to the private Dovecot and SMTPS servers.

#include "async_test.h"
#include "fake_credential_store.h"
#include "services/mail_provider.h"
#include "services/mail_service.h"
#include "services/message_cache.h"
#include "test_servers.h"

#include <QtTest>

#include <algorithm>
#include <numeric>

using namespace testsupport;

namespace {
// The two accounts every test uses. init() resets both on the servers, so each test starts from
// empty mailboxes whatever the previous test left there.
const QString kAlice = QStringLiteral("alice@rurido.test");
const QString kBob = QStringLiteral("bob@rurido.test");

// Returns the subjects in list order, so a comparison against it checks order as well as content.
// The provider lists newest first: after seeding three messages this gives "Test message 3", "Test
// message 2", "Test message 1".
QStringList subjects(const QList<CachedMessagePtr> &list)
{
    QStringList out;
    for (const auto &m : list)
        out << m->subject;
    return out;
}

// Real connections; polling every half second rather than every ten.
std::shared_ptr<MailService> makeService()
{
    // Handed to MailProvider as a factory function rather than as a ready service, so the provider
    // makes its own services. The 500 ms period keeps the new-mail tests well inside their
    // timeouts.
    auto service = std::make_shared<MailService>();
    service->setPollPeriod(std::chrono::milliseconds(500));
    return service;
}

// Builds a minimal raw message with CRLF line ends, addressed to `to`. The Date is the current
// time in RFC 2822 form, and the Message-ID is built from the current epoch milliseconds.
QByteArray mail(const QString &to, const QString &subject)
{
    return QStringLiteral("From: Pruebas <pruebas@otro.test>\r\nTo: %1\r\nSubject: %2\r\n"
                          "Date: %3\r\nMessage-ID: <%4@otro.test>\r\n\r\nCuerpo.\r\n")
        .arg(to, subject, QDateTime::currentDateTime().toString(Qt::RFC2822Date),
             QString::number(QDateTime::currentMSecsSinceEpoch()))
        .toUtf8();
}
}  // namespace

// Runs MailProvider against the servers that TestServers describes. init() gives every test reset
// accounts, its own cache directory and a fresh provider. cleanup() signs out and waits for
// outstanding work before tearing them down.
class TestProviderDovecot : public QObject {
    Q_OBJECT
private:
    TestServers _servers;
    QTemporaryDir _tmp;
    // Counts the tests run so far. init() uses it to name a new cache directory for each test
    // (run1, run2, ...), so nothing one test caches is seen by the next.
    int _run = 0;
    FakeCredentialStore _credentials;
    // The provider holds references to *_cache and _credentials, so it must go before them.
    // cleanup() resets _provider first, and because _provider is declared last, the members' own
    // destruction also drops it first.
    std::unique_ptr<MessageCache> _cache;
    std::unique_ptr<MailProvider> _provider;

    // Looks the path up in the provider's current mailbox list. With no match it returns a
    // default-constructed Folder.
    mailproto::Folder folder(const QString &path)
    {
        for (const auto &f : _provider->mailboxes())
            if (f.path == path)
                return f;
        return {};
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Loaded once for the whole run. If loading fails, the run stops with the fixture's own
        // error text.
        _servers = TestServers::load();
        QVERIFY2(_servers.isValid(), qPrintable(_servers.lastError()));
    }
    void init()
    {
        // Incremented before the directory path is built, so the first test uses run1.
        ++_run;
        // Each test starts from this call without arguments. Tests that need the proxy, or an
        // endpoint that cannot be reached, call applyEnvironment again with a port after it.
        _servers.applyEnvironment();
        QVERIFY(_servers.reset(kAlice));
        QVERIFY(_servers.reset(kBob));
        const QString dir = _tmp.path() + QStringLiteral("/run%1").arg(_run);
        // The cache gets its directory through a function. Capturing dir by value keeps the path
        // valid after init() returns.
        _cache = std::make_unique<MessageCache>([dir] { return dir; });
        // Emptied so that no credentials from an earlier test exist when a test calls
        // restoreSession().
        _credentials.stored.clear();
        _provider = std::make_unique<MailProvider>(makeService, *_cache,
                                                   _credentials);
    }
    // The order matters here. First sign out and wait until workInFlight() is zero. Then destroy
    // the provider, then the cache it references. Last, clear any proxy cut or stall, so the next
    // test's connections go through untouched.
    void cleanup()
    {
        if (_provider) {
            // Signing out in the middle of a polling connection's start or first check is
            // fine: what runs on a closed connection ends at once.
            await(_provider->logout());
            // Let the ended requests unwind before the next test.
            QVERIFY(QTest::qWaitFor([this] { return _provider->workInFlight() == 0; }, 5000));
        }
        _provider.reset();
        _cache.reset();
        _servers.proxyOff();
        _servers.proxyStall(0);
    }

    // Badges count what the server holds, not the pages cached so far; offline, the cache.
    void unreadCountsFromTheServer()
    {
        // INBOX has 100 unread but the first page holds only 40. The cache (40) and the server
        // (100) therefore give different numbers, which shows which source a badge used.
        QVERIFY(_servers.seed(kAlice, "INBOX", 100));
        QVERIFY(_servers.seed(kAlice, "Junk", 3));
        QVERIFY(await(_provider->login(kAlice, _servers.user(kAlice).password)));
        QCOMPARE(await(_cache->countUnseen(kAlice, "INBOX")), 40);
        // Awaited directly, so the checks below see the counts that this call produced.
        await(_provider->_refreshUnreadCounts());
        QCOMPARE(_provider->unreadCountFor("INBOX"), 100);
        QCOMPARE(_provider->unreadCountFor("Junk"), 3);  // never loaded
        // The total is 100, not 103: Junk's three unread show in its own count but are not added
        // to the total.
        QCOMPARE(_provider->totalUnread(), 100);

        // Offline: the connection is gone and cannot be opened again.
        _servers.applyEnvironment(1);
        // kick ends the open connection, and the new environment cannot be reached, so the refresh
        // falls back to the cache. INBOX shows its 40 cached unread; Junk, never loaded, shows 0.
        QVERIFY(_servers.kick(kAlice));
        await(_provider->_refreshUnreadCounts());
        QCOMPARE(_provider->unreadCountFor("INBOX"), 40);
        QCOMPARE(_provider->unreadCountFor("Junk"), 0);
        QCOMPARE(_provider->totalUnread(), 40);
    }

    // What waits on a stalled server (a count, the new-mail connection still signing in) ends
    // with the sign-out, not at its deadline.
    void signingOutEndsACountOnAStalledServer()
    {
        // The connection goes through the proxy so that a stall can be switched on after login.
        // The stall is set only once signed in, so only the count waits on it.
        QVERIFY(_servers.seed(kAlice, "INBOX", 3));
        _servers.applyEnvironment(_servers.proxyPort);
        QVERIFY(await(_provider->login(kAlice, _servers.user(kAlice).password)));
        QVERIFY(_servers.proxyStall(60));
        // The task is kept rather than awaited. It must still be waiting 300 ms later, which shows
        // the stall is holding it.
        QCoro::Task<> counting = _provider->_refreshUnreadCounts();
        QTest::qWait(300);
        QVERIFY(!counting.isReady());
        // The stall is set to 60, while the wait below allows only 3000 ms. A ready task therefore
        // shows that the sign-out ended it, not its own deadline.
        await(_provider->logout());
        QVERIFY(QTest::qWaitFor([this] { return _provider->workInFlight() == 0; }, 3000));
        QVERIFY(counting.isReady());
    }

    void pagesOfAFolderOf95()
    {
        QVERIFY(_servers.seed(kAlice, "INBOX", 95));
        QVERIFY(await(_provider->login(kAlice, _servers.user(kAlice).password)));
        // 95 messages in pages of 40: the list holds 40, then 80, then 95, with the third page
        // holding only 15. After that hasMore is false and page() is 3.
        QCOMPARE(_provider->messages().size(), 40);
        QVERIFY(_provider->hasMore());
        await(_provider->loadMoreMessages());
        QCOMPARE(_provider->messages().size(), 80);
        await(_provider->loadMoreMessages());
        QCOMPARE(_provider->messages().size(), 95);
        QCOMPARE(_provider->page(), 3);
        QVERIFY(!_provider->hasMore());
        // Fetching marked nothing read on the server.
        const auto listed = _servers.list(kAlice, "INBOX");
        QVERIFY(listed);
        for (const auto &m : *listed)
            QVERIFY(!m.flags.contains("\\Seen"));
        await(_provider->_refreshUnreadCounts());
        QCOMPARE(_provider->totalUnread(), 95);
    }

    // Mail deleted from the top shifts every sequence number: the next page still starts
    // right below the oldest message listed, and nothing in between is skipped.
    void deletesShiftNothingForTheNextPage()
    {
        // Seeded as Test message 1 to 90, so the first page shows 90 down to 51.
        QVERIFY(_servers.seed(kAlice, "INBOX", 90));
        QVERIFY(await(_provider->login(kAlice, _servers.user(kAlice).password)));
        QCOMPARE(_provider->messages().size(), 40);
        // Deletes 90, 89 and 88 from the top of the list. On the server this shifts every
        // remaining sequence number down by three.
        for (int i = 0; i < 3; ++i) {
            await(_provider->deleteMessage(_provider->messages().first()));
            QVERIFY(!_provider->errorMessage());
        }
        await(_provider->loadMoreMessages());
        // The list keeps 87..51 (37 messages) and the next page must add 50..11 (40), so the
        // subjects run from 87 down to 11 with no gap. Messages 10..1 remain, hence hasMore, and
        // the last page brings the total to 87.
        QStringList expected;
        for (int i = 87; i >= 11; --i)
            expected << QStringLiteral("Test message %1").arg(i);
        QCOMPARE(subjects(_provider->messages()), expected);
        QVERIFY(_provider->hasMore());
        await(_provider->loadMoreMessages());
        QCOMPARE(_provider->messages().size(), 87);
        QVERIFY(!_provider->hasMore());
    }

    // 12 fits in one page; 41 and 79 each need a second, partial page.
    void foldersOfFewerThan40AndOf41To79_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("12") << 12;
        QTest::newRow("41") << 41;
        QTest::newRow("79") << 79;
    }
    void foldersOfFewerThan40AndOf41To79()
    {
        QFETCH(int, count);
        QVERIFY(_servers.seed(kAlice, "INBOX", count));
        QVERIFY(await(_provider->login(kAlice, _servers.user(kAlice).password)));
        // The first page holds at most 40, and hasMore follows a full page: it is true for 41 and
        // 79 and false for 12. For 12, loading more adds nothing and leaves page() at 1.
        QCOMPARE(_provider->messages().size(), std::min(count, 40));
        QCOMPARE(_provider->hasMore(), count >= 40);
        await(_provider->loadMoreMessages());
        QCOMPARE(_provider->messages().size(), count);
        // 41 loads as 40 + 1 and 79 as 40 + 39, both ending on page 2.
        QCOMPARE(_provider->page(), count >= 40 ? 2 : 1);
        QVERIFY(!_provider->hasMore());
    }

    void failedSyncOfANeverLoadedFolderShowsTheSentence()
    {
        // The connection goes through the proxy so that proxyCut can break it after login.
        _servers.applyEnvironment(_servers.proxyPort);
        QVERIFY(await(_provider->login(kAlice, _servers.user(kAlice).password)));
        QVERIFY(_servers.proxyCut(0, true));
        // Junk was never loaded, so there is nothing cached to fall back on. The list stays empty,
        // and the error joins the sync failure, the folder's own sentence and the note that saved
        // mail is shown.
        await(_provider->loadFolder(folder("Junk")));
        QVERIFY(_provider->messages().isEmpty());
        QCOMPARE(*_provider->errorMessage(),
                 QString("No se pudo sincronizar: No se pudo cargar la carpeta \"Junk\". Intenta de nuevo.. "
                         "Mostrando lo guardado."));
    }

    void mergedInboxOfTwoAccountsAndASnoozeThatOutlivesARestart()
    {
        // Alice's three and Bob's five are seeded with different subject prefixes, so the merged
        // list can be told apart by account.
        QVERIFY(_servers.seed(kAlice, "INBOX", 3, SeedOptions{false, false, false, "Alicia"}));
        QVERIFY(_servers.seed(kBob, "INBOX", 5, SeedOptions{false, false, false, "Roberto"}));
        QVERIFY(await(_provider->login(kAlice, _servers.user(kAlice).password)));
        QVERIFY(await(_provider->login(kBob, _servers.user(kBob).password)));
        await(_provider->loadUnifiedInbox());
        const auto merged = _provider->messages();
        // 3 + 5 = 8 messages, newest first: each dateMillis is no smaller than the next one's.
        QCOMPARE(merged.size(), 8);
        for (int i = 1; i < merged.size(); ++i)
            QVERIFY(merged[i - 1]->dateMillis >= merged[i]->dateMillis);
        await(_provider->_refreshUnreadCounts());
        QCOMPARE(_provider->totalUnread(), 8);

        // A snooze hides the message at the next load and survives a restart of the program.
        await(_provider->switchAccount(kBob));  // already current: the merged list stays until a load
        await(_provider->loadInbox());
        QCOMPARE(_provider->messages().size(), 5);
        const auto hidden = _provider->messages().first();
        // Snoozed for one hour, so the message stays hidden for the rest of the test.
        await(_provider->snoozeMessage(hidden, QDateTime::currentDateTime().addSecs(3600)));
        await(_provider->loadInbox());
        QCOMPARE(_provider->messages().size(), 4);
        await(_provider->logout());
        // A new provider is built on the same cache, with only Bob's credentials stored, as the
        // program would be after a restart. restoreSession must sign him in and show four
        // messages, with the snoozed one still hidden.
        _credentials.stored = {{kBob, _servers.user(kBob).password}};
        _provider = std::make_unique<MailProvider>(makeService, *_cache,
                                                   _credentials);
        await(_provider->restoreSession());
        QCOMPARE(_provider->messages().size(), 4);
        QVERIFY(!subjects(_provider->messages()).contains(hidden->subject));
    }

    void expungedElsewhereLeavesAndArchivedShowsOnce()
    {
        QVERIFY(_servers.seed(kAlice, "INBOX", 5));
        QVERIFY(await(_provider->login(kAlice, _servers.user(kAlice).password)));
        QCOMPARE(_provider->messages().size(), 5);
        // Another client removes Test message 3, and the reload must drop it: 5 becomes 4.
        QVERIFY(_servers.expungeOther(kAlice, "INBOX", 3));
        await(_provider->loadInbox());
        QCOMPARE(_provider->messages().size(), 4);
        QVERIFY(!subjects(_provider->messages()).contains("Test message 3"));

        const auto first = _provider->messages().first();
        // Archiving takes the message out of the inbox list, so 4 becomes 3.
        await(_provider->archiveMessage(first));
        QVERIFY(!_provider->errorMessage());
        QCOMPARE(_provider->messages().size(), 3);
        await(_provider->loadFolder(folder("Archive")));
        QCOMPARE(subjects(_provider->messages()), QStringList({first->subject}));
        // Loading Archive a second time must not add the cached copy beside the one from the
        // server: the folder still shows one message.
        await(_provider->loadFolder(folder("Archive")));
        QCOMPARE(_provider->messages().size(), 1);
    }

    // The oldest messages expunged by another client leave the cache as well: the page that
    // reaches the start of the folder, an older page or an empty one, answers for them.
    void oldestExpungedElsewhereLeaveTheCache_data()
    {
        // Count 5 fits in one page. With 45, UIDs 1 and 2 sit on the older page (5..1). With 42
        // and reloadFirst, the newest page 42..3 is loaded again, so the older page read after the
        // expunge is empty.
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("reloadFirst");  // the newest page loaded again before the expunge
        QTest::newRow("the only page") << 5 << false;
        QTest::newRow("an older page") << 45 << false;
        QTest::newRow("an empty older page") << 42 << true;
    }
    void oldestExpungedElsewhereLeaveTheCache()
    {
        QFETCH(int, count);
        QFETCH(bool, reloadFirst);
        QVERIFY(_servers.seed(kAlice, "INBOX", count));
        QVERIFY(await(_provider->login(kAlice, _servers.user(kAlice).password)));
        // Loads the second page, or nothing more for 5, so the cache holds all count messages
        // before the expunge.
        await(_provider->loadMoreMessages());
        QCOMPARE(await(_cache->loadAll(kAlice, "INBOX")).size(), count);
        if (reloadFirst)
            await(_provider->loadInbox());
        // Removes the messages with UIDs 1 and 2 from another client. The UIDs left are 3..count,
        // which std::iota builds below; for 45 that is 3 to 45, 43 values.
        QVERIFY(_servers.expungeOther(kAlice, "INBOX", 1));
        QVERIFY(_servers.expungeOther(kAlice, "INBOX", 2));
        if (!reloadFirst)
            await(_provider->loadInbox());
        // Pages until the provider reports no more, and stops early on an error so that a failing
        // page cannot loop forever.
        while (_provider->hasMore() && !_provider->errorMessage())
            await(_provider->loadMoreMessages());
        QVERIFY(!_provider->errorMessage());

        QList<qint64> cached, listed;
        for (const auto &m : await(_cache->loadAll(kAlice, "INBOX")))
            cached << m->uid;
        for (const auto &m : _provider->messages())
            listed << m->uid;
        // Sorted so that only the sets of UIDs are compared, not the order each source returns
        // them in.
        std::sort(cached.begin(), cached.end());
        std::sort(listed.begin(), listed.end());
        QList<qint64> expected(count - 2);
        std::iota(expected.begin(), expected.end(), 3);
        QCOMPARE(cached, expected);
        QCOMPARE(listed, expected);
    }

    // A message already flagged \Deleted (a delete whose answer was lost) goes when the folder
    // is closed: it is not listed again, and the cache does not keep it after the CLOSE.
    void aMessageFlaggedDeletedIsNeitherListedNorCached()
    {
        // Two normal messages, plus a third appended already flagged \Deleted.
        QVERIFY(_servers.seed(kAlice, "Trash", 2));
        QVERIFY(_servers.append(kAlice, "Trash", mail(kAlice, "Ya borrado"), {"\\Deleted"}));
        QVERIFY(await(_provider->login(kAlice, _servers.user(kAlice).password)));
        await(_provider->loadFolder(folder("Trash")));
        QVERIFY(!_provider->errorMessage());
        QCOMPARE(subjects(_provider->messages()), QStringList({"Test message 2", "Test message 1"}));
        // Leaving Trash for the inbox closes it. Afterwards the server and the cache each hold the
        // 2 normal messages and not the flagged one.
        await(_provider->loadInbox());
        QCOMPARE(_servers.list(kAlice, "Trash")->size(), 2);
        QCOMPARE(await(_cache->loadAll(kAlice, "Trash")).size(), 2);
    }

    void theListComesWithoutBodiesAndTheBodiesByKey()
    {
        // A multipart/alternative message with a plain part and an HTML part, both UTF-8 in 8bit.
        // htmlOnly below has a single text/html body; it is appended second and dated later, so
        // "Solo HTML" comes first in the list.
        const QByteArray alternative =
            "From: Ana <ana@otro.test>\r\nTo: alice@rurido.test\r\nSubject: Con HTML\r\n"
            "Date: Mon, 14 Dec 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/alternative; boundary=\"b\"\r\n\r\n"
            "--b\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
            "Hola, se\xc3\xb1or\r\n"
            "--b\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
            "<p>Hola, se\xc3\xb1or</p>\r\n"
            "--b--\r\n";
        const QByteArray htmlOnly =
            "From: Ana <ana@otro.test>\r\nTo: alice@rurido.test\r\nSubject: Solo HTML\r\n"
            "Date: Mon, 14 Dec 2026 11:00:00 +0000\r\nMIME-Version: 1.0\r\n"
            "Content-Type: text/html; charset=utf-8\r\n\r\n<b>negrita</b>\r\n";
        QVERIFY(_servers.append(kAlice, "INBOX", alternative));
        QVERIFY(_servers.append(kAlice, "INBOX", htmlOnly));
        QVERIFY(await(_provider->login(kAlice, _servers.user(kAlice).password)));
        const auto listed = _provider->messages();
        QCOMPARE(subjects(listed), QStringList({"Solo HTML", "Con HTML"}));
        // The list carries headers only: no message has bodies loaded or any body text set.
        for (const auto &m : listed)
            QVERIFY(!m->bodiesLoaded && !m->plainText && !m->htmlText);

        // Bodies are read from the cache by account, folder and UID. The HTML-only message has no
        // plain text, while the multipart one has both parts.
        const auto html = await(_cache->loadBodies(kAlice, "INBOX", listed[0]->uid));
        QVERIFY(html && !html->plainText);
        QCOMPARE(html->htmlText->trimmed(), QString("<b>negrita</b>"));
        const auto both = await(_cache->loadBodies(kAlice, "INBOX", listed[1]->uid));
        QVERIFY(both);
        QCOMPARE(both->plainText->trimmed(), QString("Hola, señor"));
        QCOMPARE(both->htmlText->trimmed(), QString("<p>Hola, señor</p>"));

        // Read and archived as listed, the message keeps its bodies under its new place.
        await(_provider->setMessageSeen(listed[1], true));
        await(_provider->archiveMessage(_provider->messages()[1]));
        QVERIFY(!_provider->errorMessage());
        // The archived cache entry must keep the read flag and the bodies, now stored under its
        // UID in Archive, and loadBodies with that UID returns the same bodies as before.
        const auto archived = await(_cache->loadAll(kAlice, "Archive"));
        QCOMPARE(archived.size(), 1);
        QVERIFY(archived[0]->isSeen);
        QCOMPARE(await(_cache->loadBodies(kAlice, "Archive", archived[0]->uid)), both);
    }

    // Another client removed the message first: the server answers OK and changes nothing.
    // The action fails with its sentence, writes nothing to the cache, and the folder is read
    // again without the message.
    void actionsOnAStaleRecordFail_data()
    {
        // Each row names the action and the exact sentence expected for it.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("delete") << "delete" << "No se pudo borrar el correo. Intenta de nuevo.";
        QTest::newRow("archive") << "archive" << "No se pudo mover el correo. Intenta de nuevo.";
        QTest::newRow("mark read") << "read" << "No se pudo actualizar el correo. Intenta de nuevo.";
    }
    void actionsOnAStaleRecordFail()
    {
        QFETCH(QString, action);
        QFETCH(QString, sentence);
        QVERIFY(_servers.seed(kAlice, "INBOX", 3));
        QVERIFY(await(_provider->login(kAlice, _servers.user(kAlice).password)));
        // The list is newest first, so index 1 is Test message 2, the message expunged elsewhere
        // just below.
        const auto stale = _provider->messages()[1];
        QCOMPARE(stale->subject, QString("Test message 2"));
        QVERIFY(_servers.expungeOther(kAlice, "INBOX", 2));

        if (action == "delete")
            await(_provider->deleteMessage(stale));
        else if (action == "archive")
            await(_provider->archiveMessage(stale));
        else
            await(_provider->setMessageSeen(stale, true));
        // The sentence is set as soon as the failed action returns, and the stale message is still
        // listed in its place.
        QCOMPARE(_provider->errorMessage(), std::optional<QString>(sentence));
        QVERIFY(_provider->messages().contains(stale));  // back in its place until the reload
        QVERIFY(await(_cache->loadAll(kAlice, "Archive")).isEmpty());
        QVERIFY(await(_cache->loadAll(kAlice, "Trash")).isEmpty());
        QCOMPARE(_servers.list(kAlice, "Trash")->size(), 0);
        QCOMPARE(_servers.list(kAlice, "Archive")->size(), 0);

        // The folder is reloaded without the test asking, so QTRY waits for it. After the reload
        // the list holds 3 and 1, the sentence is still shown, and the cache keeps only those two.
        QTRY_COMPARE(subjects(_provider->messages()), QStringList({"Test message 3", "Test message 1"}));
        QTRY_VERIFY(!_provider->isLoading());
        QCOMPARE(_provider->errorMessage(), std::optional<QString>(sentence));
        QCOMPARE(await(_cache->loadAll(kAlice, "INBOX")).size(), 2);
    }

    void deleteWhileTheConnectionIsCut()
    {
        QVERIFY(_servers.seed(kAlice, "INBOX", 3));
        _servers.applyEnvironment(_servers.proxyPort);
        QVERIFY(await(_provider->login(kAlice, _servers.user(kAlice).password)));
        const auto shown = _provider->messages();
        QCOMPARE(shown.size(), 3);
        QVERIFY(_servers.proxyCut(0, true));
        // Not awaited yet: the message must leave the list before the server answers.
        auto task = _provider->deleteMessage(shown[1]);
        QCOMPARE(_provider->messages().size(), 2);  // gone at once
        await(std::move(task));
        // After the failure the list equals the original, in the same order.
        QCOMPARE(_provider->messages(), shown);     // back at its place
        QCOMPARE(*_provider->errorMessage(), QString("No se pudo borrar el correo. Intenta de nuevo."));
    }

    // Twenty arrive between two checks: each is reported once, in UID order, and each goes
    // through the rules.
    void twentyArrivalsAtOnce()
    {
        // One seeded message, so the inbox is not empty when arrivals start being reported (see
        // newMailEndToEnd).
        QVERIFY(_servers.seed(kAlice, "INBOX", 1));
        QVERIFY(await(_provider->login(kAlice, _servers.user(kAlice).password)));
        // The rule sends the odd-numbered arrivals, whose subjects contain "mover", to Junk.
        await(_provider->addRule(MailRule{std::nullopt, kAlice, "subject", "mover", RuleAction::move,
                                          QString("Junk"), true}));
        QStringList notified;
        _provider->onNewMail = [&](const CachedMessagePtr &m) { notified << m->subject; };
        // Waits up to 20 s until Alice's polling service exists and has learnt a newest UID. The
        // twenty arrivals then come after that point and count as new.
        QTRY_VERIFY_WITH_TIMEOUT(_provider->sessionFor(kAlice)->liveService
                                     && _provider->sessionFor(kAlice)->liveService->lastSeenUid(),
                                 20000);
        QStringList delivered;
        QList<QByteArray> messages;
        for (int i = 1; i <= 20; ++i) {
            // Odd i gives "mover i" and even i gives "dejar i": ten of each, delivered in the
            // order 1..20.
            delivered << (i % 2 ? QString("mover %1").arg(i) : QString("dejar %1").arg(i));
            messages << mail(kAlice, delivered.last());
        }
        QVERIFY2(_servers.deliverAll(kAlice, messages), qPrintable(_servers.lastError()));
        // All twenty are reported, the moved ones included, in delivery order.
        QTRY_COMPARE_WITH_TIMEOUT(notified.size(), 20, 30000);
        QCOMPARE(notified, delivered);
        const auto junk = _servers.list(kAlice, "Junk");
        QVERIFY(junk);
        QCOMPARE(junk->size(), 10);
        // The ten kept arrivals, newest first, head the list; those 10 plus the seeded message
        // make 11.
        QStringList kept = delivered.filter("dejar");
        std::reverse(kept.begin(), kept.end());
        QCOMPARE(subjects(_provider->messages()).mid(0, 10), kept);
        QCOMPARE(_provider->messages().size(), 11);
    }

    void newMailEndToEnd()
    {
        // An empty inbox's first arrival is only learnt, never reported: start with mail.
        QVERIFY(_servers.seed(kAlice, "INBOX", 1));
        // This seeded message of Bob's does not count in the unread total at the end; only his new
        // one does.
        QVERIFY(_servers.seed(kBob, "INBOX", 1, SeedOptions{false, false, true, {}}));
        QVERIFY(await(_provider->login(kBob, _servers.user(kBob).password)));
        // Alice signs in after Bob, and the list checked below is hers: Bob's arrival is reported
        // but never listed.
        QVERIFY(await(_provider->login(kAlice, _servers.user(kAlice).password)));
        // The first rule names a folder that does not exist. The matching mail still ends up in
        // Junk, and only once.
        await(_provider->addRule(MailRule{std::nullopt, kAlice, "subject", "mover", RuleAction::move,
                                          QString("No existe"), true}));
        await(_provider->addRule(MailRule{std::nullopt, kAlice, "subject", "mover", RuleAction::move,
                                          QString("Junk"), true}));
        QList<CachedMessagePtr> notified, chatted;
        _provider->onNewMail = [&](const CachedMessagePtr &m) { notified << m; };
        // Both listeners, onNewMail and the chat listener, must each see all three arrivals.
        _provider->addChatListener([&](const CachedMessagePtr &m) { chatted << m; });
        // Polling has learnt the newest UID once both polling connections are up.
        QTRY_VERIFY_WITH_TIMEOUT(_provider->sessionFor(kAlice)->liveService
                                     && _provider->sessionFor(kBob)->liveService,
                                 20000);
        // Waits one more poll period (500 ms) after both connections are up before delivering.
        QTest::qWait(500);

        QVERIFY(_servers.deliver(kAlice, mail(kAlice, "Hola de prueba")));
        QVERIFY(_servers.deliver(kAlice, mail(kAlice, "Por favor mover esto")));
        QVERIFY(_servers.deliver(kBob, mail(kBob, "Para Bob")));
        // Three notifications: both of Alice's arrivals, the moved one included, and Bob's.
        QTRY_COMPARE_WITH_TIMEOUT(notified.size(), 3, 30000);
        QCOMPARE(chatted.size(), 3);
        QTRY_COMPARE(subjects(_provider->messages()).value(0), QString("Hola de prueba"));
        QVERIFY(!subjects(_provider->messages()).contains("Por favor mover esto"));
        QVERIFY(!subjects(_provider->messages()).contains("Para Bob"));
        const auto junk = _servers.list(kAlice, "Junk");
        QVERIFY(junk);
        QCOMPARE(junk->size(), 1);
        QCOMPARE(junk->first().subject, QString("Por favor mover esto"));
        QTRY_COMPARE(_provider->totalUnread(), 3);  // alice: the seeded one and the new one; bob: his
    }
};

QTEST_GUILESS_MAIN(TestProviderDovecot)
#include "test_provider_dovecot.moc"
