// The message view: its rules as tables, the view offscreen over a provider with a scripted
// connection, and its actions against the private mail servers.

#include "async_test.h"
#include "fake_credential_store.h"
#include "fake_mail_service.h"
#include "platform/url_opener.h"
#include "provider_fixture.h"
#include "screens/mail/message_detail_view.h"
#include "services/mail_provider.h"
#include "services/mail_service.h"
#include "services/message_cache.h"
#include "test_servers.h"
#include "ui/animations.h"
#include "ui/content/message_body_view.h"
#include "ui/controls/chips.h"
#include "ui/controls/glow_icon_button.h"
#include "ui/navigation/bottom_sheet.h"
#include "ui/navigation/snack_bar.h"
#include "ui_fixture.h"

#include <QAccessible>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QtTest>

using namespace testsupport;
using namespace uitest;

namespace {

// The account every record belongs to by default, and the one the fake server holds a password
// for, so rows built by record() count as received unless their sender is this address.
const QString kA = QStringLiteral("ana@rurido.test");
// One hour in milliseconds. The age columns are multiples of it: 48 * kHour = 172,800,000 ms,
// which the view must report as 2 days.
constexpr qint64 kHour = 60 * 60 * 1000;

// Builds a cache row in INBOX with uid 7 and subject "Presupuesto". Only the parties and the
// account vary. Tests set any other fields afterwards, and the HTML-only forward check expects
// this default subject in its output.
CachedMessage record(const QString &from, const QString &to = {}, const QString &account = kA)
{
    CachedMessage m;
    m.accountEmail = account;
    m.mailboxPath = QStringLiteral("INBOX");
    m.uid = 7;
    m.subject = QStringLiteral("Presupuesto");
    m.fromEmail = from;
    m.toEmail = to;
    return m;
}

// Keeps the suggestions' labels in their order, so comparing against a QStringList checks both
// which suggestions appear and their order.
QStringList labels(const QList<Suggestion> &list)
{
    QStringList out;
    for (const auto &s : list)
        out << s.label;
    return out;
}

// Gives an empty string when the window's snack bar is not showing. Comparing with QString()
// therefore asserts that no snack is up, not just that a hidden bar is empty.
QString snackText(QWidget *any)
{
    auto *snack = ui::SnackBar::forWindow(any);
    return snack->isShowing() ? snack->text() : QString();
}

// The pane in a page of a window, as the inbox holds it.
struct Pane {
    // Declared before page and view, so the window exists before the constructor body pushes the
    // page into its stack.
    Window window;
    ui::Page *page = new ui::Page;
    // Assigned in the constructor body; the tests reach the view under test through this pointer.
    MessageDetailView *view;

    Pane(MailProvider &provider, MessageCache &cache, CachedMessagePtr message)
    {
        page->setTitle("Rurido");
        // The record passed in may lack bodies (one listed after login) or carry them already (one
        // built in the test); both paths are exercised below.
        view = new MessageDetailView(provider, cache, std::move(message), false);
        page->setContent(view);
        // This size leaves the body wider than 400 px, which largeBodyFirstShownAtThePanesWidth
        // checks.
        window.window->resize(900, 700);
        // Pushed last, after the content is set, so the page enters the stack with the view
        // already inside it.
        window.stack->push(page);
    }
};

// A bottom sheet row by its text.
QPushButton *sheetRow(QWidget *window, const QString &text)
{
    // The sheet is found by object name. Returning null while no sheet is open lets QTRY_VERIFY
    // poll until the snooze sheet appears.
    auto *sheet = window->findChild<ui::BottomSheet *>("ruridoSheet");
    if (!sheet || !sheet->isOpen())
        return nullptr;
    for (auto *b : sheet->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Builds a message to append to the real servers. Date is the current time in RFC 2822 form.
// Message-ID uses the current milliseconds, so messages built in different milliseconds get
// different ids. extraHeaders is inserted before Content-Type and must end in CRLF.
QByteArray rawMail(const QString &from, const QString &to, const QString &subject, const QString &plain,
                   const QString &html = {}, const QString &extraHeaders = {})
{
    QString out = QStringLiteral("From: %1\r\nTo: %2\r\nSubject: %3\r\nDate: %4\r\nMessage-ID: <%5@otro.test>\r\n"
                                 "MIME-Version: 1.0\r\n%6")
                      .arg(from, to, subject, QDateTime::currentDateTime().toString(Qt::RFC2822Date),
                           QString::number(QDateTime::currentMSecsSinceEpoch()), extraHeaders);
    // Without HTML the message is a single UTF-8 plain part. With HTML it is
    // multipart/alternative, with boundary b1 around the plain part and then the HTML part.
    if (html.isEmpty()) {
        out += QStringLiteral("Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n") +
               plain + QStringLiteral("\r\n");
    } else {
        out += QStringLiteral("Content-Type: multipart/alternative; boundary=\"b1\"\r\n\r\n--b1\r\n"
                              "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n") +
               plain +
               QStringLiteral("\r\n--b1\r\nContent-Type: text/html; charset=utf-8\r\n"
                              "Content-Transfer-Encoding: 8bit\r\n\r\n") +
               html + QStringLiteral("\r\n--b1--\r\n");
    }
    // Encoded as UTF-8 to match the charset and 8bit transfer encoding declared in the headers.
    return out.toUtf8();
}

}  // namespace

// Each test gets a new cache in init(), then builds its provider with startFake() or startReal().
// cleanup() undoes both in a fixed order.
class TestMessageView : public QObject {
    Q_OBJECT
private:
    // Hands out a new MessageCache per test through next(), so rows written by one test are not
    // seen by the next.
    FreshCaches _caches;
    // Scripted state for the fake service: folders, passwords, stored mail, unreachable accounts
    // and a log of requests. Tests inspect the log to see what the view asked for.
    FakeMailServer _server;
    FakeCredentialStore _credentials;
    // The provider is built over *_cache, so the cache must outlive it; cleanup() resets the
    // provider first.
    std::unique_ptr<MessageCache> _cache;
    std::unique_ptr<MailProvider> _provider;
    // Set only by startReal(), so cleanup() waits for live sessions only against the real servers.
    bool _real = false;

    // Reset before each fake test so no mail or log carries over. The password "pa" for the
    // default account is what every fake login passes.
    void startFake()
    {
        _server = FakeMailServer{};
        _server.folders = standardFolders();
        _server.passwords = {{kA, "pa"}};
        // The factory captures this and reads _server each time the provider calls it. Tests that
        // change _server after login, such as marking the account unreachable, expect later
        // requests to see the change.
        _provider = std::make_unique<MailProvider>(
            [this]() -> std::shared_ptr<MailService> { return std::make_shared<FakeMailService>(_server); }, *_cache,
            _credentials);
    }
    // Fails with the loader's own error text when the server configuration cannot be loaded.
    void startReal()
    {
        const auto servers = TestServers::load();
        QVERIFY2(servers.isValid(), qPrintable(servers.lastError()));
        // Applied before the provider is built, because its factory creates a plain MailService
        // with no arguments.
        servers.applyEnvironment();
        _real = true;
        _provider = std::make_unique<MailProvider>([] { return std::make_shared<MailService>(); }, *_cache,
                                                   _credentials);
    }
    // Whether the cache holds a message with that subject in the folder: an action is over
    // only when its cache write is (the provider must not go while one is pending).
    bool cached(const QString &account, const QString &folder, const QString &subject)
    {
        // Reads the rows back from the cache rather than the provider's list. A check therefore
        // passes only once the action's cache write has landed, which cleanup() relies on before
        // tearing the provider down.
        const auto rows = await(_cache->loadAll(account, folder));
        return std::any_of(rows.begin(), rows.end(), [&](const auto &r) { return r->subject == subject; });
    }
    // Searches the provider's in-memory list and gives null when the subject is absent. Tests use
    // it both to fetch a record to open and to assert that an action removed one.
    CachedMessagePtr listed(const QString &subject) const
    {
        for (const auto &m : _provider->messages())
            if (m->subject == subject)
                return m;
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // With animations off, sheets, snack bars and layout reach their end state without waiting
        // for transitions.
        ui::setAnimationsEnabled(false);
        // The date label and the tomorrowMorning rows are wall-clock times in this zone, including
        // its daylight-saving change days, so the test run must set TZ to it.
        QCOMPARE(qgetenv("TZ"), QByteArray("Europe/Madrid"));
    }
    void init()
    {
        // A new cache per test. _real is cleared so a fake test after a real one does not wait for
        // sessions.
        _cache = _caches.next();
        _real = false;
    }
    void cleanup()
    {
        // Removes the handler installed by unsubscribe(), whose lambda captures locals of a test
        // that has ended.
        platform::setUrlHandler({});
        if (_provider && _real) {
            // Let the polling connections start before signing out (see the provider tests).
            (void)waitForLiveSessions(*_provider);
        }
        // Logout is awaited before deferred deletions are flushed and the provider is destroyed,
        // so nothing it started is still running against the cache.
        if (_provider)
            await(_provider->logout());
        flushDeletes();
        // Provider before cache, because the provider holds a reference to the cache.
        _provider.reset();
        _cache.reset();
    }

    // ---- rules ----

    void partyLine_data()
    {
        QTest::addColumn<QString>("fromName");
        QTest::addColumn<QString>("fromEmail");
        QTest::addColumn<QString>("toName");
        QTest::addColumn<QString>("toEmail");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("mine");
        // Received mail shows the sender: "Name <address>" when named, the bare address otherwise,
        // and "Remitente desconocido" when there is no address.
        QTest::newRow("received, named") << "Beto" << "beto@x.es" << "" << kA << "Beto <beto@x.es>" << false;
        QTest::newRow("received, bare") << "" << "beto@x.es" << "" << kA << "beto@x.es" << false;
        QTest::newRow("no sender") << "" << "" << "" << kA << "Remitente desconocido" << false;
        // Sender matching ignores letter case, so this mixed-case sender counts as the account.
        // Mail sent by the account shows "Para: " and the recipient instead.
        QTest::newRow("sent by me, other case") << "" << "Ana@Rurido.TEST" << "Beto" << "beto@x.es"
                                                << "Para: Beto <beto@x.es>" << true;
        QTest::newRow("sent by me, bare recipient") << "Ana" << kA << "" << "beto@x.es" << "Para: beto@x.es" << true;
        // Sent by the account but with no recipient, the line falls back to the sender form.
        QTest::newRow("sent by me, no recipient") << "Ana" << kA << "" << "" << "Ana <ana@rurido.test>" << true;
    }
    void partyLine()
    {
        QFETCH(QString, fromName);
        QFETCH(QString, fromEmail);
        QFETCH(QString, toName);
        QFETCH(QString, toEmail);
        QFETCH(QString, line);
        QFETCH(bool, mine);
        // The account defaults to kA, so _isSentByMe compares fromEmail against it.
        CachedMessage m = record(fromEmail, toEmail);
        m.fromName = fromName;
        m.toName = toName;
        QCOMPARE(MessageDetailView::_isSentByMe(m), mine);
        QCOMPARE(MessageDetailView::partyLine(m), line);
    }

    void suggestions_data()
    {
        QTest::addColumn<bool>("mine");
        QTest::addColumn<bool>("seen");
        // -1 stands for a message with no date; the test turns it into dateMillis 0.
        QTest::addColumn<qint64>("ageMillis");  // -1: no date
        QTest::addColumn<QStringList>("expected");
        const QString reply = "Responder ahora";
        const QString archive = "¿Ya lo resolviste? Archivar";
        // The unread nudge starts at 48 hours: 47 h gives only the reply suggestion, while 48 h
        // adds "hace 2 días". 240 h / 24 h gives 10 days.
        QTest::newRow("unread received 47 h") << false << false << 47 * kHour << QStringList{reply};
        QTest::newRow("unread received 48 h")
            << false << false << 48 * kHour << QStringList{reply, "Sin leer hace 2 días · marcar leído"};
        QTest::newRow("unread received 10 days")
            << false << false << 240 * kHour << QStringList{reply, "Sin leer hace 10 días · marcar leído"};
        // With no date the age cannot be known, so an unread message gets only the reply
        // suggestion.
        QTest::newRow("unread received, no date") << false << false << qint64(-1) << QStringList{reply};
        // Read received mail gets only the archive prompt. Read mail sent by the account gets
        // nothing. Unread mail sent by the account gets the nudge but no reply.
        QTest::newRow("read received") << false << true << 480 * kHour << QStringList{archive};
        QTest::newRow("read sent by me") << true << true << 480 * kHour << QStringList{};
        QTest::newRow("unread sent by me 3 days")
            << true << false << 72 * kHour << QStringList{"Sin leer hace 3 días · marcar leído"};
    }
    void suggestions()
    {
        QFETCH(bool, mine);
        QFETCH(bool, seen);
        QFETCH(qint64, ageMillis);
        QFETCH(QStringList, expected);
        // A fixed instant passed to _buildSuggestions makes every age exact instead of depending
        // on the clock.
        const qint64 now = 1'750'000'000'000;
        // The account address in upper case exercises the case-insensitive sent-by-me check.
        CachedMessage m = record(mine ? kA.toUpper() : QStringLiteral("beto@x.es"), "beto@x.es");
        m.isSeen = seen;
        m.dateMillis = ageMillis < 0 ? 0 : now - ageMillis;
        const auto got = MessageDetailView::_buildSuggestions(m, now);
        QCOMPARE(labels(got), expected);
    }

    void replyForwardAndChatValues()
    {
        CachedMessage received = record("beto@x.es", kA);
        received.fromName = "Beto";
        received.subject = "Re: x";
        // Reply targets the sender, prefixes "Re: " even to a subject that already has one, leaves
        // the body unset and sends from the message's account.
        QCOMPARE(MessageDetailView::replyRequest(received),
                 (ComposeRequest{QString("beto@x.es"), "Re: Re: x", std::nullopt, kA}));
        QCOMPARE(MessageDetailView::chatRequest(received), (ChatRequest{kA, "beto@x.es", "Beto"}));

        // Sent by me (other letter case): the recipient is the other party.
        CachedMessage sent = record("ANA@rurido.test", "carla@x.es");
        sent.toName = "Carla";
        // Sent by the account, a reply and a chat go to the recipient and take the recipient's
        // name.
        QCOMPARE(MessageDetailView::replyRequest(sent).initialTo, std::optional<QString>("carla@x.es"));
        QCOMPARE(MessageDetailView::chatRequest(sent), (ChatRequest{kA, "carla@x.es", "Carla"}));

        // No sender address: reply without a recipient, no chat.
        const CachedMessage anonymous = record("", kA);
        // With no sender address, reply opens with no recipient and chat gives nullopt.
        QCOMPARE(MessageDetailView::replyRequest(anonymous).initialTo, std::nullopt);
        QCOMPARE(MessageDetailView::chatRequest(anonymous), std::nullopt);

        // The forward block, byte for byte, with and without a plain body.
        CachedMessage withPlain = record("beto@x.es", kA);
        withPlain.fromName = "Beto Ruiz";
        withPlain.subject = "Fwd: Cena";
        withPlain.plainText = "Hola,\nnos vemos.";
        withPlain.htmlText = "<p>Hola</p>";
        const ComposeRequest forward = MessageDetailView::forwardRequest(withPlain);
        // Forward leaves the recipient empty and prefixes "Fwd: " unconditionally, so "Fwd: Cena"
        // becomes "Fwd: Fwd: Cena".
        QCOMPARE(forward.initialTo, std::nullopt);
        QCOMPARE(forward.accountEmail, kA);  // it goes from the message's own account
        QCOMPARE(forward.initialSubject, QString("Fwd: Fwd: Cena"));
        // The block is two newlines, the separator, "De:" with name and address, "Asunto:", a
        // blank line and the plain text. The HTML part is not used when plain text exists.
        QCOMPARE(forward.initialBody, std::optional<QString>("\n\n---------- Mensaje reenviado ----------\n"
                                                             "De: Beto Ruiz <beto@x.es>\nAsunto: Fwd: Cena\n\n"
                                                             "Hola,\nnos vemos."));
        CachedMessage htmlOnly = record("beto@x.es", kA);
        htmlOnly.htmlText = "<p>Solo HTML</p>";
        // With only HTML, the block ends after the blank line with no body. "De:" is the bare
        // address when there is no name.
        QCOMPARE(MessageDetailView::forwardBlock(htmlOnly),
                 QString("\n\n---------- Mensaje reenviado ----------\nDe: beto@x.es\nAsunto: Presupuesto\n\n"));
    }

    // "Mañana a las 9 a.m." is the next calendar day at 09:00 on the wall clock (Madrid).
    void tomorrowMorning_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("expected");
        // From 23:50 the target is the next day at 09:00. From 00:10 it is also the next day, not
        // the same morning.
        QTest::newRow("23:50") << QDateTime(QDate(2025, 6, 10), QTime(23, 50))
                               << QDateTime(QDate(2025, 6, 11), QTime(9, 0));
        QTest::newRow("00:10 is not today's 9") << QDateTime(QDate(2025, 6, 11), QTime(0, 10))
                                                << QDateTime(QDate(2025, 6, 12), QTime(9, 0));
        // 30 March and 26 October 2025 are the zone's daylight-saving change days, so days that
        // are not 24 hours long must still land on 09:00.
        QTest::newRow("night before the spring change") << QDateTime(QDate(2025, 3, 29), QTime(23, 50))
                                                        << QDateTime(QDate(2025, 3, 30), QTime(9, 0));
        QTest::newRow("day of the spring change") << QDateTime(QDate(2025, 3, 30), QTime(0, 10))
                                                  << QDateTime(QDate(2025, 3, 31), QTime(9, 0));
        QTest::newRow("night before the autumn change") << QDateTime(QDate(2025, 10, 25), QTime(12, 0))
                                                        << QDateTime(QDate(2025, 10, 26), QTime(9, 0));
    }
    void tomorrowMorning()
    {
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, expected);
        const QDateTime got = MessageDetailView::tomorrowMorning(now);
        // QDateTime equality compares instants, so the second check asserts separately that the
        // wall-clock time is 09:00.
        QCOMPARE(got, expected);
        QCOMPARE(got.toLocalTime().time(), QTime(9, 0));
    }

    void unsubscribeTarget_data()
    {
        QTest::addColumn<QString>("web");
        QTest::addColumn<QString>("mail");
        QTest::addColumn<QString>("target");
        // The web address wins when both exist. A mailto target is kept whole with its query. An
        // unparsable address gives no target.
        QTest::newRow("both: the web address") << "https://l.test/u?id=1" << "mailto:baja@l.test"
                                               << "https://l.test/u?id=1";
        QTest::newRow("mail only") << "" << "mailto:baja@l.test?subject=baja" << "mailto:baja@l.test?subject=baja";
        QTest::newRow("no target") << "" << "" << "";
        QTest::newRow("does not parse") << "https://[roto" << "" << "";
    }
    void unsubscribeTarget()
    {
        QFETCH(QString, web);
        QFETCH(QString, mail);
        QFETCH(QString, target);
        CachedMessage m = record("l@l.test", kA);
        // Fields are set only when the column is non-empty, so an empty string stands for an
        // absent value.
        if (!web.isEmpty())
            m.unsubscribeUrl = web;
        if (!mail.isEmpty())
            m.unsubscribeMailto = mail;
        const auto got = MessageDetailView::unsubscribeTarget(m);
        // nullopt maps to an empty string so one column covers both outcomes.
        QCOMPARE(got ? got->toString() : QString(), target);
    }

    // ---- the view ----

    // The header at once, the body once read, "(sin contenido)" for a row gone; never read.
    void headerAtOnceBodyWhenReadNothingMarkedRead()
    {
        startFake();
        // 5 December 2025 at 14:05 local time, which the date label must render as "5 dic 2025,
        // 14:05".
        auto &m = _server.add(kA, "INBOX", "Aviso importante", QDateTime(QDate(2025, 12, 5), QTime(14, 5)).toMSecsSinceEpoch(),
                              "banco@banco.test");
        m.from = {{"Banco", "banco@banco.test"}};
        m.plainText = "Texto llano";
        m.htmlText = "<p>Su <b>cuenta</b> está al día</p>";
        // dmarc=fail in Authentication-Results must raise a warning banner that names DMARC.
        m.headers << mailproto::RawHeader{"Authentication-Results", "mx.rurido.test; spf=pass; dkim=fail; dmarc=fail"};
        // List-Unsubscribe with both a mailto and a web target must show the unsubscribe button.
        m.headers << mailproto::RawHeader{"List-Unsubscribe", "<mailto:baja@banco.test>, <https://banco.test/baja>"};
        // A second message, opened later after its cache row is deleted.
        _server.add(kA, "INBOX", "Se irá", 1'700'000'000'000);
        QVERIFY(await(_provider->login(kA, "pa")));
        const CachedMessagePtr listedRecord = listed("Aviso importante");
        // After login the listed record has no bodies yet, so the view must fetch them itself.
        QVERIFY(listedRecord && !listedRecord->bodiesLoaded);
        // The request count before opening; the check further down shows that opening adds no
        // server request, including none that marks the message read.
        const int requestsBefore = int(_server.log.size());

        Pane pane(*_provider, *_cache, listedRecord);
        MessageDetailView *view = pane.view;
        QCOMPARE(view->subjectLabel()->text(), QString("Aviso importante"));
        // The subject is shown as plain text, so markup in a subject is not rendered.
        QCOMPARE(view->subjectLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(view->partyLabel()->text(), QString("Banco <banco@banco.test>"));
        QCOMPARE(view->dateLabel()->text(), QString("5 dic 2025, 14:05"));
        QVERIFY(view->warningBanner());
        QVERIFY(view->warningBanner()->warning().contains("DMARC"));
        QVERIFY(view->unsubscribeButton());
        QCOMPARE(view->unsubscribeButton()->text(), QString("Cancelar suscripción"));
        // The date is fixed in 2025, so the message's age grows with the real clock. The expected
        // day count is computed the same way, with integer division into whole days.
        QCOMPARE(labels(view->suggestionsPanel()->suggestions()),
                 QStringList({"Responder ahora", "Sin leer hace " +
                                                     QString::number((QDateTime::currentMSecsSinceEpoch() -
                                                                      listedRecord->dateMillis) / (24 * kHour)) +
                                                     " días · marcar leído"}));
        // The body arrives asynchronously, hence the polling check.
        QTRY_VERIFY(view->isBodyShown());
        QVERIFY(view->bodyView()->isVisible());
        QVERIFY(view->bodyView()->isHtml());
        // When both parts exist the HTML part is rendered, so the tags are gone from the visible
        // text.
        QCOMPARE(view->bodyView()->toPlainText(), QString("Su cuenta está al día"));
        // Opening asks the server for nothing: in particular it marks nothing read.
        QCOMPARE(int(_server.log.size()), requestsBefore);

        // A row gone from the cache since it was listed reads as a message without text.
        const CachedMessagePtr gone = listed("Se irá");
        // With its cache row deleted, the view has no text for the message and shows the
        // no-content label instead of the body.
        await(_cache->deleteOne(gone->accountEmail, gone->mailboxPath, gone->uid));
        Pane second(*_provider, *_cache, gone);
        QTRY_VERIFY(second.view->isBodyShown());
        QVERIFY(second.view->noContentLabel()->isVisible());
        QCOMPARE(second.view->noContentLabel()->text(), QString("(sin contenido)"));
        QVERIFY(!second.view->bodyView()->isVisible());
    }

    // Plain text and no text at all, from records that already carry their bodies.
    void plainBodyAndNoBody()
    {
        startFake();
        CachedMessage plain = record("beto@x.es", kA);
        // Plain text shown as plain: the leading "> " quote marker is removed from the shown text,
        // and the tags stay literal characters.
        plain.plainText = "> cita\n<b>no es HTML</b>";
        plain.isSeen = true;
        // This record already carries its body, so no fetch is needed.
        Pane a(*_provider, *_cache, std::make_shared<const CachedMessage>(plain));
        QTRY_VERIFY(a.view->isBodyShown());
        QVERIFY(!a.view->bodyView()->isHtml());
        QCOMPARE(a.view->bodyView()->toPlainText(), QString("cita\n<b>no es HTML</b>"));
        // No authentication results and no unsubscribe fields, so neither the banner nor the
        // button is created.
        QVERIFY(!a.view->warningBanner());
        QVERIFY(!a.view->unsubscribeButton());
        QCOMPARE(labels(a.view->suggestionsPanel()->suggestions()), QStringList{"¿Ya lo resolviste? Archivar"});

        CachedMessage empty = record("ana@rurido.test", "beto@x.es");
        empty.isSeen = true;
        Pane b(*_provider, *_cache, std::make_shared<const CachedMessage>(empty));
        QTRY_VERIFY(b.view->isBodyShown());
        QCOMPARE(b.view->noContentLabel()->text(), QString("(sin contenido)"));
        // Read and sent by the account yields no suggestions, and the panel is absent rather than
        // empty.
        QVERIFY(!b.view->suggestionsPanel());  // read and sent by me: nothing to suggest
        // dateMillis stays 0, which counts as no date, so no date label exists.
        QVERIFY(!b.view->dateLabel());         // no date
    }

    // A large newsletter is laid out off the window's thread, at the pane's width the first time.
    void largeBodyFirstShownAtThePanesWidth()
    {
        startFake();
        CachedMessage m = record("boletin@x.es", kA);
        QString html = "<p>Boletín</p>";
        // Lines are appended until the HTML exceeds the view's async threshold by 1000 characters,
        // forcing layout off the window's thread.
        while (html.size() < ui::MessageBodyView::kAsyncThreshold + 1000)
            html += "<p>Una línea de un boletín largo con un <a href=\"https://x.es/\">enlace</a>.</p>";
        m.htmlText = html;
        Pane pane(*_provider, *_cache, std::make_shared<const CachedMessage>(m));
        ui::MessageBodyView *body = pane.view->bodyView();
        qreal firstWidth = -1;
        // Only the first bodyShown is recorded; a later relayout must not overwrite it.
        connect(body, &ui::MessageBodyView::bodyShown, this, [&] {
            if (firstWidth < 0)
                firstWidth = body->bodyLayout()->width();
        });
        // Off-thread layout of a large document can be slow, hence the 30-second timeout.
        QTRY_VERIFY_WITH_TIMEOUT(pane.view->isBodyShown(), 30000);
        // The first layout must already use the widget's width, not a default width later
        // corrected by a relayout.
        QCOMPARE(firstWidth, qreal(body->width()));
        QVERIFY(body->width() > 400);
    }

    // The seven buttons, by name, in order, each a button with "Press"; tooltips name keys.
    void sevenButtonsReachableByName()
    {
        startFake();
        CachedMessage m = record("beto@x.es", kA);
        m.plainText = "x";
        Pane pane(*_provider, *_cache, std::make_shared<const CachedMessage>(m));
        const QStringList names{"Responder", "Reenviar", "Ver como chat (prueba)", "Archivar", "Posponer",
                                "Marcar como no leído", "Borrar"};
        QStringList found;
        // Each button must expose the Button role, a "Press" action and its text as the accessible
        // name, in this order.
        for (auto *b : pane.view->actionButtons()) {
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(b);
            QCOMPARE(iface->role(), QAccessible::Button);
            QVERIFY(iface->actionInterface()->actionNames().contains("Press"));
            QVERIFY(b->isVisible() && b->isEnabled());
            found << iface->text(QAccessible::Name);
        }
        QCOMPARE(found, names);
        // Tooltips name the shortcut where one exists; snooze has none.
        QCOMPARE(pane.view->actionButton("Responder")->toolTip(), QString("Responder (Ctrl+R)"));
        QCOMPARE(pane.view->actionButton("Borrar")->toolTip(), QString("Borrar (Supr)"));
        QCOMPARE(pane.view->actionButton("Posponer")->toolTip(), QString("Posponer"));
        // Right-aligned above the content.
        auto *last = pane.view->actionButtons().last();
        // The last button's right edge lies within 40 px of the view's right edge, and its top is
        // above the scroll area.
        QVERIFY(last->mapTo(pane.view, QPoint(last->width(), 0)).x() > pane.view->width() - 40);
        QVERIFY(last->mapTo(pane.view, QPoint()).y() < pane.view->scrollArea()->mapTo(pane.view, QPoint()).y());

        // The screen: "Rurido" with the buttons in its title bar.
        MessageScreen screen(*_provider, *_cache, std::make_shared<const CachedMessage>(m));
        QCOMPARE(screen.title(), QString("Rurido"));
        for (auto *b : screen.view()->actionButtons())
            QVERIFY(b->isOnTitleBar() && b->parentWidget() != screen.view());
        QVERIFY(screen.view()->isStandalone());
    }

    // Reply, forward (waiting for the body), chat and the keys that run them.
    void replyForwardChatAndKeys()
    {
        startFake();
        auto &m = _server.add(kA, "INBOX", "Cena", 1'700'000'000'000, "beto@x.es");
        m.plainText = "¿El viernes?";
        QVERIFY(await(_provider->login(kA, "pa")));
        // The record from the list has no body yet, which is what the forward check needs.
        Pane pane(*_provider, *_cache, listed("Cena"));
        QSignalSpy compose(pane.view, &MessageDetailView::composeRequested);
        QSignalSpy chat(pane.view, &MessageDetailView::chatRequested);
        // Forward before the body is on screen: it waits for the plain text.
        QTest::mouseClick(pane.view->actionButton("Reenviar"), Qt::LeftButton);
        // Forward waits for the plain text before emitting, so the count is polled.
        QTRY_COMPARE(compose.size(), 1);
        QVERIFY(compose[0][0].value<ComposeRequest>().initialBody->endsWith("Asunto: Cena\n\n¿El viernes?"));
        // Chat needs only the header, so its signal is already there without polling.
        QTest::mouseClick(pane.view->actionButton("Ver como chat (prueba)"), Qt::LeftButton);
        QCOMPARE(chat.size(), 1);
        QCOMPARE(chat[0][0].value<ChatRequest>().contactEmail, QString("beto@x.es"));

        // Focus inside the view so the shortcuts reach it.
        pane.view->scrollArea()->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(compose.size(), 2);
        QCOMPARE(compose[1][0].value<ComposeRequest>().initialSubject, QString("Re: Cena"));
        // Ctrl+L also ends in a compose request, the third one.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(compose.size(), 3);

        // The list beside the pane carries the keys too; a text field elsewhere keeps its letters.
        auto *list = new QListWidget;
        auto *search = new QLineEdit;
        pane.page->contentLayout()->insertWidget(0, search);
        pane.page->contentLayout()->insertWidget(0, list);
        // The list's key presses now run the view's actions. The search field is not added as a
        // key scope, so a letter typed there stays text.
        pane.view->addKeyScope(list);
        QTRY_VERIFY(list->isVisible());
        search->setFocus();
        QTest::keyClick(search, Qt::Key_M);
        QCOMPARE(search->text(), QString("m"));
        // Typing M in the search field must not reach the server as a mark-read.
        QVERIFY(!_server.log.join('\n').contains("seen"));
        list->setFocus();
        const CachedMessagePtr before = listed("Cena");
        QTest::keyClick(list, Qt::Key_M);
        QTRY_VERIFY(_server.log.join('\n').contains("seen INBOX"));
        // Marking read writes a new record to the cache, so the list holds a different pointer.
        QTRY_VERIFY(listed("Cena") != before);  // marked in the cache, replaced in the list
        QTest::keyClick(list, Qt::Key_A);
        // Archive is over once the cache holds the row in Archive.
        QTRY_VERIFY(cached(kA, "Archive", "Cena"));
    }

    // A read error from earlier (a failed sync) is not shown after a successful archive.
    void archiveShowsOnlyItsOwnError()
    {
        startFake();
        _server.add(kA, "INBOX", "Uno", 1'700'000'000'000);
        QVERIFY(await(_provider->login(kA, "pa")));
        // An unreachable account makes loadInbox fail and leaves an error on the provider, which
        // the archive below must not report.
        _server.unreachable.insert(kA);
        await(_provider->loadInbox());
        QVERIFY(_provider->errorMessage());
        _server.unreachable.remove(kA);
        Pane pane(*_provider, *_cache, listed("Uno"));
        QTest::mouseClick(pane.view->actionButton("Archivar"), Qt::LeftButton);
        QTRY_VERIFY(cached(kA, "Archive", "Uno"));
        // One message moved into the fake server's Archive folder.
        QCOMPARE(_server.mail.value(FakeMailServer::key(kA, "Archive")).size(), 1);
        // No snack bar, even though the earlier sync error is still set on the provider.
        QCOMPARE(snackText(pane.view), QString());
        QVERIFY(!listed("Uno"));
    }

    // Unsubscribe: the web address first; a refusal is said; other schemes are ignored.
    void unsubscribe_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("mailto");
        QTest::addColumn<bool>("systemOpens");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QString>("snack");
        QTest::newRow("web over mail") << "https://l.test/baja" << "mailto:baja@l.test" << true
                                       << "https://l.test/baja" << "";
        QTest::newRow("mail only") << "" << "mailto:baja@l.test" << true << "mailto:baja@l.test" << "";
        QTest::newRow("system refuses") << "https://l.test/baja" << "" << false << "https://l.test/baja"
                                        << "No se pudo abrir el enlace de cancelación";
        // A file URL is never handed to the system opener, and shows no snack.
        QTest::newRow("other scheme ignored") << "file:///usr/bin/xterm" << "" << true << "" << "";
        QTest::newRow("does not parse") << "https://[roto" << "" << true << "" << "";
    }
    void unsubscribe()
    {
        QFETCH(QString, url);
        QFETCH(QString, mailto);
        QFETCH(bool, systemOpens);
        QFETCH(QString, opened);
        QFETCH(QString, snack);
        startFake();
        QList<QUrl> handed;
        // Replaces the system opener for this test: it records each URL and answers systemOpens.
        // false stands for a refusal, which must show the snack.
        platform::setUrlHandler([&](const QUrl &u) {
            handed << u;
            return systemOpens;
        });
        CachedMessage m = record("l@l.test", kA);
        m.plainText = "x";
        if (!url.isEmpty())
            m.unsubscribeUrl = url;
        if (!mailto.isEmpty())
            m.unsubscribeMailto = mailto;
        Pane pane(*_provider, *_cache, std::make_shared<const CachedMessage>(m));
        QTest::mouseClick(pane.view->unsubscribeButton(), Qt::LeftButton);
        // Only the first URL handed over is compared; an empty column means none was handed over.
        QCOMPARE(handed.isEmpty() ? QString() : handed.first().toString(), opened);
        QCOMPARE(snackText(pane.view), snack);
    }

    // ---- actions against the private servers ----

    void actionsAgainstTheServers()
    {
        startReal();
        auto servers = TestServers::load();
        const QString dave = "dave@rurido.test";
        // Empties this user's mailboxes so the counts below start from zero.
        QVERIFY(servers.reset(dave));
        // Four read messages, each with a subject that names the action applied to it below.
        for (const char *subject : {"Archivar", "Posponer", "No leído", "Borrar"})
            QVERIFY(servers.append(dave, "INBOX", rawMail("Beto <beto@otro.test>", dave, subject, "Cuerpo de " + QString(subject)),
                                   {"\\Seen"}));
        QVERIFY(await(_provider->login(dave, servers.user(dave).password)));
        QCOMPARE(_provider->messages().size(), 4);
        // Lists a folder's subjects straight from the server, marking unread ones and sorted so
        // order does not matter. A failed listing counts as empty.
        const auto onServer = [&](const QString &folder) {
            QStringList out;
            for (const auto &m : servers.list(dave, folder).value_or(QList<ListedMessage>{}))
                out << m.subject + (m.flags.contains("\\Seen") ? "" : " (no leído)");
            std::sort(out.begin(), out.end());
            return out;
        };

        // Archive moves it on the server and out of the list.
        {
            Pane pane(*_provider, *_cache, listed("Archivar"));
            QTRY_VERIFY(pane.view->isBodyShown());
            // The body is fetched from the real server, since the listed record had none.
            QCOMPARE(pane.view->bodyView()->toPlainText(), QString("Cuerpo de Archivar"));
            QTest::mouseClick(pane.view->actionButton("Archivar"), Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(onServer("Archive"), QStringList{"Archivar"}, 15000);
            QTRY_VERIFY(cached(dave, "Archive", "Archivar"));
            QVERIFY(!listed("Archivar"));
            QCOMPARE(snackText(pane.view), QString());
        }
        // Snooze from the sheet: gone from the list, said in a snack bar, kept in the cache.
        {
            Pane pane(*_provider, *_cache, listed("Posponer"));
            QTest::mouseClick(pane.view->actionButton("Posponer"), Qt::LeftButton);
            QPushButton *inOneHour = nullptr;
            // The snooze button opens a sheet with three choices; its rows are found by text once
            // it opens.
            QTRY_VERIFY((inOneHour = sheetRow(pane.window.window.get(), "En 1 hora")));
            QVERIFY(sheetRow(pane.window.window.get(), "En 3 horas"));
            QVERIFY(sheetRow(pane.window.window.get(), "Mañana a las 9 a.m."));
            QTest::mouseClick(inOneHour, Qt::LeftButton);
            QTRY_VERIFY(!listed("Posponer"));
            QTRY_COMPARE(snackText(pane.view), QString("Correo pospuesto"));
            QCOMPARE(ui::SnackBar::forWindow(pane.view)->duration(), std::chrono::milliseconds(4000));
            const auto inbox = await(_cache->loadAll(dave, "INBOX"));
            const auto stored = std::find_if(inbox.begin(), inbox.end(), [](const auto &r) { return r->subject == "Posponer"; });
            // Snoozing keeps the row in the cache with snoozedUntil set, while removing it from
            // the list.
            QVERIFY(stored != inbox.end() && (*stored)->snoozedUntil);
            const qint64 inAnHour = QDateTime::currentMSecsSinceEpoch() + kHour;
            // "En 1 hora" must land within a minute of the current time plus one hour.
            QVERIFY(qAbs(*(*stored)->snoozedUntil - inAnHour) < 60'000);
        }
        // Mark unread: on the server too; the view stays as it was opened.
        {
            MessageScreen screen(*_provider, *_cache, listed("No leído"));
            screen.resize(600, 800);
            screen.show();
            QTest::mouseClick(screen.view()->actionButton("Marcar como no leído"), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(onServer("INBOX").contains("No leído (no leído)"), 15000);
            // The record in the list is replaced by an unread one.
            QTRY_VERIFY(!listed("No leído")->isSeen);
            // The open view keeps the suggestions built when it opened from a read record, so
            // archive is still first.
            QVERIFY(!screen.view()->suggestionsPanel()->suggestions().isEmpty());
            QCOMPARE(screen.view()->suggestionsPanel()->suggestions().first().label, QString("¿Ya lo resolviste? Archivar"));
        }
        // Delete: gone from the server; the screen stays open.
        {
            MessageScreen screen(*_provider, *_cache, listed("Borrar"));
            screen.show();
            QTest::mouseClick(screen.view()->actionButton("Borrar"), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!onServer("INBOX").contains("Borrar"), 15000);
            QTRY_VERIFY(!cached(dave, "INBOX", "Borrar"));
            QVERIFY(!listed("Borrar"));
            // Deleting does not close the screen, which still shows the deleted message's subject.
            QVERIFY(screen.isVisible());
            QCOMPARE(screen.view()->subjectLabel()->text(), QString("Borrar"));
        }
        // Snoozing is the program's own: the server still has that one in its inbox.
        QCOMPARE(onServer("INBOX"), QStringList({"No leído (no leído)", "Posponer"}));
    }

    // An account without an archive folder: the snack bar says so and nothing moves.
    void archiveWithoutArchiveFolder()
    {
        startReal();
        auto servers = TestServers::load();
        // A user without special folders, so archiving has no target folder.
        const QString frank = servers.userTagged("no-special-folders").email;
        QVERIFY(servers.reset(frank));
        QVERIFY(servers.append(frank, "INBOX", rawMail("beto@otro.test", frank, "Sin archivo", "x")));
        QVERIFY(await(_provider->login(frank, servers.user(frank).password)));
        Pane pane(*_provider, *_cache, listed("Sin archivo"));
        QTest::mouseClick(pane.view->actionButton("Archivar"), Qt::LeftButton);
        // The archive fails with this snack text, and the message stays both in the list and on
        // the server.
        QTRY_COMPARE(snackText(pane.view), QString("Esta cuenta no tiene una carpeta de Archivo."));
        QVERIFY(listed("Sin archivo"));
        QCOMPARE(servers.list(frank, "INBOX").value_or(QList<ListedMessage>{}).size(), 1);
    }
};

// QTEST_MAIN creates the application the widgets need. The moc include is required because this
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestMessageView)
#include "test_message_view.moc"
