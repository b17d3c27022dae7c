#pragma once

#include "screens/organiser/record_list_screen.h"
#include "services/calendar_event.h"

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QTime>

#include <optional>

class EventsModel;
class MessageCache;
class QPushButton;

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
class CalendarScreen : public RecordListScreen {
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

    // The editor for a reminder, or for a new one.
    QCoro::Task<> _openEvent(std::optional<CalendarEvent> event);

protected:
    QCoro::Task<std::function<int()>> readRecords() override;
    QCoro::Task<> removeRecord(qint64 id) override;
    void openRecord(std::optional<int> row) override;

private:
    MessageCache &_cache;
    QList<CalendarEvent> _events;
    EventsModel *_model;
};
