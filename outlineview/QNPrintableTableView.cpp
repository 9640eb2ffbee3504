/*
 * Gives the off-screen table that holds a printed outline its header and footer, its hit testing
 * and its drawing onto a painter. Header and footer are composed by QNPrintHeaderFooter with the
 * view itself as the source. Hit testing searches the column edges and the stored cell positions,
 * so both must grow from left to right and from top to bottom. QNTableHeaderToPrint draws the same
 * table's column titles for the top of each page.
 */
#include "outlineview/QNPrintableTableView.h"

#include "platform/graphics/GraphicsContext.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

QNPrintableTableView::QNPrintableTableView(const QRectF &frame)
{
    // Only the size is used; the frame's origin is dropped.
    setFrameSize(frame.size());
}

QNPrintableTableView::~QNPrintableTableView() = default;

platform::AttributedString QNPrintableTableView::pageHeader() const
{
    return QNPrintHeaderFooter::pageHeader(*this, defaultPageHeader());
}

platform::AttributedString QNPrintableTableView::pageFooter() const
{
    return QNPrintHeaderFooter::pageFooter(*this, defaultPageFooter());
}

std::int64_t QNPrintableTableView::printColumnAtPoint(const QPointF &point) const
{
    const std::vector<double> &edges = columnEdges();
    const std::int64_t n = static_cast<std::int64_t>(edges.size()) - 1;
    // No columns, or an x at or past the last edge (or NaN), gives -1.
    if (n <= 0 || !(point.x() < edges.back()))
        return -1;
    // The first column whose right edge lies beyond x.
    const auto right = std::upper_bound(edges.begin() + 1, edges.end(), point.x());
    // With edges 0, 100, 250, 400: x = 120 finds 250 and gives column 1; x = 100 also gives 1,
    // since an edge belongs to the column on its right; x = -5 gives 0.
    return static_cast<std::int64_t>(right - edges.begin()) - 1;
}

std::int64_t QNPrintableTableView::firstIndexEndingBelow(double y, std::int64_t column) const
{
    const std::int64_t n = numberOfIndexesInColumn(column);
    // The last cell whose top lies at or above y; cells follow each other down.
    std::int64_t low = 0;
    std::int64_t high = n;
    // Leaves low at the first cell whose top lies below y, or at n.
    while (low < high) {
        const std::int64_t mid = low + (high - low) / 2;
        if (storedPositionAtColumnIndex(column, mid) <= y)
            low = mid + 1;
        else
            high = mid;
    }
    const std::int64_t above = low - 1;
    // The cell above covers y when its bottom lies past y: tops 0, 20, 40 with heights 20 and y =
    // 25 give 1; with heights 3 that cell ends at 23, so 2, the next cell down, is returned.
    if (above >= 0 && storedPositionAtColumnIndex(column, above) + storedHeightAtColumnIndex(column, above) > y)
        return above;
    return low;
}

std::int64_t QNPrintableTableView::printIndexAtYInColumn(double y, std::int64_t column) const
{
    // An invalid column or a negative or NaN y gives -1.
    if (column < 0 || column >= numberOfColumns() || !(y >= 0))
        return -1;
    const std::int64_t i = firstIndexEndingBelow(y, column);
    // Past the last cell, or in a gap where the next cell starts below y, nothing is hit.
    if (i >= numberOfIndexesInColumn(column) || storedPositionAtColumnIndex(column, i) > y)
        return -1;
    return i;
}

std::int64_t QNPrintableTableView::printIndexAtPoint(const QPointF &point) const
{
    return printIndexAtYInColumn(point.y(), printColumnAtPoint(point));
}

QRectF QNPrintableTableView::printRectOfIndexInColumn(std::int64_t index, std::int64_t column) const
{
    if (column < 0 || column >= numberOfColumns() || index < 0 || index >= numberOfIndexesInColumn(column))
        return {};
    const std::vector<double> &edges = columnEdges();
    const auto c = static_cast<std::size_t>(column);
    return QRectF(edges[c], storedPositionAtColumnIndex(column, index), edges[c + 1] - edges[c],
                  storedHeightAtColumnIndex(column, index));
}

void QNPrintableTableView::drawRect(QPainter &painter, const QRectF &rect)
{
    // The context lives until the function returns, so the table's own drawing below goes to this
    // painter.
    platform::GraphicsContext context(painter);
    QNTableView::drawRect(rect);
}

void QNTableHeaderToPrint::drawRect(QPainter &painter, const QRectF &rect)
{
    // The table is held by a QPointer, so a deleted table leaves it null and nothing is drawn.
    if (!m_tableView)
        return;
    platform::GraphicsContext context(painter);
    // One text cell is reused for every column and takes the header cell's font, wrapping,
    // alignment and, when it has one, text colour.
    platform::TextFieldCell text{QString()};
    const std::int64_t n = m_tableView->numberOfColumns();
    const std::vector<double> &edges = m_tableView->columnEdges();
    // From the first column reaching into the rectangle.
    const auto first = std::upper_bound(edges.begin() + 1, edges.end(), rect.left() - m_frame.x());
    // Starts at the first column whose right edge passes the rectangle's left side, measured from
    // the frame's origin; columns wholly left of the rectangle are skipped and the loop stops at
    // the first column past its right side.
    for (std::int64_t c = static_cast<std::int64_t>(first - edges.begin()) - 1; c < n; ++c) {
        const double left = m_frame.x() + edges[static_cast<std::size_t>(c)];
        const double width = edges[static_cast<std::size_t>(c) + 1] - edges[static_cast<std::size_t>(c)];
        if (left + width <= rect.left())
            continue;
        if (left >= rect.right())
            break;
        QNTableColumnBase *column = m_tableView->tableColumnAtIndex(c);
        const platform::Cell *header = column ? column->headerCell() : nullptr;
        if (!header)
            continue;
        text.setFont(header->font());
        text.setWraps(header->wraps());
        text.setAlignment(header->alignment());
        if (const auto *coloured = dynamic_cast<const platform::TextFieldCell *>(header))
            text.setTextColor(coloured->textColor());
        // Titles are drawn as one line of bounded length.
        text.setStringValue(QNPrintHeaderFooter::printableName(header->stringValue()));
        text.drawWithFrame(QRectF(left, m_frame.y(), width, m_frame.height()), nullptr);
    }
    // The 1-point line is centred half a point above the rounded-down bottom, so it fills one
    // whole row inside the frame: a bottom at 20.3 gives y = 19.5, covering 19 to 20.
    const double y = std::floor(m_frame.y() + m_frame.height()) - 0.5;
    painter.save();
    painter.setPen(QPen(Qt::black, 1.0));
    painter.drawLine(QPointF(m_frame.x(), y), QPointF(m_frame.x() + m_frame.width(), y));
    painter.restore();
}
