// Badge, glow button, swipe-to-delete rows and pull-to-refresh.

#include "ui_fixture.h"

#include "ui/animations.h"
#include "ui/badge.h"
#include "ui/glow_icon_button.h"
#include "ui/pull_to_refresh.h"
#include "ui/swipe_list.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QEnterEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QWheelEvent>

using namespace uitest;

namespace {

QStandardItemModel *rowsModel(QObject *parent, int count)
{
    auto *model = new QStandardItemModel(parent);
    for (int i = 0; i < count; ++i) {
        auto *item = new QStandardItem(QStringLiteral("Asunto %1").arg(i));
        item->setData(QStringLiteral("Ana, Asunto %1, 5 dic").arg(i), Qt::AccessibleTextRole);
        item->setSizeHint(QSize(0, 56));
        model->appendRow(item);
    }
    return model;
}

void wheel(QWidget *target, int angle)
{
    const QPointF pos(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

}  // namespace

class TestUiWidgets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { ui::setAnimationsEnabled(false); }

    void badgeText_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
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

    void glowButtonIsAnAccessibleButtonWithPress()
    {
        QWidget host;
        auto *button = new ui::GlowIconButton(ui::Glyph::Reply, "Responder", &host);
        host.show();
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(button);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::Button);
        QCOMPARE(iface->text(QAccessible::Name), QString("Responder"));
        QAccessibleActionInterface *actions = iface->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        QCOMPARE(QAccessibleActionInterface::pressAction(), QString("Press"));

        QSignalSpy clicked(button, &QAbstractButton::clicked);
        actions->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(clicked.count(), 1);

        // A changed tooltip renames it.
        button->setToolTip("Reenviar");
        QCOMPARE(iface->text(QAccessible::Name), QString("Reenviar"));

        button->setEnabled(false);
        QVERIFY(!actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    }

    // Hover turns icon and glow the fixed blue in both themes, over 180 ms.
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

        ui::setAnimationsEnabled(true);
        QEnterEvent enter(QPointF(24, 24), QPointF(24, 24), button->mapToGlobal(QPointF(24, 24)));
        QApplication::sendEvent(button, &enter);
        QVERIFY(button->isHovering());
        QElapsedTimer clock;
        clock.start();
        QTRY_COMPARE(button->glow(), 1.0);
        // The animation's own length, not a timing of this machine: at least its 180 ms.
        QVERIFY(clock.elapsed() >= 150);
        ui::setAnimationsEnabled(false);

        const QImage after = button->grab().toImage();
        QCOMPARE(button->iconColor(), ui::GlowIconButton::glowBlue());
        QVERIFY(countColor(after, QRect(12, 12, 24, 24), ui::GlowIconButton::glowBlue()) > 20);
        // A blue halo around the icon where there was nothing.
        QVERIFY(before.pixelColor(24, 6) != after.pixelColor(24, 6));
        const QColor halo = after.pixelColor(24, 6);
        QVERIFY(halo.blue() > halo.red() + 20);

        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(button, &leave);
        QVERIFY(!button->isHovering());
        QCOMPARE(button->glow(), 0.0);
        QCOMPARE(button->iconColor(), text);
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
        const int dx = int(fraction * view->viewport()->width());
        const QPoint to = from - QPoint(dx, vertical ? -dx : 0);
        drag(view->viewport(), from, to);

        QCOMPARE(swiped.count(), removed ? 1 : 0);
        if (removed)
            QCOMPARE(swiped.at(0).at(0).value<QModelIndex>().row(), 1);
        if (!vertical)
            QCOMPARE(clicked.count(), 0);  // a swipe is not a tap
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
        sendMouse(view->viewport(), QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        sendMouse(view->viewport(), QEvent::MouseMove, from - QPoint(100, 0), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(view->swipeOffset(), -100);
        QCOMPARE(view->swipingIndex().row(), 0);
        // Dragging back to the right never pushes the row past its place.
        sendMouse(view->viewport(), QEvent::MouseMove, from + QPoint(30, 0), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(view->swipeOffset(), 0);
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
        connect(view, &ui::SwipeListView::swipedAway, model,
                [model](const QModelIndex &index) { model->removeRow(index.row()); });

        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->childCount(), 3);
        QAccessibleInterface *row = list->child(1);
        QCOMPARE(row->role(), QAccessible::ListItem);
        QCOMPARE(row->text(QAccessible::Name), QString("Ana, Asunto 1, 5 dic"));
        QCOMPARE(row->parent(), list);
        QCOMPARE(list->indexOfChild(row), 1);
        QVERIFY(row->rect().isValid());
        QVERIFY(row->actionInterface()->actionNames().contains("Borrar"));

        row->actionInterface()->doAction("Borrar");
        QCOMPARE(swiped.count(), 1);
        QCOMPARE(list->childCount(), 2);
        QCOMPARE(list->child(1)->text(QAccessible::Name), QString("Ana, Asunto 2, 5 dic"));

        // Press on a row is a tap.
        QSignalSpy clicked(view, &QAbstractItemView::clicked);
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
        auto *pull = new ui::PullToRefresh(view);
        QSignalSpy refresh(pull, &ui::PullToRefresh::refreshRequested);

        // Away from the top the wheel only scrolls.
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
        wheel(view->viewport(), 120);
        QCOMPARE(refresh.count(), 0);
        QVERIFY(!pull->spinner()->isVisible());

        view->verticalScrollBar()->setValue(0);
        wheel(view->viewport(), 120);
        QVERIFY(pull->spinner()->isVisible());  // the pull shows before it counts
        QCOMPARE(refresh.count(), 0);
        wheel(view->viewport(), 120);
        wheel(view->viewport(), 120);
        QCOMPARE(refresh.count(), 1);
        QVERIFY(pull->isRefreshing());
        QVERIFY(pull->spinner()->isSpinning());
        wheel(view->viewport(), 360);
        QCOMPARE(refresh.count(), 1);  // one refresh at a time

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
        drag(view->viewport(), QPoint(200, 20), QPoint(200, 20 + distance));
        QCOMPARE(refresh.count(), refreshes ? 1 : 0);
        QCOMPARE(pull->spinner()->isVisible(), refreshes);
        if (refreshes) {
            pull->finish();
            QVERIFY(!pull->spinner()->isVisible());
        }
    }
};

QTEST_MAIN(TestUiWidgets)
#include "test_ui_widgets.moc"
