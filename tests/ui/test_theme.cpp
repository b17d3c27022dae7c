// Colours of both schemes, the theme as applied to real widgets, and following the
// desktop's light/dark setting through a portal on a private session bus.

#include "ui_fixture.h"

#include "theme/app_theme.h"
#include "theme/theme_watcher.h"
#include "ui/animations.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>

using namespace uitest;

namespace {

// Stands in for the desktop portal's Settings interface.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // The value that Read reports for the colour scheme. It starts at 1, which portalValue_data
    // maps to dark, so followsThePortal expects a dark preference right after start(). The later
    // scheme changes arrive only as signal payloads, and this field stays 1 throughout.
    uint scheme = 1;

public Q_SLOTS:
    // ExportAllSlots exposes this slot as the interface's Read method on the bus.
    QDBusVariant Read(const QString &ns, const QString &key)
    {
        // Only the appearance namespace's color-scheme key gets an answer, and it is a variant
        // wrapped inside a second variant.
        if (ns == "org.freedesktop.appearance" && key == "color-scheme")
            return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));  // v inside v, as the portal does
        // Any other namespace or key gets an empty variant, which portalValue treats as "missing"
        // and so as light.
        return QDBusVariant(QVariant());
    }
};

// Broadcasts SettingChanged on whatever bus sessionBus() connects to, which is the private one set
// up in initTestCase. Delivery is asynchronous, so callers wait with QTRY_* or qWait.
void emitSchemeChange(uint scheme)
{
    QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/portal/desktop",
                                                     "org.freedesktop.portal.Settings", "SettingChanged");
    signal << QString("org.freedesktop.appearance") << QString("color-scheme")
           << QVariant::fromValue(QDBusVariant(scheme));
    QDBusConnection::sessionBus().send(signal);
}

QColor cornerPixel(QWidget *widget)
{
    // Renders the widget offscreen and samples four pixels in from the top-left corner, away from
    // any border line.
    return widget->grab().toImage().pixelColor(4, 4);
}

}  // namespace

class TestTheme : public QObject {
    Q_OBJECT

    QProcess m_bus;

private Q_SLOTS:
    // Runs before every other test, so the address below is in place before anything touches the
    // session bus.
    void initTestCase()
    {
        // With animations off, applying a theme swaps colours at once and no fade overlay is
        // created.
        ui::setAnimationsEnabled(false);
        // A private session bus, so that the fake portal disturbs nobody.
        m_bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        // If the daemon cannot start or prints nothing within five seconds, this unreachable
        // address makes the bus fail to connect, and followsThePortal skips.
        QByteArray address = "unix:path=/nonexistent";  // never the user's own bus
        // --print-address=1 writes the new bus address to stdout, so the first line read is that
        // address.
        if (m_bus.waitForStarted(5000) && m_bus.waitForReadyRead(5000))
            address = m_bus.readLine().trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    }

    void cleanupTestCase()
    {
        // Terminates the daemon only when it actually started, and waits at most three seconds for
        // it to exit.
        if (m_bus.state() != QProcess::NotRunning) {
            m_bus.terminate();
            m_bus.waitForFinished(3000);
        }
    }

    // Each row gives a scheme, a role name, the expected #RRGGBB value and the expected alpha.
    // Alpha is checked separately because the hex form drops it.
    void roles_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("rgb");
        QTest::addColumn<double>("alpha");
        // Brand colours over the generated scheme.
        QTest::newRow("light primary") << false << "primary" << "#0F6CBD" << 1.0;
        QTest::newRow("light secondary") << false << "secondary" << "#2B88D8" << 1.0;
        QTest::newRow("light tertiary") << false << "tertiary" << "#605E5C" << 1.0;
        QTest::newRow("light surface") << false << "surface" << "#FFFFFF" << 1.0;
        QTest::newRow("light text") << false << "text" << "#201F1E" << 1.0;
        QTest::newRow("light background") << false << "screenBackground" << "#F3F2F1" << 1.0;
        QTest::newRow("light title bar") << false << "titleBar" << "#0F6CBD" << 1.0;
        QTest::newRow("light title text") << false << "onTitleBar" << "#FFFFFF" << 1.0;
        QTest::newRow("light fab") << false << "fab" << "#0F6CBD" << 1.0;
        QTest::newRow("light filled button") << false << "filledButton" << "#0F6CBD" << 1.0;
        QTest::newRow("light card") << false << "card" << "#FFFFFF" << 1.0;
        // The card border is the outline-variant colour (#C3C6CF, the same as the row below) at
        // 40% opacity. The field border uses it at 50%.
        QTest::newRow("light card border") << false << "cardBorder" << "#C3C6CF" << 0.40;
        QTest::newRow("light field border") << false << "fieldBorder" << "#C3C6CF" << 0.50;
        QTest::newRow("light field focus") << false << "fieldFocusBorder" << "#0F6CBD" << 1.0;
        QTest::newRow("light divider") << false << "divider" << "#605E5C" << 0.15;
        // Generated from the seed.
        QTest::newRow("light on-primary") << false << "onPrimary" << "#FFFFFF" << 1.0;
        QTest::newRow("light error") << false << "error" << "#BA1A1A" << 1.0;
        QTest::newRow("light error container") << false << "errorContainer" << "#FFDAD6" << 1.0;
        QTest::newRow("light outline variant") << false << "outlineVariant" << "#C3C6CF" << 1.0;
        QTest::newRow("dark primary") << true << "primary" << "#A0CAFD" << 1.0;
        QTest::newRow("dark surface") << true << "surface" << "#111418" << 1.0;
        QTest::newRow("dark on-surface") << true << "onSurface" << "#E1E2E8" << 1.0;
        QTest::newRow("dark error") << true << "error" << "#FFB4AB" << 1.0;
        QTest::newRow("dark background") << true << "screenBackground" << "#121316" << 1.0;
        // In dark mode the title bar takes the surface colour and its text takes on-surface,
        // unlike light mode, where the bar is the primary blue.
        QTest::newRow("dark title bar is surface") << true << "titleBar" << "#111418" << 1.0;
        QTest::newRow("dark title text is on-surface") << true << "onTitleBar" << "#E1E2E8" << 1.0;
    }

    // name(HexRgb) gives lowercase #rrggbb without alpha, hence the toUpper and the separate alpha
    // check with a 0.01 tolerance.
    void roles()
    {
        QFETCH(bool, dark);
        QFETCH(QString, role);
        QFETCH(QString, rgb);
        QFETCH(double, alpha);
        const theme::AppTheme t = dark ? theme::buildAppDarkTheme() : theme::buildAppTheme();
        QCOMPARE(t.dark, dark);
        const QColor c = t.role(role);
        // An unknown role yields an invalid colour, as checked at the end of the next test. The
        // role name is printed on failure.
        QVERIFY2(c.isValid(), qPrintable(role));
        QCOMPARE(c.name(QColor::HexRgb).toUpper(), rgb);
        QVERIFY(qAbs(c.alphaF() - alpha) < 0.01);
    }

    // Checks only that these generated roles exist in both schemes. Their values are not pinned
    // here.
    void everySchemeRoleIsGenerated()
    {
        for (const theme::AppTheme &t : {theme::buildAppTheme(), theme::buildAppDarkTheme()}) {
            for (const char *role : {"primaryContainer", "onSecondaryContainer", "tertiaryContainer",
                                     "onErrorContainer", "surfaceVariant", "onSurfaceVariant",
                                     "surfaceContainerHighest", "outline", "inverseSurface", "scrim"}) {
                QVERIFY2(t.role(role).isValid(), role);
            }
        }
        QVERIFY(!theme::buildAppTheme().role("noSuchRole").isValid());
    }

    void appliedThemePaintsTheWidgets_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("background");
        QTest::addColumn<QString>("titleBar");
        QTest::newRow("light") << false << "#F3F2F1" << "#0F6CBD";
        QTest::newRow("dark") << true << "#121316" << "#111418";
    }

    void appliedThemePaintsTheWidgets()
    {
        QFETCH(bool, dark);
        QFETCH(QString, background);
        QFETCH(QString, titleBar);
        const theme::AppTheme t = dark ? theme::buildAppDarkTheme() : theme::buildAppTheme();
        // applyAppTheme changes the application-wide palette and style sheet, so the last line
        // puts the light theme back before later tests run.
        theme::applyAppTheme(*qApp, t);
        QCOMPARE(theme::currentTheme().dark, dark);
        QCOMPARE(QApplication::palette().color(QPalette::Window).name().toUpper(), background);
        QCOMPARE(qApp->styleSheet(), t.styleSheet);

        Window w;
        ui::Page *page = makePage("Recibidos");
        auto *filled = new QPushButton("Entrar");
        filled->setProperty("filled", true);
        filled->setMinimumSize(160, 48);
        page->contentLayout()->addWidget(filled);
        page->contentLayout()->addStretch();
        w.stack->replaceAll(page);
        // The page's title bar is found by object name, and the test fails if the page has none.
        QWidget *bar = page->findChild<QWidget *>("ruridoTitleBar");
        QVERIFY(bar);
        QCOMPARE(cornerPixel(bar).name().toUpper(), titleBar);
        // Three pixels in from the bottom-right corner lies below the stretch, where only the
        // window background shows.
        QCOMPARE(page->grab().toImage().pixelColor(page->width() - 3, page->height() - 3).name().toUpper(),
                 background);
        // Inside the rounded corner: the button's fill.
    QCOMPARE(filled->grab().toImage().pixelColor(16, 6).name().toUpper(),
             t.components.filledButton.name().toUpper());
        // Restores the default light theme so the dark row leaves nothing behind.
        theme::applyAppTheme(*qApp, theme::buildAppTheme());
    }

    // The checks match exact substrings. For example, rgba(195, 198, 207, 0.400) is #C3C6CF at the
    // 0.40 alpha from roles_data.
    void styleSheetCarriesTheShapes()
    {
        const QString css = theme::buildAppTheme().styleSheet;
        QVERIFY(css.contains("QListView::item, QListWidget::item { border-radius: 14px; padding: 4px 16px; }"));
        QVERIFY(css.contains("QFrame[card=\"true\"] { background: #FFFFFF; border: 1px solid rgba(195, 198, 207, 0.400); border-radius: 20px; }"));
        QVERIFY(css.contains("QAbstractButton#ruridoFab { background: #0F6CBD; color: #FFFFFF; border: none; border-radius: 18px; }"));
        QVERIFY(css.contains("border: 1.6px solid #0F6CBD;"));
        QVERIFY(css.contains("padding: 14px 16px;"));
        // This also means no literal percent sign may appear anywhere in the generated CSS.
        QVERIFY(!css.contains('%'));  // every placeholder was filled
        QVERIFY(!theme::buildAppDarkTheme().styleSheet.contains('%'));
    }

    void portalValue_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("dark");
        // Only the value 1 counts as dark. Both 2 and 0 fall back to light.
        QTest::newRow("prefer dark") << QVariant(1u) << true;
        QTest::newRow("prefer light") << QVariant(2u) << false;
        QTest::newRow("no preference") << QVariant(0u) << false;
        // Variants nested two deep are unwrapped down to the integer, matching what
        // FakePortal::Read returns.
        QTest::newRow("nested variants") << QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(1u)))) << true;
        QTest::newRow("missing") << QVariant() << false;
        QTest::newRow("wrong type") << QVariant(QString("dark")) << false;
    }

    // isDarkPreference is static, so it is tested on plain values without any bus.
    void portalValue()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, dark);
        QCOMPARE(theme::ThemeWatcher::isDarkPreference(value), dark);
    }

    // Runs before followsThePortal registers the fake portal, so no portal service exists here and
    // start() must end up preferring light.
    void noPortalMeansLight()
    {
        theme::ThemeWatcher watcher;
        watcher.start();
        QVERIFY(!watcher.prefersDark());
    }

    void followsThePortal()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // This happens when initTestCase fell back to the unreachable address.
        if (!bus.isConnected())
            QSKIP("no private session bus (dbus-daemon missing)");
        FakePortal portal;
        QVERIFY(bus.registerObject("/org/freedesktop/portal/desktop", &portal, QDBusConnection::ExportAllSlots));
        // The portal's well-known name and object path are taken on the private bus, so calls
        // addressed to the portal reach FakePortal.
        QVERIFY(bus.registerService("org.freedesktop.portal.Desktop"));

        Window w;
        w.stack->replaceAll(makePage("Recibidos"));
        theme::ThemeWatcher watcher;
        watcher.start();
        // Read returns scheme 1, so the preference is dark before any signal arrives.
        QVERIFY(watcher.prefersDark());  // dark from the first screen on
        // After follow(), the current theme already matches the preference.
        watcher.follow(w.window.get());
        QVERIFY(theme::currentTheme().dark);

        QSignalSpy changed(&watcher, &theme::ThemeWatcher::preferenceChanged);
        // Animations are enabled for this one change so that the fade overlay is actually created.
        ui::setAnimationsEnabled(true);
        emitSchemeChange(2);
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toBool(), false);
        QVERIFY(!theme::currentTheme().dark);
        // The old look fades out over the new one, then goes.
        QVERIFY(w.window->findChild<QWidget *>("ruridoThemeFade"));
        // QTRY_VERIFY polls until the overlay is removed at the end of its fade, or the default
        // timeout runs out.
        QTRY_VERIFY(!w.window->findChild<QWidget *>("ruridoThemeFade"));
        // Turned off again so the change back to dark applies without a fade.
        ui::setAnimationsEnabled(false);

        emitSchemeChange(1);
        QTRY_COMPARE(changed.count(), 2);
        QVERIFY(theme::currentTheme().dark);
        // Other settings do not matter.
        QDBusMessage other = QDBusMessage::createSignal("/org/freedesktop/portal/desktop",
                                                        "org.freedesktop.portal.Settings", "SettingChanged");
        // The key is the same but the namespace is different, so the watcher must ignore it even
        // though the value would mean light.
        other << QString("org.gnome.desktop.interface") << QString("color-scheme")
              << QVariant::fromValue(QDBusVariant(2u));
        bus.send(other);
        // A QTRY wait cannot prove that nothing happened, so a fixed 100 ms gives the signal time
        // to arrive before checking that the count is still 2.
        QTest::qWait(100);
        QCOMPARE(changed.count(), 2);

        // Releases the portal name and path and restores the light theme, so the fake portal and
        // the dark look end with this test.
        bus.unregisterService("org.freedesktop.portal.Desktop");
        bus.unregisterObject("/org/freedesktop/portal/desktop");
        theme::applyAppTheme(*qApp, theme::buildAppTheme());
    }
};

// QtTest runs the private slots in declaration order, which is the order that initTestCase and
// noPortalMeansLight rely on.
QTEST_MAIN(TestTheme)
#include "test_theme.moc"
