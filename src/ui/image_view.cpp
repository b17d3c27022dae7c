/*
 * An image widget that sizes itself by one of three fits, plus a small cache for reading images
 * from disk. setFit picks the size policy: fixed for Height and Square, height-for-width for
 * Width. imageSizeFor turns the image's natural size, the fit and an available width into the
 * drawn size. sizeHint, heightForWidth and imageRect all go through imageSizeFor, adding or
 * removing the contents margins. The widget hides itself whenever it holds no image.
 */
#include "ui/image_view.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QList>
#include <QPainter>

#include <cmath>

namespace ui {

ImageView::ImageView(Fit fit, int extent, QWidget *parent) : QWidget(parent), m_fit(fit), m_extent(extent)
{
    // The initialisers already store fit and extent. setFit is called here for the size policy it
    // installs, and the widget stays hidden until setImage receives a non-null image.
    setFit(fit, extent);
    setVisible(false);
}

void ImageView::setFit(Fit fit, int extent)
{
    m_fit = fit;
    m_extent = extent;
    QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (fit == Fit::Width) {
        policy = QSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
        policy.setHeightForWidth(true);
    }
    setSizePolicy(policy);
    updateGeometry();
    update();
}

void ImageView::setImage(const QImage &image)
{
    m_image = image;
    setVisible(!image.isNull());
    updateGeometry();
    update();
}

QSize ImageView::imageSizeFor(int width) const
{
    if (m_image.isNull())
        return {};
    const QSize natural = m_image.size();
    switch (m_fit) {
    case Fit::Height:
        // Height keeps the aspect ratio at a fixed height: 800 x 600 with extent 120 gives 160 x
        // 120. The width is never below 1.
        return {qMax(1, qRound(double(natural.width()) * m_extent / natural.height())), m_extent};
    case Fit::Square:
        return {m_extent, m_extent};
    case Fit::Width:
        // Width never scales an image up. A negative width (as sizeHint asks) or one at least the
        // natural width gives the natural size. 800 x 600 in 400 px gives 400 x 300.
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
    return QRect(QPoint(m.left(), m.top()), s);
}

QSize ImageView::sizeHint() const
{
    const QMargins m = contentsMargins();
    return imageSizeFor(-1).grownBy(m);
}

QSize ImageView::minimumSizeHint() const
{
    // Height and Square have fixed sizes, so their minimum equals the hint. Width may shrink down
    // to 1 px of image plus the margins.
    if (m_fit != Fit::Width)
        return sizeHint();
    const QMargins m = contentsMargins();
    return m_image.isNull() ? QSize() : QSize(1 + m.left() + m.right(), 1 + m.top() + m.bottom());
}

bool ImageView::hasHeightForWidth() const
{
    return m_fit == Fit::Width;
}

int ImageView::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    return imageSizeFor(width - m.left() - m.right()).height() + m.top() + m.bottom();
}

void ImageView::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect target = imageRect();
    QRectF source = m_image.rect();
    // Square crops the centre. An 800 x 600 image uses x from 100 to 700 and its full height.
    if (m_fit == Fit::Square) {
        // The middle square of the image.
        const qreal side = qMin(source.width(), source.height());
        source = QRectF(source.center().x() - side / 2, source.center().y() - side / 2, side, side);
    }
    p.drawImage(QRectF(target), m_image, source);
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
    // Holds the four most recently read files, newest first. An entry matches only if path,
    // modification time and byte size are all unchanged, so an edited file is read again. A failed
    // read is stored as a null image like any other result.
    static QList<CachedImage> recent;
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return {};
    const QDateTime modified = info.lastModified();
    for (const CachedImage &c : std::as_const(recent)) {
        if (c.path == path && c.modified == modified && c.size == info.size())
            return c.image;
    }
    QImageReader reader(path);
    // Applies the orientation stored in the file, so the returned image is already turned upright.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    recent.prepend({path, modified, info.size(), image});
    if (recent.size() > 4)
        recent.removeLast();
    return image;
}

}  // namespace ui
