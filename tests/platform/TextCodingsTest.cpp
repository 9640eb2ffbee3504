/*
 * Tests the keyed-archive coding of attributed strings, fonts, colours and paragraph styles. It
 * covers reading shared fixtures, writing values and reading them back equal, the keys and class
 * chains in written archives, recovery from damaged run tables, and keeping objects that do not
 * parse as they came. Archives are written with KeyedArchiver, read with KeyedUnarchiver limited
 * to textArchiveClasses(), and inspected through Plist, which follows UID references into the
 * $objects array. The last tests check that the writer's hash lookup of attribute sets agrees with
 * archivedValuesEqual, and that it writes the same bytes as a linear search installed through
 * setAttributeSetSearch.
 */
#include "platform/archive/ArchiveValues.h"
#include "platform/archive/ArchivedValueEquality.h"
#include "platform/text/AttributedString.h"
#include "platform/archive/BinaryPropertyList.h"
#include "platform/graphics/Color.h"
#include "platform/text/Font.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "platform/core/Log.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/TextCodings.h"
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QSet>
#include <QTemporaryFile>
#include <QUrl>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <functional>

using namespace platform;
using Attrs = AttributedString::Attributes;

namespace {

// Writes a value to archive bytes and reads it back with only the text classes allowed, so a test
// can compare the result with its input.
QVariant roundTrip(const QVariant &value)
{
    return KeyedUnarchiver::unarchivedObjectOfClassesFromData(textArchiveClasses(),
                                                             KeyedArchiver::archivedDataWithRootObject(value));
}

// Fixtures are read from the keyed-archive folder of the shared fixtures; tests that use them
// first call LOVO_SKIP_WITHOUT_SHARED_FIXTURES.
QVariant decodeFixture(const char *name)
{
    return KeyedUnarchiver::unarchivedObjectOfClassesFromData(
        textArchiveClasses(), lovotest::readSharedFixture(QStringLiteral("keyed-archive/") + name));
}

// An archive made by hand: objects[0] must be "$null", the root is objects[1].
QByteArray handMadeArchive(const QVariantList &objects)
{
    const QVariantMap top{{"root", QVariant::fromValue(PlistUid{1})}};
    return BinaryPropertyList::write(QVariantMap{{"$archiver", "NSKeyedArchiver"},
                                                 {"$version", qlonglong(100000)},
                                                 {"$top", top},
                                                 {"$objects", objects}});
}

// Wraps an index into $objects as a plist UID, the form every link between archived objects takes.
QVariant uid(quint64 n) { return QVariant::fromValue(PlistUid{n}); }

// The first name in the chain is the class itself; $classes lists it and then its ancestors, most
// specific first.
QVariantMap classDescription(const QStringList &chain)
{
    return {{"$classname", chain.first()}, {"$classes", chain}};
}

// The plist of an archive and the object dictionary of its root.
struct Plist {
    QVariantList objects;
    // Follows a UID into $objects. An index past the end yields an empty QVariant from value(), so
    // a broken link shows up as a failed comparison rather than a crash.
    QVariantMap object(const QVariant &ref) const { return objects.value(qsizetype(ref.value<PlistUid>().value)).toMap(); }
    QVariant value(const QVariant &ref) const { return objects.value(qsizetype(ref.value<PlistUid>().value)); }
    QStringList classesOf(const QVariantMap &object) const
    {
        // Follows the object's $class UID to its class description and returns the chain of names.
        return this->object(object.value("$class")).value("$classes").toStringList();
    }
};
Plist plistOf(const QByteArray &data)
{
    // Only $objects is kept; the tests read the root from index 1.
    return Plist{BinaryPropertyList::read(data).toMap().value("$objects").toList()};
}

// A font or a colour, not an object kept opaque.
bool isFontOrColour(const QVariant &v)
{
    // Each archived value in a profile must come back as a modelled Font or Color, not as an
    // ArchivedObject kept opaque.
    return v.metaType() == QMetaType::fromType<Font>() || v.metaType() == QMetaType::fromType<Color>();
}

QVariant font(const char *name, double size) { return QVariant::fromValue(Font(name, size)); }
QVariant color(const Color &c) { return QVariant::fromValue(c); }

} // namespace

TEST(TextCodings, PlatformAttributedStringsRead)
{
    LOVO_SKIP_WITHOUT_SHARED_FIXTURES();
    for (const char *file : {"scf-NSAttributedString.archive", "scf-NSMutableAttributedString.archive"}) {
        SCOPED_TRACE(file);
        const QVariant v = decodeFixture(file);
        ASSERT_TRUE(v.canConvert<AttributedString>());
        const auto s = v.value<AttributedString>();
        EXPECT_EQ(s.string(), "0123456789");
        const Attrs helvetica{{"Font", "Helvetica"}, {"Size", qlonglong(123)}};
        const Attrs times{{"Font", "Times"}, {"Size", qlonglong(456)}};
        // The fixture's ten characters form six runs. The first and last runs carry no attributes,
        // and the others alternate Helvetica and Times with integer sizes.
        QList<AttributedString::Run> expected = {
            {Range(0, 1), {}}, {Range(1, 1), helvetica}, {Range(2, 4), times},
            {Range(6, 2), helvetica}, {Range(8, 1), times}, {Range(9, 1), {}},
        };
        EXPECT_EQ(s.runs(), expected);
    }

    const auto s = decodeFixture("mw-NSMutableAttributedString.plist").value<AttributedString>();
    EXPECT_EQ(s.string(), "firstsecondthird");
    ASSERT_EQ(s.runs().size(), 2);
    EXPECT_EQ(s.runs()[0].range, Range(0, 5));
    EXPECT_TRUE(s.runs()[1].attributes.isEmpty());
    // This colour carries a custom colour space. Its raw NSComponents and NSCustomColorSpace
    // entries are kept in archiveExtras so they can be written back.
    const Color red = s.runs()[0].attributes.value("NSColor").value<Color>();
    EXPECT_EQ(red.colorSpace(), Color::Space::CalibratedRGB);
    EXPECT_EQ(red.components(), QList<double>({0.9859541655, 0, 0.02694000863}));
    EXPECT_EQ(red.alphaComponent(), 1.0);
    EXPECT_EQ(QStringList(red.archiveExtras().keys()), QStringList({"NSComponents", "NSCustomColorSpace"}));
    // QColor scales the red component to 0..255: 0.9859541655 * 255 is about 251.4, which gives
    // 251.
    EXPECT_EQ(red.toQColor().red(), 251);
}

TEST(TextCodings, PlatformFontsAndColoursRead)
{
    LOVO_SKIP_WITHOUT_SHARED_FIXTURES();
    EXPECT_EQ(decodeFixture("term-Dracula-Font.bin").value<Font>(), Font("SFMono-Regular", 12));
    EXPECT_EQ(decodeFixture("term-Dracula-TextColor.bin").value<Color>(), Color::colorWithCalibratedRed(1, 1, 1));
    EXPECT_EQ(decodeFixture("term-Dracula-ANSIBlackColor.bin").value<Color>(),
              Color::colorWithDeviceRed(0.1568627451, 0.1647058824, 0.2117647059));
}

TEST(TextCodings, PlatformArchivesWrittenBackReadTheSame)
{
    LOVO_SKIP_WITHOUT_SHARED_FIXTURES();
    for (const char *file : {"scf-NSAttributedString.archive", "mw-NSMutableAttributedString.plist",
                             "term-Dracula-Font.bin", "term-Dracula-TextColor.bin", "term-Dracula-ANSIBlackColor.bin"}) {
        SCOPED_TRACE(file);
        const QVariant original = decodeFixture(file);
        // Writing twice must give identical bytes: the value read back from the first write must
        // write out the same as the first decode.
        const QByteArray written = KeyedArchiver::archivedDataWithRootObject(original);
        const QVariant again = KeyedUnarchiver::unarchivedObjectOfClassesFromData(textArchiveClasses(), written);
        EXPECT_EQ(again, original);
        EXPECT_EQ(KeyedArchiver::archivedDataWithRootObject(again), written);
    }
    // The colour's own colour space (with its profile) is written back as it came.
    const Plist p = plistOf(KeyedArchiver::archivedDataWithRootObject(decodeFixture("mw-NSMutableAttributedString.plist")));
    bool found = false;
    for (const QVariant &o : p.objects) {
        const QVariantMap m = o.toMap();
        if (!m.contains("NSCustomColorSpace"))
            continue;
        found = true;
        // The kept extras come back as they were read: the component text, and, two UID hops away,
        // the colour space's NSID and its 3144-byte ICC data.
        EXPECT_EQ(m.value("NSComponents").toByteArray(), QByteArray("1 0 0 1"));
        const QVariantMap space = p.object(m.value("NSCustomColorSpace"));
        EXPECT_EQ(space.value("NSID").toLongLong(), 7);
        EXPECT_EQ(p.value(space.value("NSICC")).toByteArray().size(), 3144);
    }
    EXPECT_TRUE(found);
}

TEST(TextCodings, WrittenValuesReadBackEqual)
{
    // Every field is set away from its default and there are two tab stops, one with an options
    // map, so each written field is exercised.
    ParagraphStyle style;
    style.alignment = TextAlignment::Center;
    style.headIndent = 12.5;
    style.lineSpacing = 2;
    style.baseWritingDirection = WritingDirection::RightToLeft;
    style.tabStops = {TextTab{TextAlignment::Right, 72, {}, {}}, TextTab{TextAlignment::Left, 144.25, {{"k", 1}}, {}}};
    // noTabs and the default style are both listed below, so an emptied tab list and the default's
    // tab list are each round-tripped.
    ParagraphStyle noTabs;
    noTabs.tabStops.clear();
    const Color catalog = Color::colorWithCatalogName("System", "textColor", Color::colorWithCalibratedWhite(0, 1));
    // 1/3 and 2/3 have no short exact decimal form, so the round trip checks that the written
    // component text reads back to the same doubles.
    const Color oneThird = Color::colorWithDeviceRed(1.0 / 3, 2.0 / 3, 0.1, 0.5);

    // The values include an empty and a plain string, a single run, five-character runs with every
    // modelled attribute and an unknown one, and a string with a surrogate pair whose run lengths
    // count UTF-16 units.
    const QVariant values[] = {
        QVariant::fromValue(AttributedString()),
        QVariant::fromValue(AttributedString("plain")),
        QVariant::fromValue(AttributedString("one run", {{"NSFont", font("Helvetica-Bold", 13)}})),
        QVariant::fromValue(AttributedString::fromRuns(
            "many runs with everything\n",
            {{5, {{"NSFont", font(".HelveticaNeueDeskUI", 13)}, {"NSColor", color(oneThird)}}},
             {5, {{"NSColor", color(catalog)}, {"NSUnderline", 1}, {"NSParagraphStyle", QVariant::fromValue(style)}}},
             {5, {{"NSLink", QUrl("https://example.com/?q=a b")}, {"NSParagraphStyle", QVariant::fromValue(noTabs)}}},
             {5, {{"NSBackgroundColor", color(Color::colorWithDeviceCyan(0.1, 0.2, 0.3, 0.4))},
                  {"NSWhatever", "an unknown attribute"}}},
             {6, {{"NSFont", font(".HelveticaNeueDeskUI", 13)}, {"NSColor", color(oneThird)}}}})),
        QVariant::fromValue(AttributedString(QStringLiteral("pair ") + QString::fromUcs4(U"\U0001F600") + "!",
                                             {{"NSKern", 1.5}})),
        font("Monaco", 10.5),
        color(Color::colorWithCalibratedWhite(0.25, 0.75)),
        color(catalog),
        QVariant::fromValue(style),
        QVariant::fromValue(noTabs),
        QVariant::fromValue(ParagraphStyle()),
    };
    for (const QVariant &v : values) {
        const QVariant back = roundTrip(v);
        // The type must match as well, so a value that only compares equal after a conversion
        // still fails.
        EXPECT_EQ(back.metaType(), v.metaType());
        EXPECT_EQ(back, v) << QDebug::toString(v).toStdString();
    }
}

TEST(TextCodings, ArchivesHaveThePlatformKeysAndClassChains)
{
    // Several runs: an array of attribute dictionaries and the run table.
    const auto s = AttributedString::fromRuns(
        "abcdef", {{2, {{"NSFont", font("Helvetica", 12)}}}, {1, {}}, {3, {{"NSFont", font("Helvetica", 12)}}}});
    // Runs 1 and 3 have equal dictionaries. The attribute array therefore holds two dictionaries,
    // and the run table refers to index 0 twice.
    Plist p = plistOf(KeyedArchiver::archivedDataWithRootObject(QVariant::fromValue(s)));
    QVariantMap root = p.objects.value(1).toMap();
    EXPECT_EQ(p.classesOf(root), QStringList({"NSAttributedString", "NSObject"}));
    EXPECT_EQ(p.value(root.value("NSString")).toString(), "abcdef");
    const QVariantMap attributes = p.object(root.value("NSAttributes"));
    EXPECT_EQ(p.classesOf(attributes), QStringList({"NSMutableArray", "NSArray", "NSObject"}));
    const QVariantList dictionaries = attributes.value("NS.objects").toList();
    ASSERT_EQ(dictionaries.size(), 2) << "equal dictionaries are written once";
    EXPECT_EQ(p.classesOf(p.object(dictionaries[0])), QStringList({"NSDictionary", "NSObject"}));
    const QVariantMap info = p.object(root.value("NSAttributeInfo"));
    EXPECT_EQ(p.classesOf(info), QStringList({"NSMutableData", "NSData", "NSObject"}));
    // The run table is (length, dictionary index) pairs: 2 characters with dictionary 0, 1 with
    // dictionary 1 and 3 with dictionary 0, which gives the bytes 02 00 01 01 03 00.
    EXPECT_EQ(info.value("NS.data").toByteArray(), QByteArray("\x02\x00\x01\x01\x03\x00", 6));

    // The font inside.
    const QVariantMap dict0 = p.object(dictionaries[0]);
    const QVariantMap fontObject = p.object(dict0.value("NS.objects").toList().value(0));
    EXPECT_EQ(p.classesOf(fontObject), QStringList({"NSFont", "NSObject"}));
    EXPECT_EQ(p.value(fontObject.value("NSName")).toString(), "Helvetica");
    EXPECT_EQ(fontObject.value("NSSize").metaType(), QMetaType::fromType<double>());
    EXPECT_EQ(fontObject.value("NSSize").toDouble(), 12.0);
    // NSSize must be written as a double even for the whole number 12, and NSfFlags must have the
    // value 16 for this font.
    EXPECT_EQ(fontObject.value("NSfFlags").toLongLong(), 16);

    // One run: a single dictionary and no run table; an empty string: the string alone.
    p = plistOf(KeyedArchiver::archivedDataWithRootObject(QVariant::fromValue(AttributedString("x", {{"k", 1}}))));
    root = p.objects.value(1).toMap();
    // With a single run, NSAttributes points straight at one dictionary and no run table is
    // written.
    EXPECT_EQ(p.classesOf(p.object(root.value("NSAttributes"))), QStringList({"NSDictionary", "NSObject"}));
    EXPECT_FALSE(root.contains("NSAttributeInfo"));
    p = plistOf(KeyedArchiver::archivedDataWithRootObject(QVariant::fromValue(AttributedString())));
    root = p.objects.value(1).toMap();
    // With no characters, only the class and the string are written.
    EXPECT_EQ(QStringList(root.keys()), QStringList({"$class", "NSString"}));

    // Colours: components as text with a trailing NUL, alpha only when not 1.
    struct ColorCase {
        Color color;
        qlonglong space;
        const char *key;
        QByteArray data;
    };
    // Components are written as space-separated decimal text with one trailing NUL, so "1 0 0.5"
    // is 8 bytes. Alpha is appended only when it is not 1: white 0.5 with alpha 0.25 gives "0.5
    // 0.25", while device white 1 gives just "1".
    const ColorCase colors[] = {
        {Color::colorWithCalibratedRed(1, 0, 0.5), 1, "NSRGB", QByteArray("1 0 0.5\0", 8)},
        {Color::colorWithDeviceRed(0.1568627451, 0.1647058824, 0.2117647059), 2, "NSRGB",
         QByteArray("0.1568627451 0.1647058824 0.2117647059\0", 39)},
        {Color::colorWithCalibratedWhite(0.5, 0.25), 3, "NSWhite", QByteArray("0.5 0.25\0", 9)},
        {Color::colorWithDeviceWhite(1), 4, "NSWhite", QByteArray("1\0", 2)},
        {Color::colorWithDeviceCyan(0, 0, 0, 1), 5, "NSCMYK", QByteArray("0 0 0 1\0", 8)},
    };
    for (const auto &c : colors) {
        p = plistOf(KeyedArchiver::archivedDataWithRootObject(color(c.color)));
        root = p.objects.value(1).toMap();
        EXPECT_EQ(p.classesOf(root), QStringList({"NSColor", "NSObject"}));
        EXPECT_EQ(root.value("NSColorSpace").toLongLong(), c.space);
        EXPECT_EQ(root.value(c.key).toByteArray(), c.data) << c.key;
    }

    // Paragraph styles: only what differs from the default.
    ParagraphStyle style;
    // Only the alignment and tail indent differ from a default style, so only these two keys and
    // $class may appear.
    style.alignment = TextAlignment::Right;
    style.tailIndent = -4;
    p = plistOf(KeyedArchiver::archivedDataWithRootObject(QVariant::fromValue(style)));
    root = p.objects.value(1).toMap();
    EXPECT_EQ(p.classesOf(root), QStringList({"NSMutableParagraphStyle", "NSParagraphStyle", "NSObject"}));
    // QVariantMap keys come out sorted, so the expected list is in alphabetical order. Right
    // alignment is written as 1.
    EXPECT_EQ(QStringList(root.keys()), QStringList({"$class", "NSAlignment", "NSTailIndent"}));
    EXPECT_EQ(root.value("NSAlignment").toLongLong(), 1);
}

TEST(TextCodings, AnIndependentReaderSeesTheSameArchive)
{
    const auto s = AttributedString::fromRuns(
        QStringLiteral("h\u00e9llo"), {{2, {{"NSColor", color(Color::colorWithCalibratedRed(1, 0, 0))}}}, {3, {}}});
    // The archive goes through a temporary file so python3's plistlib can read it. That script
    // follows the UIDs by hand and prints the string, the run table bytes, the first attribute
    // key, the colour space and the RGB text.
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(KeyedArchiver::archivedDataWithRootObject(QVariant::fromValue(s)));
    file.close();
    QProcess python;
    python.start("python3", {"-c", R"(
import plistlib, sys
d = plistlib.load(open(sys.argv[1], 'rb'))
o = d['$objects']
root = o[d['$top']['root'].data]
s = o[root['NSString'].data]
info = o[root['NSAttributeInfo'].data]['NS.data']
dicts = o[root['NSAttributes'].data]['NS.objects']
first = o[dicts[0].data]
key = o[first['NS.keys'][0].data]
col = o[first['NS.objects'][0].data]
print(s, list(info), key, col['NSColorSpace'], col['NSRGB'])
)", file.fileName()});
    // When python3 cannot be started, the test is skipped rather than failed.
    if (!python.waitForStarted())
        GTEST_SKIP() << "python3 is not available";
    ASSERT_TRUE(python.waitForFinished());
    // [2, 0, 3, 1] means 2 characters with dictionary 0 (the colour) and then 3 with dictionary 1
    // (the empty one); é is a single UTF-16 unit, so the lengths are unchanged.
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(),
              QStringLiteral("h\u00e9llo [2, 0, 3, 1] NSColor 1 b'1 0 0\\x00'"))
        << python.readAllStandardError().toStdString();
}

TEST(TextCodings, DamagedRunInformationKeepsTheText)
{
    // bold is the dictionary at object 4. It maps the key at 5 ("NSBold") to the value at 6 (true)
    // and has the class at 7; object 8 is an empty dictionary of the same class.
    const QVariantMap bold{{"NS.keys", QVariantList{uid(5)}}, {"NS.objects", QVariantList{uid(6)}}, {"$class", uid(7)}};
    struct Case {
        const char *name;
        QVariant attributes; // under NSAttributes
        QByteArray info;
        QList<QPair<qsizetype, bool>> runs; // length, bold?
    };
    // Tracing the rows: "\x02\x01" gives 2 characters with the empty set, and the rest of the
    // string takes that last run. "\x03\x00\x09\x01" clips the 9 to the 3 characters left. In
    // "\x01\x07\x05\x00", index 7 names no dictionary, so the first character gets no attributes.
    // When the first entry of NSAttributes is the string at 5, index 0 gives nothing and index 1
    // gives bold.
    const Case cases[] = {
        {"good table", QVariantList{uid(4), uid(8)}, QByteArray("\x02\x00\x04\x01", 4), {{2, true}, {4, false}}},
        {"table shorter than the string: the rest takes the last run", QVariantList{uid(4), uid(8)},
         QByteArray("\x02\x01", 2), {{6, false}}},
        {"run beyond the end is clipped", QVariantList{uid(4), uid(8)}, QByteArray("\x03\x00\x09\x01", 4),
         {{3, true}, {3, false}}},
        {"runs after the end are ignored", QVariantList{uid(4), uid(8)}, QByteArray("\x06\x00\x02\x01", 4), {{6, true}}},
        {"index out of range gives no attributes", QVariantList{uid(4), uid(8)}, QByteArray("\x01\x07\x05\x00", 4),
         {{1, false}, {5, true}}},
        {"unfinished number", QVariantList{uid(4), uid(8)}, QByteArray("\x80", 1), {{6, false}}},
        {"huge run length", QVariantList{uid(4), uid(8)}, QByteArray("\xff\xff\xff\xff\xff\xff\xff\xff\xff\x7f\x00", 11),
         {{6, true}}},
        {"attributes that are no dictionary", QVariantList{uid(5), uid(4)}, QByteArray("\x02\x00\x04\x01", 4),
         {{2, false}, {4, true}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantList objects = {
            "$null",
            QVariantMap{{"NSString", uid(2)}, {"NSAttributes", uid(3)}, {"NSAttributeInfo", uid(9)}, {"$class", uid(10)}},
            "abcdef",
            QVariantMap{{"NS.objects", c.attributes}, {"$class", uid(11)}},
            bold,
            "NSBold",
            true,
            classDescription({"NSDictionary", "NSObject"}),
            QVariantMap{{"NS.keys", QVariantList{}}, {"NS.objects", QVariantList{}}, {"$class", uid(7)}},
            c.info,
            classDescription({"NSAttributedString", "NSObject"}),
            classDescription({"NSMutableArray", "NSArray", "NSObject"}),
        };
        // Every damaged case must log a message and still keep the text; only the good table stays
        // silent.
        LogCapture logs;
        const auto s = KeyedUnarchiver::unarchivedObjectOfClassesFromData(textArchiveClasses(), handMadeArchive(objects))
                           .value<AttributedString>();
        EXPECT_EQ(s.string(), "abcdef");
        QList<QPair<qsizetype, bool>> runs;
        for (const auto &run : s.runs())
            runs.append({run.range.length, run.attributes.contains("NSBold")});
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(logs.messages().isEmpty(), QString(c.name) == "good table") << logs.messages().join("; ").toStdString();
    }

    // A string that is no string cannot be read at all.
    const QVariantList objects = {"$null", QVariantMap{{"NSString", uid(2)}, {"$class", uid(3)}}, qlonglong(5),
                                  classDescription({"NSAttributedString", "NSObject"})};
    // NSString points at an integer, so there is no text to keep, and reading throws
    // KeyedArchiveException instead of returning a value.
    EXPECT_THROW(KeyedUnarchiver::unarchiveObjectWithData(handMadeArchive(objects)), KeyedArchiveException);
}

TEST(TextCodings, ValuesThatDoNotParseAreKeptAsTheyCame)
{
    struct Case {
        const char *name;
        QVariantMap object; // the root object without $class
        QStringList chain;
        bool modelled;
        QStringList writtenChain = {}; // when not the chain read
    };
    // modelled means the object is read into its own type. Otherwise it is kept as an opaque
    // object, and a message is logged. An unknown font key still lets the font be modelled. A
    // plain NSParagraphStyle that is read is written back with the mutable class chain.
    const Case cases[] = {
        {"font name that is a number", {{"NSName", qlonglong(3)}, {"NSSize", 12.0}}, {"NSFont", "NSObject"}, false},
        {"font size that is a string", {{"NSName", "Helvetica"}, {"NSSize", "big"}}, {"NSFont", "NSObject"}, false},
        {"font with an unknown key", {{"NSName", "Helvetica"}, {"NSSize", 12.0}, {"NSfFlags", qlonglong(20)},
                                      {"NSSomethingNew", "x"}}, {"NSFont", "NSObject"}, true},
        {"rgb data that does not parse", {{"NSColorSpace", qlonglong(1)}, {"NSRGB", QByteArray("red\0", 4)}},
         {"NSColor", "NSObject"}, false},
        {"too few components", {{"NSColorSpace", qlonglong(2)}, {"NSRGB", QByteArray("1 0\0", 4)}},
         {"NSColor", "NSObject"}, false},
        {"unknown colour space", {{"NSColorSpace", qlonglong(99)}}, {"NSColor", "NSObject"}, false},
        {"alignment out of range", {{"NSAlignment", qlonglong(17)}},
         {"NSMutableParagraphStyle", "NSParagraphStyle", "NSObject"}, false},
        {"paragraph style with unknown keys", {{"NSAlignment", qlonglong(2)}, {"NSAllowsTighteningForTruncation", true}},
         {"NSParagraphStyle", "NSObject"}, true, {"NSMutableParagraphStyle", "NSParagraphStyle", "NSObject"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap root = c.object;
        // Slot 1 is reserved for the root. It is filled once its strings have moved to slots of
        // their own and its $class has been added.
        QVariantList objects = {"$null", QVariant()};
        // Strings go into their own slots, as the archiver stores them.
        for (auto it = root.begin(); it != root.end(); ++it) {
            if (it.value().typeId() == QMetaType::QString) {
                objects.append(it.value());
                // The root now refers to the string through a UID to the slot it was just appended
                // to.
                it.value() = uid(quint64(objects.size() - 1));
            }
        }
        objects.append(classDescription(c.chain));
        root.insert("$class", uid(quint64(objects.size() - 1)));
        objects[1] = root;
        const QByteArray archive = handMadeArchive(objects);

        LogCapture logs;
        const QVariant v = KeyedUnarchiver::unarchivedObjectOfClassesFromData(textArchiveClasses(), archive);
        // codingPtr gives null exactly for modelled values, per this expectation, and a non-null
        // pointer for objects kept opaque.
        EXPECT_EQ(codingPtr(v) == nullptr, c.modelled);
        EXPECT_EQ(logs.messages().isEmpty(), c.modelled);
        // Written back, the object has the same keys and values as it came with.
        const Plist again = plistOf(KeyedArchiver::archivedDataWithRootObject(v));
        const QVariantMap written = again.objects.value(1).toMap();
        EXPECT_EQ(again.classesOf(written).join(' '), (c.writtenChain.isEmpty() ? c.chain : c.writtenChain).join(' '));
        for (auto it = c.object.cbegin(); it != c.object.cend(); ++it) {
            const QVariant stored = written.value(it.key());
            // Values written as UIDs are followed, so strings are compared by content and not by
            // slot number.
            const QVariant value = stored.canConvert<PlistUid>() ? again.value(stored) : stored;
            EXPECT_EQ(value, it.value()) << it.key().toStdString();
        }
    }
}

// A settings file of another program that keeps its fonts and colours as
// keyed archives inside an XML property list.
TEST(TextCodings, EveryFontAndColourOfAProfileReads)
{
    LOVO_SKIP_WITHOUT_SHARED_FIXTURES();
    // Walks the XML property list in order: the text of each <key> element applies to the next
    // <data> element, and data that decodes from base64 to a binary plist is read as a keyed
    // archive.
    QXmlStreamReader xml(lovotest::readSharedFixture("keyed-archive/term-Dracula.terminal"));
    QMap<QString, QVariant> values;
    QString key;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("key")) {
            key = xml.readElementText();
        } else if (xml.name() == QLatin1String("data")) {
            const QByteArray blob = QByteArray::fromBase64(xml.readElementText().toLatin1());
            if (blob.startsWith("bplist"))
                values.insert(key, KeyedUnarchiver::unarchivedObjectOfClassesFromData(textArchiveClasses(), blob));
        }
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // The profile holds 20 such archives, and each one must be a font or a colour that round-trips
    // equal.
    EXPECT_EQ(values.size(), 20);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_TRUE(isFontOrColour(it.value()));
        EXPECT_EQ(roundTrip(it.value()), it.value());
    }
    EXPECT_EQ(values.value("Font").value<Font>(), Font("SFMono-Regular", 12));
    EXPECT_EQ(values.value("ANSIBlueColor").value<Color>(),
              Color::colorWithCalibratedRed(0.741176486, 0.5764706135, 0.9764705896));
    EXPECT_EQ(values.value("ANSIBrightWhiteColor").value<Color>().colorSpace(), Color::Space::DeviceRGB);
}

namespace {

// The writer's search as it was: each run's set compared with every set met before it.
QList<qsizetype> searchOneByOne(const QList<AttributedString::Run> &runs, QList<QVariantMap> *sets)
{
    // For each run, this looks through the sets met so far with archivedMapsEqual and takes the
    // first equal one; an unseen set is appended. Indexes therefore follow the order of first
    // appearance, and the work grows with runs times sets.
    QList<qsizetype> indexes;
    for (const auto &run : runs) {
        qsizetype index = -1;
        for (qsizetype i = 0; i < sets->size() && index < 0; ++i) {
            if (archivedMapsEqual(sets->at(i), run.attributes))
                index = i;
        }
        if (index < 0) {
            index = sets->size();
            sets->append(run.attributes);
        }
        indexes.append(index);
    }
    return indexes;
}

QByteArray archiveSearchingWith(AttributeSetSearch search, const AttributedString &s)
{
    // The search is installed for a single write and cleared afterwards. Passing nullptr leaves
    // the writer's own lookup in force.
    setAttributeSetSearch(search);
    const QByteArray bytes = KeyedArchiver::archivedDataWithRootObject(QVariant::fromValue(s));
    setAttributeSetSearch(nullptr);
    return bytes;
}

// One letter for each set, in order.
AttributedString lettersWith(const QList<Attrs> &sets)
{
    QList<QPair<qsizetype, Attrs>> runs;
    for (const Attrs &set : sets)
        runs.append({1, set});
    // One 'x' per set, each forming a run of length 1.
    return AttributedString::fromRuns(QString(sets.size(), QLatin1Char('x')), runs);
}

QVariant keptObject(const QString &className, const QList<QPair<QString, QVariant>> &values)
{
    // An ArchivedObject kept opaque, with its raw values in the order given and the chain of the
    // class name followed by NSObject.
    auto object = std::make_shared<ArchivedObject>(className, QStringList{className, "NSObject"});
    for (const auto &[key, value] : values)
        object->appendRawValue(key, value);
    return codingVariant(object);
}

QVariant reference(const QVariant &to) { return QVariant::fromValue(ArchivedReference{to, {}}); }

// Values of which Qt finds some equal across their types, and some equal by content only.
QVariantList valuesThatMayCompareEqual()
{
    // rightAgain differs from right only by a head indent of -0.0, which compares equal to 0.0 as
    // a double.
    ParagraphStyle right;
    right.alignment = TextAlignment::Right;
    ParagraphStyle rightAgain = right;
    rightAgain.headIndent = -0.0;
    const QVariant shadow = keptObject("NSShadow", {{"NSShadowBlurRadius", 2.0}, {"NSShadowColor", 1}});
    // The list covers integers of several widths and signs, values around 2^31, 2^32 and 2^53,
    // floats and doubles including NaN, infinities and signed zeros, number-like strings, long
    // strings that differ only at position 300, fonts sized 12 and 12.0 or 0.0 and -0.0, maps,
    // lists, kept objects and references.
    return {
        QVariant(), 0, 1, -1, 5, qlonglong(1) << 31, 0xFFFFFFFFu, qulonglong(-1), qlonglong(-1),
        qlonglong(1) << 53, (qlonglong(1) << 53) + 1, true, false, QVariant::fromValue(char(1)),
        QVariant::fromValue(static_cast<signed char>(-1)), QVariant::fromValue(static_cast<unsigned char>(255)),
        QVariant::fromValue(short(5)), QVariant::fromValue(char16_t(49)), QVariant::fromValue(TextAlignment::Right),
        0.0, -0.0, 1.0, 5.0, 0.5, 0.1, -1.0, 1e300, 4294967295.0, 18446744073709551616.0, 9007199254740992.0,
        qQNaN(), qInf(), -qInf(), 0.5f, 0.1f, 1.0f, -0.0f, float(qInf()),
        "", " ", "0", "1", " 1", "1 ", "01", "+1", "-1", "5", "1.0", "1.", "1e0", "0.5", "5e-1", ".5", "0x10",
        "true", "TRUE", "false", "inf", "-inf", "nan", "1,000", "4294967295", "18446744073709551615", "abc",
        QString::fromUtf8("\u0663"), QString(300, QLatin1Char('a')), QString(300, QLatin1Char('a')) + "b",
        QByteArray("1"), QByteArray("abc"), QUrl("https://example.com/a"), QUrl("https://example.com/b"),
        font("Face 1", 12), font("Face 1", 12.0), font("Face 2", 12), font("Face 1", 0.0), font("Face 1", -0.0),
        color(Color::colorWithCalibratedRed(1, 0, 0.5)), color(Color::colorWithCalibratedRed(1, -0.0, 0.5)),
        color(Color::colorWithCalibratedWhite(0.5)), QVariant::fromValue(right), QVariant::fromValue(rightAgain),
        QVariant::fromValue(ParagraphStyle()), QVariant::fromValue(TextTab{TextAlignment::Left, 28, {}, {}}),
        QVariantMap{{"k", 1}}, QVariantMap{{"k", 1.0}}, QVariantMap{{"k", "1"}}, QVariantMap{{"k", 0.5f}},
        QVariantMap{{"k", 0.5}}, QVariantList{1, "a"}, QVariantList{true, "a"}, QVariantList{0.5, "a"},
        shadow, keptObject("NSShadow", {{"NSShadowBlurRadius", 2.0f}, {"NSShadowColor", true}}),
        keptObject("NSShadow", {{"NSShadowBlurRadius", 2.5}, {"NSShadowColor", 1}}), reference(shadow),
        reference(1), reference(font("Face 1", 12)), reference(QVariantMap{{"k", 1}}),
    };
}

// The output is cut to 120 characters so the 300-character strings do not flood failure messages.
std::string described(const QVariant &v) { return QDebug::toString(v).left(120).toStdString(); }

} // namespace

// The writer finds a run's attribute set by a hash that agrees with the equality it compares
// sets by: values Qt finds equal across their types (1, 1.0, "1" and true) hash alike, and so
// do values equal by content (kept objects, fonts of sizes written differently).
TEST(TextCodings, ValuesFoundEqualHashAlike)
{
    const QVariantList values = valuesThatMayCompareEqual();
    for (const QVariant &a : values) {
        for (const QVariant &b : values) {
            // Either equality counts, archivedValuesEqual or QVariant's own, so any pair that
            // either of them calls equal must share a hash. Every ordered pair is checked.
            if (archivedValuesEqual(a, b) || a == b)
                EXPECT_EQ(archivedValueHash(a), archivedValueHash(b)) << described(a) << " and " << described(b);
            // The same pair is checked again inside attribute maps that share a font, so the map
            // hash is tested on maps that differ only in NSKern.
            const Attrs setA{{"NSKern", a}, {"NSFont", font("Face 1", 12)}};
            const Attrs setB{{"NSKern", b}, {"NSFont", font("Face 1", 12)}};
            if (archivedMapsEqual(setA, setB))
                EXPECT_EQ(archivedMapHash(setA), archivedMapHash(setB)) << described(a) << " and " << described(b);
        }
    }

    // And values that differ mostly hash apart, or the search would compare each set with all.
    const struct {
        const char *what;
        std::function<QVariant(int)> value;
    } kinds[] = {
        {"fonts", [](int i) { return font(qPrintable(QStringLiteral("Face %1").arg(i)), 12); }},
        {"font sizes", [](int i) { return font("Face", 8 + i * 0.5); }},
        {"colours", [](int i) { return color(Color::colorWithCalibratedRed(i / 1000.0, 0, 0)); }},
        {"paragraph styles", [](int i) {
             ParagraphStyle style;
             style.headIndent = i;
             return QVariant::fromValue(style);
         }},
        {"fractions", [](int i) { return QVariant(i + 0.5); }},
        {"texts", [](int i) { return QVariant(QStringLiteral("link %1").arg(i)); }},
        {"long texts differing at their ends", [](int i) { return QVariant(QString::number(i) + QString(500, 'x')); }},
        {"kept objects", [](int i) { return keptObject("NSShadow", {{"NSShadowBlurRadius", i + 0.5}}); }},
    };
    // 200 distinct values of each kind must give at least 190 distinct hashes, which allows at
    // most 10 collisions.
    for (const auto &kind : kinds) {
        QSet<size_t> hashes;
        for (int i = 0; i < 200; ++i)
            hashes.insert(archivedMapHash({{"k", kind.value(i)}}));
        EXPECT_GE(hashes.size(), 190) << kind.what;
    }
}

// Found by hash, the sets are written as a search of every set met before finds them: in the
// order first met, each run pointing at the first set equal to its own; the archive's bytes
// are those of that search.
TEST(TextCodings, AttributeSetsFoundByHashAreWrittenAsBefore)
{
    QList<Attrs> fonts;
    for (int i = 0; i < 300; ++i)
        fonts.append({{"NSFont", font(qPrintable(QStringLiteral("Face %1").arg(i)), 12)}});
    QList<Attrs> fontsAgain = fonts;
    // 7 and 300 share no factor, so (i * 7) % 300 visits every font once in a new order. The fonts
    // are then met a third time backwards, which leaves 300 distinct sets.
    for (int i = 0; i < 300; ++i)
        fontsAgain.append(fonts[(i * 7) % 300]);
    for (int i = 299; i >= 0; --i)
        fontsAgain.append(fonts[i]);

    const double nan = qQNaN();
    QList<Attrs> numbers;
    // Kern values of mixed types, some of which Qt compares equal to one another, share a font.
    // The list is then met again in reverse, so later runs must map back to the first set of their
    // class.
    for (const QVariant &kern : {QVariant(1), QVariant(1.0), QVariant(qlonglong(1)), QVariant("1"), QVariant(true),
                                 QVariant(1.0f), QVariant(0.5), QVariant(0.5f), QVariant("0.5"), QVariant("1.0"),
                                 QVariant(-0.0), QVariant(0), QVariant(false), QVariant(0xFFFFFFFFu), QVariant(-1),
                                 QVariant(nan), QVariant(nan), QVariant(qInf())})
        numbers.append({{"NSKern", kern}, {"NSFont", font("Face", 12)}});
    QList<Attrs> numbersAgain = numbers;
    for (qsizetype i = numbers.size() - 1; i >= 0; --i)
        numbersAgain.append(numbers[i]);

    const QVariant shadow = keptObject("NSShadow", {{"NSShadowBlurRadius", 2.0}, {"NSShadowColor", 1}});
    const QVariant sameShadow = keptObject("NSShadow", {{"NSShadowBlurRadius", 2.0}, {"NSShadowColor", 1.0}});
    const QVariant holder = keptObject("NSTextAttachment", {{"NSShadow", reference(shadow)}});
    const QVariant sameHolder = keptObject("NSTextAttachment", {{"NSShadow", reference(sameShadow)}});
    ParagraphStyle centred;
    centred.alignment = TextAlignment::Center;
    ParagraphStyle centredAgain = centred;
    centredAgain.firstLineHeadIndent = -0.0;
    // Some entries equal earlier ones only by content (rebuilt kept objects, references to them,
    // fonts sized 12.0, colours with -0.0 components, a paragraph style with a -0.0 indent,
    // underline values of other integer types).
    const QList<Attrs> mixed = {
        {},
        {{"NSShadow", shadow}},
        {{"NSFont", font("Face", 12)}, {"NSColor", color(Color::colorWithCalibratedRed(1, 0, 0))}},
        {{"NSShadow", sameShadow}},
        {{"NSAttachment", holder}},
        {{"NSParagraphStyle", QVariant::fromValue(centred)}},
        {{"NSFont", font("Face", 12.0)}, {"NSColor", color(Color::colorWithCalibratedRed(1, -0.0, 0))}},
        {{"NSAttachment", sameHolder}},
        {},
        {{"NSParagraphStyle", QVariant::fromValue(centredAgain)}},
        {{"NSLink", QUrl("https://example.com")}, {"NSUnderline", qlonglong(1)}},
        {{"NSLink", QUrl("https://example.com")}, {"NSUnderline", 1}},
        {{"NSLink", "https://example.com"}, {"NSUnderline", 1}},
        {{"NSFont", font("Face", 12)}, {"NSColor", color(Color::colorWithCalibratedRed(1, 0, 0))}},
    };

    const struct {
        const char *what;
        QList<Attrs> sets;
        qsizetype distinct;
    } titles[] = {
        {"fonts met again out of order", fontsAgain, 300},
        {"numbers of different types, met again backwards", numbersAgain, 10},
        {"kept objects, colours, paragraph styles and links, some equal by content", mixed, 8},
    };
    for (const auto &title : titles) {
        SCOPED_TRACE(title.what);
        const AttributedString string = lettersWith(title.sets);
        // nullptr leaves the writer's own lookup in place, and its bytes must equal those written
        // with searchOneByOne. EXPECT_TRUE on == keeps a failure from printing both archives.
        const QByteArray written = archiveSearchingWith(nullptr, string);
        EXPECT_TRUE(written == archiveSearchingWith(searchOneByOne, string)) << "the archive's bytes changed";
        const Plist p = plistOf(written);
        // The number of dictionaries under NSAttributes is the number of distinct sets the writer
        // found.
        EXPECT_EQ(p.object(p.objects.value(1).toMap().value("NSAttributes")).value("NS.objects").toList().size(),
                  title.distinct);
    }
}
