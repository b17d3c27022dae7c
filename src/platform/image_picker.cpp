#include "platform/image_picker.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPointer>
#include <QStandardPaths>
#include <QtConcurrent>

namespace platform {

namespace {

// Ends the wait for the file dialog with its result, or with a rejection when the dialog
// goes away with its window, so that the waiting coroutine always resumes.
class PickWait : public QObject {
    Q_OBJECT

public:
    explicit PickWait(QFileDialog *dialog)
    {
        connect(dialog, &QDialog::finished, this, &PickWait::end);
        connect(dialog, &QObject::destroyed, this, [this] { end(QDialog::Rejected); });
    }
    void end(int result)
    {
        if (_ended)
            return;
        _ended = true;
        // Delivered from the event loop, never from inside a destructor.
        QMetaObject::invokeMethod(this, [this, result] { Q_EMIT done(result); }, Qt::QueuedConnection);
    }

Q_SIGNALS:
    void done(int result);

private:
    bool _ended = false;
};

QString scaledCopy(const QString &path, int maxWidth, int quality)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() <= maxWidth)
        return path;
    reader.setScaledSize(QSize(maxWidth, qMax(1, qRound(double(size.height()) * maxWidth / size.width()))));
    const QImage image = reader.read();
    if (image.isNull())
        return path;
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/imagenes");
    if (!QDir().mkpath(dir))
        return path;
    const QString target = dir + QLatin1Char('/') + QFileInfo(path).fileName();
    QImageWriter writer(target, reader.format());
    writer.setQuality(quality);
    return writer.write(image) ? target : path;
}

}  // namespace

QCoro::Task<QString> prepareImage(QString path, int maxWidth, int quality)
{
    const QString result = co_await QtConcurrent::run(scaledCopy, path, maxWidth, quality);
    co_return result;
}

QCoro::Task<std::optional<QString>> pickImage(QWidget *context, int maxWidth, int quality)
{
    if (!context)
        co_return std::nullopt;
    QPointer<QFileDialog> dialog(new QFileDialog(context->window(), QStringLiteral("Elegir imagen")));
    dialog->setObjectName(QStringLiteral("ruridoImagePicker"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Images saved without an extension are still images: the second filter shows them.
    dialog->setNameFilters({QStringLiteral("Imágenes (*.png *.jpg *.jpeg *.gif *.webp *.bmp)"),
                            QStringLiteral("Todos los archivos (*)")});
    // The user's pictures, or the home folder on a system without a pictures folder.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    dialog->setDirectory(QFileInfo(pictures).isDir() ? pictures : QDir::homePath());
    QPointer<QWidget> asker(context);
    auto *wait = new PickWait(dialog);
    dialog->open();
    const int result = co_await qCoro(wait, &PickWait::done);
    wait->deleteLater();
    QString chosen;
    if (dialog) {
        if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
            chosen = dialog->selectedFiles().constFirst();
        dialog->hide();
        dialog->deleteLater();
    }
    if (!asker || chosen.isEmpty())
        co_return std::nullopt;
    const QString prepared = co_await prepareImage(chosen, maxWidth, quality);
    co_return prepared;
}

}  // namespace platform

#include "image_picker.moc"
