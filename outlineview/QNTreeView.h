#pragma once

#include "outlineview/QNTableView.h"
#include "outlineview/QNTreeCellCore.h"

#include "platform/core/IndexSet.h"

#include <QImage>
#include <QMenu>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

class QNTreeViewControllerCore;
class QNTreeViewDataSource;
class QNTreeViewDelegate;
class QNTreeViewDraggingInfo;
class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;

// The outline view the user works in: the table view engine plus its own
// record of the selected column, the click targets inside a cell, Shift+arrow
// selection, editing a title with the caret where the mouse went down, and a
// cell kept in place across a live resize. The list view is the same class
// with the list adapter and list cells.
class QNTreeView : public QNTableView, public QNTreeCellView {
    Q_OBJECT
public:
    explicit QNTreeView(QWidget *parent = nullptr);
    ~QNTreeView() override;

    // The owning controller, held weakly; setting it asks it to set the
    // columns up with their default width.
    QNTreeViewDelegate *controller() const;
    void setController(QNTreeViewDelegate *controller);
    // The controller's display policy.
    QNTreeViewControllerCore *controllerCore() const;

    // Fields.
    bool isDragSessionInProgress() const { return m_isDragSessionInProgress; }
    void setIsDragSessionInProgress(bool inProgress) { m_isDragSessionInProgress = inProgress; }
    bool isDragSource() const { return m_isDragSource; }
    void setIsDragSource(bool source) { m_isDragSource = source; }
    bool isInTextDidEndEditing() const { return m_isInTextDidEndEditing; }
    bool isNeedsVisibleRectToRestore() const { return m_isNeedsVisibleRectToRestore; }
    std::int64_t lastSelectedRow() const { return m_lastSelectedRow; }
    void setLastSelectedRow(std::int64_t row) { m_lastSelectedRow = row; }
    std::int64_t mouseDownColumn() const { return m_mouseDownColumn; }
    std::int64_t mouseDownRow() const { return m_mouseDownRow; }
    QPointF mouseDownPoint() const { return m_mouseDownPoint; }
    std::int64_t rowToVisibleAfterResize() const { return m_rowToVisibleAfterResize; }
    std::int64_t columnToVisibleAfterResize() const { return m_columnToVisibleAfterResize; }
    double positionToVisibleAfterResize() const { return m_positionToVisibleAfterResize; }
    QRectF visibleRectToRestore() const { return m_visibleRectToRestore; }

    // The selected column: the last of the selected columns, -1 for none.
    std::int64_t selectedColumn() const override;
    // A copy of the selected columns; empty when none.
    platform::IndexSet selectedColumnIndexes() const;

    // Selection, each change between selectionWillChangeInTreeView and
    // selectionDidChangeInTreeView. The column set is kept as given.
    void selectColumnIndexesByExtendingSelection(const platform::IndexSet &columns, bool extend) override;
    void selectCellIndexesByExtendingSelection(const platform::IndexSet &indexes, bool extend) override;
    void deselectColumn(std::int64_t column) override;
    void deselectIndex(std::int64_t index) override;
    void deselectAll(const platform::ui::Sender &sender = {}) override;
    void selectAll(const platform::ui::Sender &sender = {}) override;

    // Events.
    void mouseDown(const platform::ui::Event &event) override;
    void mouseUp(const platform::ui::Event &event) override;
    void keyDown(const platform::ui::Event &event) override;
    // Shift+Up (-1) or Shift+Down (+1) grows or shrinks the cell selection
    // from lastSelectedRow; NO when nothing changed.
    bool selectRowsWithShiftArrowKeyWithDirection(int direction);
    // The next row the delegate allows in that direction, -1 past the column.
    std::int64_t nextRowForSelectWithRowDirection(std::int64_t row, int direction);
    // The delegate's menu, else the view's own.
    QMenu *menuForEvent(const platform::ui::Event &event) override;
    QMenu *menu() const { return m_menu; }
    void setMenu(QMenu *menu) { m_menu = menu; }
    // The cursor rectangle is the selected cell's, where a menu opened from
    // the keyboard comes up.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    bool becomeFirstResponder() override;

    // The field editor's messages, passed on to the delegate.
    bool textViewDoCommandBySelector(platform::ui::FieldEditor *editor, const QString &command) override;
    void textViewDidChangeSelection(const platform::Notification &notification) override;
    // Editing: after a click, the caret goes where the mouse went down.
    void editColumnIndexWithEventSelect(std::int64_t column, std::int64_t index, const platform::ui::Event *event,
                                        bool select) override;
    void textDidEndEditing(const platform::Notification &notification) override;

    // Keeping a cell in place across a live resize.
    void viewWillStartLiveResize() override;
    void viewDidEndLiveResize() override;
    void setupParametersVisibleAfterResize() override;
    void reflectParametersVisibleAfterResize_andClear() override;
    // Scrolls to the stored rectangle when one is waiting; a rectangle that is
    // not finite is ignored, one beyond the content brought inside it.
    void restoreVisibleRect();

    // Editing: the height of a cell while it or its note is edited.
    double calcLengthAtIndexColumn(std::int64_t index, std::int64_t column) override;
    // The note block under the title of the cell, 0 high without one.
    QSizeF cellAdditionalSizeAtColumnRow(std::int64_t column, std::int64_t row);

    // Scroll position brought back for a tab.
    void setVisibleRectToRestore(const QRectF &rect);

    // What the row cells ask of the view.
    double cellHeight() const override { return QNTableView::cellHeight(); }

    // ---- Drag and drop (QNTreeViewDragging.cpp) ----
    // Destination fields; see clearDragStatus for their cleared values.
    std::uint64_t dropOperation() const { return m_dropOperation; }
    void setDropOperation(std::uint64_t operation) { m_dropOperation = operation; }
    std::int64_t dragDestinationRow() const { return m_dragDestinationRow; }
    std::int64_t dragDestinationCol() const { return m_dragDestinationCol; }
    double dragDestinationY() const { return m_dragDestinationY; }
    // Held weakly: null once the item is gone.
    QNNodeRef dragDestinationItem() const { return m_dragDestinationItem.lock(); }
    std::int64_t dragDestinationChildIndex() const { return m_dragDestinationChildIndex; }
    std::uint64_t dropAboveLevel() const { return m_dropAboveLevel; }
    QPointF dragCursolPoint() const { return m_dragCursolPoint; }
    void setDragCursolPoint(const QPointF &point) { m_dragCursolPoint = point; }

    // Source side. A drag starts once the pointer is min(8, half the cell
    // height) from where it went down over an item's cell.
    void mouseDragged(const platform::ui::Event &event) override;
    // The faded image of the selected cells of the selected column; writes
    // the image's lower-left corner (view coordinates) through location.
    QImage dragImageForRowsWithIndexesTableColumnsEventOffset(
        const platform::IndexSet &indexes, const std::vector<std::shared_ptr<QNTableColumnBase>> &tableColumns,
        const platform::ui::Event *event, QPointF *location);
    // 4 (generic) within the application, 1 (copy) outside it.
    int draggingSourceOperationMaskForLocal(bool local) const;
    void draggedImageEndedAtOperation(const QImage &image, const QPointF &point, int operation);
    void setDragSourcePoint(const QPointF &point);
    void clearDragSourcePoint();

    // Destination side: the dragging-destination messages, made from Qt's
    // drag events on the view (and sent by tests directly).
    int draggingEntered(QNTreeViewDraggingInfo *info);
    int draggingUpdated(QNTreeViewDraggingInfo *info);
    void draggingExited(QNTreeViewDraggingInfo *info);
    void draggingEnded(QNTreeViewDraggingInfo *info);
    bool prepareForDragOperation(QNTreeViewDraggingInfo *info);
    bool performDragOperation(QNTreeViewDraggingInfo *info);
    // Reloads after a drop changed nothing since the view's last reload are
    // left out: the data source reloads the view as it performs the drop.
    void concludeDragOperation(QNTreeViewDraggingInfo *info);
    // The data source's reload of the destination view during a drop.
    void reloadDataAsDropDestination();
    // The formats the view takes drops of; file names arrive as URLs.
    void registerForDraggedTypes(const QStringList &types);
    void unregisterDraggedTypes();
    QStringList registeredDraggedTypes() const { return m_registeredDraggedTypes; }

    // Working out the destination.
    std::uint64_t dropAboveMouseLevelWithItemInColumn(const QNNodeRef &item);
    platform::Range dropLevelRangeWithItemAboveItem(const QNNodeRef &item, const QNNodeRef &aboveItem);
    void dropAboveDetectionWithAboveItemItem(const QNNodeRef &aboveItem, const QNNodeRef &item);
    bool isFirstItemOfParentAndParentIsExpandedByTreeStyle(const QNNodeRef &item);
    QNNodeRef visibleLastItemInBranch(const QNNodeRef &item);
    void validateDragStatus();
    void clearDragStatus();

    // The drop indicator.
    void drawRect(const QRectF &dirtyRect) override;
    void drawDropOnLocationAtColumnRow(std::int64_t column, std::int64_t row);
    void drawDropAboveLocationAtColumnY(std::int64_t column, double y);
    void setBezierPathDefaultLineUp();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

    QNTreeView *treeViewForAdapter() override { return this; }

    // A copy of the column's data cell for a row, filled by the delegate as
    // for measuring (with the item's title first when asked); raises with the
    // reason when the column has none.
    struct HitTestCell {
        std::unique_ptr<QNMeasuringCell> holder;
        QNTreeCellCore *cell = nullptr; // inside holder; null for another kind of cell
    };
    HitTestCell hitTestCellAtColumnIndex(std::int64_t column, std::int64_t index, const char *reason,
                                         bool withTitle = false);

private:
    QNTreeViewDelegate *treeDelegate() const;
    QPointF locationOfEvent(const platform::ui::Event &event) const;
    bool isFirstResponderOfWindow() const;
    // A left click let go on a cell, and the parts it may hit, tried in order: each is true when it took the click.
    struct CellClick;
    bool clickOpensSeparately(CellClick &click);
    bool clickEditsTheSelectedCell(CellClick &click, const platform::ui::Event &event);
    bool clickOnTheNote(CellClick &click);
    bool clickTogglesTheBranch(CellClick &click);
    bool clickTogglesTheCheckBox(CellClick &click);
    // The selection a click on the note text makes.
    void changeSelectionByNoteClick(std::int64_t column, std::int64_t index, bool shift, bool command);
    void clearParametersVisibleAfterResize();
    // Drag and drop helpers.
    std::int64_t indentLevelOf(const QNNodeRef &item);
    double numberLabelWidthOfColumn(std::int64_t column);
    void setNoDropDestination();
    // The operation validation allows for the destination at the drop; none
    // when the destination is gone or no longer shown.
    int operationAllowedAtDrop(QNTreeViewDraggingInfo *info);
    int writeAndRunDrag(const QImage &image, const QPointF &location, const QPointF &pointer);
    // A running drag from this view ends with it.
    void endDragOfDestroyedView();

private:
    QPointer<QObject> m_controllerObject;
    QNTreeViewDelegate *m_controller = nullptr;

    bool m_isDragSessionInProgress = false;
    bool m_isDragSource = false;
    bool m_isInTextDidEndEditing = false;
    bool m_isNeedsVisibleRectToRestore = false;
    std::optional<platform::IndexSet> m_selectedColumns;
    QPointer<QMenu> m_menu;
    std::int64_t m_lastSelectedRow = -1;
    std::int64_t m_dragDestinationRow = -1;
    std::int64_t m_dragDestinationCol = -1;
    double m_dragDestinationY = -1.0;
    std::uint64_t m_dropOperation = 0;
    std::weak_ptr<QNNode> m_dragDestinationItem;
    std::int64_t m_dragDestinationChildIndex = -1;
    std::uint64_t m_dropAboveLevel = std::uint64_t(NotFound);
    // The pointer's press whose drag could not start: not tried again on
    // every move of it.
    bool m_isDragRefusedForPress = false;
    int m_operationOfLastDrop = 0;
    // Set when the data source reloaded the view while performing a drop.
    bool m_isReloadedByDrop = false;
    QStringList m_registeredDraggedTypes;
    std::int64_t m_mouseDownColumn = -1;
    std::int64_t m_mouseDownRow = -1;
    std::int64_t m_rowToVisibleAfterResize = -1;
    std::int64_t m_columnToVisibleAfterResize = -1;
    double m_positionToVisibleAfterResize = 0;
    // Whether the stored position is a fraction of the visible height.
    bool m_positionIsFraction = false;
    QPointF m_dragCursolPoint;
    QPointF m_mouseDownPoint;
    QRectF m_visibleRectToRestore;
};
