// The checks the editing commands make before they run; the menus and the
// toolbar ask the same ones.

#include "windows/WLWindowController.h"

#include "model/QNDataSource.h"
#include "model/QNExceptionController.h"
#include "platform/ui/FieldEditor.h"

#include <unordered_set>

bool WLWindowController::isSelectedEditable() const
{
    // Editable means exactly one selected item; no selection and several items both give false.
    // canEditNote uses the same rule.
    return selectedItems().size() == 1;
}

bool WLWindowController::canSplit() const
{
    WLOutlineViewControlling *controller = mainViewController();
    // Splitting needs an active edit in the main view that is not in the selected item's note.
    // canMerge builds on this check.
    return controller && isInEditing() && !controller->isNoteInEditingByItem(selectedItem());
}

bool WLWindowController::canMerge() const
{
    WLOutlineViewControlling *controller = mainViewController();
    // Once canSplit has passed, controller cannot be null here; merging also needs an item shown
    // above the selected one.
    return canSplit() && controller->prevItemOnViewByItem(selectedItem()) != nullptr;
}

bool WLWindowController::isItemIndentableWithItems(const QNNodeRef &item, const QNNodeList *items) const
{
    const QNNodeRef parent = item ? item->parent() : QNNodeRef();
    // An item with no parent, or a null item, cannot be indented.
    if (!parent)
        return false;
    const qint64 index = parent->indexOfChild(item);
    // An index at or past the child count means parent and child disagree, so an exception is
    // raised before any child is read.
    if (index >= qint64(parent->countChildren()))
        QNExceptionController::raiseWithString(QStringLiteral("corrupted children array info"));
    // At index 0 or below there is no earlier sibling to go under.
    if (index <= 0)
        return false;
    const QNNodeRef before = parent->childAtIndex(quint64(index - 1));
    WLTabDocument *doc = tabDocument();
    // Example: the item at index 3 would go under the child at index 2. If that sibling is open
    // separately, indenting is allowed only when the sibling is itself among the items passed in.
    if (!doc || !doc->isItemOpenSeparately(before))
        return true;
    return items && std::find(items->begin(), items->end(), before) != items->end();
}

bool WLWindowController::isSelectedIndentable() const
{
    // True as soon as one selected item can be indented. No item list is passed, so a sibling that
    // is open separately always blocks that item.
    for (const QNNodeRef &item : selectedItems())
        if (isItemIndentableWithItems(item, nullptr))
            return true;
    return false;
}

bool WLWindowController::isSelectedOutdentable() const
{
    WLOutlineViewControlling *controller = mainViewController();
    if (!controller)
        return false;
    for (const QNNodeRef &item : selectedItems()) {
        const QNNodeRef parent = item->parent();
        // The parent must have a parent of its own and must not be the view's root item, so items
        // directly under the shown root can't be outdented.
        if (parent && parent->parent() && !controller->isRootItem(parent))
            return true;
    }
    return false;
}

QNNodeList WLWindowController::parentsWithItems(const QNNodeList &items) const
{
    WLOutlineViewControlling *controller = mainViewController();
    QNNodeList parents;
    if (!controller)
        return parents;
    for (const QNNodeRef &item : items) {
        const QNNodeRef parent = item->parent();
        // Only parents that allow an outdent are collected; a parent of several selected items is
        // added once for each of them.
        if (parent && parent->parent() && !controller->isRootItem(parent))
            parents.push_back(parent);
    }
    return parents;
}

QNNodeList WLWindowController::parentsOfSelected() const
{
    return parentsWithItems(selectedItems());
}

namespace {

template <class Check>
bool anyItem(const QNNodeList &items, WLTabDocument *doc, Check check)
{
    for (const QNNodeRef &item : items)
        if (check(item) && !(doc && doc->isItemOpenSeparately(item)))
            return true;
    return false;
}

} // namespace

bool WLWindowController::isSelectedExpandable() const
{
    WLOutlineViewControlling *c = mainViewController();
    return c && anyItem(selectedItems(), tabDocument(), [c](const QNNodeRef &i) { return c->canItemExpand(i); });
}

bool WLWindowController::isSelectedCollapsable() const
{
    WLOutlineViewControlling *c = mainViewController();
    return c && anyItem(selectedItems(), tabDocument(), [c](const QNNodeRef &i) { return c->canItemCollapse(i); });
}

bool WLWindowController::isSelectedExpandableByOutlineStyle() const
{
    WLOutlineViewControlling *c = mainViewController();
    return c
           && anyItem(selectedItems(), tabDocument(), [c](const QNNodeRef &i) { return c->canItemExpandByOutlineStyle(i); });
}

bool WLWindowController::canExpandParent() const
{
    WLOutlineViewControlling *c = mainViewController();
    // The parent variants check parentsOfSelected, so a parent that is the shown root is never
    // checked.
    return c && anyItem(parentsOfSelected(), tabDocument(), [c](const QNNodeRef &i) { return c->canItemExpand(i); });
}

bool WLWindowController::canCollapseParent() const
{
    WLOutlineViewControlling *c = mainViewController();
    return c && anyItem(parentsOfSelected(), tabDocument(), [c](const QNNodeRef &i) { return c->canItemCollapse(i); });
}

bool WLWindowController::canExpandParentByOutlineStyle() const
{
    WLOutlineViewControlling *c = mainViewController();
    return c
           && anyItem(parentsOfSelected(), tabDocument(), [c](const QNNodeRef &i) { return c->canItemExpandByOutlineStyle(i); });
}

bool WLWindowController::canMoveUp() const
{
    QNDataSource *ds = docDataSource();
    // The move and descendant checks leave the decision to the data source over the whole
    // selection; without a data source they give false.
    return ds && ds->canMoveUpItems(selectedItems());
}

bool WLWindowController::canMoveDown() const
{
    QNDataSource *ds = docDataSource();
    return ds && ds->canMoveDownItems(selectedItems());
}

bool WLWindowController::canShowAllDescendants() const
{
    QNDataSource *ds = docDataSource();
    return ds && ds->canExpandDescendantsByItems(selectedItems());
}

bool WLWindowController::canCollapseAllDescendants() const
{
    QNDataSource *ds = docDataSource();
    return ds && ds->canCollapseDescendantsByItems(selectedItems());
}

bool WLWindowController::canShowAllItems() const
{
    QNDataSource *ds = docDataSource();
    // Works from rootItem(), so the answer does not depend on the selection.
    return ds && ds->canShowAllItemsWithRootItem(rootItem());
}

bool WLWindowController::canCollapseAllItems() const
{
    QNDataSource *ds = docDataSource();
    return ds && ds->canCollapseAllItemsWithRootItem(rootItem());
}

bool WLWindowController::canSetLabelWithTag(int tag) const
{
    QNDataSource *ds = docDataSource();
    const QNNodeList items = selectedItems();
    if (!ds || items.empty())
        return false;
    // Any tag below 601 raises an exception.
    if (tag < 601)
        QNExceptionController::raiseWithString(QStringLiteral("Unexcepted situation"));
    for (const QNNodeRef &item : items) {
        const int label = ds->labelByItem(item);
        // Tag 601 is enabled when any item has a label from 1 to 7. Any other tag t is enabled
        // when some item's label differs from t-601. Example: tag 604 with labels {3,3} gives
        // false, and with {3,0} gives true.
        if (tag == 601 ? (label >= 1 && label <= 7) : label != tag - 601)
            return true;
    }
    return false;
}

bool WLWindowController::canEditNote() const
{
    return selectedItems().size() == 1;
}

bool WLWindowController::canShowNote() const
{
    QNDataSource *ds = docDataSource();
    if (!ds)
        return false;
    for (const QNNodeRef &item : selectedItems())
        if (ds->noteByItem(item).isValid() && !ds->showNoteByItem(item))
            return true;
    return false;
}

bool WLWindowController::canCollapseNote() const
{
    QNDataSource *ds = docDataSource();
    WLOutlineViewControlling *controller = mainViewController();
    if (!ds || !controller)
        return false;
    const QNNodeList items = selectedItems();
    // While the only selected item's note is being edited and the editor holds no text, collapsing
    // is refused.
    if (items.size() == 1 && controller->isNoteInEditingByItem(items.front())) {
        platform::ui::FieldEditor *editor = currentEditorOfMainView();
        if (editor && editor->string().isEmpty())
            return false;
    }
    for (const QNNodeRef &item : items)
        if (ds->noteByItem(item).isValid() && ds->showNoteByItem(item))
            return true;
    return false;
}

bool WLWindowController::canToggleNote() const
{
    QNDataSource *ds = docDataSource();
    const QNNodeList items = selectedItems();
    if (!ds || items.empty())
        return false;
    // A single item goes by canEditNote alone, whatever state its note is in.
    if (items.size() == 1)
        return canEditNote();
    for (const QNNodeRef &item : items)
        if (ds->noteByItem(item).isValid())
            return ds->showNoteByItem(item) ? canCollapseNote() : canShowNote();
    return false;
}

bool WLWindowController::canToggleCheckState() const
{
    WLTabDocument *doc = tabDocument();
    QNDataSource *ds = docDataSource();
    // Also requires the document to show check boxes.
    return doc && ds && doc->showCheckBox() && ds->canToggleCheckStateByItems(selectedItems());
}

bool WLWindowController::canToggleShowCheckState() const
{
    QNDataSource *ds = docDataSource();
    return ds && ds->isShowCheckBox() && !selectedItems().empty();
}

bool WLWindowController::canShowListView()
{
    // The after-load flag lets the first query succeed once and is cleared by it, so a menu
    // validation can consume it too. After that the answer depends only on selectedView().
    if (isAcceptFirstViewSelectionAfterDidLoad()) {
        setIsAcceptFirstViewSelectionAfterDidLoad(false);
        return true;
    }
    // Allowed whenever selectedView() is not 0; canShowTreeView refuses 1 instead.
    return selectedView() != 0;
}

bool WLWindowController::canShowTreeView()
{
    if (isAcceptFirstViewSelectionAfterDidLoad()) {
        setIsAcceptFirstViewSelectionAfterDidLoad(false);
        return true;
    }
    return selectedView() != 1;
}
