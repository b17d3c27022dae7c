#include "ui/controls/date_picker.h"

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

constexpr int kCell = 44;
// Without a bound, the year list still needs ends.
constexpr int kFirstListedYear = 1900;
constexpr int kLastListedYear = 2100;

// The days as the theme draws them: round cells instead of the platform's squares.
class MonthGrid : public QCalendarWidget {
public:
    using QCalendarWidget::QCalendarWidget;

protected:
    void paintCell(QPainter *painter, const QRect &rect, QDate date) const override
    {
        const auto &s = theme::currentTheme().scheme;
        const bool inMonth = date.month() == monthShown() && date.year() == yearShown();
        const bool enabled = date >= minimumDate() && date <= maximumDate();
        const bool selected = date == selectedDate();
        const bool today = date == QDate::currentDate();
        const QAbstractItemView *view = findChild<QAbstractItemView *>();
        const bool focused = view && view->hasFocus();

        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const qreal d = qMin<qreal>(40, qMin(rect.width(), rect.height()) - 4);
        const QRectF circle(QPointF(rect.center()) + QPointF(0.5, 0.5) - QPointF(d / 2, d / 2), QSizeF(d, d));
        QColor ink = s.onSurface;
        if (!enabled) {
            ink.setAlphaF(0.38f);
        } else if (!inMonth) {
            ink = s.onSurfaceVariant;
            ink.setAlphaF(0.6f);
        }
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
            painter->setPen(QPen(enabled ? s.primary : ink, 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
            if (enabled && inMonth)
                ink = s.primary;
        }
        painter->setPen(ink);
        QFont f = font();
        if (selected || today)
            f.setWeight(QFont::DemiBold);
        painter->setFont(f);
        painter->drawText(circle, Qt::AlignCenter, QString::number(date.day()));
        painter->restore();
    }
};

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
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

DatePicker::DatePicker(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ruridoDatePicker"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    m_headline = new QLabel(this);
    m_headline->setObjectName(QStringLiteral("ruridoPickerHeadline"));
    m_headline->setTextFormat(Qt::PlainText);
    column->addWidget(m_headline);

    auto *header = new QHBoxLayout;
    header->setSpacing(0);
    m_month = makeButton(QString(), ButtonStyle::Text, this);
    m_month->setObjectName(QStringLiteral("ruridoPickerMonth"));
    m_month->setIcon(glyphIcon(Glyph::ExpandMore, theme::liveColor(&theme::ColorScheme::onSurfaceVariant)));
    m_month->setLayoutDirection(Qt::RightToLeft);  // the arrow after the text
    m_month->setToolTip(QStringLiteral("Choose year"));
    header->addWidget(m_month);
    header->addStretch();
    m_previous = new IconButton(glyphIcon(Glyph::ChevronLeft, theme::liveColor(&theme::ColorScheme::onSurfaceVariant)),
                                QStringLiteral("Previous month"), this);
    m_next = new IconButton(glyphIcon(Glyph::ChevronRight, theme::liveColor(&theme::ColorScheme::onSurfaceVariant)),
                            QStringLiteral("Next month"), this);
    header->addWidget(m_previous);
    header->addWidget(m_next);
    column->addLayout(header);

    m_pages = new QStackedWidget(this);
    m_calendar = new MonthGrid(m_pages);
    m_calendar->setLocale(locale());
    m_calendar->setFirstDayOfWeek(Qt::Sunday);
    m_calendar->setNavigationBarVisible(false);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
    m_calendar->setGridVisible(false);
    m_calendar->setMinimumSize(7 * kCell, 7 * (kCell - 4));
    m_calendar->setAccessibleName(QStringLiteral("Calendar"));
    m_calendar->setDateRange(QDate(kFirstListedYear, 1, 1), QDate(kLastListedYear, 12, 31));
    m_years = new QListWidget(m_pages);
    m_years->setObjectName(QStringLiteral("ruridoPickerYears"));
    m_years->setAccessibleName(QStringLiteral("Year"));
    // Three or four years a row, as pills, like the days.
    m_years->setViewMode(QListView::IconMode);
    m_years->setFlow(QListView::LeftToRight);
    m_years->setWrapping(true);
    m_years->setResizeMode(QListView::Adjust);
    m_years->setMovement(QListView::Static);
    m_years->setGridSize(QSize(88, 48));
    m_years->setUniformItemSizes(true);
    m_pages->addWidget(m_calendar);
    m_pages->addWidget(m_years);
    column->addWidget(m_pages);

    if (QAbstractItemView *view = m_calendar->findChild<QAbstractItemView *>()) {
        view->installEventFilter(this);
    }
    // The days lie on the dialog's own surface.
    m_calendar->setAutoFillBackground(false);
    m_years->installEventFilter(this);

    connect(m_calendar, &QCalendarWidget::selectionChanged, this, [this] {
        refresh();
        Q_EMIT selectionChanged(selectedDate());
    });
    connect(m_calendar, &QCalendarWidget::currentPageChanged, this, [this] { refresh(); });
    connect(m_calendar, &QCalendarWidget::activated, this, &DatePicker::activated);
    connect(m_previous, &QToolButton::clicked, this, [this] {
        const QDate month = shownMonth().addMonths(-1);
        showMonth(month.year(), month.month());
    });
    connect(m_next, &QToolButton::clicked, this, [this] {
        const QDate month = shownMonth().addMonths(1);
        showMonth(month.year(), month.month());
    });
    connect(m_month, &QPushButton::clicked, this, [this] { setYearListVisible(!isYearListVisible()); });
    connect(m_years, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { chooseYear(item->text().toInt()); });
    connect(m_years, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { chooseYear(item->text().toInt()); });

    applyFormats();
    theme::onThemeChanged(this, [this] { applyFormats(); });
    setFocusProxy(m_calendar);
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
    m_calendar->setHeaderTextFormat(weekday);
    for (int day = Qt::Monday; day <= Qt::Sunday; ++day)
        m_calendar->setWeekdayTextFormat(Qt::DayOfWeek(day), weekday);
    m_calendar->update();
}

void DatePicker::setRange(QDate first, QDate last)
{
    m_calendar->setDateRange(first.isValid() ? first : QDate(kFirstListedYear, 1, 1),
                             last.isValid() ? last : QDate(kLastListedYear, 12, 31));
    fillYears();
    refresh();
}

QDate DatePicker::minimumDate() const
{
    return m_calendar->minimumDate();
}

QDate DatePicker::maximumDate() const
{
    return m_calendar->maximumDate();
}

void DatePicker::setSelectedDate(QDate date)
{
    date = clampDate(date, minimumDate(), maximumDate());
    m_calendar->setSelectedDate(date);
    m_calendar->setCurrentPage(date.year(), date.month());
    refresh();
}

QDate DatePicker::selectedDate() const
{
    return m_calendar->selectedDate();
}

QDate DatePicker::shownMonth() const
{
    return QDate(m_calendar->yearShown(), m_calendar->monthShown(), 1);
}

void DatePicker::showMonth(int year, int month)
{
    const QDate first(year, month, 1);
    if (!first.isValid())
        return;
    // Never a month wholly out of range.
    const QDate lowest(minimumDate().year(), minimumDate().month(), 1);
    const QDate highest(maximumDate().year(), maximumDate().month(), 1);
    const QDate shown = first < lowest ? lowest : (first > highest ? highest : first);
    m_calendar->setCurrentPage(shown.year(), shown.month());
    refresh();
}

void DatePicker::setYearListVisible(bool visible)
{
    m_pages->setCurrentWidget(visible ? static_cast<QWidget *>(m_years) : m_calendar);
    if (visible) {
        const int year = shownMonth().year();
        for (int i = 0; i < m_years->count(); ++i) {
            if (m_years->item(i)->text().toInt() == year) {
                m_years->setCurrentRow(i);
                m_years->scrollToItem(m_years->item(i), QAbstractItemView::PositionAtCenter);
            }
        }
        m_years->setFocus();
    } else {
        m_calendar->setFocus();
    }
}

bool DatePicker::isYearListVisible() const
{
    return m_pages->currentWidget() == m_years;
}

void DatePicker::chooseYear(int year)
{
    const QDate was = selectedDate();
    const QDate first(year, was.month(), 1);
    const QDate moved(year, was.month(), qMin(was.day(), first.daysInMonth()));
    setSelectedDate(moved);
    showMonth(year, was.month());
    setYearListVisible(false);
}

void DatePicker::fillYears()
{
    m_years->clear();
    for (int year = minimumDate().year(); year <= maximumDate().year(); ++year) {
        auto *item = new QListWidgetItem(QString::number(year), m_years);
        item->setTextAlignment(Qt::AlignCenter);
        item->setSizeHint(QSize(72, 36));
    }
}

void DatePicker::refresh()
{
    const QDate selected = selectedDate();
    m_headline->setText(locale().toString(selected, QStringLiteral("ddd, MMM d")));
    m_month->setText(locale().toString(shownMonth(), QStringLiteral("MMMM yyyy")));
    m_previous->setEnabled(shownMonth() > minimumDate());
    m_next->setEnabled(shownMonth().addMonths(1) <= maximumDate());
}

bool DatePicker::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (watched == m_years) {
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space) {
            // The year is chosen; the dialog is not confirmed by the same key.
            if (QListWidgetItem *item = m_years->currentItem())
                chooseYear(item->text().toInt());
            return true;
        }
        return false;
    }
    const QDate selected = selectedDate();
    QDate target;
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
    setSelectedDate(target);
    return true;
}

}  // namespace ui
