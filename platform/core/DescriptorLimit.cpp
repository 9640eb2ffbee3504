#include "platform/core/DescriptorLimit.h"

#include <atomic>

#include <pthread.h>

namespace platform {

namespace {

// Read in a child after fork, where nothing may lock: a plain value set once at start.
std::atomic<rlim_t> s_starting{RLIM_INFINITY};
std::atomic<bool> s_raised{false};

} // namespace

void restoreStartingDescriptorLimit()
{
    if (!s_raised.load(std::memory_order_relaxed))
        return;
    rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    limit.rlim_cur = s_starting.load(std::memory_order_relaxed);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

void raiseDescriptorLimit()
{
    rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return;
    static const bool handled = ::pthread_atfork(nullptr, nullptr, &restoreStartingDescriptorLimit) == 0;
    if (!handled)
        return; // programs started later would get the raised limit
    const rlim_t starting = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    // Known before the raise: a fork meanwhile gives its child the starting limit.
    if (!s_raised.load())
        s_starting = starting;
    s_raised = true;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0 && s_starting.load() == starting)
        s_raised = false;
}

rlim_t startingDescriptorLimit()
{
    if (s_raised.load())
        return s_starting.load();
    rlimit limit = {};
    return ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : RLIM_INFINITY;
}

} // namespace platform
