// Page stack navigation, title bar, drawer, snack bar and banner, driven as a user drives
// them.

#include "ui_fixture.h"

#include "ui/animations.h"
#include "ui/controls/glow_icon_button.h"
#include "ui/controls/spinner.h"
#include "ui/lists/list_row.h"
#include "ui/navigation/banner.h"
#include "ui/navigation/drawer.h"
#include "ui/navigation/snack_bar.h"

#include <QAccessible>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace uitest;

namespace {

// A page with work it may not lose while holding is set; it notes each request to leave.
class HoldingPage : public ui::Page {
public:
    // While true, mayLeave returns false, so the stack must keep the page current and only pass it
    // leave requests; tests set it to false to let the page go normally.
    bool holding = true;
    // Each leave request in the order received, so the test can count how many back actions and
    // window closes reached the page and check their reasons.
    QList<LeaveReason> requests;
    bool mayLeave() const override { return !holding; }
    // Only records the reason and does nothing else, so any change of current page in the test
    // must come from the stack itself.
    void leaveRequested(LeaveReason reason) override { requests << reason; }
};

}  // namespace

// Qt Test runs each private slot as a test; init runs before every one, and a slot ending in _data
// fills the rows for the slot of the same name without that suffix.
class TestUiNavigation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // With animations off, pushes, pops and snack bar slides finish at once, so checks right after
    // a call see the final state; animatedTransitionEndsOnTheNewPage turns them on for itself, and
    // the next test's init turns them off again.
    void init() { ui::setAnimationsEnabled(false); }

    // Each row names one way of going back; the test fetches the string and performs that input.
    void backActionPopsPushedPage_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("escape") << "escape";
        QTest::newRow("alt+left") << "altLeft";
        QTest::newRow("back arrow") << "arrow";
        QTest::newRow("mouse back button") << "mouse";
        QTest::newRow("page without title bar, escape") << "bareEscape";
    }

    void backActionPopsPushedPage()
    {
        QFETCH(QString, how);
        Window w;
        ui::Page *home = makePage("Inicio");
        w.stack->replaceAll(home);
        // A QPointer lets the test see when the popped page is deleted; the bareEscape row passes
        // false as makePage's second argument, which the row's name ties to a page without a title
        // bar.
        QPointer<ui::Page> detail = makePage("Detalle", how != "bareEscape");
        // The spy is attached before the push so that the one closed emission on pop is counted.
        QSignalSpy closed(detail.data(), &ui::Page::closed);
        w.stack->push(detail);

        QCOMPARE(w.stack->currentPage(), detail.data());
        // Only a page with another below it shows a back arrow; the root page shows none and is
        // hidden while covered.
        QVERIFY(detail->isBackVisible());
        QVERIFY(!home->isBackVisible());
        QVERIFY(home->isHidden());

        // The mouse row sends only a back-button press, with no release, to a label inside the
        // page, so going back must work on the press and from a child widget, not only from the
        // window.
        if (how == "escape" || how == "bareEscape")
            QTest::keyClick(w.window.get(), Qt::Key_Escape);
        else if (how == "altLeft")
            QTest::keyClick(w.window.get(), Qt::Key_Left, Qt::AltModifier);
        else if (how == "arrow")
            QTest::mouseClick(detail->backButton(), Qt::LeftButton);
        else
            sendMouse(detail->findChild<QLabel *>(), QEvent::MouseButtonPress, QPoint(2, 2),
                      Qt::BackButton, Qt::BackButton);

        // After the pop the stack holds only the root again and it is shown once more.
        QCOMPARE(w.stack->currentPage(), home);
        QCOMPARE(w.stack->count(), 1);
        QVERIFY(home->isVisible());
        QCOMPARE(closed.count(), 1);
        // Deletion of a popped page is deferred; once flushDeletes has run it, the QPointer must
        // read null.
        flushDeletes();
        QVERIFY(detail.isNull());

        // The first page has nowhere to go back to.
        QTest::keyClick(w.window.get(), Qt::Key_Escape);
        QCOMPARE(w.stack->currentPage(), home);
    }

    // A page that holds work stays on every back action and is handed the request instead;
    // closing the window brings it to the top and asks it, and the window stays open.
    void pageHoldingWorkIsAskedBeforeLeaving()
    {
        Window w;
        w.stack->replaceAll(makePage("Inicio"));
        // A QPointer so the test could tell if the stack deleted the page while it still held
        // work.
        QPointer<HoldingPage> page = new HoldingPage;
        page->setTitle("Borrador");
        w.stack->push(page);
        using Reason = ui::Page::LeaveReason;

        // Four different back inputs in turn; each must end in leaveRequested(Back) while the page
        // stays current and unclosed.
        QTest::keyClick(w.window.get(), Qt::Key_Escape);
        QTest::keyClick(w.window.get(), Qt::Key_Left, Qt::AltModifier);
        QTest::mouseClick(page->backButton(), Qt::LeftButton);
        sendMouse(page->backButton(), QEvent::MouseButtonPress, QPoint(2, 2), Qt::BackButton, Qt::BackButton);
        // One request per input, none dropped or doubled: a list of four Back reasons.
        QCOMPARE(page->requests, QList<Reason>(4, Reason::Back));
        QCOMPARE(w.stack->currentPage(), page.data());
        QVERIFY(!page->isClosed());

        // Closing the window: the page above it has nothing to lose and goes; the window stays.
        QPointer<ui::Page> above = makePage("Encima");
        w.stack->push(above);
        // close returns false because the held page refuses; the page above it is removed first,
        // and only the holding page is asked, with WindowClose.
        QVERIFY(!w.window->close());
        QVERIFY(w.window->isVisible());
        QCOMPARE(w.stack->currentPage(), page.data());
        // The page above may already be deleted, leaving the QPointer null, or only closed; either
        // shows it left.
        QVERIFY(!above || above->isClosed());
        QCOMPARE(page->requests.last(), Reason::WindowClose);
        // Five: the four back requests plus the one from closing the window.
        QCOMPARE(page->requests.size(), 5);

        // Once it lets go, both go as usual.
        page->holding = false;
        // With holding false, Escape closes the page without calling leaveRequested, which is why
        // the count is still 5 at the end.
        QTest::keyClick(w.window.get(), Qt::Key_Escape);
        QVERIFY(page->isClosed());
        // Nothing holds any more, so the close goes through and the window hides.
        QVERIFY(w.window->close());
        QVERIFY(!w.window->isVisible());
        QCOMPARE(page->requests.size(), 5);
    }

    void replacedPageIsNeverReturnedTo()
    {
        Window w;
        QPointer<ui::Page> splash = makePage("Splash", false);
        w.stack->replaceAll(splash);
        ui::Page *inbox = makePage("Inbox");
        // replace swaps the top page instead of adding one, so the count stays 1 and the inbox
        // becomes the root, with no back arrow and nothing for Escape to return to.
        w.stack->replace(inbox);
        QCOMPARE(w.stack->count(), 1);
        QVERIFY(!inbox->isBackVisible());
        QTest::keyClick(w.window.get(), Qt::Key_Escape);
        QCOMPARE(w.stack->currentPage(), inbox);
        flushDeletes();
        // The replaced splash page is deleted, not kept below the new one.
        QVERIFY(splash.isNull());

        // Replacing a pushed page: back skips it and returns to the page below.
        QPointer<ui::Page> form = makePage("Formulario");
        w.stack->push(form);
        ui::Page *result = makePage("Resultado");
        // The result page takes the form's place right above the inbox, so it shows a back arrow
        // and a single Escape lands on the inbox.
        w.stack->replace(result);
        QVERIFY(result->isBackVisible());
        QTest::keyClick(w.window.get(), Qt::Key_Escape);
        QCOMPARE(w.stack->currentPage(), inbox);
        flushDeletes();
        // The replaced form is deleted once pending deletes run, so back can never reach it.
        QVERIFY(form.isNull());
    }

    void replaceAllLeavesOnlyTheNewPage()
    {
        Window w;
        QList<QPointer<ui::Page>> old;
        // Three pages pushed onto an empty stack, kept as QPointers so their deletion can be
        // checked later.
        for (const char *name : {"A", "B", "C"}) {
            old << makePage(name);
            w.stack->push(old.last());
        }
        // The spy on A, the bottom page, shows that replaceAll closes the covered pages too and
        // not only the visible one.
        QSignalSpy closedA(old[0].data(), &ui::Page::closed);
        ui::Page *login = makePage("Login", false);
        w.stack->replaceAll(login);
        QCOMPARE(w.stack->count(), 1);
        QCOMPARE(w.stack->currentPage(), login);
        QVERIFY(!login->isBackVisible());
        QCOMPARE(closedA.count(), 1);
        // After the deferred deletes run, every old page must be gone, leaving the login page
        // alone.
        flushDeletes();
        for (const auto &p : old)
            QVERIFY(p.isNull());
    }

    void pageClosesItself()
    {
        Window w;
        ui::Page *home = makePage("Inicio");
        w.stack->replaceAll(home);
        ui::Page *a = makePage("A");
        ui::Page *b = makePage("B");
        w.stack->push(a);
        w.stack->push(b);
        // A page below the top leaves without disturbing the top.
        a->closePage();
        QCOMPARE(w.stack->currentPage(), b);
        // Two pages remain, the root and b, because a was taken out from the middle.
        QCOMPARE(w.stack->count(), 2);
        // Closing the top page acts like a pop; a is already gone, so the root shows.
        b->closePage();
        QCOMPARE(w.stack->currentPage(), home);
    }

    void animatedTransitionEndsOnTheNewPage()
    {
        // Animations on for this test only; they stay off in every other test because init turns
        // them off first.
        ui::setAnimationsEnabled(true);
        Window w;
        ui::Page *home = makePage("Inicio");
        w.stack->replaceAll(home);
        QPointer<ui::Page> detail = makePage("Detalle");
        w.stack->push(detail);
        // Both are on screen while the new page slides in.
        QVERIFY(home->isVisible());
        QVERIFY(detail->isVisible());
        // QTRY keeps the event loop running until the slide ends; the covered page is then hidden
        // and the new one rests at the origin.
        QTRY_VERIFY(home->isHidden());
        QCOMPARE(detail->pos(), QPoint(0, 0));

        // With animations on, the popped page lives on while it slides out and is deleted only
        // afterwards.
        w.stack->pop();
        QVERIFY(!detail.isNull());  // still sliding out
        QTRY_VERIFY(detail.isNull());
        QVERIFY(home->isVisible());
        QCOMPARE(home->pos(), QPoint(0, 0));
    }

    void titleBarActionsAndFloatingButton()
    {
        Window w;
        ui::Page *page = makePage("Recibidos");
        w.stack->replaceAll(page);
        // A title action takes its label as both its accessible name and its tooltip.
        QToolButton *search = page->addTitleAction(QIcon(), "Buscar");
        QCOMPARE(search->accessibleName(), QString("Buscar"));
        QCOMPARE(search->toolTip(), QString("Buscar"));
        QSignalSpy drawer(page, &ui::Page::drawerRequested);
        // The menu button emits drawerRequested once and leaves the title unchanged; no drawer has
        // been set on this page.
        QTest::mouseClick(page->showDrawerButton(), Qt::LeftButton);
        QCOMPARE(drawer.count(), 1);
        QCOMPARE(page->title(), QString("Recibidos"));

        // The floating button sits 16 px in from the page's bottom-right corner; right() of a rect
        // starting at 0 is width - 1, so a page 400 px wide would give 400 - 1 - 16 = 383.
        QToolButton *fab = page->setFloatingAction(QIcon(), "Redactar");
        QCOMPARE(fab->accessibleName(), QString("Redactar"));
        QVERIFY(fab->isVisible());
        const QRect r = fab->geometry();
        QCOMPARE(r.right(), page->width() - 1 - 16);
        QCOMPARE(r.bottom(), page->height() - 1 - 16);
        // The button is placed again after the resize, which can happen only once the event loop
        // runs, hence QTRY.
        w.window->resize(600, 500);
        QTRY_COMPARE(fab->geometry().bottom(), page->height() - 1 - 16);

        // A snack bar pushes the button up while it is shown.
        ui::showSnackBar(page, "Mensaje archivado", std::chrono::milliseconds(100));
        // The bar's geometry is in window coordinates, so its top-left is mapped into the page
        // before it is compared with the button.
        const QRect bar = ui::SnackBar::forWindow(page)->geometry();
        QVERIFY(fab->geometry().bottom() < page->mapFrom(w.window.get(), bar.topLeft()).y());
        // With a 100 ms duration the bar goes soon, and the button must drop back to its usual
        // place.
        QTRY_COMPARE(fab->geometry().bottom(), page->height() - 1 - 16);
    }

    void snackBarShowsReplacesAndDisappears()
    {
        Window w;
        w.stack->replaceAll(makePage("Inicio"));
        // A 150 ms duration so the automatic hide comes well within QTRY's wait.
        ui::showSnackBar(w.stack, "Mensaje archivado", std::chrono::milliseconds(150));
        ui::SnackBar *bar = ui::SnackBar::forWindow(w.stack);
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->text(), QString("Mensaje archivado"));
        // Bottom of the window, centred.
        QVERIFY(bar->geometry().bottom() < w.window->height());
        // Together with the check above, the bar's bottom lies within the lowest 80 px of the
        // window.
        QVERIFY(bar->geometry().bottom() > w.window->height() - 80);

        // A second message reuses the same bar: only one SnackBar child exists and only its text
        // changes.
        ui::showSnackBar(w.stack, "Mensaje eliminado", std::chrono::milliseconds(150));
        QCOMPARE(w.window->findChildren<ui::SnackBar *>().size(), 1);
        QCOMPARE(bar->text(), QString("Mensaje eliminado"));
        // The spy is made after the second show, so a count of 1 means the timeout dismissed the
        // bar exactly once.
        QSignalSpy dismissed(bar, &ui::SnackBar::dismissed);
        QTRY_VERIFY(!bar->isVisible());
        QCOMPARE(dismissed.count(), 1);
    }

    // A message stays with the screen it was said on and the one below it ("Firma guardada"
    // as the editor closes); a page opened on top takes it away, rather than hide that page's
    // foot for seconds.
    void snackBarGoesWhenAPageOpensOnTop()
    {
        Window w;
        ui::Page *home = makePage("Rurido");
        w.stack->replaceAll(home);
        ui::Page *editor = makePage("Firma");
        w.stack->push(editor);
        // The bar is per window, so asking for it through the root page finds the same bar the
        // editor showed.
        ui::showSnackBar(editor, "Firma guardada");
        ui::SnackBar *bar = ui::SnackBar::forWindow(home);
        QSignalSpy dismissed(bar, &ui::SnackBar::dismissed);
        // Closing the editor goes back to the screen below it, and the message stays.
        editor->closePage();
        QVERIFY(bar->isShowing());
        // Opening a page on top dismisses the bar at once, emitting dismissed a single time.
        w.stack->push(makePage("Redactar"));
        QVERIFY(!bar->isVisible());
        QCOMPARE(dismissed.count(), 1);
    }

    void comingSoonMessageStaysTwoSeconds()
    {
        Window w;
        w.stack->replaceAll(makePage("Inicio"));
        // showComingSoon appends a fixed suffix to the feature name and uses kComingSoonDuration
        // instead of the usual duration.
        ui::showComingSoon(w.stack, "Tareas");
        ui::SnackBar *bar = ui::SnackBar::forWindow(w.stack);
        QCOMPARE(bar->text(), QString("Tareas: próximamente"));
        QCOMPARE(bar->duration(), ui::kComingSoonDuration);
        // Waits up to 5 s for the longer message to go.
        QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), 5000);

        // A plain message afterwards uses kSnackBarDuration again, so the longer duration does not
        // stay on the reused bar.
        ui::showSnackBar(w.stack, "Guardado");
        QCOMPARE(bar->duration(), ui::kSnackBarDuration);
    }

    void bannerActions()
    {
        Window w;
        ui::Page *page = makePage("Mensaje");
        auto *banner = new ui::Banner;
        banner->setText("Este mensaje no superó la verificación del remitente.");
        // Actions are numbered in the order they are added: Detalles is 0, Entendido is 1.
        QPushButton *details = banner->addAction("Detalles");
        // Filled style shows in the button's filled property; this action, added with true as
        // third argument, is the one the test expects to hide the banner when clicked.
        QPushButton *hide = banner->addAction("Entendido", ui::Banner::ActionStyle::Filled, true);
        // Inserted at index 0 so the banner heads the page's content, before the page goes on the
        // stack.
        page->contentLayout()->insertWidget(0, banner);
        w.stack->replaceAll(page);
        QVERIFY(banner->isVisible());
        QCOMPARE(hide->property("filled").toBool(), true);
        // The banner's accessible name mirrors its text.
        QCOMPARE(banner->accessibleName(), banner->text());

        QSignalSpy triggered(banner, &ui::Banner::actionTriggered);
        QTest::mouseClick(details, Qt::LeftButton);
        QCOMPARE(triggered.count(), 1);
        // actionTriggered carries the index of the clicked action as its first argument.
        QCOMPARE(triggered.at(0).at(0).toInt(), 0);
        QVERIFY(banner->isVisible());
        QTest::mouseClick(hide, Qt::LeftButton);
        QCOMPARE(triggered.count(), 2);
        QCOMPARE(triggered.at(1).at(0).toInt(), 1);
        QVERIFY(banner->isHidden());
    }

    // The title can be a widget (the search field) and back again.
    void titleWidgetTakesTheTitlesPlace()
    {
        Window w;
        ui::Page *page = makePage("Entrada");
        w.stack->replaceAll(page);
        auto *search = new QLineEdit;
        search->setPlaceholderText("Buscar por asunto o remitente…");
        // The field is moved into the title bar and the title label is hidden while it is there.
        page->setTitleWidget(search);
        QVERIFY(search->isVisible());
        QLabel *titleLabel = nullptr;
        // The title label is found by its text among the labels of the title bar, which is looked
        // up by object name.
        for (QLabel *l : page->findChild<QWidget *>("ruridoTitleBar")->findChildren<QLabel *>()) {
            if (l->text() == "Entrada")
                titleLabel = l;
        }
        QVERIFY(titleLabel && titleLabel->isHidden());
        QCOMPARE(search->parentWidget(), page->findChild<QWidget *>("ruridoTitleBar"));
        // It stretches over the title's room, left of the actions.
        auto *action = page->addTitleAction(QIcon(), "Cerrar búsqueda");
        // QTRY because the layout settles only in the event loop; the field must end left of the
        // newly added action.
        QTRY_VERIFY(search->geometry().right() < action->geometry().left());
        QVERIFY(search->width() > 200);
        // Passing nullptr brings the label back and only hides the field, which the test then
        // deletes itself.
        page->setTitleWidget(nullptr);
        QVERIFY(titleLabel->isVisible());
        QVERIFY(search->isHidden());
        delete search;
        // The title text itself was never changed by the swap.
        QCOMPARE(page->title(), QString("Entrada"));
    }

    // A busy action: disabled, a spinner where its icon was, and back afterwards.
    void busyTitleAction()
    {
        Window w;
        ui::Page *page = makePage("Entrada");
        w.stack->replaceAll(page);
        const QIcon icon = ui::glyphIcon(ui::Glyph::Refresh, Qt::white);
        // addTitleAction returns an IconButton, which holds the busy state and its own spinner.
        ui::IconButton *refresh = page->addTitleAction(icon, "Actualizar");
        QSignalSpy pressed(refresh, &QToolButton::clicked);
        // Busy disables the button and clears its icon while the spinner, kept inside the button's
        // rect, takes its place; the accessible name is unchanged.
        refresh->setBusy(true);
        QVERIFY(!refresh->isEnabled());
        QVERIFY(refresh->icon().isNull());
        QVERIFY(refresh->spinner()->isVisible());
        QVERIFY(refresh->rect().contains(refresh->spinner()->geometry()));
        QCOMPARE(refresh->accessibleName(), QString("Actualizar"));
        // A click on the disabled button emits nothing.
        QTest::mouseClick(refresh, Qt::LeftButton);
        QCOMPARE(pressed.count(), 0);
        // Leaving busy gives back the enabled state and the original icon and hides the spinner.
        refresh->setBusy(false);
        QVERIFY(refresh->isEnabled());
        QVERIFY(!refresh->icon().isNull());
        QVERIFY(refresh->spinner()->isHidden());
        // Work that ends while the action is meant to stay disabled leaves it disabled.
        refresh->setBusy(true);
        // setWantsEnabled records the state to return to, so setBusy(false) restores that wish
        // instead of forcing the button enabled.
        refresh->setWantsEnabled(false);
        refresh->setBusy(false);
        QVERIFY(!refresh->isEnabled());
    }

    // Custom controls in the title bar, and names that follow a changed tooltip.
    void titleWidgetsAndNamesThatFollowTooltips()
    {
        Window w;
        ui::Page *page = makePage("Rurido");
        w.stack->replaceAll(page);
        auto *reply = new ui::GlowIconButton(ui::Glyph::Reply, "Responder");
        // Any widget can go in the title bar; it is parented to the same title bar widget the
        // actions use.
        page->addTitleWidget(reply);
        QVERIFY(reply->isVisible());
        QCOMPARE(reply->parentWidget(), page->findChild<QWidget *>("ruridoTitleBar"));
        QToolButton *search = page->addTitleAction(QIcon(), "Buscar");
        // Changing the tooltip afterwards also renames the button, both on the widget and through
        // the accessibility interface a screen reader queries.
        search->setToolTip("Cerrar búsqueda");
        QCOMPARE(search->accessibleName(), QString("Cerrar búsqueda"));
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(search);
        QCOMPARE(iface->text(QAccessible::Name), QString("Cerrar búsqueda"));
    }

    void extendedFloatingButton()
    {
        Window w;
        ui::Page *page = makePage("Reglas automáticas");
        w.stack->replaceAll(page);
        // A third, text argument makes the button extended: text beside the icon, 56 px high and
        // wider than the text plus 24 px.
        QToolButton *fab = page->setFloatingAction(ui::glyphIcon(ui::Glyph::Add, Qt::white), "Nueva regla", "Nueva regla");
        QCOMPARE(fab->text(), QString("Nueva regla"));
        QCOMPARE(fab->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        QCOMPARE(fab->accessibleName(), QString("Nueva regla"));
        QCOMPARE(fab->height(), 56);
        QVERIFY(fab->width() > fab->fontMetrics().horizontalAdvance("Nueva regla") + 24);
        QCOMPARE(fab->geometry().right(), page->width() - 1 - 16);
        // Back to the round one, with a key: the tooltip names it, the name does not.
        page->setFloatingAction(ui::glyphIcon(ui::Glyph::Add, Qt::white), "Nueva nota", {}, QKeySequence::New);
        QCOMPARE(fab->size(), QSize(56, 56));
        QCOMPARE(fab->accessibleName(), QString("Nueva nota"));
        QCOMPARE(fab->toolTip(), QString("Nueva nota (Ctrl+N)"));
        QSignalSpy pressed(fab, &QToolButton::clicked);
        auto *field = new QLineEdit;
        // A line edit in the content takes focus, so the shortcut must work while focus is
        // elsewhere on the page.
        page->contentLayout()->addWidget(field);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(pressed.count(), 1);
        // Set again without a key: the old key is gone.
        page->setFloatingAction(ui::glyphIcon(ui::Glyph::Add, Qt::white), "Nueva nota");
        QTest::keyClick(field, Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(pressed.count(), 1);
    }

    // The drawer opens from the menu button and closes by each way, before the page goes.
    void drawerOpensAndCloses_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("tap outside") << "outside";
        QTest::newRow("escape") << "escape";
        QTest::newRow("alt+left") << "altLeft";
        QTest::newRow("mouse back button") << "mouse";
        // The row closes the drawer only through the connection the test makes to closeDrawer
        // below.
        QTest::newRow("a row in it") << "row";
    }

    void drawerOpensAndCloses()
    {
        QFETCH(QString, how);
        Window w;
        // A root page below, so the final Escape has a page to return to.
        w.stack->replaceAll(makePage("Cuentas"));
        ui::Page *page = makePage("Entrada");
        w.stack->push(page);
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        auto *row = new ui::ListRow;
        row->setTitle("Todas las cuentas");
        column->addWidget(row);
        column->addStretch();
        page->setDrawer(content);
        // Clicking the row closes the drawer only because of this connection.
        connect(row, &ui::ListRow::clicked, page, &ui::Page::closeDrawer);
        QToolButton *menu = page->showDrawerButton();
        QCOMPARE(menu->accessibleName(), QString("Open navigation menu"));
        QVERIFY(!page->isDrawerOpen());

        QTest::mouseClick(menu, Qt::LeftButton);
        QVERIFY(page->isDrawerOpen());
        ui::Drawer *drawer = page->drawer();
        // Over the page, from its start edge, leaving a strip of the page beside it.
        QCOMPARE(drawer->geometry(), page->rect());
        QWidget *panel = drawer->drawerPanel();
        QCOMPARE(panel->x(), 0);
        QCOMPARE(panel->height(), page->height());
        QVERIFY(panel->width() <= ui::Drawer::kMaxWidth && panel->width() < page->width());
        // The keyboard goes into it.
        QCOMPARE(QApplication::focusWidget(), row);

        if (how == "outside")
            QTest::mouseClick(drawer, Qt::LeftButton, {}, QPoint(page->width() - 10, page->height() / 2));
        else if (how == "escape")
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else if (how == "altLeft")
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left, Qt::AltModifier);
        else if (how == "mouse")
            sendMouse(row, QEvent::MouseButtonPress, QPoint(2, 2), Qt::BackButton, Qt::BackButton);
        else
            QTest::mouseClick(row, Qt::LeftButton);

        QVERIFY(!page->isDrawerOpen());
        QVERIFY(drawer->isHidden());
        // The page is still there: closing the drawer was all the back action did.
        QCOMPARE(w.stack->currentPage(), page);
        // With the drawer shut, the same Escape now pops the page itself.
        QTest::keyClick(w.window.get(), Qt::Key_Escape);
        QVERIFY(w.stack->currentPage() != page);
    }

    void closingThePageTakesTheDrawerAlong()
    {
        Window w;
        w.stack->replaceAll(makePage("Cuentas"));
        QPointer<ui::Page> page = makePage("Entrada");
        w.stack->push(page);
        page->setDrawer(new QLabel("Carpetas"));
        // The drawer is still open when its page is popped.
        page->openDrawer();
        QPointer<ui::Drawer> drawer = page->drawer();
        w.stack->pop();
        flushDeletes();
        QVERIFY(page.isNull());
        QVERIFY(drawer.isNull());
        // Once pending deletes run, the page and its drawer are both gone and no overlay is
        // reported open on the window.
        QVERIFY(!ui::Overlay::topOpen(w.window.get()));
    }
};

// Generates main, which creates the application and runs the slots; the moc include is needed
// because the QObject class is declared in this .cpp.
QTEST_MAIN(TestUiNavigation)
#include "test_ui_navigation.moc"
