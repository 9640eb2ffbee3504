// Construction, native data, the items opened separately and the structural edits.

#include "model/QNDataSource.h"

#include "model/QNExceptionController.h"
#include "model/QNNativeArchive.h"
#include "model/QNTreeDataConverter.h"
#include "platform/archive/Coder.h"
#include "platform/core/Log.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace {

// Keys of a node's title and note values. Split and merge read them through dataForKey, and
// whether a note is present decides if a merged item may be deleted.
const QString kTitle = QStringLiteral("title");
const QString kNote = QStringLiteral("note");

// Never returns, so callers that raise on a null item can dereference it on the following lines
// without another check.
[[noreturn]] void raise(const char *reason) { QNExceptionController::raiseWithString(QString::fromLatin1(reason)); }

// Matches by node identity (the raw pointer), so two distinct nodes with equal contents are never
// taken for one another.
bool listContains(const QNNodeList &items, const QNNode *item)
{
    return std::any_of(items.begin(), items.end(), [item](const QNNodeRef &listed) { return listed.get() == item; });
}

// Keeps the attributes of an attributed title; a plain title is cut as a string. With "Hello" and
// end 2 the result is "He".
QVariant titleBefore(const QVariant &title, std::int64_t end)
{
    if (QNNode::isAttributedStringValue(title)) {
        const auto text = title.value<platform::AttributedString>();
        return QVariant::fromValue(text.attributedSubstringFromRange(platform::Range(0, end)));
    }
    return title.toString().left(end);
}

// The counterpart of titleBefore: everything from start to the title's end, so "Hello" with start
// 2 gives "llo". Attributes are kept when the title carries them.
QVariant titleFrom(const QVariant &title, std::int64_t start)
{
    if (QNNode::isAttributedStringValue(title)) {
        const auto text = title.value<platform::AttributedString>();
        return QVariant::fromValue(text.attributedSubstringFromRange(platform::Range(start, text.length() - start)));
    }
    return title.toString().mid(start);
}

} // namespace

// Pasteboard type names for items, drags, file lists, RTF and plain text; the last three are
// standard MIME types.
const QString QNDataSource::ItemPboardType = QStringLiteral("WLItemPboardType");
const QString QNDataSource::DragType = QStringLiteral("MavysDragType");
const QString QNDataSource::FilenamesPboardType = QStringLiteral("text/uri-list");
const QString QNDataSource::RTFPboardType = QStringLiteral("text/rtf");
const QString QNDataSource::StringPboardType = QStringLiteral("text/plain");

// Every data source starts with an undo controller already bound to it, so treeUndoController() is
// non-null until another controller is set.
QNDataSource::QNDataSource()
{
    setTreeController(std::make_shared<QNTreeUndoController>(this));
}

// The delegate is dropped first and the controller is told to forget this source, so a controller
// that outlives it holds no pointer back to a destroyed object.
QNDataSource::~QNDataSource()
{
    m_delegate = nullptr;
    if (QNTreeUndoController *controller = treeUndoController())
        controller->setDataSource(nullptr);
}

// Null both when no controller is set and when the controller is of another class;
// setTreeController refuses the latter.
QNTreeUndoController *QNDataSource::treeUndoController() const
{
    return dynamic_cast<QNTreeUndoController *>(treeController().get());
}

QNTreeRuntimeAttributesController *QNDataSource::runtimeController() const { return treeUndoController(); }

// Undo goes through the delegate; without one there is no undo manager and callers get null.
platform::UndoManager *QNDataSource::undoManager()
{
    return m_delegate ? m_delegate->undoManagerForDataSource(this) : nullptr;
}

// Only undo controllers are accepted; a null controller is allowed and simply detaches the old
// one. Order matters: the old controller is released before the base class stores the new one, and
// the new one learns its data source only after it is stored. Passing the current controller again
// leaves it attached.
void QNDataSource::setTreeController(const QNTreeControllerRef &controller)
{
    auto *undoController = dynamic_cast<QNTreeUndoController *>(controller.get());
    if (controller && !undoController)
        raise("Unexpected class");
    if (QNTreeUndoController *old = treeUndoController(); old && old != undoController)
        old->setDataSource(nullptr);
    QNDataManager::setTreeController(controller);
    if (undoController)
        undoController->setDataSource(this);
}

// Native data

QByteArray QNDataSource::dataRepresentationByItemAsRoot(const QNNodeRef &item) const
{
    // No item or the root item archives the whole document. Otherwise the subtree is duplicated
    // and wrapped in a fresh controller with no data source, so the live outline is not touched;
    // any failure gives an empty array.
    if (!item || tree()->isRoot(item))
        return dataRepresentation();
    try {
        const QNNodeRef copy = QNTree::duplicatePartOfTreeByRootItem(item);
        if (!copy)
            return {};
        auto controller = std::make_shared<QNTreeUndoController>(nullptr, copy);
        return QNNativeArchive::archivedDataWithTreeController(controller);
    } catch (const platform::Exception &exception) {
        platform::log(QStringLiteral("Document could not be archived: %1").arg(exception.reason()));
        return {};
    }
}

// The streaming twin of dataRepresentationByItemAsRoot: the same choice between whole document and
// duplicated subtree, writing into the sink and answering false instead of an empty array.
bool QNDataSource::writeDataRepresentationByItemAsRoot(const QNNodeRef &item,
                                                      const platform::BinaryPlistWriter::Sink &sink) const
{
    try {
        if (!item || tree()->isRoot(item))
            return QNNativeArchive::writeTreeController(treeController(), sink);
        const QNNodeRef copy = QNTree::duplicatePartOfTreeByRootItem(item);
        if (!copy)
            return false;
        return QNNativeArchive::writeTreeController(std::make_shared<QNTreeUndoController>(nullptr, copy), sink);
    } catch (const platform::Exception &exception) {
        platform::log(QStringLiteral("Document could not be archived: %1").arg(exception.reason()));
        return false;
    }
}

// The failure code is reset first so a success never reports an earlier failure. Each failing
// check returns before the controller is installed, so the model is replaced only by data that
// passes every stage: non-empty, a readable archive, a valid root object, an undo controller and a
// sound tree.
bool QNDataSource::loadDataRepresentationOfType(const QByteArray &data, const QString &)
{
    setLastLoadFailure(LoadFailure::None);
    if (data.isEmpty()) {
        platform::log(QStringLiteral("Document contains no data"));
        setLastLoadFailure(LoadFailure::NoData);
        return false;
    }
    QVariant root;
    try {
        root = QNNativeArchive::rootObjectWithData(data, QNNativeArchive::ReadAs::UndoController);
    } catch (const platform::Exception &exception) {
        // Unreadable files are the document's to report (as a damaged file), not a crash.
        platform::log(QStringLiteral("Document has something corrupted"));
        platform::log(exception.reason());
        // Only an archive exception of kind NotAnArchive means the bytes are no archive at all;
        // every other exception counts as a damaged archive.
        const auto *archiveException = dynamic_cast<const platform::KeyedArchiveException *>(&exception);
        setLastLoadFailure(archiveException && archiveException->kind() == platform::KeyedArchiveException::Kind::NotAnArchive
                               ? LoadFailure::NotAnArchive
                               : LoadFailure::Corrupted);
        return false;
    }
    if (!root.isValid()) {
        platform::log(QStringLiteral("Document has something corrupted"));
        setLastLoadFailure(LoadFailure::Corrupted);
        return false;
    }
    // Null when the archive's root object is not an undo controller, which is the Unacceptable
    // case rather than corruption.
    auto undoController = platform::codingCast<QNTreeUndoController>(root);
    if (!undoController) {
        platform::log(QStringLiteral("Document contains unacceptable data"));
        setLastLoadFailure(LoadFailure::Unacceptable);
        return false;
    }
    // Every later walk trusts the tree: one that repeats an item or loops is refused here.
    if (!QNNode::isSoundTree(undoController->tree() ? undoController->tree()->rootItem().get() : nullptr)) {
        // Refused: what its root names must not keep it alive.
        if (undoController->tree())
            QNNode::releaseValuesNamingItems(undoController->tree()->rootItem());
        platform::log(QStringLiteral("Document has something corrupted"));
        setLastLoadFailure(LoadFailure::Corrupted);
        return false;
    }
    // The controller is installed before its runtime state is built, so it is already bound to
    // this data source when check state and number labels are computed.
    setTreeController(undoController);
    undoController->buildRuntimeCheckState();
    undoController->buildRuntimeNumberLabel();
    return true;
}

// Items opened separately

void QNDataSource::addRootItem(const QNNodeRef &item)
{
    // A null or already listed item is not added twice, yet the change is signalled in every case.
    if (item && !listContains(m_rootItems, item.get()))
        m_rootItems.push_back(item);
    // Whether an item opens separately decides what the menus offer for it.
    QNNode::noteChange();
}

void QNDataSource::removeRootItem(const QNNodeRef &item)
{
    // Removes every entry equal to the pointer; an unlisted item leaves the list as it was, though
    // the change is still signalled.
    m_rootItems.erase(std::remove(m_rootItems.begin(), m_rootItems.end(), item), m_rootItems.end());
    QNNode::noteChange();
}

bool QNDataSource::isItemOpenSeparately(const QNNodeRef &item) const
{
    return item && listContains(m_rootItems, item.get());
}

// Among the separately opened items that contain the given one, the innermost wins: a root inside
// the current candidate replaces it, so the answer does not depend on list order. With A opened
// and B opened inside A, an item under B gives B. When none contains it the item itself is
// returned; a null item gives the document root.
QNNodeRef QNDataSource::mostNearRooItemFromItem(const QNNodeRef &item) const
{
    if (!item)
        return rootItem();
    QNNodeRef candidate;
    for (const QNNodeRef &root : m_rootItems) {
        if (!item->isContainedBy(root))
            continue;
        if (!candidate || root->isContainedBy(candidate))
            candidate = root;
    }
    return candidate ? candidate : item;
}

// True for top-level items and for children of an item opened separately.
bool QNDataSource::isItemChildOfRoot(const QNNodeRef &item) const
{
    if (!item)
        raise("Unexpected situation");
    const QNNodeRef parent = item->parent();
    return parent && (tree()->isRoot(parent) || isItemOpenSeparately(parent));
}

// Adding items

QNNodeRef QNDataSource::addItemWithSelected(const QNNodeRef &item)
{
    return treeController()->addItemWithSelected(item);
}

QNNodeRef QNDataSource::addAndInsertItemWithSelected(const QNNodeRef &item)
{
    return treeController()->insertSiblingWithSelected(item);
}

// A top-level item has no parent to add beside, so null is returned; otherwise the parent is
// passed as the selected item to addItemWithSelected.
QNNodeRef QNDataSource::addSiblingOfParentWithSelected(const QNNodeRef &item)
{
    if (!item)
        raise("Class of item is invalid");
    const QNNodeRef parent = item->parent();
    if (!parent || tree()->isRoot(parent))
        return nullptr;
    return treeController()->addItemWithSelected(parent);
}

// A new first child; an item that had none is then expanded, with outline style or not.
QNNodeRef QNDataSource::addFirstChildExpanding(const QNNodeRef &item, bool outlineStyle)
{
    if (!item)
        raise("Invalid item");
    // Measured before the insertion, since afterwards the item has at least one child.
    const bool wasChildless = item->countChildren() == 0;
    QNNodeRef child = treeController()->insertChildToItemAtIndex(item, 0);
    if (wasChildless) {
        if (outlineStyle)
            expandItemWithOutlineStyle({item});
        else
            expandItems({item});
    }
    return child;
}

QNNodeRef QNDataSource::addChildWithSelectedItem(const QNNodeRef &item) { return addFirstChildExpanding(item, false); }

QNNodeRef QNDataSource::addChildByOutlineStyleWithSelectedItem(const QNNodeRef &item)
{
    return addFirstChildExpanding(item, true);
}

QNNodeRef QNDataSource::addChildEndOfSelectedItem(const QNNodeRef &item)
{
    if (!item)
        raise("Invalid item");
    // An index equal to the child count places the new child after the last one.
    return treeController()->insertChildToItemAtIndex(item, item->countChildren());
}

// No list answers false; any list, even an empty one, answers true. A null target means the
// document root.
bool QNDataSource::addChildrenToItem(const std::optional<QNNodeList> &items, const QNNodeRef &item)
{
    if (!items)
        return false;
    const QNNodeRef parent = item ? item : rootItem();
    for (const QNNodeRef &child : *items) {
        if (child && child->parent()) {
            // An item already in the outline leaves its place first, undone by moving
            // back: appended as it stands it would be listed under two parents.
            std::int64_t end = std::int64_t(parent->countChildren());
            // Example: a parent with three children, one of which is listed. Taking it out leaves
            // two, so end drops from 3 to 2 and the item still lands last.
            if (child->parent() == parent)
                --end;
            treeController()->moveItemToParentAtIndex(child, parent, end);
        } else {
            treeController()->addChildToItem(child, item);
        }
    }
    return true;
}

// Without a selected item there is no parent, so items already in the outline are passed over and
// only free items go to insertItemSelected.
bool QNDataSource::insertItemsSelected(const std::optional<QNNodeList> &items, const QNNodeRef &selected)
{
    if (!items)
        return false;
    // The block lands before `selected`; each item leaves its old place first.
    const QNNodeRef parent = selected ? selected->parent() : nullptr;
    for (const QNNodeRef &item : *items) {
        if (!item || item == selected)
            continue;
        if (item->parent()) {
            // Undone by moving back, so an item taken from elsewhere is never lost.
            std::int64_t index = parent ? parent->indexOfChild(selected) : -1;
            if (index < 0)
                continue;
            // Example: children a, b, S with a listed. S sits at 2, but removing a shifts it to 1,
            // so a goes to 1 and the children become b, a, S.
            if (item->parent() == parent && parent->indexOfChild(item) < index)
                --index;
            treeController()->moveItemToParentAtIndex(item, parent, index);
        } else
            treeController()->insertItemSelected(item, selected);
    }
    return true;
}

// The converted items are returned whether or not insertItemsSelected could place them.
QNNodeList QNDataSource::insertItemsWithStringSelected(const QVariant &text, const QNNodeRef &selected)
{
    QNNodeList items = QNTreeDataConverter::itemsWithString(text);
    insertItemsSelected(items, selected);
    return items;
}

// Deleting

void QNDataSource::deleteItems(const std::optional<QNNodeList> &items) { deleteItemsDoDelegate(items, true); }

// Only the delegated path warns the delegate, item by item and before anything is deleted; the
// other path hands the list to the undo controller's own deletion, which drops use.
void QNDataSource::deleteItemsDoDelegate(const std::optional<QNNodeList> &items, bool doDelegate)
{
    if (!items)
        return;
    if (doDelegate) {
        if (m_delegate) {
            for (const QNNodeRef &item : *items)
                m_delegate->willDeleteItem(item);
        }
        treeController()->deleteItems(*items);
    } else {
        treeUndoController()->deleteItemsWithNoSelectionAtDeleteCausedByUndoRedo(*items);
    }
}

// Indent and outdent

void QNDataSource::makeItemsChildren(const QNNodeList &items)
{
    // Descendants of other listed items are dropped, so a subtree moves once with its ancestor
    // instead of being indented again inside it.
    for (const QNNodeRef &item : itemsRemoveDescendantsFromItems(items))
        treeController()->makeItemChild(item);
}

void QNDataSource::makeItemsParentWithOutline(const QNNodeList &items, bool withOutline)
{
    makeItemsParentAtAddingSiblingOfParentWithOutline(items, false, withOutline);
}

void QNDataSource::makeItemsParentAtAddingSiblingOfParentWithOutline(const QNNodeList &items,
                                                                     bool addingSiblingOfParent, bool withOutline)
{
    QNTreeUndoController *controller = treeUndoController();
    const QNNodeList work = itemsRemoveDescendantsFromItems(items);
    QNNodeList toExpand;
    // Items are outdented last first, each against its parent as it stands at that moment.
    for (auto it = work.rbegin(); it != work.rend(); ++it) {
        const QNNodeRef &item = *it;
        const QNNodeRef parent = item ? item->parent() : nullptr;
        // The tree refuses to outdent a top-level item; then nothing else may change either.
        if (!parent || tree()->isRoot(parent))
            continue;
        // With outline style, the siblings after the item are indented one by one before the item
        // itself is outdented.
        const bool takeSiblings = withOutline || (tree()->isItemExpanded(parent) && tree()->isItemExpandWithOutlineStyle(parent));
        if (takeSiblings) {
            while (const QNNodeRef sibling = tree()->nextSiblingByItem(item)) {
                // The loop ends when a sibling cannot be indented; otherwise the same next sibling
                // would be tried forever.
                if (!controller->makeItemChildWithNoSelectionAtUndoRedo(sibling))
                    break;
            }
            // Items that were collapsed are gathered and expanded in one call after all outdents.
            if (!item->storedIsExpanded())
                toExpand.push_back(item);
        }
        controller->makeItemParentWithUndoRegister(item, !addingSiblingOfParent);
    }
    if (!toExpand.empty())
        expandItemWithOutlineStyle(toExpand);
}

// Moving up and down

namespace {

using NodeSet = std::unordered_set<const QNNode *>;

// A set of raw pointers, so membership is by node identity and duplicates in the list collapse to
// one entry.
NodeSet nodeSet(const QNNodeList &items)
{
    NodeSet set;
    for (const QNNodeRef &item : items)
        set.insert(item.get());
    return set;
}

} // namespace

// Example: children a, b, c, d, e with a, b and d listed. Taking d first, the scan back to index 0
// collects a, b, d at 0, 1, 3. The run a, b already at the top is kept, so only d moves, to index
// 2, giving a, b, d, c, e. One call per parent moves that parent's items together.
void QNDataSource::moveUpItems(const QNNodeList &items)
{
    QNNodeList work = itemsRemoveDescendantsFromItems(items);
    // Nulls are removed because every remaining item is dereferenced below.
    work.erase(std::remove(work.begin(), work.end(), nullptr), work.end());
    NodeSet pending = nodeSet(work);
    // Taken from the end; items already collected with an earlier one are passed over.
    while (!work.empty()) {
        const QNNodeRef item = work.back();
        work.pop_back();
        // Items no longer pending were already moved as part of an earlier item's group of
        // siblings.
        if (!pending.count(item.get()))
            continue;
        const QNNodeRef parent = item->parent();
        const std::int64_t n = parent ? parent->indexOfChild(item) : -1;
        // An item with no parent, or not found among its parent's children, is dropped from
        // pending and left alone.
        if (n < 0) {
            pending.erase(item.get());
            continue;
        }
        QNNodeList collected;
        std::vector<std::int64_t> indexes;
        // Only siblings at or above the item are scanned; listed siblings below it stay pending
        // and are handled on their own turn.
        for (std::int64_t i = n; i >= 0; --i) {
            const QNNodeRef &child = parent->children()[std::size_t(i)];
            if (pending.erase(child.get())) {
                collected.push_back(child);
                indexes.push_back(i);
            }
        }
        std::reverse(collected.begin(), collected.end());
        std::reverse(indexes.begin(), indexes.end());
        // The unbroken run at the top stays where it is.
        std::size_t keep = 0;
        // indexes[k] == k holds exactly for the run that starts at the first child, which cannot
        // move up any further.
        while (keep < indexes.size() && indexes[keep] == std::int64_t(keep))
            ++keep;
        QNIndexSet targets;
        for (std::size_t k = keep; k < indexes.size(); ++k)
            targets.addIndex(indexes[k] - 1);
        collected.erase(collected.begin(), collected.begin() + std::ptrdiff_t(keep));
        if (!collected.empty())
            treeUndoController()->moveItemsOfParentAtIndexes(collected, parent, targets);
    }
}

// Example: children a, b, c, d, e with b and e listed. From b the scan finds b at 1 and e at 4; e
// is already last and stays, so only b moves, to index 2, giving a, c, b, d, e.
void QNDataSource::moveDownItems(const QNNodeList &items)
{
    QNNodeList work = itemsRemoveDescendantsFromItems(items);
    work.erase(std::remove(work.begin(), work.end(), nullptr), work.end());
    NodeSet pending = nodeSet(work);
    // Taken from the start; items already collected with an earlier one are passed over.
    for (const QNNodeRef &item : work) {
        if (!pending.count(item.get()))
            continue;
        const QNNodeRef parent = item->parent();
        const std::int64_t n = parent ? parent->indexOfChild(item) : -1;
        if (n < 0) {
            pending.erase(item.get());
            continue;
        }
        const std::int64_t count = std::int64_t(parent->countChildren());
        QNNodeList collected;
        std::vector<std::int64_t> indexes;
        // Only siblings at or below the item are scanned; listed siblings above it stay pending
        // for their own turn.
        for (std::int64_t i = n; i < count; ++i) {
            const QNNodeRef &child = parent->children()[std::size_t(i)];
            if (pending.erase(child.get())) {
                collected.push_back(child);
                indexes.push_back(i);
            }
        }
        // The unbroken run at the bottom stays where it is.
        std::size_t keep = 0;
        // The run ending at the last child cannot move down further, so it is cut from both lists.
        while (keep < indexes.size() && indexes[indexes.size() - 1 - keep] == count - 1 - std::int64_t(keep))
            ++keep;
        collected.resize(collected.size() - keep);
        indexes.resize(indexes.size() - keep);
        QNIndexSet targets;
        for (std::int64_t index : indexes)
            targets.addIndex(index + 1);
        if (!collected.empty())
            treeUndoController()->moveItemsOfParentAtIndexes(collected, parent, targets);
    }
}

namespace {

// Whether some listed item is not part of the unbroken run of listed siblings that
// starts at its parent's first child (up) or ends at its last child (down). Listed
// children are marked by index, per parent; a run is all marked, so an item leaves
// it exactly when its parent has more marks than the run is long.
std::pair<bool, bool> itemsLeavingEdgeRuns(const QNNodeList &items)
{
    struct Group {
        QNNodeRef parent;
        std::vector<char> listed;
        std::int64_t marks = 0;
    };
    std::vector<Group> groups;
    std::unordered_map<const QNNode *, std::size_t> groupOf; // used once a second parent shows
    std::size_t last = 0;
    for (const QNNodeRef &item : items) {
        QNNodeRef parent = item ? item->parent() : nullptr;
        if (!parent)
            continue;
        const std::int64_t index = parent->indexOfChild(item);
        if (index < 0)
            continue;
        // Consecutive items of one parent reuse the last group without a lookup. The map is filled
        // only once a second parent appears, first with the earliest group, then with each new
        // one.
        if (groups.empty() || groups[last].parent != parent) {
            if (groupOf.empty() && !groups.empty())
                groupOf.emplace(groups.front().parent.get(), 0);
            const auto found = groupOf.find(parent.get());
            if (found != groupOf.end()) {
                last = found->second;
            } else {
                last = groups.size();
                if (!groups.empty())
                    groupOf.emplace(parent.get(), last);
                // The mark vector is sized once from the child count; the index was checked
                // non-negative above.
                const std::size_t count = std::size_t(parent->countChildren());
                groups.push_back({std::move(parent), std::vector<char>(count, 0), 0});
            }
        }
        Group &group = groups[last];
        char &mark = group.listed[std::size_t(index)];
        // A listed duplicate sets its mark once and is counted once.
        group.marks += mark ? 0 : 1;
        mark = 1;
    }
    bool up = false, down = false;
    for (const Group &group : groups) {
        const auto &listed = group.listed;
        // Example: five children marked at 0, 1 and 3. fromTop is 2 and marks is 3, so something
        // can move up; index 4 is unmarked, so fromBottom is 0 and something can move down too.
        // Marks only at 3 and 4 give up true and down false.
        const std::int64_t fromTop = std::find(listed.begin(), listed.end(), 0) - listed.begin();
        const std::int64_t fromBottom = std::find(listed.rbegin(), listed.rend(), 0) - listed.rbegin();
        up = up || group.marks > fromTop;
        down = down || group.marks > fromBottom;
    }
    return {up, down};
}

} // namespace

// Both answers come from one pass; a caller needing both can call canMoveUpAndDownItems once.
bool QNDataSource::canMoveUpItems(const QNNodeList &items) const
{
    return canMoveUpAndDownItems(items).first;
}

bool QNDataSource::canMoveDownItems(const QNNodeList &items) const
{
    return canMoveUpAndDownItems(items).second;
}

std::pair<bool, bool> QNDataSource::canMoveUpAndDownItems(const QNNodeList &items) const
{
    return itemsLeavingEdgeRuns(itemsRemoveDescendantsFromItems(items));
}

// Split and merge

QNNodeRef QNDataSource::splitItemSelection(const QNNodeRef &item, platform::Range *selection)
{
    // A missing item, missing selection or a location of NotFound gives null and changes nothing.
    if (!item || !selection || selection->location == platform::NotFound)
        return nullptr;
    const QVariant title = item->dataForKey(kTitle);
    const std::int64_t length = QNNode::textOfValue(title).size();
    // A range past the title (a stale selection) is held to the title.
    const std::int64_t start = std::clamp<std::int64_t>(selection->location, 0, length);
    const std::int64_t end = std::clamp<std::int64_t>(selection->length, 0, length - start) + start;

    // An item without a title keeps none, and the new item is left untitled too.
    setObjectValueByItem(nullptr, title.isValid() ? titleBefore(title, start) : QVariant(), item);
    const QNNodeRef added = addItemWithSelected(item);
    if (added && title.isValid())
        setObjectValueByItem(nullptr, titleFrom(title, end), added);
    *selection = platform::Range(0, 0);
    return added;
}

std::optional<QNNodeList> QNDataSource::mergeItemSelectionWithItem(const QNNodeRef &item, platform::Range *selection,
                                                                   const QNNodeRef &otherItem)
{
    // An item merged into itself would be deleted with its own text.
    if (!item || !selection || !otherItem || item == otherItem || selection->location == platform::NotFound)
        return std::nullopt;
    const QVariant title = item->dataForKey(kTitle);
    const QVariant otherTitle = otherItem->dataForKey(kTitle);
    // Measured before the merge, as the offset added to the caret at the end.
    const std::int64_t otherLength = QNNode::textOfValue(otherTitle).size();

    QVariant merged;
    // If either title is attributed the result is attributed; a plain one is wrapped with the
    // document's text attributes first.
    if (QNNode::isAttributedStringValue(otherTitle) || QNNode::isAttributedStringValue(title)) {
        auto asAttributed = [this](const QVariant &value) {
            if (QNNode::isAttributedStringValue(value))
                return value.value<platform::AttributedString>();
            return platform::AttributedString(value.toString(), textRichTextAttributes());
        };
        platform::AttributedString text = asAttributed(otherTitle);
        text.appendAttributedString(asAttributed(title));
        merged = QVariant::fromValue(text);
    } else {
        merged = otherTitle.toString() + title.toString();
    }
    setObjectValueByItem(nullptr, merged, otherItem);

    QNNodeList answer;
    // The merged item disappears only when it has no children and no note; otherwise it stays with
    // its title cleared, and both items are returned.
    if (item->countChildren() == 0 && !item->dataForKey(kNote).isValid()) {
        deleteItems(QNNodeList{item});
        answer = {otherItem};
    } else {
        setObjectValueByItem(nullptr, QVariant(), item);
        answer = {otherItem, item};
    }
    // Example: otherItem "ab" and item "cd" with the caret at 1 give "abcd" and a caret at 3,
    // still just before "d".
    selection->location += otherLength;
    return answer;
}

// Drop primitives

void QNDataSource::deleteItemsAtAcceptDrop(const std::optional<QNNodeList> &items) { deleteItemsDoDelegate(items, false); }

// A null target means the document root.
void QNDataSource::addChildrenAtAcceptDropToItem(const std::optional<QNNodeList> &items, const QNNodeRef &item)
{
    if (!items)
        return;
    // One block: the outline changes once, however many items are dropped.
    treeUndoController()->addChildrenWithNoSelectionAtDeleteCausedByUndoRedoToItem(*items, item ? item : rootItem());
}

void QNDataSource::insertItemsAtAcceptDropBeforeItem(const std::optional<QNNodeList> &items, const QNNodeRef &item)
{
    // Without a target there is no place to insert before, so nothing happens.
    if (!items || !item)
        return;
    treeUndoController()->insertItemsWithNoSelectionAtDeleteCausedByUndoRedoBeforeItem(*items, item);
}

void QNDataSource::insertItemsInItemAtIndex(const std::optional<QNNodeList> &items, const QNNodeRef &item,
                                            std::int64_t index)
{
    if (!items || !item)
        return;
    // Each goes in at the same place, last first; past the end (or negative,
    // which appends) that place is the end, which must be fixed before the first
    // insertion or the items come out reversed.
    const auto count = std::int64_t(item->countChildren());
    if (index < 0 || index > count)
        index = count;
    // Example: children a, b, items x, y, index 1: y goes in at 1 giving a, y, b, then x at 1
    // giving a, x, y, b.
    for (auto it = items->rbegin(); it != items->rend(); ++it)
        treeController()->insertItemToParentAtIndex(*it, item, index);
}
