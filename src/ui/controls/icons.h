#pragma once

#include <QColor>
#include <QIcon>
#include <QList>

#include <functional>

class QPainter;
class QPainterPath;
class QRectF;

namespace ui {

// Every icon the screens use, with its code point in the embedded Material Icons font
// (Apache-2.0, built into the program's resources from the Debian package's TTF).
#define RURIDO_GLYPHS(X)                                                                           \
    X(Back, 0xe5c4)              /* arrow_back */                                                  \
    X(Menu, 0xe5d2)              /* menu */                                                        \
    X(Close, 0xe5cd)             /* close */                                                       \
    X(Add, 0xe145)               /* add */                                                         \
    X(AddCircle, 0xe148)         /* add_circle_outline */                                          \
    X(Delete, 0xe872)            /* delete: waste bin */                                           \
    X(DeleteOutline, 0xe92e)     /* delete_outline */                                              \
    X(Sweep, 0xe16c)             /* delete_sweep */                                                \
    X(Info, 0xe88e)              /* info */                                                        \
    X(Warning, 0xe002)           /* warning: filled triangle */                                    \
    X(WarningAmber, 0xf083)      /* warning_amber: outlined triangle */                            \
    X(Error, 0xe000)             /* error */                                                       \
    X(ErrorOutline, 0xe001)      /* error_outline */                                               \
    X(Report, 0xe160)            /* report: the junk folder's sign */                              \
    X(Edit, 0xe3c9)              /* edit: pencil */                                                \
    X(Refresh, 0xe5d5)           /* refresh */                                                     \
    X(Check, 0xe5ca)             /* check */                                                       \
    X(CheckCircle, 0xe86c)       /* check_circle */                                                \
    X(Mail, 0xe158)              /* mail */                                                        \
    X(MailOutline, 0xe0e1)       /* mail_outline: envelope */                                      \
    X(MarkUnread, 0xf18a)        /* mark_email_unread */                                           \
    X(MarkRead, 0xf18c)          /* mark_email_read */                                             \
    X(AtSign, 0xe0e6)            /* alternate_email */                                             \
    X(Lock, 0xe897)              /* lock */                                                        \
    X(Eye, 0xe8f4)               /* visibility */                                                  \
    X(EyeOff, 0xe8f5)            /* visibility_off */                                              \
    X(Calendar, 0xebcc)          /* calendar_month */                                              \
    X(CalendarToday, 0xe935)     /* calendar_today */                                              \
    X(Clock, 0xe8b5)             /* schedule */                                                    \
    X(Snooze, 0xe046)            /* snooze */                                                      \
    X(Sun, 0xe430)               /* wb_sunny */                                                    \
    X(Contacts, 0xe0ba)          /* contacts */                                                    \
    X(Person, 0xe7fd)            /* person */                                                      \
    X(Checklist, 0xe6b1)         /* checklist */                                                   \
    X(StickyNote, 0xf1fc)        /* sticky_note_2 */                                               \
    X(Sparkles, 0xe65f)          /* auto_awesome */                                                \
    X(SystemUpdate, 0xe62a)      /* system_update */                                               \
    X(Search, 0xe8b6)            /* search */                                                      \
    X(SearchOff, 0xea76)         /* search_off */                                                  \
    X(Logout, 0xe9ba)            /* logout */                                                      \
    X(Inbox, 0xe156)             /* inbox: tray */                                                 \
    X(AllInboxes, 0xe97f)        /* all_inbox */                                                   \
    X(MoveToInbox, 0xe168)       /* move_to_inbox */                                               \
    X(Send, 0xe163)              /* send: paper plane */                                           \
    X(Drafts, 0xe745)            /* edit_note: note with pencil */                                 \
    X(Archive, 0xe149)           /* archive: box */                                                \
    X(Folder, 0xe2c7)            /* folder */                                                      \
    X(RuleFolder, 0xf1c9)        /* rule_folder */                                                 \
    X(Reply, 0xe15e)             /* reply */                                                       \
    X(Forward, 0xe154)           /* forward */                                                     \
    X(ChatBubble, 0xe0cb)        /* chat_bubble_outline */                                         \
    X(SwipeLeft, 0xeb59)         /* swipe_left */                                                  \
    X(Image, 0xe3f4)             /* image */                                                       \
    X(Label, 0xe893)             /* label_outline */                                               \
    X(Print, 0xe8ad)             /* print */                                                       \
    X(Unsubscribe, 0xe0eb)       /* unsubscribe */                                                 \
    X(ExpandMore, 0xe5cf)        /* expand_more */                                                 \
    X(ChevronLeft, 0xe5cb)       /* chevron_left */                                                \
    X(ChevronRight, 0xe5cc)      /* chevron_right */                                               \
    X(MoreVert, 0xe5d4)          /* more_vert */

enum class Glyph {
#define RURIDO_GLYPH_ENUM(name, codepoint) name,
    RURIDO_GLYPHS(RURIDO_GLYPH_ENUM)
#undef RURIDO_GLYPH_ENUM
};

// Every glyph, in declaration order; its code point and its name (for messages).
const QList<Glyph> &allGlyphs();
char32_t glyphCodepoint(Glyph glyph);
const char *glyphName(Glyph glyph);

// The glyph's outline on the font's 24 x 24 grid (empty when the font lacks it).
QPainterPath glyphPath(Glyph glyph);

// Paints the glyph centred in rect, scaled to its shorter side.
void paintGlyph(QPainter &painter, const QRectF &rect, Glyph glyph, const QColor &color);

// An icon drawn from the font at any size. The colour is asked for at every paint, so that
// an icon follows a theme change without being rebuilt; the disabled mode fades it.
QIcon glyphIcon(Glyph glyph, std::function<QColor()> color);
QIcon glyphIcon(Glyph glyph, const QColor &color);

}  // namespace ui
