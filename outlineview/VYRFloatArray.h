#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// One chunk of a float array: 1024 slots, zeroed when made. Values go in at
// single precision and come out widened.
class VYRFloatUnitArray {
public:
    static constexpr int64_t Length = 1024;
    std::array<double, Length> mArray{};

    void setFloat(int64_t position, float value) { mArray[static_cast<size_t>(position)] = value; }
};

// A growable array of floating-point values in fixed chunks. The table view keeps
// cell positions and heights per column in it; consecutive cells mostly hit the
// chunk of the previous lookup, which is remembered.
class VYRFloatArray {
public:
    VYRFloatArray() = default;
    VYRFloatArray(const VYRFloatArray &) = delete;
    VYRFloatArray &operator=(const VYRFloatArray &) = delete;

    static uint64_t unitArrayLength() { return VYRFloatUnitArray::Length; }

    // The chunk holding the slot, made on demand; null for a negative slot.
    VYRFloatUnitArray *unitArrayForIndex(int64_t slot);

    bool addFloat(double value);
    // NO for a slot past the last one (or a negative slot).
    bool replaceFloatAtIndexWithFloat(int64_t slot, double value);

    // Reads never grow the array: a slot in a chunk that was never made answers 0.
    double floatAtIndex(int64_t slot) const;
    uint64_t count() const { return static_cast<uint64_t>(index + 1); }

    size_t chunkCount() const { return arrays.size(); }

private:
    const VYRFloatUnitArray *existingUnitArrayForIndex(int64_t slot) const;

    std::vector<std::unique_ptr<VYRFloatUnitArray>> arrays;
    int64_t index = -1;
    mutable VYRFloatUnitArray *lastArray = nullptr;
    mutable int64_t lastArrayIndex = -1;
};
