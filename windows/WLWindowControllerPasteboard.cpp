// Copy, cut, paste and duplicate of items through the general pasteboard.

#include "windows/WLWindowController.h"

#include "model/QNDataSource.h"
#include "model/QNNativeArchive.h"
#include "model/QNTreeDataConverter.h"
#include "model/WLUIString.h"
#include "platform/core/Exception.h"
#include "platform/core/Log.h"
#include "platform/text/RTFReader.h"
#include "platform/ui/Beep.h"
#include "platform/undo/UndoManager.h"

#include <QClipboard>
#include <QGuiApplication>

// ---- the general pasteboard

WLPasteboard &WLPasteboard::general()
{
    // Built on first use and kept for the program's life; orElse receives it as the pasteboard to
    // fall back on.
    static WLClipboardPasteboard clipboard;
    return platform::Installed<WLPasteboard>::orElse(clipboard);
}

// Ownership of data passes to the Qt clipboard through release(). When there is no clipboard or
// data is null, the call answers false and the unique_ptr destroys whatever it held.
bool WLClipboardPasteboard::setMimeData(std::unique_ptr<QMimeData> data)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard || !data)
        return false;
    clipboard->setMimeData(data.release());
    return true;
}

// The returned object stays owned by the clipboard, so a caller reads it at once rather than
// keeping the pointer across a clipboard change. The answer is null when there is no clipboard.
const QMimeData *WLClipboardPasteboard::mimeData() const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->mimeData() : nullptr;
}

namespace {

// data must not be null; readFromPasteboard checks it before calling. canPaste repeats the same
// test inline.
bool offers(const QMimeData *data, const QString &type)
{
    // Text counts however the clipboard carries it (Qt answers it as plain text).
    return type == QNDataSource::StringPboardType ? data->hasText() : data->hasFormat(type);
}

// Does nothing without an undo manager. The name set here is what validateMenuItem appends to the
// Undo and Redo titles.
void nameAction(WLWindowController &controller, const QString &name)
{
    if (platform::UndoManager *undo = controller.docUndoManager())
        undo->setActionName(name);
}

} // namespace

// ---- types and the item archive

QStringList WLWindowController::acceptablePBoardTypes() const
{
    // The order is the preference readFromPasteboard follows: the first type the pasteboard offers
    // is the one read, so an item archive beats RTF and RTF beats text. A plain document does not
    // list RTF at all, so RTF alone with no text is refused there.
    QNDataSource *ds = docDataSource();
    if (ds && ds->isDocumentRichText())
        return {QNDataSource::ItemPboardType, QNDataSource::RTFPboardType, QNDataSource::StringPboardType};
    return {QNDataSource::ItemPboardType, QNDataSource::StringPboardType};
}

QByteArray WLWindowController::encodeDataRepresentationForObjects(const QNNodeList &items)
{
    // Archiving errors are logged and turned into an empty QByteArray, so callers test for
    // emptiness instead of catching.
    try {
        return QNNativeArchive::archivedDataWithItems(items);
    } catch (const platform::Exception &exception) {
        platform::log(QStringLiteral("Items could not be archived: %1").arg(exception.reason()));
        return {};
    }
}

std::optional<QNNodeList> WLWindowController::decodeDataRepresentation(const QByteArray &data)
{
    // Data under our type may come from anyone: only a list of parentless items passes.
    try {
        // Only the classes itemArchiveAllowedClasses lists may be decoded. The check below refuses
        // the whole list when any entry is null or already has a parent; an empty archive passes
        // as an empty list.
        QNNodeList items = QNNativeArchive::itemsWithData(data, QNDataSource::itemArchiveAllowedClasses());
        if (std::any_of(items.begin(), items.end(), [](const QNNodeRef &item) { return !item || item->parent(); }))
            return std::nullopt;
        return items;
    } catch (const platform::Exception &exception) {
        platform::log(QStringLiteral("Refused item archive: %1").arg(exception.reason()));
        return std::nullopt;
    }
}

// ---- writing

std::unique_ptr<QMimeData> WLWindowController::mimeDataForSelection()
{
    QNDataSource *ds = docDataSource();
    const QNNodeList selection = selectedItems();
    if (!ds || selection.empty())
        return nullptr;
    QMimeData written;
    // Descendants of other selected items are dropped first, so selecting a parent and its child
    // writes the child once, inside its parent. The data source writes into a scratch QMimeData
    // that only the checks below read.
    if (!ds->writeItemsToPasteboard(QNDataManager::itemsRemoveDescendantsFromItems(selection), &written))
        return nullptr;
    // RTF, plain text, then the item archive: the order readers are offered them.
    auto data = std::make_unique<QMimeData>();
    // Every format the document needs must have been written, or nothing is returned, so the
    // pasteboard receives all of them or none. A plain document never passes RTF on, even if the
    // data source wrote some.
    if (ds->isDocumentRichText()) {
        const QByteArray rtf = written.data(QNDataSource::RTFPboardType);
        if (rtf.isEmpty())
            return nullptr;
        data->setData(QNDataSource::RTFPboardType, rtf);
    }
    if (!written.hasText())
        return nullptr;
    data->setText(written.text());
    const QByteArray archive = written.data(QNDataSource::ItemPboardType);
    if (archive.isEmpty())
        return nullptr;
    data->setData(QNDataSource::ItemPboardType, archive);
    return data;
}

bool WLWindowController::writeToPasteboard(WLPasteboard &pasteboard)
{
    // False both when the selection gives nothing to write and when the pasteboard refuses the
    // data.
    std::unique_ptr<QMimeData> data = mimeDataForSelection();
    return data && pasteboard.setMimeData(std::move(data));
}

// ---- reading

std::optional<QNNodeList> WLWindowController::readFromPasteboard(const QMimeData *pasteboard)
{
    QNDataSource *ds = docDataSource();
    if (!ds || !pasteboard)
        return std::nullopt;
    // The first acceptable type on offer decides the path. For example, a rich document with an
    // item archive, RTF and text on the pasteboard reads the archive and ignores the other two.
    const QStringList types = acceptablePBoardTypes();
    const auto type = std::find_if(types.begin(), types.end(),
                                   [pasteboard](const QString &candidate) { return offers(pasteboard, candidate); });
    if (type == types.end())
        return std::nullopt;
    std::optional<QNNodeList> items;
    if (*type == QNDataSource::RTFPboardType) {
        QString error;
        const std::optional<platform::AttributedString> text =
            platform::RTFReader::read(pasteboard->data(QNDataSource::RTFPboardType), nullptr, &error);
        // An RTF payload that cannot be read fails the paste instead of falling back to text that
        // may sit beside it.
        if (!text) {
            platform::log(QStringLiteral("Pasted RTF refused: %1").arg(error));
            return std::nullopt;
        }
        items = QNTreeDataConverter::itemsWithString(QVariant::fromValue(*text));
    } else if (*type == QNDataSource::StringPboardType) {
        items = QNTreeDataConverter::itemsWithString(pasteboard->text());
    } else {
        // Already converted to the document's kind by the model.
        return ds->itemsFromPasteboard(pasteboard);
    }
    // Items built from text are brought to the document's kind, rich or plain, before they are
    // inserted.
    ds->convertItemsToRichText(*items, ds->isDocumentRichText(), false);
    return items;
}

// ---- the commands' halves

bool WLWindowController::copyAction()
{
    if (writeToPasteboard(WLPasteboard::general()))
        return true;
    platform::ui::beep();
    return false;
}

void WLWindowController::cut()
{
    // Items that reached no pasteboard stay in the outline.
    if (!copyAction())
        return;
    // Unlike cut(const Sender &), this deletes without ending editing, without the undo hooks and
    // without naming the undo action.
    performAction(QStringLiteral("delete:"), platform::ui::Sender(static_cast<platform::ui::Responder *>(this)));
}

bool WLWindowController::pasteItemsFromPasteboard(const QMimeData *pasteboard)
{
    QNDataSource *ds = docDataSource();
    const std::optional<QNNodeList> items = readFromPasteboard(pasteboard);
    // A missing data source, an unreadable pasteboard and an empty list all end in a beep and
    // false, so paste and duplicateItem then skip naming an undo action.
    if (!ds || !items || items->empty()) {
        platform::ui::beep();
        return false;
    }
    const QNNodeRef selected = selectedItem();
    // With a selection, the items go in through insertItemsSelected at the selected item; with
    // none, they are added as children of the root item.
    const bool inserted = selected ? ds->insertItemsSelected(items, selected) : ds->addChildrenToItem(items, rootItem());
    if (!inserted) {
        platform::ui::beep();
        return false;
    }
    if (WLOutlineViewControlling *controller = mainViewController()) {
        controller->reloadData();
        // The view is reloaded first so the new items have rows, then the selection spans from the
        // first pasted item to the last.
        controller->selectFromItemToEndItem(items->front(), items->back());
        controller->setNeedsDisplayVisibleRect();
    }
    return true;
}

void WLWindowController::paste()
{
    // Reads whatever the general pasteboard holds; unlike paste(const Sender &), it ends no
    // editing, registers no undo hooks and names no action.
    pasteItemsFromPasteboard(WLPasteboard::general().mimeData());
}

// ---- the actions

void WLWindowController::registerPasteboardActions()
{
    addAction(QStringLiteral("copy:"), &WLWindowController::copy);
    // cut and paste are overloaded, so the casts pick the overloads that take a Sender.
    addAction(QStringLiteral("cut:"), static_cast<void (WLWindowController::*)(const platform::ui::Sender &)>(
                                          &WLWindowController::cut));
    addAction(QStringLiteral("paste:"), static_cast<void (WLWindowController::*)(const platform::ui::Sender &)>(
                                            &WLWindowController::paste));
    addAction(QStringLiteral("duplicateItem:"), &WLWindowController::duplicateItem);
}

void WLWindowController::copy(const platform::ui::Sender &)
{
    copyAction();
}

void WLWindowController::cut(const platform::ui::Sender &)
{
    // Writing comes first: if it fails, the beep is the only effect and nothing is deleted.
    std::unique_ptr<QMimeData> data = mimeDataForSelection();
    if (!data || !WLPasteboard::general().setMimeData(std::move(data))) {
        platform::ui::beep();
        return;
    }
    endEditingInAction();
    // The first-responder hook is registered on both sides of the deletion, as paste and
    // duplicateItem also do around their insertion.
    registerUndoHookForMakeTreeViewFirstResponder();
    performAction(QStringLiteral("delete:"), platform::ui::Sender(static_cast<platform::ui::Responder *>(this)));
    registerUndoHookForMakeTreeViewFirstResponder();
    if (WLOutlineViewControlling *controller = mainViewController())
        controller->reloadData();
    // The action is named last, after the deletion and both hooks are registered.
    nameAction(*this, WLUIString::cut());
}

void WLWindowController::paste(const platform::ui::Sender &)
{
    endEditingInAction();
    registerUndoHookForMakeTreeViewFirstResponder();
    // A failed paste skips the second hook and the action name, leaving only the first hook
    // registered.
    if (!pasteItemsFromPasteboard(WLPasteboard::general().mimeData()))
        return;
    registerUndoHookForMakeTreeViewFirstResponder();
    nameAction(*this, WLUIString::paste());
}

void WLWindowController::duplicateItem(const platform::ui::Sender &)
{
    // What is pasted is what this command wrote, never an older copy left on
    // the pasteboard when writing fails.
    std::unique_ptr<QMimeData> data = mimeDataForSelection();
    if (!data) {
        platform::ui::beep();
        return;
    }
    // The clipboard takes ownership of what it is given, and data is still needed for the
    // insertion below, so each format is copied byte for byte into a fresh object.
    auto onPasteboard = std::make_unique<QMimeData>();
    for (const QString &format : data->formats())
        onPasteboard->setData(format, data->data(format));
    if (!WLPasteboard::general().setMimeData(std::move(onPasteboard))) {
        platform::ui::beep();
        return;
    }
    // Editing ends only once the data is on the pasteboard; a failure above leaves the field
    // editor as it was.
    endEditingInAction();
    registerUndoHookForMakeTreeViewFirstResponder();
    if (!pasteItemsFromPasteboard(data.get()))
        return;
    registerUndoHookForMakeTreeViewFirstResponder();
    nameAction(*this, WLUIString::duplicate());
}
