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

} // namespace platform
