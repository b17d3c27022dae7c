// The inbox screen against a MailProvider over fake connections, as a user meets it
// (offscreen): the two layouts, the list states, the title actions, the folder panel, the
// keys, the new-message choices, signing out, and the update check against a local HTTPS
// server.

#include "async_test.h"
#include "fake_credential_store.h"
#include "fake_mail_service.h"
#include "https_server.h"
#include "platform/url_opener.h"
#include "provider_fixture.h"
#include "screens/chat/chat_view_screen.h"
#include "screens/compose/compose_screen.h"
#include "screens/compose/signature_screen.h"
#include "screens/mail/folder_drawer.h"
#include "screens/mail/inbox_screen.h"
#include "screens/mail/message_detail_view.h"
#include "screens/mail/message_list.h"
#include "screens/organiser/rules_screen.h"
#include "screens/shell/app_rail.h"
#include "screens/shell/login_screen.h"
#include "services/mail_provider.h"
#include "services/message_cache.h"
#include "services/update_checker.h"
#include "ui/animations.h"
#include "ui/controls/buttons.h"
#include "ui/controls/glow_icon_button.h"
#include "ui/controls/icon_label.h"
#include "ui/controls/spinner.h"
#include "ui/controls/text_field.h"
#include "ui/lists/list_roles.h"
#include "ui/lists/list_row.h"
#include "ui/lists/pull_to_refresh.h"
#include "ui/lists/swipe_list.h"
#include "ui/navigation/banner.h"
#include "ui/navigation/bottom_sheet.h"
#include "ui/navigation/dialog.h"
#include "ui/navigation/snack_bar.h"
#include "ui_fixture.h"

#include <QAccessible>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

using namespace testsupport;
using namespace uitest;

namespace {

// The two accounts the fake server knows; init gives each a password on the server, and signIn
// reads it back from there.
const QString kA = QStringLiteral("ana@rurido.test");
const QString kB = QStringLiteral("beto@rurido.test");
// One day in milliseconds (24 × 60 × 60 × 1000). addMail spaces message dates by it, so "Asunto 3"
// is dated two days after "Asunto 1".
constexpr qint64 kDay = 86'400'000;
// Base timestamp in milliseconds for every test message. keys() dates "Factura" at exactly kStart,
// which is older than any "Asunto n" (n ≥ 1) and so puts it last in the list.
constexpr qint64 kStart = 1'765'000'000'000;

// Reads the subjects in the order the screen's own model holds them, after any search filter has
// been applied. Tests can then compare what the list shows with a QStringList, as the keys test
// does after typing "FACT".
QStringList subjects(const InboxScreen *inbox)
{
    QStringList out;
    for (const auto &m : inbox->messageModel()->messages())
        out << m->subject;
    return out;
}

// JSON written with ' for " (easier to read in the tables).
QByteArray json(QByteArray text)
{
    // The parameter is a copy, so replace edits only that copy. Every ' becomes ", so {'a':'b'}
    // turns into {"a":"b"}.
    return text.replace('\'', '"');
}

// Polls with QTest::qWaitFor, whose default timeout is five seconds, until a visible child of type
// T exists under window. Once one is found, found stays set, so the loop ends at the first round
// with a visible match. It returns nullptr if none appears in time, which every caller checks with
// QVERIFY.
template <typename T>
T *waitForChild(QWidget *window)
{
    T *found = nullptr;
    QTest::qWaitFor([&] {
        for (T *candidate : window->findChildren<T *>()) {
            if (candidate->isVisible())
                found = candidate;
        }
        return found != nullptr;
    });
    return found;
}

// Returns the first visible descendant push button whose text is exactly text, or nullptr. Hidden
// buttons are skipped, so a button left in a closed sheet or a replaced row cannot match.
QPushButton *buttonNamed(QWidget *parent, const QString &text)
{
    for (QPushButton *b : parent->findChildren<QPushButton *>()) {
        if (b->text() == text && b->isVisible())
            return b;
    }
    return nullptr;
}

}  // namespace

// Each test function gets fresh state from init: a new cache, server and provider. open places a
// new InboxScreen as the only page of one window that lives for the whole test, and cleanup tears
// things down in a fixed order. Static flags on InboxScreen persist across tests, so init sets
// them every time.
class TestInboxScreen : public QObject {
    Q_OBJECT
private:
    // Hands out a new MessageCache per test through next(), so no test reads messages cached by an
    // earlier one.
    FreshCaches _caches;
    // The fake server each FakeMailService is built from. Tests add mail and folders to it, make
    // accounts unreachable or slow to fail, hold and release requests, and count its log entries
    // such as kA + " delete INBOX 2".
    FakeMailServer _server;
    FakeCredentialStore _credentials;
    std::unique_ptr<MessageCache> _cache;
    // Built over *_cache and _credentials, so cleanup resets it before _cache. Its factory lambda
    // makes a new FakeMailService over _server each time the provider asks for a service.
    std::unique_ptr<MailProvider> _provider;
    // Made lazily by open and kept for the rest of the test. A second open therefore replaces the
    // pages on the same stack rather than creating a window.
    std::unique_ptr<Window> _window;

    // Awaits the provider's login with the server's password for email. Inside a helper, QVERIFY
    // records a failure but returns only from the helper, so the calling test keeps running.
    void signIn(const QString &email)
    {
        QVERIFY(await(_provider->login(email, _server.passwords.value(email))));
    }
    // The window is sized before the screen is created, and replaceAll leaves the new screen as
    // the only page. The wait's result is deliberately discarded, so open returns even if the
    // screen never shows. processEvents lets queued work run first. The default 1280 is wide:
    // layoutFollowsTheWidth shows 700 is wide and 699 is narrow.
    InboxScreen *open(int width = 1280, int height = 800)
    {
        if (!_window)
            _window = std::make_unique<Window>();
        _window->window->resize(width, height);
        auto *inbox = new InboxScreen(*_provider);
        _window->stack->replaceAll(inbox);
        (void)QTest::qWaitFor([inbox] { return inbox->isVisible() && inbox->width() > 0; });
        QCoreApplication::processEvents();
        return inbox;
    }
    // Keeps the height at 800 and fails the test unless the screen itself reaches the new width in
    // time. Layout checks made right after this call rely on that wait.
    void resize(InboxScreen *inbox, int width)
    {
        _window->window->resize(width, 800);
        QVERIFY(QTest::qWaitFor([inbox, width] { return inbox->width() == width; }));
    }
    // The page on top of the shared stack; pushes and pops in the tests are checked against it.
    ui::Page *current() const { return _window->stack->currentPage(); }
    // How many times entry appears in the server's log. Tests compare this count before and after
    // an action, or against 0 and 1.
    int logged(const QString &entry) const { return int(_server.log.count(entry)); }
    // Adds "<prefix> 1" to "<prefix> count", each dated kStart + i·kDay. With count 3, "Asunto 3"
    // is the newest, and the list shows 3, 2, 1.
    void addMail(const QString &email, const QString &path, int count, const QString &prefix = "Asunto")
    {
        for (int i = 1; i <= count; ++i)
            _server.add(email, path, QStringLiteral("%1 %2").arg(prefix).arg(i), kStart + i * kDay);
    }

private Q_SLOTS:
    // Runs once for the whole run. With animations off, tests can check visibility right after a
    // click, such as a banner or drawer that has just closed.
    void initTestCase()
    {
        ui::setAnimationsEnabled(false);
        theme::applyAppTheme(*qApp, theme::buildAppTheme());
    }
    // The server is replaced wholesale, so its log, failures, held requests and messages start
    // empty for each test.
    void init()
    {
        _cache = _caches.next();
        _server = FakeMailServer{};
        _server.folders = standardFolders();
        _server.passwords = {{kA, "pa"}, {kB, "pb"}};
        _credentials.stored.clear();
        _provider = std::make_unique<MailProvider>(
            [this]() -> std::shared_ptr<MailService> { return std::make_shared<FakeMailService>(_server); }, *_cache,
            _credentials);
        // Only the update tests check for updates.
        InboxScreen::_updateCheckStarted = true;
        // Both are static flags on InboxScreen that allow something only once per run. Setting
        // them here stops every screen a test opens from starting an update check or showing the
        // swipe tip. swipeHintOncePerRun and the update tests clear them for themselves.
        InboxScreen::_swipeHintShown = true;
    }
    void cleanup()
    {
        // What a test started without waiting (loads, a deletion's store work) ends before the
        // provider goes: the store's one worker answers in order, so two round trips through
        // it let the provider's last steps run.
        QVERIFY(QTest::qWaitFor([this] { return !_provider->isLoading() && !_provider->isLoadingMore(); }));
        for (int i = 0; i < 2; ++i)
            await(_cache->countUnseen(kA, QStringLiteral("INBOX")));
        // The window goes before logout and before the provider is destroyed, so no screen is
        // still attached to a provider that is going away.
        _window.reset();
        flushDeletes();
        await(_provider->logout());
        _provider.reset();
        _cache.reset();
        // The update tests install URL handlers that capture a local of the test by reference;
        // clearing the handler here stops it from outliving that local.
        platform::setUrlHandler({});
    }

    void layoutFollowsTheWidth()
    {
        signIn(kA);
        // 700 is the narrowest width that still counts as wide; the resize to 699 below switches
        // to the narrow layout.
        InboxScreen *inbox = open(700);
        QVERIFY(inbox->isWide());
        for (QWidget *w : {static_cast<QWidget *>(inbox->rail()), static_cast<QWidget *>(inbox->embeddedDrawer()),
                           inbox->readingPane()})
            QVERIFY(w->isVisible());
        // In the wide layout the slide-in drawer is absent, not merely hidden, so its accessor
        // returns null.
        QVERIFY(!inbox->slideInDrawer());
        for (auto *action : {inbox->categoriesButton(), inbox->rulesButton(), inbox->printButton()})
            QVERIFY(action->isVisible());
        QCOMPARE(inbox->paneHint()->text(), QString("Elige un correo para leerlo"));

        resize(inbox, 699);
        QVERIFY(!inbox->isWide());
        for (QWidget *w : {static_cast<QWidget *>(inbox->rail()), static_cast<QWidget *>(inbox->embeddedDrawer()),
                           inbox->readingPane()})
            QVERIFY(!w->isVisible());
        // When narrow, a separate, non-embedded FolderDrawer exists, while the embedded one and
        // the reading pane are hidden.
        QVERIFY(inbox->slideInDrawer());
        QVERIFY(!inbox->slideInDrawer()->isEmbedded());
        for (auto *action : {inbox->categoriesButton(), inbox->rulesButton(), inbox->printButton()})
            QVERIFY(!action->isVisible());
        // In the narrow layout search, refresh and sign-out stay visible, while categories, rules
        // and print are hidden.
        for (auto *action : {inbox->searchButton(), inbox->refreshButton(), inbox->logoutButton()})
            QVERIFY(action->isVisible());

        resize(inbox, 1280);
        QVERIFY(inbox->isWide());
        QVERIFY(!inbox->slideInDrawer());
        // Back at 1280 the slide-in drawer is gone again, and the list and the embedded panel keep
        // their fixed widths.
        QCOMPARE(inbox->listArea()->width(), InboxScreen::kListWidth);
        QCOMPARE(inbox->embeddedDrawer()->width(), FolderDrawer::kEmbeddedWidth);
    }

    void titleAndActions()
    {
        InboxScreen *inbox = open();
        QCOMPARE(inbox->title(), QString("Rurido"));  // no folder yet
        QVERIFY(!inbox->rulesButton()->isVisible());  // no account
        signIn(kA);
        // After sign-in the title is the current folder's display name, "Entrada" for the inbox,
        // as the folder panel test also lists.
        QCOMPARE(inbox->title(), QString("Entrada"));
        QVERIFY(inbox->rulesButton()->isVisible());
        QCOMPARE(inbox->searchButton()->toolTip(), QString("Buscar (Ctrl+F)"));
        QCOMPARE(inbox->searchButton()->accessibleName(), QString("Buscar"));
        QCOMPARE(inbox->refreshButton()->toolTip(), QString("Actualizar (F5)"));
        QCOMPARE(inbox->categoriesButton()->toolTip(), QString("Categorías (próximamente)"));
        QCOMPARE(inbox->rulesButton()->toolTip(), QString("Reglas automáticas"));
        QCOMPARE(inbox->printButton()->toolTip(), QString("Imprimir (próximamente)"));
        QCOMPARE(inbox->logoutButton()->toolTip(), QString("Cerrar sesión"));

        // Rules opens as a pushed page for the signed-in account; pop returns to the inbox.
        inbox->rulesButton()->click();
        auto *rules = qobject_cast<RulesScreen *>(current());
        QVERIFY(rules);
        QCOMPARE(rules->accountEmail(), kA);
        QVERIFY(_window->stack->pop());
        inbox->printButton()->click();
        // forWindow yields the same bar for both clicks, so the categories text replaces the print
        // text in that one bar.
        auto *snack = ui::SnackBar::forWindow(inbox);
        QCOMPARE(snack->text(), QString("Imprimir: próximamente"));
        QCOMPARE(snack->duration(), std::chrono::milliseconds(2000));
        inbox->categoriesButton()->click();
        QCOMPARE(snack->text(), QString("Categorías: próximamente"));

        // With a second account signed in and the unified inbox loaded, the title names all
        // accounts instead of a folder.
        signIn(kB);
        await(_provider->loadUnifiedInbox());
        QCOMPARE(inbox->title(), QString("Todas las cuentas"));
    }

    // The list area in the order it is decided: loading, empty or error, nothing found, rows.
    void listStates()
    {
        // Before any sign-in the empty text shows in the muted tone, not the error tone.
        InboxScreen *inbox = open();
        QVERIFY(inbox->emptyText()->isVisible());
        QCOMPARE(inbox->emptyText()->text(), QString("No hay correos por ahora"));
        QCOMPARE(inbox->emptyText()->property("tone").toString(), QString("muted"));
        signIn(kA);

        // 1. Loading with nothing to show: the spinner; the refresh button works meanwhile.
        _server.failDelayMs = 100;
        _server.unreachable.insert(kA);
        // The task is started but not awaited, so the assertions that follow run while the load is
        // still pending.
        QCoro::Task<> loading = _provider->loadInbox();
        QVERIFY(_provider->isLoading());
        QVERIFY(inbox->loadingIndicator()->isVisible());
        QVERIFY(!inbox->emptyText()->isVisible());
        // While loading, the refresh button shows busy and is disabled; both states clear once the
        // load ends.
        QVERIFY(inbox->refreshButton()->isBusy());
        QVERIFY(!inbox->refreshButton()->isEnabled());
        await(std::move(loading));
        QVERIFY(!inbox->refreshButton()->isBusy());

        // 2. Empty with an error: the error's words, icon and text in the error colour.
        QVERIFY(_provider->errorMessage());
        QVERIFY(inbox->emptyText()->isVisible());
        QCOMPARE(inbox->emptyText()->text(), *_provider->errorMessage());
        // Each part is grabbed as an image, and the pixel at (0,0) is taken as the background. The
        // colour farthest from it must be within 30 of the theme's error colour.
        const QColor error = theme::currentTheme().scheme.error;
        for (QWidget *part : {static_cast<QWidget *>(inbox->emptyText()), static_cast<QWidget *>(inbox->emptyIcon())}) {
            const QImage shot = part->grab().toImage();
            QVERIFY(near(farthestFrom(shot, shot.rect(), shot.pixelColor(0, 0)), error, 30));
        }

        // 4. Rows, and 3. nothing matches the search.
        _server.unreachable.clear();
        addMail(kA, "INBOX", 2);
        await(_provider->loadInbox());
        QVERIFY(!inbox->emptyText()->isVisible());
        QVERIFY(!inbox->loadingIndicator()->isVisible());
        QCOMPARE(subjects(inbox), QStringList({"Asunto 2", "Asunto 1"}));
        // Ctrl+F sent to the window opens search and focuses the field, so keyClicks types
        // straight into it.
        QTest::keyClick(_window->window.get(), Qt::Key_F, Qt::ControlModifier);
        QTest::keyClicks(inbox->searchField(), "zzz");
        QVERIFY(inbox->emptyText()->isVisible());
        QCOMPARE(inbox->emptyText()->text(), QString("Ningún correo coincide con la búsqueda"));
        QCOMPARE(inbox->emptyText()->property("tone").toString(), QString("muted"));

        // With messages, an error is not shown here.
        inbox->searchButton()->click();
        _server.unreachable.insert(kA);
        await(_provider->loadInbox());
        QVERIFY(_provider->errorMessage());
        // With rows on screen, a failed reload leaves them in place and keeps the error text
        // hidden, even though the provider holds an error.
        QVERIFY(!inbox->emptyText()->isVisible());
        QCOMPARE(subjects(inbox).size(), 2);
    }

    // A folder the server lists as "Junk" without the flag is the spam folder.
    void emptyingSpam()
    {
        mailproto::Folder junk;
        junk.path = junk.name = QStringLiteral("Junk");
        junk.rawPath = "Junk";
        // Only two folders are offered: the first standard folder and a Junk folder without the
        // spam flag.
        _server.folders = {standardFolders().first(), junk};
        signIn(kA);
        InboxScreen *inbox = open();
        await(_provider->loadFolder(junk));
        QCOMPARE(inbox->title(), QString("Spam"));
        QVERIFY(!inbox->emptySpamButton()->isVisible());  // nothing to empty

        addMail(kA, "Junk", 3, "Oferta");
        // After the reload the three messages are present and the button appears; it shows only
        // when the spam folder has something to delete.
        await(_provider->loadInbox());
        QVERIFY(inbox->emptySpamButton()->isVisible());
        QCOMPARE(inbox->emptySpamButton()->toolTip(), QString("Vaciar spam"));

        // Cancel comes first and must leave no "empty Junk" entry in the log. The second pass
        // confirms, and the check after the loop expects exactly one empty.
        for (const QString answer : {"Cancelar", "Borrar todo"}) {
            inbox->emptySpamButton()->click();
            auto *dialog = waitForChild<ui::Dialog>(_window->window.get());
            QVERIFY(dialog);
            QCOMPARE(dialog->title(), QString("¿Vaciar spam?"));
            bool saysWhy = false;
            for (QLabel *label : dialog->findChildren<QLabel *>())
                saysWhy = saysWhy || label->text() == "Se van a borrar todos los correos de esta carpeta, de forma "
                                                      "permanente. No se puede deshacer.";
            QVERIFY(saysWhy);
            QCOMPARE(ui::buttonStyle(dialog->button("Borrar todo")), ui::ButtonStyle::Danger);
            // The QPointer turns null once the dialog is destroyed, so QTRY_VERIFY below waits for
            // that destruction rather than for a hide.
            const QPointer<ui::Dialog> asked(dialog);
            dialog->button(answer)->click();
            QTRY_VERIFY(!asked);  // gone once the screen has taken the answer
            if (answer == QLatin1String("Cancelar"))
                QCOMPARE(logged(kA + " empty Junk"), 0);
        }
        QTRY_COMPARE(logged(kA + " empty Junk"), 1);
        // The provider's message list empties after the server call, and the button hides again
        // because nothing is left.
        QTRY_VERIFY(_provider->messages().isEmpty());
        QVERIFY(!inbox->emptySpamButton()->isVisible());

        // Not in the unified inbox.
        addMail(kA, "INBOX", 1);
        signIn(kB);
        await(_provider->loadUnifiedInbox());
        QVERIFY(!inbox->emptySpamButton()->isVisible());
    }

    void loadMoreRow()
    {
        // One more than a page, so the first load leaves exactly one older message on the server
        // and hasMore is true.
        addMail(kA, "INBOX", MailService::kPageSize + 1);
        signIn(kA);
        InboxScreen *inbox = open();
        QVERIFY(_provider->hasMore());
        QVERIFY(inbox->loadMoreRow() && inbox->loadMoreRow()->isVisible());
        auto *more = buttonNamed(inbox->loadMoreRow(), "Cargar más correos");
        QVERIFY(more);

        // A search of blanks filters nothing but hides the row.
        QTest::keyClick(_window->window.get(), Qt::Key_F, Qt::ControlModifier);
        QTest::keyClicks(inbox->searchField(), "   ");
        QCOMPARE(inbox->messageModel()->rowCount(), MailService::kPageSize);
        QVERIFY(!inbox->loadMoreRow());
        // Escape ends the search, and the load-more row comes back.
        QTest::keyClick(inbox->searchField(), Qt::Key_Escape);
        QVERIFY(inbox->loadMoreRow());

        // The row was destroyed while searching (loadMoreRow returned null), so the button is
        // looked up again in the new row.
        more = buttonNamed(inbox->loadMoreRow(), "Cargar más correos");
        more->click();
        // While the older page loads, the row shows a spinner and the button hides.
        QVERIFY(inbox->loadMoreRow()->findChild<ui::Spinner *>()->isVisible());  // while it loads
        QVERIFY(!more->isVisible());
        QTRY_COMPARE(inbox->messageModel()->rowCount(), MailService::kPageSize + 1);
        // Exactly one older-page fetch is logged, and the row disappears because the provider then
        // reports no further page.
        QCOMPARE(logged(kA + " fetch INBOX below 2"), 1);
        QVERIFY(!inbox->loadMoreRow());  // the server has no older page

        // Never in the unified inbox.
        addMail(kB, "INBOX", MailService::kPageSize + 1);
        signIn(kB);
        await(_provider->loadUnifiedInbox());
        QVERIFY(_provider->hasMore());
        QVERIFY(!inbox->loadMoreRow());
    }

    // A folder that fits one page never offers older mail, not even while it is loaded again
    // (the provider cannot know yet whether more will come).
    void smallFolderOffersNoMore()
    {
        mailproto::Folder junk;
        junk.path = junk.name = QStringLiteral("Junk");
        junk.rawPath = "Junk";
        _server.folders = {standardFolders().first(), junk};
        // Eight messages give a folder the screen treats as complete, with no load-more row.
        addMail(kA, "Junk", 8, "Oferta");
        signIn(kA);
        InboxScreen *inbox = open();
        await(_provider->loadFolder(junk));
        QCOMPARE(inbox->messageModel()->rowCount(), 8);
        QVERIFY(!inbox->loadMoreRow());

        // Holding the fetch keeps the reload in flight. The existing rows stay and no row appears
        // until release lets the fetch finish.
        _server.hold(kA + " fetch Junk");
        auto again = _provider->loadFolder(junk);
        QVERIFY(_provider->isLoading());
        QCOMPARE(inbox->messageModel()->rowCount(), 8);
        QVERIFY(!inbox->loadMoreRow());
        _server.release(kA + " fetch Junk");
        await(std::move(again));
        QVERIFY(!inbox->loadMoreRow());
    }

    // Wide: a tap shows the message in the pane; when it goes, the pane falls back after the frame.
    void selectionFollowsTheList()
    {
        addMail(kA, "INBOX", 3);
        signIn(kA);
        InboxScreen *inbox = open();
        ui::SwipeListView *list = inbox->messageList();
        // Rows run newest first, so row 1 of three is "Asunto 2".
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
        QVERIFY(inbox->selected());
        QCOMPARE(inbox->selected()->subject, QString("Asunto 2"));
        QVERIFY(inbox->paneView());
        QCOMPARE(inbox->paneView()->message(), inbox->selected());
        QVERIFY(list->selectionModel()->isSelected(list->model()->index(1, 0)));

        // The same message replaced by the provider (read now): the pane stays as it is.
        MessageDetailView *pane = inbox->paneView();
        // Marking the message read replaces it in the provider, yet the pane is the same widget,
        // so the reading view is not rebuilt.
        await(_provider->setMessageSeen(_provider->messages()[1], true));
        QCOMPARE(inbox->paneView(), pane);

        list->setFocus();
        // Delete on the focused list removes the selected row at once. The server delete is logged
        // afterwards, and the selection and pane clear a frame later, as QTRY shows.
        QTest::keyClick(list, Qt::Key_Delete);
        QTRY_COMPARE(logged(kA + " delete INBOX 2"), 1);
        QCOMPARE(subjects(inbox), QStringList({"Asunto 3", "Asunto 1"}));
        QTRY_VERIFY(!inbox->selected());
        QVERIFY(!inbox->paneView());
        QVERIFY(inbox->paneHint()->isVisible());
    }

    void deletedSelectionFallsBackAfterTheFrame()
    {
        addMail(kA, "INBOX", 2);
        signIn(kA);
        InboxScreen *inbox = open();
        ui::SwipeListView *list = inbox->messageList();
        list->setFocus();
        // setCurrentIndex alone does not select, as keys() shows; the Down key moves to row 1,
        // "Asunto 1", and selects it.
        list->setCurrentIndex(list->model()->index(0, 0));
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(inbox->selected()->subject, QString("Asunto 1"));
        // Gone from the list some other way than by this screen (moved, another folder).
        QCoro::Task<> deleting = _provider->deleteMessage(inbox->selected());
        QVERIFY(inbox->selected());  // still, within this frame
        QTRY_VERIFY(!inbox->selected());
        await(std::move(deleting));
    }

    void swipeDeletesWithoutAsking()
    {
        addMail(kA, "INBOX", 3);
        signIn(kA);
        // 600 is narrow, so there is no reading pane.
        InboxScreen *inbox = open(600);
        ui::SwipeListView *list = inbox->messageList();
        const QRect row = list->visualRect(list->model()->index(0, 0));
        // Dragging from near the right edge to near the left across the newest row is a left
        // swipe. The row is removed at once, and the server delete follows.
        drag(list->viewport(), QPoint(row.right() - 10, row.center().y()), QPoint(row.left() + 10, row.center().y()));
        QCOMPARE(subjects(inbox), QStringList({"Asunto 2", "Asunto 1"}));
        QTRY_COMPARE(logged(kA + " delete INBOX 3"), 1);
        QVERIFY(!ui::SnackBar::forWindow(inbox)->isShowing());  // no confirmation, no message

        // Through the accessibility tree: the row's "Borrar" action, the row read out whole.
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(list);
        QAccessibleInterface *first = iface->child(0);
        // The accessible name starts with the sender and subject, separated by ", ", and ends with
        // the unread state.
        QVERIFY(first->text(QAccessible::Name).startsWith("ana@x.es, Asunto 2, "));
        QVERIFY(first->text(QAccessible::Name).endsWith(", no leído"));
        QVERIFY(first->actionInterface()->actionNames().contains("Borrar"));
        first->actionInterface()->doAction("Borrar");
        QCOMPARE(subjects(inbox), QStringList({"Asunto 1"}));
        QTRY_COMPARE(logged(kA + " delete INBOX 2"), 1);

        // A refused deletion puts the row back.
        _server.unreachable.insert(kA);
        iface->child(0)->actionInterface()->doAction("Borrar");
        QCOMPARE(subjects(inbox), QStringList());
        QTRY_COMPARE(subjects(inbox), QStringList({"Asunto 1"}));
    }

    void swipeHintOncePerRun()
    {
        // Cleared here because init sets it for every other test.
        InboxScreen::_swipeHintShown = false;
        InboxScreen *inbox = open();
        QCoreApplication::processEvents();
        // With no rows there is nothing to swipe, so the hint is not made and the flag stays
        // false.
        QVERIFY(!inbox->swipeHint());  // nothing to swipe yet
        QVERIFY(!InboxScreen::_swipeHintShown);

        addMail(kA, "INBOX", 1);
        signIn(kA);
        QVERIFY(!inbox->swipeHint());  // after the frame with the rows
        QTRY_VERIFY(inbox->swipeHint() && inbox->swipeHint()->isVisible());
        QCOMPARE(inbox->swipeHint()->text(), QString("Tip: desliza un correo hacia la izquierda para borrarlo"));
        QCOMPARE(inbox->swipeHint()->actions().size(), 1);
        // The hint's one action dismisses it.
        inbox->swipeHint()->actions().first()->click();
        QVERIFY(!inbox->swipeHint()->isVisible());

        // Signed out and in again in the same run: no hint.
        InboxScreen *again = open();
        QCoreApplication::processEvents();
        QVERIFY(!again->swipeHint());
    }

    void newMessageChoices()
    {
        signIn(kA);
        InboxScreen *inbox = open();
        QCOMPARE(inbox->floatingAction()->accessibleName(), QString("Nuevo mensaje"));

        // The floating button opens a bottom sheet with both choices. The helper clicks one and
        // waits for the sheet to hide before the test goes on.
        const auto choose = [&](const QString &choice) {
            inbox->floatingAction()->click();
            auto *sheet = waitForChild<ui::BottomSheet>(_window->window.get());
            QVERIFY(sheet);
            QVERIFY(buttonNamed(sheet, "Correo normal"));
            QVERIFY(buttonNamed(sheet, "Chat nuevo (prueba)"));
            buttonNamed(sheet, choice)->click();
            QTRY_VERIFY(!sheet->isVisible());
        };
        // Plain mail pushes an empty compose form.
        choose("Correo normal");
        QTRY_VERIFY(qobject_cast<ComposeScreen *>(current()));
        auto *compose = static_cast<ComposeScreen *>(current());
        QCOMPARE(compose->toField()->text(), QString());
        QCOMPARE(compose->subjectField()->text(), QString());
        QVERIFY(_window->stack->pop());
        QTRY_COMPARE(current(), inbox);

        // Each case gives what is typed into the two fields, the button pressed, and whether a
        // chat screen should open.
        struct Case {
            QString contact, subject, button;
            bool opens;
        };
        // Padded input is trimmed and opens a chat. The bare "beto" opens nothing, and Cancel
        // opens nothing. An empty subject still opens, with initialSubject holding an empty string
        // rather than nullopt.
        for (const Case &c : {Case{"  beto@x.es \t", " Hola ", "Empezar", true}, Case{"beto", "Hola", "Empezar", false},
                              Case{"carla@x.es", "", "Cancelar", false}, Case{"carla@x.es", "", "Empezar", true}}) {
            choose("Chat nuevo (prueba)");
            auto *dialog = waitForChild<ui::Dialog>(_window->window.get());
            QVERIFY(dialog);
            QCOMPARE(dialog->title(), QString("Nuevo chat"));
            const auto fields = dialog->findChildren<ui::TextField *>();
            QCOMPARE(fields.size(), 2);
            QCOMPARE(fields[0]->label(), QString("Correo del contacto"));
            QCOMPARE(fields[1]->label(), QString("Asunto del primer mensaje"));
            // The contact field gets focus once the dialog shows.
            QTRY_VERIFY(fields[0]->lineEdit()->hasFocus());
            fields[0]->setText(c.contact);
            fields[1]->setText(c.subject);
            const QPointer<ui::Dialog> asked(dialog);
            dialog->button(c.button)->click();
            QTRY_VERIFY(!asked);  // gone once the screen has taken the answer
            auto *chat = qobject_cast<ChatViewScreen *>(current());
            QCOMPARE(chat != nullptr, c.opens);
            if (c.opens) {
                QCOMPARE(chat->accountEmail(), kA);
                QCOMPARE(chat->contactEmail(), c.contact.trimmed());
                QCOMPARE(chat->initialSubject(), std::optional<QString>(c.subject.trimmed()));
                QVERIFY(_window->stack->pop());
                QTRY_COMPARE(current(), inbox);
            }
        }
        QVERIFY(!ui::SnackBar::forWindow(inbox)->isShowing());  // nothing said for an ignored contact
    }

    // The inbox only announces it; the application root shows the sign-in form.
    void signingOutForgetsTheAccountsAndSaysSo()
    {
        signIn(kA);
        InboxScreen *inbox = open();
        QSignalSpy out(inbox, &InboxScreen::signedOut);
        // Sign-out clears every stored credential and emits signedOut exactly once, while the
        // inbox stays the current page.
        inbox->logoutButton()->click();
        QTRY_COMPARE(out.count(), 1);
        QVERIFY(_credentials.stored.isEmpty());
        QCOMPARE(current(), inbox);
    }

    void keys()
    {
        addMail(kA, "INBOX", 3);
        // "Factura" is dated kStart, older than the three "Asunto" messages, so it comes last of
        // four.
        _server.add(kA, "INBOX", "Factura", kStart);
        signIn(kA);
        InboxScreen *inbox = open();
        QWidget *window = _window->window.get();
        ui::SwipeListView *list = inbox->messageList();

        QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(inbox->isSearching());
        QVERIFY(inbox->searchField()->hasFocus());
        QCOMPARE(inbox->searchField()->placeholderText(), QString("Buscar por asunto o remitente…"));
        // Typing "FACT" in upper case matches "Factura", so the search ignores case.
        QTest::keyClicks(inbox->searchField(), "FACT");
        QCOMPARE(subjects(inbox), QStringList({"Factura"}));
        QTest::keyClick(inbox->searchField(), Qt::Key_Escape);
        QVERIFY(!inbox->isSearching());
        QCOMPARE(current(), inbox);
        QCOMPARE(inbox->searchField()->text(), QString());
        QCOMPARE(subjects(inbox).size(), 4);

        // The count is taken first because signing in already fetched the inbox; F5 must add
        // exactly one more fetch.
        const int fetches = logged(kA + " fetch INBOX 1");
        QTest::keyClick(window, Qt::Key_F5);
        QTRY_COMPARE(logged(kA + " fetch INBOX 1"), fetches + 1);

        // Wide: Up and Down move the selection, and the pane follows.
        list->setFocus();
        list->setCurrentIndex(list->model()->index(0, 0));
        QVERIFY(!inbox->selected());  // the row under the keyboard is not yet the one shown
        // Down moves from row 0 ("Asunto 3") to row 1 ("Asunto 2"), which the pane then shows.
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(inbox->selected()->subject, QString("Asunto 2"));
        QCOMPARE(inbox->paneView()->message(), inbox->selected());
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(inbox->selected()->subject, QString("Asunto 3"));

        // Ctrl+N opens the compose form directly, without the choice sheet.
        QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
        QVERIFY(qobject_cast<ComposeScreen *>(current()));
        QVERIFY(_window->stack->pop());
        QTRY_COMPARE(current(), inbox);

        // "Responder" in the reading pane opens the form for the reply.
        inbox->paneView()->actionButton("Responder")->click();
        QVERIFY(qobject_cast<ComposeScreen *>(current()));
        QCOMPARE(static_cast<ComposeScreen *>(current())->subjectField()->text(), QString("Re: Asunto 3"));
        QVERIFY(_window->stack->pop());
        QTRY_COMPARE(current(), inbox);

        // Narrow: Enter opens the row as a screen of its own; Delete deletes the current row.
        resize(inbox, 600);
        list->setFocus();
        list->setCurrentIndex(list->model()->index(1, 0));
        QTest::keyClick(list, Qt::Key_Return);
        auto *screen = qobject_cast<MessageScreen *>(current());
        QVERIFY(screen);
        QCOMPARE(screen->view()->message()->subject, QString("Asunto 2"));
        // The message screen answers "Responder" itself: one form, over it.
        const int depth = _window->stack->count();
        screen->view()->actionButton("Responder")->click();
        QVERIFY(qobject_cast<ComposeScreen *>(current()));
        QCOMPARE(_window->stack->count(), depth + 1);
        QVERIFY(_window->stack->pop());
        QTRY_COMPARE(current(), screen);
        QVERIFY(_window->stack->pop());
        QTRY_COMPARE(current(), inbox);
        list->setFocus();
        // Narrow Delete removes row 0, "Asunto 3", without a confirmation step.
        list->setCurrentIndex(list->model()->index(0, 0));
        QTest::keyClick(list, Qt::Key_Delete);
        QTRY_COMPARE(logged(kA + " delete INBOX 3"), 1);
    }

    void pullKeepsItsIndicatorUntilTheLoadEnds()
    {
        addMail(kA, "INBOX", 2);
        signIn(kA);
        InboxScreen *inbox = open();
        auto *pull = inbox->messageList()->findChild<ui::PullToRefresh *>();
        QVERIFY(pull);
        // The reload fails only after 150 ms, so the pull indicator can be seen while the provider
        // is still loading.
        _server.failDelayMs = 150;
        _server.unreachable.insert(kA);
        // Dragging down 150 px from near the top of the list starts a pull-to-refresh.
        drag(inbox->messageList()->viewport(), QPoint(150, 10), QPoint(150, 160));
        QVERIFY(_provider->isLoading());
        QVERIFY(pull->isRefreshing());
        QTRY_VERIFY(!_provider->isLoading());
        QVERIFY(!pull->isRefreshing());
    }

    void folderPanel()
    {
        addMail(kA, "INBOX", 3);
        // Both accounts are stored, but kB is unreachable while the session restores, so it lands
        // in failedAccounts. The server is then reachable again for the later retry.
        _credentials.stored = {{kA, "pa"}, {kB, "pb"}};
        _server.unreachable.insert(kB);
        await(_provider->restoreSession());
        _server.unreachable.clear();
        QCOMPARE(_provider->failedAccounts(), QSet<QString>{kB});
        InboxScreen *inbox = open();
        FolderDrawer *panel = inbox->embeddedDrawer();
        QVERIFY(panel->unifiedRow());
        QCOMPARE(panel->unifiedRow()->title(), QString("Todas las cuentas"));
        QCOMPARE(panel->accountRows().size(), 2);
        ui::ListRow *ana = panel->accountRows()[0];
        ui::ListRow *beto = panel->accountRows()[1];
        // The current account's row has the active mark. The failed one has the retry subtitle and
        // mark instead.
        QVERIFY(ana->findChild<QWidget *>("activeMark"));
        QCOMPARE(beto->subtitle(), QString("No pudo conectar — toca para reintentar"));
        QVERIFY(beto->findChild<QWidget *>("retryMark"));
        QVERIFY(!beto->findChild<QWidget *>("activeMark"));
        QCOMPARE(panel->addAccountRow()->title(), QString("Agregar cuenta"));

        // Folders: the role order, the unread pill, the current one highlighted.
        QStandardItemModel *folders = panel->folderModel();
        QStringList names;
        for (int i = 0; i < folders->rowCount(); ++i)
            names << folders->item(i)->text();
        QCOMPARE(names, QStringList({"Entrada", "Enviados", "Papelera", "Spam", "Archivo"}));
        // QTRY waits for the unread count to reach the inbox row; it then also appears in the
        // row's accessible text.
        QTRY_COMPARE(folders->item(0)->data(ui::CountRole).toInt(), 3);
        QCOMPARE(folders->item(0)->data(Qt::AccessibleTextRole).toString(), QString("Entrada, 3 sin leer"));
        QCOMPARE(folders->item(1)->data(ui::CountRole).toInt(), 0);
        QVERIFY(panel->folderList()->selectionModel()->isSelected(folders->index(0, 0)));

        // A tap on a folder opens it.
        ui::SwipeListView *list = panel->folderList();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(folders->index(1, 0)).center());
        QTRY_COMPARE(inbox->title(), QString("Enviados"));
        QVERIFY(list->selectionModel()->isSelected(folders->index(1, 0)));

        // The failed account is tried again by its row, and "Firma" asks for its signature.
        buttonNamed(beto, "Firma")->click();
        QVERIFY(qobject_cast<SignatureScreen *>(current()));
        QCOMPARE(static_cast<SignatureScreen *>(current())->accountEmail(), kB);
        QVERIFY(_window->stack->pop());
        QTRY_COMPARE(current(), inbox);
        // Tapping the failed row retries it: it becomes the current account and failedAccounts
        // empties.
        beto->clicked();
        QTRY_COMPARE(_provider->currentEmail(), std::optional<QString>(kB));
        QVERIFY(_provider->failedAccounts().isEmpty());

        // Unified: no account is the active one; the current folder stays highlighted.
        panel->unifiedRow()->clicked();
        QTRY_VERIFY(_provider->isUnified() && !_provider->isLoading());
        QVERIFY(panel->unifiedRow()->findChild<QWidget *>("activeMark"));
        for (ui::ListRow *row : panel->accountRows())
            QVERIFY(!row->findChild<QWidget *>("activeMark"));
        QVERIFY(panel->folderList()->selectionModel()->isSelected(panel->folderModel()->index(0, 0)));

        // The add-account row pushes the login screen in its adding mode.
        panel->addAccountRow()->clicked();
        auto *adding = qobject_cast<LoginScreen *>(current());
        QVERIFY(adding);
        QVERIFY(adding->addingAccount());
    }

    void oneAccountHasNoUnifiedRow()
    {
        signIn(kA);
        InboxScreen *inbox = open();
        // With a single account, the panel has no unified row and exactly one account row.
        QVERIFY(!inbox->embeddedDrawer()->unifiedRow());
        QCOMPARE(inbox->embeddedDrawer()->accountRows().size(), 1);
    }

    // In the slide-in form every tap closes the drawer before it acts.
    void slideInDrawerClosesFirst()
    {
        signIn(kA);
        InboxScreen *inbox = open(600);
        inbox->openDrawer();
        QVERIFY(inbox->isDrawerOpen());
        FolderDrawer *panel = inbox->slideInDrawer();
        ui::SwipeListView *list = panel->folderList();
        QTRY_VERIFY(list->isVisible());
        // Row 2 is "Papelera". The drawer is closed synchronously on the tap, while the folder
        // title changes only after its load.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(panel->folderModel()->index(2, 0)).center());
        QVERIFY(!inbox->isDrawerOpen());
        QTRY_COMPARE(inbox->title(), QString("Papelera"));

        inbox->openDrawer();
        // Firma also closes the drawer first, then pushes the signature screen.
        buttonNamed(inbox->slideInDrawer()->accountRows().first(), "Firma")->click();
        QVERIFY(!inbox->isDrawerOpen());
        QVERIFY(qobject_cast<SignatureScreen *>(current()));
    }

    void updateBanner_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("manifest");
        QTest::addColumn<QString>("text");    // empty: no banner
        QTest::addColumn<QString>("opened");  // what "Actualizar" hands the system, if anything
        // The app version set in updateBanner is 1.9.9+15, so 2.0 counts as newer. A file: URL
        // still shows the banner but hands nothing to the system. A missing url, notes given as a
        // number, or a 404 show no banner at all.
        const QByteArray https = json("{'windows':{'version':'2.0','url':'https://descargas.rurido.app/r.msi'}}");
        QTest::newRow("newer") << 200 << https << "Hay una versión nueva disponible (2.0)."
                               << "https://descargas.rurido.app/r.msi";
        QTest::newRow("a file: address opens nothing")
            << 200 << json("{'windows':{'version':'2.0','url':'file:///tmp/x.exe'}}")
            << "Hay una versión nueva disponible (2.0)." << "";
        QTest::newRow("url missing") << 200 << json("{'windows':{'version':'2.0'}}") << "" << "";
        QTest::newRow("notes a number")
            << 200 << json("{'windows':{'version':'2.0','url':'https://x/','notes':3}}") << "" << "";
        QTest::newRow("404") << 404 << https << "" << "";
    }
    void updateBanner()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, manifest);
        QFETCH(QString, text);
        QFETCH(QString, opened);
        // The version carries a build suffix "+15", yet 2.0 still compares as newer.
        QCoreApplication::setApplicationVersion("1.9.9+15");
        HttpsServer server;
        QVERIFY2(server.isListening(), qPrintable(server.error()));
        // The local server answers the manifest path with this row's status and body.
        server.setResponse(UpdateChecker::kManifestPath, {status, manifest});
        // Points the checker at this local server through the environment; the endpoint variable
        // is unset at the end of the test.
        server.exportUpdateEnvironment();
        QList<QUrl> handed;
        // The handler records each URL and reports success, so nothing is really opened.
        platform::setUrlHandler([&handed](const QUrl &url) {
            handed << url;
            return true;
        });

        // Cleared so this screen starts the once-per-run check; waiting on updateChecked covers
        // the network round trip, up to 10 s.
        InboxScreen::_updateCheckStarted = false;
        InboxScreen *inbox = open();
        QSignalSpy checked(inbox, &InboxScreen::updateChecked);
        QVERIFY(checked.wait(10000));
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(inbox->updateBanner() != nullptr, !text.isEmpty());
        if (inbox->updateBanner()) {
            ui::Banner *banner = inbox->updateBanner();
            QVERIFY(banner->isVisible());
            QCOMPARE(banner->text(), text);
            QCOMPARE(banner->actions().size(), 2);
            QCOMPARE(banner->actions()[0]->text(), QString("Después"));
            QCOMPARE(banner->actions()[1]->text(), QString("Actualizar"));
            // Actualizar is the filled button. Clicking it hides the banner and hands over the
            // URL, or nothing for the file: case.
            QCOMPARE(ui::buttonStyle(banner->actions()[1]), ui::ButtonStyle::Filled);
            banner->actions()[1]->click();
            QVERIFY(!banner->isVisible());
            QCOMPARE(handed, opened.isEmpty() ? QList<QUrl>{} : QList<QUrl>{QUrl(opened)});
        }

        // Once per run: a new inbox asks nothing.
        InboxScreen *again = open();
        QCoreApplication::processEvents();
        QVERIFY(!again->updateBanner());
        QCOMPARE(server.requests().size(), 1);
        qunsetenv("RURIDO_UPDATE_ENDPOINT");
    }

    void laterOnlyHidesTheBanner()
    {
        HttpsServer server;
        QVERIFY2(server.isListening(), qPrintable(server.error()));
        // The app is at 1.0 and the manifest offers 1.1, so the banner appears.
        QCoreApplication::setApplicationVersion("1.0");
        server.setResponse(UpdateChecker::kManifestPath,
                           {200, json("{'windows':{'version':'1.1','url':'https://descargas.rurido.app/'}}")});
        server.exportUpdateEnvironment();
        int handed = 0;
        platform::setUrlHandler([&handed](const QUrl &) {
            ++handed;
            return true;
        });
        InboxScreen::_updateCheckStarted = false;
        InboxScreen *inbox = open();
        QSignalSpy checked(inbox, &InboxScreen::updateChecked);
        QVERIFY(checked.wait(10000));
        QVERIFY(inbox->updateBanner());
        // Después is the first action; it hides the banner and hands no URL to the system.
        inbox->updateBanner()->actions()[0]->click();
        QVERIFY(!inbox->updateBanner()->isVisible());
        QCOMPARE(handed, 0);
        qunsetenv("RURIDO_UPDATE_ENDPOINT");
    }
};

QTEST_MAIN(TestInboxScreen)
#include "test_inbox_screen.moc"
