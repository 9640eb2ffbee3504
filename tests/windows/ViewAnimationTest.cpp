// Frames from the progress passed in, the class-wide running list, one
// repaint per step from the last running instance, and the delegate notices.
#include "TabBarSupport.h"

#include "windows/VYRViewAnimation.h"

#include <QPaintEvent>
#include <QTest>
#include <QWindow>

using namespace tabbartest;

namespace {

// A superview that counts its repaints.
class CountingView : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
};

struct Notices : VYRViewAnimationDelegate {
    QStringList heard;
    std::function<void(VYRViewAnimation *)> onStop;
    void animationDidEnd(VYRViewAnimation *) override { heard.append(QStringLiteral("end")); }
    void animationDidStop(VYRViewAnimation *animation) override
    {
        heard.append(QStringLiteral("stop"));
        if (onStop)
            onStop(animation);
    }
};

} // namespace

class ViewAnimation : public ::testing::Test {
protected:
    void SetUp() override
    {
        superview.resize(400, 50);
        superview.show();
        // Repaints happen only once the window is exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&superview, 120000));
        a = new VYRView(&superview);
        b = new VYRView(&superview);
        a->setFrame(QRectF(0, 0, 100, 20));
        b->setFrame(QRectF(100, 0, 100, 20));
    }
    platform::ManualClock clock{500.0};
    platform::ManualRunLoop runLoop{&clock};
    CountingView superview;
    VYRView *a = nullptr;
    VYRView *b = nullptr;
};

TEST_F(ViewAnimation, FramesFollowTheProgressLinearlyAndEndExactly)
{
    VYRViewAnimation animation({{a, QRectF(0, 0, 100, 20), QRectF(0.1, 3, 100.3, 20)},
                                {b, std::nullopt, QRectF(40, 10, 60, 10)},
                                {nullptr, QRectF(1, 1, 1, 1), QRectF(2, 2, 2, 2)}});
    EXPECT_EQ(animation.duration(), 0.25);
    EXPECT_EQ(animation.animationCurve(), VYRViewAnimation::Curve::Linear);
    animation.setAnimationCurve(VYRViewAnimation::Curve::EaseInOut); // bends nothing
    animation.setCurrentProgress(0.25);
    EXPECT_EQ(a->frame(), QRectF(0.025, 0.75, 100.075, 20));
    EXPECT_EQ(b->frame(), QRectF(10, 2.5, 15, 2.5)); // from the zero rectangle
    animation.setCurrentProgress(1.0);
    EXPECT_EQ(a->frame(), QRectF(0.1, 3, 100.3, 20));
    EXPECT_EQ(b->frame(), QRectF(40, 10, 60, 10));
}

TEST_F(ViewAnimation, RunsOnTheClockAndTellsItsDelegate)
{
    Notices notices;
    VYRViewAnimation animation({{a, QRectF(0, 0, 100, 20), QRectF(200, 0, 100, 20)}});
    animation.setDuration(0.4);
    animation.setDelegate(&notices);
    animation.startAnimation();
    EXPECT_EQ(VYRViewAnimation::animationsInSync(), QList<VYRViewAnimation *>{&animation});
    runLoop.advance(0.2);
    EXPECT_NEAR(a->frame().x(), 100, 1e-6); // halfway at half time
    runLoop.advance(0.25);
    EXPECT_EQ(a->frame().x(), 200);
    EXPECT_EQ(notices.heard, QStringList{"end"});
    EXPECT_FALSE(animation.isAnimating());
    EXPECT_TRUE(VYRViewAnimation::animationsInSync().isEmpty());

    // Stopped early: the stop notice, and the frames stay where they were.
    VYRViewAnimation second({{a, QRectF(200, 0, 100, 20), QRectF(0, 0, 100, 20)}});
    second.setDelegate(&notices);
    second.startAnimation();
    runLoop.advance(0.1);
    const QRectF reached = a->frame();
    second.stopAnimation();
    runLoop.advance(1);
    EXPECT_EQ(a->frame(), reached);
    EXPECT_EQ(notices.heard, (QStringList{"end", "stop"}));
    EXPECT_TRUE(VYRViewAnimation::animationsInSync().isEmpty());

    // A zero duration ends at 1 on its first frame.
    VYRViewAnimation instant({{b, QRectF(), QRectF(7, 7, 7, 7)}});
    instant.setDuration(0);
    instant.setDelegate(&notices);
    instant.startAnimation();
    runLoop.advance(VYRViewAnimation::frameInterval);
    EXPECT_EQ(b->frame(), QRectF(7, 7, 7, 7));
    EXPECT_EQ(notices.heard.last(), QStringLiteral("end"));
}

TEST_F(ViewAnimation, OnlyTheLastRunningInstanceRepaintsTheSharedSuperview)
{
    VYRViewAnimation first({{a, QRectF(0, 0, 100, 20), QRectF(300, 0, 100, 20)}});
    VYRViewAnimation second({{b, QRectF(100, 0, 100, 20), QRectF(0, 0, 100, 20)}});
    first.setDuration(1.0);
    second.setDuration(0.5);
    first.startAnimation();
    second.startAnimation();
    EXPECT_EQ(VYRViewAnimation::animationsInSync(), (QList<VYRViewAnimation *>{&first, &second}));
    // By hand: the first's step waits, the second's repaints once for both.
    superview.paints = 0;
    first.setCurrentProgress(0.1);
    EXPECT_EQ(superview.paints, 0);
    EXPECT_EQ(VYRViewAnimation::superviews(), QList<QWidget *>{&superview});
    second.setCurrentProgress(0.1);
    EXPECT_EQ(superview.paints, 1);
    EXPECT_TRUE(VYRViewAnimation::superviews().isEmpty());
    // On the clock: one repaint per frame step while both run...
    superview.paints = 0;
    runLoop.advance(0.25);
    const int steps = int(std::round(0.25 / VYRViewAnimation::frameInterval));
    EXPECT_NEAR(superview.paints, steps, 1);
    // ...and once the second has ended, the first's steps repaint again.
    runLoop.advance(0.3);
    EXPECT_FALSE(second.isAnimating());
    superview.paints = 0;
    runLoop.advance(0.1);
    EXPECT_GE(superview.paints, 5);
    EXPECT_EQ(VYRViewAnimation::animationsInSync(), QList<VYRViewAnimation *>{&first});
}

TEST_F(ViewAnimation, TargetsAndInstancesMayGoAtAnyTime)
{
    Notices notices;
    auto *doomed = new VYRView(&superview);
    auto *animation = new VYRViewAnimation({{doomed, QRectF(), QRectF(50, 0, 10, 10)}});
    animation->setDuration(0.5);
    animation->setDelegate(&notices);
    animation->startAnimation();
    runLoop.advance(0.1);
    delete doomed; // held weakly: the steps go on harmlessly
    runLoop.advance(0.1);
    delete animation; // leaves the running list
    EXPECT_TRUE(VYRViewAnimation::animationsInSync().isEmpty());
    runLoop.advance(1);

    // Stopped from its delegate's callback and deleted there: survives until the stop returns.
    auto *stopping = new VYRViewAnimation({{a, QRectF(), QRectF(5, 5, 5, 5)}});
    notices.onStop = [](VYRViewAnimation *self) { delete self; };
    stopping->setDelegate(&notices);
    stopping->startAnimation();
    stopping->stopAnimation();
    EXPECT_TRUE(VYRViewAnimation::animationsInSync().isEmpty());
    runLoop.advance(1);
}
