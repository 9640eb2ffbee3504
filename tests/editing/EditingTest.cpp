/*
 * Tests the tree view controller's in-place editing and the behaviour around it. It covers placing
 * the caret and selection when an edit starts, saving typed titles when the document saves,
 * editing notes, walking items in visible order, context menus, spell checking of displayed cells,
 * the delete-key mode for empty items, and the batch row selection check. Each test builds an
 * OutlineFixture from outline notation and drives the controller directly or through notifications
 * and the manual run loop. It then reads the result back from the field editor, the items or the
 * view.
 */
#include "ControllerTestSupport.h"

#include "editing/SpellChecker.h"
#include "editing/WLSpellCheckManager.h"
#include "outlineview/QNTreeCell.h"
#include "platform/core/NotificationCenter.h"

#include <QMenu>

#include <gtest/gtest.h>

using namespace edittest;
using platform::Range;

namespace {

QString titleOf(const QNNodeRef &item)
{
    return item ? item->dataForKey(QStringLiteral("title")).toString() : QStringLiteral("<none>");
}

// The title "first line\nsecond" has 17 characters. In mode 0 the location counts from the start,
// and past the end or NotFound gives 0. In mode 1 it counts back from the end: 4 gives 17 - 4 =
// 13. In mode 2 it counts from the last line, which starts at 11: 3 gives 14. Past the end gives
// 17 in modes 1 and 2, and an unknown mode gives 0.
TEST(InPlaceEditing, CaretModesPlaceTheCaretFromTheStartTheEndOrTheLastLine)
{
    struct Case {
        std::uint64_t location;
        int mode;
        std::int64_t caret;
    } cases[] = {
        {3, 0, 3},   {99, 0, 0},  {std::uint64_t(platform::NotFound), 0, 0},
        {0, 1, 17},  {4, 1, 13},  {99, 1, 17}, // beyond the text: the end
        {3, 2, 14},  {0, 2, 11},  {99, 2, 17},
        {3, 7, 0},
    };
    for (const Case &c : cases) {
        OutlineFixture<> f(QStringLiteral("A,B"));
        f.doc["B"]->setDataForKey(QStringLiteral("first line\nsecond"), "title");
        f.view->reloadData();
        const auto [column, index] = f.cellOf("B");
        ASSERT_TRUE(f.controller->moveEditedCellToColumnIndexCursolLocationStart(column, index, c.location, c.mode));
        EXPECT_EQ(f.editor->selectedRange(), Range(c.caret, 0)) << c.location << " mode " << c.mode;
    }
    OutlineFixture<> f(QStringLiteral("A"));
    // There is no row 5 and no column -1, so both calls fail and no edit starts.
    EXPECT_FALSE(f.controller->moveEditedCellToColumnIndexCursolLocationStart(0, 5, 0, 0));
    EXPECT_FALSE(f.controller->moveEditedCellToColumnIndexCursolLocationStart(-1, 0, 0, 0));
    EXPECT_FALSE(f.isEditing());
}

// "Abcd" has 4 characters. A restored selection is kept only when it ends within them. {3, 2}
// would end at 5, and a NotFound length would overflow the end sum, so both fall back to {0, 0}.
TEST(InPlaceEditing, EditRequestsRestoreASelectionThatFits)
{
    struct Case {
        Range selection;
        Range expected;
    } cases[] = {
        {{1, 2}, {1, 2}},
        {{4, 0}, {4, 0}},
        {{3, 2}, {0, 0}},                        // ends beyond the text
        {{2, platform::NotFound}, {0, 0}},       // would overflow
        {{platform::NotFound, 1}, {0, 0}},
    };
    for (const Case &c : cases) {
        OutlineFixture<> f(QStringLiteral("Abcd"));
        f.controller->editItemWithInfo({{"item", QVariant::fromValue(f.doc["Abcd"])},
                                        {"selection", QVariant::fromValue(c.selection)}});
        ASSERT_TRUE(f.isEditing());
        EXPECT_EQ(f.editor->selectedRange(), c.expected) << c.selection.location << "," << c.selection.length;
    }
}

TEST(InPlaceEditing, SavingStoresTheTypedTitleAndKeepsEditing)
{
    OutlineFixture<> f(QStringLiteral("A,B"));
    const auto [column, index] = f.cellOf("B");
    // "ee" is typed at position 1 of "B", giving "Bee" with the caret at 3.
    f.controller->editItemAtColumnIndex(column, index);
    ASSERT_TRUE(f.isEditing());
    f.editor->setSelectedRange(Range(1, 0));
    f.editor->insertText(QStringLiteral("ee"));
    // The will-save notification stores the edited text into the item, yet the edit and its caret
    // stay in place.
    platform::NotificationCenter::defaultCenter().post(QNTreeViewController::documentWillSaveNotification(),
                                                       &f.document);
    EXPECT_EQ(titleOf(f.doc["B"]), "Bee");
    EXPECT_TRUE(f.isEditing());
    EXPECT_EQ(f.editor->selectedRange(), Range(3, 0));
    EXPECT_TRUE(f.controller->isTextInEditingByItem(f.doc["B"]));
}

TEST(InPlaceEditing, NotesAreEditedAndCommittedAndDroppedWithTheirItem)
{
    OutlineFixture<> f(QStringLiteral("A,B"));
    f.doc["B"]->setDataForKey(QStringLiteral("old note"), "note");
    f.view->reloadData();
    f.controller->editNoteByItem(f.doc["B"]);
    ASSERT_EQ(f.controller->editedItemOfNote(), f.doc["B"]);
    EXPECT_TRUE(f.controller->isInTextEditing());
    EXPECT_EQ(f.editor->string(), "old note");
    // A note edit starts with the caret at the start of the note.
    EXPECT_EQ(f.editor->selectedRange(), Range(0, 0));
    f.editor->setSelectedRange(Range(0, 3));
    // "old" is replaced, so committing gives "new note".
    f.editor->insertText(QStringLiteral("new"));
    f.controller->endEditing();
    EXPECT_EQ(f.doc["B"]->dataForKey("note").toString(), "new note");
    EXPECT_FALSE(f.controller->editedItemOfNote());
    EXPECT_FALSE(f.controller->isInTextEditing());

    // An item that leaves the outline while its note is edited takes the edit with it.
    f.controller->editNoteByItem(f.doc["B"]);
    ASSERT_TRUE(f.controller->editedItemOfNote());
    QNNodeRef gone = f.doc["B"];
    // The text typed after the item is removed is not committed: the note stays "new note".
    f.editor->insertText(QStringLiteral("lost "));
    gone->removeFromParent();
    // The item is also dropped from the fixture's name map so later lookups cannot reach it.
    f.doc.items.remove("B");
    f.controller->endEditing();
    EXPECT_EQ(gone->dataForKey("note").toString(), "new note");
    EXPECT_FALSE(f.controller->editedItemOfNote());
}

TEST(Walks, NextAndPreviousInVisibleOrder)
{
    // A expanded (B, C); C expanded tree-style (D); E flagged expanded but childless; F.
    OutlineFixture<> f(QStringLiteral("A+{B,C+{D}},E+,F"));
    struct Case {
        const char *item;
        const char *next;
        const char *previous;
    } cases[] = {
        {"A", "B", "<none>"}, {"B", "C", "A"}, {"C", "D", "B"}, {"D", "E", "C"},
        {"E", "F", "D"},      // childless but expanded: a leaf
        {"F", "<none>", "E"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(titleOf(f.controller->nextItemOnViewByItem(f.doc[c.item])), c.next) << c.item;
        EXPECT_EQ(titleOf(f.controller->prevItemOnViewByItem(f.doc[c.item])), c.previous) << c.item;
    }
    EXPECT_FALSE(f.controller->nextItemOnViewByItem(nullptr));
    EXPECT_FALSE(f.controller->canItemExpand(f.doc["E"]));
    EXPECT_FALSE(f.controller->canItemCollapse(f.doc["F"]));
    EXPECT_TRUE(f.controller->canItemCollapse(f.doc["A"]));
    EXPECT_TRUE(f.controller->canItemExpandByOutlineStyle(f.doc["A"]));
    // A is already expanded, so a plain expand is refused.
    EXPECT_FALSE(f.controller->canItemExpand(f.doc["A"]));

    // In a tab whose root is A, the walks stop at A's subtree.
    f.controller->setRootItem(f.doc["A"]);
    f.view->reloadData();
    EXPECT_FALSE(f.controller->nextItemOnViewByItem(f.doc["D"]));
    EXPECT_FALSE(f.controller->prevItemOnViewByItem(f.doc["B"]));
    EXPECT_TRUE(f.controller->isRootItem(f.doc["A"]));
    EXPECT_EQ(f.controller->titleStringValueByRootItem(), "A");
}

TEST(Walks, ContextMenuOnlyOverACell)
{
    OutlineFixture<> f(QStringLiteral("A,B"));
    f.windowController.menuTitle = QStringLiteral("Labels");
    const auto [column, index] = f.cellOf("B");
    const QRectF cell = f.view->frameOfCellAtColumnIndex(column, index);
    auto menuAt = [&](QPointF point) {
        const Event event = Event::mouseEvent(platform::EventType::RightMouseDown,
                                              f.view->mapTo(f.top.get(), f.view->convertPointToWidget(point)));
        Event located = event;
        located.setWindowWidget(f.top.get());
        // The event carries the window widget so the controller can place the point in the view.
        return f.controller->treeViewMenuForEvent(f.view, located);
    };
    const QMenu *menu = menuAt(cell.center());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), "Labels");
    // The menu comes from the window controller's label menu source and is given to the view as
    // its parent.
    EXPECT_EQ(menu->parent(), f.view) << "the view holds the menu made for it";
    // A point outside any cell gives no menu.
    EXPECT_EQ(menuAt(QPointF(cell.center().x(), 590)), nullptr);
}

TEST(CellDisplay, SpellingResultsAreCachedAndLimitedOnScreen)
{
    // Without a hunspell dictionary nothing can be checked, so the test is skipped.
    if (!WLSpellCheckManager::spellCheckManager().spellChecker().hasDictionary())
        GTEST_SKIP() << "no hunspell dictionary installed";
    OutlineFixture<> f(QStringLiteral("wrld"));
    auto &manager = WLSpellCheckManager::spellCheckManager();
    const auto tag = manager.spellDocumentTagForDocument(&f.document);
    manager.setBoolAttributeValueForKeyWithSpellDocumentTag(true, "isContinuousSpellCheckingEnabled", tag);
    auto display = [&](const QString &title) {
        QNTreeCell cell;
        cell.setObjectValue(title);
        f.controller->willDisplayCellForTableColumnIndex(f.view, &cell, f.view->tableColumnAtIndex(0), 0);
        // -1 stands for a cell given no results at all, which is kept apart from an empty result
        // list.
        return cell.textCheckingResults() ? cell.textCheckingResults()->size() : -1;
    };
    EXPECT_EQ(display("wrld"), 1);
    // Only the first 64 Ki characters are checked on screen.
    EXPECT_EQ(display(QString(QStringLiteral("all ")).repeated(20000) + QStringLiteral("wrld")), 0);
    manager.setBoolAttributeValueForKeyWithSpellDocumentTag(false, "isContinuousSpellCheckingEnabled", tag);
    // With continuous checking off, the cell gets an empty result list rather than none.
    EXPECT_EQ(display("wrld"), 0);
    manager.closeSpellDocumentWithTag(tag);
}

TEST(DeletingMode, EndsWhenTheWindowIsNoLongerKey)
{
    OutlineFixture<> f(QStringLiteral("A,B"));
    // This setting lets Delete in an empty title remove the item.
    f.settings.set("removeItemInEditingByDeleteKey", true);
    f.doc["B"]->setDataForKey(QString(), "title");
    f.view->reloadData();
    const auto [column, index] = f.cellOf("B");
    f.controller->editItemAtColumnIndex(column, index);
    // Delete in the empty title of B is sent to the window controller as "delete:" and starts the
    // deleting mode.
    ASSERT_TRUE(f.controller->textViewDoCommandBySelector(f.view, f.editor, "deleteBackward:"));
    EXPECT_EQ(f.windowController.actions, QStringList{"delete:"});
    ASSERT_TRUE(f.controller->isInDeletingEmptyItems());
    f.controller->editSelectedItemWhileDeletingEmptyItemsByDeleteKey();
    f.controller->editSelectedItemWhileDeletingEmptyItemsByDeleteKey();
    // Each call reschedules the same re-edit, so only one is ever pending.
    EXPECT_EQ(f.runLoop.pendingCount(), 1u); // each Delete reschedules the one re-edit
    // The window losing key status ends the mode and cancels the pending re-edit.
    platform::NotificationCenter::defaultCenter().post(platform::ui::WindowDidResignKeyNotification, f.window);
    EXPECT_FALSE(f.controller->isInDeletingEmptyItems());
    EXPECT_EQ(f.runLoop.pendingCount(), 0u);
}

} // namespace

// Selectable rows asked for as a set must match the rows allowed one by one. The sets cover empty,
// in-range, past-the-end and very large indexes, in the column of a top-level item and in a child
// column.
TEST(CellSelection, AStepAllowsExactlyTheRowsAllowedOneByOne)
{
    // Tree layout: the second column holds the children of A and of C.
    OutlineFixture<> f(QStringLiteral("A+{A1,A2,A3},B,C+{C1}"));
    for (const char *name : {"B", "A2"}) {
        f.controller->selectItems({f.doc[name]});
        const std::int64_t column = f.view->selectedColumn();
        ASSERT_GE(column, 0) << name;
        const std::int64_t count = f.view->numberOfIndexesInColumn(column);
        const platform::IndexSet sets[] = {
            {},
            {0},
            platform::IndexSet::indexSetWithIndexesInRange(platform::Range(0, count)),
            platform::IndexSet::indexSetWithIndexesInRange(platform::Range(0, count + 10)),
            {count},
            {1, count - 1, count + 3, 1000000},
        };
        for (const platform::IndexSet &indexes : sets) {
            platform::IndexSet oneByOne;
            // Each index is checked on its own with shouldSelectRow to build the expected set.
            for (const std::int64_t i : indexes)
                if (f.controller->shouldSelectRow(f.view, i))
                    oneByOne.addIndex(i);
            EXPECT_EQ(f.controller->selectableRowsOfIndexes(f.view, indexes), oneByOne)
                << name << ": " << indexes.count() << " indexes, " << count << " cells";
        }
    }
}
