// The chat view: its subject rule as a table, the sending states over a scripted connection,
// and the screen on a MailProvider against the private mail servers (stored conversation,
// answers, failed sends, mail arriving while it is open, the listener's lifetime).

#include "async_test.h"
#include "fake_credential_store.h"
#include "fake_mail_service.h"
#include "platform/date_format.h"
#include "provider_fixture.h"
#include "screens/chat/chat_view_screen.h"
#include "screens/mail/message_detail_view.h"
#include "services/mail_provider.h"
#include "services/mail_service.h"
#include "services/message_cache.h"
#include "test_servers.h"
#include "ui/animations.h"
#include "ui/content/message_body_view.h"
#include "ui/controls/buttons.h"
#include "ui/controls/glow_icon_button.h"
#include "ui/controls/growing_text_edit.h"
#include "ui/controls/spinner.h"
#include "ui/lists/bubble_list.h"
#include "ui/lists/list_roles.h"
#include "ui/navigation/snack_bar.h"
#include "ui_fixture.h"

#include <QAccessible>
#include <QLabel>
#include <QStackedWidget>
#include <QtTest>

using namespace testsupport;
using namespace uitest;

namespace {

// kBob is the account signed in by the tests and kCarol the usual contact. kDave shares the
// account's domain and serves as a third party, except in firstAnswersAndBlanks where he is the
// contact.
const QString kBob = QStringLiteral("bob@rurido.test");
const QString kCarol = QStringLiteral("carol@otro.test");
const QString kDave = QStringLiteral("dave@rurido.test");

// Real connections; polling every half second rather than every ten.
std::shared_ptr<MailService> makeService()
{
    // Factory handed to MailProvider by startReal. The provider calls it for each service it
    // needs, so every real connection gets the short poll period.
    auto service = std::make_shared<MailService>();
    // Half-second polling lets arrivingMail see a delivery well inside its 15-second wait.
    service->setPollPeriod(std::chrono::milliseconds(500));
    return service;
}

// Builds a raw single-part message with CRLF line ends, ready for TestServers::append or
// deliverAll.
QByteArray mail(const QString &from, const QString &to, const QString &subject, const QString &date,
                const QString &plain, const QString &html = {})
{
    // The counter rises on every call, so two messages built in the same millisecond still get
    // distinct Message-ID values.
    static int n = 0;
    QString out = QStringLiteral("From: %1\r\nTo: %2\r\nSubject: %3\r\nDate: %4\r\nMessage-ID: <chat-%5-%6@otro.test>\r\n"
                                 "MIME-Version: 1.0\r\nContent-Transfer-Encoding: 8bit\r\n")
                      .arg(from, to, subject, date)
                      .arg(QDateTime::currentMSecsSinceEpoch())
                      .arg(++n);
    // Only one body part is written: HTML when given, otherwise plain. An HTML message therefore
    // carries no text alternative, and the screen has to derive its bubble text from the markup.
    if (html.isEmpty())
        out += QStringLiteral("Content-Type: text/plain; charset=utf-8\r\n\r\n") + plain;
    else
        out += QStringLiteral("Content-Type: text/html; charset=utf-8\r\n\r\n") + html;
    // Encoded as UTF-8 to match the declared charset and 8bit transfer encoding, so accented text
    // goes in unescaped.
    return (out + QStringLiteral("\r\n")).toUtf8();
}

// Gives mail delivered during a test the current time in the header format that mail() expects.
QString now() { return QDateTime::currentDateTime().toString(Qt::RFC2822Date); }

// Reads one role from each row of the screen's bubble model, top to bottom. QVariant::toString
// turns a bool role into "true" or "false", which is why BubbleMineRole is compared as strings.
QStringList column(const ChatViewScreen &screen, int role)
{
    QStringList out;
    const auto *model = screen.bubbleModel();
    for (int r = 0; r < model->rowCount(); ++r)
        out << model->index(r, 0).data(role).toString();
    return out;
}

// Returns an empty string when the window's snack bar is hidden, so comparing with QString()
// asserts that no notice is shown.
QString snackText(QWidget *any)
{
    auto *snack = ui::SnackBar::forWindow(any);
    return snack->isShowing() ? snack->text() : QString();
}

// A chat screen pushed over a home page, as the program opens it.
struct ChatWindow {
    Window window;
    // A QPointer becomes null once the screen is deleted, which lets tests check `!w.screen` after
    // a pop and flushDeletes.
    QPointer<ChatViewScreen> screen;

    ChatWindow(MailProvider &provider, MessageCache &cache, const QString &account, const QString &contact,
               const QString &name = {}, std::optional<QString> initialSubject = std::nullopt)
    {
        window.window->resize(600, 800);
        // A home page sits under the chat, so popping the chat leaves exactly one page on the
        // stack.
        window.stack->push(makePage("Rurido"));
        // The listener is registered when the screen is constructed, before the push;
        // listenerRemovedOnClose counts it at that point.
        screen = new ChatViewScreen(provider, cache, account, contact, name, std::move(initialSubject));
        window.stack->push(screen);
    }
    // Checks the pointer first, so it reads false rather than crashing after the screen is gone.
    bool loaded() const { return screen && !screen->isLoading(); }
    // The screen's stacked body shows one of three pages: the spinner's container, the empty text,
    // or the bubble list. Tests compare this result with each of them.
    QWidget *body() const { return screen->findChild<QStackedWidget *>()->currentWidget(); }
    // Sets the text directly, without key events, so no Enter or Ctrl+Enter handling runs.
    void type(const QString &text) { screen->answerField()->setPlainText(text); }
    void send() { QTest::mouseClick(screen->sendButton(), Qt::LeftButton); }
};

// A failed listing yields an empty list rather than an error, so a QTRY wait on the result keeps
// retrying.
QStringList subjectsOn(TestServers &servers, const QString &user, const QString &folder)
{
    QStringList out;
    for (const auto &m : servers.list(user, folder).value_or(QList<ListedMessage>{}))
        out << m.subject;
    return out;
}

}  // namespace

class TestChatView : public QObject {
    Q_OBJECT
private:
    // Loaded once in initTestCase. Only the real-server tests require it to be valid, so the
    // scripted tests run without it.
    TestServers _servers;
    // Hands out a new cache for each test from init.
    FreshCaches _caches;
    FakeCredentialStore _credentials;
    // State of the scripted server: folders, passwords, held operations, a log of calls and an
    // optional send notice.
    FakeMailServer _fake;
    // Declared before _provider, so at destruction the provider, which holds a reference to the
    // cache, goes first.
    std::unique_ptr<MessageCache> _cache;
    std::unique_ptr<MailProvider> _provider;
    // Tells cleanup whether live polling sessions have to start before signing out.
    bool _real = false;

    void startReal()
    {
        // Fails the test with the servers' own error when their configuration did not load.
        QVERIFY2(_servers.isValid(), qPrintable(_servers.lastError()));
        // Applied before the provider exists, so no service is created ahead of it.
        _servers.applyEnvironment();
        _real = true;
        // Needs the cache made by init, so it may only be called from inside a test.
        _provider = std::make_unique<MailProvider>(makeService, *_cache, _credentials);
    }
    void startFake()
    {
        // Reset for every test, so holds, log entries and notices from an earlier test do not
        // carry over.
        _fake = FakeMailServer{};
        _fake.folders = standardFolders();
        // Only kBob has a password, so a login for any other address fails.
        _fake.passwords = {{kBob, "pw"}};
        // Each service the provider asks for is a FakeMailService built over _fake, so the test
        // scripts the provider's connections through that one object.
        _provider = std::make_unique<MailProvider>(
            [this]() -> std::shared_ptr<MailService> { return std::make_shared<FakeMailService>(_fake); }, *_cache,
            _credentials);
    }
    void waitForPolling()
    {
        // The lambda is invoked inside the macro, so the session lookup is repeated on every retry
        // for up to 15 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(
            [this] {
                const auto s = _provider->sessionFor(kBob);
                // A live service means polling is running, which arrivingMail needs before it
                // delivers new mail.
                return s && s->liveService;
            }(),
            15000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // With animations off, page pushes, pops and list scrolling complete without waiting.
        ui::setAnimationsEnabled(false);
        _servers = TestServers::load();
    }
    void init()
    {
        _cache = _caches.next();
        // Every test starts on the scripted path until it calls startReal.
        _real = false;
    }
    void cleanup()
    {
        // Only real providers have polling connections to wait for; the scripted one skips the
        // wait.
        if (_provider && _real) {
            // Let the polling connections start before signing out (see the provider tests).
            (void)waitForLiveSessions(*_provider);
        }
        if (_provider)
            await(_provider->logout());
        // Runs deferred deletions of popped screens while the provider and cache still exist.
        flushDeletes();
        // The provider is reset before the cache it refers to.
        _provider.reset();
        _cache.reset();
    }

    // ---- rules ----

    void answerSubject_data()
    {
        QTest::addColumn<QStringList>("subjects");  // of the messages shown, oldest first
        QTest::addColumn<QVariant>("initial");      // absent when invalid
        QTest::addColumn<QString>("expected");
        // A default QVariant is invalid, and answerSubject below turns it into std::nullopt.
        const QVariant absent;
        // Trimming removes the no-break space and the byte order mark as well as ordinary blanks.
        QTest::newRow("first, initial trimmed") << QStringList{} << QVariant("  Plan del viernes\u00A0\uFEFF")
                                                << "Plan del viernes";
        QTest::newRow("first, none") << QStringList{} << absent << "(sin asunto)";
        QTest::newRow("first, empty") << QStringList{} << QVariant("") << "(sin asunto)";
        // A subject made only of blanks counts as no subject at all.
        QTest::newRow("first, blank") << QStringList{} << QVariant(" \t\uFEFF") << "(sin asunto)";
        // Once messages exist, the last one's subject wins and the initial subject ("x") is
        // ignored.
        QTest::newRow("the last one counts") << QStringList{"Hola", "Otra cosa"} << QVariant("x") << "Re: Otra cosa";
        // An existing reply prefix is detected at the start, in any letter case, with or without a
        // blank after the colon, and is kept as it is.
        QTest::newRow("Re: kept") << QStringList{"Re: Hola"} << absent << "Re: Hola";
        QTest::newRow("RE: in capitals kept") << QStringList{"RE: Presupuesto"} << absent << "RE: Presupuesto";
        QTest::newRow("re: without a blank kept") << QStringList{"re:x"} << absent << "re:x";
        // Any other prefix, or "Re:" anywhere but the start, gets a fresh "Re: ".
        QTest::newRow("Fwd: answered") << QStringList{"Fwd: x"} << absent << "Re: Fwd: x";
        QTest::newRow("Re inside: answered") << QStringList{"Sobre Re: x"} << absent << "Re: Sobre Re: x";
        // The "(sin asunto)" placeholder applies only to a first message; an empty last subject
        // still gets the prefix.
        QTest::newRow("empty last") << QStringList{""} << absent << "Re: ";
        QTest::newRow("after a first answer without one") << QStringList{"(sin asunto)"} << absent
                                                           << "Re: (sin asunto)";
    }
    void answerSubject()
    {
        QFETCH(QStringList, subjects);
        QFETCH(QVariant, initial);
        QFETCH(QString, expected);
        // Only the subject is filled in, since the rule reads nothing else. answerSubject is
        // static, so no screen is needed.
        QList<CachedMessagePtr> messages;
        for (const auto &s : subjects) {
            auto m = std::make_shared<CachedMessage>();
            m->subject = s;
            messages << m;
        }
        // A valid QVariant becomes the initial subject and an invalid one becomes no initial
        // subject.
        const std::optional<QString> first = initial.isValid() ? std::optional(initial.toString()) : std::nullopt;
        QCOMPARE(ChatViewScreen::answerSubject(messages, first), expected);
    }

    // ---- over a scripted connection ----

    // While a send is out: a spinner in the button, no second send, the text held; a send
    // that went out without its copy in Enviados says so and still counts.
    void sendingStateAndCopyNotice()
    {
        startFake();
        QVERIFY(await(_provider->login(kBob, "pw")));
        // The scripted send succeeds but carries this notice, which the screen must show in its
        // snack bar.
        _fake.sendNotice = QStringLiteral("Enviado, pero no se pudo guardar una copia en Enviados.");
        // Holds the account's next send until it is released, so the screen stays in its sending
        // state.
        _fake.hold(kBob + " send");
        ChatWindow w(*_provider, *_cache, kBob, kCarol, {}, QStringLiteral("Hola"));
        QTRY_VERIFY(w.loaded());
        // No stored mail with the contact, so the body shows the empty text rather than the list.
        QCOMPARE(w.body(), w.screen->emptyText());
        QCOMPARE(w.screen->emptyText()->text(), QString("No hay conversación guardada con este contacto"));
        // Without a name the title falls back to the contact's address.
        QCOMPARE(w.screen->title(), kCarol);

        w.type("Primera");
        // Ctrl+Enter in the answer field sends.
        QTest::keyClick(w.screen->answerField(), Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY(w.screen->isSending());
        QVERIFY(w.screen->sendButton()->isBusy());
        QVERIFY(!w.screen->sendButton()->isEnabled());
        QVERIFY(w.screen->answerField()->isReadOnly());
        // The handler is called directly because the disabled button cannot be clicked. The log
        // below proves no second send went out.
        w.screen->_send();  // a second press meanwhile
        QCOMPARE(_fake.log.filter(" send ").size(), 1);

        _fake.release(kBob + " send");
        QTRY_VERIFY(!w.screen->isSending());
        QCOMPARE(_fake.log.filter(" send ").size(), 1);
        // Log line format: account, "send", sender, subject, recipient. The subject is the initial
        // one because the conversation is empty.
        QCOMPARE(_fake.log.filter(" send ").first(), kBob + " send " + kBob + " Hola " + kCarol);
        QCOMPARE(column(*w.screen, Qt::DisplayRole), QStringList{"Primera"});
        // The first sent answer switches the body from the empty text to the list.
        QCOMPARE(w.body(), w.screen->bubbleList());
        // A successful send clears the field; the failedSends test shows that a failed one keeps
        // it.
        QCOMPARE(w.screen->answerField()->toPlainText(), QString());
        QVERIFY(!w.screen->answerField()->isReadOnly());
        QVERIFY(w.screen->sendButton()->isEnabled());
        QCOMPARE(snackText(w.screen), QString("Enviado, pero no se pudo guardar una copia en Enviados."));

        // A send still out when the screen closes ends without touching it.
        _fake.hold(kBob + " send");
        w.type("Segunda");
        w.send();
        QTRY_VERIFY(w.screen->isSending());
        // Popping while the send is still held means the reply arrives after the screen has left
        // the stack.
        w.window.stack->pop();
        _fake.release(kBob + " send");
        // The send still completes on the server side even though the screen is gone.
        QTRY_COMPARE(_fake.log.filter(" send ").size(), 2);
        QTest::qWait(0);
        flushDeletes();
        // The screen was deleted, and finishing the late send did not touch it.
        QVERIFY(!w.screen);
    }

    // A 2 MB HTML-only newsletter in a conversation: its bubble shows the first part of its
    // text, "…" and a link that opens the whole message; the other bubbles are whole.
    void longMailShowsItsStartAndOpensWhole()
    {
        startFake();
        QVERIFY(await(_provider->login(kBob, "pw")));
        // Stored records written straight to the cache, so the screen reads them from the store.
        const auto record = [](int uid, const QString &subject) {
            auto m = std::make_shared<CachedMessage>();
            m->accountEmail = kBob;
            m->mailboxPath = "INBOX";
            m->uid = uid;
            m->subject = subject;
            m->fromEmail = kCarol;
            m->toEmail = kBob;
            m->dateMillis = 1700000000000LL + uid;
            return m;
        };
        auto big = record(1, "Boletín");
        // Sixteen thousand copies of the snippet push the HTML body past 2 MB, with no plain part.
        big->htmlText = QStringLiteral("<table><tr><td><h2>Titular</h2><p>Texto de una noticia cualquiera, "
                                       "con <a href=\"https://x.test/\">enlace</a>.</p></td></tr></table>\n")
                            .repeated(16000);
        QVERIFY(big->htmlText->size() > 2'000'000);
        auto small = record(2, "Re: Boletín");
        small->plainText = "Gracias";
        await(_cache->saveAll({big, small}));

        ChatWindow w(*_provider, *_cache, kBob, kCarol, "Carol");
        QTRY_VERIFY(w.loaded());
        const QStringList texts = column(*w.screen, Qt::DisplayRole);
        QCOMPARE(texts.size(), 2);
        // The bubble keeps kTextLimit characters plus one for the trailing "…".
        QCOMPARE(texts[0].size(), ChatBubbleModel::kTextLimit + 1);
        // The HTML is turned into text with the heading and the paragraph on separate lines.
        QVERIFY(texts[0].startsWith("Titular\nTexto de una noticia"));
        QVERIFY(texts[0].endsWith("…"));
        QCOMPARE(texts[1], QString("Gracias"));
        // The link text is set only on the truncated bubble; the whole one gets an empty value.
        QCOMPARE(column(*w.screen, ui::BubbleMoreRole), QStringList({"Ver el mensaje completo", ""}));

        // Enter on the long bubble opens the message whole, from the store.
        ui::BubbleListView *list = w.screen->bubbleList();
        list->setFocus();
        list->setCurrentIndex(w.screen->bubbleModel()->index(0, 0));
        // Enter on a bubble that has a link pushes a MessageScreen for that message.
        QTest::keyClick(list, Qt::Key_Return);
        auto *opened = qobject_cast<MessageScreen *>(w.window.stack->currentPage());
        QVERIFY(opened);
        QCOMPARE(opened->view()->message()->uid, 1);
        // Rendering a body this large may take a while, hence the long timeout.
        QTRY_VERIFY_WITH_TIMEOUT(opened->view()->isBodyShown(), 30000);
        QVERIFY(opened->view()->bodyView()->isHtml());
    }

    // An answer sent while the conversation is still being read waits for it and takes the
    // conversation's subject; answers stay listed through a load that does not hold their
    // copy yet.
    void answerDuringALoadKeepsItsSubjectAndStaysListed()
    {
        startFake();
        // The stored message from the contact gives the conversation a subject that differs from
        // the initial one.
        _fake.add(kBob, "INBOX", "Presupuesto", 1'765'000'000'000, kCarol).plainText = QStringLiteral("¿Y el precio?");
        QVERIFY(await(_provider->login(kBob, "pw")));
        // Holding the INBOX fetch keeps the screen loading while the answer is typed.
        _fake.hold(kBob + " fetch INBOX");
        ChatWindow w(*_provider, *_cache, kBob, kCarol, "Carol", QStringLiteral("Hola"));
        QVERIFY(w.screen->isLoading());
        w.type("Te lo mando");
        w.send();
        QVERIFY(w.screen->isSending());
        // The send waits for the load, so nothing has reached the server yet.
        QCOMPARE(_fake.log.filter(" send ").size(), 0);
        _fake.release(kBob + " fetch INBOX");
        QTRY_VERIFY(!w.screen->isSending());
        // The subject comes from the loaded conversation, not from the initial "Hola".
        QCOMPARE(_fake.log.filter(" send "), QStringList{kBob + " send " + kBob + " Re: Presupuesto " + kCarol});
        QCOMPARE(column(*w.screen, Qt::DisplayRole), QStringList({"¿Y el precio?", "Te lo mando"}));
        QCOMPARE(w.screen->answerField()->toPlainText(), QString());

        // A refresh whose read ends after the next answer went out, without its copy.
        _fake.hold(kBob + " send");
        w.type("Y otra cosa");
        w.send();
        QTRY_VERIFY(w.screen->isSending());
        _fake.hold(kBob + " fetch INBOX");
        QTest::mouseClick(w.screen->refreshButton(), Qt::LeftButton);
        QVERIFY(w.screen->isLoading());
        // Releasing the send before the fetch makes the answer exist locally before the stale list
        // arrives.
        _fake.release(kBob + " send");
        QTRY_VERIFY(!w.screen->isSending());
        _fake.release(kBob + " fetch INBOX");
        QTRY_VERIFY(w.loaded());
        QCOMPARE(column(*w.screen, Qt::DisplayRole), QStringList({"¿Y el precio?", "Te lo mando", "Y otra cosa"}));
        // The answer remains as a local pending record because the loaded conversation holds no
        // server copy of it.
        QCOMPARE(w.screen->messages().last()->mailboxPath, QString("_local_pending"));
    }

    // The three filters of live mail, and none after closing.
    void liveMessageFilters()
    {
        startFake();
        QVERIFY(await(_provider->login(kBob, "pw")));
        ChatWindow w(*_provider, *_cache, kBob, kCarol, "Carol");
        QTRY_VERIFY(w.loaded());
        const auto record = [](const QString &account, const QString &from, const QString &to, const QString &subject) {
            auto m = std::make_shared<CachedMessage>();
            m->accountEmail = account;
            m->mailboxPath = "INBOX";
            m->subject = subject;
            m->fromEmail = from;
            m->toEmail = to;
            m->plainText = subject;
            return CachedMessagePtr(m);
        };
        // Mail for another account is ignored.
        w.screen->_onLiveMessage(record("alice@rurido.test", kCarol, "alice@rurido.test", "Otra cuenta"));
        // From a third party, not the contact: ignored.
        w.screen->_onLiveMessage(record(kBob, kDave, kBob, "Un tercero"));
        // Sent by the account to a third party: ignored.
        w.screen->_onLiveMessage(record(kBob, kBob, kDave, "A un tercero"));
        // Account and addresses are matched without regard to letter case.
        w.screen->_onLiveMessage(record("BOB@rurido.test", "CAROL@Otro.Test", kBob, "De Carol"));
        w.screen->_onLiveMessage(record(kBob, kBob, "Carol@otro.test", "A Carol"));
        QCOMPARE(column(*w.screen, Qt::DisplayRole), QStringList({"De Carol", "A Carol"}));
        // Mail from the contact is theirs; mail from the account to the contact is mine.
        QCOMPARE(column(*w.screen, ui::BubbleMineRole), QStringList({"false", "true"}));
        QCOMPARE(w.body(), w.screen->bubbleList());
        QVERIFY(w.screen->bubbleList()->isAtEnd());

        w.window.stack->pop();
        // The popped screen has not been deleted yet, but it no longer takes live mail.
        QVERIFY(w.screen);
        w.screen->_onLiveMessage(record(kBob, kCarol, kBob, "Tarde"));
        QCOMPARE(w.screen->messages().size(), 2);
    }

    // The listener lives as long as the screen is open.
    void listenerRemovedOnClose()
    {
        startFake();
        // No chat screen exists yet, so the count starts at zero.
        QCOMPARE(_provider->chatListenerCount(), 0);
        {
            ChatWindow w(*_provider, *_cache, kBob, kCarol);
            QCOMPARE(_provider->chatListenerCount(), 1);
            w.window.stack->pop();
            // Removal happens on pop, before the screen is deleted.
            QCOMPARE(_provider->chatListenerCount(), 0);
            flushDeletes();
            QVERIFY(!w.screen);
        }
        {
            // Never on a stack: removed when it is deleted.
            ChatViewScreen screen(*_provider, *_cache, kBob, kCarol);
            // A screen never pushed registers too, and its destructor removes the listener at the
            // end of the block.
            QCOMPARE(_provider->chatListenerCount(), 1);
        }
        QCOMPARE(_provider->chatListenerCount(), 0);
        // A provider gone first leaves a screen that closes safely.
        auto *screen = new ChatViewScreen(*_provider, *_cache, kBob, kCarol);
        // Waiting for the load to finish leaves no request outstanding when the provider goes.
        QTRY_VERIFY(!screen->isLoading());
        _provider.reset();
        // The screen is deleted after the provider it was built with is already gone.
        delete screen;
    }

    // ---- against the private servers ----

    // Both directions, oldest first, the account's side also in other letter case; quotes,
    // reply headers and signatures gone; then an answer that keeps "RE:", and a refresh that
    // shows the server's copy instead of the local record.
    void storedConversationAndAnAnswer()
    {
        startReal();
        // Both mailboxes are emptied, so only the mail appended below is stored.
        QVERIFY(_servers.reset(kBob));
        QVERIFY(_servers.reset(kCarol));
        const QString carol = "Carol Whitman <carol@otro.test>";
        // The blank line and the signature after it are dropped from the bubble.
        QVERIFY(_servers.append(kBob, "INBOX", mail(carol, kBob, "Presupuesto", "Tue, 01 Dec 2026 10:00:00 +0100",
                                                   "¿Tienes el presupuesto?\n\nCarol Whitman\n+44 20 7946 0958")));
        // Mail from a third party must not appear in the conversation.
        QVERIFY(_servers.append(kBob, "INBOX", mail("Dave <dave@rurido.test>", kBob, "Otro tema",
                                                   "Tue, 01 Dec 2026 11:00:00 +0100", "No es de Carol")));
        // The account's address appears in other letter case here. The signature separator, reply
        // header and quoted line are all removed.
        QVERIFY(_servers.append(kBob, "Sent", mail("Bob <Bob@Rurido.TEST>", carol, "Re: Presupuesto",
                                                  "Wed, 02 Dec 2026 09:00:00 +0100",
                                                  "Aquí lo tienes.\n--\nBob\n\nEl mar, 1 dic 2026, Carol escribió:\n> ¿Tienes")));
        // An HTML-only body, whose two paragraphs become two lines.
        QVERIFY(_servers.append(kBob, "INBOX", mail(carol, kBob, "Re: Presupuesto", "Wed, 02 Dec 2026 12:00:00 +0100",
                                                   {}, "<p>Lo miro.</p><p>Gracias</p>")));
        // A body made only of quoted text leaves nothing, so the bubble shows the "(sin
        // contenido)" placeholder.
        QVERIFY(_servers.append(kBob, "INBOX", mail(carol, kBob, "RE: Presupuesto", "Thu, 03 Dec 2026 08:30:00 +0100",
                                                   "> Aquí lo tienes.")));
        QVERIFY(await(_provider->login(kBob, _servers.user(kBob).password)));

        ChatWindow w(*_provider, *_cache, kBob, kCarol, "Carol Whitman");
        QCOMPARE(w.screen->title(), QString("Carol Whitman"));
        // While loading, the body shows the spinner's container.
        QCOMPARE(w.body(), w.screen->spinner()->parentWidget());
        QTRY_VERIFY_WITH_TIMEOUT(w.loaded(), 15000);
        QCOMPARE(w.body(), w.screen->bubbleList());
        // Four bubbles, oldest first; the third party's mail is left out.
        const QStringList texts{"¿Tienes el presupuesto?", "Aquí lo tienes.", "Lo miro.\nGracias", "(sin contenido)"};
        QCOMPARE(column(*w.screen, Qt::DisplayRole), texts);
        QCOMPARE(column(*w.screen, Qt::AccessibleTextRole), texts);
        // Mine only for the message from the account's Sent folder.
        QCOMPARE(column(*w.screen, ui::BubbleMineRole), QStringList({"false", "true", "false", "false"}));
        QCOMPARE(column(*w.screen, ui::BubbleSubjectRole),
                 QStringList({"Presupuesto", "Re: Presupuesto", "Re: Presupuesto", "RE: Presupuesto"}));
        // Dates are shown through the platform formatter using the day, month and time pattern.
        QCOMPARE(column(*w.screen, ui::BubbleDateRole).first(),
                 platform::formatDate(QDateTime::fromString("2026-12-01T10:00:00+01:00", Qt::ISODate),
                                      platform::DatePattern::DayMonthTime));
        QVERIFY(w.screen->bubbleList()->isAtEnd());
        // Assistive tools read each bubble's text.
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(w.screen->bubbleList());
        QVERIFY(list);
        QStringList spoken;
        for (int i = 0; i < list->childCount(); ++i)
            spoken << list->child(i)->text(QAccessible::Name);
        for (const auto &t : texts)
            QVERIFY2(spoken.contains(t), qPrintable(spoken.join('|')));

        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        // Leading and trailing blanks are trimmed below, while the inner line break is kept.
        w.type("  Perfecto, gracias.\nHasta mañana \n");
        w.send();
        QTRY_VERIFY_WITH_TIMEOUT(!w.screen->isSending(), 30000);
        QCOMPARE(snackText(w.screen), QString());
        const CachedMessage sent = *w.screen->messages().last();
        // Right after sending, the answer is a local record that does not yet come from a server
        // folder.
        QCOMPARE(sent.mailboxPath, QString("_local_pending"));
        QCOMPARE(sent.accountEmail, kBob);
        // "RE:" is kept because the last message's subject already starts with a reply prefix.
        QCOMPARE(sent.subject, QString("RE: Presupuesto"));
        QCOMPARE(sent.fromName, QString());
        QCOMPARE(sent.fromEmail, kBob);
        // The recipient's name is the one the screen was opened with; the sender's name stays
        // empty.
        QCOMPARE(sent.toName, QString("Carol Whitman"));
        QCOMPARE(sent.toEmail, kCarol);
        QCOMPARE(sent.plainText, std::optional<QString>("Perfecto, gracias.\nHasta mañana"));
        QVERIFY(!sent.htmlText);
        QVERIFY(sent.isSeen);
        // The local uid comes from the clock at send time, and the date is no earlier than the
        // uid.
        QVERIFY(sent.uid >= before && sent.dateMillis >= sent.uid);
        QCOMPARE(column(*w.screen, Qt::DisplayRole).last(), QString("Perfecto, gracias.\nHasta mañana"));
        QCOMPARE(column(*w.screen, ui::BubbleMineRole).last(), QString("true"));
        QCOMPARE(w.screen->answerField()->toPlainText(), QString());
        QVERIFY(w.screen->bubbleList()->isAtEnd());
        // Waits until the contact's server inbox actually holds the answer.
        QTRY_VERIFY_WITH_TIMEOUT(subjectsOn(_servers, kCarol, "INBOX").contains("RE: Presupuesto"), 15000);

        // Refresh: the spinner, then the stored conversation with the sent folder's copy.
        QTest::mouseClick(w.screen->refreshButton(), Qt::LeftButton);
        QCOMPARE(w.body(), w.screen->spinner()->parentWidget());
        QTRY_VERIFY_WITH_TIMEOUT(w.loaded(), 15000);
        const CachedMessage copy = *w.screen->messages().last();
        // After the refresh, the Sent folder's copy replaces the local record.
        QCOMPARE(copy.mailboxPath, QString("Sent"));
        QCOMPARE(copy.subject, QString("RE: Presupuesto"));
        QCOMPARE(column(*w.screen, Qt::DisplayRole).last(), QString("Perfecto, gracias.\nHasta mañana"));
        // The four shown earlier plus the answer; the third party's mail is still left out.
        QCOMPARE(w.screen->messages().size(), 5);
    }

    // First answers: with the subject the chat was opened with, with none, and the second
    // answer after one without; blanks send nothing.
    void firstAnswersAndBlanks()
    {
        startReal();
        QVERIFY(_servers.reset(kBob));
        QVERIFY(_servers.reset(kCarol));
        QVERIFY(_servers.reset(kDave));
        QVERIFY(await(_provider->login(kBob, _servers.user(kBob).password)));

        {
            // Padded on purpose; the sent subject below is trimmed.
            ChatWindow w(*_provider, *_cache, kBob, kCarol, {}, QStringLiteral("  Plan del viernes "));
            QTRY_VERIFY_WITH_TIMEOUT(w.loaded(), 15000);
            QCOMPARE(w.body(), w.screen->emptyText());
            w.type("Hola Carol");
            w.send();
            QTRY_VERIFY_WITH_TIMEOUT(!w.screen->isSending(), 30000);
            QCOMPARE(w.screen->messages().last()->subject, QString("Plan del viernes"));
            QTRY_VERIFY_WITH_TIMEOUT(subjectsOn(_servers, kCarol, "INBOX").contains("Plan del viernes"), 15000);
        }
        // The first window is destroyed at the end of the block above, so a second screen opens
        // for kDave.
        ChatWindow w(*_provider, *_cache, kBob, kDave);
        QTRY_VERIFY_WITH_TIMEOUT(w.loaded(), 15000);
        QCOMPARE(w.screen->title(), kDave);

        // Blanks only: nothing happens and the blanks stay.
        w.type(" \n\t\uFEFF ");
        // A text made only of blanks sends nothing and leaves the field as it was.
        w.send();
        QVERIFY(!w.screen->isSending());
        QCOMPARE(w.screen->answerField()->toPlainText(), QString(" \n\t\uFEFF "));
        QVERIFY(w.screen->messages().isEmpty());

        // Enter breaks the line; Ctrl+Enter sends.
        w.screen->answerField()->clear();
        w.screen->answerField()->setFocus();
        QTest::keyClicks(w.screen->answerField(), "Primera");
        // A plain Enter inserts a line break and does not send.
        QTest::keyClick(w.screen->answerField(), Qt::Key_Return);
        QTest::keyClicks(w.screen->answerField(), "linea");
        QCOMPARE(w.screen->answerField()->toPlainText(), QString("Primera\nlinea"));
        QVERIFY(!w.screen->isSending());
        QTest::keyClick(w.screen->answerField(), Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!w.screen->isSending() && w.screen->messages().size() == 1, 30000);
        w.type("Segunda");
        w.send();
        QTRY_VERIFY_WITH_TIMEOUT(!w.screen->isSending() && w.screen->messages().size() == 2, 30000);
        // The first answer without a subject gets the placeholder, and the next answer replies to
        // it.
        QTRY_COMPARE_WITH_TIMEOUT(subjectsOn(_servers, kDave, "INBOX"),
                                  QStringList({"(sin asunto)", "Re: (sin asunto)"}), 15000);
    }

    // A refused recipient, and an account that is not signed in: the sentence in a snack bar,
    // the answer kept, no bubble.
    void failedSends_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("contact");
        QTest::addColumn<QString>("snack");
        QTest::newRow("refused recipient")
            << kBob << "nadie@rurido.test"
            << "No se pudo enviar: El servidor de correo rechazó la dirección nadie@rurido.test.";
        // Only kBob is signed in, so any send from this account fails.
        QTest::newRow("account not signed in")
            << "frank@example.test" << kCarol << "No se pudo enviar: Esa cuenta no está conectada.";
    }
    void failedSends()
    {
        QFETCH(QString, account);
        QFETCH(QString, contact);
        QFETCH(QString, snack);
        startReal();
        QVERIFY(await(_provider->login(kBob, _servers.user(kBob).password)));
        ChatWindow w(*_provider, *_cache, account, contact);
        QTRY_VERIFY_WITH_TIMEOUT(w.loaded(), 15000);
        w.type("Respuesta que no sale");
        w.send();
        // The server's or provider's reason follows the "No se pudo enviar:" prefix.
        QTRY_COMPARE_WITH_TIMEOUT(snackText(w.screen), snack, 30000);
        QVERIFY(!w.screen->isSending());
        QVERIFY(w.screen->sendButton()->isEnabled());
        // On failure the typed text is kept and no bubble or message is added.
        QCOMPARE(w.screen->answerField()->toPlainText(), QString("Respuesta que no sale"));
        QVERIFY(w.screen->messages().isEmpty());
        QCOMPARE(w.body(), w.screen->emptyText());
    }

    // Mail from the contact arriving while the screen is open goes at the bottom; a third
    // party's does not.
    void arrivingMail()
    {
        startReal();
        QVERIFY(_servers.reset(kBob));
        QVERIFY(_servers.append(kBob, "INBOX", mail(kCarol, kBob, "Hola", "Tue, 01 Dec 2026 10:00:00 +0100", "Hola Bob")));
        QVERIFY(await(_provider->login(kBob, _servers.user(kBob).password)));
        // Polling must be running before delivery, or the new mail would only show after a
        // refresh.
        waitForPolling();
        ChatWindow w(*_provider, *_cache, kBob, kCarol, "Carol");
        QTRY_VERIFY_WITH_TIMEOUT(w.loaded(), 15000);
        QCOMPARE(column(*w.screen, Qt::DisplayRole), QStringList{"Hola Bob"});

        // In one delivery, in this order: the third party's is handled first.
        QVERIFY(_servers.deliverAll(kBob, {mail(kDave, kBob, "De Dave", now(), "No es de Carol"),
                                           mail("Carol <carol@otro.test>", kBob, "Re: Hola", now(),
                                                "¿Comemos el jueves?\n\nEl lun, Bob escribió:\n> Hola")}));
        QTRY_COMPARE_WITH_TIMEOUT(w.screen->messages().size(), 2, 15000);
        // The reply header and quoted line are removed from the arriving bubble as well.
        QCOMPARE(column(*w.screen, Qt::DisplayRole), QStringList({"Hola Bob", "¿Comemos el jueves?"}));
        QCOMPARE(w.screen->messages().last()->subject, QString("Re: Hola"));
        // New mail keeps the list at its end.
        QVERIFY(w.screen->bubbleList()->isAtEnd());
    }
};

// Creates the application the widget tests need and runs every private slot as a test.
QTEST_MAIN(TestChatView)
#include "test_chat_view.moc"
