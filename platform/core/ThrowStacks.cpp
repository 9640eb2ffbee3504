// The stacks of the latest throws. Kept apart from <cxxabi.h>, whose
// declaration of __cxa_throw differs from the one the compiler makes for
// itself. describeException needs raiseStackOf, so every program that
// describes exceptions links this file, and with it the __cxa_throw below.
#include "platform/core/ExceptionHandling.h"

#include <dlfcn.h>

#include <cstdlib>
#include <typeinfo>

namespace platform {

namespace {

// The latest throws of this thread, by the thrown object's address and type.
struct RecentThrow {
    const void *object = nullptr;
    const std::type_info *type = nullptr;
    std::shared_ptr<const StackFrames> stack;
};
constexpr unsigned RecentThrows = 8;
thread_local RecentThrow t_recent[RecentThrows];
thread_local unsigned t_nextRecent = 0;

} // namespace

std::shared_ptr<const StackFrames> raiseStackOf(const void *object, const std::type_info &type)
{
    for (unsigned i = 0; i < RecentThrows; ++i) {
        const RecentThrow &recent = t_recent[(t_nextRecent + RecentThrows - 1 - i) % RecentThrows];
        if (recent.object == object && recent.type && *recent.type == type)
            return recent.stack;
    }
    return nullptr;
}

void rememberThrow(const void *object, const std::type_info *type, std::shared_ptr<const StackFrames> stack)
{
    RecentThrow &slot = t_recent[t_nextRecent++ % RecentThrows];
    slot.object = object;
    slot.type = type;
    slot.stack = std::move(stack);
}

} // namespace platform

namespace {
thread_local bool t_capturing = false;
}

// Every throw of the program's code comes here first (this definition comes
// before the C++ runtime's), keeps its stack and goes on to the runtime's.
extern "C" [[noreturn]] __attribute__((noinline)) void __cxa_throw(void *thrown, void *type, void (*destructor)(void *))
{
    using Throw = void (*)(void *, void *, void (*)(void *));
    static const Throw next = reinterpret_cast<Throw>(::dlsym(RTLD_NEXT, "__cxa_throw"));
    // Out of memory, the capture's own bad_alloc comes back here: no capture then.
    if (!t_capturing) {
        t_capturing = true;
        try {
            // Without this function's frame: the first is the one that threw.
            platform::rememberThrow(thrown, static_cast<const std::type_info *>(type), platform::captureStack(1));
        } catch (...) {
        }
        t_capturing = false;
    }
    next(thrown, type, destructor);
    std::abort();
}
