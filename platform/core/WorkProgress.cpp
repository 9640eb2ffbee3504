/*
 * Passes progress from long work to two optional callbacks, a listener and a shower. Each callback
 * runs only on the thread that installed it, at most once per interval, and never re-entrantly.
 * Work calls workGoesOn often; each hearer filters by thread and time.
 */
#include "platform/core/WorkProgress.h"

#include <QThread>

#include <atomic>
#include <chrono>

namespace platform {

namespace {
// One who hears of the work: set and read on its thread only, but for the owner, which
// any thread reads.
struct Hearer {
    std::atomic<QThread *> owner{nullptr};
    std::function<void()> call;
    std::chrono::steady_clock::time_point last;
    std::chrono::milliseconds interval{WorkWordMilliseconds};
    bool calling = false;

    void hear(QThread *current, std::chrono::steady_clock::time_point &now)
    {
        if (current != owner.load(std::memory_order_acquire) || calling)
            return;
        // The clock is read lazily and shared through now, so one workGoesOn reads it at most once
        // for both hearers.
        if (now == std::chrono::steady_clock::time_point())
            now = std::chrono::steady_clock::now();
        if (now - last < interval)
            return;
        last = now;
        // The call may itself run work that tells its progress.
        calling = true;
        // The guard clears calling even if call throws, so the hearer is not left silent.
        struct Done {
            bool &calling;
            ~Done() { calling = false; }
        } done{calling};
        call();
    }

    void set(std::function<void()> c, int intervalMilliseconds)
    {
        interval = std::chrono::milliseconds(intervalMilliseconds);
        call = std::move(c);
        // Resetting last makes the first workGoesOn after set eligible at once.
        last = {};
        // An empty callback clears the owner, which turns the hearer off. The owner is stored
        // last, with release ordering.
        owner.store(call ? QThread::currentThread() : nullptr, std::memory_order_release);
    }
};

Hearer s_listener;
Hearer s_shower;
} // namespace

void workGoesOn()
{
    // The relaxed loads only skip the common case where no hearer is set.
    if (!s_listener.owner.load(std::memory_order_relaxed) && !s_shower.owner.load(std::memory_order_relaxed))
        return;
    QThread *current = QThread::currentThread();
    std::chrono::steady_clock::time_point now;
    s_listener.hear(current, now);
    s_shower.hear(current, now);
}

void setWorkListener(std::function<void()> listener, int intervalMilliseconds)
{
    s_listener.set(std::move(listener), intervalMilliseconds);
}

void setWorkShower(std::function<void()> shower, int intervalMilliseconds)
{
    s_shower.set(std::move(shower), intervalMilliseconds);
}

} // namespace platform
