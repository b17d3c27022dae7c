// MailProvider's state machine against scripted fake connections and a real SQLite cache.

#include "async_test.h"
#include "fake_credential_store.h"
#include "fake_mail_service.h"
#include "provider_fixture.h"
#include "services/mail_provider.h"
#include "services/message_cache.h"
#include "services/sentences.h"

#include <QSignalSpy>
#include <QtTest>

using namespace testsupport;
using mailproto::Folder;

namespace {
const QString kA = QStringLiteral("ana@rurido.test");
const QString kB = QStringLiteral("beto@rurido.test");
const QString kC = QStringLiteral("caro@otro.test");
constexpr qint64 kDay = 86'400'000;
// A base time in milliseconds. Tests add kT0 + i, so a larger i is a newer message, and the lists
// checked below run newest first.
const qint64 kT0 = 1'700'000'000'000;

// A row stored by an earlier run.
CachedMessagePtr storedRow(const QString &email, const QString &subject, qint64 date)
{
    // Builds a cache row directly, always in INBOX with UID 1, so the cache can hold mail for an
    // account that never syncs from the server.
    auto m = std::make_shared<CachedMessage>();
    m->accountEmail = email;
    m->mailboxPath = QStringLiteral("INBOX");
    m->uid = 1;
    m->subject = subject;
    m->fromEmail = QStringLiteral("x@y");
    m->toEmail = email;
    m->dateMillis = date;
    return m;
}

// Keeps list order, so comparing the result checks both which messages are shown and their order.
QStringList subjects(const QList<CachedMessagePtr> &list)
{
    QStringList out;
    for (const auto &m : list)
        out << m->subject;
    return out;
}

// The bodies a test message carries: both texts, or none for "sin texto".
MessageBodies bodiesFor(const QString &subject)
{
    // The "sin texto" subject gives empty bodies. The others carry ñ, an emoji and CRLF, so the
    // checks below prove the text comes back from storage byte for byte.
    if (subject.contains(QLatin1String("sin texto")))
        return {};
    return {QStringLiteral("Texto de %1, ñ y 🎉\r\n").arg(subject), QStringLiteral("<p>%1</p>").arg(subject)};
}

void addWithBodies(FakeMailServer &server, const QString &email, const QString &path, const QString &subject,
                   qint64 date)
{
    // add returns a reference into the server's own list, so the bodies are set on the message the
    // server will later hand out.
    auto &m = server.add(email, path, subject, date);
    const MessageBodies b = bodiesFor(subject);
    m.plainText = b.plainText;
    m.htmlText = b.htmlText;
}
}  // namespace

// Every test runs against a fresh cache file, a fake server that init resets, and a provider whose
// connection factory records each FakeMailService it opens.
class TestMailProvider : public QObject {
    Q_OBJECT
private:
    FreshCaches _caches;
    FakeMailServer _server;
    FakeCredentialStore _credentials;
    std::unique_ptr<MessageCache> _cache;
    std::unique_ptr<MailProvider> _provider;
    QList<std::shared_ptr<FakeMailService>> _made;  // every connection the provider opened

    std::unique_ptr<MailProvider> makeProvider()
    {
        // The factory captures this, so every connection works on the same _server state and is
        // appended to _made. The provider borrows *_cache and _credentials, so both must outlive
        // it; cleanup resets the provider before the cache for that reason.
        return std::make_unique<MailProvider>(
            [this] {
                auto s = std::make_shared<FakeMailService>(_server);
                _made << s;
                return s;
            },
            *_cache, _credentials);
    }
    std::shared_ptr<FakeMailService> liveServiceOf(const QString &email)
    {
        // Null when the account has no session or its session has no live service yet. That is why
        // tests wait on it with QTRY_VERIFY before pushing mail. The static_pointer_cast holds
        // because every service comes from the factory above.
        auto s = _provider->sessionFor(email);
        return s ? std::static_pointer_cast<FakeMailService>(s->liveService) : nullptr;
    }
    Folder folder(const QString &path)
    {
        // Picks a folder by path from standardFolders(); an unknown path yields a
        // default-constructed Folder.
        for (const auto &f : standardFolders())
            if (f.path == path)
                return f;
        return {};
    }
    // Lets detached work (polling start, unread counts) finish.
    void settle() { QTest::qWait(50); }

private Q_SLOTS:
    void init()
    {
        // Each test gets a new cache, standard folders, passwords pa/pb/pc for the three accounts,
        // no stored credentials and no recorded connections. The provider is made last, so its
        // factory sees the reset state.
        _cache = _caches.next();
        _server = FakeMailServer{};
        _server.folders = standardFolders();
        _server.passwords = {{kA, "pa"}, {kB, "pb"}, {kC, "pc"}};
        _credentials.stored.clear();
        _made.clear();
        _provider = makeProvider();
    }
    void cleanup()
    {
        // settle comes first so detached work ends while the provider and cache still exist. The
        // provider is then dropped before the cache it refers to.
        settle();
        _provider.reset();
        _cache.reset();
    }

    void restoreWithNothingStored()
    {
        // A new provider starts in checking. With nothing stored, restore ends in loggedOut with
        // exactly one changed signal and no server request.
        QCOMPARE(_provider->status(), SessionStatus::checking);
        QSignalSpy changed(_provider.get(), &MailProvider::changed);
        await(_provider->restoreSession());
        QCOMPARE(_provider->status(), SessionStatus::loggedOut);
        QCOMPARE(changed.count(), 1);
        QVERIFY(_server.log.isEmpty());
    }

    void restoreWhereTheFirstAccountFails()
    {
        // kC's stored password is wrong, so its sign-in fails. The account list keeps the stored
        // order, kC is marked failed, and kA, the first account that signs in, becomes current
        // with its inbox loaded.
        _credentials.stored = {{kC, "wrong"}, {kA, "pa"}, {kB, "pb"}};
        _server.add(kA, "INBOX", "Hola Ana", kT0);
        await(_provider->restoreSession());
        QCOMPARE(_provider->accountEmails(), QStringList({kC, kA, kB}));
        QCOMPARE(_provider->failedAccounts(), QSet<QString>({kC}));
        QCOMPARE(_provider->currentEmail(), std::optional<QString>(kA));
        QCOMPARE(_provider->status(), SessionStatus::ready);
        QCOMPARE(subjects(_provider->messages()), QStringList({"Hola Ana"}));
        QVERIFY(!_provider->errorMessage());  // the folder load cleared the failed account's reason
    }

    // Closing the window while a sign-in waits on the server: the answer that comes after
    // touches nothing of the provider (the sanitizer build sees any use after free).
    void providerGoneDuringASignIn_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("restore") << "restore";
        QTest::newRow("login") << "login";
        QTest::newRow("retry of a failed account") << "switch";
    }
    void providerGoneDuringASignIn()
    {
        // Each case starts one sign-in and destroys the provider as soon as the server logs the
        // connect, before any answer. In the switch case, a first restore with the wrong password
        // "old" puts kA among the failed accounts, and the right password is then stored so that
        // switchAccount retries it.
        QFETCH(QString, how);
        _credentials.stored = {{kA, how == "switch" ? "old" : "pa"}};
        if (how == "switch") {
            await(_provider->restoreSession());
            QCOMPARE(_provider->failedAccounts(), QSet<QString>({kA}));
            _credentials.stored = {{kA, "pa"}};
        }
        // The count of earlier connects lets QTRY_COMPARE wait for exactly one new attempt.
        const int connects = int(_server.log.count(kA + " connect"));
        // The tasks are held in optionals so they outlive the provider; only one of them is
        // started per case.
        std::optional<QCoro::Task<>> running;
        std::optional<QCoro::Task<bool>> signingIn;
        if (how == "restore")
            running.emplace(_provider->restoreSession());
        else if (how == "switch")
            running.emplace(_provider->switchAccount(kA));
        else
            signingIn.emplace(_provider->login(kA, "pa"));
        QTRY_COMPARE(int(_server.log.count(kA + " connect")), connects + 1);
        _provider.reset();
        // Waiting after the reset lets the pending answer arrive with the provider already gone.
        settle();
    }

    void restoreWhereEveryAccountFails()
    {
        // Both passwords are wrong. Status is still ready rather than error, no account is
        // current, and both accounts stay listed and failed.
        _credentials.stored = {{kA, "x"}, {kB, "y"}};
        await(_provider->restoreSession());
        QCOMPARE(_provider->status(), SessionStatus::ready);
        QVERIFY(!_provider->currentEmail());
        QCOMPARE(_provider->errorMessage(), std::optional<QString>(MailProvider::kNoAccountConnected));
        QCOMPARE(_provider->failedAccounts(), QSet<QString>({kA, kB}));
        QCOMPARE(_provider->accountEmails(), QStringList({kA, kB}));

        // Tapping an account retries it through switchAccount.
        _server.passwords[kB] = "y";
        await(_provider->switchAccount(kB));
        QCOMPARE(_provider->status(), SessionStatus::ready);
        QCOMPARE(_provider->currentEmail(), std::optional<QString>(kB));
        QCOMPARE(_provider->failedAccounts(), QSet<QString>({kA}));
    }

    void loginFailsThenSucceedsWithoutDuplicates()
    {
        QSignalSpy changed(_provider.get(), &MailProvider::changed);
        // A failed login emits two changed signals and stores no credentials. Its sentence names
        // the guessed host mail.rurido.test twice.
        QVERIFY(!await(_provider->login(kA, "bad")));
        QCOMPARE(_provider->status(), SessionStatus::error);
        QCOMPARE(*_provider->errorMessage(),
                 QString("No se pudo conectar a mail.rurido.test. Revisa el correo y la contraseña, o que el servidor "
                         "de correo de ese dominio sea mail.rurido.test."));
        QCOMPARE(changed.count(), 2);  // connecting, error
        QVERIFY(_credentials.stored.isEmpty());

        QVERIFY(await(_provider->login(kA, "pa")));
        QVERIFY(await(_provider->login(kB, "pb")));
        // Logging kA in again after kB replaces kA's session instead of adding it twice. That
        // leaves two accounts, two stored credentials and kA current.
        QVERIFY(await(_provider->login(kA, "pa")));
        QCOMPARE(_provider->accountEmails(), QStringList({kA, kB}));
        QCOMPARE(_provider->currentEmail(), std::optional<QString>(kA));
        QCOMPARE(_credentials.stored.size(), 2);
        settle();
        // The replaced session's connections were closed: one main and one polling per account.
        QCOMPARE(_server.connections, 4);
    }

    void switchAccountCases()
    {
        QVERIFY(await(_provider->login(kA, "pa")));
        QVERIFY(await(_provider->login(kB, "pb")));
        QSignalSpy changed(_provider.get(), &MailProvider::changed);
        // An address that is not listed changes nothing and emits no signal.
        await(_provider->switchAccount("nadie@rurido.test"));
        QCOMPARE(changed.count(), 0);

        await(_provider->loadUnifiedInbox());
        const auto shown = _provider->messages();
        changed.clear();
        await(_provider->switchAccount(kB));  // the current account
        // Switching to the account already current still leaves the merged view and emits one
        // changed signal. The list holds the very same records, since QList of shared pointers
        // compares the pointers.
        QVERIFY(!_provider->isUnified());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(_provider->messages(), shown);
    }

    void logoutForgetsEverythingEvenWhenClosingIsSlow()
    {
        QVERIFY(await(_provider->login(kA, "pa")));
        settle();
        // Closing is delayed 300 ms. Once logout's task ends, the test expects every account,
        // credential and message gone and the server's connection count at zero.
        _server.disconnectDelayMs = 300;
        await(_provider->logout());
        QCOMPARE(_provider->status(), SessionStatus::loggedOut);
        QVERIFY(_provider->accountEmails().isEmpty());
        QVERIFY(_credentials.stored.isEmpty());
        QVERIFY(_provider->messages().isEmpty());
        QVERIFY(!_provider->currentEmail());
        QCOMPARE(_server.connections, 0);
    }

    // "Load more" in one folder, then another folder opened before that page came: the page
    // is dropped, and the second folder keeps its own paging.
    void aPageAppliesOnlyToItsFolder()
    {
        // 80 INBOX messages make two full pages of 40. Holding the page fetch lets the Junk load
        // finish first. The INBOX page that arrives after release must be dropped, leaving Junk's
        // one message on page 1, with no more pages and not loading.
        for (int i = 0; i < 80; ++i)
            _server.add(kA, "INBOX", QStringLiteral("m%1").arg(i), kT0 + i);
        _server.add(kA, "Junk", "spam", kT0);
        QVERIFY(await(_provider->login(kA, "pa")));
        _server.hold(kA + " fetch INBOX below");
        auto more = _provider->loadMoreMessages();
        await(_provider->loadFolder(folder("Junk")));
        _server.release(kA + " fetch INBOX below");
        await(std::move(more));
        QCOMPARE(_provider->currentMailbox()->path, QString("Junk"));
        QCOMPARE(subjects(_provider->messages()), QStringList({"spam"}));
        QCOMPARE(_provider->page(), 1);
        QVERIFY(!_provider->hasMore());
        QVERIFY(!_provider->isLoadingMore());
    }

    // Two quick taps: the first folder's answer comes last and must not decide the second's
    // list or paging.
    void theLastTappedFolderWins()
    {
        // Archive holds 50 messages, so its first page shows the 40 newest with a49 on top and
        // hasMore true, and one more page brings all 50. The held Junk answer, released last, must
        // not replace Archive's list or paging.
        _server.add(kA, "Junk", "spam", kT0);
        for (int i = 0; i < 50; ++i)
            _server.add(kA, "Archive", QStringLiteral("a%1").arg(i), kT0 + i);
        QVERIFY(await(_provider->login(kA, "pa")));
        _server.hold(kA + " fetch Junk");
        auto first = _provider->loadFolder(folder("Junk"));
        await(_provider->loadFolder(folder("Archive")));
        _server.release(kA + " fetch Junk");
        await(std::move(first));
        QCOMPARE(_provider->currentMailbox()->path, QString("Archive"));
        QCOMPARE(_provider->messages().size(), 40);
        QCOMPARE(_provider->messages().first()->subject, QString("a49"));
        QVERIFY(_provider->hasMore());
        QVERIFY(!_provider->isLoading());
        await(_provider->loadMoreMessages());
        QCOMPARE(_provider->messages().size(), 50);
    }

    // A load still running when the user signs out shows nothing afterwards.
    void signOutDuringALoad()
    {
        _server.add(kA, "Junk", "spam", kT0);
        QVERIFY(await(_provider->login(kA, "pa")));
        await(_provider->loadFolder(folder("Junk")));  // stored once
        // The inbox is shown again before the held Junk load starts. After logout, releasing that
        // load must bring back no messages, no error and no loading flag.
        await(_provider->loadInbox());
        settle();
        _server.hold(kA + " fetch Junk");
        auto loading = _provider->loadFolder(folder("Junk"));
        await(_provider->logout());
        _server.release(kA + " fetch Junk");
        await(std::move(loading));
        QCOMPARE(_provider->status(), SessionStatus::loggedOut);
        QVERIFY(_provider->messages().isEmpty());
        QVERIFY(!_provider->errorMessage());
        QVERIFY(!_provider->isLoading());
    }

    void switchToAnAccountWithoutStoredCredentials()
    {
        // kC fails at restore, then its credentials vanish. Retrying it through switchAccount ends
        // in error with noStoredCredentials(kC), and kC stays failed.
        _credentials.stored = {{kA, "pa"}, {kC, "wrong"}};
        await(_provider->restoreSession());
        QVERIFY(_provider->failedAccounts().contains(kC));
        _credentials.stored = {{kA, "pa"}};  // removed elsewhere meanwhile
        await(_provider->switchAccount(kC));
        QCOMPARE(_provider->status(), SessionStatus::error);
        QCOMPARE(_provider->errorMessage(), std::optional<QString>(sentences::noStoredCredentials(kC)));
        QVERIFY(_provider->failedAccounts().contains(kC));
    }

    void folderPaging_data()
    {
        // Pages hold 40. With 41 messages the first page is 40 and the second page of 1 is short,
        // so hasMore ends. With 80, the second page is full, so hasMore stays true, and the third
        // load finds nothing and leaves page at 2. With 95 the pages go 40, 80, then 95 on page 3.
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("hasMoreAfterFirst");
        QTest::addColumn<int>("shownAfterMore");
        QTest::addColumn<bool>("hasMoreAfterMore");
        QTest::newRow("fewer than 40") << 12 << false << 12 << false;
        QTest::newRow("41") << 41 << true << 41 << false;
        QTest::newRow("79") << 79 << true << 79 << false;
        QTest::newRow("80: the third page is empty") << 80 << true << 80 << true;
        QTest::newRow("95") << 95 << true << 80 << true;
    }
    void folderPaging()
    {
        QFETCH(int, count);
        QFETCH(bool, hasMoreAfterFirst);
        QFETCH(int, shownAfterMore);
        QFETCH(bool, hasMoreAfterMore);
        for (int i = 0; i < count; ++i)
            _server.add(kA, "INBOX", QStringLiteral("m%1").arg(i), kT0 + i);
        QVERIFY(await(_provider->login(kA, "pa")));
        QCOMPARE(_provider->messages().size(), std::min(count, 40));
        QCOMPARE(_provider->hasMore(), hasMoreAfterFirst);
        // Newest first: the message with the highest index heads the list.
        QCOMPARE(_provider->messages().first()->subject, QStringLiteral("m%1").arg(count - 1));

        // The log size is taken so the test can prove that a load with nothing more to fetch sends
        // no request.
        const int fetchesBefore = _server.log.size();
        await(_provider->loadMoreMessages());
        if (!hasMoreAfterFirst) {
            QCOMPARE(_server.log.size(), fetchesBefore);  // nothing to load: no request
            return;
        }
        QCOMPARE(_provider->page(), 2);
        QCOMPARE(_provider->messages().size(), shownAfterMore);
        QCOMPARE(_provider->hasMore(), hasMoreAfterMore);
        if (hasMoreAfterMore) {
            await(_provider->loadMoreMessages());
            QCOMPARE(_provider->messages().size(), count);
            // An empty third page leaves page at 2, while a non-empty one moves it to 3.
            QCOMPARE(_provider->page(), count > 80 ? 3 : 2);
            QCOMPARE(_provider->hasMore(), false);
        }
    }

    void failedSyncShowsWhatIsStored()
    {
        QVERIFY(await(_provider->login(kA, "pa")));
        // The Junk sync fails and Junk was never stored, so the list is empty. The error wraps the
        // folder sentence in the sync sentence, and hasMore stays true.
        _server.unreachable.insert(kA);
        await(_provider->loadFolder(folder("Junk")));
        QVERIFY(_provider->messages().isEmpty());
        QCOMPARE(*_provider->errorMessage(),
                 QString("No se pudo sincronizar: No se pudo cargar la carpeta \"Junk\". Intenta de nuevo.. "
                         "Mostrando lo guardado."));
        QVERIFY(_provider->hasMore());
        QVERIFY(!_provider->isLoading());
    }

    void messagesRemovedOnTheServerLeaveTheCache()
    {
        for (int i = 0; i < 5; ++i)
            _server.add(kA, "INBOX", QStringLiteral("m%1").arg(i), kT0 + i);
        QVERIFY(await(_provider->login(kA, "pa")));
        QCOMPARE(_provider->messages().size(), 5);
        // key(kA, "INBOX") addresses the server's list, which holds m0..m4 in the order they were
        // added. Removing index 2 drops m2, so the next inbox load removes m2 from both the cache
        // and the list. Clearing the list then leaves nothing.
        auto &inbox = _server.mail[FakeMailServer::key(kA, "INBOX")];
        inbox.removeAt(2);  // expunged by another program
        await(_provider->loadInbox());
        QCOMPARE(subjects(_provider->messages()), QStringList({"m4", "m3", "m1", "m0"}));
        inbox.clear();
        await(_provider->loadInbox());
        QVERIFY(_provider->messages().isEmpty());
    }

    void unifiedInboxAndUnreadCounts()
    {
        // a_i is dated kT0+10i and b_i kT0+10i+5, so merging newest first interleaves them: b4
        // (45), b3 (35), b2 (25), a2 (20), b1 (15), a1 (10), b0 (5), a0 (0). The Sent message is
        // left out of the inbox merge.
        for (int i = 0; i < 3; ++i)
            _server.add(kA, "INBOX", QStringLiteral("a%1").arg(i), kT0 + i * 10);
        for (int i = 0; i < 5; ++i)
            _server.add(kB, "INBOX", QStringLiteral("b%1").arg(i), kT0 + i * 10 + 5);
        _server.add(kA, "Sent", "enviado", kT0 + 100);
        QVERIFY(await(_provider->login(kA, "pa")));
        QVERIFY(await(_provider->login(kB, "pb")));
        // The failed account's stored inbox still counts in the merged list.
        await(_cache->saveAll({storedRow(kC, "c guardado", kT0 + 1000)}));
        _credentials.stored.append({kC, "pc"});
        _server.passwords[kC] = "nope";
        // kC was never added as an account, so its stored row, although newest of all, is missing
        // from the merged list below.
        await(_provider->switchAccount(kC));  // not listed yet: nothing happens
        QVERIFY(!_provider->accountEmails().contains(kC));

        await(_provider->loadUnifiedInbox());
        QCOMPARE(subjects(_provider->messages()),
                 QStringList({"b4", "b3", "b2", "a2", "b1", "a1", "b0", "a0"}));
        QVERIFY(_provider->isUnified());
        // While unified, loading more leaves page at 1.
        await(_provider->loadMoreMessages());  // does nothing while unified
        QCOMPARE(_provider->page(), 1);

        await(_provider->_refreshUnreadCounts());
        // The total counts the eight inbox messages of both accounts. The INBOX count is for the
        // current account only, and a folder that does not exist counts 0.
        QCOMPARE(_provider->totalUnread(), 8);
        QCOMPARE(_provider->unreadCountFor("INBOX"), 5);  // current account: beto
        QCOMPARE(_provider->unreadCountFor("Nada"), 0);
    }

    void unifiedInboxIncludesAFailedAccountsStoredMail()
    {
        // Here restore lists kC even though its sign-in fails. Its cached row at kT0+1000 heads
        // the merged list, ahead of kA's message at kT0.
        await(_cache->saveAll({storedRow(kC, "c guardado", kT0 + 1000)}));
        _credentials.stored = {{kC, "wrong"}, {kA, "pa"}};
        _server.add(kA, "INBOX", "a", kT0);
        await(_provider->restoreSession());
        await(_provider->loadUnifiedInbox());
        QCOMPARE(subjects(_provider->messages()), QStringList({"c guardado", "a"}));
    }

    void snoozeHidesUntilItsTimeAndSurvivesARestart()
    {
        // list[0] is "nuevo" and list[1] is "viejo". nuevo is snoozed for an hour and viejo for
        // 200 ms, so both leave the list at once; after waiting 300 ms, viejo's time has passed.
        _server.add(kA, "INBOX", "viejo", kT0);
        _server.add(kA, "INBOX", "nuevo", kT0 + 1);
        QVERIFY(await(_provider->login(kA, "pa")));
        const auto list = _provider->messages();
        await(_provider->snoozeMessage(list[0], QDateTime::currentDateTime().addSecs(3600)));
        await(_provider->snoozeMessage(list[1], QDateTime::currentDateTime().addMSecs(200)));
        QVERIFY(_provider->messages().isEmpty());
        QTest::qWait(300);

        _credentials.stored = {{kA, "pa"}};
        settle();
        // Assigning a new provider over the same cache and credentials destroys the old one,
        // standing in for a restart. Only viejo comes back, while the merged inbox shows both.
        _provider = makeProvider();  // a restart: only the cache file remains
        await(_provider->restoreSession());
        QCOMPARE(subjects(_provider->messages()), QStringList({"viejo"}));
        // The merged inbox does not hide snoozed mail.
        await(_provider->loadUnifiedInbox());
        QCOMPARE(subjects(_provider->messages()), QStringList({"nuevo", "viejo"}));
    }

    // Every listed record comes without its bodies and otherwise equal to its stored row, and
    // the bodies read by its key are the message's own.
    void checkListedAgainstTheStore(const QList<CachedMessagePtr> &listed)
    {
        // Rows for each of kA and kB are read through loadConversation and indexed by "email path
        // uid". Each listed record must have no bodies and bodiesLoaded false, and its map must
        // equal the stored row's map without the two body fields. Loading its bodies by key must
        // give what bodiesFor made for its subject.
        QHash<QString, CachedMessagePtr> whole;  // "email path uid" -> the stored row, bodies included
        const auto key = [](const CachedMessage &m) {
            return QStringList{m.accountEmail, m.mailboxPath, QString::number(m.uid)}.join(QLatin1Char(' '));
        };
        for (const QString &email : {kA, kB}) {
            const auto rows = await(_cache->loadConversation(email, QStringLiteral("ana@x.es")));
            for (const auto &m : rows)
                whole.insert(key(*m), m);
        }
        for (const auto &m : listed) {
            QVERIFY(!m->bodiesLoaded && !m->plainText && !m->htmlText);
            const auto stored = whole.value(key(*m));
            QVERIFY(stored && stored->bodiesLoaded);
            QVariantMap expected = stored->toMap();
            expected.remove("plain_text");
            expected.remove("html_text");
            QCOMPARE(m->toMap(), expected);
            QCOMPARE(await(_cache->loadBodies(m->accountEmail, m->mailboxPath, m->uid)),
                     std::optional(bodiesFor(m->subject)));
        }
    }

    void listsComeWithoutBodiesAndReadThemByKey()
    {
        // Index 42 gets empty bodies. The checks run after the first page (40), after loading more
        // (45), and on the merged inbox, where kB's one message makes 46.
        for (int i = 0; i < 45; ++i)
            addWithBodies(_server, kA, "INBOX", i == 42 ? QStringLiteral("sin texto") : QStringLiteral("a%1").arg(i),
                          kT0 + i);
        addWithBodies(_server, kB, "INBOX", "b0", kT0 + 100);
        QVERIFY(await(_provider->login(kA, "pa")));
        QCOMPARE(_provider->messages().size(), 40);
        checkListedAgainstTheStore(_provider->messages());
        await(_provider->loadMoreMessages());
        QCOMPARE(_provider->messages().size(), 45);
        checkListedAgainstTheStore(_provider->messages());
        QVERIFY(await(_provider->login(kB, "pb")));
        await(_provider->loadUnifiedInbox());
        QCOMPARE(_provider->messages().size(), 46);
        checkListedAgainstTheStore(_provider->messages());
    }

    void actionsOnListedRecordsKeepTheStoredBodies()
    {
        for (int i = 0; i < 6; ++i)
            addWithBodies(_server, kA, "INBOX", QStringLiteral("m%1").arg(i), kT0 + i);
        QVERIFY(await(_provider->login(kA, "pa")));
        // list[0] is m5 and list[5] is m0, since dates rise with the index.
        const auto list = _provider->messages();  // m5 ... m0
        const auto bodiesAt = [this](const QString &path, qint64 uid) {
            return await(_cache->loadBodies(kA, path, uid));
        };
        const auto onlyRowOf = [this](const QString &path) {
            const auto rows = await(_cache->loadAll(kA, path));
            // Gives the UID of a folder's only row, or -1 when the folder does not hold exactly
            // one, so a stray extra row fails the body check.
            return rows.size() == 1 ? rows[0]->uid : -1;
        };

        await(_provider->setMessageSeen(list[0], true));
        // Marking seen swaps in a seen record that still has no bodies, and the stored bodies are
        // untouched.
        QVERIFY(_provider->messages()[0]->isSeen && !_provider->messages()[0]->bodiesLoaded);
        QCOMPARE(bodiesAt("INBOX", list[0]->uid), std::optional(bodiesFor("m5")));

        await(_provider->snoozeMessage(list[1], QDateTime::currentDateTime().addSecs(3600)));
        QCOMPARE(bodiesAt("INBOX", list[1]->uid), std::optional(bodiesFor("m4")));

        // m4 is already snoozed out, so the list is m5, m3, m2, m1, m0. The delete of m3 fails
        // while unreachable and puts the same record back at index 1.
        _server.unreachable.insert(kA);
        await(_provider->deleteMessage(list[2]));
        QCOMPARE(_provider->messages()[1], list[2]);  // put back
        _server.unreachable.remove(kA);
        QCOMPARE(bodiesAt("INBOX", list[2]->uid), std::optional(bodiesFor("m3")));

        await(_provider->archiveMessage(list[3]));
        // The archived copy is the only row in Archive, under its new UID, and it keeps m2's
        // bodies.
        QCOMPARE(bodiesAt("Archive", onlyRowOf("Archive")), std::optional(bodiesFor("m2")));

        await(_provider->addRule(MailRule{std::nullopt, kA, "subject", "m1", RuleAction::move, QString("Junk"), true}));
        // The move rule for "m1" applies to list[4], which is m1. Its Junk row keeps the bodies.
        QVERIFY(await(_provider->_applyRules(kA, "INBOX", list[4])));
        QCOMPARE(bodiesAt("Junk", onlyRowOf("Junk")), std::optional(bodiesFor("m1")));

        // What is left in the folder reads back whole.
        await(_provider->loadInbox());
        // m4 is snoozed, m2 archived and m1 moved, which leaves m5, m3 and m0.
        QCOMPARE(subjects(_provider->messages()), QStringList({"m5", "m3", "m0"}));
        checkListedAgainstTheStore(_provider->messages());
    }

    void deleteWhileUnreachablePutsTheRowBack()
    {
        for (int i = 0; i < 3; ++i)
            _server.add(kA, "INBOX", QStringLiteral("m%1").arg(i), kT0 + i);
        QVERIFY(await(_provider->login(kA, "pa")));
        // middle is m1. The 200 ms failure delay keeps the delete pending long enough to see the
        // list without m1, then the same record returns with the delete sentence.
        const auto middle = _provider->messages()[1];
        _server.unreachable.insert(kA);
        _server.failDelayMs = 200;
        auto task = _provider->deleteMessage(middle);
        QCOMPARE(subjects(_provider->messages()), QStringList({"m2", "m0"}));  // gone at once
        await(std::move(task));
        QCOMPARE(subjects(_provider->messages()), QStringList({"m2", "m1", "m0"}));
        QCOMPARE(_provider->messages()[1], middle);
        QCOMPARE(*_provider->errorMessage(), QString("No se pudo borrar el correo. Intenta de nuevo."));
    }

    // A put-back goes only into the list it was taken from.
    void failedDeleteLeavesAnotherFoldersListAlone()
    {
        for (int i = 0; i < 3; ++i)
            _server.add(kA, "INBOX", QStringLiteral("m%1").arg(i), kT0 + i);
        _server.add(kA, "Junk", "spam", kT0);
        QVERIFY(await(_provider->login(kA, "pa")));
        const auto middle = _provider->messages()[1];
        // The INBOX delete is held and set to fail while Junk is opened. On release, the put-back
        // must not enter Junk's list, but its error sentence is still shown.
        _server.hold(kA + " delete INBOX");
        _server.failing << kA + " delete INBOX";
        auto deleting = _provider->deleteMessage(middle);
        await(_provider->loadFolder(folder("Junk")));  // another folder is opened meanwhile
        _server.release(kA + " delete INBOX");
        await(std::move(deleting));
        QCOMPARE(subjects(_provider->messages()), QStringList({"spam"}));
        QCOMPARE(*_provider->errorMessage(), sentences::kDeleteFailed);
    }

    // An action on a message whose folder is no longer listed fails and sends nothing: the
    // shown folder's message with the same UID is another message.
    void actionOnAFolderNoLongerListed_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("delete") << "delete" << sentences::kDeleteFailed;
        QTest::newRow("archive") << "archive" << sentences::kMoveFailed;
        QTest::newRow("mark read") << "seen" << sentences::kUpdateFailed;
    }
    void actionOnAFolderNoLongerListed()
    {
        QFETCH(QString, action);
        QFETCH(QString, sentence);
        _server.add(kA, "INBOX", "uno del buzón", kT0);
        QVERIFY(await(_provider->login(kA, "pa")));
        // A copy of the shown inbox message keeps its UID but gets the path Proyectos. The log is
        // cleared so the comparison below proves that not one request went out.
        auto gone = std::make_shared<CachedMessage>(*_provider->messages().first());
        gone->mailboxPath = QStringLiteral("Proyectos");  // listed once, deleted on the server since
        gone->subject = QStringLiteral("uno de proyectos");
        _server.log.clear();
        if (action == "delete")
            await(_provider->deleteMessage(gone));
        else if (action == "archive")
            await(_provider->archiveMessage(gone));
        else
            await(_provider->setMessageSeen(gone, true));
        QCOMPARE(_server.log, QStringList());
        QCOMPARE(_provider->errorMessage(), std::optional<QString>(sentence));
        QCOMPARE(subjects(_provider->messages()), QStringList({"uno del buzón"}));
    }

    void unreadCountsFollowDeleteAndArchive()
    {
        for (int i = 0; i < 3; ++i)
            _server.add(kA, "INBOX", QStringLiteral("m%1").arg(i), kT0 + i);
        QVERIFY(await(_provider->login(kA, "pa")));
        // QTRY is needed because counts refresh in detached work. Three unread become 2 after the
        // delete, then 1 after the archive, while Archive reports the moved message as 1 unread.
        QTRY_COMPARE(_provider->totalUnread(), 3);
        await(_provider->deleteMessage(_provider->messages()[0]));
        QTRY_COMPARE(_provider->totalUnread(), 2);
        await(_provider->archiveMessage(_provider->messages()[0]));
        QTRY_COMPARE(_provider->totalUnread(), 1);
        QTRY_COMPARE(_provider->unreadCountFor("Archive"), 1);
    }

    void archiveWithoutArchiveFolderSendsNothing()
    {
        // standardFolders(false) gives the server a folder set without an Archive folder.
        // Archiving then sends no request, leaves the list as it was, and sets the sentence.
        _server.folders = standardFolders(false);
        _server.add(kA, "INBOX", "m", kT0);
        QVERIFY(await(_provider->login(kA, "pa")));
        const auto shown = _provider->messages();
        const int requests = _server.log.size();
        await(_provider->archiveMessage(shown[0]));
        QCOMPARE(_server.log.size(), requests);
        QCOMPARE(_provider->messages(), shown);
        QCOMPARE(*_provider->errorMessage(), QString("Esta cuenta no tiene una carpeta de Archivo."));
    }

    void archiveTakesTheNewUid()
    {
        _server.add(kA, "INBOX", "m", kT0);
        QVERIFY(await(_provider->login(kA, "pa")));
        await(_provider->archiveMessage(_provider->messages()[0]));
        QVERIFY(_provider->messages().isEmpty());
        await(_provider->loadFolder(folder("Archive")));
        // After the archive, Archive shows the message once; it is listed under the UID the move
        // gave it.
        QCOMPARE(subjects(_provider->messages()), QStringList({"m"}));  // once, under its new UID
    }

    void markReadInTheMergedInboxUsesTheMessagesAccount()
    {
        // "de beto" is newer, so kB's message heads the merged list even while kA is current. The
        // seen request goes through kB's connection, the entry is replaced by a new seen record,
        // and the unread total falls to 1.
        _server.add(kA, "INBOX", "de ana", kT0);
        _server.add(kB, "INBOX", "de beto", kT0 + 1);
        QVERIFY(await(_provider->login(kA, "pa")));
        QVERIFY(await(_provider->login(kB, "pb")));
        await(_provider->switchAccount(kA));
        await(_provider->loadUnifiedInbox());
        const auto fromB = _provider->messages()[0];
        QCOMPARE(fromB->accountEmail, kB);
        _server.log.clear();
        await(_provider->setMessageSeen(fromB, true));
        QCOMPARE(_server.log, QStringList({kB + " seen INBOX 1 1"}));
        QVERIFY(_provider->messages()[0]->isSeen);
        QVERIFY(_provider->messages()[0] != fromB);  // a new record
        await(_provider->_refreshUnreadCounts());
        QCOMPARE(_provider->totalUnread(), 1);
    }

    // A message a load listed before the polling told of it leaves the list once a rule moves
    // it: its row would stay, and every action on it would go to a message no longer there.
    void aRuleMovesAMessageAlreadyListed_data()
    {
        QTest::addColumn<bool>("unified");
        QTest::newRow("its folder") << false;
        QTest::newRow("all accounts") << true;
    }
    void aRuleMovesAMessageAlreadyListed()
    {
        QFETCH(bool, unified);
        QVERIFY(await(_provider->login(kA, "pa")));
        await(_provider->addRule(MailRule{std::nullopt, kA, "subject", "oferta", RuleAction::move, QString("Junk"), true}));
        // The load lists "Gran oferta" before the push reports it. Once pushed, the oferta rule
        // moves it to Junk and it leaves the list in both views, with one message on the server in
        // Junk.
        const mailproto::ReceivedMessage arrived = _server.add(kA, "INBOX", "Gran oferta", kT0 + 1);
        _server.add(kA, "INBOX", "Hola", kT0);
        if (unified)
            await(_provider->loadUnifiedInbox());
        else
            await(_provider->loadInbox());
        QCOMPARE(subjects(_provider->messages()), QStringList({"Gran oferta", "Hola"}));
        QTRY_VERIFY(liveServiceOf(kA));
        liveServiceOf(kA)->pushNewMessage(arrived);
        QTRY_COMPARE(subjects(_provider->messages()), QStringList({"Hola"}));
        QCOMPARE(_server.mail.value(FakeMailServer::key(kA, "Junk")).size(), 1);
    }

    void newMailPassesTheRules()
    {
        QVERIFY(await(_provider->login(kA, "pa")));
        QVERIFY(await(_provider->login(kB, "pb")));
        await(_provider->switchAccount(kA));
        // Waiting here lets polling start, so each account has a live service to push through.
        settle();
        await(_provider->addRule(MailRule{std::nullopt, kA, "from", "tienda", RuleAction::move, QString("Gone"), true}));
        await(_provider->addRule(MailRule{std::nullopt, kA, "subject", "oferta", RuleAction::move, QString("Junk"), true}));
        await(_provider->addRule(MailRule{std::nullopt, kA, "subject", "oferta", RuleAction::del, std::nullopt, true}));
        QCOMPARE(_provider->rulesFor(kA).size(), 3);

        // onNewMail and the chat listener each receive every arrival in report order, even the one
        // the rules move. The listener's id is kept to remove it later.
        QList<CachedMessagePtr> notified, chatted;
        _provider->onNewMail = [&](const CachedMessagePtr &m) { notified << m; };
        const int listener = _provider->addChatListener([&](const CachedMessagePtr &m) { chatted << m; });

        auto live = liveServiceOf(kA);
        QVERIFY(live);
        // Matched by the first rule, whose folder is gone; the second moves it; the third never acts.
        live->pushNewMessage(_server.add(kA, "INBOX", "Gran oferta", kT0 + 1, "info@tienda.es"));
        live->pushNewMessage(_server.add(kA, "INBOX", "Hola", kT0 + 2));
        QTRY_COMPARE(notified.size(), 2);
        QTRY_COMPARE(subjects(_provider->messages()), QStringList({"Hola"}));
        QCOMPARE(subjects(notified), QStringList({"Gran oferta", "Hola"}));
        QCOMPARE(subjects(chatted), QStringList({"Gran oferta", "Hola"}));
        QCOMPARE(subjects(_provider->messages()), QStringList({"Hola"}));
        // The pushed message arrives with its bodies, unlike the records loaded from the store.
        QVERIFY(_provider->messages()[0]->bodiesLoaded);  // new mail carries its bodies: no read needed
        QCOMPARE(_server.mail.value(FakeMailServer::key(kA, "Junk")).size(), 1);
        await(_provider->loadFolder(folder("Junk")));
        QCOMPARE(subjects(_provider->messages()), QStringList({"Gran oferta"}));

        // Another account's mail while a single folder is shown: only the counts change.
        _provider->removeChatListener(listener);
        // The chat listener is gone and kA's inbox is shown. kB's arrival leaves the list and
        // chatted unchanged and only raises the unread total to 2.
        await(_provider->loadInbox());
        const auto before = _provider->messages();
        liveServiceOf(kB)->pushNewMessage(_server.add(kB, "INBOX", "Para beto", kT0 + 3));
        settle();
        QCOMPARE(_provider->messages(), before);
        QCOMPARE(chatted.size(), 2);
        QTRY_COMPARE(_provider->totalUnread(), 2);

        // Rules are removed by the id addRule gave them, so the count drops from three to two.
        await(_provider->deleteRule(kA, *_provider->rulesFor(kA)[0].id));
        QCOMPARE(_provider->rulesFor(kA).size(), 2);
    }

    // A refresh just before the poll already lists the new message: it stays listed once.
    void newMailNeverListedTwice()
    {
        _server.add(kA, "INBOX", "Viejo", kT0);
        QVERIFY(await(_provider->login(kA, "pa")));
        settle();
        QList<CachedMessagePtr> notified;
        _provider->onNewMail = [&](const CachedMessagePtr &m) { notified << m; };
        const auto arrived = _server.add(kA, "INBOX", "Nuevo", kT0 + 1);
        // The refresh already lists "Nuevo" when the push reports it. The push still notifies once
        // but adds no second entry.
        await(_provider->loadInbox());
        liveServiceOf(kA)->pushNewMessage(arrived);
        QTRY_COMPARE(notified.size(), 1);
        QCOMPARE(subjects(_provider->messages()), QStringList({"Nuevo", "Viejo"}));
    }

    // Arrivals go through the rules one after another, in the order they were reported,
    // also when a rule waits on the server for one of them.
    void arrivalsHandledInOrder()
    {
        QVERIFY(await(_provider->login(kA, "pa")));
        settle();
        await(_provider->addRule(MailRule{std::nullopt, kA, "subject", "mover", RuleAction::move, QString("Junk"), true}));
        QStringList notified;
        _provider->onNewMail = [&](const CachedMessagePtr &m) { notified << m->subject; };
        QStringList reported;
        // Holding moves blocks the first matching rule's action on the server. The twenty arrivals
        // alternate odd "mover" and even "dejar" subjects, and all are pushed before the release.
        _server.hold(kA + " move");
        for (int i = 1; i <= 20; ++i) {
            reported << (i % 2 ? QStringLiteral("mover %1").arg(i) : QStringLiteral("dejar %1").arg(i));
            liveServiceOf(kA)->pushNewMessage(_server.add(kA, "INBOX", reported.last(), kT0 + i));
        }
        _server.release(kA + " move");
        QTRY_COMPARE(notified.size(), 20);
        // Notifications follow report order exactly, and the ten "mover" messages reach Junk. The
        // list shows the ten "dejar" in reverse order, since later ones are newer.
        QCOMPARE(notified, reported);
        QCOMPARE(_server.mail.value(FakeMailServer::key(kA, "Junk")).size(), 10);
        QStringList listed = reported.filter("dejar");
        std::reverse(listed.begin(), listed.end());
        QCOMPARE(subjects(_provider->messages()), listed);
    }

    void sendingNeedsAConnection()
    {
        // Sending fails before any login. After kA logs in, sending from kB, which is not
        // connected, raises MailConnectionException with its sentence, while sendMail goes out
        // from the current account kA and returns nullopt.
        QVERIFY(errorOf(_provider->sendMail("b", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "s", "t@x")));
        QVERIFY(await(_provider->login(kA, "pa")));
        try {
            await(_provider->sendMailFrom(kB, "b", "s", "t@x"));
            QFAIL("sent from an account that is not connected");
        } catch (const MailConnectionException &e) {
            QCOMPARE(e.message(), QString("Esa cuenta no está conectada."));
        }
        QCOMPARE(await(_provider->sendMail("b", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "s", "t@x")),
                 std::nullopt);
        QVERIFY(_server.log.contains(kA + " send " + kA + " s t@x"));
        // Sent, but the copy could not be stored: the caller gets the sentence to show.
        _server.sendNotice = sentences::kSentWithoutCopy;
        QCOMPARE(await(_provider->sendMailFrom(kA, "b", "s", "t@x")), std::optional<QString>(sentences::kSentWithoutCopy));
        // A copy found missing after its send had ended is shown like any other failure.
        QVERIFY(!_provider->errorMessage());
        // Emitting sentCopyMissing on the session's service sets the same sentence as the
        // provider's error.
        Q_EMIT _provider->sessionFor(kA)->service->sentCopyMissing(sentences::kSentWithoutCopy);
        QCOMPARE(_provider->errorMessage(), std::optional<QString>(sentences::kSentWithoutCopy));
    }

    void emptyTheCurrentFolder()
    {
        _server.add(kA, "Junk", "spam", kT0);
        QVERIFY(await(_provider->login(kA, "pa")));
        await(_provider->loadFolder(folder("Junk")));
        QCOMPARE(_provider->messages().size(), 1);
        // While unreachable, emptying fails with a sentence naming the folder and keeps the one
        // message. Once reachable, the list empties, loading ends and the cache holds no Junk
        // rows.
        _server.unreachable.insert(kA);
        await(_provider->emptyCurrentFolder());
        QCOMPARE(*_provider->errorMessage(), QString("No se pudo vaciar \"Junk\". Intenta de nuevo."));
        QCOMPARE(_provider->messages().size(), 1);
        _server.unreachable.remove(kA);
        await(_provider->emptyCurrentFolder());
        QVERIFY(_provider->messages().isEmpty());
        QVERIFY(!_provider->isLoading());
        QVERIFY(await(_cache->loadAll(kA, "Junk")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestMailProvider)
#include "test_mail_provider.moc"
