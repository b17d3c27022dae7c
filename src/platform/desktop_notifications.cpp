/*
 * Talks to the freedesktop notification daemon on the session bus. available() asks the bus
 * whether the service name has an owner or can be started on demand. show() asks the daemon what
 * it can do, escapes the body when needed and sends Notify. NotificationEvents turns the daemon's
 * ActionInvoked and NotificationClosed signals into Qt signals. Every call is awaited with a
 * timeout, and a failed or late reply becomes false or an id of 0 rather than an exception.
 */
#include "platform/desktop_notifications.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QVariantMap>

#include <QCoroDBusPendingCall>

namespace platform {

namespace {
// The daemon's object path and interface; the service name itself is
// DesktopNotifications::kService.
constexpr const char *kPath = "/org/freedesktop/Notifications";
constexpr const char *kInterface = "org.freedesktop.Notifications";
}

QCoro::Task<bool> DesktopNotifications::available()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus there is nothing to ask, so the answer is false at once.
    if (!bus.isConnected())
        co_return false;
    // The service may be activatable rather than running: ask the bus for both.
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("NameHasOwner"));
    call << QString::fromLatin1(kService);
    const QDBusPendingCall owner = bus.asyncCall(call, 2000);
    QDBusPendingReply<bool> reply = co_await owner;
    // A NameHasOwner reply that failed or timed out after 2000 ms is not taken as a no: the
    // activatable names are still asked.
    if (reply.isValid() && reply.value())
        co_return true;
    QDBusMessage list = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("ListActivatableNames"));
    const QDBusPendingCall activatable = bus.asyncCall(list, 2000);
    QDBusPendingReply<QStringList> names = co_await activatable;
    // True only when the list came back and contains the service name exactly.
    co_return names.isValid() && names.value().contains(QString::fromLatin1(kService));
}

QCoro::Task<uint> DesktopNotifications::show(QString title, QString body, QStringList actions, QVariantMap hints)
{
    // A daemon that offers body markup reads the body as markup: outside text would become
    // tags (an <img> makes it fetch the image). Escaped then, and when it cannot be asked.
    QDBusMessage ask = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                      QString::fromLatin1(kInterface),
                                                      QStringLiteral("GetCapabilities"));
    const QDBusPendingCall asking = QDBusConnection::sessionBus().asyncCall(ask, 2000);
    QDBusPendingReply<QStringList> capabilities = co_await asking;
    // The body is escaped when the capabilities are unknown or include body-markup. Only a daemon
    // that answered without body-markup gets the body as written.
    if (!capabilities.isValid() || capabilities.value().contains(QStringLiteral("body-markup")))
        body = body.toHtmlEscaped();

    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface), QStringLiteral("Notify"));
    // Notify's arguments in the order the freedesktop spec requires: app name, replaces id 0 (a
    // new notification), icon name, summary, body, actions, hints, and expire timeout -1 (the
    // daemon's default).
    call << QStringLiteral("Rurido") << uint(0) << QStringLiteral("mail-unread") << title << body
         << actions << hints << int(-1);
    const QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call, 5000);
    QDBusPendingReply<uint> id = co_await pending;
    // An error reply or a timeout after 5000 ms gives 0, the failure value the header promises.
    co_return id.isValid() ? id.value() : 0u;
}

NotificationEvents::NotificationEvents(QObject *parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The signals carry only the notification id, so receivers tell notifications apart by the id
    // that show() returned.
    bus.connect(QString::fromLatin1(DesktopNotifications::kService), QString::fromLatin1(kPath),
                QString::fromLatin1(kInterface), QStringLiteral("ActionInvoked"), this,
                SLOT(_onActionInvoked(uint, QString)));
    bus.connect(QString::fromLatin1(DesktopNotifications::kService), QString::fromLatin1(kPath),
                QString::fromLatin1(kInterface), QStringLiteral("NotificationClosed"), this,
                SLOT(_onClosed(uint, uint)));
}

void NotificationEvents::_onActionInvoked(uint id, const QString &action)
{
    Q_EMIT actionInvoked(id, action);
}

// The daemon's reason code (expired, dismissed, closed) is dropped; closed() carries only the id.
void NotificationEvents::_onClosed(uint id, uint)
{
    Q_EMIT closed(id);
}

}  // namespace platform
