#pragma once

#include "outlineview/QNTableView.h"

#include <QPointF>
#include <QRectF>

#include <cmath>

// Cell rectangles and the cell under a point, as selection, scrolling and
// editing need them.
namespace tableviewgeometry {

// The cell's rectangle; the zero rect outside the column.
inline QRectF rectOfIndexInColumn(QNTableView &view, std::int64_t index, std::int64_t column)
{
    if (column < 0 || index < 0 || index >= view.numberOfIndexesInColumn(column))
        return {};
    const QRectF c = view.rectOfColumn(column);
    return QRectF(c.x(), std::trunc(view.positionAtColumnIndex(column, index)), c.width(),
                  std::trunc(view.heightAtColumnIndex(column, index)));
}

// -1 when x lies right of the last column; a negative x is column 0.
inline std::int64_t columnAtPoint(const QNTableView &view, QPointF point)
{
    double right = 0;
    for (std::int64_t c = 0; c < view.numberOfColumns(); ++c) {
        right += view.tableColumnAtIndex(c)->width();
        if (point.x() < right)
            return c;
    }
    return -1;
}

// The cell of the point's column whose top and bottom enclose y; -1 when none.
inline std::int64_t indexAtPoint(QNTableView &view, QPointF point)
{
    const std::int64_t column = columnAtPoint(view, point);
    const std::int64_t count = column < 0 ? 0 : view.numberOfIndexesInColumn(column);
    std::int64_t lo = 0, hi = count;
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (view.positionAtColumnIndex(column, mid) <= point.y())
            lo = mid + 1;
        else
            hi = mid;
    }
    const std::int64_t i = lo - 1;
    if (i < 0)
        return -1;
    const double top = view.positionAtColumnIndex(column, i);
    return point.y() < top + view.heightAtColumnIndex(column, i) ? i : -1;
}

} // namespace tableviewgeometry
