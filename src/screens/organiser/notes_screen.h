#pragma once

#include "services/note.h"
#include "ui/navigation/page.h"

#include <QCoroTask>
#include <QList>

#include <optional>

class MessageCache;
class NotesModel;

namespace ui {
class ListBody;
class SwipeListView;
}

// A local notebook: the notes, latest save first, and one dialog to write, change or
// delete a note. It works on the store alone.
class NotesScreen : public ui::Page {
    Q_OBJECT
public:
    static const QString kEmptyText;

    explicit NotesScreen(MessageCache &cache, QWidget *parent = nullptr);
    // On the program's own store.
    NotesScreen();

    const QList<Note> &notes() const { return _notes; }
    // Until the latest read answers; the body's spinner is the one record of it.
    bool isLoading() const;
    ui::ListBody *body() const { return _body; }
    ui::SwipeListView *list() const { return _list; }

    // Reads the notes again; a failure shows the reason and a way to try again.
    QCoro::Task<> _load();
    // The editor for a note, or for a new one.
    QCoro::Task<> _openNote(std::optional<Note> note);

private:
    QCoro::Task<> deleteNote(qint64 id);

    MessageCache &_cache;
    QList<Note> _notes;
    quint64 _loadGeneration = 0;
    bool _editorOpen = false;
    ui::ListBody *_body;
    ui::SwipeListView *_list;
    NotesModel *_model;
};
