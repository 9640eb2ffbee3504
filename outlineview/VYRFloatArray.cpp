/*
 * Keeps values in 1024-slot chunks behind unique pointers, so a chunk never moves when the vector
 * grows and the cached pointer in lastArray stays valid; writes go through the growing lookup,
 * reads through the non-growing one.
 */
#include "outlineview/VYRFloatArray.h"

VYRFloatUnitArray *VYRFloatArray::unitArrayForIndex(int64_t slot)
{
    if (slot < 0)
        return nullptr;
    // Slot 2050 lies in chunk 2, at position 2.
    const int64_t k = slot / VYRFloatUnitArray::Length;
    if (k == lastArrayIndex)
        return lastArray;
    while (arrays.size() <= static_cast<uint64_t>(k))
        arrays.push_back(std::make_unique<VYRFloatUnitArray>());
    lastArray = arrays[static_cast<size_t>(k)].get();
    lastArrayIndex = k;
    return lastArray;
}

const VYRFloatUnitArray *VYRFloatArray::existingUnitArrayForIndex(int64_t slot) const
{
    if (slot < 0)
        return nullptr;
    const int64_t k = slot / VYRFloatUnitArray::Length;
    if (k == lastArrayIndex)
        return lastArray;
    if (static_cast<uint64_t>(k) >= arrays.size())
        return nullptr;
    lastArray = arrays[static_cast<size_t>(k)].get();
    lastArrayIndex = k;
    return lastArray;
}

bool VYRFloatArray::addFloat(double value)
{
    ++index;
    // The value is narrowed to float first, so 16777217 is stored as 16777216.
    unitArrayForIndex(index)->setFloat(index % VYRFloatUnitArray::Length, static_cast<float>(value));
    return true;
}

bool VYRFloatArray::replaceFloatAtIndexWithFloat(int64_t slot, double value)
{
    // Every slot up to index already has its chunk, so this never grows; with 1024 values, slot
    // 1024 is refused.
    if (slot < 0 || slot > index)
        return false;
    unitArrayForIndex(slot)->setFloat(slot % VYRFloatUnitArray::Length, static_cast<float>(value));
    return true;
}

double VYRFloatArray::floatAtIndex(int64_t slot) const
{
    const VYRFloatUnitArray *unit = existingUnitArrayForIndex(slot);
    return unit ? unit->mArray[static_cast<size_t>(slot % VYRFloatUnitArray::Length)] : 0.0;
}
