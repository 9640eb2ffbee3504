/*
 * Provides two schedulers behind one interface: a default one that backs each request with its own
 * QTimer, and a manual one that keeps jobs in a map and runs them only when advance is called.
 * Both hand out tokens counting up from 1 and key their pending work by them. Scheduler::current
 * returns the installed scheduler, or else a function-static timer scheduler. Both schedulers drop
 * work whose owner was non-null when scheduled but has been destroyed by the time it is due.
 * One-shot work is removed before it runs, so the work may cancel tokens or schedule more without
 * meeting a stale entry.
 */
#include "windows/VYRScheduling.h"

#include "platform/core/Clock.h"

#include <QHash>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace vyr {

namespace {

class TimerScheduler final : public Scheduler {
public:
    Token performAfter(QObject *owner, double delay, std::function<void()> work) override
    {
        return start(owner, delay, false, std::move(work));
    }
    Token repeatEvery(QObject *owner, double interval, std::function<void()> work) override
    {
        return start(owner, interval, true, std::move(work));
    }
    void cancel(Token token) override
    {
        // take removes the entry, so a second cancel of the same token finds nothing. deleteLater
        // is used because cancel is also reached from inside the timer's own timeout handler,
        // which must finish first.
        if (QTimer *timer = m_timers.take(token))
            timer->deleteLater();
    }

private:
    Token start(QObject *owner, double seconds, bool repeating, std::function<void()> work)
    {
        const Token token = m_next++;
        auto *timer = new QTimer;
        timer->setSingleShot(!repeating);
        // Seconds become whole milliseconds, rounded, with negatives clamped: 0.0125 s gives 12.5,
        // rounded to 13 ms; -1 s gives 0 ms.
        timer->setInterval(int(std::max(0.0, std::round(seconds * 1000))));
        QPointer<QObject> guard(owner);
        const bool hadOwner = owner != nullptr;
        // The timer is the connection's context, so the handler goes away with the timer. hadOwner
        // separates "no owner given" (always runs) from "owner given and now gone" (guard reads
        // null).
        QObject::connect(timer, &QTimer::timeout, timer, [this, token, guard, hadOwner, repeating, work]() {
            if (hadOwner && !guard) {
                cancel(token);
                return;
            }
            if (!repeating)
                cancel(token);
            work();
        });
        m_timers.insert(token, timer);
        timer->start();
        return token;
    }
    QHash<Token, QTimer *> m_timers;
    Token m_next = 1;
};

Scheduler *g_installed = nullptr;

} // namespace

Scheduler &Scheduler::current()
{
    static TimerScheduler timers;
    return g_installed ? *g_installed : timers;
}

void Scheduler::setCurrent(Scheduler *scheduler)
{
    g_installed = scheduler;
}

Scheduler::Token ManualScheduler::add(QObject *owner, double delay, double interval, std::function<void()> work)
{
    const Token token = m_next++;
    Job job;
    job.owner = owner;
    job.hadOwner = owner != nullptr;
    job.due = platform::Clock::current().now() + std::max(0.0, delay);
    job.interval = interval;
    job.work = std::move(work);
    m_jobs.emplace(token, std::move(job));
    return token;
}

Scheduler::Token ManualScheduler::performAfter(QObject *owner, double delay, std::function<void()> work)
{
    return add(owner, delay, -1, std::move(work));
}

Scheduler::Token ManualScheduler::repeatEvery(QObject *owner, double interval, std::function<void()> work)
{
    // The first run comes after interval (clamped at 0 by add), then every interval with a floor
    // of 1 ms. With interval 0 the job is due now, then at now + 0.001, and so on, so due times
    // always grow and advance ends.
    return add(owner, interval, std::max(interval, 1e-3), std::move(work));
}

void ManualScheduler::cancel(Token token)
{
    m_jobs.erase(token);
}

void ManualScheduler::advance(double seconds)
{
    auto *clock = dynamic_cast<platform::ManualClock *>(&platform::Clock::current());
    const double end = platform::Clock::current().now() + std::max(0.0, seconds);
    for (;;) {
        // The earliest due job (ties by the order they were made).
        auto next = m_jobs.end();
        for (auto it = m_jobs.begin(); it != m_jobs.end(); ++it) {
            // The 1e-12 slack absorbs rounding in repeated due += interval sums. Strict < keeps
            // the first of equal due times, and the map iterates in token order, so the
            // earlier-made job wins.
            if (it->second.due <= end + 1e-12 && (next == m_jobs.end() || it->second.due < next->second.due))
                next = it;
        }
        if (next == m_jobs.end())
            break;
        const Token token = next->first;
        Job &job = next->second;
        if (clock && job.due > clock->now())
            clock->setNow(job.due);
        if (job.hadOwner && !job.owner) {
            m_jobs.erase(next);
            continue;
        }
        // work is copied before the job is erased or rescheduled, since erasing destroys it. The
        // work may add or cancel jobs, which is why every pass rescans the map from scratch
        // instead of keeping iterators.
        std::function<void()> work = job.work;
        if (job.interval >= 0)
            job.due += job.interval;
        else
            m_jobs.erase(next);
        work();
        (void)token;
    }
    if (clock && clock->now() < end)
        clock->setNow(end);
}

} // namespace vyr
