/*
 * Tests the delayed messages: perform schedules a callback for a target, a selector and an
 * argument on RunLoop::current(), cancelPrevious drops a matching pending one, and the loop runs
 * due callbacks later, never inside the caller. Most tests create a ManualRunLoop, which installs
 * itself and its clock as current while it lives, so the free functions reach it unnamed; advance
 * moves its clock and runs what falls due, runDue runs what is due now. The last test uses the
 * shared QtRunLoop on the real Qt event loop. Undo grouping, holds and repeating timers are driven
 * through the same loop.
 */
#include "platform/core/Clock.h"
#include "platform/core/DelayedMessages.h"
#include "platform/core/NotificationCenter.h"
#include "platform/undo/UndoManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using platform::Lifetime;
using platform::ManualRunLoop;
using platform::MessageTarget;
using platform::RunLoop;

namespace {

// A plain object that receives messages through a lifetime member.
struct PlainReceiver {
    // A plain object becomes a target through this member: deleting the receiver with it makes
    // messages scheduled through target() dead, as the plain-object case below shows.
    Lifetime lifetime;
    MessageTarget target() const { return MessageTarget(this, lifetime); }
};

// The delayed reload pattern: one pending request per requester.
void requestReload(const MessageTarget &view, const QVariant &requester, std::vector<QString> *log)
{
    // Dropping the pending reload for the same view and requester first leaves at most one per
    // requester, due 0.4 seconds after the latest request.
    platform::cancelPrevious(view, QStringLiteral("reload"), requester);
    platform::perform(view, QStringLiteral("reload"), requester, 0.4,
                      [log, requester] { log->push_back(requester.toString()); });
}

} // namespace

// Trace of "a","b","a": requests at 0, 0.1 and 0.2 are due at 0.4, 0.5 and 0.6; the third cancels
// the first, so "b" runs at 0.5 before "a" at 0.6.
TEST(DelayedMessages, RequestsWithEqualArgumentsCoalesce)
{
    struct Case {
        const char *name;
        std::vector<QVariant> requests;
        std::vector<QString> runs;
    };
    // In the last case QVariant(1) and qlonglong(1) count as equal, so only one run is logged, as
    // "1".
    const std::vector<Case> cases = {
        {"one request", {QStringLiteral("a")}, {QStringLiteral("a")}},
        {"equal arguments give one run", {QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("a")},
         {QStringLiteral("a")}},
        {"different arguments give one run each", {QStringLiteral("a"), QStringLiteral("b")},
         {QStringLiteral("a"), QStringLiteral("b")}},
        // The re-request moves "a" behind "b".
        {"a repeated request runs at its latest time",
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")},
         {QStringLiteral("b"), QStringLiteral("a")}},
        {"no argument is equal to no argument", {QVariant(), QVariant()}, {QString()}},
        {"equal by value, not by kind", {QVariant(1), QVariant(qlonglong(1))}, {QStringLiteral("1")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ManualRunLoop loop;
        QObject view;
        std::vector<QString> log;
        for (const QVariant &request : c.requests) {
            requestReload(&view, request, &log);
            // Three steps of 0.1 leave the clock at 0.3, before even the first request's due time
            // of 0.4.
            loop.advance(0.1);
        }
        EXPECT_TRUE(log.empty()) << "nothing runs before its delay";
        loop.advance(1.0);
        EXPECT_EQ(log, c.runs);
        EXPECT_EQ(loop.pendingCount(), 0u);
    }
}

// A cancel must match target, selector and argument together; the other two messages still run.
TEST(DelayedMessages, CancellingTouchesOnlyTheSameTargetAndSelector)
{
    ManualRunLoop loop;
    QObject first;
    QObject second;
    std::vector<std::string> log;
    auto note = [&log](std::string what) { return [&log, what] { log.push_back(what); }; };
    platform::perform(&first, QStringLiteral("reload"), 1, 0.1, note("first reload"));
    platform::perform(&first, QStringLiteral("scroll"), 1, 0.1, note("first scroll"));
    platform::perform(&second, QStringLiteral("reload"), 1, 0.1, note("second reload"));
    platform::cancelPrevious(&first, QStringLiteral("reload"), 1);
    EXPECT_FALSE(loop.hasPending(&first, QStringLiteral("reload"), 1));
    EXPECT_TRUE(loop.hasPending(&first, QStringLiteral("scroll"), 1));
    loop.advance(0.2);
    EXPECT_EQ(log, (std::vector<std::string>{"first scroll", "second reload"}));

    // Object arguments compare by address.
    int requesterA = 0;
    int requesterB = 0;
    // Pointer arguments compare by address, so two distinct ints holding the same value 0 are
    // different requesters.
    auto argument = [](const void *object) { return QVariant::fromValue(object); };
    platform::perform(&first, QStringLiteral("reload"), argument(&requesterA), 0.1, note("for A"));
    platform::perform(&first, QStringLiteral("reload"), argument(&requesterB), 0.1, note("for B"));
    platform::cancelPrevious(&first, QStringLiteral("reload"), argument(&requesterA));
    log.clear();
    loop.advance(0.2);
    EXPECT_EQ(log, std::vector<std::string>{"for B"});

    // cancelAll drops every message of one target.
    log.clear();
    platform::perform(&first, QStringLiteral("a"), {}, 0, note("a"));
    platform::perform(&first, QStringLiteral("b"), {}, 0, note("b"));
    platform::perform(&second, QStringLiteral("a"), {}, 0, note("other"));
    // Both messages of first are dropped; runDue then runs only second's, with no time passing.
    loop.cancelAll(&first);
    loop.runDue();
    EXPECT_EQ(log, std::vector<std::string>{"other"});
}

TEST(DelayedMessages, MessagesToDeadTargetsAreDroppedNotRun)
{
    struct Case {
        const char *name;
        // Schedules a message to a fresh target and answers the call that kills it.
        std::function<std::function<void()>(bool *ran)> schedule;
    };
    const std::vector<Case> cases = {
        {"a destroyed QObject",
         [](bool *ran) -> std::function<void()> {
             // The returned function deletes view before any advance, so running this callback
             // would use freed memory.
             auto *view = new QObject;
             platform::perform(view, QStringLiteral("reload"), {}, 0.4, [view, ran] {
                 *ran = true;
                 view->setObjectName(QStringLiteral("touched")); // a dangling target would be used here
             });
             return [view] { delete view; };
         }},
        {"a shared object whose last owner let go",
         [](bool *ran) -> std::function<void()> {
             auto item = std::make_shared<std::vector<int>>(3, 7);
             std::vector<int> *raw = item.get();
             // The pending message does not keep item alive: once the last owner resets, the
             // target counts as dead.
             platform::perform(item, QStringLiteral("reload"), {}, 0.4, [raw, ran] {
                 *ran = true;
                 raw->push_back(1);
             });
             // The copy of item in this mutable closure is its last owner once the scheduling
             // lambda returns, so calling it releases the vector.
             return [item]() mutable { item.reset(); };
         }},
        {"a plain object with a lifetime member",
         [](bool *ran) -> std::function<void()> {
             auto *receiver = new PlainReceiver;
             platform::perform(receiver->target(), QStringLiteral("reload"), {}, 0.4, [receiver, ran] {
                 *ran = true;
                 receiver->lifetime.watch();
             });
             return [receiver] { delete receiver; };
         }},
        {"a repeating timer",
         [](bool *ran) -> std::function<void()> {
             auto *view = new QObject;
             RunLoop::current().scheduleRepeating(view, QStringLiteral("tick"), 0.1, [view, ran] {
                 *ran = true;
                 view->setObjectName(QStringLiteral("touched"));
             });
             return [view] { delete view; };
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ManualRunLoop loop;
        bool ran = false;
        std::function<void()> kill = c.schedule(&ran);
        // pendingCount counts only messages whose target still lives: 1 before the kill, 0 after.
        EXPECT_EQ(loop.pendingCount(), 1u);
        kill();
        EXPECT_EQ(loop.pendingCount(), 0u) << "a message to a dead target no longer counts";
        // advance answers how many messages ran; none may run for a dead target.
        EXPECT_EQ(loop.advance(2.0), 0);
        EXPECT_FALSE(ran);
    }
}

TEST(DelayedMessages, ANullQObjectTargetIsDeadAndTheApplicationTargetAlwaysLives)
{
    ManualRunLoop loop;
    bool nullRan = false;
    bool appRan = false;
    // A null QObject pointer is treated as a dead target, while the application target always
    // runs.
    platform::perform(static_cast<QObject *>(nullptr), QStringLiteral("x"), {}, 0, [&] { nullRan = true; });
    platform::perform(MessageTarget::application(), QStringLiteral("x"), {}, 0, [&] { appRan = true; });
    loop.runDue();
    EXPECT_FALSE(nullRan);
    EXPECT_TRUE(appRan);
}

TEST(DelayedMessages, NoDelayNeverRunsInsideTheCaller)
{
    ManualRunLoop loop;
    std::vector<std::string> log;
    // Zero, negative and NaN delays all mean due now, yet none may run inside perform.
    const double delays[] = {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()};
    for (double delay : delays) {
        log.clear();
        platform::perform(MessageTarget::application(), QStringLiteral("outer"), {}, delay, [&log] {
            log.push_back("outer begins");
            platform::perform(MessageTarget::application(), QStringLiteral("inner"), {}, 0,
                              [&log] { log.push_back("inner"); });
            log.push_back("outer ends");
        });
        EXPECT_TRUE(log.empty()) << "delay " << delay;
        // One pass runs what was waiting when it began; the inner message waits for the next.
        EXPECT_EQ(loop.runDue(), 1);
        EXPECT_EQ(log, (std::vector<std::string>{"outer begins", "outer ends"}));
        EXPECT_EQ(loop.runDue(), 1);
        EXPECT_EQ(log.back(), "inner");
        EXPECT_EQ(loop.clock().now(), 0.0) << "no time passes";
    }
}

TEST(DelayedMessages, RunInOrderOfDueTimeThenScheduling)
{
    ManualRunLoop loop;
    std::vector<std::pair<std::string, double>> log;
    auto note = [&](std::string what) {
        return [&log, &loop, what] { log.emplace_back(what, loop.clock().now()); };
    };
    const auto app = MessageTarget::application();
    // Due times 0.5, 0.2, 0.2 and 0; equal due times must run in the order they were scheduled.
    platform::perform(app, QStringLiteral("m"), 1, 0.5, note("late"));
    platform::perform(app, QStringLiteral("m"), 2, 0.2, note("early, first scheduled"));
    platform::perform(app, QStringLiteral("m"), 3, 0.2, note("early, second scheduled"));
    platform::perform(app, QStringLiteral("m"), 4, 0, note("now"));
    // The first advance to 0.3 runs the 0 and both 0.2 messages; the 0.5 one runs in the second
    // advance.
    EXPECT_EQ(loop.advance(0.3), 3);
    EXPECT_EQ(loop.clock().now(), 0.3);
    EXPECT_EQ(loop.advance(0.3), 1);
    const std::vector<std::pair<std::string, double>> expected = {
        {"now", 0.0}, {"early, first scheduled", 0.2}, {"early, second scheduled", 0.2}, {"late", 0.5}};
    // Each logged time equals its message's due time, so advance sets the clock to each due time
    // before running that message.
    EXPECT_EQ(log, expected) << "each message runs with the clock at its due time";
}

TEST(DelayedMessages, EachMessageIsOneEventTurnOfTheUndoManager)
{
    platform::ManualEventTurn turn;
    platform::NotificationCenter center;
    platform::UndoManager undo(&turn, &center);
    // No clock is given, but the turn is, so each message run is one event turn the undo manager
    // groups by.
    ManualRunLoop loop(nullptr, &turn);
    int value = 0;
    auto change = [&](int delta) {
        return [&, delta] {
            value += delta;
            undo.registerUndoWithTarget(&value, [&, delta] { value -= delta; });
        };
    };
    const auto app = MessageTarget::application();
    platform::perform(app, QStringLiteral("a"), {}, 0, [&] {
        change(1)();
        // Both changes of message "a" fall in one group: value reaches 13, the first undo takes
        // off 10 (to 3), the second takes off 3 (to 0).
        change(2)(); // same turn, same group
    });
    platform::perform(app, QStringLiteral("b"), {}, 0, change(10));
    loop.runDue();
    // Level 0 after runDue shows the group of the last message's turn was closed when its turn
    // ended.
    EXPECT_EQ(undo.groupingLevel(), 0) << "the last turn's group is closed";
    EXPECT_EQ(undo.undoCount(), 2u);
    undo.undo();
    EXPECT_EQ(value, 3);
    undo.undo();
    EXPECT_EQ(value, 0);
}

TEST(DelayedMessages, RepeatingTimersFireAtTheirIntervalUntilStopped)
{
    ManualRunLoop loop;
    QObject owner;
    std::vector<double> fired;
    {
        platform::RepeatingTimer timer(&owner, QStringLiteral("tick"), 1.0,
                                       [&] { fired.push_back(loop.clock().now()); });
        EXPECT_TRUE(timer.isValid());
        loop.advance(3.5);
        // Interval 1.0 over 3.5 seconds fires at 1, 2 and 3, with the clock at each due time.
        EXPECT_EQ(fired, (std::vector<double>{1.0, 2.0, 3.0}));
        // Missed firings are skipped: a clock that jumps gives one firing, then the rhythm resumes.
        loop.clock().advance(10.0);
        loop.runDue();
        EXPECT_EQ(fired.size(), 4u);
        loop.advance(1.0);
        EXPECT_EQ(fired.size(), 5u);
        EXPECT_EQ(fired.back(), 14.0);
    }
    // The timer went out of scope, so five more seconds add no firings.
    loop.advance(5.0);
    EXPECT_EQ(fired.size(), 5u) << "a timer stops when it goes";

    // Stopping from inside its own run.
    int ticks = 0;
    platform::MessageId id = 0;
    // The lambda reads id by reference when it runs, after scheduleRepeating has returned the real
    // id, so the second tick cancels its own timer.
    id = loop.scheduleRepeating(&owner, QStringLiteral("tick"), 0.5, [&] {
        if (++ticks == 2)
            loop.cancel(id);
    });
    loop.advance(5.0);
    EXPECT_EQ(ticks, 2);
    EXPECT_FALSE(loop.isPending(id));

    // A zero interval cannot starve the loop: it fires at most once per millisecond.
    ticks = 0;
    // With a zero interval limited to one firing per millisecond, 0.01 seconds allows about 10
    // ticks, hence the bounds 9 to 11.
    platform::RepeatingTimer fast(&owner, QStringLiteral("fast"), 0.0, [&] { ++ticks; });
    loop.advance(0.01);
    EXPECT_GE(ticks, 9);
    EXPECT_LE(ticks, 11);
}

TEST(DelayedMessages, HeldMessagesWaitUntilTheLastHoldEnds)
{
    ManualRunLoop loop;
    std::vector<std::string> log;
    const auto app = MessageTarget::application();
    platform::perform(app, QStringLiteral("a"), {}, 0, [&] { log.push_back("a"); });
    {
        platform::DelayedMessageHold outer;
        {
            // Holds nest: the message stays waiting until the outer hold ends too.
            platform::DelayedMessageHold inner;
            EXPECT_EQ(loop.runDue(), 0);
        }
        EXPECT_TRUE(loop.isHeld());
        // While held, advance runs nothing and returns 0, but the clock still moves to 1.0.
        EXPECT_EQ(loop.advance(1.0), 0);
        EXPECT_EQ(loop.clock().now(), 1.0) << "time passes while held";
    }
    EXPECT_TRUE(log.empty()) << "ending a hold does not run anything inside the caller";
    EXPECT_EQ(loop.runDue(), 1);
    EXPECT_EQ(log, std::vector<std::string>{"a"});
}

TEST(DelayedMessages, MessagesThatRescheduleThemselvesWithoutDelayDoNotHangTheManualLoop)
{
    ManualRunLoop loop;
    // Each run schedules a new zero-delay message calling itself, so the chain never empties.
    std::function<void()> again = [&] {
        platform::perform(MessageTarget::application(), QStringLiteral("again"), {}, 0, again);
    };
    again();
    // The link scheduled during the pass is not run by that pass.
    EXPECT_EQ(loop.runDue(), 1) << "one pass runs one link of the chain";
    // advance throws std::runtime_error here instead of looping on a chain that never lets time
    // move on.
    EXPECT_THROW(loop.advance(1.0), std::runtime_error);
    // Drops the link still pending, so no message refers to again after the test.
    loop.cancelAll(MessageTarget::application());
}

TEST(DelayedMessages, ManualLoopInstallsItselfAndItsClockWhileItLives)
{
    RunLoop *before = &RunLoop::current();
    platform::ManualClock external(500.0);
    {
        // The loop takes the external clock, so Clock::current() reads 500 and advancing the loop
        // moves that clock to 502.
        ManualRunLoop loop(&external);
        EXPECT_EQ(&RunLoop::current(), &loop);
        EXPECT_EQ(platform::Clock::current().now(), 500.0);
        loop.advance(2.0);
        EXPECT_EQ(external.now(), 502.0);
    }
    // Ending the loop restores the previous run loop and stops the external clock being current.
    EXPECT_EQ(&RunLoop::current(), before);
    EXPECT_NE(&platform::Clock::current(), &external);
}

namespace {
// Spins the real event loop until done() or a generous limit passes.
bool spinUntil(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    // The two-minute limit only ends a run that would otherwise hang; each pass waits up to 20 ms
    // for events, so the wait is not a busy spin.
    while (!done() && timer.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return done();
}
} // namespace

TEST(DelayedMessages, TheQtRunLoopRunsMessagesOnTheEventLoop)
{
    // No ManualRunLoop exists here, so the current loop must be the shared Qt one.
    ASSERT_EQ(&RunLoop::current(), &platform::QtRunLoop::shared());
    std::vector<std::string> log;
    auto *dead = new QObject;
    QObject alive;
    platform::perform(&alive, QStringLiteral("m"), {}, 0.03, [&] { log.push_back("later"); });
    platform::perform(&alive, QStringLiteral("m"), 1, 0, [&] { log.push_back("now"); });
    // dead is deleted below before the event loop runs, so this message must be dropped.
    platform::perform(dead, QStringLiteral("m"), {}, 0, [&, dead] {
        log.push_back("dead");
        dead->setObjectName(QStringLiteral("touched"));
    });
    platform::perform(&alive, QStringLiteral("cancelled"), {}, 0, [&] { log.push_back("cancelled"); });
    // With no argument given, this matches the message scheduled above with an empty argument.
    platform::cancelPrevious(&alive, QStringLiteral("cancelled"));
    delete dead;
    EXPECT_TRUE(log.empty()) << "nothing runs inside the caller";
    EXPECT_TRUE(spinUntil([&] { return log.size() >= 2; }));
    // The exact log shows "now" (delay 0) ran before "later" (0.03) and that the dead and
    // cancelled messages were dropped.
    EXPECT_EQ(log, (std::vector<std::string>{"now", "later"}));

    // Held messages run after the hold, at a later turn.
    log.clear();
    {
        platform::DelayedMessageHold hold;
        platform::perform(&alive, QStringLiteral("held"), {}, 0, [&] { log.push_back("held"); });
        // Two event loop passes under the hold still run nothing.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_TRUE(log.empty());
    }
    // Ending the hold runs nothing inside the caller; the message runs at a later event loop turn.
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(spinUntil([&] { return !log.empty(); }));

    // A repeating timer on the real loop.
    int ticks = 0;
    {
        platform::RepeatingTimer timer(&alive, QStringLiteral("tick"), 0.005, [&] { ++ticks; });
        EXPECT_TRUE(spinUntil([&] { return ticks >= 3; }));
    }
    // Once the timer is gone and every message has run, nothing stays pending on the shared loop.
    EXPECT_EQ(RunLoop::current().pendingCount(), 0u);
}
