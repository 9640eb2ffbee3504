/*
 * Uses ScrollFixture to check the scroll view's behaviour. It tiles header, scrollers and clip
 * view through resizes, maps scroller values to the document origin, also past the int range, and
 * turns wheel events into line or pixel scrolls. The header follows horizontal scrolling, and a
 * live resize is bracketed in time through a manual run loop. Each test builds its own outline and
 * fixture.
 */
#include "ScrollViewSupport.h"

#include "platform/core/DelayedMessages.h"

#include <QApplication>
#include <QImage>
#include <QResizeEvent>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <climits>

using namespace tabletest;

namespace {

void addItems(Outline &outline, int count)
{
    for (int i = 0; i < count; ++i)
        outline.add(outline.root, QStringLiteral("i%1").arg(i));
}

// Expected tiling for columns 100, 150, 50: a 16-high header across the full width, the vertical
// scroller on the right below it, and a horizontal scroller only when the fixed 250 don't fit
// beside it. The last column takes what is left, never below 0; with a scroller 15 wide at 400,
// 250 fits in 385, so column 2 is 135.
void expectTiled(ScrollFixture &s, const char *when)
{
    const int w = s.scrollView->width();
    const int h = s.scrollView->height();
    const int sb = s.scrollerWidth();
    const bool overflow = 250 > w - sb;
    SCOPED_TRACE(when);
    EXPECT_EQ(s.header()->geometry(), QRect(0, 0, w, 16));
    EXPECT_EQ(s.scrollView->verticalScroller()->geometry(), QRect(w - sb, 16, sb, h - 16 - (overflow ? sb : 0)));
    EXPECT_EQ(s.scrollView->hasHorizontalScroller(), overflow);
    EXPECT_EQ(s.scrollView->contentView()->geometry(), QRect(0, 16, w - sb, h - 16 - (overflow ? sb : 0)));
    EXPECT_EQ(s.view->geometry(), QRect(QPoint(0, 0), s.scrollView->contentView()->size()));
    EXPECT_EQ(s.columns[2]->width(), std::max(0, w - sb - 250));
    EXPECT_GE(s.view->frame().width(), w - sb);
}

} // namespace

TEST(ScrollView, TheTilingHoldsAfterResizesAndScrollerChanges)
{
    Outline outline;
    addItems(outline, 5);
    ScrollFixture s(outline, {100, 150, 50}, QSize(400, 300));
    expectTiled(s, "first tiling");
    // The narrow sizes leave less than 250 beside the scroller and bring the horizontal scroller;
    // the wide ones drop it again.
    const QSize sizes[] = {{250, 120}, {800, 600}, {260, 90}, {420, 300}};
    for (const QSize &size : sizes) {
        s.scrollView->resize(size);
        expectTiled(s, qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));
    }
    // More rows than fit: the vertical scroller turns on; the tiling stays.
    addItems(outline, 100);
    s.view->reloadData();
    EXPECT_TRUE(s.scrollView->verticalScroller()->isEnabled());
    expectTiled(s, "after the scroller turned on");
    outline.root->removeChildren({});
    // Removes every child but the first, so a single row remains and fits.
    while (outline.root->countChildren() > 1)
        outline.root->childAtIndex(1)->removeFromParent();
    s.view->reloadData();
    // Disabled but still visible: with nothing to scroll, the scroller keeps its place in the
    // tiling.
    EXPECT_FALSE(s.scrollView->verticalScroller()->isEnabled());
    EXPECT_TRUE(s.scrollView->verticalScroller()->isVisible());
    expectTiled(s, "after the scroller turned off");
}

TEST(ScrollView, ScrollersFollowTheOriginAndReachTheFarEndExactly)
{
    Outline outline;
    addItems(outline, 100); // 100 rows 22 apart
    ScrollFixture s(outline, {100, 150, 50}, QSize(400, 300));
    QScrollBar *bar = s.scrollView->verticalScroller();
    // far is the largest origin y: document height minus the visible height.
    const double far = s.view->frame().height() - s.scrollView->contentSize().height();
    // The bar's integer maximum is far rounded up, so setting it still lands exactly on a
    // fractional far.
    EXPECT_EQ(bar->maximum(), int(std::ceil(far)));
    bar->setValue(bar->maximum());
    EXPECT_EQ(s.scrollView->documentVisibleRect().y(), far);
    // A fractional origin of 44.5 shows as bar value 45, while the view keeps 44.5 exactly.
    s.scrollView->scrollToPoint(QPointF(0, 44.5));
    EXPECT_EQ(bar->value(), 45);
    EXPECT_EQ(s.view->visibleRect().y(), 44.5);
    // Negative points clamp to the origin and a huge y clamps to far.
    s.scrollView->scrollToPoint(QPointF(-10, -10));
    EXPECT_EQ(s.scrollView->documentVisibleRect().topLeft(), QPointF(0, 0));
    s.scrollView->scrollToPoint(QPointF(0, 1e12));
    EXPECT_EQ(s.scrollView->documentVisibleRect().y(), far);
}

TEST(ScrollView, ScrollersAreScaledPastTheirIntegerRange)
{
    Outline outline;
    addItems(outline, 100000);
    ScrollFixture s(outline, {100, 150, 50}, QSize(400, 300), Layout::List);
    // 100000 rows 30000 high make a document near 3e9, past INT_MAX, so the bar's range must be
    // scaled down.
    s.script.defaultHeight = 30000;
    s.view->reloadData();
    const double far = s.view->frame().height() - s.scrollView->contentSize().height();
    ASSERT_GT(far, double(INT_MAX));
    QScrollBar *bar = s.scrollView->verticalScroller();
    EXPECT_LE(bar->maximum(), INT_MAX);
    // Scaled, the bar still uses more than half the int range; half its maximum lands within a
    // millionth of far of far/2, and the maximum lands exactly on far.
    EXPECT_GT(bar->maximum(), INT_MAX / 2);
    bar->setValue(bar->maximum() / 2);
    EXPECT_NEAR(s.scrollView->documentVisibleRect().y(), far / 2, far * 1e-6);
    bar->setValue(bar->maximum());
    EXPECT_EQ(s.scrollView->documentVisibleRect().y(), far);
    // The last cell is exact down there.
    const std::int64_t last = s.view->numberOfIndexesInColumn(0) - 1;
    // Even at a y this large, the last row's position maps back to the last row through
    // indexAtPoint.
    const double top = s.view->positionAtColumnIndex(0, last);
    EXPECT_EQ(s.view->indexAtPoint(QPointF(10, top)), last);
}

TEST(ScrollView, WheelsScrollLinesOrPoints)
{
    Outline outline;
    addItems(outline, 200);
    ScrollFixture s(outline, {100, 150, 50}, QSize(400, 300));
    s.view->setCellHeight(17);
    // The expected line scroll is 1.4 cell heights, 23.8 for 17-high cells.
    const double line = 1.4 * 17;
    EXPECT_DOUBLE_EQ(s.scrollView->lineScroll(), line);
    // A notch of angle scrolls wheelScrollLines lines (71.4 at 3 lines), pixel deltas when present
    // move exactly those points instead, and a negative delta moves down.
    const struct {
        QPoint pixels, angle;
        double moved;
    } cases[] = {
        {{0, 0}, {0, -120}, QApplication::wheelScrollLines() * line},
        {{0, -7}, {0, -120}, 7},
        {{0, 0}, {0, 120}, -QApplication::wheelScrollLines() * line},
    };
    // Starting at 500 leaves room both ways, so no case is clamped at the top.
    s.scrollView->scrollToPoint(QPointF(0, 500));
    for (const auto &c : cases) {
        const double before = s.scrollView->documentVisibleRect().y();
        QWheelEvent wheel(QPointF(50, 50), s.scrollView->mapToGlobal(QPointF(50, 50)), c.pixels, c.angle,
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(s.scrollView.get(), &wheel);
        EXPECT_DOUBLE_EQ(s.scrollView->documentVisibleRect().y() - before, c.moved);
    }
}

TEST(ScrollView, TheHeaderFollowsHorizontalScrolling)
{
    Outline outline("A");
    // 200 + 150 + 50 is wider than 300 minus the scroller, so a horizontal scroller is present.
    ScrollFixture s(outline, {200, 150, 50}, QSize(300, 200));
    s.columns[0]->headerCell()->setStringValue(QStringLiteral("One"));
    ASSERT_TRUE(s.scrollView->hasHorizontalScroller());
    s.scrollView->scrollToPoint(QPointF(60, 0));
    // The header keeps its on-screen frame while its visible rect shifts by the scroll offset of
    // 60.
    EXPECT_EQ(s.header()->visibleRect(), QRectF(60, 0, 300, 16));
    EXPECT_EQ(s.header()->geometry(), QRect(0, 0, 300, 16));
    // Filled red first, so a pixel the header leaves unpainted shows as red instead of passing.
    QImage image(300, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    s.header()->render(&image);
    // The frame line along the bottom, and the separator of column 0 at its
    // right edge (200 in the view, 140 on screen).
    EXPECT_EQ(image.pixelColor(150, 15), QColor::fromRgbF(0.8f, 0.8f, 0.8f));
    EXPECT_EQ(image.pixelColor(150, 0), QColor::fromRgbF(0.8f, 0.8f, 0.8f));
    // Column 0's right edge, 200 in the view, shows at 200 - 60 = 140, checked on pixel 139; x =
    // 100 lies inside the column, which is painted white.
    EXPECT_EQ(image.pixelColor(139, 8), QColor::fromRgbF(0.8f, 0.8f, 0.8f));
    EXPECT_EQ(image.pixelColor(100, 8), QColor(Qt::white));
}

TEST(ScrollView, ALiveResizeLaysOutWithoutMeasuringAndMeasuresTheLastColumnAtItsEnd)
{
    // Time passes only through advance, so the test decides when the live resize's end delay
    // elapses.
    platform::ManualRunLoop loop;
    Outline outline;
    addItems(outline, 3);
    ScrollFixture s(outline, {300}, QSize(400, 300), Layout::List);
    EXPECT_FALSE(s.view->inLiveResize());
    // The first user resize enters live resize; after resizing to 500, the next one lays out the
    // single column at 500 minus the scroller without measuring any cell.
    s.scrollView->windowDidResizeByUser();
    EXPECT_TRUE(s.view->inLiveResize());
    const int measures = s.script.measures;
    s.scrollView->resize(500, 300);
    s.scrollView->windowDidResizeByUser();
    EXPECT_EQ(s.columns[0]->width(), 500 - s.scrollerWidth());
    EXPECT_EQ(s.script.measures, measures);
    // At 0.2 s the resize is still live; by 0.3 s it has ended, and each of the three rows was
    // measured once for the last column.
    loop.advance(0.2);
    EXPECT_TRUE(s.view->inLiveResize());
    loop.advance(0.1);
    EXPECT_FALSE(s.view->inLiveResize());
    EXPECT_EQ(s.script.measures, measures + 3);
}

// A window's first spontaneous resizes come from the window system placing it
// (under load, after the window already edits a title): only a window on
// screen is resized live by the user.
TEST(ScrollView, OnlyAWindowOnScreenIsResizedLive)
{
    platform::ManualRunLoop loop;
    Outline outline;
    addItems(outline, 3);
    QWidget top; // outlives the fixture, which deletes the scroll view
    top.resize(400, 300);
    ScrollFixture s(outline, {300}, QSize(400, 300), Layout::List);
    s.scrollView->setParent(&top);
    // Marks the resize as spontaneous, as if the window system had sent it.
    auto resizeFromTheSystem = [&top](QSize size) {
        QResizeEvent event(size, top.size());
        QSpontaneKeyEvent::setSpontaneous(&event);
        QCoreApplication::instance()->notify(&top, &event); // sendEvent would clear the flag
    };

    // The top widget is not on screen yet, so this resize must not start a live resize.
    resizeFromTheSystem(QSize(420, 300));
    EXPECT_FALSE(s.view->inLiveResize()) << "a window not shown yet";
    top.show();
    // Waits until the window system exposes the window, so the next resize reaches a window on
    // screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
    resizeFromTheSystem(QSize(440, 300));
    EXPECT_TRUE(s.view->inLiveResize()) << "a window on screen";
    // One second of manual time is well past the end delay seen in the test above.
    loop.advance(1);
    EXPECT_FALSE(s.view->inLiveResize());
}
