#include "platform/text/StringSearch.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(StringSearch, OptionsAndRanges)
{
    const QString text = QStringLiteral("Abc abc ABC");
    const struct {
        const char *name;
        QString target;
        unsigned options;
        Range range;
        Range expected;
    } cases[] = {
        {"first", "abc", 0, Range(0, 11), Range(4, 3)},
        {"case-insensitive", "abc", CaseInsensitiveSearch, Range(0, 11), Range(0, 3)},
        {"backwards", "abc", BackwardsSearch | CaseInsensitiveSearch, Range(0, 11), Range(8, 3)},
        {"inside the range only", "abc", CaseInsensitiveSearch, Range(1, 9), Range(4, 3)},
        {"backwards inside the range", "abc", BackwardsSearch | CaseInsensitiveSearch, Range(0, 10), Range(4, 3)},
        {"anchored at the start", "abc", AnchoredSearch, Range(0, 11), Range()},
        {"anchored backwards at the end", "ABC", AnchoredSearch | BackwardsSearch, Range(0, 11), Range(8, 3)},
        {"not there", "abd", 0, Range(0, 11), Range()},
        {"empty target", "", 0, Range(0, 11), Range()},
        {"target longer than the range", "abc abc", 0, Range(4, 5), Range()},
        {"range past the end is clipped", "ABC", 0, Range(6, 100), Range(8, 3)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rangeOfString(text, c.target, c.options, c.range), c.expected) << c.name;
}
