/*
 * Shows desktop notifications for new mail and maps each notification id to its message, so that a
 * click can open the message through onOpen. showNewMail shows nothing until init has set
 * _initialized. On Linux, init creates the event source once and connects clicks and closes; these
 * read and prune the _shown map. showNewMail keeps that map at no more than kRemembered entries.
 */
#include "services/notification_service.h"

#include "platform/desktop_notifications.h"

#include <QCoreApplication>

#include <algorithm>

NotificationService &NotificationService::instance()
{
    static NotificationService service;
    return service;
}

NotificationService::~NotificationService()
{
    // _events has the application as its parent, so the QPointer may already be null if the
    // application went first; deleting null does nothing.
    delete _events.data();
}

QCoro::Task<> NotificationService::init()
{
#if defined(Q_OS_LINUX)
    _initialized = co_await platform::DesktopNotifications::available();
    if (_initialized && !_events) {
        // Owned here; the application is its parent only so that it goes with the event loop.
        _events = new platform::NotificationEvents(QCoreApplication::instance());
        QObject::connect(_events, &platform::NotificationEvents::actionInvoked, _events,
                         [this](uint id, const QString &action) {
                             // value() gives a null pointer for an id no longer remembered, so a
                             // click on such a notification does nothing.
                             const CachedMessagePtr message = _shown.value(id);
                             if (message && action == QLatin1String(platform::DesktopNotifications::kDefaultAction)
                                 && onOpen)
                                 onOpen(message);
                         });
        QObject::connect(_events, &platform::NotificationEvents::closed, _events,
                         [this](uint id) { _shown.remove(id); });
    }
#else
    co_return;
#endif
}

QCoro::Task<> NotificationService::showNewMail(CachedMessagePtr message)
{
    if (!_initialized || !message)
        co_return;
    const QString sender = message->fromName.isEmpty() ? message->fromEmail : message->fromName;
    const QStringList actions{QString::fromLatin1(platform::DesktopNotifications::kDefaultAction),
                              QStringLiteral("Abrir")};
    // The desktop groups and pictures it by the launcher's name.
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral(RURIDO_APP_ID)},
                            {QStringLiteral("category"), QStringLiteral("email.arrived")}};
    const uint id = co_await platform::DesktopNotifications::show(sender, message->subject, actions, hints);
    // An id of 0 is taken to mean that no notification was shown, so nothing is remembered.
    if (id == 0)
        co_return;
    _shown.insert(id, message);
    // Daemons that never say a notification closed must not make this grow without end.
    if (_shown.size() > kRemembered)
        _shown.remove(*std::min_element(_shown.keyBegin(), _shown.keyEnd()));
}
