#include "platform/ui/Display.h"

#include "platform/core/DelayedMessages.h"
#include "platform/core/WorkProgress.h"

#include <QCoreApplication>
#include <QEventLoop>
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
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (window && window->isVisible())
        QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
}

bool isDisplayingWithinWork()
{
    return s_depth > 0;
}

} // namespace platform::ui
