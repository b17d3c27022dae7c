#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace platform {

// Lets the user choose one image from local files, starting in the Pictures folder. An image
// wider than maxWidth is scaled down to it and written with the given quality as a copy in
// the per-user cache (same file name and type); the result is the path of the file to use,
// or nullopt when the user cancels or the asking page goes away.
QCoro::Task<std::optional<QString>> pickImage(QWidget *context, int maxWidth = 800, int quality = 85);

// The scaling step of pickImage alone, on a worker thread: the path of the scaled copy, or
// path itself when the image is narrow enough, or cannot be read or written.
QCoro::Task<QString> prepareImage(QString path, int maxWidth, int quality);

}  // namespace platform
