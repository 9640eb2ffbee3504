/*
 * Writes a graph of objects and values as a keyed archive in a binary property list. Each object,
 * class description and shared scalar gets one slot in a table that becomes $objects, and each
 * object is a dictionary whose values are UIDs naming slots. slotFor and objectSlot reserve a slot
 * first, pushFrame opens a level that collects the keys the object writes back through the
 * archiver, and finishObjectOfClass stores the dictionary in the reserved slot and pops the level.
 * Objects are known by address, scalars by the writer's reference and classes by their
 * description, so each is written once. encodedData comes last, at depth zero: it wraps the
 * top-level keys and the table in the root dictionary and closes the archiver.
 */
#include "platform/archive/KeyedArchiver.h"

#include "platform/archive/KeyedArchiveSupport.h"

#include "platform/archive/ArchiveValues.h"
#include "platform/archive/CodingRegistryPrivate.h"
#include "platform/core/PodVector.h"
#include "platform/core/Range.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

#include <typeinfo>
#include <mutex>

namespace platform {

namespace {

using Ref = BinaryPlistWriter::Ref;
using Kind = KeyedArchiveException::Kind;

using keyedarchive::escapedKey;

// One table shared by every archiver, created on first use; setGlobalClassNameForClass fills it
// and classNameForClass reads it after the archiver's own names.
keyedarchive::NameTable &globalNames()
{
    static keyedarchive::NameTable g;
    return g;
}

// The shortest text that reads back as the same double, e.g. 0.5 gives "0.5"; -0.0 compares equal
// to 0, so both zeros give "0".
QString number(double v)
{
    if (v == 0)
        return QStringLiteral("0"); // no "-0"
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// A class as written into a class dictionary: the coded name, the names for $classes and any
// $classhints.
struct ClassDescription {
    QString name;
    QStringList classes;
    QStringList hints;
    // Set only by chain(); classSlot then finds the class by its name alone.
    bool registeredChain = false; // classes are the registered chain of name
};

// The text that stands for nil in an archive; many keys share its length, few its first character.
bool isNullMarker(const QString &s)
{
    return s.size() == 5 && s.front() == QLatin1Char('$') && s == QLatin1String("$null");
}

// Objects are known by their address.
std::uint64_t addressKey(const void *object)
{
    // Live objects never share an address; keepAlive keeps objects met through a CodingPtr alive,
    // so their addresses cannot be reused while they are keys.
    return std::uint64_t(reinterpret_cast<std::uintptr_t>(object));
}

} // namespace

// Text "{x, y}", e.g. (1.5, -0.0) gives "{1.5, 0}".
QString stringFromPoint(const QPointF &p)
{
    return QStringLiteral("{%1, %2}").arg(number(p.x()), number(p.y()));
}

QString stringFromSize(const QSizeF &s)
{
    return QStringLiteral("{%1, %2}").arg(number(s.width()), number(s.height()));
}

// Text "{{x, y}, {w, h}}", e.g. a rectangle at the origin that is 10 wide and 20 high gives "{{0,
// 0}, {10, 20}}".
QString stringFromRect(const QRectF &r)
{
    return QStringLiteral("{%1, %2}").arg(stringFromPoint(r.topLeft()), stringFromSize(r.size()));
}

// Always returns four numbers: the first four found in s, in order, with any missing ones as 0.
// "{{1, 2}, {3, 4}}" gives 1, 2, 3, 4 and "{5}" gives 5, 0, 0, 0. Braces and commas only separate,
// so malformed text still gives values.
static QList<double> numbersIn(const QString &s)
{
    static const QRegularExpression re(QStringLiteral("[-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?"));
    QList<double> out;
    auto it = re.globalMatch(s);
    while (it.hasNext() && out.size() < 4)
        out.append(it.next().captured().toDouble());
    while (out.size() < 4)
        out.append(0);
    return out;
}

// Reads stringFromPoint's text; extra numbers are ignored and missing ones read as 0.
QPointF pointFromString(const QString &s)
{
    const auto n = numbersIn(s);
    return {n[0], n[1]};
}

QSizeF sizeFromString(const QString &s)
{
    const auto n = numbersIn(s);
    return {n[0], n[1]};
}

// Reads stringFromRect's text as x, y, width, height in that order.
QRectF rectFromString(const QString &s)
{
    const auto n = numbersIn(s);
    return {n[0], n[1], n[2], n[3]};
}

// The state of one archive: the writer w, the slot table that becomes $objects, the caches that
// keep each object, scalar and class in a single slot, and the stack of frames for the objects
// being encoded.
struct KeyedArchiver::Impl {
    using Field = KeyedArchiver::Field;
    // The public archiver, passed to encodeWithCoder and to registered value encoders so that they
    // can write keys back.
    KeyedArchiver *q;
    BinaryPlistWriter w;
    // The $objects entries by slot. A reserved slot holds nullString until its object is finished.
    PodVector<Ref> table;
    Ref nullString;
    Ref classKey;

    // An object met only conditionally so far has its slot reserved; it is encoded when
    // an unconditional reference comes.
    struct ObjEntry {
        // The object's slot in table.
        std::uint32_t slot;
        // True while only conditional references have reached the object; its slot then still
        // holds nullString.
        bool reserved;
    };
    keyedarchive::FlatMap<ObjEntry> objects; // by address
    std::vector<CodingPtr> keepAlive; // identities stay valid while they are keys above
    // The slot of each scalar, by its writer object (0: none yet). Writer objects are
    // numbered densely, so a plain table does without hashing; it is made in pages as
    // they are needed, since a scalar first met late in a large archive (a key used by
    // one of the last items) has a number in the millions.
    struct ScalarSlots {
        // Each page holds 4096 entries: writer reference 5000 lives on page 1 at index 904.
        static constexpr unsigned PageBits = 12;
        std::vector<std::unique_ptr<std::uint32_t[]>> pages;
        std::uint32_t &operator[](Ref scalar)
        {
            const std::size_t page = scalar >> PageBits;
            if (page >= pages.size()) [[unlikely]]
                pages.resize(std::max(page + 1, 2 * pages.size()));
            std::unique_ptr<std::uint32_t[]> &p = pages[page];
            if (!p) [[unlikely]]
                p = std::make_unique<std::uint32_t[]>(std::size_t(1) << PageBits); // zeroed
            return p[scalar & ((1u << PageBits) - 1)];
        }
    };
    ScalarSlots scalarSlots;
    // Whether the last class of objects met is the opaque one (dynamic_cast is dear).
    const std::type_info *lastType = nullptr;
    bool lastTypeOpaque = false;
    // Keys written by every collection.
    Ref nsObjectsKey = UINT32_MAX, nsKeysKey = UINT32_MAX;
    // The class description of the last object class met (most objects share a few).
    QString lastClassName;
    // Set only for classes described by their registered chain (see encodeCoding);
    // setClassNameForClass clears lastClassName so that a renaming is seen.
    std::uint32_t lastClassSlot = 0;
    // Class slots of descriptions not built from a registered chain, keyed by the text built in
    // classSlot.
    QHash<QString, std::uint32_t> classSlots;

    // References gathered for one object; taken by the writer as a span.
    struct Refs : PodVector<Ref> {
        operator std::span<const Ref>() const { return {data(), size()}; }
    };
    // One level of the encoding stack: the keys and values of the dictionary being built, with
    // values[0] held for the class UID.
    struct Frame {
        Refs keys, values;
        Refs scratchKeys, scratchValues; // reused by the collections of this level
        // Counter for encodeObject's keys "$0", "$1" and so on; pushFrame resets it for each
        // object.
        int generic = 0;
        // Read by conditionalSlot so that a child can name its owner without a lookup.
        const Coding *object = nullptr; // the object encoded at this level, if any
        std::uint32_t slot = 0;          // and its slot
    };
    std::vector<std::unique_ptr<Frame>> frames; // a level stays where it is while deeper ones are added
    QHash<QString, std::uint32_t> plainClassSlots; // classes written with their registered chain
    // Registry chains by class name, so each name is looked up once per archive.
    QHash<QString, QStringList> chains;
    std::size_t depth = 0;
    std::size_t maximumDepth = KeyedArchiver::MaximumDepth;
    // This archiver's renamings, from class name to coded name.
    QHash<QString, QString> classNames;
    bool finished = false;
    QByteArray result;

    // "$null" is added first so that it fills slot 0 and UID 0 means nil. frames[0] collects the
    // top-level keys that become $top.
    Impl(KeyedArchiver *owner, BinaryPlistWriter::Sink sink) : q(owner), w(std::move(sink))
    {
        nullString = w.addString(QStringLiteral("$null"));
        classKey = w.addString(QStringLiteral("$class"));
        table.push_back(nullString);
        frames.push_back(std::make_unique<Frame>());
        top = frames[0].get();
    }

    Frame *top = nullptr; // frames[depth]
    Frame &cur() { return *top; }

    // Opens the next level, reusing the Frame already there; the scratch buffers are cleared by
    // their own users. With maximumDepth 0, every object throws here.
    void pushFrame()
    {
        if (depth >= maximumDepth)
            throw KeyedArchiveException(KeyedArchiveException::Kind::Unsupported,
                                        QStringLiteral("the objects nest too deeply to be archived"));
        ++depth;
        // Frames are never removed, so the buffers of a level keep their capacity for later
        // objects at the same depth.
        if (frames.size() <= depth)
            frames.push_back(std::make_unique<Frame>());
        Frame &f = *frames[depth];
        top = &f;
        f.keys.clear();
        f.values.clear();
        f.generic = 0;
        f.object = nullptr;
    }

    // A collection object of the caller's own: its slot, a new frame, and its
    // class key's place kept for finishObject.
    std::uint32_t beginCollection()
    {
        // The slot is taken before any element is encoded, so the collection's slot number is
        // lower than its elements' slots.
        const std::uint32_t slot = newSlot(nullString);
        pushFrame();
        cur().keys.push_back(classKey);
        // A placeholder that finishObjectOfClass replaces with the class UID.
        cur().values.push_back(0);
        return slot;
    }

    void checkOpen() const
    {
        if (finished)
            throw Exception(InvalidArgumentException, QStringLiteral("encoding after the archive was finished"));
    }

    // rawKey is written exactly as given, with no escaping.
    void put(const QString &rawKey, Ref value)
    {
        Frame &f = cur();
        f.keys.push_back(w.addString(rawKey));
        f.values.push_back(value);
    }
    // A caller's key, escaped when it needs to be (without copying it when not).
    void putKey(const QString &key, Ref value)
    {
        // Only keys that begin with '$', the prefix of the archive's own keys such as $class and
        // the generic "$0", go through escapedKey.
        if (!key.isEmpty() && key.front() == QLatin1Char('$'))
            put(escapedKey(key), value);
        else
            put(key, value);
    }

    std::uint32_t newSlot(Ref ref)
    {
        // Slots are 32-bit UIDs, so the table stops one entry short of 2^32.
        if (table.size() >= 0xFFFFFFFFull)
            throw KeyedArchiveException(Kind::Unsupported, QStringLiteral("too many objects for one archive"));
        table.push_back(ref);
        return std::uint32_t(table.size() - 1);
    }

    // A class described by its registered chain is found by name. Any other class is found by all
    // its text: name A with classes A and B and no hints gives A, 0x1f, A, 0x1f, B, 0x1e.
    std::uint32_t classSlot(const ClassDescription &d)
    {
        if (d.registeredChain) {
            if (auto it = plainClassSlots.constFind(d.name); it != plainClassSlots.constEnd())
                return *it;
            const std::uint32_t slot = newClassSlot(d);
            plainClassSlots.insert(d.name, slot);
            return slot;
        }
        const QString key = d.name + QChar(0x1f) + d.classes.join(QChar(0x1f)) + QChar(0x1e) + d.hints.join(QChar(0x1f));
        if (auto it = classSlots.constFind(key); it != classSlots.constEnd())
            return *it;
        const std::uint32_t slot = newClassSlot(d);
        classSlots.insert(key, slot);
        return slot;
    }

    // Writes $classname and, only when they are non-empty, the $classes and $classhints arrays;
    // the class dictionary takes a slot like any object.
    std::uint32_t newClassSlot(const ClassDescription &d)
    {
        std::vector<Ref> keys{w.addString(QStringLiteral("$classname"))};
        std::vector<Ref> values{w.addString(d.name)};
        auto addList = [&](const char *name, const QStringList &list) {
            if (list.isEmpty())
                return;
            std::vector<Ref> refs;
            for (const QString &c : list)
                refs.push_back(w.addString(c));
            keys.push_back(w.addString(QLatin1String(name)));
            values.push_back(w.addArray(refs));
        };
        addList("$classes", d.classes);
        addList("$classhints", d.hints);
        return newSlot(w.addDict(keys, values));
    }

    // Scalars stored bare in $objects; answers false for anything else.
    bool scalarRef(const QVariant &v, Ref &out)
    {
        // Signed types, char among them, go through toLongLong and unsigned types through
        // toULongLong; a QString is read in place without a copy.
        switch (v.typeId()) {
        case QMetaType::Bool:
            out = w.addBool(v.toBool());
            return true;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::Long:
        case QMetaType::Char:
        case QMetaType::SChar:
            out = w.addInteger(v.toLongLong());
            return true;
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
        case QMetaType::ULong:
        case QMetaType::UChar:
            out = w.addUnsigned(v.toULongLong());
            return true;
        case QMetaType::Double:
            out = w.addReal(v.toDouble());
            return true;
        case QMetaType::Float:
            out = w.addFloat(v.toFloat());
            return true;
        case QMetaType::QByteArray:
            out = w.addData(v.toByteArray());
            return true;
        case QMetaType::QString: {
            const QString &s = *static_cast<const QString *>(v.constData());
            if (isNullMarker(s))
                return false; // a bare "$null" would read back as nil
            out = w.addString(s);
            return true;
        }
        default:
            return false;
        }
    }

    // The slot holding a scalar bare, shared by every reference to an equal one.
    std::uint32_t scalarSlot(Ref scalar)
    {
        // The reference stays valid across newSlot, which grows only table.
        std::uint32_t &known = scalarSlots[scalar];
        if (known == 0)
            known = newSlot(scalar);
        return known;
    }

    // A string's slot, as slotFor answers for the string in a QVariant.
    std::uint32_t stringSlot(const QString &s)
    {
        // "$null" cannot be stored bare, so it becomes a string object through encodeValue, and
        // each call gives a new slot.
        if (isNullMarker(s))
            return slotFor(QVariant(s), false); // kept as a string object
        return scalarSlot(w.addString(s));
    }

    Ref keyRef(Ref &known, QLatin1StringView key)
    {
        if (known == UINT32_MAX)
            known = w.addString(QString(key));
        return known;
    }

    // Answers 0 (nil) for an invalid variant. The order of checks is: references, coding objects,
    // bare scalars, invalid dates as nil, and last a value object that gets a new slot on every
    // call, so value objects are never shared.
    std::uint32_t slotFor(const QVariant &v, bool conditional)
    {
        if (!v.isValid())
            return 0;
        // A cheap test of the type number before the two metatype comparisons.
        const bool userType = v.typeId() >= QMetaType::User; // objects and references are
        if (userType && v.metaType() == QMetaType::fromType<ArchivedReference>()) {
            const ArchivedReference r = v.value<ArchivedReference>();
            if (r.object.isValid())
                return slotFor(r.object, conditional);
            // A reference that holds only a weak pointer is always conditional. When the pointer
            // has expired, lock gives a null CodingPtr, and the branch below answers 0.
            return slotFor(QVariant::fromValue(r.weak.lock()), true);
        }
        if (userType && v.metaType() == QMetaType::fromType<CodingPtr>()) {
            // Looked at in place: keepAlive holds every object met, whatever becomes of v.
            const CodingPtr &object = *static_cast<const CodingPtr *>(v.constData());
            if (!object)
                return 0;
            return objectSlot(object.get(), conditional, &object);
        }
        Ref scalar;
        if (scalarRef(v, scalar))
            return scalarSlot(scalar);
        // An invalid date is written as nil rather than as a date object.
        if (v.typeId() == QMetaType::QDateTime && !v.toDateTime().isValid())
            return 0;
        const std::uint32_t slot = newSlot(nullString);
        pushFrame();
        cur().keys.push_back(classKey);
        cur().values.push_back(0);
        finishObjectOfClass(slot, encodeValue(v));
        return slot;
    }

    // The slot of an object, encoded unless conditional. owner keeps it alive while its address
    // is a key of the table; without one, the caller sees to that (and never asks conditionally).
    std::uint32_t objectSlot(Coding *object, bool conditional, const CodingPtr *owner)
    {
        // A new object always gets a reserved slot and is encoded at once unless conditional. A
        // known object is encoded only when it was reserved and the reference is unconditional. An
        // object only ever met conditionally keeps "$null" in its slot, so references to it read
        // back as nil.
        bool inserted = false;
        // The new entry is reserved exactly when the first reference is conditional.
        ObjEntry &entry = objects.insert(addressKey(object), ObjEntry{0, conditional}, &inserted);
        if (!inserted) {
            if (!entry.reserved || conditional)
                return entry.slot;
            // The flag is cleared and the slot copied before encodeCoding, which may insert into
            // objects and move entry. A reference from inside its own encoding then returns the
            // slot instead of encoding it again.
            entry.reserved = false;
            const std::uint32_t slot = entry.slot;
            encodeCoding(object, slot);
            return slot;
        }
        const std::uint32_t slot = newSlot(nullString); // reserved before the children
        entry.slot = slot;
        if (owner)
            keepAlive.push_back(*owner);
        if (!conditional)
            encodeCoding(object, slot);
        return slot;
    }

    // ---- the fields of one object in one call (KeyedArchiver::encodeFields)

    // The key written at each place of a call, kept with its text (which keeps the text's data
    // where it is): a caller passes the same keys in the same order every time.
    struct FieldKey {
        QString text;
        Ref ref = 0;
    };
    // Only the first 16 places of a call are remembered; keys at later places go to the writer
    // each time.
    FieldKey fieldKeys[16];

    Ref fieldKey(std::size_t place, const QString &name)
    {
        FieldKey *known = place < std::size(fieldKeys) ? &fieldKeys[place] : nullptr;
        // Matching by data pointer and size works only when the caller passes the same shared
        // string at this place. Storing the text keeps that data alive, so no other string can
        // reuse its address. An empty name never matches.
        if (known && known->text.constData() == name.constData() && known->text.size() == name.size() && !name.isEmpty())
            return known->ref;
        // Escaped on the same rule as putKey.
        const Ref ref = !name.isEmpty() && name.front() == QLatin1Char('$') ? w.addString(escapedKey(name)) : w.addString(name);
        if (known)
            *known = FieldKey{name, ref};
        return ref;
    }

    // Each field gives one key and value in the current frame, in the order given. Any kind other
    // than the five handled throws.
    void encodeFields(std::span<const Field> fields)
    {
        for (std::size_t place = 0; place < fields.size(); ++place) {
            const Field &field = fields[place];
            const Ref key = fieldKey(place, *field.key);
            Ref value;
            switch (field.kind) {
            case Field::Bool:
                value = w.addBool(field.integer != 0);
                break;
            case Field::Integer:
                value = w.addInteger(field.integer);
                break;
            case Field::ConditionalObject:
                value = w.addUid(conditionalSlot(field.object));
                break;
            case Field::ObjectList:
                value = w.addUid(listSlot(field));
                break;
            case Field::Dictionary:
                value = w.addUid(dictionarySlot(field.entries));
                break;
            default:
                throw Exception(InvalidArgumentException, QStringLiteral("an unknown kind of field"));
            }
            putRef(key, value);
        }
    }

    // Answers 0 for a null object. The object itself is never encoded here: only a slot is
    // reserved.
    std::uint32_t conditionalSlot(const CodingPtr &object)
    {
        if (!object)
            return 0;
        // Most often the object that lists the one being encoded, two levels up.
        if (depth >= 2 && frames[depth - 2]->object == object.get())
            return frames[depth - 2]->slot;
        return objectSlot(object.get(), true, &object);
    }

    std::uint32_t listSlot(const Field &field)
    {
        // Each call writes a new array object whose NS.objects are the list's UIDs; a null entry
        // becomes UID 0.
        const std::uint32_t slot = beginCollection();
        Refs &refs = cur().scratchKeys; // deeper levels use frames of their own
        refs.clear();
        // The objects and their places in the table are far apart in a large archive: all are
        // asked for before the first is needed.
        for (std::size_t i = 0; i < field.count; ++i) {
            if (const Coding *object = field.objectAt(field.list, i)) {
                __builtin_prefetch(object);
                objects.prefetch(addressKey(object));
            }
        }
        for (std::size_t i = 0; i < field.count; ++i) {
            Coding *const object = field.objectAt(field.list, i);
            // Elements are encoded unconditionally and with no owner, so the caller must keep them
            // alive until the archive is finished. refs remains valid while deeper frames are
            // pushed, because each Frame lives in its own allocation.
            refs.push_back(w.addUid(object ? objectSlot(object, false, nullptr) : 0));
        }
        // (No array is shared between objects, even an empty one: programs that edit
        // archives would change every object that shares it.)
        putNSObjects(w.addArray(refs));
        finishObjectOfClass(slot, valueClass(VArray));
        return slot;
    }

    // The reference to a dictionary key's string, remembered by its text: the items of an
    // outline name their values with the same few keys.
    struct EntryKey {
        QString text;
        Ref uid = 0;
    };
    EntryKey entryKeys[16];

    // Remembers up to 16 keys in buckets of (length * 31 + first character) % 16: "title" gives 5
    // * 31 + 116 = 271, which falls in bucket 15. A key that lands in an occupied bucket replaces
    // it.
    Ref entryKeyUid(const QString &name)
    {
        // An empty name has no first character, and "$null" gets a new string object on each call,
        // so neither is remembered.
        if (name.isEmpty() || isNullMarker(name))
            return w.addUid(stringSlot(name));
        EntryKey &known = entryKeys[(std::size_t(name.size()) * 31 + name.front().unicode()) % std::size(entryKeys)];
        // The text is compared only when the sizes match, and only after a cheaper pointer test.
        if (known.text.size() == name.size() &&
            (known.text.constData() == name.constData() || known.text == name))
            return known.uid;
        const Ref uid = w.addUid(stringSlot(name));
        known = EntryKey{name, uid};
        return uid;
    }

    std::uint32_t dictionarySlot(std::span<const std::pair<const QString *, const QVariant *>> entries)
    {
        const std::uint32_t slot = beginCollection();
        Refs &keys = cur().scratchKeys;
        Refs &values = cur().scratchValues;
        keys.clear();
        values.clear();
        for (const auto &[name, value] : entries) {
            keys.push_back(entryKeyUid(*name));
            std::uint32_t valueSlot;
            // String values bypass scalarSlots and take a new slot each, so equal texts of
            // different entries are not merged. "$null" goes through slotFor instead, because
            // stored bare it would read as nil.
            if (value->typeId() == QMetaType::QString && !isNullMarker(*static_cast<const QString *>(value->constData())))
                valueSlot = newSlot(w.addUnsharedString(*static_cast<const QString *>(value->constData())));
            else
                valueSlot = slotFor(*value, false);
            values.push_back(w.addUid(valueSlot));
        }
        // The key array is added before NS.keys and NS.objects are put, so that both arrays exist
        // when the dictionary is finished.
        const Ref keyArray = w.addArray(keys);
        putRef(keyRef(nsKeysKey, QLatin1StringView("NS.keys")), keyArray);
        putNSObjects(w.addArray(values));
        finishObjectOfClass(slot, valueClass(VDictionary));
        return slot;
    }

    void finishObject(std::uint32_t slot, const ClassDescription &d) { finishObjectOfClass(slot, classSlot(d)); }

    // Must close a level opened by pushFrame: the class UID goes into values[0], the dictionary
    // into the reserved slot, and the level is popped.
    void finishObjectOfClass(std::uint32_t slot, std::uint32_t cls)
    {
        Frame &f = cur();
        f.values[0] = w.addUid(cls);
        table[slot] = w.addDict(f.keys, f.values);
        --depth;
        top = frames[depth].get();
    }

    // encodeWithCoder runs first, so the object's children get slots and dictionaries before its
    // class is described. An opaque object brings its own description. Otherwise the name goes
    // through classNameForClass: a registered coded name takes its registered chain, and any other
    // coded name takes the rest of the real chain or of the object's own list.
    void encodeCoding(Coding *object, std::uint32_t slot)
    {
        pushFrame();
        cur().object = object;
        cur().slot = slot;
        cur().keys.push_back(classKey);
        cur().values.push_back(0);
        object->encodeWithCoder(*q);
        ClassDescription d;
        const std::type_info &type = typeid(*object);
        // The type_info address is tested first, then equality by value, because one type can have
        // more than one type_info object.
        if (lastType != &type && (!lastType || *lastType != type)) {
            lastType = &type;
            lastTypeOpaque = dynamic_cast<ArchivedObject *>(object) != nullptr;
        }
        if (lastTypeOpaque) {
            auto *opaque = static_cast<ArchivedObject *>(object);
            d = {opaque->className(), opaque->classes(), opaque->classHints()};
        } else {
            const QString real = object->className();
            const QStringList own = object->classesForKeyedArchiver();
            // A quick path for a class whose name shares its data with the last class and that has
            // no class list of its own; the class slot found last time is used again.
            if (own.isEmpty() && !lastClassName.isNull() && real.constData() == lastClassName.constData() &&
                real.size() == lastClassName.size()) {
                finishObjectOfClass(slot, lastClassSlot);
                return;
            }
            d.name = q->classNameForClass(real);
            if (d.name != real) {
                if (registeredClass(d.name))
                    d.classes = CodingRegistry::classChain(d.name);
                else
                    d.classes = QStringList{d.name} + (own.isEmpty() ? CodingRegistry::classChain(real) : own).mid(1);
            } else if (own.isEmpty()) {
                d = chain(real);
            } else {
                d.classes = own;
            }
            // Only descriptions without a class list of the object's own are remembered for the
            // quick path above.
            if (own.isEmpty()) {
                lastClassName = real;
                lastClassSlot = classSlot(d);
                finishObjectOfClass(slot, lastClassSlot);
                return;
            }
        }
        finishObject(slot, d);
    }

    // Writes a plain array under rawKey in the current dictionary, not an array object with a slot
    // of its own.
    void putObjectArray(const QVariantList &list, const QString &rawKey)
    {
        Refs &refs = cur().scratchKeys;
        refs.clear();
        for (const QVariant &e : list) {
            const Ref uid = w.addUid(slotFor(e, false));
            refs.push_back(uid);
        }
        put(rawKey, w.addArray(refs));
    }

    void putObject(const QVariant &v, const QString &rawKey) { put(rawKey, w.addUid(slotFor(v, false))); }

    // A registry chain, cached per name, marked so that classSlot finds it by name.
    ClassDescription chain(const QString &name)
    {
        auto it = chains.constFind(name);
        if (it == chains.constEnd())
            it = chains.insert(name, CodingRegistry::classChain(name));
        return {name, *it, {}, true};
    }

    // The class slots of the value classes, each looked up once per archive.
    enum ValueClass { VArray, VDictionary, VString, VNull, VDate, VUrl, VUuid, VValue, VData, VSet, VMutableSet, VCount };
    // Zero means not yet looked up; no class can own slot 0.
    std::uint32_t valueClasses[VCount] = {};
    std::uint32_t valueClass(ValueClass which)
    {
        // The order matches ValueClass.
        static const char *const names[VCount] = {"NSMutableArray", "NSMutableDictionary", "NSMutableString", "NSNull",
                                                   "NSDate", "NSURL", "NSUUID", "NSValue", "NSMutableData", "NSSet",
                                                   "NSMutableSet"};
        std::uint32_t &known = valueClasses[which];
        if (known == 0)
            known = classSlot(chain(QString::fromLatin1(names[which])));
        return known;
    }

    void putNSObjects(Ref array)
    {
        const Ref key = keyRef(nsObjectsKey, QLatin1StringView("NS.objects"));
        putRef(key, array);
    }

    void putRef(Ref key, Ref value)
    {
        Frame &f = cur();
        f.keys.push_back(key);
        f.values.push_back(value);
    }

    // Each element gets its own slot through slotFor, and the array of their UIDs goes under
    // NS.objects.
    void putObjectUids(const QVariantList &list)
    {
        Refs &refs = cur().scratchKeys;
        refs.clear();
        for (const QVariant &e : list) {
            const Ref uid = w.addUid(slotFor(e, false));
            refs.push_back(uid);
        }
        putNSObjects(w.addArray(refs));
    }

    // The keys and values of a dictionary in key order.
    void putDictionary(const QVariantMap &map)
    {
        // The scratch buffers belong to the new frame, so the callers' buffers at lower levels are
        // left untouched.
        Refs &keys = cur().scratchKeys;
        Refs &values = cur().scratchValues;
        keys.clear();
        values.clear();
        // QVariantMap iterates in key order, so the pairs come out sorted by key; keys are stored
        // as strings through stringSlot.
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const Ref key = w.addUid(stringSlot(it.key()));
            const Ref value = w.addUid(slotFor(it.value(), false));
            keys.push_back(key);
            values.push_back(value);
        }
        const Ref keyArray = w.addArray(keys);
        putRef(keyRef(nsKeysKey, QLatin1StringView("NS.keys")), keyArray);
        putNSObjects(w.addArray(values));
    }

    // Writes the keys of a value object into the current frame; answers its class slot.
    std::uint32_t encodeValue(const QVariant &v)
    {
        const QMetaType type = v.metaType();
        switch (v.typeId()) {
        case QMetaType::QVariantList:
            putObjectUids(*static_cast<const QVariantList *>(v.constData()));
            return valueClass(VArray);
        case QMetaType::QStringList:
            putObjectUids(v.toList());
            return valueClass(VArray);
        case QMetaType::QVariantMap:
            putDictionary(*static_cast<const QVariantMap *>(v.constData()));
            return valueClass(VDictionary);
        case QMetaType::QVariantHash:
            putDictionary(v.toMap());
            return valueClass(VDictionary);
        case QMetaType::QString:
            put(QStringLiteral("NS.string"), w.addString(v.toString()));
            return valueClass(VString);
        case QMetaType::Nullptr:
            return valueClass(VNull);
        case QMetaType::QDateTime:
            put(QStringLiteral("NS.time"), w.addReal(plistSecondsFromDate(v.toDateTime())));
            return valueClass(VDate);
        case QMetaType::QUrl:
            // An invalid variant gives UID 0, so the base is nil.
            putObject(QVariant(), QStringLiteral("NS.base"));
            // The URL text is a shared string slot.
            putObject(v.toUrl().toString(QUrl::FullyEncoded), QStringLiteral("NS.relative"));
            return valueClass(VUrl);
        case QMetaType::QUuid:
            put(QStringLiteral("NS.uuidbytes"), w.addData(v.toUuid().toRfc4122()));
            return valueClass(VUuid);
        case QMetaType::QPointF:
        case QMetaType::QPoint:
            put(QStringLiteral("NS.special"), w.addInteger(1));
            putObject(stringFromPoint(v.toPointF()), QStringLiteral("NS.pointval"));
            return valueClass(VValue);
        case QMetaType::QSizeF:
        case QMetaType::QSize:
            put(QStringLiteral("NS.special"), w.addInteger(2));
            putObject(stringFromSize(v.toSizeF()), QStringLiteral("NS.sizeval"));
            return valueClass(VValue);
        case QMetaType::QRectF:
        case QMetaType::QRect:
            put(QStringLiteral("NS.special"), w.addInteger(3));
            putObject(stringFromRect(v.toRectF()), QStringLiteral("NS.rectval"));
            return valueClass(VValue);
        default:
            break;
        }
        if (type == QMetaType::fromType<Range>()) {
            const Range r = v.value<Range>();
            put(QStringLiteral("NS.special"), w.addInteger(4));
            // The location and length are integer scalars with slots, not values stored inline.
            putObject(QVariant(qlonglong(r.location)), QStringLiteral("NS.rangeval.location"));
            putObject(QVariant(qlonglong(r.length)), QStringLiteral("NS.rangeval.length"));
            return valueClass(VValue);
        }
        if (type == QMetaType::fromType<MutableString>()) {
            put(QStringLiteral("NS.string"), w.addString(v.value<MutableString>().string));
            return valueClass(VString);
        }
        if (type == QMetaType::fromType<MutableData>()) {
            put(QStringLiteral("NS.data"), w.addData(v.value<MutableData>().data));
            return valueClass(VData);
        }
        if (type == QMetaType::fromType<ArchivedSet>()) {
            const ArchivedSet &set = *static_cast<const ArchivedSet *>(v.constData());
            putObjectUids(set.objects);
            // The flag chooses between the two set classes.
            return valueClass(set.isMutable ? VMutableSet : VSet);
        }
        if (auto encoder = registeredValueEncoder(type)) {
            const QStringList classes = encoder(v, *q);
            if (classes.isEmpty())
                throw KeyedArchiveException(Kind::Unsupported, QStringLiteral("no class recorded for a %1 value")
                                                                   .arg(QLatin1StringView(type.name())));
            return classSlot({classes.first(), classes, {}});
        }
        throw KeyedArchiveException(Kind::Unsupported, QStringLiteral("a %1 value cannot be archived")
                                                           .arg(QLatin1StringView(type.name() ? type.name() : "unknown")));
    }

    // Writes values inline in the object's dictionary rather than as table slots. Only references
    // and PlistUid values point into the table. Dates become property-list dates and maps become
    // dictionaries with plain string keys. Nesting deeper than 512 throws.
    Ref rawRef(const QVariant &v, int depth)
    {
        if (depth > 512)
            throw KeyedArchiveException(Kind::Unsupported, QStringLiteral("the value nests too deeply"));
        if (v.metaType() == QMetaType::fromType<ArchivedReference>()) {
            const ArchivedReference r = v.value<ArchivedReference>();
            if (r.object.isValid())
                return w.addUid(slotFor(r.object, false));
            if (CodingPtr p = r.weak.lock())
                return w.addUid(slotFor(QVariant::fromValue(p), true));
            return w.addUid(0);
        }
        if (v.metaType() == QMetaType::fromType<PlistUid>())
            return w.addUid(v.value<PlistUid>().value);
        switch (v.typeId()) {
        case QMetaType::QVariantList: {
            std::vector<Ref> refs;
            for (const QVariant &e : v.toList())
                refs.push_back(rawRef(e, depth + 1));
            return w.addArray(refs);
        }
        case QMetaType::QVariantMap: {
            std::vector<Ref> keys, values;
            const QVariantMap map = v.toMap();
            for (auto it = map.begin(); it != map.end(); ++it) {
                keys.push_back(w.addString(it.key()));
                values.push_back(rawRef(it.value(), depth + 1));
            }
            return w.addDict(keys, values);
        }
        case QMetaType::QDateTime:
            return w.addDate(plistSecondsFromDate(v.toDateTime()));
        case QMetaType::QString:
            return w.addString(v.toString());
        default: {
            Ref r;
            if (scalarRef(v, r))
                return r;
            throw KeyedArchiveException(Kind::Unsupported, QStringLiteral("a %1 value cannot be stored inline")
                                                               .arg(QLatin1StringView(v.typeName() ? v.typeName() : "unknown")));
        }
        }
    }
};

// Uses a default-constructed sink; the archive's bytes come back from encodedData.
KeyedArchiver::KeyedArchiver() : d(std::make_unique<Impl>(this, BinaryPlistWriter::Sink())) {}

KeyedArchiver::KeyedArchiver(BinaryPlistWriter::Sink sink) : d(std::make_unique<Impl>(this, std::move(sink))) {}

bool KeyedArchiver::writeFailed() const { return d->w.failed(); }

KeyedArchiver::~KeyedArchiver() = default;

// Encodes rootObject under the key "root" of $top and returns the finished bytes.
QByteArray KeyedArchiver::archivedDataWithRootObject(const QVariant &rootObject)
{
    KeyedArchiver archiver;
    archiver.encodeObjectForKey(rootObject, QStringLiteral("root"));
    return archiver.encodedData();
}

// An empty codedName removes the renaming of className. lastClassName is cleared because the quick
// path in encodeCoding could otherwise keep the old description.
void KeyedArchiver::setClassNameForClass(const QString &codedName, const QString &className)
{
    if (codedName.isEmpty())
        d->classNames.remove(className);
    else
        d->classNames.insert(className, codedName);
    d->lastClassName = QString();
}

// The archiver's own renaming comes first, then the global one, and otherwise the name itself.
QString KeyedArchiver::classNameForClass(const QString &className) const
{
    if (auto it = d->classNames.constFind(className); it != d->classNames.constEnd())
        return *it;
    const QString global = globalClassNameForClass(className);
    return global.isEmpty() ? className : global;
}

void KeyedArchiver::setGlobalClassNameForClass(const QString &codedName, const QString &className)
{
    globalNames().set(className, codedName);
}

QString KeyedArchiver::globalClassNameForClass(const QString &className)
{
    return globalNames().value(className);
}

void KeyedArchiver::encodeObjectForKey(const QVariant &object, const QString &key)
{
    requireKeyed();
    d->checkOpen();
    // The object is encoded now, unless an earlier unconditional reference already wrote it.
    d->putKey(key, d->w.addUid(d->slotFor(object, false)));
}

void KeyedArchiver::encodeFields(std::span<const Field> fields)
{
    requireKeyed();
    d->checkOpen();
    d->encodeFields(fields);
}

void KeyedArchiver::encodeConditionalObjectForKey(const QVariant &object, const QString &key)
{
    requireKeyed();
    d->checkOpen();
    // The object is written only if it is also reached unconditionally; otherwise its slot stays
    // "$null" and the key reads back as nil.
    d->putKey(key, d->w.addUid(d->slotFor(object, true)));
}

void KeyedArchiver::encodeBoolForKey(bool value, const QString &key)
{
    requireKeyed();
    d->checkOpen();
    // Booleans and numbers are stored inline under the key, with no slot.
    d->putKey(key, d->w.addBool(value));
}

// Every integer width is widened to 64 bits and written by encodeInt64ForKey.
void KeyedArchiver::encodeIntForKey(int value, const QString &key) { encodeInt64ForKey(value, key); }
void KeyedArchiver::encodeInt32ForKey(qint32 value, const QString &key) { encodeInt64ForKey(value, key); }
void KeyedArchiver::encodeIntegerForKey(qint64 value, const QString &key) { encodeInt64ForKey(value, key); }

void KeyedArchiver::encodeInt64ForKey(qint64 value, const QString &key)
{
    requireKeyed();
    d->checkOpen();
    d->putKey(key, d->w.addInteger(value));
}

void KeyedArchiver::encodeFloatForKey(float value, const QString &key)
{
    requireKeyed();
    d->checkOpen();
    d->putKey(key, d->w.addFloat(value));
}

void KeyedArchiver::encodeDoubleForKey(double value, const QString &key)
{
    requireKeyed();
    d->checkOpen();
    d->putKey(key, d->w.addReal(value));
}

void KeyedArchiver::encodeBytesLengthForKey(const char *bytes, qsizetype length, const QString &key)
{
    requireKeyed();
    d->checkOpen();
    d->putKey(key, d->w.addData(QByteArray(bytes, length)));
}

// Geometry is stored as a text object in "{...}" form, through slotFor's shared string slots.
void KeyedArchiver::encodeRectForKey(const QRectF &rect, const QString &key) { encodeObjectForKey(stringFromRect(rect), key); }
void KeyedArchiver::encodeSizeForKey(const QSizeF &size, const QString &key) { encodeObjectForKey(stringFromSize(size), key); }
void KeyedArchiver::encodePointForKey(const QPointF &point, const QString &key) { encodeObjectForKey(stringFromPoint(point), key); }

void KeyedArchiver::encodeArrayOfObjectsForKey(const QVariantList &objects, const QString &key)
{
    requireKeyed();
    d->checkOpen();
    // The key goes through escapedKey directly, whatever its first character.
    d->putObjectArray(objects, escapedKey(key));
}

// Keys "$0", "$1" and so on count per object, are written raw, and are not checked with
// requireKeyed.
void KeyedArchiver::encodeObject(const QVariant &object)
{
    d->checkOpen();
    const QString key = QStringLiteral("$%1").arg(d->cur().generic++);
    d->putObject(object, key);
}

// rawKey is used as given; ArchivedObject writes its stored keys back through this.
void KeyedArchiver::encodeRawValueForKey(const QVariant &value, const QString &rawKey)
{
    d->checkOpen();
    d->put(rawKey, d->rawRef(value, 0));
}

// objects is given n entries, table 4n slots, and the writer 10n objects and 20n references.
void KeyedArchiver::reserveObjects(std::size_t objects)
{
    // An outline item is about ten property-list objects and twenty references: its
    // dictionary, child list and values, their keys and UIDs.
    d->objects.reserve(objects);
    d->table.reserve(4 * objects);
    d->w.reserve(10 * objects, 20 * objects, 0); // item text is not shared (encodeFields)
}

QByteArray KeyedArchiver::encodedData()
{
    // A second call returns the same bytes.
    if (d->finished)
        return d->result;
    // Depth above zero means an object is still being encoded, so its slot and its class UID are
    // not filled yet.
    if (d->depth != 0)
        throw Exception(InternalInconsistencyException, QStringLiteral("the archive was finished while an object was being encoded"));
    BinaryPlistWriter &w = d->w;
    const Ref top = w.addDict(d->frames[0]->keys, d->frames[0]->values);
    const Ref objects = w.addArray(std::span<const Ref>(d->table.data(), d->table.size()));
    const Ref keys[] = {w.addString(QStringLiteral("$version")), w.addString(QStringLiteral("$archiver")),
                        w.addString(QStringLiteral("$top")), w.addString(QStringLiteral("$objects"))};
    // 100000 is the value written under $version.
    const Ref values[] = {w.addInteger(100000), w.addString(QStringLiteral("NSKeyedArchiver")), top, objects};
    d->result = w.finish(w.addDict(keys, values));
    d->finished = true;
    // The objects can be released now: the archive can no longer change.
    d->keepAlive.clear();
    return d->result;
}

// ---------------------------------------------------------------- opaque objects

QVariant ArchivedReference::resolved() const
{
    if (object.isValid())
        return object;
    if (CodingPtr p = weak.lock())
        return QVariant::fromValue(p);
    return {};
}

bool ArchivedReference::operator==(const ArchivedReference &other) const
{
    return resolved() == other.resolved();
}

// A linear search that returns the first pair with this key, or an invalid variant when there is
// none.
QVariant ArchivedObject::rawValue(const QString &rawKey) const
{
    for (const auto &kv : m_values)
        if (kv.first == rawKey)
            return kv.second;
    return {};
}

// The caller's key is escaped the way the archiver escapes keys, and a reference is replaced by
// what it resolves to.
QVariant ArchivedObject::value(const QString &key) const
{
    const QVariant v = rawValue(escapedKey(key));
    if (v.metaType() == QMetaType::fromType<ArchivedReference>())
        return v.value<ArchivedReference>().resolved();
    return v;
}

// Writes only to a keyed archiver, which gets every stored pair back raw and in stored order.
void ArchivedObject::encodeWithCoder(Coder &coder)
{
    auto *archiver = dynamic_cast<KeyedArchiver *>(&coder);
    if (!archiver)
        throw KeyedArchiveException(Kind::Unsupported, QStringLiteral("an archived %1 can only be written to a keyed archive").arg(m_className));
    for (const auto &kv : m_values)
        archiver->encodeRawValueForKey(kv.second, kv.first);
}

void ArchivedObject::initWithCoder(Coder &)
{
    // Filled by the unarchiver itself (KeyedUnarchiver::decodeCurrentObjectAsOpaque).
}

// A depth of zero or less gives 0, so every object or value object then throws in pushFrame, while
// inline keys at the top level still work.
void KeyedArchiver::setMaximumDepth(int depth) { d->maximumDepth = depth > 0 ? std::size_t(depth) : 0; }

} // namespace platform
