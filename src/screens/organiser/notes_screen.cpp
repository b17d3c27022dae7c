/*
 * Shows the stored notes as a list and edits one at a time in a dialog, on top of
 * RecordListScreen's cycle of read, delete and reload. readRecords fetches from the cache and
 * returns a function that fills _notes and NotesModel from the same list, so rows and indices
 * agree. _openNote builds a title and body form and hands the buttons and the save to
 * runRecordEditor, then lets _afterEditor delete or reload.
 */
#include "screens/organiser/notes_screen.h"

#include "screens/organiser/record_editor.h"

#include "platform/date_format.h"
#include "services/message_cache.h"
#include "theme/app_theme.h"
#include "ui/controls/growing_text_edit.h"
#include "ui/controls/icons.h"
#include "ui/controls/text_field.h"
#include "ui/lists/list_roles.h"
#include "ui/lists/swipe_list.h"
#include "ui/navigation/dialog.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QPointer>

const QString NotesScreen::kEmptyText = QStringLiteral("No tienes notas todavía. Tocá el botón + para crear una.");

namespace {

QString noteTitle(const Note &note)
{
    // An empty title shows as a placeholder in both the row and its spoken text, so no row reads
    // blank.
    return note.title.isEmpty() ? QStringLiteral("(sin título)") : note.title;
}

}  // namespace

// The notes as list rows.
class NotesModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void setNotes(QList<Note> notes)
    {
        beginResetModel();
        _notes = std::move(notes);
        endResetModel();
    }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(_notes.size()); }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= _notes.size())
            return {};
        const Note &note = _notes[index.row()];
        switch (role) {
        case Qt::DisplayRole:
            return noteTitle(note);
        case ui::SubtitleRole:
            return note.body;
        case ui::TrailingTextRole:
            // The trailing text is the day and month of the last save.
            return platform::formatDate(note.updatedMillis, platform::DatePattern::DayMonth);
        case Qt::AccessibleTextRole: {
            QString text = noteTitle(note) + QStringLiteral(", ") +
                           platform::formatDate(note.updatedMillis, platform::DatePattern::DayMonth);
            // The body is read out only when there is one, so an empty body adds no trailing
            // comma.
            if (!note.body.isEmpty())
                text += QStringLiteral(", ") + note.body;
            return text;
        }
        case Qt::DecorationRole:
            return ui::glyphIcon(ui::Glyph::StickyNote, theme::liveColor(&theme::ColorScheme::onSurfaceVariant));
        case ui::SwipeEnabledRole:
            return false;
        default:
            return {};
        }
    }

private:
    QList<Note> _notes;
};

NotesScreen::NotesScreen() : NotesScreen(MessageCache::instance()) {}

NotesScreen::NotesScreen(MessageCache &cache, QWidget *parent)
    : RecordListScreen({QStringLiteral("Notas"), QStringLiteral("Notas"), QStringLiteral("Nueva nota"), kEmptyText},
                       new NotesModel, parent),
      _cache(cache)
{
    setObjectName(QStringLiteral("NotesScreen"));
    list()->setObjectName(QStringLiteral("notesList"));
    // The model given to the base is the NotesModel made in the initializer, so the cast holds;
    // _load runs last because readRecords needs _cache.
    _model = static_cast<NotesModel *>(list()->model());
    _load();
}

QCoro::Task<std::function<int()>> NotesScreen::readRecords()
{
    QList<Note> notes = co_await _cache.loadNotes();
    // The notes are copied into the function, which the base calls only for the newest read;
    // _notes and the model are set from one list so a row number picks the same note.
    std::function<int()> show = [this, notes] {
        _notes = notes;
        _model->setNotes(_notes);
        return int(_notes.size());
    };
    co_return show;
}

QCoro::Task<> NotesScreen::removeRecord(qint64 id)
{
    return _cache.deleteNote(id);
}

void NotesScreen::openRecord(std::optional<int> row)
{
    // No row opens an empty editor for a new note.
    _openNote(row ? std::optional(_notes.value(*row)) : std::nullopt);
}

QCoro::Task<> NotesScreen::_openNote(std::optional<Note> note)
{
    QPointer<NotesScreen> self(this);
    // Only one editor at a time; further clicks while it is up return at once.
    if (_editorOpen)
        co_return;
    _editorOpen = true;

    ui::Owned<ui::Dialog> dialog(new ui::Dialog(this, note ? QStringLiteral("Editar nota") : QStringLiteral("Nueva nota")));
    auto *title = new ui::TextField(QStringLiteral("Título"));
    title->setObjectName(QStringLiteral("noteTitle"));
    auto *body = ui::TextField::multiLine(QStringLiteral("Contenido"), 3, 6);
    body->setObjectName(QStringLiteral("noteBody"));
    if (note) {
        title->setText(note->title);
        body->setText(note->body);
    }
    dialog->addWidget(title);
    dialog->addWidget(body);
    dialog->setInitialFocus(title->editor());
    // Enter writes a new line in the text; Ctrl+Enter saves.
    QCoro::Task<EditorEnd> editing = runRecordEditor(
        dialog.get(), this, note.has_value(), body->textEdit(), [&]() -> std::optional<QCoro::Task<qint64>> {
            Note saved;
            saved.id = note ? note->id : std::nullopt;
            saved.title = title->text().trimmed();
            saved.body = body->text().trimmed();
            // A note is kept when either field has text: a body without a title is saved and
            // listed under the placeholder title.
            if (saved.title.isEmpty() && saved.body.isEmpty())
                return std::nullopt;
            // Stamped at each save, so the row's date shows the last save and not the creation.
            saved.updatedMillis = QDateTime::currentMSecsSinceEpoch();
            return _cache.saveNote(saved);
        });
    const EditorEnd end = co_await std::move(editing);
    // After Gone the screen no longer exists, so nothing below may run.
    if (!self || end == EditorEnd::Gone)
        co_return;
    _editorOpen = false;
    co_await _afterEditor(end, note ? note->id : std::nullopt);
}
