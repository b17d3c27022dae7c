#pragma once

#include <QDateTime>
#include <QString>

namespace platform {

// The date patterns the screens show, always in the Spanish locale "es" and local time,
// whatever the toolkit's own locale is: "5 dic", "5 dic 2026", "5 dic, 14:05",
// "5 dic 2026, 14:05", the bare day of the month ("5") and the time of day ("14:05").
enum class DatePattern {
    DayMonth,          // "d MMM"
    DayMonthYear,      // "d MMM y"
    DayMonthTime,      // "d MMM, HH:mm"
    DayMonthYearTime,  // "d MMM y, HH:mm"
    Day,               // "d"
    Time,              // "HH:mm"
};

QString formatDate(const QDateTime &when, DatePattern pattern);
// Milliseconds since 1970-01-01 UTC, shown in local time.
QString formatDate(qint64 millisSinceEpoch, DatePattern pattern);

}  // namespace platform
