// Stacks of exceptions: every C++ throw of the program keeps the stack it was
// thrown on, for the exception's report.
#include "platform/core/ExceptionHandling.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <cstring>

namespace platform {

__attribute__((noinline)) std::shared_ptr<const StackFrames> captureStack(int skip)
{
    auto stack = std::make_shared<StackFrames>();
    void *frames[StackFrames::MaxFrames + 8];
    const int got = ::backtrace(frames, int(std::size(frames)));
    // The caller's frame is the one this function returns to; frames above it
    // (this one, and an interceptor of backtrace in sanitizer builds) go.
    void *const caller = __builtin_return_address(0);
    int first = 1;
    for (int i = 0; i < std::min(got, 4); ++i)
        if (frames[i] == caller) {
            first = i;
            break;
        }
    first = std::min(got, first + skip);
    stack->count = std::min(got - first, StackFrames::MaxFrames);
    std::memcpy(stack->frames, frames + first, sizeof(void *) * size_t(stack->count));
    return stack;
}

namespace {

// "module(mangled+0x1f) [0x…]" with the name demangled where it can be.
QString demangledFrame(const char *symbol)
{
    const char *open = std::strchr(symbol, '(');
    const char *plus = open ? std::strchr(open, '+') : nullptr;
    if (!open || !plus || plus == open + 1)
        return QString::fromLocal8Bit(symbol);
    const std::string mangled(open + 1, plus);
    int status = 0;
    char *name = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
    if (status != 0 || !name) {
        std::free(name);
        return QString::fromLocal8Bit(symbol);
    }
    QString line = QString::fromLocal8Bit(symbol, open - symbol + 1) + QString::fromLocal8Bit(name)
                 + QString::fromLocal8Bit(plus);
    std::free(name);
    return line;
}

} // namespace

QString symbolizeStack(const StackFrames &stack)
{
    QString text;
    if (stack.atCatchSite)
        text += QStringLiteral("(where the exception was caught; where it was raised is not known)\n");
    char **symbols = stack.count > 0 ? ::backtrace_symbols(const_cast<void *const *>(stack.frames), stack.count)
                                     : nullptr;
    for (int i = 0; i < stack.count; ++i) {
        const QString frame = symbols ? demangledFrame(symbols[i])
                                      : QStringLiteral("0x%1").arg(quintptr(stack.frames[i]), 0, 16);
        text += QStringLiteral("%1  %2\n").arg(i).arg(frame);
    }
    std::free(symbols);
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

} // namespace platform
