/*
 * Tests the document's undo assistant. It brackets a command's action with an owning object and
 * queues items to select after undo and redo. It registers hooks that restore tabs and the first
 * responder, and it names the undo steps made by editing titles and notes. The fixture builds a
 * document from an outline shape string and makes its windows, then clears all undo actions so
 * each test starts with nothing to undo. endTurn closes the undo group of one event-loop turn, so
 * tests call it between steps they expect to stay separate. TearDown drops the document, resets
 * the factories, runs the due delayed messages and flushes deferred deletes.
 */
#include "tests/support/TestSupport.h"
#include "app/WLUndoAssistant.h"

#include "app/WLDocument.h"
#include "app/WLOutlineViewControllers.h"
#include "editing/QNTreeViewController.h"
#include "editing/WLFieldEditorTextView.h"
#include "model/QNTree.h"
#include "model/WLPrefDefaults.h"
#include "model/WLUIString.h"
#include "outlineview/QNTreeView.h"
#include "platform/core/DelayedMessages.h"
#include "platform/core/Exception.h"
#include "platform/core/Log.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/ui/Event.h"
#include "platform/ui/ResponderChain.h"
#include "platform/ui/Window.h"
#include "platform/undo/UndoManager.h"
#include "tests/model/OutlineShape.h"
#include "windows/WLWindow.h"
#include "windows/WLWindowController.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

QNNodeRef childNamed(const QNNodeRef &parent, const QString &title)
{
    // Returns the first child with that outline name, or null; item() chains it along a slash
    // path, so "A/A1" finds A under the root and then A1 under A.
    for (const QNNodeRef &child : parent->children())
        if (outline::name(child) == title)
            return child;
    return nullptr;
}

using lovotest::reasonOf;

QNTreeViewController *controllerOf(WLWindowController *window)
{
    // The main view's delegate is the tree view controller; the result is null when the view is
    // not a QNTreeView or its delegate is another type.
    auto *view = qobject_cast<QNTreeView *>(window->mainView());
    return view ? dynamic_cast<QNTreeViewController *>(view->delegate()) : nullptr;
}

class UndoAssistantTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::DefaultsController::sharedUserDefaultsController().setInitialValues(WLPrefDefaults::initialValues());
        WLWindow::registerResources();
        WLInstallOutlineViewControllers();
    }
    void TearDown() override
    {
        // The document goes before the factories are cleared. Due messages then run for at most 20
        // passes, stopping at the first pass that runs none, and deferred deletes are flushed so
        // no widget outlives the test.
        doc.reset();
        WLWidgetController::setControllerFactory(nullptr);
        platform::ui::Window::setFieldEditorFactory({});
        for (int i = 0; i < 20 && runLoop.runDue() > 0; ++i) {
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A plain document with the outline and its windows, nothing to undo.
    void open(const std::string &shape)
    {
        // The switch to plain text is made with registration off, and removeAllActions at the end
        // drops anything the window setup registered. View 1 is the tree view, per the drop test's
        // cases.
        doc = std::make_unique<WLDocument>();
        doc->makeEmptyDataSource();
        outline::build(doc->dataSource()->rootItem(), shape);
        undo()->disableUndoRegistration();
        doc->setIsDocumentRichText(false, WLDocument::PlainNativeType);
        undo()->enableUndoRegistration();
        doc->makeWindowControllers();
        main = doc->windowController();
        ASSERT_TRUE(main);
        main->setSelectedView(1);
        main->showWindow();
        main->reloadData();
        undo()->removeAllActions();
    }
    QNNodeRef item(const QString &path)
    {
        QNNodeRef node = doc->dataSource()->rootItem();
        for (const QString &title : path.split('/'))
            node = childNamed(node, title);
        return node;
    }
    platform::UndoManager *undo() { return doc->undoManager(); }
    WLUndoAssistant *assistant() { return doc->undoAssistant(); }
    // Closes the group of this event-loop turn.
    void endTurn() { undo()->endOfEventTurn(); }
    // The tab the window shows.
    QNNodeRef shownRoot() { return main->selectedWidgetController()->rootItem(); }
    void rename(const QString &path, const QString &title)
    {
        // Renames through the data source's undo-registering call, so each rename joins the
        // current turn's group.
        doc->dataSource()->setTitleByItemWithUndo(title, item(path), true);
    }
    QStringList titles(const QNNodeRef &parent)
    {
        QStringList result;
        for (const QNNodeRef &child : parent->children())
            result << outline::name(child);
        return result;
    }

    platform::ManualRunLoop runLoop;
    platform::TemporaryStandardUserDefaults settings;
    std::unique_ptr<WLDocument> doc;
    WLWindowController *main = nullptr;
};

} // namespace

TEST_F(UndoAssistantTest, ARefusedCallRaisesAndLeavesTheActionStateAsItWas)
{
    open("A");
    // The two ints are used only for their addresses, as distinct owner identities.
    int ownerA = 0, ownerB = 0;
    struct Case {
        const char *name;
        const void *owner; // the action's owner before the call, null for none
        bool inconsistent; // isInAction set without an owner
        std::function<void(WLUndoAssistant &)> call;
        std::string reason;
    };
    // For each case, the owner and flag are preset and the refused call is made. Then the reason,
    // the owner, the flag and canUndo must all be unchanged. For example, with ownerA already in
    // an action, beginning again by ownerA raises "in other object's action" and ownerA stays the
    // owner.
    const Case cases[] = {
        {"begin by nil", nullptr, false, [](WLUndoAssistant &a) { a.setIsInActionByObject(true, nullptr); },
         "object is nil"},
        {"end by nil", &ownerA, false, [](WLUndoAssistant &a) { a.setIsInActionByObject(false, nullptr); },
         "object is nil"},
        {"begin twice by the owner", &ownerA, false,
         [&](WLUndoAssistant &a) { a.setIsInActionByObject(true, &ownerA); }, "in other object's action"},
        {"begin by another", &ownerA, false, [&](WLUndoAssistant &a) { a.setIsInActionByObject(true, &ownerB); },
         "in other object's action"},
        {"end by another", &ownerA, false, [&](WLUndoAssistant &a) { a.setIsInActionByObject(false, &ownerB); },
         "Unexpected situation"},
        {"end without an action", nullptr, false,
         [&](WLUndoAssistant &a) { a.setIsInActionByObject(false, &ownerA); }, "Unexpected situation"},
        {"begin in an inconsistent state", nullptr, true,
         [&](WLUndoAssistant &a) { a.setIsInActionByObject(true, &ownerA); }, "Unexpected situation"},
        {"close hook without an item", nullptr, false,
         [](WLUndoAssistant &a) { a.registerUndoHookForCloseWidget(nullptr); }, "Unexpected situation"},
        {"reopen hook without an item", nullptr, false,
         [](WLUndoAssistant &a) { a.registerundoHookForOpenItemInSeparately(nullptr); }, "Unexpected situation"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WLUndoAssistant &a = *assistant();
        a.setActionObject(c.owner);
        // The flag is set when there is an owner; the inconsistent case sets it with no owner.
        a.setIsInAction(c.owner || c.inconsistent);
        const bool canUndo = undo()->canUndo();
        EXPECT_EQ(reasonOf([&] { c.call(a); }), c.reason);
        EXPECT_EQ(a.actionObject(), c.owner);
        EXPECT_EQ(a.isInAction(), c.owner || c.inconsistent);
        EXPECT_EQ(undo()->canUndo(), canUndo);
        // One assistant serves every case, so its state is reset between them.
        a.setActionObject(nullptr);
        a.setIsInAction(false);
    }

    // The sound bracket, through the document as the window controller calls it.
    doc->setIsInActionByObject(true, &ownerA);
    EXPECT_TRUE(assistant()->isInAction());
    EXPECT_EQ(assistant()->actionObject(), &ownerA);
    doc->setIsInActionByObject(false, &ownerA);
    EXPECT_FALSE(assistant()->isInAction());
    EXPECT_EQ(assistant()->actionObject(), nullptr);
}

TEST_F(UndoAssistantTest, TheSelectionQueueIsNewestFirstCopiedOutAndEmptiedBeforeEachUndoAndRedo)
{
    open("A B C");
    WLUndoAssistant &a = *assistant();
    // The queue is newest first: queuing A then B reads back as B, A. The document hands out a
    // copy, so clearing it leaves both items, while queuing null empties the queue.
    a.selectItemAfterUndoRedo(item("A"));
    a.selectItemAfterUndoRedo(item("B"));
    QNNodeList copy = doc->itemsToBeSelected();
    EXPECT_EQ(copy, (QNNodeList{item("B"), item("A")}));
    copy.clear();
    EXPECT_EQ(a.itemsToBeSelected().size(), 2u);
    a.selectItemAfterUndoRedo(nullptr);
    EXPECT_TRUE(a.itemsToBeSelected().empty());

    rename("C", "C2");
    endTurn();
    for (bool undoing : {true, false}) {
        SCOPED_TRACE(undoing ? "undo" : "redo");
        // A is queued before each replay and is gone afterwards, because the queue is emptied
        // first; what remains is what the rename queued: C on undo, C2 on redo.
        a.selectItemAfterUndoRedo(item("A"));
        // What the model queues while it replays stays for the tabs to read.
        if (undoing)
            undo()->undo();
        else
            undo()->redo();
        EXPECT_EQ(doc->itemsToBeSelected(), QNNodeList{item(undoing ? "C" : "C2")});
    }
}

TEST_F(UndoAssistantTest, ATitleCommittedByACommandIsAnUndoStepOfItsOwn)
{
    struct Case {
        const char *name;
        std::function<void(WLWindowController *, WLDocument &)> command;
    };
    const Case cases[] = {
        {"the command's bracket, then its change",
         [](WLWindowController *main, WLDocument &doc) {
             // As the window controller runs it: the commit happens inside.
             main->endEditingInAction();
             // The commit of the title happens inside the command's bracket, and the bracket is
             // closed again before the command's own change.
             EXPECT_FALSE(doc.undoAssistant()->isInAction());
             doc.dataSource()->addItemWithSelected(doc.dataSource()->rootItem()->childAtIndex(1));
             doc.undoManager()->setActionName(WLUIString::add());
         }},
        {"the add-item command", [](WLWindowController *main, WLDocument &) { main->addItem(nullptr); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open("A B");
        QNTreeViewController *controller = controllerOf(main);
        ASSERT_TRUE(controller);
        // B is selected so the add has a selection to work from; A is then edited, and the typing
        // turn is closed before the command runs.
        controller->selectItemByExtendingSelection(item("B"), false);
        controller->editItem(item("A"));
        WLFieldEditorTextView *editor = controller->currentEditorOfTreeView();
        ASSERT_TRUE(editor);
        editor->selectAll();
        editor->insertText(QStringLiteral("Apple"));
        endTurn();

        c.command(main, *doc);
        endTurn();
        ASSERT_EQ(titles(doc->dataSource()->rootItem()).size(), 3);
        EXPECT_EQ(outline::name(doc->dataSource()->rootItem()->childAtIndex(0)), "Apple");

        // Undo goes from newest to oldest: first Add removes the new item, then Edit restores the
        // title A. After that nothing is left, so the typing steps were not kept.
        EXPECT_EQ(undo()->undoActionName(), WLUIString::add());
        undo()->undo();
        EXPECT_EQ(titles(doc->dataSource()->rootItem()), QStringList({"Apple", "B"}));
        EXPECT_EQ(undo()->undoActionName(), WLUIString::edit());
        undo()->undo();
        EXPECT_EQ(titles(doc->dataSource()->rootItem()), QStringList({"A", "B"}));
        // The typing of the ended edit does not replay against the editor.
        EXPECT_FALSE(undo()->canUndo());
        undo()->redo();
        undo()->redo();
        EXPECT_EQ(titles(doc->dataSource()->rootItem()).size(), 3);
        // Drains due messages before the next case opens a fresh document.
        for (int i = 0; i < 20 && runLoop.runDue() > 0; ++i) {
        }
    }
}

TEST_F(UndoAssistantTest, AnEditOutsideACommandStaysInItsGroupAndRedoingNamesNothing)
{
    open("A B");
    QNTreeViewController *controller = controllerOf(main);
    controller->editItem(item("A"));
    controller->currentEditorOfTreeView()->selectAll();
    controller->currentEditorOfTreeView()->insertText(QStringLiteral("Apple"));
    // With no command running, the typing, the rename of B and the commit all join one Edit group,
    // so one undo reverts both titles.
    rename("B", "Banana"); // the same turn, no command running
    controller->endEditing();
    endTurn();
    EXPECT_EQ(undo()->undoActionName(), WLUIString::edit());
    undo()->undo();
    EXPECT_EQ(titles(doc->dataSource()->rootItem()), QStringList({"A", "B"}));

    // While redoing the assistant registers no hook: the redo leaves nothing to undo.
    undo()->removeAllActions();
    // Undoing the outer action registers the inner one as a redo action. During that redo the
    // assistant is told of an edit, registers no hook, and leaves the undo count at 0.
    undo()->registerUndoWithTarget(this, [this] {
        undo()->registerUndoWithTarget(this, [this] {
            assistant()->didRegisterEditingActionByView(QStringLiteral("while redoing"), main->mainView());
        });
    });
    endTurn();
    undo()->undo();
    undo()->redo();
    EXPECT_EQ(undo()->undoCount(), 0u);
    EXPECT_FALSE(undo()->canUndo());
}

TEST_F(UndoAssistantTest, AnEditRegisteredInsideACommandWhileUndoingRaises)
{
    open("A");
    int owner = 0;
    // While undoing, an edit view registered inside an open bracket must raise; the bracket is
    // closed afterwards, so the assistant ends outside any action.
    undo()->registerUndoWithTarget(this, [&] {
        doc->setIsInActionByObject(true, &owner);
        const std::string reason =
            reasonOf([&] { assistant()->didRegisterEditingActionByView(WLUIString::edit(), main->mainView()); });
        doc->setIsInActionByObject(false, &owner);
        EXPECT_EQ(reason, "Currupted by inconsistency");
    });
    endTurn();
    undo()->undo();
    EXPECT_FALSE(assistant()->isInAction());
}

TEST_F(UndoAssistantTest, TheFirstResponderHookShowsTheTabOfItsItemBothWaysAndNilMeansTheRoot)
{
    struct Case {
        const char *name;
        const char *hookItem; // null: nil
        const char *otherTab; // the tab shown when undoing
        const char *changed;  // an item the hook's tab shows
    };
    // A null hook item means the root's tab, and a null other tab means the root's tab too; so the
    // nil case starts from A's tab and must end on the root's.
    const Case cases[] = {
        {"an item's tab", "A", nullptr, "A/A1"},
        {"nil is the root's tab", nullptr, "A", "B"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open("A(A1) B");
        doc->showItemSeparately(item("A"));
        undo()->removeAllActions();
        const QNNodeRef hookItem = c.hookItem ? item(c.hookItem) : QNNodeRef();
        const QNNodeRef expected = hookItem ? hookItem : doc->dataSource()->rootItem();
        const QNNodeRef other = c.otherTab ? item(c.otherTab) : doc->dataSource()->rootItem();

        const QNNodeRef changed = item(c.changed);
        // The hook is registered on both sides of the change so that undo and redo each show its
        // tab, as the two halves of each round check.
        doc->registerUndoHookForMakeViewFirstResponder(hookItem);
        doc->dataSource()->setTitleByItemWithUndo(QStringLiteral("changed"), changed, true);
        doc->registerUndoHookForMakeViewFirstResponder(hookItem);
        endTurn();

        // The two rounds check that the hooks still act after a full undo and redo.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            main->showWidgetWithController(doc->widgetControllerForItem(other));
            QNTreeViewController *controller = controllerOf(main);
            // An edit in the other tab (where one can start) is ended by the hook.
            controller->editItem(controller->rootItem()->childAtIndex(0));
            undo()->undo();
            // section('/', -1) keeps the last path segment: "A/A1" gives "A1", the title that undo
            // restores.
            EXPECT_EQ(outline::name(changed), QString::fromLatin1(c.changed).section('/', -1));
            EXPECT_EQ(shownRoot(), expected);
            EXPECT_FALSE(controller->currentEditorOfTreeView());
            EXPECT_EQ(main->platformWindow()->firstResponder(),
                      dynamic_cast<platform::ui::Responder *>(main->mainView()));

            main->showWidgetWithController(doc->widgetControllerForItem(other));
            undo()->redo();
            EXPECT_EQ(outline::name(changed), "changed");
            EXPECT_EQ(shownRoot(), expected);
        }
    }
}

TEST_F(UndoAssistantTest, OpeningAndClosingATabUndoAndRedoThroughTheHooks)
{
    open("A(A1) B");
    doc->showItemSeparately(item("A"));
    endTurn();
    // Opening a tab is a named step; undo closes it and redo opens it again.
    EXPECT_EQ(undo()->undoActionName(), WLUIString::openItemInSeparateTab());
    undo()->undo();
    EXPECT_FALSE(doc->widgetControllerForItem(item("A")));
    undo()->redo();
    ASSERT_TRUE(doc->widgetControllerForItem(item("A")));

    // Closing a tab is a named step as well; undo puts the tab back after the root in rootItems.
    doc->removeWidgetController(doc->widgetControllerForItem(item("A")));
    endTurn();
    EXPECT_EQ(undo()->undoActionName(), WLUIString::closeItemInSeparateTab());
    undo()->undo();
    EXPECT_TRUE(doc->widgetControllerForItem(item("A")));
    EXPECT_EQ(doc->rootItems(), (QNNodeList{doc->dataSource()->rootItem(), item("A")}));
    undo()->redo();
    EXPECT_FALSE(doc->widgetControllerForItem(item("A")));
    EXPECT_EQ(doc->rootItems(), QNNodeList{doc->dataSource()->rootItem()});
}

TEST_F(UndoAssistantTest, AGroupWhoseHookFindsNoTabIsStillUndoneWhole)
{
    open("A B C");
    // One group: a change, a tab opened (its hook closes it), another change.
    rename("B", "B2");
    doc->showItemSeparately(item("A"));
    rename("C", "C2");
    endTurn();
    // The tab goes without undo, so the hook will find nothing.
    undo()->disableUndoRegistration();
    doc->removeWidgetController(doc->widgetControllerForItem(item("A")));
    undo()->enableUndoRegistration();

    platform::LogCapture log;
    // The undo must not raise: the hook only logs its nil message, and both renames are still
    // reverted.
    EXPECT_EQ(reasonOf([&] { undo()->undo(); }), "<no raise>");
    EXPECT_EQ(titles(doc->dataSource()->rootItem()), QStringList({"A", "B", "C"}));
    EXPECT_TRUE(log.contains(QStringLiteral("windowController or/and widgetController are nil.")));
    undo()->redo();
    EXPECT_EQ(titles(doc->dataSource()->rootItem()), QStringList({"A", "B2", "C2"}));
}

TEST_F(UndoAssistantTest, DeletingAnItemClosesTheTabsRootedInItAndUndoOpensThemAgain)
{
    open("A(A1(A11) A2) B");
    for (const char *path : {"A/A1", "B", "A", "A/A2"})
        doc->showItemSeparately(item(QString::fromLatin1(path)));
    const QNNodeRef root = doc->dataSource()->rootItem();
    const QNNodeRef a = item("A"), a1 = item("A/A1"), a2 = item("A/A2"), b = item("B");
    // rootItems lists the root first, then the tabs in the order they were opened.
    ASSERT_EQ(doc->rootItems(), (QNNodeList{root, a1, b, a, a2}));
    endTurn();

    // Deleting A closes the tabs rooted in A and in its descendants A1 and A2, leaving the root
    // and B; undo reopens all three.
    doc->dataSource()->deleteItems(QNNodeList{a});
    endTurn();
    EXPECT_EQ(doc->rootItems(), (QNNodeList{root, b}));
    EXPECT_EQ(titles(root), QStringList({"B"}));

    undo()->undo();
    EXPECT_EQ(titles(root), QStringList({"A", "B"}));
    for (const QNNodeRef &reopened : {a, a1, a2})
        EXPECT_TRUE(doc->widgetControllerForItem(reopened));
    undo()->redo();
    EXPECT_EQ(doc->rootItems(), (QNNodeList{root, b}));
}

TEST_F(UndoAssistantTest, ADropShowsAndSelectsTheDroppedItemsAndExpandsAnEmptyParentByOutlineInTheTreeView)
{
    struct Case {
        const char *name;
        quint64 view;
        std::int64_t index;
        bool outlineExpanded; // the receiving item afterwards
        bool shown;           // the dropped item is visible
    };
    // Only the tree view with index 0 expands A in outline style. The drop onto the item and the
    // list view drop show and select D without it. Index 1 in the tree view neither shows nor
    // selects it.
    const Case cases[] = {
        {"tree view, first children", 1, 0, true, true},
        {"tree view, onto the item", 1, -1, false, true},
        {"list view, first children", 0, 0, false, true},
        {"tree view, another index", 1, 1, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open("A B");
        main->setSelectedView(c.view);
        const QNNodeRef a = item("A");
        const QNNodeRef dropped = outline::item(QStringLiteral("D"));
        // The data source has carried out the drop.
        undo()->disableUndoRegistration();
        a->addChild(dropped);
        undo()->enableUndoRegistration();
        undo()->removeAllActions();

        auto *view = qobject_cast<QNTreeView *>(main->mainView());
        assistant()->didAcceptDropWithItemIndexItemsByView(a, c.index, {dropped}, view);
        endTurn();
        QNTree *tree = doc->dataSource()->tree();
        EXPECT_EQ(tree->isItemExpandWithOutlineStyle(a), c.outlineExpanded);
        EXPECT_EQ(tree->isItemExpanded(a), c.shown);
        EXPECT_EQ(controllerOf(main)->selectedItems(), c.shown ? QNNodeList{dropped} : QNNodeList{});
        EXPECT_EQ(undo()->undoActionName(), WLUIString::drop());
        // Undoing the drop collapses A again.
        if (c.shown) {
            undo()->undo();
            EXPECT_FALSE(tree->isItemExpanded(a));
        }
    }
}

TEST_F(UndoAssistantTest, TheSelectionAfterADeletionIsUndoneFollowsTheColumns)
{
    open("A(A1 A2) B(B1)");
    // View 1, the tree view, with A and B expanded, is where the tree-style rules apply.
    main->setSelectedView(1);
    doc->dataSource()->expandItems({item("A"), item("B")});
    main->reloadData();
    WLUndoAssistant &a = *assistant();
    const QNNodeRef itemA = item("A"), a1 = item("A/A1"), a2 = item("A/A2"), b = item("B"), b1 = item("B/B1");

    // A parent and its last child lie in different columns in the tree view.
    EXPECT_TRUE(a.selectItemAfterUndoRedoIfExpandedTreeStyleWithLastChild(itemA, a1));
    EXPECT_FALSE(a.selectItemAfterUndoRedoIfExpandedTreeStyleWithLastChild(a1, a2));
    EXPECT_TRUE(a.selectItemWithParentAfterUndoRedoIfExpandedTreeStyle(a1, itemA));
    EXPECT_FALSE(a.selectItemWithParentAfterUndoRedoIfExpandedTreeStyle(b, itemA));
    a.selectUpperItemInSameColumnAfterUndoRedoWithParent(a2, itemA);
    a.selectUpperItemInSameColumnAfterUndoRedoWithParent(itemA, doc->dataSource()->rootItem()); // none above
    // The queued items read back newest first.
    EXPECT_EQ(a.itemsToBeSelected(), (QNNodeList{a1, a1, itemA}));

    // The list view: only items with a cell under the tab's root; the tree-style rule does not apply.
    a.clearItemsToBeSelected();
    main->setSelectedView(0);
    main->reloadData();
    EXPECT_FALSE(a.selectItemAfterUndoRedoIfExpandedTreeStyleWithLastChild(itemA, a1));
    EXPECT_TRUE(a.selectItemWithParentAfterUndoRedoIfExpandedTreeStyle(b, doc->dataSource()->rootItem()));
    EXPECT_FALSE(a.selectItemWithParentAfterUndoRedoIfExpandedTreeStyle(b1, b));
    a.selectUpperItemInSameColumnAfterUndoRedoWithParent(b1, b);
    EXPECT_EQ(a.itemsToBeSelected(), (QNNodeList{b, b}));
}

TEST_F(UndoAssistantTest, TypingInTheFieldEditorUndoesOnTheDocumentsUndoManager)
{
    open("A B");
    QNTreeViewController *controller = controllerOf(main);
    controller->editItem(item("A"));
    WLFieldEditorTextView *editor = controller->currentEditorOfTreeView();
    ASSERT_TRUE(editor);
    // The editor shares the document's undo manager, so its typing steps sit on the document's
    // stack.
    EXPECT_EQ(editor->undoManager(), undo());
    editor->setSelectedRange({1, 0});
    // One run of typing, over several turns, is one step.
    for (const char *typed : {"p", "p", "l", "e"}) {
        editor->insertText(QString::fromLatin1(typed));
        endTurn();
    }
    editor->doCommandBySelector(QStringLiteral("deleteBackward:"));
    endTurn();
    EXPECT_EQ(editor->string(), "Appl");

    undo()->undo();
    EXPECT_EQ(editor->string(), "Apple");
    undo()->undo();
    EXPECT_EQ(editor->string(), "A");
    EXPECT_EQ(editor->selectedRange(), platform::Range(1, 0));
    undo()->redo();
    EXPECT_EQ(editor->string(), "Apple");
    EXPECT_TRUE(controller->currentEditorOfTreeView());

    // Typing after a move of the caret is a new step.
    editor->setSelectedRange({0, 0});
    editor->insertText(QStringLiteral("X"));
    endTurn();
    // The editor's Undo and Redo keys reach the document's undo manager.
    const auto press = [&](const QString &key, platform::ModifierFlags flags) {
        main->platformWindow()->sendEvent(
            platform::ui::Event::keyEvent(platform::EventType::KeyDown, key, key, flags));
    };
    ASSERT_EQ(main->platformWindow()->firstResponder(), static_cast<platform::ui::Responder *>(editor));
    press(QStringLiteral("z"), platform::Modifier::Command);
    EXPECT_EQ(editor->string(), "Apple");
    press(QStringLiteral("Z"), platform::Modifier::Command | platform::Modifier::Shift);
    EXPECT_EQ(editor->string(), "XApple");
    press(QStringLiteral("z"), platform::Modifier::Command);
    EXPECT_EQ(editor->string(), "Apple");

    // Once the edit ends, its typing no longer replays; the commit is the step.
    controller->endEditing();
    endTurn();
    EXPECT_EQ(outline::name(item("Apple")), "Apple");
    EXPECT_EQ(undo()->undoActionName(), WLUIString::edit());
    undo()->undo();
    EXPECT_TRUE(item("A"));
    EXPECT_FALSE(undo()->canUndo());
}

// Every step the Undo menu item can show carries a name: typing into a title,
// or into a note added through Edit Note, is named as its action is, while the
// edit goes on and once it has ended.
TEST_F(UndoAssistantTest, TypingIntoATitleOrANewNoteIsANamedStep)
{
    struct Case {
        const char *name;
        bool note;
    };
    // Each case opens a fresh document; the note case starts editing through the editNote: action
    // and the title case through editItem.
    for (const Case c : {Case{"title", false}, Case{"note", true}}) {
        SCOPED_TRACE(c.name);
        open("A B");
        const QString name = c.note ? WLUIString::editNote() : WLUIString::edit();
        QNTreeViewController *controller = controllerOf(main);
        main->selectItems({item("B")});
        if (c.note)
            ASSERT_TRUE(platform::ui::sendAction(QStringLiteral("editNote:"), main, platform::ui::Sender()));
        else
            controller->editItem(item("B"));
        endTurn();
        auto *editor = qobject_cast<WLFieldEditorTextView *>(main->platformWindow()->fieldEditorForObject(false, nullptr));
        ASSERT_TRUE(editor);
        ASSERT_TRUE(editor->isEditing());
        EXPECT_EQ(controller->isNoteInEditingByItem(item("B")), c.note);
        // The caret goes to the end so that the typed "xy" is appended.
        editor->setSelectedRange({editor->length(), 0});
        editor->insertText(QStringLiteral("xy"));
        endTurn();
        ASSERT_TRUE(undo()->canUndo());
        EXPECT_EQ(undo()->undoActionName(), name) << "while typing";
        undo()->undo();
        EXPECT_EQ(undo()->redoActionName(), name);
        undo()->redo();

        // The name must stay the same after the edit ends and the commit replaces the typing.
        main->endEditingForMainView();
        endTurn();
        EXPECT_EQ(undo()->undoActionName(), name) << "once the edit has ended";
        // Dropping the document here makes the old one go before the next open builds a new one,
        // not after, as reassigning the pointer would.
        doc.reset();
    }
}

TEST_F(UndoAssistantTest, ClosingATabWhileItsWindowEditsCommitsTheEditAsItsOwnStepThenCloses)
{
    open("A(A1) B");
    const QNNodeRef a = item("A");
    ASSERT_TRUE(doc->showItemSeparately(a));
    WLWidgetController *tab = doc->widgetControllerForItem(a);
    main->showWidgetWithController(tab);
    main->setSelectedView(1);
    main->reloadData();
    endTurn();
    undo()->removeAllActions();
    QNTreeViewController *controller = controllerOf(main);
    ASSERT_EQ(controller->rootItem(), a);
    controller->editItem(item("A/A1"));
    // Polls due messages, for at most 20 passes, until the editor exists.
    for (int i = 0; i < 20 && !controller->currentEditorOfTreeView() && runLoop.runDue() > 0; ++i) {
    }
    ASSERT_TRUE(controller->currentEditorOfTreeView());
    controller->currentEditorOfTreeView()->selectAll();
    controller->currentEditorOfTreeView()->insertText(QStringLiteral("Apple"));
    ASSERT_TRUE(main->isInEditing());

    // Closing the selected tab while editing must first commit the edit as its own step, then
    // close the tab.
    main->performCloseSelectedWidget(platform::ui::Sender(this));
    for (int i = 0; i < 20 && runLoop.runDue() > 0; ++i) {
    }
    endTurn();
    EXPECT_EQ(doc->widgetControllerForItem(a), nullptr) << "the tab is closed";
    EXPECT_EQ(titles(a), QStringList({"Apple"})) << "the edit is in the outline";
    EXPECT_FALSE(main->isInEditing());

    // Two undos peel the steps apart: the first reopens the tab with the title still Apple, the
    // second restores A1.
    undo()->undo(); // the close
    EXPECT_NE(doc->widgetControllerForItem(a), nullptr);
    EXPECT_EQ(titles(a), QStringList({"Apple"}));
    undo()->undo(); // then the edit, on its own
    EXPECT_EQ(titles(a), QStringList({"A1"}));
}
