/*
 * Converts a Note to and from a map keyed by column name; the fromMap indices follow the order of
 * kNoteColumns.
 */
#include "services/note.h"

#include "services/record_row.h"

using namespace recordrow;

QVariantMap Note::toMap() const
{
    QVariantMap m;
    if (id)
        m.insert(QStringLiteral("id"), *id);
    m.insert(QStringLiteral("title"), title);
    m.insert(QStringLiteral("body"), body);
    m.insert(QStringLiteral("updated_millis"), updatedMillis);
    return m;
}

Note Note::fromMap(const QVariantMap &map)
{
    const MapRow row(map, kNoteColumns);
    Note n;
    n.id = optionalInteger(row, 0);
    // A missing or null title, body or time throws std::invalid_argument; only the id may be
    // absent.
    n.title = requiredText(row, 1);
    n.body = requiredText(row, 2);
    n.updatedMillis = requiredInteger(row, 3);
    return n;
}
