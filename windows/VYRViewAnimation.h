#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <optional>

#include "platform/core/DelayedMessages.h"

class VYRViewAnimation;

class VYRViewAnimationDelegate {
public:
    virtual ~VYRViewAnimationDelegate() = default;
    virtual void animationDidEnd(VYRViewAnimation *animation) {}
    virtual void animationDidStop(VYRViewAnimation *animation) {}
};

// Moves views from a start frame to an end frame over a duration. Several run
// at once; the superviews of what they move are repainted once per frame
// step, by the most recently started one still running.
class VYRViewAnimation : public QObject {
    Q_OBJECT
public:
    // One view to move. A missing target moves nothing; a missing frame is
    // the zero rectangle.
    struct Entry {
        QPointer<QWidget> target;
        std::optional<QRectF> startFrame;
        std::optional<QRectF> endFrame;
    };
    enum class Curve { EaseInOut, EaseIn, EaseOut, Linear };

    // Duration 0.25 s, linear, running on the main loop without blocking.
    explicit VYRViewAnimation(QList<Entry> viewAnimations, QObject *parent = nullptr);
    ~VYRViewAnimation() override;

    const QList<Entry> &viewAnimations() const { return m_entries; }
    void setViewAnimations(const QList<Entry> &entries) { m_entries = entries; }
    double duration() const { return m_duration; }
    void setDuration(double seconds) { m_duration = seconds; }
    // Kept for callers; frames follow the progress as passed in.
    Curve animationCurve() const { return m_curve; }
    void setAnimationCurve(Curve curve) { m_curve = curve; }
    VYRViewAnimationDelegate *delegate() const { return m_delegate; }
    void setDelegate(VYRViewAnimationDelegate *delegate) { m_delegate = delegate; }

    bool isAnimating() const { return m_running; }
    double currentProgress() const { return m_progress; }

    // Starts the frame steps (time from the clock) and joins the running list.
    void startAnimation();
    // Stops early, tells the delegate animationDidStop, leaves the list.
    void stopAnimation();
    // Sets every target to its frame at progress p, then repaints the
    // superviews when this is the last running instance.
    void setCurrentProgress(double progress);

    void addSuperviewsInSync();
    void syncDisplay();
    // The running instances in the order they started.
    static QList<VYRViewAnimation *> animationsInSync();
    // Superviews waiting for the next repaint.
    static QList<QWidget *> superviews();

    // Seconds between frame steps.
    static constexpr double frameInterval = 1.0 / 60.0;

private:
    void addAnimationInSync();
    void removeAnimationInSync();
    void step();
    void endTimer();

    QList<Entry> m_entries;
    double m_duration = 0.25;
    Curve m_curve = Curve::Linear;
    VYRViewAnimationDelegate *m_delegate = nullptr;
    bool m_running = false;
    double m_progress = 0.0;
    double m_startTime = 0.0;
    platform::RepeatingTimer m_timer;
};
