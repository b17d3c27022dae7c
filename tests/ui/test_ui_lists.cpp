// Lists: rows that may not be swiped, a row's one button, the footer row, pull-to-refresh
// beside swiping, the standard painted row, and the widget row of short lists.

#include "ui_fixture.h"

#include "ui/animations.h"
#include "ui/controls/buttons.h"
#include "ui/controls/icons.h"
#include "ui/controls/spinner.h"
#include "ui/lists/list_body.h"
#include "ui/lists/list_roles.h"
#include "ui/lists/list_row.h"
#include "ui/lists/pull_to_refresh.h"
#include "ui/lists/row_delegate.h"
#include "ui/lists/swipe_list.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QToolTip>

using namespace uitest;

namespace {

// Rules as the rules screen lists them: a close button on each row, no swiping; and one
// plain row that can be swiped.
QStandardItemModel *rulesModel(QObject *parent, int count = 3)
{
    auto *model = new QStandardItemModel(parent);
    for (int i = 0; i < count; ++i) {
        auto *item = new QStandardItem(QStringLiteral("Remitente contiene \"tienda%1\"").arg(i));
        item->setData(QStringLiteral("Mover a Archivo"), ui::SubtitleRole);
        item->setData(QStringLiteral("Borrar regla"), ui::RowButtonTextRole);
        item->setData(ui::glyphIcon(ui::Glyph::Close, Qt::black), ui::RowButtonIconRole);
        item->setData(false, ui::SwipeEnabledRole);
        model->appendRow(item);
    }
    return model;
}

struct ListWindow {
    QWidget window;
    ui::SwipeListView *view = new ui::SwipeListView;
    QPushButton *after = new QPushButton("Después");
    explicit ListWindow(QAbstractItemModel *model)
    {
        view->setRowDelegate(new ui::RowDelegate(view));
        view->setModel(model);
        if (!model->parent())
            model->setParent(view);
        auto *column = new QVBoxLayout(&window);
        column->addWidget(view);
        column->addWidget(after);
        window.resize(420, 360);
        window.show();
        QApplication::setActiveWindow(&window);
        (void)QTest::qWaitForWindowActive(&window);
    }
    QModelIndex at(int row) const { return view->model()->index(row, 0); }
};

// Counts the mouse releases that reach the list's own handler (filters installed earlier
// run later).
class ReleaseCounter : public QObject {
public:
    int releases = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease)
            ++releases;
        return false;
    }
};

}  // namespace

class TestUiLists : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { theme::applyAppTheme(*qApp, theme::buildAppTheme()); }
    void init() { ui::setAnimationsEnabled(false); }

    // A row whose swipe is off stays in place while the others still go.
    void swipeIsPerRow()
    {
        auto *model = new QStandardItemModel;
        for (int i = 0; i < 3; ++i) {
            auto *item = new QStandardItem(QStringLiteral("Asunto %1").arg(i));
            item->setSizeHint(QSize(0, 56));
            if (i == 1)
                item->setData(false, ui::SwipeEnabledRole);
            model->appendRow(item);
        }
        ListWindow w(model);
        QSignalSpy swiped(w.view, &ui::SwipeListView::swipedAway);
        const auto swipe = [&](int row) {
            const QRect r = w.view->visualRect(w.at(row));
            const QPoint from(r.right() - 20, r.center().y());
            sendMouse(w.view->viewport(), QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
            sendMouse(w.view->viewport(), QEvent::MouseMove, from - QPoint(100, 0), Qt::NoButton, Qt::LeftButton);
            const int offset = w.view->swipeOffset();
            sendMouse(w.view->viewport(), QEvent::MouseMove, from - QPoint(300, 0), Qt::NoButton, Qt::LeftButton);
            sendMouse(w.view->viewport(), QEvent::MouseButtonRelease, from - QPoint(300, 0), Qt::LeftButton, Qt::NoButton);
            return offset;
        };
        QCOMPARE(swipe(1), 0);
        QCOMPARE(swiped.count(), 0);
        QCOMPARE(swipe(2), -100);
        QCOMPARE(swiped.count(), 1);
        QCOMPARE(swiped.at(0).at(0).value<QModelIndex>().row(), 2);

        // Assistive tools are offered the swipe only where it is allowed.
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(w.view);
        QVERIFY(!list->child(1)->actionInterface()->actionNames().contains("Borrar"));
        QVERIFY(list->child(2)->actionInterface()->actionNames().contains("Borrar"));
        list->child(1)->actionInterface()->doAction("Borrar");
        QCOMPARE(swiped.count(), 1);
    }

    void rowButtonByMouse()
    {
        ListWindow w(rulesModel(nullptr));
        QSignalSpy pressed(w.view, &ui::SwipeListView::rowButtonClicked);
        QSignalSpy clicked(w.view, &QAbstractItemView::clicked);
        const QRect button = w.view->rowButtonRect(w.at(1));
        QVERIFY(w.view->visualRect(w.at(1)).contains(button));
        QCOMPARE(button.size(), QSize(40, 40));

        // Hovering lights it; a click on it is the button's, not the row's.
        sendMouse(w.view->viewport(), QEvent::MouseMove, button.center(), Qt::NoButton, Qt::NoButton);
        QCOMPARE(w.view->hoveredRowButton(), w.at(1));
        QTest::mouseClick(w.view->viewport(), Qt::LeftButton, {}, button.center());
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(pressed.at(0).at(0).value<QModelIndex>().row(), 1);
        QCOMPARE(clicked.count(), 0);
        // A press on it that ends elsewhere presses nothing.
        sendMouse(w.view->viewport(), QEvent::MouseButtonPress, button.center(), Qt::LeftButton, Qt::LeftButton);
        sendMouse(w.view->viewport(), QEvent::MouseButtonRelease, button.center() - QPoint(150, 0), Qt::LeftButton,
                  Qt::NoButton);
        QCOMPARE(pressed.count(), 1);

        // The rest of the row is the row.
        QTest::mouseClick(w.view->viewport(), Qt::LeftButton, {}, w.view->visualRect(w.at(1)).center() - QPoint(100, 0));
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(pressed.count(), 1);

        // The title stops before the button.
        QStyleOptionViewItem option;
        option.rect = w.view->visualRect(w.at(1));
        option.font = w.view->font();
        auto *delegate = new ui::RowDelegate(w.view);
        QVERIFY(delegate->textRect(option, w.at(1)).right() < button.left());
    }

    // An icon-only row button says what it does when the pointer rests on it.
    void rowButtonTellsItsTextOnHover()
    {
        ListWindow w(rulesModel(nullptr));
        const QRect button = w.view->rowButtonRect(w.at(0));
        QHelpEvent onButton(QEvent::ToolTip, button.center(), w.view->viewport()->mapToGlobal(button.center()));
        QApplication::sendEvent(w.view->viewport(), &onButton);
        QTRY_COMPARE(QToolTip::text(), QString("Borrar regla"));
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());
        const QPoint onRow = w.view->visualRect(w.at(0)).center() - QPoint(120, 0);
        QHelpEvent elsewhere(QEvent::ToolTip, onRow, w.view->viewport()->mapToGlobal(onRow));
        QApplication::sendEvent(w.view->viewport(), &elsewhere);
        QVERIFY(QToolTip::text() != QString("Borrar regla") || !QToolTip::isVisible());
    }

    // Between: a thin line between rows, none under the last; under the text: one under
    // every row, the last too.
    void rowLines()
    {
        ListWindow w(rulesModel(nullptr));
        auto *rows = new ui::RowDelegate(w.view);
        w.view->setRowDelegate(rows);
        w.view->setCurrentIndex({});  // no focus ring in the way
        w.after->setFocus();
        const auto lineUnder = [&](int row) {
            const QImage shot = w.view->viewport()->grab().toImage();
            const QRect r = w.view->visualRect(w.at(row));
            const QPoint bottom(r.center().x(), r.bottom());
            return shot.pixel(bottom) != shot.pixel(bottom - QPoint(0, 3));
        };
        QVERIFY(!lineUnder(0));
        rows->setLines(ui::RowDelegate::Lines::Between);
        w.view->viewport()->repaint();
        QVERIFY(lineUnder(0));
        QVERIFY(lineUnder(1));
        QVERIFY(!lineUnder(2));
        rows->setLines(ui::RowDelegate::Lines::UnderText);
        w.view->viewport()->repaint();
        for (int row : {0, 1, 2})
            QVERIFY(lineUnder(row));
    }

    // In a wide window the rows keep to their width, centred; the list still scrolls from
    // its whole area.
    void rowsKeepToTheirMaximumWidth()
    {
        // Shown wide from the start, as a screen pushed onto a wide window is.
        QWidget window;
        auto *view = new ui::SwipeListView;
        view->setRowDelegate(new ui::RowDelegate(view));
        view->setModel(rulesModel(view));
        view->setMaximumRowWidth(600);
        (new QVBoxLayout(&window))->addWidget(view);
        window.resize(1000, 360);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QModelIndex first = view->model()->index(0, 0);
        QTRY_COMPARE(view->viewport()->width(), 600);
        QTRY_COMPARE(view->visualRect(first).width(), 600);
        QCOMPARE(view->viewport()->mapTo(view, QPoint(0, 0)).x(), (view->width() - 600) / 2);
        const QRect button = view->rowButtonRect(first);
        QVERIFY(view->viewport()->rect().contains(button));
        // The row's button is drawn where it is pressed.
        view->viewport()->repaint();
        const QImage shot = view->viewport()->grab().toImage();
        QVERIFY(inkOf(shot, button) != shot.pixel(button.topLeft()));
        // Narrower than the cap: the full width again.
        window.resize(500, 360);
        QTRY_COMPARE(view->viewport()->width(), view->width() - 2 * view->frameWidth());
        QTRY_COMPARE(view->visualRect(first).width(), view->viewport()->width());
    }

    // The body of a list screen: spinner, message with an optional way out, the list.
    void listBodyStates()
    {
        auto *list = new ui::SwipeListView;
        ui::ListBody body(list);
        body.resize(400, 300);
        body.show();
        QCOMPARE(body.state(), ui::ListBody::State::Loading);
        QVERIFY(body.spinner()->isVisible());

        body.showMessage("<b>Nada</b> todavía");
        QCOMPARE(body.state(), ui::ListBody::State::Message);
        QCOMPARE(body.messageLabel()->textFormat(), Qt::PlainText);
        QVERIFY(!body.actionButton()->isVisible());

        QSignalSpy retried(&body, &ui::ListBody::actionTriggered);
        body.showMessage("No se pudo leer.", "Reintentar");
        QVERIFY(body.actionButton()->isVisible());
        QCOMPARE(ui::buttonStyle(body.actionButton()), ui::ButtonStyle::Outlined);
        QTest::mouseClick(body.actionButton(), Qt::LeftButton);
        QCOMPARE(retried.count(), 1);

        body.showContent();
        QCOMPARE(body.state(), ui::ListBody::State::Content);
        QVERIFY(list->isVisible());
    }

    void rowButtonByKeyboard()
    {
        ListWindow w(rulesModel(nullptr));
        QSignalSpy pressed(w.view, &ui::SwipeListView::rowButtonClicked);
        w.view->setFocus();
        w.view->setCurrentIndex(w.at(0));
        QTest::keyClick(w.view, Qt::Key_Down);
        QCOMPARE(w.view->currentIndex().row(), 1);
        QVERIFY(!w.view->focusedRowButton().isValid());

        // Right reaches the button, Enter presses it, Left goes back to the row.
        QTest::keyClick(w.view, Qt::Key_Right);
        QCOMPARE(w.view->focusedRowButton(), w.at(1));
        QTest::keyClick(w.view, Qt::Key_Return);
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(pressed.at(0).at(0).value<QModelIndex>().row(), 1);
        QTest::keyClick(w.view, Qt::Key_Space);
        QCOMPARE(pressed.count(), 2);
        QTest::keyClick(w.view, Qt::Key_Left);
        QVERIFY(!w.view->focusedRowButton().isValid());
        QTest::keyClick(w.view, Qt::Key_Return);
        QCOMPARE(pressed.count(), 2);

        // Tab stops on the button before leaving the list; moving to another row leaves it.
        QTest::keyClick(w.view, Qt::Key_Tab);
        QCOMPARE(w.view->focusedRowButton(), w.at(1));
        QVERIFY(w.view->hasFocus());
        QTest::keyClick(w.view, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w.after);
        QTest::keyClick(w.after, Qt::Key_Backtab);
        QVERIFY(w.view->hasFocus());
        QTest::keyClick(w.view, Qt::Key_Right);
        QCOMPARE(w.view->focusedRowButton(), w.at(1));
        QTest::keyClick(w.view, Qt::Key_Up);
        QVERIFY(!w.view->focusedRowButton().isValid());
    }

    void rowButtonThroughAccessibility()
    {
        ListWindow w(rulesModel(nullptr));
        QSignalSpy pressed(w.view, &ui::SwipeListView::rowButtonClicked);
        QSignalSpy clicked(w.view, &QAbstractItemView::clicked);
        QAccessibleInterface *row = QAccessible::queryAccessibleInterface(w.view)->child(2);
        const QStringList actions = row->actionInterface()->actionNames();
        QVERIFY(actions.contains("Borrar regla"));
        QVERIFY(!actions.contains("Borrar"));  // these rows are not swiped
        row->actionInterface()->doAction("Borrar regla");
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(pressed.at(0).at(0).value<QModelIndex>().row(), 2);
        QCOMPARE(clicked.count(), 0);
    }

    // A text button ("Firma") is as wide as its text, and drawn in the row.
    void textRowButton()
    {
        auto *model = new QStandardItemModel;
        auto *item = new QStandardItem("alice@rurido.test");
        item->setData("Firma", ui::RowButtonTextRole);
        model->appendRow(item);
        ListWindow w(model);
        const QRect button = w.view->rowButtonRect(w.at(0));
        QFont bold = w.view->font();
        bold.setWeight(QFont::DemiBold);
        QCOMPARE(button.width(), QFontMetrics(bold).horizontalAdvance("Firma") + 24);
        const QImage look = w.view->viewport()->grab().toImage();
        QVERIFY(near(farthestFrom(look, button, look.pixelColor(button.topLeft())), theme::currentTheme().scheme.primary, 60));
    }

    // The footer follows the last row and scrolls with the list; with few rows it sits
    // right under them.
    void footerRow()
    {
        auto *model = new QStandardItemModel;
        for (int i = 0; i < 20; ++i) {
            auto *item = new QStandardItem(QStringLiteral("Asunto %1").arg(i));
            item->setSizeHint(QSize(0, 56));
            model->appendRow(item);
        }
        ListWindow w(model);
        auto *more = new QPushButton("Cargar más correos");
        w.view->setFooterWidget(more);
        QSignalSpy loadMore(more, &QPushButton::clicked);
        QVERIFY(more->isVisible());
        // Below the viewport until the list is scrolled to its end.
        QVERIFY(more->y() >= w.view->viewport()->height());
        w.view->verticalScrollBar()->setValue(w.view->verticalScrollBar()->maximum());
        const QRect footer = more->geometry();
        QCOMPARE(footer.top(), w.view->visualRect(w.at(19)).bottom() + 1);
        QVERIFY(w.view->viewport()->rect().contains(footer));
        QTest::mouseClick(more, Qt::LeftButton);
        QCOMPARE(loadMore.count(), 1);

        // It is one more child for assistive tools, after the rows.
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(w.view);
        QCOMPARE(list->childCount(), 21);
        QCOMPARE(list->child(20)->text(QAccessible::Name), QString("Cargar más correos"));
        QCOMPARE(list->indexOfChild(list->child(20)), 20);

        // Hidden, it is no longer scrolled to nor announced; shown, it is back.
        const int withFooter = w.view->verticalScrollBar()->maximum();
        more->hide();
        QCOMPARE(w.view->verticalScrollBar()->maximum(), withFooter - more->sizeHint().height());
        QCOMPARE(list->childCount(), 20);
        more->show();
        QCOMPARE(w.view->verticalScrollBar()->maximum(), withFooter);

        // Few rows: right under them.
        model->removeRows(2, 18);
        QTRY_COMPARE(more->y(), w.view->visualRect(w.at(1)).bottom() + 1);
        QCOMPARE(w.view->verticalScrollBar()->maximum(), 0);

        // Replaced by a spinner, then removed.
        auto *busy = new QWidget;
        busy->setMinimumHeight(48);
        QPointer<QPushButton> old(more);
        w.view->setFooterWidget(busy);
        flushDeletes();
        QVERIFY(old.isNull());
        QCOMPARE(list->child(2)->object(), busy);
        w.view->setFooterWidget(nullptr);
        QCOMPARE(list->childCount(), 2);
    }

    // One gesture at a time: a drag that began as a swipe does not turn into a pull.
    void pullWhileASwipeIsUnderWay()
    {
        auto *model = new QStandardItemModel;
        for (int i = 0; i < 5; ++i) {
            auto *item = new QStandardItem(QStringLiteral("Asunto %1").arg(i));
            item->setSizeHint(QSize(0, 56));
            model->appendRow(item);
        }
        ListWindow w(model);
        auto *pull = new ui::PullToRefresh(w.view);
        QSignalSpy refresh(pull, &ui::PullToRefresh::refreshRequested);
        QSignalSpy swiped(w.view, &ui::SwipeListView::swipedAway);
        const QRect r = w.view->visualRect(w.at(0));
        const QPoint from(r.right() - 20, r.center().y());
        sendMouse(w.view->viewport(), QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        sendMouse(w.view->viewport(), QEvent::MouseMove, from - QPoint(60, 0), Qt::NoButton, Qt::LeftButton);
        QVERIFY(w.view->isSwiping());
        // Now far down, as a pull would go.
        sendMouse(w.view->viewport(), QEvent::MouseMove, from + QPoint(-60, 200), Qt::NoButton, Qt::LeftButton);
        QVERIFY(!pull->spinner()->isVisible());
        QCOMPARE(w.view->swipeOffset(), -60);
        sendMouse(w.view->viewport(), QEvent::MouseButtonRelease, from + QPoint(-60, 200), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(refresh.count(), 0);
        QCOMPARE(swiped.count(), 0);  // 60 pixels: it springs back
        QCOMPARE(w.view->swipeOffset(), 0);

        // And a pull under way is no swipe either.
        drag(w.view->viewport(), QPoint(200, 20), QPoint(230, 150));
        QCOMPARE(refresh.count(), 1);
        QCOMPARE(swiped.count(), 0);
    }

    // After a pull the list still gets its mouse release, away from any row: nothing is
    // tapped, and the next tap works.
    void pullGivesTheListItsRelease()
    {
        auto *model = new QStandardItemModel;
        for (int i = 0; i < 5; ++i) {
            auto *item = new QStandardItem(QStringLiteral("Asunto %1").arg(i));
            item->setSizeHint(QSize(0, 120));  // tall rows: the finger comes up on the same row
            model->appendRow(item);
        }
        ListWindow w(model);
        ReleaseCounter counter;
        w.view->viewport()->installEventFilter(&counter);
        auto *pull = new ui::PullToRefresh(w.view);
        QSignalSpy refresh(pull, &ui::PullToRefresh::refreshRequested);
        QSignalSpy clicked(w.view, &QAbstractItemView::clicked);
        drag(w.view->viewport(), QPoint(200, 10), QPoint(200, 100));
        QCOMPARE(refresh.count(), 1);
        QCOMPARE(counter.releases, 1);
        QCOMPARE(clicked.count(), 0);
        pull->finish();
        QTest::mouseClick(w.view->viewport(), Qt::LeftButton, {}, QPoint(200, 60));
        QCOMPARE(clicked.count(), 1);
    }

    // Unread rows of a list of messages: a dot under the date; a fixed row height keeps rows
    // without a subtitle as high as the others.
    void unreadDotAndFixedRowHeight()
    {
        auto *model = new QStandardItemModel;
        for (bool unread : {true, false}) {
            auto *item = new QStandardItem(QStringLiteral("Ana Pérez"));
            item->setData(QStringLiteral("Presupuesto"), ui::SubtitleRole);
            item->setData(QStringLiteral("5 dic"), ui::TrailingTextRole);
            item->setData(unread, ui::DotRole);
            item->setData(unread, ui::SubtitleEmphasisRole);
            model->appendRow(item);
        }
        model->appendRow(new QStandardItem(QStringLiteral("Sin asunto")));
        ListWindow w(model);
        auto *rows = static_cast<ui::RowDelegate *>(
            static_cast<ui::SwipeDelegate *>(w.view->itemDelegate())->rowDelegate());
        QCOMPARE(w.view->visualRect(w.at(2)).height(), 56);
        rows->setRowHeight(72);
        w.view->doItemsLayout();
        QCOMPARE(w.view->visualRect(w.at(2)).height(), 72);

        const QImage shot = w.view->viewport()->grab().toImage();
        const QColor primary = theme::currentTheme().scheme.primary;
        const auto trailing = [&](int row) {
            const QRect r = w.view->visualRect(w.at(row));
            return QRect(r.right() - 60, r.top(), 60, r.height());
        };
        QVERIFY(countColor(shot, trailing(0), primary) > 10);
        QCOMPARE(countColor(shot, trailing(1), primary), 0);
    }

    void listRowIsPressedByMouseKeyboardAndAccessibility()
    {
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *row = new ui::ListRow;
        row->setTitle("una.direccion.muy.larga.que.no.cabe@dominio-largo.example");
        row->setSubtitle("No pudo conectar — toca para reintentar");
        auto *firma = new QPushButton("Firma");
        row->addTrailing(firma);
        column->addWidget(row);
        window.resize(300, 120);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QSignalSpy clicked(row, &ui::ListRow::clicked);
        QSignalSpy signature(firma, &QPushButton::clicked);

        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(30, row->height() / 2));
        QCOMPARE(clicked.count(), 1);
        QTest::mouseClick(firma, Qt::LeftButton);
        QCOMPARE(signature.count(), 1);
        QCOMPARE(clicked.count(), 1);  // the button is not the row

        row->setFocus();
        QTest::keyClick(row, Qt::Key_Return);
        QTest::keyClick(row, Qt::Key_Space);
        QCOMPARE(clicked.count(), 3);
        QTest::keyClick(row, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), firma);

        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(row);
        QCOMPARE(iface->role(), QAccessible::ListItem);
        QCOMPARE(iface->text(QAccessible::Name),
                 QString("una.direccion.muy.larga.que.no.cabe@dominio-largo.example, No pudo conectar — toca para reintentar"));
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(clicked.count(), 4);
        // The button is a child of the row for assistive tools too.
        bool found = false;
        for (int i = 0; i < iface->childCount(); ++i)
            found = found || iface->child(i)->object() == firma;
        QVERIFY(found);

        // One line each, cut with an ellipsis, whole on hover.
        QVERIFY(row->titleLabel()->isElided());
        QVERIFY(row->titleLabel()->text().endsWith(QChar(0x2026)));
        QCOMPARE(row->titleLabel()->toolTip(), row->title());
        QVERIFY(row->titleLabel()->geometry().right() < firma->geometry().left());
    }
};

QTEST_MAIN(TestUiLists)
#include "test_ui_lists.moc"
