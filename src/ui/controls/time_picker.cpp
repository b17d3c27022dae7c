/*
 * Implements a 24-hour time chooser made of two spin fields and a clock dial kept in step with
 * them. ClockDial maps values to points on one or two rings and pointer positions back to values,
 * emitting valueChosen while a drag is under way and again on release; TimePicker writes those
 * values into the fields. Every field change goes through changed(), which sets the dial to the
 * value of the field that matches its mode and emits timeChanged. Focus entering a field switches
 * the dial's mode. _settingTime holds back the intermediate change while setTime() writes both
 * fields, so only one timeChanged is emitted.
 */
#include "ui/controls/time_picker.h"

#include "theme/app_theme.h"
#include "ui/controls/buttons.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>

#include <cmath>

namespace ui {

namespace {
// Side of the dial's preferred and minimum size, in pixels.
constexpr int kDial = 256;
// Radius of the knob at the end of the hand, which also sizes each label's box.
constexpr qreal kKnob = 20;

// Where an hour sits on the 24-hour face: 1 to 12 on the outer ring, 13 to 23 and 0 on the
// inner one, each at the angle of its hour on a 12-hour clock.
bool onInnerRing(int hour)
{
    // 0 and 13 to 23 are on the inner ring; 1 to 12 are on the outer ring.
    return hour == 0 || hour > 12;
}
}  // namespace

// ---------------------------------------------------------------- dial

ClockDial::ClockDial(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ruridoClockDial"));
    // The fields above it are the keyboard's and the screen reader's way to the same values.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Reloj"));
    setMinimumSize(kDial, kDial);
    setCursor(Qt::PointingHandCursor);
}

QSize ClockDial::sizeHint() const
{
    return {kDial, kDial};
}

void ClockDial::setMode(Mode mode)
{
    // Setting the same mode again does not repaint.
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
    // The face is the largest square centred in the widget.
    const qreal d = qMin(width(), height());
    return QRectF((width() - d) / 2.0, (height() - d) / 2.0, d, d);
}

qreal ClockDial::outerRadius() const
{
    // The outer ring leaves room for a knob plus 4 px inside the face; at 256 px that is 128 − 20
    // − 4 = 104.
    return face().width() / 2 - kKnob - 4;
}

qreal ClockDial::innerRadius() const
{
    // The inner ring is one knob diameter plus 4 px further in: 104 − 40 − 4 = 60 at 256 px.
    return outerRadius() - 2 * kKnob - 4;
}

QPointF ClockDial::pointFor(int value) const
{
    const QRectF f = face();
    const bool hours = _mode == Mode::Hours;
    // Each hour step is 30° on value % 12, so 1 and 13 share an angle; each minute is 6°. The
    // angle is measured clockwise from the top.
    const qreal angle = qDegreesToRadians(hours ? 30.0 * (value % 12) : 6.0 * value);
    const qreal r = hours && onInnerRing(value) ? innerRadius() : outerRadius();
    // Widget y grows downward, so the vertical offset is negated.
    return f.center() + QPointF(r * qSin(angle), -r * qCos(angle));
}

int ClockDial::valueAt(QPointF pos) const
{
    const QPointF v = pos - face().center();
    // atan2(x, −y) gives the angle clockwise from the top; a point straight to the right gives
    // 90°.
    qreal degrees = qRadiansToDegrees(qAtan2(v.x(), -v.y()));
    if (degrees < 0)
        degrees += 360;
    if (_mode == Mode::Hours) {
        // The angle is rounded to the nearest 30°, and % 12 turns 360° back into step 0.
        const int step = qRound(degrees / 30) % 12;
        // The rings are split halfway between their radii, at 82 px on a 256 px dial.
        const bool inner = std::hypot(v.x(), v.y()) < (outerRadius() + innerRadius()) / 2;
        if (inner)
            return step == 0 ? 0 : step + 12;
        return step == 0 ? 12 : step;
    }
    // For example, 357° gives qRound(59.5) = 60, which % 60 turns into 0.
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

    // The hand and knob are drawn before the labels, so the labels sit on top of them.
    const QPointF knob = pointFor(_value);
    p.setPen(QPen(s.primary, 2));
    p.drawLine(f.center(), knob);
    p.setPen(Qt::NoPen);
    p.setBrush(s.primary);
    p.drawEllipse(f.center(), 4, 4);
    p.drawEllipse(knob, kKnob, kKnob);

    QFont font = this->font();
    QFont small = font;
    font.setPixelSize(15);
    small.setPixelSize(13);
    QList<int> labels;
    // Hours show all 24 labels; minutes show only every fifth one.
    if (_mode == Mode::Hours) {
        for (int hour = 0; hour < 24; ++hour)
            labels << hour;
    } else {
        for (int minute = 0; minute < 60; minute += 5)
            labels << minute;
    }
    bool onLabel = false;
    for (const int value : std::as_const(labels)) {
        const bool inner = _mode == Mode::Hours && onInnerRing(value);
        // Hours on the clock as in the fields: 1 to 9 alone, 00 for midnight.
        const QString text = _mode == Mode::Hours && value > 0 ? QString::number(value)
                                                                : QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
        // The label under the knob is drawn in onPrimary so it stays readable on the knob's fill.
        const bool here = value == _value;
        onLabel = onLabel || here;
        p.setFont(inner ? small : font);
        QColor ink = here ? s.onPrimary : (inner ? s.onSurfaceVariant : s.onSurface);
        p.setPen(ink);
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
    // A left press starts the drag, and mouseMoveEvent follows the pointer only while the drag
    // lasts.
    _dragging = true;
    setValue(valueAt(event->position()));
    Q_EMIT valueChosen(_value, false);
}

void ClockDial::mouseMoveEvent(QMouseEvent *event)
{
    if (!_dragging)
        return QWidget::mouseMoveEvent(event);
    const int value = valueAt(event->position());
    // During a drag, a signal is sent only when the value changes.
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
    // The value is read again at the release point, and this last signal carries released true.
    setValue(valueAt(event->position()));
    Q_EMIT valueChosen(_value, true);
}

// ---------------------------------------------------------------- fields

TimeField::TimeField(int minimum, int maximum, QWidget *parent) : QSpinBox(parent)
{
    setProperty("timeField", true);
    setRange(minimum, maximum);
    // Wrapping takes Up on 23 to 0 and Down on 0 to 59 or 23.
    setWrapping(true);
    setButtonSymbols(QAbstractSpinBox::NoButtons);
    setAlignment(Qt::AlignCenter);
    setFixedSize(96, 72);
}

QString TimeField::textFromValue(int value) const
{
    // Always two digits, zero-padded, so 9 shows as "09".
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

void TimeField::focusInEvent(QFocusEvent *event)
{
    QSpinBox::focusInEvent(event);
    // Selecting after the base handler means typed digits replace the whole value.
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
    _hour = new TimeField(0, 23, this);
    _minute = new TimeField(0, 59, this);
    auto *colon = new QLabel(QStringLiteral(":"), this);
    colon->setObjectName(QStringLiteral("ruridoTimeColon"));
    auto *hourLabel = new QLabel(QStringLiteral("Hora"), this);
    auto *minuteLabel = new QLabel(QStringLiteral("Minuto"), this);
    for (QLabel *label : {hourLabel, minuteLabel})
        label->setProperty("tone", "muted");
    // Each caption is tied to its field as its buddy.
    hourLabel->setBuddy(_hour);
    minuteLabel->setBuddy(_minute);

    grid->addWidget(_hour, 0, 0);
    grid->addWidget(colon, 0, 1);
    grid->addWidget(_minute, 0, 2);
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
        // The filter sees each field gaining focus and switches the dial's mode to match.
        field->installEventFilter(this);
        // Changes from typing, arrow keys, the dial or setTime() all pass through changed().
        connect(field, &QSpinBox::valueChanged, this, [this] { changed(); });
    }
    connect(_dial, &ClockDial::valueChosen, this, [this](int value, bool released) {
        if (_dial->mode() == ClockDial::Mode::Hours) {
            // Setting the field fires changed(), which updates the dial and emits timeChanged.
            _hour->setValue(value);
            // An hour picked with the mouse: on to the minutes, as on a clock face.
            if (released) {
                // The dial turns to the minutes only on release, not while the hour is being
                // dragged.
                showOnDial(ClockDial::Mode::Minutes);
                _minute->setFocus(Qt::OtherFocusReason);
            }
        } else {
            _minute->setValue(value);
        }
    });
    // Focusing the picker moves the focus to the hour field.
    setFocusProxy(_hour);
    setTime(QTime(12, 0));
}

QTime TimePicker::time() const
{
    // Both field ranges (0–23 and 0–59) make this QTime valid.
    return QTime(_hour->value(), _minute->value());
}

void TimePicker::setTime(QTime time)
{
    // An invalid time leaves the picker unchanged.
    if (!time.isValid())
        return;
    // Without this flag, writing the hour would emit a time that pairs the new hour with the old
    // minute.
    _settingTime = true;
    _hour->setValue(time.hour());
    _minute->setValue(time.minute());
    _settingTime = false;
    changed();
}

void TimePicker::showOnDial(ClockDial::Mode mode)
{
    _dial->setMode(mode);
    // The dial shows the value of the field that matches the mode.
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
    return QWidget::eventFilter(watched, event);
}

}  // namespace ui
