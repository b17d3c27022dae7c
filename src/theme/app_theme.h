#pragma once

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QString>

#include <functional>

class QApplication;

namespace theme {

// Every Material 3 role of one generated scheme, after the app's overrides.
struct ColorScheme {
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer, inversePrimary;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor background, onBackground, surface, onSurface, surfaceVariant, onSurfaceVariant;
    QColor surfaceDim, surfaceBright, surfaceContainerLowest, surfaceContainerLow;
    QColor surfaceContainer, surfaceContainerHigh, surfaceContainerHighest;
    QColor outline, outlineVariant, inverseSurface, inverseOnSurface;
    QColor shadow, scrim, surfaceTint;
};

// Colours of the components, derived from the scheme (some fixed by the brand).
struct Components {
    QColor screenBackground;
    QColor text;  // body and display text
    QColor titleBar, onTitleBar;
    QColor card, cardBorder;
    QColor fab, onFab;
    QColor filledButton, onFilledButton;
    QColor field, fieldBorder, fieldFocusBorder;
    QColor divider;
    QColor snackBar, onSnackBar;
    QColor selectedRow;  // a selected list row: a light tint of primary-container
    QColor countBadge, onCountBadge;  // the unread-count pill: a light tint of primary
    QColor rail;  // the navigation rail's strip: set apart from the screen and the folder panel
};

struct AppTheme {
    bool dark = false;
    ColorScheme scheme;
    Components components;
    QPalette palette;
    QString styleSheet;

    // A role by its name ("primary", "onSurface", "screenBackground", ...); invalid when unknown.
    QColor role(const QString &name) const;
};

// Corner radii and spacing shared by the style sheet and the custom-painted pieces.
inline constexpr int kListRowRadius = 14;
inline constexpr int kCardRadius = 20;
inline constexpr int kFabRadius = 18;
inline constexpr int kButtonRadius = 14;
inline constexpr int kFieldRadius = 14;

AppTheme buildAppTheme();
AppTheme buildAppDarkTheme();

// Installs palette and style sheet on the application and makes the theme current.
void applyAppTheme(QApplication &app, const AppTheme &theme);

// The theme last applied (the light one before any was applied).
const AppTheme &currentTheme();

// "#RRGGBB" with the alpha folded into an rgba() expression for style sheets.
QString cssColor(const QColor &color);

// A colour of the current theme, looked up each time it is called: pieces that paint by
// hand take one of these, so that they follow a theme change without being rebuilt.
std::function<QColor()> liveColor(QColor ColorScheme::*role);
std::function<QColor()> liveColor(QColor Components::*role);

// The one notification of a theme change, emitted after the new palette and style sheet
// are in place. Widgets repaint by themselves then; this is for what code sets up once
// (cached pixmaps, colours handed to other objects).
class ThemeNotifier : public QObject {
    Q_OBJECT

public:
    static ThemeNotifier &instance();

Q_SIGNALS:
    void themeChanged();

private:
    ThemeNotifier() = default;
};

// Runs f on every theme change for as long as context lives.
template <typename F>
QMetaObject::Connection onThemeChanged(QObject *context, F &&f)
{
    return QObject::connect(&ThemeNotifier::instance(), &ThemeNotifier::themeChanged, context,
                            std::forward<F>(f));
}

}  // namespace theme
