/*
 * Tests that a keyed archiver and unarchiver carry plain values and object graphs through binary
 * property lists and back unchanged. TestNode and TestController are registered with
 * CodingRegistry under recorded class names, so the unarchiver can rebuild them from an archive.
 * TestNode writes either one key at a time or in a single encodeFields call, depending on a static
 * switch, and one test checks that both forms read back as the same graph. The helpers plistOf and
 * classOf read the raw plist, so tests can inspect $archiver, $top, $objects, class descriptions
 * and the 32-byte trailer. Fixture tests decode archives written by other programs and check that
 * rewriting them is stable, while the large-graph tests use an incremental byte sink and compare
 * graphs node by node.
 */
#include "platform/archive/ArchiveValues.h"
#include "platform/archive/BinaryPropertyList.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "platform/core/Range.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QUrl>
#include <QUuid>

#include <map>
#include <set>

#include <gtest/gtest.h>

using namespace platform;

namespace {

// A small tree of self-archiving objects shaped like the outline's nodes and controllers.
class TestNode : public Coding, public std::enable_shared_from_this<TestNode> {
public:
    // The archiver records this name, and the registration in registerTestClasses uses the same
    // name so that the unarchiver builds a TestNode from it.
    QString className() const override { return QStringLiteral("TestNode"); }
    // Two paths write the same six keys with the same values. When the coder is a KeyedArchiver
    // and inOneCall is set, all fields go to encodeFields in one call; otherwise each key has its
    // own call. ObjectsWrittenInOneCallReadBackAsTheirKeysOneByOne checks that both decode to the
    // same graph.
    void encodeWithCoder(Coder &coder) override
    {
        auto *archiver = dynamic_cast<KeyedArchiver *>(&coder);
        if (archiver && inOneCall) {
            // Field holds pointers to its keys rather than strings, so the keys live in statics
            // that outlast every call.
            static const QString parentKey = "parent", childrenKey = "children", dataKey = "data",
                                 expandedKey = "expanded", versionKey = "encoding_version", dollarKey = "$flag";
            // Pointers into data, listed in QVariantMap key order; they stay valid only while data
            // is not changed during encodeFields.
            std::vector<std::pair<const QString *, const QVariant *>> entries;
            for (auto it = data.cbegin(); it != data.cend(); ++it)
                entries.emplace_back(&it.key(), &it.value());
            using Field = KeyedArchiver::Field;
            // Each entry mirrors one per-key call of the fallback path below, in the same order,
            // with the same version 2 and flag -7.
            const Field fields[] = {
                {.kind = Field::ConditionalObject, .key = &parentKey, .object = parent.lock()},
                {.kind = Field::ObjectList,
                 .key = &childrenKey,
                 .list = &children,
                 .count = children.size(),
                 .objectAt = [](const void *list, std::size_t i) -> Coding * {
                     // Casts the opaque list pointer back to the vector passed as .list and
                     // returns the raw pointer at index i. A null child, as added by variedTree,
                     // yields a null Coding pointer.
                     return (*static_cast<const std::vector<std::shared_ptr<TestNode>> *>(list))[i].get();
                 }},
                {.kind = Field::Dictionary, .key = &dataKey, .entries = entries},
                {.kind = Field::Bool, .key = &expandedKey, .integer = expanded},
                {.kind = Field::Integer, .key = &versionKey, .integer = 2},
                {.kind = Field::Integer, .key = &dollarKey, .integer = -7},
            };
            archiver->encodeFields(fields);
            // Without this return, the per-key path below would also run and write every key a
            // second time.
            return;
        }
        // The parent is conditional, so it appears only if something else in the archive encodes
        // it unconditionally. Archiving a subtree therefore leaves it out, as
        // ConditionalParentOfASubtreeIsLeftOut checks.
        coder.encodeConditionalObjectForKey(codingVariant(parent.lock()), "parent");
        QVariantList list;
        for (const auto &c : children)
            list.append(codingVariant(c));
        coder.encodeObjectForKey(list, "children");
        coder.encodeObjectForKey(data, "data");
        coder.encodeBoolForKey(expanded, "expanded");
        coder.encodeIntegerForKey(2, "encoding_version");
        // A key starting with "$" is escaped in the stored object; KeysAndScalarsOfTheCoder
        // expects "$flag" to be stored as "$$flag".
        coder.encodeIntegerForKey(-7, "$flag");
    }
    // Reads in a different order from the one used to write ($flag first); keyed lookup does not
    // depend on that order.
    void initWithCoder(Coder &coder) override
    {
        flag = coder.decodeIntegerForKey("$flag");
        parent = codingCast<TestNode>(coder.decodeObjectForKey("parent"));
        for (const QVariant &c : coder.decodeObjectForKey("children").toList())
            children.push_back(codingCast<TestNode>(c));
        data = coder.decodeObjectForKey("data").toMap();
        expanded = coder.decodeBoolForKey("expanded");
        // -1 marks a missing key, so it cannot be confused with a stored 0; expectSameGraph
        // requires 2 on every decoded node.
        version = coder.containsValueForKey("encoding_version") ? coder.decodeIntegerForKey("encoding_version") : -1;
    }
    // Links the child both ways: strongly from children and weakly back through parent.
    // shared_from_this needs this node to be owned by a shared_ptr already, otherwise it throws
    // std::bad_weak_ptr.
    std::shared_ptr<TestNode> add(const QString &title)
    {
        auto child = std::make_shared<TestNode>();
        child->parent = shared_from_this();
        child->data.insert("title", title);
        children.push_back(child);
        return child;
    }

    // The parent is weak so that parent and children form no strong cycle; only the objects placed
    // in data values can do that, which dropValues undoes.
    std::weak_ptr<TestNode> parent;
    std::vector<std::shared_ptr<TestNode>> children;
    QVariantMap data;
    bool expanded = false;
    qint64 version = 0;
    qint64 flag = 0;
    // Shared by every node. The one-call test sets it around one archiving and resets it
    // afterwards, so every other encode takes the per-key path.
    static inline bool inOneCall = false; // written with KeyedArchiver::encodeFields
};

// The class name is a constructor argument, so this one C++ type is registered under both
// TestController and TestMiddleController.
class TestController : public Coding {
public:
    explicit TestController(QString name = QStringLiteral("TestController")) : name(std::move(name)) {}
    QString className() const override { return name; }
    void encodeWithCoder(Coder &coder) override { coder.encodeObjectForKey(codingVariant(root), "tree"); }
    void initWithCoder(Coder &coder) override { root = codingCast<TestNode>(coder.decodeObjectForKey("tree")); }
    QString name;
    std::shared_ptr<TestNode> root;
};

// A separate C++ type, so codingCast can tell whether a decode was mapped to TestUndoController.
class TestUndoController : public TestController {
public:
    TestUndoController() : TestController(QStringLiteral("TestUndoController")) {}
};

// Builds the chain TestUndoController → TestMiddleController → TestController → NSObject.
// ClassNameMappingWhenWritingAndReading expects this chain in $classes.
void registerTestClasses()
{
    CodingRegistry::registerClass<TestNode>("TestNode", "NSObject");
    CodingRegistry::registerClass("TestController", "NSObject", [] { return std::make_shared<TestController>(); });
    CodingRegistry::registerClass("TestMiddleController", "TestController",
                                  [] { return std::make_shared<TestController>("TestMiddleController"); });
    CodingRegistry::registerClass<TestUndoController>("TestUndoController", "TestMiddleController");
}

// The whole tree of decoded plist values of an archive, for structural checks.
QVariantMap plistOf(const QByteArray &data)
{
    // Uses the plist reader rather than the unarchiver, so $-keys, UIDs and the $objects table
    // stay visible as raw values.
    return BinaryPropertyList::read(data).toMap();
}

// Follows an object's $class UID as an index into $objects: a UID of 2, for example, fetches
// $objects[2], the dictionary holding $classname and $classes.
QVariantMap classOf(const QVariantMap &plist, const QVariantMap &object)
{
    const auto uid = object.value("$class").value<PlistUid>().value;
    return plist.value("$objects").toList().at(qsizetype(uid)).toMap();
}

} // namespace

TEST(KeyedArchive, PlainValuesRoundTrip)
{
    // The dictionary covers an empty string, a character outside the BMP, float next to double,
    // bools, bytes containing NUL, an empty nested list and an explicit null.
    const QVariantMap nested{{"s", "text"}, {"empty", ""}, {"utf16", QString::fromUtf16(u"Gr\u00fc\u00dfe \U0001F600")},
                             {"int", qlonglong(-5)}, {"big", qlonglong(1) << 40}, {"real", 2.5}, {"float", 1.5f},
                             {"yes", true}, {"no", false}, {"data", QByteArray("\0\1\2", 3)},
                             {"list", QVariantList{1, "two", QVariantList{}}}, {"null", QVariant::fromValue(nullptr)}};
    // Each entry is archived alone as the root. The cases include a null QString, an unpaired
    // surrogate, the integer extremes, the largest unsigned value, geometry types, Range and
    // ArchivedSet.
    const QVariantList values{
        "hello",
        QString(),
        QString::fromUtf16(u"lone \xD800 surrogate"),
        "$null", // would read back as nil if stored bare
        qlonglong(0),
        qlonglong(-1),
        qlonglong(INT64_MIN),
        qulonglong(UINT64_MAX),
        3.25,
        true,
        QByteArray(),
        QDateTime::fromMSecsSinceEpoch(978307200123LL, Qt::UTC),
        QUrl("https://example.org/a?b=c"),
        QUuid("{67c8770b-44f1-410a-ab9a-f9b5446f13ee}"),
        QRectF(1.5, -2, 400, 300),
        QSizeF(11, 0.25),
        QPointF(-3, 1e-3),
        QVariant::fromValue(Range(3, 7)),
        QVariant::fromValue(ArchivedSet{{1, 2, "x"}, true}),
        nested,
    };
    for (const QVariant &v : values) {
        SCOPED_TRACE(v.toString().toStdString() + " / " + v.typeName());
        const QVariant back = KeyedUnarchiver::unarchiveObjectWithData(KeyedArchiver::archivedDataWithRootObject(v));
        EXPECT_EQ(back, v);
        // Only these kinds are also checked for their type; the others are checked just by
        // QVariant equality.
        if (v.typeId() == QMetaType::Bool || v.typeId() == QMetaType::Double || v.typeId() == QMetaType::QString) {
            EXPECT_EQ(back.typeId(), v.typeId()); // numbers keep their kind
        }
    }
    // Kinds inside collections survive too.
    const QVariantMap back = KeyedUnarchiver::unarchiveObjectWithData(KeyedArchiver::archivedDataWithRootObject(nested)).toMap();
    // Inside a dictionary, float stays Float and the integer stays LongLong rather than collapsing
    // into one number kind.
    EXPECT_EQ(back.value("yes").typeId(), QMetaType::Bool);
    EXPECT_EQ(back.value("real").typeId(), QMetaType::Double);
    EXPECT_EQ(back.value("float").typeId(), QMetaType::Float);
    EXPECT_EQ(back.value("int").typeId(), QMetaType::LongLong);
    EXPECT_EQ(back.value("utf16").toString(), nested.value("utf16").toString());
}

TEST(KeyedArchive, NilRootAndEmptyArchive)
{
    // A nil root still produces an archive, and reading it back gives an invalid QVariant.
    const QByteArray data = KeyedArchiver::archivedDataWithRootObject(QVariant());
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithData(data).isValid());
}

TEST(KeyedArchiveFixtures, NilRootOfAnotherProgram)
{
    LOVO_SKIP_WITHOUT_SHARED_FIXTURES();
    // Same expectation as the previous test, for a nil-root archive written by another program.
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithData(lovotest::readSharedFixture("keyed-archive/kk-null.bin.plist")).isValid());
}

TEST(KeyedArchive, TopLevelLayoutIsThePlatformOne)
{
    const QByteArray data = KeyedArchiver::archivedDataWithRootObject(QVariantList{"a", 1});
    const QVariantMap plist = plistOf(data);
    EXPECT_EQ(plist.value("$archiver").toString(), "NSKeyedArchiver");
    EXPECT_EQ(plist.value("$version").toLongLong(), 100000);
    // The root is UID 1 because $objects[0] holds the "$null" marker, as checked next.
    EXPECT_EQ(plist.value("$top").toMap().value("root").value<PlistUid>().value, 1u);
    const QVariantList objects = plist.value("$objects").toList();
    EXPECT_EQ(objects.value(0).toString(), "$null");
    const QVariantMap array = objects.value(1).toMap();
    // A QVariantList is recorded under the mutable array class chain.
    EXPECT_EQ(classOf(plist, array).value("$classes").toStringList(),
              QStringList({"NSMutableArray", "NSArray", "NSObject"}));
    // Header, root first, smallest widths.
    EXPECT_TRUE(data.startsWith("bplist00"));
    // The binary plist trailer is the last 32 bytes: byte 6 is the offset size, byte 7 the object
    // reference size, and bytes 16–23 the top object index. Sizes of 1 and top index 0 mean a
    // small file with the root written first.
    const QByteArray trailer = data.right(32);
    EXPECT_EQ(trailer.at(6), 1);
    EXPECT_EQ(trailer.at(7), 1);
    EXPECT_EQ(trailer.mid(16, 8), QByteArray(8, '\0'));
}

TEST(KeyedArchive, ObjectsAreSharedByIdentityAndCyclesDecode)
{
    registerTestClasses();
    // Builds root → a → b plus a second child; root's "shown" value then holds b and a a second
    // time.
    auto root = std::make_shared<TestNode>();
    auto a = root->add("a");
    auto b = a->add("b");
    root->add("$null and more");
    root->expanded = true;
    root->data.insert("shown", QVariantList{codingVariant(b), codingVariant(a)}); // items held in values

    const QByteArray data = KeyedArchiver::archivedDataWithRootObject(codingVariant(root));
    auto back = codingCast<TestNode>(KeyedUnarchiver::unarchiveObjectWithData(data));
    ASSERT_TRUE(back);
    // The root never had a parent, so the conditional parent was never written.
    EXPECT_TRUE(back->parent.expired());
    EXPECT_TRUE(back->expanded);
    EXPECT_EQ(back->version, 2);
    ASSERT_EQ(back->children.size(), 2u);
    auto backA = back->children[0];
    EXPECT_EQ(backA->parent.lock(), back);
    ASSERT_EQ(backA->children.size(), 1u);
    EXPECT_EQ(backA->children[0]->parent.lock(), backA);
    // A title that starts with "$null" must still read back as text.
    EXPECT_EQ(back->children[1]->data.value("title").toString(), "$null and more");
    // The same object referenced twice is one object after reading.
    const QVariantList shown = back->data.value("shown").toList();
    // Identity is kept: the objects in "shown" are the very nodes reached through children, not
    // copies.
    EXPECT_EQ(codingCast<TestNode>(shown.value(0)), backA->children[0]);
    EXPECT_EQ(codingCast<TestNode>(shown.value(1)), backA);

    // One class description for all nodes.
    const QVariantMap plist = plistOf(data);
    // Counts class description dictionaries named TestNode; all four nodes must share one.
    int nodeClasses = 0;
    for (const QVariant &o : plist.value("$objects").toList())
        if (o.toMap().value("$classname") == "TestNode")
            ++nodeClasses;
    EXPECT_EQ(nodeClasses, 1);
}

TEST(KeyedArchive, ConditionalParentOfASubtreeIsLeftOut)
{
    registerTestClasses();
    auto root = std::make_shared<TestNode>();
    auto a = root->add("a");
    a->add("b");
    // Archiving the subtree alone: its parent is never encoded, so it reads back without one.
    auto back = codingCast<TestNode>(KeyedUnarchiver::unarchiveObjectWithData(KeyedArchiver::archivedDataWithRootObject(codingVariant(a))));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->parent.expired());
    ASSERT_EQ(back->children.size(), 1u);
    EXPECT_EQ(back->children[0]->parent.lock(), back);
}

TEST(KeyedArchive, ClassNameMappingWhenWritingAndReading)
{
    registerTestClasses();
    auto controller = std::make_shared<TestController>("TestMiddleController");
    controller->root = std::make_shared<TestNode>();

    KeyedArchiver archiver;
    // Arguments are the name to write, then the class. The object of class TestMiddleController is
    // recorded under the name TestUndoController.
    archiver.setClassNameForClass("TestUndoController", "TestMiddleController");
    archiver.encodeObjectForKey(codingVariant(controller), "root");
    const QByteArray data = archiver.encodedData();
    const QVariantMap plist = plistOf(data);
    const QVariantMap recorded = classOf(plist, plist.value("$objects").toList().value(1).toMap());
    EXPECT_EQ(recorded.value("$classname").toString(), "TestUndoController");
    EXPECT_EQ(recorded.value("$classes").toStringList(),
              QStringList({"TestUndoController", "TestMiddleController", "TestController", "NSObject"}));
    // Reading the mapped name back builds the TestUndoController type through the registry.
    EXPECT_TRUE(codingCast<TestUndoController>(KeyedUnarchiver::unarchiveObjectWithData(data)));

    // Written without mapping, the middle class reads as itself unless the reader maps it.
    const QByteArray plain = KeyedArchiver::archivedDataWithRootObject(codingVariant(controller));
    auto asItself = codingCast<TestController>(KeyedUnarchiver::unarchiveObjectWithData(plain));
    ASSERT_TRUE(asItself);
    EXPECT_EQ(asItself->className(), "TestMiddleController");
    KeyedUnarchiver unarchiver(plain);
    // A per-instance mapping set before decoding makes the recorded TestMiddleController decode as
    // TestUndoController.
    unarchiver.setClassForClassName("TestUndoController", "TestMiddleController");
    auto mapped = codingCast<TestUndoController>(unarchiver.decodeObjectForKey("root"));
    ASSERT_TRUE(mapped);
    EXPECT_TRUE(mapped->root);

    // Process-wide mappings, and the per-coder one winning over them.
    KeyedUnarchiver::setGlobalClassForClassName("TestUndoController", "TestMiddleController");
    EXPECT_TRUE(codingCast<TestUndoController>(KeyedUnarchiver::unarchiveObjectWithData(plain)));
    KeyedUnarchiver::setGlobalClassForClassName("", "TestMiddleController");
    KeyedArchiver::setGlobalClassNameForClass("TestController", "TestMiddleController");
    KeyedArchiver own;
    own.setClassNameForClass("TestUndoController", "TestMiddleController");
    // The per-archiver mapping wins over the global one, and a fresh archiver sees only the global
    // one.
    EXPECT_EQ(own.classNameForClass("TestMiddleController"), "TestUndoController");
    EXPECT_EQ(KeyedArchiver().classNameForClass("TestMiddleController"), "TestController");
    KeyedArchiver::setGlobalClassNameForClass("", "TestMiddleController");
    EXPECT_EQ(KeyedArchiver().classNameForClass("TestMiddleController"), "TestMiddleController");
}

TEST(KeyedArchive, KeysAndScalarsOfTheCoder)
{
    // Exercises each typed encode/decode pair, plus keyless encodeObject, whose values are stored
    // under "$0", "$1" and so on.
    class Scalars : public Coding {
    public:
        QString className() const override { return QStringLiteral("TestScalars"); }
        void encodeWithCoder(Coder &c) override
        {
            c.encodeBoolForKey(true, "$flag"); // keys starting with "$" are escaped
            c.encodeIntForKey(-7, "int");
            c.encodeInt64ForKey(INT64_MAX, "int64");
            c.encodeDoubleForKey(0.1, "double");
            c.encodeFloatForKey(0.5f, "float");
            c.encodeBytesForKey(QByteArray("ab\0c", 4), "bytes");
            c.encodeRectForKey(QRectF(400, 300, 200, 300), "rect");
            // Keyless values are read back by decodeObject in the same order: "first", then an
            // invalid value.
            c.encodeObject("first");
            c.encodeObject(QVariant());
        }
        void initWithCoder(Coder &c) override
        {
            flag = c.decodeBoolForKey("$flag");
            i = c.decodeIntForKey("int");
            i64 = c.decodeInt64ForKey("int64");
            dbl = c.decodeDoubleForKey("double");
            flt = c.decodeFloatForKey("float");
            bytes = c.decodeBytesForKey("bytes");
            rect = c.decodeRectForKey("rect");
            first = c.decodeObject();
            second = c.decodeObject();
            // Must end false: an absent key is reported as not contained, decodes to 0 as an int
            // and to an invalid object. The || stops at the first true.
            missing = c.containsValueForKey("nothing") || c.decodeIntForKey("nothing") != 0 || c.decodeObjectForKey("nothing").isValid();
            // The stored -7 reads back as -7.0 when asked for as a double.
            asDouble = c.decodeDoubleForKey("int"); // integers read as reals
        }
        bool flag = false, missing = true;
        int i = 0;
        qint64 i64 = 0;
        double dbl = 0, asDouble = 0;
        float flt = 0;
        QByteArray bytes;
        QRectF rect;
        QVariant first, second;
    };
    CodingRegistry::registerClass<Scalars>("TestScalars", "NSObject");
    const QByteArray data = KeyedArchiver::archivedDataWithRootObject(codingVariant(std::make_shared<Scalars>()));
    auto s = codingCast<Scalars>(KeyedUnarchiver::unarchiveObjectWithData(data));
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->flag);
    EXPECT_EQ(s->i, -7);
    EXPECT_EQ(s->i64, INT64_MAX);
    EXPECT_EQ(s->dbl, 0.1);
    EXPECT_EQ(s->flt, 0.5f);
    EXPECT_EQ(s->bytes, QByteArray("ab\0c", 4));
    EXPECT_EQ(s->rect, QRectF(400, 300, 200, 300));
    EXPECT_EQ(s->first.toString(), "first");
    EXPECT_FALSE(s->second.isValid());
    EXPECT_FALSE(s->missing);
    EXPECT_EQ(s->asDouble, -7.0);

    const QVariantMap plist = plistOf(data);
    const QVariantMap object = plist.value("$objects").toList().value(1).toMap();
    // The escaped "$$flag" cannot clash with the archiver's own $-keys such as $class, and "$0" is
    // the first keyless value.
    EXPECT_TRUE(object.contains("$$flag"));
    EXPECT_TRUE(object.contains("$0"));
    // The rect is stored as a string object referenced by UID, in the form "{{x, y}, {w, h}}".
    EXPECT_EQ(plist.value("$objects").toList().value(qsizetype(object.value("rect").value<PlistUid>().value)).toString(),
              "{{400, 300}, {200, 300}}");
}

TEST(KeyedArchive, CoderThatIsNotKeyedRefusesKeyedCalls)
{
    KeyedArchiver archiver;
    // Keyed coding is on by default; after it is turned off, keyed calls throw with kind NotKeyed.
    EXPECT_TRUE(archiver.allowsKeyedCoding());
    archiver.setAllowsKeyedCoding(false);
    EXPECT_FALSE(archiver.allowsKeyedCoding());
    try {
        archiver.encodeBoolForKey(true, "x");
        FAIL() << "no exception";
    } catch (const KeyedArchiveException &e) {
        EXPECT_EQ(e.kind(), KeyedArchiveException::Kind::NotKeyed);
    }
    KeyedUnarchiver unarchiver(KeyedArchiver::archivedDataWithRootObject(1));
    unarchiver.setAllowsKeyedCoding(false);
    EXPECT_THROW(unarchiver.decodeObjectForKey("root"), KeyedArchiveException);
    // The wrong half of the interface raises as well.
    EXPECT_THROW(archiver.decodeObjectForKey("root"), Exception);
}

TEST(KeyedArchiveFixtures, PlatformArchivesDecodeAndRewriteStably)
{
    LOVO_SKIP_WITHOUT_SHARED_FIXTURES();
    const char *files[] = {
        "scf-NSAttributedString.archive", "scf-NSMutableAttributedString.archive",
        "scf-DateIntervalFormatter-ValuesSetWithTemplate.archive", "scf-NSIndexSet-ManyRanges.archive",
        "scf-NSOrderedSet-Numbers.archive", "scf-NSCountedSet-NumbersAppearingSeveralTimes.archive",
        "scf-NSTextCheckingResult-ComplexRegex.archive", "scf-NSMeasurement-Length.archive",
        "scf-NSKeyedUnarchiver-ComplexTest.plist", "mw-NSMutableAttributedString.plist", "mw-note.plist",
        "mw-NSAffineTransform.plist", "kk-nested.bin.plist", "kk-reference.bin.plist", "kk-scalarTypes.bin.plist",
        "kk-collections.bin.plist", "kk-null.bin.plist", "bp-complex_archive.plist", "dp-primitives.bin",
        "dp-arrays.bin", "term-Dracula-Font.bin", "term-Dracula-TextColor.bin", "term-Dracula-ANSIBlackColor.bin",
    };
    // The top-level values: "root", or "$0", "$1", ... of keyless encoding.
    auto decodeTop = [](const QByteArray &data) {
        KeyedUnarchiver unarchiver(data);
        if (unarchiver.containsValueForKey("root"))
            return QVariantList{unarchiver.decodeObjectForKey("root")};
        QVariantList values;
        for (int i = 0; i < 12; ++i)
            values.append(unarchiver.decodeObject());
        while (!values.isEmpty() && !values.last().isValid())
            values.removeLast();
        return values;
    };
    // Mirrors decodeTop: a single value goes under "root", and several go keyless as "$0", "$1"
    // and so on.
    auto encodeTop = [](const QVariantList &values) {
        KeyedArchiver archiver;
        if (values.size() == 1)
            archiver.encodeObjectForKey(values[0], "root");
        else
            for (const QVariant &v : values)
                archiver.encodeObject(v);
        return archiver.encodedData();
    };
    for (const char *file : files) {
        SCOPED_TRACE(file);
        const QByteArray original = lovotest::readSharedFixture(QStringLiteral("keyed-archive/") + file);
        ASSERT_FALSE(original.isEmpty());
        const QVariantList decoded = decodeTop(original);
        // The rewrite is compared with a rewrite of its own decode, not with the original bytes,
        // since the other program's layout can differ.
        const QByteArray rewritten = encodeTop(decoded);
        const QVariantList again = decodeTop(rewritten);
        // Written a second time from what was read back, the bytes are the same: nothing was
        // lost or changed by our own writing and reading.
        EXPECT_EQ(encodeTop(again), rewritten);
        // Plain values compare directly.
        for (qsizetype i = 0; i < decoded.size(); ++i) {
            // A non-null codingPtr means an object; objects are compared only through the stable
            // bytes above, and plain values directly.
            if (!codingPtr(decoded[i])) {
                EXPECT_EQ(again.value(i), decoded[i]) << i;
            }
        }
    }
}

TEST(KeyedArchiveFixtures, ArrayThatContainsItselfIsACleanError)
{
    LOVO_SKIP_WITHOUT_SHARED_FIXTURES();
    // Arrays are values here, so an array holding itself cannot be built; it is refused.
    try {
        KeyedUnarchiver::unarchiveObjectWithData(lovotest::readSharedFixture("keyed-archive/mw-circularReference.plist"));
        FAIL() << "no exception";
    } catch (const KeyedArchiveException &e) {
        // A self-containing array is reported as Corrupt, with the exception name
        // InvalidArgumentException.
        EXPECT_EQ(e.kind(), KeyedArchiveException::Kind::Corrupt);
        EXPECT_EQ(e.name(), InvalidArgumentException);
    }
}

namespace {

// Many small dictionaries of plain values with repeats and odd cases among them, far more
// objects than a writer lays out root first.
QVariantList manyValueMaps()
{
    const QVariantList odd{
        QVariant(QStringLiteral("$null")), QVariant(QString()), QVariant(qlonglong(-1)), QVariant(qulonglong(UINT64_MAX)),
        QVariant(-0.0), QVariant(1.5f), QVariant(QByteArray("\0\xff", 2)),
        QVariant(QDateTime::fromMSecsSinceEpoch(-86400000, Qt::UTC)), QVariant(QStringList{"a", "$null"}),
        QVariant(QVariantHash{{"h", 1}}), QVariant::fromValue(ArchivedSet{{1, "x"}, false}), QVariant::fromValue(nullptr),
        QVariant(QString::fromUtf16(u"Gr\u00fc\u00dfe \U0001F600")),
    };
    QVariantList list;
    // The item count derives from BinaryPlistWriter::StreamFrom, and each item has five keys.
    for (int i = 0; i < int(BinaryPlistWriter::StreamFrom) / 4; ++i) {
        QVariantMap item{{"title", QStringLiteral("Item %1").arg(i)},
                         {"note", i % 10 ? QStringLiteral("same note") : QStringLiteral("note %1").arg(i)},
                         {"level", qlonglong(i % 7)},
                         {"ratio", i / 3.0},
                         {"done", i % 2 == 0}};
        if (i % 97 == 0) {
            // odd.at(i / 97 % size) walks the odd cases in turn: item 0 gets odd[0], item 97
            // odd[1], item 194 odd[2].
            item.insert("odd", odd.at(i / 97 % odd.size()));
            item.insert("$null", QStringLiteral("a key that is no nil")); // escaped key
            // The key "Item i" equals item i's title, so one string object must serve as both a
            // key and a value.
            item.insert(QStringLiteral("Item %1").arg(i), QVariantList{i, QVariantMap{{"deep", QStringLiteral("note %1").arg(i)}}});
        }
        list.append(item);
    }
    return list;
}

} // namespace

TEST(KeyedArchive, ValueMapsPastTheStreamingSizeReadBackValueForValue)
{
    const QVariantList list = manyValueMaps();
    QByteArray pieces;
    // The sink appends each chunk and returns true to report success; finishEncoding completes the
    // file, and writeFailed stays false.
    KeyedArchiver streamed([&](const char *bytes, qint64 n) {
        pieces.append(bytes, n);
        return true;
    });
    streamed.encodeObjectForKey(list, "root");
    streamed.finishEncoding();
    ASSERT_FALSE(streamed.writeFailed());
    const QByteArray whole = KeyedArchiver::archivedDataWithRootObject(list);
    // The sink receives the same bytes as the whole-buffer writer, only split into pieces.
    EXPECT_EQ(pieces, whole); // a sink gets the same file in pieces
    // Byte 7 of the trailer is the object reference size, expected to be 4 here.
    EXPECT_EQ(int(whole.right(32)[7]), 4) << "not laid out as made";

    const QVariantList back = KeyedUnarchiver::unarchiveObjectWithData(whole).toList();
    ASSERT_EQ(back.size(), list.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QVariantMap expected = list[i].toMap(), got = back[i].toMap();
        // Hashes, string lists and sets come back as what they are written as.
        QVariantMap wanted = expected;
        // A hash reads back as a map and a string list as a plain list, so the expected value is
        // converted first.
        if (wanted.value("odd").typeId() == QMetaType::QVariantHash)
            wanted.insert("odd", wanted.value("odd").toMap());
        if (wanted.value("odd").typeId() == QMetaType::QStringList)
            wanted.insert("odd", wanted.value("odd").toList());
        if (got != wanted) {
            ADD_FAILURE() << "dictionary " << i << " differs";
            // Stops after the first differing dictionary to keep the failure output short.
            break;
        }
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            // Bool, Double and LongLong values must keep their exact kind for every key.
            if (it.value().typeId() == QMetaType::Bool || it.value().typeId() == QMetaType::Double ||
                it.value().typeId() == QMetaType::LongLong) {
                ASSERT_EQ(got.value(it.key()).typeId(), it.value().typeId()) << "dictionary " << i << " key " << it.key().toStdString();
            }
        }
    }

    // Equal values share one object, as the platform's writer does: each distinct string once.
    const QVariantList objects = plistOf(whole).value("$objects").toList();
    EXPECT_EQ(objects.count(QVariant(QStringLiteral("same note"))), 1);
    // Item 97's title is also used as a key in item 97, yet it is stored once.
    EXPECT_EQ(objects.count(QVariant(QStringLiteral("Item 97"))), 1); // a value and a key
    EXPECT_EQ(objects.count(QVariant(QStringLiteral("title"))), 1);
}

namespace {

// Varied nodes: text of every kind, a "$null" string, a key beginning with "$", items held in
// values and listed twice, a missing child, and a parent outside the archive.
std::shared_ptr<TestNode> variedTree(int count, std::shared_ptr<TestNode> &outside)
{
    outside = std::make_shared<TestNode>();
    auto root = outside->add("root");
    std::vector<std::shared_ptr<TestNode>> parents{root};
    for (int i = 0; i < count; ++i) {
        // Node i is stored at parents[i + 1], and i / 5 < i + 1, so the index always exists. Nodes
        // 0–4 go under root and nodes 5–9 under node 0.
        auto parent = parents[std::size_t(i) / 5]; // five children each, breadth first
        auto node = parent->add(i % 5 == 0   ? QString()
                                : i % 5 == 1 ? QStringLiteral("$null")
                                : i % 5 == 2 ? QString(QChar(0xD83D)) + QChar(0xDE00) + QStringLiteral(" é %1").arg(i)
                                             : QStringLiteral("Item %1").arg(i));
        node->expanded = i % 3 == 0;
        if (i % 9 == 0)
            node->data.insert("$key", QVariantList{qlonglong(-i), 0.25, QString("$null"), QVariantMap{{"k", qlonglong(i)}}});
        if (i % 13 == 0)
            node->data.insert("note", QStringLiteral("the same note"));
        if (i % 17 == 0)
            node->data.insert("shown", QVariantList{codingVariant(parents.back()), codingVariant(root)});
        parents.push_back(node);
    }
    auto twice = parents[1];
    // parents[1] is node 0, now also listed under node 1, and parents[3] gets a null child.
    parents[2]->children.push_back(twice); // one object listed by two
    parents[3]->children.push_back(nullptr);
    return root;
}

// Items held in values make cycles: they are let go at the end.
void dropValues(const std::shared_ptr<TestNode> &root)
{
    // An iterative walk that clears data to release the strong references in "shown". The walked
    // set stops shared or twice-listed nodes from being visited again, and null children are
    // skipped.
    std::set<const TestNode *> walked;
    std::vector<TestNode *> pending{root.get()};
    while (!pending.empty()) {
        TestNode *node = pending.back();
        pending.pop_back();
        if (!node || !walked.insert(node).second)
            continue;
        node->data.clear();
        for (const auto &child : node->children)
            pending.push_back(child.get());
    }
}

// Walks two graphs side by side: the same values and flags, and objects shared the same way
// (a graph not read from an archive has no version and flag).
void expectSameGraph(const std::shared_ptr<TestNode> &a, const std::shared_ptr<TestNode> &b, bool bothRead = true)
{
    // seen maps each node of the first graph to its counterpart the first time they meet. Later
    // meetings must give the same counterpart, so objects are shared in the same pattern.
    std::map<const TestNode *, const TestNode *> seen;
    std::set<const TestNode *> walked{a.get()};
    std::vector<std::pair<std::shared_ptr<TestNode>, std::shared_ptr<TestNode>>> pending{{a, b}};
    auto same = [&](const TestNode *x, const TestNode *y) {
        // Two nulls match; a null against a node does not.
        if (!x || !y)
            return x == y;
        auto [it, first] = seen.emplace(x, y);
        return it->second == y;
    };
    while (!pending.empty()) {
        auto [x, y] = pending.back();
        pending.pop_back();
        if (!x || !y) {
            ASSERT_EQ(x, y);
            continue;
        }
        // Parents must correspond, except for the top pair: one may have an outside parent and the
        // other none.
        ASSERT_TRUE(same(x->parent.lock().get(), y->parent.lock().get()) || (x == a && y == b));
        ASSERT_EQ(x->expanded, y->expanded);
        if (bothRead) {
            ASSERT_EQ(x->version, y->version);
            ASSERT_EQ(x->flag, y->flag);
        }
        // The second graph is always a decoded one, so it must carry version 2 and flag -7.
        ASSERT_EQ(y->version, 2);
        ASSERT_EQ(y->flag, -7);
        ASSERT_EQ(x->data.keys(), y->data.keys());
        for (auto it = x->data.cbegin(); it != x->data.cend(); ++it) {
            const QVariant &other = y->data.value(it.key());
            // "shown" holds objects, so they are compared by correspondence rather than by value.
            if (it.key() == "shown") {
                const QVariantList xs = it.value().toList(), ys = other.toList();
                ASSERT_EQ(xs.size(), ys.size());
                for (qsizetype i = 0; i < xs.size(); ++i)
                    ASSERT_TRUE(same(codingCast<TestNode>(xs[i]).get(), codingCast<TestNode>(ys[i]).get()));
            } else {
                ASSERT_EQ(it.value(), other) << it.key().toStdString();
            }
        }
        ASSERT_EQ(x->children.size(), y->children.size());
        for (std::size_t i = 0; i < x->children.size(); ++i) {
            ASSERT_TRUE(same(x->children[i].get(), y->children[i].get()));
            // Tracked by nodes of the first graph, so a twice-listed child is followed only once.
            if (x->children[i] && walked.insert(x->children[i].get()).second)
                pending.emplace_back(x->children[i], y->children[i]);
        }
    }
}

} // namespace

TEST(KeyedArchive, ObjectsWrittenInOneCallReadBackAsTheirKeysOneByOne)
{
    registerTestClasses();
    // With 40 nodes the layout is chosen at the end; with 9000 it is written as the nodes are
    // made, as checked below.
    for (const int count : {40, 9000}) { // laid out at the end, and written as made
        SCOPED_TRACE(count);
        std::shared_ptr<TestNode> outside;
        const auto root = variedTree(count, outside);
        auto archive = [&](bool inOneCall) {
            TestNode::inOneCall = inOneCall;
            QByteArray pieces;
            KeyedArchiver archiver([&](const char *bytes, qint64 n) {
                pieces.append(bytes, n);
                return true;
            });
            archiver.encodeObjectForKey(codingVariant(root), "root");
            archiver.finishEncoding();
            TestNode::inOneCall = false;
            EXPECT_FALSE(archiver.writeFailed());
            return pieces;
        };
        const QByteArray oneByOne = archive(false), inOneCall = archive(true);
        // The trailer's reference size is 4 only for the large count.
        EXPECT_EQ(int(inOneCall.right(32)[7]) == 4, count > 1000) << "laid out as made only when large";
        const auto a = codingCast<TestNode>(KeyedUnarchiver::unarchiveObjectWithData(oneByOne));
        const auto b = codingCast<TestNode>(KeyedUnarchiver::unarchiveObjectWithData(inOneCall));
        ASSERT_TRUE(a && b);
        // The outside node is not in the archive, so the decoded root has no parent.
        EXPECT_TRUE(b->parent.expired()); // its parent was never written
        expectSameGraph(a, b);
        // And both as they were written.
        expectSameGraph(root, b, false);
        // Each graph holds cycles through "shown", which are broken so that the nodes are freed.
        for (const auto &graph : {root, a, b})
            dropValues(graph);
    }
}
