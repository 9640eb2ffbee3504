#pragma once

// Our own codec of binary property lists ("bplist00").
//
// Whole-tree use:
//   QByteArray bytes = platform::BinaryPropertyList::write(QVariantMap{{"a", 1}});
//   QVariant value = platform::BinaryPropertyList::read(bytes);   // throws KeyedArchiveException
// Values: bool, qlonglong (qulonglong above the signed range), double, float, QDateTime, QByteArray,
// QString, QVariantList (arrays and sets), QVariantMap (string keys), platform::PlistUid,
// std::nullptr_t (the null object of newer formats).
//
// BinaryPlistReader and BinaryPlistWriter are the object-table level underneath, used by the
// keyed archive coders: the reader checks the trailer and offset table up front and then reads
// any object on demand with bounds checks; the writer lays objects out root first in
// depth-first order with the smallest widths, scalars uniqued by value.

#include "platform/archive/Coder.h"
#include "platform/archive/KeyedArchiveSupport.h"
#include "platform/core/PodVector.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QtEndian>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace platform {

struct PlistUid {
    quint64 value = 0;
    bool operator==(const PlistUid &) const = default;
};

class BinaryPlistReader {
public:
    enum class Type : std::uint8_t { Null, Bool, Int, Real, Date, Data, AsciiString, Utf16String, Uid, Array, Set, Dict };
    struct Object {
        Type type = Type::Null;
        bool boolValue = false;
        bool isFloat = false;        // Real stored as 4 bytes
        bool isUnsigned128 = false;  // Int above the signed 64-bit range
        std::int64_t intValue = 0;   // Int; Uid value
        double realValue = 0;        // Real, Date
        std::uint64_t count = 0;     // bytes, UTF-16 units, elements, pairs
        std::uint64_t payload = 0;   // offset of the payload in the data
    };

    // Throws KeyedArchiveException: NotAnArchive when the header is not a bplist header,
    // Corrupt when the trailer or offset table is damaged.
    explicit BinaryPlistReader(const QByteArray &data);

    std::uint64_t objectCount() const { return m_count; }
    std::uint64_t topObject() const { return m_top; }
    // Reads the object's marker and inline value; throws Corrupt on a bad reference or bounds.
    Object object(std::uint64_t ref) const;
    // i-th reference of an array or set; of a dict: keys 0..count-1, then values.
    [[gnu::always_inline]] std::uint64_t reference(const Object &container, std::uint64_t index) const
    {
        const std::uint64_t limit = container.type == Type::Dict ? container.count * 2 : container.count;
        if (index >= limit) [[unlikely]]
            badIndex();
        return readUInt(container.payload + index * m_refSize, m_refSize);
    }
    // The bytes of a container's first n references (of a dict: its first n keys), as
    // they are stored: two containers that name the same objects the same way match.
    std::span<const unsigned char> referenceBytes(const Object &container, std::uint64_t n) const
    {
        const std::uint64_t limit = container.type == Type::Dict ? container.count * 2 : container.count;
        if (n > limit) [[unlikely]]
            badIndex();
        return {m_bytes + container.payload, std::size_t(n * m_refSize)};
    }
    QString string(const Object &object) const;  // AsciiString or Utf16String
    QByteArray data(const Object &object) const; // Data
    // String object equal to an ASCII key, without building a QString.
    bool stringEquals(const Object &object, QLatin1StringView key) const;
    bool isString(const Object &object) const
    {
        return object.type == Type::AsciiString || object.type == Type::Utf16String;
    }

    // The whole tree from ref; containers are checked for cycles and nesting depth, and the
    // expanded size (shared containers counted once per use) is bounded.
    // expanded, when given, receives the number of values in the result.
    QVariant toVariant(std::uint64_t ref, std::uint64_t *expanded = nullptr) const;

    [[noreturn]] static void corrupt(const QString &reason);

private:
    // Every reference and offset passes here: the common widths in one load each.
    [[gnu::always_inline]] std::uint64_t readUInt(std::uint64_t offset, unsigned width) const
    {
        const unsigned char *p = m_bytes + offset;
        switch (width) {
        case 1:
            return *p;
        case 2:
            return qFromBigEndian<quint16>(p);
        case 4:
            return qFromBigEndian<quint32>(p);
        case 8:
            return qFromBigEndian<quint64>(p);
        default: {
            std::uint64_t v = 0;
            for (unsigned i = 0; i < width; ++i)
                v = (v << 8) | p[i];
            return v;
        }
        }
    }
    [[noreturn]] static void badIndex();
    Object objectAt(std::uint64_t offset) const; // object's long way
    // Parts of the long way: bounds, and the two kinds whose widths vary most.
    void needBytes(std::uint64_t at, std::uint64_t bytes) const;
    void readInteger(Object &o, std::uint64_t at, unsigned low) const;
    void readUid(Object &o, std::uint64_t at, unsigned low) const;
    QVariant toVariantAt(std::uint64_t ref, int depth, std::vector<std::uint8_t> &state,
                         QHash<std::uint64_t, QPair<QVariant, std::uint64_t>> &cache,
                         std::uint64_t &expanded) const;

    QByteArray m_data;
    const unsigned char *m_bytes = nullptr;
    std::uint64_t m_size = 0;
    unsigned m_offsetSize = 0;
    unsigned m_refSize = 0;
    std::uint64_t m_count = 0;
    std::uint64_t m_top = 0;
    std::uint64_t m_tableOffset = 0;
};

class BinaryPlistWriter {
public:
    using Ref = std::uint32_t;
    // Takes the next piece of the file; false gives the writing up.
    using Sink = std::function<bool(const char *, qint64)>;

    BinaryPlistWriter();
    // Writes the file to sink instead of answering it from finish. A property list of many
    // objects goes out as it is made (see StreamFrom), so that the disk is busy while the
    // rest is still being made.
    explicit BinaryPlistWriter(Sink sink);
    ~BinaryPlistWriter();

    // Scalars are uniqued by value: adding an equal one answers the same ref.
    Ref addBool(bool value);
    Ref addInteger(std::int64_t value);
    Ref addUnsigned(std::uint64_t value); // values above the signed range take 16 bytes
    Ref addReal(double value);
    Ref addFloat(float value);
    Ref addDate(double secondsSince2001);
    Ref addString(const QString &value);
    // A string object of its own, not shared with equal ones (an item's own text, which
    // is seldom met again): a large property list writes it out at once and keeps nothing.
    Ref addUnsharedString(const QString &value);
    Ref addData(const QByteArray &value);
    Ref addUid(std::uint64_t value)
    {
        // Most references are to objects met before.
        if (value < m_uidIndex.size()) [[likely]] {
            const Ref known = m_uidIndex[value];
            if (known != UINT32_MAX)
                return known;
        }
        return addNewUid(value);
    }
    Ref addArray(std::span<const Ref> elements);
    Ref addSet(std::span<const Ref> elements);
    Ref addDict(std::span<const Ref> keys, std::span<const Ref> values);
    // A placeholder element that is filled in later with setArrayElement.
    void setArrayElement(Ref array, std::uint64_t index, Ref element);

    // The whole file, or (with a sink) nothing: then failed() tells whether every piece
    // went out.
    QByteArray finish(Ref root);
    bool failed() const { return m_sinkFailed; }

    // Room for about this many objects, container references and distinct strings.
    void reserve(std::size_t objects, std::size_t references, std::size_t strings);

    // Up to this many objects, the file is laid out as the platform's writer does: root
    // first, depth first, the smallest widths, only what the root reaches. A larger one
    // is laid out as it is made: each object where it was added, references four bytes
    // wide. (A placeholder element set later keeps the first layout whatever the size.)
    static constexpr std::size_t StreamFrom = 1 << 16;

private:
    enum Kind : std::uint8_t { KBool, KInt, KUInt, KReal, KFloat, KDate, KString, KData, KUid, KArray, KSet, KDict };
    struct Node {
        Kind kind;
        std::uint32_t count;    // elements / pairs
        std::uint64_t payload;  // value bits, pool index, or start in m_children
    };
    Ref add(Kind kind, std::uint32_t count, std::uint64_t payload);
    QByteArray finishLaidOut(Ref root) const; // root first, depth first
    // Its steps: the objects in the order they are written, each one's index in it; where the object table ends.
    void writingOrder(Ref root, PodVector<Ref> *order, PodVector<std::uint32_t> *outIndex) const;
    std::uint64_t objectTableEnd(const PodVector<Ref> &order, unsigned refSize) const;
    // Laid out as made: the object's bytes go to the output at once.
    void startStreaming();
    void streamNode(const Node &node, const Ref *children);
    Ref streamed(std::uint64_t start) // the next object, whose bytes were just put out from start
    {
        if (m_objectCount >= UINT32_MAX - 1) [[unlikely]]
            tooManyObjects();
        const std::uint64_t distance = start - m_lastStart;
        if (distance < LongOffsetStep) [[likely]]
            m_offsetSteps.push_back(static_cast<unsigned char>(distance));
        else
            longOffsetStep(distance);
        m_lastStart = start;
        return Ref(m_objectCount++);
    }
    [[noreturn]] static void tooManyObjects();
    static constexpr unsigned char LongOffsetStep = 0xFF;
    void longOffsetStep(std::uint64_t distance);
    // Room for `bytes` more at the end of the output (a piece may go to the sink first).
    unsigned char *outputRoom(std::size_t bytes)
    {
        if (std::size_t(m_outputSize) + bytes <= m_outputLimit) [[likely]]
            return m_outputData + m_outputSize;
        return moreOutputRoom(bytes);
    }
    unsigned char *moreOutputRoom(std::size_t bytes);
    // A boolean, number, date or reference written as it is made.
    Ref streamFixed(Kind kind, std::uint64_t payload);
    static unsigned char *putFixedSize(unsigned char *p, const Node &node);
    void flushOutput(bool all);
    Ref addContainer(Kind kind, std::span<const Ref> a, std::span<const Ref> b);
    Ref streamLargeContainer(Kind kind, std::span<const Ref> a, std::span<const Ref> b, std::uint64_t start);
    Ref internString(const QString &value);
    Ref addNewUid(std::uint64_t value);
    // Strings and data are kept as their encoded bytes (marker, count, payload) in one
    // arena, each distinct one once: finish copies them out as they are. The value just
    // encoded at the arena's end from `at` on is added, or taken back when it is known.
    Ref internEncoded(Kind kind, std::size_t at);
    void growBlobTable();

    static constexpr std::size_t RecentStrings = 64;
    struct RecentString {
        QString text;
        Ref ref = 0;
    };
    RecentString m_recentStrings[RecentStrings];

    PodVector<Node> m_nodes;
    PodVector<Ref> m_children;
    PodVector<unsigned char> m_blobs;   // encoded strings and data
    struct BlobSlot {
        std::uint32_t hash;
        Ref ref; // UINT32_MAX: empty
        std::uint64_t at; // the encoded bytes in m_blobs (self-delimiting)
    };
    PodVector<BlobSlot> m_blobTable; // open addressing, at most half full
    std::size_t m_blobCount = 0;
    // Scalars by their bits; the one value a table cannot hold as a key has a place of its own.
    keyedarchive::FlatMap<Ref> m_intIndex, m_uintIndex, m_realIndex, m_floatIndex, m_dateIndex;
    Ref m_allOnes[KDict + 1] = {UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX,
                                UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX};
    Ref uniqueScalar(keyedarchive::FlatMap<Ref> &index, Kind kind, std::uint64_t bits);
    PodVector<Ref> m_uidIndex;          // by value, for values in proportion to the objects
    QHash<quint64, Ref> m_bigUidIndex; // any others (rare)
    Ref m_bools[2] = {UINT32_MAX, UINT32_MAX};

    Sink m_sink;
    bool m_sinkFailed = false;
    bool m_placeholders = false; // setArrayElement was used
    bool m_streaming = false;
    std::uint64_t m_objectCount = 0;   // streamed objects
    std::uint64_t m_outputAt = 0;      // bytes handed to the sink
    QByteArray m_output;               // streamed bytes not yet handed on (all of them without a sink)
    qsizetype m_outputSize = 0;
    unsigned char *m_outputData = nullptr; // m_output's bytes
    std::size_t m_outputLimit = 0;         // what fits before moreOutputRoom must look
    // Of each streamed object, how far its bytes begin after the previous one's: most objects
    // are small, so one byte each, or LongOffsetStep and the distance's eight bytes. A table
    // of whole offsets for millions of objects would be fresh memory several times larger.
    PodVector<unsigned char> m_offsetSteps;
    std::uint64_t m_lastStart = 0;
};

// Dates are seconds since 2001-01-01 UTC in property lists.
QDateTime dateFromPlistSeconds(double seconds);
double plistSecondsFromDate(const QDateTime &date);

class BinaryPropertyList {
public:
    static QVariant read(const QByteArray &data);
    static QByteArray write(const QVariant &value); // raises KeyedArchiveException (Unsupported)
};

} // namespace platform
