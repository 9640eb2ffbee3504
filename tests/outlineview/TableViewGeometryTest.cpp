/*
 * Checks how a QNTableView maps points and rectangles to columns and cells and back, using fixed
 * column widths and outlines laid out by the test Fixture. Columns are hit-tested from their
 * widths, including ten thousand columns and widths that overflow a double. Cells are hit-tested
 * through the region tree, whose edges are half-open, so a point on a cell's bottom or right edge
 * misses it. Several tests compare the view's answers against plain scans, or against the region
 * tree's top and bottom walks over seeded random outlines and rectangles. The rest cover the
 * nearest-index searches, truncation of cell rectangles, clickedColumn under scrolling, a raise on
 * a stale region tree and a million-row list.
 */
#include "TableViewSupport.h"

#include "platform/core/Exception.h"
#include "platform/ui/Event.h"

#include <gtest/gtest.h>

#include <random>

using namespace tabletest;

namespace {

// The location of an empty Range, as the view returns it when no column or cell is found.
constexpr std::int64_t NF = platform::NotFound;

// Runs body and returns the reason of the platform::Exception it throws, or a marker text when it
// returns normally; any other exception type passes through.
QString raisedReason(const std::function<void()> &body)
{
    try {
        body();
    } catch (const platform::Exception &e) {
        return e.reason();
    }
    return QStringLiteral("<nothing raised>");
}

// Two columns 100 and 150 wide.
struct TwoColumns {
    QNTableView view;
    std::vector<std::shared_ptr<QNTableColumnBase>> columns;
    // Identifiers are the column indexes 0 and 1. The columns span x 0 to 100 and 100 to 250 in a
    // 250 by 300 frame.
    TwoColumns()
    {
        for (double w : {100.0, 150.0}) {
            columns.push_back(std::make_shared<QNTableColumnBase>(QVariant(qlonglong(columns.size()))));
            columns.back()->setWidth(w);
            view.addTableColumn(columns.back());
        }
        view.setFrameSize(QSizeF(250, 300));
    }
};

} // namespace

TEST(TableViewGeometry, ColumnsUnderPointsAndRectangles)
{
    TwoColumns t;
    const struct {
        double x;
        std::int64_t column;
    } points[] = {{-40, 0}, {0, 0}, {99.5, 0}, {100, 1}, {249.9, 1}, {250, -1}, {1e9, -1}};
    for (const auto &p : points)
        EXPECT_EQ(t.view.columnAtPoint(QPointF(p.x, 7)), p.column) << p.x;

    const struct {
        QRectF rect;
        platform::Range range;
        std::vector<std::uint64_t> indexes;
    } rects[] = {
        {{10, 0, 50, 10}, {0, 1}, {0}},
        {{50, 0, 100, 10}, {0, 2}, {0, 1}},
        {{120, 5, 20, 10}, {1, 1}, {1}},
        // The bottom-right corner past the last column: up to the last one,
        // but no index set.
        {{50, 0, 400, 10}, {0, 2}, {}},
        {{260, 0, 10, 10}, {NF, 0}, {}},
    };
    // {50, 0, 100, 10} spans x 50 to 150, so columns 0 and 1; {260, …} lies wholly past 250 and
    // gives no range.
    for (const auto &r : rects) {
        EXPECT_EQ(t.view.columnsInRect(r.rect), r.range) << r.rect.x() << "," << r.rect.width();
        const QNIndexSet set = t.view.columnIndexesInRect(r.rect);
        EXPECT_EQ(std::vector<std::uint64_t>(set.begin(), set.end()), r.indexes) << r.rect.x();
    }

    // A column past the last has a zero-width rectangle and no cells.
    EXPECT_EQ(t.view.rectOfColumn(2), QRectF(0, 0, 0, 300));
    EXPECT_EQ(t.view.indexesInRectInColumn(QRectF(0, 0, 250, 300), 2), platform::Range(NF, 0));
    EXPECT_EQ(t.view.rectOfIndexInColumn(0, 2), QRectF());

    // Edges follow a width change and a removed column.
    t.columns[0]->setWidth(120);
    EXPECT_EQ(t.view.columnAtPoint(QPointF(110, 0)), 0);
    EXPECT_EQ(t.view.rectOfColumn(1).x(), 120);
    EXPECT_EQ(t.view.rectOfColumn(1).width(), 150);
    t.view.removeTableColumn(t.columns[0].get());
    EXPECT_EQ(t.view.rectOfColumn(0).x(), 0);
    EXPECT_EQ(t.view.columnAtPoint(QPointF(150, 0)), -1);

    // A view with no columns finds none.
    QNTableView empty;
    EXPECT_EQ(empty.columnAtPoint(QPointF(0, 0)), -1);
    EXPECT_EQ(empty.columnsInRect(QRectF(0, 0, 10, 10)), platform::Range(NF, 0));
}

TEST(TableViewGeometry, TenThousandColumnsFromPrefixSums)
{
    QNTableView view;
    std::vector<std::shared_ptr<QNTableColumnBase>> columns;
    for (int c = 0; c < 10000; ++c) {
        columns.push_back(std::make_shared<QNTableColumnBase>(QVariant(qlonglong(c))));
        // Widths cycle 100, 101, 102.
        columns.back()->setWidth(100 + c % 3);
        view.addTableColumn(columns.back());
    }
    // The left edge of column 9999 is the sum of the first 9999 widths: 3333 cycles of 303, that
    // is 1,009,899.
    double x = 0;
    for (int c = 0; c < 9999; ++c)
        x += 100 + c % 3;
    EXPECT_EQ(view.rectOfColumn(9999).x(), x);
    // A point on that edge is column 9999, and half a point left of it is column 9998.
    EXPECT_EQ(view.columnAtPoint(QPointF(x, 0)), 9999);
    EXPECT_EQ(view.columnAtPoint(QPointF(x - 0.5, 0)), 9998);
    // Widening column 0 by 100 moves the last edge by 100.
    columns[0]->setWidth(200);
    EXPECT_EQ(view.rectOfColumn(9999).x(), x + 100);
    // Widths too large to add up keep the edges finite.
    columns[1]->setMaxWidth(std::numeric_limits<double>::max());
    columns[2]->setMaxWidth(std::numeric_limits<double>::max());
    columns[1]->setWidth(std::numeric_limits<double>::max());
    columns[2]->setWidth(std::numeric_limits<double>::max());
    EXPECT_TRUE(std::isfinite(view.rectOfColumn(9999).x()));
    EXPECT_EQ(view.columnAtPoint(QPointF(1e300, 0)), -1);
}

TEST(TableViewGeometry, CellsUnderPointsKeepTheirLeftAndTopEdges)
{
    // Column 0: A at 5 (20 tall), its filler from 26 to 67 (its children X,
    // Y, Z reach 66), B at 72 (30 tall), C at 107. Column 1: X, Y, Z at 5, 27, 49.
    Outline outline("A+{X,Y,Z},B,C");
    Fixture f(outline, Layout::Tree, 2);
    // A is 20 tall and B 30; the others are 17, as the tops 5, 27 and 49 in column 1 show.
    f.script.heights = {{"A", 20}, {"B", 30}};
    f.view->reloadData();
    // B's frame confirms the layout that the cases rely on.
    ASSERT_EQ(f.view->frameOfCellAtColumnIndex(0, 1), QRectF(0, 72, 100, 30));

    const struct {
        QPointF point;
        std::int64_t index;
        const char *why;
    } cases[] = {
        {{0, 5}, 0, "top-left corner"},
        {{99.99, 24.99}, 0, "just inside the bottom-right corner"},
        {{100, 10}, 0, "right edge of A: column 1's X"},
        {{50, 25}, -1, "bottom edge of A"},
        {{50, 25.5}, -1, "between A and its filler"},
        {{50, 40}, -1, "on the filler"},
        {{50, 80}, 1, "B"},
        {{50, 102}, -1, "bottom edge of B"},
        {{50, 104}, -1, "the gap between B and C"},
        {{50, 4.9}, -1, "above the first cell"},
        {{50, 500}, -1, "below the last cell"},
        {{50, -1}, -1, "negative y"},
        {{-3, 10}, -1, "left of every cell"},
        {{150, 27}, 1, "Y's top edge"},
        {{150, 46}, -1, "the gap below Y"},
        {{400, 10}, -1, "right of every column"},
    };
    // Top and left edges hit, while bottom and right edges, gaps and fillers miss. x 100 belongs
    // to column 1, where X covers y 10.
    for (const auto &c : cases)
        EXPECT_EQ(f.view->indexAtPoint(c.point), c.index) << c.why;

    // The region tree's own children test.
    const VYRRegionRect root = f.view->rootRegionRect();
    const VYRRegionRect first = root.child1();
    const QRectF r = first.rect();
    EXPECT_EQ(root.childForPoint(r.topLeft()), first);
    EXPECT_NE(root.childForPoint(QPointF(r.right(), r.top())), first);
    EXPECT_NE(root.childForPoint(QPointF(r.left(), r.bottom())), first);
}

TEST(TableViewGeometry, TheBottomAndRightEdgesNeverHitWhateverTheNumberOfCells)
{
    // One item is a region tree of a single leaf; two or more pair theirs.
    const char *const outlines[] = {"A", "A,B", "A,B,C"};
    // A is 20 tall at y 5, so its bottom is 25; y 24.99 hits and 25 misses, for one, two and three
    // items alike.
    for (const char *text : outlines) {
        SCOPED_TRACE(text);
        Outline outline(text);
        Fixture f(outline, Layout::Tree, 1);
        f.script.heights = {{"A", 20}};
        f.view->reloadData();
        const QRectF a = f.view->frameOfCellAtColumnIndex(0, 0);
        ASSERT_EQ(a, QRectF(0, 5, 100, 20));
        EXPECT_EQ(f.view->indexAtPoint(QPointF(50, a.top())), 0);
        EXPECT_EQ(f.view->indexAtPoint(QPointF(50, a.bottom() - 0.01)), 0);
        EXPECT_EQ(f.view->indexAtPoint(QPointF(50, a.bottom())), -1) << "bottom edge";
        EXPECT_EQ(f.view->indexAtPoint(QPointF(50, a.bottom() + 0.5)), -1) << "just below";
        EXPECT_EQ(f.view->indexAtPoint(QPointF(a.right(), a.top() + 1)), -1) << "right edge";
    }
}

TEST(TableViewGeometry, CellRectanglesAreTruncatedTowardZero)
{
    Outline outline("A,B");
    Fixture f(outline, Layout::List, 1);
    f.view->reloadData();
    // Row 1 is given top 10.7 and height 20.9; both come back truncated to 10 and 20.
    f.view->setPositionAtColumnIndex(10.7, 0, 1);
    f.view->setHeightAtColumnIndex(20.9, 0, 1);
    EXPECT_EQ(f.view->rectOfIndexInColumn(1, 0), QRectF(0, 10, 100, 20));
    EXPECT_EQ(f.view->frameOfCellAtColumnIndex(0, 1), QRectF(0, 10, 100, 20));
    // Column −1, row −1 and row 2 of a two-row list give an empty rectangle.
    EXPECT_EQ(f.view->frameOfCellAtColumnIndex(-1, 0), QRectF());
    EXPECT_EQ(f.view->frameOfCellAtColumnIndex(0, -1), QRectF());
    EXPECT_EQ(f.view->rectOfIndexInColumn(2, 0), QRectF());
    // regionRect is the root region's rectangle, and it is empty for a view never loaded.
    EXPECT_EQ(f.view->regionRect(), f.view->rootRegionRect().rect());
    QNTableView bare;
    EXPECT_EQ(bare.regionRect(), QRectF());
}

TEST(TableViewGeometry, CellsOfARectangle)
{
    // Ten siblings 17 tall, 22 apart, except that B's children X and Y in
    // column 1 push C down below B's filler: tops 5, 27, 72, 94, 116, 138, 160, ...
    Outline outline("A,B+{X,Y},C,D,E,F,G,H,I,J");
    Fixture f(outline, Layout::Tree, 2);
    f.view->reloadData();
    const struct {
        QRectF rect;
        std::int64_t column;
        platform::Range range;
        const char *why;
    } cases[] = {
        {{0, 0, 100, 22}, 0, {0, 1}, "ends exactly at A's bottom"},
        {{0, 20, 100, 2}, 0, {0, 1}, "only A's last two points"},
        {{0, 10, 100, 30}, 0, {0, 2}, "A and B"},
        {{0, 22, 100, 5}, 0, {NF, 0}, "the gap between A and B"},
        {{0, 0, 100, 1000}, 0, {0, 10}, "everything"},
        {{0, 120, 100, 41}, 0, {4, 3}, "E to G"},
        {{0, 50, 100, 10}, 0, {NF, 0}, "on B's filler"},
        {{150, 0, 10, 1000}, 1, {0, 2}, "column 1"},
        {{0, 0, 1000, 1000}, 1, {0, 2}, "clipped to column 1"},
        {{0, 0, 100, 1000}, 1, {NF, 0}, "no part in column 1"},
        {{0, 500, 100, 100}, 0, {NF, 0}, "below everything"},
    };
    // A rectangle ending exactly at a cell's bottom still includes that cell: 0 to 22 gives A
    // alone. 120 to 161 reaches E (116), F (138) and G (160), so start 4, length 3.
    for (const auto &c : cases)
        EXPECT_EQ(f.view->indexesInRectInColumn(c.rect, c.column), c.range) << c.why;
    // Over y 30 to 130 the topmost cell is B (27 to 44) and the bottommost is E (116 to 133); the
    // gap 22 to 27 has neither.
    EXPECT_EQ(f.view->topRegionRectInRectColumn(QRectF(0, 30, 100, 100), 0).index(), 1);
    EXPECT_EQ(f.view->bottomRegionRectInRectColumn(QRectF(0, 30, 100, 100), 0).index(), 4);
    EXPECT_TRUE(f.view->topRegionRectInRectColumn(QRectF(0, 22, 100, 5), 0).isNull());
}

TEST(TableViewGeometry, CellsOfARectangleAgreeWithTheRegionTreeWalks)
{
    // A fixed seed, so each run builds the same six outlines and rectangles.
    std::mt19937 random(5);
    for (int round = 0; round < 6; ++round) {
        Outline outline;
        CellScript heights;
        int budget = 150;
        // Calls grow until budget is spent; the heights it records go to the script.
        while (budget > 0)
            grow(outline, outline.root, 0, random, budget, heights);
        Fixture f(outline, Layout::Tree, 8, 90);
        f.script.heights = heights.heights;
        f.view->reloadData();
        const QRectF frame = f.view->frame();
        for (int k = 0; k < 300; ++k) {
            const double y = std::uniform_real_distribution<double>(-20, frame.height())(random);
            // One rectangle in four is exactly 1 tall; the rest are 0.5 to 400.
            const double h = std::uniform_int_distribution<int>(0, 3)(random) == 0
                                 ? 1.0
                                 : std::uniform_real_distribution<double>(0.5, 400)(random);
            const QRectF rect(std::uniform_real_distribution<double>(-10, 800)(random), y,
                              std::uniform_real_distribution<double>(1, 300)(random), h);
            for (std::int64_t c = 0; c < 8; ++c) {
                const VYRRegionRect top = f.view->topRegionRectInRectColumn(rect, c);
                const VYRRegionRect bottom = f.view->bottomRegionRectInRectColumn(rect, c);
                platform::Range expected(NF, 0);
                // Expected range from the two walks: nothing without a top region, only the top
                // region when its bottom equals the rectangle's bottom, and otherwise top through
                // bottom inclusive.
                if (top && top.rect().bottom() == rect.bottom())
                    expected = platform::Range(top.index(), 1);
                else if (top)
                    expected = platform::Range(top.index(), bottom.index() - top.index() + 1);
                ASSERT_EQ(f.view->indexesInRectInColumn(rect, c), expected)
                    << "round " << round << " column " << c << " rect " << rect.y() << "+" << rect.height();
            }
        }
    }
}

TEST(TableViewGeometry, NearestIndexesAndTheirExtremes)
{
    Outline outline("A,B,C,D");
    Fixture f(outline, Layout::List, 1);
    f.view->reloadData(); // tops 5, 27, 49, 71; bottoms 22, 44, 66, 88
    QNTableView &v = *f.view;
    const struct {
        double y;
        bool lower;
        std::int64_t nearest, upper, lowerIndex;
    } cases[] = {
        {0, false, NF, NF, 0},   {5, false, 0, 0, 1},   {26.9, false, 0, 0, 1}, {27, false, 1, 1, 2},
        {70, false, 2, 2, 3},    {71, false, NF, 3, NF}, {1e7, false, NF, 3, NF}, {21.9, true, NF, NF, 0},
        {22, true, 0, 0, 1},     {44, true, 1, 1, 2},    {88, true, NF, 3, NF},
    };
    // Positions are tops when lower is false and bottoms when it is true. nearest is the i with
    // position(i) ≤ y < position(i + 1), never the last row; upper is the last row at or before y;
    // lowerIndex is the first row after y. So y 71 gives NF, 3, NF and y 0 gives NF, NF, 0.
    for (const auto &c : cases) {
        EXPECT_EQ(v.nearestIndexInColumnFromPositionInLower(0, c.y, c.lower), c.nearest) << c.y << c.lower;
        EXPECT_EQ(v.nearestUpperIndexInColumnFromPositionInLower(0, c.y, c.lower), c.upper) << c.y << c.lower;
        EXPECT_EQ(v.nearestLowerIndexInColumnFromPositionInLower(0, c.y, c.lower), c.lowerIndex) << c.y << c.lower;
    }
    // A fractional index of 1.9 reads row 1: its top 27, or its bottom 44 when lower is true.
    EXPECT_EQ(v.positionAtColumnIndexInLower(0, 1.9, false), 27);
    EXPECT_EQ(v.positionAtColumnIndexInLower(0, 1.9, true), 44);
    // An empty column.
    EXPECT_EQ(v.nearestUpperIndexInColumnFromPositionInLower(3, 10, false), NF);
    EXPECT_EQ(v.nearestLowerIndexInColumnFromPositionInLower(3, 10, false), NF);
}

TEST(TableViewGeometry, BinarySearchAgreesWithAScanForEveryLength)
{
    std::mt19937 random(3);
    for (int n = 1; n <= 40; ++n) {
        Outline outline;
        for (int i = 0; i < n; ++i)
            outline.add(outline.root, QStringLiteral("t%1").arg(i));
        Fixture f(outline, Layout::List, 1);
        for (int i = 0; i < n; ++i)
            f.script.heights.insert(QStringLiteral("t%1").arg(i), std::uniform_int_distribution<int>(1, 40)(random));
        f.view->reloadData();
        for (bool lower : {false, true}) {
            // Q is the position of row i. The scan below finds the i with Q(i) ≤ y < Q(i + 1),
            // leaving NF before the first row and from the last row on.
            auto Q = [&](std::int64_t i) { return f.view->positionAtColumnIndexInLower(0, double(i), lower); };
            const double last = Q(n - 1) + 10;
            // Steps of half a point from 0 to 10 past the last position, for each length from 1 to
            // 40.
            for (double y = 0; y <= last; y += 0.5) {
                std::int64_t expected = NF;
                for (std::int64_t i = 0; i + 1 < n; ++i)
                    if (Q(i) <= y && y < Q(i + 1))
                        expected = i;
                ASSERT_EQ(f.view->nearestIndexInColumnFromPositionInLower(0, y, lower), expected)
                    << "n " << n << " y " << y << " lower " << lower;
            }
        }
    }
}

TEST(TableViewGeometry, ClickedColumnNeedsAMouseEvent)
{
    TwoColumns t;
    // With no current event and then with a key event, both calls give −1.
    EXPECT_EQ(t.view.clickedColumn(), -1);
    const platform::ui::Event key = platform::ui::Event::keyEvent(platform::EventType::KeyDown, QStringLiteral("a"));
    {
        platform::ui::CurrentEventScope scope(key);
        EXPECT_EQ(t.view.clickedColumn(), -1);
    }
    const struct {
        double x;
        std::int64_t column;
    } clicks[] = {{10, 0}, {100, 1}, {260, -1}};
    // Clicks at x 10, 100 and 260 give column 0, column 1 and none.
    for (const auto &c : clicks) {
        platform::ui::Event click = platform::ui::Event::mouseEvent(platform::EventType::LeftMouseDown, QPointF(c.x, 5));
        click.setWindowWidget(&t.view);
        platform::ui::CurrentEventScope scope(click);
        EXPECT_EQ(t.view.clickedColumn(), c.column) << c.x;
    }
    // Scrolled: the widget shows the view from x = 90.
    FakeScrollHost host;
    host.origin = QPointF(90, 0);
    t.view.setScrollHost(&host);
    // With the origin at x 90, a click at widget x 20 lands at view x 110, in column 1.
    platform::ui::Event click = platform::ui::Event::mouseEvent(platform::EventType::LeftMouseDown, QPointF(20, 5));
    click.setWindowWidget(&t.view);
    platform::ui::CurrentEventScope scope(click);
    EXPECT_EQ(t.view.clickedColumn(), 1);
    // Detached while host is still alive, since host goes out of scope before t.
    t.view.setScrollHost(nullptr);
}

TEST(TableViewGeometry, AStaleRegionTreeRaises)
{
    // The matrix rebuilt without a layout: C's leaf is past the column's end.
    Outline outline("A,B,C");
    Fixture f(outline, Layout::List, 1);
    f.view->reloadData();
    outline["C"]->removeFromParent();
    f.adapter->buildMatrix();
    // Row 1 is made 500 tall; the hit test at y 55 then raises a platform::Exception with this
    // reason.
    f.view->setHeightAtColumnIndex(500, 0, 1);
    EXPECT_EQ(raisedReason([&] { f.view->indexAtPoint(QPointF(50, 55)); }), QStringLiteral("Some unassumed conditions"));
}

TEST(TableViewGeometry, AMillionRowsHitTheirLastCellExactly)
{
    Outline outline;
    // A million untitled nodes, each taking the default height.
    for (int i = 0; i < 1000000; ++i)
        outline.root->addChild(QNNode::create());
    Fixture f(outline, Layout::List, 1);
    // Rows 20 tall start 25 apart from y 5.
    f.script.defaultHeight = 20;
    f.view->reloadData();
    const double top = 5 + 25.0 * 999999; // 24999980
    EXPECT_EQ(f.view->indexAtPoint(QPointF(0, top)), 999999);
    EXPECT_EQ(f.view->indexAtPoint(QPointF(99.9, top + 19.99)), 999999);
    // Row 999998 spans 24,999,955 to 24,999,975, so y 24,999,970 hits it and just above row
    // 999999's top falls in the gap.
    EXPECT_EQ(f.view->indexAtPoint(QPointF(50, top - 0.01)), -1);
    EXPECT_EQ(f.view->indexAtPoint(QPointF(50, top + 20)), -1);
    EXPECT_EQ(f.view->indexAtPoint(QPointF(50, top - 10)), 999998);
    // A rectangle 30 tall ending exactly at row 999999's top holds only row 999998; one point
    // taller takes in 999999 as well.
    EXPECT_EQ(f.view->indexesInRectInColumn(QRectF(0, top - 30, 100, 30), 0), platform::Range(999998, 1));
    EXPECT_EQ(f.view->indexesInRectInColumn(QRectF(0, top - 30, 100, 31), 0), platform::Range(999998, 2));
    // The last top at or before top − 1 is row 999998.
    EXPECT_EQ(f.view->nearestUpperIndexInColumnFromPositionInLower(0, top - 1, false), 999998);
    EXPECT_EQ(f.view->frameOfCellAtColumnIndex(0, 999999), QRectF(0, top, 100, 20));
}
