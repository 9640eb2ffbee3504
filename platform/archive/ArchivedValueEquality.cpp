#include "platform/archive/ArchivedValueEquality.h"

#include "platform/archive/ArchiveValues.h"

namespace platform {

namespace {

bool equal(const QVariant &a, const QVariant &b, int depth);

bool mapsEqual(const QVariantMap &a, const QVariantMap &b, int depth)
{
    if (a.size() != b.size())
        return false;
    for (auto i = a.cbegin(), j = b.cbegin(); i != a.cend(); ++i, ++j) {
        if (i.key() != j.key() || !equal(i.value(), j.value(), depth))
            return false;
    }
    return true;
}

bool listsEqual(const QVariantList &a, const QVariantList &b, int depth)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!equal(a[i], b[i], depth))
            return false;
    }
    return true;
}

QVariant unwrapReference(const QVariant &v)
{
    if (v.metaType() == QMetaType::fromType<ArchivedReference>())
        return v.value<ArchivedReference>().resolved();
    return v;
}

bool equal(const QVariant &a0, const QVariant &b0, int depth)
{
    if (a0 == b0)
        return true;
    if (depth > 32) // kept objects may refer back to their parents
        return false;
    const QVariant a = unwrapReference(a0);
    const QVariant b = unwrapReference(b0);
    if (a.metaType() != b.metaType())
        return a == b;
    if (a.typeId() == QMetaType::QVariantMap)
        return mapsEqual(a.toMap(), b.toMap(), depth + 1);
    if (a.typeId() == QMetaType::QVariantList)
        return listsEqual(a.toList(), b.toList(), depth + 1);
    if (a.metaType() == QMetaType::fromType<CodingPtr>()) {
        const auto x = std::dynamic_pointer_cast<ArchivedObject>(a.value<CodingPtr>());
        const auto y = std::dynamic_pointer_cast<ArchivedObject>(b.value<CodingPtr>());
        if (!x || !y)
            return a == b;
        if (x == y)
            return true;
        if (x->className() != y->className() || x->classes() != y->classes() || x->values().size() != y->values().size())
            return false;
        for (qsizetype i = 0; i < x->values().size(); ++i) {
            if (x->values()[i].first != y->values()[i].first
                || !equal(x->values()[i].second, y->values()[i].second, depth + 1))
                return false;
        }
        return true;
    }
    return a == b;
}

} // namespace

bool archivedValuesEqual(const QVariant &a, const QVariant &b)
{
    return equal(a, b, 0);
}

bool archivedMapsEqual(const QVariantMap &a, const QVariantMap &b)
{
    return mapsEqual(a, b, 0);
}

bool archivedListsEqual(const QVariantList &a, const QVariantList &b)
{
    return listsEqual(a, b, 0);
}

} // namespace platform
