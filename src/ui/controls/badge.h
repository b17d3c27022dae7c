#pragma once

#include <QWidget>

namespace ui {

// A small count in a pill. Two shapes:
//  - Rail: the error colour, the number below 100 and "99+" from 100 on (the rail's unread
//    mail); anchored in the top-right corner of its parent and kept inside it.
//  - Count: a light tint of the primary colour with bold primary text, the number up to 999
//    and "999+" from 1000 on (a folder's unread count); placed by the parent's layout.
// Hidden at 0. Delegates that paint rows draw the same pill with paint().
class Badge : public QWidget {
    Q_OBJECT

public:
    enum class Shape { Rail, Count };

    explicit Badge(QWidget *parent = nullptr, Shape shape = Shape::Rail);

    static QString textFor(int count, Shape shape = Shape::Rail);
    // The pill's size for a text, and the pill itself.
    static QSize sizeFor(const QString &text, Shape shape);
    static QFont fontFor(Shape shape, const QFont &base = {});
    static void paint(QPainter &painter, const QRect &rect, const QString &text, Shape shape);

    Shape shape() const { return _shape; }
    void setCount(int count);
    int count() const { return _count; }
    QString text() const { return textFor(_count, _shape); }

    // Anchored badges follow their parent's top-right corner (the default for Rail).
    void setAnchored(bool anchored);
    bool isAnchored() const { return _anchored; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    Shape _shape;
    int _count = 0;
    bool _anchored;
};

// A round badge with a day of the month in bold: a reminder's date. Past days use the
// highest surface container with the on-surface-variant colour; upcoming ones the primary
// container with its on-colour.
class DayBadge : public QWidget {
    Q_OBJECT

public:
    explicit DayBadge(int diameter = 40, QWidget *parent = nullptr);

    void setDay(int day);
    int day() const { return _day; }
    void setPast(bool past);
    bool isPast() const { return _past; }

    static void paint(QPainter &painter, const QRectF &rect, int day, bool past);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int _diameter;
    int _day = 1;
    bool _past = false;
};

}  // namespace ui
