// A light/dark switch while the sign-in form, the rail and a banner are on screen: every
// text, icon and background they show takes the new theme's colour, with nothing rebuilt.

#include "fake_credential_store.h"
#include "screens/shell/app_rail.h"
#include "screens/shell/login_screen.h"
#include "services/mail_provider.h"
#include "services/message_cache.h"
#include "theme/app_theme.h"
#include "theme/theme_watcher.h"
#include "ui/animations.h"
#include "ui/controls/badge.h"
#include "ui/controls/icon_label.h"
#include "ui/controls/icons.h"
#include "ui/controls/text_field.h"
#include "ui/navigation/banner.h"
#include "ui_fixture.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace uitest;

namespace {

// Markup appended to the error text. As rich text it would draw a bold character and an image,
// while as plain text every character is set. errorBoxIsPlainText checks both the suffix and the
// wrapped height that this produces.
const QString kMarkup = QStringLiteral("<b>x</b><img src=file:///etc/passwd>");

// Builds one window with the rail on the left and a column holding the banner above the sign-in
// form. Margins and spacing are zero, and `at` maps each widget's rectangle into the window, so
// sample points are widget-relative offsets into the single grabbed image.
struct Screen {
    QTemporaryDir dir;
    // Members are built in declaration order, so `dir` exists before the cache's path lambda
    // captures its path. The cache and credentials also exist before the provider that takes them,
    // and the provider before the widgets built from it.
    MessageCache cache{[path = dir.path()] { return path; }};
    testsupport::FakeCredentialStore credentials;
    // The factory handed to the provider yields no service, so the screen comes up with no mail
    // service behind it.
    MailProvider provider{[]() -> std::shared_ptr<MailService> { return nullptr; }, cache, credentials};
    QWidget window;
    AppRail *rail;
    ui::Banner *banner;
    LoginScreen *login;

    // Each widget made with new is reparented into `window` through the layouts. `window` deletes
    // them when the Screen goes, and `rail`, `banner` and `login` are only non-owning pointers.
    Screen()
    {
        auto *row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        rail = new AppRail(provider);
        row->addWidget(rail);
        auto *column = new QVBoxLayout;
        column->setSpacing(0);
        banner = new ui::Banner;
        // The icon colour is given as theme::liveColor of a scheme member, not as a colour value.
        // checkColours expects this icon in each theme's primary colour, including after the
        // switch.
        banner->setIcon(ui::glyphIcon(ui::Glyph::SystemUpdate, theme::liveColor(&theme::ColorScheme::primary)));
        banner->setText("Hay una versión nueva disponible (2.0).");
        banner->addAction("Actualizar", ui::Banner::ActionStyle::Filled, true);
        column->addWidget(banner);
        login = new LoginScreen(provider, false, "No se pudo conectar a mail.rurido.test. " + kMarkup);
        column->addWidget(login, 1);
        row->addLayout(column, 1);
        // A count of 120 gives the badge visible content, which checkColours expects to be drawn
        // in the scheme's error colour.
        rail->mailBadge()->setCount(120);
        window.resize(900, 760);
        window.show();
        // Waiting for exposure means that the later grab() paints a window the platform has
        // actually shown.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    // Converts a widget's own rectangle into window coordinates, matching positions in
    // window.grab(). For example, a widget at (80, 40) of size 200×30 gives QRect(80, 40, 200,
    // 30).
    QRect at(QWidget *w) const { return QRect(w->mapTo(&window, QPoint(0, 0)), w->size()); }
};

// Checks what is on screen against one theme's colours.
void checkColours(Screen &s, const theme::AppTheme &t)
{
    // A single grab serves every check, so all samples come from the same frame.
    const QImage shot = s.window.grab().toImage();
    const auto &sc = t.scheme;
    const auto &c = t.components;
    // The point `p` is an offset from the widget's top-left corner. The callers choose points a
    // few pixels inside an edge, or below a centre, so that they land on fill rather than on text.
    const auto pixel = [&](QWidget *w, QPoint p) { return shot.pixelColor(s.at(w).topLeft() + p); };

    // Backgrounds.
    QCOMPARE(pixel(s.login, QPoint(4, s.login->height() - 4)), c.screenBackground);
    // The rail stands apart from the screen beside it, in both themes.
    const QColor rail = pixel(s.rail, QPoint(4, s.rail->height() - 4));
    // The exact rail colour must match, and it must also differ from the screen background by a
    // contrast ratio of at least 1.1. On failure the message names the colour that was found.
    QCOMPARE(rail, c.rail);
    QVERIFY2(contrastRatio(rail, c.screenBackground) >= 1.1, qPrintable(rail.name()));
    // Sampled 3 px below the top edge, at mid-width, away from the banner's icon and text.
    QCOMPARE(pixel(s.banner, QPoint(s.banner->width() / 2, 3)), sc.surfaceContainerHigh);
    auto *errorBox = s.login->errorBox();
    // Like the banner, the error box is sampled 3 px from its top at mid-width, where only its
    // container fill is drawn.
    QCOMPARE(pixel(errorBox, QPoint(errorBox->width() / 2, 3)), sc.errorContainer);
    // 20 px in from the left at mid-height lands on the button's fill, before its label begins.
    QCOMPARE(pixel(s.login->submitButton(), QPoint(20, s.login->submitButton()->height() / 2)), c.filledButton);
    ui::TextField *email = s.login->emailInput();
    // 10 px below the field's centre keeps the sample under any text typed or shown in it.
    QCOMPARE(pixel(email, QPoint(email->width() / 2, email->height() / 2 + 10)), c.field);

    // Texts.
    const auto ink = [&](QWidget *w, const QColor &ground) { return farthestFrom(shot, s.at(w), ground); };
    auto *heading = s.login->findChild<QLabel *>("loginHeading");
    auto *subtitle = s.login->findChild<QLabel *>("loginSubtitle");
    QVERIFY2(near(ink(heading, c.screenBackground), c.text, 30), qPrintable(ink(heading, c.screenBackground).name()));
    QVERIFY(near(ink(subtitle, c.screenBackground), sc.onSurfaceVariant, 40));
    QVERIFY(near(ink(errorBox, sc.errorContainer), sc.onErrorContainer, 40));
    // The button's area is inset by 30 px left and right and 10 px top and bottom, so its rounded
    // corners are left out and the farthest colour comes from the label.
    QVERIFY(near(farthestFrom(shot, s.at(s.login->submitButton()).adjusted(30, 10, -30, -10), c.filledButton),
                 c.onFilledButton, 40));
    // The 44 px inset on the left leaves the field's leading part out, so only its text area is
    // searched.
    QVERIFY(near(farthestFrom(shot, s.at(email).adjusted(44, 12, -12, -12), c.field), sc.onSurfaceVariant, 50));
    auto *bannerText = s.banner->findChild<QLabel *>();
    QVERIFY(near(ink(bannerText, sc.surfaceContainerHigh), sc.onSurface, 40));

    // Icons.
    auto *mail = s.login->findChild<ui::IconLabel *>("loginIcon");
    // Icons are counted rather than matched at one pixel. The form's large icon needs more than
    // 200 primary pixels, and the banner's small one more than 20.
    QVERIFY(countColor(shot, s.at(mail), sc.primary) > 200);
    QVERIFY(countColor(shot, s.at(s.banner->iconLabel()), sc.primary) > 20);
    QToolButton *railMail = s.rail->buttonFor("Correo");
    // 4 px from the left edge at mid-height falls on the Mail button's primary-coloured fill.
    QCOMPARE(pixel(railMail, QPoint(4, railMail->height() / 2)), sc.primary);
    // Inside the inset, the glyph on that fill must show in onPrimary.
    QVERIFY(countColor(shot, s.at(railMail).adjusted(12, 20, -12, -12), sc.onPrimary) > 20);
    QToolButton *railContacts = s.rail->buttonFor("Contactos");
    // The Contacts button's ink is expected as onSurfaceVariant mixed 45% with 55% of the rail
    // colour. For example, channels of 0.8 and 0.2 give 0.8×0.45 + 0.2×0.55 = 0.47.
    QVERIFY(near(farthestFrom(shot, s.at(railContacts), c.rail),
                 QColor::fromRgbF(sc.onSurfaceVariant.redF() * 0.45f + c.rail.redF() * 0.55f,
                                  sc.onSurfaceVariant.greenF() * 0.45f + c.rail.greenF() * 0.55f,
                                  sc.onSurfaceVariant.blueF() * 0.45f + c.rail.blueF() * 0.55f),
                 20));
    // The badge's ink, as found by inkOf inside its rectangle, must be exactly the scheme's error
    // colour.
    QCOMPARE(QColor(inkOf(shot, s.at(s.rail->mailBadge()))), sc.error);
}

}  // namespace

// Applies a theme, builds the screen once, switches the theme, and checks the same widgets against
// each theme in turn.
class TestLiveTheme : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Animations stay off for the whole run, so the grab right after applyWithTransition is
    // compared with the second theme's colours without waiting.
    void initTestCase() { ui::setAnimationsEnabled(false); }
    // Each test restores the light theme, so the next test or data row begins light whatever this
    // one applied.
    void cleanup() { theme::applyAppTheme(*qApp, theme::buildAppTheme()); }

    // The same switch is checked in both directions.
    void switchReachesLoginRailAndBanner_data()
    {
        QTest::addColumn<bool>("startDark");
        QTest::newRow("light to dark") << false;
        QTest::newRow("dark to light") << true;
    }

    void switchReachesLoginRailAndBanner()
    {
        QFETCH(bool, startDark);
        const theme::AppTheme first = startDark ? theme::buildAppDarkTheme() : theme::buildAppTheme();
        const theme::AppTheme second = startDark ? theme::buildAppTheme() : theme::buildAppDarkTheme();
        // The first theme is applied before the Screen exists, so every widget is created under
        // it.
        theme::applyAppTheme(*qApp, first);
        Screen s;
        checkColours(s, first);
        // The spy is created after the first check, so it counts only the switch below.
        QSignalSpy notified(&theme::ThemeNotifier::instance(), &theme::ThemeNotifier::themeChanged);
        // The switch as the desktop setting makes it, on the live window.
        theme::ThemeWatcher::applyWithTransition(second, &s.window);
        // Exactly one themeChanged notification is expected per switch.
        QCOMPARE(notified.count(), 1);
        // The same Screen is checked again, so the new colours must reach widgets that were built
        // under the first theme.
        checkColours(s, second);
    }

    // The sign-in form's error box shows a server's words as the characters they are.
    void errorBoxIsPlainText()
    {
        Screen s;
        QLabel *box = s.login->errorBox();
        // The label's text format must be plain text, and its text must end with the markup
        // exactly as given.
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QVERIFY(box->text().endsWith(kMarkup));
        const QImage look = s.window.grab().toImage().copy(s.at(box));
        // inkBounds gives the extent of whatever differs from the box's container colour, that is,
        // the drawn text.
        const QRect ink = inkBounds(look, theme::currentTheme().scheme.errorContainer);
        // Set as characters the text runs onto a second line ("src=file:///etc/passwd>");
        // as markup it would be one short line ending in a bold x and a picture.
        QVERIFY(box->fontMetrics().horizontalAdvance(box->text()) > box->contentsRect().width());
        // More than one and a half line heights of ink means at least a second line was drawn.
        QVERIFY(ink.height() > box->fontMetrics().height() * 3 / 2);
    }
};

// QTEST_MAIN supplies main() and the QApplication that qApp refers to.
QTEST_MAIN(TestLiveTheme)
#include "test_live_theme.moc"
