// Dialogs and the bottom sheet complete with the user's answer, and with nothing when the
// asking page or its window closes while they are open.

#include "ui_fixture.h"

#include "async_test.h"
#include "ui/animations.h"
#include "ui/bottom_sheet.h"
#include "ui/dialogs.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>

using namespace uitest;

namespace {

QDialog *openDialog(QWidget *window)
{
    for (QDialog *d : window->findChildren<QDialog *>(QStringLiteral("ruridoDialog"))) {
        if (d->isVisible())
            return d;
    }
    return nullptr;
}

QPushButton *button(QDialog *dialog, const QString &text)
{
    for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

QWidget *openSheet(QWidget *window)
{
    auto *sheet = window->findChild<QWidget *>(QStringLiteral("ruridoSheet"));
    return sheet && sheet->isVisible() ? sheet : nullptr;
}

QPushButton *sheetRow(QWidget *sheet, const QString &text)
{
    for (QPushButton *b : sheet->findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

enum Kind { Confirm, Text, List, Date, Time, Sheet };

template <typename T>
QCoro::Task<bool> hasValue(QCoro::Task<std::optional<T>> task)
{
    const std::optional<T> value = co_await std::move(task);
    co_return value.has_value();
}

// Starts one question of the given kind; the task tells whether it ended with a value.
QCoro::Task<bool> askAndReportValue(Kind kind, QWidget *context)
{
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

class TestUiDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { ui::setAnimationsEnabled(false); }

    void confirmAnswers_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("expected");
        QTest::newRow("confirm button") << "Eliminar" << true;
        QTest::newRow("cancel button") << "Cancelar" << false;
        QTest::newRow("escape") << "" << false;
    }

    void confirmAnswers()
    {
        QFETCH(QString, press);
        QFETCH(bool, expected);
        Window w;
        ui::Page *page = makePage("Spam");
        w.stack->replaceAll(page);
        auto task = ui::askConfirm(page, "Vaciar spam", "Se eliminarán todos los mensajes.", "Eliminar");
        QPointer<QDialog> dialog = openDialog(w.window.get());
        QVERIFY(dialog);
        QVERIFY(dialog->isModal());
        if (press.isEmpty())
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            QTest::mouseClick(button(dialog, press), Qt::LeftButton);
        const std::optional<bool> answer = testsupport::await(std::move(task));
        QCOMPARE(answer, std::optional<bool>(expected));
        flushDeletes();
        QVERIFY(dialog.isNull());
        // The page is still there: Escape in the dialog is not the page's back action.
        QCOMPARE(w.stack->currentPage(), page);
    }

    void textInputReturnsTypedTextOrNothing()
    {
        Window w;
        ui::Page *page = makePage("Notas");
        w.stack->replaceAll(page);
        auto task = ui::askText(page, "Nueva nota", "Título", "Borrador");
        QDialog *dialog = openDialog(w.window.get());
        QVERIFY(dialog);
        auto *field = dialog->findChild<QLineEdit *>();
        QCOMPARE(field->text(), QString("Borrador"));
        field->clear();
        QTest::keyClicks(field, "Compras del lunes");
        QTest::mouseClick(button(dialog, "Aceptar"), Qt::LeftButton);
        QCOMPARE(testsupport::await(std::move(task)), std::optional<QString>("Compras del lunes"));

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
        QDialog *dialog = openDialog(w.window.get());
        dialog->findChild<QListWidget *>()->setCurrentRow(2);
        QTest::mouseClick(button(dialog, "Aceptar"), Qt::LeftButton);
        QCOMPARE(testsupport::await(std::move(list)), std::optional<int>(2));

        auto date = ui::pickDate(page, QDate(2026, 12, 5));
        dialog = openDialog(w.window.get());
        auto *calendar = dialog->findChild<QCalendarWidget *>();
        QCOMPARE(calendar->selectedDate(), QDate(2026, 12, 5));
        // The toolkit's pickers speak English.
        QCOMPARE(calendar->locale().language(), QLocale::English);
        QVERIFY(button(dialog, "OK") && button(dialog, "Cancel"));
        calendar->setSelectedDate(QDate(2026, 12, 24));
        QTest::mouseClick(button(dialog, "OK"), Qt::LeftButton);
        QCOMPARE(testsupport::await(std::move(date)), std::optional<QDate>(QDate(2026, 12, 24)));

        auto time = ui::pickTime(page, QTime(9, 0));
        dialog = openDialog(w.window.get());
        auto *edit = dialog->findChild<QTimeEdit *>();
        QCOMPARE(edit->text(), QString("9:00 AM"));
        edit->setTime(QTime(17, 30));
        QCOMPARE(edit->text(), QString("5:30 PM"));
        QTest::mouseClick(button(dialog, "OK"), Qt::LeftButton);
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
        w.stack->push(page);
        auto task = ui::BottomSheet::choose(page, "Posponer", {{"En 1 hora"}});
        QWidget *sheet = openSheet(w.window.get());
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
        w.stack->replaceAll(makePage("Inicio"));
        QPointer<ui::Page> page = makePage("Detalle");
        w.stack->push(page);
        auto task = askAndReportValue(Kind(kind), page);
        QPointer<QWidget> surface = kind == Sheet ? openSheet(w.window.get()) : openDialog(w.window.get());
        QVERIFY(surface);

        if (closeWindow) {
            w.window->close();
        } else {
            w.stack->pop();
        }
        QCOMPARE(testsupport::await(std::move(task)), false);
        flushDeletes();
        QVERIFY(surface.isNull());
        if (!closeWindow)
            QVERIFY(page.isNull());
    }

    void pageDeletedWhileWaiting()
    {
        Window w;
        QPointer<ui::Page> page = makePage("Detalle");
        w.stack->replaceAll(page);
        auto task = ui::askConfirm(page, "Salir", "¿Cerrar sesión?");
        QPointer<QDialog> dialog = openDialog(w.window.get());
        w.stack->replaceAll(makePage("Login"));
        flushDeletes();
        QVERIFY(page.isNull());
        QCOMPARE(testsupport::await(std::move(task)), std::optional<bool>());
        flushDeletes();
        QVERIFY(dialog.isNull());
    }
};

QTEST_MAIN(TestUiDialogs)
#include "test_ui_dialogs.moc"
