#pragma once

namespace platform {

// Sets how the process's allocator treats large blocks; called once, first
// thing in main.
void tuneAllocatorForLargeBlocks();

} // namespace platform
