/*
 * Drives QNTableView's measuring pass through many cases. Measuring runs in chunks whose size
 * follows the measured rate, and a progress panel can appear while it runs. The tests also check
 * what happens when measuring raises, when only some items or cells are reloaded, and when a
 * reload starts from inside the measuring callback. Delayed reloads are coalesced per requesting
 * object. Most tests hand the scripted cells a ManualRunLoop clock with a fixed number of seconds
 * per measurement, so times are exact. The script's onMeasure hook is where the tests sample state
 * or inject nested calls and failures.
 */
#include "TableViewSupport.h"

#include "model/WLUIString.h"
#include "outlineview/VYRProgressIndicatorPanelController.h"
#include "platform/core/DelayedMessages.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <stdexcept>

using namespace tabletest;

namespace {

// The table view inside a document window, taken out again before either goes.
struct Windowed {
    // Parenting the view to this window lets it find its window. The destructor unparents it
    // again, because a QWidget deletes its children and the Fixture owns the view.
    QWidget window;
    QNTableView &view;
    Windowed(QNTableView &view, bool visible) : view(view)
    {
        window.setWindowTitle(QStringLiteral("Outline"));
        window.resize(600, 400);
        view.setParent(&window);
        if (visible)
            window.show();
    }
    ~Windowed() { view.setParent(nullptr); }
};

void addItems(Outline &outline, int count)
{
    for (int i = 0; i < count; ++i)
        outline.add(outline.root, QStringLiteral("i%1").arg(i));
}

// Every item measured, laid out from its stored height: compares stored heights
// with a fresh view's.
void expectAllMeasured(Fixture &f)
{
    // A measured item always keeps a height above zero (17 at least), while an item laid out
    // without measuring keeps 0, so any zero means a missed measurement.
    for (std::uint64_t c = 0; c < f.adapter->numberOfColumns(); ++c)
        for (const QNNodeRef &item : *f.adapter->columnAtIndex(static_cast<std::int64_t>(c)))
            EXPECT_GT(f.view->heightOfItem(item), 0) << item->dataForKey(QStringLiteral("title")).toString().toStdString();
}

// A delegate that claims only the delayed-reload callback and counts its calls. With answers false
// it claims nothing, so the view must not call it.
class Requester : public QObject, public QNTableViewDelegate {
public:
    explicit Requester(bool answers = true) : answers(answers) {}
    bool answers;
    int callbacks = 0;
    bool respondsTo(Optional message) const override
    {
        return answers && message == Optional::TreeViewDidDelayedReloadData;
    }
    void treeViewDidDelayedReloadData(QNTableView *) override { ++callbacks; }
};

} // namespace

TEST(TableViewMeasuring, TheFirstTwoChunksHold500ItemsThenTheUnitFollowsTheRate)
{
    platform::ManualRunLoop loop;
    Outline outline;
    addItems(outline, 1300);
    Fixture f(outline, Layout::List, 1);
    f.script.clock = &loop.clock();
    // 1/512 s is exact in binary, so the times summed over 1000 measurements compare exactly.
    f.script.secondsPerMeasure = 1.0 / 512; // exact in binary
    std::vector<std::int64_t> units;
    // Records the unit in force at each single measurement.
    f.script.onMeasure = [&](const QString &) { units.push_back(f.view->unitNumOfItemsCalcLengthByItems()); };
    f.view->reloadData();
    ASSERT_EQ(units.size(), 1300u);
    // The 1000th measurement still belongs to the second 500-item chunk.
    EXPECT_EQ(units[999], 500);
    // After the second chunk: 500 + 0.8 * (500 / 1.953125 - 500).
    EXPECT_EQ(units[1000], 304);
    // The unit stays for the next pass.
    EXPECT_NE(f.view->unitNumOfItemsCalcLengthByItems(), 500);
}

TEST(TableViewMeasuring, TheUnitKeepsWhenNoTimePassedAndStaysWithinItsBounds)
{
    struct Case {
        const char *name;
        double secondsPerMeasure;
        std::int64_t unit;
    };
    // With no elapsed time the unit stays at 500. A tiny but nonzero time gives a huge rate, which
    // is held at the bound of 2^31. In both cases every item is still measured.
    for (const Case &c : {Case{"clock stands still", 0, 500}, Case{"clock barely moves", 1e-12, 2147483648LL}}) {
        platform::ManualRunLoop loop;
        Outline outline;
        addItems(outline, 1500);
        Fixture f(outline, Layout::List, 1);
        f.script.clock = &loop.clock();
        f.script.secondsPerMeasure = c.secondsPerMeasure;
        f.view->reloadData();
        EXPECT_EQ(f.view->unitNumOfItemsCalcLengthByItems(), c.unit) << c.name;
        EXPECT_EQ(f.script.measures, 1500) << c.name;
    }
}

TEST(TableViewMeasuring, ThePanelShowsAfterTheThresholdUpdatesAndCloses)
{
    struct Case {
        const char *name;
        bool visible;
        int items;
        double secondsPerMeasure;
        bool shown;
    };
    // The totals: 2000 × 0.002 = 4 s passes the 1 s bound for a hidden window, and 3000 × 0.002 =
    // 6 s passes 2.3 s for a visible one. 3000 × 0.0001 = 0.3 s stays under both. 500 items fit in
    // one chunk, so no panel appears however long it takes.
    const Case cases[] = {
        {"hidden window: free panel after 1 s", false, 2000, 0.002, true},
        {"visible window: sheet after 2.3 s", true, 3000, 0.002, true},
        {"fast measuring", false, 3000, 0.0001, false},
        {"a single chunk, however slow", false, 500, 0.01, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        platform::ManualRunLoop loop;
        Outline outline;
        addItems(outline, c.items);
        Fixture f(outline, Layout::List, 1);
        Windowed windowed(*f.view, c.visible);
        f.script.clock = &loop.clock();
        f.script.secondsPerMeasure = c.secondsPerMeasure;
        bool sawPanel = false;
        bool sawSheet = false;
        double lastValue = -1;
        QString panelTitle;
        // Called at each measurement: once the panel is shown, its progress must never fall back
        // and its message must stay the same.
        f.script.onMeasure = [&](const QString &) {
            VYRProgressIndicatorPanelController *panel = f.view->progressPanelController();
            if (!panel || !panel->isShown())
                return;
            sawPanel = true;
            sawSheet = panel->isShownAsSheet();
            panelTitle = panel->window()->windowTitle();
            const double value = panel->progressIndicator()->doubleValue();
            EXPECT_GE(value, lastValue);
            lastValue = value;
            EXPECT_EQ(panel->messageField()->text(), WLUIString::progressMessageAtBuildingArrays());
        };
        f.view->reloadData();
        EXPECT_EQ(sawPanel, c.shown);
        if (c.shown) {
            EXPECT_EQ(sawSheet, c.visible);
            if (!c.visible)
                EXPECT_EQ(panelTitle, QStringLiteral("Outline"));
            // The value seen while measuring stays strictly between 0 and 100. Afterwards the
            // panel is kept but hidden, and it is only created when it was shown.
            EXPECT_GT(lastValue, 0);
            EXPECT_LT(lastValue, 100);
            ASSERT_NE(f.view->progressPanelController(), nullptr);
            EXPECT_FALSE(f.view->progressPanelController()->isShown());
        } else {
            EXPECT_EQ(f.view->progressPanelController(), nullptr);
        }
        EXPECT_EQ(f.script.measures, c.items);
    }
}

TEST(TableViewMeasuring, ADelegateThatRaisesMidChunkLeavesEverythingSound)
{
    platform::ManualRunLoop loop;
    Outline outline;
    addItems(outline, 2000);
    Fixture f(outline, Layout::List, 1);
    Windowed windowed(*f.view, false);
    f.script.clock = &loop.clock();
    f.script.secondsPerMeasure = 0.002;
    bool raise = true;
    f.script.onMeasure = [&](const QString &) {
        // 1700 × 0.002 = 3.4 s, by which time the panel is showing in the hidden window.
        if (raise && f.script.measures == 1700)
            throw std::runtime_error("delegate failed");
    };
    EXPECT_THROW(f.view->reloadData(), std::runtime_error);
    // After the raise, the view has left its measuring state and counts as done, and the panel is
    // hidden.
    EXPECT_FALSE(f.view->isInBuildArrays());
    EXPECT_TRUE(f.view->isDoneBuildArrays());
    ASSERT_NE(f.view->progressPanelController(), nullptr);
    EXPECT_FALSE(f.view->progressPanelController()->isShown());

    // The same for a partial reload, which must give the flag back.
    f.view->setIsNeedsRebuildLengthOfItems(false);
    // The next measurement brings the count to 1700 again, so the partial reload raises too.
    f.script.measures = 1699;
    EXPECT_THROW(f.view->reloadItems({outline["i1"]}), std::runtime_error);
    EXPECT_TRUE(f.view->isNeedsRebuildLengthOfItems());

    // With raising off, a full reload measures everything, and item i then starts at 5 + 22 i.
    raise = false;
    f.view->reloadData();
    expectAllMeasured(f);
    EXPECT_EQ(f.view->positionAtColumnIndex(0, 1999), 5 + 1999 * 22.0);
}

TEST(TableViewMeasuring, PartialReloadsMeasureOnlyWhatChanged)
{
    FakeScrollHost host;
    Outline outline(QStringLiteral("A+{B,C},D"));
    Fixture f(outline);
    f.view->setScrollHost(&host);
    f.view->reloadData();
    // A's filler reaches one point below C.
    EXPECT_EQ(f.top("D"), 50);

    // One item grows: only it is measured, and the layout follows.
    f.script.heights.insert(QStringLiteral("C"), 40);
    f.script.measures = 0;
    // A partial reload clears this flag while it runs; the check after it shows that the flag is
    // set back.
    f.view->setIsNeedsRebuildLengthOfItems(false);
    f.view->reloadItems({outline["C"]});
    EXPECT_TRUE(f.view->isNeedsRebuildLengthOfItems());
    EXPECT_EQ(f.script.measures, 1);
    // C now covers 27 to 67, the filler ends at 68, and D moves to 73.
    EXPECT_EQ(f.top("D"), 73);
    EXPECT_GT(host.redisplays, 0);

    // One column re-measured; nil does nothing.
    f.script.measures = 0;
    // Column 1 holds B and C, so re-measuring it measures 2 items.
    f.view->rebuildArraysInColumn(f.view->tableColumnAtIndex(1));
    EXPECT_EQ(f.script.measures, 2);
    f.view->rebuildArraysInColumn(nullptr);
    EXPECT_EQ(f.script.measures, 2);

    // One cell; a negative address does nothing.
    f.script.heights.insert(QStringLiteral("A"), 90);
    f.view->updateRowHeightWithColumnIndex(0, 0);
    // A now covers 5 to 95, taller than its children plus the filler (68), so D stacks at 95 + 5 =
    // 100.
    EXPECT_EQ(f.top("D"), 100);
    f.view->updateRowHeightWithColumnIndex(-1, 0);
    // The negative column measured nothing, so the count is 3: the two column measurements plus
    // the cell update.
    EXPECT_EQ(f.script.measures, 3);

    // An item that is no longer shown forgets its height.
    outline["A"]->setIsExpanded(false);
    // Once A is collapsed, B is no longer shown, so reloading it drops its height. C was not
    // reloaded and keeps 40.
    f.view->reloadItems({outline["B"]});
    EXPECT_EQ(f.view->heightOfItem(outline["B"]), 0);
    EXPECT_EQ(f.view->heightOfItem(outline["C"]), 40);
}

TEST(TableViewMeasuring, NestedPasses)
{
    enum class Nested { FullReload, LayoutWithoutMeasuring, PartialReload };
    struct Case {
        const char *name;
        Nested nested;
        bool overtakes;
    };
    for (const Case &c : {Case{"full reload overtakes", Nested::FullReload, true},
                          Case{"a layout that measured nothing does not", Nested::LayoutWithoutMeasuring, false},
                          Case{"a partial reload does not", Nested::PartialReload, false}}) {
        SCOPED_TRACE(c.name);
        Outline outline(QStringLiteral("A+{B,C+{E,F}},D"));
        addItems(outline, 1200);
        Fixture f(outline);
        bool fired = false;
        // Fires once, at the 600th measurement of the outer pass.
        f.script.onMeasure = [&](const QString &) {
            if (fired || f.script.measures != 600)
                return;
            fired = true;
            // Something in the measuring callback reloads the view again.
            switch (c.nested) {
            case Nested::FullReload:
                f.view->reloadData();
                break;
            case Nested::LayoutWithoutMeasuring:
                f.view->buildArraysWithoutMeasuring();
                break;
            case Nested::PartialReload:
                f.view->reloadItems({outline["i5"]});
                break;
            }
        };
        f.view->reloadData();
        EXPECT_TRUE(fired);
        // Six outline items (A, B, C, E, F, D) plus the 1200 added ones.
        const int items = 1206;
        if (c.overtakes)
            EXPECT_EQ(f.script.measures, 600 + items); // the outer pass stopped at once
        else
            EXPECT_GE(f.script.measures, items);
        EXPECT_FALSE(f.view->isInBuildArrays());
        EXPECT_TRUE(f.view->isDoneBuildArrays());
        expectAllMeasured(f);
        // Two fillers, each reaching a point lower.
        EXPECT_EQ(f.top("D"), 73);
        EXPECT_EQ(f.top("i1199"), 73 + 1200 * 22.0);
    }
}

TEST(TableViewMeasuring, DelayedReloadsAreCoalescedPerObjectAndCallBack)
{
    platform::ManualRunLoop loop;
    Outline outline(QStringLiteral("A,B"));
    Fixture f(outline);
    Requester first;
    Requester second;
    Requester silent(false);
    // Builds are counted from here, so only the reloads below count.
    const std::uint64_t builds = f.adapter->buildCount();

    f.view->delayedReloadDataWithDelegate(&first);
    loop.advance(0.2);
    // Each object holds at most one pending request; asking again moves its timing to the new
    // request.
    f.view->delayedReloadDataWithDelegate(&first); // replaces the first request
    f.view->delayedReloadDataWithDelegate(&second);
    f.view->delayedReloadDataWithDelegate(&silent);
    f.view->reloadData(); // does not cancel them
    // A direct reload builds at once and leaves the pending requests waiting.
    EXPECT_EQ(f.adapter->buildCount(), builds + 1);
    loop.advance(0.3);
    EXPECT_EQ(first.callbacks, 0);
    loop.advance(0.15);
    // By 0.65 s all three requests have run: three builds on top of the direct one, though only
    // the two answering objects get a callback.
    EXPECT_EQ(f.adapter->buildCount(), builds + 4);
    EXPECT_EQ(first.callbacks, 1);
    EXPECT_EQ(second.callbacks, 1);
    EXPECT_EQ(f.view->heightOfItem(outline["B"]), 17);

    // The delay follows the last reload's duration.
    f.view->setTimeIntervalLastTimeReloadData(1.0);
    f.view->delayedReloadDataWithDelegate(&first);
    loop.advance(1.05);
    EXPECT_EQ(first.callbacks, 1);
    loop.advance(0.1);
    EXPECT_EQ(first.callbacks, 2);
}

TEST(TableViewMeasuring, DelayedReloadsHoldTheirObjectWeaklyAndDieWithTheView)
{
    platform::ManualRunLoop loop;
    Outline outline(QStringLiteral("A,B"));
    Fixture f(outline);
    auto gone = std::make_unique<Requester>();
    f.view->delayedReloadDataWithDelegate(gone.get());
    // A request without an object also reloads, just with no one to call back.
    f.view->delayedReloadDataWithDelegate(nullptr);
    gone.reset();
    const std::uint64_t builds = f.adapter->buildCount();
    loop.advance(1);
    // The request of the destroyed object still reloads but calls nothing.
    EXPECT_EQ(f.adapter->buildCount(), builds + 2); // both reloads ran, no callback

    Requester alive;
    f.view->delayedReloadDataWithDelegate(&alive);
    EXPECT_EQ(loop.pendingCount(), 1u);
    // Destroying the view removes its pending request from the run loop, so the object is never
    // called back.
    f.view.reset();
    EXPECT_EQ(loop.pendingCount(), 0u);
    loop.advance(1);
    EXPECT_EQ(alive.callbacks, 0);
}
