#pragma once

#include <QDate>
#include <QWidget>

class QCalendarWidget;
class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace ui {

class IconButton;

// A month calendar for picking one day, in Spanish with weeks from Monday: a headline with
// the chosen day ("sáb, 5 dic"), the month's name with a year list behind it ("Diciembre de
// 2026"), buttons to the previous and next month, and the days as round cells (the chosen
// one filled, today ringed, days out of range faded and not selectable).
//
// Keyboard: arrows move the day, Page Up / Page Down the month, Shift+Page Up / Page Down
// the year, Home / End to the month's first and last day; Enter or a double click picks the
// day (activated()). The days are an item view, so assistive tools read them as a table.
class DatePicker : public QWidget {
    Q_OBJECT

public:
    explicit DatePicker(QWidget *parent = nullptr);

    // Days outside [first, last] cannot be chosen; an invalid bound leaves that side open.
    void setRange(QDate first, QDate last);
    QDate minimumDate() const;
    QDate maximumDate() const;

    void setSelectedDate(QDate date);
    QDate selectedDate() const;

    // The month on show (its first day).
    QDate shownMonth() const;
    void showMonth(int year, int month);

    // Shows the year list in place of the days (or the days again).
    void setYearListVisible(bool visible);
    bool isYearListVisible() const;

    QCalendarWidget *calendar() const { return _calendar; }
    QLabel *headline() const { return _headline; }
    QPushButton *monthButton() const { return _month; }
    IconButton *previousButton() const { return _previous; }
    IconButton *nextButton() const { return _next; }
    QListWidget *yearList() const { return _years; }

    // The locale the pickers speak (Spanish).
    static const QLocale &locale();

Q_SIGNALS:
    void selectionChanged(QDate date);
    void activated(QDate date);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void fillYears();
    void applyFormats();
    void chooseYear(int year);

    QLabel *_headline;
    QPushButton *_month;
    IconButton *_previous;
    IconButton *_next;
    QStackedWidget *_pages;
    QCalendarWidget *_calendar;
    QListWidget *_years;
};

}  // namespace ui
