#include "platform/ui/Pointer.h"

#include "platform/ui/QtEventAdapter.h"

#include <QCursor>
#include <QGuiApplication>

namespace platform::ui {

namespace {
Pointer *g_installed = nullptr;
}

Pointer &Pointer::current()
{
    static SystemPointer system;
    return g_installed ? *g_installed : system;
}

void Pointer::setCurrent(Pointer *pointer)
{
    g_installed = pointer;
}

QPointF SystemPointer::location() const
{
    return QCursor::pos();
}

unsigned SystemPointer::pressedMouseButtons() const
{
    const Qt::MouseButtons buttons = QGuiApplication::mouseButtons();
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
    return modifierFlagsFromQt(QGuiApplication::queryKeyboardModifiers());
}

ScopedPointer::ScopedPointer(Pointer &pointer) : m_previous(g_installed)
{
    g_installed = &pointer;
}

ScopedPointer::~ScopedPointer()
{
    g_installed = m_previous;
}

} // namespace platform::ui
