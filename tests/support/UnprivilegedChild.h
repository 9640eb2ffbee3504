#pragma once

#include "tests/support/QuietFork.h"

#include <functional>

#include <cerrno>

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lovotest {

// The user a child runs as when the tests run as root, who reads everything.
inline constexpr uid_t NobodyId = 65534;

// Gives up root for that user, in a child of the tests; false when it cannot.
inline bool becomeNobody()
{
    return ::setgroups(0, nullptr) == 0 && ::setgid(NobodyId) == 0 && ::setuid(NobodyId) == 0;
}

// Runs body in a forked child that has given up root (if the tests run as root), so that
// file modes keep it out as they keep a user out; answers the child's exit status (body's
// answer), 125 when root could not be given up, -1 when the child died of a signal.
inline int runWithoutRoot(const std::function<int()> &body)
{
    const pid_t child = lovotest::forkAlone();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (::geteuid() == 0 && !becomeNobody())
            ::_exit(125);
        ::_exit(body());
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace lovotest
