/*
 * Shows a table view through a clip view and keeps the scroll origin as a double point, which the
 * two scrollers mirror in whole steps, scaled when a range passes INT_MAX. tile() places the clip,
 * the scrollers and the table view. Wheel events and scroller moves go through scrollToPoint,
 * which clamps the origin, blits or repaints the table view, and then has reflectScrolledClipView
 * set the scrollers again. The flags m_inTile and m_reflecting stop that loop from re-entering
 * itself. An event filter on the top-level window turns user resizes into one live resize, ended
 * by a delayed message.
 */
#include "outlineview/QNScrollView.h"

#include "outlineview/QNTableHeaderView.h"
#include "outlineview/QNTableView.h"
#include "platform/core/DelayedMessages.h"
#include "platform/ui/Event.h"

#include <QApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Names for the delayed messages: cancelPrevious drops a pending one before a new one is queued,
// so at most one of each waits.
const QString TileSelector = QStringLiteral("tile");
const QString EndLiveResizeSelector = QStringLiteral("endLiveResize");

// The largest scroll offset on an axis.
double maximumOffset(double document, double content)
{
    // Example: a document 1000 high in a content 300 high can scroll 700; a document shorter than
    // its content gives 0, so nothing scrolls.
    return std::max(0.0, document - content);
}

// Points per scroller step: a range past what a scroller counts is scaled.
double scaleFor(double maximum)
{
    // Example: a maximum of 2^32 gives a scale of about 2, so one scroller step is about 2 points;
    // at or below INT_MAX each step is one point.
    return maximum > double(INT_MAX) ? maximum / double(INT_MAX) : 1.0;
}

// Whether a delta can be blitted: 10 on a view 300 high can, but 10.5 or 400 cannot; a NaN delta
// fails the first test.
bool isWholeAndSmall(double delta, int extent)
{
    return delta == std::trunc(delta) && std::abs(delta) < extent;
}

} // namespace

// ---------------------------------------------------------------------------
// Clip view

QNClipView::QNClipView(QWidget *parent) : QWidget(parent)
{
    // paintEvent fills every rect it is given, so Qt need not erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void QNClipView::setBackgroundColor(const QColor &color)
{
    m_backgroundColor = color;
    update();
}

void QNClipView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), m_backgroundColor);
}

// ---------------------------------------------------------------------------
// Scroll view

QNScrollView::QNScrollView(QWidget *parent)
    : QFrame(parent), m_clipView(new QNClipView(this)), m_verticalScroller(new QScrollBar(Qt::Vertical, this)),
      m_horizontalScroller(new QScrollBar(Qt::Horizontal, this))
{
    setFrameShape(QFrame::NoFrame);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The horizontal scroller stays hidden until tile() finds the columns wider than the clip; the
    // vertical one is always shown, and reflectScrolledClipView enables it once there is a range.
    m_horizontalScroller->hide();
    m_verticalScroller->setEnabled(false);
    connect(m_verticalScroller, &QScrollBar::valueChanged, this, [this] { scrollerMoved(); });
    connect(m_horizontalScroller, &QScrollBar::valueChanged, this, [this] { scrollerMoved(); });
}

QNScrollView::~QNScrollView()
{
    // The delayed tile and endLiveResize messages capture this, so they are cancelled before it is
    // gone.
    platform::RunLoop::current().cancelAll(platform::MessageTarget(this));
    if (QNTableView *view = m_documentView)
        view->setScrollHost(nullptr);
}

void QNScrollView::setDocumentView(QNTableView *view)
{
    // A replaced view is hidden and unparented, not deleted. Setting the same view again keeps it
    // shown and only resets the origin and retiles.
    if (QNTableView *old = m_documentView) {
        old->setScrollHost(nullptr);
        if (old != view) {
            old->hide();
            old->setParent(nullptr);
        }
    }
    m_documentView = view;
    m_origin = QPointF(0, 0);
    if (view) {
        view->setParent(m_clipView);
        view->setScrollHost(this);
        // The header is a child of the scroll view, not of the clip, so it does not move with the
        // rows.
        if (QNTableHeaderViewBase *header = view->headerView()) {
            header->setParent(this);
            header->show();
        }
        view->show();
    }
    tile();
}

bool QNScrollView::hasHorizontalScroller() const
{
    return !m_horizontalScroller->isHidden();
}

void QNScrollView::setBackgroundColor(const QColor &color)
{
    m_backgroundColor = color;
    m_clipView->setBackgroundColor(color);
    update();
}

int QNScrollView::scrollerExtent() const
{
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

void QNScrollView::tile()
{
    // tile() calls into the table view and scrollToPoint, which can lead back here; a nested call
    // does nothing.
    if (m_inTile)
        return;
    QNTableView *view = m_documentView;
    if (view && view->isDrawing()) {
        // Nothing moves while the table view paints: the ranges now, the
        // children at the next turn.
        reflectScrolledClipView();
        // Calls made during painting are merged into one tile() at the next turn of the run loop.
        platform::cancelPrevious(this, TileSelector);
        platform::perform(this, TileSelector, {}, 0, [this] { tile(); });
        return;
    }
    QScopedValueRollback<bool> guard(m_inTile, true);
    const int w = width();
    const int h = height();
    const int sb = scrollerExtent();
    // The vertical scroller always takes its width, so the clip width does not depend on whether
    // anything scrolls vertically.
    const int clipWidth = std::max(0, w - sb);
    const int top = view && view->headerView() ? int(HeaderHeight) : 0;
    auto overflows = [&] {
        const std::int64_t n = view ? view->numberOfColumns() : 0;
        return n > 0 && view->rightEdgeOfColumn(n - 1) > clipWidth;
    };
    bool overflow = overflows();
    // Pass one lays out with the first guess about overflow. If the table's own tile changes the
    // answer, pass two lays out with the new answer. Example: the last column ends at 520 in a
    // clip 500 wide, so the horizontal scroller shows and the clip loses sb in height.
    for (int pass = 0; pass < 2; ++pass) {
        const int bottom = overflow ? sb : 0;
        m_verticalScroller->setGeometry(w - sb, 0, sb, std::max(0, h - bottom));
        m_horizontalScroller->setGeometry(0, h - sb, clipWidth, sb);
        m_horizontalScroller->setVisible(overflow);
        m_clipView->setGeometry(0, top, clipWidth, std::max(0, h - top - bottom));
        if (view) {
            view->setGeometry(0, 0, m_clipView->width(), m_clipView->height());
            view->tile();
        }
        // The last column fills the clip: only the other columns can overflow,
        // and the clip's width does not depend on the horizontal scroller.
        const bool now = overflows();
        if (now == overflow)
            break;
        overflow = now;
    }
    // The table's frame after sizeToFit is the document size that scrollToPoint and
    // reflectScrolledClipView read.
    if (view)
        view->sizeToFit();
    // Clamps the kept origin to the new sizes: after the document shrinks, an origin past the new
    // maximum is pulled back. Because m_inTile is set, scrollToPoint leaves the scrollers to the
    // next line.
    scrollToPoint(m_origin);
    reflectScrolledClipView();
    update();
}

void QNScrollView::reflectScrolledClipView()
{
    // setRange and setValue below emit valueChanged; this flag makes scrollerMoved ignore those
    // signals.
    QScopedValueRollback<bool> guard(m_reflecting, true);
    QNTableView *view = m_documentView;
    const QSizeF content = contentSize();
    const QSizeF document = view ? view->frame().size() : QSizeF();
    struct Axis {
        QScrollBar *bar;
        double maximum, page, origin;
        double *scale;
    };
    const Axis axes[] = {
        {m_verticalScroller, maximumOffset(document.height(), content.height()), content.height(), m_origin.y(),
         &m_scaleY},
        {m_horizontalScroller, maximumOffset(document.width(), content.width()), content.width(), m_origin.x(),
         &m_scaleX},
    };
    for (const Axis &a : axes) {
        *a.scale = scaleFor(a.maximum);
        // Example: a maximum of 700 gives a range of 0 to 700. A maximum of 3e9 gives a scale of
        // about 1.4 and INT_MAX steps.
        const double steps = std::min(std::ceil(a.maximum / *a.scale), double(INT_MAX));
        a.bar->setRange(0, int(steps));
        // QScrollBar counts whole steps, so the page step and the line step are scaled like the
        // range and are never below 1.
        a.bar->setPageStep(std::max(1, int(std::min(a.page / *a.scale, double(INT_MAX)))));
        a.bar->setSingleStep(std::max(1, int(std::min(m_lineScroll / *a.scale, double(INT_MAX)))));
        a.bar->setValue(int(std::min(std::round(a.origin / *a.scale), steps)));
        // When nothing scrolls, the scroller is disabled, not hidden, so the layout keeps its
        // width.
        a.bar->setEnabled(a.maximum > 0);
    }
}

void QNScrollView::scrollerMoved()
{
    if (m_reflecting)
        return;
    const auto offset = [](QScrollBar *bar, double scale) {
        // At the last step the offset is infinity, so the clamp in scrollToPoint lands exactly on
        // the far end, which value times scale can miss after scaling.
        return bar->value() == bar->maximum() ? std::numeric_limits<double>::infinity() : bar->value() * scale;
    };
    scrollToPoint(QPointF(hasHorizontalScroller() ? offset(m_horizontalScroller, m_scaleX) : 0,
                          offset(m_verticalScroller, m_scaleY)));
}

QSizeF QNScrollView::contentSize() const
{
    return QSizeF(m_clipView->width(), m_clipView->height());
}

QRectF QNScrollView::documentVisibleRect() const
{
    return QRectF(m_origin, contentSize());
}

void QNScrollView::scrollToPoint(const QPointF &origin)
{
    QNTableView *view = m_documentView;
    const QSizeF content = contentSize();
    // Without a document view the document is as large as the content, so both maximum offsets are
    // 0.
    const QSizeF document = view ? view->frame().size() : content;
    // NaN goes to 0; the far end stays exact however far it is.
    const auto clamp = [](double value, double maximum) {
        return value > 0 ? std::min(value, maximum) : 0.0;
    };
    const QPointF to(clamp(origin.x(), maximumOffset(document.width(), content.width())),
                     clamp(origin.y(), maximumOffset(document.height(), content.height())));
    // An unchanged origin causes no repaint and no notification.
    if (to == m_origin)
        return;
    const QPointF delta = to - m_origin;
    m_origin = to;
    if (view) {
        // Blit what stays on screen and paint only the strip that comes in.
        if (isWholeAndSmall(delta.x(), view->width()) && isWholeAndSmall(delta.y(), view->height()))
            view->scroll(int(-delta.x()), int(-delta.y()));
        else
            view->update();
        view->visibleRectDidChange(); // an open field editor follows its cell
        // The header follows only horizontal moves, and its cursor rects for the column borders
        // shift with x.
        if (delta.x() != 0) {
            if (QNTableHeaderViewBase *header = view->headerView()) {
                header->resetCursorRects();
                header->update();
            }
        }
    }
    // During tile(), the scrollers are set once when tile() finishes instead of here.
    if (!m_inTile)
        reflectScrolledClipView();
}

void QNScrollView::scrollBy(double dx, double dy)
{
    scrollToPoint(m_origin + QPointF(dx, dy));
}

void QNScrollView::setNeedsDisplayInRect(const QRectF &rect)
{
    QNTableView *view = m_documentView;
    if (!view)
        return;
    // The rect is in document coordinates and is moved into the view's coordinates. Example: y
    // 1000 with an origin y of 900 becomes y 100; a part outside the visible area is dropped.
    const QRectF shown = rect.translated(-m_origin).intersected(QRectF(0, 0, view->width(), view->height()));
    if (!shown.isEmpty())
        view->update(shown.toAlignedRect());
}

void QNScrollView::scrollWheel(const platform::ui::Event &event)
{
    double dx, dy;
    if (event.hasPreciseScrollingDeltas()) {
        dx = event.scrollingDeltaX();
        dy = event.scrollingDeltaY();
    } else {
        // Example: 3 wheel lines times a line scroll of 10 gives 30 points per notch.
        const double points = QApplication::wheelScrollLines() * m_lineScroll;
        dx = event.deltaX() * points;
        dy = event.deltaY() * points;
    }
    // The signs are flipped, so a positive wheel delta lowers the origin.
    scrollBy(-dx, -dy);
}

void QNScrollView::wheelEvent(QWheelEvent *event)
{
    double dx, dy;
    if (!event->pixelDelta().isNull()) {
        dx = event->pixelDelta().x();
        dy = event->pixelDelta().y();
    } else {
        const double points = QApplication::wheelScrollLines() * m_lineScroll;
        // angleDelta counts 120 per notch, so one notch scrolls wheelScrollLines times the line
        // scroll.
        dx = event->angleDelta().x() / 120.0 * points;
        dy = event->angleDelta().y() / 120.0 * points;
    }
    scrollBy(-dx, -dy);
    event->accept();
}

void QNScrollView::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // window() can change when an ancestor is reparented, and that sends no ParentChange to this
    // widget; each resize checks it again.
    watchTopLevel();
    tile();
}

void QNScrollView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), m_backgroundColor);
}

void QNScrollView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ParentChange)
        watchTopLevel();
    QFrame::changeEvent(event);
}

void QNScrollView::watchTopLevel()
{
    QWidget *top = window();
    // When the view is its own window, it is not watched. When the window is unchanged, there is
    // nothing to do.
    if (top == m_watchedTopLevel || top == this)
        return;
    // Only one window is watched at a time. The QPointer is null if the old window has been
    // destroyed.
    if (m_watchedTopLevel)
        m_watchedTopLevel->removeEventFilter(this);
    m_watchedTopLevel = top;
    top->installEventFilter(this);
}

bool QNScrollView::eventFilter(QObject *object, QEvent *event)
{
    // Only the user resizes a window spontaneously once it is on screen. The
    // window system's resizes before that (the size Qt hands over with the
    // first exposure, the window manager's placement) are not a live resize:
    // taken for one, they end the edit a new document starts with.
    if (object == m_watchedTopLevel && event->type() == QEvent::Resize && event->spontaneous()
        && m_watchedTopLevel->testAttribute(Qt::WA_Mapped))
        windowDidResizeByUser();
    // The filter only observes; the event always goes on.
    return QFrame::eventFilter(object, event);
}

void QNScrollView::windowDidResizeByUser()
{
    // Only the first resize of a run tells the table view that a live resize starts.
    if (!m_inLiveResize) {
        m_inLiveResize = true;
        if (QNTableView *view = m_documentView)
            view->viewWillStartLiveResize();
    }
    // Each resize postpones the end, so the live resize ends LiveResizeQuietTime after the last
    // resize of the run.
    platform::cancelPrevious(this, EndLiveResizeSelector);
    platform::perform(this, EndLiveResizeSelector, {}, LiveResizeQuietTime, [this] { endLiveResize(); });
}

void QNScrollView::endLiveResize()
{
    // The state may already be cleared by the time the delayed message runs.
    if (!m_inLiveResize)
        return;
    m_inLiveResize = false;
    if (QNTableView *view = m_documentView)
        view->viewDidEndLiveResize();
}
