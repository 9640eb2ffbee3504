/*
 * Serves pointer and keyboard state from the installed Pointer or, by default, a function-local
 * SystemPointer reading Qt's global cursor position, held mouse buttons and live modifier keys.
 */
#include "platform/ui/Pointer.h"

#include "platform/ui/QtEventAdapter.h"

#include <QCursor>
#include <QGuiApplication>

namespace platform::ui {

Pointer &Pointer::current()
{
    static SystemPointer system;
    return Installed<Pointer>::orElse(system);
}

void Pointer::setCurrent(Pointer *pointer)
{
    Installed<Pointer>::set(pointer);
}

QPointF SystemPointer::location() const
{
    return QCursor::pos();
}

unsigned SystemPointer::pressedMouseButtons() const
{
    const Qt::MouseButtons buttons = QGuiApplication::mouseButtons();
    // Left and middle held give 1 | 4 = 5; other buttons are not reported.
    unsigned result = 0;
    if (buttons & Qt::LeftButton)
        result |= 1;
    if (buttons & Qt::RightButton)
        result |= 2;
    if (buttons & Qt::MiddleButton)
        result |= 4;
    return result;
}

ModifierFlags SystemPointer::modifierFlags() const
{
    // Queries the keyboard now instead of using the state of the last event.
    return modifierFlagsFromQt(QGuiApplication::queryKeyboardModifiers());
}

} // namespace platform::ui
