/*
 * Opens the window's field editor over a column title when the table view's double action fires,
 * and stores the typed title when editing ends. editHeaderTitle checks the click, blanks the
 * header cell and starts the reusable editor cell inside HeaderHost. textDidEndEditing writes the
 * text back through setColumnHeaderTitle and clears the edit state. m_column and m_oldTitle
 * together mark an edit under way: outside one, m_column is -1 and m_oldTitle is null.
 */
#include "outlineview/QNColumnHeaderEditor.h"

#include "outlineview/QNTableColumnBase.h"
#include "outlineview/QNTableHeaderView.h"
#include "outlineview/QNTableView.h"
#include "platform/ui/Event.h"
#include "platform/ui/Window.h"

using platform::ui::FieldEditor;
using platform::ui::Window;

QWidget *QNColumnHeaderEditor::HeaderHost::fieldEditorHost()
{
    return header.data();
}

QPointF QNColumnHeaderEditor::HeaderHost::fieldEditorHostOrigin() const
{
    // The editor is offset by the header's horizontal scroll so it stays over the title; with the
    // header gone the origin is 0.
    return QPointF(header ? header->scrollOffset() : 0, 0);
}

QNColumnHeaderEditor::QNColumnHeaderEditor(QNTableView *tableView) : m_tableView(tableView)
{
    addAction(editHeaderTitleAction(), &QNColumnHeaderEditor::editHeaderTitle);
    if (tableView) {
        // Of the table view's window: what that window refuses, the editor refuses too.
        setNextResponder(tableView);
        // A double click in the table now sends editHeaderTitle: here; the destructor undoes this
        // only while the view still points at this editor.
        tableView->setDoubleActionTarget(this);
        tableView->setDoubleAction(editHeaderTitleAction());
    }
}

QNColumnHeaderEditor::~QNColumnHeaderEditor()
{
    // An editor left open over the header goes with us, storing nothing.
    if (FieldEditor *editor = m_editor.data(); editor && editor->delegate() == this && m_editorCell)
        m_editorCell->endEditing(editor);
    // Another object may have taken the double action since, so only this editor's own
    // registration is cleared.
    if (QNTableView *view = m_tableView.data(); view && view->doubleActionTarget() == this) {
        view->setDoubleActionTarget(nullptr);
        view->setDoubleAction(QString());
    }
}

platform::TextFieldCell *QNColumnHeaderEditor::editorCell()
{
    // Created on first use and kept, so every edit reuses one editable text cell.
    if (!m_editorCell) {
        m_editorCell = std::make_unique<platform::TextFieldCell>(QString());
        m_editorCell->setEditable(true);
    }
    return m_editorCell.get();
}

platform::Cell *QNColumnHeaderEditor::headerCellOfColumn(std::int64_t column) const
{
    QNTableView *view = m_tableView.data();
    QNTableColumnBase *tableColumn = view ? view->tableColumnAtIndex(column) : nullptr;
    return tableColumn ? tableColumn->headerCell() : nullptr;
}

void QNColumnHeaderEditor::editHeaderTitle(const platform::ui::Sender &)
{
    QNTableView *view = m_tableView.data();
    if (!view)
        return;
    const std::int64_t column = view->clickedColumn();
    if (column < 0)
        return;
    // Only a double click on the header itself edits.
    QNTableHeaderViewBase *header = view->headerView();
    const platform::ui::Event *event = platform::ui::Event::current();
    if (!header || !event)
        return;
    const QPointF at = event->locationInView(header);
    // Half-open test against the header's own size: a point at x equal to the width counts as
    // outside.
    if (!(at.x() >= 0 && at.x() < header->width() && at.y() >= 0 && at.y() < header->height()))
        return;
    if (m_delegate && m_delegate->respondsTo(QNColumnHeaderEditorDelegate::Optional::ShouldEditColumnHeader)
        && !m_delegate->shouldEditColumnHeader(std::uint64_t(column)))
        return;
    // Any edit still open is ended first, so its title is stored under the old m_column before
    // m_column is replaced.
    endEditing();

    Window *window = Window::forWidget(header);
    FieldEditor *editor = window ? window->fieldEditorForObject(true, header) : nullptr;
    platform::Cell *headerCell = headerCellOfColumn(column);
    if (!editor || !headerCell)
        return;
    // The edit state is set only once both editor and header cell exist, so a failed start leaves
    // m_column at -1.
    m_column = column;
    m_editor = editor;

    m_oldTitle = headerCell->stringValue();
    // A null title becomes empty so that m_oldTitle is non-null throughout an edit.
    if (m_oldTitle.isNull())
        m_oldTitle = QStringLiteral("");
    platform::TextFieldCell *cell = editorCell();
    cell->setStringValue(m_oldTitle);
    cell->setFont(headerCell->font());
    cell->setAlignment(headerCell->alignment());
    // The title is not drawn beneath the editor.
    headerCell->setStringValue(QStringLiteral(""));
    header->update();

    // The header is flipped: one point down, two points lower.
    QRectF frame = headerCell->titleRectForBounds(header->headerRectOfColumn(column));
    // Example: a title rect at y 2 with height 17 becomes y 3 with height 15.
    frame.translate(0, 1);
    frame.setHeight(frame.height() - 2);
    m_host.header = header;
    // Passing this as delegate routes the end of the edit to textDidEndEditing and editor commands
    // to textViewDoCommandBySelector.
    cell->editWithFrame(frame, &m_host, editor, this, nullptr);

    // These text-checking settings are applied to the window's field editor after editing has
    // begun.
    editor->setIsCheckTextInDocument(true);
    editor->restoreSpellCheckingAttributes();
    editor->setupLinkAttributesForPlainText();
    editor->setIsPostsSpellCheckingNoResultsNotifications(false);
    editor->setIsPostsSpellCheckingDidWrapNotifications(false);
}

void QNColumnHeaderEditor::setColumnHeaderTitle(std::int64_t column, const QString &title)
{
    QNTableView *view = m_tableView.data();
    platform::Cell *headerCell = headerCellOfColumn(column);
    if (!view || !headerCell)
        return;
    // During an edit the header cell already shows an empty title (blanked when the edit began),
    // so the title from before the edit comes from m_oldTitle.
    QString old = m_column >= 0 ? m_oldTitle : headerCell->stringValue();
    if (old.isNull())
        old = QStringLiteral("");
    // The cell gets an empty string for an empty or null title, while the delegate still gets
    // title exactly as passed.
    headerCell->setStringValue(title.isEmpty() ? QStringLiteral("") : title);
    if (QNTableHeaderViewBase *header = view->headerView())
        header->update();
    if (m_delegate && m_delegate->respondsTo(QNColumnHeaderEditorDelegate::Optional::ColumnHeaderTitleDidChange))
        m_delegate->columnHeaderTitleDidChange(column, title, old);
}

void QNColumnHeaderEditor::endEditing()
{
    QNTableView *view = m_tableView.data();
    Window *window = view ? Window::forWidget(view) : nullptr;
    if (!window)
        return;
    // If the window refuses to give up its first responder, editing is forced to end; either way
    // the table view takes focus afterwards.
    if (!window->makeFirstResponder(nullptr))
        window->endEditingFor(nullptr);
    window->makeFirstResponder(view);
}

void QNColumnHeaderEditor::textDidEndEditing(const platform::Notification &notification)
{
    // The notification's object is the field editor that finished.
    auto *editor = const_cast<FieldEditor *>(static_cast<const FieldEditor *>(notification.object));
    // A notification arriving with no edit under way is ignored.
    if (!editor || m_column < 0)
        return;
    const QString title = editor->string();
    // Order matters: setColumnHeaderTitle runs while m_column is still set, so the delegate
    // receives the pre-edit title from m_oldTitle; only then is the state cleared.
    setColumnHeaderTitle(m_column, title);
    m_oldTitle = QString();
    editorCell()->endEditing(editor);
    m_column = -1;
    m_editor = nullptr;
    if (QNTableView *view = m_tableView.data())
        if (Window *window = Window::forWidget(view))
            window->makeFirstResponder(view);
}

bool QNColumnHeaderEditor::textViewDoCommandBySelector(FieldEditor *, const QString &command)
{
    // Only cancelOperation: is taken; returning false leaves every other command to the editor.
    if (command != QLatin1String("cancelOperation:"))
        return false;
    endEditing();
    return true;
}
