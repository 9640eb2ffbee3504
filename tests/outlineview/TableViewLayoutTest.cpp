/*
 * Checks how QNTableView lays out an outline: its starting fields, its column list and rectangles,
 * the rules for column widths and cell heights, how siblings stack and how a parent gets a filler
 * under its cell, how the frame is sized, and how the layout holds up on empty, random, very deep
 * and very long outlines. Each test builds an Outline from a short text, in which braces hold the
 * children of the item before them. It wraps the outline in a Fixture and calls reloadData. The
 * fixture's script supplies the heights and counts each measurement.
 */
#include "TableViewSupport.h"

#include "model/QNExceptionController.h"
#include "platform/core/DelayedMessages.h"
#include "platform/core/NotificationCenter.h"

#include <gtest/gtest.h>

#include <random>

using namespace tabletest;

namespace {

// Runs body and returns the reason of the platform::Exception it raises. If nothing is raised it
// returns a marker string, so a missing raise shows up as a readable mismatch. Other exception
// types pass through.
QString raisedReason(const std::function<void()> &body)
{
    try {
        body();
    } catch (const platform::Exception &e) {
        return e.reason();
    }
    return QStringLiteral("<nothing raised>");
}

} // namespace

TEST(TableView, StartsWithTheInitialFields)
{
    QNTableView view;
    // 500 is the measuring chunk that a fresh view starts with; the measuring tests trace how it
    // changes after the first two chunks.
    EXPECT_EQ(view.unitNumOfItemsCalcLengthByItems(), 500);
    EXPECT_EQ(view.editedColumn(), -1);
    EXPECT_EQ(view.editedRow(), -1);
    EXPECT_EQ(view.editedIndex(), -1);
    EXPECT_TRUE(view.isNeedsRebuildLengthOfItems());
    EXPECT_FALSE(view.isInBuildArrays());
    EXPECT_FALSE(view.isDoneBuildArrays());
    EXPECT_EQ(view.cellHeight(), 0);
    EXPECT_EQ(view.intercellSpacing(), QSizeF(0, 0));
    EXPECT_EQ(view.backgroundColor(), QColor(Qt::white));
    EXPECT_EQ(view.timeIntervalLastTimeReloadData(), 0);
    EXPECT_TRUE(view.rootRegionRect().isNull());
    EXPECT_EQ(view.progressPanelController(), nullptr);
    // The gap between stacked cells; the first cell of a column also sits this far below the top.
    EXPECT_EQ(QNTableView::spaceHeight(), 5);
    EXPECT_TRUE(view.isPlaceBottomInsetSpace());
}

TEST(TableView, ColumnListAndColumnRectangles)
{
    QNTableView view;
    std::vector<std::shared_ptr<QNTableColumnBase>> columns;
    for (int c = 0; c < 3; ++c) {
        columns.push_back(std::make_shared<QNTableColumnBase>(QVariant(qlonglong(c))));
        columns.back()->setWidth(100 + 10 * c);
        view.addTableColumn(columns.back());
        EXPECT_EQ(columns.back()->tableView(), &view);
    }
    // Adding columns marks the header's cursor rectangles for a reset.
    EXPECT_TRUE(view.isNeedsResetCursorRectOfHeaderView());
    view.setFrameSize(QSizeF(400, 300));
    struct Case {
        std::int64_t column;
        QRectF rect;
    };
    // Each column starts where the ones before it end (0, 100, then 100 + 110 = 210) and spans the
    // frame's height of 300. A column index out of range, past the end or negative, gives a
    // zero-width rectangle at x = 0.
    for (const Case &c : {Case{0, QRectF(0, 0, 100, 300)}, Case{1, QRectF(100, 0, 110, 300)},
                          Case{2, QRectF(210, 0, 120, 300)}, Case{3, QRectF(0, 0, 0, 300)},
                          Case{-1, QRectF(0, 0, 0, 300)}})
        EXPECT_EQ(view.rectOfColumn(c.column), c.rect) << c.column;

    EXPECT_EQ(view.columnWithIdentifier(QVariant(qlonglong(2))), 2);
    EXPECT_EQ(view.columnWithIdentifier(QVariant(qlonglong(7))), QNTableView::NotFound);
    EXPECT_EQ(view.tableColumnWithIdentifier(QVariant(qlonglong(1))), columns[1].get());
    EXPECT_EQ(view.tableColumnWithIdentifier(QVariant(qlonglong(7))), nullptr);

    // Moving column 0 to place 2 shifts the other two left, so the order becomes 1, 2, 0.
    view.moveColumnToColumn(0, 2);
    EXPECT_EQ(view.tableColumns()[2], columns[0]);
    EXPECT_EQ(view.tableColumns()[0], columns[1]);
    view.moveColumnToColumn(5, 0); // out of range: nothing
    EXPECT_EQ(view.numberOfColumns(), 3);

    // Removing a column also detaches it from the view.
    view.removeTableColumn(columns[2].get());
    EXPECT_EQ(view.numberOfColumns(), 2);
    EXPECT_EQ(columns[2]->tableView(), nullptr);
}

TEST(TableView, ColumnWidthIsClampedRoundedUpAndRemeasuresItsColumn)
{
    Outline outline(QStringLiteral("A+{B,C},D"));
    Fixture f(outline);
    f.view->reloadData();
    QNTableColumnBase *second = f.view->tableColumnAtIndex(1);
    second->setMinWidth(50);
    second->setMaxWidth(300);
    struct Case {
        double asked, stored;
        int measured;
    };
    // 120.2 is rounded up to 121, 10 is clamped up to the minimum of 50, and 999 is clamped down
    // to the maximum of 300. Asking for 300 while the width is already 300 changes nothing, so
    // nothing is measured. Each change re-measures the two items of that column, B and C.
    for (const Case &c : {Case{120.2, 121, 2}, Case{10, 50, 2}, Case{999, 300, 2}, Case{300, 300, 0}}) {
        // The counter is reset for each case, so each case counts only its own measurements.
        f.script.measures = 0;
        second->setWidth(c.asked);
        EXPECT_EQ(second->width(), c.stored) << c.asked;
        EXPECT_EQ(f.script.measures, c.measured) << c.asked; // only B and C
    }
    // A width change leaves the item lengths marked for a rebuild.
    EXPECT_TRUE(f.view->isNeedsRebuildLengthOfItems());
}

TEST(TableView, SiblingsStackFiveApartAndAParentGetsAFillerUnderItsCell)
{
    Outline outline(QStringLiteral("P+{C1,C2},Q"));
    Fixture f(outline);
    // Traced: P and C1 start at 5. C2 starts at 5 + 20 + 5 = 30 and ends at 60. P's filler runs
    // from 26 to 61, one point below C2's end, and Q stacks at 61 + 5 = 66.
    f.script.heights = {{"P", 20}, {"C1", 20}, {"C2", 30}, {"Q", 17}};
    f.view->reloadData();
    EXPECT_EQ(f.top("C1"), 5);
    EXPECT_EQ(f.top("C2"), 30);
    // The filler reaches one point below the children, and Q stacks under it.
    EXPECT_EQ(f.top("Q"), 66);
    // P's region: (P's leaf and its filler) paired with its children's region.
    const VYRRegionRect root = f.view->rootRegionRect();
    const VYRRegionRect p = root.child1();
    ASSERT_TRUE(p.hasChildren());
    EXPECT_EQ(p.child1().child1().item(), outline["P"]);
    EXPECT_EQ(p.child1().child1().rect(), QRectF(0, 5, 100, 20));
    EXPECT_EQ(p.child1().child2().rect(), QRectF(0, 26, 100, 35));
    EXPECT_EQ(p.child1().child2().item(), nullptr);
    // The children's region spans C1's top (5) to C2's bottom (60) in the second column, which
    // starts at x = 100.
    EXPECT_EQ(p.child2().rect(), QRectF(100, 5, 100, 55));
    EXPECT_EQ(root.child2().item(), outline["Q"]);
    EXPECT_EQ(root.child2().rect(), QRectF(0, 66, 100, 17));
    // The root spans from 5 to Q's bottom at 83, which is 78 high, across both columns of 100.
    EXPECT_EQ(root.rect(), QRectF(0, 5, 200, 78));
}

TEST(TableView, HeightRuleRoundsUpAndKeepsTheMinimum)
{
    Outline outline(QStringLiteral("A,B,C"));
    Fixture f(outline);
    // With a cell height of 17 as the minimum: 10 becomes 17, 20.2 rounds up to 21, and 0 becomes
    // 17.
    f.script.heights = {{"A", 10}, {"B", 20.2}, {"C", 0}};
    f.view->setCellHeight(17);
    f.view->reloadData();
    EXPECT_EQ(f.view->heightOfItem(outline["A"]), 17);
    EXPECT_EQ(f.view->heightOfItem(outline["B"]), 21);
    EXPECT_EQ(f.view->heightOfItem(outline["C"]), 17);
    // An item that is not in the outline has no stored height and answers 0.
    EXPECT_EQ(f.view->heightOfItem(QNNode::create()), 0);
    // The arguments are (index, column). Index 3 is past the three items, and column 9 does not
    // exist; both raise the same reason.
    EXPECT_EQ(raisedReason([&] { f.view->calcLengthAtIndexColumn(3, 0); }), QStringLiteral("invalid status"));
    EXPECT_EQ(raisedReason([&] { f.view->calcLengthAtIndexColumn(0, 9); }), QStringLiteral("invalid status"));
    // The cell being edited without a field editor.
    f.view->setEditedColumn(0);
    f.view->setEditedRow(1);
    EXPECT_EQ(raisedReason([&] { f.view->calcLengthAtIndexColumn(1, 0); }), QStringLiteral("invalid editor"));
}

TEST(TableView, OneMeasuringCellPerColumnAndPassAndALongTitleMeasuredOnce)
{
    Outline outline(QStringLiteral("A+{B,C},D+{E}"));
    // A title of 2^20 characters; the script keys its per-title counts by the first 32 characters.
    const QString huge(1 << 20, u'x');
    outline["C"]->setDataForKey(huge, QStringLiteral("title"));
    Fixture f(outline);
    f.view->reloadData();
    // Two columns, (A, D) and (B, C, E), give one copied measuring cell each. The five items are
    // measured once each, the long title included.
    EXPECT_EQ(f.script.copies, 2);
    EXPECT_EQ(f.script.measures, 5);
    EXPECT_EQ(f.script.measuresOf.value(huge.left(32)), 1);
}

TEST(TableView, SizeToFitAddsTheBottomInsetAndCoversTheScrollView)
{
    Outline outline(QStringLiteral("A,B"));
    // Third argument: the number of columns; a column is 100 wide unless a fourth argument gives
    // the width.
    Fixture f(outline, Layout::Tree, 2);
    FakeScrollHost host;
    host.content = QSizeF(100, 30);
    f.view->setScrollHost(&host);
    f.view->setCellHeight(17);
    // Setting the cell height also sets the host's line scroll to 1.4 times it.
    EXPECT_DOUBLE_EQ(host.line, 1.4 * 17);
    int notified = 0;
    platform::ObserverHandle observer(
        platform::NotificationCenter::defaultCenter(),
        platform::NotificationCenter::defaultCenter().addObserver(QNTableView::frameDidChangeNotification(),
                                                                  f.view.get(), [&](auto &) { ++notified; }));
    f.view->reloadData();
    // Bottom 44, plus 25.5, rounded up; width: two columns, wider than the content.
    EXPECT_EQ(f.view->frame().size(), QSizeF(200, 70));
    // The frame change posts the notification once.
    EXPECT_EQ(notified, 1);
    // Once the scroll content is larger than the laid-out outline, the frame grows to cover all of
    // it.
    host.content = QSizeF(1200, 800);
    f.view->sizeToFit();
    EXPECT_EQ(f.view->frame().size(), QSizeF(1200, 800));
}

TEST(TableView, AnOutlineEmptiedByDeletionIsOneScreenOfBackground)
{
    Outline outline(QStringLiteral("A+{B,C},D"));
    Fixture f(outline);
    FakeScrollHost host;
    f.view->setScrollHost(&host);
    // A hundred more items make the layout taller than the host's 800.
    for (int i = 0; i < 100; ++i)
        outline.add(outline.root, QStringLiteral("x%1").arg(i));
    f.view->reloadData();
    EXPECT_GT(f.view->frame().height(), 800);
    // Removing every child leaves an outline with no items at all.
    while (outline.root->countChildren() > 0)
        outline.root->removeChild(outline.root->childAtIndex(0));
    f.view->reloadData();
    EXPECT_TRUE(f.view->rootRegionRect().isNull());
    // With nothing laid out, the frame falls back to the host's size.
    EXPECT_EQ(f.view->frame().size(), QSizeF(1200, 800));
    // An empty column has no cells, and asking for the position of a missing cell answers 0.
    EXPECT_EQ(f.view->numberOfIndexesInColumn(0), 0);
    EXPECT_EQ(f.view->positionAtColumnIndex(0, 0), 0);
}

TEST(TableView, LayoutEqualsTheLiteralRecursionOnRandomOutlines)
{
    for (const Layout layout : {Layout::Tree, Layout::List}) {
        // For each seed, grow builds a random outline of at most 150 items with random heights.
        // LiteralLayout then recomputes the layout by plain recursion, and the view must match it
        // region by region and cell by cell.
        for (unsigned seed = 1; seed <= 30; ++seed) {
            Outline outline;
            std::mt19937 random(seed);
            int budget = 150;
            CellScript heights;
            grow(outline, outline.root, 0, random, budget, heights);
            // The column width varies with the seed (81 to 110), so the rectangles differ from run
            // to run.
            Fixture f(outline, layout, 8, 80 + seed);
            f.script.heights = heights.heights;
            f.view->reloadData();
            LiteralLayout literal(*f.view, *f.adapter);
            SCOPED_TRACE(testing::Message() << "seed " << seed << (layout == Layout::Tree ? " tree" : " list"));
            expectSameTree(f.view->rootRegionRect(), literal.tree.root());
            for (const auto &[cell, value] : literal.cells) {
                EXPECT_EQ(f.view->positionAtColumnIndex(cell.first, cell.second), value.first);
                EXPECT_EQ(f.view->heightAtColumnIndex(cell.first, cell.second), value.second);
            }
            // Comparing the counts as well makes sure the view holds no cell that the recursion
            // lacks.
            std::size_t total = 0;
            for (std::uint64_t c = 0; c < f.adapter->numberOfColumns(); ++c)
                total += f.adapter->columnAtIndex(c)->size();
            EXPECT_EQ(literal.cells.size(), total);
        }
    }
}

TEST(TableView, ItemsWithoutHeightsAreLaidOutZeroTall)
{
    // A reload that keeps the stored heights: new items have none.
    Outline outline(QStringLiteral("A,B"));
    Fixture f(outline);
    f.view->reloadData();
    outline.add(outline.root, QStringLiteral("C"));
    // With the rebuild flag off, reloadData keeps the stored heights and measures nothing. The
    // flag is set back afterwards so later reloads measure again.
    f.view->setIsNeedsRebuildLengthOfItems(false);
    f.view->reloadData();
    f.view->setIsNeedsRebuildLengthOfItems(true);
    EXPECT_EQ(f.view->heightOfItem(outline["C"]), 0);
    // C still stacks: A covers 5 to 22, B covers 27 to 44, and C starts at 49 with zero height.
    EXPECT_EQ(f.top("C"), 49);
    EXPECT_EQ(f.view->heightAtColumnIndex(0, 2), 0);
}

TEST(TableView, ALongChainLaysOutWithoutRecursion)
{
    Outline outline;
    QNNodeRef parent = outline.root;
    const int depth = 10000;
    // Each new item becomes the parent of the next, so every level gets its own column. Only the
    // last level is left collapsed.
    for (int i = 0; i < depth; ++i) {
        parent = outline.add(parent, QStringLiteral("c%1").arg(i));
        parent->setIsExpanded(i + 1 < depth);
    }
    Fixture f(outline, Layout::Tree, depth, 10);
    f.view->reloadData();
    EXPECT_EQ(f.adapter->numberOfColumns(), std::uint64_t(depth));
    // Each level's single cell sits at the top of its column.
    EXPECT_EQ(f.view->positionAtColumnIndex(depth - 1, 0), 5);
    EXPECT_EQ(f.view->rootRegionRect().rect(), QRectF(0, 5, 10.0 * depth, 17));
    EXPECT_EQ(f.view->frame().width(), 10.0 * depth);
}

TEST(TableView, PositionsStayExactInAMillionRows)
{
    Outline outline;
    // Items created directly, with no title, are measured at the script's default height.
    for (int i = 0; i < 1000000; ++i) {
        QNNodeRef item = QNNode::create();
        outline.root->addChild(item);
    }
    Fixture f(outline, Layout::List, 1);
    f.script.defaultHeight = 20;
    f.view->reloadData();
    ASSERT_EQ(f.view->numberOfIndexesInColumn(0), 1000000);
    // Item i starts at 5 + 25 i, so 999998 gives 24999955 and 999999 gives 24999980; the bottom is
    // 24999980 + 20 = 25000000. The test checks that these sums stay exact.
    EXPECT_EQ(f.view->positionAtColumnIndex(0, 999998), 24999955.0);
    EXPECT_EQ(f.view->positionAtColumnIndex(0, 999999), 24999980.0);
    EXPECT_EQ(f.view->heightAtColumnIndex(0, 999999), 20.0);
    EXPECT_EQ(f.view->rootRegionRect().rect().bottom(), 25000000.0);
}
