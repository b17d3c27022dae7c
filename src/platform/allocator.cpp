#include "platform/allocator.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

void tuneAllocator()
{
#if defined(__GLIBC__)
    // Folder lists are built on the cache's worker thread and freed on the interface thread.
    // With the default trimming, glibc hands the worker arena's pages back to the system after
    // every large list and faults them in again on the next load (about a third of the time of
    // loading a 10,000-message folder). Keep up to 64 MiB of free memory for reuse.
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
}

}  // namespace platform
