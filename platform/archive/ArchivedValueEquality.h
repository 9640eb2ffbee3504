#pragma once

#include <QVariant>
#include <QVariantMap>

namespace platform {

// Equality of values that may hold objects kept from an archive: two kept
// objects are equal when their classes and recorded values are, so a value
// read twice (or written and read back) compares equal to itself. Other
// values compare as QVariant does.
bool archivedValuesEqual(const QVariant &a, const QVariant &b);
bool archivedMapsEqual(const QVariantMap &a, const QVariantMap &b);
bool archivedListsEqual(const QVariantList &a, const QVariantList &b);

// A hash that agrees with the equality above: values it finds equal hash alike, so that one
// set among many is found by its hash and compared only with the sets of that hash. Qt finds
// numbers of different types equal (1 and 1.0, "1" and true), so every number that may equal
// an integer shares one hash. A type compared by its own operator== hashes by its type alone
// unless a hash for it is registered, which must agree with that operator.
using ArchivedValueHasher = size_t (*)(const QVariant &value);
void registerArchivedValueHash(QMetaType type, ArchivedValueHasher hasher);
size_t archivedValueHash(const QVariant &value);
size_t archivedMapHash(const QVariantMap &map);
// Hashes a text by its length and its ends, so that a long one costs no more than a short one.
size_t archivedTextHash(QStringView text);
// Mixes a value's hash into a running one.
constexpr size_t archivedHashMix(size_t seed, size_t value)
{
    return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

} // namespace platform
