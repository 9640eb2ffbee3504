/*
 * Selection, navigation and delegate answers for the tree view controller. Items map to (column,
 * index) cells through the adapter; visible order is walked in pre-order over expanded items; and
 * selecting always sets the column before the cell indexes, then makes the view first responder.
 * Clicks on branch, note and check controls select the item's cell and send an action string to
 * the window controller. The delegate methods decide which rows can be selected or edited and
 * decorate cells before they are drawn, including cached spell-check results.
 */
#include "editing/QNTreeViewController.h"

#include "editing/WLSpellCheckManager.h"
#include "editing/SpellChecker.h"
#include "model/QNExceptionController.h"
#include "outlineview/QNTreeCell.h"
#include "outlineview/QNTreeView.h"
#include "outlineview/QNTreeViewAdapter.h"
#include "outlineview/QNTreeViewControllerCore.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/Event.h"
#include "platform/ui/Window.h"

#include <QContextMenuEvent>
#include <QMenu>

#include <algorithm>
#include <iterator>
#include <unordered_set>

using platform::ui::Event;

namespace {

// A cell needs both values non-negative and neither equal to NotFound.
bool isCell(std::int64_t column, std::int64_t index)
{
    return column >= 0 && index >= 0 && column != platform::NotFound && index != platform::NotFound;
}

// Flattens an attributed string to its text; any other value goes through toString.
QString plainText(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<platform::AttributedString>())
        return value.value<platform::AttributedString>().string();
    return value.toString();
}

} // namespace

// An item counts as shown when the adapter gives it a non-negative column.
bool QNTreeViewController::isItemShown(const QNNodeRef &item)
{
    return m_adapter && item && m_adapter->columnForItem(item) >= 0;
}

// Pre-order successor among visible items: the first child of an expanded item, else the next
// sibling, else the next sibling of the nearest ancestor below the root; null at the end. Example:
// with A expanded over A1 and A2, then B: next(A) is A1, next(A2) is B, next(B) is null.
QNNodeRef QNTreeViewController::nextItemOnViewByItem(const QNNodeRef &item)
{
    if (!m_adapter || !QNTreeViewAdapterAlgorithm::isValidItem(item))
        return nullptr;
    // An item flagged expanded without children counts as a leaf.
    if (m_adapter->isExpandedItem(item) && m_adapter->countChildrenOfItem(item) > 0)
        return m_adapter->childAtIndexOfItem(0, item);
    if (QNNodeRef sibling = m_adapter->nextSiblingByItem(item))
        return sibling;
    QNNodeRef ancestor = m_adapter->parentOfItem(item);
    while (ancestor && !isRootItem(ancestor)) {
        if (QNNodeRef sibling = m_adapter->nextSiblingByItem(ancestor))
            return sibling;
        ancestor = m_adapter->parentOfItem(ancestor);
    }
    return nullptr;
}

// Pre-order predecessor: the previous sibling's last visible descendant, descending while items
// are expanded with children; the first child yields its parent unless that parent is the root.
// Example: in the tree above, prev(B) is A2 and prev(A1) is A.
QNNodeRef QNTreeViewController::prevItemOnViewByItem(const QNNodeRef &item)
{
    if (!m_adapter || !QNTreeViewAdapterAlgorithm::isValidItem(item))
        return nullptr;
    const std::int64_t k = m_adapter->indexOfItemInBranch(item);
    QNNodeRef parent = m_adapter->parentOfItem(item);
    // An index of zero or below, including a negative one from the adapter, means there is no
    // previous sibling.
    if (k <= 0)
        return parent && !isRootItem(parent) ? parent : nullptr;
    QNNodeRef previous = m_adapter->childAtIndexOfItem(k - 1, parent);
    while (previous && m_adapter->isExpandedItem(previous)) {
        const std::int64_t count = m_adapter->countChildrenOfItem(previous);
        if (count <= 0)
            break;
        previous = m_adapter->childAtIndexOfItem(count - 1, previous);
    }
    return previous;
}

// Expandable means a non-root, non-leaf item that is either collapsed or expanded with outline
// style, which can still switch to plain expansion.
bool QNTreeViewController::canItemExpand(const QNNodeRef &item)
{
    return m_adapter && item && !isRootItem(item) && !m_adapter->isItemLeaf(item)
           && (!m_adapter->isExpandedItem(item) || m_adapter->isItemExpandedWithOutlineStyle(item));
}

// The outline-style counterpart: collapsed, or expanded without outline style.
bool QNTreeViewController::canItemExpandByOutlineStyle(const QNNodeRef &item)
{
    return m_adapter && item && !isRootItem(item) && !m_adapter->isItemLeaf(item)
           && (!m_adapter->isExpandedItem(item) || !m_adapter->isItemExpandedWithOutlineStyle(item));
}

// Any expanded non-root, non-leaf item can collapse, whatever style it uses.
bool QNTreeViewController::canItemCollapse(const QNNodeRef &item)
{
    return m_adapter && item && !isRootItem(item) && !m_adapter->isItemLeaf(item) && m_adapter->isExpandedItem(item);
}

// Returns the item at the lowest selected index of the selected column; with no view, adapter or
// selection it returns null.
QNNodeRef QNTreeViewController::selectedItem() const
{
    if (!m_treeView || !m_adapter)
        return nullptr;
    const platform::IndexSet indexes = m_treeView->selectedCellIndexes();
    if (indexes.isEmpty())
        return nullptr;
    const std::int64_t first = indexes.firstIndex();
    if (first > 0x7FFFFFFE)
        QNExceptionController::raiseWithString(QStringLiteral("invalid status"));
    return m_adapter->itemAtColumnIndex(m_treeView->selectedColumn(), first);
}

// Copies, range by range, the items of the selected column, dropping null entries.
QNNodeList QNTreeViewController::selectedItems() const
{
    QNNodeList items;
    if (!m_treeView || !m_adapter)
        return items;
    const std::int64_t column = m_treeView->selectedColumn();
    if (column < 0)
        return items;
    const QNNodeList *cells = m_adapter->columnAtIndex(column);
    if (!cells)
        return items;
    // Range by range: a large selection is one or a few ranges of the column.
    const platform::IndexSet selected = m_treeView->selectedCellIndexes();
    items.reserve(std::size_t(selected.count()));
    const auto size = std::int64_t(cells->size());
    for (const platform::Range &range : selected.ranges()) {
        // Clamping keeps both ends within the column and the end no lower than the start, so a
        // range lying past the end copies nothing. Example: a column of 5 and a selection of 3 to
        // 7 copies indexes 3 and 4.
        const std::int64_t from = std::clamp<std::int64_t>(range.location, 0, size);
        const std::int64_t to = std::clamp<std::int64_t>(range.end(), from, size);
        std::copy_if(cells->begin() + from, cells->begin() + to, std::back_inserter(items),
                     [](const QNNodeRef &item) { return item != nullptr; });
    }
    return items;
}

// Avoids copying: on success the span points into the adapter's column storage, so it lasts only
// as long as that list is unchanged. It succeeds only for one contiguous range lying fully inside
// the column with no null entries; otherwise it returns false and leaves items untouched.
bool QNTreeViewController::selectedItemsInPlace(std::span<const QNNodeRef> *items) const
{
    if (!m_treeView || !m_adapter || !items)
        return false;
    const std::int64_t column = m_treeView->selectedColumn();
    const QNNodeList *cells = column >= 0 ? m_adapter->columnAtIndex(column) : nullptr;
    const platform::IndexSet &selected = m_treeView->selectedRowsStorage();
    if (!cells || selected.ranges().size() != 1)
        return false;
    const platform::Range range = selected.ranges().front();
    if (range.location < 0 || range.end() > std::int64_t(cells->size()))
        return false;
    const std::span<const QNNodeRef> run(cells->data() + range.location, std::size_t(range.length));
    if (std::find(run.begin(), run.end(), nullptr) != run.end())
        return false;
    *items = run;
    return true;
}

// True only for a valid cell of the currently selected column whose index is selected.
bool QNTreeViewController::isSelectedCellAtColumnIndex(std::int64_t column, std::int64_t index) const
{
    return m_treeView && m_adapter && column >= 0 && index >= 0 && column == m_treeView->selectedColumn()
           && m_treeView->isIndexSelected(index) && m_adapter->isValidCellAtColumnIndex(column, index);
}

// The column is selected first; extend decides whether the index joins the existing selection.
// Making the view first responder sends the following keys to it.
void QNTreeViewController::selectItemAtColumnIndexByExtendingSelection(std::int64_t column, std::int64_t index,
                                                                      bool extend)
{
    if (!m_treeView || !isCell(column, index))
        return;
    m_treeView->selectColumnIndexesByExtendingSelection(platform::IndexSet(column), false);
    m_treeView->selectCellIndexesByExtendingSelection(platform::IndexSet(index), extend);
    if (platform::ui::Window *window = viewWindow())
        window->makeFirstResponder(viewResponder());
}

void QNTreeViewController::selectItemByExtendingSelection(const QNNodeRef &item, bool extend)
{
    if (!m_adapter || !item)
        return;
    const std::int64_t column = m_adapter->columnForItem(item);
    if (column < 0 || column == platform::NotFound)
        return;
    selectItemAtColumnIndexByExtendingSelection(column, m_adapter->indexForItemWithColumn(item, column), extend);
}

// The column comes from the first shown item in the list; items in other columns or not shown are
// skipped. Scrolling happens only when the first collected cell is off-screen. Example: items
// hidden, X at column 2 index 4, Y at column 1, Z at column 2 index 1 select indexes 4 and 1 of
// column 2 and check index 4 for visibility.
void QNTreeViewController::selectItems(const QNNodeList &items)
{
    if (!m_treeView || !m_adapter || items.empty())
        return;
    std::int64_t columnK = -1;
    for (const auto &item : items) {
        const std::int64_t column = item ? m_adapter->columnForItem(item) : -1;
        if (column >= 0 && column != platform::NotFound) {
            columnK = column;
            break;
        }
    }
    if (columnK < 0)
        return;
    platform::IndexSet indexes;
    std::int64_t firstIndex = -1;
    for (const auto &item : items) {
        if (!item || m_adapter->columnForItem(item) != columnK)
            continue;
        const std::int64_t index = m_adapter->indexForItemWithColumn(item, columnK);
        if (index < 0 || index == platform::NotFound)
            continue;
        if (firstIndex < 0)
            firstIndex = index;
        indexes.addIndex(index);
    }
    m_treeView->selectColumnIndexesByExtendingSelection(platform::IndexSet(columnK), false);
    m_treeView->selectCellIndexesByExtendingSelection(indexes, false);
    if (firstIndex >= 0 && !frameOfCell(columnK, firstIndex).intersects(m_treeView->visibleRect())) {
        m_treeView->scrollColumnToVisible(columnK);
        m_treeView->scrollIndexToVisibleInColumn(firstIndex, columnK);
    }
    if (platform::ui::Window *window = viewWindow())
        window->makeFirstResponder(viewResponder());
}

// Selects the valid cells from from's index to to's index, both looked up in from's column; an end
// before the start raises through the exception controller. The view scrolls to the last valid
// cell.
void QNTreeViewController::selectFromItemToEndItem(const QNNodeRef &from, const QNNodeRef &to)
{
    if (!m_treeView || !m_adapter || !from || !to)
        return;
    const std::int64_t column = m_adapter->columnForItem(from);
    if (column < 0 || column == platform::NotFound)
        return;
    const std::int64_t i = m_adapter->indexForItemWithColumn(from, column);
    const std::int64_t e = m_adapter->indexForItemWithColumn(to, column);
    if (i < 0 || e < 0 || i == platform::NotFound || e == platform::NotFound)
        return;
    if (e < i)
        QNExceptionController::raiseWithString(QStringLiteral("invalid status"));
    platform::IndexSet indexes;
    std::int64_t last = -1;
    for (std::int64_t index = i; index <= e; ++index)
        if (m_adapter->isValidCellAtColumnIndex(column, index)) {
            indexes.addIndex(index);
            last = index;
        }
    m_treeView->selectColumnIndexesByExtendingSelection(platform::IndexSet(column), false);
    m_treeView->selectCellIndexesByExtendingSelection(indexes, false);
    m_treeView->scrollColumnToVisible(column);
    if (last >= 0)
        m_treeView->scrollIndexToVisibleInColumn(last, column);
    if (platform::ui::Window *window = viewWindow())
        window->makeFirstResponder(viewResponder());
}

void QNTreeViewController::deselectAll()
{
    if (m_treeView)
        m_treeView->deselectAll(platform::ui::Sender(static_cast<platform::ui::Responder *>(this)));
}

// Does nothing unless the item maps to a cell; the index is scrolled into view within its column
// before the column itself.
void QNTreeViewController::scrollItemToVisible(const QNNodeRef &item)
{
    if (!m_treeView || !m_adapter || !item)
        return;
    std::int64_t column = -1, index = -1;
    m_adapter->columnIndexByItem(&column, &index, item);
    if (!isCell(column, index))
        return;
    m_treeView->scrollIndexToVisibleInColumn(index, column);
    m_treeView->scrollColumnToVisible(column);
}

// ----------------------------------------------------------------------------
// Clicks

namespace {

struct ShownCell {
    std::int64_t column = -1, index = -1;
};

} // namespace

// Fills column and index from the adapter and reports whether they name a cell; on an invalid item
// it returns false and leaves them unset, and callers then stop.
static bool shownCellOf(QNTreeViewAdapterAlgorithm *adapter, const QNNodeRef &item, std::int64_t *column,
                        std::int64_t *index)
{
    if (!adapter || !QNTreeViewAdapterAlgorithm::isValidItem(item))
        return false;
    adapter->columnIndexByItem(column, index, item);
    return isCell(*column, *index);
}

// Selecting the item's cell first makes the sent action apply to it. Only an item expanded without
// outline style collapses; a collapsed or outline-expanded item gets expandItem:.
void QNTreeViewController::togleBranch(const QNNodeRef &item)
{
    std::int64_t column, index;
    if (!m_treeView || !shownCellOf(m_adapter.get(), item, &column, &index))
        return;
    m_treeView->selectColumnIndexesByExtendingSelection(platform::IndexSet(column), false);
    m_treeView->selectCellIndexesByExtendingSelection(platform::IndexSet(index), false);
    const bool treeExpanded = m_adapter->isExpandedItem(item) && !m_adapter->isItemExpandedWithOutlineStyle(item);
    sendToWindowController(treeExpanded ? QStringLiteral("collapseItem:") : QStringLiteral("expandItem:"));
}

// The outline state here is asked of the adapter by cell rather than by item.
void QNTreeViewController::togleBranchByOutlineStyle(const QNNodeRef &item)
{
    std::int64_t column, index;
    if (!m_treeView || !shownCellOf(m_adapter.get(), item, &column, &index))
        return;
    m_treeView->selectColumnIndexesByExtendingSelection(platform::IndexSet(column), false);
    m_treeView->selectCellIndexesByExtendingSelection(platform::IndexSet(index), false);
    sendToWindowController(m_adapter->isExpandedWithOutlineStyleItemAtColumnIndex(column, index)
                               ? QStringLiteral("collapseItem:")
                               : QStringLiteral("expandItemWithOutlineStyle:"));
}

// Sends collapseNote: when the adapter shows the item's note, showNote: otherwise.
void QNTreeViewController::togleShowNote(const QNNodeRef &item)
{
    std::int64_t column, index;
    if (!m_treeView || !shownCellOf(m_adapter.get(), item, &column, &index))
        return;
    m_treeView->selectColumnIndexesByExtendingSelection(platform::IndexSet(column), false);
    m_treeView->selectCellIndexesByExtendingSelection(platform::IndexSet(index), false);
    sendToWindowController(m_adapter->showNoteByItem(item) ? QStringLiteral("collapseNote:")
                                                           : QStringLiteral("showNote:"));
}

void QNTreeViewController::toggleCheckBoxByItem(const QNNodeRef &item)
{
    std::int64_t column, index;
    if (!m_treeView || !shownCellOf(m_adapter.get(), item, &column, &index))
        return;
    m_treeView->selectColumnIndexesByExtendingSelection(platform::IndexSet(column), false);
    m_treeView->selectCellIndexesByExtendingSelection(platform::IndexSet(index), false);
    sendToWindowController(QStringLiteral("toggleCheckState:"));
}

// Invalid cells are ignored; the item is selected before the action so the window controller acts
// on it.
void QNTreeViewController::openItemInSeparateWindowAtColumnIndex(std::int64_t column, std::int64_t index)
{
    if (!m_adapter || !m_adapter->isValidCellAtColumnIndex(column, index))
        return;
    selectItemByExtendingSelection(m_adapter->itemAtColumnIndex(column, index), false);
    sendToWindowController(QStringLiteral("openItemInSeparateWidget:"));
}

void QNTreeViewController::editNoteByDouleClickAtColumnIndex(std::int64_t column, std::int64_t index)
{
    if (!m_adapter || !m_adapter->isValidCellAtColumnIndex(column, index))
        return;
    selectItemByExtendingSelection(m_adapter->itemAtColumnIndex(column, index), false);
    sendToWindowController(QStringLiteral("editNote:"));
}

// ----------------------------------------------------------------------------
// The view's delegate

void QNTreeViewController::selectionDidChangeInTreeView(QNTreeView *treeView)
{
    // Remembers the last valid cell for reselectCell; a cleared selection leaves the old values.
    // The font manager is offered the selection only for the main window's view, or when there is
    // no main window.
    if (!treeView)
        return;
    const std::int64_t column = treeView->selectedColumn(), index = treeView->selectedIndex();
    if (column >= 0 && index >= 0) {
        m_lastSelectedRow = index;
        m_lastSelectedColumn = column;
    }
    // The font panel shows the selection of the main window's view.
    platform::ui::Window *window = viewWindow();
    if (!platform::ui::Window::mainWindow() || window == platform::ui::Window::mainWindow())
        offerSelectionToFontManager();
}

void QNTreeViewController::treeViewDidBecomeFirstResponder(QNTreeView *)
{
    platform::ui::Window *window = viewWindow();
    if (!platform::ui::Window::mainWindow() || window == platform::ui::Window::mainWindow())
        offerSelectionToFontManager();
}

// A menu opened from the keyboard uses the selected cell, and a click uses the cell under the
// pointer. Clicking an unselected cell selects it first, so menu items act on it. The menu comes
// from the window controller only when it is a WLLabelMenuSource.
QMenu *QNTreeViewController::treeViewMenuForEvent(QNTreeView *treeView, const Event &event)
{
    if (!treeView || !m_adapter)
        return nullptr;
    std::int64_t column = -1, index = -1;
    const auto *request = dynamic_cast<const QContextMenuEvent *>(event.qtEvent());
    if (request && request->reason() == QContextMenuEvent::Keyboard) {
        // A key names no cell: the menu is the selected cell's.
        column = treeView->selectedColumn();
        index = column >= 0 && treeView->numberOfSelectedIndexes() > 0 ? treeView->selectedCellIndexes().firstIndex()
                                                                       : -1;
    } else {
        const QPointF point = treeView->convertPointFromWidget(event.locationInView(treeView));
        index = treeView->indexAtPoint(point);
        column = treeView->columnAtPoint(point);
    }
    if (!m_adapter->isValidCellAtColumnIndex(column, index))
        return nullptr;
    if (!isSelectedCellAtColumnIndex(column, index))
        selectItemAtColumnIndexByExtendingSelection(column, index, false);
    auto *source = dynamic_cast<const WLLabelMenuSource *>(m_windowController.get());
    QMenu *menu = source ? source->labelMenuForContextMenu() : nullptr;
    if (menu) {
        // Made for this showing: the view holds it, and it goes once closed
        // (an item chosen has run by then).
        menu->setParent(treeView, menu->windowFlags());
        QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    }
    return menu;
}

namespace {

// Tab and Shift-Tab move among the cells whatever they hold.
bool isTabKeyDown()
{
    // Only a key-down event whose first character is Tab or Backtab counts.
    const Event *event = Event::current();
    if (!event || event->type() != platform::EventType::KeyDown)
        return false;
    const QString characters = event->charactersIgnoringModifiers();
    return !characters.isEmpty() && (characters.at(0) == QChar(QNTreeViewController::KeyTab)
                                     || characters.at(0) == QChar(QNTreeViewController::KeyBacktab));
}

} // namespace

// During a Tab or Backtab key-down any row is selectable; otherwise only valid cells of the
// selected column are.
bool QNTreeViewController::shouldSelectRow(QNTableView *tableView, std::int64_t index)
{
    if (isTabKeyDown())
        return true;
    return m_adapter && tableView && m_adapter->isValidCellAtColumnIndex(tableView->selectedColumn(), index);
}

// Trims indexes at or beyond the column size, then removes those whose cell is null. Example: a
// column of 4 with a null at 2 and indexes 1 to 5 trims to 1 to 3, then leaves 1 and 3.
platform::IndexSet QNTreeViewController::selectableRowsOfIndexes(QNTableView *tableView,
                                                                  const platform::IndexSet &indexes)
{
    // What shouldSelectRow answers, for all of them at once: the event is the
    // same for every row, and a cell of the selected column is selectable.
    if (isTabKeyDown())
        return indexes;
    const QNNodeList *cells =
        m_adapter && tableView && tableView->selectedColumn() >= 0 ? m_adapter->columnAtIndex(tableView->selectedColumn())
                                                                   : nullptr;
    if (!cells)
        return {};
    platform::IndexSet allowed = indexes;
    const auto count = std::int64_t(cells->size());
    if (!allowed.isEmpty() && allowed.lastIndex() >= count)
        allowed.removeIndexesInRange(platform::Range(count, allowed.lastIndex() - count + 1));
    // The indexes are collected first because removing them while walking ranges() would change
    // the ranges being walked.
    std::vector<std::int64_t> empty;
    for (const platform::Range &range : allowed.ranges())
        for (std::int64_t i = range.location; i < range.end(); ++i)
            if (!(*cells)[std::size_t(i)])
                empty.push_back(i);
    for (const std::int64_t i : empty)
        allowed.removeIndex(i);
    return allowed;
}

// The column identifier is read as a number and used as the column index.
bool QNTreeViewController::shouldEditTableColumnIndex(QNTreeView *, QNTableColumnBase *tableColumn, std::int64_t index)
{
    return m_adapter && tableColumn && m_adapter->isValidCellAtColumnIndex(tableColumn->identifier().toLongLong(), index);
}

// Forwarded to the core when one is set; with none, nothing happens.
void QNTreeViewController::willCalculateGeometoryWithCellForColumnIndex(QNTableView *tableView, QNMeasuringCell *cell,
                                                                        std::int64_t column, std::int64_t index)
{
    if (m_core)
        m_core->willCalculateGeometoryWithCellForColumnIndex(tableView, cell, column, index);
}

// Both return a default, false or 0, when no core is set.
bool QNTreeViewController::showNumberLabelWithTreeView(QNTableView *tableView)
{
    return m_core && m_core->showNumberLabelWithTreeView(tableView);
}

std::int64_t QNTreeViewController::indentLevelForItem(const QNNodeRef &item)
{
    return m_core ? m_core->indentLevelForItem(item) : 0;
}

// The core decorates the cell first; printing stops there. A selected cell is marked as selected,
// drawn over the view's background during a silent edit, and marked as title or note editing.
// Spell-check results are kept once computed, cleared while that text is being edited or a silent
// edit runs, and computed only when missing.
void QNTreeViewController::willDisplayCellForTableColumnIndex(QNTableView *tableView, platform::Cell *cell,
                                                              QNTableColumnBase *tableColumn, std::int64_t index)
{
    if (!m_core || !cell || !tableColumn)
        return;
    m_core->willDisplayCellForTableColumnIndex(tableView, cell, tableColumn, index);
    // Selection, editing and spelling marks are for the screen only.
    if (auto *cellView = dynamic_cast<QNTreeCellView *>(tableView); cellView && cellView->isPrinting())
        return;
    auto *treeCell = dynamic_cast<QNTreeCellCore *>(cell);
    if (!treeCell || !m_treeView)
        return;
    const std::int64_t column = tableColumn->identifier().toLongLong();
    if (isSelectedCellAtColumnIndex(column, index)) {
        treeCell->setIsSelected(true);
        if (m_isInSilentEdit) {
            treeCell->setDrawsBackground(true);
            treeCell->setBackgroundColor(platform::Color::fromQColor(m_treeView->backgroundColor()));
        }
        if (column == m_treeView->editedColumn() && index == m_treeView->editedIndex())
            treeCell->setIsTextEditing(true);
        else if (isNoteInEditingByItemAtColumnIndex(column, index))
            treeCell->setIsNoteEditing(true);
    }

    auto &manager = WLSpellCheckManager::spellCheckManager();
    const std::int64_t tag = manager.spellDocumentTagForDocument(m_document);
    // With continuous spell checking off, the types are 0.
    const unsigned long long types =
        manager.boolAttributeValueForKeyWithSpellDocumentTag(QStringLiteral("isContinuousSpellCheckingEnabled"), tag)
            ? manager.textCheckingTypesToSpellCheckiingWithSpellDocumentTag(tag)
            : 0;
    // Results are wrapped as shared const so the cell can hold them without copying.
    auto check = [&](const QString &text) {
        // Only the start of a very long text is checked on screen.
        auto results = std::make_shared<QNTextFieldCell::Results>(manager.spellChecker().checkString(
            text, platform::Range(0, std::min<qsizetype>(text.size(), OnScreenSpellingLimit)), types, tag));
        return std::shared_ptr<const QNTextFieldCell::Results>(std::move(results));
    };
    if (treeCell->isTextEditing() || m_isInSilentEdit)
        treeCell->setTextCheckingResults(nullptr);
    else if (!treeCell->textCheckingResults())
        treeCell->setTextCheckingResults(check(treeCell->stringValue()));
    if (treeCell->isNoteEditing() || m_isInSilentEdit)
        treeCell->setNoteTextCheckingResults(nullptr);
    else if (!treeCell->noteTextCheckingResults())
        treeCell->setNoteTextCheckingResults(check(plainText(treeCell->note())));
}
