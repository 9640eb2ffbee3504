#include "platform/core/WorkProgress.h"

#include <QThread>

#include <atomic>
#include <chrono>

namespace platform {

namespace {
// Set and read on the listener's thread only, but for the owner, which any thread reads.
std::atomic<QThread *> s_owner{nullptr};
std::function<void()> s_listener;
std::chrono::steady_clock::time_point s_lastWord;
std::chrono::milliseconds s_interval{WorkWordMilliseconds};
bool s_telling = false;
} // namespace

void workGoesOn()
{
    QThread *owner = s_owner.load(std::memory_order_acquire);
    if (!owner || QThread::currentThread() != owner || s_telling)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - s_lastWord < s_interval)
        return;
    s_lastWord = now;
    // The listener may itself run work that tells its progress.
    s_telling = true;
    struct Done {
        ~Done() { s_telling = false; }
    } done;
    s_listener();
}

void setWorkListener(std::function<void()> listener, int intervalMilliseconds)
{
    s_interval = std::chrono::milliseconds(intervalMilliseconds);
    s_listener = std::move(listener);
    s_lastWord = {};
    s_owner.store(s_listener ? QThread::currentThread() : nullptr, std::memory_order_release);
}

} // namespace platform
