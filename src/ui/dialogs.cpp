/*
 * Provides coroutine prompts that show a dialog and resolve to the chosen value or to nullopt.
 * makeDialog() builds a titled QDialog with cancel and confirm buttons and returns its parts. Each
 * ask or pick function adds its content widgets and a read function guarded by QPointer, then
 * awaits runDialog(). runDialog() adds the buttons last, opens the dialog, waits on a
 * DialogWaiter, reads the value only when the dialog was accepted while the waiter's guard and the
 * dialog still exist, and then deletes the dialog. A null context returns nullopt without showing
 * anything.
 */
#include "ui/dialogs.h"

#include "ui/dialog_waiter.h"

#include <QCalendarWidget>
#include <QCoroSignal>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <functional>

namespace ui {

namespace {

const QLocale &toolkitLocale()
{
    // A fixed US English locale, used by the calendar and the time edit whatever the application's
    // locale is.
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

struct DialogParts {
    QDialog *dialog;
    QVBoxLayout *body;
    QDialogButtonBox *buttons;
};

DialogParts makeDialog(QWidget *context, const QString &title, const QString &confirmText,
                       const QString &cancelText)
{
    // The dialog is parented to the context's top-level window, not to the context widget itself.
    auto *dialog = new QDialog(context->window());
    dialog->setObjectName(QStringLiteral("ruridoDialog"));
    dialog->setWindowTitle(title);
    dialog->setAccessibleName(title);
    dialog->setMinimumWidth(320);
    auto *body = new QVBoxLayout(dialog);
    body->setContentsMargins(24, 24, 24, 16);
    body->setSpacing(16);
    // An empty title gives no heading.
    if (!title.isEmpty()) {
        auto *heading = new QLabel(title, dialog);
        heading->setTextFormat(Qt::PlainText);
        QFont f = heading->font();
        f.setPixelSize(22);
        heading->setFont(f);
        body->addWidget(heading);
    }
    auto *buttons = new QDialogButtonBox(dialog);
    auto *cancel = buttons->addButton(cancelText, QDialogButtonBox::RejectRole);
    auto *ok = buttons->addButton(confirmText, QDialogButtonBox::AcceptRole);
    // Only the confirm button is the default, so Enter accepts the dialog.
    cancel->setAutoDefault(false);
    ok->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return {dialog, body, buttons};
}

// Shows the dialog and waits for its answer or for the asking page to close. read() takes
// the value out of the accepted dialog while it still exists.
template <typename T>
QCoro::Task<std::optional<T>> runDialog(QWidget *context, DialogParts parts,
                                        std::function<T()> read, bool cancelIsFalse = false)
{
    // The buttons are added after the content so they sit at the bottom.
    parts.body->addWidget(parts.buttons);
    // The dialog may be destroyed while the coroutine is suspended, for example along with its
    // parent window; QPointer then reads as null.
    QPointer<QDialog> dialog(parts.dialog);
    const DialogWaiterPtr waiter = makeDialogWaiter(context);
    DialogWaiter *w = waiter.get();
    QObject::connect(dialog, &QDialog::finished, w, [w](int r) { w->finish(r); });
    // The dialog is opened only if the waiter has not already finished.
    if (!w->isFinished())
        dialog->open();
    // Suspends until the waiter's done signal delivers the result code.
    const int result = co_await qCoro(w, &DialogWaiter::done);

    std::optional<T> answer;
    // The value is read only while the waiter's guard is alive and the dialog still exists;
    // otherwise the answer stays nullopt.
    if (w->guardAlive() && dialog) {
        if (result == QDialog::Accepted)
            answer = read();
        else if constexpr (std::is_same_v<T, bool>)
            if (cancelIsFalse && result == QDialog::Rejected)
                answer = false;
    }
    if (dialog) {
        // The dialog is hidden at once and deleted later.
        dialog->hide();
        dialog->deleteLater();
    }
    co_return answer;
}

}  // namespace

QCoro::Task<std::optional<bool>> askConfirm(QWidget *context, QString title, QString text,
                                            QString confirmText, QString cancelText)
{
    if (!context)
        co_return std::nullopt;
    DialogParts parts = makeDialog(context, title, confirmText, cancelText);
    auto *label = new QLabel(text, parts.dialog);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    parts.body->addWidget(label);
    // Named, not temporaries inside co_await: g++ 12 destroys such temporaries twice.
    std::function<bool()> read = [] { return true; };
    // cancelIsFalse lets callers tell Cancel (false) apart from an abandoned prompt (nullopt).
    auto task = runDialog<bool>(context, parts, std::move(read), true);
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<QString>> askText(QWidget *context, QString title, QString label,
                                            QString initialText, QString placeholder,
                                            QString confirmText, QString cancelText)
{
    if (!context)
        co_return std::nullopt;
    DialogParts parts = makeDialog(context, title, confirmText, cancelText);
    auto *caption = new QLabel(label, parts.dialog);
    auto *field = new QLineEdit(initialText, parts.dialog);
    field->setPlaceholderText(placeholder);
    caption->setBuddy(field);
    parts.body->addWidget(caption);
    parts.body->addWidget(field);
    field->setFocus();
    // The read function holds the field through a QPointer and returns an empty string if the
    // field is gone.
    QPointer<QLineEdit> guardField(field);
    std::function<QString()> read = [guardField] {
        return guardField ? guardField->text() : QString();
    };
    auto task = runDialog<QString>(context, parts, std::move(read));
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<int>> chooseFromList(QWidget *context, QString title, QStringList items,
                                               int current)
{
    if (!context)
        co_return std::nullopt;
    DialogParts parts = makeDialog(context, title, QStringLiteral("Aceptar"), QStringLiteral("Cancelar"));
    auto *list = new QListWidget(parts.dialog);
    list->setAccessibleName(title);
    for (const QString &item : items) {
        auto *row = new QListWidgetItem(item, list);
        row->setData(Qt::AccessibleTextRole, item);
    }
    // A current index outside the list selects the first row.
    list->setCurrentRow(current >= 0 && current < items.size() ? current : 0);
    // Activating an item, for example by double-clicking it, accepts the dialog.
    QObject::connect(list, &QListWidget::itemActivated, parts.dialog, &QDialog::accept);
    parts.body->addWidget(list);
    QPointer<QListWidget> guardList(list);
    std::function<int()> read = [guardList] {
        // Gives −1 if the list has been destroyed.
        return guardList ? guardList->currentRow() : -1;
    };
    auto task = runDialog<int>(context, parts, std::move(read));
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<QDate>> pickDate(QWidget *context, QDate initial, QDate first, QDate last)
{
    if (!context)
        co_return std::nullopt;
    DialogParts parts = makeDialog(context, QStringLiteral("Select date"), QStringLiteral("OK"),
                                   QStringLiteral("Cancel"));
    auto *calendar = new QCalendarWidget(parts.dialog);
    calendar->setLocale(toolkitLocale());
    calendar->setFirstDayOfWeek(Qt::Sunday);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setGridVisible(false);
    // Invalid bounds leave the calendar's own limits in place.
    if (first.isValid())
        calendar->setMinimumDate(first);
    if (last.isValid())
        calendar->setMaximumDate(last);
    // With no valid initial date, today is selected.
    calendar->setSelectedDate(initial.isValid() ? initial : QDate::currentDate());
    // Activating a date accepts the dialog.
    QObject::connect(calendar, &QCalendarWidget::activated, parts.dialog, &QDialog::accept);
    parts.body->addWidget(calendar);
    QPointer<QCalendarWidget> guardCalendar(calendar);
    std::function<QDate()> read = [guardCalendar] {
        return guardCalendar ? guardCalendar->selectedDate() : QDate();
    };
    auto task = runDialog<QDate>(context, parts, std::move(read));
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<QTime>> pickTime(QWidget *context, QTime initial)
{
    if (!context)
        co_return std::nullopt;
    DialogParts parts = makeDialog(context, QStringLiteral("Select time"), QStringLiteral("OK"),
                                   QStringLiteral("Cancel"));
    auto *caption = new QLabel(QStringLiteral("Time"), parts.dialog);
    auto *edit = new QTimeEdit(parts.dialog);
    edit->setLocale(toolkitLocale());
    // A 12-hour display with AM/PM, rendered in the fixed locale.
    edit->setDisplayFormat(QStringLiteral("h:mm AP"));
    // With no valid initial time, 9:00 is shown.
    edit->setTime(initial.isValid() ? initial : QTime(9, 0));
    caption->setBuddy(edit);
    parts.body->addWidget(caption);
    parts.body->addWidget(edit);
    QPointer<QTimeEdit> guardEdit(edit);
    std::function<QTime()> read = [guardEdit] {
        // Gives an invalid QTime if the edit has been destroyed.
        return guardEdit ? guardEdit->time() : QTime();
    };
    auto task = runDialog<QTime>(context, parts, std::move(read));
    co_return co_await std::move(task);
}

}  // namespace ui
