/*
 * Handles keyboard input for the tree view controller: key-down and key-up handlers, commands
 * intercepted from the title and note field editors, and the cancel and arrow actions. Return, Tab
 * and Delete during editing mostly turn into action strings sent to the window controller. The
 * key-down side sets m_isReturnKeyInDown, m_isTabKeyInDown or m_isInDeletingEmptyItems, and keyUp
 * reads those flags to start editing the selected cell and then clears them. viewDidLoseFocus
 * resets the flags, because the matching release may never reach this view. Work that must wait
 * for a later turn goes through platform::perform with the controller's lifetime target.
 */
#include "editing/QNTreeViewController.h"

#include "editing/WLFieldEditorTextView.h"
#include "outlineview/QNTreeView.h"
#include "outlineview/QNTreeViewAdapter.h"
#include "platform/core/Clock.h"
#include "platform/ui/Event.h"
#include "editing/WLPointerHiding.h"
#include "platform/ui/Window.h"

using platform::ui::Event;

namespace {

// Returns the first UTF-16 unit of the unmodified characters, or 0 when there are none, so callers
// can compare it with key constants without checking the length first.
char16_t firstCharacter(const Event &event)
{
    const QString characters = event.charactersIgnoringModifiers();
    return characters.isEmpty() ? 0 : characters.at(0).unicode();
}

// Shift counts as held only when there is a current event and its modifier flags include
// ShiftMask; with no current event it counts as up.
bool isShiftHeldInCurrentEvent()
{
    const Event *event = Event::current();
    return event && (unsigned(event->modifierFlags()) & QNTreeViewController::ShiftMask);
}

} // namespace

// Binds each action name to its handler, so the cancel and four arrow actions reach the methods at
// the end of this file.
void QNTreeViewController::registerKeyActions()
{
    addAction(QStringLiteral("cancelOperation:"), &QNTreeViewController::cancelOperation);
    addAction(QStringLiteral("moveUp:"), &QNTreeViewController::moveUp);
    addAction(QStringLiteral("moveDown:"), &QNTreeViewController::moveDown);
    addAction(QStringLiteral("moveLeft:"), &QNTreeViewController::moveLeft);
    addAction(QStringLiteral("moveRight:"), &QNTreeViewController::moveRight);
}

// Does nothing when no window controller is held. nilSender sends an empty Sender instead of this
// controller; keyDown uses it when adding the first item to an empty tree.
void QNTreeViewController::sendToWindowController(const QString &action, bool nilSender)
{
    if (platform::ui::Responder *controller = m_windowController.get()) {
        if (nilSender)
            controller->tryToPerform(action, platform::ui::Sender());
        else
            controller->tryToPerform(action, platform::ui::Sender(static_cast<platform::ui::Responder *>(this)));
    }
}

platform::ui::Window *QNTreeViewController::viewWindow() const
{
    return m_treeView ? platform::ui::Window::forWidget(m_treeView) : nullptr;
}

// Both a window and a view are required; the check compares the window's first responder with
// viewResponder().
bool QNTreeViewController::isViewFirstResponder() const
{
    platform::ui::Window *window = viewWindow();
    return window && m_treeView && window->firstResponder() == viewResponder();
}

// Returns false when Tab indenting is off, so the caller lets the key go on to its other meaning;
// otherwise it sends indentItem: and reports the key as used.
bool QNTreeViewController::indentItemByTab()
{
    if (!isDoIndentByTab())
        return false;
    sendToWindowController(QStringLiteral("indentItem:"));
    return true;
}

// Mirror of indentItemByTab for Backtab, sending outdentItem:.
bool QNTreeViewController::outdentItemByBacktab()
{
    if (!isDoIndentByTab())
        return false;
    sendToWindowController(QStringLiteral("outdentItem:"));
    return true;
}

void QNTreeViewController::deleteItemByForwardDelete()
{
    // On a later turn, as the platform's perform on the main thread does.
    platform::ui::ResponderPointer<platform::ui::Responder> controller = m_windowController.get();
    // The block tests the captured controller again when it runs, since the window controller may
    // be gone by that later turn.
    platform::perform(platform::MessageTarget(this, m_lifetime), QStringLiteral("delete:"), {}, 0, [controller] {
        if (controller)
            controller->tryToPerform(QStringLiteral("delete:"), platform::ui::Sender());
    });
}

// Intercepts commands from a title field editor; true swallows the command and false lets the
// editor handle it. Return, Tab and Backtab are handled before the selection test, so they act
// even with text selected; arrows and deletes are considered only when the editor has no
// selection.
bool QNTreeViewController::textViewDoCommandBySelector(QNTreeView *treeView, QObject *textView,
                                                       const QString &selector)
{
    auto *editor = qobject_cast<WLFieldEditorTextView *>(textView);
    if (!editor || !m_adapter)
        return false;
    // Return is tried in order: Shift adds and inserts an item; the carriage-return option inserts
    // a literal newline later; the outline option adds a child when the selected item is expanded
    // with outline style; otherwise a sibling is added. Every path except the literal newline sets
    // m_isReturnKeyInDown so keyUp opens the new cell for editing.
    if (selector == QLatin1String("insertNewline:")) {
        if (isShiftHeldInCurrentEvent()) {
            sendToWindowController(QStringLiteral("addAndInsertItem:"));
            m_isReturnKeyInDown = true;
        } else if (m_isCarriageReturnByReturnKey) {
            // A QPointer lets the deferred call skip an editor that was destroyed before the later
            // turn.
            QPointer<WLFieldEditorTextView> target = editor;
            platform::perform(platform::MessageTarget(this, m_lifetime), QStringLiteral("insertNewlineIgnoringFieldEditor:"),
                              {}, 0, [target] {
                                  if (target)
                                      target->insertNewlineIgnoringFieldEditor();
                              });
        } else if (m_isAddChildOutlineStyleInHierarchyByReturnKey && selectedItem()
                   && m_adapter->isItemExpandedWithOutlineStyle(selectedItem())) {
            sendToWindowController(QStringLiteral("addChildByOutlineStyle:"));
            m_isReturnKeyInDown = true;
        } else {
            sendToWindowController(QStringLiteral("addItem:"));
            m_isReturnKeyInDown = true;
        }
        return true;
    }
    // Without Tab indenting, Tab moves to the next visible item and Backtab to the previous one;
    // at either end there is no target and false leaves the key to the editor.
    const bool tab = selector == QLatin1String("insertTab:");
    if (tab || selector == QLatin1String("insertBacktab:")) {
        if (isDoIndentByTab()) {
            sendToWindowController(tab ? QStringLiteral("indentItem:") : QStringLiteral("outdentItem:"));
            return true;
        }
        QNNodeRef selected = selectedItem();
        QNNodeRef target = tab ? nextItemOnViewByItem(selected) : prevItemOnViewByItem(selected);
        if (!target)
            return false;
        // The current edit ends before the selection moves; m_isTabKeyInDown then lets keyUp open
        // the new cell for editing.
        endEditing();
        selectItemByExtendingSelection(target, false);
        m_isTabKeyInDown = true;
        return true;
    }
    // With text selected in the editor, arrows and deletes keep their ordinary text meaning.
    if (editor->selectedRange().length > 0)
        return false;
    const bool up = selector == QLatin1String("moveUp:");
    if (up || selector == QLatin1String("moveDown:")) {
        const char16_t key = up ? KeyUp : KeyDown;
        // Up and Down leave the cell only when the option is on and shouldBeginSilentEditWithKey
        // agrees; otherwise the editor moves its caret.
        if (!m_isInterItemMovementInEditingByArrowKey || !shouldBeginSilentEditWithKey(key))
            return false;
        // Within ArrowScrollInterval of the last scroll the key is swallowed without moving, which
        // paces a held arrow key.
        if (platform::Clock::current().monotonic() - m_lastScrollTimeInterval < ArrowScrollInterval)
            return true;
        // The silent edit must begin before it can be moved; if it cannot begin, the editor keeps
        // the key.
        if (!beginSilentEditWithKey(key))
            return false;
        return moveSilentEditWithKey(key);
    }
    // Right or forward, and left or backward, hand editing to the neighbouring cell only when
    // arrow movement between items is enabled.
    if (selector == QLatin1String("moveRight:") || selector == QLatin1String("moveForward:"))
        return m_isInterItemMovementInEditingByArrowKey && editRightCellWithEditor(editor);
    if (selector == QLatin1String("moveLeft:") || selector == QLatin1String("moveBackward:"))
        return m_isInterItemMovementInEditingByArrowKey && editLeftCellWithEditor(editor);
    // Passing the editor's string makes the helper judge the edited cell by the text being typed,
    // not by the stored title.
    if (selector == QLatin1String("deleteBackward:") || selector == QLatin1String("deleteForward:"))
        return m_isRemoveItemInEditingByDeleteKey && deleteEmptyItemByDeleteKeyWithString(editor->string());
    return false;
}

// Note-editor variant: Shift-Return adds and inserts, the carriage-return option inserts a literal
// newline later, and Tab and Backtab indent or outdent. Unlike the title editor it sets no
// key-down flags, and a plain Return without the option goes back to the editor.
bool QNTreeViewController::noteTextViewDoCommandBySelector(WLFieldEditorTextView *editor, const QString &selector)
{
    if (selector == QLatin1String("insertNewline:")) {
        if (isShiftHeldInCurrentEvent()) {
            sendToWindowController(QStringLiteral("addAndInsertItem:"));
            return true;
        }
        if (m_isCarriageReturnByReturnKey) {
            QPointer<WLFieldEditorTextView> target = editor;
            platform::perform(platform::MessageTarget(this, m_lifetime), QStringLiteral("insertNewlineIgnoringFieldEditor:"),
                              {}, 0, [target] {
                                  if (target)
                                      target->insertNewlineIgnoringFieldEditor();
                              });
            return true;
        }
        return false;
    }
    if (selector == QLatin1String("insertTab:"))
        return indentItemByTab();
    if (selector == QLatin1String("insertBacktab:"))
        return outdentItemByBacktab();
    return false;
}

// With a string, judges the edited cell by that text; with nullopt, as keyDown passes, judges the
// selected cell by its stored title, flattening an attributed string. Deletes only an item with
// empty text, no children and no note, then sets m_isInDeletingEmptyItems so further Delete
// presses keep removing items. Example: Delete in an empty, childless leaf without a note sends
// delete: and returns true; a title of "a" returns false.
bool QNTreeViewController::deleteEmptyItemByDeleteKeyWithString(const std::optional<QString> &string)
{
    if (!m_treeView || !m_adapter)
        return false;
    std::int64_t column, index;
    QString text;
    if (string) {
        column = m_treeView->editedColumn();
        index = m_treeView->editedIndex();
        text = *string;
    } else {
        column = m_treeView->selectedColumn();
        index = m_treeView->selectedIndex();
    }
    // A cell that is gone (none selected, or a stale address) deletes nothing.
    if (!m_adapter->isValidCellAtColumnIndex(column, index))
        return false;
    QNNodeRef item = m_adapter->itemAtColumnIndex(column, index);
    if (!string) {
        const QVariant title = m_adapter->textByItem(item);
        text = title.metaType() == QMetaType::fromType<platform::AttributedString>()
                   ? title.value<platform::AttributedString>().string()
                   : title.toString();
    }
    if (!text.isEmpty() || m_adapter->countChildrenOfItem(item) != 0 || m_adapter->itemHaveNoteAtColumnIndex(column, index))
        return false;
    sendToWindowController(QStringLiteral("delete:"));
    m_isInDeletingEmptyItems = true;
    return true;
}

// Cancelling the pending request before scheduling means a burst of key events leaves only one
// deferred edit.
void QNTreeViewController::editSelectedItemWhileDeletingEmptyItemsByDeleteKey()
{
    const platform::MessageTarget target(this, m_lifetime);
    const QString selector = QStringLiteral("reallyEditSelectedItemWhileDeletingEmptyItemsByDeleteKey");
    platform::cancelPrevious(target, selector);
    platform::perform(target, selector, {}, 0, [this] { reallyEditSelectedItemWhileDeletingEmptyItemsByDeleteKey(); });
}

// Starts editing the selected cell and ends the deleting run, so the next Delete acts on text
// again.
void QNTreeViewController::reallyEditSelectedItemWhileDeletingEmptyItemsByDeleteKey()
{
    if (m_treeView)
        moveEditedCellToColumnIndexCursolLocationStart(m_treeView->selectedColumn(), m_treeView->selectedIndex(), 0, 1);
    m_isInDeletingEmptyItems = false;
}

// True for an unmodified event whose first character lies between KeyUp and KeyRight inclusive.
bool QNTreeViewController::isEventForReselectCell(const Event &event)
{
    const char16_t c = firstCharacter(event);
    return !(unsigned(event.modifierFlags()) & AnyModifierMask) && c >= KeyUp && c <= KeyRight;
}

// Restores the cell remembered by selectionDidChangeInTreeView; a negative row or column means
// none was remembered. The column is selected before the cell indexes, then both are scrolled into
// view.
void QNTreeViewController::reselectCell()
{
    if (!m_treeView || !m_adapter || m_lastSelectedRow < 0 || m_lastSelectedColumn < 0)
        return;
    // The remembered cell may have gone with an edit since.
    if (!m_adapter->isValidCellAtColumnIndex(m_lastSelectedColumn, m_lastSelectedRow))
        return;
    const std::int64_t column = m_lastSelectedColumn, row = m_lastSelectedRow;
    m_treeView->selectColumnIndexesByExtendingSelection(platform::IndexSet(column), false);
    m_treeView->selectCellIndexesByExtendingSelection(platform::IndexSet(row), false);
    m_treeView->scrollColumnToVisible(column);
    m_treeView->scrollIndexToVisibleInColumn(row, column);
}

// The cell frame is narrowed to a width of 1, so only its leading edge has to be visible;
// scrolling happens only when the helper's target rectangle differs from the visible one and is
// not empty.
void QNTreeViewController::scrollSelectedCellToVisible()
{
    if (!m_treeView)
        return;
    const std::int64_t column = m_treeView->selectedColumn(), index = m_treeView->selectedIndex();
    if (column < 0 || index < 0)
        return;
    QRectF frame = m_treeView->frameOfCellAtColumnIndex(column, index);
    frame.setWidth(1);
    const QRectF visible = m_treeView->visibleRect();
    const QRectF target = rectToVisibleWithInsertionPointRectViewVisibleRect(frame, visible);
    if (target != visible && !target.isEmpty())
        scrollRectToVisible(frame);
}

// The special keys apply only while the view is first responder, no command-like modifier is held
// and the event carries characters. The deleting-run check comes first so that Delete inside a run
// is not taken as a forward delete. Anything not handled goes to interpretKeyEvents during a
// silent edit, otherwise to the base responder.
void QNTreeViewController::keyDown(const Event &event)
{
    if (isViewFirstResponder() && !(unsigned(event.modifierFlags()) & CommandLikeMask)
        && !event.charactersIgnoringModifiers().isEmpty()) {
        const char16_t c = firstCharacter(event);
        bool moved = false;
        // If the selected item is not empty, the run ends by editing the selected item instead.
        if (m_isInDeletingEmptyItems && (c == KeyDelete || c == KeyForwardDelete)) {
            if (!deleteEmptyItemByDeleteKeyWithString(std::nullopt))
                editSelectedItemWhileDeletingEmptyItemsByDeleteKey();
            return;
        }
        if (c == KeyTab) {
            if (isDoIndentByTab()) {
                indentItemByTab();
                return;
            }
            // Tab moves here only when m_isTabKeyInDown was already set by the field editor path,
            // which is the repeat of a held key.
            QNNodeRef next = m_isTabKeyInDown ? nextItemOnViewByItem(selectedItem()) : nullptr;
            if (next) {
                endEditing();
                selectItemByExtendingSelection(next, false);
                moved = true;
            }
        } else if (c == KeyForwardDelete) {
            deleteItemByForwardDelete();
            return;
        } else if (c == KeyBacktab) {
            if (isDoIndentByTab()) {
                outdentItemByBacktab();
                return;
            }
            QNNodeRef previous = m_isTabKeyInDown ? prevItemOnViewByItem(selectedItem()) : nullptr;
            if (previous) {
                endEditing();
                selectItemByExtendingSelection(previous, false);
                moved = true;
            }
        } else if (c == KeyEnter || c == KeyLineFeed || c == KeyReturn) {
            // A held Return repeats: each repeat adds another item, with Shift choosing
            // addAndInsertItem:.
            if (m_isReturnKeyInDown) {
                sendToWindowController((unsigned(event.modifierFlags()) & ShiftMask) ? QStringLiteral("addAndInsertItem:")
                                                                                     : QStringLiteral("addItem:"));
                scrollSelectedCellToVisible();
                return;
            }
            // With no items under the root, Return adds the first one and clears the flag, so
            // keyUp does not start editing.
            if (m_adapter && rootItem() && m_adapter->countChildrenOfItem(rootItem()) == 0) {
                sendToWindowController(QStringLiteral("addItem:"), true);
                m_isReturnKeyInDown = false;
                return;
            }
        }
        if (moved) {
            scrollSelectedCellToVisible();
            return;
        }
    }
    // During a silent edit, keys not handled above go through interpretKeyEvents, which can reach
    // moveUp: and moveDown:.
    if (m_isInSilentEdit) {
        interpretKeyEvents({event});
        return;
    }
    platform::ui::Responder::keyDown(event);
}

// Completes the key-down flows. With no selection, an arrow release restores the last cell.
// Releasing Delete in a deleting run, or Return or Tab after its flag was set, starts editing the
// selected cell and clears the flag. Any other key ends a silent edit. A space that reaches the
// end toggles the check state.
void QNTreeViewController::keyUp(const Event &event)
{
    if (!isViewFirstResponder() || !m_treeView)
        return;
    if (m_treeView->selectedColumn() < 0 || m_treeView->selectedIndex() < 0) {
        if (isEventForReselectCell(event))
            reselectCell();
        return;
    }
    const QString characters = event.charactersIgnoringModifiers();
    if (!characters.isEmpty()) {
        const char16_t c = characters.at(0).unicode();
        if ((c == KeyDelete || c == KeyForwardDelete) && m_isInDeletingEmptyItems) {
            editSelectedItemWhileDeletingEmptyItemsByDeleteKey();
            return;
        }
        if ((c == KeyEnter || c == KeyLineFeed || c == KeyReturn) && m_isReturnKeyInDown) {
            editItemAtColumnIndex(m_treeView->selectedColumn(), m_treeView->selectedIndex());
            m_isReturnKeyInDown = false;
            return;
        }
        if ((c == KeyTab || c == KeyBacktab) && m_isTabKeyInDown) {
            editItemAtColumnIndex(m_treeView->selectedColumn(), m_treeView->selectedIndex());
            m_isTabKeyInDown = false;
            return;
        }
        if (m_isInSilentEdit) {
            endSilentEdit();
            scrollInsertionPointToVisibleWithOldSelectedRange(platform::Range(0, 0));
            return;
        }
    }
    if (characters.contains(QLatin1Char(' ')))
        sendToWindowController(QStringLiteral("toggleCheckState:"));
}

// Escape in the view deselects, or restores the last cell when nothing is selected; in a field
// editor it ends the edit. Other first responders are left alone.
void QNTreeViewController::cancelOperation(const platform::ui::Sender &sender)
{
    platform::ui::Window *window = viewWindow();
    if (!window || !m_treeView)
        return;
    platform::ui::Responder *first = window->firstResponder();
    if (first == viewResponder()) {
        if (m_treeView->selectedIndex() >= 0)
            m_treeView->deselectAll(sender);
        else
            reselectCell();
    } else if (dynamic_cast<WLFieldEditorTextView *>(first)) {
        endEditing();
    }
}

// Scrolls only when the silent-edit cursor actually moved.
void QNTreeViewController::moveUp(const platform::ui::Sender &)
{
    if (moveSilentEditWithKey(KeyUp))
        scrollRectToVisible(silentEditCursorRect());
}

void QNTreeViewController::moveDown(const platform::ui::Sender &)
{
    if (moveSilentEditWithKey(KeyDown))
        scrollRectToVisible(silentEditCursorRect());
}

// Selects the nearest ancestor that is expanded but not with outline style, passing over ancestors
// expanded with outline style. Example: an item whose parent is outline-expanded and whose
// grandparent is expanded without outline style selects the grandparent.
void QNTreeViewController::moveLeft(const platform::ui::Sender &)
{
    if (!m_treeView || !m_adapter)
        return;
    const std::int64_t column = m_treeView->selectedColumn(), index = m_treeView->selectedIndex();
    if (column < 0 || index < 0)
        return;
    QNNodeRef item = m_adapter->itemAtColumnIndex(column, index);
    if (!item || isRootItem(item))
        return;
    // Iterative: 10^4 levels must not recurse.
    QNNodeRef ancestor = m_adapter->parentOfItem(item);
    while (ancestor && !isRootItem(ancestor)
           && !(m_adapter->isExpandedItem(ancestor) && !m_adapter->isItemExpandedWithOutlineStyle(ancestor)))
        ancestor = m_adapter->parentOfItem(ancestor);
    if (!ancestor || isRootItem(ancestor))
        return;
    std::int64_t c = 0, i = 0;
    m_adapter->columnIndexByItem(&c, &i, ancestor);
    // The adapter may report a negative index or NotFound, and either one leaves the selection as
    // it is.
    if (c < 0 || i < 0 || c == platform::NotFound || i == platform::NotFound)
        return;
    m_treeView->selectColumnIndexesByExtendingSelection(platform::IndexSet(c), false);
    m_treeView->scrollColumnToVisible(c);
    m_treeView->selectCellIndexesByExtendingSelection(platform::IndexSet(i), false);
    m_treeView->scrollIndexToVisibleInColumn(i, c);
}

// Works from an item expanded without outline style and selects the first of its descendants in
// the next column; other items, or an empty list, change nothing.
void QNTreeViewController::moveRight(const platform::ui::Sender &)
{
    if (!m_treeView || !m_adapter)
        return;
    const std::int64_t column = m_treeView->selectedColumn(), index = m_treeView->selectedIndex();
    if (column < 0 || index < 0)
        return;
    QNNodeRef item = m_adapter->itemAtColumnIndex(column, index);
    if (!item || !m_adapter->isExpandedItem(item) || m_adapter->isItemExpandedWithOutlineStyle(item))
        return;
    const QNNodeList descendants = m_adapter->descendentsInNextColumnOfItem(item);
    if (descendants.empty())
        return;
    std::int64_t c = 0, i = 0;
    m_adapter->columnIndexByItem(&c, &i, descendants.front());
    if (c < 0 || i < 0 || c == platform::NotFound || i == platform::NotFound)
        return;
    m_treeView->selectColumnIndexesByExtendingSelection(platform::IndexSet(c), false);
    m_treeView->scrollColumnToVisible(c);
    m_treeView->selectCellIndexesByExtendingSelection(platform::IndexSet(i), false);
    m_treeView->scrollIndexToVisibleInColumn(i, c);
}

// Cancels the pending deferred edit, and for a silent edit it restores the pointer, repaints the
// cursor area and resets the cursor state to its -1,-1 sentinel. The key flags are cleared so that
// a later release cannot start editing.
void QNTreeViewController::viewDidLoseFocus()
{
    // The release that ends these may go to another window: end them here.
    if (m_isInDeletingEmptyItems) {
        platform::cancelPrevious(platform::MessageTarget(this, m_lifetime),
                                 QStringLiteral("reallyEditSelectedItemWhileDeletingEmptyItemsByDeleteKey"));
        m_isInDeletingEmptyItems = false;
    }
    if (m_isInSilentEdit) {
        WLPointerHiding::setHiddenUntilMouseMoves(false);
        // The repaint uses silentEditCursorRect before the cursor fields are reset below.
        if (m_treeView)
            setNeedsDisplayInViewRect(silentEditCursorRect());
        m_isInSilentEdit = false;
        m_silentEditLineHeight = 0;
        m_silentEditCursorPoint = QPointF(-1, -1);
        m_silentEditCursorColor = platform::Color();
    }
    m_isReturnKeyInDown = false;
    m_isTabKeyInDown = false;
}
