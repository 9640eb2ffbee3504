#include "outlineview/QNTreeView.h"

#include "model/QNExceptionController.h"
#include "outlineview/QNCellMeasuringAdapter.h"
#include "outlineview/QNTableColumnBase.h"
#include "outlineview/QNTreeViewDelegate.h"

#include <algorithm>
#include <limits>

namespace {

[[noreturn]] void raiseFailure(const char *reason)
{
    QNExceptionController::raiseWithString(QString::fromLatin1(reason));
}

QNTreeCellCore *rowCellOf(QNMeasuringCell *cell)
{
    if (auto *adapter = dynamic_cast<QNCellMeasuringAdapter *>(cell))
        return dynamic_cast<QNTreeCellCore *>(adapter->cell());
    return dynamic_cast<QNTreeCellCore *>(cell);
}

} // namespace

QNTreeView::QNTreeView(QWidget *parent) : QNTableView(parent) {}

QNTreeView::~QNTreeView() = default;

// ---------------------------------------------------------------------------
// Set-up

QNTreeViewDelegate *QNTreeView::controller() const
{
    // A controller that is a QObject is held weakly; any other lives as long
    // as its view by contract.
    if (m_controller && dynamic_cast<QObject *>(m_controller) && !m_controllerObject)
        return nullptr;
    return m_controller;
}

void QNTreeView::setController(QNTreeViewDelegate *controller)
{
    m_controller = controller;
    m_controllerObject = dynamic_cast<QObject *>(controller);
    if (controller)
        controller->setupTreeViewWithColumnWidth(true);
}

QNTreeViewControllerCore *QNTreeView::controllerCore() const
{
    QNTreeViewDelegate *owner = controller();
    return owner ? owner->core() : nullptr;
}

std::int64_t QNTreeView::selectedColumn() const
{
    return m_selectedColumns && !m_selectedColumns->empty() ? m_selectedColumns->back() : -1;
}

std::vector<std::int64_t> QNTreeView::selectedColumnIndexes() const
{
    return m_selectedColumns ? *m_selectedColumns : std::vector<std::int64_t>();
}

// ---------------------------------------------------------------------------
// Hit-test cells and editing heights

QNTreeView::HitTestCell QNTreeView::hitTestCellAtColumnIndex(std::int64_t column, std::int64_t index,
                                                             const char *reason)
{
    QNTableColumnBase *tableColumn = tableColumnAtIndex(column);
    QNMeasuringCell *prototype = tableColumn ? tableColumn->dataCellForRow(index) : nullptr;
    if (!prototype)
        raiseFailure(reason);
    HitTestCell hit;
    hit.holder = prototype->copy();
    if (!hit.holder)
        raiseFailure(reason);
    hit.cell = rowCellOf(hit.holder.get());
    if (hit.cell)
        hit.cell->setAssociatedView(this);
    if (QNTableViewDelegate *owner = delegate())
        owner->willCalculateGeometoryWithCellForColumnIndex(this, hit.holder.get(), column, index);
    return hit;
}

QSizeF QNTreeView::cellAdditionalSizeAtColumnRow(std::int64_t column, std::int64_t row)
{
    QNTableColumnBase *tableColumn = tableColumnAtIndex(column);
    if (!tableColumn)
        raiseFailure("invalid col");
    HitTestCell hit = hitTestCellAtColumnIndex(column, row, "invalid status");
    if (!hit.cell)
        return QSizeF(0, 0);
    return hit.cell->cellAdditionalSizeForBounds(
        QRectF(0, 0, tableColumn->width(), std::numeric_limits<double>::max()));
}

double QNTreeView::calcLengthAtIndexColumn(std::int64_t index, std::int64_t column)
{
    const double h = QNTableView::calcLengthAtIndexColumn(index, column);
    if (column == editedColumn() && index == editedIndex()) {
        const double a = cellAdditionalSizeAtColumnRow(column, index).height();
        return std::max(h + a + 2, cellHeight());
    }
    QNTreeViewDelegate *owner = controller();
    if (owner && owner->isNoteInEditingByItemAtColumnIndex(column, index)) {
        if (const std::optional<QRectF> editor = fieldEditorBounds()) {
            const double a = cellAdditionalSizeAtColumnRow(column, index).height();
            return h - a + (editor->height() + 1);
        }
    }
    return h;
}

// ---------------------------------------------------------------------------
// Keeping a place

void QNTreeView::setVisibleRectToRestore(const QRectF &rect)
{
    m_visibleRectToRestore = rect;
    m_isNeedsVisibleRectToRestore = true;
}
