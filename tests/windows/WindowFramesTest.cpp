#include "tests/windows/WindowSupport.h"

#include "platform/archive/KeyedArchiver.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace windowtest;

namespace {

inline void PrintTo(const QRectF &r, std::ostream *os)
{
    *os << "{" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << "}";
}

// Platform form: y up from the primary's bottom left. The primary is
// 1440 x 900 with a 23 pt menu bar; the second stands to its right, 1920 x
// 1080, its bottom 100 pt below the primary's.
const WLScreen primary{{0, 0, 1440, 900}, {0, 0, 1440, 877}};
const WLScreen second{{1440, -100, 1920, 1080}, {1440, -100, 1920, 1080}};

struct FixedScreens : WLScreens {
    QList<WLScreen> list;
    QList<WLScreen> screens() const override { return list; }
};

// Windows made in its scope see the primary screen alone, a run loop and
// settings of their own.
struct OnThePrimaryScreen {
    OnThePrimaryScreen()
    {
        QApplication::processEvents();
        screens.list = {primary};
        WLScreens::setCurrent(&screens);
    }
    ~OnThePrimaryScreen() { WLScreens::setCurrent(nullptr); }
    FixedScreens screens;
    platform::ManualRunLoop runLoop;
    platform::TemporaryStandardUserDefaults settings;
};

} // namespace

TEST(WLWindowFrames, StoredFramesAreFittedOntoTheScreens)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char *name;
        QList<WLScreen> screens;
        QRectF stored;
        std::optional<QRectF> fitted;
    };
    const Case cases[] = {
        {"inside stays", {primary}, {100, 200, 600, 400}, QRectF(100, 200, 600, 400)},
        {"not a number", {primary}, {nan, 0, 600, 400}, std::nullopt},
        {"infinite size", {primary}, {0, 0, inf, 400}, std::nullopt},
        {"empty", {primary}, {10, 10, 0, 400}, std::nullopt},
        {"larger than the screen shrinks, top kept then moved on", {primary}, {0, 0, 3000, 2000}, QRectF(0, 0, 1440, 877)},
        {"title bar under the menu bar moves down", {primary}, {100, 500, 600, 400}, QRectF(100, 477, 600, 400)},
        {"far away moves onto the primary", {primary, second}, {90000, 90000, 600, 400}, QRectF(1440 - 600, 877 - 400, 600, 400)},
        {"partly off but the title bar reachable stays", {primary}, {-300, 100, 600, 400}, QRectF(-300, 100, 600, 400)},
        {"on the second screen stays", {primary, second}, {2000, 0, 800, 600}, QRectF(2000, 0, 800, 600)},
        {"mostly on the second, title above it, moves onto it",
         {primary, second},
         {2000, 700, 800, 600},
         QRectF(2000, 380, 800, 600)},
        {"larger than the second, on it, shrinks to it", {primary, second}, {1500, -100, 2500, 1200}, QRectF(1440, -100, 1920, 1080)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QRectF> fitted = WLWindowFrames::fitFrame(c.stored, c.screens);
        ASSERT_EQ(fitted.has_value(), c.fitted.has_value());
        if (fitted)
            EXPECT_EQ(*fitted, *c.fitted);
    }
}

TEST(WLWindowFrames, PlatformFormAndQtGeometryConvertBothWays)
{
    const QList<WLScreen> screens{primary, second};
    // 100 pt from the primary's top: y up, the frame's top is at 800.
    EXPECT_EQ(WLWindowFrames::toQtGeometry({50, 400, 600, 400}, screens), QRectF(50, 100, 600, 400));
    EXPECT_EQ(WLWindowFrames::fromQtGeometry({50, 100, 600, 400}, screens), QRectF(50, 400, 600, 400));
}

TEST(WLWindowFrames, WindowFramesInTheSettingsAreFittedWhenApplied)
{
    OnThePrimaryScreen world;
    struct Case {
        const char *name;
        QVariant stored;
        QRectF frame;
    };
    const Case cases[] = {
        {"usable", QStringLiteral("{{100, 200}, {600, 400}}"), QRectF(100, 200, 600, 400)},
        {"unreadable: top left of the screen, resource size", QStringLiteral("nonsense"), QRectF(0, 877 - 480, 640, 480)},
        {"absent: the same", QVariant(), QRectF(0, 877 - 480, 640, 480)},
        {"off screen: moved on", QStringLiteral("{{5000, 5000}, {600, 400}}"), QRectF(840, 477, 600, 400)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        platform::UserDefaults::standardUserDefaults().setObjectForKey(c.stored, QStringLiteral("documentWindowFrame"));
        FakeDocument doc;
        auto *controller = new WLWindowController;
        controller->setDocument(&doc);
        controller->window();
        EXPECT_EQ(WLWindowFrames::frameOfWindow(controller->window()), c.frame);
        // Set-up's own frame is not written back.
        EXPECT_EQ(platform::UserDefaults::standardUserDefaults().objectForKey(QStringLiteral("documentWindowFrame")),
                  c.stored);
        delete controller;
    }
}

TEST(WLWindowFrames, NewWindowsCascadeFromTheShownOnes)
{
    // New windows all take the one remembered frame: each one that would
    // cover a shown window exactly moves one step right and down instead.
    OnThePrimaryScreen world;
    FakeDocument doc;
    std::vector<std::unique_ptr<WLWindowController>> controllers;
    auto open = [&](const QString &stored) {
        platform::UserDefaults::standardUserDefaults().setObjectForKey(stored, QStringLiteral("documentWindowFrame"));
        auto controller = std::make_unique<WLWindowController>();
        controller->setDocument(&doc);
        controller->window()->show();
        controllers.push_back(std::move(controller));
        return WLWindowFrames::frameOfWindow(controllers.back()->window());
    };
    const QString usual = QStringLiteral("{{100, 200}, {600, 400}}");
    const double step = WLWindowFrames::CascadeStep;
    EXPECT_EQ(open(usual), QRectF(100, 200, 600, 400));
    EXPECT_EQ(open(usual), QRectF(100 + step, 200 - step, 600, 400));
    EXPECT_EQ(open(usual), QRectF(100 + 2 * step, 200 - 2 * step, 600, 400));
    // A hidden window leaves its place free.
    controllers[1]->window()->hide();
    EXPECT_EQ(open(usual), QRectF(100 + step, 200 - step, 600, 400));

    // A step that would leave the screen starts again at its top left.
    const QString nearTheEdge = QStringLiteral("{{830, 300}, {600, 400}}");
    EXPECT_EQ(open(nearTheEdge), QRectF(830, 300, 600, 400));
    EXPECT_EQ(open(nearTheEdge), QRectF(0, 877 - 400, 600, 400));
    controllers.clear();
}

// The window manager may frame a window long after it shows. A frame applied
// before it has said which decorations it gives waits for that answer, however
// late, and then counts them once: the whole frame comes out as stored.
TEST(WLWindowFrames, AFrameAppliedBeforeTheDecorationsAreKnownCountsThemOnce)
{
    OnThePrimaryScreen world;
    std::optional<QMargins> answer;
    WLWindowFrames::setDecorationsSource([&answer](const QWidget *) { return answer; });
    struct Restore {
        ~Restore() { WLWindowFrames::setDecorationsSource({}); }
    } restore;
    struct Case {
        const char *name;
        QMargins decorations;
        QSize client;
    };
    const Case cases[] = {
        {"a border and a title bar", QMargins(1, 24, 1, 1), QSize(700, 420)},
        {"no decorations", QMargins(), QSize(702, 445)},
    };
    const QRectF stored(230, 300, 702, 445);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        answer.reset();
        QWidget window;
        ASSERT_TRUE(WLWindowFrames::applyFrame(&window, stored));
        window.show();
        // Shown, moved and resized, and still no answer after a long while.
        window.move(window.pos() + QPoint(1, 1));
        QTest::qWait(1500);
        EXPECT_TRUE(WLWindowFrames::isFramePending(&window));
        EXPECT_EQ(WLWindowFrames::frameOfWindow(&window), stored) << "the frame to have is the one applied";

        answer = c.decorations;
        WLWindowFrames::decorationsDidChange(&window);
        EXPECT_FALSE(WLWindowFrames::isFramePending(&window));
        EXPECT_EQ(window.size(), c.client);
        EXPECT_EQ(WLWindowFrames::frameOfWindow(&window).size(), stored.size()) << "decorations counted once";
        // A frame applied once the decorations are known takes them at once.
        ASSERT_TRUE(WLWindowFrames::applyFrame(&window, QRectF(100, 100, 500, 300)));
        EXPECT_FALSE(WLWindowFrames::isFramePending(&window));
        EXPECT_EQ(window.size(), QSize(500, 300).shrunkBy(c.decorations));
        EXPECT_EQ(WLWindowFrames::frameOfWindow(&window).size(), QSizeF(500, 300));
    }
}

// Where the platform says before a window shows which decorations it gives
// (here its own, a thin border), the window is sized for them at once: it
// keeps the size it shows at, and its views their width, when the answer comes.
TEST(WLWindowFrames, AWindowNotShownYetIsSizedForTheDecorationsItsPlatformGives)
{
    OnThePrimaryScreen world;
    const QRectF stored(230, 300, 702, 445);
    QWidget window;
    ASSERT_TRUE(WLWindowFrames::applyFrame(&window, stored));
    const QSize sized = window.size();
    window.show();
    for (int turn = 0; turn < 50 && WLWindowFrames::isFramePending(&window); ++turn)
        QApplication::processEvents();
    ASSERT_FALSE(WLWindowFrames::isFramePending(&window));
    EXPECT_EQ(window.size(), sized);
    EXPECT_EQ(WLWindowFrames::frameOfWindow(&window).size(), stored.size());
}
