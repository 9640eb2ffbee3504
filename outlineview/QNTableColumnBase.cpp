/*
 * Keeps a column's identifier, width and header cell. setWidth clamps the width to the column's
 * bounds, rounds it up, and then has the owning table view rebuild its row arrays and repaint.
 * During a live resize or a column drag, the measured heights are kept. The header cell is made on
 * first use and copied when set.
 */
#include "outlineview/QNTableColumnBase.h"

#include "outlineview/QNTableHeaderView.h"
#include "outlineview/QNTableView.h"

#include <cmath>

QNTableColumnBase::QNTableColumnBase(const QVariant &identifier) : m_identifier(identifier) {}

QNTableColumnBase::~QNTableColumnBase() = default;

void QNTableColumnBase::setWidth(double width)
{
    // A damaged document's stored widths may be NaN or infinite: every
    // comparison below would let them through.
    if (!std::isfinite(width) || width == m_width)
        return;
    const double before = m_width;
    if (width < m_minWidth)
        width = m_minWidth;
    else if (width > m_maxWidth)
        width = m_maxWidth;
    // Example: with a minimum of 20, a width of 12.3 becomes 20, and 100.2 becomes 101. If the
    // result equals the old width, as when 100.4 is set on 101, nothing follows.
    m_width = std::ceil(width);
    if (m_width == before)
        return;
    QNTableView *view = m_tableView;
    if (!view)
        return;
    view->tableColumnWidthDidChange();
    if (!view->inLiveResize() && !view->isColumnBeingResized()) {
        view->rebuildArraysInColumn(this);
    } else {
        // A drag keeps the measured heights until it ends.
        view->buildArraysWithoutMeasuring();
    }
    view->setNeedsDisplayInVisibleRect();
    if (QNTableHeaderViewBase *header = view->headerView())
        header->update();
}

platform::Cell *QNTableColumnBase::headerCell() const
{
    if (!m_headerCell)
        m_headerCell = std::make_unique<QNTableHeaderCell>();
    return m_headerCell.get();
}

void QNTableColumnBase::setHeaderCell(const platform::Cell *cell)
{
    // The column keeps a copy of the cell. Passing null drops the cell, and a default one is made
    // on the next call to headerCell.
    m_headerCell = cell ? cell->copy() : nullptr;
}
