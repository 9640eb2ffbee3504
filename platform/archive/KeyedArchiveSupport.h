#pragma once

// Pieces the keyed archiver and unarchiver share.

#include "platform/core/PodVector.h"

#include <QHash>
#include <QString>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>


namespace platform::keyedarchive {

// A process-wide class-name mapping (from one name to another); an empty value removes it.
class NameTable {
public:
    void set(const QString &from, const QString &to)
    {
        std::lock_guard lock(m_mutex);
        if (to.isEmpty())
            m_names.remove(from);
        else
            m_names.insert(from, to);
    }
    QString value(const QString &from) const
    {
        std::lock_guard lock(m_mutex);
        return m_names.value(from);
    }

private:
    mutable std::mutex m_mutex;
    QHash<QString, QString> m_names;
};

// Keys beginning with "$" belong to the archive's own structure: the caller's are escaped.
inline QString escapedKey(const QString &key)
{
    if (key.startsWith(QLatin1Char('$')))
        return QLatin1Char('$') + key;
    return key;
}

// A map from 64-bit keys (pointers, references) to small values, in one open-addressing
// table: no allocation per entry, as the tables of large archives need. ~0 is no key.
template <class V>
class FlatMap {
public:
    static constexpr std::uint64_t NoKey = ~std::uint64_t(0);

    V *find(std::uint64_t key)
    {
        if (m_slots.empty())
            return nullptr;
        for (std::size_t i = index(key);; i = (i + 1) & mask()) {
            Slot &s = m_slots[i];
            if (s.key == key)
                return &s.value;
            if (s.key == NoKey)
                return nullptr;
        }
    }
    // Asks the memory for where key would be looked for (a table far larger than the caches
    // misses on almost every key).
    void prefetch(std::uint64_t key) const
    {
        if (!m_slots.empty())
            __builtin_prefetch(m_slots.data() + index(key), 1);
    }
    // The value under key, inserted as `value` when missing; inserted tells which.
    // The reference is valid until the next insertion.
    V &insert(std::uint64_t key, const V &value, bool *inserted = nullptr)
    {
        if (2 * (m_count + 1) > m_slots.size())
            rehash(std::max<std::size_t>(256, m_slots.size() * 2));
        for (std::size_t i = index(key);; i = (i + 1) & mask()) {
            Slot &s = m_slots[i];
            if (s.key == key) {
                if (inserted)
                    *inserted = false;
                return s.value;
            }
            if (s.key == NoKey) {
                s = Slot{key, value};
                ++m_count;
                if (inserted)
                    *inserted = true;
                return s.value;
            }
        }
    }
    void erase(std::uint64_t key)
    {
        if (m_slots.empty())
            return;
        std::size_t i = index(key);
        for (;; i = (i + 1) & mask()) {
            if (m_slots[i].key == key)
                break;
            if (m_slots[i].key == NoKey)
                return;
        }
        // Later entries of the same run move back into the hole, so that no search
        // stops early at it.
        for (std::size_t j = i;;) {
            j = (j + 1) & mask();
            if (m_slots[j].key == NoKey)
                break;
            const std::size_t home = index(m_slots[j].key);
            const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
            if (stays)
                continue;
            m_slots[i] = m_slots[j];
            i = j;
        }
        m_slots[i].key = NoKey;
        --m_count;
    }
    std::size_t size() const { return m_count; }
    void clear()
    {
        m_slots.clear();
        m_count = 0;
    }
    // Room for `count` entries without growing.
    void reserve(std::size_t count)
    {
        if (m_slots.size() < 2 * count)
            rehash(std::max<std::size_t>(256, std::bit_ceil(2 * count)));
    }

private:
    struct Slot {
        std::uint64_t key;
        V value;
    };
    std::size_t mask() const { return m_slots.size() - 1; }
    std::size_t index(std::uint64_t key) const
    {
        return std::size_t((key * 0x9E3779B97F4A7C15ull) >> m_shift) & mask();
    }
    // One step to any size: a table sized for a large archive up front is filled once, not
    // once per doubling.
    void rehash(std::size_t size)
    {
        PodVector<Slot> old;
        if (m_count)
            old.append(m_slots.data(), m_slots.size());
        m_slots.assign(size, Slot{NoKey, V{}});
        m_shift = 64 - std::countr_zero(size);
        for (std::size_t j = 0; j < old.size(); ++j) {
            if (old[j].key == NoKey)
                continue;
            std::size_t i = index(old[j].key);
            while (m_slots[i].key != NoKey)
                i = (i + 1) & mask();
            m_slots[i] = old[j];
        }
    }

    PodVector<Slot> m_slots;
    std::size_t m_count = 0;
    int m_shift = 56;
};

} // namespace platform::keyedarchive
