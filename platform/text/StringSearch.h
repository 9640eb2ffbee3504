#pragma once

#include "platform/core/Range.h"

#include <QString>

namespace platform {

// Search options, with the numbering the platform uses.
enum StringCompareOption : unsigned {
    CaseInsensitiveSearch = 1,
    LiteralSearch = 2,
    BackwardsSearch = 4,
    AnchoredSearch = 8,
};

// The range of the first (or, backwards, the last) occurrence of target inside
// range of string; {NotFound, 0} when there is none or target is empty.
// Case-insensitive matching folds case per UTF-16 unit, so a match always has
// the target's length. Anchored matches only at the start (backwards: the end)
// of the range. An out-of-bounds range is clipped to the string.
Range rangeOfString(const QString &string, const QString &target, unsigned options, Range range);
inline Range rangeOfString(const QString &string, const QString &target, unsigned options = 0)
{
    return rangeOfString(string, target, options, Range(0, string.size()));
}

} // namespace platform
