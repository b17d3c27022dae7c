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

public Q_SLOTS:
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
    }
};

QTEST_GUILESS_MAIN(TestNotificationService)
#include "test_notification_service.moc"
