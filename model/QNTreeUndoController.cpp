/*
 * Wraps each outline edit of the runtime attributes controller so that it registers its own
 * inverse with the data source's undo manager. Most edits read the item's parent and index before
 * calling the base class, then register a closure that calls the matching inverse method on this
 * controller; because that method registers again, the same closure chain serves both undo and
 * redo. Multi-item deletions are grouped by parent into sorted, de-duplicated index sets so each
 * group goes back in one insertion. While an undo or redo runs, the delegate is asked to move the
 * selection. Closures hold a weak token so a destroyed controller makes them do nothing.
 */
#include "model/QNTreeUndoController.h"

#include "model/NSAttributedStringPrivateCategories.h"
#include "model/WLUIString.h"
#include "platform/text/AttributedString.h"
#include "platform/undo/UndoManager.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace {

using platform::AttributedString;

// Item text as it is stored: without interfering attributes and with the
// paragraph attributes items may carry.
QVariant cleanedValue(const QVariant &value)
{
    // Non-attributed values pass through untouched.
    if (!QNNode::isAttributedStringValue(value))
        return value;
    const AttributedString given = value.value<AttributedString>();
    AttributedString text = NSAttributedStringPrivateCategories::attributedStringByRemovingInterferingAttributes(given);
    NSAttributedStringPrivateCategories::cleanAttributesAsItemText(text);
    // A text stored clean stays the value it was, not a copy of it.
    return text == given ? value : QVariant::fromValue(text);
}

// The characters of a text value; none for a value that is not text.
std::optional<QString> textOf(const QVariant &value)
{
    // Plain and attributed strings count as text; numbers, booleans and other values give nullopt,
    // which isEmptyText never treats as empty.
    if (value.metaType().id() == QMetaType::QString)
        return value.toString();
    if (QNNode::isAttributedStringValue(value))
        return value.value<AttributedString>().string();
    return std::nullopt;
}

enum class NumberKind { None, Signed, Unsigned, Real };

NumberKind numberKind(const QVariant &v)
{
    // Classifies by exact type id, so a bool falls to None and is never compared as a number.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Char:
        return NumberKind::Signed;
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return NumberKind::Unsigned;
    case QMetaType::Double:
    case QMetaType::Float:
        return NumberKind::Real;
    default:
        return NumberKind::None;
    }
}

// Numbers as the archive sees them: any integer kind equals any other of the
// same value (files give integers back as 64-bit), reals equal reals; booleans
// and everything else stay apart from numbers.
bool sameNumber(const QVariant &a, const QVariant &b, bool *numbers)
{
    const NumberKind x = numberKind(a);
    const NumberKind y = numberKind(b);
    *numbers = x != NumberKind::None && y != NumberKind::None;
    if (!*numbers)
        return false;
    // A real only equals a real: x == y rules out mixing, so int 1 and double 1.0 are different
    // values.
    if (x == NumberKind::Real || y == NumberKind::Real)
        return x == y && a.toDouble() == b.toDouble();
    if (x == NumberKind::Unsigned && y == NumberKind::Unsigned)
        return a.toULongLong() == b.toULongLong();
    if (x == NumberKind::Signed && y == NumberKind::Signed)
        return a.toLongLong() == b.toLongLong();
    // Mixed signed and unsigned: the signed value must be non-negative, so qint64 5 equals quint64
    // 5 but -1 does not match 18446744073709551615 after the cast.
    const QVariant &s = x == NumberKind::Signed ? a : b;
    const QVariant &u = x == NumberKind::Signed ? b : a;
    return s.toLongLong() >= 0 && quint64(s.toLongLong()) == u.toULongLong();
}

// Values of the same kind that are equal; both absent counts as equal.
bool sameValue(const QVariant &a, const QVariant &b)
{
    // One valid and one invalid gives false; both invalid gives true.
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    bool numbers = false;
    const bool equalNumbers = sameNumber(a, b, &numbers);
    if (numbers)
        return equalNumbers;
    // Non-numeric values of different types never match, even when Qt could convert one to the
    // other.
    if (a.metaType() != b.metaType())
        return false;
    if (QNNode::isAttributedStringValue(a))
        return a.value<AttributedString>() == b.value<AttributedString>();
    return a == b;
}

// True only for text present and empty; nullopt is not empty text.
bool isEmptyText(const std::optional<QString> &text) { return text && text->isEmpty(); }

// The items in the order of the given indexes, with those indexes: the k-th
// item always goes with the k-th smallest index.
void sortByIndex(QNNodeList &items, std::vector<std::uint64_t> &indexes)
{
    // Already sorted means nothing to reorder, so the common case skips all copying.
    if (std::is_sorted(indexes.begin(), indexes.end()))
        return; // a selection comes in outline order
    std::vector<std::size_t> order(items.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Sorts a permutation, not the items: indexes {4, 1, 2} give order {1, 2, 0}, and items and
    // indexes are rebuilt in that order as {1, 2, 4}. stable_sort keeps equal indexes in listed
    // order and adjacent for the de-duplication that follows.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return indexes[a] < indexes[b]; });
    QNNodeList sortedItems;
    std::vector<std::uint64_t> sortedIndexes;
    for (std::size_t i : order) {
        sortedItems.push_back(items[i]);
        sortedIndexes.push_back(indexes[i]);
    }
    items = std::move(sortedItems);
    indexes = std::move(sortedIndexes);
}

} // namespace

QNTreeUndoController::QNTreeUndoController() = default;

QNTreeUndoController::QNTreeUndoController(QNTreeUndoControllerDataSource *dataSource, const QNNodeRef &rootItem)
    : QNTreeRuntimeAttributesController(rootItem), m_dataSource(dataSource)
{
}

QNTreeUndoController::~QNTreeUndoController() = default;

platform::UndoManager *QNTreeUndoController::undoManager() const
{
    return m_dataSource ? m_dataSource->undoManager() : nullptr;
}

QNDataSourceDelegate *QNTreeUndoController::delegate() const { return m_dataSource ? m_dataSource->delegate() : nullptr; }

bool QNTreeUndoController::isUndoingOrRedoing() const
{
    const platform::UndoManager *manager = undoManager();
    return manager && (manager->isUndoing() || manager->isRedoing());
}

void QNTreeUndoController::registerUndo(std::function<void(QNTreeUndoController &)> action)
{
    platform::UndoManager *manager = undoManager();
    if (!manager)
        return;
    // The undo manager may outlive this controller; a stale action does nothing.
    std::weak_ptr<int> alive = m_alive;
    manager->registerUndoWithTarget(this, [this, alive, action = std::move(action)] {
        if (alive.lock())
            action(*this);
    });
}

void QNTreeUndoController::selectItemAfterUndoRedo(const QNNodeRef &item)
{
    if (QNDataSourceDelegate *d = delegate())
        d->selectItemAfterUndoRedo(item);
}

void QNTreeUndoController::selectAfterDeletion(const QNNodeRef &item, const QNNodeRef &parent, std::int64_t index)
{
    QNDataSourceDelegate *d = delegate();
    if (!d || !parent)
        return;
    if (parent->countChildren() == 0) {
        if (d->selectItemAfterUndoRedoIfExpandedTreeStyleWithLastChild(parent, item))
            return;
    } else if (index == 0) {
        if (d->selectItemWithParentAfterUndoRedoIfExpandedTreeStyle(parent->childAtIndex(0), parent))
            return;
    }
    d->selectUpperItemInSameColumnAfterUndoRedoWithParent(item, parent);
}

void QNTreeUndoController::groupArraysWithItemsParentsChildrenIndexes(const QNNodeList &items, QNNodeList &parents,
                                                                      std::vector<QNNodeList> &children,
                                                                      std::vector<QNIndexSet> &indexes)
{
    // The three outputs are parallel: parents[g] owns children[g] at indexes[g].
    parents.clear();
    children.clear();
    indexes.clear();
    std::vector<std::vector<std::uint64_t>> positions;
    // Maps each parent to its group number so a parent seen again after another parent joins its
    // first group.
    std::unordered_map<const QNNode *, std::size_t> groupOfParent;
    // Group number of the previous item, checked first before any map lookup.
    std::size_t last = 0;
    for (const QNNodeRef &item : items) {
        if (!item)
            continue;
        QNNodeRef parent = item->parent();
        // No parent gives -1, as does a parent that no longer lists the item.
        const std::int64_t index = parent ? parent->indexOfChild(item) : -1;
        if (index < 0)
            continue; // in no outline: nothing to put back
        // Siblings come in runs: the parent of the item before needs no lookup.
        if (parents.empty() || parents[last] != parent) {
            // emplace adds nothing for a parent already grouped, and it->second is then its
            // existing group. Example: items A1, A2, B1, A3 with parents A, A, B, A give groups A:
            // [A1, A2, A3] and B: [B1].
            const auto [it, added] = groupOfParent.emplace(parent.get(), parents.size());
            if (added) {
                parents.push_back(std::move(parent));
                children.emplace_back();
                positions.emplace_back();
                // Only the first group is reserved at full size.
                if (parents.size() == 1) {
                    // Mostly one group: its lists are never regrown.
                    children.back().reserve(items.size());
                    positions.back().reserve(items.size());
                }
            }
            last = it->second;
        }
        children[last].push_back(item);
        positions[last].push_back(std::uint64_t(index));
    }
    // Shrunk only when under half the reserved room was used.
    if (!children.empty() && children.front().size() < children.front().capacity() / 2) {
        // The undo record keeps the list: no room it never used.
        children.front().shrink_to_fit();
        positions.front().shrink_to_fit();
    }
    // Each group in outline order, so that putting the group back by its index
    // set restores it exactly even when the items were listed in another order.
    for (std::size_t g = 0; g < parents.size(); ++g) {
        sortByIndex(children[g], positions[g]);
        // An item listed twice is one child: it goes back once.
        std::size_t kept = 0;
        // Works because sorting made equal indexes adjacent: positions {1, 3, 3, 5} keep {1, 3, 5}
        // and the matching children.
        for (std::size_t i = 0; i < positions[g].size(); ++i) {
            if (kept > 0 && positions[g][kept - 1] == positions[g][i])
                continue;
            if (kept != i) {
                positions[g][kept] = positions[g][i];
                children[g][kept] = std::move(children[g][i]);
            }
            ++kept;
        }
        positions[g].resize(kept);
        children[g].resize(kept);
        // The index set is built from the de-duplicated positions, so its size matches
        // children[g].
        indexes.emplace_back(positions[g].begin(), positions[g].end());
    }
}

// Edits that make or place items: undone by deleting them.

QNNodeRef QNTreeUndoController::addItemWithSelected(const QNNodeRef &item)
{
    // Undo deletes the made item; that deleteItem registers the reinsertion, which becomes the
    // redo.
    QNNodeRef made = QNTreeRuntimeAttributesController::addItemWithSelected(item);
    if (made)
        registerUndo([made](QNTreeUndoController &c) { c.deleteItem(made); });
    return made;
}

QNNodeRef QNTreeUndoController::insertSiblingWithSelected(const QNNodeRef &item)
{
    QNNodeRef made = QNTreeRuntimeAttributesController::insertSiblingWithSelected(item);
    if (made)
        registerUndo([made](QNTreeUndoController &c) { c.deleteItem(made); });
    return made;
}

QNNodeRef QNTreeUndoController::insertChildToItemAtIndex(const QNNodeRef &item, std::uint64_t index)
{
    QNNodeRef made = QNTreeRuntimeAttributesController::insertChildToItemAtIndex(item, index);
    if (made)
        registerUndo([made](QNTreeUndoController &c) { c.deleteItem(made); });
    return made;
}

void QNTreeUndoController::addChildToItem(const QNNodeRef &node, const QNNodeRef &item)
{
    QNTreeRuntimeAttributesController::addChildToItem(node, item);
    if (node)
        registerUndo([node](QNTreeUndoController &c) { c.deleteItem(node); });
}

void QNTreeUndoController::insertItemSelected(const QNNodeRef &item, const QNNodeRef &selected)
{
    QNTreeRuntimeAttributesController::insertItemSelected(item, selected);
    if (item)
        registerUndo([item](QNTreeUndoController &c) { c.deleteItem(item); });
}

bool QNTreeUndoController::insertItemsSelected(const QNNodeList &items, const QNNodeRef &selected)
{
    const bool inserted = QNTreeRuntimeAttributesController::insertItemsSelected(items, selected);
    if (inserted)
        registerUndo([items](QNTreeUndoController &c) { c.deleteItems(items); });
    return inserted;
}

void QNTreeUndoController::insertItemToParentAtIndex(const QNNodeRef &item, const QNNodeRef &parent, std::int64_t index)
{
    QNTreeRuntimeAttributesController::insertItemToParentAtIndex(item, parent, index);
    if (!item)
        return;
    registerUndo([item](QNTreeUndoController &c) { c.deleteItem(item); });
    // Asks the delegate to select the item, which matters when this insertion is itself an undo of
    // a deletion.
    selectItemAfterUndoRedo(item);
}

void QNTreeUndoController::insertItemsToParentAtIndexes(const QNNodeList &items, const QNNodeRef &parent,
                                                        const QNIndexSet &indexes)
{
    // Copies the list once and forwards it to the taking version.
    insertItemsTakenToParentAtIndexes(QNNodeList(items), parent, indexes);
}

void QNTreeUndoController::insertItemsTakenToParentAtIndexes(QNNodeList &&items, const QNNodeRef &parent,
                                                             const QNIndexSet &indexes)
{
    QNTreeRuntimeAttributesController::insertItemsToParentAtIndexes(items, parent, indexes);
    // The list moves into a shared block that the undo closure shares instead of holding its own
    // copy.
    auto held = std::make_shared<const QNNodeList>(std::move(items));
    registerUndo([held](QNTreeUndoController &c) { c.deleteItems(*held); });
    // Each inserted item is handed to the delegate, the last in the list first.
    for (auto it = held->rbegin(); it != held->rend(); ++it)
        selectItemAfterUndoRedo(*it);
}

// Deletions: undone by putting the items back where they were.

bool QNTreeUndoController::deleteItem(const QNNodeRef &item)
{
    // Parent and index are read before the deletion, since afterwards the item has no position.
    const QNNodeRef parent = item ? item->parent() : nullptr;
    const std::int64_t index = parent ? parent->indexOfChild(item) : -1;
    const bool deleted = QNTreeRuntimeAttributesController::deleteItem(item);
    if (!deleted)
        return false;
    // A refused deletion (the root) or an item that was in no outline has no
    // place to go back to: registering one would put it into the outline.
    if (parent && index >= 0)
        registerUndo([item, parent, index](QNTreeUndoController &c) { c.insertItemToParentAtIndex(item, parent, index); });
    // Selection moves only while undoing or redoing, not on a user's own deletion.
    if (isUndoingOrRedoing())
        selectAfterDeletion(item, parent, index);
    return true;
}

void QNTreeUndoController::deleteItems(const QNNodeList &items)
{
    if (items.empty())
        return;
    QNNodeList parents;
    std::vector<QNNodeList> groups;
    std::vector<QNIndexSet> indexes;
    groupArraysWithItemsParentsChildrenIndexes(items, parents, groups, indexes);
    // The first item's position is read before deletion for the selection afterwards.
    const QNNodeRef first = items.front();
    const QNNodeRef firstParent = first ? first->parent() : nullptr;
    const std::int64_t firstIndex = firstParent ? firstParent->indexOfChild(first) : -1;

    // All groups are removed in one base-class call, which registers no undo of its own.
    QNTreeRuntimeAttributesController::deleteChildrenOfParentsAtIndexes(parents, indexes);

    // One undo action per parent group; groups and indexes are moved into the closures, so neither
    // may be read after this loop.
    for (std::size_t g = 0; g < parents.size(); ++g) {
        // Replayed once: the items go on to the redo record instead of a copy of them.
        registerUndo([children = std::move(groups[g]), parent = parents[g],
                      set = std::move(indexes[g])](QNTreeUndoController &c) mutable {
            // mutable lets the closure move its captured list into the insertion instead of
            // copying it.
            c.insertItemsTakenToParentAtIndexes(std::move(children), parent, set);
        });
    }
    if (isUndoingOrRedoing())
        selectAfterDeletion(first, firstParent, firstIndex);
}

// Indent, outdent and moves: undone by moving back.

bool QNTreeUndoController::makeItemChild(const QNNodeRef &item) { return makeItemChildNeedSelectionAtUndoRedo(item, true); }

bool QNTreeUndoController::makeItemChildWithNoSelectionAtUndoRedo(const QNNodeRef &item)
{
    return makeItemChildNeedSelectionAtUndoRedo(item, false);
}

bool QNTreeUndoController::makeItemChildNeedSelectionAtUndoRedo(const QNNodeRef &item, bool needSelection)
{
    // The position before the indent is kept so undo can move the item back there.
    const QNNodeRef parent = item ? item->parent() : nullptr;
    const std::int64_t index = parent ? parent->indexOfChild(item) : -1;
    const bool indented = QNTreeRuntimeAttributesController::makeItemChild(item);
    // A refused indent changed nothing and has nothing to undo.
    if (indented) {
        registerUndo([item, parent, index, needSelection](QNTreeUndoController &c) {
            c.moveItemToParentAtIndexNeedSelection(item, parent, index, needSelection);
        });
    }
    return indented;
}

bool QNTreeUndoController::makeItemParent(const QNNodeRef &item)
{
    // Registers nothing; makeItemParentWithUndoRegister adds the undo step when asked.
    return QNTreeRuntimeAttributesController::makeItemParent(item);
}

bool QNTreeUndoController::makeItemParentWithUndoRegister(const QNNodeRef &item, bool undoRegister)
{
    const QNNodeRef parent = item ? item->parent() : nullptr;
    const std::int64_t index = parent ? parent->indexOfChild(item) : -1;
    const bool outdented = makeItemParent(item);
    if (outdented && undoRegister)
        registerUndo([item, parent, index](QNTreeUndoController &c) { c.moveItemToParentAtIndex(item, parent, index); });
    return outdented;
}

void QNTreeUndoController::moveItemToParentAtIndex(const QNNodeRef &item, const QNNodeRef &parent, std::int64_t index)
{
    moveItemToParentAtIndexNeedSelection(item, parent, index, true);
}

void QNTreeUndoController::moveItemToParentAtIndexNeedSelection(const QNNodeRef &item, const QNNodeRef &parent,
                                                                std::int64_t index, bool needSelection)
{
    if (!item)
        return;
    // The former position is read first; the undo closure calls this same method, so redo is
    // registered in turn.
    const QNNodeRef formerParent = item->parent();
    const std::int64_t formerIndex = formerParent ? formerParent->indexOfChild(item) : -1;
    QNTreeRuntimeAttributesController::moveItemToParentAtIndex(item, parent, index);
    if (formerParent) {
        registerUndo([item, formerParent, formerIndex, needSelection](QNTreeUndoController &c) {
            c.moveItemToParentAtIndexNeedSelection(item, formerParent, formerIndex, needSelection);
        });
    } else {
        // It came from no outline: moving it "back" means taking it out again.
        registerUndo([item](QNTreeUndoController &c) { c.deleteItem(item); });
    }
    if (needSelection)
        selectItemAfterUndoRedo(item);
}

void QNTreeUndoController::moveItemsOfParentAtIndexes(const QNNodeList &items, const QNNodeRef &parent,
                                                      const QNIndexSet &indexes)
{
    if (items.empty())
        return;
    // A null parent stands for the root node.
    const QNNodeRef owner = parent ? parent : tree()->rootNode();
    QNNodeList before;
    std::vector<std::uint64_t> formerIndexes;
    // Only items that are children of the owner are recorded; the others have no former index to
    // return to.
    for (const QNNodeRef &item : items) {
        const std::int64_t index = item ? owner->indexOfChild(item) : -1;
        if (index >= 0) {
            before.push_back(item);
            formerIndexes.push_back(std::uint64_t(index));
        }
    }
    sortByIndex(before, formerIndexes);

    // Delete and insert go through the base class, so they register nothing and the move is one
    // undo step.
    QNTreeRuntimeAttributesController::deleteItems(items);
    QNTreeRuntimeAttributesController::insertItemsToParentAtIndexes(items, parent, indexes);

    // Undo moves the recorded items back to their former indexes; before was sorted so its k-th
    // item matches the k-th smallest index in the set.
    registerUndo([before, parent, set = QNIndexSet(formerIndexes.begin(), formerIndexes.end())](QNTreeUndoController &c) {
        c.moveItemsOfParentAtIndexes(before, parent, set);
    });
    if (isUndoingOrRedoing()) {
        for (const QNNodeRef &item : items)
            selectItemAfterUndoRedo(item);
    }
}

// Deletions and insertions for drops: no selection when undo or redo deletes.

bool QNTreeUndoController::deleteItemWithNoSelectionAtDeleteCausedByUndoRedo(const QNNodeRef &item)
{
    const QNNodeRef parent = item ? item->parent() : nullptr;
    const std::int64_t index = parent ? parent->indexOfChild(item) : -1;
    const bool deleted = QNTreeRuntimeAttributesController::deleteItem(item);
    // No undo step for a refused deletion or an item that had no position.
    if (deleted && parent && index >= 0) {
        registerUndo([item, parent, index](QNTreeUndoController &c) {
            c.insertItemWithNoSelectionAtDeleteCausedByUndoRedoToItemAtIndex(item, parent, index);
        });
    }
    return deleted;
}

void QNTreeUndoController::deleteItemsWithNoSelectionAtDeleteCausedByUndoRedo(const QNNodeList &items)
{
    if (items.empty())
        return;
    QNNodeList parents;
    std::vector<QNNodeList> groups;
    std::vector<QNIndexSet> indexes;
    groupArraysWithItemsParentsChildrenIndexes(items, parents, groups, indexes);
    QNTreeRuntimeAttributesController::deleteChildrenOfParentsAtIndexes(parents, indexes);
    // Groups are registered from last to first, each holding its children and index set by move.
    for (std::size_t g = parents.size(); g-- > 0;) {
        registerUndo([children = std::move(groups[g]), parent = parents[g],
                      set = std::move(indexes[g])](QNTreeUndoController &c) {
            c.insertItemsWithNoSelectionAtDeleteCausedByUndoRedoToItemAtIndexes(children, parent, set);
        });
    }
}

void QNTreeUndoController::insertItemWithNoSelectionAtDeleteCausedByUndoRedoToItemAtIndex(const QNNodeRef &item,
                                                                                          const QNNodeRef &parent,
                                                                                          std::int64_t index)
{
    // Undo deletes through the no-selection variant, which registers this insertion again as the
    // redo.
    QNTreeRuntimeAttributesController::insertItemToParentAtIndex(item, parent, index);
    if (!item)
        return;
    registerUndo([item](QNTreeUndoController &c) { c.deleteItemWithNoSelectionAtDeleteCausedByUndoRedo(item); });
    selectItemAfterUndoRedo(item);
}

void QNTreeUndoController::insertItemsWithNoSelectionAtDeleteCausedByUndoRedoToItemAtIndexes(const QNNodeList &items,
                                                                                             const QNNodeRef &parent,
                                                                                             const QNIndexSet &indexes)
{
    QNTreeRuntimeAttributesController::insertItemsToParentAtIndexes(items, parent, indexes);
    registerUndo([items](QNTreeUndoController &c) { c.deleteItemsWithNoSelectionAtDeleteCausedByUndoRedo(items); });
    for (const QNNodeRef &item : items)
        selectItemAfterUndoRedo(item);
}

void QNTreeUndoController::insertItemWithNoSelectionAtDeleteCausedByUndoRedoBeforeItem(const QNNodeRef &item,
                                                                                      const QNNodeRef &before)
{
    // Unlike insertItemToParentAtIndex, no selection is made here.
    QNTreeRuntimeAttributesController::insertItemSelected(item, before);
    if (item)
        registerUndo([item](QNTreeUndoController &c) { c.deleteItemWithNoSelectionAtDeleteCausedByUndoRedo(item); });
}

void QNTreeUndoController::addChildWithNoSelectionAtDeleteCausedByUndoRedoToItem(const QNNodeRef &item,
                                                                                const QNNodeRef &parent)
{
    QNTreeRuntimeAttributesController::addChildToItem(item, parent);
    if (item)
        registerUndo([item](QNTreeUndoController &c) { c.deleteItemWithNoSelectionAtDeleteCausedByUndoRedo(item); });
}

void QNTreeUndoController::insertItemsWithNoSelectionAtDeleteCausedByUndoRedoBeforeItem(const QNNodeList &items,
                                                                                       const QNNodeRef &before)
{
    // An empty list or a missing anchor does nothing and registers nothing.
    if (items.empty() || !before)
        return;
    if (QNTreeRuntimeAttributesController::insertItemsSelected(items, before))
        registerUndo([items](QNTreeUndoController &c) { c.deleteItemsWithNoSelectionAtDeleteCausedByUndoRedo(items); });
}

void QNTreeUndoController::addChildrenWithNoSelectionAtDeleteCausedByUndoRedoToItem(const QNNodeList &items,
                                                                                   const QNNodeRef &parent)
{
    if (items.empty())
        return;
    // Registered whatever the base class did with the items.
    QNTreeRuntimeAttributesController::addChildrenToItem(items, parent);
    registerUndo([items](QNTreeUndoController &c) { c.deleteItemsWithNoSelectionAtDeleteCausedByUndoRedo(items); });
}

// Expansion

// While an expansion is undone or redone, the item whose flag changes is selected.
void QNTreeUndoController::selectItemAfterExpansionUndoRedo(const QNNodeRef &item)
{
    // Outside undo and redo the selection is left alone.
    if (!isUndoingOrRedoing())
        return;
    const platform::UndoManager *manager = undoManager();
    const QString undoName = manager->undoActionName();
    // The item is selected only when the pending undo action name is one of the expansion names or
    // the redo name is the expand-parent-by-outline one.
    if (undoName == WLUIString::collapse() || undoName == WLUIString::expand() || undoName == WLUIString::expandByOutline()
        || undoName == WLUIString::collapseParent() || undoName == WLUIString::expandParent()
        || manager->redoActionName() == WLUIString::expandParentByOutline())
        selectItemAfterUndoRedo(item);
}

void QNTreeUndoController::setExpandedByItem(bool expanded, const QNNodeRef &item)
{
    // The flag as stored: a childless item reads as collapsed whatever its
    // flag says, and comparing with that reading would make undoing the
    // expansion of a childless item register no redo.
    const bool old = item && item->storedIsExpanded();
    QNTreeRuntimeAttributesController::setExpandedByItem(expanded, item);
    // The root, a missing item or an unchanged flag registers nothing.
    if (!item || tree()->isRoot(item) || expanded == old)
        return;
    selectItemAfterExpansionUndoRedo(item);
    // Undo sets the old stored flag back, which registers the reverse.
    registerUndo([old, item](QNTreeUndoController &c) { c.setExpandedByItem(old, item); });
}

void QNTreeUndoController::setExpandWithOutlineStyleByItem(bool outlineStyle, const QNNodeRef &item)
{
    // The old style is read before the change so an unchanged style registers nothing.
    const bool old = tree()->isItemExpandWithOutlineStyle(item);
    QNTreeRuntimeAttributesController::setExpandWithOutlineStyleByItem(outlineStyle, item);
    if (!item || tree()->isRoot(item) || outlineStyle == old)
        return;
    selectItemAfterExpansionUndoRedo(item);
    registerUndo([old, item](QNTreeUndoController &c) { c.setExpandWithOutlineStyleByItem(old, item); });
}

// Values

bool QNTreeUndoController::setObjectValueForKeyByItem(const QVariant &value, const QString &key, const QNNodeRef &item)
{
    // The old value is cleaned the same way as the new one, so attributes that would be stripped
    // on storing cannot make equal texts compare as different.
    const QVariant old = cleanedValue(item ? objectValueForKeyByItem(key, item) : QVariant());
    const std::optional<QString> oldText = textOf(old);
    const QVariant cleaned = cleanedValue(value);
    const std::optional<QString> newText = textOf(cleaned);

    // When the base class refuses the value, nothing is registered.
    if (!QNTreeRuntimeAttributesController::setObjectValueForKeyByItem(cleaned, key, item))
        return false;

    // No change worth an undo step: the same value, or an empty text put in
    // place of none or the other way round. Only text counts as empty text: a
    // number, a boolean or a label taken away is a change that undo restores.
    if (sameValue(cleaned, old) || (!cleaned.isValid() && isEmptyText(oldText)) || (!old.isValid() && isEmptyText(newText)))
        return false;

    // An empty note comes back as no note at all.
    const QVariant previous = key == QLatin1String("note") && isEmptyText(oldText) ? QVariant() : old;
    // Undo writes previous back through this method, which registers the redo.
    registerUndo([previous, key, item](QNTreeUndoController &c) { c.setObjectValueForKeyByItem(previous, key, item); });
    // Selection follows the item only while undoing or redoing.
    if (isUndoingOrRedoing())
        selectItemAfterUndoRedo(item);
    return true;
}
