/*
 * Maps nonzero 64-bit keys to doubles in a power-of-two slot vector with linear probing; insert
 * doubles it before the load passes three quarters, so every probe loop meets an empty slot and
 * ends, and remove closes the gap it leaves instead of marking it.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

// Measured cell heights keyed by an item's hashNumber: open addressing in one
// flat block (16 bytes a slot), linear probing with deletion by shifting back.
// Key 0 is never stored.
class VYRItemLengthTable {
public:
    std::optional<double> find(std::uint64_t key) const
    {
        // The count test also keeps mask() from being taken on an empty vector.
        if (m_count == 0 || key == 0)
            return std::nullopt;
        for (std::size_t i = slotFor(key);; i = (i + 1) & mask()) {
            const Slot &slot = m_slots[i];
            if (slot.key == key)
                return slot.value;
            if (slot.key == 0)
                return std::nullopt;
        }
    }
    void insert(std::uint64_t key, double value)
    {
        if (key == 0)
            return;
        // The first insert makes 64 slots; at 64 slots the 49th key triggers the doubling to 128.
        if ((m_count + 1) * 4 > m_slots.size() * 3)
            grow(m_slots.empty() ? 64 : m_slots.size() * 2);
        for (std::size_t i = slotFor(key);; i = (i + 1) & mask()) {
            Slot &slot = m_slots[i];
            if (slot.key == key) {
                slot.value = value;
                return;
            }
            if (slot.key == 0) {
                slot = Slot{key, value};
                ++m_count;
                return;
            }
        }
    }
    void remove(std::uint64_t key)
    {
        if (m_count == 0 || key == 0)
            return;
        std::size_t i = slotFor(key);
        while (m_slots[i].key != key) {
            if (m_slots[i].key == 0)
                return;
            i = (i + 1) & mask();
        }
        // Move later members of the probe run back so that no search stops early.
        std::size_t hole = i;
        for (std::size_t j = (i + 1) & mask(); m_slots[j].key != 0; j = (j + 1) & mask()) {
            const std::size_t home = slotFor(m_slots[j].key);
            // The entry at j may fill the hole only if its home is not cyclically inside (hole,
            // j]: with hole 10, an entry at 12 with home 9 moves, one at 12 with home 11 stays.
            const bool movable = hole <= j ? (home <= hole || home > j) : (home <= hole && home > j);
            if (movable) {
                m_slots[hole] = m_slots[j];
                hole = j;
            }
        }
        m_slots[hole] = Slot{0, 0};
        --m_count;
    }
    void clear()
    {
        if (m_count == 0)
            return;
        std::fill(m_slots.begin(), m_slots.end(), Slot{0, 0});
        m_count = 0;
    }
    void reserve(std::size_t count)
    {
        std::size_t capacity = 64;
        // For 100 entries capacity goes 64, 128, 256, since 256 is the first whose three quarters
        // reach 100; the table never shrinks here.
        while (capacity * 3 < count * 4)
            capacity *= 2;
        if (capacity > m_slots.size())
            grow(capacity);
    }
    std::size_t size() const { return m_count; }
    std::size_t bytes() const { return m_slots.capacity() * sizeof(Slot); }

    // Calls f(key, value&) for every entry; f may change the value.
    template <class F>
    void forEach(F f)
    {
        for (Slot &slot : m_slots)
            if (slot.key != 0)
                f(slot.key, slot.value);
    }

private:
    struct Slot {
        std::uint64_t key; // 0: empty
        double value;
    };
    std::size_t mask() const { return m_slots.size() - 1; }
    std::size_t slotFor(std::uint64_t key) const
    {
        // Keys are sequential numbers: mix them before masking.
        key ^= key >> 33;
        // The xor-shift, multiply and second xor-shift let every key bit reach the low bits the
        // mask keeps.
        key *= 0xff51afd7ed558ccdULL;
        key ^= key >> 33;
        return static_cast<std::size_t>(key) & mask();
    }
    void grow(std::size_t capacity)
    {
        std::vector<Slot> old(capacity, Slot{0, 0});
        // The swap puts the new empty vector in place and leaves the entries in old, which insert
        // rehashes under the new mask; those inserts also rebuild m_count.
        old.swap(m_slots);
        m_count = 0;
        for (const Slot &slot : old)
            if (slot.key != 0)
                insert(slot.key, slot.value);
    }

    std::vector<Slot> m_slots;
    std::size_t m_count = 0;
};
