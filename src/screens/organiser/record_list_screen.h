#pragma once

#include "screens/organiser/record_editor.h"
#include "ui/navigation/page.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QAbstractItemModel;

namespace ui {
class ListBody;
class SwipeListView;
}

// A screen of records kept in the local store (notes, reminders): a short list read from the
// store (a spinner until it answers, the empty text, or the failure with "Reintentar"), a tap
// on a record or the floating button opening the subclass's editor, and what the editor ends
// in (deleted, saved) written to the store before the list is read again.
class RecordListScreen : public ui::Page {
    Q_OBJECT
public:
    // Until the latest read answers; the body's spinner is the one record of it.
    bool isLoading() const;
    ui::ListBody *body() const { return _body; }
    ui::SwipeListView *list() const { return _list; }

    // Reads the records again; a failure shows the reason and a way to try again. Only the
    // latest read shows: a retry and a reload after a save can overlap.
    QCoro::Task<> _load();

protected:
    struct Texts {
        QString title;
        QString listName;  // the list's accessible name
        QString newRecord;  // the floating button's
        QString empty;
    };
    // The subclass calls _load() once its own members are ready.
    RecordListScreen(const Texts &texts, QAbstractItemModel *model, QWidget *parent);

    // Reads the records from the store; the function returned shows them (and says how many)
    // once this read is known to be the latest.
    virtual QCoro::Task<std::function<int()>> readRecords() = 0;
    virtual QCoro::Task<> removeRecord(qint64 id) = 0;
    // The editor for the record on `row` of the list, or for a new one.
    virtual void openRecord(std::optional<int> row) = 0;

    // Ends an editor: a deleted record leaves the store (a failure says so), and the list is
    // read again after a delete or a save.
    QCoro::Task<> _afterEditor(EditorEnd end, std::optional<qint64> id);

    bool _editorOpen = false;

private:
    QCoro::Task<> _delete(qint64 id);

    const QString _emptyText;
    quint64 _loadGeneration = 0;
    ui::ListBody *_body;
    ui::SwipeListView *_list;
};
