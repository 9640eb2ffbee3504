#pragma once

#include "platform/core/EventConstants.h"

#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>

class QEvent;

namespace platform::ui {

class Window;

// One keyboard, mouse or wheel event in the platform's terms: its type
// number, characters, modifier flags, click count and a location in the
// window (top-level widget coordinates, y down). Events come from the Qt
// adapter (QtEventAdapter.h) or are made by tests and callers with the
// factories below.
class Event {
public:
    Event() = default;

    // A key down, key up or flags-changed event. The time is the clock's now.
    static Event keyEvent(EventType type, const QString &characters, const QString &charactersIgnoringModifiers,
                          ModifierFlags flags = 0, bool isARepeat = false);
    // A key event whose characters are the same with and without modifiers.
    static Event keyEvent(EventType type, const QString &characters, ModifierFlags flags = 0, bool isARepeat = false)
    {
        return keyEvent(type, characters, characters, flags, isARepeat);
    }
    static Event mouseEvent(EventType type, QPointF locationInWindow, ModifierFlags flags = 0, int clickCount = 1);
    static Event scrollWheelEvent(QPointF locationInWindow, double deltaX, double deltaY, ModifierFlags flags = 0);

    EventType type() const { return m_type; }
    bool isKeyEvent() const { return m_type == EventType::KeyDown || m_type == EventType::KeyUp; }
    bool isMouseEvent() const;

    QString characters() const { return m_characters; }
    QString charactersIgnoringModifiers() const { return m_charactersIgnoringModifiers; }
    ModifierFlags modifierFlags() const { return m_flags; }
    bool isARepeat() const { return m_isARepeat; }
    // 1, 2, 3… for presses of one button in quick succession; a release keeps
    // its press's count; 0 for events without one.
    int clickCount() const { return m_clickCount; }
    // 0 left, 1 right, 2 and up the other buttons.
    int buttonNumber() const { return m_buttonNumber; }
    QPointF locationInWindow() const { return m_location; }
    // Seconds since the reference date (platform::Clock).
    double timestamp() const { return m_timestamp; }
    // Wheel deltas: lines (one notch is 1), positive away from the user and to the left.
    double deltaX() const { return m_deltaX; }
    double deltaY() const { return m_deltaY; }
    // Deltas in points: the device's pixel deltas when it has them, else lines times 10.
    double scrollingDeltaX() const { return m_scrollingDeltaX; }
    double scrollingDeltaY() const { return m_scrollingDeltaY; }
    bool hasPreciseScrollingDeltas() const { return m_hasPreciseDeltas; }

    // The top-level widget the event belongs to, and its Window when one is attached.
    QWidget *windowWidget() const { return m_windowWidget.data(); }
    Window *window() const;
    // The location converted into a widget of the event's window.
    QPointF locationInView(const QWidget *view) const;

    // The Qt event this one was made from, while it is being delivered (a
    // current event); nullptr afterwards, so a kept copy never reaches a
    // Qt event that is gone.
    const QEvent *qtEvent() const;

    void setType(EventType type) { m_type = type; }
    void setCharacters(const QString &characters) { m_characters = characters; }
    void setCharactersIgnoringModifiers(const QString &characters) { m_charactersIgnoringModifiers = characters; }
    void setModifierFlags(ModifierFlags flags) { m_flags = flags; }
    void setIsARepeat(bool repeat) { m_isARepeat = repeat; }
    void setClickCount(int count) { m_clickCount = count; }
    void setButtonNumber(int number) { m_buttonNumber = number; }
    void setLocationInWindow(QPointF location) { m_location = location; }
    void setTimestamp(double seconds) { m_timestamp = seconds; }
    void setDeltas(double deltaX, double deltaY) { m_deltaX = deltaX, m_deltaY = deltaY; }
    void setScrollingDeltas(double deltaX, double deltaY, bool precise)
    {
        m_scrollingDeltaX = deltaX, m_scrollingDeltaY = deltaY, m_hasPreciseDeltas = precise;
    }
    void setWindowWidget(QWidget *widget) { m_windowWidget = widget; }
    void setQtEvent(const QEvent *event) { m_qtEvent = event; }

    // The event being delivered now (innermost CurrentEventScope), or nullptr.
    static const Event *current();

private:
    EventType m_type = EventType::None;
    QString m_characters;
    QString m_charactersIgnoringModifiers;
    ModifierFlags m_flags = 0;
    bool m_isARepeat = false;
    int m_clickCount = 0;
    int m_buttonNumber = 0;
    QPointF m_location;
    double m_timestamp = 0;
    double m_deltaX = 0, m_deltaY = 0;
    double m_scrollingDeltaX = 0, m_scrollingDeltaY = 0;
    bool m_hasPreciseDeltas = false;
    QPointer<QWidget> m_windowWidget;
    const QEvent *m_qtEvent = nullptr;
};

// Records an event as the current one for its lifetime; scopes nest, and the
// end of an inner one makes the outer event current again.
class CurrentEventScope {
public:
    explicit CurrentEventScope(const Event &event);
    ~CurrentEventScope();
    CurrentEventScope(const CurrentEventScope &) = delete;
    CurrentEventScope &operator=(const CurrentEventScope &) = delete;

    const Event &event() const { return m_event; }
    const CurrentEventScope *outer() const { return m_outer; }

private:
    Event m_event;
    const CurrentEventScope *m_outer;
};

} // namespace platform::ui
