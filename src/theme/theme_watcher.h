#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>

class QDBusVariant;

namespace theme {

struct AppTheme;

// Follows the desktop's light/dark preference. Qt 6.4 has no API for it, so on Linux it
// reads the desktop portal's org.freedesktop.appearance color-scheme and listens for its
// changes; without a portal (or with "no preference") the light theme is used.
class ThemeWatcher : public QObject {
    Q_OBJECT

public:
    explicit ThemeWatcher(QObject *parent = nullptr);

    // Asks the portal once (a short blocking call, so that the first window already has the
    // right theme) and subscribes to changes.
    void start();

    bool prefersDark() const { return _dark; }

    // The portal's value: 1 prefers dark, 2 prefers light, 0 no preference. Nested
    // variants, as Settings.Read returns them, are unwrapped.
    static bool isDarkPreference(const QVariant &value);

    // Applies the theme matching the preference to the application; with window, the
    // change fades over kTransitionMs from a snapshot of the window.
    static void applyWithTransition(const AppTheme &theme, QWidget *window);

    // Keeps window's theme in step with the preference from now on.
    void follow(QWidget *window);

Q_SIGNALS:
    void preferenceChanged(bool dark);

private Q_SLOTS:
    void _onSettingChanged(const QString &ns, const QString &key, const QDBusVariant &value);

private:
    void _setDark(bool dark);

    bool _dark = false;
    QPointer<QWidget> _window;
};

}  // namespace theme
