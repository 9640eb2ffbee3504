/*
 * Keeps a caret moving between the cells of one column after text editing has stopped ("silent
 * edit"), and scrolls the tree view so the real insertion point stays in sight. An Up or Down key
 * at the field editor's first or last line begins silent edit: the caret's view position, line
 * height and color are saved in controller fields and the editor is ended. Each further arrow key
 * moves that saved point a line at a time, across cells when it leaves a title rect, while
 * drawRect paints it. endSilentEdit reopens the selected cell and puts the real caret under the
 * saved point. The scroll methods share the time and rectangle of the last scroll, which both the
 * arrow-key throttle and moveSilentEditWithKey read.
 */
#include "editing/QNTreeViewController.h"

#include "editing/WLFieldEditorTextView.h"
#include "model/QNExceptionController.h"
#include "outlineview/QNTreeCell.h"
#include "outlineview/QNTreeView.h"
#include "outlineview/QNTreeViewAdapter.h"
#include "outlineview/QNTreeViewControllerCore.h"
#include "platform/core/Clock.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/Event.h"
#include "editing/WLPointerHiding.h"
#include "platform/ui/Window.h"

#include <QPainter>

using platform::Range;
using platform::ui::Event;

namespace {

bool isCell(std::int64_t column, std::int64_t index)
{
    // Negative and NotFound values both mean no cell is selected.
    return column >= 0 && index >= 0 && column != platform::NotFound && index != platform::NotFound;
}

double now()
{
    return platform::Clock::current().monotonic();
}

// QRectF::contains is false for empty rectangles; the caret is 1 wide.
bool rectContains(const QRectF &outer, const QRectF &inner)
{
    return !outer.isNull() && inner.left() >= outer.left() && inner.right() <= outer.right()
           && inner.top() >= outer.top() && inner.bottom() <= outer.bottom();
}

} // namespace

bool QNTreeViewController::shouldBeginSilentEditWithKey(char16_t key)
{
    WLFieldEditorTextView *editor = currentEditorOfTreeView();
    if (!editor)
        return false;
    const std::int64_t c = editor->selectedRange().location;
    const std::int64_t n = editor->length();
    // An empty editor counts as being on both its first and last line.
    if (n == 0)
        return key == KeyUp || key == KeyDown;
    if (key == KeyDown) {
        const Range last = editor->lineFragmentRangeForCharacterAtIndex(n - 1);
        // The end of the last fragment is included, so a caret after the last character still
        // counts as on the last line.
        return c >= last.location && c <= last.location + last.length;
    }
    if (key == KeyUp) {
        const Range first = editor->lineFragmentRangeForCharacterAtIndex(0);
        return c < first.length;
    }
    return false;
}

bool QNTreeViewController::beginSilentEditWithKey(char16_t key)
{
    if (!shouldBeginSilentEditWithKey(key))
        return false;
    WLFieldEditorTextView *editor = currentEditorOfTreeView();
    // Editor geometry is read here, before endEditing ends the editor it comes from.
    const QRectF rect = editor->boundingRectForCharacterRange(editor->selectedRange());
    const QPointF origin = editor->textContainerOrigin();
    // The editor is flipped (y down): the caret point is its bottom.
    const QPointF inEditor(rect.x() + origin.x(), rect.y() + rect.height() + origin.y());
    m_silentEditCursorPoint = editorPointToView(editor, inEditor);
    m_silentEditLineHeight = editor->defaultLineHeightForFont(dataCell()->font());
    m_isInSilentEdit = true;
    m_silentEditCursorColor = editor->insertionPointColor();
    WLPointerHiding::setHiddenUntilMouseMoves(true);
    endEditing();
    return true;
}

QRectF QNTreeViewController::titleRectToMoveWithColumnRow(std::int64_t column, std::int64_t index)
{
    if (!m_treeView || !m_adapter || !isCell(column, index))
        return QRectF();
    // A copy is measured so the shared data cell keeps its own value; past the last column, the
    // copy keeps whatever value it was copied with.
    std::unique_ptr<platform::Cell> copy = copyOfDataCell();
    auto *cell = static_cast<QNTreeCell *>(copy.get());
    if (column < m_treeView->numberOfColumns())
        cell->setObjectValue(m_adapter->objectValueForTableColumnIndex(
            m_treeView, m_treeView->tableColumnAtIndex(column)->identifier(), index));
    m_core->prepareCellForMeasuring(cell, column, index);
    return cell->titleRectForBounds(frameOfCell(column, index));
}

QRectF QNTreeViewController::silentEditCursorRectWithColumnIndexCursorPointLineHeight(std::int64_t column,
                                                                                     std::int64_t index, QPointF point,
                                                                                     double lineHeight)
{
    // No cell: no caret.
    if (!m_treeView || !m_adapter || !m_adapter->isValidCellAtColumnIndex(column, index))
        return QRectF();
    const QRectF title = titleRectToMoveWithColumnRow(column, index);
    // Clamps x into the title; with title x 10 and width 100, a point at x 150 gives x 109, the
    // last pixel inside.
    double x = std::max(title.x(), point.x());
    if (x > title.x() + title.width())
        x = title.x() + title.width() - 1;
    // The saved point is the caret's bottom, so the caret spans one line height above it.
    return QRectF(x, point.y() - lineHeight, 1, lineHeight);
}

QRectF QNTreeViewController::silentEditCursorRect()
{
    if (!m_treeView)
        return QRectF();
    return silentEditCursorRectWithColumnIndexCursorPointLineHeight(
        m_treeView->selectedColumn(), m_treeView->selectedIndex(), m_silentEditCursorPoint, m_silentEditLineHeight);
}

bool QNTreeViewController::moveSilentEditWithKey(char16_t key)
{
    if (!m_isInSilentEdit || !m_treeView || !m_adapter)
        return false;
    const std::int64_t column = m_treeView->selectedColumn();
    std::int64_t index = m_treeView->selectedIndex();
    if (!isCell(column, index))
        return false;
    const double h = m_silentEditLineHeight;
    double py = m_silentEditCursorPoint.y();
    const QRectF title = titleRectToMoveWithColumnRow(column, index);
    if (key == KeyDown) {
        // The point has reached the title's last line, so the caret moves to the next valid cell
        // below, skipping invalid ones; no such cell leaves the caret where it is.
        if (py + h >= title.y() + title.height()) {
            const std::int64_t count = m_treeView->numberOfIndexesInColumn(column);
            std::int64_t next = index + 1;
            while (next < count && !m_adapter->isValidCellAtColumnIndex(column, next))
                ++next;
            if (next >= count)
                return false;
            index = next;
            // Lands on the first line of the new cell: its top plus one line height.
            py = titleRectToMoveWithColumnRow(column, index).y() + h;
        } else {
            py += h;
        }
    } else if (key == KeyUp) {
        // True only on the title's first line: with title y 0 and h 16, py 16 gives 0 < 16 and
        // moves to the cell above, while py 32 gives 16 < 16, false, and steps to 16.
        if (py - h < title.y() + h) {
            std::int64_t previous = index - 1;
            while (previous >= 0 && !m_adapter->isValidCellAtColumnIndex(column, previous))
                --previous;
            if (previous < 0)
                return false;
            index = previous;
            const QRectF above = titleRectToMoveWithColumnRow(column, index);
            // Lands on the last line of the cell above: the bottom of its title.
            py = above.y() + above.height();
        } else {
            py -= h;
        }
    } else {
        return false;
    }
    const QPointF point(m_silentEditCursorPoint.x(), py);
    const QRectF moved = silentEditCursorRectWithColumnIndexCursorPointLineHeight(column, index, point, h);
    // Right after a scroll, a move whose caret would fall outside the last scroll target is
    // refused, so the caret cannot run ahead of the scrolling view.
    if (now() - m_lastScrollTimeInterval < SilentMoveInterval && !rectContains(m_lastScrollRectToVisible, moved))
        return false;
    setNeedsDisplayInViewRect(moved);
    // Invalidates the old caret, which silentEditCursorRect still computes from the old point and
    // selection; the point and selection change only after this.
    setNeedsDisplayInViewRect(silentEditCursorRect());
    m_silentEditCursorPoint = point;
    if (index != m_treeView->selectedIndex())
        m_treeView->selectCellIndexesByExtendingSelection(platform::IndexSet(index), false);
    return true;
}

void QNTreeViewController::endSilentEdit()
{
    if (!m_isInSilentEdit)
        return;
    WLPointerHiding::setHiddenUntilMouseMoves(false);
    endEditing();
    if (m_treeView && isCell(m_treeView->selectedColumn(), m_treeView->selectedIndex())
        && m_adapter->isValidCellAtColumnIndex(m_treeView->selectedColumn(), m_treeView->selectedIndex())) {
        m_treeView->editColumnIndexWithEventSelect(m_treeView->selectedColumn(), m_treeView->selectedIndex(), nullptr,
                                                   false);
        if (WLFieldEditorTextView *editor = currentEditorOfTreeView()) {
            // Half a line above the saved bottom hits the middle of the line, so the character
            // index comes from that line and not from the one below.
            const QPointF point(m_silentEditCursorPoint.x(), m_silentEditCursorPoint.y() - m_silentEditLineHeight / 2);
            const std::int64_t at = editor->characterIndexForInsertionAtPoint(viewPointToEditor(editor, point));
            if (at != platform::NotFound)
                editor->setSelectedRange(Range(at, 0));
        }
    }
    if (m_treeView)
        m_treeView->setNeedsDisplayInVisibleRect();
    m_isInSilentEdit = false;
    m_silentEditLineHeight = 0;
    // The reset values mark that no silent edit is in progress.
    m_silentEditCursorPoint = QPointF(-1, -1);
    m_silentEditCursorColor = platform::Color();
}

void QNTreeViewController::drawRect(QNTableView *, const QRectF &dirtyRect)
{
    if (!m_isInSilentEdit)
        return;
    const QRectF caret = silentEditCursorRect();
    // A null caret means the selected cell is invalid; nothing is drawn then.
    if (caret.isNull() || !caret.intersects(dirtyRect))
        return;
    if (platform::GraphicsContext *context = platform::GraphicsContext::currentContext())
        context->painter().fillRect(caret, m_silentEditCursorColor.toQColor());
}

// ----------------------------------------------------------------------------
// Caret visibility

std::int64_t QNTreeViewController::locationOfInsertionPointWithOldRange(Range old)
{
    WLFieldEditorTextView *editor = currentEditorOfTreeView();
    if (!editor)
        return platform::NotFound;
    if (editor->length() == 0)
        return 0;
    const Range s = editor->selectedRange();
    // A collapsed selection is its own insertion point.
    if (s.length == 0)
        return s.location;
    const std::int64_t last = s.location + s.length - 1;
    const bool overlaps = !old.isNotFound() && s.location < old.location + old.length && old.location < s.location + s.length;
    if (!overlaps)
        return last;
    if (s.length > old.length)
        return s.location >= old.location ? last : s.location;
    // A shrunk or equal selection shows the start if it moved right, else the end: old (2,8) to
    // new (4,6) returns 4.
    return s.location > old.location ? s.location : last;
}

QRectF QNTreeViewController::insertionPointRectWithLocation(std::int64_t location)
{
    WLFieldEditorTextView *editor = currentEditorOfTreeView();
    if (!editor)
        return QRectF();
    const QList<QRectF> rects = editor->rectArrayForCharacterRange(Range(location, 0));
    if (rects.isEmpty())
        return QRectF();
    QRectF rect = rects.last().translated(editor->textContainerOrigin());
    rect.moveTopLeft(editorPointToView(editor, rect.topLeft()));
    const double h = rect.height();
    // Widens the caret by its height on each side, so some text around it scrolls into view too; x
    // 100, width 1, height 16 becomes x 84, width 33.
    return QRectF(rect.x() - h, rect.y(), rect.width() + 2 * h, rect.height());
}

QRectF QNTreeViewController::rectToVisibleWithInsertionPointRectViewVisibleRect(const QRectF &caret,
                                                                               const QRectF &visible)
{
    if (!m_treeView)
        return QRectF();
    // An empty result means no scrolling is needed.
    if (rectContains(visible, caret))
        return QRectF();
    QRectF r = caret;
    const QRectF s = QRectF(QPointF(0, 0), scrollViewSize());
    const QRectF k = m_treeView->rectOfColumn(m_treeView->selectedColumn());
    const QRectF frame = m_treeView->frame();
    const double right = r.x() + r.width();
    const double kRight = k.x() + k.width();
    // When the scroll view is wider than the column, a caret off to either side centers the whole
    // column instead.
    if (s.width() > k.width()) {
        if (right > visible.x() + visible.width() || r.x() < visible.x()) {
            r.setX(k.x() + k.width() * 0.5 - visible.width() * 0.5);
            r.setWidth(visible.width());
        }
    } else if (right > visible.x() + visible.width()) {
        // For a column wider than the view, a caret off the right edge asks for half a view more
        // to its right; with visible width 400, column 0 to 1000 and caret x 500, 768 <= 1020, so
        // the target moves to 700. Near the column's end the target instead stops 5% of the view
        // past it.
        if (r.x() + 0.67 * visible.width() <= kRight + 0.05 * visible.width())
            r.moveLeft(r.x() + 0.5 * visible.width());
        else
            r.setWidth(kRight + 0.05 * visible.width() - r.x());
        r = r.intersected(frame);
    } else if (r.x() < visible.x()) {
        // Off the left edge, the target moves to 5% of the view left of the column, or half a view
        // left of the caret when the column's left edge is more than 0.67 view widths away.
        const double leftOfColumn = k.x() - 0.05 * visible.width();
        if (leftOfColumn > r.x() - 0.67 * visible.width())
            r.moveLeft(leftOfColumn);
        else
            r.moveLeft(r.x() - 0.5 * visible.width());
        r = r.intersected(frame);
    }
    if (r.y() < visible.y()) {
        // Vertically the target grows by half the scroll view's height in the direction the caret
        // left, to show context beyond it.
        r.setTop(r.y() - 0.5 * s.height());
    } else if (r.y() + r.height() > visible.y() + visible.height()) {
        r.setHeight(r.height() + 0.5 * s.height());
    }
    return r.intersected(m_treeView->bounds());
}

QRectF QNTreeViewController::rectToVisibleWithInsertionPointRect(const QRectF &caret)
{
    return m_treeView ? rectToVisibleWithInsertionPointRectViewVisibleRect(caret, m_treeView->visibleRect()) : QRectF();
}

bool QNTreeViewController::shouldScrollRectToVisible(const QRectF &rect)
{
    const Event *event = Event::current();
    if (!event || !m_treeView
        || (event->type() != platform::EventType::KeyDown && event->type() != platform::EventType::KeyUp))
        return true;
    const QString characters = event->charactersIgnoringModifiers();
    if (characters.isEmpty() || (characters.at(0) != QChar(KeyUp) && characters.at(0) != QChar(KeyDown)))
        return true;
    // Past the interval the last target is forgotten; within it, a caret the last scroll already
    // covers is not scrolled for again.
    if (now() - m_lastScrollTimeInterval > ArrowScrollInterval)
        m_lastScrollRectToVisible = QRectF();
    else if (rectContains(m_lastScrollRectToVisible, rect))
        return false;
    return !rectContains(m_treeView->visibleRect(), rect);
}

bool QNTreeViewController::scrollRectToVisible(const QRectF &rect)
{
    if (!m_treeView || !shouldScrollRectToVisible(rect))
        return false;
    const QRectF target = rectToVisibleWithInsertionPointRect(rect);
    if (target.isEmpty())
        return false;
    // The time and target recorded here feed shouldScrollRectToVisible and the move throttle in
    // moveSilentEditWithKey.
    m_lastScrollTimeInterval = now();
    m_lastScrollRectToVisible = target;
    m_treeView->scrollRectToVisible(target);
    return true;
}

void QNTreeViewController::scrollInsertionPointToVisibleWithOldSelectedRange(Range old)
{
    const std::int64_t location = locationOfInsertionPointWithOldRange(old);
    if (location == platform::NotFound)
        return;
    const QRectF caret = insertionPointRectWithLocation(location);
    if (caret.isEmpty() || !shouldScrollRectToVisible(caret))
        return;
    const QRectF target = rectToVisibleWithInsertionPointRect(caret);
    if (target.isEmpty())
        return;
    m_lastScrollTimeInterval = now();
    m_lastScrollRectToVisible = target;
    m_treeView->scrollRectToVisible(target);
}

void QNTreeViewController::textViewDidChangeSelection(QNTreeView *, const platform::Notification &notification)
{
    if (!m_treeView || !m_treeView->currentEditor())
        return;
    if (!qobject_cast<WLFieldEditorTextView *>(m_treeView->currentEditor()))
        QNExceptionController::raiseWithString(QStringLiteral("invalid situation"));
    if (m_editedItemOfNote.lock())
        sizeToFitNoteEditingFieldEditor();
    else
        sizeToFitTextEditingFieldEditor();
    if (m_isInTextEditing)
        scrollInsertionPointToVisibleWithOldSelectedRange(
            notification.userInfo.value(QStringLiteral("NSOldSelectedCharacterRange")).value<Range>());
}

void QNTreeViewController::treeViewDidDelayedReloadData(QNTableView *)
{
    if (!m_treeView)
        return;
    if (currentEditorOfTreeView()) {
        if (QNNodeRef note = m_editedItemOfNote.lock(); note && isNoteInEditingByItem(selectedItem()))
            sizeToFitNoteEditingFieldEditor();
        else
            sizeToFitTextEditingFieldEditor();
        // A NotFound old range makes locationOfInsertionPointWithOldRange treat the selection as
        // new, so its last character is scrolled to.
        scrollInsertionPointToVisibleWithOldSelectedRange(Range(platform::NotFound, 0));
    } else if (m_treeView->selectedColumn() >= 0 && m_treeView->selectedIndex() >= 0) {
        const platform::IndexSet selected = m_treeView->selectedCellIndexes();
        // Without an editor, the first selected index of the selected column is brought into view
        // instead.
        if (!selected.isEmpty())
            m_treeView->scrollIndexToVisibleInColumn(selected.firstIndex(), m_treeView->selectedColumn());
    }
    m_treeView->setNeedsDisplayInVisibleRect();
}
