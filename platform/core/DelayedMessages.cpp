/*
 * Keeps the queue of delayed messages shared by the Qt and the manual run loops. m_queue orders
 * entries by due time, then id; m_dueOf maps each id back to its key so cancel finds it, and
 * m_repeatingRuns marks repeating timers whose action is running and so is out of the queue.
 * Scheduling and cancelling call wake: the Qt loop arms one single-shot timer for the earliest
 * entry, the manual loop ignores it. A turn runs at most one message through runOneDue.
 */
#include "platform/core/DelayedMessages.h"

#include "platform/core/Clock.h"
#include "platform/core/Exception.h"
#include "platform/undo/UndoManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cmath>
#include <stdexcept>

namespace platform {

// An Object target dies when its QObject is destroyed (the QPointer goes null); a Watched one dies
// when its last shared owner or its Lifetime token goes.
bool MessageTarget::isAlive() const
{
    switch (m_kind) {
    case Kind::Object:
        return !m_object.isNull();
    case Kind::Watched:
        return !m_watch.expired();
    case Kind::Application:
        return true;
    }
    return false;
}

namespace {
RunLoop *g_installed = nullptr;

bool sameMessage(const MessageTarget &a, const QString &selectorA, const QVariant &argumentA, const MessageTarget &b,
                 const QString &selectorB, const QVariant &argumentB)
{
    // Targets compare by address only; arguments by QVariant equality.
    return a.identity() == b.identity() && selectorA == selectorB && argumentA == argumentB;
}
} // namespace

RunLoop::~RunLoop() = default;

RunLoop &RunLoop::current()
{
    return g_installed ? *g_installed : QtRunLoop::shared();
}

void RunLoop::setCurrent(RunLoop *loop)
{
    g_installed = loop;
}

MessageId RunLoop::insert(double due, MessageId id, Entry entry)
{
    // Ids only grow, so messages with equal due times run in the order they were scheduled.
    m_queue.emplace(Key{due, id}, std::move(entry));
    m_dueOf[id] = due;
    return id;
}

MessageId RunLoop::perform(const MessageTarget &target, const QString &selector, const QVariant &argument,
                           double delay, std::function<void()> action)
{
    // NaN and negative delays mean "as soon as possible", which is still a later turn.
    const double wait = delay > 0 ? delay : 0;
    // At now() 10.0 a delay of 0.4 gives the key (10.4, id).
    const MessageId id = insert(now() + wait, m_nextId++, Entry{target, selector, argument, std::move(action), 0});
    wake();
    return id;
}

MessageId RunLoop::scheduleRepeating(const MessageTarget &target, const QString &selector, double interval,
                                     std::function<void()> action)
{
    // A zero interval would fire at every turn and starve everything else.
    const double every = interval >= 0.001 ? interval : 0.001;
    const MessageId id = insert(now() + every, m_nextId++, Entry{target, selector, {}, std::move(action), every});
    wake();
    return id;
}

// m_repeatingRuns is left alone, so a matching repeating timer whose action is running now is
// still put back afterwards.
void RunLoop::cancelPrevious(const MessageTarget &target, const QString &selector, const QVariant &argument)
{
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        const Entry &e = it->second;
        if (sameMessage(e.target, e.selector, e.argument, target, selector, argument)) {
            m_dueOf.erase(it->first.second);
            it = m_queue.erase(it);
        } else {
            ++it;
        }
    }
    wake();
}

void RunLoop::cancelAll(const MessageTarget &target)
{
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        if (it->second.target.identity() == target.identity()) {
            m_dueOf.erase(it->first.second);
            // Also ends a repeating timer of this target running now, so Finish does not put it
            // back.
            m_repeatingRuns.erase(it->first.second);
            it = m_queue.erase(it);
        } else {
            ++it;
        }
    }
    wake();
}

void RunLoop::cancel(MessageId id)
{
    // Erased first: a repeating timer whose action is running is out of the queue, and this alone
    // stops it from being put back.
    m_repeatingRuns.erase(id);
    auto due = m_dueOf.find(id);
    if (due == m_dueOf.end())
        return;
    m_queue.erase(Key{due->second, id});
    m_dueOf.erase(due);
    wake();
}

bool RunLoop::isPending(MessageId id) const
{
    if (m_repeatingRuns.count(id))
        return true;
    auto due = m_dueOf.find(id);
    if (due == m_dueOf.end())
        return false;
    auto it = m_queue.find(Key{due->second, id});
    // A message to a dead target stays queued until runOneDue drops it, but counts as not pending.
    return it != m_queue.end() && it->second.target.isAlive();
}

bool RunLoop::hasPending(const MessageTarget &target, const QString &selector, const QVariant &argument) const
{
    for (const auto &[key, e] : m_queue) {
        if (e.target.isAlive() && sameMessage(e.target, e.selector, e.argument, target, selector, argument))
            return true;
    }
    return false;
}

std::size_t RunLoop::pendingCount() const
{
    std::size_t count = 0;
    for (const auto &[key, e] : m_queue)
        count += e.target.isAlive() ? 1 : 0;
    return count;
}

bool RunLoop::nextDue(double *due) const
{
    if (m_queue.empty())
        return false;
    *due = m_queue.begin()->first.first;
    return true;
}

void RunLoop::release()
{
    // Only the last release wakes; the waiting messages then run at later turns.
    if (--m_holds == 0)
        wake();
}

bool RunLoop::runOneDue(double dueBy, MessageId scheduledBefore)
{
    if (isHeld())
        return false;
    for (auto it = m_queue.begin(); it != m_queue.end() && it->first.first <= dueBy;) {
        const MessageId id = it->first.second;
        if (!it->second.target.isAlive()) {
            // Its receiver is gone: drop it without running.
            m_dueOf.erase(id);
            it = m_queue.erase(it);
            continue;
        }
        // Skipped, not run: one pass never runs what the pass itself scheduled.
        if (id >= scheduledBefore) {
            ++it;
            continue;
        }
        const double due = it->first.first;
        // Moved out and erased before the action runs, so the action can schedule or cancel
        // messages without touching this entry.
        Entry entry = std::move(it->second);
        m_queue.erase(it);
        m_dueOf.erase(id);
        if (entry.interval <= 0) {
            runHandlingUncaughtExceptions(entry.action, entry.selector);
            return true;
        }
        m_repeatingRuns.insert(id);
        // Finish puts the timer back from its destructor, so also when an exception propagates out
        // of the action.
        struct Finish {
            RunLoop *loop;
            MessageId id;
            double due;
            Entry *entry;
            ~Finish()
            {
                // Cancelled while it ran, or its target died: done.
                if (!loop->m_repeatingRuns.erase(id) || !entry->target.isAlive())
                    return;
                // Keeps to the original grid and skips missed firings: due 10.0, interval 1.0, now
                // 12.5 gives 11.0, then ceil(1.5) = 2 intervals more, 13.0.
                double next = due + entry->interval;
                const double t = loop->now();
                if (next <= t)
                    next += std::ceil((t - next) / entry->interval + 1e-9) * entry->interval;
                if (next <= t)
                    next = t + entry->interval;
                // The same id again, so a RepeatingTimer holding it stays valid.
                loop->insert(next, id, std::move(*entry));
            }
        } finish{this, id, due, &entry};
        runHandlingUncaughtExceptions(entry.action, entry.selector);
        return true;
    }
    return false;
}

// The Qt run loop.

struct QtRunLoop::Private {
    QElapsedTimer elapsed;
    // A QPointer: it goes null if the application deletes the timer, and wake then makes a new
    // one.
    QPointer<QTimer> timer;
};

QtRunLoop &QtRunLoop::shared()
{
    static QtRunLoop loop;
    return loop;
}

QtRunLoop::QtRunLoop() : d(std::make_unique<Private>())
{
    d->elapsed.start();
}

double QtRunLoop::now() const
{
    // Seconds since the shared loop was made, unaffected by changes to the wall clock.
    return double(d->elapsed.nsecsElapsed()) / 1e9;
}

int RunLoop::runDueNow(const std::function<void()> &afterEach)
{
    const MessageId before = nextId();
    int ran = 0;
    // Whole milliseconds, as the timer counts: due within one is due.
    while (runOneDue(now() + 0.001, before)) {
        ++ran;
        if (afterEach)
            afterEach();
    }
    // Neither runOneDue nor a repeating timer's reinsert wakes, so the timer is re-armed here.
    if (ran)
        wake();
    return ran;
}

void QtRunLoop::wake()
{
    if (!d->timer) {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        // A child of the application, so it goes with it.
        d->timer = new QTimer(app);
        d->timer->setSingleShot(true);
        d->timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(d->timer, &QTimer::timeout, d->timer, [this] { fire(); });
    }
    double due = 0;
    // Held or empty: the timer stops, and release wakes it again.
    if (isHeld() || !nextDue(&due)) {
        d->timer->stop();
        return;
    }
    const double wait = due - now();
    // Rounded up so it never fires early: 0.4 ms gives 1 ms; capped at 2e9 ms to fit an int. Past
    // due: 0 ms, the next turn.
    d->timer->start(wait > 0 ? int(std::min(std::ceil(wait * 1000.0), 2.0e9)) : 0);
}

void QtRunLoop::fire()
{
    // One message per turn, so each is its own event (and its own undo group).
    // Timers are in whole milliseconds: a message due within one counts as due.
    struct Rearm {
        QtRunLoop *loop;
        ~Rearm() { loop->wake(); }
    } rearm{this};
    // Bounded by nextId(), so what this message schedules waits for a later turn; Rearm re-arms
    // the timer even when runOneDue throws.
    runOneDue(now() + 0.001, nextId());
}

// The manual run loop.

ManualRunLoop::ManualRunLoop(ManualClock *clock, ManualEventTurn *eventTurn)
    : m_ownClock(clock ? nullptr : std::make_unique<ManualClock>()), m_clock(clock ? clock : m_ownClock.get()),
      m_eventTurn(eventTurn), m_previousLoop(&RunLoop::current()), m_previousClock(&Clock::current())
{
    RunLoop::setCurrent(this);
    Clock::setCurrent(m_clock);
}

ManualRunLoop::~ManualRunLoop()
{
    // The shared Qt loop is put back as nullptr, the default, rather than installed by address.
    RunLoop::setCurrent(m_previousLoop == &QtRunLoop::shared() ? nullptr : m_previousLoop);
    Clock::setCurrent(m_previousClock);
}

double ManualRunLoop::now() const
{
    return m_clock->now();
}

int ManualRunLoop::runDue()
{
    const MessageId before = nextId();
    int ran = 0;
    // No millisecond of slack here: only messages due at or before the manual clock's now run.
    while (runOneDue(now(), before)) {
        ++ran;
        if (m_eventTurn)
            m_eventTurn->endTurn();
    }
    return ran;
}

int ManualRunLoop::advance(double seconds)
{
    // Zero, negative or NaN seconds move nothing but still run what is due now.
    const double end = now() + (seconds > 0 ? seconds : 0);
    int ran = 0;
    for (int turns = 0;; ++turns) {
        double due = 0;
        if (isHeld() || !nextDue(&due) || due > end)
            break;
        // More than 100000 passes without reaching end throw.
        if (turns > 100000)
            throw std::runtime_error("delayed messages keep scheduling themselves without time passing");
        // The clock jumps forward to each due time, never backward.
        if (due > now())
            m_clock->setNow(due);
        ran += runDue();
    }
    // The clock ends at end even when nothing was due.
    if (end > now())
        m_clock->setNow(end);
    return ran;
}

} // namespace platform
