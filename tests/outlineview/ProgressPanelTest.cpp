/*
 * Checks the progress panel controller through its public calls. A show becomes a window-modal
 * sheet on a visible window, a free-standing titled window on a hidden one, and nothing when there
 * is no window or the window already has a sheet. Other tests check how the value is clamped and
 * the message repainted, how the panel window is ended and rebuilt, what happens when its document
 * window or the controller goes away, that due delayed messages stay out of the show, and that a
 * missing window resource raises. Each test builds its own document window and controller, and
 * table-driven tests close the panel after each case so the next show starts with nothing up.
 */
#include "model/QNExceptionController.h"
#include "outlineview/VYRProgressIndicatorPanelController.h"
#include "platform/core/DelayedMessages.h"
#include "platform/ui/Display.h"
#include "platform/ui/Sheets.h"
#include "platform/ui/WindowResources.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using platform::ui::attachedSheet;
using platform::ui::sheetParent;

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    // Counting starts at construction, so paints delivered before the counter exists are not seen.
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        // Returning false lets every paint still reach the widget; the filter only observes.
        return false;
    }
};

// Top-level 500x400 widget titled Outline that hosts the panel; whether it is shown decides
// whether the panel can attach to it as a sheet.
std::unique_ptr<QWidget> documentWindow(bool visible)
{
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("Outline"));
    window->resize(500, 400);
    if (visible)
        window->show();
    return window;
}

// Turns the event loop, blocking up to 20 ms a turn for new events, until done holds or two
// minutes pass; the result is done's final value, so a timeout reads as failure.
bool spinUntil(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return done();
}

// Expected as the title of a free-standing panel only; a sheet shows no title.
const QString Title = QStringLiteral("Measuring");
const QString Message = QStringLiteral("Building arrays…");

} // namespace

TEST(ProgressPanel, ShowsAsASheetOnAVisibleWindowAndFreeStandingOtherwise)
{
    // The four situations a show can meet; shown and asSheet give what the controller should
    // report for each.
    enum class Given { NoWindow, VisibleWindow, HiddenWindow, VisibleWindowWithASheet };
    struct Case {
        const char *name;
        Given given;
        bool shown;
        bool asSheet;
    };
    const Case cases[] = {
        {"no window", Given::NoWindow, false, false},
        {"a visible window", Given::VisibleWindow, true, true},
        {"a window not yet on screen", Given::HiddenWindow, true, false},
        {"a visible window that has a sheet", Given::VisibleWindowWithASheet, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared so that at the end of each case the other sheet is destroyed first, then the
        // window, then the controller.
        VYRProgressIndicatorPanelController panel;
        std::unique_ptr<QWidget> window;
        QDialog otherSheet;
        if (c.given != Given::NoWindow)
            window = documentWindow(c.given != Given::HiddenWindow);
        // Fills the window's sheet slot before the panel tries, so the show must refuse rather
        // than replace it.
        if (c.given == Given::VisibleWindowWithASheet)
            ASSERT_TRUE(platform::ui::attachSheet(&otherSheet, window.get()));

        // The return value and isShown must agree; with no window, or with a window that already
        // has a sheet, the show answers false and nothing is up.
        EXPECT_EQ(panel.showPanelWithWindowTitleMessageDoubleValue(window.get(), Title, Message, 25.0), c.shown);
        EXPECT_EQ(panel.isShown(), c.shown);
        EXPECT_EQ(panel.isShownAsSheet(), c.asSheet);
        if (c.given == Given::VisibleWindowWithASheet)
            EXPECT_EQ(attachedSheet(window.get()), &otherSheet) << "the other sheet stays";
        // A case that was not shown has no fields to check.
        if (!c.shown)
            continue;
        EXPECT_EQ(panel.messageField()->text(), Message);
        // 25 lies inside 0 to 100, so it comes back unclamped.
        EXPECT_EQ(panel.progressIndicator()->doubleValue(), 25.0);
        if (c.asSheet) {
            EXPECT_EQ(attachedSheet(window.get()), panel.window());
            EXPECT_EQ(panel.window()->windowModality(), Qt::WindowModal);
            // A sheet is window-modal on its document window and drops the title; a free-standing
            // panel has no parent widget and carries the given title.
            EXPECT_NE(panel.window()->windowTitle(), Title) << "a sheet does not use the title";
        } else {
            EXPECT_EQ(panel.window()->parentWidget(), nullptr);
            EXPECT_EQ(panel.window()->windowTitle(), Title);
        }
        // Closed before the loop scope destroys the controller and the window.
        panel.closePanel();
    }
}

TEST(ProgressPanel, ASecondShowWhileUpAnswersNoAndChangesNothing)
{
    auto window = documentWindow(true);
    auto other = documentWindow(false);
    VYRProgressIndicatorPanelController panel;
    ASSERT_TRUE(panel.showPanelWithWindowTitleMessageDoubleValue(window.get(), Title, Message, 10));
    // While the first panel is up, a second show answers false even with another window or other
    // text; the checks below find the first show's message, value 10 and sheet parent, and the
    // other hidden window never shown.
    EXPECT_FALSE(panel.showPanelWithWindowTitleMessageDoubleValue(window.get(), Title, QStringLiteral("x"), 90));
    EXPECT_FALSE(panel.showPanelWithWindowTitleMessageDoubleValue(other.get(), QStringLiteral("y"),
                                                                  QStringLiteral("x"), 90));
    EXPECT_EQ(panel.messageField()->text(), Message);
    EXPECT_EQ(panel.progressIndicator()->doubleValue(), 10);
    EXPECT_EQ(sheetParent(panel.window()), window.get());
    EXPECT_FALSE(other->isVisible());
}

TEST(ProgressPanel, ValuesAreClampedToZeroThroughHundred)
{
    struct Case {
        double given;
        double shown;
    };
    // Worked cases: 37.5 passes through, 250 is cut to 100, -3 is raised to 0, and NaN, which
    // compares false with both bounds, must still end as 0.
    const Case cases[] = {{37.5, 37.5}, {250, 100}, {-3, 0}, {std::numeric_limits<double>::quiet_NaN(), 0}};
    // A hidden window makes every show free-standing; closing after each case lets the next show
    // be accepted.
    auto window = documentWindow(false);
    VYRProgressIndicatorPanelController panel;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.given);
        ASSERT_TRUE(panel.showPanelWithWindowTitleMessageDoubleValue(window.get(), Title, Message, c.given));
        EXPECT_EQ(panel.progressIndicator()->doubleValue(), c.shown);
        panel.closePanel();
    }
}

TEST(ProgressPanel, SetMessageRepaintsAtOnceAndOnlyWhenShown)
{
    auto window = documentWindow(true);
    VYRProgressIndicatorPanelController panel;
    ASSERT_TRUE(panel.showPanelWithWindowTitleMessageDoubleValue(window.get(), Title, Message, 0));
    // Counting starts after the show, so only paints caused by setMessage are counted.
    PaintCounter paints(panel.messageField());
    panel.setMessage(QStringLiteral("Step 2"));
    EXPECT_EQ(panel.messageField()->text(), QStringLiteral("Step 2"));
    // No event loop turn runs between setMessage and this check, so setMessage must paint
    // synchronously, not just schedule an update.
    EXPECT_GE(paints.count, 1) << "painted before setMessage returned";

    panel.closePanel();
    // After closePanel the count must not move when the message changes.
    const int before = paints.count;
    panel.setMessage(QStringLiteral("Step 3"));
    EXPECT_EQ(paints.count, before) << "a hidden panel paints nothing";
}

TEST(ProgressPanel, ClosePanelEndsTheSheetOrOrdersThePanelOutAndItShowsAgainEitherWay)
{
    auto visible = documentWindow(true);
    auto hidden = documentWindow(false);
    VYRProgressIndicatorPanelController panel;
    // Two rounds check that alternating sheet and free-standing shows leave nothing behind, such
    // as a parent or a modality kept from the sheet.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(panel.showPanelWithWindowTitleMessageDoubleValue(visible.get(), Title, Message, 0));
        panel.closePanel();
        EXPECT_FALSE(panel.isShown());
        EXPECT_EQ(attachedSheet(visible.get()), nullptr);

        ASSERT_TRUE(panel.showPanelWithWindowTitleMessageDoubleValue(hidden.get(), Title, Message, 0));
        EXPECT_FALSE(panel.isShownAsSheet());
        EXPECT_EQ(panel.window()->parentWidget(), nullptr) << "free-standing after being a sheet";
        EXPECT_EQ(panel.window()->windowModality(), Qt::NonModal);
        panel.closePanel();
        EXPECT_FALSE(panel.isShown());
    }
    // A closePanel with nothing up must do nothing, and in particular must not hide the document
    // window.
    panel.closePanel(); // hidden: nothing
    EXPECT_FALSE(panel.isShown());
    EXPECT_FALSE(visible->isHidden());
}

// An ended sheet is not kept hidden for the next time (the window system would activate the
// modal window once it is mapped again): its window goes, and the next panel is a new one.
TEST(ProgressPanel, AnEndedSheetIsGoneAndTheNextPanelIsANewWindow)
{
    // Counts live widgets whose object name is the controller's window resource name, which the
    // test takes as the panel windows built so far.
    const auto panelsAlive = [] {
        int count = 0;
        for (QWidget *widget : QApplication::allWidgets())
            count += widget->objectName() == VYRProgressIndicatorPanelController::windowNibName() ? 1 : 0;
        return count;
    };
    auto window = documentWindow(true);
    VYRProgressIndicatorPanelController panel;
    // QPointer turns null when its widget is deleted, so the previous window can be referred to
    // after it is gone.
    QPointer<QWidget> previous;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Values 30 and then 60 tell each round's panel apart from the earlier one.
        ASSERT_TRUE(panel.showPanelWithWindowTitleMessageDoubleValue(window.get(), Title, Message, 30.0 * (round + 1)));
        QPointer<QWidget> sheet = panel.window();
        EXPECT_NE(sheet.data(), previous.data()) << "the ended sheet's window shows again";
        EXPECT_EQ(attachedSheet(window.get()), sheet.data());
        EXPECT_EQ(panelsAlive(), 1) << "an earlier panel lives on beside the new one";
        EXPECT_EQ(panel.progressIndicator()->doubleValue(), 30.0 * (round + 1));
        panel.closePanel();
        // Delivers pending deferred deletions, then the other posted events, so a window that
        // closePanel scheduled for deletion is gone before the checks.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        EXPECT_TRUE(sheet.isNull()) << "the ended sheet's window still exists";
        // With its window gone, the controller reports nothing loaded, so the next show must build
        // a new window.
        EXPECT_FALSE(panel.isWindowLoaded());
        EXPECT_EQ(panelsAlive(), 0);
        EXPECT_EQ(attachedSheet(window.get()), nullptr);
        previous = sheet;
    }
}

// What paints while the sheet shows may close it (a nested measuring pass ends with its panel):
// the sheet is gone when the show returns, and nothing touches it after.
TEST(ProgressPanel, ASheetClosedWhileItsShowPaintsIsGoneWhenTheShowReturns)
{
    auto window = documentWindow(true);
    VYRProgressIndicatorPanelController panel;
    // The zero-timeout timer fires from inside the show's own event processing, closing the panel
    // before the show returns.
    QTimer::singleShot(0, window.get(), [&] { panel.closePanel(); });
    // The return value is left unchecked; only what is left after the show matters here.
    panel.showPanelWithWindowTitleMessageDoubleValue(window.get(), Title, Message, 10);
    EXPECT_FALSE(panel.isShown());
    EXPECT_FALSE(panel.isWindowLoaded());
    EXPECT_EQ(attachedSheet(window.get()), nullptr);
}

TEST(ProgressPanel, AWindowClosedOrDestroyedUnderItsSheetLeavesNothingDangling)
{
    {
        SCOPED_TRACE("closed");
        auto window = documentWindow(true);
        VYRProgressIndicatorPanelController panel;
        ASSERT_TRUE(panel.showPanelWithWindowTitleMessageDoubleValue(window.get(), Title, Message, 50));
        // Closing the document window must end the sheet with it; after that, setMessage and
        // closePanel must paint and show nothing.
        window->close();
        EXPECT_FALSE(panel.isShown()) << "the sheet ended with its window";
        EXPECT_FALSE(panel.isShownAsSheet());
        PaintCounter paints(panel.messageField());
        panel.setMessage(QStringLiteral("later"));
        panel.closePanel();
        EXPECT_EQ(paints.count, 0);
        EXPECT_FALSE(panel.isShown());
    }
    {
        SCOPED_TRACE("destroyed");
        auto window = documentWindow(true);
        VYRProgressIndicatorPanelController panel;
        ASSERT_TRUE(panel.showPanelWithWindowTitleMessageDoubleValue(window.get(), Title, Message, 50));
        QPointer<QWidget> oldPanel = panel.window();
        // Destroying the document window takes the sheet with it; the controller must then report
        // no window and hand out null field and indicator pointers.
        window.reset();
        EXPECT_TRUE(oldPanel.isNull()) << "the panel went with the window";
        EXPECT_FALSE(panel.isWindowLoaded());
        EXPECT_EQ(panel.messageField(), nullptr);
        EXPECT_EQ(panel.progressIndicator(), nullptr);
        panel.setMessage(QStringLiteral("later"));
        panel.closePanel();
        EXPECT_FALSE(panel.isWindowLoaded()) << "neither loads a new panel";

        // The next show loads a fresh one.
        auto next = documentWindow(true);
        // With the old window gone, the next show builds a fresh panel window on the new document
        // window.
        ASSERT_TRUE(panel.showPanelWithWindowTitleMessageDoubleValue(next.get(), Title, QStringLiteral("again"), 5));
        EXPECT_EQ(panel.messageField()->text(), QStringLiteral("again"));
        EXPECT_EQ(attachedSheet(next.get()), panel.window());
    }
    {
        SCOPED_TRACE("the controller goes first");
        auto window = documentWindow(true);
        auto panel = std::make_unique<VYRProgressIndicatorPanelController>();
        ASSERT_TRUE(panel->showPanelWithWindowTitleMessageDoubleValue(window.get(), Title, Message, 50));
        // Destroying the controller while its sheet is up must detach the sheet; closing the
        // window afterwards must not call back into the destroyed controller.
        panel.reset();
        EXPECT_EQ(attachedSheet(window.get()), nullptr);
        window->close(); // no callback into the dead controller
    }
}

TEST(ProgressPanel, ShowingFlushesPaintingButNoDelayedMessageRunsInside)
{
    // The delayed reload and the show must be driven by the same Qt-backed run loop, or the check
    // on what runs inside the show would prove nothing.
    ASSERT_EQ(&platform::RunLoop::current(), &platform::QtRunLoop::shared());
    auto window = documentWindow(true);
    VYRProgressIndicatorPanelController panel;
    QObject view;
    int reloads = 0;
    bool ranInside = false;
    bool measuring = false;
    // A delayed reload that is already due when a long measuring pass starts.
    platform::perform(&view, QStringLiteral("reloadData"), {}, 0, [&] {
        ++reloads;
        ranInside = ranInside || measuring;
    });
    measuring = true;
    ASSERT_TRUE(panel.showPanelWithWindowTitleMessageDoubleValue(window.get(), Title, Message, 0));
    ASSERT_NE(panel.window()->windowHandle(), nullptr);
    // Exposed means the window system mapped the panel during the show call, without the test
    // turning the loop.
    EXPECT_TRUE(panel.window()->windowHandle()->isExposed()) << "the window system showed it inside the call";
    // Five chunks step the bar to 20, 40, 60, 80 and 100 and change the message, as a long pass
    // would, with no event loop turn in between.
    for (int chunk = 1; chunk <= 5; ++chunk) {
        panel.progressIndicator()->setDoubleValue(chunk * 20.0);
        platform::ui::displayIfNeeded(panel.window());
        panel.setMessage(QStringLiteral("chunk %1").arg(chunk));
    }
    panel.closePanel();
    measuring = false;
    // Still not run: neither the show nor the repaints may dispatch delayed messages.
    EXPECT_EQ(reloads, 0);
    EXPECT_TRUE(spinUntil([&] { return reloads == 1; })) << "it runs once the pass has returned";
    EXPECT_FALSE(ranInside);
}

TEST(ProgressPanel, AMissingWindowResourceRaises)
{
    using platform::ui::WindowResources;
    const QString name = VYRProgressIndicatorPanelController::windowNibName();
    // The resource must be registered at first, so the failure below comes from its removal and
    // not from a setup that never registered it.
    ASSERT_TRUE(WindowResources::hasResource(name));
    WindowResources::removeBuilder(name);
    VYRProgressIndicatorPanelController panel;
    auto window = documentWindow(false);
    try {
        panel.showPanelWithWindowTitleMessageDoubleValue(window.get(), Title, Message, 0);
        // Reached only if the show returned without throwing.
        ADD_FAILURE() << "no exception";
    } catch (const QNException &e) {
        EXPECT_EQ(e.reason(), QStringLiteral("progressIndicatorPanel.nib NOT loaded"));
    }
    // Re-registers the builder so later tests find the resource, and checks that the same
    // controller recovers after the failed show.
    WindowResources::registerBuilder(name, &VYRProgressIndicatorPanelController::buildWindowResource);
    EXPECT_TRUE(panel.showPanelWithWindowTitleMessageDoubleValue(window.get(), Title, Message, 0));
}

TEST(ProgressPanel, RendersTheMessageAndTheFilledPartOfTheBar)
{
    auto window = documentWindow(false);
    VYRProgressIndicatorPanelController panel;
    ASSERT_TRUE(panel.showPanelWithWindowTitleMessageDoubleValue(window.get(), Title, Message, 40));
    // Grabbed offscreen; the hidden document window makes the panel free-standing. The PNG in the
    // temp directory is only for looking at by hand.
    const QImage image = panel.window()->grab().toImage();
    image.save(QDir::temp().filePath(QStringLiteral("lovo-progress-panel.png")));

    const QRect bar = panel.progressIndicator()->geometry();
    const int y = bar.center().y();
    // With the value 40, the point 20% along the bar is in the filled part and 70% in the empty
    // part; for a bar 200 wide these are left+40 and left+140.
    const QColor filled = image.pixelColor(bar.left() + bar.width() * 20 / 100, y);
    const QColor empty = image.pixelColor(bar.left() + bar.width() * 70 / 100, y);
    const QColor highlight = panel.progressIndicator()->palette().color(QPalette::Highlight);
    // A hue within 20 of the palette highlight ties the filled part to it, and filled and empty
    // must differ by more than 30 in lightness plus hue.
    EXPECT_LT(std::abs(filled.hue() - highlight.hue()), 20) << "the first 40% are filled";
    EXPECT_GT(std::abs(filled.lightness() - empty.lightness()) + std::abs(filled.hue() - empty.hue()), 30);

    // The message draws dark text inside its field.
    const QRect field = panel.messageField()->geometry();
    // Counts pixels darker than lightness 100 inside the message field; more than 20 means text
    // was drawn. The loops stop before right() and bottom(), which QRect puts on the last pixel.
    int dark = 0;
    for (int x = field.left(); x < field.right(); ++x) {
        for (int yy = field.top(); yy < field.bottom(); ++yy)
            dark += image.pixelColor(x, yy).lightness() < 100 ? 1 : 0;
    }
    EXPECT_GT(dark, 20);
}
