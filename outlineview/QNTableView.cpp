#include "outlineview/QNTableView.h"
#include "outlineview/QNTableViewSwitches.h"

#include "platform/ui/Window.h"
#include "model/QNExceptionController.h"
#include "model/WLUIString.h"
#include "outlineview/QNTableScrollHost.h"
#include "outlineview/QNTreeViewAdapterAlgorithm.h"
#include "outlineview/VYRProgressIndicatorPanelController.h"
#include "platform/core/Clock.h"
#include "platform/core/DelayedMessages.h"
#include "platform/core/WorkProgress.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/Display.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

[[noreturn]] void raiseReason(const char *reason)
{
    QNExceptionController::raiseWithString(QString::fromLatin1(reason));
}

double monotonicNow()
{
    return platform::Clock::current().monotonic();
}

const QString ReloadSelector = QStringLiteral("reloadData");

// Puts a flag back when the scope ends, also by an exception.
class FlagRestorer {
public:
    FlagRestorer(bool &flag, bool value) : m_flag(flag), m_value(value) {}
    ~FlagRestorer() { m_flag = m_value; }

private:
    bool &m_flag;
    bool m_value;
};

} // namespace

QNTableView::QNTableView(QWidget *parent) : QWidget(parent), m_regionTree(nullptr)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_frameObservation = platform::NotificationCenter::defaultCenter().addObserver(
        frameDidChangeNotification(), this, [this](const platform::Notification &) { tableViewFrameDidChange(); });
    // Edit > Select All while the outline has the focus.
    Responder::addAction(QStringLiteral("selectAll:"), [this](const platform::ui::Sender &sender) { selectAll(sender); });
}

QNTableView::~QNTableView()
{
    platform::NotificationCenter::defaultCenter().removeObserver(m_frameObservation);
    platform::RunLoop::current().cancelAll(platform::MessageTarget(this));
    for (const std::shared_ptr<QNTableColumnBase> &column : m_tableColumns)
        if (column->tableView() == this)
            column->setTableView(nullptr);
}

void QNTableView::setAdapterAlgo(std::shared_ptr<QNTreeViewAdapterAlgorithm> adapter)
{
    m_adapterAlgo = std::move(adapter);
    // The old tree's cells belong to the old adapter's matrix.
    m_regionTree.clear();
    m_regionTree.setAdapter(m_adapterAlgo.get());
    m_lastLayout.reusable = false;
    m_provisionalBottom = std::numeric_limits<double>::quiet_NaN();
}

// ---------------------------------------------------------------------------
// Geometry

void QNTableView::setFrameSize(const QSizeF &size)
{
    if (m_frame.size() == size)
        return;
    m_frame.setSize(size);
    platform::NotificationCenter::defaultCenter().post(frameDidChangeNotification(), this);
}

QRectF QNTableView::visibleRect() const
{
    if (m_scrollHost)
        return m_scrollHost->documentVisibleRect().intersected(bounds());
    return bounds();
}

void QNTableView::setNeedsDisplayInVisibleRect()
{
    if (m_scrollHost)
        m_scrollHost->setNeedsDisplayInRect(visibleRect());
    else
        update();
}

void QNTableView::setCellHeight(double height)
{
    m_rowHeight = height;
    if (m_scrollHost)
        m_scrollHost->setLineScroll(1.4 * height);
}

// ---------------------------------------------------------------------------
// Columns

void QNTableView::addTableColumn(const std::shared_ptr<QNTableColumnBase> &column)
{
    if (!column)
        return;
    m_tableColumns.push_back(column);
    column->setTableView(this);
    m_columnEdgesValid = false;
    m_isNeedsResetCursorRectOfHeaderView = true;
}

void QNTableView::removeTableColumn(QNTableColumnBase *column)
{
    const auto found = std::find_if(m_tableColumns.begin(), m_tableColumns.end(),
                                    [column](const std::shared_ptr<QNTableColumnBase> &c) { return c.get() == column; });
    if (found == m_tableColumns.end())
        return;
    const std::shared_ptr<QNTableColumnBase> keep = *found;
    m_tableColumns.erase(found);
    keep->setTableView(nullptr);
    m_columnEdgesValid = false;
    m_isNeedsResetCursorRectOfHeaderView = true;
}

void QNTableView::moveColumnToColumn(std::int64_t from, std::int64_t to)
{
    const std::int64_t n = numberOfColumns();
    if (from < 0 || from >= n || to < 0 || to >= n || from == to)
        return;
    std::shared_ptr<QNTableColumnBase> column = m_tableColumns[static_cast<std::size_t>(from)];
    m_tableColumns.erase(m_tableColumns.begin() + from);
    m_tableColumns.insert(m_tableColumns.begin() + to, std::move(column));
    m_columnEdgesValid = false;
}

std::int64_t QNTableView::columnWithIdentifier(const QVariant &identifier) const
{
    for (std::size_t i = 0; i < m_tableColumns.size(); ++i)
        if (m_tableColumns[i]->identifier() == identifier)
            return static_cast<std::int64_t>(i);
    return NotFound;
}

QNTableColumnBase *QNTableView::tableColumnWithIdentifier(const QVariant &identifier) const
{
    const std::int64_t column = columnWithIdentifier(identifier);
    return column == NotFound ? nullptr : m_tableColumns[static_cast<std::size_t>(column)].get();
}

QNTableColumnBase *QNTableView::tableColumnAtIndex(std::int64_t column) const
{
    if (column < 0 || column >= numberOfColumns())
        return nullptr;
    return m_tableColumns[static_cast<std::size_t>(column)].get();
}

QRectF QNTableView::rectOfColumn(std::int64_t column) const
{
    double x = 0;
    double width = 0;
    if (column >= 0 && column < numberOfColumns()) {
        x = leftEdgeOfColumn(column);
        width = rightEdgeOfColumn(column) - x;
    }
    const QRectF b = bounds();
    return QRectF(x, b.y(), width, b.height());
}

namespace {

// Stored heights: a value >= 0 is measured; a queued item holds -(provisional + 1).
double encodeQueued(double provisional)
{
    return -provisional - 1;
}
double decodeQueued(double stored)
{
    return -stored - 1;
}

} // namespace

// ---------------------------------------------------------------------------
// Reloads

void QNTableView::reloadData()
{
    const double start = monotonicNow();
    if (m_adapterAlgo) {
        // Columns that the controller resizes while the matrix is built are
        // laid out by the pass below, which measures everything anyway.
        FlagRestorer restore(m_isBuildingMatrixForReload, m_isBuildingMatrixForReload);
        m_isBuildingMatrixForReload = true;
        m_adapterAlgo->buildMatrix();
    }
    m_tableColumnsToRebuild.clear();
    buildArrays();
    m_timeIntervalLastTimeReloadData = monotonicNow() - start;
}

void QNTableView::delayedReloadDataWithDelegate(QObject *object)
{
    const QVariant key = QVariant::fromValue(static_cast<const void *>(object));
    platform::cancelPrevious(this, ReloadSelector, key);
    clear_cache_cells();
    const double delay = std::max(0.4, m_timeIntervalLastTimeReloadData + 0.1);
    // The requester is held weakly: one that is gone by then gets no callback.
    QPointer<QObject> requester = object;
    platform::perform(this, ReloadSelector, key, delay, [this, requester] {
        reloadData();
        if (!requester)
            return;
        auto *receiver = dynamic_cast<QNTableViewDelegate *>(requester.data());
        if (receiver && receiver->respondsTo(QNTableViewDelegate::Optional::TreeViewDidDelayedReloadData))
            receiver->treeViewDidDelayedReloadData(this);
    });
}

void QNTableView::reloadItems(const QNNodeList &items)
{
    if (m_adapterAlgo)
        m_adapterAlgo->buildMatrix();
    {
        FlagRestorer restore(m_isNeedsRebuildLengthOfItems, true);
        m_isNeedsRebuildLengthOfItems = false;
        m_measuringCells.clear();
        if (m_defersMeasuring && m_scrollHost && items.size() > MeasuredAtOnceOnReload)
            calcLengthByItems(queueMeasuredItems(items));
        else
            calcLengthByItems(items);
        buildArrays();
    }
    setNeedsDisplayInVisibleRect();
}

QNNodeList QNTableView::queueMeasuredItems(const QNNodeList &items)
{
    // Many items on screen, as after a full reload: each keeps its old height
    // as a provisional one and is queued; those shown are measured when drawn,
    // the rest in turns of the main loop. An item never measured has no
    // height to keep: while measuring is still queued the layout queues it
    // too, else it is measured now.
    const bool queueing = m_queueHead < m_queue.size();
    QNNodeList unmeasured;
    for (const QNNodeRef &item : items) {
        if (!item)
            continue;
        const std::uint64_t key = item->hashNumber();
        const std::optional<double> stored = m_lengthOfItems.find(key);
        if (!stored) {
            if (!queueing)
                unmeasured.push_back(item);
        } else if (*stored >= 0) {
            m_lengthOfItems.insert(key, encodeQueued(*stored));
        }
    }
    return unmeasured;
}

void QNTableView::redisplayCellsAtColumnIndexes(std::int64_t column, const platform::IndexSet &indexes)
{
    // Prepared cells hold the values they were made with.
    if (std::uint64_t(indexes.count()) >= m_cacheCells.size()) {
        clear_cache_cells();
    } else {
        indexes.enumerateIndexes([&](std::int64_t index) {
            m_cacheCells.erase(column, index);
            return true;
        });
    }
    setNeedsDisplayInVisibleRect();
}

void QNTableView::rebuildArraysInColumn(QNTableColumnBase *column)
{
    if (!column)
        return;
    m_tableColumnsToRebuild.push_back(column->identifier());
    buildArrays();
}

void QNTableView::buildArraysWithoutMeasuring()
{
    const bool needs = m_isNeedsRebuildLengthOfItems;
    FlagRestorer restore(m_isNeedsRebuildLengthOfItems, needs);
    m_isNeedsRebuildLengthOfItems = false;
    buildArrays();
}

// ---------------------------------------------------------------------------
// The layout pass

void QNTableView::buildArrays()
{
    if (m_isBuildingMatrixForReload)
        return;
    const std::uint64_t columns = m_adapterAlgo ? m_adapterAlgo->numberOfColumns() : 0;
    const bool wasRunning = m_isInBuildArrays;
    const std::uint64_t mark = m_fullPassesFinished;
    m_isInBuildArrays = true;
    m_isDoneBuildArrays = false;
    bool measuredAll = false;
    bool laidOut = false;
    try {
        if (columns == 0) {
            // An empty outline is one screen of background: nothing of the old
            // layout stays.
            m_positionArray.clear();
            m_heightArray.clear();
            m_lastLayout.reusable = false;
            m_regionTree.clear();
            m_provisionalBottom = std::numeric_limits<double>::quiet_NaN();
            m_queue.clear();
            m_queueHead = 0;
        } else {
            if (m_isNeedsRebuildLengthOfItems) {
                m_measuringCells.clear();
                if ((m_defersMeasuring && m_scrollHost) || std::isfinite(m_measuringLimit)) {
                    // Also when a column's width changed (a window resize):
                    // the first screens now, the rest in turns of the main loop.
                    m_tableColumnsToRebuild.clear();
                    deferredRebuildLengthOfItems(mark);
                    measuredAll = true;
                    laidOut = true;
                } else if (m_tableColumnsToRebuild.empty()) {
                    rebuildLengthOfItems();
                    measuredAll = true;
                } else {
                    const std::vector<QVariant> identifiers = std::move(m_tableColumnsToRebuild);
                    m_tableColumnsToRebuild.clear();
                    rebuildLengthOfItemsInColumnsWithIdentifiers(identifiers);
                }
            }
            // Only a nested pass that measured everything has laid out for us; after
            // any other, items this pass did not reach would be left 0 pt tall.
            if (!isOvertaken(mark) && !laidOut)
                rebuildRegionRect();
        }
    } catch (...) {
        endBuildPass(wasRunning, true);
        throw;
    }
    endBuildPass(wasRunning, false);
    if (measuredAll && !isOvertaken(mark))
        ++m_fullPassesFinished;
    clear_cache_cells();
    sizeToFit();
}

bool QNTableView::isOvertaken(std::uint64_t mark) const
{
    return m_isInBuildArrays && m_isDoneBuildArrays && m_fullPassesFinished != mark;
}

void QNTableView::endBuildPass(bool wasRunning, bool failed)
{
    m_isDoneBuildArrays = true;
    if (failed)
        m_isInBuildArrays = wasRunning;
    else if (!wasRunning)
        m_isInBuildArrays = false;
}

void QNTableView::collectItemsOfColumn(std::int64_t column, QNNodeList &items) const
{
    const QNNodeList *cells = m_adapterAlgo ? m_adapterAlgo->columnAtIndex(column) : nullptr;
    if (!cells)
        return;
    for (const QNNodeRef &item : *cells)
        if (item)
            items.push_back(item);
}

void QNTableView::rebuildLengthOfItems()
{
    m_lengthOfItems.clear();
    QNNodeList items;
    std::size_t total = 0;
    for (std::int64_t column = 0; column < numberOfColumns(); ++column)
        total += static_cast<std::size_t>(numberOfIndexesInColumn(column));
    items.reserve(total);
    for (std::int64_t column = 0; column < numberOfColumns(); ++column)
        collectItemsOfColumn(column, items);
    m_lengthOfItems.reserve(items.size());
    calcLengthByItems(items);
}

void QNTableView::rebuildLengthOfItemsInTableColumns(const std::vector<QNTableColumnBase *> &columns)
{
    std::vector<QVariant> identifiers;
    for (QNTableColumnBase *column : columns)
        if (column)
            identifiers.push_back(column->identifier());
    rebuildLengthOfItemsInColumnsWithIdentifiers(identifiers);
}

void QNTableView::rebuildLengthOfItemsInColumnsWithIdentifiers(const std::vector<QVariant> &identifiers)
{
    QNNodeList items;
    for (const QVariant &identifier : identifiers) {
        const std::int64_t column = columnWithIdentifier(identifier);
        if (column != NotFound)
            collectItemsOfColumn(column, items);
    }
    calcLengthByItems(items);
}

void QNTableView::calcLengthByItems(const QNNodeList &items)
{
    measureInChunks(items.size(), [&](std::size_t from, std::size_t count, std::uint64_t mark) {
        subTaskCalcLengthByItems(items, from, count, mark);
    });
}

void QNTableView::measureInChunks(std::size_t n,
                                  const std::function<void(std::size_t, std::size_t, std::uint64_t)> &chunkTask)
{
    const double start = monotonicNow();
    QWidget *win = window();
    const double threshold = QNTableViewSwitches::progressPanelDelay(win && win->isVisible());
    const std::uint64_t mark = m_fullPassesFinished;
    std::size_t done = 0;
    try {
        while (done < n && !isOvertaken(mark)) {
            const long long limit = QNTableViewSwitches::measuringChunkLimit();
            const std::size_t unit = static_cast<std::size_t>(limit > 0 ? std::min<long long>(m_unit, limit) : m_unit);
            const std::size_t chunk = unit + done >= n ? n - done : unit;
            chunkTask(done, chunk, mark);
            if (done > 0) {
                const double elapsed = monotonicNow() - start;
                if (elapsed > threshold)
                    updateProgressPanel(double(done) / double(n) * 100.0);
                // A clock that did not move gives no rate: keep the unit.
                if (elapsed > 0) {
                    const double next = std::trunc(double(m_unit) + 0.8 * (double(done) / elapsed - double(m_unit)));
                    m_unit = static_cast<std::int64_t>(std::clamp(next, 1.0, 2147483648.0));
                }
            }
            done += chunk;
        }
    } catch (...) {
        if (m_progressPanelController)
            m_progressPanelController->closePanel();
        throw;
    }
    if (m_progressPanelController)
        m_progressPanelController->closePanel();
}

namespace {
bool s_showsProgressPanels = true;
double s_progressPanelDelay = -1;
long long s_measuringChunkLimit = 0;
bool s_measuresBetweenEvents = true;
} // namespace

void QNTableViewSwitches::setMeasuresBetweenEvents(bool measures)
{
    s_measuresBetweenEvents = measures;
}

bool QNTableViewSwitches::measuresBetweenEvents()
{
    return s_measuresBetweenEvents;
}

void QNTableViewSwitches::setMeasuringChunkLimit(long long rows)
{
    s_measuringChunkLimit = std::max(0LL, rows);
}

long long QNTableViewSwitches::measuringChunkLimit()
{
    return s_measuringChunkLimit;
}

void QNTableViewSwitches::setProgressPanelDelay(double seconds)
{
    s_progressPanelDelay = seconds;
}

double QNTableViewSwitches::progressPanelDelay(bool windowVisible)
{
    if (s_progressPanelDelay >= 0)
        return s_progressPanelDelay;
    return windowVisible ? 2.3 : 1.0;
}

void QNTableViewSwitches::setShowsProgressPanels(bool shows)
{
    s_showsProgressPanels = shows;
}

bool QNTableViewSwitches::showsProgressPanels()
{
    return s_showsProgressPanels;
}

void QNTableView::updateProgressPanel(double percent)
{
    if (!m_progressPanelController) {
        if (!QNTableViewSwitches::showsProgressPanels())
            return;
        m_progressPanelController = std::make_unique<VYRProgressIndicatorPanelController>();
    }
    if (m_isDoneBuildArrays)
        return;
    QWidget *win = window();
    m_progressPanelController->showPanelWithWindowTitleMessageDoubleValue(
        win, platform::ui::shownTitle(win), WLUIString::progressMessageAtBuildingArrays(), percent);
    if (m_isDoneBuildArrays || !m_progressPanelController->isShown())
        return;
    if (platform::ui::ProgressIndicator *indicator = m_progressPanelController->progressIndicator())
        indicator->setDoubleValue(percent);
    platform::ui::displayIfNeeded(m_progressPanelController->window());
}

void QNTableView::subTaskCalcLengthByItems(const QNNodeList &items, std::size_t from, std::size_t count,
                                           std::uint64_t mark)
{
    QNNodeList notShown;
    for (std::size_t k = from; k < from + count; ++k) {
        const QNNodeRef &item = items[k];
        std::int64_t column = NotFound;
        std::int64_t index = NotFound;
        if (m_adapterAlgo && item)
            m_adapterAlgo->columnIndexByItem(&column, &index, item);
        if (column < numberOfColumns() && index < numberOfIndexesInColumn(column)) {
            const double height = calcLengthAtIndexColumn(index, column);
            m_lengthOfItems.insert(item->hashNumber(), height);
            platform::workGoesOn();
        } else if (item) {
            notShown.push_back(item);
        }
        if (isOvertaken(mark))
            break;
    }
    removeLengthByItems(notShown);
}

std::shared_ptr<QNMeasuringCell> QNTableView::measuringCellForColumn(std::int64_t column, std::int64_t index)
{
    const QNTableColumnBase *tableColumn = tableColumnAtIndex(column);
    const QNMeasuringCell *prototype = tableColumn ? tableColumn->dataCellForRow(index) : nullptr;
    if (m_measuringCells.size() <= static_cast<std::size_t>(column))
        m_measuringCells.resize(static_cast<std::size_t>(column) + 1);
    MeasuringCell &slot = m_measuringCells[static_cast<std::size_t>(column)];
    // One copy per column and pass, made again when the prototype changes.
    if (!slot.cell || slot.prototype != prototype) {
        std::unique_ptr<QNMeasuringCell> copy = prototype ? prototype->copy() : nullptr;
        if (!copy)
            raiseReason("invalid status");
        slot.cell = std::move(copy);
        slot.prototype = prototype;
    }
    return slot.cell;
}

double QNTableView::calcLengthAtIndexColumn(std::int64_t index, std::int64_t column)
{
    if (column < 0 || column >= numberOfColumns() || index < 0 || index >= numberOfIndexesInColumn(column))
        raiseReason("invalid status");
    const std::shared_ptr<QNTableColumnBase> tableColumn = m_tableColumns[static_cast<std::size_t>(column)];
    if (!tableColumn)
        raiseReason("invalid col");
    if (index == editedIndex() && column == editedColumn()) {
        const std::optional<QRectF> editor = fieldEditorBounds();
        if (!editor)
            raiseReason("invalid editor");
        return std::ceil(editor->height());
    }
    const QVariant value =
        m_adapterAlgo->objectValueForTableColumnIndex(treeViewForAdapter(), tableColumn->identifier(), index);
    if (!value.isValid())
        return 5;
    // Held here: a nested pass inside the delegate may replace the column's copy.
    const std::shared_ptr<QNMeasuringCell> cell = measuringCellForColumn(column, index);
    cell->setObjectValue(value);
    if (m_delegate)
        m_delegate->willCalculateGeometoryWithCellForColumnIndex(this, cell.get(), column, index);
    const QSizeF size =
        cell->cellSizeForBounds(QRectF(0, 0, tableColumn->width(), std::numeric_limits<double>::max()));
    return std::ceil(std::max(size.height(), cellHeight()));
}

void QNTableView::removeLengthByItems(const QNNodeList &items)
{
    for (const QNNodeRef &item : items)
        if (item)
            m_lengthOfItems.remove(item->hashNumber());
}

double QNTableView::heightOfItem(const QNNodeRef &item)
{
    if (!item)
        return 0;
    std::optional<double> stored = m_lengthOfItems.find(item->hashNumber());
    if ((!stored || *stored < 0) && queueIsCurrent()) {
        // Queued: measure down to it, so that everything above is exact too.
        std::int64_t column = NotFound, index = NotFound;
        m_adapterAlgo->columnIndexByItem(&column, &index, item);
        if (column == NotFound || index == NotFound)
            return 0; // not shown: its old height waits for when it shows again
        ensureMeasuredThrough(positionAtColumnIndex(column, index) + 1);
        stored = m_lengthOfItems.find(item->hashNumber());
        if (!stored || *stored < 0) {
            finishMeasuring();
            stored = m_lengthOfItems.find(item->hashNumber());
        }
    }
    return stored && *stored >= 0 ? *stored : 0;
}

void QNTableView::updateRowHeightWithColumnIndex(std::int64_t column, std::int64_t index)
{
    if (column < 0 || index < 0 || !m_adapterAlgo)
        return;
    const QNNodeRef item = m_adapterAlgo->itemAtColumnIndex(column, index);
    const double height = calcLengthAtIndexColumn(index, column);
    if (item)
        m_lengthOfItems.insert(item->hashNumber(), height);
    rebuildRegionRect();
}

// ---------------------------------------------------------------------------
// Region tree

void QNTableView::rebuildRegionRect()
{
    layOut(nullptr);
}


// One layout pass: the columns' items and stored heights, then the walk that
// builds the regions depth first and queues the cells left to measure.
struct QNTableView::LayoutPass {
    // The regions of one list of items: a run of a column, laid out from (x, y).
    struct Frame {
        std::int32_t column;
        std::int64_t next, end;
        double x, y;
        std::size_t base; // where this list's regions start in `regions`
        // The cell whose children this list is; column -1 for the root.
        std::int32_t ownerColumn;
        std::int64_t ownerIndex;
        double ownerX, ownerY, ownerWidth, ownerHeight;
        bool ownerInTree;
    };
    static constexpr double Missing = std::numeric_limits<double>::quiet_NaN();

    QNTableView &view;
    DeferredPass *pass;
    std::int64_t columns;
    std::uint64_t build;
    std::uint64_t mark;
    std::uint64_t generation;
    // Items the last layout left queued have no stored height of their own:
    // they stay queued at a provisional one, not 0 pt tall.
    bool unmeasuredAreQueued;
    VYRRegionTree &tree;
    std::vector<VYRDoubleArray> &positions;
    std::vector<VYRDoubleArray> &heights;
    std::vector<QueuedCell> &queue;

    std::vector<const QNNodeList *> cells;
    std::vector<const std::vector<std::int32_t> *> runs;
    std::vector<double> widths;
    std::vector<double> measuredSum;
    std::vector<std::int64_t> measuredCount;
    std::size_t total = 0;
    std::size_t owners = 0;

    // From the first queued cell on, every cell lies at or below it: those
    // get no region (a query down there measures and lays out first), only
    // their place in the position and height arrays.
    bool truncated = false;
    double provisionalBottom = 0;
    std::vector<Frame> frames;
    std::vector<std::int32_t> regions;
    std::vector<std::int64_t> cursor;
    std::int32_t root = -1;

    LayoutPass(QNTableView &view, DeferredPass *pass)
        : view(view), pass(pass),
          columns(view.m_adapterAlgo ? static_cast<std::int64_t>(view.m_adapterAlgo->numberOfColumns()) : 0),
          build(view.m_adapterAlgo ? view.m_adapterAlgo->buildCount() : 0), mark(view.m_fullPassesFinished),
          generation(++view.m_layoutGeneration), unmeasuredAreQueued(pass || view.m_queueHead < view.m_queue.size()),
          tree(view.m_regionTree), positions(view.m_positionArray), heights(view.m_heightArray), queue(view.m_queue)
    {
        const std::size_t n = static_cast<std::size_t>(std::max<std::int64_t>(columns, 0));
        cells.resize(n);
        runs.resize(n);
        widths.resize(n);
        measuredSum.assign(n, 0);
        measuredCount.assign(n, 0);
        cursor.assign(n, 0);
    }

    void readColumns(bool heightsKnown);
    double heightFor(std::int64_t c, std::int64_t i, double y, bool &aborted);
    std::int32_t ownerRegion(std::int32_t column, std::int64_t index, double x, double y, double w, double h,
                             std::int32_t list);
    bool placeNextCell(Frame &frame);
    void closeList(Frame &frame);
};

// Each column's items, runs and width, and the stored heights of its items.
void QNTableView::LayoutPass::readColumns(bool heightsKnown)
{
    for (std::int64_t c = 0; c < columns; ++c) {
        cells[c] = view.m_adapterAlgo->columnAtIndex(c);
        runs[c] = view.m_adapterAlgo->nextColumnRunsAtIndex(c);
        const QNTableColumnBase *tableColumn = view.tableColumnAtIndex(c);
        widths[c] = tableColumn ? tableColumn->width() : 0;
        const std::int64_t count = cells[c] ? static_cast<std::int64_t>(cells[c]->size()) : 0;
        total += static_cast<std::size_t>(count);
        positions[c].resize(count);
        if (heightsKnown)
            continue;
        heights[c].resize(count);
        if (runs[c])
            for (const std::int32_t run : *runs[c])
                owners += run > 0;
        // The stored heights first, column by column: independent lookups that
        // the processor overlaps, so the walk below reads them in sequence.
        const QNNodeList &items = *cells[c];
        if (view.m_lengthOfItems.size() == 0) {
            // Nothing measured yet (a first reload): no item need be read.
            for (std::int64_t i = 0; i < count; ++i)
                heights[c].set(i, Missing);
            continue;
        }
        for (std::int64_t i = 0; i < count; ++i) {
            if (i + 8 < count)
                __builtin_prefetch(items[static_cast<std::size_t>(i + 8)].get());
            if (i + 4 < count && items[static_cast<std::size_t>(i + 4)])
                view.m_lengthOfItems.prefetch(items[static_cast<std::size_t>(i + 4)]->hashNumber());
            const QNNode *item = items[static_cast<std::size_t>(i)].get();
            heights[c].set(i, item ? view.m_lengthOfItems.find(item->hashNumber()).value_or(Missing) : Missing);
        }
    }
}

// The height an item is laid out with, measuring it first when a deferred
// pass has not yet covered the first screens.
double QNTableView::LayoutPass::heightFor(std::int64_t c, std::int64_t i, double y, bool &aborted)
{
    const double stored = heights[c].at(i);
    if (stored >= 0) {
        measuredSum[c] += stored;
        ++measuredCount[c];
        return stored;
    }
    const bool isMissing = std::isnan(stored);
    auto provisionalHeight = [&] {
        if (!isMissing)
            return decodeQueued(stored);
        if (measuredCount[c] > 0)
            return measuredSum[c] / double(measuredCount[c]);
        return view.cellHeight();
    };
    if (!pass) {
        if (isMissing && !unmeasuredAreQueued)
            return 0; // neither measured nor queued
        queue.push_back(QueuedCell{static_cast<std::int32_t>(c), static_cast<std::int32_t>(i)});
        return provisionalHeight();
    }
    // Read only when measured: the walk below the first screens touches
    // no item.
    const QNNode *item = (*cells[c])[static_cast<std::size_t>(i)].get();
    if (!item)
        return 0;
    if (y < pass->limit) {
        const std::uint64_t key = item->hashNumber();
        const double h = view.calcLengthAtIndexColumn(i, c);
        if (view.m_layoutGeneration != generation ||
            (view.m_adapterAlgo ? view.m_adapterAlgo->buildCount() : 0) != build || view.isOvertaken(mark)) {
            aborted = true;
            return 0;
        }
        view.m_lengthOfItems.insert(key, h);
        ++pass->measured;
        measuredSum[c] += h;
        ++measuredCount[c];
        return h;
    }
    // Nothing stored for an item never measured: the queue and the
    // height array hold it.
    queue.push_back(QueuedCell{static_cast<std::int32_t>(c), static_cast<std::int32_t>(i)});
    return provisionalHeight();
}

// A cell with children: its leaf, a filler under it when the children
// reach lower, and the children's regions.
std::int32_t QNTableView::LayoutPass::ownerRegion(std::int32_t column, std::int64_t index, double x, double y,
                                                  double w, double h, std::int32_t list)
{
    std::int32_t region = tree.addLeaf(column, index, QRectF(x, y, w, h));
    if (list >= 0) {
        const QRectF children = tree.rectOf(list);
        const double gap = children.y() + children.height() - (y + h);
        if (gap > 0) {
            const std::int32_t filler = tree.addLeaf(-1, -1, QRectF(x, y + h + 1, w, gap));
            region = tree.addPair(region, filler);
        }
        region = tree.addPair(region, list);
    }
    return region;
}

// The list's next cell: its place and height, and its children's list when it has one.
// False when a pass nested in its measuring changed the matrix.
bool QNTableView::LayoutPass::placeNextCell(Frame &frame)
{
    const std::int32_t c = frame.column;
    const std::int64_t i = frame.next++;
    if (c >= view.numberOfColumns())
        raiseReason("invalid col");
    const double w = widths[c];
    const double y = frame.y;
    bool aborted = false;
    const std::size_t queuedBefore = queue.size();
    const double h = heightFor(c, i, y, aborted);
    if (aborted)
        return false;
    truncated = truncated || queue.size() != queuedBefore;
    Frame &current = frames.back();
    positions[c].set(i, y);
    heights[c].set(i, h);
    view.m_cacheIndex = i;
    const std::int32_t run = runs[c] && static_cast<std::size_t>(i) < runs[c]->size() ? (*runs[c])[i] : 0;
    if (run > 0 && c + 1 < columns) {
        const std::int64_t start = cursor[c + 1];
        cursor[c + 1] += run;
        const Frame child{c + 1, start, start + run, current.x + w, y, regions.size(), c, i,
                          current.x, y, w, h, !truncated};
        frames.push_back(child);
    } else if (truncated) {
        current.y = y + h + 5;
    } else {
        const std::int32_t leaf = tree.addLeaf(c, i, QRectF(current.x, y, w, h));
        regions.push_back(leaf);
        const QRectF r = tree.rectOf(leaf);
        current.y = r.y() + r.height() + 5;
    }
    return true;
}

// The list is done: its regions paired level by level, under its owner's.
void QNTableView::LayoutPass::closeList(Frame &frame)
{
    std::size_t end = regions.size();
    while (end - frame.base >= 2) {
        std::size_t k = frame.base;
        for (std::size_t j = frame.base; j + 1 < end; j += 2)
            regions[k++] = tree.addPair(regions[j], regions[j + 1]);
        if ((end - frame.base) % 2 == 1)
            regions[k++] = regions[end - 1];
        end = k;
    }
    const std::int32_t list = end > frame.base ? regions[frame.base] : -1;
    regions.resize(frame.base);
    const Frame done = frame;
    frames.pop_back();
    if (done.ownerColumn < 0) {
        root = list;
        provisionalBottom = done.y - 5;
        return;
    }
    Frame &parent = frames.back();
    if (truncated) {
        // The children below the first queued cell have no regions: the
        // running position says where this region ends.
        if (done.ownerInTree)
            regions.push_back(ownerRegion(done.ownerColumn, done.ownerIndex, done.ownerX, done.ownerY,
                                          done.ownerWidth, done.ownerHeight, list));
        // A filler under the owner starts 1 pt below it and reaches as low
        // as its children.
        const double ownerBottom = done.ownerY + done.ownerHeight;
        const double childrenBottom = done.y - 5;
        parent.y = (childrenBottom > ownerBottom ? childrenBottom + 1 : ownerBottom) + 5;
        return;
    }
    const std::int32_t region =
        ownerRegion(done.ownerColumn, done.ownerIndex, done.ownerX, done.ownerY, done.ownerWidth, done.ownerHeight, list);
    view.m_cacheIndex = done.ownerIndex;
    regions.push_back(region);
    const QRectF r = tree.rectOf(region);
    parent.y = r.y() + r.height() + 5;
}

bool QNTableView::layOut(DeferredPass *pass)
{
    // Built in place. A pass nested in one of the measuring calls of a deferred
    // pass lays out on its own; the outer pass notices and gives up.
    LayoutPass layout(*this, pass);
    layout.tree.clear();
    layout.tree.setAdapter(m_adapterAlgo.get());
    layout.positions.resize(layout.cells.size());
    layout.heights.resize(layout.cells.size());
    layout.queue.clear();
    m_queueHead = 0;
    m_queueBuild = layout.build;

    // The same matrix and the same stored heights as the last pass, which queued
    // nothing (a column resized without measuring): its heights are still right.
    const bool heightsKnown = !pass && m_lastLayout.reusable && m_lastLayout.build == layout.build &&
                              m_lastLayout.version == m_lengthOfItems.version() &&
                              m_lastLayout.columns == layout.columns;
    m_lastLayout.reusable = false; // until this pass ends
    m_queueMirrorBroken = false;
    layout.readColumns(heightsKnown);
    if (heightsKnown)
        layout.owners = m_lastLayout.owners;
    if (pass || layout.unmeasuredAreQueued)
        layout.queue.reserve(layout.total);

    if (layout.columns > 0) {
        const std::int64_t firstCount = layout.cells[0] ? static_cast<std::int64_t>(layout.cells[0]->size()) : 0;
        layout.frames.push_back(LayoutPass::Frame{0, 0, firstCount, 0, 5, 0, -1, -1, 0, 0, 0, 0, false});
    }
    while (!layout.frames.empty()) {
        LayoutPass::Frame &frame = layout.frames.back();
        if (frame.next >= frame.end)
            layout.closeList(frame);
        else if (!layout.placeNextCell(frame))
            return false;
    }

    layout.tree.setRoot(layout.root);
    m_provisionalBottom = layout.truncated ? layout.provisionalBottom : std::numeric_limits<double>::quiet_NaN();
    if (m_queue.empty())
        std::vector<QueuedCell>().swap(m_queue);
    m_lastLayout = LastLayout{layout.build, m_lengthOfItems.version(), layout.columns, layout.owners, m_queue.empty()};
    m_queueTop = m_queue.empty() ? std::numeric_limits<double>::infinity()
                                 : m_positionArray[m_queue.front().column].at(m_queue.front().index);
    // Below a measuring limit nothing is drawn: no turns measure it.
    if (!m_queue.empty() && !std::isfinite(m_measuringLimit))
        scheduleQueueTurn();
    return true;
}

// ---------------------------------------------------------------------------
// Deferred measuring

void QNTableView::setDefersMeasuring(bool defers)
{
    m_defersMeasuring = defers;
    if (!defers)
        finishMeasuring();
}

void QNTableView::setMeasuringLimit(double y)
{
    m_measuringLimit = std::isnan(y) ? std::numeric_limits<double>::infinity() : y;
    // What the last layout left queued above the limit is measured now.
    ensureMeasuredThrough(m_measuringLimit);
}

double QNTableView::deferredLimit() const
{
    double limit = m_measuringLimit;
    if (m_defersMeasuring && m_scrollHost) {
        const QRectF shown = m_scrollHost->documentVisibleRect();
        limit = std::min(limit, shown.y() + 2 * shown.height());
    }
    return limit;
}

void QNTableView::deferredRebuildLengthOfItems(std::uint64_t mark)
{
    DeferredPass pass;
    pass.limit = deferredLimit();
    // What was measured before is kept only as a provisional height. Heights of
    // items no longer shown stay too, as the old height for when they show again.
    m_lengthOfItems.forEach([](std::uint64_t, double &value) {
        if (value >= 0)
            value = encodeQueued(value);
    });
    // A nested pass that changed the matrix makes this one start over; what was
    // measured stays measured.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (layOut(&pass) || isOvertaken(mark))
            return;
    }
    layOut(nullptr);
}

void QNTableView::scheduleQueueTurn()
{
    static const QString selector = QStringLiteral("measureQueuedItems");
    platform::cancelPrevious(this, selector);
    if (!QNTableViewSwitches::measuresBetweenEvents())
        return;
    platform::perform(this, selector, {}, 0, [this] { measureQueuedItemsForOneTurn(); });
}

bool QNTableView::queueIsCurrent() const
{
    return m_queueHead < m_queue.size() && m_adapterAlgo && m_adapterAlgo->buildCount() == m_queueBuild;
}

void QNTableView::measureQueuedItemsForOneTurn()
{
    if (!queueIsCurrent() || m_isInBuildArrays)
        return;
    const double start = monotonicNow();
    const std::uint64_t generation = m_layoutGeneration;
    do {
        const QueuedCell cell = m_queue[m_queueHead++];
        const QNNodeRef item = m_adapterAlgo->itemAtColumnIndex(cell.column, cell.index);
        if (!item)
            continue;
        const std::optional<double> stored = m_lengthOfItems.find(item->hashNumber());
        if (stored && *stored >= 0)
            continue;
        const double h = calcLengthAtIndexColumn(cell.index, cell.column);
        if (!queueIsCurrent() && m_adapterAlgo->buildCount() != m_queueBuild)
            return; // a reload inside the delegate made a queue of its own
        // Mirrored into the heights of the last layout while nothing else changed
        // them, so that the final layout need not look every item up again.
        const bool mirrored =
            generation == m_layoutGeneration && m_lastLayout.version == m_lengthOfItems.version();
        m_lengthOfItems.insert(item->hashNumber(), h);
        if (mirrored) {
            m_heightArray[cell.column].set(cell.index, h);
            m_lastLayout.version = m_lengthOfItems.version();
        } else {
            m_queueMirrorBroken = true;
        }
    } while (m_queueHead < m_queue.size() && monotonicNow() - start < 0.008);
    if (m_queueHead < m_queue.size()) {
        scheduleQueueTurn();
        return;
    }
    if (!m_queueMirrorBroken && generation == m_layoutGeneration && m_lastLayout.build == m_queueBuild)
        m_lastLayout.reusable = true;
    // Everything is measured: the final layout moves only what lies below the
    // first screens.
    buildArraysWithoutMeasuring();
}

std::size_t QNTableView::queuedCellsAbove(double y) const
{
    std::size_t end = m_queueHead;
    while (end < m_queue.size() && m_positionArray[m_queue[end].column].at(m_queue[end].index) < y)
        ++end;
    return end;
}

void QNTableView::measureQueuedCells(std::size_t end)
{
    // A layout pass of its own, so that the chunk loop shows its panel and a
    // nested full pass can overtake it. The queue holds cells, so no item is
    // looked up in the matrix.
    const bool wasRunning = m_isInBuildArrays;
    const std::uint64_t mark = m_fullPassesFinished;
    const std::uint64_t build = m_queueBuild;
    const std::size_t begin = m_queueHead;
    m_isInBuildArrays = true;
    m_isDoneBuildArrays = false;
    try {
        measureInChunks(end - begin, [&](std::size_t from, std::size_t count, std::uint64_t chunkMark) {
            for (std::size_t k = begin + from; k < begin + from + count; ++k) {
                // A reload inside a measuring call made the queue anew.
                if (!m_adapterAlgo || m_adapterAlgo->buildCount() != build || k >= m_queue.size())
                    return;
                const QueuedCell cell = m_queue[k];
                const QNNodeRef item = m_adapterAlgo->itemAtColumnIndex(cell.column, cell.index);
                if (!item)
                    continue;
                const std::optional<double> stored = m_lengthOfItems.find(item->hashNumber());
                if (!stored || *stored < 0) {
                    const double h = calcLengthAtIndexColumn(cell.index, cell.column);
                    m_lengthOfItems.insert(item->hashNumber(), h);
                }
                if (isOvertaken(chunkMark))
                    return;
            }
        });
        if (!isOvertaken(mark))
            layOut(nullptr);
    } catch (...) {
        endBuildPass(wasRunning, true);
        throw;
    }
    endBuildPass(wasRunning, false);
    clear_cache_cells();
    sizeToFit();
}

void QNTableView::ensureMeasuredThrough(double y)
{
    // Items whose provisional top lies above y are measured; that moves the
    // items below, so look again until the first queued item starts below y.
    bool laidOutOnly = false;
    while (queueIsCurrent() && m_queueTop < y) {
        const std::size_t end = queuedCellsAbove(y);
        if (end == m_queueHead) {
            // The main loop's turns measured all of these since the last
            // layout, whose regions end at its first queued cell: lay out again.
            if (laidOutOnly)
                break;
            laidOutOnly = true;
            measureQueuedCells(end);
            continue;
        }
        laidOutOnly = false;
        const std::size_t before = m_queue.size() - m_queueHead;
        measureQueuedCells(end);
        if (queueIsCurrent() && m_queue.size() - m_queueHead >= before)
            break; // nothing got measured (a nested pass took over)
    }
}

void QNTableView::finishMeasuring()
{
    while (queueIsCurrent()) {
        const std::size_t before = m_queue.size() - m_queueHead;
        measureQueuedCells(m_queue.size());
        if (queueIsCurrent() && m_queue.size() - m_queueHead >= before)
            break;
    }
}

bool QNTableView::hasQueuedItems() const
{
    return queueIsCurrent();
}

// ---------------------------------------------------------------------------
// Positions and heights

void QNTableView::setPositionAtColumnIndex(double position, std::int64_t column, std::int64_t index)
{
    if (column < 0 || index < 0)
        return;
    if (m_positionArray.size() <= static_cast<std::size_t>(column))
        m_positionArray.resize(static_cast<std::size_t>(column) + 1);
    m_positionArray[static_cast<std::size_t>(column)].set(index, position);
}

void QNTableView::setHeightAtColumnIndex(double height, std::int64_t column, std::int64_t index)
{
    if (column < 0 || index < 0)
        return;
    m_lastLayout.reusable = false;
    if (m_heightArray.size() <= static_cast<std::size_t>(column))
        m_heightArray.resize(static_cast<std::size_t>(column) + 1);
    m_heightArray[static_cast<std::size_t>(column)].set(index, height);
}

double QNTableView::positionAtColumnIndex(std::int64_t column, std::int64_t index)
{
    drainForCell(column, index);
    return storedPositionAtColumnIndex(column, index);
}

double QNTableView::heightAtColumnIndex(std::int64_t column, std::int64_t index)
{
    drainForCell(column, index);
    return storedHeightAtColumnIndex(column, index);
}

void QNTableView::drainForCell(std::int64_t column, std::int64_t index)
{
    // Cells above the first queued one are exact already.
    if (!queueIsCurrent())
        return;
    const double top = storedPositionAtColumnIndex(column, index);
    if (top >= m_queueTop)
        ensureMeasuredThrough(top + storedHeightAtColumnIndex(column, index) + 1);
}

double QNTableView::storedPositionAtColumnIndex(std::int64_t column, std::int64_t index) const
{
    if (column < 0 || static_cast<std::size_t>(column) >= m_positionArray.size())
        return 0;
    return m_positionArray[static_cast<std::size_t>(column)].at(index);
}

double QNTableView::storedHeightAtColumnIndex(std::int64_t column, std::int64_t index) const
{
    if (column < 0 || static_cast<std::size_t>(column) >= m_heightArray.size())
        return 0;
    return m_heightArray[static_cast<std::size_t>(column)].at(index);
}

std::int64_t QNTableView::numberOfIndexesInColumn(std::int64_t column) const
{
    const QNNodeList *cells = m_adapterAlgo ? m_adapterAlgo->columnAtIndex(column) : nullptr;
    return cells ? static_cast<std::int64_t>(cells->size()) : 0;
}

// ---------------------------------------------------------------------------
// Sizing

void QNTableView::sizeToFit()
{
    const std::int64_t n = numberOfColumns();
    double width = 0;
    if (n > 0) {
        const QRectF last = rectOfColumn(n - 1);
        width = last.x() + last.width();
    }
    const VYRRegionRect root = m_regionTree.root();
    double height = 0;
    if (!std::isnan(m_provisionalBottom)) {
        height = m_provisionalBottom;
    } else if (root) {
        const QRectF r = root.rect();
        height = r.y() + r.height();
    }
    if (isPlaceBottomInsetSpace())
        height = std::ceil(height + 1.5 * cellHeight());
    if (m_scrollHost) {
        const QSizeF content = m_scrollHost->contentSize();
        width = std::max(width, content.width());
        height = std::max(height, content.height());
    }
    setFrameSize(QSizeF(width, height));
}

void QNTableView::clear_cache_cells()
{
    m_cacheCells.clear();
}

std::size_t QNTableView::geometryBytes() const
{
    std::size_t bytes = m_regionTree.bytes() + m_lengthOfItems.bytes() + m_queue.capacity() * sizeof(QueuedCell);
    for (const VYRDoubleArray &a : m_positionArray)
        bytes += a.bytes();
    for (const VYRDoubleArray &a : m_heightArray)
        bytes += a.bytes();
    return bytes;
}
