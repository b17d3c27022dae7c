// The inbox's questions against the private mail servers, with two accounts: what a
// confirmed question acts on when another account comes on screen while it is open.

#include "async_test.h"
#include "fake_credential_store.h"
#include "provider_fixture.h"
#include "test_servers.h"
#include "ui_fixture.h"

#include "screens/chat/chat_view_screen.h"
#include "screens/compose/compose_screen.h"
#include "screens/mail/inbox_screen.h"
#include "services/mail_provider.h"
#include "services/mail_service.h"
#include "services/message_cache.h"
#include "services/sentences.h"
#include "ui/animations.h"
#include "ui/controls/buttons.h"
#include "ui/controls/text_field.h"
#include "ui/navigation/bottom_sheet.h"
#include "ui/navigation/dialog.h"
#include "ui/navigation/snack_bar.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace testsupport;
using namespace uitest;

namespace {

const QString kAlice = QStringLiteral("alice@rurido.test");
const QString kDave = QStringLiteral("dave@rurido.test");

ui::Dialog *openDialog(QWidget *window, const QString &title)
{
    ui::Dialog *found = nullptr;
    (void)QTest::qWaitFor([&] {
        for (ui::Dialog *d : window->findChildren<ui::Dialog *>()) {
            if (d->isOpen() && d->title() == title)
                found = d;
        }
        return found != nullptr;
    });
    return found;
}

QPushButton *visibleButton(QWidget *parent, const QString &text)
{
    for (QPushButton *b : parent->findChildren<QPushButton *>()) {
        if (b->text() == text && b->isVisible())
            return b;
    }
    return nullptr;
}

}  // namespace

class TestInboxOnServer : public QObject {
    Q_OBJECT

    TestServers _servers;
    FreshCaches _caches;
    FakeCredentialStore _credentials;
    std::unique_ptr<MessageCache> _cache;
    std::unique_ptr<MailProvider> _provider;
    std::unique_ptr<Window> _window;

    int onServer(const QString &user, const QString &folder)
    {
        const auto listed = _servers.list(user, folder);
        return listed ? int(listed->size()) : -1;
    }
    std::optional<mailproto::Folder> folderOf(const QString &email, const QString &path) const
    {
        for (const auto &f : _provider->mailboxesFor(email)) {
            if (f.path == path)
                return f;
        }
        return std::nullopt;
    }
    InboxScreen *openInbox()
    {
        _window = std::make_unique<Window>();
        _window->window->resize(1280, 800);
        auto *inbox = new InboxScreen(*_provider);
        _window->stack->replaceAll(inbox);
        return inbox;
    }
    // Dave's stored password is right again, and his sign-in is tried again: what a tap on
    // his row in the account list does. It ends with his inbox current.
    void retryDave()
    {
        _credentials.stored[1].password = _servers.user(kDave).password;
        _provider->switchAccount(kDave);
    }
    bool daveInboxShown() const
    {
        return _provider->currentEmail() == kDave && !_provider->isLoading() && _provider->messages().size() == 5;
    }

private Q_SLOTS:
    void initTestCase()
    {
        ui::setAnimationsEnabled(false);
        theme::applyAppTheme(*qApp, theme::buildAppTheme());
        InboxScreen::_updateCheckStarted = true;
        _servers = TestServers::load();
        QVERIFY2(_servers.isValid(), qPrintable(_servers.lastError()));
    }
    // Alice is signed in and shows her spam folder; Dave's stored password was wrong at
    // start, so his account waits for a retry.
    void init()
    {
        _servers.applyEnvironment();
        QVERIFY(_servers.reset(kAlice));
        QVERIFY(_servers.reset(kDave));
        QVERIFY(_servers.seed(kDave, "INBOX", 5, {.subjectPrefix = "Factura"}));
        QVERIFY(_servers.seed(kAlice, "Junk", 3, {.subjectPrefix = "Oferta"}));
        _credentials.stored = {{kAlice, _servers.user(kAlice).password}, {kDave, QStringLiteral("no-es-esta")}};
        _cache = _caches.next();
        _provider = std::make_unique<MailProvider>([] { return std::make_shared<MailService>(); }, *_cache,
                                                   _credentials);
        await(_provider->restoreSession());
        QCOMPARE(_provider->currentEmail(), std::optional<QString>(kAlice));
        QVERIFY(_provider->failedAccounts().contains(kDave));
        const auto junk = folderOf(kAlice, "Junk");
        QVERIFY(junk);
        await(_provider->loadFolder(*junk));
        QCOMPARE(_provider->messages().size(), 3);
    }
    void cleanup()
    {
        _window.reset();
        flushDeletes();
        if (!waitForLiveSessions(*_provider))
            qWarning("the polling connections did not start");
        await(_provider->logout());
        _provider.reset();
        _cache.reset();
    }

    // "Borrar todo" answers for the folder that was on screen when asked: when Dave's inbox
    // came on screen meanwhile, nothing is deleted anywhere and the user is told; asked
    // again over the spam folder, it empties that folder alone.
    void emptyingSpamActsOnlyOnTheFolderAsked()
    {
        InboxScreen *inbox = openInbox();
        QTRY_VERIFY(inbox->emptySpamButton()->isVisible());

        retryDave();
        inbox->emptySpamButton()->click();
        ui::Dialog *dialog = openDialog(_window->window.get(), "¿Vaciar spam?");
        QVERIFY(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(daveInboxShown(), 15000);
        QVERIFY(dialog->isOpen());
        const QPointer<ui::Dialog> asked(dialog);
        dialog->button("Borrar todo")->click();
        QTRY_COMPARE(ui::SnackBar::forWindow(inbox)->text(), sentences::kEmptyFolderChanged);
        QTRY_VERIFY_WITH_TIMEOUT(!_provider->isLoading(), 15000);
        QCOMPARE(onServer(kDave, "INBOX"), 5);
        QCOMPARE(onServer(kAlice, "Junk"), 3);
        QCOMPARE(await(_cache->loadAll(kDave, "INBOX")).size(), 5);
        QCOMPARE(_provider->messages().size(), 5);

        // Back on Alice's spam, the same question empties it, and only it.
        await(_provider->switchAccount(kAlice));
        await(_provider->loadFolder(*folderOf(kAlice, "Junk")));
        QTRY_VERIFY(inbox->emptySpamButton()->isVisible());
        inbox->emptySpamButton()->click();
        dialog = openDialog(_window->window.get(), "¿Vaciar spam?");
        QVERIFY(dialog);
        dialog->button("Borrar todo")->click();
        QTRY_VERIFY_WITH_TIMEOUT(_provider->messages().isEmpty() && !_provider->isLoading(), 15000);
        QCOMPARE(onServer(kAlice, "Junk"), 0);
        QCOMPARE(onServer(kDave, "INBOX"), 5);
        QCOMPARE(await(_cache->loadAll(kAlice, "Junk")).size(), 0);
    }

    // A new chat is with the account that was current when the dialog opened.
    void newChatStaysWithTheAccountAsked()
    {
        InboxScreen *inbox = openInbox();
        inbox->floatingAction()->click();
        ui::BottomSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = _window->window->findChild<ui::BottomSheet *>()) && sheet->isVisible());
        visibleButton(sheet, "Chat nuevo (prueba)")->click();
        ui::Dialog *dialog = openDialog(_window->window.get(), "Nuevo chat");
        QVERIFY(dialog);

        retryDave();
        QTRY_VERIFY_WITH_TIMEOUT(daveInboxShown(), 15000);
        const auto fields = dialog->findChildren<ui::TextField *>();
        QCOMPARE(fields.size(), 2);
        fields[0]->setText("bob@rurido.test");
        dialog->button("Empezar")->click();
        ChatViewScreen *chat = nullptr;
        QTRY_VERIFY((chat = qobject_cast<ChatViewScreen *>(_window->stack->currentPage())));
        QCOMPARE(chat->accountEmail(), kAlice);
        QCOMPARE(chat->contactEmail(), QString("bob@rurido.test"));
        // Its read of the conversation ends before the accounts sign out.
        QTRY_VERIFY_WITH_TIMEOUT(!chat->isLoading(), 15000);
    }

    // What the new-message sheet opens is for the account that was on screen when it
    // opened, even when a retry shows another account's inbox before the choice.
    void newMessageSheetKeepsTheAccountAsked_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::newRow("message") << "Correo normal";
        QTest::newRow("chat") << "Chat nuevo (prueba)";
    }
    void newMessageSheetKeepsTheAccountAsked()
    {
        QFETCH(QString, choice);
        InboxScreen *inbox = openInbox();
        inbox->floatingAction()->click();
        ui::BottomSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = _window->window->findChild<ui::BottomSheet *>()) && sheet->isVisible());
        retryDave();
        QTRY_VERIFY_WITH_TIMEOUT(daveInboxShown(), 15000);
        QVERIFY(sheet->isVisible());
        visibleButton(sheet, choice)->click();

        if (choice == "Correo normal") {
            ComposeScreen *compose = nullptr;
            QTRY_VERIFY((compose = qobject_cast<ComposeScreen *>(_window->stack->currentPage())));
            QCOMPARE(compose->accountEmail(), std::optional<QString>(kAlice));
            QCOMPARE(compose->fromLine()->text(), "De: " + kAlice);
            QTRY_VERIFY(compose->isSignatureRead());
            return;
        }
        ui::Dialog *dialog = openDialog(_window->window.get(), "Nuevo chat");
        QVERIFY(dialog);
        dialog->findChildren<ui::TextField *>().value(0)->setText("bob@rurido.test");
        dialog->button("Empezar")->click();
        ChatViewScreen *chat = nullptr;
        QTRY_VERIFY((chat = qobject_cast<ChatViewScreen *>(_window->stack->currentPage())));
        QCOMPARE(chat->accountEmail(), kAlice);
        QTRY_VERIFY_WITH_TIMEOUT(!chat->isLoading(), 15000);
    }
};

QTEST_MAIN(TestInboxOnServer)
#include "test_inbox_on_server.moc"
