#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

class QAction;
class QMenu;

namespace platform::ui {

class Event;
class Responder;

// A link to a responder that turns null when the responder is destroyed, so
// chains, windows and menu targets never point at a dead object.
template <class T = Responder>
class ResponderPointer {
public:
    ResponderPointer() = default;
    ResponderPointer(T *responder) { reset(responder); }
    ResponderPointer &operator=(T *responder)
    {
        reset(responder);
        return *this;
    }
    void reset(T *responder);
    T *get() const { return m_slot && *m_slot ? static_cast<T *>(*m_slot) : nullptr; }
    T *operator->() const { return get(); }
    operator T *() const { return get(); }
    bool isNull() const { return get() == nullptr; }
    // Set to a responder that has since been destroyed.
    bool isDangling() const { return m_slot && !*m_slot; }

private:
    std::shared_ptr<Responder *> m_slot;
};

// Who sent an action: a responder (a controller sending to its window
// controller), a Qt object (a menu or toolbar item) or nothing.
class Sender {
public:
    Sender() = default;
    Sender(std::nullptr_t) {}
    template <class T>
    Sender(T *pointer)
    {
        if constexpr (std::is_base_of_v<Responder, T>)
            m_responder = pointer;
        if constexpr (std::is_base_of_v<QObject, T>)
            m_object = pointer;
        if constexpr (std::is_base_of_v<Responder, T> && !std::is_base_of_v<QObject, T>)
            m_object = dynamic_cast<QObject *>(pointer);
        if constexpr (std::is_base_of_v<QObject, T> && !std::is_base_of_v<Responder, T>)
            m_responder = dynamic_cast<Responder *>(pointer);
    }

    bool isNull() const { return !m_responder && !m_object; }
    Responder *responder() const { return m_responder; }
    QObject *object() const { return m_object; }
    QAction *action() const;
    // The sender's tag (menu and toolbar items carry one); 0 without one.
    int tag() const;

    friend bool operator==(const Sender &a, const Sender &b)
    {
        return a.m_responder == b.m_responder && a.m_object == b.m_object;
    }

private:
    Responder *m_responder = nullptr;
    QObject *m_object = nullptr;
};

// An action as it lands where its change is made.
struct ActionChange {
    QString action;
    const Responder *receiver = nullptr;
};

// The base of everything that takes part in event and action handling:
// views, controllers, windows, documents and the application. Events go to a
// responder and, when it does not handle them, on to its next responder;
// actions are found by name ("delete:") along the chain (ResponderChain.h).
class Responder {
public:
    using ActionMethod = std::function<void(const Sender &)>;

    Responder();
    virtual ~Responder();
    Responder(const Responder &) = delete;
    Responder &operator=(const Responder &) = delete;

    // The next responder: the one set, or for a widget the nearest enclosing
    // widget that is a responder, else its window. A responder set and then
    // destroyed counts as not set.
    Responder *nextResponder() const;
    void setNextResponder(Responder *next);

    virtual bool acceptsFirstResponder() const { return false; }
    virtual bool becomeFirstResponder() { return true; }
    virtual bool resignFirstResponder() { return true; }

    // Events; each passes the event on to the next responder. A key down that
    // no responder handles beeps.
    virtual void keyDown(const Event &event);
    virtual void keyUp(const Event &event);
    virtual void flagsChanged(const Event &event);
    virtual void mouseDown(const Event &event);
    virtual void mouseUp(const Event &event);
    virtual void mouseDragged(const Event &event);
    virtual void mouseMoved(const Event &event);
    virtual void mouseEntered(const Event &event);
    virtual void mouseExited(const Event &event);
    virtual void rightMouseDown(const Event &event);
    virtual void rightMouseUp(const Event &event);
    virtual void rightMouseDragged(const Event &event);
    virtual void otherMouseDown(const Event &event);
    virtual void otherMouseUp(const Event &event);
    virtual void otherMouseDragged(const Event &event);
    virtual void scrollWheel(const Event &event);
    // The context menu for an event in this responder; the next responder's by default.
    virtual QMenu *menuForEvent(const Event &event);

    // Actions. A responder registers its actions by name; respondsToAction and
    // performAction may be overridden for actions decided at run time.
    virtual bool respondsToAction(const QString &action) const;
    // Runs the action when this responder has it; false when it has not.
    virtual bool performAction(const QString &action, const Sender &sender);
    // Performs the action here or on the first next responder that has it.
    bool tryToPerform(const QString &action, const Sender &sender);
    // Where an action of this responder makes its change when that is another responder
    // (a panel's command changes what a window shows), as the action sent there; no
    // receiver when the change is made here. The responder chain's gate judges it there.
    virtual ActionChange changeMadeByAction(const QString &action) const;
    // A command of the key bindings: performed here when this responder has
    // it, else passed on; a command nobody performs beeps.
    virtual void doCommandBySelector(const QString &command);
    // Text typed; passed on, and a beep when nobody takes it.
    virtual void insertText(const QString &text);
    // Turns key downs into commands (doCommandBySelector) and typed text
    // (insertText) through the key binding table (KeyBindings.h).
    virtual void interpretKeyEvents(const std::vector<Event> &events);
    void interpretKeyEvent(const Event &event);

    // Validation of a menu or toolbar item whose action this responder would
    // receive. Both default to validateUserInterfaceItem, which answers YES:
    // a responder without a validator leaves its items enabled.
    virtual bool validateMenuItem(QAction *item);
    virtual bool validateToolbarItem(QAction *item);
    virtual bool validateUserInterfaceItem(QObject *item);

    // The registry slot that ResponderPointer shares.
    const std::shared_ptr<Responder *> &lifetimeSlot() const { return m_slot; }

protected:
    void addAction(const QString &action, ActionMethod method);
    template <class T>
    void addAction(const QString &action, void (T::*method)(const Sender &))
    {
        T *self = static_cast<T *>(this);
        addAction(action, [self, method](const Sender &sender) { (self->*method)(sender); });
    }
    void removeAction(const QString &action);

    // The next responder when none is set; for widgets the enclosing one.
    virtual Responder *defaultNextResponder() const;

private:
    std::shared_ptr<Responder *> m_slot;
    ResponderPointer<Responder> m_next;
    QHash<QString, ActionMethod> m_actions;
};

template <class T>
void ResponderPointer<T>::reset(T *responder)
{
    if (responder)
        m_slot = static_cast<const Responder *>(responder)->lifetimeSlot();
    else
        m_slot.reset();
}

} // namespace platform::ui
