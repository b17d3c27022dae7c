/*
 * Builds a fixed-width vertical strip with one tool button per entry of a static item list, each
 * drawing a theme-coloured glyph chosen at paint time. Tapping an enabled entry pushes its screen
 * onto the enclosing page stack, and tapping a disabled one shows a coming-soon notice. A badge on
 * the first button shows the provider's total unread count and is refreshed on every provider
 * change.
 */
#include "screens/shell/app_rail.h"

#include "screens/organiser/calendar_screen.h"
#include "screens/organiser/notes_screen.h"
#include "services/mail_provider.h"
#include "theme/app_theme.h"
#include "ui/controls/badge.h"
#include "ui/controls/icons.h"
#include "ui/navigation/page_stack.h"
#include "ui/navigation/snack_bar.h"

#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kRailWidth = 64;
constexpr int kTile = 48;
}

// Built once as a function-local static. Its order fixes the index of each button in _buttons,
// which buttonFor relies on.
const QList<AppRail::_AppRailItem> &AppRail::items()
{
    static const QList<_AppRailItem> list{
        {int(ui::Glyph::Mail), QStringLiteral("Correo"), true},
        {int(ui::Glyph::Calendar), QStringLiteral("Calendario"), true},
        {int(ui::Glyph::Contacts), QStringLiteral("Contactos"), false},
        {int(ui::Glyph::Checklist), QStringLiteral("Tareas"), false},
        {int(ui::Glyph::StickyNote), QStringLiteral("Notas"), true},
        {int(ui::Glyph::Sparkles), QStringLiteral("Automatizaciones"), false},
    };
    return list;
}

AppRail::AppRail(MailProvider &provider, QWidget *parent) : QWidget(parent), _provider(provider)
{
    // Colours come from the style sheet (#AppRail, QToolButton#railItem) and, for the
    // icons, from the theme at paint time: a theme change reaches the rail by itself.
    setObjectName(QStringLiteral("AppRail"));
    setFixedWidth(kRailWidth);
    setAttribute(Qt::WA_StyledBackground, true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 12, 8, 12);
    layout->setSpacing(12);

    for (const auto &item : items()) {
        auto *button = new QToolButton(this);
        button->setObjectName(QStringLiteral("railItem"));
        button->setProperty("railEnabled", item.enabled);
        button->setFixedSize(kTile, kTile);
        button->setIconSize(QSize(24, 24));
        button->setCursor(Qt::PointingHandCursor);
        // A disabled entry gets a suffix in its tooltip and accessible name, for example "Tareas
        // (próximamente)".
        const QString tip = item.enabled ? item.label : item.label + QStringLiteral(" (próximamente)");
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        // Only the flag is captured, so the colour lambda depends on nothing but itself and the
        // current theme.
        const bool enabled = item.enabled;
        button->setIcon(ui::glyphIcon(static_cast<ui::Glyph>(item.glyph), [enabled] {
            const auto &scheme = theme::currentTheme().scheme;
            if (enabled)
                return scheme.onPrimary;
            // Disabled glyphs use onSurfaceVariant at 45% opacity; enabled ones use onPrimary.
            QColor dimmed = scheme.onSurfaceVariant;
            dimmed.setAlphaF(0.45f);
            return dimmed;
        }));
        // The item is captured by value, so the tap handler holds its own copy of the entry.
        connect(button, &QToolButton::clicked, this, [this, item] { _onTap(item); });
        layout->addWidget(button, 0, Qt::AlignHCenter);
        _buttons << button;
    }
    layout->addStretch();

    // The unread badge sits on the first tile, which is the "Correo" entry.
    _badge = new ui::Badge(_buttons.first(), ui::Badge::Shape::Rail);
    connect(&_provider, &MailProvider::changed, this, &AppRail::redraw);
    // The initial call shows the count before the provider's first change.
    redraw();
}

QToolButton *AppRail::buttonFor(const QString &label) const
{
    // A linear scan works because items() and _buttons are filled in the same order. An unknown
    // label returns nullptr.
    for (int i = 0; i < items().size(); ++i) {
        if (items()[i].label == label)
            return _buttons[i];
    }
    return nullptr;
}

void AppRail::redraw()
{
    _badge->setCount(_provider.totalUnread());
}

void AppRail::_onTap(const _AppRailItem &item)
{
    if (!item.enabled) {
        _showComingSoon(item.label);
        return;
    }
    // "Correo": the rail stands on the mail screen itself.
    ui::PageStack *stack = ui::PageStack::of(this);
    // A rail that is not inside a page stack does nothing on tap.
    if (!stack)
        return;
    // "Correo" matches neither branch, so tapping it pushes nothing.
    if (item.label == QLatin1String("Notas"))
        stack->push(new NotesScreen(_provider.cache()));
    else if (item.label == QLatin1String("Calendario"))
        stack->push(new CalendarScreen(_provider.cache()));
}

void AppRail::_showComingSoon(const QString &label)
{
    ui::showComingSoon(this, label);
}
