/*
 * Builds the ordered list of responders that an untargeted action visits, picks the receiver of an
 * action, and performs every action through `perform`, which asks the installed gate first. Menu
 * and toolbar items are plain QActions whose action name, tag and target are stored as dynamic
 * properties. When a connected item is triggered, its receiver is found again at that moment and
 * its validator is asked before the action is performed. Menus are validated on aboutToShow and
 * their items are enabled again on aboutToHide, so shortcuts still reach them later. The
 * application, its delegate, the document controller and the gate are shared globals.
 * ValidationPass keeps a nesting depth so that each outermost pass gets its own id.
 */
#include "platform/ui/ResponderChain.h"

#include "platform/core/Exception.h"

#include "platform/ui/Beep.h"
#include "platform/ui/Window.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QVariant>
#include <algorithm>

// Lets a ResponderPointer be stored in a QVariant property and read back with value<>(), so an
// item's target goes null when that target is destroyed.
Q_DECLARE_METATYPE(platform::ui::ResponderPointer<platform::ui::Responder>)

namespace platform::ui {

namespace {

// Limits each walk; a loop in the nextResponder links is already stopped by add's duplicate check.
constexpr int MaxChainLength = 256;
constexpr const char *ActionProperty = "lovoAction";
constexpr const char *TagProperty = "lovoTag";
constexpr const char *TargetProperty = "lovoTarget";
constexpr const char *ConnectedProperty = "lovoActionConnected";
constexpr const char *ValidatedProperty = "lovoValidatedBeforeShowing";

// Held as ResponderPointers, so a destroyed application, delegate or controller reads as null and
// add() skips it.
ResponderPointer<Responder> g_application;
ResponderPointer<Responder> g_applicationDelegate;
ResponderPointer<Responder> g_documentController;
// Empty while no gate is installed; refusesAction then refuses nothing.
ResponderChain::ActionGate g_actionGate;

struct ChainBuilder {
    std::vector<Responder *> chain;

    // false when the responder was already there (the walk ran into a loop or
    // joined a part already listed).
    bool add(Responder *responder)
    {
        if (!responder || std::find(chain.begin(), chain.end(), responder) != chain.end())
            return false;
        chain.push_back(responder);
        return true;
    }

    // Stops at null, at the first responder already listed, or after MaxChainLength steps. When
    // the first responder's chain reaches the window, walk(window) adds nothing more.
    void walk(Responder *from)
    {
        for (int i = 0; from && i < MaxChainLength; ++i, from = from->nextResponder()) {
            if (!add(from))
                return;
        }
    }

    // Order: the first responder's chain, the window's own chain, the delegate (only if it is a
    // Responder), the window controller's chain, then the document. A null window adds nothing.
    void addWindow(Window *window)
    {
        if (!window)
            return;
        walk(window->firstResponder());
        walk(window);
        add(dynamic_cast<Responder *>(window->delegate()));
        walk(window->windowController());
        add(window->document());
    }
};

// The target an item names: none, a live responder, or one that died.
struct ItemTarget {
    Responder *responder = nullptr;
    bool dead = false;
};

// No property gives {nullptr, false}. A destroyed target gives {nullptr, true}, so callers can
// tell an untargeted item from one whose target is gone.
ItemTarget targetOf(const QAction *item)
{
    const QVariant value = item->property(TargetProperty);
    if (!value.isValid())
        return {};
    const auto pointer = value.value<ResponderPointer<Responder>>();
    return {pointer.get(), pointer.isDangling()};
}

// A dead target gives no receiver instead of falling back to the chain, so the item is disabled or
// beeps rather than acting somewhere else.
Responder *receiverOf(QAction *item)
{
    const QString action = itemAction(item);
    const ItemTarget target = targetOf(item);
    if (target.dead)
        return nullptr;
    return ResponderChain::targetForAction(action, target.responder);
}

} // namespace

Responder *ResponderChain::application() { return g_application.get(); }
void ResponderChain::setApplication(Responder *application) { g_application = application; }
Responder *ResponderChain::applicationDelegate() { return g_applicationDelegate.get(); }
void ResponderChain::setApplicationDelegate(Responder *delegate) { g_applicationDelegate = delegate; }
Responder *ResponderChain::documentController() { return g_documentController.get(); }
void ResponderChain::setDocumentController(Responder *controller) { g_documentController = controller; }

// Rebuilt on each call. When the main window differs from the key window, its responders follow
// the key window's, and any responder shared by both (a document, say) stays at its first place.
std::vector<Responder *> ResponderChain::actionChain()
{
    ChainBuilder builder;
    Window *key = Window::keyWindow();
    Window *main = Window::mainWindow();
    builder.addWindow(key);
    if (main != key)
        builder.addWindow(main);
    builder.add(application());
    builder.add(applicationDelegate());
    builder.add(documentController());
    return builder.chain;
}

void ResponderChain::setActionGate(ActionGate gate) { g_actionGate = std::move(gate); }
bool ResponderChain::hasActionGate() { return bool(g_actionGate); }

// Example: a panel's "foo:" whose change is made at the window as "bar:" is judged as (bar:,
// window). The receiver's own pair is used when the change is made at the receiver itself.
bool ResponderChain::refusesAction(const QString &action, const Responder *receiver)
{
    if (!receiver || !g_actionGate)
        return false;
    // Judged where the action makes its change.
    const ActionChange change = receiver->changeMadeByAction(action);
    if (change.receiver && change.receiver != receiver)
        return g_actionGate(change.action, change.receiver);
    return g_actionGate(action, receiver);
}

// An empty action name gives no receiver. A target that lacks the action also gives nullptr; the
// chain is not searched in that case.
Responder *ResponderChain::targetForAction(const QString &action, Responder *target)
{
    if (action.isEmpty())
        return nullptr;
    if (target)
        return target->respondsToAction(action) ? target : nullptr;
    for (Responder *responder : actionChain()) {
        if (responder->respondsToAction(action))
            return responder;
    }
    return nullptr;
}

bool ResponderChain::sendAction(const QString &action, Responder *target, const Sender &sender)
{
    Responder *receiver = targetForAction(action, target);
    if (!receiver)
        return false;
    // performed is only overwritten when perform returns, so if it does not return normally, the
    // receiver that was found still counts as having received the action.
    bool performed = true;
    runHandlingUncaughtExceptions([&] { performed = perform(receiver, action, sender); }, action);
    return performed;
}

bool ResponderChain::perform(Responder *receiver, const QString &action, const Sender &sender)
{
    // A refused action reports true, meaning taken, so the caller does not pass it on; the beep
    // replaces running it.
    if (refusesAction(action, receiver)) {
        beep();
        return true;
    }
    return receiver->performAction(action, sender);
}

// ---- items

void setItemAction(QAction *item, const QString &action)
{
    // Stored as properties rather than in a subclass, so any QAction can serve as an item.
    item->setProperty(ActionProperty, action);
}

QString itemAction(const QObject *item)
{
    return item ? item->property(ActionProperty).toString() : QString();
}

void setItemTag(QObject *item, int tag)
{
    item->setProperty(TagProperty, tag);
}

int itemTag(const QObject *item)
{
    // A missing property converts to 0, which gives the untagged value.
    return item ? item->property(TagProperty).toInt() : 0;
}

void setItemTarget(QAction *item, Responder *target)
{
    // Clearing stores an invalid QVariant, which targetOf reads as no target rather than a dead
    // one.
    if (target)
        item->setProperty(TargetProperty, QVariant::fromValue(ResponderPointer<Responder>(target)));
    else
        item->setProperty(TargetProperty, QVariant());
}

Responder *itemTarget(const QAction *item)
{
    return item ? targetOf(item).responder : nullptr;
}

void connectItemToAction(QAction *item)
{
    // The flag makes repeated calls connect only once, so one trigger never performs twice.
    if (item->property(ConnectedProperty).toBool())
        return;
    item->setProperty(ConnectedProperty, true);
    // A shortcut reaches the item without a menu showing: it is judged now,
    // and an item that is not available beeps instead of acting.
    QObject::connect(item, &QAction::triggered, item, [item] {
        // The receiver is found again at trigger time because the chain may have changed since the
        // menu last showed. perform still applies the gate.
        Responder *receiver = receiverOf(item);
        if (!receiver || !receiver->validateMenuItem(item)) {
            beep();
            return;
        }
        ResponderChain::perform(receiver, itemAction(item), Sender(item));
    });
}

QAction *makeMenuItem(const QString &title, const QString &action, int tag, QObject *parent)
{
    // With a null parent, the caller owns the item.
    auto *item = new QAction(title, parent);
    setItemAction(item, action);
    setItemTag(item, tag);
    connectItemToAction(item);
    return item;
}

bool validateMenuItem(QAction *item)
{
    // Items without an action name are never changed here; their current state is reported.
    if (itemAction(item).isEmpty())
        return item->isEnabled();
    Responder *receiver = receiverOf(item);
    // The gate is asked before the receiver's validator, so a refused action never reaches the
    // validator.
    const bool enabled = receiver && !ResponderChain::refusesAction(itemAction(item), receiver)
                         && receiver->validateMenuItem(item);
    item->setEnabled(enabled);
    return enabled;
}

bool validateToolbarItem(QAction *item)
{
    if (itemAction(item).isEmpty())
        return item->isEnabled();
    Responder *receiver = receiverOf(item);
    const bool enabled = receiver && !ResponderChain::refusesAction(itemAction(item), receiver)
                         && receiver->validateToolbarItem(item);
    item->setEnabled(enabled);
    return enabled;
}

namespace {
// The counter only grows, so each outermost pass gets a distinct nonzero id. The current value is
// 0 outside any pass, and the depth counts the passes that are nested.
quint64 g_passCounter = 0;
quint64 g_currentPass = 0;
int g_passDepth = 0;
} // namespace

ValidationPass::ValidationPass()
{
    // Only the outermost pass takes a new id. A validateMenu run inside another pass moves the
    // depth from 1 to 2 and keeps the same id.
    if (g_passDepth++ == 0)
        g_currentPass = ++g_passCounter;
}

ValidationPass::~ValidationPass()
{
    if (--g_passDepth == 0)
        g_currentPass = 0;
}

quint64 ValidationPass::current() { return g_currentPass; }

void validateMenu(QMenu *menu)
{
    ValidationPass pass;
    const auto items = menu->actions();
    for (QAction *item : items) {
        // Separators and items that carry submenus are skipped; a submenu validates on its own
        // aboutToShow.
        if (!item->isSeparator() && !item->menu())
            validateMenuItem(item);
    }
}

void validateMenuBeforeShowing(QMenu *menu)
{
    // The flag keeps this to one set of connections for each menu, even though every aboutToShow
    // calls it again for the submenus.
    if (menu->property(ValidatedProperty).toBool())
        return;
    menu->setProperty(ValidatedProperty, true);
    // Disabled only while shown: a disabled item would swallow its shortcut
    // later, when it may well be available (triggering judges it again).
    QObject::connect(menu, &QMenu::aboutToHide, menu, [menu] {
        const auto items = menu->actions();
        for (QAction *item : items) {
            // Only items with an action name are enabled again, because validateMenuItem never
            // touches the others.
            if (!item->isSeparator() && !item->menu() && !itemAction(item).isEmpty())
                item->setEnabled(true);
        }
    });
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] {
        validateMenu(menu);
        // Submenus added since are validated from now on too.
        const auto items = menu->actions();
        for (QAction *item : items) {
            if (QMenu *submenu = item->menu())
                validateMenuBeforeShowing(submenu);
        }
    });
    // Submenus present now are hooked at once, so a submenu opened by shortcut or hover is
    // validated too.
    const auto items = menu->actions();
    for (QAction *item : items) {
        if (QMenu *submenu = item->menu())
            validateMenuBeforeShowing(submenu);
    }
}

void validateToolbar(QToolBar *toolbar)
{
    ValidationPass pass;
    const auto items = toolbar->actions();
    for (QAction *item : items) {
        // Unlike validateMenuBeforeShowing, nothing enables these items again, so their state
        // lasts until the next call.
        if (!item->isSeparator())
            validateToolbarItem(item);
    }
}

} // namespace platform::ui
