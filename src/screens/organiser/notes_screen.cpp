#include "screens/organiser/notes_screen.h"

#include "screens/organiser/record_editor.h"

#include "platform/date_format.h"
#include "services/message_cache.h"
#include "services/sentences.h"
#include "theme/app_theme.h"
#include "ui/navigation/dialog.h"
#include "ui/controls/growing_text_edit.h"
#include "ui/controls/icons.h"
#include "ui/lists/list_body.h"
#include "ui/lists/list_roles.h"
#include "ui/navigation/snack_bar.h"
#include "ui/lists/swipe_list.h"
#include "ui/controls/text_field.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QPointer>

const QString NotesScreen::kEmptyText = QStringLiteral("No tienes notas todavía. Tocá el botón + para crear una.");

namespace {

QString noteTitle(const Note &note)
{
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
            return platform::formatDate(note.updatedMillis, platform::DatePattern::DayMonth);
        case Qt::AccessibleTextRole: {
            QString text = noteTitle(note) + QStringLiteral(", ") +
                           platform::formatDate(note.updatedMillis, platform::DatePattern::DayMonth);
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

NotesScreen::NotesScreen(MessageCache &cache, QWidget *parent) : ui::Page(parent), _cache(cache)
{
    setObjectName(QStringLiteral("NotesScreen"));
    setTitle(QStringLiteral("Notas"));

    _model = new NotesModel;
    _list = ui::makeShortList(QStringLiteral("Notas"), _model);
    _list->setObjectName(QStringLiteral("notesList"));
    _body = new ui::ListBody(_list, this);
    setContent(_body);

    // A click, Enter, or a screen reader's press: one editor, however many signals come.
    const auto open = [this](const QModelIndex &index) {
        if (index.isValid() && index.row() < _notes.size())
            _openNote(_notes[index.row()]);
    };
    connect(_list, &QAbstractItemView::clicked, this, open);
    connect(_list, &QAbstractItemView::activated, this, open);
    connect(_body, &ui::ListBody::actionTriggered, this, [this] {
        _body->showLoading();
        _load();
    });

    QToolButton *fab = setFloatingAction(ui::glyphIcon(ui::Glyph::Add, theme::liveColor(&theme::Components::onFab)),
                                         QStringLiteral("Nueva nota"), {}, QKeySequence::New);
    connect(fab, &QToolButton::clicked, this, [this] { _openNote(std::nullopt); });

    _load();
}

bool NotesScreen::isLoading() const
{
    return _body->state() == ui::ListBody::State::Loading;
}

QCoro::Task<> NotesScreen::_load()
{
    QPointer<NotesScreen> self(this);
    // Only the latest read may show: a retry and a reload after a save can overlap.
    const quint64 generation = ++_loadGeneration;
    QList<Note> notes;
    bool failed = false;
    try {
        notes = co_await _cache.loadNotes();
    } catch (...) {
        failed = true;
    }
    if (!self || isClosed() || generation != _loadGeneration)
        co_return;
    if (failed) {
        _body->showMessage(sentences::kStoreReadFailed, sentences::kRetry);
        co_return;
    }
    _notes = notes;
    _model->setNotes(_notes);
    if (_notes.isEmpty())
        _body->showMessage(kEmptyText);
    else
        _body->showContent();
}

QCoro::Task<> NotesScreen::_openNote(std::optional<Note> note)
{
    QPointer<NotesScreen> self(this);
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
            if (saved.title.isEmpty() && saved.body.isEmpty())
                return std::nullopt;
            saved.updatedMillis = QDateTime::currentMSecsSinceEpoch();
            return _cache.saveNote(saved);
        });
    const EditorEnd end = co_await std::move(editing);
    if (!self || end == EditorEnd::Gone)
        co_return;
    _editorOpen = false;
    if (end == EditorEnd::Deleted && note && note->id)
        co_await deleteNote(*note->id);
    else if (end == EditorEnd::Saved)
        co_await _load();
}

QCoro::Task<> NotesScreen::deleteNote(qint64 id)
{
    QPointer<NotesScreen> self(this);
    try {
        co_await _cache.deleteNote(id);
    } catch (...) {
        if (self)
            ui::showSnackBar(this, sentences::kStoreDeleteFailed);
        co_return;
    }
    if (!self || isClosed())
        co_return;
    co_await _load();
}
