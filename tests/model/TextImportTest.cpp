/*
 * Checks how QNTreeDataConverter::itemsWithString turns plain or attributed text into top-level
 * items. Leading tabs and spaces give a line its depth, tabs inside a line become one space, and
 * removable characters are dropped. Most tests are tables of input text and the tree expected from
 * shape() in TextOutlineSupport.h, where A{B{C}},D reads as A holding B holding C, followed by
 * sibling D. Other tests check that new items stand apart from any outline, that attributes
 * survive splitting and character removal, that an indented layout reads back as the same tree,
 * and that a long import reports progress through the work listener.
 */
#include "TextOutlineSupport.h"

#include "model/QNTreeDataConverter.h"
#include "platform/core/WorkProgress.h"
#include "platform/text/RTFReader.h"

#include "tests/support/ManyFormatsRtf.h"

#include <gtest/gtest.h>

using namespace lovotest;

TEST(TextImport, IndentationNests)
{
    // One table row: a name shown when the row fails, the input as UTF-8, and the expected shape.
    struct Case {
        const char *name;
        const char *text;
        const char *shape;
    };
    // In these expectations a line whose indent falls between two open levels closes up to the
    // shallower one and becomes its sibling. With A at 0, B at 1, C at 3 and D at 2, D lands
    // beside B. With A at 0, B at 2 and C at 1, C lands beside A. An empty line makes no item and
    // keeps the nesting. A tab-only line also makes no item, yet the tabbed B after it ends up at
    // top level.
    const Case cases[] = {
        {"tabs", "A\n\tB\n\t\tC\nD", "A{B{C}},D"},
        {"spaces count like tabs", "A\n  B\n  C", "A{B,C}"},
        {"a tab is one step, two spaces two", "A\n  B\n\tC", "A{B},C"},
        {"a deep step is climbed at once", "A\n\t\t\tB\n\tC", "A{B},C"},
        {"an empty line climbs but makes nothing", "A\n\tB\n\n\tC", "A{B,C}"},
        {"a whitespace-only line records a step", "A\n\t\n\tB", "A,B"},
        {"an indented first line is top-level", "\tA\nB", "A,B"},
        // A tab inside a line keeps its two runs apart: one space where it stood.
        {"inner and trailing spaces stay, an inner tab is a space, controls go", "T\n\tx\ty \x01", "T{x y }"},
        {"empty text", "", ""},
        {"line breaks only", "\n\r\n\n", ""},
        {"every kind of line break", "A\r\tB\r\n\tC\xc2\x85" "D\xe2\x80\xa8\tE\xe2\x80\xa9" "F", "A{B,C},D{E},F"},
        {"no-break space indents, format characters vanish", "A\n\xc2\xa0" "B\xe2\x80\x8b" "b", "A{Bb}"},
        {"joiners and variation selectors stay", "\xd9\x85\xdb\x8c\xe2\x80\x8c\xd8\xb4\n\t\xe2\x9d\xa4\xef\xb8\x8f\xe2\x80\x8d\xf0\x9f\x94\xa5",
         "\xd9\x85\xdb\x8c\xe2\x80\x8c\xd8\xb4{\xe2\x9d\xa4\xef\xb8\x8f\xe2\x80\x8d\xf0\x9f\x94\xa5}"},
        {"back to an indent between two levels", "A\n\tB\n\t\t\tC\n\t\tD", "A{B{C},D}"},
        {"climbing several levels", "A\n\tB\n\t\tC\n\t\t\tD\nE", "A{B{C{D}}},E"},
        {"trailing line break adds nothing", "A\n\tB\n", "A{B}"},
    };
    // Each row is parsed from UTF-8, written as a shape and compared, with the row's name attached
    // to any mismatch.
    for (const Case &c : cases)
        EXPECT_EQ(shape(QNTreeDataConverter::itemsWithString(QString::fromUtf8(c.text))).toStdString(), c.shape)
            << c.name;
}

TEST(TextImport, TabsInsideALineKeepItsRunsApart)
{
    // Same row layout as above: name, UTF-8 input, expected shape.
    struct Case {
        const char *name;
        const char *text;
        const char *shape;
    };
    // A tab between two runs becomes one space, however many tabs, spaces or removable characters
    // sit around it. Trailing tabs add nothing. Only leading tabs set the depth, so A, two tabs B
    // tab C, tab D gives A{B C},D.
    const Case cases[] = {
        {"a row's cells one space apart", "25000\t26999\t2000\t625", "25000 26999 2000 625"},
        {"a list number and its item", "1.\tItem\n2.\tNext", "1. Item,2. Next"},
        {"a contents line and its page", "Contents\n\tone\t1\n\ttwo\t12", "Contents{one 1,two 12}"},
        {"empty cells between two runs give one space", "a\t\t\tb", "a b"},
        {"a space beside the tab is the gap already", "a \tb\tc d\t e", "a b c d e"},
        {"trailing tabs add nothing", "a\t\t", "a"},
        {"controls between tabs change nothing", "a\t\x01\tb", "a b"},
        {"leading tabs still give the level", "A\n\t\tB\tC\n\tD", "A{B C},D"},
        {"a whitespace-only line with inner tabs is still empty", "A\n\t \t\n\tB", "A,B"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shape(QNTreeDataConverter::itemsWithString(QString::fromUtf8(c.text))).toStdString(), c.shape)
            << c.name;

    // In rich text the space takes the tab's attributes; the runs keep theirs.
    platform::AttributedString text = platform::AttributedString::fromRuns(
        QStringLiteral("ab\tcd"),
        {{2, {{QStringLiteral("k"), 1}}}, {1, {{QStringLiteral("k"), 3}}}, {2, {{QStringLiteral("k"), 2}}}});
    // The runs here are ab with k=1, the tab with k=3 and cd with k=2. The whole text is one line,
    // so one item results.
    const QNNodeList items = QNTreeDataConverter::itemsWithString(QVariant::fromValue(text));
    ASSERT_EQ(items.size(), 1u);
    const auto title = items[0]->dataForKey(QStringLiteral("title")).value<platform::AttributedString>();
    // In ab cd, index 1 is b (k=1), index 2 is the space that replaced the tab (k=3), and index 3
    // is c (k=2).
    EXPECT_EQ(title.string(), "ab cd");
    EXPECT_EQ(title.attributesAtIndex(1).value(QStringLiteral("k")), 1);
    EXPECT_EQ(title.attributesAtIndex(2).value(QStringLiteral("k")), 3);
    EXPECT_EQ(title.attributesAtIndex(3).value(QStringLiteral("k")), 2);
}

TEST(TextImport, NewItemsStandAlone)
{
    // A tabbed second line gives one top-level item with one child.
    const QNNodeList items = QNTreeDataConverter::itemsWithString(QStringLiteral("A\n\tB"));
    ASSERT_EQ(items.size(), 1u);
    // The item has no parent and only a title key, its child points back at it, and no runtime
    // attributes are set.
    EXPECT_EQ(items[0]->parent(), nullptr);
    EXPECT_EQ(items[0]->data().keys(), QStringList{"title"});
    EXPECT_EQ(items[0]->childAtIndex(0)->parent(), items[0]);
    EXPECT_TRUE(items[0]->runtimeAttributes().isEmpty());
}

TEST(TextImport, AttributedTextKeepsItsAttributes)
{
    const platform::AttributedString::Attributes bold = {{QStringLiteral("custom"), 1}};
    platform::AttributedString text(QStringLiteral("A\n\tB"));
    // The custom attribute covers only index 3, the B of the second line;
    // OriginalFontAttributeName spans all four characters.
    text.addAttributes(bold, platform::Range(3, 1));
    text.addAttribute(platform::OriginalFontAttributeName, 7, platform::Range(0, 4));
    const QNNodeList items = QNTreeDataConverter::itemsWithString(QVariant::fromValue(text));
    ASSERT_EQ(items.size(), 1u);
    ASSERT_EQ(items[0]->countChildren(), 1u);
    const QVariant title = items[0]->childAtIndex(0)->dataForKey(QStringLiteral("title"));
    ASSERT_TRUE(QNNode::isAttributedStringValue(title));
    const auto b = title.value<platform::AttributedString>();
    EXPECT_EQ(b.string(), "B");
    EXPECT_EQ(b.attributesAtIndex(0).value(QStringLiteral("custom")), 1);
    // The child keeps custom at its single character but loses OriginalFontAttributeName, though
    // that attribute covered the same character in the source.
    EXPECT_FALSE(b.attributesAtIndex(0).contains(platform::OriginalFontAttributeName));
}

TEST(TextImport, RemovingCharactersKeepsTheRest)
{
    // The tab and the \x01 control go. The character outside the Basic Multilingual Plane keeps
    // both of its UTF-16 units.
    EXPECT_EQ(QNTreeDataConverter::stringRemoveCharactersFromSet(QStringLiteral("a\tb\x01" "c\U0001F600"),
                                                                 QNTreeDataConverter::isRemovedImportCharacter),
              QStringLiteral("abc\U0001F600"));
    EXPECT_EQ(QNTreeDataConverter::stringRemoveCharactersFromSet(QStringLiteral("\U0001F3F4\U000E0067\U000E007F\u200b"),
                                                                 QNTreeDataConverter::isRemovedImportCharacter),
              QStringLiteral("\U0001F3F4\U000E0067\U000E007F"));
    platform::AttributedString s = platform::AttributedString::fromRuns(
        QStringLiteral("ab\tcd"), {{2, {{QStringLiteral("k"), 1}}}, {3, {{QStringLiteral("k"), 2}}}});
    // The runs are ab with k=1, then the tab plus cd with k=2. Once the tab is removed, c moves to
    // index 2 and keeps k=2.
    const platform::AttributedString r =
        QNTreeDataConverter::attributedStringRemoveCharactersFromSet(s, QNTreeDataConverter::isRemovedImportCharacter);
    EXPECT_EQ(r.string(), "abcd");
    EXPECT_EQ(r.attributesAtIndex(1).value(QStringLiteral("k")), 1);
    EXPECT_EQ(r.attributesAtIndex(2).value(QStringLiteral("k")), 2);
}

TEST(TextImport, TextLayoutReadsBack)
{
    const QNNodeRef root = buildRoot({item("A", {item("B", {item("C")}), item("D")}), item("E", {item("F")})});
    // Type 2 is the tab-indented layout; parsing it back must rebuild the same tree, so writer and
    // reader agree on depth.
    const QString text = QNTreeDataConverter::stringWithTreeOfItemsByType(root->children(), 2);
    EXPECT_EQ(shape(QNTreeDataConverter::itemsWithString(text)), "A{B{C},D},E{F}");
}

// Making the item of a title of many runs (an imported page of rich text) is long work: it
// tells as it advances, as the reading before it does.
TEST(TextImport, MakingItemsOfATitleOfManyRunsTellsAsItAdvances)
{
    // A large generated RTF document; read returns an optional attributed string, empty on
    // failure.
    const QByteArray rtf = lovotest::boldAndPlainRtf(100000);
    const auto text = platform::RTFReader::read(rtf);
    ASSERT_TRUE(text.has_value());
    int told = 0;
    // Every step heard: the bound between words is a second otherwise.
    platform::setWorkListener([&told] { ++told; }, 0);
    const QNNodeList items = QNTreeDataConverter::itemsWithString(QVariant::fromValue(*text));
    // The listener is cleared before the assertions, so a failing check cannot leave it holding a
    // reference to the local counter.
    platform::setWorkListener({});
    ASSERT_EQ(items.size(), 1u);
    // Making one item from the long title must report progress at least ten times.
    EXPECT_GE(told, 10) << "making the item did not tell that it goes on";
}
