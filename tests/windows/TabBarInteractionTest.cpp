// Selection, closing, hit testing, the drag episode and spring-loaded
// selection, driven through mouse and drag events on the manual clock.
#include "TabBarSupport.h"

#include <QDragEnterEvent>
#include <QMimeData>

using namespace tabbartest;

namespace {

// Items named a, b, c... bound to new tabs of bar.
QList<platform::ui::TabViewItem *> bindItems(VYRTabBarViewBase *bar, platform::ui::TabView &tabView, int count)
{
    QList<platform::ui::TabViewItem *> items;
    for (int i = 0; i < count; ++i) {
        auto *item = new platform::ui::TabViewItem(i);
        item->setLabel(QString(QChar('a' + i)));
        tabView.addTabViewItem(item);
        bar->addTabWithTabViewItem(item)->setTitle(item->label());
        items.append(item);
    }
    return items;
}

} // namespace

class TabBarInteraction : public TabBarFixture {
protected:
    // Order of the tabs by title.
    static QStringList order(VYRTabBarViewBase *bar) { return titles(bar->itemViews()); }
    // Moves to a point and holds there, pressed.
    void dragTo(VYRTabBarViewBase *bar, QPointF p) { drag(bar, p); }
};

TEST_F(TabBarInteraction, SelectingTellsTheDelegateThenPostsLast)
{
    VYRTabBarView *bar = makeBar();
    platform::ui::TabView tabView;
    RecordingDelegate delegate;
    bindItems(bar, tabView, 3);
    bar->setDelegate(&delegate);
    platform::ObserverHandle handle(platform::NotificationCenter::defaultCenter(),
                                    platform::NotificationCenter::defaultCenter().addObserver(
                                        VYRTabBarViewBaseDidChangeSelectedTabNotification, bar,
                                        [&](const platform::Notification &) {
                                            delegate.calls.append(QStringLiteral("posted"));
                                            // By then the bar is laid out for the new selection.
                                            EXPECT_EQ(bar->selectedItemView()->leftEdgeMode(), 1);
                                            EXPECT_EQ(bar->selectedItemView()->rightEdgeMode(), 1);
                                        }));
    click(bar, slotCentre(bar, 1));
    EXPECT_EQ(delegate.calls, (QStringList{"didSelect:b", "posted"}));
    EXPECT_TRUE(bar->tabAtIndex(1)->isSelected());
    EXPECT_EQ(bar->clickedItemView(), nullptr); // cleared by the mouse-up
    // Clicking the selected tab again: nothing at all.
    delegate.calls.clear();
    click(bar, slotCentre(bar, 1));
    EXPECT_TRUE(delegate.calls.isEmpty());
    // The old selection is cleared.
    click(bar, slotCentre(bar, 2));
    EXPECT_FALSE(bar->tabAtIndex(1)->isSelected());
    EXPECT_TRUE(bar->tabAtIndex(2)->isSelected());
}

TEST_F(TabBarInteraction, ButtonsAndCloseBoxesAskTheDelegateOrActThemselves)
{
    VYRTabBarView *bar = makeBar();
    platform::ui::TabView tabView;
    RecordingDelegate delegate;
    bindItems(bar, tabView, 3);
    bar->setDelegate(&delegate);
    click(bar, bar->plusButtonFrame().center());
    click(bar, bar->openInATabButtonFrame().center());
    EXPECT_EQ(delegate.calls, (QStringList{"addTab", "openInATab"}));
    EXPECT_EQ(bar->numberOfTabs(), 3);

    // removeTab: the sender when it is a tab, else the selected tab, else nothing.
    delegate.calls.clear();
    bar->removeTab(bar->tabAtIndex(2));
    bar->removeTab(nullptr); // nothing selected: no question about no item
    bar->selectTab(bar->tabAtIndex(0));
    delegate.calls.clear();
    bar->removeTab(bar->plusButton());
    EXPECT_EQ(delegate.calls, (QStringList{"remove:c", "remove:a"}).mid(1));
    EXPECT_EQ(bar->numberOfTabs(), 3);

    // Without a delegate the bar adds and removes tabs itself.
    bar->setDelegate(nullptr);
    click(bar, bar->plusButtonFrame().center());
    EXPECT_EQ(bar->numberOfTabs(), 4);
    bar->removeTab(bar->tabAtIndex(3));
    EXPECT_EQ(bar->numberOfTabs(), 3);
    click(bar, bar->openInATabButtonFrame().center()); // goes nowhere
    EXPECT_EQ(bar->numberOfTabs(), 3);
}

TEST_F(TabBarInteraction, ATabClosedByItsOwnCloseBoxIsDeletedAfterItsEvent)
{
    VYRTabBarView *bar = makeBar();
    platform::ui::TabView tabView;
    RecordingDelegate delegate;
    const auto items = bindItems(bar, tabView, 3);
    bar->setDelegate(&delegate);
    delegate.noClosebox = QStringList{"c"};
    bar->reload();
    delegate.onRemove = [bar](platform::ui::TabViewItem *item) { bar->removeTabWithTabViewItem(item); };
    QPointer<VYRTabViewBase> tab = bar->tabAtIndex(1);
    const QPointF box = tab->closeBoxFrame().center() + tab->frame().topLeft();
    EXPECT_EQ(bar->hitTest(box), tab->closeButton());
    click(bar, box);
    EXPECT_EQ(bar->numberOfTabs(), 2);
    ASSERT_TRUE(tab); // still there until the loop turns
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(tab);
    // A close box switched off by the delegate closes nothing (the click
    // reaches the tab beneath).
    delegate.calls.clear();
    VYRTabViewBase *last = bar->tabAtIndex(1);
    click(bar, last->closeBoxFrame().center() + last->frame().topLeft());
    EXPECT_FALSE(delegate.calls.join(' ').contains(QStringLiteral("remove")));
    EXPECT_EQ(bar->numberOfTabs(), 2);
    Q_UNUSED(items);
}

TEST_F(TabBarInteraction, TheSlotDecidesAndAHiddenOverflowButtonTakesNothing)
{
    VYRTabBarView *bar = makeBar();
    addTabs(bar, 4); // slots of 136 from x 2; the hidden overflow button lies over 522...548
    struct Case {
        QPointF point;
        QString expected;
    };
    const Case cases[] = {
        {{3, 12}, "T0"},    // inside T0's slot, where T0's and nobody's view reaches
        {{137, 12}, "T0"},  // T1's view reaches here, but the slot is T0's
        {{138, 12}, "T1"},  // left edge belongs to the slot
        {{530, 12}, "T3"},  // under the hidden overflow button
        {{547, 12}, "bar"}, // past the last slot
        {{560, 12}, "plus"},
        {{590, 12}, "open"},
        {{100, 0.5}, "bar"}, // the bottom strip
        {{100, 23}, "T0"},   // the top edge is in
        {{650, 12}, "none"},
    };
    for (const Case &c : cases) {
        QWidget *hit = bar->hitTest(c.point);
        QString name = hit == nullptr ? "none"
                       : hit == bar  ? "bar"
                       : hit == bar->plusButton() ? "plus"
                       : hit == bar->openInATabButton() ? "open"
                       : qobject_cast<VYRTabViewBase *>(hit) ? qobject_cast<VYRTabViewBase *>(hit)->title()
                                                               : "other";
        EXPECT_EQ(name, c.expected) << c.point.x() << "," << c.point.y();
    }
    // Clicking there selects the last tab.
    click(bar, QPointF(530, 12));
    EXPECT_EQ(bar->selectedItemView(), bar->tabAtIndex(3));
    // While overflowing the overflow button wins.
    addTabs(bar, 4);
    EXPECT_EQ(bar->hitTest(QPointF(530, 12)), bar->overflowButton());
}

TEST_F(TabBarInteraction, DoubleClickOnTheEmptyRegionAsksForATab)
{
    VYRTabBarView *bar = makeBar();
    addTabs(bar, 2); // 240 each: the region from 482 to 548 is empty
    click(bar, QPointF(500, 12));
    EXPECT_EQ(bar->numberOfTabs(), 2);
    click(bar, QPointF(500, 12));
    mouse(bar, QEvent::MouseButtonDblClick, QPointF(500, 12));
    release(bar, QPointF(500, 12));
    EXPECT_EQ(bar->numberOfTabs(), 3);
    // On a tab or beside the region it does not.
    mouse(bar, QEvent::MouseButtonDblClick, QPointF(100, 12));
    release(bar, QPointF(100, 12));
    EXPECT_EQ(bar->numberOfTabs(), 3);
}

TEST_F(TabBarInteraction, DraggingFromZeroToTwoGlidesTheNeighboursAndThenTheDroppedTab)
{
    VYRTabBarView *bar = makeBar();
    addTabs(bar, 4); // slots at 2, 138, 274, 410; views 8 wider
    press(bar, slotCentre(bar, 0));
    NotificationLog log(bar);
    VYRTabViewBase *t0 = bar->tabAtIndex(0), *t1 = bar->tabAtIndex(1), *t2 = bar->tabAtIndex(2);
    dragTo(bar, QPointF(72, 12)); // starts: the offset is taken from the first drag event
    EXPECT_TRUE(bar->dragged());
    EXPECT_TRUE(bar->doingTabAnimation());
    EXPECT_EQ(bar->dragOffset(), QPointF(74, 11));
    EXPECT_TRUE(log.names.isEmpty()); // over its own slot: nothing moves
    dragTo(bar, QPointF(360, 12)); // over slot 2, 16 pt right of where T0 would sit
    EXPECT_EQ(order(bar), (QStringList{"T1", "T2", "T0", "T3"}));
    EXPECT_EQ(log.names, QStringList{"TabsOrder"});
    EXPECT_EQ(t0->frame().x(), 360 - 74); // follows the pointer
    EXPECT_TRUE(t1->isHidden());           // drawn from its cached image meanwhile
    EXPECT_EQ(bar->numberOfTabAnimations(), 2);
    EXPECT_EQ(bar->tabAnimationForTab(t1)->duration(), 0.4);

    runLoop.advance(0.2);
    EXPECT_NEAR(t1->frame().x(), 134 + (-2 - 134) * 0.5, 0.01);
    EXPECT_NEAR(t2->frame().x(), 270 + (134 - 270) * 0.5, 0.01);
    // More moves over the same slot move nothing and post nothing; the
    // running glides are kept, not restarted.
    VYRViewAnimation *running = bar->tabAnimationForTab(t1);
    dragTo(bar, QPointF(380, 12));
    EXPECT_EQ(bar->tabAnimationForTab(t1), running);
    EXPECT_EQ(log.names.size(), 1);
    EXPECT_EQ(t0->frame().x(), 380 - 74);
    runLoop.advance(0.2);
    EXPECT_EQ(t1->frame().x(), -2);
    EXPECT_EQ(t2->frame().x(), 134);
    EXPECT_EQ(bar->numberOfTabAnimations(), 0);
    EXPECT_TRUE(bar->doingTabAnimation()); // still dragging

    // Release: the dropped tab glides into its slot in 0.2 s.
    release(bar, QPointF(380, 12));
    EXPECT_FALSE(bar->dragged());
    ASSERT_NE(bar->tabAnimationForTab(t0), nullptr);
    EXPECT_EQ(bar->tabAnimationForTab(t0)->duration(), 0.2);
    // Settling: the other tabs are still hidden views, so their slots hit the bar.
    EXPECT_EQ(bar->hitTest(slotCentre(bar, 0)), bar);
    runLoop.advance(0.1);
    EXPECT_NEAR(t0->frame().x(), 306 + (270 - 306) * 0.5, 0.01);
    runLoop.advance(0.1);
    EXPECT_EQ(t0->frame(), bar->actualTabFrameAtIndexWithCount(2, 4));
    EXPECT_FALSE(bar->doingTabAnimation());
    for (VYRTabViewBase *tab : bar->visibleTabs())
        EXPECT_FALSE(tab->isHidden());
    EXPECT_EQ(bar->hitTest(slotCentre(bar, 0)), t1);
    EXPECT_EQ(log.names, QStringList{"TabsOrder"});
}

TEST_F(TabBarInteraction, DragStaysInsideTheRegionAndOnlyStartsOnTheSelectedTab)
{
    VYRTabBarView *bar = makeBar();
    addTabs(bar, 4);
    bar->selectTab(bar->tabAtIndex(1));
    // A drag needs a press on the selected tab: one from empty bar space does not start.
    click(bar, QPointF(500, 12)); // selects T3
    press(bar, QPointF(547, 12)); // past every slot
    dragTo(bar, slotCentre(bar, 1));
    EXPECT_FALSE(bar->dragged());
    release(bar, slotCentre(bar, 1));

    VYRTabViewBase *t3 = bar->tabAtIndex(3);
    press(bar, slotCentre(bar, 3));
    dragTo(bar, QPointF(470, 12));
    ASSERT_TRUE(bar->dragged());
    // Far right: no slot there, so nothing happens for that event.
    const QRectF before = t3->frame();
    dragTo(bar, QPointF(590, 12));
    EXPECT_EQ(t3->frame(), before);
    // Far left over slot 0: moved, and clamped to the widened region.
    dragTo(bar, QPointF(3, 12));
    EXPECT_EQ(bar->indexOfTab(t3), 0);
    EXPECT_EQ(t3->frame().x(), bar->actualTabsRegionFrame().x());
    release(bar, QPointF(3, 12));
    runLoop.advance(0.5);
    EXPECT_FALSE(bar->doingTabAnimation());
    EXPECT_EQ(t3->frame(), bar->actualTabFrameAtIndexWithCount(0, 4));
}

TEST_F(TabBarInteraction, DraggingThePinnedTabKeepsOrMovesItsPlace)
{
    struct Case {
        qsizetype releaseSlot;
        QStringList order;
    };
    const Case cases[] = {
        {3, {"T0", "T1", "T2", "T3", "T4", "T5", "T6", "T7"}}, // back in the last slot: order as before
        {0, {"T6", "T0", "T1", "T2", "T3", "T4", "T5", "T7"}}, // among the first: stays there
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.releaseSlot);
        VYRTabBarView *bar = makeBar();
        addTabs(bar, 8);
        bar->selectTab(bar->tabAtIndex(6));
        ASSERT_EQ(bar->pinnedTab(), bar->tabAtIndex(6));
        press(bar, slotCentre(bar, 3));
        dragTo(bar, slotCentre(bar, 3));
        // During the drag the list matches what the bar shows.
        EXPECT_EQ(titles(bar->itemViews()).mid(0, 4), (QStringList{"T0", "T1", "T2", "T6"}));
        dragTo(bar, slotCentre(bar, c.releaseSlot));
        release(bar, slotCentre(bar, c.releaseSlot));
        runLoop.advance(0.5);
        EXPECT_FALSE(bar->doingTabAnimation());
        EXPECT_EQ(titles(bar->itemViews()), c.order);
        EXPECT_EQ(bar->selectedItemView()->title(), QStringLiteral("T6"));
        const QList<VYRTabViewBase *> visible = bar->visibleTabs();
        EXPECT_EQ(QSet<VYRTabViewBase *>(visible.begin(), visible.end()).size(), 4);
    }
}

TEST_F(TabBarInteraction, DragWithHiddenTabsMovesAmongTheShownOnes)
{
    VYRTabBarView *bar = makeBar();
    addTabs(bar, 5);
    bar->tabAtIndex(1)->setIsTabHidden(true);
    bar->viewWillDraw();
    bar->selectTab(bar->tabAtIndex(0));
    press(bar, slotCentre(bar, 0));
    dragTo(bar, slotCentre(bar, 2)); // the slot of T3
    EXPECT_EQ(titles(bar->itemViews()), (QStringList{"T1", "T2", "T3", "T0", "T4"}));
    EXPECT_EQ(titles(bar->visibleTabs()), (QStringList{"T2", "T3", "T0", "T4"}));
    release(bar, slotCentre(bar, 2));
    runLoop.advance(0.5);
    EXPECT_TRUE(bar->tabAtIndex(0)->isHidden());
    EXPECT_FALSE(bar->doingTabAnimation());
}

TEST_F(TabBarInteraction, RemovingAnAnimatingTabEndsItsAnimationAndTheEpisode)
{
    VYRTabBarView *bar = makeBar();
    addTabs(bar, 4);
    press(bar, slotCentre(bar, 0));
    dragTo(bar, slotCentre(bar, 2));
    VYRTabViewBase *t1 = bar->tabAtIndex(0);
    ASSERT_NE(bar->tabAnimationForTab(t1), nullptr);
    bar->removeTabFromTabBar(t1);
    EXPECT_EQ(bar->tabAnimationForTab(t1), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    runLoop.advance(0.5);
    release(bar, slotCentre(bar, 1));
    runLoop.advance(0.5);
    EXPECT_FALSE(bar->doingTabAnimation());
    // A bar deleted while its glides run leaves nothing behind.
    press(bar, slotCentre(bar, 1));
    dragTo(bar, slotCentre(bar, 0));
    window.reset();
    runLoop.advance(0.5);
    EXPECT_TRUE(VYRViewAnimation::animationsInSync().isEmpty());
}

namespace {

void sendDrag(VYRTabBarViewBase *bar, QEvent::Type type, const QPointF &barPoint, QMimeData *data)
{
    const QPointF local = bar->convertToWidget(barPoint);
    setPointer(bar->mapToGlobal(local).toPoint());
    if (type == QEvent::DragEnter) {
        QDragEnterEvent event(local.toPoint(), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &event);
        EXPECT_TRUE(event.isAccepted());
        EXPECT_EQ(event.dropAction(), Qt::IgnoreAction);
    } else if (type == QEvent::DragMove) {
        QDragMoveEvent event(local.toPoint(), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &event);
        EXPECT_FALSE(event.isAccepted());
    } else if (type == QEvent::Drop) {
        QDropEvent event(local, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &event);
        EXPECT_FALSE(event.isAccepted());
    } else {
        QDragLeaveEvent event;
        QCoreApplication::sendEvent(bar, &event);
    }
}

} // namespace

TEST_F(TabBarInteraction, HoldingDraggedItemsOverATabSelectsItAfterASecondOfStillness)
{
    VYRTabBarView *bar = makeBar();
    addTabs(bar, 3);
    bar->selectTab(bar->tabAtIndex(0));
    bar->registerForDraggedTypes({QStringLiteral("MavysDragType")});
    QMimeData items;
    items.setData(QStringLiteral("MavysDragType"), "x");
    VYRTabViewBase *t1 = bar->tabAtIndex(1);

    sendDrag(bar, QEvent::DragEnter, slotCentre(bar, 1), &items);
    EXPECT_TRUE(bar->isTriggerDragging());
    EXPECT_TRUE(t1->isHighlighted());
    runLoop.advance(0.9);
    sendDrag(bar, QEvent::DragMove, slotCentre(bar, 1) + QPointF(5, 0), &items); // re-armed
    runLoop.advance(0.9);
    EXPECT_EQ(bar->selectedItemView(), bar->tabAtIndex(0));
    runLoop.advance(0.1);
    EXPECT_EQ(bar->selectedItemView(), t1);
    EXPECT_FALSE(t1->isHighlighted());
    EXPECT_FALSE(bar->isTriggerDragging());

    // Over the selected tab or empty space nothing is armed.
    sendDrag(bar, QEvent::DragMove, slotCentre(bar, 1), &items);
    EXPECT_FALSE(bar->isTriggerDragging());
    sendDrag(bar, QEvent::DragMove, slotCentre(bar, 2), &items);
    EXPECT_TRUE(bar->isTriggerDragging());
    sendDrag(bar, QEvent::DragMove, QPointF(300, 0.5), &items); // the strip below the tabs
    EXPECT_FALSE(bar->isTriggerDragging());
    EXPECT_FALSE(bar->tabAtIndex(2)->isHighlighted());
    runLoop.advance(2);
    EXPECT_EQ(bar->selectedItemView(), t1);

    // Moving to another tab moves the highlight; leaving disarms.
    sendDrag(bar, QEvent::DragMove, slotCentre(bar, 0), &items);
    sendDrag(bar, QEvent::DragMove, slotCentre(bar, 2), &items);
    EXPECT_FALSE(bar->tabAtIndex(0)->isHighlighted());
    EXPECT_TRUE(bar->tabAtIndex(2)->isHighlighted());
    sendDrag(bar, QEvent::DragLeave, {}, &items);
    EXPECT_FALSE(bar->tabAtIndex(2)->isHighlighted());
    runLoop.advance(2);
    EXPECT_EQ(bar->selectedItemView(), t1);

    // The pointer gone from the tab when the second is up: nothing selected.
    sendDrag(bar, QEvent::DragMove, slotCentre(bar, 2), &items);
    setPointer(bar->mapToGlobal(QPoint(590, 5)));
    runLoop.advance(1.0);
    EXPECT_EQ(bar->selectedItemView(), t1);

    // A drop is never taken.
    sendDrag(bar, QEvent::DragMove, slotCentre(bar, 2), &items);
    sendDrag(bar, QEvent::Drop, slotCentre(bar, 2), &items);
    EXPECT_FALSE(bar->isTriggerDragging());
    EXPECT_FALSE(bar->prepareForDragOperation());

    // Content of other kinds is not heard at all.
    QMimeData other;
    other.setText(QStringLiteral("text"));
    const QPointF local = bar->convertToWidget(slotCentre(bar, 0));
    QDragEnterEvent enter(local.toPoint(), Qt::CopyAction, &other, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &enter);
    EXPECT_FALSE(enter.isAccepted());
}
