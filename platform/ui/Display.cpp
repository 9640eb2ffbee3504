#include "platform/ui/Display.h"

#include "platform/core/DelayedMessages.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QWidget>

namespace platform::ui {

void displayIfNeeded(QWidget *window)
{
    DelayedMessageHold hold;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (window && window->isVisible())
        QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
}

} // namespace platform::ui
