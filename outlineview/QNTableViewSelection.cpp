// Selection, the base click and arrow-key handling, and scrolling of the table view.

#include "outlineview/QNTableView.h"

#include "outlineview/QNTableScrollHost.h"
#include "outlineview/QNTreeViewAdapterAlgorithm.h"
#include "platform/core/Clock.h"
#include "platform/ui/Event.h"

#include <algorithm>
#include <limits>

using platform::IndexSet;
using platform::Range;
using platform::ui::Event;
using platform::EventType;

namespace {

// Beyond this many cells a replaced selection redraws what is shown at once.
constexpr std::int64_t ReplaceRedrawLimit = 64;
// Beyond this many cells a cleared selection redraws what is shown at once.
constexpr std::int64_t ClearRedrawLimit = 50;
// A key within this time of the last scroll whose target lies outside it is dropped.
constexpr double ArrowKeyDropInterval = 0.1;
// Within this time of the last scroll a key repeat does not scroll again to what it showed.
constexpr double ArrowKeyScrollInterval = 0.12;

double monotonicNow()
{
    return platform::Clock::current().monotonic();
}

// True only for a key-down or key-up event whose first character is the up or down arrow; a null
// event, any other event type or an empty character string gives false.
bool isArrowKeyEvent(const Event *event)
{
    if (!event || !(event->type() == EventType::KeyDown || event->type() == EventType::KeyUp))
        return false;
    const QString characters = event->characters();
    if (characters.isEmpty())
        return false;
    const char16_t c = characters.at(0).unicode();
    return c == platform::Key::UpArrow || c == platform::Key::DownArrow;
}

} // namespace

// Keeps the indexes the delegate accepts through shouldSelectRow, asking once per index and never
// stopping early. For example, with {2,3,4} and row 3 refused, the result is {2,4}.
platform::IndexSet QNTableViewDelegate::selectableRowsOfIndexes(QNTableView *tableView, const IndexSet &indexes)
{
    IndexSet allowed;
    indexes.enumerateIndexes([&](std::int64_t i) {
        if (shouldSelectRow(tableView, i))
            allowed.addIndex(i);
        return true;
    });
    return allowed;
}

void QNTableView::setNeedsDisplayInRect(const QRectF &rect)
{
    // An empty rect draws nothing. With a scroll host the redraw goes through it; otherwise the
    // whole widget is updated.
    if (rect.isEmpty())
        return;
    if (m_scrollHost)
        m_scrollHost->setNeedsDisplayInRect(rect);
    else
        update();
}

// ---------------------------------------------------------------------------
// Columns

void QNTableView::selectColumnIndexesByExtendingSelection(const IndexSet &columns, bool extend)
{
    // Replacing: each previously selected column that is not in the new set is redrawn before the
    // old set is emptied.
    if (!extend) {
        for (const Range &r : m_selectedColsStorage.ranges())
            for (std::int64_t c = r.location; c < r.end(); ++c)
                if (!columns.containsIndex(c))
                    setNeedsDisplayInRect(rectOfColumn(c));
        m_selectedColsStorage.removeAllIndexes();
    } else if (!m_selectedColsStorage.containsIndexes(columns)) {
        for (const Range &r : columns.ranges())
            for (std::int64_t c = r.location; c < r.end(); ++c)
                setNeedsDisplayInRect(rectOfColumn(c));
    }
    endEditing();
    m_selectedColsStorage.addIndexes(columns);
}

void QNTableView::deselectColumn(std::int64_t column)
{
    if (column < 0 || !m_selectedColsStorage.containsIndex(column))
        return;
    setNeedsDisplayInRect(rectOfColumn(column));
    endEditing();
    m_selectedColsStorage.removeIndex(column);
}

std::int64_t QNTableView::selectedColumn() const
{
    // The highest selected column, or -1 when none is selected; all cell selection, drawing and
    // arrow-key movement works in this one column.
    return m_selectedColsStorage.isEmpty() ? -1 : m_selectedColsStorage.lastIndex();
}

// ---------------------------------------------------------------------------
// Cells

void QNTableView::selectCellIndexesByExtendingSelection(const IndexSet &indexes, bool extend)
{
    // An empty request changes nothing, even when not extending, so the old selection stays.
    if (indexes.isEmpty())
        return;
    const std::int64_t column = selectedColumn();
    endEditing();
    bool redrewVisible = false;
    if (!extend) {
        // A small old selection (under 64 cells) redraws each cell. A larger one redraws the
        // visible area once, and redrewVisible then spares the new cells their own redraw.
        if (m_selectedRowsStorage.count() < ReplaceRedrawLimit) {
            m_selectedRowsStorage.enumerateIndexes([&](std::int64_t i) {
                setNeedsDisplayInRect(rectOfIndexInColumn(i, column));
                return true;
            });
        } else {
            setNeedsDisplayInVisibleRect();
            redrewVisible = true;
        }
        m_selectedRowsStorage.removeAllIndexes();
        // The ordered steps are cleared together with the set, so selectedIndex cannot return a
        // cell from before the replacement.
        m_selectedRowsInOrder.clear();
    }
    // Without a delegate every requested index is taken as is.
    IndexSet step = m_delegate ? m_delegate->selectableRowsOfIndexes(this, indexes) : indexes;
    m_selectedRowsStorage.addIndexes(step);
    if (!redrewVisible) {
        // Many new cells: one redraw of what is shown covers every one that shows.
        if (step.count() >= ReplaceRedrawLimit) {
            setNeedsDisplayInVisibleRect();
        } else {
            step.enumerateIndexes([&](std::int64_t i) {
                setNeedsDisplayInRect(rectOfIndexInColumn(i, column));
                return true;
            });
        }
    }
    // Each call appends its filtered step, which may be empty, so later calls rank above earlier
    // ones in selectedIndex.
    m_selectedRowsInOrder.push_back(std::move(step));
}

void QNTableView::deselectIndex(std::int64_t index)
{
    if (index < 0)
        return;
    endEditing();
    const std::int64_t column = selectedColumn();
    if (column >= 0)
        setNeedsDisplayInRect(rectOfIndexInColumn(index, column));
    // Only the set loses the index; the step in m_selectedRowsInOrder keeps it, and selectedIndex
    // skips it because it checks the set.
    m_selectedRowsStorage.removeIndex(index);
}

void QNTableView::deselectAll(const platform::ui::Sender &)
{
    endEditing();
    // Above 50 cells the whole visible area is redrawn. Otherwise only cells of the selected
    // column that intersect the visible rect are redrawn, and none are redrawn when no column is
    // selected.
    if (m_selectedRowsStorage.count() > ClearRedrawLimit) {
        setNeedsDisplayInVisibleRect();
    } else if (const std::int64_t column = selectedColumn(); column >= 0) {
        const QRectF visible = visibleRect();
        m_selectedRowsStorage.enumerateIndexes([&](std::int64_t i) {
            const QRectF cell = rectOfIndexInColumn(i, column);
            if (cell.intersects(visible))
                setNeedsDisplayInRect(cell);
            return true;
        });
    }
    m_selectedRowsStorage.removeAllIndexes();
    m_selectedRowsInOrder.clear();
}

void QNTableView::selectAll(const platform::ui::Sender &)
{
    const std::int64_t column = selectedColumn();
    // Needs a selected column with at least one cell. It replaces the selection with 0..count-1,
    // which the delegate may still filter.
    if (column < 0)
        return;
    const std::int64_t count = numberOfIndexesInColumn(column);
    if (count <= 0)
        return;
    selectCellIndexesByExtendingSelection(IndexSet::indexSetWithIndexesInRange(Range(0, count)), false);
}

bool QNTableView::isIndexSelected(std::int64_t index) const
{
    return index >= 0 && m_selectedRowsStorage.containsIndex(index);
}

std::int64_t QNTableView::selectedIndex() const
{
    // Walks the steps newest first and each step's ranges from the top down. For each range it
    // takes the highest still-selected index at or below the range's last index. For example,
    // after selecting 2..5 and deselecting 5, the set is {2,3,4}; the lookup at 5 gives 4, which
    // is at least 2, so the result is 4. The result is -1 when no step has a selected index left.
    for (auto step = m_selectedRowsInOrder.rbegin(); step != m_selectedRowsInOrder.rend(); ++step) {
        const std::vector<Range> &ranges = step->ranges();
        for (auto r = ranges.rbegin(); r != ranges.rend(); ++r) {
            // The highest selected index at or below the range's end is in
            // the range when it is not below its start.
            const std::int64_t i = m_selectedRowsStorage.indexLessThanOrEqualToIndex(r->end() - 1);
            if (i != platform::NotFound && i >= r->location)
                return i;
        }
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Clicks

void QNTableView::mouseDown(const Event &event)
{
    Responder::mouseDown(event);
}

void QNTableView::mouseUp(const Event &event)
{
    const QPointF point = convertPointFromWidget(event.locationInView(this));
    const std::int64_t c = columnAtPoint(point);
    const std::int64_t i = indexAtPoint(point);
    const platform::ModifierFlags flags = event.modifierFlags();

    // With an editor open, the click first ends editing. A click that hits no item is then passed
    // on without changing the selection.
    if (currentEditor()) {
        endEditing();
        if (c < 0 || i < 0 || !m_adapterAlgo || !m_adapterAlgo->itemAtColumnIndex(c, i)) {
            Responder::mouseUp(event);
            return;
        }
    }
    // Only a single left click selects; double clicks and other buttons go to the responder chain.
    if (event.type() != EventType::LeftMouseUp || event.clickCount() != 1) {
        Responder::mouseUp(event);
        return;
    }
    // Empty space never selects -1: a real column is still switched to.
    if (c >= 0 && c != selectedColumn()) {
        // Cells belong to one column, so switching columns clears the cell selection first.
        deselectAll();
        selectColumnIndexesByExtendingSelection(IndexSet(c), false);
    }
    const bool shift = flags & platform::Modifier::Shift;
    const bool command = flags & platform::Modifier::Command;
    // A click on empty space clears the selection unless Shift or Command is held.
    if (c < 0 || i < 0) {
        if (!shift && !command)
            deselectAll();
        return;
    }

    const std::int64_t s = selectedIndex();
    if (shift && s >= 0) {
        const std::int64_t lowest = m_selectedRowsStorage.firstIndex();
        const std::int64_t highest = m_selectedRowsStorage.lastIndex();
        // The anchor is the end of the selection away from the current index: the lowest index, or
        // the highest when the current index is the lowest. For example, with {3,4,5} and current
        // index 5, the anchor is 3.
        const std::int64_t anchor = lowest < s ? lowest : (s < highest ? highest : s);
        // A range reaching past the column's last cell selects nothing.
        if (std::max(anchor, i) >= numberOfIndexesInColumn(c))
            return;
        // The clicked cell is added last as its own step so that it becomes selectedIndex. For
        // example, anchor 3 and a click on 8 selects 3..7, then 8; a click on 1 selects 2..3, then
        // 1.
        if (anchor > i) {
            selectCellIndexesByExtendingSelection(IndexSet::indexSetWithIndexesInRange(Range(i + 1, anchor - i)), false);
            selectCellIndexesByExtendingSelection(IndexSet(i), true);
        } else if (anchor < i) {
            selectCellIndexesByExtendingSelection(IndexSet::indexSetWithIndexesInRange(Range(anchor, i - anchor)), false);
            selectCellIndexesByExtendingSelection(IndexSet(i), true);
        } else {
            selectCellIndexesByExtendingSelection(IndexSet(i), false);
        }
        return;
    }
    if (command) {
        // Command toggles the clicked cell and leaves the rest of the selection.
        if (isIndexSelected(i))
            deselectIndex(i);
        else
            selectCellIndexesByExtendingSelection(IndexSet(i), true);
        return;
    }
    selectCellIndexesByExtendingSelection(IndexSet(i), false);
}

// ---------------------------------------------------------------------------
// Arrow keys

void QNTableView::keyDown(const Event &event)
{
    // The delegate can refuse arrow-key selection, and the key then goes up the responder chain.
    if (m_delegate && m_delegate->respondsTo(QNTableViewDelegate::Optional::ShouldSelectIndexAtArrowKeyEvent)
        && !m_delegate->shouldSelectIndexAtArrowKeyEvent(this)) {
        Responder::keyDown(event);
        return;
    }
    const std::int64_t column = selectedColumn();
    // With no selected column, count is 0, so every target falls out of range and nothing moves.
    const std::int64_t count = column < 0 ? 0 : numberOfIndexesInColumn(column);
    bool moved = false;
    std::int64_t lastTarget = -1;
    // Each up or down arrow in the event moves one step from the current selectedIndex, so several
    // characters move several cells.
    for (const QChar character : event.characters()) {
        const char16_t key = character.unicode();
        if (key != platform::Key::UpArrow && key != platform::Key::DownArrow)
            continue;
        const double elapsed = monotonicNow() - m_lastScrollTimeInterval;
        const std::int64_t s = selectedIndex();
        std::int64_t target;
        if (key == platform::Key::UpArrow) {
            target = -1;
            // Searches upward from just below the current index for the first row the delegate
            // allows. With s = -1 the loop never runs and nothing moves; an index at or past count
            // starts from the last cell.
            for (std::int64_t j = std::min(s, count) - 1; j >= 0; --j) {
                if (!m_delegate || m_delegate->shouldSelectRow(this, j)) {
                    target = j;
                    break;
                }
            }
        } else {
            target = count;
            // Searches downward; with nothing selected (s = -1) this starts at row 0. With no
            // allowed row the target stays at count and is skipped.
            for (std::int64_t j = s + 1; j < count; ++j) {
                if (!m_delegate || m_delegate->shouldSelectRow(this, j)) {
                    target = j;
                    break;
                }
            }
        }
        // Only a cell of the column is a place to move to.
        if (target < 0 || target >= count)
            continue;
        if (m_delegate && !m_delegate->shouldSelectRow(this, target))
            continue;
        // Within 0.1 s of the last scroll, a target outside the last scrolled rect ends handling
        // at once. Moves already made by earlier characters stay selected but are not scrolled to.
        if (elapsed < ArrowKeyDropInterval
            && !m_lastScrollRectToVisible.contains(indexRectToVisibleInColumn(target, column)))
            return;
        selectCellIndexesByExtendingSelection(IndexSet(target), false);
        moved = true;
        lastTarget = target;
    }
    if (moved) {
        // After all characters, only the last target is scrolled to.
        scrollIndexToVisibleInColumn(lastTarget, column);
        return;
    }
    // Without an arrow move, paging keys are tried before passing the key on.
    if (scrollForPageKey(event))
        return;
    Responder::keyDown(event);
}

bool QNTableView::scrollForPageKey(const Event &event)
{
    // Paging, Home and End (also with Ctrl) only scroll, as in any scrolled
    // document; the selection stays. Each press counts, however fast they come.
    namespace M = platform::Modifier;
    const QString keys = event.charactersIgnoringModifiers();
    const platform::ModifierFlags modifiers = event.modifierFlags() & (M::Shift | M::Control | M::Option | M::Command);
    // Only a single key counts, with no modifier or Command alone among Shift, Control, Option and
    // Command.
    if (!m_scrollHost || keys.size() != 1 || (modifiers != 0 && modifiers != M::Command))
        return false;
    const QRectF shown = m_scrollHost->documentVisibleRect();
    double y;
    switch (keys.at(0).unicode()) {
    // Page Down moves the top of the view to its current bottom; Page Up moves it one view height
    // up. The x position is kept.
    case platform::Key::PageDown: y = shown.y() + shown.height(); break;
    case platform::Key::PageUp: y = shown.y() - shown.height(); break;
    case platform::Key::Home: y = 0; break;
    // The far end: the scroll host stops at the last row.
    case platform::Key::End: y = std::numeric_limits<double>::infinity(); break;
    default: return false;
    }
    m_scrollHost->scrollToPoint(QPointF(shown.x(), y));
    return true;
}

// ---------------------------------------------------------------------------
// Scrolling

bool QNTableView::shouldScrollRectToVisible(const QRectF &rect)
{
    // A rect already fully visible never needs scrolling.
    if (visibleRect().contains(rect))
        return false;
    if (!isArrowKeyEvent(Event::current()))
        return true;
    // After more than 0.12 s the last scrolled rect is forgotten, so the next arrow key scrolls
    // normally.
    if (monotonicNow() - m_lastScrollTimeInterval > ArrowKeyScrollInterval) {
        m_lastScrollRectToVisible = QRectF();
        return true;
    }
    // Within that time, a repeated arrow key scrolls only when its rect lies outside the one last
    // scrolled to.
    return !m_lastScrollRectToVisible.contains(rect);
}

bool QNTableView::scrollRectToVisible(const QRectF &rect)
{
    if (!shouldScrollRectToVisible(rect))
        return false;
    // The time and rect are recorded before the host check, so even without a host they throttle
    // later arrow keys.
    m_lastScrollTimeInterval = monotonicNow();
    m_lastScrollRectToVisible = rect;
    if (!m_scrollHost) {
        setNeedsDisplayInVisibleRect();
        return false;
    }
    const QRectF shown = m_scrollHost->documentVisibleRect();
    const QSizeF size = shown.size();
    // The least move along one axis that shows [low, high).
    auto least = [](double origin, double extent, double low, double high, double limit) {
        double to = origin;
        if (high - low > extent || low < origin)
            to = low;
        else if (high > origin + extent)
            to = high - extent;
        return std::clamp(to, 0.0, std::max(0.0, limit - extent));
    };
    // The limits are the view's own frame width and height.
    const QPointF origin(least(shown.x(), size.width(), rect.left(), rect.right(), m_frame.width()),
                         least(shown.y(), size.height(), rect.top(), rect.bottom(), m_frame.height()));
    const bool moved = origin != shown.topLeft();
    if (moved)
        m_scrollHost->scrollToPoint(origin);
    // The visible area is redrawn even when nothing moved, but visibleRectDidChange is called only
    // after a move.
    setNeedsDisplayInVisibleRect();
    if (moved)
        visibleRectDidChange();
    return moved;
}

QRectF QNTableView::indexRectToVisibleInColumn(std::int64_t index, std::int64_t column)
{
    if (index < 0)
        return {};
    const QRectF k = rectOfIndexInColumn(index, column);
    const QRectF v = visibleRect();
    // Full visible width at the cell's y, with height the lesser of the cell's height and half the
    // view. For example, a 400-tall view with a 20-tall cell gives 20, and with a 300-tall cell
    // gives 200.
    return QRectF(v.x(), k.y(), v.width(), std::min(v.height() / 2, k.height()));
}

void QNTableView::scrollIndexToVisibleInColumn(std::int64_t index, std::int64_t column)
{
    if (index < 0 || column < 0)
        return;
    // Nothing scrolls while that part of the cell already shows, or while a key repeat is
    // throttled.
    if (!shouldScrollRectToVisible(indexRectToVisibleInColumn(index, column)))
        return;
    const QRectF k = rectOfIndexInColumn(index, column);
    const QRectF v = visibleRect();
    // A view-sized rect starting half a view above the cell puts the cell's top at the vertical
    // middle, clamped at the ends. For example, a 400-tall view and a cell at y 1000 scroll to y
    // 800.
    scrollRectToVisible(QRectF(v.x(), k.y() - v.height() / 2, v.width(), v.height()));
}

void QNTableView::scrollColumnToVisible(std::int64_t column)
{
    // Only columns from 0 to numberOfColumns() - 1 are scrolled to.
    if (column < 0 || column >= numberOfColumns())
        return;
    const QRectF c = rectOfColumn(column);
    const QRectF v = visibleRect();
    // Keeps the current visible y and height so that scrolling asks to move only horizontally.
    scrollRectToVisible(QRectF(c.x(), v.y(), c.width(), v.height()));
}
