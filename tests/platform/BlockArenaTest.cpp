#include "platform/core/BlockArena.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define LOVO_TEST_LEAKS 1
#include <sanitizer/lsan_interface.h>
#endif

namespace {

struct Counted {
    explicit Counted(int v, int &alive) : value(QString::number(v)), alive(alive) { ++alive; }
    ~Counted() { --alive; }
    QString value; // owns heap memory: the leak checker must see it from the block
    int &alive;
};

} // namespace

// Objects outlive the arena that made them, keep their values, and their block goes back
// to the system only with the last of them, whichever thread frees it and in whatever order.
TEST(BlockArena, BlocksLiveAsLongAsTheirObjectsWhateverTheOrderAndThread)
{
    struct Case {
        const char *name;
        bool otherThread;
        bool shuffled;
    } cases[] = {{"in order", false, false}, {"shuffled", false, true}, {"on another thread", true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int alive = 0;
        std::vector<std::shared_ptr<Counted>> objects;
        std::size_t blocks = 0;
        const std::size_t before = platform::BlockArena::blocksInUse();
        {
            platform::BlockArena arena;
            for (int i = 0; i < 60000; ++i) // several blocks' worth
                objects.push_back(std::allocate_shared<Counted>(platform::ArenaAllocator<Counted>(arena), i, alive));
            blocks = arena.blockCount();
        }
        ASSERT_GT(blocks, 1u);
        ASSERT_EQ(alive, 60000);
        for (int i = 0; i < 60000; i += 997)
            ASSERT_EQ(objects[std::size_t(i)]->value, QString::number(i));

        // One object of the first block kept: that block stays, every other one goes.
        std::shared_ptr<Counted> kept = objects.front();
        if (c.shuffled)
            std::shuffle(objects.begin(), objects.end(), std::mt19937(7));
        if (c.otherThread)
            std::thread([&] { objects.clear(); }).join();
        else
            objects.clear();
        EXPECT_EQ(alive, 1);
        EXPECT_EQ(kept->value, QStringLiteral("0"));
        EXPECT_EQ(platform::BlockArena::blocksInUse(), before + 1);
        std::weak_ptr<Counted> weak = kept;
        kept.reset();
        EXPECT_EQ(alive, 0);
        EXPECT_EQ(platform::BlockArena::blocksInUse(), before + 1) << "a weak reference still holds the control block";
        weak.reset();
        EXPECT_EQ(platform::BlockArena::blocksInUse(), before);
    }
}

TEST(BlockArena, RefusesWhatNoBlockHolds)
{
    platform::BlockArena arena;
    EXPECT_THROW(arena.allocate(platform::BlockArena::BlockBytes, 8), std::bad_alloc);
    EXPECT_THROW(arena.allocate(16, 3), std::bad_alloc);
    EXPECT_THROW(arena.allocate(16, 4096), std::bad_alloc);
    void *p = arena.allocate(16, 64);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
    platform::BlockArena::deallocate(p);
}

#ifdef LOVO_TEST_LEAKS
namespace {

struct Linked {
    std::shared_ptr<Linked> next;
    QString value{QStringLiteral("held from the block")};
};

constexpr std::uintptr_t Hide = 0x5a5a5a5a5a5a5a5aULL;

// Two objects of an arena holding each other, and nothing else holding them: the
// address comes back hidden, so that only the objects themselves point at their block.
[[gnu::noinline]] std::uintptr_t lostCycle()
{
    platform::BlockArena arena;
    auto a = std::allocate_shared<Linked>(platform::ArenaAllocator<Linked>(arena));
    auto b = std::allocate_shared<Linked>(platform::ArenaAllocator<Linked>(arena));
    a->next = b;
    b->next = a;
    return reinterpret_cast<std::uintptr_t>(a.get()) ^ Hide;
}

// Overwrites the stack the cycle was made on.
[[gnu::noinline]] void scrubStack()
{
    volatile char scratch[16384];
    for (char &c : const_cast<char(&)[16384]>(scratch))
        c = 0;
}

} // namespace

// A cycle of items left in a block is a leak the leak checker reports, as it would be on
// the heap: blocks must not be roots that keep whatever they point to alive.
TEST(BlockArena, ALostCycleInABlockIsReportedAsALeak)
{
    const std::uintptr_t hidden = lostCycle();
    scrubStack();
    EXPECT_NE(__lsan_do_recoverable_leak_check(), 0) << "the lost cycle went unseen";
    // Taken back, so that the program's own leak check at exit finds nothing.
    auto *a = reinterpret_cast<Linked *>(hidden ^ Hide);
    std::shared_ptr<Linked> b = std::move(a->next);
    b->next.reset();
}
#endif
