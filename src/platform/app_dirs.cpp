/*
 * Finds the per-user data and documents folders through QStandardPaths. The data folder is created
 * with its parents, and it throws when that folder cannot be found or made.
 */
#include "platform/app_dirs.h"

#include <QDir>
#include <QStandardPaths>
#include <stdexcept>

namespace platform {

QString appSupportDirectory()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (dir.isEmpty() || !QDir().mkpath(dir))
        throw std::runtime_error("No se pudo crear la carpeta de datos de la aplicación.");
    return dir;
}

QString appDocumentsDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

}  // namespace platform
