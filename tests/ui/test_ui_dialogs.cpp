// Dialogs and the bottom sheet complete with the user's answer, and with nothing when the
// asking page or its window closes while they are open.

#include "ui_fixture.h"

#include "async_test.h"
#include "ui/animations.h"
#include "ui/controls/buttons.h"
#include "ui/controls/date_picker.h"
#include "ui/controls/text_field.h"
#include "ui/controls/time_picker.h"
#include "ui/navigation/bottom_sheet.h"
#include "ui/navigation/dialog.h"
#include "ui/navigation/dialogs.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QShortcut>
#include <QSignalSpy>

using namespace uitest;

namespace {

// Returns the first visible descendant with this object name, or null when none is visible, so a
// dialog that has been hidden but not yet deleted is skipped and a later lookup finds only the one
// now showing.
ui::Dialog *openDialog(QWidget *window)
{
    for (ui::Dialog *d : window->findChildren<ui::Dialog *>(QStringLiteral("ruridoDialog"))) {
        if (d->isVisible())
            return d;
    }
    return nullptr;
}

// Finds a push button by exact text among all of the dialog's descendants and returns the first
// match in findChildren order, or null when no text matches.
QPushButton *button(QWidget *dialog, const QString &text)
{
    for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// Looks up only the first descendant with this object name and returns it only while it is
// visible, so the tests can check that a sheet has gone once it is answered or dismissed.
QWidget *openSheet(QWidget *window)
{
    auto *sheet = window->findChild<QWidget *>(QStringLiteral("ruridoSheet"));
    return sheet && sheet->isVisible() ? sheet : nullptr;
}

// Same exact-text search as button(), limited to the sheet, whose rows are push buttons labelled
// with the choice text.
QPushButton *sheetRow(QWidget *sheet, const QString &text)
{
    for (QPushButton *b : sheet->findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// Selects which question askAndReportValue starts; the data table stores it as an int and the test
// casts it back, and Sheet is also the value that reaches the function's final return.
enum Kind { Confirm, Text, List, Date, Time, Sheet };

// A note editor as a screen builds it: a field, two answers, a cancel without answer, and a
// save button enabled only while the title holds more than blanks.
enum class NoteAnswer { Delete = 3, Save = 7 };

// The controls are kept as raw pointers so the tests can type into them, check the save button's
// state and read the title after the answer has come back.
struct NoteEditor {
    // The tests compare get() on this member with the dialog that openDialog finds, to show that
    // the visible dialog is this one.
    ui::Owned<ui::Dialog> dialog;
    ui::TextField *title;
    QComboBox *action;
    QComboBox *target;
    QPushButton *save;

    // Widgets are added in the order title, action, target, and the buttons in the order Borrar,
    // Cancelar, Guardar; Guardar is the one reached by Enter in the title field.
    explicit NoteEditor(QWidget *context)
        : dialog(new ui::Dialog(context, "Editar nota"))
    {
        title = new ui::TextField("Título");
        action = new QComboBox;
        action->addItems({"Mover a…", "Borrar"});
        target = new QComboBox;
        target->addItems({"Archivo", "Proyectos"});
        dialog->addWidget(title);
        dialog->addWidget(action);
        dialog->addWidget(target);
        // customDialogAnswers checks that keyboard focus lands here when the dialog opens, not on
        // the first button.
        dialog->setInitialFocus(title->editor());
        dialog->addButton("Borrar", NoteAnswer::Delete, ui::ButtonStyle::DangerText);
        dialog->addCancelButton("Cancelar");
        save = dialog->addButton("Guardar", NoteAnswer::Save, ui::ButtonStyle::Filled);
        // The title starts empty and textChanged has not fired yet, so the starting state has to
        // be set by hand.
        save->setEnabled(false);
        // The save button is the receiver context, so Qt drops the connection when it is
        // destroyed. "   " trims to empty and keeps Save disabled; "   x" trims to "x" and enables
        // it.
        QObject::connect(title, &ui::TextField::textChanged, save,
                         [s = save](const QString &text) { s->setEnabled(!text.trimmed().isEmpty()); });
        // Index 0 ("Mover a…") shows the target combo and index 1 ("Borrar") hides it;
        // dialogFollowsItsContentAndScrollsWhenLow relies on this to change the panel's height.
        QObject::connect(action, &QComboBox::currentIndexChanged, target,
                         [t = target](int index) { t->setVisible(index == 0); });
    }
};

// Wraps ask<NoteAnswer> in a task of its own. The editor is dereferenced inside the coroutine, so
// it has to outlive the task; every test keeps it on the stack until the task has been awaited.
QCoro::Task<std::optional<NoteAnswer>> askNote(NoteEditor *editor, QWidget *context)
{
    const std::optional<NoteAnswer> answer = co_await editor->dialog->ask<NoteAnswer>(context);
    co_return answer;
}

// Turns any optional result into a bool so that tasks of different value types (bool, QString,
// int, QDate, QTime) share a single return type in askAndReportValue.
template <typename T>
QCoro::Task<bool> hasValue(QCoro::Task<std::optional<T>> task)
{
    const std::optional<T> value = co_await std::move(task);
    co_return value.has_value();
}

// Starts one question of the given kind; the task tells whether it ended with a value.
QCoro::Task<bool> askAndReportValue(Kind kind, QWidget *context)
{
    // Each case returns the started task directly. Sheet breaks out to the final return, and so
    // would any value outside the enum.
    switch (kind) {
    case Confirm:
        return hasValue(ui::askConfirm(context, "Vaciar spam", "¿Eliminar todo?"));
    case Text:
        return hasValue(ui::askText(context, "Nueva nota", "Título"));
    case List:
        return hasValue(ui::chooseFromList(context, "Mover a", {"Archivo", "Spam"}));
    case Date:
        return hasValue(ui::pickDate(context, QDate(2026, 12, 5)));
    case Time:
        return hasValue(ui::pickTime(context, QTime(9, 0)));
    case Sheet:
        break;
    }
    return hasValue(ui::BottomSheet::choose(context, "Posponer", {{"En 1 hora"}, {"Mañana"}}));
}

}  // namespace

// Each private slot is a Qt Test case, and each _data slot supplies the rows for the test of the
// same name; init runs before every test function.
class TestUiDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Animations are switched off before each test so that the geometry, visibility and deletion
    // checks do not depend on animation timing.
    void init() { ui::setAnimationsEnabled(false); }

    // press is either a button text or one of the keywords "escape" and "outside"; expected
    // distinguishes true, false and no answer at all.
    void confirmAnswers_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<std::optional<bool>>("expected");
        QTest::newRow("confirm button") << "Eliminar" << std::optional<bool>(true);
        QTest::newRow("cancel button") << "Cancelar" << std::optional<bool>(false);
        // Escape and a press outside are no answer, distinct from "Cancelar".
        QTest::newRow("escape") << "escape" << std::optional<bool>();
        QTest::newRow("press outside") << "outside" << std::optional<bool>();
    }

    // The dialog is held in a QPointer so the end of the test can show that it was destroyed, not
    // just hidden, after any of the four ways out.
    void confirmAnswers()
    {
        QFETCH(QString, press);
        QFETCH(std::optional<bool>, expected);
        Window w;
        ui::Page *page = makePage("Spam");
        w.stack->replaceAll(page);
        // Only the confirm label is passed here; the cancel row clicks "Cancelar", so that label
        // is what the call produces without a fifth argument.
        auto task = ui::askConfirm(page, "Vaciar spam", "Se eliminarán todos los mensajes.", "Eliminar");
        QPointer<ui::Dialog> dialog = openDialog(w.window.get());
        QVERIFY(dialog);
        // Modal within the window: it covers it, and the keyboard is inside it.
        QCOMPARE(dialog->geometry(), w.window->rect());
        QVERIFY(dialog->isAncestorOf(QApplication::focusWidget()));
        // The plain confirm button is Filled; dangerConfirmIsFilledInTheErrorColour checks the
        // Danger style for contrast.
        QCOMPARE(ui::buttonStyle(button(dialog, "Eliminar")), ui::ButtonStyle::Filled);
        // The outside press lands at (3,3), a corner of the dialog that covers the whole window
        // rather than a point on its panel.
        if (press == "escape")
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else if (press == "outside")
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
        else
            QTest::mouseClick(button(dialog, press), Qt::LeftButton);
        const std::optional<bool> answer = testsupport::await(std::move(task));
        QCOMPARE(answer, expected);
        // Pending deletions are flushed before the QPointer is checked, so a deferred delete of
        // the dialog has already taken place.
        flushDeletes();
        QVERIFY(dialog.isNull());
        // The page is still there: Escape in the dialog is not the page's back action.
        QCOMPARE(w.stack->currentPage(), page);
    }

    void dangerConfirmIsFilledInTheErrorColour()
    {
        // The pixel check further down compares against the current theme's error colour, so a
        // fixed theme is set for the length of this test.
        const ThemeScope light(false);
        Window w;
        ui::Page *page = makePage("Spam");
        w.stack->replaceAll(page);
        auto task = ui::askConfirm(page, "¿Vaciar spam?", "No se puede deshacer.", "Borrar todo", "Cancelar",
                                   ui::ButtonStyle::Danger);
        ui::Dialog *dialog = openDialog(w.window.get());
        QPushButton *erase = button(dialog, "Borrar todo");
        QCOMPARE(ui::buttonStyle(erase), ui::ButtonStyle::Danger);
        const QImage look = erase->grab().toImage();
        // Samples the middle column of the button, 4 pixels down from its top edge, a point
        // expected to lie in the fill and not in the label text.
        QCOMPARE(look.pixelColor(erase->width() / 2, 4), theme::currentTheme().scheme.error);
        erase->setFocus();
        QTest::keyClick(erase, Qt::Key_Return);  // a focused button presses itself
        QCOMPARE(testsupport::await(std::move(task)), std::optional<bool>(true));
    }

    void textInputReturnsTypedTextOrNothing()
    {
        Window w;
        ui::Page *page = makePage("Notas");
        w.stack->replaceAll(page);
        // The fourth argument pre-fills the field; the test checks both that it holds "Borrador"
        // and that it has the keyboard focus.
        auto task = ui::askText(page, "Nueva nota", "Título", "Borrador");
        ui::Dialog *dialog = openDialog(w.window.get());
        QVERIFY(dialog);
        auto *field = dialog->findChild<QLineEdit *>();
        QCOMPARE(QApplication::focusWidget(), field);
        QCOMPARE(field->text(), QString("Borrador"));
        // The field is cleared before typing; otherwise the typed text would be appended to
        // "Borrador".
        field->clear();
        QTest::keyClicks(field, "Compras del lunes");
        QTest::mouseClick(button(dialog, "Aceptar"), Qt::LeftButton);
        QCOMPARE(testsupport::await(std::move(task)), std::optional<QString>("Compras del lunes"));

        // A second question on the same page after the first has finished. The "x" typed before
        // Cancelar shows that cancelling throws away what was typed and gives no value.
        auto cancelled = ui::askText(page, "Nueva nota", "Título");
        dialog = openDialog(w.window.get());
        QTest::keyClicks(dialog->findChild<QLineEdit *>(), "x");
        QTest::mouseClick(button(dialog, "Cancelar"), Qt::LeftButton);
        QCOMPARE(testsupport::await(std::move(cancelled)), std::optional<QString>());
    }

    void listDateAndTimePickersReturnTheChoice()
    {
        Window w;
        ui::Page *page = makePage("Recordatorios");
        w.stack->replaceAll(page);

        auto list = ui::chooseFromList(page, "Mover a", {"Archivo", "Spam", "Proyectos"});
        ui::Dialog *dialog = openDialog(w.window.get());
        // Row 2 is "Proyectos"; the task returns the row index, not the text.
        dialog->findChild<QListWidget *>()->setCurrentRow(2);
        QTest::mouseClick(button(dialog, "Aceptar"), Qt::LeftButton);
        QCOMPARE(testsupport::await(std::move(list)), std::optional<int>(2));

        // The pickers speak Spanish: names of days and months, weeks from Monday.
        auto date = ui::pickDate(page, QDate(2026, 12, 5));
        dialog = openDialog(w.window.get());
        QCOMPARE(dialog->title(), QString("Elegir fecha"));
        auto *datePicker = dialog->findChild<ui::DatePicker *>();
        auto *calendar = datePicker->calendar();
        QCOMPARE(calendar->selectedDate(), QDate(2026, 12, 5));
        // 5 December 2026 is a Saturday, hence "sáb".
        QCOMPARE(datePicker->headline()->text(), QString("sáb, 5 dic"));
        QCOMPARE(datePicker->monthButton()->text(), QString("Diciembre de 2026"));
        // Row 0 of the calendar's view model holds the weekday headers and row 1 the first week,
        // which is the row the check below reads.
        QAbstractItemModel *days = calendar->findChild<QAbstractItemView *>()->model();
        QStringList weekdays;
        for (int column = 0; column < 7; ++column)
            weekdays << days->index(0, column).data().toString();
        QCOMPARE(weekdays, QStringList({"L", "M", "X", "J", "V", "S", "D"}));
        // 1 December 2026 is a Tuesday: the second column of the first week.
        QCOMPARE(days->index(1, 1).data().toInt(), 1);
        QVERIFY(button(dialog, "Aceptar") && button(dialog, "Cancelar"));
        // The date is selected directly on the calendar; Aceptar then returns that date, not the
        // one the dialog opened with.
        calendar->setSelectedDate(QDate(2026, 12, 24));
        QTest::mouseClick(button(dialog, "Aceptar"), Qt::LeftButton);
        QCOMPARE(testsupport::await(std::move(date)), std::optional<QDate>(QDate(2026, 12, 24)));

        // 24-hour times, the fields named "Hora" and "Minuto".
        auto time = ui::pickTime(page, QTime(9, 0));
        dialog = openDialog(w.window.get());
        QCOMPARE(dialog->title(), QString("Elegir hora"));
        auto *picker = dialog->findChild<ui::TimePicker *>();
        // Only labels with a buddy are counted, so the headline and other plain labels are left
        // out; the names come back in findChildren order.
        QStringList names;
        for (QLabel *label : picker->findChildren<QLabel *>()) {
            if (label->buddy())
                names << label->text();
        }
        QCOMPARE(names, QStringList({"Hora", "Minuto"}));
        // Hours and minutes are shown as two zero-padded digits, so 9:00 reads "09" and "00".
        QCOMPARE(picker->hourField()->text(), QString("09"));
        QCOMPARE(picker->minuteField()->text(), QString("00"));
        // Setting the time on the picker updates its fields, and Aceptar returns the new time.
        picker->setTime(QTime(17, 30));
        QCOMPARE(picker->hourField()->text(), QString("17"));
        QTest::mouseClick(button(dialog, "Aceptar"), Qt::LeftButton);
        QCOMPARE(testsupport::await(std::move(time)), std::optional<QTime>(QTime(17, 30)));
    }

    void bottomSheetReturnsTheChosenRow()
    {
        Window w;
        ui::Page *page = makePage("Mensaje");
        w.stack->replaceAll(page);
        auto task = ui::BottomSheet::choose(page, "Posponer",
                                            {{"En 1 hora"}, {"En 3 horas"}, {"Mañana a las 9:00"}});
        QWidget *sheet = openSheet(w.window.get());
        QVERIFY(sheet);
        // It lies over the whole window, its panel at the bottom.
        QCOMPARE(sheet->geometry(), w.window->rect());
        QTest::mouseClick(sheetRow(sheet, "En 3 horas"), Qt::LeftButton);
        // "En 3 horas" is the second of three rows, so the answer is index 1.
        QCOMPARE(testsupport::await(std::move(task)), std::optional<int>(1));
        QVERIFY(!openSheet(w.window.get()));
    }

    void bottomSheetDismissal_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("escape") << "escape";
        QTest::newRow("tap on the scrim") << "scrim";
    }

    void bottomSheetDismissal()
    {
        QFETCH(QString, how);
        Window w;
        ui::Page *home = makePage("Inicio");
        w.stack->replaceAll(home);
        ui::Page *page = makePage("Mensaje");
        // The page is pushed above a home page, so a back action would have somewhere to go; the
        // final check shows that dismissing the sheet did not pop the page.
        w.stack->push(page);
        auto task = ui::BottomSheet::choose(page, "Posponer", {{"En 1 hora"}});
        QWidget *sheet = openSheet(w.window.get());
        // Escape goes to the window, not the sheet. The press at (10,10) falls on the part of the
        // full-window sheet above its panel.
        if (how == "escape")
            QTest::keyClick(w.window.get(), Qt::Key_Escape);
        else
            QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(testsupport::await(std::move(task)), std::optional<int>());
        // Dismissing the sheet is not leaving the page.
        QCOMPARE(w.stack->currentPage(), page);
    }

    void closingWhileWaitingGivesNothing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("closeWindow");
        // Six kinds with two ways of closing each give twelve rows; name fills the %s in each row
        // title.
        const std::pair<const char *, Kind> kinds[] = {{"confirm", Confirm}, {"text", Text},
                                                       {"list", List},       {"date", Date},
                                                       {"time", Time},       {"sheet", Sheet}};
        for (const auto &[name, kind] : kinds) {
            QTest::addRow("%s, page popped", name) << int(kind) << false;
            QTest::addRow("%s, window closed", name) << int(kind) << true;
        }
    }

    void closingWhileWaitingGivesNothing()
    {
        QFETCH(int, kind);
        QFETCH(bool, closeWindow);
        Window w;
        // A home page sits below, so pop() has a page to return to and the detail page is the one
        // removed.
        w.stack->replaceAll(makePage("Inicio"));
        QPointer<ui::Page> page = makePage("Detalle");
        w.stack->push(page);
        auto task = askAndReportValue(Kind(kind), page);
        // The sheet and the dialogs are found by different object names, so the lookup depends on
        // the kind; the QPointer shows later that the surface was deleted.
        QPointer<QWidget> surface = kind == Sheet ? openSheet(w.window.get()) : openDialog(w.window.get());
        QVERIFY(surface);

        if (closeWindow) {
            w.window->close();
        } else {
            w.stack->pop();
        }
        // false means the task finished without a value, whichever of the six helpers was started.
        QCOMPARE(testsupport::await(std::move(task)), false);
        flushDeletes();
        QVERIFY(surface.isNull());
        // Only popping is expected to destroy the page; after the window closes, the page is not
        // checked.
        if (!closeWindow)
            QVERIFY(page.isNull());
    }

    void pageDeletedWhileWaiting()
    {
        Window w;
        QPointer<ui::Page> page = makePage("Detalle");
        w.stack->replaceAll(page);
        auto task = ui::askConfirm(page, "Salir", "¿Cerrar sesión?");
        QPointer<ui::Dialog> dialog = openDialog(w.window.get());
        // replaceAll swaps in a new page, and once deletions are flushed the asking page is gone;
        // only then is the task awaited, so it has to finish without the page.
        w.stack->replaceAll(makePage("Login"));
        flushDeletes();
        QVERIFY(page.isNull());
        QCOMPARE(testsupport::await(std::move(task)), std::optional<bool>());
        flushDeletes();
        QVERIFY(dialog.isNull());
    }

    // A dialog a screen builds: each button's answer, and no answer for the other ways out.
    void customDialogAnswers_data()
    {
        // Eight rows: three produce an answer and five are ways out that must give none, among
        // them the mouse back button and the page being popped.
        QTest::addColumn<QString>("how");
        QTest::addColumn<std::optional<NoteAnswer>>("expected");
        QTest::newRow("Guardar") << "Guardar" << std::optional(NoteAnswer::Save);
        QTest::newRow("Borrar") << "Borrar" << std::optional(NoteAnswer::Delete);
        // Enter in the title presses Guardar because Save is the default button and is enabled
        // once "Compras" has been typed.
        QTest::newRow("Enter in the field") << "enter" << std::optional(NoteAnswer::Save);
        QTest::newRow("Cancelar") << "Cancelar" << std::optional<NoteAnswer>();
        QTest::newRow("Escape") << "escape" << std::optional<NoteAnswer>();
        QTest::newRow("press outside") << "outside" << std::optional<NoteAnswer>();
        QTest::newRow("mouse back button") << "back" << std::optional<NoteAnswer>();
        QTest::newRow("page closed") << "pop" << std::optional<NoteAnswer>();
    }

    void customDialogAnswers()
    {
        QFETCH(QString, how);
        QFETCH(std::optional<NoteAnswer>, expected);
        Window w;
        w.stack->replaceAll(makePage("Inicio"));
        ui::Page *page = makePage("Notas");
        w.stack->push(page);
        // The editor lives on the stack for the whole test, so the pointer that askNote receives
        // stays valid until the task has been awaited.
        NoteEditor editor(page);
        auto task = askNote(&editor, page);
        ui::Dialog *dialog = openDialog(w.window.get());
        QCOMPARE(dialog, editor.dialog.get());
        QCOMPARE(QApplication::focusWidget(), editor.title->editor());
        // Typing "Compras" enables Guardar before any row acts, so the Guardar and Enter rows can
        // succeed.
        QTest::keyClicks(editor.title->lineEdit(), "Compras");

        if (how == "enter")
            QTest::keyClick(editor.title->lineEdit(), Qt::Key_Return);
        else if (how == "escape")
            QTest::keyClick(editor.title->lineEdit(), Qt::Key_Escape);
        else if (how == "outside")
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(dialog->width() - 3, 3));
        else if (how == "back")
            sendMouse(editor.title->lineEdit(), QEvent::MouseButtonPress, QPoint(2, 2), Qt::BackButton,
                      Qt::BackButton);
        else if (how == "pop")
            w.stack->pop();
        else
            QTest::mouseClick(button(dialog, how), Qt::LeftButton);

        QCOMPARE(testsupport::await(std::move(task)), expected);
        // Every row ends with the dialog hidden, including the ones that give no answer.
        QVERIFY(!dialog->isVisible());
        // After the answer the fields can still be read.
        QCOMPARE(editor.title->text(), QString("Compras"));
        // Leaving the dialog is not leaving the page.
        QCOMPARE(w.stack->currentPage() == page, how != "pop");
    }

    // Holding open: an answer comes back with the dialog still up and what was typed in it;
    // it can be asked again, is busy while the screen acts, and goes with dismiss() or
    // when its page closes.
    void heldDialogStaysUpAfterAnAnswer()
    {
        Window w;
        w.stack->replaceAll(makePage("Inicio"));
        ui::Page *page = makePage("Notas");
        w.stack->push(page);
        NoteEditor editor(page);
        // setHoldOpen is set before asking, so an answer returns while the dialog stays on screen.
        editor.dialog->setHoldOpen(true);
        auto first = askNote(&editor, page);
        ui::Dialog *dialog = openDialog(w.window.get());
        QVERIFY(dialog);
        QTest::keyClicks(editor.title->lineEdit(), "Compras");
        QTest::keyClick(editor.title->lineEdit(), Qt::Key_Return);
        QCOMPARE(testsupport::await(std::move(first)), std::optional(NoteAnswer::Save));
        // After the Save answer the dialog is still open and visible, and the typed title is still
        // in place.
        QVERIFY(dialog->isOpen() && dialog->isVisible());
        QCOMPARE(editor.title->text(), QString("Compras"));

        // While busy, every button in the dialog is disabled; busy is cleared again before the
        // next question is asked.
        editor.dialog->setBusy(true);
        for (QPushButton *b : dialog->buttons())
            QVERIFY(!b->isEnabled());
        editor.dialog->setBusy(false);
        // The second question reuses the dialog that is already showing, so the same pointer is
        // used to click Borrar.
        auto second = askNote(&editor, page);
        QTest::mouseClick(button(dialog, "Borrar"), Qt::LeftButton);
        QCOMPARE(testsupport::await(std::move(second)), std::optional(NoteAnswer::Delete));
        QVERIFY(dialog->isOpen());
        // With hold-open set, only dismiss() (or Escape, or the page going) hides the dialog after
        // an answer.
        editor.dialog->dismiss();
        QVERIFY(!dialog->isVisible());

        // Escape still gives no answer and closes it; so does the page going.
        auto third = askNote(&editor, page);
        QVERIFY(dialog->isOpen());
        QTest::keyClick(editor.title->lineEdit(), Qt::Key_Escape);
        QCOMPARE(testsupport::await(std::move(third)), std::optional<NoteAnswer>());
        QVERIFY(!dialog->isVisible());
        auto fourth = askNote(&editor, page);
        w.stack->pop();
        QCOMPARE(testsupport::await(std::move(fourth)), std::optional<NoteAnswer>());
        QVERIFY(!dialog->isVisible());
    }

    void confirmIsEnabledWhileTheInputIsValid()
    {
        Window w;
        ui::Page *page = makePage("Notas");
        w.stack->replaceAll(page);
        NoteEditor editor(page);
        auto task = askNote(&editor, page);
        // The title is empty when the dialog opens, so Save starts out disabled.
        QVERIFY(!editor.save->isEnabled());
        // Three spaces trim to an empty string, so Save stays disabled.
        QTest::keyClicks(editor.title->lineEdit(), "   ");
        QVERIFY(!editor.save->isEnabled());
        // Enter does nothing while the default button is disabled.
        QTest::keyClick(editor.title->lineEdit(), Qt::Key_Return);
        QVERIFY(editor.dialog->isOpen());
        // The title is now "   x", which trims to "x", so Save is enabled and Enter answers.
        QTest::keyClicks(editor.title->lineEdit(), "x");
        QVERIFY(editor.save->isEnabled());
        QTest::keyClick(editor.title->lineEdit(), Qt::Key_Return);
        QCOMPARE(testsupport::await(std::move(task)), std::optional(NoteAnswer::Save));
    }

    void dialogKeepsTheKeyboardAndTheWindowShortcutsAway()
    {
        Window w;
        ui::Page *page = makePage("Bandeja");
        w.stack->replaceAll(page);
        // "A" archives on the mail screen: typing an "a" in a dialog must not.
        auto *archive = new QShortcut(QKeySequence(Qt::Key_A), w.window.get());
        QSignalSpy archived(archive, &QShortcut::activated);
        QTest::keyClick(w.window.get(), Qt::Key_A);
        QCOMPARE(archived.count(), 1);

        NoteEditor editor(page);
        auto task = askNote(&editor, page);
        // The same key typed in the dialog's field goes into the field ("a", no modifier) and the
        // count stays at 1.
        QTest::keyClick(editor.title->lineEdit(), Qt::Key_A);
        QCOMPARE(archived.count(), 1);
        QCOMPARE(editor.title->text(), QString("a"));

        // Tab goes round the dialog's controls only.
        QSet<QWidget *> visited;
        // Every widget that takes focus during twelve Tab presses must lie inside the dialog, and
        // both Save and the action combo must be among them.
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited.insert(QApplication::focusWidget());
        }
        for (QWidget *focused : std::as_const(visited))
            QVERIFY(editor.dialog->isAncestorOf(focused));
        QVERIFY(visited.contains(editor.save));
        QVERIFY(visited.contains(editor.action));

        // The dialog reports itself to accessibility tools as a dialog whose name is the title
        // given to its constructor.
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(editor.dialog.get());
        QCOMPARE(iface->role(), QAccessible::Dialog);
        QCOMPARE(iface->text(QAccessible::Name), QString("Editar nota"));

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(testsupport::await(std::move(task)), std::optional<NoteAnswer>());
    }

    void dialogFollowsItsContentAndScrollsWhenLow()
    {
        Window w;
        ui::Page *page = makePage("Reglas");
        w.stack->replaceAll(page);
        NoteEditor editor(page);
        auto task = askNote(&editor, page);
        // The panel is found by object name; its height is compared before and after the target
        // combo is hidden.
        QWidget *panel = editor.dialog->findChild<QWidget *>("ruridoDialogPanel");
        const int withTarget = panel->height();
        // Choosing "Borrar" hides the target drop-down; the panel shrinks around the rest.
        editor.action->setCurrentIndex(1);
        QTRY_VERIFY(panel->height() < withTarget);
        editor.action->setCurrentIndex(0);
        QTRY_COMPARE(panel->height(), withTarget);
        // Hiding and showing the target keeps its selection.
        QCOMPARE(editor.target->currentText(), QString("Archivo"));

        // A low window: the panel stays inside it and its content scrolls.
        w.window->resize(480, 260);
        QTRY_VERIFY(w.window->rect().contains(panel->geometry()));
        auto *scroll = editor.dialog->findChild<QScrollArea *>();
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        // dismiss() without an answer finishes the ask with no value.
        editor.dialog->dismiss();
        QCOMPARE(testsupport::await(std::move(task)), std::optional<NoteAnswer>());
    }

    void pickersWorkFromTheKeyboard()
    {
        Window w;
        ui::Page *page = makePage("Calendario");
        w.stack->replaceAll(page);
        // Range 2020-01-01 to 2100-01-01. The keys below go from 5 Dec 2026: Right gives 6 Dec,
        // PageDown 6 Jan 2027, Shift+PageDown 6 Jan 2028, and End 31 Jan 2028, a Monday.
        auto date = ui::pickDate(page, QDate(2026, 12, 5), QDate(2020, 1, 1), QDate(2100, 1, 1));
        ui::DatePicker *datePicker = openDialog(w.window.get())->findChild<ui::DatePicker *>();
        // When the date dialog opens, keyboard focus is inside the calendar's day view, so the
        // keys can be sent to the focused widget.
        QWidget *days = QApplication::focusWidget();
        QVERIFY(datePicker->calendar()->isAncestorOf(days));
        QTest::keyClick(days, Qt::Key_Right);
        QTest::keyClick(days, Qt::Key_PageDown);  // a month on
        QTest::keyClick(days, Qt::Key_PageDown, Qt::ShiftModifier);  // a year on
        QTest::keyClick(days, Qt::Key_End);
        QCOMPARE(datePicker->headline()->text(), QString("lun, 31 ene"));
        QCOMPARE(datePicker->monthButton()->text(), QString("Enero de 2028"));
        QTest::keyClick(days, Qt::Key_Return);
        QCOMPARE(testsupport::await(std::move(date)), std::optional<QDate>(QDate(2028, 1, 31)));

        // Digits typed into the hour and the minute, Enter to confirm.
        auto time = ui::pickTime(page, QTime(9, 0));
        // Focus starts on the hour field. "19", then Tab, then "45" in the minute field, then Up
        // to raise it to 46, then Return gives 19:46.
        auto *hour = qobject_cast<ui::TimeField *>(QApplication::focusWidget());
        QVERIFY(hour);
        QTest::keyClicks(hour, "19");
        QTest::keyClick(hour, Qt::Key_Tab);
        auto *minute = qobject_cast<ui::TimeField *>(QApplication::focusWidget());
        QVERIFY(minute && minute != hour);
        QTest::keyClicks(minute, "45");
        QTest::keyClick(minute, Qt::Key_Up);
        QTest::keyClick(minute, Qt::Key_Return);
        QCOMPARE(testsupport::await(std::move(time)), std::optional<QTime>(QTime(19, 46)));
        // Times of day are written in 24-hour form with both parts zero-padded.
        QCOMPARE(ui::timeOfDayText(QTime(17, 30)), QString("17:30"));
        QCOMPARE(ui::timeOfDayText(QTime(0, 5)), QString("00:05"));
    }

    // The first and last selectable days hold whatever way the user goes: keys, the month
    // buttons and the year list.
    void datePickerStaysInItsRange()
    {
        // A standalone picker, outside any dialog, so the range checks act directly on the widget.
        ui::DatePicker picker;
        picker.setRange(QDate(2020, 1, 1), QDate(2100, 1, 1));
        picker.show();
        // A date before the range is clamped to the first day, and the previous-month button is
        // disabled on the first month.
        picker.setSelectedDate(QDate(2019, 6, 1));
        QCOMPARE(picker.selectedDate(), QDate(2020, 1, 1));
        QVERIFY(!picker.previousButton()->isEnabled());
        QWidget *days = picker.calendar()->findChild<QAbstractItemView *>();
        // Left and Shift+PageUp would both go before the minimum, so the selection stays on 1 Jan
        // 2020.
        QTest::keyClick(days, Qt::Key_Left);
        QTest::keyClick(days, Qt::Key_PageUp, Qt::ShiftModifier);
        QCOMPARE(picker.selectedDate(), QDate(2020, 1, 1));

        // From 20 Dec 2099 the next button moves to January 2100, the last month of the range,
        // where it becomes disabled.
        picker.setSelectedDate(QDate(2099, 12, 20));
        QVERIFY(picker.nextButton()->isEnabled());
        QTest::mouseClick(picker.nextButton(), Qt::LeftButton);
        QCOMPARE(picker.shownMonth(), QDate(2100, 1, 1));
        QVERIFY(!picker.nextButton()->isEnabled());
        // A year forward and End would both pass the maximum, so the selection is held at 1 Jan
        // 2100.
        QTest::keyClick(days, Qt::Key_PageDown, Qt::ShiftModifier);
        QTest::keyClick(days, Qt::Key_End);
        QCOMPARE(picker.selectedDate(), QDate(2100, 1, 1));

        // The year list offers the years of the range; a year keeps the month and day.
        picker.setSelectedDate(QDate(2024, 2, 29));
        QTest::mouseClick(picker.monthButton(), Qt::LeftButton);
        QVERIFY(picker.isYearListVisible());
        // 2100 − 2020 + 1 gives 81 years in the list.
        QCOMPARE(picker.yearList()->count(), 81);
        QCOMPARE(picker.yearList()->currentItem()->text(), QString("2024"));
        // Row 5 is 2025. 29 Feb does not exist in 2025, so the day becomes 28 Feb while the month
        // is kept.
        picker.yearList()->setCurrentRow(2025 - 2020);
        QTest::keyClick(picker.yearList(), Qt::Key_Return);
        QVERIFY(!picker.isYearListVisible());
        QCOMPARE(picker.selectedDate(), QDate(2025, 2, 28));
    }

    // The 24 hours on two rings: every hour is picked where it is drawn.
    void clockDialPicksHourThenMinute()
    {
        ui::TimePicker picker;
        picker.resize(360, 420);
        picker.show();
        // The picker is made the active window so that focus changes on its fields take effect.
        QApplication::setActiveWindow(&picker);
        picker.setTime(QTime(14, 0));
        ui::ClockDial *dial = picker.dial();
        QCOMPARE(dial->mode(), ui::ClockDial::Mode::Hours);
        // For each of the 24 hours, the value read back at the point where the hour is drawn must
        // be that hour.
        for (int hour = 0; hour < 24; ++hour)
            QCOMPARE(dial->valueAt(dial->pointFor(hour)), hour);
        // Four in the morning and four in the afternoon lie on the same hand, on two rings.
        QVERIFY(QLineF(dial->pointFor(4), dial->pointFor(16)).length() > 30);
        // A press on the 16 picks it and turns the dial to the minutes.
        QTest::mouseClick(dial, Qt::LeftButton, {}, dial->pointFor(16).toPoint());
        QCOMPARE(picker.time(), QTime(16, 0));
        QCOMPARE(dial->mode(), ui::ClockDial::Mode::Minutes);
        QTest::mouseClick(dial, Qt::LeftButton, {}, dial->pointFor(35).toPoint());
        QCOMPARE(picker.time(), QTime(16, 35));
        // Minute 0 sets the minutes back to zero, giving 16:00.
        QTest::mouseClick(dial, Qt::LeftButton, {}, dial->pointFor(0).toPoint());
        QCOMPARE(picker.time(), QTime(16, 0));
        // Back on the hours: midnight is the inner ring's top, noon the outer's.
        picker.hourField()->setFocus();
        QCOMPARE(dial->mode(), ui::ClockDial::Mode::Hours);
        QTest::mouseClick(dial, Qt::LeftButton, {}, dial->pointFor(0).toPoint());
        QCOMPARE(picker.time(), QTime(0, 0));
        QCOMPARE(picker.hourField()->text(), QString("00"));
        // The pick of 0 moved the dial on to minutes, so the hour field is focused again before
        // noon is picked on the outer ring.
        picker.hourField()->setFocus();
        QTest::mouseClick(dial, Qt::LeftButton, {}, dial->pointFor(12).toPoint());
        QCOMPARE(picker.time(), QTime(12, 0));
    }
};

// QTEST_MAIN creates the application and runs every test slot; the moc include is needed because
// the class with Q_OBJECT is declared in this .cpp file.
QTEST_MAIN(TestUiDialogs)
#include "test_ui_dialogs.moc"
