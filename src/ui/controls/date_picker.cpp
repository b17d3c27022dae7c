/*
 * A Spanish date picker built from a QCalendarWidget subclass and a year list that share a
 * QStackedWidget, under a headline and a month header. The calendar itself holds all state
 * (selection, shown page and range). After each change, refresh() rewrites the headline and month
 * label and enables or disables the previous and next buttons from that state. fillYears()
 * rebuilds the year list from the range, and chooseYear() maps a picked year back onto the
 * calendar. An event filter on the calendar's inner item view and on the year list adds the extra
 * keys before those widgets handle them.
 */
#include "ui/controls/date_picker.h"

#include "platform/spanish.h"
#include "theme/app_theme.h"
#include "ui/controls/buttons.h"
#include "ui/controls/icons.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextCharFormat>
#include <QVBoxLayout>

namespace ui {

namespace {

// Used for the calendar's minimum size: 7 × 44 = 308 px wide and 7 × 40 = 280 px tall, for six
// week rows and the weekday header.
constexpr int kCell = 44;
// Without a bound, the year list still needs ends.
constexpr int kFirstListedYear = 1900;
// These ends replace any invalid bound in setRange(), so the full default range lists 201 years.
constexpr int kLastListedYear = 2100;

// The days as the theme draws them: round cells instead of the platform's squares.
class MonthGrid : public QCalendarWidget {
public:
    using QCalendarWidget::QCalendarWidget;

protected:
    void paintCell(QPainter *painter, const QRect &rect, QDate date) const override
    {
        const auto &s = theme::currentTheme().scheme;
        // A day is in the month only if its month and year both match the page, so the
        // neighbouring months' days that fill the grid are muted.
        const bool inMonth = date.month() == monthShown() && date.year() == yearShown();
        const bool enabled = date >= minimumDate() && date <= maximumDate();
        const bool selected = date == selectedDate();
        const bool today = date == QDate::currentDate();
        // The days are drawn by the calendar's internal item view, and its focus tells whether the
        // keyboard is on the grid.
        const QAbstractItemView *view = findChild<QAbstractItemView *>();
        const bool focused = view && view->hasFocus();

        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The circle fits the cell with 2 px to spare on each side and is at most 40 px: a 44 × 44
        // cell gives 40, a 36 × 30 cell gives 26.
        const qreal d = qMin<qreal>(40, qMin(rect.width(), rect.height()) - 4);
        const QRectF circle(QPointF(rect.center()) + QPointF(0.5, 0.5) - QPointF(d / 2, d / 2), QSizeF(d, d));
        QColor ink = s.onSurface;
        // Out-of-range days fade to 38 % whether or not they are in the month. Days of other
        // months that are in range take the muted variant colour at 60 %.
        if (!enabled) {
            ink.setAlphaF(0.38f);
        } else if (!inMonth) {
            ink = s.onSurfaceVariant;
            ink.setAlphaF(0.6f);
        }
        // A selected day outside the range gets no fill. It falls through to the today check or
        // plain ink.
        if (selected && enabled) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(s.primary);
            painter->drawEllipse(circle);
            ink = s.onPrimary;
            if (focused) {
                // The keyboard is on the days: a ring around the chosen one says so.
                painter->setPen(QPen(s.primary, 2));
                painter->setBrush(Qt::NoBrush);
                painter->drawEllipse(circle.adjusted(-3, -3, 3, 3));
            }
        } else if (today) {
            // The 1 px ring is inset by half a pixel so the stroke stays inside the circle. A
            // disabled today is ringed in its faded ink.
            painter->setPen(QPen(enabled ? s.primary : ink, 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
            if (enabled && inMonth)
                ink = s.primary;
        }
        painter->setPen(ink);
        QFont f = font();
        // Selected and today keep the bolder weight even when out of range, because the check uses
        // neither enabled nor inMonth.
        if (selected || today)
            f.setWeight(QFont::DemiBold);
        painter->setFont(f);
        painter->drawText(circle, Qt::AlignCenter, QString::number(date.day()));
        painter->restore();
    }
};

// An invalid bound leaves that side open. With first 2025-03-15, a date of 2025-03-01 becomes
// 2025-03-15.
QDate clampDate(QDate date, QDate first, QDate last)
{
    if (first.isValid() && date < first)
        return first;
    if (last.isValid() && date > last)
        return last;
    return date;
}

}  // namespace

const QLocale &DatePicker::locale()
{
    return platform::spanishLocale();
}

DatePicker::DatePicker(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ruridoDatePicker"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    _headline = new QLabel(this);
    _headline->setObjectName(QStringLiteral("ruridoPickerHeadline"));
    _headline->setTextFormat(Qt::PlainText);
    column->addWidget(_headline);

    auto *header = new QHBoxLayout;
    header->setSpacing(0);
    _month = makeButton(QString(), ButtonStyle::Text, this);
    _month->setObjectName(QStringLiteral("ruridoPickerMonth"));
    _month->setIcon(glyphIcon(Glyph::ExpandMore, theme::liveColor(&theme::ColorScheme::onSurfaceVariant)));
    // Right-to-left direction only reverses the icon and text order inside the button.
    _month->setLayoutDirection(Qt::RightToLeft);  // the arrow after the text
    _month->setToolTip(QStringLiteral("Elegir año"));
    header->addWidget(_month);
    header->addStretch();
    _previous = new IconButton(glyphIcon(Glyph::ChevronLeft, theme::liveColor(&theme::ColorScheme::onSurfaceVariant)),
                                QStringLiteral("Mes anterior"), this);
    _next = new IconButton(glyphIcon(Glyph::ChevronRight, theme::liveColor(&theme::ColorScheme::onSurfaceVariant)),
                            QStringLiteral("Mes siguiente"), this);
    header->addWidget(_previous);
    header->addWidget(_next);
    column->addLayout(header);

    _pages = new QStackedWidget(this);
    _calendar = new MonthGrid(_pages);
    _calendar->setLocale(locale());
    _calendar->setFirstDayOfWeek(Qt::Monday);
    _calendar->setNavigationBarVisible(false);
    _calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    _calendar->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
    _calendar->setGridVisible(false);
    _calendar->setMinimumSize(7 * kCell, 7 * (kCell - 4));
    _calendar->setAccessibleName(QStringLiteral("Calendario"));
    // A default range is set at once, so fillYears() below has valid ends to list.
    _calendar->setDateRange(QDate(kFirstListedYear, 1, 1), QDate(kLastListedYear, 12, 31));
    _years = new QListWidget(_pages);
    _years->setObjectName(QStringLiteral("ruridoPickerYears"));
    _years->setAccessibleName(QStringLiteral("Año"));
    // Three or four years a row, as pills, like the days.
    _years->setViewMode(QListView::IconMode);
    _years->setFlow(QListView::LeftToRight);
    _years->setWrapping(true);
    _years->setResizeMode(QListView::Adjust);
    _years->setMovement(QListView::Static);
    // The grid cell is larger than the 72 × 36 item, which leaves gaps between the year pills.
    _years->setGridSize(QSize(88, 48));
    _years->setUniformItemSizes(true);
    _pages->addWidget(_calendar);
    _pages->addWidget(_years);
    column->addWidget(_pages);

    // The filter goes on the inner view, which is the widget that has focus and receives the key
    // presses.
    if (QAbstractItemView *view = _calendar->findChild<QAbstractItemView *>()) {
        view->installEventFilter(this);
    }
    // The days lie on the dialog's own surface.
    _calendar->setAutoFillBackground(false);
    _years->installEventFilter(this);

    // refresh() runs before the signal, so slots already see the new headline.
    connect(_calendar, &QCalendarWidget::selectionChanged, this, [this] {
        refresh();
        Q_EMIT selectionChanged(selectedDate());
    });
    connect(_calendar, &QCalendarWidget::currentPageChanged, this, [this] { refresh(); });
    connect(_calendar, &QCalendarWidget::activated, this, &DatePicker::activated);
    connect(_previous, &QToolButton::clicked, this, [this] {
        const QDate month = shownMonth().addMonths(-1);
        showMonth(month.year(), month.month());
    });
    connect(_next, &QToolButton::clicked, this, [this] {
        const QDate month = shownMonth().addMonths(1);
        showMonth(month.year(), month.month());
    });
    // The month button toggles between the days and the year list.
    connect(_month, &QPushButton::clicked, this, [this] { setYearListVisible(!isYearListVisible()); });
    // Both a click and activation by keyboard or double click choose the year.
    connect(_years, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { chooseYear(item->text().toInt()); });
    connect(_years, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { chooseYear(item->text().toInt()); });

    applyFormats();
    // Formats set in code do not follow a theme change, so they are built again from the current
    // scheme on each one.
    theme::onThemeChanged(this, [this] { applyFormats(); });
    // Focus given to the picker lands on the day grid.
    setFocusProxy(_calendar);
    fillYears();
    refresh();
}

void DatePicker::applyFormats()
{
    // The weekday initials: muted and alike, no red weekends. Code-set formats do not hear
    // of a theme change, hence this is run again on one.
    const auto &s = theme::currentTheme().scheme;
    QTextCharFormat weekday;
    weekday.setForeground(s.onSurfaceVariant);
    weekday.setBackground(Qt::transparent);
    _calendar->setHeaderTextFormat(weekday);
    for (int day = Qt::Monday; day <= Qt::Sunday; ++day)
        _calendar->setWeekdayTextFormat(Qt::DayOfWeek(day), weekday);
    _calendar->update();
}

void DatePicker::setRange(QDate first, QDate last)
{
    // QCalendarWidget needs both ends, so an open side becomes the default 1900 or 2100 end.
    _calendar->setDateRange(first.isValid() ? first : QDate(kFirstListedYear, 1, 1),
                             last.isValid() ? last : QDate(kLastListedYear, 12, 31));
    // The year list must match the new range. refresh() then re-evaluates the month buttons
    // against it.
    fillYears();
    refresh();
}

QDate DatePicker::minimumDate() const
{
    return _calendar->minimumDate();
}

QDate DatePicker::maximumDate() const
{
    return _calendar->maximumDate();
}

void DatePicker::setSelectedDate(QDate date)
{
    // The date is clamped first and the page then follows it: with the range ending 2026-12-31,
    // 2027-03-10 selects 2026-12-31 and shows December 2026.
    date = clampDate(date, minimumDate(), maximumDate());
    _calendar->setSelectedDate(date);
    _calendar->setCurrentPage(date.year(), date.month());
    refresh();
}

QDate DatePicker::selectedDate() const
{
    return _calendar->selectedDate();
}

QDate DatePicker::shownMonth() const
{
    return QDate(_calendar->yearShown(), _calendar->monthShown(), 1);
}

void DatePicker::showMonth(int year, int month)
{
    const QDate first(year, month, 1);
    // A month such as 13 makes no valid date, and the call is ignored.
    if (!first.isValid())
        return;
    // Never a month wholly out of range.
    const QDate lowest(minimumDate().year(), minimumDate().month(), 1);
    const QDate highest(maximumDate().year(), maximumDate().month(), 1);
    const QDate shown = first < lowest ? lowest : (first > highest ? highest : first);
    _calendar->setCurrentPage(shown.year(), shown.month());
    refresh();
}

void DatePicker::setYearListVisible(bool visible)
{
    _pages->setCurrentWidget(visible ? static_cast<QWidget *>(_years) : _calendar);
    if (visible) {
        const int year = shownMonth().year();
        // The shown year becomes the current row and is scrolled to the middle, so the keyboard
        // starts from it.
        for (int i = 0; i < _years->count(); ++i) {
            if (_years->item(i)->text().toInt() == year) {
                _years->setCurrentRow(i);
                _years->scrollToItem(_years->item(i), QAbstractItemView::PositionAtCenter);
            }
        }
        _years->setFocus();
    } else {
        _calendar->setFocus();
    }
}

bool DatePicker::isYearListVisible() const
{
    return _pages->currentWidget() == _years;
}

void DatePicker::chooseYear(int year)
{
    const QDate was = selectedDate();
    const QDate first(year, was.month(), 1);
    // The day is capped to the new month's length: 29 Feb 2024 moved to 2023 becomes 28 Feb 2023.
    const QDate moved(year, was.month(), qMin(was.day(), first.daysInMonth()));
    // setSelectedDate() also clamps to the range, and showMonth() then makes sure the chosen month
    // is on the page.
    setSelectedDate(moved);
    showMonth(year, was.month());
    setYearListVisible(false);
}

void DatePicker::fillYears()
{
    _years->clear();
    // One item per year from the minimum's year to the maximum's year, both included.
    for (int year = minimumDate().year(); year <= maximumDate().year(); ++year) {
        auto *item = new QListWidgetItem(QString::number(year), _years);
        item->setTextAlignment(Qt::AlignCenter);
        item->setSizeHint(QSize(72, 36));
    }
}

void DatePicker::refresh()
{
    const QDate selected = selectedDate();
    _headline->setText(locale().toString(selected, QStringLiteral("ddd, d MMM")));
    // Spanish writes month names in lower case; this one heads the page.
    QString month = locale().toString(shownMonth(), QStringLiteral("MMMM 'de' yyyy"));
    if (!month.isEmpty())
        month[0] = month[0].toUpper();
    _month->setText(month);
    // Compares the shown month's first day with the minimum: a minimum of 2025-03-01 or 2025-03-15
    // with March 2025 shown disables "previous".
    _previous->setEnabled(shownMonth() > minimumDate());
    // The next month's first day must still be in range: with a maximum of 2026-12-31 and December
    // 2026 shown, 2027-01-01 is past it, so "next" is disabled.
    _next->setEnabled(shownMonth().addMonths(1) <= maximumDate());
}

bool DatePicker::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (watched == _years) {
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space) {
            // The year is chosen; the dialog is not confirmed by the same key.
            if (QListWidgetItem *item = _years->currentItem())
                chooseYear(item->text().toInt());
            return true;
        }
        // Other keys go on to the list, which moves its current year.
        return false;
    }
    const QDate selected = selectedDate();
    QDate target;
    // Only these four combinations are handled, with exact modifiers. Everything else, such as
    // plain arrows and Page Up, stays with QCalendarWidget's own handling.
    if (key->modifiers() == Qt::ShiftModifier && key->key() == Qt::Key_PageUp)
        target = selected.addYears(-1);
    else if (key->modifiers() == Qt::ShiftModifier && key->key() == Qt::Key_PageDown)
        target = selected.addYears(1);
    else if (key->modifiers() == Qt::NoModifier && key->key() == Qt::Key_Home)
        target = QDate(selected.year(), selected.month(), 1);
    else if (key->modifiers() == Qt::NoModifier && key->key() == Qt::Key_End)
        target = QDate(selected.year(), selected.month(), selected.daysInMonth());
    if (!target.isValid())
        return false;
    // The target is clamped to the range, and the page is moved to it by setSelectedDate().
    setSelectedDate(target);
    return true;
}

}  // namespace ui
