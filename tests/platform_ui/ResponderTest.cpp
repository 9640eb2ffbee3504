/*
 * Tests the basic Responder behaviour behind the chain: events passed along next-responder links,
 * links cleared when a responder dies, links that would make a loop refused, widgets chaining to
 * enclosing responder widgets and their window, actions found by name with their sender, and key
 * events turned into commands by the key bindings. Each test builds its own small chain of
 * LoggingResponders on the shared log and checks the log and the beep count from SeamsFixture.
 */
#include "ResponderTestSupport.h"

#include "platform/ui/KeyBindings.h"
#include "platform/ui/ResponderChain.h"
#include "platform/ui/Window.h"

#include <functional>
#include <memory>

using namespace uitest;

namespace {

class ResponderChainEvents : public SeamsFixture {};

// Every LoggingResponder override logs and then calls the base method, which passes the event to
// the next responder, so each case expects a, b and c in that order.
TEST_F(ResponderChainEvents, EventsTravelToTheNextResponder)
{
    LoggingResponder a(QStringLiteral("a"), &log), b(QStringLiteral("b"), &log), c(QStringLiteral("c"), &log);
    a.setNextResponder(&b);
    b.setNextResponder(&c);
    const Event key = Event::keyEvent(EventType::KeyDown, QStringLiteral("x"));
    const Event click = Event::mouseEvent(EventType::LeftMouseDown, QPointF(1, 1));

    struct Case {
        const char *name;
        std::function<void()> send;
        QString logged;
    };
    const QList<Case> cases = {
        {"key up", [&] { a.keyUp(Event::keyEvent(EventType::KeyUp, QStringLiteral("x"))); }, "keyUp"},
        {"flags", [&] { a.flagsChanged(Event::keyEvent(EventType::FlagsChanged, {}, Modifier::Shift)); },
         "flagsChanged"},
        {"mouse down", [&] { a.mouseDown(click); }, "mouseDown"},
        {"mouse up", [&] { a.mouseUp(Event::mouseEvent(EventType::LeftMouseUp, {})); }, "mouseUp"},
        {"drag", [&] { a.mouseDragged(Event::mouseEvent(EventType::LeftMouseDragged, {})); }, "mouseDragged"},
        {"right down", [&] { a.rightMouseDown(Event::mouseEvent(EventType::RightMouseDown, {})); }, "rightMouseDown"},
        {"wheel", [&] { a.scrollWheel(Event::scrollWheelEvent({}, 0, 1)); }, "scrollWheel"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        c.send();
        EXPECT_EQ(log, QStringList({"a " + c.logged, "b " + c.logged, "c " + c.logged}));
        EXPECT_EQ(beeps.count(), 0) << "only unhandled key downs beep";
    }

    // A key down nobody handles beeps once, at the end of the chain.
    log.clear();
    // Only c, at the end of the chain, has no next responder, so the unhandled key down beeps
    // there once.
    a.keyDown(key);
    EXPECT_EQ(log, QStringList({"a keyDown", "b keyDown", "c keyDown"}));
    EXPECT_EQ(beeps.count(), 1);

    // c now keeps the key down from the base method, so the chain ends handled and the beep count
    // stays at 1.
    c.handlesKeys = true;
    a.keyDown(key);
    EXPECT_EQ(beeps.count(), 1);
}

TEST_F(ResponderChainEvents, ADestroyedResponderLeavesNoLink)
{
    LoggingResponder a(QStringLiteral("a"), &log);
    auto b = std::make_unique<LoggingResponder>(QStringLiteral("b"), &log);
    LoggingResponder c(QStringLiteral("c"), &log);
    a.setNextResponder(b.get());
    b->setNextResponder(&c);
    b->handle(QStringLiteral("delete:"));
    ResponderPointer<LoggingResponder> weak(b.get());
    ASSERT_EQ(weak.get(), b.get());

    // Destroying b clears a's link rather than joining a to c.
    b.reset();
    EXPECT_EQ(a.nextResponder(), nullptr);
    EXPECT_EQ(weak.get(), nullptr);
    EXPECT_TRUE(weak.isDangling());
    // With the link gone, b's delete: is unreachable from a.
    EXPECT_FALSE(a.tryToPerform(QStringLiteral("delete:"), Sender()));
    log.clear();
    a.keyDown(Event::keyEvent(EventType::KeyDown, QStringLiteral("x")));
    EXPECT_EQ(log, QStringList({"a keyDown"}));
    // a is now the end of the chain, so its unhandled key down beeps.
    EXPECT_EQ(beeps.count(), 1);
}

TEST_F(ResponderChainEvents, ALinkThatWouldCloseALoopIsRefused)
{
    LoggingResponder a(QStringLiteral("a"), &log), b(QStringLiteral("b"), &log), c(QStringLiteral("c"), &log);
    a.setNextResponder(&b);
    b.setNextResponder(&c);
    // Linking c to a would close a → b → c → a, so the link is refused and c keeps no next
    // responder.
    c.setNextResponder(&a);
    // A link to itself is a loop of one, also refused; a keeps b.
    a.setNextResponder(&a);
    EXPECT_EQ(c.nextResponder(), nullptr);
    EXPECT_EQ(a.nextResponder(), &b);
    a.keyDown(Event::keyEvent(EventType::KeyDown, QStringLiteral("x")));
    // One line each from a, b and c: the key down stops at c instead of circling.
    EXPECT_EQ(log.size(), 3);
}

TEST_F(ResponderChainEvents, WidgetsChainToEnclosingResponderWidgetsAndTheirWindow)
{
    QWidget top;
    auto *outer = new LoggingView(QStringLiteral("outer"), &log, &top);
    auto *plain = new QWidget(outer);
    auto *inner = new LoggingView(QStringLiteral("inner"), &log, plain);
    // The plain QWidget between them is no responder and is skipped.
    EXPECT_EQ(inner->nextResponder(), outer);
    EXPECT_EQ(outer->nextResponder(), nullptr) << "no window attached yet";

    Window *window = Window::attach(&top);
    EXPECT_EQ(outer->nextResponder(), window);

    // An explicit link wins; once it dies the enclosing view is next again.
    auto controller = std::make_unique<LoggingResponder>(QStringLiteral("controller"), &log);
    // Spliced in the same way as in ChainFixture: the controller takes the view's implicit next
    // responder before the view links to the controller.
    controller->setNextResponder(inner->nextResponder());
    inner->setNextResponder(controller.get());
    EXPECT_EQ(inner->nextResponder(), controller.get());
    EXPECT_EQ(controller->nextResponder(), outer);
    controller.reset();
    // Unlike the plain responder whose link died in ADestroyedResponderLeavesNoLink, a widget
    // falls back to its enclosing responder widget, not to null.
    EXPECT_EQ(inner->nextResponder(), outer);
}

TEST_F(ResponderChainEvents, ActionsByNameWithTheirSender)
{
    LoggingResponder view(QStringLiteral("view"), &log), controller(QStringLiteral("controller"), &log);
    view.setNextResponder(&controller);
    controller.handle(QStringLiteral("delete:"));

    QObject item;
    platform::ui::setItemTag(&item, 102);
    // Only the responder's own actions count here; the controller's delete: does not make view
    // respond.
    EXPECT_FALSE(view.respondsToAction(QStringLiteral("delete:")));
    // tryToPerform walks the chain from view and passes the sender on, so the controller logs the
    // QObject's tag 102.
    EXPECT_TRUE(view.tryToPerform(QStringLiteral("delete:"), Sender(&item)));
    EXPECT_EQ(log, QStringList({"controller delete: tag 102"}));
    EXPECT_EQ(controller.lastSender.object(), &item);

    EXPECT_TRUE(view.tryToPerform(QStringLiteral("delete:"), Sender(&view)));
    EXPECT_EQ(controller.lastSender.responder(), &view);
    EXPECT_FALSE(view.tryToPerform(QStringLiteral("cut:"), Sender()));

    // Commands of the key bindings: performed by the first that has them; a
    // command nobody has beeps.
    log.clear();
    // Commands are sent with an empty sender, hence tag 0.
    view.doCommandBySelector(QStringLiteral("delete:"));
    EXPECT_EQ(log, QStringList({"controller delete: tag 0"}));
    view.doCommandBySelector(QStringLiteral("moveUp:"));
    // No responder in the chain has moveUp:, so the command beeps once.
    EXPECT_EQ(beeps.count(), 1);
}

// Takes every command but "noop:" and notes it, and the text typed.
class CommandRecorder : public Responder {
public:
    // Everything but noop: is accepted, so a command from the bindings reaches performAction and
    // is recorded there.
    bool respondsToAction(const QString &action) const override { return action != QLatin1String("noop:"); }
    bool performAction(const QString &action, const Sender &) override
    {
        got.append(action);
        return true;
    }
    // Typed text is recorded with an insertText: prefix so one list can hold both commands and
    // text.
    void insertText(const QString &text) override { got.append(QStringLiteral("insertText:") + text); }
    QStringList got;
};

TEST_F(ResponderChainEvents, KeyBindingsTurnKeysIntoCommands)
{
    struct Case {
        QString keys;
        ModifierFlags flags;
        QString command;
    };
    auto k = [](char16_t c) { return QString(QChar(c)); };
    // Arrow and navigation keys are given the Function flag, and arrows also NumericPad, in the
    // flags these cases use.
    constexpr ModifierFlags Shift = Modifier::Shift, Option = Modifier::Option, Command = Modifier::Command;
    constexpr ModifierFlags Fn = Modifier::Function, Pad = Modifier::NumericPad;
    const QList<Case> cases = {
        {k(Key::Return), 0, "insertNewline:"},
        {k(Key::Enter), Pad, "insertNewline:"},
        {k(Key::Return), Option, "insertNewlineIgnoringFieldEditor:"},
        {k(Key::Tab), 0, "insertTab:"},
        {k(Key::Backtab), Shift, "insertBacktab:"},
        {k(Key::UpArrow), Fn | Pad, "moveUp:"},
        {k(Key::DownArrow), Fn | Pad, "moveDown:"},
        {k(Key::LeftArrow), Fn | Pad, "moveLeft:"},
        {k(Key::RightArrow), Fn | Pad, "moveRight:"},
        {k(Key::UpArrow), Fn | Pad | Shift, "moveUpAndModifySelection:"},
        {k(Key::DownArrow), Fn | Pad | Shift, "moveDownAndModifySelection:"},
        {k(Key::LeftArrow), Fn | Pad | Shift, "moveLeftAndModifySelection:"},
        {k(Key::RightArrow), Fn | Pad | Shift, "moveRightAndModifySelection:"},
        {k(Key::Delete), 0, "deleteBackward:"},
        {k(Key::ForwardDelete), Fn, "deleteForward:"},
        {k(Key::Escape), 0, "cancelOperation:"},
        {k(Key::PageUp), Fn, "pageUp:"},
        {k(Key::PageDown), Fn, "pageDown:"},
        {k(Key::Home), Fn, "scrollToBeginningOfDocument:"},
        {k(Key::End), Fn, "scrollToEndOfDocument:"},
        {"x", 0, "insertText:x"},
        {"X", Shift, "insertText:X"},
        {"\u00e9", Option, "insertText:\u00e9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        // A fresh recorder per case keeps each expectation to exactly one recorded entry.
        CommandRecorder recorder;
        recorder.interpretKeyEvents({Event::keyEvent(EventType::KeyDown, c.keys, c.flags)});
        EXPECT_EQ(recorder.got, QStringList({c.command}));
    }

    // Key ups are not interpreted; a Command key nobody bound beeps.
    CommandRecorder recorder;
    // The key up is skipped; both Command key downs are unbound and neither becomes text, so each
    // beeps, giving two beeps.
    recorder.interpretKeyEvents({Event::keyEvent(EventType::KeyUp, QStringLiteral("x")),
                                 Event::keyEvent(EventType::KeyDown, QStringLiteral("x"), Command),
                                 Event::keyEvent(EventType::KeyDown, k(Key::UpArrow), Fn | Pad | Command)});
    EXPECT_TRUE(recorder.got.isEmpty());
    EXPECT_EQ(beeps.count(), 2);
}

} // namespace
