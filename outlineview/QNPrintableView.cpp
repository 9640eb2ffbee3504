/*
 * Splits a printed outline table into pages and draws each page, with an optional row of column
 * titles at the top and a custom header and footer. knowsPageRange must run first: it asks the
 * delegate for the print info, lets the delegate update, and cuts the content into separations
 * across and down, preferring to cut at a column's left edge or a cell's top. Page n is then
 * located in that grid, row by row, and drawRect paints the table's slice of it, scaled by the
 * print info's factor. The header and footer switches and names are read from the table view.
 */
#include "outlineview/QNPrintableView.h"

#include "outlineview/QNPrintableTableView.h"
#include "platform/core/Log.h"
#include "platform/text/StringDrawing.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using platform::PrintInfo;

namespace {

bool isFiniteRect(const QRectF &rect)
{
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) &&
           std::isfinite(rect.height());
}

// The smallest rectangle of whole points around rect; empty stays zero.
QRectF integralRect(const QRectF &rect)
{
    // A zero, negative or NaN width or height gives a zero rectangle; otherwise the edges round
    // outward, so x 0.3 with width 10.2 gives x 0 and width 11.
    if (!(rect.width() > 0) || !(rect.height() > 0))
        return {};
    const double left = std::floor(rect.left());
    const double top = std::floor(rect.top());
    return QRectF(left, top, std::ceil(rect.right()) - left, std::ceil(rect.bottom()) - top);
}

// The vertical reach of each column, from its first cell's top to its lowest
// bottom, in a tree of ranges of columns: the columns that reach across a
// line are found without visiting the others (a staircase outline has as
// many columns as rows, each only a few rows tall).
class ColumnExtents {
public:
    explicit ColumnExtents(const QNPrintableTableView *table)
    {
        const std::int64_t n = table ? table->numberOfColumns() : 0;
        // Leaves are the smallest power of two that holds every column, at least 1: 3 columns give
        // 4 leaves and 8 slots, with column c at slot 4 + c and slot 0 unused.
        while (m_leaves < n)
            m_leaves *= 2;
        m_top.assign(2 * static_cast<std::size_t>(m_leaves), std::numeric_limits<double>::infinity());
        m_bottom.assign(m_top.size(), -std::numeric_limits<double>::infinity());
        for (std::int64_t c = 0; c < n; ++c) {
            const std::int64_t cells = table->numberOfIndexesInColumn(c);
            // Empty columns, and leaves past the last column, keep top +infinity and bottom
            // -infinity, so no y is ever inside them.
            if (cells <= 0)
                continue;
            double bottom = -std::numeric_limits<double>::infinity();
            // The bottom is the greatest of all the column's cell bottoms, so building the tree
            // reads every cell once; the top is taken from the first cell.
            for (std::int64_t i = 0; i < cells; ++i)
                bottom = std::max(bottom, table->storedPositionAtColumnIndex(c, i) +
                                              table->storedHeightAtColumnIndex(c, i));
            const std::size_t leaf = static_cast<std::size_t>(m_leaves + c);
            m_top[leaf] = table->storedPositionAtColumnIndex(c, 0);
            m_bottom[leaf] = bottom;
        }
        // Each inner node covers its two children: the least top and the greatest bottom. With a
        // single leaf k starts at 0 and the loop doesn't run.
        for (std::size_t k = static_cast<std::size_t>(m_leaves) - 1; k >= 1; --k) {
            m_top[k] = std::min(m_top[2 * k], m_top[2 * k + 1]);
            m_bottom[k] = std::max(m_bottom[2 * k], m_bottom[2 * k + 1]);
        }
    }

    // Calls visit(c) for each column c < end whose reach holds y, in order.
    template <class Visit>
    void forEachColumnAcross(double y, std::int64_t end, Visit visit) const
    {
        visitNode(1, 0, m_leaves, y, end, visit);
    }

private:
    template <class Visit>
    void visitNode(std::size_t node, std::int64_t first, std::int64_t count, double y, std::int64_t end,
                   Visit &visit) const
    {
        // Prunes a range that starts at or past end or whose reach doesn't hold y; the reach is
        // half-open, so a y on a bottom doesn't count. Only leaves are exact, since an inner node
        // also holds a y that falls in a gap between its children's reaches.
        if (first >= end || !(m_top[node] <= y && y < m_bottom[node]))
            return;
        if (count == 1) {
            visit(first);
            return;
        }
        const std::int64_t half = count / 2;
        // The left half before the right keeps visits in column order.
        visitNode(2 * node, first, half, y, end, visit);
        visitNode(2 * node + 1, first + half, half, y, end, visit);
    }

    std::int64_t m_leaves = 1;
    std::vector<double> m_top;
    std::vector<double> m_bottom;
};

} // namespace

QNPrintableView::QNPrintableView(const QRectF &frame)
    : m_frame(frame), m_frameToPrint(frame)
{
}

QNPrintableView::~QNPrintableView()
{
    m_delegate = nullptr;
}

QNPrintableTableView *QNPrintableView::view() const
{
    return m_view.data();
}

void QNPrintableView::setViewForPrint(QNPrintableTableView *view)
{
    m_view = view;
}

double QNPrintableView::scalingFactor() const
{
    // No delegate, or no print info from it, means scale 1.
    if (!m_delegate)
        return 1;
    const std::optional<PrintInfo> info =
        m_delegate->currentPrintInfoForPrintableView(const_cast<QNPrintableView *>(this));
    return info ? info->scalingFactor() : 1;
}

QSizeF QNPrintableView::contentSizeIncludeTableHeaderWithPrintInfoScaling(const PrintInfo &printInfo,
                                                                          bool scaling) const
{
    const QSizeF paper = printInfo.paperSize();
    double w = paper.width() - printInfo.leftMargin() - printInfo.rightMargin();
    double h = paper.height() - printInfo.topMargin() - printInfo.bottomMargin();
    // Margins that leave no width or height, or non-finite sizes, give an empty size and so no
    // pages.
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h))
        return QSizeF(0, 0);
    if (!scaling)
        return QSizeF(w, h);
    const double s = printInfo.scalingFactor();
    // Whole points, unless rounding up would run past the page once scaled.
    const auto scaled = [s](double length) {
        const double up = std::ceil(length / s);
        return std::floor(s * up) > length ? length / s : up;
    };
    return QSizeF(scaled(w), scaled(h));
}

QSizeF QNPrintableView::contentSizeWithPrintInfo(const PrintInfo &printInfo) const
{
    QSizeF size = contentSizeIncludeTableHeaderWithPrintInfoScaling(printInfo, true);
    // The title row takes its fixed height out of each page's content.
    if (m_isPrintTableHeader)
        size.setHeight(size.height() - TableHeaderHeight);
    return size;
}

void QNPrintableView::calculateHorizontalWithSize(QSizeF size)
{
    m_horizontalSeparationes.clear();
    const double pageWidth = size.width();
    if (!(pageWidth > 0))
        return;
    const double right = m_frameToPrint.x() + m_frameToPrint.width();
    // A table that fits one page across gets one separation, at its right edge.
    if (right <= pageWidth) {
        m_horizontalSeparationes.push_back(right);
        return;
    }
    // Too many pages across leaves no separations, so pageCount gives 0.
    if (right / pageWidth > MaximumPagesPerDirection) {
        platform::log(QStringLiteral("The printed outline needs too many pages across; nothing is printed."));
        return;
    }
    QNPrintableTableView *table = view();
    static const std::vector<double> noColumns{0};
    // Without a table the edges are just 0, so cuts fall at whole page widths.
    const std::vector<double> &edges = table ? table->columnEdges() : noColumns;
    double last = 0;
    while (last < right) {
        double candidate = last + pageWidth;
        // The column the cut falls in: move the cut to its left edge when
        // that wastes less than a fifth of the page.
        if (candidate < edges.back()) {
            const auto beyond = std::upper_bound(edges.begin() + 1, edges.end(), candidate);
            const double left = *(beyond - 1);
            // Pulls the cut back to the left edge of the column it falls in when that edge lies
            // more than a fifth of a page past the previous cut: page 500 with edges 0, 300, 700
            // cuts at 300; edges 0, 80, 700 keep the cut at 500 inside the wide column, as 80
            // isn't more than 100 past 0. A cut exactly on an edge stays put.
            if (left - pageWidth / 5 > last)
                candidate = left;
        }
        double next = std::min(candidate, right);
        // A step too small to move a position this large: end at the edge.
        if (!(next > last))
            next = right;
        // Each separation is a page column's right edge; every step moves forward and the last one
        // always equals the table's right edge, so the loop ends.
        m_horizontalSeparationes.push_back(next);
        last = next;
    }
}

void QNPrintableView::calculateVerticalWithSize(QSizeF size)
{
    m_verticalSeparationes.clear();
    const double pageHeight = size.height();
    if (!(pageHeight > 0))
        return;
    const double bottom = m_frameToPrint.y() + m_frameToPrint.height();
    // A table that fits one page down gets one separation, at its bottom.
    if (bottom <= pageHeight) {
        m_verticalSeparationes.push_back(bottom);
        return;
    }
    if (bottom / pageHeight > MaximumPagesPerDirection) {
        platform::log(QStringLiteral("The printed outline needs too many pages down; nothing is printed."));
        return;
    }
    QNPrintableTableView *table = view();
    const std::int64_t columns = table ? table->numberOfColumns() : 0;
    // Built only when more than one page is needed; building it reads every cell.
    const ColumnExtents extents(table);

    struct Best {
        std::int64_t column = -1;
        std::int64_t index = -1;
        QRectF rect;
    };
    // The cell crossing y that starts highest (the taller one on a tie),
    // among columns [0, end).
    // Only the columns whose cells reach across y can have one crossing it.
    const auto search = [table, &extents](double y, std::int64_t end, Best &best) {
        // Best is kept across calls: a cell replaces it only by starting higher, or at the same
        // top by being taller.
        extents.forEachColumnAcross(y, end, [&](std::int64_t c) {
            const std::int64_t i = table->printIndexAtYInColumn(y, c);
            if (i < 0)
                return;
            const QRectF rect = table->printRectOfIndexInColumn(i, c);
            if (best.column < 0 || rect.y() < best.rect.y() ||
                (rect.y() == best.rect.y() && rect.height() > best.rect.height())) {
                best.column = c;
                best.index = i;
                best.rect = rect;
            }
        });
    };

    // Below a measuring limit the cells are provisional: pages there are only
    // counted, at a full page each, as no page drawn lies there.
    const double measured =
        table && table->hasQueuedItems() ? table->measuringLimit() : std::numeric_limits<double>::infinity();
    double last = 0;
    while (last < bottom) {
        const double candidate = last + pageHeight;
        // Past the measuring limit each page is a full page tall, and a step too small to move
        // last ends at the bottom.
        if (last >= measured) {
            const double next = candidate > last ? std::min(candidate, bottom) : bottom;
            m_verticalSeparationes.push_back(next);
            last = next;
            continue;
        }
        Best best;
        if (table)
            search(candidate, columns, best);
        // A parent to the left that also covers the found cell's top pulls
        // the cut up to its own top.
        std::int64_t previousColumn = -1;
        std::int64_t previousIndex = -1;
        // Each step searches only the columns left of the current best, at its top, so the column
        // falls each time and the loop runs at most once per column; it stops at column 0 or when
        // the search changes nothing.
        while (best.column > 0 && best.column != previousColumn && best.index != previousIndex) {
            previousColumn = best.column;
            previousIndex = best.index;
            search(best.rect.y(), best.column, best);
        }
        double next = candidate;
        // The cut moves up to the found top only when more than a fifth of a page stays above it:
        // with page 700 and last 0, a cell crossing 700 from 650 moves the cut to 650, so that
        // cell starts the next page; one starting at 100 leaves the cut at 700 and is split.
        if (best.column >= 0 && best.rect.y() - pageHeight / 5 > last)
            next = best.rect.y();
        next = std::min(next, bottom);
        if (!(next > last))
            next = bottom;
        m_verticalSeparationes.push_back(next);
        last = next;
    }
}

bool QNPrintableView::knowsPageRange(platform::Range &range)
{
    // Everything is cleared first, so a call that fails leaves no pages, and the title row is
    // built anew at the next draw.
    range = platform::Range(1, 0);
    m_horizontalSeparationes.clear();
    m_verticalSeparationes.clear();
    m_headerView.reset();
    const std::optional<PrintInfo> info = m_delegate ? m_delegate->currentPrintInfoForPrintableView(this)
                                                     : std::optional<PrintInfo>();
    // Without a delegate or print info, true is still returned, with an empty range.
    if (!info)
        return true;
    // The delegate gets the print info before any size is read.
    m_delegate->updateForPrintWithPrintInfo(this, *info);
    const QSizeF size = contentSizeWithPrintInfo(*info);
    // A non-finite frame gives no separations and so no pages.
    if (!isFiniteRect(m_frameToPrint)) {
        platform::log(QStringLiteral("The printed outline has no finite size; nothing is printed."));
    } else {
        calculateHorizontalWithSize(size);
        calculateVerticalWithSize(size);
    }
    // The frame becomes the unscaled page content, title row included.
    m_frame = QRectF(QPointF(0, 0), contentSizeIncludeTableHeaderWithPrintInfoScaling(*info, false));
    range = platform::Range(1, pageCount());
    return true;
}

std::int64_t QNPrintableView::pageCount() const
{
    // Pages across times pages down; when either list is empty the count is 0.
    return static_cast<std::int64_t>(m_horizontalSeparationes.size() * m_verticalSeparationes.size());
}

bool QNPrintableView::pageCell(std::int64_t page, std::size_t &column, std::size_t &row) const
{
    if (page < 1 || page > pageCount())
        return false;
    const auto across = static_cast<std::int64_t>(m_horizontalSeparationes.size());
    // Pages run across first and are numbered from 1: with 3 across, page 5 is column 1 of row 1.
    column = static_cast<std::size_t>((page - 1) % across);
    row = static_cast<std::size_t>((page - 1) / across);
    return true;
}

QRectF QNPrintableView::viewRectToDrawWithPageNumber(std::int64_t page) const
{
    std::size_t c = 0;
    std::size_t r = 0;
    if (!pageCell(page, c, r))
        return {};
    // The first page in each direction starts at 0.
    const double x0 = c == 0 ? 0 : m_horizontalSeparationes[c - 1];
    const double x1 = m_horizontalSeparationes[c];
    const double y0 = r == 0 ? 0 : m_verticalSeparationes[r - 1];
    const double y1 = m_verticalSeparationes[r];
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

QRectF QNPrintableView::headerViewRectToDrawWithPageNumber(std::int64_t page) const
{
    std::size_t c = 0;
    std::size_t r = 0;
    if (!pageCell(page, c, r))
        return {};
    const double x0 = c == 0 ? 0 : m_horizontalSeparationes[c - 1];
    // The title row spans the page's columns and is the same on every row of pages.
    return QRectF(x0, 0, m_horizontalSeparationes[c] - x0, TableHeaderHeight);
}

QRectF QNPrintableView::rectForPage(qint64 page)
{
    if (page < 1 || page > pageCount())
        return {};
    QSizeF size = viewRectToDrawWithPageNumber(page).size();
    if (m_isPrintTableHeader)
        size.setHeight(size.height() + TableHeaderHeight);
    const double s = scalingFactor();
    // Scaled and rounded outward to whole points: a slice 501 points wide at s = 0.5 gives 250.5,
    // rounded to 251.
    return integralRect(QRectF(0, 0, s * size.width(), s * size.height()));
}

void QNPrintableView::drawRect(QPainter &painter, const QRectF &rect)
{
    // The delegate tells which page is being drawn; with no delegate, a page out of range or no
    // table, nothing is drawn.
    const std::int64_t page = m_delegate ? m_delegate->currentPrintPageNumberForPrintableView(this) : 0;
    QNPrintableTableView *table = view();
    if (page < 1 || page > pageCount() || !table)
        return;
    painter.fillRect(rect, table->backgroundColor());
    const double s = scalingFactor();
    if (m_isPrintTableHeader) {
        // Built lazily at the table's current frame width; knowsPageRange drops it, so a new
        // pagination builds it again.
        if (!m_headerView) {
            m_headerView =
                std::make_unique<QNTableHeaderToPrint>(QRectF(0, 0, table->frame().width(), TableHeaderHeight));
            m_headerView->setTableView(table);
        }
        const QRectF hr = headerViewRectToDrawWithPageNumber(page);
        painter.save();
        // Scaling first and then translating in view units puts the page's slice of the title row
        // at the top left, and the clip keeps neighbouring columns out.
        painter.scale(s, s);
        painter.translate(-hr.x(), -hr.y());
        painter.setClipRect(hr, Qt::IntersectClip);
        m_headerView->drawRect(painter, hr);
        painter.restore();
    }
    const QRectF vr = viewRectToDrawWithPageNumber(page);
    painter.save();
    painter.scale(s, s);
    // The body sits below the title row when one is printed.
    if (m_isPrintTableHeader)
        painter.translate(0, TableHeaderHeight);
    painter.translate(-vr.x(), -vr.y());
    painter.setClipRect(vr, Qt::IntersectClip);
    table->drawRect(painter, vr);
    painter.restore();
}

void QNPrintableView::drawPageBorderWithSize(QPainter &painter, QSizeF borderSize)
{
    // The custom header and footer need the switch on and print info from a delegate; otherwise
    // nothing is drawn here, not even the default border.
    if (!printHeaderFooter() || !m_delegate)
        return;
    const std::optional<PrintInfo> info = m_delegate->currentPrintInfoForPrintableView(this);
    if (!info)
        return;
    const double s = info->scalingFactor();
    const QRectF imageable = info->imageablePageBounds();
    // The imageable area's top, measured down from the border's top edge: the border height less
    // the imageable rectangle's far y edge.
    const double top = borderSize.height() - (imageable.y() + imageable.height());

    // The flag is up only while the two lines are composed.
    m_isNeedsCustomHeaderFooterTabStops = true;
    const platform::AttributedString header = pageHeader();
    const platform::AttributedString footer = pageFooter();
    m_isNeedsCustomHeaderFooterTabStops = false;

    // One line each, no wider than the imageable area, so a long name is
    // truncated in the middle instead of pushing the rest off the paper.
    const auto lineSize = [&imageable](const platform::AttributedString &text) {
        const platform::AttributedString::Attributes attributes =
            text.length() > 0 ? text.attributesAtIndex(0) : platform::AttributedString::Attributes();
        // The height is that of one space in the line's first attributes, so an empty line keeps
        // its font's height.
        const double height = PrintableView::lineSize(platform::AttributedString(QStringLiteral(" "), attributes)).height();
        const double width = std::min(imageable.width(), PrintableView::lineSize(text).width());
        return QSizeF(std::max(0.0, width), height);
    };
    const QSizeF headerSize = lineSize(header);
    const QSizeF footerSize = lineSize(footer);
    const QRectF headerRect(QPointF(imageable.x(), top), headerSize);
    const QRectF footerRect(QPointF(imageable.x(), std::floor(top + imageable.height() - footerSize.height())),
                            footerSize);

    // The custom lines are drawn only when the header fits within the top margin and the footer
    // lies below the bottom margin's edge; otherwise the default border is drawn.
    if (top + headerSize.height() < info->topMargin() &&
        footerRect.y() > borderSize.height() - info->bottomMargin()) {
        painter.save();
        // Undoes the print scale so the lines are laid out in paper points; a factor of 0 or less
        // leaves the painter as it is.
        if (s > 0)
            painter.scale(1 / s, 1 / s);
        // Tabs stop across the imageable width, so each line's band is that wide.
        drawTabbedLine(painter, header, QRectF(headerRect.topLeft(), QSizeF(imageable.width(), headerSize.height())));
        drawTabbedLine(painter, footer, QRectF(footerRect.topLeft(), QSizeF(imageable.width(), footerSize.height())));
        painter.restore();
        return;
    }
    drawDefaultPageBorderWithSize(painter, borderSize);
}

platform::AttributedString QNPrintableView::pageHeader() const
{
    return QNPrintHeaderFooter::pageHeader(*this, defaultPageHeader());
}

platform::AttributedString QNPrintableView::pageFooter() const
{
    return QNPrintHeaderFooter::pageFooter(*this, defaultPageFooter());
}

QString QNPrintableView::printJobTitle() const
{
    // Without a table view the names are empty and every switch below is off, so the header and
    // footer come out empty.
    return m_view ? m_view->printJobTitle() : QString();
}

QString QNPrintableView::printFileName() const
{
    return m_view ? m_view->printFileName() : QString();
}

QString QNPrintableView::printTitle() const
{
    return m_view ? m_view->printTitle() : QString();
}

bool QNPrintableView::printHeaderFooter() const
{
    return m_view && m_view->printHeaderFooter();
}

bool QNPrintableView::printHeaderFooterFileName() const
{
    return m_view && m_view->printHeaderFooterFileName();
}

bool QNPrintableView::printHeaderFooterTitle() const
{
    return m_view && m_view->printHeaderFooterTitle();
}

bool QNPrintableView::printHeaderFooterDateAndTime() const
{
    return m_view && m_view->printHeaderFooterDateAndTime();
}

bool QNPrintableView::printHeaderFooterPageNumber() const
{
    return m_view && m_view->printHeaderFooterPageNumber();
}
