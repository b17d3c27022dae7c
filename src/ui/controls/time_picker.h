#pragma once

#include <QSpinBox>
#include <QTime>
#include <QWidget>

namespace ui {

// A clock face for picking an hour (0 to 23) or a minute (0 to 59) with the mouse: a press
// or a drag puts the hand on the value under the pointer. The hours lie on two rings, 1 to
// 12 outside and 13 to 23 and 00 inside, as on a 24-hour clock.
class ClockDial : public QWidget {
    Q_OBJECT

public:
    enum class Mode { Hours, Minutes };

    explicit ClockDial(QWidget *parent = nullptr);

    void setMode(Mode mode);
    Mode mode() const { return _mode; }
    void setValue(int value);
    int value() const { return _value; }

    // The value under a point of the widget in a mode (the hand's angle, rounded; for the
    // hours also the ring nearer to the point).
    int valueAt(QPointF pos) const;
    // Where a value sits on the face, in widget coordinates.
    QPointF pointFor(int value) const;

    QSize sizeHint() const override;

Q_SIGNALS:
    // While the pointer moves (released false), and once more when it is let go.
    void valueChosen(int value, bool released);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QRectF face() const;
    qreal outerRadius() const;
    qreal innerRadius() const;

    Mode _mode = Mode::Hours;
    int _value = 12;
    bool _dragging = false;
};

// One of the two big number fields of the time picker, shown with two digits ("09"): all of
// it is selected when it takes the focus, so typing replaces it.
class TimeField : public QSpinBox {
    Q_OBJECT

public:
    TimeField(int minimum, int maximum, QWidget *parent = nullptr);

protected:
    QString textFromValue(int value) const override;
    void focusInEvent(QFocusEvent *event) override;
};

// Picks a time of day in the 24-hour form: the hour ("Hora") and the minute ("Minuto") in
// two big fields, and a clock dial under them that shows the hours or the minutes of the
// field being edited. From the keyboard: type the digits or use Up and Down in a field, Tab
// moves on. With the mouse: pick the hour on the dial, which then turns to the minutes.
class TimePicker : public QWidget {
    Q_OBJECT

public:
    explicit TimePicker(QWidget *parent = nullptr);

    QTime time() const;
    void setTime(QTime time);

    TimeField *hourField() const { return _hour; }
    TimeField *minuteField() const { return _minute; }
    ClockDial *dial() const { return _dial; }

Q_SIGNALS:
    void timeChanged(QTime time);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showOnDial(ClockDial::Mode mode);
    void changed();

    TimeField *_hour;
    TimeField *_minute;
    ClockDial *_dial;
    bool _settingTime = false;
};

}  // namespace ui
