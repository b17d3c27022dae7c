/*
 * Paints a rounded panel over a blurred picture of what lies beneath it. Move, resize, show and
 * theme changes only start a zero-interval single-shot timer, so several in one event-loop pass
 * lead to one refreshBackdrop. That call renders the parent's background and the visible siblings
 * under the panel into an image padded on every side, blurs it, and keeps the piece under the
 * panel in _backdrop. paintEvent draws that piece clipped to the rounded shape, lays a translucent
 * gradient over it and strokes an outline; _capturing makes it draw nothing while the capture
 * renders.
 */
#include "ui/content/glass_panel.h"

#include "theme/app_theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <vector>

namespace ui {

namespace {

// One horizontal box-blur pass over 32-bit premultiplied pixels, reading src, writing dst.
void boxBlurRows(const QImage &src, QImage &dst, int radius)
{
    // Running-sum box blur: the sum starts with pixels -radius..radius, clamped to the row, and
    // each step writes the average, then drops the leftmost pixel and adds the next one. With
    // radius 1 the window is 3 and out[0] = (in[0] + in[0] + in[1]) / 3, truncated. dst must be at
    // least as large as src.
    const int w = src.width();
    const int h = src.height();
    const int window = 2 * radius + 1;
    for (int y = 0; y < h; ++y) {
        const QRgb *in = reinterpret_cast<const QRgb *>(src.constScanLine(y));
        QRgb *out = reinterpret_cast<QRgb *>(dst.scanLine(y));
        int sum[4] = {0, 0, 0, 0};
        const auto add = [&](QRgb p, int sign) {
            sum[0] += sign * qAlpha(p);
            sum[1] += sign * qRed(p);
            sum[2] += sign * qGreen(p);
            sum[3] += sign * qBlue(p);
        };
        // Edges repeat the border pixel.
        for (int i = -radius; i <= radius; ++i)
            add(in[qBound(0, i, w - 1)], 1);
        for (int x = 0; x < w; ++x) {
            // The sums are kept as alpha, red, green, blue while qRgba takes red, green, blue,
            // alpha, hence the index order.
            out[x] = qRgba(sum[1] / window, sum[2] / window, sum[3] / window, sum[0] / window);
            add(in[qBound(0, x - radius, w - 1)], -1);
            add(in[qBound(0, x + radius + 1, w - 1)], 1);
        }
    }
}

}  // namespace

GlassPanel::GlassPanel(QWidget *parent) : QWidget(parent), _capture(new QTimer(this))
{
    setObjectName(QStringLiteral("ruridoGlassPanel"));
    _capture->setSingleShot(true);
    _capture->setInterval(0);
    connect(_capture, &QTimer::timeout, this, &GlassPanel::refreshBackdrop);
    theme::onThemeChanged(this, [this] { scheduleCapture(); });
}

QImage GlassPanel::blurred(const QImage &image, int radius)
{
    if (image.isNull() || radius < 1)
        return image;
    QImage a = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage b(a.size(), a.format());
    // Each pass blurs rows, then columns by turning the image a quarter turn, blurring its rows
    // and turning it back.
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurRows(a, b, radius);
        // Columns: blur the transposed image's rows.
        QImage t = b.transformed(QTransform().rotate(90));
        QImage u(t.size(), t.format());
        boxBlurRows(t, u, radius);
        a = u.transformed(QTransform().rotate(-90));
    }
    return a;
}

void GlassPanel::scheduleCapture()
{
    // A hidden panel skips the capture; showEvent schedules one when it appears.
    if (isVisible())
        _capture->start();
}

void GlassPanel::refreshBackdrop()
{
    QWidget *behind = parentWidget();
    if (!behind || size().isEmpty())
        return;
    // The parent paints itself and its children under the panel; this panel stays out of
    // the picture (its paintEvent draws nothing while capturing).
    const int pad = kBlurRadius * 2;
    // Padding by twice the blur radius lets the blur near the panel's edges draw on real pixels
    // instead of repeated border pixels; the area is clipped to the parent.
    const QRect area = geometry().adjusted(-pad, -pad, pad, pad).intersected(behind->rect());
    // The image is in device pixels, and its device pixel ratio lets the painter work in logical
    // coordinates.
    QImage shot(area.size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    shot.setDevicePixelRatio(devicePixelRatioF());
    shot.fill(behind->palette().color(QPalette::Window));
    _capturing = true;
    QPainter painter(&shot);
    // Without the DrawChildren flag the parent paints only its own background here, so none of its
    // children, the panel included, appear; the siblings are rendered one by one below.
    behind->render(&painter, QPoint(), QRegion(area), QWidget::DrawWindowBackground);
    // The siblings under the panel, each with its children, but not the panel's own.
    for (QObject *object : behind->children()) {
        auto *sibling = qobject_cast<QWidget *>(object);
        if (!sibling || sibling == this || sibling->isWindow() || !sibling->isVisible() ||
            !sibling->geometry().intersects(area))
            continue;
        // The part of the capture area inside the sibling, in the sibling's coordinates; the
        // target point places it at the matching spot in the shot, and a later sibling in the list
        // paints over an earlier one.
        const QRect local = area.translated(-sibling->pos()).intersected(sibling->rect());
        sibling->render(&painter, sibling->pos() + local.topLeft() - area.topLeft(), QRegion(local));
    }
    painter.end();
    _capturing = false;
    const QImage soft = blurred(shot, kBlurRadius);
    // Cuts the panel's own rect out of the padded, blurred capture: the panel's top-left relative
    // to the area, scaled to device pixels.
    _backdrop = soft.copy(QRect((geometry().topLeft() - area.topLeft()) * devicePixelRatioF(),
                                 size() * devicePixelRatioF()));
    _backdrop.setDevicePixelRatio(devicePixelRatioF());
    update();
}

void GlassPanel::paintEvent(QPaintEvent *)
{
    if (_capturing)
        return;
    const auto &t = theme::currentTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel outline on pixel centres so it stays sharp.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(r, kRadius, kRadius);
    p.setClipPath(shape);
    if (!_backdrop.isNull())
        p.drawImage(rect(), _backdrop);
    // The frost: a veil of the surface colour, lighter at the top.
    QLinearGradient veil(r.topLeft(), r.bottomLeft());
    QColor top = t.scheme.surface;
    QColor bottom = t.scheme.surfaceContainerHigh;
    // The veil is more opaque in the light theme than in the dark one, and in both more opaque at
    // the top than at the bottom.
    top.setAlphaF(t.dark ? 0.55f : 0.70f);
    bottom.setAlphaF(t.dark ? 0.45f : 0.55f);
    veil.setColorAt(0, top);
    veil.setColorAt(1, bottom);
    p.fillPath(shape, veil);
    p.setClipping(false);
    // The outline uses the primary colour in the dark theme and a fixed colour in the light theme,
    // at 35% opacity in both.
    QColor outline = t.dark ? t.scheme.primary : QColor(0x0F, 0x6C, 0xBD);
    outline.setAlphaF(0.35f);
    p.setPen(QPen(outline, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
}

void GlassPanel::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    scheduleCapture();
}

void GlassPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    scheduleCapture();
}

void GlassPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    scheduleCapture();
}

}  // namespace ui
