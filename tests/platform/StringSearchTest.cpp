/*
 * Tests rangeOfString, which finds a target inside a given range of a string and returns its
 * location and length, or an empty Range when nothing matches. A table covers the option flags
 * (case-insensitive, backwards, anchored) and the clipping of ranges. A randomised test compares
 * case-insensitive results, forwards and backwards, with Qt's indexOf and lastIndexOf over the
 * same window of text. A fixed seed makes every run draw the same cases.
 */
#include "platform/text/StringSearch.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace platform;

TEST(StringSearch, OptionsAndRanges)
{
    // "Abc abc ABC" has candidates at 0, 4 and 8, each 3 long. A case-sensitive forward search for
    // "abc" skips the "Abc" at 0 and lands on 4. Range(0, 10) cuts off the last "C", so a
    // backwards search stops at 4. Anchored forward fails because position 0 holds "Abc". Range(6,
    // 100) is clipped to the 11 characters, which leaves "ABC" found at 8.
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
    // Each case carries its name, so a failure says which row broke.
    for (const auto &c : cases)
        EXPECT_EQ(rangeOfString(text, c.target, c.options, c.range), c.expected) << c.name;
}

// Ignoring case, the search answers what Qt's own comparison answers, also for
// letters whose folding is not plain ASCII: the long s and the Kelvin sign
// fold to ASCII letters, final sigma and micro sign to Greek ones, and letters
// beyond the first plane come as surrogate pairs.
TEST(StringSearch, IgnoringCaseAgreesWithQtOnMixedScripts)
{
    const char32_t alphabet[] = {U'a', U'A', U'k', U'K', U's', U'S', U' ', U'\u017F', U'\u212A', U'\u00DF',
                                 U'\u1E9E', U'\u03C3', U'\u03C2', U'\u03A3', U'\u0130', U'\u0131', U'i',
                                 U'\u00B5', U'\u03BC', U'\u039C', U'\u00C4', U'\u00E4', U'\U00010400',
                                 U'\U00010428', U'\U0001E900', U'\U0001E922'};
    // Seed 7 makes the sequence of texts repeatable, so a failing haystack and needle come back on
    // the next run.
    QRandomGenerator random(7);
    const auto text = [&](int length) {
        QString s;
        for (int i = 0; i < length; ++i) {
            // Each pick is one code point. fromUcs4 turns those past U+FFFF into two UTF-16 units,
            // so a string's size can exceed the number of letters drawn.
            const char32_t c = alphabet[random.bounded(int(std::size(alphabet)))];
            s += QString::fromUcs4(&c, 1);
        }
        return s;
    };
    int matches = 0;
    for (int round = 0; round < 4000; ++round) {
        // Haystacks are 0 to 39 letters long and needles 1 to 4 letters long.
        const QString haystack = text(int(random.bounded(40)));
        QString needle = text(1 + int(random.bounded(4)));
        // Half the needles are taken from the text, with their case changed.
        if (round % 2 && haystack.size() > 4) {
            // Bounding by size - 2 keeps the start at least two units before the end; mid clips a
            // slice of 1 to 3 units at the end of the string.
            const auto start = qsizetype(random.bounded(int(haystack.size()) - 2));
            needle = haystack.mid(start, 1 + random.bounded(3));
            // A slice that starts on the low half or ends on the high half of a surrogate pair
            // would cut a letter in two, so that round is dropped.
            if (needle.front().isLowSurrogate() || needle.back().isHighSurrogate())
                continue;
            // Odd rounds alternate: round % 4 == 1 upper-cases the needle, round % 4 == 3
            // lower-cases it.
            needle = round % 4 == 1 ? needle.toUpper() : needle.toLower();
        }
        // from lies in [0, size] and length in [0, size - from], so the window is always inside
        // the haystack, empty windows included.
        const auto from = qsizetype(random.bounded(int(haystack.size()) + 1));
        const auto length = qsizetype(random.bounded(int(haystack.size() - from) + 1));
        const QStringView window = QStringView(haystack).mid(from, length);
        for (const bool backwards : {false, true}) {
            const qsizetype qt = backwards ? window.lastIndexOf(needle, -1, Qt::CaseInsensitive)
                                           : window.indexOf(needle, 0, Qt::CaseInsensitive);
            // Qt's index is relative to the window, so from is added to it. A needle longer than
            // the window is expected to give an empty Range whatever Qt returns.
            const Range expected = qt < 0 || needle.size() > window.size() ? Range() : Range(from + qt, needle.size());
            const unsigned options = CaseInsensitiveSearch | (backwards ? BackwardsSearch : 0);
            // ASSERT stops at the first mismatch, so the message shows a single failing case with
            // its needle, haystack and window.
            ASSERT_EQ(rangeOfString(haystack, needle, options, Range(from, length)), expected)
                << (backwards ? "backwards" : "forwards") << " for \"" << needle.toStdString() << "\" in \""
                << haystack.toStdString() << "\" from " << from << " length " << length;
            // Only hits are counted, for the check that at least 1000 of the comparisons were
            // matches.
            matches += expected.location != NotFound;
        }
    }
    // The cases must include matches, not only misses.
    EXPECT_GT(matches, 1000);
}
