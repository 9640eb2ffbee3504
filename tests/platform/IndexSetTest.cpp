/*
 * Checks IndexSet, which holds non-negative indexes as sorted, merged ranges, against a std::set
 * model. After each of thousands of random range adds and removes it compares the ranges, the
 * count, iteration, construction from loose indexes and every lookup. A second test covers the
 * empty set, a negative index, one huge range split in two, containment and both enumeration
 * orders.
 */
#include "platform/core/IndexSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

using platform::IndexSet;
using platform::NotFound;
using platform::Range;

namespace {

// Builds the merged ranges a set should hold. An index that follows straight on from the last
// range's end lengthens that range, and any other index starts a range of one, so {1,2,3,7} gives
// (1,3) and (7,1).
std::vector<Range> rangesOf(const std::set<std::int64_t> &model)
{
    std::vector<Range> ranges;
    for (std::int64_t i : model) {
        if (!ranges.empty() && ranges.back().end() == i)
            ++ranges.back().length;
        else
            ranges.emplace_back(i, 1);
    }
    return ranges;
}

// Random adds and removes of ranges against a plain set: the ranges stay
// sorted, disjoint and merged, and every query agrees with the set.
TEST(IndexSet, AgreesWithAPlainSet)
{
    std::mt19937 random(7);
    IndexSet set;
    std::set<std::int64_t> model;
    for (int step = 0; step < 3000; ++step) {
        const std::int64_t location = std::uniform_int_distribution<std::int64_t>(-3, 120)(random);
        const std::int64_t length = std::uniform_int_distribution<std::int64_t>(0, 9)(random);
        // Adds come out two times in three, so the set grows instead of staying near empty.
        const bool add = std::uniform_int_distribution<int>(0, 2)(random) > 0;
        if (add) {
            set.addIndexesInRange(Range(location, length));
            // Only non-negative indexes go into the model, so an add at -3 of length 5 counts only
            // 0 and 1. Removes need no clamp because the model never holds a negative.
            for (std::int64_t i = std::max<std::int64_t>(location, 0); i < location + length; ++i)
                model.insert(i);
        } else {
            set.removeIndexesInRange(Range(location, length));
            for (std::int64_t i = location; i < location + length; ++i)
                model.erase(i);
        }
        ASSERT_EQ(set.ranges(), rangesOf(model)) << "step " << step;
        ASSERT_EQ(set.count(), std::int64_t(model.size()));
        // Walked index by index across the ranges, and made again from the indexes
        // in any order, with repeats.
        ASSERT_EQ(std::vector<std::int64_t>(set.begin(), set.end()), std::vector<std::int64_t>(model.begin(), model.end()));
        std::vector<std::int64_t> shuffled(model.begin(), model.end());
        // Each index appears twice before the shuffle, so construction must take repeats in any
        // order.
        shuffled.insert(shuffled.end(), model.begin(), model.end());
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        ASSERT_EQ(IndexSet(shuffled.begin(), shuffled.end()), set);
        const std::int64_t probe = std::uniform_int_distribution<std::int64_t>(-2, 130)(random);
        ASSERT_EQ(set.containsIndex(probe), model.count(probe) == 1);
        auto below = model.upper_bound(probe);
        // A negative probe has nothing at or below it and must give NotFound.
        ASSERT_EQ(set.indexLessThanOrEqualToIndex(probe),
                  below == model.begin() || probe < 0 ? NotFound : *std::prev(below));
        // A negative probe searches upward from 0.
        auto above = model.lower_bound(std::max<std::int64_t>(probe, 0));
        ASSERT_EQ(set.indexGreaterThanOrEqualToIndex(probe), above == model.end() ? NotFound : *above);
        std::int64_t inRange = 0;
        for (std::int64_t i = probe; i < probe + 10; ++i)
            inRange += model.count(i);
        ASSERT_EQ(set.countOfIndexesInRange(Range(probe, 10)), inRange);
    }
}

TEST(IndexSet, EdgesAndEnumeration)
{
    IndexSet empty;
    EXPECT_EQ(empty.firstIndex(), NotFound);
    EXPECT_EQ(empty.lastIndex(), NotFound);
    EXPECT_TRUE(empty.containsIndexes(IndexSet()));

    // A negative index is not added, so the set stays empty.
    IndexSet negative(-1);
    EXPECT_TRUE(negative.isEmpty());

    // A million indexes are one range.
    IndexSet all = IndexSet::indexSetWithIndexesInRange(Range(0, 1000000));
    EXPECT_EQ(all.ranges().size(), 1u);
    EXPECT_EQ(all.count(), 1000000);
    all.removeIndex(500000);
    // Removing one index in the middle splits the single range into the parts before and after it.
    EXPECT_EQ(all.ranges(), (std::vector<Range>{{0, 500000}, {500001, 499999}}));
    EXPECT_TRUE(all.containsIndexes(IndexSet::indexSetWithIndexesInRange(Range(10, 20))));
    // This range runs from 499990 to 500009 and so covers the removed index.
    EXPECT_FALSE(all.containsIndexes(IndexSet::indexSetWithIndexesInRange(Range(499990, 20))));

    IndexSet some;
    for (std::int64_t i : {9, 3, 4, 7})
        some.addIndex(i);
    std::vector<std::int64_t> up, down;
    some.enumerateIndexes([&](std::int64_t i) { return up.push_back(i), true; });
    // The reverse walk stops once the callback returns false. That happens at 4, so 4 is recorded
    // and 3 is never reached.
    some.enumerateIndexesReverse([&](std::int64_t i) { return down.push_back(i), i != 4; });
    EXPECT_EQ(up, (std::vector<std::int64_t>{3, 4, 7, 9}));
    EXPECT_EQ(down, (std::vector<std::int64_t>{9, 7, 4}));
}

} // namespace
