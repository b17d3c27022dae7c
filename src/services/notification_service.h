#pragma once

#include "services/cached_message.h"

#include <QCoroTask>

// Announces newly arrived mail on the desktop.
class NotificationService {
public:
    static NotificationService &instance();

    // Prepares the service: on Linux, when a desktop notification service answers.
    QCoro::Task<> init();
    // One notification for the message (sender as title, subject as body) once initialised;
    // nothing otherwise.
    QCoro::Task<> showNewMail(CachedMessagePtr message);

    bool initialized() const { return _initialized; }

private:
    bool _initialized = false;
};
