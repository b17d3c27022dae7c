#pragma once

#include "services/cached_message.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>

#include <functional>

namespace platform {
class NotificationEvents;
}

// Announces newly arrived mail on the desktop; a click on one opens its message.
class NotificationService {
public:
    // The messages of this many most recent notifications can still be opened.
    static constexpr int kRemembered = 100;

    static NotificationService &instance();
    NotificationService() = default;
    ~NotificationService();
    NotificationService(const NotificationService &) = delete;
    NotificationService &operator=(const NotificationService &) = delete;

    // Prepares the service: on Linux, when a desktop notification service answers.
    QCoro::Task<> init();
    // One notification for the message (sender as title, subject as body) once initialised;
    // nothing otherwise.
    QCoro::Task<> showNewMail(CachedMessagePtr message);

    bool initialized() const { return _initialized; }

    // Run when the user clicks the notification of a message.
    std::function<void(const CachedMessagePtr &)> onOpen;

private:
    bool _initialized = false;
    QPointer<platform::NotificationEvents> _events;
    QHash<uint, CachedMessagePtr> _shown;  // notification id -> its message
};
