/*
 * Sizes and paints an image in one of three fit modes, and reads images from files through a small
 * cache. imageSizeFor is the one place the shown size is worked out: sizeHint asks it with width
 * -1 for the natural size, heightForWidth with the width the layout offers, and imageRect with the
 * current width, which paintEvent then draws into. imageFromFile keeps recently decoded files
 * keyed by path, modification time and size.
 */
#include "ui/content/image_view.h"

#include "theme/app_theme.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QList>
#include <QPainter>

#include <cmath>

namespace ui {

namespace {
constexpr int kTilePadding = 4;
}  // namespace

ImageView::ImageView(Fit fit, int extent, QWidget *parent) : QWidget(parent), _fit(fit), _extent(extent)
{
    setFit(fit, extent);
    // Starts hidden since there is no image yet; setImage shows it once a non-null image arrives.
    setVisible(false);
}

void ImageView::setFit(Fit fit, int extent)
{
    _fit = fit;
    _extent = extent;
    QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (fit == Fit::Width) {
        // Maximum lets the layout shrink the view below its natural size but never grow it, and
        // height-for-width keeps the height in step.
        policy = QSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
        policy.setHeightForWidth(true);
    }
    setSizePolicy(policy);
    updateGeometry();
    update();
}

void ImageView::setImage(const QImage &image)
{
    _image = image;
    setVisible(!image.isNull());
    updateGeometry();
    update();
}

QSize ImageView::imageSizeFor(int width) const
{
    if (_image.isNull())
        return {};
    const QSize natural = _image.size();
    switch (_fit) {
    case Fit::Height:
        // Width follows the aspect ratio: a 200×50 image at extent 40 is 160×40.
        return {qMax(1, qRound(double(natural.width()) * _extent / natural.height())), _extent};
    case Fit::Square:
        return {_extent, _extent};
    case Fit::Width:
        // Never scaled up: a 400×100 image at width 200 is 200×50, at width 500 or -1 it stays
        // 400×100.
        if (width < 0 || width >= natural.width())
            return natural;
        return {qMax(1, width), qMax(1, qRound(double(natural.height()) * width / natural.width()))};
    }
    return {};
}

QRect ImageView::imageRect() const
{
    const QMargins m = contentsMargins();
    const QSize s = imageSizeFor(width() - m.left() - m.right());
    if (s.isEmpty())
        return {};
    if (_fit == Fit::Square) {
        const QRect tile(QPoint(m.left(), m.top()), s);
        // Fitted whole into the tile less 4 pixels of padding and centred: at extent 48 the inner
        // square is 40×40, and a 200×50 image becomes 40×10 placed 15 pixels below the inner top.
        const QRect inner = tile.adjusted(kTilePadding, kTilePadding, -kTilePadding, -kTilePadding);
        QSize fitted = _image.size().scaled(inner.size(), Qt::KeepAspectRatio);
        fitted = fitted.expandedTo(QSize(1, 1));
        return QRect(QPoint(inner.x() + (inner.width() - fitted.width()) / 2,
                            inner.y() + (inner.height() - fitted.height()) / 2),
                     fitted);
    }
    return QRect(QPoint(m.left(), m.top()), s);
}

QSize ImageView::sizeHint() const
{
    const QMargins m = contentsMargins();
    return imageSizeFor(-1).grownBy(m);
}

QSize ImageView::minimumSizeHint() const
{
    // Height and Square have a fixed size, so the minimum is the hint itself.
    if (_fit != Fit::Width)
        return sizeHint();
    const QMargins m = contentsMargins();
    // Width can shrink to one pixel of content; a null image asks for nothing.
    return _image.isNull() ? QSize() : QSize(1 + m.left() + m.right(), 1 + m.top() + m.bottom());
}

bool ImageView::hasHeightForWidth() const
{
    return _fit == Fit::Width;
}

int ImageView::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    return imageSizeFor(width - m.left() - m.right()).height() + m.top() + m.bottom();
}

void ImageView::paintEvent(QPaintEvent *)
{
    if (_image.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    if (_fit == Fit::Square) {
        const auto &scheme = theme::currentTheme().scheme;
        const QMargins m = contentsMargins();
        // The tile is drawn at the full extent, inset half a pixel so its outline stays sharp.
        const QRectF tile = QRectF(QPoint(m.left(), m.top()), QSizeF(_extent, _extent)).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(scheme.outlineVariant, 1));
        p.setBrush(scheme.surfaceContainerHighest);
        p.drawRoundedRect(tile, 10, 10);
    }
    p.drawImage(QRectF(imageRect()), _image, QRectF(_image.rect()));
}

namespace {

struct CachedImage {
    QString path;
    QDateTime modified;
    qint64 size = 0;
    QImage image;
};

}  // namespace

QImage imageFromFile(const QString &path)
{
    // Most recently read first, at most four entries, shared by every call.
    static QList<CachedImage> recent;
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return {};
    const QDateTime modified = info.lastModified();
    for (const CachedImage &c : std::as_const(recent)) {
        // An entry counts only while path, modification time and size all match, so a rewritten
        // file is read again.
        if (c.path == path && c.modified == modified && c.size == info.size())
            return c.image;
    }
    QImageReader reader(path);
    // Turns the image as its EXIF orientation says.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    // A failed decode is cached too, as a null image, so an unchanged broken file is not read
    // again.
    recent.prepend({path, modified, info.size(), image});
    if (recent.size() > 4)
        recent.removeLast();
    return image;
}

}  // namespace ui
