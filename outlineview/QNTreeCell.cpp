/*
 * Copies, editing entry points and accessibility hit-testing for the on-screen tree and list
 * cells. Both editing paths pass the title rectangle, not the whole frame, to the platform cell
 * and prepare the field editor through setupFieldEditor.
 */
#include "outlineview/QNTreeCell.h"

#include "platform/ui/FieldEditor.h"

#include <limits>

// Clones through the protected copy constructor, so the copy keeps the dynamic type QNTreeCell;
// QNListCell has its own override for the same reason.
std::unique_ptr<platform::Cell> QNTreeCell::copy() const
{
    return std::unique_ptr<platform::Cell>(new QNTreeCell(*this));
}

void QNTreeCell::editWithFrame(const QRectF &frame, platform::CellControlView *view,
                               platform::ui::FieldEditor *editor, platform::ui::TextDelegate *delegate,
                               const platform::ui::Event *)
{
    // The platform's editing selects the whole text.
    platform::Cell::selectWithFrame(titleRectForBounds(frame), view, editor, delegate, 0,
                                    std::numeric_limits<std::int64_t>::max() / 2);
    // Runs after the base call has taken the frame and selection. setupFieldEditor calls the
    // exception controller when the editor is not a QTextEdit.
    setupFieldEditor(editor);
}

void QNTreeCell::selectWithFrame(const QRectF &frame, platform::CellControlView *view,
                                 platform::ui::FieldEditor *editor, platform::ui::TextDelegate *delegate,
                                 std::int64_t start, std::int64_t length)
{
    // The editor is prepared before the base selects, the opposite order to editWithFrame.
    setupFieldEditor(editor);
    platform::Cell::selectWithFrame(titleRectForBounds(frame), view, editor, delegate, start, length);
}

QNTreeCell::AccessibilityElement QNTreeCell::accessibilityHitTest(const QPointF &) const
{
    // With no value, the answer is associatedView, which is null when the cell has neither an
    // explicit view nor a QNTreeCellView as control view.
    if (hasValue())
        return {this, nullptr};
    return {nullptr, associatedView()};
}

std::unique_ptr<platform::Cell> QNListCell::copy() const
{
    return std::unique_ptr<platform::Cell>(new QNListCell(*this));
}

// Branch state is ignored. openInWindowMarkImage returns null unless the item is opened in a
// separate window, so most list rows show nothing here.
QNTreeCellCore::DrawingPtr QNListCell::branchImage()
{
    return openInWindowMarkImage();
}
