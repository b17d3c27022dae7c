/*
 * Declares the Note record, its map conversions, and kNoteColumns, the column names in the order
 * that fromMap's indices rely on.
 */
#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

// A local free-form note.
struct Note {
    std::optional<qint64> id;
    QString title;
    QString body;
    qint64 updatedMillis = 0;

    QVariantMap toMap() const;
    static Note fromMap(const QVariantMap &row);
};

inline constexpr const char *kNoteColumns[] = {"id", "title", "body", "updated_millis"};
