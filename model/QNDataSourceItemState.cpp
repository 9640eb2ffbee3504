// Item state: expansion, labels, notes, check marks, numbering, the title and note
// setters, the text of a selection and search stepping.

#include "model/QNDataSource.h"

#include "model/QNExceptionController.h"
#include "model/QNNumberingInForce.h"
#include "model/QNTreeDataConverter.h"
#include "model/QNTreeScanner.h"

namespace {

// Keys of an item's stored values. The same strings are used to read with dataForKey or findData
// and to write through the controllers, so a changed key hides any value already stored under the
// old one.
const QString kTitle = QStringLiteral("title");
const QString kNote = QStringLiteral("note");
const QString kLabel = QStringLiteral("label");
const QString kShowNote = QStringLiteral("showNote");
const QString kCheckStatus = QStringLiteral("checkStatus");
const QString kShowCheckState = QStringLiteral("showCheckState");

} // namespace

// Expansion

bool QNDataSource::isItemVisiblyExpanded(const QNNodeRef &item) const
{
    // A null item answers NO. An item opened separately also answers NO, whatever its stored
    // expanded flag says, because its children are shown in a tab of their own.
    return item && !isItemOpenSeparately(item) && tree()->isItemExpanded(item);
}

// Null items and items opened separately are passed over. Only the expanded flag changes; the
// outline-style flag stays as it was.
void QNDataSource::setExpandedByItems(bool expanded, const QNNodeList &items)
{
    for (const QNNodeRef &item : items) {
        if (item && !isItemOpenSeparately(item))
            treeController()->setExpandedByItem(expanded, item);
    }
}

// Same skipping rules as setExpandedByItems. Only the outline-style flag is set; whether the item
// is expanded is not touched.
void QNDataSource::setExpandWithOutlineStyleByItems(bool outlineStyle, const QNNodeList &items)
{
    for (const QNNodeRef &item : items) {
        if (item && !isItemOpenSeparately(item))
            treeController()->setExpandWithOutlineStyleByItem(outlineStyle, item);
    }
}

// Plain expansion: the outline-style flag is cleared first and then the item is marked expanded.
// Items opened separately are skipped.
void QNDataSource::expandItems(const QNNodeList &items)
{
    for (const QNNodeRef &item : items) {
        if (!item || isItemOpenSeparately(item))
            continue;
        treeController()->setExpandWithOutlineStyleByItem(false, item);
        treeController()->setExpandedByItem(true, item);
    }
}

// Outline-style expansion: the same two steps as expandItems, but with the outline-style flag set
// to YES.
void QNDataSource::expandItemWithOutlineStyle(const QNNodeList &items)
{
    for (const QNNodeRef &item : items) {
        if (!item || isItemOpenSeparately(item))
            continue;
        treeController()->setExpandWithOutlineStyleByItem(true, item);
        treeController()->setExpandedByItem(true, item);
    }
}

// Collapsing clears only the expanded flag. The outline-style flag is kept, so a later plain
// expand of the item finds it still set.
void QNDataSource::collapseItems(const QNNodeList &items) { setExpandedByItems(false, items); }

void QNDataSource::expandItemsButNotTouchFlags(const QNNodeList &items) { setExpandedByItems(true, items); }

// Expands every collapsed ancestor from the parent upward. The climb stops at the item
// mostNearRooItemFromItem answers for the parent, or at the root, and neither of those is
// expanded. Answers the highest ancestor it touched, or none when the item was already visible.
// Example: root > B > C > D, with B and C collapsed: showItem(D) expands C, then B, and answers B.
QNNodeRef QNDataSource::showItem(const QNNodeRef &item)
{
    if (!item)
        return nullptr;
    QNNodeRef parent = item->parent();
    const QNNodeRef top = mostNearRooItemFromItem(parent);
    QNNodeRef highest;
    for (QNNodeRef ancestor = parent; ancestor && ancestor != top && !tree()->isRoot(ancestor);
         ancestor = ancestor->parent()) {
        if (!isItemVisiblyExpanded(ancestor)) {
            setExpandedByItems(true, {ancestor});
            highest = ancestor;
        }
    }
    return highest;
}

// Only non-null answers are kept, so items that were already visible add nothing and the list may
// be shorter than the input.
QNNodeList QNDataSource::showItems(const QNNodeList &items)
{
    QNNodeList shown;
    for (const QNNodeRef &item : items) {
        if (QNNodeRef answer = showItem(item))
            shown.push_back(answer);
    }
    return shown;
}

// Visits the item and its subtree in pre-order, skipping items opened separately with
// their subtrees; stops when visit answers YES and answers whether it did.
bool QNDataSource::walkSubtree(const QNNodeRef &item, const std::function<bool(const QNNodeRef &)> &visit,
                               bool (*mayHold)(const QNNode &)) const
{
    // A leaf, or a start item opened separately, answers NO without visiting anything. The start
    // item itself is visited and is never tested with mayHold; callers check it first.
    if (!item || item->countChildren() == 0 || isItemOpenSeparately(item))
        return false;
    std::vector<QNNodeRef> stack{item};
    while (!stack.empty()) {
        const QNNodeRef current = stack.back();
        stack.pop_back();
        // A descendant opened separately is dropped when it is popped, before its children are
        // pushed, so its whole subtree is skipped.
        if (current != item && isItemOpenSeparately(current))
            continue;
        if (visit(current))
            return true;
        const QNNodeList &children = current->children();
        // Children are pushed last-first, so the first child is popped next and the visit order is
        // pre-order.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if (!mayHold || mayHold(**it))
                stack.push_back(*it);
        }
    }
    return false;
}

namespace {

// What the walks below look for, ruled out for a whole subtree by what it holds.
bool mayHoldCollapsedParent(const QNNode &node) { return node.subtreeHolds().collapsedParent; }
// These read each node's summary of its subtree. A NO lets a walk skip that whole subtree without
// visiting it.
bool mayHoldExpandedParent(const QNNode &node) { return node.subtreeHolds().expandedParent; }

} // namespace

// YES when the item, or any descendant not hidden behind an item opened separately, has children
// but is not visibly expanded.
bool QNDataSource::canExpandDescendantsByItem(const QNNodeRef &item) const
{
    if (!item || !mayHoldCollapsedParent(*item))
        return false;
    return walkSubtree(
        item, [this](const QNNodeRef &n) { return n->countChildren() > 0 && !isItemVisiblyExpanded(n); },
        mayHoldCollapsedParent);
}

bool QNDataSource::canCollapseDescendantsByItem(const QNNodeRef &item) const
{
    if (!item || !mayHoldExpandedParent(*item))
        return false;
    return walkSubtree(
        item, [this](const QNNodeRef &n) { return n->countChildren() > 0 && isItemVisiblyExpanded(n); },
        mayHoldExpandedParent);
}

// Items are collected in a complete walk first and changed afterwards, so the walk reads the tree
// before any flag is set. The start item is included when it has children. With outlineStyle NO,
// existing outline-style flags are left alone.
void QNDataSource::expandDescendantsByItemWithOutlineStyle(const QNNodeRef &item, bool outlineStyle)
{
    QNNodeList visited;
    walkSubtree(item, [&](const QNNodeRef &n) {
        if (n->countChildren() > 0)
            visited.push_back(n);
        return false;
    });
    for (const QNNodeRef &n : visited) {
        treeController()->setExpandedByItem(true, n);
        if (outlineStyle)
            treeController()->setExpandWithOutlineStyleByItem(true, n);
    }
}

void QNDataSource::expandDescendantsByItemsWithOutlineStyle(const QNNodeList &items, bool outlineStyle)
{
    for (const QNNodeRef &item : items)
        expandDescendantsByItemWithOutlineStyle(item, outlineStyle);
}

// Every visited item is collapsed, the start item and leaves included. A start item that is a leaf
// or is opened separately changes nothing.
void QNDataSource::collapseDescendantsByItem(const QNNodeRef &item)
{
    QNNodeList visited;
    walkSubtree(item, [&](const QNNodeRef &n) {
        visited.push_back(n);
        return false;
    });
    for (const QNNodeRef &n : visited)
        treeController()->setExpandedByItem(false, n);
}

void QNDataSource::collapseDescendantsByItems(const QNNodeList &items)
{
    for (const QNNodeRef &item : items)
        collapseDescendantsByItem(item);
}

// Works child by child under the root item, so the root item itself is never expanded.
// Outline-style flags are left as they are.
void QNDataSource::showAllItemsWithRootItem(const QNNodeRef &rootItem)
{
    for (const QNNodeRef &child : childrenByItem(rootItem))
        expandDescendantsByItemWithOutlineStyle(child, false);
}

void QNDataSource::collapseAllItemsWithRootItem(const QNNodeRef &rootItem)
{
    for (const QNNodeRef &child : childrenByItem(rootItem))
        collapseDescendantsByItem(child);
}

bool QNDataSource::canExpandDescendantsByItems(const QNNodeList &items) const
{
    return std::any_of(items.begin(), items.end(), [this](const QNNodeRef &i) { return canExpandDescendantsByItem(i); });
}

bool QNDataSource::canCollapseDescendantsByItems(const QNNodeList &items) const
{
    return std::any_of(items.begin(), items.end(), [this](const QNNodeRef &i) { return canCollapseDescendantsByItem(i); });
}

// A null root item stands for the document's root. The quick NO from the root's summary spares the
// walk over every child.
bool QNDataSource::canShowAllItemsWithRootItem(const QNNodeRef &rootItem) const
{
    const QNNodeRef root = rootItem ? rootItem : this->rootItem();
    if (!mayHoldCollapsedParent(*root))
        return false;
    const QNNodeList &children = root->children();
    return std::any_of(children.begin(), children.end(), [this](const QNNodeRef &i) { return canExpandDescendantsByItem(i); });
}

bool QNDataSource::canCollapseAllItemsWithRootItem(const QNNodeRef &rootItem) const
{
    const QNNodeRef root = rootItem ? rootItem : this->rootItem();
    if (!mayHoldExpandedParent(*root))
        return false;
    const QNNodeList &children = root->children();
    return std::any_of(children.begin(), children.end(), [this](const QNNodeRef &i) { return canCollapseDescendantsByItem(i); });
}

// Labels

void QNDataSource::setLabelByItems(int label, const QNNodeList &items)
{
    // Labels outside 0 to 7 are ignored. A 0 stores an invalid value, which removes the label
    // rather than storing a zero.
    if (label < 0 || label > 7)
        return;
    for (const QNNodeRef &item : items) {
        if (item)
            treeController()->setObjectValueForKeyByItem(label == 0 ? QVariant() : QVariant(label), kLabel, item);
    }
}

int QNDataSource::labelByItem(const QNNodeRef &item) const
{
    // findData is used so no value is copied. Both a missing label and an invalid one read as 0.
    const QVariant *label = item ? item->findData(kLabel) : nullptr;
    return label && label->isValid() ? label->toInt() : 0;
}

// Notes

void QNDataSource::addNoteByItem(const QNNodeRef &item)
{
    // A note is added only when the item has none. An existing note, even an empty string, is kept
    // as it is.
    if (item && !item->dataForKey(kNote).isValid())
        tree()->setObjectValueForKeyByItem(QString(""), kNote, item);
}

QVariant QNDataSource::noteByItem(const QNNodeRef &item) const { return item ? item->dataForKey(kNote) : QVariant(); }

// An item without a note never shows one. An item with a note but no stored show flag shows it by
// default.
bool QNDataSource::showNoteByItem(const QNNodeRef &item) const
{
    if (!noteByItem(item).isValid())
        return false;
    const QVariant show = item->dataForKey(kShowNote);
    return show.isValid() ? show.toBool() : true;
}

void QNDataSource::setShowNoteByItem(bool show, const QNNodeRef &item)
{
    if (!item)
        return;
    // Without a note the show flag is removed rather than stored, so a flag never outlives its
    // note.
    treeController()->setObjectValueForKeyByItem(noteByItem(item).isValid() ? QVariant(show) : QVariant(), kShowNote, item);
}

void QNDataSource::setShowNoteByItems(bool show, const QNNodeList &items)
{
    for (const QNNodeRef &item : items)
        setShowNoteByItem(show, item);
}

namespace {

// Pre-order over each child's subtree of a tab's root; the descendants of an item opened
// separately are not entered (the item itself is visited).
// Subtrees that mayHold rules out are not entered.
template <class IsOpen, class Visit, class MayHold>
bool walkTabItems(const QNNodeRef &rootItem, IsOpen isOpen, Visit visit, MayHold mayHold)
{
    // Unlike walkSubtree, the tab's root item is not visited. Items opened separately are visited
    // themselves, but their children are not entered. A null root answers NO.
    if (!rootItem)
        return false;
    for (const QNNodeRef &child : rootItem->children()) {
        if (!mayHold(*child))
            continue;
        std::vector<QNNodeRef> stack{child};
        while (!stack.empty()) {
            const QNNodeRef current = stack.back();
            stack.pop_back();
            if (visit(current))
                return true;
            if (isOpen(current))
                continue;
            const QNNodeList &children = current->children();
            for (auto it = children.rbegin(); it != children.rend(); ++it) {
                if (mayHold(**it))
                    stack.push_back(*it);
            }
        }
    }
    return false;
}

bool mayHoldNote(const QNNode &node) { return node.subtreeHolds().note; }

} // namespace

// YES as soon as any visited item holds a note, empty notes included.
bool QNDataSource::canToggleAllNotesWithRootItem(const QNNodeRef &rootItem) const
{
    if (!rootItem || !mayHoldNote(*rootItem))
        return false;
    return walkTabItems(
        rootItem, [this](const QNNodeRef &n) { return isItemOpenSeparately(n); },
        [this](const QNNodeRef &n) { return noteByItem(n).isValid(); }, mayHoldNote);
}

// The first note found in pre-order decides: the new state is the opposite of whether that note is
// shown. Only notes that differ from the new state are changed. Example: A shown, B hidden, C
// shown gives newState NO, so A and C change and B is left as it is. With no notes at all, nothing
// happens.
void QNDataSource::toggleAllNotesWithRootItem(const QNNodeRef &rootItem)
{
    std::optional<bool> newState;
    QNNodeList changing;
    walkTabItems(
        rootItem, [this](const QNNodeRef &n) { return isItemOpenSeparately(n); },
        [&](const QNNodeRef &n) {
            if (!noteByItem(n).isValid())
                return false;
            if (!newState)
                newState = !showNoteByItem(n);
            if (showNoteByItem(n) != *newState)
                changing.push_back(n);
            return false;
        },
        mayHoldNote);
    if (newState)
        setShowNoteByItems(*newState, changing);
}

// Check marks and check boxes

void QNDataSource::setCheckStateByItem(bool checked, const QNNodeRef &item)
{
    // The check state is stored only for items whose check box is shown; for any other item the
    // call does nothing.
    if (item && QNTreeRuntimeAttributesController::showCheckStateByItem(item))
        treeController()->setObjectValueForKeyByItem(checked, kCheckStatus, item);
}

void QNDataSource::toggleCheckStateByItem(const QNNodeRef &item)
{
    // A missing check status reads as NO, so the first toggle checks the item.
    if (item)
        setCheckStateByItem(!item->dataForKey(kCheckStatus).toBool(), item);
}

void QNDataSource::toggleCheckStateByItems(const QNNodeList &items)
{
    // The first item that shows a check box decides the new state for every item. Items without a
    // box are skipped inside setCheckStateByItem. Example: [X no box, Y checked, Z unchecked]
    // leaves Y and Z unchecked and X unchanged.
    const auto decider = std::find_if(items.begin(), items.end(), [](const QNNodeRef &item) {
        return item && QNTreeRuntimeAttributesController::showCheckStateByItem(item);
    });
    if (decider == items.end())
        return;
    const bool checked = !(*decider)->dataForKey(kCheckStatus).toBool();
    for (const QNNodeRef &item : items)
        setCheckStateByItem(checked, item);
}

bool QNDataSource::canToggleCheckStateByItems(const QNNodeList &items) const
{
    return std::any_of(items.begin(), items.end(), [](const QNNodeRef &item) {
        return item && QNTreeRuntimeAttributesController::showCheckStateByItem(item);
    });
}

void QNDataSource::setShowCheckStateByItem(bool show, const QNNodeRef &item)
{
    if (item)
        treeController()->setObjectValueForKeyByItem(show, kShowCheckState, item);
}

void QNDataSource::toggleShowCheckStateByItem(const QNNodeRef &item)
{
    if (item)
        setShowCheckStateByItem(!QNTreeRuntimeAttributesController::showCheckStateByItem(item), item);
}

void QNDataSource::toggleShowCheckStateByItems(const QNNodeList &items)
{
    // The first item alone decides whether boxes are shown or hidden for all items. A null first
    // item stops the call, even when other items follow.
    if (items.empty() || !items.front())
        return;
    const bool show = !QNTreeRuntimeAttributesController::showCheckStateByItem(items.front());
    for (const QNNodeRef &item : items)
        setShowCheckStateByItem(show, item);
}

// Numbering

void QNDataSource::setNumberLabelFormat(const std::shared_ptr<QNNumberLabelFormat> &format)
{
    QNTreeRuntimeAttributesController *controller = runtimeController();
    // The format in force set again (a sheet's OK that changed nothing)
    // changes no label, and a rebuild walks every item: labels set by hand stay.
    const bool inForce = format && isOutlineNumberedWith(*controller, *format);
    // A null format is never in force, so setting one always leads to a rebuild.
    controller->setNumberLabelFormat(format);
    if (!inForce)
        controller->buildRuntimeNumberLabel();
}

// Title and note setters

bool QNDataSource::setValueWithUndo(const QVariant &value, const QString &key, const QNNodeRef &item, bool undo)
{
    // With undo the value goes through the tree controller. Without undo it is stored directly by
    // QNDataManager.
    if (undo)
        return treeController()->setObjectValueForKeyByItem(value, key, item);
    return QNDataManager::setObjectValueForKeyByItem(value, key, item);
}

bool QNDataSource::setTitleByItemWithUndo(const QVariant &title, const QNNodeRef &item, bool undo)
{
    return setValueWithUndo(title, kTitle, item, undo);
}

bool QNDataSource::setNoteByItemWithUndo(const QVariant &note, const QNNodeRef &item, bool undo)
{
    // An invalid note skips every check and is stored as it is, which removes the note.
    if (note.isValid()) {
        const bool attributed = QNNode::isAttributedStringValue(note);
        // A rich-text document accepts only attributed notes. A plain document accepts only a
        // plain QString; an attributed value or any other type raises.
        if (isDocumentRichText() && !attributed)
            QNExceptionController::raiseWithString(
                QStringLiteral("Unexpected situation, attributedString is expected in treeView:setNote:byItem:"));
        if (!isDocumentRichText() && (attributed || note.typeId() != QMetaType::QString))
            QNExceptionController::raiseWithString(
                QStringLiteral("Unexpected situation, string is expected in treeView:setNote:byItem:"));
        // A note whose text is empty is removed rather than stored. Its show flag is removed only
        // when the note removal answered YES, and the call answers that removal's result.
        if (QNNode::textOfValue(note).isEmpty()) {
            const bool removed = setValueWithUndo(QVariant(), kNote, item, undo);
            if (removed)
                setValueWithUndo(QVariant(), kShowNote, item, undo);
            return removed;
        }
    }
    return setValueWithUndo(note, kNote, item, undo);
}

// Text of a selection

QString QNDataSource::stringWithItems(const QNNodeList &items) const
{
    // The text is indented by level. Number labels are added only while the document shows them.
    std::uint64_t type = QNTreeDataTypeIndent;
    if (m_isShowNumberLabel)
        type |= QNTreeDataTypeNumberLabel;
    return QNTreeDataConverter::stringWithTreeOfItemsByType(items, type);
}

platform::AttributedString QNDataSource::attributedStringWithItems(const QNNodeList &items) const
{
    std::uint64_t type = QNTreeDataTypeIndent;
    if (m_isShowNumberLabel)
        type |= QNTreeDataTypeNumberLabel;
    return QNTreeDataConverter::attributedStringWithTreeOfItemsByType(items, type);
}

QString QNDataSource::stringWithItemNote(const QNNodeRef &item, bool note) const
{
    // A null item gives an empty string. Otherwise note picks the note text over the title text.
    if (!item)
        return QString("");
    return QNNode::textOfValue(item->dataForKey(note ? kNote : kTitle));
}

// Search stepping

QNNodeRef QNDataSource::nextItemByItemNoteWrapDoneWrap(const QNNodeRef &item, bool *note, bool wrap,
                                                       bool *doneWrap) const
{
    // Steps title, then note, then the next item's title. From an item's title, a stored note
    // moves only into that note of the same item; otherwise, or from the note, the step moves on
    // to the next item's title. A null note pointer counts as starting at the title. Example: A
    // with a note, then B: A title goes to A note, then B title; past the end with wrap, the first
    // item comes back with doneWrap YES.
    if (doneWrap)
        *doneWrap = false;
    if (!item)
        return nullptr;
    bool inNote = note && *note;
    // Looked up in place: a walk over every title and note copies no value.
    const QVariant *stored = inNote ? nullptr : item->findData(kNote);
    if (stored && stored->isValid()) {
        if (note)
            *note = true;
        return item;
    }
    if (note)
        *note = false;
    QNNodeRef next = QNDataManager::nextItemByItem(item);
    if (!next && wrap) {
        next = firstItem();
        if (doneWrap)
            *doneWrap = true;
    }
    return next;
}

QNNodeRef QNDataSource::prevItemByItemNoteWrapDoneWrap(const QNNodeRef &item, bool *note, bool wrap,
                                                       bool *doneWrap) const
{
    if (doneWrap)
        *doneWrap = false;
    if (!item)
        return nullptr;
    // Backward stepping mirrors this. From a note, the step goes back to the same item's title.
    if (note && *note) {
        *note = false;
        return item;
    }
    QNNodeRef previous = QNDataManager::prevItemByItem(item);
    if (!previous && wrap) {
        previous = QNDataManager::lastItemByItem(nullptr);
        if (doneWrap)
            *doneWrap = true;
    }
    // Going backward, the previous item is entered at its note when it has one, because the note
    // comes after its title. After a wrap the same rule applies to the last item.
    if (note) {
        const QVariant *stored = previous ? previous->findData(kNote) : nullptr;
        *note = stored && stored->isValid();
    }
    return previous;
}
