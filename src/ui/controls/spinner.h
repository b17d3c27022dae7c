#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace ui {

// A round progress indicator: an arc that turns while the spinner is shown. The pen grows
// with the size, so the arc reads at 16 px inside a button as well as at 48 px on a blank
// screen. Its colour is asked for at every paint: the theme's primary by default, or the
// foreground of the widget it sits in (white on a filled button, the title bar's text).
class Spinner : public QWidget {
    Q_OBJECT

public:
    enum class Tone { Primary, ParentForeground };

    explicit Spinner(int diameter = 24, QWidget *parent = nullptr);

    void setDiameter(int diameter);
    int diameter() const { return _diameter; }

    void setTone(Tone tone);
    void setColor(std::function<QColor()> color);
    QColor color() const;

    bool isSpinning() const;

    // Keeps the spinner in the middle of its parent as the parent is resized (in a button).
    void setCentered(bool centered);

    // The arc as every spinner of the toolkit draws it: span and start in degrees, start
    // measured clockwise from twelve o'clock.
    static void paintArc(QPainter &painter, const QRectF &rect, const QColor &color, qreal start,
                         qreal span);
    static qreal penWidthFor(qreal diameter);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void center();

    int _diameter;
    Tone _tone = Tone::Primary;
    bool _centered = false;
    std::function<QColor()> _color;
    qreal _angle = 0;
    QVariantAnimation *_turn;
};

}  // namespace ui
