// The table view in its scroll view: header installation, tiling, the last
// column filling the width, frame changes, the background colour and live
// resizing.
#include "outlineview/QNTableView.h"

#include "outlineview/QNScrollView.h"
#include "outlineview/QNTableHeaderView.h"
#include "platform/ui/Responder.h"

#include <QScrollBar>

#include <algorithm>

// Null when there is no scroll host or the host is not a QNScrollView; each scroll-view step in
// this file is then skipped.
QNScrollView *QNTableView::enclosingScrollView() const
{
    return dynamic_cast<QNScrollView *>(m_scrollHost);
}

// The colour reaches the scroll view and the clip view holding the header, so the areas around and
// above the cells match the table; update() repaints with it.
void QNTableView::setBackgroundColor(const QColor &color)
{
    m_backgroundColor = color;
    if (QNScrollView *scrollView = enclosingScrollView())
        scrollView->setBackgroundColor(color);
    if (QNTableHeaderViewBase *header = m_headerView)
        if (auto *clip = qobject_cast<QNClipView *>(header->parentWidget()))
            clip->setBackgroundColor(color);
    update();
}

// Without a header no column is ever reported as being resized.
bool QNTableView::isColumnBeingResized() const
{
    const QNTableHeaderViewBase *header = m_headerView;
    return header && header->resizedColumn() >= 0;
}

platform::ui::Responder *QNTableView::doubleActionTarget() const
{
    // Reads the target through the lifetime slot taken in setDoubleActionTarget; with no slot
    // there is no target.
    return m_doubleActionTarget ? *m_doubleActionTarget : nullptr;
}

void QNTableView::setDoubleActionTarget(platform::ui::Responder *target)
{
    // Not retained: a target that goes away reads as none.
    m_doubleActionTarget = target ? target->lifetimeSlot() : nullptr;
}

void QNTableView::setHeaderView(QNTableHeaderViewBase *header)
{
    QNTableHeaderViewBase *old = m_headerView;
    // Setting the header already installed skips this teardown and only re-runs the setup below.
    if (old && old != header) {
        old->setTableView(nullptr);
        old->hide();
        // The scroll view owned it as a child.
        if (old->parentWidget())
            old->deleteLater();
        // deleteLater frees the old header only once control returns to the event loop;
        // unparenting takes it out of the scroll view's children at once.
        old->setParent(nullptr);
    }
    m_headerView = header;
    if (!header)
        return;
    header->setTableView(this);
    if (QNScrollView *scrollView = enclosingScrollView()) {
        header->setParent(scrollView);
        header->show();
    }
    // viewWillDraw consumes this flag, resetting the header's cursor rects once before the next
    // paint.
    m_isNeedsResetCursorRectOfHeaderView = true;
}

void QNTableView::setupHeaderViewCornerView()
{
    QNScrollView *scrollView = enclosingScrollView();
    if (!scrollView)
        return;
    if (!m_headerView)
        setHeaderView(new QNTableHeaderView(QRectF(0, 0, 16, 16), scrollView));
    sizeToFit();
    scrollView->tile();
    // One line scroll is 1.4 cell heights, e.g. a cell height of 20 scrolls 28 per line.
    scrollView->setLineScroll(1.4 * cellHeight());
}

void QNTableView::tile()
{
    QNScrollView *scrollView = enclosingScrollView();
    if (!scrollView)
        return;
    // The last column is stretched before anything is laid out against it.
    sizeLastColumnToFit();
    QScrollBar *scroller = scrollView->verticalScroller();
    const QRect v = scroller->geometry();
    const int top = int(QNScrollView::HeaderHeight);
    // The scroller starts below the header and keeps its bottom edge: at y 0 with height 300 and
    // header height H it becomes y H, height 300 − H, never negative.
    scroller->setGeometry(v.x(), top, v.width(), std::max(0, v.y() + v.height() - top));
    if (QNTableHeaderViewBase *header = m_headerView) {
        // As wide as the scroll view: it draws in this view's x, moved by the
        // horizontal scroll.
        header->setGeometry(0, 0, scrollView->width(), top);
        // Raised so the header stays above the table's content.
        header->raise();
    }
}

void QNTableView::sizeLastColumnToFit()
{
    double width;
    if (m_scrollHost)
        width = m_scrollHost->contentSize().width();
    else if (parentWidget())
        width = parentWidget()->width();
    else
        return;
    // With no columns there is nothing to stretch.
    const std::int64_t n = numberOfColumns();
    if (n == 0)
        return;
    const double others = leftEdgeOfColumn(n - 1);
    // The last column takes what the others leave: width 500 with columns of 120 and 80 before it
    // gives 300, and never less than 0.
    m_tableColumns[static_cast<std::size_t>(n - 1)]->setWidth(std::max(0.0, width - others));
}

void QNTableView::tableViewFrameDidChange()
{
    // While a live resize runs, tiling waits for viewDidEndLiveResize.
    if (inLiveResize())
        return;
    if (QNScrollView *scrollView = enclosingScrollView())
        scrollView->tile();
}

void QNTableView::viewWillStartLiveResize()
{
    m_inLiveResize = true;
}

void QNTableView::viewDidEndLiveResize()
{
    m_inLiveResize = false;
    sizeLastColumnToFit();
    // The last column's width has just changed, so its arrays are rebuilt; the guard keeps back()
    // off an empty vector.
    if (numberOfColumns() > 0)
        rebuildArraysInColumn(m_tableColumns.back().get());
    setNeedsDisplayInVisibleRect();
}
