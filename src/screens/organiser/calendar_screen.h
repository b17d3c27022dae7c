#pragma once

#include "services/calendar_event.h"
#include "ui/navigation/page.h"

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QTime>

#include <optional>

class EventsModel;
class MessageCache;
class QPushButton;

namespace ui {
class ListBody;
class SwipeListView;
}

// The chosen day and time of the reminder being edited, and the two buttons that show them
// and open the pickers. It belongs to the editor dialog and goes with it.
class ReminderWhen : public QObject {
    Q_OBJECT
public:
    ReminderWhen(QDate day, QTime time, QObject *parent);

    QDate day() const { return _day; }
    QTime time() const { return _time; }
    QPushButton *dayButton() const { return _dayButton; }
    QPushButton *timeButton() const { return _timeButton; }
    // The local moment of the chosen day and time, to the minute.
    QDateTime moment() const;

    QCoro::Task<> pickDay(QWidget *context);
    QCoro::Task<> pickTime(QWidget *context);

private:
    void relabel();

    QDate _day;
    QTime _time;
    QPushButton *_dayButton;
    QPushButton *_timeButton;
};

// Dated reminders, earliest first, each marked by whether its time has passed, and one
// dialog to write, change or delete a reminder. It works on the store alone; nothing rings.
class CalendarScreen : public ui::Page {
    Q_OBJECT
public:
    static const QString kEmptyText;
    // The days the date picker offers.
    static const QDate kFirstDay;
    static const QDate kLastDay;

    explicit CalendarScreen(MessageCache &cache, QWidget *parent = nullptr);
    // On the program's own store.
    CalendarScreen();

    const QList<CalendarEvent> &events() const { return _events; }
    // Until the latest read answers; the body's spinner is the one record of it.
    bool isLoading() const;
    ui::ListBody *body() const { return _body; }
    ui::SwipeListView *list() const { return _list; }

    QCoro::Task<> _load();
    QCoro::Task<> _openEvent(std::optional<CalendarEvent> event);

private:
    QCoro::Task<> deleteEvent(qint64 id);

    MessageCache &_cache;
    QList<CalendarEvent> _events;
    quint64 _loadGeneration = 0;
    bool _editorOpen = false;
    ui::ListBody *_body;
    ui::SwipeListView *_list;
    EventsModel *_model;
};
