#include "services/notification_service.h"

#include "platform/desktop_notifications.h"

NotificationService &NotificationService::instance()
{
    static NotificationService service;
    return service;
}

QCoro::Task<> NotificationService::init()
{
#if defined(Q_OS_LINUX)
    _initialized = co_await platform::DesktopNotifications::available();
#else
    co_return;
#endif
}

QCoro::Task<> NotificationService::showNewMail(CachedMessagePtr message)
{
    if (!_initialized || !message)
        co_return;
    const QString sender = message->fromName.isEmpty() ? message->fromEmail : message->fromName;
    co_await platform::DesktopNotifications::show(sender, message->subject);
}
