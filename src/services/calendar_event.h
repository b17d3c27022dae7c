#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <optional>

// A local dated reminder.
struct CalendarEvent {
    std::optional<qint64> id;
    QString title;
    QString notes;
    qint64 dateMillis = 0;

    // Local date-time of dateMillis (0 is the epoch, an ordinary value here).
    QDateTime date() const { return QDateTime::fromMSecsSinceEpoch(dateMillis).toLocalTime(); }

    QVariantMap toMap() const;
    static CalendarEvent fromMap(const QVariantMap &row);
};

inline constexpr const char *kEventColumns[] = {"id", "title", "notes", "date_millis"};
