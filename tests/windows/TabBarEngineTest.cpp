// The engine: slots, overflow, the pinned tab, hidden tabs, the tab list,
// navigation, the overflow menu, reload and the notifications.
#include "TabBarSupport.h"

using namespace tabbartest;

using TabBarEngine = TabBarFixture;

TEST_F(TabBarEngine, DocumentBarOf600PointsLaysOutItsSlotsAsTabled)
{
    struct Case {
        int tabs;
        bool overflows;
        qsizetype slotCount;
        double slotWidth;
        double regionWidth;
    };
    const Case cases[] = {
        {1, false, 1, 240, 546}, // capped
        {4, false, 4, 136, 546},
        {5, false, 5, 110, 546}, // ceil(546 / 5) = 110: not yet
        {6, true, 4, 130, 520},  // ceil(546 / 6) = 91: overflow, 520 / 110 = 4 slots
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tabs);
        VYRTabBarView *bar = makeBar();
        addTabs(bar, c.tabs);
        EXPECT_EQ(bar->isOverflow(), c.overflows);
        EXPECT_EQ(bar->numberOfVisibleTabs(), c.slotCount);
        EXPECT_EQ(bar->tabsRegionFrame(), QRectF(2, 1, c.regionWidth, 22));
        const qsizetype n = bar->numberOfVisibleTabs();
        for (qsizetype i = 0; i < n; ++i) {
            const QRectF slot = bar->tabFrameAtIndexWithCount(i, n);
            EXPECT_EQ(slot, QRectF(2 + i * c.slotWidth, 1, c.slotWidth, 22)) << i;
            EXPECT_EQ(bar->actualTabFrameAtIndexWithCount(i, n), slot.adjusted(-4, 0, 4, 0));
        }
        // Laid out: every shown tab view is 8 pt wider than its slot.
        const QList<VYRTabViewBase *> visible = bar->visibleTabs();
        for (qsizetype i = 0; i < visible.size(); ++i) {
            EXPECT_EQ(visible[i]->frame(), bar->actualTabFrameAtIndexWithCount(i, visible.size()));
            EXPECT_FALSE(visible[i]->isHidden());
        }
        EXPECT_EQ(bar->overflowButton()->isHidden(), !c.overflows);
    }
    // Five tabs of 110 end 4 pt beyond the region.
    VYRTabBarView *bar = makeBar();
    addTabs(bar, 5);
    const QRectF last = bar->tabFrameAtIndexWithCount(4, 5);
    EXPECT_EQ(last.x() + last.width(), 2 + 546 + 4);
}

TEST_F(TabBarEngine, ButtonsSitAtTheRightEndAndTheGeometryFollowsTheSize)
{
    VYRTabBarView *bar = makeBar();
    EXPECT_EQ(bar->openInATabButtonFrame(), QRectF(574, 1, 26, 22));
    EXPECT_EQ(bar->plusButtonFrame(), QRectF(548, 1, 26, 22));
    EXPECT_EQ(bar->overflowButtonFrame(), QRectF(522, 1, 26, 22));
    EXPECT_EQ(bar->plusButton()->frame(), bar->plusButtonFrame());
    EXPECT_EQ(bar->openInATabButton()->frame(), bar->openInATabButtonFrame());
    // In widget terms (y down) the buttons fill the bar above the 1-pt strip.
    EXPECT_EQ(bar->plusButton()->geometry(), QRect(548, 0, 26, 22));
    addTabs(bar, 2);
    bar->resize(400, 23);
    EXPECT_EQ(bar->plusButton()->frame(), QRectF(348, 1, 26, 22));
    EXPECT_EQ(bar->tabAtIndex(1)->frame(), bar->actualTabFrameAtIndexWithCount(1, 2));
    // Paddings of the engine alone are all 0, and its tabs reach 32 pt beyond their slots.
    VYRTabBarViewBase::resetClassHooks();
    VYRTabBarViewBase *base = makeBaseBar();
    EXPECT_EQ(base->tabsRegionFrameWithoutOverflow(), QRectF(0, 0, 548, 23));
    EXPECT_EQ(base->actualTabsRegionFrame(), QRectF(-32, 0, 548 + 64, 23));
}

TEST_F(TabBarEngine, TinyBarsKeepOneSlotAndClampSizesAtZero)
{
    // 150 pt: overflowing with one tab; the one slot holds only the pinned tab.
    VYRTabBarView *bar = makeBar(150);
    addTabs(bar, 2);
    EXPECT_TRUE(bar->isOverflow());
    EXPECT_EQ(bar->numberOfVisibleTabs(), 1);
    EXPECT_TRUE(bar->visibleTabs().isEmpty()); // nothing selected, nothing pinned
    bar->selectTab(bar->tabAtIndex(1));
    EXPECT_EQ(titles(bar->visibleTabs()), QStringList{"T1"});
    bar->selectTab(bar->tabAtIndex(0));
    EXPECT_EQ(titles(bar->visibleTabs()), QStringList{"T0"});

    // Narrower than the buttons: nothing negative, still one slot, nothing breaks.
    VYRTabBarView *tiny = makeBar(50);
    addTabs(tiny, 3);
    EXPECT_EQ(tiny->tabsRegionFrameWithoutOverflow().width(), 0);
    EXPECT_EQ(tiny->tabsRegionFrameWithOverflow().width(), 0);
    EXPECT_EQ(tiny->numberOfVisibleTabs(), 1);
    tiny->selectNextTab(nullptr);
    EXPECT_NE(tiny->hitTest(QPointF(10, 10)), nullptr);
    EXPECT_FALSE(tiny->grab().isNull());
}

TEST_F(TabBarEngine, PinnedTabFollowsSelectionOnlyBeyondTheFixedSlots)
{
    VYRTabBarView *bar = makeBar();
    addTabs(bar, 8); // overflow, 4 slots
    // Nothing selected: no pinned tab and only n - 1 tabs.
    EXPECT_EQ(bar->pinnedTab(), nullptr);
    EXPECT_EQ(titles(bar->visibleTabs()), (QStringList{"T0", "T1", "T2"}));
    bar->selectTab(bar->tabAtIndex(6));
    EXPECT_EQ(bar->pinnedTab(), bar->tabAtIndex(6));
    EXPECT_EQ(titles(bar->visibleTabs()), (QStringList{"T0", "T1", "T2", "T6"}));
    EXPECT_EQ(titles(bar->nonVisibleTabs()), (QStringList{"T3", "T4", "T5", "T7"}));
    EXPECT_EQ(titles(bar->restOfTabs()), (QStringList{"T0", "T1", "T2"}));
    // A fixed tab selected afterwards leaves T6 in the last slot.
    bar->selectTab(bar->tabAtIndex(1));
    EXPECT_EQ(titles(bar->visibleTabs()), (QStringList{"T0", "T1", "T2", "T6"}));
    // Selecting the tab at n - 1 pins it.
    bar->selectTab(bar->tabAtIndex(3));
    EXPECT_EQ(titles(bar->visibleTabs()), (QStringList{"T0", "T1", "T2", "T3"}));
    EXPECT_EQ(bar->visibleIndexOfTab(bar->tabAtIndex(7)), VYRTabBarViewBase::NotFound);
    EXPECT_EQ(bar->visibleTabAtIndex(3), bar->tabAtIndex(3));
    // Out of range answers none.
    EXPECT_EQ(bar->visibleTabAtIndex(4), nullptr);
    EXPECT_EQ(bar->visibleTabAtIndex(-1), nullptr);
    EXPECT_EQ(bar->tabAtIndex(8), nullptr);
    // Widening ends the overflow and the pin.
    bar->resize(2000, 23);
    EXPECT_FALSE(bar->isOverflow());
    EXPECT_EQ(bar->pinnedTab(), nullptr);
    EXPECT_EQ(bar->visibleTabs().size(), 8);
}

TEST_F(TabBarEngine, HiddenTabsAreNeverShownCountedOrPinnedWhereverTheyStand)
{
    struct Case {
        QList<int> hidden;
        int selected;
        QStringList visible;
        QStringList menu;
    };
    // Eight tabs, 4 slots while overflowing; positions count the tabs that can be shown.
    const Case cases[] = {
        {{1, 3}, 7, {"T0", "T2", "T4", "T7"}, {"<title>", "T0", "T2", "T4", "---", "T5", "T6", "T7"}},
        {{0}, 3, {"T1", "T2", "T3", "T4"}, {"<title>", "T1", "T2", "T3", "---", "T4", "T5", "T6", "T7"}},
        {{0}, 4, {"T1", "T2", "T3", "T4"}, {"<title>", "T1", "T2", "T3", "---", "T4", "T5", "T6", "T7"}},
        {{6, 7}, 5, {"T0", "T1", "T2", "T5"}, {"<title>", "T0", "T1", "T2", "---", "T3", "T4", "T5"}},
        {{2, 3, 4, 5}, 7, {"T0", "T1", "T6", "T7"}, {"<title>", "T0", "T1", "T6", "---", "T7"}}, // no overflow
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.selected);
        VYRTabBarView *bar = makeBar();
        addTabs(bar, 8);
        for (int index : c.hidden)
            bar->tabAtIndex(index)->setIsTabHidden(true);
        EXPECT_TRUE(bar->isNeedsLayoutSubviews());
        bar->selectTab(bar->tabAtIndex(c.selected));
        bar->viewWillDraw();
        EXPECT_FALSE(bar->isNeedsLayoutSubviews());
        const QList<VYRTabViewBase *> visible = bar->visibleTabs();
        EXPECT_EQ(titles(visible), c.visible);
        EXPECT_EQ(QSet<VYRTabViewBase *>(visible.begin(), visible.end()).size(), visible.size());
        EXPECT_EQ(bar->hiddenTabs().size(), c.hidden.size());
        for (int index : c.hidden) {
            EXPECT_TRUE(bar->tabAtIndex(index)->isHidden());
            EXPECT_NE(bar->pinnedTab(), bar->tabAtIndex(index));
        }
        for (VYRTabViewBase *tab : visible)
            EXPECT_FALSE(tab->isHidden());
        modals.answerMenu(QString());
        bar->popUpOverflowMenu(nullptr);
        EXPECT_EQ(menuLayout(bar->overflowMenu()), c.menu);
        EXPECT_EQ(checkedItems(bar->overflowMenu()), QStringList{QStringLiteral("T%1").arg(c.selected)});
    }
}

TEST_F(TabBarEngine, OverflowDecisionCountsOnlyTabsThatCanBeShown)
{
    VYRTabBarView *bar = makeBar();
    addTabs(bar, 6);
    EXPECT_TRUE(bar->isOverflow());
    bar->tabAtIndex(2)->setIsTabHidden(true);
    EXPECT_FALSE(bar->isOverflow());
    EXPECT_EQ(bar->numberOfVisibleTabs(), 5);
    // Setting the same flag again is no notice: no layout owed.
    bar->viewWillDraw();
    bar->tabAtIndex(2)->setIsTabHidden(true);
    EXPECT_FALSE(bar->isNeedsLayoutSubviews());
    // Removing a hidden tab keeps the cache right.
    bar->removeTabFromTabBar(bar->tabAtIndex(2));
    EXPECT_TRUE(bar->hiddenTabs().isEmpty());
    // Everything hidden: nothing visible, but drawing, navigation, menu and hits work.
    for (VYRTabViewBase *tab : bar->itemViews())
        tab->setIsTabHidden(true);
    EXPECT_TRUE(bar->visibleTabs().isEmpty());
    EXPECT_FALSE(bar->isOverflow());
    bar->selectNextTab(nullptr);
    bar->selectPrevTab(nullptr);
    EXPECT_EQ(bar->selectedItemView(), nullptr);
    modals.answerMenu(QString());
    bar->popUpOverflowMenu(nullptr);
    EXPECT_EQ(menuLayout(bar->overflowMenu()), QStringList{"<title>"});
    EXPECT_EQ(bar->hitTest(QPointF(50, 10)), bar);
    EXPECT_FALSE(bar->grab().isNull());
}

TEST_F(TabBarEngine, TabListOperations)
{
    VYRTabBarView *bar = makeBar();
    NotificationLog log(bar);
    addTabs(bar, 3);
    EXPECT_EQ(log.names, (QStringList{"NumberOfTabs", "NumberOfTabs", "NumberOfTabs"}));
    EXPECT_EQ(bar->selectedItemView(), nullptr); // added, not selected
    EXPECT_EQ(bar->selectedTabIndex(), VYRTabBarViewBase::NotFound);
    log.names.clear();

    // Moves: own index YES without notice, past the end NO, a real move one notice.
    VYRTabViewBase *t0 = bar->tabAtIndex(0);
    const QRectF before = t0->frame();
    EXPECT_TRUE(bar->moveTabAtIndex(t0, 0));
    EXPECT_FALSE(bar->moveTabAtIndex(t0, 3));
    EXPECT_TRUE(log.names.isEmpty());
    EXPECT_TRUE(bar->moveTabAtIndex(t0, 2));
    EXPECT_EQ(log.names, QStringList{"TabsOrder"});
    EXPECT_EQ(bar->indexOfTab(t0), 2);
    EXPECT_EQ(t0->frame(), before); // no layout
    log.names.clear();

    // Left and right move the selected tab and answer NO at the ends.
    bar->moveTabLeft(nullptr); // nothing selected
    EXPECT_TRUE(log.names.isEmpty());
    bar->selectTab(bar->tabAtIndex(0));
    log.names.clear();
    bar->moveTabLeft(nullptr);
    EXPECT_TRUE(log.names.isEmpty());
    bar->moveTabRight(nullptr);
    EXPECT_EQ(bar->selectedTabIndex(), 1);
    EXPECT_EQ(log.names, QStringList{"TabsOrder"});
    bar->moveTabRight(nullptr);
    bar->moveTabRight(nullptr);
    EXPECT_EQ(bar->selectedTabIndex(), 2);
    log.names.clear();

    // Removing the selected tab leaves no selection and posts one notice.
    bar->removeTabFromTabBar(bar->selectedItemView());
    EXPECT_EQ(bar->selectedItemView(), nullptr);
    EXPECT_EQ(log.names, QStringList{"NumberOfTabs"});
    // A stranger changes nothing.
    VYRTabBarView *other = new VYRTabBarView(window.get());
    VYRTabViewBase *stranger = other->addTab();
    log.names.clear();
    bar->removeTabFromTabBar(stranger);
    bar->selectTab(stranger);
    EXPECT_FALSE(bar->moveTabAtIndex(stranger, 0));
    EXPECT_TRUE(log.names.isEmpty());
    EXPECT_EQ(bar->numberOfTabs(), 2);
}

TEST_F(TabBarEngine, ItemsBindTabsWeakly)
{
    VYRTabBarView *bar = makeBar();
    platform::ui::TabView tabView;
    auto *a = new platform::ui::TabViewItem(QStringLiteral("a"));
    auto *b = new platform::ui::TabViewItem(QStringLiteral("b"));
    tabView.addTabViewItem(a);
    tabView.addTabViewItem(b);
    VYRTabViewBase *ta = bar->addTabWithTabViewItem(a);
    bar->addTab(); // unbound
    VYRTabViewBase *tb = bar->addTabWithTabViewItem(b);
    EXPECT_EQ(bar->tabViewItems(), (QList<platform::ui::TabViewItem *>{a, b}));
    EXPECT_EQ(bar->tabForTabViewItem(b), tb);
    bar->selectTabWithTabViewItem(a);
    EXPECT_EQ(bar->selectedItemView(), ta);
    delete b; // the bar keeps no dangling item
    EXPECT_EQ(tb->tabViewItem(), nullptr);
    EXPECT_EQ(bar->tabViewItems(), QList<platform::ui::TabViewItem *>{a});
    bar->removeTabWithTabViewItem(a);
    EXPECT_EQ(bar->numberOfTabs(), 2);
    EXPECT_EQ(bar->tabForTabViewItem(a), nullptr);
}

TEST_F(TabBarEngine, NextAndPreviousWrapAndSkipHiddenTabs)
{
    VYRTabBarView *bar = makeBar();
    addTabs(bar, 4);
    bar->tabAtIndex(1)->setIsTabHidden(true);
    QStringList path;
    for (int i = 0; i < 4; ++i) {
        bar->selectNextTab(nullptr);
        path.append(bar->selectedItemView()->title());
    }
    EXPECT_EQ(path, (QStringList{"T0", "T2", "T3", "T0"}));
    path.clear();
    for (int i = 0; i < 3; ++i) {
        bar->selectPrevTab(nullptr);
        path.append(bar->selectedItemView()->title());
    }
    EXPECT_EQ(path, (QStringList{"T3", "T2", "T0"}));
    // With one tab that can be shown the selection stays and nothing is posted.
    for (int index : {0, 2})
        bar->tabAtIndex(index)->setIsTabHidden(true);
    bar->selectTab(bar->tabAtIndex(3));
    NotificationLog log(bar);
    bar->selectNextTab(nullptr);
    bar->selectPrevTab(nullptr);
    EXPECT_EQ(bar->selectedItemView(), bar->tabAtIndex(3));
    EXPECT_TRUE(log.names.isEmpty());
    // Nothing selected: next starts at the first, previous at the last.
    VYRTabBarView *fresh = makeBar();
    addTabs(fresh, 3);
    fresh->selectPrevTab(nullptr);
    EXPECT_EQ(fresh->selectedTabIndex(), 2);
}

TEST_F(TabBarEngine, OverflowMenuListsTabsWithASeparatorAndSelectsTheChosenOne)
{
    VYRTabBarView *bar = makeBar();
    addTabs(bar, 7);
    bar->selectTab(bar->tabAtIndex(1));
    modals.answerMenu(QString()); // dismissed: nothing changes
    bar->popUpOverflowMenu(nullptr);
    EXPECT_EQ(menuLayout(bar->overflowMenu()), (QStringList{"<title>", "T0", "T1", "T2", "---", "T3", "T4", "T5", "T6"}));
    EXPECT_EQ(checkedItems(bar->overflowMenu()), QStringList{"T1"});
    EXPECT_EQ(bar->selectedItemView(), bar->tabAtIndex(1));
    modals.answerMenu(QStringLiteral("T5"));
    bar->popUpOverflowMenu(nullptr);
    // Chosen from after the separator: it goes to the last slot.
    EXPECT_EQ(bar->selectedItemView(), bar->tabAtIndex(5));
    EXPECT_EQ(titles(bar->visibleTabs()), (QStringList{"T0", "T1", "T2", "T5"}));
    // Then a fixed tab: T5 stays.
    modals.answerMenu(QStringLiteral("T0"));
    bar->popUpOverflowMenu(nullptr);
    EXPECT_EQ(modals.shown().size(), 3);
    EXPECT_EQ(modals.shown().back().buttons.size(), 7); // rebuilt, not appended
    EXPECT_EQ(bar->selectedItemView(), bar->tabAtIndex(0));
    EXPECT_EQ(titles(bar->visibleTabs()), (QStringList{"T0", "T1", "T2", "T5"}));
    // A tab removed while its item is in the menu is not selected from it.
    QAction *stale = bar->overflowMenu()->actions().at(2);
    bar->removeTabFromTabBar(bar->tabAtIndex(1));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    stale->trigger();
    EXPECT_EQ(bar->selectedItemView(), bar->tabAtIndex(0));
}

TEST_F(TabBarEngine, TitlesAreCutAndFlattenedBeforeTheyAreShown)
{
    VYRTabBarView *bar = makeBar();
    VYRTabViewBase *tab = bar->addTab();
    const QString huge = QStringLiteral("line one\nline two ") + QString(1 << 20, QLatin1Char('x'));
    tab->setTitle(huge);
    EXPECT_EQ(tab->title().size(), VYRTabViewBase::maximumTitleLength);
    EXPECT_TRUE(tab->title().startsWith(QStringLiteral("line one line two x")));
    EXPECT_EQ(tab->toolTip(), tab->title());
    tab->setTitle(QString());
    EXPECT_EQ(tab->title(), QString());
    EXPECT_EQ(tab->toolTip(), QString());
}

TEST_F(TabBarEngine, ReloadAsksTitleDirtyAndCloseBoxPerTabInOrder)
{
    VYRTabBarView *bar = makeBar();
    RecordingDelegate delegate;
    platform::ui::TabView tabView;
    for (const char *name : {"a", "b"}) {
        auto *item = new platform::ui::TabViewItem(QString::fromLatin1(name));
        item->setLabel(QString::fromLatin1(name));
        tabView.addTabViewItem(item);
        bar->addTabWithTabViewItem(item);
    }
    // Without a delegate: empty titles, no dirty marks, no close boxes.
    bar->tabAtIndex(0)->setTitle(QStringLiteral("old"));
    bar->reload();
    EXPECT_EQ(bar->tabAtIndex(0)->title(), QString());
    EXPECT_FALSE(bar->tabAtIndex(0)->isShowClosebox());
    bar->setDelegate(&delegate);
    delegate.dirty = QStringList{"b"};
    delegate.noClosebox = QStringList{"a"};
    bar->reload();
    EXPECT_EQ(delegate.calls,
              (QStringList{"title:a", "dirty:a", "closebox:a", "title:b", "dirty:b", "closebox:b"}));
    EXPECT_EQ(bar->tabAtIndex(0)->title(), QStringLiteral("a"));
    EXPECT_FALSE(bar->tabAtIndex(0)->isShowClosebox());
    EXPECT_TRUE(bar->tabAtIndex(1)->dirty());
    EXPECT_TRUE(bar->tabAtIndex(1)->isShowClosebox());
    EXPECT_FALSE(bar->tabAtIndex(0)->dirty());
}

TEST_F(TabBarEngine, EdgeModesShowTheSelectedTabsBothEdges)
{
    VYRTabBarView *bar = makeBar();
    addTabs(bar, 5);
    // No selection: left -1, right 1 everywhere.
    for (VYRTabViewBase *tab : bar->visibleTabs()) {
        EXPECT_EQ(tab->leftEdgeMode(), -1);
        EXPECT_EQ(tab->rightEdgeMode(), 1);
    }
    bar->selectTab(bar->tabAtIndex(2));
    QList<int> left, right;
    for (VYRTabViewBase *tab : bar->visibleTabs()) {
        left.append(tab->leftEdgeMode());
        right.append(tab->rightEdgeMode());
    }
    EXPECT_EQ(left, (QList<int>{1, 1, 1, -1, -1}));
    EXPECT_EQ(right, (QList<int>{-1, -1, 1, 1, 1}));
    // While overflowing the pinned slot joins the overflow area when it sits there.
    addTabs(bar, 3);
    bar->selectTab(bar->tabAtIndex(6));
    EXPECT_EQ(bar->visibleTabAtIndex(3)->rightEdgeMode(), -1);
    EXPECT_EQ(bar->visibleTabAtIndex(3)->leftEdgeMode(), 1);
}

TEST_F(TabBarEngine, OwedLayoutIsDoneOnceBeforeDrawingEvenWhenGrabbed)
{
    VYRTabBarView *bar = makeBar();
    addTabs(bar, 3);
    bar->tabAtIndex(0)->setIsTabHidden(true);
    EXPECT_TRUE(bar->isNeedsLayoutSubviews());
    EXPECT_FALSE(bar->tabAtIndex(0)->isHidden()); // not yet laid out
    bar->grab();
    EXPECT_FALSE(bar->isNeedsLayoutSubviews());
    EXPECT_TRUE(bar->tabAtIndex(0)->isHidden());
    EXPECT_EQ(bar->tabAtIndex(1)->frame(), bar->actualTabFrameAtIndexWithCount(0, 2));
    // The same through the event loop.
    bar->tabAtIndex(0)->setIsTabHidden(false);
    QCoreApplication::sendPostedEvents(bar, QEvent::LayoutRequest);
    EXPECT_FALSE(bar->isNeedsLayoutSubviews());
    EXPECT_FALSE(bar->tabAtIndex(0)->isHidden());
}
