#pragma once

#include "platform/core/Range.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <vector>

namespace platform {

// A set of non-negative indexes kept as sorted, disjoint, non-adjacent ranges,
// so that every index of a million-cell column is one range. Lookups are
// logarithmic in the number of ranges; adding at the end is constant.
class IndexSet {
public:
    IndexSet() = default;
    explicit IndexSet(std::int64_t index) { addIndex(index); }
    IndexSet(std::initializer_list<std::int64_t> indexes)
    {
        for (std::int64_t index : indexes)
            addIndex(index);
    }
    template <class Iterator>
    IndexSet(Iterator first, Iterator last)
    {
        for (; first != last; ++first)
            addIndex(std::int64_t(*first));
    }
    // The indexes of the range; nothing for an empty or negative one.
    static IndexSet indexSetWithIndexesInRange(Range range);

    bool isEmpty() const { return m_ranges.empty(); }
    std::int64_t count() const { return m_count; }
    // NotFound when empty.
    std::int64_t firstIndex() const;
    std::int64_t lastIndex() const;
    bool containsIndex(std::int64_t index) const;
    bool containsIndexes(const IndexSet &other) const;
    // The nearest index of the set at or below (at or above) index; NotFound when none.
    std::int64_t indexLessThanOrEqualToIndex(std::int64_t index) const;
    std::int64_t indexGreaterThanOrEqualToIndex(std::int64_t index) const;
    // How many indexes of the set lie in the range.
    std::int64_t countOfIndexesInRange(Range range) const;

    // Negative indexes are ignored.
    void addIndex(std::int64_t index);
    void addIndexesInRange(Range range);
    void addIndexes(const IndexSet &other);
    void removeIndex(std::int64_t index);
    void removeIndexesInRange(Range range);
    void removeAllIndexes();

    // The ranges, ascending.
    const std::vector<Range> &ranges() const { return m_ranges; }
    // Every index, ascending; stop by returning false.
    void enumerateIndexes(const std::function<bool(std::int64_t)> &body) const;
    // Every index, descending; stop by returning false.
    void enumerateIndexesReverse(const std::function<bool(std::int64_t)> &body) const;

    bool operator==(const IndexSet &other) const { return m_ranges == other.m_ranges; }

    // Every index, ascending, one range after the other.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::int64_t;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::int64_t *;
        using reference = std::int64_t;
        const_iterator() = default;
        std::int64_t operator*() const { return m_range->location + m_offset; }
        const_iterator &operator++()
        {
            if (++m_offset == m_range->length) {
                ++m_range;
                m_offset = 0;
            }
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const const_iterator &other) const
        {
            return m_range == other.m_range && m_offset == other.m_offset;
        }

    private:
        friend class IndexSet;
        explicit const_iterator(std::vector<Range>::const_iterator range) : m_range(range) {}
        std::vector<Range>::const_iterator m_range;
        std::int64_t m_offset = 0;
    };
    const_iterator begin() const { return const_iterator(m_ranges.begin()); }
    const_iterator end() const { return const_iterator(m_ranges.end()); }

private:
    // The first range whose end lies beyond index.
    std::vector<Range>::const_iterator rangeNotBefore(std::int64_t index) const;

    std::vector<Range> m_ranges;
    std::int64_t m_count = 0;
};

} // namespace platform
