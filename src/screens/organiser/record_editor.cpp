/*
 * Runs an editor dialog for a stored record: adds its buttons, then asks in a loop until the user
 * cancels or deletes, there is nothing to keep, or a save succeeds. A failed save shows a snack
 * bar and asks again with the fields as typed.
 */
#include "screens/organiser/record_editor.h"

#include "services/sentences.h"
#include "ui/controls/growing_text_edit.h"
#include "ui/navigation/dialog.h"
#include "ui/navigation/page.h"
#include "ui/navigation/snack_bar.h"

#include <QPointer>

namespace {
enum Answer { Delete, Save };
}

QCoro::Task<EditorEnd> runRecordEditor(ui::Dialog *dialogPtr, ui::Page *pagePtr, bool deletable,
                                       ui::GrowingTextEdit *submits,
                                       std::function<std::optional<QCoro::Task<qint64>>()> store)
{
    // Both are watched because every await can outlive the page or the dialog.
    QPointer<ui::Dialog> dialog(dialogPtr);
    QPointer<ui::Page> page(pagePtr);
    if (deletable)
        dialog->addButton(QStringLiteral("Borrar"), Answer::Delete, ui::ButtonStyle::DangerText);
    dialog->addCancelButton();
    dialog->addButton(QStringLiteral("Guardar"), Answer::Save, ui::ButtonStyle::Filled);
    if (submits)
        QObject::connect(submits, &ui::GrowingTextEdit::submitted, dialogPtr,
                         [dialogPtr] { dialogPtr->submit(Answer::Save); });
    // The dialog stays up after an answer; each ending below dismisses it itself, so a failed save
    // can leave it open.
    dialog->setHoldOpen(true);

    for (;;) {
        QCoro::Task<std::optional<int>> asking = dialog->exec(pagePtr);
        const std::optional<int> answer = co_await std::move(asking);
        // Checked first: with the page gone, nothing may be shown on it.
        if (!page)
            co_return EditorEnd::Gone;
        if (!answer || !dialog || page->isClosed())
            co_return EditorEnd::Left;
        if (*answer == Answer::Delete) {
            dialog->dismiss();
            co_return EditorEnd::Deleted;
        }
        std::optional<QCoro::Task<qint64>> storing = store();
        if (!storing) {
            dialog->dismiss();
            co_return EditorEnd::Left;
        }
        dialog->setBusy(true);
        bool stored = true;
        try {
            co_await std::move(*storing);
        } catch (...) {
            stored = false;
        }
        if (!page)
            co_return EditorEnd::Gone;
        // With stored false the loop goes round and asks again.
        if (!stored)
            ui::showSnackBar(page, sentences::kStoreSaveFailed);
        if (!dialog || page->isClosed())
            co_return EditorEnd::Left;
        dialog->setBusy(false);
        if (stored) {
            dialog->dismiss();
            co_return EditorEnd::Saved;
        }
    }
}
