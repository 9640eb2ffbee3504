#pragma once

#include "platform/ui/Responder.h"

#include <QString>
#include <QtGlobal>
#include <functional>
#include <vector>

class QAction;
class QMenu;
class QObject;
class QToolBar;

namespace platform::ui {

class Window;

// Where an action without a target goes: the key window's first responder
// and its next responders, the window, its window controller and document;
// then the same for the main window when it is another one; then the
// application, the application's delegate and the document controller. The
// later classes plug in through the Window's hooks and the setters here.
class ResponderChain {
public:
    static Responder *application();
    static void setApplication(Responder *application);
    static Responder *applicationDelegate();
    static void setApplicationDelegate(Responder *delegate);
    static Responder *documentController();
    static void setDocumentController(Responder *controller);

    // The responders an untargeted action visits, in order, each once.
    static std::vector<Responder *> actionChain();
    // The responder an action would reach: the target when it has the action
    // (a target without it means nobody), else the first in the chain that
    // has it; nullptr when none.
    static Responder *targetForAction(const QString &action, Responder *target = nullptr);
    // Sends the action; false when nobody received it.
    static bool sendAction(const QString &action, Responder *target, const Sender &sender);
    // Has the receiver perform the action: the one way an action is done, whoever sends it
    // (sendAction, a menu or toolbar item, tryToPerform, a key's command). A refused action
    // beeps instead and counts as taken; false when the receiver has no such action.
    static bool perform(Responder *receiver, const QString &action, const Sender &sender);

    // Whether a receiver may not take an action at all (a version shown read-only takes
    // nothing that would change it). A refused action is disabled in menus and tool bars and
    // beeps instead of running, however it is sent. Installed only while something is refused.
    using ActionGate = std::function<bool(const QString &action, const Responder *receiver)>;
    static void setActionGate(ActionGate gate);
    static bool hasActionGate();
    static bool refusesAction(const QString &action, const Responder *receiver);
};

inline bool sendAction(const QString &action, Responder *target, const Sender &sender)
{
    return ResponderChain::sendAction(action, target, sender);
}

// Menu and toolbar items are QActions that carry an action name, a tag and
// optionally a target responder; triggering one sends its action with the
// item as sender.
void setItemAction(QAction *item, const QString &action);
QString itemAction(const QObject *item);
void setItemTag(QObject *item, int tag);
int itemTag(const QObject *item);
void setItemTarget(QAction *item, Responder *target);
Responder *itemTarget(const QAction *item);
// A new item that sends its action when triggered.
QAction *makeMenuItem(const QString &title, const QString &action, int tag = 0, QObject *parent = nullptr);
// Makes an existing action send its item action when triggered.
void connectItemToAction(QAction *item);

// A menu or toolbar validated as a whole. Receivers may keep what every item
// asks for (the selection) until the pass ends; passes nest, and current() is
// 0 outside any.
class ValidationPass {
public:
    ValidationPass();
    ~ValidationPass();
    ValidationPass(const ValidationPass &) = delete;
    ValidationPass &operator=(const ValidationPass &) = delete;
    static quint64 current();
};

// Validation by the would-be receiver: an item without an action name is left
// as it is; with one, it is enabled when its receiver validates it (a
// receiver without a validator does), disabled when there is no receiver.
bool validateMenuItem(QAction *item);
bool validateToolbarItem(QAction *item);
// Validates every item of a menu (not its submenus; they validate when shown).
void validateMenu(QMenu *menu);
// Validates the menu, and each submenu, every time before it shows.
void validateMenuBeforeShowing(QMenu *menu);
void validateToolbar(QToolBar *toolbar);

} // namespace platform::ui
