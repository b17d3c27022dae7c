#pragma once

namespace platform {

// Process-wide allocator settings, applied once at start-up.
void tuneAllocator();

}  // namespace platform
