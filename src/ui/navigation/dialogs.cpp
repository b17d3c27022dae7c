/*
 * Ready-made question coroutines. Each builds a Dialog owned through Owned, adds one control plus
 * cancel and confirm buttons, and awaits ask<Answer>(). The control's value is read only after a
 * Confirm and only while the dialog still exists, because it can be deleted together with its
 * parents while the coroutine waits; every other ending gives nullopt. timeOfDayText formats a
 * bare time through the platform date formatter.
 */
#include "ui/navigation/dialogs.h"

#include "platform/date_format.h"
#include "ui/controls/date_picker.h"
#include "ui/controls/text_field.h"
#include "ui/controls/time_picker.h"
#include "ui/navigation/dialog.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

namespace ui {

namespace {

// Confirm is 0 and Cancel is 1, so neither clashes with kNoAnswer.
enum class Answer { Confirm, Cancel };

}  // namespace

QCoro::Task<std::optional<bool>> askConfirm(QWidget *context, QString title, QString text,
                                            QString confirmText, QString cancelText,
                                            ButtonStyle confirmStyle)
{
    if (!context)
        co_return std::nullopt;
    Owned<Dialog> dialog(new Dialog(context, title));
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    dialog->addWidget(label);
    // Here cancel is an answer button, so pressing it gives false, while Escape or a press on the
    // scrim gives nullopt.
    dialog->addButton(cancelText, Answer::Cancel);
    // Added last, so with a Filled or Danger style it becomes the Enter default; with a Text style
    // the cancel button, added first, stays the default.
    dialog->addButton(confirmText, Answer::Confirm, confirmStyle);
    const std::optional<Answer> answer = co_await dialog->ask<Answer>(context);
    if (!answer)
        co_return std::nullopt;
    co_return *answer == Answer::Confirm;
}

QCoro::Task<std::optional<QString>> askText(QWidget *context, QString title, QString label,
                                            QString initialText, QString placeholder,
                                            QString confirmText, QString cancelText)
{
    if (!context)
        co_return std::nullopt;
    Owned<Dialog> dialog(new Dialog(context, title));
    auto *field = new TextField(label);
    field->setText(initialText);
    field->setHint(placeholder);
    dialog->addWidget(field);
    dialog->setInitialFocus(field->editor());
    // Unlike askConfirm, this cancel button gives no answer, so pressing it makes the task return
    // nullopt.
    dialog->addCancelButton(cancelText);
    dialog->addButton(confirmText, Answer::Confirm, ButtonStyle::Filled);
    const std::optional<Answer> answer = co_await dialog->ask<Answer>(context);
    // field was reparented into the dialog by addWidget(), so once Owned reports the dialog gone
    // the field is gone too and must not be read.
    if (!answer || !dialog)
        co_return std::nullopt;
    const QString text = field->text();
    co_return text;
}

QCoro::Task<std::optional<int>> chooseFromList(QWidget *context, QString title, QStringList items, int current)
{
    if (!context)
        co_return std::nullopt;
    Owned<Dialog> dialog(new Dialog(context, title));
    auto *list = new QListWidget;
    list->setAccessibleName(title);
    for (const QString &item : items) {
        auto *row = new QListWidgetItem(item, list);
        row->setData(Qt::AccessibleTextRole, item);
    }
    // An out-of-range current (the default −1) selects the first row instead.
    list->setCurrentRow(current >= 0 && current < items.size() ? current : 0);
    dialog->addWidget(list);
    dialog->setInitialFocus(list);
    dialog->addCancelButton();
    dialog->addButton(QStringLiteral("Aceptar"), Answer::Confirm, ButtonStyle::Filled);
    // Activating an item (Enter or a double click) finishes the dialog with Confirm, as the
    // Aceptar button would; the connection ends with the dialog because it is the context object.
    QObject::connect(list, &QListWidget::itemActivated, dialog.get(), [d = dialog.get()] {
        d->finish(int(Answer::Confirm));
    });
    const std::optional<Answer> answer = co_await dialog->ask<Answer>(context);
    if (!answer || !dialog)
        co_return std::nullopt;
    const int row = list->currentRow();
    co_return row;
}

QCoro::Task<std::optional<QDate>> pickDate(QWidget *context, QDate initial, QDate first, QDate last)
{
    if (!context)
        co_return std::nullopt;
    Owned<Dialog> dialog(new Dialog(context, QStringLiteral("Elegir fecha")));
    auto *picker = new DatePicker;
    picker->setRange(first, last);
    // An invalid initial date starts the picker on today.
    picker->setSelectedDate(initial.isValid() ? initial : QDate::currentDate());
    dialog->addWidget(picker);
    dialog->setInitialFocus(picker->calendar());
    dialog->addCancelButton();
    dialog->addButton(QStringLiteral("Aceptar"), Answer::Confirm, ButtonStyle::Filled);
    // Enter or a double click on a day picks it.
    QObject::connect(picker, &DatePicker::activated, dialog.get(), [d = dialog.get()] {
        d->finish(int(Answer::Confirm));
    });
    const std::optional<Answer> answer = co_await dialog->ask<Answer>(context);
    if (!answer || !dialog)
        co_return std::nullopt;
    const QDate date = picker->selectedDate();
    co_return date;
}

QCoro::Task<std::optional<QTime>> pickTime(QWidget *context, QTime initial)
{
    if (!context)
        co_return std::nullopt;
    Owned<Dialog> dialog(new Dialog(context, QStringLiteral("Elegir hora")));
    auto *picker = new TimePicker;
    // An invalid initial time starts at 09:00.
    picker->setTime(initial.isValid() ? initial : QTime(9, 0));
    dialog->addWidget(picker);
    dialog->setInitialFocus(picker->hourField());
    dialog->addCancelButton();
    dialog->addButton(QStringLiteral("Aceptar"), Answer::Confirm, ButtonStyle::Filled);
    const std::optional<Answer> answer = co_await dialog->ask<Answer>(context);
    if (!answer || !dialog)
        co_return std::nullopt;
    const QTime time = picker->time();
    co_return time;
}

QString timeOfDayText(QTime time)
{
    // The fixed date only serves to build a QDateTime for formatDate; only the time part comes
    // from the argument.
    return platform::formatDate(QDateTime(QDate(2000, 1, 1), time), platform::DatePattern::Time);
}

}  // namespace ui
