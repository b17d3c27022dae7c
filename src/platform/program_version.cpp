#include "platform/program_version.h"

#include <QCoreApplication>

namespace platform {

QString programVersion()
{
    // main sets it from the project version unless the platform filled it from the
    // executable's own version data.
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral(RURIDO_VERSION) : version;
}

}  // namespace platform
