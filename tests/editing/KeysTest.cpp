/*
 * Tests how the outline controller turns text-editor commands and raw key events into
 * window-controller actions, selection moves, edits and mode flags, under five keyboard settings.
 * Each table-driven test builds a new Fixture per row, so pending run-loop tasks and controller
 * flags start clean. It then applies the row's settings, puts the view into the state the row
 * needs (editing a title, editing a note, or a plain selection) and drives a single command or
 * key. Results are read from the action names recorded by windowController, the selected cell's
 * name, the editor text and the controller's flags. Deferred work is seen only after the fake run
 * loop's due tasks are run.
 */
#include "ControllerTestSupport.h"

#include "editing/WLPointerHiding.h"

#include <gtest/gtest.h>

using namespace edittest;
using platform::Range;

namespace {

// The five keyboard settings, in the order of their keys.
struct Keyboard {
    // Every setting defaults to off, so a row's `{}` means all five are disabled and a designated
    // initializer switches on only the ones that row needs.
    bool carriageReturn = false;
    bool addChildOutlineStyle = false;
    bool indentByTab = false;
    bool removeByDelete = false;
    bool interItemMovement = false;
};

// Writes all five keys on every call, so any setting a row leaves out is stored as false rather
// than keeping whatever value the settings held before.
void apply(ScopedSettings &settings, const Keyboard &k)
{
    settings.set("carriageReturnByReturnKey", k.carriageReturn);
    settings.set("addChildOutlineStyleInHierarchyByReturnKey", k.addChildOutlineStyle);
    settings.set("indentByTabKey", k.indentByTab);
    settings.set("removeItemInEditingByDeleteKey", k.removeByDelete);
    settings.set("interitemMovementInEditingByArrowKey", k.interItemMovement);
}

// A: expanded with children B and C; D outline-style with E; F empty; G has a note.
const QString Outline = QStringLiteral("A+{B,C},D*{E},F,G");

// Builds the outline from its text; only the default outline is then adjusted, so that F is truly
// empty and G is empty apart from its note.
struct Fixture : OutlineFixture<> {
    explicit Fixture(const QString &outline = Outline) : OutlineFixture<>(outline)
    {
        // Custom outlines such as "X,E1,E2,E3,Y" need not contain F or G, so the lookups below
        // apply only to the default one.
        if (outline != Outline)
            return;
        // F, with no title and no note, is the item that delete-in-empty-item may remove; G keeps
        // its note so the table can check that a note protects an empty item.
        doc["F"]->setDataForKey(QString(), "title");
        doc["G"]->setDataForKey(QString(), "title");
        doc["G"]->setDataForKey(QStringLiteral("a note"), "note");
        // The data changed after the view was loaded, so it has to reload before any cell is
        // edited or selected.
        view->reloadData();
    }
    // Opens the title editor on the named cell and collapses the selection to a caret at the given
    // offset; on a one-letter title such as "A", an offset of 1 is the end of the text. If no
    // editor appears, ASSERT_NE returns from this helper only, and the calling test goes on.
    void edit(const char *name, std::int64_t caret = 0)
    {
        const auto [column, index] = cellOf(name);
        controller->editItemAtColumnIndex(column, index);
        ASSERT_NE(view->currentEditor(), nullptr) << name;
        editor->setSelectedRange(Range(caret, 0));
    }
    // Installs a synthetic key-down as the current event, so the controller can read its modifiers
    // (Shift, for example) while it handles the selector. The key A only carries those modifiers.
    // The return value tells whether the controller took the command; false leaves it to the
    // editor.
    bool command(const QString &selector, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const Event current = keyEvent(true, Qt::Key_A, "a", modifiers, top.get());
        platform::ui::CurrentEventScope scope(current);
        return controller->textViewDoCommandBySelector(view, editor, selector);
    }
};

// Each row names the item being edited, the caret, the selector and modifiers, and what should
// follow: whether the command was handled, which window actions ran and which cell ends up
// selected.
TEST(TitleCommands, EveryRowOfTheTable)
{
    struct Case {
        const char *name;
        Keyboard keyboard;
        const char *edited;
        std::int64_t caret;
        QString selector;
        Qt::KeyboardModifiers modifiers;
        bool handled;
        QStringList actions;
        QString selectedAfter; // empty: unchanged
    } cases[] = {
        {"shift return", {}, "B", 0, "insertNewline:", Qt::ShiftModifier, true, {"addAndInsertItem:"}, ""},
        {"return as line break", {.carriageReturn = true}, "B", 0, "insertNewline:", Qt::NoModifier, true, {}, ""},
        {"shift return beats line break", {.carriageReturn = true}, "B", 0, "insertNewline:", Qt::ShiftModifier, true,
         {"addAndInsertItem:"}, ""},
        {"return in outline-style item", {.addChildOutlineStyle = true}, "D", 0, "insertNewline:", Qt::NoModifier, true,
         {"addChildByOutlineStyle:"}, ""},
        {"return elsewhere with that setting", {.addChildOutlineStyle = true}, "A", 0, "insertNewline:",
         Qt::NoModifier, true, {"addItem:"}, ""},
        {"return", {}, "B", 0, "insertNewline:", Qt::NoModifier, true, {"addItem:"}, ""},
        {"tab indents", {.indentByTab = true}, "B", 0, "insertTab:", Qt::NoModifier, true, {"indentItem:"}, ""},
        {"tab walks on", {}, "B", 0, "insertTab:", Qt::NoModifier, true, {}, "C"},
        {"tab walks into the next column's parent sibling", {}, "C", 0, "insertTab:", Qt::NoModifier, true, {}, "D"},
        {"tab on the last item", {}, "G", 0, "insertTab:", Qt::NoModifier, false, {}, ""},
        {"backtab outdents", {.indentByTab = true}, "C", 0, "insertBacktab:", Qt::NoModifier, true, {"outdentItem:"},
         ""},
        {"backtab walks back", {}, "C", 0, "insertBacktab:", Qt::NoModifier, true, {}, "B"},
        {"backtab walks to the parent", {}, "B", 0, "insertBacktab:", Qt::NoModifier, true, {}, "A"},
        {"backtab on the first item", {}, "A", 0, "insertBacktab:", Qt::NoModifier, false, {}, ""},
        {"up without movement", {}, "C", 0, "moveUp:", Qt::NoModifier, false, {}, ""},
        {"down without movement", {}, "B", 0, "moveDown:", Qt::NoModifier, false, {}, ""},
        {"right at the end of an expanded title", {.interItemMovement = true}, "A", 1, "moveRight:", Qt::NoModifier,
         true, {}, "B"},
        {"right before the end", {.interItemMovement = true}, "A", 0, "moveRight:", Qt::NoModifier, false, {}, ""},
        {"forward at the end", {.interItemMovement = true}, "A", 1, "moveForward:", Qt::NoModifier, true, {}, "B"},
        {"right into an outline-style item", {.interItemMovement = true}, "D", 1, "moveRight:", Qt::NoModifier, false,
         {}, ""},
        {"right without the setting", {}, "A", 1, "moveRight:", Qt::NoModifier, false, {}, ""},
        {"left at the start", {.interItemMovement = true}, "B", 0, "moveLeft:", Qt::NoModifier, true, {}, "A"},
        {"backward at the start", {.interItemMovement = true}, "C", 0, "moveBackward:", Qt::NoModifier, true, {}, "A"},
        {"left in the first column", {.interItemMovement = true}, "A", 0, "moveLeft:", Qt::NoModifier, false, {}, ""},
        {"delete in an empty item", {.removeByDelete = true}, "F", 0, "deleteBackward:", Qt::NoModifier, true,
         {"delete:"}, ""},
        {"forward delete in an empty item", {.removeByDelete = true}, "F", 0, "deleteForward:", Qt::NoModifier, true,
         {"delete:"}, ""},
        {"delete in an empty item with a note", {.removeByDelete = true}, "G", 0, "deleteBackward:", Qt::NoModifier,
         false, {}, ""},
        {"delete in an item with children", {.removeByDelete = true}, "D", 0, "deleteBackward:", Qt::NoModifier, false,
         {}, ""},
        {"delete in a titled item", {.removeByDelete = true}, "B", 0, "deleteBackward:", Qt::NoModifier, false, {}, ""},
        {"delete without the setting", {}, "F", 0, "deleteBackward:", Qt::NoModifier, false, {}, ""},
        {"anything else", {}, "B", 0, "selectAll:", Qt::NoModifier, false, {}, ""},
    };
    // A new fixture per row keeps the return and deleting flags and any scheduled work of one row
    // from reaching the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        apply(f.settings, c.keyboard);
        f.edit(c.edited, c.caret);
        const bool handled = f.command(c.selector, c.modifiers);
        EXPECT_EQ(handled, c.handled);
        EXPECT_EQ(f.windowController.actions, c.actions);
        // Only rows that move the selection name a target; the others leave selectedAfter empty
        // and skip this check.
        if (!c.selectedAfter.isEmpty())
            EXPECT_EQ(f.selectedName(), c.selectedAfter);
        // The return flag must be set exactly when an item was added. In "return as line break"
        // the command is handled, yet no action runs, so the flag must stay false. Likewise the
        // deleting flag must be set only when delete: was sent.
        const bool addsItem = c.actions.contains("addItem:") || c.actions.contains("addAndInsertItem:")
                              || c.actions.contains("addChildByOutlineStyle:");
        EXPECT_EQ(f.controller->isReturnKeyInDown(), addsItem);
        EXPECT_EQ(f.controller->isInDeletingEmptyItems(), c.actions.contains("delete:"));
    }
}

// With characters selected (Range(0, 1) covers "A"), arrows and delete stay with the editor even
// when both related settings are on, and no silent edit begins.
TEST(TitleCommands, ArrowsWithASelectedRangeAreTheEditorsOwn)
{
    for (const char *selector : {"moveUp:", "moveDown:", "moveLeft:", "moveRight:", "deleteBackward:"}) {
        Fixture f;
        apply(f.settings, {.removeByDelete = true, .interItemMovement = true});
        f.edit("A");
        f.editor->setSelectedRange(Range(0, 1));
        EXPECT_FALSE(f.command(selector)) << selector;
        EXPECT_FALSE(f.controller->isInSilentEdit());
    }
}

// The caret sits at 1, after "B". The command is handled at once, but the line break appears only
// after the run loop's next turn, giving "B\n", and no window action is sent.
TEST(TitleCommands, ReturnAsLineBreakIsInsertedOnALaterTurn)
{
    Fixture f;
    apply(f.settings, {.carriageReturn = true});
    f.edit("B", 1);
    EXPECT_TRUE(f.command("insertNewline:"));
    EXPECT_EQ(f.editor->string(), "B");
    f.runLoop.runDue();
    EXPECT_EQ(f.editor->string(), "B\n");
    EXPECT_TRUE(f.windowController.actions.isEmpty());
}

// sinceScroll is the time in seconds since the last scroll. The rows at 0.05 and 0.11 are
// swallowed: handled, but with no silent edit. At 0.13 the silent edit starts, yet the editor
// keeps the key. At 0.16 the controller both handles the key and edits silently.
TEST(TitleCommands, UpAndDownOnTheEdgeLinesStartTheSilentEditUnlessAScrollIsRecent)
{
    struct Case {
        const char *edited;
        std::int64_t caret;
        QString selector;
        double sinceScroll;
        bool handled;
        bool silent;
    } cases[] = {
        {"C", 0, "moveUp:", 1.0, true, true},
        {"C", 1, "moveUp:", 1.0, false, false}, // the end of a one-line title is the editor's
        {"B", 1, "moveDown:", 1.0, true, true}, // the last line's end counts for Down
        {"B", 0, "moveDown:", 1.0, true, true},
        {"C", 0, "moveUp:", 0.05, true, false}, // swallowed
        {"B", 0, "moveDown:", 0.11, true, false},
        // Past the swallow the silent edit begins, but the caret waits until
        // the last scroll has settled.
        {"B", 0, "moveDown:", 0.13, false, true},
        {"B", 0, "moveDown:", 0.16, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.edited) + " " + c.selector.toStdString() + " " + std::to_string(c.sinceScroll));
        Fixture f;
        apply(f.settings, {.interItemMovement = true});
        f.edit(c.edited, c.caret);
        // Backdates the last scroll on the fake clock, so "now minus 0.05" reads as a scroll 0.05
        // seconds ago.
        f.controller->setLastScrollTimeInterval(f.runLoop.clock().now() - c.sinceScroll);
        EXPECT_EQ(f.command(c.selector), c.handled);
        EXPECT_EQ(f.controller->isInSilentEdit(), c.silent);
        // Silent edit hides the pointer through WLPointerHiding, which a new fixture does not
        // reset, so losing focus here restores it before the next row.
        f.controller->viewDidLoseFocus();
    }
}

// While G's note is being edited, return, tab and backtab are taken only when a setting or Shift
// asks for it. Otherwise they go unhandled, which ends the note.
TEST(NoteCommands, EveryRowOfTheTable)
{
    struct Case {
        const char *name;
        Keyboard keyboard;
        QString selector;
        Qt::KeyboardModifiers modifiers;
        bool handled;
        QStringList actions;
    } cases[] = {
        {"shift return", {}, "insertNewline:", Qt::ShiftModifier, true, {"addAndInsertItem:"}},
        {"return as line break", {.carriageReturn = true}, "insertNewline:", Qt::NoModifier, true, {}},
        {"return ends the note", {}, "insertNewline:", Qt::NoModifier, false, {}},
        {"tab indents", {.indentByTab = true}, "insertTab:", Qt::NoModifier, true, {"indentItem:"}},
        {"tab ends the note", {}, "insertTab:", Qt::NoModifier, false, {}},
        {"backtab outdents", {.indentByTab = true}, "insertBacktab:", Qt::NoModifier, true, {"outdentItem:"}},
        {"backtab ends the note", {}, "insertBacktab:", Qt::NoModifier, false, {}},
        {"anything else", {.indentByTab = true}, "moveUp:", Qt::NoModifier, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        apply(f.settings, c.keyboard);
        // Opens the note editor for G; the ASSERT stops the row when the note is not the one being
        // edited, since the key checks below would mean nothing.
        f.controller->editNoteByItem(f.doc["G"]);
        ASSERT_EQ(f.controller->editedItemOfNote(), f.doc["G"]);
        const Event current = keyEvent(true, Qt::Key_A, "a", c.modifiers, f.top.get());
        platform::ui::CurrentEventScope scope(current);
        // This overload receives only the editor, not the view, because a note is not tied to a
        // cell of the view.
        EXPECT_EQ(f.controller->textViewDoCommandBySelector(f.editor, c.selector), c.handled);
        EXPECT_EQ(f.windowController.actions, c.actions);
    }
}

// Rows may stop early, and the fields they omit are value-initialised: empty action lists, an
// empty selectedAfter (read as unchanged) and editsAfter false.
struct KeyCase {
    const char *name;
    Keyboard keyboard;
    const char *selected;
    bool press;
    int key;
    QString text;
    Qt::KeyboardModifiers modifiers;
    // Flags before the key.
    bool returnDown, tabDown;
    QStringList actions;       // right after the key
    QStringList laterActions;  // after the run loop's next turn
    QString selectedAfter;     // empty: unchanged
    bool editsAfter;
};

TEST(ViewKeys, EveryRowOfKeyDownAndKeyUp)
{
    const KeyCase cases[] = {
        {"tab indents", {.indentByTab = true}, "B", true, Qt::Key_Tab, "\t", {}, false, false, {"indentItem:"}},
        {"backtab outdents", {.indentByTab = true}, "B", true, Qt::Key_Backtab, "", Qt::ShiftModifier, false, false,
         {"outdentItem:"}},
        {"tab after a tab walks on", {}, "B", true, Qt::Key_Tab, "\t", {}, false, true, {}, {}, "C"},
        {"tab without a pending tab", {}, "B", true, Qt::Key_Tab, "\t", {}, false, false, {}, {}, ""},
        {"backtab after a tab walks back", {}, "C", true, Qt::Key_Backtab, "", Qt::ShiftModifier, false, true, {}, {},
         "B"},
        {"tab with command is not ours", {.indentByTab = true}, "B", true, Qt::Key_Tab, "\t", Qt::ControlModifier,
         false, false, {}},
        {"forward delete later", {}, "B", true, Qt::Key_Delete, "", {}, false, false, {}, {"delete: nil"}},
        {"return repeating", {}, "B", true, Qt::Key_Return, "\r", {}, true, false, {"addItem:"}},
        {"shift return repeating", {}, "B", true, Qt::Key_Return, "\r", Qt::ShiftModifier, true, false,
         {"addAndInsertItem:"}},
        {"return without a pending one", {}, "B", true, Qt::Key_Return, "\r", {}, false, false, {}},
        {"enter repeating", {}, "B", true, Qt::Key_Enter, "\x03", Qt::KeypadModifier, true, false, {"addItem:"}},
        {"delete outside deleting mode", {}, "B", true, Qt::Key_Backspace, "\x7f", {}, false, false, {}},
        {"release of return edits", {}, "B", false, Qt::Key_Return, "\r", {}, true, false, {}, {}, "B", true},
        {"release of tab edits", {}, "C", false, Qt::Key_Tab, "\t", {}, false, true, {}, {}, "C", true},
        {"release of space toggles", {}, "B", false, Qt::Key_Space, " ", {}, false, false, {"toggleCheckState:"}},
        {"release of space with modifiers toggles", {}, "B", false, Qt::Key_Space, " ", Qt::ControlModifier, false,
         false, {"toggleCheckState:"}},
        {"release of a letter", {}, "B", false, Qt::Key_X, "x", {}, false, false, {}},
    };
    // Each row selects a cell without editing it, so the key reaches the controller's keyDown or
    // keyUp rather than an editor.
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        apply(f.settings, c.keyboard);
        f.select(c.selected);
        // These preset flags stand in for an earlier key-down. For example, "return repeating"
        // adds an item only because returnDown is already true, while "return without a pending
        // one" does nothing.
        f.controller->setIsReturnKeyInDown(c.returnDown);
        f.controller->setIsTabKeyInDown(c.tabDown);
        const Event event = keyEvent(c.press, c.key, c.text, c.modifiers, f.top.get());
        platform::ui::CurrentEventScope scope(event);
        if (c.press)
            f.controller->keyDown(event);
        else
            f.controller->keyUp(event);
        EXPECT_EQ(f.windowController.actions, c.actions);
        // Clearing the list here means laterActions holds only deferred work, such as the "delete:
        // nil" that forward delete sends on the next turn.
        f.windowController.actions.clear();
        f.runLoop.runDue();
        EXPECT_EQ(f.windowController.actions, c.laterActions);
        // If no target is given, the selection must still be the cell the row started from.
        EXPECT_EQ(f.selectedName(), c.selectedAfter.isEmpty() ? QString(c.selected) : c.selectedAfter);
        EXPECT_EQ(f.isEditing(), c.editsAfter);
    }
}

// An outline built from an empty string has no items, so Return adds the first one with a nil
// argument, and the return flag is not left set.
TEST(ViewKeys, ReturnInAnEmptyViewAddsTheFirstItem)
{
    OutlineFixture<> f{QString()};
    const Event event = keyEvent(true, Qt::Key_Return, "\r", {}, f.top.get());
    platform::ui::CurrentEventScope scope(event);
    f.controller->keyDown(event);
    EXPECT_EQ(f.windowController.actions, QStringList{"addItem: nil"});
    EXPECT_FALSE(f.controller->isReturnKeyInDown());
}

TEST(ViewKeys, EscapeClearsTheSelectionThenSelectsTheLastCellAgain)
{
    Fixture f;
    f.select("C");
    // The first Escape clears the selection (index -1); the second selects the cell last selected,
    // C, again.
    f.controller->cancelOperation({});
    EXPECT_EQ(f.view->selectedIndex(), -1);
    f.controller->cancelOperation({});
    EXPECT_EQ(f.selectedName(), "C");

    // A plain arrow released with nothing selected does the same.
    f.controller->deselectAll();
    // A key release with no modifiers and nothing selected brings back the last cell in the same
    // way.
    const Event up = keyEvent(false, Qt::Key_Up, "", {}, f.top.get());
    f.controller->keyUp(up);
    EXPECT_EQ(f.selectedName(), "C");

    // In an editor, Escape ends the edit.
    f.edit("B");
    // The editor must be first responder for Escape to be treated as ending the edit rather than
    // as a change of selection.
    f.window->makeFirstResponder(f.editor);
    f.controller->cancelOperation({});
    EXPECT_FALSE(f.isEditing());

    // With no last cell nothing happens.
    OutlineFixture<> fresh(Outline);
    fresh.controller->cancelOperation({});
    EXPECT_EQ(fresh.view->selectedIndex(), -1);
}

// The window controller's delete: removes the selected item and selects the
// one that took its place, without an editor, as the editing action does.
void deleteLikeTheWindowController(Fixture &f)
{
    // Acts only on delete: and ignores every other action, so tests that use this hook still see
    // the plain action list.
    f.windowController.onAction = [&f](const QString &action) {
        if (action != "delete:")
            return;
        QNNodeRef item = f.controller->selectedItem();
        // Column and row are read before deleting, because the replacement is chosen by the old
        // row number.
        const auto [column, index] = std::pair{f.view->selectedColumn(), f.view->selectedIndex()};
        f.doc.ds.deleteItems(QNNodeList{item});
        f.view->reloadData();
        const std::int64_t count = f.view->numberOfIndexesInColumn(column);
        // Clamps to the last row of the column: deleting E1 at row 1 of five rows leaves four, so
        // row 1 (now E2) is selected; deleting the bottom row selects the row above it.
        f.controller->selectItemAtColumnIndexByExtendingSelection(column, std::min(index, count - 1), false);
    };
}

// All five items share one column, with empty items E1 to E3 placed between the titled X and Y.
TEST(DeletingMode, HoldingDeleteRemovesEmptyItemsThenEditsTheNextOnce)
{
    Fixture f(QStringLiteral("X,E1,E2,E3,Y"));
    for (const char *name : {"E1", "E2", "E3"})
        f.doc[name]->setDataForKey(QString(), "title");
    f.view->reloadData();
    apply(f.settings, {.removeByDelete = true});
    deleteLikeTheWindowController(f);
    f.edit("E1");
    // Delete in the empty E1 sends delete:, ends the edit and switches on deleting mode, so that
    // later key repeats act on the view.
    ASSERT_TRUE(f.command("deleteBackward:"));
    EXPECT_TRUE(f.controller->isInDeletingEmptyItems());
    EXPECT_FALSE(f.isEditing());

    // Key repeat: each press removes the next empty item...
    f.window->makeFirstResponder(f.view);
    // Four presses: the first three remove E1, E2 and E3 as the selection moves on to each next
    // item. The fourth finds Y, which has a title, so it schedules a re-edit rather than deleting.
    for (int i = 0; i < 4; ++i) {
        const Event repeat = keyEvent(true, Qt::Key_Backspace, "\x7f", {}, f.top.get());
        platform::ui::CurrentEventScope scope(repeat);
        f.controller->keyDown(repeat);
    }
    // ... until a titled one is selected: then each press reschedules one re-edit.
    EXPECT_EQ(f.windowController.actions, (QStringList{"delete:", "delete:", "delete:"}));
    EXPECT_EQ(f.selectedName(), "Y");
    // Repeats on a titled item replace the scheduled re-edit rather than adding more, so exactly
    // one task is pending.
    EXPECT_EQ(f.runLoop.pendingCount(), 1u);
    const Event up = keyEvent(false, Qt::Key_Backspace, "\x7f", {}, f.top.get());
    f.controller->keyUp(up);
    // Releasing the key does not add a second re-edit.
    EXPECT_EQ(f.runLoop.pendingCount(), 1u);
    f.runLoop.runDue();
    EXPECT_FALSE(f.controller->isInDeletingEmptyItems());
    ASSERT_TRUE(f.isEditing());
    // The re-edit ends deleting mode and puts the caret after the single character of "Y".
    EXPECT_EQ(f.editor->selectedRange(), Range(1, 0)); // caret at the end of "Y"
}

TEST(DeletingMode, FocusLostBeforeTheReleaseEndsItAndTheSilentEdit)
{
    Fixture f;
    apply(f.settings, {.removeByDelete = true, .interItemMovement = true});
    f.edit("F");
    ASSERT_TRUE(f.command("deleteBackward:"));
    // Schedules the re-edit directly; losing focus must both cancel it and end deleting mode.
    f.controller->editSelectedItemWhileDeletingEmptyItemsByDeleteKey();
    f.controller->viewDidLoseFocus();
    EXPECT_FALSE(f.controller->isInDeletingEmptyItems());
    EXPECT_EQ(f.runLoop.pendingCount(), 0u);

    f.edit("C");
    f.runLoop.clock().advance(1); // past the swallow after the last scroll
    // Up from the start of the first line of C starts the silent edit, which hides the pointer.
    ASSERT_TRUE(f.command("moveUp:"));
    ASSERT_TRUE(f.controller->isInSilentEdit());
    EXPECT_TRUE(WLPointerHiding::isHidden());
    f.controller->viewDidLoseFocus();
    EXPECT_FALSE(f.controller->isInSilentEdit());
    EXPECT_FALSE(WLPointerHiding::isHidden());
    // Ending the silent edit resets the stored cursor point to (-1, -1).
    EXPECT_EQ(f.controller->silentEditCursorPoint(), QPointF(-1, -1));
}

} // namespace
