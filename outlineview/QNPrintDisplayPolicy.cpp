/*
 * Fills the tree cells of a printed outline table from an adapter's items, giving each row cell
 * its text, note, label colour, check box, number label, indent and connector in the policy's own
 * fonts and colours. The table calls it twice for each cell:
 * willCalculateGeometoryWithCellForColumnIndex on a measuring cell and
 * willDisplayCellForTableColumnIndex on a drawing cell. Both go through fillCell, so a cell is
 * drawn with the same content it was measured with. setupDataCell and calcRowHeight give a
 * column's cell its fonts and the one-line row height. Without an adapter every cell is filled
 * empty.
 */
#include "outlineview/QNPrintDisplayPolicy.h"

#include "model/QNTreeRuntimeAttributesController.h"
#include "outlineview/QNCellMeasuringAdapter.h"
#include "outlineview/QNTreeCellCore.h"
#include "outlineview/QNTreeViewAdapterAlgorithm.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString &labelKey()
{
    // Key under which an item stores its label number; fillCell reads it as an integer.
    static const QString key = QStringLiteral("label");
    return key;
}

} // namespace

QNPrintDisplayPolicy::QNPrintDisplayPolicy()
    : m_textFont(platform::Font::userFontOfSize(12)),
      m_textColor(platform::Color::blackColor()),
      m_noteFont(platform::Font::userFontOfSize(10)),
      m_noteColor(platform::Color::grayColor())
{
}

QNPrintDisplayPolicy::~QNPrintDisplayPolicy() = default;

double QNPrintDisplayPolicy::calcRowHeight() const
{
    QNTreeCellCore probe;
    setupDataCell(&probe);
    // A capital and a descender give a line's full height; the 10000-point width keeps the sample
    // on one line and the unlimited height never cuts it short.
    probe.setObjectValue(QStringLiteral("Ag"));
    // The height is rounded up to a whole point afterwards: a measured 15.2 gives 16, while 12.5
    // is raised to the floor of 14.
    const double height = probe.cellSizeForBounds(QRectF(0, 0, 10000, std::numeric_limits<double>::max())).height();
    // Caps and check boxes sit on the first line: never less than their size.
    return std::max(14.0, std::ceil(height));
}

void QNPrintDisplayPolicy::setupDataCell(platform::Cell *cell) const
{
    // A null cell is left alone.
    if (!cell)
        return;
    cell->setFont(m_textFont);
    cell->setWraps(true);
    // Only tree cells have a text colour, note font and note colour; any other cell gets just the
    // font and wrapping.
    if (auto *row = dynamic_cast<QNTreeCellCore *>(cell)) {
        row->setTextColor(m_textColor);
        row->setNoteFont(m_noteFont);
        row->setNoteColor(m_noteColor);
    }
}

void QNPrintDisplayPolicy::willCalculateGeometoryWithCellForColumnIndex(QNTableView *tableView,
                                                                        QNMeasuringCell *cell, std::int64_t column,
                                                                        std::int64_t index)
{
    // Only a measuring adapter that wraps a tree cell is filled; any other measuring cell is
    // measured as it is.
    auto *adapter = dynamic_cast<QNCellMeasuringAdapter *>(cell);
    if (auto *row = adapter ? dynamic_cast<QNTreeCellCore *>(adapter->cell()) : nullptr)
        fillCell(tableView, row, column, index);
}

void QNPrintDisplayPolicy::willDisplayCellForTableColumnIndex(QNTableView *tableView, platform::Cell *cell,
                                                              QNTableColumnBase *tableColumn, std::int64_t index)
{
    if (!tableColumn)
        return;
    // The column number comes from the table column's identifier; an identifier that doesn't parse
    // as a number gives column 0.
    if (auto *row = dynamic_cast<QNTreeCellCore *>(cell))
        fillCell(tableView, row, tableColumn->identifier().toLongLong(), index);
}

void QNPrintDisplayPolicy::fillCell(QNTableView *tableView, QNTreeCellCore *cell, std::int64_t column,
                                    std::int64_t index) const
{
    QNTreeViewAdapterAlgorithm *adapter = m_adapter.get();
    // A null adapter gives a null item, so every cell then takes the empty branch below.
    const QNNodeRef item = adapter ? adapter->itemAtColumnIndex(column, index) : QNNodeRef();
    if (auto *view = dynamic_cast<QNTreeCellView *>(tableView))
        cell->setAssociatedView(view);
    cell->setColumnLevel(column);
    // No item: the cell is cleared of text, note, check box, number label, label colour and
    // connector, so those parts left from an earlier row aren't drawn.
    if (!item) {
        cell->setObjectValue(QString());
        cell->setNote(QVariant());
        cell->setIsHaveNote(false);
        cell->setIsShowCheckBox(false);
        cell->setIsDrawNumberLabel(false);
        cell->setLabelColor(platform::Color());
        cell->setTag(QNTreeCellCore::ConnectorNone);
        return;
    }
    cell->setIsOperateAsRichText(adapter->isRichText());
    cell->setObjectValue(adapter->textByItem(item));
    const bool leaf = adapter->isItemLeaf(item);
    // Leaves are never expanded, and the outline style below needs an expanded item.
    const bool expanded = !leaf && adapter->isExpandedItem(item);
    cell->setIsLeaf(leaf);
    cell->setIsBranch(!leaf);
    cell->setIsExpanded(expanded);
    cell->setIsOutlineStyle(expanded && adapter->isItemExpandedWithOutlineStyle(item));
    cell->setIsOpenedInSeparateWindow(adapter->isItemOpenSeparately(item));
    // Printed rows are never shown as selected or being edited.
    cell->setIsSelected(false);
    cell->setIsTextEditing(false);
    cell->setIsNoteEditing(false);

    const QVariant note = adapter->noteByItem(item);
    // A note counts only when it is a valid, non-null value whose string form is non-empty; it is
    // handed to the cell only when it is also set to be shown.
    const bool hasNote = note.isValid() && !note.isNull() && !adapter->noteAsStringByItem(item).isEmpty();
    const bool noteShown = hasNote && adapter->showNoteByItem(item);
    cell->setIsHaveNote(hasNote);
    cell->setIsNoteShown(noteShown);
    cell->setNote(noteShown ? note : QVariant());

    // Items listed under an outline-style parent in the same column are indented.
    std::int64_t indent = 0;
    // Climbs toward the root, counting consecutive outline-style ancestors: a parent and
    // grandparent both expanded in outline style give indent 2, and a parent not in outline style
    // gives 0 whatever lies above it.
    for (QNNodeRef parent = adapter->parentOfItem(item); parent && parent != adapter->rootItem();
         parent = adapter->parentOfItem(parent)) {
        if (!adapter->isItemExpandedWithOutlineStyle(parent))
            break;
        ++indent;
    }
    cell->setIndentLevel(indent);

    const qint64 label = item->dataForKey(labelKey()).toLongLong();
    platform::Color labelColor;
    // Labels are numbered from 1, so label 3 takes element 2; label 0, negatives and numbers past
    // the list leave a null colour.
    if (label >= 1 && label <= m_labelColors.size())
        labelColor = m_labelColors.at(label - 1);
    cell->setLabelColor(labelColor);
    // A null label colour always falls back to the text colour.
    cell->setTextColor(m_drawTextWithLabelColor && !labelColor.isNull() ? labelColor : m_textColor);

    cell->setIsShowCheckBox(m_showCheckBox);
    if (m_showCheckBox) {
        // Precedence: the item's own check status, then all children checked, then a checked
        // ancestor (drawn as mixed), else unchecked.
        std::int32_t state = QNTreeCellCore::CheckStateUnchecked;
        if (item->dataForKey(QStringLiteral("checkStatus")).toBool())
            state = QNTreeCellCore::CheckStateChecked;
        else if (item->runtimeAttributeValueForKey(QNTreeRuntimeAttributesController::CheckedAllChildrenKey).toBool())
            state = QNTreeCellCore::CheckStateAllChildren;
        else if (item->runtimeAttributeValueForKey(QNTreeRuntimeAttributesController::CheckedAncestorKey).toBool())
            state = QNTreeCellCore::CheckStateMixed;
        cell->setCheckState(state);
    }
    cell->setIsDrawNumberLabel(m_showNumberLabel);
    cell->setNumberLabel(
        m_showNumberLabel
            ? item->runtimeAttributeValueForKey(QNTreeRuntimeAttributesController::NumberLabelKey).toString()
            : QString());

    // The short connector into the row; the long runs are the table's.
    std::int64_t tag = QNTreeCellCore::ConnectorNone;
    // Only items that aren't indented, in columns after the first, get a connector. With 3
    // siblings, position 0 gets Top, 1 gets Between and 2 gets End; a single child or an item
    // without a parent gets Only.
    if (column > 0 && indent == 0) {
        const QNNodeRef parent = adapter->parentOfItem(item);
        const std::int64_t position = adapter->indexOfItemInBranch(item);
        const std::int64_t count = parent ? adapter->countChildrenOfItem(parent) : 0;
        if (count <= 1)
            tag = QNTreeCellCore::ConnectorOnly;
        else if (position == 0)
            tag = QNTreeCellCore::ConnectorTop;
        else if (position == count - 1)
            tag = QNTreeCellCore::ConnectorEnd;
        else
            tag = QNTreeCellCore::ConnectorBetween;
    }
    cell->setTag(tag);
}
