/*
 * The list view's controller swaps in the list adapter and list cell through the base's factory
 * methods and keeps the filler column out of the count it passes on. A changed check-box or
 * number-label switch reloads the whole table, and every call redraws the visible rows.
 */
#include "editing/QNListViewController.h"

#include "outlineview/QNTreeCell.h"
#include "outlineview/QNTreeView.h"
#include "outlineview/QNTreeViewAdapter.h"
#include "outlineview/QNTreeViewControllerCore.h"

std::shared_ptr<QNTreeViewAdapterAlgorithm> QNListViewController::makeAdapter()
{
    return std::make_shared<QNListViewAdapter>();
}

std::unique_ptr<QNTreeCell> QNListViewController::makeDataCell()
{
    return std::make_unique<QNListCell>();
}

void QNListViewController::setNumberOfColumns(std::int64_t numberOfColumns)
{
    // Callers count the filler column, so a positive count loses one before it reaches the base: 3
    // becomes 2. Zero and negative counts pass through unchanged.
    QNTreeViewController::setNumberOfColumns(numberOfColumns > 0 ? numberOfColumns - 1 : numberOfColumns);
}

void QNListViewController::setShowCheckBox(bool show)
{
    // Taken before the base call, since afterwards showCheckBox() already equals show.
    const bool changed = show != showCheckBox();
    QNTreeViewController::setShowCheckBox(show);
    if (!treeView())
        return;
    if (changed)
        treeView()->reloadData();
    treeView()->setNeedsDisplayInVisibleRect();
}

void QNListViewController::setShowNumberLabel(bool show)
{
    const bool changed = show != showNumberLabel();
    QNTreeViewController::setShowNumberLabel(show);
    if (!treeView())
        return;
    if (changed)
        treeView()->reloadData();
    treeView()->setNeedsDisplayInVisibleRect();
}
