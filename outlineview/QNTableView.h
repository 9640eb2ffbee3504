#pragma once

// QNTableView's methods, by file (outlineview/):
//   QNTableView.cpp           columns, reloading, measuring cells (in chunks, deferred or
//                             queued) and the stored positions and heights
//   QNTableViewGeometry.cpp   column and cell rectangles, hit-testing, the cells a rectangle
//                             meets, point and rectangle conversion
//   QNTableViewSelection.cpp  selection, clicks and keys, scrolling into view
//   QNTableViewEditing.cpp    editing a cell's title in the field editor
//   QNTableViewDrawing.cpp    painting: background, path lines, cells
//   QNTableViewColumns.cpp    the scroll view around it: header, tiling, the last column's
//                             width, frame changes, background colour, live resizing

#include "model/QNNode.h"
#include "outlineview/QNMeasuringCell.h"
#include "outlineview/QNPreparedCellCache.h"
#include "outlineview/QNTableHeaderView.h"
#include "outlineview/QNTableColumnBase.h"
#include "outlineview/VYRDoubleArray.h"
#include "outlineview/VYRItemLengthTable.h"
#include "outlineview/VYRRegionRect.h"
#include "platform/core/IndexSet.h"
#include "platform/core/Range.h"
#include "platform/ui/Cell.h"
#include "platform/ui/FieldEditor.h"
#include "platform/ui/Responder.h"

#include <QColor>
#include <QHash>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

class QNScrollView;
class QNTableView;
class QNTableScrollHost;
class QPaintEvent;
namespace platform {
class Cell;
class GraphicsContext;
namespace ui {
class Responder;
}
} // namespace platform
class QNTreeView;
class QNTreeViewAdapterAlgorithm;
class VYRProgressIndicatorPanelController;

// What the table view tells and asks its delegate. Optional messages are sent
// only when the delegate answers respondsTo() with YES for them.
class QNTableViewDelegate {
public:
    enum class Optional {
        DrawRect,
        ShouldSelectIndexAtArrowKeyEvent,
        TreeViewDidDelayedReloadData,
        ControlTextShouldBeginEditing,
        ControlTextShouldEndEditing,
        ControlTextDidBeginEditing,
        ControlTextDidChange,
        ControlTextDidEndEditing,
    };

    virtual ~QNTableViewDelegate() = default;
    virtual bool respondsTo(Optional message) const { return false; }

    // Before a cell is measured: configure it (font, indentation, images) so that
    // cellSizeForBounds() gives its true height.
    virtual void willCalculateGeometoryWithCellForColumnIndex(QNTableView *tableView, QNMeasuringCell *cell,
                                                              std::int64_t column, std::int64_t index)
    {
    }
    // Before a prepared cell is drawn or edited in place: configure it for
    // display (item state, selection, editing, colours).
    virtual void willDisplayCellForTableColumnIndex(QNTableView *tableView, platform::Cell *cell,
                                                    QNTableColumnBase *tableColumn, std::int64_t index)
    {
    }
    // Whether path lines leave room for number labels.
    virtual bool showNumberLabelWithTreeView(QNTableView *tableView) { return false; }
    // Whether the index of the selected column may be selected.
    virtual bool shouldSelectRow(QNTableView *tableView, std::int64_t index) { return true; }
    // Optional: after a delayed reload ran, sent to the object that asked for it.
    virtual void treeViewDidDelayedReloadData(QNTableView *tableView) {}

    // Optional (DrawRect): after the cells of a pass are drawn, with the dirty
    // rectangle, to draw on top of them.
    virtual void drawRect(QNTableView *tableView, const QRectF &dirtyRect) {}

    // ---- Selection, arrow keys and in-place editing
    // The indexes that shouldSelectRow allows, asked once per selection step so
    // that a delegate deciding by range answers a million at once.
    virtual platform::IndexSet selectableRowsOfIndexes(QNTableView *tableView, const platform::IndexSet &indexes);
    // Optional: NO passes arrow keys on unhandled.
    virtual bool shouldSelectIndexAtArrowKeyEvent(QNTableView *tableView) { return true; }
    // In-place editing of the cell began; set the field editor up.
    virtual void didEditColumnIndexWithEventSelect(QNTableView *tableView, std::int64_t column, std::int64_t index,
                                                   const platform::ui::Event *event, bool select)
    {
    }
    // Optional.
    virtual bool controlTextShouldBeginEditing(QNTableView *tableView, platform::ui::FieldEditor *editor)
    {
        return true;
    }
    virtual bool controlTextShouldEndEditing(QNTableView *tableView, platform::ui::FieldEditor *editor)
    {
        return true;
    }
    // Optional; the user info maps FieldEditorKey to the editor (a QObject *).
    virtual void controlTextDidBeginEditing(const platform::Notification &notification) {}
    virtual void controlTextDidChange(const platform::Notification &notification) {}
    virtual void controlTextDidEndEditing(const platform::Notification &notification) {}
};

// The view engine under every outline view: shows the outline as columns, one
// per shown level, measures every cell, lays the cells out as a tree of
// rectangles and keeps per-column positions and heights.
//
// Its frame and bounds are virtual, in points and in double precision: the
// widget itself is only as large as what its scroll view shows (an outline of
// 10^6 rows is far taller than any widget can be).
class QNTableView : public QWidget, public platform::ui::Responder, public platform::ui::TextDelegate {
    Q_OBJECT
public:
    static constexpr std::int64_t NotFound = INT64_MAX;
    static QString frameDidChangeNotification() { return QStringLiteral("NSViewFrameDidChangeNotification"); }

    explicit QNTableView(QWidget *parent = nullptr);
    ~QNTableView() override;

    // Collaborators.
    QNTreeViewAdapterAlgorithm *adapterAlgo() const { return m_adapterAlgo.get(); }
    void setAdapterAlgo(std::shared_ptr<QNTreeViewAdapterAlgorithm> adapter);
    QNTableViewDelegate *delegate() const { return m_delegate; }
    void setDelegate(QNTableViewDelegate *delegate) { m_delegate = delegate; }
    QNTableScrollHost *scrollHost() const { return m_scrollHost; }
    void setScrollHost(QNTableScrollHost *host) { m_scrollHost = host; }

    // Virtual geometry.
    QRectF frame() const { return m_frame; }
    QRectF bounds() const { return QRectF(QPointF(0, 0), m_frame.size()); }
    // Posts frameDidChangeNotification when the size changes.
    void setFrameSize(const QSizeF &size);
    // What is shown: the scroll view's visible part, or everything without one.
    QRectF visibleRect() const;
    void setNeedsDisplayInVisibleRect();

    // Fields.
    QColor backgroundColor() const { return m_backgroundColor; }
    // Also recolours the scroll view and the header's clip view.
    void setBackgroundColor(const QColor &color);
    double rowHeight() const { return m_rowHeight; }
    void setRowHeight(double height) { m_rowHeight = height; }
    double cellHeight() const { return m_rowHeight; }
    // Also sets the scroll view's line scroll to 1.4 times the height.
    void setCellHeight(double height);
    QSizeF intercellSpacing() const { return m_intercellSpacing; }
    void setIntercellSpacing(const QSizeF &spacing) { m_intercellSpacing = spacing; }
    std::int64_t cache_index() const { return m_cacheIndex; }
    bool isNeedsRebuildLengthOfItems() const { return m_isNeedsRebuildLengthOfItems; }
    void setIsNeedsRebuildLengthOfItems(bool needs) { m_isNeedsRebuildLengthOfItems = needs; }
    bool isInBuildArrays() const { return m_isInBuildArrays; }
    void setIsInBuildArrays(bool in) { m_isInBuildArrays = in; }
    bool isDoneBuildArrays() const { return m_isDoneBuildArrays; }
    void setIsDoneBuildArrays(bool done) { m_isDoneBuildArrays = done; }
    std::int64_t unitNumOfItemsCalcLengthByItems() const { return m_unit; }
    void setUnitNumOfItemsCalcLengthByItems(std::int64_t unit) { m_unit = unit; }
    VYRProgressIndicatorPanelController *progressPanelController() const { return m_progressPanelController.get(); }
    double timeIntervalLastTimeReloadData() const { return m_timeIntervalLastTimeReloadData; }
    void setTimeIntervalLastTimeReloadData(double seconds) { m_timeIntervalLastTimeReloadData = seconds; }
    std::int64_t editedColumn() const { return m_editedColumn; }
    std::int64_t editedRow() const { return m_editedRow; }
    std::int64_t editedIndex() const { return m_editedRow; }
    void setEditedColumn(std::int64_t column) { m_editedColumn = column; }
    void setEditedRow(std::int64_t row) { m_editedRow = row; }
    bool isNeedsResetCursorRectOfHeaderView() const { return m_isNeedsResetCursorRectOfHeaderView; }
    void setIsNeedsResetCursorRectOfHeaderView(bool needs) { m_isNeedsResetCursorRectOfHeaderView = needs; }
    // Identifiers of the columns that the next measuring pass re-measures.
    const std::vector<QVariant> &tableColumnsToRebuild() const { return m_tableColumnsToRebuild; }

    // Columns, in display order; the table column at index i shows column i.
    void addTableColumn(const std::shared_ptr<QNTableColumnBase> &column);
    void removeTableColumn(QNTableColumnBase *column);
    // Moves the column object within the list; no layout.
    void moveColumnToColumn(std::int64_t from, std::int64_t to);
    std::vector<std::shared_ptr<QNTableColumnBase>> tableColumns() const { return m_tableColumns; }
    std::int64_t numberOfColumns() const { return static_cast<std::int64_t>(m_tableColumns.size()); }
    // NotFound when no column has the identifier.
    std::int64_t columnWithIdentifier(const QVariant &identifier) const;
    QNTableColumnBase *tableColumnWithIdentifier(const QVariant &identifier) const;
    QNTableColumnBase *tableColumnAtIndex(std::int64_t column) const;
    // x and width of the column, y and height of the bounds (without a header).
    QRectF rectOfColumn(std::int64_t column) const;
    // Set while the user drags a column edge or the window resizes live; the
    // header and the scroll view tell.
    virtual bool inLiveResize() const { return m_inLiveResize; }
    // The header has a column being dragged.
    virtual bool isColumnBeingResized() const;

    // Reloads.
    void reloadData();
    // A coalesced reload later (one per object), then treeViewDidDelayedReloadData
    // to the object if it is still alive and answers it.
    void delayedReloadDataWithDelegate(QObject *object);
    void reloadItems(const QNNodeList &items);
    // The values of these cells changed and none of their heights did (a
    // colour): their prepared cells go and what is shown is drawn again;
    // nothing is measured or laid out.
    void redisplayCellsAtColumnIndexes(std::int64_t column, const platform::IndexSet &indexes);
    void rebuildArraysInColumn(QNTableColumnBase *column);

    // The layout pass, and the same without measuring anything.
    void buildArrays();
    void buildArraysWithoutMeasuring();
    void rebuildLengthOfItems();
    void rebuildLengthOfItemsInTableColumns(const std::vector<QNTableColumnBase *> &columns);
    void rebuildLengthOfItemsInColumnsWithIdentifiers(const std::vector<QVariant> &identifiers);
    void calcLengthByItems(const QNNodeList &items);
    virtual double calcLengthAtIndexColumn(std::int64_t index, std::int64_t column);
    void removeLengthByItems(const QNNodeList &items);
    // 0 when none is stored. A queued item is measured first, with all above it.
    double heightOfItem(const QNNodeRef &item);
    void updateRowHeightWithColumnIndex(std::int64_t column, std::int64_t index);
    void rebuildRegionRect();
    VYRRegionRect rootRegionRect() const { return m_regionTree.root(); }
    const VYRRegionTree &regionTree() const { return m_regionTree; }

    // Per-column positions and heights.
    void setPositionAtColumnIndex(double position, std::int64_t column, std::int64_t index);
    void setHeightAtColumnIndex(double height, std::int64_t column, std::int64_t index);
    // A cell at or below the first queued one is measured first.
    double positionAtColumnIndex(std::int64_t column, std::int64_t index);
    double heightAtColumnIndex(std::int64_t column, std::int64_t index);
    // What the last layout stored, queued or not.
    double storedPositionAtColumnIndex(std::int64_t column, std::int64_t index) const;
    double storedHeightAtColumnIndex(std::int64_t column, std::int64_t index) const;
    std::int64_t numberOfIndexesInColumn(std::int64_t column) const;
    std::int64_t numberOfIndexInColumn(std::int64_t column) const { return numberOfIndexesInColumn(column); }

    void sizeToFit();
    virtual bool isPlaceBottomInsetSpace() const { return true; }
    static double spaceHeight() { return 5; }
    void clear_cache_cells();

    // Deferred measuring (on screen): a full reload measures the items down to
    // two screens below the top of what is shown and queues the rest at a
    // provisional height (its old one, else its column's mean, else cellHeight);
    // the queue is measured in main-loop turns of at most 8 ms, then laid out
    // once more. Off by default (printing): every pass measures everything.
    bool defersMeasuring() const { return m_defersMeasuring; }
    // Turning it off finishes the queue.
    void setDefersMeasuring(bool defers);
    bool hasQueuedItems() const;
    // Measures the queued items whose top lies above y (a scroll or a query
    // there), through the chunk loop and its panel.
    void ensureMeasuredThrough(double y);
    // Measures every queued item now (printing, zoom).
    void finishMeasuring();
    // Printing only the first pages: a layout pass measures only the cells
    // whose top lies above y and leaves the rest queued at a provisional
    // height, with no main-loop turns to measure them. Raising the limit
    // measures down to it; infinity (the default) measures everything.
    void setMeasuringLimit(double y);
    double measuringLimit() const { return m_measuringLimit; }

    // Bytes held by the geometry: region tree, position and height arrays, stored heights.
    std::size_t geometryBytes() const;

    // ---- Geometry and hit-testing (QNTableViewGeometry.cpp) ----
    // Read-only queries of the last layout, in the view's own coordinates.
    // Queries below the measured part of a deferred layout measure down to
    // what they ask about first.

    // Column under x: a negative x is column 0; -1 at or beyond the last edge.
    std::int64_t columnAtPoint(const QPointF &point) const;
    // The columns under the top-left and bottom-right corners and those
    // between; (NotFound, 0) when the top-left one is none, up to the last
    // column when only the bottom-right one is none.
    platform::Range columnsInRect(const QRectF &rect) const;
    // The columns between the left and right edges at the top; empty when
    // either edge is outside every column.
    QNIndexSet columnIndexesInRect(const QRectF &rect) const;
    // Edges from prefix sums of the widths, rebuilt after a width changes.
    double leftEdgeOfColumn(std::int64_t column) const;
    double rightEdgeOfColumn(std::int64_t column) const;
    // Left edges of the columns and, last, the right edge of the last one;
    // kept until a width or the columns change.
    const std::vector<double> &columnEdges() const
    {
        rebuildColumnEdgesIfNeeded();
        return m_columnEdges;
    }
    // Tells the view that a column's width changed (the column does).
    void tableColumnWidthDidChange() { m_columnEdgesValid = false; }

    // The cell's rectangle, top and height truncated toward zero; the zero
    // rect outside the column.
    QRectF rectOfIndexInColumn(std::int64_t index, std::int64_t column);
    // The same; the zero rect when either is negative.
    QRectF frameOfCellAtColumnIndex(std::int64_t column, std::int64_t index);
    // The root region's rectangle; the zero rect without a layout.
    QRectF regionRect() const;
    // The cell under the point in the column under it; -1 in a gap, on a
    // filler and outside every cell.
    std::int64_t indexAtPoint(const QPointF &point);
    // The leaf of the topmost (bottommost) cell of the column that the
    // rectangle overlaps; null when none.
    VYRRegionRect topRegionRectInRectColumn(const QRectF &rect, std::int64_t column);
    VYRRegionRect bottomRegionRectInRectColumn(const QRectF &rect, std::int64_t column);
    // The cells of the column that the rectangle overlaps; (NotFound, 0) when none.
    platform::Range indexesInRectInColumn(const QRectF &rect, std::int64_t column);
    // The top of the cell, or its bottom when lower; the index is truncated.
    double positionAtColumnIndexInLower(std::int64_t column, double index, bool lower);
    // The i with Q(i) <= y < Q(i + 1) (Q the top, or the bottom when lower);
    // NotFound when none, and always with fewer than two cells.
    std::int64_t nearestIndexInColumnFromPositionInLower(std::int64_t column, double y, bool lower);
    // The cell at or above y: the last one when y is below the last top.
    std::int64_t nearestUpperIndexInColumnFromPositionInLower(std::int64_t column, double y, bool lower);
    // The first cell below y: 0 when y is above the first top.
    std::int64_t nearestLowerIndexInColumnFromPositionInLower(std::int64_t column, double y, bool lower);
    // The column under the current mouse event; -1 when there is no such event.
    std::int64_t clickedColumn() const;
    // Between the widget's pixels and the view's coordinates: the widget
    // shows the visible rectangle.
    QPointF convertPointFromWidget(const QPointF &point) const;
    QPointF convertPointToWidget(const QPointF &point) const;
    QRectF convertRectToWidget(const QRectF &rect) const;

    // ---- Columns, header and scroll view (QNTableViewColumns.cpp) ----
    QNTableHeaderViewBase *headerView() const { return m_headerView.data(); }
    // Installs a header in the enclosing scroll view; the old one goes.
    void setHeaderView(QNTableHeaderViewBase *header);
    // Gives the view a 16 pt header inside its scroll view.
    void setupHeaderViewCornerView();
    // The scroll view's second tiling: the last column fills the width, the
    // vertical scroller starts below the header, the header spans the width.
    virtual void tile();
    // The last column takes the width the others leave (never below 0).
    void sizeLastColumnToFit();
    // Re-tiles the scroll view unless a live resize is going on.
    void tableViewFrameDidChange();
    QNScrollView *enclosingScrollView() const;
    // The header's double click performs the action on the target when the
    // target handles it.
    QString doubleAction() const { return m_doubleAction; }
    void setDoubleAction(const QString &action) { m_doubleAction = action; }
    platform::ui::Responder *doubleActionTarget() const;
    void setDoubleActionTarget(platform::ui::Responder *target);
    // A run of user resizes of the window (the scroll view tells).
    virtual void viewWillStartLiveResize();
    virtual void viewDidEndLiveResize();
    // Bracket a resize by the user (the header tells); the outline view keeps
    // the same items in sight through them.
    virtual void setupParametersVisibleAfterResize() {}
    virtual void reflectParametersVisibleAfterResize_andClear() {}

    // ---- Drawing (QNTableViewDrawing.cpp) ----
    // Before every paint: sizes the view and rebuilds the header's cursor
    // rectangles when flagged. Changes only virtual geometry and scroll bars.
    virtual void viewWillDraw();
    // Background, path lines and the cells of the dirty rectangle, then the
    // delegate's own drawing; into the current graphics context, in the
    // view's coordinates.
    virtual void drawRect(const QRectF &dirtyRect);
    // A new prepared cell (not cached): a copy of the column's data cell with
    // the cell's value; null outside the matrix.
    std::shared_ptr<QNMeasuringCell> preparedCellAtColumnIndex(std::int64_t column, std::int64_t index);
    void drawVerticalLineInRectInColumn(const QRectF &rect, std::int64_t column);
    void drawVerticalLineYTopYBottomXColorWidth(double top, double bottom, double x, const QColor &color,
                                                double width);
    // The top of a cell that a path line runs down to, or the clip's bottom
    // when the cell lies below the measured part and so below the clip.
    double pathLineTargetAtColumnIndex(std::int64_t column, std::int64_t index, double clipBottom);
    // Renders the given part of the view into a painter (tests, benchmarks).
    void renderRect(QPainter &painter, const QRectF &rect);
    bool isDrawing() const { return m_isDrawing; }
    const QNPreparedCellCache &preparedCellCache() const { return m_cacheCells; }

    // ---- Selection, keys and scrolling
    virtual void selectColumnIndexesByExtendingSelection(const platform::IndexSet &columns, bool extend);
    virtual void deselectColumn(std::int64_t column);
    // The highest selected column, -1 when none.
    virtual std::int64_t selectedColumn() const;
    std::int64_t numberOfSelectedColumns() const { return m_selectedColsStorage.count(); }
    virtual void selectCellIndexesByExtendingSelection(const platform::IndexSet &indexes, bool extend);
    virtual void deselectIndex(std::int64_t index);
    // Clears the cell selection; the column stays selected.
    virtual void deselectAll(const platform::ui::Sender &sender = {});
    virtual void selectAll(const platform::ui::Sender &sender = {});
    platform::IndexSet selectedCellIndexes() const { return m_selectedRowsStorage; }
    std::int64_t numberOfSelectedIndexes() const { return m_selectedRowsStorage.count(); }
    bool isIndexSelected(std::int64_t index) const;
    // The most recently selected index still selected, -1 when none.
    std::int64_t selectedIndex() const;
    const platform::IndexSet &selectedColsStorage() const { return m_selectedColsStorage; }
    const platform::IndexSet &selectedRowsStorage() const { return m_selectedRowsStorage; }
    // The indexes each selection step added, oldest first.
    const std::vector<platform::IndexSet> &selectedRowsInOrder() const { return m_selectedRowsInOrder; }

    bool acceptsFirstResponder() const override { return true; }
    void mouseDown(const platform::ui::Event &event) override;
    void mouseUp(const platform::ui::Event &event) override;
    // Up and Down move the selection; other keys go on.
    void keyDown(const platform::ui::Event &event) override;
    // Page Up and Down, Home and End scroll the enclosing scroll view; false
    // for any other key.
    bool scrollForPageKey(const platform::ui::Event &event);

    // The arrow-key throttle, in monotonic seconds; the controllers share it.
    double lastScrollTimeInterval() const { return m_lastScrollTimeInterval; }
    void setLastScrollTimeInterval(double seconds) { m_lastScrollTimeInterval = seconds; }
    QRectF lastScrollRectToVisible() const { return m_lastScrollRectToVisible; }
    void setLastScrollRectToVisible(const QRectF &rect) { m_lastScrollRectToVisible = rect; }
    bool shouldScrollRectToVisible(const QRectF &rect);
    // Scrolls the least amount that shows rect; YES when it moved.
    bool scrollRectToVisible(const QRectF &rect);
    QRectF indexRectToVisibleInColumn(std::int64_t index, std::int64_t column);
    // Brings the cell's top to the middle of what is shown, when it is not shown.
    void scrollIndexToVisibleInColumn(std::int64_t index, std::int64_t column);
    void scrollColumnToVisible(std::int64_t column);
    // Marks a part of the view for redrawing.
    virtual void setNeedsDisplayInRect(const QRectF &rect);

    // ---- In-place editing
    // Nothing for a negative or missing cell, or when the window has no field editor.
    virtual void editColumnIndexWithEventSelect(std::int64_t column, std::int64_t index,
                                                const platform::ui::Event *event, bool select);
    // Ends any editing in the window (committing it) and makes the view first responder.
    void endEditing();
    platform::Cell *cellForEditing() const { return m_cellForEditing.get(); }
    // The window's field editor while this view edits in it, else nullptr.
    platform::ui::FieldEditor *currentEditor() const;
    // The scroll view calls this after it scrolled, so a field editor over the
    // view (a title's, or a note's its delegate placed there) follows.
    void visibleRectDidChange();
    // Places a field editor over this view's cells: in this widget, at the
    // view's scroll offset. Cells edited for the view by others use it too.
    platform::CellControlView *fieldEditorHostView() { return &m_editingHost; }

    bool textShouldBeginEditing(platform::ui::FieldEditor *editor) override;
    bool textShouldEndEditing(platform::ui::FieldEditor *editor) override;
    void textDidBeginEditing(const platform::Notification &notification) override;
    void textDidChange(const platform::Notification &notification) override;
    // Commits the edit.
    void textDidEndEditing(const platform::Notification &notification) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    // The view the adapter and data source are told about; the tree view is one.
    virtual QNTreeView *treeViewForAdapter() { return nullptr; }
    // The field editor's bounds while a cell is edited in place; none without one.
    virtual std::optional<QRectF> fieldEditorBounds() const { return currentFieldEditorBounds(); }

private:
    struct MeasuringCell {
        const QNMeasuringCell *prototype = nullptr;
        std::shared_ptr<QNMeasuringCell> cell;
    };
    std::shared_ptr<QNMeasuringCell> measuringCellForColumn(std::int64_t column, std::int64_t index);
    // A nested layout pass that measured every item finished since `mark`.
    bool isOvertaken(std::uint64_t mark) const;
    // Closes a layout pass begun while m_isInBuildArrays was wasRunning.
    void endBuildPass(bool wasRunning, bool failed);
    void subTaskCalcLengthByItems(const QNNodeList &items, std::size_t from, std::size_t count, std::uint64_t mark);
    void collectItemsOfColumn(std::int64_t column, QNNodeList &items) const;
    void updateProgressPanel(double percent);

    std::shared_ptr<QNTreeViewAdapterAlgorithm> m_adapterAlgo;
    QNTableViewDelegate *m_delegate = nullptr;
    QNTableScrollHost *m_scrollHost = nullptr;
    QRectF m_frame;

    QColor m_backgroundColor = Qt::white;
    double m_rowHeight = 0;
    QSizeF m_intercellSpacing{0, 0};
    std::vector<std::shared_ptr<QNTableColumnBase>> m_tableColumns;
    std::vector<VYRDoubleArray> m_positionArray;
    std::vector<VYRDoubleArray> m_heightArray;
    VYRItemLengthTable m_lengthOfItems;
    VYRRegionTree m_regionTree;
    std::int64_t m_cacheIndex = 0;
    QNPreparedCellCache m_cacheCells;
    bool m_isNeedsRebuildLengthOfItems = true;
    bool m_isInBuildArrays = false;
    bool m_isDoneBuildArrays = false;
    std::vector<QVariant> m_tableColumnsToRebuild;
    std::int64_t m_unit = 500;
    std::unique_ptr<VYRProgressIndicatorPanelController> m_progressPanelController;
    double m_timeIntervalLastTimeReloadData = 0;
    std::int64_t m_editedColumn = -1;
    std::int64_t m_editedRow = -1;
    bool m_isNeedsResetCursorRectOfHeaderView = false;
    // reloadData is building the matrix: a layout pass now would be thrown away.
    bool m_isBuildingMatrixForReload = false;

    struct QueuedCell {
        std::int32_t column, index;
    };
    struct DeferredPass {
        double limit = 0;
        std::int64_t measured = 0;
    };
    // Lays out from the stored heights; a deferred pass also measures down to its
    // limit. NO when a pass nested in a measuring call changed the matrix.
    bool layOut(DeferredPass *pass);
    struct LayoutPass; // its state and steps
    void deferredRebuildLengthOfItems(std::uint64_t mark);
    double deferredLimit() const;
    void scheduleQueueTurn();
    bool queueIsCurrent() const;
    void measureQueuedItemsForOneTurn();
    // The end of the run of queued cells whose top lies above y.
    std::size_t queuedCellsAbove(double y) const;
    void measureQueuedCells(std::size_t end);
    // Above this many items a reload on screen queues them (queueMeasuredItems).
    static constexpr std::size_t MeasuredAtOnceOnReload = 512;
    QNNodeList queueMeasuredItems(const QNNodeList &items);
    // The chunk loop: adapts the unit, shows the panel on long work, stops when
    // overtaken. chunkTask(from, count, mark) measures one chunk.
    void measureInChunks(std::size_t n, const std::function<void(std::size_t, std::size_t, std::uint64_t)> &chunkTask);
    void drainForCell(std::int64_t column, std::int64_t index);

    struct LastLayout {
        std::uint64_t build = 0;
        std::uint64_t version = 0;
        std::int64_t columns = -1;
        std::size_t owners = 0;
        bool reusable = false;
    };
    LastLayout m_lastLayout;
    bool m_queueMirrorBroken = false;
    bool m_defersMeasuring = false;
    double m_measuringLimit = std::numeric_limits<double>::infinity();
    std::uint64_t m_layoutGeneration = 0;
    std::vector<QueuedCell> m_queue;
    std::size_t m_queueHead = 0;
    std::uint64_t m_queueBuild = 0;
    // The top of the first queued cell; the region tree holds the cells above it.
    double m_queueTop = 0;
    // With cells queued, where the layout's running position ended (the
    // region tree stops at the queue); NaN otherwise.
    double m_provisionalBottom = std::numeric_limits<double>::quiet_NaN();

    // ---- Selection, keys, scrolling and editing
    std::optional<QRectF> currentFieldEditorBounds() const;
    // The cell the view edits: a copy of the column's cell holding the value.
    std::shared_ptr<platform::Cell> preparedCellForEditing(std::int64_t column, std::int64_t index);
    bool isItemInOutline(const QNNodeRef &item) const;
    // Shows the field editor in this widget, at the view's scroll offset.
    class EditingHost : public platform::CellControlView {
    public:
        explicit EditingHost(QNTableView *view) : m_view(view) {}
        QWidget *fieldEditorHost() override { return m_view; }
        QPointF fieldEditorHostOrigin() const override;

    private:
        QNTableView *m_view;
    };
    EditingHost m_editingHost{this};
    platform::IndexSet m_selectedColsStorage;
    platform::IndexSet m_selectedRowsStorage;
    std::vector<platform::IndexSet> m_selectedRowsInOrder;
    double m_lastScrollTimeInterval = 0;
    QRectF m_lastScrollRectToVisible;
    std::shared_ptr<platform::Cell> m_cellForEditing;
    // The item whose title is edited: a reload during editing may put another
    // item into the edited cell.
    std::weak_ptr<QNNode> m_editedItem;
    QPointer<platform::ui::FieldEditor> m_editor;

    std::vector<MeasuringCell> m_measuringCells;
    // Layout passes that measured every item; an outer pass compares to notice
    // that a nested one did its work for it.
    std::uint64_t m_fullPassesFinished = 0;

    // ---- Geometry ----
    void rebuildColumnEdgesIfNeeded() const;
    // ---- Columns, header and scroll view ----
    QPointer<QNTableHeaderViewBase> m_headerView;
    QString m_doubleAction;
    std::shared_ptr<platform::ui::Responder *> m_doubleActionTarget;
    bool m_inLiveResize = false;
    std::uint64_t m_frameObservation = 0;
    // ---- Drawing ----
    bool m_isDrawing = false;
    struct PathRun {
        double top, bottom;
        bool underNumberLabel;
    };
    void drawVerticalLineInRectInColumnWithCells(const QRectF &rect, std::int64_t column,
                                                 const platform::Range &cells);
    void drawPathRunsOfColumn(const QRectF &rect, std::int64_t column, const platform::Range &cells, double x,
                              bool numberLabels, const QColor &lineColor, const QColor &underLabelColor);
    std::int64_t binarySearchInColumn(std::int64_t column, double y, bool lower) const;
    VYRRegionRect walkRegionInRectColumn(const QRectF &rect, std::int64_t column, bool bottomFirst);
    std::vector<VYRRegionRect> m_walkStack;
    // edges[i] is the left edge of column i; edges[n] the right edge of the last.
    mutable std::vector<double> m_columnEdges;
    mutable bool m_columnEdgesValid = false;
};
