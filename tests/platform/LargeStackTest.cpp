/*
 * Checks that callWithLargeStack runs its work on another thread with a stack deep enough for
 * heavy recursion, waits for that work to finish, passes exceptions back to the caller, and runs a
 * nested call in place. Also checks that a KeyedArchiver refuses values nested deeper than its
 * maximum depth.
 */
#include "platform/archive/KeyedArchiver.h"
#include "platform/core/LargeStack.h"

#include <QThread>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Returns n by adding one per level. The volatile array keeps each frame about 4 KB so the depth
// really uses stack.
int recurse(int n)
{
    volatile char frame[4096]; // a frame of real size, so an ordinary stack would run out
    frame[0] = static_cast<char>(n);
    return n == 0 ? frame[0] : recurse(n - 1) + 1;
}

TEST(LargeStack, RunsDeepRecursionOnAnotherThreadAndWaits)
{
    QThread *caller = QThread::currentThread();
    QThread *runner = nullptr;
    int result = 0;
    platform::callWithLargeStack([&] {
        runner = QThread::currentThread();
        result = recurse(20000); // about 80 MB of stack
    });
    // A runner thread different from the caller's shows the work moved threads, and result being
    // set here shows the call waited for it.
    EXPECT_NE(runner, caller);
    EXPECT_EQ(result, 20000);
}

TEST(LargeStack, RethrowsWhatTheWorkThrowsAndNestedCallsRunInPlace)
{
    EXPECT_THROW(platform::callWithLargeStack([] { throw std::runtime_error("failed"); }), std::runtime_error);
    QThread *outer = nullptr;
    QThread *inner = nullptr;
    platform::callWithLargeStack([&] {
        outer = QThread::currentThread();
        platform::callWithLargeStack([&] { inner = QThread::currentThread(); });
    });
    // The nested call made from inside the large-stack thread is expected to run on that same
    // thread.
    EXPECT_EQ(outer, inner);
}

TEST(KeyedArchiverDepth, ValuesNestedBeyondTheLimitAreRefused)
{
    QVariant nested = QString("leaf");
    // Twenty list wrappers around the leaf give a nesting deeper than 10 and shallower than 30.
    for (int i = 0; i < 20; ++i)
        nested = QVariantList{nested};
    platform::KeyedArchiver shallow;
    shallow.setMaximumDepth(10);
    EXPECT_THROW(shallow.encodeObjectForKey(nested, "root"), platform::KeyedArchiveException);
    platform::KeyedArchiver deep;
    deep.setMaximumDepth(30);
    deep.encodeObjectForKey(nested, "root");
    EXPECT_FALSE(deep.encodedData().isEmpty());
}

} // namespace
