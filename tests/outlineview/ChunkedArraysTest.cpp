/*
 * Tests two growable arrays that keep their values in chunks of 1024 slots: VYRIntArray holds
 * int64 values and VYRFloatArray holds values at single precision. Adding and removing at the end
 * works like a stack. Reads by slot answer 0 for a slot in no chunk and never allocate, whereas
 * unitArrayForIndex does create the chunk for a slot. Chunks stay at fixed addresses as the array
 * grows, removing everything only resets the count, and replacing is allowed only below the count.
 */
#include "outlineview/VYRFloatArray.h"
#include "outlineview/VYRIntArray.h"

#include <gtest/gtest.h>

#include <limits>

TEST(VYRIntArray, EmptyArrayAnswersNothing)
{
    VYRIntArray a;
    EXPECT_EQ(a.count(), 0u);
    EXPECT_EQ(a.lastInt(), 0);
    EXPECT_FALSE(a.removeLastInt());
    EXPECT_EQ(a.count(), 0u);
    EXPECT_EQ(a.intAtIndex(0), 0);
    EXPECT_EQ(a.intAtIndex(-1), 0);
    EXPECT_EQ(VYRIntArray::unitArrayLength(), 1024u);
    // A negative slot has no chunk, so unitArrayForIndex answers null instead of creating one.
    EXPECT_EQ(a.unitArrayForIndex(-1), nullptr);
}

TEST(VYRIntArray, WorksAsAStack)
{
    VYRIntArray a;
    // The int64 extremes come back unchanged, so the full 64-bit range is stored.
    for (int64_t v : {int64_t(7), int64_t(-3), std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()})
        EXPECT_TRUE(a.addInt(v));
    EXPECT_EQ(a.count(), 4u);
    EXPECT_EQ(a.lastInt(), std::numeric_limits<int64_t>::min());
    EXPECT_TRUE(a.removeLastInt());
    EXPECT_EQ(a.lastInt(), std::numeric_limits<int64_t>::max());
    EXPECT_TRUE(a.removeLastInt());
    EXPECT_EQ(a.lastInt(), -3);
    EXPECT_EQ(a.intAtIndex(0), 7);
    EXPECT_EQ(a.count(), 2u);
}

TEST(VYRIntArray, SlotsFallIntoChunksOf1024)
{
    VYRIntArray a;
    // unitArrayForIndex makes chunks on demand even on an empty array: slot 1023 is in chunk 0 and
    // slot 1024 in chunk 1, which leaves two chunks.
    EXPECT_EQ(a.unitArrayForIndex(0), a.unitArrayForIndex(1023));
    EXPECT_NE(a.unitArrayForIndex(1023), a.unitArrayForIndex(1024));
    EXPECT_EQ(a.chunkCount(), 2u);

    VYRIntArray b;
    for (int64_t i = 0; i < 1024; ++i)
        b.addInt(i * 10);
    EXPECT_EQ(b.chunkCount(), 1u);
    // The 1025th value goes to slot 1024, which is slot 0 of a second chunk.
    b.addInt(99);
    EXPECT_EQ(b.chunkCount(), 2u);
    EXPECT_EQ(b.count(), 1025u);
    for (int64_t slot : {0, 1, 1023})
        EXPECT_EQ(b.intAtIndex(slot), slot * 10) << slot;
    EXPECT_EQ(b.intAtIndex(1024), 99);
    EXPECT_EQ(b.lastInt(), 99);
}

TEST(VYRIntArray, ChunksAreNeverMovedByGrowth)
{
    VYRIntArray a;
    a.addInt(1);
    // The pointer is kept across 10240 more adds, which need 11 chunks in all; growth must not
    // move or copy an existing chunk.
    VYRIntUnitArray *first = a.unitArrayForIndex(0);
    for (int i = 0; i < 10 * 1024; ++i)
        a.addInt(i);
    EXPECT_EQ(a.unitArrayForIndex(0), first);
    EXPECT_EQ(first->mArray[0], 1);
}

TEST(VYRIntArray, RemoveAllKeepsContentsForReuse)
{
    VYRIntArray a;
    a.addInt(41);
    a.addInt(42);
    // removeAllInt resets only the count, so reads past the count still see the old values in
    // chunks that already exist.
    EXPECT_TRUE(a.removeAllInt());
    EXPECT_EQ(a.count(), 0u);
    EXPECT_EQ(a.lastInt(), 0);
    EXPECT_EQ(a.intAtIndex(0), 41);
    EXPECT_EQ(a.intAtIndex(1), 42);
    a.addInt(5);
    EXPECT_EQ(a.intAtIndex(0), 5);
    EXPECT_EQ(a.lastInt(), 5);
    EXPECT_EQ(a.count(), 1u);
}

TEST(VYRIntArray, ReadFarBeyondTheCountDoesNotGrow)
{
    VYRIntArray a;
    a.addInt(3);
    // Slots 2^40 and the int64 maximum would fall in chunks 2^30 and about 9e15; a read there must
    // answer 0 without creating them.
    const int64_t far[] = {1024, 5000, int64_t(1) << 40, std::numeric_limits<int64_t>::max()};
    for (int64_t slot : far) {
        EXPECT_EQ(a.intAtIndex(slot), 0) << slot;
        EXPECT_EQ(a.chunkCount(), 1u) << slot;
        EXPECT_EQ(a.count(), 1u) << slot;
    }
    // Beyond the count but inside a chunk already made: the slot's old value.
    a.addInt(8);
    a.removeLastInt();
    // Slot 1 is past the count of 1 but inside chunk 0, so it still answers the 8 that was
    // removed.
    EXPECT_EQ(a.intAtIndex(1), 8);
}

TEST(VYRFloatArray, ValuesAreKeptAtSinglePrecision)
{
    VYRFloatArray a;
    EXPECT_TRUE(a.addFloat(0.1));
    // 0.1 stored as a float and widened back to double is exactly 0.100000001490116119384765625.
    EXPECT_EQ(a.floatAtIndex(0), 0.100000001490116119384765625);
    EXPECT_NE(a.floatAtIndex(0), 0.1);
    EXPECT_TRUE(a.replaceFloatAtIndexWithFloat(0, 1.0 / 3.0));
    EXPECT_EQ(a.floatAtIndex(0), double(float(1.0 / 3.0)));
    a.addFloat(16777217.0); // not representable in single precision
    // 16777217 is 2^24 + 1, and rounding to a float gives 2^24.
    EXPECT_EQ(a.floatAtIndex(1), 16777216.0);
    EXPECT_EQ(VYRFloatArray::unitArrayLength(), 1024u);
}

TEST(VYRFloatArray, ReplaceOnlyWithinTheCount)
{
    struct Case {
        int64_t slot;
        bool replaced;
    };
    // Slots -1 and 3 (equal to the count) are refused. Slots 1024 and 5000 lie beyond any chunk,
    // and refusing them must not create one.
    const Case cases[] = {{-1, false}, {0, true}, {2, true}, {3, false}, {1024, false}, {5000, false}};
    for (const Case &c : cases) {
        VYRFloatArray a;
        for (double v : {1.0, 2.0, 3.0})
            a.addFloat(v);
        EXPECT_EQ(a.replaceFloatAtIndexWithFloat(c.slot, 9.5), c.replaced) << c.slot;
        EXPECT_EQ(a.count(), 3u) << c.slot;
        for (int64_t i = 0; i < 3; ++i)
            EXPECT_EQ(a.floatAtIndex(i), c.replaced && i == c.slot ? 9.5 : double(i + 1)) << c.slot << "," << i;
        // Slot 3 has never been written in the existing chunk, and it is expected to read 0.
        EXPECT_EQ(a.floatAtIndex(3), 0.0) << c.slot;
        EXPECT_EQ(a.chunkCount(), 1u) << c.slot;
    }
}

TEST(VYRFloatArray, ReadFarBeyondTheCountDoesNotGrow)
{
    VYRFloatArray a;
    EXPECT_EQ(a.floatAtIndex(5000), 0.0);
    EXPECT_EQ(a.count(), 0u);
    EXPECT_EQ(a.chunkCount(), 0u);
    EXPECT_EQ(a.floatAtIndex(std::numeric_limits<int64_t>::max()), 0.0);
    EXPECT_EQ(a.floatAtIndex(-7), 0.0);
    EXPECT_EQ(a.chunkCount(), 0u);
    EXPECT_EQ(a.unitArrayForIndex(-1), nullptr);
}

// The table view fills a column by adding zeros up to the slot it wants, then
// replacing it; interleaved reads of other chunks must not confuse the remembered chunk.
TEST(VYRFloatArray, FillAndReplaceAcrossChunks)
{
    VYRFloatArray a;
    // 3089 slots fill chunks 0 to 2 and put 17 slots in chunk 3.
    const int64_t n = 3 * 1024 + 17;
    for (int64_t slot = 0; slot < n; ++slot) {
        while (a.count() <= uint64_t(slot))
            a.addFloat(0);
        ASSERT_TRUE(a.replaceFloatAtIndexWithFloat(slot, double(slot) * 0.5));
        // Each replace is followed by a read one chunk back; for example, slot 1500 in chunk 1 is
        // followed by slot 476 in chunk 0. The next replace must then find its own chunk again.
        if (slot >= 1024) {
            EXPECT_EQ(a.floatAtIndex(slot - 1024), double(slot - 1024) * 0.5);
        }
    }
    EXPECT_EQ(a.count(), uint64_t(n));
    EXPECT_EQ(a.chunkCount(), 4u);
    for (int64_t slot : {int64_t(0), int64_t(1023), int64_t(1024), int64_t(2047), int64_t(2048), n - 1})
        EXPECT_EQ(a.floatAtIndex(slot), double(slot) * 0.5) << slot;
    // Backwards, so every lookup changes chunk.
    for (int64_t slot = n - 1; slot >= 0; slot -= 1000)
        EXPECT_EQ(a.floatAtIndex(slot), double(slot) * 0.5) << slot;
    // Slots 3088, 2088, 1088 and 88 have just been read in chunks 3, 2, 1 and 0; after that, slots
    // 0 and 1023 still share one chunk.
    EXPECT_EQ(a.unitArrayForIndex(0), a.unitArrayForIndex(1023));
    EXPECT_NE(a.unitArrayForIndex(1023), a.unitArrayForIndex(1024));
}
