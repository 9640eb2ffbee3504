/*
 * Implements a responder chain. Each Responder follows its explicit next link or falls back to the
 * nearest Responder parent widget and then to its Window. Event methods pass the event on by
 * default; key down and text insertion beep where the chain ends. Actions are named entries in
 * each responder's map, found by walking the chain for at most MaxChainLength steps and run
 * through ResponderChain::perform. Key downs become commands or text through the key bindings.
 * m_slot holds a shared pointer to this that the destructor sets to null, so anyone holding the
 * slot can tell the responder is gone.
 */
#include "platform/ui/Responder.h"

#include "platform/ui/Beep.h"
#include "platform/ui/Event.h"
#include "platform/ui/KeyBindings.h"
#include "platform/ui/ResponderChain.h"
#include "platform/ui/Window.h"

#include <QAction>
#include <QWidget>

namespace platform::ui {

// ---- Sender

QAction *Sender::action() const
{
    // Null when the sender is not a QAction.
    return qobject_cast<QAction *>(m_object);
}

int Sender::tag() const
{
    // A sender with no object has tag 0.
    return m_object ? itemTag(m_object) : 0;
}

// ---- Responder

namespace {

// A chain that runs into a loop stops where it would visit a responder again.
constexpr int MaxChainLength = 256;

// At the end of the chain the event is dropped silently; only keyDown and insertText beep.
template <class Call>
void passOn(const Responder *from, Call call)
{
    if (Responder *next = from->nextResponder())
        call(next);
}

} // namespace

Responder::Responder() : m_slot(std::make_shared<Responder *>(this)) {}

Responder::~Responder()
{
    *m_slot = nullptr;
}

Responder *Responder::nextResponder() const
{
    // An explicit link wins; when it yields null, the widget-based default is used.
    if (Responder *next = m_next.get())
        return next;
    return defaultNextResponder();
}

void Responder::setNextResponder(Responder *next)
{
    // A link that would close a loop is refused: events and actions would
    // travel round it for ever.
    int steps = 0;
    // Example: with A → B already linked, B.setNextResponder(A) walks A, then A's next B, which is
    // this, so the link is refused and the old one kept.
    for (Responder *r = next; r && steps < MaxChainLength; r = r->nextResponder(), ++steps) {
        if (r == this)
            return;
    }
    m_next = next;
}

Responder *Responder::defaultNextResponder() const
{
    // A responder that is not a widget has no default next.
    auto *widget = dynamic_cast<const QWidget *>(this);
    if (!widget)
        return nullptr;
    // Parents that are not responders are skipped; the nearest one that is wins.
    for (QWidget *parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto *responder = dynamic_cast<Responder *>(parent))
            return responder;
    }
    // A widget window's own responder is its Window; a Window's widget is not
    // a responder of its own chain.
    Window *window = Window::forWidget(widget);
    return window && window != static_cast<const Responder *>(this) ? window : nullptr;
}

void Responder::keyDown(const Event &event)
{
    // A key nobody handles ends in a beep.
    if (Responder *next = nextResponder())
        next->keyDown(event);
    else
        beep();
}

void Responder::keyUp(const Event &event) { passOn(this, [&](Responder *n) { n->keyUp(event); }); }
void Responder::flagsChanged(const Event &event) { passOn(this, [&](Responder *n) { n->flagsChanged(event); }); }
void Responder::mouseDown(const Event &event) { passOn(this, [&](Responder *n) { n->mouseDown(event); }); }
void Responder::mouseUp(const Event &event) { passOn(this, [&](Responder *n) { n->mouseUp(event); }); }
void Responder::mouseDragged(const Event &event) { passOn(this, [&](Responder *n) { n->mouseDragged(event); }); }
void Responder::mouseMoved(const Event &event) { passOn(this, [&](Responder *n) { n->mouseMoved(event); }); }
void Responder::mouseEntered(const Event &event) { passOn(this, [&](Responder *n) { n->mouseEntered(event); }); }
void Responder::mouseExited(const Event &event) { passOn(this, [&](Responder *n) { n->mouseExited(event); }); }
void Responder::rightMouseDown(const Event &event) { passOn(this, [&](Responder *n) { n->rightMouseDown(event); }); }
void Responder::rightMouseUp(const Event &event) { passOn(this, [&](Responder *n) { n->rightMouseUp(event); }); }
void Responder::rightMouseDragged(const Event &event)
{
    passOn(this, [&](Responder *n) { n->rightMouseDragged(event); });
}
void Responder::otherMouseDown(const Event &event) { passOn(this, [&](Responder *n) { n->otherMouseDown(event); }); }
void Responder::otherMouseUp(const Event &event) { passOn(this, [&](Responder *n) { n->otherMouseUp(event); }); }
void Responder::otherMouseDragged(const Event &event)
{
    passOn(this, [&](Responder *n) { n->otherMouseDragged(event); });
}
void Responder::scrollWheel(const Event &event) { passOn(this, [&](Responder *n) { n->scrollWheel(event); }); }

QMenu *Responder::menuForEvent(const Event &event)
{
    Responder *next = nextResponder();
    return next ? next->menuForEvent(event) : nullptr;
}

void Responder::addAction(const QString &action, ActionMethod method)
{
    // Adding a name that already exists replaces its method.
    m_actions.insert(action, std::move(method));
}

void Responder::removeAction(const QString &action)
{
    m_actions.remove(action);
}

bool Responder::respondsToAction(const QString &action) const
{
    return m_actions.contains(action);
}

bool Responder::performAction(const QString &action, const Sender &sender)
{
    auto it = m_actions.constFind(action);
    if (it == m_actions.constEnd())
        return false;
    // A copy: the action may replace or remove itself while it runs.
    const ActionMethod method = it.value();
    method(sender);
    return true;
}

bool Responder::tryToPerform(const QString &action, const Sender &sender)
{
    Responder *responder = this;
    // The first responder in the chain with the action runs it, and its result is returned; the
    // step limit ends the walk even if the chain loops.
    for (int i = 0; responder && i < MaxChainLength; ++i, responder = responder->nextResponder()) {
        if (responder->respondsToAction(action))
            return ResponderChain::perform(responder, action, sender);
    }
    return false;
}

ActionChange Responder::changeMadeByAction(const QString &) const
{
    return {};
}

void Responder::doCommandBySelector(const QString &command)
{
    Responder *responder = this;
    for (int i = 0; responder && i < MaxChainLength; ++i, responder = responder->nextResponder()) {
        if (responder->respondsToAction(command)) {
            // Commands carry an empty Sender, whose tag is 0.
            ResponderChain::perform(responder, command, Sender());
            return;
        }
    }
    // Reached when no responder handles the command, "noop:" included, unless some responder adds
    // that action.
    beep();
}

void Responder::insertText(const QString &text)
{
    if (Responder *next = nextResponder())
        next->insertText(text);
    else
        beep();
}

void Responder::interpretKeyEvents(const std::vector<Event> &events)
{
    for (const Event &event : events)
        interpretKeyEvent(event);
}

void Responder::interpretKeyEvent(const Event &event)
{
    // Only key downs are interpreted; key ups and other events are ignored.
    if (event.type() != EventType::KeyDown)
        return;
    const KeyBinding binding = keyBindingForEvent(event);
    // A bound command wins over text; a key with neither becomes "noop:".
    if (!binding.command.isEmpty())
        doCommandBySelector(binding.command);
    else if (!binding.text.isEmpty())
        insertText(binding.text);
    else
        doCommandBySelector(QStringLiteral("noop:"));
}

bool Responder::validateMenuItem(QAction *item)
{
    // Menu and toolbar items both go to validateUserInterfaceItem, which by default answers true,
    // so items are enabled.
    return validateUserInterfaceItem(item);
}

bool Responder::validateToolbarItem(QAction *item)
{
    return validateUserInterfaceItem(item);
}

bool Responder::validateUserInterfaceItem(QObject *)
{
    return true;
}

} // namespace platform::ui
