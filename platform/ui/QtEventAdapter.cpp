/*
 * Turns Qt input events into the platform's Event. eventFromQt stamps the time from Clock, records
 * the window and hands off by Qt type to the key, mouse and wheel helpers, answering nothing for
 * events it drops. Key events take their characters and extra flags from keyCharactersFromQt and
 * their modifiers from modifierFlagsFromQt (Ctrl becomes Command, Meta becomes Control). Mouse
 * presses and releases go through a ClickCounter, by default the shared one. Its state (last
 * button, position, time, Qt timestamp, released) carries from call to call, so presses must reach
 * it in delivery order.
 */
#include "platform/ui/QtEventAdapter.h"

#include "platform/core/Clock.h"
#include "platform/ui/Pointer.h"

#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWheelEvent>
#include <QWidget>
#include <cmath>

namespace platform::ui {

// ---- click counts

ClickCounter &ClickCounter::shared()
{
    // One counter for the process, created on first use.
    static ClickCounter counter;
    return counter;
}

double ClickCounter::interval() const
{
    // A negative value means no override: Qt's interval in milliseconds is used, converted to
    // seconds, so 400 ms becomes 0.4.
    if (m_interval >= 0)
        return m_interval;
    return QGuiApplication::styleHints()->mouseDoubleClickInterval() / 1000.0;
}

int ClickCounter::distance() const
{
    // As for the interval, a negative override falls back to Qt's setting.
    if (m_distance >= 0)
        return m_distance;
    return QGuiApplication::styleHints()->mouseDoubleClickDistance();
}

ClickCounter::Press ClickCounter::press(int button, QPointF location, double time, quint64 qtTimestamp)
{
    // Same button, not yet released and the same Qt timestamp: this is the same physical press
    // seen again, so its count is returned and nothing is recorded.
    if (button == m_button && !m_released && qtTimestamp == m_qtTimestamp)
        return {m_count, true};
    const double limit = distance();
    // Distance is tested on each axis separately, so the accepted area is a square: with a limit
    // of 5, an offset of (4, 4) still counts.
    const bool close = std::abs(location.x() - m_location.x()) <= limit
        && std::abs(location.y() - m_location.y()) <= limit;
    // A negative elapsed time (the clock went backwards) fails the test below and restarts the
    // count at 1.
    const double elapsed = time - m_time;
    // Example: interval 0.4 s, left presses close together at t = 1.0 and 1.3 count 2; a third at
    // t = 1.8 comes 0.5 s after the second, so it restarts at 1.
    if (button == m_button && m_count > 0 && close && elapsed >= 0 && elapsed <= interval())
        ++m_count;
    else
        m_count = 1;
    m_button = button;
    m_location = location;
    m_time = time;
    m_qtTimestamp = qtTimestamp;
    // Marking the press unreleased is what lets a later delivery with the same timestamp be
    // recognised as a repeat.
    m_released = false;
    return {m_count, false};
}

int ClickCounter::release(int button)
{
    // A release of a button other than the one last pressed reports 1 and leaves the state alone.
    if (button != m_button)
        return 1;
    m_released = true;
    return m_count;
}

void ClickCounter::reset()
{
    // -1 matches no button and a count of 0 blocks incrementing, so the next press always counts
    // 1.
    m_button = -1;
    m_count = 0;
    m_location = {};
    m_time = 0;
    m_qtTimestamp = 0;
    m_released = true;
}

// ---- modifiers and key characters

ModifierFlags modifierFlagsFromQt(Qt::KeyboardModifiers modifiers)
{
    ModifierFlags flags = 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= Modifier::Shift;
    if (modifiers & Qt::ControlModifier)
        flags |= Modifier::Command;
    if (modifiers & Qt::AltModifier)
        flags |= Modifier::Option;
    if (modifiers & Qt::MetaModifier)
        flags |= Modifier::Control;
    if (modifiers & Qt::KeypadModifier)
        flags |= Modifier::NumericPad;
    return flags;
}

namespace {

// Qt keys with a fixed character of the platform.
char16_t specialKeyCharacter(int key)
{
    // Keys without a fixed platform character fall through and give 0, which the caller treats as
    // "not special".
    switch (key) {
    case Qt::Key_Up: return Key::UpArrow;
    case Qt::Key_Down: return Key::DownArrow;
    case Qt::Key_Left: return Key::LeftArrow;
    case Qt::Key_Right: return Key::RightArrow;
    case Qt::Key_Insert: return Key::Insert;
    case Qt::Key_Delete: return Key::ForwardDelete;
    case Qt::Key_Home: return Key::Home;
    case Qt::Key_End: return Key::End;
    case Qt::Key_PageUp: return Key::PageUp;
    case Qt::Key_PageDown: return Key::PageDown;
    case Qt::Key_Print: return Key::PrintScreen;
    case Qt::Key_ScrollLock: return Key::ScrollLock;
    case Qt::Key_Pause: return Key::Pause;
    case Qt::Key_Menu: return Key::Menu;
    case Qt::Key_Clear: return Key::Clear;
    case Qt::Key_Help: return Key::Help;
    case Qt::Key_Return: return Key::Return;
    case Qt::Key_Enter: return Key::Enter;
    case Qt::Key_Tab: return Key::Tab;
    case Qt::Key_Backtab: return Key::Backtab;
    case Qt::Key_Backspace: return Key::Delete;
    case Qt::Key_Escape: return Key::Escape;
    case Qt::Key_Space: return Key::Space;
    default:
        break;
    }
    // Qt's F1..F35 codes run in sequence, so F1 maps to function key 1 and F35 to 35.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return Key::functionKey(key - Qt::Key_F1 + 1);
    return 0;
}

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

bool isPrintable(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        // Control characters, DEL and function-key characters do not count, so texts such as "\r"
        // or the "\x03" of Ctrl+C are rejected.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || Key::isFunctionKey(c.unicode()))
            return false;
    }
    return true;
}

// The flag a modifier key itself stands for.
ModifierFlags flagOfModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift: return Modifier::Shift;
    case Qt::Key_Control: return Modifier::Command;
    case Qt::Key_Meta: return Modifier::Control;
    case Qt::Key_Alt: return Modifier::Option;
    default: return 0; // Caps Lock is a lock whose state Qt does not report
    }
}

} // namespace

KeyCharacters keyCharactersFromQt(int key, const QString &text, Qt::KeyboardModifiers modifiers)
{
    KeyCharacters result;
    // A modifier key pressed alone carries no characters; the caller makes it a flags-changed
    // event.
    if (isModifierKey(key)) {
        result.isModifierKey = true;
        return result;
    }
    // Shift+Tab is Backtab wherever the system did not already say so.
    if (key == Qt::Key_Tab && (modifiers & Qt::ShiftModifier))
        key = Qt::Key_Backtab;
    if (const char16_t special = specialKeyCharacter(key)) {
        // For special keys, the characters are the same with or without modifiers.
        result.characters = result.charactersIgnoringModifiers = QString(QChar(special));
        if (Key::isFunctionKey(special))
            result.extraFlags |= Modifier::Function;
        // The four arrow keys also carry the numeric-pad flag.
        if (special >= Key::UpArrow && special <= Key::RightArrow)
            result.extraFlags |= Modifier::NumericPad;
        if (special == Key::Help)
            result.extraFlags |= Modifier::Help;
        return result;
    }

    // Without modifiers: what the key types with Shift alone. Qt names letters
    // by their capital, other printable keys by what they type.
    const bool shift = modifiers & Qt::ShiftModifier;
    QString plain;
    // Example: Qt::Key_A (0x41) gives 'a' without Shift and 'A' with it.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        plain = QString(QChar(shift ? key : key - Qt::Key_A + 'a'));
    else if (isPrintable(text))
        plain = text;
    else if (key >= 0x20 && key < 0xF700 && key != 0x7F)
        plain = QString(QChar(char16_t(key)));
    result.charactersIgnoringModifiers = plain;

    // With modifiers: Qt's text when it is printable (Option and dead keys
    // compose into it); Control with a letter gives its control character as
    // the platform does; Command gives the plain key (Qt's text for Ctrl+C is
    // a control character).
    if (isPrintable(text))
        result.characters = text;
    else if ((modifiers & Qt::MetaModifier) && key >= Qt::Key_A && key <= Qt::Key_Z)
        result.characters = QString(QChar(char16_t(key - Qt::Key_A + 1)));
    else
        result.characters = plain;
    return result;
}

// ---- events

namespace {

int buttonNumber(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return 0;
    case Qt::RightButton: return 1;
    case Qt::MiddleButton: return 2;
    default: {
        // Further buttons are numbered by their bit.
        int n = 0;
        for (unsigned b = unsigned(button); b > 1; b >>= 1)
            ++n;
        return n;
    }
    }
}

int heldButtonNumber(Qt::MouseButtons buttons)
{
    // With several buttons held, left wins, then right, then the lowest other bit; -1 when none is
    // held.
    if (buttons & Qt::LeftButton)
        return 0;
    if (buttons & Qt::RightButton)
        return 1;
    // The scan starts at bit 2, so the middle button (0x4) gives 2.
    for (int n = 2; n < 32; ++n) {
        if (buttons & Qt::MouseButtons::fromInt(1 << n))
            return n;
    }
    return -1;
}

EventType downType(int button)
{
    return button == 0 ? EventType::LeftMouseDown : button == 1 ? EventType::RightMouseDown : EventType::OtherMouseDown;
}

EventType upType(int button)
{
    return button == 0 ? EventType::LeftMouseUp : button == 1 ? EventType::RightMouseUp : EventType::OtherMouseUp;
}

EventType draggedType(int button)
{
    // No held button (-1) makes a plain mouse-moved event.
    return button == 0       ? EventType::LeftMouseDragged
        : button == 1        ? EventType::RightMouseDragged
        : button > 1         ? EventType::OtherMouseDragged
                             : EventType::MouseMoved;
}

QPointF toWindow(const QWidget *receiver, QPointF local)
{
    if (!receiver)
        return local;
    const QWidget *top = receiver->window();
    // Turns a position local to the receiver into its top-level window's coordinates; with no
    // receiver the position stays as it is.
    return top == receiver ? local : receiver->mapTo(top, local);
}

void setWindowOf(Event &event, const QWidget *receiver)
{
    if (receiver)
        event.setWindowWidget(const_cast<QWidget *>(receiver)->window());
}

} // namespace

// Enter, Leave and ContextMenu are not listed here, although eventFromQt converts them.
bool isKeyOrMouseEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Wheel:
        return true;
    default:
        return false;
    }
}

namespace {

std::optional<Event> keyEventFromQt(Event event, const QKeyEvent *key, const QWidget *receiver)
{
    const bool press = key->type() == QEvent::KeyPress;
    // Auto-repeat releases are dropped, so a held key gives a single KeyUp when it is really
    // released.
    if (!press && key->isAutoRepeat())
        return std::nullopt;
    const KeyCharacters chars = keyCharactersFromQt(key->key(), key->text(), key->modifiers());
    ModifierFlags flags = modifierFlagsFromQt(key->modifiers()) | chars.extraFlags;
    if (chars.isModifierKey) {
        // Some systems report a modifier key's own bit only after it went
        // down; set it from the key itself.
        const ModifierFlags own = flagOfModifierKey(key->key());
        // Example: pressing Shift with no other modifier sets Shift even when Qt's modifiers lack
        // it; releasing Shift clears it.
        flags = press ? (flags | own) : (flags & ~own);
        // A repeating modifier key changes no flags, so no event is made for it.
        if (press && key->isAutoRepeat())
            return std::nullopt;
        event.setType(EventType::FlagsChanged);
    } else {
        event.setType(press ? EventType::KeyDown : EventType::KeyUp);
        event.setCharacters(chars.characters);
        event.setCharactersIgnoringModifiers(chars.charactersIgnoringModifiers);
        event.setIsARepeat(key->isAutoRepeat());
    }
    event.setModifierFlags(flags);
    // Key events carry no pointer position, so it is read from Pointer and mapped into the window.
    if (receiver)
        event.setLocationInWindow(receiver->window()->mapFromGlobal(Pointer::current().location()));
    return event;
}

std::optional<Event> mouseEventFromQt(Event event, const QMouseEvent *mouse, const QWidget *receiver,
                                      ClickCounter &counter, double now)
{
    event.setModifierFlags(modifierFlagsFromQt(mouse->modifiers()));
    event.setLocationInWindow(toWindow(receiver, mouse->position()));
    if (mouse->type() == QEvent::MouseMove) {
        const int held = heldButtonNumber(mouse->buttons());
        event.setType(draggedType(held));
        event.setButtonNumber(held < 0 ? 0 : held);
        // A drag reports the count of the press that began it, so a drag after a double click
        // reports 2.
        event.setClickCount(held < 0 ? 0 : counter.countOfLastPress(held));
        return event;
    }
    const int button = buttonNumber(mouse->button());
    event.setButtonNumber(button);
    if (mouse->type() == QEvent::MouseButtonRelease) {
        event.setType(upType(button));
        event.setClickCount(counter.release(button));
        return event;
    }
    // The global position keeps presses delivered to different widgets comparable.
    const ClickCounter::Press press = counter.press(button, mouse->globalPosition(), now, mouse->timestamp());
    // Qt's double-click event after its own press is the same press again.
    if (press.repeated && mouse->type() == QEvent::MouseButtonDblClick)
        return std::nullopt;
    event.setType(downType(button));
    event.setClickCount(press.count);
    return event;
}

Event wheelEventFromQt(Event event, const QWheelEvent *wheel, const QWidget *receiver)
{
    event.setType(EventType::ScrollWheel);
    event.setModifierFlags(modifierFlagsFromQt(wheel->modifiers()));
    event.setLocationInWindow(toWindow(receiver, wheel->position()));
    // Positive is away from the user (up) and to the left, as Qt's angles.
    const QPoint angle = wheel->angleDelta();
    const QPoint pixels = wheel->pixelDelta();
    // One wheel notch (120 units) gives a delta of 1.0. Without pixel data, the scrolling deltas
    // are 10 per notch and marked imprecise.
    event.setDeltas(angle.x() / 120.0, angle.y() / 120.0);
    if (!pixels.isNull())
        event.setScrollingDeltas(pixels.x(), pixels.y(), true);
    else
        event.setScrollingDeltas(angle.x() / 12.0, angle.y() / 12.0, false);
    return event;
}

} // namespace

std::optional<Event> eventFromQt(const QEvent *qtEvent, const QWidget *receiver, ClickCounter &counter)
{
    // The one time serves both as the event's timestamp and as the press time for click counting,
    // so the two agree.
    const double now = Clock::current().now();
    Event event;
    event.setTimestamp(now);
    event.setQtEvent(qtEvent);
    setWindowOf(event, receiver);

    switch (qtEvent->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return keyEventFromQt(event, static_cast<const QKeyEvent *>(qtEvent), receiver);
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
        return mouseEventFromQt(event, static_cast<const QMouseEvent *>(qtEvent), receiver, counter, now);
    case QEvent::Enter:
    case QEvent::Leave:
        event.setType(qtEvent->type() == QEvent::Enter ? EventType::MouseEntered : EventType::MouseExited);
        // Enter carries a position; Leave has none, so the pointer's current location is used.
        if (qtEvent->type() == QEvent::Enter)
            event.setLocationInWindow(toWindow(receiver, static_cast<const QEnterEvent *>(qtEvent)->position()));
        else if (receiver)
            event.setLocationInWindow(receiver->window()->mapFromGlobal(Pointer::current().location()));
        // Enter and Leave have no modifiers of their own; the pointer's flags are used instead.
        event.setModifierFlags(Pointer::current().modifierFlags());
        return event;
    case QEvent::Wheel:
        return wheelEventFromQt(event, static_cast<const QWheelEvent *>(qtEvent), receiver);
    case QEvent::ContextMenu: {
        // The menu key or a right click: a right mouse-down for menuForEvent.
        const auto *menu = static_cast<const QContextMenuEvent *>(qtEvent);
        event.setType(EventType::RightMouseDown);
        event.setButtonNumber(1);
        event.setClickCount(1);
        event.setModifierFlags(modifierFlagsFromQt(menu->modifiers()));
        event.setLocationInWindow(toWindow(receiver, QPointF(menu->pos())));
        return event;
    }
    default:
        // Any other Qt event type has no platform event.
        return std::nullopt;
    }
}

} // namespace platform::ui
