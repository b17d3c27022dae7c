#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QCoroTask>

namespace platform {

// The freedesktop notification service on the session bus (Linux desktops).
class DesktopNotifications {
public:
    static constexpr const char *kService = "org.freedesktop.Notifications";

    // True when a notification service answers on the session bus.
    static QCoro::Task<bool> available();
    // The action a click on the notification itself invokes.
    static constexpr const char *kDefaultAction = "default";

    // Shows one notification; title and body are plain text (the body is escaped for a
    // daemon that reads it as markup). actions: key, label, key, label… Its id, or 0 when
    // it failed (dropped: a notification is a courtesy).
    static QCoro::Task<uint> show(QString title, QString body, QStringList actions = {}, QVariantMap hints = {});
};

// What the user does with the notifications shown: the daemon's signals on the session bus.
class NotificationEvents : public QObject {
    Q_OBJECT
public:
    explicit NotificationEvents(QObject *parent = nullptr);

Q_SIGNALS:
    void actionInvoked(uint id, const QString &action);
    // Gone from the screen: expired, dismissed or closed.
    void closed(uint id);

private Q_SLOTS:
    void _onActionInvoked(uint id, const QString &action);
    void _onClosed(uint id, uint reason);
};

}  // namespace platform
