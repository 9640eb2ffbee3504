// In-place editing of a cell's title in the window's field editor.

#include "outlineview/QNTableView.h"

#include "outlineview/QNTreeCellCore.h"
#include "outlineview/QNTreeViewAdapterAlgorithm.h"
#include "platform/graphics/Color.h"
#include "platform/ui/Window.h"

using platform::Notification;
using platform::ui::FieldEditor;
using platform::ui::Window;

QPointF QNTableView::EditingHost::fieldEditorHostOrigin() const
{
    // The field editor's origin follows the visible rect, so the editor stays on its cell while
    // the view scrolls.
    return m_view->visibleRect().topLeft();
}

FieldEditor *QNTableView::currentEditor() const
{
    // An editor that no longer exists, or whose delegate is now another object, reads as none.
    FieldEditor *editor = m_editor.data();
    return editor && editor->delegate() == this ? editor : nullptr;
}

std::optional<QRectF> QNTableView::currentFieldEditorBounds() const
{
    // The bounds are in the editor's own coordinates: origin 0,0 and its size.
    if (FieldEditor *editor = currentEditor())
        return QRectF(QPointF(0, 0), QSizeF(editor->size()));
    return std::nullopt;
}

void QNTableView::visibleRectDidChange()
{
    const QPointF origin = m_editingHost.fieldEditorHostOrigin();
    // Only direct child editors hosted by this view are moved.
    for (FieldEditor *editor : findChildren<FieldEditor *>(QString(), Qt::FindDirectChildrenOnly))
        if (editor->host() == this)
            editor->setHostOrigin(origin);
}

std::shared_ptr<platform::Cell> QNTableView::preparedCellForEditing(std::int64_t column, std::int64_t index)
{
    std::shared_ptr<QNMeasuringCell> prepared = preparedCellAtColumnIndex(column, index);
    if (!prepared)
        return nullptr;
    if (platform::Cell *cell = prepared->cell())
        return std::shared_ptr<platform::Cell>(prepared, cell);
    // A column whose cells only measure: a plain text cell edits the value.
    auto cell = std::make_shared<platform::TextFieldCell>();
    if (QNTableColumnBase *tableColumn = tableColumnAtIndex(column))
        cell->setObjectValue(
            m_adapterAlgo->objectValueForTableColumnIndex(treeViewForAdapter(), tableColumn->identifier(), index));
    return cell;
}

bool QNTableView::isItemInOutline(const QNNodeRef &item) const
{
    if (!item || !m_adapterAlgo)
        return false;
    const QNNodeRef &root = m_adapterAlgo->rootItem();
    // Without a root every non-null item counts as in the outline.
    if (!root)
        return true;
    // A removed item may keep its parent link (undo holds it): each step up
    // must still be among its parent's children.
    for (QNNodeRef node = item; node; ) {
        if (node == root)
            return true;
        QNNodeRef parent = node->parent();
        if (!parent || parent->indexOfChild(node) < 0)
            return false;
        node = std::move(parent);
    }
    return false;
}

void QNTableView::editColumnIndexWithEventSelect(std::int64_t column, std::int64_t index,
                                                 const platform::ui::Event *event, bool select)
{
    // An out-of-range column or index starts no editing.
    if (column < 0 || index < 0 || column >= numberOfColumns() || index >= numberOfIndexesInColumn(column))
        return;
    Window *window = Window::forWidget(this);
    FieldEditor *editor = window ? window->fieldEditorForObject(true, this) : nullptr;
    if (!editor)
        return;
    // Another cell's editing ends (and commits) first.
    if (currentEditor())
        endEditing();

    std::shared_ptr<platform::Cell> cell = preparedCellForEditing(column, index);
    if (!cell)
        return;
    if (m_delegate)
        m_delegate->willDisplayCellForTableColumnIndex(this, cell.get(), tableColumnAtIndex(column), index);
    if (auto *rowCell = dynamic_cast<QNTreeCellCore *>(cell.get()))
        rowCell->setIsOperateAsRichText(m_adapterAlgo && m_adapterAlgo->isRichText());
    if (auto *textCell = dynamic_cast<platform::TextFieldCell *>(cell.get())) {
        textCell->setBackgroundColor(platform::Color::fromQColor(m_backgroundColor));
        textCell->setDrawsBackground(true);
    }
    // The item is kept so textDidEndEditing can store into it even if the cell at this index
    // changes meanwhile.
    m_editedItem = m_adapterAlgo ? m_adapterAlgo->itemAtColumnIndex(column, index) : QNNodeRef();
    m_editor = editor;
    // rectOfIndexInColumn takes the index first, then the column.
    cell->editWithFrame(rectOfIndexInColumn(index, column), &m_editingHost, editor, this,
                        nullptr);
    m_cellForEditing = std::move(cell);
    // The row and column are recorded only after editing has started.
    m_editedRow = index;
    m_editedColumn = column;
    if (m_delegate)
        m_delegate->didEditColumnIndexWithEventSelect(this, column, index, event, select);
}

void QNTableView::endEditing()
{
    Window *window = Window::forWidget(this);
    if (!window)
        return;
    // Resigning first responder ends the editing; if the window refuses, editing is ended by
    // force, and the view takes first responder back either way.
    if (!window->makeFirstResponder(nullptr))
        window->endEditingFor(nullptr);
    window->makeFirstResponder(this);
}

bool QNTableView::textShouldBeginEditing(FieldEditor *editor)
{
    // Without the optional delegate method, editing may always begin; textShouldEndEditing
    // likewise always lets it end.
    if (m_delegate && m_delegate->respondsTo(QNTableViewDelegate::Optional::ControlTextShouldBeginEditing))
        return m_delegate->controlTextShouldBeginEditing(this, editor);
    return true;
}

bool QNTableView::textShouldEndEditing(FieldEditor *editor)
{
    if (m_delegate && m_delegate->respondsTo(QNTableViewDelegate::Optional::ControlTextShouldEndEditing))
        return m_delegate->controlTextShouldEndEditing(this, editor);
    return true;
}

void QNTableView::textDidBeginEditing(const Notification &notification)
{
    if (m_delegate && m_delegate->respondsTo(QNTableViewDelegate::Optional::ControlTextDidBeginEditing))
        m_delegate->controlTextDidBeginEditing(notification);
}

void QNTableView::textDidChange(const Notification &notification)
{
    if (!m_delegate || !m_delegate->respondsTo(QNTableViewDelegate::Optional::ControlTextDidChange))
        return;
    auto *editor = static_cast<const FieldEditor *>(notification.object);
    // The delegate gets a new notification with this view as its object and the editor under
    // FieldEditorKey.
    m_delegate->controlTextDidChange(Notification{
        platform::ui::TextDidChangeNotification, this,
        {{platform::ui::FieldEditorKey, QVariant::fromValue(static_cast<QObject *>(const_cast<FieldEditor *>(editor)))}}});
}

void QNTableView::textDidEndEditing(const Notification &notification)
{
    auto *editor = const_cast<FieldEditor *>(static_cast<const FieldEditor *>(notification.object));
    if (!editor || !m_cellForEditing)
        return;
    const bool rich = m_adapterAlgo && m_adapterAlgo->isRichText();
    // Rich text is read as an attributed string, otherwise as a plain string.
    const QVariant value = rich ? QVariant::fromValue(editor->attributedString()) : QVariant(editor->string());

    // Store into the item that was edited, found again by itself: a reload
    // while editing may have put another item into the cell.
    const QNNodeRef item = m_editedItem.lock();
    const bool inOutline = isItemInOutline(item);
    // Text is stored only when the item is still in the outline and the editor reports a change.
    if (inOutline && editor->didChangeText() && m_adapterAlgo) {
        // Leaving the text as it was stores nothing and leaves the undo stack alone.
        if (m_adapterAlgo->textByItem(item) != value)
            m_adapterAlgo->setTextByItemWithTreeView(value, item, treeViewForAdapter());
    }

    if (m_delegate && m_delegate->respondsTo(QNTableViewDelegate::Optional::ControlTextDidEndEditing))
        m_delegate->controlTextDidEndEditing(Notification{
            platform::ui::TextDidEndEditingNotification, this,
            {{platform::ui::FieldEditorKey, QVariant::fromValue(static_cast<QObject *>(editor))}}});

    // Moving the cell out empties m_cellForEditing first, so a nested end-of-editing call returns
    // early at the check above.
    const std::shared_ptr<platform::Cell> cell = std::move(m_cellForEditing);
    cell->endEditing(editor);
    if (Window *window = Window::forWidget(this))
        window->makeFirstResponder(this);

    m_cellForEditing.reset();
    m_editedRow = -1;
    m_editedColumn = -1;
    m_editedItem.reset();
    m_editor = nullptr;
    // Cached prepared cells still hold the old value; clearing them makes the next draw prepare
    // fresh ones.
    clear_cache_cells();

    // The item is reloaded only when it is still in the outline, so its cell shows the stored
    // text.
    if (inOutline)
        reloadItems({item});
}
