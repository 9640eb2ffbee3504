/*
 * Checks the plain and attributed text layouts QNTreeDataConverter writes for an outline, chosen
 * by a type number, and the search text QNMetadata joins from titles and notes. The sample outline
 * carries notes and hand-set number labels, and the tables give the exact string for each type;
 * the attributed form must carry the same characters. Further tests cover tiny outlines, lists of
 * items, null input, a scanner built without its type, the scanner's seed, an outline far deeper
 * than the call stack, label colours and fonts in attributed output, and labels computed by the
 * numbering controller.
 */
#include "TextOutlineSupport.h"

#include "model/QNExceptionController.h"
#include "model/QNTreeDataConverter.h"
#include "model/QNTreeScanner.h"
#include "model/QNTreeRuntimeAttributesController.h"
#include "platform/graphics/Color.h"
#include "platform/text/Font.h"

#include <gtest/gtest.h>

using namespace lovotest;

namespace {

// The runtime attribute key the layouts read an item's number label from. These tests set it by
// hand, except NumberLabelsFromTheNumbering, where the controller computes it.
const QString NumberLabelKey = QStringLiteral("WLRuntimeAttributeNumberLabel");

// A with the note "alpha\nbeta", its child B without a note, B's child C with the
// note "gamma"; number labels 1, 1.1, 1.1.1.
QNNodeRef sampleOutline()
{
    // B has no note, so the layouts must handle an item with only a title between two that have
    // notes.
    QNNodeRef a = build(withNote(item("A", {item("B", {withNote(item("C"), "gamma")})}), "alpha\nbeta"));
    QNNodeRef b = a->childAtIndex(0);
    QNNodeRef c = b->childAtIndex(0);
    // Labels are stored directly as runtime attributes, not computed by the numbering.
    a->setRuntimeAttributeValueForKey(QStringLiteral("1"), NumberLabelKey);
    b->setRuntimeAttributeValueForKey(QStringLiteral("1.1"), NumberLabelKey);
    c->setRuntimeAttributeValueForKey(QStringLiteral("1.1.1"), NumberLabelKey);
    return a;
}

} // namespace

TEST(TextLayouts, EveryLayoutOfTheSampleOutline)
{
    struct Case {
        std::uint64_t type;
        const char *text;
    };
    // Going by the expected strings: bit 1 puts the number label before the title, bit 2 indents
    // with tabs instead of separating with empty lines, and bit 4 writes only notes and overrides
    // bit 2. Higher bits change nothing. Flat output ends with one line break, indented output
    // with none. In notes-only output, B, which has no note, is left out entirely, and with labels
    // each note is preceded by its label on a line of its own.
    const Case cases[] = {
        {0, "A\n\nalpha\nbeta\n\nB\n\nC\n\ngamma\n"},
        {1, "1 A\n\nalpha\nbeta\n\n1.1 B\n\n1.1.1 C\n\ngamma\n"},
        {2, "A\n\talpha\n\tbeta\n\tB\n\t\tC\n\t\t\tgamma"},
        {3, "1 A\n\talpha\n\tbeta\n\t1.1 B\n\t\t1.1.1 C\n\t\t\tgamma"},
        {4, "alpha\nbeta\n\ngamma\n"},
        {5, "1\nalpha\nbeta\n\n1.1.1\ngamma\n"},
        {6, "alpha\nbeta\n\ngamma\n"},  // notes only wins over indent
        {7, "1\nalpha\nbeta\n\n1.1.1\ngamma\n"},
        {8 | 2, "A\n\talpha\n\tbeta\n\tB\n\t\tC\n\t\t\tgamma"}, // other bits are ignored
        {16 | 1, "1 A\n\nalpha\nbeta\n\n1.1 B\n\n1.1.1 C\n\ngamma\n"},
    };
    const QNNodeRef a = sampleOutline();
    for (const Case &c : cases) {
        // Each type is a 64-bit value; the type is also printed when a row fails.
        EXPECT_EQ(QNTreeDataConverter::stringWithTreeOfItemByType(a, c.type), QString::fromUtf8(c.text)) << c.type;
        // The attributed output carries the same characters.
        EXPECT_EQ(QNTreeDataConverter::attributedStringWithTreeOfItemByType(a, c.type).string(),
                  QString::fromUtf8(c.text))
            << c.type;
    }
}

TEST(TextLayouts, MetadataJoinsTitlesAndNotesWithSpaces)
{
    // Titles and notes are joined by single spaces in depth-first order, while a note keeps its
    // inner line break. A null item gives a null result.
    EXPECT_EQ(QNMetadata::metadataStringWithTreeOfItem(sampleOutline()).toString(), "A alpha\nbeta B C gamma");
    EXPECT_TRUE(QNMetadata::metadataStringWithTreeOfItem(nullptr).isNull());
    EXPECT_EQ(QNMetadata::metadataStringWithTreeOfItem(build(item("x"))).toString(), "x");
}

TEST(TextLayouts, SmallOutlines)
{
    struct Case {
        const char *name;
        ItemShape outline;
        std::uint64_t type;
        const char *text;
    };
    // In flat layout a lone leaf still ends with a line break; indented, it does not; with notes
    // only, a leaf without a note writes nothing. An empty note is dropped in flat layout, written
    // as an indented empty line, or written as a bare break with notes only. Note and title lines
    // split on \r\n or \n, each line takes the item's depth, and an empty note line keeps its
    // tabs. The note's trailing break adds no line.
    const Case cases[] = {
        {"leaf alone, flat", item("L"), 0, "L\n"},
        {"leaf alone, indented", item("L"), 2, "L"},
        {"leaf without note, notes only", item("L"), 4, ""},
        {"empty titles keep their separators", item("", {item("X"), item(""), item("Y")}), 0, "\nX\n\n\nY\n"},
        {"empty note is written only when indented", withNote(item("T"), ""), 0, "T\n"},
        {"empty note, indented", withNote(item("T"), ""), 2, "T\n\t"},
        {"empty note, notes only", withNote(item("T"), ""), 4, "\n"},
        {"note lines keep their depth", item("R", {withNote(item("S"), "n1\r\nn2\n\nn4\n")}), 2,
         "R\n\tS\n\t\tn1\n\t\tn2\n\t\t\n\t\tn4"},
        {"multi-line title is indented too", item("R", {item("t1\nt2")}), 2, "R\n\tt1\n\tt2"},
        {"siblings after a deep branch", item("R", {item("A", {item("B", {item("C")})}), item("D")}), 2,
         "R\n\tA\n\t\tB\n\t\t\tC\n\tD"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QNTreeDataConverter::stringWithTreeOfItemByType(build(c.outline), c.type), QString::fromUtf8(c.text))
            << c.name;
}

TEST(TextLayouts, ItemsWithoutNumberLabelGetNone)
{
    // With no number label attribute, layouts 1 and 3 write plain titles with no leading space.
    const QNNodeRef root = build(item("R", {item("S")}));
    EXPECT_EQ(QNTreeDataConverter::stringWithTreeOfItemByType(root, 1), "R\n\nS\n");
    EXPECT_EQ(QNTreeDataConverter::stringWithTreeOfItemByType(root, 3), "R\n\tS");
}

TEST(TextLayouts, ListsAreJoinedByLineBreaks)
{
    const QNNodeRef a = build(item("A", {item("A1")}));
    const QNNodeRef b = build(item("B"));
    // An empty list gives an empty result in both forms. Items are joined by one line break in
    // every layout: in flat form, A\n\nA1\n plus \n plus B\n gives the expected string.
    EXPECT_EQ(QNTreeDataConverter::stringWithTreeOfItemsByType({}, 2), "");
    EXPECT_TRUE(QNTreeDataConverter::attributedStringWithTreeOfItemsByType({}, 2).isEmpty());
    EXPECT_EQ(QNTreeDataConverter::stringWithTreeOfItemsByType({a}, 2), "A\n\tA1");
    EXPECT_EQ(QNTreeDataConverter::stringWithTreeOfItemsByType({a, b}, 2), "A\n\tA1\nB");
    EXPECT_EQ(QNTreeDataConverter::stringWithTreeOfItemsByType({a, b}, 0), "A\n\nA1\n\nB\n");
    EXPECT_EQ(QNTreeDataConverter::attributedStringWithTreeOfItemsByType({a, b}, 2).string(), "A\n\tA1\nB");
}

TEST(TextLayouts, NoItemGivesNone)
{
    // A null item gives a null string from both entry points, and the scanner reports failure on a
    // null target.
    EXPECT_TRUE(QNTreeDataConverter::stringWithTreeOfItemByTypeWithAttributedString(nullptr, 2, false).isNull());
    EXPECT_TRUE(QNTreeDataConverter::stringWithTreeOfItemByType(nullptr, 2).isNull());
    QNTreeScannerForIndentedString scanner(2);
    EXPECT_FALSE(scanner.processWithTarget(nullptr));
}

TEST(TextLayouts, StringScannersNeedTheirType)
{
    // A flat-string scanner built without a type must throw a QNException naming the initializer
    // to use; reaching FAIL means nothing was thrown.
    try {
        QNTreeScannerForFlatString scanner;
        FAIL() << "made a scanner without type";
    } catch (const QNException &e) {
        EXPECT_EQ(e.reason(), "use initWithType:");
    }
}

TEST(TextLayouts, TheSeedFollowsTheWantedKind)
{
    QNTreeScannerForFlatString scanner(0);
    // The seed is a pointer owned by the scanner; this test compares it by identity.
    QNTreeScannerSeed *plain = scanner.seed();
    EXPECT_FALSE(plain->isAttributed());
    scanner.setAcceptAttributedString(false);
    // Turning attributed output off while it is already off keeps the same seed object.
    EXPECT_EQ(scanner.seed(), plain);
    scanner.setAcceptAttributedString(true);
    // Turning it on swaps in an attributed seed, which starts with no label colours.
    EXPECT_TRUE(scanner.seed()->isAttributed());
    EXPECT_TRUE(scanner.seed()->labelColors().isEmpty());
}

// The walk keeps no recursion: an outline far deeper than any call stack allows.
TEST(TextLayouts, DeepOutlinesDoNotDeepenTheStack)
{
    // 100000 levels, each with a one-digit title from i % 10.
    const int depth = 100000;
    QNNodeRef top = QNNode::create();
    top->setDataForKey(QStringLiteral("0"), QStringLiteral("title"));
    QNNodeRef last = top;
    for (int i = 1; i < depth; ++i) {
        QNNodeRef next = QNNode::create();
        next->setDataForKey(QString::number(i % 10), QStringLiteral("title"));
        last->addChild(next);
        last = next;
    }
    const QString metadata = QNMetadata::metadataStringWithTreeOfItem(top).toString();
    // 100000 digits joined by 99999 spaces give 2 * depth - 1 characters. The last two titles are
    // 99998 % 10 = 8 and 99999 % 10 = 9.
    EXPECT_EQ(metadata.size(), 2 * depth - 1);
    EXPECT_TRUE(metadata.endsWith(u"8 9"));
    const QString flat = QNTreeDataConverter::stringWithTreeOfItemByType(top, 0);
    // Flat layout writes a line break after each title and an empty line between titles, so 100000
    // titles give 199999 breaks.
    EXPECT_EQ(flat.count(u'\n'), 2 * depth - 1);
    // Take the chain apart from the bottom, so no destructor recurses.
    while (QNNodeRef parent = last->parent()) {
        // By now last has no children, so dropping it destroys a single node, and the chain
        // shrinks from the bottom.
        last->removeFromParent();
        last = parent;
    }
}

TEST(TextLayouts, AttributedTitlesTakeTheirLabelColour)
{
    // Per the expectations, label 3 takes colors[2], so the list is indexed by label value minus
    // one.
    const QVariantList colors = {
        QVariant::fromValue(platform::Color::colorWithCalibratedRed(1, 0, 0)),
        QVariant::fromValue(platform::Color::colorWithCalibratedRed(0, 1, 0)),
        QVariant::fromValue(platform::Color::colorWithCalibratedRed(0, 0, 1)),
    };
    const platform::AttributedString stored(QStringLiteral("R"), {{QStringLiteral("mine"), 1}});
    QNNodeRef root = build(item("P", {item("L3"), item("N"), item("R")}));
    // L3 and R both carry label 3, and R's title is an attributed string with its own attribute. N
    // has only a number label.
    root->childAtIndex(0)->setDataForKey(3, QStringLiteral("label"));
    root->childAtIndex(2)->setDataForKey(3, QStringLiteral("label"));
    root->childAtIndex(2)->setDataForKey(QVariant::fromValue(stored), QStringLiteral("title"));
    root->childAtIndex(1)->setRuntimeAttributeValueForKey(QStringLiteral("1.2"), NumberLabelKey);

    const auto colorAt = [](const platform::AttributedString &s, qsizetype i) {
        return s.attributesAtIndex(i).value(platform::ForegroundColorAttributeName);
    };
    const platform::AttributedString text =
        QNTreeDataConverter::stringWithTreeOfItemByTypeWithAttributedStringLabelColors(root, 3, true, colors)
            .value<platform::AttributedString>();
    // Index 3 is the L of L3, 7 the first character of the label 1.2, 10 the space after it, 11
    // the N, and 14 the R.
    ASSERT_EQ(text.string(), "P\n\tL3\n\t1.2 N\n\tR");
    const QVariant titleColor = colorAt(text, 0);
    EXPECT_EQ(colorAt(text, 3), colors[2]);                   // L3: label 3
    EXPECT_EQ(colorAt(text, 11), titleColor);                 // N: no label
    EXPECT_EQ(text.attributesAtIndex(10), QNTreeScannerSeedForAttributedString::numberLabelAttributes());
    EXPECT_EQ(text.attributesAtIndex(14).value("mine"), 1);   // R: attributed title kept
    // R's stored attributes are kept as they are, and no label colour is added on top, even with
    // label 3.
    EXPECT_FALSE(text.attributesAtIndex(14).contains(platform::ForegroundColorAttributeName));
    // The default title colour differs from the label-3 colour, so the check at index 3 can fail.
    EXPECT_NE(titleColor, colors[2]);
    // The number label has its own small font; the space after it follows it.
    const auto labelFont = text.attributesAtIndex(7).value(platform::FontAttributeName).value<platform::Font>();
    EXPECT_EQ(labelFont.pointSize(), 10);
    EXPECT_EQ(text.attributesAtIndex(7), QNTreeScannerSeedForAttributedString::numberLabelAttributes());
    // Titles use 13 points, against the label's 10.
    EXPECT_EQ(text.attributesAtIndex(11).value(platform::FontAttributeName).value<platform::Font>().pointSize(), 13);

    // Without label colours every plain title has the title colour.
    const platform::AttributedString plain =
        QNTreeDataConverter::attributedStringWithTreeOfItemByType(root, 2);
    // The plain attributed form takes no colour list, so even L3 gets the default title colour.
    EXPECT_EQ(colorAt(plain, 3), titleColor);
    // The list form passes the colours on.
    EXPECT_EQ(colorAt(QNTreeDataConverter::attributedStringWithTreeOfItemsByTypeLabelColors({root}, 2, colors), 3),
              colors[2]);
}

// Labels as the numbering computes them, not set by hand.
TEST(TextLayouts, NumberLabelsFromTheNumbering)
{
    const QNNodeRef root = buildRoot({item("A", {item("B"), item("C", {item("D")})}), item("E")});
    // The controller computes labels over the whole tree once a format is set;
    // buildRuntimeNumberLabel must run before writing.
    QNTreeRuntimeAttributesController controller(root);
    auto format = QNNumberLabelFormat::initWithNumberType(QNNumberLabelFormat::ArabicNumeralType);
    format->setSeparator(QStringLiteral("."));
    controller.setNumberLabelFormat(format);
    controller.buildRuntimeNumberLabel();
    // With separator . the labels run 1, 1.1, 1.2, 1.2.1 and 2 in depth-first order.
    EXPECT_EQ(QNTreeDataConverter::stringWithTreeOfItemsByType(root->children(), 3),
              "1 A\n\t1.1 B\n\t1.2 C\n\t\t1.2.1 D\n2 E");
}
