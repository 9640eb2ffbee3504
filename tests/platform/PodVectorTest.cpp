#include "platform/core/PodVector.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(PodVector, GrowsPastTheMappedSizesAndKeepsEveryValue)
{
    // Large tables move to their own mappings and are advised huge pages, which can split
    // a mapping; growing must still keep every value.
    platform::PodVector<std::uint32_t> values;
    const std::uint32_t count = 24u << 20; // 96 MB
    for (std::uint32_t i = 0; i < count; ++i)
        values.push_back(i * 7u);
    ASSERT_EQ(values.size(), count);
    for (std::uint32_t i = 0; i < count; i += 4099)
        ASSERT_EQ(values[i], i * 7u);
    EXPECT_EQ(values.back(), (count - 1) * 7u);
}
