/*
 * Keeps derived check states and number labels for an outline whose edits go through the tree
 * controller beneath this class. Check states are three flags per item (a checked descendant, all
 * children checked, a checked ancestor), stored only when true and recomputed after each
 * overridden edit. The full rebuilds walk subtrees with explicit stacks, so depth and width cost
 * no recursion. Number labels are not stored: a rebuild publishes the format in a process-wide
 * table keyed by the outline's root and drops labels set by hand. Labels are then computed when
 * read, either per item by climbing to the root, or in display order by QNNumberLabelReader, which
 * keeps the path of the previous read.
 */
#include "model/QNTreeRuntimeAttributesController.h"
#include "model/QNNumberingInForce.h"

#include <QSet>

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// Runtime attribute keys of the three stored check flags and of a number label set by hand.
const QString QNTreeRuntimeAttributesController::CheckedDescendantKey = QStringLiteral("WLRuntimeAttributeCheckedDescendant");
const QString QNTreeRuntimeAttributesController::CheckedAllChildrenKey = QStringLiteral("WLRuntimeAttributeCheckedAllChildren");
const QString QNTreeRuntimeAttributesController::CheckedAncestorKey = QStringLiteral("WLRuntimeAttributeCheckedAncestor");
const QString QNTreeRuntimeAttributesController::NumberLabelKey = QStringLiteral("WLRuntimeAttributeNumberLabel");

namespace {

const QString &checkStatusKey()
{
    static const QString key = QStringLiteral("checkStatus");
    return key;
}

const QString &showCheckStateKey()
{
    static const QString key = QStringLiteral("showCheckState");
    return key;
}

// An item with no stored showCheckState shows a check box; only a stored false value hides it.
bool showsCheckBox(const QNNode *item)
{
    const QVariant *value = item->findData(showCheckStateKey());
    return !value || value->toBool();
}

// Visits the item's descendants and then the item, children before parents.
template <typename Visit>
void forEachInPostOrder(QNNode *item, Visit visit)
{
    // Each stack entry is an open node with the index of its next child. A node is visited once
    // its children are exhausted, so the depth of the outline adds no recursion.
    std::vector<std::pair<QNNode *, std::size_t>> stack{{item, 0}};
    while (!stack.empty()) {
        auto &[node, next] = stack.back();
        if (next < node->children().size()) {
            QNNode *child = node->children()[next++].get();
            stack.emplace_back(child, 0);
            continue;
        }
        // The node is copied out before pop_back, because the structured binding refers to the
        // popped element.
        QNNode *done = node;
        stack.pop_back();
        visit(done);
    }
}

// The numbering of each outline whose labels were rebuilt: the format its
// labels read with, found from any item by walking up to the outline's root.
// Kept apart from the items: a root holds no derived values.
struct Numbering {
    // The controller that published the entry; only this controller erases it.
    const QNTreeRuntimeAttributesController *owner;
    // Weak, so an entry whose root has died reads as absent even if a new node reuses the address.
    std::weak_ptr<const QNNode> root;
    // A copy owned by the table, shared by every label read of that outline.
    std::shared_ptr<const QNNumberLabelFormat> format;
};

std::mutex &numberingsMutex()
{
    // Allocated and never freed, like the table, so it still works in destructors run during
    // static destruction.
    static auto *mutex = new std::mutex;
    return *mutex;
}

// Never destroyed: controllers that outlive static destruction still leave it.
std::unordered_map<const QNNode *, Numbering> &numberings()
{
    static auto *map = new std::unordered_map<const QNNode *, Numbering>;
    return *map;
}

// The format of the outline under `root`; none when it has no numbering, or is
// not an outline's root.
std::shared_ptr<const QNNumberLabelFormat> numberingOf(const QNNode *root)
{
    std::lock_guard lock(numberingsMutex());
    const auto it = numberings().find(root);
    // A stale entry, whose root has died or was replaced at the same address, answers no
    // numbering.
    if (it == numberings().end() || it->second.root.lock().get() != root)
        return nullptr;
    return it->second.format;
}

const QVariant *labelSetByHand(const QNNode *item)
{
    return item->findRuntimeAttribute(QNTreeRuntimeAttributesController::NumberLabelKey);
}

// Takes the labels set by hand out of the item's subtree, keeping no more than
// a path down the outline.
void dropLabelsSetByHand(QNNode *item)
{
    std::vector<std::pair<QNNode *, std::size_t>> stack{{item, 0}};
    if (labelSetByHand(item))
        item->setRuntimeAttributeValueForKey(QVariant(), QNTreeRuntimeAttributesController::NumberLabelKey);
    while (!stack.empty()) {
        auto &[node, next] = stack.back();
        if (next >= node->children().size()) {
            stack.pop_back();
            continue;
        }
        QNNode *child = node->children()[next++].get();
        // Each child is cleared when met, before its own children are walked, so the item and
        // every descendant are visited once. Leaves are never pushed.
        if (labelSetByHand(child))
            child->setRuntimeAttributeValueForKey(QVariant(), QNTreeRuntimeAttributesController::NumberLabelKey);
        if (!child->children().empty())
            stack.emplace_back(child, 0);
    }
}

quint64 indexInParent(const QNNode *parent, const QNNode *item)
{
    // A child not found among the parent's children counts as index 0 rather than a negative
    // index.
    return quint64(std::max<std::int64_t>(parent->indexOfChild(item), 0));
}

} // namespace

QNTreeRuntimeAttributesController::QNTreeRuntimeAttributesController() = default;

QNTreeRuntimeAttributesController::QNTreeRuntimeAttributesController(const QNNodeRef &rootItem)
    : QNTreeController(rootItem)
{
}

QNTreeRuntimeAttributesController::~QNTreeRuntimeAttributesController()
{
    // Only an entry this controller published itself is erased. If another controller has
    // published for the same root since, its entry stays.
    if (!m_numberedRoot)
        return;
    std::lock_guard lock(numberingsMutex());
    const auto it = numberings().find(m_numberedRoot);
    if (it != numberings().end() && it->second.owner == this)
        numberings().erase(it);
}

void QNTreeRuntimeAttributesController::publishNumbering()
{
    const QNNode *root = tree()->rootNode().get();
    std::lock_guard lock(numberingsMutex());
    // When the tree's root has changed, the entry published for the former root is erased first,
    // but only if it is still this controller's.
    if (m_numberedRoot && m_numberedRoot != root) {
        const auto it = numberings().find(m_numberedRoot);
        if (it != numberings().end() && it->second.owner == this)
            numberings().erase(it);
    }
    m_numberedRoot = root;
    // A copy of its own: the format set stays this controller's to hand out.
    numberings()[root] = Numbering{this, tree()->rootNode(), m_numberLabelFormat ? m_numberLabelFormat->copy() : nullptr};
}

void QNTreeRuntimeAttributesController::setNumberLabelFormat(const std::shared_ptr<QNNumberLabelFormat> &format)
{
    // Keeps a copy of its own, so later changes to the caller's object do not reach the labels.
    // The table receives a further copy at the next publish.
    m_numberLabelFormat = format ? format->copy() : nullptr;
}

bool isOutlineNumberedWith(const QNTreeRuntimeAttributesController &controller, const QNNumberLabelFormat &format)
{
    const QNNode *root = controller.tree()->rootNode().get();
    std::shared_ptr<const QNNumberLabelFormat> inForce;
    {
        std::lock_guard lock(numberingsMutex());
        const auto it = numberings().find(root);
        // Published by this controller for this very root: it stays until the controller's next rebuild.
        if (it != numberings().end() && it->second.owner == &controller && it->second.root.lock().get() == root)
            inForce = it->second.format;
    }
    // Yes only when this controller's live entry for its current root matches in number type and
    // array representation. A format that has been set but not yet published answers no.
    return inForce && inForce->numberType() == format.numberType()
           && inForce->arrayRepresentation() == format.arrayRepresentation();
}

// Stored values

bool QNTreeRuntimeAttributesController::isChecked(const QNNode *item)
{
    // An absent or false checkStatus reads as unchecked.
    const QVariant *value = item->findData(checkStatusKey());
    return value && value->toBool();
}

bool QNTreeRuntimeAttributesController::flag(const QNNode *item, const QString &key)
{
    const QVariant *value = item->findRuntimeAttribute(key);
    return value && value->toBool();
}

// An absent flag reads as NO, so only YES is kept: most items have no flag
// set, and an outline of a million items would otherwise carry three million
// stored NOs.
void QNTreeRuntimeAttributesController::storeFlag(QNNode *item, const QString &key, bool value)
{
    const QVariant *stored = item->findRuntimeAttribute(key);
    if (!value) {
        if (stored)
            item->setRuntimeAttributeValueForKey(QVariant(), key);
        return;
    }
    // An existing true bool is left alone; any other stored value is replaced by true.
    if (stored && stored->typeId() == QMetaType::Bool && stored->toBool())
        return;
    item->setRuntimeAttributeValueForKey(true, key);
}

// Queries

int QNTreeRuntimeAttributesController::runtimeCheckStateByItem(const QNNodeRef &item) const
{
    // Order decides: a checked item reads Checked even when all its children are checked, and
    // AllChildren wins over the mixed state from a checked descendant or ancestor.
    if (!item || !showsCheckBox(item.get()))
        return CheckStateNoCheckBox;
    if (isChecked(item.get()))
        return CheckStateChecked;
    if (flag(item.get(), CheckedAllChildrenKey))
        return CheckStateAllChildrenChecked;
    if (flag(item.get(), CheckedDescendantKey) || flag(item.get(), CheckedAncestorKey))
        return CheckStateMixed;
    return CheckStateUnchecked;
}

bool QNTreeRuntimeAttributesController::showCheckStateByItem(const QNNodeRef &item)
{
    return item && showsCheckBox(item.get());
}

// Computes a label on demand from the format published for the item's root. It collects the path
// from the item up to the top-level item, climbs while each level builds on its parent's label,
// stopping at an ancestor with a hand label, and then builds the label back down from that point.
QString QNTreeRuntimeAttributesController::numberLabelByItem(const QNNodeRef &item)
{
    if (!item)
        return QString();
    if (const QVariant *set = labelSetByHand(item.get()))
        return set->toString();
    // The item and its ancestors up to the top-level one; the root above them.
    // Each parent is held by its own parent, so plain pointers stay valid.
    std::vector<const QNNode *> chain;
    const QNNode *root = item.get();
    for (const QNNode *parent = root->parent().get(); parent; parent = parent->parent().get()) {
        chain.push_back(root);
        root = parent;
    }
    // An item without a parent (the root, or an item in no outline) has no position to number.
    if (chain.empty())
        return QString();
    const std::shared_ptr<const QNNumberLabelFormat> format = numberingOf(root);
    if (!format)
        return QString();
    const std::size_t depth = chain.size(); // chain[i] stands at level depth - 1 - i
    // Up from the item for as long as each label takes in its parent's.
    QString label;
    std::size_t first = 0;
    // Take an item at depth 3 whose format builds on parent labels at levels 2 and 1: first
    // reaches 2, and the label is built from empty over levels 0, 1 and 2. If chain[1], the
    // level-1 ancestor, has a hand label, first stays 0 and only level 2 is added to that label.
    while (first + 1 < depth && format->usesParentNumberLabelAtLevel(depth - 1 - first)) {
        if (const QVariant *set = labelSetByHand(chain[first + 1])) {
            label = set->toString();
            break;
        }
        ++first;
    }
    // i runs from first down to 0, adding each level's part with the node's index among its
    // parent's children; the top-level item's parent is the root.
    for (std::size_t i = first + 1; i-- > 0;) {
        const QNNode *parent = i + 1 < depth ? chain[i + 1] : root;
        format->makeNumberLabelFromParentNumberLabel(label, indexInParent(parent, chain[i]), depth - 1 - i);
    }
    return label;
}

bool QNTreeRuntimeAttributesController::descendantsFlagOf(const QNNode *item)
{
    // Reads only the children: a child counts if it shows a checked box or already holds the
    // Descendant flag. The answer is right only once the children have been settled.
    for (const QNNodeRef &child : item->children()) {
        if (flag(child.get(), CheckedDescendantKey) || (showsCheckBox(child.get()) && isChecked(child.get())))
            return true;
    }
    return false;
}

// A boxed item whose children are a checked box, a boxless leaf and a boxless parent holding
// AllChildren answers yes. When every child is a boxless leaf, nothing is counted, so the answer
// is yes only if the item itself shows no box.
bool QNTreeRuntimeAttributesController::allChildrenFlagOf(const QNNode *item)
{
    if (item->children().empty())
        return false;
    bool counted = false;
    for (const QNNodeRef &childRef : item->children()) {
        const QNNode *child = childRef.get();
        if (showsCheckBox(child)) {
            if (!isChecked(child) && !flag(child, CheckedAllChildrenKey))
                return false;
            counted = true;
        } else if (!child->children().empty()) {
            if (!flag(child, CheckedAllChildrenKey))
                return false;
            counted = true;
        }
        // A leaf without a check box neither spoils nor counts.
    }
    return counted || !showsCheckBox(item);
}

bool QNTreeRuntimeAttributesController::ancestorsFlagOf(const QNNode *item) const
{
    const QNNodeRef parent = item->parent();
    // The root is never shown: even a root that was an item once (a document
    // written from an item opened on its own) checks nothing below it.
    if (!parent || tree()->isRoot(parent))
        return false;
    // Reads the parent's own stored Ancestor flag, so parents must be settled before their
    // children.
    return (showsCheckBox(parent.get()) && isChecked(parent.get())) || flag(parent.get(), CheckedAncestorKey);
}

bool QNTreeRuntimeAttributesController::checkStateOfDescendantsByItem(const QNNodeRef &item) const
{
    return item && descendantsFlagOf(item.get());
}

bool QNTreeRuntimeAttributesController::checkStateOfAllChildrenByItem(const QNNodeRef &item) const
{
    return item && allChildrenFlagOf(item.get());
}

bool QNTreeRuntimeAttributesController::checkStateOfAncestorsByItem(const QNNodeRef &item) const
{
    return item && ancestorsFlagOf(item.get());
}

// Stores and single updates

void QNTreeRuntimeAttributesController::setCheckStateOfDescendantsByItem(bool value, const QNNodeRef &item)
{
    if (item)
        storeFlag(item.get(), CheckedDescendantKey, value);
}

void QNTreeRuntimeAttributesController::setCheckStateOfAllChildrenByItem(bool value, const QNNodeRef &item)
{
    if (item)
        storeFlag(item.get(), CheckedAllChildrenKey, value);
}

void QNTreeRuntimeAttributesController::setCheckStateOfAncestorsByItem(bool value, const QNNodeRef &item)
{
    if (item)
        storeFlag(item.get(), CheckedAncestorKey, value);
}

void QNTreeRuntimeAttributesController::updateCheckStateOfDescendantsByItem(const QNNodeRef &item)
{
    // The update methods recompute one flag from the neighbours' current stored values and store
    // it; they do not touch the neighbours.
    setCheckStateOfDescendantsByItem(checkStateOfDescendantsByItem(item), item);
}

void QNTreeRuntimeAttributesController::updateCheckStateOfAllChildrenByItem(const QNNodeRef &item)
{
    setCheckStateOfAllChildrenByItem(checkStateOfAllChildrenByItem(item), item);
}

void QNTreeRuntimeAttributesController::updateCheckStateOfAncestorsByItem(const QNNodeRef &item)
{
    setCheckStateOfAncestorsByItem(checkStateOfAncestorsByItem(item), item);
}

void QNTreeRuntimeAttributesController::setNumberLabelByItem(const QString &label, const QNNodeRef &item)
{
    if (!item)
        return;
    const QVariant *stored = item->findRuntimeAttribute(NumberLabelKey);
    // A null label removes the hand label. An equal string already stored is left in place, so the
    // attribute is not rewritten.
    if (label.isNull()) {
        if (stored)
            item->setRuntimeAttributeValueForKey(QVariant(), NumberLabelKey);
        return;
    }
    if (stored && stored->typeId() == QMetaType::QString && stored->toString() == label)
        return;
    item->setRuntimeAttributeValueForKey(label, NumberLabelKey);
}

QString QNTreeRuntimeAttributesController::generateNumberLabelByItem(const QNNodeRef &item)
{
    if (!item)
        return QString();
    const QNNodeRef parent = item->parent();
    if (!parent)
        return QString();
    const quint64 level = tree()->levelForItem(item);
    // m_cacheIndexForItem guesses the index from the previous call. Siblings generated in order
    // each find the guess right and skip indexOfChild, and the guess is advanced below for the
    // next sibling.
    if (parent->childAtIndex(m_cacheIndexForItem) != item) {
        const std::int64_t index = parent->indexOfChild(item);
        m_cacheIndexForItem = index < 0 ? 0 : quint64(index);
    }
    // Top-level items build on no parent label.
    const QString parentLabel = tree()->isRoot(parent) ? QString() : numberLabelByItem(parent);
    QString label;
    // With no format set, the label stays a null string.
    if (m_numberLabelFormat)
        label = m_numberLabelFormat->numberLabelWithParentNumberLabelItemIndexItemLevel(parentLabel, m_cacheIndexForItem, level);
    ++m_cacheIndexForItem;
    return label;
}

// Check state rebuilds. Each flag reads only its neighbours' stored values:
// Descendant and AllChildren those of the children, Ancestor that of the
// parent. So any order that does children before parents (or parents before
// children) gives the same values as walking the outline backwards (forwards).

void QNTreeRuntimeAttributesController::buildCheckStateBottomUp(const QNNodeRef &item, bool descendants, bool allChildren)
{
    if (!item)
        return;
    // The root itself holds no flags, so each top-level subtree is built on its own.
    if (tree()->isRoot(item)) {
        // The root holds no flags: its top-level items are the subtrees.
        for (const QNNodeRef &child : QNNodeList(item->children()))
            buildCheckStateBottomUp(child, descendants, allChildren);
        return;
    }
    // Post order gives each node settled children before its own flags are computed from them.
    forEachInPostOrder(item.get(), [&](QNNode *node) {
        if (descendants)
            storeFlag(node, CheckedDescendantKey, descendantsFlagOf(node));
        if (allChildren)
            storeFlag(node, CheckedAllChildrenKey, allChildrenFlagOf(node));
    });
}

void QNTreeRuntimeAttributesController::buildCheckStateOfDescendantsByItem(const QNNodeRef &item)
{
    buildCheckStateBottomUp(item, true, false);
}

void QNTreeRuntimeAttributesController::buildCheckStateOfAllChildrenByItem(const QNNodeRef &item)
{
    buildCheckStateBottomUp(item, false, true);
}

void QNTreeRuntimeAttributesController::buildCheckStateOfAncestorsByItem(const QNNodeRef &item)
{
    if (!item)
        return;
    QNNode *root = tree()->rootNode().get();
    // The item's own flag comes from its parent; the root, which checks nothing, passes down
    // false.
    if (item.get() != root)
        storeFlag(item.get(), CheckedAncestorKey, ancestorsFlagOf(item.get()));
    // Each item passes down whether it shows a checked box or has the flag itself.
    std::vector<std::pair<QNNode *, bool>> stack{
        {item.get(), item.get() != root && ((showsCheckBox(item.get()) && isChecked(item.get())) || flag(item.get(), CheckedAncestorKey))}};
    while (!stack.empty()) {
        const auto [node, checksBelow] = stack.back();
        stack.pop_back();
        for (const QNNodeRef &child : node->children()) {
            QNNode *c = child.get();
            // Each child takes what its parent passes down. Leaves are not pushed, since they pass
            // nothing further.
            storeFlag(c, CheckedAncestorKey, checksBelow);
            if (!c->children().empty())
                stack.emplace_back(c, (showsCheckBox(c) && isChecked(c)) || checksBelow);
        }
    }
}

void QNTreeRuntimeAttributesController::buildRuntimeCheckStateByItem(const QNNodeRef &item)
{
    if (!item)
        return;
    if (tree()->isRoot(item)) {
        buildRuntimeCheckState();
        return;
    }
    // Descendant, AllChildren and Ancestor in one walk: Ancestor on the way
    // down, the other two on the way back up, each item's own values read once.
    struct Frame {
        QNNode *node;
        std::size_t next;
        // Whether the node shows a box and whether its checkStatus is true, each read once on
        // entry.
        bool box, checked;
        bool checksBelow; // shows a checked box, or has the Ancestor flag
        // Running results over the children finished so far: some checked descendant, no child
        // spoiling AllChildren, and at least one child counted.
        bool descendant, allSatisfied, counted;
    };
    // One stack for every call: rebuilding a whole outline calls this once per
    // top-level item, and there may be a million of them.
    thread_local std::vector<Frame> spare;
    // The thread's spare vector is taken for this call and handed back at the end, so its capacity
    // carries over between calls.
    std::vector<Frame> stack = std::move(spare);
    stack.clear();
    const auto enter = [&](QNNode *node, bool ancestor) {
        storeFlag(node, CheckedAncestorKey, ancestor);
        const bool box = showsCheckBox(node), checked = isChecked(node);
        stack.push_back({node, 0, box, checked, (box && checked) || ancestor, false, true, false});
    };
    // The starting item's Ancestor flag comes from its real parent. Below it, each child takes its
    // parent frame's checksBelow.
    enter(item.get(), ancestorsFlagOf(item.get()));
    while (!stack.empty()) {
        Frame &frame = stack.back();
        const QNNodeList &children = frame.node->children();
        if (frame.next < children.size()) {
            QNNode *child = children[frame.next++].get();
            enter(child, frame.checksBelow);
            continue;
        }
        const Frame done = frame;
        stack.pop_back();
        const bool hasChildren = !children.empty();
        // The same rule as allChildrenFlagOf: the node needs children, none of them spoiling, and
        // a counted child unless the node shows no box.
        const bool allChildren = hasChildren && done.allSatisfied && (done.counted || !done.box);
        storeFlag(done.node, CheckedDescendantKey, done.descendant);
        storeFlag(done.node, CheckedAllChildrenKey, allChildren);
        // The starting item has no frame above it, so once its own flags are stored the walk ends.
        if (stack.empty())
            break;
        Frame &parent = stack.back();
        // The finished child feeds its parent by the rules of descendantsFlagOf and
        // allChildrenFlagOf, using the values just computed instead of stored ones.
        parent.descendant = parent.descendant || done.descendant || (done.box && done.checked);
        if (done.box) {
            parent.allSatisfied = parent.allSatisfied && (done.checked || allChildren);
            parent.counted = true;
        } else if (hasChildren) {
            parent.allSatisfied = parent.allSatisfied && allChildren;
            parent.counted = true;
        }
    }
    spare = std::move(stack);
}

void QNTreeRuntimeAttributesController::buildRuntimeCheckState()
{
    // Flags only: the child lists stay as they are, so no copy of the top level.
    const QNNodeList &top = tree()->rootNode()->children();
    for (std::size_t i = 0; i < top.size(); ++i)
        buildRuntimeCheckStateByItem(top[i]);
}

void QNTreeRuntimeAttributesController::buildCheckStateDescendantsAndAllChildrenFromItem(const QNNodeRef &item)
{
    // Climbs from the item to its top-level ancestor, recomputing both bottom-up flags at each
    // step, each after the child on the path. A null item or the root does nothing.
    for (QNNodeRef current = item; current && !tree()->isRoot(current); current = current->parent()) {
        storeFlag(current.get(), CheckedDescendantKey, descendantsFlagOf(current.get()));
        storeFlag(current.get(), CheckedAllChildrenKey, allChildrenFlagOf(current.get()));
    }
}

void QNTreeRuntimeAttributesController::buildRuntimeCheckStateCausedByItem(const QNNodeRef &item)
{
    // Brings flags up to date after a change at the item. First come the boxless leaves under the
    // nearest boxed ancestor A, then the item's own ancestors from the bottom up, then the
    // Ancestor flags of the item and its subtree from the top down.
    if (!item)
        return;

    // A: the nearest ancestor that shows a check box.
    QNNodeRef boxed = item->parent();
    while (boxed && !showsCheckBox(boxed.get()))
        boxed = boxed->parent();

    // Skipped when no ancestor shows a box, or when the nearest one is the root.
    if (boxed && !tree()->isRoot(boxed)) {
        // Every leaf without a check box below A has its ancestors' Descendant
        // and AllChildren flags brought up to date, and its own Ancestor flag.
        // Climbing from each such leaf would redo the shared ancestors once per
        // leaf (quadratic under a long list of boxless items); recomputing each
        // of those ancestors once, children first, leaves the same values.
        struct Frame {
            QNNode *node;
            std::size_t next;
            bool leadsToBoxlessLeaf;
        };
        std::vector<Frame> stack{{boxed.get(), 0, false}};
        bool any = false;
        while (!stack.empty()) {
            Frame &frame = stack.back();
            if (frame.next < frame.node->children().size()) {
                QNNode *child = frame.node->children()[frame.next++].get();
                stack.push_back({child, 0, false});
                continue;
            }
            const Frame done = frame;
            stack.pop_back();
            bool marked = done.leadsToBoxlessLeaf;
            // A boxless leaf below A takes its Ancestor flag afresh and marks the path above it
            // for recomputing.
            if (done.node != boxed.get() && done.node->children().empty() && !showsCheckBox(done.node)) {
                storeFlag(done.node, CheckedAncestorKey, ancestorsFlagOf(done.node));
                marked = true;
            }
            // A subtree with no such leaf keeps its stored flags.
            if (!marked)
                continue;
            any = true;
            storeFlag(done.node, CheckedDescendantKey, descendantsFlagOf(done.node));
            storeFlag(done.node, CheckedAllChildrenKey, allChildrenFlagOf(done.node));
            if (!stack.empty())
                stack.back().leadsToBoxlessLeaf = true;
        }
        // When anything under A was recomputed, A's own ancestors are brought up to date too.
        if (any)
            buildCheckStateDescendantsAndAllChildrenFromItem(boxed->parent());
    }

    buildCheckStateDescendantsAndAllChildrenFromItem(item);
    buildCheckStateOfAncestorsByItem(item);
}

// Number label rebuilds: labels are made when read, so a rebuild only settles
// the format they read with and takes out the labels set by hand.

void QNTreeRuntimeAttributesController::buildRuntimeNumberLabelByItem(const QNNodeRef &item)
{
    // Publishes the current format, drops hand labels in the item's subtree and advances the
    // cached index, so siblings rebuilt in order find their index without a search.
    if (!item || tree()->isRoot(item))
        return;
    const QNNodeRef parent = item->parent();
    if (!parent)
        return; // in no outline: there is no position to number
    if (parent->childAtIndex(m_cacheIndexForItem) != item)
        m_cacheIndexForItem = indexInParent(parent.get(), item.get());
    publishNumbering();
    dropLabelsSetByHand(item.get());
    ++m_cacheIndexForItem;
}

void QNTreeRuntimeAttributesController::buildRuntimeNumberLabelFromItem(const QNNodeRef &item)
{
    if (!item || tree()->isRoot(item))
        return;
    QNNodeRef parent = item->parent();
    std::int64_t start = 0;
    if (parent) {
        start = parent->indexOfChild(item);
        // An item not found among its parent's children is treated as the first.
        if (start < 0)
            start = 0;
    } else {
        // Removed from the outline: its place is unknown, so the whole top level.
        parent = tree()->rootNode();
    }
    publishNumbering();
    // Hand labels go from the item and every later sibling, whose positions may have shifted;
    // earlier siblings keep theirs. The cached index is left past the last sibling.
    const QNNodeList &siblings = parent->children();
    for (std::size_t i = std::size_t(start); i < siblings.size(); ++i)
        dropLabelsSetByHand(siblings[i].get());
    m_cacheIndexForItem = siblings.size();
}

void QNTreeRuntimeAttributesController::buildRuntimeNumberLabel()
{
    // The whole outline: publish the format and clear every hand label.
    publishNumbering();
    for (const QNNodeRef &item : tree()->rootNode()->children())
        dropLabelsSetByHand(item.get());
}

void QNTreeRuntimeAttributesController::filterItemsArrayToBuildRuntimeNumberLabel(QNNodeList &items) const
{
    QNTree::removeDescendantsFromItems(items);

    // One entry per parent, the first among its siblings, parents in the
    // order they are first met.
    struct Group {
        QNNodeRef parent;
        QNNodeList entries;
    };
    std::vector<Group> groups;
    std::unordered_map<const QNNode *, std::size_t> groupOfParent;
    for (const QNNodeRef &entry : items) {
        if (!entry)
            continue;
        QNNodeRef parent = entry->parent();
        const auto [it, added] = groupOfParent.emplace(parent.get(), groups.size());
        if (added)
            groups.push_back({std::move(parent), {}});
        groups[it->second].entries.push_back(entry);
    }

    QNNodeList kept;
    kept.reserve(groups.size());
    for (const Group &group : groups) {
        // A single entry, or entries with no parent, keep the first one as listed.
        if (group.entries.size() == 1 || !group.parent) {
            kept.push_back(group.entries.front());
            continue;
        }
        // One pass over the siblings finds the first listed one, however long
        // the list and in whatever order it came.
        const QSet<const QNNode *> listed = [&] {
            QSet<const QNNode *> s;
            s.reserve(qsizetype(group.entries.size()));
            for (const QNNodeRef &e : group.entries)
                s.insert(e.get());
            return s;
        }();
        QNNodeRef first;
        // With entries c3 and c1 of parent p listed in that order, the scan of p's children meets
        // c1 first, so c1 is kept.
        for (const QNNodeRef &sibling : group.parent->children()) {
            if (listed.contains(sibling.get())) {
                first = sibling;
                break;
            }
        }
        // If no listed entry is found among the parent's children, the first listed one stays.
        kept.push_back(first ? first : group.entries.front());
    }
    items = std::move(kept);
}

void QNTreeRuntimeAttributesController::parentsArrayNextSiblingsArrayWithItems(QNNodeList &parents, QNNodeList &nextSiblings,
                                                                               const QNNodeList &items) const
{
    // Both lists drop duplicates and keep first-met order. The next siblings are then cut to one
    // per parent, the first among its siblings.
    parents.clear();
    nextSiblings.clear();
    QSet<const QNNode *> seenParents, seenSiblings;
    seenSiblings.reserve(qsizetype(items.size()));
    for (const QNNodeRef &item : items) {
        if (!item)
            continue;
        if (QNNodeRef parent = item->parent(); parent && !seenParents.contains(parent.get())) {
            seenParents.insert(parent.get());
            parents.push_back(parent);
        }
        if (QNNodeRef next = tree()->nextSiblingByItem(item); next && !seenSiblings.contains(next.get())) {
            seenSiblings.insert(next.get());
            nextSiblings.push_back(next);
        }
    }
    filterItemsArrayToBuildRuntimeNumberLabel(nextSiblings);
}

// Edits. Labels follow the outline by themselves; only check states are
// recomputed.

QNNodeRef QNTreeRuntimeAttributesController::addItemWithSelected(const QNNodeRef &item)
{
    QNNodeRef made = QNTreeController::addItemWithSelected(item);
    // A new item shows an unchecked box by default, which can clear its parent's AllChildren flag,
    // so the state around it is recomputed.
    if (made)
        buildRuntimeCheckStateCausedByItem(made);
    return made;
}

QNNodeRef QNTreeRuntimeAttributesController::insertSiblingWithSelected(const QNNodeRef &item)
{
    QNNodeRef made = QNTreeController::insertSiblingWithSelected(item);
    if (made)
        buildRuntimeCheckStateCausedByItem(made);
    return made;
}

QNNodeRef QNTreeRuntimeAttributesController::insertChildToItemAtIndex(const QNNodeRef &item, std::uint64_t index)
{
    QNNodeRef made = QNTreeController::insertChildToItemAtIndex(item, index);
    if (made)
        buildRuntimeCheckStateCausedByItem(made);
    return made;
}

bool QNTreeRuntimeAttributesController::deleteItem(const QNNodeRef &item)
{
    // The parent is taken before the delete, so the path the item left can still be recomputed
    // afterwards.
    const QNNodeRef parent = item ? item->parent() : nullptr;
    const bool deleted = QNTreeController::deleteItem(item);
    if (deleted)
        buildCheckStateDescendantsAndAllChildrenFromItem(parent);
    return deleted;
}

void QNTreeRuntimeAttributesController::deleteItems(const QNNodeList &items)
{
    // Distinct parents are collected before deleting; afterwards each of their paths is
    // recomputed.
    QNNodeList parents;
    QSet<const QNNode *> seen;
    for (const QNNodeRef &item : items) {
        if (QNNodeRef parent = item ? item->parent() : nullptr; parent && !seen.contains(parent.get())) {
            seen.insert(parent.get());
            parents.push_back(std::move(parent));
        }
    }
    QNTreeController::deleteItems(items);
    for (const QNNodeRef &parent : parents)
        buildCheckStateDescendantsAndAllChildrenFromItem(parent);
}

void QNTreeRuntimeAttributesController::deleteChildrenOfParentsAtIndexes(const QNNodeList &parents,
                                                                         const std::vector<QNIndexSet> &indexes)
{
    QNTreeController::deleteChildrenOfParentsAtIndexes(parents, indexes);
    for (const QNNodeRef &parent : parents)
        buildCheckStateDescendantsAndAllChildrenFromItem(parent);
}

bool QNTreeRuntimeAttributesController::makeItemChild(const QNNodeRef &item)
{
    const bool indented = QNTreeController::makeItemChild(item);
    if (indented) {
        // The new parent's path is settled first, then the item's flags under its new ancestors.
        buildCheckStateDescendantsAndAllChildrenFromItem(item->parent());
        buildRuntimeCheckStateCausedByItem(item);
    }
    return indented;
}

bool QNTreeRuntimeAttributesController::makeItemParent(const QNNodeRef &item)
{
    const QNNodeRef parent = item ? item->parent() : nullptr;
    const bool outdented = QNTreeController::makeItemParent(item);
    if (outdented) {
        // The former parent lost a child, so its surroundings are rebuilt as well as the item's
        // new place.
        buildRuntimeCheckStateCausedByItem(parent);
        buildRuntimeCheckStateCausedByItem(item);
    }
    return outdented;
}

void QNTreeRuntimeAttributesController::buildRuntimeCheckStateOfInsertedItems(const QNNodeList &items)
{
    // Each inserted subtree is rebuilt whole, since its flags came from elsewhere; then the
    // surroundings of the first item are recomputed.
    for (const QNNodeRef &item : items)
        buildRuntimeCheckStateByItem(item);
    if (!items.empty())
        buildRuntimeCheckStateCausedByItem(items.front());
}

void QNTreeRuntimeAttributesController::insertItemSelected(const QNNodeRef &item, const QNNodeRef &selected)
{
    QNTreeController::insertItemSelected(item, selected);
    // Rebuilds only when the item actually landed under a parent.
    if (item && item->parent())
        buildRuntimeCheckStateOfInsertedItems({item});
}

bool QNTreeRuntimeAttributesController::insertItemsSelected(const QNNodeList &items, const QNNodeRef &selected)
{
    if (items.empty())
        return false;
    const bool inserted = QNTreeController::insertItemsSelected(items, selected);
    if (inserted)
        buildRuntimeCheckStateOfInsertedItems(items);
    return inserted;
}

void QNTreeRuntimeAttributesController::addChildToItem(const QNNodeRef &node, const QNNodeRef &item)
{
    QNTreeController::addChildToItem(node, item);
    if (node && node->parent())
        buildRuntimeCheckStateOfInsertedItems({node});
}

void QNTreeRuntimeAttributesController::addChildrenToItem(const QNNodeList &items, const QNNodeRef &item)
{
    if (items.empty())
        return;
    const QNNodeRef target = item ? item : tree()->rootNode();
    // The block goes after the children that stay where they are.
    std::uint64_t staying = target->countChildren();
    for (const QNNodeRef &node : items) {
        if (node && node->parent() == target && staying > 0)
            --staying;
    }
    QNIndexSet indexes;
    indexes.addIndexesInRange(platform::Range(std::int64_t(staying), std::int64_t(items.size())));
    QNTreeController::insertItemsToParentAtIndexes(items, target, indexes);
    buildRuntimeCheckStateOfInsertedItems(items);
}

bool QNTreeRuntimeAttributesController::setObjectValueForKeyByItem(const QVariant &value, const QString &key,
                                                                   const QNNodeRef &item)
{
    const bool stored = QNTreeController::setObjectValueForKeyByItem(value, key, item);
    // Only the two check keys change derived state; other values leave it as it is.
    if (stored && (key == checkStatusKey() || key == showCheckStateKey()))
        buildRuntimeCheckStateCausedByItem(item);
    return stored;
}

void QNTreeRuntimeAttributesController::moveItemToParentAtIndex(const QNNodeRef &item, const QNNodeRef &parent,
                                                                std::int64_t index)
{
    const QNNodeRef formerParent = item ? item->parent() : nullptr;
    QNTreeController::moveItemToParentAtIndex(item, parent, index);
    if (!item)
        return;
    // The former parent lost a child; the new place is then settled from the item.
    buildCheckStateDescendantsAndAllChildrenFromItem(formerParent);
    buildRuntimeCheckStateCausedByItem(item);
}

void QNTreeRuntimeAttributesController::insertItemToParentAtIndex(const QNNodeRef &item, const QNNodeRef &parent,
                                                                  std::int64_t index)
{
    QNTreeController::insertItemToParentAtIndex(item, parent, index);
    if (!item)
        return;
    // The inserted subtree carries flags from wherever it was, so it is rebuilt whole and then its
    // surroundings.
    buildRuntimeCheckStateByItem(item);
    buildRuntimeCheckStateCausedByItem(item);
}

void QNTreeRuntimeAttributesController::insertItemsToParentAtIndexes(const QNNodeList &items, const QNNodeRef &parent,
                                                                     const QNIndexSet &indexes)
{
    QNTreeController::insertItemsToParentAtIndexes(items, parent, indexes);
    // No parent means the top level. Rebuilding the whole target covers every inserted item at
    // once; for the root this rebuilds the whole outline.
    const QNNodeRef target = parent ? parent : tree()->rootNode();
    buildRuntimeCheckStateByItem(target);
    buildRuntimeCheckStateCausedByItem(target);
}

// Reading labels in display order

QNNumberLabelReader::QNNumberLabelReader() = default;

QNNumberLabelReader::~QNNumberLabelReader() = default;

QString QNNumberLabelReader::numberLabelByItem(const QNNodeRef &item)
{
    // Reads labels quickly when items come in display order. m_levels holds the path of the last
    // item read, and each level remembers how it changed m_label, so the next item undoes only the
    // levels it leaves and adds its own.
    if (!item)
        return QString();
    const QNNode *node = item.get();
    const QNNode *parent = node->parent().get();
    if (!parent) {
        // The root, or an item in no outline: only a label set by hand.
        const QVariant *set = labelSetByHand(node);
        return set ? set->toString() : QString();
    }
    // A top-level item of the known root: the whole path is undone and one level entered.
    if (parent == m_root.get()) {
        while (!m_levels.empty())
            leave();
        enter(node, parent);
        return m_label;
    }
    // Otherwise the path unwinds to the item's parent. If the parent is not on the path, as on a
    // first read or a jump, startAt rebuilds the path from the root.
    while (!m_levels.empty() && m_levels.back().node != parent)
        leave();
    if (m_levels.empty())
        startAt(node);
    else
        enter(node, parent);
    return m_label;
}

void QNNumberLabelReader::startAt(const QNNode *node)
{
    // Collects the ancestors, takes the root and its published format, and enters each level from
    // the top-level item down to the node.
    std::vector<const QNNode *> chain{node};
    for (const QNNode *parent = node->parent().get(); parent; parent = parent->parent().get())
        chain.push_back(parent);
    const QNNode *root = chain.back();
    chain.pop_back();
    m_levels.clear();
    m_label = QString();
    m_root = root->weak_from_this().lock();
    m_format = numberingOf(root);
    for (std::size_t i = chain.size(); i-- > 0;)
        enter(chain[i], i + 1 < chain.size() ? chain[i + 1] : root);
}

void QNNumberLabelReader::enter(const QNNode *node, const QNNode *parent)
{
    Level level{node, -1, 0, QString()};
    const QVariant *set = labelSetByHand(node);
    const quint64 depth = m_levels.size();
    // A hand label, or no published format, replaces the label outright and sets the old one aside
    // for leave.
    if (set || !m_format) {
        level.replaced = std::move(m_label);
        m_label = set ? set->toString() : QString();
    } else if (m_label.isEmpty() || !m_format->usesParentNumberLabelAtLevel(depth)) {
        // Made afresh: the parent's label waits aside, untouched, for the way back up.
        QString label = m_label;
        m_format->makeNumberLabelFromParentNumberLabel(label, indexInParent(parent, node), depth);
        level.replaced = std::exchange(m_label, std::move(label));
    } else {
        const qsizetype before = m_label.size();
        // The part is inserted in place; the answer is kept as its position and the change in
        // length as its size, so leave can cut it back out.
        level.at = m_format->makeNumberLabelFromParentNumberLabel(m_label, indexInParent(parent, node), depth);
        level.inserted = m_label.size() - before;
    }
    m_levels.push_back(std::move(level));
}

void QNNumberLabelReader::leave()
{
    // Undoes the last level, either by cutting its inserted part out or by putting back the label
    // it set aside.
    Level &level = m_levels.back();
    if (level.at >= 0)
        m_label.remove(level.at, level.inserted);
    else
        m_label = std::move(level.replaced);
    m_levels.pop_back();
}
