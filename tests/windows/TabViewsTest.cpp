// The tab views: frames, title fitting, setters, the cached image and hover.
#include "TabBarSupport.h"

using namespace tabbartest;

using TabViews = TabBarFixture;

TEST_F(TabViews, FramesOfFaceCloseBoxAndTitleInTheDocumentBar)
{
    VYRTabBarView *bar = makeBar();
    addTabs(bar, 4); // tab views 144 x 22
    VYRTabViewBase *tab = bar->tabAtIndex(1);
    EXPECT_EQ(tab->frame(), QRectF(134, 1, 144, 22));
    EXPECT_EQ(tab->contentFrame(), QRectF(4, 0, 136, 22));
    // 17 pt square, 2 pt above the bottom.
    EXPECT_EQ(tab->closeBoxFrame(), QRectF(11, 2, 17, 17));
    EXPECT_EQ(tab->closeButton()->frame(), tab->closeBoxFrame());
    // The title sits 5 pt right of the close box, centred on the fitted height.
    const double h = tab->titleField()->fittedHeight();
    EXPECT_GT(h, 8);
    EXPECT_EQ(tab->titleField()->geometry(),
              tab->widgetRectForRect(QRectF(33, std::floor((22 - h) / 2), 136 - 2 * 27, h)).toRect());
    // Resizing keeps the close box's distance to the left and top, and the title's margins.
    const QRect title = tab->titleField()->geometry();
    tab->setFrame(QRectF(0, 0, 200, 30));
    EXPECT_EQ(tab->closeButton()->geometry().topLeft(), QPoint(11, 22 - 2 - 17));
    EXPECT_EQ(tab->titleField()->geometry(), title.adjusted(0, 0, 56, 8));
    // The plain tab reaches 32 pt beyond its slot.
    VYRTabBarViewBase::resetClassHooks();
    VYRTabBarViewBase *base = makeBaseBar();
    VYRTabViewBase *plain = base->addTab();
    EXPECT_EQ(plain->sideEdgePadding(), 32);
    EXPECT_EQ(plain->contentFrame().x(), 32);
    EXPECT_FALSE(plain->closeButton()->hasDirtyFlag()); // a plain button
    plain->setDirty(true);
    EXPECT_FALSE(plain->dirty());
}

TEST_F(TabViews, SettersActOnlyOnChange)
{
    VYRTabBarView *bar = makeBar();
    addTabs(bar, 2);
    bar->viewWillDraw();
    VYRTabViewBase *tab = bar->tabAtIndex(0);
    // Hidden: the bar hears of a change, not of the same value again.
    tab->setIsTabHidden(false);
    EXPECT_FALSE(bar->isNeedsLayoutSubviews());
    tab->setIsTabHidden(true);
    EXPECT_TRUE(bar->isNeedsLayoutSubviews());
    tab->setIsTabHidden(false);
    bar->viewWillDraw();
    // Selected: the title turns dark.
    const QColor rest = tab->titleField()->textColor();
    tab->setIsSelected(true);
    EXPECT_EQ(tab->titleField()->textColor(), VYRButtonCell::mouseDownColor().toQColor());
    tab->setIsSelected(false);
    EXPECT_EQ(tab->titleField()->textColor(), rest);
    EXPECT_EQ(rest, VYRButtonCell::basicColor().toQColor());
    // Close box switch and dirty flag pass to the close button.
    tab->setShowClosebox(false);
    EXPECT_FALSE(tab->closeButton()->isEnabled());
    tab->setShowClosebox(true);
    EXPECT_TRUE(tab->isShowClosebox());
    tab->setDirty(true);
    EXPECT_TRUE(tab->closeButton()->isDirty());
    // The close button targets its tab with removeTab.
    EXPECT_EQ(tab->closeButton()->target(), tab);
    EXPECT_EQ(tab->closeButton()->action(), QByteArray("removeTab"));
    EXPECT_NE(tab->hashNumber(), 0u);
    EXPECT_EQ(tab->hashNumber(), tab->hashNumber());
    EXPECT_NE(tab->hashNumber(), bar->tabAtIndex(1)->hashNumber());
}

TEST_F(TabViews, CachedImageIsTheTabRenderedOverTransparency)
{
    VYRTabBarView *bar = makeBar();
    addTabs(bar, 3);
    bar->selectTab(bar->tabAtIndex(0));
    VYRTabViewBase *tab = bar->tabAtIndex(1);
    EXPECT_TRUE(tab->cachedDisplayImage().isNull());
    ASSERT_TRUE(tab->cacheDisplayInRect(tab->bounds()));
    const QImage image = tab->cachedDisplayImage();
    EXPECT_EQ(image.size() / image.devicePixelRatio(), tab->size());
    // Transparent inside the outline (a non-selected face shows the bar), the title drawn.
    EXPECT_EQ(qAlpha(image.pixel(int(image.width() * 0.9), image.height() / 2)), 0);
    int opaque = 0;
    for (int x = 0; x < image.width(); ++x)
        opaque += qAlpha(image.pixel(x, image.height() / 2)) > 128;
    EXPECT_GT(opaque, 3);
    tab->clearCachedDisplayImageRep();
    EXPECT_TRUE(tab->cachedDisplayImage().isNull());
    EXPECT_FALSE(tab->cacheDisplayInRect(QRectF()));
}

TEST_F(TabViews, DuringADragTheOtherTabsAreDrawnFromTheirCachedImages)
{
    VYRTabBarView *bar = makeBar();
    addTabs(bar, 3);
    bar->selectTab(bar->tabAtIndex(0));
    const QImage before = bar->grab().toImage();
    press(bar, slotCentre(bar, 0));
    drag(bar, slotCentre(bar, 0) + QPointF(2, 0));
    ASSERT_TRUE(bar->doingTabAnimation());
    EXPECT_TRUE(bar->tabAtIndex(1)->isHidden());
    const QImage during = bar->grab().toImage();
    EXPECT_FALSE(bar->tabAtIndex(1)->cachedDisplayImage().isNull());
    // T1's title still shows where it was.
    const QRect titleArea = bar->tabAtIndex(1)->geometry();
    int differing = 0;
    for (int x = titleArea.left() + 20; x < titleArea.right() - 20; ++x)
        differing += qGray(before.pixel(x, 11)) != qGray(during.pixel(x, 11));
    EXPECT_LT(differing, 6);
    release(bar, slotCentre(bar, 0) + QPointF(2, 0));
    runLoop.advance(0.3);
    EXPECT_FALSE(bar->doingTabAnimation());
    // A new episode starts with fresh images.
    press(bar, slotCentre(bar, 0));
    drag(bar, slotCentre(bar, 0) + QPointF(2, 0));
    EXPECT_TRUE(bar->tabAtIndex(1)->cachedDisplayImage().isNull());
    release(bar, slotCentre(bar, 0));
}

TEST_F(TabViews, HoverIsConfirmedAfterATenthAgainstTheRealPointer)
{
    VYRTabBarView *bar = makeBar();
    addTabs(bar, 2);
    auto *tab = qobject_cast<VYRTabView *>(bar->tabAtIndex(1));
    ASSERT_NE(tab, nullptr);
    const QPointF face = tab->frame().center();
    // A quick pass changes nothing.
    hover(bar, face);
    runLoop.advance(0.05);
    hover(bar, QPointF(530, 0.5));
    runLoop.advance(0.2);
    EXPECT_FALSE(tab->isMouseOver());
    // Staying: over after 0.1 s, and the close box hears of it.
    hover(bar, face);
    runLoop.advance(0.11);
    EXPECT_TRUE(tab->isMouseOver());
    EXPECT_TRUE(tab->closeButton()->isMouseOver());
    // Entering the face while a press is held elsewhere counts too.
    auto *other = qobject_cast<VYRTabView *>(bar->tabAtIndex(0));
    press(bar, face);
    drag(bar, other->frame().center());
    runLoop.advance(0.11);
    EXPECT_TRUE(other->isMouseOver());
    EXPECT_FALSE(tab->isMouseOver());
    release(bar, other->frame().center());
    runLoop.advance(0.5);
}
