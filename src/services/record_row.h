#pragma once

// Shared row decoding for the record types: the same rules serve a QVariantMap row
// (fromMap) and a live statement row read by column index (the cache's queries).

#include <QString>
#include <QVariantMap>

#include <optional>
#include <stdexcept>
#include <string>

namespace recordrow {

// A row given as a map from column name to value.
// Columns are addressed by index into `names`, so that a statement row can be read by index.
class MapRow {
public:
    MapRow(const QVariantMap &map, const char *const *names) : _map(map), _names(names) {}
    const char *name(int column) const { return _names[column]; }
    bool isNull(int column) const
    {
        const auto it = _map.constFind(QLatin1String(_names[column]));
        return it == _map.constEnd() || it->isNull();
    }
    QString text(int column) const { return _map.value(QLatin1String(_names[column])).toString(); }
    qint64 integer(int column) const { return _map.value(QLatin1String(_names[column])).toLongLong(); }

private:
    const QVariantMap &_map;
    const char *const *_names;
};

template <typename Row>
void require(const Row &row, int column)
{
    if (row.isNull(column))
        throw std::invalid_argument(std::string("missing column ") + row.name(column));
}

template <typename Row>
QString requiredText(const Row &row, int column)
{
    require(row, column);
    return row.text(column);
}

template <typename Row>
qint64 requiredInteger(const Row &row, int column)
{
    require(row, column);
    return row.integer(column);
}

template <typename Row>
std::optional<QString> optionalText(const Row &row, int column)
{
    if (row.isNull(column))
        return std::nullopt;
    return row.text(column);
}

template <typename Row>
std::optional<qint64> optionalInteger(const Row &row, int column)
{
    if (row.isNull(column))
        return std::nullopt;
    return row.integer(column);
}

inline QVariant nullable(const std::optional<QString> &v)
{
    return v ? QVariant(*v) : QVariant();
}

inline QVariant nullable(const std::optional<qint64> &v)
{
    return v ? QVariant(*v) : QVariant();
}

}  // namespace recordrow
