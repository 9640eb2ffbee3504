#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// One chunk of an integer array: 1024 slots, zeroed when made.
class VYRIntUnitArray {
public:
    static constexpr int64_t Length = 1024;
    std::array<int64_t, Length> mArray{};
};

// A growable array of 64-bit integers kept in fixed chunks, so growing never
// moves a stored value. The layout algorithms use it as a stack.
class VYRIntArray {
public:
    VYRIntArray() = default;
    VYRIntArray(const VYRIntArray &) = delete;
    VYRIntArray &operator=(const VYRIntArray &) = delete;

    static uint64_t unitArrayLength() { return VYRIntUnitArray::Length; }

    // The chunk holding the slot, made on demand (with every chunk before it);
    // null for a negative slot.
    VYRIntUnitArray *unitArrayForIndex(int64_t slot);

    bool addInt(int64_t value);
    bool removeLastInt();
    // Only forgets the count: the chunks and their contents stay for reuse.
    bool removeAllInt();

    // Reads never grow the array: a slot in a chunk that was never made answers 0,
    // a slot past the count in an existing chunk answers what it last held.
    int64_t intAtIndex(int64_t slot) const;
    int64_t lastInt() const;
    uint64_t count() const { return static_cast<uint64_t>(index + 1); }

    // Number of chunks made so far.
    size_t chunkCount() const { return arrays.size(); }

private:
    const VYRIntUnitArray *existingUnitArrayForIndex(int64_t slot) const;

    std::vector<std::unique_ptr<VYRIntUnitArray>> arrays;
    int64_t index = -1;
};
