// Geometry queries and hit-testing of the table view: column and cell
// rectangles, the column and cell under a point, the cells a rectangle meets
// and the nearest cell above or below a position.
#include "outlineview/QNTableView.h"

#include "model/QNExceptionController.h"
#include "outlineview/QNTableScrollHost.h"
#include "outlineview/QNTreeViewAdapterAlgorithm.h"
#include "platform/ui/Event.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

[[noreturn]] void raiseReason(const char *reason)
{
    QNExceptionController::raiseWithString(QString::fromLatin1(reason));
}

// The overlap of two rectangles; the zero rect unless it has an area.
QRectF intersectionRect(const QRectF &a, const QRectF &b)
{
    const double left = std::max(a.x(), b.x());
    const double top = std::max(a.y(), b.y());
    const double right = std::min(a.x() + a.width(), b.x() + b.width());
    const double bottom = std::min(a.y() + a.height(), b.y() + b.height());
    if (!(left < right && top < bottom))
        return QRectF();
    return QRectF(left, top, right - left, bottom - top);
}

bool overlaps(const QRectF &a, const QRectF &b)
{
    return std::max(a.x(), b.x()) < std::min(a.x() + a.width(), b.x() + b.width()) &&
           std::max(a.y(), b.y()) < std::min(a.y() + a.height(), b.y() + b.height());
}

bool isZeroRect(const QRectF &r)
{
    return r.x() == 0 && r.y() == 0 && r.width() == 0 && r.height() == 0;
}

// Column edges stay finite whatever the widths: a sum that would overflow
// stops here, far beyond anything on screen but still exact in whole points.
constexpr double MaximumEdge = 1e15;

} // namespace

// ---------------------------------------------------------------------------
// Columns

void QNTableView::rebuildColumnEdgesIfNeeded() const
{
    if (m_columnEdgesValid && m_columnEdges.size() == m_tableColumns.size() + 1)
        return;
    m_columnEdges.resize(m_tableColumns.size() + 1);
    double x = 0;
    m_columnEdges[0] = 0;
    for (std::size_t i = 0; i < m_tableColumns.size(); ++i) {
        const double w = m_tableColumns[i]->width();
        x = std::min(x + (std::isfinite(w) && w > 0 ? w : 0), MaximumEdge);
        m_columnEdges[i + 1] = x;
    }
    m_columnEdgesValid = true;
}

double QNTableView::leftEdgeOfColumn(std::int64_t column) const
{
    rebuildColumnEdgesIfNeeded();
    const std::int64_t n = numberOfColumns();
    return m_columnEdges[static_cast<std::size_t>(std::clamp<std::int64_t>(column, 0, n))];
}

double QNTableView::rightEdgeOfColumn(std::int64_t column) const
{
    rebuildColumnEdgesIfNeeded();
    const std::int64_t n = numberOfColumns();
    return m_columnEdges[static_cast<std::size_t>(std::clamp<std::int64_t>(column + 1, 0, n))];
}

std::int64_t QNTableView::columnAtPoint(const QPointF &point) const
{
    // The first column whose right edge lies beyond x.
    rebuildColumnEdgesIfNeeded();
    const auto first = m_columnEdges.begin() + 1;
    const auto found = std::upper_bound(first, m_columnEdges.end(), point.x());
    if (found == m_columnEdges.end())
        return -1;
    return static_cast<std::int64_t>(found - first);
}

platform::Range QNTableView::columnsInRect(const QRectF &rect) const
{
    const std::int64_t c0 = columnAtPoint(rect.topLeft());
    const std::int64_t c1 = columnAtPoint(QPointF(rect.x() + rect.width(), rect.y() + rect.height()));
    if (c0 < 0)
        return platform::Range(platform::NotFound, 0);
    if (c1 < 0)
        return platform::Range(c0, numberOfColumns() - c0);
    return platform::Range(c0, c1 - c0 + 1);
}

QNIndexSet QNTableView::columnIndexesInRect(const QRectF &rect) const
{
    const std::int64_t c0 = columnAtPoint(rect.topLeft());
    const std::int64_t c1 = columnAtPoint(QPointF(rect.x() + rect.width(), rect.y()));
    QNIndexSet columns;
    if (c0 < 0 || c1 < 0)
        return columns;
    for (std::int64_t c = c0; c <= c1; ++c)
        columns.addIndex(c);
    return columns;
}

// ---------------------------------------------------------------------------
// Cells

QRectF QNTableView::rectOfIndexInColumn(std::int64_t index, std::int64_t column)
{
    if (index < 0 || index >= numberOfIndexesInColumn(column))
        return QRectF();
    const QRectF c = rectOfColumn(column);
    const double top = std::trunc(positionAtColumnIndex(column, index));
    const double height = std::trunc(heightAtColumnIndex(column, index));
    return QRectF(c.x(), top, c.width(), height);
}

QRectF QNTableView::frameOfCellAtColumnIndex(std::int64_t column, std::int64_t index)
{
    if (column < 0 || index < 0)
        return QRectF();
    return rectOfIndexInColumn(index, column);
}

QRectF QNTableView::regionRect() const
{
    const VYRRegionRect root = m_regionTree.root();
    return root ? root.rect() : QRectF();
}

std::int64_t QNTableView::indexAtPoint(const QPointF &point)
{
    const std::int64_t c = columnAtPoint(point);
    if (c < 0)
        return -1;
    const std::int64_t n = numberOfIndexesInColumn(c);
    if (point.y() < 0 || n <= 0)
        return -1;
    // Everything at or above the point exact first; the cells below keep
    // their order whatever they measure.
    ensureMeasuredThrough(point.y() + 1);
    if (point.y() < storedPositionAtColumnIndex(c, 0) ||
        point.y() > storedPositionAtColumnIndex(c, n - 1) + storedHeightAtColumnIndex(c, n - 1))
        return -1;
    VYRRegionRect node = m_regionTree.root();
    if (!node)
        return -1;
    // A lone cell is the whole tree: no descent tests the point against it.
    if (!node.hasChildren()) {
        const QRectF r = node.rect();
        if (!(r.left() <= point.x() && point.x() < r.right() && r.top() <= point.y() && point.y() < r.bottom()))
            return -1;
    }
    while (node && node.hasChildren())
        node = node.childForPoint(point);
    if (!node)
        return -1;
    std::int64_t index = -1;
    if (node.column() == c) {
        index = node.index();
    } else if (const QNNodeRef item = node.item(); item && m_adapterAlgo) {
        index = m_adapterAlgo->indexForItemWithColumn(item, c);
    }
    if (index >= n)
        raiseReason("Some unassumed conditions");
    return index;
}

VYRRegionRect QNTableView::walkRegionInRectColumn(const QRectF &rect, std::int64_t column, bool bottomFirst)
{
    const QRectF clip = intersectionRect(rect, rectOfColumn(column));
    const VYRRegionRect root = m_regionTree.root();
    if (!root || !overlaps(root.rect(), clip))
        return {};
    // Depth first, entering only nodes that overlap the clip; the path of
    // entered inner nodes is the stack of children still to try.
    std::vector<VYRRegionRect> &path = m_walkStack;
    path.clear();
    path.push_back(root);
    while (!path.empty()) {
        const VYRRegionRect node = path.back();
        path.pop_back();
        if (!node.hasChildren()) {
            if (node.column() >= 0)
                return node;
            continue; // a filler
        }
        const VYRRegionRect first = bottomFirst ? node.child2() : node.child1();
        const VYRRegionRect second = bottomFirst ? node.child1() : node.child2();
        if (second && overlaps(second.rect(), clip))
            path.push_back(second);
        if (first && overlaps(first.rect(), clip))
            path.push_back(first);
    }
    return {};
}

VYRRegionRect QNTableView::topRegionRectInRectColumn(const QRectF &rect, std::int64_t column)
{
    ensureMeasuredThrough(rect.y() + rect.height());
    return walkRegionInRectColumn(rect, column, false);
}

VYRRegionRect QNTableView::bottomRegionRectInRectColumn(const QRectF &rect, std::int64_t column)
{
    ensureMeasuredThrough(rect.y() + rect.height());
    return walkRegionInRectColumn(rect, column, true);
}

platform::Range QNTableView::indexesInRectInColumn(const QRectF &rect, std::int64_t column)
{
    const platform::Range none(platform::NotFound, 0);
    const QRectF clip = intersectionRect(rect, rectOfColumn(column));
    if (isZeroRect(clip))
        return none;
    ensureMeasuredThrough(rect.y() + rect.height());
    const std::int64_t n = numberOfIndexesInColumn(column);
    if (n <= 0)
        return none;
    // The cells of a column lie top to bottom in index order, so the two
    // walks of the region tree come down to two binary searches over the
    // column's positions: the same cells, whatever the depth of the tree (a
    // chain of 10^4 levels puts the last column 10^4 nodes down).
    const double top = clip.y();
    const double bottom = clip.y() + clip.height();
    auto P = [&](std::int64_t i) { return storedPositionAtColumnIndex(column, i); };
    auto H = [&](std::int64_t i) { return storedHeightAtColumnIndex(column, i); };
    // The first cell reaching below the clip's top, and the last one starting above its bottom.
    std::int64_t lo = 0, hi = n;
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (P(mid) + H(mid) > top)
            hi = mid;
        else
            lo = mid + 1;
    }
    std::int64_t first = lo;
    lo = first;
    hi = n;
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (P(mid) < bottom)
            lo = mid + 1;
        else
            hi = mid;
    }
    std::int64_t last = lo - 1;
    // A cell without height has no area to meet the rectangle with.
    while (first <= last && !(H(first) > 0))
        ++first;
    while (last >= first && !(H(last) > 0))
        --last;
    if (first > last)
        return none;
    if (P(first) + H(first) == rect.y() + rect.height())
        return platform::Range(first, 1);
    return platform::Range(first, last - first + 1);
}

// ---------------------------------------------------------------------------
// Nearest cells

double QNTableView::positionAtColumnIndexInLower(std::int64_t column, double index, bool lower)
{
    const auto i = static_cast<std::int64_t>(static_cast<std::uint64_t>(index));
    const double top = positionAtColumnIndex(column, i);
    return lower ? top + heightAtColumnIndex(column, i) : top;
}

std::int64_t QNTableView::binarySearchInColumn(std::int64_t column, double y, bool lower) const
{
    const std::int64_t n = numberOfIndexesInColumn(column);
    if (n < 1)
        return platform::NotFound;
    auto Q = [&](std::int64_t i) {
        const double top = storedPositionAtColumnIndex(column, i);
        return lower ? top + storedHeightAtColumnIndex(column, i) : top;
    };
    std::int64_t lo = 0;
    std::int64_t hi = n - 1;
    std::int64_t mid = (n - 1) / 2;
    if (n == 2 && Q(0) <= y && y < Q(1))
        return 0;
    while (hi - lo >= 2) {
        if (y < Q(mid)) {
            hi = mid;
            mid = (lo + hi + 1) / 2;
        } else if (y < Q(mid + 1)) {
            return mid;
        } else {
            lo = mid;
            mid = (lo + hi) / 2;
        }
    }
    const std::int64_t k = lo == mid ? hi : lo;
    if (Q(k) <= y && k + 1 < n && y < Q(k + 1))
        return k;
    return platform::NotFound;
}

std::int64_t QNTableView::nearestIndexInColumnFromPositionInLower(std::int64_t column, double y, bool lower)
{
    ensureMeasuredThrough(y + 1);
    return binarySearchInColumn(column, y, lower);
}

std::int64_t QNTableView::nearestUpperIndexInColumnFromPositionInLower(std::int64_t column, double y, bool lower)
{
    const std::int64_t n = numberOfIndexesInColumn(column);
    if (n <= 0)
        return platform::NotFound;
    ensureMeasuredThrough(y + 1);
    const double first = positionAtColumnIndexInLower(column, 0, lower);
    if (y < first)
        return platform::NotFound;
    const double topOfLast = storedPositionAtColumnIndex(column, n - 1);
    const double last = lower ? topOfLast + storedHeightAtColumnIndex(column, n - 1) : topOfLast;
    if (y >= last)
        return n - 1;
    return binarySearchInColumn(column, y, lower);
}

std::int64_t QNTableView::nearestLowerIndexInColumnFromPositionInLower(std::int64_t column, double y, bool lower)
{
    const std::int64_t n = numberOfIndexesInColumn(column);
    if (n <= 0)
        return platform::NotFound;
    ensureMeasuredThrough(y + 1);
    if (y < positionAtColumnIndexInLower(column, 0, lower))
        return 0;
    const double topOfLast = storedPositionAtColumnIndex(column, n - 1);
    const double last = lower ? topOfLast + storedHeightAtColumnIndex(column, n - 1) : topOfLast;
    if (y >= last)
        return platform::NotFound;
    const std::int64_t found = binarySearchInColumn(column, y, lower);
    return found == platform::NotFound ? platform::NotFound : found + 1;
}

// ---------------------------------------------------------------------------
// Events and coordinates

std::int64_t QNTableView::clickedColumn() const
{
    // Without a mouse event there is no location to read: no column, rather
    // than whatever lies under a made-up point.
    const platform::ui::Event *event = platform::ui::Event::current();
    if (!event || !event->isMouseEvent())
        return -1;
    return columnAtPoint(convertPointFromWidget(event->locationInView(this)));
}

QPointF QNTableView::convertPointFromWidget(const QPointF &point) const
{
    const QPointF origin = m_scrollHost ? m_scrollHost->documentVisibleRect().topLeft() : QPointF();
    return point + origin;
}

QPointF QNTableView::convertPointToWidget(const QPointF &point) const
{
    const QPointF origin = m_scrollHost ? m_scrollHost->documentVisibleRect().topLeft() : QPointF();
    return point - origin;
}

QRectF QNTableView::convertRectToWidget(const QRectF &rect) const
{
    return QRectF(convertPointToWidget(rect.topLeft()), rect.size());
}
