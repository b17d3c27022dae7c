#pragma once

#include <QColor>
#include <QIcon>

#include <functional>

namespace ui {

enum class Glyph {
    Back, Menu, Close, Add, Delete, Info, Warning, Edit, Refresh, Check,
    Mail, AtSign, Lock, Eye, EyeOff, Calendar, Contacts, Checklist, StickyNote, Sparkles, SystemUpdate,
};

// A line icon drawn at any size. The colour is asked for at every paint, so that an icon
// follows a theme change without being rebuilt.
QIcon glyphIcon(Glyph glyph, std::function<QColor()> color);
QIcon glyphIcon(Glyph glyph, const QColor &color);

}  // namespace ui
