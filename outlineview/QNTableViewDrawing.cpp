// How the table view paints: background, the vertical path lines that join
// the children of one parent, and the cells of the dirty rectangle, each a
// prepared copy of its column's data cell that the delegate configures just
// before it is drawn.
#include "outlineview/QNTableView.h"

#include "outlineview/QNTableHeaderView.h"
#include "outlineview/QNTableScrollHost.h"
#include "outlineview/QNTreeCellCore.h"
#include "outlineview/QNTreeViewAdapterAlgorithm.h"
#include "platform/graphics/GraphicsContext.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>

#include <algorithm>
#include <cmath>

namespace {

// Prepared cells kept: the cells of the last few screens, never fewer than this.
constexpr std::size_t MinimumCachedCells = 1024;
constexpr std::size_t ScreensCached = 4;

const QColor FallbackPathLineColor = QColor::fromRgbF(0.6f, 0.6f, 0.6f);

} // namespace

void QNTableView::paintEvent(QPaintEvent *event)
{
    const QPointF origin = m_scrollHost ? m_scrollHost->documentVisibleRect().topLeft() : QPointF();
    QPainter painter(this);
    renderRect(painter, QRectF(event->rect()).translated(origin));
}

void QNTableView::renderRect(QPainter &painter, const QRectF &rect)
{
    QScopedValueRollback<bool> drawing(m_isDrawing, true);
    viewWillDraw();
    platform::GraphicsContext context(painter);
    painter.save();
    const QPointF origin = m_scrollHost ? m_scrollHost->documentVisibleRect().topLeft() : QPointF();
    painter.translate(-origin);
    painter.setClipRect(rect, Qt::IntersectClip);
    drawRect(rect);
    painter.restore();
}

void QNTableView::viewWillDraw()
{
    sizeToFit();
    if (m_isNeedsResetCursorRectOfHeaderView) {
        if (QNTableHeaderViewBase *header = m_headerView)
            header->resetCursorRects();
        m_isNeedsResetCursorRectOfHeaderView = false;
    }
}

std::shared_ptr<QNMeasuringCell> QNTableView::preparedCellAtColumnIndex(std::int64_t column, std::int64_t index)
{
    QNTableColumnBase *tableColumn = tableColumnAtIndex(column);
    const QNMeasuringCell *prototype = tableColumn ? tableColumn->dataCellForRow(index) : nullptr;
    if (!prototype || !m_adapterAlgo || index < 0 || index >= numberOfIndexesInColumn(column))
        return nullptr;
    std::shared_ptr<QNMeasuringCell> cell = prototype->copy();
    if (cell)
        cell->setObjectValue(
            m_adapterAlgo->objectValueForTableColumnIndex(treeViewForAdapter(), tableColumn->identifier(), index));
    return cell;
}

void QNTableView::drawRect(const QRectF &dirtyRect)
{
    platform::GraphicsContext *context = platform::GraphicsContext::currentContext();
    if (!context)
        return;
    context->painter().fillRect(dirtyRect, m_backgroundColor);
    const platform::Range columns = columnsInRect(dirtyRect);
    if (columns.isNotFound() || columns.length <= 0)
        return;
    auto *controlView = dynamic_cast<platform::CellControlView *>(this);
    std::size_t drawn = 0;
    for (std::int64_t c = columns.location; c < columns.end(); ++c) {
        const platform::Range cells = indexesInRectInColumn(dirtyRect, c);
        drawVerticalLineInRectInColumnWithCells(dirtyRect, c, cells);
        if (cells.isNotFound())
            continue;
        QNTableColumnBase *tableColumn = tableColumnAtIndex(c);
        for (std::int64_t i = cells.location; i < cells.end(); ++i) {
            std::shared_ptr<QNMeasuringCell> prepared = m_cacheCells.find(c, i);
            if (!prepared) {
                prepared = preparedCellAtColumnIndex(c, i);
                if (!prepared)
                    continue;
                m_cacheCells.insert(c, i, prepared);
            }
            ++drawn;
            platform::Cell *cell = prepared->cell();
            if (!cell)
                continue;
            cell->setControlView(nullptr);
            if (m_delegate)
                m_delegate->willDisplayCellForTableColumnIndex(this, cell, tableColumn, i);
            // The painter is clipped to the dirty rectangle, so a cell with a
            // long text lays out only the lines inside it.
            cell->drawWithFrame(frameOfCellAtColumnIndex(c, i), controlView);
        }
    }
    m_cacheCells.setCapacity(std::max(MinimumCachedCells, ScreensCached * drawn));
    if (m_delegate && m_delegate->respondsTo(QNTableViewDelegate::Optional::DrawRect))
        m_delegate->drawRect(this, dirtyRect);
}

void QNTableView::drawVerticalLineYTopYBottomXColorWidth(double top, double bottom, double x, const QColor &color,
                                                         double width)
{
    platform::GraphicsContext *context = platform::GraphicsContext::currentContext();
    if (!context || top >= bottom)
        return;
    QPainter &painter = context->painter();
    QPainterPath path;
    path.moveTo(x, top);
    path.lineTo(x, bottom);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::FlatCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

double QNTableView::pathLineTargetAtColumnIndex(std::int64_t column, std::int64_t index, double clipBottom)
{
    // Cells lie in the queue's order top to bottom, so a cell at or below the
    // first queued one starts at or below it; once that lies below the clip,
    // the line is cut there, and nothing further down need be measured.
    if (queueIsCurrent() && m_queueTop >= clipBottom && storedPositionAtColumnIndex(column, index) >= m_queueTop)
        return clipBottom;
    return positionAtColumnIndex(column, index);
}

void QNTableView::drawVerticalLineInRectInColumn(const QRectF &rect, std::int64_t column)
{
    drawVerticalLineInRectInColumnWithCells(rect, column, indexesInRectInColumn(rect, column));
}

void QNTableView::drawVerticalLineInRectInColumnWithCells(const QRectF &rect, std::int64_t column,
                                                          const platform::Range &cells)
{
    QNTableColumnBase *tableColumn = tableColumnAtIndex(column);
    if (column <= 0 || !tableColumn || !m_adapterAlgo)
        return;
    const QNMeasuringCell *dataCell = tableColumn->dataCellForRow(0);
    const auto *core = dataCell ? dynamic_cast<const QNTreeCellCore *>(dataCell->cell()) : nullptr;
    double left = leftEdgeOfColumn(column);
    const bool numberLabels = m_delegate && m_delegate->showNumberLabelWithTreeView(this);
    if (numberLabels)
        left += core ? core->classNumberLabelWidthForColumnLevel(column)
                     : QNTreeCellCore::numberLabelWidthForColumnLevel(column);
    const double x = std::ceil(left + 7 * 0.253) + 0.5;
    if (!(x < rightEdgeOfColumn(column)))
        return;
    const QColor lineColor = core ? core->pathLineColor().toQColor() : FallbackPathLineColor;
    const QColor underLabelColor = core ? core->pathLineColorUnderNumberLabel().toQColor() : FallbackPathLineColor;
    drawPathRunsOfColumn(rect, column, cells, x, numberLabels, lineColor, underLabelColor);
}

void QNTableView::drawPathRunsOfColumn(const QRectF &rect, std::int64_t c, const platform::Range &cells, double x,
                                       bool numberLabels, const QColor &lineColor, const QColor &underLabelColor)
{
    QNTreeViewAdapterAlgorithm &adapter = *m_adapterAlgo;
    std::int64_t start = nearestUpperIndexInColumnFromPositionInLower(c, rect.y(), false);
    if (start == platform::NotFound)
        start = cells.location;
    if (start == platform::NotFound)
        return;
    std::int64_t end;
    if (!cells.isNotFound() && cells.length > 0) {
        end = cells.location + cells.length - 1;
    } else {
        end = nearestLowerIndexInColumnFromPositionInLower(c, rect.y() + rect.height(), true);
        if (end == platform::NotFound)
            end = start;
    }
    const double bottomOfRect = rect.y() + rect.height();
    const double rowHeight = cellHeight();
    const QNNodeList *column = adapter.columnAtIndex(c);
    if (!column)
        return;
    const std::int64_t n = static_cast<std::int64_t>(column->size());
    // A line's ends are found next to the cells drawn, never through a lookup
    // of the whole matrix: a sibling further down is looked for from the
    // current cell to the clip's bottom (BelowClip when it lies lower), the
    // cell on the path above it from there upwards.
    constexpr std::int64_t BelowClip = platform::NotFound;
    constexpr std::int64_t NearbyAbove = 4096;
    auto indexNear = [&](const QNNodeRef &sibling, std::int64_t from, bool above) -> std::int64_t {
        if (above) {
            for (std::int64_t k = from; k >= 0 && k > from - NearbyAbove; --k)
                if ((*column)[static_cast<std::size_t>(k)] == sibling)
                    return k;
            return adapter.indexForItemWithColumn(sibling, c);
        }
        for (std::int64_t k = std::max<std::int64_t>(from, 0); k < n; ++k) {
            if (storedPositionAtColumnIndex(c, k) >= bottomOfRect)
                return BelowClip;
            if ((*column)[static_cast<std::size_t>(k)] == sibling)
                return k;
        }
        return -1;
    };
    auto targetOf = [&](std::int64_t index) -> std::optional<double> {
        if (index < 0)
            return std::nullopt;
        if (index == BelowClip)
            return bottomOfRect;
        return pathLineTargetAtColumnIndex(c, index, bottomOfRect);
    };
    // The last cell a line to the cell at index covers.
    auto lastCoveredBefore = [&](std::int64_t index, std::int64_t offset) {
        return index == BelowClip ? end : index + offset;
    };

    for (std::int64_t i = start; i <= end;) {
        const QNNodeRef item = adapter.itemAtColumnIndex(c, i);
        if (!item) {
            ++i;
            continue;
        }
        // The parent whose children fill this part of the column: items
        // expanded with outline style list their subtrees in the same column.
        QNNodeRef parent = adapter.parentOfItem(item);
        QNNodeRef onPath = item;
        while (parent && adapter.isItemExpandedWithOutlineStyle(parent)) {
            onPath = parent;
            parent = adapter.parentOfItem(parent);
        }
        const std::int64_t count = adapter.countChildrenOfItem(parent);
        if (count <= 0) {
            ++i;
            continue;
        }
        // Searches for siblings of the one on the path start here; the one
        // on the path itself lies at or above the cell.
        auto indexOf = [&](const QNNodeRef &sibling) {
            return indexNear(sibling, i, sibling == onPath && onPath != item);
        };
        auto topOf = [&](const QNNodeRef &sibling) { return targetOf(indexOf(sibling)); };
        const double cellTop = positionAtColumnIndex(c, i);
        const bool isFirst = adapter.indexOfItemInBranch(item) == 0 && adapter.parentOfItem(item) == parent;
        const double top = isFirst ? std::ceil(cellTop + rowHeight * 0.5) + 0.5 : cellTop;
        std::int64_t lastOfRun = i;

        if (!numberLabels) {
            const QNNodeRef lastChild = adapter.childAtIndexOfItem(count - 1, parent);
            const std::int64_t lastIndex = lastChild ? indexOf(lastChild) : -1;
            if (lastIndex >= 0) {
                drawVerticalLineYTopYBottomXColorWidth(top, *targetOf(lastIndex), x, lineColor, 1);
                lastOfRun = lastCoveredBefore(lastIndex, 0);
            }
        } else {
            // The first child expanded with outline style from the one on the
            // path on; past the rectangle the line runs through it the same,
            // so the search stops at the first sibling below it.
            std::int64_t k = adapter.indexOfItemInBranch(onPath);
            QNNodeRef stop;
            for (; k < count; ++k) {
                stop = adapter.childAtIndexOfItem(k, parent);
                if (!stop)
                    break;
                if (adapter.isItemExpandedWithOutlineStyle(stop))
                    break;
                const std::optional<double> stopTop = topOf(stop);
                if (k == count - 1 || (stopTop && *stopTop >= bottomOfRect))
                    break;
            }
            const std::optional<double> stopTop = stop ? topOf(stop) : std::nullopt;
            if (stop && stopTop) {
                const bool outline = adapter.isItemExpandedWithOutlineStyle(stop);
                const QNNodeRef next = outline && k < count - 1 ? adapter.childAtIndexOfItem(k + 1, parent) : QNNodeRef();
                const std::optional<double> nextTop = next ? topOf(next) : std::nullopt;
                if (next && nextTop) {
                    const double firstRowBottom = std::ceil(*stopTop + rowHeight) + 0.5;
                    drawVerticalLineYTopYBottomXColorWidth(top, firstRowBottom, x, lineColor, 1);
                    drawVerticalLineYTopYBottomXColorWidth(firstRowBottom, *nextTop, x, underLabelColor, 1);
                    lastOfRun = lastCoveredBefore(indexOf(next), -1);
                } else {
                    drawVerticalLineYTopYBottomXColorWidth(top, *stopTop, x, lineColor, 1);
                    lastOfRun = lastCoveredBefore(indexOf(stop), 0);
                }
            }
        }
        i = std::max(lastOfRun, i) + 1;
    }
}
