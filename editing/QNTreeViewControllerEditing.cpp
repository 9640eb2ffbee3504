/*
 * Starts and ends in-place editing of item titles and notes, and keeps the field editor sized,
 * styled and observed while it is open. Title edits are started by the tree view; it then calls
 * didEditColumnIndexWithEventSelect, and controlTextDidEndEditing runs when the edit ends. Note
 * edits are started here through a separate note cell in the window's field editor, and
 * textDidEndEditing stores the note when they end. m_editedItemOfNote is set only while a note is
 * edited, and m_isInTextEditing is true during either kind of edit. The editor's frame, font and
 * colour notifications call back into this controller so it can resize rows and store style
 * changes.
 */
#include "editing/QNTreeViewController.h"
#include "platform/text/AttributedStringQt.h"
#include "platform/ui/FontManager.h"

#include "editing/WLFieldEditorTextView.h"
#include "editing/WLSpellCheckManager.h"
#include "model/QNExceptionController.h"
#include "model/WLUIString.h"
#include "outlineview/QNTreeCell.h"
#include "outlineview/QNTreeView.h"
#include "outlineview/QNTreeViewAdapter.h"
#include "outlineview/QNTreeViewControllerCore.h"
#include "platform/ui/Event.h"
#include "platform/ui/Window.h"

using platform::Range;
using platform::ui::Event;

namespace {

// A usable cell position has a non-negative column and index, and neither of them is the
// platform's not-found marker.
bool isCell(std::int64_t column, std::int64_t index)
{
    return column >= 0 && index >= 0 && column != platform::NotFound && index != platform::NotFound;
}

} // namespace

// Without a tree view this gives an empty rectangle, so callers that measure against it get a
// zero-sized frame.
QRectF QNTreeViewController::frameOfCell(std::int64_t column, std::int64_t index) const
{
    return m_treeView ? m_treeView->frameOfCellAtColumnIndex(column, index) : QRectF();
}

// Returns the field editor of the current edit, whether it edits a title or a note, or null when
// nothing is being edited.
WLFieldEditorTextView *QNTreeViewController::currentEditorOfTreeView() const
{
    if (!m_treeView)
        return nullptr;
    QObject *editor = m_treeView->currentEditor();
    if (!editor && !m_editedItemOfNote.expired()) {
        // A note is edited by this controller itself, in the window's field
        // editor; the view does not know it as its own edit.
        platform::ui::Window *window = viewWindow();
        platform::ui::FieldEditor *field = window ? window->fieldEditorForObject(false, m_treeView) : nullptr;
        // The window's shared field editor counts as this controller's note editor only while this
        // controller is its delegate; otherwise another control is using it.
        if (field && field->delegate() == static_cast<const platform::ui::TextDelegate *>(this))
            editor = field;
    }
    if (!editor)
        return nullptr;
    // Any editor that is not a WLFieldEditorTextView is reported as an exception rather than
    // returned as null.
    auto *textView = qobject_cast<WLFieldEditorTextView *>(editor);
    if (!textView)
        QNExceptionController::raiseWithString(QStringLiteral("unassumed class"));
    return textView;
}

// Editor coordinates are offsets from the editor's top-left corner in its host, so converting to
// view coordinates only adds that origin.
QPointF QNTreeViewController::editorPointToView(const WLFieldEditorTextView *editor, QPointF point) const
{
    return editor->frameInHost().topLeft() + point;
}

// This is the inverse of editorPointToView. For example, if the editor sits at (20, 40), the view
// point (25, 43) becomes (5, 3) in the editor.
QPointF QNTreeViewController::viewPointToEditor(const WLFieldEditorTextView *editor, QPointF point) const
{
    return point - editor->frameInHost().topLeft();
}

// Places a collapsed selection, of length zero, at location.
void QNTreeViewController::placeCaret(WLFieldEditorTextView *editor, std::int64_t location, bool stillSelecting)
{
    editor->setSelectedRange(Range(location, 0));
}

bool QNTreeViewController::isNoteInEditingByItem(const QNNodeRef &item) const
{
    // A weak reference that has expired counts as no note being edited, so an item removed from
    // the model never matches.
    QNNodeRef note = m_editedItemOfNote.lock();
    return note && item == note;
}

bool QNTreeViewController::isNoteInEditingByItemAtColumnIndex(std::int64_t column, std::int64_t index)
{
    // The cell position is resolved to an item first, so any position showing the note's item
    // matches.
    return m_adapter && isNoteInEditingByItem(m_adapter->itemAtColumnIndex(column, index));
}

// A note edit takes precedence over a title edit, and *note tells the caller which kind of edit
// was found. note must not be null.
QNNodeRef QNTreeViewController::itemInEditing(bool *note) const
{
    if (QNNodeRef item = m_editedItemOfNote.lock()) {
        *note = true;
        return item;
    }
    *note = false;
    if (!m_treeView || !m_adapter)
        return {};
    const std::int64_t column = m_treeView->editedColumn(), index = m_treeView->editedIndex();
    // When the view reports no edited cell, the negative column or index gives a null item.
    return column >= 0 && index >= 0 ? m_adapter->itemAtColumnIndex(column, index) : QNNodeRef();
}

bool QNTreeViewController::isTextInEditingByItem(const QNNodeRef &item) const
{
    if (!m_treeView || !m_adapter)
        return false;
    const std::int64_t column = m_treeView->editedColumn(), index = m_treeView->editedIndex();
    // Only title edits are matched here; during a note edit the view reports no edited cell, so
    // the result is false.
    return column >= 0 && index >= 0 && item && m_adapter->itemAtColumnIndex(column, index) == item;
}

// Ends whatever edit the window has open, then gives keyboard focus back to the view.
void QNTreeViewController::endEditing()
{
    platform::ui::Window *window = viewWindow();
    if (!window || !m_treeView)
        return;
    // If the current responder refuses to resign, the edit is ended by force so that a new edit
    // can start cleanly.
    if (!window->makeFirstResponder(nullptr))
        window->endEditingFor(nullptr);
    window->makeFirstResponder(viewResponder());
}

// Invalid or stale positions are ignored. Otherwise the current edit is ended, the cell is
// selected on its own, and its title is opened with the caret at the start.
void QNTreeViewController::editItemAtColumnIndex(std::int64_t column, std::int64_t index)
{
    if (!m_treeView || !m_adapter || !isCell(column, index) || !m_adapter->isValidCellAtColumnIndex(column, index))
        return;
    // The current edit must end before the new cell is edited, because the window has only one
    // field editor.
    endEditing();
    selectItemAtColumnIndexByExtendingSelection(column, index, false);
    m_treeView->editColumnIndexWithEventSelect(column, index, nullptr, false);
    if (WLFieldEditorTextView *editor = currentEditorOfTreeView())
        placeCaret(editor, 0, false);
}

// Edits the item's title in the column that holds the item, at the item's index within that
// column.
void QNTreeViewController::editItem(const QNNodeRef &item)
{
    if (!m_adapter || !item)
        return;
    const std::int64_t column = m_adapter->columnForItem(item);
    // Index 0 is only a placeholder here, so only the column is checked before its index is looked
    // up.
    if (!isCell(column, 0))
        return;
    editItemAtColumnIndex(column, m_adapter->indexForItemWithColumn(item, column));
}

// The info map carries "item", an optional "isNote" flag and an optional "selection" range, which
// defaults to a caret at 0.
void QNTreeViewController::editItemWithInfo(const QVariantMap &info)
{
    QNNodeRef item = info.value(QStringLiteral("item")).value<QNNodeRef>();
    if (!item)
        return;
    if (info.value(QStringLiteral("isNote")).toBool())
        editNoteByItem(item);
    else
        editItem(item);
    // If the edit could not start, for example because the item is no longer in the outline, there
    // is no editor and the selection is dropped.
    WLFieldEditorTextView *editor = currentEditorOfTreeView();
    if (!editor)
        return;
    const Range selection = info.contains(QStringLiteral("selection"))
                                ? info.value(QStringLiteral("selection")).value<Range>()
                                : Range(0, 0);
    // Checked without overflow: a range from a stale request may be huge.
    const std::int64_t length = editor->length();
    // This check uses subtraction so that location plus length cannot overflow. For example, with
    // a length of 10, the range (4, 6) is applied, while (4, 7) fails because 7 > 10 − 4 and is
    // ignored.
    if (selection.location < 0 || selection.length < 0 || selection.location > length
        || selection.length > length - selection.location)
        return;
    editor->setSelectedRange(selection);
}

void QNTreeViewController::editNoteByItemAtColumnIndex(std::int64_t column, std::int64_t index)
{
    if (m_adapter)
        editNoteByItem(m_adapter->itemAtColumnIndex(column, index));
}

// Observes one editor at a time: any earlier observation is removed first. The note flag decides
// whether a font or colour change is stored as the note style or the title style.
void QNTreeViewController::observeEditor(WLFieldEditorTextView *editor, bool note)
{
    stopObservingEditor();
    m_observedEditor = editor;
    auto &center = platform::NotificationCenter::defaultCenter();
    auto add = [&](const QString &name, std::function<void()> handler) {
        // Each observation is kept in m_editorObservers so that stopObservingEditor can remove all
        // of them at once by clearing the list.
        m_editorObservers.emplace_back(center, center.addObserver(name, editor, [handler](const platform::Notification &) {
                                           handler();
                                       }));
    };
    add(WLFieldEditorTextView::frameDidChangeNotification(), [this] { fieldEditorFrameDidChange(); });
    add(WLFieldEditorTextView::didChangeFontNotification(), [this, note] { editorDidChangeFont(note); });
    add(WLFieldEditorTextView::didChangeColorNotification(), [this, note] { editorDidChangeColor(note); });
}

void QNTreeViewController::stopObservingEditor()
{
    // The observers are released before the editor pointer is cleared, so no handler is left
    // waiting on an editor that is no longer tracked.
    m_editorObservers.clear();
    m_observedEditor = nullptr;
}

// Gives the editor this document's spell-check settings. Checking is set to the field's own text,
// not the whole document.
void QNTreeViewController::configureSpelling(WLFieldEditorTextView *editor)
{
    editor->setIsCheckTextInDocument(false);
    editor->setIsPostsSpellCheckingNoResultsNotifications(true);
    editor->setIsPostsSpellCheckingDidWrapNotifications(true);
    // Its switches and ignored words are this document's.
    if (m_document)
        editor->setSpellDocument(m_document);
    auto &manager = WLSpellCheckManager::spellCheckManager();
    // The attributes the spell-check manager stored under this document's tag are applied again to
    // the editor.
    manager.restoreAttributesToFieldEditorWithSpellDocumentTag(editor, manager.spellDocumentTagForDocument(m_document));
}

// Called by the tree view once it has opened a title edit. It sets the editor up as a title
// editor: notifications, undo name, size, and, for plain text, the view's font and colour.
void QNTreeViewController::didEditColumnIndexWithEventSelect(QNTableView *, std::int64_t column, std::int64_t index,
                                                             const Event *, bool)
{
    QObject *current = m_treeView ? m_treeView->currentEditor() : nullptr;
    auto *editor = qobject_cast<WLFieldEditorTextView *>(current);
    if (!editor)
        QNExceptionController::raiseWithString(QStringLiteral("invalid situation"));
    editor->setPostsFrameChangedNotifications(true);
    editor->setTypingActionName(WLUIString::edit());
    // The false argument files later font and colour changes under the title style rather than the
    // note style.
    observeEditor(editor, false);
    // The editor is sized before any typing, so it starts at exactly one line of the cell's title
    // area.
    sizeToFitTextEditingFieldEditor();
    m_isInTextEditing = true;
    // Rich text carries its own font and colour; a plain-text document takes the view-wide title
    // style, with the colour of this particular cell.
    if (!m_adapter->isRichText()) {
        editor->setupLinkAttributesForPlainText();
        editor->setEditorFont(textFont());
        editor->setEditorTextColor(textColorAtColumnIndex(column, index));
    }
    editor->setInsertionPointColor(textColor());
    configureSpelling(editor);
}

// Fits the title editor to the title area of its cell. A copy of the data cell is measured so the
// view's own cell is never changed.
void QNTreeViewController::sizeToFitTextEditingFieldEditor()
{
    if (!m_treeView || !m_treeView->currentEditor())
        return;
    auto *editor = qobject_cast<WLFieldEditorTextView *>(m_treeView->currentEditor());
    if (!editor)
        QNExceptionController::raiseWithString(QStringLiteral("invalid situation"));
    const std::int64_t column = m_treeView->editedColumn(), index = m_treeView->editedIndex();
    if (!isCell(column, index))
        return;
    // The copy is owned here and released on return, after its title rect has been read.
    std::unique_ptr<platform::Cell> copy = copyOfDataCell();
    auto *cell = static_cast<QNTreeCell *>(copy.get());
    m_core->prepareCellForMeasuring(cell, column, index);
    // A one-line sample: the editor itself grows with its text.
    if (m_adapter->isRichText()) {
        // The sample text takes the style of the editor's first character, or the typing style
        // when the editor is empty, so its line height matches what is being typed.
        const auto attributes = editor->length() > 0 ? platform::qt::firstCharacterAttributes(*editor->document())
                                                     : editor->typingAttributes();
        cell->setObjectValue(QVariant::fromValue(platform::AttributedString(QStringLiteral("jEh"), attributes)));
    } else {
        cell->setObjectValue(QString());
    }
    QRectF frame = frameOfCell(column, index);
    // The height is forced to one cell height, and the title rect is taken from that frame.
    frame.setHeight(m_treeView->cellHeight());
    const QRectF title = cell->titleRectForBounds(frame);
    editor->sizeToFitAt(title.topLeft(), title.width(), title.height());
}

// Fits the note editor to the note area of the edited item's cell. The cell is looked up by item,
// because the view does not track note edits.
void QNTreeViewController::sizeToFitNoteEditingFieldEditor()
{
    QNNodeRef item = m_editedItemOfNote.lock();
    if (!m_treeView || !item || !m_adapter)
        return;
    QObject *current = m_treeView->currentEditor();
    if (!current)
        return;
    auto *editor = qobject_cast<WLFieldEditorTextView *>(current);
    if (!editor)
        QNExceptionController::raiseWithString(QStringLiteral("invalid situation"));
    std::int64_t column = -1, index = -1;
    m_adapter->columnIndexByItem(&column, &index, item);
    if (!isCell(column, index))
        return;
    std::unique_ptr<platform::Cell> copy = copyOfDataCell();
    auto *cell = static_cast<QNTreeCell *>(copy.get());
    // The real title is set before measuring, because the position of the note rectangle depends
    // on the title above it.
    cell->setObjectValue(m_adapter->textByItem(item));
    m_core->prepareCellForMeasuring(cell, column, index);
    // The sample note keeps the rich or plain kind of the item's own note, and a rich sample takes
    // the editor's current style.
    if (cell->note().metaType() == QMetaType::fromType<platform::AttributedString>()) {
        const auto attributes = editor->length() > 0 ? platform::qt::firstCharacterAttributes(*editor->document())
                                                     : editor->typingAttributes();
        cell->setNote(QVariant::fromValue(platform::AttributedString(QStringLiteral("jEh"), attributes)));
    } else {
        cell->setNote(QString());
    }
    const QRectF note = cell->noteRectWithFrame(frameOfCell(column, index));
    editor->sizeToFitAt(note.topLeft(), note.width(), note.height());
}

// Title edits send this text-change notification; each change refits the editor to the title area.
void QNTreeViewController::controlTextDidChange(const platform::Notification &notification)
{
    auto *editor = qobject_cast<WLFieldEditorTextView *>(
        static_cast<QObject *>(notification.userInfo.value(QStringLiteral("NSFieldEditor")).value<QObject *>()));
    if (!editor)
        QNExceptionController::raiseWithString(QStringLiteral("Unexpected situation"));
    sizeToFitTextEditingFieldEditor();
}

void QNTreeViewController::fieldEditorFrameDidChange()
{
    updateRowHeightByEditedCell();
}

// Resizes the row of the cell being edited to match the editor's new frame, then resizes and
// redraws the view.
void QNTreeViewController::updateRowHeightByEditedCell()
{
    if (!m_treeView || !m_adapter)
        return;
    std::int64_t column = m_treeView->editedColumn(), index = m_treeView->editedIndex();
    // During a note edit the view's edited cell is not the note's, so the note item's own position
    // is used instead.
    if (QNNodeRef note = m_editedItemOfNote.lock())
        m_adapter->columnIndexByItem(&column, &index, note);
    if (!isCell(column, index))
        return;
    m_treeView->updateRowHeightWithColumnIndex(column, index);
    m_treeView->sizeToFit();
    m_treeView->setNeedsDisplayInVisibleRect();
}

void QNTreeViewController::controlTextDidEndEditing(const platform::Notification &)
{
    // A title edit that ends while a save is under way has committed its
    // text: the save's copy is no longer to be taken back.
    m_textStoredForSave.reset();
    stopObservingEditor();
    m_isInTextEditing = false;
}

// Opens the note editor over the item's note area. The cell is measured with its real title, and
// the note cell edits in the window's field editor with this controller as delegate.
void QNTreeViewController::editNoteByItem(const QNNodeRef &item)
{
    if (!m_treeView || !m_adapter || !item)
        return;
    std::int64_t column = -1, index = -1;
    m_adapter->columnIndexByItem(&column, &index, item);
    if (!isCell(column, index))
        return;
    selectItemAtColumnIndexByExtendingSelection(column, index, false);
    // The data-cell prototype is required, both to measure the item's cell and to edit its note.
    if (!m_cellProto)
        QNExceptionController::raiseWithString(QStringLiteral("invalid status"));
    std::unique_ptr<platform::Cell> copy = copyOfDataCell();
    auto *cell = static_cast<QNTreeCell *>(copy.get());
    cell->setObjectValue(m_adapter->textByItem(item));
    m_core->prepareCellForMeasuring(cell, column, index);
    const QRectF noteRect = cell->noteRectWithFrame(frameOfCell(column, index));

    QNTextFieldCell *noteCell = noteEditingCell();
    noteCell->setObjectValue(m_adapter->noteByItem(item));
    platform::ui::Window *window = viewWindow();
    // Passing true lets the window create the field editor if it does not have one yet.
    auto *editor = window ? qobject_cast<WLFieldEditorTextView *>(window->fieldEditorForObject(true, m_treeView)) : nullptr;
    if (!editor)
        return;
    // Over the view's own widget, at its scroll offset, as a title's editor.
    noteCell->editWithFrame(noteRect, m_treeView->fieldEditorHostView(), editor, this, nullptr);
    // The rich-text mode must be set before the plain-text font and colour, which apply only when
    // the document is plain.
    editor->setMeUpAsFieldEditorWithRichText(m_adapter->isRichText());
    if (!m_adapter->isRichText()) {
        editor->setupLinkAttributesForPlainText();
        editor->setEditorFont(noteFont());
        editor->setEditorTextColor(noteColor());
    }
    editor->setInsertionPointColor(noteColor());
    editor->setPostsFrameChangedNotifications(true);
    editor->setTypingActionName(WLUIString::editNote());
    // The true argument files later font and colour changes as the note style.
    observeEditor(editor, true);
    configureSpelling(editor);

    editor->setSelectedRange(Range(0, 0));
    // When a mouse click opened the note, the caret goes to the character under the pointer rather
    // than to the start.
    if (const Event *event = Event::current()) {
        if (event->type() == platform::EventType::LeftMouseUp) {
            const QPointF viewPoint = m_treeView->convertPointFromWidget(event->locationInView(m_treeView));
            const std::int64_t at = editor->characterIndexForInsertionAtPoint(viewPointToEditor(editor, viewPoint));
            if (at != platform::NotFound)
                editor->setSelectedRange(Range(at, 0));
        }
    }
    // This is recorded only after setup, so while the note editor is still being prepared, none of
    // the checks that read it treat the note as already being edited.
    m_editedItemOfNote = item;
    m_isInTextEditing = true;
    // A not-found old range means there is no earlier selection to scroll relative to.
    scrollInsertionPointToVisibleWithOldSelectedRange(Range(platform::NotFound, 0));
}

// Note edits send this text-change notification, because their editor's delegate is this
// controller; each change refits the note editor.
void QNTreeViewController::textDidChange(const platform::Notification &notification)
{
    auto *editor = qobject_cast<WLFieldEditorTextView *>(
        static_cast<platform::ui::FieldEditor *>(const_cast<void *>(notification.object)));
    if (!editor)
        QNExceptionController::raiseWithString(QStringLiteral("Unexpected situation"));
    sizeToFitNoteEditingFieldEditor();
}

// Any selection change in the note editor refits it, and while an edit is open the insertion point
// is scrolled into view.
void QNTreeViewController::textViewDidChangeSelection(const platform::Notification &notification)
{
    sizeToFitNoteEditingFieldEditor();
    if (m_isInTextEditing)
        scrollInsertionPointToVisibleWithOldSelectedRange(
            notification.userInfo.value(platform::ui::OldSelectedCharacterRangeKey).value<Range>());
}

// Editing commands typed in the note editor are passed to the note's own command handling.
bool QNTreeViewController::textViewDoCommandBySelector(platform::ui::FieldEditor *editor, const QString &command)
{
    return noteTextViewDoCommandBySelector(qobject_cast<WLFieldEditorTextView *>(editor), command);
}

// Ends a note edit: stores the note unless its item has left the outline, closes the note cell,
// redraws, gives focus back to the view, and clears the note-editing state.
void QNTreeViewController::textDidEndEditing(const platform::Notification &notification)
{
    auto *editor = qobject_cast<WLFieldEditorTextView *>(
        static_cast<platform::ui::FieldEditor *>(const_cast<void *>(notification.object)));
    if (!editor)
        QNExceptionController::raiseWithString(QStringLiteral("Unexpected situation"));
    m_isInTextEditing = false;
    // The note as it was before a save under way stored the typed text, so
    // the commit below is one undo step from the note the edit began with.
    restoreTextStoredForSave();
    QNNodeRef item = m_editedItemOfNote.lock();
    // The item may have left the outline meanwhile: its note is dropped.
    if (item && m_adapter && item->parent()) {
        // The note is stored in the document's kind of text: attributed for rich text, plain
        // otherwise.
        const QVariant text = m_adapter->isRichText() ? QVariant::fromValue(editor->attributedString())
                                                      : QVariant(editor->string());
        adapterSetNoteByItem(text, item);
    }
    // The note cell is closed only after the text has been read from the editor, because closing
    // it ends the editor's session.
    if (m_noteEditingCell)
        m_noteEditingCell->endEditing(editor);
    // Reloading the item re-measures its row against the new note.
    if (item && item->parent())
        reloadItems({item});
    if (m_treeView) {
        m_treeView->setNeedsDisplayInVisibleRect();
        if (platform::ui::Window *window = viewWindow())
            window->makeFirstResponder(viewResponder());
    }
    // The state is cleared last, because the steps above still need to know which item was being
    // edited.
    m_editedItemOfNote.reset();
    stopObservingEditor();
}

// Moves the edit to another cell and places the caret there. mode 0 counts location from the
// start, mode 1 counts it back from the end, and mode 2 counts it from the start of the last line,
// clamped to the end. Any other mode puts the caret at 0.
bool QNTreeViewController::moveEditedCellToColumnIndexCursolLocationStart(std::int64_t column, std::int64_t index,
                                                                         std::uint64_t location, int mode)
{
    if (!m_treeView || !m_adapter || !isCell(column, index) || !m_adapter->isValidCellAtColumnIndex(column, index))
        return false;
    endEditing();
    m_treeView->selectColumnIndexesByExtendingSelection(platform::IndexSet(column), false);
    m_treeView->selectCellIndexesByExtendingSelection(platform::IndexSet(index), false);
    m_treeView->editColumnIndexWithEventSelect(column, index, nullptr, false);
    WLFieldEditorTextView *editor = currentEditorOfTreeView();
    if (!editor)
        return false;
    const std::int64_t n = editor->length();
    // A not-found or too-large location counts as unknown. Unknown puts the caret at 0 in mode 0
    // and at the end in modes 1 and 2.
    const bool unknown = location == std::uint64_t(platform::NotFound) || location > std::uint64_t(n);
    std::int64_t at = 0;
    switch (mode) {
    case 0:
        at = unknown ? 0 : std::int64_t(location);
        break;
    case 1:
        // For example, with 10 characters and location 3, the caret goes to 7. Because location is
        // at most n here, the result is never negative.
        at = unknown ? n : n - std::int64_t(location);
        break;
    case 2:
        if (n == 0) {
            at = 0;
        } else {
            // The start of the line holding the last character is where a move into the cell's
            // bottom line begins.
            const std::int64_t lineStart = editor->lineFragmentRangeForCharacterAtIndex(n - 1).location;
            at = unknown ? n : lineStart + std::int64_t(location);
            if (at > n)
                at = n;
        }
        break;
    default:
        at = 0;
        break;
    }
    editor->setSelectedRange(Range(at, 0));
    return true;
}

// When the caret is at the end of a title whose item is expanded in the column layout, the edit
// moves to the start of its first child in the next column. Otherwise it returns false and the
// editor keeps the key.
bool QNTreeViewController::editRightCellWithEditor(WLFieldEditorTextView *editor)
{
    if (!editor || !m_treeView || !m_adapter)
        return false;
    if (editor->selectedRange().location < editor->length())
        return false;
    const std::int64_t column = m_treeView->editedColumn(), index = m_treeView->editedIndex();
    QNNodeRef item = isCell(column, index) ? m_adapter->itemAtColumnIndex(column, index) : nullptr;
    if (!item || !m_adapter->isExpandedItem(item) || m_adapter->isItemExpandedWithOutlineStyle(item))
        return false;
    // An item flagged expanded without children shows none.
    const QNNodeList children = m_adapter->descendentsInNextColumnOfItem(item);
    if (children.empty())
        return false;
    std::int64_t c = -1, i = -1;
    m_adapter->columnIndexByItem(&c, &i, children.front());
    return moveEditedCellToColumnIndexCursolLocationStart(c, i, 0, 0);
}

// When the caret is at the start of a title, the edit moves to the end of its parent's title in
// the previous column. This happens only if the parent is expanded in the column layout.
bool QNTreeViewController::editLeftCellWithEditor(WLFieldEditorTextView *editor)
{
    if (!editor || !m_treeView || !m_adapter)
        return false;
    if (editor->selectedRange().location != 0)
        return false;
    const std::int64_t column = m_treeView->editedColumn(), index = m_treeView->editedIndex();
    QNNodeRef item = isCell(column, index) ? m_adapter->itemAtColumnIndex(column, index) : nullptr;
    QNNodeRef parent = item ? m_adapter->parentOfItem(item) : nullptr;
    if (!parent || !m_adapter->isExpandedItem(parent) || m_adapter->isItemExpandedWithOutlineStyle(parent))
        return false;
    std::int64_t c = -1, i = -1;
    m_adapter->columnIndexByItem(&c, &i, parent);
    if (!isCell(c, i))
        return false;
    // Mode 1 with location 0 puts the caret at the end of the parent's title.
    return moveEditedCellToColumnIndexCursolLocationStart(c, i, 0, 1);
}

void QNTreeViewController::editorDidChangeFont(bool note)
{
    // In rich text the editor already changed its own text.
    auto *editor = qobject_cast<WLFieldEditorTextView *>(m_observedEditor.data());
    if (!editor || !m_adapter || m_adapter->isRichText())
        return;
    // The manager's last change applied to the view's font; a change made
    // by other means is read off the editor.
    auto &manager = platform::ui::FontManager::sharedFontManager();
    // The setter and sizing calls below use the note style or the title style, depending on the
    // note flag.
    const platform::Font current = note ? noteFont() : textFont();
    platform::Font font = manager.lastChange().isEmpty() ? editor->currentFont() : manager.convertFont(current);
    if (note) {
        setNoteFont(font);
    } else {
        setTextFont(font);
    }
    if (m_treeView)
        m_treeView->delayedReloadDataWithDelegate(this);
    // The editor is given the new font as well, then refitted because the font changes the line
    // height.
    editor->setEditorFont(font);
    if (note)
        sizeToFitNoteEditingFieldEditor();
    else
        sizeToFitTextEditingFieldEditor();
}

// In plain text, a colour change in the editor becomes the view-wide note or title colour, chosen
// by the note flag. Rich text keeps colour in the text itself, so it is ignored.
void QNTreeViewController::editorDidChangeColor(bool note)
{
    auto *editor = qobject_cast<WLFieldEditorTextView *>(m_observedEditor.data());
    if (!editor || !m_adapter || m_adapter->isRichText())
        return;
    const platform::Color color = editor->currentTextColor();
    if (note)
        setNoteColor(color);
    else
        setTextColor(color);
    editor->setEditorTextColor(color);
}
