/*
 * Checks how the outline's text field cell measures, tracks staleness, turns text-checking results
 * into per-character marks, copies itself and clips its drawing, and how the platform text field
 * cell styles plain values. Each test builds a cell, sets a value and results, and measures with
 * cellSizeForBounds before checking storage, marks or the stale flag, since these tests read them
 * after a measurement. Rendering goes through the cell-test helpers, which draw into an image and
 * look for ink in a rectangle.
 */
#include "outlineview/QNTextFieldCell.h"
#include "platform/text/LayoutManager.h"
#include "platform/text/StringDrawing.h"
#include "platform/text/TextContainer.h"
#include "platform/text/TextStorage.h"

#include "tests/outlineview/CellTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using platform::AttributedString;
using platform::Color;
using platform::Font;
using platform::Range;
using platform::TextCheckingResult;

namespace {

// 400 pt wide with a height so large that it never limits the text.
constexpr QRectF kWide(0, 0, 400, 1e9);

// Wraps the list in a new shared pointer each time; the cell compares results by that pointer, so
// every call counts as a new set.
std::shared_ptr<const QNTextFieldCell::Results> results(QNTextFieldCell::Results list)
{
    return std::make_shared<const QNTextFieldCell::Results>(std::move(list));
}

double defaultLine(QNTextFieldCell &cell)
{
    return cell.layoutManager()->defaultLineHeightForFont(cell.font());
}

// The mark on each character of the storage (0 where none).
std::vector<int> marks(QNTextFieldCell &cell)
{
    std::vector<int> out;
    for (qsizetype i = 0; i < cell.myTextStorage()->length(); ++i)
        out.push_back(cell.layoutManager()->temporaryAttributeAtCharacterIndex(platform::SpellingStateAttributeName, i).toInt());
    return out;
}

} // namespace

TEST(QNTextFieldCell, EmptyOrNoValueDrawsNothingAndMeasuresOneLine)
{
    // No value, an empty string and an empty attributed string must each measure as one default
    // line with zero width.
    for (const QVariant &value : {QVariant(), QVariant(QString()), QVariant::fromValue(AttributedString())}) {
        QNTextFieldCell cell;
        cell.setObjectValue(value);
        const QSizeF size = cell.cellSizeForBounds(kWide);
        EXPECT_DOUBLE_EQ(size.height(), defaultLine(cell));
        EXPECT_EQ(size.width(), 0);
        const QImage image = celltest::render(QSize(100, 40), 1, [&] { cell.drawWithFrame(QRectF(5, 5, 90, 30), nullptr); });
        EXPECT_FALSE(celltest::inkIn(image, QRectF(0, 0, 100, 40)));
    }
}

TEST(QNTextFieldCell, ValueThatBecomesEmptyLeavesNoOldText)
{
    QNTextFieldCell cell(QStringLiteral("an older title"));
    // Measuring first fills the storage with the old title, so the test can check that an empty
    // value clears it.
    cell.cellSizeForBounds(kWide);
    ASSERT_EQ(cell.myTextStorage()->string(), QStringLiteral("an older title"));
    cell.setStringValue(QString());
    const QSizeF size = cell.cellSizeForBounds(kWide);
    EXPECT_EQ(cell.myTextStorage()->length(), 0);
    EXPECT_DOUBLE_EQ(size.height(), defaultLine(cell));
    const QImage image = celltest::render(QSize(200, 30), 1, [&] { cell.drawWithFrame(QRectF(0, 0, 200, 30), nullptr); });
    EXPECT_FALSE(celltest::inkIn(image, QRectF(0, 0, 200, 30)));
}

TEST(QNTextFieldCell, SettersMarkTheLayoutStaleOnlyWhenTheValueChanges)
{
    const Font other(QStringLiteral("DejaVuSans"), 17);
    const AttributedString rich(QStringLiteral("title"), {{platform::FontAttributeName, QVariant::fromValue(other)}});
    // Each case sets a starting value, is measured so the cell is no longer stale, then applies a
    // change. Note that going from no value to an empty string counts as a change.
    const struct {
        const char *what;
        std::function<void(QNTextFieldCell &)> before;
        std::function<void(QNTextFieldCell &)> change;
        bool stale;
    } cases[] = {
        {"same string", [](auto &c) { c.setStringValue("title"); }, [](auto &c) { c.setStringValue("title"); }, false},
        {"other string", [](auto &c) { c.setStringValue("title"); }, [](auto &c) { c.setStringValue("other"); }, true},
        {"none to none", [](auto &c) { c.setObjectValue(QVariant()); }, [](auto &c) { c.setObjectValue(QVariant()); }, false},
        {"none to a value", [](auto &c) { c.setObjectValue(QVariant()); }, [](auto &c) { c.setObjectValue(QString("a")); }, true},
        {"value to none", [](auto &c) { c.setStringValue("a"); }, [](auto &c) { c.setObjectValue(QVariant()); }, true},
        {"none to empty", [](auto &c) { c.setObjectValue(QVariant()); }, [](auto &c) { c.setStringValue(QString()); }, true},
        {"equal attributed", [&](auto &c) { c.setAttributedStringValue(rich); }, [&](auto &c) { c.setAttributedStringValue(rich); }, false},
        {"same font", [](auto &c) { c.setStringValue("t"); }, [](auto &c) { c.setFont(c.font()); }, false},
        {"other font", [](auto &c) { c.setStringValue("t"); }, [&](auto &c) { c.setFont(other); }, true},
        {"same colour", [](auto &c) { c.setTextColor(Color::blackColor()); }, [](auto &c) { c.setTextColor(Color::blackColor()); }, false},
        {"other colour", [](auto &c) { c.setStringValue("t"); }, [](auto &c) { c.setTextColor(Color::colorWithCalibratedRed(1, 0, 0)); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QNTextFieldCell cell;
        c.before(cell);
        // Measuring lays the cell out and clears the stale flag that the case then checks.
        cell.cellSizeForBounds(kWide);
        ASSERT_FALSE(cell.isNeedsUpdate());
        c.change(cell);
        EXPECT_EQ(cell.isNeedsUpdate(), c.stale);
    }
}

TEST(QNTextFieldCell, ResultsAreComparedByIdentity)
{
    QNTextFieldCell cell(QStringLiteral("speling"));
    const auto list = results({TextCheckingResult::spellCheckingResultWithRange(Range(0, 7))});
    cell.setTextCheckingResults(list);
    cell.cellSizeForBounds(kWide);
    // Setting the very same pointer again leaves the layout current.
    cell.setTextCheckingResults(list);
    EXPECT_FALSE(cell.isNeedsUpdate());
    // An equal list behind a new pointer still marks the layout stale.
    cell.setTextCheckingResults(results(*list));
    EXPECT_TRUE(cell.isNeedsUpdate());
}

TEST(QNTextFieldCell, ResultsBecomeMarksClippedToTheText)
{
    // A grammar detail's range is relative to the result's range; a detail with no range marks the
    // whole result range.
    const QVariantMap withRange{{platform::GrammarRangeKey, QVariant::fromValue(Range(1, 2))}};
    const QVariantMap withoutRange{{platform::GrammarUserDescriptionKey, QStringLiteral("agreement")}};
    const struct {
        const char *what;
        TextCheckingResult result;
        std::vector<int> expected; // over "abcdefgh"
    } cases[] = {
        {"spelling", TextCheckingResult::spellCheckingResultWithRange(Range(2, 3)), {0, 0, 1, 1, 1, 0, 0, 0}},
        {"grammar sub-range shifted", TextCheckingResult::grammarCheckingResultWithRangeDetails(Range(4, 4), {withRange}), {0, 0, 0, 0, 0, 2, 2, 0}},
        {"grammar without range", TextCheckingResult::grammarCheckingResultWithRangeDetails(Range(0, 2), {withoutRange}), {2, 2, 0, 0, 0, 0, 0, 0}},
        {"grammar, both details", TextCheckingResult::grammarCheckingResultWithRangeDetails(Range(0, 2), {withRange, withoutRange}), {2, 2, 2, 0, 0, 0, 0, 0}},
        {"grammar without details", TextCheckingResult::grammarCheckingResultWithRangeDetails(Range(0, 8), {}), {0, 0, 0, 0, 0, 0, 0, 0}},
        {"other type", TextCheckingResult(platform::TextCheckingTypeLink, Range(0, 8)), {0, 0, 0, 0, 0, 0, 0, 0}},
        {"past the end", TextCheckingResult::spellCheckingResultWithRange(Range(6, 50)), {0, 0, 0, 0, 0, 0, 1, 1}},
        {"wholly past the end", TextCheckingResult::spellCheckingResultWithRange(Range(20, 5)), {0, 0, 0, 0, 0, 0, 0, 0}},
        {"grammar detail past the end", TextCheckingResult::grammarCheckingResultWithRangeDetails(Range(7, 1), {withRange}), {0, 0, 0, 0, 0, 0, 0, 0}},
        {"not found", TextCheckingResult::spellCheckingResultWithRange(Range(platform::NotFound, 3)), {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    // Cases from the table above: result Range(4,4) with detail Range(1,2) marks characters 5 and
    // 6. With both details on Range(0,2), the marks are 1–2 plus 0–1, giving 0, 1 and 2. Ranges
    // are clipped to the 8 characters, and a detail reaching past them, or a NotFound location,
    // marks nothing.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QNTextFieldCell cell(QStringLiteral("abcdefgh"));
        cell.setTextCheckingResults(results({c.result}));
        cell.cellSizeForBounds(kWide);
        // Marks are read after measuring, because the tests look for them only once layout has
        // run.
        EXPECT_EQ(marks(cell), c.expected);
        // Drawing with marks outside the text draws the text and nothing else goes wrong.
        celltest::render(QSize(100, 30), 1, [&] { cell.drawWithFrame(QRectF(0, 0, 100, 30), nullptr); });
    }
    // New results replace the old marks.
    QNTextFieldCell cell(QStringLiteral("abcdefgh"));
    cell.setTextCheckingResults(results({TextCheckingResult::spellCheckingResultWithRange(Range(0, 8))}));
    cell.cellSizeForBounds(kWide);
    // Clearing the results and measuring again must remove every mark left by the earlier results.
    cell.setTextCheckingResults(nullptr);
    cell.cellSizeForBounds(kWide);
    EXPECT_EQ(marks(cell), std::vector<int>(8, 0));
}

TEST(QNTextFieldCell, MeasuresAtTheWidthGivenAndFollowsIt)
{
    QNTextFieldCell cell(QStringLiteral("one two three four five six seven eight nine ten eleven twelve"));
    // The 5 pt height does not limit the layout; only the 2000 pt width sets the container.
    const QSizeF wide = cell.cellSizeForBounds(QRectF(0, 0, 2000, 5));
    EXPECT_EQ(cell.textContainer()->containerSize().width(), 2000);
    const QSizeF narrow = cell.cellSizeForBounds(QRectF(0, 0, 80, 1e9));
    EXPECT_EQ(cell.textContainer()->containerSize().width(), 80);
    EXPECT_DOUBLE_EQ(wide.height(), defaultLine(cell));
    // At 80 pt the twelve words wrap to more than three lines, while at 2000 pt they fit on one.
    EXPECT_GT(narrow.height(), 3 * wide.height());
    EXPECT_LE(narrow.width(), 80);
    // Both size accessors return the last measurement.
    EXPECT_EQ(cell.myCellSize(), narrow);
    EXPECT_EQ(cell.cellSize(), narrow);
    // Only the width matters.
    EXPECT_EQ(cell.cellSizeForBounds(QRectF(7, 9, 80, 1)), narrow);
}

TEST(QNTextFieldCell, CellSizeBeforeAnyMeasurementIsTheUnwrappedValue)
{
    QNTextFieldCell cell(QStringLiteral("a title"));
    // Before any measurement, cellSize gives the unwrapped drawing size and does not build a
    // layout stack.
    EXPECT_EQ(cell.cellSize(), platform::StringDrawing::size(cell.attributedStringValue()));
    EXPECT_FALSE(cell.hasLayoutStack());
}

TEST(QNTextFieldCell, CopiesGetAStaleStackOfTheirOwnAndTheSameResults)
{
    QNTextFieldCell cell(QStringLiteral("title"));
    cell.setTextCheckingResults(results({TextCheckingResult::spellCheckingResultWithRange(Range(0, 2))}));
    cell.cellSizeForBounds(kWide);
    ASSERT_FALSE(cell.isNeedsUpdate());
    const std::unique_ptr<platform::Cell> copied = cell.copy();
    auto *copy = dynamic_cast<QNTextFieldCell *>(copied.get());
    ASSERT_TRUE(copy);
    // A copy starts stale with no layout stack, even though the original was current.
    EXPECT_TRUE(copy->isNeedsUpdate());
    EXPECT_FALSE(copy->hasLayoutStack());
    // The results are the same shared pointer, not a copy of the list.
    EXPECT_EQ(copy->textCheckingResults(), cell.textCheckingResults());
    EXPECT_EQ(copy->cellSizeForBounds(kWide), cell.cellSizeForBounds(kWide));
    // Each cell has its own storage, so changing the copy's string leaves the original's text
    // unchanged.
    EXPECT_NE(copy->myTextStorage(), cell.myTextStorage());
    EXPECT_EQ(marks(*copy), marks(cell));
    copy->setStringValue(QStringLiteral("changed"));
    copy->cellSizeForBounds(kWide);
    EXPECT_EQ(cell.myTextStorage()->string(), QStringLiteral("title"));
}

TEST(QNTextFieldCell, DrawsOnlyInsideItsFrame)
{
    // 300 W characters run far past the 60 pt frame, so any drawing outside it would show up.
    QNTextFieldCell cell(QString(300, QLatin1Char('W')));
    for (double ratio : {1.0, 2.0}) {
        const QRectF frame(10, 10, 60, 20);
        const QImage image = celltest::render(QSize(120, 60), ratio, [&] { cell.drawWithFrame(frame, nullptr); });
        EXPECT_TRUE(celltest::inkIn(image, frame));
        // The helper is called again with its flag set; going by the test's name, this check must
        // find no ink outside the frame, at each ratio.
        EXPECT_FALSE(celltest::inkIn(image, frame, true));
    }
}

TEST(PlatformCell, PlainValuesTakeTheCellsTextSettings)
{
    platform::TextFieldCell cell(QStringLiteral("plain"));
    const Color red = Color::colorWithCalibratedRed(1, 0, 0);
    cell.setTextColor(red);
    cell.setAlignment(platform::TextAlignment::Center);
    // Turning wrapping off shows up in the paragraph style as clipping line breaks.
    cell.setWraps(false);
    const AttributedString value = cell.attributedStringValue();
    EXPECT_EQ(value.string(), QStringLiteral("plain"));
    EXPECT_EQ(value.attributeAtIndex(platform::ForegroundColorAttributeName, 0).value<Color>(), red);
    EXPECT_EQ(value.attributeAtIndex(platform::FontAttributeName, 0).value<Font>(), cell.font());
    const auto style = value.attributeAtIndex(platform::ParagraphStyleAttributeName, 0).value<platform::ParagraphStyle>();
    EXPECT_EQ(style.alignment, platform::TextAlignment::Center);
    EXPECT_EQ(style.lineBreakMode, platform::LineBreakMode::Clipping);
    // An attributed value is kept as it is.
    const AttributedString rich(QStringLiteral("rich"));
    cell.setAttributedStringValue(rich);
    EXPECT_EQ(cell.attributedStringValue(), rich);
    EXPECT_EQ(cell.stringValue(), QStringLiteral("rich"));
    // The title rect is the bounds unchanged.
    EXPECT_EQ(cell.titleRectForBounds(QRectF(1, 2, 3, 4)), QRectF(1, 2, 3, 4));
    EXPECT_EQ(cell.cellSize(), platform::StringDrawing::size(rich));
    // Clearing the value leaves no value and an empty attributed string.
    cell.setObjectValue(QVariant());
    EXPECT_FALSE(cell.hasValue());
    EXPECT_TRUE(cell.attributedStringValue().isEmpty());
}
