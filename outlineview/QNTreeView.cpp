/*
 * Extends the table view into the outline view. It keeps its own selected-column set beside the
 * table's row selection, and it wraps each selection change in a will/did pair of delegate calls.
 * A left mouse-up on a valid cell goes through a fixed chain of handlers before falling back to
 * the table: open separately, edit the selected cell, note, branch, check box. Geometry for clicks
 * and for edited-row heights comes from hit-test cells, which are copies of the column's prototype
 * cell bound to this view. Shift with the two tested key characters grows or shrinks the row
 * selection from a moving end kept in m_lastSelectedRow. Around a live resize it records one cell
 * and its offset, then scrolls back to that cell afterwards.
 */
#include "outlineview/QNTreeView.h"

#include "model/QNExceptionController.h"
#include "outlineview/QNCellMeasuringAdapter.h"
#include "outlineview/QNTableColumnBase.h"
#include "outlineview/QNTreeViewAdapterAlgorithm.h"
#include "outlineview/QNTreeViewDelegate.h"
#include "platform/ui/Event.h"
#include "platform/ui/FieldEditor.h"
#include "platform/ui/Window.h"

#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Hands the reason to the exception controller. Being noreturn, each caller uses it as a guard
// that ends its path; for example, a null prototype never reaches copy().
[[noreturn]] void raiseFailure(const char *reason)
{
    QNExceptionController::raiseWithString(QString::fromLatin1(reason));
}

// A column may hand out its cell wrapped in a measuring adapter, and the row cell is then the
// adapter's inner cell. The answer is null when neither the inner cell nor the cell itself is a
// QNTreeCellCore.
QNTreeCellCore *rowCellOf(QNMeasuringCell *cell)
{
    if (auto *adapter = dynamic_cast<QNCellMeasuringAdapter *>(cell))
        return dynamic_cast<QNTreeCellCore *>(adapter->cell());
    return dynamic_cast<QNTreeCellCore *>(cell);
}

} // namespace

QNTreeView::QNTreeView(QWidget *parent) : QNTableView(parent) {}

QNTreeView::~QNTreeView() { endDragOfDestroyedView(); }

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

// The QObject side is kept apart so that controller() can check it before answering the raw
// pointer. A non-null controller is asked to set the tree view up at once, so every call with a
// controller has that effect.
void QNTreeView::setController(QNTreeViewDelegate *controller)
{
    m_controller = controller;
    m_controllerObject = dynamic_cast<QObject *>(controller);
    if (controller)
        controller->setupTreeViewWithColumnWidth(true);
}

// Null when controller() answers null, including when a QObject controller has gone.
QNTreeViewControllerCore *QNTreeView::controllerCore() const
{
    QNTreeViewDelegate *owner = controller();
    return owner ? owner->core() : nullptr;
}

std::int64_t QNTreeView::selectedColumn() const
{
    // The last index of the column set stands for the selected column. The answer is -1 when there
    // is no set or the set is empty.
    return m_selectedColumns && !m_selectedColumns->isEmpty() ? m_selectedColumns->lastIndex() : -1;
}

platform::IndexSet QNTreeView::selectedColumnIndexes() const
{
    return m_selectedColumns ? *m_selectedColumns : platform::IndexSet();
}

bool QNTreeView::isFirstResponderOfWindow() const
{
    const platform::ui::Window *window = platform::ui::Window::forWidget(this);
    // True only when this view itself is its window's first responder; false when the widget has
    // no window.
    return window && window->firstResponder() == static_cast<const platform::ui::Responder *>(this);
}

// ---------------------------------------------------------------------------
// Hit-test cells and editing heights

QNTreeView::HitTestCell QNTreeView::hitTestCellAtColumnIndex(std::int64_t column, std::int64_t index,
                                                             const char *reason, bool withTitle)
{
    // Works on a copy of the column's prototype for that row, so flags, view and title can be set
    // without touching the cell the column keeps. A missing column, prototype or copy raises with
    // the caller's reason.
    QNTableColumnBase *tableColumn = tableColumnAtIndex(column);
    QNMeasuringCell *prototype = tableColumn ? tableColumn->dataCellForRow(index) : nullptr;
    if (!prototype)
        raiseFailure(reason);
    HitTestCell hit;
    hit.holder = prototype->copy();
    if (!hit.holder)
        raiseFailure(reason);
    // hit.cell points into hit.holder and stays null when the copy is not a row cell. The two must
    // be kept together, and callers treat a null cell as having no geometry.
    hit.cell = rowCellOf(hit.holder.get());
    if (hit.cell)
        hit.cell->setAssociatedView(this);
    // The note lies under the whole title, however many lines it wraps to;
    // without it the copy keeps the prototype's own one-line value.
    if (withTitle && adapterAlgo())
        hit.holder->setObjectValue(
            adapterAlgo()->objectValueForTableColumnIndex(treeViewForAdapter(), tableColumn->identifier(), index));
    // The delegate sees the copy last, with its title already set, and can adjust it for that
    // column and row before any rectangle is taken from it.
    if (QNTableViewDelegate *owner = delegate())
        owner->willCalculateGeometoryWithCellForColumnIndex(this, hit.holder.get(), column, index);
    return hit;
}

QSizeF QNTreeView::cellAdditionalSizeAtColumnRow(std::int64_t column, std::int64_t row)
{
    QNTableColumnBase *tableColumn = tableColumnAtIndex(column);
    // This check comes first, so a missing column raises with "invalid col" rather than with the
    // hit-test's reason.
    if (!tableColumn)
        raiseFailure("invalid col");
    HitTestCell hit = hitTestCellAtColumnIndex(column, row, "invalid status");
    if (!hit.cell)
        return QSizeF(0, 0);
    // Measures at the column's width with an unbounded height, so the height never limits what the
    // cell reports. A copy that is no row cell adds nothing.
    return hit.cell->cellAdditionalSizeForBounds(
        QRectF(0, 0, tableColumn->width(), std::numeric_limits<double>::max()));
}

double QNTreeView::calcLengthAtIndexColumn(std::int64_t index, std::int64_t column)
{
    const double h = QNTableView::calcLengthAtIndexColumn(index, column);
    // The cell being edited grows by its additional height plus 2, but never falls below one row
    // height. For example, base 40 and additional 15 give max(57, cellHeight()).
    if (column == editedColumn() && index == editedIndex()) {
        const double a = cellAdditionalSizeAtColumnRow(column, index).height();
        return std::max(h + a + 2, cellHeight());
    }
    QNTreeViewDelegate *owner = controller();
    // While a note is edited, the measured additional height is swapped for the field editor's
    // height plus 1. For example, base 60, additional 20 and editor 35 give 60 - 20 + 36 = 76.
    // Without an editor frame the base height stands.
    if (owner && owner->isNoteInEditingByItemAtColumnIndex(column, index)) {
        if (const std::optional<QRectF> editor = fieldEditorBounds()) {
            const double a = cellAdditionalSizeAtColumnRow(column, index).height();
            return h - a + (editor->height() + 1);
        }
    }
    return h;
}

// ---------------------------------------------------------------------------
// Selection

QNTreeViewDelegate *QNTreeView::treeDelegate() const
{
    return dynamic_cast<QNTreeViewDelegate *>(delegate());
}

namespace {

// Tells the delegate before and after a selection change, also when the
// change raises.
class SelectionChange {
public:
    // Each public selection method below builds one of these, so every call sends exactly one
    // will/did pair. A nested call sends its own pair inside the outer one;
    // clickEditsTheSelectedCell, for example, selects rows and then a column.
    SelectionChange(QNTreeView *view, QNTreeViewDelegate *delegate) : m_view(view), m_delegate(delegate)
    {
        if (m_delegate)
            m_delegate->selectionWillChangeInTreeView(m_view);
    }
    ~SelectionChange()
    {
        if (m_delegate)
            m_delegate->selectionDidChangeInTreeView(m_view);
    }
    // Not copyable, so a copy can never send a second did call.
    SelectionChange(const SelectionChange &) = delete;
    SelectionChange &operator=(const SelectionChange &) = delete;

private:
    QNTreeView *m_view;
    QNTreeViewDelegate *m_delegate;
};

} // namespace

void QNTreeView::selectColumnIndexesByExtendingSelection(const platform::IndexSet &columns, bool extend)
{
    SelectionChange change(this, treeDelegate());
    // The tree's column set becomes columns outright, and the table is also given a non-extending
    // column selection.
    m_selectedColumns = columns;
    QNTableView::selectColumnIndexesByExtendingSelection(columns, false);
}

void QNTreeView::selectCellIndexesByExtendingSelection(const platform::IndexSet &indexes, bool extend)
{
    SelectionChange change(this, treeDelegate());
    QNTableView::selectCellIndexesByExtendingSelection(indexes, extend);
    // After the rows change, column 0 becomes the selected column when none is set, so a row
    // selection always has a column to belong to.
    if (selectedColumn() == -1)
        m_selectedColumns = platform::IndexSet{0};
    // A non-extending selection forgets the moving end used by shift-arrow selection.
    if (!extend)
        m_lastSelectedRow = -1;
}

void QNTreeView::deselectColumn(std::int64_t column)
{
    SelectionChange change(this, treeDelegate());
    // Drops the whole column set, not only column, before the table deselects it.
    m_selectedColumns.reset();
    QNTableView::deselectColumn(column);
}

void QNTreeView::deselectIndex(std::int64_t index)
{
    SelectionChange change(this, treeDelegate());
    QNTableView::deselectIndex(index);
}

void QNTreeView::deselectAll(const platform::ui::Sender &sender)
{
    SelectionChange change(this, treeDelegate());
    QNTableView::deselectAll(sender);
    // The column set is cleared after the table's own deselection.
    m_selectedColumns.reset();
}

void QNTreeView::selectAll(const platform::ui::Sender &sender)
{
    // Picks column 0 first when no column is selected. That step sends its own will/did pair, and
    // selectAll adds no pair of its own.
    if (selectedColumn() == -1)
        selectColumnIndexesByExtendingSelection(platform::IndexSet{0}, false);
    QNTableView::selectAll(sender);
}

// ---------------------------------------------------------------------------
// Clicks

namespace {

// Bit masks tested against an event's modifier flags. noModifier uses AnyModifierMask, so Caps
// Lock alone still counts as no modifier.
constexpr platform::ModifierFlags CommandMask = 0x100000;
constexpr platform::ModifierFlags ShiftMask = 0x20000;
// Shift, Control, Option, Command, Help and Function; not Caps Lock or the
// numeric pad.
constexpr platform::ModifierFlags AnyModifierMask = 0xde0000;

// Flipped: the left and top edges are inside, the right and bottom ones not.
bool isInside(const QPointF &point, const QRectF &rect)
{
    // An empty rect never holds a point, so a zero-size part of a cell cannot catch a click. Point
    // (10, 5) is inside (10, 5, 4 x 4), but (14, 5) is not.
    return !rect.isEmpty() && point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top()
        && point.y() < rect.bottom();
}

} // namespace

QPointF QNTreeView::locationOfEvent(const platform::ui::Event &event) const
{
    // The location is given in the view's own coordinates, the ones the cell frames use.
    return convertPointFromWidget(event.locationInView(this));
}

void QNTreeView::mouseDown(const platform::ui::Event &event)
{
    const QPointF point = locationOfEvent(event);
    // The press point is kept because editColumnIndexWithEventSelect later puts the caret at
    // m_mouseDownPoint. Each press also clears the drag refusal.
    m_mouseDownColumn = columnAtPoint(point);
    m_mouseDownRow = indexAtPoint(point);
    m_mouseDownPoint = point;
    m_isDragRefusedForPress = false;
    QNTableView::mouseDown(event);
}

// One hit-test cell for the whole click, holding the title as measuring
// does, so the note lies where it is drawn and the title is laid out once.
struct QNTreeView::CellClick {
    QNTreeView *view;
    QNTreeViewAdapterAlgorithm *algo;
    std::int64_t column;
    std::int64_t index;
    QPointF point;
    int clickCount;
    bool noModifier;
    bool command;
    bool shift;
    QNNodeRef item;
    QNTreeViewDelegate *owner;
    HitTestCell hit = {};
    QRectF frame = {};

    // Builds the hit-test cell and its frame on first use. The hit-test raises rather than leave
    // holder null, so this happens at most once per click, and later handlers reuse the same
    // layout.
    QNTreeCellCore *cell()
    {
        if (!hit.holder) {
            hit = view->hitTestCellAtColumnIndex(column, index, "invalid stataus", true);
            frame = view->frameOfCellAtColumnIndex(column, index);
        }
        return hit.cell;
    }
    // rectOf is any const geometry method that takes the frame, such as
    // &QNTreeCellCore::checkBoxRectWithFrame. The answer is false when the copy is no row cell.
    bool inside(QRectF (QNTreeCellCore::*rectOf)(const QRectF &) const)
    {
        QNTreeCellCore *c = cell();
        return c && isInside(point, (c->*rectOf)(frame));
    }
    // noteRectWithFrame is not const, so it has its own helper. A cell without a note never counts
    // as hit.
    bool insideNote()
    {
        QNTreeCellCore *c = cell();
        return c && c->hasNote() && isInside(point, c->noteRectWithFrame(frame));
    }
};

void QNTreeView::mouseUp(const platform::ui::Event &event)
{
    const QPointF point = locationOfEvent(event);
    const std::int64_t column = columnAtPoint(point);
    const std::int64_t index = indexAtPoint(point);
    const platform::ModifierFlags flags = event.modifierFlags();
    // The press is over, whatever the branches below do.
    m_mouseDownColumn = -1;
    m_mouseDownRow = -1;

    // Only left-button ups go through the cell handlers.
    if (event.type() != platform::EventType::LeftMouseUp) {
        QNTableView::mouseUp(event);
        return;
    }
    // An open editor is ended and the click goes on. With no editor, a view that is not first
    // responder only ends editing and swallows the click, so that click acts on no cell.
    if (currentEditor()) {
        endEditing();
    } else if (!isFirstResponderOfWindow()) {
        endEditing();
        return;
    }
    QNTreeViewAdapterAlgorithm *algo = adapterAlgo();
    // Outside a valid cell, the table handles the click.
    if (!algo || column < 0 || index < 0 || !algo->isValidCellAtColumnIndex(column, index)) {
        QNTableView::mouseUp(event);
        return;
    }
    // Modifiers are read once here. owner comes from controller(), so it is null when a QObject
    // controller has gone.
    CellClick click{this, algo, column, index, point, event.clickCount(), (flags & AnyModifierMask) == 0,
                    bool(flags & CommandMask), bool(flags & ShiftMask), algo->itemAtColumnIndex(column, index),
                    controller()};
    // The handlers run in this order, and the first one to answer true takes the click. The order
    // settles overlaps: for an item already open separately, a plain single click on the cap opens
    // it instead of toggling the branch.
    if (clickOpensSeparately(click) || clickEditsTheSelectedCell(click, event) || clickOnTheNote(click) ||
        clickTogglesTheBranch(click) || clickTogglesTheCheckBox(click))
        return;
    QNTableView::mouseUp(event);
}

bool QNTreeView::clickOpensSeparately(CellClick &click)
{
    // Two cases open: a command double click, or a plain single click on an item already open
    // separately. Either one must land on the cap or the branch mark.
    const bool opens = (click.command && click.clickCount == 2) ||
                       (click.algo->isItemOpenSeparatelyAtColumnIndex(click.column, click.index) && click.noModifier &&
                        click.clickCount == 1);
    if (!opens || !(click.inside(&QNTreeCellCore::imageRectWithFrame) || click.inside(&QNTreeCellCore::branchRectWithFrame)))
        return false;
    // The click is consumed even without an owner.
    if (click.owner)
        click.owner->openItemInSeparateWindowAtColumnIndex(click.column, click.index);
    return true;
}

// The only selected cell: its note or its title.
bool QNTreeView::clickEditsTheSelectedCell(CellClick &click, const platform::ui::Event &event)
{
    // Applies only when this exact cell is the sole selected row in the selected column.
    if (click.column != selectedColumn() || !isIndexSelected(click.index) || numberOfSelectedIndexes() != 1)
        return false;
    if (click.insideNote()) {
        if (click.owner)
            click.owner->editNoteByDouleClickAtColumnIndex(click.column, click.index);
        return true;
    }
    // A click elsewhere in the selected cell falls through to the later handlers.
    if (!click.inside(&QNTreeCellCore::titleRectForBounds))
        return false;
    QNTableColumnBase *tableColumn = tableColumnAtIndex(click.column);
    QNTreeViewDelegate *d = treeDelegate();
    // The delegate may refuse editing, and the click is consumed either way. When it allows
    // editing, the rows are set before the column, so the column chosen here overrides the column
    // 0 fallback. Passing the event makes the caret land at the press point.
    if (d && d->shouldEditTableColumnIndex(this, tableColumn, click.index)) {
        selectCellIndexesByExtendingSelection(platform::IndexSet{click.index}, false);
        selectColumnIndexesByExtendingSelection(platform::IndexSet{click.column}, false);
        editColumnIndexWithEventSelect(click.column, click.index, &event, false);
    }
    return true;
}

// The note text selects; the note mark shows or hides the note.
bool QNTreeView::clickOnTheNote(CellClick &click)
{
    if (!click.algo->itemHaveNoteAtColumnIndex(click.column, click.index))
        return false;
    // Clicking the note text changes the selection but does not take the click by itself.
    if (click.insideNote())
        changeSelectionByNoteClick(click.column, click.index, click.shift, click.command);
    // Only a plain click on the note mark shows or hides the note.
    if (!click.noModifier || !click.inside(&QNTreeCellCore::noteImageRectWithFrame))
        return false;
    if (click.owner)
        click.owner->togleShowNote(click.item);
    return true;
}

bool QNTreeView::clickTogglesTheBranch(CellClick &click)
{
    // Applies to branch items with no modifier. The cap is tested before the branch mark: the cap
    // toggles by outline style and the branch mark toggles the branch.
    if (click.algo->isLeafAtColumnIndex(click.column, click.index) || !click.noModifier)
        return false;
    if (click.inside(&QNTreeCellCore::imageRectWithFrame)) {
        if (click.owner)
            click.owner->togleBranchByOutlineStyle(click.item);
        return true;
    }
    if (click.inside(&QNTreeCellCore::branchRectWithFrame)) {
        if (click.owner)
            click.owner->togleBranch(click.item);
        return true;
    }
    return false;
}

bool QNTreeView::clickTogglesTheCheckBox(CellClick &click)
{
    // Unlike the other handlers, this one needs a live owner, and it applies only while the owner
    // shows check boxes.
    if (!click.owner || !click.owner->showCheckBox() || !click.noModifier ||
        !click.inside(&QNTreeCellCore::checkBoxRectWithFrame))
        return false;
    click.owner->toggleCheckBoxByItem(click.item);
    return true;
}

void QNTreeView::changeSelectionByNoteClick(std::int64_t column, std::int64_t index, bool shift, bool command)
{
    const bool columnSelected = m_selectedColumns && m_selectedColumns->containsIndex(column);
    // Three cases: the row is selected in the selected column, the column is selected but the row
    // is not, or the column is not selected.
    if (columnSelected && isIndexSelected(index)) {
        if (shift) {
            // Walk from the anchor towards the clicked index, dropping every
            // selected index met before it; no anchor counts as one above all.
            const std::int64_t anchor = selectedIndex();
            const platform::IndexSet selected = selectedCellIndexes();
            // selected is a copy, so deselecting does not disturb the walk. For example, anchor 2,
            // selected {2, 4, 5, 7} and a click on 5 deselect 2 and then 4, leaving {5, 7}.
            if (anchor >= 0 && anchor < index) {
                for (std::int64_t i = anchor; i >= 0 && i < index; i = selected.indexGreaterThanOrEqualToIndex(i + 1))
                    deselectIndex(i);
            } else if (anchor != index) {
                std::int64_t i = anchor >= 0 ? anchor : selected.lastIndex();
                for (; i != platform::NotFound && i > index; i = (i > 0 ? selected.indexLessThanOrEqualToIndex(i - 1) : platform::NotFound))
                    deselectIndex(i);
            }
        } else if (command) {
            // Command removes only the clicked row.
            deselectIndex(index);
        }
    } else if (columnSelected) {
        if (shift) {
            const platform::IndexSet selected = selectedCellIndexes();
            QNTableViewDelegate *d = delegate();
            auto allowed = [&](std::int64_t i) { return !d || d->shouldSelectRow(this, i); };
            platform::IndexSet add;
            // Shift extends the block from the nearer end of the selection to the click, skipping
            // rows the delegate refuses. For example, selected {4, 5} and a click on 1 add 3, 2
            // and 1. A click between the first and last selected rows changes nothing.
            if (selected.isEmpty()) {
                if (allowed(index))
                    add.addIndex(index);
            } else if (index < selected.firstIndex()) {
                for (std::int64_t i = selected.firstIndex() - 1; i >= index; --i)
                    if (allowed(i))
                        add.addIndex(i);
            } else if (index > selected.lastIndex()) {
                for (std::int64_t i = selected.lastIndex() + 1; i <= index; ++i)
                    if (allowed(i))
                        add.addIndex(i);
            } else {
                return;
            }
            selectCellIndexesByExtendingSelection(add, true);
        } else if (command) {
            selectCellIndexesByExtendingSelection(platform::IndexSet{index}, true);
        } else {
            selectCellIndexesByExtendingSelection(platform::IndexSet{index}, false);
        }
    } else {
        // The column goes first, so the row selection does not fall back to column 0. The column
        // then holds only this row.
        selectColumnIndexesByExtendingSelection(platform::IndexSet{column}, false);
        selectCellIndexesByExtendingSelection(platform::IndexSet{index}, false);
    }
}

// ---------------------------------------------------------------------------
// Keys

void QNTreeView::keyDown(const platform::ui::Event &event)
{
    const QString characters = event.characters();
    // When the first character is one of these two, the event goes to the next responder and this
    // view does nothing with it.
    if (!characters.isEmpty() && (characters[0] == QChar(9) || characters[0] == QChar(25))) {
        if (platform::ui::Responder *next = nextResponder())
            next->keyDown(event);
        return;
    }
    // With shift held, each tested character moves the selection's end. The event is taken only
    // when such a character was met and the last move changed the selection; otherwise the table
    // handles it.
    if (event.modifierFlags() & ShiftMask) {
        bool moved = false;
        bool handled = false;
        for (const QChar c : characters) {
            if (c.unicode() == 0xF700 || c.unicode() == 0xF701) {
                handled = selectRowsWithShiftArrowKeyWithDirection(c.unicode() == 0xF700 ? -1 : 1);
                moved = true;
            }
        }
        if (moved && handled)
            return;
    }
    QNTableView::keyDown(event);
}

bool QNTreeView::selectRowsWithShiftArrowKeyWithDirection(int direction)
{
    if (numberOfSelectedIndexes() == 0 || direction == 0)
        return false;
    const platform::IndexSet selected = selectedCellIndexes();
    const std::int64_t column = selectedColumn();
    const std::int64_t count = numberOfIndexesInColumn(column);
    // An unset or stale moving end restarts at the selection's edge in the direction of travel.
    if (m_lastSelectedRow < 0 || m_lastSelectedRow >= count)
        m_lastSelectedRow = direction < 0 ? selected.firstIndex() : selected.lastIndex();
    m_lastSelectedRow = nextRowForSelectWithRowDirection(m_lastSelectedRow, direction);
    // For example, selected {3, 4, 5}, end 5 and direction -1 give end 4. The row behind is then
    // 5, and deselecting it leaves {3, 4}.
    if (m_lastSelectedRow >= 0 && selected.containsIndex(m_lastSelectedRow)) {
        // Back into the selection: shrink it by the row left behind.
        const std::int64_t behind = nextRowForSelectWithRowDirection(m_lastSelectedRow, -direction);
        // A single selected row is never removed.
        if (selected.count() > 1 && behind >= 0) {
            deselectIndex(behind);
            scrollIndexToVisibleInColumn(m_lastSelectedRow, column);
            return true;
        }
        return false;
    }
    if (m_lastSelectedRow >= 0) {
        // Moving outward adds the new row to the selection and scrolls it into view.
        selectCellIndexesByExtendingSelection(platform::IndexSet{m_lastSelectedRow}, true);
        scrollIndexToVisibleInColumn(m_lastSelectedRow, column);
        return true;
    }
    // Nothing selectable that way: the moving end rests at the edge.
    m_lastSelectedRow = direction < 0 ? nextRowForSelectWithRowDirection(-1, 1)
                                      : nextRowForSelectWithRowDirection(count, -1);
    return false;
}

std::int64_t QNTreeView::nextRowForSelectWithRowDirection(std::int64_t row, int direction)
{
    // Steps one row at a time from row, skipping rows the delegate refuses, and answers -1 when
    // the column ends first. Starting at -1 or at count finds the first or the last selectable
    // row.
    if (direction == 0)
        return -1;
    const std::int64_t count = numberOfIndexesInColumn(selectedColumn());
    QNTableViewDelegate *d = delegate();
    for (std::int64_t r = row + direction; r >= 0 && r < count; r += direction)
        if (!d || d->shouldSelectRow(this, r))
            return r;
    return -1;
}
// ---------------------------------------------------------------------------
// Menu, responder and the field editor's messages

QMenu *QNTreeView::menuForEvent(const platform::ui::Event &event)
{
    QNTreeViewDelegate *d = treeDelegate();
    // The delegate's menu wins; otherwise the view's own m_menu is used, which may be null.
    if (QMenu *menu = d ? d->treeViewMenuForEvent(this, event) : nullptr)
        return menu;
    return m_menu;
}

QVariant QNTreeView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const std::int64_t column = selectedColumn();
    // For the input method's cursor rectangle, answers the first selected cell's frame in widget
    // coordinates, cut to the view. A cell entirely off screen falls back to the table's answer.
    if (query == Qt::ImCursorRectangle && column >= 0 && numberOfSelectedIndexes() > 0) {
        // Measuring only fills the view's caches.
        auto *self = const_cast<QNTreeView *>(this);
        const QRectF frame = self->frameOfCellAtColumnIndex(column, selectedCellIndexes().firstIndex());
        const QRect shown = QRectF(convertPointToWidget(frame.topLeft()), frame.size()).toAlignedRect() & rect();
        if (!shown.isEmpty())
            return shown;
    }
    return QNTableView::inputMethodQuery(query);
}

bool QNTreeView::becomeFirstResponder()
{
    const bool became = QNTableView::becomeFirstResponder();
    // The delegate is told only when the view actually became first responder.
    if (became)
        if (QNTreeViewDelegate *d = treeDelegate())
            d->treeViewDidBecomeFirstResponder(this);
    return became;
}

bool QNTreeView::textViewDoCommandBySelector(platform::ui::FieldEditor *editor, const QString &command)
{
    QNTreeViewDelegate *d = treeDelegate();
    // Without a tree delegate, the command counts as not handled.
    return d && d->textViewDoCommandBySelector(this, editor, command);
}

void QNTreeView::textViewDidChangeSelection(const platform::Notification &notification)
{
    if (QNTreeViewDelegate *d = treeDelegate())
        d->textViewDidChangeSelection(this, notification);
}

// ---------------------------------------------------------------------------
// Editing

void QNTreeView::editColumnIndexWithEventSelect(std::int64_t column, std::int64_t index,
                                                const platform::ui::Event *event, bool select)
{
    // The column is selected before the cell is checked, so it stays selected even when the check
    // raises.
    selectColumnIndexesByExtendingSelection(platform::IndexSet{column}, false);
    QNTreeViewAdapterAlgorithm *algo = adapterAlgo();
    if (!algo || !algo->isValidCellAtColumnIndex(column, index))
        raiseFailure("specified cell could not be edited");
    QNTableView::editColumnIndexWithEventSelect(column, index, event, select);
    // Only an edit started by a left mouse-up places the caret; every other start returns here.
    if (!event || event->type() != platform::EventType::LeftMouseUp)
        return;
    auto *editor = qobject_cast<QTextEdit *>(currentEditor());
    if (!editor)
        raiseFailure("editor should be NSTextView");
    // The caret goes where the mouse went down. The cell drew the title from
    // its top: an editor scrolled to its caret at the end of a long title
    // would map the point into another line.
    if (QScrollBar *bar = editor->verticalScrollBar())
        bar->setValue(bar->minimum());
    // m_mouseDownPoint is in view coordinates, so it is taken to widget coordinates and then into
    // the editor's viewport.
    const QPoint inEditor =
        editor->viewport()->mapFrom(this, convertPointToWidget(m_mouseDownPoint).toPoint());
    QTextCursor cursor = editor->cursorForPosition(inEditor);
    // The caret is left as a bare insertion point with no selection.
    cursor.clearSelection();
    editor->setTextCursor(cursor);
}

void QNTreeView::textDidEndEditing(const platform::Notification &notification)
{
    // Sets m_isInTextDidEndEditing on entry and clears it when the function is left, even by a
    // raise.
    struct Flag {
        bool &flag;
        explicit Flag(bool &f) : flag(f) { flag = true; }
        ~Flag() { flag = false; }
    } inEnd(m_isInTextDidEndEditing);
    QNTableView::textDidEndEditing(notification);
    // Focus comes back to the view after editing ends. The flag is still set at that point, since
    // the guard lives until the function returns.
    if (platform::ui::Window *window = platform::ui::Window::forWidget(this))
        window->makeFirstResponder(this);
}

// ---------------------------------------------------------------------------
// Keeping a cell in place across a live resize

void QNTreeView::viewWillStartLiveResize()
{
    // The place is recorded before editing ends, so the edited cell can still be picked as the one
    // to keep.
    setupParametersVisibleAfterResize();
    endEditing();
    QNTableView::viewWillStartLiveResize();
}

void QNTreeView::viewDidEndLiveResize()
{
    // The base class finishes the resize first, so the frames read on restoring are the new ones.
    QNTableView::viewDidEndLiveResize();
    reflectParametersVisibleAfterResize_andClear();
}

void QNTreeView::clearParametersVisibleAfterResize()
{
    m_rowToVisibleAfterResize = -1;
    m_columnToVisibleAfterResize = -1;
    m_positionToVisibleAfterResize = 0;
    m_positionIsFraction = false;
}

void QNTreeView::setupParametersVisibleAfterResize()
{
    const QRectF visible = visibleRect();
    std::int64_t &row = m_rowToVisibleAfterResize;
    std::int64_t &column = m_columnToVisibleAfterResize;
    // The edited cell is tried first, then the selected one. A candidate is kept only when it is
    // on screen and its top is not above the visible top.
    const std::pair<std::int64_t, std::int64_t> candidates[] = {{editedColumn(), editedIndex()},
                                                                 {selectedColumn(), selectedIndex()}};
    for (const auto &[c, r] : candidates) {
        // Stops at the first candidate that was kept.
        if (row >= 0 || column >= 0)
            break;
        column = c;
        row = r;
        bool keep = false;
        if (row >= 0 && column >= 0) {
            const QRectF frame = frameOfCellAtColumnIndex(column, row);
            keep = frame.intersects(visible) && visible.y() <= frame.y();
        }
        if (!keep) {
            row = -1;
            column = -1;
        }
    }
    // With no kept candidate, the row under the visible top-left corner is used. Failing that, it
    // takes the row one cell height above plus one, meaning the next row, and failing that the row
    // one cell height below.
    if (row < 0) {
        const QPointF corner = visible.topLeft();
        row = indexAtPoint(corner);
        if (row < 0)
            row = indexAtPoint(corner - QPointF(0, cellHeight()));
        if (row >= 0)
            row += 1;
        else
            row = indexAtPoint(corner + QPointF(0, cellHeight()));
        if (row >= 0)
            column = columnAtPoint(corner);
    }
    if (row < 0 || column < 0) {
        clearParametersVisibleAfterResize();
        return;
    }
    const QRectF frame = frameOfCellAtColumnIndex(column, row);
    // A selected cell stores its offset as a fraction of the visible height: a top at 300 in a
    // view from 200 that is 400 high gives 0.25. Any other cell stores the offset in points, here
    // 100.
    m_positionIsFraction = isIndexSelected(row) && column == selectedColumn();
    if (m_positionIsFraction) {
        // An empty visible area has no fraction to keep.
        if (!(visible.height() > 0)) {
            clearParametersVisibleAfterResize();
            return;
        }
        m_positionToVisibleAfterResize = (frame.y() - visible.y()) / visible.height();
    } else {
        m_positionToVisibleAfterResize = frame.y() - visible.y();
    }
}

void QNTreeView::reflectParametersVisibleAfterResize_andClear()
{
    const std::int64_t row = m_rowToVisibleAfterResize;
    const std::int64_t column = m_columnToVisibleAfterResize;
    if (row >= 0 && column >= 0) {
        const QRectF visible = visibleRect();
        // For example, fraction 0.25, a new frame top of 500 and a new visible height of 800
        // scroll to y 300.
        const QRectF frame = frameOfCellAtColumnIndex(column, row);
        if (!frame.isEmpty()) {
            // The kind of position stored at the start counts, whatever the
            // selection is now.
            const double y = m_positionIsFraction
                ? frame.y() - m_positionToVisibleAfterResize * visible.height()
                : frame.y() - m_positionToVisibleAfterResize;
            // A non-finite result scrolls nothing.
            if (std::isfinite(y))
                scrollRectToVisible(QRectF(visible.x(), y, visible.width(), visible.height()));
        }
    }
    // The place is cleared in every case, so it is never reused by a later resize.
    clearParametersVisibleAfterResize();
}

void QNTreeView::restoreVisibleRect()
{
    const bool needed = m_isNeedsVisibleRectToRestore;
    // The request is consumed even when nothing is scrolled.
    m_isNeedsVisibleRectToRestore = false;
    const QRectF rect = m_visibleRectToRestore;
    if (!needed || !std::isfinite(rect.x()) || !std::isfinite(rect.y()) || !std::isfinite(rect.width())
        || !std::isfinite(rect.height()))
        return;
    // A rectangle from a document may lie beyond what is shown now.
    const QRectF content = bounds();
    // Each part is clamped to the bounds. For example, rect (50, 900, 300 x 200) in 400 x 1000
    // bounds keeps width 300 and height 200, x stays 50 (at most 100), and y becomes 800.
    const double width = std::clamp(rect.width(), 0.0, content.width());
    const double height = std::clamp(rect.height(), 0.0, content.height());
    const double x = std::clamp(rect.x(), 0.0, std::max(0.0, content.width() - width));
    const double y = std::clamp(rect.y(), 0.0, std::max(0.0, content.height() - height));
    scrollRectToVisible(QRectF(x, y, width, height));
}

// ---------------------------------------------------------------------------
// Keeping a place

void QNTreeView::setVisibleRectToRestore(const QRectF &rect)
{
    // Only records the rectangle; restoreVisibleRect scrolls to it later and clears the request.
    m_visibleRectToRestore = rect;
    m_isNeedsVisibleRectToRestore = true;
}
