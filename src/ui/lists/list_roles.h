#pragma once

#include <Qt>

namespace ui {

// Model roles the toolkit's lists read. Qt::DisplayRole is a row's title,
// Qt::DecorationRole its leading icon, Qt::AccessibleTextRole its spoken name.
enum ListRole {
    // RowDelegate
    SubtitleRole = Qt::UserRole + 0x400,  // QString, one line under the title
    TrailingTextRole,                     // QString, small text at the end (a date)
    CountRole,                            // int, a count pill at the end (hidden at 0)
    AvatarTextRole,                       // QString, a letter avatar for this text
    AvatarColorSourceRole,                // QString, the avatar's palette source (an address)
    DayBadgeRole,                         // int, a round day-of-month badge
    PastRole,                             // bool, the day badge is in the past
    EmphasisRole,                         // bool, a bold title (unread)
    // SwipeListView
    SwipeEnabledRole,                     // bool, the row may be swiped away (default true)
    RowButtonTextRole,                    // QString, the row's one button: its text, tooltip
                                          // and accessible action name
    RowButtonIconRole,                    // QIcon, the button shows this icon instead of text
    // BubbleDelegate (Qt::DisplayRole is the bubble's text)
    BubbleMineRole,                       // bool, the user's own bubble: right side, primary
    BubbleSubjectRole,                    // QString, a small bold line above the text
    BubbleDateRole,                       // QString, a very small dimmed line below it
    BubbleKeyRole,                        // quint64, unique per bubble: its size is kept
    // RowDelegate, again
    SubtitleEmphasisRole,                 // bool, the subtitle in the text colour, semi-bold
    DotRole,                              // bool, a small primary dot under the trailing text
    // BubbleDelegate, again
    BubbleMoreRole,                       // QString, a link line under a shortened text that
                                          // opens the whole message (BubbleListView::openRequested)
};

}  // namespace ui
