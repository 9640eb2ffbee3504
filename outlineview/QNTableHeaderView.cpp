/*
 * Draws the column titles above a table view and lets the user resize a column by dragging near
 * its right edge. The header cell paints a separator and an inset, clipped title. The header view
 * paints each visible column's cell in the table view's x, shifted left by the horizontal scroll
 * offset, and then a frame line. Mouse down stores the column whose edge is under the pointer,
 * each drag sets that column's width, and mouse up clears it, rebuilds that column's heights and
 * saves the width in the user defaults. The derived view tracks the span of a press, so a user
 * resize reported during it is bracketed by the table view's record and restore of what it shows.
 */
#include "outlineview/QNTableHeaderView.h"
#include "platform/ui/ResponderChain.h"

#include "model/WLPrefDefaults.h"
#include "outlineview/QNScrollView.h"
#include "outlineview/QNTableColumnBase.h"
#include "outlineview/QNTableView.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/settings/UserDefaults.h"
#include "platform/ui/Event.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------
// Header cell

QNTableHeaderCell::QNTableHeaderCell() : QNTableHeaderCell(QString()) {}

QNTableHeaderCell::QNTableHeaderCell(const QString &title) : platform::TextFieldCell(title)
{
    setFont(platform::Font::systemFontOfSize(11));
    setWraps(false);
}

std::unique_ptr<platform::Cell> QNTableHeaderCell::copy() const
{
    return std::unique_ptr<platform::Cell>(new QNTableHeaderCell(*this));
}

void QNTableHeaderCell::drawWithFrame(const QRectF &frame, platform::CellControlView *view)
{
    platform::GraphicsContext *context = platform::GraphicsContext::currentContext();
    if (!context || frame.width() <= 0)
        return;
    QPainter &painter = context->painter();
    painter.save();
    painter.setPen(QPen(QNTableHeaderViewBase::lineColor(), 1));
    // Puts the 1 pt line on the centre of the last whole pixel inside the frame: a frame at x 10,
    // 50.6 wide, gives floor(60.6) - 0.5 = 59.5.
    const double x = std::floor(frame.x() + frame.width()) - 0.5;
    painter.drawLine(QPointF(x, frame.y() + 3), QPointF(x, frame.y() + frame.height() - 3));
    painter.restore();
    // A long title stops at the separator.
    context->saveGraphicsState();
    // One point narrower than the frame, so the title never paints over the separator.
    context->painter().setClipRect(frame.adjusted(0, 0, -1, 0), Qt::IntersectClip);
    // The text is inset 4 pt on the left, 5 pt on the right and 1 pt from the top.
    platform::TextFieldCell::drawWithFrame(frame.adjusted(4, 1, -5, 0), view);
    context->restoreGraphicsState();
}

// ---------------------------------------------------------------------------
// Header view

QNTableHeaderViewBase::QNTableHeaderViewBase(const QRectF &frame, QWidget *parent) : QWidget(parent)
{
    setGeometry(frame.toRect());
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

QNTableHeaderViewBase::~QNTableHeaderViewBase() = default;

void QNTableHeaderViewBase::setTableView(QNTableView *tableView)
{
    m_tableView = tableView;
    update();
}

const QColor &QNTableHeaderViewBase::lineColor()
{
    static const QColor color = QColor::fromRgbF(0.8f, 0.8f, 0.8f, 1.0f);
    return color;
}

QRectF QNTableHeaderViewBase::headerRectOfColumn(std::int64_t column) const
{
    QNTableView *view = m_tableView;
    // Without a table view, or for a column out of range, this returns the zero rect.
    if (!view || column < 0 || column >= view->numberOfColumns())
        return QRectF();
    const double x = view->leftEdgeOfColumn(column);
    return QRectF(x, 0, view->rightEdgeOfColumn(column) - x, height());
}

std::int64_t QNTableHeaderViewBase::columnAtPoint(double x) const
{
    QNTableView *view = m_tableView;
    return view ? view->columnAtPoint(QPointF(x, 0)) : -1;
}

double QNTableHeaderViewBase::scrollOffset() const
{
    QNTableView *view = m_tableView;
    QNScrollView *scrollView = view ? view->enclosingScrollView() : nullptr;
    // Without a scroll view the offset is 0 and the header shows the table view from its left
    // edge.
    return scrollView ? scrollView->documentVisibleRect().x() : 0;
}

QRectF QNTableHeaderViewBase::visibleRect() const
{
    return QRectF(scrollOffset(), 0, width(), height());
}

void QNTableHeaderViewBase::resetCursorRects()
{
    m_cursorRects.clear();
    QNTableView *view = m_tableView;
    if (!view)
        return;
    const std::int64_t n = view->numberOfColumns();
    const QRectF visible = visibleRect();
    // Only the columns whose edges can be on screen.
    const std::int64_t first = std::max<std::int64_t>(0, columnAtPoint(visible.x() - ResizeMargin));
    // Stops before the last column: its right edge gets no resize rectangle, as in mouseDown.
    for (std::int64_t c = first; c < n - 1; ++c) {
        const double right = view->rightEdgeOfColumn(c);
        if (right - ResizeMargin >= visible.x() + visible.width())
            break;
        // A rectangle 2 × 5 pt wide, centred on the edge: a right edge at 100 gives 95 to 105,
        // which is then cut to the visible part.
        const QRectF r = QRectF(right - ResizeMargin, 0, 2 * ResizeMargin, height()).intersected(visible);
        if (!r.isEmpty())
            m_cursorRects.push_back(r);
    }
}

Qt::CursorShape QNTableHeaderViewBase::cursorAtPoint(const QPointF &point) const
{
    // The rectangles are in the table view's x, and the point is in widget coordinates, so the
    // scroll offset is added.
    const QPointF p(point.x() + scrollOffset(), point.y());
    for (const QRectF &r : m_cursorRects)
        if (r.contains(p))
            return Qt::SplitHCursor;
    return Qt::ArrowCursor;
}

void QNTableHeaderViewBase::mouseMoveEvent(QMouseEvent *event)
{
    setCursor(cursorAtPoint(event->position()));
    QWidget::mouseMoveEvent(event);
}

void QNTableHeaderViewBase::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    platform::GraphicsContext context(painter);
    const double offset = scrollOffset();
    // The painter is moved left and the dirty rectangle right by the same offset, so drawRect
    // works entirely in the table view's x.
    painter.translate(-offset, 0);
    drawRect(QRectF(event->rect()).translated(offset, 0));
}

void QNTableHeaderViewBase::drawRect(const QRectF &dirtyRect)
{
    platform::GraphicsContext *context = platform::GraphicsContext::currentContext();
    if (!context)
        return;
    QPainter &painter = context->painter();
    // The widget is marked opaque, so every dirty pixel must be painted, starting with white.
    painter.fillRect(dirtyRect, Qt::white);
    QNTableView *view = m_tableView;
    const double h = height();
    if (view) {
        // Visible columns only: a chain of 10^4 levels has as many columns.
        const platform::Range columns = view->columnsInRect(QRectF(dirtyRect.x(), 0, dirtyRect.width(), 1));
        if (!columns.isNotFound()) {
            for (std::int64_t c = columns.location; c < columns.end(); ++c) {
                QNTableColumnBase *column = view->tableColumnAtIndex(c);
                if (!column)
                    continue;
                const double x = view->leftEdgeOfColumn(c);
                column->headerCell()->drawWithFrame(QRectF(x, 0, view->rightEdgeOfColumn(c) - x, h), nullptr);
            }
        }
    }
    // The frame line, in the header's own frame.
    const double maxX = scrollOffset() + width();
    const double maxY = h;
    QPainterPath path;
    path.moveTo(scrollOffset(), maxY - 0.5);
    path.lineTo(maxX, maxY - 0.5);
    path.lineTo(maxX, 0.5);
    path.lineTo(scrollOffset(), 0.5);
    path.closeSubpath();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(lineColor(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

double QNTableHeaderViewBase::locationX(const platform::ui::Event &event) const
{
    return event.locationInView(this).x() + scrollOffset();
}

void QNTableHeaderViewBase::endEditingOfTableView()
{
    // In-place editing ends before a column changes under it.
    if (QNTableView *view = m_tableView)
        view->endEditing();
}

void QNTableHeaderViewBase::mouseDown(const platform::ui::Event &event)
{
    QNTableView *view = m_tableView;
    if (!view)
        return;
    endEditingOfTableView();
    // A double click returns here, so it never starts a resize.
    if (event.clickCount() == 2) {
        platform::ui::Responder *target = view->doubleActionTarget();
        const QString action = view->doubleAction();
        // Through the one path every action takes: a version shown read-only refuses it.
        if (target && !action.isEmpty() && target->respondsToAction(action))
            platform::ui::ResponderChain::perform(target, action, platform::ui::Sender(this));
        return;
    }
    // Triple and later clicks do nothing.
    if (event.clickCount() != 1)
        return;
    // The first edge (every column's but the last) within 5 pt of x.
    const double x = locationX(event);
    const std::int64_t last = view->numberOfColumns() - 1;
    // With edges at 100 and 200 and x = 198, this gives column 1, whose right edge 200 lies beyond
    // 193. Since 195 < 198 < 205, column 1 is resized.
    std::int64_t c = columnAtPoint(x - ResizeMargin);
    // Near the left end the search starts at column 0 instead of at -1.
    if (x - ResizeMargin < 0)
        c = 0;
    for (; c >= 0 && c < last; ++c) {
        const double r = view->rightEdgeOfColumn(c);
        if (r - ResizeMargin < x && x < r + ResizeMargin) {
            m_resizedColumn = c;
            break;
        }
        // Edges lie in increasing x, so once one starts past x, none further right can match.
        if (r - ResizeMargin >= x)
            break;
    }
}

void QNTableHeaderViewBase::mouseDragged(const platform::ui::Event &event)
{
    QNTableView *view = m_tableView;
    if (!view || m_resizedColumn < 0)
        return;
    QNTableColumnBase *column = view->tableColumnAtIndex(m_resizedColumn);
    if (!column)
        return;
    // The new width runs from the column's left edge to the pointer. A drag left of that edge is
    // ignored.
    const double width = locationX(event) - view->leftEdgeOfColumn(m_resizedColumn);
    if (width < 0)
        return;
    endEditingOfTableView();
    // setWidth clamps and rounds up the value. The last column then fills what is left, and the
    // resize rectangles follow the moved edges.
    column->setWidth(width);
    view->sizeLastColumnToFit();
    resetCursorRects();
    update();
}

void QNTableHeaderViewBase::mouseUp(const platform::ui::Event &event)
{
    QNTableView *view = m_tableView;
    if (m_resizedColumn < 0)
        return;
    const std::int64_t resized = m_resizedColumn;
    // Cleared first, so the next press starts with no column, even when this column is gone.
    m_resizedColumn = -1;
    QNTableColumnBase *column = view ? view->tableColumnAtIndex(resized) : nullptr;
    if (!column)
        return;
    // Heights are measured again for the new width only here, once per drag, not on every move.
    view->rebuildArraysInColumn(column);
    view->setNeedsDisplayInVisibleRect();
    platform::UserDefaults::standardUserDefaults().setDoubleForKey(column->width(), WLPrefKey::LastRizedColumnWidth);
}

// ---------------------------------------------------------------------------
// The header the table view installs

QNTableHeaderView::QNTableHeaderView(const QRectF &frame, QWidget *parent) : QNTableHeaderViewBase(frame, parent) {}

void QNTableHeaderView::mouseDown(const platform::ui::Event &event)
{
    // Set before the base handling, so a resize reported during the press is taken as the user's.
    m_isInMouseDown = true;
    QNTableHeaderViewBase::mouseDown(event);
}

void QNTableHeaderView::mouseUp(const platform::ui::Event &event)
{
    // The base handling rebuilds the column's heights first, so what was recorded is brought back
    // into sight in the new layout.
    QNTableHeaderViewBase::mouseUp(event);
    m_isInMouseDown = false;
    if (m_isInColumnResizeByUser)
        didEndColumnResizeByUser();
}

void QNTableHeaderView::willStartColumnResizeByUser()
{
    // A resize reported outside a press records nothing, and no bracket is opened.
    if (!m_isInMouseDown)
        return;
    m_isInColumnResizeByUser = true;
    if (QNTableView *view = tableView())
        view->setupParametersVisibleAfterResize();
}

void QNTableHeaderView::didEndColumnResizeByUser()
{
    m_isInColumnResizeByUser = false;
    if (QNTableView *view = tableView())
        view->reflectParametersVisibleAfterResize_andClear();
}
