#include "platform/core/BlockArena.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// Whether the block holding p is still mapped.
bool blockMapped(const void *p)
{
    const auto block = reinterpret_cast<std::uintptr_t>(p) & ~std::uintptr_t(platform::BlockArena::BlockBytes - 1);
    unsigned char pages[2];
    return mincore(reinterpret_cast<void *>(block), std::size_t(sysconf(_SC_PAGESIZE)), pages) == 0 || errno != ENOMEM;
}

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
        const void *lastBlock = objects.back().get();
        if (c.shuffled)
            std::shuffle(objects.begin(), objects.end(), std::mt19937(7));
        if (c.otherThread)
            std::thread([&] { objects.clear(); }).join();
        else
            objects.clear();
        EXPECT_EQ(alive, 1);
        EXPECT_EQ(kept->value, QStringLiteral("0"));
        EXPECT_TRUE(blockMapped(kept.get()));
        EXPECT_FALSE(blockMapped(lastBlock));
        const void *firstBlock = kept.get();
        std::weak_ptr<Counted> weak = kept;
        kept.reset();
        EXPECT_EQ(alive, 0);
        EXPECT_TRUE(blockMapped(firstBlock)) << "a weak reference still holds the control block";
        weak.reset();
        EXPECT_FALSE(blockMapped(firstBlock));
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
