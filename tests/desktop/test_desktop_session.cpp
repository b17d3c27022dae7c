// Rurido among the programs of a desktop session, on a private session bus: mailto: links
// open a filled new message (after the sign-in when there is no account), a second start
// hands its link to the first and ends, and a click on a new-mail notification opens the
// message in its account.

#include "async_test.h"
#include "fake_credential_store.h"
#include "fake_mail_service.h"
#include "platform/single_instance.h"
#include "provider_fixture.h"
#include "screens/compose/compose_screen.h"
#include "screens/mail/inbox_screen.h"
#include "screens/mail/message_detail_view.h"
#include "screens/shell/dorazazer.h"
#include "screens/shell/login_screen.h"
#include "services/mail_provider.h"
#include "services/message_cache.h"
#include "services/notification_service.h"
#include "ui/animations.h"
#include "ui/navigation/page_stack.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace testsupport;

namespace {

const QString kAlice = QStringLiteral("alice@rurido.test");
const QString kBob = QStringLiteral("bob@rurido.test");
const QString kDaemonBus = QStringLiteral("fake-notification-daemon");

// The desktop's notification daemon, on a bus connection of its own as it would be.
class FakeNotificationDaemon : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        QString summary;
        QStringList actions;
        QVariantMap hints;
    };
    QList<Shown> shown;  // index + 1 is the id

    // A click on a notification, or on one of its buttons.
    void invoke(uint id, const QString &action)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << action;
        QDBusConnection(kDaemonBus).send(signal);
    }

public Q_SLOTS:
    Q_SCRIPTABLE QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("actions")}; }
    Q_SCRIPTABLE uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &,
                             const QStringList &actions, const QVariantMap &hints, int)
    {
        shown.append({summary, actions, hints});
        return uint(shown.size());
    }
};

}  // namespace

class TestDesktopSession : public QObject {
    Q_OBJECT

    FreshCaches _caches;
    FakeMailServer _server;
    FakeCredentialStore _credentials;
    std::unique_ptr<MessageCache> _cache;
    MailProvider *_provider = nullptr;  // owned by the root
    std::unique_ptr<DorazaZer> _root;

    void startRoot()
    {
        auto provider = std::make_unique<MailProvider>(
            [this]() -> std::shared_ptr<MailService> { return std::make_shared<FakeMailService>(_server); }, *_cache,
            _credentials);
        _provider = provider.get();
        _root = std::make_unique<DorazaZer>(std::move(provider));
        _root->show();
    }
    ui::Page *current() const { return _root->stack()->currentPage(); }
    template <typename Screen>
    Screen *waitFor()
    {
        if (!QTest::qWaitFor([this] { return qobject_cast<Screen *>(current()) != nullptr; }, 10000))
            return nullptr;
        return qobject_cast<Screen *>(current());
    }
    static QStringList fieldsOf(ComposeScreen *compose)
    {
        return {compose->toField()->text(), compose->subjectField()->text(), compose->bodyField()->toPlainText()};
    }

private Q_SLOTS:
    void initTestCase()
    {
        ui::setAnimationsEnabled(false);
        InboxScreen::_updateCheckStarted = true;  // no update check over the network
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run inside a private session bus");
    }
    void init()
    {
        _cache = _caches.next();
        _server = FakeMailServer{};
        _server.folders = standardFolders();
        _server.passwords = {{kAlice, "pa"}, {kBob, "pb"}};
        _credentials.stored.clear();
    }
    void cleanup()
    {
        _root.reset();
        _provider = nullptr;
    }

    // No account: the link waits behind the sign-in form, and compose opens on the inbox
    // once signed in. Signed in: it opens at once, over whatever is shown.
    void mailtoOpensComposeAfterSignIn()
    {
        startRoot();
        auto *login = waitFor<LoginScreen>();
        QVERIFY(login);
        _root->act({QStringLiteral("--algo"), QStringLiteral("mailto:ana@example.com?subject=Hola&body=Qu%C3%A9%20tal")});
        QTest::qWait(50);
        QCOMPARE(current(), login);

        QTest::keyClicks(login->emailField(), kAlice);
        QTest::keyClicks(login->passwordField(), QStringLiteral("pa"));
        QTest::mouseClick(login->submitButton(), Qt::LeftButton);
        auto *compose = waitFor<ComposeScreen>();
        QVERIFY(compose);
        QCOMPARE(fieldsOf(compose), QStringList({"ana@example.com", "Hola", QStringLiteral("Qué tal")}));
        // Back from it is the inbox, not the sign-in form.
        QVERIFY(qobject_cast<InboxScreen *>(_root->stack()->pageAt(_root->stack()->count() - 2)));

        _root->act({QStringLiteral("mailto:luis@example.com,eva@example.com")});
        auto *second = waitFor<ComposeScreen>();
        QVERIFY(second && second != compose);
        QCOMPARE(fieldsOf(second), QStringList({"luis@example.com, eva@example.com", "", ""}));
        // Arguments without a link open nothing.
        const int pages = _root->stack()->count();
        _root->act({QStringLiteral("https://example.com")});
        QTest::qWait(50);
        QCOMPARE(_root->stack()->count(), pages);
    }

    // A second start of the real program hands its link to this one over the bus and ends
    // with 0; a start without arguments only asks for the window.
    void secondStartHandsOverAndEnds()
    {
        _credentials.stored.append({kAlice, QStringLiteral("pa")});
        startRoot();
        QVERIFY(waitFor<InboxScreen>());
        platform::SingleInstance first(QStringLiteral(RURIDO_APP_ID));
        QVERIFY(!first.handOver({}));
        QVERIFY(first.ownsName());
        QSignalSpy received(&first, &platform::SingleInstance::received);
        connect(&first, &platform::SingleInstance::received, _root.get(), &DorazaZer::act);

        const auto start = [](const QStringList &arguments) {
            auto process = std::make_unique<QProcess>();
            process->setProcessChannelMode(QProcess::ForwardedChannels);
            process->start(QStringLiteral(RURIDO_BINARY), arguments);
            return process;
        };
        // The event loop runs while the second start waits, so that this one can answer it.
        const auto ended = [](QProcess &process) {
            return QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 20000)
                   && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        };
        auto linked = start({QStringLiteral("mailto:ana@example.com?subject=Desde%20el%20navegador")});
        QVERIFY(ended(*linked));
        auto *compose = waitFor<ComposeScreen>();
        QVERIFY(compose);
        QCOMPARE(fieldsOf(compose), QStringList({"ana@example.com", "Desde el navegador", ""}));

        auto bare = start({});
        QVERIFY(ended(*bare));
        QTRY_COMPARE(received.size(), 2);
        QCOMPARE(received.at(1).at(0).toStringList(), QStringList());
        QCOMPARE(current(), compose);
    }

    // Without a session bus every start is the first.
    void withoutABusEachStartRuns()
    {
        QDBusConnection nowhere = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                                QStringLiteral("nowhere"));
        QVERIFY(!nowhere.isConnected());
        platform::SingleInstance instance(QStringLiteral(RURIDO_APP_ID), nowhere);
        QVERIFY(!instance.handOver({QStringLiteral("mailto:a@x.test")}));
        QVERIFY(!instance.ownsName());
        QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
    }

    // A click on the notification of a message of the other account switches to that
    // account and opens the message; a button or an unknown notification does nothing.
    void notificationClickOpensTheMessage()
    {
        QDBusConnection daemonBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kDaemonBus);
        FakeNotificationDaemon daemon;
        QVERIFY(daemonBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &daemon,
                                         QDBusConnection::ExportScriptableSlots));
        QVERIFY(daemonBus.registerService(QStringLiteral("org.freedesktop.Notifications")));
        NotificationService &notifications = NotificationService::instance();
        await(notifications.init());
        QVERIFY(notifications.initialized());

        _credentials.stored = {{kAlice, QStringLiteral("pa")}, {kBob, QStringLiteral("pb")}};
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const qint64 uid = *_server.add(kAlice, QStringLiteral("INBOX"), QStringLiteral("Reunión del lunes"), now).uid;
        startRoot();
        _root->resize(1280, 800);
        auto *inbox = waitFor<InboxScreen>();
        QVERIFY(inbox);
        await(_provider->switchAccount(kBob));
        QCOMPARE(_provider->currentEmail(), kBob);

        // The record new mail brings, not the list's own.
        auto message = std::make_shared<CachedMessage>();
        message->accountEmail = kAlice;
        message->mailboxPath = QStringLiteral("INBOX");
        message->uid = uid;
        message->fromEmail = QStringLiteral("ana@x.es");
        message->subject = QStringLiteral("Reunión del lunes");
        message->dateMillis = now;
        await(notifications.showNewMail(message));
        QTRY_COMPARE(daemon.shown.size(), 1);
        QCOMPARE(daemon.shown[0].actions.mid(0, 1), QStringList{"default"});
        QCOMPARE(daemon.shown[0].hints.value("desktop-entry").toString(), QString(RURIDO_APP_ID));

        // Wide: the other account's inbox, the message in its reading pane.
        daemon.invoke(42, QStringLiteral("default"));  // not one of ours
        daemon.invoke(1, QStringLiteral("otra"));
        daemon.invoke(1, QStringLiteral("default"));
        QTRY_VERIFY(inbox->paneView() && inbox->paneView()->message()->uid == uid);
        QCOMPARE(_provider->currentEmail(), kAlice);
        QCOMPARE(current(), inbox);

        // Narrow: the message screen.
        _root->resize(600, 800);
        QTRY_VERIFY(!inbox->isWide());
        await(notifications.showNewMail(message));
        QTRY_COMPARE(daemon.shown.size(), 2);
        daemon.invoke(2, QStringLiteral("default"));
        auto *screen = waitFor<MessageScreen>();
        QVERIFY(screen);
        QCOMPARE(screen->view()->message()->subject, message->subject);

        daemonBus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        QDBusConnection::disconnectFromBus(kDaemonBus);
    }
};

QTEST_MAIN(TestDesktopSession)
#include "test_desktop_session.moc"
