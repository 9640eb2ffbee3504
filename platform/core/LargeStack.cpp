/*
 * Runs fn on a new thread with LargeStackSize of stack, waits for it, and rethrows any exception
 * it threw in the caller.
 */
#include "platform/core/LargeStack.h"

#include <QThread>

#include <exception>
#include <memory>

namespace platform {

namespace {
thread_local bool t_onLargeStack = false;
}

void callWithLargeStack(const std::function<void()> &fn)
{
    if (t_onLargeStack) {
        fn();
        return;
    }
    std::exception_ptr failure;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        // Set only on the new thread, so nested calls made from fn run inline.
        t_onLargeStack = true;
        try {
            fn();
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    thread->setStackSize(LargeStackSize);
    thread->start();
    thread->wait();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace platform
