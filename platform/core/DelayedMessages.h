#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_set>

namespace platform {

class Clock;
class ManualClock;
class ManualEventTurn;

// Delayed messages: work to run later on the main run loop, addressed to a
// target that may die meanwhile.
//
//   platform::perform(this, QStringLiteral("reloadData"), QVariant::fromValue(requester), 0.4,
//                     [this] { reloadData(); });
//   platform::cancelPrevious(this, QStringLiteral("reloadData"), QVariant::fromValue(requester));
//
// Arguments compare by QVariant equality; an object argument is its address,
// QVariant::fromValue(static_cast<const void *>(object)).
//
// The action may capture the target by raw pointer: a message whose target
// has died is dropped, never run. Other objects it touches (the requester
// above) it holds weakly (QPointer, weak_ptr) and checks. A delay of 0 (or less) runs at the next turn
// of the run loop, never inside the caller. Messages run one per turn, ordered
// by due time and then by the order they were scheduled.

// The lifetime of a plain C++ object that receives delayed messages: keep one
// as a member and name it with the object's address as the target. When the
// member goes, the object's pending messages go with it. A copied object gets a
// lifetime of its own.
class Lifetime {
public:
    Lifetime() : m_token(std::make_shared<char>(0)) {}
    Lifetime(const Lifetime &) : Lifetime() {}
    Lifetime &operator=(const Lifetime &) { return *this; }

    std::weak_ptr<const void> watch() const { return m_token; }
    // Ends the lifetime before the member goes (a destructor that tears down
    // in steps).
    void end() { m_token.reset(); }

private:
    std::shared_ptr<char> m_token;
};

// Whom a message is for. The identity (an address) keys cancelling and
// coalescing, so give the same target to perform and cancelPrevious.
class MessageTarget {
public:
    // Alive until destroyed; null is a target that is already dead.
    MessageTarget(QObject *object) : m_identity(object), m_object(object), m_kind(Kind::Object) {}
    // Alive while the object has shared owners.
    template <class T>
    MessageTarget(const std::shared_ptr<T> &object)
        : m_identity(object.get()), m_watch(std::shared_ptr<const void>(object)), m_kind(Kind::Watched)
    {
    }
    // A plain object that keeps a Lifetime member.
    MessageTarget(const void *identity, const Lifetime &lifetime)
        : m_identity(identity), m_watch(lifetime.watch()), m_kind(Kind::Watched)
    {
    }
    // No receiver: always alive (application-wide work). Identity null.
    static MessageTarget application() { return MessageTarget(); }

    const void *identity() const { return m_identity; }
    bool isAlive() const;

private:
    MessageTarget() : m_identity(nullptr), m_kind(Kind::Application) {}
    enum class Kind { Object, Watched, Application };
    const void *m_identity;
    QPointer<QObject> m_object;
    std::weak_ptr<const void> m_watch;
    Kind m_kind;
};

using MessageId = std::uint64_t;

// The queue of delayed messages and what wakes it: the Qt run loop in the
// program, a manual one in tests.
class RunLoop {
public:
    virtual ~RunLoop();
    RunLoop(const RunLoop &) = delete;
    RunLoop &operator=(const RunLoop &) = delete;

    // The installed run loop: the Qt one unless a test installed a manual one.
    static RunLoop &current();
    // nullptr puts the Qt run loop back. The caller keeps ownership.
    static void setCurrent(RunLoop *loop);

    // Runs action after delay seconds unless the target dies or the message is
    // cancelled first.
    MessageId perform(const MessageTarget &target, const QString &selector, const QVariant &argument, double delay,
                      std::function<void()> action);
    // Drops the pending messages to the target with this selector and an equal argument.
    void cancelPrevious(const MessageTarget &target, const QString &selector, const QVariant &argument = {});
    // Drops every pending message to the target.
    void cancelAll(const MessageTarget &target);
    // Drops one message or stops one repeating timer; inside its own run a
    // repeating timer is not scheduled again.
    void cancel(MessageId id);

    // Runs action every interval seconds (at least a millisecond) until
    // cancelled or the target dies. Missed firings are skipped, not bunched.
    MessageId scheduleRepeating(const MessageTarget &target, const QString &selector, double interval,
                                std::function<void()> action);

    bool isPending(MessageId id) const;
    bool hasPending(const MessageTarget &target, const QString &selector, const QVariant &argument = {}) const;
    // Messages waiting whose target is alive.
    std::size_t pendingCount() const;

    // While held, due messages wait; they run at later turns once the last
    // hold ends (see DelayedMessageHold).
    bool isHeld() const { return m_holds > 0; }

    // This loop's time in seconds; due times are measured on it.
    virtual double now() const = 0;

    // Runs, one by one, the messages due now that were waiting when it began,
    // calling afterEach after each; answers how many ran. Nothing while held.
    int runDueNow(const std::function<void()> &afterEach = {});

protected:
    RunLoop() = default;
    // The earliest due time or the hold changed: arrange to be called back.
    virtual void wake() = 0;
    // Runs the first live message due at or before `dueBy` among those
    // scheduled before `scheduledBefore`; answers whether one ran.
    bool runOneDue(double dueBy, MessageId scheduledBefore);
    bool nextDue(double *due) const;
    MessageId nextId() const { return m_nextId; }

private:
    friend class DelayedMessageHold;
    struct Entry {
        MessageTarget target;
        QString selector;
        QVariant argument;
        std::function<void()> action;
        double interval = 0; // > 0: repeating
    };
    using Key = std::pair<double, MessageId>;

    MessageId insert(double due, MessageId id, Entry entry);
    void hold() { ++m_holds; }
    void release();

    std::map<Key, Entry> m_queue;
    std::map<MessageId, double> m_dueOf;
    std::unordered_set<MessageId> m_repeatingRuns; // repeating timers running now and not cancelled
    MessageId m_nextId = 1;
    int m_holds = 0;
};

// The program's run loop: a QTimer on the main thread's event loop, armed for
// the earliest message. Time is monotonic, so clock changes do not move timers.
// Needs a QCoreApplication; without one messages wait.
class QtRunLoop final : public RunLoop {
public:
    static QtRunLoop &shared();
    double now() const override;

private:
    QtRunLoop();
    void wake() override;
    void fire();
    struct Private;
    std::unique_ptr<Private> d;
};

// Tests' run loop: installs itself and a manual clock as current while it
// lives and runs nothing until told. Each message is one event-loop turn: the
// given event turn (an undo manager's scheduler) is ended after each.
class ManualRunLoop final : public RunLoop {
public:
    // clock: the clock to drive (installed as current); nullptr uses one of
    // its own starting at 0. eventTurn may be nullptr.
    explicit ManualRunLoop(ManualClock *clock = nullptr, ManualEventTurn *eventTurn = nullptr);
    ~ManualRunLoop() override;

    ManualClock &clock() { return *m_clock; }
    void setEventTurn(ManualEventTurn *eventTurn) { m_eventTurn = eventTurn; }
    double now() const override;

    // One pass: runs the messages due now that were waiting when it began, in
    // order. Answers how many ran.
    int runDue();
    // Moves the clock forward, stopping at each due time to run what is due.
    // Throws std::runtime_error when messages keep scheduling themselves
    // without time passing.
    int advance(double seconds);

private:
    void wake() override {}
    std::unique_ptr<ManualClock> m_ownClock;
    ManualClock *m_clock;
    ManualEventTurn *m_eventTurn;
    RunLoop *m_previousLoop;
    Clock *m_previousClock;
};

// Holds delayed messages for its scope (nests): work that must let the window
// system paint, but not run deferred work, opens one around the flush.
class DelayedMessageHold {
public:
    explicit DelayedMessageHold(RunLoop &loop = RunLoop::current()) : m_loop(loop) { m_loop.hold(); }
    ~DelayedMessageHold() { m_loop.release(); }
    DelayedMessageHold(const DelayedMessageHold &) = delete;
    DelayedMessageHold &operator=(const DelayedMessageHold &) = delete;

private:
    RunLoop &m_loop;
};

// A repeating timer that stops when it goes.
class RepeatingTimer {
public:
    RepeatingTimer() = default;
    RepeatingTimer(const MessageTarget &target, const QString &selector, double interval, std::function<void()> action)
        : m_loop(&RunLoop::current()),
          m_id(m_loop->scheduleRepeating(target, selector, interval, std::move(action)))
    {
    }
    ~RepeatingTimer() { invalidate(); }
    RepeatingTimer(RepeatingTimer &&other) noexcept { *this = std::move(other); }
    RepeatingTimer &operator=(RepeatingTimer &&other) noexcept
    {
        if (this != &other) {
            invalidate();
            m_loop = other.m_loop;
            m_id = other.m_id;
            other.m_id = 0;
        }
        return *this;
    }
    void invalidate()
    {
        if (m_id && m_loop)
            m_loop->cancel(m_id);
        m_id = 0;
    }
    bool isValid() const { return m_id && m_loop && m_loop->isPending(m_id); }

private:
    RunLoop *m_loop = nullptr;
    MessageId m_id = 0;
};

// The current run loop's perform and cancelPrevious.
inline MessageId perform(const MessageTarget &target, const QString &selector, const QVariant &argument, double delay,
                         std::function<void()> action)
{
    return RunLoop::current().perform(target, selector, argument, delay, std::move(action));
}

inline void cancelPrevious(const MessageTarget &target, const QString &selector, const QVariant &argument = {})
{
    RunLoop::current().cancelPrevious(target, selector, argument);
}

} // namespace platform
