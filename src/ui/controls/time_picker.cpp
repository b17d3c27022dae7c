#include "ui/controls/time_picker.h"

#include "theme/app_theme.h"
#include "ui/controls/buttons.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtMath>

namespace ui {

namespace {
constexpr int kDial = 256;
constexpr qreal kKnob = 20;
}  // namespace

// ---------------------------------------------------------------- dial

ClockDial::ClockDial(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ruridoClockDial"));
    // The fields above it are the keyboard's and the screen reader's way to the same values.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Clock"));
    setMinimumSize(kDial, kDial);
    setCursor(Qt::PointingHandCursor);
}

QSize ClockDial::sizeHint() const
{
    return {kDial, kDial};
}

void ClockDial::setMode(Mode mode)
{
    if (_mode == mode)
        return;
    _mode = mode;
    update();
}

void ClockDial::setValue(int value)
{
    if (_value == value)
        return;
    _value = value;
    update();
}

QRectF ClockDial::face() const
{
    const qreal d = qMin(width(), height());
    return QRectF((width() - d) / 2.0, (height() - d) / 2.0, d, d);
}

QPointF ClockDial::pointFor(int value) const
{
    const QRectF f = face();
    const qreal steps = _mode == Mode::Hours ? 12 : 60;
    const qreal angle = qDegreesToRadians(360.0 * value / steps);
    const qreal r = f.width() / 2 - kKnob - 4;
    return f.center() + QPointF(r * qSin(angle), -r * qCos(angle));
}

int ClockDial::valueAt(QPointF pos) const
{
    const QPointF v = pos - face().center();
    qreal degrees = qRadiansToDegrees(qAtan2(v.x(), -v.y()));
    if (degrees < 0)
        degrees += 360;
    if (_mode == Mode::Hours) {
        const int hour = qRound(degrees / 30) % 12;
        return hour == 0 ? 12 : hour;
    }
    return qRound(degrees / 6) % 60;
}

void ClockDial::paintEvent(QPaintEvent *)
{
    const auto &s = theme::currentTheme().scheme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF f = face();
    p.setPen(Qt::NoPen);
    p.setBrush(s.surfaceContainerHighest);
    p.drawEllipse(f);

    const QPointF knob = pointFor(_value);
    p.setPen(QPen(s.primary, 2));
    p.drawLine(f.center(), knob);
    p.setPen(Qt::NoPen);
    p.setBrush(s.primary);
    p.drawEllipse(f.center(), 4, 4);
    p.drawEllipse(knob, kKnob, kKnob);

    QFont font = this->font();
    font.setPixelSize(15);
    p.setFont(font);
    const int count = 12;
    bool onLabel = false;
    for (int i = 0; i < count; ++i) {
        const int value = _mode == Mode::Hours ? (i == 0 ? 12 : i) : i * 5;
        const QString text = _mode == Mode::Hours ? QString::number(value)
                                                   : QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
        const bool here = value == _value;
        onLabel = onLabel || here;
        p.setPen(here ? s.onPrimary : s.onSurface);
        const QPointF at = pointFor(value);
        p.drawText(QRectF(at.x() - kKnob, at.y() - kKnob, 2 * kKnob, 2 * kKnob), Qt::AlignCenter, text);
    }
    if (!onLabel) {
        // A minute between the printed fives: a dot in the knob marks it.
        p.setBrush(s.onPrimary);
        p.drawEllipse(knob, 3, 3);
    }
}

void ClockDial::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    _dragging = true;
    setValue(valueAt(event->position()));
    Q_EMIT valueChosen(_value, false);
}

void ClockDial::mouseMoveEvent(QMouseEvent *event)
{
    if (!_dragging)
        return QWidget::mouseMoveEvent(event);
    const int value = valueAt(event->position());
    if (value != _value) {
        setValue(value);
        Q_EMIT valueChosen(_value, false);
    }
}

void ClockDial::mouseReleaseEvent(QMouseEvent *event)
{
    if (!_dragging || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    _dragging = false;
    setValue(valueAt(event->position()));
    Q_EMIT valueChosen(_value, true);
}

// ---------------------------------------------------------------- fields

TimeField::TimeField(int minimum, int maximum, bool twoDigits, QWidget *parent)
    : QSpinBox(parent), _twoDigits(twoDigits)
{
    setProperty("timeField", true);
    setRange(minimum, maximum);
    setWrapping(true);
    setButtonSymbols(QAbstractSpinBox::NoButtons);
    setAlignment(Qt::AlignCenter);
    setFixedSize(96, 72);
}

QString TimeField::textFromValue(int value) const
{
    return _twoDigits ? QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')) : QString::number(value);
}

void TimeField::focusInEvent(QFocusEvent *event)
{
    QSpinBox::focusInEvent(event);
    selectAll();
}

// ---------------------------------------------------------------- picker

TimePicker::TimePicker(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ruridoTimePicker"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    _hour = new TimeField(1, 12, false, this);
    _minute = new TimeField(0, 59, true, this);
    auto *colon = new QLabel(QStringLiteral(":"), this);
    colon->setObjectName(QStringLiteral("ruridoTimeColon"));
    auto *hourLabel = new QLabel(QStringLiteral("Hour"), this);
    auto *minuteLabel = new QLabel(QStringLiteral("Minute"), this);
    for (QLabel *label : {hourLabel, minuteLabel})
        label->setProperty("tone", "muted");
    hourLabel->setBuddy(_hour);
    minuteLabel->setBuddy(_minute);

    auto *halves = new QWidget(this);
    auto *halvesColumn = new QVBoxLayout(halves);
    halvesColumn->setContentsMargins(0, 0, 0, 0);
    halvesColumn->setSpacing(0);
    _am = new QPushButton(QStringLiteral("AM"), halves);
    _pm = new QPushButton(QStringLiteral("PM"), halves);
    _am->setProperty("segment", "first");
    _pm->setProperty("segment", "last");
    auto *group = new QButtonGroup(this);
    for (QPushButton *b : {_am, _pm}) {
        b->setCheckable(true);
        b->setFixedSize(56, 36);
        halvesColumn->addWidget(b);
        group->addButton(b);
    }
    group->setExclusive(true);
    _am->setChecked(true);

    grid->addWidget(_hour, 0, 0);
    grid->addWidget(colon, 0, 1);
    grid->addWidget(_minute, 0, 2);
    grid->addWidget(halves, 0, 3, Qt::AlignVCenter);
    grid->addWidget(hourLabel, 1, 0);
    grid->addWidget(minuteLabel, 1, 2);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addLayout(grid);
    row->addStretch();
    column->addLayout(row);

    _dial = new ClockDial(this);
    column->addWidget(_dial, 0, Qt::AlignHCenter);

    for (QSpinBox *field : {static_cast<QSpinBox *>(_hour), static_cast<QSpinBox *>(_minute)}) {
        field->installEventFilter(this);
        connect(field, &QSpinBox::valueChanged, this, [this] { changed(); });
    }
    connect(group, &QButtonGroup::buttonToggled, this, [this](QAbstractButton *, bool checked) {
        if (checked)
            changed();
    });
    connect(_dial, &ClockDial::valueChosen, this, [this](int value, bool released) {
        if (_dial->mode() == ClockDial::Mode::Hours) {
            _hour->setValue(value);
            // An hour picked with the mouse: on to the minutes, as on a clock face.
            if (released) {
                showOnDial(ClockDial::Mode::Minutes);
                _minute->setFocus(Qt::OtherFocusReason);
            }
        } else {
            _minute->setValue(value);
        }
    });
    setFocusProxy(_hour);
    setTime(QTime(12, 0));
}

QTime TimePicker::time() const
{
    return QTime(_hour->value() % 12 + (_pm->isChecked() ? 12 : 0), _minute->value());
}

void TimePicker::setTime(QTime time)
{
    if (!time.isValid())
        return;
    _settingTime = true;
    const int hour = time.hour() % 12;
    _hour->setValue(hour == 0 ? 12 : hour);
    _minute->setValue(time.minute());
    (time.hour() >= 12 ? _pm : _am)->setChecked(true);
    _settingTime = false;
    changed();
}

void TimePicker::showOnDial(ClockDial::Mode mode)
{
    _dial->setMode(mode);
    _dial->setValue(mode == ClockDial::Mode::Hours ? _hour->value() : _minute->value());
}

void TimePicker::changed()
{
    if (_settingTime)
        return;
    showOnDial(_dial->mode());
    Q_EMIT timeChanged(time());
}

bool TimePicker::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn)
        showOnDial(watched == _minute ? ClockDial::Mode::Minutes : ClockDial::Mode::Hours);
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_A || key == Qt::Key_P) {
            (key == Qt::Key_A ? _am : _pm)->setChecked(true);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace ui
