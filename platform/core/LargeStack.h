#pragma once

#include <functional>

namespace platform {

// Runs fn to its end on a thread with a large stack while the caller waits, and rethrows
// what it throws. For recursive work whose depth follows the data (archiving deep
// outlines); the caller's thread is blocked meanwhile, so fn may use its objects.
// Called again from inside such a run, fn simply runs.
void callWithLargeStack(const std::function<void()> &fn);

// The stack size callWithLargeStack gives; memory is committed only as it is used.
inline constexpr unsigned LargeStackSize = 1024u * 1024u * 1024u;

} // namespace platform
