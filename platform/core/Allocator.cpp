#include "platform/core/Allocator.h"

#include <malloc.h>

namespace platform {

void tuneAllocatorForLargeBlocks()
{
    // Laying out a long paragraph takes tens of megabytes that are freed and
    // taken again at every key typed into it. Above the allocator's own
    // ceiling (32 MiB) each such block is mapped afresh and every page
    // faulted in again, which costs several times the layout itself; kept
    // in the heap, the same pages serve the next key.
    constexpr int Kept = 128 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, Kept);
    mallopt(M_TRIM_THRESHOLD, Kept);
}

} // namespace platform
