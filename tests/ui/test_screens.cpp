// The start-up route, the sign-in form and the rail, as a user meets them (offscreen).

#include "async_test.h"
#include "fake_credential_store.h"
#include "fake_mail_service.h"
#include "provider_fixture.h"
#include "screens/mail/inbox_screen.h"
#include "screens/shell/app_rail.h"
#include "screens/shell/dorazazer.h"
#include "screens/shell/login_screen.h"
#include "screens/shell/splash_screen.h"
#include "services/mail_provider.h"
#include "services/mail_service.h"
#include "services/message_cache.h"
#include "test_servers.h"
#include "ui/animations.h"
#include "ui/controls/badge.h"
#include "ui/controls/text_field.h"
#include "ui/lists/list_roles.h"
#include "ui/lists/swipe_list.h"
#include "ui/navigation/page_stack.h"
#include "ui/navigation/snack_bar.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace testsupport;

namespace {
// The one account the fake server knows; init gives it the password "pa".
const QString kA = QStringLiteral("ana@rurido.test");

// Types text one key event per character (keyClicks asserts on non-ASCII text).
void typeInto(QLineEdit *field, const QString &text)
{
    // Focus comes first, so the key events reach this field and not whatever held focus before.
    field->setFocus();
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::KeyAction::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// The subjects the list shows.
QStringList listed(QListView *view)
{
    QStringList out;
    // Reads SubtitleRole from each row, in row order.
    for (int i = 0; i < view->model()->rowCount(); ++i)
        out << view->model()->index(i, 0).data(ui::SubtitleRole).toString();
    return out;
}

// Every text a user can read or hear on the widgets under `root`, with where it was found.
QStringList shownTexts(QWidget *root)
{
    QStringList out;
    // findChildren returns only descendants, so the root itself is added at the front.
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *w : widgets) {
        // Widgets hidden relative to root are skipped, but root is always kept, even when it is
        // not shown itself.
        if (!w->isVisibleTo(root) && w != root)
            continue;
        // Each text is prefixed with the widget's class name and a space, e.g. "QLabel Rurido".
        // This lets the check below tell the title label from a button or tooltip with the same
        // words.
        const QString where = QString::fromLatin1(w->metaObject()->className()) + ' ';
        // Tooltip, accessible name and accessible description are counted only when non-empty;
        // label, button, placeholder and field-label texts below are added even when empty.
        for (const QString &t : {w->toolTip(), w->accessibleName(), w->accessibleDescription()})
            if (!t.isEmpty())
                out << where + t;
        if (auto *label = qobject_cast<QLabel *>(w))
            out << where + label->text();
        if (auto *button = qobject_cast<QAbstractButton *>(w))
            out << where + button->text();
        if (auto *edit = qobject_cast<QLineEdit *>(w))
            out << where + edit->placeholderText();
        if (auto *field = qobject_cast<ui::TextField *>(w))
            out << where + field->label();
    }
    return out;
}

// The product's name stands for the product (the page's title label), never for the word
// "correo".
QStringList namingMailByTheProduct(const QStringList &texts)
{
    QStringList out;
    // Only the exact entry "QLabel Rurido" passes. A tooltip "QToolButton Rurido" or a label
    // "QLabel Rurido correo" is reported.
    for (const QString &t : texts)
        if (t.contains(QLatin1String("Rurido")) && t != QLatin1String("QLabel Rurido"))
            out << t;
    return out;
}
}  // namespace

class TestScreens : public QObject {
    Q_OBJECT
private:
    FreshCaches _caches;
    FakeMailServer _server;
    FakeCredentialStore _credentials;
    std::unique_ptr<MessageCache> _cache;
    MailProvider *_provider = nullptr;  // owned by the root
    std::unique_ptr<DorazaZer> _root;
    bool _realServers = false;

    // The factory reads _realServers when it is called, so a test that sets the flag before
    // startRoot gets real MailService objects. Ownership of the provider passes to the root, and
    // only a raw pointer to it is kept.
    void startRoot()
    {
        auto provider = std::make_unique<MailProvider>(
            [this]() -> std::shared_ptr<MailService> {
                if (_realServers)
                    return std::make_shared<MailService>();
                return std::make_shared<FakeMailService>(_server);
            },
            *_cache, _credentials);
        _provider = provider.get();
        _root = std::make_unique<DorazaZer>(std::move(provider));
        _root->show();
    }
    ui::Page *current() const { return _root->stack()->currentPage(); }
    template <typename Screen>
    Screen *waitFor()
    {
        // Polls for up to 10 s until the top page is a Screen. Returns nullptr on timeout, so the
        // caller's QVERIFY fails instead of dereferencing null.
        if (!QTest::qWaitFor([this] { return qobject_cast<Screen *>(current()) != nullptr; }, 10000))
            return nullptr;
        return qobject_cast<Screen *>(current());
    }

private Q_SLOTS:
    void initTestCase()
    {
        ui::setAnimationsEnabled(false);
        InboxScreen::_updateCheckStarted = true;  // no update check from these inboxes
    }
    void init()
    {
        // Each test gets a fresh cache from FreshCaches, so stored rows never carry over from one
        // test to the next.
        _cache = _caches.next();
        // The fake server is rebuilt with the standard folders and only kA known. Credentials are
        // emptied and made readable again, and the factory is set back to fakes.
        _server = FakeMailServer{};
        _server.folders = standardFolders();
        _server.passwords = {{kA, "pa"}};
        _credentials.stored.clear();
        _credentials.failReads = false;
        _realServers = false;
    }
    void cleanup()
    {
        // The short wait lets queued events run before the root is destroyed, and the provider and
        // its pages with it. The cache goes only after that, since the provider was built over it.
        QTest::qWait(50);
        _root.reset();
        _cache.reset();
    }

    void startWithNothingStoredOpensTheFirstSignInForm()
    {
        startRoot();
        QCOMPARE(_root->windowTitle(), QString("Rurido"));
        QVERIFY(qobject_cast<SplashScreen *>(current()));
        auto *login = waitFor<LoginScreen>();
        QVERIFY(login);
        QVERIFY(!login->addingAccount());
        QVERIFY(!login->hasTitleBar());
        QCOMPARE(_root->stack()->count(), 1);  // back never returns to the splash
    }

    void startWhereEveryStoredAccountFailsOpensTheInbox()
    {
        // The stored password differs from the server's "pa", so the automatic sign-in fails. The
        // inbox still opens, showing the no-account text rather than the form.
        _credentials.stored = {{kA, "wrong"}};
        startRoot();
        auto *inbox = waitFor<InboxScreen>();
        QVERIFY(inbox);
        QCOMPARE(_root->stack()->count(), 1);
        QTRY_VERIFY(inbox->emptyText()->isVisible());
        QCOMPARE(inbox->emptyText()->text(), MailProvider::kNoAccountConnected);
        QTest::keyClick(_root.get(), Qt::Key_Escape);  // the back action has nowhere to go
        QCOMPARE(current(), inbox);
    }

    void unreadableStoredAccountsOpenTheSignInFormWithTheReason()
    {
        // Reading stored credentials fails, so the route falls back to the sign-in form, which
        // shows a non-empty reason.
        _credentials.failReads = true;
        startRoot();
        auto *login = waitFor<LoginScreen>();
        QVERIFY(login);
        QTRY_VERIFY(login->errorBox()->isVisible());
        QVERIFY(!login->errorBox()->text().isEmpty());
    }

    void validation_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("emailError");
        QTest::addColumn<bool>("passwordError");
        // Each row gives the typed address, the typed password, and whether each field's message
        // should show. A password of blanks only counts as given.
        QTest::newRow("both empty") << "" << "" << true << true;
        QTest::newRow("no at sign") << "ana.rurido.test" << "pa" << true << false;
        QTest::newRow("no password") << "ana@rurido.test" << "" << false << true;
        QTest::newRow("blanks-only password is valid") << "ana@rurido.test" << "   " << false << false;
    }
    void validation()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(bool, emailError);
        QFETCH(bool, passwordError);
        startRoot();
        auto *login = waitFor<LoginScreen>();
        QVERIFY(login);
        typeInto(login->emailField(), email);
        QVERIFY(login->emailError()->isHidden());  // nothing is checked while typing
        typeInto(login->passwordField(), password);
        QTest::mouseClick(login->submitButton(), Qt::LeftButton);
        QCOMPARE(login->emailError()->isVisible(), emailError);
        QCOMPARE(login->passwordError()->isVisible(), passwordError);
        if (emailError)
            QCOMPARE(login->emailError()->text(), QString("Escribe un correo válido"));
        if (passwordError)
            QCOMPARE(login->passwordError()->text(), QString("Escribe tu contraseña"));
        // The fake server logs "<address> connect" for each attempt, and the trimmed address is
        // looked up. A connection must happen exactly when both fields pass.
        const bool sent = _server.log.contains(email.trimmed() + " connect");
        QCOMPARE(sent, !emailError && !passwordError);
    }

    void signInTrimsTheAddressShowsProgressAndOpensTheInbox()
    {
        // One INBOX message is ready for the first fetch after sign-in.
        _server.add(kA, "INBOX", "Bienvenida", 1'700'000'000'000);
        startRoot();
        auto *login = waitFor<LoginScreen>();
        QVERIFY(login);
        // Blanks on both sides of the address; the stored credential checked below must hold the
        // bare address.
        typeInto(login->emailField(), "  " + kA + " ");
        typeInto(login->passwordField(), "pa");
        QTest::keyClick(login->passwordField(), Qt::Key_Return);  // Enter submits
        // These checks run synchronously right after Enter. The status is connecting, and the
        // button is disabled and without text, before the fake service answers.
        QCOMPARE(_provider->status(), SessionStatus::connecting);
        QVERIFY(!login->submitButton()->isEnabled());
        QVERIFY(login->submitButton()->text().isEmpty());
        auto *inbox = waitFor<InboxScreen>();
        QVERIFY(inbox);
        // value(0) gives a default entry on an empty list, so a missing credential makes this
        // compare fail rather than crash.
        QCOMPARE(_credentials.stored.value(0).email, kA);
        QTRY_COMPARE(listed(inbox->messageList()), QStringList({"Bienvenida"}));
        QCOMPARE(_root->stack()->count(), 1);
    }

    void signingOutLeavesNoWayBack()
    {
        _credentials.stored = {{kA, "pa"}};
        startRoot();
        auto *inbox = waitFor<InboxScreen>();
        QVERIFY(inbox);
        // The stack first holds a second page, then drops back to the inbox; after sign-out only
        // the form remains.
        _root->stack()->push(new ui::Page);
        _root->stack()->pop();
        QCOMPARE(current(), inbox);
        inbox->logoutButton()->click();
        auto *login = waitFor<LoginScreen>();
        QVERIFY(login);
        QCOMPARE(_root->stack()->count(), 1);
        QVERIFY(!login->addingAccount());
        // Signing out also empties the stored credentials, so a restart would not sign in again.
        QVERIFY(_credentials.stored.isEmpty());
        QTest::keyClick(_root.get(), Qt::Key_Escape);
        QCOMPARE(current(), login);

        // And in again from that form.
        typeInto(login->emailField(), kA);
        typeInto(login->passwordField(), "pa");
        QTest::mouseClick(login->submitButton(), Qt::LeftButton);
        QVERIFY(waitFor<InboxScreen>());
        QCOMPARE(_root->stack()->count(), 1);
    }

    void addAccountFormClosesOnSuccess()
    {
        // A second account on the fake server; the first is stored, so it signs in at start.
        _server.passwords.insert("beto@rurido.test", "pb");
        _credentials.stored = {{kA, "pa"}};
        startRoot();
        auto *inbox = waitFor<InboxScreen>();
        QVERIFY(inbox);
        // Passing true makes the add-account variant. It is pushed above the inbox and has a title
        // bar.
        auto *adding = new LoginScreen(*_provider, true);
        _root->stack()->push(adding);
        QCOMPARE(adding->title(), QString("Agregar cuenta"));
        QVERIFY(adding->hasTitleBar());
        typeInto(adding->emailField(), "beto@rurido.test");
        typeInto(adding->passwordField(), "pb");
        QTest::mouseClick(adding->submitButton(), Qt::LeftButton);
        // On success the form pops itself back to the inbox, and the new account becomes the
        // current one.
        QTRY_COMPARE(current(), inbox);
        QCOMPARE(_provider->currentEmail(), std::optional<QString>("beto@rurido.test"));
    }

    // The fields' messages and the error box open below what the user is looking at: the
    // form itself does not move, at a tall window or a low one.
    void signInFormStaysPutWhenErrorsShow_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("tall") << QSize(1280, 800);
        QTest::newRow("low") << QSize(600, 560);
    }
    void signInFormStaysPutWhenErrorsShow()
    {
        QFETCH(QSize, size);
        startRoot();
        _root->resize(size);
        auto *login = waitFor<LoginScreen>();
        QVERIFY(login);
        // Three rounds of posted layout requests and events, so nested layouts that re-request
        // layout after a change have settled before positions are read.
        const auto settle = [] {
            for (int i = 0; i < 3; ++i) {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                QCoreApplication::processEvents();
            }
        };
        const auto where = [login] {
            // Both inputs' rectangles in the form's own coordinates, so only movement inside the
            // form counts, not window placement.
            return QList<QRect>{QRect(login->emailInput()->mapTo(login, QPoint()), login->emailInput()->size()),
                                QRect(login->passwordInput()->mapTo(login, QPoint()), login->passwordInput()->size())};
        };
        settle();
        const QList<QRect> resting = where();

        QTest::mouseClick(login->submitButton(), Qt::LeftButton);  // both fields empty
        QVERIFY(login->emailError()->isVisible() && login->passwordError()->isVisible());
        settle();
        // Each field grows by its message, downwards: the first stays, the second moves by
        // the first one's message only.
        QCOMPARE(where().first().topLeft(), resting.first().topLeft());
        // If the email message is, say, 18 px tall, the password input's top must sit exactly 18
        // px lower than at rest.
        QCOMPARE(where().last().topLeft(), resting.last().topLeft() + QPoint(0, login->emailError()->height()));

        typeInto(login->emailField(), kA);
        typeInto(login->passwordField(), "mal");
        QTest::mouseClick(login->submitButton(), Qt::LeftButton);
        // The fake refuses "mal" asynchronously: the field messages are gone and the error box
        // appears instead.
        QTRY_VERIFY(login->errorBox()->isVisible());
        settle();
        // With the error box open below the fields, both inputs are back exactly at their resting
        // rectangles.
        QCOMPARE(where(), resting);
        // Below the password, above "Entrar".
        QVERIFY(login->errorBox()->mapTo(login, QPoint()).y() >= resting.last().bottom());
        QVERIFY(login->submitButton()->mapTo(login, QPoint()).y() >= login->errorBox()->mapTo(login, QPoint()).y()
                                                                          + login->errorBox()->height());
    }

    // The product's name is the window's and the mail screens' title; elsewhere the word is
    // "correo": the sign-in form and the rail.
    void mailIsCalledCorreoOutsideTheProductsName()
    {
        startRoot();
        auto *login = waitFor<LoginScreen>();
        QVERIFY(login);
        // The form must carry the field label "Correo electrónico", and no text naming the
        // product.
        QVERIFY(shownTexts(login).join('\n').contains("Correo electrónico"));
        QCOMPARE(namingMailByTheProduct(shownTexts(login)), QStringList());
        typeInto(login->emailField(), kA);
        typeInto(login->passwordField(), "pa");
        QTest::keyClick(login->passwordField(), Qt::Key_Return);
        auto *inbox = waitFor<InboxScreen>();
        QVERIFY(inbox);
        // The rail shows only at a wide window; at 600 px wide it hides, as the rail test checks.
        _root->resize(1280, 800);
        QTRY_VERIFY(inbox->rail()->isVisible());
        QCOMPARE(namingMailByTheProduct(shownTexts(_root.get())), QStringList());
        QVERIFY(inbox->rail()->buttonFor("Correo"));
    }

    void railBadgeTooltipsAndComingSoon()
    {
        _credentials.stored = {{kA, "pa"}};
        startRoot();
        auto *inbox = waitFor<InboxScreen>();
        QVERIFY(inbox);
        _root->resize(1280, 800);
        QTRY_VERIFY(inbox->rail()->isVisible());
        AppRail *rail = inbox->rail();
        // Six rail entries. "Contactos" is marked as coming soon in both its tooltip and its
        // accessible name, so a screen reader hears the mark too.
        QCOMPARE(AppRail::items().size(), 6);
        QCOMPARE(rail->buttonFor("Contactos")->toolTip(), QString("Contactos (próximamente)"));
        QCOMPARE(rail->buttonFor("Contactos")->accessibleName(), QString("Contactos (próximamente)"));
        QCOMPARE(rail->buttonFor("Notas")->toolTip(), QString("Notas"));
        // Badge text for each count: 0 gives an empty text, up to 99 the number itself, and 100 or
        // more the capped "99+".
        for (auto [count, text] : {std::pair{0, ""}, {7, "7"}, {99, "99"}, {100, "99+"}, {250, "99+"}})
            QCOMPARE(ui::Badge::textFor(count), QString(text));

        // An entry not yet available shows a 2 s snack bar and leaves the page as it is. "Correo"
        // keeps the same inbox.
        QTest::mouseClick(rail->buttonFor("Tareas"), Qt::LeftButton);
        auto *snack = ui::SnackBar::forWindow(_root.get());
        QVERIFY(snack->isShowing());
        QCOMPARE(snack->text(), QString("Tareas: próximamente"));
        QCOMPARE(snack->duration(), std::chrono::milliseconds(2000));
        QCOMPARE(current(), inbox);  // nothing else changes
        QTest::mouseClick(rail->buttonFor("Correo"), Qt::LeftButton);
        QCOMPARE(current(), inbox);

        _root->resize(600, 800);
        QTRY_VERIFY(!inbox->rail()->isVisible());
    }

    // The real servers: a wrong password's sentence in the error box, and the way back.
    void wrongPasswordAgainstTheServerShowsItsSentence()
    {
        // Needs the real servers. The environment is applied before startRoot, and _realServers
        // makes the factory build a MailService.
        const auto servers = TestServers::load();
        QVERIFY2(servers.isValid(), qPrintable(servers.lastError()));
        servers.applyEnvironment();
        _realServers = true;
        startRoot();
        auto *login = waitFor<LoginScreen>();
        QVERIFY(login);
        typeInto(login->emailField(), "alice@rurido.test");
        typeInto(login->passwordField(), "no es");
        QTest::mouseClick(login->submitButton(), Qt::LeftButton);
        // Right after the click the box stays hidden while the attempt runs; the real server's
        // refusal may take up to 20 s to arrive.
        QVERIFY(login->errorBox()->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(login->errorBox()->isVisible(), 20000);
        QCOMPARE(login->errorBox()->text(),
                 QString("No se pudo conectar a mail.rurido.test. Revisa el correo y la contraseña, o que el "
                         "servidor de correo de ese dominio sea mail.rurido.test."));
        // After the failure the button is usable again for a retry.
        QVERIFY(login->submitButton()->isEnabled());

        // The field is cleared first, because typeInto appends to what is already there.
        login->passwordField()->clear();
        typeInto(login->passwordField(), servers.user("alice@rurido.test").password);
        QTest::mouseClick(login->submitButton(), Qt::LeftButton);
        QVERIFY(login->errorBox()->isHidden());  // hidden while connecting
        QVERIFY(waitFor<InboxScreen>());
    }
};

QTEST_MAIN(TestScreens)
#include "test_screens.moc"
