// Icons, spinner, badges, avatar, chips, glass panel, glow button, plain-text labels,
// swipe-to-delete rows and pull-to-refresh.

#include "ui_fixture.h"

#include "ui/animations.h"
#include "ui/content/glass_panel.h"
#include "ui/content/scroll_column.h"
#include "ui/controls/avatar.h"
#include "ui/controls/badge.h"
#include "ui/controls/buttons.h"
#include "ui/controls/chips.h"
#include "ui/controls/glow_icon_button.h"
#include "ui/controls/icons.h"
#include "ui/controls/spinner.h"
#include "ui/controls/text_field.h"
#include "ui/lists/list_row.h"
#include "ui/lists/pull_to_refresh.h"
#include "ui/lists/swipe_list.h"
#include "ui/navigation/banner.h"
#include "ui/navigation/snack_bar.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QEnterEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QWheelEvent>

using namespace uitest;

namespace {

// Builds count rows titled by number, each with its own accessible text and a 56 px height hint so
// that row geometry is predictable; the model is owned by parent.
QStandardItemModel *rowsModel(QObject *parent, int count)
{
    auto *model = new QStandardItemModel(parent);
    for (int i = 0; i < count; ++i) {
        auto *item = new QStandardItem(QStringLiteral("Asunto %1").arg(i));
        // AccessibleTextRole is what swipeRowsAreAccessible expects as the row's accessible name.
        item->setData(QStringLiteral("Ana, Asunto %1, 5 dic").arg(i), Qt::AccessibleTextRole);
        item->setSizeHint(QSize(0, 56));
        model->appendRow(item);
    }
    return model;
}

// Sends one wheel event at the target's centre; angle is the vertical angle delta in eighths of a
// degree, so 120 is one standard notch and a positive value means upward.
void wheel(QWidget *target, int angle)
{
    const QPointF pos(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent delivers at once, so callers can check the effect on the very next line.
    QApplication::sendEvent(target, &event);
}

}  // namespace

class TestUiWidgets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { ui::setAnimationsEnabled(false); }

    // Applies the app theme once for the run, so the colours read from theme::currentTheme match
    // what the widgets paint.
    void initTestCase() { theme::applyAppTheme(*qApp, theme::buildAppTheme()); }

    // Every icon exists in the embedded font and draws something.
    void everyGlyphDraws()
    {
        // The lower bound keeps an emptied list from letting the loop below pass with nothing
        // checked.
        QVERIFY(ui::allGlyphs().size() >= 55);
        for (ui::Glyph glyph : ui::allGlyphs()) {
            const QImage image = ui::glyphIcon(glyph, Qt::black).pixmap(24, 24).toImage();
            // ink grows into the bounding box of every pixel whose alpha is above 128.
            QRect ink;
            for (int y = 0; y < 24; ++y) {
                for (int x = 0; x < 24; ++x) {
                    if (image.pixelColor(x, y).alpha() > 128)
                        ink = ink.united(QRect(x, y, 1, 1));
                }
            }
            // A shape of some size inside the 24 x 24 box, not a dot or a blank.
            QVERIFY2(qMax(ink.width(), ink.height()) >= 8 && qMin(ink.width(), ink.height()) >= 3, ui::glyphName(glyph));
            // Also counts nearly opaque pixels; more than 10 are needed, so a glyph drawn only in
            // faint antialiasing fails.
            int solid = 0;
            for (int y = 0; y < 24; ++y) {
                for (int x = 0; x < 24; ++x)
                    solid += image.pixelColor(x, y).alpha() > 200 ? 1 : 0;
            }
            QVERIFY2(solid > 10, ui::glyphName(glyph));
        }
        // The colour is asked for at paint time: a theme change reaches a built icon.
        QColor color = Qt::red;
        // This overload takes a function for the colour; the lambda captures color by reference,
        // so changing it and painting again must show the new colour.
        const QIcon icon = ui::glyphIcon(ui::Glyph::Mail, [&color] { return color; });
        QVERIFY(countColor(icon.pixmap(24, 24).toImage(), QRect(0, 0, 24, 24), Qt::red) > 10);
        color = Qt::blue;
        QVERIFY(countColor(icon.pixmap(24, 24).toImage(), QRect(0, 0, 24, 24), Qt::blue) > 10);
    }

    // The arc shows at each size, large enough to read, in the asked colour.
    void spinnerArcIsVisible_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("16") << 16;
        QTest::newRow("24") << 24;
        QTest::newRow("48") << 48;
    }

    void spinnerArcIsVisible()
    {
        QFETCH(int, size);
        QWidget host;
        host.setAutoFillBackground(true);
        // The host is 8 px larger than the spinner, which sits 4 px in, and the grab is taken of
        // the spinner alone.
        auto *spinner = new ui::Spinner(size, &host);
        host.resize(size + 8, size + 8);
        spinner->move(4, 4);
        host.show();
        QCOMPARE(spinner->size(), QSize(size, size));
        const QImage look = spinner->grab().toImage();
        const QColor primary = theme::currentTheme().scheme.primary;
        // inkBounds is the box of pixels unlike the host's window colour; at size 24 the arc must
        // reach 24 * 0.7 = 16.8, so at least 17 px each way.
        const QRect arc = inkBounds(look, host.palette().color(QPalette::Window));
        // The arc spans most of the widget both ways, and its stroke is solid somewhere.
        QVERIFY2(arc.width() >= size * 0.7 && arc.height() >= size * 0.7,
                 qPrintable(QString("%1x%2").arg(arc.width()).arg(arc.height())));
        QVERIFY(arc.width() <= size && arc.height() <= size);
        // At least size / 4 pixels in the exact primary colour: 4 at size 16, 12 at size 48.
        QVERIFY(countColor(look, look.rect(), primary) >= size / 4);
    }

    // "Entrar" at work: disabled, its text gone, a white arc on the blue that stays.
    void busyFilledButtonShowsAWhiteSpinner()
    {
        QWidget host;
        auto *column = new QVBoxLayout(&host);
        QPushButton *enter = ui::makeButton("Entrar", ui::ButtonStyle::Filled);
        enter->setMinimumSize(200, 48);
        column->addWidget(enter);
        host.show();
        // Busy disables the button and empties its text while keeping the accessible name, and
        // shows a spinner in the onFilledButton colour.
        ui::setButtonBusy(enter, true);
        QVERIFY(!enter->isEnabled());
        QVERIFY(enter->text().isEmpty());
        QCOMPARE(enter->accessibleName(), QString("Entrar"));
        ui::Spinner *spinner = ui::buttonSpinner(enter);
        QVERIFY(spinner && spinner->isVisible());
        QVERIFY(spinner->diameter() >= 16);
        const QColor white = theme::currentTheme().components.onFilledButton;
        QCOMPARE(spinner->color(), white);
        const QImage look = enter->grab().toImage();
        // x 12 at mid height lies left of the centred spinner and must still show the filled
        // colour, so busy keeps the button's ground.
        QCOMPARE(look.pixelColor(12, enter->height() / 2), theme::currentTheme().components.filledButton);
        const QRect at = spinner->geometry();
        QVERIFY(countColor(look, at, white) >= 4);
        // Still in the middle when the window is resized meanwhile.
        host.resize(500, 120);
        QTRY_COMPARE(spinner->geometry().center(), enter->rect().center());
        ui::setButtonBusy(enter, false);
        QVERIFY(enter->isEnabled());
        QCOMPARE(enter->text(), QString("Entrar"));
        QVERIFY(!spinner->isVisible());
    }

    void badgeText_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        // Zero gives empty text and a hidden badge; above 99 the default shape shows 99+.
        QTest::newRow("0") << 0 << "";
        QTest::newRow("7") << 7 << "7";
        QTest::newRow("99") << 99 << "99";
        QTest::newRow("100") << 100 << "99+";
        QTest::newRow("2500") << 2500 << "99+";
    }

    void badgeText()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        QWidget host;
        auto *badge = new ui::Badge(&host);
        host.show();
        badge->setCount(count);
        QCOMPARE(badge->text(), text);
        QCOMPARE(badge->accessibleName(), text);
        QCOMPARE(badge->isVisible(), count > 0);
        if (count > 0) {
            // The text fits: wider badges for longer numbers.
            QVERIFY(badge->width() >= badge->fontMetrics().horizontalAdvance(text));
        }
    }

    void badgeCounts_data()
    {
        QTest::addColumn<int>("shape");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        // The shapes go into the data table as ints and are turned back with the enum's
        // constructor.
        const int rail = int(ui::Badge::Shape::Rail);
        const int pill = int(ui::Badge::Shape::Count);
        // The Count shape caps at 999+, the Rail shape at 99+; textFor is static, so no widget is
        // needed.
        QTest::newRow("count 999") << pill << 999 << "999";
        QTest::newRow("count 1000") << pill << 1000 << "999+";
        QTest::newRow("count 0") << pill << 0 << "";
        QTest::newRow("rail 100") << rail << 100 << "99+";
    }

    void badgeCounts()
    {
        QFETCH(int, shape);
        QFETCH(int, count);
        QFETCH(QString, text);
        QCOMPARE(ui::Badge::textFor(count, ui::Badge::Shape(shape)), text);
    }

    // Badges stay inside the tile or row that holds them, whatever they say.
    void badgesFitInsideTheirParents_data()
    {
        QTest::addColumn<int>("shape");
        QTest::addColumn<int>("count");
        // addRow with a format string gives rows named like rail 7 or pill 1000.
        for (const auto &[name, shape] : {std::pair{"rail", ui::Badge::Shape::Rail}, {"pill", ui::Badge::Shape::Count}}) {
            for (int count : {7, 100, 1000})
                QTest::addRow("%s %d", name, count) << int(shape) << count;
        }
    }

    void badgesFitInsideTheirParents()
    {
        QFETCH(int, shape);
        QFETCH(int, count);
        QWidget tile;
        tile.setFixedSize(48, 48);
        // Anchored, the badge is placed in the tile's top-right corner, as the checks below show.
        auto *badge = new ui::Badge(&tile, ui::Badge::Shape(shape));
        badge->setAnchored(true);
        tile.show();
        badge->setCount(count);
        QVERIFY(badge->isVisible());
        QVERIFY2(tile.rect().contains(badge->geometry()),
                 qPrintable(QString("%1 at %2,%3 %4x%5").arg(badge->text()).arg(badge->x()).arg(badge->y())
                                .arg(badge->width()).arg(badge->height())));
        // The whole text fits in the pill.
        QVERIFY(badge->width() >= QFontMetrics(badge->font()).horizontalAdvance(badge->text()));
        // In the corner: right edge on the tile's right edge, top on its top.
        QCOMPARE(badge->geometry().right(), tile.rect().right());
        QCOMPARE(badge->y(), 0);

        // In a row, the pill is laid out beside the title and inside the row.
        ui::ListRow row;
        row.setTitle("Borradores");
        // The pill is made without a parent and handed to the row as a trailing widget.
        auto *pill = new ui::Badge(nullptr, ui::Badge::Shape::Count);
        pill->setCount(count);
        row.addTrailing(pill);
        row.resize(240, 56);
        row.show();
        QVERIFY(row.rect().contains(pill->geometry()));
    }

    void badgeColours()
    {
        // ThemeScope selects the light theme while it lives, so the colours checked are the light
        // ones.
        const ThemeScope light(false);
        const auto &t = theme::currentTheme();
        QWidget host;
        auto *rail = new ui::Badge(&host, ui::Badge::Shape::Rail);
        auto *pill = new ui::Badge(&host, ui::Badge::Shape::Count);
        pill->setAnchored(false);
        host.resize(100, 60);
        host.show();
        rail->setCount(120);
        pill->setCount(5);
        // inkOf gives the badge's ink colour, which for a rail badge at 120 is the scheme's error
        // colour.
        QCOMPARE(QColor(inkOf(rail->grab().toImage(), rail->rect())), t.scheme.error);
        // The pill: a light tint of primary, its number in primary.
        const QImage look = pill->grab().toImage();
        const QColor ground = look.pixelColor(4, look.height() / 2);
        // The pill's ground near its left edge at mid height must lean to blue by more than 8.
        QVERIFY(ground.blue() > ground.red() + 8);
        // farthestFrom picks the colour most unlike white, the number's strokes, which must be
        // within 40 of primary.
        QVERIFY(near(farthestFrom(look, look.rect(), Qt::white), t.scheme.primary, 40));
    }

    void dayBadgeMarksPastAndUpcoming()
    {
        const ThemeScope light(false);
        const auto &s = theme::currentTheme().scheme;
        ui::DayBadge past;
        past.setDay(3);
        past.setPast(true);
        ui::DayBadge upcoming;
        upcoming.setDay(24);
        QCOMPARE(past.accessibleName(), QString("3"));
        // Pixel (20, 6) lies in the badge's ground: surfaceContainerHighest for a past day,
        // primaryContainer for one to come.
        QCOMPARE(past.grab().toImage().pixelColor(20, 6), s.surfaceContainerHighest);
        QCOMPARE(upcoming.grab().toImage().pixelColor(20, 6), s.primaryContainer);
        QVERIFY(near(farthestFrom(upcoming.grab().toImage(), QRect(8, 8, 24, 24), s.primaryContainer),
                     s.onPrimaryContainer, 40));
    }

    void avatarColourAndLetter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<int>("index");
        // The row notes give the index as the character-code sum of the lower-cased text modulo 8:
        // for abc, 97 + 98 + 99 = 294 and 294 % 8 = 6; empty text gives index 0 and a question
        // mark.
        QTest::newRow("abc sums to 294") << "abc" << "A" << 6;
        QTest::newRow("letter case does not count") << "ABC" << "A" << 6;
        QTest::newRow("empty") << "" << "?" << 0;
        QTest::newRow("address") << "ana@rurido.test" << "A" << 3;  // 1523 % 8
        QTest::newRow("accented, upper case") << "ÉLIDA" << "É" << 3;  // as "élida": 643 % 8
    }

    void avatarColourAndLetter()
    {
        QFETCH(QString, text);
        QFETCH(QString, letter);
        QFETCH(int, index);
        // colorFromText and letterFor are static, and a built avatar must report and paint the
        // same colour.
        QCOMPARE(ui::Avatar::colorFromText(text), ui::Avatar::palette()[index]);
        QCOMPARE(ui::Avatar::letterFor(text), letter);
        ui::Avatar avatar(40);
        avatar.setText(text);
        QCOMPARE(avatar.ground(), ui::Avatar::palette()[index]);
        // Pixel (20, 4) of a 40 px avatar lies inside its filled ground near the top.
        QCOMPARE(avatar.grab().toImage().pixelColor(20, 4), ui::Avatar::palette()[index]);
    }

    void avatarPalette()
    {
        QCOMPARE(ui::Avatar::palette()[0], QColor(0xAE, 0xC9, 0xF2));
        QCOMPARE(ui::Avatar::palette()[6], QColor(0xEF, 0xB6, 0xA4));
        QCOMPARE(ui::Avatar::palette()[7], QColor(0xC7, 0xD0, 0xDB));
        ui::Avatar active(32);
        active.setText("alice@rurido.test");
        // setTone(Primary) replaces the colour taken from the text with the theme's primary.
        active.setTone(ui::Avatar::Tone::Primary);
        QCOMPARE(active.grab().toImage().pixelColor(16, 3), theme::currentTheme().scheme.primary);
    }

    // Picking a chip by mouse and by keyboard; the current one is marked.
    void choiceChips()
    {
        QWidget host;
        // The host is made active so keyboard focus and arrow keys reach the chips.
        QApplication::setActiveWindow(&host);
        auto *column = new QVBoxLayout(&host);
        auto *chips = new ui::ChipGroup;
        for (const char *t : {"Simple", "Con logo", "Con logo y redes", "Solo imagen"})
            chips->addChip(t);
        column->addWidget(chips);
        host.resize(220, 200);
        host.show();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        QSignalSpy activated(chips, &ui::ChipGroup::chipActivated);
        QSignalSpy changed(chips, &ui::ChipGroup::currentChanged);
        // -1 until a chip is picked.
        QCOMPARE(chips->currentIndex(), -1);

        QTest::mouseClick(chips->chip(3), Qt::LeftButton);
        QCOMPARE(chips->currentIndex(), 3);
        QVERIFY(chips->chip(3)->isChecked());
        QVERIFY(!chips->chip(0)->isChecked());
        QCOMPARE(changed.count(), 1);
        // The check mark adds no height: every chip asks for the same.
        const auto wanted = [](QPushButton *chip) { return qMax(chip->sizeHint().height(), chip->minimumHeight()); };
        QCOMPARE(wanted(chips->chip(0)), wanted(chips->chip(3)));
        // The current chip again: tapped, still current.
        QTest::mouseClick(chips->chip(3), Qt::LeftButton);
        QCOMPARE(activated.count(), 2);
        QVERIFY(chips->chip(3)->isChecked());
        QCOMPARE(changed.count(), 1);

        // Arrows move between chips, Space picks.
        chips->chip(0)->setFocus();
        // Right arrow moves focus to the next chip without picking it.
        QTest::keyClick(chips->chip(0), Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), chips->chip(1));
        // Space picks the focused chip and unchecks the one picked before.
        QTest::keyClick(chips->chip(1), Qt::Key_Space);
        QCOMPARE(chips->currentIndex(), 1);
        QVERIFY(!chips->chip(3)->isChecked());

        // A narrow row wraps: the chips take more than one line, all inside.
        QVERIFY(chips->chip(3)->y() > chips->chip(0)->y());
        for (int i = 0; i < chips->count(); ++i)
            QVERIFY(chips->rect().contains(chips->chip(i)->geometry()));
    }

    // A form's column: the page's width up to its maximum, centred; it scrolls when low.
    void scrollColumnIsCentredAndCapped()
    {
        // 400 is the column's maximum width.
        ui::ScrollColumn scroll(400);
        auto *tall = new QWidget;
        tall->setMinimumHeight(900);
        scroll.columnLayout()->addWidget(tall);
        scroll.resize(1000, 500);
        scroll.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scroll));
        QWidget *column = scroll.column();
        QCOMPARE(column->width(), 400);
        const int left = column->mapTo(&scroll, QPoint(0, 0)).x();
        // Centred within 1 px: for a viewport v wide, the column's left is at (v - 400) / 2.
        QVERIFY(qAbs(left - (scroll.viewport()->width() - 400) / 2) <= 1);
        // 900 px of content in a 500 px high view must scroll.
        QTRY_VERIFY(scroll.verticalScrollBar()->maximum() > 0);

        scroll.resize(300, 1200);
        // At 300 px wide the column is narrower than its maximum: 300 - 32 = 268.
        QTRY_COMPARE(column->width(), 300 - 32);  // the margins around it
        // At 1200 px high the 900 px column fits, so there is nothing to scroll.
        QTRY_COMPARE(scroll.verticalScrollBar()->maximum(), 0);
    }

    // The panel shows what lies behind it blurred: a sharp edge behind comes out soft.
    void glassPanelBlursWhatLiesBehind()
    {
        QWidget host;
        host.resize(200, 120);
        auto *left = new QWidget(&host);
        left->setAutoFillBackground(true);
        QPalette p = left->palette();
        p.setColor(QPalette::Window, Qt::red);
        left->setPalette(p);
        left->setGeometry(0, 0, 100, 120);
        auto *glass = new ui::GlassPanel(&host);
        // The panel starts at x 40, so the red area's edge at host x 100 falls at x 60 inside the
        // panel.
        glass->setGeometry(40, 20, 120, 80);
        host.show();
        // The backdrop may not be ready right after show, hence QTRY.
        QTRY_VERIFY(!glass->backdrop().isNull());
        const QImage back = glass->backdrop();
        // Left of the edge (x 60 in the panel) red, right not, and in between a ramp.
        const QColor farLeft = back.pixelColor(5, 40);
        const QColor atEdge = back.pixelColor(60, 40);
        const QColor farRight = back.pixelColor(115, 40);
        // Pure red has no green, so green must rise by more than 40 from the red side to the edge
        // and again past it; a hard edge would not give that ramp.
        QVERIFY(farLeft.green() + 40 < atEdge.green());
        QVERIFY(atEdge.green() + 40 < farRight.green());
    }

    // Outside text in the toolkit's labels is shown as the characters it is.
    void outsideTextIsPlain()
    {
        // Read as rich text this would show a bold x and an image; shown plainly, every character
        // must appear as typed.
        const QString subject = "<b>x</b><img src=file:///etc/passwd>";
        Window w;
        ui::Page *page = makePage("Entrada");
        w.stack->replaceAll(page);
        page->setTitle(subject);
        auto *banner = new ui::Banner;
        banner->setText(subject);
        auto *field = new ui::TextField("Para");
        field->setErrorText(subject);
        auto *row = new ui::ListRow;
        row->setTitle(subject);
        row->setSubtitle(subject);
        for (QWidget *widget : {static_cast<QWidget *>(banner), static_cast<QWidget *>(field), static_cast<QWidget *>(row)})
            page->contentLayout()->addWidget(widget);
        ui::showSnackBar(page, subject);
        auto *snack = ui::SnackBar::forWindow(page);

        // Labels reached through accessors, plus any page label whose text equals the subject,
        // such as the title.
        QList<QLabel *> labels{snack->findChild<QLabel *>(), field->errorLabel(), row->titleLabel(), row->subtitleLabel(),
                               banner->findChild<QLabel *>()};
        for (QLabel *label : page->findChildren<QLabel *>()) {
            if (label->text() == subject)
                labels << label;
        }
        for (QLabel *label : labels) {
            QVERIFY(label);
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
        // As painted: as wide as the characters, not a bold "x" and a picture.
        QLabel *shown = snack->findChild<QLabel *>();
        QCOMPARE(shown->text(), subject);
        const QImage look = snack->grab().toImage().copy(shown->geometry());
        const QRect ink = inkBounds(look, theme::currentTheme().components.snackBar);
        // The ink must be at least 90% as wide as the first 12 characters drawn as plain text;
        // rendered markup would be far narrower.
        QVERIFY(ink.width() >= shown->fontMetrics().horizontalAdvance("<b>x</b><img") * 9 / 10);
    }

    void glowButtonIsAnAccessibleButtonWithPress()
    {
        QWidget host;
        auto *button = new ui::GlowIconButton(ui::Glyph::Reply, "Responder", &host);
        host.show();
        // The custom button must expose itself to assistive technology as a plain button with its
        // label as name.
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(button);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::Button);
        QCOMPARE(iface->text(QAccessible::Name), QString("Responder"));
        QAccessibleActionInterface *actions = iface->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        QCOMPARE(QAccessibleActionInterface::pressAction(), QString("Press"));

        QSignalSpy clicked(button, &QAbstractButton::clicked);
        // The press action emits clicked just like a mouse click.
        actions->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(clicked.count(), 1);

        // A changed tooltip renames it.
        button->setToolTip("Reenviar");
        QCOMPARE(iface->text(QAccessible::Name), QString("Reenviar"));

        button->setEnabled(false);
        // Disabled, the button offers no press action any more.
        QVERIFY(!actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    }

    // The tooltip names the keys; a screen reader hears the action's name alone.
    void toolTipWithKeys()
    {
        QWidget host;
        auto *button = new ui::IconButton(ui::glyphIcon(ui::Glyph::Search, Qt::black), "Buscar", &host);
        // The key sequence's text is added in parentheses to the tooltip, while the accessible
        // name stays the bare label.
        ui::setToolTipWithKeys(button, "Buscar", QKeySequence(Qt::CTRL | Qt::Key_F));
        QCOMPARE(button->toolTip(), QString("Buscar (Ctrl+F)"));
        QCOMPARE(button->accessibleName(), QString("Buscar"));
        ui::setToolTipWithKeys(button, "Cerrar búsqueda", QKeySequence(Qt::Key_Escape));
        QCOMPARE(button->toolTip(), QString("Cerrar búsqueda (Esc)"));
        QCOMPARE(button->accessibleName(), QString("Cerrar búsqueda"));
        // A plain tooltip afterwards names the button again, whole.
        button->setToolTip("Buscar (lento)");
        QCOMPARE(button->accessibleName(), QString("Buscar (lento)"));
    }

    // Hover turns icon and glow blue, over 180 ms: the brand blue on light, a blue that reads
    // on the dark card on dark.
    void glowButtonGlowsBlueOnHover_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void glowButtonGlowsBlueOnHover()
    {
        QFETCH(bool, dark);
        const ThemeScope scope(dark);
        QWidget host;
        auto *button = new ui::GlowIconButton(ui::Glyph::Delete, "Borrar", &host);
        button->resize(48, 48);
        // The keyboard elsewhere: focus lights the button up too.
        auto *elsewhere = new QLineEdit(&host);
        elsewhere->move(60, 0);
        host.show();
        elsewhere->setFocus();
        const QColor text = theme::currentTheme().components.text;
        QCOMPARE(button->iconColor(), text);
        QVERIFY(countColor(button->grab().toImage(), QRect(12, 12, 24, 24), text) > 20);
        const QImage before = button->grab().toImage();

        // Animations are on only while the hover runs, so the glow takes its real time.
        ui::setAnimationsEnabled(true);
        // A synthesized enter event sets the hover state without moving the real mouse.
        QEnterEvent enter(QPointF(24, 24), QPointF(24, 24), button->mapToGlobal(QPointF(24, 24)));
        QApplication::sendEvent(button, &enter);
        QVERIFY(button->isHovering());
        QElapsedTimer clock;
        clock.start();
        // QTRY waits until the glow reaches its end value of 1.0.
        QTRY_COMPARE(button->glow(), 1.0);
        // The animation's own length, not a timing of this machine: at least its 180 ms.
        QVERIFY(clock.elapsed() >= 150);
        ui::setAnimationsEnabled(false);

        const QImage after = button->grab().toImage();
        const QColor blue = ui::GlowIconButton::glowColor();
        // The light theme uses a fixed blue; the dark theme uses the scheme's primary.
        QCOMPARE(blue, dark ? theme::currentTheme().scheme.primary : QColor(0x0F, 0x6C, 0xBD));
        QCOMPARE(button->iconColor(), blue);
        QVERIFY(countColor(after, QRect(12, 12, 24, 24), blue) > 20);
        // Readable as text is, on the message view's card.
        QVERIFY(contrastRatio(blue, theme::currentTheme().components.card) >= 4.5);
        // A blue halo around the icon where there was nothing.
        QVERIFY(before.pixelColor(24, 6) != after.pixelColor(24, 6));
        const QColor halo = after.pixelColor(24, 6);
        // The halo must be bluer than red, by more than 20 on the light theme.
        QVERIFY(halo.blue() > halo.red() + (dark ? 0 : 20));

        // With animations off again, leaving drops the glow to 0 at once and the icon returns to
        // the text colour.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(button, &leave);
        QVERIFY(!button->isHovering());
        QCOMPARE(button->glow(), 0.0);
        QCOMPARE(button->iconColor(), text);
    }

    // On a title bar the icon takes the bar's foreground; on the light theme's blue bar the
    // hover keeps it (a blue icon would vanish), on the dark bar it turns blue as elsewhere.
    void glowButtonOnATitleBar_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("hoverBlue");
        QTest::newRow("light: blue bar") << false << false;
        QTest::newRow("dark: dark bar") << true << true;
    }
    void glowButtonOnATitleBar()
    {
        QFETCH(bool, dark);
        QFETCH(bool, hoverBlue);
        const ThemeScope scope(dark);
        ui::Page page;
        page.setTitle("Rurido");
        auto *button = new ui::GlowIconButton(ui::Glyph::Archive, "Archivar");
        // On a title bar the icon follows onTitleBar instead of the text colour.
        button->setOnTitleBar(true);
        page.addTitleWidget(button);
        page.resize(400, 200);
        page.show();
        const auto &c = theme::currentTheme().components;
        QCOMPARE(button->iconColor(), c.onTitleBar);
        QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), button->mapToGlobal(QPointF(20, 20)));
        QApplication::sendEvent(button, &enter);
        // Animations are off from init, so the glow is full at once after entering.
        QCOMPARE(button->glow(), 1.0);
        const QColor hover = hoverBlue ? ui::GlowIconButton::glowColor() : c.onTitleBar;
        QCOMPARE(button->iconColor(), hover);
        const QImage look = button->grab().toImage();
        // The centred 24 px square where the glyph is drawn.
        const QRect icon((look.width() - 24) / 2, (look.height() - 24) / 2, 24, 24);
        QVERIFY(countColor(look, icon, hover) > 20);
    }

    void swipeRow_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<bool>("vertical");
        QTest::addColumn<bool>("removed");
        QTest::newRow("past the threshold") << 0.6 << false << true;
        QTest::newRow("short drag springs back") << 0.15 << false << false;
        QTest::newRow("mostly vertical drag") << 0.6 << true << false;
    }

    void swipeRow()
    {
        QFETCH(double, fraction);
        QFETCH(bool, vertical);
        QFETCH(bool, removed);
        QWidget host;
        auto *view = new ui::SwipeListView(&host);
        view->setModel(rowsModel(view, 3));
        view->setGeometry(0, 0, 400, 300);
        host.resize(400, 300);
        host.show();
        QSignalSpy swiped(view, &ui::SwipeListView::swipedAway);
        QSignalSpy clicked(view, &QAbstractItemView::clicked);

        const QRect row = view->visualRect(view->model()->index(1, 0));
        const QPoint from(row.right() - 20, row.center().y());
        // dx is a share of the viewport width: with a viewport near 400 px, 0.6 gives about 240 px
        // and 0.15 about 60 px.
        const int dx = int(fraction * view->viewport()->width());
        // The vertical row moves down as far as it moves left, which the view must not take as a
        // swipe.
        const QPoint to = from - QPoint(dx, vertical ? -dx : 0);
        drag(view->viewport(), from, to);

        QCOMPARE(swiped.count(), removed ? 1 : 0);
        if (removed)
            QCOMPARE(swiped.at(0).at(0).value<QModelIndex>().row(), 1);
        if (!vertical)
            QCOMPARE(clicked.count(), 0);  // a swipe is not a tap
        // Whether removed or sprung back, no offset is left on any row after release.
        QCOMPARE(view->swipeOffset(), 0);

        // A plain tap still taps.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row.center());
        QCOMPARE(clicked.count(), 1);
    }

    void swipeRowOffsetFollowsTheFinger()
    {
        QWidget host;
        auto *view = new ui::SwipeListView(&host);
        view->setModel(rowsModel(view, 3));
        view->setGeometry(0, 0, 400, 300);
        host.show();
        const QRect row = view->visualRect(view->model()->index(0, 0));
        const QPoint from(row.right() - 10, row.center().y());
        // Press, then move 100 px left without releasing, so the offset can be read mid-gesture.
        sendMouse(view->viewport(), QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        sendMouse(view->viewport(), QEvent::MouseMove, from - QPoint(100, 0), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(view->swipeOffset(), -100);
        QCOMPARE(view->swipingIndex().row(), 0);
        // Dragging back to the right never pushes the row past its place.
        sendMouse(view->viewport(), QEvent::MouseMove, from + QPoint(30, 0), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(view->swipeOffset(), 0);
        // The release ends the gesture so no drag is left open.
        sendMouse(view->viewport(), QEvent::MouseButtonRelease, from, Qt::LeftButton, Qt::NoButton);
    }

    void swipeRowsAreAccessible()
    {
        QWidget host;
        auto *view = new ui::SwipeListView(&host);
        auto *model = rowsModel(view, 3);
        view->setModel(model);
        view->setGeometry(0, 0, 400, 300);
        host.show();
        QSignalSpy swiped(view, &ui::SwipeListView::swipedAway);
        // Removing the row on swipedAway lets the accessible list shrink as it would in use.
        connect(view, &ui::SwipeListView::swipedAway, model,
                [model](const QModelIndex &index) { model->removeRow(index.row()); });

        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->childCount(), 3);
        QAccessibleInterface *row = list->child(1);
        QCOMPARE(row->role(), QAccessible::ListItem);
        // The name comes from the row's AccessibleTextRole, not its display text.
        QCOMPARE(row->text(QAccessible::Name), QString("Ana, Asunto 1, 5 dic"));
        QCOMPARE(row->parent(), list);
        QCOMPARE(list->indexOfChild(row), 1);
        QVERIFY(row->rect().isValid());
        QVERIFY(row->actionInterface()->actionNames().contains("Borrar"));

        // The Borrar action emits swipedAway for row 1; after removal the next row moves into
        // index 1.
        row->actionInterface()->doAction("Borrar");
        QCOMPARE(swiped.count(), 1);
        QCOMPARE(list->childCount(), 2);
        QCOMPARE(list->child(1)->text(QAccessible::Name), QString("Ana, Asunto 2, 5 dic"));

        // Press on a row is a tap.
        QSignalSpy clicked(view, &QAbstractItemView::clicked);
        // The standard press action on the first row emits clicked with that row's index.
        list->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.at(0).at(0).value<QModelIndex>().row(), 0);
    }

    void pullToRefreshByWheel()
    {
        QWidget host;
        auto *view = new QListView(&host);
        view->setModel(rowsModel(view, 40));
        view->setGeometry(0, 0, 400, 300);
        host.show();
        // The pull is attached to the view after it is shown and reports through refreshRequested.
        auto *pull = new ui::PullToRefresh(view);
        QSignalSpy refresh(pull, &ui::PullToRefresh::refreshRequested);

        // Away from the top the wheel only scrolls.
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
        // Halfway down the list an upward notch only scrolls.
        wheel(view->viewport(), 120);
        QCOMPARE(refresh.count(), 0);
        QVERIFY(!pull->spinner()->isVisible());

        view->verticalScrollBar()->setValue(0);
        // At the top one notch shows the spinner but does not refresh; the third notch does.
        wheel(view->viewport(), 120);
        QVERIFY(pull->spinner()->isVisible());  // the pull shows before it counts
        QCOMPARE(refresh.count(), 0);
        wheel(view->viewport(), 120);
        wheel(view->viewport(), 120);
        QCOMPARE(refresh.count(), 1);
        QVERIFY(pull->isRefreshing());
        QVERIFY(pull->spinner()->isSpinning());
        // While a refresh runs, more pulling emits nothing.
        wheel(view->viewport(), 360);
        QCOMPARE(refresh.count(), 1);  // one refresh at a time

        // finish ends the refresh and hides the spinner.
        pull->finish();
        QVERIFY(!pull->spinner()->isVisible());
        QVERIFY(!pull->isRefreshing());
    }

    void wheelPullFadesAfterAPause()
    {
        QWidget host;
        auto *view = new QListView(&host);
        view->setModel(rowsModel(view, 40));
        view->setGeometry(0, 0, 400, 300);
        host.show();
        auto *pull = new ui::PullToRefresh(view);
        QSignalSpy refresh(pull, &ui::PullToRefresh::refreshRequested);
        // The spinner hides after a pause, which shows this pull did not start a refresh.
        wheel(view->viewport(), 240);
        QTRY_VERIFY(!pull->spinner()->isVisible());
        wheel(view->viewport(), 240);  // starts collecting again
        QCOMPARE(refresh.count(), 0);
    }

    void pullToRefreshByDrag_data()
    {
        QTest::addColumn<int>("distance");
        QTest::addColumn<int>("startRow");
        QTest::addColumn<bool>("refreshes");
        QTest::newRow("past the threshold") << 120 << 0 << true;
        QTest::newRow("short pull") << 30 << 0 << false;
        // Scrolled to row 10 the list is not at its top, so a long drag only scrolls.
        QTest::newRow("not at the top") << 120 << 10 << false;
    }

    void pullToRefreshByDrag()
    {
        QFETCH(int, distance);
        QFETCH(int, startRow);
        QFETCH(bool, refreshes);
        QWidget host;
        auto *view = new QListView(&host);
        auto *model = rowsModel(view, 40);
        view->setModel(model);
        view->setGeometry(0, 0, 400, 300);
        host.show();
        view->scrollTo(model->index(startRow, 0), QAbstractItemView::PositionAtTop);
        auto *pull = new ui::PullToRefresh(view);
        QSignalSpy refresh(pull, &ui::PullToRefresh::refreshRequested);
        // A drag downward from y 20 by distance px: 120 passes the threshold, 30 does not.
        drag(view->viewport(), QPoint(200, 20), QPoint(200, 20 + distance));
        QCOMPARE(refresh.count(), refreshes ? 1 : 0);
        // The spinner stays visible only when a refresh was started.
        QCOMPARE(pull->spinner()->isVisible(), refreshes);
        if (refreshes) {
            pull->finish();
            QVERIFY(!pull->spinner()->isVisible());
        }
    }
};

// Generates main, which creates the application and runs the slots; the moc include is needed
// because the QObject class is declared in this .cpp.
QTEST_MAIN(TestUiWidgets)
#include "test_ui_widgets.moc"
