// A rule made on the rules screen acts on mail that arrives on the real server: the whole
// way from the dialog through the provider, the store and the polling connection to the
// private Dovecot and SMTPS servers.

#include "ui_fixture.h"

#include "async_test.h"
#include "fake_credential_store.h"
#include "screens/organiser/rules_screen.h"
#include "services/mail_provider.h"
#include "services/mail_service.h"
#include "services/message_cache.h"
#include "test_servers.h"
#include "ui/animations.h"
#include "ui/controls/text_field.h"
#include "ui/lists/list_roles.h"
#include "ui/lists/swipe_list.h"
#include "ui/navigation/dialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace testsupport;

namespace {

const QString kAlice = QStringLiteral("alice@rurido.test");

// Builds a raw message from `from` to kAlice with the current time as its Date. The Message-ID is
// the current epoch milliseconds, so two messages built in different milliseconds get different
// IDs.
QByteArray mailFrom(const QString &from, const QString &subject)
{
    return QStringLiteral("From: %1\r\nTo: %2\r\nSubject: %3\r\nDate: %4\r\nMessage-ID: <%5@tiendaonline.com>\r\n\r\n"
                          "Cuerpo.\r\n")
        .arg(from, kAlice, subject, QDateTime::currentDateTime().toString(Qt::RFC2822Date),
             QString::number(QDateTime::currentMSecsSinceEpoch()))
        .toUtf8();
}

// Subjects of the messages in `folder` on the server. When the listing is absent, the list comes
// back empty, so the QTRY checks below keep retrying instead of failing on a folder the server has
// not yet listed.
QStringList subjectsIn(TestServers &servers, const QString &folder)
{
    QStringList out;
    if (const auto listed = servers.list(kAlice, folder)) {
        for (const auto &m : *listed)
            out << m.subject;
    }
    return out;
}

}  // namespace

class TestRulesOnServer : public QObject {
    Q_OBJECT
private:
    // Loaded once in initTestCase and reset for the account at the start of the test.
    TestServers _servers;
    QTemporaryDir _tmp;
    FakeCredentialStore _credentials;

private Q_SLOTS:
    void initTestCase()
    {
        ui::setAnimationsEnabled(false);
        _servers = TestServers::load();
        // Nothing below can run without valid servers; the failure message carries the reason they
        // could not be loaded.
        QVERIFY2(_servers.isValid(), qPrintable(_servers.lastError()));
        _servers.applyEnvironment();
    }

    void createdMoveRuleMovesArrivingMail()
    {
        QVERIFY(_servers.reset(kAlice));
        // An empty inbox's first arrival is only learnt, never reported: start with mail.
        QVERIFY(_servers.seed(kAlice, "INBOX", 1));
        MessageCache cache([dir = _tmp.path()] { return dir; });
        // The factory makes a real MailService, so login and polling both go to the servers that
        // applyEnvironment pointed the process at.
        MailProvider provider([] { return std::make_shared<MailService>(); }, cache, _credentials);
        QVERIFY(await(provider.login(kAlice, _servers.user(kAlice).password)));

        uitest::Window window;
        auto *screen = new RulesScreen(provider, kAlice);
        window.stack->push(screen);
        QTest::mouseClick(screen->floatingAction(), Qt::LeftButton);
        // The rule dialog is found as a child of the window, not of the screen that opened it.
        ui::Dialog *dialog = window.window->findChild<ui::Dialog *>();
        QVERIFY(dialog && dialog->isOpen());
        QTest::keyClicks(dialog->findChild<ui::TextField *>("ruleValue")->lineEdit(), "ofertas@tiendaonline.com");
        auto *target = dialog->findChild<QComboBox *>("ruleTarget");
        // findText gives -1 when no target is named "Archivo"; the next check catches that before
        // the rule is created.
        target->setCurrentIndex(target->findText("Archivo"));
        QVERIFY(target->currentIndex() >= 0);
        QTest::mouseClick(dialog->button("Crear"), Qt::LeftButton);
        // Rule creation goes through the store asynchronously, so the row appears only once the
        // store answers.
        QTRY_COMPARE(screen->list()->model()->rowCount(), 1);
        QCOMPARE(screen->list()->model()->index(0, 0).data(ui::SubtitleRole).toString(), QString("Mover a Archivo"));
        // The rule is also in the store for the account, not only in the screen's list.
        QCOMPARE(await(cache.loadRules(kAlice)).size(), 1);

        // Polling has learnt the newest UID once its connection is up.
        QTRY_VERIFY_WITH_TIMEOUT(provider.sessionFor(kAlice)->liveService, 20000);
        // A short margin after the connection appears, before the first delivery.
        QTest::qWait(500);
        QVERIFY(_servers.deliver(kAlice, mailFrom("Tienda Online <ofertas@tiendaonline.com>", "Rebajas de invierno")));
        QVERIFY(_servers.deliver(kAlice, mailFrom("Eva <eva@otro.test>", "Cena el viernes")));
        // Only the first message comes from the rule's sender; the second one has another sender
        // and must stay in INBOX.
        QTRY_VERIFY_WITH_TIMEOUT(subjectsIn(_servers, "Archive").contains("Rebajas de invierno"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(subjectsIn(_servers, "INBOX").contains("Cena el viernes"), 30000);
        // These negative checks run only after both arrivals have been seen, so a copy left behind
        // in the other folder would be caught.
        QVERIFY(!subjectsIn(_servers, "INBOX").contains("Rebajas de invierno"));
        QVERIFY(!subjectsIn(_servers, "Archive").contains("Cena el viernes"));

        // Deleting the rule through its row's button leaves later mail where it lands.
        screen->list()->pressRowButton(screen->list()->model()->index(0, 0));
        QTRY_COMPARE(screen->list()->model()->rowCount(), 0);
        QCOMPARE(await(cache.loadRules(kAlice)).size(), 0);

        // The screen is popped and its deferred deletion run while the provider still exists; the
        // wait lets pending work finish before logout.
        window.stack->pop();
        uitest::flushDeletes();
        QTest::qWait(500);
        await(provider.logout());
    }
};

QTEST_MAIN(TestRulesOnServer)
#include "test_rules_on_server.moc"
