#pragma once

// Reads keyed archives in the platform's binary property-list form. Usage: platform/archive/Coder.h.
// Input is treated as untrusted: every malformed archive raises KeyedArchiveException, and
// nesting, sharing and sizes are bounded.

#include "platform/archive/BinaryPropertyList.h"
#include "platform/archive/Coder.h"

#include <QSet>

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace platform {

class KeyedUnarchiver : public Coder {
public:
    // Checks that the data is a keyed archive; raises KeyedArchiveException
    // (NotAnArchive, or Corrupt for a damaged property list).
    explicit KeyedUnarchiver(const QByteArray &data);
    ~KeyedUnarchiver() override;

    // The object under "root" (nil when the archive holds nil there).
    static QVariant unarchiveObjectWithData(const QByteArray &data);
    // The same, with an allow-list in force for the whole decode; see setAllowedClasses.
    static QVariant unarchivedObjectOfClassesFromData(const QStringList &classes, const QByteArray &data);

    // The Foundation classes whose values map to plain QVariant types (arrays, dictionaries,
    // strings, numbers, data, dates, null, sets, URLs, UUIDs, geometry values), mutable forms included.
    static QStringList propertyListClasses();

    bool isEncoding() const override { return false; }

    // Decodes the recorded class name `codedName` as the registered class `className`
    // (this unarchiver only). An empty className removes the mapping.
    void setClassForClassName(const QString &className, const QString &codedName);
    QString classForClassName(const QString &codedName) const;
    // The same for every unarchiver; a mapping of the unarchiver itself wins.
    static void setGlobalClassForClassName(const QString &className, const QString &codedName);
    static QString globalClassForClassName(const QString &codedName);

    // When non-empty, every object with a class description decoded from now on must be of
    // a class named here (after mapping); otherwise KeyedArchiveException (ClassNotAllowed).
    // Objects of classes nobody registered become ArchivedObject only when allowed.
    void setAllowedClasses(const QStringList &classes);
    // Lets objects of classes nobody registered pass an allow-list; they are kept as
    // ArchivedObject (data only, never code), their contents checked as usual.
    void setAllowsUnregisteredClasses(bool allows);
    QStringList allowedClasses() const;

    bool containsValueForKey(const QString &key) const override;
    QVariant decodeObjectForKey(const QString &key) override;
    QVariant decodeObjectOfClassesForKey(const QStringList &classes, const QString &key) override;
    bool decodeBoolForKey(const QString &key) override;
    int decodeIntForKey(const QString &key) override;
    qint32 decodeInt32ForKey(const QString &key) override;
    qint64 decodeInt64ForKey(const QString &key) override;
    qint64 decodeIntegerForKey(const QString &key) override;
    float decodeFloatForKey(const QString &key) override;
    double decodeDoubleForKey(const QString &key) override;
    QByteArray decodeBytesForKey(const QString &key) override;
    QRectF decodeRectForKey(const QString &key) override;
    QSizeF decodeSizeForKey(const QString &key) override;
    QPointF decodePointForKey(const QString &key) override;
    QVariantList decodeArrayOfObjectsForKey(const QString &key) override;
    QVariant decodeObject() override;
    QString decodingClassName() const override;

    // For readers of large collections, which walk them level by level instead of one call
    // deeper per level. When the key holds nil, nothing or an array object (NSArray or
    // NSMutableArray with "NS.objects") of object references, appends the references
    // undecoded (checked as decodeObjectForKey checks the array) and answers true; for any
    // other value answers false, and the key is decoded the ordinary way.
    bool appendArrayReferencesForKey(const QString &key, std::vector<std::uint64_t> &references);
    // The entries of the dictionary object (NSDictionary or NSMutableDictionary with
    // "NS.keys" and "NS.objects") under the key, in the archive's order, decoded and checked
    // as decodeObjectForKey would, without building a map. Answers false, with nothing
    // appended, for any other value: the caller then decodes it the ordinary way.
    bool decodeDictionaryEntriesForKey(const QString &key, std::vector<std::pair<QString, QVariant>> &entries);
    // The object a reference names, decoded as a key naming it at the top level would be.
    QVariant decodeObjectForReference(std::uint64_t reference);
    // The reference of the object being decoded (0 at the top level).
    std::uint64_t decodingReference() const;
    // How many objects the archive holds: a bound on what any reader makes of it.
    std::uint64_t objectCount() const;

    // For readers of many objects of one plain layout (outline items), which read them
    // straight from the bytes instead of through a value per key. Each answers false,
    // having changed nothing, for anything out of the ordinary: the caller then decodes
    // the object the ordinary way, which refuses what is malformed. What they do read
    // is checked as the ordinary decoding checks it.
    struct RawValue {
        enum Kind : std::uint8_t { Missing, Reference, Bool, Integer, Other };
        Kind kind = Missing;
        std::int64_t value = 0; // the reference, 0 or 1, or the integer
    };
    // The object `reference` names, when it is an object nobody decoded yet, of the
    // registered class className (which must be allowed), with no other keys than `keys`:
    // the value under each key (the first of equal keys) in values, which is as long.
    bool readPlainObject(std::uint64_t reference, QLatin1StringView className, std::span<const QLatin1StringView> keys,
                         std::span<RawValue> values);
    // As appendArrayReferencesForKey, for the array object `reference` names.
    bool appendArrayReferences(std::uint64_t reference, std::vector<std::uint64_t> &references);
    // The entries of the dictionary object `reference` names, when every key is a string
    // and every value a plain string, number or boolean; appended in the archive's order.
    // Answers the number of values read (for countObjectRead), or 0 for anything else.
    std::uint64_t appendPlainDictionaryEntries(std::uint64_t reference,
                                               std::vector<std::pair<QString, QVariant>> &entries);
    // Records an object such a reader made: later references to `reference` answer it.
    // `expanded` values (the object, and what it holds) count against the bound on sharing.
    void noteObjectRead(std::uint64_t reference, const CodingPtr &object, std::uint64_t expanded);

    // For value decoders that meet a form they do not model: keep the object being decoded
    // as an ArchivedObject (answered as a CodingPtr variant).
    QVariant decodeCurrentObjectAsOpaque();

    // Limits against hostile input: objects nested deeper than this are refused. The
    // default suits any thread's stack; a reader that runs with callWithLargeStack may
    // allow more.
    static constexpr int MaximumDepth = 512;
    void setMaximumDepth(int depth);
    int maximumDepth() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace platform
