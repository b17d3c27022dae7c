/*
 * Converts a calendar event to and from its row map, using the column names in kEventColumns.
 */
#include "services/calendar_event.h"

#include "services/record_row.h"

using namespace recordrow;

QVariantMap CalendarEvent::toMap() const
{
    QVariantMap m;
    // An unsaved event has no id, and its map leaves the key out.
    if (id)
        m.insert(QStringLiteral("id"), *id);
    m.insert(QStringLiteral("title"), title);
    m.insert(QStringLiteral("notes"), notes);
    m.insert(QStringLiteral("date_millis"), dateMillis);
    return m;
}

CalendarEvent CalendarEvent::fromMap(const QVariantMap &map)
{
    const MapRow row(map, kEventColumns);
    CalendarEvent e;
    // The indexes follow kEventColumns; only id may be absent.
    e.id = optionalInteger(row, 0);
    e.title = requiredText(row, 1);
    e.notes = requiredText(row, 2);
    e.dateMillis = requiredInteger(row, 3);
    return e;
}
