#pragma once

#include <QString>
#include <QCoroTask>

namespace platform {

// The freedesktop notification service on the session bus (Linux desktops).
class DesktopNotifications {
public:
    static constexpr const char *kService = "org.freedesktop.Notifications";

    // True when a notification service answers on the session bus.
    static QCoro::Task<bool> available();
    // Shows one notification; title and body are plain text (the body is escaped for a
    // daemon that reads it as markup). Failures are dropped (a notification is a courtesy).
    static QCoro::Task<> show(QString title, QString body);
};

}  // namespace platform
