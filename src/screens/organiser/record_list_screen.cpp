/*
 * Base of the screens of local records: builds the list and its body, opens the subclass's editor
 * from a row or the floating button, and reloads. _load asks readRecords for the data and calls
 * the returned function only when its read is still the newest, then shows the rows, the empty
 * text or a failure whose retry action starts _load again.
 */
#include "screens/organiser/record_list_screen.h"

#include "services/sentences.h"
#include "theme/app_theme.h"
#include "ui/controls/icons.h"
#include "ui/lists/list_body.h"
#include "ui/lists/swipe_list.h"
#include "ui/navigation/snack_bar.h"

#include <QPointer>
#include <QToolButton>

RecordListScreen::RecordListScreen(const Texts &texts, QAbstractItemModel *model, QWidget *parent)
    : ui::Page(parent), _emptyText(texts.empty)
{
    setTitle(texts.title);
    _list = ui::makeShortList(texts.listName, model);
    _body = new ui::ListBody(_list, this);
    setContent(_body);

    // A click, Enter, or a screen reader's press: one editor, however many signals come.
    const auto open = [this](const QModelIndex &index) {
        // Rows past the model's current count are ignored.
        if (index.isValid() && index.row() < index.model()->rowCount())
            openRecord(index.row());
    };
    connect(_list, &QAbstractItemView::clicked, this, open);
    connect(_list, &QAbstractItemView::activated, this, open);
    connect(_body, &ui::ListBody::actionTriggered, this, [this] {
        _body->showLoading();
        _load();
    });

    QToolButton *fab = setFloatingAction(ui::glyphIcon(ui::Glyph::Add, theme::liveColor(&theme::Components::onFab)),
                                         texts.newRecord, {}, QKeySequence::New);
    connect(fab, &QToolButton::clicked, this, [this] { openRecord(std::nullopt); });
}

bool RecordListScreen::isLoading() const
{
    return _body->state() == ui::ListBody::State::Loading;
}

QCoro::Task<> RecordListScreen::_load()
{
    QPointer<RecordListScreen> self(this);
    // Each load takes a new number, and a read that answers after a newer one started is dropped:
    // when a retry (1) and a reload after a save (2) overlap, only 2 shows.
    const quint64 generation = ++_loadGeneration;
    std::function<int()> show;
    bool failed = false;
    try {
        QCoro::Task<std::function<int()>> reading = readRecords();
        show = co_await std::move(reading);
    } catch (...) {
        failed = true;
    }
    if (!self || isClosed() || generation != _loadGeneration)
        co_return;
    if (failed) {
        _body->showMessage(sentences::kStoreReadFailed, sentences::kRetry);
        co_return;
    }
    // show() fills the model and returns the count; 0 gives the empty text.
    if (show() == 0)
        _body->showMessage(_emptyText);
    else
        _body->showContent();
}

QCoro::Task<> RecordListScreen::_afterEditor(EditorEnd end, std::optional<qint64> id)
{
    // A Deleted ending without an id, which is a new record, does nothing.
    if (end == EditorEnd::Deleted && id)
        co_await _delete(*id);
    else if (end == EditorEnd::Saved)
        co_await _load();
}

QCoro::Task<> RecordListScreen::_delete(qint64 id)
{
    QPointer<RecordListScreen> self(this);
    try {
        QCoro::Task<> deleting = removeRecord(id);
        co_await std::move(deleting);
    } catch (...) {
        // A failed delete leaves the list as it was, with no reload.
        if (self)
            ui::showSnackBar(this, sentences::kStoreDeleteFailed);
        co_return;
    }
    if (!self || isClosed())
        co_return;
    co_await _load();
}
