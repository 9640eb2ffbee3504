#include "platform/ui/Application.h"

#include "platform/core/DelayedMessages.h"
#include "platform/undo/UndoManager.h"

#include "platform/ui/Event.h"
#include "platform/ui/QtEventAdapter.h"
#include "platform/ui/ResponderChain.h"

#include <QWidget>
#include <optional>

namespace platform::ui {

Application::Application(int &argc, char **argv) : QApplication(argc, argv)
{
    ResponderChain::setApplication(this);
}

Application::~Application()
{
    if (ResponderChain::application() == this)
        ResponderChain::setApplication(nullptr);
}

Application *Application::instance()
{
    return qobject_cast<Application *>(QCoreApplication::instance());
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    return deliverRecordingCurrentEvent(receiver, event, [&] { return QApplication::notify(receiver, event); });
}

namespace {

bool isPress(QEvent::Type type)
{
    return type == QEvent::KeyPress || type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
}

} // namespace

bool Application::deliverRecordingCurrentEvent(QObject *receiver, QEvent *event, const std::function<bool()> &deliver)
{
    // Only the program's loop: tests that drive a manual one keep control.
    if (receiver && receiver->isWindowType() && isPress(event->type())
        && &RunLoop::current() == &QtRunLoop::shared())
        RunLoop::current().runDueNow([] { QtEventTurn::shared().endTurn(); });
    // Qt hands an input event to its window first and then to the widget;
    // only the widget's delivery counts, so a click is counted once.
    if (!isKeyOrMouseEvent(event->type()) || !receiver || !receiver->isWidgetType())
        return deliver();
    const std::optional<Event> converted = eventFromQt(event, static_cast<QWidget *>(receiver));
    if (!converted)
        return deliver();
    CurrentEventScope scope(*converted);
    return deliver();
}

} // namespace platform::ui
