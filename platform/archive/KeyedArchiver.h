#pragma once

// Writes keyed archives in the platform's binary property-list form. Usage: platform/archive/Coder.h.

#include "platform/archive/BinaryPropertyList.h"
#include "platform/archive/Coder.h"

#include <QHash>
#include <QMap>

#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace platform {

class KeyedArchiver : public Coder {
public:
    KeyedArchiver();
    // Writes the archive to sink (a large one as it is made) instead of answering it from
    // encodedData, which then answers nothing; writeFailed() tells whether the sink gave up.
    explicit KeyedArchiver(BinaryPlistWriter::Sink sink);
    ~KeyedArchiver() override;

    // The archive of a root object stored under "root".
    static QByteArray archivedDataWithRootObject(const QVariant &rootObject);

    bool isEncoding() const override { return true; }

    // An object whose className() is exactly `className` is recorded as `codedName`
    // (this archiver only). An empty codedName removes the mapping.
    void setClassNameForClass(const QString &codedName, const QString &className);
    QString classNameForClass(const QString &className) const;
    // The same for every archiver; a mapping of the archiver itself wins.
    static void setGlobalClassNameForClass(const QString &codedName, const QString &className);
    static QString globalClassNameForClass(const QString &className);

    void encodeObjectForKey(const QVariant &object, const QString &key) override;
    void encodeConditionalObjectForKey(const QVariant &object, const QString &key) override;
    void encodeBoolForKey(bool value, const QString &key) override;
    void encodeIntForKey(int value, const QString &key) override;
    void encodeInt32ForKey(qint32 value, const QString &key) override;
    void encodeInt64ForKey(qint64 value, const QString &key) override;
    void encodeIntegerForKey(qint64 value, const QString &key) override;
    void encodeFloatForKey(float value, const QString &key) override;
    void encodeDoubleForKey(double value, const QString &key) override;
    void encodeBytesLengthForKey(const char *bytes, qsizetype length, const QString &key) override;
    void encodeRectForKey(const QRectF &rect, const QString &key) override;
    void encodeSizeForKey(const QSizeF &size, const QString &key) override;
    void encodePointForKey(const QPointF &point, const QString &key) override;
    void encodeArrayOfObjectsForKey(const QVariantList &objects, const QString &key) override;
    void encodeObject(const QVariant &object) override;

    // The keys of the object being encoded in one call, for classes written in great numbers
    // (an outline's items): the same archive as the encode*ForKey calls each field stands for,
    // without a QVariant or a callback per listed object.
    struct Field {
        enum Kind : std::uint8_t {
            ConditionalObject, // encodeConditionalObjectForKey(object)
            ObjectList,        // encodeObjectForKey(a QVariantList of objectAt(list, 0 .. count-1))
            Dictionary,        // encodeObjectForKey(a QVariantMap of entries: in key order, keys distinct)
            Bool,              // encodeBoolForKey(integer != 0)
            Integer,           // encodeIntegerForKey(integer)
        };
        Kind kind;
        const QString *key;
        CodingPtr object = nullptr;
        // An ObjectList is held by the object being encoded: it and what it lists (null for
        // nil) must stay alive and unchanged until the archive is finished.
        const void *list = nullptr;
        std::size_t count = 0;
        Coding *(*objectAt)(const void *list, std::size_t index) = nullptr;
        std::span<const std::pair<const QString *, const QVariant *>> entries = {};
        qint64 integer = 0;
    };
    void encodeFields(std::span<const Field> fields);

    // Objects nested deeper than this are refused (Unsupported), so that nothing is written
    // that an unarchiver with the same limit could not read back; the default suits any
    // thread's stack, callWithLargeStack allows more.
    static constexpr int MaximumDepth = 500;
    void setMaximumDepth(int depth);

    // For a caller that knows it writes about `objects` objects of a few values each (the
    // items of an outline): the tables are sized once instead of growing and rehashing.
    void reserveObjects(std::size_t objects);

    // Ends encoding and answers the archive; encoding more afterwards raises.
    QByteArray encodedData();
    void finishEncoding() { encodedData(); }
    bool writeFailed() const;

    // Writes an opaque object's values back (used by ArchivedObject).
    void encodeRawValueForKey(const QVariant &value, const QString &rawKey);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The string forms of geometry values, as the platform prints them ("{{0, 0}, {10.5, 3}}").
QString stringFromRect(const QRectF &rect);
QString stringFromSize(const QSizeF &size);
QString stringFromPoint(const QPointF &point);
// Lenient: the numbers in order, braces and spaces ignored; missing numbers read as 0.
QRectF rectFromString(const QString &string);
QSizeF sizeFromString(const QString &string);
QPointF pointFromString(const QString &string);

} // namespace platform
