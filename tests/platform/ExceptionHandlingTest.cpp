/*
 * Tests how failures are described, filtered, reported and recorded across process deaths.
 * describeException turns a caught exception_ptr into an ExceptionInfo with name, reason and a
 * stack trace. ExceptionHandler::handle passes an ExceptionInfo to its delegate or undelegated
 * reporter only when the kind's bit is in the mask. The fatal signal handlers write a marker file
 * into a crash folder; leftMarkers, readMarker and parseMarker read such markers back. The death
 * tests run their child in threadsafe style and then inspect, from the parent, the files the child
 * left behind. Clock::setCurrent and instance::setFolder change global state, so each test that
 * sets them resets them before it ends.
 */
#include "platform/core/ExceptionHandling.h"
#include "platform/core/Clock.h"
#include "platform/core/Instance.h"
#include "platform/core/Log.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "tests/support/DeathTestFolder.h"
#include "tests/support/FifoWatchdog.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <new>
#include <thread>
#include <vector>

using platform::ExceptionHandler;
using platform::ExceptionInfo;

// Outside an anonymous namespace: exported, so frames name them.
namespace exceptiontest {

// Kept out of line so the thrower has its own frame for the stack trace to name.
[[noreturn]] __attribute__((noinline)) void raiseNamedFailure()
{
    throw platform::Exception(QStringLiteral("QNException"), QStringLiteral("named failure"));
}

[[noreturn]] __attribute__((noinline)) void raiseStandardFailure()
{
    throw std::out_of_range("index 7");
}

// The +1 after the recursive call stops it from being a tail call, so each level leaves a frame on
// the stack.
__attribute__((noinline)) int raiseAtDepth(int depth)
{
    if (depth == 0)
        throw platform::Exception(QStringLiteral("Deep"), QStringLiteral("bottom"));
    return raiseAtDepth(depth - 1) + 1;
}

} // namespace exceptiontest

using namespace exceptiontest;


namespace {

// Returns an empty ExceptionInfo when raise does not throw.
ExceptionInfo describeThrown(const std::function<void()> &raise)
{
    try {
        raise();
    } catch (...) {
        return platform::describeException(std::current_exception());
    }
    return {};
}

// Records the name and mask of every exception it is asked about, runs the optional inside hook so
// a test can throw from within the report, then returns answer.
struct RecordingDelegate : ExceptionHandler::Delegate {
    bool answer = true;
    std::function<void()> inside;
    std::vector<std::pair<QString, unsigned>> seen;
    bool shouldHandleExceptionMask(ExceptionHandler &, const ExceptionInfo &exception, unsigned mask) override
    {
        seen.emplace_back(exception.name, mask);
        if (inside)
            inside();
        return answer;
    }
};

} // namespace

TEST(DescribeException, NamesReasonsAndWhereTheStackWasTaken)
{
    // Throws on a worker thread, keeps the exception_ptr, and rethrows it on the calling thread
    // after join, so the exception is caught on a different thread from the one it was thrown on.
    const auto onAnotherThread = [](std::function<void()> raise) {
        return [raise] {
            std::exception_ptr caught;
            std::thread([&] {
                try {
                    raise();
                } catch (...) {
                    caught = std::current_exception();
                }
            }).join();
            std::rethrow_exception(caught);
        };
    };
    struct Case {
        const char *label;
        std::function<void()> raise;
        QString name;
        QString reason;
        const char *firstFrame; // null: the catch site's stack
    };
    const Case cases[] = {
        {"our own", [] { raiseNamedFailure(); }, "QNException", "named failure", "raiseNamedFailure"},
        {"a standard one", [] { raiseStandardFailure(); }, "std::out_of_range", "index 7", "raiseStandardFailure"},
        {"a standard one without a message", [] { throw std::bad_alloc(); }, "std::bad_alloc", "std::bad_alloc", ""},
        {"anything else", [] { throw 42; }, "UnknownException", QString(), nullptr},
        {"our own from another thread", onAnotherThread([] { raiseNamedFailure(); }), "QNException", "named failure",
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const ExceptionInfo info = describeThrown(c.raise);
        EXPECT_EQ(info.name, c.name);
        EXPECT_EQ(info.reason, c.reason);
        const QString stack = info.stackTrace();
        ASSERT_FALSE(stack.isEmpty());
        // The stack begins with the catch-site note exactly when no throw-site stack is expected,
        // as for the int and for the exception thrown on another thread.
        EXPECT_EQ(stack.startsWith(QLatin1String("(where the exception was caught")), c.firstFrame == nullptr)
            << stack.toStdString();
        // firstFrame skips the parenthesised catch-site note and returns a real frame.
        EXPECT_FALSE(info.firstFrame().startsWith(QLatin1Char('('))) << info.firstFrame().toStdString();
        if (c.firstFrame) {
            EXPECT_TRUE(info.firstFrame().contains(QLatin1String(c.firstFrame))) << info.firstFrame().toStdString();
        }
    }
}

TEST(DescribeException, ADeepStackKeepsItsInnermostSixtyFourFrames)
{
    // 10000 levels of recursion far exceed MaxFrames, so the trace is cut down to the innermost
    // frames, and both its first and last lines are still raiseAtDepth.
    const ExceptionInfo info = describeThrown([] { raiseAtDepth(10000); });
    const QStringList frames = info.stackTrace().split(QLatin1Char('\n'));
    EXPECT_EQ(frames.size(), platform::StackFrames::MaxFrames);
    EXPECT_TRUE(frames.first().contains(QLatin1String("raiseAtDepth"))) << info.stackTrace().left(600).toStdString();
    EXPECT_TRUE(frames.last().contains(QLatin1String("raiseAtDepth"))) << frames.last().toStdString();
}

TEST(ExceptionHandlerTest, OnlyKindsInTheMaskReachTheDelegate)
{
    ExceptionHandler handler;
    RecordingDelegate delegate;
    handler.setDelegate(&delegate);
    handler.setExceptionHandlingMask(platform::HandleTopLevelExceptionMask | platform::HandleUncaughtExceptionMask);
    const ExceptionInfo info{QStringLiteral("X"), QStringLiteral("r"), {}};
    EXPECT_TRUE(handler.handle(info, platform::HandleTopLevelExceptionMask));
    // Other is not in the mask, so the delegate is never asked: four calls leave three entries in
    // seen.
    EXPECT_FALSE(handler.handle(info, platform::HandleOtherExceptionMask));
    EXPECT_TRUE(handler.handle(info, platform::HandleUncaughtExceptionMask));
    delegate.answer = false;
    // When the delegate declines, handle returns false, but the request is still recorded.
    EXPECT_FALSE(handler.handle(info, platform::HandleTopLevelExceptionMask));
    const std::vector<std::pair<QString, unsigned>> expected = {
        {"X", 0x80}, {"X", 0x2}, {"X", 0x80}};
    EXPECT_EQ(delegate.seen, expected);
}

TEST(ExceptionHandlerTest, WithoutADelegateTheUndelegatedReporterWrites)
{
    ExceptionHandler handler;
    // 0x2AA has bits 1, 3, 5, 7 and 9 set, so it includes 0x80.
    handler.setExceptionHandlingMask(0x2AA);
    // With no delegate and no reporter, handle reports nothing and returns false.
    EXPECT_FALSE(handler.handle(ExceptionInfo{QStringLiteral("X"), {}, {}}, 0x80));
    QStringList written;
    handler.setUndelegatedReporter([&](const ExceptionInfo &e, unsigned mask) { written << e.name + QString::number(mask); });
    // 0x80 is 128, which gives the recorded "X128".
    EXPECT_TRUE(handler.handle(ExceptionInfo{QStringLiteral("X"), {}, {}}, 0x80));
    EXPECT_EQ(written, QStringList{QStringLiteral("X128")});
}

TEST(ExceptionHandlerTest, NothingEscapesTheHandler)
{
    ExceptionHandler handler;
    RecordingDelegate delegate;
    handler.setDelegate(&delegate);
    handler.setExceptionHandlingMask(0x2AA);
    const ExceptionInfo info{QStringLiteral("Outer"), QStringLiteral("first"), {}};
    {
        platform::LogCapture log;
        delegate.inside = [] { throw std::runtime_error("inside the reporter"); };
        // An exception thrown inside the delegate is caught, logged once with its message, and
        // makes handle return false.
        EXPECT_FALSE(handler.handle(info, 0x80));
        ASSERT_EQ(log.messages().size(), 1);
        EXPECT_TRUE(log.messages()[0].contains(QLatin1String("inside the reporter"))) << log.messages()[0].toStdString();
    }
    delegate.inside = [] { throw std::bad_alloc(); };
    // An out-of-memory failure inside the report is written to stderr as a fixed line rather than
    // to the log.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(handler.handle(info, 0x80));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Lovo: out of memory while reporting an exception; no report was made.\n");
}

// ---- Crash markers ----------------------------------------------------------------

TEST(CrashMarker, ParsesWhatTheSignalHandlerWrites)
{
    // A count of stack lines, and whether the marker reads as damaged, meaning cut short or not a
    // marker at all.
    struct Case {
        const char *label;
        QByteArray bytes;
        QString name;
        QString reason;
        int frames;
        bool damaged;
    };
    const QByteArray whole = "Lovo crash marker\ntime 1714737731\nsignal 11\naddress 0x10\nstack\n"
                             "/usr/bin/Lovo(main+0x1f)[0x5555]\n/lib/libc.so.6(+0x271ca)[0x7fff]\nend\n";
    const Case cases[] = {
        {"whole", whole, "SIGSEGV", "signal 11 (Segmentation fault) at 0x10", 2, false},
        {"cut in the stack", whole.left(whole.indexOf("/lib")), "SIGSEGV",
         "signal 11 (Segmentation fault) at 0x10 (the crash marker was incomplete)", 1, true},
        {"cut before the signal", whole.left(30), "UnknownSignal",
         "an unknown signal (the crash marker was incomplete)", 0, true},
        {"not a marker", "\x01\x02garbage", "UnknownSignal", "an unknown signal (the crash marker was incomplete)", 0,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const platform::crash::Marker marker = platform::crash::parseMarker(c.bytes, 5.0);
        EXPECT_EQ(marker.exception.name, c.name);
        EXPECT_EQ(marker.exception.reason, c.reason);
        EXPECT_EQ(marker.damaged, c.damaged);
        const QString stack = marker.exception.stackTrace();
        // The number of frames is the number of lines in the trace, or zero when the trace is
        // empty.
        EXPECT_EQ(stack.isEmpty() ? 0 : stack.count(QLatin1Char('\n')) + 1, c.frames) << stack.toStdString();
    }
    // The time is the marker's own, else the fallback.
    EXPECT_DOUBLE_EQ(platform::crash::parseMarker(whole, 5.0).date, 1714737731.0 - 978307200.0);
    // A marker with no time line falls back to the date passed in.
    EXPECT_DOUBLE_EQ(platform::crash::parseMarker("Lovo crash marker\n", 5.0).date, 5.0);
}

// Only a time that could be the crash's is taken: after the reference date, and not after
// the marker was found. Any other is replaced by the fallback.
TEST(CrashMarker, ATimeThatCannotBeTheCrashsIsNotTaken)
{
    // The clock is set to the marker's own time, which makes that moment the time the marker was
    // found.
    platform::ManualClock clock(1714737731.0 - 978307200.0);
    platform::Clock::setCurrent(&clock);
    struct Case {
        const char *time;
        double date;
    };
    const Case cases[] = {
        {"1714651331", 1714651331.0 - 978307200.0}, // a day before it was found
        {"-1000000000000000", 5.0},
        {"0", 5.0},                                 // before the reference date
        {"4102444800", 5.0},                        // in 2100
        {"9223372036854775807", 5.0},
        {"1714737731000", 5.0},                     // milliseconds
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.time);
        const QByteArray bytes = QByteArray("Lovo crash marker\ntime ") + c.time + "\nsignal 11\naddress 0x0\nstack\nend\n";
        EXPECT_DOUBLE_EQ(platform::crash::parseMarker(bytes, 5.0).date, c.date);
    }
    platform::Clock::setCurrent(nullptr);
}

// Each death test runs its body in a child process. folder() is where that child's handlers write
// and where the parent then looks for markers.
class FatalSignalTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ASSERT_TRUE(dir.isValid());
        shared = lovotest::sharedTestFolder(dir);
    }
    QString folder() const { return shared + QStringLiteral("/Crash Reports"); }
    QString shared;
    QTemporaryDir dir;
};

namespace {
// Deeper than any stack: ends only in the overflow.
__attribute__((noinline)) int overflow(int depth, volatile bool *keepGoing)
{
    // The volatile 256-byte pad, still read after the call returns, makes each frame large and
    // keeps it alive, and the volatile flag stops the compiler from treating the recursion as
    // endless.
    volatile char pad[256];
    pad[0] = char(depth);
    if (!*keepGoing)
        return 0;
    return overflow(depth + 1, keepGoing) + pad[0];
}
} // namespace

TEST_P(FatalSignalTest, ACrashLeavesAMarkerForTheNextLaunch)
{
    const int signal = GetParam();
    // The child must die by the same signal it raised, not exit normally.
    EXPECT_EXIT(
        {
            platform::crash::installFatalSignalHandlers(folder());
            std::raise(signal);
        },
        ::testing::KilledBySignal(signal), "");
    const QStringList markers = platform::crash::leftMarkers(folder());
    ASSERT_EQ(markers.size(), 1);
    const std::optional<platform::crash::Marker> marker = platform::crash::readMarker(markers[0]);
    ASSERT_TRUE(marker);
    EXPECT_FALSE(marker->damaged);
    EXPECT_TRUE(marker->exception.reason.startsWith(QStringLiteral("signal %1 (").arg(signal)))
        << marker->exception.reason.toStdString();
    // The reason begins with "signal N (" for the raised signal, and a stack is present.
    EXPECT_FALSE(marker->exception.stackTrace().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(EachFatalSignal, FatalSignalTest, ::testing::Values(SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT));

TEST_F(FatalSignalTest, AStackOverflowIsCaughtOnTheAlternateStack)
{
    // The child installs the handlers and then recurses until the stack runs out, so the handler
    // must run on a separate stack to write its marker.
    EXPECT_EXIT(
        {
            platform::crash::installFatalSignalHandlers(folder());
            volatile bool keepGoing = true;
            overflow(0, &keepGoing);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    const QStringList markers = platform::crash::leftMarkers(folder());
    ASSERT_EQ(markers.size(), 1);
    EXPECT_EQ(platform::crash::readMarker(markers[0])->exception.name, QStringLiteral("SIGSEGV"));
}

TEST_F(FatalSignalTest, RunsThatEndedWithoutACrashLeaveNoMarker)
{
    // The abort after a reported terminate, and a run that ended normally.
    EXPECT_EXIT(
        {
            platform::crash::installFatalSignalHandlers(folder());
            platform::crash::setTerminateReported();
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(
        {
            platform::crash::installFatalSignalHandlers(folder());
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(platform::crash::leftMarkers(folder()).isEmpty());
    // The crash folder holds no files at all, not just no markers.
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Files).isEmpty()) << QDir(folder()).entryList(QDir::Files).join(' ').toStdString();
}

// A marker is matched to its run by name. A name that is no run's id tells nothing, and
// whatever Instances/ holds in a run's place is never waited on: both markers are left.
TEST_F(FatalSignalTest, AMarkerWhoseRunsEntryIsAPipeIsLeftWithoutWaiting)
{
    // Each run's entry under this instances folder is made a FIFO, which a reader would block on
    // if it opened it.
    QTemporaryDir instances;
    platform::instance::setFolder(instances.path());
    ASSERT_TRUE(QDir().mkpath(folder()));
    const QStringList ids = {QStringLiteral("zz"), QStringLiteral("00000000000000e1")};
    std::vector<std::unique_ptr<lovotest::FifoWatchdog>> pipes;
    for (const QString &id : ids) {
        QFile marker(folder() + "/" + id + ".marker");
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.write("Lovo crash marker\ntime 1714737731\nsignal 11\naddress 0x0\nstack\nend\n");
        pipes.push_back(std::make_unique<lovotest::FifoWatchdog>(instances.filePath(id)));
        ASSERT_TRUE(pipes.back()->made());
    }
    EXPECT_EQ(platform::crash::leftMarkers(folder()).size(), 2);
    for (const auto &pipe : pipes)
        EXPECT_FALSE(pipe->fired()) << "the launch waited on a pipe";
    platform::instance::setFolder({});
}

// A run's marker is made where nothing was: a link at its name is never followed.
TEST_F(FatalSignalTest, AMarkerIsNeverWrittenThroughALink)
{
    // A file outside the crash folder whose contents must survive the crash untouched.
    const QString victim = shared + QStringLiteral("/victim");
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the user's own bytes");
    }
    EXPECT_EXIT(
        {
            QDir().mkpath(folder());
            QFile::link(victim, folder() + "/" + platform::instance::currentId() + ".marker");
            platform::crash::installFatalSignalHandlers(folder());
            std::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The victim's bytes are unchanged, so the marker was not written through the link.
    EXPECT_EQ(file.readAll(), "the user's own bytes");
}

TEST_F(FatalSignalTest, TerminateReportsTheExceptionInFlightThenAborts)
{
    // The child reports by writing to a file, since the parent can only see what the child leaves
    // on disk.
    const QString reportFile = shared + QStringLiteral("/report");
    const auto child = [&](bool withException) {
        auto &handler = ExceptionHandler::defaultExceptionHandler();
        handler.setExceptionHandlingMask(platform::HandleUncaughtExceptionMask);
        handler.setUndelegatedReporter([&](const ExceptionInfo &e, unsigned mask) {
            QFile file(reportFile);
            if (file.open(QIODevice::WriteOnly))
                file.write((e.name + QLatin1Char('|') + e.reason + QLatin1Char('|') + QString::number(mask)).toUtf8());
        });
        // The reporter is set before the terminate handler is installed, so a terminate is
        // reported through it under the uncaught mask 2.
        ExceptionHandler::installTerminateHandler();
        if (!withException)
            std::terminate();
        try {
            raiseNamedFailure();
        } catch (...) {
            // Terminating inside the catch leaves an exception in flight, and the handler reports
            // that exception's name and reason.
            std::terminate();
        }
    };
    const auto reported = [&] {
        QFile file(reportFile);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    EXPECT_EXIT(child(true), ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EQ(reported(), QStringLiteral("QNException|named failure|2"));
    EXPECT_EXIT(child(false), ::testing::KilledBySignal(SIGABRT), "");
    // Without an active exception, the report uses the name std::terminate and a fixed reason.
    EXPECT_EQ(reported(), QStringLiteral("std::terminate|terminate called without an active exception|2"));
}
