/*
 * Implements the window controller's outline editing commands. The registration table maps action
 * names to member handlers. Each handler works on the selected tab's data source and main view
 * controller in the same order: it records any in-place edit and ends it inside the document's
 * in-action bracket, then registers the undo hook for making the view first responder before and
 * after the data-source change. After that it reloads the touched rows, reselects, reopens the
 * edit through a request delayed on the run loop, and names the undo action. Handlers re-read
 * mainViewController() after changes that can remove the tab, and the simpler in-place selection
 * commands are expanded from one macro.
 */
#include "windows/WLWindowController.h"

#include "model/QNDataSource.h"
#include "model/QNExceptionController.h"
#include "model/WLUIString.h"
#include "platform/core/Log.h"
#include "platform/document/Document.h"
#include "platform/ui/Beep.h"
#include "platform/ui/FieldEditor.h"
#include "platform/ui/ModalPresenter.h"
#include "platform/ui/Window.h"
#include "platform/undo/UndoManager.h"

#include <QUrl>

#include <exception>
#include <unordered_map>
#include <unordered_set>

using platform::Range;
using platform::ui::Sender;

namespace {

// The undo assistant's "in action" bracket around ending an edit. It ends on
// unwind too: an exception while the edit ends must not leave the document
// refusing every later command as "in other object's action".
class ActionBracket {
public:
    // Marks the document as in an action owned by owner. A null document makes the bracket inert,
    // so neither end() nor the destructor calls anything.
    ActionBracket(WLTabDocument *document, const void *owner) : m_document(document), m_owner(owner)
    {
        if (m_document)
            m_document->setIsInActionByObject(true, m_owner);
    }
    // Does work only if end() was not reached, as during unwinding. A failure here is logged, not
    // rethrown, because an exception leaving a destructor during unwinding terminates the program.
    ~ActionBracket()
    {
        if (!m_document)
            return;
        try {
            m_document->setIsInActionByObject(false, m_owner);
        } catch (const std::exception &error) {
            platform::log(QStringLiteral("ending a command's action failed: %1").arg(QString::fromUtf8(error.what())));
        }
    }
    // The normal end, whose failure is the caller's.
    void end()
    {
        // The pointer is cleared before the call. If the call throws, the destructor finds nothing
        // to end and the exception reaches the caller without being logged.
        WLTabDocument *document = std::exchange(m_document, nullptr);
        if (document)
            document->setIsInActionByObject(false, m_owner);
    }
    // Copying is deleted because two brackets would each end the same action.
    ActionBracket(const ActionBracket &) = delete;
    ActionBracket &operator=(const ActionBracket &) = delete;

private:
    WLTabDocument *m_document;
    // Passed as the owner on both the begin and the end call, so both calls name the same object.
    const void *m_owner;
};

// Holds what storeEditingStatusNoteSelectedRange records so the same edit can be reopened after a
// change. The defaults mean no edit, which makes a restore a no-op.
struct EditingStatus {
    bool editing = false;
    bool note = false;
    Range range{0, 0};
};

// Builds a reload list from up to two items and skips null ones. For example, a null selection
// plus a newly added item gives a one-item list.
QNNodeList concat(const QNNodeRef &first, const QNNodeRef &second)
{
    QNNodeList items;
    if (first)
        items.push_back(first);
    if (second)
        items.push_back(second);
    return items;
}

} // namespace

// ---- Registration

void WLWindowController::registerEditingActions()
{
    using C = WLWindowController;
    // Each row pairs an action name, trailing colon included, with the handler it dispatches to. A
    // new command needs both a member and a row here.
    const std::pair<const char *, void (C::*)(const Sender &)> actions[] = {
        {"editSelectedItem:", &C::editSelectedItem},
        {"addItem:", &C::addItem},
        {"addAndInsertItem:", &C::addAndInsertItem},
        {"addSiblingOfParent:", &C::addSiblingOfParent},
        {"addChild:", &C::addChild},
        {"addChildByOutlineStyle:", &C::addChildByOutlineStyle},
        {"addItemAndOpenInATab:", &C::addItemAndOpenInATab},
        {"openItemInSeparateWidget:", &C::openItemInSeparateWidget},
        {"delete:", &C::delete_},
        {"split:", &C::split},
        {"merge:", &C::merge},
        {"indentItem:", &C::indentItem},
        {"outdentItem:", &C::outdentItem},
        {"moveUpItem:", &C::moveUpItem},
        {"moveDownItem:", &C::moveDownItem},
        {"expandItem:", &C::expandItem},
        {"collapseItem:", &C::collapseItem},
        {"expandItemWithOutlineStyle:", &C::expandItemWithOutlineStyle},
        {"expandParent:", &C::expandParent},
        {"collapseParent:", &C::collapseParent},
        {"expandParentWithOutlineStyle:", &C::expandParentWithOutlineStyle},
        {"showAllDescendants:", &C::showAllDescendants},
        {"collaspeAllDescendants:", &C::collaspeAllDescendants},
        {"showAllItems:", &C::showAllItems},
        {"collapseAllItems:", &C::collapseAllItems},
        {"toggleNote:", &C::toggleNote},
        {"editNote:", &C::editNote},
        {"showNote:", &C::showNote},
        {"collapseNote:", &C::collapseNote},
        {"toggleAllNotes:", &C::toggleAllNotes},
        {"toggleCheckState:", &C::toggleCheckState},
        {"toggleShowCheckState:", &C::toggleShowCheckState},
        {"setLabel:", &C::setLabel},
        {"showListView:", &C::showListView},
        {"showTreeView:", &C::showTreeView},
        {"toggleShowCheckBox:", &C::toggleShowCheckBox},
        {"toggleShowNumbering:", &C::toggleShowNumbering},
        {"toggleRich:", &C::toggleRich},
        {"checkTextInDocument:", &C::checkTextInDocument},
        {"checkTextInSelection:", &C::checkTextInSelection},
        {"showNumberingSheet:", &C::showNumberingSheet},
        {"usePrefNumbering:", &C::usePrefNumbering},
        {"showLabelPanel:", &C::showLabelPanel},
        {"usePrefLabel:", &C::usePrefLabel},
        {"showDocumentProperty:", &C::showDocumentProperty},
        {"mySelectNextTabViewItem:", &C::mySelectNextTabViewItem},
        {"mySelectPrevTabViewItem:", &C::mySelectPrevTabViewItem},
        {"performCloseSelectedWidget:", &C::performCloseSelectedWidget},
    };
    // Names are converted from Latin-1, so each entry must be plain single-byte text.
    for (const auto &[name, method] : actions)
        addAction(QString::fromLatin1(name), method);
}

// True only when the sender's responder is the main view controller's own responder. With no
// controller, or a controller without a responder, every sender counts as external. The adding
// commands use this to start an edit only for senders other than the view.
bool WLWindowController::isSentByMainViewController(const Sender &sender) const
{
    WLOutlineViewControlling *controller = mainViewController();
    const platform::ui::Responder *responder = controller ? controller->responder() : nullptr;
    return responder && sender.responder() == responder;
}

// ---- The selected tab's items

platform::ui::FieldEditor *WLWindowController::currentEditorOfMainView() const
{
    WLOutlineViewControlling *controller = mainViewController();
    return controller ? controller->currentEditor() : nullptr;
}

// These wrappers forward to the main view controller and do nothing when the selected tab has
// none.
void WLWindowController::reloadItems(const QNNodeList &items)
{
    if (WLOutlineViewControlling *controller = mainViewController())
        controller->reloadItems(items);
}

void WLWindowController::reloadItemsReloadChildren(const QNNodeList &items)
{
    if (WLOutlineViewControlling *controller = mainViewController())
        controller->reloadItemsReloadChildren(items);
}

void WLWindowController::reloadWithHiddenItems(const QNNodeList &items)
{
    if (WLOutlineViewControlling *controller = mainViewController())
        controller->reloadWithHiddenItems(items);
}

void WLWindowController::selectItems(const QNNodeList &items)
{
    if (WLOutlineViewControlling *controller = mainViewController())
        controller->selectItems(items);
}

void WLWindowController::deselectAllItems()
{
    if (WLOutlineViewControlling *controller = mainViewController())
        controller->deselectAll();
}

// ---- The pattern's steps

void WLWindowController::endEditingInAction()
{
    // Ends only the main view's edit, not the edits in other windows showing the document.
    endEditingInActionWithInAllDocumentViews(false);
}

void WLWindowController::endEditingInActionWithInAllDocumentViews(bool all)
{
    // The bracket opens before the edit ends, so the document treats the edit's end as this
    // controller's action. If ending throws, the destructor still closes the bracket and later
    // commands are not refused.
    ActionBracket bracket(tabDocument(), this);
    if (all)
        endEditingForAllDocumentViews();
    else
        endEditingForMainView();
    // Closing here, not in the destructor, lets a failure to close reach the command that called
    // this.
    bracket.end();
}

namespace {

// Ends the window's in-place edit and gives the view the focus.
void endEditingInWindowForView(platform::ui::Window *window, QWidget *view)
{
    // With no window there is nothing to end and focus is left alone.
    if (!window)
        return;
    // The window has one field editor; whatever it edits in this window ends.
    window->endEditingFor(nullptr);
    // Focus moves to the view only if it is a responder; otherwise the first responder is not set
    // here.
    if (auto *responder = dynamic_cast<platform::ui::Responder *>(view))
        window->makeFirstResponder(responder);
}

} // namespace

void WLWindowController::endEditingForMainView()
{
    endEditingInWindowForView(platformWindow(), mainView());
}

void WLWindowController::endEditingForAllDocumentViews()
{
    WLTabDocument *doc = tabDocument();
    // Prefers the document's list of widget controllers. When there is no document, or its list is
    // empty, it falls back to this window's own controllers.
    QList<WLWidgetController *> widgets = doc ? doc->copyWidgetControllers() : QList<WLWidgetController *>();
    if (widgets.isEmpty())
        widgets = widgetControllers();
    // Each entry is wrapped in a QPointer, so a widget controller destroyed while an earlier one
    // ends its edit is skipped instead of used.
    for (const QPointer<WLWidgetController> &widget : QList<QPointer<WLWidgetController>>(widgets.begin(), widgets.end())) {
        if (!widget || !widget->hasViews())
            continue;
        WLWindowController *controller = widget->windowController();
        // Each widget's edit ends in that widget's own window, which can be another window on the
        // same document.
        endEditingInWindowForView(controller ? controller->platformWindow() : nullptr, widget->mainView());
    }
}

void WLWindowController::registerUndoHookForMakeTreeViewFirstResponder()
{
    // The hook is tied to this window's root item. With no document, nothing is registered.
    if (WLTabDocument *doc = tabDocument())
        doc->registerUndoHookForMakeViewFirstResponder(rootItem());
}

void WLWindowController::setDocUndoManagerActionIsDiscardable(bool discardable)
{
    if (platform::UndoManager *undo = docUndoManager())
        undo->setActionIsDiscardable(discardable);
}

// The outputs start as no edit, no note and the range (0, 0), so with no field editor the caller
// has nothing to restore. The note flag is asked of the currently selected item, and the range is
// the editor's selection at the moment of the call.
void WLWindowController::storeEditingStatusNoteSelectedRange(bool *editing, bool *note, Range *range) const
{
    *editing = false;
    *note = false;
    *range = Range(0, 0);
    platform::ui::FieldEditor *editor = currentEditorOfMainView();
    if (!editor)
        return;
    *editing = true;
    WLOutlineViewControlling *controller = mainViewController();
    *note = controller && controller->isNoteInEditingByItem(selectedItem());
    *range = editor->selectedRange();
}

void WLWindowController::restoreEditingStatusNoteSelectedRange(bool editing, bool note, Range range)
{
    // Reopens the edit on whatever item is selected now, not on the item recorded earlier, and
    // does so through the delayed request. When no edit was recorded, nothing happens.
    if (editing)
        editItemNoteSelection(selectedItem(), note, range);
}

// ---- The delayed editing request

void WLWindowController::editItemNoteSelection(const QNNodeRef &item, bool isNote, Range range)
{
    platform::RunLoop &loop = platform::RunLoop::current();
    // Only one request is pending at a time. A new call cancels the queued message and drops its
    // request, so two quick commands end up editing only the item from the second call.
    if (m_lastInfoForEditItemNoteSelection) {
        loop.cancel(m_editRequestMessage);
        m_lastInfoForEditItemNoteSelection.reset();
    }
    // The request is stored in a member, and the queued block reads it back when it runs.
    m_lastInfoForEditItemNoteSelection = EditRequest{item, range, isNote};
    // Queued on the current run loop with zero delay, so it runs after the current command
    // finishes its reloads and selection. The block builds the info map before clearing the
    // member, because lastInfoForEditItemNoteSelection reads that member.
    m_editRequestMessage = loop.perform(messageTarget(), QStringLiteral("myReallyEditItemNoteSelection:"), {}, 0, [this] {
        const QVariantMap info = lastInfoForEditItemNoteSelection();
        m_lastInfoForEditItemNoteSelection.reset();
        myReallyEditItemNoteSelection(info);
    });
}

// Converts the pending request into the map that editItemWithInfo takes, with the keys item,
// selection and isNote. The item is held weakly; if it has been freed, the map has no item key and
// the request is dropped when it runs.
QVariantMap WLWindowController::lastInfoForEditItemNoteSelection() const
{
    // No pending request gives an empty map.
    if (!m_lastInfoForEditItemNoteSelection)
        return {};
    const EditRequest &request = *m_lastInfoForEditItemNoteSelection;
    QVariantMap info;
    if (QNNodeRef item = request.item.lock())
        info.insert(QStringLiteral("item"), QVariant::fromValue(item));
    info.insert(QStringLiteral("selection"), QVariant::fromValue(request.selection));
    info.insert(QStringLiteral("isNote"), request.isNote);
    return info;
}

void WLWindowController::myReallyEditItemNoteSelection(const QVariantMap &info)
{
    // Clears the stored request. Afterwards, editItemNoteSelection sees nothing pending and does
    // not cancel a message that has already run.
    m_lastInfoForEditItemNoteSelection.reset();
    WLOutlineViewControlling *controller = mainViewController();
    QNDataSource *ds = docDataSource();
    const QNNodeRef item = info.value(QStringLiteral("item")).value<QNNodeRef>();
    // A missing item key yields a null node, which ends the request here.
    if (!controller || !ds || !item)
        return;
    // An undo in the same turn may have taken the item out, or hidden it.
    const QNNodeRef root = ds->rootItem();
    // An item that is no longer under the data source's root, or is not shown in the view, is not
    // edited.
    if (!root || !item->isContainedBy(root) || !controller->isItemShown(item))
        return;
    // A note edit on an item without a note first ends the current edit, adds a note and reloads
    // the row, so a note cell exists to edit.
    if (info.value(QStringLiteral("isNote")).toBool() && !ds->noteByItem(item).isValid()) {
        endEditingForMainView();
        ds->addNoteByItem(item);
        controller->reloadItems({item});
    }
    // The full info map, including selection and isNote, goes to the view controller.
    controller->editItemWithInfo(info);
}

void WLWindowController::editSelectedItem(const Sender &)
{
    // A non-editable selection does nothing. Otherwise a title edit is requested with the range
    // (0, 0).
    if (isSelectedEditable())
        editItemNoteSelection(selectedItem(), false, Range(0, 0));
}

void WLWindowController::editSelectedItemWithSelection(Range range)
{
    // Same as editSelectedItem but with a caller-chosen range. split and merge use this to place
    // the cursor.
    if (isSelectedEditable())
        editItemNoteSelection(selectedItem(), false, range);
}

// ---- Adding items

void WLWindowController::addItem(const Sender &sender)
{
    QNDataSource *ds = docDataSource();
    WLOutlineViewControlling *controller = mainViewController();
    if (!ds || !controller)
        return;
    // Decided before anything changes: when the main view itself sent the command, no edit is
    // started on the new item.
    const bool edit = !isSentByMainViewController(sender);
    const QNNodeRef item = selectedItem();
    endEditingInAction();
    registerUndoHookForMakeTreeViewFirstResponder();
    WLOutlineViewControlling *tree = treeViewController();
    // With a selection, the new item is added relative to it. With none, it is appended under the
    // tree view controller's root, or under this window's root when there is no tree view
    // controller.
    const QNNodeRef added = item ? ds->addItemWithSelected(item)
                                 : ds->addChildEndOfSelectedItem(tree ? tree->rootItem() : rootItem());
    registerUndoHookForMakeTreeViewFirstResponder();
    // A failed add returns after both hooks, without reloading or naming the undo action.
    if (!added)
        return;
    // Both the selected row and the new one reload, so the view shows the insertion.
    reloadItems(concat(item, added));
    controller->selectItemByExtendingSelection(added, false);
    if (edit)
        editSelectedItem(Sender(this));
    // Named last, so the undo entry carries this command's name.
    if (platform::UndoManager *undo = docUndoManager())
        undo->setActionName(WLUIString::add());
}

void WLWindowController::addAndInsertItem(const Sender &sender)
{
    QNDataSource *ds = docDataSource();
    WLOutlineViewControlling *controller = mainViewController();
    const QNNodeRef item = selectedItem();
    // Unlike addItem, this requires a selected item and does nothing without one.
    if (!ds || !controller || !item)
        return;
    const bool edit = !isSentByMainViewController(sender);
    endEditingInAction();
    registerUndoHookForMakeTreeViewFirstResponder();
    const QNNodeRef added = ds->addAndInsertItemWithSelected(item);
    registerUndoHookForMakeTreeViewFirstResponder();
    if (!added)
        return;
    reloadItems(concat(item, added));
    controller->selectItemByExtendingSelection(added, false);
    if (edit)
        editSelectedItem(Sender(this));
    if (platform::UndoManager *undo = docUndoManager())
        undo->setActionName(WLUIString::insertAndAddItem());
}

void WLWindowController::addSiblingOfParent(const Sender &)
{
    QNDataSource *ds = docDataSource();
    WLOutlineViewControlling *controller = mainViewController();
    const QNNodeRef item = selectedItem();
    if (!ds || !controller || !item)
        return;
    endEditingInAction();
    registerUndoHookForMakeTreeViewFirstResponder();
    const QNNodeRef added = ds->addSiblingOfParentWithSelected(item);
    registerUndoHookForMakeTreeViewFirstResponder();
    if (!added)
        return;
    reloadItems(concat(item, added));
    controller->selectItemByExtendingSelection(added, false);
    // Always starts an edit, whoever sent the command.
    editSelectedItem(Sender(this));
    if (platform::UndoManager *undo = docUndoManager())
        undo->setActionName(WLUIString::addSiblingOfParent());
}

void WLWindowController::addChild(const Sender &)
{
    QNDataSource *ds = docDataSource();
    WLOutlineViewControlling *controller = mainViewController();
    const QNNodeRef item = selectedItem();
    if (!ds || !controller || !item)
        return;
    endEditingInAction();
    registerUndoHookForMakeTreeViewFirstResponder();
    const QNNodeRef added = ds->addChildWithSelectedItem(item);
    // The new child is made visible before the second hook, so the selection and edit below find a
    // row for it.
    if (added)
        ds->showItems({added});
    registerUndoHookForMakeTreeViewFirstResponder();
    if (!added)
        return;
    // The parent reloads together with its children, which brings the new child's row into the
    // view.
    reloadItemsReloadChildren({item});
    controller->selectItemByExtendingSelection(added, false);
    // Always edited, whoever sent it.
    editSelectedItem(Sender(this));
    if (platform::UndoManager *undo = docUndoManager())
        undo->setActionName(WLUIString::addChild());
}

void WLWindowController::addChildByOutlineStyle(const Sender &sender)
{
    QNDataSource *ds = docDataSource();
    WLOutlineViewControlling *controller = mainViewController();
    const QNNodeRef item = selectedItem();
    if (!ds || !controller || !item)
        return;
    // As in addItem, a command sent by the main view does not start an edit.
    const bool edit = !isSentByMainViewController(sender);
    endEditingInAction();
    registerUndoHookForMakeTreeViewFirstResponder();
    const QNNodeRef added = ds->addChildByOutlineStyleWithSelectedItem(item);
    if (added)
        ds->showItems({added});
    registerUndoHookForMakeTreeViewFirstResponder();
    if (!added)
        return;
    reloadItemsReloadChildren({item});
    controller->selectItemByExtendingSelection(added, false);
    if (edit)
        editSelectedItem(Sender(this));
    if (platform::UndoManager *undo = docUndoManager())
        undo->setActionName(WLUIString::addChildByOutlineStyle());
}

// ---- Items in tabs

void WLWindowController::openItemInSeparateWidget(const Sender &)
{
    WLTabDocument *doc = tabDocument();
    QNDataSource *ds = docDataSource();
    const QNNodeRef item = selectedItem();
    if (!doc || !ds || !item)
        return;
    // An item already open on its own is brought forward in the window that shows it, and nothing
    // in the data changes.
    if (doc->isItemOpenSeparately(item)) {
        WLWindowController *shower = doc->windowControllerForItem(item);
        if (!shower)
            return;
        if (WLWidgetController *widget = shower->widgetControllerForItem(item))
            shower->showWidgetWithController(widget);
        shower->showWindow();
        return;
    }
    // Kept by QPointer so it is reloaded afterwards only if it still exists.
    QPointer<WLWidgetController> previous = widgetControllerForItem(rootItem());
    endEditingInAction();
    registerUndoHookForMakeTreeViewFirstResponder();
    doc->showItemInSeparateWidget(item);
    QNNodeRef child;
    // An item with no children gets one, so the new widget has a row to select and edit. For
    // example, opening a leaf item shows one new child, selected and edited.
    if (item->countChildren() == 0)
        child = ds->addChildEndOfSelectedItem(item);
    registerUndoHookForMakeTreeViewFirstResponder();
    if (previous)
        reloadDataWithWidgetController(previous);
    // The main view reloads after the previous widget, showing the newly opened item.
    reloadData();
    if (WLOutlineViewControlling *controller = mainViewController()) {
        if (child) {
            controller->selectItemByExtendingSelection(child, false);
            editSelectedItem(Sender(this));
        }
        // Redraws the visible rect even when no child was added.
        controller->setNeedsDisplayVisibleRect();
    }
}

void WLWindowController::addItemAndOpenInATab(const Sender &sender)
{
    WLTabDocument *doc = tabDocument();
    QNDataSource *ds = docDataSource();
    if (!doc || !ds || !mainViewController())
        return;
    // As in addItem, a command sent by the main view does not start an edit.
    const bool edit = !isSentByMainViewController(sender);
    const QNNodeRef item = selectedItem();
    endEditingInAction();
    registerUndoHookForMakeTreeViewFirstResponder();
    WLOutlineViewControlling *tree = treeViewController();
    // The item is added the same way as in addItem: after the selection, or at the end of the
    // root.
    const QNNodeRef added = item ? ds->addItemWithSelected(item)
                                 : ds->addChildEndOfSelectedItem(tree ? tree->rootItem() : rootItem());
    if (!added)
        return;
    // Remembered before the new widget is shown, so that after the new widget's reload and
    // selection the previous widget can be shown again.
    QPointer<WLWidgetController> previous = widgetControllerForItem(rootItem());
    doc->showItemInSeparateWidget(added);
    // The opened item gets a first child, which is selected in the newly shown widget.
    const QNNodeRef child = ds->addChildEndOfSelectedItem(added);
    if (WLOutlineViewControlling *shown = mainViewController()) {
        shown->reloadData();
        if (child)
            shown->selectItemByExtendingSelection(child, false);
    }
    // The previous widget comes back, so the selection and edit below happen in the original tab,
    // on the added item.
    if (previous)
        showWidgetWithController(previous);
    registerUndoHookForMakeTreeViewFirstResponder();
    // Both the old selected row and the added one reload in the original tab.
    reloadItems(concat(item, added));
    if (WLOutlineViewControlling *controller = mainViewController()) {
        controller->selectItemByExtendingSelection(added, false);
        if (edit)
            editSelectedItem(Sender(this));
        if (platform::UndoManager *undo = docUndoManager())
            undo->setActionName(WLUIString::addItemAndOpenInATab());
        controller->setNeedsDisplayVisibleRect();
    }
}

// ---- Deleting

void WLWindowController::delete_(const Sender &sender)
{
    QNDataSource *ds = docDataSource();
    WLOutlineViewControlling *controller = mainViewController();
    if (!ds || !controller)
        return;
    // Deleting empty items by key: only the view's own deletes count.
    if (controller->isInDeletingEmptyItems() && !isSentByMainViewController(sender))
        return;
    // All selected items are deleted together. The first one decides where the selection goes
    // afterwards.
    const QNNodeList items = selectedItems();
    if (items.empty()) {
        platform::ui::beep();
        return;
    }
    const QNNodeRef first = items.front();
    endEditingInAction();
    registerUndoHookForMakeTreeViewFirstResponder();
    // Cells and the index in the parent are read before the delete, while the first item still has
    // a place in the view and in its parent.
    const QNNodeRef parent = first->parent();
    qint64 parentColumn = WLOutlineViewControlling::NoCell;
    qint64 parentIndex = WLOutlineViewControlling::NoCell;
    qint64 firstColumn = WLOutlineViewControlling::NoCell;
    qint64 firstIndex = WLOutlineViewControlling::NoCell;
    if (parent)
        controller->columnIndexByItem(&parentColumn, &parentIndex, parent);
    controller->columnIndexByItem(&firstColumn, &firstIndex, first);
    // -1 when the first item has no parent; it is then never compared to 0 below.
    const qint64 indexInBranch = parent ? parent->indexOfChild(first) : -1;

    ds->deleteItems(items);
    registerUndoHookForMakeTreeViewFirstResponder();
    // Re-read because deleting can remove the tab's root and, with it, the main view controller.
    controller = mainViewController();
    if (!controller)
        return; // the tab went with its root
    // The deleted items' rows reload including hidden ones, so rows that vanished are dropped.
    controller->reloadWithHiddenItems(items);

    QNNodeRef toSelect;
    bool fromAbove = true;
    // Only when selectedView() is 1 and the parent sits in a different column from the first
    // deleted item. An emptied parent is selected itself if it has a cell. If the first child of a
    // branch was deleted, the new first child is selected. Otherwise the item above the deleted
    // position is used.
    if (selectedView() == 1 && parent && parentColumn != firstColumn) {
        if (parent->countChildren() == 0) {
            // A parent without a cell (the tab's root) cannot be selected.
            if (parentColumn != WLOutlineViewControlling::NoCell) {
                toSelect = parent;
                fromAbove = false;
            }
        } else if (indexInBranch == 0) {
            toSelect = parent->childAtIndex(0);
            fromAbove = false;
        }
    }
    // Runs when no parent-based choice was made and the first item had a cell. A first item
    // without a cell leaves toSelect null and clears the selection.
    if (fromAbove && firstColumn != WLOutlineViewControlling::NoCell) {
        // A copy is passed so the controller can adjust the index through the pointer without
        // touching firstIndex.
        qint64 index = firstIndex;
        toSelect = controller->upperItemInColumnIndex(firstColumn, &index);
    }
    if (toSelect) {
        controller->selectItemByExtendingSelection(toSelect, false);
        controller->scrollItemToVisible(toSelect);
    } else {
        // The view keeps the deleted cell's index selected, which now names
        // the item that moved up into it.
        controller->deselectAll();
    }
    controller->setNeedsDisplayVisibleRect();
    if (platform::UndoManager *undo = docUndoManager())
        undo->setActionName(WLUIString::delete_());
}

// ---- Split and merge

void WLWindowController::split(const Sender &)
{
    QNDataSource *ds = docDataSource();
    WLOutlineViewControlling *controller = mainViewController();
    platform::ui::FieldEditor *editor = currentEditorOfMainView();
    // Needs an open in-place edit with the field editor as first responder and canSplit() true.
    // Any missing condition beeps.
    if (!ds || !controller || !editor || !canSplit() || !isFieldEditorFirstResponder()) {
        platform::ui::beep();
        return;
    }
    const QNNodeRef item = selectedItem();
    // Read before the edit ends, while the editor still holds the selection.
    Range range = editor->selectedRange();
    endEditingInAction();
    registerUndoHookForMakeTreeViewFirstResponder();
    // splitItemSelection can rewrite range, and the rewritten range is where the new item's edit
    // starts.
    const QNNodeRef added = ds->splitItemSelection(item, &range);
    registerUndoHookForMakeTreeViewFirstResponder();
    if (!added)
        return;
    reloadItems(concat(item, added));
    controller->selectItemByExtendingSelection(added, false);
    editSelectedItemWithSelection(range);
    if (platform::UndoManager *undo = docUndoManager())
        undo->setActionName(WLUIString::split());
}

void WLWindowController::merge(const Sender &)
{
    QNDataSource *ds = docDataSource();
    WLOutlineViewControlling *controller = mainViewController();
    platform::ui::FieldEditor *editor = currentEditorOfMainView();
    if (!ds || !controller || !editor || !canMerge() || !isFieldEditorFirstResponder()) {
        platform::ui::beep();
        return;
    }
    const QNNodeRef item = selectedItem();
    Range range = editor->selectedRange();
    endEditingInAction();
    registerUndoHookForMakeTreeViewFirstResponder();
    // Found after the edit ends. With no previous row on the view, nothing is merged.
    const QNNodeRef previous = controller->prevItemOnViewByItem(item);
    if (!previous)
        return;
    // When the data source returns no list, no rows reload. The previous item is still selected
    // and edited at the range written back through the pointer.
    const std::optional<QNNodeList> changed = ds->mergeItemSelectionWithItem(item, &range, previous);
    registerUndoHookForMakeTreeViewFirstResponder();
    if (changed)
        reloadItems(*changed);
    controller->selectItemByExtendingSelection(previous, false);
    editSelectedItemWithSelection(range);
    if (platform::UndoManager *undo = docUndoManager())
        undo->setActionName(WLUIString::merge());
}

// ---- Moving items

void WLWindowController::indentItem(const Sender &)
{
    QNDataSource *ds = docDataSource();
    if (!ds || !mainViewController() || !isSelectedIndentable()) {
        platform::ui::beep();
        return;
    }
    // Taken one by one, each with those taken before it (a set, so a huge
    // selection stays linear).
    QNNodeList taken;
    std::unordered_set<const QNNode *> takenSet;
    for (const QNNodeRef &item : selectedItems()) {
        // Checked in selection order against the items already taken, so an item's eligibility can
        // depend on the items before it.
        if (isItemIndentableWithItems(item, &takenSet)) {
            taken.push_back(item);
            takenSet.insert(item.get());
        }
    }
    // Beeps when no item passes, even though isSelectedIndentable() allowed the command.
    if (taken.empty()) {
        platform::ui::beep();
        return;
    }
    EditingStatus status;
    // Recorded before the edit ends, so the same edit can be reopened on the moved item.
    storeEditingStatusNoteSelectedRange(&status.editing, &status.note, &status.range);
    endEditingInAction();
    registerUndoHookForMakeTreeViewFirstResponder();
    ds->makeItemsChildren(taken);
    // The indented items are made visible under their new parents.
    ds->showItems(taken);
    registerUndoHookForMakeTreeViewFirstResponder();
    // The new parents reload with their children, so the indented items appear under them.
    reloadItemsReloadChildren(parentsWithItems(taken));
    selectItems(taken);
    // The edit comes back through the delayed request, after the reload and reselection.
    restoreEditingStatusNoteSelectedRange(status.editing, status.note, status.range);
    if (platform::UndoManager *undo = docUndoManager())
        undo->setActionName(WLUIString::indent());
}

// A row of the action table that works on the selection in place: check,
// record the edit, end it, hook, change, hook, reload, reselect, put the edit
// back, mark and name.
#define LOVO_SELECTION_ACTION(check, beepWhenUnavailable, change, reload, reselect, discardable, name)           \
    do {                                                                                                            \
        QNDataSource *ds = docDataSource();                                                                         \
        if (!ds || !mainViewController() || !(check)) {                                                            \
            if (beepWhenUnavailable)                                                                                \
                platform::ui::beep();                                                                               \
            return;                                                                                                 \
        }                                                                                                           \
        const QNNodeList sel = selectedItems();                                                                     \
        EditingStatus status;                                                                                       \
        storeEditingStatusNoteSelectedRange(&status.editing, &status.note, &status.range);                          \
        endEditingInAction();                                                                                       \
        registerUndoHookForMakeTreeViewFirstResponder();                                                            \
        change;                                                                                                     \
        registerUndoHookForMakeTreeViewFirstResponder();                                                            \
        reload;                                                                                                     \
        if (reselect)                                                                                               \
            selectItems(sel);                                                                                       \
        restoreEditingStatusNoteSelectedRange(status.editing, status.note, status.range);                           \
        if (discardable)                                                                                            \
            setDocUndoManagerActionIsDiscardable(true);                                                             \
        if (platform::UndoManager *undo = docUndoManager())                                                         \
            undo->setActionName(name);                                                                              \
    } while (false)

void WLWindowController::outdentItem(const Sender &)
{
    // Beeps when the selection cannot be outdented. The second argument is true only when
    // selectedView() is 0.
    LOVO_SELECTION_ACTION(isSelectedOutdentable(), true, ds->makeItemsParentWithOutline(sel, selectedView() == 0),
                          reloadItemsReloadChildren(sel), true, false, WLUIString::outdent());
}

void WLWindowController::moveUpItem(const Sender &)
{
    // Beeps when the items cannot move up. The moved items reload with their children and stay
    // selected.
    LOVO_SELECTION_ACTION(canMoveUp(), true, ds->moveUpItems(sel), reloadItemsReloadChildren(sel), true, false,
                          WLUIString::moveUp());
}

void WLWindowController::moveDownItem(const Sender &)
{
    // The mirror of moveUpItem, using canMoveDown() and moveDownItems.
    LOVO_SELECTION_ACTION(canMoveDown(), true, ds->moveDownItems(sel), reloadItemsReloadChildren(sel), true, false,
                          WLUIString::moveDown());
}

// ---- Expanding and collapsing

void WLWindowController::expandItem(const Sender &)
{
    // Does not beep when nothing expands. When selectedView() is 0, expansion goes through
    // expandItemsButNotTouchFlags; otherwise expandItems runs. The undo action is marked
    // discardable.
    LOVO_SELECTION_ACTION(isSelectedExpandable(), false,
                          selectedView() == 0 ? ds->expandItemsButNotTouchFlags(sel) : ds->expandItems(sel),
                          reloadItemsReloadChildren(sel), true, true, WLUIString::expand());
}

void WLWindowController::collapseItem(const Sender &)
{
    // Only the selected rows reload, without their children. The step is marked discardable.
    LOVO_SELECTION_ACTION(isSelectedCollapsable(), false, ds->collapseItems(sel), reloadItems(sel), true, true,
                          WLUIString::collapse());
}

void WLWindowController::expandItemWithOutlineStyle(const Sender &)
{
    // When selectedView() is 0, this does the same as expandItem; otherwise it expands by outline
    // style.
    LOVO_SELECTION_ACTION(isSelectedExpandableByOutlineStyle(), false,
                          selectedView() == 0 ? ds->expandItemsButNotTouchFlags(sel)
                                              : ds->expandItemWithOutlineStyle(sel),
                          reloadItemsReloadChildren(sel), true, true, WLUIString::expandByOutline());
}

void WLWindowController::expandParent(const Sender &)
{
    // Parents are taken before the macro runs, so they come from the selection as it was before
    // the change. The original selection is restored afterwards.
    const QNNodeList parents = parentsOfSelected();
    LOVO_SELECTION_ACTION(canExpandParent(), false, ds->expandItems(parents), reloadItemsReloadChildren(parents),
                          true, false, WLUIString::expandParent());
}

void WLWindowController::expandParentWithOutlineStyle(const Sender &)
{
    const QNNodeList parents = parentsOfSelected();
    // Same pattern as expandParent but expands by outline style. Neither parent command is marked
    // discardable.
    LOVO_SELECTION_ACTION(canExpandParentByOutlineStyle(), false, ds->expandItemWithOutlineStyle(parents),
                          reloadItemsReloadChildren(parents), true, false, WLUIString::expandParentByOutline());
}

// Written out instead of using the macro because it reloads all data and selects the parents
// instead of the original selection. It does not beep and does not restore an edit.
void WLWindowController::collapseParent(const Sender &)
{
    QNDataSource *ds = docDataSource();
    WLOutlineViewControlling *controller = mainViewController();
    if (!ds || !controller || !canCollapseParent())
        return;
    const QNNodeList parents = parentsOfSelected();
    endEditingInAction();
    registerUndoHookForMakeTreeViewFirstResponder();
    ds->collapseItems(parents);
    registerUndoHookForMakeTreeViewFirstResponder();
    reloadData();
    selectItems(parents);
    // Re-read after reloadData before redrawing.
    if ((controller = mainViewController()))
        controller->setNeedsDisplayVisibleRect();
    if (platform::UndoManager *undo = docUndoManager())
        undo->setActionName(WLUIString::collapseParent());
}

void WLWindowController::showAllDescendants(const Sender &)
{
    // The reload argument is a comma expression, so a reload and a redraw fit one macro argument.
    // The false argument goes to the data source unchanged.
    LOVO_SELECTION_ACTION(canShowAllDescendants(), false, ds->expandDescendantsByItemsWithOutlineStyle(sel, false),
                          (reloadItemsReloadChildren(sel), mainViewController()->setNeedsDisplayVisibleRect()), true,
                          true, WLUIString::showAllDescendants());
}

void WLWindowController::collaspeAllDescendants(const Sender &)
{
    // Collapses every descendant of the selected items, then reloads them with children and
    // redraws. Marked discardable.
    LOVO_SELECTION_ACTION(canCollapseAllDescendants(), false, ds->collapseDescendantsByItems(sel),
                          (reloadItemsReloadChildren(sel), mainViewController()->setNeedsDisplayVisibleRect()), true,
                          true, WLUIString::collapseAllDescendants());
}

void WLWindowController::showAllItems(const Sender &)
{
    const QNNodeRef root = rootItem();
    // The root is taken before the macro. The whole view reloads, because showing all items can
    // touch rows outside the selection.
    LOVO_SELECTION_ACTION(canShowAllItems(), false, ds->showAllItemsWithRootItem(root),
                          (reloadData(), mainViewController()->setNeedsDisplayVisibleRect()), true, true,
                          WLUIString::showAllItems());
}

void WLWindowController::collapseAllItems(const Sender &)
{
    QNDataSource *ds = docDataSource();
    WLOutlineViewControlling *controller = mainViewController();
    if (!ds || !controller || !canCollapseAllItems())
        return;
    const QNNodeRef root = rootItem();
    const QNNodeList items = selectedItems();
    // Each selected item's ancestor among the root's children, once per
    // selected item. Ancestors are remembered so deep, wide selections stay
    // linear.
    std::unordered_map<const QNNode *, QNNode *> topOf;
    QNNodeList taken;
    std::vector<const QNNode *> path;
    // For a root R with child A and grandchild B, selecting B walks B and then A. A's parent is R,
    // so A is the top, and both B and A map to A. A later selected sibling of B stops at A through
    // the map.
    for (const QNNodeRef &item : items) {
        path.clear();
        QNNode *top = nullptr;
        for (const QNNode *node = item.get(); node;) {
            // A node that is already mapped gives its top at once and ends the walk.
            if (auto known = topOf.find(node); known != topOf.end()) {
                top = known->second;
                break;
            }
            path.push_back(node);
            QNNodeRef parent = node->parent();
            // A chain that ends without reaching root gives no top, so that item adds nothing to
            // the selection.
            if (!parent)
                break;
            if (parent == root) {
                top = const_cast<QNNode *>(node);
                break;
            }
            node = parent.get();
        }
        for (const QNNode *node : path)
            topOf.emplace(node, top);
        if (top)
            taken.push_back(top->shared_from_this());
    }
    EditingStatus status;
    // The edit is restored only when exactly one item is selected and it is a child of the root,
    // because only then is the item selected after collapsing the same item.
    const bool restore = items.size() == 1 && items.front()->parent() == root;
    if (restore)
        storeEditingStatusNoteSelectedRange(&status.editing, &status.note, &status.range);
    endEditingInAction();
    registerUndoHookForMakeTreeViewFirstResponder();
    ds->collapseAllItemsWithRootItem(root);
    registerUndoHookForMakeTreeViewFirstResponder();
    reloadData();
    selectItems(taken);
    if ((controller = mainViewController()))
        controller->setNeedsDisplayVisibleRect();
    if (restore)
        restoreEditingStatusNoteSelectedRange(status.editing, status.note, status.range);
    // Always marked discardable, even when nothing was collapsed under the root.
    setDocUndoManagerActionIsDiscardable(true);
    if (platform::UndoManager *undo = docUndoManager())
        undo->setActionName(WLUIString::collapseAllItems());
}

void WLWindowController::showItem(const QNNodeRef &item)
{
    QNDataSource *ds = docDataSource();
    WLOutlineViewControlling *controller = mainViewController();
    // Does nothing if the item is already shown in the view.
    if (!ds || !controller || !item || controller->isItemShown(item))
        return;
    const QNNodeList sel = selectedItems();
    endEditingInAction();
    registerUndoHookForMakeTreeViewFirstResponder();
    // showItems returns the items it expanded, and only those reload with their children.
    const QNNodeList expanded = ds->showItems({item});
    registerUndoHookForMakeTreeViewFirstResponder();
    reloadItemsReloadChildren(expanded);
    selectItems(sel);
    if (platform::UndoManager *undo = docUndoManager())
        undo->setActionName(WLUIString::expand());
}

// ---- Notes

void WLWindowController::toggleNote(const Sender &sender)
{
    if (!canToggleNote()) {
        platform::ui::beep();
        return;
    }
    const QNNodeList items = selectedItems();
    // A single selected item goes through editNote, which opens, shows or closes its note edit.
    if (items.size() == 1) {
        editNote(sender);
        return;
    }
    QNDataSource *ds = docDataSource();
    // The first selected item that has a note decides. If its note is shown, the selected notes
    // are collapsed; otherwise they are shown. If no selected item has a note, nothing happens.
    for (const QNNodeRef &item : items) {
        if (!ds->noteByItem(item).isValid())
            continue;
        if (ds->showNoteByItem(item))
            collapseNote(Sender(this));
        else
            showNote(Sender(this));
        return;
    }
}

void WLWindowController::editNote(const Sender &)
{
    QNDataSource *ds = docDataSource();
    WLOutlineViewControlling *controller = mainViewController();
    if (!ds || !controller || !canEditNote())
        return;
    const QNNodeRef item = selectedItem();
    // When this item's note is being edited, the command ends that edit. The window's first
    // responder must be this controller's field editor, or an exception is raised.
    if (controller->isNoteInEditingByItem(item)) {
        platform::ui::Window *window = platformWindow();
        platform::ui::Responder *first = window ? window->firstResponder() : nullptr;
        auto *text = dynamic_cast<platform::ui::FieldEditor *>(first);
        if (!text)
            QNExceptionController::raiseWithString(QStringLiteral("firstResponder is not NSText at end note editing."));
        if (text != m_fieldEditor)
            QNExceptionController::raiseWithString(QStringLiteral("No fieldEditor at end note editing."));
        // A note with text ends inside the action bracket; an empty one ends through
        // endEditingForMainView alone.
        if (!text->string().isEmpty())
            endEditingInAction();
        else
            endEditingForMainView();
        // If a note remains after the edit ends, it is collapsed; otherwise the view reloads.
        if (ds->noteByItem(item).isValid())
            collapseNote(Sender(this));
        else if ((controller = mainViewController()))
            controller->reloadData();
        return;
    }
    // An existing, hidden note is shown as a named undo step between the two hooks. In every other
    // case the edit ends and addNoteByItem runs with no hooks and no undo name.
    if (ds->noteByItem(item).isValid() && !ds->showNoteByItem(item)) {
        endEditingInAction();
        registerUndoHookForMakeTreeViewFirstResponder();
        ds->setShowNoteByItem(true, item);
        registerUndoHookForMakeTreeViewFirstResponder();
        if (platform::UndoManager *undo = docUndoManager())
            undo->setActionName(WLUIString::showNote());
    } else {
        endEditingForMainView();
        ds->addNoteByItem(item);
    }
    if ((controller = mainViewController())) {
        // The row reloads before the note edit starts, so its note cell exists.
        controller->reloadItems({item});
        controller->editNoteByItem(item);
    }
}

void WLWindowController::showNote(const Sender &)
{
    // Shows the notes of all selected items, reloads their rows and marks the step discardable.
    LOVO_SELECTION_ACTION(canShowNote(), false, ds->setShowNoteByItems(true, sel), reloadItems(sel), true, true,
                          WLUIString::showNote());
}

void WLWindowController::showNoteByItem(const QNNodeRef &item)
{
    QNDataSource *ds = docDataSource();
    // Returns without change if the item has no note or its note is already shown.
    if (!ds || !mainViewController() || !item || !ds->noteByItem(item).isValid() || ds->showNoteByItem(item))
        return;
    const QNNodeList sel = selectedItems();
    endEditingInAction();
    registerUndoHookForMakeTreeViewFirstResponder();
    ds->setShowNoteByItems(true, {item});
    registerUndoHookForMakeTreeViewFirstResponder();
    reloadItems({item});
    // The selection from before the change is put back, so showing a note elsewhere does not move
    // it.
    selectItems(sel);
    if (platform::UndoManager *undo = docUndoManager())
        undo->setActionName(WLUIString::showNote());
}

// status is the macro's local, so the change argument can clear status.editing before the notes
// are hidden. A title edit is still reopened.
void WLWindowController::collapseNote(const Sender &)
{
    // A note edit does not come back: its note is hidden now.
    LOVO_SELECTION_ACTION(canCollapseNote(), false, (status.editing = status.editing && !status.note,
                                                     ds->setShowNoteByItems(false, sel)),
                          reloadItems(sel), true, true, WLUIString::collapseNote());
}

void WLWindowController::toggleAllNotes(const Sender &)
{
    const QNNodeRef root = rootItem();
    // Beeps when unavailable, unlike the single-note commands, and drops a note edit the same way
    // collapseNote does. The whole view reloads and redraws.
    LOVO_SELECTION_ACTION(canToggleAllNotes(), true,
                          (status.editing = status.editing && !status.note, ds->toggleAllNotesWithRootItem(root)),
                          (reloadData(), mainViewController()->setNeedsDisplayVisibleRect()), true, true,
                          WLUIString::toggleAllNotes());
}

// ---- Marks

void WLWindowController::toggleCheckState(const Sender &)
{
    // The selection is not reselected after the change, and the step is not marked discardable.
    LOVO_SELECTION_ACTION(canToggleCheckState(), false, ds->toggleCheckStateByItems(sel), reloadItems(sel), false,
                          false, WLUIString::toggleCheckState());
}

void WLWindowController::toggleShowCheckState(const Sender &)
{
    // Same shape as toggleCheckState: only the selected rows reload, with no reselect and no
    // discardable mark.
    LOVO_SELECTION_ACTION(canToggleShowCheckState(), false, ds->toggleShowCheckStateByItems(sel), reloadItems(sel),
                          false, false, WLUIString::toggleShowCheckState());
}

void WLWindowController::setLabel(const Sender &sender)
{
    // The sender's tag chooses the label. The data source gets the tag minus 601, so a tag of 603
    // sets label 2. canSetLabelWithTag checks the raw tag.
    const int tag = sender.tag();
    LOVO_SELECTION_ACTION(canSetLabelWithTag(tag), false, ds->setLabelByItems(tag - 601, sel), reloadItems(sel), false,
                          false, WLUIString::label());
}

#undef LOVO_SELECTION_ACTION
