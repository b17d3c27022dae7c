// The new-mail notification against a notification service on a private session bus.

#include "async_test.h"
#include "services/notification_service.h"

#include <QDBusConnection>
#include <QtTest>

using testsupport::await;

// Stands in for the desktop's notification daemon.
class FakeNotificationDaemon : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QList<QStringList> shown;  // (app name, summary, body)
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("body-markup")};

public Q_SLOTS:
    Q_SCRIPTABLE QStringList GetCapabilities() { return capabilities; }
    Q_SCRIPTABLE uint Notify(const QString &appName, uint, const QString &, const QString &summary,
                             const QString &body, const QStringList &, const QVariantMap &, int)
    {
        shown.append({appName, summary, body});
        return uint(shown.size());
    }
};

class TestNotificationService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void showsNothingWithoutADaemonThenAnnouncesNewMail()
    {
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        NotificationService service;
        await(service.init());
        QVERIFY(!service.initialized());

        auto message = std::make_shared<CachedMessage>();
        message->fromName = QStringLiteral("Ana Pérez");
        message->fromEmail = QStringLiteral("ana@x.es");
        message->subject = QStringLiteral("Reunión del lunes");
        await(service.showNewMail(message));  // nothing to do, nothing fails

        FakeNotificationDaemon daemon;
        QVERIFY(QDBusConnection::sessionBus().registerObject("/org/freedesktop/Notifications", &daemon,
                                                             QDBusConnection::ExportScriptableSlots));
        QVERIFY(QDBusConnection::sessionBus().registerService("org.freedesktop.Notifications"));
        await(service.init());
        QVERIFY(service.initialized());
        await(service.showNewMail(message));
        auto anonymous = std::make_shared<CachedMessage>(*message);
        anonymous->fromName.clear();
        await(service.showNewMail(anonymous));
        QTRY_COMPARE(daemon.shown.size(), 2);
        QCOMPARE(daemon.shown[0], QStringList({"Rurido", "Ana Pérez", "Reunión del lunes"}));
        QCOMPARE(daemon.shown[1][1], QString("ana@x.es"));

        // The body is markup to a daemon that says so: a subject is shown as text, never
        // read as tags (an image tag would make the daemon fetch it).
        auto hostile = std::make_shared<CachedMessage>(*message);
        hostile->fromName = QStringLiteral("<b>Banco</b>");
        hostile->subject = QStringLiteral("<img src=\"http://rastreo.example/p.png\"> Ofertas & más");
        await(service.showNewMail(hostile));
        QTRY_COMPARE(daemon.shown.size(), 3);
        QCOMPARE(daemon.shown[2][1], QString("<b>Banco</b>"));  // the summary is plain text
        QCOMPARE(daemon.shown[2][2],
                 QString("&lt;img src=&quot;http://rastreo.example/p.png&quot;&gt; Ofertas &amp; más"));
        // A daemon without markup shows the body as it is.
        daemon.capabilities = {QStringLiteral("body")};
        await(service.showNewMail(hostile));
        QTRY_COMPARE(daemon.shown.size(), 4);
        QCOMPARE(daemon.shown[3][2], hostile->subject);
    }
};

QTEST_GUILESS_MAIN(TestNotificationService)
#include "test_notification_service.moc"
