#pragma once

#include "platform/ui/Event.h"

#include <QEvent>
#include <QPointF>
#include <optional>

class QWidget;

namespace platform::ui {

// Counts clicks ourselves: a press of the same button as the last press,
// within Qt's double-click interval (on platform::Clock) and distance of it,
// counts one more; any other press starts again at 1. A release keeps the
// count of its button's press.
class ClickCounter {
public:
    struct Press {
        int count = 0;
        // The same press seen again (Qt's double-click event after its press,
        // or the press passed on to a parent widget).
        bool repeated = false;
    };

    // time in seconds, location in global coordinates; qtTimestamp (Qt's
    // milliseconds) tells a press seen twice from a new press.
    Press press(int button, QPointF location, double time, quint64 qtTimestamp);
    int release(int button);
    // The count of the press of the button held during a drag.
    int countOfLastPress(int button) const { return button == m_button ? m_count : 0; }
    void reset();

    // Seconds and pixels; Qt's settings unless set.
    double interval() const;
    int distance() const;
    void setInterval(double seconds) { m_interval = seconds; }
    void setDistance(int pixels) { m_distance = pixels; }

    static ClickCounter &shared();

private:
    int m_button = -1;
    int m_count = 0;
    QPointF m_location;
    double m_time = 0;
    quint64 m_qtTimestamp = 0;
    bool m_released = true;
    double m_interval = -1;
    int m_distance = -1;
};

// The platform's modifier flags for Qt's modifiers: Ctrl is Command, Alt is
// Option, Meta is Control, the keypad is the numeric pad.
ModifierFlags modifierFlagsFromQt(Qt::KeyboardModifiers modifiers);

// The characters of a key as the platform gives them: function keys in the
// 0xF700 block, Return 13, keypad Enter 3, Backspace 0x7F, Escape 27, Tab 9,
// Backtab 25; a letter typed with Command gives the letter itself.
struct KeyCharacters {
    QString characters;
    QString charactersIgnoringModifiers;
    ModifierFlags extraFlags = 0; // Function for function keys, numeric pad for arrows
    bool isModifierKey = false;   // Shift, Control… alone: a flags-changed event
};
KeyCharacters keyCharactersFromQt(int key, const QString &text, Qt::KeyboardModifiers modifiers);

// Key presses and releases, mouse presses, releases and moves, and wheel
// turns: the Qt events that make a current event.
bool isKeyOrMouseEvent(QEvent::Type type);

// The platform event for a Qt input event delivered to a widget, or nothing
// for events that are not input, key releases that are auto-repeats and a
// double-click event that repeats its press. Mouse presses go through the
// click counter.
std::optional<Event> eventFromQt(const QEvent *event, const QWidget *receiver,
                                 ClickCounter &counter = ClickCounter::shared());

} // namespace platform::ui
