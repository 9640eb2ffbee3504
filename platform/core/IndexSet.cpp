/*
 * Keeps a set of indexes as a sorted vector of disjoint, non-adjacent ranges and a running count
 * of the indexes they hold. Every lookup goes through rangeNotBefore, a binary search for the
 * first range ending past an index. Adding merges the new range with every range it overlaps or
 * touches, so no two kept ranges ever meet; removing cuts ranges apart and keeps the pieces
 * outside the removed span. Each mutation adjusts m_count by the indexes it actually adds or
 * removes, so count() never has to walk the ranges.
 */
#include "platform/core/IndexSet.h"

#include <algorithm>

namespace platform {

// Going through addIndexesInRange means a negative start is trimmed and an empty range leaves the
// set empty.
IndexSet IndexSet::indexSetWithIndexesInRange(Range range)
{
    IndexSet set;
    set.addIndexesInRange(range);
    return set;
}

std::int64_t IndexSet::firstIndex() const
{
    return m_ranges.empty() ? NotFound : m_ranges.front().location;
}

std::int64_t IndexSet::lastIndex() const
{
    // A range's end is one past its last index, hence the minus one.
    return m_ranges.empty() ? NotFound : m_ranges.back().end() - 1;
}

std::vector<Range>::const_iterator IndexSet::rangeNotBefore(std::int64_t index) const
{
    // The predicate finds the first range with end greater than index: with ranges [2,5) and
    // [8,10), index 4 gives [2,5) and index 5 gives [8,10).
    return std::upper_bound(m_ranges.begin(), m_ranges.end(), index,
                            [](std::int64_t i, const Range &r) { return i < r.end(); });
}

bool IndexSet::containsIndex(std::int64_t index) const
{
    const auto it = rangeNotBefore(index);
    // The found range contains index only if it starts at or before it: index 6 finds [8,10),
    // which starts at 8, so it is absent.
    return it != m_ranges.end() && it->location <= index;
}

bool IndexSet::containsIndexes(const IndexSet &other) const
{
    for (const Range &r : other.m_ranges) {
        const auto it = rangeNotBefore(r.location);
        // Ranges never touch, so each range of other must lie within a single range of this set to
        // be contained.
        if (it == m_ranges.end() || it->location > r.location || it->end() < r.end())
            return false;
    }
    return true;
}

std::int64_t IndexSet::indexLessThanOrEqualToIndex(std::int64_t index) const
{
    if (index < 0)
        return NotFound;
    auto it = rangeNotBefore(index);
    // With [2,5) and [8,10), index 6 finds [8,10), which does not contain it; the range before
    // ends at 5, so the answer is 4, while index 1 finds the first range and gives NotFound.
    if (it != m_ranges.end() && it->location <= index)
        return index;
    if (it == m_ranges.begin())
        return NotFound;
    return std::prev(it)->end() - 1;
}

std::int64_t IndexSet::indexGreaterThanOrEqualToIndex(std::int64_t index) const
{
    const auto it = rangeNotBefore(std::max<std::int64_t>(index, 0));
    if (it == m_ranges.end())
        return NotFound;
    // A negative index is treated as 0; with [2,5) and [8,10), index 6 gives 8 and index 3 gives
    // 3.
    return std::max(it->location, std::max<std::int64_t>(index, 0));
}

std::int64_t IndexSet::countOfIndexesInRange(Range range) const
{
    if (range.length <= 0)
        return 0;
    std::int64_t n = 0;
    // Only the overlap of each range is summed: range [3,9) over [2,5) and [8,10) counts 2 + 1 =
    // 3.
    for (auto it = rangeNotBefore(range.location); it != m_ranges.end() && it->location < range.end(); ++it)
        n += std::min(it->end(), range.end()) - std::max(it->location, range.location);
    return n;
}

void IndexSet::addIndex(std::int64_t index)
{
    addIndexesInRange(Range(index, 1));
}

void IndexSet::addIndexesInRange(Range range)
{
    // A range starting below zero is cut to its non-negative part: (-2, 5) becomes (0, 3).
    if (range.location < 0) {
        range.length += range.location;
        range.location = 0;
    }
    if (range.length <= 0 || range.location == NotFound)
        return;
    // The common case, appending after the last range, stays constant time.
    if (m_ranges.empty() || m_ranges.back().end() < range.location) {
        m_ranges.push_back(range);
        m_count += range.length;
        return;
    }
    // Merge every range that overlaps or touches the new one.
    auto first = std::lower_bound(m_ranges.begin(), m_ranges.end(), range.location,
                                  [](const Range &r, std::int64_t i) { return r.end() < i; });
    // lower_bound starts at the first range that ends at or after the new location; the loop below
    // also absorbs ranges that only touch. Adding (5, 3) to [2,5) and [8,10) merges all three into
    // [2,10), removes 5 and adds 8, so the count grows by 3.
    auto last = first;
    std::int64_t start = range.location, end = range.end();
    std::int64_t removed = 0;
    while (last != m_ranges.end() && last->location <= end) {
        start = std::min(start, last->location);
        end = std::max(end, last->end());
        removed += last->length;
        ++last;
    }
    const Range merged(start, end - start);
    // When nothing overlaps or touches, the merged range is inserted at first, which keeps the
    // vector sorted.
    if (first == last) {
        m_ranges.insert(first, merged);
    } else {
        *first = merged;
        m_ranges.erase(first + 1, last);
    }
    m_count += merged.length - removed;
}

void IndexSet::addIndexes(const IndexSet &other)
{
    for (const Range &r : other.m_ranges)
        addIndexesInRange(r);
}

void IndexSet::removeIndex(std::int64_t index)
{
    removeIndexesInRange(Range(index, 1));
}

void IndexSet::removeIndexesInRange(Range range)
{
    // An empty set or an empty or NotFound range changes nothing.
    if (range.length <= 0 || range.location == NotFound || m_ranges.empty())
        return;
    const std::int64_t start = range.location, end = range.end();
    std::vector<Range> kept;
    auto it = rangeNotBefore(start);
    const auto firstTouched = it;
    while (it != m_ranges.end() && it->location < end) {
        // A range sticking out on either side leaves its outer parts kept: removing [3,5) from
        // [2,5) keeps [2,3) and lowers the count by 2.
        if (it->location < start)
            kept.emplace_back(it->location, start - it->location);
        if (it->end() > end)
            kept.emplace_back(end, it->end() - end);
        m_count -= std::min(it->end(), end) - std::max(it->location, start);
        ++it;
    }
    // rangeNotBefore returns const iterators, so their offsets are used to reach the mutable
    // positions needed for erase.
    const auto from = m_ranges.begin() + (firstTouched - m_ranges.cbegin());
    const auto to = m_ranges.begin() + (it - m_ranges.cbegin());
    const auto at = m_ranges.erase(from, to);
    // The kept pieces go back where the touched ranges were, in order, so the vector stays sorted.
    m_ranges.insert(at, kept.begin(), kept.end());
}

void IndexSet::removeAllIndexes()
{
    m_ranges.clear();
    // shrink_to_fit also releases the vector's memory, not only its contents.
    m_ranges.shrink_to_fit();
    m_count = 0;
}

void IndexSet::enumerateIndexes(const std::function<bool(std::int64_t)> &body) const
{
    // Each index is visited one by one, so the cost follows the count of indexes and not of
    // ranges.
    for (const Range &r : m_ranges)
        for (std::int64_t i = r.location; i < r.end(); ++i)
            if (!body(i))
                return;
}

void IndexSet::enumerateIndexesReverse(const std::function<bool(std::int64_t)> &body) const
{
    for (auto it = m_ranges.rbegin(); it != m_ranges.rend(); ++it)
        for (std::int64_t i = it->end() - 1; i >= it->location; --i)
            if (!body(i))
                return;
}

} // namespace platform
