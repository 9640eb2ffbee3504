/*
 * Reads keyed archives stored as binary property lists and turns their objects back into values
 * and Coding objects. The constructor checks the top dictionary, finds the objects array and
 * pushes a frame for the top level. Each decode call looks its key up in the innermost frame's
 * dictionary, and decodeUid resolves a reference by pushing a frame for the object while its
 * factory's initWithCoder or its value decoder runs. Finished objects with identity are memoized,
 * objects still being built are found again through weak pointers, and every value's expanded size
 * is counted against a limit. Layout-aware readers use the plain fast paths below, which keep
 * per-layout caches keyed by the stored reference bytes, and report what they built through
 * noteObjectRead.
 */
#include "platform/archive/KeyedUnarchiver.h"

#include "platform/archive/KeyedArchiveSupport.h"

#include "platform/archive/ArchiveValues.h"
#include "platform/archive/CodingRegistryPrivate.h"
#include "platform/core/WorkProgress.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/core/PodVector.h"

#include <QVarLengthArray>

#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>

namespace platform {

namespace {

using Kind = KeyedArchiveException::Kind;
using Type = BinaryPlistReader::Type;
using Object = BinaryPlistReader::Object;

// Every malformed-archive case ends here; being noreturn lets callers such as wrongType and real
// end without a return value.
[[noreturn]] void corrupt(const QString &reason)
{
    throw KeyedArchiveException(Kind::Corrupt, reason);
}

// Names a reader passes again and again are mostly the very same text: no need to compare it.
bool sameText(QLatin1StringView a, QLatin1StringView b)
{
    // Two views of the same literal pass the cheap pointer-and-size test; other views fall back to
    // comparing their text.
    return (a.data() == b.data() && a.size() == b.size()) || a == b;
}

using keyedarchive::escapedKey;

// A function-local static, made on first use and shared by every unarchiver;
// setGlobalClassForClassName writes it and classNameFor reads it after the per-archiver map.
keyedarchive::NameTable &globalClasses()
{
    static keyedarchive::NameTable g;
    return g;
}

// Caps sizes kept in 32-bit fields, so that a very large count stays at the maximum instead of
// wrapping to a small number.
constexpr std::uint32_t SizeSaturated = 0xFFFFFFFFu;

} // namespace

// All decoding state. The frames stack, the memo and the caches are shared by the ordinary path
// (decodeUid) and the plain fast paths, so each path must leave them consistent, including when it
// throws.
struct KeyedUnarchiver::Impl {
    // Checked in pushFrame; setMaximumDepth changes it, and the new value holds from the next
    // push.
    int maximumDepth = KeyedUnarchiver::MaximumDepth;
    KeyedUnarchiver *q;
    // Reader over the archive bytes; every Object and reference below is read through it.
    BinaryPlistReader r;
    // The "$objects" array: a uid is an index into it, and index 0 is the nil object.
    Object objectsArray;
    // Every uid must be below this; each decode path checks it before indexing objectsArray.
    std::uint64_t objectCount = 0;
    // Objects decoded so far: long work tells every so many that it goes on.
    unsigned decoded = 0;

    // What is known of an object: only objects being decoded and finished objects that a
    // later reference must find again (those with identity, and values other than arrays
    // and dictionaries) have an entry; strings and numbers are read again where used.
    enum SlotState : std::uint8_t { Fresh, InProgressObject, InProgressValue, Done };
    // value is 1-based, so a zero-initialized entry means no stored value; size defaults to 1, the
    // count of a plain object.
    struct Memo {
        std::uint32_t value = 0; // 1 + index in memoValues; 0: none
        std::uint32_t size = 1;  // expanded size of a finished value
        SlotState state = Fresh;
    };
    // Keyed by uid. Fresh objects have no entry, so lookups stay small for archives whose objects
    // are mostly read once.
    keyedarchive::FlatMap<Memo> memo;
    // Only grows: a Done memo entry indexes it for the unarchiver's lifetime.
    std::vector<QVariant> memoValues;
    // Noted objects have no memo entry but are finished, so a set bit reads as Done.
    SlotState stateOf(std::uint64_t uid)
    {
        if (const Memo *m = memo.find(uid))
            return m->state;
        return isNoted(uid) ? Done : Fresh;
    }

    // Objects made by readers that know their layout (outline items, by the million): a
    // bit each, and the objects in the order they were read. Only once a later reference
    // names one of them (plain outlines have none) are they indexed, from then on as
    // they come, whatever order the archive gives them in.
    std::vector<std::uint64_t> notedBits;
    // Weak pointers: the unarchiver does not keep the objects alive, so a later reference to one
    // already destroyed is refused in notedObject.
    std::vector<std::weak_ptr<Coding>> noted;
    // Parallel to noted: position i holds the uid of noted[i], so the index can be built later.
    std::vector<std::uint64_t> notedUids; // by position in noted
    // Built lazily in notedObject; from then on note keeps it in step.
    keyedarchive::FlatMap<std::uint32_t> notedIndex;
    bool notedIndexed = false;
    // One bit per uid: uid 130 is bit 2 of word 2 (130 / 64 = 2, 130 % 64 = 2).
    bool isNoted(std::uint64_t uid) const
    {
        return uid / 64 < notedBits.size() && ((notedBits[uid / 64] >> (uid % 64)) & 1);
    }
    // The first call sizes the bitmap for every uid at once: 1000 objects give 1000 / 64 + 1 = 16
    // words, enough for uid 999 in word 15.
    void note(std::uint64_t uid, const CodingPtr &object)
    {
        if (notedBits.empty()) {
            notedBits.assign(std::size_t(objectCount / 64 + 1), 0);
            // Room for every object at once: growing by doubling would copy the lists
            // and write twice the memory they end up taking.
            noted.reserve(std::size_t(objectCount));
            notedUids.reserve(std::size_t(objectCount));
        }
        notedBits[uid / 64] |= std::uint64_t(1) << (uid % 64);
        noted.emplace_back(object);
        notedUids.push_back(uid);
        prepareRoomAhead(noted, noted.size() - 1);
        prepareRoomAhead(notedUids, notedUids.size() - 1);
        // Once the index exists, each new object is added as it comes so that lookups stay
        // complete.
        if (notedIndexed)
            notedIndex.insert(uid, std::uint32_t(noted.size() - 1));
    }
    // The first lookup builds the index from everything noted so far; plain outlines with no back
    // references never pay for it.
    CodingPtr notedObject(std::uint64_t uid)
    {
        if (!notedIndexed) {
            notedIndex.reserve(noted.size());
            for (std::size_t i = 0; i < noted.size(); ++i)
                notedIndex.insert(notedUids[i], std::uint32_t(i));
            notedIndexed = true;
        }
        const std::uint32_t *at = notedIndex.find(uid);
        // A missing index entry and an expired weak pointer are both treated as corrupt.
        CodingPtr object = at ? noted[*at].lock() : nullptr;
        if (!object)
            corrupt(QStringLiteral("an object reference names an object no longer there"));
        return object;
    }
    // Fresh means not nil, in range, not memoized and not noted. Arrays and dictionaries that
    // decodeUid does not keep count as fresh again after they are decoded.
    bool isFreshObject(std::uint64_t uid)
    {
        return uid != 0 && uid < objectCount && !memo.find(uid) && !isNoted(uid);
    }

    // The key names plain-layout readers ask for, by key string object: a string object's
    // name is compared once.
    std::vector<QLatin1StringView> plainKeyNames;
    // Maps a key string's reference to its id; 0 records that the string matches none of the names
    // known when it was checked.
    keyedarchive::FlatMap<std::uint32_t> plainKeyIds; // 1 + index in plainKeyNames; 0: another key
    // Ids of the keys every container has, given first so that they need no search.
    enum : std::uint32_t { ClassKeyId = 1, KeysKeyId = 2, ObjectsKeyId = 3 };
    // The ids of the keys readPlainObject was last asked for, by position: an item
    // reader asks for the same names a million times.
    static constexpr std::size_t PlainKeys = 16;
    // Position k holds the name asked for at position k last time, so that a reader repeating its
    // key list skips plainKeyId.
    QLatin1StringView lastPlainKeys[PlainKeys];
    std::uint32_t lastPlainKeyIds[PlainKeys] = {};
    // The class readPlainObject last found to be the one asked for.
    const void *lastPlainClass = nullptr;
    // Compared with sameText together with lastPlainClass, so a class name is checked against the
    // resolved name once per change.
    QLatin1StringView lastPlainClassName;
    // Where each key of the last plain object read goes, by the key references as stored:
    // a writer that shares key strings names the same ones in the same order item after
    // item, and then no key needs looking up.
    static constexpr std::size_t PlainLayoutKeys = 32;
    // The key references of an object as stored, kept to tell the next object whose keys
    // are stored the same way.
    struct StoredRefs {
        // Room for PlainLayoutKeys references of up to 8 bytes each; every caller refuses
        // dictionaries with more keys before remembering.
        unsigned char bytes[PlainLayoutKeys * 8];
        std::size_t length = 0; // bytes in use
        bool valid = false;
        // A byte-for-byte compare of the stored key references: equal bytes mean the same key
        // strings at the same positions.
        bool matches(std::span<const unsigned char> refs) const
        {
            return valid && length == refs.size() && std::memcmp(bytes, refs.data(), refs.size()) == 0;
        }
        // The caller guarantees that refs fits in bytes; the match is then valid until the next
        // remember or until valid is cleared.
        void remember(std::span<const unsigned char> refs)
        {
            std::memcpy(bytes, refs.data(), refs.size());
            length = refs.size();
            valid = true;
        }
    };
    struct PlainLayout {
        StoredRefs refs;
        // A layout made for another number of asked keys cannot be reused; readPlainObject clears
        // refs.valid when the count changes.
        std::size_t keyCount = 0; // keys asked for when it was made
        // int8 suffices because at most PlainKeys (16) keys are asked for.
        std::int8_t places[PlainLayoutKeys]; // position in the keys asked for; -1: the class
        // The value object last found at each position: flags and the class are shared.
        std::uint64_t valueRefs[PlainLayoutKeys];
        Object values[PlainLayoutKeys];
        // All ones matches no real reference, so the first object read loads each value.
        PlainLayout() { std::fill(std::begin(valueRefs), std::end(valueRefs), ~std::uint64_t(0)); }
    };
    PlainLayout plainLayout;
    // The same for the dictionaries plain items hold: the first class, keys and objects
    // entries, by position (-1: none).
    struct DictionaryLayout {
        StoredRefs refs;
        // Positions of the first "$class", "NS.keys" and "NS.objects" keys of the last dictionary
        // layout seen; -1 when that key is missing.
        int classAt = -1, keysAt = -1, objectsAt = -1;
    };
    DictionaryLayout dictionaryLayout;
    // The ids of the keys of the last array object read, by the key references as stored.
    struct KeyIds {
        StoredRefs refs;
        std::uint32_t ids[PlainLayoutKeys];
    };
    KeyIds arrayKeyIds;
    // What appendPlainDictionaryEntries found of the key elements it met lately.
    struct KnownKeyElement {
        // ref all ones marks an empty slot; uidOk, uid and key are what was last found for the
        // element at ref.
        std::uint64_t ref = ~std::uint64_t(0), uid = 0;
        bool uidOk = false, haveKey = false, plain = false;
        Object key;
    };
    static constexpr std::size_t KnownKeyElements = 8;
    // Direct-mapped by element reference modulo 8; a colliding element replaces the one there.
    KnownKeyElement knownKeyElements[KnownKeyElements];
    // The id of each of the dictionary's keys, or null when it has too many to keep.
    const std::uint32_t *keyIdsOf(const Object &o, KeyIds &known)
    {
        if (o.count > PlainLayoutKeys)
            return nullptr;
        const std::span<const unsigned char> refs = r.referenceBytes(o, o.count);
        if (!known.refs.matches(refs)) {
            for (std::uint64_t k = 0; k < o.count; ++k)
                known.ids[k] = plainKeyIdOf(r.reference(o, k));
            known.refs.remember(refs);
        }
        return known.ids;
    }
    // Linear search: the list holds the three container keys plus the names readers ask for, a
    // handful in practice.
    std::uint32_t plainKeyId(QLatin1StringView name)
    {
        for (std::size_t i = 0; i < plainKeyNames.size(); ++i) {
            if (plainKeyNames[i] == name)
                return std::uint32_t(i + 1);
        }
        plainKeyNames.push_back(name);
        // A reference cached as id 0 may be the name just added, so the whole reference table is
        // dropped; so are the array key ids computed from it.
        plainKeyIds.clear(); // an object seen as another key may be this one
        arrayKeyIds.refs.valid = false;
        return std::uint32_t(plainKeyNames.size());
    }
    // The table entry is made with 0 before the comparison, so a reference is compared with the
    // names once until plainKeyId clears the table.
    std::uint32_t plainKeyIdOf(std::uint64_t keyRef)
    {
        bool inserted = false;
        std::uint32_t &id = plainKeyIds.insert(keyRef, 0, &inserted);
        if (inserted) {
            const Object k = r.object(keyRef);
            for (std::size_t i = 0; i < plainKeyNames.size(); ++i) {
                if (r.stringEquals(k, plainKeyNames[i])) {
                    id = std::uint32_t(i + 1);
                    break;
                }
            }
        }
        return id;
    }
    // Fresh erases the entry, which keeps the memo to objects in progress or kept; the other
    // states are written into the uid's entry.
    void setState(std::uint64_t uid, SlotState state)
    {
        if (state == Fresh)
            memo.erase(uid);
        else
            memo.insert(uid, Memo{}).state = state;
    }
    // The string object last found for a key (by the key's text data), so that the keys of
    // each object are matched by reference; a writer that shares key strings makes that the
    // common case.
    struct KnownKey {
        // Matched by the key's data pointer and size, so only a caller passing the same QString
        // storage (such as a shared static key) hits the cache.
        QString key;
        std::uint64_t ref = ~std::uint64_t(0);
    };
    static constexpr std::size_t KnownKeys = 64;
    mutable KnownKey knownKeys[KnownKeys];
    // Objects whose initWithCoder or opaque() is running. A reference back to one during its own
    // decoding gets the partly made object instead of recursing.
    QHash<std::uint64_t, std::weak_ptr<Coding>> inProgress;
    // Set in the constructor from the size of the property list; per-value sizes and expandedTotal
    // are both checked against it.
    std::uint64_t expandLimit = 0;

    // Registered has a factory, Value a decoder, and Opaque neither, so such objects are kept as
    // ArchivedObject. recorded is the archive's name and resolved the name that was matched.
    struct ClassInfo {
        enum How { Registered, Value, Opaque } how = Opaque;
        QString recorded;
        QString resolved;
        QStringList classes;
        QStringList hints;
        // What the resolved name makes of a Value class that readers take apart.
        bool isArray = false, isDictionary = false;
        CodingRegistry::Factory factory;
        CodingRegistry::ValueDecoder decoder;
    };
    // unordered_map nodes do not move when others are inserted, which is what lets frames and
    // recentClasses hold pointers into it; it is cleared only when no object is being decoded.
    std::unordered_map<std::uint64_t, ClassInfo> classCache; // frames point into it

    // generic numbers the "$0", "$1", ... keys that decodeObject reads in turn within this object;
    // isValue sends added sizes to size instead of expandedTotal.
    struct Frame {
        Object dict;
        const ClassInfo *info = nullptr;
        std::uint64_t uid = 0;
        int generic = 0;
        std::uint64_t size = 0; // expanded size of a value being decoded
        bool isValue = false;
    };
    std::uint64_t expandedTotal = 0; // all values hanging off objects, as written out again
    // Holds the references of the inline containers on the path rawValue is walking; finding one
    // again means a container holds itself.
    keyedarchive::FlatMap<std::uint8_t> inlineVisiting; // containers on the path of a raw value
    // Strings read lately, by object: keys and values that many objects share are one
    // string in memory, without a table entry for every string of the archive.
    struct RecentString {
        std::uint64_t uid = 0;
        QVariant value;
    };
    static constexpr std::size_t RecentStrings = 1024;
    // Direct-mapped by uid modulo 1024: uids 5 and 1029 share a slot, and the later one replaces
    // the earlier string.
    std::unique_ptr<RecentString[]> recentStrings{new RecentString[RecentStrings]};
    std::vector<Frame> frames;

    // Coded name to class name, set by setClassForClassName; looked up before the global table.
    QHash<QString, QString> classMap;
    QSet<QString> allowed;
    // Only when set is the allowed set consulted; an empty allow-list leaves it unset.
    bool restricted = false;
    bool opaqueAllowed = false; // unregistered classes pass an allow-list as plain data

    // The three container key names are registered first and in this order, so that they get ids
    // 1, 2 and 3 as the enum above says.
    Impl(KeyedUnarchiver *owner, const QByteArray &data) : q(owner), r(data)
    {
        plainKeyId(QLatin1StringView("$class"));
        plainKeyId(QLatin1StringView("NS.keys"));
        plainKeyId(QLatin1StringView("NS.objects"));
    }

    // Never empty: the constructor pushes the top frame and each decode pops only what it pushed.
    const Frame &cur() const { return frames.back(); }

    // The value reference stored under an escaped key of the current object, if any.
    bool find(const QString &key, std::uint64_t &valueRef, bool escape = true) const
    {
        const Frame &f = cur();
        KnownKey *known = nullptr;
        if (!key.isEmpty() && key.front() != QLatin1Char('$')) {
            // Slot chosen from the key's data address; another key in the slot is replaced and its
            // reference reset to all ones, so that it cannot match.
            known = &knownKeys[(reinterpret_cast<std::uintptr_t>(key.constData()) >> 4) % KnownKeys];
            if (known->key.constData() == key.constData() && known->key.size() == key.size()) {
                // The cached reference may be absent from this object's keys; then the full scan
                // below still runs.
                for (std::uint64_t i = 0; i < f.dict.count; ++i) {
                    if (r.reference(f.dict, i) == known->ref) {
                        valueRef = r.reference(f.dict, f.dict.count + i);
                        return true;
                    }
                }
            } else {
                known->key = key;
                known->ref = ~std::uint64_t(0);
            }
        }
        const QString raw = escape ? escapedKey(key) : key;
        QVarLengthArray<char, 64> latin;
        // A Latin-1 copy allows a byte comparison with the stored string; any character from 0x80
        // up switches to comparing whole decoded strings.
        bool ascii = true;
        for (const QChar c : raw) {
            if (c.unicode() >= 0x80) {
                ascii = false;
                break;
            }
            latin.append(char(c.unicode()));
        }
        for (std::uint64_t i = 0; i < f.dict.count; ++i) {
            const Object k = r.object(r.reference(f.dict, i));
            const bool match = ascii ? r.stringEquals(k, QLatin1StringView(latin.data(), latin.size()))
                                     : (r.isString(k) && r.string(k) == raw);
            if (match) {
                if (known)
                    known->ref = r.reference(f.dict, i);
                valueRef = r.reference(f.dict, f.dict.count + i);
                return true;
            }
        }
        return false;
    }

    // A missing key answers false; the caller then returns its zero value rather than failing.
    bool findValue(const QString &key, Object &value) const
    {
        std::uint64_t ref;
        if (!find(key, ref))
            return false;
        value = r.object(ref);
        return true;
    }

    [[noreturn]] void wrongType(const QString &key, const char *expected) const
    {
        corrupt(QStringLiteral("the value for key \"%1\" is not %2").arg(key, QLatin1StringView(expected)));
    }

    // Values have no identity here: a value referenced from several places is written out
    // again at each, so sharing is bounded by its expanded size.
    void addSize(std::uint64_t n)
    {
        Frame &f = frames.back();
        if (f.isValue) {
            f.size = std::min<std::uint64_t>(f.size + n, SizeSaturated);
            if (f.size > expandLimit)
                corrupt(QStringLiteral("shared objects would expand the archive too far"));
        } else {
            expandedTotal += n;
            if (expandedTotal > expandLimit)
                corrupt(QStringLiteral("shared objects would expand the archive too far"));
        }
    }

    // Per-archiver mapping first, then the global table, and the recorded name itself when neither
    // maps it.
    QString classNameFor(const QString &recorded) const
    {
        if (auto it = classMap.constFind(recorded); it != classMap.constEnd())
            return *it;
        const QString global = globalClassForClassName(recorded);
        return global.isEmpty() ? recorded : global;
    }

    // The classes last asked for: objects of a few classes come by the million, in turn.
    static constexpr std::size_t RecentClasses = 4;
    // A ring of four slots filled round-robin through nextRecentClass; a null pointer marks a slot
    // as empty.
    std::uint64_t recentClassUids[RecentClasses] = {};
    const ClassInfo *recentClasses[RecentClasses] = {};
    std::size_t nextRecentClass = 0;
    // Only the pointers are cleared; the stale uids left behind can never match, because a hit
    // also needs a non-null pointer.
    void forgetRecentClasses()
    {
        std::fill(std::begin(recentClasses), std::end(recentClasses), nullptr);
    }
    // Searches the recent ring, then the cache, and only then parses the class description. A
    // newly parsed class enters the ring on its next lookup, through the cache.
    const ClassInfo &classInfo(std::uint64_t classUid)
    {
        for (std::size_t k = 0; k < RecentClasses; ++k)
            if (recentClassUids[k] == classUid && recentClasses[k])
                return *recentClasses[k];
        if (auto it = classCache.find(classUid); it != classCache.end()) {
            recentClassUids[nextRecentClass] = classUid;
            recentClasses[nextRecentClass] = &it->second;
            nextRecentClass = (nextRecentClass + 1) % RecentClasses;
            return it->second;
        }
        // Uid 0 is the nil object and cannot describe a class.
        if (classUid == 0 || classUid >= objectCount)
            corrupt(QStringLiteral("an object's class reference is out of range"));
        const Object desc = r.object(r.reference(objectsArray, classUid));
        if (desc.type != Type::Dict)
            corrupt(QStringLiteral("a class description is not a dictionary"));
        ClassInfo info;
        auto stringList = [&](const Object &array) {
            QStringList out;
            if (array.type != Type::Array)
                corrupt(QStringLiteral("a class list is not an array"));
            // At most 256 names are taken from a class list; further entries are ignored.
            for (std::uint64_t i = 0; i < array.count && i < 256; ++i) {
                const Object s = r.object(r.reference(array, i));
                if (!r.isString(s))
                    corrupt(QStringLiteral("a class list holds something else than names"));
                out.append(r.string(s));
            }
            return out;
        };
        bool haveName = false;
        for (std::uint64_t i = 0; i < desc.count; ++i) {
            const Object k = r.object(r.reference(desc, i));
            const Object v = r.object(r.reference(desc, desc.count + i));
            if (r.stringEquals(k, QLatin1StringView("$classname"))) {
                if (!r.isString(v))
                    corrupt(QStringLiteral("a class name is not a string"));
                info.recorded = r.string(v);
                haveName = true;
            } else if (r.stringEquals(k, QLatin1StringView("$classes"))) {
                info.classes = stringList(v);
            } else if (r.stringEquals(k, QLatin1StringView("$classhints"))) {
                info.hints = stringList(v);
            }
        }
        if (!haveName || info.recorded.isEmpty())
            corrupt(QStringLiteral("a class description has no class name"));
        // Candidates are the mapped recorded name followed by each mapped hint. The first with a
        // registered class or a value decoder wins; if none has either, resolved stays the mapped
        // recorded name and how stays Opaque.
        QStringList candidates{classNameFor(info.recorded)};
        for (const QString &hint : info.hints)
            candidates.append(classNameFor(hint));
        info.resolved = candidates.first();
        for (const QString &name : candidates) {
            if (auto cls = registeredClass(name)) {
                info.how = ClassInfo::Registered;
                info.resolved = name;
                info.factory = cls->factory;
                break;
            }
            if (auto dec = registeredValueDecoder(name)) {
                info.how = ClassInfo::Value;
                info.resolved = name;
                info.decoder = dec;
                break;
            }
        }
        // Only value classes resolved to one of these names are taken apart by the array and
        // dictionary fast paths.
        if (info.how == ClassInfo::Value) {
            info.isArray = info.resolved == QLatin1String("NSArray") || info.resolved == QLatin1String("NSMutableArray");
            info.isDictionary =
                info.resolved == QLatin1String("NSDictionary") || info.resolved == QLatin1String("NSMutableDictionary");
        }
        // Returned by reference into the node-based cache, so callers may keep the pointer while
        // the entry lives.
        return classCache.emplace(classUid, std::move(info)).first->second;
    }

    // Throws ClassNotAllowed rather than Corrupt, so that a caller can tell a refused class from a
    // damaged archive.
    void checkAllowed(const QString &className) const
    {
        if (restricted && !allowed.contains(className))
            throw KeyedArchiveException(Kind::ClassNotAllowed,
                                        QStringLiteral("the archive holds an object of class \"%1\", which is not allowed here").arg(className));
    }

    // Checked before the push, and the top frame counts: with the default 500, pushes succeed
    // while the stack has at most 500 frames.
    void pushFrame(const Object &dict, const ClassInfo *info, std::uint64_t uid)
    {
        if (frames.size() > std::size_t(maximumDepth))
            corrupt(QStringLiteral("the archive nests objects too deeply"));
        frames.push_back(Frame{dict, info, uid, 0, 0, info->how == ClassInfo::Value});
    }

    // sizeOut: receives the expanded size instead of it being counted here.
    QVariant bareValue(const Object &o, std::uint64_t ref, std::uint64_t *sizeOut = nullptr)
    {
        switch (o.type) {
        case Type::Bool:
            return QVariant(o.boolValue);
        case Type::Int:
            // Integers flagged as unsigned 128-bit are answered as unsigned so that large values
            // keep their sign.
            return o.isUnsigned128 ? QVariant(qulonglong(o.intValue)) : QVariant(qlonglong(o.intValue));
        case Type::Real:
            return o.isFloat ? QVariant(float(o.realValue)) : QVariant(o.realValue);
        case Type::Date:
            return QVariant(dateFromPlistSeconds(o.realValue));
        case Type::Data:
            return QVariant(r.data(o));
        case Type::AsciiString:
        case Type::Utf16String:
            return QVariant(r.string(o));
        case Type::Null:
            return {};
        default: {
            // Containers without a class description are no archive objects; UIDs inside
            // them are not followed.
            std::uint64_t expanded = 0;
            QVariant v = r.toVariant(ref, &expanded);
            if (sizeOut)
                *sizeOut = expanded;
            else
                addSize(expanded);
            return v;
        }
        }
    }

    // The central lookup. It handles nil, noted objects, memoized and in-progress states, then
    // reads the object: classless values inline, classed ones through a factory, a value decoder
    // or opaque(). It finishes by memoizing what has identity and counting the size in the
    // enclosing frame.
    QVariant decodeUid(std::uint64_t uid)
    {
        // Reading a large outline is long work: it tells that it goes on.
        if ((++decoded & 0xFFF) == 0)
            platform::workGoesOn();
        if (uid >= objectCount)
            corrupt(QStringLiteral("an object reference is out of range"));
        // Nil counts as one object in the expanded size.
        if (uid == 0) {
            addSize(1);
            return {};
        }
        const Memo *known = memo.find(uid);
        // A noted object was built by a plain reader; it is answered as the same shared object.
        if (!known && isNoted(uid)) {
            addSize(1);
            return QVariant::fromValue(notedObject(uid));
        }
        switch (known ? known->state : Fresh) {
        case Done:
            // A memoized value is written out again at each reference, so its full recorded size
            // is counted again.
            addSize(known->size);
            return memoValues[known->value - 1];
        // A reference back to an object still in initWithCoder answers that partly initialized
        // object.
        case InProgressObject: {
            addSize(1);
            CodingPtr object = inProgress.value(uid).lock();
            // A value inside an unknown object that points back at it would keep it alive
            // for ever; the reference is held weakly, as in the object's own keys.
            if (frames.back().isValue && std::dynamic_pointer_cast<ArchivedObject>(object)) {
                ArchivedReference weak;
                weak.weak = object;
                return QVariant::fromValue(weak);
            }
            return QVariant::fromValue(object);
        }
        // A value decoder cannot hand out its result before it finishes, so a value that reaches
        // itself is refused.
        case InProgressValue:
            corrupt(QStringLiteral("a collection in the archive contains itself"));
        default:
            break;
        }
        const std::uint64_t ref = r.reference(objectsArray, uid);
        const Object o = r.object(ref);
        QVariant result;
        std::uint64_t size = 1;
        std::uint64_t classUid = 0;
        bool classed = false;
        bool kept = true;
        // The first "$class" key decides whether this dictionary is an archived object.
        if (o.type == Type::Dict) {
            for (std::uint64_t i = 0; i < o.count; ++i) {
                const Object k = r.object(r.reference(o, i));
                if (r.stringEquals(k, QLatin1StringView("$class"))) {
                    const Object v = r.object(r.reference(o, o.count + i));
                    if (v.type != Type::Uid)
                        corrupt(QStringLiteral("an object's class is not a reference"));
                    classUid = std::uint64_t(v.intValue);
                    classed = true;
                    break;
                }
            }
        }
        if (!classed) {
            // The nil marker string decodes to an empty QVariant and is kept, so later references
            // hit the memo.
            if (r.isString(o) && r.stringEquals(o, QLatin1StringView("$null"))) {
                result = QVariant();
            } else {
                // Plain values refer to nothing: read again at each use, never kept.
                kept = false;
                if (r.isString(o)) {
                    // Strings go through the uid-keyed recent table, so repeated references share
                    // one QString.
                    RecentString &recent = recentStrings[uid % RecentStrings];
                    if (recent.uid != uid) {
                        recent.value = bareValue(o, ref, &size);
                        recent.uid = uid;
                    }
                    result = recent.value;
                } else {
                    result = bareValue(o, ref, &size);
                }
            }
        } else {
            const ClassInfo &info = classInfo(classUid);
            // Unknown classes are checked by their recorded name unless unregistered classes are
            // allowed; known ones are checked by their resolved name.
            if (info.how == ClassInfo::Opaque) {
                if (!opaqueAllowed)
                    checkAllowed(info.recorded);
            }
            else
                checkAllowed(info.resolved);
            const std::size_t depthBefore = frames.size();
            pushFrame(o, &info, uid);
            try {
            // The state and inProgress entry are set before initWithCoder runs, so references back
            // from inside it find the object.
            if (info.how == ClassInfo::Registered) {
                CodingPtr object = info.factory ? info.factory() : nullptr;
                if (!object)
                    corrupt(QStringLiteral("an object of class \"%1\" could not be made").arg(info.resolved));
                setState(uid, InProgressObject);
                inProgress.insert(uid, object);
                object->initWithCoder(*q);
                inProgress.remove(uid);
                result = QVariant::fromValue(object);
            } else if (info.how == ClassInfo::Value) {
                // The value's frame gathers the sizes of what the decoder reads.
                // decodeCurrentObjectAsOpaque changes the state, and then the size stays 1.
                setState(uid, InProgressValue);
                result = info.decoder(*q);
                if (stateOf(uid) == InProgressValue)
                    size = cur().size + 1;
                // Arrays and dictionaries are not kept for later references: nearly all
                // are referenced once (an item's children and values), and keeping them
                // would hold every one of them until the whole archive is read. A second
                // reference decodes an equal value again, its size counted again.
                const int type = result.typeId();
                kept = type != QMetaType::QVariantList && type != QMetaType::QVariantMap;
            } else {
                result = opaque();
            }
            } catch (...) {
                // Leave the unarchiver usable for a caller that catches the failure.
                frames.resize(depthBefore);
                setState(uid, Fresh);
                inProgress.remove(uid);
                throw;
            }
            frames.pop_back();
        }
        // A single value larger than the limit is refused even before it is added to the total.
        if (size > expandLimit)
            corrupt(QStringLiteral("shared objects would expand the archive too far"));
        // Kept results become Done with their size, so later references return the same value or
        // object without decoding.
        if (kept) {
            memoValues.push_back(result);
            Memo &m = memo.insert(uid, Memo{});
            m.state = Done;
            m.value = std::uint32_t(memoValues.size());
            m.size = std::uint32_t(std::min<std::uint64_t>(size, SizeSaturated));
        } else {
            // Erases the InProgressValue entry made while decoding, so a later reference decodes
            // the object again.
            setState(uid, Fresh);
        }
        // Counted in the enclosing frame: a value's own size, or the archive total when the parent
        // is an object.
        addSize(size);
        return result;
    }

    // The object of the current frame as an ArchivedObject.
    QVariant opaque()
    {
        Frame &f = frames.back();
        const ClassInfo &info = *f.info;
        auto object = std::make_shared<ArchivedObject>(info.recorded, info.classes, info.hints);
        const std::uint64_t uid = f.uid;
        setState(uid, InProgressObject);
        inProgress.insert(uid, object);
        const Object dict = f.dict;
        for (std::uint64_t i = 0; i < dict.count; ++i) {
            const Object k = r.object(r.reference(dict, i));
            if (!r.isString(k))
                corrupt(QStringLiteral("an object key is not a string"));
            if (r.stringEquals(k, QLatin1StringView("$class")))
                continue;
            object->appendRawValue(r.string(k), rawValue(r.reference(dict, dict.count + i), 0));
        }
        inProgress.remove(uid);
        return QVariant::fromValue(CodingPtr(object));
    }

    // Inline containers may nest up to 64 levels below an object's key; each counts itself plus
    // its element count, so an array of 3 counts 4. References inside become ArchivedReference,
    // weak when they point at an object still being built.
    QVariant rawValue(std::uint64_t ref, int depth)
    {
        if (depth > 64)
            corrupt(QStringLiteral("an object's value nests too deeply"));
        const Object o = r.object(ref);
        if (o.type == Type::Array || o.type == Type::Set || o.type == Type::Dict) {
            bool first = false;
            inlineVisiting.insert(ref, 1, &first);
            if (!first)
                corrupt(QStringLiteral("a property list container contains itself"));
            addSize(1 + o.count);
            QVariant v = rawContainer(o, depth);
            inlineVisiting.erase(ref);
            return v;
        }
        switch (o.type) {
        case Type::Uid: {
            const std::uint64_t uid = std::uint64_t(o.intValue);
            ArchivedReference reference;
            if (uid < objectCount && stateOf(uid) == InProgressObject)
                reference.weak = inProgress.value(uid);
            else
                reference.object = decodeUid(uid);
            return QVariant::fromValue(reference);
        }
        default:
            return bareValue(o, ref);
        }
    }

    // Dictionaries need string keys; a repeated key keeps the last value, as QVariantMap::insert
    // replaces. Arrays and sets both become lists.
    QVariant rawContainer(const Object &o, int depth)
    {
        if (o.type == Type::Dict) {
            QVariantMap map;
            for (std::uint64_t i = 0; i < o.count; ++i) {
                const Object k = r.object(r.reference(o, i));
                if (!r.isString(k))
                    corrupt(QStringLiteral("a dictionary key is not a string"));
                map.insert(r.string(k), rawValue(r.reference(o, o.count + i), depth + 1));
            }
            return map;
        }
        QVariantList list;
        for (std::uint64_t i = 0; i < o.count; ++i)
            list.append(rawValue(r.reference(o, i), depth + 1));
        return list;
    }

    // A missing key answers 0. Integers, booleans (1 or 0) and reals within about ±9.2e18 are
    // accepted, reals truncated toward zero, so 3.9 reads as 3. The result must lie in [min, max]:
    // 5000000000 for a 32-bit key is refused as out of range.
    std::int64_t integer(const QString &key, std::int64_t min, std::int64_t max)
    {
        Object v;
        if (!findValue(key, v))
            return 0;
        std::int64_t n;
        if (v.type == Type::Int && !v.isUnsigned128)
            n = v.intValue;
        else if (v.type == Type::Bool)
            n = v.boolValue ? 1 : 0;
        else if (v.type == Type::Real && v.realValue >= -9.2e18 && v.realValue <= 9.2e18)
            n = std::int64_t(v.realValue);
        else
            wrongType(key, "an integer");
        if (n < min || n > max)
            corrupt(QStringLiteral("the value for key \"%1\" is out of range").arg(key));
        return n;
    }

    // A missing key answers 0; integers are converted, unsigned ones through a 64-bit unsigned
    // value.
    double real(const QString &key)
    {
        Object v;
        if (!findValue(key, v))
            return 0;
        if (v.type == Type::Real)
            return v.realValue;
        if (v.type == Type::Int)
            return v.isUnsigned128 ? double(std::uint64_t(v.intValue)) : double(v.intValue);
        wrongType(key, "a number");
    }

    // Geometry is stored as a string object; a missing key answers an empty string, which the
    // string parsers read as zero values.
    QString geometryString(const QString &key)
    {
        const QVariant v = q->decodeObjectForKey(key);
        if (!v.isValid())
            return {};
        if (v.typeId() != QMetaType::QString)
            wrongType(key, "a geometry string");
        return v.toString();
    }
};

// The top dictionary needs all four entries: the archiver name, the exact version number, a "$top"
// dictionary and a "$objects" array. When a key repeats, the last occurrence decides.
KeyedUnarchiver::KeyedUnarchiver(const QByteArray &data) : d(std::make_unique<Impl>(this, data))
{
    ensureBuiltinCodings();
    BinaryPlistReader &r = d->r;
    const Object top = r.object(r.topObject());
    if (top.type != Type::Dict)
        throw KeyedArchiveException(Kind::NotAnArchive, QStringLiteral("the property list is not a keyed archive"));
    bool archiver = false, version = false, haveTop = false, haveObjects = false;
    Object topDict;
    for (std::uint64_t i = 0; i < top.count; ++i) {
        const Object k = r.object(r.reference(top, i));
        const Object v = r.object(r.reference(top, top.count + i));
        if (r.stringEquals(k, QLatin1StringView("$archiver")))
            archiver = r.stringEquals(v, QLatin1StringView("NSKeyedArchiver"));
        else if (r.stringEquals(k, QLatin1StringView("$version")))
            version = v.type == Type::Int && v.intValue == 100000;
        else if (r.stringEquals(k, QLatin1StringView("$top")))
            haveTop = v.type == Type::Dict, topDict = v;
        else if (r.stringEquals(k, QLatin1StringView("$objects")))
            haveObjects = v.type == Type::Array, d->objectsArray = v;
    }
    if (!archiver || !version || !haveTop || !haveObjects)
        throw KeyedArchiveException(Kind::NotAnArchive, QStringLiteral("the property list is not a keyed archive"));
    d->objectCount = d->objectsArray.count;
    if (d->objectCount == 0)
        throw KeyedArchiveException(Kind::Corrupt, QStringLiteral("the archive has no objects"));
    // Allows eight times the property list's own objects plus a floor: a list of 1000 objects
    // allows 12096.
    d->expandLimit = 8 * r.objectCount() + 4096;
    // The top frame has no class info and uid 0, so decodingClassName answers empty there and
    // sizes go to expandedTotal.
    d->frames.push_back(Impl::Frame{topDict, nullptr, 0, 0, 0, false});
}

KeyedUnarchiver::~KeyedUnarchiver() = default;

// Reads the "root" key of the top dictionary with no class restriction.
QVariant KeyedUnarchiver::unarchiveObjectWithData(const QByteArray &data)
{
    KeyedUnarchiver unarchiver(data);
    return unarchiver.decodeObjectForKey(QStringLiteral("root"));
}

// Applies the class list only to this one decode of "root".
QVariant KeyedUnarchiver::unarchivedObjectOfClassesFromData(const QStringList &classes, const QByteArray &data)
{
    KeyedUnarchiver unarchiver(data);
    return unarchiver.decodeObjectOfClassesForKey(classes, QStringLiteral("root"));
}

// The class names of plain property-list values, for callers building an allow-list.
QStringList KeyedUnarchiver::propertyListClasses()
{
    return {QStringLiteral("NSArray"),      QStringLiteral("NSMutableArray"), QStringLiteral("NSDictionary"),
            QStringLiteral("NSMutableDictionary"), QStringLiteral("NSString"), QStringLiteral("NSMutableString"),
            QStringLiteral("NSData"),       QStringLiteral("NSMutableData"),  QStringLiteral("NSDate"),
            QStringLiteral("NSNumber"),     QStringLiteral("NSNull"),         QStringLiteral("NSSet"),
            QStringLiteral("NSMutableSet"), QStringLiteral("NSURL"),          QStringLiteral("NSUUID"),
            QStringLiteral("NSValue")};
}

// An empty className removes the mapping. Cached class info is dropped only when no object is
// being decoded, since frames point into the cache; otherwise already resolved classes keep their
// old resolution.
void KeyedUnarchiver::setClassForClassName(const QString &className, const QString &codedName)
{
    if (className.isEmpty())
        d->classMap.remove(codedName);
    else
        d->classMap.insert(codedName, className);
    if (d->frames.size() <= 1) {
        d->classCache.clear();
        d->forgetRecentClasses();
        d->lastPlainClass = nullptr;
    }
}

QString KeyedUnarchiver::classForClassName(const QString &codedName) const
{
    return d->classMap.value(codedName);
}

// Stored by coded name in the table shared by every unarchiver; per-archiver mappings still win in
// classNameFor.
void KeyedUnarchiver::setGlobalClassForClassName(const QString &className, const QString &codedName)
{
    globalClasses().set(codedName, className);
}

QString KeyedUnarchiver::globalClassForClassName(const QString &codedName)
{
    return globalClasses().value(codedName);
}

// An empty list lifts the restriction entirely; it does not allow nothing.
void KeyedUnarchiver::setAllowedClasses(const QStringList &classes)
{
    d->allowed = QSet<QString>(classes.begin(), classes.end());
    d->restricted = !classes.isEmpty();
}

void KeyedUnarchiver::setAllowsUnregisteredClasses(bool allows)
{
    d->opaqueAllowed = allows;
}

// Answers an empty list both when unrestricted and when nothing was set.
QStringList KeyedUnarchiver::allowedClasses() const
{
    return d->restricted ? QStringList(d->allowed.begin(), d->allowed.end()) : QStringList();
}

// Looks only in the object currently being decoded.
bool KeyedUnarchiver::containsValueForKey(const QString &key) const
{
    requireKeyed();
    std::uint64_t ref;
    return d->find(key, ref);
}

// A reference is resolved through decodeUid with all its checks; an inline value is converted as
// it stands.
QVariant KeyedUnarchiver::decodeObjectForKey(const QString &key)
{
    requireKeyed();
    Object v;
    std::uint64_t ref;
    if (!d->find(key, ref))
        return {};
    v = d->r.object(ref);
    if (v.type == Type::Uid)
        return d->decodeUid(std::uint64_t(v.intValue));
    return d->bareValue(v, ref);
}

// Swaps in the given classes as the only allowed ones and restores the previous rules on both the
// normal and the throwing path. The memo can answer an object decoded earlier under other rules,
// so the result's class is checked again; only Coding results are checked.
QVariant KeyedUnarchiver::decodeObjectOfClassesForKey(const QStringList &classes, const QString &key)
{
    requireKeyed();
    const QSet<QString> savedAllowed = d->allowed;
    const bool savedRestricted = d->restricted;
    d->allowed = QSet<QString>(classes.begin(), classes.end());
    d->restricted = true;
    QVariant result;
    try {
        result = decodeObjectForKey(key);
    } catch (...) {
        d->allowed = savedAllowed;
        d->restricted = savedRestricted;
        throw;
    }
    d->allowed = savedAllowed;
    d->restricted = savedRestricted;
    // An object decoded earlier under other rules is checked here too.
    if (CodingPtr object = codingPtr(result)) {
        const QString name = object->className();
        if (!classes.contains(name))
            throw KeyedArchiveException(Kind::ClassNotAllowed,
                                        QStringLiteral("the archive holds an object of class \"%1\", which is not allowed here").arg(name));
    }
    return result;
}

// A missing key answers false; integers count as true when nonzero.
bool KeyedUnarchiver::decodeBoolForKey(const QString &key)
{
    requireKeyed();
    Object v;
    if (!d->findValue(key, v))
        return false;
    if (v.type == Type::Bool)
        return v.boolValue;
    if (v.type == Type::Int)
        return v.intValue != 0;
    d->wrongType(key, "a boolean");
}

// Same as the 32-bit read, with its range check.
int KeyedUnarchiver::decodeIntForKey(const QString &key) { return decodeInt32ForKey(key); }

qint32 KeyedUnarchiver::decodeInt32ForKey(const QString &key)
{
    requireKeyed();
    return qint32(d->integer(key, INT32_MIN, INT32_MAX));
}

qint64 KeyedUnarchiver::decodeInt64ForKey(const QString &key)
{
    requireKeyed();
    return d->integer(key, INT64_MIN, INT64_MAX);
}

qint64 KeyedUnarchiver::decodeIntegerForKey(const QString &key) { return decodeInt64ForKey(key); }

// The double is narrowed to float without a range check.
float KeyedUnarchiver::decodeFloatForKey(const QString &key)
{
    requireKeyed();
    return float(d->real(key));
}

double KeyedUnarchiver::decodeDoubleForKey(const QString &key)
{
    requireKeyed();
    return d->real(key);
}

// A missing key answers empty data; any other stored type is refused.
QByteArray KeyedUnarchiver::decodeBytesForKey(const QString &key)
{
    requireKeyed();
    Object v;
    if (!d->findValue(key, v))
        return {};
    if (v.type != Type::Data)
        d->wrongType(key, "data");
    return d->r.data(v);
}

// The keyed check comes through decodeObjectForKey inside geometryString.
QRectF KeyedUnarchiver::decodeRectForKey(const QString &key) { return rectFromString(d->geometryString(key)); }
QSizeF KeyedUnarchiver::decodeSizeForKey(const QString &key) { return sizeFromString(d->geometryString(key)); }
QPointF KeyedUnarchiver::decodePointForKey(const QString &key) { return pointFromString(d->geometryString(key)); }

// Each element must be a reference. The reservation is capped at 1 << 20 (1048576), so a bogus
// count cannot force a huge allocation before the elements are checked.
QVariantList KeyedUnarchiver::decodeArrayOfObjectsForKey(const QString &key)
{
    requireKeyed();
    Object v;
    if (!d->findValue(key, v))
        return {};
    if (v.type != Type::Array)
        d->wrongType(key, "an array of objects");
    QVariantList list;
    list.reserve(qsizetype(std::min<std::uint64_t>(v.count, 1 << 20)));
    for (std::uint64_t i = 0; i < v.count; ++i) {
        const Object e = d->r.object(d->r.reference(v, i));
        if (e.type != Type::Uid)
            d->wrongType(key, "an array of objects");
        list.append(d->decodeUid(std::uint64_t(e.intValue)));
    }
    return list;
}

// Each call reads the next numbered key of the current object, so calls must come in the order in
// which the values were written.
QVariant KeyedUnarchiver::decodeObject()
{
    const QString key = QStringLiteral("$%1").arg(d->frames.back().generic++);
    std::uint64_t ref;
    if (!d->find(key, ref, false))
        return {};
    const Object v = d->r.object(ref);
    if (v.type == Type::Uid)
        return d->decodeUid(std::uint64_t(v.intValue));
    return d->bareValue(v, ref);
}

// A missing key answers true with nothing appended; a value that is not a reference answers false.
bool KeyedUnarchiver::appendArrayReferencesForKey(const QString &key, std::vector<std::uint64_t> &references)
{
    requireKeyed();
    Impl &i = *d;
    std::uint64_t ref;
    if (!i.find(key, ref))
        return true;
    const Object v = i.r.object(ref);
    if (v.type != Type::Uid)
        return false;
    return appendArrayReferences(std::uint64_t(v.intValue), references);
}

// Appends the element uids of a fresh array object without decoding them and answers true. It
// answers false, appending nothing, for anything else, so the caller can decode ordinarily. Only
// the array itself is counted here; the elements count when they are decoded.
bool KeyedUnarchiver::appendArrayReferences(std::uint64_t uid, std::vector<std::uint64_t> &references)
{
    requireKeyed();
    Impl &i = *d;
    if (uid >= i.objectCount)
        corrupt(QStringLiteral("an object reference is out of range"));
    if (uid == 0) {
        i.addSize(1);
        return true;
    }
    if (i.stateOf(uid) != Impl::Fresh)
        return false;
    const Object o = i.r.object(i.r.reference(i.objectsArray, uid));
    if (o.type != Type::Dict)
        return false;
    std::uint64_t classUid = 0, objectsRef = 0;
    bool classed = false, haveObjects = false;
    // Null when the object has too many keys, and then each key is looked up as it comes.
    const std::uint32_t *ids = i.keyIdsOf(o, i.arrayKeyIds);
    for (std::uint64_t k = 0; k < o.count; ++k) {
        const std::uint32_t id = ids ? ids[k] : i.plainKeyIdOf(i.r.reference(o, k));
        if (id == Impl::ClassKeyId) {
            const Object c = i.r.object(i.r.reference(o, o.count + k));
            if (c.type != Type::Uid)
                corrupt(QStringLiteral("an object's class is not a reference"));
            classUid = std::uint64_t(c.intValue);
            classed = true;
        } else if (id == Impl::ObjectsKeyId) {
            objectsRef = i.r.reference(o, o.count + k);
            haveObjects = true;
        }
    }
    // Every element is checked to be an in-range reference before it is appended.
    if (!classed || !haveObjects)
        return false;
    const Impl::ClassInfo &info = i.classInfo(classUid);
    if (info.how != Impl::ClassInfo::Value || !info.isArray)
        return false;
    i.checkAllowed(info.resolved);
    const Object array = i.r.object(objectsRef);
    if (array.type != Type::Array)
        i.wrongType(QStringLiteral("NS.objects"), "an array of objects");
    for (std::uint64_t k = 0; k < array.count; ++k) {
        const Object e = i.r.object(i.r.reference(array, k));
        if (e.type != Type::Uid)
            i.wrongType(QStringLiteral("NS.objects"), "an array of objects");
        if (std::uint64_t(e.intValue) >= i.objectCount)
            corrupt(QStringLiteral("an object reference is out of range"));
        references.push_back(std::uint64_t(e.intValue));
    }
    i.addSize(1);
    return true;
}

// Decodes a fresh dictionary object with string keys straight into entries, in stored order. It
// answers false with entries as they were for anything else, so the caller falls back to ordinary
// decoding.
bool KeyedUnarchiver::decodeDictionaryEntriesForKey(const QString &key, std::vector<std::pair<QString, QVariant>> &entries)
{
    requireKeyed();
    Impl &i = *d;
    std::uint64_t ref;
    if (!i.find(key, ref))
        return false;
    const Object v = i.r.object(ref);
    if (v.type != Type::Uid)
        return false;
    const std::uint64_t uid = std::uint64_t(v.intValue);
    if (uid == 0 || uid >= i.objectCount || i.stateOf(uid) != Impl::Fresh)
        return false;
    const Object o = i.r.object(i.r.reference(i.objectsArray, uid));
    if (o.type != Type::Dict)
        return false;
    std::uint64_t classUid = 0, keysRef = 0, objectsRef = 0;
    bool classed = false, haveKeys = false, haveObjects = false;
    for (std::uint64_t k = 0; k < o.count; ++k) {
        const Object name = i.r.object(i.r.reference(o, k));
        if (i.r.stringEquals(name, QLatin1StringView("$class"))) {
            const Object c = i.r.object(i.r.reference(o, o.count + k));
            if (c.type != Type::Uid)
                return false;
            classUid = std::uint64_t(c.intValue);
            classed = true;
        } else if (i.r.stringEquals(name, QLatin1StringView("NS.keys"))) {
            keysRef = i.r.reference(o, o.count + k);
            haveKeys = true;
        } else if (i.r.stringEquals(name, QLatin1StringView("NS.objects"))) {
            objectsRef = i.r.reference(o, o.count + k);
            haveObjects = true;
        }
    }
    if (!classed || !haveKeys || !haveObjects)
        return false;
    const Impl::ClassInfo &info = i.classInfo(classUid);
    if (info.how != Impl::ClassInfo::Value
        || (info.resolved != QLatin1String("NSDictionary") && info.resolved != QLatin1String("NSMutableDictionary")))
        return false;
    const Object keys = i.r.object(keysRef), objects = i.r.object(objectsRef);
    if (keys.type != Type::Array || objects.type != Type::Array || keys.count != objects.count)
        return false;
    // Checks the keys and then the values in one loop: with 3 entries, k = 4 reads objects[4 % 3]
    // = objects[1]. An empty dictionary runs no iteration, so there is no modulo by zero.
    for (std::uint64_t k = 0; k < 2 * keys.count; ++k) {
        const Object e = i.r.object(i.r.reference(k < keys.count ? keys : objects, k % keys.count));
        if (e.type != Type::Uid)
            return false;
    }
    i.checkAllowed(info.resolved);

    // As the ordinary decoding of a value object: its own level, and marked while its
    // contents are read, so that one containing itself is refused.
    const std::size_t depthBefore = i.frames.size();
    const std::size_t entriesBefore = entries.size();
    i.pushFrame(o, &info, uid);
    i.setState(uid, Impl::InProgressValue);
    bool stringKeys = true;
    try {
        entries.reserve(entriesBefore + std::size_t(std::min<std::uint64_t>(keys.count, 1 << 20)));
        // Keys are decoded first; the first key that is not a string stops both loops.
        for (std::uint64_t k = 0; k < keys.count && stringKeys; ++k) {
            QVariant name = i.decodeUid(std::uint64_t(i.r.object(i.r.reference(keys, k)).intValue));
            if (name.typeId() != QMetaType::QString)
                stringKeys = false;
            else
                entries.emplace_back(std::move(*static_cast<QString *>(name.data())), QVariant());
        }
        for (std::uint64_t k = 0; k < objects.count && stringKeys; ++k)
            entries[entriesBefore + k].second = i.decodeUid(std::uint64_t(i.r.object(i.r.reference(objects, k)).intValue));
    } catch (...) {
        // Undoes the frame, the marker and any entries appended, as decodeUid's failure path does.
        i.frames.resize(depthBefore);
        i.setState(uid, Impl::Fresh);
        entries.resize(entriesBefore);
        throw;
    }
    // The frame collected the sizes of the keys and values; one more counts the dictionary itself.
    const std::uint64_t size = i.cur().size + 1;
    i.frames.pop_back();
    // Like the dictionaries decodeUid does not keep, a later reference decodes it again.
    i.setState(uid, Impl::Fresh);
    if (!stringKeys) {
        // Keys a map cannot hold: the ordinary decoding keeps the object as it is.
        entries.resize(entriesBefore);
        return false;
    }
    if (size > i.expandLimit)
        corrupt(QStringLiteral("shared objects would expand the archive too far"));
    i.addSize(size);
    return true;
}

// For readers holding uids from appendArrayReferences or readPlainObject; all of decodeUid's
// checks apply.
QVariant KeyedUnarchiver::decodeObjectForReference(std::uint64_t reference)
{
    requireKeyed();
    return d->decodeUid(reference);
}

// 0 at the top level, where no object is being decoded.
std::uint64_t KeyedUnarchiver::decodingReference() const { return d->cur().uid; }

std::uint64_t KeyedUnarchiver::objectCount() const { return d->objectCount; }

// Fills values by the positions of keys for a fresh object of the registered class named
// className, without decoding anything. Keys not stored stay Missing, and a stored key not asked
// for makes it answer false. It records nothing; noteObjectRead is what marks an object as read.
bool KeyedUnarchiver::readPlainObject(std::uint64_t reference, QLatin1StringView className,
                                      std::span<const QLatin1StringView> keys, std::span<RawValue> values)
{
    requireKeyed();
    Impl &i = *d;
    if (!i.isFreshObject(reference) || values.size() != keys.size())
        return false;
    const Object o = i.r.object(i.r.reference(i.objectsArray, reference));
    if (o.type != Type::Dict)
        return false;
    // Ids of the keys asked for, by position (keys may come in any order, some missing).
    if (keys.size() > Impl::PlainKeys || o.count > Impl::PlainLayoutKeys)
        return false;
    Impl::PlainLayout &layout = i.plainLayout;
    if (layout.keyCount != keys.size())
        layout.refs.valid = false;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        // Positions whose name has the same text as last time keep their id; any change looks the
        // name up and forces the layout to be rebuilt.
        if (!sameText(i.lastPlainKeys[k], keys[k]) || i.lastPlainKeyIds[k] == 0) {
            i.lastPlainKeyIds[k] = i.plainKeyId(keys[k]);
            i.lastPlainKeys[k] = keys[k];
            layout.refs.valid = false;
        }
        values[k] = RawValue{};
    }
    const std::size_t count = std::size_t(o.count);
    const std::span<const unsigned char> keyRefs = i.r.referenceBytes(o, count);
    // The place of each stored key is found once for each new arrangement of key references. A key
    // not asked for answers false without remembering the layout, so the next object recomputes
    // it.
    if (!layout.refs.matches(keyRefs)) {
        std::int8_t places[Impl::PlainLayoutKeys];
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint32_t id = i.plainKeyIdOf(i.r.reference(o, k));
            if (id == Impl::ClassKeyId) {
                places[k] = -1;
                continue;
            }
            std::size_t at = 0;
            while (at < keys.size() && i.lastPlainKeyIds[at] != id)
                ++at;
            if (id == 0 || at == keys.size())
                return false;
            places[k] = std::int8_t(at);
        }
        layout.refs.remember(keyRefs);
        std::memcpy(layout.places, places, count);
        layout.keyCount = keys.size();
    }
    std::uint64_t classUid = 0;
    bool classed = false;
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint64_t valueRef = i.r.reference(o, count + k);
        // The value Object is read again only when its reference differs from the one last seen at
        // this position.
        if (valueRef != layout.valueRefs[k]) {
            layout.values[k] = i.r.object(valueRef);
            layout.valueRefs[k] = valueRef;
        }
        const Object &v = layout.values[k];
        const int at = layout.places[k];
        if (at < 0) {
            if (v.type != Type::Uid)
                return false;
            // Only the first "$class" is used; later ones are ignored.
            if (!classed)
                classUid = std::uint64_t(v.intValue), classed = true;
            continue;
        }
        if (values[at].kind != RawValue::Missing)
            continue; // the first of equal keys, as a lookup finds
        switch (v.type) {
        case Type::Uid:
            // An out-of-range reference answers false here rather than failing, leaving the
            // ordinary path to report it.
            if (std::uint64_t(v.intValue) >= i.objectCount)
                return false;
            values[at] = RawValue{RawValue::Reference, v.intValue};
            break;
        case Type::Bool:
            values[at] = RawValue{RawValue::Bool, v.boolValue ? 1 : 0};
            break;
        case Type::Int:
            // Unsigned 128-bit integers are not given as plain integers.
            values[at] = RawValue{v.isUnsigned128 ? RawValue::Other : RawValue::Integer, v.intValue};
            break;
        default:
            values[at] = RawValue{RawValue::Other, 0};
            break;
        }
    }
    if (!classed)
        return false;
    const Impl::ClassInfo &info = i.classInfo(classUid);
    if (info.how != Impl::ClassInfo::Registered)
        return false;
    // The class check is skipped while both the class info and the name asked for are the same as
    // last time.
    if (i.lastPlainClass != &info || !sameText(i.lastPlainClassName, className)) {
        if (info.resolved != className)
            return false;
        i.lastPlainClass = &info;
        i.lastPlainClassName = className;
    }
    // Runs only once the object is known to fit, and throws rather than answering false.
    i.checkAllowed(info.resolved);
    return true;
}

// Appends the entries of a fresh dictionary object whose keys are strings and whose values are
// strings, numbers or booleans. It answers how many archive objects that covers (3 entries give 1
// + 2 × 3 = 7) without counting it as expanded size here. It answers 0, leaving entries untouched,
// for anything else.
std::uint64_t KeyedUnarchiver::appendPlainDictionaryEntries(std::uint64_t reference,
                                                            std::vector<std::pair<QString, QVariant>> &entries)
{
    requireKeyed();
    Impl &i = *d;
    if (!i.isFreshObject(reference))
        return 0;
    const Object o = i.r.object(i.r.reference(i.objectsArray, reference));
    if (o.type != Type::Dict)
        return 0;
    // Where the class, keys and objects entries are: found once for every dictionary
    // whose key references are stored as the last one's.
    if (o.count > Impl::PlainLayoutKeys)
        return 0;
    Impl::DictionaryLayout &layout = i.dictionaryLayout;
    const std::span<const unsigned char> keyRefs = i.r.referenceBytes(o, o.count);
    // Positions are recomputed only when the key references differ from the last dictionary's; the
    // first occurrence of each of ids 1 to 3 is taken.
    if (!layout.refs.matches(keyRefs)) {
        int at[3] = {-1, -1, -1};
        for (std::uint64_t k = 0; k < o.count; ++k) {
            const std::uint32_t id = i.plainKeyIdOf(i.r.reference(o, k));
            if (id >= Impl::ClassKeyId && id <= Impl::ObjectsKeyId && at[id - Impl::ClassKeyId] < 0)
                at[id - Impl::ClassKeyId] = int(k);
        }
        layout.refs.remember(keyRefs);
        layout.classAt = at[0];
        layout.keysAt = at[1];
        layout.objectsAt = at[2];
    }
    const bool classed = layout.classAt >= 0, haveKeys = layout.keysAt >= 0, haveObjects = layout.objectsAt >= 0;
    std::uint64_t classUid = 0, keysRef = 0, objectsRef = 0;
    if (classed) {
        const Object c = i.r.object(i.r.reference(o, o.count + std::uint64_t(layout.classAt)));
        if (c.type != Type::Uid)
            return 0;
        classUid = std::uint64_t(c.intValue);
    }
    if (haveKeys)
        keysRef = i.r.reference(o, o.count + std::uint64_t(layout.keysAt));
    if (haveObjects)
        objectsRef = i.r.reference(o, o.count + std::uint64_t(layout.objectsAt));
    if (!classed || !haveKeys || !haveObjects)
        return 0;
    const Impl::ClassInfo &info = i.classInfo(classUid);
    if (info.how != Impl::ClassInfo::Value || !info.isDictionary)
        return 0;
    const Object keys = i.r.object(keysRef), objects = i.r.object(objectsRef);
    if (keys.type != Type::Array || objects.type != Type::Array || keys.count != objects.count)
        return 0;
    // Plain values only: strings (not the nil marker), numbers and booleans, which
    // reference nothing, so nothing can contain itself and nothing is shared.
    std::uint64_t uid = 0;
    // Caches, per element reference, whether it names a valid non-nil uid and that uid's key
    // object. The memo and noted checks run on every call, since an object's state can change
    // between dictionaries.
    auto plainKey = [&](std::uint64_t elementRef, Object &out) {
        // Keys repeat from dictionary to dictionary: what the archive says of them is kept.
        Impl::KnownKeyElement &known = i.knownKeyElements[elementRef % Impl::KnownKeyElements];
        if (known.ref != elementRef) {
            const Object e = i.r.object(elementRef);
            known.uidOk = e.type == Type::Uid && std::uint64_t(e.intValue) < i.objectCount && e.intValue != 0;
            known.uid = std::uint64_t(e.intValue);
            known.haveKey = false;
            known.ref = elementRef;
        }
        if (!known.uidOk || i.memo.find(known.uid) || i.isNoted(known.uid))
            return false;
        uid = known.uid;
        if (!known.haveKey) {
            known.key = i.r.object(i.r.reference(i.objectsArray, uid));
            known.plain = i.r.isString(known.key) && !i.r.stringEquals(known.key, QLatin1StringView("$null"));
            known.haveKey = true;
        }
        out = known.key;
        return known.plain;
    };
    // Keys go through the cache above; values are read afresh and may also be integers, reals or
    // booleans, never the nil marker.
    auto plain = [&](std::uint64_t elementRef, bool key, Object &out) {
        if (key)
            return plainKey(elementRef, out);
        const Object e = i.r.object(elementRef);
        if (e.type != Type::Uid || std::uint64_t(e.intValue) >= i.objectCount || e.intValue == 0
            || i.memo.find(std::uint64_t(e.intValue)) || i.isNoted(std::uint64_t(e.intValue)))
            return false;
        uid = std::uint64_t(e.intValue);
        out = i.r.object(i.r.reference(i.objectsArray, uid));
        if (i.r.isString(out))
            return !i.r.stringEquals(out, QLatin1StringView("$null"));
        return !key && (out.type == Type::Int || out.type == Type::Real || out.type == Type::Bool);
    };
    // What the check found of a few entries is kept for making them; more are found again.
    struct Found {
        std::uint64_t keyUid;
        Object key, value;
    };
    // The first four entries are kept from the check for building them; later entries are read
    // again from the archive.
    Found found[4];
    Object key, value;
    // Every entry is checked before any is appended, so a failure answers 0 with entries
    // unchanged.
    for (std::uint64_t k = 0; k < keys.count; ++k) {
        if (!plain(i.r.reference(keys, k), true, key))
            return 0;
        const std::uint64_t keyUid = uid;
        if (!plain(i.r.reference(objects, k), false, value))
            return 0;
        if (k < std::size(found))
            found[k] = Found{keyUid, key, value};
    }
    i.checkAllowed(info.resolved);
    entries.reserve(entries.size() + std::size_t(std::min<std::uint64_t>(keys.count, 1 << 20)));
    for (std::uint64_t k = 0; k < keys.count; ++k) {
        std::uint64_t keyUid;
        if (k < std::size(found)) {
            keyUid = found[k].keyUid;
            key = found[k].key;
            value = found[k].value;
        } else {
            keyUid = std::uint64_t(i.r.object(i.r.reference(keys, k)).intValue);
            key = i.r.object(i.r.reference(i.objectsArray, keyUid));
            value = i.r.object(i.r.reference(i.objectsArray, std::uint64_t(i.r.object(i.r.reference(objects, k)).intValue)));
        }
        // Keys repeat from item to item: one string for all of them.
        Impl::RecentString &recent = i.recentStrings[keyUid % Impl::RecentStrings];
        if (recent.uid != keyUid) {
            recent.value = i.r.string(key);
            recent.uid = keyUid;
        }
        // Plain values only (checked above): bareValue reads no reference.
        entries.emplace_back(*static_cast<const QString *>(recent.value.constData()), i.bareValue(value, 0));
    }
    return 1 + 2 * keys.count;
}

// Marks an object built by a plain reader as read, so later references answer it through
// notedObject, and counts its expanded size in the current frame. An object not fresh any more is
// an argument error; more objects than a 32-bit index can number are refused as corrupt.
void KeyedUnarchiver::noteObjectRead(std::uint64_t reference, const CodingPtr &object, std::uint64_t expanded)
{
    requireKeyed();
    Impl &i = *d;
    if (!i.isFreshObject(reference))
        throw Exception(InvalidArgumentException, QStringLiteral("the object was read before"));
    if (i.noted.size() >= std::numeric_limits<std::uint32_t>::max())
        corrupt(QStringLiteral("the archive holds too many objects"));
    i.note(reference, object);
    i.addSize(expanded);
}

// Empty at the top level, where the frame carries no class info.
QString KeyedUnarchiver::decodingClassName() const
{
    const auto *info = d->cur().info;
    return info ? info->resolved : QString();
}

// Lets a decoder give up and keep the current object as an ArchivedObject of its raw values; it
// throws at the top level, where there is no object.
QVariant KeyedUnarchiver::decodeCurrentObjectAsOpaque()
{
    if (!d->cur().info)
        throw Exception(InvalidArgumentException, QStringLiteral("no object is being decoded"));
    return d->opaque();
}

// No range check; the new limit applies from the next frame pushed.
void KeyedUnarchiver::setMaximumDepth(int depth) { d->maximumDepth = depth; }

int KeyedUnarchiver::maximumDepth() const { return d->maximumDepth; }

} // namespace platform
