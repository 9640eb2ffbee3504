// A property list laid out as Python's plistlib lays out a keyed archive it writes
// itself: objects in pre-order from the root, dictionary keys sorted with their
// values after them, strings and numbers shared by value, and every reference
// (UID) an object of its own, as tools that make a fresh UID per reference write.
// Python takes minutes for a million items, so the benchmarks rewrite with this and
// check it against Python on a small file (otherWriterLayoutScript()).
#pragma once

#include "platform/archive/BinaryPropertyList.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace bench {

// What Python runs to rewrite argv[1] into argv[2] the same way.
inline const char *otherWriterLayoutScript()
{
    // fresh() rebuilds every UID as a new object and recurses through dicts and lists, leaving
    // other values as they are, so that each reference reaches the binary dump as an object of its
    // own, as addScalar keeps UIDs unshared.
    return "import plistlib, sys\n"
           "def fresh(v):\n"
           "    if isinstance(v, plistlib.UID): return plistlib.UID(v.data)\n"
           "    if isinstance(v, dict): return {k: fresh(x) for k, x in v.items()}\n"
           "    if isinstance(v, list): return [fresh(x) for x in v]\n"
           "    return v\n"
           "p = plistlib.load(open(sys.argv[1], 'rb'))\n"
           "plistlib.dump(fresh(p), open(sys.argv[2], 'wb'), fmt=plistlib.FMT_BINARY)\n";
}

// Reads a binary property list, flattens it into a list of output objects in pre-order (flatten),
// then emits those objects, an offset table and a trailer (write); an object's position in
// m_entries is its reference number in the output.
class OtherWriterLayout {
public:
    static QByteArray rewrite(const QByteArray &data)
    {
        // flatten must start from the reader's top object on an empty writer, so the root becomes
        // object 0, which is the top object that write's trailer names.
        OtherWriterLayout w(data);
        w.flatten(w.m_reader.topObject());
        return w.write();
    }

private:
    using Reader = platform::BinaryPlistReader;
    using Type = Reader::Type;
    // For a container, first and count select its child references in m_children; for a scalar or
    // UID, first and bytes select its encoded bytes in m_scalars. source is the reader's
    // reference, which write uses to look up a container's type again.
    struct Entry {
        std::uint64_t source;
        std::uint32_t first = 0, count = 0; // children (containers)
        std::uint32_t bytes = 0;            // in m_scalars (scalars and UIDs)
        bool container = false;
    };

    explicit OtherWriterLayout(const QByteArray &data) : m_reader(data) {}

    // Writes the low width bytes of v, most significant first, and drops any higher bytes: v
    // 0x012C at width 2 gives 0x01 0x2C.
    static void putBE(std::string &out, std::uint64_t v, unsigned width)
    {
        for (unsigned i = 0; i < width; ++i)
            out.push_back(char(v >> (8 * (width - 1 - i))));
    }
    // The smallest of 1, 2, 4 or 8 bytes that holds count unsigned: 255 gives 1, 256 gives 2,
    // 70000 gives 4.
    static unsigned sizeFor(std::uint64_t count)
    {
        return count < (1ull << 8) ? 1 : count < (1ull << 16) ? 2 : count < (1ull << 32) ? 4 : 8;
    }
    // A size below 15 goes in the token's low four bits; a larger one sets those bits and follows
    // them with an integer whose marker carries the log2 of its width. Token 0x50 with size 300
    // gives 0x5F, 0x11, 0x01, 0x2C.
    static void putSize(std::string &out, unsigned token, std::uint64_t size)
    {
        if (size < 15) {
            out.push_back(char(token | size));
            return;
        }
        out.push_back(char(token | 0xF));
        const unsigned w = sizeFor(size);
        out.push_back(char(0x10 | std::countr_zero(w)));
        putBE(out, size, w);
    }

    // A scalar's bytes as Python writes it (also its identity for sharing).
    std::string scalarBytes(const Reader::Object &o)
    {
        std::string b;
        switch (o.type) {
        case Type::Bool:
            b.push_back(o.boolValue ? char(0x09) : char(0x08));
            break;
        case Type::Int: {
            const std::int64_t v = o.intValue;
            // An unsigned 128-bit value takes sixteen bytes: eight zero bytes, then the value's 64
            // bits.
            if (o.isUnsigned128) {
                b.push_back(char(0x14));
                putBE(b, 0, 8);
                putBE(b, std::uint64_t(v), 8);
            } else if (v < 0) {
                b.push_back(char(0x13));
                putBE(b, std::uint64_t(v), 8);
            } else {
                const unsigned w = sizeFor(std::uint64_t(v));
                b.push_back(char(0x10 | std::countr_zero(w)));
                putBE(b, std::uint64_t(v), w);
            }
            break;
        }
        // A real and a date carry the same eight big-endian bytes of the double and differ only in
        // the marker, so equal values of the two types are never shared.
        case Type::Real:
            b.push_back(char(0x23));
            putBE(b, std::bit_cast<std::uint64_t>(o.realValue), 8);
            break;
        case Type::Date:
            b.push_back(char(0x33));
            putBE(b, std::bit_cast<std::uint64_t>(o.realValue), 8);
            break;
        case Type::Data: {
            const QByteArray d = m_reader.data(o);
            putSize(b, 0x40, std::uint64_t(d.size()));
            b.append(d.constData(), std::size_t(d.size()));
            break;
        }
        // The string's kind is chosen again from its content: ASCII form only if every UTF-16 unit
        // is below 0x80, otherwise two big-endian bytes per unit with the count in units. An
        // ASCII-stored and a UTF-16-stored string of the same text therefore give the same bytes
        // and share one entry.
        case Type::AsciiString:
        case Type::Utf16String: {
            const QString s = m_reader.string(o);
            bool ascii = true;
            for (QChar c : s)
                ascii = ascii && c.unicode() < 0x80;
            if (ascii) {
                putSize(b, 0x50, std::uint64_t(s.size()));
                b += s.toLatin1().toStdString();
            } else {
                putSize(b, 0x60, std::uint64_t(s.size()));
                for (QChar c : s)
                    putBE(b, c.unicode(), 2);
            }
            break;
        }
        case Type::Uid: {
            const std::uint64_t v = std::uint64_t(o.intValue);
            const unsigned w = sizeFor(v);
            // The width's size minus one sits in the marker's low bits: 300 takes two bytes and
            // gives 0x81 0x01 0x2C.
            b.push_back(char(0x80 | (w - 1)));
            putBE(b, v, w);
            break;
        }
        default:
            break;
        }
        return b;
    }

    // With shared set, the exact bytes are the key, so the first object with those bytes keeps its
    // position and later equal ones reuse its index. bytes is taken by value so it can be moved
    // into the map after being appended.
    std::uint32_t addScalar(std::string bytes, std::uint64_t source, bool shared)
    {
        if (shared) {
            if (auto it = m_shared.find(bytes); it != m_shared.end())
                return it->second;
        }
        const auto index = std::uint32_t(m_entries.size());
        Entry e{source};
        e.first = std::uint32_t(m_scalars.size());
        e.bytes = std::uint32_t(bytes.size());
        m_scalars += bytes;
        m_entries.push_back(e);
        if (shared)
            m_shared.emplace(std::move(bytes), index);
        return index;
    }

    // Returns the output index of ref. A container takes its index before any child is flattened,
    // so a parent always precedes its descendants.
    std::uint32_t flatten(std::uint64_t ref)
    {
        const Reader::Object o = m_reader.object(ref);
        if (o.type == Type::Uid)
            return addScalar(scalarBytes(o), ref, false);
        if (o.type != Type::Array && o.type != Type::Set && o.type != Type::Dict)
            return addScalar(scalarBytes(o), ref, true);
        // Every container is written where it is reached: the rewrite makes each anew.
        const auto index = std::uint32_t(m_entries.size());
        // A dictionary holds its count keys and then its count values, so it needs twice as many
        // child slots.
        const std::uint64_t total = o.type == Type::Dict ? 2 * o.count : o.count;
        Entry e{ref};
        e.container = true;
        e.first = std::uint32_t(m_children.size());
        e.count = std::uint32_t(total);
        m_entries.push_back(e);
        // The parent's child slots are claimed now as one contiguous run, because the children's
        // own containers append to m_children during the recursion below; each slot is filled
        // afterwards by position.
        m_children.resize(m_children.size() + total);
        std::vector<std::uint64_t> order; // sources of the children in writing order
        if (o.type == Type::Dict) {
            // Each key is compared as a sequence of code points, paired with its original
            // position; the pair sort orders by code point first, so keys "b" then "a" are written
            // "a", "b".
            std::vector<std::pair<std::u32string, std::uint64_t>> keys;
            for (std::uint64_t i = 0; i < o.count; ++i) {
                const QList<uint> ucs = m_reader.string(m_reader.object(m_reader.reference(o, i))).toUcs4();
                keys.emplace_back(std::u32string(ucs.begin(), ucs.end()), i);
            }
            std::sort(keys.begin(), keys.end());
            for (const auto &k : keys)
                order.push_back(m_reader.reference(o, k.second));
            // Values follow in the sorted keys' order, so value i still belongs to key i in the
            // output.
            for (const auto &k : keys)
                order.push_back(m_reader.reference(o, o.count + k.second));
        } else {
            for (std::uint64_t i = 0; i < o.count; ++i)
                order.push_back(m_reader.reference(o, i));
        }
        for (std::size_t i = 0; i < order.size(); ++i) {
            const std::uint32_t child = flatten(order[i]);
            // The entry is reached through its index, not a reference held across the loop,
            // because the recursive flatten grows m_entries and can move it.
            m_children[m_entries[index].first + i] = child;
        }
        return index;
    }

    QByteArray write()
    {
        const std::uint64_t count = m_entries.size();
        // Reference width comes from the object count: 70000 objects give 4-byte references.
        const unsigned refSize = sizeFor(count);
        std::string out = "bplist00";
        std::vector<std::uint64_t> offsets;
        offsets.reserve(count);
        for (const Entry &e : m_entries) {
            offsets.push_back(out.size());
            if (!e.container) {
                out.append(m_scalars, e.first, e.bytes);
                continue;
            }
            const Reader::Object o = m_reader.object(e.source);
            const unsigned token = o.type == Type::Dict ? 0xD0 : o.type == Type::Set ? 0xC0 : 0xA0;
            putSize(out, token, o.type == Type::Dict ? e.count / 2 : e.count);
            for (std::uint32_t i = 0; i < e.count; ++i)
                putBE(out, m_children[e.first + i], refSize);
        }
        const std::uint64_t tableOffset = out.size();
        // Offset width can only be chosen once every object is written and the table's own
        // position is known.
        const unsigned offsetSize = sizeFor(tableOffset);
        for (std::uint64_t offset : offsets)
            putBE(out, offset, offsetSize);
        // Trailer: six zero bytes, offset width, reference width, object count, top object 0,
        // table offset.
        out.append(6, '\0');
        out.push_back(char(offsetSize));
        out.push_back(char(refSize));
        putBE(out, count, 8);
        putBE(out, 0, 8);
        putBE(out, tableOffset, 8);
        return QByteArray(out.data(), qsizetype(out.size()));
    }

    Reader m_reader;
    std::vector<Entry> m_entries;
    std::vector<std::uint32_t> m_children;
    std::string m_scalars;
    std::unordered_map<std::string, std::uint32_t> m_shared;
};

} // namespace bench
