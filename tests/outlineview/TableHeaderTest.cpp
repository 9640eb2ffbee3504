/*
 * Checks table column widths and the header view above a table. It covers which column a point
 * hits, where each column's header rectangle lies, when a press on an edge starts a resize, how a
 * drag changes widths, what the mouse-up stores in user defaults, how a double click dispatches
 * the view's double action, where resize cursor rectangles go, and how the background colour
 * spreads. Most tests use a ScrollFixture with columns 100, 150 and 50 wide in a 600 by 200 scroll
 * view, so the edges lie at 100 and 250 and the last column stretches to fill the clip. Tests that
 * drive the mouse reset the shared click counter, and most of them create a ScratchDefaults first.
 */
#include "ScrollViewSupport.h"

#include "model/WLPrefDefaults.h"
#include "platform/core/DelayedMessages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tabletest;

namespace {

// User defaults key that the header writes when the mouse goes up on a column edge; the tests read
// it back as a double.
const QString LastWidthKey = QStringLiteral("lastRizedColumnWidth");

// Performs "editColumnTitle:" and remembers the sender.
class TitleEditor : public platform::ui::Responder {
public:
    TitleEditor()
    {
        // Registers the handler that the view's double action names. performed counts the calls,
        // and from keeps the sender's responder so a test can check that the header itself sent
        // the action.
        addAction(QStringLiteral("editColumnTitle:"), [this](const platform::ui::Sender &sender) {
            ++performed;
            from = sender.responder();
        });
    }
    int performed = 0;
    platform::ui::Responder *from = nullptr;
};

} // namespace

TEST(TableColumn, SetWidthClampsRoundsUpAndIgnoresWhatIsNotFinite)
{
    Outline outline("A,B");
    Fixture f(outline, Layout::List, 1);
    FakeScrollHost host;
    f.view->setScrollHost(&host);
    f.view->reloadData();
    QNTableColumnBase &column = *f.view->tableColumnAtIndex(0);
    column.setMinWidth(30);
    column.setMaxWidth(600);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each row sets a width and gives the expected stored value and whether the host saw a
    // redisplay. 100.2 rounds up to 101, and setting 101 again changes nothing. 10 and 700 clamp
    // to 30 and 600. NaN and both infinities leave 600 untouched. 599.5 rounds up to the 600
    // already stored, so it causes no redisplay.
    const struct {
        double set, stored;
        bool redisplays;
    } cases[] = {
        {100.2, 101, true}, {101, 101, false}, {10, 30, true}, {700, 600, true},
        {nan, 600, false},  {inf, 600, false}, {-inf, 600, false}, {599.5, 600, false},
    };
    for (const auto &c : cases) {
        const int before = host.redisplays;
        column.setWidth(c.set);
        EXPECT_EQ(column.width(), c.stored) << c.set;
        EXPECT_EQ(host.redisplays > before, c.redisplays) << c.set;
    }
    // A new minimum waits for the next width.
    column.setMinWidth(650);
    EXPECT_EQ(column.width(), 600);
    // Clears the host pointer before host, which is declared after f, is destroyed.
    f.view->setScrollHost(nullptr);
}

TEST(TableHeader, ColumnsAndTheirRectanglesInTheHeader)
{
    Outline outline("A");
    ScrollFixture s(outline, {100, 150, 50}, QSize(600, 200));
    QNTableHeaderView &h = *s.header();
    // With edges at 100 and 250, a point on an edge belongs to the column on its right, and a
    // point left of the first column still maps to column 0.
    EXPECT_EQ(h.columnAtPoint(99.5), 0);
    EXPECT_EQ(h.columnAtPoint(100), 1);
    EXPECT_EQ(h.columnAtPoint(-5), 0);
    EXPECT_EQ(h.headerRectOfColumn(1), QRectF(100, 0, 150, 16));
    // Indexes past either end give an empty rectangle.
    EXPECT_EQ(h.headerRectOfColumn(3), QRectF());
    EXPECT_EQ(h.headerRectOfColumn(-1), QRectF());
    // The last column fills the clip: 600 less the scroller, less 250.
    EXPECT_EQ(s.columns[2]->width(), 600 - s.scrollerWidth() - 250);
    // The clip's right edge lies past the last column, so no column is found there.
    EXPECT_EQ(h.columnAtPoint(600 - s.scrollerWidth()), -1);
    EXPECT_EQ(QNTableHeaderViewBase::lineColor(), QColor::fromRgbF(0.8f, 0.8f, 0.8f));
}

TEST(TableHeader, AResizeStartsOnlyWithinFivePointsOfAnEdgeButTheLast)
{
    ScratchDefaults defaults;
    Outline outline("A");
    ScrollFixture s(outline, {100, 150, 50}, QSize(600, 200));
    const double lastEdge = 600 - s.scrollerWidth();
    const struct {
        double x;
        std::int64_t resized;
    } cases[] = {{95, -1}, {96, 0}, {100, 0}, {104.5, 0}, {105, -1}, {50, -1}, {246, 1}, {lastEdge - 2, -1},
                 {lastEdge, -1}};
    for (const auto &c : cases) {
        // Reset before each press so that two consecutive cases are not counted as a double click.
        platform::ui::ClickCounter::shared().reset();
        Mouse mouse{s.header()};
        mouse.down(c.x);
        EXPECT_EQ(s.header()->resizedColumn(), c.resized) << c.x;
        EXPECT_TRUE(s.header()->isInMouseDown());
        mouse.up(c.x);
        EXPECT_EQ(s.header()->resizedColumn(), -1);
        EXPECT_FALSE(s.header()->isInMouseDown());
    }
}

TEST(TableHeader, ADragResizesTheColumnAndTheUpStoresItsWidth)
{
    ScratchDefaults defaults;
    Outline outline("A+{B}");
    ScrollFixture s(outline, {100, 150, 50}, QSize(600, 200));
    const double clip = 600 - s.scrollerWidth();
    platform::ui::ClickCounter::shared().reset();
    Mouse mouse{s.header()};
    const int measuresBefore = s.script.measures;
    mouse.down(98);
    EXPECT_EQ(s.view->setups, 0);
    // The width follows the pointer from the column's left edge, rounded up: 140.3 gives 141, not
    // 100 plus the 42.3-point drag. The last column gives up the difference so that it keeps
    // filling the clip.
    mouse.drag(140.3);
    // The first change of width opens the bracket; layout without measuring.
    EXPECT_EQ(s.view->setups, 1);
    EXPECT_TRUE(s.header()->inColumnResizeByUser());
    EXPECT_EQ(s.columns[0]->width(), 141);
    EXPECT_EQ(s.columns[2]->width(), clip - 141 - 150);
    EXPECT_EQ(s.script.measures, measuresBefore);
    mouse.drag(-20); // left of the column's left edge: nothing
    EXPECT_EQ(s.columns[0]->width(), 141);
    mouse.drag(120);
    EXPECT_EQ(s.view->setups, 1);
    // The up closes the bracket once (one reflect), measures the column again and stores the final
    // width as a double.
    mouse.up(120);
    EXPECT_EQ(s.columns[0]->width(), 120);
    EXPECT_EQ(s.view->reflects, 1);
    EXPECT_FALSE(s.header()->inColumnResizeByUser());
    EXPECT_GT(s.script.measures, measuresBefore); // the column is measured again
    const QVariant stored = platform::UserDefaults::standardUserDefaults().objectForKey(LastWidthKey);
    EXPECT_EQ(stored.typeId(), QMetaType::Double);
    EXPECT_EQ(stored.toDouble(), 120.0);
}

TEST(TableHeader, AClickOnAnEdgeWithoutADragStoresTheUnchangedWidth)
{
    ScratchDefaults defaults;
    Outline outline("A");
    ScrollFixture s(outline, {100, 150, 50}, QSize(600, 200));
    platform::ui::ClickCounter::shared().reset();
    // 251 lies within 5 points of the 250 edge, so the press starts a resize on column 1, and the
    // up stores its 150 even though nothing moved.
    Mouse{s.header()}.click(251);
    EXPECT_EQ(platform::UserDefaults::standardUserDefaults().doubleForKey(LastWidthKey), 150.0);
    EXPECT_EQ(s.view->setups, 0);
    EXPECT_EQ(s.view->reflects, 0);
}

TEST(TableHeader, ADoubleClickPerformsTheDoubleActionAndStartsNoResize)
{
    ScratchDefaults defaults;
    Outline outline("A");
    ScrollFixture s(outline, {100, 150, 50}, QSize(600, 200));
    TitleEditor editor;
    s.view->setDoubleAction(QStringLiteral("editColumnTitle:"));
    s.view->setDoubleActionTarget(&editor);
    platform::ui::ClickCounter::shared().reset();
    Mouse mouse{s.header()};
    mouse.click(99); // the first click stores the width
    platform::UserDefaults::standardUserDefaults().removeObjectForKey(LastWidthKey);
    // The second press at the same place counts as a double click. The action goes to the target
    // with the header as sender, no resize starts, and the following up stores nothing.
    mouse.down(99);
    EXPECT_EQ(editor.performed, 1);
    EXPECT_EQ(editor.from, s.header());
    EXPECT_EQ(s.header()->resizedColumn(), -1);
    mouse.up(99);
    EXPECT_FALSE(platform::UserDefaults::standardUserDefaults().hasStoredValueForKey(LastWidthKey));

    // A target without the action, and a target that went away.
    s.view->setDoubleAction(QStringLiteral("somethingElse:"));
    platform::ui::ClickCounter::shared().reset();
    mouse.click(30);
    mouse.click(30);
    // A target that does not handle the named action is skipped without effect.
    EXPECT_EQ(editor.performed, 1);
    {
        TitleEditor gone;
        s.view->setDoubleActionTarget(&gone);
    }
    s.view->setDoubleAction(QStringLiteral("editColumnTitle:"));
    platform::ui::ClickCounter::shared().reset();
    mouse.click(30);
    mouse.click(30);
    // Once the target is destroyed, the view reports no target, and the double click at 30 must
    // not reach it.
    EXPECT_EQ(s.view->doubleActionTarget(), nullptr);
}

TEST(TableHeader, AHeaderOverAPlainTableViewResizesWithoutTheBrackets)
{
    ScratchDefaults defaults;
    QNScrollView scrollView;
    scrollView.resize(500, 200);
    auto *view = new QNTableView;
    std::vector<std::shared_ptr<QNTableColumn>> columns;
    for (int c = 0; c < 2; ++c) {
        columns.push_back(std::make_shared<QNTableColumn>(QVariant(qlonglong(c))));
        columns.back()->setWidth(100);
        view->addTableColumn(columns.back());
    }
    scrollView.setDocumentView(view);
    // Gives the plain view its header. A press on the 100 edge, a drag to 130 and an up then leave
    // column 0 at 130.
    view->setupHeaderViewCornerView();
    platform::ui::Window::attach(&scrollView);
    platform::ui::ClickCounter::shared().reset();
    Mouse mouse{view->headerView()};
    mouse.down(100);
    mouse.drag(130);
    mouse.up(130);
    EXPECT_EQ(columns[0]->width(), 130);
}

TEST(TableHeader, CursorRectanglesAreRebuiltForVisibleColumnsAfterColumnsChange)
{
    Outline outline("A");
    ScrollFixture s(outline, {100, 150, 50}, QSize(600, 200));
    QNTableHeaderView &h = *s.header();
    // Drawing is where pending cursor rectangles are rebuilt and the flag is cleared.
    s.view->viewWillDraw();
    EXPECT_FALSE(s.view->isNeedsResetCursorRectOfHeaderView());
    ASSERT_EQ(h.cursorRects().size(), 2u);
    // There is one 10-point rectangle centred on each edge except the last: 95 to 105 and 245 to
    // 255, each 16 high like the header.
    EXPECT_EQ(h.cursorRects()[0], QRectF(95, 0, 10, 16));
    EXPECT_EQ(h.cursorRects()[1], QRectF(245, 0, 10, 16));
    EXPECT_EQ(h.cursorAtPoint(QPointF(96, 5)), Qt::SplitHCursor);
    EXPECT_EQ(h.cursorAtPoint(QPointF(106, 5)), Qt::ArrowCursor);

    // Adding a column flags the rectangles and redraws nothing; the next draw
    // rebuilds them.
    auto extra = std::make_shared<QNTableColumn>(QVariant(qlonglong(3)));
    extra->setWidth(40);
    s.view->addTableColumn(extra);
    EXPECT_TRUE(s.view->isNeedsResetCursorRectOfHeaderView());
    // The old two rectangles stay until the next draw. With four columns, that draw builds three.
    EXPECT_EQ(h.cursorRects().size(), 2u);
    s.view->viewWillDraw();
    EXPECT_EQ(h.cursorRects().size(), 3u);
    s.view->removeTableColumn(extra.get());
    EXPECT_TRUE(s.view->isNeedsResetCursorRectOfHeaderView());
}

TEST(TableHeader, TenThousandColumnsGiveRectanglesForTheVisibleOnesOnly)
{
    Outline outline("A");
    std::vector<double> widths(10000, 100);
    ScrollFixture s(outline, widths, QSize(600, 200));
    s.view->viewWillDraw();
    EXPECT_EQ(s.header()->cursorRects().size(), 6u);
    s.scrollView->scrollToPoint(QPointF(500000.5, 0));
    EXPECT_EQ(s.header()->visibleRect().x(), 500000.5);
    ASSERT_FALSE(s.header()->cursorRects().empty());
    // The edge at 500000 has the rectangle 499995 to 500005. Cut at the visible left edge of
    // 500000.5, it keeps 4.5 points.
    EXPECT_EQ(s.header()->cursorRects().front(), QRectF(500000.5, 0, 4.5, 16));
    EXPECT_LE(s.header()->cursorRects().size(), 7u);
}

TEST(TableHeader, TheBackgroundColourReachesTheScrollViewAndTheHeadersClipView)
{
    Outline outline("A");
    ScrollFixture s(outline, {100}, QSize(300, 200));
    const QColor green(10, 200, 30);
    s.view->setBackgroundColor(green);
    EXPECT_EQ(s.scrollView->backgroundColor(), green);
    EXPECT_EQ(s.scrollView->contentView()->backgroundColor(), green);
    // A header inside a clip view of its own gets the colour there too.
    QNClipView headerClip;
    s.header()->setParent(&headerClip);
    const QColor blue(0, 0, 255);
    s.view->setBackgroundColor(blue);
    EXPECT_EQ(headerClip.backgroundColor(), blue);
    EXPECT_EQ(s.scrollView->backgroundColor(), blue);
    s.header()->setParent(s.scrollView.get());
}
