/*
 * Shows the stored reminders as a list and edits one at a time in a dialog, on top of
 * RecordListScreen's cycle of read, delete and reload. readRecords fetches from the cache and
 * returns a function that fills _events and EventsModel from one list, so view rows and _events
 * share indices for openRecord. _openEvent builds the dialog from a title, notes and a
 * ReminderWhen for the day and time, and leaves the buttons and the save to runRecordEditor. The
 * base's _afterEditor then deletes or reloads, as the ending asks.
 */
#include "screens/organiser/calendar_screen.h"

#include "screens/organiser/record_editor.h"

#include "platform/date_format.h"
#include "services/message_cache.h"
#include "theme/app_theme.h"
#include "ui/controls/buttons.h"
#include "ui/controls/growing_text_edit.h"
#include "ui/controls/icons.h"
#include "ui/controls/text_field.h"
#include "ui/lists/list_roles.h"
#include "ui/lists/swipe_list.h"
#include "ui/navigation/dialog.h"
#include "ui/navigation/dialogs.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>

const QString CalendarScreen::kEmptyText = QStringLiteral("No tienes recordatorios todavía. Tocá el botón + para crear uno.");
const QDate CalendarScreen::kFirstDay(2020, 1, 1);
const QDate CalendarScreen::kLastDay(2100, 1, 1);

namespace {

// A new reminder starts at the next full hour: one at this very minute would be past before
// it is saved.
QDateTime nextFullHour(const QDateTime &now)
{
    // The minutes are dropped and one hour added: 14:37 gives 15:00, and 23:37 gives 00:00 of the
    // next day, because addSecs carries the date over.
    return QDateTime(now.date(), QTime(now.time().hour(), 0)).addSecs(3600);
}

QString eventSubtitle(const CalendarEvent &event)
{
    // The date with its time, then a dot and the notes only when there are notes, so an empty note
    // leaves no dangling separator.
    QString text = platform::formatDate(event.dateMillis, platform::DatePattern::DayMonthYearTime);
    if (!event.notes.isEmpty())
        text += QStringLiteral(" · ") + event.notes;
    return text;
}

}  // namespace

// The reminders as list rows. Whether a reminder is past is decided when the list is
// filled, and stays so while the screen is open.
class EventsModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // Replaces every row at once; nowMillis is the moment that past and future are judged against
    // until the next call.
    void setEvents(QList<CalendarEvent> events, qint64 nowMillis)
    {
        beginResetModel();
        _events = std::move(events);
        _now = nowMillis;
        endResetModel();
    }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(_events.size()); }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= _events.size())
            return {};
        const CalendarEvent &event = _events[index.row()];
        // Compared with the moment of the last fill, not the clock: a reminder that passes while
        // the screen stays open keeps its future look until the list is read again.
        const bool past = event.dateMillis < _now;
        switch (role) {
        case Qt::DisplayRole:
            return event.title;
        case ui::SubtitleRole:
            return eventSubtitle(event);
        case ui::DayBadgeRole:
            return event.date().date().day();
        case ui::PastRole:
            return past;
        case Qt::AccessibleTextRole:
            // The badge's colour says "past" to the eye; the name says it to the ear.
            return event.title + QStringLiteral(", ") + eventSubtitle(event) + (past ? QStringLiteral(", pasado") : QString());
        case ui::SwipeEnabledRole:
            return false;
        default:
            return {};
        }
    }

private:
    QList<CalendarEvent> _events;
    qint64 _now = 0;
};

// ---------------------------------------------------------------- the chosen moment

ReminderWhen::ReminderWhen(QDate day, QTime time, QObject *parent)
    : QObject(parent), _day(day), _time(QTime(time.hour(), time.minute()))
{
    // The initializer keeps only the hour and minute of the given time, so a start of 15:00:42 is
    // held as 15:00.
    const auto icon = [](ui::Glyph glyph) { return ui::glyphIcon(glyph, theme::liveColor(&theme::ColorScheme::primary)); };
    _dayButton = ui::makeButton(QString(), ui::ButtonStyle::Outlined, nullptr, icon(ui::Glyph::CalendarToday));
    _dayButton->setObjectName(QStringLiteral("reminderDay"));
    _dayButton->setToolTip(QStringLiteral("Cambiar la fecha"));
    _timeButton = ui::makeButton(QString(), ui::ButtonStyle::Outlined, nullptr, icon(ui::Glyph::Clock));
    _timeButton->setObjectName(QStringLiteral("reminderTime"));
    _timeButton->setToolTip(QStringLiteral("Cambiar la hora"));
    relabel();
}

QDateTime ReminderWhen::moment() const
{
    return QDateTime(_day, QTime(_time.hour(), _time.minute(), 0, 0));
}

void ReminderWhen::relabel()
{
    // Called after each change of day or time, so the button text and the spoken names always
    // match _day and _time.
    const QString day = platform::formatDate(QDateTime(_day, _time), platform::DatePattern::DayMonthYear);
    const QString time = ui::timeOfDayText(_time);
    // A space between the icon and the text, which the style sets flush.
    _dayButton->setText(QLatin1Char(' ') + day);
    _dayButton->setAccessibleName(QStringLiteral("Fecha: ") + day);
    _timeButton->setText(QLatin1Char(' ') + time);
    _timeButton->setAccessibleName(QStringLiteral("Hora: ") + time);
}

QCoro::Task<> ReminderWhen::pickDay(QWidget *context)
{
    // The picker is awaited while the dialog that owns this object can close; the QPointer tells
    // whether this object still exists before a member is touched.
    QPointer<ReminderWhen> self(this);
    const std::optional<QDate> picked = co_await ui::pickDate(context, _day, CalendarScreen::kFirstDay,
                                                              CalendarScreen::kLastDay);
    if (!self || !picked)
        co_return;
    _day = *picked;
    relabel();
}

QCoro::Task<> ReminderWhen::pickTime(QWidget *context)
{
    QPointer<ReminderWhen> self(this);
    const std::optional<QTime> picked = co_await ui::pickTime(context, _time);
    if (!self || !picked)
        co_return;
    _time = QTime(picked->hour(), picked->minute());
    relabel();
}

// ---------------------------------------------------------------- screen

CalendarScreen::CalendarScreen() : CalendarScreen(MessageCache::instance()) {}

CalendarScreen::CalendarScreen(MessageCache &cache, QWidget *parent)
    : RecordListScreen({QStringLiteral("Calendario"), QStringLiteral("Recordatorios"),
                        QStringLiteral("Nuevo recordatorio"), kEmptyText},
                       new EventsModel, parent),
      _cache(cache)
{
    setObjectName(QStringLiteral("CalendarScreen"));
    list()->setObjectName(QStringLiteral("remindersList"));
    // The model passed to the base is the EventsModel made in the initializer, so this cast holds.
    _model = static_cast<EventsModel *>(list()->model());
    // Run here and not in the base constructor, because readRecords needs _cache, which is set
    // only after the base is built.
    _load();
}

QCoro::Task<std::function<int()>> CalendarScreen::readRecords()
{
    QList<CalendarEvent> events = co_await _cache.loadEvents();
    // The read runs now, but _events and the model change only when the base calls this function
    // for the newest read; the list is captured by copy so it outlives this coroutine.
    std::function<int()> show = [this, events] {
        _events = events;
        // The clock is read when the rows are shown, and that fixes what counts as past.
        _model->setEvents(_events, QDateTime::currentMSecsSinceEpoch());
        return int(_events.size());
    };
    co_return show;
}

QCoro::Task<> CalendarScreen::removeRecord(qint64 id)
{
    return _cache.deleteEvent(id);
}

void CalendarScreen::openRecord(std::optional<int> row)
{
    // _events and the rows come from one list, so a row number from the view picks the same
    // reminder here; no row means a new reminder.
    _openEvent(row ? std::optional(_events.value(*row)) : std::nullopt);
}

QCoro::Task<> CalendarScreen::_openEvent(std::optional<CalendarEvent> event)
{
    QPointer<CalendarScreen> self(this);
    // A second click, Enter or activation while the editor is up returns here, so only one dialog
    // exists at a time.
    if (_editorOpen)
        co_return;
    _editorOpen = true;

    ui::Owned<ui::Dialog> dialog(
        new ui::Dialog(this, event ? QStringLiteral("Editar recordatorio") : QStringLiteral("Nuevo recordatorio")));
    auto *title = new ui::TextField(QStringLiteral("Título"));
    title->setObjectName(QStringLiteral("reminderTitle"));
    auto *notes = ui::TextField::multiLine(QStringLiteral("Notas (opcional)"), 2, 3);
    notes->setObjectName(QStringLiteral("reminderNotes"));
    if (event) {
        title->setText(event->title);
        notes->setText(event->notes);
    }
    // An existing reminder opens on its own moment, a new one on the next full hour.
    const QDateTime start = event ? event->date() : nextFullHour(QDateTime::currentDateTime());
    auto *when = new ReminderWhen(start.date(), start.time(), dialog.get());
    auto *row = new QWidget;
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(8);
    rowLayout->addWidget(when->dayButton(), 1);
    rowLayout->addWidget(when->timeButton(), 1);
    // The pickers open over this screen; the connection is tied to when, so it ends with the
    // dialog and its ReminderWhen.
    connect(when->dayButton(), &QPushButton::clicked, when, [when, this] { when->pickDay(this); });
    connect(when->timeButton(), &QPushButton::clicked, when, [when, this] { when->pickTime(this); });

    dialog->addWidget(title);
    dialog->addWidget(notes);
    dialog->addWidget(row);
    dialog->setInitialFocus(title->editor());
    QCoro::Task<EditorEnd> editing = runRecordEditor(
        dialog.get(), this, event.has_value(), notes->textEdit(), [&]() -> std::optional<QCoro::Task<qint64>> {
            CalendarEvent saved;
            saved.id = event ? event->id : std::nullopt;
            saved.title = title->text().trimmed();
            // An empty or all-blank title means nothing to keep: the editor closes without
            // writing.
            if (saved.title.isEmpty())
                return std::nullopt;
            saved.notes = notes->text().trimmed();
            saved.dateMillis = when->moment().toMSecsSinceEpoch();
            return _cache.saveEvent(saved);
        });
    const EditorEnd end = co_await std::move(editing);
    // Gone means the page went away during the dialog, so no member of this screen may be touched.
    if (!self || end == EditorEnd::Gone)
        co_return;
    _editorOpen = false;
    // The id, when there is one, lets a Deleted ending remove this reminder; a new reminder has
    // none and cannot be deleted.
    co_await _afterEditor(end, event ? event->id : std::nullopt);
}
