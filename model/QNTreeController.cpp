/*
 * QNTreeController holds its outline's QNTree through a shared pointer and passes each edit, walk
 * and value call on to it, adding a few rules of its own. It places new or moved items relative to
 * a selected item, leaves the root's expansion flags alone, and archives the tree under the key
 * "tree". Decoding replaces the held tree only once a tree has actually been read.
 */
#include "model/QNTreeController.h"

#include "model/QNExceptionController.h"

// An empty root reference makes the tree create a fresh root item of its own.
QNTreeController::QNTreeController() : QNTreeController(QNNodeRef()) {}

QNTreeController::QNTreeController(const QNNodeRef &rootItem) : m_tree(std::make_shared<QNTree>(rootItem)) {}

QNTreeController::~QNTreeController() = default;

QNNodeRef QNTreeController::addItemWithSelected(const QNNodeRef &item)
{
    // With a selection the new item follows it as a sibling, which gives none for the root;
    // without one it is appended at the top level.
    if (item)
        return m_tree->addSiblingToItem(item);
    return m_tree->addItem();
}

QNNodeRef QNTreeController::insertSiblingWithSelected(const QNNodeRef &item) { return m_tree->insertSiblingToItem(item); }

bool QNTreeController::deleteItem(const QNNodeRef &item) { return m_tree->deleteItem(item); }

void QNTreeController::deleteItems(const QNNodeList &items) { m_tree->deleteItems(items); }

void QNTreeController::deleteChildrenOfParentsAtIndexes(const QNNodeList &parents,
                                                        const std::vector<QNIndexSet> &indexes)
{
    m_tree->deleteChildrenOfParentsAtIndexes(parents, indexes);
}

bool QNTreeController::makeItemChild(const QNNodeRef &item) { return m_tree->makeItemChild(item); }

bool QNTreeController::makeItemParent(const QNNodeRef &item) { return m_tree->makeItemParent(item); }

void QNTreeController::setExpandedByItem(bool expanded, const QNNodeRef &item)
{
    // The invisible root keeps its flags; every other item, and none, goes on to the tree.
    if (m_tree->isRoot(item))
        return;
    m_tree->setExpandedByItem(expanded, item);
}

void QNTreeController::setExpandWithOutlineStyleByItem(bool outlineStyle, const QNNodeRef &item)
{
    if (m_tree->isRoot(item))
        return;
    m_tree->setExpandWithOutlineStyleByItem(outlineStyle, item);
}

bool QNTreeController::insertItemsSelected(const QNNodeList &items, const QNNodeRef &selected)
{
    // The items take the selected item's place under its parent, pushing it after them: selected
    // at index 2 of P puts the block at 2. With no selection, or a selected item without a parent,
    // the parent is none, the index is 0, and the block opens the top level.
    const QNNodeRef parent = selected ? selected->parent() : nullptr;
    // The index is taken before the items are detached.
    const std::int64_t index = QNTree::indexForItemWithParent(selected, parent);
    // A parent that does not list the selected item gives -1, and nothing is placed.
    if (index < 0)
        return false;
    m_tree->insertChildrenToItemAtIndex(items, parent, static_cast<std::uint64_t>(index));
    return true;
}

void QNTreeController::insertItemSelected(const QNNodeRef &item, const QNNodeRef &selected)
{
    if (!item)
        return;
    // A single item is placed as a one-entry block, so the empty-entry and subtree checks still
    // apply.
    QNTreeController::insertItemsSelected({item}, selected);
}

QNNodeRef QNTreeController::insertChildToItemAtIndex(const QNNodeRef &item, std::uint64_t index)
{
    // None answers none without reaching the tree.
    if (!item)
        return nullptr;
    return m_tree->insertChildToItemAtIndex(item, index);
}

void QNTreeController::addChildToItem(const QNNodeRef &node, const QNNodeRef &item) { m_tree->addChildToItem(node, item); }

QVariant QNTreeController::objectValueForKeyByItem(const QString &key, const QNNodeRef &item) const
{
    return QNTree::objectValueForKeyByItem(key, item);
}

bool QNTreeController::setObjectValueForKeyByItem(const QVariant &value, const QString &key, const QNNodeRef &item)
{
    return m_tree->setObjectValueForKeyByItem(value, key, item);
}

void QNTreeController::moveItemToParentAtIndex(const QNNodeRef &item, const QNNodeRef &parent, std::int64_t index)
{
    // Moving and inserting share one call, which detaches the item first; a negative index
    // appends.
    m_tree->insertChildToItemAtIndex(item, parent, index);
}

void QNTreeController::insertItemToParentAtIndex(const QNNodeRef &item, const QNNodeRef &parent, std::int64_t index)
{
    m_tree->insertChildToItemAtIndex(item, parent, index);
}

void QNTreeController::insertItemsToParentAtIndexes(const QNNodeList &items, const QNNodeRef &parent,
                                                    const QNIndexSet &indexes)
{
    m_tree->insertChildrenToItemAtIndexes(items, parent, indexes);
}

bool QNTreeController::validateTreeWithRecovery(bool recovery) const { return m_tree->validateWithRecovery(recovery); }

void QNTreeController::encodeWithCoder(platform::Coder &coder)
{
    if (!coder.allowsKeyedCoding())
        QNExceptionController::raiseWithString(QStringLiteral("coder not allow keyed coding"));
    // The tree archives its root under its own key "root" inside this entry.
    coder.encodeObjectForKey(platform::codingVariant(m_tree), QStringLiteral("tree"));
}

void QNTreeController::initWithCoder(platform::Coder &coder)
{
    if (!coder.allowsKeyedCoding())
        QNExceptionController::raiseWithString(QStringLiteral("coder not allow keyed coding"));
    std::shared_ptr<QNTree> tree = platform::codingCast<QNTree>(coder.decodeObjectForKey(QStringLiteral("tree")));
    // An archive without a tree is refused as corrupt, and the tree held before is kept.
    if (!tree)
        throw platform::KeyedArchiveException(platform::KeyedArchiveException::Kind::Corrupt,
                                              QStringLiteral("the tree controller holds no outline"));
    m_tree = std::move(tree);
}
