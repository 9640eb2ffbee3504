// Kept apart from <cxxabi.h>, whose declaration of __cxa_throw differs from
// the one the compiler makes for itself.
#include "platform/core/ExceptionHandling.h"

#include <dlfcn.h>

#include <cstdlib>

// Every throw of the program's code comes here first (this definition comes
// before the C++ runtime's), keeps its stack and goes on to the runtime's.
extern "C" [[noreturn]] void __cxa_throw(void *thrown, void *type, void (*destructor)(void *))
{
    using Throw = void (*)(void *, void *, void (*)(void *));
    static const Throw next = reinterpret_cast<Throw>(::dlsym(RTLD_NEXT, "__cxa_throw"));
    platform::rememberThrow(thrown, static_cast<const std::type_info *>(type), 1);
    next(thrown, type, destructor);
    std::abort();
}
