#pragma once

#include "outlineview/QNMeasuringCell.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>

// Prepared cells of the table view by address (column, index), kept between
// paints so that scrolling back and forth neither copies cells nor fetches
// values again. Bounded: the least recently drawn cells go first, so scrolling
// through a long outline keeps only the last few screens.
class QNPreparedCellCache {
public:
    using CellPtr = std::shared_ptr<QNMeasuringCell>;

    explicit QNPreparedCellCache(std::size_t capacity = 1024) : m_capacity(capacity) {}

    // The cell at the address, now the most recently drawn; null when none.
    CellPtr find(std::int64_t column, std::int64_t index)
    {
        const auto found = m_entries.find(key(column, index));
        if (found == m_entries.end())
            return nullptr;
        m_order.splice(m_order.begin(), m_order, found->second);
        return found->second->cell;
    }
    void insert(std::int64_t column, std::int64_t index, CellPtr cell)
    {
        const std::uint64_t k = key(column, index);
        const auto found = m_entries.find(k);
        if (found != m_entries.end()) {
            found->second->cell = std::move(cell);
            m_order.splice(m_order.begin(), m_order, found->second);
            return;
        }
        m_order.push_front(Entry{k, std::move(cell)});
        m_entries.emplace(k, m_order.begin());
        trim();
    }
    void erase(std::int64_t column, std::int64_t index)
    {
        const auto found = m_entries.find(key(column, index));
        if (found == m_entries.end())
            return;
        m_order.erase(found->second);
        m_entries.erase(found);
    }
    void clear()
    {
        m_entries.clear();
        m_order.clear();
    }
    std::size_t size() const { return m_entries.size(); }
    std::size_t capacity() const { return m_capacity; }
    // Never below one cell.
    void setCapacity(std::size_t capacity)
    {
        m_capacity = capacity > 0 ? capacity : 1;
        trim();
    }

private:
    struct Entry {
        std::uint64_t key;
        CellPtr cell;
    };
    static std::uint64_t key(std::int64_t column, std::int64_t index)
    {
        return (static_cast<std::uint64_t>(column) << 32) ^ static_cast<std::uint64_t>(index);
    }
    void trim()
    {
        while (m_entries.size() > m_capacity) {
            m_entries.erase(m_order.back().key);
            m_order.pop_back();
        }
    }

    std::size_t m_capacity;
    std::list<Entry> m_order; // most recently drawn first
    std::unordered_map<std::uint64_t, std::list<Entry>::iterator> m_entries;
};
