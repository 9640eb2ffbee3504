/*
 * Checks deferred measuring in the table view. A reload measures only the items whose tops lie in
 * the first two screens, gives the others a provisional height (the column's mean, or the item's
 * old height) and queues them. The queue is drained later by run-loop turns, by finishMeasuring,
 * or by any query that reaches below what has been measured. Each test drives a ManualRunLoop,
 * whose clock the scripted cells can advance per measurement, and compares the finished result
 * with a reference Fixture that measured everything in one reloadData. DeferredFixture fixes the
 * host screen at 100 points tall and turns deferring on. expectSameGeometry is the shared
 * comparison, and RandomOutline builds seeded outlines together with their reference.
 */
#include "TableViewSupport.h"

#include "platform/core/DelayedMessages.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tabletest;

namespace {

// A screen 100 pt tall: a deferred reload measures the items whose top lies above 200.
struct DeferredFixture : Fixture {
    FakeScrollHost host;
    DeferredFixture(Outline &outline, Layout layout = Layout::Tree, int columns = 4, double width = 100)
        : Fixture(outline, layout, columns, width)
    {
        host.content = QSizeF(1200, 100);
        view->setScrollHost(&host);
        // Switches the view into the queued mode under test. Fixtures built without this call
        // serve as the fully measured reference.
        view->setDefersMeasuring(true);
    }
};

// Adds count children of the root titled i0, i1, and so on. When heights is given, they measure
// 17, 27 and 37 in turn by i % 3; otherwise they measure at the script's default.
void addItems(Outline &outline, int count, CellScript *heights = nullptr)
{
    for (int i = 0; i < count; ++i) {
        const QString title = QStringLiteral("i%1").arg(i);
        outline.add(outline.root, title);
        if (heights)
            heights->heights.insert(title, 17 + (i % 3) * 10);
    }
}

void runTurns(platform::ManualRunLoop &loop)
{
    // Advances the loop 10 ms at a time until nothing is pending. The cap turns a queue that never
    // empties into a failure instead of a hang.
    for (int turn = 0; turn < 100000 && loop.pendingCount() > 0; ++turn)
        loop.advance(0.01);
}

void expectSameGeometry(Fixture &a, Fixture &b)
{
    // Compares the region tree, every stored top and height per column, and the frame height.
    // ASSERT stops at the first differing cell, which the message names by column and index.
    expectSameTree(a.view->rootRegionRect(), b.view->rootRegionRect());
    ASSERT_EQ(a.adapter->numberOfColumns(), b.adapter->numberOfColumns());
    for (std::int64_t c = 0; c < static_cast<std::int64_t>(a.adapter->numberOfColumns()); ++c)
        for (std::int64_t i = 0; i < a.view->numberOfIndexesInColumn(c); ++i) {
            ASSERT_EQ(a.view->storedPositionAtColumnIndex(c, i), b.view->storedPositionAtColumnIndex(c, i)) << c << "," << i;
            ASSERT_EQ(a.view->storedHeightAtColumnIndex(c, i), b.view->storedHeightAtColumnIndex(c, i)) << c << "," << i;
        }
    EXPECT_EQ(a.view->frame().height(), b.view->frame().height());
}

// A random outline of about `count` items, and a view on the same screen that
// measured all of it in one literal pass.
struct RandomOutline {
    Outline outline;
    CellScript heights;
    FakeScrollHost host;
    std::unique_ptr<Fixture> literal;
    RandomOutline(Layout layout, unsigned seed, int count)
    {
        // A fixed seed makes each case reproducible; grow is called from the root until it has
        // spent the budget.
        std::mt19937 random(seed);
        int budget = count;
        while (budget > 0)
            grow(outline, outline.root, 0, random, budget, heights);
        // The reference view uses the same host screen and the same scripted heights but is not
        // set to defer, so one reloadData measures every item.
        literal = std::make_unique<Fixture>(outline, layout, 8, 90);
        host.content = QSizeF(1200, 100);
        literal->view->setScrollHost(&host);
        literal->script.heights = heights.heights;
        literal->view->reloadData();
    }
};

} // namespace

TEST(TableViewDeferred, AReloadMeasuresOnlyTheFirstTwoScreensAndQueuesTheRest)
{
    platform::ManualRunLoop loop;
    Outline outline;
    addItems(outline, 1000);
    DeferredFixture f(outline, Layout::List, 1);
    f.script.heights.insert(QStringLiteral("i0"), 27);
    f.view->reloadData();
    // Tops 5, 37, 59, ... 191: nine items start above 200.
    EXPECT_EQ(f.script.measures, 9);
    EXPECT_TRUE(f.view->hasQueuedItems());
    // The rest wait at their column's mean, (27 + 8 * 17) / 9.
    EXPECT_DOUBLE_EQ(f.view->storedHeightAtColumnIndex(0, 9), (27 + 8 * 17) / 9.0);
    // Item 9 follows item 8: 191 + 17 + 5 = 213, the first top past 200. Its own queued height
    // does not affect where it starts.
    EXPECT_EQ(f.view->storedPositionAtColumnIndex(0, 9), 213);

    // The main loop measures the rest in short turns, then lays out once more;
    // nothing in the first screens moves.
    std::vector<double> tops;
    for (int i = 0; i < 9; ++i)
        tops.push_back(f.view->storedPositionAtColumnIndex(0, i));
    int turns = 0;
    // The loop is allowed at most 100 turns, and the queue is expected to be empty well before
    // that.
    for (; loop.pendingCount() > 0 && turns < 100; ++turns)
        loop.advance(0.01);
    EXPECT_FALSE(f.view->hasQueuedItems());
    EXPECT_EQ(f.script.measures, 1000);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(f.view->storedPositionAtColumnIndex(0, i), tops[i]);
    // i0 takes 5 + 27 + 5, and each of the 998 rows after it takes 22.
    EXPECT_EQ(f.view->storedPositionAtColumnIndex(0, 999), 5 + 27 + 5 + 998 * 22.0);
}

TEST(TableViewDeferred, TurnsStopAfterEightMilliseconds)
{
    platform::ManualRunLoop loop;
    Outline outline;
    addItems(outline, 300);
    DeferredFixture f(outline, Layout::List, 1);
    f.script.clock = &loop.clock();
    // Every measurement advances the loop's clock by 1 ms, so a single due turn fits exactly eight
    // measurements before its budget is spent.
    f.script.secondsPerMeasure = 0.001;
    f.view->reloadData();
    const int first = f.script.measures;
    loop.runDue();
    EXPECT_EQ(f.script.measures - first, 8); // then 8 ms have passed
    EXPECT_TRUE(f.view->hasQueuedItems());
}

TEST(TableViewDeferred, FinishedGeometryEqualsTheLiteralPasses)
{
    for (const Layout layout : {Layout::Tree, Layout::List}) {
        for (unsigned seed = 1; seed <= 20; ++seed) {
            for (const bool byTurns : {false, true}) {
                // Each layout, seed and way of finishing runs under its own trace, so a failure
                // names its case.
                SCOPED_TRACE(testing::Message() << "seed " << seed << (layout == Layout::Tree ? " tree" : " list")
                                                << (byTurns ? " by turns" : " finished at once"));
                platform::ManualRunLoop loop;
                RandomOutline random(layout, seed, 200);
                Fixture &literal = *random.literal;
                DeferredFixture deferred(random.outline, layout, 8, 90);
                deferred.script.heights = random.heights.heights;
                deferred.view->reloadData();
                // The first reload must leave part of the outline unmeasured.
                EXPECT_LT(deferred.script.measures, literal.script.measures);
                if (byTurns)
                    runTurns(loop);
                else
                    deferred.view->finishMeasuring();
                EXPECT_FALSE(deferred.view->hasQueuedItems());
                expectSameGeometry(deferred, literal);
            }
        }
    }
}

TEST(TableViewDeferred, QueriesFurtherDownDrainTheQueueUpToThemFirst)
{
    platform::ManualRunLoop loop;
    Outline outline;
    CellScript heights;
    addItems(outline, 1000, &heights);
    Fixture literal(outline, Layout::List, 1);
    literal.script.heights = heights.heights;
    literal.view->reloadData();

    struct Case {
        const char *name;
        std::function<double(DeferredFixture &)> query;
        std::function<double()> expected;
    };
    // Each query reaches below what the reload measured. It must return the reference value, which
    // takes measuring the queued items in order down to the queried one, and no further.
    const Case cases[] = {
        {"position of a cell", [](DeferredFixture &f) { return f.view->positionAtColumnIndex(0, 500); },
         [&] { return literal.view->positionAtColumnIndex(0, 500); }},
        {"height of a cell", [](DeferredFixture &f) { return f.view->heightAtColumnIndex(0, 501); },
         [&] { return literal.view->heightAtColumnIndex(0, 501); }},
        {"height of a queued item", [&](DeferredFixture &f) { return f.view->heightOfItem(outline["i502"]); },
         [&] { return literal.view->heightOfItem(outline["i502"]); }},
        {"a scroll", [](DeferredFixture &f) {
             // Makes the view measure down to y = 11000, as a scroll there would; the position
             // query then reaches item 450.
             f.view->ensureMeasuredThrough(11000);
             return f.view->positionAtColumnIndex(0, 450);
         },
         [&] { return literal.view->positionAtColumnIndex(0, 450); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DeferredFixture f(outline, Layout::List, 1);
        f.script.heights = heights.heights;
        f.view->reloadData();
        EXPECT_EQ(c.query(f), c.expected());
        EXPECT_GT(f.script.measures, 450);
        EXPECT_LT(f.script.measures, 1000); // only down to the query
        EXPECT_TRUE(f.view->hasQueuedItems());
        // Everything above the query now has the same top as in the reference pass.
        for (int i = 0; i < 450; ++i)
            ASSERT_EQ(f.view->storedPositionAtColumnIndex(0, i), literal.view->storedPositionAtColumnIndex(0, i)) << i;
    }
}

TEST(TableViewDeferred, HitsAndTheScrollRangeWhileTheQueueRunsMatchTheLiteralPasses)
{
    // The main loop's turns measure items without laying out; a hit below the
    // first screens must still find the cell the finished layout puts there.
    for (const Layout layout : {Layout::Tree, Layout::List}) {
        for (unsigned seed = 1; seed <= 6; ++seed) {
            for (const int turns : {0, 1, 3}) {
                SCOPED_TRACE(testing::Message() << "seed " << seed << (layout == Layout::Tree ? " tree" : " list")
                                                << ", " << turns << " turns");
                platform::ManualRunLoop loop;
                RandomOutline random(layout, seed, 300);
                Fixture &literal = *random.literal;
                DeferredFixture deferred(random.outline, layout, 8, 90);
                deferred.script.heights = random.heights.heights;
                deferred.script.clock = &loop.clock();
                deferred.script.secondsPerMeasure = 0.001;
                deferred.view->reloadData();
                ASSERT_TRUE(deferred.view->hasQueuedItems());
                // The scroll range covers every cell where the layout put it.
                double bottom = 0;
                for (std::int64_t c = 0; c < static_cast<std::int64_t>(deferred.adapter->numberOfColumns()); ++c) {
                    const std::int64_t last = deferred.view->numberOfIndexesInColumn(c) - 1;
                    if (last >= 0)
                        bottom = std::max(bottom, deferred.view->storedPositionAtColumnIndex(c, last) +
                                                      deferred.view->storedHeightAtColumnIndex(c, last));
                }
                // (A filler under a cell reaches 1 pt below its children.)
                const double inset = 1.5 * deferred.view->cellHeight();
                // The frame reaches the lowest cell bottom plus 1.5 cell heights, rounded up,
                // allowing one more point for a filler.
                EXPECT_GE(deferred.view->frame().height(), std::ceil(bottom + inset));
                EXPECT_LE(deferred.view->frame().height(), std::ceil(bottom + 1 + inset));
                // Each due turn is cut off after 8 ms of 1 ms measurements, so a few turns leave
                // the queue non-empty.
                for (int t = 0; t < turns; ++t)
                    loop.runDue();
                ASSERT_TRUE(deferred.view->hasQueuedItems());
                const double end = literal.view->frame().height();
                // Probes every 3 points down the reference height, at the centre of each of the 8
                // columns of 90.
                for (double y = 0; y < end; y += 3)
                    for (double x = 45; x < 8 * 90; x += 90)
                        ASSERT_EQ(deferred.view->indexAtPoint(QPointF(x, y)), literal.view->indexAtPoint(QPointF(x, y)))
                            << "at " << x << "," << y;
            }
        }
    }
}

TEST(TableViewDeferred, OldHeightsWaitInTheQueueAndPartialReloadsTakeTheirItemsOut)
{
    platform::ManualRunLoop loop;
    Outline outline;
    addItems(outline, 100);
    DeferredFixture f(outline, Layout::List, 1);
    f.script.defaultHeight = 30;
    f.view->reloadData();
    runTurns(loop);
    // After a full drain, every item measures the default of 30.
    EXPECT_EQ(f.view->storedHeightAtColumnIndex(0, 80), 30);

    // The titles now measure 17: the first screens are measured again, the rest
    // keep their old height until measured.
    f.script.defaultHeight = 17;
    f.script.measures = 0;
    // A second full reload measures only the first screens again. Item 80 keeps the 30 it had
    // rather than the column mean.
    f.view->reloadData();
    EXPECT_EQ(f.view->storedHeightAtColumnIndex(0, 0), 17);
    EXPECT_EQ(f.view->storedHeightAtColumnIndex(0, 80), 30);

    // The partial reload measures i80 at once and takes it out of the queue, so the drain that
    // follows does not measure it again.
    f.view->reloadItems({outline["i80"]});
    EXPECT_EQ(f.view->storedHeightAtColumnIndex(0, 80), 17);
    EXPECT_EQ(f.view->storedHeightAtColumnIndex(0, 81), 30);
    EXPECT_TRUE(f.view->hasQueuedItems());
    const int measured = f.script.measures;
    runTurns(loop);
    EXPECT_EQ(f.script.measures, measured + 90); // items 9 to 99 but i80
    EXPECT_EQ(f.view->storedHeightAtColumnIndex(0, 99), 17);
}

TEST(TableViewDeferred, ANestedFullReloadInsideTheFirstScreensOvertakes)
{
    platform::ManualRunLoop loop;
    Outline outline;
    addItems(outline, 300);
    DeferredFixture f(outline, Layout::List, 1);
    bool fired = false;
    // On the third measurement of the first reload, this hook adds an item and reloads fully from
    // inside the measurement; fired limits it to one trigger.
    f.script.onMeasure = [&](const QString &) {
        if (!fired && f.script.measures == 3) {
            fired = true;
            outline.add(outline.root, QStringLiteral("late"));
            f.view->reloadData();
        }
    };
    f.view->reloadData();
    EXPECT_TRUE(fired);
    // The nested reload wins: the outer pass ends with 301 rows and is no longer building its
    // arrays.
    EXPECT_EQ(f.view->numberOfIndexesInColumn(0), 301);
    EXPECT_FALSE(f.view->isInBuildArrays());
    f.view->finishMeasuring();
    // Item 300 is the added one, with 300 rows of 22 and the top inset of 5 above it.
    EXPECT_EQ(f.view->positionAtColumnIndex(0, 300), 5 + 300 * 22.0);
}

TEST(TableViewDeferred, AColumnWidthChangeMeasuresTheFirstScreensAndQueuesTheRest)
{
    // A window resize changes the last column's width: with a million rows,
    // measuring them all then kept the program busy for seconds.
    platform::ManualRunLoop loop;
    Outline outline;
    addItems(outline, 1000);
    DeferredFixture f(outline, Layout::List, 1);
    f.view->reloadData();
    runTurns(loop);

    // At the new width every title wraps to 30 pt.
    f.script.defaultHeight = 30;
    f.script.measures = 0;
    // A width change remeasures like a deferred reload: fewer than 20 items are measured now, the
    // first already at 30, and the rest are queued.
    f.view->tableColumnAtIndex(0)->setWidth(150);
    EXPECT_LT(f.script.measures, 20);
    EXPECT_EQ(f.view->storedHeightAtColumnIndex(0, 0), 30);
    EXPECT_TRUE(f.view->hasQueuedItems());

    runTurns(loop);
    EXPECT_FALSE(f.view->hasQueuedItems());
    EXPECT_EQ(f.script.measures, 1000);
    // The reference is built at width 150 on a host screen of the same size, with every title at
    // 30.
    Fixture literal(outline, Layout::List, 1, 150);
    FakeScrollHost literalHost;
    literalHost.content = f.host.content;
    literal.view->setScrollHost(&literalHost);
    literal.script.defaultHeight = 30;
    literal.view->reloadData();
    expectSameGeometry(f, literal);
}

TEST(TableViewDeferred, AReloadOfManyItemsQueuesThemAtTheirOldHeightsAndEndsLikeALiteralPass)
{
    // Every item changes height (a font change over a select all). Either the
    // first reload is finished, or its queue still runs and the items below
    // the first screens were never measured.
    for (const bool firstFinished : {true, false}) {
        SCOPED_TRACE(firstFinished ? "first reload finished" : "first reload still queued");
        platform::ManualRunLoop loop;
        Outline outline;
        CellScript before;
        addItems(outline, 1000, &before);
        DeferredFixture f(outline, Layout::List, 1);
        f.script.heights = before.heights;
        f.view->reloadData();
        if (firstFinished)
            runTurns(loop);
        // Item 700 lies far below the first screens; it holds whatever height it has now, measured
        // or provisional.
        const double oldHeight = f.view->storedHeightAtColumnIndex(0, 700);

        CellScript after;
        QNNodeList items;
        for (int i = 0; i < 1000; ++i) {
            const QString title = QStringLiteral("i%1").arg(i);
            // The new heights are 40, 34, 28 and 22 by i % 4, none of them equal to the old 17, 27
            // or 37.
            after.heights.insert(title, 40 - (i % 4) * 6);
            items.push_back(outline[title.toUtf8().constData()]);
        }
        f.script.heights = after.heights;
        f.script.measures = 0;
        // Reloading all 1000 items at once measures only the rows on the first screens and queues
        // the rest.
        f.view->reloadItems(items);
        EXPECT_LT(f.script.measures, 100) << "only what is shown is measured now";
        EXPECT_TRUE(f.view->hasQueuedItems());
        if (firstFinished)
            EXPECT_EQ(f.view->storedHeightAtColumnIndex(0, 700), oldHeight) << "waits at its old height";

        Fixture literal(outline, Layout::List, 1);
        literal.script.heights = after.heights;
        literal.view->reloadData();
        // What a query or a drawing reads is already the new geometry.
        EXPECT_EQ(f.view->positionAtColumnIndex(0, 3), literal.view->positionAtColumnIndex(0, 3));
        // Item 3 has the new height 40 − 3 × 6 = 22, so it has already been measured again.
        EXPECT_EQ(f.view->heightAtColumnIndex(0, 3), 22);
        runTurns(loop);
        EXPECT_FALSE(f.view->hasQueuedItems());
        expectSameGeometry(f, literal);
    }
}
