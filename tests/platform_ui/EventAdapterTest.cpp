/*
 * Tests how Qt key, mouse, enter, leave and wheel events are turned into the platform's Event: key
 * characters and modifier flags, mouse types and button numbers, locations in window and view,
 * wheel deltas, click counts, and the scope that makes an event current. eventFromQt returns an
 * empty optional for an event it drops. The mouse tests run on SeamsFixture's controllable clock
 * and click-counter settings. The shared click counter is reset before each sequence so that
 * counts never carry over.
 */
#include "ResponderTestSupport.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

using namespace uitest;

namespace {

// One key case: the Qt event's key, text and modifiers go in; the expected characters, characters
// ignoring modifiers, and flags come out.
struct KeyCase {
    const char *name;
    int key;
    QString text;
    Qt::KeyboardModifiers modifiers;
    QString characters;
    QString charactersIgnoringModifiers;
    ModifierFlags flags;
};

// Wraps a single UTF-16 unit, for expected characters that are given as codes.
QString ch(char16_t c)
{
    return QString(QChar(c));
}

constexpr ModifierFlags Fn = Modifier::Function;
// Arrow keys carry both Function and NumericPad; the other function keys carry Function alone.
constexpr ModifierFlags Arrow = Modifier::Function | Modifier::NumericPad;

TEST(EventAdapter, KeysGiveThePlatformsCharactersAndFlags)
{
    // The cases show that Qt's Control maps to Command and Meta maps to Control. Command keys take
    // their characters from the key, not from Qt's control-character text. Control yields a
    // control character only in characters, and Option keeps the composed text only in characters.
    // Shift+Tab gives the same characters as backtab.
    const QList<KeyCase> cases = {
        {"up arrow", Qt::Key_Up, {}, Qt::NoModifier, ch(0xF700), ch(0xF700), Arrow},
        {"down arrow", Qt::Key_Down, {}, Qt::NoModifier, ch(0xF701), ch(0xF701), Arrow},
        {"left arrow", Qt::Key_Left, {}, Qt::NoModifier, ch(0xF702), ch(0xF702), Arrow},
        {"shift right arrow", Qt::Key_Right, {}, Qt::ShiftModifier, ch(0xF703), ch(0xF703), Arrow | Modifier::Shift},
        {"F1", Qt::Key_F1, {}, Qt::NoModifier, ch(0xF704), ch(0xF704), Fn},
        {"F12", Qt::Key_F12, {}, Qt::NoModifier, ch(0xF70F), ch(0xF70F), Fn},
        {"forward delete", Qt::Key_Delete, QStringLiteral("\x7f"), Qt::NoModifier, ch(0xF728), ch(0xF728), Fn},
        {"home", Qt::Key_Home, {}, Qt::NoModifier, ch(0xF729), ch(0xF729), Fn},
        {"end", Qt::Key_End, {}, Qt::NoModifier, ch(0xF72B), ch(0xF72B), Fn},
        {"page up", Qt::Key_PageUp, {}, Qt::NoModifier, ch(0xF72C), ch(0xF72C), Fn},
        {"page down", Qt::Key_PageDown, {}, Qt::NoModifier, ch(0xF72D), ch(0xF72D), Fn},
        {"escape", Qt::Key_Escape, QStringLiteral("\x1b"), Qt::NoModifier, ch(27), ch(27), 0},
        {"tab", Qt::Key_Tab, QStringLiteral("\t"), Qt::NoModifier, ch(9), ch(9), 0},
        {"backtab", Qt::Key_Backtab, {}, Qt::ShiftModifier, ch(25), ch(25), Modifier::Shift},
        {"shift tab", Qt::Key_Tab, QStringLiteral("\t"), Qt::ShiftModifier, ch(25), ch(25), Modifier::Shift},
        {"return", Qt::Key_Return, QStringLiteral("\r"), Qt::NoModifier, ch(13), ch(13), 0},
        {"keypad enter", Qt::Key_Enter, QStringLiteral("\r"), Qt::KeypadModifier, ch(3), ch(3), Modifier::NumericPad},
        {"backspace", Qt::Key_Backspace, QStringLiteral("\b"), Qt::NoModifier, ch(0x7F), ch(0x7F), 0},
        {"space", Qt::Key_Space, QStringLiteral(" "), Qt::NoModifier, QStringLiteral(" "), QStringLiteral(" "), 0},
        {"letter", Qt::Key_A, QStringLiteral("a"), Qt::NoModifier, QStringLiteral("a"), QStringLiteral("a"), 0},
        {"shifted letter", Qt::Key_A, QStringLiteral("A"), Qt::ShiftModifier, QStringLiteral("A"), QStringLiteral("A"),
         Modifier::Shift},
        {"command c", Qt::Key_C, QStringLiteral("\x03"), Qt::ControlModifier, QStringLiteral("c"), QStringLiteral("c"),
         Modifier::Command},
        {"command shift c", Qt::Key_C, QStringLiteral("\x03"), Qt::ControlModifier | Qt::ShiftModifier,
         QStringLiteral("C"), QStringLiteral("C"), Modifier::Command | Modifier::Shift},
        {"command c without text", Qt::Key_C, {}, Qt::ControlModifier, QStringLiteral("c"), QStringLiteral("c"),
         Modifier::Command},
        {"control a", Qt::Key_A, {}, Qt::MetaModifier, ch(1), QStringLiteral("a"), Modifier::Control},
        {"option composes", Qt::Key_E, QStringLiteral("\u00e9"), Qt::AltModifier, QStringLiteral("\u00e9"),
         QStringLiteral("e"), Modifier::Option},
        {"shifted digit", Qt::Key_Exclam, QStringLiteral("!"), Qt::ShiftModifier, QStringLiteral("!"),
         QStringLiteral("!"), Modifier::Shift},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        // No widget is given; key conversion does not need one.
        QKeyEvent qt(QEvent::KeyPress, c.key, c.modifiers, c.text);
        const std::optional<Event> event = eventFromQt(&qt, nullptr);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->type(), EventType::KeyDown);
        EXPECT_EQ(event->characters(), c.characters);
        EXPECT_EQ(event->charactersIgnoringModifiers(), c.charactersIgnoringModifiers);
        EXPECT_EQ(event->modifierFlags(), c.flags);
    }
}

// The masks that key and click handling test against read as written: a
// plain arrow has none of Control, Option, Command and Help (0x5C0000) nor
// Shift (0x5E0000), Shift+arrow has; a plain click has none of 0xDE0000.
TEST(EventAdapter, MasksOfTheKeyTablesReadAsWritten)
{
    QKeyEvent plainUp(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QKeyEvent shiftUp(QEvent::KeyPress, Qt::Key_Up, Qt::ShiftModifier);
    QKeyEvent commandTab(QEvent::KeyPress, Qt::Key_Tab, Qt::ControlModifier, QStringLiteral("\t"));
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent commandClick(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                             Qt::ControlModifier);
    EXPECT_EQ(eventFromQt(&plainUp, nullptr)->modifierFlags() & 0x5E0000, 0u);
    EXPECT_NE(eventFromQt(&shiftUp, nullptr)->modifierFlags() & 0x5E0000, 0u);
    EXPECT_EQ(eventFromQt(&shiftUp, nullptr)->modifierFlags() & 0x5C0000, 0u);
    EXPECT_NE(eventFromQt(&commandTab, nullptr)->modifierFlags() & 0x5C0000, 0u);
    // These mouse conversions get their own counter instead of the shared one.
    ClickCounter counter;
    EXPECT_EQ(eventFromQt(&click, nullptr, counter)->modifierFlags() & 0xDE0000, 0u);
    EXPECT_EQ(eventFromQt(&commandClick, nullptr, counter)->modifierFlags() & 0xDE0000, Modifier::Command);
}

TEST(EventAdapter, KeyTypesRepeatsAndModifierKeys)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    // The fifth argument marks the event as an auto-repeat.
    QKeyEvent repeatPress(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"), true);
    QKeyEvent repeatRelease(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"), true);
    // Some systems report Shift's own bit only once it is down.
    QKeyEvent shiftDown(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
    QKeyEvent shiftUp(QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier);
    // Pressing Alt while Control is held reports both flags: the pressed key's own bit is added to
    // the modifiers already down.
    QKeyEvent optionDownWithCommand(QEvent::KeyPress, Qt::Key_Alt, Qt::ControlModifier);

    EXPECT_EQ(eventFromQt(&press, nullptr)->type(), EventType::KeyDown);
    EXPECT_FALSE(eventFromQt(&press, nullptr)->isARepeat());
    EXPECT_EQ(eventFromQt(&release, nullptr)->type(), EventType::KeyUp);
    EXPECT_TRUE(eventFromQt(&repeatPress, nullptr)->isARepeat());
    EXPECT_FALSE(eventFromQt(&repeatRelease, nullptr)) << "auto-repeat releases are dropped";

    const auto down = eventFromQt(&shiftDown, nullptr);
    EXPECT_EQ(down->type(), EventType::FlagsChanged);
    EXPECT_EQ(down->modifierFlags(), Modifier::Shift);
    EXPECT_TRUE(down->characters().isEmpty());
    // On a Shift release, Qt still lists Shift among the modifiers, yet no flags result: the
    // released key's bit is taken away.
    const auto up = eventFromQt(&shiftUp, nullptr);
    EXPECT_EQ(up->type(), EventType::FlagsChanged);
    EXPECT_EQ(up->modifierFlags(), 0u);
    EXPECT_EQ(eventFromQt(&optionDownWithCommand, nullptr)->modifierFlags(), Modifier::Option | Modifier::Command);
}

// Puts a 100 by 100 child at (10, 20) inside a 200 by 200 top widget, so locations can be checked
// in both child and window coordinates.
class EventAdapterMouse : public SeamsFixture {
protected:
    void SetUp() override
    {
        SeamsFixture::SetUp();
        top.resize(200, 200);
        child = new QWidget(&top);
        child->setGeometry(10, 20, 100, 100);
    }

    // Builds a Qt mouse event at a point local to the child, using the same point for both
    // positions, and converts it against the child.
    std::optional<Event> mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
                               QPointF local = {5, 5}, quint64 timestamp = 0)
    {
        QMouseEvent qt(type, local, local, button, buttons, Qt::NoModifier);
        // This is only the Qt timestamp. The converted timestamp follows the fixture clock, as the
        // first mouse test checks, and the last click sequence uses the Qt timestamp to catch a
        // double-click that repeats its press.
        qt.setTimestamp(timestamp);
        return eventFromQt(&qt, child);
    }

    QWidget top;
    QWidget *child = nullptr;
};

TEST_F(EventAdapterMouse, TypesButtonsAndWindowLocation)
{
    struct Case {
        const char *name;
        QEvent::Type type;
        Qt::MouseButton button;
        Qt::MouseButtons buttons;
        EventType expected;
        int buttonNumber;
    };
    // Button numbers are 0 for left, 1 for right and 2 for middle. A move with a button held
    // becomes a drag of that button.
    const QList<Case> cases = {
        {"left press", QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, EventType::LeftMouseDown, 0},
        {"left release", QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, EventType::LeftMouseUp, 0},
        {"right press", QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, EventType::RightMouseDown, 1},
        {"right release", QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, EventType::RightMouseUp, 1},
        {"move", QEvent::MouseMove, Qt::NoButton, Qt::NoButton, EventType::MouseMoved, 0},
        {"left drag", QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, EventType::LeftMouseDragged, 0},
        {"right drag", QEvent::MouseMove, Qt::NoButton, Qt::RightButton, EventType::RightMouseDragged, 1},
        {"middle press", QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton, EventType::OtherMouseDown, 2},
        {"middle drag", QEvent::MouseMove, Qt::NoButton, Qt::MiddleButton, EventType::OtherMouseDragged, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Advancing the clock before each case gives each a distinct time, which is checked
        // against now.
        clock.advance(1);
        const auto event = mouse(c.type, c.button, c.buttons, {5, 6});
        ASSERT_TRUE(event);
        EXPECT_EQ(event->type(), c.expected);
        EXPECT_EQ(event->buttonNumber(), c.buttonNumber);
        // The child sits at (10, 20) in its window; y grows downwards.
        EXPECT_EQ(event->locationInWindow(), QPointF(15, 26));
        EXPECT_EQ(event->locationInView(child), QPointF(5, 6));
        EXPECT_EQ(event->windowWidget(), &top);
        EXPECT_DOUBLE_EQ(event->timestamp(), clock.now());
    }

    QEnterEvent enter(QPointF(1, 2), QPointF(1, 2), QPointF(1, 2));
    QEvent leave(QEvent::Leave);
    EXPECT_EQ(eventFromQt(&enter, child)->type(), EventType::MouseEntered);
    // Entering at child point (1, 2) lands at (11, 22) in the window.
    EXPECT_EQ(eventFromQt(&enter, child)->locationInWindow(), QPointF(11, 22));
    EXPECT_EQ(eventFromQt(&leave, child)->type(), EventType::MouseExited);
}

TEST_F(EventAdapterMouse, WheelDeltasInLinesAndPoints)
{
    // One notch is 120 angle units in Qt and becomes one line of deltaY, without precise deltas.
    QWheelEvent notch(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    const auto event = eventFromQt(&notch, child);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->type(), EventType::ScrollWheel);
    EXPECT_DOUBLE_EQ(event->deltaY(), 1.0);
    EXPECT_DOUBLE_EQ(event->deltaX(), 0.0);
    EXPECT_FALSE(event->hasPreciseScrollingDeltas());

    // A pixel delta with a scroll phase marks precise scrolling. The scrolling deltas are the
    // pixel values (-7, 3), not the angle delta.
    QWheelEvent pad(QPointF(5, 5), QPointF(5, 5), QPoint(-7, 3), QPoint(-84, 36), Qt::NoButton, Qt::NoModifier,
                    Qt::ScrollUpdate, false);
    const auto precise = eventFromQt(&pad, child);
    EXPECT_TRUE(precise->hasPreciseScrollingDeltas());
    EXPECT_DOUBLE_EQ(precise->scrollingDeltaX(), -7);
    EXPECT_DOUBLE_EQ(precise->scrollingDeltaY(), 3);
}

// One step of a click sequence: wait, then a Qt mouse event, and the click
// count expected (-1: the event is dropped).
struct Step {
    // Seconds the fixture clock advances before the event.
    double wait;
    QEvent::Type type;
    Qt::MouseButton button;
    QPointF at;
    int expected;
    // The Qt timestamp, left at 0 unless a sequence depends on it.
    quint64 timestamp = 0;
};

TEST_F(EventAdapterMouse, ClickCountsResetByTimeDistanceAndButton)
{
    constexpr auto Press = QEvent::MouseButtonPress;
    constexpr auto Release = QEvent::MouseButtonRelease;
    constexpr auto Double = QEvent::MouseButtonDblClick;
    constexpr auto L = Qt::LeftButton;
    constexpr auto R = Qt::RightButton;
    const QPointF p(5, 5);
    struct Sequence {
        const char *name;
        QList<Step> steps;
    };
    // The counter's interval is 0.5 s and its distance 4 px (SeamsFixture).
    const QList<Sequence> sequences = {
        {"three quick clicks count up; releases keep their press's count",
         {{0, Press, L, p, 1}, {0.1, Release, L, p, 1}, {0.1, Press, L, p, 2}, {0.1, Release, L, p, 2},
          {0.1, Press, L, p, 3}, {0.1, Release, L, p, 3}}},
        {"a press after the interval starts again",
         {{0, Press, L, p, 1}, {0.1, Release, L, p, 1}, {0.41, Press, L, p, 1}, {0.1, Release, L, p, 1}}},
        {"the interval itself still counts", {{0, Press, L, p, 1}, {0.5, Press, L, p, 2, 1}}},
        {"a press farther away than the distance starts again",
         {{0, Press, L, p, 1}, {0.1, Release, L, p, 1}, {0.1, Press, L, p + QPointF(5, 0), 1},
          {0.1, Release, L, p, 1}, {0.1, Press, L, p + QPointF(5, 4), 2}}},
        {"another button starts again",
         {{0, Press, L, p, 1}, {0.1, Release, L, p, 1}, {0.1, Press, R, p, 1}, {0.1, Release, R, p, 1},
          {0.1, Press, L, p, 1}}},
        {"Qt's double-click event is the second press",
         {{0, Press, L, p, 1}, {0.1, Release, L, p, 1}, {0.1, Double, L, p, 2}, {0.1, Release, L, p, 2}}},
        {"a double-click event right after its own press is dropped",
         {{0, Press, L, p, 1, 10}, {0.1, Release, L, p, 1, 11}, {0.1, Press, L, p, 2, 12}, {0, Double, L, p, -1, 12},
          {0.1, Release, L, p, 2, 13}}},
    };
    // The sequences show that time and distance are measured from the previous press, with both
    // limits inclusive. A press at 0.51 s after a press at 0 starts over even though its release
    // was only 0.41 s back. A press 0.5 s after the last one still counts. A press 5 px away
    // starts over, but the next press at (0, 4) from it counts 2.
    for (const Sequence &sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        ClickCounter::shared().reset();
        int index = 0;
        for (const Step &step : sequence.steps) {
            SCOPED_TRACE(index++);
            clock.advance(step.wait);
            // Releases hold no button; every other step holds the button it names, as Qt reports
            // it.
            const Qt::MouseButtons held = step.type == Release ? Qt::NoButton : Qt::MouseButtons(step.button);
            const auto event = mouse(step.type, step.button, held, step.at, step.timestamp);
            // -1 marks a step whose event must be dropped.
            if (step.expected < 0) {
                EXPECT_FALSE(event);
                continue;
            }
            ASSERT_TRUE(event);
            EXPECT_EQ(event->clickCount(), step.expected);
        }
    }
}

TEST(EventAdapter, ClickCounterFollowsQtsSettingsUnlessSet)
{
    ClickCounter counter;
    // Unset values come from Qt's settings, so only their ranges are checked.
    EXPECT_GT(counter.interval(), 0.0);
    EXPECT_GE(counter.distance(), 0);
    counter.setInterval(0.25);
    EXPECT_DOUBLE_EQ(counter.interval(), 0.25);
}

TEST(CurrentEvent, ScopesNestAndRestoreTheOuterEvent)
{
    EXPECT_EQ(Event::current(), nullptr);
    {
        // Each scope makes its event current for its lifetime and restores the outer event when it
        // ends, nesting like a stack.
        CurrentEventScope outer(Event::keyEvent(EventType::KeyDown, QStringLiteral("a")));
        ASSERT_NE(Event::current(), nullptr);
        EXPECT_EQ(Event::current()->characters(), QStringLiteral("a"));
        {
            CurrentEventScope inner(Event::mouseEvent(EventType::LeftMouseUp, QPointF(3, 4)));
            EXPECT_EQ(Event::current()->type(), EventType::LeftMouseUp);
        }
        EXPECT_EQ(Event::current()->type(), EventType::KeyDown);
    }
    EXPECT_EQ(Event::current(), nullptr);
}

TEST(CurrentEvent, TheQtEventIsReachableOnlyWhileDelivered)
{
    Event kept;
    {
        QKeyEvent qt(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        const auto event = eventFromQt(&qt, nullptr);
        // The scope marks the Qt event as being delivered, so the current event can reach it.
        CurrentEventScope scope(*event);
        EXPECT_EQ(Event::current()->qtEvent(), &qt);
        kept = *Event::current();
        EXPECT_EQ(kept.qtEvent(), &qt);
    }
    // Once delivery ends, the copy drops its Qt event pointer but keeps the characters converted
    // from it.
    EXPECT_EQ(kept.qtEvent(), nullptr);
    EXPECT_EQ(kept.characters(), QStringLiteral("a"));
}

} // namespace
