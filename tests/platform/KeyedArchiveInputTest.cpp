// Untrusted input: malformed property lists and archives, allow-lists, opaque classes,
// and an independent reader of what we write.

#include "platform/archive/ArchiveValues.h"
#include "platform/archive/BinaryPropertyList.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace platform;
using Kind = KeyedArchiveException::Kind;

namespace {

// Wraps n as a property-list UID, the form archives use to refer to an entry of $objects by its
// position.
QVariant uid(quint64 n)
{
    return QVariant::fromValue(PlistUid{n});
}

QVariantMap cls(const QString &name)
{
    // A class description naming one class, with NSObject as its superclass.
    return {{"$classname", name}, {"$classes", QStringList{name, "NSObject"}}};
}

QVariantMap object(const QVariantMap &keys, quint64 classUid)
{
    // Copies the keys and adds $class, the UID of the class description in $objects; a $class
    // already in keys is replaced.
    QVariantMap m = keys;
    m.insert("$class", uid(classUid));
    return m;
}

QByteArray archive(const QVariantList &objects, const QVariant &root = uid(1))
{
    // Wraps the objects in the top-level dictionary of a keyed archive. The root defaults to UID
    // 1, the first object after the "$null" placeholder at position 0.
    return BinaryPropertyList::write(QVariantMap{{"$archiver", "NSKeyedArchiver"},
                                                 {"$version", 100000},
                                                 {"$top", QVariantMap{{"root", root}}},
                                                 {"$objects", objects}});
}

// A property list assembled from raw object bytes, with 1-byte offsets and references.
QByteArray assemble(const QList<QByteArray> &objects, quint64 top = 0)
{
    // Objects start right after the 8-byte header, so the first object sits at offset 8. Because
    // offsets are single bytes, every object must begin before byte 256.
    QByteArray out("bplist00");
    QList<int> offsets;
    for (const QByteArray &o : objects) {
        offsets.append(int(out.size()));
        out += o;
    }
    // The offset table follows the last object, and its position goes into the trailer.
    const quint64 table = quint64(out.size());
    for (int off : offsets)
        out.append(char(off));
    auto be64 = [&](quint64 v) {
        for (int i = 7; i >= 0; --i)
            out.append(char((v >> (8 * i)) & 0xFF));
    };
    // The 32-byte trailer is six zero bytes, an offset width of 1, a reference width of 1, then
    // the object count, top object and table position as big-endian 64-bit numbers. Counting back
    // from the end, bytes 1 to 8 are the table position, 9 to 16 the top object, 17 to 24 the
    // count, 25 the reference width and 26 the offset width; withTrailerByte patches by these
    // positions.
    out.append(QByteArray(6, '\0'));
    out.append(char(1));
    out.append(char(1));
    be64(quint64(objects.size()));
    be64(top);
    be64(table);
    return out;
}

QByteArray withTrailerByte(QByteArray data, int fromEnd, char value)
{
    // data is a copy, so the caller's archive stays intact; fromEnd 1 is the last byte.
    data[data.size() - fromEnd] = value;
    return data;
}

// A chain of arrays: each element i holds `fanout` references to element i+1.
QByteArray arrayChain(int length, int fanout)
{
    // Position 0 is "$null", the elements fill 1 to length, and the NSArray class sits at length +
    // 1. Element i is UID i + 1 and refers to i + 2, and the last element is empty, so
    // arrayChain(3, 2) gives [$null, [2,2], [3,3], [], NSArray].
    QVariantList objects{"$null"};
    for (int i = 0; i < length; ++i) {
        QVariantList refs;
        for (int f = 0; f < fanout; ++f)
            refs.append(uid(quint64(i + 2 < length + 1 ? i + 2 : length + 1)));
        objects.append(object({{"NS.objects", i + 1 < length ? refs : QVariantList{}}}, quint64(length + 1)));
    }
    objects.append(cls("NSArray"));
    return archive(objects);
}

// Runs f and returns the kind of the KeyedArchiveException it throws, after checking that its name
// is InvalidArgumentException; exceptions of other types pass through. If nothing is thrown the
// test is marked failed, and Unsupported is returned only so there is a value.
Kind failureOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const KeyedArchiveException &e) {
        EXPECT_EQ(e.name(), InvalidArgumentException);
        return e.kind();
    }
    ADD_FAILURE() << "no failure";
    return Kind::Unsupported;
}

// A registered class with a single bool, "on", for the cases that need a class the program knows.
class Gadget : public Coding {
public:
    QString className() const override { return QStringLiteral("TestGadget"); }
    void encodeWithCoder(Coder &coder) override { coder.encodeBoolForKey(on, "on"); }
    // decodeBoolForKey is what the "boolean that is text" case makes fail.
    void initWithCoder(Coder &coder) override { on = coder.decodeBoolForKey("on"); }
    bool on = false;
};

} // namespace

TEST(KeyedArchiveInput, MalformedDataGivesTheExpectedFailure)
{
    // Registration makes TestGadget a known class for the cases that decode it.
    CodingRegistry::registerClass<Gadget>("TestGadget", "NSObject");
    const QByteArray valid = archive({"$null", "text"});
    // The valid archive must decode first, or its truncated and patched copies would prove
    // nothing.
    ASSERT_EQ(KeyedUnarchiver::unarchiveObjectWithData(valid).toString(), "text");

    BinaryPlistWriter selfWriter;
    // The array starts with a placeholder integer so that it has an element 0, which is then
    // pointed back at the array itself.
    const auto selfArray = selfWriter.addArray(std::vector<BinaryPlistWriter::Ref>{selfWriter.addInteger(0)});
    selfWriter.setArrayElement(selfArray, 0, selfArray);
    const QByteArray selfContained = selfWriter.finish(selfArray);

    // An unknown class whose inline value is an array holding itself.
    BinaryPlistWriter w;
    using Ref = BinaryPlistWriter::Ref;
    const Ref inlineArray = w.addArray(std::vector<Ref>{w.addInteger(0), w.addInteger(0)});
    w.setArrayElement(inlineArray, 0, inlineArray);
    w.setArrayElement(inlineArray, 1, inlineArray);
    // $class is UID 2, the position of clsDesc in the $objects array below, and UID 1 in $top is
    // this dictionary. These UIDs count $objects entries, not writer references.
    const Ref mystery = w.addDict(std::vector<Ref>{w.addString("$class"), w.addString("loop")},
                                  std::vector<Ref>{w.addUid(2), inlineArray});
    // With no $classes the class stays unknown, so the object is kept opaque and its inline "loop"
    // array, which holds itself twice, must be walked as a value.
    const Ref clsDesc = w.addDict(std::vector<Ref>{w.addString("$classname")}, std::vector<Ref>{w.addString("Mystery")});
    const Ref top = w.addDict(std::vector<Ref>{w.addString("root")}, std::vector<Ref>{w.addUid(1)});
    const Ref objs = w.addArray(std::vector<Ref>{w.addString("$null"), mystery, clsDesc});
    const QByteArray opaqueLoop = w.finish(w.addDict(
        std::vector<Ref>{w.addString("$archiver"), w.addString("$version"), w.addString("$top"), w.addString("$objects")},
        std::vector<Ref>{w.addString("NSKeyedArchiver"), w.addInteger(100000), top, objs}));

    const QVariantMap nsArray = cls("NSArray");
    // bigBare is one plain array of 2000 integers, and manyRefs holds 3000 UIDs to it. Reading
    // each reference anew would build 3000 × 2000 = 6,000,000 elements.
    QVariantList bigBare, manyRefs;
    for (int i = 0; i < 2000; ++i)
        bigBare.append(i);
    for (int i = 0; i < 3000; ++i)
        manyRefs.append(uid(2));
    // The patched trailer bytes follow the layout that assemble writes. In "offset into the offset
    // table", two 1-byte objects sit at 8 and 9 and the table starts at 10, so its first entry set
    // to 11 points inside the table itself. The chains either pass MaximumDepth or double at every
    // level: fanout 2 over 60 levels reaches the last element 2^59 times.
    const struct {
        const char *name;
        QByteArray data;
        Kind kind;
    } cases[] = {
        {"empty data", QByteArray(), Kind::NotAnArchive},
        {"text", "hello world, this is not a property list at all", Kind::NotAnArchive},
        {"XML property list", "<?xml version=\"1.0\"?><plist><dict/></plist>", Kind::NotAnArchive},
        {"header only", "bplist00", Kind::Corrupt},
        {"truncated by one byte", valid.left(valid.size() - 1), Kind::Corrupt},
        {"truncated by half", valid.left(valid.size() / 2), Kind::Corrupt},
        {"offset width 0", withTrailerByte(valid, 26, 0), Kind::Corrupt},
        {"reference width 9", withTrailerByte(valid, 25, 9), Kind::Corrupt},
        {"object count enormous", withTrailerByte(valid, 24, char(0x7F)), Kind::Corrupt},
        {"top object out of range", withTrailerByte(valid, 9, char(0x7F)), Kind::Corrupt},
        {"offset table at 0", withTrailerByte(withTrailerByte(valid, 1, 0), 2, 0), Kind::Corrupt},
        {"offset into the offset table", assemble({QByteArray("\x09", 1), QByteArray("\x08", 1)}).replace(10, 1, "\x0b"), Kind::Corrupt},
        {"array count past the data", assemble({QByteArray("\xAF\x13\x00\x00\x01\x00\x00\x00\x00\x00", 10)}), Kind::Corrupt},
        {"string count past the data", assemble({QByteArray("\x5F\x10\x05" "ab", 5)}), Kind::Corrupt},
        {"UTF-16 count past the data", assemble({QByteArray("\x6F\x10\x7F\x00\x41", 5)}), Kind::Corrupt},
        {"integer of 16 bytes out of range", assemble({QByteArray("\x14", 1) + QByteArray("\x01", 1) + QByteArray(15, '\0')}), Kind::Corrupt},
        {"integer of 32 bytes", assemble({QByteArray("\x15", 1) + QByteArray(32, '\0')}), Kind::Corrupt},
        {"UID above 32 bits", assemble({QByteArray("\x84\x01\x00\x00\x00\x00", 6)}), Kind::Corrupt},
        // Small forms whose size is in the marker, cut short by the offset table.
        {"UID of 4 bytes cut short", assemble({QByteArray("\x83\x00\x00", 3)}), Kind::Corrupt},
        {"integer of 8 bytes cut short", assemble({QByteArray("\x13\x00\x00\x01", 4)}), Kind::Corrupt},
        {"short string cut short", assemble({QByteArray("\x55" "ab", 3)}), Kind::Corrupt},
        {"short array cut short", assemble({QByteArray("\xA3\x00", 2)}), Kind::Corrupt},
        {"short dictionary cut short", assemble({QByteArray("\xD2\x00\x00\x00", 4)}), Kind::Corrupt},
        {"reference to a missing object", assemble({QByteArray("\xA1\x05", 2)}), Kind::NotAnArchive},
        {"UTF-8 string of newer formats", assemble({QByteArray("\x71\x41", 2)}), Kind::Corrupt},
        {"real of 2 bytes", assemble({QByteArray("\x21\x00\x00", 3)}), Kind::Corrupt},
        {"date with a bad width", assemble({QByteArray("\x32\x00\x00\x00\x00", 5)}), Kind::Corrupt},
        {"array that contains itself", selfContained, Kind::NotAnArchive},
        {"a plain array", BinaryPropertyList::write(QVariantList{1, 2}), Kind::NotAnArchive},
        {"another archiver", BinaryPropertyList::write(QVariantMap{{"$archiver", "Other"}, {"$version", 100000}, {"$top", QVariantMap{}}, {"$objects", QVariantList{"$null"}}}), Kind::NotAnArchive},
        {"another version", BinaryPropertyList::write(QVariantMap{{"$archiver", "NSKeyedArchiver"}, {"$version", 99}, {"$top", QVariantMap{}}, {"$objects", QVariantList{"$null"}}}), Kind::NotAnArchive},
        {"no objects", BinaryPropertyList::write(QVariantMap{{"$archiver", "NSKeyedArchiver"}, {"$version", 100000}, {"$top", QVariantMap{}}}), Kind::NotAnArchive},
        {"root UID out of range", archive({"$null"}, uid(99)), Kind::Corrupt},
        {"class UID out of range", archive({"$null", object({}, 50)}), Kind::Corrupt},
        {"class that is not a UID", archive({"$null", QVariantMap{{"$class", 2}}, nsArray}), Kind::Corrupt},
        {"class without a name", archive({"$null", object({}, 2), QVariantMap{{"$classes", QStringList{"X"}}}}), Kind::Corrupt},
        {"class description that is a string", archive({"$null", object({}, 2), "NSArray"}), Kind::Corrupt},
        {"array objects that are a string", archive({"$null", object({{"NS.objects", "x"}}, 2), nsArray}), Kind::Corrupt},
        {"array objects that are not UIDs", archive({"$null", object({{"NS.objects", QVariantList{1, 2}}}, 2), nsArray}), Kind::Corrupt},
        {"array element UID out of range", archive({"$null", object({{"NS.objects", QVariantList{uid(77)}}}, 2), nsArray}), Kind::Corrupt},
        {"dictionary with more keys than values", archive({"$null", object({{"NS.keys", QVariantList{uid(3), uid(3)}}, {"NS.objects", QVariantList{uid(3)}}}, 2), cls("NSDictionary"), "k"}), Kind::Corrupt},
        {"array that contains itself", archive({"$null", object({{"NS.objects", QVariantList{uid(1)}}}, 2), nsArray}), Kind::Corrupt},
        {"nesting deeper than the limit", arrayChain(KeyedUnarchiver::MaximumDepth + 50, 1), Kind::Corrupt},
        {"sharing that doubles at every level", arrayChain(60, 2), Kind::Corrupt},
        {"opaque object with a looping inline value", opaqueLoop, Kind::Corrupt},
        {"bare array shared by thousands of references", archive({"$null", object({{"NS.objects", manyRefs}}, 3), bigBare, nsArray}), Kind::Corrupt},
        {"string object without a string", archive({"$null", object({{"NS.string", 5}}, 2), cls("NSMutableString")}), Kind::Corrupt},
        {"UUID of 3 bytes", archive({"$null", object({{"NS.uuidbytes", QByteArray("abc")}}, 2), cls("NSUUID")}), Kind::Corrupt},
        {"date whose time is text", archive({"$null", object({{"NS.time", "noon"}}, 2), cls("NSDate")}), Kind::Corrupt},
        {"URL without a string", archive({"$null", object({{"NS.relative", uid(0)}, {"NS.base", uid(0)}}, 2), cls("NSURL")}), Kind::Corrupt},
        {"boolean that is text", archive({"$null", object({{"on", "yes"}}, 2), cls("TestGadget")}), Kind::Corrupt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The decoded value is thrown away; only the kind of failure is compared.
        EXPECT_EQ(failureOf([&] { KeyedUnarchiver::unarchiveObjectWithData(c.data); }), c.kind);
    }
    // The property list level alone reports these as damage.
    EXPECT_EQ(failureOf([&] { BinaryPropertyList::read(selfContained); }), Kind::Corrupt);
    EXPECT_EQ(failureOf([&] { BinaryPropertyList::read(assemble({QByteArray("\xA1\x05", 2)})); }), Kind::Corrupt);
    // Object 0 is a dictionary whose key and value both refer to object 1, an integer.
    EXPECT_EQ(failureOf([&] { BinaryPropertyList::read(assemble({QByteArray("\xD1\x01\x01", 3), QByteArray("\x10\x01", 2)})); }),
              Kind::Corrupt); // dictionary key that is no string
    // Within the limits, the same shapes decode.
    EXPECT_TRUE(KeyedUnarchiver::unarchiveObjectWithData(arrayChain(KeyedUnarchiver::MaximumDepth - 10, 1)).isValid());
    // Fanout 2 over 8 levels reaches the last element 2^7 = 128 times and stays within the limits;
    // the root still holds its two references.
    EXPECT_EQ(KeyedUnarchiver::unarchiveObjectWithData(arrayChain(8, 2)).toList().size(), 2);
}

TEST(KeyedArchiveInput, ACollectionReferencedTwiceReadsEqualAtBothPlaces)
{
    // Collections are not kept for a second reference but read again there.
    const QVariantMap nsArray = cls("NSArray");
    // In both cases object 1 refers twice to object 2, so the two elements of the result must be
    // equal.
    const struct {
        const char *name;
        QVariantList objects;
        QVariant expected;
    } cases[] = {
        {"array", {"$null", object({{"NS.objects", QVariantList{uid(2), uid(2)}}}, 3), object({{"NS.objects", QVariantList{uid(4)}}}, 3), nsArray, "x"},
         QVariantList{QVariantList{"x"}, QVariantList{"x"}}},
        {"dictionary",
         {"$null", object({{"NS.objects", QVariantList{uid(2), uid(2)}}}, 3),
          object({{"NS.keys", QVariantList{uid(4)}}, {"NS.objects", QVariantList{uid(4)}}}, 5), nsArray, "x", cls("NSDictionary")},
         QVariantList{QVariantMap{{"x", "x"}}, QVariantMap{{"x", "x"}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeyedUnarchiver::unarchiveObjectWithData(archive(c.objects)), c.expected);
    }
}

TEST(KeyedArchiveInput, PlainObjectsAreReadStraightOnlyWhenNothingIsOutOfTheOrdinary)
{
    // Readers of many plain objects take them straight from the bytes; anything else is
    // left to the ordinary decoding, with nothing read or counted.
    CodingRegistry::registerClass<Gadget>("TestGadget", "NSObject");
    using Raw = KeyedUnarchiver::RawValue;
    // The keys asked for; values answers them by position, so both arrays must have the same
    // length.
    const QLatin1StringView keys[] = {QLatin1StringView("on"), QLatin1StringView("next")};
    // 1 the root array; 2..7 gadgets; 8 array class; 9 gadget class; 10 dictionary class;
    // 11 a plain dictionary; 12 a dictionary with a nested value; 13.. strings.
    const QVariantList objects{
        "$null",
        object({{"NS.objects", QVariantList{uid(2), uid(3)}}}, 8),
        object({{"on", true}, {"next", uid(3)}}, 9),                // 2 plain
        object({{"on", 1}}, 9),                                     // 3 plain, an integer flag
        object({{"on", true}, {"colour", "red"}}, 9),               // 4 a key not asked for
        object({{"on", true}}, 8),                                  // 5 another class
        object({{"on", 2.5}}, 9),                                   // 6 a value of another kind
        "a string",                                                 // 7
        cls("NSArray"),
        cls("TestGadget"),
        cls("NSDictionary"),
        object({{"NS.keys", QVariantList{uid(13), uid(14)}}, {"NS.objects", QVariantList{uid(15), uid(16)}}}, 10),
        object({{"NS.keys", QVariantList{uid(13)}}, {"NS.objects", QVariantList{uid(1)}}}, 10),
        "title", "n", "Item", qlonglong(7), "$null",
        object({{"NS.keys", QVariantList{uid(13)}}, {"NS.objects", QVariantList{uid(17)}}}, 10), // 18 nil value
    };
    const QByteArray data = archive(objects);
    KeyedUnarchiver unarchiver(data);
    Raw values[2];
    // Object 2 has exactly these keys: on is a bool, read as 1, and next is a reference to object
    // 3.
    ASSERT_TRUE(unarchiver.readPlainObject(2, QLatin1StringView("TestGadget"), keys, values));
    EXPECT_EQ(values[0].kind, Raw::Bool);
    EXPECT_EQ(values[0].value, 1);
    EXPECT_EQ(values[1].kind, Raw::Reference);
    EXPECT_EQ(values[1].value, 3);
    // Asked again at once with the keys in another order: the values follow the keys.
    const QLatin1StringView swapped[] = {QLatin1StringView("next"), QLatin1StringView("on")};
    ASSERT_TRUE(unarchiver.readPlainObject(2, QLatin1StringView("TestGadget"), swapped, values));
    EXPECT_EQ(values[0].kind, Raw::Reference);
    EXPECT_EQ(values[1].kind, Raw::Bool);
    // Object 3 lacks next, which reads as Missing and does not refuse the object; its integer flag
    // is reported as Integer, not as Bool.
    ASSERT_TRUE(unarchiver.readPlainObject(3, QLatin1StringView("TestGadget"), keys, values));
    EXPECT_EQ(values[0].kind, Raw::Integer);
    EXPECT_EQ(values[1].kind, Raw::Missing);
    // A real reports as Other.
    ASSERT_TRUE(unarchiver.readPlainObject(6, QLatin1StringView("TestGadget"), keys, values));
    EXPECT_EQ(values[0].kind, Raw::Other);
    // Other keys, or the same in another order, and another class asked for in turn: each
    // read goes by what it is asked, whatever the reads before asked.
    const QLatin1StringView onAlone[] = {QLatin1StringView("on")};
    ASSERT_TRUE(unarchiver.readPlainObject(2, QLatin1StringView("TestGadget"), swapped, values));
    EXPECT_EQ(values[0].kind, Raw::Reference);
    EXPECT_EQ(values[1].kind, Raw::Bool);
    // Asking for on alone refuses object 2, because it also holds next; every key an object holds
    // must be asked for.
    EXPECT_FALSE(unarchiver.readPlainObject(2, QLatin1StringView("TestGadget"), onAlone, std::span(values, 1)));
    // The class asked for must match the object's class name exactly, so another class or a mere
    // prefix is refused.
    EXPECT_FALSE(unarchiver.readPlainObject(2, QLatin1StringView("NSArray"), keys, values));
    EXPECT_FALSE(unarchiver.readPlainObject(2, QLatin1StringView("TestGadge"), keys, values));
    // Object 3 holds only on, so asking for on alone is enough.
    ASSERT_TRUE(unarchiver.readPlainObject(3, QLatin1StringView("TestGadget"), onAlone, std::span(values, 1)));
    EXPECT_EQ(values[0].kind, Raw::Integer);
    const struct {
        const char *what;
        std::uint64_t reference;
    } refused[] = {{"nil", 0}, {"a key not asked for", 4}, {"another class", 5}, {"a string", 7}, {"out of range", 99}};
    // Each of these is refused: UID 0 is nil, object 4 holds colour, object 5 is of class NSArray,
    // 7 is a string and 99 is past the last object.
    for (const auto &row : refused) {
        SCOPED_TRACE(row.what);
        EXPECT_FALSE(unarchiver.readPlainObject(row.reference, QLatin1StringView("TestGadget"), keys, values));
    }

    std::vector<std::pair<QString, QVariant>> entries;
    // Object 11 maps title to "Item" and n to 7, and the entries are appended in key order.
    EXPECT_EQ(unarchiver.appendPlainDictionaryEntries(11, entries), 5u);
    EXPECT_EQ(entries, (std::vector<std::pair<QString, QVariant>>{{"title", "Item"}, {"n", qlonglong(7)}}));
    // 12 has a reference to the root array as its value, 18 has the "$null" string as its value, 2
    // is a gadget and 13 is a string. Each returns 0 and appends nothing, so entries keeps the two
    // from before.
    for (std::uint64_t notPlain : {12, 18, 2, 13}) {
        SCOPED_TRACE(notPlain);
        EXPECT_EQ(unarchiver.appendPlainDictionaryEntries(notPlain, entries), 0u);
        EXPECT_EQ(entries.size(), 2u);
    }

    // What is known of a key from one dictionary to the next never outlives its state: a
    // key string noted meanwhile makes the dictionary go the ordinary way.
    {
        KeyedUnarchiver again(data);
        std::vector<std::pair<QString, QVariant>> first;
        ASSERT_EQ(again.appendPlainDictionaryEntries(11, first), 5u);
        // Object 13 is the key string "title", noted here as read.
        again.noteObjectRead(13, std::make_shared<Gadget>(), 1);
        std::vector<std::pair<QString, QVariant>> second;
        EXPECT_EQ(again.appendPlainDictionaryEntries(11, second), 0u);
        EXPECT_TRUE(second.empty());
    }

    // An object made by such a reader is the one later references answer, and is read
    // straight only once.
    auto gadget = std::make_shared<Gadget>();
    // Object 3, once noted as read, is no longer fresh and is refused.
    unarchiver.noteObjectRead(3, gadget, 1);
    EXPECT_FALSE(unarchiver.readPlainObject(3, QLatin1StringView("TestGadget"), keys, values));
    // Decoding the root the ordinary way gives the noted gadget for object 3 and a new one, with
    // on true, for object 2; Gadget reads only on, so next is never followed.
    const QVariantList root = unarchiver.decodeObjectForKey("root").toList();
    ASSERT_EQ(root.size(), 2);
    EXPECT_EQ(codingCast<Gadget>(root[1]), gadget);
    EXPECT_TRUE(codingCast<Gadget>(root[0])->on);
    // Decoded the ordinary way, it is no longer fresh either.
    EXPECT_FALSE(unarchiver.readPlainObject(2, QLatin1StringView("TestGadget"), keys, values));

    // The allow-list holds as in the ordinary decoding.
    KeyedUnarchiver restricted(data);
    // With only NSArray allowed, the straight read fails exactly as the ordinary decoding would.
    restricted.setAllowedClasses({"NSArray"});
    EXPECT_EQ(failureOf([&] { restricted.readPlainObject(2, QLatin1StringView("TestGadget"), keys, values); }),
              Kind::ClassNotAllowed);
}

TEST(KeyedArchiveInput, AllowListsRefuseOtherClasses)
{
    CodingRegistry::registerClass<Gadget>("TestGadget", "NSObject");
    auto gadget = std::make_shared<Gadget>();
    gadget->on = true;
    // The root is an array that holds a gadget and a one-entry dictionary.
    const QByteArray list = KeyedArchiver::archivedDataWithRootObject(QVariantList{codingVariant(gadget), QVariantMap{{"k", 1}}});

    // These three names cover the whole archive; dropping any one of them, as the refused lists
    // below do, fails with ClassNotAllowed.
    const QVariant ok = KeyedUnarchiver::unarchivedObjectOfClassesFromData({"NSMutableArray", "NSMutableDictionary", "TestGadget"}, list);
    ASSERT_EQ(ok.toList().size(), 2);
    EXPECT_TRUE(codingCast<Gadget>(ok.toList()[0])->on);

    const QStringList refused[] = {{"NSMutableArray", "NSMutableDictionary"}, {"NSMutableArray", "TestGadget"}, {"TestGadget"}};
    for (const QStringList &allowed : refused) {
        SCOPED_TRACE(allowed.join(",").toStdString());
        EXPECT_EQ(failureOf([&] { KeyedUnarchiver::unarchivedObjectOfClassesFromData(allowed, list); }), Kind::ClassNotAllowed);
    }

    // Unknown classes are kept as opaque objects only where allowed by name.
    const QByteArray mystery = archive({"$null", object({{"x", 1}}, 2), cls("Mystery")});
    // Allowing NSArray alone does not admit Mystery.
    EXPECT_EQ(failureOf([&] { KeyedUnarchiver::unarchivedObjectOfClassesFromData({"NSArray"}, mystery); }), Kind::ClassNotAllowed);
    // Once it is named in the allow-list, the unknown class is kept as an ArchivedObject.
    EXPECT_TRUE(codingCast<ArchivedObject>(KeyedUnarchiver::unarchivedObjectOfClassesFromData({"Mystery"}, mystery)));

    // The allow-list of the whole unarchiver, and the per-key one of an object's coding.
    KeyedUnarchiver unarchiver(list);
    // An allow-list set on the unarchiver holds for every later decode, so the root fails here
    // because the archive holds classes that are not on the list.
    unarchiver.setAllowedClasses({"NSMutableArray"});
    EXPECT_EQ(unarchiver.allowedClasses(), QStringList{"NSMutableArray"});
    EXPECT_EQ(failureOf([&] { unarchiver.decodeObjectForKey("root"); }), Kind::ClassNotAllowed);

    // Bare strings and numbers need no naming.
    EXPECT_EQ(KeyedUnarchiver::unarchivedObjectOfClassesFromData({"NSMutableArray"}, KeyedArchiver::archivedDataWithRootObject(QVariantList{"a", 2})),
              QVariant(QVariantList{"a", qlonglong(2)}));
}

TEST(KeyedArchiveInput, UnknownClassesOfAnotherProgramAreKeptAndWrittenBackUnchanged)
{
    // Skipped when the shared fixtures are not available.
    LOVO_SKIP_WITHOUT_SHARED_FIXTURES();
    // A custom class written by the platform: inline int and bool, strings and an array by reference.
    const QVariant note = KeyedUnarchiver::unarchiveObjectWithData(lovotest::readSharedFixture("keyed-archive/mw-note.plist"));
    // Note is not registered, so it comes back opaque, with its values readable by key.
    auto opaque = codingCast<ArchivedObject>(note);
    ASSERT_TRUE(opaque);
    EXPECT_EQ(opaque->className(), "Note");
    EXPECT_EQ(opaque->classes(), QStringList({"Note", "NSObject"}));
    EXPECT_EQ(opaque->value("date"), QVariant(qlonglong(2025)));
    EXPECT_EQ(opaque->value("published"), QVariant(true));
    EXPECT_EQ(opaque->value("title").toString(), "Some cool title");
    EXPECT_EQ(opaque->value("array").toList(), QVariantList({"Hello, World!", qlonglong(42), true}));

    // Written back, inline values stay inline and references stay references.
    const QByteArray again = KeyedArchiver::archivedDataWithRootObject(note);
    // The rewritten archive is read as a plain property list to see where each value sits; object
    // 1 is the root.
    const QVariantMap plist = BinaryPropertyList::read(again).toMap();
    const QVariantList objects = plist.value("$objects").toList();
    const QVariantMap root = objects.value(1).toMap();
    EXPECT_EQ(root.value("date"), QVariant(qlonglong(2025)));
    EXPECT_EQ(root.value("published"), QVariant(true));
    // In the rewritten root, title is a UID, followed here into $objects to find its string.
    EXPECT_EQ(objects.value(qsizetype(root.value("title").value<PlistUid>().value)).toString(), "Some cool title");
    const QVariantMap noteClass = objects.value(qsizetype(root.value("$class").value<PlistUid>().value)).toMap();
    EXPECT_EQ(noteClass.value("$classname").toString(), "Note");

    // A class recorded with only its name keeps that form.
    const QVariant dummy = KeyedUnarchiver::unarchiveObjectWithData(lovotest::readSharedFixture("keyed-archive/kk-scalarTypes.bin.plist"));
    const QVariantMap dummyPlist = BinaryPropertyList::read(KeyedArchiver::archivedDataWithRootObject(dummy)).toMap();
    const QVariantList dummyObjects = dummyPlist.value("$objects").toList();
    const QVariantMap dummyClass = dummyObjects.value(qsizetype(dummyObjects.value(1).toMap().value("$class").value<PlistUid>().value)).toMap();
    // The class dictionary holds $classname alone; no $classes has been added.
    EXPECT_EQ(dummyClass, QVariantMap({{"$classname", "TestDummy"}}));
}

TEST(KeyedArchiveInput, UnknownClassesKeepBackReferences)
{
    // A back reference of an unknown object to its owner is held weakly and written conditionally.
    const QByteArray cycle = archive({"$null", object({{"child", uid(2)}}, 3), object({{"owner", uid(1)}}, 4), cls("Owner"), cls("Child")});
    const QVariant owner = KeyedUnarchiver::unarchiveObjectWithData(cycle);
    auto ownerObject = codingCast<ArchivedObject>(owner);
    ASSERT_TRUE(ownerObject);
    auto child = codingCast<ArchivedObject>(ownerObject->value("child"));
    ASSERT_TRUE(child);
    // The child's owner is the very ArchivedObject returned as the root.
    EXPECT_EQ(codingCast<ArchivedObject>(child->value("owner")), ownerObject);
    // After writing and reading back, the cycle still closes on the new root.
    auto ownerAgain = codingCast<ArchivedObject>(KeyedUnarchiver::unarchiveObjectWithData(KeyedArchiver::archivedDataWithRootObject(owner)));
    ASSERT_TRUE(ownerAgain);
    EXPECT_EQ(codingCast<ArchivedObject>(codingCast<ArchivedObject>(ownerAgain->value("child"))->value("owner")), ownerAgain);
    // The same through collections: the dictionary inside the array points back at the object.
    const QByteArray throughValues = archive({"$null", object({{"items", uid(2)}}, 4), object({{"NS.objects", QVariantList{uid(3)}}}, 5),
                                              object({{"NS.keys", QVariantList{uid(6)}}, {"NS.objects", QVariantList{uid(1)}}}, 7),
                                              cls("Holder"), cls("NSArray"), "back", cls("NSDictionary")});
    auto holder = codingCast<ArchivedObject>(KeyedUnarchiver::unarchiveObjectWithData(throughValues));
    ASSERT_TRUE(holder);
    // Inside a collection the back reference is an ArchivedReference, and resolved gives the
    // holder.
    const QVariant back = holder->value("items").toList().value(0).toMap().value("back");
    EXPECT_EQ(codingCast<ArchivedObject>(back.value<ArchivedReference>().resolved()), holder);
    auto holderAgain = codingCast<ArchivedObject>(KeyedUnarchiver::unarchiveObjectWithData(KeyedArchiver::archivedDataWithRootObject(codingVariant(holder))));
    ASSERT_TRUE(holderAgain);
    EXPECT_EQ(codingCast<ArchivedObject>(holderAgain->value("items").toList().value(0).toMap().value("back").value<ArchivedReference>().resolved()),
              holderAgain);

    // The child alone: its owner is not part of that archive.
    auto childAlone = codingCast<ArchivedObject>(KeyedUnarchiver::unarchiveObjectWithData(KeyedArchiver::archivedDataWithRootObject(ownerObject->value("child"))));
    ASSERT_TRUE(childAlone);
    EXPECT_FALSE(childAlone->value("owner").isValid());
}

namespace {

struct TestWidgetValue {
    QString name;
    double size = 0;
    bool operator==(const TestWidgetValue &) const = default;
};

} // namespace

TEST(KeyedArchiveInput, RegisteredValueTypesEncodeAndDecodeByClassName)
{
    // The encoder writes the two keys and returns the class chain to record for the value.
    CodingRegistry::registerValueEncoder(QMetaType::fromType<TestWidgetValue>(), [](const QVariant &v, Coder &coder) {
        const auto w = v.value<TestWidgetValue>();
        coder.encodeObjectForKey(w.name, "NSName");
        coder.encodeDoubleForKey(w.size, "NSSize");
        return QStringList{"TestWidget", "NSObject"};
    });
    // This decoder is found by the class name that the encoder returned, and it rebuilds the value
    // from the same keys.
    CodingRegistry::registerValueDecoder("TestWidget", [](Coder &coder) {
        return QVariant::fromValue(TestWidgetValue{coder.decodeObjectForKey("NSName").toString(), coder.decodeDoubleForKey("NSSize")});
    });
    const TestWidgetValue widget{"Monaco", 11};
    // The same value appears twice, and both elements must come back equal to it.
    const QVariantList list{QVariant::fromValue(widget), QVariant::fromValue(widget)};
    const QByteArray data = KeyedArchiver::archivedDataWithRootObject(list);
    const QVariantList back = KeyedUnarchiver::unarchiveObjectWithData(data).toList();
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[0].value<TestWidgetValue>(), widget);
    EXPECT_EQ(back[1].value<TestWidgetValue>(), widget);
    // Unregistered types are refused when writing, with a clear failure.
    struct Unknown {};
    // A type with no encoder fails when written, with Unsupported as its kind and, as failureOf
    // checks, InvalidArgumentException as its name.
    EXPECT_EQ(failureOf([] { KeyedArchiver::archivedDataWithRootObject(QVariant::fromValue(Unknown{})); }), Kind::Unsupported);
}

namespace {

// Resolves an archive into a plain graph with Python's plistlib; mutable and immutable
// Foundation classes count as one, and strings, data, dates, URLs and collections become
// plain values, so that what we write can be compared with what the platform wrote.
const char *ResolverScript = R"PY(
import json, plistlib, sys, base64, urllib.parse
def resolve(path):
    p = plistlib.load(open(path, 'rb'))
    assert p['$archiver'] == 'NSKeyedArchiver' and p['$version'] == 100000
    objs = p['$objects']
    def scalar(v):
        if isinstance(v, bytes): return {'$bytes': base64.b64encode(v).decode()}
        if isinstance(v, float): return {'$real': round(v, 6)}
        if hasattr(v, 'isoformat'): return {'$date': v.isoformat()}
        return v
    def res(v, seen):
        if isinstance(v, plistlib.UID):
            i = v.data
            if i == 0 or objs[i] == '$null': return None
            if i in seen: return '$cycle'
            return obj(objs[i], seen | {i})
        if isinstance(v, list): return [res(x, seen) for x in v]
        if isinstance(v, dict): return {k: res(x, seen) for k, x in v.items()}
        return scalar(v)
    def obj(o, seen):
        if not isinstance(o, dict) or '$class' not in o: return res(o, seen)
        name = objs[o['$class'].data]['$classname'].replace('Mutable', '')
        f = lambda k: res(o.get(k), seen)
        if name in ('NSArray', 'NSSet'): return {'$' + name: f('NS.objects')}
        if name == 'NSDictionary':
            return {'$dict': sorted([[json.dumps(k, sort_keys=True), v] for k, v in zip(f('NS.keys'), f('NS.objects'))], key=lambda kv: kv[0])}
        if name == 'NSString': return o.get('NS.string')
        if name == 'NSData': return scalar(o.get('NS.data'))
        if name == 'NSDate': return {'$time': round(o['NS.time'], 3)}
        if name == 'NSAttributedString':
            # Runs as (length, attributes), one per character first, then neighbours merged:
            # equal attribute dictionaries may be stored once or several times.
            text = f('NSString')
            attrs = f('NSAttributes')
            info = o.get('NSAttributeInfo')
            runs = []
            if info is None:
                runs = [[len(text.encode('utf-16-le')) // 2, attrs]] if attrs is not None else []
            else:
                blob = objs[info.data]
                blob = blob['NS.data'] if isinstance(blob, dict) else blob
                nums, cur, shift = [], 0, 0
                for byte in blob:
                    cur |= (byte & 0x7F) << shift
                    shift += 7
                    if byte < 0x80:
                        nums.append(cur)
                        cur, shift = 0, 0
                for i in range(0, len(nums) - 1, 2):
                    runs.append([nums[i], attrs['$NSArray'][nums[i + 1]]])
            merged = []
            for length, a in runs:
                if merged and merged[-1][1] == a:
                    merged[-1][0] += length
                else:
                    merged.append([length, a])
            return {'$attributed': text, 'runs': merged}
        if name == 'NSURL':
            base = f('NS.base')
            return {'$url': urllib.parse.urljoin(base['$url'] if base else '', f('NS.relative'))}
        out = {'$class': name}
        for k, v in o.items():
            if k != '$class': out[k] = res(v, seen)
        return out
    return {k: res(v, frozenset()) for k, v in p['$top'].items()}
args = sys.argv[1:]
for i in range(0, len(args), 2):
    a, b = resolve(args[i]), resolve(args[i + 1])
    if a == b:
        print('SAME')
    else:
        print('DIFFERENT ' + args[i] + ' ' + json.dumps(a, sort_keys=True, default=str) + ' / ' + json.dumps(b, sort_keys=True, default=str))
)PY";

} // namespace

TEST(KeyedArchiveInput, IndependentReaderSeesTheSameGraphAfterRewriting)
{
    LOVO_SKIP_WITHOUT_SHARED_FIXTURES();
    // The comparison needs python3 on the path, and the test is skipped without it.
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile script(dir.filePath("resolve.py"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The resolver is written to a file so that python3 can run it with the file pairs as
    // arguments.
    script.write(ResolverScript);
    script.close();

    // Reads an archive with our unarchiver and writes it again. A root key is copied as it is;
    // otherwise up to 12 values are read in order with decodeObject, trailing invalid ones are
    // dropped, and the rest are encoded in the same order.
    auto rewrite = [](const QByteArray &data) {
        KeyedUnarchiver unarchiver(data);
        KeyedArchiver archiver;
        if (unarchiver.containsValueForKey("root")) {
            archiver.encodeObjectForKey(unarchiver.decodeObjectForKey("root"), "root");
        } else {
            QVariantList values;
            for (int i = 0; i < 12; ++i)
                values.append(unarchiver.decodeObject());
            while (!values.isEmpty() && !values.last().isValid())
                values.removeLast();
            for (const QVariant &v : values)
                archiver.encodeObject(v);
        }
        return archiver.encodedData();
    };
    // Every fixture with one of the three suffixes is taken, and more than ten are required, so a
    // nearly empty folder cannot pass.
    const QStringList files = QDir(lovotest::sharedFixturePath("keyed-archive")).entryList({"*.archive", "*.plist", "*.bin"});
    ASSERT_GT(files.size(), 10);
    QStringList args{script.fileName()};
    for (const QString &file : files) {
        // The circular-reference fixture is left out, and so is any fixture that does not start
        // with the binary header.
        if (file == "mw-circularReference.plist")
            continue; // refused, see KeyedArchiveFixtures
        // Archives in the XML form are not what documents hold.
        if (!lovotest::readSharedFixture("keyed-archive/" + file).startsWith("bplist"))
            continue;
        SCOPED_TRACE(file.toStdString());
        QFile out(dir.filePath(file + ".rewritten"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(rewrite(lovotest::readSharedFixture("keyed-archive/" + file)));
        out.close();
        // Each original is followed by its rewritten copy, so the script compares them pair by
        // pair.
        args << lovotest::sharedFixturePath("keyed-archive/" + file) << out.fileName();
    }
    QProcess p;
    p.start(python, args);
    // Waits up to 120000 ms, two minutes, for all pairs.
    ASSERT_TRUE(p.waitForFinished(120000));
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // The script prints one line per pair. args holds the script and then 2n paths, so args.size()
    // / 2 is n; for example, 25 entries give 12. Standard error is shown if the counts differ.
    EXPECT_EQ(lines.size(), args.size() / 2) << p.readAllStandardError().toStdString();
    // A DIFFERENT line carries the file name and both resolved graphs as JSON.
    for (const QString &line : lines)
        EXPECT_EQ(line.toStdString(), "SAME");
}
