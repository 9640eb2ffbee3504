/*
 * Reads and writes binary property lists ("bplist00"), the format keyed archives are stored in.
 * BinaryPlistReader checks the trailer and the whole offset table once in its constructor. After
 * that, object() decodes one object's marker into an Object (type, count, payload position), and
 * toVariant walks containers into a QVariant tree, charging reused containers against a size
 * limit. BinaryPlistWriter gathers objects as nodes, sharing equal scalars, strings and data.
 * While it holds fewer than StreamFrom nodes, finish lays them out depth-first from the root. Past
 * StreamFrom, unless an array element was set afterwards, it switches to writing each object to
 * its output buffer or sink as it is added, using 4-byte references and an offset table rebuilt
 * from recorded steps. BinaryPropertyList::read and write join the two to whole QVariant trees.
 */
#include "platform/archive/BinaryPropertyList.h"

#include "platform/core/RegularFile.h"

#include <QDateTime>
#include <QtEndian>
#include <QStringList>
#include <QTimeZone>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>


namespace platform {

namespace {

// The trailer is six bytes written as zero by finish, the offset width, the reference width, and
// three big-endian 8-byte fields: the object count, the top object's reference and where the
// offset table starts.
constexpr std::uint64_t TrailerSize = 32;
// Bounds container nesting both when a tree is read (toVariantAt) and when one is written
// (addVariant), so deep input fails with an exception instead of exhausting the stack.
constexpr int MaximumPlistDepth = 512;
// Property list dates count seconds from 2001-01-01 UTC; this is that moment in Unix seconds,
// added on reading and taken off on writing.
constexpr qint64 UnixSecondsAt2001 = 978307200;

using Kind = KeyedArchiveException::Kind;

// Only a failed magic check raises NotAnArchive; every later problem raises Corrupt, so callers
// can tell foreign data from a damaged list.
[[noreturn]] void notAnArchive(const QString &reason)
{
    throw KeyedArchiveException(Kind::NotAnArchive, reason);
}

// Picks the smallest of the widths 1, 2, 4 and 8 bytes that holds the value as unsigned: 200 gives
// 1, 300 gives 2, 70000 gives 4. The writer sizes integers, counts, UIDs, offsets and references
// with it, and never produces width 3.
unsigned widthFor(std::uint64_t value)
{
    if (value <= 0xFF)
        return 1;
    if (value <= 0xFFFF)
        return 2;
    if (value <= 0xFFFFFFFFull)
        return 4;
    return 8;
}

// Width 8 is answered before shifting, because shifting a 64-bit 1 by 64 is undefined. Example:
// value 255 fits width 1, but 256 does not, since 256 < 1 << 8 is false.
bool fitsWidth(std::uint64_t value, unsigned width)
{
    return width >= 8 || value < (std::uint64_t(1) << (8 * width));
}

} // namespace

// Example: 0 seconds gives 978307200000 ms, which is 2001-01-01T00:00:00Z.
QDateTime dateFromPlistSeconds(double seconds)
{
    // Out-of-range dates read as invalid rather than overflowing.
    const double ms = (seconds + double(UnixSecondsAt2001)) * 1000.0;
    // The range is well inside qint64 milliseconds. Written as a negated conjunction so that NaN,
    // which fails both comparisons, also yields an invalid QDateTime.
    if (!(ms > -8.0e15 && ms < 8.0e15))
        return {};
    // llround rounds to the nearest millisecond, which is the finest unit QDateTime keeps.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(ms)), Qt::UTC);
}

// The inverse of dateFromPlistSeconds; the result is exact only to the millisecond the QDateTime
// holds.
double plistSecondsFromDate(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0 - double(UnixSecondsAt2001);
}

// ---------------------------------------------------------------- reader

void BinaryPlistReader::corrupt(const QString &reason)
{
    // Every malformed-structure path in the reader ends here, so reader methods either return a
    // checked value or throw KeyedArchiveException.
    throw KeyedArchiveException(Kind::Corrupt, reason);
}

// m_bytes points into m_data's buffer. The initialiser list therefore depends on m_data being
// declared before m_bytes, and on m_data living as long as the reader.
BinaryPlistReader::BinaryPlistReader(const QByteArray &data)
    : m_data(data), m_bytes(reinterpret_cast<const unsigned char *>(m_data.constData())), m_size(std::uint64_t(m_data.size()))
{
    // Only the first seven bytes are compared, so any version digit after "bplist0" is accepted.
    if (m_size < 8 || std::memcmp(m_bytes, "bplist0", 7) != 0)
        notAnArchive(QStringLiteral("the data is not a binary property list"));
    // The smallest possible list is 42 bytes: an 8-byte header, one object byte, one offset byte
    // and the 32-byte trailer.
    if (m_size < 8 + 1 + 1 + TrailerSize)
        corrupt(QStringLiteral("the property list is truncated"));
    // The trailer is always the last TrailerSize bytes; the size check above keeps this pointer
    // inside the data.
    const unsigned char *t = m_bytes + m_size - TrailerSize;
    m_offsetSize = t[6];
    m_refSize = t[7];
    // Assembles the field byte by byte, so the result is big-endian on any host.
    auto be64 = [](const unsigned char *p) {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v = (v << 8) | p[i];
        return v;
    };
    m_count = be64(t + 8);
    m_top = be64(t + 16);
    m_tableOffset = be64(t + 24);
    // Widths outside 1..8 would make readUInt read more than a 64-bit value.
    if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8)
        corrupt(QStringLiteral("the property list trailer has bad widths"));
    // The top object must itself be one of the objects, so topObject always names a valid
    // reference.
    if (m_count < 1 || m_top >= m_count)
        corrupt(QStringLiteral("the property list trailer has a bad object count"));
    // The table must start after the header and at least one object byte, and end before the
    // trailer, so tableBytes below cannot underflow.
    if (m_tableOffset < 9 || m_tableOffset >= m_size - TrailerSize)
        corrupt(QStringLiteral("the property list offset table is outside the data"));
    const std::uint64_t tableBytes = m_size - TrailerSize - m_tableOffset;
    // The division is checked first so that m_count * m_offsetSize cannot overflow. Example: a
    // 10-byte table with 2-byte offsets must hold exactly 5 objects.
    if (m_count > tableBytes / m_offsetSize || m_count * m_offsetSize != tableBytes)
        corrupt(QStringLiteral("the property list offset table does not match its size"));
    // References must be wide enough to name the last object. Offsets must be wide enough to hold
    // the table's own position, which is above every object offset.
    if (!fitsWidth(m_count - 1, m_refSize) || !fitsWidth(m_tableOffset, m_offsetSize))
        corrupt(QStringLiteral("the property list widths are too small"));
    // Each offset is checked once here so that object() and objectAt can read the marker byte at
    // any offset without bounds checks.
    for (std::uint64_t i = 0; i < m_count; ++i) {
        const std::uint64_t offset = readUInt(m_tableOffset + i * m_offsetSize, m_offsetSize);
        if (offset < 8 || offset >= m_tableOffset)
            corrupt(QStringLiteral("a property list object offset is outside the object table"));
    }
    // Its shape holds: a file read through a mapping is made resident now, not a page at a time.
    makeResident(m_data);
}

// Out-of-line thrower for index checks in code elsewhere, so the checking callers stay small.
void BinaryPlistReader::badIndex()
{
    corrupt(QStringLiteral("a container index is out of range"));
}

// Any reference passes through here. The common small forms are decoded inline after checking that
// their payload fits before the table; every other case falls to objectAt.
BinaryPlistReader::Object BinaryPlistReader::object(std::uint64_t ref) const
{
    if (ref >= m_count)
        corrupt(QStringLiteral("an object reference is out of range"));
    // The offset was validated in the constructor to lie in [8, m_tableOffset).
    const std::uint64_t offset = readUInt(m_tableOffset + ref * m_offsetSize, m_offsetSize);
    // The forms an archive is mostly made of, each read at once when it fits: anything
    // else, and anything out of bounds, goes the long way, which refuses it.
    const unsigned char marker = m_bytes[offset]; // offsets were checked to lie before the table
    const unsigned low = marker & 0xF;
    // room is how many payload bytes follow the marker before the offset table begins.
    const std::uint64_t at = offset + 1, room = m_tableOffset - at;
    Object o;
    switch (marker >> 4) {
    case 0x0:
        // 0x08 is false and 0x09 is true. Null (0x00) and any other 0x0 marker take the long way.
        if (marker == 0x08 || marker == 0x09) {
            o.type = Type::Bool;
            o.boolValue = marker == 0x09;
            return o;
        }
        break;
    case 0x1:
        // Widths 1, 2, 4 and 8 bytes. An 8-byte value is taken as two's complement, so negative
        // integers come back negative. 16-byte integers go to readInteger.
        if (low <= 3 && (1u << low) <= room) {
            o.type = Type::Int;
            o.intValue = std::int64_t(readUInt(at, 1u << low));
            return o;
        }
        break;
    case 0x5:
        // An ASCII string whose length, below 15, sits in the low nibble; payload is its first
        // character.
        if (low != 0xF && low <= room) {
            o.type = Type::AsciiString;
            o.count = low;
            o.payload = at;
            return o;
        }
        break;
    case 0x8:
        // A UID of low + 1 bytes, that is 1 to 4, always within the 32 bits readUid would allow.
        if (low <= 3 && low + 1 <= room) {
            o.type = Type::Uid;
            o.intValue = std::int64_t(readUInt(at, low + 1));
            return o;
        }
        break;
    case 0xA:
    case 0xD:
        // A dictionary holds count key references followed by count value references, so it needs
        // twice the bytes of an array. Sets (0xC) always go to objectAt.
        if (low != 0xF && low * m_refSize * (marker >> 4 == 0xD ? 2 : 1) <= room) {
            o.type = marker >> 4 == 0xD ? Type::Dict : Type::Array;
            o.count = low;
            o.payload = at;
            return o;
        }
        break;
    default:
        break;
    }
    // objectAt repeats all bounds checks itself, so falling through here never trusts the fast
    // path's partial checks.
    return objectAt(offset);
}

// Compares without computing at + bytes, so a huge count cannot wrap around and pass.
void BinaryPlistReader::needBytes(std::uint64_t at, std::uint64_t bytes) const
{
    const std::uint64_t end = m_tableOffset; // objects live before the offset table
    if (at > end || bytes > end - at)
        corrupt(QStringLiteral("a property list object runs past the object table"));
}

// low selects width 1 << low, so 1 to 16 bytes. A 16-byte value is accepted only when it fits 64
// bits: with a zero high half it is unsigned, and isUnsigned128 marks lo values of 2^63 or more.
// With an all-ones high half and lo's top bit set, it is a sign-extended negative. Example: hi 0,
// lo 2^63 becomes qulonglong 9223372036854775808 in toVariant.
void BinaryPlistReader::readInteger(Object &o, std::uint64_t at, unsigned low) const
{
    if (low > 4)
        corrupt(QStringLiteral("a property list integer is too wide"));
    const unsigned width = 1u << low;
    needBytes(at, width);
    o.type = Type::Int;
    if (width <= 4) {
        // Widths up to 4 are read unsigned, so they are never negative; only the 8-byte form
        // carries a sign.
        o.intValue = std::int64_t(readUInt(at, width));
    } else if (width == 8) {
        o.intValue = std::int64_t(readUInt(at, 8));
    } else {
        const std::uint64_t hi = readUInt(at, 8), lo = readUInt(at + 8, 8);
        if (hi == 0) {
            o.intValue = std::int64_t(lo);
            o.isUnsigned128 = (lo >> 63) != 0;
        } else if (hi == ~std::uint64_t(0) && (lo >> 63)) {
            o.intValue = std::int64_t(lo);
        } else {
            corrupt(QStringLiteral("a property list integer is out of range"));
        }
    }
}

// Width low + 1 can reach 16 bytes. Any width is read, but only values up to 32 bits are accepted.
// Example: marker 0x83 reads a 4-byte UID.
void BinaryPlistReader::readUid(Object &o, std::uint64_t at, unsigned low) const
{
    const unsigned width = low + 1;
    needBytes(at, width);
    std::uint64_t hi = 0, v;
    // For widths over 8, the leading width - 8 bytes must be zero; they are kept in hi only to
    // check that.
    if (width > 8) {
        hi = readUInt(at, width - 8);
        v = readUInt(at + (width - 8), 8);
    } else {
        v = readUInt(at, width);
    }
    if (hi != 0 || v > 0xFFFFFFFFull)
        corrupt(QStringLiteral("a property list UID is out of range"));
    o.type = Type::Uid;
    o.intValue = std::int64_t(v);
}

// Decodes any supported marker with full bounds checks, and throws Corrupt for everything else.
// For strings, data and containers it leaves payload at the first byte after any extended count.
BinaryPlistReader::Object BinaryPlistReader::objectAt(std::uint64_t offset) const
{
    const std::uint64_t end = m_tableOffset; // objects live before the offset table
    const auto need = [this](std::uint64_t at, std::uint64_t bytes) { needBytes(at, bytes); };
    Object o;
    const unsigned char marker = m_bytes[offset];
    const unsigned high = marker >> 4, low = marker & 0xF;
    std::uint64_t at = offset + 1;

    // Low nibble 15 means the count follows as an integer object, marker 0x10 to 0x13, and at is
    // moved past it. Example: bytes 0x5F 0x10 0x14 describe an ASCII string of 20 characters.
    auto readCount = [&]() -> std::uint64_t {
        if (low != 0xF)
            return low;
        need(at, 1);
        const unsigned char im = m_bytes[at];
        if ((im >> 4) != 0x1 || (im & 0xF) > 3)
            corrupt(QStringLiteral("a property list count is malformed"));
        const unsigned width = 1u << (im & 0xF);
        need(at + 1, width);
        const std::uint64_t c = readUInt(at + 1, width);
        // Only an 8-byte count can have its top bit set; such a count is refused rather than taken
        // as an enormous length.
        if (width == 8 && (c >> 63))
            corrupt(QStringLiteral("a property list count is negative"));
        at += 1 + width;
        return c;
    };

    switch (high) {
    case 0x0:
        // 0x00 is null. Other 0x0 markers are refused.
        if (marker == 0x00) {
            o.type = Type::Null;
        } else if (marker == 0x08 || marker == 0x09) {
            o.type = Type::Bool;
            o.boolValue = marker == 0x09;
        } else {
            corrupt(QStringLiteral("unsupported property list object (marker 0x%1)").arg(marker, 2, 16, QLatin1Char('0')));
        }
        return o;
    case 0x1:
        readInteger(o, at, low);
        return o;
    case 0x2:
        // A 4-byte float is widened to double but flagged isFloat, so toVariant gives back a float
        // and write keeps it 4 bytes.
        if (low == 2) {
            need(at, 4);
            const std::uint32_t bits = std::uint32_t(readUInt(at, 4));
            o.realValue = double(std::bit_cast<float>(bits));
            o.isFloat = true;
        } else if (low == 3) {
            need(at, 8);
            o.realValue = std::bit_cast<double>(readUInt(at, 8));
        } else {
            corrupt(QStringLiteral("a property list real has a bad width"));
        }
        o.type = Type::Real;
        return o;
    case 0x3:
        // A date is always marker 0x33: an 8-byte double of seconds since 2001.
        if (low != 3)
            corrupt(QStringLiteral("a property list date is malformed"));
        need(at, 8);
        o.type = Type::Date;
        o.realValue = std::bit_cast<double>(readUInt(at, 8));
        return o;
    case 0x4:
    case 0x5:
    case 0x6: {
        // 0x4 is data and 0x5 is ASCII with count bytes; 0x6 is UTF-16 with count 2-byte units.
        o.count = readCount();
        const std::uint64_t unit = high == 0x6 ? 2 : 1;
        // Divides instead of multiplying so a huge count cannot overflow. min(at, end) makes the
        // space zero when an extended count already ran to the table.
        if (o.count > (end - std::min(at, end)) / unit)
            corrupt(QStringLiteral("a property list string or data runs past the object table"));
        need(at, o.count * unit);
        o.payload = at;
        o.type = high == 0x4 ? Type::Data : high == 0x5 ? Type::AsciiString : Type::Utf16String;
        return o;
    }
    case 0x8:
        readUid(o, at, low);
        return o;
    case 0xA:
    case 0xC:
    case 0xD: {
        // The payload is count references (2 * count for a dictionary: keys, then values), each
        // m_refSize bytes wide.
        o.count = readCount();
        const std::uint64_t refs = high == 0xD ? 2 : 1;
        const std::uint64_t avail = end - std::min(at, end);
        // Only the room for the references is checked here; the objects they name are checked when
        // object() is called on them.
        if (o.count > avail / m_refSize / refs)
            corrupt(QStringLiteral("a property list container runs past the object table"));
        o.payload = at;
        o.type = high == 0xA ? Type::Array : high == 0xC ? Type::Set : Type::Dict;
        return o;
    }
    default:
        // Markers 0x7, 0x9, 0xB, 0xE and 0xF are refused.
        corrupt(QStringLiteral("unsupported property list object (marker 0x%1)").arg(marker, 2, 16, QLatin1Char('0')));
    }
}

// ASCII payloads are read as Latin-1, so bytes 0x80 to 0xFF become U+0080 to U+00FF instead of
// failing. UTF-16 units are assembled big-endian one by one, with surrogates copied as they stand.
QString BinaryPlistReader::string(const Object &o) const
{
    if (o.type == Type::AsciiString)
        return QString::fromLatin1(reinterpret_cast<const char *>(m_bytes + o.payload), qsizetype(o.count));
    if (o.type != Type::Utf16String)
        corrupt(QStringLiteral("a string was expected"));
    QString s(qsizetype(o.count), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(s.data());
    const unsigned char *p = m_bytes + o.payload;
    for (std::uint64_t i = 0; i < o.count; ++i)
        out[i] = char16_t((p[2 * i] << 8) | p[2 * i + 1]);
    return s;
}

// Copies the payload out, so the returned QByteArray does not depend on the reader's buffer.
QByteArray BinaryPlistReader::data(const Object &o) const
{
    if (o.type != Type::Data)
        corrupt(QStringLiteral("data was expected"));
    return QByteArray(reinterpret_cast<const char *>(m_bytes + o.payload), qsizetype(o.count));
}

// Compares with a key without building a QString. A UTF-16 string matches only if every unit's
// high byte is zero and its low byte equals the key's byte, so "$class" matches whichever way it
// was stored. Non-strings never match.
bool BinaryPlistReader::stringEquals(const Object &o, QLatin1StringView key) const
{
    const std::uint64_t n = std::uint64_t(key.size());
    if (o.count != n)
        return false;
    const unsigned char *p = m_bytes + o.payload;
    if (o.type == Type::AsciiString)
        return std::memcmp(p, key.data(), n) == 0;
    if (o.type == Type::Utf16String) {
        for (std::uint64_t i = 0; i < n; ++i)
            if (p[2 * i] != 0 || p[2 * i + 1] != static_cast<unsigned char>(key.data()[i]))
                return false;
        return true;
    }
    return false;
}

// Each call starts with empty cycle state and cache, so results are shared only within one tree.
// expandedOut receives the total size charged.
QVariant BinaryPlistReader::toVariant(std::uint64_t ref, std::uint64_t *expandedOut) const
{
    std::vector<std::uint8_t> state; // sized on first container
    QHash<std::uint64_t, QPair<QVariant, std::uint64_t>> cache;
    std::uint64_t expanded = 0;
    QVariant v = toVariantAt(ref, 0, state, cache, expanded);
    if (expandedOut)
        *expandedOut = expanded;
    return v;
}

QVariant BinaryPlistReader::toVariantAt(std::uint64_t ref, int depth, std::vector<std::uint8_t> &state,
                                        QHash<std::uint64_t, QPair<QVariant, std::uint64_t>> &cache,
                                        std::uint64_t &expanded) const
{
    // Shared containers are built once; their size still counts at every use, so that
    // sharing cannot make the result (or a later walk over it) explode.
    const std::uint64_t limit = 8 * m_count + 4096;
    const Object o = object(ref);
    // Every value produced adds to expanded, and going past limit throws Corrupt, so a list of
    // repeated references cannot produce an exponentially large tree.
    auto grow = [&](std::uint64_t n) {
        expanded += n;
        if (expanded > limit)
            corrupt(QStringLiteral("shared objects would expand the property list too far"));
    };
    switch (o.type) {
    case Type::Null:
        grow(1);
        return QVariant::fromValue(nullptr);
    case Type::Bool:
        grow(1);
        return QVariant(o.boolValue);
    case Type::Int:
        grow(1);
        // Only 16-byte integers between 2^63 and 2^64 - 1 become qulonglong; every other integer
        // is qlonglong.
        if (o.isUnsigned128)
            return QVariant(qulonglong(o.intValue));
        return QVariant(qlonglong(o.intValue));
    case Type::Real:
        grow(1);
        return o.isFloat ? QVariant(float(o.realValue)) : QVariant(o.realValue);
    case Type::Date:
        grow(1);
        return QVariant(dateFromPlistSeconds(o.realValue));
    case Type::Data:
        grow(1);
        return QVariant(data(o));
    case Type::AsciiString:
    case Type::Utf16String:
        grow(1);
        return QVariant(string(o));
    case Type::Uid:
        grow(1);
        return QVariant::fromValue(PlistUid{quint64(o.intValue)});
    case Type::Array:
    case Type::Set:
    case Type::Dict:
        break;
    }
    // A container already built is returned as the same QVariant, but its recorded expansion is
    // charged again, as if it were rebuilt.
    if (auto it = cache.constFind(ref); it != cache.constEnd()) {
        grow(it->second);
        return it->first;
    }
    // Depth counts container levels, so at most MaximumPlistDepth nested containers are accepted.
    if (depth >= MaximumPlistDepth)
        corrupt(QStringLiteral("the property list nests too deeply"));
    // The per-object flags are allocated only once a container is met, so a scalar root costs no
    // m_count-sized vector.
    if (state.empty())
        state.assign(m_count, 0);
    // A flag of 1 means the container is on the current path; meeting it again there is a cycle. A
    // container reused after it is finished has its flag reset and is found in the cache instead.
    if (state[ref])
        corrupt(QStringLiteral("a property list container contains itself"));
    state[ref] = 1;
    // Remembers the total before this container, so expanded - before is its own cost, children
    // included, which the cache records for later uses.
    const std::uint64_t before = expanded;
    grow(1);
    QVariant result;
    if (o.type == Type::Dict) {
        QVariantMap map;
        for (std::uint64_t i = 0; i < o.count; ++i) {
            const Object key = object(reference(o, i));
            // Keys are read directly rather than through toVariantAt, and each costs 1. On a
            // duplicate key QVariantMap::insert keeps the later value.
            if (!isString(key))
                corrupt(QStringLiteral("a property list dictionary key is not a string"));
            grow(1);
            map.insert(string(key), toVariantAt(reference(o, o.count + i), depth + 1, state, cache, expanded));
        }
        result = map;
    } else {
        QVariantList list;
        list.reserve(qsizetype(o.count));
        for (std::uint64_t i = 0; i < o.count; ++i)
            list.append(toVariantAt(reference(o, i), depth + 1, state, cache, expanded));
        result = list;
    }
    state[ref] = 0;
    cache.insert(ref, {result, expanded - before});
    return result;
}

// ---------------------------------------------------------------- writer

BinaryPlistWriter::BinaryPlistWriter() = default;

// With a sink, output goes to it in pieces and finish returns an empty QByteArray.
BinaryPlistWriter::BinaryPlistWriter(Sink sink) : m_sink(std::move(sink)) {}

BinaryPlistWriter::~BinaryPlistWriter() = default;

namespace {

// Streamed bytes go to the sink in pieces of about this size, so that the buffer stays
// small and the disk starts early.
constexpr qsizetype PieceBytes = 1 << 20;
// Every streamed reference is 4 bytes, because the final object count is unknown while streaming;
// the trailer records this width.
constexpr unsigned StreamedRefSize = 4;
// Containers with more than this many references (65536) go through streamLargeContainer.
constexpr std::size_t LargeContainerRefs = std::size_t(1) << 16;
// A property list laid out as it is made shares each scalar and string with the equal ones
// among the last this many distinct ones of its kind: tables of every value of a huge list
// would be a cache miss per value and hundreds of megabytes of fresh memory. A value met
// again only after that is written again, which readers take alike; what is shared depends
// on the values alone, so the same values make the same bytes.
constexpr std::size_t RecentValues = std::size_t(1) << 16;
// How far beyond the bytes needed the whole-file buffer's pages are prepared in one call.
constexpr std::size_t OutputAheadBytes = std::size_t(4) << 20;
// Whole-file buffers above 8 MiB jump to LargeOutputRoom, and any buffer above 8 MiB is offered
// large pages.
constexpr std::size_t LargeOutputFrom = std::size_t(8) << 20;
constexpr std::size_t LargeOutputRoom = std::size_t(256) << 20;

} // namespace

// Every new object passes here, so this is where laid-out mode turns into streaming once m_nodes
// reaches StreamFrom, unless setArrayElement has set placeholders. When streaming, scalars are
// written by streamFixed; strings and data are copied by streamNode from the arena. Either way the
// new object is the latest one counted, hence m_objectCount - 1.
BinaryPlistWriter::Ref BinaryPlistWriter::add(Kind kind, std::uint32_t count, std::uint64_t payload)
{
    if (!m_streaming && m_nodes.size() >= StreamFrom && !m_placeholders)
        startStreaming();
    if (m_streaming) {
        if (kind != KString && kind != KData)
            return streamFixed(kind, payload);
        streamNode(Node{kind, count, payload}, nullptr);
        return Ref(m_objectCount - 1);
    }
    // A laid-out Ref is an index into m_nodes. The limit keeps UINT32_MAX free, because it marks
    // "not yet made" in m_bools, the UID table and the blob slots.
    if (m_nodes.size() >= std::numeric_limits<Ref>::max() - 1)
        throw KeyedArchiveException(KeyedArchiveException::Kind::Unsupported, QStringLiteral("too many objects for one property list"));
    m_nodes.push_back(Node{kind, count, payload});
    return Ref(m_nodes.size() - 1);
}

// The slow path for getting output room. With a sink it first hands on a full piece, so the buffer
// starts again from zero. It grows to the largest of the bytes needed, twice the current size and
// one piece plus 4096. Example: the first 100 bytes make a buffer of 1 MiB + 4096.
unsigned char *BinaryPlistWriter::moreOutputRoom(std::size_t bytes)
{
    if (m_sink && m_outputSize >= PieceBytes)
        flushOutput(false);
    const std::size_t ready = m_outputLimit;
    const std::size_t needed = std::size_t(m_outputSize) + bytes;
    if (needed > std::size_t(m_output.size())) {
        // Half of qsizetype's maximum caps the buffer, so the doubling below cannot overflow
        // qsizetype.
        if (needed > std::size_t(std::numeric_limits<qsizetype>::max() / 2))
            throw KeyedArchiveException(KeyedArchiveException::Kind::Unsupported, QStringLiteral("the property list is too large"));
        std::size_t size = std::max<std::size_t>({needed, std::size_t(m_output.size()) * 2, std::size_t(PieceBytes) + 4096});
        // The whole file kept here (no sink) takes, once it is large, room for far more at
        // once: a block that size is mapped on its own, so that it grows without its bytes
        // being copied, and the pages not yet written cost nothing.
        if (!m_sink && size > LargeOutputFrom)
            size = std::max(size, LargeOutputRoom);
        m_output.resize(qsizetype(size));
        if (size > LargeOutputFrom)
            preferLargePages(m_output.data(), size);
    }
    m_outputData = reinterpret_cast<unsigned char *>(m_output.data());
    // With a sink, the fast path stops where a piece is due, and then comes here to hand it on.
    m_outputLimit = std::size_t(m_output.size());
    // Example with a sink: needing 200 bytes sets the limit to 1 MiB, so the next flush comes
    // after about one piece.
    if (m_sink) {
        m_outputLimit = std::min(m_outputLimit, std::max(needed, std::size_t(PieceBytes)));
    } else {
        // The whole file is fresh memory: its pages are made ready a few megabytes ahead
        // in one call each, which costs far less than a fault per page.
        const std::size_t target = std::min(m_outputLimit, std::max(needed, ready) + OutputAheadBytes);
        if (target > ready)
            preparePagesForWriting(m_outputData + ready, target - ready);
        m_outputLimit = std::max(target, needed);
    }
    return m_outputData + m_outputSize;
}

// Offset steps are distances between successive objects' starts, one byte each. A distance that
// does not fit is written as the LongOffsetStep byte followed by 8 bytes in host order, which
// finish reads back with memcpy.
void BinaryPlistWriter::longOffsetStep(std::uint64_t distance)
{
    unsigned char *const p = m_offsetSteps.extend(1 + sizeof distance);
    *p = LongOffsetStep;
    std::memcpy(p + 1, &distance, sizeof distance);
}

void BinaryPlistWriter::tooManyObjects()
{
    throw KeyedArchiveException(KeyedArchiveException::Kind::Unsupported, QStringLiteral("too many objects for one property list"));
}

// After the sink fails once, later bytes are dropped but m_outputAt still advances, so offsets
// already recorded stay consistent. m_sinkFailed holds the failure, as nothing is thrown.
void BinaryPlistWriter::flushOutput(bool)
{
    if (m_outputSize == 0)
        return;
    if (!m_sinkFailed && !m_sink(m_output.constData(), m_outputSize))
        m_sinkFailed = true;
    m_outputAt += std::uint64_t(m_outputSize);
    m_outputSize = 0;
}

// Writes the header, then replays every kept node in the order it was added, so each node's index
// becomes its object number in the file. Containers are given their child references, and
// streamNode sends them through addContainer, which is now in streaming mode. m_nodes and
// m_children are then dropped; the blob arena is kept because later strings are compared with it.
void BinaryPlistWriter::startStreaming()
{
    m_streaming = true;
    std::memcpy(outputRoom(8), "bplist00", 8);
    m_outputSize += 8;
    m_offsetSteps.reserve(m_nodes.size() * 2);
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        const Node &node = m_nodes[i];
        const bool container = node.kind == KArray || node.kind == KSet || node.kind == KDict;
        streamNode(node, container ? m_children.data() + node.payload : nullptr);
    }
    m_nodes.clear();
    m_children.clear();
}

BinaryPlistWriter::Ref BinaryPlistWriter::addBool(bool value)
{
    // One shared object per truth value; UINT32_MAX means it has not been made yet.
    Ref &r = m_bools[value ? 1 : 0];
    if (r == UINT32_MAX)
        r = add(KBool, 0, value ? 1 : 0);
    return r;
}

// Values are shared through index, keyed by their bit pattern. The one pattern the FlatMap
// reserves as NoKey cannot be a key, so each kind keeps that value's object in m_allOnes instead.
// Only while streaming is the index emptied at RecentValues entries.
BinaryPlistWriter::Ref BinaryPlistWriter::uniqueScalar(keyedarchive::FlatMap<Ref> &index, Kind kind, std::uint64_t bits)
{
    if (bits == keyedarchive::FlatMap<Ref>::NoKey) [[unlikely]] {
        Ref &r = m_allOnes[kind];
        if (r == UINT32_MAX)
            r = add(kind, 0, bits);
        return r;
    }
    if (const Ref *known = index.find(bits))
        return *known;
    const Ref r = add(kind, 0, bits);
    if (m_streaming && index.size() >= RecentValues) [[unlikely]]
        index.clear(); // see RecentValues
    index.insert(bits, r);
    return r;
}

BinaryPlistWriter::Ref BinaryPlistWriter::addInteger(std::int64_t value)
{
    // Stored as the two's-complement bit pattern: -1 and 2^64 - 1 share a key, but KUInt values
    // never reach this index.
    return uniqueScalar(m_intIndex, KInt, std::uint64_t(value));
}

// Unsigned values up to 2^63 - 1 share objects with equal signed ones. Larger ones become KUInt,
// written as a 16-byte integer with a zero high half, which the reader turns back into qulonglong.
BinaryPlistWriter::Ref BinaryPlistWriter::addUnsigned(std::uint64_t value)
{
    if (value <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return addInteger(std::int64_t(value));
    return uniqueScalar(m_uintIndex, KUInt, value);
}

BinaryPlistWriter::Ref BinaryPlistWriter::addReal(double value)
{
    // Keyed by bits, so 0.0 and -0.0 stay distinct objects, and NaNs share only when their bits
    // are equal.
    return uniqueScalar(m_realIndex, KReal, std::bit_cast<std::uint64_t>(value));
}

BinaryPlistWriter::Ref BinaryPlistWriter::addFloat(float value)
{
    return uniqueScalar(m_floatIndex, KFloat, std::uint64_t(std::bit_cast<std::uint32_t>(value)));
}

BinaryPlistWriter::Ref BinaryPlistWriter::addDate(double secondsSince2001)
{
    return uniqueScalar(m_dateIndex, KDate, std::bit_cast<std::uint64_t>(secondsSince2001));
}

BinaryPlistWriter::Ref BinaryPlistWriter::addString(const QString &value)
{
    // Keys and literals come back with the same string data again and again; a small cache
    // by data address saves hashing them. The cached copy keeps that data alive and
    // unchanged, so an equal address means equal text. Literals lie next to each other, so
    // the address is mixed before it picks a pair of places; the newer of a pair is kept
    // first, so that two strings used in turn do not keep pushing each other out.
    const auto address = reinterpret_cast<std::uintptr_t>(value.constData());
    // The address times a golden-ratio constant keeps its top six bits (0 to 63). Masking with
    // RecentStrings - 2, RecentStrings being a power of two, clears the low bit, so at always
    // names the first slot of a pair.
    const std::size_t at = std::size_t((std::uint64_t(address) * 0x9E3779B97F4A7C15ull) >> 58) & (RecentStrings - 2);
    RecentString &first = m_recentStrings[at];
    RecentString &second = m_recentStrings[at + 1];
    // Empty strings always go to internString rather than being matched by address.
    if (!value.isEmpty()) {
        if (first.text.constData() == value.constData() && first.text.size() == value.size())
            return first.ref;
        if (second.text.constData() == value.constData() && second.text.size() == value.size()) {
            std::swap(first, second);
            return first.ref;
        }
    }
    // On a miss the new string becomes first, the old first moves to second, and the old second is
    // dropped.
    const Ref ref = internString(value);
    second = std::move(first);
    first = RecentString{value, ref};
    return ref;
}

namespace {

// A fast hash of the encoded bytes (eight at a time); strong enough for a table that
// compares the bytes on every hit.
std::uint32_t blobHash(const unsigned char *p, std::size_t n)
{
    constexpr std::uint64_t K = 0x9E3779B97F4A7C15ull;
    std::uint64_t h = n * K;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * K;
        h ^= h >> 29;
    }
    if (i < n) {
        std::uint64_t w = 0;
        std::memcpy(&w, p + i, n - i);
        h = (h ^ w) * K;
    }
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    h ^= h >> 32;
    return std::uint32_t(h);
}

// The marker byte with a count in its low nibble, or 0xF and the count as an integer;
// answers the byte after it (at most ten are written).
unsigned char *putMarkerCount(unsigned char *p, unsigned high, std::uint64_t count)
{
    if (count < 15) {
        *p++ = static_cast<unsigned char>((high << 4) | count);
        return p;
    }
    *p++ = static_cast<unsigned char>((high << 4) | 0xF);
    const unsigned w = widthFor(count);
    *p++ = static_cast<unsigned char>(0x10 | std::countr_zero(w));
    for (unsigned i = 0; i < w; ++i)
        *p++ = static_cast<unsigned char>(count >> (8 * (w - 1 - i)));
    return p;
}

// A string as a property list stores it: ASCII text a byte a character, anything else
// as UTF-16 big-endian.
class EncodedString {
public:
    // Holds a pointer into the QString's data, so the QString must outlive the object. ORing all
    // units shows whether every one is below 0x80; an empty string counts as ASCII and encodes as
    // the single byte 0x50.
    explicit EncodedString(const QString &value)
        : m_units(reinterpret_cast<const char16_t *>(value.constData()))
        , m_count(std::size_t(value.size()))
    {
        char16_t any = 0;
        for (std::size_t i = 0; i < m_count; ++i)
            any |= m_units[i];
        m_ascii = any < 0x80;
    }
    // Bytes enough for put.
    std::size_t room() const { return 10 + (m_ascii ? m_count : 2 * m_count); }
    // Writes the marker and the characters at p; answers the byte after them.
    unsigned char *put(unsigned char *p) const
    {
        p = putMarkerCount(p, m_ascii ? 0x5 : 0x6, m_count);
        if (m_ascii) {
            for (std::size_t i = 0; i < m_count; ++i)
                p[i] = static_cast<unsigned char>(m_units[i]);
            return p + m_count;
        }
        for (std::size_t i = 0; i < m_count; ++i)
            qToBigEndian(quint16(m_units[i]), p + 2 * i);
        return p + 2 * m_count;
    }

private:
    const char16_t *m_units;
    std::size_t m_count;
    bool m_ascii = true;
};

} // namespace

// Encodes at the arena's end into room sized for the worst case, trims to the real length, and
// lets internEncoded either keep the bytes or take them back for an equal string.
BinaryPlistWriter::Ref BinaryPlistWriter::internString(const QString &value)
{
    // The encoded form goes straight to the end of the arena and is taken back if it is known.
    const EncodedString text(value);
    const std::size_t at = m_blobs.size();
    unsigned char *const out = text.put(m_blobs.extend(text.room()));
    m_blobs.truncate(std::size_t(out - m_blobs.data()));
    return internEncoded(KString, at);
}

// In laid-out mode this is the same as addString without the address cache, so the string is still
// shared. While streaming, the bytes go straight to the output and are never compared with or
// shared by later strings.
BinaryPlistWriter::Ref BinaryPlistWriter::addUnsharedString(const QString &value)
{
    if (!m_streaming && m_nodes.size() >= StreamFrom && !m_placeholders)
        startStreaming();
    if (!m_streaming)
        return internString(value);
    if (value.size() > 0x7FFFFFFF)
        throw KeyedArchiveException(KeyedArchiveException::Kind::Unsupported, QStringLiteral("a string or data is too large to be archived"));
    const EncodedString text(value);
    const std::uint64_t start = m_outputAt + std::uint64_t(m_outputSize);
    unsigned char *const begin = outputRoom(text.room());
    m_outputSize += qsizetype(text.put(begin) - begin);
    return streamed(start);
}

// Encoded like strings, with marker 0x4 and the raw bytes, then shared through the same table, so
// equal data blobs become one object.
BinaryPlistWriter::Ref BinaryPlistWriter::addData(const QByteArray &value)
{
    const std::size_t at = m_blobs.size();
    const std::size_t n = std::size_t(value.size());
    unsigned char *out = putMarkerCount(m_blobs.extend(10 + n), 0x4, n);
    if (n)
        std::memcpy(out, value.constData(), n);
    m_blobs.truncate(std::size_t(out + n - m_blobs.data()));
    return internEncoded(KData, at);
}

BinaryPlistWriter::Ref BinaryPlistWriter::internEncoded(Kind kind, std::size_t at)
{
    // n is the encoded length, marker and count included. It must fit the node's 32-bit count
    // field.
    const std::size_t n = m_blobs.size() - at;
    if (n > 0xFFFFFFFFull) {
        m_blobs.truncate(at);
        throw KeyedArchiveException(KeyedArchiveException::Kind::Unsupported, QStringLiteral("a string or data is too large to be archived"));
    }
    if (m_streaming && m_blobCount >= RecentValues) [[unlikely]] {
        // See RecentValues. What is streamed went out when it was added: the arena keeps only
        // the values the table compares with, and starts again with this one. The strings
        // known by their data go too, so that what is shared depends on the text alone.
        std::memmove(m_blobs.data(), m_blobs.data() + at, n);
        m_blobs.truncate(n);
        at = 0;
        // Resetting in place keeps the table's power-of-two size, so the mask below stays valid.
        m_blobTable.assign(m_blobTable.size(), BlobSlot{0, UINT32_MAX, 0});
        m_blobCount = 0;
        for (RecentString &recent : m_recentStrings)
            recent = RecentString{};
    }
    // Keeps the table at most half full, so linear probing always reaches an empty slot.
    if (2 * (m_blobCount + 1) > m_blobTable.size())
        growBlobTable();
    const unsigned char *bytes = m_blobs.data() + at;
    const std::uint32_t hash = blobHash(bytes, n);
    const std::size_t mask = m_blobTable.size() - 1;
    // Linear probing from the hash. The table size is a power of two (1024, then doubling), so &
    // mask wraps around.
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        BlobSlot &slot = m_blobTable[i];
        if (slot.ref == UINT32_MAX) {
            // Kept before the object is added, which a streamed file copies at once.
            const Ref r = add(kind, std::uint32_t(n), at);
            m_blobTable[i] = BlobSlot{hash, r, at}; // add may not move the table, but stays safe
            ++m_blobCount;
            return r;
        }
        // The encoded form begins with its own length, so equal bytes are an equal value.
        if (slot.hash == hash && slot.at + n <= at && std::memcmp(m_blobs.data() + slot.at, bytes, n) == 0) {
            m_blobs.truncate(at);
            return slot.ref;
        }
    }
}

// Every reservation is capped at what laid-out mode can use before streaming begins; the blob
// table grows until strings fit at half load.
void BinaryPlistWriter::reserve(std::size_t objects, std::size_t references, std::size_t strings)
{
    // Beyond StreamFrom objects only their offsets are kept.
    m_nodes.reserve(std::min(objects, StreamFrom + 1));
    m_children.reserve(std::min(references, 4 * StreamFrom));
    if (objects > StreamFrom)
        m_offsetSteps.reserve(objects);
    while (2 * strings > m_blobTable.size())
        growBlobTable();
}

// Reinserts by the stored hash, so no blob bytes are read again. The old slots are copied out
// first because assign overwrites the table.
void BinaryPlistWriter::growBlobTable()
{
    const std::size_t size = std::max<std::size_t>(1024, m_blobTable.size() * 2);
    PodVector<BlobSlot> old;
    old.append(m_blobTable.data(), m_blobTable.size());
    m_blobTable.assign(size, BlobSlot{0, UINT32_MAX});
    const std::size_t mask = size - 1;
    for (std::size_t j = 0; j < old.size(); ++j) {
        const BlobSlot &slot = old[j];
        if (slot.ref == UINT32_MAX)
            continue;
        std::size_t i = slot.hash & mask;
        while (m_blobTable[i].ref != UINT32_MAX)
            i = (i + 1) & mask;
        m_blobTable[i] = slot;
    }
}

BinaryPlistWriter::Ref BinaryPlistWriter::addNewUid(std::uint64_t value)
{
    // Shared by value like the other scalars: archives refer to the same few class
    // descriptions and keys over and over, and readers take UIDs as plain values.
    // A keyed archive's UIDs count its objects, so a table by value stays in proportion;
    // a value far beyond what was written so far (a plain list may hold any) goes to a
    // hash instead of a table of billions of entries.
    const std::uint64_t dense = std::max<std::uint64_t>(std::uint64_t(1) << 16, 4 * (m_nodes.size() + m_objectCount));
    if (value >= dense && value >= m_uidIndex.size()) {
        auto it = m_bigUidIndex.constFind(value);
        if (it != m_bigUidIndex.constEnd())
            return *it;
        const Ref r = add(KUid, 0, value);
        m_bigUidIndex.insert(value, r);
        return r;
    }
    {
        if (value >= m_uidIndex.size()) {
            const std::size_t old = m_uidIndex.size();
            // Grows to at least double, so a rising run of UIDs costs few reallocations; new
            // entries are UINT32_MAX, not yet made.
            m_uidIndex.assignGrow(std::max<std::size_t>(value + 1, old * 2), UINT32_MAX);
        }
        if (m_uidIndex[value] == UINT32_MAX)
            m_uidIndex[value] = m_streaming ? streamFixed(KUid, value) : add(KUid, 0, value);
        return m_uidIndex[value];
    }
}

// Laid-out containers store a and b back to back in m_children; payload is their start and count
// is a.size(), the key count for a dictionary. When streaming, every Ref in a and b must already
// be in the file, because the references are written at once, 4 bytes each.
BinaryPlistWriter::Ref BinaryPlistWriter::addContainer(Kind kind, std::span<const Ref> a, std::span<const Ref> b)
{
    if (!m_streaming && m_nodes.size() >= StreamFrom && !m_placeholders)
        startStreaming();
    if (m_streaming) {
        if (a.size() > 0xFFFFFFFFull)
            throw KeyedArchiveException(KeyedArchiveException::Kind::Unsupported, QStringLiteral("a collection is too large to be archived"));
        const std::uint64_t start = m_outputAt + std::uint64_t(m_outputSize);
        const std::size_t total = a.size() + b.size();
        if (total > LargeContainerRefs) [[unlikely]]
            return streamLargeContainer(kind, a, b, start);
        unsigned char *p = outputRoom(10 + StreamedRefSize * total);
        unsigned char *const begin = p;
        const unsigned high = kind == KArray ? 0xA : kind == KSet ? 0xC : 0xD;
        const std::uint64_t count = a.size();
        // The same count encoding as putMarkerCount, written inline on the common path.
        if (count < 15) {
            *p++ = static_cast<unsigned char>((high << 4) | count);
        } else {
            *p++ = static_cast<unsigned char>((high << 4) | 0xF);
            const unsigned w = widthFor(count);
            *p++ = static_cast<unsigned char>(0x10 | std::countr_zero(w));
            for (unsigned i = 0; i < w; ++i)
                *p++ = static_cast<unsigned char>(count >> (8 * (w - 1 - i)));
        }
        for (const Ref r : a) {
            qToBigEndian(quint32(r), p);
            p += 4;
        }
        for (const Ref r : b) {
            qToBigEndian(quint32(r), p);
            p += 4;
        }
        // The container's start position goes to streamed, like every other streamed object.
        m_outputSize += qsizetype(p - begin);
        return streamed(start);
    }
    const std::uint64_t start = m_children.size();
    m_children.append(a.data(), a.size());
    m_children.append(b.data(), b.size());
    return add(kind, std::uint32_t(a.size()), start);
}

// A container of very many references (the objects table of a large archive) goes out in
// pieces, so that the output stays the size of a piece instead of growing to hold it.
BinaryPlistWriter::Ref BinaryPlistWriter::streamLargeContainer(Kind kind, std::span<const Ref> a, std::span<const Ref> b,
                                                               std::uint64_t start)
{
    // Writes the marker and count once, then the references in runs of at most 65536, each run 256
    // KiB, asking for output room per run so a sink can take a piece between runs.
    const unsigned high = kind == KArray ? 0xA : kind == KSet ? 0xC : 0xD;
    unsigned char *const marker = outputRoom(10);
    m_outputSize += qsizetype(putMarkerCount(marker, high, a.size()) - marker);
    for (const std::span<const Ref> refs : {a, b}) {
        for (std::size_t i = 0; i < refs.size();) {
            const std::size_t n = std::min(refs.size() - i, LargeContainerRefs);
            unsigned char *const p = outputRoom(StreamedRefSize * n);
            for (std::size_t k = 0; k < n; ++k)
                qToBigEndian(quint32(refs[i + k]), p + StreamedRefSize * k);
            m_outputSize += qsizetype(StreamedRefSize * n);
            i += n;
        }
    }
    return streamed(start);
}

BinaryPlistWriter::Ref BinaryPlistWriter::addArray(std::span<const Ref> elements)
{
    return addContainer(KArray, elements, {});
}

BinaryPlistWriter::Ref BinaryPlistWriter::addSet(std::span<const Ref> elements)
{
    return addContainer(KSet, elements, {});
}

BinaryPlistWriter::Ref BinaryPlistWriter::addDict(std::span<const Ref> keys, std::span<const Ref> values)
{
    // Keys and values are matched by position, key i with value i, so the counts must agree.
    if (keys.size() != values.size())
        throw KeyedArchiveException(KeyedArchiveException::Kind::Unsupported, QStringLiteral("dictionary keys and values differ in number"));
    return addContainer(KDict, keys, values);
}

// Replaces a child of an array already added, for instance one made with placeholder references.
// It is possible only in laid-out mode, and setting m_placeholders keeps the writer from ever
// starting to stream, so the nodes stay addressable until finish. index is the position within the
// array's children.
void BinaryPlistWriter::setArrayElement(Ref array, std::uint64_t index, Ref element)
{
    if (m_streaming)
        throw Exception(InternalInconsistencyException, QStringLiteral("a property list written as it is made cannot change"));
    m_placeholders = true;
    const Node &n = m_nodes[array];
    m_children[n.payload + index] = element;
}

namespace {

// Writes into a buffer sized exactly beforehand.
struct Out {
    unsigned char *p;
    void put(unsigned char c) { *p++ = c; }
    // Big-endian at any width; widths other than 1, 2, 4 and 8 are written byte by byte, most
    // significant first.
    void putUInt(std::uint64_t v, unsigned width)
    {
        switch (width) {
        case 1:
            *p++ = static_cast<unsigned char>(v);
            return;
        case 2:
            qToBigEndian(quint16(v), p);
            p += 2;
            return;
        case 4:
            qToBigEndian(quint32(v), p);
            p += 4;
            return;
        case 8:
            qToBigEndian(quint64(v), p);
            p += 8;
            return;
        default:
            for (unsigned i = 0; i < width; ++i)
                *p++ = static_cast<unsigned char>(v >> (8 * (width - 1 - i)));
        }
    }
    void putMarkerCount(unsigned high, std::uint64_t count)
    {
        if (count < 15) {
            put(static_cast<unsigned char>((high << 4) | count));
            return;
        }
        put(static_cast<unsigned char>((high << 4) | 0xF));
        const unsigned w = widthFor(count);
        put(static_cast<unsigned char>(0x10 | std::countr_zero(w)));
        putUInt(count, w);
    }
};

} // namespace

namespace {

// Extra bytes after the marker for a count of 15 or more: the integer marker plus the count's
// width. Example: 20 gives 2 and 300 gives 3. This must match putMarkerCount.
std::uint64_t countBytes(std::uint64_t count)
{
    return count < 15 ? 0 : 1 + widthFor(count);
}

} // namespace

// Booleans, numbers, dates and references: the same bytes in either layout.
unsigned char *BinaryPlistWriter::putFixedSize(unsigned char *p, const Node &node)
{
    Out out{p};
    switch (node.kind) {
    case KBool:
        out.put(node.payload ? 0x09 : 0x08);
        break;
    case KInt: {
        const std::int64_t v = std::int64_t(node.payload);
        // A negative value is always written as 8 bytes, the only width the reader takes as
        // signed. Example: 5 gives 0x10 0x05, and -1 gives 0x13 followed by eight 0xFF bytes.
        const unsigned w = v < 0 ? 8 : widthFor(std::uint64_t(v));
        out.put(static_cast<unsigned char>(0x10 | std::countr_zero(w)));
        out.putUInt(std::uint64_t(v), w);
        break;
    }
    case KUInt:
        // Marker 0x14 is a 16-byte integer; the zero high half is what makes the reader flag it as
        // unsigned. At 17 bytes it is the longest fixed form, hence outputRoom(17).
        out.put(0x14);
        out.putUInt(0, 8);
        out.putUInt(node.payload, 8);
        break;
    case KReal:
        out.put(0x23);
        out.putUInt(node.payload, 8);
        break;
    case KFloat:
        out.put(0x22);
        out.putUInt(node.payload, 4);
        break;
    case KDate:
        out.put(0x33);
        out.putUInt(node.payload, 8);
        break;
    case KUid: {
        const unsigned w = widthFor(node.payload);
        // Marker 0x80 | (width - 1): a 300 UID gives 0x81 0x01 0x2C.
        out.put(static_cast<unsigned char>(0x80 | (w - 1)));
        out.putUInt(node.payload, w);
        break;
    }
    default:
        break;
    }
    return out.p;
}

// Takes a shortcut for UIDs up to 32 bits, which a keyed archive adds most. Values needing three
// bytes use the 4-byte form 0x83, as widthFor has no width 3.
BinaryPlistWriter::Ref BinaryPlistWriter::streamFixed(Kind kind, std::uint64_t payload)
{
    const std::uint64_t start = m_outputAt + std::uint64_t(m_outputSize);
    unsigned char *const begin = outputRoom(17);
    if (kind == KUid && payload <= 0xFFFFFFFFull) {
        // References to objects are most of what a keyed archive adds.
        unsigned char *p = begin;
        if (payload <= 0xFF) {
            *p++ = 0x80;
            *p++ = static_cast<unsigned char>(payload);
        } else if (payload <= 0xFFFF) {
            *p++ = 0x81;
            qToBigEndian(quint16(payload), p);
            p += 2;
        } else {
            *p++ = 0x83;
            qToBigEndian(quint32(payload), p);
            p += 4;
        }
        m_outputSize += qsizetype(p - begin);
        return streamed(start);
    }
    const unsigned char *const end = putFixedSize(begin, Node{kind, 0, payload});
    m_outputSize += qsizetype(end - begin);
    return streamed(start);
}

// Writes one node while streaming, whether replayed from laid-out mode or newly added. For strings
// and data, node.count is the encoded length already in the arena.
void BinaryPlistWriter::streamNode(const Node &node, const Ref *children)
{
    const std::uint64_t start = m_outputAt + std::uint64_t(m_outputSize);
    switch (node.kind) {
    case KString:
    case KData:
        std::memcpy(outputRoom(node.count), m_blobs.data() + node.payload, node.count);
        m_outputSize += qsizetype(node.count);
        break;
    case KArray:
    case KSet:
    case KDict: {
        // Only the objects made before streaming began come here, with their children.
        const std::uint64_t total = node.kind == KDict ? 2ull * node.count : node.count;
        const std::span<const Ref> all(children, std::size_t(total));
        const std::size_t half = node.kind == KDict ? std::size_t(node.count) : std::size_t(total);
        addContainer(node.kind, all.first(half), all.subspan(half));
        // addContainer has already passed the start to streamed, so calling streamed again would
        // count the object twice.
        return; // counted there
    }
    default: {
        unsigned char *const begin = outputRoom(17);
        const unsigned char *const end = putFixedSize(begin, node);
        m_outputSize += qsizetype(end - begin);
        break;
    }
    }
    streamed(start);
}

QByteArray BinaryPlistWriter::finish(Ref root)
{
    if (m_streaming) {
        const std::uint64_t tableOffset = m_outputAt + std::uint64_t(m_outputSize);
        // Every object starts before the table, so the table's offset is the largest value an
        // entry must hold.
        const unsigned offsetSize = widthFor(tableOffset);
        // In pieces, so that the buffer stays within its size.
        const unsigned char *step = m_offsetSteps.data();
        std::uint64_t offset = 0;
        for (std::uint64_t left = m_objectCount; left > 0;) {
            // At most PieceBytes / 8 offsets per run (131072), so each run asks for no more than a
            // piece of room, even with 8-byte offsets.
            const std::size_t n = std::size_t(std::min<std::uint64_t>(left, std::uint64_t(PieceBytes) / 8));
            Out out{outputRoom(n * offsetSize)};
            unsigned char *const begin = out.p;
            for (std::size_t k = 0; k < n; ++k) {
                std::uint64_t distance = *step++;
                if (distance == LongOffsetStep) [[unlikely]] {
                    std::memcpy(&distance, step, sizeof distance);
                    step += sizeof distance;
                }
                // Each offset is the running sum of the recorded distances, starting from zero.
                offset += distance;
                if (offsetSize == 4) { // any file from 64 KiB to 4 GiB
                    qToBigEndian(quint32(offset), out.p);
                    out.p += 4;
                } else {
                    out.putUInt(offset, offsetSize);
                }
            }
            m_outputSize += qsizetype(out.p - begin);
            left -= n;
        }
        Out out{outputRoom(TrailerSize)};
        for (int i = 0; i < 6; ++i)
            out.put(0);
        out.put(static_cast<unsigned char>(offsetSize));
        out.put(static_cast<unsigned char>(StreamedRefSize));
        out.putUInt(m_objectCount, 8);
        // Unlike laid-out mode, streamed objects keep the order they were added, so the root's own
        // reference is recorded as the top object.
        out.putUInt(root, 8);
        out.putUInt(tableOffset, 8);
        m_outputSize += qsizetype(TrailerSize);
        if (m_sink) {
            flushOutput(true);
            m_output = QByteArray();
            m_outputData = nullptr;
            m_outputLimit = 0;
            return {};
        }
        // The buffer is moved out rather than copied, then trimmed to the bytes written; squeeze
        // releases the room reserved ahead.
        QByteArray result = std::move(m_output);
        m_output = QByteArray();
        m_outputData = nullptr;
        m_outputLimit = 0;
        result.resize(m_outputSize);
        result.squeeze();
        m_outputSize = 0;
        return result;
    }
    // A laid-out list is built whole first, then handed to the sink in one call; a sink failure is
    // only recorded in m_sinkFailed.
    QByteArray result = finishLaidOut(root);
    if (m_sink && !m_sink(result.constData(), result.size()))
        m_sinkFailed = true;
    return m_sink ? QByteArray() : result;
}

// Depth-first pre-order from the root; a dictionary's keys come before its values.
// Uniqued scalars are shared nodes, so each is laid out once, where first reached.
void BinaryPlistWriter::writingOrder(Ref root, PodVector<Ref> *order, PodVector<std::uint32_t> *outIndex) const
{
    const std::size_t n = m_nodes.size();
    outIndex->assign(n, UINT32_MAX);
    order->reserve(n);
    PodVector<Ref> stack;
    stack.push_back(root);
    while (!stack.empty()) {
        const Ref r = stack.back();
        stack.pop_back();
        if ((*outIndex)[r] != UINT32_MAX)
            continue;
        (*outIndex)[r] = std::uint32_t(order->size());
        order->push_back(r);
        const Node &node = m_nodes[r];
        if (node.kind == KArray || node.kind == KSet || node.kind == KDict) {
            const std::uint64_t total = node.kind == KDict ? 2ull * node.count : node.count;
            // Children are pushed last to first so the first child is popped first. Nodes the root
            // cannot reach keep UINT32_MAX and are not written.
            for (std::uint64_t i = total; i-- > 0;)
                stack.push_back(m_children[node.payload + i]);
        }
    }
}

// The size of the object table comes first, so that the file is written once into its final
// buffer, each object's offset straight into the offset table behind it.
std::uint64_t BinaryPlistWriter::objectTableEnd(const PodVector<Ref> &order, unsigned refSize) const
{
    // Sizes here must match finishLaidOut byte for byte; a mismatch throws there rather than
    // writing a bad file. Example: an array of 20 references with 1-byte references takes 1 + 2 +
    // 20 = 23 bytes.
    std::uint64_t pos = 8;
    for (std::size_t oi = 0; oi < order.size(); ++oi) {
        const Node &node = m_nodes[order[oi]];
        switch (node.kind) {
        case KBool:
            pos += 1;
            break;
        case KInt: {
            const std::int64_t v = std::int64_t(node.payload);
            pos += 1 + (v < 0 ? 8 : widthFor(std::uint64_t(v)));
            break;
        }
        case KUInt:
            pos += 17;
            break;
        case KReal:
        case KDate:
            pos += 9;
            break;
        case KFloat:
            pos += 5;
            break;
        case KString:
        case KData:
            // For strings and data, count is the encoded length, marker and extended count
            // included.
            pos += node.count;
            break;
        case KUid:
            pos += 1 + widthFor(node.payload);
            break;
        case KArray:
        case KSet:
        case KDict: {
            const std::uint64_t total = node.kind == KDict ? 2ull * node.count : node.count;
            pos += 1 + countBytes(node.count) + total * refSize;
            break;
        }
        }
    }
    return pos;
}

QByteArray BinaryPlistWriter::finishLaidOut(Ref root) const
{
    PodVector<Ref> order;
    PodVector<std::uint32_t> outIndex;
    writingOrder(root, &order, &outIndex);
    const std::uint64_t count = order.size();
    // References run from 0 to count - 1: 300 objects need 2-byte references.
    const unsigned refSize = widthFor(count - 1);
    const std::uint64_t tableOffset = objectTableEnd(order, refSize);
    const unsigned offsetSize = widthFor(tableOffset);
    // Every size is known before any byte is written, so the file is built in one buffer of its
    // exact size.
    const std::uint64_t fileSize = tableOffset + count * offsetSize + TrailerSize;
    if (fileSize > std::uint64_t(std::numeric_limits<qsizetype>::max()) / 2)
        throw KeyedArchiveException(KeyedArchiveException::Kind::Unsupported, QStringLiteral("the property list is too large"));

    QByteArray result(qsizetype(fileSize), Qt::Uninitialized);
    unsigned char *const begin = reinterpret_cast<unsigned char *>(result.data());
    preparePagesForWriting(begin, std::size_t(fileSize)); // every byte is written below
    Out out{begin};
    Out table{begin + tableOffset};
    std::memcpy(out.p, "bplist00", 8);
    out.p += 8;
    for (std::size_t oi = 0; oi < order.size(); ++oi) {
        // The offset of each object goes into the table as the object is written, in the same
        // pass.
        table.putUInt(std::uint64_t(out.p - begin), offsetSize);
        const Node &node = m_nodes[order[oi]];
        switch (node.kind) {
        case KString:
        case KData:
            std::memcpy(out.p, m_blobs.data() + node.payload, node.count);
            out.p += node.count;
            break;
        case KArray:
        case KSet:
        case KDict: {
            out.putMarkerCount(node.kind == KArray ? 0xA : node.kind == KSet ? 0xC : 0xD, node.count);
            const std::uint64_t total = node.kind == KDict ? 2ull * node.count : node.count;
            for (std::uint64_t i = 0; i < total; ++i)
                out.putUInt(outIndex[m_children[node.payload + i]], refSize);
            break;
        }
        default:
            out.p = putFixedSize(out.p, node);
            break;
        }
    }
    // Both checks compare what was written with objectTableEnd's sizes; a difference means the two
    // size computations have drifted apart.
    if (std::uint64_t(out.p - begin) != tableOffset)
        throw Exception(InternalInconsistencyException, QStringLiteral("the property list writer miscounted its objects"));
    out.p = table.p;
    for (int i = 0; i < 6; ++i)
        out.put(0);
    out.put(static_cast<unsigned char>(offsetSize));
    out.put(static_cast<unsigned char>(refSize));
    out.putUInt(count, 8);
    out.putUInt(0, 8); // the root is laid out first
    out.putUInt(tableOffset, 8);
    if (std::uint64_t(out.p - begin) != fileSize)
        throw Exception(InternalInconsistencyException, QStringLiteral("the property list writer miscounted its size"));
    return result;
}

// ---------------------------------------------------------------- whole trees

QVariant BinaryPropertyList::read(const QByteArray &data)
{
    // Any failure throws KeyedArchiveException from the reader; a successful read returns the
    // whole tree from the top object.
    BinaryPlistReader reader(data);
    return reader.toVariant(reader.topObject());
}

namespace {

BinaryPlistWriter::Ref addVariant(BinaryPlistWriter &w, const QVariant &v, int depth)
{
    // Equal to the reading limit, so a tree read back nests no deeper than the reader accepts.
    if (depth > MaximumPlistDepth)
        throw KeyedArchiveException(KeyedArchiveException::Kind::Unsupported, QStringLiteral("the value nests too deeply"));
    switch (v.typeId()) {
    case QMetaType::Bool:
        return w.addBool(v.toBool());
    // All signed integer types become 64-bit integers; char types are written as numbers, not
    // text.
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::Char:
    case QMetaType::SChar:
        return w.addInteger(v.toLongLong());
    // Unsigned types go through addUnsigned, so those below 2^63 share objects with equal signed
    // values.
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::UChar:
        return w.addUnsigned(v.toULongLong());
    case QMetaType::Double:
        return w.addReal(v.toDouble());
    case QMetaType::Float:
        return w.addFloat(v.toFloat());
    case QMetaType::QDateTime:
        return w.addDate(plistSecondsFromDate(v.toDateTime()));
    case QMetaType::QByteArray:
        return w.addData(v.toByteArray());
    case QMetaType::QString:
        return w.addString(v.toString());
    case QMetaType::QStringList:
    // A QStringList is written through toList as an array of strings, so it reads back as a
    // QVariantList.
    case QMetaType::QVariantList: {
        std::vector<BinaryPlistWriter::Ref> refs;
        for (const QVariant &e : v.toList())
            refs.push_back(addVariant(w, e, depth + 1));
        return w.addArray(refs);
    }
    case QMetaType::QVariantMap: {
        std::vector<BinaryPlistWriter::Ref> keys, values;
        const QVariantMap map = v.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            // Keys go through addString, so a key used in many maps is written once. QVariantMap
            // iterates in key order, which fixes the dictionary's order.
            keys.push_back(w.addString(it.key()));
            values.push_back(addVariant(w, it.value(), depth + 1));
        }
        return w.addDict(keys, values);
    }
    default:
        // PlistUid is matched by metatype, as it has no fixed QMetaType id to switch on.
        if (v.metaType() == QMetaType::fromType<PlistUid>())
            return w.addUid(v.value<PlistUid>().value);
        throw KeyedArchiveException(KeyedArchiveException::Kind::Unsupported,
                                    QStringLiteral("a %1 value has no property list form").arg(QString::fromLatin1(v.typeName())));
    }
}

} // namespace

QByteArray BinaryPropertyList::write(const QVariant &value)
{
    // A writer without a sink, so finish returns the bytes. Whether it lays out or streams depends
    // on how many objects the value holds.
    BinaryPlistWriter w;
    const auto root = addVariant(w, value, 0);
    return w.finish(root);
}

} // namespace platform
