/*
 * Builds synthetic key, mouse and scroll wheel events, each stamped from Clock::current. Handled
 * events are tracked by a stack of CurrentEventScope objects linked through their outer pointers,
 * and Event::current answers the innermost one. Scopes must nest, because each scope restores the
 * previous top when it is destroyed. qtEvent walks the same stack and hands out the underlying
 * QEvent only while a scope holds an event with that same pointer.
 */
#include "platform/ui/Event.h"

#include "platform/core/Clock.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {
// The top of the scope stack; it is nullptr when no event is being handled.
const CurrentEventScope *g_currentScope = nullptr;
}

Event Event::keyEvent(EventType type, const QString &characters, const QString &charactersIgnoringModifiers,
                      ModifierFlags flags, bool isARepeat)
{
    Event event;
    event.m_type = type;
    event.m_characters = characters;
    event.m_charactersIgnoringModifiers = charactersIgnoringModifiers;
    event.m_flags = flags;
    event.m_isARepeat = isARepeat;
    event.m_timestamp = Clock::current().now();
    return event;
}

Event Event::mouseEvent(EventType type, QPointF locationInWindow, ModifierFlags flags, int clickCount)
{
    Event event;
    event.m_type = type;
    event.m_location = locationInWindow;
    event.m_flags = flags;
    event.m_clickCount = clickCount;
    switch (type) {
    case EventType::RightMouseDown:
    case EventType::RightMouseUp:
    case EventType::RightMouseDragged:
        // Right-button events get button number 1 and other-button events get 2; left-button
        // events keep the default.
        event.m_buttonNumber = 1;
        break;
    case EventType::OtherMouseDown:
    case EventType::OtherMouseUp:
    case EventType::OtherMouseDragged:
        event.m_buttonNumber = 2;
        break;
    default:
        break;
    }
    event.m_timestamp = Clock::current().now();
    return event;
}

Event Event::scrollWheelEvent(QPointF locationInWindow, double deltaX, double deltaY, ModifierFlags flags)
{
    Event event;
    event.m_type = EventType::ScrollWheel;
    event.m_location = locationInWindow;
    event.m_flags = flags;
    event.m_deltaX = deltaX;
    event.m_deltaY = deltaY;
    // Scrolling deltas are ten times the raw deltas; for example, a deltaY of 1.5 gives a
    // scrollingDeltaY of 15.
    event.m_scrollingDeltaX = deltaX * 10;
    event.m_scrollingDeltaY = deltaY * 10;
    event.m_timestamp = Clock::current().now();
    return event;
}

bool Event::isMouseEvent() const
{
    switch (m_type) {
    case EventType::LeftMouseDown:
    case EventType::LeftMouseUp:
    case EventType::RightMouseDown:
    case EventType::RightMouseUp:
    case EventType::MouseMoved:
    case EventType::LeftMouseDragged:
    case EventType::RightMouseDragged:
    case EventType::MouseEntered:
    case EventType::MouseExited:
    case EventType::OtherMouseDown:
    case EventType::OtherMouseUp:
    case EventType::OtherMouseDragged:
        return true;
    default:
        return false;
    }
}

Window *Event::window() const
{
    return Window::forWidget(m_windowWidget.data());
}

QPointF Event::locationInView(const QWidget *view) const
{
    // The window-relative location is returned unchanged when the view is null, the event has no
    // window, or the view lies in another window.
    if (!view || !m_windowWidget || view->window() != m_windowWidget)
        return m_location;
    if (view == m_windowWidget)
        return m_location;
    return view->mapFrom(m_windowWidget.data(), m_location);
}

const QEvent *Event::qtEvent() const
{
    if (!m_qtEvent)
        return nullptr;
    // A QEvent lives only while it is being dispatched, so an event copy kept beyond its scope
    // gets nullptr here.
    for (const CurrentEventScope *scope = g_currentScope; scope; scope = scope->outer()) {
        if (scope->event().m_qtEvent == m_qtEvent)
            return m_qtEvent;
    }
    return nullptr;
}

const Event *Event::current()
{
    return g_currentScope ? &g_currentScope->event() : nullptr;
}

// Pushes this scope onto the stack; the destructor pops it by restoring the outer scope.
CurrentEventScope::CurrentEventScope(const Event &event) : m_event(event), m_outer(g_currentScope)
{
    g_currentScope = this;
}

CurrentEventScope::~CurrentEventScope()
{
    g_currentScope = m_outer;
}

} // namespace platform::ui
