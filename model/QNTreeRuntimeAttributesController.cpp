#include "model/QNTreeRuntimeAttributesController.h"

#include <QSet>

#include <unordered_map>
#include <unordered_set>
#include <vector>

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

bool showsCheckBox(const QNNode *item)
{
    const QVariant *value = item->findData(showCheckStateKey());
    return !value || value->toBool();
}

// Visits the item's descendants and then the item, children before parents.
template <typename Visit>
void forEachInPostOrder(QNNode *item, Visit visit)
{
    std::vector<std::pair<QNNode *, std::size_t>> stack{{item, 0}};
    while (!stack.empty()) {
        auto &[node, next] = stack.back();
        if (next < node->children().size()) {
            QNNode *child = node->children()[next++].get();
            stack.emplace_back(child, 0);
            continue;
        }
        QNNode *done = node;
        stack.pop_back();
        visit(done);
    }
}

} // namespace

QNTreeRuntimeAttributesController::QNTreeRuntimeAttributesController() = default;

QNTreeRuntimeAttributesController::QNTreeRuntimeAttributesController(const QNNodeRef &rootItem)
    : QNTreeController(rootItem)
{
}

QNTreeRuntimeAttributesController::~QNTreeRuntimeAttributesController() = default;

void QNTreeRuntimeAttributesController::setNumberLabelFormat(const std::shared_ptr<QNNumberLabelFormat> &format)
{
    m_numberLabelFormat = format ? format->copy() : nullptr;
}

// Stored values

bool QNTreeRuntimeAttributesController::isChecked(const QNNode *item)
{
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
    if (stored && stored->typeId() == QMetaType::Bool && stored->toBool())
        return;
    item->setRuntimeAttributeValueForKey(true, key);
}

// Queries

int QNTreeRuntimeAttributesController::runtimeCheckStateByItem(const QNNodeRef &item) const
{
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

QString QNTreeRuntimeAttributesController::numberLabelByItem(const QNNodeRef &item)
{
    if (!item)
        return QString();
    const QVariant *label = item->findRuntimeAttribute(NumberLabelKey);
    return label ? label->toString() : QString();
}

bool QNTreeRuntimeAttributesController::descendantsFlagOf(const QNNode *item)
{
    for (const QNNodeRef &child : item->children()) {
        if (flag(child.get(), CheckedDescendantKey) || (showsCheckBox(child.get()) && isChecked(child.get())))
            return true;
    }
    return false;
}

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
    if (parent->childAtIndex(m_cacheIndexForItem) != item) {
        const std::int64_t index = parent->indexOfChild(item);
        m_cacheIndexForItem = index < 0 ? 0 : quint64(index);
    }
    const QString parentLabel = tree()->isRoot(parent) ? QString() : numberLabelByItem(parent);
    QString label;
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
    if (tree()->isRoot(item)) {
        // The root holds no flags: its top-level items are the subtrees.
        for (const QNNodeRef &child : QNNodeList(item->children()))
            buildCheckStateBottomUp(child, descendants, allChildren);
        return;
    }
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
        bool box, checked;
        bool checksBelow; // shows a checked box, or has the Ancestor flag
        bool descendant, allSatisfied, counted;
    };
    std::vector<Frame> stack;
    const auto enter = [&](QNNode *node, bool ancestor) {
        storeFlag(node, CheckedAncestorKey, ancestor);
        const bool box = showsCheckBox(node), checked = isChecked(node);
        stack.push_back({node, 0, box, checked, (box && checked) || ancestor, false, true, false});
    };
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
        const bool allChildren = hasChildren && done.allSatisfied && (done.counted || !done.box);
        storeFlag(done.node, CheckedDescendantKey, done.descendant);
        storeFlag(done.node, CheckedAllChildrenKey, allChildren);
        if (stack.empty())
            break;
        Frame &parent = stack.back();
        parent.descendant = parent.descendant || done.descendant || (done.box && done.checked);
        if (done.box) {
            parent.allSatisfied = parent.allSatisfied && (done.checked || allChildren);
            parent.counted = true;
        } else if (hasChildren) {
            parent.allSatisfied = parent.allSatisfied && allChildren;
            parent.counted = true;
        }
    }
}

void QNTreeRuntimeAttributesController::buildRuntimeCheckState()
{
    for (const QNNodeRef &item : QNNodeList(tree()->rootNode()->children()))
        buildRuntimeCheckStateByItem(item);
}

void QNTreeRuntimeAttributesController::buildCheckStateDescendantsAndAllChildrenFromItem(const QNNodeRef &item)
{
    for (QNNodeRef current = item; current && !tree()->isRoot(current); current = current->parent()) {
        storeFlag(current.get(), CheckedDescendantKey, descendantsFlagOf(current.get()));
        storeFlag(current.get(), CheckedAllChildrenKey, allChildrenFlagOf(current.get()));
    }
}

void QNTreeRuntimeAttributesController::buildRuntimeCheckStateCausedByItem(const QNNodeRef &item)
{
    if (!item)
        return;

    // A: the nearest ancestor that shows a check box.
    QNNodeRef boxed = item->parent();
    while (boxed && !showsCheckBox(boxed.get()))
        boxed = boxed->parent();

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
            if (done.node != boxed.get() && done.node->children().empty() && !showsCheckBox(done.node)) {
                storeFlag(done.node, CheckedAncestorKey, ancestorsFlagOf(done.node));
                marked = true;
            }
            if (!marked)
                continue;
            any = true;
            storeFlag(done.node, CheckedDescendantKey, descendantsFlagOf(done.node));
            storeFlag(done.node, CheckedAllChildrenKey, allChildrenFlagOf(done.node));
            if (!stack.empty())
                stack.back().leadsToBoxlessLeaf = true;
        }
        if (any)
            buildCheckStateDescendantsAndAllChildrenFromItem(boxed->parent());
    }

    buildCheckStateDescendantsAndAllChildrenFromItem(item);
    buildCheckStateOfAncestorsByItem(item);
}

// Number label rebuilds

void QNTreeRuntimeAttributesController::buildNumberLabelsOfSubtree(const QNNodeRef &item, const QString &parentLabel,
                                                                   quint64 index, quint64 level)
{
    const QNNumberLabelFormat *format = m_numberLabelFormat.get();
    const auto labelOf = [&](QNNode *node, const QString &parent, quint64 i, quint64 lv) {
        QString label = format ? format->numberLabelWithParentNumberLabelItemIndexItemLevel(parent, i, lv) : QString();
        const QVariant *stored = node->findRuntimeAttribute(NumberLabelKey);
        if (label.isNull()) {
            if (stored)
                node->setRuntimeAttributeValueForKey(QVariant(), NumberLabelKey);
        } else if (!stored || stored->typeId() != QMetaType::QString
                   || *static_cast<const QString *>(stored->constData()) != label) {
            node->setRuntimeAttributeValueForKey(label, NumberLabelKey);
        }
        return label;
    };

    struct Frame {
        QNNode *node;
        QString label;
        quint64 level;
        std::size_t next;
    };
    std::vector<Frame> stack;
    stack.push_back({item.get(), labelOf(item.get(), parentLabel, index, level), level, 0});
    while (!stack.empty()) {
        Frame &frame = stack.back();
        const QNNodeList &children = frame.node->children();
        if (frame.next >= children.size()) {
            stack.pop_back();
            continue;
        }
        const std::size_t i = frame.next++;
        QNNode *child = children[i].get();
        const quint64 childLevel = frame.level + 1;
        QString childLabel = labelOf(child, frame.label, i, childLevel);
        stack.push_back({child, std::move(childLabel), childLevel, 0});
    }
    m_cacheIndexForItem = index + 1;
}

void QNTreeRuntimeAttributesController::buildRuntimeNumberLabelByItem(const QNNodeRef &item)
{
    if (!item || tree()->isRoot(item))
        return;
    const QNNodeRef parent = item->parent();
    if (!parent)
        return; // in no outline: there is no position to number
    if (parent->childAtIndex(m_cacheIndexForItem) != item) {
        const std::int64_t index = parent->indexOfChild(item);
        m_cacheIndexForItem = index < 0 ? 0 : quint64(index);
    }
    const QString parentLabel = tree()->isRoot(parent) ? QString() : numberLabelByItem(parent);
    buildNumberLabelsOfSubtree(item, parentLabel, m_cacheIndexForItem, tree()->levelForItem(item));
}

void QNTreeRuntimeAttributesController::buildRuntimeNumberLabelFromItem(const QNNodeRef &item)
{
    if (!item || tree()->isRoot(item))
        return;
    QNNodeRef parent = item->parent();
    std::int64_t start = 0;
    if (parent) {
        start = parent->indexOfChild(item);
        if (start < 0)
            start = 0;
    } else {
        // Removed from the outline: its place is unknown, so the whole top level.
        parent = tree()->rootNode();
    }
    const QNNodeList &siblings = parent->children();
    if (quint64(start) >= siblings.size())
        return;
    const QString parentLabel = tree()->isRoot(parent) ? QString() : numberLabelByItem(parent);
    const quint64 level = tree()->levelForItem(siblings[start]);
    for (std::size_t i = std::size_t(start); i < siblings.size(); ++i)
        buildNumberLabelsOfSubtree(siblings[i], parentLabel, i, level);
}

void QNTreeRuntimeAttributesController::buildRuntimeNumberLabel()
{
    const QNNodeList &items = tree()->rootNode()->children();
    for (std::size_t i = 0; i < items.size(); ++i)
        buildNumberLabelsOfSubtree(items[i], QString(), i, 0);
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
        for (const QNNodeRef &sibling : group.parent->children()) {
            if (listed.contains(sibling.get())) {
                first = sibling;
                break;
            }
        }
        kept.push_back(first ? first : group.entries.front());
    }
    items = std::move(kept);
}

void QNTreeRuntimeAttributesController::parentsArrayNextSiblingsArrayWithItems(QNNodeList &parents, QNNodeList &nextSiblings,
                                                                               const QNNodeList &items) const
{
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

// Edits

QNNodeRef QNTreeRuntimeAttributesController::addItemWithSelected(const QNNodeRef &item)
{
    QNNodeRef made = QNTreeController::addItemWithSelected(item);
    if (made) {
        buildRuntimeCheckStateCausedByItem(made);
        buildRuntimeNumberLabelFromItem(made);
    }
    return made;
}

QNNodeRef QNTreeRuntimeAttributesController::insertSiblingWithSelected(const QNNodeRef &item)
{
    QNNodeRef made = QNTreeController::insertSiblingWithSelected(item);
    if (made) {
        buildRuntimeCheckStateCausedByItem(made);
        buildRuntimeNumberLabelFromItem(made);
    }
    return made;
}

QNNodeRef QNTreeRuntimeAttributesController::insertChildToItemAtIndex(const QNNodeRef &item, std::uint64_t index)
{
    QNNodeRef made = QNTreeController::insertChildToItemAtIndex(item, index);
    if (made) {
        buildRuntimeCheckStateCausedByItem(made);
        buildRuntimeNumberLabelFromItem(made);
    }
    return made;
}

bool QNTreeRuntimeAttributesController::deleteItem(const QNNodeRef &item)
{
    const QNNodeRef parent = item ? item->parent() : nullptr;
    const QNNodeRef next = item ? tree()->nextSiblingByItem(item) : nullptr;
    const bool deleted = QNTreeController::deleteItem(item);
    if (deleted) {
        buildCheckStateDescendantsAndAllChildrenFromItem(parent);
        buildRuntimeNumberLabelFromItem(next);
    }
    return deleted;
}

void QNTreeRuntimeAttributesController::deleteItems(const QNNodeList &items)
{
    QNNodeList parents, nextSiblings;
    parentsArrayNextSiblingsArrayWithItems(parents, nextSiblings, items);
    QNTreeController::deleteItems(items);
    for (const QNNodeRef &parent : parents)
        buildCheckStateDescendantsAndAllChildrenFromItem(parent);
    for (const QNNodeRef &next : nextSiblings)
        buildRuntimeNumberLabelFromItem(next);
}

bool QNTreeRuntimeAttributesController::makeItemChild(const QNNodeRef &item)
{
    const bool indented = QNTreeController::makeItemChild(item);
    if (indented) {
        const QNNodeRef parent = item->parent();
        buildCheckStateDescendantsAndAllChildrenFromItem(parent);
        buildRuntimeCheckStateCausedByItem(item);
        buildRuntimeNumberLabelFromItem(parent);
    }
    return indented;
}

bool QNTreeRuntimeAttributesController::makeItemParent(const QNNodeRef &item)
{
    const QNNodeRef parent = item ? item->parent() : nullptr;
    const QNNodeRef next = item ? tree()->nextSiblingByItem(item) : nullptr;
    const bool outdented = QNTreeController::makeItemParent(item);
    if (outdented) {
        buildRuntimeCheckStateCausedByItem(parent);
        buildRuntimeCheckStateCausedByItem(item);
        buildRuntimeNumberLabelFromItem(item);
        buildRuntimeNumberLabelFromItem(next);
    }
    return outdented;
}

void QNTreeRuntimeAttributesController::insertItemSelected(const QNNodeRef &item, const QNNodeRef &selected)
{
    QNTreeController::insertItemSelected(item, selected);
    if (item && item->parent()) {
        buildRuntimeCheckStateByItem(item);
        buildRuntimeCheckStateCausedByItem(item);
        buildRuntimeNumberLabelFromItem(item);
    }
}

bool QNTreeRuntimeAttributesController::insertItemsSelected(const QNNodeList &items, const QNNodeRef &selected)
{
    if (items.empty())
        return false;
    const bool inserted = QNTreeController::insertItemsSelected(items, selected);
    if (inserted) {
        for (const QNNodeRef &item : items)
            buildRuntimeCheckStateByItem(item);
        buildRuntimeCheckStateCausedByItem(items.front());
        buildRuntimeNumberLabelFromItem(items.front());
    }
    return inserted;
}

void QNTreeRuntimeAttributesController::addChildToItem(const QNNodeRef &node, const QNNodeRef &item)
{
    QNTreeController::addChildToItem(node, item);
    if (node && node->parent()) {
        buildRuntimeCheckStateByItem(node);
        buildRuntimeCheckStateCausedByItem(node);
        buildRuntimeNumberLabelFromItem(node);
    }
}

bool QNTreeRuntimeAttributesController::setObjectValueForKeyByItem(const QVariant &value, const QString &key,
                                                                   const QNNodeRef &item)
{
    const bool stored = QNTreeController::setObjectValueForKeyByItem(value, key, item);
    if (stored && (key == checkStatusKey() || key == showCheckStateKey()))
        buildRuntimeCheckStateCausedByItem(item);
    return stored;
}

void QNTreeRuntimeAttributesController::moveItemToParentAtIndex(const QNNodeRef &item, const QNNodeRef &parent,
                                                                std::int64_t index)
{
    const QNNodeRef formerParent = item ? item->parent() : nullptr;
    const QNNodeRef formerNext = item ? tree()->nextSiblingByItem(item) : nullptr;
    QNTreeController::moveItemToParentAtIndex(item, parent, index);
    if (!item)
        return;
    buildCheckStateDescendantsAndAllChildrenFromItem(formerParent);
    buildRuntimeCheckStateCausedByItem(item);
    buildRuntimeNumberLabelFromItem(formerNext);
    buildRuntimeNumberLabelFromItem(item);
}

void QNTreeRuntimeAttributesController::insertItemToParentAtIndex(const QNNodeRef &item, const QNNodeRef &parent,
                                                                  std::int64_t index)
{
    QNTreeController::insertItemToParentAtIndex(item, parent, index);
    if (!item)
        return;
    buildRuntimeCheckStateByItem(item);
    buildRuntimeCheckStateCausedByItem(item);
    buildRuntimeNumberLabelFromItem(item);
}

void QNTreeRuntimeAttributesController::insertItemsToParentAtIndexes(const QNNodeList &items, const QNNodeRef &parent,
                                                                     const QNIndexSet &indexes)
{
    QNTreeController::insertItemsToParentAtIndexes(items, parent, indexes);
    const QNNodeRef target = parent ? parent : tree()->rootNode();
    buildRuntimeCheckStateByItem(target);
    buildRuntimeCheckStateCausedByItem(target);
    QNNodeList starts = items;
    filterItemsArrayToBuildRuntimeNumberLabel(starts);
    for (const QNNodeRef &start : starts)
        buildRuntimeNumberLabelFromItem(start);
}
