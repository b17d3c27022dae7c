#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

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

}  // namespace theme
