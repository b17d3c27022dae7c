#pragma once

#include <QString>

namespace platform {

// The running program's version ("0.1.0"): the application's version, which main sets from
// the project version; the project version itself when it is empty.
QString programVersion();

}  // namespace platform
