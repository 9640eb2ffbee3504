#include "platform/ui/Display.h"

#include "platform/core/DelayedMessages.h"
#include "platform/core/WorkProgress.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QWidget>

namespace platform::ui {

namespace {
int s_depth = 0;
} // namespace

void displayIfNeeded(QWidget *window)
{
    // Painting for long work is a step of it.
    workGoesOn();
    DelayedMessageHold hold;
    struct Depth {
        Depth() { ++s_depth; }
        ~Depth() { --s_depth; }
    } depth;
    // What is painted meanwhile may end the window (a nested pass closes its progress sheet).
    const QPointer<QWidget> shown = window;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (shown && shown->isVisible())
        QCoreApplication::sendPostedEvents(shown, QEvent::UpdateRequest);
}

bool isDisplayingWithinWork()
{
    return s_depth > 0;
}

} // namespace platform::ui
