// The window's own commands and delegate answers: zoom, full screen, the
// toolbar's visibility, sheets, first-responder changes and the tag.

#include "tests/windows/WindowSupport.h"

#include "outlineview/QNScrollView.h"
#include "platform/archive/KeyedArchiver.h"
#include "outlineview/QNTableColumnBase.h"
#include "outlineview/QNTreeView.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/ResponderChain.h"
#include "platform/ui/Sheets.h"

#include <QAction>
#include <QDialog>
#include <QToolBar>

#include <cmath>
#include <limits>

using namespace windowtest;

namespace {

// Writes a rectangle as {x, y, width, height}, in the PrintTo form gtest looks for when it prints
// a value in a failed expectation.
inline void PrintTo(const QRectF &r, std::ostream *os)
{
    *os << "{" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << "}";
}

// The primary screen in platform form: its whole frame is 1440 x 900, and its visible frame loses
// the top 23 pt, so a window's top can reach at most y = 877.
const WLScreen primary{{0, 0, 1440, 900}, {0, 0, 1440, 877}};

struct FixedScreens : WLScreens {
    // Holds only the primary screen, so every test in this file fits frames against that one
    // screen.
    QList<WLScreen> list{primary};
    QList<WLScreen> screens() const override { return list; }
};

// Installs the fixed screens for as long as it lives and clears them again in the destructor, so
// later tests do not see them. Within the fixture it is declared first, so it is built before the
// document and window and destroyed after them.
struct ScopedScreens {
    FixedScreens screens;
    ScopedScreens() { WLScreens::setCurrent(&screens); }
    ~ScopedScreens() { WLScreens::setCurrent(nullptr); }
};

} // namespace

TEST(WLWindowFrames, TheZoomedFrameFitsTheOutlineTheScreenAndTheMinimumSize)
{
    // A quiet NaN, fed in as a column width to show that a measure which is not a number leaves
    // the frame untouched.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QList<WLScreen> screens{primary};
    // Frames are y-up, so the window's top edge is y + height = 300 + 400 = 700. That is the edge
    // the zoom keeps.
    const QRectF window(100, 300, 500, 400); // top at 700
    const QRectF defaults = primary.visibleFrame;
    // Builds a tree measure whose chrome adds 20 to the width and 60 to the height. For example,
    // tree(310.2, 50, 240) asks for a width of ceil(310.2 + 50 + 20) = 381 and a height of 240 +
    // 60 = 300.
    auto tree = [](double columns, double lastMin, double height) {
        WLWindowFrames::ZoomMeasure m;
        m.fitWidth = true;
        m.columnsWidth = columns;
        m.lastColumnMinWidth = lastMin;
        m.contentHeight = height;
        m.chrome = QSizeF(20, 60);
        return m;
    };
    // With fitWidth off the window keeps its 500 width, so the huge column values do not count.
    // Only the height, 200 + 60 = 260, changes.
    WLWindowFrames::ZoomMeasure list = tree(9999, 9999, 200);
    list.fitWidth = false;
    struct Case {
        const char *name;
        WLWindowFrames::ZoomMeasure measure;
        QSizeF minSize;
        QRectF frame;
    };
    // Worked expectations. The minimum size wins over 40 x 70. 17e6 rows are capped at the visible
    // 877 high, with the bottom at 0. A width of 1.6e6 is capped at 1440 and moved to x = 0, with
    // y = 700 - 160 = 540. With no columns only the chrome is left, 20 x 60, at y = 640.
    const Case cases[] = {
        {"fits the columns and rows, top left kept", tree(310.2, 50, 240), {}, QRectF(100, 700 - 300, 381, 300)},
        {"never below the minimum", tree(10, 10, 10), QSizeF(300, 200), QRectF(100, 500, 300, 200)},
        {"the list keeps its width", list, {}, QRectF(100, 700 - 260, 500, 260)},
        {"a million rows get the screen's height", tree(300, 10, 17e6), {}, QRectF(100, 0, 330, 877)},
        {"ten thousand levels get the screen's width", tree(1.6e6, 10, 100), {}, QRectF(0, 540, 1440, 160)},
        {"no columns: the chrome and the last minimum only", tree(0, 0, 0), {}, QRectF(100, 640, 20, 60)},
        {"a measure that is no number leaves the frame", tree(nan, 10, 100), {}, window},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WLWindowFrames::zoomedFrame(c.measure, window, c.minSize, defaults, screens), c.frame);
    }
    // Never left of or below the default frame.
    const QRectF low(-50, 10, 400, 300);
    const QRectF zoomed = WLWindowFrames::zoomedFrame(tree(100, 10, 600), low, {}, defaults, screens);
    EXPECT_GE(zoomed.x(), 0);
    EXPECT_GE(zoomed.y(), 0);
}

TEST(WLWindowFrames, TheVersionBrowserSizeLiesBetweenPreferredAndAllowed)
{
    struct Case {
        QSizeF current, zoomed, preferred, allowed, expected;
    };
    // The cases agree with each side being the largest of current, zoomed and preferred, capped at
    // allowed. In the first case the width is max(400, 600, 500) = 600 and the height max(300,
    // 200, 500) = 500. The second case is capped at 550 x 450.
    const Case cases[] = {
        {{400, 300}, {600, 200}, {500, 500}, {1000, 1000}, {600, 500}},
        {{400, 300}, {600, 200}, {500, 500}, {550, 450}, {550, 450}},
        {{900, 900}, {100, 100}, {200, 200}, {2000, 2000}, {900, 900}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WLWindowFrames::versionBrowserSize(c.current, c.zoomed, c.preferred, c.allowed), c.expected);
}

namespace {

class WindowDelegateTest : public WindowTest {
protected:
    // Adds six top-level items before the window opens, then shows the window and switches it to
    // the tree view. The tests rely on that view being the main view.
    void SetUp() override
    {
        WindowTest::SetUp();
        QNNodeRef root = doc.ds->rootItem();
        for (const char *title : {"A", "B", "C", "D", "E", "F"})
            root->addChild(makeItem(title));
        controller = openWindow(doc);
        controller->window()->show();
        controller->showTreeViewWithUndo(false);
    }
    // Yields null if the window's tree view is not a QNTreeView; the zoom test asserts against
    // that.
    QNTreeView *tree() const { return qobject_cast<QNTreeView *>(controller->treeView()); }
    // The frame in platform, y-up form, so it compares directly with the rectangles given to
    // applyFrame.
    QRectF frame() const { return WLWindowFrames::frameOfWindow(controller->window()); }

    ScopedScreens screens;
    StandInControllers standIns;
    FakeDocument doc;
    WLWindowController *controller = nullptr;
};

} // namespace

TEST_F(WindowDelegateTest, ZoomFitsTheOutlineAndTheNextZoomReturns)
{
    QNTreeView *view = tree();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(controller->mainView(), view);
    WLWindowFrames::applyFrame(controller->window(), QRectF(100, 300, 500, 400));
    const QRectF user = frame();

    // Fewer than two columns measure as nothing, without a crash.
    while (view->numberOfColumns() > 0)
        view->removeTableColumn(view->tableColumns().back().get());
    WLWindowFrames::ZoomMeasure none = controller->zoomMeasure();
    EXPECT_EQ(none.columnsWidth, 0);
    EXPECT_EQ(none.lastColumnMinWidth, 0);
    // A single column still measures a columns width of 0, but its minimum width, 70, is reported
    // as the last column's minimum.
    auto only = std::make_shared<QNTableColumnBase>(QVariant(qlonglong(0)));
    only->setMinWidth(70);
    view->addTableColumn(only);
    EXPECT_EQ(controller->zoomMeasure().columnsWidth, 0);
    EXPECT_EQ(controller->zoomMeasure().lastColumnMinWidth, 70);

    auto second = std::make_shared<QNTableColumnBase>(QVariant(qlonglong(1)));
    second->setMinWidth(40);
    view->addTableColumn(second);
    // With two columns the first one's width of 150 now counts toward the measure, and the last
    // minimum becomes the second column's 40.
    only->setWidth(150);
    const WLWindowFrames::ZoomMeasure measure = controller->zoomMeasure();
    EXPECT_EQ(measure.lastColumnMinWidth, 40);
    EXPECT_GE(measure.columnsWidth, 150);

    controller->performZoom();
    const QRectF zoomed = frame();
    EXPECT_NE(zoomed, user);
    // y + height is the top edge in y-up form, so the zoom grows or shrinks the window downward
    // from a fixed top.
    EXPECT_EQ(zoomed.y() + zoomed.height(), user.y() + user.height()) << "the top edge stays";
    EXPECT_EQ(zoomed.x(), user.x());
    auto *scroll = view->enclosingScrollView();
    ASSERT_NE(scroll, nullptr);
    // The content view's width is the columns plus the last minimum, rounded up the same way
    // zoomedFrame rounds its width.
    EXPECT_EQ(scroll->contentView()->width(), std::ceil(measure.columnsWidth + 40))
        << "the columns and the last one's minimum fill the view";
    EXPECT_GE(scroll->contentView()->height(), measure.contentHeight) << "every row shows";

    // Zoom toggles, so a second call restores the frame that was current before the first.
    controller->performZoom();
    EXPECT_EQ(frame(), user) << "zoom again: back to the user's frame";
    platform::UserDefaults &defaults = platform::UserDefaults::standardUserDefaults();
    // Zoomed frames are never written to the stored documentWindowFrame key.
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("documentWindowFrame")).isValid())
        << "the program's frames are not the user's";
}

TEST_F(WindowDelegateTest, FullScreenTogglesAndAMaximizedWindowSavesItsNormalFrame)
{
    QMainWindow *window = controller->window();
    WLWindowFrames::applyFrame(window, QRectF(100, 300, 500, 400));
    const QRectF normal = frame();
    window->showMaximized();
    // While the window is maximized, what gets saved is its normal frame, not the maximized
    // geometry.
    controller->saveWindowFrameSizeFromUserDefaults();
    platform::UserDefaults &defaults = platform::UserDefaults::standardUserDefaults();
    EXPECT_EQ(platform::rectFromString(defaults.objectForKey(QStringLiteral("documentWindowFrame")).toString()), normal);

    QAction item;
    // Gives the action the selector that validateMenuItem and performAction dispatch on.
    platform::ui::setItemAction(&item, QStringLiteral("toggleFullScreen:"));
    EXPECT_TRUE(controller->validateMenuItem(&item));
    EXPECT_EQ(item.text(), QStringLiteral("Enter Full Screen"));
    EXPECT_TRUE(controller->performAction(QStringLiteral("toggleFullScreen:"), &item));
    EXPECT_TRUE(window->isFullScreen());
    controller->validateMenuItem(&item);
    EXPECT_EQ(item.text(), QStringLiteral("Exit Full Screen"));
    // Full screen, like maximized, still saves the normal frame.
    controller->saveWindowFrameSizeFromUserDefaults();
    EXPECT_EQ(platform::rectFromString(defaults.objectForKey(QStringLiteral("documentWindowFrame")).toString()), normal);
    controller->toggleFullScreen();
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_TRUE(window->isMaximized()) << "back to the state it left";
}

TEST_F(WindowDelegateTest, ShowToolbarHidesAndShowsTheBar)
{
    QAction item;
    platform::ui::setItemAction(&item, QStringLiteral("toggleToolbarShown:"));
    QToolBar *bar = controller->toolbarController();
    ASSERT_NE(bar, nullptr);
    // The test starts from whatever state the bar is in, so it reads the titles relative to that
    // state.
    const bool shownBefore = !bar->isHidden();
    EXPECT_TRUE(controller->validateMenuItem(&item));
    EXPECT_EQ(item.text(), shownBefore ? QStringLiteral("Hide Toolbar") : QStringLiteral("Show Toolbar"));
    EXPECT_TRUE(controller->performAction(QStringLiteral("toggleToolbarShown:"), &item));
    EXPECT_EQ(bar->isHidden(), shownBefore);
    controller->validateMenuItem(&item);
    EXPECT_EQ(item.text(), shownBefore ? QStringLiteral("Show Toolbar") : QStringLiteral("Hide Toolbar"));
}

TEST_F(WindowDelegateTest, SheetsHangBelowTheTabBarOrFromTheContentWhileCustomizing)
{
    QMainWindow *window = controller->window();
    const QRectF proposed(40, 0, 200, 100);
    // The tab bar's bottom edge in window coordinates; a sheet hangs 1 pt below it.
    const int barBottom = controller->tabBarView()->mapTo(window, QPoint(0, 0)).y() + controller->tabBarView()->height();
    // Only y changes: 0 becomes barBottom + 1, while x and the size stay as proposed.
    EXPECT_EQ(controller->positionForSheet(proposed), QRectF(40, barBottom + 1, 200, 100));
    controller->setToolbarCustomizationPaletteRunning(true);
    // While the toolbar palette is open, the sheet hangs from the top of the central widget
    // instead.
    EXPECT_EQ(controller->positionForSheet(proposed).y(), window->centralWidget()->mapTo(window, QPoint(0, 0)).y());
    controller->setToolbarCustomizationPaletteRunning(false);

    // An attached sheet takes the place the window gives it.
    QDialog sheet;
    sheet.resize(200, 100);
    ASSERT_TRUE(platform::ui::attachSheet(&sheet, window));
    // A sheet attached for real is placed at the same offset from the window's top as
    // positionForSheet gives.
    EXPECT_EQ(sheet.pos().y() - window->geometry().y(), barBottom + 1);
    platform::ui::endSheet(&sheet);
}

TEST_F(WindowDelegateTest, ANewTagInvalidatesTheRestorableStateOnce)
{
    int invalidated = 0;
    auto &center = platform::NotificationCenter::defaultCenter();
    // Counts the invalidation notifications this controller posts, with the registration held for
    // the test's scope.
    const platform::ObserverHandle observer(
        center, center.addObserver(WLWindowControllerDidInvalidateRestorableStateNotification, controller,
                                   [&](const platform::Notification &) { ++invalidated; }));
    const qint64 tag = controller->tag();
    controller->setTag(tag);
    EXPECT_EQ(invalidated, 0) << "the same tag";
    controller->setTag(tag + 5);
    // Setting the same new tag a second time posts nothing, so the count stays at one.
    controller->setTag(tag + 5);
    EXPECT_EQ(invalidated, 1);
    EXPECT_EQ(controller->tag(), tag + 5);
}
