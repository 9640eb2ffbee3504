// Decoders of the Foundation value classes, and their class chains for writing.

#include "platform/archive/ArchiveValues.h"
#include "platform/archive/CodingRegistryPrivate.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "platform/core/Range.h"

#include <QDateTime>
#include <QUrl>
#include <QUuid>

#include <mutex>

namespace platform {

namespace {

using Kind = KeyedArchiveException::Kind;

[[noreturn]] void corrupt(const QString &reason)
{
    // Being [[noreturn]], it can end decoder branches that return no value.
    throw KeyedArchiveException(Kind::Corrupt, reason);
}

KeyedUnarchiver &unarchiver(Coder &coder)
{
    // Unchecked downcast: valid only when the coder handed to a decoder really is a
    // KeyedUnarchiver. It gives access to decodeCurrentObjectAsOpaque, which Coder lacks.
    return static_cast<KeyedUnarchiver &>(coder);
}

// "NS.objects", or the older numbered keys "NS.object.0", "NS.object.1", ...
QVariantList objectsOf(Coder &coder, const QString &key, const QString &numbered)
{
    QVariantList list = coder.decodeArrayOfObjectsForKey(key);
    // A present key is taken as it is, even when its array is empty. Numbered keys are read only
    // when the key is absent.
    if (!list.isEmpty() || coder.containsValueForKey(key))
        return list;
    // Counting stops at the first missing index: with "NS.object.0" and "NS.object.1" present but
    // no "NS.object.2", the list has two elements.
    for (int i = 0; coder.containsValueForKey(numbered + QString::number(i)); ++i)
        list.append(coder.decodeObjectForKey(numbered + QString::number(i)));
    return list;
}

QVariant decodeArray(Coder &coder)
{
    return objectsOf(coder, QStringLiteral("NS.objects"), QStringLiteral("NS.object."));
}

QVariant decodeDictionary(Coder &coder)
{
    const QVariantList keys = objectsOf(coder, QStringLiteral("NS.keys"), QStringLiteral("NS.key."));
    const QVariantList objects = objectsOf(coder, QStringLiteral("NS.objects"), QStringLiteral("NS.object."));
    // Keys and values are paired by position, so 3 keys against 2 values is rejected as corrupt.
    if (keys.size() != objects.size())
        corrupt(QStringLiteral("a dictionary has %1 keys but %2 values").arg(keys.size()).arg(objects.size()));
    QVariantMap map;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (keys[i].typeId() != QMetaType::QString)
            return unarchiver(coder).decodeCurrentObjectAsOpaque(); // keys we cannot hold in a QVariantMap
        // QVariantMap::insert keeps the later value when two string keys repeat.
        map.insert(keys[i].toString(), objects[i]);
    }
    return map;
}

QVariant decodeString(Coder &coder)
{
    // "NS.string" is preferred over "NS.bytes", whose bytes are read as UTF-8. With neither key
    // present, the result is an empty string.
    if (coder.containsValueForKey(QStringLiteral("NS.string"))) {
        const QVariant v = coder.decodeObjectForKey(QStringLiteral("NS.string"));
        if (v.typeId() != QMetaType::QString)
            corrupt(QStringLiteral("a string object holds no string"));
        return v;
    }
    if (coder.containsValueForKey(QStringLiteral("NS.bytes")))
        return QString::fromUtf8(coder.decodeBytesForKey(QStringLiteral("NS.bytes")));
    return QString();
}

QVariant decodeData(Coder &coder)
{
    // "NS.data" is tried before "NS.bytes", and the first key present decides.
    for (const char *key : {"NS.data", "NS.bytes"}) {
        const QString k = QLatin1String(key);
        if (!coder.containsValueForKey(k))
            continue;
        const QVariant v = coder.decodeObjectForKey(k);
        // A nil value under the key reads as empty data, not as corruption.
        if (!v.isValid())
            return QByteArray();
        if (v.typeId() != QMetaType::QByteArray)
            corrupt(QStringLiteral("a data object holds no data"));
        return v;
    }
    return QByteArray();
}

QVariant decodeDate(Coder &coder)
{
    return dateFromPlistSeconds(coder.decodeDoubleForKey(QStringLiteral("NS.time")));
}

QVariant decodeNull(Coder &)
{
    // NSNull becomes a QVariant holding std::nullptr_t, which stays distinct from the empty
    // QVariant that stands for nil.
    return QVariant::fromValue(nullptr);
}

QVariant decodeSet(Coder &coder)
{
    ArchivedSet set;
    set.objects = decodeArray(coder).toList();
    // Mutability follows the recorded class name after any class mapping, not the set's contents.
    set.isMutable = coder.decodingClassName() == QLatin1String("NSMutableSet");
    return QVariant::fromValue(set);
}

QVariant decodeUrl(Coder &coder)
{
    const QVariant base = coder.decodeObjectForKey(QStringLiteral("NS.base"));
    const QVariant relative = coder.decodeObjectForKey(QStringLiteral("NS.relative"));
    if (relative.typeId() != QMetaType::QString)
        corrupt(QStringLiteral("a URL holds no string"));
    const QUrl url(relative.toString());
    // Without a base, the relative string is the whole URL; with one, it is resolved against the
    // decoded base URL.
    if (!base.isValid())
        return url;
    if (base.typeId() != QMetaType::QUrl)
        corrupt(QStringLiteral("the base of a URL is no URL"));
    return base.toUrl().resolved(url);
}

QVariant decodeUuid(Coder &coder)
{
    const QByteArray bytes = coder.decodeBytesForKey(QStringLiteral("NS.uuidbytes"));
    // QUuid::fromRfc4122 takes exactly 16 bytes in RFC 4122 order, so any other length is rejected
    // first.
    if (bytes.size() != 16)
        corrupt(QStringLiteral("a UUID does not have 16 bytes"));
    return QUuid::fromRfc4122(bytes);
}

QVariant decodeValue(Coder &coder)
{
    auto integer = [&](const char *key) -> qint64 {
        const QVariant v = coder.decodeObjectForKey(QLatin1String(key));
        // An absent value passes and toLongLong turns it into 0. Only signed or unsigned 64-bit
        // integers are accepted otherwise.
        if (v.isValid() && !(v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::ULongLong))
            corrupt(QStringLiteral("a range value holds something else than integers"));
        return v.toLongLong();
    };
    // A missing "NS.special" reads as 0 and, like any kind other than 1–4, keeps the value as an
    // opaque object.
    switch (coder.decodeIntegerForKey(QStringLiteral("NS.special"))) {
    case 1:
        return coder.decodePointForKey(QStringLiteral("NS.pointval"));
    case 2:
        return coder.decodeSizeForKey(QStringLiteral("NS.sizeval"));
    case 3:
        return coder.decodeRectForKey(QStringLiteral("NS.rectval"));
    case 4:
        return QVariant::fromValue(Range(integer("NS.rangeval.location"), integer("NS.rangeval.length")));
    default:
        return unarchiver(coder).decodeCurrentObjectAsOpaque();
    }
}

} // namespace

void ensureBuiltinCodings()
{
    // std::call_once runs the body once per process, and concurrent first callers wait until it
    // has finished.
    static std::once_flag once;
    std::call_once(once, [] {
        const struct {
            const char *name;
            const char *super;
        } chains[] = {
            {"NSArray", "NSObject"},          {"NSMutableArray", "NSArray"},   {"NSDictionary", "NSObject"},
            {"NSMutableDictionary", "NSDictionary"}, {"NSString", "NSObject"}, {"NSMutableString", "NSString"},
            {"NSData", "NSObject"},           {"NSMutableData", "NSData"},     {"NSDate", "NSObject"},
            {"NSNull", "NSObject"},           {"NSSet", "NSObject"},           {"NSMutableSet", "NSSet"},
            {"NSURL", "NSObject"},            {"NSUUID", "NSObject"},          {"NSValue", "NSObject"},
            {"NSNumber", "NSValue"},
        };
        // "NSNumber" receives a superclass chain here but no decoder in the table below.
        for (const auto &c : chains)
            registerValueSuperclass(QLatin1String(c.name), QLatin1String(c.super));

        const struct {
            const char *name;
            CodingRegistry::ValueDecoder decoder;
        } decoders[] = {
            {"NSArray", decodeArray},           {"NSMutableArray", decodeArray},
            {"NSDictionary", decodeDictionary}, {"NSMutableDictionary", decodeDictionary},
            {"NSString", decodeString},         {"NSMutableString", decodeString},
            {"NSData", decodeData},             {"NSMutableData", decodeData},
            {"NSDate", decodeDate},             {"NSNull", decodeNull},
            {"NSSet", decodeSet},               {"NSMutableSet", decodeSet},
            {"NSURL", decodeUrl},               {"NSUUID", decodeUuid},
            {"NSValue", decodeValue},
        };
        // Because registerBuiltinValueDecoder skips names already present, a decoder registered
        // before this first run is kept.
        for (const auto &dcl : decoders)
            registerBuiltinValueDecoder(QLatin1String(dcl.name), dcl.decoder);
    });
}

} // namespace platform
