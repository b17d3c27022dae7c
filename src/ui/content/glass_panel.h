#pragma once

#include <QImage>
#include <QWidget>

class QTimer;

namespace ui {

// A translucent rounded panel that blurs what lies behind it (frosted glass), with a thin
// light-blue outline. What lies behind is the parent's own painting under the panel,
// captured and blurred again when the panel moves, resizes or the theme changes.
// Give it a layout and put the content in (the suggestion chips).
class GlassPanel : public QWidget {
    Q_OBJECT

public:
    explicit GlassPanel(QWidget *parent = nullptr);

    static constexpr int kRadius = 20;
    static constexpr int kBlurRadius = 12;

    // The blurred backdrop of the last capture (null before the first one).
    QImage backdrop() const { return _backdrop; }

    // Captures and blurs the backdrop again now.
    void refreshBackdrop();

    // A separable box blur, three passes: close to a Gaussian of the given radius.
    static QImage blurred(const QImage &image, int radius);

protected:
    void paintEvent(QPaintEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void scheduleCapture();

    QImage _backdrop;
    QTimer *_capture;
    bool _capturing = false;
};

}  // namespace ui
