/*
 * Pushes and pops 64-bit values in 1024-slot chunks; popping only lowers index, so the chunks and
 * old values stay and later pushes overwrite them.
 */
#include "outlineview/VYRIntArray.h"

VYRIntUnitArray *VYRIntArray::unitArrayForIndex(int64_t slot)
{
    if (slot < 0)
        return nullptr;
    const uint64_t k = static_cast<uint64_t>(slot) / VYRIntUnitArray::Length;
    // Makes every missing chunk up to k, so the vector has no gaps.
    while (arrays.size() <= k)
        arrays.push_back(std::make_unique<VYRIntUnitArray>());
    return arrays[k].get();
}

const VYRIntUnitArray *VYRIntArray::existingUnitArrayForIndex(int64_t slot) const
{
    if (slot < 0)
        return nullptr;
    const uint64_t k = static_cast<uint64_t>(slot) / VYRIntUnitArray::Length;
    return k < arrays.size() ? arrays[k].get() : nullptr;
}

bool VYRIntArray::addInt(int64_t value)
{
    ++index;
    unitArrayForIndex(index)->mArray[static_cast<size_t>(index % VYRIntUnitArray::Length)] = value;
    return true;
}

bool VYRIntArray::removeLastInt()
{
    if (index < 0)
        return false;
    --index;
    return true;
}

bool VYRIntArray::removeAllInt()
{
    index = -1;
    return true;
}

int64_t VYRIntArray::intAtIndex(int64_t slot) const
{
    const VYRIntUnitArray *unit = existingUnitArrayForIndex(slot);
    // A negative slot never reaches the modulo, because existingUnitArrayForIndex returns null for
    // it.
    return unit ? unit->mArray[static_cast<size_t>(slot % VYRIntUnitArray::Length)] : 0;
}

int64_t VYRIntArray::lastInt() const
{
    // An empty stack answers 0, the same as a stored 0.
    return index < 0 ? 0 : intAtIndex(index);
}
