#pragma once

#include <QCoroTask>

#include <functional>
#include <optional>

namespace ui {
class Dialog;
class GrowingTextEdit;
class Page;
}  // namespace ui

// How an editor of a stored record (a note, a reminder) ended.
enum class EditorEnd {
    Gone,     // the page went away meanwhile
    Left,     // cancelled, closed, or nothing to keep
    Deleted,  // "Borrar"
    Saved,    // stored
};

// Adds "Borrar" (when `deletable`), "Cancelar" and "Guardar" to `dialog` (Ctrl+Enter in
// `submits` saves), then asks until the user leaves, deletes, or a save is stored. `store`
// reads the fields: nullopt when there is nothing to keep (the editor closes), else the
// store's write. A write that fails says so in a snack bar and keeps the editor up with what
// was typed, so it can be tried again or copied.
QCoro::Task<EditorEnd> runRecordEditor(ui::Dialog *dialog, ui::Page *page, bool deletable,
                                       ui::GrowingTextEdit *submits,
                                       std::function<std::optional<QCoro::Task<qint64>>()> store);
