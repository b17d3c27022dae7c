// Rurido among the programs of a desktop session, on a private session bus: mailto: links
// open a filled new message (after the sign-in when there is no account), a second start
// hands its link to the first and ends.

#include "fake_credential_store.h"
#include "fake_mail_service.h"
#include "platform/single_instance.h"
#include "screens/compose_screen.h"
#include "screens/dorazazer.h"
#include "screens/inbox_screen.h"
#include "screens/login_screen.h"
#include "services/mail_provider.h"
#include "services/message_cache.h"
#include "ui/animations.h"
#include "ui/page_stack.h"

#include <QDBusConnection>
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
}  // namespace

class TestDesktopSession : public QObject {
    Q_OBJECT

    QTemporaryDir _tmp;
    int _run = 0;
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
        _cache = std::make_unique<MessageCache>([dir = _tmp.path() + QStringLiteral("/run%1").arg(++_run)] {
            return dir;
        });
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
};

QTEST_MAIN(TestDesktopSession)
#include "test_desktop_session.moc"
