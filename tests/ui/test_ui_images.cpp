// The image view's three fits, and reading image files for it.

#include "ui/content/image_view.h"

#include <QImageWriter>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

class TestUiImages : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Writes a solid image of the given size as a PNG in the temporary directory and returns its
    // path; a failed write stops the whole run, because later checks would otherwise read a file
    // that is not there.
    QString writeImage(const QString &name, QSize size, QColor color = Qt::red)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        const QString path = m_dir.filePath(name);
        QImageWriter writer(path, "png");
        if (!writer.write(image))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private Q_SLOTS:
    void fits_data()
    {
        // Each row gives the fit, its fixed extent, the source size, the width the window offers
        // and the size the image should be drawn at.
        QTest::addColumn<int>("fit");
        QTest::addColumn<int>("extent");
        QTest::addColumn<QSize>("image");
        QTest::addColumn<int>("width");  // the room the layout gives
        QTest::addColumn<QSize>("shown");
        using F = ui::ImageView::Fit;
        // Height fit scales to the extent, keeping the ratio: 300x120 at 36 high gives 300*36/120
        // = 90 wide; the tall 50x200 gives 50*36/200 = 9.
        QTest::newRow("logo at a fixed height") << int(F::Height) << 36 << QSize(300, 120) << 400 << QSize(90, 36);
        QTest::newRow("tall logo") << int(F::Height) << 36 << QSize(50, 200) << 400 << QSize(9, 36);
        QTest::newRow("narrow image at its natural size") << int(F::Width) << 0 << QSize(300, 100) << 500 << QSize(300, 100);
        // Width fit never enlarges: 300 fits in 500 and stays, while 800x200 in 400 halves to
        // 400x100.
        QTest::newRow("wide image scaled down to the width")
            << int(F::Width) << 0 << QSize(800, 200) << 400 << QSize(400, 100);
        // Whole, inside the tile's 4 px padding.
        QTest::newRow("wide thumbnail") << int(F::Square) << 56 << QSize(300, 120) << 400 << QSize(48, 19);
        // A 56 tile less 4 px on each side leaves 48: 300x120 becomes 48 by 120*48/300 = 19.2,
        // rounded to 19, and 60x120 becomes 24x48.
        QTest::newRow("tall thumbnail") << int(F::Square) << 56 << QSize(60, 120) << 400 << QSize(24, 48);
    }
    void fits()
    {
        QFETCH(int, fit);
        QFETCH(int, extent);
        QFETCH(QSize, image);
        QFETCH(int, width);
        QFETCH(QSize, shown);
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        auto *view = new ui::ImageView(ui::ImageView::Fit(fit), extent);
        // Left alignment keeps the view at its own width instead of the window's, and the stretch
        // keeps it from taking extra height.
        column->addWidget(view, 0, Qt::AlignLeft);
        column->addStretch();
        QImage img(image, QImage::Format_RGB32);
        img.fill(Qt::blue);
        view->setImage(img);
        window.resize(width, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(view->imageRect().size(), shown);
        // A square tile is always extent high, whatever the image; the other fits are as high as
        // the drawn image.
        QCOMPARE(view->height(), fit == int(ui::ImageView::Fit::Square) ? extent : shown.height());
        QVERIFY(view->rect().contains(view->imageRect()));
    }

    void nullImageTakesNoRoom()
    {
        ui::ImageView view(ui::ImageView::Fit::Height, 36);
        view.setImage(QImage(10, 10, QImage::Format_RGB32));
        QVERIFY(!view.isHidden());
        view.setImage(QImage());
        QVERIFY(view.isHidden());
        QVERIFY(view.imageRect().isEmpty());
    }

    void filesAreReadAgainWhenTheyChange()
    {
        QVERIFY(m_dir.isValid());
        const QString path = writeImage("logo.png", QSize(30, 10));
        QCOMPARE(ui::imageFromFile(path).size(), QSize(30, 10));
        // The same name written again with other content, as a second pick does.
        QFile::remove(path);
        writeImage("logo.png", QSize(60, 30));
        QCOMPARE(ui::imageFromFile(path).size(), QSize(60, 30));

        QFile fake(m_dir.filePath("falso.png"));
        QVERIFY(fake.open(QIODevice::WriteOnly));
        fake.write("no es una imagen");
        fake.close();
        QVERIFY(ui::imageFromFile(fake.fileName()).isNull());
        QVERIFY(ui::imageFromFile(m_dir.filePath("no-existe.png")).isNull());
        QVERIFY(ui::imageFromFile(m_dir.path()).isNull());  // a directory
        QVERIFY(ui::imageFromFile(QString()).isNull());
    }
};

QTEST_MAIN(TestUiImages)
#include "test_ui_images.moc"
