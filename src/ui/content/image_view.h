#pragma once

#include <QImage>
#include <QWidget>

namespace ui {

// Shows an image, fitted one of three ways:
//  - Height: at a fixed height, as wide as the aspect ratio makes it (a signature's logo);
//  - Width: at its natural size, scaled down to the width the layout gives it (a ready-made
//    signature image in a narrow column);
//  - Square: whole, inside a square tile with a rounded outline (a thumbnail: logos and
//    signature images are wide, and cutting them to a square would hide what they say).
// A null image takes no room: the view hides itself.
class ImageView : public QWidget {
    Q_OBJECT

public:
    enum class Fit { Height, Width, Square };

    explicit ImageView(Fit fit = Fit::Width, int extent = 0, QWidget *parent = nullptr);

    // extent: the height for Height, the side for Square; unused for Width.
    void setFit(Fit fit, int extent = 0);
    Fit fit() const { return _fit; }
    int extent() const { return _extent; }

    void setImage(const QImage &image);
    QImage image() const { return _image; }

    // Where the image is painted, in widget coordinates (empty for a null image); for
    // Square, inside the tile.
    QRect imageRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSize imageSizeFor(int width) const;

    Fit _fit;
    int _extent;
    QImage _image;
};

// The image in a local file, turned as its EXIF data says; null when there is no file or
// it does not decode. The last few files read are kept while unchanged on disk, so a view
// rebuilt at every keystroke reads each file once.
QImage imageFromFile(const QString &path);

}  // namespace ui
