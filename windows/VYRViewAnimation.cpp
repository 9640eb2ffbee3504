/*
 * Drives VYRViewAnimation instances, which share two static lists: the running animations in start
 * order, and the superviews waiting for a repaint. startAnimation starts a 60 Hz timer that calls
 * step. step computes the progress from the clock and passes it to setCurrentProgress. That method
 * sets each target's frame, queues its superview, and lets only the last-started running animation
 * repaint the queue. At progress 1 the animation leaves the running list and its delegate gets
 * animationDidEnd. stopAnimation ends it early with animationDidStop instead.
 */
#include "windows/VYRViewAnimation.h"

#include "platform/core/Clock.h"
#include "windows/VYRView.h"

#include <algorithm>

namespace {

QList<VYRViewAnimation *> &runningList()
{
    static QList<VYRViewAnimation *> list;
    return list;
}

// Guarded pointers, so a superview destroyed while queued becomes null and is skipped.
QList<QPointer<QWidget>> &superviewList()
{
    static QList<QPointer<QWidget>> list;
    return list;
}

QRectF interpolate(const QRectF &s, const QRectF &e, double p)
{
    // Linear per component. Example: x from 0 to 100 at p 0.25 gives 25.
    return QRectF(s.x() + (e.x() - s.x()) * p, s.y() + (e.y() - s.y()) * p, s.width() + (e.width() - s.width()) * p,
                  s.height() + (e.height() - s.height()) * p);
}

} // namespace

VYRViewAnimation::VYRViewAnimation(QList<Entry> viewAnimations, QObject *parent)
    : QObject(parent), m_entries(std::move(viewAnimations))
{
}

VYRViewAnimation::~VYRViewAnimation()
{
    // Stops the timer so step is not called on a destroyed object, and removes this from the
    // running list so the list holds no dangling pointer.
    endTimer();
    removeAnimationInSync();
}

void VYRViewAnimation::startAnimation()
{
    // A second start while running is ignored and does not reset the start time.
    if (m_running)
        return;
    m_running = true;
    m_progress = 0.0;
    m_startTime = platform::Clock::current().now();
    m_timer = platform::RepeatingTimer(this, QStringLiteral("animationFrame"), frameInterval, [this]() { step(); });
    addAnimationInSync();
}

void VYRViewAnimation::stopAnimation()
{
    if (!m_running)
        return;
    m_running = false;
    endTimer();
    // The delegate may delete this animation, so the list removal happens only if it still exists.
    QPointer<VYRViewAnimation> self(this);
    if (m_delegate)
        m_delegate->animationDidStop(this);
    if (self)
        removeAnimationInSync();
}

void VYRViewAnimation::step()
{
    if (!m_running)
        return;
    const double elapsed = platform::Clock::current().now() - m_startTime;
    // A frame due at the very end counts as the end, whatever the rounding of the clock.
    const double progress = m_duration > 0 && elapsed < m_duration - 1e-9 ? std::clamp(elapsed / m_duration, 0.0, 1.0)
                                                                           : 1.0;
    setCurrentProgress(progress);
    // Checks m_running again because the repaint inside setCurrentProgress may have stopped the
    // animation. That keeps animationDidEnd from following a stop. By then setCurrentProgress has
    // already removed this from the running list.
    if (progress >= 1.0 && m_running) {
        m_running = false;
        endTimer();
        if (m_delegate)
            m_delegate->animationDidEnd(this);
    }
}

void VYRViewAnimation::endTimer()
{
    m_timer.invalidate();
}

void VYRViewAnimation::setCurrentProgress(double progress)
{
    m_progress = progress;
    for (const Entry &entry : m_entries) {
        if (!entry.target)
            continue;
        const QRectF start = entry.startFrame.value_or(QRectF());
        const QRectF end = entry.endFrame.value_or(QRectF());
        // At the end the exact end frame is used, so no interpolation error remains.
        const QRectF frame = progress < 1.0 ? interpolate(start, end, progress) : end;
        // A VYRView keeps the fractional frame. Other widgets get rounded, flipped geometry in
        // their parent, and a parentless widget takes the frame as it stands.
        if (auto *view = qobject_cast<VYRView *>(entry.target.data()))
            view->setFrame(frame);
        else if (QWidget *parent = entry.target->parentWidget())
            entry.target->setGeometry(vyr::widgetGeometryForFrame(frame, parent->height()));
        else
            entry.target->setGeometry(frame.toRect());
    }
    // Queues first, then syncs, and leaves the list last, so a finishing animation that is the
    // last running one still repaints at its final frame.
    addSuperviewsInSync();
    syncDisplay();
    if (progress >= 1.0)
        removeAnimationInSync();
}

void VYRViewAnimation::addSuperviewsInSync()
{
    QList<QPointer<QWidget>> &list = superviewList();
    for (const Entry &entry : m_entries) {
        if (!entry.target)
            continue;
        QWidget *superview = entry.target->parentWidget();
        if (superview && !list.contains(superview))
            list.append(superview);
    }
}

void VYRViewAnimation::syncDisplay()
{
    const QList<VYRViewAnimation *> &running = runningList();
    // Animations that are not the last running one only queue their superviews. The next step of
    // the last one repaints them all. An animation outside the running list never repaints.
    if (running.isEmpty() || running.last() != this)
        return;
    // Taken first: a repaint may start or stop animations.
    const QList<QPointer<QWidget>> views = std::exchange(superviewList(), {});
    for (const QPointer<QWidget> &view : views) {
        if (!view)
            continue;
        if (auto *v = qobject_cast<VYRView *>(view.data()))
            v->display();
        else
            view->repaint();
    }
}

QList<VYRViewAnimation *> VYRViewAnimation::animationsInSync()
{
    return runningList();
}

QList<QWidget *> VYRViewAnimation::superviews()
{
    QList<QWidget *> views;
    for (const QPointer<QWidget> &view : superviewList()) {
        if (view)
            views.append(view);
    }
    return views;
}

void VYRViewAnimation::addAnimationInSync()
{
    // Keeps the list free of duplicates.
    if (!runningList().contains(this))
        runningList().append(this);
}

void VYRViewAnimation::removeAnimationInSync()
{
    runningList().removeAll(this);
}
