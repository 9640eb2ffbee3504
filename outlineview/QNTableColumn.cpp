/*
 * On a width change while the mouse is down in the header, outside a live resize, tells the header
 * that a user column resize starts, unless one already has.
 */
#include "outlineview/QNTableColumn.h"

#include "outlineview/QNTableHeaderView.h"
#include "outlineview/QNTableView.h"

void QNTableColumn::setWidth(double width)
{
    if (QNTableView *view = tableView()) {
        auto *header = dynamic_cast<QNTableHeaderView *>(view->headerView());
        if (header && header->isInMouseDown() && !view->inLiveResize() && !header->inColumnResizeByUser())
            header->willStartColumnResizeByUser();
    }
    QNTableColumnBase::setWidth(width);
}
