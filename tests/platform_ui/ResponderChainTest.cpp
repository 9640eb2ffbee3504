/*
 * Tests how a document window's responder chain carries actions, validates items and builds
 * context menus. ChainFixture links a view, its controller, the window, a window controller and a
 * document, then sets the application, its delegate and the document controller as chain-wide
 * responders. Each test registers actions on some LoggingResponders, clears the shared log, and
 * compares the log with the exact lines the expected receiver writes. Validation tests flip an
 * item's enabled state first, so a pass shows that validation set the state itself.
 */
#include "ResponderTestSupport.h"

#include "platform/ui/ResponderChain.h"
#include "platform/ui/Window.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QToolBar>
#include <memory>

using namespace uitest;

namespace {

// A document window as the later classes will build it: a view and its
// controller inside the window, a window controller and a document behind
// it, and the application, its delegate and the document controller.
class ChainFixture : public SeamsFixture {
protected:
    void SetUp() override
    {
        // The base set up runs first so the clock, beep, pointer and click counter are in place
        // before any responder sees an event.
        SeamsFixture::SetUp();
        top = std::make_unique<QWidget>();
        // Parented to top, so the view is deleted with the widget tree when TearDown resets top.
        view = new LoggingView(QStringLiteral("view"), &log, top.get());
        window = Window::attach(top.get());
        // The controller is spliced in before the view is relinked: it first takes the view's
        // current next responder (the window), then becomes the view's next. In the other order
        // the view would already answer the controller, and the controller would be asked to link
        // to itself, which setNextResponder refuses.
        controller.setNextResponder(view->nextResponder());
        view->setNextResponder(&controller);
        window->setWindowController(&windowController);
        window->setDocument(&document);
        // These are process-wide, so TearDown clears each one before the fixture's responders are
        // destroyed.
        ResponderChain::setApplication(&application);
        ResponderChain::setApplicationDelegate(&applicationDelegate);
        ResponderChain::setDocumentController(&documentController);
        // A fatal failure here skips the test body, which assumes the chain starts at the view.
        ASSERT_TRUE(window->makeFirstResponder(view));
        // Making the window key and main lets ResponderChain::actionChain begin at this window's
        // first responder.
        window->makeKeyAndOrderFront();
        // Drops the become and resign lines the first-responder change logged, so each test starts
        // from an empty log.
        log.clear();
    }
    void TearDown() override
    {
        // The widgets go first, while the responders they link to still exist; members declared
        // above top are destroyed after it.
        top.reset();
        ResponderChain::setApplication(nullptr);
        ResponderChain::setApplicationDelegate(nullptr);
        ResponderChain::setDocumentController(nullptr);
        SeamsFixture::TearDown();
    }

    // All log into the base fixture's log, which is constructed before and destroyed after these
    // members.
    LoggingResponder controller{QStringLiteral("controller"), &log};
    LoggingResponder windowController{QStringLiteral("windowController"), &log};
    LoggingResponder document{QStringLiteral("document"), &log};
    LoggingResponder application{QStringLiteral("application"), &log};
    LoggingResponder applicationDelegate{QStringLiteral("applicationDelegate"), &log};
    LoggingResponder documentController{QStringLiteral("documentController"), &log};
    std::unique_ptr<QWidget> top;
    LoggingView *view = nullptr;
    Window *window = nullptr;
};

TEST_F(ChainFixture, ActionsReachEveryLevelOfTheChain)
{
    // The window itself sits in the chain between the view's controller and the window controller,
    // but it logs nothing, so it is missing from the levels list below.
    const std::vector<Responder *> chain = ResponderChain::actionChain();
    const std::vector<Responder *> expected = {view, &controller, window, &windowController, &document,
                                               &application, &applicationDelegate, &documentController};
    EXPECT_EQ(chain, expected);

    // Each level gets the action that only it has; a level further down never
    // sees an action that an earlier one takes.
    const QList<LoggingResponder *> levels = {view, &controller, &windowController, &document, &application,
                                              &applicationDelegate, &documentController};
    // For level i, the action "level<i>:" is registered on level i and every later level. For i =
    // 2 that is windowController through documentController, yet only "windowController level2:
    // tag 0" may appear.
    for (int i = 0; i < levels.size(); ++i) {
        const QString action = QStringLiteral("level%1:").arg(i);
        for (int j = i; j < levels.size(); ++j)
            levels[j]->handle(action);
        log.clear();
        // The sender is the view as a responder, which carries no item tag, so the logged tag is
        // 0.
        EXPECT_TRUE(sendAction(action, nullptr, Sender(view)));
        EXPECT_EQ(log, QStringList({levels[i]->name() + ' ' + action + " tag 0"}));
        EXPECT_EQ(levels[i]->lastSender.responder(), view);
    }
    // An action no level has makes sendAction return false even with an empty sender.
    EXPECT_FALSE(sendAction(QStringLiteral("nobodyHasThis:"), nullptr, Sender()));
}

TEST_F(ChainFixture, AnExplicitTargetTakesTheActionOrNobodyDoes)
{
    // The controller, earlier in the chain, also has delete:, so the log proves the explicit
    // target was used and not the chain.
    controller.handle(QStringLiteral("delete:"));
    windowController.handle(QStringLiteral("delete:"));
    log.clear();
    EXPECT_TRUE(sendAction(QStringLiteral("delete:"), &windowController, Sender()));
    EXPECT_EQ(log, QStringList({"windowController delete: tag 0"}));
    log.clear();
    // The document has no delete:, and sendAction does not fall back to the chain when the named
    // target refuses.
    EXPECT_FALSE(sendAction(QStringLiteral("delete:"), &document, Sender()));
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(ChainFixture, TheMainWindowFollowsTheKeyWindow)
{
    // A panel is key; the document window stays main and its chain still
    // answers after the panel's.
    QWidget panelWidget;
    auto *panelView = new LoggingView(QStringLiteral("panelView"), &log, &panelWidget);
    Window *panel = Window::attach(&panelWidget);
    ASSERT_TRUE(panel->makeFirstResponder(panelView));
    // Only key status moves to the panel; the document window stays main, as checked on the next
    // line.
    panel->makeKeyWindow();
    ASSERT_EQ(Window::mainWindow(), window);
    windowController.handle(QStringLiteral("addItem:"));
    panelView->handle(QStringLiteral("addItem:"));
    log.clear();
    // Both chains have addItem:, and the key window's chain is searched before the main window's.
    sendAction(QStringLiteral("addItem:"), nullptr, Sender());
    EXPECT_EQ(log, QStringList({"panelView addItem: tag 0"}));
    // Cleared before the view is deleted so the local never points at a freed widget.
    panelView = nullptr;
    // Deletes panelView, the panel widget's child, leaving the panel without a responder for
    // addItem:, so the search reaches the main window's chain.
    delete panelWidget.findChild<QWidget *>();
    log.clear();
    sendAction(QStringLiteral("addItem:"), nullptr, Sender());
    EXPECT_EQ(log, QStringList({"windowController addItem: tag 0"}));
}

TEST_F(ChainFixture, ItemsSendTheirActionWithThemselvesAsSender)
{
    windowController.handle(QStringLiteral("setLabel:"));
    // The item's tag, 603, shows up in the log, and the item itself becomes the sender's action.
    QAction *item = makeMenuItem(QStringLiteral("Red"), QStringLiteral("setLabel:"), 603, top.get());
    log.clear();
    item->trigger();
    EXPECT_EQ(log, QStringList({"windowController setLabel: tag 603"}));
    EXPECT_EQ(windowController.lastSender.action(), item);

    // A target set on the item is the only receiver; once it is gone the item does nothing.
    auto target = std::make_unique<LoggingResponder>(QStringLiteral("target"), &log);
    target->handle(QStringLiteral("setLabel:"));
    // Once set, the target is the sole receiver, even though windowController also has setLabel:.
    setItemTarget(item, target.get());
    EXPECT_EQ(itemTarget(item), target.get());
    log.clear();
    item->trigger();
    EXPECT_EQ(log, QStringList({"target setLabel: tag 603"}));
    target.reset();
    log.clear();
    // The item holds its target weakly: after the target is destroyed, triggering neither crashes
    // nor falls back to the chain.
    item->trigger();
    EXPECT_TRUE(log.isEmpty());
    EXPECT_FALSE(validateMenuItem(item)) << "an item whose target died is disabled";
}

TEST_F(ChainFixture, ItemsAreValidatedByTheirWouldBeReceiver)
{
    auto item = [&](const QString &action, int tag) {
        return makeMenuItem(QStringLiteral("item"), action, tag, top.get());
    };
    windowController.handle(QStringLiteral("delete:"));
    windowController.handle(QStringLiteral("toggleNote:"));
    // With validates set, windowController disables items by tag; 102 is the disabled tag, so
    // delete: with tag 102 is refused while toggleNote: with 611 passes.
    windowController.validates = true;
    windowController.disabledTags = {102};
    // The document has the action but no validation of its own, so its item counts as enabled.
    document.handle(QStringLiteral("saveDocument:"));

    struct Case {
        const char *name;
        QAction *item;
        bool enabled;
    };
    const QList<Case> cases = {
        {"validator says no by tag", item(QStringLiteral("delete:"), 102), false},
        {"validator says yes by tag", item(QStringLiteral("toggleNote:"), 611), true},
        {"receiver without a validator", item(QStringLiteral("saveDocument:"), 0), true},
        {"no receiver", item(QStringLiteral("nobodyHasThis:"), 0), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Setting the opposite state first shows that validateMenuItem itself sets isEnabled, not
        // only reports the result.
        c.item->setEnabled(!c.enabled);
        EXPECT_EQ(validateMenuItem(c.item), c.enabled);
        EXPECT_EQ(c.item->isEnabled(), c.enabled);
        // The state is flipped again so the tool bar check has something to change too.
        c.item->setEnabled(!c.enabled);
        EXPECT_EQ(validateToolbarItem(c.item), c.enabled);
    }

    // An item without an action is not ours to judge: it keeps its state.
    QAction plain(QStringLiteral("no action"));
    // Both starting states are tried, and each must survive validation unchanged.
    for (bool enabled : {false, true}) {
        plain.setEnabled(enabled);
        EXPECT_EQ(validateMenuItem(&plain), enabled);
        EXPECT_EQ(plain.isEnabled(), enabled);
    }
}

TEST_F(ChainFixture, MenusValidateBeforeShowingAndToolbarsOnRefresh)
{
    windowController.handle(QStringLiteral("delete:"));
    windowController.validates = true;
    auto *menu = new QMenu(top.get());
    QAction *remove = makeMenuItem(QStringLiteral("Delete"), QStringLiteral("delete:"), 102, menu);
    menu->addAction(remove);
    QMenu *submenu = menu->addMenu(QStringLiteral("More"));
    QAction *nested = makeMenuItem(QStringLiteral("Delete too"), QStringLiteral("delete:"), 102, submenu);
    submenu->addAction(nested);
    // Hooks the menu's aboutToShow; nothing is validated until the signal fires.
    validateMenuBeforeShowing(menu);

    // Disabled only now, after the hook is installed, so the states checked below come from the
    // emitted signals.
    windowController.disabledTags = {102};
    emit menu->aboutToShow();
    EXPECT_FALSE(remove->isEnabled());
    // Showing the top menu leaves the submenu's items alone; they are validated only by the
    // submenu's own aboutToShow.
    EXPECT_TRUE(nested->isEnabled()) << "a submenu validates when it shows";
    emit submenu->aboutToShow();
    EXPECT_FALSE(nested->isEnabled());
    windowController.disabledTags.clear();
    // Validation runs again on each showing, so clearing the disabled tags enables the item again.
    emit menu->aboutToShow();
    EXPECT_TRUE(remove->isEnabled());

    // Tool bars are validated after the events the window delivers.
    auto *toolbar = new QToolBar(top.get());
    QAction *tool = makeMenuItem(QStringLiteral("Remove"), QStringLiteral("delete:"), 102, toolbar);
    toolbar->addAction(tool);
    windowController.disabledTags = {102};
    log.clear();
    // A mouse down sent through the window triggers validation of tool bars in the window's widget
    // tree afterwards; the log line shows windowController judged tag 102.
    window->sendEvent(Event::mouseEvent(EventType::LeftMouseDown, QPointF(1, 1)), view);
    EXPECT_FALSE(tool->isEnabled());
    EXPECT_TRUE(log.contains(QStringLiteral("windowController validate 102")));
}

// A view whose menuForEvent records the translated event's type and returns whatever menu a test
// stores.
class MenuView : public LoggingView {
public:
    using LoggingView::LoggingView;
    QMenu *menuForEvent(const Event &event) override
    {
        seen = event.type();
        return menu;
    }
    QMenu *menu = nullptr;
    EventType seen = EventType::None;
};

TEST_F(ChainFixture, ContextMenusComeFromMenuForEventValidated)
{
    auto *menuView = new MenuView(QStringLiteral("menuView"), &log, top.get());
    menuView->setGeometry(0, 0, 50, 50);
    // A mouse context-menu request at local point (3, 3), with its global position mapped from the
    // view.
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(3, 3), menuView->mapToGlobal(QPoint(3, 3)));
    // No menu: the event stays Qt's.
    QApplication::sendEvent(menuView, &request);
    // The Qt request reaches menuForEvent as a RightMouseDown event.
    EXPECT_EQ(menuView->seen, EventType::RightMouseDown);

    menuView->menu = new QMenu(menuView);
    QAction *item = makeMenuItem(QStringLiteral("Cut"), QStringLiteral("cut:"), 1002, menuView->menu);
    menuView->menu->addAction(item);
    QApplication::sendEvent(menuView, &request);
    // A returned menu is popped up and validated before it shows.
    EXPECT_TRUE(menuView->menu->isVisible());
    EXPECT_FALSE(item->isEnabled()) << "nobody has cut:";
    // Hidden so no popup stays open after the test.
    menuView->menu->hide();

    // The menu of a view is its next responder's when it has none of its own.
    EXPECT_EQ(view->menuForEvent(Event::mouseEvent(EventType::RightMouseDown, {})), nullptr);
}

} // namespace
