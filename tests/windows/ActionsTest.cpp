/*
 * Tests the outline window's commands by sending action names through the window controller and
 * checking the outline, reload and edit requests, selection, beeps and undo stack. ActionsDocument
 * plays the document: it counts action brackets and first-responder undo hooks, opens tabs for
 * items and keeps the display switches. The fixture builds a fixed outline, opens its window in
 * the tree view and clears undo. describe() flattens the outline into one line, so each
 * expectation is a string. Most tests undo their change and clear undo actions, so the next case
 * or row starts from the same outline.
 */
#include "tests/windows/WindowSupport.h"

#include "model/QNDataSourceDelegate.h"
#include "model/QNExceptionController.h"
#include "model/WLUIString.h"
#include "platform/core/Exception.h"
#include "platform/ui/Beep.h"
#include "platform/ui/ModalPresenter.h"
#include "platform/ui/ResponderChain.h"
#include "platform/undo/UndoManager.h"

#include <QAction>
#include <QUrl>

using namespace windowtest;

// Lets gtest show QString values as quoted text in failure messages. Argument-dependent lookup
// finds it because QString lives in the global namespace.
static void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
using platform::Range;
using platform::ui::Sender;

namespace {

// The document side of the commands: the data source's delegate, the action
// bracket as the undo assistant keeps it, the first-responder hooks, the
// display switches, the document's kind and tabs for items.
struct ActionsDocument : FakeDocument, QNDataSourceDelegate {
    // The object whose action bracket is open, or null when none is. A second begin while one is
    // open raises, and so does an end by a different object.
    const void *actionObject = nullptr;
    // Counts begins only, so a test compares it before and after one command.
    int bracketsBegun = 0;
    int hooks = 0;
    // hooks counts registrations; hookRuns counts the times undo or redo replayed a hook.
    int hookRuns = 0;
    bool rich = false;
    bool checkBoxes = false;
    bool numbers = false;
    // A QPointer, so a closed window reads as null instead of dangling.
    QPointer<WLWindowController> window;
    std::function<void(ActionsDocument &)> onOpenTab;

    // The document registers itself as the data source's delegate and unregisters in the
    // destructor, so the data source does not call back into a destroyed object.
    ActionsDocument() { ds->setDelegate(this); }
    ~ActionsDocument() override { ds->setDelegate(nullptr); }

    platform::UndoManager *undoManagerForDataSource(QNDataSource *) override { return undoManager(); }
    void willDeleteItem(const QNNodeRef &item) override
    {
        // Loops over a copy so that closing tabs does not disturb the iteration. Each tab whose
        // root lies inside the deleted item is closed, and the contains test skips a tab no longer
        // listed.
        const auto tabs = widgets;
        for (const auto &widget : tabs)
            if (widget && widgets.contains(widget) && widget->storedRootItem()
                && widget->storedRootItem()->isContainedBy(item))
                removeWidgetController(widget);
    }
    void setIsInActionByObject(bool begin, const void *object) override
    {
        // Misuse of the bracket raises through QNExceptionController, so a test sees it as an
        // exception.
        if (!object)
            QNExceptionController::raiseWithString(QStringLiteral("object is nil"));
        if (begin) {
            if (actionObject)
                QNExceptionController::raiseWithString(QStringLiteral("in other object's action"));
            actionObject = object;
            ++bracketsBegun;
            return;
        }
        if (object != actionObject)
            QNExceptionController::raiseWithString(QStringLiteral("Unexpected situation"));
        actionObject = nullptr;
    }
    void registerUndoHookForMakeViewFirstResponder(const QNNodeRef &item) override
    {
        ++hooks;
        // Each registration also registers its own replay as the undo step. Undoing therefore runs
        // the hook and registers it again for redo, which is why the action table expects two new
        // hooks around each command.
        undoManager()->prepareWithInvocationTarget(this, [this, item] {
            ++hookRuns;
            registerUndoHookForMakeViewFirstResponder(item);
        });
    }
    QList<WLWidgetController *> copyWidgetControllers() const override
    {
        QList<WLWidgetController *> list;
        for (const auto &widget : widgets)
            if (widget)
                list << widget;
        return list;
    }
    bool isItemOpenSeparately(const QNNodeRef &item) const override { return ds->isItemOpenSeparately(item); }
    WLWindowController *windowControllerForItem(const QNNodeRef &item) const override
    {
        // Answers the window only when one of its tabs already shows the item.
        return window && window->widgetControllerForItem(item) ? window.data() : nullptr;
    }
    WLWidgetController *showItemInSeparateWidget(const QNNodeRef &item) override
    {
        // Without a window, no tab can open and null is answered. Otherwise the new tab is rooted
        // at the item, and closing it is registered as the undo step under the open-in-tab name.
        if (!window)
            return nullptr;
        WLWidgetController *widget = window->addWidgetWithDocument(this);
        widget->setDataSource(ds.get());
        widget->setRootItem(item);
        widget->setDocument(this);
        widgets.append(widget);
        ds->addRootItem(item);
        undoManager()->prepareWithInvocationTarget(this, [this, item] {
            if (window)
                if (WLWidgetController *shown = window->widgetControllerForItem(item))
                    removeWidgetController(shown);
        });
        undoManager()->setActionName(WLUIString::openItemInSeparateTab());
        return widget;
    }
    bool showCheckBox() const override { return checkBoxes; }
    void toggleShowCheckBox() override { checkBoxes = !checkBoxes; }
    void toggleShowNumberLabel() override { numbers = !numbers; }
    bool isDocumentRichText() const override { return rich; }
    QString nativeFileTypeForRichText(bool value) const override
    {
        return value ? QStringLiteral("rich") : QStringLiteral("plain");
    }
    void setIsDocumentRichText(bool value, const QString &type, const QUrl &) override
    {
        const bool old = rich;
        // The old value is captured as the undo step before the change, so undo calls this method
        // again with it and registers the redo in turn. The URL is not used.
        undoManager()->prepareWithInvocationTarget(this, [this, old] {
            setIsDocumentRichText(old, nativeFileTypeForRichText(old), QUrl());
        });
        rich = value;
        setFileType(type);
    }
};

// A document window over a small outline, its tabs driven by stand-in
// controllers:
//   A (a hidden note) with A1 and A2 (collapsed), B, C with C1 (expanded)
class ActionsTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        QNNodeRef root = doc.ds->rootItem();
        // Titles must be unique, since item() answers the first match it finds.
        for (const char *title : {"A", "B", "C"})
            root->addChild(makeItem(title));
        item("A")->addChild(makeItem("A1"));
        item("A")->addChild(makeItem("A2"));
        item("A")->setDataForKey(QStringLiteral("a note"), QStringLiteral("note"));
        item("A")->setDataForKey(false, QStringLiteral("showNote"));
        item("C")->addChild(makeItem("C1"));
        item("C")->setIsExpanded(true);
        controller = openWindow(doc);
        doc.window = controller;
        controller->window()->show();
        // The tree view, as a new document shows it.
        controller->showTreeViewWithUndo(false);
        controller->setIsAcceptFirstViewSelectionAfterDidLoad(false);
        // Clears undo so that setup steps such as the view switch do not count in the tests' undo
        // expectations.
        undo()->removeAllActions();
    }
    void TearDown() override
    {
        if (undo())
            undo()->removeAllActions();
        WindowTest::TearDown();
    }

    // Searches depth-first in pre-order: each child is tested before its descendants. For "C1" the
    // order is A, A1, A2, B, C, C1. An empty ref is answered when no title matches.
    QNNodeRef item(const QString &title, QNNodeRef from = {}) const
    {
        if (!from)
            from = doc.ds->rootItem();
        for (const QNNodeRef &child : from->children()) {
            if (StandInOutlineController::titleOf(child) == title)
                return child;
            if (QNNodeRef found = item(title, child))
                return found;
        }
        return {};
    }
    platform::UndoManager *undo() { return doc.undoManager(); }
    StandInOutlineController *main() const { return StandInControllers::of(controller->mainViewController()); }
    void select(const QStringList &titles)
    {
        QNNodeList items;
        for (const QString &title : titles)
            items.push_back(item(title));
        main()->selectItems(items);
    }
    QString selection() const { return StandInOutlineController::titlesOf(controller->selectedItems()); }
    bool send(const QString &action, const Sender &sender = Sender())
    {
        // A default Sender acts as a command from a menu. Passing main() makes the command come
        // from the view, which the add and delete tests show some commands treat differently.
        return controller->tryToPerform(action, sender);
    }
    // Starts a title (or note) edit of the selected item, as a click would.
    void editSelected(bool note = false, Range range = Range(0, 0))
    {
        // Builds the request a click would make: the item, whether its note is edited, and the
        // caret range, which defaults to (0, 0).
        QVariantMap info{{QStringLiteral("item"), QVariant::fromValue(controller->selectedItem())},
                         {QStringLiteral("isNote"), note},
                         {QStringLiteral("selection"), QVariant::fromValue(range)}};
        main()->editItemWithInfo(info);
    }
    // The end of the event turn: the undo group closes, delayed messages run.
    void endTurn()
    {
        // Closing the undo group first makes action names and counts final. flush then runs queued
        // messages, such as the delayed edit request.
        undo()->endOfEventTurn();
        flush();
    }

    // The outline in one line: title ("_" for none), + expanded, o outline
    // style, * shown note, ~ hidden note, #label, !check box shown flag,
    // children in brackets.
    static QString describe(const QNNodeRef &node)
    {
        // For the fixture this gives "A~(A1,A2),B,C+(C1)". A has a note whose showNote is false,
        // so it gets "~". C is expanded, so it gets "+". Children appear in parentheses. A note
        // with no showNote value counts as shown. Marks always come in the order +, o, note,
        // label, check flag, which is why rows expect "A+o~".
        QStringList parts;
        for (const QNNodeRef &child : node->children()) {
            QString text = StandInOutlineController::titleOf(child);
            if (text.isEmpty())
                text = QStringLiteral("_");
            if (child->isExpanded())
                text += u'+';
            if (child->isExpandWithOutlineStyle())
                text += u'o';
            if (child->dataForKey(QStringLiteral("note")).isValid()) {
                const QVariant shown = child->dataForKey(QStringLiteral("showNote"));
                text += !shown.isValid() || shown.toBool() ? u'*' : u'~';
            }
            if (child->dataForKey(QStringLiteral("label")).isValid())
                text += u'#' + QString::number(child->dataForKey(QStringLiteral("label")).toInt());
            // The stored value is printed as text, for example "B!false" after
            // toggleShowCheckState:.
            if (child->dataForKey(QStringLiteral("showCheckState")).isValid())
                text += QStringLiteral("!") + child->dataForKey(QStringLiteral("showCheckState")).toString();
            if (child->countChildren() > 0)
                text += u'(' + describe(child) + u')';
            parts << text;
        }
        return parts.join(u',');
    }
    QString outline() const { return describe(doc.ds->rootItem()); }

    StandInControllers standIns;
    ActionsDocument doc;
    QPointer<WLWindowController> controller;
    // ScopedBeep installs this recorder for the fixture's life, so each beep is counted in beeps.
    platform::ui::RecordingBeep beeps;
    platform::ui::ScopedBeep beepInstall{beeps};
};

// One row of the action table, run from the fixture's outline.
struct ActionRow {
    QString action;
    QStringList selected;
    bool editTitle;        // a title edit is running when the command comes
    QString after;         // the outline afterwards
    QString reload;        // the first reload the main view was asked for
    QString selectionAfter;
    QString editAfter;     // the edit started once the turn ends; "" none
    QString name;
    // Whether the undo step is marked discardable. In the table this holds for view changes such
    // as expand, collapse, showAllItems: and showNote:.
    bool discardable;
};

} // namespace

TEST_F(ActionsTest, EveryRowChangesReloadsReselectsEditsAndNamesAndUndoesAndRedoes)
{
    const QString before = outline();
    ASSERT_EQ(before, "A~(A1,A2),B,C+(C1)");
    const std::vector<ActionRow> rows = {
        {"addItem:", {"B"}, false, "A~(A1,A2),B,_,C+(C1)", "items:B,", "", "", WLUIString::add(), false},
        {"addItem:", {}, false, "A~(A1,A2),B,C+(C1),_", "items:", "", "", WLUIString::add(), false},
        {"addAndInsertItem:", {"B"}, false, "A~(A1,A2),_,B,C+(C1)", "items:B,", "", "", WLUIString::insertAndAddItem(), false},
        {"addSiblingOfParent:", {"C1"}, false, "A~(A1,A2),B,C+(C1),_", "items:C1,", "", "", WLUIString::addSiblingOfParent(), false},
        {"addChild:", {"B"}, false, "A~(A1,A2),B+(_),C+(C1)", "children:B", "", "", WLUIString::addChild(), false},
        {"addChildByOutlineStyle:", {"B"}, false, "A~(A1,A2),B+o(_),C+(C1)", "children:B", "", "", WLUIString::addChildByOutlineStyle(), false},
        {"delete:", {"B"}, true, "A~(A1,A2),C+(C1)", "hidden:B", "A", "", WLUIString::delete_(), false},
        {"indentItem:", {"B"}, true, "A+~(A1,A2,B),C+(C1)", "children:A", "", "B", WLUIString::indent(), false},
        {"outdentItem:", {"C1"}, true, "A~(A1,A2),B,C,C1", "children:C1", "C1", "C1", WLUIString::outdent(), false},
        {"moveUpItem:", {"B"}, true, "B,A~(A1,A2),C+(C1)", "children:B", "B", "B", WLUIString::moveUp(), false},
        {"moveDownItem:", {"B"}, true, "A~(A1,A2),C+(C1),B", "children:B", "B", "B", WLUIString::moveDown(), false},
        {"expandItem:", {"A"}, true, "A+~(A1,A2),B,C+(C1)", "children:A", "A", "A", WLUIString::expand(), true},
        {"collapseItem:", {"C"}, true, "A~(A1,A2),B,C(C1)", "items:C", "C", "C", WLUIString::collapse(), true},
        {"expandItemWithOutlineStyle:", {"A"}, true, "A+o~(A1,A2),B,C+(C1)", "children:A", "A", "A", WLUIString::expandByOutline(), true},
        {"collapseParent:", {"C1"}, true, "A~(A1,A2),B,C(C1)", "data", "C", "", WLUIString::collapseParent(), false},
        {"showAllDescendants:", {"A"}, true, "A+~(A1,A2),B,C+(C1)", "children:A", "A", "A", WLUIString::showAllDescendants(), true},
        {"collaspeAllDescendants:", {"C"}, true, "A~(A1,A2),B,C(C1)", "children:C", "C", "C", WLUIString::collapseAllDescendants(), true},
        {"showAllItems:", {"B"}, true, "A+~(A1,A2),B,C+(C1)", "data", "B", "B", WLUIString::showAllItems(), true},
        {"collapseAllItems:", {"C1"}, false, "A~(A1,A2),B,C(C1)", "data", "C", "", WLUIString::collapseAllItems(), true},
        {"showNote:", {"A"}, true, "A*(A1,A2),B,C+(C1)", "items:A", "A", "A", WLUIString::showNote(), true},
        {"toggleShowCheckState:", {"B"}, true, "A~(A1,A2),B!false,C+(C1)", "items:B", "B", "B", WLUIString::toggleShowCheckState(), false},
    };
    // Each row sets check boxes, the selection and an optional title edit, then sends one command.
    // The first "addItem:" row traces it: with B selected, an empty item "_" goes in after B, and
    // the first reload is "items:B,".
    for (const ActionRow &row : rows) {
        SCOPED_TRACE(row.action.toStdString() + " on " + row.selected.join(u',').toStdString());
        // Every row starts from the same outline and a fresh view.
        ASSERT_EQ(outline(), before);
        // Check boxes are turned on so that toggleShowCheckState: is available, and turned off
        // again at the end of the row.
        doc.ds->setIsShowCheckBox(true);
        select(row.selected);
        if (row.editTitle)
            editSelected();
        main()->reloads.clear();
        main()->edits.clear();
        // Captured so that each row can expect exactly one new bracket and two new hooks.
        const int bracketsBefore = doc.bracketsBegun;
        const int hooksBefore = doc.hooks;

        EXPECT_TRUE(send(row.action));
        EXPECT_EQ(outline(), row.after);
        ASSERT_FALSE(main()->reloads.isEmpty());
        EXPECT_EQ(main()->reloads.first(), row.reload);
        if (!row.selectionAfter.isEmpty()) {
            EXPECT_EQ(selection(), row.selectionAfter);
        }
        EXPECT_EQ(doc.bracketsBegun, bracketsBefore + 1) << "the edit ends inside the action bracket";
        EXPECT_EQ(doc.actionObject, nullptr);
        EXPECT_EQ(doc.hooks, hooksBefore + 2) << "the hook surrounds the change";
        endTurn();
        EXPECT_EQ(main()->edits.join(u';'), row.editAfter);
        EXPECT_EQ(undo()->undoActionName(), row.name);
        EXPECT_EQ(undo()->undoActionIsDiscardable(), row.discardable);

        main()->edits.clear();
        // Undo must restore the starting outline, and redo must restore row.after under the same
        // name. The final undo leaves the next row the starting outline.
        undo()->undo();
        flush();
        EXPECT_EQ(outline(), before);
        undo()->redo();
        flush();
        EXPECT_EQ(outline(), row.after);
        EXPECT_EQ(undo()->undoActionName(), row.name);
        undo()->undo();
        flush();
        undo()->removeAllActions();
        // An edit left running is ended, so the next row does not begin inside it.
        if (QNNodeRef editing = main()->editedItem())
            controller->endEditingForMainView();
        doc.ds->setIsShowCheckBox(false);
    }
}

TEST_F(ActionsTest, AddsEditTheNewItemUnlessTheMainViewControllerSentThem)
{
    struct Case {
        QString action;
        bool fromView;
        bool edits;
    };
    // Per the table, a command sent by the view does not edit the new item, except addChild:.
    // addSiblingOfParent: is only sent from the view, and it edits.
    const Case cases[] = {
        {"addItem:", false, true},          {"addItem:", true, false},
        {"addAndInsertItem:", false, true}, {"addAndInsertItem:", true, false},
        {"addChild:", false, true},         {"addChild:", true, true},
        {"addChildByOutlineStyle:", false, true}, {"addChildByOutlineStyle:", true, false},
        {"addSiblingOfParent:", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action.toStdString() + (c.fromView ? " from the view" : " from a menu"));
        // addSiblingOfParent: needs an item with a parent, so C1 is selected; the other commands
        // use B.
        select({c.action == "addSiblingOfParent:" ? "C1" : "B"});
        main()->edits.clear();
        send(c.action, c.fromView ? Sender(static_cast<platform::ui::Responder *>(main())) : Sender());
        // The new, untitled item becomes the selection, which is why its title reads as empty.
        const QNNodeRef added = controller->selectedItem();
        ASSERT_TRUE(added);
        EXPECT_EQ(StandInOutlineController::titleOf(added), "");
        endTurn();
        EXPECT_EQ(main()->edits.size(), c.edits ? 1 : 0);
        controller->endEditingForMainView();
        undo()->undo();
        flush();
        undo()->removeAllActions();
    }
}

TEST_F(ActionsTest, DeletingReselectsByTheViewsLayout)
{
    // Tree view: C's child shows in the next column; list view: one column.
    struct Case {
        QString name;
        // 1 is the tree view and 0 the list view, as the case names and the selectedView assertion
        // pair them.
        quint64 view;
        QStringList build;     // children added under C
        QString deleted;
        QString selectedAfter; // "" nothing
    };
    const Case cases[] = {
        {"tree: the only child in the next column selects the parent", 1, {}, "C1", "C"},
        {"tree: the first of several selects the new first child", 1, {"C2", "C3"}, "C1", "C2"},
        {"tree: a later child selects the one above it", 1, {"C2", "C3"}, "C3", "C2"},
        {"tree: a child of the tab's root selects the item above", 1, {}, "B", "A"},
        {"list: the item above", 0, {"C2"}, "C2", "C1"},
        {"list: the first item selects nothing", 0, {}, "A", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Children added for a case are removed at its end, so each case starts from the fixture's
        // shape.
        for (const QString &title : c.build)
            item("C")->addChild(makeItem(title));
        controller->setIsAcceptFirstViewSelectionAfterDidLoad(false);
        if (c.view == 0)
            controller->showListViewWithUndo(false);
        else
            controller->showTreeViewWithUndo(false);
        ASSERT_EQ(controller->selectedView(), c.view);
        select({c.deleted});
        send("delete:");
        EXPECT_EQ(selection(), c.selectedAfter);
        EXPECT_FALSE(item(c.deleted));
        undo()->undo();
        flush();
        undo()->removeAllActions();
        for (const QString &title : c.build)
            item("C")->removeChild(item(title));
    }
}

TEST_F(ActionsTest, DeletingTheOnlyChildOfTheTabsRootNeverSelectsTheRoot)
{
    // A tab rooted in B, whose only child shows in the tab's first column:
    // the root has no cell there, so nothing above it is selected instead.
    item("B")->addChild(makeItem("B1"));
    send("showTreeView:");
    select({"B"});
    send("openItemInSeparateWidget:");
    // B is now the current tab's root, so B1 sits in that tab's first column.
    ASSERT_EQ(controller->rootItem(), item("B"));
    select({"B1"});
    send("delete:");
    EXPECT_EQ(item("B")->countChildren(), 0u);
    EXPECT_EQ(selection(), "");
}

TEST_F(ActionsTest, DeleteIsRefusedWhileDeletingEmptyItemsUnlessTheViewSentItAndBeepsWithoutSelection)
{
    // With nothing selected, delete: only beeps.
    select({});
    send("delete:");
    EXPECT_EQ(beeps.count(), 1);

    select({"B"});
    // While the view reports deletingEmptyItems, a delete: with no sender changes nothing, but one
    // sent by the view itself still deletes B.
    main()->deletingEmptyItems = true;
    send("delete:");
    EXPECT_TRUE(item("B"));
    send("delete:", Sender(static_cast<platform::ui::Responder *>(main())));
    EXPECT_FALSE(item("B"));
}

TEST_F(ActionsTest, DeletingTheRootOfAnotherTabClosesThatTab)
{
    // A is opened in a second tab and then deleted from the first one. The document's
    // willDeleteItem closes the tab rooted at A, leaving one tab, and B, now the first item, is
    // selected.
    select({"A"});
    send("openItemInSeparateWidget:");
    ASSERT_EQ(controller->numberOfWidgets(), 2);
    controller->selectWidgetAtIndex(0);
    select({"A"});
    send("delete:");
    EXPECT_EQ(controller->numberOfWidgets(), 1);
    EXPECT_EQ(controller->rootItem(), doc.ds->rootItem());
    EXPECT_EQ(outline(), "B,C+(C1)");
    EXPECT_EQ(selection(), "B");
}

TEST_F(ActionsTest, SplitAndMergeUseTheEditorsRangeAndEditWhereTheTitlesMeet)
{
    item("B")->setDataForKey(QStringLiteral("abcdef"), QStringLiteral("title"));
    select({"abcdef"});
    // Range(2, 2) selects "cd" in "abcdef". The split drops the selected text and keeps "ab" and
    // "ef", and the edit restarts at 0 in "ef".
    editSelected(false, Range(2, 2));
    send("split:");
    EXPECT_EQ(outline(), "A~(A1,A2),ab,ef,C+(C1)");
    EXPECT_EQ(selection(), "ef");
    endTurn();
    ASSERT_TRUE(controller->currentEditorOfMainView());
    EXPECT_EQ(controller->currentEditorOfMainView()->selectedRange(), Range(0, 0));
    EXPECT_EQ(undo()->undoActionName(), WLUIString::split());

    // Merging "ef" into "ab" with the caret at 0 puts it at 2.
    send("merge:");
    EXPECT_EQ(outline(), "A~(A1,A2),abef,C+(C1)");
    EXPECT_EQ(selection(), "abef");
    endTurn();
    ASSERT_TRUE(controller->currentEditorOfMainView());
    EXPECT_EQ(controller->currentEditorOfMainView()->selectedRange(), Range(2, 0));
    EXPECT_EQ(undo()->undoActionName(), WLUIString::merge());

    // Without a field editor as first responder both only beep.
    controller->endEditingForMainView();
    // Counted from here, because the earlier steps may have beeped too.
    const int before = beeps.count();
    send("split:");
    send("merge:");
    EXPECT_EQ(beeps.count(), before + 2);
}

TEST_F(ActionsTest, IndentTakesItemsOneByOneAndBeepsWhenNoneCan)
{
    // B and C go under A together: C is indentable with B taken before it.
    select({"B", "C"});
    send("indentItem:");
    EXPECT_EQ(outline(), "A+~(A1,A2,B,C+(C1))");
    EXPECT_EQ(selection(), "B,C");
    undo()->undo();
    flush();

    // A is the first of its siblings, so there is nothing above to go under: a beep, and the
    // outline is unchanged.
    select({"A"});
    send("indentItem:");
    EXPECT_EQ(beeps.count(), 1);
    EXPECT_EQ(outline(), "A~(A1,A2),B,C+(C1)");
}

TEST_F(ActionsTest, CollapseAllSelectsTopLevelAncestorsAndRestoresOnlyOneTopLevelEdit)
{
    item("C")->addChild(makeItem("C2"));
    item("C1")->addChild(makeItem("C11"));
    item("C1")->setIsExpanded(true);
    // C11 and C2 both lie under the top-level C, so the selection becomes C twice ("C,C"). With no
    // edit running, nothing is edited afterwards. In the second half the title edit on the
    // top-level B comes back once.
    select({"C11", "C2"});
    send("collapseAllItems:");
    EXPECT_EQ(selection(), "C,C");
    endTurn();
    EXPECT_TRUE(main()->edits.isEmpty());
    undo()->undo();
    flush();

    select({"B"});
    editSelected();
    main()->edits.clear();
    send("collapseAllItems:");
    endTurn();
    EXPECT_EQ(main()->edits, QStringList({"B"}));
}

TEST_F(ActionsTest, ViewSwitchUndoAndRedoRegisterNothingNew)
{
    controller->setIsAcceptFirstViewSelectionAfterDidLoad(false);
    select({"C1"});
    ASSERT_EQ(controller->selectedView(), 1u);
    // The switch keeps the selection, makes one discardable step, and moves between the stacks on
    // undo and redo without adding steps.
    send("showListView:");
    EXPECT_EQ(controller->selectedView(), 0u);
    EXPECT_EQ(selection(), "C1");
    endTurn();
    EXPECT_EQ(undo()->undoActionName(), WLUIString::listView());
    EXPECT_TRUE(undo()->undoActionIsDiscardable());
    EXPECT_EQ(undo()->undoCount(), 1u);

    undo()->undo();
    flush();
    EXPECT_EQ(controller->selectedView(), 1u);
    EXPECT_EQ(undo()->undoCount(), 0u);
    EXPECT_EQ(undo()->redoCount(), 1u);
    EXPECT_EQ(undo()->redoActionName(), WLUIString::listView());

    undo()->redo();
    flush();
    EXPECT_EQ(controller->selectedView(), 0u);
    EXPECT_EQ(undo()->undoCount(), 1u);
    EXPECT_EQ(undo()->redoCount(), 0u);
    EXPECT_EQ(undo()->undoActionName(), WLUIString::listView());

    // Showing the view already shown does nothing and registers nothing.
    send("showListView:");
    endTurn();
    EXPECT_EQ(undo()->undoCount(), 1u);
}

TEST_F(ActionsTest, DisplaySwitchesUndoByTheSameCommand)
{
    struct Case {
        QString action;
        // A member pointer lets one loop check either switch through doc.*flag.
        bool ActionsDocument::*flag;
        QString name;
    };
    const Case cases[] = {
        {"toggleShowCheckBox:", &ActionsDocument::checkBoxes, WLUIString::toggleShowCheckBox()},
        {"toggleShowNumbering:", &ActionsDocument::numbers, WLUIString::toggleShowNumbering()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action.toStdString());
        send(c.action);
        EXPECT_TRUE(doc.*c.flag);
        endTurn();
        EXPECT_EQ(undo()->undoActionName(), c.name);
        EXPECT_FALSE(undo()->undoActionIsDiscardable());
        undo()->undo();
        EXPECT_FALSE(doc.*c.flag);
        EXPECT_EQ(undo()->redoActionName(), c.name);
        undo()->redo();
        EXPECT_TRUE(doc.*c.flag);
        undo()->undo();
        undo()->removeAllActions();
    }
}

TEST_F(ActionsTest, GoingPlainAsksFirstAndCancelChangesNothing)
{
    // The presenter's answers are queued before each send. After Cancel, rich stays on, no undo
    // step exists and one alert is recorded with its buttons.
    platform::ui::ScriptedModalPresenter presenter;
    doc.rich = true;
    presenter.answerAlertWithButton(QStringLiteral("Cancel"));
    send("toggleRich:");
    EXPECT_TRUE(doc.rich);
    EXPECT_EQ(undo()->undoCount(), 0u);
    ASSERT_EQ(presenter.shown().size(), 1u);
    EXPECT_EQ(presenter.shown()[0].messageText, WLUIString::titleOfAlertConfirmingMakePlainText());
    EXPECT_EQ(presenter.shown()[0].buttons, QStringList({"OK", "Cancel"}));

    presenter.answerAlertWithButton(QStringLiteral("OK"));
    send("toggleRich:");
    EXPECT_FALSE(doc.rich);
    EXPECT_EQ(doc.fileType(), "plain");
    endTurn();
    EXPECT_EQ(undo()->undoActionName(), WLUIString::makePlainText());

    // Going rich asks nothing.
    send("toggleRich:");
    EXPECT_TRUE(doc.rich);
    // Still two alerts: going back to rich recorded no new one.
    EXPECT_EQ(presenter.shown().size(), 2u);
}

TEST_F(ActionsTest, NotesEditAndCollapseAndToggleAllKeepsATitleEditButNotANoteEdit)
{
    // editNote: on a hidden note shows it (named) and edits it.
    select({"A"});
    send("editNote:");
    EXPECT_EQ(outline(), "A*(A1,A2),B,C+(C1)");
    EXPECT_EQ(main()->edits, QStringList({"note:A"}));
    EXPECT_TRUE(main()->isEditingNote());
    EXPECT_EQ(undo()->undoActionName(), WLUIString::showNote());

    // editNote: again on the note being edited ends the edit and hides the note.
    main()->edits.clear();
    send("editNote:");
    EXPECT_FALSE(main()->editedItem());
    EXPECT_EQ(outline(), "A~(A1,A2),B,C+(C1)");
    endTurn();
    EXPECT_TRUE(main()->edits.isEmpty());
    EXPECT_EQ(undo()->undoActionName(), WLUIString::collapseNote());
    send("editNote:");
    ASSERT_TRUE(main()->isEditingNote());

    // toggleAllNotes: during that note edit ends it and does not start it again.
    main()->edits.clear();
    send("toggleAllNotes:");
    endTurn();
    EXPECT_TRUE(main()->edits.isEmpty());
    EXPECT_FALSE(main()->editedItem());

    // During a title edit the title edit comes back.
    select({"B"});
    editSelected();
    main()->edits.clear();
    send("toggleAllNotes:");
    endTurn();
    EXPECT_EQ(main()->edits, QStringList({"B"}));

    // editNote: on an item without a note adds an empty one without undo.
    controller->endEditingForMainView();
    // Captured to show that adding an empty note to B registers no undo step.
    const std::size_t undoCount = undo()->undoCount();
    send("editNote:");
    EXPECT_EQ(main()->edits.last(), "note:B");
    EXPECT_EQ(undo()->undoCount(), undoCount);
}

TEST_F(ActionsTest, ACommandWorksAfterAnExceptionInsideThePreviousOne)
{
    select({"B"});
    editSelected();
    // The title editor now throws when its edit ends, which happens inside addItem:. The bracket
    // must still close on unwind, so the next addItem: runs normally.
    main()->raiseOnEndEditing = true;
    EXPECT_THROW(send("addItem:"), std::runtime_error);
    EXPECT_EQ(doc.actionObject, nullptr) << "the bracket ends on unwind";

    select({"B"});
    send("addItem:");
    EXPECT_EQ(outline(), "A~(A1,A2),B,_,C+(C1)");
}

TEST_F(ActionsTest, TheDelayedEditingRequestKeepsTheNewestAndSkipsItemsThatLeft)
{
    // A newer request replaces the pending one.
    controller->editItemNoteSelection(item("A"), false, Range(0, 0));
    controller->editItemNoteSelection(item("B"), false, Range(1, 0));
    EXPECT_EQ(controller->lastInfoForEditItemNoteSelection().value("item").value<QNNodeRef>(), item("B"));
    flush();
    EXPECT_EQ(main()->edits, QStringList({"B"}));
    EXPECT_TRUE(controller->lastInfoForEditItemNoteSelection().isEmpty());
    controller->endEditingForMainView();

    // An add undone in the same turn: the new item is gone when the request fires.
    select({"B"});
    send("addItem:");
    // Closing the add's group lets undo remove the new item before flush fires the pending edit
    // request.
    undo()->endOfEventTurn();
    undo()->undo();
    main()->edits.clear();
    flush();
    EXPECT_TRUE(main()->edits.isEmpty());

    // An item hidden meanwhile is not edited either.
    controller->editItemNoteSelection(item("C1"), false, Range(0, 0));
    // Collapsing C hides C1 before the request fires.
    doc.ds->collapseItems({item("C")});
    flush();
    EXPECT_TRUE(main()->edits.isEmpty());

    // A note request for an item without a note gets an empty note first.
    controller->editItemNoteSelection(item("B"), true, Range(0, 0));
    flush();
    EXPECT_EQ(main()->edits, QStringList({"note:B"}));
    // A valid noteByItem shows that the empty note was stored before the edit.
    EXPECT_TRUE(doc.ds->noteByItem(item("B")).isValid());
}

TEST_F(ActionsTest, ShowItemAndShowNoteByItemMakeOneItemVisible)
{
    // With C collapsed, showing C1 expands C and leaves the selection on B. Asking again for a
    // visible item adds no step, so the count stays at 1.
    item("C")->setIsExpanded(false);
    select({"B"});
    controller->showItem(item("C1"));
    EXPECT_EQ(outline(), "A~(A1,A2),B,C+(C1)");
    EXPECT_EQ(selection(), "B");
    endTurn();
    EXPECT_EQ(undo()->undoActionName(), WLUIString::expand());
    // A shown item changes nothing.
    controller->showItem(item("C1"));
    endTurn();
    EXPECT_EQ(undo()->undoCount(), 1u);

    controller->showNoteByItem(item("A"));
    EXPECT_EQ(outline(), "A*(A1,A2),B,C+(C1)");
    EXPECT_EQ(selection(), "B");
    endTurn();
    EXPECT_EQ(undo()->undoActionName(), WLUIString::showNote());
}

TEST_F(ActionsTest, LabelsAndCheckStatesKeepTheSelectionUnset)
{
    select({"A", "B"});
    QAction label;
    platform::ui::setItemTag(&label, 603);
    send("setLabel:", Sender(&label));
    // The label comes from the sender's item tag. Both selected items get the same label.
    EXPECT_EQ(outline(), "A~#2(A1,A2),B#2,C+(C1)");
    endTurn();
    EXPECT_EQ(undo()->undoActionName(), WLUIString::label());

    // Unavailable: checks need the document's check boxes.
    send("toggleCheckState:");
    // The count stays at 1, so the unavailable command registered nothing.
    EXPECT_EQ(undo()->undoCount(), 1u);
}

TEST_F(ActionsTest, IndentingPastAnItemOpenInATabNeedsThatItemTakenToo)
{
    // B is open in a tab: C alone cannot go under it, C with B taken first can.
    select({"B"});
    send("openItemInSeparateWidget:");
    controller->selectWidgetAtIndex(0);
    // Opening B as a leaf gave it an empty child, hence "B(_)". Undo is cleared so only the
    // indents below count.
    undo()->removeAllActions();
    select({"C"});
    send("indentItem:");
    EXPECT_EQ(beeps.count(), 1);
    EXPECT_EQ(outline(), "A~(A1,A2),B(_),C+(C1)");

    select({"B", "C"});
    send("indentItem:");
    EXPECT_EQ(outline(), "A+~(A1,A2,B(_),C+(C1))");
    EXPECT_EQ(selection(), "B,C");
}

TEST_F(ActionsTest, ToggleNoteWithSeveralItemsFollowsTheFirstItemWithANote)
{
    item("C")->setDataForKey(QStringLiteral("c note"), QStringLiteral("note"));
    // B has no note; A's hidden note decides: show the notes.
    select({"B", "A", "C"});
    send("toggleNote:");
    EXPECT_EQ(outline(), "A*(A1,A2),B,C+*(C1)");
    endTurn();
    EXPECT_EQ(undo()->undoActionName(), WLUIString::showNote());
    // Now A's note is shown: collapse the notes.
    send("toggleNote:");
    EXPECT_EQ(outline(), "A~(A1,A2),B,C+~(C1)");
    endTurn();
    EXPECT_EQ(undo()->undoActionName(), WLUIString::collapseNote());
    // Nothing with a note: a beep and no change.
    select({"B", "C1"});
    send("toggleNote:");
    EXPECT_EQ(beeps.count(), 1);
}

TEST_F(ActionsTest, AddingAnItemInATabLeavesTheCurrentTabSelectedAndEditsTheNewItem)
{
    select({"B"});
    send("addItemAndOpenInATab:");
    ASSERT_EQ(controller->numberOfWidgets(), 2);
    EXPECT_EQ(controller->selectedWidgetIndex(), 0u);
    EXPECT_EQ(outline(), "A~(A1,A2),B,_(_),C+(C1)");
    // B's parent is the root, whose children are now A, B and the new item, so index 2 is the
    // added item.
    const QNNodeRef added = item("B")->parent()->childAtIndex(2);
    EXPECT_EQ(controller->selectedItem(), added);
    EXPECT_EQ(controller->widgetControllers().at(1)->rootItem(), added);
    endTurn();
    // The edit of the untitled new item is recorded as an empty string.
    EXPECT_EQ(main()->edits, QStringList({""}));
    EXPECT_EQ(undo()->undoActionName(), WLUIString::addItemAndOpenInATab());

    // Opening an item that has a tab already only selects that tab.
    controller->endEditingForMainView();
    const std::size_t undos = undo()->undoCount();
    // Selects the new item by its empty title. That item already has a tab, so only the selection
    // moves, to the second tab.
    select({""});
    send("openItemInSeparateWidget:");
    EXPECT_EQ(controller->selectedWidgetIndex(), 1u);
    EXPECT_EQ(controller->numberOfWidgets(), 2);
    endTurn();
    EXPECT_EQ(undo()->undoCount(), undos);
}

TEST_F(ActionsTest, OpeningALeafInATabGivesItAChildToEdit)
{
    select({"B"});
    send("openItemInSeparateWidget:");
    ASSERT_EQ(controller->numberOfWidgets(), 2);
    EXPECT_EQ(controller->rootItem(), item("B"));
    EXPECT_EQ(outline(), "A~(A1,A2),B(_),C+(C1)");
    // selection() reads "" even though one item is selected: the new untitled child of B, which is
    // edited when the turn ends.
    EXPECT_EQ(selection(), "");
    ASSERT_EQ(controller->selectedItems().size(), 1u);
    endTurn();
    EXPECT_EQ(main()->edits, QStringList({""}));
}
