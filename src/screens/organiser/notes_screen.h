#pragma once

#include "screens/organiser/record_list_screen.h"
#include "services/note.h"

#include <QCoroTask>
#include <QList>

#include <optional>

class MessageCache;
class NotesModel;

// A local notebook: the notes, latest save first, and one dialog to write, change or
// delete a note. It works on the store alone.
class NotesScreen : public RecordListScreen {
    Q_OBJECT
public:
    static const QString kEmptyText;

    explicit NotesScreen(MessageCache &cache, QWidget *parent = nullptr);
    // On the program's own store.
    NotesScreen();

    const QList<Note> &notes() const { return _notes; }

    // The editor for a note, or for a new one.
    QCoro::Task<> _openNote(std::optional<Note> note);

protected:
    QCoro::Task<std::function<int()>> readRecords() override;
    QCoro::Task<> removeRecord(qint64 id) override;
    void openRecord(std::optional<int> row) override;

private:
    MessageCache &_cache;
    QList<Note> _notes;
    NotesModel *_model;
};
