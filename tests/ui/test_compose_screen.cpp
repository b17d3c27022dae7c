// Writing a message as a user does, against the private mail servers: the form, the
// signature with its inline logo, what arrives at the recipient and in Sent, and failures.

#include "async_test.h"
#include "fake_credential_store.h"
#include "fake_mail_service.h"
#include "provider_fixture.h"
#include "test_servers.h"
#include "ui_fixture.h"

#include "mailproto/mime.h"
#include "mailproto/received_message.h"
#include "screens/chat/chat_view_screen.h"
#include "screens/compose/compose_screen.h"
#include "screens/compose/signature_preview.h"
#include "screens/mail/message_detail_view.h"
#include "services/mail_provider.h"
#include "services/mail_service.h"
#include "services/message_cache.h"
#include "services/sentences.h"
#include "services/signature_render.h"
#include "ui/animations.h"
#include "ui/controls/buttons.h"
#include "ui/controls/glow_icon_button.h"
#include "ui/controls/growing_text_edit.h"
#include "ui/navigation/dialog.h"
#include "ui/navigation/snack_bar.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

using namespace testsupport;

namespace {

// The three accounts on the private servers. Alice stays logged in for the whole run, Bob is the
// usual recipient, and Dave takes part only in the test of answers from another account.
const QString kAlice = QStringLiteral("alice@rurido.test");
const QString kBob = QStringLiteral("bob@rurido.test");
const QString kDave = QStringLiteral("dave@rurido.test");

// Names of the .eml files in the SMTP spool, sorted by name. Tests compare the count before and
// after an action to show that nothing went out.
QStringList spooled(const QString &spool)
{
    return QDir(spool).entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
}

// The tests read the last file in name order as the message just sent. With an empty spool,
// value(-1) gives an empty name, so the path names the spool folder itself.
QByteArray lastSpooled(const QString &spool)
{
    const QStringList files = spooled(spool);
    // The name comes from a list sorted by name, so "last" means last by name and not by time on
    // disk.
    QFile file(spool + u'/' + files.value(files.size() - 1));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A missing list (nullopt) is read as an empty one, so a failed listing compares equal to an empty
// mailbox.
QStringList subjectsOf(const std::optional<QList<ListedMessage>> &list)
{
    QStringList out;
    for (const auto &m : list.value_or(QList<ListedMessage>()))
        out << m.subject;
    return out;
}

// Types one key event per character (keyClicks asserts on non-ASCII text); "\n" is Enter.
void typeInto(QWidget *field, const QString &text)
{
    // Gives the field focus first, as a user's typing would, before any key event reaches it.
    field->setFocus();
    for (const QChar c : text) {
        // A newline becomes a real Return key, so a multi-line body is made of paragraphs. Every
        // other character is sent with Key_unknown and carries only its text.
        if (c == u'\n')
            QTest::keyClick(field, Qt::Key_Return);
        else
            QTest::sendKeyEvent(QTest::KeyAction::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Parsed parts come back with CRLF line ends. This turns them into LF so they compare with typed
// text, e.g. "Hola\r\nBob" becomes "Hola\nBob".
QString unixLines(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The block around the HTML body, which keeps its spacing.
const QString kBlockStart = QStringLiteral("<div style=\"white-space: pre-wrap;\">");
// Expected HTML rows state only their inner markup; this adds the same wrapping div that the
// composed HTML is checked against.
QString block(const QString &inner)
{
    return kBlockStart + inner + "</div>";
}

// Searches all of the window's descendant dialogs. One that still exists but is no longer open is
// skipped, and null means no matching question is showing.
ui::Dialog *openDialog(QWidget *window, const QString &title)
{
    for (ui::Dialog *d : window->findChildren<ui::Dialog *>()) {
        if (d->isOpen() && d->title() == title)
            return d;
    }
    return nullptr;
}

}  // namespace

// Logs Alice in once for the whole run. Each test then gets Bob's mailbox reset, no stored
// signatures and a fresh window whose stack starts with a "Buzón" page.
class TestComposeScreen : public QObject {
    Q_OBJECT

    TestServers _servers;
    // Holds the cache's store folder and the logo picture; it is removed when the test object
    // goes.
    QTemporaryDir _tmp;
    // Credentials for the main provider only. Tests that build their own provider use a local
    // store.
    FakeCredentialStore _credentials;
    // As members, these three are destroyed in reverse order: window, then provider, then the
    // cache the provider was given. cleanupTestCase resets them explicitly in that same order.
    std::unique_ptr<MessageCache> _cache;
    std::unique_ptr<MailProvider> _provider;
    std::unique_ptr<uitest::Window> _window;
    // Path of the 300x120 PNG written in initTestCase, used as the signature logo.
    QString _logo;

    // QPointer becomes null once the screen is deleted, so closed() holds both while the screen
    // waits for deletion and after it is gone.
    QPointer<ComposeScreen> _opened;  // deleted soon after it closes
    bool closed() const { return !_opened || _opened->isClosed(); }

    // Waits up to 5 s for the signature read. On timeout it returns null, so callers fail on
    // QVERIFY(screen) instead of going on with a half-loaded form.
    ComposeScreen *open(ComposeValues values = {})
    {
        auto *screen = new ComposeScreen(*_provider, values);
        _opened = screen;
        _window->stack->push(screen);
        if (!QTest::qWaitFor([screen] { return screen->isSignatureRead(); }, 5000))
            return nullptr;
        return screen;
    }
    // layout must name a known template, because the optional it returns is dereferenced
    // unchecked. The company text holds <, > and & so the escaping in the HTML part can be
    // checked.
    void saveSignature(const QString &layout, const std::optional<QString> &logoPath)
    {
        await(_cache->saveSignatureData(kAlice, signatureStoredForm(*signatureTemplateFromName(layout), "Alice Ruiz",
                                                                    "Pérez <Asesores> & Cía", "600 000 000",
                                                                    "www.perez.es", logoPath)));
    }
    // Empty when no snack is showing, so a missing notice fails the comparison.
    QString snackText() const
    {
        auto *snack = ui::SnackBar::forWindow(_window->window.get());
        return snack->isShowing() ? snack->text() : QString();
    }
    // Sends and waits for the screen to close; false when it did not.
    bool sendAndWait(ComposeScreen *screen)
    {
        // Set again here because some tests build the screen without open().
        _opened = screen;
        // Ctrl+Return in the body is the shortcut that the send button's accessible name
        // announces.
        QTest::keyClick(screen->bodyField(), Qt::Key_Return, Qt::ControlModifier);
        // 20 s leaves room for real SMTP and for storing the copy in Sent.
        return QTest::qWaitFor([this] { return closed(); }, 20000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // With animations off, page pushes and pops finish without timed transitions that the
        // checks would have to wait for.
        ui::setAnimationsEnabled(false);
        theme::applyAppTheme(*qApp, theme::buildAppTheme());
        // Prepares the MIME library before any message is built or parsed.
        mailproto::initMime();
        _servers = TestServers::load();
        QVERIFY2(_servers.isValid(), qPrintable(_servers.lastError()));
        // Points the code under test at the test servers; init does this again for every test.
        _servers.applyEnvironment();
        // Only Alice's mailbox is reset here, once per run, so her Sent folder collects copies
        // from every test.
        QVERIFY(_servers.reset(kAlice));
        const QString dir = _tmp.path() + "/store";
        // The cache asks for its folder through a callback, and this one always answers the
        // temporary store folder.
        _cache = std::make_unique<MessageCache>([dir] { return dir; });
        // The provider gets a factory that makes a new MailService each time one is asked for.
        _provider = std::make_unique<MailProvider>([] { return std::make_shared<MailService>(); }, *_cache,
                                                   _credentials);
        // A single login; the tests reuse this session through _provider.
        QVERIFY(await(_provider->login(kAlice, _servers.user(kAlice).password)));

        // A plain blue picture is enough. Tests look only at how it is labelled and attached.
        QImage logo(300, 120, QImage::Format_RGB32);
        logo.fill(QColor(15, 108, 189));
        _logo = _tmp.path() + "/firma_logo.png";
        QVERIFY(QImageWriter(_logo, "png").write(logo));
    }
    void init()
    {
        // Restored for every test because failedSendKeepsTheForm points sending at a closed port.
        _servers.applyEnvironment();
        // Bob's mailbox is emptied so that his inbox lists only the current test's messages.
        QVERIFY(_servers.reset(kBob));
        {
            // Opens the cache's database directly and clears every stored signature. The braces
            // close the connection before the window is built.
            SQLite::Database db((_tmp.path() + "/store/correo_ovrin_cache.db").toStdString(), SQLite::OPEN_READWRITE);
            db.exec("DELETE FROM signatures");
        }
        // A new window for each test, so no page or dialog from an earlier test is left behind.
        _window = std::make_unique<uitest::Window>();
        _window->window->resize(800, 700);
        // The base page lets tests check that a finished send returns to "Buzón".
        _window->stack->push(uitest::makePage("Buzón"));
    }
    void cleanup()
    {
        // The window is destroyed first. Flushing the deferred deletes then removes screens that
        // were only scheduled for deletion before the next test starts.
        _window.reset();
        uitest::flushDeletes();
    }
    void cleanupTestCase()
    {
        // Let the polling connection finish starting before signing out.
        const bool started = QTest::qWaitFor([this] {
            // Done when Alice has no session, or when her session has its live service.
            const auto s = _provider->sessionFor(kAlice);
            return !s || s->liveService;
        }, 10000);
        // Only a warning: logging out goes ahead either way.
        if (!started)
            qWarning("the polling connection did not start");
        QTest::qWait(500);
        // Logs out before the provider is destroyed, and the provider goes before the cache it
        // uses.
        await(_provider->logout());
        _provider.reset();
        _cache.reset();
    }

    // --- the bodies ------------------------------------------------------------------------

    void bodies_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QVariantMap>("signature");  // empty: none
        QTest::addColumn<bool>("logo");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("html");  // "-" for no HTML part

        // The empty conLogo signature has no texts and no logo, so the only thing it adds to the
        // bodies is the separating breaks in the HTML.
        const QVariantMap simple{{"template", "simple"}, {"nombre", "Ana"}, {"logoPath", "/x/logo.png"}};
        const QVariantMap solo{{"template", "soloImagen"}, {"nombre", "Ana"}, {"logoPath", "/x/firma.png"}};
        const QVariantMap empty{{"template", "conLogo"}};
        // Without a signature the plain part is the body as typed, and no HTML part is made.
        QTest::newRow("no signature") << "Hola\n" << QVariantMap() << false << "Hola\n" << "-";
        // Under the simple template the attached logo adds no image tag; the name shows in bold in
        // the HTML and after the icon in the plain part.
        QTest::newRow("simple with an attached logo: no image tag")
            << "Hola" << simple << true << "Hola\n\n👤 Ana" << block("Hola<br><br>👤 <strong>Ana</strong><br>");
        // soloImagen adds nothing to the plain part, and in the HTML it adds two breaks and then
        // the image by its content id.
        QTest::newRow("soloImagen with its image")
            << "Hola" << solo << true << "Hola"
            << block("Hola<br><br><img src=\"cid:firma_logo\" alt=\"firma\" style=\"max-width:100%;display:block;\">");
        // Without the image, soloImagen leaves only the two breaks after the body.
        QTest::newRow("soloImagen, image gone") << "Hola" << solo << false << "Hola" << block("Hola<br><br>");
        // The typed newline adds to the separator: "Hola\n" plus "\n\n👤 Ana" gives three newlines
        // in plain and three <br> in HTML.
        QTest::newRow("body ending in a line break") << "Hola\n" << simple << false << "Hola\n\n\n👤 Ana"
                                                     << block("Hola<br><br><br>👤 <strong>Ana</strong><br>");
        // The plain part keeps <, > and & as typed; the HTML part turns them into entities, and
        // each newline into <br>.
        QTest::newRow("typed markup is escaped in HTML only")
            << "si a<b & c>d\n\"ok\"" << empty << false << "si a<b & c>d\n\"ok\""
            << block("si a&lt;b &amp; c&gt;d<br>\"ok\"<br><br>");
        // Blanks, tabs and indentation stay as typed inside the block.
        QTest::newRow("spacing kept") << "  uno\n\tdos   tres" << empty << false << "  uno\n\tdos   tres"
                                      << block("  uno<br>\tdos   tres<br><br>");
        // Web addresses are links by the reading pane's rule; other schemes stay text.
        QTest::newRow("web addresses")
            << "Mira https://ejemplo.es/a?b=1&c=2, www.otro.es. y javascript:alert(1) <http://x.es/>" << empty << false
            << "Mira https://ejemplo.es/a?b=1&c=2, www.otro.es. y javascript:alert(1) <http://x.es/>"
            << block("Mira <a href=\"https://ejemplo.es/a?b=1&amp;c=2\">https://ejemplo.es/a?b=1&amp;c=2</a>, "
                     "<a href=\"http://www.otro.es\">www.otro.es</a>. y javascript:alert(1) "
                     "&lt;<a href=\"http://x.es/\">http://x.es/</a>&gt;<br><br>");
    }
    // Calls composeBodies directly, with no screen or server. An empty map in the table means no
    // signature.
    void bodies()
    {
        QFETCH(QString, body);
        QFETCH(QVariantMap, signature);
        QFETCH(bool, logo);
        QFETCH(QString, plain);
        QFETCH(QString, html);
        const ComposedBodies out =
            composeBodies(body, signature.isEmpty() ? std::nullopt : std::optional(signature), logo);
        QCOMPARE(out.plain, plain);
        QCOMPARE(out.html.value_or("-"), html);
    }

    // --- sending through the servers -------------------------------------------------------

    // A new message with a signature and its logo: multipart/alternative, the HTML with the
    // logo as a related inline part, the plain part ending in the plain signature; the copy
    // in Sent; the screen closes and says so.
    void sendsWithSignatureAndInlineLogo()
    {
        // The conLogo layout with a logo file that exists and can be read.
        saveSignature("conLogo", _logo);
        ComposeScreen *screen = open();
        QVERIFY(screen);
        QCOMPARE(screen->title(), QString("Redactar"));
        QCOMPARE(screen->sendButton()->accessibleName(), QString("Enviar (Ctrl+Intro)"));
        // The preview shows before anything is typed. Its first text is the name line, and it
        // includes the logo.
        QVERIFY(screen->signaturePreview()->isVisible());
        QCOMPARE(screen->signaturePreview()->shownTexts().value(0), QString("👤 Alice Ruiz"));
        QVERIFY(screen->signaturePreview()->shownImage());

        // The timestamp makes the subject unique, and the ¿ checks that non-ASCII text survives
        // the subject header.
        const QString subject = QStringLiteral("Presupuesto ¿%1?").arg(QDateTime::currentMSecsSinceEpoch());
        const QString body = QStringLiteral("Hola Bob,\nsi a<b & c entonces <b>nada</b>.\nSaludos");
        typeInto(screen->toField(), kBob);
        typeInto(screen->subjectField(), subject);
        typeInto(screen->bodyField(), body);
        QVERIFY(sendAndWait(screen));
        // The plain notice, since both sending and storing the copy succeeded.
        QCOMPARE(snackText(), QString("Correo enviado"));
        QCOMPARE(_window->stack->currentPage()->objectName(), QString("Buzón"));

        // Bob's inbox was emptied in init, so exactly this subject must be there.
        QCOMPARE(subjectsOf(_servers.list(kBob, "INBOX")), QStringList{subject});
        // contains and not equality, because Alice's Sent keeps copies from earlier tests.
        QVERIFY(subjectsOf(_servers.list(kAlice, "Sent")).contains(subject));

        const QByteArray raw = lastSpooled(_servers.smtpSpool);
        // Each header must appear in the raw message; the failing one is shown as the message.
        for (const char *part : {"Content-Type: multipart/alternative", "Content-Type: multipart/related",
                                 "Content-Type: image/png", "Content-ID: <firma_logo>", "Content-Disposition: inline",
                                 "firma_logo.png"})
            QVERIFY2(raw.contains(part), part);
        // The plain part comes before the HTML one, and the inline image comes after the HTML it
        // belongs to.
        QVERIFY(raw.indexOf("text/plain") < raw.indexOf("text/html"));
        QVERIFY(raw.indexOf("text/html") < raw.indexOf("image/png"));

        const mailproto::ReceivedMessage received = mailproto::parseMessage(raw);
        // The plain part ends with name, company and phone. The company keeps its raw <, > and &,
        // and the web line is absent.
        QCOMPARE(unixLines(received.plainText.value_or(QString())),
                 body + "\n\n👤 Alice Ruiz\n💼 Pérez <Asesores> & Cía\nTel: 600 000 000");
        const QString html = unixLines(received.htmlText.value_or(QString()));
        // The body's typed <b> arrives escaped, each newline becomes <br>, and two breaks come
        // before the logo tag. Here the alt is "logo", unlike the "firma" of soloImagen.
        QVERIFY2(html.startsWith(kBlockStart + "Hola Bob,<br>si a&lt;b &amp; c entonces &lt;b&gt;nada&lt;/b&gt;.<br>"
                                 "Saludos<br><br><img src=\"cid:firma_logo\" alt=\"logo\""),
                 qPrintable(html));
        QVERIFY(html.trimmed().endsWith("</div>"));
        QVERIFY(html.contains("💼 Pérez &lt;Asesores&gt; &amp; Cía<br>"));
        QVERIFY(!html.contains("www.perez.es"));  // conLogo shows no web page
    }

    // Sent before the store has answered the signature's read (busy with a sync), the
    // message still goes with the signature.
    void sendBeforeTheSignatureIsReadKeepsIt()
    {
        // The simple template without a logo, so the result has name lines only.
        saveSignature("simple", std::nullopt);
        QList<CachedMessagePtr> synced;
        // 3000 cached messages of another account keep the store busy, so the screen's signature
        // read has to wait its turn.
        for (qint64 uid = 1; uid <= 3000; ++uid) {
            auto m = std::make_shared<CachedMessage>();
            m->accountEmail = QStringLiteral("sync@rurido.test");
            m->mailboxPath = QStringLiteral("INBOX");
            m->uid = uid;
            m->subject = QStringLiteral("Aviso %1").arg(uid);
            m->fromEmail = kBob;
            // Each message gets its own date from its uid.
            m->dateMillis = 1'765'000'000'000 + uid;
            m->plainText = QStringLiteral("texto");
            synced << m;
        }
        // QCoro tasks start running when they are created, so the save is under way while the
        // screen opens and sends.
        QCoro::Task<> syncing = _cache->saveAll(synced);
        // Built directly and not through open(), because open() would wait for the signature read
        // this test must beat.
        auto *screen = new ComposeScreen(*_provider, {kBob, QStringLiteral("Deprisa"), QStringLiteral("Sin esperar"),
                                                      std::nullopt});
        _opened = screen;
        _window->stack->push(screen);
        // Shows that the send really starts before the signature has been read.
        QVERIFY(!screen->isSignatureRead());
        // Clicked at once, with the fields already filled by the values given to the constructor.
        screen->sendButton()->click();
        QVERIFY(QTest::qWaitFor([this] { return closed(); }, 20000));
        const mailproto::ReceivedMessage sent = mailproto::parseMessage(lastSpooled(_servers.smtpSpool));
        QCOMPARE(sent.subject, std::optional<QString>("Deprisa"));
        const QString plain = unixLines(sent.plainText.value_or(QString()));
        QVERIFY2(plain.startsWith("Sin esperar\n\n👤 Alice Ruiz"), qPrintable(plain));
        QVERIFY(sent.htmlText && sent.htmlText->contains("<strong>Alice Ruiz</strong>"));
        // Waits for the sync to finish, so it does not write to the store during later tests.
        await(std::move(syncing));
    }

    // A reply opens filled in, with the cursor in the body; without signature the message
    // is a single text part.
    void replyWithoutSignatureIsOneTextPart()
    {
        // Recipient and subject given, no body. init removed all signatures, so there are none.
        ComposeScreen *screen = open({kBob, QStringLiteral("Re: Hola"), std::nullopt, std::nullopt});
        QVERIFY(screen);
        QVERIFY(!screen->signaturePreview()->isVisible());
        QCOMPARE(screen->toField()->text(), kBob);
        QCOMPARE(screen->subjectField()->text(), QString("Re: Hola"));
        // With the recipient filled in, focus goes to the body.
        QCOMPARE(screen->focusProxy(), screen->bodyField());
        typeInto(screen->bodyField(), "Vale, a<b.\n");
        QVERIFY(sendAndWait(screen));
        const QByteArray raw = lastSpooled(_servers.smtpSpool);
        // With no signature there is a single utf-8 text part, with no multipart wrapper, HTML or
        // image.
        QVERIFY(raw.contains("Content-Type: text/plain; charset=utf-8"));
        QVERIFY(!raw.contains("multipart/") && !raw.contains("text/html") && !raw.contains("image/"));
        // What was typed arrives unchanged, including the unescaped < and the trailing newline.
        QCOMPARE(unixLines(mailproto::parseMessage(raw).plainText.value_or(QString())), QString("Vale, a<b.\n"));
        QCOMPARE(subjectsOf(_servers.list(kBob, "INBOX")), QStringList{"Re: Hola"});
    }

    // The message screen's reply and forward (buttons and keys) open the form filled in.
    void messageScreenOpensReplyAndForward()
    {
        // A cached message built by hand. Only the screens read it; it is not on any server.
        auto message = std::make_shared<CachedMessage>();
        message->accountEmail = kAlice;
        message->mailboxPath = QStringLiteral("INBOX");
        message->uid = 7;
        message->subject = QStringLiteral("Cena");
        message->fromName = QStringLiteral("Bob");
        message->fromEmail = kBob;
        message->toEmail = kAlice;
        message->plainText = QStringLiteral("¿El viernes?");
        auto *screen = new MessageScreen(*_provider, *_cache, message);
        _window->stack->push(screen);
        // Null whenever the top page is not a compose screen.
        const auto composeOnTop = [this] { return qobject_cast<ComposeScreen *>(_window->stack->currentPage()); };

        // The reply button fills To with the sender and prefixes "Re: ", leaving the body empty.
        QTest::mouseClick(screen->view()->actionButton("Responder"), Qt::LeftButton);
        QTRY_VERIFY(composeOnTop());
        QCOMPARE(composeOnTop()->toField()->text(), kBob);
        QCOMPARE(composeOnTop()->subjectField()->text(), QString("Re: Cena"));
        QVERIFY(composeOnTop()->bodyField()->toPlainText().isEmpty());
        // Pops the reply form so the forward starts from the message screen.
        QVERIFY(_window->stack->pop());
        QTRY_COMPARE(_window->stack->currentPage(), screen);

        screen->setFocus();
        // Ctrl+L on the message screen opens a forward.
        QTest::keyClick(screen, Qt::Key_L, Qt::ControlModifier);
        QTRY_VERIFY(composeOnTop());
        // A forward has no recipient. Its body ends with a header block naming the sender and
        // subject, then the original text.
        QCOMPARE(composeOnTop()->toField()->text(), QString());
        QCOMPARE(composeOnTop()->subjectField()->text(), QString("Fwd: Cena"));
        QVERIFY(composeOnTop()->bodyField()->toPlainText().endsWith("De: Bob <bob@rurido.test>\nAsunto: Cena\n\n¿El viernes?"));
    }

    // A forward starts at the recipient with the quoted block in the body.
    void forwardStartsAtTheRecipient()
    {
        // This local string hides the helper block() inside this method.
        const QString block = "\n\n---------- Mensaje reenviado ----------\nDe: bob@rurido.test\nAsunto: Hola\n\n";
        ComposeScreen *screen = open({std::nullopt, QStringLiteral("Fwd: Hola"), block, std::nullopt});
        QVERIFY(screen);
        QCOMPARE(screen->toField()->text(), QString());
        QCOMPARE(screen->bodyField()->toPlainText(), block);
        // With To empty, focus goes to the recipient field instead of the body.
        QCOMPARE(screen->focusProxy(), screen->toField());
        // The cursor starts at 0, so anything typed in the body goes above the quoted block.
        QCOMPARE(screen->bodyField()->textCursor().position(), 0);
    }

    void recipients_data()
    {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("error");  // the error line's start; empty: sent
        // Empty, blank and @-less recipients are refused before any server is contacted.
        QTest::newRow("empty") << "" << "Escribe un destinatario válido";
        QTest::newRow("blanks only") << "   " << "Escribe un destinatario válido";
        QTest::newRow("no @") << "bob.rurido.test" << "Escribe un destinatario válido";
        // Blanks around one address are trimmed, and the send goes through.
        QTest::newRow("blanks around: trimmed") << "  " + kBob + "  " << "";
        // Passes the check and goes as one recipient text, which the server refuses.
        QTest::newRow("two addresses") << kBob + ", " + kAlice << "No se pudo enviar: ";
    }
    void recipients()
    {
        QFETCH(QString, to);
        QFETCH(QString, error);
        ComposeScreen *screen = open();
        QVERIFY(screen);
        // Counted before, to show that a refused recipient spools nothing.
        const int before = spooled(_servers.smtpSpool).size();
        typeInto(screen->toField(), to);
        // The blanks around the subject must also be trimmed: Bob's inbox is expected to show
        // "Destinatarios".
        typeInto(screen->subjectField(), "  Destinatarios  ");
        QTest::mouseClick(screen->sendButton(), Qt::LeftButton);
        // An empty error column means this row must send and close.
        if (error.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(closed(), 20000);
            QCOMPARE(subjectsOf(_servers.list(kBob, "INBOX")), QStringList{"Destinatarios"});
            return;
        }
        // Waits until the attempt is over, whether it was stopped locally or refused by the
        // server.
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isSending(), 20000);
        QVERIFY(screen->errorLine()->isVisible());
        QVERIFY2(screen->errorLine()->text().startsWith(error), qPrintable(screen->errorLine()->text()));
        QVERIFY(!screen->isClosed());
        // The recipient stays exactly as typed, untrimmed, so the user can correct it.
        QCOMPARE(screen->toField()->text(), to);
        QVERIFY(screen->sendButton()->isEnabled());
        // The spool count is unchanged: the refused message did not reach the spool.
        QCOMPARE(spooled(_servers.smtpSpool).size(), before);
    }

    // The mail server cannot be reached: the spinner gives way to the icon again, the error
    // line says why and everything typed stays; once it is back the same form sends.
    void failedSendKeepsTheForm()
    {
        // Listening and then closing leaves a local port with nothing behind it, so connecting
        // there fails.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 deadPort = closed.serverPort();
        closed.close();
        // Sending now points at the closed port; only sending is expected to fail.
        _servers.applyEnvironment(0, deadPort);

        ComposeScreen *screen = open();
        QVERIFY(screen);
        typeInto(screen->toField(), kBob);
        typeInto(screen->subjectField(), "Sin servidor");
        typeInto(screen->bodyField(), "Texto que no se pierde");
        QTest::mouseClick(screen->sendButton(), Qt::LeftButton);
        // These are checked straight after the click: the screen is already sending, the button is
        // busy and disabled, and no error shows yet.
        QVERIFY(screen->isSending());
        QVERIFY(screen->sendButton()->isBusy());
        QVERIFY(!screen->sendButton()->isEnabled());
        QVERIFY(screen->errorLine()->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isSending(), 20000);
        QVERIFY(!screen->sendButton()->isBusy());
        QVERIFY(screen->sendButton()->isEnabled());
        // The error line starts with the fixed prefix and then gives the connection failure.
        QCOMPARE(screen->errorLine()->text(), QString("No se pudo enviar: No se pudo conectar a mail.rurido.test para "
                                                      "enviar. Revisa tu conexión a internet e intenta de nuevo."));
        QCOMPARE(screen->bodyField()->toPlainText(), QString("Texto que no se pierde"));
        QCOMPARE(subjectsOf(_servers.list(kBob, "INBOX")), QStringList());

        // Puts the real servers back, and the same screen, with what was typed, then sends.
        _servers.applyEnvironment();
        QVERIFY(sendAndWait(screen));
        QCOMPARE(subjectsOf(_servers.list(kBob, "INBOX")), QStringList{"Sin servidor"});
    }

    // A message that went out but whose copy could not be stored: the screen closes with
    // that sentence instead of the plain notice.
    void sentWithoutCopySaysSo()
    {
        // A fake server set to report that the copy was not stored after a send.
        FakeMailServer server;
        server.folders = standardFolders();
        server.passwords = {{kAlice, "pa"}};
        server.sendNotice = QStringLiteral("Enviado, pero no se pudo guardar una copia en Enviados.");
        FakeCredentialStore credentials;
        // The factory captures the server by reference, so every FakeMailService made shares its
        // folders, passwords and log.
        MailProvider provider([&server] { return std::make_shared<FakeMailService>(server); }, *_cache, credentials);
        QVERIFY(await(provider.login(kAlice, "pa")));
        // Built without values: the form opens empty and only a recipient is typed.
        auto *screen = new ComposeScreen(provider);
        _window->stack->push(screen);
        typeInto(screen->toField(), kBob);
        QVERIFY(sendAndWait(screen));
        // The snack shows the server's notice instead of "Correo enviado".
        QCOMPARE(snackText(), QString("Enviado, pero no se pudo guardar una copia en Enviados."));
        // The fake server's log records Alice's send to Bob, with nothing but the recipient typed.
        QVERIFY(server.log.contains(kAlice + " send " + kAlice + "  " + kBob));
        _window.reset();  // the screen goes before the provider it used
        uitest::flushDeletes();
        // Logs out the local provider after its screen is gone.
        await(provider.logout());
    }

    // A logo path that exists but cannot be read stops the send before any server.
    void unreadableLogoStopsTheSend()
    {
        saveSignature("conLogo", _tmp.path());  // a directory: there, but no file to read
        ComposeScreen *screen = open();
        QVERIFY(screen);
        const int before = spooled(_servers.smtpSpool).size();
        typeInto(screen->toField(), kBob);
        QTest::mouseClick(screen->sendButton(), Qt::LeftButton);
        // Waits for the attempt to end; no server is contacted.
        QTRY_VERIFY(!screen->isSending());
        QCOMPARE(screen->errorLine()->text(), QString("No se pudo leer el logo de la firma."));
        // The form is usable again after the refusal.
        QVERIFY(screen->toField()->isEnabled());
        // The spool count is unchanged: nothing reached the SMTP server.
        QCOMPARE(spooled(_servers.smtpSpool).size(), before);
    }

    // A logo file that is gone: the message goes without it, the signature's texts stay.
    void missingLogoSendsWithoutIt()
    {
        // A path to a file that does not exist.
        saveSignature("conLogo", _tmp.path() + "/ya-no-existe.png");
        ComposeScreen *screen = open();
        QVERIFY(screen);
        typeInto(screen->toField(), kBob);
        QVERIFY(sendAndWait(screen));
        const QByteArray raw = lastSpooled(_servers.smtpSpool);
        // Still multipart/alternative, because the signature's texts still need an HTML part.
        QVERIFY(raw.contains("multipart/alternative"));
        // No image part and no content id referring to one.
        QVERIFY(!raw.contains("image/") && !raw.contains("cid:"));
        QVERIFY(unixLines(mailproto::parseMessage(raw).plainText.value_or(QString())).endsWith("Tel: 600 000 000"));
    }

    // A stored logo goes labelled by what its bytes are; a file that is no image (kept from
    // before pictures were checked) does not go at all, and the signature's texts still do.
    void logoIsLabelledByItsBytes_data()
    {
        QTest::addColumn<QByteArray>("format");  // "" for a document
        QTest::addColumn<QByteArray>("part");    // "" for none
        QTest::addColumn<QString>("name");
        // JPEG bytes under a .png name must go as image/jpeg, named with .jpg.
        QTest::newRow("JPEG named .png") << QByteArray("jpeg") << QByteArray("Content-Type: image/jpeg")
                                         << "firma_logo.jpg";
        // BMP bytes are expected as image/png, under the .png name.
        QTest::newRow("BMP named .png") << QByteArray("bmp") << QByteArray("Content-Type: image/png")
                                        << "firma_logo.png";
        // Non-image bytes must leave no image part at all.
        QTest::newRow("document named .png") << QByteArray() << QByteArray() << QString();
    }
    void logoIsLabelledByItsBytes()
    {
        QFETCH(QByteArray, format);
        QFETCH(QByteArray, part);
        QFETCH(QString, name);
        // A subfolder, so the file can have the same name in every row.
        QVERIFY(QDir().mkpath(_tmp.path() + "/logos"));
        const QString path = _tmp.path() + "/logos/firma_logo.png";
        // Removes the previous row's file before writing this one.
        QFile::remove(path);
        if (format.isEmpty()) {
            QFile document(path);
            QVERIFY(document.open(QIODevice::WriteOnly));
            // Writes bytes that are not an image, under a .png name.
            document.write("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< /Type /Catalog >>\nendobj\n");
        } else {
            QImage logo(60, 30, QImage::Format_RGB32);
            logo.fill(Qt::darkBlue);
            // The small picture is written in the row's format at the .png path, so the name and
            // the bytes disagree.
            QVERIFY(QImageWriter(path, format).write(logo));
        }
        saveSignature("conLogo", path);
        ComposeScreen *screen = open();
        QVERIFY(screen);
        typeInto(screen->toField(), kBob);
        QVERIFY(sendAndWait(screen));
        const QByteArray raw = lastSpooled(_servers.smtpSpool);
        QVERIFY(raw.contains("multipart/alternative"));
        if (part.isEmpty()) {
            // Neither the document's bytes nor any image reference reached the message.
            QVERIFY(!raw.contains("image/") && !raw.contains("cid:") && !raw.contains("PDF"));
        } else {
            QVERIFY2(raw.contains(part), raw.constData());
            // Exactly one image part in the message.
            QCOMPARE(raw.count("Content-Type: image/"), 1);
            QVERIFY(raw.contains(name.toUtf8()));
        }
        QVERIFY(unixLines(mailproto::parseMessage(raw).plainText.value_or(QString())).endsWith("Tel: 600 000 000"));
    }

    // --- the HTML part keeps what was typed --------------------------------------------------

    // What arrives keeps the indentation, tabs and runs of blanks as typed, and its web
    // addresses are links, as a reader's program shows them.
    void htmlPartKeepsSpacingAndLinks()
    {
        // A simple signature, so the message has an HTML part to check.
        saveSignature("simple", std::nullopt);
        ComposeScreen *screen = open();
        QVERIFY(screen);
        typeInto(screen->toField(), kBob);
        typeInto(screen->subjectField(), "Espacios");
        // Sets the body directly, with its indentation, tabs and blank runs all in place.
        screen->bodyField()->setPlainText("Lista:\n    uno\n\tdos   y   tres\nVer https://ejemplo.es/a?b=1&c=2.");
        QVERIFY(sendAndWait(screen));

        const QString html = unixLines(mailproto::parseMessage(lastSpooled(_servers.smtpSpool)).htmlText.value_or(""));
        QTextDocument shown;
        // Renders the received HTML with Qt's rich text, as a reader's program would show it.
        shown.setHtml(html);
        // The pre-wrap block keeps the four blanks, the tab and the runs of three blanks through
        // rendering.
        QVERIFY2(shown.toPlainText().startsWith("Lista:\n    uno\n\tdos   y   tres\nVer https://ejemplo.es/a?b=1&c=2."),
                 qPrintable(shown.toPlainText()));
        // Each link is recorded as "href=text" to compare its target and the text shown.
        QStringList links;
        for (QTextBlock b = shown.begin(); b.isValid(); b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                if (it.fragment().charFormat().isAnchor())
                    links << it.fragment().charFormat().anchorHref() + "=" + it.fragment().text();
            }
        }
        // One link only, with the trailing period left outside it.
        QCOMPARE(links, QStringList{"https://ejemplo.es/a?b=1&c=2=https://ejemplo.es/a?b=1&c=2"});
    }

    // --- leaving ------------------------------------------------------------------------------

    // A form as it opened (a reply with nothing typed) goes at once.
    void untouchedFormLeavesWithoutAsking()
    {
        // A reply with a quoted body given; nothing has been typed yet.
        ComposeScreen *screen = open({kBob, QStringLiteral("Re: Hola"), QStringLiteral("\n\n> Hola"), std::nullopt});
        QVERIFY(screen);
        // Only typing counts: text that came with the open form does not.
        QVERIFY(!screen->hasTypedContent());
        // Escape closes at once, without asking.
        QTest::keyClick(screen->bodyField(), Qt::Key_Escape);
        QVERIFY(closed());
        // No discard question was opened.
        QVERIFY(!openDialog(_window->window.get(), sentences::kDiscardQuestion));
    }

    void leavingATypedMessageAsksFirst_data()
    {
        QTest::addColumn<QString>("how");
        // Each way out becomes one data row, named after it.
        for (const char *how : {"escape", "alt+left", "back arrow", "mouse back", "window"})
            QTest::newRow(how) << how;
    }
    // Every way out over typed text asks first; keeping on writing (or Escape on the
    // question) keeps everything, "Descartar" leaves; nothing is sent.
    void leavingATypedMessageAsksFirst()
    {
        QFETCH(QString, how);
        ComposeScreen *screen = open();
        QVERIFY(screen);
        // Counted before, to show that leaving never sends.
        const int before = spooled(_servers.smtpSpool).size();
        typeInto(screen->toField(), kBob);
        typeInto(screen->bodyField(), "Medio escrito");
        QWidget *window = _window->window.get();
        // Tries one way out. The window row expects close() to be refused while the question is
        // open.
        const auto leave = [&] {
            if (how == "escape")
                QTest::keyClick(screen->bodyField(), Qt::Key_Escape);
            else if (how == "alt+left")
                QTest::keyClick(screen->bodyField(), Qt::Key_Left, Qt::AltModifier);
            else if (how == "back arrow")
                QTest::mouseClick(screen->backButton(), Qt::LeftButton);
            else if (how == "mouse back")
                uitest::sendMouse(screen->bodyField()->viewport(), QEvent::MouseButtonPress, QPoint(4, 4),
                                  Qt::BackButton, Qt::BackButton);
            else
                QVERIFY(!window->close());
        };
        // Tries to leave, then waits up to the default 5 s for the question. It may return null,
        // which the caller checks.
        const auto ask = [&]() -> ui::Dialog * {
            leave();
            ui::Dialog *dialog = nullptr;
            (void)QTest::qWaitFor([&] { return (dialog = openDialog(window, sentences::kDiscardQuestion)); });
            return dialog;
        };

        ui::Dialog *dialog = ask();
        QVERIFY(dialog);
        QCOMPARE(dialog->title(), QString("¿Descartar este mensaje?"));
        QStringList order;
        for (QPushButton *b : dialog->buttons())
            order << b->text();
        // The buttons in this order: "Descartar" first, then "Seguir escribiendo".
        QCOMPARE(order, QStringList({"Descartar", "Seguir escribiendo"}));
        // Keeping on writing is the default, so plain Enter does not lose the message.
        QCOMPARE(dialog->defaultButton(), dialog->button("Seguir escribiendo"));
        QVERIFY(!screen->isClosed());
        QVERIFY(window->isVisible());
        // leaveAnswered marks each answer; the test waits on it before checking the screen.
        QSignalSpy answered(screen, &ComposeScreen::leaveAnswered);
        // The first of three answers that keep the message: a click, Escape, and Enter.
        QTest::mouseClick(dialog->button("Seguir escribiendo"), Qt::LeftButton);
        QVERIFY(answered.wait(5000));
        QVERIFY(!screen->isClosed());
        QCOMPARE(screen->bodyField()->toPlainText(), QString("Medio escrito"));

        dialog = ask();
        QVERIFY(dialog);
        // Escape on the question acts like "Seguir escribiendo".
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(answered.wait(5000));
        QVERIFY(!screen->isClosed());
        QVERIFY(window->isVisible());

        // Enter straight after the question keeps the message too: the focus starts there.
        dialog = ask();
        QVERIFY(dialog);
        // Focus reaches the keep button shortly after the question opens.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(dialog->button("Seguir escribiendo")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(answered.wait(5000));
        QVERIFY(!screen->isClosed());
        QCOMPARE(screen->bodyField()->toPlainText(), QString("Medio escrito"));

        dialog = ask();
        QVERIFY(dialog);
        // Only "Descartar" leaves.
        QTest::mouseClick(dialog->button("Descartar"), Qt::LeftButton);
        // The window row hides the whole window; the others close just the screen.
        if (how == "window")
            QTRY_VERIFY(!window->isVisible());
        else
            QTRY_VERIFY(closed());
        // Leaving, with or without the question, never sends.
        QCOMPARE(spooled(_servers.smtpSpool).size(), before);
    }

    // While a send runs, no way out closes the screen; its failure is then shown on it.
    void sendUnderWayKeepsTheScreenUntilItEnds()
    {
        // A fake server whose sends can be held and made to fail.
        FakeMailServer server;
        server.folders = standardFolders();
        server.passwords = {{kAlice, "pa"}};
        FakeCredentialStore credentials;
        MailProvider provider([&server] { return std::make_shared<FakeMailService>(server); }, *_cache, credentials);
        QVERIFY(await(provider.login(kAlice, "pa")));
        // The screen goes before the provider it used, however the test ends.
        const auto closeWindow = qScopeGuard([this] {
            _window.reset();
            uitest::flushDeletes();
        });
        // Built directly: its form starts empty.
        auto *screen = new ComposeScreen(provider);
        _opened = screen;
        _window->stack->push(screen);
        typeInto(screen->toField(), kBob);
        typeInto(screen->bodyField(), "No se pierde");
        // Holds Alice's sends at the fake server, so this one stays under way.
        server.hold(kAlice + " send");
        QTest::mouseClick(screen->sendButton(), Qt::LeftButton);
        // Sending is on while the server holds the message.
        QTRY_VERIFY(screen->isSending());

        // Escape, closing the window and the mouse back button are all refused while the send
        // runs.
        QTest::keyClick(screen->bodyField(), Qt::Key_Escape);
        QVERIFY(!_window->window->close());
        uitest::sendMouse(screen->bodyField()->viewport(), QEvent::MouseButtonPress, QPoint(4, 4), Qt::BackButton,
                          Qt::BackButton);
        QVERIFY(!closed());
        QVERIFY(_window->window->isVisible());
        // Instead of a question, the snack asks to wait for the send.
        QCOMPARE(snackText(), QString("Espera a que termine el envío."));
        QVERIFY(!openDialog(_window->window.get(), sentences::kDiscardQuestion));

        // Marked as failing before the release, so the held send ends in failure.
        server.failing << kAlice + " send";
        server.release(kAlice + " send");
        // Once the send ends, the screen stays open with the error shown and the text kept.
        QTRY_VERIFY(!screen->isSending());
        QVERIFY(!closed());
        QVERIFY(screen->errorLine()->isVisible());
        QVERIFY2(screen->errorLine()->text().startsWith("No se pudo enviar: "), qPrintable(screen->errorLine()->text()));
        QCOMPARE(screen->bodyField()->toPlainText(), QString("No se pierde"));
        // Logs out the local provider.
        await(provider.logout());
    }

    // --- the account that sends ---------------------------------------------------------------

    // With every account's inbox on screen, a reply, a forward and a chat answer to a message
    // of Dave's go from Dave's account with Dave's signature, while Alice is the current
    // account; the compose form says who sends.
    void answersGoFromTheMessagesOwnAccount()
    {
        // Dave's mailbox starts empty, with a single message from Bob appended.
        QVERIFY(_servers.reset(kDave));
        QVERIFY(_servers.append(kDave, "INBOX",
                                QByteArray("From: Bob <bob@rurido.test>\r\nTo: dave@rurido.test\r\nSubject: Cena\r\n"
                                           "Date: Tue, 01 Dec 2026 10:00:00 +0100\r\nMessage-ID: <cena-1@rurido.test>\r\n"
                                           "\r\n¿Cenamos el viernes?\r\n")));
        // Dave's signature, simple with a name only; his answers must end with it.
        await(_cache->saveSignatureData(kDave, signatureStoredForm(SignatureTemplate::simple, "Dave Díaz", "", "", "",
                                                                   std::nullopt)));
        saveSignature("simple", std::nullopt);  // Alice's, which must not appear
        FakeCredentialStore credentials;
        // A separate provider for two accounts, over the same cache and real servers.
        MailProvider provider([] { return std::make_shared<MailService>(); }, *_cache, credentials);
        // Dave logs in first and Alice second, which makes Alice the current account.
        QVERIFY(await(provider.login(kDave, _servers.user(kDave).password)));
        QVERIFY(await(provider.login(kAlice, _servers.user(kAlice).password)));
        QCOMPARE(provider.currentEmail(), std::optional<QString>(kAlice));
        // Loads every account's inbox, so Dave's message shows while Alice is current.
        await(provider.loadUnifiedInbox());
        CachedMessagePtr daves;
        // Keeps the last message that matches Dave's account and the "Cena" subject.
        for (const CachedMessagePtr &m : provider.messages())
            daves = m->accountEmail == kDave && m->subject == "Cena" ? m : daves;
        QVERIFY(daves);
        auto *message = new MessageScreen(provider, *_cache, daves);
        _window->stack->push(message);
        const auto composeOnTop = [this] { return qobject_cast<ComposeScreen *>(_window->stack->currentPage()); };

        // Reply and forward each open a form, send, and return to the message screen.
        for (const QString action : {"Responder", "Reenviar"}) {
            QTest::mouseClick(message->view()->actionButton(action), Qt::LeftButton);
            QTRY_VERIFY(composeOnTop());
            ComposeScreen *screen = composeOnTop();
            // Waits for the signature, so the preview shows Dave's.
            QTRY_VERIFY(screen->isSignatureRead());
            QCOMPARE(screen->accountEmail(), std::optional<QString>(kDave));
            // The form says which account sends, because it is not the current one.
            QVERIFY(screen->fromLine()->isVisible());
            QCOMPARE(screen->fromLine()->text(), QString("De: dave@rurido.test"));
            QCOMPARE(screen->signaturePreview()->shownTexts().value(0), QString("👤 Dave Díaz"));
            // The reply already has Bob as recipient; the forward needs him typed in.
            if (screen->toField()->text().isEmpty())
                typeInto(screen->toField(), kBob);
            typeInto(screen->bodyField(), "Vale");
            QVERIFY(sendAndWait(screen));
            const QByteArray raw = lastSpooled(_servers.smtpSpool);
            const mailproto::ReceivedMessage sent = mailproto::parseMessage(raw);
            // The From header is Dave's address, not Alice's.
            QCOMPARE(sent.from.value(0).email, kDave);
            QVERIFY(unixLines(sent.plainText.value_or("")).endsWith("👤 Dave Díaz"));
            // Sending returns to the message screen before the next action.
            QTRY_COMPARE(_window->stack->currentPage(), message);
        }
        // The Sent copies go to Dave's folder, in the order sent; they may take up to 15 s to
        // show.
        QTRY_COMPARE_WITH_TIMEOUT(subjectsOf(_servers.list(kDave, "Sent")),
                                  QStringList({"Re: Cena", "Fwd: Cena"}), 15000);
        // Alice's Sent has no copy of the reply.
        QVERIFY(!subjectsOf(_servers.list(kAlice, "Sent")).contains("Re: Cena"));
        // Bob's inbox holds both answers.
        QCOMPARE(subjectsOf(_servers.list(kBob, "INBOX")), QStringList({"Re: Cena", "Fwd: Cena"}));

        // The chat view of the same message answers from Dave's account too.
        QTest::mouseClick(message->view()->actionButton("Ver como chat (prueba)"), Qt::LeftButton);
        // Null until the chat screen is on top.
        ChatViewScreen *chat = nullptr;
        QTRY_VERIFY((chat = qobject_cast<ChatViewScreen *>(_window->stack->currentPage())));
        // The chat screen is tied to Dave's account.
        QCOMPARE(chat->accountEmail(), kDave);
        // Waits for loading to finish before answering.
        QTRY_VERIFY_WITH_TIMEOUT(!chat->isLoading(), 15000);
        chat->answerField()->setPlainText("Por chat");
        QTest::mouseClick(chat->sendButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!chat->isSending(), 20000);
        // The chat answer also goes out from Dave's account.
        QCOMPARE(mailproto::parseMessage(lastSpooled(_servers.smtpSpool)).from.value(0).email, kDave);

        // The window goes before the local provider, so its screens do not outlive it.
        _window.reset();
        uitest::flushDeletes();
        // Like cleanupTestCase, waits for the polling connections before logging out, and only
        // warns if they did not start.
        if (!waitForLiveSessions(provider))
            qWarning("the polling connections did not start");
        await(provider.logout());
    }
};

QTEST_MAIN(TestComposeScreen)
#include "test_compose_screen.moc"
