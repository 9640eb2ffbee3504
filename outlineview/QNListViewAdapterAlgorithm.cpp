/*
 * Lays out the list view's single column as a depth-first walk of the expanded tree. m_cacheIndex
 * holds the child index at each level of the path to the current item. The child step descends
 * through first children; the sibling step advances or climbs, each handing the next step back
 * through status.
 */
#include "outlineview/QNListViewAdapterAlgorithm.h"

#include "model/QNExceptionController.h"

bool QNListViewAdapterAlgorithm::isItemExpandedWithOutlineStyle(const QNNodeRef &item)
{
    return isExpandedItem(item);
}

QNNodeRef QNListViewAdapterAlgorithm::buildAtStatusDoesHaveChildColumnStatus(QNNodeRef item, std::int64_t &column,
                                                                             BuildStatus &status)
{
    // Descends while the item is expanded, pushing index 0 per level and adding each first child
    // to the same column.
    while (isExpandedItem(item)) {
        m_cacheIndex.addInt(0);
        item = childAtIndexOfItem(0, item);
        if (!isValidItem(item))
            QNExceptionController::raiseWithString(QStringLiteral("unassumed class"));
        addItemAtColumn(item, column);
    }
    status = BuildStatus::DoesHaveSibling;
    return item;
}

QNNodeRef QNListViewAdapterAlgorithm::buildAtStatusDoesHaveSiblingColumnStatus(QNNodeRef item, std::int64_t &column,
                                                                               BuildStatus &status)
{
    QNNodeRef parent = parentOfItem(item);
    // Example: path [2, 0] under a parent with one child gives next 1, not below 1, so the index
    // is popped to [2] and the parent is returned to try its own next sibling.
    const std::int64_t next = m_cacheIndex.lastInt() + 1;
    if (next < countChildrenOfItem(parent)) {
        item = childAtIndexOfItem(next, parent);
        m_cacheIndex.removeLastInt();
        m_cacheIndex.addInt(next);
        if (!isValidItem(item))
            QNExceptionController::raiseWithString(QStringLiteral("unassumed class"));
        addItemAtColumn(item, column);
        // The new sibling may itself be expanded, so the child step comes next.
        status = BuildStatus::DoesHaveChild;
        return item;
    }
    m_cacheIndex.removeLastInt();
    status = BuildStatus::DoesHaveSibling;
    return parent;
}
