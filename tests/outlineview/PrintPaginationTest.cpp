#include "TableViewSupport.h"

#include "outlineview/QNPrintAssistant.h"
#include "outlineview/QNPrintableTableView.h"
#include "outlineview/QNPrintableView.h"
#include "platform/core/Log.h"
#include "platform/print/PrintOperation.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <numeric>
#include <random>
#include <set>

using namespace tabletest;
using platform::PrintInfo;
using platform::Range;

namespace {

// A printed table over an outline with scripted row heights, and the
// paginating view over it; the fixture answers as the view's delegate.
struct Pages : QNPrintableViewDelegate {
    Outline &outline;
    CellScript script;
    std::shared_ptr<QNTreeViewAdapterAlgorithm> adapter;
    QNPrintableTableView table;
    QNPrintableView view;
    std::optional<PrintInfo> info;
    std::int64_t page = 0;
    bool tree;
    int updates = 0;

    Pages(Outline &outline, Layout layout, std::vector<double> widths) : outline(outline), tree(layout == Layout::Tree)
    {
        if (tree)
            adapter = std::make_shared<QNTreeViewAdapterAlgorithm>();
        else
            adapter = std::make_shared<QNListViewAdapterAlgorithm>();
        adapter->setDataSource(outline.dataSource.get());
        adapter->setRootItem(outline.root);
        table.setAdapterAlgo(adapter);
        ScriptedCell prototype(&script);
        for (std::size_t c = 0; c < widths.size(); ++c) {
            auto column = std::make_shared<QNTableColumnBase>(QVariant(qlonglong(c)));
            column->setDataCell(&prototype);
            column->setWidth(widths[c]);
            table.addTableColumn(column);
        }
        view.setViewForPrint(&table);
        view.setDelegate(this);
        info = paperOf(500, 1000);
    }
    // Paper whose page (inside zero margins) is width x height.
    static PrintInfo paperOf(double width, double height)
    {
        PrintInfo paper;
        paper.setPaperSize(QSizeF(width, height));
        paper.setTopMargin(0);
        paper.setBottomMargin(0);
        paper.setLeftMargin(0);
        paper.setRightMargin(0);
        return paper;
    }
    void layOut()
    {
        table.reloadData();
        table.sizeToFit();
    }
    std::optional<PrintInfo> currentPrintInfoForPrintableView(QNPrintableView *) override { return info; }
    std::int64_t currentPrintPageNumberForPrintableView(QNPrintableView *) override { return page; }
    void updateForPrintWithPrintInfo(QNPrintableView *, const PrintInfo &) override
    {
        ++updates;
        table.sizeToFit();
        view.setFrameToPrint(QNPrintAssistant::printFrameOfContentViewForClass(&table, tree));
    }
    std::int64_t count()
    {
        Range range;
        EXPECT_TRUE(view.knowsPageRange(range));
        EXPECT_EQ(range.location, 1);
        return range.length;
    }
    double top(const char *name) const
    {
        std::int64_t c = 0, i = 0;
        adapter->columnIndexByItem(&c, &i, outline[name]);
        return table.storedPositionAtColumnIndex(c, i);
    }
};

} // namespace

TEST(PrintPagination, AnOutlineThatFitsIsOnePageWhateverItsCells)
{
    for (const char *text : {"A", "A+{B+{C}},D", "A*{B,C},D"}) {
        SCOPED_TRACE(text);
        Outline outline{QString::fromLatin1(text)};
        Pages pages(outline, Layout::Tree, {100, 100, 100});
        pages.layOut();
        EXPECT_EQ(pages.count(), 1);
        EXPECT_EQ(pages.view.viewRectToDrawWithPageNumber(1), pages.view.frameToPrint());
    }
}

// Page width 500: a cut falling in a column moves back to the column's left
// edge when that wastes less than a fifth of the page.
TEST(PrintPagination, HorizontalCutsMoveToAColumnEdgeWithinAFifth)
{
    struct Case {
        std::vector<double> widths;
        std::vector<double> cuts;
    } cases[] = {
        {{420, 200}, {420, 620}},           // 420 - 100 > 0: the cut moves to 420
        {{90, 600}, {500, 690}},            // 90 - 100 <= 0: cut through the column
        {{300, 300, 300}, {300, 600, 900}}, // every cut moves back to a column edge
        {{1200}, {500, 1000, 1200}},        // one wide column is cut at every page width
    };
    for (const Case &c : cases) {
        Outline outline{QStringLiteral("A")};
        Pages pages(outline, Layout::Tree, c.widths);
        pages.view.setFrameToPrint(QRectF(0, 0, std::accumulate(c.widths.begin(), c.widths.end(), 0.0), 10));
        pages.view.calculateHorizontalWithSize(QSizeF(500, 1000));
        EXPECT_EQ(pages.view.horizontalSeparationes(), c.cuts) << c.widths.size();
    }
}

// Rows of a list on pages 200 tall: a cell crossing the page bottom moves to
// the next page when its top lies more than a fifth of a page below the last
// cut; a cell taller than four fifths of a page is cut at the page bottom.
TEST(PrintPagination, VerticalCutsKeepCellsWholeUnlessTooTall)
{
    struct Case {
        const char *name;
        double tallHeight;
        bool movesToTop;
    } cases[] = {
        {"short cell crossing the bottom moves", 60, true},
        {"tall cell starting in the first fifth is cut", 185, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Outline outline{QStringLiteral("A,B,T,C")};
        Pages pages(outline, Layout::List, {300});
        pages.script.heights = {{"A", 17}, {"B", c.movesToTop ? 150 : 1}, {"T", c.tallHeight}, {"C", 17}};
        pages.layOut();
        pages.info = Pages::paperOf(300, 200);
        ASSERT_GT(pages.count(), 1);
        const double first = pages.view.verticalSeparationes().front();
        if (c.movesToTop)
            EXPECT_EQ(first, pages.top("T"));
        else
            EXPECT_EQ(first, 200);
    }
}

// A parent in column 0 whose cell covers the top of the child that crosses the
// page bottom pulls the cut up to its own top.
TEST(PrintPagination, AParentCoveringTheCrossingChildPullsTheCutUp)
{
    Outline outline{QStringLiteral("A,P+{C1,C2,C3,C4,C5,C6,C7,C8,C9,C10}")};
    Pages pages(outline, Layout::Tree, {200, 200});
    pages.script.defaultHeight = 40;
    pages.script.heights.insert(QStringLiteral("A"), 200);
    pages.script.heights.insert(QStringLiteral("P"), 280);
    pages.layOut();
    pages.info = Pages::paperOf(400, 500);
    ASSERT_GT(pages.count(), 1);
    // The child crossing y = 500 starts above P's bottom, so P covers its top.
    const std::int64_t crossing = pages.table.printIndexAtYInColumn(500, 1);
    ASSERT_GE(crossing, 0);
    ASSERT_LT(pages.table.storedPositionAtColumnIndex(1, crossing), pages.top("P") + 280);
    ASSERT_LT(pages.top("P") + 280, 500);
    EXPECT_EQ(pages.view.verticalSeparationes().front(), pages.top("P"));
}

// Three page columns and two page rows: six pages, numbered across then down.
TEST(PrintPagination, PagesAreNumberedAcrossThenDown)
{
    Outline outline{QStringLiteral("A")};
    Pages pages(outline, Layout::Tree, {500, 500, 500});
    pages.script.heights.insert(QStringLiteral("A"), 1500);
    pages.layOut();
    EXPECT_EQ(pages.count(), 6);
    struct Expect {
        std::int64_t page;
        QRectF rect;
    } expects[] = {
        {1, QRectF(0, 0, 500, 1000)},
        {3, QRectF(1000, 0, 500, 1000)},
        {4, QRectF(0, 1000, 500, pages.view.frameToPrint().bottom() - 1000)},
        {6, QRectF(1000, 1000, 500, pages.view.frameToPrint().bottom() - 1000)},
        {7, QRectF()},
        {0, QRectF()},
        {-3, QRectF()},
    };
    for (const Expect &e : expects) {
        SCOPED_TRACE(e.page);
        EXPECT_EQ(pages.view.viewRectToDrawWithPageNumber(e.page), e.rect);
        EXPECT_EQ(pages.view.rectForPage(e.page), QRectF(QPointF(0, 0), e.rect.size()));
    }
    EXPECT_EQ(pages.view.headerViewRectToDrawWithPageNumber(5), QRectF(500, 0, 500, 18));
}

// The title row: every page is 18 points taller than its part of the table,
// and a page holds 18 points less of the table. Page rectangles are whole
// points at the scaling factor.
TEST(PrintPagination, TitleRowAndScalingShapeThePageRectangles)
{
    Outline outline{QStringLiteral("A")};
    Pages pages(outline, Layout::Tree, {333});
    pages.script.heights.insert(QStringLiteral("A"), 2000);
    pages.layOut();
    pages.view.setIsPrintTableHeader(true);
    pages.info->setScalingFactor(0.5);
    EXPECT_EQ(pages.count(), 2);
    // At 0.5 a page holds 2000 points of table, less the title row.
    EXPECT_EQ(pages.view.contentSizeWithPrintInfo(*pages.info), QSizeF(1000, 2000 - 18));
    const QRectF first = pages.view.viewRectToDrawWithPageNumber(1);
    EXPECT_EQ(pages.view.rectForPage(1),
              QRectF(0, 0, std::ceil(0.5 * first.width()), std::ceil(0.5 * (first.height() + 18))));
    EXPECT_EQ(pages.view.frame(), QRectF(0, 0, 500, 1000)) << "the view's frame is the printable area";
}

// Bad print settings and sizes end in zero pages, never in a hang.
TEST(PrintPagination, UnprintableSettingsGiveZeroPages)
{
    Outline outline{QStringLiteral("A,B")};
    Pages pages(outline, Layout::List, {200});
    pages.layOut();
    struct Case {
        const char *name;
        std::function<void(Pages &)> spoil;
    } cases[] = {
        {"no print info", [](Pages &p) { p.info.reset(); }},
        {"margins wider than the paper", [](Pages &p) { p.info->setLeftMargin(400); p.info->setRightMargin(200); }},
        {"margins taller than the paper", [](Pages &p) { p.info->setTopMargin(2000); }},
        {"non-finite margin", [](Pages &p) { p.info->setTopMargin(std::numeric_limits<double>::quiet_NaN()); }},
        {"a scaling factor that makes pages vanishingly small", [](Pages &p) { p.info->setScalingFactor(1e300); }},
    };
    platform::LogCapture logged;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Pages fresh(outline, Layout::List, {200});
        fresh.layOut();
        c.spoil(fresh);
        EXPECT_EQ(fresh.count(), 0);
        EXPECT_EQ(fresh.view.rectForPage(1), QRectF());
    }
}

// A frame with no finite size is logged and prints nothing; a cut too small
// to move ends the list at the edge.
TEST(PrintPagination, NonFiniteFramesAndStalledStepsEnd)
{
    Outline outline{QStringLiteral("A")};
    Pages pages(outline, Layout::Tree, {200});
    pages.layOut();
    platform::LogCapture logged;

    struct Spoiled : QNPrintableViewDelegate {
        Pages &pages;
        QRectF frame;
        Spoiled(Pages &pages, QRectF frame) : pages(pages), frame(frame) {}
        std::optional<PrintInfo> currentPrintInfoForPrintableView(QNPrintableView *) override { return pages.info; }
        std::int64_t currentPrintPageNumberForPrintableView(QNPrintableView *) override { return 1; }
        void updateForPrintWithPrintInfo(QNPrintableView *view, const PrintInfo &) override
        {
            view->setFrameToPrint(frame);
        }
    };
    const double inf = std::numeric_limits<double>::infinity();
    Spoiled infinite(pages, QRectF(0, 0, inf, 100));
    pages.view.setDelegate(&infinite);
    Range range;
    pages.view.knowsPageRange(range);
    EXPECT_EQ(range.length, 0);
    EXPECT_FALSE(logged.messages().isEmpty());

    // At 2^60 a step of 500 points no longer changes a double.
    const double far = std::ldexp(1.0, 60);
    pages.view.setFrameToPrint(QRectF(0, 0, 100, far + 4096));
    pages.view.calculateVerticalWithSize(QSizeF(500, far));
    ASSERT_EQ(pages.view.verticalSeparationes().size(), 2u);
    EXPECT_EQ(pages.view.verticalSeparationes().back(), far + 4096);
}

// Cuts read the exact positions: past 2^24 points, where single precision
// misses by whole points, every cut still lands on a cell's top.
TEST(PrintPagination, CutsLandOnExactCellTopsFarDown)
{
    Outline outline;
    outline.add(outline.root, QStringLiteral("huge"));
    for (int i = 0; i < 300; ++i)
        outline.add(outline.root, QStringLiteral("r%1").arg(i));
    Pages pages(outline, Layout::List, {300});
    pages.script.heights.insert(QStringLiteral("huge"), std::ldexp(1.0, 25));
    pages.script.defaultHeight = 17.3;
    pages.layOut();
    pages.info = Pages::paperOf(300, 700);
    ASSERT_GT(pages.count(), 1);

    const double hugeBottom = std::ldexp(1.0, 25) + pages.top("huge");
    std::set<double> tops;
    for (int i = 0; i < 300; ++i)
        tops.insert(pages.top(QStringLiteral("r%1").arg(i).toLatin1().constData()));
    int checked = 0;
    const std::vector<double> &cuts = pages.view.verticalSeparationes();
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
        if (cuts[k] <= hugeBottom)
            continue;
        EXPECT_TRUE(tops.count(cuts[k])) << std::setprecision(17) << cuts[k];
        ++checked;
    }
    EXPECT_GT(checked, 3);
}

// Random outlines: every cut advances and is either a page height below the
// last one (when the highest cell crossing it starts within the first fifth of
// the page) or a cell's top more than a fifth of a page below the last cut;
// the last cut is the printed frame's bottom.
TEST(PrintPagination, RandomOutlinesCutAtCellTopsOrPageBottoms)
{
    std::mt19937 random(7);
    const double pageHeight = 300;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        Outline outline;
        CellScript heights;
        int budget = 150;
        grow(outline, outline.root, 0, random, budget, heights);
        Pages pages(outline, round % 2 ? Layout::List : Layout::Tree, {150, 150, 150, 150, 150, 150});
        pages.script.heights = heights.heights;
        pages.layOut();
        pages.info = Pages::paperOf(400, pageHeight);
        pages.count();
        const std::vector<double> &cuts = pages.view.verticalSeparationes();
        const double bottom = pages.view.frameToPrint().bottom();
        ASSERT_FALSE(cuts.empty());
        EXPECT_EQ(cuts.back(), bottom);
        double last = 0;
        for (double cut : cuts) {
            ASSERT_GT(cut, last);
            if (cut == bottom)
                break;
            if (cut == last + pageHeight) {
                // The highest cell crossing it (or a cell covering that one's
                // top) started within the first fifth, or none crosses.
                double highest = std::numeric_limits<double>::infinity();
                for (std::int64_t c = 0; c < pages.table.numberOfColumns(); ++c) {
                    const std::int64_t i = pages.table.printIndexAtYInColumn(cut, c);
                    if (i >= 0 && pages.table.printRectOfIndexInColumn(i, c).y() < cut)
                        highest = std::min(highest, pages.table.printRectOfIndexInColumn(i, c).y());
                }
                for (std::int64_t c = 0; c < pages.table.numberOfColumns() && std::isfinite(highest); ++c) {
                    const std::int64_t i = pages.table.printIndexAtYInColumn(highest, c);
                    if (i >= 0)
                        highest = std::min(highest, pages.table.printRectOfIndexInColumn(i, c).y());
                }
                if (std::isfinite(highest))
                    EXPECT_LE(highest - pageHeight / 5, last) << [&] {
                        std::string cells;
                        for (std::int64_t c = 0; c < pages.table.numberOfColumns(); ++c) {
                            const std::int64_t i = pages.table.printIndexAtYInColumn(cut, c);
                            if (i >= 0) {
                                const QRectF r = pages.table.printRectOfIndexInColumn(i, c);
                                cells += " c" + std::to_string(c) + " i" + std::to_string(i) + " y" +
                                         std::to_string(r.y()) + " h" + std::to_string(r.height());
                            }
                        }
                        return cells;
                    }();
            } else {
                EXPECT_GT(cut - pageHeight / 5, last);
                bool isTop = false;
                for (std::int64_t c = 0; c < pages.table.numberOfColumns() && !isTop; ++c) {
                    const std::int64_t i = pages.table.printIndexAtYInColumn(cut, c);
                    isTop = i >= 0 && pages.table.printRectOfIndexInColumn(i, c).y() == cut;
                }
                EXPECT_TRUE(isTop) << cut;
            }
            last = cut;
        }
    }
}

namespace {

// The cuts down the page as found by asking every column at each cut: the
// cell crossing the line that starts highest, then cells to its left that
// cover its top.
std::vector<double> cutsBySearchingEveryColumn(const QNPrintableTableView &table, double bottom, double pageHeight)
{
    struct Best {
        std::int64_t column = -1, index = -1;
        QRectF rect;
    };
    const auto search = [&](double y, std::int64_t end, Best &best) {
        for (std::int64_t c = 0; c < end; ++c) {
            const std::int64_t i = table.printIndexAtYInColumn(y, c);
            if (i < 0)
                continue;
            const QRectF rect = table.printRectOfIndexInColumn(i, c);
            if (best.column < 0 || rect.y() < best.rect.y() ||
                (rect.y() == best.rect.y() && rect.height() > best.rect.height()))
                best = Best{c, i, rect};
        }
    };
    std::vector<double> cuts;
    for (double last = 0; last < bottom;) {
        const double candidate = last + pageHeight;
        Best best;
        search(candidate, table.numberOfColumns(), best);
        std::int64_t previousColumn = -1, previousIndex = -1;
        while (best.column > 0 && best.column != previousColumn && best.index != previousIndex) {
            previousColumn = best.column;
            previousIndex = best.index;
            search(best.rect.y(), best.column, best);
        }
        double next = best.column >= 0 && best.rect.y() - pageHeight / 5 > last ? best.rect.y() : candidate;
        next = std::min(next, bottom);
        cuts.push_back(next);
        last = next;
    }
    return cuts;
}

// Each step has a leaf, some of them tall, and then the next step.
void growStaircase(Outline &outline, int steps, CellScript &script)
{
    QNNodeRef step = outline.root;
    for (int k = 0; k < steps; ++k) {
        const QString leaf = QStringLiteral("leaf%1").arg(k);
        outline.add(step, leaf);
        script.heights.insert(leaf, k % 7 == 3 ? 75 : 17);
        step = outline.add(step, QStringLiteral("step%1").arg(k));
        step->setIsExpanded(true);
    }
}

} // namespace

TEST(PrintPagination, CutsEqualThoseOfSearchingEveryColumn)
{
    struct Case {
        const char *name;
        bool staircase;
        Layout layout;
        unsigned seed;
    };
    const Case cases[] = {
        {"staircase", true, Layout::Tree, 0},
        {"staircase as a list", true, Layout::List, 0},
        {"random tree 1", false, Layout::Tree, 1},
        {"random tree 2", false, Layout::Tree, 2},
        {"random tree 3", false, Layout::Tree, 3},
        {"random list", false, Layout::List, 4},
    };
    for (const Case &c : cases) {
        Outline outline;
        CellScript heights;
        if (c.staircase) {
            growStaircase(outline, 120, heights);
        } else {
            std::mt19937 random(c.seed);
            int budget = 400;
            while (budget > 0)
                grow(outline, outline.root, 0, random, budget, heights);
        }
        Pages pages(outline, c.layout, std::vector<double>(c.staircase ? 122 : 8, 40));
        pages.script.heights = heights.heights;
        pages.layOut();
        for (const double pageHeight : {97.0, 160.0, 333.0}) {
            SCOPED_TRACE(testing::Message() << c.name << ", page " << pageHeight);
            pages.info = Pages::paperOf(400, pageHeight);
            pages.count();
            const double bottom = pages.view.frameToPrint().bottom();
            ASSERT_GT(bottom, 3 * pageHeight);
            EXPECT_EQ(pages.view.verticalSeparationes(), cutsBySearchingEveryColumn(pages.table, bottom, pageHeight));
        }
    }
}

TEST(PrintPagination, PrintedGeometryFollowsAColumnResize)
{
    Outline outline("A+{B+{C}}");
    Pages pages(outline, Layout::Tree, {100, 100, 100});
    pages.layOut();
    EXPECT_EQ(pages.table.printColumnAtPoint(QPointF(150, 10)), 1);
    EXPECT_EQ(pages.table.printRectOfIndexInColumn(0, 2).x(), 200);
    pages.table.tableColumnAtIndex(0)->setWidth(160);
    EXPECT_EQ(pages.table.printColumnAtPoint(QPointF(150, 10)), 0);
    EXPECT_EQ(pages.table.printRectOfIndexInColumn(0, 2).x(), 260);
    EXPECT_EQ(pages.table.columnEdges(), (std::vector<double>{0, 160, 260, 360}));
}

// Page numbers outside the pages draw nothing; the title row's view is made
// on the first page drawn with it and dropped at every page count.
TEST(PrintPagination, DrawingOutsideThePagesDrawsNothing)
{
    Outline outline{QStringLiteral("A,B")};
    Pages pages(outline, Layout::List, {200});
    pages.layOut();
    pages.view.setIsPrintTableHeader(true);
    ASSERT_EQ(pages.count(), 1);
    for (std::int64_t page : {0, -1, 2}) {
        pages.page = page;
        QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        pages.view.drawRect(painter, QRectF(0, 0, 200, 200));
        painter.end();
        EXPECT_EQ(image.pixel(10, 10), 0u) << page;
        EXPECT_EQ(pages.view.headerView(), nullptr);
    }
    pages.page = 1;
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    pages.view.drawRect(painter, QRectF(0, 0, 200, 200));
    painter.end();
    ASSERT_NE(pages.view.headerView(), nullptr);
    EXPECT_EQ(pages.view.headerView()->frame(), QRectF(0, 0, 200, 18));
    pages.count();
    EXPECT_EQ(pages.view.headerView(), nullptr);
}
