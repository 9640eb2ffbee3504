/*
 * Checks small core pieces: the Range sentinel and its half-open end, nested log captures, parsing
 * of strings files with comments and escapes, localized lookup falling back to the given value or
 * the key, and a clock that a manual one replaces until it is removed.
 */
#include "platform/core/Bundle.h"
#include "platform/core/Log.h"
#include "platform/core/Range.h"

#include <gtest/gtest.h>

TEST(Range, NotFoundIsTheLargestSignedInteger)
{
    EXPECT_EQ(platform::NotFound, INT64_MAX);
    platform::Range empty;
    // A default Range has the NotFound location and zero length.
    EXPECT_TRUE(empty.isNotFound());
    EXPECT_EQ(empty.length, 0);
    platform::Range r(3, 4);
    EXPECT_EQ(r.end(), 7);
    EXPECT_TRUE(r.contains(3));
    // end is exclusive: Range(3,4) holds 3 through 6.
    EXPECT_FALSE(r.contains(7));
}

TEST(Log, CaptureCollectsMessagesAndNests)
{
    platform::LogCapture outer;
    platform::log("one");
    {
        // Messages go to the innermost capture only, so the outer one never sees "two".
        platform::LogCapture inner;
        platform::log("two");
        EXPECT_EQ(inner.messages(), QStringList({"two"}));
    }
    platform::log("three");
    EXPECT_EQ(outer.messages(), QStringList({"one", "three"}));
}

TEST(Bundle, ParsesStringsFiles)
{
    const auto table = platform::Bundle::parseStrings(QStringLiteral(
        "/* comment */\n\"a\" = \"Alpha\";\n// line comment\n\"b\"=\"with \\\"quote\\\" and \\n newline\";\n"
        "\"u\" = \"\\U00e9\";\n\"lonely\";\n"));
    EXPECT_EQ(table.value("a"), "Alpha");
    EXPECT_EQ(table.value("b"), "with \"quote\" and \n newline");
    EXPECT_EQ(table.value("u"), QString(QChar(0xe9)));
    // An entry with no value maps the key to itself.
    EXPECT_EQ(table.value("lonely"), "lonely");
}

TEST(Bundle, MissingKeyAnswersTheValueElseTheKey)
{
    platform::Bundle::overrideTable({}, {{"known", "Known"}});
    EXPECT_EQ(platform::Bundle::localizedString("known"), "Known");
    // A missing key answers itself unless a fallback value is given.
    EXPECT_EQ(platform::Bundle::localizedString("unknown"), "unknown");
    EXPECT_EQ(platform::Bundle::localizedString("unknown", "fallback"), "fallback");
    // Dropping the override keeps it from reaching later tests.
    platform::Bundle::clearOverrides();
}

#include "platform/core/Clock.h"

TEST(Clock, ManualClockReplacesTheSystemClockUntilRemoved)
{
    const double before = platform::Clock::current().now();
    EXPECT_GT(before, 8.0e8); // some time after 2026
    platform::ManualClock manual(100.0);
    platform::Clock::setCurrent(&manual);
    manual.advance(0.25);
    EXPECT_DOUBLE_EQ(platform::Clock::current().now(), 100.25);
    // Passing nullptr puts the system clock back, so time reads no earlier than before.
    platform::Clock::setCurrent(nullptr);
    EXPECT_GE(platform::Clock::current().now(), before);
}
