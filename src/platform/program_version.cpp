#include "platform/program_version.h"

namespace platform {

QString programVersion()
{
    return QStringLiteral(RURIDO_VERSION);
}

}  // namespace platform
