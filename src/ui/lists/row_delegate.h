#pragma once

#include <QStyledItemDelegate>

namespace ui {

// Paints the toolkit's standard list row from the model's roles (ui/list_roles.h), for
// model/view lists such as the folders, rules, notes and reminders:
//  - leading: a day badge (DayBadgeRole, PastRole), else a letter avatar (AvatarTextRole,
//    AvatarColorSourceRole), else the icon of Qt::DecorationRole;
//  - the title (Qt::DisplayRole; bold with EmphasisRole) and a subtitle (SubtitleRole;
//    muted, or semi-bold in the text colour with SubtitleEmphasisRole), one line each,
//    cut with an ellipsis;
//  - at the end a count pill (CountRole, hidden at 0) or a small muted text
//    (TrailingTextRole) with, under it, a small dot in the primary colour (DotRole: an
//    unread message), left of the room a SwipeListView keeps for a row button;
//  - lines as setLines() says: none, a thin line under every row from where the text
//    starts, or a full-width line between one row and the next (none after the last).
// Selected rows get the theme's selected tint, hovered rows a light veil; all colours are
// read from the theme while painting.
class RowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit RowDelegate(QObject *parent = nullptr);

    // Compact rows: 48 pixels, 60 with a subtitle (instead of 56 and 72).
    void setCompact(bool compact) { _compact = compact; }
    bool isCompact() const { return _compact; }
    // Every row this high whatever its roles (0: by the roles, as above): a list of uniform
    // rows whose subtitles may be empty.
    void setRowHeight(int height) { _rowHeight = height; }
    enum class Lines {
        None,
        UnderText,  // a thin line under every row, from where the text starts
        Between,    // a full-width line between rows, none after the last (short lists)
    };
    void setLines(Lines lines) { _lines = lines; }
    Lines lines() const { return _lines; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Where the title and the subtitle go in a row rectangle (for tests and custom rows).
    QRect textRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;

private:
    int leadingWidth(const QModelIndex &index) const;
    int trailingWidth(const QStyleOptionViewItem &option, const QModelIndex &index) const;

    bool _compact = false;
    int _rowHeight = 0;
    Lines _lines = Lines::None;
};

}  // namespace ui
