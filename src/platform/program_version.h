#pragma once

#include <QString>

namespace platform {

// The running program's version ("0.1.0"), as the build stamps it.
QString programVersion();

}  // namespace platform
