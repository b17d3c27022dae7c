#pragma once

#include <QString>

namespace platform {

// The per-user application support directory (created with its parents when missing).
// Throws std::runtime_error when it cannot be created.
QString appSupportDirectory();

// The per-user documents directory of the application.
QString appDocumentsDirectory();

}  // namespace platform
