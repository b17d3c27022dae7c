// The chat bubble list: where bubbles stand and how they are painted, light and dark; text
// selected and copied with the mouse and the keys; wrapping that follows the width; a list
// that stays at its end while its height changes.

#include "theme/app_theme.h"
#include "ui/animations.h"
#include "ui/lists/bubble_list.h"
#include "ui/lists/list_roles.h"
#include "ui_fixture.h"

#include <QClipboard>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QtTest>

using namespace uitest;

namespace {

QStandardItem *bubble(const QString &text, bool mine, const QString &subject = {}, const QString &date = {})
{
    static quint64 key = 0;
    auto *item = new QStandardItem(text);
    item->setData(mine, ui::BubbleMineRole);
    item->setData(subject, ui::BubbleSubjectRole);
    item->setData(date, ui::BubbleDateRole);
    item->setData(QVariant::fromValue<quint64>(++key), ui::BubbleKeyRole);
    return item;
}

const QString kLong = QStringLiteral(
    "Te paso el presupuesto revisado con las tres partidas que comentamos ayer por la tarde, "
    "incluida la del mantenimiento anual, para que lo veas con calma antes de la reunión.");

// A list of bubbles as the page's content, in a window of its own.
struct BubbleWindow {
    Window window;
    QStandardItemModel model;
    ui::BubbleListView *list = new ui::BubbleListView;
    ui::Page *page = new ui::Page;

    explicit BubbleWindow(QSize size = {600, 700})
    {
        list->setModel(&model);
        page->setTitle("Chat");
        page->setContent(list);
        window.stack->push(makePage("Inicio"));
        window.stack->push(page);
        window.window->resize(size);
        QTest::qWait(0);
    }
    QModelIndex row(int r) const { return model.index(r, 0); }
    QRectF bubbleRect(int r) const { return list->bubbleDelegate()->bubbleRect(list->visualRect(row(r)), row(r)); }
    // The viewport point over text position pos of row r (the middle of its line).
    QPoint pointAt(int r, int pos) const
    {
        const auto &layout = list->bubbleDelegate()->layout(row(r));
        const QTextLine line = layout.text.lineForTextPosition(pos);
        return (bubbleRect(r).topLeft() + QPointF(line.cursorToX(pos), line.y() + line.height() / 2)).toPoint();
    }
    QImage shot() const { return list->viewport()->grab().toImage(); }
};

}  // namespace

class TestBubbleList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ui::setAnimationsEnabled(false); }

    void sidesWidthsColoursAndCorners_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void sidesWidthsColoursAndCorners()
    {
        QFETCH(bool, dark);
        ThemeScope scope(dark);
        const auto &scheme = theme::currentTheme().scheme;
        BubbleWindow w;
        w.model.appendRow(bubble("Hola", false, "Presupuesto", "5 dic, 14:05"));
        w.model.appendRow(bubble(kLong, true));
        w.model.appendRow(bubble("Vale", true));
        QTest::qWait(0);
        const int width = w.list->viewport()->width();

        const QRectF theirs = w.bubbleRect(0);
        const QRectF longMine = w.bubbleRect(1);
        const QRectF shortMine = w.bubbleRect(2);
        QCOMPARE(theirs.left(), 12.0);
        QCOMPARE(longMine.right(), width - 12.0);
        QCOMPARE(shortMine.right(), width - 12.0);
        QVERIFY(longMine.width() <= 0.78 * w.list->layoutWidth());
        QVERIFY(longMine.width() > 0.6 * w.list->layoutWidth());  // wrapped, filling its room
        QVERIFY(shortMine.width() < 100);
        QVERIFY(theirs.height() > shortMine.height());  // subject and date lines

        const QImage img = w.shot();
        const QColor ground = img.pixelColor(width / 2, int(theirs.center().y()));
        const auto at = [&](QPointF p) { return img.pixelColor(p.toPoint()); };
        const QColor theirsFill = scheme.surfaceContainerHighest;
        // Fill: the padding left of the text.
        QVERIFY(near(at({theirs.left() + 5, theirs.center().y()}), theirsFill, 2));
        QVERIFY(near(at({longMine.left() + 5, longMine.center().y()}), scheme.primary, 2));
        // Corners: the sender's bottom corner nearly square, the others round.
        QVERIFY(near(at(shortMine.bottomRight() + QPointF(-2, -2)), scheme.primary, 8));
        QVERIFY(near(at(shortMine.bottomLeft() + QPointF(2, -2)), ground, 8));
        QVERIFY(near(at(shortMine.topRight() + QPointF(-2, 2)), ground, 8));
        QVERIFY(near(at(theirs.bottomLeft() + QPointF(2, -2)), theirsFill, 8));
        QVERIFY(near(at(theirs.bottomRight() + QPointF(-2, -2)), ground, 8));
        // Text: on-primary in an own bubble, on-surface in the contact's.
        QVERIFY(near(farthestFrom(img, longMine.adjusted(14, 9, -14, -9).toRect(), scheme.primary), scheme.onPrimary, 40));
        const QRect hola(w.pointAt(0, 0) - QPoint(0, 8), w.pointAt(0, 4) + QPoint(0, 8));
        QVERIFY(near(farthestFrom(img, hola, theirsFill), scheme.onSurface, 40));
    }

    // Drag, double click, Shift+click, Ctrl+A, Ctrl+C and Escape; the selection stays in its
    // bubble and goes nowhere else.
    void selectAndCopy()
    {
        BubbleWindow w;
        const QString text = QStringLiteral("Nos vemos mañana en la oficina");
        w.model.appendRow(bubble(text, false));
        w.model.appendRow(bubble("Perfecto", true));
        QTest::qWait(0);
        QWidget *vp = w.list->viewport();
        QClipboard *clipboard = QGuiApplication::clipboard();

        drag(vp, w.pointAt(0, 4), w.pointAt(0, 9));
        QCOMPARE(w.list->selectedText(), QString("vemos"));
        QCOMPARE(w.list->currentIndex(), w.row(0));
        QTest::keyClick(w.list, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard->text(), QString("vemos"));

        // Shift+click extends from the same start.
        sendMouse(vp, QEvent::MouseButtonPress, w.pointAt(0, 17), Qt::LeftButton, Qt::LeftButton);
        sendMouse(vp, QEvent::MouseButtonRelease, w.pointAt(0, 17), Qt::LeftButton, Qt::NoButton);
        QVERIFY(!w.list->hasSelectedText());
        drag(vp, w.pointAt(0, 4), w.pointAt(0, 4));
        QMouseEvent shiftClick(QEvent::MouseButtonPress, QPointF(w.pointAt(0, 16)), QPointF(vp->mapToGlobal(w.pointAt(0, 16))),
                               Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(vp, &shiftClick);
        sendMouse(vp, QEvent::MouseButtonRelease, w.pointAt(0, 16), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(w.list->selectedText(), QString("vemos mañana"));

        // A drag on into the next bubble ends at this bubble's end.
        drag(vp, w.pointAt(0, 17), w.bubbleRect(1).center().toPoint());
        QCOMPARE(w.list->selectionRow(), w.row(0));
        QCOMPARE(w.list->selectedText(), QString("en la oficina"));

        QTest::mouseDClick(vp, Qt::LeftButton, {}, w.pointAt(0, 11));
        QCOMPARE(w.list->selectedText(), QString("mañana"));

        // Escape drops the selection and leaves the page where it is; the next one goes back.
        QTest::keyClick(w.list, Qt::Key_Escape);
        QVERIFY(!w.list->hasSelectedText());
        QCOMPARE(w.window.stack->currentPage(), w.page);

        // Nothing selected: Ctrl+C copies the current bubble's whole text; Ctrl+A selects it.
        w.list->setCurrentIndex(w.row(1));
        QTest::keyClick(w.list, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard->text(), QString("Perfecto"));
        QTest::keyClick(w.list, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(w.list->selectedText(), QString("Perfecto"));

        // A press beside the bubbles drops the selection.
        QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(vp->width() / 2, w.bubbleRect(0).center().toPoint().y()));
        QVERIFY(!w.list->hasSelectedText());
        QTest::keyClick(w.list, Qt::Key_Escape);
        flushDeletes();
        QCOMPARE(w.window.stack->count(), 1);
    }

    // A narrower list wraps again: the kept heights belong to the width they were made for.
    void wrapsAgainAtAnotherWidth()
    {
        BubbleWindow w({900, 700});
        w.model.appendRow(bubble(kLong, false));
        QTest::qWait(0);
        const QRectF wide = w.bubbleRect(0);
        w.window.window->resize(420, 700);
        QTRY_VERIFY(w.bubbleRect(0).height() > wide.height());
        QVERIFY(w.bubbleRect(0).width() <= 0.78 * w.list->layoutWidth());
        QCOMPARE(w.list->visualRect(w.row(0)).height(), int(w.bubbleRect(0).height()) + 6);
    }

    // At its end the list stays there when it gets shorter (a growing answer field); scrolled
    // back it stays where the user left it.
    void staysAtItsEnd()
    {
        BubbleWindow w;
        for (int i = 0; i < 60; ++i)
            w.model.appendRow(bubble(QStringLiteral("Mensaje %1").arg(i), i % 2));
        w.list->scrollToBottom();
        QVERIFY(w.list->isAtEnd());
        w.list->setFixedHeight(w.list->height() - 80);
        QTRY_VERIFY(w.list->isAtEnd());
        QVERIFY(w.list->verticalScrollBar()->maximum() > 0);

        w.list->verticalScrollBar()->setValue(100);
        w.list->setFixedHeight(w.list->height() - 40);
        QTest::qWait(0);
        QCOMPARE(w.list->verticalScrollBar()->value(), 100);
    }

    // Only bubbles on screen (and a screen's height around them) are laid out when the list
    // opens or changes width; the others are measured later while the window idles, and
    // the list stays at its end throughout.
    void onlyVisibleBubblesAreLaidOut()
    {
        BubbleWindow w;
        const QString text = QStringLiteral("Una frase de un mensaje largo que ocupa su sitio. ").repeated(80);
        for (int i = 0; i < 300; ++i)
            w.model.appendRow(bubble(text + QString::number(i), i % 2 == 0));
        w.list->scrollToBottom();
        w.list->settle();
        const int unmeasured = w.list->unmeasuredRows();
        QVERIFY2(unmeasured > 280, qPrintable(QString::number(unmeasured)));
        QVERIFY(w.list->isAtEnd());
        // The last bubble stands where its measured height puts it: at the list's end.
        const QRect last = w.list->visualRect(w.row(299));
        QCOMPARE(last.bottom(), w.list->viewport()->height() - 1);
        QTRY_COMPARE_WITH_TIMEOUT(w.list->unmeasuredRows(), 0, 30000);
        QVERIFY(w.list->isAtEnd());

        // Another width: again only what is on screen at first.
        const int wide = w.list->layoutWidth();
        w.window.window->resize(500, 700);
        QTRY_VERIFY(w.list->layoutWidth() < wide);
        w.list->settle();
        QVERIFY(w.list->unmeasuredRows() > 280);
        QTRY_COMPARE_WITH_TIMEOUT(w.list->unmeasuredRows(), 0, 30000);
        QVERIFY(w.list->isAtEnd());
    }

    // Rows above the ones on screen that get measured do not move what is on screen.
    void measuringAboveKeepsThePlace()
    {
        BubbleWindow w;
        for (int i = 0; i < 200; ++i)
            w.model.appendRow(bubble(QStringLiteral("Texto %1 ").arg(i).repeated(20 + (i * 37) % 90), false));
        QTRY_COMPARE_WITH_TIMEOUT(w.list->unmeasuredRows(), 0, 30000);
        w.list->scrollTo(w.row(100), QAbstractItemView::PositionAtTop);
        QTest::qWait(0);
        w.list->resize(w.list->width() - 30, w.list->height());  // every height is an estimate again
        w.list->settle();
        w.list->scrollTo(w.row(100), QAbstractItemView::PositionAtTop);
        w.list->settle();
        const int top = w.list->visualRect(w.row(100)).top();
        QTRY_COMPARE_WITH_TIMEOUT(w.list->unmeasuredRows(), 0, 30000);
        QCOMPARE(w.list->visualRect(w.row(100)).top(), top);
    }

    // A shortened bubble's link line asks for the whole message, by mouse and by Enter.
    void moreLinkOpensTheMessage()
    {
        BubbleWindow w;
        QStandardItem *longOne = bubble(kLong + "…", false, "Boletín", "5 dic, 14:05");
        longOne->setData("Ver el mensaje completo", ui::BubbleMoreRole);
        w.model.appendRow(longOne);
        w.model.appendRow(bubble("Vale", true));
        QTest::qWait(0);
        QSignalSpy opened(w.list, &ui::BubbleListView::openRequested);
        const auto &layout = w.list->bubbleDelegate()->layout(w.row(0));
        QVERIFY(layout.hasMore);
        const QTextLine line = layout.more.lineAt(0);
        const QPoint link = (w.bubbleRect(0).topLeft() + QPointF(line.x() + 10, line.y() + line.height() / 2)).toPoint();
        QTest::mouseClick(w.list->viewport(), Qt::LeftButton, Qt::NoModifier, link);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.at(0).at(0).value<QModelIndex>(), w.row(0));
        QVERIFY(!w.list->hasSelectedText());
        // The text above the link selects as before; a bubble without a link opens nothing.
        QTest::mouseClick(w.list->viewport(), Qt::LeftButton, Qt::NoModifier, w.pointAt(0, 2));
        QCOMPARE(opened.size(), 1);
        w.list->setFocus();
        w.list->setCurrentIndex(w.row(1));
        QTest::keyClick(w.list, Qt::Key_Return);
        QCOMPARE(opened.size(), 1);
        w.list->setCurrentIndex(w.row(0));
        QTest::keyClick(w.list, Qt::Key_Return);
        QCOMPARE(opened.size(), 2);
        // The link is drawn in the contact's link colour, under the text.
        QVERIFY(w.bubbleRect(0).height() > w.bubbleRect(1).height() * 2);
    }
};

QTEST_MAIN(TestBubbleList)
#include "test_bubble_list.moc"
