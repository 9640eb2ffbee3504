// Dragging items out of an outline view and dropping onto it: the drag image,
// the pasteboard through the screen adapter, and for every pointer position
// either a cell to drop on or a place between items with its indicator.
#include "outlineview/QNTreeView.h"

#include "model/NSImagePrivateCategories.h"
#include "model/QNExceptionController.h"
#include "model/QNTreeViewDataSource.h"
#include "outlineview/QNTableColumnBase.h"
#include "outlineview/QNTreeCellCore.h"
#include "outlineview/QNTreeViewAdapter.h"
#include "outlineview/QNTreeViewControllerCore.h"
#include "outlineview/QNTreeViewDelegate.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/DragSession.h"
#include "platform/ui/Event.h"
#include "platform/ui/QtEventAdapter.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// Width of one indent level. The pointer-to-level mapping in dropAboveMouseLevelWithItemInColumn
// steps by it, and so do the x positions of both drop indicators.
constexpr double LevelWidth = 18;
// ContentInset and half of CapWidth place level 0 of the drop line. The line starts at the
// column's left edge plus the number label width, plus ContentInset, plus CapWidth / 2, plus level
// × LevelWidth.
constexpr double ContentInset = 7;
constexpr double CapWidth = 10;
// Opacity at which the rendered cells are copied into the final drag image.
constexpr double DraggedCellOpacity = 0.38;
// The "no level" marker held in the unsigned level fields. clearDragStatus and
// setNoDropDestination reset m_dropAboveLevel to it.
constexpr std::uint64_t LevelNotFound = std::uint64_t(platform::NotFound);
// A drag must offer this type before draggingEntered allows any operation. FileNamesType is tested
// through hasUrls in offersType rather than by its format name.
const QString StringType = QStringLiteral("text/plain");
const QString FileNamesType = QStringLiteral("text/uri-list");

// Hands the reason to QNExceptionController and does not return, so callers use it to end a path
// that must not go on.
[[noreturn]] void raiseFailure(const char *reason)
{
    QNExceptionController::raiseWithString(QString::fromLatin1(reason));
}

// The drag this application started, kept while its loop runs: a drop event
// from a synthetic source or another process names no source widget, and the
// source view or its document may go while the loop runs.
struct RunningDrag {
    // Set only from the point writeAndRunDrag starts a drag until draggedImageEndedAtOperation or
    // endDragOfDestroyedView clears the record. While it is set, mouseDragged refuses to start
    // another drag.
    bool active = false;
    // A QPointer reads null once the view object is destroyed, so comparisons with `this` cannot
    // match a view that is gone.
    QPointer<QNTreeView> source;
    QNTreeViewDataSource *dataSource = nullptr;
    // Comes from the data source's lifetimeToken. Once the token has expired, liveDataSource no
    // longer hands out the raw pointer above.
    std::weak_ptr<const void> dataSourceAlive;
    // The mime data given to the drag. carries() recognises a drop of this same drag by pointer
    // equality with the event's mime data.
    QPointer<QMimeData> data;
    // Operation mask reported to destinations that recognise this drag. It is used instead of the
    // mask derived from Qt's possible actions.
    int mask = platform::ui::DragOperationNone;
    // The view the drop reloaded, and the build it made: when the drag ends on
    // the view it started from, a second full reload would change nothing.
    QPointer<QNTreeView> reloadedByDrop;
    // Build count of the reloaded view's algorithm right after the drop's reload.
    // draggedImageEndedAtOperation skips its own reload only while the count is still equal.
    std::uint64_t reloadedBuild = 0;

    // Gives null when no drag is running or the token has expired, so callers get either a live
    // data source or none.
    QNTreeViewDataSource *liveDataSource() const
    {
        return active && !dataSourceAlive.expired() ? dataSource : nullptr;
    }
    // A null data pointer matches nothing, and the drag must also be active.
    bool carries(const QMimeData *pasteboard) const { return active && data && data == pasteboard; }
};

// A function-local static: one record shared by every view in the process, created on first use.
RunningDrag &runningDrag()
{
    static RunningDrag drag;
    return drag;
}

// What a drop target learns of a Qt drag event.
class EventDraggingInfo final : public QNTreeViewDraggingInfo {
public:
    // Every value is captured at construction. The location is converted from widget coordinates
    // into the view's own. m_ours is true only when the event carries the exact mime data object
    // of the running drag.
    EventDraggingInfo(QNTreeView *view, const QDropEvent *event)
        : m_view(view), m_data(event->mimeData()),
          m_location(view->convertPointFromWidget(event->position())),
          m_flags(platform::ui::modifierFlagsFromQt(event->modifiers())),
          m_ours(runningDrag().carries(event->mimeData())), m_otherSource(event->source() != nullptr),
          m_actions(event->possibleActions())
    {
    }
    const QMimeData *draggingPasteboard() const override { return m_data; }
    // A drag counts as having a source when it is our own running drag, or when Qt names a source
    // object for the event.
    bool hasDraggingSource() const override { return m_ours || m_otherSource; }
    quint64 modifierFlags() const override { return m_flags; }
    QPointF draggingLocation() const override { return m_location; }
    int draggingSourceOperationMask() const override
    {
        // Our own drag reports the mask stored when it started; any other drag has Qt's possible
        // drop actions mapped to a mask.
        return m_ours ? runningDrag().mask : platform::ui::operationMaskForDropActions(m_actions);
    }
    QNTreeViewDataSource *draggingSourceDataSource() const override
    {
        // Only our own drag exposes its data source, and only while that source is still alive;
        // foreign drags give none.
        return m_ours ? runningDrag().liveDataSource() : nullptr;
    }
    QNNodeRef destinationWindowRootItem() const override
    {
        // Only the selected tab's views are on screen to take a drop.
        QNTreeViewAdapterAlgorithm *algo = m_view ? m_view->adapterAlgo() : nullptr;
        // Root of the layout algorithm attached to the view. It is a null node when the view or
        // its algorithm is gone.
        return algo ? algo->rootItem() : QNNodeRef();
    }
    void reloadDestinationView() override
    {
        // m_view is a QPointer, so a view destroyed during the drop is skipped rather than
        // reloaded.
        if (m_view)
            m_view->reloadDataAsDropDestination();
    }

private:
    QPointer<QNTreeView> m_view;
    // Borrowed from the event. Every EventDraggingInfo is a local of one Qt event handler, so the
    // pointer never outlives its event.
    const QMimeData *m_data;
    QPointF m_location;
    quint64 m_flags;
    bool m_ours;
    bool m_otherSource;
    Qt::DropActions m_actions;
};

// The screen adapter behind the view's layout algorithm, of either kind.
template <class Body>
auto withScreenAdapter(QNTreeViewAdapterAlgorithm *algo, Body body) -> decltype(body(std::declval<QNTreeViewAdapter &>()))
{
    // Tried in order as a tree screen adapter, then as a list one. The body receives the matching
    // concrete adapter through its auto& parameter.
    if (auto *tree = dynamic_cast<QNScreenAdapter<QNTreeViewAdapterAlgorithm> *>(algo))
        return body(*tree);
    if (auto *list = dynamic_cast<QNScreenAdapter<QNListViewAdapterAlgorithm> *>(algo))
        return body(*list);
    // Any other algorithm gives a value-initialised result, such as false or 0. A null algo also
    // lands here, because dynamic_cast of null is null.
    return {};
}

// The level where x points, in steps of `step` from base, given that it
// must stop where the next level would reach right: the smallest L with
// right <= base + (L + 1) step or x < base + L step. Worked out directly,
// since a column may be as wide as a document says.
std::uint64_t levelAt(double x, double base, double right, double step)
{
    // fits(L) holds when level L + 1 would no longer fit left of right, or when the pointer lies
    // left of the start of level L.
    auto fits = [&](double level) { return right <= base + (level + 1) * step || x < base + level * step; };
    // Smallest L that satisfies the width bound, clamped at 0. Example: base 40, right 100, step
    // 18 gives 60/18 − 1 = 2.33, ceiling 3. Level 3 reaches 40 + 4·18 = 112 ≥ 100, while level 2
    // reaches only 94.
    const double byWidth = std::max(0.0, std::ceil((right - base) / step - 1));
    // Smallest L that satisfies the pointer bound. For x = 70 that is floor(30/18) + 1 = 2,
    // because 70 < 40 + 36 but not < 40 + 18. A pointer left of base gives 0.
    const double byPointer = x < base ? 0.0 : std::floor((x - base) / step) + 1;
    // fits is an "or", so the smallest L meeting either bound is the smaller of the two. The
    // example above yields min(3, 2) = 2. The cap bounds huge widths before the loops and the
    // cast.
    double level = std::min({byWidth, byPointer, 1e15});
    // A non-finite value from degenerate inputs falls back to level 0.
    if (!std::isfinite(level))
        level = 0;
    // Rounding may leave the closed form one step off.
    for (int i = 0; i < 2 && level > 0 && fits(level - 1); ++i)
        level -= 1;
    // The estimate moves down while the level below still fits, and up while it does not fit. Each
    // direction is limited to two steps, since the closed forms are off only by rounding.
    for (int i = 0; i < 2 && !fits(level); ++i)
        level += 1;
    return std::uint64_t(level);
}

// The top or bottom of a cell as the last layout stored it, truncated as the
// cell's rectangle is. The line of a drop may lie far below what is shown
// (after a branch of a million children): it is drawn only once scrolled to,
// and by then that part is measured, so nothing is measured for it now.
double storedEdgeOfCell(const QNTableView &view, std::int64_t column, std::int64_t index, bool bottom)
{
    // Any index outside the column, including −1, gives position 0.
    if (index < 0 || index >= view.numberOfIndexesInColumn(column))
        return 0;
    // Top and height are truncated separately, so the bottom is top plus the truncated height. For
    // example, 10.7 and 20.6 give 10 + 20 = 30.
    const double top = std::trunc(view.storedPositionAtColumnIndex(column, index));
    return bottom ? top + std::trunc(view.storedHeightAtColumnIndex(column, index)) : top;
}

bool offersType(const QMimeData *data, const QString &type)
{
    if (!data)
        return false;
    // URL lists are recognised through hasUrls; every other type needs that exact format. Null
    // data offers nothing.
    return type == FileNamesType ? data->hasUrls() : data->hasFormat(type);
}

} // namespace

// ---------------------------------------------------------------------------
// Small helpers

std::int64_t QNTreeView::indentLevelOf(const QNNodeRef &item)
{
    // A null item is level 0, without asking anyone.
    if (!item)
        return 0;
    // The controller core, when present, is asked before the delegate. With neither of them the
    // level is 0.
    if (QNTreeViewControllerCore *core = controllerCore())
        return core->indentLevelForItem(item);
    QNTreeViewDelegate *owner = controller();
    return owner ? owner->indentLevelForItem(item) : 0;
}

double QNTreeView::numberLabelWidthOfColumn(std::int64_t column)
{
    QNTreeViewDelegate *owner = controller();
    // Zero unless the delegate shows number labels. Otherwise the width comes from QNTreeCellCore
    // and depends on the column.
    return owner && owner->showNumberLabel() ? QNTreeCellCore::numberLabelWidthForColumnLevel(column) : 0;
}

// Only sets the source flag; the point itself is not stored. dropLevelRangeWithItemAboveItem reads
// the flag so a dragged item cannot become the new parent of the drop.
void QNTreeView::setDragSourcePoint(const QPointF &) { m_isDragSource = true; }

void QNTreeView::clearDragSourcePoint() { m_isDragSource = false; }

// Resets the session flag and all destination state. The next draggingUpdated rebuilds them from
// the pointer.
void QNTreeView::clearDragStatus()
{
    m_isDragSessionInProgress = false;
    m_dropOperation = 0;
    m_dragDestinationRow = -1;
    m_dragDestinationCol = -1;
    m_dragDestinationY = -1.0;
    m_dragDestinationItem.reset();
    m_dragDestinationChildIndex = -1;
    m_dropAboveLevel = LevelNotFound;
    m_dragCursolPoint = QPointF();
}

// Unlike clearDragStatus, this keeps the session flag, m_dropOperation and the cursor point. The
// view stays in between-items mode with no destination, so nothing is drawn or validated.
void QNTreeView::setNoDropDestination()
{
    m_dragDestinationItem.reset();
    m_dragDestinationChildIndex = -1;
    m_dragDestinationCol = -1;
    m_dragDestinationRow = -1;
    m_dragDestinationY = -1.0;
    m_dropAboveLevel = LevelNotFound;
}

// After a reload the stored column or row may lie past the end; out-of-range values become −1, so
// the indicator draws nothing. The row check uses the already corrected column.
void QNTreeView::validateDragStatus()
{
    if (m_dragDestinationCol >= numberOfColumns())
        m_dragDestinationCol = -1;
    if (m_dragDestinationRow >= numberOfIndexesInColumn(m_dragDestinationCol))
        m_dragDestinationRow = -1;
}

// ---------------------------------------------------------------------------
// Source

int QNTreeView::draggingSourceOperationMaskForLocal(bool local) const
{
    // Inside the application the generic operation is offered, elsewhere only copy;
    // writeAndRunDrag offers the union of both.
    return local ? platform::ui::DragOperationGeneric : platform::ui::DragOperationCopy;
}

void QNTreeView::mouseDragged(const platform::ui::Event &event)
{
    const QPointF point = locationOfEvent(event);
    // The pointer must move a straight-line distance of at least min(8, half a row) from the
    // press. With rows 12 high that is 6 points.
    const double threshold = std::min(8.0, cellHeight() * 0.5);
    if (std::hypot(point.x() - m_mouseDownPoint.x(), point.y() - m_mouseDownPoint.y()) < threshold)
        return;
    // One try per press, and never a drag inside a drag.
    if (m_isDragRefusedForPress || runningDrag().active)
        return;
    // The drag starts from the pressed cell, not from where the pointer is now.
    QNTreeViewAdapterAlgorithm *algo = adapterAlgo();
    const std::int64_t column = m_mouseDownColumn;
    const std::int64_t row = m_mouseDownRow;
    // The press must have hit a cell that holds an item. writeAndRunDrag resets the press cell to
    // −1 once a drag has taken the release.
    if (!algo || column < 0 || row < 0 || !algo->itemAtColumnIndex(column, row))
        return;
    // Pressing inside an existing selection drags all of it. A cell in another column replaces
    // both the column and the cell selection, and an unselected cell replaces the cell selection.
    if (column != selectedColumn()) {
        selectColumnIndexesByExtendingSelection(platform::IndexSet{column}, false);
        selectCellIndexesByExtendingSelection(platform::IndexSet{row}, false);
    } else if (!isIndexSelected(row)) {
        selectCellIndexesByExtendingSelection(platform::IndexSet{row}, false);
    }
    // Nothing is dragged when the selection ends up empty.
    if (numberOfSelectedIndexes() == 0)
        return;
    QPointF location;
    // location receives the image's lower-left corner in view coordinates.
    const QImage image =
        dragImageForRowsWithIndexesTableColumnsEventOffset(selectedCellIndexes(), tableColumns(), &event, &location);
    // A null image means nothing could be drawn. The source flag set while the image was built is
    // dropped again.
    if (image.isNull()) {
        clearDragSourcePoint();
        return;
    }
    writeAndRunDrag(image, location, point);
}

int QNTreeView::writeAndRunDrag(const QImage &image, const QPointF &location, const QPointF &pointer)
{
    QNTreeViewDelegate *owner = controller();
    QNTreeViewDataSource *dataSource = owner ? owner->dataSource() : nullptr;
    // The selected rows are copied into a vector for the adapter's pasteboard writer.
    std::vector<std::int64_t> indexes;
    indexes.reserve(std::size_t(numberOfSelectedIndexes()));
    selectedCellIndexes().enumerateIndexes([&](std::int64_t i) {
        indexes.push_back(i);
        return true;
    });
    // Owned here until it moves into the request. running.data keeps a QPointer to it so drop
    // events of this drag can be recognised.
    auto data = std::make_unique<QMimeData>();
    const bool written = withScreenAdapter(adapterAlgo(), [&](auto &adapter) {
        return adapter.writeIndexesToPasteboard(this, indexes, data.get());
    });
    if (!written) {
        // Nothing of the failed drag stays behind: not the source flag, not
        // the dragging items.
        m_isDragRefusedForPress = true;
        clearDragSourcePoint();
        // Even a failed write is closed on the data source, with no operation.
        if (dataSource)
            dataSource->endedDraggingOperation(this, platform::ui::DragOperationNone);
        return platform::ui::DragOperationNone;
    }

    RunningDrag &running = runningDrag();
    // Any leftover record is replaced whole, so reload markers from an earlier drag cannot carry
    // over.
    running = RunningDrag();
    running.active = true;
    running.source = this;
    running.dataSource = dataSource;
    // Without a data source the token stays empty, and liveDataSource then returns null.
    if (dataSource)
        running.dataSourceAlive = dataSource->lifetimeToken();
    running.data = data.get();
    // Drop targets in these views see only the local mask, not the copy operation offered to
    // others.
    running.mask = draggingSourceOperationMaskForLocal(true);

    platform::ui::DragRequest request;
    request.source = this;
    request.data = std::move(data);
    request.image = image;
    // The image's lower-left corner sits at location, so its top-left is location raised by the
    // image height; the hot spot is the pointer's offset from that corner. Example: location (10,
    // 200), height 50, pointer (30, 170) gives hot spot (20, 20).
    const QPointF topLeft(location.x(), location.y() - image.deviceIndependentSize().height());
    request.hotSpot = (pointer - topLeft).toPoint();
    request.allowedOperations = draggingSourceOperationMaskForLocal(true) | draggingSourceOperationMaskForLocal(false);

    // Guard taken before the nested drag loop, because the view can be destroyed while that loop
    // runs.
    QPointer<QNTreeView> self(this);
    // Returns once the drag is over, with the operation the target chose.
    const int operation = platform::ui::runDrag(std::move(request));
    // The loop ran the event loop: the view may be gone, and then its end
    // closed the drag already.
    if (!self)
        return operation;
    // The drag took the press's release.
    m_mouseDownColumn = -1;
    m_mouseDownRow = -1;
    draggedImageEndedAtOperation(image, location, operation);
    return operation;
}

// Closes a drag this view started. With this view's running record, the data source comes from the
// record and only while it is alive. Otherwise the delegate's current data source is used.
void QNTreeView::draggedImageEndedAtOperation(const QImage &, const QPointF &, int operation)
{
    clearDragSourcePoint();
    RunningDrag &running = runningDrag();
    QNTreeViewDataSource *dataSource = nullptr;
    bool dataSourceGone = false;
    bool reloadedAlready = false;
    if (running.active && running.source == this) {
        QNTreeViewAdapterAlgorithm *algo = adapterAlgo();
        // The reload is skipped only when a drop reloaded this same view and nothing has rebuilt
        // it since. That holds while the algorithm's build count still equals the recorded one.
        reloadedAlready = running.reloadedByDrop == this && algo && algo->buildCount() == running.reloadedBuild;
        dataSource = running.liveDataSource();
        // A data source that existed at the start but whose token has expired marks the document
        // as gone, and then no reload follows.
        dataSourceGone = !dataSource && running.dataSource;
        // The record is cleared before the data source is called, so nothing it does sees this
        // drag as still running.
        running = RunningDrag();
    } else if (QNTreeViewDelegate *owner = controller()) {
        dataSource = owner->dataSource();
    }
    if (dataSource)
        dataSource->endedDraggingOperation(this, operation);
    // Any completed operation reloads and repaints the view. The exceptions are when the drop's
    // own reload is still current, or when the document is gone.
    if (operation != platform::ui::DragOperationNone && !dataSourceGone) {
        if (!reloadedAlready)
            reloadData();
        setNeedsDisplayInVisibleRect();
    }
}

// Only the source view of the active drag acts here. It clears the record and tells a still-live
// data source that the drag ended with no view and no operation.
void QNTreeView::endDragOfDestroyedView()
{
    RunningDrag &running = runningDrag();
    if (!running.active || running.source.data() != this)
        return;
    QNTreeViewDataSource *dataSource = running.liveDataSource();
    running = RunningDrag();
    if (dataSource)
        dataSource->endedDraggingOperation(nullptr, platform::ui::DragOperationNone);
}

QImage QNTreeView::dragImageForRowsWithIndexesTableColumnsEventOffset(
    const platform::IndexSet &indexes, const std::vector<std::shared_ptr<QNTableColumnBase>> &tableColumns,
    const platform::ui::Event *, QPointF *location)
{
    const QRectF visible = visibleRect();
    const QSizeF limit = NSImagePrivateCategories::dragImageAlphaMaskLimitSize();
    // The image may be up to 1.8 times the visible width and 1.2 times the visible height, plus
    // one point, but never less than the alpha mask's size limit.
    const double maxWidth = std::max(visible.width() * 1.8 + 1, limit.width());
    const double maxHeight = std::max(visible.height() * 1.2 + 1, limit.height());

    // The source flag is set before any early return. mouseDragged clears it again when the image
    // comes back null.
    setDragSourcePoint(m_mouseDownPoint);
    const std::int64_t column = selectedColumn();
    if (column < 0 || indexes.isEmpty())
        return {};
    // Copied before the selection below is reset, so the set that is drawn does not depend on what
    // reselecting does to the argument.
    const platform::IndexSet cells = indexes;
    selectColumnIndexesByExtendingSelection(platform::IndexSet{column}, false);
    selectCellIndexesByExtendingSelection(cells, false);

    const QRectF columnRect = rectOfColumn(column);
    const double top = rectOfIndexInColumn(cells.firstIndex(), column).top();
    // Measured only as far as the tallest image reaches: a last cell below
    // that makes R taller than the limit whatever its exact place.
    ensureMeasuredThrough(top + maxHeight + 1);
    const double bottom = storedEdgeOfCell(*this, column, cells.lastIndex(), true);
    // R spans the column's width, from the top of the first selected cell to the stored bottom of
    // the last one. Unselected cells in between are inside R but are not drawn.
    QRectF r(columnRect.x(), top, columnRect.width(), bottom - top);
    // When R is too wide or too tall, it is centred on the visible rect's centre in that direction
    // and cut to the maximum.
    if (r.width() > maxWidth) {
        r.setX(visible.center().x() - maxWidth / 2);
        r.setWidth(maxWidth);
    }
    if (r.height() > maxHeight) {
        r.setY(visible.center().y() - maxHeight / 2);
        r.setHeight(maxHeight);
    }
    // location is R's lower-left corner. It is set even when the image turns out empty.
    if (location)
        *location = QPointF(r.x(), r.y() + r.height());
    // Written as negations so that a NaN size also returns an empty image.
    if (!(r.width() > 0) || !(r.height() > 0))
        return {};

    // Pixel size is rounded up at a device ratio of at least 1. For example, R of 100.2 by 30 at
    // ratio 2 gives 201 by 60 pixels.
    const double ratio = std::max(1.0, devicePixelRatioF());
    const QSize pixels(int(std::ceil(r.width() * ratio)), int(std::ceil(r.height() * ratio)));
    QImage layer(pixels, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        // Each selected cell that meets R is drawn straight into its place;
        // cells do not overlap, so this is the same as one image per cell.
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // Shifts the painter so that view coordinates land at the right place in R's image.
        painter.translate(-r.topLeft());
        platform::GraphicsContext context(painter);
        // The table column handed to the delegate. It is none when the column index is past the
        // end of the list.
        QNTableColumnBase *tableColumn =
            column < std::int64_t(tableColumns.size()) ? tableColumns[std::size_t(column)].get() : nullptr;
        auto *controlView = dynamic_cast<platform::CellControlView *>(this);
        const platform::Range inRect = indexesInRectInColumn(r, column);
        // Visits only selected indexes within the rows R covers. It starts at the first selected
        // index at or after the range start and jumps to the next selected index each time, until
        // the range end or until none remain.
        std::int64_t i = inRect.isNotFound() ? platform::NotFound : cells.indexGreaterThanOrEqualToIndex(inRect.location);
        for (; i != platform::NotFound && i < inRect.end(); i = cells.indexGreaterThanOrEqualToIndex(i + 1)) {
            const QRectF frame = frameOfCellAtColumnIndex(column, i);
            if (!frame.intersects(r))
                continue;
            std::shared_ptr<QNMeasuringCell> prepared = preparedCellAtColumnIndex(column, i);
            platform::Cell *cell = prepared ? prepared->cell() : nullptr;
            // A selected cell inside R with no prepared cell raises rather than leaving a gap.
            if (!cell)
                raiseFailure("invalid status");
            // Detached from the view, configured by the delegate as for display, then marked
            // unselected, so the selection highlight is left out of the image.
            cell->setControlView(nullptr);
            if (QNTableViewDelegate *d = delegate())
                d->willDisplayCellForTableColumnIndex(this, cell, tableColumn, i);
            if (auto *rowCell = dynamic_cast<QNTreeCellCore *>(cell))
                rowCell->setIsSelected(false);
            painter.save();
            // Clipped to the part of the cell inside R; the state is restored for the next cell.
            painter.setClipRect(frame.intersected(r));
            cell->drawWithFrame(frame, controlView);
            painter.restore();
        }
    }
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // The finished layer is copied into the final image at reduced opacity.
    painter.setOpacity(DraggedCellOpacity);
    painter.drawImage(QPointF(0, 0), layer);
    painter.setOpacity(1.0);
    // A mask of R's size, with the maximum size less one as threshold, is applied with
    // DestinationIn. The image keeps its pixels scaled by the mask's alpha. A null mask leaves the
    // image as it is.
    const QImage mask = NSImagePrivateCategories::dragImageAlphaMaskWithSizeWithThreshold(
        r.size(), QSizeF(maxWidth - 1, maxHeight - 1));
    if (!mask.isNull()) {
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(QRectF(QPointF(0, 0), r.size()), mask);
    }
    painter.end();
    return image;
}

// ---------------------------------------------------------------------------
// Destination: the messages

void QNTreeView::registerForDraggedTypes(const QStringList &types)
{
    // Drops are accepted only while at least one type is registered. dragEnterEvent checks each
    // event against this list.
    m_registeredDraggedTypes = types;
    setAcceptDrops(!types.isEmpty());
}

void QNTreeView::unregisterDraggedTypes()
{
    m_registeredDraggedTypes.clear();
    setAcceptDrops(false);
}

int QNTreeView::draggingEntered(QNTreeViewDraggingInfo *info)
{
    // Every session starts from a clean state and repaints. The answer is the source's mask
    // limited to the generic operation, and none unless plain text is offered.
    clearDragStatus();
    m_isDragSessionInProgress = true;
    setNeedsDisplayInVisibleRect();
    const QMimeData *data = info ? info->draggingPasteboard() : nullptr;
    if (!offersType(data, StringType))
        return platform::ui::DragOperationNone;
    return info->draggingSourceOperationMask() & platform::ui::DragOperationGeneric;
}

void QNTreeView::draggingExited(QNTreeViewDraggingInfo *)
{
    // Also closes every drop, through draggingEnded.
    clearDragStatus();
    m_isDragSessionInProgress = false;
    setNeedsDisplayInVisibleRect();
}

void QNTreeView::draggingEnded(QNTreeViewDraggingInfo *info) { draggingExited(info); }

bool QNTreeView::prepareForDragOperation(QNTreeViewDraggingInfo *) { return true; }

int QNTreeView::operationAllowedAtDrop(QNTreeViewDraggingInfo *info)
{
    // Checks the stored destination again at drop time. The weak item must still exist and lie in
    // the shown tree, and the child index must be −1 (drop on the item) or between 0 and the child
    // count. The adapter then validates as it did during the moves.
    const QNNodeRef item = m_dragDestinationItem.lock();
    QNTreeViewAdapterAlgorithm *algo = adapterAlgo();
    if (!item || !algo)
        return platform::ui::DragOperationNone;
    // Still in the shown tree: at or under the root item. The climb is as
    // long as the item is deep.
    const QNNodeRef &root = algo->rootItem();
    bool shown = false;
    for (QNNodeRef node = item; node; node = node->parent()) {
        if (node == root) {
            shown = true;
            break;
        }
    }
    const std::int64_t index = m_dragDestinationChildIndex;
    // With 3 children, index 3 (append at the end) passes and 4 does not.
    if (!shown || index < -1 || (index >= 0 && std::uint64_t(index) > item->countChildren()))
        return platform::ui::DragOperationNone;
    return withScreenAdapter(algo, [&](auto &adapter) {
        return adapter.validateDropProposedItemProposedChildIndex(this, info, item, index);
    });
}

bool QNTreeView::performDragOperation(QNTreeViewDraggingInfo *info)
{
    endEditing();
    // Ending the edit, or anything since the last move, may have taken the
    // destination away: it must still be shown and still be allowed.
    m_operationOfLastDrop = operationAllowedAtDrop(info);
    // The adapter runs only for an operation that is still allowed.
    bool accepted = false;
    if (m_operationOfLastDrop != platform::ui::DragOperationNone) {
        const QNNodeRef item = m_dragDestinationItem.lock();
        const std::int64_t index = m_dragDestinationChildIndex;
        accepted = withScreenAdapter(adapterAlgo(), [&](auto &adapter) {
            return adapter.acceptDropItemChildIndex(this, info, item, index);
        });
    }
    // A refused drop clears the recorded operation, so dropEvent reports no action to Qt.
    if (!accepted)
        m_operationOfLastDrop = platform::ui::DragOperationNone;
    // The indicator is removed whatever the outcome.
    clearDragStatus();
    setNeedsDisplayInVisibleRect();
    return accepted;
}

void QNTreeView::reloadDataAsDropDestination()
{
    // Reached through EventDraggingInfo::reloadDestinationView. The flag lets
    // concludeDragOperation skip its own reload. During our own drag, the build count is also
    // recorded so the source end can skip its reload.
    reloadData();
    m_isReloadedByDrop = true;
    RunningDrag &running = runningDrag();
    if (running.active) {
        QNTreeViewAdapterAlgorithm *algo = adapterAlgo();
        running.reloadedByDrop = this;
        running.reloadedBuild = algo ? algo->buildCount() : 0;
    }
}

void QNTreeView::concludeDragOperation(QNTreeViewDraggingInfo *)
{
    // std::exchange below reads and resets the flag in one step, so it affects only one drop.
    clearDragStatus();
    // Right after the drop's own reload nothing has changed: a second full
    // reload of a large outline would cost as much again for nothing.
    if (!std::exchange(m_isReloadedByDrop, false))
        reloadData();
    setNeedsDisplayInVisibleRect();
}

// ---------------------------------------------------------------------------
// Destination: where a drop goes

std::uint64_t QNTreeView::dropAboveMouseLevelWithItemInColumn(const QNNodeRef &item)
{
    // The level the pointer's x selects within the cell of item, counted from the content after
    // the number label. It is LevelNotFound when there is no item or algorithm.
    QNTreeViewAdapterAlgorithm *algo = adapterAlgo();
    if (!item || !algo)
        return LevelNotFound;
    const std::int64_t column = algo->columnForItem(item);
    const std::int64_t index = algo->indexForItemWithColumn(item, column);
    const QRectF frame = frameOfCellAtColumnIndex(column, index);
    double x = frame.x();
    double width = frame.width();
    const double label = numberLabelWidthOfColumn(column);
    x += label;
    width -= label;
    // Level 1 starts one LevelWidth right of level 0's line position, so a pointer left of base
    // gives level 0. Example: cell x 0 and no label give base = 7 + 5 + 18 = 30.
    const double base = x + ContentInset + CapWidth * 0.5 + LevelWidth;
    const double right = x + width;
    // A cell too narrow to reach past base returns the largest unsigned value. That is never below
    // an item's indent, so draggingUpdated treats the cell's middle as a drop on the item.
    if (!(right > base))
        return std::uint64_t(-1);
    return levelAt(m_dragCursolPoint.x(), base, right, LevelWidth);
}

// Range of indent levels a line between aboveItem (A) and item (B) can take. Location is the
// lowest level, and length counts the levels up to the highest.
platform::Range QNTreeView::dropLevelRangeWithItemAboveItem(const QNNodeRef &item, const QNNodeRef &aboveItem)
{
    QNTreeViewAdapterAlgorithm *algo = adapterAlgo();
    const QNNodeRef &a = aboveItem;
    const QNNodeRef &b = item;
    std::uint64_t first = 0, second = 0;
    // Without A only B's own level is allowed; with neither there is no range.
    if (!a || !algo) {
        if (!b)
            return platform::Range(platform::NotFound, 0);
        first = second = std::uint64_t(indentLevelOf(b));
    } else {
        const std::uint64_t indA = std::uint64_t(indentLevelOf(a));
        // Without B, B's level is taken to be A's.
        const std::uint64_t indB = b ? std::uint64_t(indentLevelOf(b)) : indA;
        const bool hasChildren = algo->countChildrenOfItem(a) > 0;
        // A open separately, or collapsed with children: from A's level to B's.
        if (algo->isItemOpenSeparately(a) || (hasChildren && !algo->isExpandedItem(a))) {
            first = indA, second = indB;
        } else if (hasChildren && algo->isItemExpandedWithOutlineStyle(a)) {
            first = indA + 1, second = indA;
        } else if (hasChildren) {
            first = indA, second = indB;
        } else {
            // A leaf: from one deeper than A down to B's level. For example, A at 1 and B at 0
            // give levels 0 to 2, which is Range(0, 3).
            first = indA + 1, second = indB;
        }
    }
    // A level at or past LevelNotFound gives no range.
    if (first >= LevelNotFound || second >= LevelNotFound)
        return platform::Range(platform::NotFound, 0);
    const std::uint64_t low = std::min(first, second);
    std::uint64_t high = std::max(first, second);
    // When this view is the drag source and A is a selected cell of the selected column, the top
    // is cut to A's own level.
    if (m_isDragSource && a && algo) {
        // A dragged item cannot take the drop as its own child.
        const std::int64_t column = algo->columnForItem(a);
        if (column >= 0 && column == selectedColumn() && isIndexSelected(algo->indexForItemWithColumn(a, column)))
            high = std::min(high, std::uint64_t(indentLevelOf(a)));
    }
    // Keeps the length at least 1 after the cut.
    high = std::max(high, low);
    return platform::Range(std::int64_t(low), std::int64_t(high - low + 1));
}

// True for the first child of a root item. It is also true for the first child of a parent shown
// in another column and expanded, but not outline-style. A drop above such an item becomes child 0
// of its parent.
bool QNTreeView::isFirstItemOfParentAndParentIsExpandedByTreeStyle(const QNNodeRef &item)
{
    QNTreeViewAdapterAlgorithm *algo = adapterAlgo();
    if (!item || !algo || algo->indexOfItemInBranch(item) != 0)
        return false;
    const QNNodeRef parent = algo->parentOfItem(item);
    QNTreeViewDelegate *owner = controller();
    if (owner && owner->isRootItem(parent))
        return true;
    if (!parent)
        return false;
    const std::int64_t parentColumn = algo->columnForItem(parent);
    const std::int64_t column = algo->columnForItem(item);
    return parentColumn >= 0 && column >= 0 && parentColumn != column && algo->isExpandedItem(parent)
        && !algo->isItemExpandedWithOutlineStyle(parent);
}

// Follows the last child down while each is expanded, giving the bottom row of the item's shown
// block. Returns the item itself when it is collapsed or childless.
QNNodeRef QNTreeView::visibleLastItemInBranch(const QNNodeRef &item)
{
    QNTreeViewAdapterAlgorithm *algo = adapterAlgo();
    if (!item || !algo)
        return item;
    // Last children by count and index: a branch may hold a million.
    QNNodeRef last = item;
    while (algo->isExpandedItem(last)) {
        const std::int64_t count = algo->countChildrenOfItem(last);
        if (count <= 0)
            break;
        QNNodeRef child = algo->childAtIndexOfItem(count - 1, last);
        if (!child)
            break;
        last = std::move(child);
    }
    return last;
}

// Turns a drop between A (above) and B (below, possibly null) into destination item, child index,
// level, column and the line's y.
void QNTreeView::dropAboveDetectionWithAboveItemItem(const QNNodeRef &aboveItem, const QNNodeRef &item)
{
    if (!aboveItem)
        raiseFailure("aboveItem should be not nil.");
    QNTreeViewAdapterAlgorithm *algo = adapterAlgo();
    if (!algo)
        return;
    QNNodeRef a = aboveItem;
    QNNodeRef b = item;
    const std::int64_t column = algo->columnForItem(a);
    // The pointer's level; no level counts as 0.
    std::uint64_t m = dropAboveMouseLevelWithItemInColumn(a);
    if (m == LevelNotFound)
        m = 0;
    platform::Range range = dropLevelRangeWithItemAboveItem(b, a);
    // Left of the allowed levels: out of the outline-style blocks that end
    // here, one parent at a time.
    while (m < std::uint64_t(range.location)) {
        // The walk stops at a parent that is missing or lies in another column.
        QNNodeRef parent = algo->parentOfItem(a);
        if (!parent || algo->columnForItem(parent) != column)
            break;
        a = std::move(parent);
        b = algo->nextSiblingByItem(a);
        range = dropLevelRangeWithItemAboveItem(b, a);
    }
    const std::uint64_t highest = std::uint64_t(range.location) + std::uint64_t(range.length) - 1;
    // Clamped to the highest allowed level. A level that is still below the range after the walk
    // is kept as it is.
    const std::uint64_t level = std::min(m, highest);
    const std::uint64_t indA = std::uint64_t(indentLevelOf(a));

    QNNodeRef destination;
    std::int64_t childIndex = -1;
    // B deeper than A with a level past A's: first child of A. For example, A at 1, B at 2 and
    // level 2 give A with child index 0.
    if (b && std::uint64_t(indentLevelOf(b)) > indA && level > indA) {
        destination = a;
        childIndex = 0;
    } else {
        QNNodeRef base = a;
        std::uint64_t baseLevel = indA;
        // B shallower than A means A ends a deeper block. The base becomes B's previous sibling at
        // B's level, so a drop at that level lands in B's parent.
        if (b && indA > std::uint64_t(indentLevelOf(b))) {
            const QNNodeRef parent = algo->parentOfItem(b);
            const std::int64_t index = algo->indexOfItemInBranch(b);
            QNNodeRef previous = parent && index > 0 ? algo->childAtIndexOfItem(index - 1, parent) : QNNodeRef();
            if (previous) {
                base = std::move(previous);
                baseLevel = std::uint64_t(indentLevelOf(b));
            }
        }
        // At the base level the drop is a sibling of base in base's parent. It goes after A when A
        // is the base and expanded outline-style, before B when B exists, and otherwise at the
        // end.
        if (level == baseLevel) {
            destination = algo->parentOfItem(base);
            // After A's own block only when A is the base: an item ending a
            // deeper block has another parent.
            if (base == a && algo->isItemExpandedWithOutlineStyle(a))
                childIndex = algo->indexOfItemInBranch(a) + 1;
            else if (b)
                childIndex = algo->indexOfItemInBranch(b);
            else
                childIndex = algo->countChildrenOfItem(destination);
        } else {
            QNNodeRef reached = base;
            // Deeper than base: descend level − baseLevel − 1 steps through last children, then
            // append there. For example, base at 1 and level 3 append to base's last child; level
            // 2 appends to base.
            if (level > baseLevel + 1) {
                for (std::uint64_t steps = level - baseLevel - 1; steps > 0 && reached; --steps) {
                    const std::int64_t count = algo->countChildrenOfItem(reached);
                    if (count <= 0)
                        break;
                    reached = algo->childAtIndexOfItem(count - 1, reached);
                }
            }
            destination = reached;
            childIndex = algo->countChildrenOfItem(destination);
        }
    }
    // Stored for the indicator and for the validation that follows in draggingUpdated.
    m_dragDestinationItem = destination;
    m_dragDestinationChildIndex = childIndex;
    m_dropAboveLevel = level;
    m_dragDestinationCol = column;

    double y = 0;
    // The line runs at B's top when B exists, unless A closes an outline-style block at this
    // level. Otherwise it runs at the bottom of A's last shown descendant, or of the column's last
    // row when that is not found.
    if (b && (!algo->isItemExpandedWithOutlineStyle(a) || level > indA)) {
        const std::int64_t bColumn = algo->columnForItem(b);
        y = storedEdgeOfCell(*this, bColumn, algo->indexForItemWithColumn(b, bColumn), false);
    } else {
        const QNNodeRef last = visibleLastItemInBranch(a);
        const std::int64_t lastColumn = last ? algo->columnForItem(last) : -1;
        const std::int64_t lastIndex = lastColumn >= 0 ? algo->indexForItemWithColumn(last, lastColumn) : -1;
        if (lastIndex >= 0)
            y = storedEdgeOfCell(*this, lastColumn, lastIndex, true);
        else
            y = storedEdgeOfCell(*this, column, numberOfIndexesInColumn(column) - 1, true);
    }
    // A negative y becomes 0.1, so drawDropAboveLocationAtColumnY, which skips negatives, still
    // draws at the top.
    m_dragDestinationY = y < 0 ? 0.1 : y;
}

int QNTreeView::draggingUpdated(QNTreeViewDraggingInfo *info)
{
    // Runs on each pointer move. It picks a drop on the cell (m_dropOperation 0) or between items
    // (1), validates with the adapter and returns the operation.
    QNTreeViewAdapterAlgorithm *algo = adapterAlgo();
    const QPointF p = info ? info->draggingLocation() : QPointF();
    const std::int64_t row = indexAtPoint(p);
    const std::int64_t column = columnAtPoint(p);
    m_dragCursolPoint = p;
    const QNNodeRef item = algo && column >= 0 && row >= 0 ? algo->itemAtColumnIndex(column, row) : QNNodeRef();

    bool between = false;
    bool upper = false;
    if (item) {
        const std::uint64_t m = dropAboveMouseLevelWithItemInColumn(item);
        const std::uint64_t ind = std::uint64_t(indentLevelOf(item));
        const QRectF r = rectOfIndexInColumn(row, column);
        const double h = cellHeight();
        // The bottom or top third of a row height is between items. The middle is a drop on the
        // item, unless the pointer's level is left of the item's indent. For example, with row
        // height 18 and a cell from 100 to 118, y above 112 is below and y under 106 is above.
        if (p.y() > r.bottom() - h / 3) {
            between = true;
        } else if (p.y() < r.top() + h / 3) {
            between = true;
            upper = true;
        } else {
            between = m < ind;
        }
    }

    // On an item, or outside every column: drop on the cell at that row and column.
    if ((item && !between) || column < 0) {
        if (row != m_dragDestinationRow || column != m_dragDestinationCol || m_dropOperation != 0) {
            m_dragDestinationRow = row;
            m_dragDestinationCol = column;
            m_dropOperation = 0;
        }
    } else if (algo) {
        auto itemAt = [&](std::int64_t index) {
            // A NotFound index maps to no item.
            return index == platform::NotFound ? QNNodeRef() : algo->itemAtColumnIndex(column, index);
        };
        QNNodeRef a, b;
        // Lower part of the item: A is the item and B the next row below.
        if (item && !upper) {
            a = item;
            b = itemAt(nearestLowerIndexInColumnFromPositionInLower(column, p.y(), false));
        } else if (upper) {
            a = itemAt(nearestUpperIndexInColumnFromPositionInLower(column, p.y(), true));
            b = item;
        } else {
            // No item under the pointer: A and B are the rows above and below the pointer's y.
            a = itemAt(nearestUpperIndexInColumnFromPositionInLower(column, p.y(), false));
            b = itemAt(nearestLowerIndexInColumnFromPositionInLower(column, p.y(), false));
        }
        // Below a row, a B that opens its parent's tree-style children is ignored, and the drop is
        // placed after A alone.
        if (!upper && a && b && isFirstItemOfParentAndParentIsExpandedByTreeStyle(b))
            b.reset();
        // Above such a B the drop becomes child 0 of B's parent, with the line an eighth of a row
        // below B's top.
        if (b && isFirstItemOfParentAndParentIsExpandedByTreeStyle(b)) {
            const std::int64_t bColumn = algo->columnForItem(b);
            const std::int64_t bRow = algo->indexForItemWithColumn(b, bColumn);
            m_dragDestinationItem = algo->parentOfItem(b);
            m_dragDestinationChildIndex = 0;
            m_dragDestinationCol = bColumn;
            m_dragDestinationRow = bRow;
            m_dragDestinationY = rectOfIndexInColumn(bRow, bColumn).top() + cellHeight() * 0.125;
            QNTreeViewDelegate *owner = controller();
            m_dropAboveLevel = std::uint64_t(owner ? owner->indentLevelForItem(b) : indentLevelOf(b));
        } else if (!a && !b && numberOfIndexesInColumn(0) == 0) {
            // An empty outline: the drop goes first under the shown root.
            m_dragDestinationItem = algo->rootItem();
            m_dragDestinationChildIndex = 0;
            m_dragDestinationCol = 0;
            m_dragDestinationRow = -1;
            m_dragDestinationY = 0.1;
            m_dropAboveLevel = 0;
        } else if (a) {
            dropAboveDetectionWithAboveItemItem(a, b);
        } else {
            // Nothing above to drop after: no destination at all.
            setNoDropDestination();
        }
        // Between mode is set even when no destination was found.
        m_dropOperation = 1;
    }

    // Out-of-range rows and columns are dropped first. In drop-on mode the destination is then the
    // item itself, with child index −1.
    validateDragStatus();
    if (m_dropOperation == 0) {
        m_dragDestinationItem = item;
        m_dragDestinationChildIndex = -1;
    }
    int operation = platform::ui::DragOperationNone;
    // A proposal without an item is refused here: to the data source an
    // item none with an index is a drop between top-level items.
    if (const QNNodeRef destination = m_dragDestinationItem.lock()) {
        operation = withScreenAdapter(algo, [&](auto &adapter) {
            return adapter.validateDropProposedItemProposedChildIndex(this, info, destination,
                                                                     m_dragDestinationChildIndex);
        });
    }
    // When refused, the destination is cleared so the indicator draws nothing; m_dropOperation
    // stays as it was.
    if (operation == platform::ui::DragOperationNone) {
        m_dragDestinationRow = -1;
        m_dragDestinationCol = -1;
        m_dragDestinationItem.reset();
        m_dragDestinationChildIndex = -1;
    }
    setNeedsDisplayInVisibleRect();
    return operation;
}

// ---------------------------------------------------------------------------
// Qt's drag events

void QNTreeView::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    // The event must offer at least one registered type; otherwise it is ignored.
    const bool offered = std::any_of(m_registeredDraggedTypes.cbegin(), m_registeredDraggedTypes.cend(),
                                     [&](const QString &type) { return offersType(data, type); });
    if (!offered) {
        event->ignore();
        return;
    }
    EventDraggingInfo info(this, event);
    const int operation = draggingEntered(&info);
    // Accepted whatever the answer: Qt sends no moves after a refused enter.
    event->setDropAction(platform::ui::dropActionForOperation(operation));
    event->accept();
}

void QNTreeView::dragMoveEvent(QDragMoveEvent *event)
{
    EventDraggingInfo info(this, event);
    const int operation = draggingUpdated(&info);
    event->setDropAction(platform::ui::dropActionForOperation(operation));
    // Accepted only for an operation other than none, with the drop action mapped from that
    // operation.
    event->setAccepted(operation != platform::ui::DragOperationNone);
}

void QNTreeView::dragLeaveEvent(QDragLeaveEvent *)
{
    draggingExited(nullptr);
}

void QNTreeView::dropEvent(QDropEvent *event)
{
    EventDraggingInfo info(this, event);
    bool performed = false;
    // Cleared first so values from an earlier drop do not leak into this one.
    m_operationOfLastDrop = platform::ui::DragOperationNone;
    m_isReloadedByDrop = false;
    // prepareForDragOperation always agrees. Conclude runs only after perform.
    if (prepareForDragOperation(&info)) {
        performed = performDragOperation(&info);
        concludeDragOperation(&info);
    }
    // Session state is cleared and the view repainted whatever happened.
    draggingEnded(&info);
    event->setDropAction(performed ? platform::ui::dropActionForOperation(m_operationOfLastDrop) : Qt::IgnoreAction);
    event->setAccepted(performed);
}

// ---------------------------------------------------------------------------
// The indicator

void QNTreeView::setBezierPathDefaultLineUp()
{
    // Sets a two-point round pen in the palette's highlight colour, with no fill, on the current
    // context. Does nothing when no context is current.
    platform::GraphicsContext *context = platform::GraphicsContext::currentContext();
    if (!context)
        return;
    QPen pen(palette().color(QPalette::Highlight));
    pen.setWidthF(2);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    context->painter().setPen(pen);
    context->painter().setBrush(Qt::NoBrush);
}

void QNTreeView::drawRect(const QRectF &dirtyRect)
{
    QNTableView::drawRect(dirtyRect);
    // The indicator is drawn over the table only during a drag session. Mode 0 frames the target
    // cell, mode 1 draws the between line, and any other value raises.
    if (!m_isDragSessionInProgress)
        return;
    switch (m_dropOperation) {
    case 0:
        drawDropOnLocationAtColumnRow(m_dragDestinationCol, m_dragDestinationRow);
        break;
    case 1:
        drawDropAboveLocationAtColumnY(m_dragDestinationCol, m_dragDestinationY);
        break;
    default:
        raiseFailure("It is Not expected that control reach here.");
    }
}

void QNTreeView::drawDropOnLocationAtColumnRow(std::int64_t column, std::int64_t row)
{
    platform::GraphicsContext *context = platform::GraphicsContext::currentContext();
    QNTreeViewAdapterAlgorithm *algo = adapterAlgo();
    if (column < 0 || row < 0 || !context || !algo)
        return;
    setBezierPathDefaultLineUp();
    QNNodeRef item = algo->itemAtColumnIndex(column, row);
    // A row past the items falls back to the row above for the indent level.
    if (!item && row > 0)
        item = algo->itemAtColumnIndex(column, row - 1);
    QNTreeViewDelegate *owner = controller();
    const std::int64_t level = item && owner ? owner->indentLevelForItem(item) : 0;
    const QRectF frame = frameOfCellAtColumnIndex(column, row);
    // The frame starts at the item's content: indent levels times LevelWidth, plus the inset and
    // the number label. For example, level 2 with cell left 0 and no label gives 36 + 7 = 43.
    const double left = frame.left() + double(level) * LevelWidth + ContentInset + numberLabelWidthOfColumn(column);
    QRectF r(QPointF(left, frame.top()), QPointF(frame.right(), frame.bottom()));
    // Integral: the smallest whole-point rectangle around it.
    const double x0 = std::floor(r.left()), y0 = std::floor(r.top());
    r = QRectF(QPointF(x0, y0), QPointF(std::ceil(r.right()), std::ceil(r.bottom())));
    // Nothing is drawn for a degenerate rectangle.
    if (r.isEmpty())
        return;
    context->painter().drawRect(r);
}

void QNTreeView::drawDropAboveLocationAtColumnY(std::int64_t column, double y)
{
    platform::GraphicsContext *context = platform::GraphicsContext::currentContext();
    // Nothing is drawn for a negative y, a missing column, a level whose signed value is negative,
    // or no current context.
    if (y < 0 || column < 0 || std::int64_t(m_dropAboveLevel) < 0 || !context)
        return;
    setBezierPathDefaultLineUp();
    // Matches the mapping in dropAboveMouseLevelWithItemInColumn: with column left 0, level 1 and
    // no label, x0 = 18 + 7 + 5 = 30, the base where level 1 starts there.
    const double x0 = std::floor(leftEdgeOfColumn(column) + double(m_dropAboveLevel) * LevelWidth + ContentInset
                                 + CapWidth * 0.5 + numberLabelWidthOfColumn(column));
    const double x1 = std::ceil(rightEdgeOfColumn(column));
    // y is rounded up to a whole point.
    const double y0 = std::ceil(y);
    QPainter &painter = context->painter();
    painter.drawLine(QPointF(x0, y0), QPointF(x1, y0));
    setBezierPathDefaultLineUp();
    // A circle 3 points wide sits just left of the line's start, centred on it vertically.
    painter.drawEllipse(QRectF(x0 - 3, y0 - 1.5, 3, 3));
}
