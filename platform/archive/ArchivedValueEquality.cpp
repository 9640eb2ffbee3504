/*
 * Compares values decoded from keyed archives by content, and hashes them so that any two values
 * equal() accepts also hash alike. Both walks resolve ArchivedReference wrappers and descend into
 * maps, lists and the keys of ArchivedObject. They count depth at the same places, giving up
 * beyond 32 levels because kept objects may point back at their parents. Qt's QVariant comparison
 * converts between types, so the hash is coarse there: integers, number-like texts and whole reals
 * share one bucket. Types the walk does not know can get a hasher through a mutex-guarded
 * registry.
 */
#include "platform/archive/ArchivedValueEquality.h"

#include "platform/archive/ArchiveValues.h"

#include <QFloat16>
#include <QHash>
#include <QUrl>

#include <cmath>
#include <mutex>

namespace platform {

namespace {

bool equal(const QVariant &a, const QVariant &b, int depth);

bool mapsEqual(const QVariantMap &a, const QVariantMap &b, int depth)
{
    if (a.size() != b.size())
        return false;
    // QVariantMap keeps its keys sorted, so walking both maps side by side pairs equal keys
    // whenever the maps hold the same ones.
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
    // The plain comparison runs before the depth check, so values Qt already calls equal pass at
    // any depth.
    if (a0 == b0)
        return true;
    if (depth > 32) // kept objects may refer back to their parents
        return false;
    const QVariant a = unwrapReference(a0);
    const QVariant b = unwrapReference(b0);
    // When the types differ after unwrapping, Qt's comparison decides, and it may still match 5
    // with 5.0 or with "5".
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
        // The same object is equal to itself without walking its keys.
        if (x == y)
            return true;
        // classHints are not compared. The class name, the class list and the raw keys in file
        // order must all match.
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

// ---------------------------------------------------------------- hashing

// Deeper than equal() looks, everything hashes alike.
constexpr int DeepestCompared = 32;
constexpr size_t DeepHash = 0x5bd1e995;
// Every number that may equal an integer, whatever its type: Qt compares numbers of
// different types by value, and a text with a number by reading it, so 5 equals "5", which
// equals true, which equals 1.
constexpr size_t IntegralHash = 0x27d4eb2f;
// Pointers to objects of related classes compare equal across their types.
constexpr size_t ObjectPointerHash = 0x165667b1;

// Hashers are keyed by meta type id; the mutex guards inserts from registerArchivedValueHash
// against concurrent lookups.
struct HasherRegistry {
    std::mutex mutex;
    QHash<int, ArchivedValueHasher> hashers;
};

HasherRegistry &hasherRegistry()
{
    static HasherRegistry registry;
    return registry;
}

ArchivedValueHasher registeredHasher(QMetaType type)
{
    HasherRegistry &registry = hasherRegistry();
    const std::lock_guard lock(registry.mutex);
    // The hasher is copied out under the lock and called after the lock is released, so a hasher
    // may itself call archivedValueHash without deadlocking.
    return registry.hashers.value(type.id());
}

bool isNumberType(int type)
{
    switch (type) {
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Char16:
    case QMetaType::Char32:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

double realValue(const QVariant &v)
{
    if (v.metaType() == QMetaType::fromType<qfloat16>())
        return double(v.value<qfloat16>());
    return v.toDouble();
}

bool isRealType(QMetaType type)
{
    return type.id() == QMetaType::Double || type.id() == QMetaType::Float || type == QMetaType::fromType<qfloat16>();
}

size_t realHash(double d)
{
    // A whole number may equal an integer of any type; any other only reals (and texts) of its value.
    if (std::isfinite(d) && d == std::trunc(d))
        return IntegralHash;
    return qHash(d);
}

// Whether Qt might read the text as a number: every form it reads starts, after spaces, with a
// digit, a sign, a point, or the first letter of "inf", "nan", "true" or "false".
bool mayReadAsNumber(const QString &s)
{
    for (const QChar c : s) {
        if (c.isSpace())
            continue;
        return c.isDigit() || QStringView(u"+-.iInNtTfF").contains(c);
    }
    return false;
}

size_t textValueHash(const QString &s)
{
    if (mayReadAsNumber(s)) {
        bool ok = false;
        // Text that reads as a signed or unsigned 64-bit integer, such as " 42", or as true or
        // false in any case, joins the integer bucket. Text like "2.5" goes on to the double path
        // and hashes as 2.5.
        s.toLongLong(&ok);
        if (!ok)
            s.toULongLong(&ok);
        const QString word = s.trimmed();
        if (ok || word.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
            || word.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return IntegralHash;
        const double d = s.toDouble(&ok);
        if (ok)
            return realHash(d);
    }
    // Text that cannot read as a number hashes by content through endsHash.
    return archivedTextHash(s);
}

// A long text or data hashed by its length and its ends, at the cost of a short one.
template <class View>
size_t endsHash(View view)
{
    // Only the first and last 64 units and the length feed the hash. A 1000-unit text hashes units
    // 0…63 and 936…999, so texts differing only in the middle collide and equal() tells them
    // apart. Up to 64 units, each end is the whole view.
    const qsizetype ends = std::min<qsizetype>(view.size(), 64);
    return archivedHashMix(qHash(view.first(ends)), qHash(view.last(ends))) ^ size_t(view.size());
}

size_t valueHash(const QVariant &v0, int depth);

size_t mapHash(const QVariantMap &map, int depth)
{
    // Seeds with the size and mixes key then value in map order, so equal maps mix the same
    // sequence.
    size_t h = size_t(map.size());
    for (auto i = map.cbegin(); i != map.cend(); ++i)
        h = archivedHashMix(archivedHashMix(h, archivedTextHash(i.key())), valueHash(i.value(), depth));
    return h;
}

// Mirrors equal(): what it compares at a depth is hashed at that depth.
size_t valueHash(const QVariant &v0, int depth)
{
    // Past the depth where equal() stops recursing, every value hashes alike, so the walk also
    // ends on data that refers back to itself.
    if (depth > DeepestCompared)
        return DeepHash;
    const QVariant v = unwrapReference(v0);
    const int type = v.typeId();
    // Integers, booleans, characters and enumerations all land in one bucket, since Qt compares
    // them by value across types.
    if (isNumberType(type) || (v.metaType().flags() & QMetaType::IsEnumeration))
        return IntegralHash;
    if (isRealType(v.metaType()))
        return realHash(realValue(v));
    switch (type) {
    case QMetaType::QString:
        return textValueHash(*static_cast<const QString *>(v.constData()));
    case QMetaType::QByteArray:
        return endsHash(QByteArrayView(*static_cast<const QByteArray *>(v.constData())));
    case QMetaType::QUrl:
        return qHash(*static_cast<const QUrl *>(v.constData()));
    case QMetaType::QVariantMap:
        return mapHash(*static_cast<const QVariantMap *>(v.constData()), depth + 1);
    case QMetaType::QVariantList: {
        const QVariantList &list = *static_cast<const QVariantList *>(v.constData());
        size_t h = size_t(list.size());
        for (const QVariant &item : list)
            h = archivedHashMix(h, valueHash(item, depth + 1));
        return h;
    }
    default:
        break;
    }
    if (v.metaType() == QMetaType::fromType<CodingPtr>()) {
        const CodingPtr p = v.value<CodingPtr>();
        const auto object = std::dynamic_pointer_cast<ArchivedObject>(p);
        // Coding objects that are not ArchivedObject hash by their address.
        if (!object)
            return qHash(p.get());
        // Mirrors equal(): class name, class list, then keys in order with each value one level
        // deeper. classHints stay out because equal() ignores them.
        size_t h = archivedTextHash(object->className());
        for (const QString &name : object->classes())
            h = archivedHashMix(h, archivedTextHash(name));
        for (const auto &[key, value] : object->values())
            h = archivedHashMix(archivedHashMix(h, archivedTextHash(key)), valueHash(value, depth + 1));
        return h;
    }
    if (v.metaType().flags() & QMetaType::PointerToQObject)
        return ObjectPointerHash;
    if (const ArchivedValueHasher hasher = registeredHasher(v.metaType()))
        return hasher(v);
    // Values of an unknown type with no registered hasher hash by type id alone, so they all share
    // a bucket and only equal() separates them.
    return qHash(type);
}

} // namespace

void registerArchivedValueHash(QMetaType type, ArchivedValueHasher hasher)
{
    HasherRegistry &registry = hasherRegistry();
    const std::lock_guard lock(registry.mutex);
    // Registering a type again replaces its earlier hasher.
    registry.hashers.insert(type.id(), hasher);
}

size_t archivedValueHash(const QVariant &value)
{
    return valueHash(value, 0);
}

size_t archivedMapHash(const QVariantMap &map)
{
    return mapHash(map, 0);
}

size_t archivedTextHash(QStringView text)
{
    return endsHash(text);
}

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
