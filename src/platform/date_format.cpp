/*
 * Turns a date-time, or a count of milliseconds since the epoch, into Spanish text in local time.
 * Each DatePattern maps to a Qt format string, which the shared Spanish locale then applies.
 */
#include "platform/date_format.h"

#include "platform/spanish.h"

namespace platform {

namespace {

QString qtFormat(DatePattern pattern)
{
    // Qt's own spelling of the patterns: "y" alone is "yyyy" here.
    switch (pattern) {
    case DatePattern::DayMonth:
        return QStringLiteral("d MMM");
    case DatePattern::DayMonthYear:
        return QStringLiteral("d MMM yyyy");
    case DatePattern::DayMonthTime:
        return QStringLiteral("d MMM, HH:mm");
    case DatePattern::DayMonthYearTime:
        return QStringLiteral("d MMM yyyy, HH:mm");
    case DatePattern::Day:
        return QStringLiteral("d");
    case DatePattern::Time:
        return QStringLiteral("HH:mm");
    }
    // Reached only for a value outside the named patterns.
    return {};
}

}  // namespace

QString formatDate(const QDateTime &when, DatePattern pattern)
{
    // An invalid date, such as a default-constructed QDateTime, gives an empty string rather than
    // text.
    if (!when.isValid())
        return {};
    return spanishLocale().toString(when.toLocalTime(), qtFormat(pattern));
}

QString formatDate(qint64 millisSinceEpoch, DatePattern pattern)
{
    return formatDate(QDateTime::fromMSecsSinceEpoch(millisSinceEpoch), pattern);
}

}  // namespace platform
