/*
 * Keeps the application theme in step with the desktop's light/dark setting, read over the session
 * D-Bus. start reads the current value once and subscribes to SettingChanged; both paths pass the
 * value through isDarkPreference into _setDark. _setDark ignores repeats, records the new value,
 * re-themes only after follow has given a window, and emits preferenceChanged. follow applies the
 * matching theme at once, with no fade. Later changes go through applyWithTransition, which fades
 * from a snapshot when it can and switches instantly otherwise.
 */
#include "theme/theme_watcher.h"

#include "theme/app_theme.h"
#include "ui/animations.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>

namespace theme {

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");
}  // namespace

ThemeWatcher::ThemeWatcher(QObject *parent) : QObject(parent) {}

bool ThemeWatcher::isDarkPreference(const QVariant &value)
{
    QVariant v = value;
    // Peels off at most four wrapper layers, either variants or marshalled arguments holding a
    // variant. For example, a reply argument wrapping a variant around the number 1 unwraps to 1,
    // which reads as dark.
    for (int depth = 0; depth < 4; ++depth) {
        // Only a value whose type is exactly QDBusVariant is unwrapped on this branch.
        if (v.canConvert<QDBusVariant>() && v.metaType() == QMetaType::fromType<QDBusVariant>())
            v = v.value<QDBusVariant>().variant();
        else if (v.metaType() == QMetaType::fromType<QDBusArgument>()) {
            QDBusVariant inner;
            v.value<QDBusArgument>() >> inner;
            v = inner.variant();
        } else
            break;
    }
    bool ok = false;
    // A value that is not a number fails the conversion. So does anything left still wrapped after
    // four layers. Either way it counts as light, as do 0 and 2.
    const uint scheme = v.toUInt(&ok);
    return ok && scheme == 1;
}

void ThemeWatcher::start()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // With no session bus nothing is read or subscribed, and the preference stays light.
    if (!bus.isConnected())
        return;
    // The slot receives every SettingChanged signal of this interface, including changes to other
    // settings.
    bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                SLOT(_onSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    read << kNamespace << kKey;
    // Short: a missing portal answers at once, a live one within milliseconds.
    const QDBusMessage reply = bus.call(read, QDBus::Block, 1000);
    // An error reply, such as a missing portal or a timeout, leaves the preference as it was.
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        _setDark(isDarkPreference(reply.arguments().constFirst()));
}

void ThemeWatcher::_onSettingChanged(const QString &ns, const QString &key, const QDBusVariant &value)
{
    // Changes to any other namespace or key are ignored.
    if (ns == kNamespace && key == kKey)
        _setDark(isDarkPreference(value.variant()));
}

void ThemeWatcher::_setDark(bool dark)
{
    // A repeated value does nothing, so the read and a matching signal cause no second fade and no
    // second emission.
    if (dark == _dark)
        return;
    _dark = dark;
    // _window is a QPointer, so once the window is destroyed a change is only recorded.
    if (_window)
        applyWithTransition(dark ? buildAppDarkTheme() : buildAppTheme(), _window);
    Q_EMIT preferenceChanged(dark);
}

void ThemeWatcher::follow(QWidget *window)
{
    _window = window;
    // In a process without a QApplication the cast fails, and no theme is applied.
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        applyAppTheme(*app, _dark ? buildAppDarkTheme() : buildAppTheme());
}

void ThemeWatcher::applyWithTransition(const AppTheme &theme, QWidget *window)
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    // With no window, a hidden window, or animations switched off, the theme switches at once.
    if (!window || !window->isVisible() || !ui::animationsEnabled()) {
        applyAppTheme(*app, theme);
        return;
    }
    // A snapshot of the old look lies over the window and fades out while the new theme
    // is already in place underneath.
    auto *overlay = new QLabel(window);
    overlay->setObjectName(QStringLiteral("ruridoThemeFade"));
    // The snapshot has to be taken before applyAppTheme below, or it would already show the new
    // look.
    overlay->setPixmap(window->grab());
    overlay->setGeometry(window->rect());
    // Clicks pass through the overlay to the window while it fades.
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlay->show();
    overlay->raise();
    applyAppTheme(*app, theme);
    auto *effect = new QGraphicsOpacityEffect(overlay);
    effect->setOpacity(1.0);
    overlay->setGraphicsEffect(effect);
    // The animation is a child of the overlay. Deleting the overlay when the fade finishes also
    // removes the effect and the animation.
    auto *fade = new QPropertyAnimation(effect, "opacity", overlay);
    fade->setDuration(ui::kTransitionMs);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    QObject::connect(fade, &QPropertyAnimation::finished, overlay, &QObject::deleteLater);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace theme
